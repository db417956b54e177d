/*
 * tests/db/oracle/dbspat_io_pg_test.cpp
 *    The layer query set-up of the second library on LONG RAW and LOB layers: the statement
 *    prepared and described through DB_stream_init_query_layer, its text as structure (clauses
 *    present, no hint, no outer-join mark, every added value a parameter), the feature join of
 *    the shapes and of the describe retry, columns whose names begin like the feature columns,
 *    the entity terms, the LOB column set, the spatial filters and the envelope, the
 *    query-kind rule, the versioned where rewrite, and bad input with its codes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbspat_io.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/db/oracle/ora_query.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kAdmin = "zyl_spat_io";
// road_rows fills the feature table f3, whose name carries this id, so the two must change
// together.
constexpr int32_t kRoads = 3;
constexpr int32_t kRivers = 4;

using oratest::Query;

bool has(const char* text, const std::string& part)
{
    // A null text counts as not containing the part. A clause that was never built thus fails an
    // EXPECT_TRUE without a crash, but it passes an EXPECT_FALSE.
    return text != nullptr && std::strstr(text, part.c_str()) != nullptr;
}

// Fixture of the cases that need the database. A test makes its layers, builds a Query, runs init
// on the one stream and then reads the stream's fields, the described columns or the joined text.
// Many tests set up several queries on the same stream, so they also check that each set-up resets
// what the one before it left.
class OraSpatIo : public oratest::LayerTablesTest {
  protected:
    OraSpatIo() : LayerTablesTest(kAdmin) {}

    /* Layer id of kind on the user's table, which has the columns the cases read. */
    void make_layer(int32_t id, const std::string& table, uint32_t kind, uint32_t more = 0)
    {
        // The columns are added after those of business_table, which fixes the order a star
        // expands to: ID, SHAPE, NAME, LENGTH, AREA_CODE, LEN, DOC.
        business_table(table);
        q("ALTER TABLE " + user_ + "." + table +
          " ADD COLUMN name varchar(40), ADD COLUMN length integer, ADD COLUMN area_code "
          "integer, ADD COLUMN len integer, ADD COLUMN doc bytea");
        // The additional flags go only into the layer's row; the tables are created from the
        // storage kind alone.
        layer_row(id, table, kind | more);
        // A failed assertion returns from make_layer only. The test body goes on, so the failures
        // after it may just be consequences of this one.
        ASSERT_EQ(DB_layer_create_tables(ctx(), id, oratest::upper(table).c_str(), kind, 0, 0,
                                         "DEFAULTS"),
                  0)
            << ctx()->error.err_msg1;
        // The tests change tables through q on another connection, which sees the layer's new
        // tables only after this commit.
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    void SetUp() override
    {
        // The base class goes first, as the stream is opened on what it has set up.
        LayerTablesTest::SetUp();
        ASSERT_EQ(open_stream("query", &stream_), 0);
    }

    DB_STREAM* s() { return stream_.get(); }

    int init(Query& query, const LOGFILE* logfile = nullptr, LAYER* layer = nullptr)
    {
        // With layer left null the set-up finds the layer from the query's table by itself; a test
        // can also hand over a cached one.
        return DB_stream_init_query_layer(s(), &query.info, &state_, logfile, layer);
    }

    /* The statement's described column names, as the server asks for them. */
    std::vector<std::string> described()
    {
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        // A fatal assertion cannot be used in a function that returns a value. After a failure n
        // is still 0, so the caller gets an empty list.
        EXPECT_EQ(DB_stream_describe_sql(s(), nullptr, &n, &defs, nullptr), 0);
        std::vector<std::string> names;
        for (int16_t i = 0; i < n; ++i)
            names.emplace_back(defs[i].column_name);
        return names;
    }

    /* The whole text the set-up prepared. */
    std::string text() const
    {
        // Queries of kind 2 keep their select list and where text in the feature fields, the other
        // kinds in the plain ones. A null part counts as empty, and a kind 2 query without a
        // feature where text falls back to where_text.
        const DB_STREAM* st = stream_.get();
        const char* select = st->query_kind == 2 ? st->feature_select_list : st->select_list;
        return std::string(select != nullptr ? select : "") + (st->from_list ? st->from_list : "") +
               (st->query_kind == 2 && st->feature_where_text
                    ? st->feature_where_text
                    : (st->where_text ? st->where_text : ""));
    }

    /* Roads 1 to 3 with the features 11 (an area), 12 (a point) and 13 (an area); road 4 has no
     * shape. */
    void road_rows()
    {
        // The shape column holds the feature id that joins a road to its row in f3. Road 4 has
        // none, so it only appears in results where the feature table does not limit the rows.
        q("INSERT INTO " + user_ +
          ".roads (id, name, shape) VALUES (1, 'a', 11), (2, 'b', 12), "
          "(3, 'c', 13), (4, 'd', NULL)");
        // Entity 8 marks features 11 and 13 and entity 1 marks 12, which is what the entity masks
        // of the cases select by. The single byte of points is never decoded, since the test that
        // uses these rows selects only ID.
        q("INSERT INTO " + user_ +
          ".f3 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, "
          "len, points) VALUES (11, 1, 8, 0, 0, 1, 1, 1, 4, '\\x00'), (12, 1, 1, 0, 0, 0, 0, 0, 0, "
          "'\\x00'), (13, 1, 8, 0, 0, 1, 1, 1, 4, '\\x00')");
    }

    STATE_FILTER state_{};
    zyltest::Stream stream_;
};

