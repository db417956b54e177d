/*
 * tests/db/oracle/dblayer_io_metadata_pg_test.cpp
 *    Geometry metadata entries of the second library on an installed instance.
 *
 *    forms:    an entry written and read back in every release form (the user's own table
 *              below 7, the views without srid at 7, with the srid from 8 on), and the row
 *              each leaves
 *    lookups:  -300 only when there is no entry: a failing read, a hostile name and a missing
 *              own table each give their own code; another owner's entry through the ALL view
 *              with the owner bound; names in any case
 *    writes:   delete of a missing entry, replace, a second insert of one entry refused
 *    views:    another login sees and writes only its own entries through the USER view
 *    layers:   the entry of a layer's feature-table points deleted with its layer (none for an
 *              external layer); the adds table's entry copied from its layer's, marked
 *    srids:    a srid named by an entry is neither altered nor deleted; cs_srs serves the
 *              spatial references' texts
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "db/interface/dblayer_cache.h"
#include "db/interface/dbsref_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "tests/db/common/sref_cases.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

const char* const kAdmin = "h77meta";

// Builds an entry with the owner left empty, which is how the tests write under the connected
// user. dims may be at most 4, because names has four strings; a test that wants a larger count
// sets dim_count afterwards.
DB_SDO_GEOM_METADATA entry_of(const char* table, const char* column, int32_t srid, int32_t dims)
{
    DB_SDO_GEOM_METADATA e{};
    std::snprintf(e.table_name, sizeof e.table_name, "%s", table);
    std::snprintf(e.column_name, sizeof e.column_name, "%s", column);
    e.srid = srid;
    e.dim_count = dims;
    const char* names[] = {"X", "Y", "Z", "M"};
    // Each dimension gets its own bounds, so a mixed-up order shows: the first runs from -10.5 to
    // 1000000, the third from -31.5 to 1000002. Neither tolerance, 0.0005 nor 5e-05, has an exact
    // binary form, so a test that compares them with EXPECT_EQ also checks that enough digits are
    // stored.
    for (int32_t k = 0; k < dims; ++k) {
        std::snprintf(e.dims[k].name, sizeof e.dims[k].name, "%s", names[k]);
        e.dims[k].lower = -10.5 * (k + 1);
        e.dims[k].upper = 1e6 + k;
        e.dims[k].tolerance = k < 2 ? 0.0005 : 5e-05;
    }
    return e;
}

// The calls under test run on ctx(), the checks on look(). An entry written through ctx() has to
// be committed before q() can be expected to count it, which is why a commit stands between the
// two.
class MetadataPg : public oratest::LayerTablesTest {
  protected:
    MetadataPg() : LayerTablesTest(kAdmin) {}

    // Returns the result as text, so the tests compare with "1", "t" or a joined string. One call
    // may carry several statements separated by semicolons.
    std::string q(const std::string& sql) { return oratest::exec(look(), sql); }
    std::string admin() const { return admin_; }
    int commit() { return db_commit(ctx()); }
};

// One release form: the release passed to the calls, the query that must count one stored row, and
// the srid a read gives back. The query goes in as a template because the schema names are known
// only at run time.
struct FormCase {
    int32_t release;
    const char* where_row; /* the SQL that finds the stored row, {U} the user's schema */
    int32_t srid_back;
};

