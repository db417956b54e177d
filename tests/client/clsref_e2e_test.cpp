/*
 * tests/client/clsref_e2e_test.cpp
 *    The spatial-reference record and calls through direct connect and zylport (native and
 *    XDR channels, shared memory, modes 2 and 3).
 *
 *    record:  a new record, set and get, the description's 63-character limit, duplicate
 *             keeps the target's own coordinate reference, free of a freed record
 *    create:  a new entry and its srid; an equal one -254 with the stored srid; read back
 *             with its coordinate system; alter and delete of an unknown srid -255
 *    use:     a srid a layer names, or on the second library a geometry metadata entry:
 *             alter and delete -256, nothing changed
 *    lists:   every entry; an empty table answers count 0 and the next reply is read in
 *             step; a list whose room cannot be had is -13 and the connection goes on
 *    at once: two connections creating the same new reference 100 times get one srid each
 *             time; 8 connections creating distinct references get distinct srids
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/clversion.h"
#include "tests/client/clcatalogue_e2e_fixture.h"

namespace {

using namespace cate2e;

/* A record freed with its holder. */
struct Sref {
    VX_SPATIALREFINFO p = nullptr;
    explicit Sref(double falsex = 0, const char* coordsys = nullptr)
    {
        EXPECT_EQ(VX_spatialrefinfo_create(&p), 0);
        EXPECT_EQ(VX_coordref_set_xy(p->coordref, falsex, 0, 1000), 0);
        if (coordsys != nullptr) {
            EXPECT_EQ(VX_coordref_set_by_description(p->coordref, coordsys), 0);
        }
    }
    ~Sref() { VX_spatialrefinfo_free(p); }
    Sref(const Sref&) = delete;
    Sref& operator=(const Sref&) = delete;
};

int rows(const std::string& where)
{
    return cltest::query_int("SELECT count(*) FROM " +
                             svre2e::admin_table(kSchema, "spatial_references") + " WHERE " +
                             where);
}

class SrefRoads : public CatalogueRoads {};

TEST_P(SrefRoads, RecordFunctionsKeepTheirLimits)
{
    Sref a(1, "EPSG:4326"), b;
    EXPECT_EQ(VX_spatialrefinfo_set_description(a.p, std::string(63, 'd').c_str()), 0);
    EXPECT_EQ(VX_spatialrefinfo_set_description(a.p, std::string(64, 'd').c_str()),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_spatialrefinfo_set_auth_name(a.p, std::string(256, 'a').c_str()),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_spatialrefinfo_set_auth_name(a.p, "EPSG"), 0);
    EXPECT_EQ(VX_spatialrefinfo_set_auth_srid(a.p, -4326), 0);
    VX_COORDREF own = b.p->coordref;
    ASSERT_EQ(VX_spatialrefinfo_duplicate(a.p, b.p), 0);
    EXPECT_EQ(b.p->coordref, own);
    EXPECT_NE(b.p->coordref, a.p->coordref);
    EXPECT_EQ(QmCoordRefIsEqual(a.p->coordref, b.p->coordref), 1);
    char text[256];
    int32_t value = 0;
    ASSERT_EQ(VX_spatialrefinfo_get_auth_name(b.p, text), 0);
    EXPECT_STREQ(text, "EPSG");
    ASSERT_EQ(VX_spatialrefinfo_get_auth_srid(b.p, &value), 0);
    EXPECT_EQ(value, -4326);
    EXPECT_EQ(VX_spatialrefinfo_get_srid(b.p, nullptr), VX_INVALID_POINTER);

    VX_SPATIALREFINFO freed = nullptr;
    ASSERT_EQ(VX_spatialrefinfo_create(&freed), 0);
    VX_spatialrefinfo_free(freed);
    EXPECT_EQ(VX_spatialref_get_info(c_, 1, freed), VX_SPATIALREFINFO_NOT_INIT);
}

