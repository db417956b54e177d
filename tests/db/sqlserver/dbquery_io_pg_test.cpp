/*
 * tests/db/sqlserver/dbquery_io_pg_test.cpp
 *    Query execution and row fetch on a database stream: free SQL over a table of every column
 *    type; the layers of dbquery_pg_fixture.h read through the attribute path with the feature
 *    columns and through the grid search of every kind. Every fetch gives exactly what the exact
 *    test of every feature gives; read ahead, the same rows in the same order as without.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "common/zylmisc.h"
#include "db/sqlserver/dbspix_io.h"
#include "tests/db/sqlserver/dbquery_pg_fixture.h"
#include "tests/support/pq_bind_trace.h"

namespace {

using dbtest::box_shape;
using dbtest::kAreaFeatures;
using dbtest::kNullShapes;
using dbtest::shape_filter;
using QueryPg = dbtest::QueryPg;
using dbinit_test::exec;

// Three rows go in: one filled, one of NULLs with an empty blob, one mixed. The test prepares,
// describes, executes and fetches in that order, and later steps reuse the definitions and the
// value array of earlier ones.
TEST_F(QueryPg, FreeSqlRowsOfEveryColumnType)
{
    exec(pg_.get(), "DROP TABLE IF EXISTS zyltest.q_types;"
                    "CREATE TABLE zyltest.q_types (s smallint, i integer, r real, d double "
                    "precision, t varchar(6), b bytea, ts timestamp, f boolean);"
                    "INSERT INTO zyltest.q_types VALUES (-3, 70000, 1.5, 2.25, 'abcdef', "
                    "'\\x0102ff', '2026-12-17 07:08:09', true), (NULL, NULL, NULL, NULL, NULL, "
                    "'', NULL, NULL), (4, 5, 6, 7, 'x', NULL, '1999-01-02 03:04:05', false)");
    // ORDER BY s NULLS LAST fixes the fetch order the checks rely on: the row with -3, then the
    // one with 4, then the row of NULLs.
    ASSERT_EQ(DB_stream_prepare_sql(stream_, "SELECT s, i, r, d, t, b, ts, f FROM "
                                             "zyltest.q_types ORDER BY s NULLS LAST"),
              0)
        << DB_stream_get_xerr(stream_).err_msg1;
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    ASSERT_EQ(count, 8);
    // The described type decides what variable a column needs. A boolean is described as a
    // smallint, so f below is an int16_t and true arrives as 1.
    const int32_t types[8] = {VX_SMALLINT_TYPE, VX_INTEGER_TYPE, VX_FLOAT_TYPE,
                              VX_DOUBLE_TYPE,   VX_STRING_TYPE,  VX_BLOB_TYPE,
                              VX_DATE_TYPE,     VX_SMALLINT_TYPE};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(defs[k].zyl_type, types[k]) << k;
    int16_t s = 0, f = 0;
    int32_t i = 0;
    float r = 0;
    double d = 0;
    // Six characters of varchar(6) and the terminator.
    char t[7];
    char blob_bytes[16];
    // The fetch writes the length into the structure and the bytes into the buffer it points to,
    // so blob_bytes has to live as long as b is fetched into.
    VX_BLOB_INFO b{0, blob_bytes};
    struct tm ts {};
    // One address per selected column, in the order of the select list; each variable must have
    // the type described for its column, since the array itself carries no types.
    void* values[8] = {&s, &i, &r, &d, t, &b, &ts, &f};
    int16_t ind[8];
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    int32_t row_id = -1;
    // Filling the buffer with 'z' leaves no zero byte in it, so the string comparison below can
    // only succeed if the fetch writes the terminator itself.
    std::memset(t, 'z', sizeof t);
    ASSERT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &row_id), 0);
    EXPECT_EQ(row_id, 0);
    // Indicator 2 marks a value that is present; a NULL gives 1, as the later rows show.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(ind[k], 2) << k;
    EXPECT_EQ(s, -3);
    EXPECT_EQ(i, 70000);
    EXPECT_FLOAT_EQ(r, 1.5f);
    EXPECT_DOUBLE_EQ(d, 2.25);
    EXPECT_STREQ(t, "abcdef"); /* fills the size and is terminated at it */
    ASSERT_EQ(b.blob_length, 3);
    EXPECT_EQ(std::memcmp(blob_bytes, "\x01\x02\xff", 3), 0);
    // struct tm counts years from 1900, so 2026 is 126.
    EXPECT_EQ(ts.tm_year, 126);
    EXPECT_EQ(ts.tm_hour, 7);
    EXPECT_EQ(ts.tm_sec, 9);
    EXPECT_EQ(f, 1);

    // The year is spoilt first, so the 99 expected below can only come from the second row's 1999.
    ts.tm_year = 1;
    ASSERT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &row_id), 0);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(ind[5], 1); /* NULL */
    EXPECT_EQ(ts.tm_year, 99);
    ASSERT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &row_id), 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(ind[k], 1) << k;     /* every value NULL; an empty blob too */
    EXPECT_EQ(ts.tm_year, 99);           /* a NULL date leaves the value alone */
    EXPECT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &row_id), VX_STREAM_FINISHED);

    /* a column type the fetch does not know */
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    // defs points at the definitions the stream itself reads while fetching, not at a copy:
    // changing the type of column d here, after the execution, is enough to make the next fetch
    // fail.
    defs[3].zyl_type = 42;
    EXPECT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &row_id),
              VX_ATTR_CONVERSION_ERROR);

    /* a statement without result columns runs at the execution */
    ASSERT_EQ(DB_stream_prepare_sql(stream_, "UPDATE zyltest.q_types SET i = i + 1"), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    // The UPDATE has no result columns, so there is nothing to describe; the execution below
    // therefore needs no value array either.
    EXPECT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), VX_NOT_A_SELECT);
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, nullptr), 0);
    // The row with s = 4 was inserted with i = 5, so reading 6 proves that the UPDATE ran, and ran
    // once.
    ASSERT_EQ(DB_stream_prepare_sql(stream_, "SELECT i FROM zyltest.q_types WHERE s = 4"), 0);
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    void* one[1] = {&i};
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, one), 0);
    ASSERT_EQ(DB_stream_fetch_row(stream_, 0, one, ind, nullptr, &row_id), 0);
    EXPECT_EQ(i, 6);
    // The second argument is a logfile number. With -1, as in the executions above, the same query
    // runs; with the number of a logfile that is not open it is refused.
    EXPECT_EQ(DB_stream_execute_query(stream_, 3, 0, one), VX_NO_LOGFILE_ACCESS)
        << "no logfile 3 is open";
    EXPECT_NE(DB_stream_set_auto_log(stream_, 3), 0) << "no logfile 3 is open to bind";
}

