/*
 * tests/db/oracle/dbrowlock_io_pg_test.cpp
 *    Row locks of the second library against the private cluster, on an instance in the admin
 *    schema "rowlk" with a table RL of rows 1 to 400 (row 290 missing) registered with row
 *    locks as id 12, locked by the test role and by a second login.
 *
 *    flags:    the mask cases and their refusals that keep the old flags, the switch of a lock
 *              bit for its unlock bit, a set-up with a lock and an unlock switch
 *    batches:  0 gives 150, above 250 gives 250; 300 ids unbuffered in batches of 150 with a
 *              missing row in the second batch: -22 with its id, the first batch kept
 *    users:    a lock of the user's own is no conflict, another user's is -49 with its id for
 *              adds, removals and conflict tests by ids or query; lists in row-id order with
 *              their users; one user's list by a lower-case name; removal by query of a
 *              named user's locks only
 *    buffered: ids collected until a batch is full, the rest at the flush; operation 3 drops
 *              the pending ids on another user's lock
 *    contention: a write's conflict test waits for an open add of the same rows and then
 *              refuses, so the two never both pass
 *    writes:   an insert, an update under a where clause and a one-row update lock (0x2,
 *              0x4) or unlock (0x10) the rows they write and log them into a logfile of the
 *              table's rows; a row another user holds refuses the update before it runs
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/interface/dbinsert.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbrowlock_io.h"
#include "db/oracle/dbstream.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "tests/support/db_owners.h"
#include "vx_codes.h"

namespace {

using namespace std::chrono_literals;
using Ids = std::vector<int32_t>;

constexpr char kAdmin[] = "rowlk";
constexpr const char* kOther = "rowlk_other";
constexpr int32_t kRegistration = 12;

std::string user()
{
    return zyltest::pg_settings().user;
}

REGISTRATION registration()
{
    REGISTRATION r{};
    r.registration_id = kRegistration;
    r.object_flags = 0x23; /* row-id column, kept by the system, row locks */
    std::snprintf(r.owner, sizeof r.owner, "%s", oratest::upper(user()).c_str());
    std::snprintf(r.table_name, sizeof r.table_name, "RL");
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
    return r;
}

