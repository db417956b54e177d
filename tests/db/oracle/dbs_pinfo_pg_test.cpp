/*
 * tests/db/oracle/dbs_pinfo_pg_test.cpp
 *    Process information of the second library against the private cluster.
 *
 *    Rows: a table of cases over insert, find, update, scan and delete (the direct-connect mark
 *    "Y"/"F", -97, -4 on an empty scan with the slot left null, -66 for a scan kind of 7, -14,
 *    start times round trip in UTC). Ownership: a live id of another session is refused (-49);
 *    another login changes only a dead connection's row (-25), and writes no table itself.
 *    Connection ids: the package's key is the library's, the id handed out is locked by the
 *    shared session, a live id is passed over also across the generator's wrap, a dead
 *    connection's rows of the id go, and -49 with the package's text when every id is held.
 *    The SM_ calls over the handle: own and scratch records, the statistics rule.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/common/dbadvisory.h"
#include "db/interface/dbinstance_io.h"
#include "db/oracle/dbs_pinfo.h"
#include "db/oracle/shared.h"
#include "tests/db/oracle/ora_shared_fixture.h"
#include "vx_codes.h"

namespace {

using zyltest::PgConn;
using zyltest::PgResult;

// The admin schema of the instance under test. The expected error texts are built from it too, so
// a rename here carries through to them.
constexpr const char* kAdmin = "shrpinfo";

// Fixture for the process-row and connection-id tests. The helpers are public because the lambdas
// in kCases are not members and reach them through an OraPinfo reference.
class OraPinfo : public oratest::SharedStateTest {
  protected:
    OraPinfo() : SharedStateTest(kAdmin) {}

  public:
    std::string pinfo_table() const { return table("process_information"); }
    /* A process row as a dead connection leaves it: no session holds its lock. */
    void plant_row(int32_t id, const std::string& start = "2026-06-01 12:00:00")
    {
        // The values go in by column position: 4242 lands in server_id, 1 to 8 in the counters
        // ending with fb_kbytes, GHOST in owner. Later tests read several of these back, so
        // changing them here breaks expectations there. The insert bypasses the package, so
        // nothing locks the id and the row counts as dead.
        oratest::exec(look(), "INSERT INTO " + pinfo_table() + " VALUES (" + std::to_string(id) +
                                  ", 4242, '" + start + "', 1, 2, 3, 4, 5, 6, 7, 8, 'GHOST', 'F')");
    }
    std::string key_sql(int32_t id) const { return db_server_key_sql(admin_, std::to_string(id)); }
    /* Whether a backend other than the looking one holds connection id's liveness lock. */
    bool held_elsewhere(int32_t id)
    {
        // PostgreSQL sends a true boolean as the text "t".
        return value("SELECT " + db_server_lock_held_elsewhere_sql(admin_, std::to_string(id))) ==
               "t";
    }
    void next_id_is(int64_t id)
    {
        // The false makes setval leave the value unused, so the next draw returns id itself; with
        // the default it would return id + 1.
        value("SELECT setval('" + table("connection_id_generator") + "', " + std::to_string(id) +
              ", false)");
    }
};

/* ---- a table of cases over the rows ---- */

struct PinfoCase {
    // One named scenario, run with the fixture and an open context. run returns void, as the
    // ASSERT_ macros require; a failed ASSERT_ leaves only that lambda, and the remaining cases
    // still run.
    const char* name;
    std::function<void(OraPinfo&, DB_CONTEXT*)> run;
};

int32_t utc(int y, int mo, int d, int h, int mi, int s)
{
    // struct tm counts years from 1900 and months from 0, so June 2026 is stored as 126 and 5.
    // timegm reads the fields as UTC, where mktime would apply the zone of the machine running the
    // test. The 32-bit result holds dates up to January 2038.
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return static_cast<int32_t>(timegm(&t));
}

