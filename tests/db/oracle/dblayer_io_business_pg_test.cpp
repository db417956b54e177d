/*
 * tests/db/oracle/dblayer_io_business_pg_test.cpp
 *    The business tables of the second library's layers, on an instance in admin schema
 *    zyl_business; layer tables F<n> and S<n> made by hand beside the business tables.
 *
 *    install:  the one cascade function of the instance: SECURITY DEFINER, fixed search_path,
 *              not executable by PUBLIC; its delete and insert triggers fire per statement
 *              over transition tables
 *    cascade:  one delete of 150 rows takes exactly their features and index rows; an insert
 *              or update naming a missing feature (20014) and an update of a value to another
 *              (20013) are refused with the messages and change nothing; a value set to NULL
 *              takes its feature; a second login's layer cascades through the function; an
 *              insert statement passes exactly when each of its values is a feature, whether
 *              its values run without a gap or around one
 *    alter:    -129 for a column with values; the column added once (a second run passes);
 *              load-only: triggers made and disabled, no index; versioned: the adds table
 *              gets the column and no trigger is made
 *    triggers: drop and switch of triggers that do not exist pass; hostile names (-322) and
 *              kinds not built (-196) change nothing
 *    whole:    a layer defined and its tables made by the library, then its business table
 *              enabled: the column's unique index, enabled triggers, a second run passes, the
 *              features of deleted rows go
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/interface/dblayer_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io_business.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// The name is a template argument of the suite below, which must be an object with a fixed
// address; a string literal could not stand there.
constexpr char kAdmin[] = "zyl_business";
// This one name serves as the login and as its schema. The layer's owner is its upper-case form.
const char* const kUser = "zylt_business_user";

// The record starts zeroed, so fields not named here are 0 or empty. snprintf cuts a text that is
// too long for its field, so a hostile name reaches the library whole only if it fits.
LAYER layer_of(const std::string& owner, const char* table, int32_t id,
               uint32_t eflags = VX_EFLAG_STORAGE_BINARY, const char* column = "SHAPE")
{
    LAYER l{};
    l.layer_id = id;
    l.eflags = eflags;
    std::snprintf(l.owner, sizeof l.owner, "%s", owner.c_str());
    std::snprintf(l.table_name, sizeof l.table_name, "%s", table);
    std::snprintf(l.spatial_column, sizeof l.spatial_column, "%s", column);
    return l;
}

// Two sessions work together here: ctx_ is the library's connection under test, and look_ is a
// plain one that makes the tables and reads the results. look_ sees only committed work, which is
// why native_of commits each statement it runs.
class OraBusiness : public oratest::InstalledInstanceSuite<kAdmin> {
  protected:
    void SetUp() override
    {
        // The tables live in a schema named after the login in lower case, while the layer records
        // carry the owner in upper case, so both forms are kept.
        schema_ = sql("SELECT lower(current_user)");
        owner_ = oratest::upper(schema_);
        sql("CREATE SCHEMA IF NOT EXISTS " + schema_);
        // Tables left by an interrupted run would make the later CREATE TABLE fail.
        drop_tables();
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        // The library's session ends before the tables are dropped; a transaction still open in it
        // could hold locks that DROP TABLE would wait for.
        ctx_.reset();
        drop_tables();
    }
    // The names follow the ids used in the tests: f7 and s7 for layer 7, a3 for registration 3. IF
    // EXISTS is needed because no test makes all of them.
    void drop_tables()
    {
        sql("DROP TABLE IF EXISTS " + schema_ + ".parcels, " + schema_ + ".f7, " + schema_ +
            ".s7, " + schema_ + ".a3");
    }
    std::string sql(const std::string& text) { return oratest::exec(look_.get(), text); }
    /* Layer 7's feature and index tables with fids 1..n, and the business table parcels. */
    void make_layer_tables(PGconn* c, const std::string& schema, int n, bool with_column)
    {
        // Each feature gets two index rows, so the index table must always hold twice as many rows
        // as the feature table once a cascade is complete. Without the column, parcels is left for
        // the library to alter.
        oratest::exec(
            c, "CREATE TABLE " + schema +
                   ".f7 (fid integer PRIMARY KEY, points bytea); "
                   "CREATE TABLE " +
                   schema +
                   ".s7 (sp_fid integer, gx integer); "
                   "INSERT INTO " +
                   schema + ".f7 SELECT g, NULL FROM generate_series(1, " + std::to_string(n) +
                   ") g; INSERT INTO " + schema + ".s7 SELECT g, k FROM generate_series(1, " +
                   std::to_string(n) + ") g, generate_series(1, 2) k; CREATE TABLE " + schema +
                   ".parcels (name varchar(20)" + (with_column ? ", shape integer" : "") + ")");
    }
    // For queries that yield one number; std::stoi throws on other text, which fails the test.
    int count(const std::string& text) { return std::stoi(sql(text)); }
    /* The result of a statement on the context's session: its native number (0 success). */
    int32_t native_of(const std::string& text)
    {
        const int rc = db_execute_immediate(ctx_.get(), text.c_str(), 0, DB_EXEC_COMMIT);
        if (rc == 0)
            return 0;
        // The error is read before the rollback, so it is still that of the statement. message_ is
        // set on failure only and keeps an older text after a success.
        const int32_t n = db_ctx_oci_error(ctx_.get()).native;
        message_ = db_ctx_oci_error(ctx_.get()).text;
        // PostgreSQL refuses further statements in a failed transaction, so without the rollback
        // the next call would fail for the wrong reason.
        db_oci_rollback(ctx_.get());
        return n;
    }
    std::string triggers(const std::string& table)
    {
        // Gives "name:state" pairs, with O for an enabled trigger and D for a disabled one.
        // Sorting by name makes the text comparable, coalesce turns a table without triggers into
        // an empty string, and the triggers PostgreSQL makes for constraints are left out.
        return sql("SELECT coalesce(string_agg(tgname || ':' || tgenabled::text, ',' ORDER BY "
                   "tgname), '') FROM pg_trigger WHERE tgrelid = '" +
                   table + "'::regclass AND NOT tgisinternal");
    }

    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
    std::string schema_, owner_, message_;
};

