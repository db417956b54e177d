/*
 * tests/db/oracle/dbview_io_pg_test.cpp
 *    Views of the second library over the test user's tables: ROADS and PARCELS (layers 1 and
 *    2, SHAPE), IMAGES and PICS (raster columns 11 and 12), T (plain), and WELLS (layer 3 of the
 *    external kind, geometry objects in GEOM).
 *
 *    creation: the view columns, select items and where clause as given; the layer or raster
 *              column the view shows, under its view name, upper-cased; owner.table.* records
 *              the first spatial column of that table
 *    refusals: two layers' spatial columns -133, two raster columns -247, each with no view
 *              made; a view of the name -238; hostile names -322 and a stacked statement,
 *              nothing made
 *    external kind: the registration's row-id column shown as VX_SDO_ROWID and the view's own
 *              geometry metadata entry
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/interface/dbview_io.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Each test goes through create(), which makes the call and keeps its outputs in found_, then
// reads the result back from PostgreSQL's catalogs or from the view itself.
class Views : public oratest::LayerTablesTest {
  protected:
    Views() : LayerTablesTest("zylt_oview") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LayerTablesTest::SetUp());
        // The rows are chosen for the checks below: T's (-1, 2) has to drop out under x > 0, and
        // the single WELLS row has 7 as its OBJECTID, the value expected back as the view's row
        // id.
        q("CREATE TABLE " + user_ + ".roads (id integer, name varchar(20), shape integer);"
          "CREATE TABLE " + user_ + ".parcels (pid integer, shape integer);"
          "CREATE TABLE " + user_ + ".images (id integer, img integer);"
          "CREATE TABLE " + user_ + ".pics (id integer, pic integer);"
          "CREATE TABLE " + user_ + ".t (x integer, y integer);"
          "CREATE TABLE " + user_ + ".wells (objectid integer, geom integer);"
          "INSERT INTO " + user_ + ".t VALUES (1, 1), (-1, 2), (3, 3);"
          "INSERT INTO " + user_ + ".wells VALUES (7, NULL)");
        ASSERT_NO_FATAL_FAILURE(layer_row(1, "roads", VX_EFLAG_STORAGE_BINARY));
        ASSERT_NO_FATAL_FAILURE(layer_row(2, "parcels", VX_EFLAG_STORAGE_BINARY));
        // WELLS names its column GEOM here; the two calls above leave the column to the helper's
        // default.
        ASSERT_NO_FATAL_FAILURE(
            layer_row(3, "wells", VX_EFLAG_STORAGE_EXTERNAL, "DEFAULTS", "", "GEOM"));
        // The catalog rows hold owner and table names in upper case, while the tables themselves
        // were created with unquoted names, which PostgreSQL folds to lower case.
        const std::string o = oratest::upper(user_);
        q("INSERT INTO " + std::string(admin_) +
          ".raster_columns (rastercolumn_id, description, owner, table_name, raster_column, "
          "cdate, minimum_id, base_rastercolumn_id, rastercolumn_mask, srid) VALUES "
          "(11, 'img', '" + o + "', 'IMAGES', 'IMG', 0, 1, 11, 0, 1), "
          "(12, 'pic', '" + o + "', 'PICS', 'PIC', 0, 1, 12, 0, 1)");
        // The external layer's test reads its view's entry back from this table, so it has to
        // exist before that view is created.
        ASSERT_EQ(db_sqltype_create_sdo_geom_metadata_table(ctx()), 0) << ctx()->error.err_msg1;
        /* the registration of WELLS as the server hands it out: row ids in OBJECTID */
        reg_ = user_registration(5, "WELLS", 1 | 4, "OBJECTID");
        // The context keeps the address of the member, not a copy, so reg_ has to stay in place
        // for as long as the callback may run.
        ctx()->callbacks.server_connection = &reg_;
        // The lookup ignores the name it is asked for: any table gets the WELLS registration with
        // code 0. The lambda captures nothing and reaches reg_ through the server pointer.
        ctx()->callbacks.registration_find_by_name = [](void* server, const char*,
                                                        REGISTRATION* out) -> int32_t {
            *out = *static_cast<const REGISTRATION*>(server);
            return 0;
        };
    }

    /* DB_table_create_view of the select items over tables (where may be null), with view
     * columns when given; found_ receives the four outputs. */
    int create(const std::string& view, std::vector<std::string> items,
               std::vector<std::string> tables, const char* where = nullptr,
               std::vector<std::string> view_columns = {})
    {
        // Cleared on each call, so that a refused create or a view without a layer reads as 0 and
        // "" and not as the previous call's result.
        found_ = Found{};
        // The call takes writable char pointers. These point into the by-value parameters, which
        // live until create() returns, so the caller's strings are never touched.
        std::vector<char*> i, t, v;
        for (std::string& s : items)
            i.push_back(s.data());
        for (std::string& s : tables)
            t.push_back(s.data());
        for (std::string& s : view_columns)
            v.push_back(s.data());
        // A null where is passed on as a null pointer, not as an empty string; w only supplies a
        // writable copy when there is a clause.
        std::string w = where != nullptr ? where : "";
        VX_SQL_CONSTRUCT c{static_cast<int32_t>(t.size()), t.data(),
                           where != nullptr ? w.data() : nullptr};
        // View columns and select items are counted separately because a star is one item but
        // several columns: images.* with {"n", "picture"} passes 2 and 1. Without view names the
        // call gets 0 and null.
        return DB_table_create_view(ctx(), view.c_str(), static_cast<int16_t>(v.size()),
                                    static_cast<int16_t>(i.size()), v.empty() ? nullptr : v.data(),
                                    i.data(), &c, &found_.layer_id, found_.spatial,
                                    &found_.raster_id, found_.raster);
    }

    // Names of the views in the test user's schema, sorted and joined by commas; string_agg gives
    // NULL over no rows, which coalesce turns into "".
    std::string views()
    {
        return q("SELECT coalesce(string_agg(table_name::text, ',' ORDER BY table_name), '') FROM "
                 "information_schema.views WHERE table_schema = '" + user_ + "'");
    }

    // The call receives the two name buffers without a length, so a name and its terminator have
    // to fit in 32 bytes.
    struct Found {
        int32_t layer_id = 0;
        char spatial[32] = "";
        int32_t raster_id = 0;
        char raster[32] = "";
    } found_;
    REGISTRATION reg_{};
};

