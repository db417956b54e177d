/*
 * tests/db/oracle/dbspat_io_rows_pg_test.cpp
 *    The rows of the second library's layer queries through the interface the server calls
 *    (DB_stream_init_query_layer, _describe_sql, _execute_query, _fetch_row) on LONG RAW and
 *    LOB layers: attribute rows with their shapes byte for byte, NULL shapes, where and BY
 *    clauses, a query of the shapes alone, spatial filters tested on each row's shape, the
 *    same stream queried again, and the test of a shape whose decoding fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbsrch_io.h"
#include "db/oracle/dbarray_features.h"
#include "db/oracle/dbspat_io_rows.h"
#include "db/oracle/dbstream.h"
#include "tests/db/oracle/ora_feature_fixture.h"
#include "tests/db/oracle/ora_query.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kAdmin = "zyl_spat_rows";

using oratest::Query;

/* One fetched row: the id column (when asked), the shape and its DB_ROW indicator. */
struct Row {
    // Stays 0 when the query has no integer column, as in a query of SHAPE alone; such rows can
    // only be told apart by row_id.
    int32_t id = 0;
    // 1 marks a NULL shape and 2 a shape that was delivered. 0 means that no shape column was
    // described, since fetch_all sets this only for a column of VX_SHAPE_TYPE.
    int16_t shape_ind = 0;
    // The row id the fetch reports. For a row with a shape the tests expect it to be the feature's
    // fid, not the business table's id.
    int32_t row_id = 0;
    // The shape as text, "null" for a NULL shape, or empty when the query has no shape column. The
    // text begins with the fid and a space, which several tests compare with row_id.
    std::string feature;
};

// The parameter is the storage flag handed to make_layer, so each test body runs once per storage
// kind. The helpers follow the call order the tests need: stream(), then prepare(), then any
// spatial constraints, then fetch_all().
class OraRows : public oratest::FeatureLayerTest, public ::testing::WithParamInterface<uint32_t> {
  protected:
    OraRows() : FeatureLayerTest(kAdmin) {}

    void SetUp() override
    {
        // The base fixture has to be set up first, because make_layer works on what it provides. A
        // fatal failure inside make_layer returns only from make_layer, so the macro is what stops
        // the set-up here.
        FeatureLayerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(make_layer(GetParam()));
    }

    /* A stream of array size rows and shape_bytes of points a fetch. */
    zyltest::Stream stream(int32_t rows = 100, int32_t shape_bytes = 1000000)
    {
        // Kept in a member and not in a local, so the characters passed to DB_stream_init stay in
        // place after this helper returns.
        stream_user_ = oratest::upper(user_);
        VX_STREAM_SPEC spec{};
        spec.max_array_size = rows;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = shape_bytes;
        DB_STREAM* s = nullptr;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one. The same holds in prepare().
        EXPECT_EQ(DB_stream_init(&s, ctx(), stream_user_.c_str(), "rows", spec), 0);
        return zyltest::Stream(s);
    }

    /* Sets the query up and describes it as the server does; the columns described. */
    std::vector<VX_COLUMN_DEF> prepare(DB_STREAM* s, Query& query)
    {
        // The stream is given the addresses of query.info and of the fixture's state_, so the
        // caller's Query is best kept alive for as long as the stream works on it; every test
        // declares it beside the stream.
        EXPECT_EQ(DB_stream_init_query_layer(s, &query.info, &state_, nullptr, nullptr), 0)
            << s->error.err_msg1;
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        EXPECT_EQ(DB_stream_describe_sql(s, nullptr, &n, &defs, nullptr), 0) << s->error.err_msg1;
        // Copies the definitions out, so the tests do not depend on the array the stream handed
        // back. If the describe fails and leaves n at 0, the result is an empty vector and the
        // size checks in the tests report it.
        return std::vector<VX_COLUMN_DEF>(defs, defs + n);
    }

