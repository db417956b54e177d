/*
 * tests/db/sqlserver/dbrastercolumn_pg_test.cpp
 *    Raster columns in the database, on an instance in the schema rcp_ras with business tables
 *    of the test role in zyltest and a DBTUNE keyword RCP_FILL whose clauses set fill factors.
 *
 *    definitions: insert (current database filled in, spatial reference found or added), a
 *                 second insert of the id or of the column -194, update, rename, delete, -226
 *                 for an id without a row
 *    check:       a table of new raster columns: missing column, nullable integer, wrong type,
 *                 NOT NULL, named like its table, another owner, the owner filled in
 *    tables:      the four tables with their keys and the keyword's clauses, load-only
 *                 without the block key, dropped (missing ones no error), -313 for a keyword
 *                 without rows
 *    triggers:    the column added; an unknown raster or a raster held twice refused, for
 *                 every row of a statement; deleting a row or setting its raster NULL marks
 *                 the raster; other columns' updates mark nothing; values present -193
 *    modes:       load mode disables the triggers and drops the block key, and back; emptying
 *                 empties the tables and the column, re-creating the triggers unless load-only
 *    views:       the views of a derived raster column, its id among the base's, dropped, -239
 *    scan:        every raster column in id order with its coordinate reference or none
 *    grants:      update grants select and, on the four tables, insert and delete; revoked
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbrastercolumn_io.h"
#include "db/sqlserver/dbtable_priv.h"
#include "geom/qmgeom.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;
using dbinit_test::value;

// Both names go into SQL unquoted, and forget_bob compares the role name as a literal with
// pg_roles. They must therefore stay plain lower-case identifiers, because PostgreSQL folds
// unquoted names to lower case and the two forms would otherwise differ.
const char* const kSchema = "rcp_ras";
const char* const kBob = "rcp_ras_bob";

using Record = dbtest::RasterColumnRecord;

// Builds the definition record the tests start from. database_name stays empty and coordref null,
// so a test that wants a spatial reference sets the pointer itself. The record is returned by
// value and holds that pointer without owning it. Over-long names are cut to the field by
// snprintf.
VX_RASCOLINFO column_of(int32_t id, const char* table, const char* column,
                        const char* keyword = "", int32_t mask = 0)
{
    VX_RASCOLINFO r{};
    r.rastercolumn_id = id;
    std::snprintf(r.owner, sizeof r.owner, "ZYLTEST");
    std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
    std::snprintf(r.raster_column, sizeof r.raster_column, "%s", column);
    std::snprintf(r.config_keyword, sizeof r.config_keyword, "%s", keyword);
    r.minimum_id = 1;
    r.rastercolumn_mask = mask;
    return r;
}

// Each test works with two handles: ctx_ runs the functions under test, and c_ looks at the result
// with plain SQL on the catalog and the tables. Raster column ids must stay within 9600 to 9699,
// because the cleanup finds leftover tables, views and functions by that number in their names.
class RasterColumnPg : public ::testing::Test {
protected:
    // Runs once for the suite. The instance comes first because the keyword rows go into its
    // schema. The rows are inserted without a conflict clause, so RCP_FILL rows that already exist
    // there would fail on the primary key (keyword, parameter_name).
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        dbinit_test::ensure_role(c.get(), kSchema); /* the administrator */
        exec(c.get(),
             std::string("CREATE SCHEMA IF NOT EXISTS zyltest;"
                         "CREATE TABLE IF NOT EXISTS ") + kSchema +
                 ".zyl_dbtune (keyword varchar(32) NOT NULL, parameter_name varchar(32) NOT "
                 "NULL, config_string varchar(2048), PRIMARY KEY (keyword, parameter_name));"
                 "INSERT INTO " + kSchema + ".zyl_dbtune VALUES "
                 "('RCP_FILL', 'RAS_STORAGE', 'WITH (fillfactor=70)'),"
                 "('RCP_FILL', 'RAS_INDEX_ID', 'WITH (fillfactor=60)'),"
                 "('RCP_FILL', 'BND_INDEX_COMPOSITE', 'WITH (fillfactor=55)'),"
                 "('RCP_FILL', 'BLK_INDEX_COMPOSITE', 'WITH (fillfactor=50)'),"
                 "('RCP_FILL', 'BLK_STORAGE', 'WITH (fillfactor=90)')");
        // A role left by an interrupted run would make the creation on the next line fail, so it
        // is removed first. The grant on zyltest has to follow the creation.
        forget_bob(c.get());
        bob_password_ = new std::string(dbinit_test::create_user(c.get(), kBob, kSchema));
        exec(c.get(), std::string("GRANT USAGE ON SCHEMA zyltest TO ") + kBob);
    }
    // Dropping the instance schema before the role matters: forget_bob revokes in zyltest alone,
    // and PostgreSQL refuses to drop a role that still holds privileges elsewhere. CASCADE takes
    // the schema's objects and the grants on them along. The schema zyltest itself stays.
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        drop_raster_objects(c.get());
        exec(c.get(), std::string("DROP TABLE IF EXISTS zyltest.rcp_img, zyltest.rcp_vals, "
                                  "zyltest.rcp_text, zyltest.rcp_nn CASCADE; DROP SCHEMA ") +
                          kSchema + " CASCADE");
        forget_bob(c.get());
        delete bob_password_;
        bob_password_ = nullptr;
    }

    /* The grantee role with whatever it was granted. */
    static void forget_bob(PGconn* c)
    {
        // REVOKE and DROP ROLE raise an error for an unknown role, hence the look into pg_roles.
        // The revokes come first because DROP ROLE fails while the role still has privileges. ALL
        // TABLES also covers views.
        exec(c, std::string("DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '") +
                    kBob + "') THEN EXECUTE 'REVOKE ALL ON ALL TABLES IN SCHEMA zyltest FROM " +
                    kBob + "'; EXECUTE 'REVOKE USAGE ON SCHEMA zyltest FROM " + kBob +
                    "'; EXECUTE 'DROP ROLE " + kBob + "'; END IF; END $$");
    }

    /* The raster tables and views of the ids this suite uses, and the trigger functions. */
    static void drop_raster_objects(PGconn* c)
    {
        // The descending order on relkind puts views ('v') before tables ('r'). A CASCADE can
        // remove an object the loop has yet to reach, which IF EXISTS tolerates. The function
        // pattern is not anchored, so it finds both raster_layer_96xx and
        // insert_raster_layer_96xx, and CASCADE removes triggers still using them.
        exec(c, "DO $$ DECLARE r record; BEGIN FOR r IN SELECT c.relname, c.relkind FROM "
                "pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
                "'zyltest' AND c.relname ~ '^zyl_(ras|bnd|aux|blk)_96[0-9][0-9]$' AND c.relkind "
                "IN ('r', 'v') ORDER BY c.relkind DESC LOOP EXECUTE format(CASE r.relkind WHEN "
                "'v' THEN 'DROP VIEW IF EXISTS zyltest.%I CASCADE' ELSE 'DROP TABLE IF EXISTS "
                "zyltest.%I CASCADE' END, r.relname); END LOOP; FOR r IN SELECT p.proname FROM "
                "pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = "
                "'zyltest' AND p.proname ~ 'raster_layer_96' LOOP EXECUTE format('DROP FUNCTION "
                "zyltest.%I() CASCADE', r.proname); END LOOP; END $$");
    }

    // Brings the database to the same start for each test, whatever the previous one left. It must
    // stay repeatable within a test, since the emptying test calls it again for each of its
    // rounds. The small tables each carry one property: rcp_vals.r holds a value (5), rcp_text.r
    // has the wrong type, rcp_nn.r is NOT NULL.
    void SetUp() override
    {
        c_ = dbinit_test::connect();
        exec(c_.get(), std::string("DELETE FROM ") + kSchema + ".zyl_raster_columns;"
                       "DROP TABLE IF EXISTS zyltest.rcp_img, zyltest.rcp_vals, zyltest.rcp_text, "
                       "zyltest.rcp_nn CASCADE;"
                       "CREATE TABLE zyltest.rcp_img (id integer, image integer, note text);"
                       "CREATE TABLE zyltest.rcp_vals (id integer, r integer);"
                       "INSERT INTO zyltest.rcp_vals VALUES (1, NULL), (2, 5);"
                       "CREATE TABLE zyltest.rcp_text (id integer, r varchar(10));"
                       "CREATE TABLE zyltest.rcp_nn (id integer, r integer NOT NULL)");
        // Dropping rcp_img removes its triggers but not the trigger functions, and the raster
        // tables are separate tables, so both need this extra step before the same ids can be used
        // again.
        drop_raster_objects(c_.get());
        ctx_ = dbtest::open_instance(kSchema);
        ASSERT_NE(ctx_, nullptr);
    }

    /* A raster column on rcp_img.image with its definition, tables, column and triggers. */
    void make_column(int32_t id, const char* keyword = "", int32_t mask = 0)
    {
        // The definition must be stored first, because the table creation looks the column up by
        // id and answers VX_RASTER_COLUMN_NOT_FOUND without a row. The user table is altered last,
        // when the raster tables its triggers work with exist. A failed ASSERT leaves just this
        // helper; the calling test runs on.
        VX_RASCOLINFO r = column_of(id, "RCP_IMG", "IMAGE", keyword, mask);
        ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &r), 0) << ctx_->error.err_msg1;
        ASSERT_EQ(DB_rastercolumn_create_tables(ctx_.get(), id, "ZYLTEST.RCP_IMG"), 0)
            << ctx_->error.err_msg1;
        ASSERT_EQ(DB_rastercolumn_alter_user_table(ctx_.get(), &r, nullptr), 0)
            << ctx_->error.err_msg1;
    }

    // pg_class lists indexes and views beside tables, so the same count serves for keys, whose
    // index bears the constraint's name. Names are unique within a schema, so the answer is 0 or
    // 1. The name has to be given in lower case, as stored.
    int relation_count(const std::string& name)
    {
        return int_value(c_.get(), "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid "
                                   "= c.relnamespace WHERE n.nspname = 'zyltest' AND c.relname = '" +
                                       name + "'");
    }

    // Answers "O" for an enabled trigger, "D" for a disabled one and "none" when rcp_img has no
    // trigger of that name. The cast to regclass raises an error if rcp_img itself is missing.
    std::string trigger_state(const std::string& name)
    {
        return value(c_.get(), "SELECT coalesce((SELECT tgenabled::text FROM pg_trigger WHERE "
                               "tgrelid = 'zyltest.rcp_img'::regclass AND tgname = '" + name +
                                   "'), 'none')");
    }

    /* The error text of a statement, or "" when it succeeded. */
    std::string fails(const std::string& sql)
    {
        // Without an explicit BEGIN the statement is its own transaction, so a refused one leaves
        // no rows and the connection stays usable for the next. The primary message can be null,
        // for instance after a lost connection; "failed" then keeps the result distinct from
        // success.
        zyltest::PgResult r(PQexec(c_.get(), sql.c_str()));
        if (PQresultStatus(r.get()) == PGRES_COMMAND_OK || PQresultStatus(r.get()) == PGRES_TUPLES_OK)
            return "";
        const char* message = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
        return message != nullptr ? message : "failed";
    }

    // Filled when the role is created and freed at the end of the suite; the grants test needs it
    // to log in as the grantee.
    static std::string* bob_password_;
    zyltest::PgConn c_;
    dbtest::Context ctx_;
};