TEST_F(OraBusiness, TheInstanceHasOneSafeCascadeFunction)
{
    const std::string f = std::string(kAdmin) + ".spcol_del_cascade()";
    // The function runs with its owner's rights, so the names in it must not resolve through the
    // caller's search_path. With pg_temp named last, a caller's temporary table cannot take the
    // place of a catalog table.
    EXPECT_EQ(sql("SELECT prosecdef::text || ' ' || array_to_string(proconfig, ';') FROM "
                  "pg_proc WHERE oid = '" +
                  f + "'::regprocedure"),
              "true search_path=pg_catalog, pg_temp");
    // PostgreSQL grants EXECUTE on a new function to PUBLIC, so this holds only if the
    // installation revokes it; the instance role must keep the right.
    EXPECT_EQ(sql("SELECT has_function_privilege('public', '" + f + "', 'EXECUTE')::text"),
              "false");
    EXPECT_EQ(sql("SELECT has_function_privilege('" + zyltest::instance_role() + "', '" + f +
                  "', 'EXECUTE')::text"),
              "true");
    /* the installation's re-run (the upgrade path) makes it again */
    ASSERT_EQ(db_layer_trigger_function_create(ctx_.get()), 0);
    // The count covers every schema, so a second copy or an overload left by the re-run would show
    // as 2.
    EXPECT_EQ(sql("SELECT count(*) FROM pg_proc WHERE proname = 'spcol_del_cascade'"), "1");
}

