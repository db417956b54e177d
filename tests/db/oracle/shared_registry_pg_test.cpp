/*
 * tests/db/oracle/shared_registry_pg_test.cpp
 *    The shared registration cache and the row-id ranges against the private cluster, on
 *    handles of connections of the test role (the owner of the tables) and of a second login.
 *    The calls run in their form over a registry source, which gives them the test's largest
 *    row ids and raster columns, as the registry layer will; the stamps are the instance's.
 *
 *    fragments: the minimum-id rules; rows with no usable range refused and deleted, others
 *               untouched; the table's grants
 *    ranges:    blocks of 16 joined in one draw; at most what was asked handed out, the rest
 *               held; held ranges handed out first; waiting fragments taken together in one
 *               statement after the test that finds them, adjacent ones joined; fragments
 *               another session holds left, blocks drawn instead; a give-back of many ranges
 *               joins the adjacent ones; a sequence dropped and made again drawn from by the
 *               same session; give-backs joined or sent on; after a test that found none, a
 *               refill tests again only once a write of fragments was announced; two
 *               connections drawing interleaved keep every run of their draws (nothing written
 *               back) and a dropped cache gives them all back in one statement
 *    sequences: made by the owner from the largest row id and the minimum id; another user
 *               -51 with its message; set moves it to the minimum and to increment 1
 *    two connections drawing 100,000 row ids and fids each at once: no id twice; a closed
 *               handle's held range reused by the other
 *    cache:     find by name keeps the caller's privileges; a cache hit needs an empty database;
 *               a touch moves the stamp and every handle drops its cache, giving its ranges back
 *    lists:     by id mask and by flag mask
 *    operate, clear
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/buffer_alloc.h"
#include "common/bitmap.h"
#include "db/common/dbpq.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbs_init.h"
#include "db/oracle/dbs_registry.h"
#include "db/oracle/dbs_sequence.h"
#include "db/oracle/shared.h"
#include "db/oracle/shared_ids.h"
#include "db/oracle/shared_registry.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

// Many SQL texts below spell this schema out as regadm, so the two have to be changed together.
constexpr const char* kAdmin = "regadm";

struct TestRegistry {
    // The largest row id the table claims to hold. A sequence made for it starts one above, as 99
    // gives 100, unless the minimum id is higher.
    uint32_t max_rowid = 0;
    // Counts how often the largest row id was asked for. It stays 0 as long as no sequence has to
    // be made or checked.
    int reads = 0;
};

int test_max_rowid(void* data, const REGISTRATION*, uint32_t* max)
{
    // The registration is ignored: one largest row id stands for every table of the handle.
    auto* t = static_cast<TestRegistry*>(data);
    ++t->reads;
    *max = t->max_rowid;
    return 0;
}

int no_rastercolumn(void*, const REGISTRATION*, VX_RASCOLINFO*)
{
    // sm_shared_registration_set takes this code as success, so tables without raster columns need
    // no further setup.
    return VX_RASTER_COLUMN_NOT_FOUND;
}

int no_max(void*, int32_t, int32_t* max)
{
    *max = 0;
    return 0;
}

// Declared ahead because Handle::open takes its address, while its body needs Handle to be
// complete.
int handle_max_rowid(void* data, const REGISTRATION* r, uint32_t* max);

/* A handle of a connection with the test's source: its largest row ids, no raster columns,
 * and the instance's registry stamp, read and written as the SM_ calls do. */
struct Handle {
    // Zero-initialised and filled by hand rather than by SM_server_open, so the registry calls run
    // without the shared state a master would make.
    SM_SERVER server{};
    // The instance's own source. Only its two stamp functions are used, reached through the
    // forwarding functions below.
    SM_REGISTRY_SOURCE db{};
    SM_REGISTRY_SOURCE source{};
    TestRegistry* registry = nullptr;
    // source keeps a pointer to this Handle, so an opened Handle must not be copied or moved.
    void open(DB_CONTEXT* ctx, TestRegistry* r)
    {
        server.ctx = ctx;
        server.registry_stamp.stamp = 1;
        db = sm_registry_source_db(&server);
        registry = r;
        // The values go by position: the data pointer, the largest row id, the raster column, the
        // largest raster id, the largest band id, then the stamp's read and write. no_max
        // therefore stands twice, for raster and for band ids.
        source = SM_REGISTRY_SOURCE{this,   handle_max_rowid, no_rastercolumn, no_max,
                                    no_max, stamp_read,       stamp_write};
    }
    // Dropping the cache writes the ids still held to the fragment table, so the connection has to
    // be open. The handle can be opened again afterwards, and some tests do this to start with an
    // empty cache.
    void close()
    {
        sm_registration_cache_drop(&server);
        sm_fid_cache_free(&server);
    }
    static int stamp_read(void* data, int32_t* stamp)
    {
        auto* h = static_cast<Handle*>(data);
        // The instance's function needs its own data pointer; the one passed in here is the
        // Handle.
        return h->db.stamp_read(h->db.data, stamp);
    }
    static int stamp_write(void* data, int32_t stamp)
    {
        auto* h = static_cast<Handle*>(data);
        return h->db.stamp_write(h->db.data, stamp);
    }
};

int handle_max_rowid(void* data, const REGISTRATION* r, uint32_t* max)
{
    return test_max_rowid(static_cast<Handle*>(data)->registry, r, max);
}

/* A handle on a second connection of the instance, with a registry of its own (opened when
 * the connection is). */
struct OtherHandle : Handle {
    // Nothing closes the handle when it is destroyed. A test calls close() itself while this
    // connection lives, or the ids still held are not given back.
    oratest::Context ctx = oratest::open_instance(kAdmin);
    TestRegistry own_registry;
    OtherHandle()
    {
        // A constructor cannot report a fatal failure, so without a connection the handle stays
        // unopened and each test asserts ctx first.
        if (ctx != nullptr)
            open(ctx.get(), &own_registry);
    }
};

