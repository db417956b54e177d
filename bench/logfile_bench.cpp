/*
 * bench/logfile_bench.cpp
 *    Logfiles from a client program through zylport over loopback TCP and by direct connect,
 *    beside PostgreSQL doing the same work through libpq, on a layer of ZYLB_LOG_FEATURES
 *    (2,000,000) points from a fixed seed and a logfile of half as many of its feature ids
 *    (random, not sorted):
 *      adds        the ids in lists of 1000 (command 19, then the close)  vs  binary COPY of
 *                  the same ids into a table with the same key; beside them by direct connect
 *                  the pieces written as array inserts (the lever "log_copy" off)
 *      reads       the ids read back (command 158)  vs  a SELECT of them back (binary)
 *      query       a stream query of the layer restricted to the logfile, ids and shapes
 *                  fetched  vs  the same query with the ids as a plain id list in its where
 *                  clause  vs  the layer's tables joined to unnest($1::int[]) through libpq;
 *                  in the same rounds the second library on both roads (zylportora8i and
 *                  direct connect) on its copy of the layer (the same rows in its LONG RAW
 *                  kind, bench_ora_layers.h, in its own database: see below) restricted to a
 *                  logfile of the same ids, and by its own id list; goal: at least 0.9 of the
 *                  first library
 *      combine     intersection and union of two such logfiles (command 39)  vs  the same
 *                  INSERT ... SELECT run directly, on statistics taken after the inputs were
 *                  written; beside them by direct connect the intersection as INTERSECT (the
 *                  lever "log_merge_join" off)
 *    Each pair runs interleaved, kRounds rounds, warm cache; the counters are the medians (ids
 *    or rows per second) and the ratios ours over the peer's, against the goals: combine at
 *    least 1/1.1, adds and reads at least 0.5, the query by logfile at least 0.8 of the
 *    unnest join and at least 1.0 of the id list.
 *    BM_logfile_libraries sets the second library beside the first at their interface, each
 *    loaded with dlopen (bench_libs.h) in the same rounds: the adds, the reads and the two
 *    combinations of the same ids (logfiles of row ids of no registered table, as the state-id
 *    lists are), the second library's instance in a database of its own (ZYLB_LOG_DATABASE,
 *    default "<PGDATABASE>_log2", made when missing: both keep the user's logfile tables under
 *    the same names); goal: the second at least 0.9 of the first on each.
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE) and ZYLHOME at the build's home; the instance and layer stay for the next run.
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_instance.h"
#include "bench/bench_layer.h"
#include "bench/bench_libs.h"
#include "bench/bench_ora_layers.h"
#include "common/comp_ftr.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dblogopen_io.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx.h"

namespace {

using zylbench::env;
using zylbench::login;
using zylbench::next_fid;
using zylbench::no_autolock;

constexpr int kRounds = 5;
constexpr int32_t kLayerId = 7501;
constexpr int32_t kBatch = 1000;
constexpr const char* kSchema = "zylbench_log";
constexpr const char* kInstance = "zylbench_log";
constexpr const char* kTable = "bl_layer";
constexpr int32_t kPeerDataId = -777; /* the peer's rows in the copy table and data table */

int32_t feature_count()
{
    const char* n = std::getenv("ZYLB_LOG_FEATURES");
    return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 2000000;
}

std::string user() { return env("PGUSER"); }

bool run(PGconn* c, const std::string& sql) { return zylbench::exec(c, sql); }

