/*
 * tests/client/clrowlock_e2e_test.cpp
 *    The client's row-lock calls against a real instance, through zylport and by direct
 *    connect, on a table registered with row locks and system-kept row ids 1 to 4.
 *
 *    calls: add (sorted, repeats dropped, a missing row -22 with its id, all or nothing),
 *           remove, the list with its names, the list of one user, the client's own checks,
 *           tables without row locks (-186, -224, -220)
 *    users: a second user's lock, update and delete of a held row -49 (its id named); the
 *           holder's second connection locks, updates and deletes it; a failure on the
 *           second id answers the code and that id; three locks of two users listed in order;
 *           test and lock in one step against another user's open lock or open write
 *    rights: a lock table follows the table's grants and revokes; a revoke that takes the
 *           holder's access away removes its locks
 *    streams: the flag rules; queries of the rows locked by this user, by others, by nobody;
 *           rows locked or unlocked as a query fetches them, as an insert or update writes
 *           them; free SQL locks nothing
 *    wire: the list of an empty user name without names, an unknown stream id -107 with the
 *           next command in step, a count below 1 refused after its reads
 */
#include "tests/server/svr_e2e_fixture.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "client/clnt.h"
#include "client/clstream.h"
#include "comm/chanl_io.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

using namespace svre2e;

constexpr const char* kSchema = "r33rowlocke2e";
constexpr const char* kInstance = "r33rowlocke2e_zyl";
/* its role per library: both programs run the suite at once on one cluster */
const char* const kSecondUser =
    this_library() == Library::first ? "r33_rowlock_second" : "r33_rowlock_second_2";
constexpr const char* kSecondPassword = "Second-pw-33";
// These are the numbers register_row_locks writes on the channel itself. 80 is followed by a table
// name and answered by a code and, when that is 0, a registration; 76 is followed by a whole
// registration and answered by a code alone.
constexpr int32_t kRegistrationGetByName = 80;
constexpr int32_t kRegistrationAlter = 76;

// The lock list gives user names in upper case, so expected names pass through here before they
// are compared.
std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
    return s;
}

// One answer of the lock list: users[i] holds the lock on row ids[i]. The start value of rc is
// neither 0 nor a code the tests expect.
struct Locks {
    int32_t rc = -12345;
    std::vector<int32_t> ids;
    std::vector<std::string> users;
};

// Copies the call's arrays into vectors and then releases them, so tests can compare lists without
// owning anything. With n starting at -1, a call that fails without setting the count leaves both
// vectors empty.
Locks all_locks(VX_CONNECTION c, const std::string& table)
{
    Locks out;
    int32_t n = -1;
    int32_t* ids = nullptr;
    char** users = nullptr;
    out.rc = VX_table_get_rowlocks(c, table.c_str(), &n, &ids, &users);
    for (int32_t i = 0; i < n; ++i) {
        out.ids.push_back(ids[i]);
        out.users.emplace_back(users[i]);
    }
    // Checked only for a count of exactly 0; a failed call that left n at -1 is judged by the
    // caller through rc.
    if (n == 0) {
        EXPECT_TRUE(ids == nullptr && users == nullptr) << "no locks, no arrays";
    }
    VX_table_free_rowlocks_list(n, ids, users);
    return out;
}

// The locks of one user, by ids alone. The call itself is expected to succeed, so an empty result
// means the user holds nothing in the table.
std::vector<int32_t> locks_of(VX_CONNECTION c, const std::string& table, const char* user)
{
    int32_t n = -1;
    int32_t* ids = nullptr;
    EXPECT_EQ(VX_table_get_rowlocks_by_user(c, table.c_str(), user, &n, &ids), 0);
    // A failed call can leave n at -1 and ids null. Taking the larger of n and 0 turns that into
    // an empty range instead of one that ends before it starts.
    std::vector<int32_t> out(ids, ids + std::max(n, 0));
    VX_table_free_rowlocks_list(n, ids, nullptr);
    return out;
}

// The registration of a table through the server's own commands: read by name, altered.
int32_t register_row_locks(VX_CONNECTION c, const std::string& table, int32_t flags = 0x23)
{
    // This is the channel the client library itself uses for c, so each answer must be read to its
    // end here; a leftover value would be taken for the answer to the next client call.
    CHANLSYS* ch = c->channel;
    REGISTRATION reg{};
    int32_t rc = -1;
    // The flush has to come before the read, or the server would still be waiting for the command
    // while this side waits for its answer. -10 reports a failure of the channel; the server's own
    // codes are returned as they are.
    if (CH_write_command(ch, kRegistrationGetByName) != 0 || CH_write_string(ch, table.c_str()) != 0 ||
        CH_flush(ch) != 0 || CH_read_long(ch, &rc) != 0)
        return -10;
    // A non-zero code is not followed by a registration, so reading on would wait for data that
    // does not come.
    if (rc != 0)
        return rc;
    if (CH_read_registration(ch, &reg) != 0)
        return -10;
    // The flags are added to those the table has and none is cleared. A caller passing 0x03 gets
    // the row-id column kept by the system but not 0x20, the row locks.
    reg.object_flags |= flags; /* 0x23: row-id column, kept by the system, row locks */
    std::strcpy(reg.rowid_column, "OBJECTID");
    if (CH_write_command(ch, kRegistrationAlter) != 0 || CH_write_registration(ch, &reg) != 0 ||
        CH_flush(ch) != 0 || CH_read_long(ch, &rc) != 0)
        return -10;
    return rc;
}

