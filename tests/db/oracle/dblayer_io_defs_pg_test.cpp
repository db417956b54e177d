/*
 * tests/db/oracle/dblayer_io_defs_pg_test.cpp
 *    Layer definitions written through the layers_util package of an instance installed on the
 *    private cluster, read back by plain SQL and through the layer cache.
 *
 *    insert:   the layers and geometry-columns rows by kind (LONG RAW, LOB, normalized with its
 *              dimension and its keyword's ordinates per row, 16 without); srids reused for an
 *              equal reference, else the largest + 1; blanks trimmed; -86, -19, -322, -196
 *              leaving nothing
 *    update:   a srid of its own for a layer sharing one, the text in place for a srid of its
 *              own; a stored description longer than the record kept whole; the extent; the table's
 * new name; the delete and the cache entry refusals: another login's change of the layer (-25,
 * native 0); the srid lock held (-49) values:   geometry types of eflags
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>
#include <string>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbget_layer.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io_defs.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

// Schema that holds the instance's own tables. It is also the name the expected error text of the
// permission test is built from.
constexpr const char* kAdmin = "laydefadm";
// In the rows checked below this kind is stored as storage_type 1, with its shapes in a table
// named F plus the layer id (F1 for layer 1).
constexpr uint32_t kLongRaw = 0x1000000;
// Stored as storage_type 2. The geometry row names the business table itself as the place of the
// shapes, so a rename has to change both names.
constexpr uint32_t kLob = 0x10000000;

/* A LAYER owning its coordinate reference. */
struct Layer {
    // The empty braces zero every field, so whatever the constructor does not set, such as
    // layer_config, starts out empty.
    LAYER rec{};
    // falsex is the knob that makes references differ. Layers built with the default have equal
    // references and are expected to share a srid; any other value asks for a new one.
    Layer(int32_t id, const char* owner, const char* table, uint32_t eflags, double falsex = -10)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros contain a return statement that
        // does not compile in a constructor.
        EXPECT_EQ(db_layer_new_coordref(&rec.coordref), 0);
        rec.layer_id = id;
        std::snprintf(rec.owner, sizeof rec.owner, "%s", owner);
        std::snprintf(rec.table_name, sizeof rec.table_name, "%s", table);
        std::snprintf(rec.spatial_column, sizeof rec.spatial_column, "SHAPE");
        std::snprintf(rec.description, sizeof rec.description, "a layer");
        rec.eflags = eflags;
        rec.gsize1 = 50;
        // The order is minx, miny, maxx, maxy: the tests below read the 1 back as minx and the 3
        // as maxx.
        rec.envelope = {1, 2, 3, 4};
        rec.minimum_id = 1;
        COORDREF* cr = rec.coordref;
        cr->falsex = falsex;
        cr->falsey = -20;
        cr->xyunits = 100;
        cr->falsez = 0;
        cr->zunits = 1;
        cr->falsem = 0;
        cr->munits = 1;
        std::snprintf(cr->description, DB_COORDREF_TEXT_SIZE, "PROJCS[t]");
    }
    // The record is a plain struct that frees nothing itself, so the reference taken in the
    // constructor is given back here.
    ~Layer() { QmCoordRefFree(rec.coordref); }
    // A copy would hold the same coordref pointer and the two destructors would free it twice.
    // This is why the tests loop over pointers to layers.
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
};

// Each test works through ctx() on the installed instance and checks the rows with exec() or
// look_, which belong to another session and therefore see committed data only.
class OraLayerDefs : public oratest::InstalledInstanceTest {
  protected:
    OraLayerDefs() : InstalledInstanceTest(kAdmin) {}
    // The helpers report trouble through fatal assertions, which only leave the helper. The
    // wrappers stop the setup there instead of going on with half an instance.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(install());
        // The tests expect exact srids. With the table empty the first new reference gets 1, the
        // next 2 and so on; a row left here would shift them all.
        exec("DELETE FROM " + std::string(kAdmin) + ".spatial_references");
        ASSERT_NO_FATAL_FAILURE(open_context(10));
    }
    // Qualifies a name with the admin schema, as the checking session's statements need not find
    // these tables by their bare names.
    std::string table(const char* name) { return std::string(kAdmin) + "." + name; }
    int commit() { return db_oci_commit(ctx()); }
};

