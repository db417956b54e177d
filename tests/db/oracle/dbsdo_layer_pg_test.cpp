/*
 * tests/db/oracle/dbsdo_layer_pg_test.cpp
 *    Geometry-object layers of the second library against the private cluster: an SQL-kind
 *    layer (F<n>.points of the admin schema's type, its GiST index in F<n>) and an external
 *    layer (the business table's own column) made through the layer calls the server runs,
 *    switched load-only and back (the index gone and back), and removed (metadata entry and
 *    index gone, the user's column and rows kept); the row-id column of an external table (its
 *    own key, or OBJECTID added to a table that holds rows); the refusals.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/common/dblayer_cache.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dblayer_io_defs.h"
#include "db/oracle/dblayer_io_verify.h"
#include "db/oracle/dbsdo_layer.h"
#include "geom/qmgeom.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_layer.h"

namespace {

using oratest::upper;

// Every catalog name the tests expect is built from this lower-case schema name. PostgreSQL prints
// it unquoted, so texts such as h77sdolay.sdo_box(points) compare equal to what the catalog gives
// back.
const char* const kAdmin = "h77sdolay";

/* A proposed layer owning its coordinate reference, as a client sends it. */
struct Proposed {
    LAYER rec{};
    // Fields not set here stay zero from the member initializer. The identifiers come in upper
    // case from the callers, while the SQL in the tests names the same tables in lower case.
    Proposed(int32_t id, const std::string& table, const char* column, uint32_t eflags)
    {
        // EXPECT is used because the ASSERT macros return from the enclosing function and so
        // cannot be used in a constructor.
        EXPECT_EQ(db_layer_new_coordref(&rec.coordref), 0);
        rec.layer_id = id;
        std::snprintf(rec.table_name, sizeof rec.table_name, "%s", table.c_str());
        std::snprintf(rec.spatial_column, sizeof rec.spatial_column, "%s", column);
        std::snprintf(rec.description, sizeof rec.description, "objects");
        std::snprintf(rec.layer_config, sizeof rec.layer_config, "DEFAULTS");
        rec.eflags = eflags;
        // Asks for an index without a grid. An object's index has none, and a grid size left in
        // the layer makes the table creation fail with VX_INVALID_INDEX_TYPE, as layer 23 shows
        // below.
        rec.gsize1 = SPIDX_RTREE;
        rec.envelope = {0, 0, 1000, 1000};
        rec.minimum_id = 1;
        COORDREF* cr = rec.coordref;
        cr->xyunits = 1000;
        cr->zunits = 1;
        cr->munits = 1;
        std::snprintf(cr->description, DB_COORDREF_TEXT_SIZE, "UNKNOWN");
    }
    // The reference belongs to this struct alone, which is why copying is deleted: two copies
    // would free the same pointer twice.
    ~Proposed() { QmCoordRefFree(rec.coordref); }
    Proposed(const Proposed&) = delete;
    Proposed& operator=(const Proposed&) = delete;
};

class SdoLayerPg : public oratest::LayerTablesTest {
  protected:
    SdoLayerPg() : LayerTablesTest(kAdmin) {}

    /* The user's indexes of a table: "name method expression". */
    std::vector<std::string> indexes(const std::string& table)
    {
        // Asking pg_get_indexdef for column 1 yields the first key column or expression, not the
        // whole CREATE INDEX text. to_regclass gives NULL for a table that does not exist, so the
        // result is then empty instead of an error. Rows are sorted by the whole text, so expected
        // lists must be written in that order.
        return oratest::rows(look(), "SELECT c.relname || ' ' || am.amname || ' ' || "
                                     "pg_get_indexdef(i.indexrelid, 1, true) FROM pg_index i "
                                     "JOIN pg_class c ON c.oid = "
                                     "i.indexrelid JOIN pg_am am ON am.oid = c.relam WHERE "
                                     "i.indrelid = to_regclass('" +
                                         user_ + "." + table + "') ORDER BY 1");
    }

