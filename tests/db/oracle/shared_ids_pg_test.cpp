/*
 * tests/db/oracle/shared_ids_pg_test.cpp
 *    Feature, raster and band ids of the shared server state against the private cluster, on
 *    handles of connections of the test role (the owner of the layers) and of a second login.
 *    The layer calls run in their form over a layer source, which hands them the test's
 *    record, as the layer cache will.
 *
 *    fids:      eleven draws from 101; the draws grow 1, 2, 4, ... 40 values a statement
 *               (30 round trips for 10,000 ids) and two connections never get one id twice;
 *               count 0, 2, -1; the minimum id; the end of the int32 range
 *    owners:    only the owner makes a missing sequence; another user gets -51
 *    start:     made from the callback's largest id, not for a layer without fid sequence,
 *               kept when it exists
 *    clear:     node and sequence gone, the stamp touched, the next draw makes it afresh
 *    rasters:   raster ids raised to the minimum, band ids not; another owner -1; clears
 *    setters:   the admin generators raised, never lowered
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "db/common/dbpq.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbs_sequence.h"
#include "db/oracle/shared.h"
#include "db/oracle/shared_ids.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

// Drives the feature, raster and generator id calls against a real PostgreSQL cluster and checks
// both their results and the sequences they leave behind. The fixture ties an SM_SERVER to its
// connection and three callbacks to a TestLayers record, so a test steers the next call by editing
// that record. The sequences lie in the schema named after the login, and the fixture drops them
// before and after each test. Feature ids come in blocks of ten per sequence value, held in the
// server's fid_cache, which TearDown frees.
constexpr const char* kAdmin = "idsadm";

/* The layer source of a test: one record, a largest feature id, a count of touches. */
struct TestLayers {
    LAYER layer{};
    int32_t max_fid = 0;
    // Non-zero makes test_info return this code instead of a layer, which is how a test makes the
    // layer's read fail.
    int32_t info_failure = 0;
    int touches = 0;
};

// Hands out a pointer into the TestLayers record, not a copy, so later edits by the test show
// through it. The failure code is tested before the id and so wins for any layer; on both failures
// the out pointer is already null.
int test_info(void* data, int32_t layer_id, const LAYER** out)
{
    auto* t = static_cast<TestLayers*>(data);
    *out = nullptr;
    if (t->info_failure != 0)
        return t->info_failure;
    if (layer_id != t->layer.layer_id)
        return VX_LAYER_NOT_FOUND;
    *out = &t->layer;
    return 0;
}

// Gives the same maximum whatever layer id is asked. A missing sequence starts one above it: 100
// makes 101 the first id.
int test_max_fid(void* data, int32_t, int32_t* max)
{
    *max = static_cast<TestLayers*>(data)->max_fid;
    return 0;
}

// Writes nothing to the database; the count alone tells a test how often the stamp would have been
// touched.
int test_touch(void* data)
{
    ++static_cast<TestLayers*>(data)->touches;
    return 0;
}

// gtest builds a new fixture object for each test, so server_ starts with an empty fid_cache and
// layers_ with no touches. Sequences in the database outlive that object and need the explicit
// drops.
class OraSharedIds : public oratest::PreparedSchemaTest {
  protected:
    OraSharedIds() : PreparedSchemaTest(kAdmin) {}
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns only from that function. The wrapper ends this
        // one as well, before it goes on to use look() and ctx().
        ASSERT_NO_FATAL_FAILURE(PreparedSchemaTest::SetUp());
        // The layer record carries the owner in upper case, while the schema keeps the login's own
        // spelling.
        owner_ = oratest::upper(zyltest::pg_settings().user);
        schema_ = zyltest::pg_settings().user;
        oratest::exec(look(), "CREATE SCHEMA IF NOT EXISTS " + schema_);
        // Needed here as well as in TearDown: a run that was cut off may have left i905 behind,
        // and an existing sequence keeps its position instead of starting from max_fid.
        drop_test_sequences();
        server_.ctx = ctx();
        layers_.layer.layer_id = 905;
        std::snprintf(layers_.layer.owner, sizeof layers_.layer.owner, "%s", owner_.c_str());
        layers_.max_fid = 100;
        // The source holds the address of layers_, so the tests can change max_fid, the owner or
        // the flags between two calls without building it again.
        source_ = SM_LAYER_SOURCE{&layers_, test_info, test_max_fid, test_touch};
    }
    void TearDown() override
    {
        sm_fid_cache_free(&server_);
        drop_test_sequences();
        AdminSchemaTest::TearDown();
    }
    void drop_test_sequences()
    {
        oratest::exec(look(),
                      "DO $$ DECLARE r record; BEGIN FOR r IN SELECT schemaname, sequencename "
                      "FROM pg_sequences WHERE schemaname = '" +
                          schema_ +
                          "' AND sequencename ~ '^(i9|zyl_[rb]id_9)' LOOP EXECUTE "
                          "format('DROP SEQUENCE %I.%I', r.schemaname, r.sequencename); END "
                          "LOOP; END $$");
    }
    int32_t take(SM_SERVER* s, int32_t count = 1)
    {
        return sm_layer_get_fid_range(s, layers_.layer.layer_id, count, &source_);
    }
    // The count comes back as text, so callers compare it with "0" or "1".
    std::string seq_count(const std::string& name)
    {
        return value("SELECT count(*) FROM pg_sequences WHERE schemaname = '" + schema_ +
                     "' AND sequencename = '" + name + "'");
    }

    std::string owner_, schema_;
    SM_SERVER server_{};
    TestLayers layers_;
    SM_LAYER_SOURCE source_{};
};

