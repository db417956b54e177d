/*
 * bench/raster_road_bench.cpp
 *    The raster road from a client program, by direct connect and through zylport over TCP,
 *    against PostGIS raster in the same cluster: the same 8-bit tiles on both sides, not
 *    deflated, one PostGIS tile per row (the hex form raster2pgsql writes, by COPY), NoData 0,
 *    a GiST index on ST_ConvexHull(rast).
 *
 *    Band: ZYLB_RASTER_SIZE pixels square (default 2,048) of smooth relief plus noise in 1 to
 *    255 from a fixed seed, in 128 x 128 tiles, its last tile column and row partly covered
 *    (the size is cut by 37 pixels).
 *
 *    BM_RasterLoadVsCopy     the band's base level loaded as a row's raster value, tiles per
 *                            second, against a COPY of the same tiles; goal at least 1.0 (our
 *                            load of deflated tiles over TCP beside: ours_deflated_tcp)
 *    BM_RasterPyramidLoadVsOverviews
 *                            the load with 3 nearest-neighbour pyramid levels against the COPY
 *                            plus ST_CreateOverview of factors 2, 4 and 8 with
 *                            'NearestNeighbor'; goal at least 2.0
 *    BM_RasterReadVsCursor   every level-0 tile of the band through a tile query, against a
 *                            libpq cursor over the PostGIS table reading rast::bytea (the raster
 *                            type has no binary output), FETCH 1000; goal at least 0.8 (the
 *                            deflated tiles read over TCP beside)
 *    BM_RasterLevelReadVsCursor/0, /3, /4
 *                            the window below at level 0 and 3, and the whole band at level 3,
 *                            against a cursor over the PostGIS tiles whose hulls meet it (level
 *                            3: a PostGIS table holding our level-3 tiles)
 *    BM_RasterReadSteps      where a small read's time goes: the level-3 window read 200 times
 *                            (ZYLB_READS) by direct connect and over TCP, the median ms of each
 *                            step (stream made, row query, execution, row fetch, tile query,
 *                            tiles, stream freed) beside the cursor's median ms of the same tiles
 *    BM_RasterConcurrentLoadVsCopy
 *                            4 clients loading the base level at once over TCP against 4 COPYs
 *                            at once, tiles per second of all four
 *    BM_RasterConcurrentReadVsCursor
 *                            8 readers of the whole band at once over TCP against 8 cursors
 *    BM_RasterWindowVsClip   a window of half the band's side at its centre assembled into
 *                            one image from the tile query of the tiles it meets, against
 *                            ST_Clip(ST_Union(rast), window) over the tiles whose hulls meet
 *                            it, read as bytea; goal at least 2.0
 *    BM_RasterStatisticsVsSummaryStats
 *                            the band's statistics with a direct histogram (commands 137 and
 *                            209), against ST_SummaryStatsAgg plus the per-value sums of
 *                            ST_ValueCount over the PostGIS tiles; goal at least 1.0
 *    BM_RasterInsertSmallVsLargeTable
 *                            one row with a raster value (16 x 16, one tile) inserted, with the
 *                            raster column's triggers, into a business table of 1,000 rows and
 *                            of ZYLB_BUSINESS_ROWS (default 1,000,000); median of 20 each; goal:
 *                            large / small within 2.0
 *    Each pair runs ZYLB_ROUNDS (default 5) interleaved rounds on a warm cache; the counters
 *    are medians and ratios ours / PostGIS. Our connections use raster buffers of 1 MiB.
 *
 *    Needs the PostgreSQL server in the environment with the postgis_raster extension in its
 *    database (scripts/pgtest makes it), and ZYLHOME at the build's home (see bench/README.md).
 */
#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_db.h"
#include "bench/client_bench.h"
#include "client/clnt.h"
#include "client/clraster.h"
#include "client/clstream.h"
#include "tests/client/clraster_stats.h"
#include "tests/support/postgis_raster.h"
#include "vx.h"

namespace {

using zylbench::median;

constexpr const char* kSchema = "rstroad";
constexpr const char* kInstance = "rstroad_zyl";
constexpr const char* kPostgis = "rstroad_pgis";
constexpr const char* kTable = "RST_ROAD";
constexpr int32_t kTile = 128;

int env_int(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

int32_t band_size()
{
    return env_int("ZYLB_RASTER_SIZE", 2048) - 37;
}

int32_t tiles_over(int32_t pixels)
{
    return (pixels + kTile - 1) / kTile;
}

/* The band's pixels, row-major: relief plus noise in 1 to 255, from seed 7. */
const std::vector<unsigned char>& band_pixels()
{
    static const std::vector<unsigned char> pixels = [] {
        const int32_t n = band_size();
        std::vector<unsigned char> p(static_cast<size_t>(n) * n);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-12, 12);
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const double relief = 128 + 90 * std::sin(x / 211.0) * std::cos(y / 173.0);
                p[static_cast<size_t>(y) * n + x] =
                    static_cast<unsigned char>(std::clamp(static_cast<int>(relief) + noise(rng), 1, 255));
            }
        return p;
    }();
    return pixels;
}

/* ---- our side ---- */

struct Lines {
    int32_t line = 0;
};