class OraSharedRegistry : public oratest::PreparedSchemaTest {
  protected:
    OraSharedRegistry() : PreparedSchemaTest(kAdmin) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PreparedSchemaTest::SetUp());
        ASSERT_EQ(DB_instance_registry_table_create(ctx(), nullptr), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
        ASSERT_EQ(DBS_rowid_fragments_table_create(ctx(), nullptr), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
        ASSERT_EQ(DBS_tables_modified_table_create(ctx(), nullptr), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
        // The tables are made on the tested connection, while their rows are written and read
        // through look(); without the commit the second connection would not see the tables.
        ASSERT_EQ(db_oci_commit(ctx()), 0);
        // Puts the stamp far in the past, so that a touch surely moves it forward. One test
        // expects this moment as 1577836800 seconds.
        oratest::exec(look(), "UPDATE regadm.zyl_tables_modified SET time_last_modified = "
                              "'2020-01-01'");
        // The registry holds owners in upper case, while the schema for the sequences carries the
        // login's name as it is.
        owner_ = oratest::upper(zyltest::pg_settings().user);
        schema_ = zyltest::pg_settings().user;
        oratest::exec(look(), "CREATE SCHEMA IF NOT EXISTS " + schema_);
        // The sequences lie in the login's schema, not in regadm, so any left there have to be
        // dropped by name before the first draw.
        drop_sequences();
        // The four rows differ where the tests need it: 801 has a minimum id of 20, 802 has both
        // flags 0x2 and 0x4, 803 belongs to another owner, and 804 has 0x4 only.
        register_table(801, owner_, "PARCELS", 0x2, 20);
        register_table(802, owner_, "ROADS", 0x2 | 0x4, 1);
        register_table(803, "SOMEONE", "RIVERS", 0x2, 1);
        register_table(804, owner_, "PLAIN", 0x4, 1);
        h_.open(ctx(), &registry_);
    }
    void TearDown() override
    {
        // Has to come before the tables and the connection go, since closing the handle may write
        // fragments.
        h_.close();
        drop_sequences();
        AdminSchemaTest::TearDown();
    }
    void drop_sequences()
    {
        // r803 is not listed because its owner is another user, and the calls refuse to make that
        // sequence.
        oratest::exec(look(), "DROP SEQUENCE IF EXISTS " + schema_ + ".r801, " + schema_ +
                                  ".r802, " + schema_ + ".r804");
    }
    void register_table(int32_t id, const std::string& owner, const std::string& table,
                        int32_t flags, int32_t minimum)
    {
        // Written straight to the table, past the shared calls. Neither the cache nor the stamp
        // learns of the row, which the test of unregistered names relies on.
        oratest::exec(look(), "INSERT INTO regadm.table_registry (registration_id, table_name, "
                              "owner, rowid_column, object_flags, registration_date, "
                              "minimum_id) VALUES (" +
                                  std::to_string(id) + ", '" + table + "', '" + owner +
                                  "', 'OBJECTID', " + std::to_string(flags) + ", 1000, " +
                                  std::to_string(minimum) + ")");
    }
    std::vector<std::string> fragments(int32_t id)
    {
        // Each row reads "first,count", so the ids 105 to 114 come back as "105,10", ordered by
        // number and not by text.
        return oratest::rows(look(), "SELECT first_id || ',' || id_count FROM "
                                     "regadm.rowid_fragments WHERE registration_id = " +
                                         std::to_string(id) + " ORDER BY first_id");
    }
    void plant(int32_t id, int64_t first, int64_t count)
    {
        // Goes around db_rowid_fragment_put, which refuses ranges without valid ids. That is why
        // the values are signed 64-bit and may be negative, zero or too large.
        oratest::exec(look(), "INSERT INTO regadm.rowid_fragments VALUES (" + std::to_string(id) +
                                  ", " + std::to_string(first) + ", " + std::to_string(count) +
                                  ")");
    }
    int range(Handle* h, int32_t id, uint32_t count, uint32_t* first, uint32_t* n)
    {
        return sm_registration_get_rowid_range(&h->server, id, count, first, n, &h->source);
    }
    /* Notices reach a listening session a moment after the commit that sends them: waits
     * (at most five seconds) until the handle's shared session has input to read. */
    static bool notice_waits(Handle* h)
    {
        DbPqSession* shared = db_ctx_shared_session(h->server.ctx);
        if (shared == nullptr)
            return false;
        // The poll only looks whether input is there and leaves it unread, so the next refill
        // still finds the notice. A timeout (0) and an error (-1) both come out as false.
        pollfd p{PQsocket(shared->conn), POLLIN, 0};
        return poll(&p, 1, 5000) == 1;
    }
    SM_REGISTRATION_ENTRY* entry(Handle* h, int32_t id)
    {
        // The pointer is good only until the cache is dropped, so a test that closes the handle or
        // changes the stamp has to look the entry up again.
        for (SM_REGISTRATION_ENTRY* e = h->server.registration_cache; e != nullptr; e = e->next)
            if (e->registration.registration_id == id)
                return e;
        return nullptr;
    }

    std::string owner_, schema_;
    TestRegistry registry_;
    Handle h_;
};

TEST(OraRowidFragments, MinimumIdRules)
{
    struct Case {
        int32_t minimum;
        uint32_t first, count;
        int usable;
        uint32_t out_first, out_count;
    };
    // With the minimum 20, (15,10) covers 15 to 24 and is cut to (20,5), while (10,10) ends at 19
    // and is refused. (19,2) keeps its last id as (20,1). A minimum of 0 or 1 cuts nothing, and a
    // count of 0 is refused.
    const Case cases[] = {
        {20, 5, 10, 0, 0, 0}, {20, 15, 10, 1, 20, 5}, {20, 10, 10, 0, 0, 0}, {20, 20, 3, 1, 20, 3},
        {1, 7, 1, 1, 7, 1},   {0, 7, 1, 1, 7, 1},     {20, 19, 2, 1, 20, 1}, {5, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + ": " + std::to_string(c.first) + "," +
                     std::to_string(c.count));
        uint32_t f = c.first, n = c.count;
        // The range is passed in and out through the same two variables. What they hold after a
        // refusal is not checked, so a caller should not rely on it.
        EXPECT_EQ(db_rowid_fragment_usable(c.minimum, &f, &n), c.usable);
        if (c.usable) {
            EXPECT_EQ(f, c.out_first);
            EXPECT_EQ(n, c.out_count);
        }
    }
}

TEST_F(OraSharedRegistry, FragmentsBelowTheMinimumAreDroppedOrCut)
{
    plant(801, 5, 10);
    plant(801, 15, 10);
    uint32_t first = 0, n = 0;
    // The 100 asked for are not filled up from the sequence: the first usable fragment alone
    // answers the request.
    ASSERT_EQ(range(&h_, 801, 100, &first, &n), 0);
    EXPECT_EQ(first, 20u);
    EXPECT_EQ(n, 5u) << "a fragment is handed out as it is, however much was asked";
    EXPECT_TRUE(fragments(801).empty()) << "(5,10) dropped, (15,10) taken";
    EXPECT_EQ(registry_.reads, 0) << "no sequence touched";
}

TEST_F(OraSharedRegistry, PlantedFragmentsWithoutIdsAreRefusedAndDeleted)
{
    plant(801, 300, -5);
    plant(801, 0, 10);
    plant(801, 310, 0);
    // Covers the ids 2147483640 to 2147483739 and so runs past the int32 maximum of 2147483647.
    plant(801, 2147483640, 100);
    plant(802, 500, -3);
    plant(801, 400, 4);
    uint32_t first = 0, n = 0;
    // The rows are gone through by rising first id. Those at 0, 300 and 310 are refused and
    // deleted on the way to 400, while the one at 2147483640 lies behind it and stays for the next
    // take.
    ASSERT_EQ(db_rowid_fragment_take(ctx(), 801, &first, &n), 0);
    EXPECT_EQ(first, 400u);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(fragments(801), (std::vector<std::string>{"2147483640,100"}))
        << "every refused row before it is deleted";
    EXPECT_EQ(fragments(802), (std::vector<std::string>{"500,-3"}))
        << "another registration's rows are not read";
    EXPECT_EQ(db_rowid_fragment_take(ctx(), 801, &first, &n), DB_FRAGMENTS_EMPTY)
        << "ids past the int32 maximum are refused too";
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(fragments(801).empty());
    EXPECT_EQ(db_rowid_fragment_put(ctx(), 801, 10, 0), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_rowid_fragment_put(ctx(), 801, 0, 10), VX_INVALID_PARAM_VALUE);
    // The last id would be 2147483640 + 9 - 1 = 2147483648, one past the int32 maximum; a count of
    // 8 would just fit.
    EXPECT_EQ(db_rowid_fragment_put(ctx(), 801, 2147483640u, 9), VX_INVALID_PARAM_VALUE);
    EXPECT_TRUE(fragments(801).empty());
    // Draining deletes a registration's rows whether they are usable or not, so the planted
    // (500,-3) goes too.
    ASSERT_EQ(db_rowid_fragments_drain(ctx(), 802), 0);
    EXPECT_TRUE(fragments(802).empty());
}

TEST_F(OraSharedRegistry, FragmentTableGrants)
{
    EXPECT_EQ(value("SELECT string_agg(privilege_type, ',' ORDER BY privilege_type) FROM "
                    "information_schema.role_table_grants WHERE table_schema = 'regadm' AND "
                    "table_name = 'rowid_fragments' AND grantee = '" +
                    zyltest::instance_role() + "'"),
              "DELETE,INSERT,SELECT");
    // UPDATE is granted on one column only and so does not appear among the table's grants above.
    // PostgreSQL asks for UPDATE on at least one column before a role may lock rows with SELECT
    // ... FOR UPDATE.
    EXPECT_EQ(value("SELECT string_agg(column_name, ',') FROM "
                    "information_schema.column_privileges WHERE table_schema = 'regadm' AND "
                    "table_name = 'rowid_fragments' AND privilege_type = 'UPDATE' AND grantee = "
                    "'" +
                    zyltest::instance_role() + "'"),
              "id_count");
    // Making the table again is an error with a code of its own, not a silent success.
    EXPECT_EQ(DBS_rowid_fragments_table_create(ctx(), nullptr), VX_TABLE_EXISTS);
}

TEST_F(OraSharedRegistry, BlocksOfSixteenJoinInOneDraw)
{
    registry_.max_rowid = 99;
    uint32_t first = 0, n = 0;
    // 40 ids need three blocks of 16, which are 100 to 147. The caller gets 100 to 139, and the
    // handle keeps 140 to 147.
    ASSERT_EQ(range(&h_, 802, 40, &first, &n), 0);
    EXPECT_EQ(first, 100u) << "made above the largest row id";
    EXPECT_EQ(n, 40u) << "at most what was asked";
    const SM_REGISTRATION_ENTRY* e = entry(&h_, 802);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->increment, 16);
    EXPECT_EQ(e->range_held, 1);
    EXPECT_EQ(e->next_rowid, 140u);
    EXPECT_EQ(e->ids_left, 8u) << "three blocks, 48 ids";
    // The sequence gives the first id of a block, so three draws return 100, 116 and 132, and the
    // last value is 132 although ids up to 147 are taken.
    EXPECT_EQ(value("SELECT last_value || ' ' || increment_by || ' ' || max_value FROM "
                    "pg_sequences WHERE sequencename = 'r802'"),
              "132 16 2147483647");

    ASSERT_EQ(range(&h_, 802, 5, &first, &n), 0);
    EXPECT_EQ(first, 140u);
    EXPECT_EQ(n, 5u);
    // After the five ids from 140, three are left (145 to 147). They are the whole answer to a
    // request for 20; a caller has to ask again for the rest.
    ASSERT_EQ(range(&h_, 802, 20, &first, &n), 0);
    EXPECT_EQ(first, 145u);
    EXPECT_EQ(n, 3u) << "the held range first, even when smaller than asked";
    EXPECT_EQ(entry(&h_, 802)->range_held, 0);
    ASSERT_EQ(range(&h_, 802, 0, &first, &n), 0);
    EXPECT_EQ(n, 0u) << "nothing asked, nothing drawn";
    EXPECT_EQ(first, 0u);
}

