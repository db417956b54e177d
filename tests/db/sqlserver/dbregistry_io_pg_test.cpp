/*
 * tests/db/sqlserver/dbregistry_io_pg_test.cpp
 *    The registry scans and the largest row id of registered tables, on an instance in the
 *    schema rdp_reg with four registrations of the test role's tables, inserted out of order:
 *    1 RDP_REG_EMPTY (no rows, NULL texts), 2 RDP_REG_ROWS (every column set), 5 RDP_REG_GONE
 *    (no table) and 9405 RDP_REG_MV (multiversioned, with its adds table a9405).
 *
 *    scan:     id order, the decoded record, -4 at the end then -14, a restart while open
 *    mask:     set bits choose ids (bit i: id i + 1), no set bit -4 without a statement, no
 *              bit set at all scans everything
 *    max rowid: empty 0, plain, multiversioned with adds rows above the bound, missing table
 *              and column, refused names
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/bitmap.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;

const char* const kSchema = "rdp_reg";
// IF EXISTS lets the same text run before the first creation and after an aborted run. The closing
// semicolon is needed because both users append further statements directly behind it.
const char* const kDropTables =
    "DROP TABLE IF EXISTS zyltest.rdp_reg_empty, zyltest.rdp_reg_rows, zyltest.rdp_reg_mv, "
    "zyltest.a9405;";

// Deleter that lets a unique_ptr release a bitmap through VXS_Bitmap_Destroy. unique_ptr does not
// call it for a null pointer.
struct FreeBitmap {
    void operator()(VXS_Bitmap* b) const noexcept { VXS_Bitmap_Destroy(b); }
};
using Bitmap = std::unique_ptr<VXS_Bitmap, FreeBitmap>;

// Builds the mask for db_registration_list_by_mask from bit positions. The tests pass positions 0
// to 15, which stand for ids 1 to 16, so registration 9405 is out of reach of these masks. An
// empty list gives a mask in which no bit was set.
Bitmap bits(const std::vector<int32_t>& set)
{
    Bitmap b(VXS_Bitmap_Create(16, 0));
    for (int32_t i : set)
        VXS_Bitmap_Set(b.get(), i, 1);
    return b;
}

// Fixture for reading the registry. The instance and its four registrations are made once for the
// suite, and the tests must leave them unchanged because they share them. Each test gets its own
// context, so a scan left open by one test does not reach the next.
class RegistryPg : public ::testing::Test {
protected:
    // The instance comes first because the last INSERT writes into its zyl_table_registry. The row
    // ids are chosen so that each source gives a different maximum: 17 in rdp_reg_rows, 10 in the
    // base table rdp_reg_mv and 12 in its adds table a9405, once the two very large ids there are
    // left out.
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        exec(c.get(),
             std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDropTables +
                 "CREATE TABLE zyltest.rdp_reg_empty (objectid integer);"
                 "CREATE TABLE zyltest.rdp_reg_rows (objectid integer, name varchar(20));"
                 "INSERT INTO zyltest.rdp_reg_rows VALUES (3, 'a'), (17, 'b'), (-5, 'c');"
                 "CREATE TABLE zyltest.rdp_reg_mv (objectid integer);"
                 "INSERT INTO zyltest.rdp_reg_mv VALUES (10);"
                 "CREATE TABLE zyltest.a9405 (objectid integer, zyl_state_id integer);"
                 "INSERT INTO zyltest.a9405 VALUES (12, 1), (2136997887, 1), (2136999000, 2);"
                 "INSERT INTO rdp_reg.zyl_table_registry (registration_id, database_name, "
                 "table_name, owner, rowid_column, description, object_flags, "
                 "registration_date, config_keyword, minimum_id, imv_view_name) VALUES "
                 "(9405, upper(current_database()), 'RDP_REG_MV', 'ZYLTEST', 'OBJECTID', NULL, "
                 "11, 400, NULL, NULL, NULL),"
                 "(5, upper(current_database()), 'RDP_REG_GONE', 'ZYLTEST', 'OBJECTID', NULL, 3, "
                 "300, NULL, NULL, NULL),"
                 "(1, NULL, 'RDP_REG_EMPTY', 'ZYLTEST', NULL, NULL, 3, 100, NULL, NULL, NULL),"
                 "(2, upper(current_database()), 'RDP_REG_ROWS', 'ZYLTEST', 'OBJECTID', 'rows', "
                 "67, 200, 'DEFAULTS', 7, 'RDP_REG_ROWS_V')");
    }
    // The tables live in zyltest, so CASCADE on the instance schema would not remove them; they
    // are dropped by name first. The schema zyltest itself stays.
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        /* other suites find the instance by its layers table: leave none behind */
        exec(c.get(), std::string(kDropTables) + "DROP SCHEMA " + kSchema + " CASCADE");
    }

    // A fatal failure here makes gtest skip the test body, so the tests can use ctx_ without
    // checking it again.
    void SetUp() override
    {
        ctx_ = dbtest::open_instance(kSchema);
        ASSERT_NE(ctx_, nullptr);
    }

    /* The ids a scan delivers until it ends, and the code that ended it. */
    template <class Scan>
    std::vector<int32_t> ids(Scan scan, int* end)
    {
        std::vector<int32_t> out;
        REGISTRATION r{};
        // The first call passes 1 to start the scan, the later ones 0 to fetch the next row. If
        // the start itself fails, the list stays empty and that code is reported.
        int code = scan(1, &r);
        // The limit of 100 rows turns a scan that never ends into a failed comparison instead of a
        // hanging test. In that case the reported code is still 0.
        for (; code == 0 && out.size() < 100; code = scan(0, &r))
            out.push_back(r.registration_id);
        *end = code;
        return out;
    }

    // Builds a record by hand instead of reading it from the registry, so a test can combine a
    // table with any id and flags, such as RDP_REG_ROWS with 9406, which is not registered. Fields
    // not set here stay zero.
    REGISTRATION registration(int32_t id, const char* table, int32_t flags)
    {
        REGISTRATION r{};
        r.registration_id = id;
        // The name must be that of the connected database, because the row id lookup refuses a
        // record of another one. At most 31 characters are copied.
        std::snprintf(r.database_name, sizeof r.database_name, "%.31s",
                      ctx_->current_database);
        std::snprintf(r.owner, sizeof r.owner, "ZYLTEST");
        std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
        std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
        r.object_flags = flags;
        return r;
    }

    // Holds the state of the registry scan (registry_scan, registry_scan_open) between calls, so
    // one context carries one position in the registry.
    dbtest::Context ctx_;
};