// Reads the area layer three ways on one stream: without filters, with each row doubled by a join,
// and with filters that have no search envelope, where each shape has to be tested as it is
// fetched.
TEST_F(QueryPg, AttributeRowsWithTheirShapes)
{
    // The stored features by fid, which brute_force later tests one by one to get the expected
    // result.
    const auto all = all_shapes(9911);
    ASSERT_EQ(all.size(), static_cast<size_t>(kAreaFeatures));
    auto shape = zyltest::empty_shape();
    int end = 0;

    /* no filters: every row, the shapeless ones with indicator 1 */
    prepare_layer_query(stream_, 9911, "Q_AREA", "zyltest.q_area.id, zyltest.q_area.shape", "",
                        true);
    std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(rows.size(), static_cast<size_t>(kAreaFeatures + kNullShapes));
    size_t nulls = 0;
    for (const Row& r : rows) {
        // Rows without a shape are the ones with ids above 100000, so the id alone tells which
        // indicator to expect.
        nulls += r.shape_ind == 1;
        EXPECT_EQ(r.shape_ind, r.id > 100000 ? 1 : 2) << r.id;
    }
    EXPECT_EQ(nulls, static_cast<size_t>(kNullShapes));

    /* every row twice in a row: the second one does not read its shape again */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    // The statement below is written out by hand, so the layer and the flag for the feature
    // columns, which come under the F_ names in the select list, have to be set on the stream by
    // hand too.
    set_layer(stream_, 9911, "Q_AREA");
    DB_QUERY_STATE* q = db_stream_query_state(stream_);
    q->feature_columns = 1;
    // The join with the two-row VALUES list doubles every row, and ordering by Q.id, t.k puts the
    // two copies next to each other. The LEFT JOIN keeps the rows that have no shape.
    ASSERT_EQ(db_stream_prepare_layer_statement(
                  stream_,
                  "SELECT Q.id, Q.shape, SHAPE.fid F_fid, SHAPE.numofpts F_numofpts, "
                  "SHAPE.entity F_entity, SHAPE.points F_points, SHAPE.eminx F_eminx, "
                  "SHAPE.eminy F_eminy, SHAPE.emaxx F_emaxx, SHAPE.emaxy F_emaxy "
                  "FROM zyltest.q_area Q LEFT JOIN "
                  "zyltest.f9911 SHAPE ON SHAPE.fid = Q.shape, (VALUES (1), (2)) t(k) WHERE "
                  "Q.id <= 100 OR Q.id > 100000 ORDER BY Q.id, t.k",
                  0, 0),
              0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    ASSERT_EQ(rows.size(), 2u * (100 + kNullShapes));
    // Rows are checked in pairs, k and k + 1. Indicator 3 on the second says that its shape is the
    // one already delivered for the row before; the fid is still reported. A NULL shape has
    // nothing to repeat and gives 1 both times.
    for (size_t k = 0; k + 1 < rows.size(); k += 2) {
        EXPECT_EQ(rows[k].id, rows[k + 1].id);
        if (rows[k].id > 100000) {
            EXPECT_EQ(rows[k].shape_ind, 1);
            EXPECT_EQ(rows[k + 1].shape_ind, 1);
        } else {
            EXPECT_EQ(rows[k].shape_ind, 2);
            EXPECT_EQ(rows[k + 1].shape_ind, 3);
            EXPECT_EQ(rows[k + 1].fid, rows[k].fid);
        }
    }

    /* spatial filters without a search envelope: the rows whose shapes pass, each tested */
    const ENVELOPE b{20000, 20000, 45000, 30000};
    auto box = box_shape(b);
    // Each round closes the stream and prepares again, so no filter or open result of the method
    // before takes part.
    for (int32_t method : {SM_AI, SM_ENVP, SM_SC}) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        VX_FILTER f = shape_filter(box.get(), method, "q_area");
        prepare_layer_query(stream_, 9911, "Q_AREA", "zyltest.q_area.id, zyltest.q_area.shape",
                            "", true);
        // An envelope whose minimum exceeds its maximum, here 1,1 to 0,0, stands for no search
        // envelope. The final 1 goes with the mask handed to the fetch below; the filters fetched
        // without masks are set with 0.
        ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, ENVELOPE{1, 1, 0, 0}, 1),
                  0);
        // brute_force takes its filters from the stream, so it must come after they are set and
        // before they are replaced.
        const std::set<int32_t> expected = brute_force(stream_, all);
        ASSERT_FALSE(expected.empty());
        int32_t mask = -7;
        rows = fetch_all(stream_, shape.get(), &end, &mask);
        EXPECT_EQ(end, VX_STREAM_FINISHED);
        std::set<int32_t> found;
        for (const Row& r : rows) {
            EXPECT_EQ(r.shape_ind, 2);
            // A set would hide a row delivered twice; the result of insert shows it.
            EXPECT_TRUE(found.insert(r.fid).second) << r.fid;
        }
        EXPECT_EQ(found, expected) << "method " << method;
    }

    /* filters that no shape passes: the end at once */
    const ENVELOPE far{500000, 500000, 500010, 500010};
    // A box far beyond the 0 to 100000 range the layer's features lie in, so every row is read and
    // rejected.
    auto nowhere = box_shape(far);
    VX_FILTER f = shape_filter(nowhere.get(), SM_AI, "q_area");
    // The stream is neither closed nor prepared again: the new filter replaces the one of the last
    // round, and the same statement is executed with it.
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, ENVELOPE{1, 1, 0, 0}, 0), 0);
    rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    EXPECT_TRUE(rows.empty());
}

