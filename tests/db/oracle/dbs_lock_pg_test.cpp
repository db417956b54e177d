/*
 * tests/db/oracle/dbs_lock_pg_test.cpp
 *    Lock rows of the second library through dbs_lock and the SM_ lock calls, on an admin
 *    schema with the lock tables and the lock_util package, two live connections (101, 102)
 *    and the dead id 103 (tests/db/oracle/ora_locks_fixture.h).
 *
 *    encodings:  every lock type of the four kinds is stored with its letters (NULL area for
 *                whole-layer locks) and reads back as the same type; rows planted with other
 *                letters read back by the decoding rules
 *    scans:      an empty table ends at once with the slot empty; exactly 100 rows, then -4;
 *                250 rows over three batches; -14 without a scan; a new scan in an occupied
 *                slot starts over; operation 3; an unknown operation
 *    refusals:   the package's message and text in the connection's error; a lock type the
 *                kind does not have (-66, nothing written); a lock of layer 0 or of a layer
 *                that does not exist is a row like any other
 *    liveness:   the package's liveness test agrees with the key the library takes; a dead
 *                connection's rows and process row go at a conflicting request, a live one's
 *                stay; another login's live connection is refused (-25), the administrator's
 *                call is not; every definer of the lock and process packages fixes search_path
 *    SM_ calls:  the state-lock list's writes (autolock under an explicit lock, written when
 *                the explicit one goes); find_on_layer / _table / find_by_example with their
 *                conditions; display_used counts; delete_user; the printers
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "db/oracle/dbs_lock.h"
#include "db/oracle/shared.h"
#include "tests/db/oracle/ora_locks_fixture.h"
#include "vx_codes.h"

namespace {

using oralocks::kIdA;
using oralocks::kIdB;
using oralocks::kIdDead;

const ENVELOPE kArea = {10, 20, 30, 40};

class OraLockRows : public oralocks::LockRowsTest {
  protected:
    OraLockRows() : LockRowsTest("zylt_oralock") {}

    std::string row(const std::string& table, const std::string& columns)
    {
        return value("SELECT " + columns + " FROM " + admin_ + "." + table);
    }
    void plant_state_rows(int n)
    {
        value("INSERT INTO " + admin_ +
              ".state_locks SELECT 7, g, 'N', 'S' FROM "
              "generate_series(1, " +
              std::to_string(n) + ") g");
    }
};

TEST_F(OraLockRows, LayerLocksRoundTripWithTheirLettersAndArea)
{
    struct Case {
        int32_t type;
        const char* stored;
    };
    const Case cases[] = {
        {0, "NS"}, {1, "NE"}, {2, "NS10,20,30,40"}, {3, "NE10,20,30,40"}, {4, "YE10,20,30,40"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        clear_locks();
        ASSERT_EQ(DBS_add_layer_lock(a(), kIdA, 7, c.type, kArea), 0) << a()->error.err_msg2;
        EXPECT_EQ(row("layer_locks", "autolock || lock_type || coalesce(minx || ',' || miny || "
                                     "',' || maxx || ',' || maxy, '')"),
                  c.stored);
        SM_LAYER_LOCK lock{};
        DBS_SCAN* scan = nullptr;
        ASSERT_EQ(DBS_select_layer_locks(a(), 1, nullptr, &lock, &scan), 0);
        EXPECT_EQ(lock.zyl_id, kIdA);
        EXPECT_EQ(lock.layer_id, 7);
        EXPECT_EQ(lock.lock_type, c.type);
        const bool whole = c.type < 2;
        EXPECT_EQ(lock.minx, whole ? 2147483647u : 10u);
        EXPECT_EQ(lock.miny, whole ? 2147483647u : 20u);
        EXPECT_EQ(lock.maxx, whole ? 0u : 30u);
        EXPECT_EQ(lock.maxy, whole ? 0u : 40u);
        EXPECT_EQ(DBS_select_layer_locks(a(), 2, nullptr, &lock, &scan), VX_STREAM_FINISHED);
        EXPECT_EQ(scan, nullptr);
    }
}

TEST_F(OraLockRows, StateTableAndObjectLocksRoundTrip)
{
    const char* const state_letters[] = {"N-", "NX", "NS", "NE", "YS", "YE"};
    for (int16_t type = 0; type <= 5; ++type) {
        SCOPED_TRACE(type);
        clear_locks();
        ASSERT_EQ(DBS_add_state_lock(a(), kIdA, 12, type), 0) << a()->error.err_msg2;
        EXPECT_EQ(row("state_locks", "autolock || lock_type"), state_letters[type]);
        SM_STATE_LOCK lock{};
        DBS_SCAN* scan = nullptr;
        ASSERT_EQ(DBS_select_state_locks(a(), 1, "state_id = 12", &lock, &scan), 0);
        EXPECT_EQ(lock.zyl_id, kIdA);
        EXPECT_EQ(lock.state_id, 12);
        EXPECT_EQ(lock.lock_type, type);
        DBS_scan_close(&scan);
        EXPECT_EQ(scan, nullptr);
    }
    for (int16_t type = 1; type <= 2; ++type) {
        SCOPED_TRACE(type);
        clear_locks();
        ASSERT_EQ(DBS_add_table_lock(a(), kIdA, 33, type), 0) << a()->error.err_msg2;
        EXPECT_EQ(row("table_locks", "lock_type"), type == 2 ? "E" : "S");
        SM_TABLE_LOCK lock{};
        DBS_SCAN* scan = nullptr;
        ASSERT_EQ(DBS_select_table_locks(a(), 1, nullptr, &lock, &scan), 0);
        EXPECT_EQ(lock.registration_id, 33);
        EXPECT_EQ(lock.lock_type, type);
        DBS_scan_close(&scan);
    }
    const char* const object_letters[] = {"NS", "NE", "YE"};
    for (int16_t type = 0; type <= 2; ++type) {
        SCOPED_TRACE(type);
        clear_locks();
        const SM_OBJECT_LOCK mine{kIdA, 500, 3, 999, 0};
        ASSERT_EQ(DBS_add_object_lock(a(), &mine, type), 0) << a()->error.err_msg2;
        EXPECT_EQ(row("object_locks", "autolock || lock_type || object_id || ',' || object_type "
                                      "|| ',' || application_id"),
                  std::string(object_letters[type]) + "500,3,999");
        SM_OBJECT_LOCK lock{};
        DBS_SCAN* scan = nullptr;
        ASSERT_EQ(DBS_select_object_locks(a(), 1, nullptr, &lock, &scan), 0);
        EXPECT_EQ(lock.zyl_id, kIdA);
        EXPECT_EQ(lock.object_id, 500);
        EXPECT_EQ(lock.object_type, 3);
        EXPECT_EQ(lock.application_id, 999);
        EXPECT_EQ(lock.lock_type, type);
        DBS_scan_close(&scan);
    }
}

TEST_F(OraLockRows, PlantedLettersDecodeByTheRules)
{
    const std::string s = admin_ + ".";
    /* autolock other than N is an auto area whatever lock_type holds; no area reads empty */
    value("INSERT INTO " + s +
          "layer_locks VALUES (1, 1, 'Q', 'S', NULL, NULL, NULL, NULL), "
          "(2, 1, 'N', 'Z', 1, 2, 3, 4)");
    SM_LAYER_LOCK l{};
    DBS_SCAN* scan = nullptr;
    ASSERT_EQ(DBS_select_layer_locks(a(), 1, "zyl_id = 1", &l, &scan), 0);
    EXPECT_EQ(l.lock_type, 4);
    EXPECT_EQ(l.minx, 2147483647u);
    EXPECT_EQ(l.maxy, 0u);
    ASSERT_EQ(DBS_select_layer_locks(a(), 1, "zyl_id = 2", &l, &scan), 0);
    EXPECT_EQ(l.lock_type, 2); /* not E: shared, with its area */
    DBS_scan_close(&scan);
    /* state: any letter but X, - and E is shared; table: anything but E is shared */
    value("INSERT INTO " + s + "state_locks VALUES (1, 1, 'Y', 'Q'), (2, 1, 'N', 'Q')");
    SM_STATE_LOCK st{};
    ASSERT_EQ(DBS_select_state_locks(a(), 1, "zyl_id = 1", &st, &scan), 0);
    EXPECT_EQ(st.lock_type, 4);
    ASSERT_EQ(DBS_select_state_locks(a(), 1, "zyl_id = 2", &st, &scan), 0);
    EXPECT_EQ(st.lock_type, 2);
    DBS_scan_close(&scan);
    value("INSERT INTO " + s + "table_locks VALUES (1, 1, 'Q')");
    SM_TABLE_LOCK t{};
    ASSERT_EQ(DBS_select_table_locks(a(), 1, nullptr, &t, &scan), 0);
    EXPECT_EQ(t.lock_type, 1);
    DBS_scan_close(&scan);
    value("INSERT INTO " + s + "object_locks VALUES (1, 1, 1, 1, 'Y', 'S')");
    SM_OBJECT_LOCK o{};
    ASSERT_EQ(DBS_select_object_locks(a(), 1, nullptr, &o, &scan), 0);
    EXPECT_EQ(o.lock_type, 0); /* not E: shared, autolock or not */
    DBS_scan_close(&scan);
}

