/*
 * tests/db/sqlserver/dbquery_layer_pg_test.cpp
 *    The layer query set-up on the layers of dbquery_pg_fixture.h: statements built from the
 *    caller's columns, tables, where and by clauses, read through the fetch; the retry with the
 *    feature table joined; shape-only reads; the grid search and the shape tests of a set-up
 *    query; the result codes of refused set-ups.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dblog_io.h"
#include "db/common/dblogopen_io.h"
#include "db/sqlserver/dbquery_layer.h"
#include "tests/db/sqlserver/dbquery_pg_fixture.h"

namespace {

using dbtest::box_shape;
using dbtest::kAreaFeatures;
using dbtest::kNullShapes;
using dbtest::kPointFeatures;
using dbtest::shape_filter;

/* A query description the server would hand over. */
struct Query {
    // Owns the characters that the pointer lists below refer to. The description wants plain char
    // pointers, so the strings have to live as long as the query that uses them.
    std::vector<std::string> column_text, table_text;
    std::string where, by;
    std::vector<char*> columns, tables;
    // The description chain points back into this object: info refers to construct, and both refer
    // to the vectors and strings above. A Query must therefore stay where it was built, because a
    // copy would still point into the first object.
    VX_SQL_CONSTRUCT construct{};
    VX_QUERYINFO info{};

    // Takes the texts by value and moves them into the members before any pointer is taken. With
    // only columns and tables given, both clauses stay empty and reach the set-up as null
    // pointers.
    Query(std::vector<std::string> c, std::vector<std::string> t, std::string w = "",
          std::string b = "")
        : column_text(std::move(c)), table_text(std::move(t)), where(std::move(w)),
          by(std::move(b))
    {
        // Pointers are taken only once the text vectors have their final size. Adding a string
        // later could move the short ones, whose characters lie inside the string object, and
        // leave these pointers dangling.
        for (std::string& s : column_text)
            columns.push_back(s.data());
        for (std::string& s : table_text)
            tables.push_back(s.data());
        construct.num_tables = static_cast<int32_t>(tables.size());
        construct.tables = tables.data();
        // A missing clause is passed as null and not as an empty string. The by clause below
        // follows the same rule.
        construct.where = where.empty() ? nullptr : where.data();
        // Four bytes are copied, the three letters and their terminating zero, so the whole tag is
        // set.
        std::memcpy(info.tag, "QuE", 4);
        info.num_columns = static_cast<int32_t>(columns.size());
        info.columns = columns.data();
        info.construct = &construct;
        info.query_type = 4;
        info.by_clause = by.empty() ? nullptr : by.data();
    }
};

// Adds the two calls shared by the tests to the fixture, which brings the stream, the connection
// context and a separate PostgreSQL connection. Set-ups are not closed here: a test that sets up a
// second, unrelated query closes the stream first.
class LayerQueryPg : public dbtest::QueryPg {
protected:
    // Returns the code unasserted, since many tests expect a refusal. The state filter and the
    // logfile are null unless a test passes them, which gives the plain query.
    int set_up(const Query& q, STATE_FILTER* state = nullptr, const LOGFILE* logfile = nullptr)
    {
        return DB_stream_init_query_layer(stream_, &q.info, state, logfile, nullptr);
    }
    // Reads the text from the stream's query cursor. It shows the SQL that was really built, so
    // tests can look for a join or a qualified column in it and print it when an expectation
    // fails.
    std::string statement() const
    {
        return stream_->cursors[DB_STREAM_QUERY_CURSOR]->statement_text();
    }
};

// The caller's where text already begins with the word "where" and holds an OR. The built
// statement must contain the word once and put the condition in parentheses, so that a condition
// joined to it with AND would apply to both sides of the OR.
TEST_F(LayerQueryPg, ColumnsTablesWhereAndByGoAsOneStatement)
{
    Query q({"ID", "SHAPE"}, {"q_area"}, "where id <= 10 OR id = 100001", "ORDER BY id DESC");
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(stream_->query_kind, 2);
    // The outer join is what keeps rows without a shape in the result. With an inner join row
    // 100001, checked below, would be lost.
    EXPECT_NE(statement().find("LEFT JOIN"), std::string::npos) << statement();
    EXPECT_NE(statement().find("where (id <= 10 OR id = 100001) ORDER BY id DESC"),
              std::string::npos)
        << statement();
    auto shape = zyltest::empty_shape();
    int end = 0;
    const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    // Ids 1 to 10 and the single id 100001 make eleven rows. The descending order puts 100001
    // first.
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0].id, 100001);
    // Indicator 1 marks a row whose shape is null, and 2 in the loop below marks one with a shape.
    EXPECT_EQ(rows[0].shape_ind, 1);
    // Position k holds id 11 - k: row 1 has id 10 and row 10 has id 1.
    for (size_t k = 1; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].id, static_cast<int32_t>(11 - k));
        EXPECT_EQ(rows[k].shape_ind, 2);
        EXPECT_EQ(rows[k].fid, rows[k].id); /* the first layer's fids are its ids */
    }
}

TEST_F(LayerQueryPg, AFeatureColumnThroughTheSpatialColumnJoinsTheFeatureTable)
{
    /* shape.numofpts names the feature table by its alias: the plain form does not know it
     * (42P01), the second form joins the feature table */
    Query q({"ID", "SHAPE.numofpts"}, {"zyltest.q_area"}, "zyltest.q_area.id <= 30");
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    // Shows that the second form of the statement was used. Without this check a set-up that
    // resolved the column in some other way would pass too.
    EXPECT_EQ(stream_->query->feature_join, 1);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    ASSERT_EQ(count, 2);
    int32_t id = 0, points = 0, fid = 0;
    void* values[2] = {&id, &points};
    int16_t ind[2];
    // The -1 stands where AutoLogPg::logged passes the descriptor of an open logfile, so nothing
    // is logged here.
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    int rows = 0;
    while (DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid) == 0) {
        ++rows;
        // The fixture's areas have one point where the id divides by 3 and five points otherwise:
        // id 6 gives 1, id 7 gives 5.
        EXPECT_EQ(points, id % 3 == 0 ? 1 : 5) << id;
    }
    EXPECT_EQ(rows, 30);

    /* VX_ROW_ID is the layer's spatial column; a column named like a feature-table column is
     * qualified by the single table */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    Query r({"VX_ROW_ID", "ID"}, {"q_area"}, "id = 7");
    ASSERT_EQ(set_up(r), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_NE(statement().find("q_area.SHAPE VX_ROW_ID"), std::string::npos) << statement();
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(defs[0].zyl_type, VX_INTEGER_TYPE); /* the fid as a value, not a shape */
    int32_t row_id = 0;
    void* v2[2] = {&row_id, &id};
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, v2), 0);
    ASSERT_EQ(DB_stream_fetch_row(stream_, 0, v2, ind, nullptr, &fid), 0);
    // The spatial column of the first layer stores the fid, and there the fid equals the id, so
    // both columns of the row read 7.
    EXPECT_EQ(row_id, 7);
    EXPECT_EQ(id, 7);
}

