/*
 * tests/db/oracle/dblayer_io_test.cpp
 *    The layer-storage rules of the second library that need no database: the storage kind of
 *    eflags (the shared table of cases), the checked names of a layer's objects, the entity
 *    condition of a mask and the size tiers of expected features.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "tests/db/common/layer_storage_kind_cases.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

struct Connection {
    DB_CONTEXT ctx{};
    Connection()
    {
        std::strcpy(ctx.user_name, "GIS");
        std::strcpy(ctx.admin_schema, "zyl");
    }
};

LAYER layer(int32_t id, const char* owner, const char* table, const char* column, uint32_t eflags)
{
    LAYER l{};
    l.layer_id = id;
    std::strcpy(l.owner, owner);
    std::strcpy(l.table_name, table);
    std::strcpy(l.spatial_column, column);
    l.eflags = eflags;
    return l;
}

TEST(LayerStorageKind, FollowsTheSharedTableOfCases)
{
    for (const kindcases::KindCase& c : kindcases::kKindCases)
        EXPECT_EQ(db_layer_storage_kind(c.eflags), c.second) << c.what;
}

TEST(LayerNames, AreOwnerQualifiedLowerCaseByKind)
{
    Connection c;
    struct Case {
        uint32_t storage;
        const char* feature;
        const char* spix;
    } cases[] = {
        {VX_EFLAG_STORAGE_BINARY, "gis_data.f12", "gis_data.s12"},
        {VX_EFLAG_STORAGE_LOB, "gis_data.f12", "gis_data.s12"},
        {VX_EFLAG_STORAGE_WKB, "gis_data.f12", "gis_data.s12"},
        /* the SQL kind's objects are indexed in F<n> itself: no index table */
        {VX_EFLAG_STORAGE_SQL, "gis_data.f12", ""},
        {VX_EFLAG_STORAGE_NORMALIZED, "gis_data.roads_sdogeom", "gis_data.roads_sdoindex"},
        {VX_EFLAG_STORAGE_EXTERNAL, "", ""},
    };
    for (const Case& k : cases) {
        const LAYER l = layer(12, "GIS_DATA", "ROADS", "SHAPE", k.storage | VX_EFLAG_AREA);
        DbLayerNames n;
        ASSERT_EQ(db_layer_names(&c.ctx, &l, &n), 0);
        EXPECT_EQ(n.business, "gis_data.roads");
        EXPECT_EQ(n.column, "shape");
        EXPECT_EQ(n.feature, k.feature) << k.storage;
        EXPECT_EQ(n.spix, k.spix) << k.storage;
        EXPECT_EQ(n.kind, static_cast<int32_t>(k.storage));
    }
    const LAYER normalized = layer(3, "GIS", "PARCELS", "SHAPE", VX_EFLAG_STORAGE_NORMALIZED);
    DbLayerNames n;
    ASSERT_EQ(db_layer_names(&c.ctx, &normalized, &n), 0);
    EXPECT_EQ(n.sdo_layer, "gis.parcels_sdolayer");
    EXPECT_EQ(n.sdo_dim, "gis.parcels_sdodim");
}

TEST(LayerNames, RefuseStoredPartsThatAreNoIdentifier)
{
    Connection c;
    const struct {
        const char* owner;
        const char* table;
        const char* column;
    } hostile[] = {
        {"GIS; DROP TABLE X", "ROADS", "SHAPE"},
        {"GIS", "ROADS\"--", "SHAPE"},
        {"GIS", "ROADS", "SHAPE) ; SELECT (1"},
        {"", "ROADS", "SHAPE"},
        {"GIS", "", "SHAPE"},
        {"GIS", "ROADS", ""},
        {"GIS", "SELECT", "SHAPE"},
        {"GIS", "A.B", "SHAPE"},
    };
    for (const auto& h : hostile) {
        const LAYER l = layer(4, h.owner, h.table, h.column, VX_EFLAG_STORAGE_BINARY);
        DbLayerNames n;
        n.feature = "left over";
        EXPECT_EQ(db_layer_names(&c.ctx, &l, &n), VX_INVALID_IDENTIFIER)
            << h.owner << "|" << h.table << "|" << h.column;
        EXPECT_TRUE(n.feature.empty());
        EXPECT_TRUE(n.business.empty());
    }
    /* a normalized layer's tables take the table's name plus a suffix: each must fit */
    const std::string long_table(60, 'T');
    const LAYER l = layer(5, "GIS", long_table.c_str(), "SHAPE", VX_EFLAG_STORAGE_NORMALIZED);
    DbLayerNames n;
    EXPECT_EQ(db_layer_names(&c.ctx, &l, &n), VX_INVALID_IDENTIFIER);
}

/* One connection asks the names of one layer id again and again while its record changes:
 * each answer is the one a fresh connection gives for the record as it is now. */
