/*
 * tests/client/client_fixture.h
 *    Helpers of the client object tests: an open "connection" on the client's connection list,
 *    shapes and references that free themselves, and builders from coordinate-unit points;
 *    for the end-to-end tests, the shipped storage keywords loaded into an instance.
 */
#ifndef TESTS_CLIENT_CLIENT_FIXTURE_H
#define TESTS_CLIENT_CLIENT_FIXTURE_H

#include <gtest/gtest.h>
#include <proj.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/clnt.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_config_table.h"
#include "support/pgtest_env.h"
#include "vx_connection.h"
#include "vx_shape.h"

namespace cltest {

/* A connection as the connection code puts it on the list; taken off again at the end. */
class OpenConnection {
  public:
    OpenConnection() { EXPECT_EQ(connection_list_add(&token_), 0); }
    ~OpenConnection() { connection_list_remove(&token_); }
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;
    void close() { connection_list_remove(&token_); }
    void reopen() { EXPECT_EQ(connection_list_add(&token_), 0); }

  private:
    int token_ = 0;
};

/* A coordinate reference: origin 0, xy units 1000 (a thousandth of a unit), z and m units 1000. */
class Ref {
  public:
    explicit Ref(double units = 1000.0)
    {
        EXPECT_EQ(VX_coordref_create(&p), 0);
        EXPECT_EQ(VX_coordref_set_xy(p, 0.0, 0.0, units), 0);
        EXPECT_EQ(VX_coordref_set_z(p, -1000.0, 1000.0), 0);
        EXPECT_EQ(VX_coordref_set_m(p, -1000.0, 1000.0), 0);
    }
    ~Ref() { VX_coordref_free(p); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    VX_COORDREF p = nullptr;
};

/* Gives `ref` the coordinate system of an EPSG code and the origin and units that hold it. */
inline void set_system(VX_COORDREF ref, int32_t epsg, double falsex, double falsey, double units)
{
    ASSERT_EQ(VX_coordref_set_xy(ref, falsex, falsey, units), 0);
    ASSERT_EQ(VX_coordref_set_by_id(ref, epsg), 0);
}

/* A shape in the given reference (the default Ref when NULL). */
class Shape {
  public:
    explicit Shape(VX_COORDREF ref = nullptr)
    {
        Ref fallback;
        EXPECT_EQ(VX_shape_create(ref ? ref : fallback.p, &p), 0);
    }
    ~Shape() { VX_shape_free(p); }
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;
    VX_SHAPE p = nullptr;
};

using Pts = std::vector<VX_POINT>;

inline Pts box(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

inline int32_t count(const Pts& pts)
{
    return static_cast<int32_t>(pts.size());
}

inline int32_t polygon(VX_SHAPE s, const Pts& pts, const std::vector<int32_t>& parts = {})
{
    return VX_shape_generate_polygon(
        count(pts), parts.empty() ? 1 : static_cast<int32_t>(parts.size()),
        parts.empty() ? nullptr : parts.data(), pts.data(), nullptr, nullptr, s);
}

inline int32_t line(VX_SHAPE s, const Pts& pts, const std::vector<double>& z = {},
                    const std::vector<double>& m = {})
{
    return VX_shape_generate_line(count(pts), 1, nullptr, pts.data(),
                                  z.empty() ? nullptr : z.data(), m.empty() ? nullptr : m.data(),
                                  s);
}

inline int32_t points(VX_SHAPE s, const Pts& pts)
{
    return VX_shape_generate_point(count(pts), pts.data(), nullptr, nullptr, s);
}

inline double area(VX_SHAPE s)
{
    double a = -1.0;
    EXPECT_EQ(VX_shape_get_area(s, 0, &a), 0);
    return a;
}

inline double length(VX_SHAPE s)
{
    double l = -1.0;
    EXPECT_EQ(VX_shape_get_length(s, 0, &l), 0);
    return l;
}

inline int32_t type_of(VX_SHAPE s)
{
    int32_t t = -1;
    EXPECT_EQ(VX_shape_get_type(s, &t), 0);
    return t;
}

inline int32_t num_points(VX_SHAPE s)
{
    int32_t n = -1;
    EXPECT_EQ(VX_shape_get_num_points(s, 0, 0, &n), 0);
    return n;
}

/* (lon, lat) into web mercator by PROJ itself, for the expected values of projections. */
inline VX_POINT proj_mercator(double lon, double lat)
{
    PJ* p = proj_create_crs_to_crs(nullptr, "EPSG:4326", "EPSG:3857", nullptr);
    PJ* norm = proj_normalize_for_visualization(nullptr, p);
    PJ_COORD r = proj_trans(norm, PJ_FWD, proj_coord(lon, lat, 0, 0));
    proj_destroy(norm);
    proj_destroy(p);
    return {r.xy.x, r.xy.y};
}

/* The storage keywords of etc/dbtune.zyl loaded into the instance of `schema`, as the setup
   program loads them (a fixture's new instance has an empty DBTUNE table). */
inline void import_dbtune(const char* schema)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = schema;
    DB_CONTEXT* ctx = nullptr;
    ASSERT_EQ(DB_instance_open(s.database.c_str(), s.user.c_str(), s.password.c_str(), &cb, &ctx),
              0);
    DB_DBTUNE_ROW row{};
    EXPECT_EQ(DB_instance_import_dbtune(ctx, "dbtune.zyl", &row), 0)
        << DB_instance_get_xerr(ctx).err_msg1 << " (" << row.keyword << " " << row.parameter_name
        << ")";
    DB_instance_close(ctx);
}

/* A connection to the instance of `schema` in process (direct) or through the zylport on
   `port`, as user; the failure's message is reported. */
inline int32_t open_connection(bool direct, const char* schema, int port, const std::string& user,
                               const std::string& password, VX_CONNECTION* c)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    VX_ERROR e{};
    const std::string instance = direct ? std::string("zyl:sqlserver:;ZYL_ADMIN_SCHEMA=") + schema
                                        : "port:" + std::to_string(port);
    const int32_t rc = VX_connection_create(direct ? nullptr : "127.0.0.1", instance.c_str(),
                                            s.database.c_str(), user.c_str(), password.c_str(),
                                            &e, c);
    EXPECT_EQ(rc, 0) << e.err_msg1;
    return rc;
}

/* A connection of the test login to the instance of admin schema `schema`: by direct connect
   (kind "direct") or through the zylport listening on `port`. */
inline void connect(const std::string& kind, int port, const char* schema, VX_CONNECTION* out)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    ASSERT_EQ(open_connection(kind == "direct", schema, port, s.user, s.password, out), 0);
}

} // namespace cltest

#endif /* TESTS_CLIENT_CLIENT_FIXTURE_H */