TEST_F(RegistryPg, ScanDeliversEveryRowInIdOrderThenEnds)
{
    int end = 0;
    const auto got = ids([this](int32_t s, REGISTRATION* r) {
        return DB_registration_scan(ctx_.get(), s, r);
    }, &end);
    EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 5, 9405}));
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    REGISTRATION r{};
    // Reaching the end also closes the scan. A further fetch is therefore refused as out of
    // context and does not report the end a second time.
    EXPECT_EQ(DB_registration_scan(ctx_.get(), 0, &r), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(ctx_->registry_scan_open, 0);
}

// The context is fresh from SetUp, so no scan is open. The two null pointer cases pass 1 as start,
// so a missing start cannot be the reason for their refusal.
TEST_F(RegistryPg, NextRowWithoutAStartIsOutOfContext)
{
    REGISTRATION r{};
    EXPECT_EQ(DB_registration_scan(ctx_.get(), 0, &r), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(DB_registration_scan(nullptr, 1, &r), VX_INVALID_POINTER);
    EXPECT_EQ(DB_registration_scan(ctx_.get(), 1, nullptr), VX_INVALID_POINTER);
}

TEST_F(RegistryPg, RowsAreDecodedWithNullsEmptyAndMinimumIdOne)
{
    REGISTRATION r;
    std::memset(&r, 0x5a, sizeof r); /* every field must be written */
    ASSERT_EQ(DB_registration_scan(ctx_.get(), 1, &r), 0);
    // Both strings are built with an explicit length of 4, so the zero byte at the end of the tag
    // is compared too.
    EXPECT_EQ(std::string(r.tag, 4), std::string("ReG\0", 4));
    EXPECT_EQ(r.registration_id, 1);
    EXPECT_STREQ(r.database_name, "");
    EXPECT_STREQ(r.table_name, "RDP_REG_EMPTY");
    EXPECT_STREQ(r.rowid_column, "");
    EXPECT_STREQ(r.description, "");
    EXPECT_STREQ(r.config_keyword, "");
    EXPECT_STREQ(r.imv_view_name, "");
    // The row holds NULL here; unlike the texts, which become empty, a missing minimum id is read
    // as 1.
    EXPECT_EQ(r.minimum_id, 1);
    // The fixture's INSERT supplies no privileges. The scan has to clear the 0x5a filling all the
    // same.
    EXPECT_EQ(r.privileges, 0);

    // The record still holds row 1, whose texts were mostly empty, so the values below can come
    // from this second fetch alone.
    ASSERT_EQ(DB_registration_scan(ctx_.get(), 0, &r), 0);
    EXPECT_EQ(r.registration_id, 2);
    // The registry row stores the name in upper case while the context may hold it in another
    // case, hence the comparison without case.
    EXPECT_STRCASEEQ(r.database_name, ctx_->current_database);
    EXPECT_STREQ(r.table_name, "RDP_REG_ROWS");
    EXPECT_STREQ(r.owner, "ZYLTEST");
    EXPECT_STREQ(r.rowid_column, "OBJECTID");
    EXPECT_STREQ(r.description, "rows");
    EXPECT_EQ(r.object_flags, 67);
    EXPECT_EQ(r.registration_date, 200);
    EXPECT_STREQ(r.config_keyword, "DEFAULTS");
    EXPECT_EQ(r.minimum_id, 7);
    EXPECT_STREQ(r.imv_view_name, "RDP_REG_ROWS_V");
    EXPECT_EQ(r.privileges, 0);
}

// Two rows are taken before the restart. If the second start merely continued, the list would be
// 5, 9405 instead of beginning at 1 again.
TEST_F(RegistryPg, AStartWhileAScanIsOpenBeginsAgain)
{
    REGISTRATION r{};
    ASSERT_EQ(DB_registration_scan(ctx_.get(), 1, &r), 0);
    ASSERT_EQ(DB_registration_scan(ctx_.get(), 0, &r), 0);
    ASSERT_EQ(r.registration_id, 2);
    int end = 0;
    const auto got = ids([this](int32_t s, REGISTRATION* rec) {
        return DB_registration_scan(ctx_.get(), s, rec);
    }, &end);
    EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 5, 9405}));
    EXPECT_EQ(end, VX_STREAM_FINISHED);
}