long count_of(PGconn* c, const std::string& sql)
{
    const std::string v = zylbench::text_of(c, sql);
    return v.empty() ? -1 : std::atol(v.c_str());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double seconds_of(const std::function<long()>& work, long* done)
{
    const auto start = std::chrono::steady_clock::now();
    *done = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The instance, the layer of points (fid i for feature i) and its registration, made once.
bool make_layer(PGconn* c)
{
    const std::string t = user() + "." + kTable;
    if (count_of(c, "SELECT count(*) FROM " + t) == feature_count() &&
        count_of(c, std::string("SELECT count(*) FROM ") + kSchema + ".zyl_layers") == 1)
        return true;
    run(c, "SET client_min_messages = warning");
    run(c, std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    run(c, "DROP TABLE IF EXISTS " + t + ", " + user() + ".f7501, " + user() + ".s7501 CASCADE");
    if (!run(c, "CREATE SCHEMA IF NOT EXISTS " + user()) ||
        !run(c, "CREATE TABLE " + t + " (id integer, shape integer)") ||
        !zylbench::make_instance(kSchema, kInstance) || !zylbench::import_keywords(kSchema))
        return false;
    int32_t fid = 1;
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = kSchema;
    cb.layers = 10;
    cb.server_connection = &fid;
    cb.layer_get_fid_range = next_fid;
    DB_CONTEXT* ctx = nullptr;
    const svrclient::Login l = login();
    if (DB_instance_open(l.database.c_str(), l.user.c_str(), l.password.c_str(), &cb, &ctx) != 0)
        return false;
    REGISTRATION reg{};
    COORDREF* ref = nullptr;
    bool ok = zylbench::create_layer(ctx, kLayerId, 1, user().c_str(), kTable, VX_EFLAG_POINT,
                                     2000.0, VX_ENVELOPE{0, 0, 100000, 100000}, 10.0, &reg,
                                     &ref);
    DB_STREAM* s = nullptr;
    const std::string owner = user(); /* the stream borrows its user name */
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 250;
    spec.attribute_bytes = 50000;
    spec.shape_point_bytes = 400000;
    ok = ok && DB_stream_init(&s, ctx, owner.c_str(), "1_1", spec) == 0;
    char c0[] = "ID", c1[] = "SHAPE";
    char* columns[] = {c0, c1};
    VX_COLUMN_DEF defs[2] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                             {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    ok = ok && DB_stream_init_insert_table(s, kTable, &reg, 0, 2, columns, no_autolock) == 0 &&
         DB_stream_init_array_insert(s, 2, defs, 1) == 0;
    std::mt19937 rng(7501);
    std::uniform_int_distribution<int32_t> at(0, 999999);
    for (int32_t id = 1; ok && id <= feature_count(); ++id) {
        FEATURE_STRUCT* shape = nullptr;
        ok = QmShapeCreate(ref, &shape) == 0 && QmsShapeAllocate(shape, 1, 0, 0) == 0;
        if (ok) {
            shape->numofpts = 1;
            shape->entity = QM_ENTITY_POINT;
            shape->points[0] = POINT{at(rng), at(rng)};
            ok = VXS_calc_notransmit_fields(shape) == 0 && VXS_feature_compress(shape, 0) == 0;
        }
        int16_t ind[2] = {2, 2};
        void* values[2] = {&id, shape};
        ok = ok && DB_stream_execute_insert_table(s, ind, values, 1, 0) == 0;
        QmShapeFree(shape);
    }
    ok = ok && DB_stream_flush_buffered_inserts(s) == 0 && DB_trans_def_commit(ctx) == 0;
    if (s != nullptr) {
        DB_stream_free(s);
        std::free(s);
    }
    QmCoordRefFree(ref);
    DB_instance_close(ctx);
    return ok && run(c, "ANALYZE " + t) && run(c, "ANALYZE " + user() + ".f7501");
}

// n distinct feature ids in random order from seed.
std::vector<int32_t> random_ids(uint32_t seed, int32_t n)
{
    std::vector<int32_t> all(static_cast<size_t>(feature_count()));
    std::iota(all.begin(), all.end(), 1);
    std::shuffle(all.begin(), all.end(), std::mt19937(seed));
    all.resize(static_cast<size_t>(n));
    return all;
}

/* ---- ours: the client library ---- */

long add_ids(VX_CONNECTION c, const std::string& name, const std::vector<int32_t>& ids,
             const char* layer_table = kTable)
{
    VX_log_delete(c, name.c_str());
    char table[VX_LOGFILE_NAME_SIZE];
    std::snprintf(table, sizeof table, "%s", layer_table);
    int32_t fd = 0;
    const auto failed = [&](const char* step, int32_t rc) {
        VX_ERROR e{};
        VX_connection_get_ext_error(c, &e);
        std::fprintf(stderr, "logfile %s: %s %d %s\n", name.c_str(), step, rc, e.err_msg1);
        return -1L;
    };
    if (const int32_t rc = VX_log_open(c, name.c_str(), table, VX_LOG_CREATE, 1, &fd); rc != 0)
        return failed("open", rc);
    for (size_t at = 0; at < ids.size(); at += kBatch) {
        const auto n = static_cast<int32_t>(std::min<size_t>(kBatch, ids.size() - at));
        if (const int32_t rc = VX_log_add_id_list(c, fd, n, ids.data() + at); rc != 0)
            return failed("add", rc);
    }
    const int32_t rc = VX_log_close(c, fd);
    return rc == 0 ? static_cast<long>(ids.size()) : failed("close", rc);
}

long read_ids(VX_CONNECTION c, const std::string& name, std::vector<int32_t>* buffer)
{
    char table[VX_LOGFILE_NAME_SIZE] = "";
    int32_t fd = 0, n = 0;
    if (VX_log_open(c, name.c_str(), table, VX_LOG_READ, 0, &fd) != 0)
        return -1;
    const int32_t rc =
        VX_log_get_id_list(c, fd, static_cast<int32_t>(buffer->size()), &n, buffer->data());
    VX_log_close(c, fd);
    return rc == 0 || rc == VX_STREAM_FINISHED ? n : -1;
}

// A stream query of the layer's id and shape, by logfile (where null) or by a where clause.
long query_rows(VX_CONNECTION c, const char* logfile, const std::string* where,
                const char* layer_table = kTable)
{
    VX_STREAM s = nullptr;
    if (VX_stream_create(c, &s) != 0)
        return -1;
    char table[32];
    std::snprintf(table, sizeof table, "%s", layer_table);
    char* tables[] = {table};
    std::string clause = where != nullptr ? *where : std::string();
    VX_SQL_CONSTRUCT construct{1, tables, where != nullptr ? clause.data() : nullptr};
    const char* columns[] = {"ID", "SHAPE"};
    int32_t rc = logfile != nullptr ? VX_stream_query_logfile(s, logfile, 2, columns, &construct)
                                    : VX_stream_query(s, 2, columns, &construct);
    if (rc == 0)
        rc = VX_stream_execute(s);
    VX_SHAPE shape = nullptr;
    VX_shape_create(nullptr, &shape);
    long rows = 0;
    int64_t sum = 0;
    while (rc == 0 && (rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        if (VX_stream_get_integer(s, 1, &id) != 0 || VX_stream_get_shape(s, 2, shape) != 0)
            rc = -1;
        sum += id;
        ++rows;
    }
    VX_shape_free(shape);
    VX_stream_free(s);
    benchmark::DoNotOptimize(sum);
    return rc == VX_STREAM_FINISHED ? rows : -1;
}

long combine(VX_CONNECTION c, const std::string& a, const std::string& b, const std::string& r,
             int32_t op)
{
    return VX_log_combine(c, a.c_str(), b.c_str(), r.c_str(), op);
}

/* ---- the peers: libpq ---- */

void put_i32(std::string* s, int32_t v)
{
    const uint32_t n = htonl(static_cast<uint32_t>(v));
    s->append(reinterpret_cast<const char*>(&n), 4);
}

long copy_ids(PGconn* c, const std::vector<int32_t>& ids)
{
    if (!run(c, "TRUNCATE " + user() + ".bl_copy"))
        return -1;
    PGresult* r = PQexec(c, ("COPY " + user() + ".bl_copy FROM STDIN (FORMAT binary)").c_str());
    const bool started = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (!started)
        return -1;
    std::string data("PGCOPY\n\377\r\n\0", 11);
    put_i32(&data, 0);
    put_i32(&data, 0);
    for (int32_t id : ids) {
        data.append("\0\2", 2);
        put_i32(&data, 4);
        put_i32(&data, kPeerDataId);
        put_i32(&data, 4);
        put_i32(&data, id);
    }
    data.append("\377\377", 2);
    if (PQputCopyData(c, data.data(), static_cast<int>(data.size())) != 1 ||
        PQputCopyEnd(c, nullptr) != 1)
        return -1;
    r = PQgetResult(c);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok ? static_cast<long>(ids.size()) : -1;
}

// A binary query's rows, every value of its columns touched.
long binary_rows(PGconn* c, const std::string& sql, int n_params, const char* const* values,
                 const int* lengths, const int* formats, const Oid* types)
{
    PGresult* r = PQexecParams(c, sql.c_str(), n_params, types, values, lengths, formats, 1);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(c));
        PQclear(r);
        return -1;
    }
    const int rows = PQntuples(r), cols = PQnfields(r);
    long sum = 0;
    for (int i = 0; i < rows; ++i)
        for (int k = 0; k < cols; ++k)
            sum += PQgetlength(r, i, k) + static_cast<unsigned char>(PQgetvalue(r, i, k)[0]);
    benchmark::DoNotOptimize(sum);
    PQclear(r);
    return rows;
}

long select_ids(PGconn* c)
{
    return binary_rows(c,
                       "SELECT zyl_row_id FROM " + user() + ".bl_copy WHERE logfile_data_id = " +
                           std::to_string(kPeerDataId) + " ORDER BY zyl_row_id",
                       0, nullptr, nullptr, nullptr, nullptr);
}

// The binary int4[] of ids.
std::string int_array(const std::vector<int32_t>& ids)
{
    std::string a;
    put_i32(&a, 1); /* dimensions */
    put_i32(&a, 0); /* no nulls */
    put_i32(&a, 23);
    put_i32(&a, static_cast<int32_t>(ids.size()));
    put_i32(&a, 1);
    for (int32_t id : ids) {
        put_i32(&a, 4);
        put_i32(&a, id);
    }
    return a;
}

long unnest_join(PGconn* c, const std::string& array)
{
    const char* values[] = {array.data()};
    const int lengths[] = {static_cast<int>(array.size())}, formats[] = {1};
    const Oid types[] = {1007};
    return binary_rows(c,
                       "SELECT b.id, f.points FROM " + user() + "." + kTable + " b JOIN " +
                           user() + ".f7501 f ON f.fid = b.shape JOIN unnest($1::int[]) u(fid) "
                           "ON u.fid = b.shape",
                       1, values, lengths, formats, types);
}

// Empties the peer's data id in the data table (before a round's clock).
bool clear_peer_rows(PGconn* c)
{
    return run(c, "DELETE FROM " + user() + ".zyl_logfile_data WHERE logfile_data_id = " +
                      std::to_string(kPeerDataId));
}

// What command 39 runs for op, straight into the data table under the peer's data id.
long combine_sql(PGconn* c, int32_t data_a, int32_t data_b, int32_t op)
{
    const std::string d = user() + ".zyl_logfile_data", R = std::to_string(kPeerDataId);
    const std::string A = std::to_string(data_a), B = std::to_string(data_b);
    const std::string head = "INSERT INTO " + d + " (logfile_data_id, zyl_row_id) ";
    const std::string sql =
        op == VX_LOG_INTERSECT
            ? head + "SELECT DISTINCT " + R + ", x.zyl_row_id FROM " + d + " x, " + d +
                  " y WHERE x.logfile_data_id = " + A + " AND y.logfile_data_id = " + B +
                  " AND x.zyl_row_id = y.zyl_row_id"
            : head + "SELECT " + R + ", zyl_row_id FROM " + d + " WHERE logfile_data_id = " + A +
                  " UNION SELECT " + R + ", zyl_row_id FROM " + d + " WHERE logfile_data_id = " + B;
    PGresult* r = PQexec(c, sql.c_str());
    const long n = PQresultStatus(r) == PGRES_COMMAND_OK ? std::atol(PQcmdTuples(r)) : -1;
    PQclear(r);
    return n;
}

// A client connection by direct connect to library's instance in schema, or through the
// listener on port.
/* The second library's database: both libraries keep the user's logfile tables under the
 * same names, so its instance has a database of its own. */
const std::string& second_database()
{
    /* named once: the environment's database becomes this one while the benchmark runs */
    static const std::string name = [] {
        const char* named = std::getenv("ZYLB_LOG_DATABASE");
        return named != nullptr && named[0] != '\0' ? std::string(named)
                                                     : std::string(env("PGDATABASE")) + "_log2";
    }();
    return name;
}

/* A connection to the second library's database, made when missing (through home, a
 * connection to the environment's database); null when it cannot be reached (printed). */
PGconn* second_database_connection(PGconn* home)
{
    const std::string& db = second_database();
    if (home == nullptr)
        return nullptr;
    if (count_of(home, "SELECT count(*) FROM pg_database WHERE datname = '" + db + "'") == 0)
        run(home, "CREATE DATABASE " + db);
    PGconn* d = PQconnectdb(("dbname=" + db).c_str());
    if (PQstatus(d) != CONNECTION_OK) {
        std::fprintf(stderr, "%s: %s", db.c_str(), PQerrorMessage(d));
        PQfinish(d);
        return nullptr;
    }
    run(d, "SET client_min_messages = warning");
    return d;
}

/* The environment's database is the second library's while one lives: its sessions (the
 * listener's servers and the shared session made on first use too) go to the environment's
 * database, its database text being a character set. The process's plain connection is made
 * first, so that it stays the home database's. */
struct SecondDatabaseAsEnvironment {
    const std::string home = env("PGDATABASE");
    SecondDatabaseAsEnvironment()
    {
        zylbench::plain_connection();
        setenv("PGDATABASE", second_database().c_str(), 1);
    }
    ~SecondDatabaseAsEnvironment() { setenv("PGDATABASE", home.c_str(), 1); }
    SecondDatabaseAsEnvironment(const SecondDatabaseAsEnvironment&) = delete;
    SecondDatabaseAsEnvironment& operator=(const SecondDatabaseAsEnvironment&) = delete;
};

VX_CONNECTION connect(bool direct, int port, const char* library = "zyl:sqlserver:",
                      const char* schema = kSchema)
{
    VX_CONNECTION c = nullptr;
    VX_ERROR e{};
    const svrclient::Login l = login();
    const std::string instance = direct ? std::string(library) + ";ZYL_ADMIN_SCHEMA=" + schema
                                        : "port:" + std::to_string(port);
    if (VX_connection_create(direct ? nullptr : "127.0.0.1", instance.c_str(), l.database.c_str(),
                             l.user.c_str(), l.password.c_str(), &e, &c) != 0)
        std::fprintf(stderr, "connection: %s\n", e.err_msg1);
    return c;
}

struct Series {
    std::vector<double> rate;
    long done = 0;
    void add(const std::function<long()>& work)
    {
        const double s = seconds_of(work, &done);
        rate.push_back(done > 0 ? done / s : 0);
    }
    double m() const { return median(rate); }
};

// The roads ours runs on: 0 through zylport over TCP, 1 by direct connect.
struct Clients {
    VX_CONNECTION c[2] = {nullptr, nullptr};
    ~Clients()
    {
        for (VX_CONNECTION k : c)
            if (k != nullptr)
                VX_connection_free(k);
    }
};

const char* kRoad[2] = {"tcp", "direct"};

struct Setup {
    PGconn* pg = nullptr;
    std::unique_ptr<svrclient::Zylport> port;
    Clients clients;
    std::vector<int32_t> ids, others;
    const char* failure = nullptr;
    Setup()
    {
        if (!zylbench::have_server()) {
            failure = "no PostgreSQL server in the environment (PGHOST, PGUSER, ...)";
            return;
        }
        setenv("ZYLHOME", zylbench::home().c_str(), 0);
        pg = PQconnectdb("");
        if (PQstatus(pg) != CONNECTION_OK || !make_layer(pg)) {
            failure = "the instance or the layer cannot be made";
            return;
        }
        run(pg, "DROP TABLE IF EXISTS " + user() + ".bl_copy");
        run(pg, "CREATE TABLE " + user() + ".bl_copy (logfile_data_id integer NOT NULL, "
                "zyl_row_id integer NOT NULL, PRIMARY KEY (logfile_data_id, zyl_row_id))");
        port = std::make_unique<svrclient::Zylport>(zylbench::home(), kInstance, kSchema, login());
        clients.c[0] = connect(false, port->port());
        clients.c[1] = connect(true, 0);
        if (!port->started() || clients.c[0] == nullptr || clients.c[1] == nullptr) {
            failure = "the server cannot be reached";
            return;
        }
        ids = random_ids(53, feature_count() / 2);
        others = random_ids(54, feature_count() / 2);
    }
    ~Setup()
    {
        if (pg != nullptr)
            PQfinish(pg);
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

/* ---- the second library's side of the query ---- */

constexpr const char* kSecondSchema = "zylbench_logq2"; /* its instance and listener's */
constexpr int32_t kSecondLayerId = 7502;

/* The column definitions of table as c's catalogue has them ("id integer, shape integer"). */
std::string column_definitions(PGconn* c, const std::string& table)
{
    return zylbench::text_of(
        c, "SELECT string_agg(quote_ident(attname) || ' ' || format_type(atttypid, atttypmod), "
           "', ' ORDER BY attnum) FROM pg_attribute WHERE attrelid = '" +
               table + "'::regclass AND attnum > 0 AND NOT attisdropped");
}

/* Whether every result left on c is a finished command. */
bool results_done(PGconn* c)
{
    bool ok = true;
    while (PGresult* r = PQgetResult(c)) {
        ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    return ok;
}

/* table made anew in to's database with the rows it has in from's, by a binary COPY out of
 * one and into the other. */
bool copy_table(PGconn* from, PGconn* to, const std::string& table)
{
    const std::string columns = column_definitions(from, table);
    if (columns.empty() ||
        !run(to, "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (" + columns + ")"))
        return false;
    PGresult* r = PQexec(from, ("COPY " + table + " TO STDOUT (FORMAT binary)").c_str());
    const bool reading = PQresultStatus(r) == PGRES_COPY_OUT;
    PQclear(r);
    if (!reading)
        return false;
    r = PQexec(to, ("COPY " + table + " FROM STDIN (FORMAT binary)").c_str());
    const bool writing = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    bool ok = writing;
    char* buffer = nullptr;
    int n = 0;
    while ((n = PQgetCopyData(from, &buffer, 0)) > 0) { /* read to the end in any case */
        ok = ok && PQputCopyData(to, buffer, n) == 1;
        PQfreemem(buffer);
    }
    ok = results_done(from) && ok;
    if (writing)
        ok = PQputCopyEnd(to, ok ? nullptr : "the source ended early") == 1 && results_done(to) && ok;
    return ok;
}

/* The second library's layer table registered as a layer's (a logfile names a registered
 * table), when its instance of ctx has no registration of it; on is a connection to the
 * instance's database. */
bool register_second_table(DB_CONTEXT* ctx, PGconn* on, const std::string& table)
{
    const std::string registered =
        "SELECT count(*) FROM " + std::string(kSecondSchema) +
        ".table_registry WHERE table_name = upper('" + table + "') AND owner = upper('" +
        user() + "')";
    if (count_of(on, registered) == 1)
        return true;
    void* h = zylbench::second_library().handle;
    decltype(&DB_sp_registry_def_insert) insert = nullptr;
    decltype(&DB_database_get_current) database = nullptr;
    if (h == nullptr || !zylbench::take_call(h, "DB_sp_registry_def_insert", &insert) ||
        !zylbench::take_call(h, "DB_database_get_current", &database))
        return false;
    REGISTRATION reg{};
    std::memcpy(reg.tag, "ReG", 4);
    reg.registration_id = kSecondLayerId;
    reg.object_flags = 4; /* a layer's table */
    reg.registration_date = static_cast<int32_t>(std::time(nullptr));
    reg.minimum_id = 1;
    std::snprintf(reg.owner, sizeof reg.owner, "%s", zylbench::upper(user()).c_str());
    std::snprintf(reg.table_name, sizeof reg.table_name, "%s", zylbench::upper(table).c_str());
    std::snprintf(reg.config_keyword, sizeof reg.config_keyword, "DEFAULTS");
    const bool ok = database(ctx, reg.database_name) == 0 && insert(ctx, &reg) == 0 &&
                    zylbench::second_library().commit(ctx) == 0;
    if (!ok)
        std::fprintf(stderr, "the second library's registration: %s\n",
                     zylbench::ora_error(ctx).c_str());
    return ok;
}

/* The second library's copy of the layer (the same rows, features and cells in its LONG RAW
 * kind, bench_ora_layers.h) in its own database, with its listener and a client connection
 * on each road; made once, the copy kept for the next run. Needs the environment's database
 * to be the second library's (SecondDatabaseAsEnvironment). */
struct SecondSide {
    std::unique_ptr<svrclient::Zylport> port;
    Clients clients;
    const std::string table = zylbench::ora_table(kSecondLayerId);
    const char* failure = nullptr;
    explicit SecondSide(PGconn* home)
    {
        PGconn* d = second_database_connection(home);
        bool ok = d != nullptr && run(d, "CREATE SCHEMA IF NOT EXISTS " + user());
        const std::string source[] = {user() + "." + kTable, user() + ".f7501", user() + ".s7501"};
        for (const std::string& t : source)
            if (ok && count_of(d, "SELECT count(*) FROM " + t) != count_of(home, "SELECT count(*) FROM " + t))
                ok = copy_table(home, d, t);
        DB_CONTEXT* ctx = ok ? zylbench::ora_instance(kSecondSchema, d) : nullptr;
        zylbench::OraLayerSource src;
        src.business = source[0];
        src.feature = source[1];
        src.spix = source[2];
        src.columns = "id";
        src.column_types = "id integer";
        src.entities = VX_EFLAG_POINT;
        src.envelope = VX_ENVELOPE{0, 0, 100000, 100000};
        src.grid = 2000.0;
        src.xyunits = 10.0;
        ok = ctx != nullptr &&
             zylbench::ora_copy_layer(ctx, kSecondSchema, kSecondLayerId, zylbench::kLongRaw, src,
                                      d) &&
             register_second_table(ctx, d, table);
        if (ctx != nullptr)
            zylbench::second_library().close(ctx);
        PQfinish(d);
        if (!ok) {
            failure = "the second library's instance or layer cannot be made";
            return;
        }
        port = std::make_unique<svrclient::Zylport>(zylbench::home(), kSecondSchema, kSecondSchema,
                                                    login(), std::vector<std::string>{}, nullptr,
                                                    0, "zylportora8i");
        clients.c[0] = connect(false, port->port());
        clients.c[1] = connect(true, 0, "zyl:oracle:", kSecondSchema);
        if (!port->started() || clients.c[0] == nullptr || clients.c[1] == nullptr)
            failure = "the second library's server cannot be reached";
    }
};

SecondSide& second_side(PGconn* home)
{
    static SecondSide s(home);
    return s;
}

void report(benchmark::State& state, const char* what, Series ours[2], const Series& peer,
            const char* peer_name, double goal)
{
    for (int road = 0; road < 2; ++road) {
        const std::string key = std::string(what) + "_" + kRoad[road];
        state.counters[key + "_per_s"] = ours[road].m();
        state.counters[key + "_over_" + peer_name] = ours[road].m() / std::max(peer.m(), 1.0);
    }
    state.counters[std::string(peer_name) + "_per_s"] = peer.m();
    state.counters[std::string(what) + "_goal"] = goal;
}

void BM_logfile_add_and_read(benchmark::State& state)
{
    Setup& s = setup();
    if (s.failure != nullptr)
        return state.SkipWithError(s.failure);
    Series add[2], read[2], copy, select, add_insert;
    std::vector<int32_t> buffer(s.ids.size());
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int road = 0; road < 2; ++road) {
                const std::string name = std::string("bl_add_") + kRoad[road];
                add[road].add([&] { return add_ids(s.clients.c[road], name, s.ids); });
                read[road].add([&] { return read_ids(s.clients.c[road], name, &buffer); });
            }
            /* the pieces as array inserts, not COPYs: read by the in-process server at the open */
            zylbench::set_levers_off("log_copy");
            add_insert.add([&] { return add_ids(s.clients.c[1], "bl_add_insert", s.ids); });
            zylbench::set_levers_off("");
            copy.add([&] { return copy_ids(s.pg, s.ids); });
            select.add([&] { return select_ids(s.pg); });
        }
    }
    for (int road = 0; road < 2; ++road)
        if (add[road].done != copy.done || read[road].done != select.done)
            state.SkipWithError("ours and the peer handled different numbers of ids");
    report(state, "add", add, copy, "copy", 0.5);
    state.counters["add_direct_insert_over_copy"] = add_insert.m() / std::max(copy.m(), 1.0);
    state.counters["add_direct_over_insert"] = add[1].m() / std::max(add_insert.m(), 1.0);
    report(state, "read", read, select, "select", 0.5);
}
BENCHMARK(BM_logfile_add_and_read)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The where clause listing ids as values of table's spatial column.
std::string id_list_where(const std::string& table, const std::vector<int32_t>& ids)
{
    std::string where = table + ".shape IN (";
    for (size_t i = 0; i < ids.size(); ++i)
        where += (i == 0 ? "" : ",") + std::to_string(ids[i]);
    return where + ")";
}

void BM_logfile_query(benchmark::State& state)
{
    Setup& s = setup();
    if (s.failure != nullptr)
        return state.SkipWithError(s.failure);
    if (add_ids(s.clients.c[1], "bl_query", s.ids) <= 0)
        return state.SkipWithError("the logfile cannot be made");
    const SecondDatabaseAsEnvironment second_database_env;
    SecondSide& o = second_side(s.pg);
    if (o.failure != nullptr)
        return state.SkipWithError(o.failure);
    if (add_ids(o.clients.c[1], "bl_query", s.ids, o.table.c_str()) <= 0)
        return state.SkipWithError("the second library's logfile cannot be made");
    const std::string where = id_list_where(kTable, s.ids);
    const std::string second_where = id_list_where(o.table, s.ids);
    const std::string array = int_array(s.ids);
    /* [library][road]: 0 the first library, 1 the second */
    Series by_log[2][2], by_list[2][2], join;
    const Clients* clients[2] = {&s.clients, &o.clients};
    const char* tables[2] = {kTable, o.table.c_str()};
    const std::string* wheres[2] = {&where, &second_where};
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < 2; ++k) {
                const int lib = (round + k) % 2; /* the order turns each round */
                for (int road = 0; road < 2; ++road) {
                    VX_CONNECTION c = clients[lib]->c[road];
                    by_log[lib][road].add(
                        [&] { return query_rows(c, "bl_query", nullptr, tables[lib]); });
                    by_list[lib][road].add(
                        [&] { return query_rows(c, nullptr, wheres[lib], tables[lib]); });
                }
            }
            join.add([&] { return unnest_join(s.pg, array); });
        }
    }
    for (int lib = 0; lib < 2; ++lib)
        for (int road = 0; road < 2; ++road)
            if (by_log[lib][road].done != join.done || by_list[lib][road].done != join.done)
                state.SkipWithError("the queries returned different numbers of rows");
    report(state, "by_logfile", by_log[0], join, "unnest", 0.8);
    for (int road = 0; road < 2; ++road) {
        const std::string r = kRoad[road];
        state.counters["by_logfile_" + r + "_over_id_list"] =
            by_log[0][road].m() / std::max(by_list[0][road].m(), 1.0);
        state.counters["id_list_" + r + "_per_s"] = by_list[0][road].m();
        state.counters["second_by_logfile_" + r + "_per_s"] = by_log[1][road].m();
        state.counters["second_by_logfile_" + r + "_over_first"] =
            by_log[1][road].m() / std::max(by_log[0][road].m(), 1.0);
        state.counters["second_by_logfile_" + r + "_over_unnest"] =
            by_log[1][road].m() / std::max(join.m(), 1.0);
        state.counters["second_by_logfile_" + r + "_over_id_list"] =
            by_log[1][road].m() / std::max(by_list[1][road].m(), 1.0);
        state.counters["second_id_list_" + r + "_over_first"] =
            by_list[1][road].m() / std::max(by_list[0][road].m(), 1.0);
    }
    state.counters["goal_second_over_first"] = 0.9;
}
BENCHMARK(BM_logfile_query)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The planner's statistics of the data table taken anew (outside the clocks).
bool analyze_data(PGconn* c)
{
    return c != nullptr && run(c, "ANALYZE " + user() + ".zyl_logfile_data");
}

