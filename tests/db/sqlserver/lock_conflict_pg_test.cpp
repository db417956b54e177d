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

class LockConflictPg : public dbsrows_test::TwoConnectionsSuite {
  protected:
    static void SetUpTestSuite() { make_instance(S); }
    static void TearDownTestSuite() { drop_instance(S); }
    void SetUp() override { open_connections(S); }

    int run(const lockcases::LockStep& s)
    {
        DB_CONTEXT* ctx = s.conn == lockcases::kB ? b_.get() : a_.get();
        const int32_t id = s.conn == lockcases::kA ? 1 : s.conn == lockcases::kB ? 2 : 3;
        return lockcases::run_lock_step(ctx, id, s);
    }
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