// Runs every combination of layer, select list, box and method through the grid search and
// compares the fids with the exact test. It also checks which kind and form of search was chosen,
// so that a change of the choice is noticed even when the rows stay right.
TEST_F(QueryPg, GridSearchOfEveryKindEqualsTheExactTestOfEveryFeature)
{
    // One select on one layer, with the search kind it must lead to. The rows of a table have
    // consecutive ids and fids, so first_fid is enough to turn one into the other.
    struct Case {
        int32_t layer;
        const char* table;
        const char* filter_table;
        bool with_id;
        const char* where;
        int32_t kind;
        int32_t first_fid; /* the fid of id 1 */
    };
    // The shape alone gives kinds 3 and 6; the id column together with a where clause gives 4 and
    // 7. The points were numbered after the areas, so their fids start at kAreaFeatures + 1.
    const Case cases[] = {
        {9911, "Q_AREA", "q_area", false, "", 3, 1},
        {9911, "Q_AREA", "q_area", true, "zyltest.q_area.id % 2 = 0", 4, 1},
        {9912, "Q_PTS", "q_pts", false, "", 6, kAreaFeatures + 1},
        {9912, "Q_PTS", "q_pts", true, "zyltest.q_pts.id % 3 = 1", 7, kAreaFeatures + 1},
    };
    // A middling window, a tiny one 100 units wide and the whole extent, so that both forms of the
    // search are reached.
    const ENVELOPE boxes[] = {{20000, 20000, 45000, 30000}, {70000, 5000, 70100, 5100},
                              {0, 0, 100000, 100000}};
    auto shape = zyltest::empty_shape();
    for (const Case& c : cases) {
        const auto all = all_shapes(c.layer);
        const std::string table = std::string("zyltest.") + c.filter_table;
        for (const ENVELOPE& b : boxes) {
            auto box = box_shape(b);
            for (int32_t method : {SM_AI, SM_ENVP, SM_SC, SM_PC}) {
                ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
                VX_FILTER f = shape_filter(box.get(), method, c.filter_table);
                const std::string select =
                    c.with_id ? table + ".id, " + table + ".shape" : table + ".shape";
                prepare_layer_query(stream_, c.layer, c.table, select, c.where, false);
                // Unlike the filters without an envelope, the box itself is passed as the search
                // envelope here, which is what lets the search go through the grid.
                ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
                std::set<int32_t> expected = brute_force(stream_, all);
                // brute_force tests shapes only and knows nothing of the where clause, so the
                // clause is applied to its result here.
                if (c.where[0] != '\0') {
                    std::set<int32_t> kept;
                    for (int32_t fid : expected) {
                        // For the points fid kAreaFeatures + 4 gives id 4, and 4 % 3 is 1, so that
                        // feature is kept.
                        const int32_t id = fid - c.first_fid + 1;
                        // Only kinds 4 and 7 have a where clause, so whatever is not kind 4 here
                        // is kind 7 with its id % 3 = 1. A new case with another clause needs a
                        // branch of its own.
                        if (c.kind == 4 ? id % 2 == 0 : id % 3 == 1)
                            kept.insert(fid);
                    }
                    expected = kept;
                }
                int end = 0;
                const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
                EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
                // The kind and the form are read after the fetch, from the query state that the
                // execution has filled.
                EXPECT_EQ(stream_->query->search.kind, c.kind);
                /* the form by the window's share of the layer: the same rows either way */
                const bool whole = b.maxx - b.minx == 100000;
                const int32_t by_key =
                    DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN | DB_SEARCH_FEATURES_BY_KEY;
                // Kind 6 keeps one form for every window. For the others the whole extent, 100000
                // wide, gives form 0, and the windows 25000 and 100 wide give the look-up by key.
                const int32_t form = c.kind == 6 ? DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN
                                     : whole     ? 0
                                                 : by_key;
                EXPECT_EQ(stream_->query->search.form, form) << c.kind << " " << b.minx;
                std::set<int32_t> found;
                for (const Row& r : rows) {
                    EXPECT_TRUE(found.insert(r.fid).second) << r.fid;
                    EXPECT_EQ(r.shape_ind, 2);
                    if (c.with_id) {
                        // The id comes from the attribute table and the fid from the feature, so
                        // this check catches rows whose two halves were joined wrongly.
                        EXPECT_EQ(r.id, r.fid - c.first_fid + 1);
                    }
                }
                EXPECT_EQ(found, expected) << "kind " << c.kind << " method " << method
                                           << " box " << b.minx;
                // fetch_all reads every row into the same shape, so after it the shape still holds
                // the last row, the one to compare with rows.back().
                if (c.kind == 6 && !rows.empty()) {
                    /* the point of the last row comes from its index row */
                    const FEATURE_STRUCT* stored = all.at(rows.back().fid).get();
                    // Fetched shapes are compressed; the points can only be read after this call,
                    // which works on the shape in place.
                    ASSERT_EQ(VXS_feature_uncompress(1, shape.get()), 0);
                    auto copy = zyltest::empty_shape();
                    // The stored feature is copied before it is uncompressed, because the map is
                    // shared by all the boxes and methods of this case and must stay as it was.
                    const int32_t size = VXS_get_compressed_buffer_size(stored);
                    zyltest::load_buffer(copy.get(), std::vector<uint8_t>(
                                                         stored->data, stored->data + size));
                    // load_buffer is given only the bytes, so the point count is set by hand
                    // before the uncompress.
                    copy->numofpts = 1;
                    ASSERT_EQ(VXS_feature_uncompress(1, copy.get()), 0);
                    EXPECT_EQ(shape->numofpts, 1);
                    EXPECT_EQ(shape->points[0].x, copy->points[0].x);
                    EXPECT_EQ(shape->points[0].y, copy->points[0].y);
                }
            }
        }
    }
}