int32_t scanlines(void* user, void** data, int32_t* length, void** mask, int32_t* mask_length)
{
    auto* l = static_cast<Lines*>(user);
    const int32_t n = band_size();
    const int32_t count = std::min(kTile, n - l->line);
    *data = const_cast<unsigned char*>(band_pixels().data()) + static_cast<size_t>(l->line) * n;
    *length = count * n;
    *mask = nullptr;
    *mask_length = 0;
    l->line += count;
    return 0;
}

int32_t raster_column_create(VX_CONNECTION c)
{
    VX_RASCOLINFO r{};
    std::snprintf(r.table_name, sizeof r.table_name, "%s", kTable);
    std::snprintf(r.raster_column, sizeof r.raster_column, "IMAGE");
    r.minimum_id = 1;
    CHANLSYS* ch = c->channel;
    if (VXS_srvr_command(ch, 130) != 0 || CH_write_rastercolumn(ch, &r) != 0 || CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    return clnt_read_code(ch);
}

/* The table (ID, IMAGE) with row ids kept by the user in ID, and its raster column, made once
   per run on the fresh instance. */
bool make_table(VX_CONNECTION c)
{
    static int made = 0;
    if (made != 0)
        return made > 0;
    made = -1;
    VX_COLUMN_DEF cols[2] = {};
    std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "ID");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    std::snprintf(cols[1].column_name, sizeof cols[1].column_name, "IMAGE");
    cols[1].zyl_type = VX_INTEGER_TYPE;
    cols[1].nulls_allowed = 1;
    int32_t rc = VX_table_create(c, kTable, 2, cols, nullptr);
    VX_REGINFO r = nullptr;
    if (rc == 0 && (rc = VX_reginfo_create(&r)) == 0) {
        rc = VX_registration_get_info(c, kTable, r);
        if (rc == 0)
            rc = VX_reginfo_set_rowid_column(r, "ID", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER);
        if (rc == 0)
            rc = VX_registration_alter(c, r);
        VX_reginfo_free(r);
    }
    if (rc == 0)
        rc = raster_column_create(c);
    if (rc != 0)
        std::fprintf(stderr, "raster table: %d %s\n", rc, c->error.err_msg1);
    made = rc == 0 ? 1 : -1;
    return rc == 0;
}

/* An 8-bit one-band raster value of side x side pixels in tiles of tile, its lines from
   callback. */
VX_RASTERATTR raster_value(int32_t side, int32_t tile, int32_t levels,
                           VX_RASTER_DATA_CALLBACK callback, void* user)
{
    VX_RASTERATTR r{};
    r.first_word = 1;
    r.block_width = r.block_height = tile;
    r.image_width = r.image_height = side;
    r.band_count = 1;
    r.pixel_type = 8 << 3;
    r.pyramid_levels = levels;
    r.interpolation = 1;
    r.extent = VX_ENVELOPE{0.0, 0.0, side - 1.0, side - 1.0};
    r.data_callback = callback;
    r.user_data = user;
    return r;
}

/* Row `id` inserted with raster value r: seconds (0 on a failure). */
double insert_row(VX_CONNECTION c, int32_t id, VX_RASTERATTR* r)
{
    VX_STREAM s = nullptr;
    if (VX_stream_create(c, &s) != 0)
        return 0;
    const auto start = std::chrono::steady_clock::now();
    const char* columns[] = {"ID", "IMAGE"};
    int32_t rc = VX_stream_insert_table(s, kTable, 2, columns);
    int16_t present = 2;
    if (rc == 0)
        rc = VX_stream_bind_input_column(s, 1, &id, &present);
    if (rc == 0)
        rc = VX_stream_bind_input_column(s, 2, r, &present);
    if (rc == 0)
        rc = VX_stream_execute(s);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    if (rc != 0)
        std::fprintf(stderr, "insert: %d %s %s\n", rc, s->error.err_msg1, s->error.err_msg2);
    VX_stream_free(s);
    return rc == 0 ? d.count() : 0;
}

/* Row `id` inserted with the band as its raster (its tiles deflated when asked): level-0 tiles
   per second (0 on a failure). */
double load(VX_CONNECTION c, int32_t id, int32_t levels, bool deflated = false)
{
    Lines lines;
    VX_RASTERATTR r = raster_value(band_size(), kTile, levels, scanlines, &lines);
    r.compression_type = deflated ? 1 : 0;
    const double seconds = insert_row(c, id, &r);
    return seconds > 0 ? tiles_over(band_size()) * tiles_over(band_size()) / seconds : 0;
}

/* The table's rows deleted, their rasters with them (none to delete is no failure). */
bool delete_rows(VX_CONNECTION c)
{
    VX_STREAM d = nullptr;
    if (VX_stream_create(c, &d) != 0)
        return false;
    const int32_t rc = VX_stream_delete_from_table(d, kTable, "ID > 0");
    VX_stream_free(d);
    return rc == 0 || rc == VX_NO_ROWS_DELETED;
}

/* Which tiles a read takes: row `id`'s at `level`, of the tile window (columns and rows from
   first to last, -1: all). */
struct TileRead {
    int32_t first = -1, last = -1;
    int32_t level = 0;
    int32_t id = 1;
};

/* The steps of a read, in milliseconds: the stream made, the row's query, its execution, the
   row fetched, the tile query, the tiles, the stream freed. */
