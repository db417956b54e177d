/*
 * tests/client/clstream_e2e_fixture.h
 *    What the client stream e2e tests share: an instance in an admin schema of its own, a
 *    registered layer of 2,000 squares and points (made and loaded by a client, in the binary
 *    storage kind its DBTUNE keyword names), a table of blobs, a zylport of the instance, and a
 *    connection per test through zylport or by direct connect (the road "socket" or "direct").
 */
#pragma once

#include "tests/server/svr_e2e_fixture.h"
#include "tests/server/svr_storage_e2e.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <random>
#include <set>

#include "client/clstream.h"
#include "common/comp_ftr.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "tests/client/client_e2e_fixture.h"
#include "tests/client/client_fixture.h"
#include "tests/support/db_pg_fixture.h"
#include "vx.h"

namespace clse2e {

using namespace svre2e;

inline constexpr const char* kSchema = "clse2e";
inline constexpr const char* kInstance = "clse2e_zyl";
inline constexpr int kFeatures = 2000;
inline constexpr double kUnits = 1000.0; // system units per coordinate unit

/* The feature-id service and autolock of contexts that suites open on the database layer
 * themselves, and a stored shape of their layers. */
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

/* The id the layer got at its creation, and its feature and index tables (of a normalized
 * layer: its geometry rows and its tiles). */
inline int32_t& layer_id()
{
    static int32_t id = 0;
    return id;
}
/* The storage kind of the parcels layer the suite loaded last. */
inline Storage& layer_storage()
{
    static Storage storage = Storage::binary;
    return storage;
}

inline std::string feature_table()
{
    if (layer_storage() == Storage::normalized)
        return "zyltest.cl_parcels_sdogeom";
    return "zyltest.f" + std::to_string(layer_id());
}
inline std::string index_table()
{
    if (layer_storage() == Storage::normalized)
        return "zyltest.cl_parcels_sdoindex";
    return "zyltest.s" + std::to_string(layer_id());
}
/* Every table of the layer, as a list for DROP TABLE. */
inline std::string layer_tables()
{
    std::string tables = feature_table() + ", " + index_table();
    if (layer_storage() == Storage::normalized)
        tables += ", zyltest.cl_parcels_sdolayer, zyltest.cl_parcels_sdodim";
    return tables;
}
/* The envelope of each feature of a normalized layer's geometry rows (table), in coordinate
 * units, as a subquery of (gid, minx, miny, maxx, maxy): the ordinate columns whatever
 * SDO_ORDCNT made of them. */
inline std::string normalized_envelopes(const std::string& table)
{
    return "(SELECT g.sdo_gid AS gid, min(o.v) FILTER (WHERE o.k LIKE 'sdo\\_x%') AS minx, "
           "min(o.v) FILTER (WHERE o.k LIKE 'sdo\\_y%') AS miny, max(o.v) FILTER (WHERE o.k "
           "LIKE 'sdo\\_x%') AS maxx, max(o.v) FILTER (WHERE o.k LIKE 'sdo\\_y%') AS maxy FROM " +
           table + " g, LATERAL (SELECT key AS k, value::float8 AS v FROM jsonb_each_text(to_jsonb(g)) "
           "WHERE value IS NOT NULL) o GROUP BY g.sdo_gid)";
}

/* A connection of the test login on the road: by direct connect ("direct") to the library
 * this program runs on, or through the zylport listening on port. */
inline void connect_road(const std::string& road, int port, VX_CONNECTION* c)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    const bool direct = road == "direct";
    const std::string instance =
        direct ? direct_instance(kSchema) : "port:" + std::to_string(port);
    VX_ERROR e{};
    ASSERT_EQ(VX_connection_create(direct ? nullptr : "127.0.0.1", instance.c_str(),
                                   s.database.c_str(), s.user.c_str(), s.password.c_str(), &e, c),
              0)
        << e.err_msg1;
}

/* A connection in process to the suite's instance, freed with its holder. */
struct LoadConnection {
    VX_CONNECTION c = nullptr;
    LoadConnection() { connect_road("direct", 0, &c); }
    ~LoadConnection()
    {
        if (c != nullptr)
            VX_connection_free(c);
    }
    LoadConnection(const LoadConnection&) = delete;
    LoadConnection& operator=(const LoadConnection&) = delete;
};