// Checks that a blob column in a grid search is left out of the row and read in pieces on request,
// and that a window with nothing in it ends at the first fetch.
TEST_F(QueryPg, GridSearchDeliversBlobsBySegmentAndEndsOnAnEmptyWindow)
{
    ASSERT_EQ(DB_stream_prepare_sql(stream_, "SELECT 1"), 0); /* the stream is in use before */
    prepare_layer_query(stream_, 9911, "Q_AREA",
                        "zyltest.q_area.id, zyltest.q_area.shape, zyltest.q_area.doc", "", false);
    // The window covers the whole extent, so each feature of the layer is expected once.
    const ENVELOPE b{0, 0, 100000, 100000};
    auto box = box_shape(b);
    VX_FILTER f = shape_filter(box.get(), SM_ENVP, "q_area");
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    ASSERT_EQ(count, 3);
    auto shape = zyltest::empty_shape();
    int32_t id = 0;
    char bytes[8];
    VX_BLOB_INFO doc{0, bytes};
    // The position in this array, counted from 0, is also how the segment calls below name the
    // column: doc is 2.
    void* values[3] = {&id, shape.get(), &doc};
    int16_t ind[3];
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    int32_t fid = 0, with_doc = 0, rows = 0;
    int rc;
    while ((rc = DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid)) == 0) {
        ++rows;
        // A length of -1 is given for rows with and without a document, so it tells only that the
        // bytes have to be asked for.
        EXPECT_EQ(doc.blob_length, -1);
        // Only rows whose id is divisible by 4 have a document, which is why a quarter of the
        // features is expected at the end.
        if (id % 4 != 0)
            continue;
        int32_t length = 0;
        // Segment calls go on where the one before stopped: this one takes the first two bytes of
        // the current row's document, the next one gets the two that are left. They have to come
        // before the next row is fetched.
        ASSERT_EQ(DB_stream_get_blob_segment(stream_, 2, 2, &length, bytes), 0);
        ASSERT_EQ(length, 2);
        ASSERT_EQ(DB_stream_get_blob_segment(stream_, 2, 8, &length, bytes + 2), 0);
        ASSERT_EQ(length, 2);
        // The document is the row's id with the highest byte first: id 260 is stored as 0, 0, 1, 4
        // and gives 1 * 256 + 4. The casts to uint8_t keep a byte above 127 from being extended
        // with its sign.
        const int32_t back = (uint8_t(bytes[0]) << 24) | (uint8_t(bytes[1]) << 16) |
                             (uint8_t(bytes[2]) << 8) | uint8_t(bytes[3]);
        EXPECT_EQ(back, id);
        ++with_doc;
    }
    // rc ends the loop on an error as well, so the normal end has to be checked separately.
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(rows, kAreaFeatures);
    EXPECT_EQ(with_doc, kAreaFeatures / 4);

    /* a window outside every cell: no row after the last level */
    const ENVELOPE far{5000000, 5000000, 5000100, 5000100};
    auto nowhere = box_shape(far);
    // The filter and the envelope are both moved to the far window; the prepared statement and the
    // value array are used again as they are.
    f = shape_filter(nowhere.get(), SM_ENVP, "q_area");
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, far, 0), 0);
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    EXPECT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid), VX_STREAM_FINISHED);
}

// A search over more rows than one read-ahead gives every row once, in the order the plain
// cursor gives them, in fewer FETCHes.
TEST_F(QueryPg, GridSearchReadAheadGivesTheRowsOfThePlainCursor)
{
    const ENVELOPE b{0, 0, 100000, 100000};
    auto box = box_shape(b);
    auto shape = zyltest::empty_shape();
    // Index 0 holds the run of the plain cursor, index 1 the run with read-ahead.
    std::vector<int32_t> fids[2];
    uint64_t fetches[2] = {};
    for (int ahead = 0; ahead < 2; ++ahead) {
        // The argument names what to switch off, and an empty string switches everything on again.
        // Read-ahead is off in the first round only, so the loop also leaves the setting as later
        // tests expect it.
        VXS_set_levers_off(ahead == 0 ? "read_ahead" : "");
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        VX_FILTER f = shape_filter(box.get(), SM_ENVP, "q_area");
        prepare_layer_query(stream_, 9911, "Q_AREA", "zyltest.q_area.id, zyltest.q_area.shape",
                            "", false);
        ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
        // The counter runs on over the whole process, so only the difference around the fetch says
        // anything about this search.
        const uint64_t before = pq_fetch_round_trips();
        int end = 0;
        for (const Row& r : fetch_all(stream_, shape.get(), &end))
            fids[ahead].push_back(r.fid);
        fetches[ahead] = pq_fetch_round_trips() - before;
        EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
    }
    // Only the read-ahead run is checked for completeness and duplicates; the comparison of the
    // two lists below, order included, carries this over to the plain one.
    ASSERT_EQ(fids[1].size(), static_cast<size_t>(kAreaFeatures));
    EXPECT_EQ(std::set<int32_t>(fids[1].begin(), fids[1].end()).size(), fids[1].size());
    EXPECT_EQ(fids[1], fids[0]);
    // The plain cursor needs at least one FETCH for every 50 rows. If 1000 rows took it 20, the
    // run with read-ahead could use at most 4.
    EXPECT_GE(fetches[0], static_cast<uint64_t>(kAreaFeatures / 50)); /* batches of 50 */
    EXPECT_LE(fetches[1], fetches[0] / 5);
}

// The search statements each session of a context executes from now on, read off libpq's
// trace of every session it has open: the Binds of the first-batch forms ("zf") and of the
// DECLAREs ("zd") of the kept statements.
class StatementLog {
public:
    // The trace covers the sessions open at this moment. A session opened later is not counted, so
    // a test first runs one query to open those it needs and only then creates the log.
    explicit StatementLog(DB_CONTEXT* ctx) : trace_(connections(ctx)) {}
    // Tests check that this is above zero, since a log that follows no session would report no
    // executions whatever happens.
    size_t sessions() const { return trace_.connections(); }
    /* The executions of first-batch forms and of DECLAREs since the last call. */
    std::pair<int, int> executions() { return trace_.binds("zf", "zd"); }

private:
    // Gathers the main session, the shared one and those of the pool list. The connections are
    // borrowed: the context goes on owning them and has to outlive the log.
    static std::vector<PGconn*> connections(DB_CONTEXT* ctx)
    {
        std::vector<DbPqSession*> sessions = {ctx->main.get(), ctx->shared.get()};
        for (DB_SESSION* e = ctx->pool; e != nullptr; e = e->next)
            sessions.push_back(e->session);
        std::vector<PGconn*> conns;
        // Some of the sessions may not exist, and a null one has no connection to trace.
        for (DbPqSession* s : sessions)
            if (s != nullptr)
                conns.push_back(s->conn);
        return conns;
    }
    zyltest::PqBindTrace trace_;
};