constexpr int kSteps = 7;
constexpr const char* kStepNames[kSteps] = {"create", "query", "execute", "fetch",
                                            "tile_query", "tiles", "free"};
using Steps = std::array<double, kSteps>;

/* Ends a step of a read: its milliseconds into (*steps)[step] when steps are asked for. */
void step_done(Steps* steps, int step, std::chrono::steady_clock::time_point* since)
{
    const auto now = std::chrono::steady_clock::now();
    if (steps != nullptr)
        (*steps)[static_cast<size_t>(step)] = std::chrono::duration<double, std::milli>(now - *since).count();
    *since = now;
}

/* The tiles of the read, each handed to take (with steps, the milliseconds of each step). The
   tile count, -1 on a failure. */
int64_t read_tiles(VX_CONNECTION c, const TileRead& read,
                   const std::function<void(const RASTER_TILE&)>& take, Steps* steps = nullptr)
{
    auto since = std::chrono::steady_clock::now();
    VX_STREAM q = nullptr;
    if (VX_stream_create(c, &q) != 0)
        return -1;
    step_done(steps, 0, &since);
    const char* columns[] = {"ID", "IMAGE"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    VX_sql_construct_alloc(1, &construct);
    std::snprintf(construct->tables[0], 64, "%s", kTable);
    construct->where = strdup(("ID = " + std::to_string(read.id)).c_str());
    int64_t tiles = VX_stream_query(q, 2, columns, construct) == 0 ? 0 : -1;
    VX_sql_construct_free(construct);
    step_done(steps, 1, &since);
    if (tiles == 0 && VX_stream_execute(q) != 0)
        tiles = -1;
    step_done(steps, 2, &since);
    if (tiles == 0 && VX_stream_fetch(q) != 0)
        tiles = -1;
    step_done(steps, 3, &since);
    VX_RASCONSTRAINT k{};
    k.level_of_detail = read.level;
    if (read.first >= 0) {
        k.area_flag = 1;
        k.min_column = k.min_row = read.first;
        k.max_column = k.max_row = read.last;
    }
    if (tiles == 0 && stream_query_raster_tile(q, &k) != 0)
        tiles = -1;
    step_done(steps, 4, &since);
    while (tiles >= 0) {
        RASTER_TILE t{};
        const int32_t rc = stream_fetch_raster_tile(q, &t);
        if (rc == VX_STREAM_FINISHED)
            break;
        if (rc != 0) {
            std::fprintf(stderr, "tile fetch: %d %s\n", rc, q->error.err_msg1);
            tiles = -1;
            break;
        }
        take(t);
        ++tiles;
    }
    step_done(steps, 5, &since);
    VX_stream_free(q);
    step_done(steps, 6, &since);
    return tiles;
}

/* ---- PostGIS ---- */

/* The COPY text of the band's tiles, one per line, made once. */
const std::string& copy_text()
{
    static const std::string text = [] {
        const int32_t n = band_size();
        std::string t;
        for (int32_t r = 0; r * kTile < n; ++r)
            for (int32_t c = 0; c * kTile < n; ++c) {
                const int32_t w = std::min(kTile, n - c * kTile), h = std::min(kTile, n - r * kTile);
                t += zyltest::postgis_raster_hex(band_pixels().data() + static_cast<size_t>(r) * kTile * n + c * kTile,
                                 n, w, h, 1000.0 + c * kTile, 1000.0 - r * kTile);
                t += '\n';
            }
        return t;
    }();
    return text;
}

/* Table `name` of the PostGIS schema made anew (the schema first when `fresh`). */
bool make_postgis_table(PGconn* pg, const std::string& name, bool fresh)
{
    const std::string table = std::string(kPostgis) + "." + name;
    return zylbench::exec(pg, (fresh ? std::string("DROP SCHEMA IF EXISTS ") + kPostgis +
                                           " CASCADE; CREATE SCHEMA " + kPostgis + "; "
                                     : std::string()) +
                                  "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                                  " (rid serial PRIMARY KEY, rast raster)");
}

/* COPY of the lines into the (empty) table, then its hull index: seconds (0 on a failure). */
double copy_into(PGconn* pg, const std::string& name, const std::string& lines)
{
    const std::string table = std::string(kPostgis) + "." + name;
    const auto start = std::chrono::steady_clock::now();
    PGresult* r = PQexec(pg, ("COPY " + table + " (rast) FROM STDIN").c_str());
    const bool started = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (!started || PQputCopyData(pg, lines.data(), static_cast<int>(lines.size())) != 1 ||
        PQputCopyEnd(pg, nullptr) != 1)
        return 0;
    r = PQgetResult(pg);
    const bool copied = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    while ((r = PQgetResult(pg)) != nullptr)
        PQclear(r);
    const bool ok = copied && zylbench::exec(pg, "CREATE INDEX ON " + table + " USING gist (ST_ConvexHull(rast))");
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    if (!ok)
        std::fprintf(stderr, "copy: %s\n", PQerrorMessage(pg));
    return ok ? d.count() : 0;
}

/* The PostGIS table emptied and COPYed again (with the hull index, and overviews when asked):
   tiles per second. */
double copy_tiles(PGconn* pg, bool overviews)
{
    if (!make_postgis_table(pg, "tiles", true))
        return 0;
    const auto start = std::chrono::steady_clock::now();
    bool ok = copy_into(pg, "tiles", copy_text()) > 0;
    if (ok && overviews)
        ok = zylbench::exec(pg, "SELECT AddRasterConstraints('" + std::string(kPostgis) +
                                    "'::name, 'tiles'::name, 'rast'::name); SELECT ST_CreateOverview('" +
                                    kPostgis + ".tiles'::regclass, 'rast', f, 'NearestNeighbor') FROM "
                                    "unnest(ARRAY[2, 4, 8]) f");
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    if (!ok)
        std::fprintf(stderr, "copy: %s\n", PQerrorMessage(pg));
    return ok ? tiles_over(band_size()) * tiles_over(band_size()) / d.count() : 0;
}

/* Every tile of a PostGIS table (with `where`, those it keeps) read through a cursor as
   bytea: tiles per second. */
double cursor_tiles(PGconn* pg, const std::string& name = "tiles", const std::string& where = "")
{
    const auto start = std::chrono::steady_clock::now();
    int64_t rows = 0;
    bool ok = zylbench::exec(pg, std::string("BEGIN; DECLARE t NO SCROLL CURSOR FOR SELECT rid, "
                                             "rast::bytea FROM ") + kPostgis + "." + name +
                                     (where.empty() ? "" : " WHERE " + where));
    while (ok) {
        PGresult* r = PQexecParams(pg, "FETCH 1000 FROM t", 0, nullptr, nullptr, nullptr, nullptr, 1);
        ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        const int n = ok ? PQntuples(r) : 0;
        for (int i = 0; i < n; ++i)
            benchmark::DoNotOptimize(PQgetvalue(r, i, 1)[PQgetlength(r, i, 1) - 1]);
        rows += n;
        PQclear(r);
        if (n == 0)
            break;
    }
    ok = zylbench::exec(pg, "COMMIT") && ok;
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return ok ? static_cast<double>(rows) / d.count() : 0;
}

/* The window as one image by ST_Clip(ST_Union(...)): seconds (0 on a failure). */
double clip_window(PGconn* pg, int32_t x0, int32_t side)
{
    const std::string window = "ST_MakeEnvelope(" + std::to_string(1000 + x0) + ", " +
                               std::to_string(1000 - x0 - side) + ", " +
                               std::to_string(1000 + x0 + side) + ", " + std::to_string(1000 - x0) + ")";
    const auto start = std::chrono::steady_clock::now();
    PGresult* r = PQexecParams(pg, ("SELECT ST_Clip(ST_Union(rast), " + window + ")::bytea FROM " +
                                    kPostgis + ".tiles WHERE ST_Intersects(ST_ConvexHull(rast), " +
                                    window + ")").c_str(),
                               0, nullptr, nullptr, nullptr, nullptr, 1);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                    PQgetlength(r, 0, 0) > side * side;
    if (!ok)
        std::fprintf(stderr, "clip: %s\n", PQerrorMessage(pg));
    PQclear(r);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return ok ? d.count() : 0;
}

/* The window as one image from our tile query: seconds (0 on a failure). */
double assemble_window(VX_CONNECTION c, int32_t x0, int32_t side)
{
    std::vector<unsigned char> image(static_cast<size_t>(side) * side, 0);
    const auto start = std::chrono::steady_clock::now();
    const int32_t first = x0 / kTile, last = (x0 + side - 1) / kTile;
    const int64_t tiles = read_tiles(c, {first, last}, [&](const RASTER_TILE& t) {
        for (int32_t y = 0; y < kTile; ++y) {
            const int32_t wy = t.row_nbr * kTile + y - x0;
            if (wy < 0 || wy >= side)
                continue;
            for (int32_t x = 0; x < kTile; ++x) {
                const int32_t wx = t.col_nbr * kTile + x - x0;
                if (wx >= 0 && wx < side)
                    image[static_cast<size_t>(wy) * side + wx] = t.pixels[y * kTile + x];
            }
        }
    });
    benchmark::DoNotOptimize(image.data());
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return tiles > 0 ? d.count() : 0;
}

/* ---- the pairs ---- */

struct Sides {
    std::unique_ptr<svrclient::Zylport> port;
    VX_CONNECTION direct = nullptr;
    VX_CONNECTION tcp = nullptr;
    PGconn* pg = nullptr;
    ~Sides()
    {
        VX_connection_free(direct);
        VX_connection_free(tcp);
        PQfinish(pg);
    }
};

/* Raster buffers of 1 MiB (64 tiles) a round trip, as the cursor takes 1000 rows a FETCH. */
bool wide_buffers(VX_CONNECTION c)
{
    VX_STREAM_SPEC spec{};
    if (c == nullptr || VX_connection_get_stream_spec(c, &spec) != 0)
        return false;
    spec.raster_buffer_size = 1 << 20;
    return VX_connection_set_stream_spec(c, &spec) == 0;
}

bool open_sides(Sides* s)
{
    static int ready = 0;
    if (ready == 0) {
        ready = -1;
        PGconn* c = zylbench::have_server() ? zylbench::pg_connect(false) : nullptr;
        /* an earlier run's table and the raster tables of its instance's raster columns go
           with the instance: a fresh one numbers its raster columns from 1 again */
        const std::string earlier =
            std::string("DO $$ DECLARE r record; BEGIN IF to_regclass('") + kSchema +
            ".zyl_raster_columns') IS NOT NULL THEN FOR r IN SELECT rastercolumn_id AS id FROM " +
            kSchema + ".zyl_raster_columns LOOP EXECUTE format('DROP TABLE IF EXISTS zyl_ras_%1$s, "
            "zyl_bnd_%1$s, zyl_aux_%1$s, zyl_blk_%1$s CASCADE', r.id); END LOOP; END IF; END $$; "
            "DROP TABLE IF EXISTS rst_road CASCADE";
        const bool ok = c != nullptr && zylbench::exec(c, earlier) &&
                        zylbench::exec(c, std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE") &&
                        zylbench::make_instance(kSchema, kInstance) && zylbench::import_keywords(kSchema);
        PQfinish(c);
        ready = ok ? 1 : -1;
    }
    if (ready < 0)
        return false;
    s->port = zylbench::start_zylport(kInstance, kSchema);
    s->direct = zylbench::zyl_connect(kSchema, true, 0);
    s->tcp = s->port != nullptr ? zylbench::zyl_connect(kSchema, false, s->port->port()) : nullptr;
    s->pg = zylbench::pg_connect(false);
    return wide_buffers(s->direct) && wide_buffers(s->tcp) && s->pg != nullptr && make_table(s->direct);
}

void report(benchmark::State& state, const char* ours, const std::vector<double>& d,
            const std::vector<double>& t, const char* theirs, const std::vector<double>& p,
            bool seconds)
{
    state.counters[std::string(ours) + "_direct"] = median(d);
    state.counters[std::string(ours) + "_tcp"] = median(t);
    state.counters[theirs] = median(p);
    const double pm = std::max(median(p), 1e-12);
    state.counters["direct_ratio"] = seconds ? pm / std::max(median(d), 1e-12) : median(d) / pm;
    state.counters["tcp_ratio"] = seconds ? pm / std::max(median(t), 1e-12) : median(t) / pm;
    state.counters["tiles"] = tiles_over(band_size()) * tiles_over(band_size());
}

void load_pair(benchmark::State& state, int32_t levels)
{
    Sides s;
    if (!open_sides(&s)) {
        state.SkipWithError("no PostgreSQL server, postgis_raster or instance (see bench/README.md)");
        return;
    }
    std::vector<double> d, t, p, deflated;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            d.push_back(load(s.direct, 1, levels));
            delete_rows(s.direct);
            p.push_back(copy_tiles(s.pg, levels > 0));
            t.push_back(load(s.tcp, 1, levels));
            delete_rows(s.direct);
            deflated.push_back(load(s.tcp, 1, levels, true));
            delete_rows(s.direct);
        }
    }
    report(state, "ours_tiles_per_s", d, t, "postgis_tiles_per_s", p, false);
    state.counters["ours_deflated_tcp"] = median(deflated);
}

void BM_RasterLoadVsCopy(benchmark::State& state)
{
    load_pair(state, 0);
}
BENCHMARK(BM_RasterLoadVsCopy)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_RasterPyramidLoadVsOverviews(benchmark::State& state)
{
    load_pair(state, 3);
}
BENCHMARK(BM_RasterPyramidLoadVsOverviews)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* The rows the reads take: 1 the band, 2 the band deflated, 3 the band with 3 levels. */
constexpr int32_t kPlainRow = 1, kDeflatedRow = 2, kLevelsRow = 3;

/* Row 3's level-3 tiles as the COPY text of a PostGIS table (their pixel sections, upper-left
   corner (col x tile, -row x tile)); empty on a failure. */
std::string level3_copy_text(VX_CONNECTION c)
{
    std::string text;
    TileRead level3;
    level3.level = 3;
    level3.id = kLevelsRow;
    const int64_t tiles = read_tiles(c, level3, [&](const RASTER_TILE& t) {
        if (t.data_length < kTile * kTile)
            return;
        text += zyltest::postgis_raster_hex(t.pixels, kTile, kTile, kTile, t.col_nbr * kTile, -t.row_nbr * kTile);
        text += '\n';
    });
    return tiles > 0 ? text : std::string();
}

/* The band loaded once on both sides, then the reads; with `all`, rows 2 and 3 too and the
   PostGIS table `level3` holding row 3's level-3 tiles. */
bool loaded(Sides* s, bool all = false)
{
    if (!open_sides(s) || !delete_rows(s->direct) || load(s->direct, kPlainRow, 0) <= 0 ||
        copy_tiles(s->pg, false) <= 0)
        return false;
    if (all && (load(s->direct, kDeflatedRow, 0, true) <= 0 || load(s->direct, kLevelsRow, 3) <= 0 ||
                !make_postgis_table(s->pg, "level3", false) ||
                copy_into(s->pg, "level3", level3_copy_text(s->direct)) <= 0))
        return false;
    std::vector<std::string> tables = {std::string(kPostgis) + ".tiles"};
    if (all)
        tables.push_back(std::string(kPostgis) + ".level3");
    return zylbench::vacuum_analyze(s->pg, tables);
}

/* The read's tiles per second (0 on a failure). */
double tiles_per_second(VX_CONNECTION c, const TileRead& read)
{
    const auto start = std::chrono::steady_clock::now();
    int64_t bytes = 0;
    const int64_t tiles = read_tiles(c, read, [&](const RASTER_TILE& t) { bytes += t.data_length; });
    benchmark::DoNotOptimize(bytes);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return tiles > 0 ? static_cast<double>(tiles) / d.count() : 0;
}

void BM_RasterReadVsCursor(benchmark::State& state)
{
    Sides s;
    if (!loaded(&s, true)) {
        state.SkipWithError("no PostgreSQL server, postgis_raster or instance (see bench/README.md)");
        return;
    }
    TileRead deflated;
    deflated.id = kDeflatedRow;
    std::vector<double> d, t, p, dd;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            d.push_back(tiles_per_second(s.direct, {}));
            p.push_back(cursor_tiles(s.pg));
            t.push_back(tiles_per_second(s.tcp, {}));
            dd.push_back(tiles_per_second(s.tcp, deflated));
        }
    }
    report(state, "ours_tiles_per_s", d, t, "postgis_tiles_per_s", p, false);
    state.counters["ours_deflated_tcp"] = median(dd);
}
BENCHMARK(BM_RasterReadVsCursor)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* The window of half the band's side at its centre in PostGIS coordinates of a level (the
   level-3 table counts pixels of its own, from 0). */