// With the shape as the only column the business table has nothing to add, so the stream reads the
// feature table directly and needs no statement of its own. The test covers the plain read, the
// read with a filter and the check of the shape buffer.
TEST_F(LayerQueryPg, TheShapeAloneIsReadFromTheFeatureTable)
{
    Query q({"SHAPE"}, {"q_area"});
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(stream_->shape_only, 1);
    EXPECT_EQ(stream_->query->statement_needed, 0);
    auto shape = zyltest::empty_shape();
    int end = 0;
    std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    EXPECT_EQ(rows.size(), static_cast<size_t>(kAreaFeatures)); /* rows without a shape: none */

    /* with filters: only the shapes that pass */
    const auto all = all_shapes(9911);
    auto box = box_shape(ENVELOPE{20000, 20000, 45000, 30000});
    VX_FILTER f = shape_filter(box.get(), SM_AI, "q_area");
    // The envelope has its minimum above its maximum (1 against 0) and so describes no area. The
    // tests pass it to switch the search off, which leaves the filter to be applied to the rows
    // one by one.
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, ENVELOPE{1, 1, 0, 0}, 0), 0);
    // The expected fids come from testing the loaded shapes one at a time. The call follows the
    // setting of the constraints because the stream is its only source for the filter.
    const std::set<int32_t> expected = brute_force(stream_, all);
    rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    std::set<int32_t> found;
    for (const Row& r : rows)
        found.insert(r.fid);
    // Sets are compared because the read promises no order here. A fid delivered twice would not
    // show in this comparison.
    EXPECT_EQ(found, expected);

    /* a shape buffer below 8 bytes a row */
    stream_->spec.shape_point_bytes = 8 * stream_->spec.max_array_size - 1;
    void* values[1] = {shape.get()};
    // The buffer was set one byte short of 8 bytes for each row of the array: with 100 rows it
    // would be 799 bytes, where 800 is the least accepted. The refusal comes at execution, before
    // any row is fetched.
    EXPECT_EQ(DB_stream_execute_query(stream_, -1, 0, values), VX_INVALID_SHAPE_BUFFER_SIZE);
}

// Builds a one-row annotation layer by hand and reads it through the shape-only path. The text
// must arrive in the annotation record attached to the caller's shape.
TEST_F(LayerQueryPg, AnAnnotationLayerDeliversTheTextWithTheShape)
{
    ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), 9913, "Q_ANNO", 100.0, 0.0, 10.0,
                                          VX_EFLAG_POINT | VX_EFLAG_ANNO),
              0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // The envelope written into the row below, 50 and 70, is this point's 500 and 700 divided by
    // 10, the last number given to the layer. The two have to agree, as the row is inserted
    // without the library's help.
    auto point = zyltest::make_shape(QM_ENTITY_POINT, {{500, 700}});
    ASSERT_EQ(QmsNvelop(point.get()), 0);
    ASSERT_EQ(VXS_feature_compress(point.get(), 0), 0);
    // The length is given explicitly because compressed points are binary and may contain zero
    // bytes, at which a string built from the pointer alone would end.
    const std::string bytes(reinterpret_cast<const char*>(point->data),
                            VXS_get_compressed_buffer_size(point.get()));
    const char* values[1] = {bytes.data()};
    const int lengths[1] = {static_cast<int>(bytes.size())};
    // Format 1 tells libpq that the parameter is binary, so the bytes go into the column as they
    // are, with no escaping and with the length taken from the array above.
    const int formats[1] = {1};
    // The layer's feature table has no text column at this point, so it is added before the insert
    // that fills it.
    dbinit_test::exec(pg_.get(), "ALTER TABLE zyltest.f9913 ADD anno_text VARCHAR(255) NULL");
    zyltest::PgResult r(PQexecParams(
        pg_.get(),
        "INSERT INTO zyltest.f9913 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, "
        "len, points, anno_text) VALUES (5, 1, 1, 50, 70, 50, 70, 0, 0, $1, 'Hafen')",
        1, nullptr, values, lengths, formats, 0));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(pg_.get());
    Query q({"SHAPE"}, {"q_anno"});
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    auto shape = zyltest::empty_shape();
    zyltest::AnnoPtr anno = zyltest::make_anno();
    // A known old text is put in first. If the fetch left the record alone, the comparison at the
    // end would find "old" and fail.
    std::snprintf(anno->text, sizeof anno->text, "old");
    shape->anno = anno.get();
    int end = 0;
    const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    // The shape only borrows the record, which its own pointer owns. That pointer is declared
    // later and so destroyed first, which would leave the shape pointing at freed memory.
    // Detaching comes before the assertions because a failed one leaves the function at once.
    shape->anno = nullptr;
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fid, 5);
    EXPECT_STREQ(anno->text, "Hafen");
}

// A damaged row must end the read with an error code and must not be delivered. The claimed size
// is far above the stored one, so the test also shows that the claim is checked before memory is
// taken for it.
TEST_F(LayerQueryPg, StoredPointsShorterThanTheirHeaderSaysAreRefused)
{
    ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), 9914, "Q_BAD", 100.0, 0.0, 10.0,
                                          VX_EFLAG_POINT),
              0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    /* the leading varLONG claims 2^26 bytes; 12 are stored */
    dbinit_test::exec(pg_.get(),
                      "INSERT INTO zyltest.f9914 (fid, numofpts, entity, eminx, eminy, emaxx, "
                      "emaxy, area, len, points) VALUES (1, 1, 1, 0, 0, 0, 0, 0, 0, "
                      "'\\x80808020000000000102'::bytea || '\\x0304'::bytea)");
    Query q({"SHAPE"}, {"q_bad"});
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    auto shape = zyltest::empty_shape();
    int end = 0;
    const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_INVALID_SHAPE);
    EXPECT_TRUE(rows.empty());
    // The bound is 2^20 bytes, while the claim is 2^26, 64 times as much. A buffer sized from the
    // header would be well above the bound.
    EXPECT_LT(shape->data_capacity, 1 << 20); /* nothing of the claimed size was allocated */
}

// Runs the same point layer query with and without a where clause and with and without a search
// window, and compares each result with the exact test of the loaded shapes. The kind shows which
// form of search was chosen.
TEST_F(LayerQueryPg, SearchesAndShapeTestsOfASetUpQueryEqualTheExactTest)
{
    const auto all = all_shapes(9912);
    const ENVELOPE b{10000, 10000, 60000, 40000};
    auto box = box_shape(b);
    struct Case {
        const char* where;
        ENVELOPE envelope;
        int32_t kind; /* of the search, 0 none */
    };
    // The third condition, one point per shape, holds for every row of a point layer, so it
    // changes the form of the search (4 in place of 7) but not the expected rows. The last case
    // has an empty envelope and therefore no search.
    const Case cases[] = {
        {"", b, 7},
        {"zyltest.q_pts.id % 2 = 0", b, 7},
        /* the point form does not join the feature table: it is built again without it */
        {"SHAPE.numofpts = 1 AND zyltest.q_pts.id % 2 = 0", b, 4},
        {"zyltest.q_pts.id % 2 = 0", ENVELOPE{1, 1, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        Query q({"ID"}, {"zyltest.q_pts"}, c.where);
        ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1 << " " << c.where;
        VX_FILTER f = shape_filter(box.get(), SM_AI, "q_pts");
        ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, c.envelope, 0), 0);
        std::set<int32_t> expected;
        // Applies the where clause by hand. The fids of this layer are its ids plus kAreaFeatures,
        // so the offset is taken off before the test for even ids. Each case with a condition asks
        // for even ids, which is why one test serves them.
        for (int32_t fid : brute_force(stream_, all))
            if (c.where[0] == '\0' || (fid - kAreaFeatures) % 2 == 0)
                expected.insert(fid);
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
        ASSERT_EQ(count, 1);
        int32_t id = 0, fid = 0;
        void* values[1] = {&id};
        int16_t ind[1];
        ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0)
            << DB_stream_get_xerr(stream_).err_msg1 << "\n" << stream_->query->search_text;
        std::set<int32_t> found;
        int rc;
        // The code is kept so that the end of the rows can be told from an error after the loop.
        // Both stop the loop, and an error might otherwise show up only as missing fids.
        while ((rc = DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid)) == 0) {
            EXPECT_EQ(id, fid - kAreaFeatures);
            found.insert(fid);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
        EXPECT_EQ(found, expected) << c.where;
        // Without a search the kind is not meaningful, so the case with 0 is left out.
        if (c.kind != 0) {
            EXPECT_EQ(stream_->query->search.kind, c.kind) << c.where;
        }
    }
    EXPECT_EQ(kPointFeatures, static_cast<int>(all.size()));
}

