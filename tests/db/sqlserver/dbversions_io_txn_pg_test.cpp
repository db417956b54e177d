/*
 * tests/db/sqlserver/dbversions_io_txn_pg_test.cpp
 *    Transactions of the state tree and its versions, on an instance in the schema zylt_vtxn
 *    with a login zylt_vt_clerk that holds only the instance role. Fixed state ids start at
 *    90000, above the ids the shared state hands out.
 *
 *    hold:        under HoldCommits a state insert, a change of state and a delete of nine
 *                 states commit nothing; the holder's rollback undoes all, its commit keeps all
 *    concurrency: two moves of one version from one state (0 and -174); two inserts of "V"
 *                 (V and V1); 8 connections making 100 child states each; a scan reads one
 *                 snapshot while another connection deletes states
 *    atomicity:   a rename whose children's step fails, a delete of 20 states whose twelfth is
 *                 refused, a grant by a login without the grant option (-25)
 *    durability:  acknowledged writes are there after their connection is cut
 *    times:       a process in America/New_York with a session in Asia/Tokyo reads back the
 *                 seconds it wrote, in the repeated hour of a daylight-saving change too; a state
 *                 made by edit_version from psql reads the instant it was made
 *    upgrade:     an older form of the change-of-state function counts as missing, and the
 *                 creation replaces it
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_generator.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbversions_io.h"
#include "tests/db/sqlserver/dbversions_pg_fixture.h"
#include "vx_codes.h"

namespace {

using namespace dbversions_test;

// An array with static storage, because its address is the template argument of InstanceSuite; S
// is the same name as a string, for building SQL.
constexpr char kSchema[] = "zylt_vtxn";
const std::string S = kSchema;
const char* const kClerk = "zylt_vt_clerk";
// Set in SetUpTestSuite and freed in TearDownTestSuite, so it outlives the single fixtures; the
// test of the refused grant logs in with it.
std::string* clerk_password = nullptr;

VERSION version(const char* name, int32_t id, int32_t state = 0, const char* parent = "")
{
    return version_record(name, id, state, parent);
}

// libpq keeps this pid from the start of the connection, so asking for it sends nothing to the
// server. It is the pid that pg_locks shows for the connection.
int backend_of(DB_CONTEXT* ctx) { return PQbackendPID(ctx->main->conn); }

// The tests write through ctx_ and mostly check through admin_. These are two sessions, so admin_
// sees a write of ctx_ only once it is committed; the checks for held and rolled-back work rest on
// that.
class TxnPg : public InstanceSuite<kSchema> {
protected:
    static void SetUpTestSuite()
    {
        InstanceSuite::SetUpTestSuite();
        auto c = dbinit_test::connect();
        drop_modified_registration_key(c.get(), S);
        clerk_password = new std::string(instance_login(c.get(), S, kClerk));
    }

    static void TearDownTestSuite()
    {
        // The role goes after the suite's own teardown: PostgreSQL refuses DROP ROLE while the
        // role still owns objects or holds privileges on any.
        InstanceSuite::TearDownTestSuite();
        auto c = dbinit_test::connect();
        exec(c.get(), std::string("DROP ROLE ") + kClerk);
        delete clerk_password;
    }

    void SetUp() override
    {
        open_both();
        // Leaves the version DEFAULT and state 0 as the known start of each test. No statement
        // here names zyl_state_lineages, yet the tests count its rows over the whole table, so
        // they rely on a state's lineage rows going away with the state.
        exec(admin_.get(), "DELETE FROM " + S + ".zyl_mvtables_modified;"
                           "DELETE FROM " + S + ".zyl_versions WHERE name <> 'DEFAULT';"
                           "DELETE FROM " + S + ".zyl_states WHERE state_id <> 0;"
                           "TRUNCATE " + S + ".zyl_process_information, " + S +
                               ".zyl_state_locks");
    }

    dbtest::Context open()
    {
        dbtest::Context c = dbtest::open_instance(S.c_str());
        // An ASSERT_ macro needs a function that returns void, so a failed open is recorded here
        // and the empty handle is still returned to the caller.
        EXPECT_NE(c, nullptr);
        return c;
    }

    // These two read through admin_, so they tell what is committed, except for what admin_ itself
    // has changed in a transaction it holds open.
    std::string stored(const std::string& sql) { return value(admin_.get(), sql); }
    int count(const std::string& sql) { return int_value(admin_.get(), sql); }

    void insert_version(const char* name, int32_t id, int32_t state = 0, const char* parent = "")
    {
        VERSION v = version(name, id, state, parent);
        char stored_name[68];
        // A fatal failure leaves only this helper, not the calling test, which goes on with the
        // failure recorded.
        ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &v, 0, stored_name), 0) << name;
    }

    /* Waits until the backends wait for a lock (at most 30 s). */
    void wait_for_waiters(const std::vector<int>& pids)
    {
        // Builds the IN list: pids 41 and 57 give "41,57".
        std::string list;
        for (int p : pids)
            list.append(list.empty() ? "" : ",").append(std::to_string(p));
        // 3000 rounds of 10 ms. A backend can have several rows in pg_locks, hence the DISTINCT,
        // and all the given backends must be waiting in the same round. The poll runs inside the
        // transaction with which admin_ blocks them; there PostgreSQL keeps its first picture of
        // pg_stat_activity, so the connections must be open before the first round.
        for (int i = 0; i < 3000; ++i) {
            if (count("SELECT count(DISTINCT pid) FROM pg_locks WHERE pid IN (SELECT pid FROM "
                      "pg_stat_activity WHERE datname = current_database()) AND NOT granted AND "
                      "pid IN (" +
                      list + ")") == static_cast<int>(pids.size()))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Not fatal, and the caller goes on either way: it must still commit and join its threads,
        // since destroying a joinable std::thread ends the process.
        ADD_FAILURE() << "the connections never waited for the lock";
    }
};