TEST_F(OraBusiness, DeletingBusinessRowsDeletesTheirFeaturesInOneStatement)
{
    make_layer_tables(look_.get(), schema_, 200, true);
    // The rows go in before the triggers exist, so these inserts are not checked against the
    // features.
    sql("INSERT INTO " + schema_ + ".parcels SELECT 'p' || g, g FROM generate_series(1, 200) g");
    LAYER layer = layer_of(owner_, "PARCELS", 7);
    ASSERT_EQ(DB_layer_create_user_trigger(ctx_.get(), &layer), 0) << ctx_->error.err_msg1;
    // The names sort as delete, insert, update. In the next query bit 1 of tgtype marks a row
    // trigger: the delete trigger sees the statement's old rows, the insert trigger its new rows,
    // and the update trigger runs for each row without a transition table.
    EXPECT_EQ(triggers(schema_ + ".parcels"),
              "spcol_del_cascade_7:O,spcol_del_cascade_7_i:O,spcol_del_cascade_7_u:O");
    /* the delete and insert triggers fire once per statement over the statement's rows */
    EXPECT_EQ(sql("SELECT string_agg((tgtype & 1)::text || coalesce(tgoldtable, '-') || "
                  "coalesce(tgnewtable, '-'), ',' ORDER BY tgname) FROM pg_trigger WHERE tgrelid "
                  "= '" +
                  schema_ + ".parcels'::regclass"),
              "0zyl_old_rows-,0-zyl_new_rows,1--");

    // Of 200 features 50 must stay, 151 to 200, with 2 * 50 = 100 index rows.
    ASSERT_EQ(native_of("DELETE FROM " + schema_ + ".parcels WHERE shape <= 150"), 0) << message_;
    EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".f7"), 50);
    EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".f7 WHERE fid <= 150"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".s7"), 100);
    EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".s7 WHERE sp_fid <= 150"), 0);

    // The messages name the feature table in upper case with its owner.
    const std::string f = owner_ + ".F7";
    // In the first statement 160 is a feature and 999 is not, and the whole statement has to fail.
    // In the run 148 to 151 only 151 is left after the delete, so the expected text leaves open
    // which value is named. The update goes to 152, which is a feature, and is refused all the
    // same; its message names the new value.
    const struct Refused {
        std::string statement;
        int32_t native;
        std::string message;
    } refused[] = {
        {"INSERT INTO " + schema_ + ".parcels VALUES ('new', 160), ('bad', 999)", 20014,
         "ZYL spatial column integrity error. Spatial column value 999 does not exist in ZYL "
         "feature table " +
             f + "."},
        /* consecutive values, as a load writes them, with one missing from the features */
        {"INSERT INTO " + schema_ + ".parcels VALUES ('c1', 199), ('c2', 200), ('c3', 201)", 20014,
         "Spatial column value 201 does not exist in ZYL feature table " + f + "."},
        {"INSERT INTO " + schema_ +
             ".parcels VALUES ('c4', 148), ('c5', 149), ('c6', 150), "
             "('c7', 151)",
         20014, "does not exist in ZYL feature table " + f + "."},
        {"UPDATE " + schema_ + ".parcels SET shape = 152 WHERE shape = 151", 20013,
         "Invalid ZYL spatial column UPDATE. Cannot update spatial column value 152 to non-NULL "
         "value."},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(native_of(r.statement), r.native) << r.statement;
        EXPECT_NE(message_.find(r.message), std::string::npos) << message_;
    }
    // The valid rows of the refused statements, such as 160 and 199, must not have stayed behind.
    EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".parcels"), 50);
    EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".parcels WHERE shape = 151"), 1);
    /* a run of consecutive features, a scattered set and NULLs pass */
    sql("INSERT INTO " + schema_ + ".f7 SELECT g, NULL FROM generate_series(301, 310) g");
    // The feature table now has 301 to 310, so 301 to 305 is a run without a gap; the next insert
    // takes 306 and 310 with a hole between them and a NULL, which needs no feature.
    EXPECT_EQ(native_of("INSERT INTO " + schema_ +
                        ".parcels SELECT 'r' || g, g FROM generate_series(301, 305) g"),
              0)
        << message_;
    EXPECT_EQ(native_of("INSERT INTO " + schema_ +
                        ".parcels VALUES ('s1', 306), ('s2', 310), ('s3', NULL)"),
              0)
        << message_;
    // Matches the names starting with r or s and leaves the p rows. The cascade takes features 301
    // to 306 and 310, and the next line removes 307 to 309, which brings the table back to 50.
    EXPECT_EQ(native_of("DELETE FROM " + schema_ + ".parcels WHERE name ~ '^[rs]'"), 0);
    sql("DELETE FROM " + schema_ + ".f7 WHERE fid > 300");

    /* a value set to NULL takes its feature; NULL set to a feature's fid passes */
    ASSERT_EQ(native_of("UPDATE " + schema_ + ".parcels SET shape = NULL WHERE shape = 151"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".f7 WHERE fid = 151"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".s7 WHERE sp_fid = 151"), 0);
    // Clearing 151 left 49 features; this one makes 50 again and has no business row yet.
    sql("INSERT INTO " + schema_ + ".f7 VALUES (500, NULL)");
    // The old value is NULL, so this gives the row its first feature and is not a change from one
    // feature to another.
    EXPECT_EQ(native_of("UPDATE " + schema_ + ".parcels SET shape = 500 WHERE name = 'p151'"), 0);
    // 777 is not a feature either, but the answer is 20013 and not 20014: replacing one value by
    // another is refused whatever the new value is.
    EXPECT_EQ(native_of("UPDATE " + schema_ + ".parcels SET shape = 777 WHERE shape = 152"), 20013);
    EXPECT_EQ(native_of("UPDATE " + schema_ + ".parcels SET name = 'renamed' WHERE shape > 152"),
              0);
    // 200 less the 150 deleted, less 151, plus 500.
    EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".f7"), 50);

    // The layer id is enough to find the triggers, as their names carry it.
    ASSERT_EQ(DB_layer_drop_user_trigger(ctx_.get(), 7), 0);
    EXPECT_EQ(triggers(schema_ + ".parcels"), "");
    // Without triggers the business rows go and the features stay.
    EXPECT_EQ(native_of("DELETE FROM " + schema_ + ".parcels"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".f7"), 50);
    EXPECT_EQ(DB_layer_drop_user_trigger(ctx_.get(), 7), 0);
}

