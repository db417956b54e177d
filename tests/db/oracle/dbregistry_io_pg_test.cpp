/*
 * tests/db/oracle/dbregistry_io_pg_test.cpp
 *    The table registry of the second library against the private cluster, on an instance in
 *    the admin schema "regio" installed as the setup program installs it, with tables of the
 *    test role's own schema and of a second login's.
 *
 *    writes:   a registration written through the package reads back field by field; the one
 *              rule of the row-id column and minimum id for insert and update (a table of
 *              flags); a duplicate id or table -218, hostile names -322, another owner's table
 *              or registration -25 with the package's messages, each changing nothing; renames
 *              and deletes; commits held by the caller stay held
 *    scans:    an empty registry -4 at the start; more rows than a fetch in id order; -4 at the
 *              end, then -14; a start discards an open scan
 *    bit sets: 400 ids read in three lists, unregistered ids skipped (a whole list of them
 *              too); an empty bit set -4 at once; a null one scans everything
 *    tables:   largest row id (empty 0, adds rows from 2136997887 on not counted), the table
 *              check (-37, -38, -25, -322), the privileges of a list
 *    layers:   the registry filled from the layers in layer-id order after the largest id,
 *              registered tables kept, and from nothing with the truncate flag
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/bitmap.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbregistry_io.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "tests/support/pgtest_env.h"
#include "vx_codes.h"

namespace {

// The SQL text in these tests spells the schema out as "regio." and does not join this constant
// in, so a new name here has to be carried into those strings too.
constexpr const char* kAdmin = "regio";
constexpr const char* kOther = "regio_other";

// Deleter for the Bitmap pointer below. An ASSERT leaves its test with a return, so a bit set
// freed by hand at the end of the test would leak on a failure.
struct FreeBitmap {
    void operator()(VXS_Bitmap* b) const noexcept { VXS_Bitmap_Destroy(b); }
};
using Bitmap = std::unique_ptr<VXS_Bitmap, FreeBitmap>;

// The test user's name in the upper-case form that records and registry rows carry. The fixture's
// schema() returns the same name unchanged, for use in direct SQL.
std::string owner()
{
    return oratest::upper(zyltest::pg_settings().user);
}

// Starts from a zeroed record, so the row-id column, description, keyword and view name are empty
// strings and privileges is 0 unless a test sets them. The default owner is the test user, and
// passing another one is how the tests name somebody else's table. The names are copied unchecked,
// which lets the tests hand over hostile ones, and snprintf cuts them at the size of the field.
REGISTRATION registration(int32_t id, const std::string& table, int32_t flags,
                          const std::string& who = owner())
{
    REGISTRATION r{};
    r.registration_id = id;
    std::snprintf(r.owner, sizeof r.owner, "%s", who.c_str());
    std::snprintf(r.table_name, sizeof r.table_name, "%s", table.c_str());
    r.object_flags = flags;
    r.minimum_id = 1;
    return r;
}

/* The address of a record for the call it is passed to. */
const REGISTRATION* ptr(const REGISTRATION& r)
{
    // A temporary passed in lives until the end of the full expression, so the pointer holds for
    // the library call it is written in. Keeping it in a variable would leave it dangling.
    return &r;
}

// Each test works with two sessions: ctx_ is the library under test, look_ is a plain connection
// that prepares data and checks results. Because look_ is a different session, it sees a library
// write once that write is committed, and the tests use this to tell committed from held work.
class RegistryPg : public ::testing::Test {
  protected:
    // The instance is installed once for the suite, as the tests need it only emptied and not
    // rebuilt. The test role's own schema is made here because PostgreSQL does not create one
    // along with a role; IF NOT EXISTS lets another suite have made it first.
    static void SetUpTestSuite()
    {
        oratest::create_instance(kAdmin);
        oratest::PgConn c = oratest::direct();
        const std::string schema = zyltest::pg_settings().user;
        oratest::exec(c.get(), "CREATE SCHEMA IF NOT EXISTS " + schema);
    }
    // Drops the admin schema alone. The test role's schema and the reg_ tables of the last test
    // stay, and the next run's SetUp removes those tables.
    static void TearDownTestSuite()
    {
        oratest::PgConn c = oratest::direct();
        oratest::drop_schema(c.get(), kAdmin);
    }