std::string* RasterColumnPg::bob_password_ = nullptr;

TEST_F(RasterColumnPg, DefinitionIsInsertedWithTheCurrentDatabaseAndItsSpatialReference)
{
    VX_RASCOLINFO r = column_of(9601, "RCP_IMG", "IMAGE", "DEFAULTS");
    std::snprintf(r.description, sizeof r.description, "images");
    r.minimum_id = 7;
    // The test owns this object throughout and lends it to both records. It may be freed only
    // after the second insert has used it.
    COORDREF* cr = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&cr), 0);
    ASSERT_EQ(QmCoordRefSetXY(cr, -400, -300, 1000), 0);
    r.coordref = cr;
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &r), 0) << ctx_->error.err_msg1;
    EXPECT_STREQ(r.database_name, ""); /* the caller's record stays */
    r.coordref = nullptr;

    Record back;
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9601, &back.r), 0);
    EXPECT_STRCASEEQ(back.r.database_name, ctx_->current_database);
    EXPECT_STREQ(back.r.description, "images");
    EXPECT_STREQ(back.r.config_keyword, "DEFAULTS");
    EXPECT_EQ(back.r.minimum_id, 7);
    EXPECT_GT(back.r.cdate, 0);
    ASSERT_NE(back.r.coordref, nullptr);
    EXPECT_EQ(back.r.coordref->falsex, -400);
    EXPECT_EQ(back.r.coordref->xyunits, 1000);

    /* a second raster column with the same reference reuses its srid */
    VX_RASCOLINFO again = column_of(9602, "RCP_VALS", "R");
    again.coordref = cr;
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &again), 0) << ctx_->error.err_msg1;
    QmCoordRefFree(cr);
    // Two definitions are stored by now, so a new spatial reference for the second one would make
    // this 2.
    EXPECT_EQ(int_value(c_.get(), std::string("SELECT count(DISTINCT srid) FROM ") + kSchema +
                                      ".zyl_raster_columns"),
              1);
}

