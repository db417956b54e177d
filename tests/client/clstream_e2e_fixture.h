/*
 * tests/client/clstream_e2e_fixture.h
 *    What the client stream e2e tests share: an instance in an admin schema of its own, a
 *    registered layer of 2,000 squares and points (loaded through the database layer), a table
 *    of blobs, a zylport of the instance, and a connection per test through zylport or by direct
 *    connect (the test parameter "socket" or "direct").
 */
#pragma once

#include "tests/server/svr_e2e_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <random>
#include <set>

#include "client/clstream.h"
#include "common/comp_ftr.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/client/client_fixture.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx.h"

namespace clse2e {

using namespace svre2e;

inline constexpr const char* kSchema = "clse2e";
inline constexpr const char* kInstance = "clse2e_zyl";
inline constexpr int32_t kLayer = 9931;
inline constexpr int kFeatures = 2000;
inline constexpr double kUnits = 1000.0; // system units per coordinate unit

inline int32_t next_fid(void* server, int32_t, int32_t count)
{
    auto* next = static_cast<int32_t*>(server);
    return count == 1 ? (*next)++ : *next;
}

inline int32_t no_autolock(void*, int32_t, double, double, double, double, int32_t)
{
    return 0;
}

// A shape of the layer in system units: a square of side `side` at (x, y), or a point.
inline FEATURE_STRUCT* stored_shape(int32_t x, int32_t y, int32_t side)
{
    FEATURE_STRUCT* s = nullptr;
    EXPECT_EQ(QmShapeCreate(nullptr, &s), 0);
    const int32_t n = side > 0 ? 5 : 1;
    EXPECT_EQ(QmsShapeAllocate(s, n, 0, 0), 0);
    if (side > 0) {
        const POINT ring[5] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}};
        std::memcpy(s->points, ring, sizeof ring);
        s->entity = QM_ENTITY_AREA;
    } else {
        s->points[0] = POINT{x, y};
        s->entity = QM_ENTITY_POINT;
    }
    s->numofpts = n;
    EXPECT_EQ(QmsNvelop(s), 0);
    EXPECT_EQ(VXS_comp_feature_alloc(s, n, 0, 0), 0);
    EXPECT_EQ(VXS_feature_compress(s, 0), 0);
    return s;
}