// The query selects only the id, so the shapes needed for the test are read behind the caller's
// back. Two windows and three methods give six runs, each compared with the exact result.
TEST_F(LayerQueryPg, RowsWithoutAVisibleShapeAreTestedExactly)
{
    /* the stream's own shape record serves every row: a diamond crosses squares' edges */
    const auto all = all_shapes(9911);
    // The diamond's envelope is the first search window, 20000 to 60000 both ways, but its corners
    // cover no part of the diamond. A square near 20000, 20000 is found by the search and has to
    // be dropped by the exact test.
    auto diamond = zyltest::make_shape(
        QM_ENTITY_AREA, {{40000, 20000}, {60000, 40000}, {40000, 60000}, {20000, 40000},
                         {40000, 20000}});
    ASSERT_EQ(QmsNvelop(diamond.get()), 0);
    for (const ENVELOPE& envelope : {ENVELOPE{20000, 20000, 60000, 60000}, ENVELOPE{1, 1, 0, 0}}) {
        for (int32_t method : {SM_CP, SM_AI, SM_SC}) {
            ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
            Query q({"ID"}, {"q_area"});
            ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
            VX_FILTER f = shape_filter(diamond.get(), method, "q_area");
            ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, envelope, 0), 0);
            const std::set<int32_t> expected = brute_force(stream_, all);
            // Guards against an empty comparison: if no shape passed, a fetch that returned
            // nothing would look correct.
            ASSERT_FALSE(expected.empty());
            int16_t count = 0;
            VX_COLUMN_DEF* defs = nullptr;
            ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
            int32_t id = 0, fid = 0;
            void* values[1] = {&id};
            int16_t ind[1];
            ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
            std::set<int32_t> found;
            while (DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid) == 0)
                found.insert(fid);
            EXPECT_EQ(found, expected) << "method " << method << " search " << envelope.minx;
        }
    }
}

// The logfile works as a further condition on the query. First it is combined with a where and a
// by clause, then with a star over two tables, where its own data table must not add columns.
TEST_F(LayerQueryPg, ALogfileRestrictsTheRowsToItsIds)
{
    ASSERT_EQ(DB_log_system_tables_create(ctx_.get()), 0);
    // List 77 holds 5, 9 and 12, and list 78 holds 13. The where clause removes 9, so 5 and 12
    // remain. If 13 appeared, the list's id would have been left out of the condition.
    dbinit_test::exec(pg_.get(), "DELETE FROM zyltest.zyl_logfile_data WHERE logfile_data_id = 77;"
                                 "INSERT INTO zyltest.zyl_logfile_data VALUES (77, 5), (77, 9), "
                                 "(77, 12), (78, 13)");
    // The record is filled by hand and never opened. The set-up works from its names, flags, layer
    // and list id alone.
    LOGFILE lf{};
    std::memcpy(lf.tag, "LoG", 4);
    std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "ZYLTEST.LF77");
    std::snprintf(lf.table_name, sizeof lf.table_name, "ZYLTEST.Q_AREA");
    lf.flags = 4; /* feature ids */
    lf.layer_id = 9911;
    lf.logfile_data_id = 77;
    Query q({"ID", "SHAPE"}, {"q_area"}, "id <> 9", "ORDER BY id");
    ASSERT_EQ(set_up(q, nullptr, &lf), 0) << DB_stream_get_xerr(stream_).err_msg1 << statement();
    auto shape = zyltest::empty_shape();
    int end = 0;
    const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    ASSERT_EQ(rows.size(), 2u) << statement();
    EXPECT_EQ(rows[0].id, 5);
    EXPECT_EQ(rows[1].id, 12);

    /* "*" over several tables: their columns, not those of the logfile's data table */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    dbinit_test::exec(pg_.get(), "DROP TABLE IF EXISTS zyltest.q23_names;"
                                 "CREATE TABLE zyltest.q23_names (id integer, name varchar(8));"
                                 "INSERT INTO zyltest.q23_names VALUES (5, 'five'), (9, 'nine')");
    Query star({"*"}, {"q_area", "q23_names"}, "q_area.id = q23_names.id");
    ASSERT_EQ(set_up(star, nullptr, &lf), 0) << DB_stream_get_xerr(stream_).err_msg1;
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    EXPECT_EQ(count, 5) << statement(); /* id, shape, doc of q_area; id, name of q23_names */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    // The DROP below runs on the other connection and needs an exclusive lock on the table. It
    // would wait for the locks this connection's transaction still holds, so the transaction ends
    // first.
    ASSERT_EQ(db_rollback(ctx_.get()), 0); /* the set-up's locks on the table */
    dbinit_test::exec(pg_.get(), "DROP TABLE zyltest.q23_names;"
                                 "DELETE FROM zyltest.zyl_logfile_data WHERE logfile_data_id IN "
                                 "(77, 78)");
}

// One set-up serves all four cases, because only the registration passed to the describe call
// changes. It decides how the id column is marked and whether the spatial column is reported as a
// shape.
TEST_F(LayerQueryPg, DescribedColumnsCarryTheirRowIdTypes)
{
    struct Case {
        int32_t flags;
        int16_t id_type;
        int32_t shape_type;
    };
    // Flag 1 marks the id column as a user row id, and flag 2 beside it turns that into a ZYL one.
    // Flag 4 keeps the spatial column a shape: with 1 alone it is described as an integer, with 4
    // alone no column is a row id.
    const Case cases[] = {{1 | 2 | 4, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL, VX_SHAPE_TYPE},
                          {1 | 4, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER, VX_SHAPE_TYPE},
                          {4, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE, VX_SHAPE_TYPE},
                          {1, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER, VX_INTEGER_TYPE}};
    Query q({"ID", "SHAPE"}, {"q_area"});
    ASSERT_EQ(set_up(q), 0);
    for (const Case& c : cases) {
        REGISTRATION reg{};
        std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "ID");
        reg.object_flags = c.flags;
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        ASSERT_EQ(DB_stream_describe_sql(stream_, &reg, &count, &defs, nullptr), 0);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(defs[0].row_id_type, c.id_type) << c.flags;
        EXPECT_EQ(defs[1].row_id_type, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE) << c.flags;
        EXPECT_EQ(defs[1].zyl_type, c.shape_type) << c.flags;
    }
}

// The check works in both orders. With the query set up first, the filter call is refused; with
// the filter set first, the query set-up is refused. The last part shows that the second order
// succeeds when the table matches.
TEST_F(LayerQueryPg, AFilterLayerMustBeAmongTheQuerysTables)
{
    const ENVELOPE b{20000, 20000, 45000, 30000};
    auto box = box_shape(b);
    VX_FILTER f = shape_filter(box.get(), SM_AI, "q_area");
    /* the query reads q_pts without its shape: no layer yet, and the filter's is not read */
    Query points({"ID"}, {"q_pts"});
    ASSERT_EQ(set_up(points), 0);
    // Reading only the id of q_pts gives the stream no layer, so the filter's layer has nothing to
    // match.
    ASSERT_EQ(stream_->current_layer, nullptr);
    EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), VX_LAYER_MISMATCH);
    /* filters set before the query: their layer must be among the query's tables */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
    EXPECT_EQ(set_up(points), VX_LAYER_MISMATCH);
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
    Query area({"ID"}, {"q_area"});
    EXPECT_EQ(set_up(area), 0) << DB_stream_get_xerr(stream_).err_msg1;
}

TEST_F(LayerQueryPg, ALayerOnABaseLayerIsSearchedThroughItsBusinessTable)
{
    const auto all = all_shapes(9911);
    const ENVELOPE b{20000, 20000, 45000, 30000};
    auto box = box_shape(b);
    // Called before a layer record is changed in place, as in the test of the refused set-ups,
    // which alters its privileges and flags.
    dbtest::hold_cached_layers(ctx_.get());
    Query q({"SHAPE"}, {"q_area"});
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    VX_FILTER f = shape_filter(box.get(), SM_AI, "q_area");
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
    // The expected fids are computed before the record is altered, so the comparison does not
    // depend on the changed base layer.
    const std::set<int32_t> expected = brute_force(stream_, all);
    LAYER* layer = stream_->current_layer;
    ASSERT_NE(layer, nullptr);
    // Set after the set-up and before the execution, because the form of the search is what it has
    // to influence. The query must then give the same fids through a search of kind 4.
    layer->base_layer_id = 9912; /* as a view layer's record names it */
    std::set<int32_t> found;
    int end = 0;
    auto shape = zyltest::empty_shape();
    for (const Row& r : fetch_all(stream_, shape.get(), &end))
        found.insert(r.fid);
    // Put back before the checks. The record outlives this test's stream, and a failed assertion
    // would leave the changed value in it.
    layer->base_layer_id = 0;
    EXPECT_EQ(stream_->query->search.kind, 4);
    EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(found, expected);
}