// The normalized layers are checked first and then removed, so that the two full listings after
// them hold just ROADS and PARCELS.
TEST_F(OraLayerDefs, AnInsertWritesTheLayerAndItsGeometryColumnByKind)
{
    Layer raw(1, owner_.c_str(), "ROADS", kLongRaw | 0x4 | VX_EFLAG_MULTI_PART);
    // The blanks around the name are deliberate: the stored row and the cached record must both
    // read PARCELS.
    Layer lob(2, owner_.c_str(), "  PARCELS ", kLob | 0x10);
    ASSERT_EQ(DB_sp_layers_def_insert(ctx(), &raw.rec), 0) << DB_instance_get_xerr(ctx()).err_msg2;
    ASSERT_EQ(DB_sp_layers_def_insert(ctx(), &lob.rec), 0) << DB_instance_get_xerr(ctx()).err_msg2;
    ASSERT_EQ(commit(), 0);
    /* normalized: the unqualified feature-table name of the kind (none: its shapes are in
     * <t>_SDOGEOM), 2 dimensions and one for measures, the keyword's ordinates a row (16 when
     * it names none) */
    exec("INSERT INTO " + table("dbtune") + " (keyword, parameter_name, config_string) VALUES "
         "('NORM6', 'SDO_ORDCNT', '6')");
    // The measured flag raises coord_dimension from 2 to 3, and the keyword NORM6 gives max_ppr 6.
    // PLOTS below has neither and must come out as 2 and 16.
    Layer normalized(3, owner_.c_str(), "LOTS", VX_EFLAG_STORAGE_NORMALIZED | VX_EFLAG_MEASURED);
    std::snprintf(normalized.rec.layer_config, sizeof normalized.rec.layer_config, "NORM6");
    Layer plain(4, owner_.c_str(), "PLOTS", VX_EFLAG_STORAGE_NORMALIZED);
    for (Layer* l : {&normalized, &plain})
        ASSERT_EQ(DB_sp_layers_def_insert(ctx(), &l->rec), 0)
            << DB_instance_get_xerr(ctx()).err_msg2;
    ASSERT_EQ(commit(), 0);
    // The pattern '%LOTS' matches both LOTS and PLOTS, and sorting by the first column puts LOTS
    // first.
    EXPECT_EQ(oratest::rows(look_.get(), "SELECT f_table_name, g_table_name, storage_type, "
                                         "coord_dimension, max_ppr FROM " +
                                             table("geometry_columns") +
                                             " WHERE f_table_name LIKE '%LOTS' ORDER BY 1"),
              (std::vector<std::string>{"LOTS||0|3|6", "PLOTS||0|2|16"}));
    exec("DELETE FROM " + table("geometry_columns") + " WHERE f_table_name LIKE '%LOTS'; DELETE "
         "FROM " + table("layers") + " WHERE layer_id > 2");
    // The owner and the creation time vary from run to run, so SQL compares them and returns t.
    // Both layers show srid 1 because their references are equal.
    EXPECT_EQ(
        oratest::rows(look_.get(), "SELECT layer_id, owner = '" + owner_ +
                                       "', table_name, spatial_column, eflags, description, "
                                       "database_name, srid, stats_date, cdate > 0 FROM " +
                                       table("layers") + " ORDER BY layer_id"),
        (std::vector<std::string>{"1|t|ROADS|SHAPE|" + std::to_string(kLongRaw | 0x4 | 0x40000) +
                                      "|a layer|<null>|1|<null>|t",
                                  "2|t|PARCELS|SHAPE|" + std::to_string(kLob | 0x10) +
                                      "|a layer|<null>|1|<null>|t"}));
    // ROADS has geometry type 9: 0x4 gives 3 and the multi-part flag adds 6. PARCELS has 0x10
    // alone, which gives 5. Dimension and max_ppr stay null for these two kinds.
    EXPECT_EQ(oratest::rows(look_.get(),
                            "SELECT f_table_name, f_geometry_column, g_table_schema = '" + owner_ +
                                "', g_table_name, storage_type, geometry_type, coord_dimension, "
                                "max_ppr, srid FROM " +
                                table("geometry_columns") + " ORDER BY f_table_name"),
              (std::vector<std::string>{"PARCELS|SHAPE|t|PARCELS|2|5|<null>|<null>|1",
                                        "ROADS|SHAPE|t|F1|1|9|<null>|<null>|1"}));
    LAYER* cached = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx(), nullptr, 2, &cached), 0);
    EXPECT_STREQ(cached->table_name, "PARCELS");
    EXPECT_STREQ(cached->coordref->description, "PROJCS[t]");
}