const PinfoCase kCases[] = {
    {"a direct connection's row is marked Y, any other F",
     [](OraPinfo& t, DB_CONTEXT* ctx) {
         ASSERT_EQ(DBS_insert_pinfo(ctx, 11, 100, 1), 0) << DB_instance_get_xerr(ctx).err_msg2;
         EXPECT_EQ(t.value("SELECT direct_connect || owner FROM " + t.pinfo_table() +
                           " WHERE zyl_id = 11"),
                   "Y" + oratest::upper(zyltest::pg_settings().user));
         /* the session's own registration under another id replaces the first */
         ASSERT_EQ(DBS_insert_pinfo(ctx, 12, 100, 0), 0);
         // The aggregate covers the whole table, so "12F" proves two things at once: row 11 is
         // gone, and the new row carries F.
         EXPECT_EQ(
             t.value("SELECT string_agg(zyl_id || direct_connect, ',') FROM " + t.pinfo_table()),
             "12F");
     }},
    {"a row is found by id and by server; a missing one gives -97",
     [](OraPinfo&, DB_CONTEXT* ctx) {
         ASSERT_EQ(DBS_insert_pinfo(ctx, 21, 777, 0), 0);
         SM_PINFO p{};
         ASSERT_EQ(DBS_pinfo_find(ctx, 21, &p), 0);
         EXPECT_EQ(p.server_id, 777);
         SM_PINFO q{};
         ASSERT_EQ(DBS_pinfo_find_by_server(ctx, 777, &q), 0);
         EXPECT_EQ(q.zyl_id, 21);
         SM_PINFO untouched{};
         // A marker value: if a failed lookup wrote to the caller's record, the 99 would not
         // survive.
         untouched.rcount = 99;
         EXPECT_EQ(DBS_pinfo_find(ctx, 22, &untouched), VX_INVALID_SERVER_PID);
         EXPECT_EQ(untouched.rcount, 99);
         EXPECT_EQ(DBS_pinfo_find_by_server(ctx, 778, &untouched), VX_INVALID_SERVER_PID);
     }},
    {"an update writes the eight counters and leaves start time and owner",
     [](OraPinfo& t, DB_CONTEXT* ctx) {
         ASSERT_EQ(DBS_insert_pinfo(ctx, 31, 5, 0), 0);
         SM_PINFO before{};
         ASSERT_EQ(DBS_pinfo_find(ctx, 31, &before), 0);
         SM_PINFO p = before;
         p.rcount = 1;
         p.wcount = 2;
         p.opcount = 3;
         p.numlocks = 4;
         p.fb_partial = 5;
         p.fb_count = 6;
         // The largest 32-bit value shows that the counter is not narrowed on its way to the table
         // and back. It is checked by itself below, because adding it to the sum of the other
         // seven (29) would overflow an int.
         p.fb_fcount = 2147483647;
         p.fb_kbytes = 8;
         p.server_id = 999; /* not written by an update */
         std::strcpy(p.owner, "SOMEONE");
         ASSERT_EQ(DBS_pinfo_update(ctx, &p), 0) << DB_instance_get_xerr(ctx).err_msg2;
         SM_PINFO after{};
         ASSERT_EQ(DBS_pinfo_find(ctx, 31, &after), 0);
         EXPECT_EQ(after.fb_fcount, 2147483647);
         EXPECT_EQ(after.rcount + after.wcount + after.opcount + after.numlocks + after.fb_partial +
                       after.fb_count + after.fb_kbytes,
                   1 + 2 + 3 + 4 + 5 + 6 + 8);
         EXPECT_EQ(after.server_id, 5);
         EXPECT_EQ(after.start_time, before.start_time);
         EXPECT_STREQ(after.owner, before.owner);
         (void)t;
     }},
    {"a delete removes the row and its lock rows",
     [](OraPinfo& t, DB_CONTEXT* ctx) {
         ASSERT_EQ(DBS_insert_pinfo(ctx, 41, 5, 0), 0);
         t.plant_lock_rows(41);
         t.plant_row(42);
         t.plant_lock_rows(42);
         // rows_of gives five counts for one id, the process row first and then the lock tables.
         // Connection 42 is planted as a control, so that a delete without a condition on the id
         // would show.
         EXPECT_EQ(t.rows_of(41), "1,1,1,1,1");
         ASSERT_EQ(DBS_delete_pinfo(ctx, 41), 0);
         EXPECT_EQ(t.rows_of(41), "0,0,0,0,0");
         EXPECT_EQ(t.rows_of(42), "1,1,1,1,1"); /* another connection's rows stay */
         EXPECT_FALSE(t.held_elsewhere(41));    /* the lock went with the row */
     }},
    {"start times are written in UTC and read back as UTC",
     [](OraPinfo& t, DB_CONTEXT* ctx) {
         ASSERT_EQ(DBS_insert_pinfo(ctx, 51, 5, 0), 0);
         SM_PINFO p{};
         ASSERT_EQ(DBS_pinfo_find(ctx, 51, &p), 0);
         // The five seconds allow for a slow run. They are far too few to hide a zone error, since
         // even one hour would be 3600 off.
         EXPECT_LE(std::abs(p.start_time - static_cast<int32_t>(std::time(nullptr))), 5);
         t.plant_row(52, "2026-06-01 12:00:00");
         ASSERT_EQ(DBS_pinfo_find(ctx, 52, &p), 0);
         EXPECT_EQ(p.start_time, utc(2026, 6, 1, 12, 0, 0));
         EXPECT_STREQ(p.owner, "GHOST");
         EXPECT_EQ(p.fb_kbytes, 8);
     }},
    {"an empty scan answers -4 at its start, the slot stays null, the end answers 0",
     [](OraPinfo&, DB_CONTEXT* ctx) {
         DBS_PINFO_SCAN* slot = nullptr;
         SM_PINFO p{};
         EXPECT_EQ(DBS_select_pinfo(ctx, 1, &p, &slot), VX_STREAM_FINISHED);
         EXPECT_EQ(slot, nullptr);
         // Kind 1 starts a scan, 2 fetches the next row and 3 ends it. Ending with no scan open is
         // harmless and answers 0, while fetching with none open is an error.
         EXPECT_EQ(DBS_select_pinfo(ctx, 3, &p, &slot), 0);
         EXPECT_EQ(DBS_select_pinfo(ctx, 2, &p, &slot), VX_OUT_OF_CONTEXT);
     }},
    {"a scan hands out every row once, then -4 and a null slot",
     [](OraPinfo& t, DB_CONTEXT* ctx) {
         ASSERT_EQ(DBS_insert_pinfo(ctx, 61, 5, 0), 0);
         t.plant_row(62);
         // The last second of a leap day: 2000 is divisible by 400 and so has a 29 February. A
         // slip in the date conversion would move it into March.
         t.plant_row(63, "2000-02-29 23:59:59");
         DBS_PINFO_SCAN* slot = nullptr;
         SM_PINFO p{};
         std::vector<int32_t> seen;
         int rc = DBS_select_pinfo(ctx, 1, &p, &slot);
         // The starting call already delivers a row, so each turn records the current one before
         // it fetches another.
         while (rc == 0) {
             seen.push_back(p.zyl_id);
             if (p.zyl_id == 63) {
                 EXPECT_EQ(p.start_time, utc(2000, 2, 29, 23, 59, 59));
             }
             rc = DBS_select_pinfo(ctx, 2, &p, &slot);
         }
         EXPECT_EQ(rc, VX_STREAM_FINISHED);
         EXPECT_EQ(slot, nullptr);
         // The test promises nothing about the order of delivery, so the ids are sorted before the
         // comparison. A row delivered twice would still show as an extra element.
         std::sort(seen.begin(), seen.end());
         EXPECT_EQ(seen, (std::vector<int32_t>{61, 62, 63}));
     }},
    {"a scan kind of 7 answers -66 and leaves an open scan as it was",
     [](OraPinfo& t, DB_CONTEXT* ctx) {
         t.plant_row(71);
         t.plant_row(72);
         DBS_PINFO_SCAN* slot = nullptr;
         SM_PINFO p{};
         ASSERT_EQ(DBS_select_pinfo(ctx, 1, &p, &slot), 0);
         // A copy of the pointer for comparison only; the scan still belongs to slot.
         DBS_PINFO_SCAN* open = slot;
         EXPECT_EQ(DBS_select_pinfo(ctx, 7, &p, &slot), VX_INVALID_PARAM_VALUE);
         EXPECT_EQ(DBS_select_pinfo(ctx, 0, &p, &slot), VX_INVALID_PARAM_VALUE);
         EXPECT_EQ(slot, open);
         // Two rows were planted and the start delivered one, so this fetch succeeds only if the
         // refused calls neither closed nor advanced the scan. The call after it ends the scan
         // before it has run out, which must also empty the slot.
         EXPECT_EQ(DBS_select_pinfo(ctx, 2, &p, &slot), 0);
         EXPECT_EQ(DBS_select_pinfo(ctx, 3, &p, &slot), 0);
         EXPECT_EQ(slot, nullptr);
     }},
    {"a scan started over an open one begins again",
     [](OraPinfo& t, DB_CONTEXT* ctx) {
         t.plant_row(81);
         t.plant_row(82);
         DBS_PINFO_SCAN* slot = nullptr;
         SM_PINFO p{};
         ASSERT_EQ(DBS_select_pinfo(ctx, 1, &p, &slot), 0);
         ASSERT_EQ(DBS_select_pinfo(ctx, 1, &p, &slot), 0);
         // Counts from 1 because the second start delivered a row itself. Had that start gone on
         // with the old scan, it would have taken the second row and the count would stay at 1
         // instead of 2.
         int rows = 1;
         while (DBS_select_pinfo(ctx, 2, &p, &slot) == 0)
             ++rows;
         EXPECT_EQ(rows, 2);
         EXPECT_EQ(slot, nullptr);
     }},
    {"bad marks and ids are refused with -66 and change nothing",
     [](OraPinfo& t, DB_CONTEXT* ctx) {
         EXPECT_EQ(DBS_insert_pinfo(ctx, 0, 5, 0), VX_INVALID_PARAM_VALUE);
         EXPECT_EQ(DBS_insert_pinfo(ctx, -3, 5, 0), VX_INVALID_PARAM_VALUE);
         // The text belongs to the latest refusal, the one for -3, and names the schema, package
         // and procedure that raised it.
         EXPECT_STREQ(DB_instance_get_xerr(ctx).err_msg1,
                      (std::string("Error executing stored procedure ") + kAdmin +
                       ".pinfo_util.insert_pinfo")
                          .c_str());
         EXPECT_EQ(t.value("SELECT count(*) FROM " + t.pinfo_table()), "0");
     }},
};

