/*
 * tests/db/oracle/dbarray_features_pg_test.cpp
 *    The feature fetch of the second library's layer queries: features written by the stream
 *    inserts read back byte for byte through a feature scan (LONG RAW and LOB layers, values
 *    longer than a row's width read again alone, NULL shapes empty), the points buffer's
 *    sizing, the fid list of a batch at its boundaries, and the features of a fid list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbarray_features.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_feature_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kAdmin = "zyl_feature_fetch";

class OraFeatureFetch : public oratest::FeatureLayerTest {
  protected:
    OraFeatureFetch() : FeatureLayerTest(kAdmin) {}

    /* What a scan hands out, as "fid numofpts entity hex" by fid. */
    std::map<int32_t, std::string> scan(DB_STREAM* s, int* end)
    {
        zyltest::ShapePtr shape = zyltest::empty_shape();
        void* values[1] = {shape.get()};
        int16_t ind[1] = {0};
        int32_t id = 0;
        std::map<int32_t, std::string> out;
        EXPECT_EQ(DB_stream_execute_query(s, 0, 0, values), 0) << s->error.err_msg1;
        int rc;
        while ((rc = DB_stream_fetch_row(s, 0, values, ind, nullptr, &id)) == 0) {
            EXPECT_EQ(id, shape->fid);
            EXPECT_EQ(ind[0], shape->numofpts > 0 ? 2 : 1);
            EXPECT_TRUE(out.emplace(shape->fid, oratest::feature_text(shape.get())).second)
                << "twice: " << shape->fid;
        }
        *end = rc;
        return out;
    }
};

TEST_F(OraFeatureFetch, AScanReadsBackEveryStoredFeatureByteForByte)
{
    for (uint32_t kind : {uint32_t{VX_EFLAG_STORAGE_BINARY}, uint32_t{VX_EFLAG_STORAGE_LOB}}) {
        ASSERT_NO_FATAL_FAILURE(make_layer(kind));
        const std::map<int32_t, std::string> stored = load(130);
        ASSERT_EQ(stored.size(), 130u - 130u / 7);
        /* arrays of 7 rows of 64 bytes: the long lines arrive cut and are read again alone,
         * and a scan crosses many arrays */
        zyltest::Stream s = scan_stream(7, 7 * 64);
        int end = 0;
        EXPECT_EQ(scan(s.get(), &end), stored) << "kind " << kind;
        EXPECT_EQ(end, VX_STREAM_FINISHED);
        /* and again on the same stream, as a second query */
        EXPECT_EQ(DB_stream_close(s.get(), 1, 0), 0);
        zyltest::Stream again = scan_stream(100, 1000000);
        EXPECT_EQ(scan(again.get(), &end), stored) << "kind " << kind;
    }
}

TEST_F(OraFeatureFetch, AValueAsLongAsARowArrivesWholeAndOneByteLongerIsReadAgain)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY));
    const std::map<int32_t, std::string> stored = load(4);
    /* row 4 is the long line: the row width is its length, then one byte less */
    zyltest::ShapePtr line = oratest::shape_of(4);
    const int32_t width = VXS_get_compressed_buffer_size(line.get());
    for (int32_t row_bytes : {width, width - 1}) {
        zyltest::Stream s = scan_stream(4, 4 * row_bytes);
        int end = 0;
        EXPECT_EQ(scan(s.get(), &end), stored) << row_bytes;
        const DB_FEATURE_ARRAYS* a = db_feature_arrays(s.get());
        ASSERT_NE(a, nullptr);
        /* the statement that reads a value alone was needed only for the narrower row */
        EXPECT_EQ(a->points_only_ready, row_bytes < width ? 1 : 0) << row_bytes;
    }
}

TEST_F(OraFeatureFetch, ANullPointsValueGivesAnEmptyShapeNotThePreviousOne)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_LOB));
    load(3);
    q("UPDATE " + feature_table() + " SET points = NULL WHERE fid = 2");
    zyltest::Stream s = scan_stream(10, 100000);
    int end = 0;
    const std::map<int32_t, std::string> got = scan(s.get(), &end);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got.at(2), "2 0 0 empty");
    EXPECT_NE(got.at(1).find(" 5 "), std::string::npos) << got.at(1);
}