TEST_F(RasterColumnPg, DefinitionChangesAndTheirRefusals)
{
    VX_RASCOLINFO r = column_of(9601, "RCP_IMG", "IMAGE");
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &r), 0);
    EXPECT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &r), VX_RASTER_COLUMN_EXISTS);
    // A different id on the same table and column: the pair is refused on its own, not just a
    // repeated id.
    VX_RASCOLINFO same_column = column_of(9602, "RCP_IMG", "IMAGE");
    EXPECT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &same_column), VX_RASTER_COLUMN_EXISTS);

    std::snprintf(r.description, sizeof r.description, "changed");
    std::snprintf(r.config_keyword, sizeof r.config_keyword, "RCP_FILL");
    r.minimum_id = 40;
    r.rastercolumn_mask = DB_RASCOL_LOAD_ONLY;
    std::snprintf(r.raster_column, sizeof r.raster_column, "OTHER"); /* not stored by update */
    ASSERT_EQ(DB_sp_rastercolumn_def_update(ctx_.get(), &r), 0) << ctx_->error.err_msg1;
    // The rename changes the stored table name and nothing else: the values written by the update
    // before it are still expected in the record read back.
    ASSERT_EQ(DB_sp_rastercolumn_def_rename(ctx_.get(), 9601, "RCP_MOVED"), 0);
    Record back;
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9601, &back.r), 0);
    EXPECT_STREQ(back.r.description, "changed");
    EXPECT_STREQ(back.r.config_keyword, "RCP_FILL");
    EXPECT_EQ(back.r.minimum_id, 40);
    EXPECT_EQ(back.r.rastercolumn_mask, DB_RASCOL_LOAD_ONLY);
    EXPECT_STREQ(back.r.raster_column, "IMAGE");
    EXPECT_STREQ(back.r.table_name, "RCP_MOVED");

    ASSERT_EQ(DB_sp_rastercolumn_def_delete(ctx_.get(), 9601), 0);
    EXPECT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9601, &back.r),
              VX_RASTER_COLUMN_NOT_FOUND);
    r.rastercolumn_id = 9601;
    EXPECT_EQ(DB_sp_rastercolumn_def_update(ctx_.get(), &r), VX_RASTER_COLUMN_NOT_FOUND);
    EXPECT_EQ(DB_sp_rastercolumn_def_delete(ctx_.get(), 9601), VX_RASTER_COLUMN_NOT_FOUND);
    EXPECT_EQ(DB_sp_rastercolumn_def_rename(ctx_.get(), 9601, "X"), VX_RASTER_COLUMN_NOT_FOUND);
    // The row is already deleted, yet the answer is not VX_RASTER_COLUMN_NOT_FOUND as in the call
    // before. The new name is therefore checked before the row is looked up, and text that is no
    // identifier is refused whether or not the id exists.
    EXPECT_EQ(DB_sp_rastercolumn_def_rename(ctx_.get(), 9601, "x; drop table y"),
              VX_INVALID_IDENTIFIER);
}

