/*
 * tests/db/sqlserver/dblog_io_pg_test.cpp
 *    Logfiles and open logfiles of the test role, on an instance in the schema lgt_adm, with a
 *    stand-in server that knows one registered table (id 77, ZYLTEST.LGT_ROWS, row ids kept
 *    by the user in OBJECTID).
 *
 *    tables:    -37 before creation, creation twice, existence
 *    catalogue: -44 before start, create, read back, names with "|" and "\", -43, -66, delete,
 *               list by owner and table, alter, make_name
 *    open:      250 ids in batches (count sees the buffer), duplicates, pieces of 10,000
 *               written by COPY or, once one met held ids, by the array insert, reading in batches
 *               of 100 to -4, removals (also of an id another logfile removed before), -46,
 *               -252, -45, -44, a reader writes out the writer's buffer, fill from a query
 *    sets:      the four combinations, a combination into its own input, copy, -252, -66
 *    sessions:  two live connections with the same first tag candidate get different tags;
 *               one closes without clean-up and the next start deletes only its temporary
 *               logfiles; DB_log_end deletes this connection's temporary logfiles and orphans
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblog_io.h"
#include "db/common/dblogopen_io.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbs_pinfo.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/common/logfile_intersection_cases.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;

// Holds the instance's own tables. The logfile tables are made in the schema zyltest instead, so
// dropping this schema does not remove them and kDrop names them separately.
const char* const kSchema = "lgt_adm";
const char* const kDrop =
    "DROP TABLE IF EXISTS zyltest.zyl_logfiles, zyltest.zyl_logfile_data, zyltest.lgt_rows;";

// Built afresh for each lookup, so a caller may change its copy without affecting later ones. The
// database name is taken from the connection in upper case, as the tests expect it in the
// qualified table names.
REGISTRATION the_registration()
{
    REGISTRATION r{};
    // Four bytes: the three letters and the terminating null.
    std::memcpy(r.tag, "ReG", 4);
    r.registration_id = 77;
    std::snprintf(r.database_name, sizeof r.database_name, "%s", zyltest::upper_database().c_str());
    std::snprintf(r.owner, sizeof r.owner, "ZYLTEST");
    std::snprintf(r.table_name, sizeof r.table_name, "LGT_ROWS");
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
    r.object_flags = 1;
    return r;
}

/* The stand-in server: one registration, and a process record whose tag candidate every
 * connection shares. */
struct FakeServer {
    SM_PINFO pinfo{};
};

// Matches by substring, so the table is found with or without owner and database in front, in all
// upper or all lower case. A name such as ZYLTEST.OTHER is not found, and then the output stays
// untouched.
int32_t find_by_name(void*, const char* table, REGISTRATION* out)
{
    if (std::strstr(table, "LGT_ROWS") == nullptr && std::strstr(table, "lgt_rows") == nullptr)
        return VX_TABLE_NOT_FOUND;
    *out = the_registration();
    return 0;
}

int32_t find_by_id(void*, int32_t id, REGISTRATION* out)
{
    if (id != 77)
        return VX_TABLE_NOT_FOUND;
    *out = the_registration();
    return 0;
}

// Hands out a pointer to the record inside the fixture's server, not a copy: contexts from open()
// share it, and it has to outlive them.
int32_t pinfo_own(void* server, SM_PINFO** out)
{
    *out = &static_cast<FakeServer*>(server)->pinfo;
    return 0;
}

