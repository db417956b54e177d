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
 *    BM_RasterReadSteps/0, /1
 *                            where a read's time goes: the level-3 window read 200 times, and
 *                            the whole band 50 times (ZYLB_READS), by direct connect and over
 *                            TCP, the median ms of each step (stream made, row query,
 *                            execution, row fetch, tile query, tiles, stream freed) beside the
 *                            cursor's median ms of the same tiles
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
 *    Each pair runs ZYLB_ROUNDS (default 5) interleaved rounds on a warm cache, the order of
 *    the sides turning each round; the counters are medians and ratios ours / PostGIS. Our
 *    connections use raster buffers of 1 MiB.
 *
 *    Every pair also runs the second database library in the same rounds (the concurrent
 *    ones over TCP only): an instance of its own (rstroad_ora) reached by direct connect and through
 *    zylportora8i over TCP, its business table RST_ROAD2 with the same raster column, its
 *    raster column ids from 1001 so that its raster tables lie beside the first library's in
 *    the login's schema. Its counters carry "second_"; second_vs_first_* is its speed over
 *    the first library's on the same road (goal at least 0.9).
 *
 *    ZYLB_BLOCK_STORAGE (extended, external, main or plain) sets the storage of both
 *    libraries' block_data columns after their raster columns are made, to measure what
 *    PostgreSQL's own compression attempt on the tiles costs; unset, the libraries' own
 *    (external). ZYLB_POSTGIS_STORAGE does the same for the PostGIS tables' raster column
 *    (unset: external, its best; "extended" is the raster type's own).
 *    The PostGIS cursors are planned for all their rows (cursor_tuple_fraction 1), and every
 *    pair's label shows the storage of the block_data columns and the scan of the PostGIS
 *    statement's plan.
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
#include "bench/bench_ora_layers.h"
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
constexpr const char* kOraSchema = "rstroad_ora";
constexpr const char* kOraTable = "RST_ROAD2";
/* the second library's first raster column id: its raster tables' names (ZYL_RAS_<id>, ...)
   must not meet the first library's in the login's schema */
constexpr int32_t kOraFirstColumn = 1001;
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

/* A road to one of the libraries: its connection and the business table it keeps the rasters
   in. */
struct Road {
    VX_CONNECTION c = nullptr;
    const char* table = kTable;
};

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

int32_t raster_column_create(VX_CONNECTION c, const char* table)
{
    VX_RASCOLINFO r{};
    std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
    std::snprintf(r.raster_column, sizeof r.raster_column, "IMAGE");
    r.minimum_id = 1;
    CHANLSYS* ch = c->channel;
    if (VXS_srvr_command(ch, 130) != 0 || CH_write_rastercolumn(ch, &r) != 0 || CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    return clnt_read_code(ch);
}

/* The road's table (ID, IMAGE) with row ids kept by the user in ID, and its raster column,
   made once per run on the fresh instance. */
bool make_table(const Road& road)
{
    static int made[2] = {};
    int& m = made[road.table == kTable ? 0 : 1];
    if (m != 0)
        return m > 0;
    m = -1;
    VX_CONNECTION c = road.c;
    const char* table = road.table;
    VX_COLUMN_DEF cols[2] = {};
    std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "ID");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    std::snprintf(cols[1].column_name, sizeof cols[1].column_name, "IMAGE");
    cols[1].zyl_type = VX_INTEGER_TYPE;
    cols[1].nulls_allowed = 1;
    int32_t rc = VX_table_create(c, table, 2, cols, nullptr);
    VX_REGINFO r = nullptr;
    if (rc == 0 && (rc = VX_reginfo_create(&r)) == 0) {
        rc = VX_registration_get_info(c, table, r);
        if (rc == 0)
            rc = VX_reginfo_set_rowid_column(r, "ID", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER);
        if (rc == 0)
            rc = VX_registration_alter(c, r);
        VX_reginfo_free(r);
    }
    if (rc == 0)
        rc = raster_column_create(c, table);
    if (rc != 0)
        std::fprintf(stderr, "raster table %s: %d %s\n", table, rc, c->error.err_msg1);
    m = rc == 0 ? 1 : -1;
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
double insert_row(const Road& road, int32_t id, VX_RASTERATTR* r)
{
    VX_STREAM s = nullptr;
    if (VX_stream_create(road.c, &s) != 0)
        return 0;
    const auto start = std::chrono::steady_clock::now();
    const char* columns[] = {"ID", "IMAGE"};
    int32_t rc = VX_stream_insert_table(s, road.table, 2, columns);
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
double load(const Road& road, int32_t id, int32_t levels, bool deflated = false)
{
    Lines lines;
    VX_RASTERATTR r = raster_value(band_size(), kTile, levels, scanlines, &lines);
    r.compression_type = deflated ? 1 : 0;
    const double seconds = insert_row(road, id, &r);
    return seconds > 0 ? tiles_over(band_size()) * tiles_over(band_size()) / seconds : 0;
}

/* The table's rows deleted, their rasters with them (none to delete is no failure). */
bool delete_rows(const Road& road)
{
    VX_STREAM d = nullptr;
    if (VX_stream_create(road.c, &d) != 0)
        return false;
    const int32_t rc = VX_stream_delete_from_table(d, road.table, "ID > 0");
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
int64_t read_tiles(const Road& road, const TileRead& read,
                   const std::function<void(const RASTER_TILE&)>& take, Steps* steps = nullptr)
{
    auto since = std::chrono::steady_clock::now();
    VX_STREAM q = nullptr;
    if (VX_stream_create(road.c, &q) != 0)
        return -1;
    step_done(steps, 0, &since);
    const char* columns[] = {"ID", "IMAGE"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    VX_sql_construct_alloc(1, &construct);
    std::snprintf(construct->tables[0], 64, "%s", road.table);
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

std::string storage_kind(const char* variable);

/* Table `name` of the PostGIS schema made anew (the schema first when `fresh`), its raster
   column's storage the one ZYLB_POSTGIS_STORAGE names; unset, external: PostGIS at its best
   (the type's own, extended, tries to compress every tile: its COPY at about half the speed). */
bool make_postgis_table(PGconn* pg, const std::string& name, bool fresh)
{
    const std::string table = std::string(kPostgis) + "." + name;
    std::string storage = storage_kind("ZYLB_POSTGIS_STORAGE");
    if (storage.empty())
        storage = "external";
    return storage != "?" &&
           zylbench::exec(pg, (fresh ? std::string("DROP SCHEMA IF EXISTS ") + kPostgis +
                                           " CASCADE; CREATE SCHEMA " + kPostgis + "; "
                                     : std::string("CREATE SCHEMA IF NOT EXISTS ") + kPostgis + "; ") +
                                  "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                                  " (rid serial PRIMARY KEY, rast raster); ALTER TABLE " + table +
                                  " ALTER COLUMN rast SET STORAGE " + storage);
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

/* The PostGIS cursor's query of a table's tiles (with `where`, those it keeps). */
std::string cursor_query(const std::string& name, const std::string& where)
{
    return std::string("SELECT rid, rast::bytea FROM ") + kPostgis + "." + name +
           (where.empty() ? "" : " WHERE " + where);
}

/* The scan PostgreSQL plans for the PostGIS side's query, for the pair's label: the plan of
   the statement itself, as its cursor planned for all its rows has. */
std::string postgis_plan(PGconn* pg, const std::string& query)
{
    return zylbench::pg_plan_scan(pg, query, zylbench::PeerCursor::kDefault);
}

/* Every tile of a PostGIS table (with `where`, those it keeps) read through a cursor as
   bytea, planned for all its rows (the cursor is read to its end): tiles per second. */
double cursor_tiles(PGconn* pg, const std::string& name = "tiles", const std::string& where = "")
{
    const auto start = std::chrono::steady_clock::now();
    int64_t rows = 0;
    bool ok = zylbench::exec(pg, "BEGIN; SET LOCAL cursor_tuple_fraction = 1; DECLARE t NO "
                                 "SCROLL CURSOR FOR " + cursor_query(name, where));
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

/* The PostGIS statement of the window as one image: ST_Clip(ST_Union(...)). */
std::string clip_query(int32_t x0, int32_t side)
{
    const std::string window = "ST_MakeEnvelope(" + std::to_string(1000 + x0) + ", " +
                               std::to_string(1000 - x0 - side) + ", " +
                               std::to_string(1000 + x0 + side) + ", " + std::to_string(1000 - x0) + ")";
    return "SELECT ST_Clip(ST_Union(rast), " + window + ")::bytea FROM " + kPostgis +
           ".tiles WHERE ST_Intersects(ST_ConvexHull(rast), " + window + ")";
}

/* The window as one image by ST_Clip(ST_Union(...)): seconds (0 on a failure). */
double clip_window(PGconn* pg, int32_t x0, int32_t side)
{
    const auto start = std::chrono::steady_clock::now();
    PGresult* r = PQexecParams(pg, clip_query(x0, side).c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                    PQgetlength(r, 0, 0) > side * side;
    if (!ok)
        std::fprintf(stderr, "clip: %s\n", PQerrorMessage(pg));
    PQclear(r);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return ok ? d.count() : 0;
}

/* The window as one image from our tile query: seconds (0 on a failure). */
double assemble_window(const Road& c, int32_t x0, int32_t side)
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

/* Our roads in the order of their counters: the first library by direct connect and over TCP,
   then the second library's. */
constexpr int kRoads = 4;
constexpr const char* kRoadNames[kRoads] = {"direct", "tcp", "second_direct", "second_tcp"};
constexpr int kSecondDirect = 2;

struct Sides {
    std::unique_ptr<svrclient::Zylport> port, second_port;
    std::array<Road, kRoads> roads;
    PGconn* pg = nullptr;
    const Road& direct() const { return roads[0]; }
    const Road& tcp() const { return roads[1]; }
    const Road& second_direct() const { return roads[kSecondDirect]; }
    ~Sides()
    {
        for (const Road& r : roads)
            VX_connection_free(r.c);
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

/* What an earlier run left of an instance (its raster columns in `columns`): the raster tables
   and id sequences of its raster columns, which lie in the login's schema, not the instance's,
   and its business table. A fresh instance numbers its raster columns from its start again. */
std::string earlier_rasters(const std::string& columns, const char* business)
{
    return "DO $$ DECLARE r record; BEGIN IF to_regclass('" + columns +
           "') IS NOT NULL THEN FOR r IN SELECT rastercolumn_id AS id FROM " + columns +
           " LOOP EXECUTE format('DROP TABLE IF EXISTS zyl_ras_%1$s, zyl_bnd_%1$s, zyl_aux_%1$s, "
           "zyl_blk_%1$s CASCADE', r.id); EXECUTE format('DROP SEQUENCE IF EXISTS zyl_rid_%1$s, "
           "zyl_bid_%1$s', r.id); END LOOP; END IF; END $$; DROP TABLE IF EXISTS " +
           business + " CASCADE";
}

/* The second library's instance made by its own calls, its raster column ids from
   kOraFirstColumn. */
bool make_second_instance(PGconn* pg)
{
    DB_CONTEXT* ctx = zylbench::ora_instance(kOraSchema);
    if (ctx == nullptr)
        return false;
    zylbench::second_library().close(ctx);
    return zylbench::exec(pg, std::string("SELECT setval('") + kOraSchema + ".rastercolumn_id_generator', " +
                                  std::to_string(kOraFirstColumn) + ", false)");
}

/* The raster column ids of both libraries' tables, first library first. */
std::array<std::string, 2> raster_column_ids(PGconn* pg)
{
    return {zylbench::text_of(pg, std::string("SELECT max(rastercolumn_id) FROM ") + kSchema + ".zyl_raster_columns"),
            zylbench::text_of(pg, std::string("SELECT max(rastercolumn_id) FROM ") + kOraSchema + ".raster_columns")};
}

/* The column storage the variable names (plain, main, external, extended): empty when unset,
   "?" when it names none (it goes into a statement). */
std::string storage_kind(const char* variable)
{
    const char* v = std::getenv(variable);
    const std::string kind = v != nullptr ? v : "";
    if (kind.empty() || kind == "plain" || kind == "main" || kind == "external" || kind == "extended")
        return kind;
    std::fprintf(stderr, "%s: %s is no storage kind\n", variable, kind.c_str());
    return "?";
}

/* Both libraries' block_data columns set to the storage ZYLB_BLOCK_STORAGE names (unset: the
   libraries' own), once a run. */
bool set_block_storage(PGconn* pg)
{
    static int done = 0;
    const std::string kind = storage_kind("ZYLB_BLOCK_STORAGE");
    if (done != 0 || kind.empty())
        return done >= 0;
    done = -1;
    if (kind == "?")
        return false;
    for (const std::string& id : raster_column_ids(pg))
        if (!zylbench::exec(pg, "ALTER TABLE zyl_blk_" + id + " ALTER COLUMN block_data SET STORAGE " + kind))
            return false;
    done = 1;
    return true;
}

/* The storage of the block_data columns (first library, second library) and the PostGIS
   statement's plan, for a pair's label. */
std::string sides_label(PGconn* pg, const std::string& postgis_query)
{
    std::string storage;
    for (const std::string& id : raster_column_ids(pg))
        storage += (storage.empty() ? "" : "/") +
                   zylbench::text_of(pg, "SELECT CASE attstorage WHEN 'x' THEN 'extended' WHEN 'e' THEN "
                                         "'external' WHEN 'm' THEN 'main' ELSE 'plain' END FROM "
                                         "pg_attribute WHERE attrelid = 'zyl_blk_" + id +
                                         "'::regclass AND attname = 'block_data'");
    return "block_data " + storage + (postgis_query.empty() ? "" : ", PostGIS " + postgis_plan(pg, postgis_query));
}

bool open_sides(Sides* s)
{
    static int ready = 0;
    if (ready == 0) {
        ready = -1;
        PGconn* c = zylbench::have_server() ? zylbench::pg_connect(false) : nullptr;
        /* the business tables and the raster tables lie in the login's schema, which a fresh
           cluster has not */
        const bool ok =
            c != nullptr && zylbench::exec(c, std::string("CREATE SCHEMA IF NOT EXISTS ") + zylbench::env("PGUSER")) &&
            zylbench::exec(c, earlier_rasters(std::string(kSchema) + ".zyl_raster_columns", "rst_road")) &&
            zylbench::exec(c, earlier_rasters(std::string(kOraSchema) + ".raster_columns", "rst_road2")) &&
            zylbench::exec(c, std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE; DROP SCHEMA IF EXISTS " +
                                  kOraSchema + " CASCADE") &&
            zylbench::exec(c, zylbench::drop_package_schemas(kOraSchema)) &&
            zylbench::make_instance(kSchema, kInstance) && zylbench::import_keywords(kSchema) &&
            make_second_instance(c);
        PQfinish(c);
        ready = ok ? 1 : -1;
    }
    if (ready < 0)
        return false;
    using zylbench::zyl_connect;
    s->port = zylbench::start_zylport(kInstance, kSchema);
    s->second_port = zylbench::start_zylport(kOraSchema, kOraSchema, "zylportora8i");
    s->roads = {Road{zyl_connect(kSchema, true, 0), kTable},
                Road{s->port != nullptr ? zyl_connect(kSchema, false, s->port->port()) : nullptr, kTable},
                Road{zyl_connect(kOraSchema, true, 0, zylbench::kSecondLibrary), kOraTable},
                Road{s->second_port != nullptr ? zyl_connect(kOraSchema, false, s->second_port->port()) : nullptr,
                     kOraTable}};
    s->pg = zylbench::pg_connect(false);
    return std::all_of(s->roads.begin(), s->roads.end(), [](const Road& r) { return wide_buffers(r.c); }) &&
           s->pg != nullptr && make_table(s->direct()) && make_table(s->second_direct()) &&
           set_block_storage(s->pg);
}

/* A pair's rounds: the values of our roads (in kRoadNames' order) and of PostGIS. */
struct Rounds {
    std::array<std::vector<double>, kRoads> ours;
    std::vector<double> theirs;
};

/* One round of a pair: each of our roads by ours(road) and PostGIS by theirs(), in an order
   that turns with the round. */
void one_round(const Sides& s, int round, Rounds* r, const std::function<double(const Road&)>& ours,
               const std::function<double()>& theirs)
{
    for (int k = 0; k <= kRoads; ++k) {
        const int side = (round + k) % (kRoads + 1);
        if (side == kRoads)
            r->theirs.push_back(theirs());
        else
            r->ours[static_cast<size_t>(side)].push_back(ours(s.roads[static_cast<size_t>(side)]));
    }
}

/* How many times as fast a is as b: of rates, or (seconds) of times. */
double as_fast(double a, double b, bool seconds)
{
    return seconds ? b / std::max(a, 1e-12) : a / std::max(b, 1e-12);
}

/* The medians of every side (ours_<road>, theirs), each road's ratio over PostGIS
   (<road>_ratio) and the second library's over the first's on each road
   (second_vs_first_direct, second_vs_first_tcp). */
void report(benchmark::State& state, const char* ours, const Rounds& r, const char* theirs, bool seconds)
{
    const double pm = median(r.theirs);
    state.counters[theirs] = pm;
    for (size_t k = 0; k < kRoads; ++k) {
        state.counters[std::string(ours) + "_" + kRoadNames[k]] = median(r.ours[k]);
        state.counters[std::string(kRoadNames[k]) + "_ratio"] = as_fast(median(r.ours[k]), pm, seconds);
    }
    state.counters["second_vs_first_direct"] = as_fast(median(r.ours[2]), median(r.ours[0]), seconds);
    state.counters["second_vs_first_tcp"] = as_fast(median(r.ours[3]), median(r.ours[1]), seconds);
    state.counters["tiles"] = tiles_over(band_size()) * tiles_over(band_size());
}

constexpr const char* kNoSides = "no PostgreSQL server, postgis_raster or instances (see bench/README.md)";

/* The band and its COPY text, made lazily, made before a load pair's clock: otherwise the
   first round's first load and first COPY each time their making (the band alone about 0.1 s
   against a 0.04 s load). */
void make_band_before_the_clock()
{
    benchmark::DoNotOptimize(band_pixels().data());
    benchmark::DoNotOptimize(copy_text().data());
}

void load_pair(benchmark::State& state, int32_t levels)
{
    Sides s;
    if (!open_sides(&s)) {
        state.SkipWithError(kNoSides);
        return;
    }
    make_band_before_the_clock();
    Rounds r;
    std::vector<double> deflated;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            one_round(
                s, round, &r,
                [&](const Road& road) {
                    const double v = load(road, 1, levels);
                    delete_rows(road);
                    return v;
                },
                [&] { return copy_tiles(s.pg, levels > 0); });
            deflated.push_back(load(s.tcp(), 1, levels, true));
            delete_rows(s.direct());
        }
    }
    report(state, "ours_tiles_per_s", r, "postgis_tiles_per_s", false);
    state.counters["ours_deflated_tcp"] = median(deflated);
    state.SetLabel(sides_label(s.pg, ""));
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
std::string level3_copy_text(const Road& c)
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

/* The band loaded once into each library's table, row 1 (with `all`, rows 2 and 3 too) */
bool load_rows(const Road& road, bool all)
{
    return delete_rows(road) && load(road, kPlainRow, 0) > 0 &&
           (!all || (load(road, kDeflatedRow, 0, true) > 0 && load(road, kLevelsRow, 3) > 0));
}

/* The band loaded once on every side, then the reads; with `all`, rows 2 and 3 too and the
   PostGIS table `level3` holding row 3's level-3 tiles. */
bool loaded(Sides* s, bool all = false)
{
    if (!open_sides(s) || !load_rows(s->direct(), all) || !load_rows(s->second_direct(), all) ||
        copy_tiles(s->pg, false) <= 0)
        return false;
    if (all && (!make_postgis_table(s->pg, "level3", false) ||
                copy_into(s->pg, "level3", level3_copy_text(s->direct())) <= 0))
        return false;
    std::vector<std::string> tables = {std::string(kPostgis) + ".tiles"};
    if (all)
        tables.push_back(std::string(kPostgis) + ".level3");
    return zylbench::vacuum_analyze(s->pg, tables);
}

/* The read's tiles per second (0 on a failure). */
double tiles_per_second(const Road& c, const TileRead& read)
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
        state.SkipWithError(kNoSides);
        return;
    }
    TileRead deflated;
    deflated.id = kDeflatedRow;
    Rounds r;
    std::vector<double> dd;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            one_round(s, round, &r, [](const Road& road) { return tiles_per_second(road, {}); },
                      [&] { return cursor_tiles(s.pg); });
            dd.push_back(tiles_per_second(s.tcp(), deflated));
        }
    }
    report(state, "ours_tiles_per_s", r, "postgis_tiles_per_s", false);
    state.counters["ours_deflated_tcp"] = median(dd);
    state.SetLabel(sides_label(s.pg, cursor_query("tiles", "")));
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
        state.SkipWithError(kNoSides);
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
    Rounds r;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round)
            one_round(s, round, &r, [&](const Road& road) { return tiles_per_second(road, read); },
                      [&] { return cursor_tiles(s.pg, table, where); });
    }
    report(state, "ours_tiles_per_s", r, "postgis_tiles_per_s", false);
    int64_t count = 0;
    read_tiles(s.direct(), read, [&](const RASTER_TILE&) { ++count; });
    state.counters["tiles"] = static_cast<double>(count);
    state.SetLabel(sides_label(s.pg, cursor_query(table, where)));
}
BENCHMARK(BM_RasterLevelReadVsCursor)->Arg(0)->Arg(3)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* Where a read's time goes: with Arg 0 the window of level 3 (2 x 2 tiles), with Arg 1 every
   level-0 tile of the band, read ZYLB_READS times (200, 50 for the band) on each of our roads,
   the median milliseconds of each step, beside the median milliseconds of the cursor's whole
   read of the same tiles. */
void BM_RasterReadSteps(benchmark::State& state)
{
    Sides s;
    if (!loaded(&s, true)) {
        state.SkipWithError(kNoSides);
        return;
    }
    const bool band = state.range(0) == 1;
    const int32_t f = 8, x0 = band_size() / 4, side = band_size() / 2;
    TileRead read;
    if (!band) {
        read.id = kLevelsRow;
        read.level = 3;
        read.first = x0 / f / kTile;
        read.last = (x0 + side - 1) / f / kTile;
    }
    const std::string table = band ? "tiles" : "level3";
    const std::string where = band ? "" : "ST_Intersects(ST_ConvexHull(rast), " + postgis_window(3) + ")";
    std::array<std::array<std::vector<double>, kSteps>, kRoads> steps;
    Rounds whole;
    for (auto _ : state) {
        for (int i = 0; i < env_int("ZYLB_READS", band ? 50 : 200); ++i) {
            bool ok = true;
            one_round(
                s, i, &whole,
                [&](const Road& road) {
                    Steps x{};
                    ok = read_tiles(road, read, [](const RASTER_TILE&) {}, &x) > 0 && ok;
                    const size_t k = static_cast<size_t>(&road - s.roads.data());
                    for (size_t step = 0; step < kSteps; ++step)
                        steps[k][step].push_back(x[step]);
                    return std::accumulate(x.begin(), x.end(), 0.0);
                },
                [&] {
                    const auto start = std::chrono::steady_clock::now();
                    ok = cursor_tiles(s.pg, table, where) > 0 && ok;
                    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                });
            if (!ok) {
                state.SkipWithError("a tile read failed");
                return;
            }
        }
    }
    for (size_t k = 0; k < kRoads; ++k) {
        for (size_t step = 0; step < kSteps; ++step)
            state.counters[std::string(kRoadNames[k]) + "_" + kStepNames[step] + "_ms"] = median(steps[k][step]);
        state.counters[std::string(kRoadNames[k]) + "_read_ms"] = median(whole.ours[k]);
    }
    state.counters["postgis_read_ms"] = median(whole.theirs);
    state.counters["second_vs_first_direct"] = as_fast(median(whole.ours[2]), median(whole.ours[0]), true);
    state.counters["second_vs_first_tcp"] = as_fast(median(whole.ours[3]), median(whole.ours[1]), true);
    state.SetLabel(sides_label(s.pg, cursor_query(table, where)));
}
BENCHMARK(BM_RasterReadSteps)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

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

/* n connections through each library's listener (a server each) and n libpq connections. */
struct Crowd {
    std::vector<Road> ours, second;
    std::vector<PGconn*> theirs;
    ~Crowd()
    {
        for (const std::vector<Road>* roads : {&ours, &second})
            for (const Road& r : *roads)
                VX_connection_free(r.c);
        for (PGconn* c : theirs)
            PQfinish(c);
    }
};

bool gather(const Sides& s, int n, Crowd* crowd)
{
    if (s.port == nullptr || s.second_port == nullptr)
        return false;
    for (int i = 0; i < n; ++i) {
        crowd->ours.push_back(Road{zylbench::zyl_connect(kSchema, false, s.port->port()), kTable});
        crowd->second.push_back(Road{zylbench::zyl_connect(kOraSchema, false, s.second_port->port()), kOraTable});
        crowd->theirs.push_back(zylbench::pg_connect(false));
        if (!wide_buffers(crowd->ours.back().c) || !wide_buffers(crowd->second.back().c) ||
            crowd->theirs.back() == nullptr)
            return false;
    }
    return true;
}

/* Tiles per second of a crowd's work done at once (0 when a client failed). */
double crowd_rate(double tiles, int n, const std::function<bool(int)>& work)
{
    const double seconds = at_once(n, work);
    return seconds > 0 ? tiles / seconds : 0;
}

/* The medians of tiles per second of each library over TCP and of PostGIS, the first
   library's ratio over PostGIS, the second's over the first, and how many clients ran at
   once. */
void report_crowd(benchmark::State& state, const std::vector<double>& t, const std::vector<double>& t2,
                  const std::vector<double>& p, int clients)
{
    state.counters["ours_tiles_per_s_tcp"] = median(t);
    state.counters["second_tiles_per_s_tcp"] = median(t2);
    state.counters["postgis_tiles_per_s"] = median(p);
    state.counters["tcp_ratio"] = median(t) / std::max(median(p), 1e-12);
    state.counters["second_tcp_ratio"] = median(t2) / std::max(median(p), 1e-12);
    state.counters["second_vs_first_tcp"] = median(t2) / std::max(median(t), 1e-12);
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
        state.SkipWithError(kNoSides);
        return;
    }
    make_band_before_the_clock();
    const double tiles = static_cast<double>(kClients) * tiles_over(band_size()) * tiles_over(band_size());
    std::vector<double> t, t2, p;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            delete_rows(s.direct());
            delete_rows(s.second_direct());
            auto load_by = [&](std::vector<Road>& roads) {
                return crowd_rate(tiles, kClients, [&](int i) { return load(roads[static_cast<size_t>(i)], 10 + i, 0) > 0; });
            };
            t.push_back(load_by(crowd.ours));
            t2.push_back(load_by(crowd.second));
            bool made = true;
            for (int i = 0; i < kClients; ++i)
                made = make_postgis_table(s.pg, "copy" + std::to_string(i), false) && made;
            p.push_back(made ? crowd_rate(tiles, kClients, [&](int i) {
                return copy_into(crowd.theirs[static_cast<size_t>(i)], "copy" + std::to_string(i), copy_text()) > 0;
            }) : 0);
        }
    }
    delete_rows(s.direct());
    delete_rows(s.second_direct());
    report_crowd(state, t, t2, p, kClients);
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
        state.SkipWithError(kNoSides);
        return;
    }
    const double tiles = static_cast<double>(kReaders) * tiles_over(band_size()) * tiles_over(band_size());
    std::vector<double> t, t2, p;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            auto read_by = [&](std::vector<Road>& roads) {
                return crowd_rate(tiles, kReaders, [&](int i) { return tiles_per_second(roads[static_cast<size_t>(i)], {}) > 0; });
            };
            t.push_back(read_by(crowd.ours));
            t2.push_back(read_by(crowd.second));
            p.push_back(crowd_rate(tiles, kReaders, [&](int i) { return cursor_tiles(crowd.theirs[static_cast<size_t>(i)]) > 0; }));
        }
    }
    report_crowd(state, t, t2, p, kReaders);
}
BENCHMARK(BM_RasterConcurrentReadVsCursor)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_RasterWindowVsClip(benchmark::State& state)
{
    Sides s;
    if (!loaded(&s)) {
        state.SkipWithError(kNoSides);
        return;
    }
    const int32_t side = band_size() / 2, x0 = band_size() / 4;
    Rounds r;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round)
            one_round(s, round, &r, [&](const Road& road) { return assemble_window(road, x0, side); },
                      [&] { return clip_window(s.pg, x0, side); });
    }
    /* seconds here: the ratios are PostGIS's time over ours */
    report(state, "ours_s", r, "postgis_s", true);
    state.SetLabel(sides_label(s.pg, clip_query(x0, side)));
}
BENCHMARK(BM_RasterWindowVsClip)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* ---- band statistics ---- */