// The parameter is the storage flag the layer is made with, so every case of this suite runs once
// for each binary kind and must give the same results.
class OraSpatIoKinds : public OraSpatIo, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(OraSpatIoKinds, ALayerQueryPreparesAndDescribesWithTheShapesJoined)
{
    make_layer(kRoads, "roads", GetParam());
    Query query({"ID", "NAME", "SHAPE"}, {"ROADS"});
    ASSERT_EQ(init(query), 0) << s()->error.err_msg1;
    ASSERT_NE(s()->layer, nullptr);
    EXPECT_EQ(s()->layer->layer_id, kRoads);
    // Shapes selected beside other columns, with no search window, make kind 2. The shape alone
    // would be a feature scan instead, which the next test shows.
    EXPECT_EQ(s()->query_kind, 2);
    EXPECT_EQ(s()->shape_selected, 1);
    EXPECT_EQ(s()->feature_scan, 0);
    EXPECT_EQ(s()->attribute_query, 1) << "columns beside the shape";
    EXPECT_EQ(s()->storage_kind, static_cast<int32_t>(GetParam()));
    EXPECT_EQ(s()->feature_in_from, 1);
    // The joined feature columns are part of the statement but not of the description: the caller
    // sees the three columns it asked for, and db_feature_join_column_count tells how many more
    // there are.
    EXPECT_EQ(described(), (std::vector<std::string>{"ID", "NAME", "SHAPE"}));
    EXPECT_EQ(db_feature_join_column_count(s()), DB_FEATURE_JOIN_COLUMNS);
    const std::string t = text();
    // The feature table takes the spatial column's name as its alias. The left join keeps rows
    // whose shape is NULL, which an inner join would drop.
    EXPECT_TRUE(has(t.c_str(), "LEFT JOIN " + std::string(s()->feature_table) +
                                   " SHAPE ON "
                                   "SHAPE.fid = "))
        << t;
    EXPECT_TRUE(has(s()->feature_select_list, "SHAPE.points")) << t;
    // The FROM list without the join is kept apart from the joined one, so the join must not leak
    // into it.
    EXPECT_FALSE(has(s()->base_from_list, "JOIN")) << s()->base_from_list;
}

TEST_P(OraSpatIoKinds, AttributesAloneAreKindFiveAndTheShapeAloneAFeatureScan)
{
    make_layer(kRoads, "roads", GetParam());
    Query attributes({"ID", "NAME"}, {"ROADS"}, "id > 3");
    ASSERT_EQ(init(attributes), 0) << s()->error.err_msg1;
    EXPECT_EQ(s()->query_kind, 5);
    EXPECT_EQ(s()->attribute_query, 1);
    EXPECT_EQ(s()->feature_in_from, 0);
    EXPECT_EQ(described(), (std::vector<std::string>{"ID", "NAME"}));

    // With the shape as the only column and no where clause the features can be scanned by
    // themselves, which gives kind 5. The where clause of the next query reads the business table,
    // so the scan is off and the kind goes back to 2.
    Query shape({"SHAPE"}, {"ROADS"});
    ASSERT_EQ(init(shape), 0) << s()->error.err_msg1;
    EXPECT_EQ(s()->feature_scan, 1);
    EXPECT_EQ(s()->query_kind, 5);
    Query shape_where({"SHAPE"}, {"ROADS"}, "id = 1");
    ASSERT_EQ(init(shape_where), 0) << s()->error.err_msg1;
    EXPECT_EQ(s()->feature_scan, 0);
    EXPECT_EQ(s()->query_kind, 2);
    EXPECT_EQ(s()->attribute_query, 1);
}

INSTANTIATE_TEST_SUITE_P(BothBinaryKinds, OraSpatIoKinds,
                         ::testing::Values(VX_EFLAG_STORAGE_BINARY, VX_EFLAG_STORAGE_LOB));

TEST_F(OraSpatIo, StatementTextsHaveTheirClausesNoHintAndNoOuterJoinMark)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_BINARY);
    // One query and the pieces its text must contain. An entity mask of 0 adds no entity terms.
    struct Case {
        std::vector<std::string> columns;
        std::string where;
        std::string by;
        int32_t entity;
        std::vector<std::string> present;
    };
    const std::string u = oratest::upper(user_);
    // A where clause is taken with or without its keyword and leading blanks, and comes out once
    // in parentheses. A star is qualified with its table, because a bare one would also return the
    // columns of the joined feature table. VX_ROW_ID is replaced by the table's spatial column
    // under that alias.
    const Case cases[] = {
        {{"ID", "SHAPE"}, "", "", 0, {"select ID, SHAPE, ", "from " + u + ".ROADS LEFT JOIN"}},
        {{"ID"}, "WHERE name = 'a'", "ORDER BY ID", 0, {" where (name = 'a')", " ORDER BY ID"}},
        {{"ID"}, "  where id = 2", "", 0, {" where (id = 2)"}},
        {{"ID", "SHAPE"}, "", "", 2 | 0x10, {"SHAPE.entity = 1 OR SHAPE.entity = 8"}},
        {{"ROADS.*"}, "", "", 0, {"select ROADS.*, ", "SHAPE.fid, SHAPE.numofpts"}},
        {{"*"}, "", "", 0, {"select ROADS.*, ", "SHAPE.fid, SHAPE.numofpts"}},
        {{"VX_ROW_ID", "ID"}, "", "", 0, {"select " + u + ".ROADS.SHAPE VX_ROW_ID, ID "}},
    };
    for (const Case& c : cases) {
        Query query(c.columns, {"ROADS"}, c.where, c.by, c.entity);
        ASSERT_EQ(init(query), 0) << c.columns[0] << ": " << s()->error.err_msg1 << text();
        std::string t = text();
        if (!c.by.empty())
            t += " " + c.by;
        for (const std::string& p : c.present)
            EXPECT_TRUE(has(t.c_str(), p)) << t << " lacks " << p;
        // VX_ROW_ID in the last case does not trip the check for ROWID, as its underscore splits
        // the word.
        for (const char* absent : {"/*+", "(+)", "ROWID", "rowid", "UNIQUE"})
            EXPECT_FALSE(has(t.c_str(), absent)) << t;
    }
}

TEST_F(OraSpatIo, ALogfilesIdsAreReadThroughABoundSubSelect)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_BINARY);
    q("CREATE TABLE " + user_ +
      ".zyl_logfile_data (logfile_data_id integer, registration_id integer, flags integer, "
      "zyl_row_id integer)");
    LOGFILE log{};
    std::snprintf(log.logfile_name, sizeof log.logfile_name, "%s.LOG1",
                  oratest::upper(user_).c_str());
    std::snprintf(log.table_name, sizeof log.table_name, "ROADS");
    log.flags = 4;
    log.layer_id = kRoads;
    // No other part of the statement contains this number, so its absence from the text below
    // shows that the id is bound as :lf_data_id and not written in.
    log.logfile_data_id = 987654;
    Query query({"ID", "SHAPE"}, {"ROADS"});
    ASSERT_EQ(init(query, &log), 0) << s()->error.err_msg1;
    const std::string t = text();
    EXPECT_TRUE(has(t.c_str(), "WHERE logfile_data_id = :lf_data_id) LF_")) << t;
    EXPECT_TRUE(has(t.c_str(), "LF_.zyl_row_id = ")) << t;
    EXPECT_FALSE(has(t.c_str(), "987654")) << t;
    // The sub-select is joined only to limit the rows, so its row id must not show up among the
    // described columns.
    EXPECT_EQ(described(), (std::vector<std::string>{"ID", "SHAPE"}));
}