    /* Executes and fetches every row; *end is the result that ended the fetch. Columns of
     * the query: the integer ID and the SHAPE, in the order described. */
    std::vector<Row> fetch_all(DB_STREAM* s, const std::vector<VX_COLUMN_DEF>& defs, int* end,
                               int32_t* masks = nullptr)
    {
        // A single shape receives every row in turn, so its text has to be taken before the next
        // fetch overwrites it.
        zyltest::ShapePtr shape = zyltest::empty_shape();
        // The vectors get their full size here and are never resized, because values[] keeps raw
        // pointers into them through the whole fetch.
        std::vector<int32_t> ints(defs.size(), 0);
        std::vector<void*> values(defs.size(), nullptr);
        std::vector<int16_t> ind(defs.size(), 0);
        std::vector<char> name(64, '\0');
        // Any column that is neither a shape nor a string gets a four-byte integer slot. A query
        // with doubles, dates or binary columns must therefore not come through this helper; the
        // tests that select such columns build their own values array. String columns all share
        // the one 64-byte buffer, and their contents are not kept in Row.
        for (size_t k = 0; k < defs.size(); ++k)
            values[k] = defs[k].zyl_type == VX_SHAPE_TYPE    ? static_cast<void*>(shape.get())
                        : defs[k].zyl_type == VX_STRING_TYPE ? static_cast<void*>(name.data())
                                                             : static_cast<void*>(&ints[k]);
        std::vector<Row> out;
        *end = DB_stream_execute_query(s, 0, 0, values.data());
        // A failed execute gives no rows, and its code is left in *end for the caller to check.
        if (*end != 0)
            return out;
        int32_t row_id = 0;
        // 0 means that a row was delivered. Any other result ends the loop and stays in *end,
        // which is how callers tell VX_STREAM_FINISHED from an error.
        while ((*end = DB_stream_fetch_row(s, 0, values.data(), ind.data(), masks, &row_id)) == 0) {
            Row r;
            r.row_id = row_id;
            for (size_t k = 0; k < defs.size(); ++k) {
                if (defs[k].zyl_type == VX_SHAPE_TYPE) {
                    r.shape_ind = ind[k];
                    // The shape is not read when the indicator says NULL, since the shared buffer
                    // may still hold the row before.
                    r.feature = ind[k] == 1 ? "null" : oratest::feature_text(shape.get());
                } else if (defs[k].zyl_type == VX_INTEGER_TYPE) {
                    // With several integer columns the last one described would win, so a query
                    // should select only one.
                    r.id = ints[k];
                }
            }
            out.push_back(r);
            // Stops a fetch that never ends. After row 10001 the loop breaks with *end still 0, so
            // the caller's comparison with VX_STREAM_FINISHED fails instead of the test hanging.
            if (out.size() > 10000)
                break;
        }
        return out;
    }

    // Zero-initialised and passed by address to each DB_stream_init_query_layer call, so it has to
    // live as long as the fixture and not just as long as prepare().
    STATE_FILTER state_{};
};

TEST_P(OraRows, AttributeRowsCarryTheirShapesByteForByte)
{
    // load() returns the stored features as text under their fids, the reference that the fetched
    // shapes are compared with.
    const std::map<int32_t, std::string> stored = load(130);
    /* narrow rows of the points buffer: the long lines are read again alone */
    for (int32_t shape_bytes : {1000000, 100 * 64}) {
        // With 100 rows a fetch, the first size leaves 10000 bytes of points for each row and the
        // second, 6400, only 64. Both must give identical shapes.
        zyltest::Stream s = stream(100, shape_bytes);
        Query query({"ID", "SHAPE"}, {oratest::upper(table_)});
        const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
        ASSERT_EQ(defs.size(), 2u);
        EXPECT_EQ(s->query_kind, 2);
        int end = 0;
        const std::vector<Row> rows = fetch_all(s.get(), defs, &end);
        EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
        ASSERT_EQ(rows.size(), 130u);
        std::set<int32_t> ids;
        for (const Row& r : rows) {
            ids.insert(r.id);
            // Rows without a shape are checked by their indicator only. They have no fid, so the
            // lookup below would have nothing to convert to a number.
            if (!oratest::has_shape(r.id)) {
                EXPECT_EQ(r.shape_ind, 1) << r.id;
                continue;
            }
            EXPECT_EQ(r.shape_ind, 2) << r.id;
            /* the loader hands out the fids in row order */
            const int32_t fid = std::stoi(
                q("SELECT shape FROM " + business() + " WHERE id = " + std::to_string(r.id)));
            // at() throws for a fid that was never loaded, so a wrong id fails the test and is not
            // compared with an empty string.
            EXPECT_EQ(r.feature, stored.at(fid)) << r.id;
            EXPECT_EQ(r.row_id, fid);
        }
        // Together with the row count of 130 this shows that each id came exactly once; a repeated
        // row would leave the set smaller.
        EXPECT_EQ(ids.size(), 130u);
    }
}

