/*
 * tests/db/common/shared_test.cpp
 *    Unit tests of the shared server state's bookkeeping that both database libraries keep.
 *
 *    Plan:
 *      SharedProcStats.*      ZYLPROCSTATS parsing (base prefixes, values below -1 ignored)
 *      SharedStateLockList.*  the connection's state-lock list against a recording writer
 *      SharedRowidRange.*     handing out and taking back row-id ranges, joining adjacent ones
 *      SharedStamp.*          at most one read per second, 0 and failures keep the stamp
 *      SharedLockScan.*       the scans over a select function: early stop closes the slot,
 *                             failures and the end of rows; the object-lock example condition
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "db/common/shared.h"

namespace {

/* ---- ZYLPROCSTATS ---- */

TEST(SharedProcStats, ParsesWithBasePrefixAndIgnoresValuesBelowMinusOne)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Null text, text without a number and values below -1 all give the -1 passed as second
    // argument. "0x10" is read as hexadecimal 16 and "010" as octal 8.
    const Case cases[] = {{nullptr, -1}, {"0", 0},   {"0x10", 16}, {"010", 8}, {"30", 30},
                          {"-1", -1},    {"-2", -1}, {"-100", -1}, {"abc", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(sm_procstats_interval(c.text, -1), c.expected) << (c.text ? c.text : "NULL");
}

TEST(SharedProcStats, AWriteIsDueOnceTheIntervalHasPassedAndNeverWithMinusOne)
{
    // last is the time of the previous write and last_after what the call must leave there. With
    // interval 60 and last 1000, at 1059 only 59 have passed, so last stays 1000; at 1060 the
    // write is due and last moves to 1060.
    struct Case {
        int32_t interval, last, now;
        int due;
        int32_t last_after;
    } cases[] = {
        {-1, 0, 1000, 0, 0},     /* no statistics for this connection */
        {60, 1000, 1059, 0, 1000}, /* too soon */
        {60, 1000, 1060, 1, 1060},
        {0, 1000, 1000, 1, 1000}, /* every update writes */
        {0, 0, 1000, 1, 1000},    /* the close's reset always writes */
    };
    for (const Case& c : cases) {
        // The call updates the time through the pointer, so it gets a copy and the case stays
        // const.
        int32_t last = c.last;
        EXPECT_EQ(sm_procstats_write_due(c.interval, &last, c.now), c.due) << c.interval << " " << c.now;
        EXPECT_EQ(last, c.last_after);
    }
}

/* ---- state-lock list ---- */

struct Call {
    char what; // 'a' add, 'r' remove
    int32_t state;
    int32_t value; // lock type or autolock flag
};

// Both callbacks record the call first and then return the result set here, so a test can make the
// writer fail and still see that it was asked.
struct Recorder {
    std::vector<Call> calls;
    int add_result = 0;
    int remove_result = 0;
};

int record_add(void* data, int32_t, int32_t state, int32_t type)
{
    auto* r = static_cast<Recorder*>(data);
    r->calls.push_back({'a', state, type});
    return r->add_result;
}

int record_remove(void* data, int32_t, int32_t state, int32_t autolock)
{
    auto* r = static_cast<Recorder*>(data);
    r->calls.push_back({'r', state, autolock});
    return r->remove_result;
}

// Lock type 2 is an ordinary lock, 4 the autolock of the same mode and 5 an autolock of another
// mode. Connection 7 is used throughout.
class SharedStateLockList : public ::testing::Test {
  protected:
    // The writer keeps the address of rec_, so a result a test sets later applies from the next
    // call on.
    void SetUp() override { writer_ = SM_STATE_LOCK_WRITER{&rec_, record_add, record_remove}; }
    // Frees the entries a test leaves in the list, so no test has to give back its locks.
    void TearDown() override { sm_state_lock_list_free(&head_); }

    int add(int32_t state, int32_t type)
    {
        return sm_state_lock_take(&head_, 7, state, type, &writer_);
    }
    int del(int32_t state, int32_t autolock)
    {
        return sm_state_lock_give_back(&head_, 7, state, autolock, &writer_);
    }
    // The written half of a pair tells whether the lock has a row: 0 is an autolock that an
    // ordinary lock covers and that is known only to this list.
    std::vector<std::pair<int, int>> list() const // (type, written), newest first
    {
        std::vector<std::pair<int, int>> out;
        for (const SM_STATE_LOCK_ENTRY* e = head_; e; e = e->next)
            out.emplace_back(e->lock_type, e->written);
        return out;
    }

    SM_STATE_LOCK_ENTRY* head_ = nullptr;
    Recorder rec_;
    SM_STATE_LOCK_WRITER writer_{};
};

TEST_F(SharedStateLockList, AutolockCoveredByOrdinaryLockOfSameModeStaysInList)
{
    ASSERT_EQ(add(5, 2), 0);
    ASSERT_EQ(add(5, 4), 0);
    ASSERT_EQ(rec_.calls.size(), 1u); // only the ordinary lock was written
    EXPECT_EQ(list(), (std::vector<std::pair<int, int>>{{4, 0}, {2, 1}}));
    // giving the covered autolock back needs no database call
    EXPECT_EQ(del(5, 1), 0);
    EXPECT_EQ(rec_.calls.size(), 1u);
    EXPECT_EQ(list(), (std::vector<std::pair<int, int>>{{2, 1}}));
}

TEST_F(SharedStateLockList, DeletingOrdinaryLockWritesPendingAutolockFirst)
{
    ASSERT_EQ(add(5, 2), 0);
    ASSERT_EQ(add(5, 4), 0);
    // Drops the call made by the setup, so indices 0 and 1 below are the calls of the delete
    // alone.
    rec_.calls.clear();
    // The order matters: the autolock gets its row before the ordinary lock's row goes, so the
    // state has a written lock throughout.
    EXPECT_EQ(del(5, 0), 0);
    ASSERT_EQ(rec_.calls.size(), 2u);
    EXPECT_EQ(rec_.calls[0].what, 'a');
    EXPECT_EQ(rec_.calls[0].value, 4);
    EXPECT_EQ(rec_.calls[1].what, 'r');
    EXPECT_EQ(rec_.calls[1].value, 0);
    EXPECT_EQ(list(), (std::vector<std::pair<int, int>>{{4, 1}}));
    // the autolock now has a row: deleting it calls the database
    EXPECT_EQ(del(5, 1), 0);
    EXPECT_EQ(rec_.calls.back().what, 'r');
    EXPECT_EQ(rec_.calls.back().value, 1);
    EXPECT_TRUE(list().empty());
}

TEST_F(SharedStateLockList, PendingAutolockThatConflictsWhenWrittenIsDropped)
{
    ASSERT_EQ(add(5, 2), 0);
    ASSERT_EQ(add(5, 4), 0);
    // The failure hits the write of the pending autolock made inside the delete. The delete still
    // returns 0, and both entries leave the list.
    rec_.add_result = -49;
    EXPECT_EQ(del(5, 0), 0);
    EXPECT_TRUE(list().empty());
}

TEST_F(SharedStateLockList, AutolockOfOtherModeIsWritten)
{
    ASSERT_EQ(add(5, 2), 0);
    // The ordinary lock of type 2 does not cover type 5, so this autolock gets its own row and is
    // marked written at once.
    ASSERT_EQ(add(5, 5), 0);
    ASSERT_EQ(rec_.calls.size(), 2u);
    EXPECT_EQ(rec_.calls[1].value, 5);
    EXPECT_EQ(list(), (std::vector<std::pair<int, int>>{{5, 1}, {2, 1}}));
}

TEST_F(SharedStateLockList, AutolockOverAutolockOfSameModeChangesNothing)
{
    ASSERT_EQ(add(5, 4), 0);
    // The repeat succeeds with neither a second row nor a second entry, so one give-back is enough
    // to release it.
    ASSERT_EQ(add(5, 4), 0);
    EXPECT_EQ(rec_.calls.size(), 1u);
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(SharedStateLockList, AutolockOnAnotherStateIsNotCovered)
{
    ASSERT_EQ(add(5, 2), 0);
    // Cover is judged per state: the ordinary lock on state 5 does nothing for an autolock on 6,
    // which is written.
    ASSERT_EQ(add(6, 4), 0);
    EXPECT_EQ(rec_.calls.size(), 2u);
}

TEST_F(SharedStateLockList, UnknownLockGivesMinus48WithoutDatabaseCall)
{
    // The list decides whether a lock is known. On an empty list both kinds are refused before the
    // writer is reached.
    EXPECT_EQ(del(5, 0), -48);
    EXPECT_EQ(del(5, 1), -48);
    ASSERT_EQ(add(5, 4), 0); // an autolock does not make an ordinary lock known
    rec_.calls.clear();
    EXPECT_EQ(del(5, 0), -48);
    EXPECT_TRUE(rec_.calls.empty());
}

TEST_F(SharedStateLockList, ConflictDropsTheNewEntry)
{
    rec_.add_result = -49;
    // The writer's result reaches the caller unchanged, and the list must not claim a lock that
    // has no row.
    EXPECT_EQ(add(5, 3), -49);
    EXPECT_TRUE(list().empty());
}

TEST_F(SharedStateLockList, DbmsErrorOnDeleteKeepsEntryOtherResultsRemoveIt)
{
    ASSERT_EQ(add(5, 2), 0);
    // With -51 the row may still exist, so the entry stays and the same lock can be given back
    // again, as the second delete does.
    rec_.remove_result = -51;
    EXPECT_EQ(del(5, 0), -51);
    EXPECT_EQ(list().size(), 1u);
    rec_.remove_result = -48; // the row was gone already: the entry goes too
    EXPECT_EQ(del(5, 0), -48);
    EXPECT_TRUE(list().empty());
}

/* ---- row-id ranges ---- */

SM_REGISTRATION_ENTRY entry_with(uint32_t first, uint32_t n)
{
    // The ids held are first to first + n - 1. With n 0 the entry holds no range, whatever first
    // is.
    SM_REGISTRATION_ENTRY e{};
    e.range_held = n > 0;
    e.next_rowid = first;
    e.ids_left = n;
    return e;
}

TEST(SharedRowidRange, TakeShrinksFromTheFrontAndEmptiesWhenAskedForMore)
{
    // The range is 1011 to 1400. Taking 10 hands out 1011 to 1020 and leaves 380 from 1021.
    SM_REGISTRATION_ENTRY e = entry_with(1011, 390);
    uint32_t first = 0, n = 0;
    ASSERT_EQ(sm_rowid_range_take(&e, 10, &first, &n), 1);
    EXPECT_EQ(first, 1011u);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(e.next_rowid, 1021u);
    EXPECT_EQ(e.ids_left, 380u);
    // Asking for more than is left still succeeds with a shorter range, so a caller must go by n
    // and not by the number it asked for. The next take then finds nothing and returns 0.
    ASSERT_EQ(sm_rowid_range_take(&e, 500, &first, &n), 1);
    EXPECT_EQ(first, 1021u);
    EXPECT_EQ(n, 380u);
    EXPECT_EQ(e.range_held, 0);
    EXPECT_EQ(sm_rowid_range_take(&e, 5, &first, &n), 0);
}

TEST(SharedRowidRange, ReturnsJoinOrKeepTheHigherRange)
{
    // kept_ is the range the entry holds afterwards; gives is the return value, 1 when give_ names
    // a range that the caller has to hand back.
    struct Case {
        uint32_t held_first, held_n, first, n;
        uint32_t kept_first, kept_n;
        int gives;
        uint32_t give_first, give_n;
    };
    // An entry holds one range, so two that do not touch cannot both stay, and the higher is kept.
    // Returning 480 to 499 to a held 500 to 519 makes one range of 40 from 480.
    const Case cases[] = {
        {0, 0, 500, 20, 500, 20, 0, 0, 0},       // nothing held: taken as it is
        {500, 20, 480, 20, 480, 40, 0, 0, 0},    // ends where the held one begins
        {500, 20, 520, 30, 500, 50, 0, 0, 0},    // begins where the held one ends
        {500, 20, 100, 10, 500, 20, 1, 100, 10}, // far below: given back
        {500, 20, 900, 10, 900, 10, 1, 500, 20}, // far above: the held one goes back
        {500, 20, 600, 0, 500, 20, 0, 0, 0},     // nothing returned
    };
    for (const Case& c : cases) {
        SM_REGISTRATION_ENTRY e = entry_with(c.held_first, c.held_n);
        uint32_t gf = 0, gn = 0;
        EXPECT_EQ(sm_rowid_range_join(&e, c.first, c.n, &gf, &gn), c.gives) << c.first;
        EXPECT_EQ(e.next_rowid, c.kept_first) << c.first;
        EXPECT_EQ(e.ids_left, c.kept_n) << c.first;
        EXPECT_EQ(gf, c.give_first) << c.first;
        EXPECT_EQ(gn, c.give_n) << c.first;
    }
}

/* ---- stamps ---- */

struct FakeStamp {
    int reads = 0;
    int result = 0;
    int32_t value = 0;
};

int fake_read(void* data, int32_t* value)
{
    auto* f = static_cast<FakeStamp*>(data);
    // The value is set even when the read returns a failure, so a test can show that a failed
    // read's value is not taken over.
    ++f->reads;
    *value = f->value;
    return f->result;
}

TEST(SharedStamp, ReadsAtMostOncePerSecond)
{
    SM_STAMP s{1, 0};
    FakeStamp f{0, 0, 1000};
    EXPECT_EQ(sm_stamp_refresh(&s, 50, fake_read, &f), 1);
    EXPECT_EQ(s.stamp, 1000);
    // The new value goes unnoticed in second 50, since no read is made; second 51 picks it up.
    f.value = 1001;
    EXPECT_EQ(sm_stamp_refresh(&s, 50, fake_read, &f), 0);
    EXPECT_EQ(f.reads, 1);
    EXPECT_EQ(s.stamp, 1000);
    EXPECT_EQ(sm_stamp_refresh(&s, 51, fake_read, &f), 1);
    EXPECT_EQ(f.reads, 2);
    EXPECT_EQ(s.stamp, 1001);
}

TEST(SharedStamp, ZeroOrFailedReadKeepsTheStamp)
{
    SM_STAMP s{77, 0};
    FakeStamp f{0, -51, 99};
    EXPECT_EQ(sm_stamp_refresh(&s, 10, fake_read, &f), 0);
    EXPECT_EQ(s.stamp, 77);
    EXPECT_EQ(s.last_read, 0); // a failed read is tried again in the same second
    // Still second 10: the count of 2 reads at the end shows that the failure did not use up this
    // second's read.
    f.result = 0;
    f.value = 0;
    EXPECT_EQ(sm_stamp_refresh(&s, 10, fake_read, &f), 0);
    EXPECT_EQ(s.stamp, 77);
    EXPECT_EQ(f.reads, 2);
}

/* ---- scans over a select function ---- */

struct FakeScan {
    // fail_at is compared with the index of the row about to be given, so 1 yields one row and
    // then the failure, and -1 matches no row.
    std::vector<SM_STATE_LOCK> rows;
    size_t next = 0;
    int fail_at = -1; // operation 2 number that fails with -51
    std::vector<int> operations;
    std::string condition;
};

// The select function has no argument for test data, so the fake finds its scan here. The fixture
// sets it before each test.
FakeScan* g_scan = nullptr;
// Only a non-null mark for an open scan: the fake compares it with null and does not read through
// it.
DBS_SCAN* const kOpen = reinterpret_cast<DBS_SCAN*>(0x1);

// Opening a scan also yields its first row. The position is cleared on close, on failure and at
// the end of the rows, which is how the tests see that the slot was released.
int fake_select(DB_CONTEXT*, int32_t operation, const char* condition, SM_STATE_LOCK* out,
                DBS_SCAN** position)
{
    FakeScan& f = *g_scan;
    f.operations.push_back(operation);
    if (operation == DBS_SCAN_CLOSE) {
        *position = nullptr;
        return 0;
    }
    if (operation == DBS_SCAN_FIRST) {
        f.next = 0;
        f.condition = condition ? condition : "(none)";
        *position = kOpen;
    } else if (*position == nullptr) {
        // A next without an open scan is an error, so a loop that went on after the end would not
        // pass unnoticed.
        return -14;
    }
    if (static_cast<int>(f.next) == f.fail_at) {
        *position = nullptr;
        return -51;
    }
    // An empty table ends here on the opening call already, with -4 and no row.
    if (f.next == f.rows.size()) {
        *position = nullptr;
        return -4;
    }
    *out = f.rows[f.next++];
    return 0;
}

std::vector<int32_t> g_seen;

int32_t take_until_state_9(void*, SM_STATE_LOCK* lock)
{
    // Recorded before the decision, so the row that stops the scan is among those seen.
    g_seen.push_back(lock->state_id);
    return lock->state_id == 9 ? 123 : 0;
}

int32_t count_visit(SM_STATE_LOCK* lock)
{
    g_seen.push_back(lock->state_id);
    return 0;
}

class SharedLockScan : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_scan = &scan_;
        g_seen.clear();
        // The second value of each row is its state_id: 7, 9 and 11.
        scan_.rows = {{1, 7, 2}, {1, 9, 3}, {2, 11, 0}};
    }
    void TearDown() override { g_scan = nullptr; }
    FakeScan scan_;
    DBS_SCAN* slot_ = nullptr;
};

