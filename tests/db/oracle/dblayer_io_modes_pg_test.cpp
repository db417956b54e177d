/*
 * tests/db/oracle/dblayer_io_modes_pg_test.cpp
 *    A LONG RAW layer of the second library switched to load-only and back to normal I/O mode
 *    against the private cluster: the indexes, the grid index and the cascade trigger go and
 *    come back with the rows loaded meanwhile; a duplicate fid or a business row without its
 *    feature fails the switch, which leaves the layer as load-only mode left it and lists the
 *    offending rows in the owner's zyl_exceptions; the business index rebuilt with the
 *    registered row id INCLUDEd; the kinds refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_layer.h"

namespace {

using oratest::upper;

const char* const kAdmin = "h75modes";
// The number is also written out in the SQL and the expected names below (f12, s12, a12_ix1,
// spcol_del_cascade_12), so a change here means changing those as well.
constexpr int32_t kLayer = 12;

// SetUp brings a layer into normal mode and keeps a picture of its objects in normal_. The tests
// switch it, take state() again and compare, so an index, trigger or constraint lost or left over
// shows up as a difference.
class LayerModesPg : public oratest::LayerTablesTest {
  protected:
    LayerModesPg() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        // A fatal failure inside a called function only returns from that function. The macro ends
        // SetUp as well, so that the steps below do not run on a half-made layer.
        ASSERT_NO_FATAL_FAILURE(LayerTablesTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(binary_layer(kLayer, "roads"));
        // A copy of the cached record. Tests that need another flag, owner or grid size change a
        // copy of their own again.
        layer_ = *cached(kLayer);
        ASSERT_EQ(DB_layer_create_user_trigger(ctx(), &layer_), 0) << ctx()->error.err_msg1;
        ASSERT_EQ(DB_layer_enable_attr_indices(ctx(), &layer_), 0) << ctx()->error.err_msg1;
        features(1, 20);
        // Each road has its id equal to its shape, and each shape has a feature, so the first 20
        // rows satisfy the checks of the switch back.
        q("INSERT INTO " + user_ + ".roads SELECT g, g FROM generate_series(1, 20) g");
        q("CREATE UNIQUE INDEX r5_zyl_rowid_uk ON " + user_ + ".roads (id)");
        std::snprintf(reg_.tag, sizeof reg_.tag, "%s", "ReG");
        // The unique index r5_zyl_rowid_uk made above carries this registration's number, and the
        // switch is expected to drop and rebuild it along with the layer's own indexes.
        reg_.registration_id = 5;
        std::snprintf(reg_.owner, sizeof reg_.owner, "%s", upper(user_).c_str());
        std::snprintf(reg_.table_name, sizeof reg_.table_name, "%s", "ROADS");
        // Used in two ways: the column is INCLUDEd in the rebuilt business index, and it names the
        // offending business rows in zyl_exceptions.
        std::snprintf(reg_.rowid_column, sizeof reg_.rowid_column, "%s", "ID");
        // Taken last, once the triggers and all the indexes exist.
        normal_ = state();
    }

    // Adds features first to last, both included, each with a box of its own: fid 7 covers 1050 to
    // 1070 in x and 70 to 75 in y. No rows go into the grid index table s12; those have to come
    // from the switch back.
    void features(int32_t first, int32_t last)
    {
        q("INSERT INTO " + user_ +
          ".f12 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, points) SELECT g, "
          "1, 1, g * 150, g * 10, g * 150 + 20, g * 10 + 5, 0, 0, '\\x00'::bytea FROM "
          "generate_series(" +
          std::to_string(first) + ", " + std::to_string(last) + ") g");
    }

    /* The layer's objects: indexes by table, the triggers' states, constraints. */
    std::vector<std::string> state()
    {
        // Sorted, so that two pictures can be compared as vectors. The catalog holds the schema in
        // lower case, unlike the owner names in zyl_exceptions.
        std::vector<std::string> out = oratest::rows(
            look(), "SELECT tablename || ' ' || indexname FROM pg_indexes WHERE schemaname = '" +
                        user_ + "' AND tablename IN ('f12', 's12', 'roads') ORDER BY 1");
        // One entry for all triggers, with PostgreSQL's state letter: O for enabled, D for
        // disabled. coalesce keeps the entry as an empty string when there are none, so the last
        // two places of the vector always mean the same.
        out.push_back(q("SELECT coalesce(string_agg(tgname || ':' || tgenabled::text, ',' ORDER "
                        "BY tgname), '') FROM pg_trigger WHERE tgrelid = '" +
                        user_ + ".roads'::regclass AND NOT tgisinternal"));
        out.push_back(q("SELECT coalesce(string_agg(conname, ',' ORDER BY conname), '') FROM "
                        "pg_constraint WHERE connamespace = '" +
                        user_ + "'::regnamespace"));
        return out;
    }

    // One line per offending row: row id, owner, table, constraint. The last column's name is a
    // reserved word in SQL and has to be quoted.
    std::vector<std::string> exceptions()
    {
        return oratest::rows(look(), "SELECT row_id || ' ' || owner || ' ' || table_name || ' ' "
                                     "|| \"constraint\" FROM " +
                                         user_ + ".zyl_exceptions ORDER BY 1");
    }

    LAYER layer_{};
    REGISTRATION reg_{};
    std::vector<std::string> normal_;
};