Ids range(int32_t first, int32_t last)
{
    Ids ids(static_cast<size_t>(last - first + 1));
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

class RowLockPg : public oratest::InstalledInstanceSuite<kAdmin> {
  protected:
    static void SetUpTestSuite()
    {
        oratest::InstalledInstanceSuite<kAdmin>::SetUpTestSuite();
        oratest::PgConn c = oratest::direct();
        oratest::exec(c.get(), "CREATE SCHEMA IF NOT EXISTS " + user());
    }

    void SetUp() override
    {
        exec("SET client_min_messages = warning; DROP TABLE IF EXISTS " + t("rl") + ", " +
             t("l12") + "; CREATE TABLE " + t("rl") +
             " (objectid integer, name varchar(8)); INSERT INTO " + t("rl") +
             " SELECT g, 'n' || g FROM generate_series(1, 400) g WHERE g <> 290");
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
        const REGISTRATION r = registration();
        ASSERT_EQ(DB_row_lock_table_create(ctx_.get(), &r), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        login_ = oratest::second_login(look_.get(), kOther);
        exec("GRANT ALL ON " + t("rl") + ", " + t("l12") + " TO " + kOther +
             "; GRANT USAGE ON "
             "SCHEMA " +
             user() + " TO " + kOther);
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = kAdmin;
        other_ = oratest::open_as(kOther, login_.password, cb);
        ASSERT_EQ(other_.code, 0);
    }

    static std::string t(const std::string& name) { return user() + "." + name; }
    std::string exec(const std::string& sql) { return oratest::exec(look_.get(), sql); }

    /* A stream of ctx set up for the table's row locks. */
    zyltest::Stream stream(DB_CONTEXT* ctx, int32_t flags, int32_t buffered = 0,
                           int32_t operation = 0, int32_t batch = 0)
    {
        DB_STREAM* raw = nullptr;
        EXPECT_EQ(DB_stream_init(&raw, ctx, user().c_str(), "locks", VX_STREAM_SPEC{}), 0);
        zyltest::Stream s(raw);
        const REGISTRATION r = registration();
        EXPECT_EQ(DB_row_lock_init(raw, &r, buffered, operation, batch, flags), 0)
            << DB_stream_get_error(raw)->err_msg1;
        return s;
    }

    /* "id:USER" of every lock, in row-id order. */
    std::vector<std::string> locks()
    {
        return oratest::rows(look_.get(),
                             "SELECT row_id || ':' || user_name FROM " + t("l12") + " ORDER BY 1");
    }
    int locked_count() { return std::stoi(exec("SELECT count(*) FROM " + t("l12"))); }

    /* rc, after the transaction of s's connection is committed (a lock call's advisory lock
     * lasts until then). */
    static int done(const zyltest::Stream& s, int rc)
    {
        EXPECT_EQ(DB_trans_def_commit(s->context), 0);
        return rc;
    }

    static std::string me() { return oratest::upper(user()); }
    static std::string other() { return oratest::upper(kOther); }

    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
    oratest::SecondLogin login_;
    oratest::Opened other_;
};

TEST_F(RowLockPg, FlagsFollowTheirRulesAndARefusalKeepsTheOldFlags)
{
    struct Case {
        int32_t before, given, code, after, lock_only;
    } cases[] = {
        {0, 0x009, VX_ROWLOCK_MASK_CONFLICT, 0, 0},
        {0, 0x041, VX_ROWLOCK_MASK_CONFLICT, 0, 0},
        {0, 0x021, VX_ROWLOCK_MASK_CONFLICT, 0, 0},
        {0, 0x088, VX_ROWLOCK_MASK_CONFLICT, 0, 0},
        {0x020, 0x100, VX_INVALID_PARAM_VALUE, 0x020, 0},
        {0, 0x0a1, 0, 0x0a1, 0},
        {0, 0x101, 0, 0x101, 1},
        {0x080, 0, 0, 0x080, 0},
        {0x001, 0x008, 0, 0x008, 0},
        {0x010, 0x004, 0, 0x004, 0},
        {0x020, 0x001, VX_ROWLOCK_MASK_CONFLICT, 0x020, 0},
    };
    for (const Case& c : cases) {
        zyltest::Stream s = stream(ctx_.get(), c.before);
        int32_t only = 9;
        EXPECT_EQ(DB_stream_set_rowlocking(s.get(), c.given, &only), c.code) << c.given;
        int32_t flags = -1;
        DB_stream_get_rowlocking(s.get(), &flags);
        EXPECT_EQ(flags, c.after) << c.before << " then " << c.given;
        EXPECT_EQ(only, c.lock_only) << c.given;
    }
    DB_STREAM* raw = nullptr;
    ASSERT_EQ(DB_stream_init(&raw, ctx_.get(), user().c_str(), "both", VX_STREAM_SPEC{}), 0);
    zyltest::Stream both(raw);
    const REGISTRATION r = registration();
    EXPECT_EQ(DB_row_lock_init(raw, &r, 0, 0, 0, 0x011), VX_ROWLOCK_MASK_CONFLICT)
        << "a lock switch and an unlock switch";
}

TEST_F(RowLockPg, BatchesOfOneCallStopAtTheFirstFailureAndKeepTheEarlierOnes)
{
    for (const auto& [asked, used] : {std::pair{0, 150}, {1000, 250}, {7, 7}}) {
        zyltest::Stream s = stream(ctx_.get(), 0x1, 0, 0, asked);
        EXPECT_EQ(s->row_lock.batch, used) << asked;
    }
    zyltest::Stream s = stream(ctx_.get(), 0x1, 0, 0, 150);
    const Ids ids = range(1, 300);
    int32_t failed = -1;
    EXPECT_EQ(done(s, DB_row_lock_add(s.get(), 300, ids.data(), -1, nullptr, &failed)),
              VX_ROW_NOT_FOUND);
    EXPECT_EQ(failed, 290);
    EXPECT_EQ(locked_count(), 150) << "the first batch stays locked, none of the second";
    EXPECT_EQ(exec("SELECT max(row_id) FROM " + t("l12")), "150");
    EXPECT_EQ(done(s, DB_row_lock_add(s.get(), 3, Ids{1, 2, 3}.data(), -1, nullptr, &failed)), 0)
        << "rows the user holds already";
    EXPECT_EQ(failed, 0);
    const REGISTRATION r = registration();
    EXPECT_EQ(DB_row_lock_table_create(ctx_.get(), &r), VX_TABLE_EXISTS);
}

TEST_F(RowLockPg, AnotherUsersLockRefusesAddsRemovalsAndWritesWithItsId)
{
    zyltest::Stream mine = stream(ctx_.get(), 0x1);
    zyltest::Stream theirs = stream(other_.ctx.get(), 0x1);
    int32_t failed = -1;
    ASSERT_EQ(done(mine, DB_row_lock_add(mine.get(), 3, Ids{5, 3, 9}.data(), -1, nullptr, &failed)),
              0);
    ASSERT_EQ(done(theirs, DB_row_lock_add(theirs.get(), 1, Ids{7}.data(), -1, nullptr, &failed)),
              0);
    EXPECT_EQ(locks(),
              (std::vector<std::string>{"3:" + me(), "5:" + me(), "7:" + other(), "9:" + me()}));

    EXPECT_EQ(
        done(theirs, DB_row_lock_add(theirs.get(), 2, Ids{8, 5}.data(), -1, nullptr, &failed)),
        VX_LOCK_CONFLICT);
    EXPECT_EQ(failed, 5);
    EXPECT_EQ(locked_count(), 4) << "the free row 8 was not locked";
    zyltest::Stream unlock = stream(other_.ctx.get(), 0x8);
    EXPECT_EQ(done(unlock,
                   DB_row_lock_remove_by_ids(unlock.get(), 1, Ids{3}.data(), -1, nullptr, &failed)),
              VX_LOCK_CONFLICT);
    EXPECT_EQ(failed, 3);
    int32_t row = -1;
    EXPECT_EQ(done(theirs, DB_row_lock_conflict_by_ids(theirs.get(), 2, Ids{7, 9}.data(), &row)),
              VX_LOCK_CONFLICT);
    EXPECT_EQ(row, 9);
    EXPECT_EQ(
        done(theirs, DB_row_lock_conflict_by_query(theirs.get(), -1, nullptr, nullptr, nullptr,
                                                   "where objectid between 6 and 20", &row)),
        VX_LOCK_CONFLICT);
    EXPECT_EQ(row, 9);
    EXPECT_EQ(done(theirs, DB_row_lock_conflict_by_query(theirs.get(), -1, nullptr, nullptr,
                                                         nullptr, "objectid = 7", &row)),
              0)
        << "its own lock";
    EXPECT_EQ(done(theirs, DB_row_lock_add_by_query(theirs.get(), -1, nullptr, nullptr,
                                                    "objectid < 4", &row)),
              VX_LOCK_CONFLICT);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(done(theirs, DB_row_lock_add_by_query(theirs.get(), -1, nullptr, nullptr,
                                                    "objectid > 398", &row)),
              0);
    EXPECT_EQ(locked_count(), 6);

    /* the lists, in row-id order */
    int32_t count = -1;
    int32_t* ids = nullptr;
    char** users = nullptr;
    ASSERT_EQ(
        done(mine, DB_row_lock_get_where(mine.get(), "where 1 = 1", 1, 1, &count, &ids, &users)),
        0);
    ASSERT_EQ(count, 6);
    EXPECT_EQ(Ids(ids, ids + count), (Ids{3, 5, 7, 9, 399, 400}));
    EXPECT_EQ(users[2], other());
    EXPECT_EQ(users[0], me());
    std::free(ids);
    std::free(users[0]);
    std::free(users);
    ASSERT_EQ(done(mine, DB_row_lock_get_by_user(mine.get(), kOther, &count, &ids, &users)), 0)
        << "a lower-case name";
    EXPECT_EQ(Ids(ids, ids + count), (Ids{7, 399, 400}));
    EXPECT_EQ(users[2], other());
    std::free(ids);
    std::free(users);
    EXPECT_EQ(done(mine, DB_row_lock_get_by_user(mine.get(), "", &count, &ids, &users)),
              VX_INVALID_PARAM_VALUE);

    /* removal by query: a named user's locks only, under the condition */
    ASSERT_EQ(done(mine, DB_row_lock_remove_by_query(mine.get(), kOther, -1, nullptr, nullptr,
                                                     nullptr, "ROW_ID > 100")),
              0);
    EXPECT_EQ(locks(),
              (std::vector<std::string>{"3:" + me(), "5:" + me(), "7:" + other(), "9:" + me()}));
    ASSERT_EQ(done(mine, DB_row_lock_remove_by_query(mine.get(), nullptr, -1, nullptr, nullptr,
                                                     nullptr, "objectid < 8")),
              0)
        << "the stream's user's locks of the selection";
    EXPECT_EQ(locks(), (std::vector<std::string>{"7:" + other(), "9:" + me()}));
}

TEST_F(RowLockPg, BufferedIdsGoOutByFullBatchesAndAtTheFlush)
{
    zyltest::Stream s = stream(ctx_.get(), 0x2, 1, 1, 4);
    int32_t failed = -1;
    const Ids ids = range(11, 16);
    ASSERT_EQ(done(s, DB_row_lock_add(s.get(), 6, ids.data(), -1, nullptr, &failed)), 0);
    EXPECT_EQ(locked_count(), 4) << "one full batch";
    ASSERT_EQ(done(s, DB_row_lock_flush(s.get())), 0);
    EXPECT_EQ(locked_count(), 6);
    EXPECT_EQ(done(s, DB_row_lock_remove_by_ids(s.get(), 1, ids.data(), -1, nullptr, &failed)),
              VX_OUT_OF_SEQUENCE)
        << "no unlock switch on a locking stream";

    /* operation 3 tests the pending ids for other users' locks first and drops them */
    zyltest::Stream theirs = stream(other_.ctx.get(), 0x8, 1, 3, 10);
    ASSERT_EQ(done(theirs, DB_row_lock_remove_by_ids(theirs.get(), 2, Ids{20, 12}.data(), -1,
                                                     nullptr, &failed)),
              0);
    EXPECT_EQ(done(theirs, DB_row_lock_flush(theirs.get())), VX_LOCK_CONFLICT);
    EXPECT_EQ(done(theirs, DB_row_lock_flush(theirs.get())), 0) << "nothing left pending";
    EXPECT_EQ(locked_count(), 6);
}

// Backends of this database waiting for a row-lock advisory lock.
int waiting_for_row_locks(PGconn* look)
{
    return std::stoi(oratest::exec(look, "SELECT count(*) FROM pg_locks WHERE database = (SELECT "
                                         "oid FROM pg_database WHERE datname = current_database()) "
                                         "AND locktype = 'advisory' AND classid = 90109 AND NOT "
                                         "granted"));
}

template <class F> bool wait_until(F&& f)
{
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
         std::this_thread::yield())
        if (f())
            return true;
    return false;
}

TEST_F(RowLockPg, AWritesConflictTestWaitsForAnOpenAddOfTheSameRows)
{
    zyltest::Stream adder = stream(ctx_.get(), 0x1);
    zyltest::Stream writer = stream(other_.ctx.get(), 0x4, 0, 2);
    int32_t failed = -1;
    /* the add is not committed: without the advisory lock the write's test would not see it */
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    ASSERT_EQ(DB_row_lock_add(adder.get(), 2, Ids{31, 32}.data(), -1, nullptr, &failed), 0);
    std::atomic<int> tested{1};
    std::atomic<int32_t> row{0};
    std::thread test([&] {
        int32_t r = 0;
        tested = DB_row_lock_conflict_by_query(writer.get(), -1, nullptr, nullptr, nullptr,
                                               "objectid = 32", &r);
        row = r;
    });
    EXPECT_TRUE(wait_until([&] { return waiting_for_row_locks(look_.get()) == 1; }));
    EXPECT_EQ(tested.load(), 1) << "still waiting";
    ASSERT_EQ(DB_trans_user_commit(ctx_.get()), 0);
    test.join();
    ASSERT_EQ(DB_trans_def_commit(other_.ctx.get()), 0);
    EXPECT_EQ(tested.load(), VX_LOCK_CONFLICT);
    EXPECT_EQ(row.load(), 32);
    /* and the other way round: an add waits for an open write's test, then takes the row */
    ASSERT_EQ(DB_trans_user_start(other_.ctx.get()), 0);
    int32_t r = -1;
    ASSERT_EQ(DB_row_lock_conflict_by_ids(writer.get(), 1, Ids{40}.data(), &r), 0);
    std::atomic<int> added{1};
    std::thread add([&] {
        int32_t f = 0;
        added = DB_row_lock_add(adder.get(), 1, Ids{40}.data(), -1, nullptr, &f);
    });
    EXPECT_TRUE(wait_until([&] { return waiting_for_row_locks(look_.get()) == 1; }));
    EXPECT_EQ(added.load(), 1);
    ASSERT_EQ(DB_trans_user_commit(other_.ctx.get()), 0);
    add.join();
    ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    EXPECT_EQ(added.load(), 0);
    EXPECT_EQ(locks(), (std::vector<std::string>{"31:" + me(), "32:" + me(), "40:" + me()}));
}

TEST_F(RowLockPg, WritesLockOrUnlockTheRowsTheyWriteAndLogThem)
{
    ASSERT_EQ(DB_log_system_tables_create(ctx_.get()), 0) << ctx_->error.err_msg1;
    ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    ASSERT_EQ(DB_log_init(ctx_.get()), 0);
    const REGISTRATION reg = registration();
    LOGFILE lf{};
    std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "written");
    std::snprintf(lf.table_name, sizeof lf.table_name, "%s.RL", reg.owner);
    lf.flags = 0x2; /* the rows of a registered table */
    lf.registration_id = reg.registration_id;
    lf.registration = reg;
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 3, &fd), 0) << ctx_->error.err_msg1;
    const std::string table = t("rl");
    auto writer = [&](int32_t flags) {
        DB_STREAM* raw = nullptr;
        EXPECT_EQ(DB_stream_init(&raw, ctx_.get(), user().c_str(), "w", VX_STREAM_SPEC{}), 0);
        int32_t only = 0;
        EXPECT_EQ(DB_stream_set_rowlocking(raw, flags, &only), 0);
        EXPECT_EQ(DB_row_lock_set_reginfo(raw, &reg), 0) << "as the server binds a write's table";
        return zyltest::Stream(raw);
    };
    char c_id[] = "objectid", c_name[] = "name";
    VX_COLUMN_DEF name_def{"name", VX_STRING_TYPE, 8, 0, 1, 0};
    VX_COLUMN_DEF id_def{"objectid", VX_INTEGER_TYPE, 4, 0, 1, 0};
    char text[] = "w";
    int16_t ind[2] = {0, 0};

    { /* an insert locks its new row (0x2) and logs it */
        zyltest::Stream s = writer(0x2);
        char* columns[] = {c_id, c_name};
        ASSERT_EQ(DB_stream_init_insert_table(s.get(), table.c_str(), &reg, 0, 2, columns, nullptr),
                  0)
            << DB_stream_get_error(s.get())->err_msg1;
        const VX_COLUMN_DEF defs[2] = {id_def, name_def};
        ASSERT_EQ(DB_stream_init_array_insert(s.get(), 2, defs, 0), 0);
        int32_t id = 401;
        void* values[2] = {&id, text};
        EXPECT_EQ(done(s, DB_stream_execute_insert_table(s.get(), ind, values, 0, fd)), 0)
            << DB_stream_get_error(s.get())->err_msg1;
    }
    /* updates under a where clause: locked (0x4), then one of them unlocked (0x10) */
    for (const auto& [flags, where] :
         {std::pair{0x4, "objectid BETWEEN 10 AND 12"}, {0x10, "where objectid = 11"}}) {
        zyltest::Stream s = writer(flags);
        char* columns[] = {c_name};
        ASSERT_EQ(DB_stream_init_update_table(s.get(), table.c_str(), 1, columns, strdup(where)), 0)
            << DB_stream_get_error(s.get())->err_msg1;
        ASSERT_EQ(DB_stream_init_update_buffer(s.get(), 1, &name_def), 0);
        void* values[1] = {text};
        EXPECT_EQ(done(s, DB_stream_execute_update_table(s.get(), ind, values, fd)), 0)
            << where << ": " << DB_stream_get_error(s.get())->err_msg1;
    }
    /* one-row updates by their row ids: two rows locked, one of them unlocked */
    for (const auto& [flags, row] : {std::pair{0x4, 20}, {0x4, 21}, {0x10, 21}}) {
        zyltest::Stream s = writer(flags);
        char* columns[] = {c_name, c_id};
        ASSERT_EQ(DB_stream_init_set_row(s.get(), &reg, -1, 2, columns, nullptr), 0)
            << DB_stream_get_error(s.get())->err_msg1;
        const VX_COLUMN_DEF defs[2] = {name_def, id_def};
        ASSERT_EQ(DB_stream_init_update_buffer(s.get(), 2, defs), 0);
        int32_t id = row;
        void* values[2] = {text, &id};
        EXPECT_EQ(done(s, DB_stream_execute_update_row(s.get(), ind, values, 1, nullptr, fd)), 0)
            << flags << ": " << DB_stream_get_error(s.get())->err_msg1;
    }
    EXPECT_EQ(locks(),
              (std::vector<std::string>{"10:" + me(), "12:" + me(), "20:" + me(), "401:" + me()}));
    /* another user's lock refuses the update's rows before it runs */
    zyltest::Stream theirs = stream(other_.ctx.get(), 0x1);
    int32_t failed = 0;
    ASSERT_EQ(done(theirs, DB_row_lock_add(theirs.get(), 1, Ids{30}.data(), -1, nullptr, &failed)),
              0);
    {
        zyltest::Stream s = writer(0x4);
        char* columns[] = {c_name};
        ASSERT_EQ(DB_stream_init_update_table(s.get(), table.c_str(), 1, columns,
                                              strdup("objectid IN (29, 30)")),
                  0);
        ASSERT_EQ(DB_stream_init_update_buffer(s.get(), 1, &name_def), 0);
        void* values[1] = {text};
        EXPECT_EQ(DB_stream_execute_update_table(s.get(), ind, values, fd), VX_LOCK_CONFLICT);
        ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0) << "nothing of it to undo";
    }
    EXPECT_EQ(exec("SELECT count(*) FROM " + t("rl") + " WHERE name = 'w'"), "6")
        << "the refused update changed nothing";
    ASSERT_EQ(DB_log_close(ctx_.get(), fd), 0) << ctx_->error.err_msg1;
    ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 0, &fd), 0);
    std::set<int32_t> logged;
    int32_t buffer[50], n = 0, rc = 0;
    do {
        rc = DB_log_get_id_list(ctx_.get(), fd, 50, buffer, &n);
        logged.insert(buffer, buffer + n);
    } while (rc == 0);
    EXPECT_EQ(logged, (std::set<int32_t>{10, 11, 12, 20, 21, 401}));
    DB_log_close(ctx_.get(), fd);
}

} // namespace
