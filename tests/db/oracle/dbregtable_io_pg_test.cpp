/*
 * tests/db/oracle/dbregtable_io_pg_test.cpp
 *    Registered tables of the second library against the private cluster, on an instance in
 *    the admin schema "regtab" installed as the setup program installs it, with tables of the
 *    test role's own schema and a second login.
 *
 *    row ids:   a new column on 7,000 rows (AUTOCOMMIT 300) and on none ends NOT NULL, numbered
 *               from minimum_id, with R<n>_zyl_rowid_uk; a failure in the middle of the
 *               numbering, and ranges left numbered, end with no NULL id on the next call;
 *               existing columns (duplicates, NULLs, plain and unique indexes); refusals (-53,
 *               -87, -63, -322) that change nothing
 *    grants:    on the table and its row-lock table, revoked again (a multiversioned table's
 *               versioning tables: dbmvtable_io_pg_test.cpp)
 *    indexes and columns: the owner only (-25), -195 for multiversioned tables
 *    dependent tables: only those that exist, by their bare upper-case names
 *    locators and metadata: link rows read and counted; a drop's delete removes the table's
 *               rows and no others; a table with none answers none
 *    statistics: the modes, the masks, indexes, -64, -178, -25 (ANALYZE seen in reltuples)
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbmisc_io.h"
#include "db/interface/dbtable_priv.h"
#include "db/interface/dbview_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblocator_io.h"
#include "db/oracle/dbmetadata_io.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbregtable_io.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

// As in the SQL strings below the schema is written out as "regtab.", a change of this name has to
// be made there too.
constexpr const char* kAdmin = "regtab";
constexpr const char* kOther = "regtab_other";

// The role's name as configured, which is also the name of its schema in direct SQL; owner() gives
// the upper-case form for records.
std::string user()
{
    return zyltest::pg_settings().user;
}

std::string owner()
{
    return oratest::upper(user());
}

// The owner is fixed to the test user, and the row-id column is OBJECTID unless a test names
// another. The tag is copied with its closing zero, hence 4 bytes for three letters. The table
// name is taken as given, so hostile names pass through to the library.
REGISTRATION registration(int32_t id, const std::string& table, int32_t flags,
                          const std::string& column = "OBJECTID")
{
    REGISTRATION r{};
    std::memcpy(r.tag, "ReG", 4);
    r.registration_id = id;
    std::snprintf(r.owner, sizeof r.owner, "%s", owner().c_str());
    std::snprintf(r.table_name, sizeof r.table_name, "%s", table.c_str());
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "%s", column.c_str());
    r.object_flags = flags;
    r.minimum_id = 1;
    return r;
}

// Nearly all tests use registration id 12 on a table rt. The ids matter because the library forms
// names from them: a12, e12 and l12 beside the table, r12_zyl_rowid_uk for the index. A test with
// another id would need its tables added to the clean-up in SetUp.
class RegTablePg : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        oratest::create_instance(kAdmin);
        oratest::PgConn c = oratest::direct();
        oratest::exec(c.get(), "CREATE SCHEMA IF NOT EXISTS " + user());
    }
    // The tables in the test role's schema are left; SetUp drops those it knows before the next
    // test.
    static void TearDownTestSuite()
    {
        oratest::PgConn c = oratest::direct();
        oratest::drop_schema(c.get(), kAdmin);
    }

    void SetUp() override
    {
        // The setting silences the notices of DROP ... IF EXISTS. CASCADE on the function also
        // takes the trigger that uses it, and the sequence is one that the test of refusals leaves
        // if it stops early. Everything here has to tolerate a missing object, because what exists
        // depends on which test ran last.
        exec("SET client_min_messages = warning; DROP FUNCTION IF EXISTS " + t("rt_fail") +
             " CASCADE; DROP TABLE IF EXISTS " + t("rt") + ", " + t("a12") + ", " + t("d12") +
             ", " + t("e12") + ", " + t("l12") +
             " CASCADE; DROP "
             "SEQUENCE IF EXISTS " +
             t("r12_zyl_rowid_uk") + "; DELETE FROM regtab.metadata");
        ctx_ = oratest::open_instance(kAdmin, 10); /* with a layer cache */
        ASSERT_NE(ctx_, nullptr);
    }

    /* owner.name of the test role's schema. */
    static std::string t(const std::string& name) { return user() + "." + name; }
    std::string exec(const std::string& sql) { return oratest::exec(look_.get(), sql); }
    std::vector<std::string> rows(const std::string& sql)
    {
        return oratest::rows(look_.get(), sql);
    }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    /* "nullable|unique index names|NULL ids|distinct ids|min|max" of rt.objectid. */
    std::string rowid_state()
    {
        // One string makes a whole state comparable in a single check.
        // "false|r12_zyl_rowid_uk|0|7000|40|7039" means NOT NULL, one unique index, no NULL ids,
        // 7000 distinct ones, from 40 to 7039. The coalesce calls are needed because in SQL a NULL
        // part would turn the whole joined string into NULL; a table without rows therefore shows
        // 0 for minimum and maximum. The table and its objectid column must exist.
        return exec("SELECT (SELECT (NOT attnotnull)::text FROM pg_attribute WHERE attrelid = '" +
                    t("rt") +
                    "'::regclass AND attname = 'objectid') || '|' || coalesce((SELECT "
                    "string_agg(i.relname, ',' ORDER BY i.relname) FROM pg_index ix JOIN "
                    "pg_class i ON i.oid = ix.indexrelid WHERE ix.indrelid = '" +
                    t("rt") +
                    "'::regclass AND ix.indisunique), '') || '|' || (SELECT count(*) FILTER "
                    "(WHERE objectid IS NULL) || '|' || count(DISTINCT objectid) || '|' || "
                    "coalesce(min(objectid), 0) || '|' || coalesce(max(objectid), 0) FROM " +
                    t("rt") + ")");
    }

    // Fills in login first, because its password is needed to open the session. The result is not
    // checked here, so callers test its code before they use the context.
    oratest::Opened open_other(oratest::SecondLogin* login)
    {
        *login = oratest::second_login(look_.get(), kOther);
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = kAdmin;
        return oratest::open_as(kOther, login->password, cb);
    }

    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
};