/* The DBTUNE keyword of a storage kind on the suite's instance, made anew ("" for the kinds
 * that need none). */
inline const char* add_storage_keyword(Storage storage)
{
    return svre2e::add_storage_keyword(kSchema, storage);
}

/* The keyword kLobKeyword of the suite's instance, made anew: shapes kept as large objects. */
inline void add_lob_keyword()
{
    add_storage_keyword(Storage::lob);
}

/* The layer on zyltest.cl_parcels.shape (grid 100, kUnits system units a unit, areas and
 * points) in the storage kind given, made by the client, whose layer record names that kind. */
inline void create_parcels_layer(VX_CONNECTION c, Storage storage = Storage::binary)
{
    const char* keyword = add_storage_keyword(storage);
    ASSERT_EQ(cltest::create_layer(c, "CL_PARCELS", "SHAPE", VX_EFLAG_POINT | VX_EFLAG_AREA, 100,
                                   kUnits, keyword, asked_storage_bit(storage)),
              0);
    VX_LAYERINFO made = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &made), 0);
    ASSERT_EQ(VX_layer_get_info(c, "CL_PARCELS", "SHAPE", made), 0);
    int32_t kind = 0;
    VX_layerinfo_get_id(made, &layer_id());
    VX_layerinfo_get_storage_type(made, &kind);
    VX_layerinfo_free(made);
    EXPECT_EQ(kind, storage_bit(storage));
}

/* Row id's shape: a square of side 2 at (x, y) coordinate units, or a point every third row. */
inline void set_parcel_shape(VX_STREAM s, int32_t id, double x, double y)
{
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_shape_create(s->coordrefs[2], &shape), 0);
    if (id % 3 == 0) {
        const VX_POINT at{x, y};
        EXPECT_EQ(VX_shape_generate_point(1, &at, nullptr, nullptr, shape), 0);
    } else {
        const VX_POINT ring[5] = {{x, y}, {x + 2, y}, {x + 2, y + 2}, {x, y + 2}, {x, y}};
        EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, shape), 0);
    }
    EXPECT_EQ(VX_stream_set_shape(s, 3, shape), 0) << s->error.err_msg1;
    VX_shape_free(shape);
}

// The layer of zyltest.cl_parcels (id, name, shape) with kFeatures features in the storage
// kind given, made and written by a client in process through a buffered insert stream; every
// tenth name is NULL.
inline void load_layer(Storage storage = Storage::binary)
{
    /* a layer of geometry objects on a table without a key of its own gets the system's
     * row-id column, which no query of the tests selects */
    const std::string table = std::string("CREATE TABLE zyltest.cl_parcels (id integer") +
                              (is_geometry_object(storage) ? "" : " PRIMARY KEY") +
                              ", name varchar(20));";
    run_sql("DROP TABLE IF EXISTS zyltest.cl_parcels CASCADE;" + table + "INSERT INTO " +
            admin_table(kSchema, "dbtune") +
            " (keyword, parameter_name, config_string) VALUES ('DEFAULTS', 'S_STORAGE', "
            "'WITH (fillfactor = 90)')");
    layer_storage() = storage;
    LoadConnection load;
    ASSERT_NE(load.c, nullptr);
    create_parcels_layer(load.c, storage);
    ASSERT_GT(layer_id(), 0);
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(load.c, &s), 0);
    const char* columns[] = {"ID", "NAME", "SHAPE"};
    ASSERT_EQ(VX_stream_insert_table(s, "CL_PARCELS", 3, columns), 0) << s->error.err_msg1;
    ASSERT_EQ(VX_stream_set_write_mode(s, 1), 0);
    std::mt19937 rng(31);
    std::uniform_int_distribution<int32_t> at(0, 990000);
    for (int32_t id = 1; id <= kFeatures; ++id) {
        const double x = at(rng) / kUnits, y = at(rng) / kUnits;
        char name[21];
        std::snprintf(name, sizeof name, "parcel %d", id);
        ASSERT_EQ(VX_stream_set_integer(s, 1, &id), 0);
        ASSERT_EQ(VX_stream_set_string(s, 2, id % 10 == 0 ? nullptr : name), 0);
        set_parcel_shape(s, id, x, y);
        ASSERT_EQ(VX_stream_execute(s), 0)
            << s->error.err_msg1 << " / " << s->error.ext_error << " " << s->error.err_msg2;
    }
    ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0)
        << s->error.err_msg1 << " / " << s->error.ext_error << " " << s->error.err_msg2;
    EXPECT_EQ(VX_stream_free(s), 0);
    /* a layer of geometry objects has no feature and index tables: its column is the shape */
    const std::string layer_tables = is_geometry_object(storage)
                                         ? std::string()
                                         : "; ANALYZE " + feature_table() + "; ANALYZE " +
                                               index_table();
    run_sql("ANALYZE zyltest.cl_parcels" + layer_tables +
            "; DROP TABLE IF EXISTS zyltest.cl_docs; CREATE TABLE zyltest.cl_docs (id integer, "
            "doc bytea, note varchar(10));"
            "INSERT INTO zyltest.cl_docs VALUES (1, 'abc', 'one'), (2, NULL, NULL),"
            "(3, convert_to(repeat('z', 150000), 'UTF8'), 'three')");
}