TEST_F(OraSpatIo, TheStatementReturnsTheRowsItsTermsChoose)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_BINARY);
    q("CREATE TABLE " + user_ +
      ".zyl_logfile_data (logfile_data_id integer, registration_id integer, flags integer, "
      "zyl_row_id integer)");
    // Logfile 5 lists features 12 and 13, which are roads 2 and 3. The row of logfile 6 would
    // bring in road 1 if the bound id were ignored.
    q("INSERT INTO " + user_ +
      ".zyl_logfile_data VALUES (5, 0, 0, 12), (5, 0, 0, 13), (6, 0, 0, 11)");
    road_rows();
    LOGFILE log{};
    std::snprintf(log.logfile_name, sizeof log.logfile_name, "LOG5");
    std::snprintf(log.table_name, sizeof log.table_name, "ROADS");
    log.flags = 4;
    log.layer_id = kRoads;
    log.logfile_data_id = 5;
    struct Case {
        std::string where;
        std::string by;
        int32_t entity;
        bool logged;
        std::vector<int32_t> ids;
    };
    // Mask 0x10 selects entity 8, so features 11 and 13 and with them roads 1 and 3; mask 2
    // selects entity 1, which is road 2. Road 4 has no feature and comes back only in the first
    // case. In the last one the logfile gives 2 and 3, and the where clause leaves 3.
    const Case cases[] = {
        {"", "ORDER BY ID DESC", 0, false, {4, 3, 2, 1}},
        {"name <> 'b'", "ORDER BY ID", 0x10, false, {1, 3}},
        {"", "ORDER BY ID", 2, false, {2}},
        {"", "ORDER BY ID", 0, true, {2, 3}},
        {"id > 2", "ORDER BY ID", 0, true, {3}},
    };
    for (const Case& c : cases) {
        Query query({"ID"}, {"ROADS"}, c.where, c.by, c.entity);
        ASSERT_EQ(init(query, c.logged ? &log : nullptr, cached(kRoads)), 0)
            << c.where << ": " << s()->error.err_msg1;
        // The fetch writes one slot for each described column and there is only one slot here, so
        // any other count has to stop the test before the execution.
        ASSERT_EQ(described().size(), 1U);
        int32_t id = 0;
        void* values[1] = {&id};
        int16_t indicators[1] = {0};
        ASSERT_EQ(DB_stream_execute_query(s(), -1, 0, values), 0) << s()->error.err_msg1;
        std::vector<int32_t> ids;
        int32_t row_id = 0;
        // The loop ends at any nonzero code, an error as well as the end of the rows. An early end
        // shows as missing ids in the comparison.
        while (DB_stream_fetch_row(s(), 0, values, indicators, nullptr, &row_id) == 0)
            ids.push_back(id);
        EXPECT_EQ(ids, c.ids) << c.where << " " << c.entity << " " << c.logged;
        // Closing ends the open statement, so the next case starts its set-up on an idle stream.
        DB_stream_close(s(), 0, 0);
    }
}

TEST_F(OraSpatIo, TwoBinaryColumnsArriveInLineWithTheirRow)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_BINARY);
    q("ALTER TABLE " + user_ + ".roads ADD COLUMN doc2 bytea");
    // Byte g of the 70000 is g % 251. As 251 is odd and divides no power of two, a piece repeated
    // or shifted by a power of two would not match the pattern. The ORDER BY inside the aggregate
    // is needed to keep the bytes in sequence.
    q("INSERT INTO " + user_ +
      ".roads (id, doc, doc2) SELECT 1, string_agg(set_byte('\\x00'::bytea, "
      "0, g % 251), ''::bytea ORDER BY g), '\\x78797a' FROM generate_series(0, 69999) g");
    Query query({"ID", "DOC", "DOC2"}, {"ROADS"}, "id = 1");
    ASSERT_EQ(init(query), 0) << s()->error.err_msg1;
    EXPECT_EQ(s()->has_long_raw, 0);
    EXPECT_EQ(s()->lob_columns.count, 2);
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s(), nullptr, &n, &defs, nullptr), 0);
    ASSERT_EQ(n, 3);
    ASSERT_EQ(defs[1].zyl_type, VX_BLOB_TYPE);
    ASSERT_EQ(defs[2].zyl_type, VX_BLOB_TYPE);
    int32_t id = 0;
    // The test owns both buffers. The fetch fills them with the start of each value and sets
    // blob_length to the bytes it stored; what does not fit is read in segments further down.
    std::vector<char> a(DB_LONG_RAW_WIDTH), b(DB_LONG_RAW_WIDTH);
    VX_BLOB_INFO blobs[2]{};
    blobs[0].blob_buffer = a.data();
    blobs[1].blob_buffer = b.data();
    // The slot of a binary column points to its VX_BLOB_INFO and not to the bytes themselves.
    void* values[3] = {&id, &blobs[0], &blobs[1]};
    int16_t indicators[3] = {0, 0, 0};
    ASSERT_EQ(DB_stream_execute_query(s(), -1, 0, values), 0) << s()->error.err_msg1;
    int32_t row_id = 0;
    ASSERT_EQ(DB_stream_fetch_row(s(), 0, values, indicators, nullptr, &row_id), 0)
        << s()->error.err_msg1;
    EXPECT_EQ(id, 1);
    EXPECT_EQ(std::string(blobs[1].blob_buffer, static_cast<size_t>(blobs[1].blob_length)), "xyz");
    std::string whole(blobs[0].blob_buffer, static_cast<size_t>(blobs[0].blob_length));
    std::vector<char> segment(DB_LONG_RAW_WIDTH);
    // The length starts at 1 only to enter the loop. Each call replaces it, and a length of 0
    // means that the value is finished. Columns count from 0 here, so 1 is DOC, and the first call
    // must go on where the fetched piece ended.
    for (int32_t length = 1; length > 0;) {
        ASSERT_EQ(DB_stream_get_blob_segment(s(), 1, DB_LONG_RAW_WIDTH, &length, segment.data()),
                  0);
        whole.append(segment.data(), static_cast<size_t>(length));
    }
    ASSERT_EQ(whole.size(), 70000U);
    // Without the cast, bytes from 128 up would be negative where char is signed and would never
    // equal the expected remainder.
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(whole[i]), i % 251) << i;
}