/* Our statistics of row 1's band (a direct histogram) by the raster band commands: seconds. */
double our_statistics(const Road& road, int32_t column, int32_t band)
{
    const auto start = std::chrono::steady_clock::now();
    VXS_rasterband_stats* s = cltest::band_statistics(road.c, column, band);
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
        state.SkipWithError(kNoSides);
        return;
    }
    /* each library's raster column and the band of its row 1 */
    std::array<int32_t, 2> columns{}, bands{};
    const std::array<std::string, 2> ids = raster_column_ids(s.pg);
    for (size_t k = 0; k < 2; ++k) {
        columns[k] = std::atoi(ids[k].c_str());
        bands[k] = std::atoi(zylbench::text_of(s.pg, "SELECT max(rasterband_id) FROM zyl_bnd_" + ids[k]).c_str());
    }
    Rounds r;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round)
            one_round(
                s, round, &r,
                [&](const Road& road) {
                    const size_t k = road.table == kTable ? 0 : 1;
                    return our_statistics(road, columns[k], bands[k]);
                },
                [&] { return postgis_statistics(s.pg); });
    }
    /* seconds here: the ratios are PostGIS's time over ours */
    report(state, "ours_s", r, "postgis_s", true);
    state.SetLabel(sides_label(s.pg, ""));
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
double insert_one(const Road& road, int32_t id)
{
    std::vector<unsigned char> pixels(256, 9);
    VX_RASTERATTR r = raster_value(16, 16, 0, tiny_lines, &pixels);
    return insert_row(road, id, &r);
}

