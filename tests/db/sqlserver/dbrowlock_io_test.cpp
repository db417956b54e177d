/*
 * tests/db/sqlserver/dbrowlock_io_test.cpp
 *    Row locks without a database: the enable check and its reasons, the binding of a
 *    registration and the lock table's name, the rules of the row-locking flags and the query
 *    condition of the filter bits.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/sqlserver/dbrowlock_io.h"
#include "db/sqlserver/dbstream.h"
#include "vx_codes.h"

namespace {

// Every field not set here is zero from the value initialisation, so a test varies just the id and
// the flag bits; owner and table give the "BOB.ROADS" expected after a binding.
REGISTRATION registration(int32_t id, int32_t flags)
{
    REGISTRATION r{};
    r.registration_id = id;
    r.object_flags = flags;
    std::snprintf(r.owner, sizeof r.owner, "BOB");
    std::snprintf(r.table_name, sizeof r.table_name, "ROADS");
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
    return r;
}

TEST(RowLocks, EnableCheckGivesTheFirstMissingCondition)
{
    // Each refused row lacks one condition: id 0 with otherwise complete flags, then 0x03 without
    // bit 0x20, 0x22 without 0x01 and 0x21 without 0x02. 0x23 carries all three bits and passes.
    const struct {
        int32_t id, flags, enabled, code;
    } cases[] = {
        {0, 0x23, 0, VX_INVALID_REGISTRATION_ID}, {5, 0x03, 0, VX_ROWLOCKING_NOT_ENABLED},
        {5, 0x22, 0, VX_NO_ROW_ID_OR_SPATIAL_COLUMN}, {5, 0x21, 0, VX_NO_ZYL_ROW_ID_COLUMN},
        {5, 0x23, 1, 0},
    };
    for (const auto& c : cases) {
        const REGISTRATION r = registration(c.id, c.flags);
        // Starts at 99 so that the passing row shows the check writes 0 itself.
        int32_t code = 99;
        EXPECT_EQ(DB_row_lock_is_enable(&r, &code), c.enabled) << c.flags;
        EXPECT_EQ(code, c.code) << c.flags;
    }
    int32_t code = 0;
    EXPECT_EQ(DB_row_lock_is_enable(nullptr, &code), 0);
    EXPECT_EQ(code, VX_INVALID_POINTER);
}

TEST(RowLocks, BindingNamesTheLockTableOnlyWhenLockingIsPossible)
{
    DB_STREAM* s = nullptr;
    // The stream gets a null context, so a step that needs a connection fails while the naming
    // steps can still be checked.
    ASSERT_EQ(DB_stream_init(&s, nullptr, "BOB", "1_1", VX_STREAM_SPEC{}), 0);
    REGISTRATION r = registration(12, 0x21);
    // 0x21 lacks bit 0x02: the binding still succeeds and fills in the table name, but leaves
    // locking off and the lock table unnamed.
    EXPECT_EQ(DB_row_lock_set_reginfo(s, &r), 0);
    EXPECT_EQ(s->rowlock.possible, 0);
    EXPECT_STREQ(s->rowlock.lock_table, "");
    EXPECT_STREQ(s->rowlock.table_name, "BOB.ROADS");
    r = registration(12, 0x23);
    /* the result is the row query column look-up's, which needs a connection: without the
     * column nothing can be locked */
    EXPECT_EQ(DB_row_lock_set_reginfo(s, &r), VX_INVALID_POINTER);
    EXPECT_EQ(s->rowlock.possible, 0);
    EXPECT_STREQ(s->rowlock.lock_table, "BOB.L12");
    // Id 0 is refused before the lock table's name is touched, so the name made for id 12 remains.
    r = registration(0, 0x23);
    EXPECT_EQ(DB_row_lock_set_reginfo(s, &r), VX_INVALID_REGISTRATION_ID);
    EXPECT_STREQ(s->rowlock.lock_table, "BOB.L12"); /* left as it was */
    char name[32];
    // Without an owner the name has no schema prefix, just "L" and the id.
    db_row_lock_table_name(4, nullptr, name, sizeof name);
    EXPECT_STREQ(name, "L4");
    // DB_stream_free comes first because it still needs the structure; the structure itself is
    // then released with std::free.
    DB_stream_free(s);
    std::free(s);
}

// A stream of its own, freed at the end.
struct Stream {
    // The member initialiser sets s to null before this body runs, although s is declared further
    // down.
    Stream() { DB_stream_init(&s, nullptr, "BOB", "1_1", VX_STREAM_SPEC{}); }
    ~Stream()
    {
        DB_stream_free(s);
        std::free(s);
    }
    DB_STREAM* s = nullptr;
};

