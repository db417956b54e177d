/*
 * tests/db/sqlserver/dbtable_io_pg_test.cpp
 *    Dropping business tables and copying their grants, on the private cluster, with tables in
 *    an owner schema of their own.
 *
 *    Drop:    a registered table takes its generator table and procedures with it; missing
 *             generator objects are no failure; a generator table of another layout stays;
 *             names of another database and missing tables are refused.
 *    Grants:  each grantee's privileges are copied in one statement per object, widened from
 *             UPDATE to INSERT and DELETE, keeping the grant option.
 */
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbs_generator.h"
#include "db/sqlserver/dbtable_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "vx_codes.h"

namespace {

using dbtest::exec;

const std::string kOwner = "zylt_tabio";

/* The server's look-up by name: ROADS is registered as 811, everything else is not. */
int32_t find_by_name(void*, const char* table, REGISTRATION* out)
{
    const char* dot = std::strrchr(table, '.');
    if (strcasecmp(dot != nullptr ? dot + 1 : table, "roads") != 0)
        return -220;
    *out = REGISTRATION{};
    out->registration_id = 811;
    std::snprintf(out->owner, sizeof out->owner, "%s", "ZYLT_TABIO");
    std::snprintf(out->table_name, sizeof out->table_name, "%s", "ROADS");
    return 0;
}

int g_server;

class TableIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        look_ = dbtest::direct();
        exec(look_.get(), "DROP SCHEMA IF EXISTS " + kOwner + " CASCADE; CREATE SCHEMA " + kOwner +
                              "; CREATE TABLE " + kOwner + ".roads (id integer); CREATE TABLE " +
                              kOwner + ".rivers (id integer)");
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.server_connection = &g_server;
        cb.registration_find_by_name = find_by_name;
        ctx_ = dbtest::open_user(cb);
        ASSERT_TRUE(ctx_);
    }
    void TearDown() override
    {
        ctx_.reset();
        exec(look_.get(), "DROP SCHEMA IF EXISTS " + kOwner + " CASCADE");
    }
    std::string count(const std::string& sql)
    {
        return exec(look_.get(), "SELECT count(*) " + sql);
    }
    std::string relations()
    {
        return exec(look_.get(), "SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class "
                                 "WHERE relnamespace = '" + kOwner + "'::regnamespace AND "
                                 "relkind = 'r'");
    }
    std::string functions()
    {
        return count("FROM pg_proc WHERE pronamespace = '" + kOwner + "'::regnamespace");
    }
    void make_generator()
    {
        REGISTRATION r{};
        find_by_name(nullptr, "ROADS", &r);
        ASSERT_EQ(db_generator_create(ctx_.get(), DB_GEN_ROW_IDS, &r, 1), 0)
            << ctx_->error.err_msg1;
    }

    dbtest::Context ctx_;
    dbtest::PgConn look_;
};

TEST_F(TableIo, RegisteredTableTakesItsGeneratorWithIt)
{
    make_generator();
    ASSERT_EQ(relations(), "i811,rivers,roads");
    ASSERT_EQ(functions(), "2");
    EXPECT_EQ(DB_table_drop(ctx_.get(), "ZYLT_TABIO.ROADS"), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(relations(), "rivers");
    EXPECT_EQ(functions(), "0");
}

TEST_F(TableIo, MissingGeneratorObjectsAreNoFailure)
{
    EXPECT_EQ(DB_table_drop(ctx_.get(), "zyl.zylt_tabio.roads"), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(relations(), "rivers");
    /* a table that is not registered: only the table */
    make_generator();
    exec(look_.get(), "CREATE TABLE " + kOwner + ".roads (id integer)");
    EXPECT_EQ(DB_table_drop(ctx_.get(), "zylt_tabio.rivers"), 0);
    EXPECT_EQ(relations(), "i811,roads");
    EXPECT_EQ(functions(), "2");
}

TEST_F(TableIo, GeneratorTableOfAnotherLayoutStays)
{
    exec(look_.get(), "CREATE TABLE " + kOwner + ".i811 (a integer)");
    EXPECT_EQ(DB_table_drop(ctx_.get(), "zylt_tabio.roads"), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(relations(), "i811,rivers");
}

TEST_F(TableIo, RefusedNames)
{
    EXPECT_EQ(DB_table_drop(ctx_.get(), "zylt_tabio.lakes"), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(DB_table_drop(ctx_.get(), "otherdb.zylt_tabio.rivers"), VX_INVALID_DATABASE);
    EXPECT_EQ(DB_table_drop(ctx_.get(), "zylt_tabio.rivers; drop table x"), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(relations(), "rivers,roads");
}

TEST_F(TableIo, GrantsAreCopiedPerGranteeWidenedAndWithTheirOption)
{
    exec(look_.get(), "DROP ROLE IF EXISTS zylt_tabio_g1; DROP ROLE IF EXISTS zylt_tabio_g2;"
                      "CREATE ROLE zylt_tabio_g1 NOLOGIN; CREATE ROLE zylt_tabio_g2 NOLOGIN;"
                      "GRANT SELECT, UPDATE ON " + kOwner + ".roads TO zylt_tabio_g1;"
                      "GRANT SELECT ON " + kOwner + ".roads TO zylt_tabio_g2 WITH GRANT OPTION");
    const char* objects[] = {"ZYLT_TABIO.RIVERS"};
    ASSERT_EQ(db_table_copy_grants(ctx_.get(), "ZYLT_TABIO", "ROADS", 1, objects, 1, 0), 0)
        << ctx_->error.err_msg1;
    const std::string rivers = kOwner + ".rivers";
    auto holds = [&](const char* role, const char* privilege) {
        return exec(look_.get(), std::string("SELECT has_table_privilege('") + role + "', '" +
                                     rivers + "', '" + privilege + "')");
    };
    for (const char* p : {"SELECT", "UPDATE", "INSERT", "DELETE"})
        EXPECT_EQ(holds("zylt_tabio_g1", p), "t") << p;
    EXPECT_EQ(holds("zylt_tabio_g1", "SELECT WITH GRANT OPTION"), "f");
    EXPECT_EQ(holds("zylt_tabio_g2", "SELECT WITH GRANT OPTION"), "t");
    EXPECT_EQ(holds("zylt_tabio_g2", "UPDATE"), "f");
    /* a table without grants copies nothing */
    exec(look_.get(), "CREATE TABLE " + kOwner + ".lakes (id integer)");
    EXPECT_EQ(db_table_copy_grants(ctx_.get(), "ZYLT_TABIO", "LAKES", 1, objects, 0, 0), 0);
    exec(look_.get(), "DROP SCHEMA " + kOwner + " CASCADE; DROP ROLE zylt_tabio_g1; "
                      "DROP ROLE zylt_tabio_g2");
}

}  // namespace
