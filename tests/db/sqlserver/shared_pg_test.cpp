/*
 * tests/db/sqlserver/shared_pg_test.cpp
 *    The shared server state against PostgreSQL, on an instance of its own (admin schema
 *    zyl_shared, opened through the start values' admin schema) with five layers whose
 *    business tables the test role owns.
 *
 *    Plan:
 *      SharedPg.Mutex*        the listener's mutex found by a server, locked and released;
 *                             -109 without one; a direct connect has none
 *      SharedPg.Ids*          distinct connection ids of concurrent servers; info items; at
 *                             most 64 ids drawn past keys held elsewhere
 *      SharedPg.Close*        close of a direct-connect and of a listener-started handle
 *      SharedPg.Locks*        conflicts -49 and -48 of all four kinds, the state-lock list
 *                             against the table, purge of servers whose connection died
 *      SharedPg.Fid*          blocks of 400, count 0 and negative counts, give-back at close,
 *                             no overlap between 8 concurrent connections
 *      SharedPg.Rowid*        ranges kept, handed out, joined and given back
 *      SharedPg.Stamp*        stamps move, are seen by another connection, are read at most
 *                             once a second; ZYLNOFLAGGING; a name found not registered is
 *                             not read again until the registry's stamp moves; the states stamp
 *                             written inside a transaction shows only with its commit
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlserver/db_pg_support.h"
#include "db/sqlserver/dbinit_pg_fixture.h"
#include "comm/buffer_alloc.h"
#include "common/bitmap.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/shared.h"
#include "vx_codes.h"

namespace {

// The schema is created in SetUpTestSuite and dropped with CASCADE in TearDownTestSuite, so it
// must not be one that holds anything to keep. The liveness keys and the table names in the checks
// are built from it too.
const char* const kSchema = "zyl_shared";  // the instance's own admin schema
// SM_master_create and SM_server_open must be given the same name here: a server opened with
// direct 0 finds the mutex by it. The -109 test uses a name that no master was created with.
const char* const kService = "zylsharedtest";
// Each number serves both as a layer id and as a registration id, since SetUpTestSuite writes it
// to zyl_layers and to zyl_table_registry. The tests share one instance, so a test that expects
// exact ids needs a layer whose generator no other test has moved.
constexpr int32_t kLayerA = 7331;  // block and concurrency tests
constexpr int32_t kLayerB = 7332;  // 401 single requests
constexpr int32_t kLayerC = 7333;  // give-back at close, negative counts
constexpr int32_t kLayerD = 7334;  // no generator: made by the owner at the first request
constexpr int32_t kLayerE = 7335;  // no generator: a non-owner gets -51
// PostgreSQL roles belong to the whole server, not to a schema. Dropping kSchema therefore leaves
// this one behind, and it has to be dropped by name.
const char* const kBob = "shared_bob";

std::string lower_user()
{
    // The name goes into SQL unquoted, as a schema name. The lambda takes unsigned char because
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // give.
    std::string u = zyltest::pg_settings().user;
    std::transform(u.begin(), u.end(), u.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return u;
}

std::string upper(std::string s)
{
    // The registry and layer rows hold names in capitals while the tables are created in lower
    // case: sh_roads_7331 is stored as SH_ROADS_7331. Expected owners are built the same way, as
    // upper(lower_user()).
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::toupper(ch); });
    return s;
}

DB_CONTEXT* open_context(const char* schema = kSchema)
{
    // The caller owns the returned context and closes it with DB_instance_close. A failed open is
    // recorded with EXPECT, because ASSERT cannot be used in a function that returns a value; the
    // context is still returned, and its message is read only when there is one.
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.admin_schema_name = schema;
    cb.layers = 10;
    const auto& s = zyltest::pg_settings();
    DB_CONTEXT* ctx = nullptr;
    const int rc =
        DB_instance_open(s.database.c_str(), s.user.c_str(), s.password.c_str(), &cb, &ctx);
    EXPECT_EQ(rc, 0) << (ctx ? DB_instance_get_xerr(ctx).err_msg1 : "");
    return ctx;
}

/* A server: its context and handle, registered in process_information. */
struct Server {
    // ctx and h are owned by the struct. After a failed open h is null and id stays 0, so tests
    // that go on to use the handle check h first where they depend on it.
    DB_CONTEXT* ctx = nullptr;
    SM_SERVER* h = nullptr;
    int32_t id = 0;

    // With direct 1 the handle has no mutex; with 0 it is opened as a listener would start it.
    // With registered false the server draws an id but gets no row in process_information, which
    // suits helpers that only look at a generator.
    explicit Server(int32_t direct = 1, bool registered = true, const char* schema = kSchema)
    {
        ctx = open_context(schema);
        EXPECT_EQ(SM_server_open(ctx, kService, nullptr, direct, nullptr, &h), 0);
        if (h == nullptr)
            return;
        // Item 28 answers the connection id of the handle itself. It must be read before
        // SM_pinfo_add, which registers the server under that id.
        id = SM_shared_info(h, 28);
        if (registered) {
            EXPECT_EQ(SM_pinfo_add(h, id), 0);
            EXPECT_NE(SM_pinfo_find(h, id), nullptr);
        }
    }
    /* Ends the connection as a crash would: no SM_server_close. */
    void die()
    {
        // Closing the context first ends the session while its rows and locks are still in the
        // tables, which is the state the purge tests need. The handle's own memory is then
        // released by hand, the mutex and the state-lock list before the struct that points to
        // them. Both pointers end up null, so the destructor does not close anything a second
        // time. A test that fills another list of the handle, such as registrations or fid_blocks,
        // must not end with this call.
        DB_instance_close(ctx);
        ctx = nullptr;
        PL_named_mutex_close(h->mutex);
        sm_state_lock_list_free(&h->state_locks); // the other lists stay empty in these tests
        std::free(h);
        h = nullptr;
    }
    ~Server()
    {
        // The handle goes before the context, because closing it still works on the database: it
        // deletes the row or writes the counters, and gives unused ids back. After die() or a
        // close by hand, h is null here.
        SM_server_close(h);
        if (ctx != nullptr)
            DB_instance_close(ctx);
    }
    // A copy would hold the same handle and context, and both destructors would close them.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
};

ENVELOPE whole_area()
{
    // Callers pass this one envelope for each layer lock, so two locks on the same layer cover the
    // same area and are bound to meet.
    return ENVELOPE{0, 0, 1000, 1000};
}

/* The business, feature and generator tables of the test's layers, in the test role's schema. */
std::string drop_layer_tables()
{
    const std::string u = lower_user();
    std::string sql;
    // For 7331 this drops sh_roads_7331, f7331, i7331 and the functions i7331_get_ids and
    // i7331_return_ids. IF EXISTS is needed because the set-up runs this before anything is made,
    // and because a layer may have no generator at that point.
    for (int32_t n : {kLayerA, kLayerB, kLayerC, kLayerD, kLayerE}) {
        const std::string id = std::to_string(n);
        sql += "DROP TABLE IF EXISTS " + u + ".sh_roads_" + id + ", " + u + ".f" + id + ", " + u +
               ".i" + id + " CASCADE;"
               "DROP FUNCTION IF EXISTS " + u + ".i" + id + "_get_ids, " + u + ".i" + id +
               "_return_ids;";
    }
    return sql;
}

/* The rights an earlier run gave the second login, so that the role can be made again. */
void forget_bob(PGconn* c)
{
    // PostgreSQL refuses to drop a role that still holds rights, so they are revoked first. REVOKE
    // from a role that does not exist is an error, hence the look into pg_roles. The text is
    // placed inside a quoted EXECUTE string and so must not contain a single quote itself.
    const std::string revoke = "REVOKE ALL ON SCHEMA " + lower_user() + " FROM " + kBob +
                               "; REVOKE ALL ON ALL TABLES IN SCHEMA " + lower_user() +
                               " FROM " + kBob;
    dbinit_test::exec(c, std::string("DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE "
                                     "rolname = '") + kBob + "') THEN EXECUTE '" + revoke +
                             "'; END IF; END $$");
}

