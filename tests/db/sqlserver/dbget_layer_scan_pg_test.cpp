/*
 * tests/db/sqlserver/dbget_layer_scan_pg_test.cpp
 *    The layer scan as the login rdp_scn_user sees it, on an instance in the schema rdp_scn:
 *    layers of the test role with and without grants to that login, a layer of the login
 *    itself and a layer of another database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dblayer_cache.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;

// One instance and one login are built for the whole suite, and each test then opens its own
// context as that login. walk() drives the scan through DB_layer_first and DB_layer_next and
// records the layer id, return code and privileges handed out at each step. The test checks those
// records against the grants made in the suite setup, so the grants, the layer rows and the
// expected codes have to be changed together.
const char* const kSchema = "rdp_scn";
const char* const kUser = "rdp_scn_user";

// Builds one VALUES tuple in the column order of the zyl_layers INSERT below. The database
// argument is pasted in as an SQL expression, so a literal must bring its own quotes ('AAADB')
// while upper(current_database()) is evaluated by the server; table and owner are quoted here. The
// second 1 from the end is the srid and matches the spatial reference inserted by the suite setup.
std::string layer_row(int id, const char* database, const char* table, const char* owner)
{
    return std::string("(").append(std::to_string(id)) + ", NULL, " + database + ", '" + table +
           "', '" + owner +
           "', 'SHAPE', 16777216, 0, 100, 0, 0, 0, 0, 10, 10, 1000, NULL, NULL, NULL, 1, 1, 0)";
}

class LayerScanPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        password_ = dbinit_test::create_user(c.get(), kUser, kSchema);
        const std::string here = "upper(current_database())";
        // Four cases are laid out: 9901 has grants on both its table and its feature table f9901,
        // 9902 has none, 9903 names another database, and 9904 has the login itself as owner, in
        // upper case. USAGE on the schema is needed as well, because PostgreSQL refuses access to
        // a table in a schema the role may not use, whatever the table grants say.
        exec(c.get(),
             std::string("CREATE SCHEMA IF NOT EXISTS zyltest;"
                         "DROP TABLE IF EXISTS zyltest.scn_a, zyltest.f9901, zyltest.scn_b;"
                         "CREATE TABLE zyltest.scn_a (shape integer);"
                         "CREATE TABLE zyltest.f9901 (fid integer);"
                         "CREATE TABLE zyltest.scn_b (shape integer);"
                         "GRANT SELECT, UPDATE ON zyltest.scn_a TO ") + kUser + ";"
                 "GRANT SELECT ON zyltest.f9901 TO " + kUser + ";"
                 "GRANT USAGE ON SCHEMA zyltest TO " + kUser + ";"
                 "INSERT INTO " + kSchema + ".zyl_spatial_references VALUES (1, 'test', NULL, "
                 "NULL, 0, 0, 1000, 0, 1, 0, 1, 'UNKNOWN');"
                 "INSERT INTO " + kSchema + ".zyl_layers (layer_id, description, database_name, "
                 "table_name, owner, spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, "
                 "minx, miny, maxx, maxy, cdate, layer_config, optimal_array_size, stats_date, "
                 "minimum_id, srid, base_layer_id) VALUES " +
                 layer_row(9901, here.c_str(), "SCN_A", "ZYLTEST") + "," +
                 layer_row(9902, here.c_str(), "SCN_B", "ZYLTEST") + "," +
                 layer_row(9903, "'AAADB'", "SCN_A", "ZYLTEST") + "," +
                 layer_row(9904, here.c_str(), "SCN_OWN", "RDP_SCN_USER") + ";"
                 "INSERT INTO " + kSchema + ".zyl_geometry_columns (f_table_catalog, "
                 "f_table_schema, f_table_name, f_geometry_column, g_table_catalog, "
                 "g_table_schema, g_table_name, srid) VALUES "
                 "(" + here + ", 'ZYLTEST', 'SCN_A', 'SHAPE', " + here + ", 'ZYLTEST', "
                 "'f9901', 1),"
                 "(" + here + ", 'ZYLTEST', 'SCN_B', 'SHAPE', " + here + ", 'ZYLTEST', "
                 "'f9902', 1)");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        // DROP ROLE comes last because PostgreSQL refuses to drop a role that still holds
        // privileges. Dropping the tables removes their grants, but the schema zyltest stays, so
        // its USAGE grant has to be revoked explicitly.
        exec(c.get(), std::string("DROP TABLE zyltest.scn_a, zyltest.f9901, zyltest.scn_b;"
                                  "DROP SCHEMA ") + kSchema + " CASCADE;"
                      "REVOKE ALL ON SCHEMA zyltest FROM " + kUser + ";"
                      "DROP ROLE " + kUser);
    }

    void SetUp() override
    {
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.admin_schema_name = kSchema;
        cb.layers = 10;
        DB_CONTEXT* ctx = nullptr;
        ASSERT_EQ(DB_instance_open(zyltest::pg_settings().database.c_str(), kUser,
                                   password_.c_str(), &cb, &ctx),
                  0);
        ctx_.reset(ctx);
    }

    // One step of the scan: the layer handed out, the return code that came with it and the
    // privileges found in the LAYER at that moment.
    struct Handed {
        int32_t id;
        int code;
        int32_t privileges;
    };

    // Collects layers until a code other than 0 or VX_NO_PERMISSIONS appears. A refused layer does
    // not end the scan, since its id is still handed out and must be recorded. Any end other than
    // VX_STREAM_FINISHED fails the test.
    std::vector<Handed> walk()
    {
        std::vector<Handed> out;
        LAYER layer{};
        int rc = DB_layer_first(ctx_.get(), &layer);
        while (rc == 0 || rc == VX_NO_PERMISSIONS) {
            out.push_back({layer.layer_id, rc, layer.privileges});
            // The same LAYER is reused for each step, so without this reset a call that left
            // privileges unwritten would appear to return the previous layer's value.
            layer.privileges = -1;
            rc = DB_layer_next(ctx_.get(), &layer);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED);
        db_layer_info_free_coordref(ctx_.get(), &layer);
        return out;
    }

    // Set once by the suite setup when the role is created and read by every SetUp to log in.
    static std::string password_;
    dbtest::Context ctx_;
};

std::string LayerScanPg::password_;

TEST_F(LayerScanPg, LayersComeByDatabaseWithTheUsersPrivileges)
{
    const std::vector<Handed> got = walk();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].id, 9903); /* database AAADB sorts first, and cannot be read */
    EXPECT_EQ(got[0].code, VX_NO_PERMISSIONS);
    // Only the place of 9903 is checked. The other three share one database name, so their ids are
    // collected and sorted before the comparison, and their order in the scan stays open.
    std::vector<int32_t> rest;
    for (size_t k = 1; k < got.size(); ++k) {
        rest.push_back(got[k].id);
        if (got[k].id == 9901) {
            EXPECT_EQ(got[k].code, 0);
            EXPECT_EQ(got[k].privileges, 2); /* SELECT and UPDATE, feature table SELECT */
        } else if (got[k].id == 9902) {
            EXPECT_EQ(got[k].code, VX_NO_PERMISSIONS);
        } else {
            EXPECT_EQ(got[k].code, 0); /* the user's own layer */
            // 30 is 2 + 4 + 8 + 16, so it includes the 2 expected for 9901.
            EXPECT_EQ(got[k].privileges, 30);
        }
    }
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<int32_t>{9901, 9902, 9904}));

    // A new LAYER still gets the finished code, which shows that the scan position is kept in the
    // context and not in the caller's structure. DB_layer_first is then called twice, once after a
    // finished scan and once after a single step, and starts at 9903 both times.
    LAYER layer{};
    EXPECT_EQ(DB_layer_next(ctx_.get(), &layer), VX_STREAM_FINISHED); /* -4 stays -4 */
    ASSERT_EQ(DB_layer_first(ctx_.get(), &layer), VX_NO_PERMISSIONS);
    EXPECT_EQ(layer.layer_id, 9903);
    ASSERT_EQ(DB_layer_first(ctx_.get(), &layer), VX_NO_PERMISSIONS); /* starts again */
    EXPECT_EQ(layer.layer_id, 9903);
    db_layer_info_free_coordref(ctx_.get(), &layer);
}

}  // namespace