// Runs each test on a started logfile context, ctx_, with empty logfile tables, and checks what
// was stored through a second connection, direct_. That connection sees committed rows only, so a
// test commits on its context before it counts there. Contexts from further open() calls act as
// other sessions of the same server.
class LogPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        // Thirty rows with objectid 1 to 30, the source for filling a logfile from a query.
        exec(c.get(), std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDrop +
                          "CREATE TABLE zyltest.lgt_rows (objectid integer, name varchar(8));"
                          "INSERT INTO zyltest.lgt_rows SELECT g, 'n' || g FROM "
                          "generate_series(1, 30) g");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDrop) + "DROP SCHEMA " + kSchema + " CASCADE");
    }

    // A new connection at each call, with the same callbacks and the same server record. Logfile
    // handling is not started yet; the caller runs DB_log_init.
    dbtest::Context open()
    {
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.admin_schema_name = kSchema;
        cb.server_connection = &server_;
        cb.registration_find_by_name = find_by_name;
        cb.registration_find_by_id = find_by_id;
        cb.pinfo_get_own = pinfo_own;
        dbtest::Context ctx = dbtest::open_user(cb);
        return ctx;
    }

    void SetUp() override
    {
        server_.pinfo.zyl_id = 4242;
        server_.pinfo.start_time = 1234;
        ctx_ = open();
        ASSERT_NE(ctx_, nullptr);
        // The tables have to exist before the DELETE, which runs on another connection and names
        // them both.
        ASSERT_EQ(DB_log_system_tables_create(ctx_.get()), 0);
        // Tests share the tables and some count all rows in them, so leftovers would spoil the
        // counts. Clearing comes before DB_log_init, so the start finds no temporary logfiles of
        // an earlier test.
        exec(direct_.get(),
             "DELETE FROM zyltest.zyl_logfiles; DELETE FROM zyltest.zyl_logfile_data");
        ASSERT_EQ(DB_log_init(ctx_.get()), 0);
        ASSERT_EQ(db_commit(ctx_.get()), 0);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp failed, and then there may be no context to end.
        if (ctx_ != nullptr)
            DB_log_end(ctx_.get());
        ctx_.reset();
    }

    /* A logfile record of the registered table; persistent unless temporary is set. */
    static LOGFILE record(const char* name, bool temporary = false)
    {
        LOGFILE lf{};
        std::memcpy(lf.tag, "LoG", 4);
        std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "%s", name);
        std::snprintf(lf.table_name, sizeof lf.table_name, "ZYLTEST.LGT_ROWS");
        // 3 is a persistent logfile and 2 a temporary one, which the start or end of logfile
        // handling can delete.
        lf.flags = temporary ? 2 : 3;
        return lf;
    }

    /* Makes name holding ids (through an open logfile, closed after). */
    void make(DB_CONTEXT* ctx, const char* name, const std::vector<int32_t>& ids,
              bool temporary = false)
    {
        // Mode 3 makes a new logfile and fails if the name is taken, so a name can be used once
        // per test. The ASSERTs leave only this helper: the calling test goes on after a failure
        // here.
        LOGFILE lf = record(name, temporary);
        int32_t fd = 0;
        ASSERT_EQ(DB_log_open(ctx, &lf, 3, &fd), 0);
        ASSERT_EQ(DB_log_add_id_list(ctx, fd, ids.data(), static_cast<int32_t>(ids.size())), 0);
        ASSERT_EQ(DB_log_close(ctx, fd), 0);
        ASSERT_EQ(db_commit(ctx), 0);
    }

    /* Every id of a logfile, read through an open logfile. */
    std::vector<int32_t> ids_of(const char* name)
    {
        // Reads on ctx_, so it also sees rows that ctx_ has not committed yet.
        LOGFILE lf = record(name);
        int32_t fd = 0;
        std::vector<int32_t> out;
        EXPECT_EQ(DB_log_open(ctx_.get(), &lf, 0, &fd), 0);
        // The count starts at 0, so nothing is taken from the unset buffer if the first read fails
        // without setting it.
        int32_t buffer[64], n = 0;
        int code = 0;
        // The last ids arrive together with VX_STREAM_FINISHED, so each batch is stored before the
        // code is looked at. With 70 ids the first call gives 64 with code 0 and the second gives
        // 6 with the end code. Any other failure ends the loop too and is reported below.
        do {
            code = DB_log_get_id_list(ctx_.get(), fd, 64, buffer, &n);
            out.insert(out.end(), buffer, buffer + n);
        } while (code == 0);
        EXPECT_EQ(code, VX_STREAM_FINISHED);
        DB_log_close(ctx_.get(), fd);
        // Sorted so that callers can compare with a plain list whatever the reading order.
        // Duplicates are kept, so an id stored twice makes the comparison fail.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared before ctx_ and so destroyed after it: the context holds a pointer to this record.
    FakeServer server_;
    dbtest::Context ctx_;
    dbtest::PgConn direct_ = dbtest::direct();
};