TEST_F(OraSharedIds, ElevenDrawsFrom101)
{
    std::vector<int32_t> got;
    for (int i = 0; i < 11; ++i)
        got.push_back(take(&server_));
    EXPECT_EQ(got, (std::vector<int32_t>{101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111}));
    const SM_FID_NODE* node = server_.fid_cache;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->layer_id, 905);
    EXPECT_EQ(node->next_fid, 112);
    // Counts what is left of the block in use: the eleventh draw opened 111 to 120 and took 111,
    // so 112 to 120 remain, nine ids.
    EXPECT_EQ(node->ids_left, 9u);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(value("SELECT increment_by || ' ' || max_value FROM pg_sequences WHERE "
                    "sequencename = 'i905'"),
              "10 2147483647");
}

TEST_F(OraSharedIds, DrawsGrowToFortyValuesAndTwoConnectionsNeverShareAnId)
{
    oratest::Context other_ctx = oratest::open_instance(kAdmin);
    ASSERT_NE(other_ctx, nullptr);
    SM_SERVER other{};
    other.ctx = other_ctx.get();
    // The sequence is made before the counter is read, and both shared openings follow it, so that
    // the measured trips are draws alone.
    ASSERT_EQ(sm_layer_set_fid_start(&server_, 905, nullptr, nullptr, &source_), 0);
    ASSERT_EQ(db_ctx_open_shared(ctx()), 0);
    ASSERT_EQ(db_ctx_open_shared(other.ctx), 0);

    std::set<int32_t> seen;
    const uint64_t before = pq_round_trips();
    // The two connections take turns, so their blocks interleave in the one sequence; a block
    // handed to both would show at once as a failed insert.
    for (int i = 0; i < 10000; ++i)
        for (SM_SERVER* s : {&server_, &other}) {
            const int32_t fid = take(s);
            ASSERT_GT(fid, 100);
            ASSERT_TRUE(seen.insert(fid).second) << fid << " twice";
        }
    // 10,000 ids need 1,000 sequence values. Draws of 1, 2, 4, 8, 16 and 32 give 63 in six trips;
    // the other 937 at 40 a trip take 24 more, so 30 for each connection.
    EXPECT_EQ(pq_round_trips() - before, 60u) << "30 draws for each connection's 10,000 ids";
    EXPECT_EQ(server_.fid_cache->last_draw, DB_FID_DRAW_MAX);
    // TearDown frees the cache of server_ only, so this one is freed here.
    sm_fid_cache_free(&other);
}

TEST_F(OraSharedIds, CountZeroTwoAndNegative)
{
    EXPECT_EQ(take(&server_, 2), VX_NOT_IMPLEMENTED);
    EXPECT_EQ(server_.fid_cache, nullptr);
    EXPECT_EQ(seq_count("i905"), "0") << "count 2 touches nothing";

    EXPECT_EQ(take(&server_, 0), 101) << "the missing sequence is made, nothing drawn";
    EXPECT_EQ(take(&server_, 0), 101);
    EXPECT_EQ(take(&server_), 101);
    EXPECT_EQ(take(&server_, 0), 102) << "the node's next id";
    EXPECT_EQ(take(&server_), 102);

    // Dropping the node gives up 103 to 110, the unused rest of its block. The sequence has moved
    // on by its increment of ten, hence 111 next.
    EXPECT_EQ(take(&server_, -1), 0);
    EXPECT_EQ(server_.fid_cache, nullptr) << "the node is dropped";
    EXPECT_EQ(take(&server_, 0), 111) << "the sequence's next value";
    EXPECT_EQ(take(&server_), 111) << "a new value: the rest of the block is lost";
}

TEST_F(OraSharedIds, MinimumIdRaisesTheStart)
{
    // The largest id alone would start the sequence at 1; the minimum of 50 wins.
    layers_.max_fid = 0;
    layers_.layer.minimum_id = 50;
    EXPECT_EQ(take(&server_), 50);
}