TEST_F(OraBusiness, AnInsertStatementPassesExactlyWhenEachOfItsValuesIsAFeature)
{
    /* features 1 to 20 without 11 */
    make_layer_tables(look_.get(), schema_, 20, true);
    // The hole at 11 lies inside the range, so a check that looked at the smallest and largest
    // value alone would let {10,11,12} through.
    sql("DELETE FROM " + schema_ + ".f7 WHERE fid = 11");
    LAYER layer = layer_of(owner_, "PARCELS", 7);
    ASSERT_EQ(DB_layer_create_user_trigger(ctx_.get(), &layer), 0) << ctx_->error.err_msg1;
    // {3,3} has two rows for one feature, so rows and features found cannot simply be counted
    // against each other. {10,12} goes around the hole and passes, {0,1} and {20,21} step over
    // either end, and {NULL} leaves no value to look up.
    const struct Case {
        const char* values; /* of the shape column, inserted by one statement */
        int32_t native;
        const char* missing; /* the value the refusal names */
    } cases[] = {
        {"{1,2,3,4}", 0, ""},  {"{4,2,3}", 0, ""},          {"{3,3}", 0, ""},
        {"{10,12}", 0, ""},    {"{12,10,20,1}", 0, ""},     {"{NULL,5}", 0, ""},
        {"{NULL}", 0, ""},     {"{10,11,12}", 20014, "11"}, {"{20,21}", 20014, "21"},
        {"{0,1}", 20014, "0"}, {"{11}", 20014, "11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        // TRUNCATE does not fire delete triggers, so each case starts with an empty parcels and
        // the same 19 features.
        sql("TRUNCATE " + schema_ + ".parcels"); /* its features stay */
        // unnest turns the array into one row per element, so the trigger sees all values of the
        // case in a single statement.
        EXPECT_EQ(native_of("INSERT INTO " + schema_ + ".parcels SELECT 'p', v FROM unnest('" +
                            c.values + "'::integer[]) v"),
                  c.native);
        if (c.native != 0) {
            EXPECT_NE(
                message_.find(std::string("Spatial column value ") + c.missing + " does not exist"),
                std::string::npos)
                << message_;
        }
        // A refused statement leaves no row. Otherwise the rows are the commas plus one: "{4,2,3}"
        // has two commas and three rows.
        EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".parcels"),
                  c.native != 0 ? 0
                                : static_cast<int>(
                                      std::count(c.values, c.values + std::strlen(c.values), ',')) +
                                      1);
    }
}