TEST_F(LogPg, TablesAreMissingUntilCreatedAndCreationRepeats)
{
    auto c = dbinit_test::connect();
    // Drops what SetUp has just created. SetUp committed before this, so ctx_ holds no transaction
    // on the tables that the DROP would have to wait for.
    exec(c.get(), "DROP TABLE zyltest.zyl_logfiles, zyltest.zyl_logfile_data");
    EXPECT_EQ(DB_log_system_tables_exist(ctx_.get()), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(DB_log_system_tables_create(ctx_.get()), 0);
    EXPECT_EQ(DB_log_system_tables_create(ctx_.get()), 0);
    EXPECT_EQ(DB_log_system_tables_exist(ctx_.get()), 0);
    // Two indexes after two creations: the repeat added none.
    EXPECT_EQ(int_value(c.get(), "SELECT count(*) FROM pg_indexes WHERE schemaname = 'zyltest'"
                                 " AND indexname LIKE 'zyl_logfile_data_idx%'"),
              2);
}

TEST_F(LogPg, EveryOperationRefusesBeforeTheStart)
{
    // SetUp has already started logfile handling, so it is ended here to get back to the state
    // before a start.
    ASSERT_EQ(DB_log_end(ctx_.get()), 0);
    LOGFILE lf = record("LGT_A");
    int32_t fd = 0, n = 0;
    char name[226];
    EXPECT_EQ(DB_log_create(ctx_.get(), &lf), VX_NO_LOGFILE_ACCESS);
    EXPECT_EQ(DB_log_get_by_name(ctx_.get(), "LGT_A", &lf), VX_NO_LOGFILE_ACCESS);
    EXPECT_EQ(DB_log_open(ctx_.get(), &lf, 3, &fd), VX_NO_LOGFILE_ACCESS);
    EXPECT_EQ(DB_log_count(ctx_.get(), &lf, &n), VX_NO_LOGFILE_ACCESS);
    EXPECT_EQ(DB_log_make_name(ctx_.get(), name), VX_NO_LOGFILE_ACCESS);
    // Started again so that TearDown ends a running session, as in the other tests.
    ASSERT_EQ(DB_log_init(ctx_.get()), 0);
}

TEST_F(LogPg, CreatedLogfileReadsBackUnderEachSeparator)
{
    // Given in lower case with the owner. Creation writes the full name back into the record in
    // upper case, with the database in front.
    LOGFILE lf = record("ZYLTEST.lgt_a");
    ASSERT_EQ(DB_log_create(ctx_.get(), &lf), 0);
    EXPECT_GT(lf.logfile_id, 0);
    // A new logfile's ids are stored under its own id. The two numbers part once its contents are
    // replaced, as in mode 1 of DB_log_open.
    EXPECT_EQ(lf.logfile_data_id, lf.logfile_id);
    EXPECT_EQ(lf.registration_id, 77);
    // The record is persistent and belongs to no session, so its tag is 0.
    EXPECT_EQ(lf.session_tag, 0u);
    const std::string db = zyltest::upper_database();
    EXPECT_EQ(lf.logfile_name, db + ".ZYLTEST.LGT_A");
    // The first three spellings lead to the same logfile: without an owner the test role's is
    // found, and both the dot and the bar separate owner and name. The name read back has the
    // owner but not the database, unlike the one creation wrote.
    for (const char* name : {"LGT_A", "zyltest.lgt_a", "ZYLTEST|LGT_A", "X|ZYLTEST\\LGT_A"}) {
        LOGFILE back{};
        const int code = DB_log_get_by_name(ctx_.get(), name, &back);
        if (std::strcmp(name, "X|ZYLTEST\\LGT_A") == 0) {
            /* split at the backslash: owner X|ZYLTEST is no identifier */
            EXPECT_EQ(code, VX_INVALID_PARAM_VALUE) << name;
            continue;
        }
        ASSERT_EQ(code, 0) << name;
        EXPECT_EQ(back.logfile_id, lf.logfile_id) << name;
        EXPECT_STREQ(back.logfile_name, "ZYLTEST.LGT_A");
        EXPECT_EQ(back.table_name, db + ".ZYLTEST.LGT_ROWS");
        EXPECT_EQ(back.flags, 3);
    }
    LOGFILE none{};
    EXPECT_EQ(DB_log_get_by_name(ctx_.get(), "LGT_NONE", &none), VX_LOGFILE_NOT_FOUND);
    EXPECT_EQ(DB_log_get_by_name(ctx_.get(), "", &none), VX_INVALID_PARAM_VALUE);
    // A name with a quote and spaces is refused as a parameter, not reported as a missing logfile.
    EXPECT_EQ(DB_log_get_by_name(ctx_.get(), "LGT'; DROP TABLE x; --", &none),
              VX_INVALID_PARAM_VALUE);
    // The name without its owner means the logfile made above, so creating it again fails.
    LOGFILE again = record("LGT_A");
    EXPECT_EQ(DB_log_create(ctx_.get(), &again), VX_LOGFILE_EXISTS);
}

TEST_F(LogPg, ListsDeleteAndAlter)
{
    make(ctx_.get(), "LGT_A", {1, 2});
    make(ctx_.get(), "LGT_B", {3});
    LOGFILE* list = nullptr;
    int32_t count = -1;
    // An empty owner stands for the connected role. The list comes back in one allocation that the
    // caller frees after each successful call; the checks on its entries rely on LGT_A coming
    // before LGT_B.
    ASSERT_EQ(DB_log_get_by_owner(ctx_.get(), "", &list, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(list[0].logfile_name, "ZYLTEST.LGT_A");
    EXPECT_EQ(list[1].table_name, zyltest::upper_database() + ".ZYLTEST.LGT_ROWS");
    std::free(list);
    ASSERT_EQ(DB_log_get_by_table(ctx_.get(), "", "LGT_ROWS", &list, &count), 0);
    EXPECT_EQ(count, 2);
    std::free(list);

    LOGFILE a{};
    ASSERT_EQ(DB_log_get_by_name(ctx_.get(), "LGT_A", &a), 0);
    a.flags = 2;
    // Turns the persistent logfile into a temporary one; reading it by name again shows that the
    // change reached the table and not just the record.
    ASSERT_EQ(DB_log_alter(ctx_.get(), &a), 0);
    ASSERT_EQ(DB_log_get_by_name(ctx_.get(), "LGT_A", &a), 0);
    EXPECT_EQ(a.flags, 2);

    ASSERT_EQ(DB_log_delete(ctx_.get(), "LGT_B"), 0);
    LOGFILE gone{};
    EXPECT_EQ(DB_log_get_by_name(ctx_.get(), "LGT_B", &gone), VX_LOGFILE_NOT_FOUND);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    /* its ids stay until the orphan clean-up */
    EXPECT_EQ(int_value(direct_.get(), "SELECT count(*) FROM zyltest.zyl_logfile_data"), 3);
}

TEST_F(LogPg, AddedIdsTravelInBatchesAndCountSeesTheBuffer)
{
    LOGFILE lf = record("LGT_W");
    int32_t fd = 0;
    // Mode 1 makes the logfile when it does not exist. The open fills in the record's ids, so the
    // query on logfile_data_id below can be built only after it.
    ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 1, &fd), 0);
    EXPECT_GT(fd, 0);
    std::vector<int32_t> ids(250);
    std::iota(ids.begin(), ids.end(), 1);
    // Positions 10 and 11 held the ids 11 and 12, so 248 of the 250 ids remain.
    ids[10] = 0;  /* skipped */
    ids[11] = -3; /* skipped */
    ASSERT_EQ(DB_log_add_id_list(ctx_.get(), fd, ids.data(), 250), 0);
    const std::string stored = "SELECT count(*) FROM zyltest.zyl_logfile_data WHERE "
                               "logfile_data_id = " + std::to_string(lf.logfile_data_id);
    int32_t n = 0;
    ASSERT_EQ(DB_log_count(ctx_.get(), &lf, &n), 0);
    EXPECT_EQ(n, 248);
    // All held already, and 5 is given twice: the stored count has to stay at 248.
    const int32_t again[] = {5, 5, 6};
    ASSERT_EQ(DB_log_add_id_list(ctx_.get(), fd, again, 3), 0);
    ASSERT_EQ(DB_log_close(ctx_.get(), fd), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(int_value(direct_.get(), stored), 248);
    // The descriptor is no longer valid after its first close, and a second close is reported.
    EXPECT_EQ(DB_log_close(ctx_.get(), fd), VX_LOGFILE_NOT_OPEN);
}

/* A piece of new ids goes out as one COPY; a piece holding ids the logfile has already fails
 * that COPY, which is undone alone: the ids of the transaction before it stay, and the piece
 * goes in as the array insert, each id once. */
TEST_F(LogPg, PiecesOfAddedIdsKeepEachIdOnceWhenACopyMeetsHeldIds)
{
    // One transaction around all pieces. A failed COPY would normally abort the whole of it in
    // PostgreSQL, so the ids of the first piece show whether the failure was undone on its own.
    ASSERT_EQ(db_trans_begin(ctx_.get()), 0);
    LOGFILE lf = record("LGT_PIECES");
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 1, &fd), 0);
    // Passes the ids in descending order with the first one again at the end: for 1 and 10000 that
    // is 10000 down to 1 and then 1, which makes 10001 entries with 10000 different ids.
    auto add_range = [&](int32_t first, int32_t count) {
        std::vector<int32_t> ids(static_cast<size_t>(count));
        std::iota(ids.begin(), ids.end(), first);
        std::reverse(ids.begin(), ids.end());
        ids.push_back(first); /* repeated within the piece */
        return DB_log_add_id_list(ctx_.get(), fd, ids.data(), static_cast<int32_t>(ids.size()));
    };
    // The counter may already have moved in earlier work, so only its growth is compared.
    const uint64_t copies = pq_copy_round_trips();
    ASSERT_EQ(add_range(1, 10000), 0);
    EXPECT_EQ(pq_copy_round_trips(), copies + 1) << "a piece of new ids is one COPY";
    // Brings 5001 to 15000, of which 10001 to 15000 are new. With the next piece, 20001 to 30000,
    // the total is 15000 + 10000 = 25000.
    ASSERT_EQ(add_range(5001, 10000), 0); /* 5001 to 10000 held already */
    ASSERT_EQ(add_range(20001, 10000), 0);
    ASSERT_EQ(DB_log_close(ctx_.get(), fd), 0);
    ASSERT_EQ(db_trans_end_commit(ctx_.get()), 0);
    const std::string table = "zyltest.zyl_logfile_data WHERE logfile_data_id = " +
                              std::to_string(lf.logfile_data_id);
    EXPECT_EQ(int_value(direct_.get(), "SELECT count(*) FROM " + table), 25000);
    // The same count limited to the expected ranges: a total of 25000 alone could also come from a
    // lost id and a stray one.
    EXPECT_EQ(int_value(direct_.get(), "SELECT count(*) FROM " + table +
                                           " AND (zyl_row_id BETWEEN 1 AND 15000 OR"
                                           " zyl_row_id BETWEEN 20001 AND 30000)"),
              25000);
}