// Runs each test once per road, on a table made afresh for it. c_ is open from SetUp on; c2_ and
// c3_ are opened by the tests that need them, some only after the grants have been changed. Locks
// belong to a user and not to a connection, which is why the owner has two connections here.
class RowLockE2e : public testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite()
    {
        // Shared by the whole suite. The second user is created and dropped through these two
        // hooks, so a test can connect as that user without making it first.
        roads_ = new cltest::TwoRoads(
            kSchema, kInstance,
            {.prepare = [] { create_second_user(kSecondUser, kSecondPassword); },
             .clean = [] { drop_second_user(kSecondUser); }});
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(open(&c_), 0);
        std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterized test carries a slash and the parameter's name, which must
        // not get into a table name.
        test = test.substr(0, test.find('/'));
        // The prefix keeps the tables of the two roads apart and the cut bounds the length:
        // LocksAreAddedListedAndRemoved over the socket becomes r33rls_locksareaddedlistedand, 29
        // characters, which leaves room for the _p and _g suffixes of the extra tables.
        table_ = std::string(GetParam() == "direct" ? "r33rld_" : "r33rls_") + test.substr(0, 22);
        std::transform(table_.begin(), table_.end(), table_.begin(), ::tolower);
        // Clears a table that a broken-off run left behind. The result is ignored because normally
        // there is none to delete.
        VX_table_delete(c_, table_.c_str());
        full_ = zyltest::pg_settings().user + "." + table_;
        // An ASSERT inside the helper returns from the helper alone; this wrapper makes its
        // failure end SetUp too.
        ASSERT_NO_FATAL_FAILURE(make_locked_table(table_));
    }
    void TearDown() override
    {
        // The other connections go before the table does, so that a transaction a failed test left
        // open on one of them does not stand in the way of the delete.
        for (VX_CONNECTION c : {c2_, c3_})
            if (c != nullptr)
                VX_connection_free(c);
        // c_ is null when SetUp could not connect, and then there is neither a table to delete nor
        // a connection to free.
        if (c_ != nullptr) {
            VX_table_delete(c_, table_.c_str());
            VX_connection_free(c_);
        }
    }
    static int32_t open(VX_CONNECTION* c, const std::string& user = zyltest::pg_settings().user,
                        const std::string& password = zyltest::pg_settings().password)
    {
        return roads_->open(GetParam(), c, user, password);
    }
    // Opens both further connections. The ASSERTs leave only this function, so tests call it under
    // ASSERT_NO_FATAL_FAILURE.
    void open_others()
    {
        ASSERT_EQ(open(&c2_), 0);
        ASSERT_EQ(open(&c3_, kSecondUser, kSecondPassword), 0);
    }
    // A registered table of rows 1 to 4 with row locks, every right granted to the second user
    // (before the row locks when grant_first).
    void make_locked_table(const std::string& t, bool grant_first = false)
    {
        // Neither column is the row id: that one, OBJECTID, comes with the registration below.
        // Zeroing the definitions first gives the fields not set here a known value.
        VX_COLUMN_DEF cols[2] = {};
        std::strcpy(cols[0].column_name, "name");
        cols[0].zyl_type = VX_STRING_TYPE;
        cols[0].size = 20;
        cols[0].nulls_allowed = 1;
        std::strcpy(cols[1].column_name, "v");
        cols[1].zyl_type = VX_INTEGER_TYPE;
        cols[1].nulls_allowed = 1;
        ASSERT_EQ(VX_table_create(c_, t.c_str(), 2, cols, nullptr), 0) << t;
        // The rows go in while the table has no row-id column yet; registering it gives them the
        // ids 1 to 4 that the tests use.
        run_sql("INSERT INTO " + zyltest::pg_settings().user + "." + t +
                " (name, v) VALUES ('a', 1), ('b', 2), ('c', 3), ('d', 4)");
        auto grant = [&] {
            ASSERT_EQ(VX_table_grant_access(c_, t.c_str(), VX_ALL_PRIVILEGES, 0, kSecondUser), 0);
        };
        // The two orders test different things. Granted first, the rights must be carried over to
        // the lock table when the row locks are switched on; granted afterwards, the grant itself
        // must reach the lock table.
        if (grant_first)
            grant();
        ASSERT_EQ(register_row_locks(c_, t), 0);
        if (!grant_first)
            grant();
    }
    // Sets v of the rows under where on a stream of c: the execution's code.
    int32_t update_where(VX_CONNECTION c, const std::string& where, int32_t value)
    {
        // Each step runs only if the one before gave 0, so the code returned is that of the first
        // step to fail. Position 1 is v, the only column in the list, and the stream is freed on
        // every path.
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c, &s), 0);
        const char* columns[] = {"v"};
        int32_t rc = VX_stream_update_table(s, full_.c_str(), 1, columns, where.c_str());
        if (rc == 0)
            rc = VX_stream_set_integer(s, 1, &value);
        if (rc == 0)
            rc = VX_stream_execute(s);
        VX_stream_free(s);
        return rc;
    }
    int32_t delete_row(VX_CONNECTION c, int32_t id)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c, &s), 0);
        const int32_t rc = VX_stream_delete_row(s, full_.c_str(), id);
        VX_stream_free(s);
        return rc;
    }
    int32_t delete_where(VX_CONNECTION c, const std::string& where)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c, &s), 0);
        const int32_t rc = VX_stream_delete_from_table(s, full_.c_str(), where.c_str());
        VX_stream_free(s);
        return rc;
    }
    // Locks rows for the user of c. The -1 is the argument a table without versions takes;
    // LocksAreAddedListedAndRemoved passes 0 instead and is refused.
    int32_t add(VX_CONNECTION c, std::vector<int32_t> ids, int32_t* failed = nullptr)
    {
        // Starts at -1, so a test that then reads 0 knows the call wrote it, and did not merely
        // leave the variable alone.
        int32_t f = -1;
        const int32_t rc = VX_table_add_rowlocks(c, full_.c_str(), static_cast<int32_t>(ids.size()),
                                                 ids.data(), -1, &f);
        if (failed != nullptr)
            *failed = f;
        return rc;
    }
    // The counterpart of add, with the same -1 and the same report of the row that failed.
    int32_t remove(VX_CONNECTION c, std::vector<int32_t> ids, int32_t* failed = nullptr)
    {
        int32_t f = -1;
        const int32_t rc = VX_table_remove_rowlocks(
            c, full_.c_str(), static_cast<int32_t>(ids.size()), ids.data(), -1, &f);
        if (failed != nullptr)
            *failed = f;
        return rc;
    }
    // The ids of the table's rows a query on s returns (the stream stays open for its flags).
    std::vector<int32_t> query_ids(VX_STREAM s, int32_t* rc_out = nullptr)
    {
        const char* columns[] = {"objectid"};
        VX_SQL_CONSTRUCT* construct = nullptr;
        EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        std::strcpy(construct->tables[0], full_.c_str());
        std::vector<int32_t> out;
        int32_t rc = VX_stream_query(s, 1, columns, construct);
        VX_sql_construct_free(construct);
        if (rc == 0)
            rc = VX_stream_execute(s);
        // The loop ends on the first code other than 0. For a query read to its end that is
        // VX_STREAM_FINISHED, so success is that code and not 0; a failure of the query or the
        // execution skips the loop and keeps its own code.
        while (rc == 0 && (rc = VX_stream_fetch(s)) == 0) {
            int32_t id = 0;
            EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
            out.push_back(id);
        }
        // A caller that passes rc_out judges the code itself; for the others anything but a normal
        // end fails the test here.
        if (rc_out != nullptr)
            *rc_out = rc;
        else
            EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
        // The query asks for no order, so the ids are sorted to be comparable with a fixed list.
        std::sort(out.begin(), out.end());
        // Ends the query but not the stream. Tests that go on to set other flags close it once
        // more with 1 first.
        VX_stream_close(s, 0);
        return out;
    }
    std::string owner() const { return upper(zyltest::pg_settings().user); }

    VX_CONNECTION c_ = nullptr;
    VX_CONNECTION c2_ = nullptr; /* the owner's second connection */
    VX_CONNECTION c3_ = nullptr; /* the second user */
    std::string table_;
    std::string full_; /* owner.table: the name every connection uses */
    // Static because the suite's set-up creates it before any fixture object exists, and because
    // open, itself static, goes through it.
    static inline cltest::TwoRoads* roads_ = nullptr;
};