// The rollback falls between two fetches. The scan must neither end nor rewind with the
// transaction: id 1 comes before it and id 2 after it.
TEST_F(RegistryPg, ScanOutlivesARollbackOfTheConnection)
{
    REGISTRATION r{};
    ASSERT_EQ(DB_registration_scan(ctx_.get(), 1, &r), 0);
    ASSERT_EQ(db_rollback(ctx_.get()), 0);
    ASSERT_EQ(DB_registration_scan(ctx_.get(), 0, &r), 0);
    EXPECT_EQ(r.registration_id, 2);
}

TEST_F(RegistryPg, MaskChoosesTheIdsOfItsSetBits)
{
    struct Case {
        std::vector<int32_t> bits;
        std::vector<int32_t> ids;
    };
    // Worked example: bits 0 and 4 choose ids 1 and 5. Chosen ids without a registration are
    // passed over silently, so a mask may deliver fewer rows than it has bits, or none, and still
    // end normally.
    const Case cases[] = {
        {{0, 4}, {1, 5}},
        {{1, 8}, {2}},   /* id 9 has no row */
        {{15}, {}},      /* id 16 neither */
    };
    for (const Case& c : cases) {
        // Declared outside the lambda because each fetch passes the mask again; it has to live
        // until the scan has ended.
        Bitmap b = bits(c.bits);
        int end = 0;
        const auto got = ids([&](int32_t s, REGISTRATION* r) {
            return db_registration_list_by_mask(ctx_.get(), s, b.get(), r);
        }, &end);
        EXPECT_EQ(got, c.ids);
        EXPECT_EQ(end, VX_STREAM_FINISHED);
    }
}