TEST_F(LogPg, ReadingDeliversBatchesUntilTheEnd)
{
    std::vector<int32_t> ids(250);
    std::iota(ids.begin(), ids.end(), 1);
    make(ctx_.get(), "LGT_R", ids);
    LOGFILE lf = record("LGT_R");
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 0, &fd), 0);
    std::vector<int32_t> buffer(100);
    int32_t n = 0;
    // 250 ids in batches of 100: the third call brings the last 50 together with the end code, and
    // reading on gives the end code again with no ids.
    const int expected_codes[] = {0, 0, VX_STREAM_FINISHED, VX_STREAM_FINISHED};
    const int32_t expected_counts[] = {100, 100, 50, 0};
    std::vector<int32_t> all;
    for (int round = 0; round < 4; ++round) {
        EXPECT_EQ(DB_log_get_id_list(ctx_.get(), fd, 100, buffer.data(), &n),
                  expected_codes[round]) << round;
        EXPECT_EQ(n, expected_counts[round]) << round;
        // Takes n ids and not the whole buffer, whose tail may still hold ids of the batch before.
        all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
    // Compared without sorting, so this also checks that the ids come in ascending order.
    EXPECT_EQ(all, ids);
    /* a reading entry takes no ids */
    EXPECT_EQ(DB_log_add_id_list(ctx_.get(), fd, ids.data(), 1), VX_NO_LOGFILE_ACCESS);
    // Descriptors start above 0, so 0 is never an open logfile.
    EXPECT_EQ(DB_log_get_id_list(ctx_.get(), 0, 100, buffer.data(), &n), VX_LOGFILE_NOT_OPEN);
    // A batch size of 0 is refused even though the logfile is open.
    EXPECT_EQ(DB_log_get_id_list(ctx_.get(), fd, 0, buffer.data(), &n), VX_INVALID_PARAM_VALUE);
    ASSERT_EQ(DB_log_close(ctx_.get(), fd), 0);
}

