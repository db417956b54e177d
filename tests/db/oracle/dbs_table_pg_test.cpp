/*
 * tests/db/oracle/dbs_table_pg_test.cpp
 *    The change stamps of the second library: the rows of zyl_tables_modified written and read
 *    through dbs_table, and the SM_ stamp calls of a handle over them.
 *
 *    writes:   two writes of T give T + 1 s; an earlier T gives the stored stamp + 1 s; a
 *              later T is stored as it is; a write inside the caller's transaction is seen
 *              with its commit and gone with its rollback
 *    names:    an owner part other than the administrator's gives -37, in any case; lower
 *              case is accepted; a table without a row
 *    handle:   one read a second, a touch forces the next; an expiry forces it too; a failed
 *              read keeps the last stamp; ZYLNOFLAGGING reads and writes nothing
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "db/oracle/dbinit.h"
#include "db/oracle/dbs_init.h"
#include "db/oracle/dbs_table.h"
#include "db/oracle/dbtrans_io.h"
#include "db/oracle/shared.h"
#include "tests/common/env_guard.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "vx_codes.h"

namespace {

const char* const kAdmin = "zylt_orastamp";
constexpr int32_t kT = 1700000000; /* 2023-11-14 22:13:20 UTC */

class OraStamps : public oratest::AdminSchemaTest {
  protected:
    OraStamps() : AdminSchemaTest(kAdmin) {}
    void SetUp() override
    {
        AdminSchemaTest::SetUp();
        oratest::make_instance_schema(look(), kAdmin);
        ASSERT_EQ(db_instance_prepare_schema(ctx()), 0) << ctx()->error.err_msg1;
        ASSERT_EQ(DBS_tables_modified_table_create(ctx(), nullptr), 0) << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
        server_.ctx = ctx();
        server_.layers_stamp = SM_STAMP{1, 0};
        server_.states_stamp = SM_STAMP{1, 0};
    }
    /* The stored stamp of a row, in seconds since 1970 ("" without the row). */
    std::string stored(const char* table)
    {
        return value(std::string("SELECT extract(epoch FROM time_last_modified)::bigint FROM ") +
                     kAdmin + ".zyl_tables_modified WHERE table_name = '" + table + "'");
    }
    void store(const char* table, int32_t t)
    {
        value(std::string("UPDATE ") + kAdmin +
              ".zyl_tables_modified SET time_last_modified = "
              "to_timestamp(" +
              std::to_string(t) + ") AT TIME ZONE 'UTC' WHERE table_name = '" + table + "'");
    }
    std::string name(const char* table) { return std::string(kAdmin) + "." + table; }
    SM_SERVER server_{};
};