TEST_F(RasterColumnPg, NewRasterColumnsAreChecked)
{
    // Names match without regard to case: "zyltest" and "RCP_VALS" find the lower-case table, and
    // "rcp_img" counts as equal to RCP_IMG. This check accepts RCP_VALS.ID although its rows hold
    // values; values are refused later, when the user table is altered.
    struct Case {
        const char* owner;
        const char* table;
        const char* column;
        int expected;
    } cases[] = {
        {"ZYLTEST", "RCP_IMG", "NEWCOL", 0},                        /* added later */
        {"zyltest", "RCP_VALS", "ID", 0},                           /* nullable integer */
        {"ZYLTEST", "RCP_TEXT", "R", VX_WRONG_COLUMN_TYPE},
        {"ZYLTEST", "RCP_NN", "R", VX_NOT_NULL_COLUMN},
        {"ZYLTEST", "RCP_IMG", "rcp_img", VX_RASTER_COLUMN_HAS_VALUES}, /* named like its table */
        {"SOMEBODY", "RCP_IMG", "IMAGE", VX_NOT_TABLE_OWNER},
        {"ZYLTEST", "RCP_NONE", "R", VX_TABLE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        VX_RASCOLINFO r = column_of(9601, c.table, c.column);
        std::snprintf(r.owner, sizeof r.owner, "%s", c.owner);
        EXPECT_EQ(DB_rastercolumn_verify_table(ctx_.get(), &r), c.expected)
            << c.owner << "." << c.table << "." << c.column << ": " << ctx_->error.err_msg1;
    }
    VX_RASCOLINFO r = column_of(9601, "RCP_IMG", "IMAGE");
    // With an empty owner the check takes the connected user and writes it into the caller's
    // record, unlike the definition insert, which leaves the caller's empty database_name alone.
    r.owner[0] = '\0';
    ASSERT_EQ(DB_rastercolumn_verify_table(ctx_.get(), &r), 0);
    EXPECT_STREQ(r.owner, "ZYLTEST");
}

TEST_F(RasterColumnPg, FourTablesWithTheKeywordsClauses)
{
    make_column(9601, "RCP_FILL");
    for (const char* t : {"zyl_ras_9601", "zyl_bnd_9601", "zyl_aux_9601", "zyl_blk_9601"})
        EXPECT_EQ(relation_count(t), 1) << t;
    for (const char* k : {"zyl_ras_9601_pk", "zyl_bnd_9601_pk", "zyl_bnd_9601_uk2",
                          "zyl_aux_9601_pk", "zyl_blk_9601_pk"})
        EXPECT_EQ(relation_count(k), 1) << k;
    // An index or table created without a WITH clause has NULL reloptions, which the query turns
    // into an empty string so that it can be compared.
    auto options = [&](const char* name) {
        return value(c_.get(), std::string("SELECT coalesce(array_to_string(reloptions, ','), '') "
                                           "FROM pg_class WHERE oid = 'zyltest.") +
                                   name + "'::regclass");
    };
    // Each option traces back to one keyword row: RAS_STORAGE gives 70 on the table and
    // RAS_INDEX_ID 60 on its key. BND_INDEX_COMPOSITE (55) goes to the second key of the bnd table
    // and not to its primary key, which gets no clause from RCP_FILL and so shows none.
    EXPECT_EQ(options("zyl_ras_9601"), "fillfactor=70");
    EXPECT_EQ(options("zyl_ras_9601_pk"), "fillfactor=60");
    EXPECT_EQ(options("zyl_bnd_9601_uk2"), "fillfactor=55");
    EXPECT_EQ(options("zyl_bnd_9601_pk"), "");
    EXPECT_EQ(options("zyl_blk_9601"), "fillfactor=90");
    EXPECT_EQ(options("zyl_blk_9601_pk"), "fillfactor=50");
    // The count fixes the layout of the bnd table; a column added to or taken from its definition
    // has to be matched here.
    EXPECT_EQ(int_value(c_.get(), "SELECT count(*) FROM information_schema.columns WHERE "
                                  "table_schema = 'zyltest' AND table_name = 'zyl_bnd_9601'"),
              18);
    EXPECT_EQ(value(c_.get(), "SELECT data_type FROM information_schema.columns WHERE "
                              "table_schema = 'zyltest' AND table_name = 'zyl_blk_9601' AND "
                              "column_name = 'block_data'"),
              "bytea");

    ASSERT_EQ(DB_rastercolumn_drop_tables(ctx_.get(), 9601), 0) << ctx_->error.err_msg1;
    for (const char* t : {"zyl_ras_9601", "zyl_bnd_9601", "zyl_aux_9601", "zyl_blk_9601"})
        EXPECT_EQ(relation_count(t), 0) << t;
    // Dropping the tables leaves the definition row, so the second call still finds the column and
    // succeeds with nothing to drop. Id 9609 never had a row, and that is the error.
    EXPECT_EQ(DB_rastercolumn_drop_tables(ctx_.get(), 9601), 0); /* missing tables are no error */
    EXPECT_EQ(DB_rastercolumn_drop_tables(ctx_.get(), 9609), VX_RASTER_COLUMN_NOT_FOUND);
}

TEST_F(RasterColumnPg, LoadOnlyTablesHaveNoBlockKeyAndBadKeywordsAreRefused)
{
    make_column(9601, "", DB_RASCOL_LOAD_ONLY);
    EXPECT_EQ(relation_count("zyl_blk_9601"), 1);
    EXPECT_EQ(relation_count("zyl_blk_9601_pk"), 0);
    EXPECT_EQ(relation_count("zyl_ras_9601_pk"), 1);

    VX_RASCOLINFO r = column_of(9602, "RCP_VALS", "ID", "RCP_NOT_THERE");
    // The insert stores the keyword without checking that it has DBTUNE rows. The table creation
    // is what resolves it, so the refusal comes there and leaves no ras table.
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &r), 0);
    EXPECT_EQ(DB_rastercolumn_create_tables(ctx_.get(), 9602, "ZYLTEST.RCP_VALS"),
              VX_INVALID_RASTER_KEYWORD);
    EXPECT_EQ(relation_count("zyl_ras_9602"), 0);
    EXPECT_EQ(DB_rastercolumn_create_tables(ctx_.get(), 9609, "ZYLTEST.RCP_VALS"),
              VX_RASTER_COLUMN_NOT_FOUND);
}