    // Cleans up before a test and not after it, so a test that stopped halfway leaves nothing
    // behind that could disturb the next one.
    void SetUp() override
    {
        const std::string s = schema();
        exec("DELETE FROM regio.table_registry; DELETE FROM regio.layers; DROP TABLE IF EXISTS " +
             s + ".reg_empty, " + s + ".reg_rows, " + s + ".a9405, " + s + ".reg_mv");
        // The values serve the test of the largest row id. In reg_rows 17 is the largest beside a
        // negative and a NULL id. In a9405 the ids 2136997887 and 2136999000 are at or over the
        // bound, so 2136997886 is the largest that counts, while reg_mv itself goes up to 10.
        exec("CREATE TABLE " + s +
             ".reg_empty (objectid integer, name varchar(20));"
             "CREATE TABLE " +
             s +
             ".reg_rows (objectid integer, name varchar(20));"
             "INSERT INTO " +
             s +
             ".reg_rows VALUES (3, 'a'), (17, 'b'), (-5, 'c'), (NULL, 'd');"
             "CREATE TABLE " +
             s +
             ".reg_mv (objectid integer);"
             "INSERT INTO " +
             s +
             ".reg_mv VALUES (10);"
             "CREATE TABLE " +
             s +
             ".a9405 (objectid integer, zyl_state_id integer);"
             "INSERT INTO " +
             s +
             ".a9405 VALUES (12, 1), (2136997886, 1), (2136997887, 1), "
             "(2136999000, 2)");
        // A new context for each test, so a scan left open or a transaction left unfinished by one
        // test cannot reach the next.
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
    }

    static std::string schema() { return zyltest::pg_settings().user; }
    std::string exec(const std::string& sql) { return oratest::exec(look_.get(), sql); }
    std::vector<std::string> rows(const std::string& sql)
    {
        return oratest::rows(look_.get(), sql);
    }
    DB_CONTEXT* ctx() { return ctx_.get(); }
    // A snapshot of the registry, one line a row with the fields parted by bars, which tests
    // compare before and after a refused call. The registration date is left out because it is the
    // time of the insert and could not be written into an expected string.
    std::string registry_rows()
    {
        std::string out;
        for (const std::string& r :
             rows("SELECT registration_id, table_name, owner, rowid_column, description, "
                  "object_flags, config_keyword, minimum_id, imv_view_name FROM "
                  "regio.table_registry ORDER BY registration_id"))
            out += r + "\n";
        return out;
    }

    /* The ids a scan delivers until it ends, and the code that ended it. */
    template <class Scan> std::vector<int32_t> ids(Scan scan, int* end)
    {
        std::vector<int32_t> out;
        REGISTRATION r{};
        // A scan is begun with 1 and continued with 0. The limit of 1000 ids stops a scan that
        // would not end; in that case *end holds 0, and the callers' check for VX_STREAM_FINISHED
        // fails instead of the test hanging.
        int code = scan(1, &r);
        for (; code == 0 && out.size() < 1000; code = scan(0, &r))
            out.push_back(r.registration_id);
        *end = code;
        return out;
    }

    // Opened while the fixture object is constructed, which is before SetUp runs, since SetUp
    // already sends its SQL through this connection.
    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
};

// Id 2 is inserted before id 1, so reading 1 first shows that the scan sorts by id and does not
// follow the order of insertion. Registration 1 leaves its optional fields empty and shows how
// they read back; registration 2 fills them.
TEST_F(RegistryPg, InsertedRegistrationReadsBackFieldByField)
{
    REGISTRATION r = registration(2, "REG_ROWS", 0x3 | 0x40);
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
    std::snprintf(r.description, sizeof r.description, "rows of a test");
    std::snprintf(r.config_keyword, sizeof r.config_keyword, "DEFAULTS");
    std::snprintf(r.imv_view_name, sizeof r.imv_view_name, "REG_ROWS_V");
    r.minimum_id = 7;
    r.registration_date = 5; /* not used: the date is the time of the insert */
    // Taken before the insert, so that the stored date must lie between this second and the one in
    // which it is checked. The 5 put into the record above would fall outside.
    const int32_t before = static_cast<int32_t>(std::time(nullptr));
    ASSERT_EQ(DB_sp_registry_def_insert(ctx(), &r), 0) << DB_instance_get_xerr(ctx()).err_msg2;
    ASSERT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(1, "REG_EMPTY", 0))), 0);

    REGISTRATION got{};
    ASSERT_EQ(DB_registration_scan(ctx(), 1, &got), 0);
    EXPECT_STREQ(got.tag, "ReG");
    EXPECT_EQ(got.registration_id, 1);
    EXPECT_STREQ(got.rowid_column, "");
    EXPECT_STREQ(got.description, "");
    EXPECT_STREQ(got.config_keyword, "");
    EXPECT_STREQ(got.imv_view_name, "");
    EXPECT_EQ(got.minimum_id, 1); /* NULL reads as 1 */
    EXPECT_EQ(got.privileges, 0);
    // A value the scan has to overwrite: the same record is used for the next row, where
    // privileges must again be 0.
    got.privileges = 99;
    ASSERT_EQ(DB_registration_scan(ctx(), 0, &got), 0);
    EXPECT_EQ(got.registration_id, 2);
    EXPECT_STREQ(got.table_name, "REG_ROWS");
    EXPECT_EQ(got.owner, owner());
    EXPECT_STREQ(got.database_name, "");
    EXPECT_STREQ(got.rowid_column, "OBJECTID");
    EXPECT_STREQ(got.description, "rows of a test");
    EXPECT_EQ(got.object_flags, 0x43);
    EXPECT_GE(got.registration_date, before);
    EXPECT_LE(got.registration_date, static_cast<int32_t>(std::time(nullptr)));
    EXPECT_STREQ(got.config_keyword, "DEFAULTS");
    EXPECT_EQ(got.minimum_id, 7);
    EXPECT_STREQ(got.imv_view_name, "REG_ROWS_V");
    EXPECT_EQ(got.privileges, 0);
    // The first call after the last row reports the end and closes the scan, so the one after it
    // finds no scan to continue and answers with another code.
    EXPECT_EQ(DB_registration_scan(ctx(), 0, &got), VX_STREAM_FINISHED);
    EXPECT_EQ(DB_registration_scan(ctx(), 0, &got), VX_OUT_OF_CONTEXT);
    /* committed: another session sees both */
    EXPECT_EQ(exec("SELECT count(*) FROM regio.table_registry"), "2");
}