// Instance, master, layers and second login are made once and shared by the tests, while watch_ is
// new for each one. What a test leaves in the tables is seen by the next: the list test expects
// exactly five registrations, so a test that adds a registry row has to delete it.
class SharedPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The order matters: environment first, then the instance, its rows, the second login, the
        // master, and last the generators, which need a working server handle.
        const char* home = std::getenv("ZYLHOME");
        // A null pointer records that the variable was not set at all, so that the teardown can
        // unset it again instead of leaving an empty value.
        saved_home_ = home != nullptr ? new std::string(home) : nullptr;
        // the mutex file goes to the home's tmp directory (the entry's own home when it runs
        // side by side with others)
        setenv("ZYLHOME", home != nullptr ? home : ZYL_BUILD_HOME_DIR, 1);
        // Either variable, inherited from the caller's environment, would change results: the
        // close test counts on counters not being written at each update, and the stamp tests
        // count on touches reaching the table.
        unsetenv("ZYLPROCSTATS");
        unsetenv("ZYLNOFLAGGING");
        zyltest::PgConn c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        const std::string u = lower_user();
        const std::string admin = kSchema;
        // The layer rows inserted below name this spatial reference, id 1, in their srid column.
        std::string sql = "CREATE SCHEMA IF NOT EXISTS " + u + ";" +
                          "INSERT INTO " + admin + ".zyl_spatial_references VALUES (1, 'test', "
                          "NULL, NULL, 0, 0, 1000, 0, 1, 0, 1, 'UNKNOWN');";
        // Tables left by a run that did not reach its teardown would make the CREATE TABLE
        // statements below fail, so they are dropped in the same batch first.
        sql += drop_layer_tables();
        for (int32_t n : {kLayerA, kLayerB, kLayerC, kLayerD, kLayerE}) {
            const std::string id = std::to_string(n);
            const std::string t = "sh_roads_" + id;
            // No i<id> generator table is created here. Layers A, B and C get theirs below through
            // the handle calls; D and E are left without one, which their tests depend on. The
            // object flags in the registry row are 6, the value that the masked-list cases are
            // worked out from.
            sql += "CREATE TABLE " + u + "." + t + " (objectid integer, shape integer);"
                   "CREATE TABLE " + u + ".f" + id + " (fid integer);"
                   "INSERT INTO " + admin + ".zyl_layers (layer_id, description, database_name,"
                   " table_name, owner, spatial_column, eflags, layer_mask, gsize1, gsize2, "
                   "gsize3, minx, miny, maxx, maxy, cdate, layer_config, optimal_array_size, "
                   "stats_date, minimum_id, srid, base_layer_id) VALUES (" + id + ", 'roads', "
                   "upper(current_database()), '" + upper(t) + "', upper(current_user), "
                   "'SHAPE', 16777218, 0, 100, 0, 0, 0, 0, 10, 10, 1000, NULL, NULL, NULL, 1, "
                   "1, NULL);"
                   "INSERT INTO " + admin + ".zyl_table_registry VALUES (" + id +
                   ", upper(current_database()), '" + upper(t) + "', upper(current_user), "
                   "'OBJECTID', 'roads', 6, 1000, NULL, 1, NULL);";
        }
        dbinit_test::exec(c.get(), sql);
        forget_bob(c.get());
        bob_password_ = new std::string(dbinit_test::create_user(c.get(), kBob, kSchema));
        // The second login may read layer E's business and feature tables but owns neither, which
        // is the case the -51 test needs. The number 7335 is written out in the names and must
        // follow kLayerE if that changes.
        dbinit_test::exec(c.get(), "GRANT USAGE ON SCHEMA " + u + " TO " + kBob + "; GRANT SELECT ON " +
                                       u + ".sh_roads_7335, " + u + ".f7335 TO " + kBob);

        // This context has to stay open as long as master_ lives, so it is kept in a static member
        // and closed only after SM_master_destroy. The master comes before the first server opened
        // with direct 0, which would otherwise find no mutex.
        master_ctx_ = open_context();
        ASSERT_EQ(SM_master_create(master_ctx_, kService, "/tmp", 0, 0, 0, 0, 0, 0, 0, 0, "",
                                   &master_),
                  0);
        // the row-id and feature-id generators, made through the handle calls
        Server setup;
        // The registration is read and written back unchanged; the set call is made for the row-id
        // generator, not for new values. Fid tests read the start from the generator instead of
        // assuming a number, so the callback's 1000 is not repeated elsewhere.
        for (int32_t n : {kLayerA, kLayerB, kLayerC}) {
            REGISTRATION reg{};
            ASSERT_EQ(SM_shared_registration_get(setup.h, n, &reg), 0);
            ASSERT_EQ(SM_shared_registration_set(setup.h, n, &reg), 0);
            ASSERT_EQ(SM_layer_set_fid_start(
                          setup.h, n, [](void*, int32_t) -> int32_t { return 1000; }, nullptr),
                      0);
        }
    }

    static void TearDownTestSuite()
    {
        delete bob_password_;
        bob_password_ = nullptr;
        // The master is destroyed before the context it was created on. The second login's rights
        // are then revoked and the layer tables dropped before DROP ROLE, which fails while rights
        // remain.
        SM_master_destroy(master_);
        master_ = nullptr;
        DB_instance_close(master_ctx_);
        master_ctx_ = nullptr;
        zyltest::PgConn c = dbinit_test::connect();
        forget_bob(c.get());
        dbinit_test::exec(c.get(), drop_layer_tables() + "DROP ROLE IF EXISTS " + kBob +
                                       "; DROP SCHEMA " + kSchema + " CASCADE");
        if (saved_home_ != nullptr)
            setenv("ZYLHOME", saved_home_->c_str(), 1);
        else
            unsetenv("ZYLHOME");
        delete saved_home_;
        saved_home_ = nullptr;
    }

    // Google Test builds a new fixture for each test, so this session is new each time. Advisory
    // locks a test takes through q() belong to it and end with it at the latest.
    void SetUp() override { watch_ = dbtest::direct(); }

    // The statement runs in a session other than those of the servers under test, so it sees only
    // what they have committed. The transaction test at the end of the file rests on that.
    std::string q(const std::string& sql) { return dbtest::exec(watch_.get(), sql); }
    // std::stoi throws on text that does not start with a number, so this is for queries whose
    // first value is numeric, such as a count or a pid.
    int qi(const std::string& sql) { return std::stoi(q(sql)); }
    std::string table(const char* name) { return std::string(kSchema) + "." + name; }
    /* Waits (at most 5 s) until no session holds the liveness lock of a connection id. */
    void wait_until_gone(int32_t id)
    {
        const std::string held =
            "SELECT count(*) FROM " + dbinit_test::liveness_lock_rows(kSchema, std::to_string(id));
        // 100 rounds of 50 ms make the 5 seconds. Running out of time is not reported here; the
        // caller's next check on the purge then fails instead.
        for (int i = 0; i < 100 && qi(held) > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int rows_of(const char* name, const std::string& where)
    {
        // The condition is pasted in as it stands; passing "true" counts the whole table.
        return qi("SELECT count(*) FROM " + table(name) + " WHERE " + where);
    }

    static DB_CONTEXT* master_ctx_;
    static SM_SERVER* master_;
    // Both strings are allocated in SetUpTestSuite and deleted in TearDownTestSuite, which also
    // sets the pointers back to null.
    static std::string* bob_password_;
    static std::string* saved_home_;
    zyltest::PgConn watch_;
};

DB_CONTEXT* SharedPg::master_ctx_ = nullptr;
SM_SERVER* SharedPg::master_ = nullptr;
std::string* SharedPg::bob_password_ = nullptr;
std::string* SharedPg::saved_home_ = nullptr;

/* ---- mutex ---- */

TEST_F(SharedPg, MutexOfTheListenerIsFoundLockedAndReleased)
{
    Server listener_started(0);
    ASSERT_NE(listener_started.h, nullptr);
    EXPECT_NE(listener_started.h->mutex, nullptr);
    // Lock and unlock must come in pairs: the first unlock answers 0, and a second one, with
    // nothing held, answers -1.
    EXPECT_EQ(SM_shared_mutex_lock(listener_started.h), 0);
    EXPECT_EQ(SM_shared_mutex_unlock(listener_started.h), 0);
    EXPECT_EQ(SM_shared_mutex_unlock(listener_started.h), -1);  // not held any more

    Server direct(1);
    EXPECT_EQ(direct.h->mutex, nullptr);
    // A direct connect has no mutex to take, and the call says so with -1 rather than passing
    // silently as success.
    EXPECT_EQ(SM_shared_mutex_lock(direct.h), -1);
}

TEST_F(SharedPg, MutexMissingGivesMinus109AndNoHandle)
{
    DB_CONTEXT* ctx = open_context();
    // The pointer starts as a value that is not null, so that the later check proves the failing
    // call cleared it. It must never be followed or closed.
    SM_SERVER* h = reinterpret_cast<SM_SERVER*>(0x1);
    // The capture has to start before the call and is ended by GetCapturedStderr, which returns
    // the text written in between.
    testing::internal::CaptureStderr();
    EXPECT_EQ(SM_server_open(ctx, "zylnosuchservice", nullptr, 0, nullptr, &h), -109);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to open shared mutex.\n"),
              std::string::npos);
    EXPECT_EQ(h, nullptr);
    // A failed SM_server_open leaves the context with the caller, who still has to close it.
    DB_instance_close(ctx);
}