using Ids = std::vector<int32_t>;

TEST_P(RowLockE2e, LocksAreAddedListedAndRemoved)
{
    int32_t failed = -1;
    // {3, 1, 3} is taken as {1, 3}, so the list below has two entries and not three.
    EXPECT_EQ(add(c_, {3, 1, 3}, &failed), 0) << "sorted, the repeat dropped";
    EXPECT_EQ(failed, 0);
    Locks locks = all_locks(c_, full_);
    EXPECT_EQ(locks.rc, 0);
    EXPECT_EQ(locks.ids, (Ids{1, 3}));
    EXPECT_EQ(locks.users, (std::vector<std::string>{owner(), owner()}));
    EXPECT_EQ(locks_of(c_, full_, zyltest::pg_settings().user.c_str()), (Ids{1, 3}))
        << "the user's name in any case";
    EXPECT_EQ(locks_of(c_, full_, kSecondUser), Ids{});
    EXPECT_EQ(add(c_, {1}), 0) << "a lock the user holds already";

    // Row 2 exists and is free, but 99 does not exist. The whole call fails, the answer names 99,
    // and row 2 must not appear in the list afterwards.
    EXPECT_EQ(add(c_, {2, 99}, &failed), VX_ROW_NOT_FOUND);
    EXPECT_EQ(failed, 99);
    EXPECT_EQ(all_locks(c_, full_).ids, (Ids{1, 3})) << "all or nothing";

    // Row 1 is locked and row 4 is not. The call still succeeds and takes away the one lock there
    // is, leaving {3}.
    EXPECT_EQ(remove(c_, {1, 4}, &failed), 0) << "a row not locked is no failure";
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(all_locks(c_, full_).ids, (Ids{3}));
    EXPECT_EQ(remove(c_, {3}), 0);
    EXPECT_EQ(all_locks(c_, full_).ids, Ids{});
    EXPECT_EQ(add(c_, {1}, &failed), 0);
    // Only the fifth argument, 0 instead of -1, is refused here, since the table is not
    // multiversion. The temporary vector lives until the call has returned, so its data pointer
    // stays valid.
    EXPECT_EQ(VX_table_add_rowlocks(c_, full_.c_str(), 1, Ids{2}.data(), 0, &failed),
              VX_TABLE_NOT_MULTIVERSION);
}