TEST_F(MetadataPg, AnEntryIsWrittenAndReadInEveryReleaseForm)
{
    // The entry goes in with srid 7 each time. The forms of 6 and 7 do not keep it and read back
    // 0, while 8 and 10 return 7. SQL arrays count from one, so diminfo[3] in the last query is
    // dims[2] of the record, the Z.
    const FormCase cases[] = {
        {6,
         "SELECT count(*) FROM {U}.sdo_geom_metadata WHERE table_name = 'PARCELS' AND "
         "column_name = 'SHAPE' AND cardinality(diminfo) = 3",
         0},
        {7,
         "SELECT count(*) FROM {A}.sdo_geom_metadata_table WHERE table_name = 'PARCELS' AND "
         "srid IS NULL AND owner = upper(current_user)",
         0},
        {8,
         "SELECT count(*) FROM {A}.sdo_geom_metadata_table WHERE table_name = 'PARCELS' AND "
         "srid = 7 AND owner = upper(current_user)",
         7},
        {10,
         "SELECT count(*) FROM {A}.sdo_geom_metadata_table WHERE table_name = 'PARCELS' AND "
         "srid = 7 AND (diminfo[3]).sdo_dimname = 'Z'",
         7},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.release);
        // Below DB_SDO_RELEASE_VIEWS the entry lives in a table of the user's own schema, which
        // has to exist before the insert. The later forms write to the table in the
        // administrator's schema.
        if (c.release < DB_SDO_RELEASE_VIEWS) {
            ASSERT_EQ(db_sqltype_create_sdo_geom_metadata_table(ctx()), 0);
        }
        // The names go in lower case while the query looks for 'PARCELS' and 'SHAPE', so the
        // insert must fold them to upper case.
        DB_SDO_GEOM_METADATA in = entry_of("parcels", "shape", 7, 3);
        ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(ctx(), &in, c.release), 0)
            << ctx()->error.err_msg1;
        ASSERT_EQ(commit(), 0);
        std::string find = c.where_row;
        // Puts the schema names into the query. Each search starts again from the beginning and
        // ends once no token is left, which holds only as long as a schema name does not itself
        // contain {U} or {A}. A template without one of the tokens passes through unchanged.
        for (auto [token, value] : {std::pair<std::string, std::string>{"{U}", user_},
                                    std::pair<std::string, std::string>{"{A}", admin()}})
            for (size_t at = find.find(token); at != std::string::npos; at = find.find(token))
                find.replace(at, token.size(), value);
        EXPECT_EQ(q(find), "1");

        // A zeroed record, so a srid of 0 or a name seen below cannot be left from the previous
        // case.
        DB_SDO_GEOM_METADATA out{};
        ASSERT_EQ(db_sqltype_select_sdo_geom_metadata(ctx(), nullptr, "PARCELS", "SHAPE", c.release,
                                                      &out),
                  0)
            << ctx()->error.err_msg1;
        EXPECT_STREQ(out.table_name, "PARCELS");
        EXPECT_STREQ(out.column_name, "SHAPE");
        EXPECT_EQ(out.srid, c.srid_back);
        // Fatal on a mismatch, because the loop below reads three elements.
        ASSERT_EQ(out.dim_count, 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_STREQ(out.dims[k].name, in.dims[k].name);
            // Exact comparison on purpose: the doubles must survive the way through the database
            // without rounding.
            EXPECT_EQ(out.dims[k].lower, in.dims[k].lower);
            EXPECT_EQ(out.dims[k].upper, in.dims[k].upper);
            EXPECT_EQ(out.dims[k].tolerance, in.dims[k].tolerance);
        }
        // Deletes by lower-case names what was stored in upper case. It also clears the way for
        // the next case: 7, 8 and 10 share one table, and a row left behind would be counted there
        // or refuse the next insert.
        ASSERT_EQ(
            db_sqltype_delete_sdo_geom_metadata(ctx(), nullptr, "parcels", "shape", c.release), 0);
        ASSERT_EQ(commit(), 0);
        EXPECT_EQ(q(find), "0");
        // After the delete, every form, the own table of release 6 included, must report the entry
        // as missing rather than return an empty record.
        EXPECT_EQ(db_sqltype_select_sdo_geom_metadata(ctx(), nullptr, "PARCELS", "SHAPE", c.release,
                                                      &out),
                  VX_INVALID_SDO_GEOM_METADATA);
    }
}