    /* The user's metadata entries: "TABLE COLUMN dims". */
    std::vector<std::string> entries()
    {
        // The last figure is the length of the diminfo array, so "F21 POINTS 2" is an entry with
        // two dimensions. The owner is compared in upper case, as the entries hold it.
        return oratest::rows(look(), "SELECT table_name || ' ' || column_name || ' ' || "
                                     "cardinality(diminfo) FROM " +
                                         std::string(kAdmin) +
                                         ".sdo_geom_metadata_table WHERE owner = upper('" + user_ +
                                         "') ORDER BY 1");
    }

    std::string triggers(const std::string& table)
    {
        // The letter after each name is PostgreSQL's tgenabled: O for a trigger that fires
        // normally, D for a disabled one. Internal triggers, such as those of foreign keys, are
        // left out, and a table without triggers gives an empty string.
        return q("SELECT coalesce(string_agg(tgname || ':' || tgenabled::text, ',' ORDER BY "
                 "tgname), '') FROM pg_trigger WHERE tgrelid = '" +
                 user_ + "." + table + "'::regclass AND NOT tgisinternal");
    }

    std::string column_type(const std::string& table, const std::string& column)
    {
        // A missing or dropped column gives 'none', but a missing table is an SQL error because of
        // the regclass cast. The type carries its modifier and, where it applies, the constraint:
        // "character varying(256)", "integer not null". A type outside the search path is printed
        // with its schema, which is what admin_type() is compared with.
        return q("SELECT coalesce((SELECT format_type(atttypid, atttypmod) || CASE WHEN "
                 "attnotnull THEN ' not null' ELSE '' END FROM pg_attribute WHERE attrelid = '" +
                 user_ + "." + table + "'::regclass AND attname = '" + column +
                 "' AND NOT attisdropped), 'none')");
    }

    /* The server's steps of a layer's creation, from the proposal to the spatially enabled
     * table: verify, define, tables, business table; committed. */
    int create_layer(Proposed* p, REGISTRATION* reg)
    {
        /* the server names the connected user the owner of a new layer */
        std::snprintf(p->rec.owner, sizeof p->rec.owner, "%s", upper(user_).c_str());
        step_ = "verify table";
        int rc = DB_layer_verify_table(ctx(), &p->rec);
        // The comma expression names the step and yields true, and it is evaluated after a success
        // only. A failure therefore leaves step_ at the step that failed, and the later calls are
        // skipped with rc kept.
        if (rc == 0 && (step_ = "verify", true))
            rc = DB_layer_verify(ctx(), &p->rec);
        if (rc == 0 && (step_ = "define", true))
            rc = DB_sp_layers_def_insert(ctx(), &p->rec);
        if (rc == 0 && (step_ = "tables", true))
            rc = DB_layer_create_tables(ctx(), p->rec.layer_id, p->rec.table_name, p->rec.eflags, 0,
                                        0, p->rec.layer_config);
        // The business table is altered from the cached record of the layer, not from the
        // proposal, so what the earlier steps stored is what counts. This lookup does not set
        // step_: a failure here is still reported as "tables", and a failed commit as "business
        // table".
        LAYER* cached_layer = nullptr;
        if (rc == 0)
            rc = DB_layer_get_info(ctx(), nullptr, p->rec.layer_id, &cached_layer);
        if (rc == 0 && (step_ = "business table", true))
            rc = DB_layer_alter_user_table(ctx(), cached_layer, reg);
        // Reached with rc 0 after the whole chain, so a refused layer is not committed here and
        // its first error code is returned.
        if (rc == 0)
            rc = db_commit(ctx());
        return rc;
    }

    // Serves both as a type name in DDL and casts and as the expected output of column_type.
    const std::string admin_type() const { return std::string(kAdmin) + ".sdo_geometry"; }

    const char* step_ = ""; /* the step of create_layer that ran last */
};