TEST_F(OraFeatureFetch, ThePointsBufferTakesTheLayerSizeOverTheArraySize)
{
    struct Case {
        int32_t optimal;     /* the layer's optimal array size field */
        int32_t shape_bytes; /* the stream's specification */
        int32_t array_size;
        int rc;
        int32_t row_bytes;
    };
    const Case cases[] = {
        {0, 1000, 200, VX_INVALID_SHAPE_BUFFER_SIZE, 0},
        {0, 1600, 200, 0, 8},
        {0, 1601, 200, 0, 8},
        {4000, 1000, 200, 0, 20},
        {-1, 1000, 100, 0, 10},
        {0, 100000, 1000, 0, 400}, /* the array size stops at 250 */
    };
    for (const Case& c : cases) {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = c.array_size;
        spec.shape_point_bytes = c.shape_bytes;
        DB_STREAM* raw = nullptr;
        ASSERT_EQ(DB_stream_init(&raw, ctx(), user_.c_str(), "sizes", spec), 0);
        zyltest::Stream s(raw);
        LAYER layer{};
        layer.optimal_array_size = c.optimal;
        s->layer = &layer;
        EXPECT_EQ(db_points_buffer_size(s.get()), c.rc) << c.shape_bytes << "/" << c.array_size;
        if (c.rc == 0) {
            EXPECT_EQ(s->feature_fetch.points_row_bytes, c.row_bytes) << c.shape_bytes;
        }
        s->layer = nullptr;
    }
}

TEST_F(OraFeatureFetch, TheFidListOfABatchHoldsEachFidOnceAndZerosAfter)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY));
    struct Case {
        std::vector<int32_t> row_fids; /* the batch's rows in fid order */
        int32_t slots;
        std::vector<int32_t> list;
    };
    const Case cases[] = {
        {{5, 5, 7}, 3, {5, 7, 0}},
        {{3, 4, 9}, 100, {3, 4, 9}}, /* and 97 zeros */
        {{0, 2, 2, 2}, 4, {2, 0, 0, 0}},
        {{8}, 1, {8}},
    };
    for (const Case& c : cases) {
        zyltest::Stream s = scan_stream(c.slots, c.slots * 64);
        s->feature_scan = 0;
        ASSERT_EQ(db_alloc_feature_fetch_buffers(s.get()), 0);
        const auto n = static_cast<int32_t>(c.row_fids.size());
        s->row_order = static_cast<DB_ROW_ORDER*>(std::calloc(n, sizeof(DB_ROW_ORDER)));
        for (int32_t k = 0; k < n; ++k)
            s->row_order[k] = DB_ROW_ORDER{c.row_fids[k], k};
        s->shape_selected = 1;
        s->shape_column = 0;
        s->rows_fetched = n;
        s->rows_left = n - 1; /* the cursor stands on the batch's first row */
        int32_t count = -1;
        ASSERT_EQ(db_collect_batch_fids(s.get(), &count), 0);
        std::vector<int32_t> list(s->feature_fetch.fids, s->feature_fetch.fids + c.slots);
        std::vector<int32_t> expected = c.list;
        expected.resize(c.slots, 0);
        EXPECT_EQ(list, expected);
        int32_t listed = 0;
        for (int32_t v : c.list)
            listed += v > 0 ? 1 : 0;
        EXPECT_EQ(count, listed);
    }
}

TEST_F(OraFeatureFetch, TheFeaturesOfASearchListComeInFidOrderAndAnEmptyListThenAnotherWork)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY));
    const std::map<int32_t, std::string> stored = load(20);
    zyltest::Stream s = scan_stream(100, 1000000);
    s->feature_scan = 0;
    s->envelope_filter = 1; /* the search writes the list */
    ASSERT_EQ(db_alloc_feature_fetch_buffers(s.get()), 0);
    zyltest::ShapePtr shape = zyltest::empty_shape();
    s->feature = shape.get();
    const std::vector<std::vector<int32_t>> lists = {{12, 3, 5}, {}, {7}, {19, 1}};
    for (const std::vector<int32_t>& list : lists) {
        for (size_t k = 0; k < list.size(); ++k)
            s->feature_fetch.fids[k] = list[k];
        s->feature_fetch.search_fid_count = static_cast<int32_t>(list.size());
        ASSERT_EQ(db_fetch_features_by_fids(s.get()), 0) << s->error.err_msg1;
        /* the 97 (or more) slots after the list hold 0 */
        for (int32_t k = static_cast<int32_t>(list.size()); k < 100; ++k)
            ASSERT_EQ(s->feature_fetch.fids[k], 0) << k;
        const int rc = db_array_fetch_features(s.get());
        std::vector<std::string> got;
        if (rc == 0) {
            for (int32_t r = 0; r < s->feature_fetch.feature_rows; ++r) {
                s->feature_fetch.feature_row_order[r] = r;
            }
            while (db_copy_current_feature(s.get(), -1) == 0)
                got.push_back(std::to_string(shape->fid) + " " + std::to_string(shape->numofpts) +
                              " " + std::to_string(shape->entity) + " " +
                              zyltest::hex_of(shape.get()));
        } else {
            EXPECT_EQ(rc, 1403);
        }
        std::vector<int32_t> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::string> expected;
        for (int32_t fid : sorted)
            if (stored.count(fid) != 0)
                expected.push_back(stored.at(fid));
        EXPECT_EQ(got, expected) << list.size();
    }
}