// Ids of the features whose envelopes meet the box (coordinate units), as stored.
inline std::set<int32_t> ids_meeting(double x0, double y0, double x1, double y1)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    char sql[1024];
    if (is_geometry_object(layer_storage()))
        std::snprintf(sql, sizeof sql,
                      "SELECT p.id FROM zyltest.cl_parcels p WHERE %s.sdo_box(p.shape) && "
                      "box(point(%f, %f), point(%f, %f))",
                      kSchema, x0, y0, x1, y1);
    else if (layer_storage() == Storage::normalized)
        std::snprintf(sql, sizeof sql,
                      "SELECT p.id FROM zyltest.cl_parcels p JOIN %s e ON e.gid = p.shape "
                      "WHERE e.minx <= %f AND e.maxx >= %f AND e.miny <= %f AND e.maxy >= %f",
                      normalized_envelopes(feature_table()).c_str(), x1, x0, y1, y0);
    else
        std::snprintf(sql, sizeof sql,
                      "SELECT p.id FROM zyltest.cl_parcels p JOIN %s f ON f.fid = p.shape "
                      "WHERE f.eminx <= %f AND f.emaxx >= %f AND f.eminy <= %f AND f.emaxy >= %f",
                      feature_table().c_str(), x1, x0, y1, y0);
    zyltest::PgResult r(PQexec(c.get(), sql));
    std::set<int32_t> ids;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        ids.insert(std::atoi(PQgetvalue(r.get(), i, 0)));
    return ids;
}

/* The suite's instance and its zylport, made before its first test and gone after its last,
 * and a connection per test on the road the test names. */
class StreamE2eSuite : public testing::Test {
  protected:
    /* The instance with the parcels layer in the storage kind given, or without it. */
    static void set_up_suite(bool with_layer, Storage storage = Storage::binary)
    {
        home_ = new std::string(home_dir());
        create_instance(kSchema, kInstance);
        if (with_layer)
            load_layer(storage);
        port_ = new Zylport(kInstance, kSchema);
    }
    static void tear_down_suite()
    {
        delete port_;
        port_ = nullptr;
        delete home_;
        home_ = nullptr;
        run_sql("DROP TABLE IF EXISTS zyltest.cl_parcels, " + layer_tables() +
                ", zyltest.cl_docs CASCADE; DROP SCHEMA IF EXISTS " + kSchema + " CASCADE");
    }
    void connect(const std::string& road)
    {
        setenv("ZYLHOME", home_->c_str(), 1);
        connect_road(road, port_->port(), &c_);
    }
    void TearDown() override { VX_connection_free(c_); }

    VX_CONNECTION c_ = nullptr;
    inline static Zylport* port_ = nullptr;
    inline static std::string* home_ = nullptr;
};

/* The suite on the parcels layer of the library's own binary storage; the parameter is the
 * road. */
class StreamE2e : public StreamE2eSuite, public testing::WithParamInterface<std::string> {
  protected:
    static void SetUpTestSuite() { set_up_suite(true); }
    static void TearDownTestSuite() { tear_down_suite(); }
    void SetUp() override { connect(GetParam()); }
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
inline std::string road_name(const testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

} // namespace clse2e
