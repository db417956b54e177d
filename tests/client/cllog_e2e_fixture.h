/*
 * tests/client/cllog_e2e_fixture.h
 *    What the logfile e2e tests share: an instance of their own with a layer of points and
 *    squares (loaded through the database layer, with a PostGIS copy of its shapes), a
 *    registered table with a row-id column, a second user, and the roads of cltest::TwoRoads
 *    (the suites take direct connect, zylport with native channels and with XDR channels).
 */
#pragma once

#include "tests/server/svr_e2e_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/clnt.h"
#include "common/comp_ftr.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/client/client_e2e_fixture.h"
#include "tests/client/client_fixture.h"
#include "tests/client/clstream_e2e_fixture.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx.h"

namespace loge2e {

using namespace svre2e;

inline constexpr const char* kSchema = "l53loge2e";
inline constexpr const char* kInstance = "l53loge2e_zyl";
inline constexpr const char* kSecondUser = "l53_log_second";
inline constexpr const char* kSecondPassword = "Second-pw-53";
inline constexpr int32_t kLayer = 5301;
inline constexpr int32_t kFeatures = 12000;
inline constexpr double kUnits = 1000.0;
inline constexpr const char* kLayerTable = "lg_points";
inline constexpr const char* kRowTable = "lg_rows";

/* A stored feature: business id, lower left corner and side in system units (0: a point). */
struct Feature {
    int32_t id = 0;
    int32_t x = 0, y = 0, side = 0;
};

inline std::vector<Feature>& features()
{
    static std::vector<Feature> all;
    return all;
}

/* fid -> feature, as the feature table holds them. */
inline std::map<int32_t, Feature>& by_fid()
{
    static std::map<int32_t, Feature> all;
    return all;
}

using clse2e::next_fid;
using clse2e::no_autolock;

inline FEATURE_STRUCT* stored_shape(const Feature& f)
{
    return clse2e::stored_shape(f.x, f.y, f.side);
}

inline REGISTRATION registration(DB_CONTEXT* ctx, int32_t id, const char* table, int32_t flags)
{
    REGISTRATION r{};
    std::memcpy(r.tag, "ReG", 4);
    r.registration_id = id;
    EXPECT_EQ(DB_database_get_current(ctx, r.database_name), 0);
    std::strcpy(r.owner, "ZYLTEST");
    std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
    std::strcpy(r.config_keyword, "DEFAULTS");
    r.object_flags = flags;
    r.registration_date = static_cast<int32_t>(std::time(nullptr));
    r.minimum_id = 1;
    return r;
}

/* The layer of zyltest.lg_points (id, name, shape) with kFeatures features from a fixed seed,
 * the registered table zyltest.lg_rows (objectid kept by the system), and the PostGIS copy
 * zyltest.lg_points_gis (fid, id, g). */
inline void load_objects()
{
    run_sql("DROP TABLE IF EXISTS zyltest.lg_points, zyltest.f5301, zyltest.s5301, "
            "zyltest.lg_rows, zyltest.lg_points_gis CASCADE;"
            "CREATE TABLE zyltest.lg_points (id integer, name varchar(20), shape integer);"
            "CREATE TABLE zyltest.lg_rows (objectid integer NOT NULL, name varchar(20))");
    int32_t next = 1;
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.admin_schema_name = kSchema;
    cb.layers = 10;
    cb.server_connection = &next;
    cb.layer_get_fid_range = next_fid;
    dbtest::Context ctx = dbtest::open_user(cb);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(dbtest::create_worker_layer(ctx.get(), kLayer, "LG_POINTS", 100.0, 0.0, kUnits,
                                          VX_EFLAG_POINT | VX_EFLAG_AREA),
              0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    REGISTRATION layer_reg = registration(ctx.get(), 53, "LG_POINTS", 4);
    ASSERT_EQ(DB_sp_registry_def_insert(ctx.get(), &layer_reg), 0);
    REGISTRATION rows = registration(ctx.get(), 54, "LG_ROWS", 0x3);
    std::strcpy(rows.rowid_column, "OBJECTID");
    ASSERT_EQ(DB_sp_registry_def_insert(ctx.get(), &rows), 0)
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
    ASSERT_EQ(DB_stream_init_insert_table(s, "LG_POINTS", &layer_reg, 0, 3, columns, no_autolock),
              0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    ASSERT_EQ(DB_stream_init_array_insert(s, 3, defs, 1), 0);
    std::mt19937 rng(53);
    std::uniform_int_distribution<int32_t> at(0, 990000);
    features().clear();
    for (int32_t id = 1; id <= kFeatures; ++id) {
        Feature f{id, at(rng), at(rng), id % 3 == 0 ? 0 : 1000 + id % 7 * 100};
        features().push_back(f);
        FEATURE_STRUCT* shape = stored_shape(f);
        char name[21];
        std::snprintf(name, sizeof name, "point %d", id);
        int16_t ind[3] = {2, 2, 2};
        void* values[3] = {&id, name, shape};
        ASSERT_EQ(DB_stream_execute_insert_table(s, ind, values, 1, 0), 0)
            << DB_instance_get_xerr(ctx.get()).err_msg1;
        QmShapeFree(shape);
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0);
    ASSERT_EQ(db_commit(ctx.get()), 0);
    DB_stream_free(s);
    std::free(s);
    run_sql("INSERT INTO zyltest.lg_rows SELECT g, 'row ' || g FROM generate_series(1, 500) g;"
            "ANALYZE zyltest.lg_points; ANALYZE zyltest.f5301; ANALYZE zyltest.s5301");
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), "SELECT id, shape FROM zyltest.lg_points"));
    ASSERT_EQ(PQntuples(r.get()), kFeatures);
    by_fid().clear();
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const int32_t id = std::atoi(PQgetvalue(r.get(), i, 0));
        by_fid()[std::atoi(PQgetvalue(r.get(), i, 1))] = features()[static_cast<size_t>(id - 1)];
    }
    std::string copy = "CREATE TABLE zyltest.lg_points_gis (fid integer, id integer, g geometry);"
                       "INSERT INTO zyltest.lg_points_gis VALUES ";
    bool first = true;
    for (const auto& [fid, f] : by_fid()) {
        const double x = f.x / kUnits, y = f.y / kUnits, d = f.side / kUnits;
        char wkt[256];
        if (f.side > 0)
            std::snprintf(wkt, sizeof wkt, "POLYGON((%.3f %.3f,%.3f %.3f,%.3f %.3f,%.3f %.3f,%.3f %.3f))",
                          x, y, x + d, y, x + d, y + d, x, y + d, x, y);
        else
            std::snprintf(wkt, sizeof wkt, "POINT(%.3f %.3f)", x, y);
        copy += (first ? "(" : ",(") + std::to_string(fid) + "," + std::to_string(f.id) +
                ",ST_GeomFromText('" + wkt + "'))";
        first = false;
    }
    run_sql(copy);
}