TEST_F(OraSharedRegistry, RefillsGrowToFortyBlocksAndTakeOneRoundTripEach)
{
    uint32_t first = 0, n = 0;
    ASSERT_EQ(range(&h_, 802, 1, &first, &n), 0);
    ASSERT_EQ(first, 1u);
    // Opens the shared session ahead of the count, so that connecting is not counted as round
    // trips.
    ASSERT_EQ(db_ctx_open_shared(ctx()), 0);
    std::set<uint32_t> seen{first};
    const uint64_t before = pq_round_trips();
    // The first call already gave one id, so the loop needs 10,000 more. 15 are held and the five
    // growing refills bring 992, which leaves 8,993, or 15 refills of 640. That makes the 20 round
    // trips expected below.
    while (seen.size() < 10001) {
        ASSERT_EQ(range(&h_, 802, 1, &first, &n), 0);
        ASSERT_EQ(n, 1u);
        ASSERT_TRUE(seen.insert(first).second) << first << " twice";
    }
    /* 15 ids held from the first block, then refills of 2, 4, 8, 16, 32 blocks (992 ids) and
     * 15 of 40 blocks (640 ids each) */
    EXPECT_EQ(pq_round_trips() - before, 20u);
    // A refill takes more blocks than the one before until it reaches 40, where it stays.
    EXPECT_EQ(entry(&h_, 802)->last_draw, 40);
    EXPECT_EQ(*seen.rbegin(), 10001u) << "no other server drew: the ids are contiguous";
}

TEST_F(OraSharedRegistry, AFragmentIsTakenBeforeAnyValueIsDrawn)
{
    uint32_t first = 0, n = 0;
    // Asking for exactly one block makes the sequence and leaves nothing held, so the close below
    // gives no fragment back that could disturb the test.
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0);
    const std::string before =
        value("SELECT last_value FROM pg_sequences WHERE sequencename = 'r802'");
    // Closing and opening again empties the cache, so the next request has to refill.
    h_.close();
    h_.open(ctx(), &registry_);
    plant(802, 300, -1); /* refused, not taken for a drawn value */
    plant(802, 700, 5);
    ASSERT_EQ(range(&h_, 802, 2, &first, &n), 0);
    EXPECT_EQ(first, 700u);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(entry(&h_, 802)->ids_left, 3u) << "the rest of the fragment is held";
    EXPECT_EQ(value("SELECT last_value FROM pg_sequences WHERE sequencename = 'r802'"), before)
        << "nothing drawn while a fragment was there";
    EXPECT_TRUE(fragments(802).empty());
}

TEST_F(OraSharedRegistry, WaitingFragmentsAreTakenTogetherInOneStatementAndAdjacentOnesJoin)
{
    uint32_t first = 0, n = 0;
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0); /* the sequence made, nothing held */
    const std::string before =
        value("SELECT last_value FROM pg_sequences WHERE sequencename = 'r802'");
    h_.close();
    h_.open(ctx(), &registry_);
    // Asks for no ids, only to have the registration read now. Otherwise that reading would count
    // among the round trips measured below.
    ASSERT_EQ(range(&h_, 802, 0, &first, &n), 0); /* the entry and its increment read */
    plant(802, 305, 11);
    plant(802, 300, 5);
    plant(802, 400, -2);
    plant(802, 500, 3);
    plant(802, 900, 7); /* beyond the four a request of four blocks takes */
    ASSERT_EQ(db_ctx_open_shared(ctx()), 0);
    const uint64_t trips = pq_round_trips();
    // 64 ids are four blocks, so the take covers four rows: (300,5), (305,11), (400,-2) and
    // (500,3). The first two cover 300 to 315 without a gap and come back as one range of 16.
    ASSERT_EQ(range(&h_, 802, 64, &first, &n), 0);
    EXPECT_EQ(pq_round_trips() - trips, 2u) << "the test that finds them, then one take";
    EXPECT_EQ(first, 300u);
    EXPECT_EQ(n, 16u) << "(300,5) and (305,11) joined";
    EXPECT_EQ(fragments(802), (std::vector<std::string>{"900,7"}))
        << "the refused row deleted with the taken ones";
    ASSERT_EQ(range(&h_, 802, 64, &first, &n), 0);
    EXPECT_EQ(first, 500u);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(pq_round_trips() - trips, 2u) << "the rest of the take was held";
    EXPECT_EQ(value("SELECT last_value FROM pg_sequences WHERE sequencename = 'r802'"), before)
        << "nothing drawn while fragments waited";
}

TEST_F(OraSharedRegistry, FragmentsAnotherSessionHoldsAreLeftAndBlocksDrawn)
{
    uint32_t first = 0, n = 0;
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0);
    ASSERT_EQ(first, 1u);
    plant(802, 700, 5);
    // The open transaction on look() keeps the row locked until the ROLLBACK. The refill has to
    // pass over it; waiting would hang the test, as both run in one thread.
    oratest::exec(look(), "BEGIN");
    oratest::exec(look(), "SELECT 1 FROM regadm.rowid_fragments WHERE registration_id = 802 "
                          "FOR UPDATE");
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0) << "no wait for the other session";
    EXPECT_EQ(first, 17u) << "a block drawn";
    EXPECT_EQ(n, 16u);
    oratest::exec(look(), "ROLLBACK");
    EXPECT_EQ(fragments(802), (std::vector<std::string>{"700,5"}));
}