TEST_F(OraPinfo, TableOfCases)
{
    // All cases share one fixture, so the tables are emptied before each and the order of the
    // cases does not matter for the rows. TRUNCATE needs an exclusive lock on the tables: a case
    // that left a transaction open on them in another session would make the next round wait here.
    for (const PinfoCase& c : kCases) {
        SCOPED_TRACE(c.name);
        oratest::exec(look(), "TRUNCATE " + pinfo_table() + ", " + table("layer_locks") + ", " +
                                  table("state_locks") + ", " + table("table_locks") + ", " +
                                  table("object_locks"));
        c.run(*this, ctx());
    }
}

TEST_F(OraPinfo, ALiveIdOfAnotherSessionIsNotRegisteredAgain)
{
    // A second instance on the same schema, with sessions of its own. The id it draws stays locked
    // for as long as it is open, which is what makes the id live for the first context.
    oratest::Context other = oratest::open_instance(kAdmin);
    ASSERT_NE(other, nullptr);
    const int32_t id = DBS_zyl_id_get(other.get());
    ASSERT_GT(id, 0);
    ASSERT_EQ(DBS_insert_pinfo(other.get(), id, 1, 0), 0);
    EXPECT_EQ(DBS_insert_pinfo(ctx(), id, 2, 0), VX_LOCK_CONFLICT);
    // The refused call passed server id 2, so reading 1 shows that the existing row was not
    // overwritten.
    EXPECT_EQ(
        value("SELECT server_id FROM " + pinfo_table() + " WHERE zyl_id = " + std::to_string(id)),
        "1");
    /* the other session's live row is not logged off by anyone else */
    value("SELECT " + admin_ + "_pinfo_util.logoff(" + std::to_string(id) + ", 'F')");
    EXPECT_EQ(rows_of(id), "1,0,0,0,0");
}