TEST_P(OraRows, WhereAndByClausesChooseAndOrderTheRows)
{
    const std::map<int32_t, std::string> stored = load(60);
    // The clauses leave 39 rows, ids 50 down to 11 without 20. In arrays of 7 that is five full
    // ones and a last one of 4, so the end of the result falls inside an array.
    zyltest::Stream s = stream(7, 7 * 64);
    Query query({"ID", "SHAPE"}, {oratest::upper(table_)}, "id > 10 AND id <= 50 AND name <> 'n20'",
                "ORDER BY ID DESC");
    const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
    int end = 0;
    const std::vector<Row> rows = fetch_all(s.get(), defs, &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
    // A vector and not a set, so that the comparison at the end covers the order and any repeated
    // row as well as the choice of rows.
    std::vector<int32_t> ids;
    for (const Row& r : rows) {
        ids.push_back(r.id);
        if (oratest::has_shape(r.id)) {
            // The text up to the first space is the fid. Matching it with row_id shows that the
            // shape belongs to the row it was delivered with.
            EXPECT_EQ(r.feature.substr(0, r.feature.find(' ')), std::to_string(r.row_id));
        }
    }
    std::vector<int32_t> expected;
    for (int32_t i = 50; i > 10; --i)
        if (i != 20)
            expected.push_back(i);
    EXPECT_EQ(ids, expected);
}

TEST_P(OraRows, AQueryOfTheShapesAloneScansTheFeatureTable)
{
    const std::map<int32_t, std::string> stored = load(40);
    zyltest::Stream s = stream(9, 9 * 64);
    Query query({"SHAPE"}, {oratest::upper(table_)});
    const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
    ASSERT_EQ(defs.size(), 1u);
    // With no attribute column asked for, the stream is expected to mark the query as a scan of
    // the feature table.
    EXPECT_EQ(s->feature_scan, 1);
    int end = 0;
    const std::vector<Row> rows = fetch_all(s.get(), defs, &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
    // Keyed by row_id because the query has no ID column. Equality with the loaded map means that
    // no feature is missing and that no row with a NULL shape was added.
    std::map<int32_t, std::string> got;
    for (const Row& r : rows)
        got[r.row_id] = r.feature;
    EXPECT_EQ(got, stored);
}

TEST_P(OraRows, FiltersWithoutASearchEnvelopeTestEachRowsShape)
{
    load(90);
    /* the stored envelopes (layer units over 1000 system units) of the features */
    std::map<int32_t, ENVELOPE> envelopes;
    // The expected result is worked out from the stored envelopes by plain SQL, apart from the
    // interface under test. Multiplying by 1000 and rounding turns a stored 4.0 into 4000, the
    // unit of the filter's coordinates. The join leaves out rows without a shape.
    for (const std::string& row : oratest::rows(
             look(), "SELECT b.id || ' ' || round(f.eminx * 1000) || ' ' || round(f.eminy * "
                     "1000) || ' ' || round(f.emaxx * 1000) || ' ' || round(f.emaxy * 1000) "
                     "FROM " +
                         business() + " b JOIN " + feature_table() + " f ON f.fid = b.shape")) {
        int32_t id = 0;
        ENVELOPE e{};
        ASSERT_EQ(
            std::sscanf(row.c_str(), "%d %d %d %d %d", &id, &e.minx, &e.miny, &e.maxx, &e.maxy), 5);
        envelopes[id] = e;
    }
    const ENVELOPE box{4000, 2500, 30000, 5000};
    // The ring is closed by repeating its first corner as the last point.
    zyltest::ShapePtr filter_shape = zyltest::make_shape(QM_ENTITY_AREA, {{box.minx, box.miny},
                                                                          {box.maxx, box.miny},
                                                                          {box.maxx, box.maxy},
                                                                          {box.minx, box.maxy},
                                                                          {box.minx, box.miny}});
    ASSERT_EQ(QmsNvelop(filter_shape.get()), 0);
    VX_FILTER f{};
    f.filter_type = VX_SHAPE_FILTER;
    // The filter holds a bare pointer, so filter_shape must outlive every stream that uses the
    // filter; it is declared outside the loop for that reason.
    f.filter.shape = filter_shape.get();
    // An envelope test, so the plain comparison of rectangles further down can predict its answer
    // exactly.
    f.method = SM_ENVP;
    f.truth = 1;
    std::snprintf(f.table, sizeof f.table, "%s", oratest::upper(table_).c_str());
    std::snprintf(f.column, sizeof f.column, "SHAPE");
    std::set<int32_t> expected;
    // Touching edges count as meeting: a feature whose maxx is exactly 4000 is expected, because
    // the box begins at 4000.
    for (const auto& [id, e] : envelopes)
        if (e.minx <= box.maxx && e.maxx >= box.minx && e.miny <= box.maxy && e.maxy >= box.miny)
            expected.insert(id);
    // The box must catch some of the features but not all of them. Otherwise a filter that rejects
    // or accepts everything could pass.
    ASSERT_FALSE(expected.empty());
    ASSERT_LT(expected.size(), envelopes.size());
    /* with the shape selected (kind 2), and without it (the fids added and read by list) */
    for (const std::vector<std::string>& columns :
         {std::vector<std::string>{"ID", "SHAPE"}, std::vector<std::string>{"ID"}}) {
        zyltest::Stream s = stream(8, 8 * 64);
        Query query(columns, {oratest::upper(table_)});
        const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
        /* an inside-out envelope: no grid search, each row's shape is tested */
        ASSERT_EQ(DB_stream_set_spatial_constraints(s.get(), 1, &f, ENVELOPE{1, 1, 0, 0}, 1), 0)
            << s->error.err_msg1;
        int end = 0;
        // A value set beforehand to show whether the fetch writes the mask at all; if it is still
        // -7 at the end, the filter's result was never reported.
        int32_t mask = -7;
        const std::vector<Row> rows = fetch_all(s.get(), defs, &end, &mask);
        EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
        std::set<int32_t> found;
        for (const Row& r : rows) {
            // insert() reports false for an id already present, so a row delivered twice fails
            // here although the set would hide it.
            EXPECT_TRUE(found.insert(r.id).second) << r.id;
            // Only the query that selects SHAPE has an indicator to check; for the ID query
            // shape_ind stays 0.
            if (columns.size() == 2) {
                EXPECT_EQ(r.shape_ind, 2) << r.id;
            }
        }
        EXPECT_EQ(found, expected) << columns.size();
        EXPECT_NE(mask, -7);
    }
}

TEST_P(OraRows, TheSameStreamRunsOneQueryAfterAnother)
{
    const std::map<int32_t, std::string> stored = load(30);
    // Made outside the loop on purpose: the same stream serves all three queries. They give 10, 5
    // and 1 rows against arrays of 5, so full and partly filled arrays follow one another.
    zyltest::Stream s = stream(5, 5 * 64);
    for (const char* where : {"id <= 10", "id > 25", "id = 4"}) {
        Query query({"ID", "SHAPE"}, {oratest::upper(table_)}, where, "ORDER BY ID");
        const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
        int end = 0;
        const std::vector<Row> rows = fetch_all(s.get(), defs, &end);
        EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
        // The same where text is run directly on the business table, so the expected ids need no
        // list of their own.
        const std::vector<std::string> ids =
            oratest::rows(look(), "SELECT b.id::text FROM " + business() + " b WHERE " + where +
                                      " ORDER BY b.id");
        ASSERT_EQ(rows.size(), ids.size()) << where;
        for (size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(std::to_string(rows[k].id), ids[k]);
            if (oratest::has_shape(rows[k].id)) {
                EXPECT_EQ(rows[k].feature, stored.at(rows[k].row_id)) << rows[k].id;
            }
        }
        // Ends this query but not the stream, which the next pass prepares again. It comes after
        // the rows were compared and before the Query of this pass goes out of scope.
        ASSERT_EQ(DB_stream_close(s.get(), 1, 0), 0);
    }
}

TEST_P(OraRows, AShapeThatDoesNotDecodeIsAnErrorNotAMiss)
{
    load(6);
    /* feature 2's points announce more bytes than the value holds */
    q("UPDATE " + feature_table() + " SET points = '\\x02000000000000000101'::bytea WHERE fid = 2");
    zyltest::Stream s = stream(10, 10 * 64);
    Query query({"ID", "SHAPE"}, {oratest::upper(table_)}, "", "ORDER BY ID");
    const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
    zyltest::ShapePtr filter_shape = zyltest::make_shape(
        QM_ENTITY_AREA, {{0, 0}, {900000, 0}, {900000, 900000}, {0, 900000}, {0, 0}});
    ASSERT_EQ(QmsNvelop(filter_shape.get()), 0);
    VX_FILTER f{};
    f.filter_type = VX_SHAPE_FILTER;
    f.filter.shape = filter_shape.get();
    // This method needs the shape itself, unlike SM_ENVP in the test above, and so leads to the
    // damaged points.
    f.method = SM_AI;
    f.truth = 1;
    std::snprintf(f.table, sizeof f.table, "%s", oratest::upper(table_).c_str());
    std::snprintf(f.column, sizeof f.column, "SHAPE");
    ASSERT_EQ(DB_stream_set_spatial_constraints(s.get(), 1, &f, ENVELOPE{1, 1, 0, 0}, 0), 0);
    int end = 0;
    const std::vector<Row> rows = fetch_all(s.get(), defs, &end);
    EXPECT_NE(end, VX_STREAM_FINISHED);
    // The error must come out as a negative result. If the failed decoding were treated as a row
    // that does not match, the fetch would skip row 2, go on and finish normally.
    EXPECT_LT(end, 0);
    ASSERT_EQ(rows.size(), 1u); /* row 1 passed; row 2's shape stopped the fetch */
    EXPECT_EQ(rows[0].id, 1);
}

TEST_P(OraRows, BinaryColumnsOfARowComeWholeBesideItsShape)
{
    const std::map<int32_t, std::string> stored = load(12);
    q("ALTER TABLE " + business() + " ADD COLUMN doc bytea");
    /* rows of 150000, 3 and no bytes: the first segment, then the rest in pieces */
    q("UPDATE " + business() +
      " SET doc = CASE WHEN id % 3 = 0 THEN NULL WHEN id % 3 = 1 THEN "
      "decode(repeat(lpad(to_hex(id), 2, '0'), 150000), 'hex') ELSE '\\x010203'::bytea END");
    zyltest::Stream s = stream(10, 10 * 64);
    Query query({"ID", "DOC", "SHAPE"}, {oratest::upper(table_)}, "", "ORDER BY ID");
    const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
    ASSERT_EQ(defs.size(), 3u);
    ASSERT_EQ(defs[1].zyl_type, VX_BLOB_TYPE);
    zyltest::ShapePtr shape = zyltest::empty_shape();
    int32_t id = 0;
    // Larger than the 50000 attribute_bytes that stream() sets, so the first segment has room.
    std::vector<char> first(60000);
    VX_BLOB_INFO doc{0, first.data()};
    // The pointers stand in the order of the selected columns. The same position, 1 for DOC, is
    // later passed to DB_stream_get_blob_segment.
    void* values[3] = {&id, &doc, shape.get()};
    int16_t ind[3] = {};
    ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, values), 0) << s->error.err_msg1;
    int32_t row_id = 0;
    int32_t rows = 0;
    int rc;
    while ((rc = DB_stream_fetch_row(s.get(), 0, values, ind, nullptr, &row_id)) == 0) {
        ++rows;
        // The row itself brings the first part of the value. For a NULL doc the length has to come
        // back as 0, as the comparison below expects no bytes.
        std::string bytes(first.data(), static_cast<size_t>(doc.blob_length));
        char piece[50000];
        int32_t length = 0;
        // Asks at least once, even for the NULL and three-byte values, where the first answer must
        // already be empty. A length of 0 is the only sign that the value is complete.
        do {
            ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 1, sizeof piece, &length, piece), 0);
            bytes.append(piece, static_cast<size_t>(length));
        } while (length > 0);
        const std::string expected = id % 3 == 0   ? ""
                                     : id % 3 == 1 ? std::string(150000, static_cast<char>(id))
                                                   : "\x01\x02\x03";
        EXPECT_EQ(ind[1], id % 3 == 0 ? 1 : 2) << id;
        // Compared inside EXPECT_TRUE so that a failure prints the id and the size and not 150000
        // binary bytes.
        EXPECT_TRUE(bytes == expected) << id << ": " << bytes.size();
        if (oratest::has_shape(id)) {
            EXPECT_EQ(ind[2], 2) << id;
            // The shape is read only after all the segments were fetched, so this also shows that
            // reading them leaves the row's shape untouched.
            EXPECT_EQ(oratest::feature_text(shape.get()), stored.at(row_id)) << id;
        } else {
            EXPECT_EQ(ind[2], 1) << id;
        }
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    EXPECT_EQ(rows, 12);
}

