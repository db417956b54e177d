/*
 * tests/db/sqlserver/dbrowlock_io_test.cpp
 *    Row locks on PostgreSQL: the enable check and its reasons, the binding of a registration
 *    and the lock table's name; the mask stays 0.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/sqlserver/dbrowlock_io.h"
#include "db/sqlserver/dbstream.h"
#include "vx_codes.h"

namespace {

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
    const struct {
        int32_t id, flags, enabled, code;
    } cases[] = {
        {0, 0x23, 0, VX_INVALID_REGISTRATION_ID}, {5, 0x03, 0, VX_ROWLOCKING_NOT_ENABLED},
        {5, 0x22, 0, VX_NO_ROW_ID_OR_SPATIAL_COLUMN}, {5, 0x21, 0, VX_NO_ZYL_ROW_ID_COLUMN},
        {5, 0x23, 1, 0},
    };
    for (const auto& c : cases) {
        const REGISTRATION r = registration(c.id, c.flags);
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
    ASSERT_EQ(DB_stream_init(&s, nullptr, "BOB", "1_1", VX_STREAM_SPEC{}), 0);
    REGISTRATION r = registration(12, 0x21);
    EXPECT_EQ(DB_row_lock_set_reginfo(s, &r), 0);
    EXPECT_EQ(s->rowlock_possible, 0);
    EXPECT_STREQ(s->rowlock_lock_table, "");
    EXPECT_STREQ(s->rowlock_table_name, "BOB.ROADS");
    r = registration(12, 0x23);
    /* the result is the row query column look-up's, which needs a connection */
    EXPECT_EQ(DB_row_lock_set_reginfo(s, &r), VX_INVALID_POINTER);
    EXPECT_EQ(s->rowlock_possible, 1);
    EXPECT_STREQ(s->rowlock_lock_table, "BOB.L12");
    r = registration(0, 0x23);
    EXPECT_EQ(DB_row_lock_set_reginfo(s, &r), VX_INVALID_REGISTRATION_ID);
    EXPECT_STREQ(s->rowlock_lock_table, "BOB.L12"); /* left as it was */
    EXPECT_EQ(DB_stream_set_rowlocking(s, 7), 0);
    int32_t mask = 5;
    DB_stream_get_rowlocking(s, &mask);
    EXPECT_EQ(mask, 0);
    char name[32];
    db_row_lock_table_name(4, nullptr, name, sizeof name);
    EXPECT_STREQ(name, "L4");
    DB_stream_free(s);
    std::free(s);
}

}  // namespace