/* ---- the hold ---- */

TEST_F(TxnPg, UnderAHoldNothingCommitsUntilTheHolderDoes)
{
    // The rollback round comes first and leaves the nine states and "H" behind, so each round
    // starts by clearing them.
    for (bool commit : {false, true}) {
        exec(admin_.get(), "DELETE FROM " + S + ".zyl_versions WHERE name <> 'DEFAULT';"
                           "DELETE FROM " + S + ".zyl_states WHERE state_id <> 0");
        insert_version("H", 20);
        std::vector<int32_t> nine;
        for (int32_t id = 90011; id <= 90019; ++id) {
            // Each of these is a child of state 0 and has two lineage rows, one for 0 and one for
            // itself. They are written through admin_ and so are committed before the hold begins.
            add_state(admin_.get(), S, id, 0);
            nine.push_back(id);
        }
        OwnedState st;
        make_state(&st, 90030, {0});
        // Carries state 0, the state that the move to 90030 expects to find "H" in.
        VERSION h = version("H", 20);
        int32_t new_id = 0;
        {
            HoldCommits hold(ctx_.get());
            ASSERT_EQ(DB_sp_states_def_insert(ctx_.get(), st.get(), &new_id), 0);
            ASSERT_EQ(DB_sp_versions_def_change_state(ctx_.get(), &h, 90030), 0);
            ASSERT_EQ(DB_sp_states_def_delete(ctx_.get(), nine.data(), 9), 0);
            // State 0 and the nine. If the insert alone had been committed there would be 11,
            // after the delete alone 1, after both 2.
            EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_states"), 10) << "held";
        }
        // The end of the hold's scope commits nothing either: the three writes stay in the open
        // transaction of ctx_ until the call below ends it.
        EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_states"), 10) << "still the holder's";
        EXPECT_EQ(stored("SELECT state_id FROM " + S + ".zyl_versions WHERE name = 'H'"), "0");
        ASSERT_EQ(commit ? db_commit(ctx_.get()) : db_rollback(ctx_.get()), 0);
        if (commit) {
            EXPECT_EQ(stored("SELECT string_agg(state_id::text, ',' ORDER BY state_id) FROM " + S +
                             ".zyl_states"),
                      "0,90030");
            EXPECT_EQ(stored_lineage(admin_.get(), S, 90030), "0,90030");
            EXPECT_EQ(stored("SELECT state_id FROM " + S + ".zyl_versions WHERE name = 'H'"),
                      "90030");
            // One row for state 0 and two for 90030 (0 and 90030); the 18 rows of the nine went
            // with their states.
            EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_state_lineages"), 3);
        } else {
            EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_states"), 10);
            // One row for state 0 and 9 * 2 for the nine states, so the rollback brought their
            // lineages back too.
            EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_state_lineages"), 19);
            EXPECT_EQ(stored("SELECT state_id FROM " + S + ".zyl_versions WHERE name = 'H'"), "0");
        }
    }
}