// A session that alternates small and large boxes runs each box's statement once: a small box
// (a few points, fewer than a batch) through its first-batch form, a large one (more than a
// batch) straight through the cursor, once the session has seen one box of the layer. Every
// box gives the rows of the plain cursor, in its order.
TEST_F(QueryPg, GridSearchOfSmallAndLargeBoxesRunsEachStatementOnce)
{
    // The points layer serves here because small boxes on it hold fewer rows than a batch and
    // large ones more.
    const auto all = all_shapes(9912);
    auto shape = zyltest::empty_shape();
    /* one box's rows; with first false the plain cursor's (the first-batch form off) */
    auto search = [&](const ENVELOPE& b, bool first, std::set<int32_t>* expected) {
        // The switch is set at the start of each call, so the outcome does not depend on which
        // kind of search ran before.
        if (first)
            VXS_set_levers_off("");
        else
            VXS_set_levers_off("first_batch");
        // The checks in this lambda are EXPECTs because it returns a value: the ASSERT macros
        // leave with a plain return, which would not compile here.
        EXPECT_EQ(DB_stream_close(stream_, 1, 1), 0);
        auto box = box_shape(b);
        VX_FILTER f = shape_filter(box.get(), SM_ENVP, "q_pts");
        prepare_layer_query(stream_, 9912, "Q_PTS", "zyltest.q_pts.id, zyltest.q_pts.shape", "",
                            false);
        EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
        // Computed only on request, and only now, since brute_force needs the filters that were
        // just set on the stream.
        if (expected != nullptr)
            *expected = brute_force(stream_, all);
        int end = 0;
        std::vector<int32_t> fids;
        for (const Row& r : fetch_all(stream_, shape.get(), &end))
            fids.push_back(r.fid);
        EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
        // Everything is switched on again before returning, so a search with the form off cannot
        // influence what follows.
        VXS_set_levers_off("");
        return fids;
    };
    /* large boxes of about 15 % of the extent take the small boxes' statement form (the whole
     * extent takes another) */
    const ENVELOPE all_of_it{0, 0, 100000, 100000}, a{0, 0, 38000, 38000},
        b{50000, 50000, 88000, 88000}, c{10000, 40000, 48000, 78000};
    // The sequence contains every change of size: small after large, large after small, and two of
    // the same size in a row. Boxes a, b, c and the whole extent come twice, so repeated searches
    // are covered too.
    struct Case {
        ENVELOPE box;
        bool large; /* more rows than the stream's batch of 50 */
    } const cases[] = {
        {{0, 0, 10000, 10000}, false},         {a, true},
        {{40000, 40000, 50000, 50000}, false}, {b, true},
        {c, true},                             {{80000, 20000, 90000, 30000}, false},
        {{81000, 21000, 82000, 22000}, false}, {a, true},
        {{500, 500, 501, 501}, false},         {c, true},
        {{20000, 70000, 28000, 78000}, false}, {all_of_it, true},
        {{60000, 10000, 66000, 16000}, false}, {all_of_it, true},
        {b, true},
    };
    // This run is also the one box of the layer the session must have seen before large boxes go
    // straight to the cursor. It comes before the log, so its own statements are not counted.
    search(cases[0].box, true, nullptr); /* opens the sessions the searches run on */
    StatementLog log(ctx_.get());
    ASSERT_GT(log.sessions(), 0u);
    int step = 0;
    for (const Case& tc : cases) {
        std::set<int32_t> expected;
        // The traced search comes first and its counts are taken at once; the plain cursor's run
        // below would otherwise be added to them.
        const std::vector<int32_t> fids = search(tc.box, true, &expected);
        const auto [firsts, declares] = log.executions();
        // The set compares which rows came, the size below whether any came twice.
        EXPECT_EQ(std::set<int32_t>(fids.begin(), fids.end()), expected) << "box " << step;
        EXPECT_EQ(fids.size(), expected.size()) << "box " << step << ": a row twice";
        // Guards the table itself: if the fixture's data changed and a box held more or fewer rows
        // than claimed, the counts below would be checked against the wrong expectation.
        EXPECT_EQ(tc.large, expected.size() > 50) << "box " << step << " is not what it claims";
        // Exactly one statement in total: a small box must not go on to a DECLARE, and a large one
        // must not try the first-batch form before it.
        EXPECT_EQ(firsts + declares, 1) << "box " << step;
        EXPECT_EQ(declares, tc.large ? 1 : 0) << "box " << step;
        // The lists are compared as they are, so the order has to match as well.
        EXPECT_EQ(search(tc.box, false, nullptr), fids) << "box " << step;
        // Reading the counts resets them, so the next box starts from zero.
        log.executions(); /* the plain cursor's own */
        ++step;
    }
}

