/*
 * tests/db/sqlserver/dbinit_locks_pg_test.cpp
 *    Process-information and lock procedures of an instance, on the private cluster.
 *
 *    Objects:   all 75 objects create in an empty admin schema and are counted there only.
 *    Matrix:    layer locks S/S, S/E, E/E with envelopes and whole-layer NULL envelopes; state
 *               locks with 'X'; table and object locks.
 *    Liveness:  a dead owner's locks are removed by a request, by the purge, and by a
 *               registration from the same backend; a live owner's are not.
 *    Soundness: a refused request keeps the requester's earlier lock; two live servers racing
 *               for one exclusive lock: exactly one wins, 200 times.
 *    Times:     the modification time grows by at least one second per call.
 */
#include <barrier>
#include <thread>

#include "dbinit_pg_fixture.h"

namespace {

using namespace dbinit_test;

// Names the admin schema of this suite. It is pasted unquoted into table and function names and
// also compared as a string with nspname, so it must stay lower case. create_instance derives the
// role "zylt_locks_users" from it.
const std::string S = "zylt_locks";

// The instance is built once for the suite and shared by its tests, and SetUp empties the lock and
// process tables in between. The helpers return the procedures' return_status as it comes: 0 for
// granted, -49 for a conflict, -48 for a lock that is not there.
class Locks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PgConn c = connect();
        // create_instance drops a schema of this name first, so what an aborted run left behind
        // does no harm. The statements commit one by one, and the instance outlives this
        // connection.
        create_instance(c.get(), S);
    }
    /* a layers table left behind is what a later context without an admin schema would find
     * before the default instance's */
    static void TearDownTestSuite() {
        PgConn c = connect();
        // CASCADE takes the tables and functions along. The roles belong to the cluster and stay,
        // and ensure_role accepts them in the next run.
        exec(c.get(), "DROP SCHEMA " + S + " CASCADE");
    }
    void SetUp() override {
        admin = connect();
        // zyl_tables_modified is not in the list, so rows a test writes there last until the suite
        // ends.
        exec(admin.get(), "SELECT pg_advisory_unlock_all(); TRUNCATE " + S +
                              ".zyl_layer_locks, " + S + ".zyl_state_locks, " + S +
                              ".zyl_table_locks, " + S + ".zyl_object_locks, " + S +
                              ".zyl_process_information");
    }
    // Registers connection id on c (its backend holds the liveness lock from then on).
    void register_server(PGconn* c, int id) {
        // Give each id that has to stay registered its own connection: a second registration on
        // the same backend removes the first one together with its locks.
        exec(c, "SELECT " + S + ".zyl_pinfo_def_insert(" + std::to_string(id) + ", 4711, 'N')");
    }
    int layer_lock(PGconn* c, int id, int layer, const char* autolock, const char* type,
                   const std::string& env = "NULL, NULL, NULL, NULL") {
        return int_value(c, "SELECT return_status FROM " + S + ".zyl_layer_lock_def_insert(" +
                                std::to_string(id) + ", " + std::to_string(layer) + ", '" +
                                autolock + "', '" + type + "', " + env + ")");
    }
    int state_lock(PGconn* c, int id, int state, const char* autolock, const char* type) {
        return int_value(c, "SELECT return_status FROM " + S + ".zyl_state_lock_def_insert(" +
                                std::to_string(id) + ", " + std::to_string(state) + ", '" +
                                autolock + "', '" + type + "')");
    }
    // Counts through the admin connection. It sees the rows of the other sessions because their
    // statements run outside explicit transactions and are committed when PQexec returns. The
    // condition is pasted in as raw SQL.
    int count(const std::string& table, const std::string& where = "true") {
        return int_value(admin.get(), "SELECT count(*) FROM " + S + "." + table + " WHERE " + where);
    }
    // Besides counting, this session acts as a server itself in the tests that need one registered
    // backend and no opponent.
    PgConn admin;
};