TEST_P(OraRows, AQueryExecutedAgainGivesItsRowsAgain)
{
    load(25);
    // Three kinds of query: attributes with the shape, the shape alone, and attributes without a
    // shape.
    for (const std::vector<std::string>& columns :
         {std::vector<std::string>{"ID", "SHAPE"}, std::vector<std::string>{"SHAPE"},
          std::vector<std::string>{"ID", "NAME"}}) {
        zyltest::Stream s = stream(6, 6 * 64);
        Query query(columns, {oratest::upper(table_)});
        const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
        int end = 0;
        const std::vector<Row> first = fetch_all(s.get(), defs, &end);
        EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
        ASSERT_FALSE(first.empty());
        // Executes again with neither a close nor a new prepare in between, so the stream has to
        // go back to the first row by itself.
        const std::vector<Row> second = fetch_all(s.get(), defs, &end);
        EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
        ASSERT_EQ(second.size(), first.size()) << columns.size();
        // Rows are compared by position, so the second run must keep the order too. For SHAPE
        // alone the ids are 0 on both sides and only the features tell; for ID and NAME the
        // features are empty and only the ids do.
        for (size_t k = 0; k < first.size(); ++k) {
            EXPECT_EQ(second[k].id, first[k].id);
            EXPECT_EQ(second[k].feature, first[k].feature);
        }
    }
}