TEST_F(OraLockRows, EmptyScanEndsAtOnceAndLeavesTheSlotEmpty)
{
    SM_STATE_LOCK lock{};
    DBS_SCAN* scan = nullptr;
    EXPECT_EQ(DBS_select_state_locks(a(), 1, nullptr, &lock, &scan), VX_STREAM_FINISHED);
    EXPECT_EQ(scan, nullptr);
    EXPECT_EQ(DBS_select_state_locks(a(), 2, nullptr, &lock, &scan), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(DBS_select_state_locks(a(), 3, nullptr, &lock, &scan), 0);
    EXPECT_EQ(DBS_select_state_locks(a(), 7, nullptr, &lock, &scan), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(scan, nullptr);
}

TEST_F(OraLockRows, ScansDeliverEveryRowOverBatchesOfAHundred)
{
    for (int n : {100, 250}) {
        SCOPED_TRACE(n);
        clear_locks();
        plant_state_rows(n);
        SM_STATE_LOCK lock{};
        DBS_SCAN* scan = nullptr;
        std::vector<int32_t> seen;
        int rc = DBS_select_state_locks(a(), 1, nullptr, &lock, &scan);
        while (rc == 0) {
            seen.push_back(lock.state_id);
            EXPECT_EQ(lock.zyl_id, 7);
            EXPECT_EQ(lock.lock_type, 2);
            rc = DBS_select_state_locks(a(), 2, nullptr, &lock, &scan);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED);
        EXPECT_EQ(scan, nullptr);
        ASSERT_EQ(seen.size(), static_cast<size_t>(n));
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(seen[static_cast<size_t>(i)], i + 1);
    }
}

TEST_F(OraLockRows, NewScanInAnOccupiedSlotStartsOver)
{
    plant_state_rows(150);
    SM_STATE_LOCK lock{};
    DBS_SCAN* scan = nullptr;
    ASSERT_EQ(DBS_select_state_locks(a(), 1, "state_id <= 3", &lock, &scan), 0);
    ASSERT_EQ(DBS_select_state_locks(a(), 2, nullptr, &lock, &scan), 0);
    ASSERT_NE(scan, nullptr);
    int rows = 0;
    for (int rc = DBS_select_state_locks(a(), 1, "state_id > 140", &lock, &scan); rc == 0;
         rc = DBS_select_state_locks(a(), 2, nullptr, &lock, &scan)) {
        EXPECT_GT(lock.state_id, 140);
        ++rows;
    }
    EXPECT_EQ(rows, 10);
    EXPECT_EQ(scan, nullptr);
}

TEST_F(OraLockRows, ScanOfAMissingTableIsADbmsErrorAndFreesTheSlot)
{
    value("DROP TABLE " + admin_ + ".table_locks");
    SM_TABLE_LOCK lock{};
    DBS_SCAN* scan = nullptr;
    EXPECT_EQ(DBS_select_table_locks(a(), 1, nullptr, &lock, &scan), VX_DBMS_ERROR);
    EXPECT_EQ(scan, nullptr);
    EXPECT_NE(a()->error.ext_error, 0);
}

TEST_F(OraLockRows, RefusalCarriesThePackageMessageAndText)
{
    ASSERT_EQ(DBS_add_state_lock(a(), kIdA, 5, 3), 0);
    EXPECT_EQ(DBS_add_state_lock(b(), kIdB, 5, 2), VX_LOCK_CONFLICT);
    EXPECT_EQ(std::string(b()->error.err_msg1),
              "Error executing stored procedure " + admin_ + ".lock_util.add_state_lock");
    EXPECT_NE(std::string(b()->error.err_msg2).find("locked by connection 101"), std::string::npos)
        << b()->error.err_msg2;
    EXPECT_EQ(b()->error.ext_error, 0);
    EXPECT_EQ(DBS_delete_table_lock(a(), kIdA, 9), VX_NO_LOCKS);
    EXPECT_EQ(count("state_locks"), 1);
}

TEST_F(OraLockRows, LockTypeOutsideTheKindIsRefusedAndWritesNothing)
{
    EXPECT_EQ(DBS_add_layer_lock(a(), kIdA, 7, 5, kArea), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DBS_add_layer_lock(a(), kIdA, 7, -1, kArea), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DBS_modify_layer_lock(a(), kIdA, 7, 9, kArea), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DBS_add_state_lock(a(), kIdA, 1, 6), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DBS_add_table_lock(a(), kIdA, 1, 0), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DBS_add_table_lock(a(), kIdA, 1, 3), VX_INVALID_PARAM_VALUE);
    const SM_OBJECT_LOCK o{kIdA, 1, 1, 1, 0};
    EXPECT_EQ(DBS_add_object_lock(a(), &o, 3), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DBS_add_object_lock(a(), nullptr, 0), VX_INVALID_POINTER);
    EXPECT_EQ(DBS_add_state_lock(nullptr, kIdA, 1, 2), VX_INVALID_POINTER);
    EXPECT_EQ(count("layer_locks") + count("state_locks") + count("table_locks") +
                  count("object_locks"),
              0);
}

/* The lock calls take the layer id as given (the server finds the layer first): layer 0 and a
 * layer that does not exist are rows like any other, and change nothing else. */
TEST_F(OraLockRows, LockOfLayerZeroOrOfAMissingLayerIsAnOrdinaryRow)
{
    ASSERT_EQ(DBS_add_layer_lock(a(), kIdA, 12, 1, kArea), 0);
    for (int32_t layer : {0, 987654}) {
        SCOPED_TRACE(layer);
        EXPECT_EQ(DBS_add_layer_lock(a(), kIdA, layer, 1, kArea), 0) << a()->error.err_msg2;
        EXPECT_EQ(DBS_add_layer_lock(b(), kIdB, layer, 0, kArea), VX_LOCK_CONFLICT);
        EXPECT_EQ(DBS_delete_layer_lock(a(), kIdA, layer, 0), 0);
    }
    EXPECT_EQ(count("layer_locks"), 1);
    EXPECT_EQ(count("layer_locks", "layer_id = 12 AND zyl_id = 101"), 1);
}

TEST_F(OraLockRows, PackageLivenessAgreesWithTheLibrarysKey)
{
    const std::string alive = "SELECT " + admin_ + "_lock_util.connection_alive(";
    EXPECT_EQ(value(alive + "101)"), "t");
    EXPECT_EQ(value(alive + "102)"), "t");
    EXPECT_EQ(value(alive + "103)"), "f");
    /* a key of the same id in another instance's space is not this instance's connection */
    oratest::exec(look(), "CREATE SCHEMA zylt_oralock_other");
    oratest::PgConn other = oratest::direct();
    oratest::exec(other.get(), "SELECT pg_advisory_lock(" +
                                   db_server_key_sql("zylt_oralock_other", "103") + ")");
    EXPECT_EQ(value(alive + "103)"), "f");
    oratest::exec(other.get(), "SELECT pg_advisory_lock(" + db_server_key_sql(admin_, "103") + ")");
    EXPECT_EQ(value(alive + "103)"), "t");
    other.reset();
    oratest::exec(look(), "DROP SCHEMA zylt_oralock_other");
}

TEST_F(OraLockRows, ConflictingRequestPurgesDeadConnectionsOnly)
{
    const std::string s = admin_ + ".";
    value("INSERT INTO " + s +
          "process_information VALUES (103, 1, now(), 0, 0, 0, 0, 0, 0, 0, "
          "0, 'NOBODY', 'N'), (102, 1, now(), 0, 0, 0, 0, 0, 0, 0, 0, upper(current_user), 'N')");
    ASSERT_EQ(DBS_add_state_lock(a(), kIdDead, 5, 3), 0);
    ASSERT_EQ(DBS_add_layer_lock(a(), kIdDead, 7, 1, kArea), 0);
    ASSERT_EQ(DBS_add_table_lock(a(), kIdDead, 33, 2), 0);
    ASSERT_EQ(DBS_add_state_lock(b(), kIdB, 6, 3), 0);
    /* a request without conflict leaves the dead connection alone */
    ASSERT_EQ(DBS_add_state_lock(a(), kIdA, 8, 2), 0);
    EXPECT_EQ(count("state_locks", "zyl_id = 103"), 1);
    /* a conflicting one removes all of it, process row too; the live 102 stays */
    ASSERT_EQ(DBS_add_state_lock(a(), kIdA, 5, 2), 0) << a()->error.err_msg2;
    EXPECT_EQ(count("state_locks", "zyl_id = 103") + count("layer_locks", "zyl_id = 103") +
                  count("table_locks", "zyl_id = 103") +
                  count("process_information", "zyl_id = 103"),
              0);
    EXPECT_EQ(count("state_locks", "zyl_id = 102"), 1);
    EXPECT_EQ(count("process_information", "zyl_id = 102"), 1);
    EXPECT_EQ(DBS_add_state_lock(a(), kIdA, 6, 2), VX_LOCK_CONFLICT);
}

/* Outside the administrator, a login changes the locks of its own connections and of dead
 * ones only. */
TEST_F(OraLockRows, AnotherLoginsLiveConnectionIsRefused)
{
    ASSERT_EQ(db_instance_prepare_schema(a()), 0) << a()->error.err_msg1;
    ASSERT_EQ(db_commit(a()), 0);
    oratest::SecondLogin user = oratest::second_login(look(), "zylt_oralock_user");
    value("GRANT USAGE ON SCHEMA " + admin_ + ", " + admin_ + "_lock_util, " + admin_ +
          "_zyl_util TO zylt_oralock_user");
    value("INSERT INTO " + admin_ +
          ".process_information VALUES (102, 1, now(), 0, 0, 0, 0, "
          "0, 0, 0, 0, 'SOMEONE_ELSE', 'N'), (103, 1, now(), 0, 0, 0, 0, 0, 0, 0, 0, "
          "'SOMEONE_ELSE', 'N')");
    auto add = [&](int id) {
        oratest::PgResult r(
            PQexec(user.conn.get(),
                   ("SELECT " + admin_ + "_lock_util.add_state_lock(ROW(" + std::to_string(id) +
                    ", 6, 'N', 'S')::" + admin_ + "_lock_util.state_lock_t)")
                       .c_str()));
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        return std::string(state != nullptr ? state : "ok");
    };
    EXPECT_EQ(add(102), "ZY025"); /* live, another login's */
    EXPECT_EQ(count("state_locks"), 0);
    /* the administrator changes any live connection's locks, a layer's as a state's */
    value("SELECT " + admin_ + "_lock_util.add_layer_lock(ROW(102, 4, 'Y', 'E', 0, 0, 9, 9)::" +
          admin_ + "_lock_util.layer_lock_t)");
    EXPECT_EQ(count("layer_locks", "zyl_id = 102"), 1);
    value("SELECT " + admin_ + "_lock_util.delete_layer_lock(102, 4, 'Y')");
    EXPECT_EQ(count("layer_locks", "zyl_id = 102"), 0);
    EXPECT_EQ(add(103), "ok"); /* another login's, but dead */
    value("UPDATE " + admin_ +
          ".process_information SET owner = 'ZYLT_ORALOCK_USER' WHERE "
          "zyl_id = 102");
    EXPECT_EQ(add(102), "ok"); /* its own */
    EXPECT_EQ(count("state_locks"), 2);
    /* the login reads the rows but cannot write them around the package */
    oratest::PgResult w(
        PQexec(user.conn.get(), ("DELETE FROM " + admin_ + ".state_locks").c_str()));
    EXPECT_NE(PQresultStatus(w.get()), PGRES_COMMAND_OK);
    EXPECT_EQ(count("state_locks"), 2);
}

/* The lock and process procedures write as the administrator: each must fix search_path itself
 * (a caller's path would choose the operators and names of its queries), while the helpers
 * they call run under theirs. */
TEST_F(OraLockRows, EveryDefinerOfTheLockPackagesFixesItsSearchPath)
{
    const std::string schemas =
        "('" + admin_ + "_lock_util', '" + admin_ + "_pinfo_util', '" + admin_ + "_zyl_util')";
    const std::string definers = "FROM pg_catalog.pg_proc p WHERE p.prosecdef AND "
                                 "p.pronamespace::regnamespace::text IN " + schemas;
    EXPECT_GT(std::stoi(value("SELECT count(*) " + definers)), 10);
    EXPECT_EQ(value("SELECT coalesce(string_agg(p.proname, ', '), '') " + definers +
                    " AND NOT coalesce('search_path=pg_catalog, pg_temp' = ANY(p.proconfig), "
                    "false)"),
              "");
}

/* Test and insert are one step for each object: of two connections asking at the same moment
 * for conflicting locks, exactly one gets it, round after round. */
TEST_F(OraLockRows, ConcurrentConflictingRequestsGrantExactlyOne)
{
    constexpr int kRounds = 40;
    std::atomic<int> arrived{0};
    std::atomic<int> round{0};
    std::vector<int> results[2];
    auto worker = [&](int who) {
        DB_CONTEXT* ctx = who == 0 ? a() : b();
        const int32_t id = who == 0 ? kIdA : kIdB;
        for (int r = 0; r < kRounds; ++r) {
            arrived.fetch_add(1);
            while (round.load() != r)
                std::this_thread::yield();
            results[who].push_back(r % 2 == 0 ? DBS_add_state_lock(ctx, id, 1000 + r, 3)
                                              : DBS_add_layer_lock(ctx, id, 1000 + r, 1, kArea));
        }
    };
    std::thread ta(worker, 0), tb(worker, 1);
    for (int r = 0; r < kRounds; ++r) {
        while (arrived.load() < 2 * (r + 1))
            std::this_thread::yield();
        round.store(r);
        while (results[0].size() <= static_cast<size_t>(r) ||
               results[1].size() <= static_cast<size_t>(r))
            std::this_thread::yield();
    }
    ta.join();
    tb.join();
    for (int r = 0; r < kRounds; ++r) {
        SCOPED_TRACE(r);
        const int a_rc = results[0][static_cast<size_t>(r)];
        const int b_rc = results[1][static_cast<size_t>(r)];
        EXPECT_TRUE((a_rc == 0 && b_rc == VX_LOCK_CONFLICT) ||
                    (a_rc == VX_LOCK_CONFLICT && b_rc == 0))
            << a_rc << " " << b_rc;
    }
    EXPECT_EQ(count("state_locks") + count("layer_locks"), kRounds);
}

/* ---- SM_ calls ---- */

class OraSharedLocks : public OraLockRows {
  protected:
    void SetUp() override
    {
        OraLockRows::SetUp();
        server_.ctx = a();
        server_.zyl_id = kIdA;
    }
    void TearDown() override
    {
        sm_state_lock_list_free(&server_.state_lock_list);
        for (DBS_SCAN** slot : {&server_.layer_lock_scan, &server_.state_lock_scan,
                                &server_.table_lock_scan, &server_.object_lock_scan})
            DBS_scan_close(slot);
        OraLockRows::TearDown();
    }
    std::vector<std::pair<int, int>> list() const
    {
        std::vector<std::pair<int, int>> out;
        for (const SM_STATE_LOCK_ENTRY* e = server_.state_lock_list; e; e = e->next)
            out.emplace_back(e->lock_type, e->written);
        return out;
    }
    SM_SERVER server_{};
};

TEST_F(OraSharedLocks, AutolockUnderAnExplicitLockIsWrittenWhenTheExplicitOneGoes)
{
    ASSERT_EQ(SM_state_lock_add(&server_, 5, 2), 0);
    ASSERT_EQ(SM_state_lock_add(&server_, 5, 4), 0);
    EXPECT_EQ(list(), (std::vector<std::pair<int, int>>{{4, 0}, {2, 1}}));
    EXPECT_EQ(row("state_locks", "string_agg(autolock || lock_type, ',')"), "NS");
    ASSERT_EQ(SM_state_lock_delete(&server_, 5, 0), 0);
    EXPECT_EQ(row("state_locks", "string_agg(autolock || lock_type, ',')"), "YS");
    EXPECT_EQ(list(), (std::vector<std::pair<int, int>>{{4, 1}}));
    /* a second autolock of the same mode: no row, no entry */
    ASSERT_EQ(SM_state_lock_add(&server_, 5, 4), 0);
    EXPECT_EQ(list().size(), 1u);
    EXPECT_EQ(count("state_locks"), 1);
    ASSERT_EQ(SM_state_lock_delete(&server_, 5, 1), 0);
    EXPECT_EQ(count("state_locks"), 0);
    EXPECT_EQ(SM_state_lock_delete(&server_, 5, 1), VX_NO_LOCKS);
    EXPECT_EQ(SM_state_lock_delete(&server_, 5, 0), VX_NO_LOCKS);
}

TEST_F(OraSharedLocks, ConflictingStateLockLeavesTheListAsItWas)
{
    ASSERT_EQ(DBS_add_state_lock(b(), kIdB, 5, 3), 0);
    EXPECT_EQ(SM_state_lock_add(&server_, 5, 2), VX_LOCK_CONFLICT);
    EXPECT_TRUE(list().empty());
    ASSERT_EQ(SM_state_lock_add(&server_, 6, 3), 0);
    SM_state_locks_delete_user(&server_, kIdA);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(count("state_locks", "zyl_id = 101"), 0);
    EXPECT_EQ(count("state_locks", "zyl_id = 102"), 1);
}

int32_t collect_layer(void* data, SM_LAYER_LOCK* lock)
{
    static_cast<std::vector<int32_t>*>(data)->push_back(lock->zyl_id);
    return 0;
}

int32_t collect_table(void* data, SM_TABLE_LOCK* lock)
{
    static_cast<std::vector<int32_t>*>(data)->push_back(lock->zyl_id);
    return 0;
}

int32_t collect_object(void* data, SM_OBJECT_LOCK* lock)
{
    static_cast<std::vector<int32_t>*>(data)->push_back(lock->object_id);
    return lock->object_id == 3 ? 77 : 0;
}

TEST_F(OraSharedLocks, FindCallsReadTheirLayerTableAndExample)
{
    ASSERT_EQ(SM_lock_add(&server_, 7, 0, kArea), 0);
    ASSERT_EQ(SM_autolock_add(&server_, 8, kArea), 0);
    ASSERT_EQ(DBS_add_layer_lock(b(), kIdB, 7, 2, kArea), 0);
    std::vector<int32_t> seen;
    EXPECT_EQ(SM_locks_find_on_layer(&server_, 7, 0, collect_layer, &seen), 0);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{101, 102}));
    EXPECT_EQ(server_.layer_lock_scan, nullptr);
    ASSERT_EQ(SM_table_lock_add(&server_, 33, 1), 0);
    seen.clear();
    EXPECT_EQ(SM_locks_find_on_table(&server_, 33, 0, collect_table, &seen), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{101}));
    /* objects: the example's non-zero parts; a dead connection's lock is not listed; the
     * callback's non-zero answer ends the scan and is returned */
    for (int32_t id : {1, 2, 3, 4}) {
        const SM_OBJECT_LOCK o{0, id, 1, 1, 0};
        ASSERT_EQ(SM_object_lock_add(&server_, &o, 0), 0);
    }
    const SM_OBJECT_LOCK dead{kIdDead, 9, 1, 1, 0};
    ASSERT_EQ(DBS_add_object_lock(a(), &dead, 0), 0);
    seen.clear();
    const SM_OBJECT_LOCK by_id{0, 2, 0, 0, 0};
    EXPECT_EQ(SM_object_locks_find_by_example(&server_, &by_id, 0, collect_object, &seen), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{2}));
    seen.clear();
    const SM_OBJECT_LOCK all{0, 0, 1, 1, 0};
    EXPECT_EQ(SM_object_locks_find_by_example(&server_, &all, 0, collect_object, &seen), 77);
    EXPECT_EQ(server_.object_lock_scan, nullptr);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 9), 0);
    EXPECT_EQ(count("object_locks", "zyl_id = 103"), 1);
}