TEST_F(RegistryPg, MaskWithoutASetBitEndsAtOnceWithoutAStatement)
{
    // The check on registry_scan below needs a context on which no scan has run yet, so no other
    // scan may be placed before it in this test.
    Bitmap none = bits({});
    REGISTRATION r{};
    EXPECT_EQ(db_registration_list_by_mask(ctx_.get(), 1, none.get(), &r), VX_STREAM_FINISHED);
    EXPECT_EQ(ctx_->registry_scan, nullptr); /* no cursor was ever made */
}

// A null mask means no restriction, in contrast to a mask without set bits, which delivers
// nothing. The result includes 9405, which the 16-bit masks above cannot name.
TEST_F(RegistryPg, NoMaskScansTheWholeRegistry)
{
    int end = 0;
    const auto got = ids([this](int32_t s, REGISTRATION* r) {
        return db_registration_list_by_mask(ctx_.get(), s, nullptr, r);
    }, &end);
    EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 5, 9405}));
    EXPECT_EQ(end, VX_STREAM_FINISHED);
}

TEST_F(RegistryPg, LargestRowIdOfRegisteredTables)
{
    struct Case {
        const char* table;
        int32_t id;
        int32_t flags;
        int code;
        uint32_t max;
    };
    // The flags decide whether the adds table counts: 11 is 3 with bit 8 added. For RDP_REG_MV the
    // value 11 gives the larger of 10 and 12, while 3 gives 10. The adds table is named after the
    // id, so 9406 looks for a9406, and its absence fails the call although the base table could
    // have answered 17.
    const Case cases[] = {
        {"RDP_REG_EMPTY", 1, 3, 0, 0},
        {"RDP_REG_ROWS", 2, 3, 0, 17},
        /* the adds rows at and above 2136997887 do not count */
        {"RDP_REG_MV", 9405, 11, 0, 12},
        /* not multiversioned: the adds table is not read */
        {"RDP_REG_MV", 9405, 3, 0, 10},
        {"RDP_REG_GONE", 5, 3, VX_TABLE_NOT_FOUND, 0},
        /* multiversioned, but its adds table is missing */
        {"RDP_REG_ROWS", 9406, 11, VX_TABLE_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        REGISTRATION r = registration(c.id, c.table, c.flags);
        // The start value 99 is no expected result, so it shows that the output is written in each
        // case, including the failing ones, which must set it to 0.
        uint32_t max = 99;
        EXPECT_EQ(DB_registered_table_get_max_rowid(ctx_.get(), &r, &max), c.code) << c.table;
        EXPECT_EQ(max, c.max) << c.table;
    }
}

// Each refused record is a copy of the valid one with a single field changed, so the code returned
// can be traced to that field.
TEST_F(RegistryPg, LargestRowIdRefusesWhatCannotBeRead)
{
    uint32_t max = 0;
    REGISTRATION r = registration(2, "RDP_REG_ROWS", 3);
    EXPECT_EQ(DB_registered_table_get_max_rowid(ctx_.get(), nullptr, &max), VX_INVALID_POINTER);
    EXPECT_EQ(DB_registered_table_get_max_rowid(ctx_.get(), &r, nullptr), VX_INVALID_POINTER);

    // An empty column name counts as a missing parameter, not as a malformed identifier, and has
    // its own code.
    REGISTRATION no_column = r;
    no_column.rowid_column[0] = '\0';
    EXPECT_EQ(DB_registered_table_get_max_rowid(ctx_.get(), &no_column, &max),
              VX_INVALID_PARAM_VALUE);
    // NO_SUCH is well formed, so the refusal has to come from the table's lack of such a column.
    // The next record fails earlier, on the form of the name.
    REGISTRATION missing_column = r;
    std::snprintf(missing_column.rowid_column, sizeof missing_column.rowid_column, "NO_SUCH");
    EXPECT_EQ(DB_registered_table_get_max_rowid(ctx_.get(), &missing_column, &max),
              VX_COLUMN_NOT_FOUND);
    REGISTRATION bad_column = r;
    std::snprintf(bad_column.rowid_column, sizeof bad_column.rowid_column, "1); DROP TABLE x;--");
    EXPECT_EQ(DB_registered_table_get_max_rowid(ctx_.get(), &bad_column, &max),
              VX_INVALID_IDENTIFIER);
    REGISTRATION bad_owner = r;
    std::snprintf(bad_owner.owner, sizeof bad_owner.owner, "a b");
    EXPECT_EQ(DB_registered_table_get_max_rowid(ctx_.get(), &bad_owner, &max),
              VX_INVALID_IDENTIFIER);
    // Relies on the test connection using a database with a name other than postgres.
    REGISTRATION other_db = r;
    std::snprintf(other_db.database_name, sizeof other_db.database_name, "POSTGRES");
    EXPECT_EQ(DB_registered_table_get_max_rowid(ctx_.get(), &other_db, &max),
              VX_INVALID_DATABASE);
}

}  // namespace