// Release 0 stands for the release of the connection itself. That the srid 3 is stored and comes
// back shows that the form chosen here is one that has a srid.
TEST_F(MetadataPg, TheConnectionsReleaseIsTheOneOfZero)
{
    DB_SDO_GEOM_METADATA in = entry_of("roads", "shape", 3, 2);
    ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(ctx(), &in, 0), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(q("SELECT srid FROM " + admin() + ".sdo_geom_metadata_table"), "3");
    DB_SDO_GEOM_METADATA out{};
    // An empty owner means the user's own entry, as a null one does in the other tests.
    ASSERT_EQ(db_sqltype_select_sdo_geom_metadata(ctx(), "", "roads", "SHAPE", 0, &out), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(out.srid, 3);
    EXPECT_EQ(out.dim_count, 2);
}

// Callers may take VX_INVALID_SDO_GEOM_METADATA as leave to write a new entry, so any other
// failure has to keep a code of its own.
TEST_F(MetadataPg, OnlyAMissingEntryIsMinus300)
{
    DB_SDO_GEOM_METADATA out{};
    EXPECT_EQ(db_sqltype_select_sdo_geom_metadata(ctx(), nullptr, "NONE", "SHAPE", 8, &out),
              VX_INVALID_SDO_GEOM_METADATA);
    /* an old release's own table never made: no entry either */
    EXPECT_EQ(db_sqltype_select_sdo_geom_metadata(ctx(), nullptr, "NONE", "SHAPE", 6, &out),
              VX_INVALID_SDO_GEOM_METADATA);
    // A name that is no identifier is refused as such; it is not looked up and reported as
    // missing. The owner is held to the same rule in the next check.
    EXPECT_EQ(
        db_sqltype_select_sdo_geom_metadata(ctx(), nullptr, "x; DROP TABLE y", "SHAPE", 8, &out),
        VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_sqltype_select_sdo_geom_metadata(ctx(), "a b", "T", "SHAPE", 8, &out),
              VX_INVALID_IDENTIFIER);
    /* a read that fails is its own failure, so that no caller writes a second entry over it */
    ASSERT_EQ(commit(), 0);
    // The view is renamed so that the next read fails in the database itself. PostgreSQL holds the
    // lock of a read until its transaction ends, so the commit comes first; otherwise the rename
    // could wait for the reads above.
    q("ALTER VIEW " + admin() + ".user_sdo_geom_metadata RENAME TO moved_away");
    // The same call as the first one of this test, which gave the missing-entry code while the
    // view was there. Now it must give neither that code nor success.
    const int rc = db_sqltype_select_sdo_geom_metadata(ctx(), nullptr, "NONE", "SHAPE", 8, &out);
    EXPECT_NE(rc, VX_INVALID_SDO_GEOM_METADATA);
    EXPECT_NE(rc, 0);
}

TEST_F(MetadataPg, AnotherOwnersEntryIsReadThroughTheAllViewWithTheOwnerBound)
{
    // The first DROP clears what an interrupted run may have left, so that CREATE SCHEMA does not
    // fail. The table is really made, not just its entry, because the ALL view shows a login only
    // the tables it may read.
    q("DROP SCHEMA IF EXISTS h77other CASCADE; CREATE SCHEMA h77other; CREATE TABLE "
      "h77other.wells (id integer); INSERT INTO " +
      admin() +
      ".sdo_geom_metadata_table (owner, table_name, column_name, diminfo, srid) VALUES "
      "('H77OTHER', 'WELLS', 'GEOM', ARRAY[ROW('X', 0, 10, 0.5)::" +
      admin() + ".sdo_dim_element, ROW('Y', 1, 11, 0.25)::" + admin() + ".sdo_dim_element], 4)");
    DB_SDO_GEOM_METADATA out{};
    ASSERT_EQ(db_sqltype_select_sdo_geom_metadata(ctx(), "h77other", "wells", "geom", 8, &out), 0)
        << ctx()->error.err_msg1;
    // The owner comes back as the caller wrote it, in lower case, although the row holds
    // 'H77OTHER'.
    EXPECT_STREQ(out.owner, "h77other");
    EXPECT_EQ(out.srid, 4);
    ASSERT_EQ(out.dim_count, 2);
    // The second element is the ROW('Y', 1, 11, 0.25) inserted above. Its numbers differ from
    // those of X, so a swapped order would be seen.
    EXPECT_EQ(out.dims[1].lower, 1);
    EXPECT_EQ(out.dims[1].tolerance, 0.25);
    /* not the user's own: the USER view does not give it */
    EXPECT_EQ(db_sqltype_select_sdo_geom_metadata(ctx(), nullptr, "wells", "geom", 8, &out),
              VX_INVALID_SDO_GEOM_METADATA);
    // An owner that does not exist is simply a missing entry, not an error of its own.
    EXPECT_EQ(db_sqltype_select_sdo_geom_metadata(ctx(), "nobody", "wells", "geom", 8, &out),
              VX_INVALID_SDO_GEOM_METADATA);
    q("DROP SCHEMA h77other CASCADE");
}

TEST_F(MetadataPg, WritesReplaceDeleteAndRefuseASecondEntry)
{
    // Deleting an entry that is not there succeeds, so a caller can delete without looking first.
    EXPECT_EQ(db_sqltype_delete_sdo_geom_metadata(ctx(), nullptr, "NONE", "SHAPE", 8), 0);
    // A srid of 0 means none; the check below finds it stored as NULL and not as the number 0.
    DB_SDO_GEOM_METADATA in = entry_of("lots", "shape", 0, 2);
    ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(ctx(), &in, 8), 0);
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(q("SELECT srid IS NULL FROM " + admin() + ".sdo_geom_metadata_table"), "t");
    // The entry's key is already taken, so the database refuses the insert. The replace that
    // follows runs without a rollback in the test, so the refused insert must leave the connection
    // usable.
    EXPECT_EQ(db_sqltype_insert_sdo_geom_metadata(ctx(), &in, 8), VX_DBMS_ERROR);
    in.dims[0].upper = 42;
    in.srid = 9;
    ASSERT_EQ(db_sqltype_replace_sdo_geom_metadata(ctx(), &in, 8), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(commit(), 0);
    // Reads as one row, srid 9 and an upper bound of 42. The count shows that the replace left no
    // second row beside the first, and the other two that the new values were taken.
    EXPECT_EQ(q("SELECT count(*) || ' ' || max(srid) || ' ' || max((diminfo[1]).sdo_ub) FROM " +
                admin() + ".sdo_geom_metadata_table"),
              "1 9 42");
    /* entries the record cannot hold are refused before any statement */
    for (int32_t dims : {0, 1, 5}) {
        // entry_of has names for four dimensions only, so the case of 5 is built with 4 and its
        // count is raised afterwards. The accepted count starts at 2: 0 and 1 are refused as well.
        DB_SDO_GEOM_METADATA bad = entry_of("odd", "shape", 0, dims > 4 ? 4 : dims);
        bad.dim_count = dims;
        EXPECT_EQ(db_sqltype_insert_sdo_geom_metadata(ctx(), &bad, 8), VX_INVALID_PARAM_VALUE);
    }
    DB_SDO_GEOM_METADATA hostile = entry_of("t\"; DROP SCHEMA x; --", "shape", 0, 2);
    EXPECT_EQ(db_sqltype_insert_sdo_geom_metadata(ctx(), &hostile, 8), VX_INVALID_IDENTIFIER);
    // Still the one row of the replace: none of the four refused inserts wrote anything.
    EXPECT_EQ(q("SELECT count(*) FROM " + admin() + ".sdo_geom_metadata_table"), "1");
}

TEST_F(MetadataPg, AnotherLoginSeesAndWritesOnlyItsOwnEntries)
{
    DB_SDO_GEOM_METADATA in = entry_of("mine", "shape", 0, 2);
    ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(ctx(), &in, 8), 0);
    ASSERT_EQ(commit(), 0);
    // A login of its own, so that the views are asked by someone who is not the user of ctx().
    oratest::SecondLogin other = oratest::second_login(look(), "h77meta_other");
    PGconn* o = other.conn.get();
    // The committed entry of 'MINE' exists at this point, so the 0 comes from the view's filter
    // and not from an empty table.
    EXPECT_EQ(oratest::exec(o, "SELECT count(*) FROM " + admin() + ".user_sdo_geom_metadata"), "0");
    // The insert names no owner; the check after it shows that the view fills in the login's own
    // name, in upper case.
    oratest::exec(o, "INSERT INTO " + admin() +
                         ".user_sdo_geom_metadata (table_name, column_name, diminfo) VALUES "
                         "('THEIRS', 'G', ARRAY[ROW('X', 0, 1, 0.5)::" +
                         admin() + ".sdo_dim_element, ROW('Y', 0, 1, 0.5)::" + admin() +
                         ".sdo_dim_element])");
    EXPECT_EQ(oratest::exec(o, "SELECT owner FROM " + admin() +
                                   ".sdo_geom_metadata_table WHERE table_name = 'THEIRS'"),
              "H77META_OTHER");
    /* the other login's delete reaches none of the user's rows */
    oratest::exec(o, "DELETE FROM " + admin() + ".user_sdo_geom_metadata");
    // The delete had no WHERE clause. 'THEIRS' is gone, so it did work, and 'MINE' is still there
    // because the view kept it out of reach.
    EXPECT_EQ(q("SELECT string_agg(table_name, ',' ORDER BY table_name) FROM " + admin() +
                ".sdo_geom_metadata_table"),
              "MINE");
    /* its ALL view does not show the user's table it may not read */
    EXPECT_EQ(oratest::exec(o, "SELECT count(*) FROM " + admin() + ".all_sdo_geom_metadata"), "0");
}

