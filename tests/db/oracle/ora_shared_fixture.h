/*
 * tests/db/oracle/ora_shared_fixture.h
 *    The shared server state's database objects for the second library's pg tests: a home whose
 *    lib/ holds the build's package sources (SharedHome), and a fixture of a whole instance with
 *    the shared state's tables, connection-id generator and packages made through the library
 *    (SharedStateTest).
 *
 * NOTES
 *    A package of the shared-state table that the build does not ship yet gets a stand-in of
 *    its release in the test's home (its one function answers 0), so the installation of the
 *    table runs whole. The connection-id generator is made here as the master creation makes
 *    it (MAXVALUE 2147483647, CYCLE), unless it exists already.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "db/interface/dbinstance_io.h"
#include "db/oracle/dbs_init.h"
#include "tests/common/env_guard.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"

namespace oratest {

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* A home of the test's own: the build's lib/ copied, stand-ins for the shared packages that
 * are not shipped yet. ZYLHOME points at it while it lives. */
class SharedHome {
  public:
    SharedHome() : guard_("ZYLHOME", home_.path())
    {
        namespace fs = std::filesystem;
        const fs::path shipped = fs::path(ZYL_BUILD_HOME_DIR) / "lib";
        for (const char* dir : {"lib", "etc"}) {
            const fs::path from = fs::path(ZYL_BUILD_HOME_DIR) / dir;
            if (!fs::is_directory(from))
                continue;
            for (const auto& entry : fs::directory_iterator(from))
                if (entry.is_regular_file())
                    home_.write(std::string(dir) + "/" + entry.path().filename().string(),
                                read_text(entry.path().string()));
        }
        for (const DB_STORED_PACKAGE& row : db_shared_packages)
            if (!fs::exists(shipped / (std::string(row.name) + ".sps")))
                write_stand_in(row);
    }
    std::string lib(const std::string& file) const { return home_ / ("lib/" + file); }
    void write(const std::string& file, const std::string& text) const
    {
        home_.write("lib/" + file, text);
    }

  private:
    void write_stand_in(const DB_STORED_PACKAGE& row) const
    {
        const std::string schema = std::string("@ADMIN@_") + row.name;
        write(std::string(row.name) + ".sps",
              "DROP SCHEMA IF EXISTS " + schema + " CASCADE;\nCREATE SCHEMA " + schema +
                  ";\nCREATE FUNCTION " + schema +
                  ".c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT " +
                  std::to_string(row.expected_release) + "';\n/\n");
        write(std::string(row.name) + ".spb",
              "CREATE OR REPLACE FUNCTION " + schema +
                  ".probe() RETURNS integer LANGUAGE sql AS 'SELECT 0';\n/\n");
    }

    zyltest::ScratchDir home_;
    zyltest::EnvGuard guard_;
};

/* Makes the shared state's tables, the connection-id generator and the packages on ctx's
 * instance; a failed step fails the calling test. */
inline void create_shared_state(DB_CONTEXT* ctx, const std::string& admin)
{
    using Creator = int (*)(DB_CONTEXT*, const DB_SYSTEM_TABLE_STORAGE*);
    for (Creator create :
         {DBS_layer_locks_table_create, DBS_state_locks_table_create, DBS_table_locks_table_create,
          DBS_object_locks_table_create, DBS_pinfo_table_create, DBS_tables_modified_table_create,
          DBS_startup_tokens_table_create})
        ASSERT_EQ(create(ctx, nullptr), 0) << DB_instance_get_xerr(ctx).err_msg1;
    PgConn c = direct();
    exec(c.get(), "CREATE SEQUENCE IF NOT EXISTS " + admin +
                      ".connection_id_generator MAXVALUE 2147483647 CYCLE");
    for (DB_STORED_PACKAGE& row : db_shared_packages)
        row.found_release = row.recompile = 0;
    const int outdated = DBS_packages_check_release(ctx);
    ASSERT_TRUE(outdated == 0 || outdated == -1) << outdated;
    if (outdated != 0) {
        ASSERT_EQ(DBS_packages_install(ctx), 0) << DB_instance_get_xerr(ctx).err_msg1;
    }
}

/* A whole instance in admin schema admin with its shared state, and a context on it. */
class SharedStateTest : public ::testing::Test {
  protected:
    explicit SharedStateTest(const char* admin) : admin_(admin) {}
    void SetUp() override
    {
        /* the process's package tables remember the last test's installation */
        for (DB_STORED_PACKAGE& row : db_instance_packages)
            row.found_release = row.recompile = 0;
        ASSERT_NO_FATAL_FAILURE(create_instance(admin_));
        ctx_ = open_instance(admin_.c_str());
        ASSERT_NE(ctx_, nullptr);
        ASSERT_NO_FATAL_FAILURE(create_shared_state(ctx_.get(), admin_));
    }
    void TearDown() override
    {
        ctx_.reset();
        drop_schema(look(), admin_);
        exec(look(), "DO $$ DECLARE s record; BEGIN FOR s IN SELECT nspname FROM pg_namespace "
                     "WHERE nspname LIKE '" +
                         admin_ +
                         "\\_%' LOOP EXECUTE format('DROP SCHEMA %I CASCADE', "
                         "s.nspname); END LOOP; END $$");
    }

  public: /* for the case tables, which run outside the fixture's class */
    std::string value(const std::string& sql) { return exec(look(), sql); }
    PGconn* look() { return look_.get(); }
    DB_CONTEXT* ctx() { return ctx_.get(); }
    std::string table(const char* name) const { return admin_ + "." + name; }
    /* A second login of the users' role, and a context of it on this instance. */
    struct SecondUser {
        SecondLogin login;
        Opened opened;
    };
    SecondUser open_second_user(const std::string& name)
    {
        SecondLogin login = second_login(look(), name);
        DB_INSTANCE_CALLBACKS cb = callbacks();
        cb.admin_schema_name = admin_.c_str();
        Opened opened = open_as(name, login.password, cb);
        return SecondUser{std::move(login), std::move(opened)};
    }
    /* One row of connection id in each of the four lock tables. */
    void plant_lock_rows(int32_t id)
    {
        const std::string z = std::to_string(id);
        exec(look(), "INSERT INTO " + table("layer_locks") + " VALUES (" + z +
                         ", 7, 'N', 'E', NULL, NULL, NULL, NULL); INSERT INTO " +
                         table("state_locks") + " VALUES (" + z + ", 3, 'N', 'S'); INSERT INTO " +
                         table("table_locks") + " VALUES (" + z + ", 9, 'E'); INSERT INTO " +
                         table("object_locks") + " VALUES (" + z + ", 1, 2, 3, 'N', 'E')");
    }
    /* The counts of connection id's process row and its rows in the four lock tables. */
    std::string rows_of(int32_t id)
    {
        std::string counts;
        for (const char* t :
             {"process_information", "layer_locks", "state_locks", "table_locks", "object_locks"}) {
            std::string sql = "SELECT count(*) FROM "; /* appended: g++ -O3 misreads a prepend */
            sql += table(t);
            sql += " WHERE zyl_id = ";
            sql += std::to_string(id);
            if (!counts.empty())
                counts += ',';
            counts += value(sql);
        }
        return counts;
    }

    std::string admin_;
    SharedHome home_;
    PgConn look_ = direct();
    Context ctx_;
};

} // namespace oratest