TEST_F(OraSharedRegistry, AGiveBackOfManyRangesJoinsTheAdjacentOnesOfARegistration)
{
    // In order of first id, 801 has (100,10), (110,5) and (115,1), which join to (100,16), while
    // (200,3) stays apart. (0,4) holds no valid first id and is left out. The range of 802 begins
    // at 115 too but is kept separate.
    ASSERT_EQ(db_rowid_fragments_put(ctx(), {{801, {110, 5}},
                                             {802, {115, 5}},
                                             {801, {200, 3}},
                                             {801, {100, 10}},
                                             {801, {0, 4}},
                                             {801, {115, 1}}}),
              0);
    EXPECT_EQ(fragments(801), (std::vector<std::string>{"100,16", "200,3"}));
    EXPECT_EQ(fragments(802), (std::vector<std::string>{"115,5"})) << "another registration's";
}

TEST_F(OraSharedRegistry, ASequenceDroppedAndMadeAgainIsDrawnFromByTheSameSession)
{
    uint32_t first = 0, n = 0;
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0);
    ASSERT_EQ(first, 1u);
    // Dropped through the other connection, behind the back of a session that has already drawn
    // from it. The sequence made next has the same name but is a new object.
    oratest::exec(look(), "DROP SEQUENCE " + schema_ + ".r802");
    // Chosen far above the ids drawn so far, so that 1000 can only come from a sequence made anew.
    registry_.max_rowid = 999;
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(first, 1000u) << "made again above the largest row id, and drawn from";
    EXPECT_EQ(n, 16u);
}

TEST_F(OraSharedRegistry, MinimumIdRaisesTheSequenceStart)
{
    // One above the largest row id would be 4; the minimum id of 801 is 20, and the higher of the
    // two wins.
    registry_.max_rowid = 3;
    uint32_t first = 0, n = 0;
    ASSERT_EQ(range(&h_, 801, 16, &first, &n), 0);
    EXPECT_EQ(first, 20u);
    EXPECT_EQ(n, 16u);
}

TEST_F(OraSharedRegistry, GiveBacksJoinTheHeldRangeOrGoToTheFragments)
{
    REGISTRATION r{};
    // Reads the registration into the cache. Only an entry there can hold a range given back;
    // without one the range goes to the fragment table, as 801 shows below.
    ASSERT_EQ(sm_shared_registration_get(&h_.server, 802, &r, &h_.source), 0);
    SM_REGISTRATION_ENTRY* e = entry(&h_, 802);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(sm_registration_return_rowid_range(&h_.server, 802, 110, 5), 0);
    EXPECT_EQ(e->range_held, 1);
    // 100 to 109 ends right below the held 110 to 114, so the two join to 100 to 114 without a
    // write to the database.
    ASSERT_EQ(sm_registration_return_rowid_range(&h_.server, 802, 100, 10), 0);
    EXPECT_EQ(e->next_rowid, 100u);
    EXPECT_EQ(e->ids_left, 15u) << "(100,10) + (110,5) -> (100,15)";
    EXPECT_TRUE(fragments(802).empty());

    uint32_t first = 0, n = 0;
    ASSERT_EQ(range(&h_, 802, 5, &first, &n), 0);
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(e->next_rowid, 105u);
    EXPECT_EQ(e->ids_left, 10u);

    // 200 to 209 does not touch the held 105 to 114. An entry holds one given-back range, so the
    // higher one stays and the lower one is written as a fragment.
    ASSERT_EQ(sm_registration_return_rowid_range(&h_.server, 802, 200, 10), 0);
    EXPECT_EQ(e->next_rowid, 200u);
    EXPECT_EQ(e->ids_left, 10u) << "the higher range is kept";
    EXPECT_EQ(fragments(802), (std::vector<std::string>{"105,10"}));
    // An empty range is accepted and leaves nothing behind, neither in the entry nor in the table.
    ASSERT_EQ(sm_registration_return_rowid_range(&h_.server, 802, 500, 0), 0);
    ASSERT_EQ(sm_registration_return_rowid_range(&h_.server, 801, 50, 3), 0);
    EXPECT_EQ(fragments(801), (std::vector<std::string>{"50,3"})) << "no entry: sent on";

    // Drops the entry, so e must not be used after this.
    h_.close();
    EXPECT_EQ(fragments(802), (std::vector<std::string>{"105,10", "200,10"}))
        << "the close gives the held range back";
}

/* What a handle's entry holds and has not handed out, as fragments(): its range, then its runs
 * drawn ahead. */
std::vector<std::string> held_texts(const SM_REGISTRATION_ENTRY* e)
{
    std::vector<std::string> out;
    if (e->range_held && e->ids_left > 0)
        out.push_back(std::to_string(e->next_rowid) + "," + std::to_string(e->ids_left));
    // used is the index of the first run not handed out yet; the runs before it have already gone
    // to callers and must not be counted again.
    if (e->runs_ahead != nullptr)
        for (size_t k = e->runs_ahead->used; k < e->runs_ahead->runs.size(); ++k)
            out.push_back(std::to_string(e->runs_ahead->runs[k].first) + "," +
                          std::to_string(e->runs_ahead->runs[k].count));
    return out;
}

uint64_t held_ids(const SM_REGISTRATION_ENTRY* e)
{
    // Counts the same ids that held_texts() lists, the held range and then the runs not handed out
    // yet.
    uint64_t n = e->range_held ? e->ids_left : 0;
    if (e->runs_ahead != nullptr)
        for (size_t k = e->runs_ahead->used; k < e->runs_ahead->runs.size(); ++k)
            n += e->runs_ahead->runs[k].count;
    return n;
}