TEST_F(LogPg, RemovedIdsLeaveTheLogfileEvenWhenAnotherRemovedThemFirst)
{
    // The ids 2 and 3 are in both logfiles and are removed from LGT_P first, then from LGT_Q. Each
    // logfile also gets 9, which leaves 1, 4, 9 in the first and only 9 in the second.
    make(ctx_.get(), "LGT_P", {1, 2, 3, 4});
    make(ctx_.get(), "LGT_Q", {2, 3});
    for (const char* name : {"LGT_P", "LGT_Q"}) {
        LOGFILE lf = record(name);
        int32_t fd = 0;
        ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 2, &fd), 0);
        const int32_t gone[] = {2, 3};
        ASSERT_EQ(DB_log_delete_id_list(ctx_.get(), fd, gone, 2), 0);
        /* switching to additions writes the removals out first */
        const int32_t more[] = {9};
        ASSERT_EQ(DB_log_add_id_list(ctx_.get(), fd, more, 1), 0);
        ASSERT_EQ(DB_log_close(ctx_.get(), fd), 0);
    }
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(ids_of("LGT_P"), (std::vector<int32_t>{1, 4, 9}));
    EXPECT_EQ(ids_of("LGT_Q"), (std::vector<int32_t>{9}));
    // Removed ids are found under the data id -1. Four removals leave two rows there, one each for
    // 2 and 3, so the second removal has to cope with rows that the first one left.
    EXPECT_EQ(int_value(direct_.get(),
                        "SELECT count(*) FROM zyltest.zyl_logfile_data WHERE logfile_data_id = -1"),
              2);
}