TEST_F(OraBusiness, AnotherLoginsLayerCascadesThroughTheSharedFunction)
{
    oratest::SecondLogin user = oratest::second_login(look_.get(), kUser);
    // The tables are made on the second login's own connection, so it owns them and not the login
    // of the fixture.
    make_layer_tables(user.conn.get(), kUser, 10, true);
    oratest::exec(user.conn.get(), std::string("INSERT INTO ") + kUser +
                                       ".parcels SELECT 'p' || g, g FROM generate_series(1, 10) g");
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = kAdmin;
    // The library is opened as the second login but on the same admin schema, so its triggers have
    // to use the function installed there.
    oratest::Opened o = oratest::open_as(kUser, user.password, cb);
    ASSERT_EQ(o.code, 0) << DB_instance_get_xerr(o.ctx.get()).err_msg1;
    LAYER layer = layer_of(oratest::upper(kUser), "PARCELS", 7);
    ASSERT_EQ(DB_layer_create_user_trigger(o.ctx.get(), &layer), 0)
        << o.ctx->error.err_msg1 << " " << o.ctx->error.err_msg2;
    // The delete runs as the second login on a plain connection. Rows 1 to 3 go, which leaves 7
    // features and 2 * 7 = 14 index rows.
    oratest::exec(user.conn.get(),
                  std::string("DELETE FROM ") + kUser + ".parcels WHERE shape < 4");
    EXPECT_EQ(oratest::exec(user.conn.get(), std::string("SELECT count(*) FROM ") + kUser + ".f7"),
              "7");
    EXPECT_EQ(oratest::exec(user.conn.get(), std::string("SELECT count(*) FROM ") + kUser + ".s7"),
              "14");
    ASSERT_EQ(DB_layer_drop_user_trigger(o.ctx.get(), 7), 0);
    // The context is released before its schema is dropped, so that its session cannot hold the
    // tables.
    o.ctx.reset();
    oratest::exec(user.conn.get(), std::string("DROP SCHEMA ") + kUser + " CASCADE");
}

TEST_F(OraBusiness, AColumnWithValuesIsRefusedAndNothingChanges)
{
    make_layer_tables(look_.get(), schema_, 3, true);
    // One value among the rows is enough for the refusal; the NULL in the other row does not
    // count.
    sql("INSERT INTO " + schema_ + ".parcels VALUES ('a', NULL), ('b', 2)");
    LAYER layer = layer_of(owner_, "PARCELS", 7, VX_EFLAG_STORAGE_BINARY | VX_EFLAG_LOAD_ONLY);
    EXPECT_EQ(DB_layer_alter_user_table(ctx_.get(), &layer, nullptr), VX_SPATIAL_COLUMN_HAS_VALUES);
    // The check for values has to come before any trigger is made.
    EXPECT_EQ(triggers(schema_ + ".parcels"), "");
}

TEST_F(OraBusiness, ALoadOnlyLayerGetsItsColumnAndDisabledTriggersOnce)
{
    // parcels starts without the column, so the first run has to add it.
    make_layer_tables(look_.get(), schema_, 3, false);
    sql("INSERT INTO " + schema_ + ".parcels VALUES ('a'), ('b')");
    LAYER layer = layer_of(owner_, "PARCELS", 7, VX_EFLAG_STORAGE_LOB | VX_EFLAG_LOAD_ONLY);
    // The first run adds the column and the triggers, the second finds them in place. The second
    // is not refused for existing values because both rows still have NULL in the new column.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(DB_layer_alter_user_table(ctx_.get(), &layer, nullptr), 0)
            << run << ": " << ctx_->error.err_msg1;
        // The column must allow NULL, since the rows already in the table have no feature yet.
        EXPECT_EQ(sql("SELECT format_type(atttypid, atttypmod) || ' ' || attnotnull::text FROM "
                      "pg_attribute WHERE attrelid = '" +
                      schema_ + ".parcels'::regclass AND attname = 'shape'"),
                  "integer false");
        EXPECT_EQ(triggers(schema_ + ".parcels"),
                  "spcol_del_cascade_7:D,spcol_del_cascade_7_i:D,spcol_del_cascade_7_u:D");
        // parcels was made without a key, so any index found here would come from the library.
        EXPECT_EQ(sql("SELECT count(*) FROM pg_index WHERE indrelid = '" + schema_ +
                      ".parcels'::regclass"),
                  "0");
    }
    /* disabled: a delete leaves the features for the load to clean up */
    sql("UPDATE " + schema_ + ".parcels SET shape = 1 WHERE name = 'a'");
    ASSERT_EQ(native_of("DELETE FROM " + schema_ + ".parcels"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + schema_ + ".f7"), 3);
    // The same three triggers are switched on and off again in place; a load can suspend them
    // without making them anew.
    ASSERT_EQ(db_enable_user_trigger(ctx_.get(), DB_LAYER_TRIGGER_PREFIX, 7), 0);
    EXPECT_EQ(triggers(schema_ + ".parcels"),
              "spcol_del_cascade_7:O,spcol_del_cascade_7_i:O,spcol_del_cascade_7_u:O");
    ASSERT_EQ(db_disable_user_trigger(ctx_.get(), DB_LAYER_TRIGGER_PREFIX, 7), 0);
    EXPECT_EQ(triggers(schema_ + ".parcels"),
              "spcol_del_cascade_7:D,spcol_del_cascade_7_i:D,spcol_del_cascade_7_u:D");
}

