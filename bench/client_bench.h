/*
 * bench/client_bench.h
 *    What the client program benchmarks share: libpq connections to the server in the
 *    environment (over its Unix socket or loopback TCP), connections of the client library by
 *    direct connect or through a zylport of the instance, the zylport itself, and the box query
 *    on both sides.
 */
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <geos_c.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_instance.h"
#include "client/clstream.h"
#include "vx.h"

namespace zylbench {

inline PGconn* pg_connect(bool tcp)
{
    std::string info = "dbname=" + std::string(env("PGDATABASE")) + " user=" + env("PGUSER") +
                       " password=" + env("PGPASSWORD") + " port=" + env("PGPORT") +
                       (tcp ? " host=127.0.0.1" : std::string(" host=") + env("PGHOST"));
    PGconn* c = PQconnectdb(info.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(c));
        PQfinish(c);
        return nullptr;
    }
    PQclear(PQexec(c, "SET client_min_messages = warning"));
    return c;
}

// A positive count from the environment variable name, else fallback.
inline int env_count(const char* name, int fallback)
{
    const int n = std::atoi(env(name));
    return n > 0 ? n : fallback;
}

// The client benchmarks' features: the centre of feature number g in system units (1,000 a
// coordinate unit), spread over 0 .. 1,000 coordinate units; and the same in SQL, of the
// number an expression gives.
inline int32_t centre_x(int64_t g)
{
    return static_cast<int32_t>(g * 7919 % 99991 * 10);
}
inline int32_t centre_y(int64_t g)
{
    return static_cast<int32_t>(g * 104729 % 99989 * 10);
}
inline std::string sql_centre_x(const std::string& g)
{
    return "((" + g + ")::bigint * 7919 % 99991 * 10)";
}
inline std::string sql_centre_y(const std::string& g)
{
    return "((" + g + ")::bigint * 104729 % 99989 * 10)";
}

// The polygon features' 49-gon around that centre (radius 300 system units, closed), in
// coordinate units, as PostGIS builds it.
inline std::string sql_polygon(const std::string& g)
{
    const std::string x = sql_centre_x(g), y = sql_centre_y(g);
    return "ST_MakePolygon(ST_MakeLine(ARRAY(SELECT ST_Point((" + x + " + round(300 * cos(2 * "
           "pi() * (k % 49) / 49))) / 1000.0, (" + y + " + round(300 * sin(2 * pi() * (k % 49) "
           "/ 49))) / 1000.0) FROM generate_series(0, 49) k ORDER BY k)))";
}

// The direct-connect words of the two database libraries.
inline constexpr const char* kFirstLibrary = "zyl:sqlserver:";
inline constexpr const char* kSecondLibrary = "zyl:oracle:";

// A connection to the instance of admin schema `schema`: by direct connect (to the database
// library `library` names), or through the listener on `port`.
inline VX_CONNECTION zyl_connect(const char* schema, bool direct, int port,
                                 const char* library = kFirstLibrary)
{
    setenv("ZYLHOME", home().c_str(), 0); // the direct connect's server library
    const svrclient::Login l = login();
    const std::string instance = direct ? std::string(library) + ";ZYL_ADMIN_SCHEMA=" + schema
                                        : "port:" + std::to_string(port);
    VX_CONNECTION c = nullptr;
    VX_ERROR e{};
    int32_t rc = 0;
    for (int attempt = 0; attempt < 20; ++attempt) { // a listener just started may not answer yet
        rc = VX_connection_create(direct ? nullptr : "127.0.0.1", instance.c_str(),
                                  l.database.c_str(), l.user.c_str(), l.password.c_str(), &e, &c);
        if (rc != VX_NETWORK_IO_ERROR && rc != -101)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (rc != 0) {
        std::fprintf(stderr, "connect (%s): %d %s\n", direct ? "direct" : "tcp", rc, e.err_msg1);
        return nullptr;
    }
    return c;
}

// The listener `program` (zylport, or zylportora8i of the second library) on the instance; a
// start that does not report in time is tried once more.
inline std::unique_ptr<svrclient::Zylport> start_zylport(const char* instance, const char* schema,
                                                         const char* program = "zylport")
{
    setenv("ZYLHOME", home().c_str(), 0); // the listener's home
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto port = std::make_unique<svrclient::Zylport>(home(), instance, schema, login(),
                                                         std::vector<std::string>{}, nullptr, 0,
                                                         program);
        if (port->started())
            return port;
        std::fprintf(stderr, "%s did not start\n", program);
    }
    return nullptr;
}