TEST(RowLocks, FlagsFollowTheirRulesAndARefusalKeepsTheOldFlags)
{
    // A case applies before, then given, and expects code, the flags left and the lock-only
    // answer. Filter bits add up (0x020 then 0x080 gives 0x0a0), and 0x001 replaces 0x008, so
    // 0x0a8 becomes 0x0a1. The rules apply to the merged value: 0x001 after 0x020 would make
    // 0x021, which is refused, so 0x020 stays.
    struct Case {
        int32_t before, given, code, after, lock_only;
    } cases[] = {
        {0, 0x009, VX_ROWLOCK_MASK_CONFLICT, 0, 0},  {0, 0x014, VX_ROWLOCK_MASK_CONFLICT, 0, 0},
        {0, 0x041, VX_ROWLOCK_MASK_CONFLICT, 0, 0},  {0, 0x021, VX_ROWLOCK_MASK_CONFLICT, 0, 0},
        {0, 0x088, VX_ROWLOCK_MASK_CONFLICT, 0, 0},  {0, 0x0a1, 0, 0x0a1, 0},
        {0, 0x101, 0, 0x101, 1},                     {0, 0x100, VX_INVALID_PARAM_VALUE, 0, 0},
        {0, 0x200, VX_INVALID_PARAM_VALUE, 0, 0},    {0x20, 0, 0, 0x20, 0},
        {0x001, 0x008, 0, 0x008, 0},                 /* the lock bit gives way to the unlock bit */
        {0x004, 0x010, 0, 0x010, 0},                 {0x020, 0x080, 0, 0x0a0, 0},
        {0x0a8, 0x001, 0, 0x0a1, 0},                 {0x020, 0x001, VX_ROWLOCK_MASK_CONFLICT, 0x020, 0},
    };
    for (const Case& c : cases) {
        // Flags carry over between calls, so each case needs a new stream.
        Stream st;
        int32_t only = 9;
        if (c.before != 0) {
            ASSERT_EQ(DB_stream_set_rowlocking(st.s, c.before, &only), 0) << c.before;
        }
        // Cleared again because the preparing call may have written to it.
        only = 0;
        EXPECT_EQ(DB_stream_set_rowlocking(st.s, c.given, &only), c.code) << c.given;
        int32_t flags = -1;
        DB_stream_get_rowlocking(st.s, &flags);
        EXPECT_EQ(flags, c.after) << c.before << " then " << c.given;
        EXPECT_EQ(only, c.lock_only) << c.given;
    }
}

TEST(RowLocks, FilterBitsBecomeOneConditionOnTheLockTable)
{
    // Bit 0x020 selects rows locked by the user, 0x040 rows locked by others and 0x080 unlocked
    // rows. 0x060 therefore needs no user test, and 0x0c0 joins two conditions with OR inside one
    // outer pair of parentheses, which keeps them together beside other conditions.
    struct Case {
        int32_t flags;
        const char* text;
    } cases[] = {
        {0x000, ""},
        {0x0e0, ""}, /* all three: every row */
        {0x020, " ((EXISTS (SELECT ROW_ID FROM BOB.L12 WHERE ROW_ID = t.OBJECTID AND USER_NAME "
                "= 'O''HARA')))"},
        {0x060, " ((EXISTS (SELECT ROW_ID FROM BOB.L12 WHERE ROW_ID = t.OBJECTID)))"},
        {0x0c0, " ((EXISTS (SELECT ROW_ID FROM BOB.L12 WHERE ROW_ID = t.OBJECTID AND USER_NAME "
                "<> 'O''HARA')) OR (NOT EXISTS (SELECT ROW_ID FROM BOB.L12 WHERE ROW_ID = "
                "t.OBJECTID)))"},
    };
    for (const Case& c : cases) {
        Stream st;
        // The context is filled by hand because a real binding needs a connection; writing flags
        // directly also bypasses the rules of DB_stream_set_rowlocking.
        DB_ROW_LOCK_CONTEXT& r = st.s->rowlock;
        r.possible = 1;
        r.ready = 1;
        r.query_locks = 1;
        r.flags = c.flags;
        std::snprintf(r.lock_table, sizeof r.lock_table, "BOB.L12");
        std::snprintf(r.query_column, sizeof r.query_column, "OBJECTID");
        // The apostrophe must come out doubled in the SQL literal, as 'O''HARA'.
        std::snprintf(r.user, sizeof r.user, "O'HARA");
        EXPECT_EQ(db_row_lock_filter(st.s, "t"), c.text) << c.flags;
    }
}

TEST(RowLocks, OperationsBeforeTheSetUpAnswerNotEnabled)
{
    Stream st;
    // The 7 shows that a refused call still resets the failed position to 0.
    int32_t failed = 7, ids[] = {1, 2};
    EXPECT_EQ(DB_row_lock_add(st.s, 2, ids, -1, nullptr, &failed), VX_ROWLOCKING_NOT_ENABLED);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(DB_row_lock_remove_by_ids(st.s, 2, ids, -1, nullptr, &failed),
              VX_ROWLOCKING_NOT_ENABLED);
    int32_t count = 5;
    // Count and out start non-empty to show that a refusal clears them. The empty user name is
    // reported ahead of the missing set-up, hence a different code from the calls above.
    int32_t* out = ids;
    char** users = nullptr;
    EXPECT_EQ(DB_row_lock_get_by_user(st.s, "", &count, &out, &users), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out, nullptr);
    /* a registration that does not allow row locks sets up nothing and locks nothing */
    REGISTRATION r = registration(12, 0x03);
    // Flags 0x03 lack bit 0x20, which is no error here: the set-up returns 0, and the refusal
    // comes from the later add.
    EXPECT_EQ(DB_row_lock_init(st.s, &r, 0, 0, 0, 0), 0);
    EXPECT_EQ(DB_row_lock_add(st.s, 2, ids, -1, nullptr, &failed), VX_ROWLOCKING_NOT_ENABLED);
    REGISTRATION none{};
    EXPECT_EQ(DB_row_lock_init(st.s, &none, 0, 0, 0, 0), VX_INVALID_REGISTRATION_ID);
}

}  // namespace
