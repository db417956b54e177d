/*
 * tests/db/sqlserver/dbs_table_pg_test.cpp
 *    Change stamps of system tables on the private cluster, in an admin schema of its own with
 *    its tables_modified table and the administrator's stamp procedure.
 *
 *    Read:    the stored time in seconds; no row: -37.
 *    Write:   the stored time only moves forward, and is seen by others at once, also when
 *             the caller rolls back.
 *    Owners:  a table of another owner is answered -37 without a statement.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_table.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "vx_codes.h"

namespace {

using dbtest::exec;

const std::string kAdmin = "zylt_stamps";

class Stamps : public ::testing::Test {
protected:
    void SetUp() override
    {
        look_ = dbtest::direct();
        exec(look_.get(), "DROP SCHEMA IF EXISTS " + kAdmin + " CASCADE; CREATE SCHEMA " + kAdmin +
                              "; CREATE TABLE " + kAdmin + ".zyl_tables_modified (table_name "
                              "varchar(32) NOT NULL, time_last_modified timestamp NOT NULL, "
                              "CONSTRAINT tables_modified_pk PRIMARY KEY (table_name));"
                              "INSERT INTO " + kAdmin + ".zyl_tables_modified VALUES "
                              "('ZYL_LAYERS', '2020-01-01 00:00:00'), "
                              "('ZYL_TABLE_REGISTRY', '2020-01-01 00:00:00')");
        for (const auto& obj : db_instance_objects()) {
            if (obj.name == "ZYL_last_modified_def_update") {
                std::string sql;
                ASSERT_EQ(db_expand_instance_sql(obj.text, kAdmin.c_str(), &sql), 0);
                exec(look_.get(), sql);
            }
        }
        ctx_ = dbtest::open_instance(kAdmin.c_str());
        ASSERT_TRUE(ctx_);
        db_layers_table_name(ctx_.get(), layers_);
    }
    void TearDown() override
    {
        ctx_.reset();
        exec(look_.get(), "DROP SCHEMA IF EXISTS " + kAdmin + " CASCADE");
    }
    int32_t stored(const char* table)
    {
        int32_t t = -1;
        EXPECT_EQ(db_table_last_modified_get(ctx_.get(), table, &t), 0) << ctx_->error.err_msg1;
        return t;
    }
    std::string seen_by_others(const char* row)
    {
        return exec(look_.get(), "SELECT time_last_modified FROM " + kAdmin +
                                     ".zyl_tables_modified WHERE table_name = '" + row + "'");
    }

    dbtest::Context ctx_;
    dbtest::PgConn look_;
    char layers_[DB_NAME_TEXT_SIZE];
};

TEST_F(Stamps, ReadsTheStoredTimeInSeconds)
{
    EXPECT_EQ(stored(layers_), 1577836800); /* 2020-01-01 00:00:00, TZ=UTC */
    char states[DB_NAME_TEXT_SIZE];
    db_states_table_name(ctx_.get(), states);
    int32_t t = 0;
    EXPECT_EQ(db_table_last_modified_get(ctx_.get(), states, &t), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(db_table_last_modified_get(ctx_.get(), "bad name", &t), VX_INVALID_IDENTIFIER);
}

TEST_F(Stamps, StoredTimeOnlyMovesForward)
{
    const int32_t t = 1700000000;
    struct Step {
        int32_t set;
        int32_t expected;
    };
    const Step steps[] = {
        {t, t},             /* later than the stored time: taken */
        {t, t + 1},         /* the same again: one second on */
        {t - 100, t + 2},   /* an earlier time: one second on */
        {t + 50, t + 50},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(db_table_last_modified_set(ctx_.get(), layers_, s.set), 0)
            << ctx_->error.err_msg1;
        EXPECT_EQ(stored(layers_), s.expected) << s.set;
    }
    /* the other watched table is untouched */
    char registry[DB_NAME_TEXT_SIZE];
    db_table_registry_table_name(ctx_.get(), registry);
    EXPECT_EQ(stored(registry), 1577836800);
}

TEST_F(Stamps, StampIsSeenAtOnceAndSurvivesTheCallersRollback)
{
    ASSERT_EQ(db_table_last_modified_set(ctx_.get(), layers_, 1700000000), 0);
    ASSERT_EQ(db_rollback(ctx_.get()), 0);
    EXPECT_EQ(seen_by_others("ZYL_LAYERS"), "2023-11-14 22:13:20");
}

TEST_F(Stamps, TableOfAnotherOwnerIsAnsweredWithoutAStatement)
{
    /* A statement would clear the recorded error, or replace it with its own. */
    const std::string elsewhere = zyltest::pg_settings().database + ".zyltest.ZYL_layers";
    for (const char* table : {elsewhere.c_str(), "someone.ZYL_layers"}) {
        ctx_->error = VX_ERROR{};
        ctx_->error.ext_error = 4711;
        std::strcpy(ctx_->error.err_msg1, "marker");
        int32_t t = 0;
        EXPECT_EQ(db_table_last_modified_get(ctx_.get(), table, &t), VX_TABLE_NOT_FOUND) << table;
        EXPECT_EQ(db_table_last_modified_set(ctx_.get(), table, 1700000000), VX_TABLE_NOT_FOUND);
        EXPECT_EQ(ctx_->error.ext_error, 4711) << table;
        EXPECT_STREQ(ctx_->error.err_msg1, "marker") << table;
    }
    EXPECT_EQ(seen_by_others("ZYL_LAYERS"), "2020-01-01 00:00:00");
}

}  // namespace