/* What the registry holds of the row-id column and the minimum id after an insert with one
 * set of flags and an update with another. The update keeps the minimum of a user's row-id
 * registration, which a rule storing it under flag 2 alone would erase. */
struct RowidCase {
    // The flags are the one thing that differs between the two calls of a case; the record carries
    // OBJECTID and 9 both times.
    int32_t insert_flags;
    int32_t update_flags;
    const char* after_insert; /* rowid_column|minimum_id */
    const char* after_update;
};

// Either of the flags 0x1 and 0x2 makes the row keep the column and the minimum; with neither,
// both are stored as NULL whatever the record holds. Insert with 0x1 and update with 0x0, for
// example, goes from "OBJECTID|9" to "<null>|<null>", and the reverse step from 0x0 to 0x2 brings
// both values in from the record.
TEST_F(RegistryPg, RowidColumnAndMinimumIdFollowOneRuleForInsertAndUpdate)
{
    const RowidCase cases[] = {
        {0x0, 0x0, "<null>|<null>", "<null>|<null>"},
        {0x1, 0x1, "OBJECTID|9", "OBJECTID|9"}, /* user row ids: the minimum stays */
        {0x2, 0x2, "OBJECTID|9", "OBJECTID|9"}, /* system row ids */
        {0x3, 0x1, "OBJECTID|9", "OBJECTID|9"},
        {0x1, 0x0, "OBJECTID|9", "<null>|<null>"}, /* the column given up */
        {0x0, 0x2, "<null>|<null>", "OBJECTID|9"},
    };
    int32_t id = 10;
    for (const RowidCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.insert_flags) + " then " + std::to_string(c.update_flags));
        // The cases take the ids 11 to 16 and tables named after them. The registry is not emptied
        // between cases, so a repeated id or name would be refused as registered already.
        ++id;
        // SetUp makes no table REG_11 or the like. Writing a registration does not need the table
        // to exist.
        REGISTRATION r = registration(id, "REG_" + std::to_string(id), c.insert_flags);
        std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
        r.minimum_id = 9;
        ASSERT_EQ(DB_sp_registry_def_insert(ctx(), &r), 0) << DB_instance_get_xerr(ctx()).err_msg2;
        const std::string query = "SELECT rowid_column, minimum_id FROM regio.table_registry "
                                  "WHERE registration_id = " +
                                  std::to_string(id);
        EXPECT_EQ(rows(query), std::vector<std::string>{c.after_insert});
        r.object_flags = c.update_flags;
        ASSERT_EQ(DB_sp_registry_def_update(ctx(), &r), 0) << DB_instance_get_xerr(ctx()).err_msg2;
        EXPECT_EQ(rows(query), std::vector<std::string>{c.after_update});
    }
}

// The row is found by its id. The record names the owner SOMEONE, yet the update succeeds and the
// stored names stay, so the record's owner and table name neither decide the right to write nor
// get written. In the expected line, 10 is the decimal form of the flags 0x2 | 0x8.
TEST_F(RegistryPg, UpdateRewritesItsFieldsAndLeavesTheNames)
{
    REGISTRATION r = registration(3, "REG_ROWS", 0x2);
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
    ASSERT_EQ(DB_sp_registry_def_insert(ctx(), &r), 0);
    std::snprintf(r.table_name, sizeof r.table_name, "OTHER");
    std::snprintf(r.owner, sizeof r.owner, "SOMEONE");
    std::snprintf(r.description, sizeof r.description, "changed");
    std::snprintf(r.config_keyword, sizeof r.config_keyword, "KW");
    std::snprintf(r.imv_view_name, sizeof r.imv_view_name, "V3");
    r.object_flags = 0x2 | 0x8;
    r.minimum_id = 40;
    ASSERT_EQ(DB_sp_registry_def_update(ctx(), &r), 0) << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(registry_rows(), "3|REG_ROWS|" + owner() + "|OBJECTID|changed|10|KW|40|V3\n");
}