TEST_F(RasterColumnPg, TablesThatExistAlreadyLeaveNothingBehind)
{
    // A table of an unrelated shape takes one of the four names, so the creation fails on it. The
    // call has to leave neither the ras nor the bnd table, while the table that was there before
    // must survive. Its name fits the cleanup pattern, so the next SetUp removes it.
    exec(c_.get(), "CREATE TABLE zyltest.zyl_aux_9601 (x integer)");
    VX_RASCOLINFO r = column_of(9601, "RCP_IMG", "IMAGE");
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &r), 0);
    EXPECT_NE(DB_rastercolumn_create_tables(ctx_.get(), 9601, "ZYLTEST.RCP_IMG"), 0);
    EXPECT_EQ(relation_count("zyl_ras_9601"), 0);
    EXPECT_EQ(relation_count("zyl_bnd_9601"), 0);
    EXPECT_EQ(relation_count("zyl_aux_9601"), 1); /* not ours */
}

TEST_F(RasterColumnPg, TriggersGuardTheRasterValues)
{
    make_column(9601);
    // Rasters 1 and 2 get used by rows, while 3 and 4 stay free. The refused statements can thus
    // combine a valid raster with a bad one, and each fails for the one reason it is meant to
    // show.
    exec(c_.get(), "INSERT INTO zyltest.zyl_ras_9601 (raster_id) VALUES (1), (2), (3), (4)");
    EXPECT_EQ(fails("INSERT INTO zyltest.rcp_img (id, image) VALUES (1, 1), (2, 2)"), "");
    EXPECT_EQ(fails("INSERT INTO zyltest.rcp_img (id, image) VALUES (3, NULL)"), "");

    // Numbers 97 to 99 have no row in zyl_ras_9601 and give the integrity error. Raster 1 is held
    // by row 1, so using it again is a duplicate. In (9, 3), (10, 3) the raster exists and is
    // free, but the statement itself uses it twice.
    struct Case {
        const char* sql;
        const char* message;
    } refused[] = {
        {"INSERT INTO zyltest.rcp_img (id, image) VALUES (9, 99)", "Integrity error"},
        /* the bad row is not the first of the statement */
        {"INSERT INTO zyltest.rcp_img (id, image) VALUES (9, 3), (10, 98)", "Integrity error"},
        {"INSERT INTO zyltest.rcp_img (id, image) VALUES (9, 1)", "Duplicate key in Raster column"},
        {"INSERT INTO zyltest.rcp_img (id, image) VALUES (9, 3), (10, 3)",
         "Duplicate key in Raster column"},
        {"UPDATE zyltest.rcp_img SET image = 97 WHERE id = 3", "Integrity error"},
        {"UPDATE zyltest.rcp_img SET image = 2 WHERE id = 1", "Duplicate key in Raster column"},
    };
    for (const Case& c : refused)
        EXPECT_NE(fails(c.sql).find(c.message), std::string::npos) << c.sql;
    // Still the three rows from before: a refused statement also loses its good rows, such as (9,
    // 3). Had that row stayed, giving raster 3 to row 3 below would be a duplicate.
    EXPECT_EQ(int_value(c_.get(), "SELECT count(*) FROM zyltest.rcp_img"), 3);

    EXPECT_EQ(fails("UPDATE zyltest.rcp_img SET image = 3 WHERE id = 3"), "");
    // Touches all three rows, two of which hold a raster at the start of the test and one that was
    // just given raster 3, without changing image. The flags must all still be NULL.
    EXPECT_EQ(fails("UPDATE zyltest.rcp_img SET note = 'x'"), "");
    EXPECT_EQ(int_value(c_.get(), "SELECT count(*) FROM zyltest.zyl_ras_9601 WHERE raster_flags "
                                  "IS NOT NULL"),
              0);
    EXPECT_EQ(fails("UPDATE zyltest.rcp_img SET image = NULL WHERE id = 1"), "");
    EXPECT_EQ(fails("DELETE FROM zyltest.rcp_img WHERE id = 2"), "");
    // The pairs are raster id and flags, with a dash for NULL. Setting image to NULL in row 1
    // leaves 1 on raster 1, and deleting row 2 leaves 2 on raster 2. Raster 3 is in use and 4 was
    // never used, so both stay unmarked. The raster rows themselves remain.
    EXPECT_EQ(value(c_.get(), "SELECT string_agg(raster_id || ':' || coalesce(raster_flags::text, "
                              "'-'), ',' ORDER BY raster_id) FROM zyltest.zyl_ras_9601"),
              "1:1,2:2,3:-,4:-");

    /* a column with values cannot become a raster column */
    VX_RASCOLINFO vals = column_of(9602, "RCP_VALS", "R");
    // Row 2 of rcp_vals holds 5 in r, which is enough for the refusal.
    EXPECT_EQ(DB_rastercolumn_alter_user_table(ctx_.get(), &vals, nullptr),
              VX_RASTER_COLUMN_HAS_VALUES);
}

