/*
 * tests/client/clstream_stats_e2e_fixture.h
 *    What the stream statistics e2e tests share: an instance of their own with a layer of
 *    points and a layer of 50-vertex polygons (loaded through the database layer, with an
 *    integer, a double, a string of 1,000 distinct values and a date column, and PostGIS
 *    copies of their shapes), a plain table naming some point ids once or twice, and the roads
 *    of cltest::TwoRoads.
 */
#pragma once

#include "tests/server/svr_e2e_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "tests/client/client_e2e_fixture.h"
#include "tests/client/client_fixture.h"
#include "tests/client/clstream_e2e_fixture.h"
#include "tests/support/db_pg_fixture.h"
#include "tests/support/db_worker_layer.h"
#include "vx.h"

namespace stse2e {

using namespace svre2e;

inline constexpr const char* kSchema = "s54stats";
inline constexpr const char* kInstance = "s54stats_zyl";
inline constexpr double kUnits = 1000.0;     /* system units per coordinate unit */
inline constexpr int32_t kPolygonVertices = 50; /* with the closing one */

/* One of the two layers: its table, layer id and number of features. */
struct LayerSpec {
    const char* table;  /* upper case, as the layer's registration names it */
    const char* lower;  /* as SQL names it */
    int32_t layer_id;
    int32_t registration_id;
    int32_t features;
    bool polygons;
};

inline const LayerSpec kPoints{"ST_POINTS", "st_points", 5401, 541, 20000, false};
inline const LayerSpec kPolygons{"ST_POLYS", "st_polys", 5402, 542, 5000, true};

/* The shape of feature id of a layer in system units: a point, or a 50-vertex ring. */
inline std::vector<POINT> shape_points(const LayerSpec& layer, int32_t id)
{
    /* unsigned: the seed wraps where a signed product would overflow */
    std::mt19937 rng(static_cast<uint32_t>(layer.layer_id) * 1000003u + static_cast<uint32_t>(id));
    std::uniform_int_distribution<int32_t> at(10000, 990000);
    const int32_t x = at(rng), y = at(rng);
    if (!layer.polygons)
        return {POINT{x, y}};
    const int32_t r = 500 + id % 17 * 200;
    std::vector<POINT> ring;
    for (int32_t k = 0; k < kPolygonVertices - 1; ++k) {
        const double a = 2 * M_PI * k / (kPolygonVertices - 1);
        ring.push_back(POINT{x + static_cast<int32_t>(std::lround(r * std::cos(a))),
                             y + static_cast<int32_t>(std::lround(r * std::sin(a)))});
    }
    ring.push_back(ring.front());
    return ring;
}

inline FEATURE_STRUCT* stored_shape(const std::vector<POINT>& pts)
{
    FEATURE_STRUCT* s = nullptr;
    EXPECT_EQ(QmShapeCreate(nullptr, &s), 0);
    const auto n = static_cast<int32_t>(pts.size());
    EXPECT_EQ(QmsShapeAllocate(s, n, 0, 0), 0);
    std::memcpy(s->points, pts.data(), pts.size() * sizeof(POINT));
    s->entity = n > 1 ? QM_ENTITY_AREA : QM_ENTITY_POINT;
    s->numofpts = n;
    EXPECT_EQ(VXS_calc_notransmit_fields(s), 0);
    EXPECT_EQ(VXS_feature_compress(s, 0), 0);
    return s;
}

inline std::string wkt_of(const std::vector<POINT>& pts)
{
    char v[64];
    if (pts.size() == 1) {
        std::snprintf(v, sizeof v, "POINT(%.3f %.3f)", pts[0].x / kUnits, pts[0].y / kUnits);
        return v;
    }
    std::string w = "POLYGON((";
    for (size_t i = 0; i < pts.size(); ++i) {
        std::snprintf(v, sizeof v, "%s%.3f %.3f", i == 0 ? "" : ",", pts[i].x / kUnits,
                      pts[i].y / kUnits);
        w += v;
    }
    return w + "))";
}

/* The layer's table (id, num, val, label, day, shape) with its features, the attributes
 * filled from the id in SQL, and the PostGIS copy <table>_gis (fid, id, num, g). */
inline void load_layer(const LayerSpec& layer)
{
    const std::string t = std::string("zyltest.") + layer.lower;
    const std::string f = "zyltest.f" + std::to_string(layer.layer_id);
    const std::string sx = "zyltest.s" + std::to_string(layer.layer_id);
    run_sql("DROP TABLE IF EXISTS " + t + ", " + f + ", " + sx + ", " + t + "_gis CASCADE;" +
            "CREATE TABLE " + t + " (id integer, num integer, val double precision, "
            "label varchar(20), day date, shape integer)");
    int32_t next = 1;
    DB_INSTANCE_CALLBACKS cb = zyltest::callbacks();
    cb.admin_schema_name = kSchema;
    cb.layers = 10;
    cb.server_connection = &next;
    cb.layer_get_fid_range = clse2e::next_fid;
    zyltest::Context ctx = zyltest::open_user(cb);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(zyltest::create_worker_layer(ctx.get(), layer.layer_id, layer.table, 100.0, 0.0,
                                           kUnits, layer.polygons ? VX_EFLAG_AREA : VX_EFLAG_POINT),
              0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    REGISTRATION reg{};
    std::memcpy(reg.tag, "ReG", 4);
    reg.registration_id = layer.registration_id;
    ASSERT_EQ(DB_database_get_current(ctx.get(), reg.database_name), 0);
    std::strcpy(reg.owner, "ZYLTEST");
    std::snprintf(reg.table_name, sizeof reg.table_name, "%s", layer.table);
    std::strcpy(reg.config_keyword, "DEFAULTS");
    reg.object_flags = 4;
    reg.registration_date = static_cast<int32_t>(std::time(nullptr));
    reg.minimum_id = 1;
    ASSERT_EQ(DB_sp_registry_def_insert(ctx.get(), &reg), 0);
    DB_STREAM* s = nullptr;
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 500;
    spec.attribute_bytes = 400000;
    spec.shape_point_bytes = 400000;
    ASSERT_EQ(DB_stream_init(&s, ctx.get(), "ZYLTEST", "1_1", spec), 0);
    char c0[] = "ID", c1[] = "SHAPE";
    char* columns[] = {c0, c1};
    VX_COLUMN_DEF defs[2] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                             {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    ASSERT_EQ(DB_stream_init_insert_table(s, layer.table, &reg, 0, 2, columns,
                                          clse2e::no_autolock),
              0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0);
    std::string copy = "CREATE TABLE " + t + "_gis (id integer, g geometry);" + "INSERT INTO " +
                       t + "_gis VALUES ";
    for (int32_t id = 1; id <= layer.features; ++id) {
        const std::vector<POINT> pts = shape_points(layer, id);
        FEATURE_STRUCT* shape = stored_shape(pts);
        int16_t ind[2] = {2, 2};
        void* values[2] = {&id, shape};
        ASSERT_EQ(DB_stream_execute_insert_table(s, ind, values, 1, 0), 0)
            << DB_instance_get_xerr(ctx.get()).err_msg1;
        QmShapeFree(shape);
        copy += (id == 1 ? "(" : ",(") + std::to_string(id) + ",'" + wkt_of(pts) + "')";
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0);
    ASSERT_EQ(DB_trans_def_commit(ctx.get()), 0);
    DB_stream_free(s);
    std::free(s);
    run_sql("UPDATE " + t + " SET num = id % 997, val = (id * 7 % 10007) / 4.0, "
            "label = 'label ' || (id % 1000), day = date '2020-01-01' + id % 365;" + copy +
            "; ANALYZE " + t + "; ANALYZE " + f + "; ANALYZE " + sx);
}

/* zyltest.st_plain (id, kind): point ids 1 to 3000 once with kind 0, ids 1 to 1000 again with
 * kind 1, so that a join repeats them. */
inline void load_plain_table()
{
    run_sql("DROP TABLE IF EXISTS zyltest.st_plain;"
            "CREATE TABLE zyltest.st_plain (id integer, kind integer);"
            "INSERT INTO zyltest.st_plain SELECT g, 0 FROM generate_series(1, 3000) g;"
            "INSERT INTO zyltest.st_plain SELECT g, 1 FROM generate_series(1, 1000) g;"
            "ANALYZE zyltest.st_plain");
}

/* The instance with its layers and table, and its roads. */
class Roads : public cltest::TwoRoads {
  public:
    Roads()
        : TwoRoads(kSchema, kInstance,
                   {.prepare =
                        [] {
                            load_layer(kPoints);
                            load_layer(kPolygons);
                            load_plain_table();
                        },
                    .clean =
                        [] {
                            run_sql("DROP TABLE IF EXISTS zyltest.st_points, zyltest.f5401, "
                                    "zyltest.s5401, zyltest.st_polys, zyltest.f5402, "
                                    "zyltest.s5402, zyltest.st_points_gis, zyltest.st_polys_gis, "
                                    "zyltest.st_plain, zyltest.zyl_logfiles, "
                                    "zyltest.zyl_logfile_data CASCADE");
                        }})
    {
    }

    int port(const std::string& road) const { return zylport(road).port(); }
    /* A connection on the road (null when it failed). */
    VX_CONNECTION open(const std::string& road) const { return TwoRoads::open(road); }
};

using cltest::Conn;

/* The number of temporary logfiles (names "XX<tag>_<n>") the instance holds. */
inline int temporary_logfiles()
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), "SELECT count(*) FROM zyltest.zyl_logfiles WHERE "
                                        "logfile_name ILIKE 'xx%'"));
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r.get(), 0, 0))
                                                      : -1;
}

} // namespace stse2e