int32_t g_visited = 0;
int32_t visit_state(SM_STATE_LOCK*)
{
    return ++g_visited;
}

TEST_F(OraSharedLocks, DisplayUsedCountsAndDeleteUserEmpties)
{
    ASSERT_EQ(SM_state_lock_add(&server_, 5, 2), 0);
    ASSERT_EQ(SM_state_lock_add(&server_, 6, 2), 0);
    ASSERT_EQ(DBS_add_state_lock(b(), kIdB, 6, 2), 0);
    g_visited = 0;
    EXPECT_EQ(SM_state_locks_display_used(&server_, visit_state), 3);
    EXPECT_EQ(g_visited, 3);
    EXPECT_EQ(SM_locks_display_used(&server_, nullptr), 0);
    ASSERT_EQ(SM_lock_add(&server_, 7, 1, kArea), 0);
    ASSERT_EQ(SM_table_lock_add(&server_, 33, 2), 0);
    const SM_OBJECT_LOCK o{0, 1, 1, 1, 0};
    ASSERT_EQ(SM_object_lock_add(&server_, &o, 1), 0);
    EXPECT_EQ(SM_locks_delete_user(&server_, kIdA), 0);
    EXPECT_EQ(SM_table_locks_delete_user(&server_, kIdA), 0);
    EXPECT_EQ(SM_object_locks_delete_user(&server_, kIdA), 0);
    EXPECT_EQ(count("layer_locks") + count("table_locks") + count("object_locks"), 0);
    EXPECT_EQ(SM_lock_delete(&server_, 7), VX_NO_LOCKS);
    EXPECT_EQ(SM_lock_add(nullptr, 7, 1, kArea), VX_INVALID_POINTER);
    EXPECT_EQ(SM_state_lock_add(nullptr, 5, 2), VX_INVALID_POINTER);
}

