/*
 * tests/db/oracle/dbinstance_tables_pg_test.cpp
 *    The catalogue tables of the second library on the private cluster, looked at from a
 *    second connection through pg_catalog.
 *
 *    tables:    each creator's columns, types, keys and grants (SELECT for the users' role,
 *               nothing for PUBLIC, none on the release table)
 *    tests:     missing and present tables; older forms brought up by their tests (columns
 *               added) or left alone (-38, -53)
 *    release:   the row written, read, replaced; an empty release table is no release (-88)
 *    moves:     the metadata and locators tables of an older release moved (fixtures
 *               tests/data/ora_*_old.sql), and a move failing at its last step changing nothing
 *    upkeep:    the modified table's old constraints dropped, statistics and their names
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_tables.h"
#include "db/oracle/dbtrans_io.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

using oratest::Context;
using oratest::PgConn;
using oratest::PgResult;

// Several statements further down spell the schema out as h72cat instead of using this constant,
// so a new name has to be changed in those strings too.
const char* const kAdmin = "h72cat";

using oratest::rows;

/* The columns of a table of the admin schema: "name type" with " !" for NOT NULL, types in
 * the second DBMS's spelling that the catalogue maps (varchar(n), timestamp(0)). */
std::string columns_of(PGconn* c, const std::string& table)
{
    // to_regclass gives NULL for a table that does not exist, so the query then matches no row and
    // the result is "" instead of an SQL error. The attnum and attisdropped conditions leave out
    // system columns and columns dropped earlier. An integer column srid declared NOT NULL comes
    // out as "srid integer !", and the entries follow the order in which the columns were made.
    std::string out;
    for (const std::string& row :
         rows(c, "SELECT a.attname || ' ' || replace(replace(format_type(a.atttypid, "
                 "a.atttypmod), 'character varying', 'varchar'), ' without time zone', '') || "
                 "CASE WHEN a.attnotnull THEN ' !' ELSE '' END FROM pg_attribute a WHERE "
                 "a.attrelid = to_regclass('" +
                     std::string(kAdmin) + "." + table +
                     "') AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"))
        out += (out.empty() ? "" : ", ") + row;
    return out;
}

/* The constraints of a table: "name type" in name order. */
std::string constraints_of(PGconn* c, const std::string& table)
{
    // The letter after the name is pg_constraint's contype: p primary key, u unique, f foreign
    // key, c check. A table without constraints and a table that is not there both give "", so a
    // test expecting "" has to know by other means that the table exists.
    std::string out;
    for (const std::string& row :
         rows(c, "SELECT conname || ' ' || contype::text FROM pg_constraint WHERE conrelid = "
                 "to_regclass('" +
                     std::string(kAdmin) + "." + table + "') ORDER BY conname"))
        out += (out.empty() ? "" : ", ") + row;
    return out;
}

// Names the tables, views and sequences of the admin schema in name order, joined by a comma
// without a space. Indexes are left out, so a test can state the whole content of the schema
// without naming the index behind a key.
std::string relations(PGconn* c)
{
    std::string out;
    for (const std::string& row :
         rows(c, "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                 "c.relnamespace WHERE n.nspname = '" +
                     std::string(kAdmin) + "' AND c.relkind IN ('r', 'v', 'S') ORDER BY 1"))
        out += (out.empty() ? "" : ",") + row;
    return out;
}