TEST_F(RasterColumnPg, AMissingColumnIsAddedAsNullableInteger)
{
    VX_RASCOLINFO r = column_of(9601, "RCP_VALS", "PICTURE");
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &r), 0);
    ASSERT_EQ(DB_rastercolumn_create_tables(ctx_.get(), 9601, "ZYLTEST.RCP_VALS"), 0);
    ASSERT_EQ(DB_rastercolumn_alter_user_table(ctx_.get(), &r, nullptr), 0)
        << ctx_->error.err_msg1;
    EXPECT_EQ(value(c_.get(), "SELECT data_type || ':' || is_nullable FROM "
                              "information_schema.columns WHERE table_schema = 'zyltest' AND "
                              "table_name = 'rcp_vals' AND column_name = 'picture'"),
              "integer:YES");
    // tgisinternal leaves out triggers PostgreSQL makes for constraints. The two that count are
    // the insert trigger and the one for updates and deletes.
    EXPECT_EQ(int_value(c_.get(), "SELECT count(*) FROM pg_trigger WHERE tgrelid = "
                                  "'zyltest.rcp_vals'::regclass AND NOT tgisinternal"),
              2);
    ASSERT_EQ(DB_rastercolumn_drop_user_trigger(ctx_.get(), 9601), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(int_value(c_.get(), "SELECT count(*) FROM pg_trigger WHERE tgrelid = "
                                  "'zyltest.rcp_vals'::regclass AND NOT tgisinternal"),
              0);
    // Unlike dropping the tables, dropping the triggers a second time is an error.
    EXPECT_NE(DB_rastercolumn_drop_user_trigger(ctx_.get(), 9601), 0);
}

TEST_F(RasterColumnPg, LoadModeSwitchesTriggersAndTheBlockKey)
{
    make_column(9601);
    Record r;
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9601, &r.r), 0);
    // The last argument turns load mode on with 1 and off with 0.
    ASSERT_EQ(DB_rastercolumn_set_load_mode(ctx_.get(), &r.r, nullptr, 1), 0)
        << ctx_->error.err_msg1;
    EXPECT_EQ(trigger_state("insert_raster_layer_9601"), "D");
    EXPECT_EQ(trigger_state("raster_layer_9601"), "D");
    EXPECT_EQ(relation_count("zyl_blk_9601_pk"), 0);
    /* no trigger refuses a raster that is not there yet */
    EXPECT_EQ(fails("INSERT INTO zyltest.rcp_img (id, image) VALUES (1, 50)"), "");

    ASSERT_EQ(DB_rastercolumn_set_load_mode(ctx_.get(), &r.r, nullptr, 0), 0)
        << ctx_->error.err_msg1;
    EXPECT_EQ(trigger_state("insert_raster_layer_9601"), "O");
    EXPECT_EQ(trigger_state("raster_layer_9601"), "O");
    EXPECT_EQ(relation_count("zyl_blk_9601_pk"), 1);
}