// Goes through the modes of DB_log_open: 0 reads, 1 replaces the contents, 2 changes an existing
// logfile and 3 makes a new one. Modes 0 and 2 need the logfile to exist, mode 3 needs it not to,
// and 4 is no mode.
TEST_F(LogPg, OpeningRulesOfTheModes)
{
    make(ctx_.get(), "LGT_M", {1, 2, 3});
    LOGFILE lf = record("LGT_M");
    int32_t fd = 0, fd2 = 0;
    EXPECT_EQ(DB_log_open(ctx_.get(), &lf, 3, &fd), VX_LOGFILE_EXISTS);
    // A failed open leaves the descriptor at 0, which the other calls refuse as not open.
    EXPECT_EQ(fd, 0);
    LOGFILE missing = record("LGT_MISSING");
    EXPECT_EQ(DB_log_open(ctx_.get(), &missing, 0, &fd), VX_LOGFILE_NOT_FOUND);
    EXPECT_EQ(DB_log_open(ctx_.get(), &missing, 2, &fd), VX_LOGFILE_NOT_FOUND);
    EXPECT_EQ(DB_log_open(ctx_.get(), &lf, 4, &fd), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_log_open(ctx_.get(), &lf, 0, nullptr), VX_INVALID_POINTER);
    LOGFILE other_table = record("LGT_M");
    // The name exists but its logfile belongs to another table than the record says; this gives
    // the code for an existing logfile, not for a missing one.
    std::snprintf(other_table.table_name, sizeof other_table.table_name, "ZYLTEST.OTHER");
    EXPECT_EQ(DB_log_open(ctx_.get(), &other_table, 2, &fd), VX_LOGFILE_EXISTS);

    ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 2, &fd), 0);
    const int32_t add[] = {7, 8};
    ASSERT_EQ(DB_log_add_id_list(ctx_.get(), fd, add, 2), 0);
    LOGFILE second = record("LGT_M");
    // One writer at a time: a second open for changes fails while the first is open, but the open
    // for reading below succeeds.
    EXPECT_EQ(DB_log_open(ctx_.get(), &second, 2, &fd2), VX_LOGFILE_IO_ERROR);
    EXPECT_EQ(DB_log_delete(ctx_.get(), "LGT_M"), VX_LOGFILE_IS_OPEN);
    /* a reader sees what the writer buffered */
    ASSERT_EQ(DB_log_open(ctx_.get(), &second, 0, &fd2), 0);
    EXPECT_NE(fd2, fd);
    int32_t buffer[10], n = 0;
    EXPECT_EQ(DB_log_get_id_list(ctx_.get(), fd2, 10, buffer, &n), VX_STREAM_FINISHED);
    // The three stored ids and the writer's 7 and 8, which it had not written out by itself yet.
    EXPECT_EQ(n, 5);
    LOGFILE by_fd{};
    ASSERT_EQ(DB_log_get_by_fdes(ctx_.get(), fd, &by_fd), 0);
    EXPECT_EQ(by_fd.logfile_id, lf.logfile_id);
    EXPECT_EQ(DB_log_get_by_fdes(ctx_.get(), 0, &by_fd), VX_LOGFILE_NOT_OPEN);
    ASSERT_EQ(DB_log_close(ctx_.get(), fd2), 0);
    ASSERT_EQ(DB_log_close(ctx_.get(), fd), 0);

    /* mode 1 replaces the contents under a fresh data id */
    LOGFILE replace = record("LGT_M");
    ASSERT_EQ(DB_log_open(ctx_.get(), &replace, 1, &fd), 0);
    EXPECT_EQ(replace.logfile_id, lf.logfile_id);
    // The new data id is what empties the logfile: its old ids are no longer reached through the
    // catalogue row, whose logfile_id stays the same.
    EXPECT_NE(replace.logfile_data_id, lf.logfile_data_id);
    ASSERT_EQ(DB_log_close(ctx_.get(), fd), 0);
    EXPECT_TRUE(ids_of("LGT_M").empty());
}