// The three entries are chosen so that one goes and two stay: F3 with POINTS belongs to the
// feature table of layer 3, while WELLS and PARCELS are the business tables of layers 4 and 3.
TEST_F(MetadataPg, ALayersPointsEntryGoesWithItsLayerAndTheAddsTableTakesAMarkedCopy)
{
    layer_row(3, "parcels", VX_EFLAG_STORAGE_SQL);
    layer_row(4, "wells", VX_EFLAG_STORAGE_EXTERNAL);
    for (const char* table : {"F3", "WELLS", "PARCELS"}) {
        DB_SDO_GEOM_METADATA e =
            entry_of(table, std::strcmp(table, "F3") == 0 ? "POINTS" : "SHAPE", 0, 2);
        ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(ctx(), &e, 8), 0) << table;
    }
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(db_layer_delete_points_metadata(ctx(), 3, 0), 0) << ctx()->error.err_msg1;
    // An external layer has no such entry, so the call succeeds and has nothing to delete; the
    // check below finds WELLS untouched.
    EXPECT_EQ(db_layer_delete_points_metadata(ctx(), 4, 0), 0);
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(q("SELECT string_agg(table_name, ',' ORDER BY table_name) FROM " + admin() +
                ".sdo_geom_metadata_table"),
              "PARCELS,WELLS");

    // Registered on PARCELS, the table of layer 3, whose entry is the source of the copy.
    REGISTRATION reg = user_registration(12, "PARCELS", 8, "");
    ASSERT_EQ(db_sqltype_add_delta_table_metadata(ctx(), &reg, "a12", 0), 0)
        << ctx()->error.err_msg1;
    ASSERT_EQ(commit(), 0);
    // Only the dimension names are replaced by the mark. The bounds are copied: the 1000001 is the
    // second upper bound that entry_of gave PARCELS, 1e6 + 1. The name a12 is stored as A12.
    EXPECT_EQ(q("SELECT (diminfo[1]).sdo_dimname || '|' || (diminfo[2]).sdo_dimname || '|' || "
                "(diminfo[2]).sdo_ub FROM " +
                admin() + ".sdo_geom_metadata_table WHERE table_name = 'A12'"),
              std::string(DB_SDO_DELTA_TABLE_MARK) + "|" + DB_SDO_DELTA_TABLE_MARK + "|1000001");
    /* a table without a layer has no entry to copy */
    REGISTRATION none = user_registration(13, "NOLAYER", 8, "");
    EXPECT_NE(db_sqltype_add_delta_table_metadata(ctx(), &none, "a13", 0), 0);
}