TEST_F(RegTablePg, NewRowidColumnOn7000RowsEndsNumberedNotNullAndIndexed)
{
    exec("CREATE TABLE " + t("rt") + " (name varchar(10)); INSERT INTO " + t("rt") +
         " SELECT 'n' || g FROM generate_series(1, 7000) g");
    // 7,000 is no multiple of 300: 23 times 300 leaves 100, so the numbering also has to deal with
    // a last stretch that is shorter than the others.
    ctx()->autocommit_interval = 300;
    REGISTRATION r = registration(12, "RT", 0x2);
    r.minimum_id = 40;
    // The flag reads the other way round from its name: the call sets 0 when it numbered rows, and
    // it is 1 when there was nothing to number. Starting at 1 makes the 0 below a value that the
    // call must have written.
    int32_t numbered = 1;
    ASSERT_EQ(DB_registered_table_add_rowid_column(ctx(), &r, &numbered), 0)
        << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(numbered, 0);
    // Numbering begins at the minimum id, so 7,000 rows end at 40 + 7000 - 1 = 7039.
    EXPECT_EQ(rowid_state(), "false|r12_zyl_rowid_uk|0|7000|40|7039");
    /* a second call finds everything done */
    numbered = 1;
    // The call may be repeated on a finished table. It renumbers nothing and adds no second index,
    // as the unchanged state shows.
    ASSERT_EQ(DB_registered_table_add_rowid_column(ctx(), &r, &numbered), 0);
    EXPECT_EQ(numbered, 1);
    EXPECT_EQ(rowid_state(), "false|r12_zyl_rowid_uk|0|7000|40|7039");
}

TEST_F(RegTablePg, NewRowidColumnOnAnEmptyTableNumbersNothing)
{
    exec("CREATE TABLE " + t("rt") + " (name varchar(10))");
    REGISTRATION r = registration(12, "RT", 0x2);
    int32_t numbered = 1;
    ASSERT_EQ(DB_registered_table_add_rowid_column(ctx(), &r, &numbered), 0)
        << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(numbered, 1);
    EXPECT_EQ(rowid_state(), "false|r12_zyl_rowid_uk|0|0|0|0");
}