// A free SQL query that runs again alike reads a result that fits its first batch through the
// first-batch form alone, and a larger one through the cursor too, the first time only; either
// way every row once and in order. A query that locks rows or steps a sequence is never run
// twice: its rows are those of one run (a second run would give 102 ... 401); nor is one whose
// execution failed.
TEST_F(QueryPg, RowQueriesFitTheirFirstBatchOrRunOnceOnTheCursor)
{
    // The sequence is created anew so that it starts at 1, and 300 rows are more than a first
    // batch holds.
    exec(pg_.get(), "DROP SEQUENCE IF EXISTS zyltest.q_seq; CREATE SEQUENCE zyltest.q_seq;"
                    "DROP TABLE IF EXISTS zyltest.q_rows; CREATE TABLE zyltest.q_rows AS "
                    "SELECT k FROM generate_series(1, 300) k");
    /* the query's integers in fetch order, and its first-batch and DECLARE executions */
    auto run = [&](const char* sql, StatementLog* log) {
        std::vector<int32_t> got;
        // Each run prepares the text again, so what the second run does differently comes from
        // what is remembered about the same text, not from a statement left open.
        EXPECT_EQ(DB_stream_prepare_sql(stream_, sql), 0) << DB_stream_get_xerr(stream_).err_msg1;
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        EXPECT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
        int32_t v = 0, row_id = 0;
        int16_t ind = 0;
        void* values[1] = {&v};
        EXPECT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
        int rc = 0;
        while ((rc = DB_stream_fetch_row(stream_, 0, values, &ind, nullptr, &row_id)) == 0)
            got.push_back(v);
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << sql;
        // The counts are taken after the last fetch, so they include a cursor opened in the middle
        // of reading. Without a log the pair is 0, 0.
        return std::make_pair(got, log != nullptr ? log->executions() : std::pair<int, int>{});
    };
    // The integers from first to last, both included.
    auto series = [](int32_t first, int32_t last) {
        std::vector<int32_t> v;
        for (int32_t k = first; k <= last; ++k)
            v.push_back(k);
        return v;
    };
    run("SELECT 1", nullptr); /* opens the sessions the queries run on */
    StatementLog log(ctx_.get());
    // The short query uses the first-batch form each time. The long one tries it, finds more rows
    // and opens the cursor, which gives 1, 1; the second time it goes straight to the cursor, 0,
    // 1. The queries with FOR UPDATE and nextval use only the cursor, from the first run on.
    // nextval gives a bigint, so it is cast to fit the int32_t fetched into.
    struct Case {
        const char* sql;
        std::vector<int32_t> rows;
        std::pair<int, int> first_run, second_run; /* first-batch forms, DECLAREs */
    } const cases[] = {
        {"SELECT k FROM zyltest.q_rows WHERE k <= 3 ORDER BY k", series(1, 3), {1, 0}, {1, 0}},
        {"SELECT k FROM zyltest.q_rows ORDER BY k", series(1, 300), {1, 1}, {0, 1}},
        {"SELECT k FROM zyltest.q_rows WHERE k <= 3 ORDER BY k FOR UPDATE", series(1, 3), {0, 1},
         {0, 1}},
        {"SELECT CAST(nextval('zyltest.q_seq') AS integer) FROM zyltest.q_rows", series(1, 300),
         {0, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        const auto first = run(c.sql, &log);
        EXPECT_EQ(first.first, c.rows) << c.sql;
        EXPECT_EQ(first.second, c.first_run) << c.sql;
        const auto second = run(c.sql, &log);
        EXPECT_EQ(second.second, c.second_run) << c.sql;
        // The sequence goes on between the runs: the first took 1 to 300, so the second must give
        // 301 to 600. Any extra execution would have used up numbers and shifted this range.
        if (std::strstr(c.sql, "nextval") == nullptr)
            EXPECT_EQ(second.first, c.rows) << c.sql;
        else
            EXPECT_EQ(second.first, series(301, 600)) << c.sql;
    }
    /* a failure of the execution is the query's own: its text is not run again */
    ASSERT_EQ(DB_stream_prepare_sql(stream_, "SELECT 10 / (k - 3) FROM zyltest.q_rows ORDER BY k"),
              0);
    int32_t v = 0, row_id = 0;
    int16_t ind = 0;
    void* values[1] = {&v};
    // The execution still answers 0; the error shows up at the first fetch. The row with k = 3
    // makes the divisor 0, and it lies in the first batch.
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    EXPECT_EQ(DB_stream_fetch_row(stream_, 0, values, &ind, nullptr, &row_id), VX_DBMS_ERROR);
    EXPECT_NE(std::strstr(DB_stream_get_xerr(stream_).err_msg1, "division by zero"), nullptr)
        << DB_stream_get_xerr(stream_).err_msg1;
    // One first-batch execution and no DECLARE: the failure is reported as it is and the cursor is
    // not tried afterwards. The counts of the queries before were already taken by their runs.
    EXPECT_EQ(log.executions(), std::make_pair(1, 0));
}

// The grid index's rebuild writes the feature table in the order of the features' cells; every
// search then gives the rows it gave before in as many FETCHes, in the same order where the
// form fixes it: the look-ups by key come in fid order, while the join of a large share of the
// extent (the first box) gives its rows in the order its plan meets them.
TEST_F(QueryPg, RebuildInCellOrderLeavesEverySearchsRows)
{
    // The first box is the whole extent and uses the join; the others are smaller, one of them a
    // tall narrow strip, and use the look-up by key. The comparison below relies on the whole
    // extent being at index 0.
    const ENVELOPE boxes[] = {{0, 0, 100000, 100000},
                              {20000, 20000, 45000, 45000},
                              {60000, 10000, 61500, 90000},
                              {500, 500, 3000, 3000},
                              {70000, 70000, 70100, 70100}};
    auto shape = zyltest::empty_shape();
    // What one search gave: id, fid and shape indicator of each row in fetch order, and the number
    // of FETCHes it took.
    struct Read {
        std::vector<std::tuple<int32_t, int32_t, int16_t>> rows;
        uint64_t fetches = 0;
    };
    // Runs all the boxes and is called once before and once after the rebuild, so both sides are
    // read in exactly the same way.
    auto read_all = [&] {
        std::vector<Read> out;
        for (const ENVELOPE& b : boxes) {
            EXPECT_EQ(DB_stream_close(stream_, 1, 1), 0);
            auto box = box_shape(b);
            VX_FILTER f = shape_filter(box.get(), SM_ENVP, "q_area");
            prepare_layer_query(stream_, 9911, "Q_AREA", "zyltest.q_area.id, zyltest.q_area.shape",
                                "", false);
            EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
            Read r;
            // Taken after the statement is prepared and the filters are set, so the difference
            // covers only the execution and its fetches.
            const uint64_t before = pq_fetch_round_trips();
            int end = 0;
            for (const Row& row : fetch_all(stream_, shape.get(), &end))
                r.rows.emplace_back(row.id, row.fid, row.shape_ind);
            r.fetches = pq_fetch_round_trips() - before;
            EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
            out.push_back(std::move(r));
        }
        return out;
    };
    const std::vector<Read> before = read_all();
    // The table has to be clearly out of cell order beforehand, or the rebuild would have nothing
    // to change and the comparison would prove nothing.
    ASSERT_GT(dbinit_test::int_value(pg_.get(), dbtest::cell_order_breaks_sql(9911)), 100);

    LAYER* layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx_.get(), stream_, 9911, &layer), 0);
    ASSERT_EQ(DB_layer_generate_spix(ctx_.get(), layer, 1), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // No break is left, so the features now lie in the order of their cells.
    EXPECT_EQ(dbinit_test::int_value(pg_.get(), dbtest::cell_order_breaks_sql(9911)), 0);
    // No index with "cell" in its name may remain on the feature table after the rebuild.
    EXPECT_EQ(dbinit_test::int_value(pg_.get(), "SELECT count(*) FROM pg_indexes WHERE "
                                                "tablename = 'f9911' AND indexname LIKE "
                                                "'%cell%'"),
              0);

    const std::vector<Read> after = read_all();
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < before.size(); ++k) {
        // Two empty results would be equal as well, so each box must have found something.
        EXPECT_GT(before[k].rows.size(), 0u) << "box " << k;
        if (k == 0) {
            // Sorts copies, so that only the order of the rows is disregarded; a missing or
            // doubled row still makes the lists differ.
            auto sorted = [](std::vector<std::tuple<int32_t, int32_t, int16_t>> v) {
                std::sort(v.begin(), v.end());
                return v;
            };
            EXPECT_EQ(sorted(after[k].rows), sorted(before[k].rows));
        } else {
            // Here the order is part of the result: the look-ups by key give the rows by fid,
            // wherever the rebuild has put them in the table.
            EXPECT_EQ(after[k].rows, before[k].rows) << "box " << k;
        }
        EXPECT_EQ(after[k].fetches, before[k].fetches) << "box " << k;
    }
}

// A commit elsewhere in the context must not close the cursor a stream is still reading from, nor
// lose rows of it.
TEST_F(QueryPg, GridSearchKeepsFetchingWhileAnotherStreamCommits)
{
    const auto all = all_shapes(9912);
    const ENVELOPE b{0, 0, 60000, 60000};
    auto box = box_shape(b);
    VX_FILTER f = shape_filter(box.get(), SM_AI, "q_pts");
    prepare_layer_query(stream_, 9912, "Q_PTS", "zyltest.q_pts.id, zyltest.q_pts.shape", "",
                        false);
    // With more than 100 rows, a batch of 7 needs at least 15 fetches, so there are many points at
    // which a commit falls between two batches. It must be set before the execution.
    stream_->spec.max_array_size = 7; /* several batches */
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
    const std::set<int32_t> expected = brute_force(stream_, all);
    ASSERT_GT(expected.size(), 100u);
    auto shape = zyltest::empty_shape();
    int end = 0;
    // No masks are asked for; the final true makes the other stream commit while this one is
    // fetching.
    const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end, nullptr, true);
    EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
    std::set<int32_t> found;
    for (const Row& r : rows)
        found.insert(r.fid);
    EXPECT_EQ(found, expected);
}