TEST_F(OraSpatIo, ColumnsNamedLikeTheFeatureColumnsStayThemselves)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_BINARY);
    Query query({"LENGTH", "AREA_CODE", "LEN", "SHAPE"}, {"ROADS"});
    ASSERT_EQ(init(query), 0) << s()->error.err_msg1;
    // LENGTH begins like LEN, and AREA_CODE like AREA, but only a whole name counts as a feature
    // column. LEN itself exists in both joined tables, so it alone is qualified with ROADS to stay
    // unambiguous.
    EXPECT_TRUE(has(s()->select_list, "select LENGTH, AREA_CODE, ROADS.LEN, SHAPE "))
        << s()->select_list;
    EXPECT_EQ(described(), (std::vector<std::string>{"LENGTH", "AREA_CODE", "LEN", "SHAPE"}));
}

TEST_F(OraSpatIo, AFeatureColumnThroughTheSpatialColumnJoinsTheFeatureTableOnRetry)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_LOB);
    Query query({"ID", "SHAPE.AREA"}, {"ROADS"});
    // The business table has no SHAPE.AREA, so the first describe fails. The set-up then adds the
    // feature join and describes again, and feature_join_added records that this happened. The
    // kind stays 5, since no shape is selected.
    ASSERT_EQ(init(query), 0) << s()->error.err_msg1;
    EXPECT_EQ(s()->feature_join_added, 1);
    EXPECT_EQ(s()->query_kind, 5);
    EXPECT_TRUE(has(s()->from_list, "LEFT JOIN")) << s()->from_list;
    EXPECT_EQ(described(), (std::vector<std::string>{"ID", "AREA"}));

    Query plain({"ID"}, {"ROADS"});
    ASSERT_EQ(init(plain), 0);
    // The flag of the query before must not survive into one that needs no join.
    EXPECT_EQ(s()->feature_join_added, 0);

    /* the feature table named in the FROM list by the spatial column's name */
    Query named({"ID", "SHAPE.AREA"}, {"ROADS", "SHAPE"}, "SHAPE.fid = ROADS.SHAPE");
    ASSERT_EQ(init(named), 0) << s()->error.err_msg1;
    EXPECT_EQ(s()->feature_join_added, 0);
    EXPECT_EQ(s()->feature_in_from, 1);
    Query named_shapes({"ID", "SHAPE"}, {"ROADS", "SHAPE"});
    ASSERT_EQ(init(named_shapes), 0) << s()->error.err_msg1;
    EXPECT_EQ(s()->query_kind, 2);
    // SHAPE was already in the FROM list, yet it appears once, as the left join. Listing it a
    // second time would make the alias ambiguous.
    EXPECT_EQ(std::string(s()->from_list),
              "from " + oratest::upper(user_) + ".ROADS LEFT JOIN " + s()->feature_table +
                  " SHAPE ON SHAPE.fid = " + oratest::upper(user_) + ".ROADS.SHAPE ");

    /* the entity terms read the feature table too */
    Query areas({"ID"}, {"ROADS"}, "id > 0", "", 0x10);
    ASSERT_EQ(init(areas), 0) << s()->error.err_msg1;
    EXPECT_EQ(s()->feature_join_added, 1);
    // The query's own clause and the entity terms are joined by AND inside one pair of
    // parentheses, with the entity terms in their own pair so that an OR between several of them
    // cannot widen the result.
    EXPECT_TRUE(has(s()->where_text, " where (id > 0 AND (SHAPE.entity = 8))")) << s()->where_text;
}

TEST_F(OraSpatIo, AnAnnotationLayersRowsCarryTheTextAfterTheirFeatureColumns)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_LOB, VX_EFLAG_ANNO);
    Query query({"NAME", "SHAPE"}, {"ROADS"});
    ASSERT_EQ(init(query), 0) << s()->error.err_msg1;
    // The annotation text adds to the joined columns, so code that skips past them has to ask for
    // the count of this layer and cannot assume DB_FEATURE_JOIN_COLUMNS.
    EXPECT_EQ(db_feature_join_column_count(s()), DB_FEATURE_JOIN_COLUMNS_ANNO);
    // anno_text stands last, so the feature columns before it keep the places they have on a layer
    // without annotation.
    EXPECT_TRUE(has(s()->feature_select_list,
                    " SHAPE.fid, SHAPE.numofpts, SHAPE.entity, SHAPE.points, SHAPE.eminx, "
                    "SHAPE.eminy, SHAPE.emaxx, SHAPE.emaxy, SHAPE.anno_text "))
        << s()->feature_select_list;
    EXPECT_EQ(described(), (std::vector<std::string>{"NAME", "SHAPE"}));
}