TEST_F(SharedLockScan, CallbackStopEndsTheScanAndIsReturned)
{
    EXPECT_EQ(sm_locks_visit<SM_STATE_LOCK>(nullptr, &slot_, fake_select, "state_id > 0",
                                            take_until_state_9, nullptr),
              123);
    EXPECT_EQ(g_seen, (std::vector<int32_t>{7, 9}));
    // First, next, close: the stop at state 9 leaves a scan open, so it has to be closed
    // explicitly, and the row of state 11 is not fetched.
    EXPECT_EQ(scan_.operations, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(slot_, nullptr);
    EXPECT_EQ(scan_.condition, "state_id > 0");
}

TEST_F(SharedLockScan, EndOfRowsIsSuccessAndAFailureIsReturned)
{
    // The select's -4 at the end of the rows is turned into 0, while -51 below is passed on.
    EXPECT_EQ(sm_locks_visit<SM_STATE_LOCK>(
                  nullptr, &slot_, fake_select, nullptr,
                  [](void*, SM_STATE_LOCK*) -> int32_t { return 0; }, nullptr),
              0);
    EXPECT_EQ(slot_, nullptr);
    scan_.fail_at = 1;
    EXPECT_EQ(sm_locks_visit<SM_STATE_LOCK>(
                  nullptr, &slot_, fake_select, nullptr,
                  [](void*, SM_STATE_LOCK*) -> int32_t { return 0; }, nullptr),
              -51);
    EXPECT_EQ(slot_, nullptr);
}

TEST_F(SharedLockScan, DisplayCountsEveryRowOfTheWholeTable)
{
    // The result is the number of rows shown, and the scan runs without a condition.
    EXPECT_EQ(
        sm_locks_display<SM_STATE_LOCK>(nullptr, &slot_, fake_select, "HEADING\n", count_visit), 3);
    EXPECT_EQ(g_seen, (std::vector<int32_t>{7, 9, 11}));
    EXPECT_EQ(scan_.condition, "(none)");
    scan_.rows.clear();
    EXPECT_EQ(
        sm_locks_display<SM_STATE_LOCK>(nullptr, &slot_, fake_select, "HEADING\n", count_visit), 0);
}

TEST(SharedObjectLockCondition, NonZeroPartsJoinedByAnd)
{
    struct Case {
        SM_OBJECT_LOCK example;
        const char* condition;
    };
    // Only the three middle fields can appear. The 9 and the 1 at the ends of the second case are
    // left out, a negative type counts as set, and an example of zeros gives an empty condition.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, ""},
        {{9, 5, 0, 0, 1}, "OBJECT_ID = 5"},
        {{0, 5, 0, 1, 0}, "OBJECT_ID = 5 AND APPLICATION_ID = 1"},
        {{0, 0, -3, 999, 0}, "OBJECT_TYPE = -3 AND APPLICATION_ID = 999"},
        {{0, 7, 2, 1001, 2}, "OBJECT_ID = 7 AND OBJECT_TYPE = 2 AND APPLICATION_ID = 1001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sm_object_lock_condition(&c.example), c.condition);
}

} // namespace