TEST_F(OraSharedRegistry, InterleavedDrawsKeepEveryRunAndADroppedCacheGivesThemBack)
{
    OtherHandle other;
    ASSERT_NE(other.ctx, nullptr);
    REGISTRATION r{};
    ASSERT_EQ(db_registration_get_by_id(ctx(), 802, &r), 0);
    // Makes the sequence before either side draws, since its cache size is altered in the next
    // step.
    ASSERT_EQ(sm_shared_registration_set(&h_.server, &r, &h_.source), 0);
    /* each session reserves two values at a time, so the two connections' values interleave
     * and a draw of one meets the other's values between its own, as servers drawing at once
     * do: without a cache of its runs every draw would write fragments */
    oratest::exec(look(), "ALTER SEQUENCE " + schema_ + ".r802 CACHE 2");
    ASSERT_EQ(db_ctx_open_shared(ctx()), 0);
    ASSERT_EQ(db_ctx_open_shared(other.ctx.get()), 0);

    struct Side {
        Handle* h;
        std::set<uint32_t> ids;
        uint64_t drawn_ids = 0; /* ids of every block its draws took */
        bool used_runs_ahead = false;
    };
    Side sides[2] = {{&h_, {}, 0, false}, {&other, {}, 0, false}};
    std::set<uint32_t> all;
    for (int call = 0; call < 160; ++call) {
        // Even calls go to one handle and odd calls to the other, so their draws mix in a fixed
        // order without threads.
        Side& side = sides[call % 2];
        SCOPED_TRACE("call " + std::to_string(call));
        const SM_REGISTRATION_ENTRY* before = entry(side.h, 802);
        // Worked out before the call: the held range is used up but drawn runs are waiting, so the
        // request has to be met from memory, with no round trip.
        const bool ahead = before != nullptr && !before->range_held &&
                           before->runs_ahead != nullptr &&
                           before->runs_ahead->used < before->runs_ahead->runs.size();
        const uint64_t trips = pq_round_trips();
        uint32_t first = 0, n = 0;
        ASSERT_EQ(range(side.h, 802, 16, &first, &n), 0);
        ASSERT_GT(n, 0u);
        const uint64_t spent = pq_round_trips() - trips;
        const SM_REGISTRATION_ENTRY* e = entry(side.h, 802);
        ASSERT_NE(e, nullptr);
        // Calls 0 and 1 are each side's first. They also read the registration, so their round
        // trips are not limited, and their draw is counted as one block of 16.
        if (call >= 2) { /* the first of each side also reads the registration */
            EXPECT_LE(spent, 1u) << "a refill is one statement, and nothing is written back";
            // A round trip means a refill, which took last_draw blocks of 16 ids. Without one
            // nothing was drawn and the total stays.
            if (spent == 1)
                side.drawn_ids += 16u * static_cast<uint64_t>(e->last_draw);
        } else {
            side.drawn_ids += 16;
        }
        if (ahead) {
            EXPECT_EQ(spent, 0u) << "a run drawn ahead is handed out without a round trip";
            side.used_runs_ahead = true;
        }
        for (uint32_t k = 0; k < n; ++k) {
            ASSERT_TRUE(all.insert(first + k).second) << first + k << " twice";
            side.ids.insert(first + k);
        }
    }
    EXPECT_TRUE(fragments(802).empty()) << "no fragment written while drawing";
    for (Side& side : sides) {
        EXPECT_TRUE(side.used_runs_ahead) << "the draws fell into several runs, all kept";
        // The books have to balance: the ids handed out and the ids still held add up to the ids
        // of all blocks drawn, so none was lost between two runs.
        EXPECT_EQ(side.ids.size() + held_ids(entry(side.h, 802)), side.drawn_ids)
            << "every drawn id handed out or held";
    }

    /* the dropped cache gives back what each entry holds, of every registration at once */
    ASSERT_EQ(sm_shared_registration_get(&h_.server, 801, &r, &h_.source), 0);
    // Gives the cache a second entry with a held range, so that the single statement below has to
    // cover two registrations.
    ASSERT_EQ(sm_registration_return_rowid_range(&h_.server, 801, 5000, 7), 0);
    // Copied before the drop, because the entry is gone after it.
    std::vector<std::string> held = held_texts(entry(&h_, 802));
    ASSERT_FALSE(held.empty());
    const uint64_t trips = pq_round_trips();
    sm_registration_cache_drop(&h_.server);
    EXPECT_EQ(pq_round_trips() - trips, 1u) << "one statement for the whole cache";
    EXPECT_EQ(h_.server.registration_cache, nullptr);
    // std::stoul stops at the comma, so the texts are ordered by their first id. Plain text order
    // would put "1001,16" before "97,16", unlike the query in fragments().
    std::sort(held.begin(), held.end(), [](const std::string& a, const std::string& b) {
        return std::stoul(a) < std::stoul(b);
    });
    EXPECT_EQ(fragments(802), held);
    EXPECT_EQ(fragments(801), (std::vector<std::string>{"5000,7"}));

    /* the other handle, once its own ids are used up, takes them before drawing */
    const std::string last =
        value("SELECT last_value FROM pg_sequences WHERE sequencename = 'r802'");
    uint32_t first = 0, n = 0;
    // As long as something is held, a request is met from it, so this empties the handle without
    // drawing.
    while (held_ids(entry(&other, 802)) > 0)
        ASSERT_EQ(range(&other, 802, 16, &first, &n), 0);
    // The notice arrives a moment after the commit. Without the wait the refill could find none,
    // skip the test for fragments and draw from the sequence.
    ASSERT_TRUE(notice_waits(&other));
    ASSERT_EQ(range(&other, 802, 16, &first, &n), 0);
    EXPECT_EQ(first, std::stoul(held.front())) << "the lowest fragment given back";
    EXPECT_EQ(value("SELECT last_value FROM pg_sequences WHERE sequencename = 'r802'"), last)
        << "nothing drawn while a fragment was there";
    other.close();
}

TEST_F(OraSharedRegistry, RefillsTestForFragmentsAgainOnlyAfterANoticeOfOne)
{
    uint32_t first = 0, n = 0;
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0); /* the first refill tests, and listens */
    ASSERT_EQ(first, 1u);
    /* a row written past the trigger sends no notice: the handle, whose test found none, has
     * no reason to look and draws */
    oratest::exec(look(), "ALTER TABLE regadm.rowid_fragments DISABLE TRIGGER "
                          "rowid_fragments_notice");
    // Planted with the trigger off, so the row is in the table but no listening session hears of
    // it.
    plant(802, 700, 5);
    oratest::exec(look(), "ALTER TABLE regadm.rowid_fragments ENABLE TRIGGER "
                          "rowid_fragments_notice");
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0);
    EXPECT_EQ(first, 17u) << "drawn without the test";
    // Uses up what the last refill drew, so that the next request has to refill. The row at 700 is
    // still there afterwards, as no refill has looked for it.
    while (held_ids(entry(&h_, 802)) > 0)
        ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0);
    EXPECT_EQ(fragments(802), (std::vector<std::string>{"700,5"}));
    /* another connection's give-back is announced: the next refill tests and takes both */
    OtherHandle other;
    ASSERT_NE(other.ctx, nullptr);
    // The other handle has no entry for 802, so its range goes straight to the table, with the
    // trigger on again.
    ASSERT_EQ(sm_registration_return_rowid_range(&other.server, 802, 900, 4), 0);
    ASSERT_TRUE(notice_waits(&h_));
    // The notice was sent for 900 only, but it makes the refill look at the table, where it finds
    // the silent row at 700 too. The lower range is handed out first.
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0);
    EXPECT_EQ(first, 700u);
    EXPECT_EQ(n, 5u);
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0);
    EXPECT_EQ(first, 900u);
    EXPECT_EQ(n, 4u);
    EXPECT_TRUE(fragments(802).empty());
    other.close();
}

TEST_F(OraSharedRegistry, OnlyTheOwnerMakesTheSequence)
{
    // Starts at 7 so that the 0 expected below shows the failing call cleared the count.
    uint32_t first = 7, n = 7;
    EXPECT_EQ(range(&h_, 803, 10, &first, &n), VX_DBMS_ERROR);
    EXPECT_EQ(n, 0u);
    const VX_ERROR x = DB_instance_get_xerr(ctx());
    EXPECT_EQ(x.ext_error, -1);
    // The message names the sequence in lower case, although the registry holds the owner as
    // SOMEONE.
    EXPECT_STREQ(x.err_msg1, "Sequence someone.r803 does not exist.");
    EXPECT_EQ(value("SELECT count(*) FROM pg_sequences WHERE sequencename = 'r803'"), "0");
    EXPECT_EQ(range(&h_, 899, 10, &first, &n), VX_TABLE_NOT_REGISTERED);
}