std::string postgis_window(int32_t level)
{
    const int32_t side = band_size() / 2, x0 = band_size() / 4;
    if (level == 0)
        return "ST_MakeEnvelope(" + std::to_string(1000 + x0) + ", " + std::to_string(1000 - x0 - side) + ", " +
               std::to_string(1000 + x0 + side) + ", " + std::to_string(1000 - x0) + ")";
    const int32_t f = 1 << level;
    return "ST_MakeEnvelope(" + std::to_string(x0 / f) + ", " + std::to_string(-(x0 + side) / f) + ", " +
           std::to_string((x0 + side) / f) + ", " + std::to_string(-x0 / f) + ")";
}

/* Tiles per second of the window at level 0 or 3 (Arg), and with Arg 4 of the whole band at
   level 3, against a cursor over the PostGIS tiles whose hulls meet it (level 3: the table of
   our level-3 tiles). */
void BM_RasterLevelReadVsCursor(benchmark::State& state)
{
    Sides s;
    if (!loaded(&s, true)) {
        state.SkipWithError("no PostgreSQL server, postgis_raster or instance (see bench/README.md)");
        return;
    }
    const bool whole = state.range(0) == 4;
    const int32_t level = whole ? 3 : static_cast<int32_t>(state.range(0));
    const int32_t f = 1 << level, x0 = band_size() / 4, side = band_size() / 2;
    TileRead read;
    read.id = level == 0 ? kPlainRow : kLevelsRow;
    read.level = level;
    if (!whole) {
        read.first = x0 / f / kTile;
        read.last = (x0 + side - 1) / f / kTile;
    }
    const std::string table = level == 0 ? "tiles" : "level3";
    const std::string where = whole ? "" : "ST_Intersects(ST_ConvexHull(rast), " + postgis_window(level) + ")";
    std::vector<double> d, t, p;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            d.push_back(tiles_per_second(s.direct, read));
            p.push_back(cursor_tiles(s.pg, table, where));
            t.push_back(tiles_per_second(s.tcp, read));
        }
    }
    report(state, "ours_tiles_per_s", d, t, "postgis_tiles_per_s", p, false);
    int64_t count = 0;
    read_tiles(s.direct, read, [&](const RASTER_TILE&) { ++count; });
    state.counters["tiles"] = static_cast<double>(count);
}
BENCHMARK(BM_RasterLevelReadVsCursor)->Arg(0)->Arg(3)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* Where a small read's time goes: the window of level 3 (2 x 2 tiles) read ZYLB_READS times
   (200) by direct connect and over TCP, the median milliseconds of each step, beside the
   median milliseconds of the cursor's whole read of the same tiles. */