TEST(LayerNames, AskedAgainFollowTheRecordAsItIsNow)
{
    Connection c;
    const struct {
        const char* owner;
        const char* table;
        const char* column;
        uint32_t storage;
        int code;
        const char* business;
        const char* feature;
    } asks[] = {
        {"GIS", "ROADS", "SHAPE", VX_EFLAG_STORAGE_BINARY, 0, "gis.roads", "gis.f7"},
        {"GIS", "ROADS", "SHAPE", VX_EFLAG_STORAGE_BINARY, 0, "gis.roads", "gis.f7"},
        {"GIS", "STREETS", "SHAPE", VX_EFLAG_STORAGE_BINARY, 0, "gis.streets", "gis.f7"},
        {"OTHER", "STREETS", "SHAPE", VX_EFLAG_STORAGE_BINARY, 0, "other.streets", "other.f7"},
        {"OTHER", "STREETS", "SHAPE", VX_EFLAG_STORAGE_EXTERNAL, 0, "other.streets", ""},
        {"OTHER", "STREETS", "SHAPE;", VX_EFLAG_STORAGE_EXTERNAL, VX_INVALID_IDENTIFIER, "", ""},
        {"OTHER", "STREETS", "GEOM", VX_EFLAG_STORAGE_EXTERNAL, 0, "other.streets", ""},
        {"OTHER", "SELECT", "GEOM", VX_EFLAG_STORAGE_EXTERNAL, VX_INVALID_IDENTIFIER, "", ""},
    };
    for (const auto& a : asks) {
        SCOPED_TRACE(std::string(a.owner) + "." + a.table + "." + a.column);
        const LAYER l = layer(7, a.owner, a.table, a.column, a.storage | VX_EFLAG_AREA);
        DbLayerNames kept, fresh;
        ASSERT_EQ(db_layer_names(&c.ctx, &l, &kept), a.code);
        Connection other;
        ASSERT_EQ(db_layer_names(&other.ctx, &l, &fresh), a.code);
        EXPECT_EQ(kept.business, a.business);
        EXPECT_EQ(kept.feature, a.feature);
        EXPECT_EQ(kept.column, fresh.column);
        EXPECT_EQ(kept.spix, fresh.spix);
        EXPECT_EQ(kept.kind, fresh.kind);
    }
}

TEST(LayerIndexNames, AreBareAndLowerCase)
{
    EXPECT_EQ(db_layer_index_name(12, "uk1"), "f12_uk1");
    EXPECT_EQ(db_layer_index_name(12, "area_ix2"), "f12_area_ix2");
    EXPECT_EQ(db_layer_index_name(12, "len_ix3"), "f12_len_ix3");
    EXPECT_EQ(db_layer_index_name(12, "pk"), "f12_pk");
    EXPECT_EQ(db_layer_index_name(12, "ix1"), "s12_ix1");
    EXPECT_EQ(db_layer_index_name(12, "ix2"), "s12_ix2");
    EXPECT_EQ(db_layer_index_name(12, "shape"), "a12_ix1");
    EXPECT_EQ(db_layer_index_name(12, "adds_shape"), "a12_ix1_a");
    EXPECT_EQ(db_layer_index_name(12, "other"), "");
}

TEST(LayerSizePlan, ChoosesTiersAtTheBoundsInSixtyFourBits)
{
    /* 1000 features of 20 points: T = 155000 + 160000 */
    DbLayerSizePlan p = db_layer_size_plan(1000, 20);
    EXPECT_EQ(p.tier, 1);
    EXPECT_EQ(p.table_initial, 472500);
    EXPECT_EQ(p.table_next, 118125);
    EXPECT_EQ(p.index_initial, 18000);
    EXPECT_EQ(p.index_next, 4500);
    EXPECT_EQ(p.spix_initial, 240000); /* 1600 rows */
    EXPECT_EQ(p.spix_ix1_initial, 33600);
    EXPECT_EQ(p.spix_ix2_initial, 28800);
    EXPECT_EQ(p.spix_next, 60000);

    /* T = 163 n with 1 point: 6433 features give 1048579, 6432 give 1048416 */
    EXPECT_EQ(db_layer_size_plan(6432, 1).tier, 1);
    EXPECT_EQ(db_layer_size_plan(6433, 1).tier, 2);
    /* T = n (155 + 8 p) has an odd factor, so it never is 2^20 itself: the values either side */
    EXPECT_EQ(db_layer_size_plan(1, 131052).tier, 1); /* 1048571 */
    EXPECT_EQ(db_layer_size_plan(1, 131053).tier, 2); /* 1048579 */

    /* a million features of 50 points: tier 4, the table capped, the rest uncapped */
    p = db_layer_size_plan(1000000, 50);
    EXPECT_EQ(p.tier, 4);
    EXPECT_EQ(p.table_initial, 104857600);
    EXPECT_EQ(p.table_next, 15728640);
    EXPECT_EQ(p.index_initial, static_cast<int64_t>(12000000.0 * 1.15));
    EXPECT_EQ(p.spix_initial, static_cast<int64_t>(160000000.0 * 1.15));

    /* counts whose sizes pass 32 bits choose the tier without wrapping */
    p = db_layer_size_plan(2000000000, 2000000000);
    EXPECT_EQ(p.tier, 4);
    EXPECT_GT(p.index_initial, 0);
    EXPECT_GT(p.spix_initial, int64_t{1} << 31);

    EXPECT_EQ(db_layer_size_plan(0, 20).tier, 0);
    EXPECT_EQ(db_layer_size_plan(-5, 20).tier, 0);
}

TEST(LayerEntityCondition, BuildsTheCodesLastTypeFirst)
{
    EXPECT_EQ(db_layer_entity_condition(0x12),
              "entity = 8 OR entity = 264 OR entity = 1 OR entity = 257");
    EXPECT_EQ(db_layer_entity_condition(0x40012),
              "entity > 256 OR entity = 8 OR entity = 264 OR entity = 1 OR entity = 257");
    EXPECT_EQ(db_layer_entity_condition(0x40000), "entity > 256");
    EXPECT_EQ(db_layer_entity_condition(0x1), "entity = 0 OR entity = 256");
    EXPECT_EQ(db_layer_entity_condition(0x20), "");
}

} // namespace