TEST_F(RasterColumnPg, EmptyingClearsTablesAndColumn)
{
    // Both rounds use id 9601, so SetUp has to clear the definition, tables and functions of the
    // round before. It also replaces the connection and the context.
    for (int32_t mask : {0, DB_RASCOL_LOAD_ONLY}) {
        SCOPED_TRACE(mask);
        SetUp();
        make_column(9601, "", mask);
        exec(c_.get(), "INSERT INTO zyltest.zyl_ras_9601 (raster_id) VALUES (1);"
                       "INSERT INTO zyltest.zyl_blk_9601 VALUES (1, 0, 0, 0, '\\x00');"
                       "INSERT INTO zyltest.rcp_img (id, image) VALUES (1, 1)");
        Record r;
        ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9601, &r.r), 0);
        ASSERT_EQ(DB_rastercolumn_truncate_tables(ctx_.get(), &r.r, nullptr), 0)
            << ctx_->error.err_msg1;
        EXPECT_EQ(int_value(c_.get(), "SELECT count(*) FROM zyltest.zyl_ras_9601"), 0);
        EXPECT_EQ(int_value(c_.get(), "SELECT count(*) FROM zyltest.zyl_blk_9601"), 0);
        // count(image) skips NULLs and count(*) does not: the column is emptied, but the business
        // row stays.
        EXPECT_EQ(int_value(c_.get(), "SELECT count(image) FROM zyltest.rcp_img"), 0);
        EXPECT_EQ(int_value(c_.get(), "SELECT count(*) FROM zyltest.rcp_img"), 1);
        EXPECT_EQ(trigger_state("raster_layer_9601"), mask == 0 ? "O" : "none");
    }
}

TEST_F(RasterColumnPg, ViewsOfADerivedRasterColumn)
{
    make_column(9601);
    exec(c_.get(), "INSERT INTO zyltest.zyl_ras_9601 (raster_id) VALUES (1), (2);"
                   "CREATE VIEW zyltest.rcp_img_v AS SELECT id, image AS pic FROM zyltest.rcp_img");
    // The derived column is an ordinary definition under its own id, marked by the view bit and
    // tied to its base through base_rastercolumn_id. That link is what the id search below follows
    // from 9601 to 9602.
    VX_RASCOLINFO v = column_of(9602, "RCP_IMG_V", "PIC", "", DB_RASCOL_VIEW);
    v.base_rastercolumn_id = 9601;
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &v), 0);
    VX_RASCOLINFO other = column_of(9603, "RCP_VALS", "ID");
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &other), 0);

    ASSERT_EQ(DB_rastercolumn_create_views(ctx_.get(), 9602, "ZYLTEST.RCP_IMG_V", 9601), 0)
        << ctx_->error.err_msg1;
    // The two rows were inserted for the base 9601 and are read here through the name of the
    // derived column.
    EXPECT_EQ(int_value(c_.get(), "SELECT count(*) FROM zyltest.zyl_ras_9602"), 2);
    EXPECT_EQ(value(c_.get(), "SELECT relkind FROM pg_class WHERE oid = "
                              "'zyltest.zyl_blk_9602'::regclass"),
              "v");

    int32_t count = 0;
    int32_t* ids = nullptr;
    // The callee allocates the array with malloc and the caller frees it. For 9603, from which
    // nothing is derived, the call succeeds with count 0 and leaves the pointer null, so an empty
    // result is not an error.
    ASSERT_EQ(DB_view_rastercolumn_get_ids(ctx_.get(), 9601, &count, &ids), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], 9602);
    std::free(ids);
    ids = nullptr;
    count = 0;
    ASSERT_EQ(DB_view_rastercolumn_get_ids(ctx_.get(), 9603, &count, &ids), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids, nullptr); /* nothing allocated */

    ASSERT_EQ(DB_rastercolumn_drop_views(ctx_.get(), 9602), 0) << ctx_->error.err_msg1;
    for (const char* t : {"zyl_ras_9602", "zyl_bnd_9602", "zyl_aux_9602", "zyl_blk_9602"})
        EXPECT_EQ(relation_count(t), 0) << t;
    // A repeated drop of views reports an error, whereas a repeated drop of tables does not.
    EXPECT_EQ(DB_rastercolumn_drop_views(ctx_.get(), 9602), VX_VIEW_NOT_FOUND);
    exec(c_.get(), "DROP VIEW zyltest.rcp_img_v");
}