TEST_F(QueryPg, RefusedExecutionsAndFiltersAnswerTheirCodes)
{
    dbtest::hold_cached_layers(ctx_.get()); /* the cases alter the cached record for a while */
    LAYER* area = nullptr;
    // area points at the cached record itself, so a change made through it is seen by the calls on
    // the stream.
    ASSERT_EQ(DB_layer_get_info(ctx_.get(), stream_, 9911, &area), 0);
    auto box = box_shape(ENVELOPE{0, 0, 1000, 1000});
    auto shape = zyltest::empty_shape();
    void* values[1] = {shape.get()};
    int16_t ind[1];
    int32_t fid = 0;
    /* a search of the layer with the given change of its record, executed */
    auto search = [&](auto&& change) {
        // Every case starts from a closed stream, so a refused one leaves nothing behind for the
        // next.
        EXPECT_EQ(DB_stream_close(stream_, 1, 1), 0);
        prepare_layer_query(stream_, 9911, "Q_AREA", "zyltest.q_area.shape", "", false);
        VX_FILTER f = shape_filter(box.get(), SM_ENVP, "q_area");
        EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, ENVELOPE{0, 0, 1000, 1000}, 0),
                  0);
        // The whole record is saved and put back after the call, since later cases, and the
        // prepare above, read the same one. The change is made only after the filters are set, so
        // that the execution is what meets it.
        const LAYER saved = *area;
        change(area);
        const int rc = DB_stream_execute_query(stream_, -1, 0, values);
        *area = saved;
        return rc;
    };
    /* filters set on a fresh stream, or on one that reads the area layer */
    auto filters = [&](const char* table, bool with_layer, auto&& change) {
        EXPECT_EQ(DB_stream_close(stream_, 1, 1), 0);
        // Without a layer on the stream, the filter's table has to name it; with one, the two have
        // to agree.
        if (with_layer)
            set_layer(stream_, 9911, "Q_AREA");
        VX_FILTER f = shape_filter(box.get(), SM_AI, table);
        // In contrast to search, the change comes before the filters are set, because here it is
        // that call whose answer is tested.
        const LAYER saved = *area;
        change(area);
        const int rc = DB_stream_set_spatial_constraints(stream_, 1, &f, ENVELOPE{0, 0, 1, 1}, 0);
        *area = saved;
        return rc;
    };
    // The change that changes nothing, for the cases that run on the record as it is.
    auto same = [](LAYER*) {};
    // The calls are kept as functions and run one after another in the loop below, in the order of
    // the table. The cases expected to give 0 follow altered ones, so they also show that the
    // record was restored.
    struct Case {
        const char* what;
        std::function<int()> run;
        int expected;
    };
    const Case cases[] = {
        {"storage other than binary",
         [&] { return search([](LAYER* l) { l->eflags &= ~VX_EFLAG_STORAGE_BINARY; }); },
         VX_INVALID_STORAGE_TYPE},
        {"first grid size 0", [&] { return search([](LAYER* l) { l->gsize1 = 0; }); },
         VX_INVALID_GRID_SIZE},
        {"a plain search", [&] { return search(same); }, 0},
        {"filters without a layer", [&] { return filters("", false, same); },
         VX_LAYER_SPEC_REQUIRED},
        {"filters of another layer", [&] { return filters("q_pts", true, same); },
         VX_LAYER_MISMATCH},
        {"filters of a load-only layer",
         [&] { return filters("q_area", false, [](LAYER* l) { l->eflags |= VX_EFLAG_LOAD_ONLY; }); },
         VX_LOAD_ONLY_LAYER},
        {"filters of the layer", [&] { return filters("q_area", false, same); }, 0},
        {"fetch without a row id",
         [&] { return DB_stream_fetch_row(stream_, 0, values, ind, nullptr, nullptr); },
         VX_INVALID_POINTER},
        {"fetch before an execution",
         [&] {
             // Closing drops the execution of the cases before; a fetch then answers like one at
             // the end of its rows.
             EXPECT_EQ(DB_stream_close(stream_, 1, 1), 0);
             return DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid);
         },
         VX_STREAM_FINISHED},
        {"execute without a stream", [&] { return DB_stream_execute_query(nullptr, -1, 0, values); },
         VX_INVALID_POINTER},
        {"prepare a statement the DBMS refuses",
         [&] { return DB_stream_prepare_sql(stream_, "SELECT nothing FROM zyltest.q_area"); },
         VX_COLUMN_NOT_FOUND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
}

// Executes with one filter, replaces it with two before the first fetch, and expects the rows of
// the two.
TEST_F(QueryPg, FiltersSetAgainAfterTheExecutionServeTheFetch)
{
    const auto all = all_shapes(9911);
    // The narrow box lies inside the wide one in x but reaches beyond it in y, up to 80000 against
    // 70000, so the two filters select different features.
    auto wide = box_shape(ENVELOPE{10000, 10000, 70000, 70000});
    auto narrow = box_shape(ENVELOPE{30000, 30000, 50000, 80000});
    VX_FILTER one[1] = {shape_filter(wide.get(), SM_AI, "q_area")};
    VX_FILTER two[2] = {shape_filter(wide.get(), SM_AI, "q_area"),
                        shape_filter(narrow.get(), SM_CP, "q_area")};
    prepare_layer_query(stream_, 9911, "Q_AREA", "zyltest.q_area.id, zyltest.q_area.shape", "",
                        true);
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, one, ENVELOPE{1, 1, 0, 0}, 1), 0);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    auto shape = zyltest::empty_shape();
    int32_t id = 0, fid = 0;
    void* values[2] = {&id, shape.get()};
    int16_t ind[2];
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    // Set between the execution and the first fetch, without executing again. Were the fetch to go
    // on with the first filter, it would return features that fail the second.
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 2, two, ENVELOPE{1, 1, 0, 0}, 1), 0);
    // Computed after the second call, so the expected rows are those that pass both filters.
    const std::set<int32_t> expected = brute_force(stream_, all);
    ASSERT_FALSE(expected.empty());
    std::set<int32_t> found;
    // One mask for each filter; the fetch needs room for two now, although the execution was made
    // with one.
    int32_t masks[2] = {-1, -1};
    int rc;
    while ((rc = DB_stream_fetch_row(stream_, 0, values, ind, masks, &fid)) == 0)
        found.insert(fid);
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(found, expected);
}

