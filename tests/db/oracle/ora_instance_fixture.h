/*
 * tests/db/oracle/ora_instance_fixture.h
 *    Instances of the second library for the tests: a whole one installed through the library
 *    as the setup program installs it (create_instance: system tables, packages, DBTUNE
 *    table); the least catalogue that makes an admin schema an instance as the instance open
 *    reads it (make_instance_schema); and the first library's release table, which makes an
 *    admin schema an instance of the other kind; the test fixtures of a suite that shares one
 *    installed instance (InstalledInstanceSuite) and of a test on an instance of its own
 *    (InstalledInstanceTest); the test fixture of a context on an admin
 *    schema that starts from nothing (AdminSchemaTest), and the same with the schema and the
 *    users' role made (PreparedSchemaTest).
 *
 * NOTES
 *    create_instance drops the admin schema first and installs from nothing, as the test role
 *    of the entry's own database; a failed step fails the calling test.
 *
 *    The release table is the one the instance-schema step creates: VERSION (MAJOR, MINOR,
 *    BUGFIX, DESCRIPTION, RELEASE) in the admin schema, names folded to lower case, one row of
 *    release 8.1.1 (81100). The first library's is zyl_version in its admin schema. Each
 *    function drops the schema first, so a test starts from its own catalogue.
 */
#pragma once

#include <string>

#include "db/interface/dbinit.h"
#include "db/interface/dblayer_config_table.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "tests/db/oracle/ora_pg_fixture.h"

namespace oratest {

inline void drop_schema(PGconn* c, const std::string& schema);

/* Installs an instance in admin schema schema from nothing: its system tables, its packages
 * and its DBTUNE table (from the home's dbtune file), as the setup program does. */
inline void create_instance(const std::string& schema)
{
    {
        PgConn c = direct();
        drop_schema(c.get(), schema);
    }
    Context ctx = open_instance(schema.c_str());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(DB_instance_system_tables_create(ctx.get(), nullptr), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    ASSERT_EQ(DB_instance_stored_procedures_create(ctx.get()), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    ASSERT_EQ(DB_instance_dbtune_table_create(ctx.get(), nullptr, nullptr), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
}

/* Makes schema an instance of this library: the release table with its one row. */
inline void make_instance_schema(PGconn* c, const std::string& schema,
                                 const std::string& description = "Oracle8i on PostgreSQL")
{
    exec_formatted(c,
                   "SELECT format('DROP SCHEMA IF EXISTS %1$I CASCADE; CREATE SCHEMA %1$I; "
                   "CREATE TABLE %1$I.version (major integer NOT NULL, minor integer NOT NULL, "
                   "bugfix integer NOT NULL, description varchar(96) NOT NULL, release integer "
                   "NOT NULL); INSERT INTO %1$I.version VALUES (8, 1, 1, %2$L, 81100)', "
                   "$1::text, $2::text)",
                   schema, description);
}

/* Makes schema an instance of the first library: its release table, as it creates it. */
inline void make_first_library_schema(PGconn* c, const std::string& schema)
{
    exec_formatted(c,
                   "SELECT format('DROP SCHEMA IF EXISTS %1$I CASCADE; CREATE SCHEMA %1$I; "
                   "CREATE TABLE %1$I.zyl_version (major integer NOT NULL, minor integer NOT "
                   "NULL, bugfix integer NOT NULL, description varchar(96) NOT NULL, release "
                   "integer NOT NULL, CONSTRAINT version_pk PRIMARY KEY (major)); INSERT INTO "
                   "%1$I.zyl_version VALUES (8, 1, 1, %2$L, 81100)', $1::text, $2::text)",
                   schema, "SQL Server on PostgreSQL");
}

inline void drop_schema(PGconn* c, const std::string& schema)
{
    exec_formatted(c, "SELECT format('DROP SCHEMA IF EXISTS %I CASCADE', $1::text, $2::text)",
                   schema, "");
}

/* A suite on one instance installed in admin schema Admin before its first test and dropped
 * after its last, for tests that share the install and clear only their own rows. */
template <const char* Admin> class InstalledInstanceSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { create_instance(Admin); }
    static void TearDownTestSuite()
    {
        PgConn c = direct();
        drop_schema(c.get(), Admin);
    }
};

/* A test on an instance installed in admin schema admin before it and dropped after it, with a
 * context of rows_per_fetch rows opened once the test's own rows are in (open_context). */
class InstalledInstanceTest : public ::testing::Test {
  protected:
    explicit InstalledInstanceTest(const char* admin) : admin_(admin) {}
    void install()
    {
        ASSERT_NO_FATAL_FAILURE(create_instance(admin_));
        owner_ = upper(zyltest::pg_settings().user);
    }
    void open_context(int32_t rows_per_fetch)
    {
        ctx_ = open_instance(admin_, rows_per_fetch);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        ctx_.reset(); /* its session's transaction ends first */
        drop_schema(look_.get(), admin_);
    }

    std::string exec(const std::string& sql) { return oratest::exec(look_.get(), sql); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    const char* admin_;
    PgConn look_ = direct();
    Context ctx_;
    std::string owner_; /* the test role, upper case, as layer rows name their owners */
};

/* A test on a context of the instance in admin schema admin, which starts from nothing: the
 * schema dropped before the context opens and after it closes, looked at from outside by a
 * connection of the test role. */
class AdminSchemaTest : public ::testing::Test {
  protected:
    explicit AdminSchemaTest(const char* admin) : admin_(admin) {}
    void SetUp() override
    {
        drop_schema(look(), admin_);
        ctx_ = open_instance(admin_);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        ctx_.reset(); /* its session's transaction ends first */
        drop_schema(look(), admin_);
    }

    std::string value(const std::string& sql) { return exec(look(), sql); }
    PGconn* look() { return look_.get(); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    const char* admin_;
    PgConn look_ = direct();
    Context ctx_;
};

/* AdminSchemaTest whose admin schema and users' role are made, and committed, before each
 * test: what the creators of the shared state's objects need beneath them. */
class PreparedSchemaTest : public AdminSchemaTest {
  protected:
    explicit PreparedSchemaTest(const char* admin) : AdminSchemaTest(admin) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(AdminSchemaTest::SetUp());
        ASSERT_EQ(db_instance_prepare_schema(ctx()), 0);
        ASSERT_EQ(db_oci_commit(ctx()), 0);
    }
};

} // namespace oratest