TEST_F(OraFeatureFetch, ASearchKeepsTheValuesItReadAgainAndReadsAMissAgain)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_LOB));
    const std::map<int32_t, std::string> stored = load(20);
    /* rows of 32 bytes: the long lines 4, 9 and 19 arrive cut */
    zyltest::Stream s = scan_stream(10, 10 * 32);
    s->feature_scan = 0;
    s->envelope_filter = 1;
    ASSERT_EQ(db_alloc_feature_fetch_buffers(s.get()), 0);
    zyltest::ShapePtr shape = zyltest::empty_shape();
    s->feature = shape.get();
    std::vector<int32_t> list; /* the features of rows 4, 9 and 19 (long lines) and 3 */
    for (int32_t id : {4, 9, 19, 3})
        list.push_back(
            std::stoi(q("SELECT shape FROM " + business() + " WHERE id = " + std::to_string(id))));
    for (size_t k = 0; k < list.size(); ++k)
        s->feature_fetch.fids[k] = list[k];
    s->feature_fetch.search_fid_count = static_cast<int32_t>(list.size());
    ASSERT_EQ(db_fetch_features_by_fids(s.get()), 0);
    ASSERT_EQ(db_array_fetch_features(s.get()), 0);
    ASSERT_EQ(s->feature_fetch.feature_rows, 4);
    const DB_FEATURE_ARRAYS* a = db_feature_arrays(s.get());
    /* each row named by the caller twice (the test, then the delivery): the second copy of a
     * cut value comes from the cache; every copy gives the row's own bytes */
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t row = 0; row < 4; ++row) {
            s->feature_fetch.feature_rows_left = 4;
            ASSERT_EQ(db_copy_current_feature(s.get(), row), 0) << row;
            EXPECT_EQ(oratest::feature_text(shape.get()), stored.at(a->fids[row])) << row;
        }
        EXPECT_EQ(a->cache_count, 3) << pass; /* 4, 9 and 19, each once */
    }
    /* the cache emptied (the next list of the search): the copies read again */
    db_clear_points_cache(s.get());
    for (int32_t row = 0; row < 4; ++row) {
        s->feature_fetch.feature_rows_left = 4;
        ASSERT_EQ(db_copy_current_feature(s.get(), row), 0) << row;
        EXPECT_EQ(oratest::feature_text(shape.get()), stored.at(a->fids[row])) << row;
    }
    EXPECT_EQ(a->cache_count, 3);
}

TEST_F(OraFeatureFetch, ThePointKindsCopyTheSearchsPointAsAOnePointShape)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY));
    zyltest::Stream s = scan_stream(4, 4 * 64);
    s->feature_scan = 0;
    s->query_kind = 6;
    ASSERT_EQ(db_alloc_feature_fetch_buffers(s.get()), 0);
    EXPECT_EQ(s->feature_fetch.points_buffer, nullptr); /* no points are read by fid */
    DB_FEATURE_ARRAYS* a = db_feature_arrays(s.get());
    zyltest::ShapePtr shape = zyltest::empty_shape();
    s->feature = shape.get();
    for (int32_t row = 0; row < 3; ++row) {
        a->point_fids[row] = 40 + row;
        a->point_xs[row] = -5000 + row * 10;
        a->point_ys[row] = 7000 - row;
        s->feature_fetch.feature_row_order[row] = 2 - row;
    }
    s->feature_fetch.feature_rows = s->feature_fetch.feature_rows_left = 3;
    for (int32_t k = 0; k < 3; ++k) {
        ASSERT_EQ(db_copy_current_feature(s.get(), -1), 0);
        const int32_t row = 2 - k; /* the search's order of delivery */
        EXPECT_EQ(shape->fid, 40 + row);
        EXPECT_EQ(shape->entity, QM_ENTITY_POINT);
        EXPECT_EQ(shape->numofpts, 1);
        zyltest::ShapePtr decoded = zyltest::empty_shape();
        zyltest::load_buffer(decoded.get(), zyltest::buffer_of(shape.get()));
        decoded->numofpts = 1;
        ASSERT_EQ(VXS_feature_uncompress(1, decoded.get()), 0);
        EXPECT_EQ(zyltest::points_of(decoded.get()),
                  (std::vector<POINT>{{-5000 + row * 10, 7000 - row}}));
    }
    EXPECT_EQ(db_copy_current_feature(s.get(), -1), VX_STREAM_FINISHED);
}

} // namespace