TEST_F(OraSharedRegistry, TwoConnectionsDrawRowIdsAndFidsAtOnceWithoutSharingOne)
{
    OtherHandle other;
    ASSERT_NE(other.ctx, nullptr);
    LAYER layer{};
    layer.layer_id = 809;
    std::snprintf(layer.owner, sizeof layer.owner, "%s", owner_.c_str());
    // The layer itself is the data pointer, so the first function returns it for whatever id is
    // asked. The lambdas capture nothing, as they have to convert to plain function pointers.
    SM_LAYER_SOURCE layers{&layer,
                           [](void* data, int32_t, const LAYER** out) {
                               *out = static_cast<const LAYER*>(data);
                               return 0;
                           },
                           [](void*, int32_t, int32_t* max) {
                               *max = 0;
                               return 0;
                           },
                           [](void*) { return 0; }};
    oratest::exec(look(), "DROP SEQUENCE IF EXISTS " + schema_ + ".i809");
    // Done once, right after the drop and before the threads start, so that both handles draw fids
    // from the same sequence.
    ASSERT_EQ(sm_layer_set_fid_start(&h_.server, 809, nullptr, nullptr, &layers), 0);

    /* one handle holds a range and closes: the other reuses it first */
    uint32_t first = 0, n = 0;
    // The draw takes one block of 16 and hands out 10. The close writes the other six as a
    // fragment, here (11,6) if the sequence starts at 1.
    ASSERT_EQ(range(&other, 802, 10, &first, &n), 0);
    const uint32_t held_from = first + n;
    other.close();
    ASSERT_EQ(fragments(802).size(), 1u);
    ASSERT_EQ(range(&h_, 802, 100, &first, &n), 0);
    EXPECT_EQ(first, held_from) << "the closed handle's range";
    // The ids taken from the fragment count as used, so the threads' ids are checked against them
    // as well.
    std::vector<uint32_t> reused;
    for (uint32_t k = 0; k < n; ++k)
        reused.push_back(first + k);

    constexpr uint32_t kIds = 100000;
    struct Drawn {
        std::vector<uint32_t> rowids;
        std::vector<int32_t> fids;
        int failure = 0;
    };
    Drawn drawn[2];
    Handle* handles[2] = {&h_, &other};
    // Each thread works on its own connection, handle and Drawn. The registries are separate too,
    // registry_ and own_registry, so the read counters are not shared.
    auto work = [&](int k) {
        Handle* h = handles[k];
        Drawn& d = drawn[k];
        uint32_t wanted = 1;
        while (d.rowids.size() < kIds && d.failure == 0) {
            uint32_t f = 0, got = 0;
            d.failure = range(h, 802, wanted, &f, &got);
            /* keep what is used, give some back: the handle joins or sends it on */
            const uint32_t used = got > 3 ? got - 3 : got;
            for (uint32_t i = 0; i < used; ++i)
                d.rowids.push_back(f + i);
            if (used < got && d.failure == 0)
                d.failure =
                    sm_registration_return_rowid_range(&h->server, 802, f + used, got - used);
            // The size runs 1, 8, 15 and on; from 204 it falls back to 204 % 200 + 7 = 11. After
            // the first call it lies between 7 and 206, so requests fall below and above one
            // block.
            wanted = wanted % 200 + 7;
        }
        while (d.fids.size() < kIds && d.failure == 0) {
            // A fid comes back as the return value itself, so a negative one is an error code and
            // ends the loop.
            const int32_t fid = sm_layer_get_fid_range(&h->server, 809, 1, &layers);
            if (fid < 0)
                d.failure = fid;
            else
                d.fids.push_back(fid);
        }
    };
    std::thread t0(work, 0), t1(work, 1);
    t0.join();
    t1.join();
    // The threads only record their failures; they are checked here after the joins, where a fatal
    // assertion can end the test.
    ASSERT_EQ(drawn[0].failure, 0);
    ASSERT_EQ(drawn[1].failure, 0);
    // Starts with the reused ids. insert() answers false for an id already in the set, so one set
    // shared by both threads' results finds repeats within a thread and between the two.
    std::set<uint32_t> rowids(reused.begin(), reused.end());
    std::set<int32_t> fids;
    for (const Drawn& d : drawn) {
        for (const uint32_t id : d.rowids)
            ASSERT_TRUE(rowids.insert(id).second) << "row id " << id << " twice";
        for (const int32_t id : d.fids)
            ASSERT_TRUE(fids.insert(id).second) << "fid " << id << " twice";
    }
    EXPECT_GE(drawn[0].rowids.size(), kIds);
    EXPECT_GE(drawn[1].rowids.size(), kIds);
    EXPECT_EQ(rowids.size(), reused.size() + drawn[0].rowids.size() + drawn[1].rowids.size());
    // Fids are drawn one at a time, so each side stops at exactly kIds. Row ids come in ranges, so
    // a side may end a little above it.
    EXPECT_EQ(fids.size(), 2 * kIds);
    other.close();
    oratest::exec(look(), "DROP SEQUENCE IF EXISTS " + schema_ + ".i809");
}

TEST_F(OraSharedRegistry, FindKeepsTheCallersPrivilegesAndGivesTheStamp)
{
    REGISTRATION r{};
    // An arbitrary mark: the cached registration must overwrite the other fields but leave the
    // caller's privileges alone.
    r.privileges = 77;
    int32_t stamp = 0;
    ASSERT_EQ(
        sm_registration_find(&h_.server, "", owner_.c_str(), "PARCELS", &r, &stamp, &h_.source), 0);
    EXPECT_EQ(r.registration_id, 801);
    EXPECT_EQ(r.privileges, 77);
    EXPECT_EQ(r.minimum_id, 20);
    EXPECT_STREQ(r.tag, "ReG");
    EXPECT_STREQ(r.rowid_column, "OBJECTID");
    EXPECT_STREQ(r.description, "") << "a NULL text reads empty";
    EXPECT_EQ(stamp, 1577836800) << "the instance's registry stamp";

    /* a cache hit: the row is no longer read */
    oratest::exec(look(), "UPDATE regadm.table_registry SET minimum_id = 30 WHERE "
                          "registration_id = 801");
    r.privileges = 5;
    // A null database counts as an empty one, so this is answered from the cache with the old
    // minimum of 20. The stamp is not wanted here, which a null pointer says.
    ASSERT_EQ(sm_registration_find(&h_.server, nullptr, owner_.c_str(), "PARCELS", &r, nullptr,
                                   &h_.source),
              0);
    EXPECT_EQ(r.minimum_id, 20);
    EXPECT_EQ(r.privileges, 5);
    ASSERT_EQ(db_oci_commit(ctx()), 0);
    // A database name goes around the cache and reads the row, so the changed minimum of 30
    // appears.
    ASSERT_EQ(sm_registration_find(&h_.server, "other", owner_.c_str(), "PARCELS", &r, nullptr,
                                   &h_.source),
              0);
    EXPECT_EQ(r.minimum_id, 30) << "a database name never finds a cached entry";
    EXPECT_EQ(sm_registration_find(&h_.server, "", owner_.c_str(), "NOPE", &r, nullptr, &h_.source),
              VX_TABLE_NOT_REGISTERED);
    // The semicolon makes the owner an invalid identifier, which is reported as such and not as a
    // table that is not registered.
    EXPECT_EQ(sm_registration_find(&h_.server, "", "x;y", "NOPE", &r, nullptr, &h_.source),
              VX_INVALID_IDENTIFIER);
    r.minimum_id = 0;
    EXPECT_EQ(SM_shared_registration_get(&h_.server, 804, &r), 0);
    EXPECT_EQ(r.registration_id, 804);
}

TEST_F(OraSharedRegistry, AnUnregisteredNameIsAskedForAgainOnlyAfterTheRegistryChanged)
{
    REGISTRATION r{};
    // The failed lookup is remembered too: an entry for the absence answers the next request for
    // this name.
    EXPECT_EQ(sm_registration_find(&h_.server, "", owner_.c_str(), "LATER", &r, nullptr,
                                   &h_.source),
              VX_TABLE_NOT_REGISTERED);
    /* registered behind the cache's back: the cached answer stands, as a cached entry does */
    register_table(805, owner_, "LATER", 0x4, 1);
    ASSERT_EQ(db_oci_commit(ctx()), 0);
    EXPECT_EQ(sm_registration_find(&h_.server, "", owner_.c_str(), "LATER", &r, nullptr,
                                   &h_.source),
              VX_TABLE_NOT_REGISTERED);
    EXPECT_EQ(SM_shared_registration_get(&h_.server, 0, &r), VX_TABLE_NOT_REGISTERED)
        << "the entry of an absence is no registration of id 0";
    /* the registry's change, as a registration makes it, drops the answer */
    ASSERT_EQ(sm_shared_registration_touch(&h_.server, &h_.source), 0);
    // The touch changed the registry stamp, so the cache with its remembered absence was dropped
    // and the row is read now.
    ASSERT_EQ(sm_registration_find(&h_.server, "", owner_.c_str(), "LATER", &r, nullptr,
                                   &h_.source),
              0);
    EXPECT_EQ(r.registration_id, 805);
    /* a registration read by its id takes the place of the absence under the same names */
    EXPECT_EQ(sm_registration_find(&h_.server, "", owner_.c_str(), "NOPE", &r, nullptr,
                                   &h_.source),
              VX_TABLE_NOT_REGISTERED);
    register_table(806, owner_, "NOPE", 0x4, 1);
    ASSERT_EQ(db_oci_commit(ctx()), 0);
    ASSERT_EQ(sm_shared_registration_get(&h_.server, 806, &r, &h_.source), 0);
    // This time there was no touch. Reading 806 by its id was enough to replace the absence cached
    // under its names.
    ASSERT_EQ(sm_registration_find(&h_.server, "", owner_.c_str(), "NOPE", &r, nullptr,
                                   &h_.source),
              0);
    EXPECT_EQ(r.registration_id, 806);
}