TEST_F(RegTablePg, AFailureInTheMiddleOfTheNumberingIsFinishedByTheNextCall)
{
    /* a column a failed numbering left with its first 3,000 ids; the next numbering fails too */
    exec("CREATE TABLE " + t("rt") + " (name varchar(10), objectid integer); INSERT INTO " +
         t("rt") +
         " SELECT 'n' || g, CASE WHEN g <= 3000 THEN g END FROM generate_series(1, "
         "7000) g;"
         "CREATE FUNCTION " +
         t("rt_fail") +
         "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
         "RAISE EXCEPTION 'disk full'; END $$;"
         "CREATE TRIGGER rt_fail BEFORE UPDATE ON " +
         t("rt") +
         " FOR EACH ROW EXECUTE "
         "FUNCTION " +
         t("rt_fail") + "()");
    ctx()->autocommit_interval = 300;
    REGISTRATION r = registration(12, "RT", 0x2);
    const std::string left = rowid_state();
    // Nullable, no unique index, 4,000 NULL ids and 3,000 distinct ones from 1 to 3000. This is
    // the starting point that the failing call has to leave untouched.
    EXPECT_EQ(left, "true||4000|3000|1|3000");
    int32_t numbered = 1;
    // The trigger raises its error on the first row updated, so the numbering cannot get through
    // while it exists. The text of the error reaches the caller in err_msg1.
    EXPECT_EQ(DB_registered_table_add_rowid_column(ctx(), &r, &numbered), VX_DBMS_ERROR);
    EXPECT_NE(std::string(DB_instance_get_xerr(ctx()).err_msg1).find("disk full"),
              std::string::npos)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(numbered, 1);
    EXPECT_EQ(rowid_state(), left); /* nothing of the failed call stays */
    // With the cause gone the same call is simply made again; no repair of the table is needed in
    // between.
    exec("DROP TRIGGER rt_fail ON " + t("rt"));
    ASSERT_EQ(DB_registered_table_add_rowid_column(ctx(), &r, &numbered), 0)
        << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(numbered, 0);
    /* the ids kept stay, the NULL ones come after the largest */
    EXPECT_EQ(rowid_state(), "false|r12_zyl_rowid_uk|0|7000|1|7000");
    // The name holds the number a row was made with, so 'n17' must still have id 17. Rows over
    // 3000 are left out of the check because the order in which they receive the ids 3001 to 7000
    // is not fixed.
    EXPECT_EQ(exec("SELECT count(*) FROM " + t("rt") +
                   " WHERE substr(name, 2)::int <= 3000 AND objectid <> substr(name, 2)::int"),
              "0");
}