TEST_F(OraBusiness, AVersionedTableGetsTheColumnInBothTablesAndNoTrigger)
{
    make_layer_tables(look_.get(), schema_, 3, false);
    // An adds table is named after the registration id, 3 here, and not after the layer id. It
    // starts with no spatial column, like parcels.
    sql("CREATE TABLE " + schema_ + ".a3 (zyl_row_id integer, sde_state_id integer)");
    LAYER layer = layer_of(owner_, "PARCELS", 7, VX_EFLAG_STORAGE_BINARY | VX_EFLAG_LOAD_ONLY);
    REGISTRATION reg{};
    // This id is what leads the library to a3.
    reg.registration_id = 3;
    reg.object_flags = 8;
    std::snprintf(reg.owner, sizeof reg.owner, "%s", owner_.c_str());
    ASSERT_EQ(DB_layer_alter_user_table(ctx_.get(), &layer, &reg), 0) << ctx_->error.err_msg1;
    for (const char* t : {".parcels", ".a3"})
        EXPECT_EQ(sql("SELECT count(*) FROM pg_attribute WHERE attrelid = '" + schema_ + t +
                      "'::regclass AND attname = 'shape'"),
                  "1")
            << t;
    EXPECT_EQ(triggers(schema_ + ".parcels"), "");
    /* values in the adds table count too */
    sql("INSERT INTO " + schema_ + ".a3 VALUES (1, 1, 2)");
    // parcels is still empty, so the refusal can come only from a3. The column was added last
    // there, so the third value of the inserted row is the shape.
    EXPECT_EQ(DB_layer_alter_user_table(ctx_.get(), &layer, &reg), VX_SPATIAL_COLUMN_HAS_VALUES);
}

TEST_F(OraBusiness, BadNamesAndKindsChangeNothing)
{
    make_layer_tables(look_.get(), schema_, 3, false);
    // The text joins the trigger list and the number of columns. pg_attribute keeps an entry for a
    // dropped column, so even a column added and taken back would change it.
    const std::string before = triggers(schema_ + ".parcels") +
                               sql("SELECT count(*) FROM pg_attribute WHERE attrelid = '" +
                                   schema_ + ".parcels'::regclass AND attnum > 0");
    // Each hostile name would end the statement and drop a table if it were pasted in unquoted or
    // with its quote not doubled. The last case has valid names and fails on its storage type
    // instead.
    const struct Case {
        const char* what;
        LAYER layer;
        int result;
    } cases[] = {
        {"hostile owner", layer_of("X; DROP TABLE Y", "PARCELS", 7), VX_INVALID_IDENTIFIER},
        {"hostile table", layer_of(owner_, "PARCELS\"; DROP TABLE F7; --", 7),
         VX_INVALID_IDENTIFIER},
        {"hostile column",
         layer_of(owner_, "PARCELS", 7, VX_EFLAG_STORAGE_BINARY,
                  "SHAPE int); DROP TABLE F7; --"), /* fits the field */
         VX_INVALID_IDENTIFIER},
        {"no points column", layer_of(owner_, "PARCELS", 7, VX_EFLAG_STORAGE_WKB),
         VX_INVALID_STORAGE_TYPE},
    };
    // Both entry points get every case, since each must refuse by itself and not count on the
    // other having run.
    for (const auto& c : cases) {
        EXPECT_EQ(DB_layer_alter_user_table(ctx_.get(), &c.layer, nullptr), c.result) << c.what;
        EXPECT_EQ(DB_layer_create_user_trigger(ctx_.get(), &c.layer), c.result) << c.what;
    }
    /* an external layer over a text column: its own column must hold the objects; it has no
     * triggers to make */
    const LAYER external = layer_of(owner_, "PARCELS", 7, VX_EFLAG_STORAGE_EXTERNAL, "NAME");
    // NAME is a varchar column that exists, so it is the type that is refused and not a missing
    // column.
    EXPECT_EQ(DB_layer_alter_user_table(ctx_.get(), &external, nullptr), VX_WRONG_COLUMN_TYPE);
    EXPECT_EQ(DB_layer_create_user_trigger(ctx_.get(), &external), 0);
    EXPECT_EQ(triggers(schema_ + ".parcels") +
                  sql("SELECT count(*) FROM pg_attribute WHERE attrelid = '" + schema_ +
                      ".parcels'::regclass AND attnum > 0"),
              before);
    // The hostile names carry DROP TABLE F7, so the table still being there shows that no such
    // text was run.
    EXPECT_EQ(sql("SELECT count(*) FROM pg_class WHERE relname = 'f7' AND relnamespace = '" +
                  schema_ + "'::regnamespace"),
              "1");
    // The prefix becomes part of a trigger name and is held to the same rule as the other names.
    EXPECT_EQ(db_disable_user_trigger(ctx_.get(), "X; DROP", 7), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_enable_user_trigger(ctx_.get(), DB_LAYER_TRIGGER_PREFIX, 99), 0);
    EXPECT_EQ(DB_layer_drop_user_trigger(ctx_.get(), 99), 0);
    EXPECT_EQ(DB_layer_alter_user_table(ctx_.get(), nullptr, nullptr), VX_INVALID_POINTER);
}