TEST_F(RasterColumnPg, ScanHandsOutEveryRasterColumnInIdOrder)
{
    // The rows are written directly, 9605 before 9603, so that id order differs from insertion
    // order. 9605 has neither a minimum id nor a spatial reference; 9603 has 3 and reference 77.
    // SetUp does not empty the spatial references, hence the conflict clause.
    exec(c_.get(), std::string("INSERT INTO ") + kSchema + ".zyl_spatial_references VALUES "
                   "(77, 'scan', NULL, NULL, -1, -2, 100, 0, 1, 0, 1, 'UNKNOWN') "
                   "ON CONFLICT DO NOTHING;"
                   "INSERT INTO " + kSchema + ".zyl_raster_columns VALUES "
                   "(9605, NULL, NULL, 'ZYLTEST', 'RCP_VALS', 'ID', 1, NULL, NULL, 0, 0, NULL),"
                   "(9603, 'a', NULL, 'ZYLTEST', 'RCP_IMG', 'IMAGE', 1, NULL, 3, 0, 0, 77)");
    COORDREF* own = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&own), 0);
    VX_RASCOLINFO r{};
    // The field works in both directions. The caller lends an object, which is filled when the
    // column has a reference; when it has none, the field comes back null. It must therefore be
    // set again before each call, and own keeps the pointer for the final free.
    r.coordref = own;
    ASSERT_EQ(DB_rastercolumn_first(ctx_.get(), &r), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(r.rastercolumn_id, 9603);
    EXPECT_EQ(r.coordref, own);
    EXPECT_EQ(own->falsex, -1);
    EXPECT_EQ(r.minimum_id, 3);
    EXPECT_EQ(r.privileges, 30);
    r.coordref = own;
    ASSERT_EQ(DB_rastercolumn_next(ctx_.get(), &r), 0);
    EXPECT_EQ(r.rastercolumn_id, 9605);
    EXPECT_EQ(r.coordref, nullptr);
    // The stored minimum id is NULL, and the scan reports it as 1.
    EXPECT_EQ(r.minimum_id, 1);
    r.coordref = own;
    EXPECT_EQ(DB_rastercolumn_next(ctx_.get(), &r), VX_STREAM_FINISHED);
    // Asking again after the end gives the same answer and does not start the scan anew.
    EXPECT_EQ(DB_rastercolumn_next(ctx_.get(), &r), VX_STREAM_FINISHED);
    QmCoordRefFree(own);
}

TEST_F(RasterColumnPg, GrantsCoverTheFourTables)
{
    make_column(9601);
    Record r;
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9601, &r.r), 0);
    // Update alone is asked for. Select comes with it, and the four raster tables also get insert
    // and delete, because changing a raster rewrites rows there.
    ASSERT_EQ(DB_rastercolumn_grant_access(ctx_.get(), &r.r, DB_RASCOL_UPDATE, 0, kBob), 0)
        << ctx_->error.err_msg1;
    // The privileges are sorted by name so that the joined text can be compared directly; a table
    // without grants gives an empty string.
    auto privileges = [&](const char* table) {
        return value(c_.get(), std::string("SELECT coalesce(string_agg(privilege_type, ',' ORDER "
                                           "BY privilege_type), '') FROM "
                                           "information_schema.role_table_grants WHERE grantee = '") +
                                   kBob + "' AND table_schema = 'zyltest' AND table_name = '" +
                                   table + "'");
    };
    EXPECT_EQ(privileges("rcp_img"), "SELECT,UPDATE");
    for (const char* t : {"zyl_ras_9601", "zyl_bnd_9601", "zyl_aux_9601", "zyl_blk_9601"})
        EXPECT_EQ(privileges(t), "DELETE,INSERT,SELECT,UPDATE") << t;

    /* bob now reads the raster column with select and update */
    const auto& s = zyltest::pg_settings();
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.admin_schema_name = kSchema;
    DB_CONTEXT* raw = nullptr;
    // A failed open may still hand back a context that carries the error text, so raw is tested
    // before the message is read from it.
    ASSERT_EQ(DB_instance_open(s.database.c_str(), kBob, bob_password_->c_str(), &cb, &raw), 0)
        << (raw != nullptr ? raw->error.err_msg1 : "");
    dbtest::Context bob(raw);
    Record seen;
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(bob.get(), nullptr, 9601, &seen.r), 0);
    EXPECT_EQ(seen.r.privileges, DB_RASCOL_SELECT | DB_RASCOL_UPDATE);

    ASSERT_EQ(DB_rastercolumn_revoke_access(ctx_.get(), &r.r,
                                            DB_RASCOL_SELECT | DB_RASCOL_UPDATE, kBob),
              0)
        << ctx_->error.err_msg1;
    EXPECT_EQ(privileges("rcp_img"), "");
    EXPECT_EQ(privileges("zyl_blk_9601"), "");
    // The grantee's session was opened before the revoke and still gets the refusal, so the
    // privileges are looked up at the call and not kept from the opening. The answer is a lack of
    // permission, not a missing column.
    EXPECT_EQ(DB_rastercolumn_get_info_by_id(bob.get(), nullptr, 9601, &seen.r),
              VX_NO_PERMISSIONS);
}

TEST_F(RasterColumnPg, RevokingUpdateKeepsWhatTheGranteeStillWritesWith)
{
    make_column(9601);
    Record r;
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, 9601, &r.r), 0);
    ASSERT_EQ(DB_rastercolumn_grant_access(ctx_.get(), &r.r, DB_RASCOL_UPDATE | DB_RASCOL_INSERT,
                                           0, kBob),
              0);
    ASSERT_EQ(DB_rastercolumn_revoke_access(ctx_.get(), &r.r, DB_RASCOL_UPDATE, kBob), 0)
        << ctx_->error.err_msg1;
    // Of the four privileges on the raster table, update and delete go with the revoked right.
    // Insert stays because the grantee may still insert into the raster column, and select stays
    // with it.
    EXPECT_EQ(value(c_.get(), std::string("SELECT string_agg(privilege_type, ',' ORDER BY "
                                          "privilege_type) FROM information_schema."
                                          "role_table_grants WHERE grantee = '") +
                                  kBob + "' AND table_name = 'zyl_ras_9601'"),
              "INSERT,SELECT");
}

}  // namespace