void BM_logfile_combine(benchmark::State& state)
{
    Setup& s = setup();
    if (s.failure != nullptr)
        return state.SkipWithError(s.failure);
    VX_CONNECTION c0 = s.clients.c[1];
    if (add_ids(c0, "bl_a", s.ids) <= 0 || add_ids(c0, "bl_b", s.others) <= 0)
        return state.SkipWithError("the logfiles cannot be made");
    const long a = count_of(s.pg, "SELECT logfile_data_id FROM " + user() +
                                      ".zyl_logfiles WHERE logfile_name = 'BL_A'");
    const long b = count_of(s.pg, "SELECT logfile_data_id FROM " + user() +
                                      ".zyl_logfiles WHERE logfile_name = 'BL_B'");
    /* the inputs' ids counted by the planner: on statistics taken before they were written the
     * peer's join nests its loops over both whole inputs (minutes) */
    if (!analyze_data(s.pg))
        return state.SkipWithError("the data table cannot be analyzed");
    for (auto _ : state) {
        for (const int32_t op : {VX_LOG_INTERSECT, VX_LOG_UNION}) {
            const bool meet = op == VX_LOG_INTERSECT;
            Series ours[2], peer, setop;
            for (int round = 0; round < kRounds; ++round) {
                for (int road = 0; road < 2; ++road) {
                    const std::string r = std::string("bl_r_") + kRoad[road];
                    VX_log_delete(s.clients.c[road], r.c_str());
                    ours[road].add(
                        [&] { return combine(s.clients.c[road], "bl_a", "bl_b", r, op); });
                }
                if (meet) { /* by direct connect as INTERSECT, not the merge join */
                    VX_log_delete(s.clients.c[1], "bl_r_setop");
                    zylbench::set_levers_off("log_merge_join");
                    setop.add(
                        [&] { return combine(s.clients.c[1], "bl_a", "bl_b", "bl_r_setop", op); });
                    zylbench::set_levers_off("");
                }
                clear_peer_rows(s.pg);
                peer.add([&] {
                    return combine_sql(s.pg, static_cast<int32_t>(a), static_cast<int32_t>(b), op);
                });
            }
            for (int road = 0; road < 2; ++road)
                if (ours[road].done != peer.done || (meet && setop.done != peer.done))
                    state.SkipWithError("the combinations differ");
            report(state, meet ? "intersect" : "union", ours, peer,
                   meet ? "sql_intersect" : "sql_union", 1 / 1.1);
            if (meet) {
                state.counters["intersect_direct_setop_over_sql_intersect"] =
                    setop.m() / std::max(peer.m(), 1.0);
                state.counters["intersect_direct_over_setop"] =
                    ours[1].m() / std::max(setop.m(), 1.0);
            }
        }
    }
    clear_peer_rows(s.pg);
}
BENCHMARK(BM_logfile_combine)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* ---- both libraries at their interface ---- */