TEST_F(OraSpatIo, AStarStandsForTheColumnsOfTheQuerysTables)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_BINARY);
    q("CREATE TABLE " + user_ + ".towns (town integer, title text)");
    // The expansion reads the tables of the stream's current query, so a query over both tables
    // has to be set up first.
    Query query({"ID"}, {"ROADS", "TOWNS"});
    ASSERT_EQ(init(query), 0) << s()->error.err_msg1;
    std::vector<std::string> out;
    ASSERT_EQ(db_expand_star_column(s(), "*", &out), 0);
    // A bare star gives plain names, table by table in the order of the FROM list.
    EXPECT_EQ(out, (std::vector<std::string>{"ID", "SHAPE", "NAME", "LENGTH", "AREA_CODE", "LEN",
                                             "DOC", "TOWN", "TITLE"}));
    const std::string u = oratest::upper(user_);
    ASSERT_EQ(db_expand_star_column(s(), "TOWNS.*", &out), 0);
    // A star of one table gives names qualified with owner and table, each after a blank. The nine
    // names of the call before are gone, so the output list is replaced and not added to.
    EXPECT_EQ(out, (std::vector<std::string>{" " + u + ".TOWNS.TOWN", " " + u + ".TOWNS.TITLE"}));
    // An alias before the star is refused as an identifier, while a plain name that is not a table
    // reports the table as not found, as the last line shows.
    EXPECT_EQ(db_expand_star_column(s(), "TOWNS x.*", &out), VX_INVALID_IDENTIFIER);
    /* in the select list a star of two tables reads their own columns only */
    Query star({"*"}, {"ROADS", "TOWNS"});
    ASSERT_EQ(init(star), 0) << s()->error.err_msg1;
    EXPECT_STREQ(s()->select_list, ("select " + u + ".ROADS.*, " + u + ".TOWNS.* ").c_str());
    // Seven columns of roads and two of towns; feature columns would raise the count.
    EXPECT_EQ(described().size(), 9U);
    EXPECT_EQ(db_expand_star_column(s(), "NOWHERE.*", &out), VX_TABLE_NOT_FOUND);
}

/* The same query text set up again after another connection changed its table's columns.
 * The connection keeps what it described of the text, so the first query after the change
 * still describes the old columns; its rows, of the new ones, fail it (never bound to the old
 * columns' places), and every later set-up describes the table as it now is. */
TEST_F(OraSpatIo, ColumnsChangedByAnotherConnectionShowInTheNextSetUpOfTheSameText)
{
    // A plain table without a layer is enough here. It starts with the columns ID and SHAPE, as
    // the expected list own says.
    business_table("towns");
    const std::string towns = user_ + ".towns";
    q("INSERT INTO " + towns + " (id) VALUES (1), (2)");
    const std::vector<std::string> own = {"ID", "SHAPE"};
    const std::vector<std::string> added = {"ID", "SHAPE", "EXTRA"};
    /* one query of the text: its set-up's columns, and its execution's code */
    const auto run = [&](const std::vector<std::string>& columns) {
        Query query(columns, {"TOWNS"}, "", "ORDER BY ID");
        std::pair<std::vector<std::string>, int> out;
        out.second = init(query);
        // A failed set-up returns its code with an empty column list, which is the pair the last
        // step expects.
        if (out.second != 0)
            return out;
        out.first = described();
        // All columns of towns are integers, so an int32_t is room enough for each. The vector
        // must not grow once the slots point into it.
        std::vector<int32_t> values(out.first.size(), 0);
        std::vector<void*> slots;
        for (int32_t& v : values)
            slots.push_back(&v);
        std::vector<int16_t> indicators(values.size(), 0);
        out.second = DB_stream_execute_query(s(), -1, 0, slots.data());
        int32_t row_id = 0, rows = 0;
        // The fetch code is assigned inside the condition, so after the loop out.second tells why
        // it ended. If the execution failed, the fetch is skipped and the execution's code is
        // kept.
        while (out.second == 0 && (out.second = DB_stream_fetch_row(s(), 0, slots.data(),
                                                                   indicators.data(), nullptr,
                                                                   &row_id)) == 0)
            EXPECT_EQ(values[0], ++rows) << "the ids in their own place";
        // Reaching the end after both rows is the good outcome and is turned into 0, so that only
        // real errors stay in the result.
        if (out.second == VX_STREAM_FINISHED) {
            EXPECT_EQ(rows, 2);
            out.second = 0;
        }
        DB_stream_close(s(), 0, 0);
        return out;
    };
    using Result = std::pair<std::vector<std::string>, int>;
    // The steps share one table and one connection, so their order matters: each one starts from
    // the columns and the described texts the steps before it left. The first changes nothing and
    // only makes the connection describe the star query. The fourth names its columns, a text not
    // used before, so nothing old is kept for it and its first run already succeeds.
    const struct {
        const char* change;
        std::vector<std::string> columns;
        Result first, later;
    } steps[] = {
        {"", {"*"}, {own, 0}, {own, 0}},
        {"ADD COLUMN extra integer", {"*"}, {own, VX_DBMS_ERROR}, {added, 0}},
        {"DROP COLUMN extra", {"*"}, {added, VX_DBMS_ERROR}, {own, 0}},
        {"ADD COLUMN extra integer", {"ID", "EXTRA"}, {{"ID", "EXTRA"}, 0}, {{"ID", "EXTRA"}, 0}},
        {"DROP COLUMN extra", {"ID", "EXTRA"}, {{"ID", "EXTRA"}, VX_COLUMN_NOT_FOUND},
         {{}, VX_COLUMN_NOT_FOUND}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        if (step.change[0] != '\0')
            q("ALTER TABLE " + towns + " " + step.change);
        // In the last step the first run still gets the old description and fails only when
        // executed, so it returns both columns with the error. The later runs fail in the set-up
        // and return none.
        EXPECT_EQ(run(step.columns), step.first) << "the first query after the change";
        EXPECT_EQ(run(step.columns), step.later) << "the next one";
        EXPECT_EQ(run(step.columns), step.later) << "and the one after";
    }
}

/* A column another connection widened: the next set-ups of the same text describe its new
 * width, and no value comes cut to the old one. */
TEST_F(OraSpatIo, AColumnWidenedByAnotherConnectionIsReadWholeAfterTheChange)
{
    business_table("towns");
    const std::string towns = user_ + ".towns";
    q("ALTER TABLE " + towns + " ADD COLUMN name varchar(4)");
    q("INSERT INTO " + towns + " (id, name) VALUES (1, 'abcd')");
    struct Read {
        int code = 0;
        int32_t width = 0;
        std::string name;
    };
    // One whole read of the row: set-up, described width, execution and fetch. An early failure
    // returns its code with the width still 0 or the name still empty.
    const auto run = [&]() {
        Query query({"ID", "NAME"}, {"TOWNS"}, "", "ORDER BY ID");
        Read out;
        if ((out.code = init(query)) != 0)
            return out;
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        if ((out.code = DB_stream_describe_sql(s(), nullptr, &n, &defs, nullptr)) != 0 || n != 2)
            return out;
        out.width = defs[1].size;
        int32_t id = 0;
        // The zeroed buffer gives an empty name when the fetch fails, and it holds the widened
        // column of 40 characters with room to spare.
        char name[256] = {};
        void* slots[2] = {&id, name};
        int16_t indicators[2] = {};
        int32_t row_id = 0;
        out.code = DB_stream_execute_query(s(), -1, 0, slots);
        if (out.code == 0)
            out.code = DB_stream_fetch_row(s(), 0, slots, indicators, nullptr, &row_id);
        out.name = name;
        DB_stream_close(s(), 0, 0);
        return out;
    };
    // This first read makes the connection describe the text at width 4, which is what the change
    // below turns stale.
    const Read before = run();
    EXPECT_EQ(before.code, 0);
    EXPECT_EQ(before.width, 4);
    EXPECT_EQ(before.name, "abcd");
    q("ALTER TABLE " + towns + " ALTER COLUMN name TYPE varchar(40)");
    // Sixteen characters do not fit the old width of 4, so a read that still used it would show as
    // a cut name.
    q("UPDATE " + towns + " SET name = 'abcdefghijklmnop'");
    /* the first query after the change still describes the old width: it fails once */
    const Read first = run();
    EXPECT_EQ(first.code, VX_DBMS_ERROR) << "'" << first.name << "'";
    // Two reads, to show that the new width lasts and was not got just once after the failure.
    for (int k = 0; k < 2; ++k) {
        const Read later = run();
        EXPECT_EQ(later.code, 0) << k;
        EXPECT_EQ(later.width, 40) << k;
        EXPECT_EQ(later.name, "abcdefghijklmnop") << k;
    }
}

TEST_F(OraSpatIo, BinaryColumnsAreTheLobColumnSet)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_BINARY);
    Query query({"ID", "DOC", "NAME"}, {"ROADS"});
    ASSERT_EQ(init(query), 0) << s()->error.err_msg1;
    EXPECT_EQ(s()->has_long_raw, 0);
    // count is the number of binary columns, while columns and types cover the whole select list
    // in its order, with 0 for a column that is not binary. Here that is one of three, at index 1.
    ASSERT_EQ(s()->lob_columns.count, 1);
    ASSERT_EQ(s()->lob_columns.columns, 3);
    EXPECT_EQ(s()->lob_columns.types[0], 0);
    EXPECT_EQ(s()->lob_columns.types[1], DB_EXT_BLOB);
    EXPECT_EQ(s()->lob_columns.types[2], 0);
    // A query without binary columns has to clear the set the one before it filled.
    Query none({"ID"}, {"ROADS"});
    ASSERT_EQ(init(none), 0);
    EXPECT_EQ(s()->lob_columns.count, 0);
}