TEST_F(RegTablePg, ExistingColumnsAreNumberedWhereTheirValuesDoNotServe)
{
    struct Case {
        const char* values;
        // A format with one %s for the table name, or empty when no index is made beforehand.
        const char* index; /* made before the call */
        const char* state; /* after it */
    };
    // The minimum id is 3 in all cases. Three rows that are renumbered therefore get 3, 4 and 5,
    // as after (5), (5), (9). NULL ids are filled from the largest value on, so (5), (NULL),
    // (NULL) becomes 5, 6, 7 and the minimum id plays no part. Where the values serve already,
    // they are kept.
    const Case cases[] = {
        /* unique positive ids, NOT NULL already: only the index */
        {"(5), (6), (9)", "", "false|r12_zyl_rowid_uk|0|3|5|9"},
        /* duplicates: renumbered from minimum_id */
        {"(5), (5), (9)", "", "false|r12_zyl_rowid_uk|0|3|3|5"},
        /* a non-positive id: renumbered too */
        {"(0), (6), (9)", "", "false|r12_zyl_rowid_uk|0|3|3|5"},
        /* NULLs: numbered after the largest */
        {"(5), (NULL), (NULL)", "", "false|r12_zyl_rowid_uk|0|3|5|7"},
        /* a plain index of the column is replaced */
        {"(5), (6)", "CREATE INDEX rt_plain ON %s (objectid)", "false|r12_zyl_rowid_uk|0|2|5|6"},
        /* a unique one serves */
        {"(5), (6)", "CREATE UNIQUE INDEX rt_uk ON %s (objectid)", "false|rt_uk|0|2|5|6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.values) + " " + c.index);
        exec("DROP TABLE IF EXISTS " + t("rt") + "; CREATE TABLE " + t("rt") +
             " (objectid integer); INSERT INTO " + t("rt") + " VALUES " + c.values);
        if (c.index[0] != '\0') {
            char sql[200];
            std::snprintf(sql, sizeof sql, c.index, t("rt").c_str());
            exec(sql);
        }
        REGISTRATION r = registration(12, "RT", 0x2);
        r.minimum_id = 3;
        int32_t numbered = 1;
        ASSERT_EQ(DB_registered_table_add_rowid_column(ctx(), &r, &numbered), 0)
            << DB_instance_get_xerr(ctx()).err_msg2;
        EXPECT_EQ(rowid_state(), c.state);
        // Exactly one index at the end. This shows that the plain index was dropped and not kept
        // beside the new one, and that no second index was built next to the caller's unique one.
        EXPECT_EQ(exec("SELECT count(*) FROM pg_indexes WHERE tablename = 'rt' AND schemaname = '" +
                       user() + "'"),
                  "1");
    }
}

TEST_F(RegTablePg, RefusalsLeaveTheTableAsItWas)
{
    exec("CREATE TABLE " + t("rt") +
         " (objectid varchar(10), other integer, ident integer "
         "GENERATED ALWAYS AS IDENTITY); INSERT INTO " +
         t("rt") +
         " (objectid, other) VALUES "
         "('a', 1)");
    // The query does not leave out dropped columns, which PostgreSQL keeps in pg_attribute. A call
    // that added a column, committed and then dropped it again would therefore be noticed as well.
    auto columns = [&] {
        return exec("SELECT string_agg(attname || ':' || attnotnull, ',' ORDER BY attnum) FROM "
                    "pg_attribute WHERE attrelid = '" +
                    t("rt") + "'::regclass AND attnum > 0") +
               "|" + exec("SELECT count(*) FROM pg_indexes WHERE tablename = 'rt'");
    };
    const std::string before = columns();
    struct Case {
        const char* column;
        const char* keyword;
        const char* table;
        int code;
    };
    // Every refusal is tested against the same table, so none of them may leave a trace that the
    // next comparison would find. The refusals cover the type of an existing column, the keyword,
    // the names, a missing table and a missing column name.
    const Case cases[] = {
        {"OBJECTID", "", "RT", VX_INVALID_COLUMN_TYPE}, /* a string column */
        {"IDENT", "", "RT", VX_INVALID_COLUMN_TYPE},    /* an identity column */
        {"NEW_ID", "NO_SUCH_KEYWORD", "RT", VX_INVALID_LAYER_KEYWORD},
        {"NEW_ID; DROP TABLE RT", "", "RT", VX_INVALID_IDENTIFIER},
        {"NEW_ID", "", "RT CASCADE", VX_INVALID_IDENTIFIER},
        {"NEW_ID", "", "NO_SUCH_TABLE", VX_TABLE_NOT_FOUND},
        {"", "", "RT", VX_INVALID_PARAM_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.keyword + " " + c.table);
        REGISTRATION r = registration(12, c.table, 0x2, c.column);
        std::snprintf(r.config_keyword, sizeof r.config_keyword, "%s", c.keyword);
        int32_t numbered = 1;
        EXPECT_EQ(DB_registered_table_add_rowid_column(ctx(), &r, &numbered), c.code);
        EXPECT_EQ(numbered, 1);
        EXPECT_EQ(columns(), before);
    }
    /* the index's name held by another object: -63, and the next call after it is gone
     * finishes */
    exec("CREATE SEQUENCE " + t("r12_zyl_rowid_uk") +
         "; DELETE FROM regtab.dbtune WHERE keyword "
         "= 'REGKW'; INSERT INTO regtab.dbtune (keyword, parameter_name, config_string) VALUES "
         "('REGKW', 'B_INDEX_ROWID', 'WITH (fillfactor=70)')");
    // The column OTHER holds the single value 1, which is unique and positive, so there is nothing
    // to renumber and the index is what remains to be made.
    REGISTRATION r = registration(12, "RT", 0x2, "OTHER");
    std::snprintf(r.config_keyword, sizeof r.config_keyword, "REGKW");
    int32_t numbered = 1;
    // Tables, indexes and sequences share one set of names within a PostgreSQL schema, so the
    // sequence blocks the index name even though it is no index.
    EXPECT_EQ(DB_registered_table_add_rowid_column(ctx(), &r, &numbered), VX_INDEX_EXISTS);
    exec("DROP SEQUENCE " + t("r12_zyl_rowid_uk"));
    EXPECT_EQ(DB_registered_table_add_rowid_column(ctx(), &r, &numbered), 0);
    /* with the keyword's clause */
    EXPECT_EQ(exec("SELECT count(*) FROM pg_indexes WHERE indexname = 'r12_zyl_rowid_uk' AND "
                   "indexdef LIKE '%fillfactor=''70''%'"),
              "1")
        << exec("SELECT indexdef FROM pg_indexes WHERE indexname = 'r12_zyl_rowid_uk'");
}

TEST_F(RegTablePg, GrantsReachTheTableAndItsRowLockTable)
{
    exec("CREATE TABLE " + t("rt") + " (objectid integer); CREATE TABLE " + t("l12") +
         " (objectid integer)");
    oratest::SecondLogin login;
    oratest::Opened o = open_other(&login);
    ASSERT_EQ(o.code, 0);
    exec("GRANT USAGE ON SCHEMA " + user() + " TO " + kOther);
    // Reads what the second login holds on a table. Having no privilege may be reported as 0 or as
    // VX_NO_PERMISSIONS, and both are accepted as long as the mask is 0 with the latter. The -1
    // put in first would show up if the call wrote nothing.
    auto mask_of = [&](const std::string& table) {
        int32_t mask = -1;
        const int rc = DB_table_get_permissions(ctx(), kOther, table.c_str(), &mask);
        EXPECT_TRUE(rc == 0 || (rc == VX_NO_PERMISSIONS && mask == 0)) << rc;
        return mask;
    };
    REGISTRATION plain = registration(12, "RT", 0x2);
    ASSERT_EQ(DB_registered_table_grant_access(ctx(), &plain, 0x2 | 0x4, 0, kOther), 0)
        << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(mask_of(t("rt")), 0x6);
    // The lock table exists, but without flag 0x20 in the record the grant does not touch it.
    EXPECT_EQ(mask_of(t("l12")), 0);
    REGISTRATION locked = registration(12, "RT", 0x2 | 0x20);
    /* a write privilege takes and gives back locks: SELECT, INSERT and DELETE on the lock
     * table, kept while the user keeps a write privilege on the table */
    ASSERT_EQ(DB_registered_table_grant_access(ctx(), &locked, 0x8, 0, kOther), 0);
    // Grants add up: 0x6 from the first call and 0x8 from this one make 0xe.
    EXPECT_EQ(mask_of(t("rt")), 0xe);
    // SELECT, INSERT and DELETE together: 0x2 + 0x8 + 0x10 = 0x1a. The user was granted just one
    // write privilege on the table itself.
    EXPECT_EQ(mask_of(t("l12")), 0x1a);
    ASSERT_EQ(DB_registered_table_revoke_access(ctx(), &locked, 0x2 | 0x8, kOther), 0);
    // 0xe less 0x2 and 0x8 leaves UPDATE, 0x4. As that is still a write privilege, the rights on
    // the lock table have to stay; taking them now would leave a user who may update rows but
    // cannot lock them.
    EXPECT_EQ(mask_of(t("rt")), 0x4);
    EXPECT_EQ(mask_of(t("l12")), 0x1a);
    ASSERT_EQ(DB_registered_table_revoke_access(ctx(), &locked, 0x4, kOther), 0);
    EXPECT_EQ(mask_of(t("l12")), 0) << "no privilege left on the table";
    // Granting again after everything was revoked works as it did the first time.
    ASSERT_EQ(DB_registered_table_grant_access(ctx(), &locked, 0x4, 0, kOther), 0);
    EXPECT_EQ(mask_of(t("rt")), 0x4);
    REGISTRATION hostile = registration(12, "RT; DROP TABLE RT", 0x2);
    EXPECT_EQ(DB_registered_table_grant_access(ctx(), &hostile, 0x2, 0, kOther),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_registered_table_truncate(ctx(), &plain), 0);
}

TEST_F(RegTablePg, IndexesAndColumnsAreTheOwnersToChange)
{
    exec("CREATE TABLE " + t("rt") + " (objectid integer, name varchar(10))");
    REGISTRATION r = registration(12, "RT", 0x2);
    // The argument after the column is the unique flag, 0 here; further down, 1 is refused for a
    // versioned table. A storage clause of nothing but blanks is accepted like an empty one.
    ASSERT_EQ(DB_registered_table_create_index(ctx(), &r, "NAME", 0, 1, "RT_NAME_IX", "  "), 0)
        << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(exec("SELECT count(*) FROM pg_indexes WHERE indexname = 'rt_name_ix'"), "1");
    VX_COLUMN_DEF column{};
    std::snprintf(column.column_name, sizeof column.column_name, "EXTRA");
    column.zyl_type = VX_INTEGER_TYPE;
    column.nulls_allowed = 1;
    ASSERT_EQ(DB_registered_table_add_column(ctx(), &r, &column), 0)
        << DB_instance_get_xerr(ctx()).err_msg2;
    // The record and the column definition use upper-case names, while the catalog holds them in
    // lower case, so direct queries look for 'rt' and 'extra'.
    EXPECT_EQ(exec("SELECT count(*) FROM information_schema.columns WHERE table_name = 'rt' AND "
                   "column_name = 'extra'"),
              "1");

    oratest::SecondLogin login;
    oratest::Opened o = open_other(&login);
    ASSERT_EQ(o.code, 0);
    // The record names the test user as owner and the session belongs to the other login, which is
    // enough for the refusal. The index is counted afterwards to show that it is still there.
    EXPECT_EQ(DB_registered_table_drop_index(o.ctx.get(), &r, "RT_NAME_IX"), VX_NO_PERMISSIONS);
    EXPECT_EQ(DB_registered_table_create_index(o.ctx.get(), &r, "NAME", 0, 1, "X", ""),
              VX_NO_PERMISSIONS);
    EXPECT_EQ(exec("SELECT count(*) FROM pg_indexes WHERE indexname = 'rt_name_ix'"), "1");

    // The same table with flag 0x8 set in the record. No versioning tables have been made for it,
    // so the refusal of a unique index rests on the flag and not on what is in the database.
    REGISTRATION versioned = registration(12, "RT", 0x2 | 0x8);
    EXPECT_EQ(DB_registered_table_create_index(ctx(), &versioned, "NAME", 1, 1, "U", ""),
              VX_MULTIVERSION_UNIQUE_INDEX);
    ASSERT_EQ(DB_registered_table_drop_index(ctx(), &r, "RT_NAME_IX"), 0);
    ASSERT_EQ(DB_registered_table_drop_column(ctx(), &r, "EXTRA"), 0);
    EXPECT_EQ(exec("SELECT count(*) FROM pg_indexes WHERE tablename = 'rt'"), "0");
    // Two columns are left, objectid and name, so the drop removed just the one that was added.
    EXPECT_EQ(exec("SELECT count(*) FROM information_schema.columns WHERE table_name = 'rt'"), "2");
}

TEST_F(RegTablePg, DependentTablesAreTheOnesThatExist)
{
    // Of the tables that can belong to a versioned registration 12, a12 and e12 are made and d12
    // is left out, so the answer must come from a look at the database and not from the names
    // alone.
    exec("CREATE TABLE " + t("rt") + " (objectid integer); CREATE TABLE " + t("a12") +
         " (objectid integer); CREATE TABLE " + t("e12") + " (objectid integer)");
    REGISTRATION r = registration(12, "RT", 0x2 | 0x8);
    char** names = nullptr;
    int32_t count = -1;
    ASSERT_EQ(DB_registration_get_dependent_tables(ctx(), &r, "RT", &names, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(names[0], "A12");
    EXPECT_STREQ(names[1], "E12");
    // The caller owns the array and every string in it. The strings go first, since the array is
    // what leads to them.
    for (int32_t i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
    REGISTRATION plain = registration(12, "RT", 0x2);
    // names still holds the address freed above. The call has to set it to null when there are no
    // tables, or a caller would free it a second time.
    ASSERT_EQ(DB_registration_get_dependent_tables(ctx(), &plain, "RT", &names, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(names, nullptr);
    REGISTRATION hostile = registration(12, "RT X", 0x8);
    EXPECT_EQ(DB_registration_get_dependent_tables(ctx(), &hostile, "RT", &names, &count),
              VX_INVALID_IDENTIFIER);
}

TEST_F(RegTablePg, LocatorLinksAndMetadataRowsOfATable)
{
    REGISTRATION r = registration(12, "RT", 0x2);
    // An address that is not null and is not read from. It shows that the call itself stores the
    // null pointer when a table has no links.
    int32_t* ids = reinterpret_cast<int32_t*>(1);
    int32_t count = -1;
    ASSERT_EQ(DB_registered_table_get_locator(ctx(), &r, &ids, &count), 0);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(DB_locator_link_count(ctx(), 5, &count), 0);
    EXPECT_EQ(count, 0);
    // Nothing to delete is reported as VX_STREAM_FINISHED and not as 0, so a caller that drops a
    // table without metadata must not take this for a failure.
    EXPECT_EQ(DB_sp_metadata_def_delete_by_where(ctx(), &r, nullptr), VX_STREAM_FINISHED);

    const std::string o = owner();
    // Records 1 and 2 are the links to be found; the second has its table name in lower case.
    // Record 3 has a value that is no number, 4 another class and property, 5 another table and 6
    // another object type. The odd ones make sure that each part of the selection is needed.
    exec("INSERT INTO regtab.metadata (record_id, object_name, object_owner, object_type, "
         "class_name, property, prop_value, creation_date) VALUES "
         "(1, 'RT', '" +
         o +
         "', 1, 'ZYL internal', 'Locator ID', '7', now()),"
         "(2, 'rt', '" +
         o +
         "', 1, 'ZYL internal', 'Locator ID', '5', now()),"
         "(3, 'RT', '" +
         o +
         "', 1, 'ZYL internal', 'Locator ID', 'x', now()),"
         "(4, 'RT', '" +
         o +
         "', 1, 'other', 'p', 'v', now()),"
         "(5, 'OTHER', '" +
         o +
         "', 1, 'ZYL internal', 'Locator ID', '5', now()),"
         "(6, 'RT', '" +
         o + "', 2, 'ZYL internal', 'Locator ID', '9', now())");
    ASSERT_EQ(DB_registered_table_get_locator(ctx(), &r, &ids, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], 5);
    std::free(ids);
    ASSERT_EQ(DB_locator_link_count(ctx(), 5, &count), 0);
    // Counted over all tables: record 2 of RT and record 5 of OTHER both point to locator 5.
    EXPECT_EQ(count, 2);
    /* a caller's condition chooses among the table's records only */
    ASSERT_EQ(DB_sp_metadata_def_delete_by_where(ctx(), &r, "where property = 'p' OR 1 = 0"), 0);
    EXPECT_EQ(exec("SELECT count(*) FROM regtab.metadata"), "5");
    // An empty condition, like a null one, means all records of the table. This takes 1, 2 and 3;
    // record 5 belongs to another table, and record 6 has the same name but object type 2.
    ASSERT_EQ(DB_sp_metadata_def_delete_by_where(ctx(), &r, ""), 0);
    EXPECT_EQ(rows("SELECT record_id FROM regtab.metadata ORDER BY 1"),
              (std::vector<std::string>{"5", "6"}));
    // The quotes in the name must be treated as part of a value. Read as SQL, the condition would
    // be true for every row; instead no table has that name and both records stay.
    REGISTRATION hostile = registration(12, "OTHER' OR '1' = '1", 0x2);
    EXPECT_EQ(DB_sp_metadata_def_delete_by_where(ctx(), &hostile, nullptr), VX_STREAM_FINISHED);
    EXPECT_EQ(exec("SELECT count(*) FROM regtab.metadata"), "2");
}

TEST_F(RegTablePg, StatisticsFollowTheModeAndTheMask)
{
    /* a new table has no row count in pg_class until it is analyzed */
    auto fresh = [&](bool indexed) {
        /* the index made first: its build counts no rows */
        exec("DROP TABLE IF EXISTS " + t("rt") + "; CREATE TABLE " + t("rt") +
             " (objectid integer, name varchar(10));" +
             (indexed ? "CREATE INDEX rt_name ON " + t("rt") + " (name);" : std::string()) +
             "INSERT INTO " + t("rt") + " SELECT g, 'n' FROM generate_series(1, 500) g");
    };
    // The table gets 500 rows, and PostgreSQL writes that figure to reltuples when it analyzes the
    // table. Before that the column does not hold 500, so the comparison tells whether the call
    // really ran ANALYZE.
    auto analyzed = [&] {
        return exec("SELECT reltuples::bigint FROM pg_class WHERE oid = '" + t("rt") +
                    "'::regclass") == "500";
    };
    // Kept in a variable because the cases store pointers into it.
    const std::string table = owner() + ".RT";
    struct Case {
        const char* table;
        const char* index;
        const char* mode;
        int32_t mask;
        bool indexed;
        int code;
        bool analyzes;
    };
    // Bit 0x20 of the mask chooses the table itself and 0x2 its versioning tables; 126 sets all
    // the bits from 0x2 to 0x40. A part that the table does not have is an error when asked for
    // alone, as 0x2 is, but is passed over under 126. With mask 0 a named index is still analyzed,
    // while without one nothing is. The mode and the word ALL are accepted in either case.
    const Case cases[] = {
        {table.c_str(), nullptr, "SAMPLE", 0x20, false, VX_INVALID_PARAM_VALUE, false},
        {"RT; DROP TABLE RT", nullptr, "COMPUTE", 0x20, false, VX_INVALID_IDENTIFIER, false},
        {table.c_str(), nullptr, "estimate", 0, false, 0, false}, /* no table chosen */
        {table.c_str(), "", "estimate", -2, false, 0, false},
        {"NO_SUCH", nullptr, "COMPUTE", 0x20, false, VX_TABLE_NOT_FOUND, false},
        {"RT", "ALL", "COMPUTE", 0x20, false, VX_INDEX_NOT_FOUND, false},
        {"RT", "ALL", "COMPUTE", 126, false, VX_INDEX_NOT_FOUND, false},
        {"RT", nullptr, "estimate", 0x20, false, 0, true},
        {"RT", nullptr, "Compute", 126, false, 0, true}, /* no layer, raster or versions */
        {"RT", "RT_NAME", "COMPUTE", 126, true, VX_INDEX_NOT_FOUND, false},
        {"RT", "RT_NAME", "COMPUTE", 0x2, true, VX_TABLE_NOT_MULTIVERSION, false},
        {"RT", "NO_SUCH_IX", "COMPUTE", 0x20, true, VX_INDEX_NOT_FOUND, false},
        {"RT", "RT_NAME", "COMPUTE", 0x20, true, 0, true},
        {"RT", "RT_NAME", "COMPUTE", 0, true, 0, true},
        {"RT", "all", "COMPUTE", 126, true, 0, true},
        {"RT", nullptr, "COMPUTE", 0x2, true, VX_TABLE_NOT_MULTIVERSION, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + (c.index ? c.index : "-") + " " + c.mode + " " +
                     std::to_string(c.mask));
        // The table is made anew for each case, since the row count left by one successful ANALYZE
        // would make all later cases look analyzed.
        fresh(c.indexed);
        EXPECT_EQ(DB_table_update_dbms_stats(ctx(), c.table, c.index, c.mode, c.mask), c.code)
            << DB_instance_get_xerr(ctx()).err_msg1;
        EXPECT_EQ(analyzed(), c.analyzes);
    }
    // A missing mode is a null pointer error, unlike the unknown mode SAMPLE above, which is an
    // invalid value.
    EXPECT_EQ(DB_table_update_dbms_stats(ctx(), table.c_str(), nullptr, nullptr, 0x20),
              VX_INVALID_POINTER);

    /* another login may read the table but not analyze it */
    fresh(false);
    oratest::SecondLogin login;
    oratest::Opened o = open_other(&login);
    ASSERT_EQ(o.code, 0);
    exec("GRANT USAGE ON SCHEMA " + user() + " TO " + kOther + "; GRANT SELECT ON " + t("rt") +
         " TO " + kOther);
    // PostgreSQL itself answers an ANALYZE by a login without the right to it with a warning and
    // skips the table. The library therefore has to find this out on its own to report it. SELECT
    // is granted beforehand so that reading the table is not what fails.
    EXPECT_EQ(DB_table_update_dbms_stats(o.ctx.get(), table.c_str(), nullptr, "COMPUTE", 0x20),
              VX_NO_PERMISSIONS);
    EXPECT_FALSE(analyzed());
    exec("REVOKE SELECT ON " + t("rt") + " FROM " + kOther);
}

TEST_F(RegTablePg, ALayersTablesAreItsDependentTablesAndItsStatistics)
{
    /* layer 7 of RT (LONG RAW), its feature and spatial-index tables */
    const std::string o = owner();
    // The names f7 and s7 carry the layer id 7, not the registration id 12. SetUp does not know
    // them or the layers table, so this test clears them itself, before its own work and again at
    // the end.
    exec("DROP TABLE IF EXISTS " + t("f7") + ", " + t("s7") +
         "; DELETE FROM regtab.layers;"
         "INSERT INTO regtab.spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
         "falsem, munits, srtext) VALUES (0, 0, 0, 1, 0, 1, 0, 1, 'UNKNOWN') ON CONFLICT DO "
         "NOTHING;"
         "INSERT INTO regtab.layers (layer_id, description, owner, table_name, spatial_column, "
         "eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, "
         "base_layer_id) VALUES (7, 'l', '" +
         o + "', 'RT', 'SHAPE', " + std::to_string(0x1000000 | 0x2) +
         ", 0, 10, 0, 0, 0, 0, 100, 100, 1, 0, 0);"
         "CREATE TABLE " +
         t("rt") + " (objectid integer, shape integer); INSERT INTO " + t("rt") +
         " SELECT g, g FROM generate_series(1, 50) g;"
         "CREATE TABLE " +
         t("f7") + " (fid integer); INSERT INTO " + t("f7") +
         " SELECT g FROM generate_series(1, 50) g;"
         "CREATE TABLE " +
         t("s7") + " (sp_fid integer); INSERT INTO " + t("s7") +
         " SELECT g FROM generate_series(1, 50) g");
    // The layer's spatial column SHAPE is given as the row-id column. It is an integer column with
    // unique positive values, so its type and content would do; it is refused because it belongs
    // to the layer.
    REGISTRATION r = registration(12, "RT", 0x2 | 0x4, "SHAPE");
    int32_t numbered = 1;
    EXPECT_EQ(DB_registered_table_add_rowid_column(ctx(), &r, &numbered), VX_INVALID_COLUMN_TYPE)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(exec("SELECT count(*) FROM pg_indexes WHERE tablename = 'rt'"), "0");

    char** names = nullptr;
    int32_t count = 0;
    ASSERT_EQ(DB_registration_get_dependent_tables(ctx(), &r, "RT", &names, &count), 0);
    // Copied into strings before the names are freed, because the comparison comes after that.
    std::vector<std::string> got(names, names + count);
    for (int32_t i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
    EXPECT_EQ(got, (std::vector<std::string>{"F7", "S7"}));

    auto analyzed = [&](const char* table) {
        return exec("SELECT reltuples::bigint FROM pg_class WHERE oid = '" + t(table) +
                    "'::regclass") == "50";
    };
    // Mask 0x10 chooses the layer's tables. The feature and spatial-index tables get their 50 rows
    // counted, while RT itself, which bit 0x20 would choose, stays as it was.
    ASSERT_EQ(DB_table_update_dbms_stats(ctx(), "RT", nullptr, "COMPUTE", 0x10), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_TRUE(analyzed("f7"));
    EXPECT_TRUE(analyzed("s7"));
    EXPECT_FALSE(analyzed("rt"));
    exec("DROP TABLE " + t("f7") + ", " + t("s7") + "; DELETE FROM regtab.layers");
}

} // namespace
