/*
 * tests/db/sqlserver/lock_conflict_pg_test.cpp
 *    The lock-conflict cases both libraries share (tests/db/common/lock_conflict_cases.h),
 *    through this library's DBS_ lock calls, on an instance in the schema zylt_lockcases with
 *    two live connections (ids 1 and 2, each a context of its own) and a dead id 3.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "db/sqlserver/dbs_lock.h"
#include "db/sqlserver/dbs_pinfo.h"
#include "tests/db/common/lock_conflict_cases.h"
#include "tests/db/sqlserver/dbs_rows_pg_fixture.h"

namespace {

const std::string S = "zylt_lockcases";

class LockConflictPg : public dbsrows_test::SharedRowsSuite {
  protected:
    static void SetUpTestSuite() { make_instance(S); }
    static void TearDownTestSuite() { drop_instance(S); }
    void SetUp() override
    {
        empty_rows(S);
        a_ = dbsrows_test::open_context(S);
        b_ = dbsrows_test::open_context(S);
        ASSERT_TRUE(a_ && b_);
        ASSERT_EQ(DBS_insert_pinfo(a_.get(), 1, getpid(), 0), 0) << a_->error.err_msg1;
        ASSERT_EQ(DBS_insert_pinfo(b_.get(), 2, getpid(), 0), 0) << b_->error.err_msg1;
    }

    int run(const lockcases::LockStep& s)
    {
        using lockcases::Kind;
        using lockcases::Op;
        DB_CONTEXT* ctx = s.conn == lockcases::kB ? b_.get() : a_.get();
        const int32_t id = s.conn == lockcases::kA ? 1 : s.conn == lockcases::kB ? 2 : 3;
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

    dbtest::Context a_, b_;
};

TEST_F(LockConflictPg, SharedCasesGiveTheirCodes)
{
    lockcases::expect_lock_conflict_cases(
        [&] {
            const std::string s = S + ".";
            dbinit_test::exec(db_.get(), "TRUNCATE " + s + "zyl_layer_locks, " + s +
                                             "zyl_state_locks, " + s + "zyl_table_locks, " + s +
                                             "zyl_object_locks");
        },
        [&](const lockcases::LockStep& s) { return run(s); });
}

} // namespace