void BM_RasterReadSteps(benchmark::State& state)
{
    Sides s;
    if (!loaded(&s, true)) {
        state.SkipWithError("no PostgreSQL server, postgis_raster or instance (see bench/README.md)");
        return;
    }
    const int32_t f = 8, x0 = band_size() / 4, side = band_size() / 2;
    TileRead read;
    read.id = kLevelsRow;
    read.level = 3;
    read.first = x0 / f / kTile;
    read.last = (x0 + side - 1) / f / kTile;
    const std::string where = "ST_Intersects(ST_ConvexHull(rast), " + postgis_window(3) + ")";
    std::array<std::vector<double>, kSteps> d, t;
    std::vector<double> p, whole_d, whole_t;
    for (auto _ : state) {
        for (int i = 0; i < env_int("ZYLB_READS", 200); ++i) {
            for (VX_CONNECTION c : {s.direct, s.tcp}) {
                Steps x{};
                if (read_tiles(c, read, [](const RASTER_TILE&) {}, &x) <= 0) {
                    state.SkipWithError("a tile read failed");
                    return;
                }
                auto& sides = c == s.direct ? d : t;
                for (int k = 0; k < kSteps; ++k)
                    sides[static_cast<size_t>(k)].push_back(x[static_cast<size_t>(k)]);
                (c == s.direct ? whole_d : whole_t).push_back(std::accumulate(x.begin(), x.end(), 0.0));
            }
            const auto start = std::chrono::steady_clock::now();
            if (cursor_tiles(s.pg, "level3", where) <= 0) {
                state.SkipWithError("the cursor read failed");
                return;
            }
            p.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    for (int k = 0; k < kSteps; ++k) {
        state.counters[std::string("direct_") + kStepNames[k] + "_ms"] = median(d[static_cast<size_t>(k)]);
        state.counters[std::string("tcp_") + kStepNames[k] + "_ms"] = median(t[static_cast<size_t>(k)]);
    }
    state.counters["direct_read_ms"] = median(whole_d);
    state.counters["tcp_read_ms"] = median(whole_t);
    state.counters["postgis_read_ms"] = median(p);
}
BENCHMARK(BM_RasterReadSteps)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* ---- several clients at once ---- */

/* Runs work(i) for i in 0 .. n - 1 on threads of their own: the wall time in seconds. */
double at_once(int n, const std::function<bool(int)>& work)
{
    std::vector<std::thread> threads;
    std::vector<char> ok(static_cast<size_t>(n), 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] { ok[static_cast<size_t>(i)] = work(i) ? 1 : 0; });
    for (std::thread& t : threads)
        t.join();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return std::all_of(ok.begin(), ok.end(), [](char k) { return k != 0; }) ? d.count() : 0;
}

/* n connections through the zylport (a zylwork each) and n libpq connections. */
struct Crowd {
    std::vector<VX_CONNECTION> ours;
    std::vector<PGconn*> theirs;
    ~Crowd()
    {
        for (VX_CONNECTION c : ours)
            VX_connection_free(c);
        for (PGconn* c : theirs)
            PQfinish(c);
    }
};

bool gather(const Sides& s, int n, Crowd* crowd)
{
    for (int i = 0; i < n; ++i) {
        crowd->ours.push_back(zylbench::zyl_connect(kSchema, false, s.port->port()));
        crowd->theirs.push_back(zylbench::pg_connect(false));
        if (!wide_buffers(crowd->ours.back()) || crowd->theirs.back() == nullptr)
            return false;
    }
    return true;
}

/* The medians of tiles per second of ours over TCP and of PostGIS, their ratio, and how many
   clients ran at once. */
void report_crowd(benchmark::State& state, const std::vector<double>& t, const std::vector<double>& p, int clients)
{
    state.counters["ours_tiles_per_s_tcp"] = median(t);
    state.counters["postgis_tiles_per_s"] = median(p);
    state.counters["tcp_ratio"] = median(t) / std::max(median(p), 1e-12);
    state.counters["clients"] = clients;
}

/* 4 clients loading the band's base level at once over TCP (rows of their own) against 4
   COPYs at once into tables of their own: tiles per second of all four. */
void BM_RasterConcurrentLoadVsCopy(benchmark::State& state)
{
    constexpr int kClients = 4;
    Sides s;
    Crowd crowd;
    if (!open_sides(&s) || !gather(s, kClients, &crowd)) {
        state.SkipWithError("no PostgreSQL server, postgis_raster or instance (see bench/README.md)");
        return;
    }
    const double tiles = static_cast<double>(kClients) * tiles_over(band_size()) * tiles_over(band_size());
    std::vector<double> t, p;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            delete_rows(s.direct);
            const double ours = at_once(kClients, [&](int i) { return load(crowd.ours[static_cast<size_t>(i)], 10 + i, 0) > 0; });
            t.push_back(ours > 0 ? tiles / ours : 0);
            bool made = true;
            for (int i = 0; i < kClients; ++i)
                made = make_postgis_table(s.pg, "copy" + std::to_string(i), false) && made;
            const double theirs = made ? at_once(kClients, [&](int i) {
                return copy_into(crowd.theirs[static_cast<size_t>(i)], "copy" + std::to_string(i), copy_text()) > 0;
            }) : 0;
            p.push_back(theirs > 0 ? tiles / theirs : 0);
        }
    }
    delete_rows(s.direct);
    report_crowd(state, t, p, kClients);
}
BENCHMARK(BM_RasterConcurrentLoadVsCopy)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* 8 readers of the whole band at once over TCP against 8 libpq cursors at once over the
   PostGIS tiles: tiles per second of all eight. */
