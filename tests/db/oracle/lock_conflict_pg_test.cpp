/*
 * tests/db/oracle/lock_conflict_pg_test.cpp
 *    The lock-conflict cases both libraries share (tests/db/common/lock_conflict_cases.h),
 *    through this library's DBS_ lock calls and its lock_util package, with two live
 *    connections (101 and 102, each a context of its own) and the dead id 103.
 */
#include <gtest/gtest.h>

#include "db/oracle/dbs_lock.h"
#include "tests/db/common/lock_conflict_cases.h"
#include "tests/db/oracle/ora_locks_fixture.h"

namespace {

class OraLockConflictPg : public oralocks::LockRowsTest {
  protected:
    OraLockConflictPg() : LockRowsTest("zylt_oralockcases") {}

    int run(const lockcases::LockStep& s)
    {
        DB_CONTEXT* ctx = s.conn == lockcases::kB ? b() : a();
        const int32_t id = s.conn == lockcases::kA   ? oralocks::kIdA
                           : s.conn == lockcases::kB ? oralocks::kIdB
                                                     : oralocks::kIdDead;
        return lockcases::run_lock_step(ctx, id, s);
    }
};

TEST_F(OraLockConflictPg, SharedCasesGiveTheirCodes)
{
    lockcases::expect_lock_conflict_cases([&] { clear_locks(); },
                                          [&](const lockcases::LockStep& s) { return run(s); });
}

} // namespace
