/*
 * tests/db/oracle/shared_pg_test.cpp
 *    The second library's attachment to the shared server state against the private cluster,
 *    on an instance installed from nothing (admin schema orashared).
 *
 *    Plan:
 *      OraSharedPg.MasterCreate*  a new instance gets its seven generators, its tables and its
 *                                 four packages; a second call changes nothing; a
 *                                 zyl_tables_modified of two or four rows is rebuilt with three;
 *                                 rows of a dead connection left in the tables are purged; a
 *                                 generator whose start cannot be read ends the call (-1 for
 *                                 the layer ids) before anything later is made
 *      OraSharedPg.Info*          items that read counts, maxima and next values, the constants
 *                                 and the connection id
 *      OraSharedPg.Open*          a listener-started server finds the listener's mutex; a direct
 *                                 connect has none; without the listener's mutex -109 after the
 *                                 id was drawn, and nothing is left held; before the shared
 *                                 state exists -404 naming the right that is missing
 *      OraSharedPg.Close*         a close deletes its process row and its locks and gives its
 *                                 liveness lock up; a dead connection's rows go at the next
 *                                 server's close
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/oracle/dbinit_packages.h"
#include "db/oracle/dbs_init.h"
#include "db/oracle/shared.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "tests/db/oracle/ora_shared_fixture.h"
#include "vx_codes.h"

namespace {

using oratest::Context;

// The packages live in schemas of their own whose names start with this one and an underscore,
// such as orashared_pinfo_util, so a query that has to reach them matches this name as a prefix.
constexpr const char* kAdmin = "orashared";
// A listener-started server (direct 0) finds its listener's mutex by this name, so it has to be
// opened with the name the master was created with.
constexpr const char* kService = "orasharedtest";

// The create test expects the same cap, step and cache of each of these, but expects cycling only
// of connection_id_generator, which it picks out by name.
const char* const kGenerators[] = {"layer_id_generator",        "table_id_generator",
                                   "rastercolumn_id_generator", "version_id_generator",
                                   "metadata_id_generator",     "locator_id_generator",
                                   "connection_id_generator"};

const char* const kTables[] = {"layer_locks",    "state_locks",         "table_locks",
                               "object_locks",   "process_information", "zyl_tables_modified",
                               "startup_tokens", "rowid_fragments"};

// The close works on the database through the handle's context, so a Server has to go before its
// Context. The tests get this by declaring the Context first, as locals are destroyed in reverse
// order. A null handle is not passed here, since unique_ptr skips its deleter then.
struct CloseServer {
    void operator()(SM_SERVER* s) const noexcept { SM_server_close(s); }
};
using Server = std::unique_ptr<SM_SERVER, CloseServer>;

// A master's handle goes back through a call of its own. With separate deleter types, a Master and
// a Server cannot be moved into each other although both wrap an SM_SERVER.
struct DestroyMaster {
    void operator()(SM_SERVER* s) const noexcept { SM_master_destroy(s); }
};
using Master = std::unique_ptr<SM_SERVER, DestroyMaster>;

/* A new instance (system tables, packages, DBTUNE) without its shared state, in a home whose
 * lib/ holds the shared state's package sources. */