void BM_RasterConcurrentReadVsCursor(benchmark::State& state)
{
    constexpr int kReaders = 8;
    Sides s;
    Crowd crowd;
    if (!loaded(&s) || !gather(s, kReaders, &crowd)) {
        state.SkipWithError("no PostgreSQL server, postgis_raster or instance (see bench/README.md)");
        return;
    }
    const double tiles = static_cast<double>(kReaders) * tiles_over(band_size()) * tiles_over(band_size());
    std::vector<double> t, p;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            const double ours = at_once(kReaders, [&](int i) { return tiles_per_second(crowd.ours[static_cast<size_t>(i)], {}) > 0; });
            t.push_back(ours > 0 ? tiles / ours : 0);
            const double theirs = at_once(kReaders, [&](int i) { return cursor_tiles(crowd.theirs[static_cast<size_t>(i)]) > 0; });
            p.push_back(theirs > 0 ? tiles / theirs : 0);
        }
    }
    report_crowd(state, t, p, kReaders);
}
BENCHMARK(BM_RasterConcurrentReadVsCursor)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_RasterWindowVsClip(benchmark::State& state)
{
    Sides s;
    if (!loaded(&s)) {
        state.SkipWithError("no PostgreSQL server, postgis_raster or instance (see bench/README.md)");
        return;
    }
    const int32_t side = band_size() / 2, x0 = band_size() / 4;
    std::vector<double> d, t, p;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            d.push_back(assemble_window(s.direct, x0, side));
            p.push_back(clip_window(s.pg, x0, side));
            t.push_back(assemble_window(s.tcp, x0, side));
        }
    }
    /* seconds here: the ratios are PostGIS's time over ours */
    report(state, "ours_s", d, t, "postgis_s", p, true);
}
BENCHMARK(BM_RasterWindowVsClip)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* ---- band statistics ---- */