// The layer of zyltest.cl_parcels (id, name, shape) with kFeatures features, written through the
// database layer's buffered insert as the server's insert does.
inline void load_layer()
{
    run_sql("DROP TABLE IF EXISTS zyltest.cl_parcels, zyltest.f9931, zyltest.s9931 CASCADE;"
            "CREATE TABLE zyltest.cl_parcels (id integer, name varchar(20), shape integer);"
            "INSERT INTO " + std::string(kSchema) + ".zyl_dbtune VALUES ('DEFAULTS', "
            "'S_STORAGE', 'WITH (fillfactor = 90)')");
    int32_t next = 1;
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.admin_schema_name = kSchema;
    cb.layers = 10;
    cb.server_connection = &next;
    cb.layer_get_fid_range = next_fid;
    dbtest::Context ctx = dbtest::open_user(cb);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(dbtest::create_worker_layer(ctx.get(), kLayer, "CL_PARCELS", 100.0, 0.0, kUnits,
                                          VX_EFLAG_POINT | VX_EFLAG_AREA),
              0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    // Layers are registered tables: the servers find the layer through its registration, which
    // names the database as the server's layer creation registers it (looked up by full name).
    REGISTRATION registered{};
    std::memcpy(registered.tag, "ReG", 4);
    registered.registration_id = 31;
    ASSERT_EQ(DB_database_get_current(ctx.get(), registered.database_name), 0);
    std::strcpy(registered.owner, "ZYLTEST");
    std::strcpy(registered.table_name, "CL_PARCELS");
    std::strcpy(registered.config_keyword, "DEFAULTS");
    registered.object_flags = 4;
    registered.registration_date = static_cast<int32_t>(std::time(nullptr));
    registered.minimum_id = 1;
    ASSERT_EQ(DB_sp_registry_def_insert(ctx.get(), &registered), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    DB_STREAM* s = nullptr;
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 100;
    spec.attribute_bytes = 100000;
    spec.shape_point_bytes = 100000;
    ASSERT_EQ(DB_stream_init(&s, ctx.get(), "ZYLTEST", "1_1", spec), 0);
    char c0[] = "ID", c1[] = "NAME", c2[] = "SHAPE";
    char* columns[] = {c0, c1, c2};
    VX_COLUMN_DEF defs[3] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                             {"NAME", VX_STRING_TYPE, 20, 0, 1, 0},
                             {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    ASSERT_EQ(DB_stream_init_insert_table(s, "CL_PARCELS", &registered, 0, 3, columns, no_autolock),
              0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    ASSERT_EQ(DB_stream_init_array_insert(s, 3, defs, 1), 0);
    std::mt19937 rng(31);
    std::uniform_int_distribution<int32_t> at(0, 990000);
    for (int32_t id = 1; id <= kFeatures; ++id) {
        FEATURE_STRUCT* shape = stored_shape(at(rng), at(rng), id % 3 == 0 ? 0 : 2000);
        char name[21];
        std::snprintf(name, sizeof name, "parcel %d", id);
        int16_t ind[3] = {2, static_cast<int16_t>(id % 10 == 0 ? 1 : 2), 2};
        void* values[3] = {&id, name, shape};
        ASSERT_EQ(DB_stream_execute_insert_table(s, ind, values, 1, 0), 0)
            << DB_instance_get_xerr(ctx.get()).err_msg1;
        QmShapeFree(shape);
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0);
    ASSERT_EQ(db_commit(ctx.get()), 0);
    DB_stream_free(s);
    std::free(s);
    run_sql("ANALYZE zyltest.cl_parcels; ANALYZE zyltest.f9931; ANALYZE zyltest.s9931;"
            "DROP TABLE IF EXISTS zyltest.cl_docs; CREATE TABLE zyltest.cl_docs (id integer, "
            "doc bytea, note varchar(10));"
            "INSERT INTO zyltest.cl_docs VALUES (1, 'abc', 'one'), (2, NULL, NULL),"
            "(3, convert_to(repeat('z', 150000), 'UTF8'), 'three')");
}

// Ids of the features whose envelopes meet the box (coordinate units), as stored.
inline std::set<int32_t> ids_meeting(double x0, double y0, double x1, double y1)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    char sql[512];
    std::snprintf(sql, sizeof sql,
                  "SELECT p.id FROM zyltest.cl_parcels p JOIN zyltest.f9931 f ON f.fid = p.shape "
                  "WHERE f.eminx <= %f AND f.emaxx >= %f AND f.eminy <= %f AND f.emaxy >= %f",
                  x1, x0, y1, y0);
    zyltest::PgResult r(PQexec(c.get(), sql));
    std::set<int32_t> ids;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        ids.insert(std::atoi(PQgetvalue(r.get(), i, 0)));
    return ids;
}

class StreamE2e : public testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite()
    {
        home_ = new std::string(home_dir());
        create_instance(kSchema, kInstance);
        load_layer();
        port_ = new Zylport(kInstance, kSchema);
    }
    static void TearDownTestSuite()
    {
        delete port_;
        port_ = nullptr;
        delete home_;
        home_ = nullptr;
        run_sql(std::string("DROP TABLE IF EXISTS zyltest.cl_parcels, zyltest.f9931, "
                            "zyltest.s9931, zyltest.cl_docs CASCADE; DROP SCHEMA IF EXISTS ") +
                kSchema + " CASCADE");
    }
    void SetUp() override
    {
        setenv("ZYLHOME", home_->c_str(), 1);
        cltest::connect(GetParam(), port_->port(), kSchema, &c_);
    }
    void TearDown() override { VX_connection_free(c_); }

    VX_CONNECTION c_ = nullptr;
    inline static Zylport* port_ = nullptr;
    inline static std::string* home_ = nullptr;
};

// A shape filter of the layer's SHAPE column that must hold.
inline VX_FILTER shape_filter(VX_SHAPE shape, int32_t method)
{
    VX_FILTER f{};
    std::strcpy(f.table, "CL_PARCELS");
    std::strcpy(f.column, "SHAPE");
    f.filter_type = VX_SHAPE_FILTER;
    f.filter.shape = shape;
    f.method = method;
    f.truth = 1;
    return f;
}

// The test name suffix of a road.
inline std::string road_name(const testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

} // namespace clse2e