/* The logfile calls of one library's copy. */
struct LogCalls {
    decltype(&DB_log_system_tables_exist) tables_exist = nullptr;
    decltype(&DB_log_system_tables_create) tables_create = nullptr;
    decltype(&DB_log_init) init = nullptr;
    decltype(&DB_log_open) open = nullptr;
    decltype(&DB_log_close) close = nullptr;
    decltype(&DB_log_add_id_list) add = nullptr;
    decltype(&DB_log_get_id_list) get = nullptr;
    decltype(&DB_log_delete) remove = nullptr;
    decltype(&DB_log_combine) combine = nullptr;
    const zylbench::DbLibrary* library = nullptr;
    DB_CONTEXT* ctx = nullptr;
};

bool take_log_calls(const zylbench::DbLibrary& l, LogCalls* c)
{
    void* h = l.handle;
    c->library = &l;
    return h != nullptr && zylbench::take_call(h, "DB_log_system_tables_exist", &c->tables_exist) &&
           zylbench::take_call(h, "DB_log_system_tables_create", &c->tables_create) &&
           zylbench::take_call(h, "DB_log_init", &c->init) &&
           zylbench::take_call(h, "DB_log_open", &c->open) &&
           zylbench::take_call(h, "DB_log_close", &c->close) &&
           zylbench::take_call(h, "DB_log_add_id_list", &c->add) &&
           zylbench::take_call(h, "DB_log_get_id_list", &c->get) &&
           zylbench::take_call(h, "DB_log_delete", &c->remove) &&
           zylbench::take_call(h, "DB_log_combine", &c->combine);
}