TEST_F(LayerModesPg, LoadOnlyDropsAndNormalRebuildsWithTheLoadedRows)
{
    // The final empty string is the constraint list. The switch back must end with it empty too,
    // so the constraints that failures name, f12_pk and a12_fk1, do not stay behind after a
    // successful switch.
    const std::vector<std::string> normal = {
        "f12 f12_area_ix2",
        "f12 f12_len_ix3",
        "f12 f12_uk1",
        "roads a12_ix1",
        "roads r5_zyl_rowid_uk",
        "s12 s12_ix1",
        "s12 s12_ix2",
        "spcol_del_cascade_12:O,spcol_del_cascade_12_i:O,spcol_del_cascade_12_u:O",
        ""};
    ASSERT_EQ(normal_, normal);
    ASSERT_EQ(DB_layer_set_load_only_mode(ctx(), &layer_, &reg_), 0) << ctx()->error.err_msg1;
    // No index of the three tables is left, while the triggers are still there but disabled. The
    // bulk load below therefore runs without either.
    const std::vector<std::string> load_only = {
        "spcol_del_cascade_12:D,spcol_del_cascade_12_i:D,spcol_del_cascade_12_u:D", ""};
    EXPECT_EQ(state(), load_only);
    /* a bulk load meanwhile: features, business rows, no grid rows */
    features(21, 600);
    q("INSERT INTO " + user_ + ".roads SELECT g, g FROM generate_series(21, 600) g");
    ASSERT_EQ(DB_layer_set_normal_io_mode(ctx(), &layer_, &reg_), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(state(), normal_);
    // 20 features from SetUp and 580 loaded since. All 600 must have grid rows, which shows that
    // the index table is filled from the features and not just indexed again.
    EXPECT_EQ(q("SELECT count(DISTINCT sp_fid) FROM " + user_ + ".s12"), "600");
    // reltuples is the planner's row count, kept by PostgreSQL and not by the insert itself. It
    // must match the real counts after the switch, or searches would be planned for the old sizes.
    EXPECT_EQ(q("SELECT string_agg(relname || '=' || reltuples, ' ' ORDER BY relname) FROM "
                "pg_class WHERE relnamespace = '" +
                user_ + "'::regnamespace AND relname IN ('f12', 's12')"),
              "f12=600 s12=" + q("SELECT count(*) FROM " + user_ + ".s12"));
    /* the switch is repeatable */
    ASSERT_EQ(DB_layer_set_normal_io_mode(ctx(), &layer_, &reg_), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(state(), normal_);
}

/* A search that asks for the row id then reads the business rows from the index alone. */
TEST_F(LayerModesPg, TheRebuiltBusinessIndexIncludesTheRegisteredRowId)
{
    /* the index's columns (its keyword's clause follows them) and whether it is unique */
    const std::string def =
        "SELECT coalesce((SELECT substring(pg_get_indexdef(x.indexrelid) FROM '\\(.*') || ' ' || "
        "x.indisunique::text FROM pg_index x JOIN pg_class c ON c.oid = x.indexrelid WHERE "
        "c.relname = 'a12_ix1' AND c.relnamespace = '" +
        user_ + "'::regnamespace), '')";
    const std::string plain = "(shape)";
    // The index from SetUp was made without a registration. Going to load-only and back drops it
    // and builds it anew with reg_.
    ASSERT_EQ(DB_layer_set_load_only_mode(ctx(), &layer_, &reg_), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_layer_set_normal_io_mode(ctx(), &layer_, &reg_), 0) << ctx()->error.err_msg1;
    const std::string included = q(def);
    // rfind with position 0 only matches at the start, so this tests the beginning of the
    // definition.
    EXPECT_EQ(included.rfind(plain + " INCLUDE (id)", 0), 0u) << included;
    EXPECT_EQ(included.substr(included.size() - 5), " true") << included;
    // 13 is the length of " INCLUDE (id)". What remains is the rest of the definition with the
    // closing " true", so the cases below also check that the index is still unique.
    const std::string clause = included.substr(plain.size() + 13);

    // An include of nullptr means that no index may exist afterwards, in which case the query
    // returns an empty string. A missing or unknown row-id column is no error: the index is built
    // without INCLUDE. Only a name that is no identifier fails.
    struct Case {
        const char* what;
        const char* rowid_column;
        int expected;
        const char* include;
    } const cases[] = {{"no row-id column", "", 0, ""},
                       {"a column the table lacks", "NOPE", 0, ""},
                       {"a name that is no identifier", "ID;X", VX_INVALID_IDENTIFIER, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Removes the index of the round before, so that what the query finds was built by this
        // call.
        ASSERT_EQ(DB_layer_disable_attr_indices(ctx(), kLayer), 0) << ctx()->error.err_msg1;
        REGISTRATION reg = reg_;
        std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "%s", k.rowid_column);
        EXPECT_EQ(db_layer_enable_business_index(ctx(), &layer_, &reg), k.expected);
        EXPECT_EQ(q(def), k.include != nullptr ? plain + k.include + clause : "");
    }
}

TEST_F(LayerModesPg, ADuplicateFidFailsTheSwitchWhichStaysLoadOnly)
{
    ASSERT_EQ(DB_layer_set_load_only_mode(ctx(), &layer_, &reg_), 0);
    const std::vector<std::string> load_only = state();
    /* an earlier switch's list, emptied and not made again */
    q("CREATE TABLE " + user_ +
      ".zyl_exceptions (row_id varchar(64), owner varchar(30), table_name varchar(30), "
      "\"constraint\" varchar(30)); INSERT INTO " +
      user_ + ".zyl_exceptions VALUES ('old', 'X', 'Y', 'Z')");
    // The table's oid is compared again at the end: an equal value means the list was emptied in
    // place, not dropped and created.
    const std::string oid = q("SELECT '" + user_ + ".zyl_exceptions'::regclass::oid::text");
    // A second row with fid 7. It can go in only because load-only mode has dropped the unique
    // index on the features.
    features(7, 7);
    EXPECT_EQ(DB_layer_set_normal_io_mode(ctx(), &layer_, &reg_), VX_DBMS_ERROR);
    EXPECT_EQ(ctx()->error.ext_error, 1); /* a unique key broken */
    // Copied at once, before another call on the same context can overwrite the message.
    const std::string message = ctx()->error.err_msg1;
    const std::string named = "(" + user_ + ".f12_pk)";
    EXPECT_EQ(message.substr(message.size() - named.size()), named) << message;
    EXPECT_EQ(state(), load_only);
    // The failed switch leaves no grid rows behind either, so the next attempt starts from an
    // empty index table.
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".s12"), "0");
    const std::string owner = upper(user_);
    // Both rows with fid 7 are listed, not only the second, and the 'old' row is gone.
    EXPECT_EQ(exceptions(), (std::vector<std::string>{"7 " + owner + " F12 F12_PK",
                                                      "7 " + owner + " F12 F12_PK"}));
    EXPECT_EQ(q("SELECT '" + user_ + ".zyl_exceptions'::regclass::oid::text"), oid);
    /* the duplicate removed, the switch goes through */
    q("DELETE FROM " + user_ + ".f12 WHERE ctid = (SELECT max(ctid) FROM " + user_ +
      ".f12 WHERE fid = 7)");
    // The delete above takes the row with the higher ctid, the later of the two in the table, so
    // one feature 7 remains. Nothing else has to be repaired before the switch is tried again.
    ASSERT_EQ(DB_layer_set_normal_io_mode(ctx(), &layer_, &reg_), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(state(), normal_);
}

TEST_F(LayerModesPg, ABusinessRowWithoutItsFeatureFailsTheSwitch)
{
    ASSERT_EQ(DB_layer_set_load_only_mode(ctx(), &layer_, &reg_), 0);
    const std::vector<std::string> load_only = state();
    // No feature has fid 4242, so row 900 breaks the reference. Row 901 has no shape at all, which
    // is allowed, and must not be listed.
    q("INSERT INTO " + user_ + ".roads VALUES (900, 4242), (901, NULL)");
    EXPECT_EQ(DB_layer_set_normal_io_mode(ctx(), &layer_, &reg_), VX_DBMS_ERROR);
    const std::string message = ctx()->error.err_msg1;
    // 9 is the length of "(a12_fk1)". Unlike the feature key above, this constraint is named
    // without its schema.
    EXPECT_EQ(message.substr(message.size() - 9), "(a12_fk1)") << message;
    EXPECT_EQ(state(), load_only);
    /* the row named by its registered row-id column */
    EXPECT_EQ(exceptions(), std::vector<std::string>{"900 " + upper(user_) + " ROADS A12_FK1"});
}

TEST_F(LayerModesPg, RefusedKindsAndALayerWithoutAGridIndex)
{
    LAYER both = layer_;
    // The two storage flags together are refused by both switches, and the unchanged state shows
    // that this happens before any object is touched.
    both.eflags |= VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_STORAGE_NORMALIZED;
    EXPECT_EQ(DB_layer_set_load_only_mode(ctx(), &both, &reg_), VX_INVALID_EXTERNAL_OPTION);
    EXPECT_EQ(DB_layer_set_normal_io_mode(ctx(), &both, &reg_), VX_INVALID_EXTERNAL_OPTION);
    EXPECT_EQ(ctx()->error.ext_error, VX_INVALID_EXTERNAL_OPTION);
    EXPECT_EQ(state(), normal_);
    LAYER hostile = layer_;
    // An owner that is no identifier must not reach a statement.
    std::snprintf(hostile.owner, sizeof hostile.owner, "%s", "a b");
    EXPECT_EQ(DB_layer_set_load_only_mode(ctx(), &hostile, &reg_), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(state(), normal_);
    /* no grid index: everything else is rebuilt, the index table stays empty */
    LAYER none = layer_;
    // A negative first grid size means a layer without a grid index.
    none.gsize1 = -1.0;
    ASSERT_EQ(DB_layer_set_load_only_mode(ctx(), &none, &reg_), 0);
    ASSERT_EQ(DB_layer_set_normal_io_mode(ctx(), &none, &reg_), 0) << ctx()->error.err_msg1;
    std::vector<std::string> without = normal_;
    // Drops the entries of the index table, here s12_ix1 and s12_ix2, from the expected picture.
    // The space in the prefix keeps it to the table named s12.
    std::erase_if(without, [](const std::string& s) { return s.rfind("s12 ", 0) == 0; });
    EXPECT_EQ(state(), without);
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".s12"), "0");
    /* an index kind a grid layer cannot build: a warning, everything else rebuilt */
    LAYER rtree = layer_;
    rtree.gsize1 = SPIDX_RTREE;
    ASSERT_EQ(DB_layer_set_load_only_mode(ctx(), &rtree, &reg_), 0);
    // The return code is not 0, yet the switch is complete apart from the grid index: the state is
    // the same as for the layer without one. A caller cannot take every non-zero code as a layer
    // still in load-only mode.
    EXPECT_EQ(DB_layer_set_normal_io_mode(ctx(), &rtree, &reg_), VX_SPATIAL_INDEX_NOT_CREATED);
    EXPECT_EQ(state(), without);
}

} // namespace