TEST_F(RegistryPg, RefusedWritesChangeNothing)
{
    ASSERT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(1, "REG_ROWS", 0))), 0);
    // The text that the registry must match again at the end. Registration 2 is added and deleted
    // in between, so it does not show up in the comparison.
    const std::string before = registry_rows();
    /* the same id, the same table under another id */
    EXPECT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(1, "REG_EMPTY", 0))),
              VX_TABLE_REGISTERED);
    // The refusal is a result of the library's own and carries no database error number, although
    // the message names the package procedure that was running.
    EXPECT_EQ(DB_instance_get_xerr(ctx()).ext_error, 0);
    EXPECT_STREQ(DB_instance_get_xerr(ctx()).err_msg1,
                 "Error executing stored procedure regio.registry_util.insert_registration");
    EXPECT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(2, "REG_ROWS", 0))),
              VX_TABLE_REGISTERED);
    EXPECT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(2, "REG_EMPTY", 0))), 0);
    // A rename meets the same rule as an insert: the new name may not be one that is registered
    // under another id.
    EXPECT_EQ(DB_sp_registry_def_change_table_name(ctx(), 2, "REG_ROWS"), VX_TABLE_REGISTERED);
    EXPECT_EQ(DB_sp_registry_def_delete(ctx(), 2), 0);
    EXPECT_EQ(registry_rows(), before);
    /* hostile names reach no statement */
    const char* hostile[] = {"T; DROP TABLE X", "A.B", "", "T'", "\"T\""};
    // Every name is tried in all the places a name can enter: as table, as owner, as row-id column
    // for insert and update, and as the new name of a rename.
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(5, name, 0))),
                  VX_INVALID_IDENTIFIER);
        EXPECT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(5, "T", 0, name))),
                  VX_INVALID_IDENTIFIER);
        // Id 1 and REG_ROWS are registered already, so the insert below could also fail as a
        // duplicate. That it answers VX_INVALID_IDENTIFIER shows the names are checked before the
        // registry is asked.
        REGISTRATION r = registration(1, "REG_ROWS", 0x1);
        // The empty string is replaced by a name with a blank in it, so that this case tests a bad
        // column name and not a missing one.
        std::snprintf(r.rowid_column, sizeof r.rowid_column, "%s", name[0] ? name : "A B");
        EXPECT_EQ(DB_sp_registry_def_insert(ctx(), &r), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(DB_sp_registry_def_update(ctx(), &r), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(DB_sp_registry_def_change_table_name(ctx(), 1, name), VX_INVALID_IDENTIFIER);
    }
    EXPECT_EQ(registry_rows(), before);
}

TEST_F(RegistryPg, AnotherLoginWritesOnlyItsOwnRegistrations)
{
    ASSERT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(1, "REG_ROWS", 0))), 0);
    oratest::SecondLogin other = oratest::second_login(look_.get(), kOther);
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    // Points the second login at the instance the first one uses. Both sessions then work on the
    // same registry, and the refusals below concern rows that are really there.
    cb.admin_schema_name = kAdmin;
    oratest::Opened o = oratest::open_as(kOther, other.password, cb);
    ASSERT_EQ(o.code, 0) << DB_instance_get_xerr(o.ctx.get()).err_msg1;
    DB_CONTEXT* c = o.ctx.get();
    const std::string before = registry_rows();
    // registration() fills in the test user as owner when none is given, so the second login tries
    // here to register a table that belongs to someone else.
    EXPECT_EQ(DB_sp_registry_def_insert(c, ptr(registration(2, "T", 0))), VX_NO_PERMISSIONS);
    EXPECT_NE(std::string(DB_instance_get_xerr(c).err_msg2).find("may not register a table of"),
              std::string::npos)
        << DB_instance_get_xerr(c).err_msg2;
    // For update, rename and delete the owner stored in the registry counts. Registration 1
    // belongs to the test user, so all three are refused for this login.
    EXPECT_EQ(DB_sp_registry_def_update(c, ptr(registration(1, "REG_ROWS", 0x8))),
              VX_NO_PERMISSIONS);
    EXPECT_EQ(DB_sp_registry_def_change_table_name(c, 1, "MINE"), VX_NO_PERMISSIONS);
    EXPECT_EQ(DB_sp_registry_def_delete(c, 1), VX_NO_PERMISSIONS);
    EXPECT_NE(
        std::string(DB_instance_get_xerr(c).err_msg2).find("is not the owner of registration 1"),
        std::string::npos);
    EXPECT_EQ(registry_rows(), before);
    /* its own table */
    EXPECT_EQ(DB_sp_registry_def_insert(c, ptr(registration(2, "T", 0, oratest::upper(kOther)))), 0)
        << DB_instance_get_xerr(c).err_msg2;
    // With itself as owner the same login goes through insert, rename and delete, which shows that
    // the refusals above come from ownership and not from a lack of rights on the registry.
    EXPECT_EQ(DB_sp_registry_def_change_table_name(c, 2, "T2"), 0);
    EXPECT_EQ(exec("SELECT table_name FROM regio.table_registry WHERE registration_id = 2"), "T2");
    EXPECT_EQ(DB_sp_registry_def_delete(c, 2), 0);
    EXPECT_EQ(registry_rows(), before);
}