/* ---- ids and counters ---- */

TEST_F(SharedPg, IdsOfConcurrentServersAreDistinct)
{
    constexpr int kThreads = 8;
    // Each thread writes only its own element and the vector is not resized, so no lock is needed;
    // the joins below come before the first read. A slot still at -1 would mean that its thread
    // stored nothing.
    std::vector<int32_t> ids(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&ids, t] {
            // The id is copied out before the server closes at the end of the lambda. No row is
            // registered, so what is tested is the drawing of ids alone.
            Server s(1, false);
            ids[static_cast<size_t>(t)] = s.id;
        });
    for (auto& th : threads)
        th.join();
    const std::set<int32_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(distinct.count(-1), 0u);
}

TEST_F(SharedPg, IdsInfoItemsCountTakeAndAnswerConstants)
{
    Server s;
    for (int32_t item : {0, 11, 30})
        EXPECT_EQ(SM_shared_info(s.h, item), 0) << item;
    for (int32_t item : {25, 26, 27, 29})
        EXPECT_EQ(SM_shared_info(s.h, item), 2) << item;
    EXPECT_EQ(SM_shared_info(s.h, 28), s.id);
    // Asking for one of these items takes a number from its counter: an answer of 7 is followed by
    // 8. The check holds only while nothing else draws from the same counter between the two
    // calls.
    for (int32_t item : {15, 16, 17, 18, 22, 23, 24}) {
        const int32_t first = SM_shared_info(s.h, item);
        EXPECT_GT(first, 0) << item;
        EXPECT_EQ(SM_shared_info(s.h, item), first + 1) << item;
    }
    // The count is compared with the table instead of a fixed number, because listener-started
    // servers of other tests leave their rows behind.
    EXPECT_EQ(SM_shared_info(s.h, 1), rows_of("zyl_process_information", "true"));
    // These three answers follow from the five ids of the set-up, the highest being 7335. Adding a
    // layer there changes them.
    EXPECT_EQ(SM_shared_info(s.h, 5), 5);
    EXPECT_EQ(SM_shared_info(s.h, 6), kLayerE);
    EXPECT_EQ(SM_shared_info(s.h, 8), kLayerE);
}

/* ---- close ---- */

TEST_F(SharedPg, CloseOfDirectConnectDeletesItsRow)
{
    // The server is on the heap so that the test decides when it closes and can look at the table
    // afterwards.
    auto* s = new Server(1);
    const int32_t id = s->id;
    ASSERT_EQ(rows_of("zyl_process_information", "zyl_id = " + std::to_string(id)), 1);
    SM_PINFO* own = SM_pinfo_find(s->h, id);
    ASSERT_NE(own, nullptr);
    // This changes the handle's entry in memory. With ZYLPROCSTATS unset the update call returns 0
    // without writing, so the row must not show the 9.
    own->rcount = 9;
    EXPECT_EQ(SM_pinfo_update(s->h, own), 0);  // interval -1: nothing written
    EXPECT_EQ(rows_of("zyl_process_information", "rcount = 9 AND zyl_id = " + std::to_string(id)),
              0);
    delete s;
    EXPECT_EQ(rows_of("zyl_process_information", "zyl_id = " + std::to_string(id)), 0);
}

TEST_F(SharedPg, CloseOfListenerStartedHandleWritesCountersAndKeepsRow)
{
    auto* s = new Server(0);
    const int32_t id = s->id;
    SM_PINFO* own = SM_pinfo_find(s->h, id);
    ASSERT_NE(own, nullptr);
    // The two counters are set only in memory, with no update call. Finding 5 and 6 in the row at
    // the end therefore shows that the close itself wrote them.
    own->rcount = 5;
    own->wcount = 6;
    const std::string held =
        "SELECT count(*) FROM " + dbinit_test::liveness_lock_rows(kSchema, std::to_string(id));
    EXPECT_EQ(qi(held), 1);  // alive while open
    // The handle is closed by hand and set to null, so that the liveness lock can be looked at
    // while the session is still there. This tells a lock released by the close from one that
    // merely ended with the session.
    SM_server_close(s->h);
    s->h = nullptr;
    EXPECT_EQ(qi(held), 0);  // the closed connection counts as gone, its context still open
    delete s;
    EXPECT_EQ(rows_of("zyl_process_information",
                      "rcount = 5 AND wcount = 6 AND zyl_id = " + std::to_string(id)),
              1);
}

TEST_F(SharedPg, ClosePinfoIntervalZeroWritesEveryUpdate)
{
    // The variable is read while the server opens: it is unset again before the update below, and
    // that update still writes. Unsetting it at once keeps the interval from reaching servers that
    // are opened later.
    setenv("ZYLPROCSTATS", "0", 1);
    Server s;
    unsetenv("ZYLPROCSTATS");
    SM_PINFO* own = SM_pinfo_find(s.h, s.id);
    ASSERT_NE(own, nullptr);
    own->opcount = 3;
    EXPECT_EQ(SM_pinfo_update(s.h, own), 0);
    EXPECT_EQ(rows_of("zyl_process_information",
                      "opcount = 3 AND zyl_id = " + std::to_string(s.id)),
              1);
}

/* ---- locks ---- */