// No commit() is called in this test, so whatever the other session sees was committed by the
// definition calls themselves.
TEST_F(OraLayerDefs, DefinitionsCommitUnlessTheCallerHoldsTheCommits)
{
    Layer a(1, owner_.c_str(), "A", kLongRaw);
    ASSERT_EQ(DB_sp_layers_def_insert(ctx(), &a.rec), 0);
    EXPECT_EQ(exec("SELECT count(*) FROM " + table("layers")), "1"); /* seen by another session */
    // From here until the hold ends, the insert of B and the rename of A to A2 stay in one open
    // transaction.
    ASSERT_EQ(DB_trans_hold_commits(ctx()), 0);
    Layer b(2, owner_.c_str(), "B", kLongRaw);
    ASSERT_EQ(DB_sp_layers_def_insert(ctx(), &b.rec), 0);
    ASSERT_EQ(DB_sp_layers_def_change_table_name(ctx(), 1, "A2"), 0);
    // Still A alone: a call that committed despite the hold would show up here as A2 or as an
    // extra B.
    EXPECT_EQ(exec("SELECT string_agg(table_name, ',') FROM " + table("layers")), "A");
    // The second argument chooses the outcome: 0 rolls the held work back, 1 commits it, as the
    // srid lock test does.
    ASSERT_EQ(DB_trans_end_held(ctx(), 0), 0); /* the holder rolls back: nothing stays */
    EXPECT_EQ(exec("SELECT string_agg(table_name, ',') FROM " + table("layers")), "A");
    // With the hold over, a definition call commits by itself again, which the count of 0 in the
    // other session proves.
    ASSERT_EQ(DB_sp_layers_def_delete(ctx(), 1), 0);
    EXPECT_EQ(exec("SELECT count(*) FROM " + table("layers")), "0");
}

// A and B have equal references and share srid 1. C differs by falsex and gets 2, D likewise gets
// 3.
TEST_F(OraLayerDefs, AnEqualReferenceIsReusedAndANewOneIsTheLargestPlusOne)
{
    Layer a(1, owner_.c_str(), "A", kLongRaw);
    Layer b(2, owner_.c_str(), "B", kLongRaw);
    Layer c(3, owner_.c_str(), "C", kLongRaw, -99);
    Layer d(4, owner_.c_str(), "D", kLongRaw, -98);
    // A reference without text is stored as UNKNOWN rather than as an empty string; its own falsex
    // makes sure D gets a new row to show it.
    d.rec.coordref->description[0] = '\0';
    for (Layer* l : {&a, &b, &c, &d})
        ASSERT_EQ(DB_sp_layers_def_insert(ctx(), &l->rec), 0) << l->rec.table_name;
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(oratest::rows(look_.get(), "SELECT table_name, srid FROM " + table("layers") +
                                             " ORDER BY layer_id"),
              (std::vector<std::string>{"A|1", "B|1", "C|2", "D|3"}));
    EXPECT_EQ(exec("SELECT srtext FROM " + table("spatial_references") + " WHERE srid = 3"),
              "UNKNOWN");
}