TEST_F(RegistryPg, DeleteTakesTheModifiedMarksAndRenameKeepsTheRest)
{
    ASSERT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(4, "REG_ROWS", 0))), 0);
    ASSERT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(5, "REG_MV", 0x8))), 0);
    // Marks for both registrations, two for 4 and one for 5, so that the delete of 4 can be seen
    // to take its own marks and leave the other's.
    exec("INSERT INTO regio.mvtables_modified (state_id, registration_id) VALUES (1, 4), (2, 4), "
         "(1, 5)");
    // The rename comes before the delete, and the marks are not looked at in between; what is
    // checked here is that the new name is stored and the flags are kept.
    ASSERT_EQ(DB_sp_registry_def_change_table_name(ctx(), 4, "REG_RENAMED"), 0);
    EXPECT_EQ(exec("SELECT table_name || '|' || object_flags FROM regio.table_registry WHERE "
                   "registration_id = 4"),
              "REG_RENAMED|0");
    ASSERT_EQ(DB_sp_registry_def_delete(ctx(), 4), 0);
    EXPECT_EQ(rows("SELECT registration_id FROM regio.table_registry"),
              std::vector<std::string>{"5"});
    EXPECT_EQ(rows("SELECT registration_id FROM regio.mvtables_modified"),
              std::vector<std::string>{"5"});
    EXPECT_EQ(DB_sp_registry_def_delete(ctx(), 4), 0); /* gone already: nothing to do */
}

TEST_F(RegistryPg, HeldCommitsKeepTheRegistrationInTheCallersTransaction)
{
    {
        // While this object lives, the library's calls leave their work uncommitted in the
        // caller's transaction. It is scoped by the braces, so holding ends before the rollback
        // below.
        HoldCommits hold(ctx());
        ASSERT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(1, "REG_ROWS", 0))), 0);
        // The count comes from the other session, which does not see the uncommitted row.
        EXPECT_EQ(exec("SELECT count(*) FROM regio.table_registry"), "0");
        /* a refusal undoes the call alone */
        EXPECT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(1, "REG_EMPTY", 0))),
                  VX_TABLE_REGISTERED);
    }
    // The end of the hold did not commit by itself; if it had, the rollback would come too late
    // and the row would still be there.
    ASSERT_EQ(db_oci_rollback(ctx()), 0);
    EXPECT_EQ(exec("SELECT count(*) FROM regio.table_registry"), "0");
    {
        HoldCommits hold(ctx());
        // The same steps as above, now ended by a commit. A failed statement in PostgreSQL
        // normally spoils the whole transaction, and then the commit would keep nothing. That
        // REG_ROWS survives shows that the refused insert was undone on its own.
        ASSERT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(1, "REG_ROWS", 0))), 0);
        EXPECT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(1, "REG_EMPTY", 0))),
                  VX_TABLE_REGISTERED);
    }
    ASSERT_EQ(db_oci_commit(ctx()), 0);
    EXPECT_EQ(rows("SELECT table_name FROM regio.table_registry"),
              std::vector<std::string>{"REG_ROWS"});
}