/* ---- concurrency ---- */

TEST_F(TxnPg, OfTwoMovesFromOneStateOneWins)
{
    insert_version("Race", 30);
    dbtest::Context a = open(), b = open();
    // Locks the row so that both moves are under way before either can change it. Without the lock
    // one thread could finish before the other starts, and the two would not meet. The transaction
    // stays open until the COMMIT below.
    exec(admin_.get(), "BEGIN; SELECT 1 FROM " + S + ".zyl_versions WHERE name = 'Race' FOR UPDATE");
    // 1 is neither of the two expected results, so a call that never stored its code can't pass
    // for one.
    int rc_a = 1, rc_b = 1;
    std::thread ta([&] {
        VERSION v = version("Race", 30, 0);
        rc_a = DB_sp_versions_def_change_state(a.get(), &v, 90041);
    });
    std::thread tb([&] {
        VERSION v = version("Race", 30, 0);
        rc_b = DB_sp_versions_def_change_state(b.get(), &v, 90042);
    });
    wait_for_waiters({backend_of(a.get()), backend_of(b.get())});
    // Must come before the joins: both threads wait for this transaction, and a join would wait
    // for them without end.
    exec(admin_.get(), "COMMIT");
    ta.join();
    tb.join();
    // Either thread may win. The error code is negative, so the smaller result is the loser's and
    // the larger is the winner's 0. If a gets the row first, "Race" goes from 0 to 90041, and b,
    // which expects 0, finds 90041.
    EXPECT_EQ(std::min(rc_a, rc_b), VX_STATE_CHANGED);
    EXPECT_EQ(std::max(rc_a, rc_b), 0);
    EXPECT_EQ(stored("SELECT state_id FROM " + S + ".zyl_versions WHERE name = 'Race'"),
              rc_a == 0 ? "90041" : "90042");
}

TEST_F(TxnPg, TwoInsertsOfOneNameStoreVAndV1)
{
    dbtest::Context a = open(), b = open();
    // SHARE mode lets other sessions read the table but blocks their inserts, so both calls can
    // start and then have to wait at the write. LOCK TABLE works only inside a transaction block,
    // hence the BEGIN.
    exec(admin_.get(), "BEGIN; LOCK TABLE " + S + ".zyl_versions IN SHARE MODE");
    int rc_a = 1, rc_b = 1;
    char name_a[68] = "", name_b[68] = "";
    std::thread ta([&] {
        VERSION v = version("V", 51);
        // name_a receives the name under which the version was stored, which may differ from the
        // one asked for; v itself still says "V".
        rc_a = DB_sp_versions_def_insert(a.get(), &v, 1, name_a);
    });
    std::thread tb([&] {
        VERSION v = version("V", 52);
        rc_b = DB_sp_versions_def_insert(b.get(), &v, 1, name_b);
    });
    wait_for_waiters({backend_of(a.get()), backend_of(b.get())});
    exec(admin_.get(), "COMMIT");
    ta.join();
    tb.join();
    EXPECT_EQ(rc_a, 0);
    EXPECT_EQ(rc_b, 0);
    std::vector<std::string> names = {name_a, name_b};
    // Which of the two gets the plain name depends on the order in which they are let through, so
    // the names are compared sorted.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"V", "V1"}));
    // The owner filter leaves out DEFAULT, which SetUp keeps.
    EXPECT_EQ(stored("SELECT string_agg(name, ',' ORDER BY name) FROM " + S +
                     ".zyl_versions WHERE owner = 'ZYLTEST'"),
              "V,V1");
}