/* The ids an auto-logged query wrote into a logfile of the layer's table: fetches every row
 * of the query (log switch on), closes the logfile and reads it back. */
/* The fixture's tables registered with the row-id column ID (q_area and q_pts as layers). */
int32_t q_area_registration(void*, const char* table, REGISTRATION* out)
{
    // Drops the owner by taking what follows the last dot, so "zyltest.q_area" and "q_area" both
    // give the same name.
    std::string name = std::strrchr(table, '.') != nullptr ? std::strrchr(table, '.') + 1 : table;
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold.
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Q_BAD is known here as well, so a logfile on it can be opened. That lets the test of foreign
    // tables reach the query's own check. Other names give -1 and are reported as not found.
    const int k = name == "Q_AREA" ? 0 : name == "Q_PTS" ? 1 : name == "Q_BAD" ? 2 : -1;
    if (k < 0)
        return VX_TABLE_NOT_FOUND;
    *out = REGISTRATION{};
    std::memcpy(out->tag, "ReG", 4);
    // The position makes the registration ids distinct: 2311, 2312 and 2313.
    out->registration_id = 2311 + k;
    std::snprintf(out->owner, sizeof out->owner, "ZYLTEST");
    std::snprintf(out->table_name, sizeof out->table_name, "%s", name.c_str());
    std::snprintf(out->rowid_column, sizeof out->rowid_column, "ID");
    out->object_flags = k < 2 ? 1 | 4 : 1; /* a row-id column, a layer */
    return 0;
}

// Extends the layer fixture with a registration lookup and the logfile tables. The tests run a
// query that logs while it fetches, then compare the ids in the logfile with those the fetch
// handed out.
class AutoLogPg : public LayerQueryPg {
protected:
    // The base set-up comes first because the callbacks and the logfile calls work on the context
    // it provides.
    void SetUp() override
    {
        LayerQueryPg::SetUp();
        ctx_->callbacks.registration_find_by_name = q_area_registration;
        ASSERT_EQ(DB_log_system_tables_create(ctx_.get()), 0);
        ASSERT_EQ(DB_log_init(ctx_.get()), 0);
    }
    // Runs in the opposite order to the set-up: the logfile part is ended while the context still
    // exists.
    void TearDown() override
    {
        DB_log_end(ctx_.get());
        LayerQueryPg::TearDown();
    }
    // Makes a logfile record for the layer of q_area. The flags decide what is logged: the tests
    // use 5 for feature ids and 3 for row ids of the registered table. A test that needs another
    // table overwrites the name afterwards.
    static LOGFILE record(const char* name, int32_t flags)
    {
        LOGFILE lf{};
        std::memcpy(lf.tag, "LoG", 4);
        std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "%s", name);
        std::snprintf(lf.table_name, sizeof lf.table_name, "ZYLTEST.Q_AREA");
        std::snprintf(lf.registration.rowid_column, sizeof lf.registration.rowid_column, "ID");
        lf.flags = flags;
        lf.layer_id = 9911;
        return lf;
    }
    /* Runs the set-up query with a new logfile; *fetched the row ids the fetch handed out. */
    std::set<int32_t> logged(const char* name, int32_t flags, int32_t log_only,
                             std::set<int32_t>* fetched, std::vector<int32_t>* values_of_id)
    {
        // Needs a query that is already set up on the stream. It opens a new logfile, executes and
        // fetches with logging on, closes the file, opens it again and returns the ids read back.
        // The failures inside are expectations, so the logfile is still closed and deleted after
        // one.
        LOGFILE lf = record(name, flags);
        int32_t fd = 0;
        // Removes a logfile of the same name that an interrupted run may have left. The result is
        // ignored, since normally there is none.
        DB_log_delete(ctx_.get(), name);
        EXPECT_EQ(DB_log_open(ctx_.get(), &lf, 3, &fd), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        EXPECT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
        auto shape = zyltest::empty_shape();
        // One integer per described column is enough because the queries used here select only
        // integer and shape columns. A character column would write past its slot.
        std::vector<int32_t> ints(count);
        std::vector<void*> values(count);
        std::vector<int16_t> ind(count);
        // A shape column gets the shared shape record as its target and any other column its own
        // integer. The targets are needed even when only ids are logged.
        for (int16_t i = 0; i < count; ++i)
            values[i] = defs[i].zyl_type == VX_SHAPE_TYPE ? static_cast<void*>(shape.get())
                                                          : &ints[i];
        EXPECT_EQ(DB_stream_execute_query(stream_, fd, log_only, values.data()), 0)
            << DB_stream_get_xerr(stream_).err_msg1 << statement();
        int32_t row_id = 0;
        int rc = 0;
        while ((rc = DB_stream_fetch_row(stream_, 1, values.data(), ind.data(), nullptr,
                                         &row_id)) == 0) {
            fetched->insert(row_id);
            // Takes the value of the first column, so it holds ids only where the query lists ID
            // first. For a query of the shape alone the slot is never an id.
            if (values_of_id != nullptr)
                values_of_id->push_back(ints[0]);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
        // Closed before it is read, so that the second open, in mode 0 instead of 3, sees what the
        // fetch wrote.
        EXPECT_EQ(DB_log_close(ctx_.get(), fd), 0);
        std::set<int32_t> out;
        EXPECT_EQ(DB_log_open(ctx_.get(), &lf, 0, &fd), 0);
        int32_t buffer[100], n = 0;
        // The ids are added before the code is tested, because the call that reports the end may
        // still bring a partly filled buffer. With 230 ids the batches would be 100, 100 and 30.
        // Adding an id twice does no harm in a set.
        do {
            rc = DB_log_get_id_list(ctx_.get(), fd, 100, buffer, &n);
            out.insert(buffer, buffer + n);
        } while (rc == 0);
        EXPECT_EQ(DB_log_close(ctx_.get(), fd), 0);
        DB_log_delete(ctx_.get(), name);
        return out;
    }
};

// Covers four ways in which feature ids reach a logfile: a hidden spatial column with and without
// a search, logging without reading the shapes, an id list, and a later run that must be back to
// normal.
TEST_F(AutoLogPg, FetchedFeatureIdsGoIntoTheLogfile)
{
    const ENVELOPE b{20000, 20000, 45000, 30000};
    auto box = box_shape(b);
    VX_FILTER f = shape_filter(box.get(), SM_AI, "q_area");
    /* no shape column: the spatial column is read hidden; a filter tests every row */
    for (bool search : {false, true}) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        Query q({"ID"}, {"q_area"}, "id <= 2000");
        ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
        const ENVELOPE window = search ? b : ENVELOPE{1, 1, 0, 0};
        ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, window, 0), 0);
        std::set<int32_t> fetched;
        const std::set<int32_t> ids = logged("ZYLTEST.Q23_FIDS", 5, 0, &fetched, nullptr);
        EXPECT_FALSE(fetched.empty());
        // A row without a shape has no fid, so a 0 among the fetched ids would mean that such a
        // row had passed the filter.
        EXPECT_EQ(fetched.count(0), 0u);
        EXPECT_EQ(ids, fetched) << "search " << search;
    }
    /* only ids logged: the shapes are not read, every row with a shape is logged */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    Query q({"ID", "SHAPE"}, {"q_area"}, "id <= 30 OR id > 100020");
    ASSERT_EQ(set_up(q), 0);
    std::set<int32_t> fetched;
    const std::set<int32_t> ids = logged("ZYLTEST.Q23_FIDS", 5, 1, &fetched, nullptr);
    // With only ids asked for, the statement leaves out the feature columns. The caller still gets
    // rows, but no shapes are read for them.
    EXPECT_EQ(stream_->query->feature_columns, 0) << statement();
    // Ids above 100020 belong to rows without a shape. They match the where clause but have no fid
    // to log, so just 1 to 30 are expected.
    std::set<int32_t> expected;
    for (int32_t id = 1; id <= 30; ++id)
        expected.insert(id); /* the first layer's fids are its ids */
    EXPECT_EQ(ids, expected);

    /* the features of an id list: their fids */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    Query shapes({"SHAPE"}, {"q_area"});
    ASSERT_EQ(set_up(shapes), 0);
    // The last id belongs to no feature. It must neither be logged nor fetched, and it must not
    // end the read with an error.
    const int32_t list[] = {3, 77, 1500, 987654};
    ASSERT_EQ(DB_stream_set_id_list(stream_, list, 4), 0);
    std::set<int32_t> listed;
    EXPECT_EQ(logged("ZYLTEST.Q23_FIDS", 5, 0, &listed, nullptr),
              (std::set<int32_t>{3, 77, 1500}));
    EXPECT_EQ(listed, (std::set<int32_t>{3, 77, 1500}));

    /* the next execution logs nothing and reads the shapes again */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    ASSERT_EQ(set_up(q), 0);
    // Logs ids only once more, so that the fetch after it starts from a stream whose last run had
    // left the shapes out.
    ASSERT_EQ(logged("ZYLTEST.Q23_FIDS", 5, 1, &fetched, nullptr), expected);
    auto shape = zyltest::empty_shape();
    int end = 0;
    const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    EXPECT_EQ(stream_->query->feature_columns, 1) << statement();
    EXPECT_EQ(stream_->auto_log, 0);
    // Thirty rows have a shape and five have none. All 35 come back here, while the logfile held
    // only the thirty.
    ASSERT_EQ(rows.size(), 30u + 5u);
    for (const Row& r : rows)
        EXPECT_EQ(r.shape_ind, r.id <= 30 ? 2 : 1) << r.id;
}

