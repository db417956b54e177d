/*
 * tests/db/oracle/dblayer_io_grants_pg_test.cpp
 *    A user's privileges on every table of a layer granted and revoked by the second library
 *    against the private cluster, the administrator's read right on the business table, and
 *    the annotation column.
 *
 *    grants:     UPDATE on a layer gives SELECT and UPDATE on its business table and SELECT,
 *                UPDATE, INSERT and DELETE on its feature and spatial-index tables; a revoke
 *                takes back the same from the same tables
 *    grantees:   an unknown user -9, a name that is no identifier -322, each changing nothing
 *    admin:      SELECT on the business table to and from the admin schema's login
 *    annotation: added once, 0 the second time, -37 without the table; removal -160
 */
#include <gtest/gtest.h>

#include <string>

#include "db/interface/dblayer_io.h"
#include "db/oracle/dblayer_io.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

const char* const kAdmin = "h74grt";
const char* const kGrantee = "h74grt_user";

class LayerGrantsPg : public oratest::LayerTablesTest {
  protected:
    LayerGrantsPg() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LayerTablesTest::SetUp());
        zyltest::ensure_login_role(kGrantee, zyltest::random_password());
        business_table("roads");
        layer_row(4, "roads", VX_EFLAG_STORAGE_BINARY);
        ASSERT_EQ(
            DB_layer_create_tables(ctx(), 4, "ROADS", VX_EFLAG_STORAGE_BINARY, 0, 0, "DEFAULTS"), 0)
            << ctx()->error.err_msg1;
    }
    /* What grantee holds on each of the layer's tables: "table:PRIV,PRIV ..." */
    std::string held(const std::string& grantee)
    {
        return q("SELECT coalesce(string_agg(t || ':' || coalesce((SELECT string_agg(p, ',' ORDER "
                 "BY p) FROM unnest(ARRAY['DELETE', 'INSERT', 'SELECT', 'UPDATE']) p WHERE "
                 "has_table_privilege('" +
                 grantee + "', '" + user_ +
                 ".' || t, p)), ''), ' ' ORDER BY t), '') FROM unnest(ARRAY['roads', 'f4', "
                 "'s4']) t");
    }
};

TEST_F(LayerGrantsPg, GrantsAndRevokesCoverTheSameTables)
{
    LAYER* layer = cached(4);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(held(kGrantee), "f4: roads: s4:");
    ASSERT_EQ(DB_layer_grant_access(ctx(), layer, VX_UPDATE_PRIVILEGE, 0, kGrantee), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(held(kGrantee), "f4:DELETE,INSERT,SELECT,UPDATE roads:SELECT,UPDATE "
                              "s4:DELETE,INSERT,SELECT,UPDATE");
    ASSERT_EQ(DB_layer_revoke_access(ctx(), layer, VX_UPDATE_PRIVILEGE, kGrantee), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(held(kGrantee), "f4:SELECT roads:SELECT s4:SELECT");
    ASSERT_EQ(DB_layer_revoke_access(ctx(), layer, VX_SELECT_PRIVILEGE, kGrantee), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(held(kGrantee), "f4: roads: s4:");

    ASSERT_EQ(DB_layer_grant_access(ctx(), layer, VX_SELECT_PRIVILEGE, 1, kGrantee), 0);
    EXPECT_EQ(held(kGrantee), "f4:SELECT roads:SELECT s4:SELECT");
}

TEST_F(LayerGrantsPg, BadGranteesChangeNothing)
{
    LAYER* layer = cached(4);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(DB_layer_grant_access(ctx(), layer, VX_SELECT_PRIVILEGE, 0, "h74grt_nobody"),
              VX_BAD_LOGIN_USER);
    for (const char* hostile : {"x; DROP TABLE zyltest.roads", "bob\" --", ""})
        EXPECT_EQ(DB_layer_grant_access(ctx(), layer, VX_UPDATE_PRIVILEGE, 0, hostile),
                  VX_INVALID_IDENTIFIER)
            << hostile;
    EXPECT_EQ(held(kGrantee), "f4: roads: s4:");
    EXPECT_EQ(q("SELECT count(*) FROM information_schema.role_table_grants WHERE table_schema = '" +
                user_ + "' AND grantee <> '" + user_ + "'"),
              "0");
}

TEST_F(LayerGrantsPg, TheAdministratorReadsTheBusinessTable)
{
    zyltest::ensure_login_role(kAdmin, zyltest::random_password());
    LAYER* layer = cached(4);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(DB_layer_grant_zyl_privileges(ctx(), layer, 1), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(held(kAdmin), "f4: roads:SELECT s4:");
    ASSERT_EQ(DB_layer_grant_zyl_privileges(ctx(), layer, 0), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(held(kAdmin), "f4: roads: s4:");
    q("DROP ROLE " + std::string(kAdmin));
    /* an admin schema without a login of its name: nothing to grant to */
    EXPECT_EQ(DB_layer_grant_zyl_privileges(ctx(), layer, 1), 0);
}

TEST_F(LayerGrantsPg, TheAnnotationColumnIsAddedOnce)
{
    EXPECT_EQ(DB_layer_add_anno_column(ctx(), 4), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(DB_layer_add_anno_column(ctx(), 4), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(q("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '" +
                user_ + ".f4'::regclass AND attname = 'anno_text'"),
              "character varying(256)");
    q("DROP TABLE " + user_ + ".f4");
    EXPECT_EQ(DB_layer_add_anno_column(ctx(), 4), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(DB_layer_delete_anno_column(ctx(), 4), VX_CANNOT_REMOVE_ANNO_CAD);
    EXPECT_EQ(DB_layer_delete_anno_column(), VX_CANNOT_REMOVE_ANNO_CAD);
}

/* Annotation given to a layer of geometry objects: the columns its writes fill, added once (an
 * external layer's in its business table, the SQL kind's text and blocks in F<n>). */
TEST_F(LayerGrantsPg, AnnotationGivenToALayerOfGeometryObjectsAddsTheColumnsItsWritesFill)
{
    q("CREATE TABLE " + user_ + ".docks (id integer PRIMARY KEY); CREATE TABLE " + user_ +
      ".f6 (fid integer)");
    layer_row(5, "docks", VX_EFLAG_STORAGE_EXTERNAL);
    layer_row(6, "piers", VX_EFLAG_STORAGE_SQL);
    const auto columns = [&](const std::string& table) {
        return q("SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod), ', ' ORDER "
                 "BY attnum) FROM pg_attribute WHERE attrelid = '" +
                 user_ + "." + table + "'::regclass AND attnum > 0 AND NOT attisdropped");
    };
    for (int32_t id : {5, 6}) {
        EXPECT_EQ(DB_layer_add_anno_column(ctx(), id), 0) << ctx()->error.err_msg1;
        EXPECT_EQ(DB_layer_add_anno_column(ctx(), id), 0) << ctx()->error.err_msg1;
    }
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(columns("docks"),
              "id integer, vx_anno_cad_data bytea, vx_anno_text character varying(256)");
    EXPECT_EQ(columns("f6"), "fid integer, anno_text character varying(256), anno bytea");
}

} // namespace