// gtest matches tests with instantiations when the program starts, so the OraRows test defined
// after this one also runs for both kinds.
INSTANTIATE_TEST_SUITE_P(Kinds, OraRows,
                         ::testing::Values(VX_EFLAG_STORAGE_BINARY, VX_EFLAG_STORAGE_LOB),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             // Becomes the last part of the test's name. Any flag other than the
                             // LOB one would be called LongRaw, so a third storage kind needs a
                             // name of its own; gtest requires the names to be unique.
                             return std::string(i.param == VX_EFLAG_STORAGE_LOB ? "Lob"
                                                                                : "LongRaw");
                         });

TEST_P(OraRows, ARowIsTestedOnItsStoredEnvelopeBeforeItsPointsAreDecoded)
{
    load(12);
    /* feature of row 2 lies far from the filter and its points cannot be decoded: its stored
     * envelope rejects it first, so the fetch never decodes them */
    const std::string fid = q("SELECT shape FROM " + business() + " WHERE id = 2");
    // The new envelope starts at 800 layer units, which is 800000 system units, while the filter
    // ends at 200000. If the points were decoded before the envelopes were compared, the fetch
    // would end in an error as in the test of the undecodable shape.
    q("UPDATE " + feature_table() +
      " SET points = '\\x02000000000000000101'::bytea, eminx = 800, eminy = 800, emaxx = 801, "
      "emaxy = 801 WHERE fid = " +
      fid);
    zyltest::ShapePtr filter_shape = zyltest::make_shape(
        QM_ENTITY_AREA, {{0, 0}, {200000, 0}, {200000, 200000}, {0, 200000}, {0, 0}});
    ASSERT_EQ(QmsNvelop(filter_shape.get()), 0);
    VX_FILTER f{};
    f.filter_type = VX_SHAPE_FILTER;
    f.filter.shape = filter_shape.get();
    f.method = SM_AI;
    f.truth = 1;
    std::snprintf(f.table, sizeof f.table, "%s", oratest::upper(table_).c_str());
    std::snprintf(f.column, sizeof f.column, "SHAPE");
    // Runs with and without the shape selected, since both ways of reading the shape have to look
    // at the envelope first.
    for (const std::vector<std::string>& columns :
         {std::vector<std::string>{"ID", "SHAPE"}, std::vector<std::string>{"ID"}}) {
        zyltest::Stream s = stream(5, 5 * 64);
        Query query(columns, {oratest::upper(table_)}, "", "ORDER BY ID");
        const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
        ASSERT_EQ(DB_stream_set_spatial_constraints(s.get(), 1, &f, ENVELOPE{1, 1, 0, 0}, 0), 0);
        int end = 0;
        const std::vector<Row> rows = fetch_all(s.get(), defs, &end);
        EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
        std::vector<int32_t> ids;
        for (const Row& r : rows)
            ids.push_back(r.id);
        // Row 2 is left out by its moved envelope, and the rows after it show that the fetch
        // carried on past it.
        const std::vector<int32_t> expected = {1, 3, 4, 5, 6, 8, 9, 10, 11, 12};
        EXPECT_EQ(ids, expected) << columns.size();
    }
}