/* The features as PostGIS geometries in a schema of their own (system units as coordinates). */
void copy_to_postgis(PGconn* pg, const std::map<int32_t, zyltest::ShapePtr>& all)
{
    // A schema left by an earlier run that stopped early is dropped first. There must be at least
    // one feature, or the INSERT would end after VALUES and be refused.
    std::string sql = "DROP SCHEMA IF EXISTS rdp_query_gis CASCADE; CREATE SCHEMA rdp_query_gis;"
                      "CREATE TABLE rdp_query_gis.features (fid integer PRIMARY KEY, geom "
                      "public.geometry NOT NULL); INSERT INTO rdp_query_gis.features VALUES ";
    bool first = true;
    for (const auto& [fid, stored] : all) {
        // A working copy is uncompressed, so the stored features stay compressed for the caller.
        auto shape = zyltest::empty_shape();
        const int32_t size = VXS_get_compressed_buffer_size(stored.get());
        zyltest::load_buffer(shape.get(),
                             std::vector<uint8_t>(stored->data, stored->data + size));
        // Only the bytes come with the buffer; the point count and the entity are carried over by
        // hand, before the uncompress and before the loop and the WKT below use them.
        shape->numofpts = stored->numofpts;
        shape->entity = stored->entity;
        // A failed ASSERT leaves only this function, so the caller has to ask HasFatalFailure
        // before it goes on.
        ASSERT_EQ(VXS_feature_uncompress(1, shape.get()), 0);
        std::string wkt;
        for (int32_t k = 0; k < shape->numofpts; ++k)
            wkt.append(k ? "," : "")
                .append(std::to_string(shape->points[k].x))
                .append(" ")
                .append(std::to_string(shape->points[k].y));
        // Anything that is not a point is written as a polygon of one ring, for example POLYGON((0
        // 0,5 0,0 5,0 0)). PostGIS needs the last point to equal the first, and a shape of several
        // parts would not fit this form.
        wkt = shape->entity == QM_ENTITY_POINT ? "POINT(" + wkt + ")" : "POLYGON((" + wkt + "))";
        sql += (first ? "(" : ",(") + std::to_string(fid) + ", public.ST_GeomFromText('" + wkt +
               "'))";
        first = false;
    }
    // ANALYZE gives the planner statistics on the freshly filled table, so that it can judge
    // whether the new index is worth using.
    dbinit_test::exec(pg, sql + "; CREATE INDEX ON rdp_query_gis.features USING gist (geom); "
                                "ANALYZE rdp_query_gis.features");
}

TEST_F(QueryPg, SearchesGiveWhatPostgisGivesWhereTheMethodsMeanTheSame)
{
    const auto all = all_shapes(9911);
    copy_to_postgis(pg_.get(), all);
    ASSERT_FALSE(HasFatalFailure());
    struct Method {
        int32_t code;
        const char* postgis; /* f the filter, s the feature */
    };
    // The order of the arguments matters: SM_SC asks whether the filter contains the feature,
    // SM_PC the reverse. The pattern 'T********' requires the interiors to meet, so a feature that
    // only touches the box is not found, while ST_Intersects accepts it. ST_ContainsProperly also
    // rules out a filter that touches the feature's boundary.
    const Method methods[] = {
        {SM_ENVP, "f && s"},
        {SM_CP, "public.ST_Intersects(f, s)"},
        {SM_AI, "public.ST_Relate(f, s, 'T********')"},
        {SM_SC, "public.ST_Contains(f, s)"},
        {SM_PC, "public.ST_Contains(s, f)"},
        {SM_PC_NO_ET, "public.ST_ContainsProperly(s, f)"},
    };
    const ENVELOPE boxes[] = {{20000, 20000, 45000, 30000}, {70000, 5000, 70100, 5100},
                              {31000, 52000, 31500, 52600}, {0, 0, 100000, 100000}};
    auto shape = zyltest::empty_shape();
    // Counts the rows PostGIS returns over all combinations.
    size_t rows_compared = 0;
    for (const ENVELOPE& b : boxes) {
        auto box = box_shape(b);
        // The corners go in as minimum x, minimum y, maximum x, maximum y. No SRID is given, as
        // with the stored geometries, because PostGIS refuses to compare geometries of different
        // SRIDs.
        const std::string wkt = "public.ST_MakeEnvelope(" + std::to_string(b.minx) + "," +
                                std::to_string(b.miny) + "," + std::to_string(b.maxx) + "," +
                                std::to_string(b.maxy) + ")";
        for (const Method& m : methods) {
            ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
            VX_FILTER f = shape_filter(box.get(), m.code, "q_area");
            prepare_layer_query(stream_, 9911, "Q_AREA", "zyltest.q_area.shape", "", false);
            ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
            int end = 0;
            std::set<int32_t> ours;
            for (const Row& r : fetch_all(stream_, shape.get(), &end))
                ours.insert(r.fid);
            EXPECT_EQ(end, VX_STREAM_FINISHED);
            // The inner select names the box f and the geometry s, so the expression of each
            // method can be put after WHERE unchanged.
            zyltest::PgResult res(PQexec(
                pg_.get(), ("SELECT fid FROM (SELECT fid, " + wkt +
                            " AS f, geom AS s FROM rdp_query_gis.features) t WHERE " + m.postgis)
                               .c_str()));
            ASSERT_EQ(PQresultStatus(res.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg_.get());
            std::set<int32_t> theirs;
            for (int i = 0; i < PQntuples(res.get()); ++i)
                theirs.insert(std::stoi(PQgetvalue(res.get(), i, 0)));
            EXPECT_EQ(ours, theirs) << "method " << m.code << " box " << b.minx << "," << b.miny;
            rows_compared += theirs.size();
        }
    }
    // A single query gives at most kAreaFeatures rows, so this total needs several combinations
    // that really found something, and the sets compared above cannot all have been empty.
    EXPECT_GT(rows_compared, static_cast<size_t>(kAreaFeatures));
    // If the test stops before this line, the next run drops the schema itself before it creates
    // it.
    dbinit_test::exec(pg_.get(), "DROP SCHEMA rdp_query_gis CASCADE");
}

}  // namespace