/* Our statistics of row 1's band (a direct histogram) by the raster band commands: seconds. */
double our_statistics(VX_CONNECTION c, int32_t column, int32_t band)
{
    const auto start = std::chrono::steady_clock::now();
    VXS_rasterband_stats* s = cltest::band_statistics(c, column, band);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    const bool ok = s != nullptr && s->count == 256;
    VXS_rasterband_stats_free(s);
    return ok ? d.count() : 0;
}

/* ST_SummaryStatsAgg and the per-value sums of ST_ValueCount over the PostGIS tiles: seconds. */
double postgis_statistics(PGconn* pg)
{
    const std::string tiles = std::string(kPostgis) + ".tiles";
    const auto start = std::chrono::steady_clock::now();
    const std::string summary = zylbench::text_of(pg, "SELECT ST_SummaryStatsAgg(rast, 1, true)::text FROM " + tiles);
    PGresult* r = PQexec(pg, ("SELECT (vc).value, sum((vc).count) FROM (SELECT ST_ValueCount(rast, 1, "
                              "true) vc FROM " + tiles + ") a GROUP BY 1").c_str());
    const bool ok = !summary.empty() && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
    PQclear(r);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return ok ? d.count() : 0;
}

void BM_RasterStatisticsVsSummaryStats(benchmark::State& state)
{
    Sides s;
    if (!loaded(&s)) {
        state.SkipWithError("no PostgreSQL server, postgis_raster or instance (see bench/README.md)");
        return;
    }
    const int32_t column = std::atoi(
        zylbench::text_of(s.pg, std::string("SELECT max(rastercolumn_id) FROM ") + kSchema +
                                    ".zyl_raster_columns").c_str());
    const int32_t band = std::atoi(
        zylbench::text_of(s.pg, "SELECT max(rasterband_id) FROM zyl_bnd_" + std::to_string(column)).c_str());
    std::vector<double> d, t, p;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            d.push_back(our_statistics(s.direct, column, band));
            p.push_back(postgis_statistics(s.pg));
            t.push_back(our_statistics(s.tcp, column, band));
        }
    }
    /* seconds here: the ratios are PostGIS's time over ours */
    report(state, "ours_s", d, t, "postgis_s", p, true);
}
BENCHMARK(BM_RasterStatisticsVsSummaryStats)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* ---- one row with a raster into a small and a large business table ---- */