// One good layer is stored first, so the duplicate cases have something to collide with and each
// table must still hold exactly one row at the end.
TEST_F(OraLayerDefs, BadDefinitionsLeaveNothing)
{
    Layer first(1, owner_.c_str(), "ROADS", kLongRaw);
    ASSERT_EQ(DB_sp_layers_def_insert(ctx(), &first.rec), 0);
    ASSERT_EQ(commit(), 0);
    // A null owner stands for the test's own login, whose name is known only at run time.
    struct Case {
        const char* why;
        int32_t id;
        const char* owner;
        const char* table;
        const char* column;
        uint32_t eflags;
        int code;
    };
    // Each case breaks one rule. "same names" has a new id and "same id" a new table name, so the
    // two kinds of duplicate are told apart. "no kind" sets a shape bit but no storage bit.
    const Case cases[] = {
        {"blank table", 2, nullptr, "   ", "SHAPE", kLongRaw, VX_INVALID_LAYER_NAME},
        {"same names", 3, nullptr, "ROADS", "SHAPE", kLongRaw, VX_LAYER_EXISTS},
        {"same id", 1, nullptr, "OTHER", "SHAPE", kLongRaw, VX_LAYER_EXISTS},
        {"hostile table", 4, nullptr, "r; drop table x", "SHAPE", kLongRaw, VX_INVALID_IDENTIFIER},
        {"hostile owner", 5, "a\"b", "T5", "SHAPE", kLongRaw, VX_INVALID_IDENTIFIER},
        {"hostile column", 6, nullptr, "T6", "s'--", kLongRaw, VX_INVALID_IDENTIFIER},
        {"no kind", 9, nullptr, "T9", "SHAPE", 0x4, VX_INVALID_STORAGE_TYPE},
    };
    for (const Case& c : cases) {
        // The falsex of -55 matches no stored reference. With the default, a refused insert would
        // reuse srid 1 and the count of spatial references could not reveal a row left behind.
        Layer l(c.id, c.owner != nullptr ? c.owner : owner_.c_str(), c.table, c.eflags, -55);
        std::snprintf(l.rec.spatial_column, sizeof l.rec.spatial_column, "%s", c.column);
        EXPECT_EQ(DB_sp_layers_def_insert(ctx(), &l.rec), c.code) << c.why;
        // Ends the refused insert's transaction so that the next case does not start inside it.
        ASSERT_EQ(db_oci_rollback(ctx()), 0);
    }
    EXPECT_EQ(exec("SELECT count(*) FROM " + table("layers")), "1");
    EXPECT_EQ(exec("SELECT count(*) FROM " + table("geometry_columns")), "1");
    EXPECT_EQ(exec("SELECT count(*) FROM " + table("spatial_references")), "1");
}

// Before the updates A and B share srid 1 and C has srid 2 to itself. Rewriting row 1 for A would
// silently change B's reference too.
TEST_F(OraLayerDefs, AnUpdateNeverRewritesASharedSpatialReference)
{
    Layer a(1, owner_.c_str(), "A", kLongRaw);
    Layer b(2, owner_.c_str(), "B", kLongRaw);
    Layer c(3, owner_.c_str(), "C", kLongRaw, -77);
    for (Layer* l : {&a, &b, &c})
        ASSERT_EQ(DB_sp_layers_def_insert(ctx(), &l->rec), 0);
    ASSERT_EQ(commit(), 0);
    /* a shares srid 1 with b: a gets a srid of its own new reference */
    std::snprintf(a.rec.coordref->description, DB_COORDREF_TEXT_SIZE, "PROJCS[a]");
    std::snprintf(a.rec.description, sizeof a.rec.description, "changed");
    a.rec.envelope = {5, 6, 7, 8};
    ASSERT_EQ(DB_sp_layers_def_update(ctx(), &a.rec), 0) << DB_instance_get_xerr(ctx()).err_msg2;
    /* c alone uses srid 2: its text changes in place */
    std::snprintf(c.rec.coordref->description, DB_COORDREF_TEXT_SIZE, "PROJCS[c]");
    ASSERT_EQ(DB_sp_layers_def_update(ctx(), &c.rec), 0) << DB_instance_get_xerr(ctx()).err_msg2;
    ASSERT_EQ(commit(), 0);
    // A moves to 3, the largest srid plus one, while B keeps srid 1 with its old text. C keeps
    // srid 2 and only its text changes.
    EXPECT_EQ(oratest::rows(look_.get(), "SELECT l.table_name, l.srid, s.srtext, l.description, "
                                         "l.minx FROM " +
                                             table("layers") + " l JOIN " +
                                             table("spatial_references") +
                                             " s ON s.srid = l.srid ORDER BY l.layer_id"),
              (std::vector<std::string>{"A|3|PROJCS[a]|changed|5", "B|1|PROJCS[t]|a layer|1",
                                        "C|2|PROJCS[c]|a layer|1"}));
    // The srid is stored in geometry_columns as well, and the update must move both rows to the
    // new one.
    EXPECT_EQ(exec("SELECT srid FROM " + table("geometry_columns") + " WHERE f_table_name = 'A'"),
              "3");
}