TEST_F(SharedPg, LocksOfAllKindsConflictAndUnknownOnesGiveMinus48)
{
    Server a, b;
    // Both servers live in this process but have different connection ids, and locks are kept by
    // id, so they conflict like two programs. A lock held by another gives -49; deleting one that
    // the caller does not hold gives -48.
    EXPECT_EQ(SM_lock_add(a.h, 501, 1, whole_area()), 0);
    EXPECT_EQ(SM_lock_add(b.h, 501, 1, whole_area()), -49);
    EXPECT_EQ(SM_lock_delete(b.h, 501), -48);
    EXPECT_EQ(SM_lock_delete(a.h, 501), 0);
    // This lock also serves the walk further down: SM_locks_find_on_layer needs a lock on layer
    // 501 to visit, or its callback would never run and -12 could not come back.
    EXPECT_EQ(SM_lock_add(b.h, 501, 1, whole_area()), 0);

    EXPECT_EQ(SM_table_lock_add(a.h, 601, 2), 0);
    EXPECT_EQ(SM_table_lock_add(b.h, 601, 2), -49);
    EXPECT_EQ(SM_table_lock_delete(b.h, 601), -48);

    SM_OBJECT_LOCK o{0, 701, 3, 1, 0};
    EXPECT_EQ(SM_object_lock_add(a.h, &o, 1), 0);
    EXPECT_EQ(SM_object_lock_add(b.h, &o, 1), -49);
    EXPECT_EQ(SM_object_lock_delete(b.h, &o, 0), -48);

    // visits: a callback result ends the walk and leaves no scan open
    int visited = 0;
    // A callback answers 0 to go on to the next lock. The other one, below, answers -12, and that
    // value comes back as the result of the walk.
    auto count = [](void* data, SM_OBJECT_LOCK*) -> int32_t {
        ++*static_cast<int*>(data);
        return 0;
    };
    SM_OBJECT_LOCK all{};
    EXPECT_EQ(SM_object_locks_find_by_example(a.h, &all, 0, count, &visited), 0);
    EXPECT_GE(visited, 1);
    auto stop = [](void*, SM_LAYER_LOCK*) -> int32_t { return -12; };
    EXPECT_EQ(SM_locks_find_on_layer(a.h, 501, 0, stop, nullptr), -12);
    // An ended walk must not leave its scan on the handle, where the next walk would find it.
    EXPECT_EQ(a.h->layer_lock_scan, nullptr);
    EXPECT_EQ(SM_locks_display_used(a.h, [](SM_LAYER_LOCK*) -> int32_t { return 0; }),
              rows_of("zyl_layer_locks", "true"));
}

/* Instances share a database and any session may take any advisory key. A second instance
 * numbers its live servers from 1 too, and a session of no server holds the keys of the ids
 * this instance draws next, in this release's form and in the form (90101, id) of earlier
 * ones: the logins draw past them. A row of a dead connection of this instance whose spid is a
 * live server of the other instance with the same id counts as dead here: its object lock is
 * not listed and gives way. */
TEST_F(SharedPg, LoginsPassOverHeldKeysAndInstancesSharingTheDatabaseNeverMeet)
{
    const std::string other = "zyl_shared_other";
    {
        zyltest::PgConn c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), other);
    }
    std::vector<std::unique_ptr<Server>> others;
    // The id of the first of these is used below as the twin. All three stay open until the end,
    // so that their sessions are alive while this instance must treat the same id as dead.
    for (int i = 0; i < 3; ++i)
        others.push_back(std::make_unique<Server>(1, true, other.c_str()));
    ASSERT_NE(others.back()->h, nullptr);

    int32_t next = 0;
    {
        // Opening and closing a server draws one id, so the next login would get the one after it.
        // If the probe gets 40, the ids held below are 41, 42 and 43, and a must get 44 or higher.
        Server probe;
        ASSERT_NE(probe.h, nullptr);
        next = probe.id + 1;
    }
    for (int32_t id = next; id < next + 3; ++id) {
        const std::string n = std::to_string(id);
        // These are session locks of watch_, so they outlast the statement and are held until the
        // pg_advisory_unlock_all below.
        q("SELECT pg_advisory_lock(" + dbinit_test::liveness_key(kSchema, n) +
          "), pg_advisory_lock(90101, " + n + ")");
    }
    Server a, b;
    ASSERT_NE(a.h, nullptr);
    ASSERT_NE(b.h, nullptr);
    EXPECT_GE(a.id, next + 3);
    EXPECT_GT(b.id, a.id);
    // The session that holds the liveness lock must be the one the row names as spid, since a row
    // whose spid does not hold that lock counts as dead.
    EXPECT_EQ(
        qi("SELECT pid FROM " + dbinit_test::liveness_lock_rows(kSchema, std::to_string(a.id))),
        qi("SELECT spid FROM " + table("zyl_process_information") +
           " WHERE zyl_id = " + std::to_string(a.id)));

    const Server& twin = *others.front();
    const std::string id = std::to_string(twin.id);
    ASSERT_EQ(rows_of("zyl_process_information", "zyl_id = " + id), 0);
    // The INSERT names no target columns, so this list has to follow the order of the columns in
    // zyl_process_information.
    const std::string columns = "zyl_id, spid, server_id, start_time, rcount, wcount, opcount, "
                                "numlocks, fb_partial, fb_count, fb_fcount, fb_kbytes, owner, "
                                "direct_connect";
    q("INSERT INTO " + table("zyl_process_information") + " SELECT " + columns + " FROM " + other +
      ".zyl_process_information WHERE zyl_id = " + id + " RETURNING zyl_id");
    q("INSERT INTO " + table("zyl_object_locks") + " VALUES (" + id +
      ", 702, 3, 1, 'N', 'E') RETURNING zyl_id");
    SM_OBJECT_LOCK all{};
    std::vector<int32_t> listed;
    auto collect = [](void* data, SM_OBJECT_LOCK* lock) -> int32_t {
        static_cast<std::vector<int32_t>*>(data)->push_back(lock->zyl_id);
        return 0;
    };
    EXPECT_EQ(SM_object_locks_find_by_example(a.h, &all, 0, collect, &listed), 0);
    // The other instance's session is alive, but it holds the key of its own schema, not of this
    // one. Its copied row must therefore not keep the object lock in the list.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), twin.id), 0);
    SM_OBJECT_LOCK o{0, 702, 3, 1, 0};
    // The same object is asked for as in the row inserted above. The conflict makes the library
    // test the holder, find it gone and remove it, so the add succeeds and the process row has
    // disappeared too.
    EXPECT_EQ(SM_object_lock_add(a.h, &o, 1), 0);
    EXPECT_EQ(rows_of("zyl_process_information", "zyl_id = " + id), 0);
    EXPECT_EQ(SM_object_lock_delete(a.h, &o, 0), 0);

    q("SELECT pg_advisory_unlock_all() IS NULL");
    // The servers close before their schema is dropped, because closing a direct connect still
    // deletes its row there.
    others.clear();
    dbinit_test::exec(watch_.get(), "DROP SCHEMA " + other + " CASCADE");
}

/* The draw past held keys is bounded: with the next 64 ids held elsewhere the login fails with
 * -49 and keeps nothing (no handle, no key of those ids taken), and once it has passed them the
 * next login draws the id after. */
TEST_F(SharedPg, IdsDrawnPastHeldKeysAreBoundedTo64)
{
    int32_t next = 0;
    {
        Server probe;
        ASSERT_NE(probe.h, nullptr);
        next = probe.id + 1;
    }
    // The range has 64 ids, both ends included. With a probe id of 50, next is 51, the held ids
    // are 51 to 114, and the login after the failed one must get 115, which is next + 64.
    const std::string range =
        "generate_series(" + std::to_string(next) + ", " + std::to_string(next + 63) + ") g";
    // count() over the lock call makes the server evaluate it for each id of the range, so one
    // statement takes the 64 keys and still returns a single value.
    q("SELECT count(pg_advisory_lock(" + dbinit_test::liveness_key(kSchema, "g") + ")) FROM " +
      range);
    // watch_ holds these keys itself, so its own pid is left out. What remains would be keys that
    // the failed login had taken and not released.
    const std::string held_elsewhere =
        "SELECT count(*) FROM " + range + " WHERE EXISTS (SELECT 1 FROM " +
        dbinit_test::liveness_lock_rows(kSchema, "g") + " AND pid <> pg_backend_pid())";

    DB_CONTEXT* ctx = open_context();
    SM_SERVER* h = nullptr;
    EXPECT_EQ(SM_server_open(ctx, kService, nullptr, 1, nullptr, &h), -49);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(qi(held_elsewhere), 0);
    DB_instance_close(ctx);

    {
        // The failed login has moved the id counter past the held range although it got no handle,
        // so this one succeeds while the 64 keys are still held.
        Server after;
        ASSERT_NE(after.h, nullptr);
        EXPECT_EQ(after.id, next + 64);
    }
    q("SELECT pg_advisory_unlock_all() IS NULL");
}