TEST_F(OraSpatIo, BadInputGivesItsCode)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_BINARY);
    make_layer(kRivers, "rivers", VX_EFLAG_STORAGE_BINARY);
    business_table("plain");
    struct Case {
        std::vector<std::string> columns;
        std::vector<std::string> tables;
        std::string where;
        std::string by;
        int code;
    };
    // The first three fail in the text or the names of a query on a layer, the next ones on a
    // missing table or on a table without a layer, and the rest on the form of the names. Two
    // spatial columns are refused even though each belongs to a valid layer of its own.
    const Case cases[] = {
        {{"ID"}, {"ROADS"}, "name = 'abc", "", VX_INVALID_SQL},
        {{"ID"}, {"ROADS"}, "id = 1; DELETE FROM roads", "", VX_INVALID_SQL},
        {{"ID"}, {"ROADS"}, "", "ORDER BY NOPE", VX_COLUMN_NOT_FOUND},
        {{"ID"}, {"NOWHERE"}, "", "", VX_TABLE_NOT_FOUND},
        {{"NOPE"}, {"PLAIN"}, "", "", VX_COLUMN_NOT_FOUND},
        {{"ID; DROP TABLE x"}, {"ROADS"}, "", "", VX_INVALID_IDENTIFIER},
        {{"ID"}, {"ROADS r"}, "", "", VX_INVALID_IDENTIFIER},
        {{"ROADS.SHAPE", "RIVERS.SHAPE"}, {"ROADS", "RIVERS"}, "", "", VX_MULTIPLE_SPATIAL_COLUMNS},
    };
    for (const Case& c : cases) {
        Query query(c.columns, c.tables, c.where, c.by);
        EXPECT_EQ(init(query), c.code) << c.columns[0] << " " << c.where << c.by;
        // An error must not leave the mark of a retry behind, whichever stage refused the query.
        EXPECT_EQ(s()->feature_join_added, 0) << c.where << c.by;
        // Only these two codes are expected to come with a message text in the stream's error.
        if (c.code == VX_INVALID_SQL || c.code == VX_COLUMN_NOT_FOUND) {
            EXPECT_NE(s()->error.err_msg1[0], '\0') << "the DBMS's error kept";
        }
        DB_stream_close(s(), 0, 0); /* as the server closes a stream whose set-up failed */
    }
    // The condition is false for every row, so the count is 0 whatever the table holds; the query
    // succeeds only if roads still exists.
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".roads WHERE false"), "0"); /* still there */
    // Without query info the set-up returns its own code and does not read through the null
    // pointer.
    EXPECT_EQ(DB_stream_init_query_layer(s(), nullptr, &state_, nullptr, nullptr),
              VX_QUERYINFO_NOT_INIT);

    /* a logfile of feature ids on a query that has no layer */
    LOGFILE log{};
    std::snprintf(log.logfile_name, sizeof log.logfile_name, "LOG1");
    std::snprintf(log.table_name, sizeof log.table_name, "PLAIN");
    log.flags = 4;
    // plain has no layer, and the ids of such a logfile can only be matched through one, so a
    // layer is required.
    Query plain({"ID"}, {"PLAIN"});
    EXPECT_EQ(init(plain, &log), VX_LAYER_SPEC_REQUIRED);
    /* a logfile of another table */
    std::snprintf(log.table_name, sizeof log.table_name, "RIVERS");
    // Only the table name in the logfile was changed. It now names RIVERS while the query reads
    // ROADS.
    Query roads({"ID"}, {"ROADS"});
    EXPECT_EQ(init(roads, &log), VX_LAYER_MISMATCH);
}