// The moments between the steps of one query, when a benchmark times them (see
// zyl_box_query and pg_box_query for the steps).
struct StepClock {
    std::vector<std::chrono::steady_clock::time_point> marks;
    void mark() { marks.push_back(std::chrono::steady_clock::now()); }
};

inline void mark(StepClock* clock)
{
    if (clock != nullptr)
        clock->mark();
}

// Our box query: rows fetched, -1 on a failure. Box in coordinate units. A clock gets a mark
// at the start and after each step: the stream and its query (command 53), the filter (55),
// the execution (54), every row fetched (52), the stream freed (46). A state of 0 or more
// reads a multiversioned table at that state (its stream set to it before the query).
inline int64_t zyl_box_query(VX_CONNECTION c, const char* table, double x0, double y0, double x1,
                             double y1, StepClock* clock = nullptr, int32_t method = SM_ENVP,
                             int32_t state = -1)
{
    mark(clock);
    VX_STREAM s = nullptr;
    if (VX_stream_create(c, &s) != 0)
        return -1;
    if (state >= 0 && VX_stream_set_state(s, state, -1, 0) != 0) {
        std::fprintf(stderr, "state %d: %s\n", state, s->error.err_msg1);
        VX_stream_free(s);
        return -1;
    }
    const char* columns[] = {"ID", "SHAPE"};
    VX_SQL_CONSTRUCT construct{};
    char slot[260];
    std::snprintf(slot, sizeof slot, "%s", table);
    char* tables[1] = {slot};
    construct.num_tables = 1;
    construct.tables = tables;
    int64_t rows = -1;
    VX_SHAPE box = nullptr, shape = nullptr;
    const bool queried = VX_stream_query(s, 2, columns, &construct) == 0;
    mark(clock);
    if (queried && VX_shape_create(s->coordrefs[1], &box) == 0 &&
        VX_shape_create(s->coordrefs[1], &shape) == 0) {
        const VX_POINT ring[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        VX_FILTER f{};
        std::snprintf(f.table, sizeof f.table, "%s", table);
        std::snprintf(f.column, sizeof f.column, "SHAPE");
        f.filter_type = VX_SHAPE_FILTER;
        f.filter.shape = box;
        f.method = method;
        f.truth = 1;
        const bool filtered = VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, box) == 0 &&
                              VX_stream_set_spatial_constraints(s, 2, 0, 1, &f) == 0;
        mark(clock);
        const bool executed = filtered && VX_stream_execute(s) == 0;
        mark(clock);
        if (executed) {
            rows = 0;
            int32_t id = 0;
            int32_t rc = 0;
            while ((rc = VX_stream_fetch(s)) == 0) {
                if (VX_stream_get_integer(s, 1, &id) != 0 || VX_stream_get_shape(s, 2, shape) != 0) {
                    rows = -1;
                    break;
                }
                ++rows;
            }
            if (rc != VX_STREAM_FINISHED)
                rows = -1;
        }
    }
    mark(clock);
    if (rows < 0)
        std::fprintf(stderr, "query: %s\n", s->error.err_msg1);
    VX_shape_free(box);
    VX_shape_free(shape);
    VX_stream_free(s);
    mark(clock);
    return rows;
}