// Row ids are logged from the registered id column. If the query selects it, its position is used;
// if not, the column is added at the end of the statement and kept from the caller.
TEST_F(AutoLogPg, FetchedRowIdsOfTheRegisteredTableGoIntoTheLogfile)
{
    struct Case {
        std::vector<std::string> columns;
        bool search;
        bool hidden; /* the row-id column is added to the statement */
        bool where;
    };
    const ENVELOPE b{20000, 20000, 45000, 30000};
    auto box = box_shape(b);
    VX_FILTER f = shape_filter(box.get(), SM_ENVP, "q_area");
    // The column is hidden exactly where the query lists only the shape. The cases also vary the
    // search and the where clause, since the added column has to fit into each form of the
    // statement.
    const Case cases[] = {{{"ID", "SHAPE"}, false, false, true},
                          {{"SHAPE"}, false, true, true},
                          {{"SHAPE"}, true, true, true},
                          {{"SHAPE"}, true, true, false},
                          {{"ID", "SHAPE"}, true, false, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        /* rows without a shape have no fid: their ids are logged where the query reads them */
        Query q(c.columns, {"q_area"},
                !c.where ? "" : c.hidden ? "id <= 2000" : "id <= 2000 OR id > 100000");
        ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
        if (c.search) {
            ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
        }
        std::set<int32_t> fetched;
        std::vector<int32_t> values;
        const std::set<int32_t> ids = logged("ZYLTEST.Q23_ROWS", 3, 0, &fetched, &values);
        EXPECT_EQ(stream_->query->hidden_rowid, c.hidden ? 1 : 0) << statement();
        ASSERT_FALSE(ids.empty());
        // With a hidden column the caller sees no id, so the logfile is compared with the fids.
        // That works because the where clause, or the search, leaves only rows that have a shape.
        if (c.hidden) { /* the fids of the first layer are its ids */
            EXPECT_EQ(ids, fetched) << c.search;
        } else {
            // Here the id is the first selected column, so its fetched values are compared. Rows
            // without a shape are included, although their fid would be of no use.
            EXPECT_EQ(std::set<int32_t>(values.begin(), values.end()), ids) << c.search;
        }
        // The position counts from 0. A column added after the single SHAPE is at 1, and a
        // selected ID is at 0.
        EXPECT_EQ(stream_->query->rowid_column, c.hidden ? c.columns.size() : 0u);
    }
}

// The logfile's table may be any table of the query and not just the one whose shape is read.
// Q_AREA is the target, yet Q_PTS is accepted too, while Q_BAD is refused because the query does
// not name it.
TEST_F(AutoLogPg, TheLogfileIsOfATableTheQueryReads)
{
    Query q({"q_pts.ID", "q_area.SHAPE"}, {"q_area", "q_pts"}, "q_area.id = q_pts.id");
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_STREQ(stream_->target_table, "Q_AREA");
    const char* const tables[] = {"ZYLTEST.Q_PTS", "ZYLTEST.Q_AREA", "ZYLTEST.Q_BAD"};
    const int expected[] = {0, 0, VX_LAYER_MISMATCH};
    for (int k = 0; k < 3; ++k) {
        LOGFILE lf = record("ZYLTEST.Q23_TABLE", 3);
        std::snprintf(lf.table_name, sizeof lf.table_name, "%s", tables[k]);
        DB_log_delete(ctx_.get(), lf.logfile_name);
        int32_t fd = 0;
        ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 3, &fd), 0);
        EXPECT_EQ(DB_stream_set_auto_log(stream_, fd), expected[k]) << tables[k];
        // The descriptor is closed in each case, also when the stream refused it: opening the
        // logfile and attaching it are separate steps.
        EXPECT_EQ(DB_log_close(ctx_.get(), fd), 0);
        DB_log_delete(ctx_.get(), lf.logfile_name);
    }
}

// An id list replaces the query's own row selection until it is cleared. The list is longer than
// two arrays of rows, so the read has to go on across batches.
TEST_F(LayerQueryPg, TheFeaturesOfAnIdListAreReadInBatches)
{
    const auto all = all_shapes(9911);
    std::vector<int32_t> ids;
    // The steps of 19 give 132 ids, from 7 up to 2496. With the one added below the list has 133.
    for (int32_t fid = 7; fid <= 2500; fid += 19)
        ids.push_back(fid);
    ids.push_back(987654); /* no such feature */
    Query q({"SHAPE"}, {"q_area"});
    ASSERT_EQ(set_up(q), 0);
    ASSERT_EQ(DB_stream_set_id_list(stream_, ids.data(), static_cast<int32_t>(ids.size())), 0);
    // Checks the test's own premise. With a larger array the whole list might fit into one or two
    // batches, and the way from one batch to the next would hardly be tried.
    ASSERT_GT(ids.size(), 2u * static_cast<size_t>(stream_->spec.max_array_size));
    auto shape = zyltest::empty_shape();
    int end = 0;
    std::set<int32_t> found;
    for (const Row& r : fetch_all(stream_, shape.get(), &end)) {
        EXPECT_EQ(r.shape_ind, 2);
        found.insert(r.fid);
    }
    EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
    // The end is moved back by one to leave out the id without a feature.
    EXPECT_EQ(found, std::set<int32_t>(ids.begin(), ids.end() - 1));

    /* with a filter: the ids whose shapes pass */
    const ENVELOPE b{20000, 20000, 45000, 30000};
    auto box = box_shape(b);
    VX_FILTER f = shape_filter(box.get(), SM_AI, "q_area");
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, ENVELOPE{1, 1, 0, 0}, 0), 0);
    std::set<int32_t> expected;
    for (int32_t fid : brute_force(stream_, all))
        if (std::find(ids.begin(), ids.end(), fid) != ids.end())
            expected.insert(fid);
    ASSERT_FALSE(expected.empty());
    // The set still holds the fids of the run without a filter, so they have to go before the
    // second result is collected.
    found.clear();
    for (const Row& r : fetch_all(stream_, shape.get(), &end))
        found.insert(r.fid);
    EXPECT_EQ(found, expected);

    /* an empty list: the query's own rows again */
    ASSERT_EQ(DB_stream_set_id_list(stream_, nullptr, 0), 0);
    // Zero filters and an empty envelope remove the earlier constraint. Without this the count
    // below would still be limited by the box.
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 0, nullptr, ENVELOPE{1, 1, 0, 0}, 0), 0);
    EXPECT_EQ(fetch_all(stream_, shape.get(), &end).size(), static_cast<size_t>(kAreaFeatures));
}