/* Both libraries' business tables grown to rows rows without rasters (ids from 10,000,001). */
bool grow_tables(PGconn* pg, int32_t rows)
{
    for (const char* table : {kTable, kOraTable}) {
        const std::string t = zylbench::lower(table);
        if (!zylbench::exec(pg, "INSERT INTO " + t + " (id) SELECT 10000000 + g FROM generate_series((SELECT "
                                "count(*) FROM " + t + ") + 1, " + std::to_string(rows) + ") g; ANALYZE " + t))
            return false;
    }
    return true;
}

void BM_RasterInsertSmallVsLargeTable(benchmark::State& state)
{
    Sides s;
    if (!open_sides(&s) || !delete_rows(s.direct()) || !delete_rows(s.second_direct())) {
        state.SkipWithError(kNoSides);
        return;
    }
    const int32_t large = env_int("ZYLB_BUSINESS_ROWS", 1000000);
    /* per library (first, second): the inserts into the small table, then the large */
    std::array<std::array<std::vector<double>, 2>, 2> seconds;
    const std::array<const Road*, 2> libraries = {&s.direct(), &s.second_direct()};
    int32_t id = 1;
    for (auto _ : state) {
        for (size_t size = 0; size < 2; ++size) {
            if (!grow_tables(s.pg, size == 0 ? 1000 : large))
                return state.SkipWithError("the business rows could not be made");
            for (size_t k = 0; k < 20; ++k, ++id)
                for (size_t turn = 0; turn < 2; ++turn) {
                    const size_t lib = (turn + k) % 2;
                    seconds[lib][size].push_back(insert_one(*libraries[lib], id));
                }
        }
    }
    for (size_t lib = 0; lib < 2; ++lib) {
        const std::string prefix = lib == 0 ? "" : "second_";
        state.counters[prefix + "small_table_s"] = median(seconds[lib][0]);
        state.counters[prefix + "large_table_s"] = median(seconds[lib][1]);
        state.counters[prefix + "large_over_small"] = as_fast(median(seconds[lib][0]), median(seconds[lib][1]), true);
    }
    state.counters["second_vs_first_small"] = as_fast(median(seconds[1][0]), median(seconds[0][0]), true);
    state.counters["second_vs_first_large"] = as_fast(median(seconds[1][1]), median(seconds[0][1]), true);
    zylbench::exec(s.pg, "DELETE FROM rst_road WHERE id > 10000000; DELETE FROM rst_road2 WHERE id > 10000000");
    state.SetLabel(sides_label(s.pg, ""));
}
BENCHMARK(BM_RasterInsertSmallVsLargeTable)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