TEST_F(OraSharedRegistry, ATouchMovesTheStampAndEveryHandleDropsItsCache)
{
    OtherHandle other;
    ASSERT_NE(other.ctx, nullptr);
    REGISTRATION r{};
    ASSERT_EQ(sm_shared_registration_get(&other.server, 802, &r, &other.source), 0);
    // 802 is in the other handle's cache, so the range is held there and not written yet. It
    // appears in the table only once that cache is dropped.
    ASSERT_EQ(sm_registration_return_rowid_range(&other.server, 802, 900, 4), 0);
    ASSERT_NE(other.server.registration_cache, nullptr);

    const int32_t before = sm_registration_time_last_modified(&h_.server, &h_.source);
    ASSERT_EQ(sm_shared_registration_touch(&h_.server, &h_.source), 0);
    EXPECT_EQ(h_.server.registry_stamp.last_read, 0) << "read again at the next refresh";
    const int32_t after = sm_registration_time_last_modified(&h_.server, &h_.source);
    EXPECT_GT(after, before);

    // Sets back the time of the last read, so that the handle reads the stamp now instead of
    // trusting its copy.
    other.server.registry_stamp.last_read = 0; /* a second later */
    EXPECT_EQ(sm_registration_time_last_modified(&other.server, &other.source), after);
    EXPECT_EQ(other.server.registration_cache, nullptr);
    EXPECT_EQ(fragments(802), (std::vector<std::string>{"900,4"})) << "its range given back";

    setenv("ZYLNOFLAGGING", "1", 1);
    // The setting is kept in the process, so a change of the environment variable takes effect
    // only after this call.
    sm_no_flagging_reread();
    ASSERT_EQ(sm_shared_registration_get(&other.server, 802, &r, &other.source), 0);
    // The touch still answers 0 but leaves the stamp in the database as it was, which the last
    // query of the test confirms.
    EXPECT_EQ(sm_shared_registration_touch(&h_.server, &h_.source), 0);
    other.server.registry_stamp.last_read = 0;
    EXPECT_GE(sm_registration_time_last_modified(&other.server, &other.source), after);
    EXPECT_NE(other.server.registration_cache, nullptr) << "no stamp read, no drop";
    // The variable and its kept value belong to the whole process and would otherwise carry over
    // into the tests that follow.
    unsetenv("ZYLNOFLAGGING");
    sm_no_flagging_reread();
    EXPECT_EQ(value("SELECT CAST(extract(epoch FROM time_last_modified) AS bigint) FROM "
                    "regadm.zyl_tables_modified WHERE table_name = 'TABLE_REGISTRY'"),
              std::to_string(after));
    other.close();
}

TEST_F(OraSharedRegistry, SetMakesTheSequenceAndMovesIt)
{
    REGISTRATION r{};
    ASSERT_EQ(db_registration_get_by_id(ctx(), 802, &r), 0);
    // The largest row id 41 makes the sequence start at 42, above the minimum id of 1.
    registry_.max_rowid = 41;
    ASSERT_EQ(sm_shared_registration_set(&h_.server, &r, &h_.source), 0);
    EXPECT_EQ(value("SELECT start_value || ' ' || increment_by FROM pg_sequences WHERE "
                    "sequencename = 'r802'"),
              "42 16");

    /* a minimum id above the sequence: the block that holds it goes to the fragments */
    r.minimum_id = 1000;
    ASSERT_EQ(sm_shared_registration_set(&h_.server, &r, &h_.source), 0);
    // Counting from 42 in steps of 16, the block that holds 1000 is 986 to 1001. The ids below the
    // minimum are cut off, so the fragment begins at 1000; its length is not checked.
    std::vector<std::string> f = fragments(802);
    ASSERT_EQ(f.size(), 1u);
    const uint32_t from = static_cast<uint32_t>(std::stoul(f[0]));
    EXPECT_EQ(from, 1000u);
    uint32_t next = 0;

    /* allocation 1: the increment follows, no id handed out twice */
    oratest::exec(look(), "DELETE FROM regadm.rowid_fragments");
    const std::string seq = schema_ + ".r802";
    uint32_t before = 0;
    // Notes the last number before the increment changes; both the fragment and the next value are
    // checked against it.
    ASSERT_EQ(db_sequence_get_last_number(ctx(), seq.c_str(), &before), 0);
    // This flag asks for ids allocated one at a time, so the sequence goes from steps of 16 to
    // steps of 1.
    r.object_flags |= 0x1000;
    ASSERT_EQ(sm_shared_registration_set(&h_.server, &r, &h_.source), 0);
    EXPECT_EQ(value("SELECT increment_by || ' ' || cache_size FROM pg_sequences WHERE "
                    "sequencename = 'r802'"),
              "1 1");
    // The block begun at the old position is saved as a fragment and the sequence goes on behind
    // it. With 1002 as the last number, the fragment is 1002 to 1017 and the next value 1018.
    EXPECT_EQ(fragments(802), (std::vector<std::string>{std::to_string(before) + ",16"}));
    ASSERT_EQ(db_sequence_get_nextval(ctx(), seq.c_str(), &next), 0);
    EXPECT_EQ(next, before + 16) << "above the block given to the fragments";

    REGISTRATION other{};
    ASSERT_EQ(db_registration_get_by_id(ctx(), 803, &other), 0);
    EXPECT_EQ(sm_shared_registration_set(&h_.server, &other, &h_.source), DB_SEQUENCE_MISSING)
        << "another owner's missing sequence";
}

TEST_F(OraSharedRegistry, SetRaisesASequenceLeftBelowTheTablesRowIds)
{
    /* a sequence of the registration's name an earlier registration of its id left, drawn
     * once: it would hand out ids the table already holds */
    oratest::exec(look(), "CREATE SEQUENCE " + schema_ + ".r802 START 1 INCREMENT BY 16");
    oratest::exec(look(), "SELECT nextval('" + schema_ + ".r802')");
    REGISTRATION r{};
    ASSERT_EQ(db_registration_get_by_id(ctx(), 802, &r), 0);
    // The sequence was drawn once and gave the block 1 to 16, so its next one would start at 17.
    // With 20 as the largest row id that would repeat 17 to 20. In the second pass a largest id of
    // 5 must not pull the sequence back.
    for (const uint32_t highest : {20u, 5u}) { /* raised once; never lowered */
        registry_.max_rowid = highest;
        ASSERT_EQ(sm_shared_registration_set(&h_.server, &r, &h_.source), 0) << highest;
        uint32_t first = 0, n = 0;
        ASSERT_EQ(range(&h_, 802, 1, &first, &n), 0) << highest;
        EXPECT_GT(first, 20u) << highest;
        EXPECT_EQ(n, 1u) << highest;
    }
}

struct RasterSource {
    int32_t failure = 0;
    int32_t max_raster = 0, max_band = 0;
    std::string owner;
};