TEST_F(Views, ViewShowsItsColumnsRowsAndTheLayerUnderItsViewName)
{
    // The clause comes with leading blanks and its own "where"; the definition read back below
    // must hold that word once.
    ASSERT_EQ(create("roads_v", {"id", "shape"}, {"roads"}, "  where id > 0", {"rid", "line"}),
              0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(found_.layer_id, 1);
    EXPECT_STREQ(found_.spatial, "LINE");
    EXPECT_EQ(found_.raster_id, 0);
    EXPECT_EQ(q("SELECT string_agg(column_name::text, ',' ORDER BY ordinal_position) FROM "
                "information_schema.columns WHERE table_schema = '" + user_ +
                "' AND table_name = 'roads_v'"),
              "rid,line");
    // pg_get_viewdef prints the stored definition in PostgreSQL's own form, hence the qualified
    // column and the parentheses.
    EXPECT_EQ(q("SELECT pg_get_viewdef('" + user_ + ".roads_v')").find("WHERE (roads.id > 0)") !=
                  std::string::npos,
              true)
        << "the where clause without its word";

    ASSERT_EQ(create("t_v", {"x", "y * 2"}, {"t"}, "x > 0"), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(found_.layer_id, 0) << "plain columns and an expression show no layer";
    // PostgreSQL names the unnamed expression y * 2 "?column?". Rows (1, 1) and (3, 3) give 1:2
    // and 3:6.
    EXPECT_EQ(q("SELECT string_agg(x || ':' || \"?column?\", ',' ORDER BY x) FROM " + user_ +
                ".t_v"),
              "1:2,3:6");

    // The item is in upper case and the table list in lower case, so the two have to be matched
    // regardless of case.
    ASSERT_EQ(create("p_all", {oratest::upper(user_) + ".PARCELS.*"}, {"parcels"}), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(found_.layer_id, 2) << "owner.table.* finds the table's spatial column";
    EXPECT_STREQ(found_.spatial, "SHAPE");

    // The star expands to id and img, which become n and picture; raster column IMG is therefore
    // reported as PICTURE.
    ASSERT_EQ(create("img_v", {"images.*"}, {"images"}, nullptr, {"n", "picture"}), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(found_.raster_id, 11);
    EXPECT_STREQ(found_.raster, "PICTURE") << "the star's columns take the view names in order";
}

TEST_F(Views, RefusalsLeaveNoView)
{
    // Has to come before the table of cases, whose third entry needs a view of this name to exist.
    ASSERT_EQ(create("made", {"x"}, {"t"}), 0);
    struct Case {
        const char* what;
        int rc;
        int expected;
    };
    // The creates run while this array is initialised, in the order written; the loop below only
    // compares the codes they returned.
    const Case cases[] = {
        {"two layers' spatial columns",
         create("v1", {"roads.shape", "parcels.shape"}, {"roads", "parcels"}, "roads.id = "
                                                                              "parcels.pid"),
         VX_MULTIPLE_SPATIAL_COLUMNS},
        {"two raster columns", create("v2", {"img", "pic"}, {"images", "pics"}),
         VX_MULTIPLE_RASTER_COLUMNS},
        {"a view of the name", create("made", {"y"}, {"t"}), VX_VIEW_EXISTS},
        {"a missing table", create("v3", {"x"}, {"nowhere"}), VX_TABLE_NOT_FOUND},
        {"a missing column", create("v4", {"nothing"}, {"t"}), VX_COLUMN_NOT_FOUND},
        {"a hostile view name", create("v; drop table t", {"x"}, {"t"}), VX_INVALID_IDENTIFIER},
        {"a hostile view column", create("v5", {"x"}, {"t"}, nullptr, {"a b"}),
         VX_INVALID_IDENTIFIER},
        {"a hostile table", create("v6", {"x"}, {"t; drop table t"}), VX_INVALID_IDENTIFIER},
        {"a stacked statement", create("v7", {"x"}, {"t"}, "x > 0; drop table t"),
         VX_DBMS_ERROR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rc, c.expected) << c.what;
    // found_ is cleared by every create, so this looks at the outputs of the last case, the
    // stacked statement.
    EXPECT_EQ(found_.layer_id, 0);
    EXPECT_EQ(views(), "made");
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".t"), "3");
}

TEST_F(Views, ExternalLayerViewGetsItsRowIdsAndMetadata)
{
    // One item gives a view of two columns: the view name goes to geom, and the row-id column is
    // added after it.
    ASSERT_EQ(create("wells_v", {"geom"}, {"wells"}, nullptr, {"place"}), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(found_.layer_id, 3);
    EXPECT_STREQ(found_.spatial, "PLACE");
    EXPECT_EQ(q("SELECT string_agg(column_name::text, ',' ORDER BY ordinal_position) FROM "
                "information_schema.columns WHERE table_schema = '" + user_ +
                "' AND table_name = 'wells_v'"),
              "place,vx_sdo_rowid");
    EXPECT_EQ(q("SELECT vx_sdo_rowid FROM " + user_ + ".wells_v"), "7");
    // The entry is under the view's name and the view's column, PLACE and not GEOM, with two
    // elements in diminfo.
    EXPECT_EQ(q("SELECT owner || ' ' || table_name || ' ' || column_name || ' ' || "
                "cardinality(diminfo) FROM " + std::string(admin_) +
                ".sdo_geom_metadata_table WHERE table_name = 'WELLS_V'"),
              oratest::upper(user_) + " WELLS_V PLACE 2");

    // Selecting objectid does not replace the added column: the view shows the row id under both
    // names.
    ASSERT_EQ(create("wells_w", {"objectid", "geom"}, {"wells"}), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT string_agg(column_name::text, ',' ORDER BY ordinal_position) FROM "
                "information_schema.columns WHERE table_schema = '" + user_ +
                "' AND table_name = 'wells_w'"),
              "objectid,geom,vx_sdo_rowid")
        << "without view names the items keep their own";
}

} // namespace