TEST_F(OraSpatIo, AQueryOfAnotherLayerThanTheFiltersIsAMismatch)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_BINARY);
    make_layer(kRivers, "rivers", VX_EFLAG_STORAGE_BINARY);
    VX_FILTER filter{};
    std::snprintf(filter.table, sizeof filter.table, "ROADS");
    std::snprintf(filter.column, sizeof filter.column, "SHAPE");
    filter.filter_type = VX_SHAPE_FILTER;
    // The constraints are set before any query, so the layer of the filter becomes the stream's
    // layer. A later query has to be on that same layer.
    ASSERT_EQ(DB_stream_set_spatial_constraints(s(), 1, &filter, ENVELOPE{0, 0, 10, 10}, 0), 0);
    EXPECT_EQ(s()->layer->layer_id, kRoads);
    Query rivers({"ID", "SHAPE"}, {"RIVERS"});
    EXPECT_EQ(init(rivers), VX_LAYER_MISMATCH);
}

TEST_F(OraSpatIo, TheEnvelopeAndTheFiltersOfASearch)
{
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_BINARY);
    make_layer(kRivers, "rivers", VX_EFLAG_STORAGE_BINARY);
    Query query({"ID", "SHAPE"}, {"ROADS"});
    ASSERT_EQ(init(query), 0);
    // The minimum x of 10 lies above the maximum of 5, so this is no window: the filter is off,
    // the stored envelope becomes the inverted one of 2147483647 and 0, and the kind stays that of
    // a query without a window.
    ASSERT_EQ(DB_stream_set_spatial_constraints(s(), 0, nullptr, ENVELOPE{10, 10, 5, 20}, 0), 0);
    EXPECT_EQ(s()->envelope_filter, 0);
    EXPECT_EQ(s()->search_envelope.minx, 2147483647);
    EXPECT_EQ(s()->search_envelope.maxx, 0);
    EXPECT_EQ(s()->query_kind, 2);
    // Minimum and maximum are equal, which is a window of a single point and still valid; only an
    // inverted envelope switches the filter off.
    ASSERT_EQ(DB_stream_set_spatial_constraints(s(), 0, nullptr, ENVELOPE{7, 8, 7, 8}, 3), 0);
    EXPECT_EQ(s()->envelope_filter, 1);
    EXPECT_EQ(s()->search_envelope.maxy, 8);
    EXPECT_EQ(s()->search_order, 3);
    /* the shapes of a point layer in the window, the ids read by the search itself */
    EXPECT_EQ(s()->query_kind, 7);

    // The zeroed filters name no table. That is accepted on a stream that already has a layer from
    // its query and refused on the fresh one below, which has nothing to fall back on.
    VX_FILTER filters[2]{};
    EXPECT_EQ(DB_stream_set_spatial_constraints(s(), 1, filters, ENVELOPE{0, 0, 1, 1}, 0), 0)
        << "the stream's layer stays";
    zyltest::Stream fresh;
    ASSERT_EQ(open_stream("fresh", &fresh), 0);
    EXPECT_EQ(DB_stream_set_spatial_constraints(fresh.get(), 1, filters, ENVELOPE{0, 0, 1, 1}, 0),
              VX_LAYER_SPEC_REQUIRED);
    std::snprintf(filters[0].table, sizeof filters[0].table, "ROADS");
    std::snprintf(filters[0].column, sizeof filters[0].column, "SHAPE");
    std::snprintf(filters[1].table, sizeof filters[1].table, "RIVERS");
    std::snprintf(filters[1].column, sizeof filters[1].column, "SHAPE");
    // Each filter is valid by itself, but they name two layers and a stream searches one. The
    // check has to finish before anything is stored, or the fresh stream would be left with the
    // layer of the first.
    EXPECT_EQ(DB_stream_set_spatial_constraints(fresh.get(), 2, filters, ENVELOPE{0, 0, 1, 1}, 0),
              VX_LAYER_MISMATCH);
    EXPECT_EQ(fresh->layer, nullptr) << "refused filters change nothing";
    EXPECT_EQ(fresh->spatial_column[0], '\0');
}

TEST_F(OraSpatIo, AnObjectColumnOfATableWithoutLayerIsRefused)
{
    q("CREATE TYPE " + user_ + ".spot AS (x integer, y integer)");
    // The column at has a composite type. Selecting it is what is refused, not the table: the
    // second query on the same table succeeds because it leaves the column out.
    q("CREATE TABLE " + user_ + ".places (id integer, at " + user_ + ".spot)");
    Query objects({"ID", "AT"}, {"PLACES"});
    EXPECT_EQ(init(objects), VX_ADT_NOT_SUPPORTED);
    EXPECT_EQ(s()->error.zyl_error, VX_ADT_NOT_SUPPORTED);
    Query plain({"ID"}, {"PLACES"});
    EXPECT_EQ(init(plain), 0) << s()->error.err_msg1;
}

TEST_F(OraSpatIo, ALoadOnlyLayerIsRefused)
{
    // The flag goes into the layer's row through the last argument, so the set-up refuses the
    // layer by what it reads there.
    make_layer(kRoads, "roads", VX_EFLAG_STORAGE_BINARY, VX_EFLAG_LOAD_ONLY);
    Query query({"ID", "SHAPE"}, {"ROADS"});
    EXPECT_EQ(init(query), VX_LOAD_ONLY_LAYER);
}

TEST_F(OraSpatIo, TheStreamOwnsTheRasterConstraintItHolds)
{
    // Allocated on the heap because the stream takes ownership and frees the constraint later. The
    // test frees neither of them.
    auto* first = static_cast<VX_RASCONSTRAINT*>(std::calloc(1, sizeof(VX_RASCONSTRAINT)));
    auto* second = static_cast<VX_RASCONSTRAINT*>(std::calloc(1, sizeof(VX_RASCONSTRAINT)));
    ASSERT_EQ(DB_stream_set_raster_constraint(s(), first, 3, 4), 0);
    // Setting the pointer that is already held must not free it first, as the stream would then
    // keep a dangling pointer.
    ASSERT_EQ(DB_stream_set_raster_constraint(s(), first, 3, 4), 0) << "kept, not freed";
    EXPECT_EQ(s()->raster.raster_constraint, first);
    ASSERT_EQ(DB_stream_set_raster_constraint(s(), second, 5, 6), 0); /* the first freed */
    EXPECT_EQ(s()->raster.raster_constraint, second);
    EXPECT_EQ(s()->raster.tile_column_offset, 5);
    EXPECT_EQ(s()->raster.tile_row_offset, 6);
}