TEST_F(MetadataPg, ASridNamedByAnEntryIsNeitherAlteredNorDeletedAndCsSrsServesItsText)
{
    srefcases::Sref s(5, "EPSG:3857");
    ASSERT_EQ(DB_spatial_ref_create(ctx(), &s.r), 0) << ctx()->error.err_msg2;
    EXPECT_EQ(
        q("SELECT wktext FROM " + admin() + ".cs_srs WHERE srid = " + std::to_string(s.r.srid)),
        "EPSG:3857");
    // From here on the reference is in use through this entry alone, so deleting the entry is
    // enough to free it.
    DB_SDO_GEOM_METADATA e = entry_of("named", "shape", s.r.srid, 2);
    ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(ctx(), &e, 8), 0);
    ASSERT_EQ(commit(), 0);
    /* the package's own test under its lock says so too */
    const std::string in_use =
        "SELECT " + admin() + "_sref_util.in_use(" + std::to_string(s.r.srid) + ")";
    EXPECT_EQ(q(in_use), "t");
    // Gives the alter a real change to make. The same changed record is refused now and accepted
    // after the entry is deleted, so the refusal comes from the use and not from the value.
    s.r.coordref->falsey = 77;
    EXPECT_EQ(DB_spatial_ref_alter(ctx(), &s.r), VX_SPATIALREF_IN_USE);
    EXPECT_EQ(DB_spatial_ref_delete(ctx(), s.r.srid), VX_SPATIALREF_IN_USE);
    ASSERT_EQ(db_sqltype_delete_sdo_geom_metadata(ctx(), nullptr, "named", "shape", 8), 0);
    ASSERT_EQ(commit(), 0);
    // The commit comes before this check and before the alter and delete below, so they all see
    // the srid as free. The delete comes last because the alter needs the reference to exist.
    EXPECT_EQ(q(in_use), "f");
    EXPECT_EQ(DB_spatial_ref_alter(ctx(), &s.r), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(DB_spatial_ref_delete(ctx(), s.r.srid), 0);
}