int32_t tiny_lines(void* user, void** data, int32_t* length, void** mask, int32_t* mask_length)
{
    auto* pixels = static_cast<std::vector<unsigned char>*>(user);
    *data = pixels->data();
    *length = static_cast<int32_t>(pixels->size());
    *mask = nullptr;
    *mask_length = 0;
    return 0;
}

/* Row id inserted with a 16 x 16 raster of one tile: seconds (0 on a failure). */
double insert_one(VX_CONNECTION c, int32_t id)
{
    std::vector<unsigned char> pixels(256, 9);
    VX_RASTERATTR r = raster_value(16, 16, 0, tiny_lines, &pixels);
    return insert_row(c, id, &r);
}

/* The business table grown to rows rows without rasters (ids from 10,000,001). */
bool grow_table(PGconn* pg, int32_t rows)
{
    return zylbench::exec(pg, "INSERT INTO rst_road (id) SELECT 10000000 + g FROM "
                              "generate_series((SELECT count(*) FROM rst_road) + 1, " +
                              std::to_string(rows) + ") g; ANALYZE rst_road");
}

void BM_RasterInsertSmallVsLargeTable(benchmark::State& state)
{
    Sides s;
    if (!open_sides(&s) || !delete_rows(s.direct)) {
        state.SkipWithError("no PostgreSQL server, postgis_raster or instance (see bench/README.md)");
        return;
    }
    const int32_t large = env_int("ZYLB_BUSINESS_ROWS", 1000000);
    std::vector<double> small_table, large_table;
    int32_t id = 1;
    for (auto _ : state) {
        if (!grow_table(s.pg, 1000))
            return state.SkipWithError("the business rows could not be made");
        for (int k = 0; k < 20; ++k)
            small_table.push_back(insert_one(s.direct, id++));
        if (!grow_table(s.pg, large))
            return state.SkipWithError("the business rows could not be made");
        for (int k = 0; k < 20; ++k)
            large_table.push_back(insert_one(s.direct, id++));
    }
    state.counters["small_table_s"] = median(small_table);
    state.counters["large_table_s"] = median(large_table);
    state.counters["large_over_small"] = median(large_table) / std::max(median(small_table), 1e-12);
    zylbench::exec(s.pg, "DELETE FROM rst_road WHERE id > 10000000");
}
BENCHMARK(BM_RasterInsertSmallVsLargeTable)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