TEST_P(RowLockE2e, ClientChecksComeBeforeAnythingIsSent)
{
    const int32_t ids[] = {1};
    // Set to 7 so that the 0 expected below shows the call resets it even when it refuses its
    // arguments.
    int32_t failed = 7;
    EXPECT_EQ(VX_table_add_rowlocks(c_, full_.c_str(), 0, ids, -1, &failed),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(failed, 0);
    // A null name and an empty one are told apart: the first is an invalid pointer, the second an
    // invalid value.
    EXPECT_EQ(VX_table_add_rowlocks(c_, nullptr, 1, ids, -1, &failed), VX_INVALID_POINTER);
    EXPECT_EQ(VX_table_add_rowlocks(c_, "", 1, ids, -1, &failed), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_table_add_rowlocks(c_, full_.c_str(), 1, nullptr, -1, &failed),
              VX_INVALID_POINTER);
    EXPECT_EQ(VX_table_remove_rowlocks(c_, full_.c_str(), -1, ids, -1, &failed),
              VX_INVALID_PARAM_VALUE);
    // As with failed above, the count must be put back to 0 by a call that is refused.
    int32_t n = 5;
    int32_t* list = nullptr;
    EXPECT_EQ(VX_table_get_rowlocks_by_user(c_, full_.c_str(), "", &n, &list),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(VX_table_get_rowlocks_by_user(c_, full_.c_str(), nullptr, &n, &list),
              VX_INVALID_POINTER);
    // Releasing an empty list is allowed, which lets the helpers above free without looking at
    // what the call returned.
    VX_table_free_rowlocks_list(0, nullptr, nullptr);
    // the connection is still in step
    EXPECT_EQ(all_locks(c_, full_).rc, 0);
}

TEST_P(RowLockE2e, TablesWithoutRowLocksAreRefused)
{
    // A second table, because the fixture's own has row locks from the start. TearDown knows only
    // table_, so this one is deleted at the end of the test.
    const std::string plain = table_ + "_p";
    VX_table_delete(c_, plain.c_str());
    VX_COLUMN_DEF col{};
    std::strcpy(col.column_name, "v");
    col.zyl_type = VX_INTEGER_TYPE;
    col.nulls_allowed = 1;
    ASSERT_EQ(VX_table_create(c_, plain.c_str(), 1, &col, nullptr), 0);
    int32_t failed = -1;
    const int32_t ids[] = {1};
    // The table as created has no row-id column, so this refusal comes before the question of row
    // locks arises.
    EXPECT_EQ(VX_table_add_rowlocks(c_, plain.c_str(), 1, ids, -1, &failed),
              VX_NO_ROW_ID_OR_SPATIAL_COLUMN);
    // With 0x03 the rows have ids, and the missing 0x20 alone now decides: the same call gets a
    // different code.
    ASSERT_EQ(register_row_locks(c_, plain, 0x03), 0) << "row ids kept by the system, no locks";
    EXPECT_EQ(VX_table_add_rowlocks(c_, plain.c_str(), 1, ids, -1, &failed),
              VX_ROWLOCKING_NOT_ENABLED);
    EXPECT_EQ(failed, 0);
    int32_t n = -1;
    int32_t* list = nullptr;
    char** users = nullptr;
    EXPECT_EQ(VX_table_get_rowlocks(c_, plain.c_str(), &n, &list, &users),
              VX_ROWLOCKING_NOT_ENABLED);
    EXPECT_EQ(VX_table_get_rowlocks(c_, "r33_no_such_table", &n, &list, &users),
              VX_TABLE_NOT_REGISTERED);
    EXPECT_EQ(VX_table_delete(c_, plain.c_str()), 0);
}

TEST_P(RowLockE2e, ARowHeldByOneUserIsRefusedToAnotherAndFreeToTheHoldersConnections)
{
    ASSERT_NO_FATAL_FAILURE(open_others());
    ASSERT_EQ(add(c_, {1, 2, 3}), 0);
    int32_t failed = -1;
    EXPECT_EQ(add(c3_, {1}, &failed), VX_LOCK_CONFLICT);
    EXPECT_EQ(failed, 1);
    // Ids are handled in row-id order, so row 2 is tried first although it was given last, and it
    // is the one reported.
    EXPECT_EQ(add(c3_, {4, 2}, &failed), VX_LOCK_CONFLICT) << "2 is held, 4 is free";
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(locks_of(c_, full_, kSecondUser), Ids{}) << "the free row 4 was not locked";
    // Removing another user's lock is a conflict, unlike removing a lock on a row that nobody
    // holds, which succeeds.
    EXPECT_EQ(remove(c3_, {1}, &failed), VX_LOCK_CONFLICT);
    EXPECT_EQ(failed, 1);

    EXPECT_EQ(update_where(c3_, "objectid = 1", 10), VX_LOCK_CONFLICT);
    // The condition covers the held rows 1 to 3 and the free row 4. One held row is enough to
    // refuse the whole statement.
    EXPECT_EQ(update_where(c3_, "v > 0", 10), VX_LOCK_CONFLICT) << "held rows among many";
    EXPECT_EQ(update_where(c3_, "objectid = 4", 40), 0) << "a row nobody holds";
    EXPECT_EQ(delete_row(c3_, 2), VX_LOCK_CONFLICT);
    EXPECT_EQ(delete_where(c3_, "objectid = 3"), VX_LOCK_CONFLICT);

    EXPECT_EQ(add(c2_, {1, 2}), 0) << "the holder's second connection";
    EXPECT_EQ(update_where(c2_, "objectid = 1", 11), 0);
    EXPECT_EQ(delete_row(c2_, 2), 0);
    EXPECT_EQ(delete_where(c2_, "objectid = 3"), 0);
    EXPECT_EQ(all_locks(c_, full_).ids, (Ids{1})) << "the deleted rows' locks went with them";
    // The lock was taken on c_ and is removed through c2_: being the same user is what counts.
    EXPECT_EQ(remove(c2_, {1}), 0);
    EXPECT_EQ(add(c3_, {1}), 0) << "free again";
    EXPECT_EQ(add(c_, {1}, &failed), VX_LOCK_CONFLICT);
    EXPECT_EQ(failed, 1);
}

// Backends waiting for the row locks' advisory lock of a table.
int waiting_for_row_locks()
{
    // Looks from a connection of its own, as those under test are busy waiting. Only the current
    // database is counted, which keeps a run on another database of the same cluster out of the
    // number. A failed query gives -1, which no caller waits for, so the wait runs into its time
    // limit instead of passing by mistake.
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(
        PQexec(c.get(), "SELECT count(*) FROM pg_locks WHERE pid IN (SELECT pid FROM "
                        "pg_stat_activity WHERE datname = current_database()) AND locktype = "
                        "'advisory' AND classid = 90109 AND NOT granted"));
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r.get(), 0, 0)) : -1;
}