TEST_F(RegistryPg, ScanReadsPastOneFetchAndRestartsWhileOpen)
{
    REGISTRATION r{};
    EXPECT_EQ(DB_registration_scan(ctx(), 1, &r), VX_STREAM_FINISHED);
    EXPECT_EQ(DB_registration_scan(ctx(), 0, &r), VX_OUT_OF_CONTEXT);
    // The ids run downwards from 1000 to 751 as g goes from 0 to 249, so an ascending result
    // cannot come from the order in which the rows were stored.
    exec("INSERT INTO regio.table_registry (registration_id, table_name, owner, object_flags, "
         "registration_date) SELECT 1000 - g, 'T' || g, 'O', 0, 0 FROM generate_series(0, 249) g");
    int end = 0;
    const std::vector<int32_t> all = ids(
        [&](int32_t s, REGISTRATION* out) { return DB_registration_scan(ctx(), s, out); }, &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    ASSERT_EQ(all.size(), 250u);
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], 751 + static_cast<int32_t>(i));
    /* a commit between rows does not end the scan; a start discards the open one */
    ASSERT_EQ(DB_registration_scan(ctx(), 1, &r), 0);
    ASSERT_EQ(db_oci_commit(ctx()), 0);
    ASSERT_EQ(DB_registration_scan(ctx(), 0, &r), 0);
    // The start delivered 751, so the row after the commit is 752; none is skipped or read twice.
    EXPECT_EQ(r.registration_id, 752);
    // Starts while the scan above is still open at 752. The condition leaves the ids 998, 999 and
    // 1000, and the first row delivered is one of the new scan.
    ASSERT_EQ(db_registration_scan_where(ctx(), 1, "registration_id > 997", &r), 0);
    EXPECT_EQ(r.registration_id, 998);
    // The condition matters at the start. A call that continues passes null and still gets rows of
    // the chosen set.
    ASSERT_EQ(db_registration_scan_where(ctx(), 0, nullptr, &r), 0);
    EXPECT_EQ(r.registration_id, 999);
    ASSERT_EQ(db_registration_scan_where(ctx(), 0, nullptr, &r), 0);
    EXPECT_EQ(db_registration_scan_where(ctx(), 0, nullptr, &r), VX_STREAM_FINISHED);
    /* a condition the statement cannot run: -51, the scan closed */
    EXPECT_EQ(db_registration_scan_where(ctx(), 1, "no_such_column = 1", &r), VX_DBMS_ERROR);
    EXPECT_NE(DB_instance_get_xerr(ctx()).ext_error, 0);
    EXPECT_EQ(db_registration_scan_where(ctx(), 0, nullptr, &r), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(DB_registration_scan(nullptr, 1, &r), VX_INVALID_POINTER);
    EXPECT_EQ(DB_registration_scan(ctx(), 1, nullptr), VX_INVALID_POINTER);
}

TEST_F(RegistryPg, BitSetListReadsItsIdsInListsOf150AndSkipsMissingOnes)
{
    /* ids 151 to 450 registered, every third one missing: the first list of 150 ids (1 to
     * 150) finds none, the next ones some */
    exec("INSERT INTO regio.table_registry (registration_id, table_name, owner, object_flags, "
         "registration_date) SELECT g, 'T' || g, 'O', 0, 0 FROM generate_series(151, 450) g "
         "WHERE g % 3 <> 0");
    // Larger than needed: 600 bits, of which the first 400 are set, so the unset end of the set is
    // covered as well.
    Bitmap bits(VXS_Bitmap_Create(600, 0));
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= 400; ++id) {
        // Bit n stands for id n + 1, as ids begin at 1 and bits at 0. Using the id itself as the
        // index would shift the whole list by one.
        VXS_Bitmap_Set(bits.get(), id - 1, 1);
        // What should come back: of the ids 151 to 400, 83 are multiples of three and not
        // registered, which leaves 167.
        if (id > 150 && id % 3 != 0)
            expected.push_back(id);
    }
    int end = 0;
    const std::vector<int32_t> got = ids(
        [&](int32_t s, REGISTRATION* out) {
            return db_registration_list_by_mask(ctx(), s, bits.get(), out);
        },
        &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
    REGISTRATION r{};
    // Continuing a finished list reports the end again. This differs from the plain scan, which
    // answers VX_OUT_OF_CONTEXT once it has ended.
    EXPECT_EQ(db_registration_list_by_mask(ctx(), 0, bits.get(), &r), VX_STREAM_FINISHED);

    Bitmap none(VXS_Bitmap_Create(16, 0));
    EXPECT_EQ(db_registration_list_by_mask(ctx(), 1, none.get(), &r), VX_STREAM_FINISHED);
    /* a null bit set is the whole registry */
    const std::vector<int32_t> all =
        ids([&](int32_t s,
                REGISTRATION* out) { return db_registration_list_by_mask(ctx(), s, nullptr, out); },
            &end);
    // The 300 ids from 151 to 450 less the 100 multiples of three. Ids over 400 are among them,
    // which the bit set would have left out.
    EXPECT_EQ(all.size(), 200u);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    /* a plain scan started in the middle of a list ends the list */
    ASSERT_EQ(db_registration_list_by_mask(ctx(), 1, bits.get(), &r), 0);
    ASSERT_EQ(DB_registration_scan(ctx(), 1, &r), 0);
    EXPECT_EQ(r.registration_id, 151);
    // One row is read already, and 199 more make the 200 of the whole registry. The list has 167,
    // so this loop would fail if the plain scan had gone on with the list's rows.
    for (int i = 0; i < 199; ++i)
        ASSERT_EQ(DB_registration_scan(ctx(), 0, &r), 0);
    EXPECT_EQ(db_registration_list_by_mask(ctx(), 0, bits.get(), &r), VX_STREAM_FINISHED);
}