class OraSharedPg : public ::testing::Test {
  protected:
    void SetUp() override
    {
        /* the process's package tables remember the last test's installation */
        for (DB_STORED_PACKAGE& row : db_instance_packages)
            row.found_release = row.recompile = 0;
        // A fatal gtest assertion returns only from the function it stands in, so this wrapper is
        // what ends SetUp when creating the instance fails.
        ASSERT_NO_FATAL_FAILURE(oratest::create_instance(kAdmin));
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        // The tested connection closes first; a transaction still open on it could hold locks that
        // DROP SCHEMA would wait for.
        ctx_.reset();
        oratest::drop_schema(look(), kAdmin);
        // The package schemas are found through the catalog. The pattern reaches SQL as \_, a
        // literal underscore for LIKE; a bare underscore stands for one character of any kind and
        // would also match a schema such as orashared2.
        value("DO $$ DECLARE s record; BEGIN FOR s IN SELECT nspname FROM pg_namespace WHERE "
              "nspname LIKE '" +
              std::string(kAdmin) +
              "\\_%' LOOP EXECUTE format('DROP "
              "SCHEMA %I CASCADE', s.nspname); END LOOP; END $$");
    }
    std::string value(const std::string& sql) { return oratest::exec(look(), sql); }
    PGconn* look() { return look_.get(); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    // ASSERT needs a void function, so a failed create is only recorded here and the handle comes
    // back as the call left it. A test that goes on to use the handle asserts that it is not null.
    Master master(DB_CONTEXT* ctx, const char* service = kService)
    {
        SM_SERVER* m = nullptr;
        const int rc = SM_master_create(ctx, service, "", 0, 0, 0, 0, 0, 0, 0, 0, "", &m);
        EXPECT_EQ(rc, 0) << DB_instance_get_xerr(ctx).err_msg1;
        return Master(m);
    }
    // With direct 1 the server is opened without a listener's mutex; with 0 the mutex has to exist
    // under the service name. A failure is recorded, not fatal, as in master().
    Server open_server(DB_CONTEXT* ctx, int32_t direct, const char* service = kService)
    {
        SM_SERVER* s = nullptr;
        const int rc = SM_server_open(ctx, service, "", direct, nullptr, &s);
        EXPECT_EQ(rc, 0) << DB_instance_get_xerr(ctx).err_msg1;
        return Server(s);
    }
    // Runs on look_, a connection apart from the servers', so it sees only what a tested call has
    // committed. The number comes back as text, which is why the tests compare it with "0" or "1".
    std::string count(const std::string& table, const std::string& where = "true")
    {
        return value("SELECT count(*) FROM " + std::string(kAdmin) + "." + table + " WHERE " +
                     where);
    }
    /* What a second call must leave alone: each object's oid and each generator's position. */
    std::string objects()
    {
        // An object dropped and made again gets a new oid, so equal texts mean that nothing was
        // rebuilt. last_value is null until a sequence is first drawn from; without the coalesce
        // the whole entry would be null and string_agg would leave that sequence out.
        return value("SELECT string_agg(c.relname || ':' || c.oid, ',' ORDER BY c.relname) FROM "
                     "pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
                     "'" +
                     std::string(kAdmin) + "' AND c.relkind IN ('r', 'S')") +
               value("SELECT string_agg(nspname || ':' || oid, ',' ORDER BY nspname) FROM "
                     "pg_namespace WHERE nspname LIKE '" +
                     std::string(kAdmin) + "\\_%'") +
               value("SELECT string_agg(sequencename || ':' || coalesce(last_value, 0), ',' "
                     "ORDER BY sequencename) FROM pg_sequences WHERE schemaname = '" +
                     std::string(kAdmin) + "'");
    }
    /* A server whose process died: its row and an object lock stay, its sessions ended (so its
     * liveness lock is free), and nothing of its handle but memory is left. Its id. */
    int32_t dead_server()
    {
        // The dying server needs a connection of its own, because its death is played by closing
        // that connection while ctx_ stays in use.
        Context other = oratest::open_instance(kAdmin);
        // release() takes the handle away from the deleter, which would run SM_server_close and
        // delete the very rows this helper has to leave behind.
        SM_SERVER* s = open_server(other.get(), 1).release();
        // Callers check the result with ASSERT_GT(dead, 0), so 0 tells them that no server could
        // be opened.
        if (s == nullptr)
            return 0;
        // Item 28 is the server's connection id, the zyl_id under which its rows and its liveness
        // lock are kept.
        const int32_t id = SM_shared_info(s, 28);
        SM_OBJECT_LOCK object{};
        object.object_id = 5;
        object.object_type = 1;
        object.application_id = 1;
        EXPECT_EQ(SM_pinfo_add(s, id), 0) << DB_instance_get_xerr(other.get()).err_msg1;
        EXPECT_EQ(SM_object_lock_add(s, &object, 1), 0)
            << DB_instance_get_xerr(other.get()).err_msg1;
        delete s; /* nothing of the handle but memory survives its process */
        other.reset();
        // Without this wait the next create, open or close could still find the liveness lock
        // held, take the connection for a living one and keep its rows.
        wait_until_free(id);
        return id;
    }
    /* Waits (at most 5 s) until no session holds the liveness lock of zyl_id: a backend ends
     * a moment after its connection closes. */
    void wait_until_free(int32_t zyl_id)
    {
        // 100 rounds of 50 ms make the 5 seconds. Running out of time is not reported here; the
        // purge expectations of the calling test would then fail.
        for (int i = 0; i < 100 && liveness_held(zyl_id) != "0"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    /* "1" when a session holds the liveness lock of zyl_id. */
    std::string liveness_held(int32_t zyl_id)
    {
        // objsubid 1 marks an advisory lock taken with one 64-bit key, whose high half pg_locks
        // shows as classid and low half as objid. For a schema with oid 16500 and id 3 the key is
        // (16500 << 32) | 3. Advisory locks belong to one database, hence the last condition.
        return value("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
                     "classid = '" +
                     std::string(kAdmin) +
                     "'::regnamespace::oid AND objid = " + std::to_string(zyl_id) +
                     " AND objsubid = 1 AND database = (SELECT oid FROM "
                     "pg_database WHERE datname = current_database())");
    }
    // Members are destroyed in reverse order, so the home declared first outlives both
    // connections.
    oratest::SharedHome home_;
    oratest::PgConn look_ = oratest::direct();
    Context ctx_;
};

/* ---- master create ---- */

TEST_F(OraSharedPg, MasterCreateMakesGeneratorsTablesAndPackagesOfANewInstance)
{
    Master m = master(ctx());
    ASSERT_NE(m, nullptr);
    // The master made the mutex itself, so its own handle answers 1; a direct connect's handle
    // answers 0.
    EXPECT_EQ(SM_shared_mutex_exists(m.get()), 1);
    for (const char* g : kGenerators) {
        // The expected text is built per generator: "2147483647,1,true,1" for the connection ids
        // and "2147483647,1,false,1" for the other six. The cap is the int32 maximum, and a
        // boolean joined to text reads true or false.
        const std::string where =
            "schemaname = '" + std::string(kAdmin) + "' AND sequencename = '" + g + "'";
        EXPECT_EQ(value("SELECT max_value || ',' || increment_by || ',' || cycle || ',' || "
                        "cache_size FROM pg_sequences WHERE " +
                        where),
                  std::string("2147483647,1,") +
                      (std::string(g) == "connection_id_generator" ? "true" : "false") + ",1")
            << g;
    }
    for (const char* t : kTables)
        EXPECT_EQ(value("SELECT count(*) FROM pg_tables WHERE schemaname = '" +
                        std::string(kAdmin) + "' AND tablename = '" + t + "'"),
                  "1")
            << t;
    EXPECT_EQ(value("SELECT string_agg(table_name, ',' ORDER BY table_name) FROM " +
                    std::string(kAdmin) + ".zyl_tables_modified"),
              "LAYERS,STATES,TABLE_REGISTRY");
    // The process table and the four lock tables have to start empty. startup_tokens and
    // rowid_fragments are checked for existence only.
    for (const char* t :
         {"layer_locks", "state_locks", "table_locks", "object_locks", "process_information"})
        EXPECT_EQ(count(t), "0") << t;
    const std::pair<const char*, const char*> packages[] = {{"pinfo_util", "1003"},
                                                            {"lock_util", "1000"},
                                                            {"version_user_ddl", "1003"},
                                                            {"sdo_util", "1002"}};
    // Each package is a schema named after the admin schema and the package. Calling its
    // c_package_release() shows that it is installed and can be run, as well as which release it
    // is.
    for (const auto& [name, release] : packages)
        EXPECT_EQ(value("SELECT " + std::string(kAdmin) + "_" + name + ".c_package_release()"),
                  release)
            << name;
}

TEST_F(OraSharedPg, MasterCreateStartsGeneratorsAboveTheIdsInUse)
{
    /* the instance's DEFAULT version holds the greatest version id */
    const int32_t top =
        std::stoi(value("SELECT max(version_id) FROM " + std::string(kAdmin) + ".versions"));
    Master m = master(ctx());
    ASSERT_NE(m, nullptr);
    Server s = open_server(ctx(), 1);
    ASSERT_NE(s, nullptr);
    // Item 18 draws the next version id. With 1 as the greatest id in versions, the first draw has
    // to give 2; a lower start would hand out an id already in use.
    EXPECT_EQ(SM_shared_info(s.get(), 18), top + 1);
}

TEST_F(OraSharedPg, MasterCreateASecondTimeChangesNothing)
{
    // Destroying the master gives up its handle only; the tables, generators and packages stay,
    // which is what the second call has to find.
    master(ctx()).reset();
    const std::string before = objects();
    // Two empty texts would also compare equal, so the snapshot has to hold something before it
    // can prove anything.
    ASSERT_FALSE(before.empty());
    Master again = master(ctx());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(objects(), before);
}

TEST_F(OraSharedPg, MasterCreateRebuildsTablesModifiedOfTwoOrFourRowsWithThree)
{
    master(ctx()).reset();
    const std::string table = std::string(kAdmin) + ".zyl_tables_modified";
    // The passes build on each other: the first deletes one of three rows and leaves two, the
    // rebuild restores three, and the insert then makes four.
    const std::string changes[] = {"DELETE FROM " + table + " WHERE table_name = 'STATES'",
                                   "INSERT INTO " + table + " VALUES ('EXTRA', now())"};
    for (const std::string& change : changes) {
        value(change);
        // Makes sure the change took effect; with three rows still there, the check after the
        // create would pass without any rebuild.
        ASSERT_NE(count("zyl_tables_modified"), "3") << change;
        Master m = master(ctx());
        ASSERT_NE(m, nullptr) << change;
        EXPECT_EQ(value("SELECT string_agg(table_name, ',' ORDER BY table_name) FROM " + table),
                  "LAYERS,STATES,TABLE_REGISTRY")
            << change;
    }
}

TEST_F(OraSharedPg, MasterCreatePurgesTheRowsOfADeadConnection)
{
    master(ctx()).reset();
    const int32_t dead = dead_server();
    ASSERT_GT(dead, 0);
    ASSERT_EQ(count("process_information", "zyl_id = " + std::to_string(dead)), "1");
    ASSERT_EQ(count("object_locks", "zyl_id = " + std::to_string(dead)), "1");
    // The second create does the purging. It can tell the connection is dead because dead_server()
    // returned after the liveness lock was free.
    Master m = master(ctx());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(count("process_information", "zyl_id = " + std::to_string(dead)), "0");
    EXPECT_EQ(count("object_locks", "zyl_id = " + std::to_string(dead)), "0");
}

TEST_F(OraSharedPg, MasterCreateEndsWhenAGeneratorsStartCannotBeRead)
{
    struct Case {
        const char* table; /* whose id column the generator's start is read from */
        const char* column;
        const char* message;
        bool layer_ids; /* the layer ids' failure answers -1, the others their own code */
    };
    // The layer ids fail first and the locator ids in the second pass. Both come before the
    // process table is made, which each pass checks by its absence.
    const Case cases[] = {
        {"layers", "layer_id", "ERROR in creating LAYERS sequence.\nError: ", true},
        {"locators", "locator_id", "ERROR in creating LOCATOR sequence.\nError: ", false},
    };
    for (const Case& c : cases) {
        const std::string table = std::string(kAdmin) + "." + c.table;
        // With the column renamed, the query for its greatest id fails, and with it the start of
        // the generator.
        value("ALTER TABLE " + table + " RENAME COLUMN " + c.column + " TO hidden_id");
        // The pointer starts out as its own address, a value that is not null, so the null
        // expected below shows that the failing call cleared it.
        SM_SERVER* m = reinterpret_cast<SM_SERVER*>(&m);
        testing::internal::CaptureStderr();
        const int rc = SM_master_create(ctx(), kService, "", 0, 0, 0, 0, 0, 0, 0, 0, "", &m);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(m, nullptr) << c.table;
        // -1 belongs to the layer ids alone, so for the locator ids the test asks for another
        // negative code.
        if (c.layer_ids)
            EXPECT_EQ(rc, -1) << c.table;
        else
            EXPECT_TRUE(rc < 0 && rc != -1) << c.table << ": " << rc;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("DBMS error code: "), std::string::npos) << err;
        /* nothing after the failed step was made */
        EXPECT_EQ(value("SELECT count(*) FROM pg_tables WHERE schemaname = '" +
                        std::string(kAdmin) + "' AND tablename = 'process_information'"),
                  "0")
            << c.table;
        // The column gets its name back, so that the second pass gets beyond the layer ids and
        // reaches the locator ids.
        value("ALTER TABLE " + table + " RENAME COLUMN hidden_id TO " + c.column);
    }
    /* the generators made before the failure stay */
    EXPECT_EQ(value("SELECT count(*) FROM pg_sequences WHERE schemaname = '" + std::string(kAdmin) +
                    "' AND sequencename = 'metadata_id_generator'"),
              "1");
}

TEST_F(OraSharedPg, OpenBeforeTheSharedStateIsMadeIsRefusedNamingTheMissingRight)
{
    SM_SERVER* s = reinterpret_cast<SM_SERVER*>(&s);
    testing::internal::CaptureStderr();
    const int rc = SM_server_open(ctx(), kService, "", 1, nullptr, &s);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, DBS_NO_SYSTEM_PRIVILEGE);
    EXPECT_EQ(s, nullptr);
    // startup_tokens is one of the tables SM_master_create makes, so on an instance without shared
    // state it cannot be reached, and the refusal names it with its schema.
    EXPECT_NE(err.find("No execute privilege for required Oracle builtin package " +
                       std::string(kAdmin) + ".startup_tokens.\n"),
              std::string::npos)
        << err;
}

/* ---- info items ---- */

TEST_F(OraSharedPg, InfoItemsCountTakeNextValuesAndAnswerConstants)
{
    Master m = master(ctx());
    Server s = open_server(ctx(), 1);
    ASSERT_NE(s, nullptr);
    const int32_t id = SM_shared_info(s.get(), 28);
    EXPECT_GT(id, 0);
    ASSERT_EQ(SM_pinfo_add(s.get(), id), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    const int32_t first = SM_shared_info(s.get(), 22);
    // Item 22 only has to grow from one call to the next; the items in the loop at the end have to
    // grow by exactly one.
    const int32_t second = SM_shared_info(s.get(), 22);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    struct Case {
        int32_t item;
        int32_t expected;
    };
    // Pairs of item and answer. 0 and -1 are no valid items and answer 0, so a caller cannot tell
    // an unknown item from a count of zero by the value.
    const Case cases[] = {{1, 1},  {2, 1},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},
                          {9, 0},  {10, 0}, {11, 0}, {13, 0}, {19, 0}, {20, 0}, {25, 2},
                          {26, 2}, {27, 2}, {29, 2}, {30, 0}, {0, 0},  {-1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SM_shared_info(s.get(), c.item), c.expected) << c.item;
    const std::string default_state =
        value("SELECT state_id FROM " + std::string(kAdmin) + ".versions WHERE name = 'DEFAULT'");
    EXPECT_EQ(SM_shared_info(s.get(), 21), std::stoi(default_state));
    /* each next-value item takes a value of its own generator */
    for (int32_t item : {15, 16, 17, 18, 23, 24}) {
        // The step of exactly one holds because no other server draws during the test and the
        // generators step by 1 without caching values.
        const int32_t a = SM_shared_info(s.get(), item);
        EXPECT_GT(a, 0) << item;
        EXPECT_EQ(SM_shared_info(s.get(), item), a + 1) << item;
    }
    // A null handle answers 0 as well, without touching a connection.
    EXPECT_EQ(SM_shared_info(nullptr, 28), 0);
}

/* ---- open ---- */

TEST_F(OraSharedPg, OpenOfAListenerStartedServerFindsTheListenersMutex)
{
    Master m = master(ctx());
    ASSERT_NE(m, nullptr);
    // The server gets a connection other than the master's, so it has to find the mutex by the
    // service name.
    Context other = oratest::open_instance(kAdmin);
    Server s = open_server(other.get(), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SM_shared_mutex_exists(s.get()), 1);
    ASSERT_EQ(SM_shared_mutex_lock(s.get()), 0);
    EXPECT_EQ(SM_shared_mutex_unlock(s.get()), 0);
    // A count of 1 shows that the open took the liveness lock once and that this server still
    // holds it.
    EXPECT_EQ(liveness_held(SM_shared_info(s.get(), 28)), "1");
}

TEST_F(OraSharedPg, OpenOfADirectConnectHasNoMutex)
{
    Master m = master(ctx());
    ASSERT_NE(m, nullptr);
    // No master was created under this name. The open succeeds all the same, as a direct connect
    // does not look for a listener's mutex.
    Server s = open_server(ctx(), 1, "nolistenerhere");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SM_shared_mutex_exists(s.get()), 0);
    EXPECT_EQ(SM_shared_mutex_lock(s.get()), -1);
    EXPECT_EQ(SM_shared_mutex_unlock(s.get()), -1);
    EXPECT_GT(SM_shared_info(s.get(), 28), 0);
}

TEST_F(OraSharedPg, OpenWithoutTheListenersMutexGivesMinus109AfterTheId)
{
    master(ctx()).reset();
    const std::string generator = "SELECT coalesce(last_value, 0) FROM pg_sequences WHERE "
                                  "schemaname = '" +
                                  std::string(kAdmin) +
                                  "' AND sequencename = 'connection_id_generator'";
    const std::string before = value(generator);
    SM_SERVER* s = reinterpret_cast<SM_SERVER*>(&s);
    EXPECT_EQ(SM_server_open(ctx(), "nolistenerhere", "", 0, nullptr, &s), VX_MAX_MUTEXES_EXCEEDED);
    EXPECT_EQ(s, nullptr);
    const std::string after = value(generator);
    // The id is drawn before the mutex is looked for, so the generator moves although the open
    // fails. It caches no values, so its last value is the very id this open drew, and the
    // liveness check below can use it.
    EXPECT_GT(std::stoll(after), std::stoll(before));
    EXPECT_EQ(liveness_held(static_cast<int32_t>(std::stoll(after))), "0");
    EXPECT_EQ(count("process_information"), "0");
}

/* ---- close ---- */

TEST_F(OraSharedPg, CloseDeletesItsRowItsLocksAndGivesItsLivenessUp)
{
    Master m = master(ctx());
    // Both kinds of server have to clean up alike, the one with the listener's mutex and the one
    // without.
    for (int32_t direct : {0, 1}) {
        Context other = oratest::open_instance(kAdmin);
        // Taken out of the unique_ptr so that the close can be called by hand and its effect
        // looked at while the connection is still open.
        SM_SERVER* s = open_server(other.get(), direct).release();
        ASSERT_NE(s, nullptr) << direct;
        const int32_t id = SM_shared_info(s, 28);
        const std::string mine = "zyl_id = " + std::to_string(id);
        ASSERT_EQ(SM_pinfo_add(s, id), 0) << DB_instance_get_xerr(other.get()).err_msg1;
        ASSERT_EQ(SM_state_lock_add(s, 1, 0), 0) << DB_instance_get_xerr(other.get()).err_msg1;
        SM_OBJECT_LOCK object{};
        object.object_id = 77;
        object.object_type = 1;
        object.application_id = 3;
        ASSERT_EQ(SM_object_lock_add(s, &object, 1), 0)
            << DB_instance_get_xerr(other.get()).err_msg1;
        // The row and the lock have to be there before the close; otherwise the zeros after it
        // would prove nothing.
        ASSERT_EQ(count("process_information", mine), "1");
        ASSERT_EQ(liveness_held(id), "1");
        SM_server_close(s);
        EXPECT_EQ(count("process_information", mine), "0") << direct;
        EXPECT_EQ(count("state_locks", mine), "0") << direct;
        EXPECT_EQ(count("object_locks", mine), "0") << direct;
        // The connection is still open here, so the lock was given up by the close itself and not
        // by the end of the session.
        EXPECT_EQ(liveness_held(id), "0") << direct;
    }
}

TEST_F(OraSharedPg, CloseOfAnotherServerPurgesADeadConnection)
{
    Master m = master(ctx());
    // Opened before the other server dies, so that only its close, and not its open, can have
    // purged the rows.
    Server s = open_server(ctx(), 1);
    ASSERT_NE(s, nullptr);
    const int32_t dead = dead_server();
    ASSERT_GT(dead, 0);
    ASSERT_EQ(count("process_information", "zyl_id = " + std::to_string(dead)), "1");
    s.reset();
    EXPECT_EQ(count("process_information", "zyl_id = " + std::to_string(dead)), "0");
    EXPECT_EQ(count("object_locks", "zyl_id = " + std::to_string(dead)), "0");
}

TEST_F(OraSharedPg, OpenOfAnotherServerPurgesADeadConnection)
{
    Master m = master(ctx());
    // The death comes after the master was created, so the purge seen below is the work of the
    // open.
    const int32_t dead = dead_server();
    ASSERT_GT(dead, 0);
    Server s = open_server(ctx(), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(count("process_information", "zyl_id = " + std::to_string(dead)), "0");
    EXPECT_EQ(count("object_locks", "zyl_id = " + std::to_string(dead)), "0");
}

TEST_F(OraSharedPg, LocalServerOpenGivesMinus83)
{
    SM_SERVER* s = reinterpret_cast<SM_SERVER*>(&s);
    // The call is refused whatever its arguments; they are the ones a direct connect would pass.
    // The out pointer is cleared, as in the other failing opens.
    EXPECT_EQ(SM_local_server_open(ctx(), kService, "", 1, nullptr, &s), VX_NOT_IMPLEMENTED);
    EXPECT_EQ(s, nullptr);
}

} // namespace