TEST_F(SharedPg, LocksObjectScanFailureIsReported)
{
    Server a;
    SM_OBJECT_LOCK o{0, 702, 3, 1, 0};
    ASSERT_EQ(SM_object_lock_add(a.h, &o, 1), 0);
    // Moving the table away is what makes the scan fail. It is put back before the checks and
    // before the server closes, so that later steps and tests find it again.
    q("ALTER TABLE " + table("zyl_object_locks") + " RENAME TO zyl_object_locks_away");
    SM_OBJECT_LOCK all{};
    auto count = [](void*, SM_OBJECT_LOCK*) -> int32_t { return 0; };
    const int rc = SM_object_locks_find_by_example(a.h, &all, 0, count, nullptr);
    q("ALTER TABLE " + table("zyl_object_locks_away") + " RENAME TO zyl_object_locks");
    // The failure must come back as a code, not as an empty list with 0, and the scan must not
    // stay on the handle.
    EXPECT_EQ(rc, -37);
    EXPECT_EQ(a.h->object_lock_scan, nullptr);
}

TEST_F(SharedPg, LocksStateListAgainstTheTable)
{
    Server a, b;
    // The text ends in the middle of a condition; each check below appends the state id, and some
    // add the autolock part.
    const std::string mine = "zyl_id = " + std::to_string(a.id) + " AND state_id = ";
    // an autolock under a shared state lock stays only in the list
    ASSERT_EQ(SM_state_lock_add(a.h, 10, 2), 0);
    // In these calls modes 2 and 4 are the shared lock and the shared autolock, 3 and 5 the
    // exclusive ones. The 4 adds nothing to the 2 already in the table, so it is kept back in the
    // handle's list.
    ASSERT_EQ(SM_state_lock_add(a.h, 10, 4), 0);
    EXPECT_EQ(rows_of("zyl_state_locks", mine + "10 AND autolock = 'Y'"), 0);
    EXPECT_EQ(SM_state_lock_add(b.h, 10, 3), -49);
    // deleting the ordinary lock writes the pending autolock first
    EXPECT_EQ(SM_state_lock_delete(a.h, 10, 0), 0);
    EXPECT_EQ(rows_of("zyl_state_locks", mine + "10 AND autolock = 'Y'"), 1);
    EXPECT_EQ(rows_of("zyl_state_locks", mine + "10 AND autolock <> 'Y'"), 0);
    EXPECT_EQ(SM_state_lock_add(b.h, 10, 3), -49);  // the autolock still holds the state
    EXPECT_EQ(SM_state_lock_delete(a.h, 10, 1), 0);
    EXPECT_EQ(rows_of("zyl_state_locks", mine + "10"), 0);
    EXPECT_EQ(SM_state_lock_add(b.h, 10, 3), 0);

    // modes differ: the exclusive autolock is written
    ASSERT_EQ(SM_state_lock_add(a.h, 11, 2), 0);
    ASSERT_EQ(SM_state_lock_add(a.h, 11, 5), 0);
    EXPECT_EQ(rows_of("zyl_state_locks", mine + "11 AND autolock = 'Y'"), 1);

    // a row the list does not know
    const std::string row = "INSERT INTO " + table("zyl_state_locks") + " VALUES (" +
                            std::to_string(a.id) + ", 12, 'N', 'S')";
    q(row);
    // Single deletes go by the handle's list. The row for state 12 was inserted behind its back,
    // so the call answers -48 and leaves the row in place.
    EXPECT_EQ(SM_state_lock_delete(a.h, 12, 0), -48);
    EXPECT_EQ(rows_of("zyl_state_locks", mine + "12"), 1);

    // Unlike the single delete, this one clears the table by connection id. It removes the row for
    // state 12 as well, and it empties the list.
    SM_state_locks_delete_user(a.h, a.id);
    EXPECT_EQ(a.h->state_locks, nullptr);
    EXPECT_EQ(rows_of("zyl_state_locks", "zyl_id = " + std::to_string(a.id)), 0);
}

TEST_F(SharedPg, LocksOfAClosedConnectionArePurgedAtTheNextConflict)
{
    Server a;
    auto* c = new Server;
    const std::string cid = std::to_string(c->id);
    ASSERT_EQ(SM_lock_add(c->h, 502, 1, whole_area()), 0);
    ASSERT_EQ(SM_state_lock_add(c->h, 20, 3), 0);
    // While c is alive its lock stands. This is the contrast to the same call further down, which
    // succeeds once the holder is gone.
    EXPECT_EQ(SM_lock_add(a.h, 502, 1, whole_area()), -49);
    // The id is copied for the wait, which comes after the object is deleted.
    const int32_t gone = c->id;
    c->die();
    delete c;
    wait_until_gone(gone);  // the server ends the closed session a moment later
    // The conflict on layer 502 is what triggers the purge. It takes everything of the dead id
    // with it, so the state lock on 20, which was not asked for, is gone as well.
    EXPECT_EQ(SM_lock_add(a.h, 502, 1, whole_area()), 0);
    EXPECT_EQ(rows_of("zyl_process_information", "zyl_id = " + cid), 0);
    EXPECT_EQ(rows_of("zyl_state_locks", "zyl_id = " + cid), 0);
}

TEST_F(SharedPg, LocksOfATerminatedConnectionArePurgedByMasterCreate)
{
    auto* d = new Server(0);
    const std::string did = std::to_string(d->id);
    ASSERT_EQ(SM_lock_add(d->h, 503, 1, whole_area()), 0);
    // The server ends the session while the client still holds its context and handle. This
    // differs from die(), where the client closes the connection.
    q("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
      "AND pid IN (SELECT spid FROM " +
      table("zyl_process_information") + " WHERE zyl_id = " + did + ")");
    wait_until_gone(d->id);

    DB_CONTEXT* ctx = open_context();
    SM_SERVER* second = nullptr;
    // No conflicting lock is requested here: creating a master is enough to clear dead servers.
    // The suite's own master is open under the same service name at this time.
    ASSERT_EQ(SM_master_create(ctx, kService, "/tmp", 0, 0, 0, 0, 0, 0, 0, 0, "", &second), 0);
    EXPECT_EQ(rows_of("zyl_process_information", "zyl_id = " + did), 0);
    EXPECT_EQ(rows_of("zyl_layer_locks", "zyl_id = " + did), 0);
    SM_master_destroy(second);
    DB_instance_close(ctx);
    // The session is already dead, so the handle is released with die() instead of a regular
    // close, which would try to work over the lost connection.
    d->die();
    delete d;
}

/* ---- feature ids ---- */

/* The next id of a layer's generator, as a handle without a block sees it. */
int32_t generator_next_fid(int32_t layer)
{
    // Count 0 on a handle that holds a block answers from that block, so a new handle is used to
    // see the generator itself. It takes no block and so has nothing to give back when it closes.
    Server probe(1, false);
    return SM_layer_get_fid_range(probe.h, layer, 0);
}