TEST_F(Locks, AllSeventyFiveObjectsExistInTheAdminSchemaOnly)
{
    // Builds a quoted list such as 'A','B' for the ARRAY below. The names are in mixed case while
    // PostgreSQL folds unquoted function names to lower case, hence the lower(x) in the query.
    std::string names;
    for (const auto& obj : db_instance_objects())
        names += (names.empty() ? "'" : ",'") + obj.name + "'";
    // DISTINCT makes overloads of one name count once, so 75 is reached only when 75 different
    // names are present.
    EXPECT_EQ(int_value(admin.get(),
                        "SELECT count(DISTINCT p.proname) FROM pg_proc p JOIN pg_namespace n ON "
                        "n.oid = p.pronamespace WHERE n.nspname = '" + S +
                            "' AND p.proname IN (SELECT lower(x) FROM unnest(ARRAY[" + names +
                            "]) x)"),
              75);
    // Another release number gives a count of 0 and a plain test failure, not an SQL error.
    EXPECT_EQ(int_value(admin.get(), "SELECT count(*) FROM " + S +
                                         ".zyl_procedure_release() r "
                                         "WHERE r = 19"),
              1);
    // Nothing is executable by PUBLIC: only the instance role holds the rights.
    EXPECT_EQ(int_value(admin.get(),
                        "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                        "p.pronamespace WHERE n.nspname = '" + S +
                            "' AND has_function_privilege('public', p.oid, 'EXECUTE')"),
              0);
}

// One row of the matrix: what server 1 locks first, what server 2 then asks for on the same layer,
// and the status of that second request. The first request must succeed in each row.
struct LayerCase {
    const char* first_type;
    const char* first_env;
    const char* second_type;
    const char* second_env;
    int expected;
};

TEST_F(Locks, LayerLockMatrixBetweenTwoLiveServers)
{
    // The area up to (10, 10) and the one from (5, 5) share the square between 5 and 10, so the
    // lock types decide. An area from (11, 11) starts beyond 10, and there two exclusive locks can
    // stand side by side.
    const LayerCase cases[] = {
        {"S", "0, 0, 10, 10", "S", "5, 5, 20, 20", 0},         // shared with shared
        {"S", "0, 0, 10, 10", "E", "5, 5, 20, 20", -49},       // exclusive over a shared area
        {"E", "0, 0, 10, 10", "S", "5, 5, 20, 20", -49},
        {"E", "0, 0, 10, 10", "E", "11, 11, 20, 20", 0},       // disjoint areas
        {"S", "NULL, NULL, NULL, NULL", "E", "100, 100, 200, 200", -49},  // whole layer
        {"E", "100, 100, 200, 200", "S", "NULL, NULL, NULL, NULL", -49},
        {"S", "NULL, NULL, NULL, NULL", "S", "NULL, NULL, NULL, NULL", 0},
    };
    // Two sessions are needed, since one backend can keep just one registration.
    PgConn a = connect(), b = connect();
    register_server(a.get(), 1);
    register_server(b.get(), 2);
    for (const auto& tc : cases) {
        // Without this the second server's locks from the previous row would still be there, and
        // the first request could be refused. The registrations are kept.
        exec(admin.get(), "TRUNCATE " + S + ".zyl_layer_locks");
        // A fatal assertion, because the second status says nothing when the first lock was not
        // granted.
        ASSERT_EQ(layer_lock(a.get(), 1, 7, "N", tc.first_type, tc.first_env), 0);
        EXPECT_EQ(layer_lock(b.get(), 2, 7, "N", tc.second_type, tc.second_env), tc.expected)
            << tc.first_type << "(" << tc.first_env << ") then " << tc.second_type << "("
            << tc.second_env << ")";
        // Another layer is never in the way.
        EXPECT_EQ(layer_lock(b.get(), 2, 8, "N", "E"), 0);
    }
}

TEST_F(Locks, StateLockXConflictsWithEveryStateLock)
{
    PgConn a = connect(), b = connect();
    register_server(a.get(), 1);
    register_server(b.get(), 2);
    // Both servers now share state 3, so the exclusive request of b meets the shared lock of a.
    // The X request names state 9, which nobody has locked, and is refused all the same.
    EXPECT_EQ(state_lock(a.get(), 1, 3, "N", "S"), 0);
    EXPECT_EQ(state_lock(b.get(), 2, 3, "N", "S"), 0);
    EXPECT_EQ(state_lock(b.get(), 2, 3, "N", "E"), -49);
    EXPECT_EQ(state_lock(b.get(), 2, 9, "N", "X"), -49);  // any state of any connection
    // The shared locks on state 3 have to go first, or they would refuse the X request of a just
    // as they refused that of b.
    exec(admin.get(), "TRUNCATE " + S + ".zyl_state_locks");
    EXPECT_EQ(state_lock(a.get(), 1, 9, "N", "X"), 0);
    EXPECT_EQ(state_lock(b.get(), 2, 4, "N", "S"), -49);  // any request meets the X lock
    EXPECT_EQ(state_lock(b.get(), 2, 4, "N", "-"), -49);
}