// The record can carry only a cut description. Writing it back unchanged must not shorten the
// stored text, while a real edit must replace it.
TEST_F(OraLayerDefs, AnUpdateThroughTheRecordKeepsALongDescriptionWhole)
{
    Layer a(1, owner_.c_str(), "ROADS", kLongRaw);
    ASSERT_EQ(DB_sp_layers_def_insert(ctx(), &a.rec), 0);
    ASSERT_EQ(commit(), 0);
    const std::string whole(65, 'w');
    // Set by plain SQL, since a text of 65 characters cannot be passed in through the record.
    exec("UPDATE " + table("layers") + " SET description = '" + whole + "'");
    LAYER* cached = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx(), nullptr, 1, &cached), 0);
    // A copy of the struct, so that the edits below do not alter the cache's own entry. Its
    // coordref still points to the entry's reference and is not this test's to free.
    LAYER copy = *cached;
    copy.gsize1 = 75;
    ASSERT_EQ(DB_sp_layers_def_update(ctx(), &copy), 0) << DB_instance_get_xerr(ctx()).err_msg2;
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(exec("SELECT description || ' ' || gsize1 FROM " + table("layers")), whole + " 75");
    /* a description changed through the record is written as given */
    std::snprintf(copy.description, sizeof copy.description, "short");
    ASSERT_EQ(DB_sp_layers_def_update(ctx(), &copy), 0);
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(exec("SELECT description FROM " + table("layers")), "short");
}

// A LOB layer is used because its geometry row holds the table name twice, so the rename has to
// reach f_table_name and g_table_name alike.
TEST_F(OraLayerDefs, ExtentNameAndDeleteChangeTheRows)
{
    Layer a(1, owner_.c_str(), "ROADS", kLob);
    ASSERT_EQ(DB_sp_layers_def_insert(ctx(), &a.rec), 0);
    // The corners go in as minx, miny, maxx, maxy; the row is read back below with minx -1 and
    // maxy 20.
    ASSERT_EQ(DB_sp_layers_def_update_extent(ctx(), 1, -1, -2, 10, 20), 0);
    ASSERT_EQ(DB_sp_layers_def_change_table_name(ctx(), 1, "STREETS"), 0)
        << DB_instance_get_xerr(ctx()).err_msg2;
    // This refusal and the next must not undo the two changes made before them: the row still
    // reads STREETS with the new extent.
    EXPECT_EQ(DB_sp_layers_def_change_table_name(ctx(), 1, "x; drop"), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_sp_layers_def_update_extent(ctx(), 9, 0, 0, 1, 1), VX_LAYER_NOT_FOUND);
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(exec("SELECT table_name || ' ' || minx || ' ' || maxy FROM " + table("layers")),
              "STREETS -1 20");
    EXPECT_EQ(exec("SELECT f_table_name || ' ' || g_table_name FROM " + table("geometry_columns")),
              "STREETS STREETS");
    LAYER* cached = nullptr;
    // Loads the layer into the cache before the delete. The same call afterwards must give not
    // found, so an entry that outlived its row would be noticed.
    ASSERT_EQ(DB_layer_get_info(ctx(), nullptr, 1, &cached), 0);
    ASSERT_EQ(DB_sp_layers_def_delete(ctx(), 1), 0);
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(exec("SELECT count(*) FROM " + table("layers")), "0");
    EXPECT_EQ(exec("SELECT count(*) FROM " + table("geometry_columns")), "0");
    EXPECT_EQ(DB_layer_get_info(ctx(), nullptr, 1, &cached), VX_LAYER_NOT_FOUND);
    EXPECT_EQ(DB_sp_layers_def_delete(ctx(), 1), VX_LAYER_NOT_FOUND);
    // A missing layer is reported by the library's own code alone, with no native database error
    // beside it.
    EXPECT_EQ(DB_instance_get_xerr(ctx()).ext_error, 0);
}