std::string shown(void (*print)(FILE*))
{
    char buffer[256] = {};
    FILE* f = fmemopen(buffer, sizeof buffer - 1, "w");
    print(f);
    std::fclose(f);
    return buffer;
}

TEST(OraLockDisplay, PrintersAreTheSharedOnes)
{
    EXPECT_EQ(shown([](FILE* f) {
                  const SM_LAYER_LOCK l{12, 3, 3, 1, 2, 30, 40};
                  SM_lock_display(&l, f, 0, 1);
              }),
              "ZYL Id:    12, Map Layer:   3, Lock Type: Update Area\n"
              "    Lock Area: minx: 1, miny: 2, maxx: 30, maxy: 40\n");
    EXPECT_EQ(shown([](FILE* f) {
                  const SM_STATE_LOCK s{5, 17, 1};
                  SM_state_lock_display(&s, f, 2, 0);
              }),
              "  2  ZYL Id:     5, State:  17, Lock Type: Exclusive Tree\n");
    EXPECT_EQ(shown([](FILE* f) {
                  const SM_TABLE_LOCK t{5, 8, 2};
                  SM_table_lock_display(&t, f, 0, 0);
              }),
              "ZYL Id:     5, table:   8, Lock Type: Exclusive Table\n");
    EXPECT_EQ(shown([](FILE* f) {
                  const SM_OBJECT_LOCK o{6, 100, 2, 1001, 2};
                  SM_object_lock_display(&o, f, 0, 0);
              }),
              "ZYL Id:     6, Object Id: 100, Object Type:   2 Application: [Quorabase]  Lock "
              "Type: Auto Exclusive Object\n");
}

} // namespace