TEST_F(Locks, TableAndObjectLocks)
{
    PgConn a = connect(), b = connect();
    register_server(a.get(), 1);
    register_server(b.get(), 2);
    // Table locks have no autolock column, so the call carries just the connection id, the
    // registration id 33 and the type.
    auto table_lock = [&](PGconn* c, int id, const char* type) {
        return int_value(c, "SELECT return_status FROM " + S + ".zyl_table_lock_def_insert(" +
                                std::to_string(id) + ", 33, '" + type + "')");
    };
    EXPECT_EQ(table_lock(a.get(), 1, "S"), 0);
    EXPECT_EQ(table_lock(b.get(), 2, "S"), 0);
    EXPECT_EQ(table_lock(b.get(), 2, "E"), -49);
    // Object 5 of type 1 is the same in all calls. The application id is the part that varies and
    // decides whether two requests concern the same object.
    auto object_lock = [&](PGconn* c, int id, int app, const char* type) {
        return int_value(c, "SELECT return_status FROM " + S + ".zyl_object_lock_def_insert(" +
                                std::to_string(id) + ", 5, 1, " + std::to_string(app) + ", 'N', '" +
                                type + "')");
    };
    EXPECT_EQ(object_lock(a.get(), 1, 1, "E"), 0);
    EXPECT_EQ(object_lock(b.get(), 2, 1, "S"), -49);
    EXPECT_EQ(object_lock(b.get(), 2, 999, "E"), 0);  // another application's object
    // b holds a lock on this object for application 999 but none for application 7, so the delete
    // finds nothing.
    EXPECT_EQ(int_value(b.get(), "SELECT return_status FROM " + S +
                                     ".zyl_object_lock_def_delete(2, 5, 1, 7, 'N')"),
              -48);
    // The refused exclusive request left b's shared lock in place, so the first delete succeeds
    // and the repeated one finds nothing.
    EXPECT_EQ(int_value(b.get(), "SELECT return_status FROM " + S +
                                     ".zyl_table_lock_def_delete(2, 33)"),
              0);
    EXPECT_EQ(int_value(b.get(), "SELECT return_status FROM " + S +
                                     ".zyl_table_lock_def_delete(2, 33)"),
              -48);
}