/* ---- registry writes, permissions and verification, on an instance in rdp_regw ---- */

namespace {

// Separate from rdp_reg because these tests empty and rewrite the registry, which would destroy
// the fixed rows the scan tests depend on.
const char* const kWriteSchema = "rdp_regw";
const char* const kWriteTables = "DROP TABLE IF EXISTS zyltest.rdp_w_rows, zyltest.rdp_w_two;";

// Fixture for calls that change the registry. The calls under test go through ctx_, while direct_
// is a second connection that clears the registry and checks results from outside. Each test
// starts with an empty registry, so row counts can be compared with exact numbers.
class RegistryWritesPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kWriteSchema);
        exec(c.get(), std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kWriteTables +
                          "CREATE TABLE zyltest.rdp_w_rows (objectid integer, name text);"
                          "CREATE TABLE zyltest.rdp_w_two (objectid integer)");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kWriteTables) + "DROP SCHEMA " + kWriteSchema + " CASCADE");
    }
    void SetUp() override
    {
        ctx_ = dbtest::open_instance(kWriteSchema);
        ASSERT_NE(ctx_, nullptr);
        // Clearing before each test, not after it, also removes rows left by a test that stopped
        // at a failed assertion.
        exec(direct_.get(), std::string("DELETE FROM ") + kWriteSchema + ".zyl_table_registry");
    }

    // Gives a record that can be inserted as it stands. Flags 1 mean a row id column kept by the
    // user, which the verification then looks up. The registration date stays 0, because the
    // insert sets the time itself.
    REGISTRATION registration(int32_t id, const char* table)
    {
        REGISTRATION r{};
        r.registration_id = id;
        std::snprintf(r.database_name, sizeof r.database_name, "%.31s", ctx_->current_database);
        std::snprintf(r.owner, sizeof r.owner, "ZYLTEST");
        std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
        std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
        std::snprintf(r.description, sizeof r.description, "rows");
        r.object_flags = 1;
        r.minimum_id = 1;
        return r;
    }

    // Counts over the second connection, so a row that ctx_ has written but not committed is not
    // included.
    int32_t registry_rows()
    {
        return dbinit_test::int_value(direct_.get(), std::string("SELECT count(*) FROM ") +
                                                         kWriteSchema + ".zyl_table_registry");
    }

    dbtest::Context ctx_;
    // Initialised with the fixture object and thus ready before SetUp, which already uses it.
    dbtest::PgConn direct_ = dbtest::direct();
};