// Reads the open binary cursor c to its end, FETCH 10000 at a time, giving each batch to
// take (false stops with a failure): the rows read, -1 on a failure.
template <typename Take> int64_t pg_cursor_rows(PGconn* c, Take take)
{
    int64_t rows = 0;
    for (;;) {
        PGresult* r = PQexecParams(c, "FETCH FORWARD 10000 FROM c", 0, nullptr, nullptr, nullptr,
                                   nullptr, 1);
        const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
        const bool ok = n >= 0 && take(r);
        PQclear(r);
        if (!ok)
            return -1;
        rows += n;
        if (n == 0)
            return rows;
    }
}

// The peer's box query (table qualified): id and WKB of the rows whose box meets the window.
inline std::string pg_box_select(const char* table, double x0, double y0, double x1, double y1)
{
    char sql[512];
    std::snprintf(sql, sizeof sql,
                  "SELECT id, ST_AsBinary(geom) FROM %s WHERE geom && ST_MakeEnvelope(%.6f, "
                  "%.6f, %.6f, %.6f)",
                  table, x0, y0, x1, y1);
    return sql;
}

// The same work on PostGIS (table qualified): a binary cursor of id and WKB, every WKB read
// into a geometry. A clock gets a mark at the start and after each step: BEGIN, the DECLARE,
// the FETCHes, the COMMIT.
inline int64_t pg_box_query(PGconn* c, GEOSContextHandle_t geos, GEOSWKBReader* reader, const char* table,
                     double x0, double y0, double x1, double y1, StepClock* clock = nullptr,
                     PeerCursor cursor = PeerCursor::kAllRows)
{
    mark(clock);
    const std::string sql = "DECLARE c BINARY CURSOR FOR " + pg_box_select(table, x0, y0, x1, y1);
    if (!exec(c, pg_begin(cursor)))
        return -1;
    mark(clock);
    if (!exec(c, sql))
        return -1;
    mark(clock);
    const int64_t rows = pg_cursor_rows(c, [&](const PGresult* r) {
        for (int i = 0; i < PQntuples(r); ++i) {
            uint32_t id_be = 0;
            std::memcpy(&id_be, PQgetvalue(r, i, 0), 4);
            benchmark::DoNotOptimize(ntohl(id_be));
            GEOSGeometry* g = GEOSWKBReader_read_r(
                geos, reader, reinterpret_cast<const unsigned char*>(PQgetvalue(r, i, 1)),
                static_cast<size_t>(PQgetlength(r, i, 1)));
            if (g == nullptr)
                return false;
            GEOSGeom_destroy_r(geos, g);
        }
        return true;
    });
    mark(clock);
    const bool committed = rows >= 0 && exec(c, "COMMIT");
    mark(clock);
    return committed ? rows : -1;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The run-to-run spread of rounds: the middle half's width (the upper and lower quartile
// rounds) over the median; 0 for fewer than two rounds.
inline double spread(std::vector<double> v)
{
    if (v.size() < 2)
        return 0;
    std::sort(v.begin(), v.end());
    const double mid = v[v.size() / 2];
    return mid > 0 ? (v[v.size() * 3 / 4] - v[v.size() / 4]) / mid : 0;
}

// The counters of a levers benchmark: each side's median and spread per second, and the first
// side (every speed-up on) over each other side. Side has `name` and `per_s`.
template <typename Side, size_t N>
void lever_counters(benchmark::State& state, const Side (&sides)[N])
{
    for (size_t k = 0; k < N; ++k) {
        const std::string name = sides[k].name;
        state.counters[name + "_per_s"] = median(sides[k].per_s);
        state.counters[name + "_spread"] = spread(sides[k].per_s);
        if (k > 0)
            state.counters["all_over_" + name] =
                median(sides[0].per_s) / std::max(median(sides[k].per_s), 1.0);
    }
}

} // namespace zylbench