TEST_F(LogPg, FillFromAQuery)
{
    LOGFILE lf = record("LGT_F");
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 3, &fd), 0);
    // Without a table name the logfile's own table is queried, and the OBJECTID values of the
    // matching rows become the ids.
    ASSERT_EQ(db_log_add_query_rows(ctx_.get(), fd, "", nullptr, "objectid <= 5"), 0);
    // Names the table outright and brings 5, which is already held and has to appear only once.
    ASSERT_EQ(db_log_add_query_rows(ctx_.get(), fd, "", "ZYLTEST.LGT_ROWS", "objectid = 5"), 0);
    ASSERT_EQ(DB_log_close(ctx_.get(), fd), 0);
    EXPECT_EQ(ids_of("LGT_F"), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(LogPg, CombinationsAndCopies)
{
    make(ctx_.get(), "LGT_X", {1, 2, 3, 4});
    make(ctx_.get(), "LGT_Y", {3, 4, 5});
    struct Case {
        int32_t op;
        std::vector<int32_t> ids;
    };
    // With 1, 2, 3, 4 and 3, 4, 5 as inputs, the symmetric difference is 1 and 2 from the first
    // and 5 from the second. Each case differs from the others, so a mixed-up operation cannot
    // pass.
    const Case cases[] = {{DB_LOG_INTERSECT, {3, 4}},
                          {DB_LOG_UNION, {1, 2, 3, 4, 5}},
                          {DB_LOG_DIFFERENCE, {1, 2}},
                          {DB_LOG_SYMMETRIC_DIFFERENCE, {1, 2, 5}}};
    for (const Case& c : cases) {
        const std::string result = "LGT_C" + std::to_string(c.op);
        int32_t n = -1;
        ASSERT_EQ(DB_log_combine(ctx_.get(), "LGT_X", "LGT_Y", result.c_str(), c.op, &n), 0)
            << c.op;
        EXPECT_EQ(n, static_cast<int32_t>(c.ids.size())) << c.op;
        EXPECT_EQ(ids_of(result.c_str()), c.ids) << c.op;
    }
    int32_t n = -1;
    // LGT_C1 was made in the loop above. A result that is neither new nor one of the inputs is
    // refused, not replaced.
    EXPECT_EQ(DB_log_combine(ctx_.get(), "LGT_X", "LGT_Y", "LGT_C1", 1, &n), VX_LOGFILE_EXISTS);
    EXPECT_EQ(DB_log_combine(ctx_.get(), "LGT_X", "LGT_Y", "LGT_C9", 5, &n),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_log_combine(ctx_.get(), "LGT_X", "LGT_NONE", "LGT_C9", 1, &n),
              VX_LOGFILE_NOT_FOUND);

    /* into its own first input: the id stays, the data id changes */
    LOGFILE before{}, after{};
    ASSERT_EQ(DB_log_get_by_name(ctx_.get(), "LGT_X", &before), 0);
    // LGT_X loses 3 and 4, which LGT_Y also holds, and keeps 1 and 2. The inputs have to be read
    // before the result takes over the name.
    ASSERT_EQ(DB_log_combine(ctx_.get(), "LGT_X", "LGT_Y", "LGT_X", DB_LOG_DIFFERENCE, &n), 0);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(DB_log_get_by_name(ctx_.get(), "LGT_X", &after), 0);
    EXPECT_EQ(after.logfile_id, before.logfile_id);
    EXPECT_NE(after.logfile_data_id, before.logfile_data_id);
    EXPECT_EQ(ids_of("LGT_X"), (std::vector<int32_t>{1, 2}));
    LOGFILE* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(DB_log_get_by_owner(ctx_.get(), "", &list, &count), 0);
    std::free(list);
    // LGT_X, LGT_Y and the four results of the loop. The refused LGT_C9 left no entry either.
    EXPECT_EQ(count, 6); /* no work logfile left behind */

    ASSERT_EQ(DB_log_copy(ctx_.get(), "LGT_Y", "LGT_COPY"), 0);
    EXPECT_EQ(ids_of("LGT_COPY"), (std::vector<int32_t>{3, 4, 5}));
    // Unlike a combination, a copy replaces a target that is not its source, so the ids 3, 4, 5 of
    // the first copy must not remain.
    ASSERT_EQ(DB_log_copy(ctx_.get(), "LGT_X", "LGT_COPY"), 0); /* an existing target goes */
    EXPECT_EQ(ids_of("LGT_COPY"), (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(DB_log_sort(ctx_.get(), "LGT_COPY", &n), 0);
    EXPECT_EQ(n, 2);
}

TEST_F(LogPg, AnIntersectionOnStatisticsOlderThanItsIdsKeepsTheSessionsPlannerSettings)
{
    /* the planner last counted an empty data table: each input looks like a few rows */
    exec(direct_.get(), "ANALYZE zyltest.zyl_logfile_data");
    // Made only after ANALYZE has run on the table that SetUp emptied; filling the logfiles first
    // would give the planner true counts and lose the case.
    const logcases::IntersectionInputs in = logcases::intersection_inputs();
    make(ctx_.get(), "LGT_HALVES", in.halves);
    make(ctx_.get(), "LGT_THIRDS", in.thirds);
    logcases::expect_intersection_keeps_planner_settings(ctx_.get(), "LGT_HALVES", "LGT_THIRDS",
                                                         "LGT_SIXTHS", in.sixths.size());
    // The combination has to leave the transaction usable: the commit and the reading after it run
    // on the same context.
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(ids_of("LGT_SIXTHS"), in.sixths);
}

TEST_F(LogPg, TemporaryLogfilesOfALiveConnectionSurviveOthersStartAndEnd)
{
    /* ctx_ and b share the first tag candidate: the second takes another tag */
    dbtest::Context b = open();
    ASSERT_EQ(DB_log_init(b.get()), 0);
    EXPECT_NE(b->log_session_tag, ctx_->log_session_tag);
    char a_name[226], b_name[226];
    ASSERT_EQ(DB_log_make_name(ctx_.get(), a_name), 0);
    ASSERT_EQ(DB_log_make_name(b.get(), b_name), 0);
    EXPECT_STRNE(a_name, b_name);
    // The generated name already carries its owner and can go straight into a record.
    EXPECT_EQ(std::string(a_name).find("ZYLTEST.XX"), 0u);
    make(ctx_.get(), a_name, {1, 2}, true);
    make(b.get(), b_name, {3}, true);
    // Persistent and made by b, so it has to survive the end of b's session further down.
    make(b.get(), "LGT_KEEP", {4});

    /* a connection that closes without ending logfile handling leaves its rows behind */
    dbtest::Context gone = open();
    ASSERT_EQ(DB_log_init(gone.get()), 0);
    char gone_name[226];
    ASSERT_EQ(DB_log_make_name(gone.get(), gone_name), 0);
    make(gone.get(), gone_name, {5}, true);
    // Copied now because the context is destroyed two lines below, while the tag is still needed
    // to watch its lock and to compare with the next session's.
    const int32_t gone_tag = gone->log_session_tag;
    gone->log_started = 0; /* closed without clean-up */
    gone.reset();
    /* the server ends the closed session's backend on its own time: wait for its tag lock */
    const std::string held =
        "SELECT count(*) FROM pg_locks WHERE pid IN (SELECT pid FROM pg_stat_activity WHERE "
        "datname = current_database()) AND locktype = 'advisory' AND "
        "classid = 90107 AND objid = " +
        std::to_string(gone_tag);
    // Waits up to 500 times 10 ms, about five seconds. A start that came while the lock was still
    // held would take the closed session for a live one and leave its logfile alone.
    for (int i = 0; i < 500 && int_value(direct_.get(), held) != 0; ++i)
        usleep(10000);
    ASSERT_EQ(int_value(direct_.get(), held), 0);

    const std::string temporaries =
        "SELECT count(*) FROM zyltest.zyl_logfiles WHERE flags IN (2, 4)";
    // One each of ctx_, b and the closed connection. LGT_KEEP is persistent and is not counted.
    EXPECT_EQ(int_value(direct_.get(), temporaries), 3);
    dbtest::Context c = open();
    ASSERT_EQ(DB_log_init(c.get()), 0);
    // The clean-up ran in c's transaction and is visible to direct_ only after this commit.
    ASSERT_EQ(db_commit(c.get()), 0);
    EXPECT_EQ(int_value(direct_.get(), temporaries), 2); /* only the closed one's went */
    EXPECT_EQ(c->log_session_tag, gone_tag); /* the freed tag is taken again, adopting nothing */
    LOGFILE lf{};
    // The logfiles of the two live sessions are still found, seen from a third session.
    EXPECT_EQ(DB_log_get_by_name(c.get(), a_name, &lf), 0);
    EXPECT_EQ(DB_log_get_by_name(c.get(), b_name, &lf), 0);
    EXPECT_EQ(DB_log_get_by_name(c.get(), gone_name, &lf), VX_LOGFILE_NOT_FOUND);

    /* the end of b deletes b's temporary logfile and the orphaned ids, nothing of ctx_ */
    ASSERT_EQ(DB_log_end(b.get()), 0);
    ASSERT_EQ(db_commit(b.get()), 0);
    EXPECT_EQ(int_value(direct_.get(), temporaries), 1);
    EXPECT_EQ(ids_of(a_name), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(ids_of("LGT_KEEP"), (std::vector<int32_t>{4}));
    // The ids 1 and 2 of ctx_ and 4 of LGT_KEEP. The 3 of b and the 5 of the closed connection
    // were left without a logfile and are gone.
    EXPECT_EQ(int_value(direct_.get(), "SELECT count(*) FROM zyltest.zyl_logfile_data"), 3);
    // TearDown ends ctx_ only, so this session is ended here.
    DB_log_end(c.get());
}

TEST_F(LogPg, EndWritesOutWhatOpenLogfilesBuffered)
{
    LOGFILE lf = record("LGT_END");
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 3, &fd), 0);
    const int32_t ids[] = {11, 12, 13};
    ASSERT_EQ(DB_log_add_id_list(ctx_.get(), fd, ids, 3), 0); /* fewer than a batch: buffered */
    // Ended with the logfile still open: the three ids have to reach the table without a
    // DB_log_close.
    ASSERT_EQ(DB_log_end(ctx_.get()), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(int_value(direct_.get(), "SELECT count(*) FROM zyltest.zyl_logfile_data WHERE "
                                       "logfile_data_id = " +
                                           std::to_string(lf.logfile_data_id)),
              3);
    EXPECT_EQ(DB_log_close(ctx_.get(), fd), VX_NO_LOGFILE_ACCESS); /* entries are gone */
    ASSERT_EQ(DB_log_init(ctx_.get()), 0);
    // After a new start the old descriptor is merely unknown, so the code changes from no access
    // to not open. The start also leaves a running session for TearDown to end.
    EXPECT_EQ(DB_log_close(ctx_.get(), fd), VX_LOGFILE_NOT_OPEN);
}

}  // namespace