TEST_F(OraSharedIds, EndOfTheInt32Range)
{
    layers_.max_fid = 2147483640;
    std::vector<int32_t> got;
    for (int i = 0; i < 7; ++i)
        got.push_back(take(&server_));
    // A full block from 2147483641 would run to 2147483650, past int32. Seven ids fit, and the
    // sequence's maximum then stops a further value.
    EXPECT_EQ(got, (std::vector<int32_t>{2147483641, 2147483642, 2147483643, 2147483644, 2147483645,
                                         2147483646, 2147483647}))
        << "the last block is cut at the int32 maximum";
    EXPECT_EQ(take(&server_), VX_DBMS_ERROR) << "the sequence is used up";
    EXPECT_EQ(take(&server_, 0), VX_DBMS_ERROR) << "no next id";
}

TEST_F(OraSharedIds, OnlyTheOwnerMakesTheSequence)
{
    std::snprintf(layers_.layer.owner, sizeof layers_.layer.owner, "SOMEONE");
    EXPECT_EQ(take(&server_), VX_DBMS_ERROR);
    EXPECT_EQ(take(&server_, 0), VX_DBMS_ERROR);
    // Unlike a draw, setting the start for a layer of another owner is no failure: it returns 0
    // and makes nothing.
    EXPECT_EQ(sm_layer_set_fid_start(&server_, 905, nullptr, nullptr, &source_), 0);
    EXPECT_EQ(seq_count("i905"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM pg_namespace WHERE nspname = 'someone'"), "0");
    layers_.info_failure = VX_DBMS_NOT_SUPPORTED;
    EXPECT_EQ(take(&server_), VX_DBMS_NOT_SUPPORTED) << "the layer's read is the result";
}

TEST_F(OraSharedIds, SetFidStart)
{
    // Captures nothing, so that it converts to a plain function pointer; the id to return travels
    // through the data pointer.
    auto callback = [](void* data, int32_t layer_id) -> int32_t {
        EXPECT_EQ(layer_id, 905);
        return *static_cast<int32_t*>(data);
    };
    int32_t highest = 700;
    layers_.layer.minimum_id = 5000; /* the start is not raised to it */
    layers_.layer.eflags = 0x8000000;
    EXPECT_EQ(sm_layer_set_fid_start(&server_, 905, callback, &highest, &source_), 0);
    EXPECT_EQ(seq_count("i905"), "0") << "geometry in the business table: no sequence";
    layers_.layer.eflags = 0;
    highest = -37;
    // A negative id from the callback is passed back as the result and makes no sequence, or the
    // later call with 700 could not lead to 701.
    EXPECT_EQ(sm_layer_set_fid_start(&server_, 905, callback, &highest, &source_), -37);
    highest = 700;
    EXPECT_EQ(sm_layer_set_fid_start(&server_, 905, callback, &highest, &source_), 0);
    highest = 900;
    EXPECT_EQ(sm_layer_set_fid_start(&server_, 905, callback, &highest, &source_), 0);
    EXPECT_EQ(take(&server_), 701) << "made once, from the callback's id";
}

TEST_F(OraSharedIds, ClearFidsDropsNodeAndSequence)
{
    EXPECT_EQ(take(&server_), 101);
    ASSERT_EQ(seq_count("i905"), "1");
    EXPECT_EQ(sm_layer_clear_fids(&server_, 905, &source_), 0);
    EXPECT_EQ(server_.fid_cache, nullptr);
    EXPECT_EQ(seq_count("i905"), "0");
    EXPECT_EQ(layers_.touches, 1);
    // Raised so that 301 can only come from a new sequence; the old one would have gone on with
    // 111.
    layers_.max_fid = 300;
    EXPECT_EQ(take(&server_), 301) << "made afresh from the largest id";
    EXPECT_EQ(sm_layer_clear_fids(&server_, 905, &source_), 0);
    EXPECT_EQ(sm_layer_clear_fids(&server_, 905, &source_), 0) << "nothing left is no failure";
}

int32_t raster_max(void* data, const VX_RASCOLINFO*)
{
    return *static_cast<int32_t*>(data);
}

TEST_F(OraSharedIds, RasterAndBandIds)
{
    VX_RASCOLINFO column{};
    column.rastercolumn_id = 907;
    column.minimum_id = 1000;
    std::snprintf(column.owner, sizeof column.owner, "%s", owner_.c_str());
    int32_t highest = 41, id = 0;
    // The callback's 41 would give 42, but the minimum of 1000 is higher. The band ids below share
    // the column and the callback, yet start at 42.
    EXPECT_EQ(SM_raster_get_id(&server_, &column, raster_max, &highest, &id), 0);
    EXPECT_EQ(id, 1000) << "raised to the minimum id";
    EXPECT_EQ(SM_raster_get_id(&server_, &column, raster_max, &highest, &id), 0);
    EXPECT_EQ(id, 1001);
    EXPECT_EQ(SM_rasterband_get_id(&server_, &column, raster_max, &highest, &id), 0);
    EXPECT_EQ(id, 42) << "band ids start above the largest, whatever the minimum";
    EXPECT_EQ(SM_raster_return_id(&server_, &column, 1001), 0);
    EXPECT_EQ(SM_raster_get_id(&server_, &column, raster_max, &highest, &id), 0);
    EXPECT_EQ(id, 1002) << "nothing given back is used again";

    EXPECT_EQ(SM_raster_clear_ids(&server_, &column), 0);
    EXPECT_EQ(seq_count("zyl_rid_907"), "0");
    EXPECT_EQ(SM_rasterband_clear_ids(&server_, &column), 0);
    EXPECT_EQ(seq_count("zyl_bid_907"), "0");

    std::snprintf(column.owner, sizeof column.owner, "SOMEONE");
    id = 5;
    // For another owner the call fails and leaves the output id as it was, which the 5 set
    // beforehand shows.
    EXPECT_EQ(SM_raster_get_id(&server_, &column, raster_max, &highest, &id), -1);
    EXPECT_EQ(SM_rasterband_get_id(&server_, &column, raster_max, &highest, &id), -1);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(SM_raster_clear_ids(&server_, &column), 0);
    std::snprintf(column.owner, sizeof column.owner, "%s", owner_.c_str());
    highest = -37;
    // The callback's own code is not passed on here: -37 becomes -1, unlike in
    // sm_layer_set_fid_start.
    EXPECT_EQ(SM_raster_get_id(&server_, &column, raster_max, &highest, &id), -1);
    EXPECT_EQ(seq_count("zyl_rid_907"), "0");
}

TEST_F(OraSharedIds, SettersRaiseNeverLower)
{
    struct Setter {
        const char* sequence;
        int (*set)(SM_SERVER*, int32_t);
        // With 0, setting 40 makes 40 the next value. With 1, 40 itself counts as used and 41
        // comes next.
        int32_t add; /* the id the generator must not give again is the value + add - 1 */
    };
    const Setter setters[] = {
        {"state_id_generator_nc", SM_next_state_id_set, 0},
        {"metadata_id_generator", SM_next_metadata_id_set, 0},
        {"locator_id_generator", SM_next_locator_id_set, 0},
        {"version_id_generator", SM_next_version_id_set, 0},
        {"layer_id_generator", SM_available_layer_ids_set, 0},
        {"rastercolumn_id_generator", SM_available_rastercolumn_ids_set, 0},
        {"state_id_generator_nc", SM_default_state_id_set, 1},
    };
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.sequence);
        const std::string name = std::string(kAdmin) + "." + s.sequence;
        // The result is ignored, as the generator may not exist. Making it anew also matters
        // because state_id_generator_nc is in the table twice, and the second pass must not start
        // from the first one's position.
        db_sequence_drop(ctx(), name.c_str());
        ASSERT_EQ(db_sequence_create(ctx(), name.c_str(), 1, 1, UINT32_MAX, 0, 1), 0);
        uint32_t v = 0;
        EXPECT_EQ(s.set(&server_, 40), 0);
        ASSERT_EQ(db_sequence_get_nextval(ctx(), name.c_str(), &v), 0);
        EXPECT_EQ(v, 40u + s.add);
        EXPECT_EQ(s.set(&server_, 10), 0);
        ASSERT_EQ(db_sequence_get_nextval(ctx(), name.c_str(), &v), 0);
        EXPECT_EQ(v, 41u + s.add) << "never lowered";
        EXPECT_EQ(s.set(&server_, 0), 0);
        EXPECT_EQ(s.set(nullptr, 50), VX_INVALID_POINTER);
    }
    EXPECT_EQ(SM_next_metadata_id_set(&server_, 5), 0) << "already past it";
    db_sequence_drop(ctx(), (std::string(kAdmin) + ".metadata_id_generator").c_str());
    // A setter does not make a missing generator; it reports it.
    EXPECT_EQ(SM_next_metadata_id_set(&server_, 5), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(SM_return_layer_id(&server_, 3), 0);
    EXPECT_EQ(SM_return_rastercolumn_id(&server_, 3), 0);
    EXPECT_EQ(SM_return_registration_id(&server_, 3), 0);
    EXPECT_EQ(SM_return_layer_id(nullptr, 3), VX_INVALID_POINTER);
}

} // namespace