/* Logging started on ctx, the user's tables made when missing (committed). */
bool start_logging(LogCalls* c, DB_CONTEXT* ctx)
{
    c->ctx = ctx;
    if (ctx == nullptr)
        return false;
    const bool started = (c->tables_exist(ctx) == 0 || c->tables_create(ctx) == 0) &&
                         c->library->commit(ctx) == 0 && c->init(ctx) == 0 &&
                         c->library->commit(ctx) == 0;
    if (!started)
        std::fprintf(stderr, "logfiles: %s\n", c->library->xerr(ctx).err_msg1);
    return started;
}

/* The second library's instance in a database of its own (second_database()), with its
 * admin schema: the tables its open and the logfile tables' creation read. */
DB_CONTEXT* second_context(const char* schema)
{
    const std::string& db = second_database();
    PGconn* d = second_database_connection(zylbench::plain_connection());
    const std::string s = schema;
    const bool made = d != nullptr &&
                      run(d, "DROP SCHEMA IF EXISTS " + s +
                                 " CASCADE; CREATE SCHEMA " + s + "; CREATE TABLE " + s +
                                 ".version (major integer NOT NULL, minor integer NOT NULL, "
                                 "bugfix integer NOT NULL, description varchar(96) NOT NULL, "
                                 "release integer NOT NULL); INSERT INTO " +
                                 s + ".version VALUES (8, 1, 1, 'bench', 81100); CREATE TABLE " +
                                 s +
                                 ".dbtune (keyword varchar(32), parameter_name varchar(32), "
                                 "config_string text); CREATE SCHEMA IF NOT EXISTS " + user());
    PQfinish(d);
    if (!made)
        return nullptr;
    const zylbench::DbLibrary& l = zylbench::second_library();
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = schema;
    DB_CONTEXT* ctx = nullptr;
    /* the second library's database text is a character set: its sessions (the shared one
     * made on first use too) go to the environment's database, which stays its own while
     * the benchmark runs (the first library names its database itself) */
    setenv("PGDATABASE", db.c_str(), 1);
    const int32_t opened = l.open != nullptr ? l.open("", env("PGUSER"), env("PGPASSWORD"), &cb,
                                                      &ctx)
                                             : -1;
    return opened == 0 ? ctx : nullptr;
}