TEST_F(LayerQueryPg, AShapeOutsideTheFiltersEnvelopeIsNotRead)
{
    /* the points of one feature far from the box are broken: a row tested on its stored
     * envelope first never reads them, on every path that tests shapes */
    const ENVELOPE b{20000, 20000, 45000, 30000};
    auto box = box_shape(b);
    VX_FILTER envp = shape_filter(box.get(), SM_ENVP, "q_area");
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &envp, ENVELOPE{1, 1, 0, 0}, 0), 0);
    const std::set<int32_t> near = brute_force(stream_, all_shapes(9911));
    // Finds the smallest fid whose envelope does not meet the box. The features that do meet it
    // were collected just above with the envelope method.
    int32_t far = 1;
    while (near.count(far) != 0)
        ++far;
    // The good points are copied into a side table before they are overwritten, since they are
    // needed to restore the layer at the end.
    const std::string fid = std::to_string(far);
    dbinit_test::exec(pg_.get(), "CREATE TABLE zyltest.q23_keep AS SELECT fid, points FROM "
                                 "zyltest.f9911 WHERE fid = " + fid + ";"
                                 "UPDATE zyltest.f9911 SET points = '\\x0102' WHERE fid = " + fid);
    VX_FILTER f = shape_filter(box.get(), SM_AI, "q_area");
    // The length 7 passed further down is right only while the seven values are distinct, as a set
    // drops duplicates. That holds as long as far + 2 stays below 400.
    const std::set<int32_t> fids = {far, far + 1, far + 2, 400, 401, 402, 403};
    // Path 0 reads rows with attributes, path 1 the shapes alone, path 2 the features of an id
    // list. The broken feature would end any of them with an error if its points were read.
    for (int path = 0; path < 3; ++path) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        Query attributes({"ID", "SHAPE"}, {"q_area"});
        Query shapes({"SHAPE"}, {"q_area"});
        ASSERT_EQ(set_up(path == 0 ? attributes : shapes), 0);
        if (path == 2) {
            const std::vector<int32_t> ids(fids.begin(), fids.end());
            ASSERT_EQ(DB_stream_set_id_list(stream_, ids.data(), 7), 0);
        }
        ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, ENVELOPE{1, 1, 0, 0}, 0), 0);
        auto shape = zyltest::empty_shape();
        int end = 0;
        const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
        EXPECT_EQ(end, VX_STREAM_FINISHED) << "path " << path;
        for (const Row& r : rows)
            EXPECT_NE(r.fid, far);
        // The list of path 2 is fixed and need not contain a feature inside the box, so an empty
        // result is allowed there. The other two paths read the whole layer.
        if (path != 2) {
            EXPECT_FALSE(rows.empty()) << "path " << path;
        }
    }
    /* without a filter the broken points are read and refused */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    // The spatial column of the business table holds the fid, so this condition picks the one
    // broken feature. It proves that the points really are unreadable, without which the paths
    // above would show nothing.
    Query one({"SHAPE"}, {"q_area"}, "shape = " + fid);
    ASSERT_EQ(set_up(one), 0);
    auto shape = zyltest::empty_shape();
    int end = 0;
    fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_INVALID_SHAPE);
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    ASSERT_EQ(db_rollback(ctx_.get()), 0);
    // The tables are not rebuilt for each test, so the points are put back here from the side
    // table.
    dbinit_test::exec(pg_.get(), "UPDATE zyltest.f9911 f SET points = k.points FROM "
                                 "zyltest.q23_keep k WHERE f.fid = k.fid;"
                                 "DROP TABLE zyltest.q23_keep");
}

// Shows how a qualified name chooses the layer when two tables with a shape are joined, and that
// an unqualified row id is refused in that case.
TEST_F(LayerQueryPg, RowIdsOfANamedTableAndTheShapeOfAJoin)
{
    /* VX_ROW_ID of a table with its owner written: that table's layer, the stream's or not */
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    Query r({"ZYLTEST.Q_PTS.VX_ROW_ID", "q_area.ID"}, {"q_area", "q_pts"},
            "q_area.id = q_pts.id AND q_area.id <= 5");
    ASSERT_EQ(set_up(r), 0) << DB_stream_get_xerr(stream_).err_msg1 << statement();
    // The row id of q_pts is read from its own spatial column, although q_area stands first in the
    // table list.
    EXPECT_NE(statement().find("q_pts.SHAPE VX_ROW_ID"), std::string::npos) << statement();
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    EXPECT_EQ(count, 2);

    /* the only column names the layer's table and spatial column: the shape is selected */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    Query j({"q_area.SHAPE"}, {"q_area", "q_pts"}, "q_area.id = q_pts.id AND q_area.id <= 5");
    ASSERT_EQ(set_up(j), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(stream_->shape_selected, 1);
    EXPECT_NE(statement().find("LEFT JOIN"), std::string::npos) << statement();

    /* several layers among the tables: which row id is meant is not known */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    Query several({"VX_ROW_ID"}, {"q_area", "q_pts"});
    EXPECT_EQ(set_up(several), VX_MULTIPLE_SPATIAL_COLUMNS);
}

/* "*" qualified by the layer's table (table.* or owner.table.*) selects the layer's columns, its
 * shape among them, as the bare "*" does; with the spatial column written too it is still one
 * layer's shape. */
TEST_F(LayerQueryPg, AStarOfTheLayersTableSelectsItsShape)
{
    // Expected results go with the columns: where a star or the spatial column brings a shape, the
    // kind is 2, and for the plain id of a table it is 5. In the last case the shape comes from
    // q_pts, although the other column is from q_area.
    const struct {
        std::vector<std::string> columns;
        std::vector<std::string> tables;
        int32_t shape_selected;
        int32_t kind;
    } cases[] = {
        {{"*"}, {"q_area"}, 1, 2},
        {{"*", "SHAPE"}, {"q_area"}, 1, 2},
        {{"q_area.*"}, {"q_area"}, 1, 2},
        {{"Q_AREA.*", "SHAPE"}, {"q_area"}, 1, 2},
        {{"zyltest.q_area.*"}, {"zyltest.q_area"}, 1, 2},
        {{"q_area.*", "q_area.SHAPE"}, {"q_area"}, 1, 2},
        {{"q_pts.ID"}, {"q_area", "q_pts"}, 0, 5},
        {{"q_pts.*", "q_area.ID"}, {"q_area", "q_pts"}, 1, 2},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        // The join condition is given only for two tables. A query of one table has no q_pts for
        // it to refer to.
        Query q(c.columns, c.tables, c.tables.size() > 1 ? "q_area.id = q_pts.id" : "");
        const int rc = set_up(q);
        EXPECT_EQ(rc, 0) << c.columns[0] << DB_stream_get_xerr(stream_).err_msg1;
        // A failed set-up is recorded and the loop goes on, so one bad case does not hide the
        // results of the others.
        if (rc != 0)
            continue;
        EXPECT_EQ(stream_->shape_selected, c.shape_selected) << c.columns[0] << statement();
        EXPECT_EQ(stream_->query_kind, c.kind) << c.columns[0] << statement();
    }
}

/* Another stream of the connection writes and commits between the fetches of an attribute
 * query: the query goes on where it was, every row once. */
TEST_F(LayerQueryPg, AnAttributeQueryKeepsFetchingAcrossAnotherStreamsCommits)
{
    stream_->spec.max_array_size = 7; /* many batches, a commit inside each */
    Query q({"ID"}, {"q_area"});
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(stream_->query_kind, 5);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    ASSERT_EQ(count, 1);
    int32_t id = 0, fid = 0;
    void* values[1] = {&id};
    int16_t ind[1];
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);

    ASSERT_EQ(open_stream(&other_), 0);
    char c0[] = "ID";
    char* columns[] = {c0};
    ASSERT_EQ(DB_stream_init_update_table(other_, "ZYLTEST.Q_PTS", 1, columns, strdup("id = 1")),
              0)
        << DB_stream_get_xerr(other_).err_msg1;
    const VX_COLUMN_DEF update_defs[] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0}};
    ASSERT_EQ(DB_stream_init_update_buffer(other_, 1, update_defs), 0);

    // Keeps repeated ids, so that a row delivered twice can be seen. A plain set would hide it.
    std::multiset<int32_t> seen;
    int end = 0;
    while ((end = DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid)) == 0) {
        seen.insert(id);
        // Sets id 1 to the value it already has. The update is a real write with a real commit but
        // leaves the table's contents as the other tests expect them.
        int32_t same = 1;
        int16_t update_ind[1] = {2};
        void* update_values[1] = {&same};
        ASSERT_EQ(DB_stream_execute_update_table(other_, update_ind, update_values, 0), 0)
            << DB_stream_get_xerr(other_).err_msg1;
        ASSERT_EQ(db_commit(ctx_.get()), 0) << seen.size();
    }
    EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
    // Rows without a shape count as well, because a query of attributes reads the business table
    // alone.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kAreaFeatures + kNullShapes));
    EXPECT_EQ(std::set<int32_t>(seen.begin(), seen.end()).size(), seen.size()); /* none twice */
}