TEST_F(OraSharedRegistry, SetMakesTheRasterColumnsSequences)
{
    // Static because the functions below have to be plain function pointers, whose lambdas cannot
    // capture. It is filled anew on the next line, so a repeated run starts fresh.
    static RasterSource rasters;
    rasters = RasterSource{0, 12, 30, owner_};
    // Replaces the handle's answer of no raster column; failure lets the test choose the code
    // returned.
    h_.source.rastercolumn = [](void*, const REGISTRATION*, VX_RASCOLINFO* out) -> int {
        if (rasters.failure != 0)
            return rasters.failure;
        *out = VX_RASCOLINFO{};
        out->rastercolumn_id = 811;
        out->minimum_id = 100;
        std::snprintf(out->owner, sizeof out->owner, "%s", rasters.owner.c_str());
        return 0;
    };
    h_.source.max_raster_id = [](void*, int32_t id, int32_t* max) -> int {
        EXPECT_EQ(id, 811);
        *max = rasters.max_raster;
        return 0;
    };
    h_.source.max_band_id = [](void*, int32_t, int32_t* max) -> int {
        *max = rasters.max_band;
        return 0;
    };
    oratest::exec(look(), "DROP SEQUENCE IF EXISTS " + schema_ + ".zyl_rid_811, " + schema_ +
                              ".zyl_bid_811");
    REGISTRATION r{};
    ASSERT_EQ(db_registration_get_by_id(ctx(), 804, &r), 0);
    // Overwrites the flags of the copy only, so the set sees 0x40 alone, while the row of 804 in
    // the registry keeps its 0x4.
    r.object_flags = 0x40;
    rasters.failure = VX_RASTER_COLUMN_NOT_FOUND;
    EXPECT_EQ(sm_shared_registration_set(&h_.server, &r, &h_.source), 0) << "no raster column";
    rasters.failure = VX_DBMS_ERROR;
    // Only the code for a missing raster column is taken as success; another failure is handed to
    // the caller.
    EXPECT_EQ(sm_shared_registration_set(&h_.server, &r, &h_.source), VX_DBMS_ERROR);
    rasters.failure = 0;
    ASSERT_EQ(sm_shared_registration_set(&h_.server, &r, &h_.source), 0);
    // The raster ids would start at 13, above the largest of 12, but the minimum id 100 is higher.
    // The band ids start at 31, above 30, so the minimum id is not applied to them.
    EXPECT_EQ(value("SELECT string_agg(sequencename || ' ' || start_value, ',' ORDER BY "
                    "sequencename) FROM pg_sequences WHERE sequencename LIKE 'zyl_%_811'"),
              "zyl_bid_811 31,zyl_rid_811 100")
        << "raster ids at the minimum id, band ids above the largest";
    rasters.max_raster = 500;
    // With 500 as the largest raster id a new sequence would start at 501; the start value of 100
    // shows that the old one was not made again.
    ASSERT_EQ(sm_shared_registration_set(&h_.server, &r, &h_.source), 0);
    EXPECT_EQ(value("SELECT start_value FROM pg_sequences WHERE sequencename = 'zyl_rid_811'"),
              "100")
        << "an existing sequence is kept";
    oratest::exec(look(), "DROP SEQUENCE " + schema_ + ".zyl_rid_811, " + schema_ + ".zyl_bid_811");
}

TEST_F(OraSharedRegistry, OperatePassesTheNextRowIdAndStoresAChange)
{
    registry_.max_rowid = 9;
    uint32_t first = 0, n = 0;
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0);
    struct Seen {
        uint32_t next = 0;
        bool change = false;
    } seen;
    // The callback gets a copy of the registration and the next row id. It reaches the test's
    // state through the data pointer, as it captures nothing.
    auto callback = [](void* data, REGISTRATION* copy, uint32_t* next) -> int32_t {
        auto* s = static_cast<Seen*>(data);
        s->next = *next;
        if (s->change)
            copy->minimum_id = 5000;
        return 0;
    };
    ASSERT_EQ(sm_shared_registration_operate(&h_.server, 802, callback, &seen, &h_.source), 0);
    // The sequence started at 10 and one block was drawn, 10 to 25, so the next row id is 26.
    EXPECT_EQ(seen.next, 26u);
    EXPECT_TRUE(fragments(802).empty()) << "nothing changed, nothing stored";
    seen.change = true;
    // The callback raises the minimum id to 5000 in the copy. The difference makes the call store
    // it through set, which moves the sequence and leaves a fragment of the block that holds 5000.
    ASSERT_EQ(sm_shared_registration_operate(&h_.server, 802, callback, &seen, &h_.source), 0);
    EXPECT_EQ(fragments(802).size(), 1u) << "the changed copy is stored: set moved the sequence";
    auto stop = [](void*, REGISTRATION*, uint32_t*) -> int32_t { return -49; };
    // What the callback returns is the result of the whole call, so a caller can stop it with a
    // code of its own.
    EXPECT_EQ(sm_shared_registration_operate(&h_.server, 802, stop, nullptr, &h_.source), -49);
    EXPECT_EQ(sm_shared_registration_operate(&h_.server, 803, callback, &seen, &h_.source),
              DB_SEQUENCE_MISSING);
}

TEST_F(OraSharedRegistry, ClearDropsTheSequenceAndItsFragments)
{
    uint32_t first = 0, n = 0;
    ASSERT_EQ(range(&h_, 802, 16, &first, &n), 0);
    plant(802, 700, 3);
    ASSERT_EQ(sm_shared_registration_clear(&h_.server, 802, &h_.source), 0);
    EXPECT_EQ(value("SELECT count(*) FROM pg_sequences WHERE sequencename = 'r802'"), "0");
    EXPECT_TRUE(fragments(802).empty());
    // With the sequence and the fragments already gone, a second clear has nothing to do and still
    // answers 0.
    EXPECT_EQ(sm_shared_registration_clear(&h_.server, 802, &h_.source), 0);
    EXPECT_EQ(sm_shared_registration_clear(&h_.server, 803, &h_.source), 0)
        << "another owner's: left alone";
    EXPECT_EQ(sm_shared_registration_clear(&h_.server, 899, &h_.source), VX_TABLE_NOT_REGISTERED);
}

TEST_F(OraSharedRegistry, Lists)
{
    VXS_Bitmap* ids = VXS_Bitmap_Create(1000, 0);
    ASSERT_NE(ids, nullptr);
    // A marker that is compared but not followed. It shows whether the call wrote to the list
    // pointer.
    REGISTRATION* list = reinterpret_cast<REGISTRATION*>(0x1);
    int32_t count = 9;
    EXPECT_EQ(SM_registration_get_list(&h_.server, ids, &list, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, reinterpret_cast<REGISTRATION*>(0x1)) << "no bit set: the list untouched";
    // A registration's bit is its id less one, as bits count from 0; 802 is bit 801.
    VXS_Bitmap_Set(ids, 802 - 1, 1);
    VXS_Bitmap_Set(ids, 804 - 1, 1);
    // No registration has the id 900. Its bit is passed over without an error, so three bits give
    // two entries.
    VXS_Bitmap_Set(ids, 900 - 1, 1);
    ASSERT_EQ(SM_registration_get_list(&h_.server, ids, &list, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0].registration_id, 802);
    EXPECT_EQ(list[1].registration_id, 804);
    // The buffer holds one element more than the count, so freeing two entries takes the size of
    // three; the same holds for the other lists here.
    VXS_buffer_free(list, 3 * sizeof(REGISTRATION));
    // Without a mask all four registrations are listed.
    ASSERT_EQ(SM_registration_get_list(&h_.server, nullptr, &list, &count), 0);
    EXPECT_EQ(count, 4);
    VXS_buffer_free(list, 5 * sizeof(REGISTRATION));
    VXS_Bitmap_Destroy(ids);

    // With 0 as the third argument the registrations that lack the flag are listed: 801 and 803
    // have only 0x2.
    ASSERT_EQ(SM_registration_get_masked_list(&h_.server, 0x4, 0, &list, &count), 0);
    ASSERT_EQ(count, 2) << "the registrations without a layer";
    EXPECT_EQ(list[0].registration_id, 801);
    EXPECT_EQ(list[1].registration_id, 803);
    VXS_buffer_free(list, 3 * sizeof(REGISTRATION));
    // With 1 the flags have to be set, and all of them: 0x6 is 0x2 and 0x4 together, which only
    // 802 has.
    ASSERT_EQ(SM_registration_get_masked_list(&h_.server, 0x6, 1, &list, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].registration_id, 802);
    VXS_buffer_free(list, 2 * sizeof(REGISTRATION));
    // No row has this flag. Here the list pointer is set to null, unlike the empty id mask above,
    // which leaves it alone, so there is nothing to free.
    ASSERT_EQ(SM_registration_get_masked_list(&h_.server, 0x100, 1, &list, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
}

} // namespace