TEST_P(RowLockE2e, TestAndLockAreOneStepAgainstOpenLocksAndWrites)
{
    ASSERT_NO_FATAL_FAILURE(open_others());
    // a lock not yet committed: the other user's add waits for it, then is refused
    ASSERT_EQ(VX_connection_start_transaction(c_), 0);
    ASSERT_EQ(add(c_, {1}), 0);
    // 1 is neither success nor the conflict code, so while it is still there the call in the
    // thread has not returned.
    std::atomic<int32_t> second{1};
    std::thread locker([&] { second = add(c3_, {1}); });
    // The commit must not come before the other add is seen waiting; otherwise that add would
    // simply meet a committed lock and the test would say nothing about an open one.
    EXPECT_TRUE(wait_until([] { return waiting_for_row_locks() == 1; }, 10s));
    EXPECT_EQ(second.load(), 1) << "still waiting";
    ASSERT_EQ(VX_connection_commit_transaction(c_), 0);
    // The thread has to end before its result is final and before c3_ is used again from this one.
    locker.join();
    EXPECT_EQ(second.load(), VX_LOCK_CONFLICT);

    // an update not yet committed of a row another user holds waits, then is refused
    ASSERT_EQ(VX_connection_start_transaction(c3_), 0);
    // The roles are turned round: the second user holds row 3 in an open transaction, and the
    // owner's second connection tries to write it.
    ASSERT_EQ(add(c3_, {3}), 0);
    std::atomic<int32_t> update{1};
    std::thread writer([&] { update = update_where(c2_, "objectid = 3", 33); });
    EXPECT_TRUE(wait_until([] { return waiting_for_row_locks() == 1; }, 10s));
    ASSERT_EQ(VX_connection_commit_transaction(c3_), 0);
    writer.join();
    EXPECT_EQ(update.load(), VX_LOCK_CONFLICT);

    // a write first: the add waits for it and then takes the row
    ASSERT_EQ(VX_connection_start_transaction(c_), 0);
    // This transaction writes row 4 without locking it for its user. Once it commits nobody holds
    // the row, so the add that waited succeeds instead of being refused.
    ASSERT_EQ(update_where(c_, "objectid = 4", 44), 0);
    std::atomic<int32_t> late{1};
    std::thread late_locker([&] { late = add(c3_, {4}); });
    EXPECT_TRUE(wait_until([] { return waiting_for_row_locks() == 1; }, 10s));
    ASSERT_EQ(VX_connection_commit_transaction(c_), 0);
    late_locker.join();
    EXPECT_EQ(late.load(), 0);
    // Row 3 was locked in the second part and row 4 in the third; the refused add of row 1 left
    // nothing behind.
    EXPECT_EQ(locks_of(c_, full_, kSecondUser), (Ids{3, 4}));
}

TEST_P(RowLockE2e, TheListNamesEachLocksUserInRowIdOrder)
{
    ASSERT_NO_FATAL_FAILURE(open_others());
    ASSERT_EQ(add(c_, {3, 1}), 0);
    ASSERT_EQ(add(c3_, {2}), 0);
    const Locks locks = all_locks(c2_, full_);
    EXPECT_EQ(locks.rc, 0);
    EXPECT_EQ(locks.ids, (Ids{1, 2, 3}));
    EXPECT_EQ(locks.users, (std::vector<std::string>{owner(), upper(kSecondUser), owner()}));
    EXPECT_EQ(locks_of(c3_, full_, kSecondUser), (Ids{2}));
    int32_t failed = -1;
    // In row-id order 2 comes first and is the caller's own, so it passes; 3 then fails and is the
    // id reported.
    EXPECT_EQ(add(c3_, {3, 2}, &failed), VX_LOCK_CONFLICT)
        << "the second id (in row-id order) is the owner's";
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(all_locks(c2_, full_).ids, (Ids{1, 2, 3}));
}