/* The instance with its objects and the second user, and its roads. */
class Roads : public cltest::TwoRoads {
  public:
    Roads()
        : TwoRoads(kSchema, kInstance,
                   {.prepare =
                        [] {
                            create_second_user(kSecondUser, kSecondPassword);
                            /* the second user's way into the test user's schema is what the
                               logfile grant gives */
                            run_sql(std::string("REVOKE USAGE ON SCHEMA zyltest FROM ") +
                                    kSecondUser);
                            load_objects();
                        },
                    .clean =
                        [] {
                            run_sql("DROP TABLE IF EXISTS zyltest.lg_points, zyltest.f5301, "
                                    "zyltest.s5301, zyltest.lg_rows, zyltest.lg_points_gis, "
                                    "zyltest.zyl_logfiles, zyltest.zyl_logfile_data CASCADE");
                            drop_second_user(kSecondUser);
                        }})
    {
    }

    int port(const std::string& road) const { return zylport(road).port(); }

    /* A connection on the road, of the test user or the second (null when it failed). */
    VX_CONNECTION open(const std::string& road, bool second = false) const
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        return TwoRoads::open(road, second ? kSecondUser : s.user,
                              second ? kSecondPassword : s.password);
    }
};

using cltest::Conn;

/* A logfile-information handle freed with its holder. */
struct Info {
    VX_LOGINFO p = nullptr;
    Info() { EXPECT_EQ(VX_loginfo_create(&p), 0); }
    ~Info() { VX_loginfo_free(p); }
    Info(const Info&) = delete;
    Info& operator=(const Info&) = delete;
};

/* A layer logfile (type 2) or table logfile (type 1) made by VX_log_create; its code. */
inline int32_t create_logfile(VX_CONNECTION c, const std::string& name, bool persistent,
                              int32_t target = 2)
{
    Info info;
    VX_loginfo_set_name(info.p, name.c_str());
    VX_loginfo_set_target_object(info.p, target, target == 2 ? kLayerTable : kRowTable,
                                 target == 2 ? "shape" : nullptr);
    VX_loginfo_set_persistence(info.p, persistent ? 1 : 0);
    return VX_log_create(c, info.p);
}

/* All ids of a logfile through an opening for reading (-1 as the only id on a failure). */
inline std::vector<int32_t> read_all(VX_CONNECTION c, const std::string& name)
{
    VX_LOGINFO info = nullptr;
    VX_loginfo_create(&info);
    int32_t fd = 0;
    std::vector<int32_t> out;
    int32_t rc = VX_log_get_by_name(c, name.c_str(), info);
    if (rc == 0)
        rc = VX_log_open_log(c, info, 0, &fd);
    VX_loginfo_free(info);
    if (rc != 0)
        return {-1, rc};
    for (;;) {
        int32_t ids[777], n = 0;
        rc = VX_log_get_id_list(c, fd, 777, &n, ids);
        out.insert(out.end(), ids, ids + n);
        if (rc != 0)
            break;
    }
    VX_log_close(c, fd);
    if (rc != VX_STREAM_FINISHED)
        return {-1, rc};
    return out;
}

/* Opens name in mode (creating a layer logfile for modes 1 and 3); the descriptor or the code. */
inline int32_t open_log(VX_CONNECTION c, const std::string& name, int32_t mode, int32_t type = 1)
{
    char table[VX_LOGFILE_NAME_SIZE];
    std::snprintf(table, sizeof table, "%s", kLayerTable);
    int32_t fd = 0;
    const int32_t rc = VX_log_open(c, name.c_str(), table, mode, type, &fd);
    return rc != 0 ? rc : fd;
}

/* The number of rows of a query of the test cluster. */
inline int rows_of(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get());
    return PQntuples(r.get());
}

using cltest::road_name;

/* A suite over its roads sharing one Roads. */
class LogRoads : public cltest::SharedRoadsSuite<Roads> {
  protected:
    void SetUp() override
    {
        SharedRoadsSuite::SetUp();
        prefix_ = GetParam().substr(0, 1) + "_";
    }
    /* A name of this road's own: logfiles of the roads never meet. */
    std::string name(const std::string& base) const { return prefix_ + base; }

    std::string prefix_;
};

}  // namespace loge2e
