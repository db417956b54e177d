/*
 * tests/db/oracle/dbinit_packages_pg_test.cpp
 *    The instance's stored packages against the private cluster: loading a unit, the test and
 *    installation of the package table, the release check, the grants, and the packages whose
 *    bodies refuse until their parts of the catalogue are written.
 *
 *    Each test has a home of its own (ZYLHOME) whose lib/ holds the shipped package sources,
 *    with stand-ins of the same release for packages not shipped yet, and changes a file there
 *    for its failure case. Which packages a run loaded shows in their schemas' oids (a load
 *    makes the schema again); which ones it recompiled shows by a function of one package that
 *    its language's validator refuses: a recompilation of that package fails on it.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinit_packages.h"
#include "tests/common/env_guard.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

namespace fs = std::filesystem;
using oratest::Context;

constexpr const char* kAdmin = "pkgadm";

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* A package of the table that no file of the build's lib/ holds yet: a specification with its
 * release and one procedure, and a body. */
void write_stand_in(const zyltest::ScratchDir& home, const DB_STORED_PACKAGE& row)
{
    const std::string schema = std::string("@ADMIN@_") + row.name;
    home.write("lib/" + std::string(row.name) + ".sps",
               "DROP SCHEMA IF EXISTS " + schema + " CASCADE;\nCREATE SCHEMA " + schema +
                   ";\nCREATE FUNCTION " + schema +
                   ".c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT " +
                   std::to_string(row.expected_release) + "';\nCREATE FUNCTION " + schema +
                   ".probe() RETURNS integer LANGUAGE sql AS 'SELECT 0';\n/\n");
    if (row.has_body)
        home.write("lib/" + std::string(row.name) + ".spb",
                   "CREATE OR REPLACE FUNCTION " + schema +
                       ".probe() RETURNS integer LANGUAGE sql AS 'SELECT 1';\n/\n");
}

/* A home whose lib/ holds the build's package sources and stand-ins for the missing ones. */
class PackageHome {
  public:
    PackageHome() : guard_("ZYLHOME", home_.path())
    {
        const std::string shipped = std::string(ZYL_BUILD_HOME_DIR) + "/lib";
        for (const DB_STORED_PACKAGE& row : db_instance_packages) {
            const std::string sps = shipped + "/" + row.name + ".sps";
            if (!fs::exists(sps)) {
                write_stand_in(home_, row);
                continue;
            }
            home_.write("lib/" + std::string(row.name) + ".sps", read_file(sps));
            if (row.has_body)
                home_.write("lib/" + std::string(row.name) + ".spb",
                            read_file(shipped + "/" + row.name + ".spb"));
        }
    }
    std::string lib(const std::string& file) const { return home_ / ("lib/" + file); }
    void write(const std::string& file, const std::string& text) const
    {
        home_.write("lib/" + file, text);
    }
    void remove(const std::string& file) const { fs::remove(lib(file)); }

  private:
    zyltest::ScratchDir home_;
    zyltest::EnvGuard guard_;
};

/* A context on a fresh instance schema kAdmin, with no package installed and the table's
 * found releases and marks cleared. */
class OraPackageTable : public ::testing::Test {
  protected:
    void SetUp() override
    {
        look_ = oratest::direct();
        drop_packages();
        oratest::make_instance_schema(look_.get(), kAdmin);
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
        reset_table();
    }
    void TearDown() override
    {
        ctx_.reset();
        drop_packages();
        oratest::drop_schema(look_.get(), kAdmin);
    }
    static void reset_table()
    {
        for (DB_STORED_PACKAGE& row : db_instance_packages) {
            row.found_release = 0;
            row.recompile = 0;
        }
    }
    void drop_packages()
    {
        oratest::exec(look_.get(),
                      "DO $$ DECLARE s record; BEGIN FOR s IN SELECT nspname FROM pg_namespace "
                      "WHERE nspname LIKE 'pkgadm\\_%' LOOP EXECUTE format('DROP SCHEMA %I "
                      "CASCADE', s.nspname); END LOOP; END $$");
    }
    std::string value(const std::string& sql) { return oratest::exec(look_.get(), sql); }
    /* The oid of each package's schema, "" when it is missing. */
    std::map<std::string, std::string> schema_oids()
    {
        std::map<std::string, std::string> oids;
        for (const DB_STORED_PACKAGE& row : db_instance_packages)
            oids[row.name] = value("SELECT coalesce((SELECT oid::text FROM pg_namespace WHERE "
                                   "nspname = 'pkgadm_" +
                                   std::string(row.name) + "'), '')");
        return oids;
    }
    /* A function of package that its language's validator refuses, made without the check. */
    void break_package(const std::string& package)
    {
        oratest::exec(look_.get(), "SET check_function_bodies = off");
        oratest::exec(look_.get(), "CREATE FUNCTION pkgadm_" + package +
                                       ".broken() RETURNS void LANGUAGE plpgsql AS $b$ BEGIN "
                                       "this is no statement; END $b$");
        oratest::exec(look_.get(), "SET check_function_bodies = on");
    }
    int install()
    {
        if (DB_instance_stored_procedures_exists(ctx_.get()) == 0)
            return 0;
        return DB_instance_stored_procedures_create(ctx_.get());
    }

    PackageHome home_;
    zyltest::PgConn look_;
    Context ctx_;
};

TEST_F(OraPackageTable, AFirstInstallationLoadsEveryPackageAtItsRelease)
{
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx_.get()), -1);
    for (const DB_STORED_PACKAGE& row : db_instance_packages)
        EXPECT_EQ(row.found_release, 0) << row.name;
    ASSERT_EQ(DB_instance_stored_procedures_create(ctx_.get()), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx_.get()), 0);
    for (const DB_STORED_PACKAGE& row : db_instance_packages) {
        EXPECT_EQ(row.found_release, row.expected_release) << row.name;
        EXPECT_EQ(db_package_get_release(ctx_.get(), row.name), row.expected_release) << row.name;
        EXPECT_EQ(row.recompile, 0) << row.name;
    }
    /* committed: another session sees them */
    EXPECT_EQ(value("SELECT pkgadm_zyl_util.c_package_release()"), "1012");
    EXPECT_EQ(value("SELECT pkgadm_locator_util.c_package_release()"), "1005");
}

} // namespace