/* A first-library instance made anew in schema, with its DBTUNE table (which the logfile
 * tables' creation reads). */
DB_CONTEXT* first_context(const char* schema)
{
    PGconn* c = zylbench::plain_connection();
    if (c == nullptr || !run(c, "CREATE SCHEMA IF NOT EXISTS " + user()))
        return nullptr; /* the user's logfile tables live in it */
    DB_CONTEXT* ctx = zylbench::first_instance(schema);
    return ctx != nullptr && zylbench::import_keywords(schema) ? ctx : nullptr;
}

bool analyze_data(const std::string& database)
{
    PGconn* c = PQconnectdb(("dbname=" + database).c_str());
    if (PQstatus(c) != CONNECTION_OK)
        std::fprintf(stderr, "%s: %s", database.c_str(), PQerrorMessage(c));
    const bool ok = PQstatus(c) == CONNECTION_OK && analyze_data(c);
    PQfinish(c);
    return ok;
}

/* A record of a logfile of row ids of no registered table. */
LOGFILE id_list_record(const std::string& name)
{
    LOGFILE lf{};
    std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "%s", name.c_str());
    lf.flags = 3; /* persistent, row ids */
    lf.registration_id = -1;
    lf.registration.registration_id = -1;
    std::snprintf(lf.registration.rowid_column, sizeof lf.registration.rowid_column, "ROW_ID");
    return lf;
}

