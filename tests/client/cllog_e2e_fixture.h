/*
 * tests/client/cllog_e2e_fixture.h
 *    What the logfile e2e tests share: an instance of their own, of the library the program
 *    runs on, with a layer of points and squares (made and loaded by a client in process, with
 *    a PostGIS copy of its shapes), a registered table with a row-id column, a second user, and
 *    the roads of cltest::TwoRoads (the suites take direct connect, zylport with native
 *    channels and with XDR channels; on the second library direct connect and the native
 *    road).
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
#include "client/clstream.h"
#include "tests/client/client_e2e_fixture.h"
#include "tests/client/client_fixture.h"
#include "vx.h"

namespace loge2e {

using namespace svre2e;

inline constexpr const char* kSchema = "l53loge2e";
inline constexpr const char* kInstance = "l53loge2e_zyl";
inline constexpr const char* kSecondUser = "l53_log_second";
inline constexpr const char* kSecondPassword = "Second-pw-53";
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

/* The id the instance gave the layer (its tables f<id> and s<id>). */
inline int32_t& layer_id()
{
    static int32_t id = 0;
    return id;
}

inline std::string layer_tables()
{
    return "zyltest.f" + std::to_string(layer_id()) + ", zyltest.s" + std::to_string(layer_id());
}

/* The feature's shape on the insert stream's shape column (3): a square of its side, or a
 * point when it has none. */
inline void set_shape(VX_STREAM s, const Feature& f)
{
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_shape_create(s->coordrefs[2], &shape), 0);
    const double x = f.x / kUnits, y = f.y / kUnits, d = f.side / kUnits;
    if (f.side == 0) {
        const VX_POINT at{x, y};
        EXPECT_EQ(VX_shape_generate_point(1, &at, nullptr, nullptr, shape), 0);
    } else {
        const VX_POINT ring[5] = {{x, y}, {x + d, y}, {x + d, y + d}, {x, y + d}, {x, y}};
        EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, shape), 0);
    }
    EXPECT_EQ(VX_stream_set_shape(s, 3, shape), 0) << s->error.err_msg1;
    VX_shape_free(shape);
}

/* zyltest.lg_rows registered with its row-id column OBJECTID, kept by the user. */
inline void register_rows(VX_CONNECTION c)
{
    VX_REGINFO r = nullptr;
    ASSERT_EQ(VX_reginfo_create(&r), 0);
    EXPECT_EQ(VX_reginfo_set_table_name(r, "LG_ROWS"), 0);
    EXPECT_EQ(VX_reginfo_set_rowid_column(r, "OBJECTID", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER),
              0);
    EXPECT_EQ(VX_registration_create(c, r), 0) << c->error.err_msg1;
    VX_reginfo_free(r);
}

/* The layer of zyltest.lg_points (id, name, shape) with kFeatures features from a fixed seed,
 * made and written by a client in process through a buffered insert stream; the registered
 * table zyltest.lg_rows; and the PostGIS copy zyltest.lg_points_gis (fid, id, g). */
inline void load_objects()
{
    run_sql("DROP TABLE IF EXISTS zyltest.lg_points, zyltest.lg_rows, zyltest.lg_points_gis "
            "CASCADE;"
            "CREATE TABLE zyltest.lg_points (id integer PRIMARY KEY, name varchar(20));"
            "CREATE TABLE zyltest.lg_rows (objectid integer NOT NULL, name varchar(20))");
    const zyltest::PgSettings& settings = zyltest::pg_settings();
    VX_CONNECTION c = nullptr;
    VX_ERROR e{};
    ASSERT_EQ(VX_connection_create(nullptr, direct_instance(kSchema).c_str(),
                                   settings.database.c_str(), settings.user.c_str(),
                                   settings.password.c_str(), &e, &c),
              0)
        << e.err_msg1;
    const cltest::Conn held(c);
    ASSERT_EQ(cltest::create_layer(c, "LG_POINTS", "SHAPE", VX_EFLAG_POINT | VX_EFLAG_AREA, 100.0,
                                   kUnits),
              0)
        << c->error.err_msg1;
    VX_LAYERINFO made = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &made), 0);
    ASSERT_EQ(VX_layer_get_info(c, "LG_POINTS", "SHAPE", made), 0);
    VX_layerinfo_get_id(made, &layer_id());
    VX_layerinfo_free(made);
    ASSERT_NO_FATAL_FAILURE(register_rows(c));
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c, &s), 0);
    const char* columns[] = {"ID", "NAME", "SHAPE"};
    ASSERT_EQ(VX_stream_insert_table(s, "LG_POINTS", 3, columns), 0) << s->error.err_msg1;
    ASSERT_EQ(VX_stream_set_write_mode(s, 1), 0);
    std::mt19937 rng(53);
    std::uniform_int_distribution<int32_t> at(0, 990000);
    features().clear();
    for (int32_t id = 1; id <= kFeatures; ++id) {
        Feature f{id, at(rng), at(rng), id % 3 == 0 ? 0 : 1000 + id % 7 * 100};
        features().push_back(f);
        char name[21];
        std::snprintf(name, sizeof name, "point %d", id);
        ASSERT_EQ(VX_stream_set_integer(s, 1, &id), 0);
        ASSERT_EQ(VX_stream_set_string(s, 2, name), 0);
        ASSERT_NO_FATAL_FAILURE(set_shape(s, f));
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    }
    ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0) << s->error.err_msg1;
    EXPECT_EQ(VX_stream_free(s), 0);
    run_sql("INSERT INTO zyltest.lg_rows SELECT g, 'row ' || g FROM generate_series(1, 500) g;"
            "ANALYZE zyltest.lg_points; ANALYZE zyltest.f" + std::to_string(layer_id()) +
            "; ANALYZE zyltest.s" + std::to_string(layer_id()));
    zyltest::PgConn pg(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(pg.get(), "SELECT id, shape FROM zyltest.lg_points"));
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
                            run_sql("DROP TABLE IF EXISTS zyltest.lg_points, " +
                                    layer_tables() +
                                    ", zyltest.lg_rows, zyltest.lg_points_gis, "
                                    "zyltest.zyl_logfiles, zyltest.zyl_logfile_data CASCADE; "
                                    "DROP SEQUENCE IF EXISTS zyltest.zyl_logfile_lid_gen");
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