// Reads a fixture script and puts the admin schema's name in place of its marker. A file that
// cannot be opened leaves the text empty, which is recorded as a failure under the file's name;
// the empty text is still returned.
std::string read_fixture(const std::string& name)
{
    std::ifstream in(std::string(ZYL_TEST_DATA_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    std::string sql = text.str();
    EXPECT_FALSE(sql.empty()) << name;
    // The search starts again from the beginning after each replacement and ends because the
    // schema name does not itself contain the marker. The 7 is the length of @ADMIN@.
    for (size_t at = sql.find("@ADMIN@"); at != std::string::npos; at = sql.find("@ADMIN@"))
        sql.replace(at, 7, kAdmin);
    return sql;
}

// Gives the tests two views of one database: ctx() is the context whose functions are being
// tested, look() a separate connection that sees just what has been committed. A check made
// through look() therefore also tests that the function's work was committed.
class OraCatalogue : public oratest::AdminSchemaTest {
  protected:
    OraCatalogue() : AdminSchemaTest(kAdmin) {}

    /* The admin schema and the users' role, as every installation makes them first, in a
     * transaction of its own (as an installation starts one) that sees the set-up's changes. */
    void prepare()
    {
        // ASSERT_EQ leaves the function it stands in, so a failure here ends prepare() but not the
        // test that called it; it also requires a void return type, which is why role() below,
        // returning a string, uses EXPECT_EQ.
        ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
        ASSERT_EQ(db_instance_prepare_schema(ctx()), 0) << DB_instance_get_xerr(ctx()).err_msg1;
        ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    }
    // The users' role is asked of the library instead of being written down here, so the privilege
    // checks follow whatever name the instance uses.
    std::string role()
    {
        std::string r;
        EXPECT_EQ(db_instance_role_name(ctx(), &r), 0);
        return r;
    }
};

// One system table with its creator, its test function and the forms expected afterwards. The
// member missing is the code the test function gives while the table is absent. columns and
// constraints are compared as whole strings with what columns_of and constraints_of return, so
// spacing, the order of the columns and the name order of the constraints all count.
struct TableCase {
    const char* table;
    int (*create)(DB_CONTEXT*, const DB_SYSTEM_TABLE_STORAGE*);
    int (*exists)(DB_CONTEXT*);
    int missing;
    const char* columns;
    const char* constraints;
};

// The order of the rows matters: the creators run one after another in the same schema, and a
// foreign key can be made only once the table it refers to exists. Rows with an f constraint must
// stay behind the tables they point to. layers has a code of its own for a missing table, and
// mvtables_modified has no constraint at all, just an index that the first test checks separately.
const TableCase kTables[] = {
    {"spatial_references", DB_instance_spatial_ref_table_create,
     DB_instance_spatial_ref_table_exists, VX_TABLE_NOT_FOUND,
     "srid integer !, description varchar(64), auth_name varchar(256), auth_srid integer, "
     "falsex double precision !, falsey double precision !, xyunits double precision !, "
     "falsez double precision !, zunits double precision !, falsem double precision !, munits "
     "double precision !, srtext varchar(1024) !",
     "spatial_ref_ck1 c, spatial_ref_ck2 c, spatial_ref_ck3 c, spatial_ref_pk p"},
    {"geometry_columns", DB_instance_geocol_table_create, DB_instance_geocol_table_exists,
     VX_TABLE_NOT_FOUND,
     "f_table_catalog varchar(32), f_table_schema varchar(32) !, f_table_name varchar(160) !, "
     "f_geometry_column varchar(32) !, g_table_catalog varchar(32), g_table_schema varchar(32) "
     "!, g_table_name varchar(160) !, storage_type integer, geometry_type integer, "
     "coord_dimension integer, max_ppr integer, srid integer !",
     "geocol_fk f, geocol_pk p"},
    {"layers", DB_instance_layers_table_create, DB_instance_layers_table_exists,
     VX_LAYERS_TABLE_NOT_FOUND,
     "layer_id integer !, description varchar(65), database_name varchar(32), owner "
     "varchar(32) !, table_name varchar(160) !, spatial_column varchar(32) !, eflags integer "
     "!, layer_mask integer !, gsize1 double precision !, gsize2 double precision !, gsize3 "
     "double precision !, minx double precision !, miny double precision !, maxx double "
     "precision !, maxy double precision !, cdate integer !, layer_config varchar(32), "
     "optimal_array_size integer, stats_date integer, minimum_id integer, srid integer !, "
     "base_layer_id integer !",
     "layers_fk f, layers_pk p, layers_uk u"},
    {"metadata", DB_instance_metadata_table_create, DB_instance_metadata_table_exists,
     VX_TABLE_NOT_FOUND,
     "record_id integer !, object_name varchar(32) !, object_owner varchar(32) !, object_type "
     "integer !, class_name varchar(32), property varchar(32), prop_value varchar(255), "
     "description varchar(65), creation_date timestamp(0) !",
     "metadata_pk p"},
    {"raster_columns", DB_instance_rascol_table_create, DB_instance_rascol_table_exists,
     VX_TABLE_NOT_FOUND,
     "rastercolumn_id integer !, description varchar(65), database_name varchar(32), owner "
     "varchar(32) !, table_name varchar(160) !, raster_column varchar(32) !, cdate integer !, "
     "config_keyword varchar(32), minimum_id integer, base_rastercolumn_id integer !, "
     "rastercolumn_mask integer !, srid integer",
     "rascol_fk f, rascol_pk p, rascol_uk u"},
    {"table_registry", DB_instance_registry_table_create, DB_instance_registry_table_exists,
     VX_TABLE_NOT_FOUND,
     "registration_id integer !, table_name varchar(160) !, owner varchar(32) !, rowid_column "
     "varchar(32), description varchar(65), object_flags integer !, registration_date integer "
     "!, config_keyword varchar(32), minimum_id integer, imv_view_name varchar(32)",
     "registry_pk p, registry_uk2 u"},
    {"mvtables_modified", DB_instance_modified_table_create, DB_instance_modified_table_exists,
     VX_TABLE_NOT_FOUND, "state_id integer !, registration_id integer !", ""},
    {"locators", DB_instance_zyllocators_table_create, DB_instance_zyllocators_table_exists,
     VX_TABLE_NOT_FOUND,
     "locator_id integer !, name varchar(32) !, owner varchar(32) !, category varchar(32) !, "
     "type integer !, description varchar(64)",
     "locators_pk p, locators_uk u"},
};

// Takes the rows of kTables through absent, created, present and refused a second time. The schema
// is not cleared between rows, so later tables are built beside the earlier ones.
TEST_F(OraCatalogue, EachTableHasItsColumnsKeysAndTheUsersGrant)
{
    prepare();
    for (const TableCase& t : kTables) {
        // Run before the creator, this also shows that testing for an absent table does not make
        // it.
        EXPECT_EQ(t.exists(ctx()), t.missing) << t.table;
        // A null storage pointer is accepted and means a create without extra storage clauses.
        ASSERT_EQ(t.create(ctx(), nullptr), 0) << t.table << DB_instance_get_xerr(ctx()).err_msg1;
        EXPECT_EQ(t.exists(ctx()), 0) << t.table;
        /* created and committed: the second connection sees it */
        EXPECT_EQ(columns_of(look(), t.table), t.columns) << t.table;
        // Both forms are read from the catalogue through the second connection, so they describe
        // what the server holds and not what the creator meant to send.
        EXPECT_EQ(constraints_of(look(), t.table), t.constraints) << t.table;
        EXPECT_EQ(value("SELECT has_table_privilege('" + role() + "', '" + kAdmin + "." + t.table +
                        "', 'SELECT')::text"),
                  "true")
            << t.table;
        /* a create does not test first: the table is there */
        EXPECT_NE(t.create(ctx(), nullptr), 0) << t.table;
    }
    // The index belongs to no constraint, so constraints_of cannot show it. Comparing the whole
    // definition fixes its name, its method and the order of its two columns.
    EXPECT_EQ(value("SELECT pg_get_indexdef(to_regclass('" + std::string(kAdmin) +
                    ".mvtables_modified_ix'))"),
              "CREATE INDEX mvtables_modified_ix ON " + std::string(kAdmin) +
                  ".mvtables_modified USING btree (state_id, registration_id)");
    // Counted after the loop, when the tables of kTables are all there, so a single grant to
    // PUBLIC on one of them makes the count differ from 0.
    EXPECT_EQ(value("SELECT count(*) FROM information_schema.role_table_grants WHERE "
                    "table_schema = '" +
                    std::string(kAdmin) + "' AND grantee = 'PUBLIC'"),
              "0");
}

// Two different fill factors tell the clauses apart: 70 has to arrive at the table and 60 at the
// indexes of its keys. With equal numbers a mix-up of the two fields would go unnoticed.
TEST_F(OraCatalogue, ClausesOfAFoundKeywordReachTheTablesAndBadOnesNothing)
{
    prepare();
    DB_SYSTEM_TABLE_STORAGE s{};
    s.score = 100;
    std::snprintf(s.b_storage, sizeof s.b_storage, "%s", "WITH (fillfactor = 70)");
    std::snprintf(s.b_index_user, sizeof s.b_index_user, "%s", "WITH (fillfactor = 60)");
    ASSERT_EQ(DB_instance_spatial_ref_table_create(ctx(), &s), 0);
    ASSERT_EQ(DB_instance_layers_table_create(ctx(), &s), 0);
    // PostgreSQL keeps the options of a WITH clause in pg_class.reloptions, so the clause "WITH
    // (fillfactor = 70)" is read back as the array text {fillfactor=70}.
    EXPECT_EQ(value("SELECT reloptions::text FROM pg_class WHERE oid = to_regclass('" +
                    std::string(kAdmin) + ".layers')"),
              "{fillfactor=70}");
    // The index behind a primary or unique key carries the name of its constraint, so the
    // constraint names can be looked up as relations.
    for (const char* key : {"layers_pk", "layers_uk"})
        EXPECT_EQ(value("SELECT reloptions::text FROM pg_class WHERE oid = to_regclass('" +
                        std::string(kAdmin) + "." + key + "')"),
                  "{fillfactor=60}")
            << key;
    /* a clause with a second statement in it: refused before any statement runs */
    std::snprintf(s.b_storage, sizeof s.b_storage, "%s",
                  "WITH (fillfactor = 70); DROP TABLE h72cat.layers");
    // The index clause is still the valid one from above, so the refusal comes from b_storage
    // alone.
    EXPECT_EQ(DB_instance_metadata_table_create(ctx(), &s), VX_INVALID_PARAM_VALUE);
    // One comparison covers both halves: layers is still there, so the second statement did not
    // run, and metadata is missing, so neither did the create.
    EXPECT_EQ(relations(look()), "layers,spatial_references");
}

// The test functions do more than report: where an older form lacks a column they can supply, they
// add it and return 0. Where the form is not one they accept, they return an error code and the
// table must look as it did before.
TEST_F(OraCatalogue, OlderFormsAreBroughtUpByTheirTestsOrLeftAlone)
{
    struct Case {
        const char* what;
        const char* setup; /* %s: the admin schema */
        int (*exists)(DB_CONTEXT*);
        int code;
        const char* table;
        const char* columns; /* afterwards */
    };
    // The first layers case lacks base_layer_id as well, yet nothing is added: without layer_mask
    // the table is refused as a whole. The second case holds a row, so that adding a NOT NULL
    // column has to provide a value for rows already present. The two geometry_columns cases
    // differ from the accepted varchar(32) once in type and once in length, and get the same code.
    const Case cases[] = {
        {"layers without layer_mask: left as it is",
         "CREATE TABLE %s.layers (layer_id integer NOT NULL)", DB_instance_layers_table_exists,
         VX_COLUMN_NOT_FOUND, "layers", "layer_id integer !"},
        {"layers without base_layer_id: added, 0 in every row",
         "CREATE TABLE %s.layers (layer_id integer NOT NULL, layer_mask integer NOT NULL); "
         "INSERT INTO %s.layers VALUES (1, 0)",
         DB_instance_layers_table_exists, 0, "layers",
         "layer_id integer !, layer_mask integer !, base_layer_id integer !"},
        {"spatial references without description",
         "CREATE TABLE %s.spatial_references (srid integer NOT NULL)",
         DB_instance_spatial_ref_table_exists, 0, "spatial_references",
         "srid integer !, description varchar(64)"},
        {"raster columns without srid: the column and its reference",
         "CREATE TABLE %s.spatial_references (srid integer PRIMARY KEY); CREATE TABLE "
         "%s.raster_columns (rastercolumn_id integer NOT NULL)",
         DB_instance_rascol_table_exists, 0, "raster_columns",
         "rastercolumn_id integer !, srid integer"},
        {"a registry without imv_view_name",
         "CREATE TABLE %s.table_registry (registration_id integer NOT NULL)",
         DB_instance_registry_table_exists, 0, "table_registry",
         "registration_id integer !, imv_view_name varchar(32)"},
        {"geometry columns whose first column is no name",
         "CREATE TABLE %s.geometry_columns (f_table_catalog integer)",
         DB_instance_geocol_table_exists, VX_INVALID_COLUMN_TYPE, "geometry_columns",
         "f_table_catalog integer"},
        {"geometry columns whose first column is a longer name",
         "CREATE TABLE %s.geometry_columns (f_table_catalog varchar(64))",
         DB_instance_geocol_table_exists, VX_INVALID_COLUMN_TYPE, "geometry_columns",
         "f_table_catalog varchar(64)"},
        {"locators without type: neither moved nor changed",
         "CREATE TABLE %s.locators (locator_id integer)", DB_instance_zyllocators_table_exists,
         VX_COLUMN_NOT_FOUND, "locators", "locator_id integer"},
    };
    // Several cases make a table of the same name in different forms, so the schema is dropped and
    // prepared anew for each one.
    for (const Case& c : cases) {
        oratest::drop_schema(look(), kAdmin);
        prepare();
        std::string sql = c.setup;
        // A setup may name the schema more than once; the second layers case does so in its CREATE
        // and its INSERT, and both become h72cat.layers.
        for (size_t at = sql.find("%s"); at != std::string::npos; at = sql.find("%s"))
            sql.replace(at, 2, kAdmin);
        oratest::exec(look(), sql);
        EXPECT_EQ(c.exists(ctx()), c.code) << c.what << DB_instance_get_xerr(ctx()).err_msg1;
        // Read through the second connection, so a column added by the test function has to be
        // committed to appear here.
        EXPECT_EQ(columns_of(look(), c.table), c.columns) << c.what;
    }
    // The last case leaves a schema with locators and no raster_columns, so the result is "" for
    // want of the table. The foreign key has to be tested on a schema built again, as follows.
    EXPECT_EQ(constraints_of(look(), "raster_columns"), "") << "the last case's schema";
    oratest::drop_schema(look(), kAdmin);
    prepare();
    // srid is a primary key here because PostgreSQL accepts a foreign key only to columns with a
    // primary or unique key.
    oratest::exec(look(), "CREATE TABLE h72cat.spatial_references (srid integer PRIMARY KEY); "
                          "CREATE TABLE h72cat.raster_columns (rastercolumn_id integer)");
    ASSERT_EQ(DB_instance_rascol_table_exists(ctx()), 0);
    // columns_of shows the added srid but not what it refers to, hence this look at the
    // constraints.
    EXPECT_EQ(constraints_of(look(), "raster_columns"), "rascol_fk f");
}

// Follows one release row through its life: no table, created, refused a second time, replaced,
// deleted and the table dropped. The steps build on each other, so their order has to be kept.
TEST_F(OraCatalogue, TheReleaseRowIsWrittenReadAndReplaced)
{
    prepare();
    VX_RELEASE r{};
    EXPECT_EQ(DB_instance_get_release(ctx(), &r), VX_UNSUPPORTED_BY_SERVER);
    // The description holds a quote, a semicolon and a comment mark. Pasted into a statement
    // unescaped it would end the literal early; it has to come back unchanged as data.
    VX_RELEASE in{8, 1, 1, "it's; DROP TABLE h72cat.version --", 81100};
    ASSERT_EQ(DB_instance_release_table_create(ctx(), &in, nullptr), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(value("SELECT major || '.' || minor || '.' || bugfix || ' ' || release || ' ' || "
                    "description FROM h72cat.version"),
              "8.1.1 81100 it's; DROP TABLE h72cat.version --");
    ASSERT_EQ(DB_instance_get_release(ctx(), &r), 0);
    // The three parts are folded into one number to compare them together: 8 * 10000 + 1 * 100 + 1
    // = 80101.
    EXPECT_EQ(r.major * 10000 + r.minor * 100 + r.bug, 80101);
    EXPECT_EQ(r.release, 81100);
    EXPECT_STREQ(r.desc, in.desc);
    /* a second create: refused, no second row */
    EXPECT_EQ(DB_instance_release_table_create(ctx(), &in, nullptr), VX_VERSION_TABLE_EXISTS);
    EXPECT_EQ(value("SELECT count(*) FROM h72cat.version"), "1");
    /* replaced by its release number; a number no row has changes nothing */
    VX_RELEASE next{8, 1, 2, "", 81200};
    // With no terminator in the field the writer has to stop at the field's end by its size.
    // Reading back gives 95 characters and a terminator, which the std::string made from r.desc
    // further down relies on.
    std::memset(next.desc, 'd', sizeof next.desc); /* a full field without a terminator */
    // The old release number selects the row. 80000 matches none, and that is reported as success,
    // so a caller cannot tell from the code whether a row was replaced.
    EXPECT_EQ(DB_instance_update_release(ctx(), 80000, &next), 0);
    EXPECT_EQ(value("SELECT release FROM h72cat.version"), "81100");
    ASSERT_EQ(DB_instance_update_release(ctx(), 81100, &next), 0);
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    ASSERT_EQ(DB_instance_get_release(ctx(), &r), 0);
    EXPECT_EQ(r.release, 81200);
    EXPECT_EQ(std::string(r.desc), std::string(95, 'd'));
    /* no privilege on it for the users */
    EXPECT_EQ(value("SELECT has_table_privilege('" + role() +
                    "', 'h72cat.version', "
                    "'SELECT')::text"),
              "false");
    /* an empty release table is no release (the context's reads end first: they lock) */
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    oratest::exec(look(), "DELETE FROM h72cat.version");
    EXPECT_EQ(DB_instance_get_release(ctx(), &r), VX_UNSUPPORTED_BY_SERVER);
    // The return code is the same as for a missing table at the start of the test; ext_error is
    // where the empty table shows as 1403.
    EXPECT_EQ(DB_instance_get_xerr(ctx()).ext_error, 1403);
    /* dropped through the table layer; a second drop finds nothing */
    EXPECT_EQ(DB_instance_release_table_drop(ctx()), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    EXPECT_EQ(value("SELECT count(*) FROM pg_class WHERE relname = 'version' AND "
                    "relnamespace = 'h72cat'::regnamespace"),
              "0");
    EXPECT_EQ(DB_instance_release_table_drop(ctx()), VX_TABLE_NOT_FOUND);
    // Without the table an update is an error, unlike the update further up that found the table
    // but no row with its number.
    EXPECT_EQ(DB_instance_update_release(ctx(), 81200, &next), VX_UNSUPPORTED_BY_SERVER);
}

// A table that an older release kept under another name. exists is the ordinary test function of
// the current table, and calling it is what carries out the move.
struct MoveCase {
    const char* fixture;
    const char* older;
    const char* current;
    int (*exists)(DB_CONTEXT*);
    const char* rows; /* of the current table afterwards, by key */
};

// The expected text has | between columns, ; between rows and <null> for NULL, in the column order
// of the current table. So 9|ZIPS|POSTAL|Address|2|<null> reads as locator_id 9, name ZIPS, owner
// POSTAL, category Address, type 2 and no description. The rows include NULLs and ids that do not
// start at 1, so a move that renumbered rows or turned NULL into text would show.
const MoveCase kMoves[] = {
    {"ora_metadata_old.sql", "zylmetadata", "metadata", DB_instance_metadata_table_exists,
     "1|PARCELS|GIS|1|OWNERSHIP|SOURCE|county survey|source of the rows|2001-02-03 04:05:06;"
     "2|ROADS|GIS|2|LAYER|SCALE|1:24000|<null>|2001-02-04 00:00:00;"
     "3|WELLS|HYDRO|1|<null>|<null>|<null>|<null>|2002-12-31 23:59:59"},
    {"ora_locators_old.sql", "zyllocators", "locators", DB_instance_zyllocators_table_exists,
     "7|STREETS|GIS|Address|1|street addresses;9|ZIPS|POSTAL|Address|2|<null>"},
};

// Makes one string of a result so that a single comparison covers the number of rows, their order
// and their content; no rows give "".
std::string joined(const std::vector<std::string>& v)
{
    std::string out;
    for (const std::string& s : v)
        out += (out.empty() ? "" : ";") + s;
    return out;
}

// Calls the same test function three times: with neither table, with just the older one, and after
// the move. The answers are missing, moved and present.
TEST_F(OraCatalogue, TablesOfAnOlderReleaseAreMovedToTheirCurrentNames)
{
    for (const MoveCase& m : kMoves) {
        oratest::drop_schema(look(), kAdmin);
        prepare();
        /* neither table: missing */
        EXPECT_EQ(m.exists(ctx()), VX_TABLE_NOT_FOUND) << m.current;
        oratest::exec(look(), read_fixture(m.fixture));
        ASSERT_EQ(m.exists(ctx()), 0) << m.current << DB_instance_get_xerr(ctx()).err_msg1;
        /* committed: the second connection sees the rows moved and the older table gone */
        EXPECT_EQ(
            joined(rows(look(), std::string("SELECT * FROM h72cat.") + m.current + " ORDER BY 1")),
            m.rows);
        // The schema must hold the current table and nothing else, so a helper table, view or
        // sequence left behind by the move would fail here as well as the older table itself.
        EXPECT_EQ(relations(look()), m.current);
        // Privileges belong to a table, so one created under the current name needs its own grant
        // to the users' role.
        EXPECT_EQ(value("SELECT has_table_privilege('" + role() + "', 'h72cat." + m.current +
                        "', 'SELECT')::text"),
                  "true");
        EXPECT_EQ(m.exists(ctx()), 0) << "again: nothing to move";
    }
}

// The move has to be all or nothing. If the older table stayed while the current one was already
// committed, the rows would exist twice, and a later call would find a state that is neither
// before nor after the move.
TEST_F(OraCatalogue, AMoveFailingAtItsLastStepLeavesTheOlderTableAsItWas)
{
    for (const MoveCase& m : kMoves) {
        oratest::drop_schema(look(), kAdmin);
        prepare();
        oratest::exec(look(), read_fixture(m.fixture));
        // Taken before the failure, in the same row order as the comparison afterwards, so that
        // equal strings mean equal content.
        const std::string before =
            joined(rows(look(), std::string("SELECT * FROM h72cat.") + m.older + " ORDER BY 1"));
        /* a view on the older table: its drop, the move's last step, fails */
        oratest::exec(look(),
                      std::string("CREATE VIEW h72cat.keep AS SELECT * FROM h72cat.") + m.older);
        // PostgreSQL refuses to drop a table that a view depends on unless CASCADE is given. The
        // exact code is left open; what matters is that the failure is reported and comes with a
        // message.
        EXPECT_NE(m.exists(ctx()), 0) << m.current;
        EXPECT_NE(std::string(DB_instance_get_xerr(ctx()).err_msg1), "") << m.current;
        // The current table is absent from the list, so its creation was undone together with the
        // copied rows. The view sorts first, as k comes before z.
        EXPECT_EQ(relations(look()), std::string("keep,") + m.older);
        // After a failed statement PostgreSQL rejects further ones until the transaction is rolled
        // back. The call that follows gets a proper answer about another table, which it could not
        // if the failed move had left its transaction open.
        EXPECT_EQ(
            joined(rows(look(), std::string("SELECT * FROM h72cat.") + m.older + " ORDER BY 1")),
            before);
        /* the context goes on working */
        EXPECT_EQ(DB_instance_modified_table_exists(ctx()), VX_TABLE_NOT_FOUND);
    }
}

// The upgrade is called in three states: no table, a table without constraints, and a table with
// both foreign keys. It has to succeed in each, so it can be run without knowing which release
// made the table.
TEST_F(OraCatalogue, TheModifiedTableLosesTheOlderReleasesForeignKeys)
{
    prepare();
    EXPECT_EQ(DB_instance_modified_table_upgrade(ctx()), 0) << "no table: nothing to do";
    ASSERT_EQ(DB_instance_modified_table_create(ctx(), nullptr), 0);
    EXPECT_EQ(DB_instance_modified_table_upgrade(ctx()), 0) << "no constraints";
    // A foreign key needs an existing table with a key to refer to, so two small ones are made as
    // targets. The constraint names are the part that has to match what the upgrade drops.
    oratest::exec(look(),
                  "CREATE TABLE h72cat.st (state_id integer PRIMARY KEY); CREATE TABLE "
                  "h72cat.rg (registration_id integer PRIMARY KEY); ALTER TABLE "
                  "h72cat.mvtables_modified ADD CONSTRAINT mvtables_modified_fk1 FOREIGN KEY "
                  "(state_id) REFERENCES h72cat.st, ADD CONSTRAINT mvtables_modified_fk2 FOREIGN "
                  "KEY (registration_id) REFERENCES h72cat.rg");
    EXPECT_EQ(DB_instance_modified_table_upgrade(ctx()), 0);
    EXPECT_EQ(constraints_of(look(), "mvtables_modified"), "");
    // No layers table was made in this test, so this too is an upgrade with nothing to work on,
    // and it reports success.
    EXPECT_EQ(DB_instance_layers_table_upgrade(ctx()), 0);
}

// Statistics are checked through pg_class.reltuples, which an INSERT does not change but an
// ANALYZE does. The count therefore shows whether the call reached the intended table.
TEST_F(OraCatalogue, StatisticsOfNamedTablesAndOfTheLineages)
{
    prepare();
    ASSERT_EQ(DB_instance_modified_table_create(ctx(), nullptr), 0);
    oratest::exec(look(), "INSERT INTO h72cat.mvtables_modified SELECT g, g FROM "
                          "generate_series(1, 50) g");
    EXPECT_EQ(DB_instance_update_system_table_stats(ctx(), "h72cat.mvtables_modified"), 0);
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    EXPECT_EQ(value("SELECT reltuples::int FROM pg_class WHERE oid = "
                    "to_regclass('h72cat.mvtables_modified')"),
              "50");
    /* a bare name is the instance's system table, as the compress names the lineages */
    oratest::exec(look(), "INSERT INTO h72cat.mvtables_modified SELECT g, g FROM "
                          "generate_series(51, 75) g");
    // The bare name is in upper case and without a schema, yet has to reach
    // h72cat.mvtables_modified. The 25 rows added since the first call, 51 to 75, take the count
    // from 50 to 75; had the name led elsewhere, 50 would remain.
    EXPECT_EQ(DB_instance_update_system_table_stats(ctx(), "MVTABLES_MODIFIED"), 0)
        << ctx()->error.err_msg1;
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    EXPECT_EQ(value("SELECT reltuples::int FROM pg_class WHERE oid = "
                    "to_regclass('h72cat.mvtables_modified')"),
              "75");
    // A well-formed name of an absent table gets a different code from the malformed names below,
    // so a caller can tell the two apart.
    EXPECT_EQ(DB_instance_update_system_table_stats(ctx(), "h72cat.no_such_table"),
              VX_TABLE_NOT_FOUND);
    /* without a name: the lineages table, whatever it gives (here: not there) */
    EXPECT_EQ(DB_instance_update_system_table_stats(ctx(), nullptr), 0);
    // The name becomes part of a statement, so anything but a plain name or schema.name is
    // refused, even quotes around a table that exists. An empty string is refused too, although a
    // null pointer is accepted as no name given.
    for (const char* hostile : {"mvtables_modified; DROP TABLE h72cat.mvtables_modified",
                                "h72cat.\"mvtables_modified\"", "x--", "", "a b"})
        EXPECT_EQ(DB_instance_update_system_table_stats(ctx(), hostile), VX_INVALID_IDENTIFIER)
            << hostile;
    // The table and its 75 rows are still there, so the DROP inside the first name was not carried
    // out.
    EXPECT_EQ(value("SELECT count(*) FROM h72cat.mvtables_modified"), "75");
}

// The presence of process_information decides the answer. A table with a single integer column is
// enough, so the function does not look for the other shared state tables or for a complete set of
// columns.
TEST_F(OraCatalogue, TheSharedStateTablesAreTestedByTheirProcessTable)
{
    prepare();
    EXPECT_EQ(DB_instance_has_dbs_tables(ctx()), VX_TABLE_NOT_FOUND);
    oratest::exec(look(), "CREATE TABLE h72cat.process_information (zyl_id integer)");
    EXPECT_EQ(DB_instance_has_dbs_tables(ctx()), 0);
}

} // namespace