TEST_F(SharedPg, Fid401SingleRequestsTakeTwoBlocksOfConsecutiveIds)
{
    Server s;
    const int32_t start = SM_layer_get_fid_range(s.h, kLayerB, 0);
    ASSERT_GT(start, 0);
    EXPECT_EQ(SM_layer_get_fid_range(s.h, kLayerB, 0), start);  // count 0 takes nothing
    // The handle takes 400 ids at once and serves single requests from them. With a start of 1 the
    // loop returns 1 to 400 and the generator stands at 401. Request 401 fetches the next block,
    // returns 401 and moves the generator to 801.
    for (int32_t i = 0; i < 400; ++i)
        ASSERT_EQ(SM_layer_get_fid_range(s.h, kLayerB, 1), start + i);
    EXPECT_EQ(generator_next_fid(kLayerB), start + 400);  // one generator call so far
    EXPECT_EQ(SM_layer_get_fid_range(s.h, kLayerB, 1), start + 400);
    EXPECT_EQ(generator_next_fid(kLayerB), start + 800);  // the second call
    // The handle answers from its own block here, with the id it would hand out next, although the
    // generator is already at start + 800.
    EXPECT_EQ(SM_layer_get_fid_range(s.h, kLayerB, 0), start + 401);
}

TEST_F(SharedPg, FidNegativeCountDropsTheBlockWithoutTakingIds)
{
    Server s;
    const int32_t first = SM_layer_get_fid_range(s.h, kLayerC, 1);
    ASSERT_GT(first, 0);
    const int32_t next = generator_next_fid(kLayerC);
    // A negative count makes the handle forget its block, and the ids left in it are not given
    // back: with a block of 1 to 400 the generator stays at 401 and the next request returns 401.
    // Closing a handle is different and does return them.
    EXPECT_EQ(SM_layer_get_fid_range(s.h, kLayerC, -1), 0);
    EXPECT_EQ(s.h->fid_blocks, nullptr);
    EXPECT_EQ(generator_next_fid(kLayerC), next);
    EXPECT_EQ(SM_layer_get_fid_range(s.h, kLayerC, 1), next);  // a fresh block
}

TEST_F(SharedPg, FidCountZeroOnAMissingGeneratorMakesItAndTakesNothing)
{
    Server s;
    // This has to be the first use of layer D, since the test is about the generator being made.
    // Count 0 makes it without taking an id, so the same number comes back until a count of 1
    // takes it.
    const int32_t next = SM_layer_get_fid_range(s.h, kLayerD, 0);
    EXPECT_EQ(next, 1);  // above the highest fid of the empty feature table
    EXPECT_EQ(SM_layer_get_fid_range(s.h, kLayerD, 0), next);
    EXPECT_EQ(SM_layer_get_fid_range(s.h, kLayerD, 1), next);
}

TEST_F(SharedPg, FidMissingGeneratorOfAnotherOwnersLayerGivesMinus51)
{
    // The context is opened by hand because open_context always logs in as the test role, which
    // owns the layers.
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.layers = 10;
    cb.admin_schema_name = kSchema;
    DB_CONTEXT* ctx = nullptr;
    ASSERT_EQ(DB_instance_open(zyltest::pg_settings().database.c_str(), kBob,
                               bob_password_->c_str(), &cb, &ctx),
              0)
        << (ctx ? DB_instance_get_xerr(ctx).err_msg1 : "");
    SM_SERVER* h = nullptr;
    ASSERT_EQ(SM_server_open(ctx, kService, nullptr, 1, nullptr, &h), 0);
    // A missing generator is made only for the owner, so this login gets -51, and no half-made
    // block may stay on the handle.
    EXPECT_EQ(SM_layer_get_fid_range(h, kLayerE, 1), -51);
    EXPECT_EQ(h->fid_blocks, nullptr);
    SM_server_close(h);
    DB_instance_close(ctx);
}

TEST_F(SharedPg, FidUnusedIdsGoBackAtClose)
{
    int32_t first = 0;
    {
        Server s;
        first = SM_layer_get_fid_range(s.h, kLayerC, 1);
        ASSERT_GT(first, 0);
    }
    Server t;
    // The first server took a block of 400 and used one id; its close gave the other 399 back. A
    // new server must therefore continue at first + 1 and not at the start of a fresh block.
    EXPECT_EQ(SM_layer_get_fid_range(t.h, kLayerC, 1), first + 1);
}