TEST_F(OraStamps, WritesNeverStayTheSameNorGoBack)
{
    store("LAYERS", kT - 100);
    int32_t now_stored = 0;
    ASSERT_EQ(db_tables_modified_set(ctx(), name("LAYERS").c_str(), kT, &now_stored), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(now_stored, kT); /* later than the row: stored as it is */
    ASSERT_EQ(db_tables_modified_set(ctx(), name("LAYERS").c_str(), kT, &now_stored), 0);
    EXPECT_EQ(now_stored, kT + 1); /* the same time again: one second on */
    EXPECT_EQ(stored("LAYERS"), std::to_string(kT + 1));
    ASSERT_EQ(db_tables_modified_set(ctx(), name("LAYERS").c_str(), kT - 50, &now_stored), 0);
    EXPECT_EQ(now_stored, kT + 2); /* earlier: the stored one plus a second */
    int32_t read = 0;
    ASSERT_EQ(db_tables_modified_get(ctx(), name("LAYERS").c_str(), &read), 0);
    EXPECT_EQ(read, kT + 2);
    /* the other rows are untouched */
    EXPECT_NE(stored("STATES"), std::to_string(kT + 2));
}

TEST_F(OraStamps, OwnerOtherThanTheAdministratorIsRefused)
{
    store("STATES", kT);
    int32_t read = 99;
    for (const char* n : {"someone.STATES", "public.STATES", "STATES"}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(db_tables_modified_get(ctx(), n, &read), VX_TABLE_NOT_FOUND);
        EXPECT_EQ(read, 0);
        EXPECT_EQ(db_tables_modified_set(ctx(), n, kT + 10, nullptr), VX_TABLE_NOT_FOUND);
    }
    EXPECT_EQ(stored("STATES"), std::to_string(kT));
    for (const std::string& n :
         {std::string("ZYLT_ORASTAMP.STATES"), std::string("zylt_orastamp.states")}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(db_tables_modified_get(ctx(), n.c_str(), &read), 0);
        EXPECT_EQ(read, kT);
    }
    /* a table without a row: no stamp to read, nothing written */
    EXPECT_EQ(db_tables_modified_get(ctx(), name("VERSIONS").c_str(), &read), VX_TABLE_NOT_FOUND);
    int32_t now_stored = 7;
    EXPECT_EQ(db_tables_modified_set(ctx(), name("VERSIONS").c_str(), kT, &now_stored), 0);
    EXPECT_EQ(now_stored, 0);
    EXPECT_EQ(value(std::string("SELECT count(*) FROM ") + kAdmin + ".zyl_tables_modified"), "3");
}

TEST_F(OraStamps, WriteInsideTheTransactionIsSeenWithItsCommit)
{
    store("STATES", kT);
    ASSERT_EQ(SM_states_set_last_modified_in(&server_, ctx(), kT + 30), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(stored("STATES"), std::to_string(kT)); /* not yet for others */
    ASSERT_EQ(db_rollback(ctx()), 0);
    EXPECT_EQ(stored("STATES"), std::to_string(kT));
    ASSERT_EQ(SM_states_set_last_modified_in(&server_, ctx(), kT + 30), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(stored("STATES"), std::to_string(kT + 30));
    /* the write on the shared session is seen at once, whatever the main session does */
    ASSERT_EQ(SM_states_set_last_modified(&server_, kT + 30), 0);
    EXPECT_EQ(stored("STATES"), std::to_string(kT + 31));
    ASSERT_EQ(db_rollback(ctx()), 0);
    EXPECT_EQ(stored("STATES"), std::to_string(kT + 31));
}

TEST_F(OraStamps, HandleReadsOnceASecondAndAfterItsOwnTouch)
{
    /* the calls of one try must fall into one second of the clock */
    for (int attempt = 0; attempt < 5; ++attempt) {
        server_.layers_stamp = SM_STAMP{1, 0};
        store("LAYERS", kT);
        const time_t second = std::time(nullptr);
        const int32_t first = SM_layer_get_time_last_modified(&server_, 0);
        store("LAYERS", kT + 5);
        const int32_t again = SM_layer_get_time_last_modified(&server_, 0);
        SM_layer_stamp_expire(&server_);
        const int32_t expired = SM_layer_get_time_last_modified(&server_, 0);
        ASSERT_EQ(SM_layer_touch(&server_, 0), 0);
        const int32_t touched = SM_layer_get_time_last_modified(&server_, 0);
        if (std::time(nullptr) != second)
            continue;
        EXPECT_EQ(first, kT);
        EXPECT_EQ(again, kT); /* no second read in the same second */
        EXPECT_EQ(expired, kT + 5);
        EXPECT_GE(touched, static_cast<int32_t>(second)); /* now, read again after the touch */
        EXPECT_EQ(std::to_string(touched), stored("LAYERS"));
        return;
    }
    FAIL() << "no try fell into one second";
}

TEST_F(OraStamps, FailedReadKeepsTheLastStamp)
{
    value(std::string("DELETE FROM ") + kAdmin + ".zyl_tables_modified");
    EXPECT_EQ(SM_layer_get_time_last_modified(&server_, 0), 1);
    int32_t stamp = 0;
    EXPECT_EQ(SM_states_get_last_modified(&server_, &stamp), 0);
    EXPECT_EQ(stamp, 1);
    server_.states_stamp = SM_STAMP{kT, 0};
    EXPECT_EQ(SM_states_get_last_modified(&server_, &stamp), 0);
    EXPECT_EQ(stamp, kT);
    EXPECT_EQ(SM_layer_get_time_last_modified(nullptr, 0), VX_INVALID_POINTER);
    EXPECT_EQ(SM_states_get_last_modified(nullptr, &stamp), VX_INVALID_POINTER);
}

TEST_F(OraStamps, NoFlaggingReadsAndWritesNothing)
{
    store("LAYERS", kT);
    store("STATES", kT);
    /* the library reads the variable once: again now, and after it is put back */
    struct Reread {
        ~Reread() { sm_no_flagging_reread(); }
    } reread;
    zyltest::EnvGuard flag("ZYLNOFLAGGING", std::string(""));
    sm_no_flagging_reread();
    const int32_t before = static_cast<int32_t>(std::time(nullptr));
    EXPECT_EQ(SM_layer_touch(&server_, 0), 0);
    EXPECT_EQ(SM_states_set_last_modified(&server_, kT + 100), 0);
    EXPECT_EQ(SM_states_set_last_modified_in(&server_, ctx(), kT + 100), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(stored("LAYERS"), std::to_string(kT));
    EXPECT_EQ(stored("STATES"), std::to_string(kT));
    const int32_t layers = SM_layer_get_time_last_modified(&server_, 0);
    int32_t states = 0;
    EXPECT_EQ(SM_states_get_last_modified(&server_, &states), 0);
    const int32_t after = static_cast<int32_t>(std::time(nullptr));
    EXPECT_GE(layers, before);
    EXPECT_LE(layers, after);
    EXPECT_GE(states, before);
    EXPECT_LE(states, after);
}

} // namespace