TEST_P(SrefRoads, CreateStoresANewEntryAndFindsAnEqualOne)
{
    const double origin = road_base() + 0.5;
    Sref a(origin, "EPSG:3857");
    ASSERT_EQ(VX_spatialrefinfo_set_description(a.p, "road entry"), 0);
    ASSERT_EQ(VX_spatialref_create(c_, a.p), 0);
    int32_t srid = 0;
    ASSERT_EQ(VX_spatialrefinfo_get_srid(a.p, &srid), 0);
    EXPECT_GT(srid, 0);
    EXPECT_EQ(rows("srid = " + std::to_string(srid) + " AND srtext = 'EPSG:3857'"), 1);

    Sref same(origin, "EPSG:3857");
    ASSERT_EQ(VX_spatialrefinfo_set_description(same.p, "another description"), 0);
    EXPECT_EQ(VX_spatialref_create(c_, same.p), VX_SPATIALREF_EXISTS);
    int32_t found = 0;
    VX_spatialrefinfo_get_srid(same.p, &found);
    EXPECT_EQ(found, srid);
    char description[64];
    VX_spatialrefinfo_get_description(same.p, description);
    EXPECT_STREQ(description, "road entry"); /* the stored entry came back */

    Sref read;
    ASSERT_EQ(VX_spatialref_get_info(c_, srid, read.p), 0);
    EXPECT_EQ(QmCoordRefIsEqual(read.p->coordref, a.p->coordref), 1);
    int32_t coordsys_id = 0;
    QmCoordRefGetId(read.p->coordref, &coordsys_id);
    EXPECT_EQ(coordsys_id, 3857);

    EXPECT_EQ(VX_spatialref_delete(c_, 999999), VX_SPATIALREF_NOT_FOUND);
    read.p->srid = 999999;
    EXPECT_EQ(VX_spatialref_alter(c_, read.p), VX_SPATIALREF_NOT_FOUND);
    EXPECT_EQ(VX_spatialref_get_info(c_, 999999, read.p), VX_SPATIALREF_NOT_FOUND);
}

TEST_P(SrefRoads, AnEntryALayerNamesStays)
{
    Sref a(road_base() + 0.25);
    ASSERT_EQ(VX_spatialref_create(c_, a.p), 0);
    const std::string srid = std::to_string(a.p->srid);
    const std::string layer = std::to_string(road_base() + 7);
    /* the second library's layer rows also name their base layer (0: none) */
    const bool base = svre2e::this_library() == svre2e::Library::second;
    run_sql("INSERT INTO " + svre2e::admin_table(kSchema, "layers") +
            " (layer_id, database_name, table_name, owner, spatial_column, eflags, "
            "layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid" +
            (base ? ", base_layer_id" : "") + ") VALUES (" + layer + ", 'zyl', 'T" + layer +
            "', 'ZYLTEST', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, " + srid + (base ? ", 0" : "") +
            ")");
    VX_coordref_set_xy(a.p->coordref, 5, 5, 1000);
    EXPECT_EQ(VX_spatialref_alter(c_, a.p), VX_SPATIALREF_IN_USE);
    EXPECT_EQ(VX_spatialref_delete(c_, a.p->srid), VX_SPATIALREF_IN_USE);
    EXPECT_EQ(rows("srid = " + srid + " AND falsex = " + std::to_string(road_base() + 0.25)), 1);
    run_sql("DELETE FROM " + svre2e::admin_table(kSchema, "layers") + " WHERE layer_id = " + layer);
    EXPECT_EQ(VX_spatialref_alter(c_, a.p), 0);
    EXPECT_EQ(rows("srid = " + srid + " AND falsex = 5"), 1);
    EXPECT_EQ(VX_spatialref_delete(c_, a.p->srid), 0);
    EXPECT_EQ(rows("srid = " + srid), 0);
}

// The second library's geometry metadata names srids of its own: an entry's srid is in use as
// a layer's is, for a table that no layer has.
TEST_P(SrefRoads, AnEntryTheGeometryMetadataNamesStays)
{
    if (svre2e::this_library() != svre2e::Library::second)
        GTEST_SKIP() << "the first library keeps no geometry metadata";
    Sref a(road_base() + 0.5);
    ASSERT_EQ(VX_spatialref_create(c_, a.p), 0);
    const std::string srid = std::to_string(a.p->srid);
    const std::string table = "'SREF_META_" + std::to_string(road_base()) + "'";
    const std::string metadata = svre2e::admin_table(kSchema, "user_sdo_geom_metadata");
    const std::string dim = "::" + std::string(kSchema) + ".sdo_dim_element";
    run_sql("INSERT INTO " + metadata + " (table_name, column_name, diminfo, srid) VALUES (" +
            table + ", 'GEOM', ARRAY[ROW('X', 0, 100, 0.005)" + dim + ", ROW('Y', 0, 100, 0.005)" +
            dim + "], " + srid + ")");
    VX_coordref_set_xy(a.p->coordref, 6, 6, 1000);
    EXPECT_EQ(VX_spatialref_alter(c_, a.p), VX_SPATIALREF_IN_USE);
    EXPECT_EQ(VX_spatialref_delete(c_, a.p->srid), VX_SPATIALREF_IN_USE);
    EXPECT_EQ(rows("srid = " + srid + " AND falsex = " + std::to_string(road_base() + 0.5)), 1)
        << "nothing changed";
    /* an entry of another srid leaves it free */
    run_sql("UPDATE " + metadata + " SET srid = NULL WHERE table_name = " + table);
    EXPECT_EQ(VX_spatialref_alter(c_, a.p), 0);
    EXPECT_EQ(rows("srid = " + srid + " AND falsex = 6"), 1);
    EXPECT_EQ(VX_spatialref_delete(c_, a.p->srid), 0);
    EXPECT_EQ(rows("srid = " + srid), 0);
    run_sql("DELETE FROM " + metadata + " WHERE table_name = " + table);
}