// Reuses the helpers of OraRows but leaves the layer to each test, which chooses its own entity
// types. Deriving does not repeat the tests of OraRows, as gtest ties those to the suite they were
// defined for.
class OraSearchRows : public OraRows {
  protected:
    // Calls the base fixture directly and passes over OraRows::SetUp, which would already make a
    // layer. Every test must therefore call make_layer before load.
    void SetUp() override { FeatureLayerTest::SetUp(); }

    /* The ids of the rows whose stored envelopes meet box, by the feature table. */
    std::set<int32_t> meeting(const ENVELOPE& box, const std::string& where = "true")
    {
        std::set<int32_t> out;
        for (const std::string& row : oratest::rows(
                 look(), "SELECT b.id::text FROM " + business() + " b JOIN " + feature_table() +
                             " f ON f.fid = b.shape WHERE round(f.eminx * 1000) <= " +
                             std::to_string(box.maxx) +
                             " AND round(f.emaxx * 1000) >= " + std::to_string(box.minx) +
                             " AND round(f.eminy * 1000) <= " + std::to_string(box.maxy) +
                             " AND round(f.emaxy * 1000) >= " + std::to_string(box.miny) +
                             " AND (" + where + ")"))
            out.insert(std::stoi(row));
        return out;
    }

    // The returned filter only points at shape; the caller keeps the shape alive while a stream
    // uses the filter.
    VX_FILTER box_filter(FEATURE_STRUCT* shape, int32_t method)
    {
        VX_FILTER f{};
        f.filter_type = VX_SHAPE_FILTER;
        f.filter.shape = shape;
        f.method = method;
        f.truth = 1;
        std::snprintf(f.table, sizeof f.table, "%s", oratest::upper(table_).c_str());
        std::snprintf(f.column, sizeof f.column, "SHAPE");
        return f;
    }

    /* Each case's rows through the interface: the ids of a query searched in box. */
    void check_cases(const ENVELOPE& box, const std::vector<int32_t>& kinds)
    {
        // The area covers exactly the box, so SM_ENVP on it and the comparison in meeting()
        // describe the same set of rows.
        zyltest::ShapePtr area = zyltest::make_shape(QM_ENTITY_AREA, {{box.minx, box.miny},
                                                                      {box.maxx, box.miny},
                                                                      {box.maxx, box.maxy},
                                                                      {box.minx, box.maxy},
                                                                      {box.minx, box.miny}});
        ASSERT_EQ(QmsNvelop(area.get()), 0);
        struct Case {
            std::vector<std::string> columns;
            std::string where;
        };
        // The cases vary whether the shape is selected, whether a where clause is present, and
        // where the ID stands among the columns; fetch_all finds the columns by type and so copes
        // with SHAPE first.
        const Case cases[] = {
            {{"ID", "SHAPE"}, ""},
            {{"ID"}, "id % 2 = 0"},
            {{"SHAPE", "ID", "NAME"}, "name <> 'n4'"},
            {{"ID"}, ""},
        };
        size_t k = 0;
        for (const Case& c : cases) {
            zyltest::Stream s = stream(10, 10 * 64);
            Query query(c.columns, {oratest::upper(table_)}, c.where);
            const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
            VX_FILTER f = box_filter(area.get(), SM_ENVP);
            // Here the real box is passed as the search envelope, not an inside-out one, so the
            // stream may search by it.
            ASSERT_EQ(DB_stream_set_spatial_constraints(s.get(), 1, &f, box, 0), 0)
                << s->error.err_msg1;
            // Checked after the constraints were set, because the search envelope takes part in
            // choosing the kind: without one, ID and SHAPE gave kind 2.
            EXPECT_EQ(s->query_kind, kinds[k++]) << c.columns.size() << " " << c.where;
            int end = 0;
            const std::vector<Row> rows = fetch_all(s.get(), defs, &end);
            EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
            std::set<int32_t> ids;
            for (const Row& r : rows) {
                EXPECT_TRUE(ids.insert(r.id).second) << r.id;
                // True for the two cases that select SHAPE. The ID-only cases have no shape to
                // look at.
                if (c.columns[0] == "SHAPE" || c.columns.size() > 1) {
                    EXPECT_EQ(r.shape_ind, 2) << r.id;
                    EXPECT_EQ(r.feature.substr(0, r.feature.find(' ')), std::to_string(r.row_id));
                }
            }
            // An empty text would give "AND ()" in the SQL of meeting(), which is not valid, so it
            // is replaced by a condition that always holds.
            std::string where = c.where.empty() ? "true" : c.where;
            EXPECT_EQ(ids, meeting(box, where)) << c.columns.size() << " " << c.where;
        }
    }
};