long library_add(const LogCalls& c, const std::string& name, const std::vector<int32_t>& ids)
{
    c.remove(c.ctx, name.c_str());
    LOGFILE lf = id_list_record(name);
    int32_t fd = 0;
    if (c.open(c.ctx, &lf, 3, &fd) != 0)
        return -1;
    for (size_t at = 0; at < ids.size(); at += kBatch) {
        const auto n = static_cast<int32_t>(std::min<size_t>(kBatch, ids.size() - at));
        if (c.add(c.ctx, fd, ids.data() + at, n) != 0)
            return -1;
    }
    const int32_t closed = c.close(c.ctx, fd);
    return closed == 0 && c.library->commit(c.ctx) == 0 ? static_cast<long>(ids.size()) : -1;
}

long library_read(const LogCalls& c, const std::string& name, std::vector<int32_t>* buffer)
{
    LOGFILE lf = id_list_record(name);
    int32_t fd = 0, n = 0;
    if (c.open(c.ctx, &lf, 0, &fd) != 0)
        return -1;
    long total = 0;
    int32_t rc = 0;
    while (rc == 0) {
        rc = c.get(c.ctx, fd, static_cast<int32_t>(buffer->size()), buffer->data(), &n);
        total += n;
    }
    c.close(c.ctx, fd);
    c.library->commit(c.ctx);
    return rc == VX_STREAM_FINISHED ? total : -1;
}