// The second login opens the same admin schema, so it reaches the same rows; what stops it is that
// the layer belongs to another owner.
TEST_F(OraLayerDefs, AnotherLoginMayNotChangeTheLayer)
{
    Layer a(1, owner_.c_str(), "ROADS", kLongRaw);
    ASSERT_EQ(DB_sp_layers_def_insert(ctx(), &a.rec), 0);
    ASSERT_EQ(commit(), 0);
    oratest::SecondLogin login = oratest::second_login(look_.get(), "laydef_other");
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = kAdmin;
    cb.layers = 10;
    zyltest::Opened o = zyltest::open_as("laydef_other", login.password, cb);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(DB_sp_layers_def_update_extent(o.ctx.get(), 1, 0, 0, 9, 9), VX_NO_PERMISSIONS);
    EXPECT_EQ(DB_sp_layers_def_delete(o.ctx.get(), 1), VX_NO_PERMISSIONS);
    // The error read is that of the latest call, so the message has to name delete_layer and not
    // the extent update refused before it.
    const VX_ERROR e = DB_instance_get_xerr(o.ctx.get());
    EXPECT_EQ(e.ext_error, 0);
    EXPECT_EQ(std::string(e.err_msg1), std::string("Error executing stored procedure ") + kAdmin +
                                           ".layers_util.delete_layer");
    // The record names the first login as owner, so this is an attempt to define a layer on
    // someone else's behalf.
    Layer theirs(2, owner_.c_str(), "THEIRS", kLongRaw);
    EXPECT_EQ(DB_sp_layers_def_insert(o.ctx.get(), &theirs.rec), VX_NO_PERMISSIONS);
    // Still one layer, and maxx is still the 3 of the original envelope, not the 9 of the refused
    // update.
    EXPECT_EQ(exec("SELECT count(*) || ' ' || max(maxx) FROM " + table("layers")), "1 3");
}

// A new srid is the largest plus one, so two sessions working it out at the same time would pick
// the same number. The lock lets one do it at a time, and the other gets an error code.
TEST_F(OraLayerDefs, AHeldSridLockIsALockConflict)
{
    zyltest::Context other = oratest::open_instance(kAdmin);
    Layer a(1, owner_.c_str(), "A", kLongRaw);
    ASSERT_EQ(DB_trans_hold_commits(other.get()), 0);
    ASSERT_EQ(DB_sp_layers_def_insert(other.get(), &a.rec), 0); /* holds the lock, uncommitted */
    EXPECT_EQ(exec("SELECT count(*) FROM " + table("layers")), "0");
    // Its own falsex means B needs a new srid instead of reusing A's.
    Layer b(2, owner_.c_str(), "B", kLongRaw, -1);
    EXPECT_EQ(DB_sp_layers_def_insert(ctx(), &b.rec), VX_LOCK_CONFLICT);
    // Committing releases the lock and makes srid 1 visible, so the same insert now succeeds and
    // takes 2.
    ASSERT_EQ(DB_trans_end_held(other.get(), 1), 0);
    EXPECT_EQ(DB_sp_layers_def_insert(ctx(), &b.rec), 0);
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(exec("SELECT string_agg(srid::text, ',' ORDER BY srid) FROM " +
                   table("spatial_references")),
              "1,2");
}

// A plain TEST without the fixture: the function works on the flags alone and needs no database.
TEST(OraLayerGeometryType, EflagsGiveTheOpenGisCodes)
{
    struct Case {
        uint32_t eflags;
        int32_t type;
    };
    // One kind of shape gives its own code and 0x40000 adds 6 to it: 0x2 gives 1 and 0x40002 gives
    // 7. The mixtures 0x12 and 0x1C give 6, and no flags give 0.
    const Case cases[] = {
        {0, 0},       {0x2, 1},  {0x40002, 7},  {0x4, 3},  {0x8, 3},
        {0x40008, 9}, {0x10, 5}, {0x40010, 11}, {0x12, 6}, {0x1C, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db_layer_geometry_type(c.eflags), c.type) << std::hex << c.eflags;
}

} // namespace