TEST_F(TxnPg, EightConnectionsMakeChildStatesWithTheirParentsLineages)
{
    constexpr int kConnections = 8, kStates = 100;
    char procedure[DB_NAME_TEXT_SIZE];
    db_get_primary_oid_procedure_name(ctx_.get(), procedure);
    // Sized before the threads start, and thread t touches only made[t] and failures[t], so no
    // lock is needed. The main thread reads them after the joins.
    std::vector<std::map<int32_t, std::vector<int32_t>>> made(kConnections);
    std::vector<int> failures(kConnections, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kConnections; ++t) {
        threads.emplace_back([&, t] {
            dbtest::Context c = dbtest::open_instance(S.c_str());
            // Each connection grows one chain of its own below state 0: its first state has 1
            // ancestor and, if nothing fails, its hundredth has 100.
            std::vector<int32_t> lineage = {0};
            for (int i = 0; i < kStates; ++i) {
                int32_t id = 0;
                OwnedState st;
                if (db_generator_get_ids(c.get(), DB_GEN_STATES, procedure, 1, &id, nullptr) !=
                    0) {
                    // A failed round is counted and skipped without touching lineage, so the chain
                    // holds only states that were stored. The counts are checked on the main
                    // thread.
                    ++failures[t];
                    continue;
                }
                make_state(&st, id, lineage);
                int32_t new_id = 0;
                if (DB_sp_states_def_insert(c.get(), st.get(), &new_id) != 0) {
                    ++failures[t];
                    continue;
                }
                made[t][id] = lineage;
                lineage.push_back(id); /* the next state is this one's child */
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kConnections; ++t)
        EXPECT_EQ(failures[t], 0) << "connection " << t;
    EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_states WHERE state_id <> 0"),
              kConnections * kStates);
    // Fetches every lineage in one query, each as a text in ascending order of lineage_id.
    dbinit_test::PgRes rows = exec(admin_.get(), "SELECT state_id, string_agg(lineage_id::text, ',' ORDER BY "
                                    "lineage_id) FROM " + S + ".zyl_state_lineages WHERE "
                                    "state_id <> 0 GROUP BY state_id");
    std::map<int32_t, std::string> stored_lineages;
    for (int i = 0; i < PQntuples(rows.get()); ++i)
        stored_lineages[std::atoi(PQgetvalue(rows.get(), i, 0))] = PQgetvalue(rows.get(), i, 1);
    int wrong = 0;
    for (const auto& per_connection : made) {
        for (const auto& [id, lineage] : per_connection) {
            // For the ancestors 0 and 5 and the state 9 this gives "0,5,9". The ancestors stand in
            // the order they were made while the stored text is sorted by number, so the match
            // also needs each connection to receive rising ids.
            std::string expected;
            for (int32_t a : lineage)
                expected += std::to_string(a) + ",";
            expected += std::to_string(id);
            // A state without stored rows yields an empty string from operator[] and counts as
            // wrong. Only the first two mismatches are printed, so a general failure does not
            // flood the log.
            if (stored_lineages[id] != expected && ++wrong < 3)
                ADD_FAILURE() << "state " << id << ": " << stored_lineages[id];
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(TxnPg, AScanReadsOneSnapshotWhileAnotherConnectionDeletes)
{
    std::vector<int32_t> chain;
    for (int32_t id = 90001; id <= 90150; ++id)
        chain.push_back(id);
    // Each state is the child of the one before: 90001 has only 0 above it, 90150 has 150
    // ancestors.
    add_chain(admin_.get(), S, 0, chain);
    STATE st{};
    // 1 opens the scan and already returns the first state, 2 fetches the next, and 3 at the end
    // closes it; that is why seen starts at 1.
    ASSERT_EQ(DB_state_scan(ctx_.get(), 1, "state_id > 0", &st), 0);
    EXPECT_EQ(st.state_id, 90001);
    // Removes five states far behind the scan's position, while the scan is still open.
    exec(admin_.get(), "DELETE FROM " + S + ".zyl_states WHERE state_id BETWEEN 90141 AND 90145");
    // 150 - 5: the delete is committed and visible to other sessions, so what the scan still
    // returns comes from its snapshot.
    ASSERT_EQ(count("SELECT count(*) FROM " + S + ".zyl_states WHERE state_id > 90000"), 145);
    int seen = 1, wrong = 0;
    int rc = 0;
    while ((rc = DB_state_scan(ctx_.get(), 2, nullptr, &st)) == 0) {
        ++seen;
        // State 90143, deleted by now, must still come with 0 and 90001 to 90142, so its lineage
        // has to be read in the same snapshot as the state itself.
        std::vector<int32_t> expected = {0};
        for (int32_t id = 90001; id < st.state_id; ++id)
            expected.push_back(id);
        if (ancestors(st) != expected && ++wrong < 3)
            ADD_FAILURE() << "lineage of " << st.state_id;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(seen, 150) << "the deleted states are in the scan's snapshot";
    EXPECT_EQ(wrong, 0);
    DB_state_scan(ctx_.get(), 3, nullptr, nullptr);
}

/* ---- atomicity ---- */

TEST_F(TxnPg, ARenameWhoseChildrensStepFailsLeavesTheOldName)
{
    insert_version("P", 60);
    insert_version("C1", 61, 0, "P");
    insert_version("C2", 62, 0, "P");
    // The trigger fires only for an UPDATE that sets parent_name. The step that points C1 and C2
    // to the new name therefore fails, after which the new name of P itself must not stay.
    exec(admin_.get(), "CREATE FUNCTION " + S + ".refuse_parent_rename() RETURNS trigger "
                       "LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'parent name kept'; END $$;"
                       "CREATE TRIGGER refuse_parent_rename BEFORE UPDATE OF parent_name ON " + S +
                       ".zyl_versions FOR EACH ROW EXECUTE FUNCTION " + S +
                       ".refuse_parent_rename()");
    EXPECT_NE(DB_sp_versions_def_rename(ctx_.get(), "ZYLTEST", "P", "Q"), 0);
    // SetUp clears rows, not triggers, so this one would otherwise hit the tests that follow.
    exec(admin_.get(), "DROP TRIGGER refuse_parent_rename ON " + S + ".zyl_versions;"
                       "DROP FUNCTION " + S + ".refuse_parent_rename()");
    EXPECT_EQ(stored("SELECT string_agg(name || '<' || COALESCE(parent_name, '-'), ',' ORDER BY "
                     "name) FROM " + S + ".zyl_versions WHERE owner = 'ZYLTEST'"),
              "C1<P,C2<P,P<-");
    VERSION v{};
    // Read through ctx_, the connection whose rename failed. PostgreSQL refuses queries in a
    // failed transaction until it is rolled back, so this also shows that the transaction was
    // ended.
    EXPECT_EQ(DB_version_get_by_name(ctx_.get(), "ZYLTEST", "P", &v), 0) << "as it reads it too";
    EXPECT_EQ(DB_version_get_by_name(ctx_.get(), "ZYLTEST", "Q", &v), VX_VERSION_NOT_FOUND);
}

TEST_F(TxnPg, ADeleteOfTwentyStatesWithOneRefusedLeavesAllTwenty)
{
    std::vector<int32_t> ids;
    for (int32_t id = 92001; id <= 92020; ++id) {
        add_state(admin_.get(), S, id, 0);
        exec(admin_.get(), "INSERT INTO " + S + ".zyl_mvtables_modified VALUES (" +
                               std::to_string(id) + ", 4)");
        ids.push_back(id);
    }
    // The WHEN clause limits the refusal to 92012, so the other 19 states could be deleted if each
    // stood alone.
    exec(admin_.get(), "CREATE FUNCTION " + S + ".refuse_delete() RETURNS trigger LANGUAGE "
                       "plpgsql AS $$ BEGIN RAISE EXCEPTION 'state kept'; END $$;"
                       "CREATE TRIGGER refuse_delete BEFORE DELETE ON " + S + ".zyl_states FOR "
                       "EACH ROW WHEN (OLD.state_id = 92012) EXECUTE FUNCTION " + S +
                       ".refuse_delete()");
    EXPECT_NE(DB_sp_states_def_delete(ctx_.get(), ids.data(), 20), 0);
    exec(admin_.get(), "DROP TRIGGER refuse_delete ON " + S + ".zyl_states;"
                       "DROP FUNCTION " + S + ".refuse_delete()");
    // The delete counts as one unit over three tables: 20 states, 20 * 2 lineage rows (0 and the
    // state itself) and 20 rows of modified tables are all still there.
    EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_states WHERE state_id > 92000"), 20);
    EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_state_lineages WHERE state_id > 92000"),
              40);
    EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_mvtables_modified"), 20);
    /* the connection goes on */
    ASSERT_EQ(DB_sp_states_def_delete(ctx_.get(), ids.data(), 20), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_states WHERE state_id > 92000"), 0);
}

TEST_F(TxnPg, AGrantByALoginWithoutTheGrantOptionIsRefused)
{
    dbtest::Context clerk = open_as(S, kClerk, *clerk_password);
    ASSERT_NE(clerk, nullptr);
    const std::string table = S + ".zyl_states";
    // The sixth argument is 1 for a grant and 0 for the revoke below. As the server reports no
    // error here, the result code has to be drawn from its warning.
    EXPECT_EQ(db_grant_revoke_access(clerk.get(), nullptr, "SELECT", table.c_str(), "PUBLIC", 1,
                                     0),
              VX_NO_PERMISSIONS);
    /* PostgreSQL itself answers with a warning and changes nothing */
    EXPECT_NE(std::string(DB_instance_get_xerr(clerk.get()).err_msg1).find("no privileges were "
                                                                           "granted"),
              std::string::npos)
        << DB_instance_get_xerr(clerk.get()).err_msg1;
    EXPECT_EQ(db_grant_revoke_access(clerk.get(), nullptr, "SELECT", table.c_str(),
                                     (S + "_users").c_str(), 0, 0),
              VX_NO_PERMISSIONS);
    EXPECT_NE(std::string(DB_instance_get_xerr(clerk.get()).err_msg1).find("no privileges could "
                                                                           "be revoked"),
              std::string::npos)
        << DB_instance_get_xerr(clerk.get()).err_msg1;
    // "false" for PUBLIC, which gained nothing, joined to "true" for the instance role, which lost
    // nothing.
    EXPECT_EQ(stored("SELECT has_table_privilege('public', '" + table + "', 'SELECT')::text || "
                     "has_table_privilege('" + S + "_users', '" + table + "', 'SELECT')::text"),
              "falsetrue");
    /* names reach the statement only checked */
    EXPECT_EQ(db_grant_revoke_access(ctx_.get(), nullptr, "SELECT", table.c_str(),
                                     "PUBLIC; DROP TABLE x", 1, 0),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_grant_revoke_access(ctx_.get(), nullptr, "SELECT; DROP", table.c_str(),
                                     "PUBLIC", 1, 0),
              VX_INVALID_PARAM_VALUE);
}

/* ---- durability ---- */

TEST_F(TxnPg, AcknowledgedWritesOutliveTheirConnection)
{
    // The parent of the state made in the second case and the target of the move in the third.
    add_state(admin_.get(), S, 90100, 0);
    insert_version("Moved", 70);
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so each write gets what it
        // needs through the context alone.
        int (*write)(DB_CONTEXT*);
        std::string check;
        std::string expected;
    } cases[] = {
        {"a version insert",
         [](DB_CONTEXT* c) {
             VERSION v = version("Durable", 71);
             char name[68];
             return DB_sp_versions_def_insert(c, &v, 0, name);
         },
         "SELECT count(*) FROM " + S + ".zyl_versions WHERE name = 'Durable'", "1"},
        {"a state insert",
         [](DB_CONTEXT* c) {
             OwnedState st;
             make_state(&st, 90101, {0, 90100});
             int32_t id = 0;
             return DB_sp_states_def_insert(c, st.get(), &id);
         },
         "SELECT string_agg(lineage_id::text, ',' ORDER BY lineage_id) FROM " + S +
             ".zyl_state_lineages WHERE state_id = 90101",
         "0,90100,90101"},
        {"a change of state",
         [](DB_CONTEXT* c) {
             VERSION v = version("Moved", 70, 0);
             return DB_sp_versions_def_change_state(c, &v, 90100);
         },
         "SELECT state_id FROM " + S + ".zyl_versions WHERE name = 'Moved'", "90100"},
    };
    for (const Case& k : cases) {
        dbtest::Context c = open();
        ASSERT_EQ(k.write(c.get()), 0) << k.what;
        /* cut: nothing more reaches the server */
        ASSERT_EQ(shutdown(PQsocket(c->main->conn), SHUT_RDWR), 0);
        // A new session sees only committed rows, so the check cannot be met from the state of the
        // cut connection.
        auto fresh = dbinit_test::connect();
        EXPECT_EQ(value(fresh.get(), k.check), k.expected) << k.what;
        // Closed after the check, so that nothing done while closing can account for the row.
        c.reset();
    }
}

/* ---- times ---- */

class ZoneOfTheProcess {
public:
    // TZ sets the zone of the C library and PGTZ the one libpq asks for when it connects. The
    // object must therefore exist before the connection is opened; sessions that are already open
    // keep their zone.
    explicit ZoneOfTheProcess(const char* zone, const char* session)
    {
        setenv("TZ", zone, 1);
        setenv("PGTZ", session, 1);
        tzset();
    }
    ~ZoneOfTheProcess()
    {
        // Goes back to UTC, not to whatever TZ was before.
        setenv("TZ", "UTC", 1);
        unsetenv("PGTZ");
        tzset();
    }
};

TEST_F(TxnPg, TimesReadBackAsWrittenWhateverTheZones)
{
    ZoneOfTheProcess zone("America/New_York", "Asia/Tokyo");
    dbtest::Context c = open();
    PgResult shown;
    ASSERT_EQ(db_query_params(c.get(), "SHOW TimeZone", &shown), 0);
    // Makes sure the session really has the other zone; otherwise the round trips below would
    // prove nothing about it.
    ASSERT_EQ(std::string(PQgetvalue(shown.get(), 0, 0)), "Asia/Tokyo");
    add_state(admin_.get(), S, 90200, 0);
    const uint32_t instants[] = {
        1762061400, /* 2025-11-02 05:30 UTC, 01:30 EDT */
        1762065000, /* 2025-11-02 06:30 UTC, 01:30 EST: the repeated hour */
        1741503600, /* 2025-03-09 07:00 UTC, 03:00 EDT just after the gap */
        1700000000, 1};
    for (uint32_t t : instants) {
        OwnedState st;
        make_state(&st, 90200, {0});
        st->closing_time = t;
        ASSERT_EQ(DB_sp_states_def_update(c.get(), st.get()), 0);
        OwnedState back;
        ASSERT_EQ(DB_state_get_by_id(c.get(), 90200, back.get()), 0);
        EXPECT_EQ(back->closing_time, t);
        // A round trip alone would hide a shift that the write and the read both make. Stored as
        // New York wall-clock time, the first two instants would both be 01:30 and both give
        // 1762047000 here.
        EXPECT_EQ(stored("SELECT CAST(extract(epoch FROM closing_time) AS bigint) FROM " + S +
                         ".zyl_states WHERE state_id = 90200"),
                  std::to_string(t))
            << "stored as UTC";
    }
    /* now, as the writes take it */
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    OwnedState fresh;
    make_state(&fresh, 90201, {0});
    int32_t id = 0;
    ASSERT_EQ(DB_sp_states_def_insert(c.get(), fresh.get(), &id), 0);
    VERSION v = version("Timed", 80);
    char name[68];
    ASSERT_EQ(DB_sp_versions_def_insert(c.get(), &v, 0, name), 0);
    VERSION direct = version("TimedDirect", 81);
    ASSERT_EQ(DB_versions_def_insert(c.get(), &direct, 0, name), 0);
    OwnedState read;
    ASSERT_EQ(DB_state_get_by_id(c.get(), 90201, read.get()), 0);
    // A mistaken zone would shift the time by hours, so five seconds leave room for a slow run
    // without hiding that.
    EXPECT_NEAR(static_cast<double>(read->creation_time), now, 5.0);
    for (const char* n : {"Timed", "TimedDirect"}) {
        VERSION r{};
        ASSERT_EQ(DB_version_get_by_name(c.get(), "ZYLTEST", n, &r), 0);
        EXPECT_NEAR(static_cast<double>(r.creation_time), now, 5.0) << n;
    }
    /* a state made by the public procedure in a session of another zone */
    exec(admin_.get(), "SET TimeZone = 'Pacific/Auckland';"
                       "SELECT * FROM " + S + ".create_version('" + S + ".DEFAULT', 'ed', 2, 1, "
                       "'d'); SELECT * FROM " + S + ".edit_version('ed', 1)");
    const int32_t state = std::stoi(stored("SELECT state_id FROM " + S +
                                           ".zyl_versions WHERE name = 'ed'"));
    OwnedState edited;
    ASSERT_EQ(DB_state_get_by_id(c.get(), state, edited.get()), 0);
    // Takes the current time anew, because now was read before the earlier writes.
    EXPECT_NEAR(static_cast<double>(edited->creation_time),
                static_cast<double>(std::time(nullptr)), 5.0);
}

/* ---- the upgrade of an older function form ---- */

TEST_F(TxnPg, AnOlderChangeOfStateFunctionIsReplaced)
{
    ASSERT_EQ(DB_instance_stored_procedures_exists(ctx_.get()), 0);
    // The older form has the same name and argument types but returns void, so a caller can't tell
    // whether a row was changed. A look at name and arguments alone would find nothing missing;
    // the -1 below shows that the check sees more.
    exec(admin_.get(), "DROP FUNCTION " + S + ".zyl_versions_def_change_state(integer, varchar, "
                       "varchar, integer); CREATE FUNCTION " + S + ".zyl_versions_def_change_state("
                       "newstateidval integer, nameval varchar(64), ownerval varchar(32), "
                       "oldstateidval integer) RETURNS void LANGUAGE sql AS $$ UPDATE " + S +
                       ".zyl_versions SET state_id = newstateidval WHERE name = nameval AND "
                       "state_id = oldstateidval $$");
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx_.get()), -1);
    ASSERT_EQ(DB_instance_stored_procedures_create(ctx_.get()), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx_.get()), 0);
    insert_version("Up", 90);
    // "Up" is stored in state 0 while this record claims 5. The older form would match no row and
    // say nothing; VX_STATE_CHANGED shows that the replaced function is the one that runs.
    VERSION v = version("Up", 90, 5);
    EXPECT_EQ(DB_sp_versions_def_change_state(ctx_.get(), &v, 6), VX_STATE_CHANGED);
}

}  // namespace