TEST_P(RowLockE2e, StreamFlagsFollowTheirRules)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    struct Case {
        // The masks are sums of flags the later tests use one by one. 0x009 locks and unlocks the
        // rows fetched and 0x014 does so for the rows updated, so both conflict. 0x021 would lock
        // rows this user already holds and is refused, while 0x0a1 adds 0x080, the rows nobody
        // holds, and is accepted.
        int32_t mask, code;
    } cases[] = {{0x009, VX_ROWLOCK_MASK_CONFLICT}, {0x014, VX_ROWLOCK_MASK_CONFLICT},
                 {0x021, VX_ROWLOCK_MASK_CONFLICT}, {0x061, VX_ROWLOCK_MASK_CONFLICT},
                 {0x088, VX_ROWLOCK_MASK_CONFLICT}, {0x100, VX_INVALID_PARAM_VALUE},
                 {0x200, VX_INVALID_PARAM_VALUE},   {0x000, VX_INVALID_PARAM_VALUE},
                 {0x101, 0},                        {0x0a1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(VX_stream_set_rowlocking(s, c.mask), c.code) << c.mask;
        if (c.code == 0) {
            // Only the 0x100 bit shows in this field: 0x101 gives 1, 0x0a1 gives 0. Alone, as the
            // case above has it, 0x100 is refused.
            EXPECT_EQ(s->rowlocking, (c.mask & 0x100) != 0 ? 1 : 0) << c.mask;
        }
        // Closing with 1 readies the stream for the next case, so that no mask is judged on top of
        // the one before.
        VX_stream_close(s, 1);
    }
    // a stream with a query in progress
    const char* columns[] = {"objectid"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], full_.c_str());
    ASSERT_EQ(VX_stream_query(s, 1, columns, construct), 0);
    VX_sql_construct_free(construct);
    // Describing the query is enough to make the call out of sequence; it has not been executed.
    EXPECT_EQ(VX_stream_set_rowlocking(s, 0x020), VX_OUT_OF_SEQUENCE);
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(RowLockE2e, QueriesSeeTheRowsTheirFlagsChoose)
{
    ASSERT_NO_FATAL_FAILURE(open_others());
    ASSERT_EQ(add(c_, {1}), 0);
    ASSERT_EQ(add(c3_, {2}), 0);
    // Each bit chooses a set of rows and bits add up: 0x020 this user's rows, 0x040 other users',
    // 0x080 those nobody holds. So 0x0a0 gives row 1 with rows 3 and 4, and 0x0e0 gives the whole
    // table.
    struct Case {
        int32_t mask;
        Ids rows;
    } cases[] = {{0x020, {1}}, {0x040, {2}}, {0x080, {3, 4}}, {0x060, {1, 2}}, {0x0a0, {1, 3, 4}},
                 {0x0e0, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        VX_STREAM s = nullptr;
        // The lock on row 1 was taken on c_, so finding it under 0x020 here shows that the choice
        // goes by user and not by connection.
        ASSERT_EQ(VX_stream_create(c2_, &s), 0) << "the owner's other connection";
        ASSERT_EQ(VX_stream_set_rowlocking(s, c.mask), 0) << c.mask;
        EXPECT_EQ(query_ids(s), c.rows) << c.mask;
        EXPECT_EQ(VX_stream_free(s), 0);
    }
}

TEST_P(RowLockE2e, RowsAreLockedAsAQueryFetchesThem)
{
    ASSERT_NO_FATAL_FAILURE(open_others());
    ASSERT_EQ(add(c3_, {2}), 0);
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    // 0x081 is 0x080, choose the rows nobody holds, with 0x001, lock what is fetched. Row 2 is the
    // second user's and is therefore neither returned nor locked.
    ASSERT_EQ(VX_stream_set_rowlocking(s, 0x081), 0) << "lock the free rows fetched";
    EXPECT_EQ(query_ids(s), (Ids{1, 3, 4}));
    EXPECT_EQ(all_locks(c_, full_).ids, (Ids{1, 2, 3, 4}));
    EXPECT_EQ(locks_of(c_, full_, zyltest::pg_settings().user.c_str()), (Ids{1, 3, 4}));
    EXPECT_EQ(update_where(c3_, "objectid = 3", 30), VX_LOCK_CONFLICT);
    // query_ids closed the stream with 0; the close with 1 is made before other flags are set.
    VX_stream_close(s, 1);
    // 0x028 is 0x020, choose this user's rows, with 0x008, unlock what is fetched. It undoes the
    // locks of the first query and leaves row 2 to the second user.
    ASSERT_EQ(VX_stream_set_rowlocking(s, 0x028), 0) << "unlock my rows fetched";
    EXPECT_EQ(query_ids(s), (Ids{1, 3, 4}));
    EXPECT_EQ(all_locks(c_, full_).ids, (Ids{2}));
    VX_stream_close(s, 1);
    // free SQL is no query of the registered table: its rows are not locked
    ASSERT_EQ(VX_stream_set_rowlocking(s, 0x081), 0);
    ASSERT_EQ(VX_stream_prepare_sql(s, ("SELECT objectid FROM " + full_).c_str()), 0);
    ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    int fetched = 0;
    while (VX_stream_fetch(s) == 0)
        ++fetched;
    // Four rows, the held row 2 among them: the flags do not narrow free SQL either.
    EXPECT_EQ(fetched, 4);
    EXPECT_EQ(all_locks(c_, full_).ids, (Ids{2}));
    EXPECT_EQ(VX_stream_free(s), 0);
}

// A query that locks what it fetches without selecting the row ids: the second library reads
// the lock table's row-id column behind the caller's; the first refuses the query.
TEST_P(RowLockE2e, RowsFetchedWithoutTheirIdsAreLockedByTheirIds)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    ASSERT_EQ(VX_stream_set_rowlocking(s, 0x001), 0) << "lock the rows fetched";
    const char* columns[] = {"name"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], full_.c_str());
    int32_t rc = VX_stream_query(s, 1, columns, construct);
    VX_sql_construct_free(construct);
    if (rc == 0)
        rc = VX_stream_execute(s);
    int fetched = 0;
    // A refusal may come from the query or from its execution; in both cases the loop is skipped
    // and rc holds the code for the checks below.
    while (rc == 0 && (rc = VX_stream_fetch(s)) == 0) {
        char name[16] = {};
        EXPECT_EQ(VX_stream_get_string(s, 1, name), 0) << "the caller's column stays first";
        ++fetched;
    }
    if (this_library() == Library::first) {
        EXPECT_EQ(rc, VX_NO_ROW_ID_OR_SPATIAL_COLUMN);
        EXPECT_TRUE(all_locks(c_, full_).ids.empty());
    } else {
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
        EXPECT_EQ(fetched, 4);
        EXPECT_EQ(locks_of(c_, full_, zyltest::pg_settings().user.c_str()), (Ids{1, 2, 3, 4}));
    }
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(RowLockE2e, WritesLockAndUnlockTheirRowsByTheStreamFlags)
{
    ASSERT_NO_FATAL_FAILURE(open_others());
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    ASSERT_EQ(VX_stream_set_rowlocking(s, 0x002), 0) << "lock the rows inserted";
    // objectid is named at position 1, but only positions 2 and 3 get values: the system fills in
    // the row id, which is read back after the execution.
    const char* columns[] = {"objectid", "name", "v"};
    ASSERT_EQ(VX_stream_insert_table(s, full_.c_str(), 3, columns), 0) << s->error.err_msg1;
    const int32_t v = 5;
    ASSERT_EQ(VX_stream_set_string(s, 2, "e"), 0);
    ASSERT_EQ(VX_stream_set_integer(s, 3, &v), 0);
    ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    int32_t id = 0;
    ASSERT_EQ(VX_stream_last_inserted_row_id(s, &id), 0);
    // Ids 1 to 4 belong to the rows the fixture made, so a new row must have a higher one.
    EXPECT_GT(id, 4);
    ASSERT_EQ(VX_stream_free(s), 0);
    const char* me = zyltest::pg_settings().user.c_str();
    EXPECT_EQ(locks_of(c_, full_, me), (Ids{id}));
    EXPECT_EQ(update_where(c3_, "objectid = " + std::to_string(id), 6), VX_LOCK_CONFLICT);

    // The same update runs twice, first with 0x004, lock the rows updated, then with 0x010, unlock
    // them. Its condition reaches rows 1 and 2 only, so the lock on the inserted row stays through
    // both: {1, 2, id} and then {id}.
    for (const int32_t flags : {0x004, 0x010}) {
        ASSERT_EQ(VX_stream_create(c_, &s), 0);
        ASSERT_EQ(VX_stream_set_rowlocking(s, flags), 0);
        const char* updated[] = {"v"};
        const int32_t value = 7;
        ASSERT_EQ(VX_stream_update_table(s, full_.c_str(), 1, updated, "objectid < 3"), 0);
        ASSERT_EQ(VX_stream_set_integer(s, 1, &value), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        ASSERT_EQ(VX_stream_free(s), 0);
        EXPECT_EQ(locks_of(c_, full_, me), flags == 0x004 ? (Ids{1, 2, id}) : (Ids{id}))
            << flags;
    }
    EXPECT_EQ(update_where(c3_, "objectid = 1", 8), 0) << "unlocked by the update";
}

TEST_P(RowLockE2e, ReadingAndUpdatingAreEnoughToLock)
{
    /* the lock table's own INSERT and DELETE come with the write privilege */
    ASSERT_EQ(VX_table_revoke_access(c_, table_.c_str(), VX_ALL_PRIVILEGES, kSecondUser), 0);
    ASSERT_EQ(VX_table_grant_access(c_, table_.c_str(),
                                    VX_SELECT_PRIVILEGE | VX_UPDATE_PRIVILEGE, 0, kSecondUser),
              0);
    // The second user connects after each change of rights, so the answers do not depend on
    // anything an earlier connection may have kept.
    ASSERT_EQ(open(&c3_, kSecondUser, kSecondPassword), 0);
    int32_t failed = -1;
    EXPECT_EQ(add(c3_, {1}, &failed), 0);
    EXPECT_EQ(remove(c3_, {1}, &failed), 0);
    VX_connection_free(c3_);
    // TearDown frees each connection that is not null, so the pointer must not go on naming the
    // one just freed if the next open fails.
    c3_ = nullptr;
    ASSERT_EQ(VX_table_revoke_access(c_, table_.c_str(), VX_UPDATE_PRIVILEGE, kSecondUser), 0);
    ASSERT_EQ(VX_table_grant_access(c_, table_.c_str(), VX_SELECT_PRIVILEGE, 0, kSecondUser), 0);
    ASSERT_EQ(open(&c3_, kSecondUser, kSecondPassword), 0);
    EXPECT_EQ(add(c3_, {1}, &failed), VX_NO_PERMISSIONS);
    EXPECT_EQ(all_locks(c3_, full_).rc, 0) << "listing needs SELECT";
}

TEST_P(RowLockE2e, UsersGrantedBeforeTheRowLocksMayLockAndWrite)
{
    const std::string early = table_ + "_g";
    VX_table_delete(c_, early.c_str());
    // Only this test grants before the row locks are switched on; SetUp has already covered the
    // usual order with table_.
    ASSERT_NO_FATAL_FAILURE(make_locked_table(early, true));
    ASSERT_EQ(open(&c3_, kSecondUser, kSecondPassword), 0);
    const std::string full = zyltest::pg_settings().user + "." + early;
    int32_t failed = -1;
    const int32_t ids[] = {2};
    EXPECT_EQ(VX_table_add_rowlocks(c3_, full.c_str(), 1, ids, -1, &failed), 0);
    EXPECT_EQ(VX_table_remove_rowlocks(c3_, full.c_str(), 1, ids, -1, &failed), 0);
    EXPECT_EQ(VX_table_delete(c_, early.c_str()), 0);
}

TEST_P(RowLockE2e, ARevokeThatTakesTheHoldersAccessRemovesItsLocks)
{
    ASSERT_NO_FATAL_FAILURE(open_others());
    ASSERT_EQ(add(c3_, {1, 2}), 0);
    ASSERT_EQ(add(c_, {3}), 0);
    // Without INSERT the second user can still update and delete, so its locks still serve a
    // purpose and stay. Without SELECT, revoked next, they go.
    ASSERT_EQ(VX_table_revoke_access(c_, table_.c_str(), VX_INSERT_PRIVILEGE, kSecondUser), 0);
    EXPECT_EQ(locks_of(c_, full_, kSecondUser), (Ids{1, 2})) << "other writes are kept";
    ASSERT_EQ(VX_table_revoke_access(c_, table_.c_str(), VX_SELECT_PRIVILEGE, kSecondUser), 0);
    EXPECT_EQ(locks_of(c_, full_, kSecondUser), Ids{});
    EXPECT_EQ(all_locks(c_, full_).ids, (Ids{3})) << "the owner's locks stay";
}

TEST_P(RowLockE2e, TheWireAnswersOfTheListAndTheStreamFlags)
{
    ASSERT_EQ(add(c_, {2, 4}), 0);
    CHANLSYS* ch = c_->channel;
    int32_t rc = -1, count = -1;
    // an empty user name lists every user's locks and sends no names
    ASSERT_EQ(CH_write_command(ch, 163), 0);
    ASSERT_EQ(CH_write_string(ch, full_.c_str()), 0);
    ASSERT_EQ(CH_write_string(ch, ""), 0);
    ASSERT_EQ(CH_flush(ch), 0);
    ASSERT_EQ(CH_read_long(ch, &rc), 0);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(CH_read_long(ch, &count), 0);
    // An ASSERT, since the array below has room for two ids and exactly that many are read.
    ASSERT_EQ(count, 2);
    int32_t ids[2] = {};
    ASSERT_EQ(CH_read_fid_array(ch, ids, 2), 0);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 4);
    // a stream id that names no open stream, and the next command read in step
    ASSERT_EQ(CH_write_command(ch, 164), 0);
    ASSERT_EQ(CH_write_long(ch, 4711), 0);
    ASSERT_EQ(CH_write_long(ch, 0x020), 0);
    ASSERT_EQ(CH_flush(ch), 0);
    ASSERT_EQ(CH_read_long(ch, &rc), 0);
    EXPECT_EQ(rc, VX_STREAM_NOT_FOUND);
    EXPECT_EQ(locks_of(c_, full_, zyltest::pg_settings().user.c_str()), (Ids{2, 4}));
    // a count below 1 from another client is refused after its reads
    ASSERT_EQ(CH_write_command(ch, 160), 0);
    // With a count of 0 no ids are sent, and -1 follows the count directly. The refusal still has
    // two parts, the code and the failing id, and both are read here to keep the channel in step
    // for the last list.
    ASSERT_EQ(CH_write_string(ch, full_.c_str()), 0);
    ASSERT_EQ(CH_write_long(ch, 0), 0);
    ASSERT_EQ(CH_write_long(ch, -1), 0);
    ASSERT_EQ(CH_flush(ch), 0);
    ASSERT_EQ(CH_read_long(ch, &rc), 0);
    EXPECT_EQ(rc, VX_INVALID_PARAM_VALUE);
    int32_t failed = -1;
    ASSERT_EQ(CH_read_long(ch, &failed), 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(all_locks(c_, full_).ids, (Ids{2, 4}));
}

INSTANTIATE_TEST_SUITE_P(Roads, RowLockE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"socket", "direct"})),
                         cltest::road_name);

} // namespace