TEST(OraSpatIoText, EntityTermsInTheWritersCodes)
{
    // Each bit of the mask stands for the entity code of half its value: 2 gives 1 and 0x10 gives
    // 8. With 0x40000 each code is followed by the same code plus 256, so 1 brings 257 and 8
    // brings 264. Bit 1 alone adds no term.
    EXPECT_EQ(db_entity_condition(2 | 0x10, "S.entity"), "S.entity = 1 OR S.entity = 8");
    EXPECT_EQ(db_entity_condition(2 | 0x10 | 0x40000, "S.entity"),
              "S.entity = 1 OR S.entity = 257 OR S.entity = 8 OR S.entity = 264");
    EXPECT_EQ(db_entity_condition(4 | 8, "e"), "e = 2 OR e = 4");
    EXPECT_EQ(db_entity_condition(1, "e"), "");
    // The same mask in element types: bit 1 gives type 0 here, and bits 4 and 8 both mean type 2,
    // which must be written once and not twice.
    EXPECT_EQ(db_sdo_etype_condition(1 | 2, "t"), "t = 0 OR t = 1");
    EXPECT_EQ(db_sdo_etype_condition(2, "t"), "t = 1");
    EXPECT_EQ(db_sdo_etype_condition(4 | 8 | 0x10, "t"), "t = 2 OR t = 3");
}

TEST(OraSpatIoText, TheVersionedRewriteMovesNamesOutsideLiteralsOnly)
{
    const std::vector<DB_VERSIONED_REFERENCE> one = {{"U1", "ROADS", "V__3"}};
    struct Case {
        const char* in;
        const char* out;
    };
    // A name is replaced whole and in any letter case, with its owner if U1 is given. Left alone
    // are names inside literals, where a doubled quote does not end the literal, longer names such
    // as XROADS and ROADS_ID, the table of another owner, and names in double quotes.
    const Case cases[] = {
        {"ROADS.ID = 1", "V__3.ID = 1"},
        {"U1.ROADS.ID = 1 AND roads.name = 'ROADS.ID'", "V__3.ID = 1 AND V__3.name = 'ROADS.ID'"},
        {"name = 'it''s ROADS.ID' OR ROADS.ID > 2", "name = 'it''s ROADS.ID' OR V__3.ID > 2"},
        {"XROADS.ID = 1 AND U2.ROADS.ID = 2", "XROADS.ID = 1 AND U2.ROADS.ID = 2"},
        {"\"ROADS\".ID = 1", "\"ROADS\".ID = 1"},
        {"ROADS_ID = 3", "ROADS_ID = 3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db_rewrite_versioned_where(c.in, one), c.out) << c.in;
    // Both owners have a ROADS, so the bare name could mean either and stays as it is; only the
    // one qualified with U2 can be matched.
    const std::vector<DB_VERSIONED_REFERENCE> two = {{"U1", "ROADS", "V__3"},
                                                     {"U2", "ROADS", "V__4"}};
    EXPECT_EQ(db_rewrite_versioned_where("ROADS.ID = U2.ROADS.ID", two), "ROADS.ID = V__4.ID");
}

TEST(OraSpatIoText, TheQueryKindRule)
{
    struct Case {
        uint32_t eflags;
        int32_t envelope;
        int32_t shape;
        int32_t scan;
        int32_t attributes;
        int32_t kind;
    };
    // Without a window the result is 2, or 5 for attributes alone and for a scan. In a window it
    // is 3 or, with attributes, 4, unless a scan is set, which keeps it at 3. A layer whose flags
    // have none of the line or area bits used here gives 6 and 7 in place of 3 and 4.
    const Case cases[] = {
        {VX_EFLAG_STORAGE_BINARY | 4, 0, 1, 0, 0, 2}, /* shapes, no window */
        {VX_EFLAG_STORAGE_BINARY | 4, 0, 0, 0, 1, 5}, /* attributes only */
        {VX_EFLAG_STORAGE_BINARY | 4, 0, 1, 1, 0, 5}, /* the feature scan */
        {VX_EFLAG_STORAGE_BINARY | 4, 1, 1, 0, 0, 3}, /* shapes in a window */
        {VX_EFLAG_STORAGE_BINARY | 4, 1, 1, 0, 1, 4}, /* attributes in a window */
        {VX_EFLAG_STORAGE_BINARY | 4, 1, 1, 1, 1, 3}, /* a scan in a window */
        {VX_EFLAG_STORAGE_BINARY, 1, 1, 0, 0, 6},     /* points in a window */
        {VX_EFLAG_STORAGE_BINARY, 1, 1, 0, 1, 7},     /* points with attributes */
        {VX_EFLAG_STORAGE_LOB | 0x10, 1, 0, 0, 1, 4}, /* areas, attributes only */
    };
    // No database is needed: the rule reads only the layer's flags and four fields of the stream.
    // The stream points to the local layer, so changing layer.eflags in the loop is enough.
    LAYER layer{};
    DB_STREAM s{};
    s.layer = &layer;
    for (const Case& c : cases) {
        layer.eflags = c.eflags;
        s.envelope_filter = c.envelope;
        s.shape_selected = c.shape;
        s.feature_scan = c.scan;
        s.attribute_query = c.attributes;
        // The kind is both returned and stored in the stream, and the two must agree. The stream
        // is reused, so each case also has to overwrite the kind of the one before.
        EXPECT_EQ(db_stream_select_query_kind(&s), c.kind)
            << std::hex << c.eflags << " " << c.envelope << c.shape << c.scan << c.attributes;
        EXPECT_EQ(s.query_kind, c.kind);
    }
}

} // namespace