TEST_F(Locks, DeadOwnersLocksAreCleanedUpByTheNextRequest)
{
    PgConn b = connect();
    register_server(b.get(), 2);
    {
        // The inner block sets the lifetime of this session: its PgConn closes the connection at
        // the closing brace, which is the moment the owner dies.
        PgConn dead = connect();
        register_server(dead.get(), 1);
        ASSERT_EQ(layer_lock(dead.get(), 1, 7, "N", "E"), 0);
        ASSERT_EQ(state_lock(dead.get(), 1, 5, "N", "E"), 0);
        EXPECT_EQ(layer_lock(b.get(), 2, 7, "N", "E"), -49);  // alive: a real conflict
    }  // the session ends: its liveness lock goes with it
    // PostgreSQL releases the session's locks when its backend has exited; wait for that.
    for (int i = 0; i < 100 && int_value(admin.get(),
                                         "SELECT count(*) FROM " + liveness_lock_rows(S, "1")) > 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait above ends after at most 100 steps of 20 ms, about two seconds. If the liveness
    // lock were still held then, this request would get -49. One layer request also clears the
    // dead owner's state lock and registration, as the counts below show.
    EXPECT_EQ(layer_lock(b.get(), 2, 7, "N", "E"), 0);
    EXPECT_EQ(count("zyl_process_information", "zyl_id = 1"), 0);
    EXPECT_EQ(count("zyl_state_locks", "zyl_id = 1"), 0);
    EXPECT_EQ(count("zyl_layer_locks", "zyl_id = 1"), 0);
}

TEST_F(Locks, PurgeRemovesDeadAndOwnRegistrationsOnly)
{
    PgConn live = connect();
    register_server(live.get(), 2);
    // Registered on the connection that runs the purge, so id 3 is the caller's own registration,
    // and it goes although its backend is alive.
    register_server(admin.get(), 3);
    // Written by hand, so no backend holds a liveness lock for id 4 and it looks like a server
    // that died. Its table lock has to vanish with it.
    exec(admin.get(), "INSERT INTO " + S + ".zyl_process_information VALUES (4, 999999, 1, "
                      "localtimestamp, 0,0,0,0,0,0,0,0, 'X', 'N'); INSERT INTO " + S +
                      ".zyl_table_locks VALUES (4, 1, 'E')");
    exec(admin.get(), "SELECT " + S + ".zyl_purge_processes()");
    // Of the ids 2, 3 and 4 one is left, and the next line shows that it is the live server 2.
    EXPECT_EQ(count("zyl_process_information"), 1);
    EXPECT_EQ(count("zyl_process_information", "zyl_id = 2"), 1);
    EXPECT_EQ(count("zyl_table_locks"), 0);
}

TEST_F(Locks, RegistrationFromTheSameBackendReplacesTheOldOne)
{
    register_server(admin.get(), 10);
    ASSERT_EQ(layer_lock(admin.get(), 10, 1, "N", "S"), 0);
    // The backend is the same and still alive, so id 10 goes because it is replaced, not because
    // its owner died.
    register_server(admin.get(), 11);
    EXPECT_EQ(count("zyl_process_information", "zyl_id = 10"), 0);
    EXPECT_EQ(count("zyl_layer_locks", "zyl_id = 10"), 0);
    EXPECT_EQ(count("zyl_process_information", "zyl_id = 11"), 1);
}

TEST_F(Locks, UpdateOfAMissingLockIsMinus48AndInsertsNothing)
{
    register_server(admin.get(), 1);
    // An update changes an existing lock and does not create one, so the empty table stays empty.
    EXPECT_EQ(int_value(admin.get(), "SELECT return_status FROM " + S +
                                         ".zyl_layer_lock_def_update(1, 7, 'N', 'E', 0, 0, 1, 1)"),
              -48);
    EXPECT_EQ(count("zyl_layer_locks"), 0);
    EXPECT_EQ(int_value(admin.get(), "SELECT return_status FROM " + S +
                                         ".zyl_layer_lock_def_delete(1, 7, 'N')"),
              -48);
}

TEST_F(Locks, RefusedRequestKeepsTheRequestersEarlierLock)
{
    PgConn a = connect(), b = connect();
    register_server(a.get(), 1);
    register_server(b.get(), 2);
    // The two areas lie apart, from 0 to 10 and from 50 to 60, so both locks are granted and b has
    // something to lose.
    ASSERT_EQ(layer_lock(a.get(), 1, 7, "N", "E", "0, 0, 10, 10"), 0);
    ASSERT_EQ(layer_lock(b.get(), 2, 7, "N", "S", "50, 50, 60, 60"), 0);
    // b asks to widen its lock over a's area: refused, and its old lock is still there.
    EXPECT_EQ(layer_lock(b.get(), 2, 7, "N", "S", "0, 0, 60, 60"), -49);
    // minx = 50 identifies the old envelope. A lock replaced by the refused request would have
    // minx 0.
    EXPECT_EQ(count("zyl_layer_locks", "zyl_id = 2 AND minx = 50"), 1);
    EXPECT_EQ(int_value(b.get(), "SELECT return_status FROM " + S +
                                     ".zyl_layer_lock_def_update(2, 7, 'N', 'E', 0, 0, 60, 60)"),
              -49);
    EXPECT_EQ(count("zyl_layer_locks", "zyl_id = 2 AND minx = 50"), 1);

    // The same rule across two states: b is refused state 5 and must still hold state 6
    // afterwards.
    ASSERT_EQ(state_lock(a.get(), 1, 5, "N", "E"), 0);
    ASSERT_EQ(state_lock(b.get(), 2, 6, "N", "S"), 0);
    EXPECT_EQ(state_lock(b.get(), 2, 5, "N", "S"), -49);
    EXPECT_EQ(count("zyl_state_locks", "zyl_id = 2 AND state_id = 6"), 1);

    // Both servers share table 40, so b cannot turn its lock into an exclusive one. lock_type is
    // part of the primary key, so a count of 1 also shows that no second row of type E slipped in.
    exec(b.get(), "SELECT " + S + ".zyl_table_lock_def_insert(2, 40, 'S')");
    exec(a.get(), "SELECT " + S + ".zyl_table_lock_def_insert(1, 40, 'S')");
    EXPECT_EQ(int_value(b.get(), "SELECT return_status FROM " + S +
                                     ".zyl_table_lock_def_insert(2, 40, 'E')"),
              -49);
    EXPECT_EQ(count("zyl_table_locks", "zyl_id = 2 AND registration_id = 40"), 1);

    // The upgrade from shared to exclusive once more, now for object 9, with the lock of a in the
    // way.
    exec(b.get(), "SELECT " + S + ".zyl_object_lock_def_insert(2, 9, 1, 1, 'N', 'S')");
    exec(a.get(), "SELECT " + S + ".zyl_object_lock_def_insert(1, 9, 1, 1, 'N', 'S')");
    EXPECT_EQ(int_value(b.get(), "SELECT return_status FROM " + S +
                                     ".zyl_object_lock_def_insert(2, 9, 1, 1, 'N', 'E')"),
              -49);
    EXPECT_EQ(count("zyl_object_locks", "zyl_id = 2 AND object_id = 9"), 1);
}

TEST_F(Locks, TwoLiveServersRacingForOneExclusiveLockNeverBothWin)
{
    PgConn a = connect(), b = connect();
    register_server(a.get(), 1);
    register_server(b.get(), 2);
    constexpr int kRuns = 200;
    // Two parties, and two meetings in each round: one before the requests and one after both have
    // been answered.
    std::barrier sync(2);
    // Holds return codes, not flags: 0 means the lock was won, -49 refused, and 1 that the query
    // itself failed.
    int wins[2][kRuns] = {};
    // A failed query is recorded and the loop goes on. Leaving early would keep the other thread
    // waiting at the barrier for ever.
    auto racer = [&](PGconn* c, int id, int* out) {
        for (int run = 0; run < kRuns; ++run) {
            PgRes clear(PQexec(c, ("SELECT " + S + ".zyl_layer_lock_def_delete_user(" +
                                   std::to_string(id) + ")")
                                      .c_str()));
            sync.arrive_and_wait();
            // Each round uses a fresh layer, 1000 to 1199, so a lock from an earlier round cannot
            // decide this one.
            PgRes r(PQexec(c, ("SELECT return_status FROM " + S + ".zyl_layer_lock_def_insert(" +
                               std::to_string(id) + ", " + std::to_string(1000 + run) +
                               ", 'N', 'E', NULL, NULL, NULL, NULL)")
                                  .c_str()));
            out[run] = PQresultStatus(r.get()) == PGRES_TUPLES_OK
                           ? std::stoi(PQgetvalue(r.get(), 0, 0))
                           : 1;
            // The winner must keep its lock until the loser has its answer. Without this wait it
            // could delete the lock at the top of the next round, and the slower request would
            // then win too.
            sync.arrive_and_wait();
        }
    };
    // Each thread has its own connection, as a libpq connection must not be used by two threads at
    // once, and writes its own row of wins. The rows are read after both joins.
    std::thread ta(racer, a.get(), 1, wins[0]);
    std::thread tb(racer, b.get(), 2, wins[1]);
    ta.join();
    tb.join();
    for (int run = 0; run < kRuns; ++run) {
        // Exactly one, so a round in which both servers refuse each other fails as well.
        int winners = (wins[0][run] == 0) + (wins[1][run] == 0);
        EXPECT_EQ(winners, 1) << "run " << run << ": " << wins[0][run] << ", " << wins[1][run];
        EXPECT_TRUE((wins[0][run] == 0 || wins[0][run] == -49) &&
                    (wins[1][run] == 0 || wins[1][run] == -49))
            << "run " << run;
    }
}

TEST_F(Locks, ModificationTimeGrowsByAtLeastOneSecond)
{
    exec(admin.get(), "INSERT INTO " + S + ".zyl_tables_modified VALUES ('ZYL_LAYERS', "
                      "'2020-01-01 10:00:00') ON CONFLICT DO NOTHING");
    // The given time equals the stored one, so the result is the stored time plus one second. The
    // lower-case name finds the upper-case row.
    exec(admin.get(), "SELECT " + S + ".zyl_last_modified_def_update('zyl_layers', "
                      "'2020-01-01 10:00:00')");
    EXPECT_EQ(value(admin.get(), "SELECT time_last_modified FROM " + S + ".zyl_tables_modified"),
              "2020-01-01 10:00:01");
    // A time before the stored one does not turn the clock back: 10:00:01 becomes 10:00:02.
    exec(admin.get(), "SELECT " + S + ".zyl_last_modified_def_update('ZYL_LAYERS', "
                      "'2019-05-05 00:00:00')");
    EXPECT_EQ(value(admin.get(), "SELECT time_last_modified FROM " + S + ".zyl_tables_modified"),
              "2020-01-01 10:00:02");
    // This time lies beyond the stored time plus one second, so it is taken as it is.
    exec(admin.get(), "SELECT " + S + ".zyl_last_modified_def_update('ZYL_LAYERS', "
                      "'2021-03-03 03:03:03')");
    EXPECT_EQ(value(admin.get(), "SELECT time_last_modified FROM " + S + ".zyl_tables_modified"),
              "2021-03-03 03:03:03");
    // An unknown table name adds no row. The reads above have no WHERE and rely on there being a
    // single row.
    exec(admin.get(), "SELECT " + S + ".zyl_last_modified_def_update('NO_SUCH', now()::timestamp)");
    EXPECT_EQ(count("zyl_tables_modified"), 1);
}

}  // namespace