TEST_P(OraSearchRows, ASearchThroughTheInterfaceGivesTheRowsWhoseShapesMeetTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(GetParam(), VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA));
    load(150);
    const ENVELOPE box{2000, 2500, 30000, 5000};
    ASSERT_FALSE(meeting(box).empty());
    // Of 150 loaded rows fewer than 120 may meet the box, so that a search returning everything is
    // noticed.
    ASSERT_LT(meeting(box).size(), 120u);
    ASSERT_NO_FATAL_FAILURE(check_cases(box, {4, 4, 4, 4}));
}

TEST_P(OraSearchRows, APointLayersSearchIsAnsweredFromItsIndexRows)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(GetParam(), VX_EFLAG_POINT));
    load(300, true);
    const ENVELOPE box{20000, 30000, 90000, 100000};
    ASSERT_FALSE(meeting(box).empty());
    // The same four cases must all be answered as kind 7 on a layer of points only, against kind 4
    // on the mixed layer above.
    ASSERT_NO_FATAL_FAILURE(check_cases(box, {7, 7, 7, 7}));
}

TEST_P(OraSearchRows, ABinaryColumnOfASearchedRowComesWholeInSegments)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(GetParam(), VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA));
    load(60);
    q("ALTER TABLE " + business() + " ADD COLUMN doc bytea");
    // Even ids get 130000 bytes of their own value and odd ids NULL, so long and missing values
    // alternate by id.
    q("UPDATE " + business() +
      " SET doc = CASE WHEN id % 2 = 0 THEN decode(repeat(lpad(to_hex(id), 2, '0'), 130000), "
      "'hex') ELSE NULL END");
    const ENVELOPE box{0, 0, 900000, 900000};
    zyltest::ShapePtr area = zyltest::make_shape(QM_ENTITY_AREA, {{box.minx, box.miny},
                                                                  {box.maxx, box.miny},
                                                                  {box.maxx, box.maxy},
                                                                  {box.minx, box.maxy},
                                                                  {box.minx, box.miny}});
    ASSERT_EQ(QmsNvelop(area.get()), 0);
    /* kind 4: the columns come with the search's own row; kind 3: by the fid list */
    for (const char* where : {"id > 0", ""}) {
        zyltest::Stream s = stream(10, 10 * 64);
        Query query({"ID", "DOC", "SHAPE"}, {oratest::upper(table_)}, where);
        const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
        VX_FILTER f = box_filter(area.get(), SM_ENVP);
        ASSERT_EQ(DB_stream_set_spatial_constraints(s.get(), 1, &f, box, 0), 0);
        zyltest::ShapePtr shape = zyltest::empty_shape();
        int32_t id = 0;
        std::vector<char> first(60000);
        VX_BLOB_INFO doc{0, first.data()};
        void* values[3] = {&id, &doc, shape.get()};
        int16_t ind[3] = {};
        ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, values), 0) << s->error.err_msg1;
        int32_t row_id = 0;
        std::set<int32_t> ids;
        int rc;
        while ((rc = DB_stream_fetch_row(s.get(), 0, values, ind, nullptr, &row_id)) == 0) {
            ids.insert(id);
            // The length is used only when the indicator says that a value came; for a NULL doc
            // the string starts empty whatever blob_length holds.
            std::string bytes(first.data(), static_cast<size_t>(ind[1] == 2 ? doc.blob_length : 0));
            char piece[40000];
            int32_t length = 0;
            int32_t pieces = 0;
            do {
                ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 1, sizeof piece, &length, piece), 0);
                bytes.append(piece, static_cast<size_t>(length));
                // In full pieces of 40000, even the whole 130000 bytes would take four reads and a
                // last empty one, so 100 is far out of reach unless the end is never reported.
                ASSERT_LT(++pieces, 100) << where << " " << id; /* a value that never ends */
            } while (length > 0);
            EXPECT_TRUE(bytes == (id % 2 == 0 ? std::string(130000, static_cast<char>(id)) : ""))
                << where << " " << id << ": " << bytes.size();
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
        // The set shows which rows came; the box is wide, so meeting() mainly leaves out the rows
        // without a shape.
        EXPECT_EQ(ids, meeting(box)) << where;
    }
}