// This suite gets an admin schema of its own, apart from the one above, and lets the library make
// the layer tables instead of building them by hand.
class OraBusinessWhole : public oratest::LayerTablesTest {
  protected:
    OraBusinessWhole() : LayerTablesTest("zyl_business_whole") {}
};

TEST_F(OraBusinessWhole, AMadeLayerGetsItsIndexAndLiveTriggers)
{
    business_table("parcels");
    layer_row(12, "parcels", VX_EFLAG_STORAGE_BINARY);
    // The record comes from the library's cache, so the layer row has to be written first. The
    // pointer is checked before it is used below.
    LAYER* layer = cached(12);
    ASSERT_NE(layer, nullptr);
    // The feature and index tables have to exist before rows of the business table can be checked
    // against them or cascade to them.
    ASSERT_EQ(DB_layer_create_tables(ctx(), 12, layer->table_name, layer->eflags, 0, 0, "DEFAULTS"),
              0)
        << ctx()->error.err_msg1;
    // The second run meets the index and triggers of the first and must leave them as they are;
    // the column is still empty, so it is not refused for values.
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(DB_layer_alter_user_table(ctx(), layer, nullptr), 0)
            << run << ": " << ctx()->error.err_msg1 << " " << ctx()->error.err_msg2;
    const std::string table = user_ + ".parcels";
    // Joining on indkey[0] picks the indexes whose first column is shape. A second index on it
    // would lengthen the text and fail the comparison.
    EXPECT_EQ(q("SELECT string_agg(c.relname || ' ' || i.indisunique::text, ',') FROM pg_index i "
                "JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_attribute a ON a.attrelid = "
                "i.indrelid AND a.attnum = i.indkey[0] WHERE i.indrelid = '" +
                table + "'::regclass AND a.attname = 'shape'"),
              "a12_ix1 true");
    // The layer has no load-only flag, so its triggers are enabled at once.
    EXPECT_EQ(q("SELECT string_agg(tgname || ':' || tgenabled::text, ',' ORDER BY tgname) FROM "
                "pg_trigger WHERE tgrelid = '" +
                table + "'::regclass AND NOT tgisinternal"),
              "spcol_del_cascade_12:O,spcol_del_cascade_12_i:O,spcol_del_cascade_12_u:O");
    // The order matters: the features go in first, because the insert trigger is already live and
    // would refuse business rows without them. The delete of 2 and 4 then has to take the matching
    // rows from both layer tables.
    q("INSERT INTO " + user_ +
      ".f12 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, "
      "len) SELECT g, 1, 1, 0, 0, 0, 0, 0, 0 FROM generate_series(1, 5) g; INSERT INTO " +
      user_ +
      ".s12 (sp_fid, gx, gy, eminx, eminy, emaxx, emaxy) SELECT g, 0, 0, 0, 0, 0, 0 FROM "
      "generate_series(1, 5) g; INSERT INTO " +
      table +
      " SELECT g, g FROM generate_series(1, 5) g; "
      "DELETE FROM " +
      table + " WHERE shape IN (2, 4)");
    EXPECT_EQ(q("SELECT string_agg(fid::text, ',' ORDER BY fid) FROM " + user_ + ".f12"), "1,3,5");
    EXPECT_EQ(q("SELECT string_agg(sp_fid::text, ',' ORDER BY sp_fid) FROM " + user_ + ".s12"),
              "1,3,5");
}

} // namespace