TEST_F(LayerQueryPg, ASearchSeesTheConnectionsOwnUncommittedWrites)
{
    /* a write through a one-off statement, not committed: the pooled session of the search
     * would not see it, so the search runs on the main session (in a user transaction: a
     * stream's close commits any other, and the write would stay for the later tests) */
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    // The id is turned into -17 and the query asks for ids below 0. No other row matches, so the
    // query finds one row if it sees the uncommitted write and none if it does not.
    ASSERT_EQ(db_execute_immediate(ctx_.get(),
                                   "UPDATE zyltest.q_area SET id = -id WHERE id = 17", 1, 0),
              0);
    const ENVELOPE b{0, 0, 2000000, 2000000};
    auto box = box_shape(b);
    VX_FILTER f = shape_filter(box.get(), SM_ENVP, "q_area");
    // The first pass searches with the box, which is where another session could come into play.
    // The second reads without a search and has to give the same row.
    for (bool search : {true, false}) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        Query q({"ID", "SHAPE"}, {"q_area"}, "id < 0");
        ASSERT_EQ(set_up(q), 0);
        const ENVELOPE window = search ? b : ENVELOPE{1, 1, 0, 0};
        ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, window, 0), 0);
        auto shape = zyltest::empty_shape();
        int end = 0;
        const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
        EXPECT_EQ(end, VX_STREAM_FINISHED);
        ASSERT_EQ(rows.size(), 1u) << "search " << search;
        EXPECT_EQ(rows[0].id, -17);
    }
    const std::string seventeen = "SELECT count(*) FROM zyltest.q_area WHERE id = 17";
    // The separate connection still counts one row with id 17. The queries above have therefore
    // read the change without committing it on the way.
    EXPECT_EQ(dbinit_test::value(pg_.get(), seventeen), "1") << "not committed";
    ASSERT_EQ(DB_trans_user_rollback(ctx_.get()), 0);
    EXPECT_EQ(dbinit_test::value(pg_.get(), seventeen), "1") << "rolled back";
}

int32_t raster_registration(void*, const char* table, REGISTRATION* out)
{
    // The comparison is case-sensitive and looks for the lower-case name, the way the queries
    // below write it. Any other table is reported as not registered.
    if (std::strstr(table, "q23_ras") == nullptr)
        return VX_TABLE_NOT_FOUND;
    *out = REGISTRATION{};
    std::memcpy(out->tag, "ReG", 4);
    out->registration_id = 2312;
    std::snprintf(out->owner, sizeof out->owner, "ZYLTEST");
    std::snprintf(out->table_name, sizeof out->table_name, "Q23_RAS");
    out->object_flags = 0x40; /* a raster column, no layer */
    return 0;
}