TEST_F(RegistryPg, LargestRowIdCountsAddsRowsBelowTheBound)
{
    const std::string s = oratest::upper(schema());
    struct Case {
        const char* table;
        int32_t id;
        int32_t flags;
        const char* column;
        int code;
        uint32_t max;
    };
    // The two REG_MV cases differ in the flag 0x8 alone. With it, the adds table a9405, named
    // after the registration id, counts too and gives 2136997886; without it the answer is the 10
    // of the table itself. The last four cases are refusals, and each has a code of its own.
    const Case cases[] = {
        {"REG_EMPTY", 1, 0x2, "OBJECTID", 0, 0},
        {"REG_ROWS", 2, 0x2, "OBJECTID", 0, 17},
        {"REG_MV", 9405, 0xa, "OBJECTID", 0, 2136997886},
        {"REG_MV", 9405, 0x2, "OBJECTID", 0, 10},
        {"REG_GONE", 3, 0x2, "OBJECTID", VX_TABLE_NOT_FOUND, 0},
        {"REG_ROWS", 2, 0x2, "NO_SUCH", VX_COLUMN_NOT_FOUND, 0},
        {"REG_ROWS", 2, 0x2, "NAME) FROM X; --", VX_INVALID_IDENTIFIER, 0},
        {"REG_ROWS", 2, 0x0, "", VX_INVALID_PARAM_VALUE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.column);
        REGISTRATION r = registration(c.id, c.table, c.flags);
        std::snprintf(r.rowid_column, sizeof r.rowid_column, "%s", c.column);
        // A value that none of the cases expects. The refused calls must set the result to 0 and
        // not leave it as it was.
        uint32_t max = 77;
        EXPECT_EQ(DB_registered_table_get_max_rowid(ctx(), &r, &max), c.code);
        EXPECT_EQ(max, c.max);
    }
}

TEST_F(RegistryPg, TableCheckSelectsTheUsersRowIdColumnOrEverything)
{
    struct Case {
        const char* table;
        int32_t flags;
        const char* column;
        int code;
    };
    // The column is looked for when flag 0x1 stands without 0x2. That is why the missing column
    // NO_SUCH is an error under 0x1 and passes under 0x3.
    const Case cases[] = {
        {"REG_ROWS", 0x0, "", 0},
        {"REG_ROWS", 0x1, "OBJECTID", 0},
        {"REG_ROWS", 0x1, "NO_SUCH", VX_COLUMN_NOT_FOUND},
        {"REG_ROWS", 0x3, "NO_SUCH", 0}, /* the system's column: made later */
        {"REG_GONE", 0x0, "", VX_TABLE_NOT_FOUND},
        {"REG_ROWS; DROP TABLE REG_ROWS", 0x0, "", VX_INVALID_IDENTIFIER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.column);
        REGISTRATION r = registration(0, c.table, c.flags);
        std::snprintf(r.rowid_column, sizeof r.rowid_column, "%s", c.column);
        EXPECT_EQ(DB_registration_verify_table(ctx(), &r), c.code);
    }
    // The hostile name contained a DROP TABLE for this table; its four rows, the one with the NULL
    // id included, are still there.
    EXPECT_EQ(exec("SELECT count(*) FROM " + schema() + ".reg_rows"), "4");

    oratest::SecondLogin other = oratest::second_login(look_.get(), kOther);
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = kAdmin;
    oratest::Opened o = oratest::open_as(kOther, other.password, cb);
    ASSERT_EQ(o.code, 0);
    // Use of the schema is granted first, so the refusal that follows is about the missing SELECT
    // on the table, and granting just that turns the answer into 0.
    exec("GRANT USAGE ON SCHEMA " + schema() + " TO " + kOther);
    EXPECT_EQ(DB_registration_verify_table(o.ctx.get(), ptr(registration(0, "REG_ROWS", 0))),
              VX_NO_PERMISSIONS);
    exec("GRANT SELECT ON " + schema() + ".reg_rows TO " + kOther);
    EXPECT_EQ(DB_registration_verify_table(o.ctx.get(), ptr(registration(0, "REG_ROWS", 0))), 0);
    exec("REVOKE SELECT ON " + schema() + ".reg_rows FROM " + kOther);
}