TEST_F(SharedPg, FidAndRowidRangesDoNotOverlapAcrossConnections)
{
    constexpr int kThreads = 8;
    // 1000 single requests need three blocks of 400 on each connection, so the threads keep
    // meeting at the generator instead of living on one block each.
    constexpr int kRequests = 1000;
    std::vector<std::vector<int64_t>> fids(kThreads), rowids(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Server s;
            for (int i = 0; i < kRequests; ++i) {
                const int32_t fid = SM_layer_get_fid_range(s.h, kLayerA, 1);
                if (fid <= 0)
                    ++failures;
                fids[static_cast<size_t>(t)].push_back(fid);
                uint32_t first = 0, n = 0;
                // Seven does not divide 400: after 57 requests one id of a full range is left, and
                // the next answer may hold just that one. The loop below therefore records n ids
                // and not seven, and only n = 0 counts as a failure.
                if (SM_registration_get_rowid_range(s.h, kLayerA, 7, nullptr, nullptr, &first,
                                                    &n) != 0 ||
                    n == 0)
                    ++failures;
                // The sum is made in 64 bits, so it cannot wrap at the end of the uint32_t range.
                for (uint32_t k = 0; k < n; ++k)
                    rowids[static_cast<size_t>(t)].push_back(static_cast<int64_t>(first) + k);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // Fids and row ids are separate number series and are checked separately. An id handed out
    // twice makes the set smaller than the total.
    for (auto* all : {&fids, &rowids}) {
        std::set<int64_t> seen;
        size_t total = 0;
        for (const auto& v : *all) {
            seen.insert(v.begin(), v.end());
            total += v.size();
        }
        EXPECT_EQ(seen.size(), total);
    }
}

/* ---- raster ids ---- */

TEST_F(SharedPg, RasterIdsComeFromGeneratorsTheOwnerMakesAndClears)
{
    Server s;
    VX_RASCOLINFO column{};
    std::snprintf(column.database_name, sizeof column.database_name, "%s",
                  upper(zyltest::pg_settings().database).c_str());
    std::snprintf(column.owner, sizeof column.owner, "%s", upper(lower_user()).c_str());
    std::snprintf(column.table_name, sizeof column.table_name, "SH_ROADS_%d", kLayerA);
    std::snprintf(column.raster_column, sizeof column.raster_column, "RASTER");
    column.rastercolumn_id = 1;
    column.minimum_id = 100;
    // The callback reports the highest id in use. A new generator starts above it, at 51; the
    // raster ids are then raised to minimum_id, 100, while the band ids stay at 51.
    auto highest_50 = [](void*, const VX_RASCOLINFO*) -> int32_t { return 50; };
    int32_t id = 0;
    ASSERT_EQ(SM_raster_get_id(s.h, &column, highest_50, nullptr, &id), 0);
    EXPECT_EQ(id, 100);  // raised to the raster column's minimum id
    ASSERT_EQ(SM_raster_get_id(s.h, &column, highest_50, nullptr, &id), 0);
    EXPECT_EQ(id, 101);
    ASSERT_EQ(SM_rasterband_get_id(s.h, &column, highest_50, nullptr, &id), 0);
    EXPECT_EQ(id, 51);  // band ids are not raised
    // Clearing removes the generator, so the next request makes it again and starts at 100 instead
    // of going on with 102.
    EXPECT_EQ(SM_raster_clear_ids(s.h, &column), 0);
    ASSERT_EQ(SM_raster_get_id(s.h, &column, highest_50, nullptr, &id), 0);
    EXPECT_EQ(id, 100);  // made again
    EXPECT_EQ(SM_raster_clear_ids(s.h, &column), 0);
    EXPECT_EQ(SM_rasterband_clear_ids(s.h, &column), 0);
    // The generators were cleared just above, so this request has to make one and ask the
    // callback. Its -51 does not come through; the caller gets -1.
    auto failing = [](void*, const VX_RASCOLINFO*) -> int32_t { return -51; };
    EXPECT_EQ(SM_raster_get_id(s.h, &column, failing, nullptr, &id), -1);
}

/* ---- row ids ---- */

int32_t generator_next_rowid(int32_t registration)
{
    Server probe(1, false);
    uint32_t next = 0;
    // The callback is shown the registration and the generator's next id. It copies the id and
    // leaves it unchanged, so looking does not use up any row ids.
    auto read = [](void* data, REGISTRATION*, uint32_t* n) -> int32_t {
        *static_cast<uint32_t*>(data) = *n;
        return 0;
    };
    EXPECT_EQ(SM_shared_registration_operate(probe.h, registration, read, &next), 0);
    return static_cast<int32_t>(next);
}

TEST_F(SharedPg, RowidRangesAreKeptHandedOutAndAskedForInFull)
{
    Server s;
    uint32_t first = 0, n = 0;
    ASSERT_EQ(SM_registration_get_rowid_range(s.h, kLayerB, 10, nullptr, nullptr, &first, &n), 0);
    EXPECT_EQ(n, 10u);
    ASSERT_NE(s.h->registrations, nullptr);
    // The handle took 400 ids from the generator for a request of 10 and keeps the other 390.
    EXPECT_EQ(s.h->registrations->ids_left, 390u);
    const int32_t after_first = generator_next_rowid(kLayerB);
    EXPECT_EQ(after_first, static_cast<int32_t>(first) + 400);

    uint32_t second = 0;
    // A request may be answered with fewer ids than asked for: 500 are wanted, but the kept 390
    // are handed out first, without going to the generator. Callers have to use n.
    ASSERT_EQ(SM_registration_get_rowid_range(s.h, kLayerB, 500, nullptr, nullptr, &second, &n),
              0);
    EXPECT_EQ(second, first + 10);
    EXPECT_EQ(n, 390u);
    EXPECT_EQ(generator_next_rowid(kLayerB), after_first);  // served from the kept range

    uint32_t third = 0;
    // The kept range is now empty and 1000 is more than the usual 400, so the full number is taken
    // from the generator and nothing is left to keep.
    ASSERT_EQ(SM_registration_get_rowid_range(s.h, kLayerB, 1000, nullptr, nullptr, &third, &n),
              0);
    EXPECT_EQ(n, 1000u);
    EXPECT_EQ(generator_next_rowid(kLayerB), static_cast<int32_t>(third) + 1000);
    EXPECT_FALSE(s.h->registrations->range_held);
}

TEST_F(SharedPg, RowidReturnsJoinAndAFarRangeGoesBack)
{
    Server s;
    uint32_t first = 0, n = 0;
    ASSERT_EQ(SM_registration_get_rowid_range(s.h, kLayerC, 400, nullptr, nullptr, &first, &n), 0);
    ASSERT_EQ(n, 400u);
    // give back the upper half, then the piece just below it: joined
    ASSERT_EQ(SM_registration_return_rowid_range(s.h, kLayerC, first + 200, 200), 0);
    ASSERT_EQ(SM_registration_return_rowid_range(s.h, kLayerC, first + 150, 50), 0);
    EXPECT_EQ(s.h->registrations->next_rowid, first + 150);
    EXPECT_EQ(s.h->registrations->ids_left, 250u);
    // a range far below: given to the generator, which hands it out next
    ASSERT_EQ(SM_registration_return_rowid_range(s.h, kLayerC, first, 10), 0);
    EXPECT_EQ(s.h->registrations->next_rowid, first + 150);
    Server t;
    uint32_t got = 0;
    ASSERT_EQ(SM_registration_get_rowid_range(t.h, kLayerC, 10, nullptr, nullptr, &got, &n), 0);
    EXPECT_EQ(got, first);
    EXPECT_EQ(n, 10u);
}

TEST_F(SharedPg, RowidRegistrationListsByBitmapAndByFlags)
{
    Server s;
    // The buffer holds one element more than count, and VXS_buffer_free has to be told its full
    // size. An empty result has no list, hence the null test.
    auto free_list = [](REGISTRATION* list, int32_t count) {
        if (list != nullptr)
            VXS_buffer_free(list, static_cast<uint32_t>(count + 1) * sizeof(REGISTRATION));
    };
    REGISTRATION* list = nullptr;
    int32_t count = -1;
    ASSERT_EQ(SM_registration_get_list(s.h, nullptr, &list, &count), 0);
    EXPECT_EQ(count, 5);
    free_list(list, count);

    // Registration id n is bit n - 1, so a bitmap of 7335 bits just reaches kLayerE.
    VXS_Bitmap* bits = VXS_Bitmap_Create(kLayerE, 0);
    ASSERT_NE(bits, nullptr);
    VXS_Bitmap_Set(bits, kLayerB - 1, 1);
    ASSERT_EQ(SM_registration_get_list(s.h, bits, &list, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].registration_id, kLayerB);
    free_list(list, count);
    VXS_Bitmap_Destroy(bits);

    struct Case {
        uint32_t mask;
        int32_t all;
        int32_t expected;
    };
    // The rows carry flags 6. With all = 1 a row matches when it has each bit of the mask, so 4
    // and 6 give five rows and 0x40 gives none. With all = 0 it matches when it has no bit of the
    // mask, so 0x40 gives five and 4 gives none.
    for (const Case& c : {Case{4, 1, 5}, Case{6, 1, 5}, Case{0x40, 0, 5}, Case{0x40, 1, 0},
                          Case{4, 0, 0}}) {
        ASSERT_EQ(SM_registration_get_masked_list(s.h, c.mask, c.all, &list, &count), 0);
        EXPECT_EQ(count, c.expected) << c.mask << " " << c.all;
        EXPECT_EQ(list == nullptr, c.expected == 0);
        free_list(list, count);
    }
}

/* ---- stamps ---- */

TEST_F(SharedPg, StampMovesIsSeenByAnotherAndIsReadOncePerSecond)
{
    Server a, b;
    int32_t before = 0, same_second = 0;
    // The comparison is valid only if the three calls fall within one clock second. When the clock
    // moved on meanwhile, the round is repeated, up to five times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t t0 = std::time(nullptr);
        before = SM_layer_get_time_last_modified(b.h, 0);
        ASSERT_EQ(SM_layer_touch(a.h, 0), 0);
        same_second = SM_layer_get_time_last_modified(b.h, 0);
        if (std::time(nullptr) == t0)
            break;
    }
    EXPECT_EQ(same_second, before);  // no second read within the second
    // A little over a second has to pass before the handle reads the stamp again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_GT(SM_layer_get_time_last_modified(b.h, 0), before);

    // the registry stamp empties the other handle's cache
    REGISTRATION reg{};
    // This look-up fills b's cache, so that the empty list at the end shows the effect of the
    // moved stamp and not a cache that was never filled.
    ASSERT_EQ(SM_shared_registration_get(b.h, kLayerA, &reg), 0);
    ASSERT_NE(b.h->registrations, nullptr);
    const int32_t registry = SM_registration_time_last_modified(b.h, 0);
    ASSERT_EQ(SM_shared_registration_touch(a.h, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_GT(SM_registration_time_last_modified(b.h, 0), registry);
    EXPECT_EQ(b.h->registrations, nullptr);

    int32_t states = 0;
    EXPECT_EQ(SM_states_set_last_modified(a.h, static_cast<int32_t>(std::time(nullptr))), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(SM_states_get_last_modified(b.h, &states), 0);
    EXPECT_GT(states, 1);
}

TEST_F(SharedPg, StampRegistrationNotFoundIsReadOnceUntilTheStampMoves)
{
    Server s, other;
    const std::string db = upper(q("SELECT current_database()"));
    const std::string owner = upper(lower_user());
    q("CREATE TABLE IF NOT EXISTS " + lower_user() + ".perf_unreg (objectid integer)");
    REGISTRATION reg{};
    // The 1 means that nothing has been measured yet. A round in which the second changed leaves
    // it as it is and is repeated; the loop ends at the first round whose repeated look-up needed
    // no round trip.
    uint64_t reads = 1;
    for (int attempt = 0; attempt < 5 && reads != 0; ++attempt) {
        const std::time_t t0 = std::time(nullptr);
        ASSERT_EQ(SM_registration_find(s.h, db.c_str(), owner.c_str(), "PERF_UNREG", &reg),
                  VX_TABLE_NOT_REGISTERED);
        const uint64_t before = pq_round_trips();
        EXPECT_EQ(SM_registration_find(s.h, db.c_str(), owner.c_str(), "PERF_UNREG", &reg),
                  VX_TABLE_NOT_REGISTERED);
        if (std::time(nullptr) == t0) /* else the stamp may have been read again */
            reads = pq_round_trips() - before;
    }
    EXPECT_EQ(reads, 0u); /* the absence was remembered */

    // registered by another connection: seen once the registry's stamp moves
    q("INSERT INTO " + table("zyl_table_registry") + " VALUES (7390, '" + db +
      "', 'PERF_UNREG', '" + owner + "', 'OBJECTID', 'unreg', 6, 1000, NULL, 1, NULL)");
    // The plain INSERT does not move the registry's stamp, so it is moved here through another
    // handle. Without this the first handle would go on answering from its remembered absence.
    ASSERT_EQ(SM_shared_registration_touch(other.h, 0), 0);
    int rc = VX_TABLE_NOT_REGISTERED;
    // 60 rounds of 50 ms give about 3 seconds, enough for the once-a-second reading of the stamp.
    for (int i = 0; i < 60 && rc == VX_TABLE_NOT_REGISTERED; ++i) {
        rc = SM_registration_find(s.h, db.c_str(), owner.c_str(), "PERF_UNREG", &reg);
        if (rc == VX_TABLE_NOT_REGISTERED)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(reg.registration_id, 7390);
    // The row must go again, because other tests count the registrations and expect five.
    q("DELETE FROM " + table("zyl_table_registry") + " WHERE registration_id = 7390");
    q("DROP TABLE " + lower_user() + ".perf_unreg");
}

// A registration keeps its database's name as the database gives it; a parsed name has it in
// capitals. The cache still answers the second look-up.
TEST_F(SharedPg, StampRegistrationFoundIsReadOnceWhateverTheCaseOfItsDatabase)
{
    Server s;
    // The registry row is written with this spelling while the look-ups pass the name in capitals.
    // When the two differ, a cache that compared them exactly would miss and read again.
    const std::string stored = q("SELECT current_database()");
    const std::string db = upper(stored), owner = upper(lower_user());
    q("CREATE TABLE IF NOT EXISTS " + lower_user() + ".perf_regcase (objectid integer)");
    q("INSERT INTO " + table("zyl_table_registry") + " VALUES (7391, '" + stored +
      "', 'PERF_REGCASE', '" + owner + "', 'OBJECTID', 'case', 6, 1000, NULL, 1, NULL)");
    // Earlier answers remembered by the handle are put out of date, so the first look-up reads the
    // new row.
    ASSERT_EQ(SM_shared_registration_touch(s.h, 0), 0);
    REGISTRATION reg{};
    uint64_t reads = 1;
    for (int attempt = 0; attempt < 5 && reads != 0; ++attempt) {
        const std::time_t t0 = std::time(nullptr);
        ASSERT_EQ(SM_registration_find(s.h, db.c_str(), owner.c_str(), "PERF_REGCASE", &reg), 0);
        const uint64_t before = pq_round_trips();
        ASSERT_EQ(SM_registration_find(s.h, db.c_str(), owner.c_str(), "PERF_REGCASE", &reg), 0);
        EXPECT_EQ(reg.registration_id, 7391);
        if (std::time(nullptr) == t0) /* else the stamp may have been read again */
            reads = pq_round_trips() - before;
    }
    EXPECT_EQ(reads, 0u);
    q("DELETE FROM " + table("zyl_table_registry") + " WHERE registration_id = 7391");
    q("DROP TABLE " + lower_user() + ".perf_regcase");
}

TEST_F(SharedPg, StampOfStatesWrittenInATransactionShowsOnlyWithItsCommit)
{
    Server a;
    const std::string row = "SELECT time_last_modified::text FROM " +
                            table("zyl_tables_modified") + " WHERE upper(table_name) LIKE "
                            "'%STATES'";
    // The stamps are compared as text. Greater and smaller work on them because both come from the
    // same column in the same format.
    const std::string stored = q(row);
    int32_t cached = 0;
    // This also loads the stamp into the handle, so that the last check can show it being
    // replaced.
    ASSERT_EQ(SM_states_get_last_modified(a.h, &cached), 0);
    const int32_t now = static_cast<int32_t>(std::time(nullptr));
    ASSERT_EQ(DB_trans_def_start(a.ctx), 0);
    // The stamp is written through the server's own connection, inside the open transaction. q()
    // reads through watch_, so it must go on seeing the old value.
    ASSERT_EQ(SM_states_set_last_modified_in(a.h, a.ctx, now), 0);
    EXPECT_EQ(q(row), stored) << "not before the commit";
    ASSERT_EQ(DB_trans_updt_rollback(a.ctx), 0);
    EXPECT_EQ(q(row), stored) << "nor after a rollback";
    a.ctx->main->writes_with_commit = true; /* as a compress's step sends it: with the COMMIT */
    ASSERT_EQ(DB_trans_def_start(a.ctx), 0);
    ASSERT_EQ(SM_states_set_last_modified_in(a.h, a.ctx, now), 0);
    EXPECT_EQ(q(row), stored);
    ASSERT_EQ(DB_trans_def_commit(a.ctx), 0);
    // The flag is set back as soon as the commit is through, so that the server's later statements
    // and its close are sent in the usual way.
    a.ctx->main->writes_with_commit = false;
    EXPECT_GT(q(row), stored);
    // Without this the handle could answer from its cache for up to a second, and the check below
    // would depend on timing.
    SM_states_stamp_expire(a.h);
    int32_t fresh = 0;
    ASSERT_EQ(SM_states_get_last_modified(a.h, &fresh), 0);
    EXPECT_GT(fresh, cached) << "the handle reads the moved stamp at once";
}

TEST_F(SharedPg, StampNoFlaggingWritesNothingAndAnswersTheTime)
{
    Server a;
    const std::string stored =
        q("SELECT time_last_modified::text FROM " + table("zyl_tables_modified") +
          " WHERE upper(table_name) LIKE '%LAYERS'");
    // The variable is set after the server has opened and still takes effect, so it is read at the
    // time of the calls.
    setenv("ZYLNOFLAGGING", "1", 1);
    EXPECT_EQ(SM_layer_touch(a.h, 0), 0);
    const int32_t now = static_cast<int32_t>(std::time(nullptr));
    const int32_t got = SM_layer_get_time_last_modified(a.h, 0);
    unsetenv("ZYLNOFLAGGING");
    // The clock may tick between taking the time and the call, so a difference of one second is
    // accepted.
    EXPECT_LE(std::abs(got - now), 1);
    EXPECT_EQ(q("SELECT time_last_modified::text FROM " + table("zyl_tables_modified") +
                " WHERE upper(table_name) LIKE '%LAYERS'"),
              stored);
}

}  // namespace