// The catalog row names the raster column, and the registration says that the table has one. The
// set-up should note the column only when the query selects it, by name or through a star.
TEST_F(LayerQueryPg, TheRasterColumnOfAQueryIsFoundAndMarked)
{
    dbinit_test::exec(pg_.get(),
                      "DROP TABLE IF EXISTS zyltest.q23_ras;"
                      "CREATE TABLE zyltest.q23_ras (id integer, img integer);"
                      "INSERT INTO zyltest.q23_ras VALUES (1, 41), (2, 42);"
                      "DELETE FROM rdp_query.zyl_raster_columns WHERE rastercolumn_id = 2391;"
                      "INSERT INTO rdp_query.zyl_raster_columns VALUES (2391, 'img', "
                      "upper(current_database()), 'ZYLTEST', 'Q23_RAS', 'IMG', 1000, NULL, NULL, "
                      "0, 0, 1)");
    // The table is created by plain SQL and is not registered, so the lookup is answered by the
    // function above. It is reset before the test ends.
    ctx_->callbacks.registration_find_by_name = raster_registration;
    struct Case {
        std::vector<std::string> columns;
        bool found;
    };
    const Case cases[] = {{{"ID", "IMG"}, true},
                          {{"zyltest.q23_ras.img"}, true},
                          {{"*"}, true},
                          {{"ID"}, false},
                          {{"zyltest.q_pts.img"}, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        Query q(c.columns, {"zyltest.q23_ras"});
        const int rc = set_up(q);
        // The column is written with a table that the query does not read. The set-up must fail
        // and must not leave a raster id on the stream.
        if (c.columns[0] == "zyltest.q_pts.img") {
            EXPECT_NE(rc, 0); /* no such column of the query's table */
            EXPECT_EQ(stream_->rastercolumn_id, 0);
            continue;
        }
        ASSERT_EQ(rc, 0) << DB_stream_get_xerr(stream_).err_msg1;
        EXPECT_EQ(stream_->rastercolumn_id, c.found ? 2391 : 0) << c.columns[0];
        EXPECT_STREQ(stream_->raster_column, c.found ? "IMG" : "");
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
        // The raster column, where selected, is the last one: index 1 for ID and IMG or the star,
        // index 0 for the column alone. For the query of ID alone it points at the id, which must
        // stay an integer.
        const int16_t img = static_cast<int16_t>(count - 1);
        // The column is an integer in the table too, so the raster type can come only from the
        // mark the set-up made.
        EXPECT_EQ(defs[img].zyl_type, c.found ? VX_RASTER_TYPE : VX_INTEGER_TYPE)
            << c.columns[0];
    }
    ctx_->callbacks.registration_find_by_name = nullptr;
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    ASSERT_EQ(db_rollback(ctx_.get()), 0); /* the set-up's locks on the table */
    dbinit_test::exec(pg_.get(),
                      "DROP TABLE zyltest.q23_ras;"
                      "DELETE FROM rdp_query.zyl_raster_columns WHERE rastercolumn_id = 2391");
}

// Collects the ways in which a set-up is turned down: malformed names and clauses, an incomplete
// state filter, a logfile that does not fit, a change of layer, missing rights and a layer in
// load-only mode. Each must give its own code.
TEST_F(LayerQueryPg, RefusedSetUpsAnswerTheirCodes)
{
    STATE_FILTER_ENTRY entry{};
    std::snprintf(entry.table_name, sizeof entry.table_name, "ZYLTEST.Q_AREA");
    entry.registration_id = 11;
    STATE_FILTER versioned{};
    versioned.kind = 5; /* a difference read without its lineage texts */
    versioned.entries = &entry;
    versioned.num_entries = 1;
    // A state filter with everything zero restricts nothing, and the last case of the list expects
    // it to be accepted.
    STATE_FILTER plain{};
    struct Case {
        Query query;
        STATE_FILTER* state;
        int expected;
    };
    // Names may carry neither a second statement nor an alias or an expression, and the where text
    // may not end the statement. The queries are built in place in the array, which keeps their
    // inner pointers valid.
    Case cases[] = {
        {Query({"ID"}, {"q_area; DROP TABLE zyltest.q_pts"}), nullptr, VX_INVALID_IDENTIFIER},
        {Query({"ID"}, {"q_area x"}), nullptr, VX_INVALID_IDENTIFIER},
        {Query({"id, (SELECT 1)"}, {"q_area"}), nullptr, VX_INVALID_IDENTIFIER},
        {Query({"ZYLTEST.Q_PTS.VX_ROW_ID"}, {"q_area"}), nullptr, VX_ROW_ID_LAYER_MISMATCH},
        {Query({"ID"}, {"q_area"}, "1 = 1; DROP TABLE zyltest.q_pts"), nullptr, VX_INVALID_SQL},
        {Query({"ID"}, {"q_area"}), &versioned, VX_INVALID_POINTER},
        {Query({"ID", "SHAPE"}, {"q_area"}), &plain, 0},
    };
    for (Case& c : cases) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        EXPECT_EQ(set_up(c.query, c.state), c.expected)
            << c.query.column_text[0] << " / " << c.query.table_text[0] << " / "
            << c.query.where;
    }
    // A full count shows that the table is still there with its rows, so none of the texts with a
    // DROP in them was run.
    EXPECT_EQ(dbinit_test::int_value(pg_.get(), "SELECT count(*) FROM zyltest.q_pts"),
              kPointFeatures);

    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    EXPECT_EQ(DB_stream_init_query_layer(stream_, nullptr, nullptr, nullptr, nullptr),
              VX_QUERYINFO_NOT_INIT);

    /* logfiles: names checked, the logfile's table among the query's, its layer the query's */
    struct LogCase {
        const char* name;
        const char* table;
        int32_t flags;
        int32_t layer_id;
        int expected;
    };
    // The third case names a table the query does not read. In the fourth the table fits but the
    // layer id is 9912 while the query's layer is 9911, which would give the query two layers.
    const LogCase logs[] = {
        {"ZYLTEST.LF1", "ZYLTEST.Q_AREA x", 4, 9911, VX_INVALID_IDENTIFIER},
        {"ZYLTEST.LF1; DROP TABLE zyltest.q_pts", "ZYLTEST.Q_AREA", 4, 9911,
         VX_INVALID_IDENTIFIER},
        {"ZYLTEST.LF1", "ZYLTEST.Q_PTS", 4, 9912, VX_LAYER_MISMATCH},
        {"ZYLTEST.LF1", "ZYLTEST.Q_AREA", 4, 9912, VX_MULTIPLE_SPATIAL_COLUMNS},
    };
    for (const LogCase& c : logs) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        LOGFILE lf{};
        std::memcpy(lf.tag, "LoG", 4);
        std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "%s", c.name);
        std::snprintf(lf.table_name, sizeof lf.table_name, "%s", c.table);
        lf.flags = c.flags;
        lf.layer_id = c.layer_id;
        Query q({"ID", "SHAPE"}, {"q_area"});
        EXPECT_EQ(set_up(q, nullptr, &lf), c.expected) << c.name << " / " << c.table;
    }

    /* a layer other than the stream's previous one */
    Query area({"ID", "SHAPE"}, {"q_area"});
    ASSERT_EQ(set_up(area), 0);
    Query points({"ID", "SHAPE"}, {"q_pts"});
    // The stream is deliberately not closed between the two set-ups. It still holds the layer of
    // q_area, and a query of another layer is refused until it is closed.
    EXPECT_EQ(set_up(points), VX_LAYER_MISMATCH);

    /* no right to read the layer; a layer in load-only mode */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    dbtest::hold_cached_layers(ctx_.get());
    LAYER* layer = nullptr;
    // The pointer leads to the record that the set-ups themselves use. Changing it in place is
    // enough to make the next set-up see missing rights or a different mode.
    ASSERT_EQ(DB_layer_get_info(ctx_.get(), stream_, 9911, &layer), 0);
    const int32_t privileges = layer->privileges;
    layer->privileges = 0;
    EXPECT_EQ(set_up(area), VX_NO_PERMISSIONS);
    // Restored at once, because the next check needs a readable layer to get as far as the
    // load-only test.
    layer->privileges = privileges;
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    layer->eflags |= VX_EFLAG_LOAD_ONLY;
    EXPECT_EQ(set_up(area), VX_LOAD_ONLY_LAYER);
    // Clears just the one bit that was set, so the layer's other flags stay as they were.
    layer->eflags &= ~VX_EFLAG_LOAD_ONLY;
}

/* A column another connection widened: the first query of the same text after the change
 * fails once (its description is the kept one), the next ones describe the new width and no
 * value comes cut to the old one. */
TEST_F(LayerQueryPg, AColumnWidenedByAnotherConnectionIsReadWholeAfterTheChange)
{
    dbinit_test::exec(pg_.get(), "DROP TABLE IF EXISTS zyltest.q_towns; CREATE TABLE "
                                 "zyltest.q_towns (id integer, name varchar(4)); "
                                 "INSERT INTO zyltest.q_towns VALUES (1, 'abcd')");
    // The result of one run. The defaults, width 0 and an empty name, remain when a step fails
    // before they are filled.
    struct Read {
        int code = 0;
        int32_t width = 0;
        std::string name;
    };
    // Sets up, describes, executes and fetches the first row, with the same query text on each
    // call so that a kept description can be met again. After the first failing step the rest are
    // skipped and its code is returned.
    const auto run = [&]() {
        Query q({"ID", "NAME"}, {"q_towns"}, "", "ORDER BY id");
        Read out;
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        if ((out.code = set_up(q)) == 0 &&
            (out.code = DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr)) == 0 &&
            count == 2)
            out.width = defs[1].size;
        int32_t id = 0, fid = 0;
        // Larger than both the old and the new width, so a short value would have to come from the
        // fetch and not from this buffer.
        char name[256] = {};
        void* values[2] = {&id, name};
        int16_t ind[2] = {};
        if (out.code == 0)
            out.code = DB_stream_execute_query(stream_, -1, 0, values);
        if (out.code == 0)
            out.code = DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid);
        out.name = name;
        // Reached on success and on failure alike, so each run starts on a closed stream. It also
        // lets go of the table, which the ALTER on the other connection must be able to lock.
        DB_stream_close(stream_, 1, 1);
        return out;
    };
    const Read before = run();
    EXPECT_EQ(before.code, 0);
    EXPECT_EQ(before.width, 4);
    EXPECT_EQ(before.name, "abcd");
    // The new value has 16 characters. Read with the old width of 4 it would come out as "abcd",
    // which is what the later runs rule out.
    dbinit_test::exec(pg_.get(), "ALTER TABLE zyltest.q_towns ALTER COLUMN name TYPE varchar(40); "
                                 "UPDATE zyltest.q_towns SET name = 'abcdefghijklmnop'");
    EXPECT_NE(run().code, 0) << "the first query after the change";
    // Two runs are made so that the recovery is shown to last: one shows that the new description
    // is read, the other that it is kept.
    for (int k = 0; k < 2; ++k) {
        const Read later = run();
        EXPECT_EQ(later.code, 0) << k;
        EXPECT_EQ(later.width, 40) << k;
        EXPECT_EQ(later.name, "abcdefghijklmnop") << k;
    }
    dbinit_test::exec(pg_.get(), "DROP TABLE zyltest.q_towns");
}

}  // namespace