TEST_F(RegistryPg, PermissionsAreReadForRecordsThatAskForThem)
{
    oratest::SecondLogin other = oratest::second_login(look_.get(), kOther);
    exec("GRANT USAGE ON SCHEMA " + schema() + " TO " + kOther + "; GRANT SELECT, UPDATE ON " +
         schema() + ".reg_rows TO " + kOther);
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = kAdmin;
    oratest::Opened o = oratest::open_as(kOther, other.password, cb);
    ASSERT_EQ(o.code, 0);
    // A privileges value of -1 asks for the entry to be filled in; other values are taken as
    // known. REG_ROWS appears twice to show that this is decided for each record and not for each
    // table.
    std::vector<REGISTRATION> list = {
        registration(1, "REG_ROWS", 0), registration(2, "REG_EMPTY", 0),
        registration(3, "REG_ROWS", 0), registration(4, "BAD NAME", 0)};
    list[0].privileges = -1;
    list[1].privileges = -1;
    list[2].privileges = 8; /* known already: left alone */
    list[3].privileges = -1;
    EXPECT_EQ(DB_registration_list_get_permissions(o.ctx.get(), list.data(), 4), 0);
    // SELECT is 0x2 and UPDATE is 0x4, the two that were granted above.
    EXPECT_EQ(list[0].privileges, 0x2 | 0x4);
    EXPECT_EQ(list[1].privileges, 0); /* no use of it at all */
    EXPECT_EQ(list[2].privileges, 8);
    // A name that is no identifier does not fail the whole call. Its record keeps the -1, so a
    // caller has to expect that value after a result of 0.
    EXPECT_EQ(list[3].privileges, -1);
    list[0].privileges = -1;
    EXPECT_EQ(DB_registration_list_get_permissions(ctx(), list.data(), 1), 0);
    // All four bits from 0x2 to 0x10 (2 + 4 + 8 + 16 = 30), without a grant having been made.
    EXPECT_EQ(list[0].privileges, 0x1e); /* the owner */
    exec("REVOKE ALL ON " + schema() + ".reg_rows FROM " + kOther);
}

TEST_F(RegistryPg, LayersAreRegisteredInLayerIdOrderAfterTheLargestId)
{
    // SetUp empties the layers and the registry but not this table, so the row may be left from an
    // earlier test; ON CONFLICT keeps the insert from failing then. The layers below refer to srid
    // 0.
    exec("INSERT INTO regio.spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
         "falsem, munits, srtext) VALUES (0, 0, 0, 1, 0, 1, 0, 1, 'UNKNOWN') ON CONFLICT DO "
         "NOTHING");
    // Stored in the order 30, 10, 20, so that numbering by layer id can be told from numbering by
    // the order of the rows.
    exec("INSERT INTO regio.layers (layer_id, description, owner, table_name, spatial_column, "
         "eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, "
         "layer_config, srid, base_layer_id) VALUES "
         "(30, 'c', 'O', 'TC', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1, 300, 'DEFAULTS', 0, 0),"
         "(10, 'a', 'O', 'TA', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1, 100, NULL, 0, 0),"
         "(20, NULL, 'O', 'TB', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1, 200, 'KW', 0, 0)");
    // TB is registered beforehand with id 5, which is also the largest id at that time. Unlike the
    // second login in the test above, the test user can register a table of another owner, here
    // 'O'.
    ASSERT_EQ(DB_sp_registry_def_insert(ctx(), ptr(registration(5, "TB", 0x4, "O"))), 0);
    int32_t count = -1;
    ASSERT_EQ(DB_registry_load_from_layers(ctx(), 0, &count), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    // Three, although TB was registered already and two rows were added.
    EXPECT_EQ(count, 3);
    // TA of layer 10 gets 5 + 1 = 6 and TC of layer 30 gets 7, with the layers' creation dates 100
    // and 300 as their own. TB keeps id 5 and the date of its insert, which is read back here
    // because it cannot be known beforehand.
    EXPECT_EQ(rows("SELECT registration_id, table_name, object_flags, registration_date, "
                   "description, config_keyword FROM regio.table_registry ORDER BY 1"),
              (std::vector<std::string>{"5|TB|4|" +
                                            exec("SELECT registration_date FROM "
                                                 "regio.table_registry WHERE "
                                                 "registration_id = 5") +
                                            "|<null>|<null>",
                                        "6|TA|4|100|a|<null>", "7|TC|4|300|c|DEFAULTS"}));
    // With the flag set, the registry is emptied first. The numbering then begins at 1, and TB
    // loses the id 5 it had and becomes 2 by its layer id.
    ASSERT_EQ(DB_registry_load_from_layers(ctx(), 1, &count), 0);
    EXPECT_EQ(rows("SELECT registration_id, table_name FROM regio.table_registry ORDER BY 1"),
              (std::vector<std::string>{"1|TA", "2|TB", "3|TC"}));
}

// A plain TEST without the fixture, since these functions take no context and need no database.
TEST(RegistryObsolete, TheOlderEntryPointsRefuseWithTheirNames)
{
    struct Case {
        int (*call)();
        const char* name;
    };
    const Case cases[] = {{DB_registry_def_insert, "DB_registry_def_insert"},
                          {DB_registry_def_update, "DB_registry_def_update"},
                          {DB_registry_def_delete, "DB_registry_def_delete"},
                          {DB_registry_def_change_table_name, "DB_registry_def_change_table_name"}};
    for (const Case& c : cases) {
        // Google Test allows one capture of stderr at a time, so each must be fetched before the
        // next round of the loop starts another.
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(), VX_OPERATION_FAILED);
        // Compared as a whole: the message has no line end, and nothing else may be written to
        // stderr.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Obsolete function ") + c.name + "() called!");
    }
}

} // namespace