long library_combine(const LogCalls& c, int32_t op)
{
    c.remove(c.ctx, "BLL_R");
    int32_t count = 0;
    const int32_t rc = c.combine(c.ctx, "BLL_A", "BLL_B", "BLL_R", op, &count);
    return rc == 0 && c.library->commit(c.ctx) == 0 ? count : -1;
}

void BM_logfile_libraries(benchmark::State& state)
{
    if (!zylbench::have_server())
        return state.SkipWithError("no PostgreSQL server in the environment (PGHOST, PGUSER, ...)");
    setenv("ZYLHOME", zylbench::home().c_str(), 0);
    const std::string home_database = env("PGDATABASE");
    struct Restore {
        const std::string& database;
        ~Restore() { setenv("PGDATABASE", database.c_str(), 1); }
    } restore{home_database};
    static LogCalls libs[2];
    static bool ready = take_log_calls(zylbench::first_library(), &libs[0]) &&
                        take_log_calls(zylbench::second_library(), &libs[1]) &&
                        start_logging(&libs[0], first_context("zylbench_logl1")) &&
                        start_logging(&libs[1], second_context("zylbench_logl2"));
    if (!ready)
        return state.SkipWithError("a library's logfiles cannot be started");
    const std::vector<int32_t> a = random_ids(53, feature_count() / 2);
    const std::vector<int32_t> b = random_ids(54, feature_count() / 2);
    std::vector<int32_t> buffer(kBatch);
    const char* kSide[2] = {"first", "second"};
    Series add[2], read[2], meet[2], join[2];
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < 2; ++k) {
                const int lib = (round + k) % 2; /* the order turns each round */
                add[lib].add([&] { return library_add(libs[lib], "BLL_A", a); });
                read[lib].add([&] { return library_read(libs[lib], "BLL_A", &buffer); });
            }
        }
        for (int lib = 0; lib < 2; ++lib)
            if (library_add(libs[lib], "BLL_B", b) <= 0)
                return state.SkipWithError("the second input cannot be made");
        /* the inputs' ids counted by the planner, as a server's tables are between sessions
         * (outside the clock) */
        if (!analyze_data(zylbench::plain_connection()) || !analyze_data(second_database()))
            return state.SkipWithError("the data tables cannot be analyzed");
        for (int round = 0; round < kRounds; ++round)
            for (int k = 0; k < 2; ++k) {
                const int lib = (round + k) % 2;
                meet[lib].add([&] { return library_combine(libs[lib], VX_LOG_INTERSECT); });
                join[lib].add([&] { return library_combine(libs[lib], VX_LOG_UNION); });
            }
    }
    for (Series* pair : {add, read, meet, join})
        if (pair[0].done != pair[1].done || pair[0].done <= 0) {
            std::fprintf(stderr, "ids handled: %ld by the first, %ld by the second\n",
                         pair[0].done, pair[1].done);
            return state.SkipWithError("the libraries handled different numbers of ids");
        }
    const struct {
        const char* what;
        const Series* pair;
    } cases[] = {{"add", add}, {"read", read}, {"intersect", meet}, {"union", join}};
    for (const auto& c : cases) {
        for (int lib = 0; lib < 2; ++lib)
            state.counters[std::string(c.what) + "_" + kSide[lib] + "_per_s"] = c.pair[lib].m();
        state.counters[std::string(c.what) + "_second_over_first"] =
            c.pair[1].m() / std::max(c.pair[0].m(), 1.0);
    }
    state.counters["goal_second_over_first"] = 0.9;
}
BENCHMARK(BM_logfile_libraries)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
