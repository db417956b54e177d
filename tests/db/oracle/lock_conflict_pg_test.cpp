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
        using lockcases::Kind;
        using lockcases::Op;
        DB_CONTEXT* ctx = s.conn == lockcases::kB ? b() : a();
        const int32_t id = s.conn == lockcases::kA   ? oralocks::kIdA
                           : s.conn == lockcases::kB ? oralocks::kIdB
                                                     : oralocks::kIdDead;
        switch (s.kind) {
        case Kind::kLayer:
            if (s.op == Op::kAdd)
                return DBS_add_layer_lock(ctx, id, s.id, s.type, s.area);
            if (s.op == Op::kModify)
                return DBS_modify_layer_lock(ctx, id, s.id, s.type, s.area);
            return DBS_delete_layer_lock(ctx, id, s.id, s.type);
        case Kind::kState:
            return s.op == Op::kAdd ? DBS_add_state_lock(ctx, id, s.id, s.type)
                                    : DBS_delete_state_lock(ctx, id, s.id, s.type);
        case Kind::kTable:
            return s.op == Op::kAdd ? DBS_add_table_lock(ctx, id, s.id, s.type)
                                    : DBS_delete_table_lock(ctx, id, s.id);
        case Kind::kObject: {
            const SM_OBJECT_LOCK lock{id, s.id, s.object_type, s.application, 0};
            return s.op == Op::kAdd ? DBS_add_object_lock(ctx, &lock, s.type)
                                    : DBS_delete_object_lock(ctx, &lock, s.type);
        }
        }
        return VX_INVALID_PARAM_VALUE;
    }
};

TEST_F(OraLockConflictPg, SharedCasesGiveTheirCodes)
{
    lockcases::expect_lock_conflict_cases([&] { clear_locks(); },
                                          [&](const lockcases::LockStep& s) { return run(s); });
}

} // namespace