TEST_P(SrefRoads, TheListHoldsEveryEntry)
{
    for (int i = 0; i < 3; ++i) {
        Sref s(road_base() + 100 + i, i == 0 ? "EPSG:4326" : nullptr);
        ASSERT_EQ(VX_spatialref_create(c_, s.p), 0);
    }
    VX_SPATIALREFINFO* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VX_spatialref_get_info_list(c_, &list, &count), 0);
    EXPECT_EQ(count, rows("true"));
    int found = 0;
    for (int32_t i = 0; i < count; ++i) {
        double x = 0, y = 0, units = 0;
        QmCoordRefGetXY(list[i]->coordref, &x, &y, &units);
        found += x >= road_base() + 100 && x < road_base() + 103;
    }
    EXPECT_EQ(found, 3);
    VX_spatialref_free_info_list(count, list);

    VXS_list_alloc_fail(1);
    EXPECT_EQ(VX_spatialref_get_info_list(c_, &list, &count), VX_OUT_OF_CLMEM);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(VX_spatialref_get_info_list(c_, &list, &count), 0);
    EXPECT_GE(count, 3);
    VX_spatialref_free_info_list(count, list);
}

INSTANTIATE_TEST_SUITE_P(Roads, SrefRoads,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            cltest::all_roads())),
                         road_name);

class SrefShared : public CatalogueRoads {};

// Runs body(k) on n connections of the native road at once.
template <typename Body>
void on_connections(Roads* roads, int n, Body body)
{
    std::vector<std::unique_ptr<Conn>> conns;
    for (int k = 0; k < n; ++k) {
        conns.push_back(std::make_unique<Conn>(roads->open("native")));
        ASSERT_NE(conns.back()->c, nullptr);
    }
    std::vector<std::thread> threads;
    for (int k = 0; k < n; ++k)
        threads.emplace_back([&, k] { body(k, conns[k]->c); });
    for (std::thread& t : threads)
        t.join();
}

TEST_P(SrefShared, AnEmptyTableAnswersCountZeroInStep)
{
    run_sql("DELETE FROM " + svre2e::admin_table(kSchema, "layers") + "; DELETE FROM " +
            svre2e::admin_table(kSchema, "spatial_references"));
    VX_SPATIALREFINFO* list = reinterpret_cast<VX_SPATIALREFINFO*>(this);
    int32_t count = 5;
    ASSERT_EQ(VX_spatialref_get_info_list(c_, &list, &count), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    Sref s;
    EXPECT_EQ(VX_spatialref_get_info(c_, 1, s.p), VX_SPATIALREF_NOT_FOUND);
    ASSERT_EQ(VX_spatialref_create(c_, s.p), 0);
    EXPECT_EQ(s.p->srid, 1);
}

TEST_P(SrefShared, ConnectionsCreatingAtOnceShareOneSridPerReference)
{
    constexpr int kRounds = 100;
    std::vector<int32_t> srids[2];
    std::barrier sync(2);
    on_connections(roads_, 2, [&](int k, VX_CONNECTION c) {
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait();
            Sref s(50000 + round);
            const int32_t rc = VX_spatialref_create(c, s.p);
            srids[k].push_back(rc == 0 || rc == VX_SPATIALREF_EXISTS ? s.p->srid : rc);
        }
    });
    ASSERT_EQ(srids[0].size(), static_cast<size_t>(kRounds));
    EXPECT_EQ(srids[0], srids[1]);
    EXPECT_EQ(std::set<int32_t>(srids[0].begin(), srids[0].end()).size(),
              static_cast<size_t>(kRounds));
    EXPECT_EQ(rows("falsex >= 50000 AND falsex < 50100"), kRounds);

    std::vector<int32_t> distinct(8);
    on_connections(roads_, 8, [&](int k, VX_CONNECTION c) {
        Sref s(60000 + k);
        distinct[k] = VX_spatialref_create(c, s.p) == 0 ? s.p->srid : -1;
    });
    const std::set<int32_t> unique(distinct.begin(), distinct.end());
    EXPECT_EQ(unique.size(), 8u);
    EXPECT_EQ(unique.count(-1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Native, SrefShared,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries, {"native"})),
                         road_name);

}  // namespace