TEST_F(RegistryWritesPg, InsertCommitsAndRefusesDuplicatesAndStrangers)
{
    REGISTRATION r = registration(30, "RDP_W_ROWS");
    std::snprintf(r.owner, sizeof r.owner, "zyltest"); /* written as the connection's user */
    ASSERT_EQ(DB_sp_registry_def_insert(ctx_.get(), &r), 0);
    EXPECT_EQ(registry_rows(), 1); /* committed: seen from outside */
    REGISTRATION back{};
    ASSERT_EQ(DB_registration_scan(ctx_.get(), 1, &back), 0);
    EXPECT_EQ(back.registration_id, 30);
    EXPECT_STREQ(back.owner, "ZYLTEST");
    EXPECT_STREQ(back.imv_view_name, "");
    // The record was passed with date 0, so a value near the present proves that the insert filled
    // it in. The 60 seconds allow for slow runs and small clock differences.
    EXPECT_NEAR(back.registration_date, static_cast<double>(std::time(nullptr)), 60);

    // The id and the table name must each be unique: the first record repeats the id with a free
    // table, the second repeats the table with a free id.
    REGISTRATION same_id = registration(30, "RDP_W_TWO");
    EXPECT_EQ(DB_sp_registry_def_insert(ctx_.get(), &same_id), VX_TABLE_REGISTERED);
    REGISTRATION same_table = registration(31, "RDP_W_ROWS");
    EXPECT_EQ(DB_sp_registry_def_insert(ctx_.get(), &same_table), VX_TABLE_REGISTERED);
    EXPECT_EQ(registry_rows(), 1);
    // The scan above stopped after one row and is still open. Starting with 1 is needed to read
    // the first row again; a 0 would move on past it.
    ASSERT_EQ(DB_registration_scan(ctx_.get(), 1, &back), 0);
    EXPECT_STREQ(back.table_name, "RDP_W_ROWS"); /* the existing row is unchanged */

    // Id 32 and RDP_W_TWO are both free, so this refusal and the next cannot be mistaken for a
    // duplicate.
    REGISTRATION other_db = registration(32, "RDP_W_TWO");
    std::snprintf(other_db.database_name, sizeof other_db.database_name, "POSTGRES");
    EXPECT_EQ(DB_sp_registry_def_insert(ctx_.get(), &other_db), VX_INVALID_DATABASE);
    REGISTRATION other_owner = registration(32, "RDP_W_TWO");
    std::snprintf(other_owner.owner, sizeof other_owner.owner, "SOMEONE");
    EXPECT_EQ(DB_sp_registry_def_insert(ctx_.get(), &other_owner), VX_NOT_TABLE_OWNER);
    // The digits count the positions: the name has 33 characters and is refused for its length.
    REGISTRATION long_name = registration(32, "T23456789012345678901234567890123");
    EXPECT_EQ(DB_sp_registry_def_insert(ctx_.get(), &long_name), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(registry_rows(), 1);
}

TEST_F(RegistryWritesPg, UpdateRenameAndDelete)
{
    REGISTRATION a = registration(40, "RDP_W_ROWS");
    REGISTRATION b = registration(41, "RDP_W_TWO");
    ASSERT_EQ(DB_sp_registry_def_insert(ctx_.get(), &a), 0);
    ASSERT_EQ(DB_sp_registry_def_insert(ctx_.get(), &b), 0);
    // The id and the table name stay as inserted; the changed fields are read back below.
    a.object_flags = 3;
    std::snprintf(a.description, sizeof a.description, "changed");
    std::snprintf(a.imv_view_name, sizeof a.imv_view_name, "RDP_W_ROWS_V");
    a.minimum_id = 9;
    ASSERT_EQ(DB_sp_registry_def_update(ctx_.get(), &a), 0);
    REGISTRATION back{};
    // The scan runs in id order, so its first row is registration 40, the one just updated.
    ASSERT_EQ(DB_registration_scan(ctx_.get(), 1, &back), 0);
    EXPECT_EQ(back.object_flags, 3);
    EXPECT_STREQ(back.description, "changed");
    EXPECT_STREQ(back.imv_view_name, "RDP_W_ROWS_V");
    EXPECT_EQ(back.minimum_id, 9);

    // The name belongs to registration 40, so 41 may not take it. The rename that follows succeeds
    // although the fixture creates no table RDP_W_NEW.
    EXPECT_EQ(DB_sp_registry_def_change_table_name(ctx_.get(), 41, "RDP_W_ROWS"),
              VX_TABLE_REGISTERED);
    ASSERT_EQ(DB_sp_registry_def_change_table_name(ctx_.get(), 41, "RDP_W_NEW"), 0);
    EXPECT_EQ(dbinit_test::value(direct_.get(), std::string("SELECT table_name FROM ") +
                                                    kWriteSchema +
                                                    ".zyl_table_registry WHERE registration_id = 41"),
              "RDP_W_NEW");
    ASSERT_EQ(DB_sp_registry_def_delete(ctx_.get(), 40), 0);
    EXPECT_EQ(registry_rows(), 1);
}

TEST_F(RegistryWritesPg, ObsoleteEntryPointsRefuse)
{
    REGISTRATION r = registration(50, "RDP_W_ROWS");
    // GetCapturedStderr ends the capture, so each message that is compared needs a capture of its
    // own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(DB_registry_def_insert(ctx_.get(), &r), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Obsolete function DB_registry_def_insert() called!");
    testing::internal::CaptureStderr();
    EXPECT_EQ(DB_registry_def_change_table_name(ctx_.get(), 50, "X"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Obsolete function DB_registry_def_change_table_name() called!");
    // For these two the return code alone is checked; nothing captures their error output.
    EXPECT_EQ(DB_registry_def_update(ctx_.get(), &r), -1);
    EXPECT_EQ(DB_registry_def_delete(ctx_.get(), 50), -1);
    EXPECT_EQ(registry_rows(), 0);
}

TEST_F(RegistryWritesPg, PermissionsAreAskedOnlyWhereUnknown)
{
    REGISTRATION list[3] = {registration(1, "RDP_W_ROWS"), registration(2, "RDP_W_TWO"),
                            registration(3, "RDP_W_GONE")};
    // The value -1 marks privileges as unknown and makes the call ask the database. Any entry with
    // another value, such as the 2 below, is left as it is.
    list[0].privileges = -1;
    list[1].privileges = 2;
    list[2].privileges = -1;
    std::snprintf(list[2].owner, sizeof list[2].owner, "ZYLNOBODY");
    ASSERT_EQ(DB_registration_list_get_permissions(ctx_.get(), list, 3), 0);
    // The mask 0x1e covers bits 1 to 4 (2 + 4 + 8 + 16), and other bits are not judged. The second
    // table has the same owner, so asking for it too would have replaced its 2 by all four bits.
    EXPECT_EQ(list[0].privileges & 0x1e, 0x1e); /* the owner holds every privilege */
    EXPECT_EQ(list[1].privileges, 2);            /* known: not asked */
    EXPECT_EQ(list[2].privileges & 0x1e, 0);     /* another's missing table: none, the loop goes on */
}

TEST_F(RegistryWritesPg, VerifyReadsTheTableAndItsUserRowIdColumn)
{
    struct Case {
        const char* table;
        const char* column;
        int32_t flags;
        int expected;
    };
    // The two rows with NO_SUCH differ in the flags alone: with 1 the column is looked up and
    // found missing, with 3 it is ignored and the existing table is enough.
    const Case cases[] = {
        {"RDP_W_ROWS", "OBJECTID", 1, 0},
        {"RDP_W_GONE", "OBJECTID", 1, VX_TABLE_NOT_FOUND},
        {"RDP_W_ROWS", "NO_SUCH", 1, VX_COLUMN_NOT_FOUND},
        {"RDP_W_ROWS", "NO_SUCH", 3, 0}, /* system row ids: the table alone is read */
        {"RDP_W_ROWS", "x;DROP", 1, VX_INVALID_IDENTIFIER},
    };
    for (const Case& c : cases) {
        REGISTRATION r = registration(1, c.table);
        std::snprintf(r.rowid_column, sizeof r.rowid_column, "%s", c.column);
        r.object_flags = c.flags;
        EXPECT_EQ(DB_registration_verify_table(ctx_.get(), &r), c.expected)
            << c.table << " " << c.column;
    }
    REGISTRATION other_db = registration(1, "RDP_W_ROWS");
    std::snprintf(other_db.database_name, sizeof other_db.database_name, "POSTGRES");
    EXPECT_EQ(DB_registration_verify_table(ctx_.get(), &other_db), VX_INVALID_DATABASE);
}

}  // namespace

namespace {

// The layers are inserted as 7 then 3, yet 3 must become registration 1 and 7 registration 2: the
// new ids are counted from 1 and are not the layer ids.
TEST_F(RegistryWritesPg, LoadRegistersEveryLayerInLayerIdOrder)
{
    // A registration from before the load. It is absent from the expected list at the end, so the
    // load has to replace the registry's content and not add to it.
    REGISTRATION old = registration(90, "RDP_W_ROWS");
    ASSERT_EQ(DB_sp_registry_def_insert(ctx_.get(), &old), 0);
    const std::string layers = std::string(kWriteSchema) + ".zyl_layers";
    exec(direct_.get(),
         std::string("INSERT INTO ") + kWriteSchema +
             ".zyl_spatial_references VALUES (1, 'test', NULL, NULL, 0, 0, 1000, 0, 1, 0, 1, "
             "'UNKNOWN') ON CONFLICT DO NOTHING;"
             "INSERT INTO " + layers +
             " (layer_id, description, database_name, table_name, owner, spatial_column, eflags,"
             " layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, layer_config,"
             " srid) VALUES"
             " (7, 'second', 'ZYL', 'RDP_W_TWO', 'ZYLTEST', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1,"
             " 700, 'DEFAULTS', 1),"
             " (3, 'first', 'ZYL', 'RDP_W_ROWS', 'ZYLTEST', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1,"
             " 300, NULL, 1)");
    // Starts at -1 so that a count the call never wrote cannot pass for a result.
    int32_t count = -1;
    // The code is kept and checked after the layers are deleted. An ASSERT placed directly on the
    // call would leave the test on failure with the layers still there, and SetUp clears the
    // registry alone.
    const int code = DB_registry_load_from_layers(ctx_.get(), 1, &count);
    exec(direct_.get(), "DELETE FROM " + layers);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(count, 2);
    // For layer 3 the parts are id 1, table, flags 4, the layer's cdate 300, its description and
    // '-' for the NULL keyword. The coalesce is needed because joining with NULL gives NULL, and
    // string_agg would then drop the whole row.
    EXPECT_EQ(dbinit_test::value(direct_.get(),
                                 std::string("SELECT string_agg(registration_id || ':' || "
                                             "table_name || ':' || object_flags || ':' || "
                                             "registration_date || ':' || description || ':' || "
                                             "coalesce(config_keyword, '-'), ',' ORDER BY "
                                             "registration_id) FROM ") +
                                     kWriteSchema + ".zyl_table_registry"),
              "1:RDP_W_ROWS:4:300:first:-,2:RDP_W_TWO:4:700:second:DEFAULTS");
}

}  // namespace