TEST_F(OraPinfo, AnotherLoginMayChangeOnlyADeadConnectionsRow)
{
    // The first login's live connection and the unlocked row 990 are the two sides of the rule.
    // The second login must be refused on the one and allowed on the other.
    const int32_t own = DBS_zyl_id_get(ctx());
    ASSERT_EQ(DBS_insert_pinfo(ctx(), own, 1, 0), 0);
    plant_row(990);
    auto [second, o] = open_second_user("shrsecond_pinfo");
    ASSERT_EQ(o.code, 0) << DB_instance_get_xerr(o.ctx.get()).err_msg1;
    SM_PINFO p{};
    p.zyl_id = own;
    p.rcount = 77;
    EXPECT_EQ(DBS_pinfo_update(o.ctx.get(), &p), VX_NO_PERMISSIONS);
    EXPECT_EQ(DBS_delete_pinfo(o.ctx.get(), own), VX_NO_PERMISSIONS);
    EXPECT_EQ(rows_of(own), "1,0,0,0,0");
    // The refused update carried rcount 77; the row still holds the 0 it was inserted with.
    EXPECT_EQ(
        value("SELECT rcount FROM " + pinfo_table() + " WHERE zyl_id = " + std::to_string(own)),
        "0");
    /* nobody holds 990: its row may go */
    EXPECT_EQ(DBS_delete_pinfo(o.ctx.get(), 990), 0);
    EXPECT_EQ(rows_of(990), "0,0,0,0,0");
    /* and the login's own connection is its own */
    const int32_t theirs = DBS_zyl_id_get(o.ctx.get());
    ASSERT_EQ(DBS_insert_pinfo(o.ctx.get(), theirs, 2, 1), 0);
    // The query joins owner and mark without a separator: the final Y is the direct-connect mark,
    // from the 1 passed to the insert, and not part of the login name.
    EXPECT_EQ(value("SELECT owner || direct_connect FROM " + pinfo_table() +
                    " WHERE zyl_id = " + std::to_string(theirs)),
              "SHRSECOND_PINFOY");
    p.zyl_id = theirs;
    EXPECT_EQ(DBS_pinfo_update(o.ctx.get(), &p), 0);
    /* the tables are the package's to write: the login may read them, not change them */
    PgConn& c = second.conn;
    // Sent straight through libpq on the login's own connection, so that table rights are tested
    // and not the package's checks.
    PgResult r(PQexec(c.get(), ("DELETE FROM " + pinfo_table()).c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_FATAL_ERROR);
    // The two rows are the first login's and this login's own; 990 was deleted above.
    EXPECT_EQ(oratest::exec(c.get(), "SELECT count(*) FROM " + pinfo_table()), "2");
}

/* ---- connection ids ---- */

TEST_F(OraPinfo, ThePackagesKeyIsTheLibrarysKey)
{
    // An ordinary pair of ids and the largest 32-bit one. If the two computations of the key
    // differed, a lock taken by one side would go unseen by the other, and a live connection would
    // pass for dead.
    for (int32_t id : {1, 77, 2147483647})
        EXPECT_EQ(value("SELECT " + admin_ + "_pinfo_util.connection_key(" + std::to_string(id) +
                        ") = " + key_sql(id)),
                  "t")
            << id;
}

TEST_F(OraPinfo, AnIdHandedOutIsLockedByTheSharedSession)
{
    const int32_t id = DBS_zyl_id_get(ctx());
    ASSERT_GT(id, 0) << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_TRUE(held_elsewhere(id));
    /* by the shared session, not the main one: the main session's backend holds nothing */
    const std::string main_pid =
        oratest::exec(look(), "SELECT pid FROM pg_stat_activity WHERE datname = "
                              "current_database() AND pid <> pg_backend_pid() AND "
                              "backend_type = 'client backend' ORDER BY backend_start LIMIT 1");
    // objsubid is 1 for advisory locks taken with a single 64-bit key, the form used for
    // connection ids, and 2 for those taken with a pair of 32-bit keys.
    EXPECT_EQ(value("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 1 "
                    "AND pid = " +
                    main_pid),
              "0");
    EXPECT_NE(DBS_zyl_id_get(ctx()), id);
}

TEST_F(OraPinfo, TheGeneratorPassesOverALiveIdAlsoAcrossItsWrap)
{
    // The lock comes from a different session than the one that draws, so 500 counts as live and
    // the draw moves on to 501.
    next_id_is(500);
    value("SELECT pg_advisory_lock(" + key_sql(500) + ")"); /* held by the looking session */
    EXPECT_EQ(DBS_zyl_id_get(ctx()), 501);

    // One call has to step three times: 2147483647 is held, the sequence wraps to 1, which is
    // held, and 2 is free.
    next_id_is(2147483647);
    value("SELECT pg_advisory_lock(" + key_sql(2147483647) + ")");
    value("SELECT pg_advisory_lock(" + key_sql(1) + ")");
    EXPECT_EQ(DBS_zyl_id_get(ctx()), 2); /* CYCLE restarts at 1, which is held too */
}

TEST_F(OraPinfo, WhenEveryIdIsHeldTheDrawIsRefusedWithThePackagesText)
{
    // A range of three ids makes the exhausted state reachable. PostgreSQL rejects a MAXVALUE
    // below the sequence's current value, so this must run before the generator has passed 3.
    value("ALTER SEQUENCE " + table("connection_id_generator") + " MAXVALUE 3 CYCLE");
    for (int32_t id : {1, 2, 3})
        value("SELECT pg_advisory_lock(" + key_sql(id) + ")");
    EXPECT_EQ(DBS_zyl_id_get(ctx()), VX_LOCK_CONFLICT);
    const VX_ERROR e = DB_instance_get_xerr(ctx());
    EXPECT_STREQ(e.err_msg1, (std::string("Error executing stored procedure ") + kAdmin +
                              ".pinfo_util.get_zyl_id")
                                 .c_str());
    EXPECT_NE(std::string(e.err_msg2).find("No connection id is free"), std::string::npos)
        << e.err_msg2;
    // Each key was locked once, so one unlock frees it. With 1 and 3 still held, 2 is the only
    // possible answer wherever the sequence stands, and the earlier refusal has not spoiled the
    // context.
    value("SELECT pg_advisory_unlock(" + key_sql(2) + ")");
    EXPECT_EQ(DBS_zyl_id_get(ctx()), 2);
}

TEST_F(OraPinfo, ADeadConnectionsRowsOfTheIdHandedOutGo)
{
    plant_row(900);
    plant_lock_rows(900);
    next_id_is(900);
    EXPECT_EQ(DBS_zyl_id_get(ctx()), 900);
    // Without this purge the new owner of 900 would inherit the dead connection's locks. The first
    // count is 0 as well, because drawing an id does not register a process row; that takes a
    // separate insert.
    EXPECT_EQ(rows_of(900), "0,0,0,0,0");
}

/* ---- the SM_ calls over the handle ---- */

TEST_F(OraPinfo, TheHandleKeepsItsOwnRowApartFromOthers)
{
    // The handle is filled by hand instead of being opened. Value initialization leaves its scan
    // slot null and its records zero, and only the fields these calls use are set.
    SM_SERVER server{};
    server.ctx = ctx();
    server.pid = 4321;
    server.zyl_id = DBS_zyl_id_get(ctx());
    ASSERT_GT(server.zyl_id, 0);
    ASSERT_EQ(SM_pinfo_add(&server, server.zyl_id), 0);
    plant_row(950);
    // Compares addresses, not contents: the handle's own id is answered from own_pinfo and any
    // other from scratch_pinfo. Two lookups of other connections therefore return the same
    // pointer, and the second overwrites what the first found.
    EXPECT_EQ(SM_pinfo_find(&server, server.zyl_id), &server.own_pinfo);
    EXPECT_EQ(server.own_pinfo.server_id, 4321);
    EXPECT_EQ(SM_pinfo_find(&server, 950), &server.scratch_pinfo);
    EXPECT_EQ(SM_pinfo_find_by_server(&server, 4242), &server.scratch_pinfo);
    EXPECT_EQ(SM_pinfo_find(&server, 951), nullptr);
    SM_PINFO p{};
    int rows = 0;
    // The scan's slot lives in the handle, so the caller passes only the kind and a record. It
    // must be null again once the rows run out.
    for (int rc = SM_pinfo_scan(&server, 1, &p); rc == 0; rc = SM_pinfo_scan(&server, 2, &p))
        ++rows;
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(server.pinfo_scan, nullptr);
    EXPECT_EQ(SM_pinfo_scan(&server, 7, &p), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(SM_pinfo_delete(&server, 950), 0);
    EXPECT_EQ(SM_pinfo_find(&server, 950), nullptr);
    EXPECT_EQ(SM_pinfo_add(nullptr, 1), VX_INVALID_POINTER);
    EXPECT_EQ(SM_pinfo_find(nullptr, 1), nullptr);
}

TEST_F(OraPinfo, StatisticsAreWrittenAtMostOncePerInterval)
{
    SM_SERVER server{};
    server.ctx = ctx();
    server.zyl_id = DBS_zyl_id_get(ctx());
    ASSERT_EQ(SM_pinfo_add(&server, server.zyl_id), 0);
    // The text of a query, not a number; it is run again after each update to see whether the row
    // was written.
    const std::string count =
        "SELECT rcount FROM " + pinfo_table() + " WHERE zyl_id = " + std::to_string(server.zyl_id);
    server.own_pinfo.zyl_id = server.zyl_id;
    // The 5 waits in the record through both suppressed updates. They answer 0 although nothing is
    // written, so the return code does not tell a caller whether the row changed.
    server.own_pinfo.rcount = 5;
    server.stats_interval = -1; /* never */
    EXPECT_EQ(SM_pinfo_update(&server, &server.own_pinfo), 0);
    EXPECT_EQ(value(count), "0");
    server.stats_interval = 3600;
    // With the last write set to now, almost none of the 3600 seconds have passed and the update
    // is held back.
    server.stats_time = static_cast<int32_t>(std::time(nullptr)); /* just written */
    EXPECT_EQ(SM_pinfo_update(&server, &server.own_pinfo), 0);
    EXPECT_EQ(value(count), "0");
    server.stats_time = 0; /* as the close sets it */
    server.stats_interval = 0;
    EXPECT_EQ(SM_pinfo_update(&server, &server.own_pinfo), 0);
    EXPECT_EQ(value(count), "5");
    // The write stamps the handle with its time, replacing the 0 set above; the next interval is
    // measured from there.
    EXPECT_GT(server.stats_time, 0);
}

} // namespace