TEST_F(MetadataPg, ALayersEntryNamesTheKeywordsSridWhenTheInstanceHasItElseTheLayers)
{
    layer_row(5, "parcels", VX_EFLAG_STORAGE_EXTERNAL);
    // A second spatial reference that the instance really has, so that a keyword can name a srid
    // other than the layer's.
    srefcases::Sref other(300);
    ASSERT_EQ(DB_spatial_ref_create(ctx(), &other.r), 0) << ctx()->error.err_msg2;
    LAYER* layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx(), nullptr, 5, &layer), 0);
    auto config = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    // Keyword srid 0 means none given, and the layer's own 1 is taken. The srid of the second
    // reference exists and wins. 999 does not exist, and the entry falls back to 1 instead of
    // failing.
    const struct {
        int32_t keyword_srid;
        int32_t srid;
    } cases[] = {{0, 1}, {other.r.srid, other.r.srid}, {999, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword_srid);
        // The record is reused for each case, and the reset brings every parameter back to not
        // given before the one srid is set.
        db_layer_storage_config_reset(config.get());
        config->sdo_srid = c.keyword_srid;
        DB_SDO_GEOM_METADATA e{};
        ASSERT_EQ(db_sqltype_make_dim_elements(ctx(), layer, config.get(), 1, &e), 0)
            << ctx()->error.err_msg1;
        EXPECT_EQ(e.srid, c.srid);
        EXPECT_STREQ(e.table_name, "PARCELS");
        // Source 1 takes the bounds from the coordinate reference: a false x of 0 plus the largest
        // system unit divided by xy units of 1000.
        EXPECT_EQ(e.dims[0].upper, DB_SDO_MAX_SYSTEM_UNITS / 1000);
    }
}

} // namespace
