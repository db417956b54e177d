/*
 * tests/db/oracle/dblayer_io_views_pg_test.cpp
 *    View layers, orphan feature rows and a layer's table names in the second library against
 *    the private cluster.
 *
 *    views:    a view layer's two views over its base layer's tables with the view table's
 *              grants, dropped again (missing views no failure); a failing second view leaves
 *              no first one; an external layer makes none
 *    orphans:  feature and index rows no business (nor adds) row holds are deleted, with a
 *              logfile only among its ids, and nothing is committed
 *    names:    the layers row's names, cut to the caller's sizes; -51 for no row
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dblayer_io.h"
#include "db/oracle/dblayer_io.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

const char* const kAdmin = "h74vie";
const char* const kGrantee = "h74vie_user";

class LayerViewsPg : public oratest::LayerTablesTest {
  protected:
    LayerViewsPg() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LayerTablesTest::SetUp());
        business_table("roads");
        layer_row(20, "roads", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_AREA);
        ASSERT_EQ(DB_layer_create_tables(ctx(), 20, "ROADS", 0, 0, 0, "DEFAULTS"), 0)
            << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
    }
    std::string ids(const std::string& sql)
    {
        return q("SELECT coalesce(string_agg(x::text, ',' ORDER BY x), '') FROM (" + sql +
                 ") v(x)");
    }
    std::string relations(const char* kind)
    {
        return q("SELECT coalesce(string_agg(relname, ',' ORDER BY relname), '') FROM pg_class "
                 "WHERE relnamespace = '" +
                 user_ + "'::regnamespace AND relkind = '" + kind + "'");
    }
};

TEST_F(LayerViewsPg, AViewLayersViewsShowTheBaseTablesWithTheViewsGrants)
{
    zyltest::ensure_login_role(kGrantee, zyltest::random_password());
    q("CREATE VIEW " + user_ + ".roads_v AS SELECT * FROM " + user_ + ".roads; GRANT SELECT ON " +
      user_ + ".roads_v TO " + kGrantee + "; INSERT INTO " + user_ +
      ".f20 VALUES (7, 1, 1, 0, 0, 1, 1, NULL, NULL, NULL, NULL, 0, 0, NULL)");
    layer_row(21, "roads_v", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_AREA | VX_EFLAG_VIEW);
    ASSERT_EQ(
        DB_layer_create_views(ctx(), 21, "ROADS_V", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_VIEW, 20), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(relations("v"), "f21,roads_v,s21");
    EXPECT_EQ(q("SELECT fid FROM " + user_ + ".f21"), "7");
    for (const char* v : {"f21", "s21"})
        EXPECT_EQ(q("SELECT has_table_privilege('" + std::string(kGrantee) + "', '" + user_ + "." +
                    v + "', 'SELECT')"),
                  "t")
            << v;
    EXPECT_EQ(DB_layer_drop_views(ctx(), 21, "ROADS_V", VX_EFLAG_STORAGE_BINARY), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(relations("v"), "roads_v");
    EXPECT_EQ(DB_layer_drop_views(ctx(), 21, "ROADS_V", VX_EFLAG_STORAGE_BINARY), 0);

    /* the second view's name taken: the first view goes again */
    q("CREATE TABLE " + user_ + ".s21 (x integer)");
    EXPECT_EQ(DB_layer_create_views(ctx(), 21, "ROADS_V", VX_EFLAG_STORAGE_BINARY, 20),
              VX_DBMS_ERROR);
    EXPECT_EQ(relations("v"), "roads_v");

    EXPECT_EQ(DB_layer_create_views(ctx(), 22, "ROADS_V", VX_EFLAG_STORAGE_EXTERNAL, 20), 0);
    EXPECT_EQ(relations("v"), "roads_v");
}

TEST_F(LayerViewsPg, OrphanRowsGoWithinTheCallersTransaction)
{
    const std::string f = user_ + ".f20", s = user_ + ".s20";
    q("INSERT INTO " + f +
      " SELECT g, 1, 1, 0, 0, 1, 1, NULL, NULL, NULL, NULL, 0, 0, NULL FROM "
      "generate_series(1, 5) g; INSERT INTO " +
      s + " SELECT fid, 0, 0, 0, 0, 1, 1 FROM " + f + "; INSERT INTO " + user_ +
      ".roads VALUES (1, 1), (2, 2), (0, NULL); CREATE TABLE " + user_ +
      ".a5 (shape integer); INSERT INTO " + user_ + ".a5 VALUES (3); CREATE TABLE " + user_ +
      ".zyl_logfile_data (logfile_data_id integer, zyl_row_id integer); INSERT INTO " + user_ +
      ".zyl_logfile_data VALUES (9, 4), (9, 3), (9, 2), (8, 5)");
    LAYER* layer = cached(20);
    ASSERT_NE(layer, nullptr);
    LOGFILE logfile{};
    std::strcpy(logfile.logfile_name, "LF1");
    logfile.logfile_data_id = 9;

    /* among the logfile's ids, with the adds table: only 4 is held by no row */
    ASSERT_EQ(db_layer_delete_orphan_shapes(ctx(), layer, 5, &logfile), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(ids("SELECT fid FROM " + f), "1,2,3,4,5"); /* not committed */
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(ids("SELECT fid FROM " + f), "1,2,3,5");
    EXPECT_EQ(ids("SELECT sp_fid FROM " + s), "1,2,3,5");

    /* every id, with the adds table: 5 goes */
    ASSERT_EQ(db_layer_delete_orphan_shapes(ctx(), layer, 5, nullptr), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(ids("SELECT fid FROM " + f), "1,2,3");
    /* without the registration the adds row holds nothing: 3 goes, and a rollback keeps it */
    ASSERT_EQ(db_layer_delete_orphan_shapes(ctx(), layer, 0, nullptr), 0);
    ASSERT_EQ(db_rollback(ctx()), 0);
    EXPECT_EQ(ids("SELECT fid FROM " + f), "1,2,3");
    ASSERT_EQ(db_layer_delete_orphan_shapes(ctx(), layer, 0, nullptr), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(ids("SELECT fid FROM " + f), "1,2");
    EXPECT_EQ(ids("SELECT sp_fid FROM " + s), "1,2");

    LAYER external = *layer;
    external.eflags = VX_EFLAG_STORAGE_EXTERNAL;
    EXPECT_EQ(db_layer_delete_orphan_shapes(ctx(), &external, 0, nullptr), 0);
    q("DROP TABLE " + s);
    EXPECT_EQ(db_layer_delete_orphan_shapes(ctx(), layer, 0, nullptr), VX_TABLE_NOT_FOUND);
}

TEST_F(LayerViewsPg, TableNamesComeFromTheLayersRowCutToTheirSizes)
{
    char database[8] = "x", owner[32] = "", table[4] = "", column[32] = "";
    ASSERT_EQ(db_layer_get_table_names(ctx(), 20, database, sizeof database, owner, sizeof owner,
                                       table, sizeof table, column, sizeof column),
              0);
    EXPECT_STREQ(database, "");
    EXPECT_EQ(std::string(owner), oratest::upper(user_));
    EXPECT_STREQ(table, "ROA");
    EXPECT_STREQ(column, "SHAPE");
    EXPECT_EQ(db_layer_get_table_names(ctx(), 99, database, sizeof database, owner, sizeof owner,
                                       table, sizeof table, column, sizeof column),
              VX_DBMS_ERROR);
}

} // namespace