// Runs the layer calls one by one on a row from layer_row, without create_layer. Each stage builds
// on the tables, indexes and triggers the former one left, so the calls that change state are
// ASSERTs.
TEST_F(SdoLayerPg, AnSqlKindLayerIsMadeSwitchedAndRemoved)
{
    business_table("parcels");
    layer_row(21, "parcels", VX_EFLAG_STORAGE_SQL | VX_EFLAG_ANNO);
    /* an R-tree: the object's index has no grid */
    q("UPDATE " + std::string(kAdmin) + ".layers SET gsize1 = -2 WHERE layer_id = 21");
    // The flags passed here lack VX_EFLAG_ANNO, yet the annotation columns are expected below:
    // they follow from the flags of the stored layer, not from this argument.
    ASSERT_EQ(DB_layer_create_tables(ctx(), 21, "PARCELS", VX_EFLAG_STORAGE_SQL, 0, 0, "DEFAULTS"),
              0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(column_type("f21", "points"), admin_type());
    EXPECT_EQ(column_type("f21", "anno"), "bytea");
    EXPECT_EQ(column_type("f21", "anno_text"), "character varying(256)");
    // The full set of indexes in normal mode, kept to be compared again after the round trip
    // through load-only mode. The spatial one is a GiST index over the box of the object, not over
    // the object itself.
    const std::vector<std::string> normal = {
        "f21_area_ix2 btree area", "f21_len_ix3 btree len",
        "f21_sdo_ix1 gist " + std::string(kAdmin) + ".sdo_box(points)", "f21_uk1 btree fid"};
    EXPECT_EQ(indexes("f21"), normal);
    /* no grid index table: the objects are indexed in F<n> */
    EXPECT_EQ(q("SELECT coalesce(to_regclass('" + user_ + ".s21')::text, 'none')"), "none");
    // The entry names the feature table and its POINTS column, since that is where this kind keeps
    // the objects, not the business table.
    EXPECT_EQ(entries(), std::vector<std::string>{"F21 POINTS 2"});

    // A copy of the struct, but its pointers are still those of the cached record, so nothing in
    // it may be freed here.
    LAYER layer = *cached(21);
    REGISTRATION reg{};
    ASSERT_EQ(DB_layer_alter_user_table(ctx(), &layer, &reg), 0) << ctx()->error.err_msg1;
    // The business column stays an integer: it holds the feature id that links a row to F21.
    EXPECT_EQ(column_type("parcels", "shape"), "integer");
    EXPECT_EQ(triggers("parcels"),
              "spcol_del_cascade_21:O,spcol_del_cascade_21_i:O,spcol_del_cascade_21_u:O");
    /* the cascade works without an index table: a deleted business row takes its feature */
    q("INSERT INTO " + user_ +
      ".f21 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, points) VALUES (7, "
      "1, 1, 1, 2, 1, 2, 0, 0, ROW(2001, NULL, ROW(1, 2, NULL), NULL, NULL)::" +
      admin_type() + ")");
    // Shape 7 refers to the feature with fid 7 inserted above. Deleting this row must fire the
    // cascade and leave F21 empty.
    q("INSERT INTO " + user_ + ".parcels VALUES (1, 7)");
    q("DELETE FROM " + user_ + ".parcels");
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".f21"), "0");

    ASSERT_EQ(DB_layer_set_load_only_mode(ctx(), &layer, &reg), 0) << ctx()->error.err_msg1;
    // Load-only mode takes away all four indexes, the btree ones too, while the triggers stay in
    // place and are merely disabled.
    EXPECT_EQ(indexes("f21"), std::vector<std::string>{});
    EXPECT_EQ(triggers("parcels"),
              "spcol_del_cascade_21:D,spcol_del_cascade_21_i:D,spcol_del_cascade_21_u:D");
    ASSERT_EQ(DB_layer_set_normal_io_mode(ctx(), &layer, &reg), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(indexes("f21"), normal);
    EXPECT_EQ(triggers("parcels"),
              "spcol_del_cascade_21:O,spcol_del_cascade_21_i:O,spcol_del_cascade_21_u:O");

    /* emptied: F<n> alone (no index table), the business column nulled */
    q("INSERT INTO " + user_ +
      ".f21 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, points) VALUES (8, "
      "1, 1, 1, 2, 1, 2, 0, 0, NULL)");
    q("INSERT INTO " + user_ + ".parcels VALUES (2, 8)");
    /* the statistics are F<n>'s figures, as a binary layer's */
    VX_LAYER_STATS stats{};
    // The feature was inserted with a NULL object, so these figures can come only from the plain
    // columns of F21: one point from entity, minFid 8 from fid and maxy 2 from emaxy.
    ASSERT_EQ(DB_layer_get_stats(ctx(), 21, &stats), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(stats.TotalFeatures, 1);
    EXPECT_EQ(stats.POINTs, 1);
    EXPECT_EQ(stats.minFid, 8);
    EXPECT_DOUBLE_EQ(stats.bounds.maxy, 2.0);
    ASSERT_EQ(DB_layer_truncate(ctx(), 21, &reg), 0) << ctx()->error.err_msg1;
    // count(shape) skips NULLs, so "1 0" means that the business row survived and lost its feature
    // id.
    EXPECT_EQ(q("SELECT count(*) || ' ' || count(shape) FROM " + user_ + ".parcels"), "1 0");
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".f21"), "0");

    ASSERT_EQ(DB_layer_drop_tables(ctx(), 21), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT coalesce(to_regclass('" + user_ + ".f21')::text, 'none')"), "none");
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(SdoLayerPg, ALoadOnlySqlKindLayerGetsItsTableAndEntryWithoutIndexes)
{
    business_table("roads");
    layer_row(22, "roads", VX_EFLAG_STORAGE_SQL | VX_EFLAG_LOAD_ONLY);
    q("UPDATE " + std::string(kAdmin) + ".layers SET gsize1 = -2 WHERE layer_id = 22");
    // Load-only is set in the layer row and not in the flags passed here. The empty index list
    // below shows that the stored flag decides.
    ASSERT_EQ(DB_layer_create_tables(ctx(), 22, "ROADS", VX_EFLAG_STORAGE_SQL, 0, 0, "DEFAULTS"), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(column_type("f22", "points"), admin_type());
    EXPECT_EQ(column_type("f22", "anno"), "none"); /* no annotation */
    EXPECT_EQ(indexes("f22"), std::vector<std::string>{});
    EXPECT_EQ(entries(), std::vector<std::string>{"F22 POINTS 2"});
    /* a grid asked of the object's index: refused, and nothing is left behind */
    business_table("rails");
    // The grid size of this row is not set to -2 as for layers 21 and 22, and that alone brings
    // the refusal.
    layer_row(23, "rails", VX_EFLAG_STORAGE_SQL);
    EXPECT_EQ(DB_layer_create_tables(ctx(), 23, "RAILS", VX_EFLAG_STORAGE_SQL, 0, 0, "DEFAULTS"),
              VX_INVALID_INDEX_TYPE);
    EXPECT_EQ(q("SELECT coalesce(to_regclass('" + user_ + ".f23')::text, 'none')"), "none");
    // The entry of layer 22 standing alone shows that the refused layer 23 registered nothing.
    EXPECT_EQ(entries(), std::vector<std::string>{"F22 POINTS 2"});
}

TEST_F(SdoLayerPg, AnExternalLayerKeepsItsTableAndGetsItsOwnColumnAndIndex)
{
    /* a table with rows and a key of its own: the key is the row-id column */
    q("CREATE TABLE " + user_ + ".wells (id integer PRIMARY KEY, name varchar(20)); INSERT INTO " +
      user_ + ".wells VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    // The table has no GEOM column yet; the layer's creation adds it to a table that already holds
    // three rows.
    Proposed p(31, "WELLS", "GEOM", VX_EFLAG_STORAGE_SQL | VX_EFLAG_POINT);
    REGISTRATION reg{};
    ASSERT_EQ(create_layer(&p, &reg), 0)
        << step_ << ": " << ctx()->error.err_msg1 << ctx()->error.err_msg2;
    /* the SQL kind asked for a business table is the external kind */
    EXPECT_EQ(db_layer_storage_kind(cached(31)->eflags), VX_EFLAG_STORAGE_EXTERNAL);
    EXPECT_EQ(column_type("wells", "geom"), admin_type());
    // The row-id column is recorded in upper case, although the catalog holds it as id. Because
    // this key serves, no OBJECTID column is added.
    EXPECT_STREQ(reg.rowid_column, "ID");
    EXPECT_EQ(reg.object_flags & DB_SDO_REG_ROWID, DB_SDO_REG_ROWID);
    EXPECT_EQ(column_type("wells", "objectid"), "none");
    // The object lives in the business row itself, so deleting the row needs no cascade.
    EXPECT_EQ(triggers("wells"), "");
    const std::vector<std::string> normal = {
        "a31_ix1 gist " + std::string(kAdmin) + ".sdo_box(geom)", "wells_pkey btree id"};
    EXPECT_EQ(indexes("wells"), normal);
    EXPECT_EQ(entries(), std::vector<std::string>{"WELLS GEOM 2"});
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".wells"), "3");

    LAYER layer = *cached(31);
    ASSERT_EQ(DB_layer_set_load_only_mode(ctx(), &layer, &reg), 0) << ctx()->error.err_msg1;
    // Only the layer's own index goes; the primary key belongs to the user and stays in both
    // modes.
    EXPECT_EQ(indexes("wells"), std::vector<std::string>{"wells_pkey btree id"});
    ASSERT_EQ(DB_layer_set_normal_io_mode(ctx(), &layer, &reg), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(indexes("wells"), normal);

    /* removal takes what the layer made, never the column or the rows */
    ASSERT_EQ(DB_layer_drop_tables(ctx(), 31), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(indexes("wells"), std::vector<std::string>{"wells_pkey btree id"});
    EXPECT_EQ(entries(), std::vector<std::string>{});
    EXPECT_EQ(column_type("wells", "geom"), admin_type());
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".wells"), "3");
}

/* An external layer with annotation keeps its shapes' blocks and texts in the table's own
 * columns, made with it; a CAD-only layer gets the blocks' column alone;
 * removing the layer leaves them with the user's data. */
TEST_F(SdoLayerPg, AnAnnotatedExternalLayerGetsItsAnnotationColumns)
{
    struct Case {
        int32_t id;
        const char* table;
        uint32_t eflags;
        const char* text_type;
    };
    // The two flags share one bytea column, and the text column needs VX_EFLAG_ANNO. So 33 gets
    // both columns, 34 the bytea column without the text, and 35 neither.
    const Case cases[] = {
        {33, "docks", VX_EFLAG_ANNO | VX_EFLAG_CAD, "character varying(256)"},
        {34, "piers", VX_EFLAG_CAD, "none"},
        {35, "quays", 0, "none"},
    };
    for (const Case& c : cases) {
        q("CREATE TABLE " + user_ + "." + c.table + " (id integer PRIMARY KEY)");
        // Made anew in each pass, so the reference of one case is freed before the next begins.
        Proposed p(c.id, upper(c.table), "GEOM", VX_EFLAG_STORAGE_SQL | VX_EFLAG_AREA | c.eflags);
        REGISTRATION reg{};
        ASSERT_EQ(create_layer(&p, &reg), 0)
            << c.table << " " << step_ << ": " << ctx()->error.err_msg1;
        EXPECT_EQ(column_type(c.table, "vx_anno_cad_data"), c.eflags != 0 ? "bytea" : "none")
            << c.table;
        EXPECT_EQ(column_type(c.table, "vx_anno_text"), c.text_type) << c.table;
        ASSERT_EQ(DB_layer_drop_tables(ctx(), c.id), 0) << ctx()->error.err_msg1;
        EXPECT_EQ(column_type(c.table, "vx_anno_cad_data"), c.eflags != 0 ? "bytea" : "none")
            << "the column stays with the table's rows";
    }
}

TEST_F(SdoLayerPg, ATableWithoutAKeyGetsObjectidNumberedThenNotNull)
{
    q("CREATE TABLE " + user_ + ".springs (name varchar(20)); INSERT INTO " + user_ +
      ".springs SELECT 's' || g FROM generate_series(1, 5) g");
    Proposed p(32, "SPRINGS", "GEOM", VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_POINT);
    REGISTRATION reg{};
    // Numbering starts at the registration's minimum, not at the 1 in the proposed layer: five
    // rows get 100 to 104.
    reg.minimum_id = 100;
    ASSERT_EQ(create_layer(&p, &reg), 0)
        << step_ << ": " << ctx()->error.err_msg1 << ctx()->error.err_msg2;
    // Existing rows would break a NOT NULL column added without values, so they must be numbered
    // before the constraint is set.
    EXPECT_EQ(column_type("springs", "objectid"), "integer not null");
    EXPECT_EQ(
        q("SELECT string_agg(objectid::text, ',' ORDER BY objectid) FROM " + user_ + ".springs"),
        "100,101,102,103,104");
    EXPECT_STREQ(reg.rowid_column, DB_SDO_ROWID_COLUMN);
    // Compared whole, not by mask: a column the layer added itself is marked as system-kept as
    // well as a row id.
    EXPECT_EQ(reg.object_flags, DB_SDO_REG_ROWID | DB_SDO_REG_SYSTEM_ROWID);
    /* a second run finds the column and the registration's row-id column: nothing changes */
    LAYER layer = *cached(32);
    ASSERT_EQ(DB_layer_alter_user_table(ctx(), &layer, &reg), 0) << ctx()->error.err_msg1;
    // Three columns are name, geom and objectid. A repeated run that added either of the last two
    // again would change the count.
    EXPECT_EQ(q("SELECT count(*) FROM pg_attribute WHERE attrelid = '" + user_ +
                ".springs'::regclass AND attnum > 0 AND NOT attisdropped"),
              "3");
}

TEST_F(SdoLayerPg, TheRowIdColumnOfAnExistingObjectTableAsATable)
{
    // An empty rowid means that no column qualifies. A single-column integer primary key wins even
    // beside another unique column; without one, a lone NOT NULL UNIQUE integer is taken. Two such
    // columns are ambiguous, and a key over two columns does not identify a row by either.
    struct Case {
        const char* ddl;
        const char* rowid;
    } cases[] = {
        {"(k integer PRIMARY KEY, g {T})", "K"},
        {"(k integer NOT NULL UNIQUE, g {T})", "K"},
        {"(k integer NOT NULL UNIQUE, j integer NOT NULL UNIQUE, g {T})", ""},
        {"(k integer, j integer, g {T}, PRIMARY KEY (k, j))", ""},
        {"(k integer UNIQUE, g {T})", ""},     /* NULLs allowed */
        {"(k bigint PRIMARY KEY, g {T})", ""}, /* not a 32-bit integer */
        {"(k integer PRIMARY KEY, j integer NOT NULL UNIQUE, g {T})", "K"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string ddl = c.ddl;
        // The type name is known only at run time, so each ddl must contain {T}; without it find
        // returns npos and replace throws.
        ddl.replace(ddl.find("{T}"), 3, admin_type());
        const std::string table = std::string("t").append(std::to_string(++n));
        q("CREATE TABLE " + user_ + "." + table + " " + ddl);
        LAYER layer{};
        std::snprintf(layer.owner, sizeof layer.owner, "%s", upper(user_).c_str());
        std::snprintf(layer.table_name, sizeof layer.table_name, "%s", upper(table).c_str());
        std::snprintf(layer.spatial_column, sizeof layer.spatial_column, "G");
        layer.eflags = VX_EFLAG_STORAGE_EXTERNAL;
        REGISTRATION reg{};
        // Finding no column is not an error: the call still returns 0, and the answer lies in the
        // name and the flag. The registration is fresh in each pass, so no earlier result can pass
        // for a new one.
        ASSERT_EQ(db_sqltype_find_rowid_column(ctx(), &layer, &reg), 0) << c.ddl;
        EXPECT_STREQ(reg.rowid_column, c.rowid) << c.ddl;
        EXPECT_EQ((reg.object_flags & DB_SDO_REG_ROWID) != 0, c.rowid[0] != '\0') << c.ddl;
    }
}

TEST_F(SdoLayerPg, RefusalsChangeNothing)
{
    /* a column of another type is refused before anything is made */
    q("CREATE TABLE " + user_ + ".lakes (id integer, geom varchar(10))");
    Proposed text(41, "LAKES", "GEOM", VX_EFLAG_STORAGE_EXTERNAL);
    REGISTRATION reg{};
    // The GEOM column exists as varchar(10). The column keeping its type and the empty entry list
    // show that creation stopped before it changed anything.
    EXPECT_EQ(create_layer(&text, &reg), VX_WRONG_COLUMN_TYPE);
    EXPECT_EQ(column_type("lakes", "geom"), "character varying(10)");
    EXPECT_EQ(entries(), std::vector<std::string>{});
    /* a hostile name: -322 and nothing run */
    LAYER hostile{};
    // The record goes straight to the calls below without create_layer's verify steps, so each of
    // them has to refuse the name itself.
    std::snprintf(hostile.owner, sizeof hostile.owner, "%s", upper(user_).c_str());
    std::snprintf(hostile.table_name, sizeof hostile.table_name, "%s", "lakes; drop table x");
    std::snprintf(hostile.spatial_column, sizeof hostile.spatial_column, "GEOM");
    hostile.eflags = VX_EFLAG_STORAGE_EXTERNAL;
    EXPECT_EQ(DB_layer_alter_user_table(ctx(), &hostile, &reg), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_sqltype_find_rowid_column(ctx(), &hostile, &reg), VX_INVALID_IDENTIFIER);
    // This call also gets the table as a separate qualified name, so both the record and the
    // argument carry the bad text.
    EXPECT_EQ(db_sqltype_add_rowid_column(ctx(), &hostile, "x.lakes; drop table x", nullptr, &reg),
              VX_INVALID_IDENTIFIER);
    /* a normalized layer needs its keyword's dimensions (dbsdo_pg_test): DEFAULTS has none */
    business_table("ponds");
    layer_row(42, "ponds", VX_EFLAG_STORAGE_NORMALIZED);
    EXPECT_EQ(
        DB_layer_create_tables(ctx(), 42, "PONDS", VX_EFLAG_STORAGE_NORMALIZED, 0, 0, "DEFAULTS"),
        VX_NORM_DIM_PARAMS_NOT_FOUND);
}

TEST_F(SdoLayerPg, TheTextOfASridFromCsSrs)
{
    // Preset to a text that neither call should leave behind. A srid that is not found must empty
    // the buffer, not keep the previous answer.
    char text[DB_SDO_SRS_TEXT_SIZE] = "x";
    ASSERT_EQ(db_sqltype_select_cs_srs_text(ctx(), 1, text), 0) << ctx()->error.err_msg1;
    EXPECT_STREQ(text, "UNKNOWN");
    EXPECT_EQ(db_sqltype_select_cs_srs_text(ctx(), 999, text), VX_SPATIALREF_NOT_FOUND);
    EXPECT_STREQ(text, "");
}

} // namespace

namespace {

TEST_F(SdoLayerPg, IntegerNotNullColumnsAsATable)
{
    q("CREATE TABLE " + user_ +
      ".cols (k integer NOT NULL, j integer, s smallint NOT NULL, b bigint NOT NULL, n "
      "numeric(5, 0) NOT NULL, d numeric(5, 2) NOT NULL, t varchar(5) NOT NULL)");
    LAYER layer{};
    std::snprintf(layer.owner, sizeof layer.owner, "%s", upper(user_).c_str());
    std::snprintf(layer.table_name, sizeof layer.table_name, "COLS");
    // Result 0 with flag 0 is a plain no, distinct from an error. A numeric counts when it has no
    // decimals, as numeric(5, 0) with at most 99999 does, while numeric(5, 2), bigint and the
    // nullable j do not. Column names are accepted in either case.
    const struct {
        const char* column;
        int result;
        int32_t flag;
    } cases[] = {
        {"K", 0, 1}, {"j", 0, 0},  {"S", 0, 1}, {"B", 0, 0},
        {"N", 0, 1}, {"D", 0, 0},  {"T", 0, 0}, {"missing", VX_COLUMN_NOT_FOUND, 0},
        {"k; drop table x", VX_INVALID_IDENTIFIER, 0},
    };
    for (const auto& c : cases) {
        // The preset -1 proves that the flag is written in every case: it must become 0 even when
        // the call returns an error.
        int32_t flag = -1;
        EXPECT_EQ(db_sqltype_is_integer_not_null(ctx(), &layer, c.column, &flag), c.result)
            << c.column;
        EXPECT_EQ(flag, c.flag) << c.column;
    }
}

TEST_F(SdoLayerPg, AKeywordsSdoSridAgainstTheLayersReference)
{
    q("INSERT INTO " + std::string(kAdmin) +
      ".spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, munits, "
      "srtext) VALUES (2, 0, 0, 1000, 0, 1, 0, 1, 'EPSG:4326'), (3, 0, 0, 1000, 0, 1, 0, 1, "
      "'no such system')");
    Proposed p(51, "LAYER51", "SHAPE", VX_EFLAG_STORAGE_EXTERNAL);
    ASSERT_EQ(QmCoordRefSetByDescription(p.rec.coordref, "EPSG:4326"), 0);
    // The layer's own srid, and so the value the fallback cases below must hand back.
    p.rec.coordref->srid = 1;
    const struct {
        const char* what;
        int32_t sdo_srid;
        int32_t srid_after; /* the out srid, preset to -5 */
    } cases[] = {
        {"a srid cs_srs does not know: the layer's", 999, 1},
        {"a text that is no coordinate system: the layer's", 3, 1},
        {"no coordinate system at all: the layer's", 1, 1},
        {"the same system: left as given", 2, -5},
    };
    for (const auto& c : cases) {
        // Reset in each pass to a value that no reference has, so that "left as given" can be told
        // from a srid that was set. With 999 it becomes 1; with 2, whose text is the layer's own
        // system, it stays -5.
        int32_t srid = -5;
        EXPECT_EQ(db_sqltype_validate_spatial_ref_text(ctx(), &p.rec, c.sdo_srid, &srid), 0)
            << c.what;
        EXPECT_EQ(srid, c.srid_after) << c.what;
    }
    // One reference was there before and two were inserted above, so none of the cases added
    // another.
    EXPECT_EQ(q("SELECT count(*) FROM " + std::string(kAdmin) + ".spatial_references"), "3");
    /* another system: a reference with the cs_srs text (here srid 2 is that reference
     * already), the layer's own left as it is */
    business_table("layer51");
    layer_row(51, "layer51", VX_EFLAG_STORAGE_EXTERNAL);
    // The layer now differs from srid 2, which is EPSG:4326, so the same argument that left the
    // out value alone before must now set it.
    ASSERT_EQ(QmCoordRefSetByDescription(p.rec.coordref, "EPSG:3857"), 0);
    int32_t srid = -5;
    ASSERT_EQ(db_sqltype_validate_spatial_ref_text(ctx(), &p.rec, 2, &srid), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(srid, 2);
    // Still three texts in srid order: the existing reference was reused, with no second EPSG:4326
    // row made.
    EXPECT_EQ(q("SELECT string_agg(srtext, ',' ORDER BY srid) FROM " + std::string(kAdmin) +
                ".spatial_references"),
              "UNKNOWN,EPSG:4326,no such system");
}

} // namespace