// Each suite needs its own instantiation, since the one for OraRows does not cover classes derived
// from it.
INSTANTIATE_TEST_SUITE_P(Kinds, OraSearchRows,
                         ::testing::Values(VX_EFLAG_STORAGE_BINARY, VX_EFLAG_STORAGE_LOB),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             return std::string(i.param == VX_EFLAG_STORAGE_LOB ? "Lob"
                                                                                : "LongRaw");
                         });

class OraAnnotatedRows : public OraRows {
  protected:
    // No layer is made here, because the test needs one with annotation and CAD flags and makes it
    // itself.
    void SetUp() override { FeatureLayerTest::SetUp(); }
};

TEST_P(OraAnnotatedRows, EveryColumnTypeOfAnAnnotatedLayerComesWithItsShape)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(GetParam(), VX_EFLAG_ANNO | VX_EFLAG_CAD | VX_EFLAG_LINE |
                                                       VX_EFLAG_AREA | VX_EFLAG_POINT));
    const std::map<int32_t, std::string> stored = load(9);
    q("ALTER TABLE " + business() +
      " ADD COLUMN s smallint, ADD COLUMN f real, ADD COLUMN d double precision, ADD COLUMN t "
      "varchar(20), ADD COLUMN b bytea, ADD COLUMN w timestamp(0)");
    // The factors 1.5 and 2.25 give values that binary floating point holds exactly for ids 1 to
    // 9, such as 4.5 for id 3. The real column therefore loses nothing on its way to a double.
    q("UPDATE " + business() +
      " SET s = id, f = id * 1.5, d = id * 2.25, t = 't' || id, b = '\\x0102'::bytea, w = "
      "'2026-01-02 03:04:05'");
    // Only even fids get a text. Odd ones must come back empty, which shows that the text of an
    // earlier row does not linger in the reused shape.
    q("UPDATE " + feature_table() + " SET anno_text = 'label ' || fid WHERE fid % 2 = 0");
    zyltest::Stream s = stream(4, 4 * 64);
    Query query({"S", "ID", "F", "D", "T", "B", "W", "SHAPE"}, {oratest::upper(table_)}, "",
                "ORDER BY ID");
    const std::vector<VX_COLUMN_DEF> defs = prepare(s.get(), query);
    ASSERT_EQ(defs.size(), 8u);
    EXPECT_EQ(s->query_kind, 2);
    /* the storage of each column as described: NUMBER(5) and REAL arrive as integer and
     * double */
    ASSERT_EQ(defs[0].zyl_type, VX_INTEGER_TYPE);
    ASSERT_EQ(defs[2].zyl_type, VX_DOUBLE_TYPE);
    int32_t sv = 0;
    int32_t id = 0;
    double fv = 0;
    double dv = 0;
    char t[32] = {};
    std::vector<char> first(60000);
    VX_BLOB_INFO b{0, first.data()};
    struct tm w {};
    zyltest::ShapePtr shape = zyltest::empty_shape();
    shape->anno = zyltest::make_anno().release(); /* the caller's shape takes the texts */
    // In the order of the select list, with S before ID; the buffer types have to match the
    // described types one by one.
    void* values[8] = {&sv, &id, &fv, &dv, t, &b, &w, shape.get()};
    int16_t ind[8] = {};
    ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, values), 0) << s->error.err_msg1;
    int32_t row_id = 0;
    int32_t rows = 0;
    int rc;
    while ((rc = DB_stream_fetch_row(s.get(), 0, values, ind, nullptr, &row_id)) == 0) {
        ++rows;
        EXPECT_EQ(sv, id);
        EXPECT_DOUBLE_EQ(fv, id * 1.5);
        EXPECT_DOUBLE_EQ(dv, id * 2.25);
        EXPECT_EQ(std::string(t), "t" + std::to_string(id));
        // Two bytes fit in the first segment, so no further segments are asked for here.
        EXPECT_EQ(b.blob_length, 2);
        // tm_year counts from 1900, so 2026 is 126.
        EXPECT_EQ(w.tm_year, 126);
        // Rows without a shape are passed over, since the shared shape may still hold the features
        // and texts of an earlier row.
        if (oratest::has_shape(id)) {
            EXPECT_EQ(oratest::feature_text(shape.get()), stored.at(row_id)) << id;
            EXPECT_EQ(std::string(shape->anno->text),
                      row_id % 2 == 0 ? "label " + std::to_string(row_id) : std::string())
                << id;
        }
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1 << " " << s->error.ext_error;
    EXPECT_EQ(rows, 9);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OraAnnotatedRows,
                         ::testing::Values(VX_EFLAG_STORAGE_BINARY, VX_EFLAG_STORAGE_LOB),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             return std::string(i.param == VX_EFLAG_STORAGE_LOB ? "Lob"
                                                                                : "LongRaw");
                         });

} // namespace
