/*
 * bench/zylx_tables_bench.cpp
 *    The export-file codec and the client's in-memory tables against their peers.
 *
 *    BM_ZylxCodecVsCopyBinary: rows of an integer, a double, a 20-character string, a date and a
 *      shape (points, Arg 0, or 50-vertex polygons, Arg 1) from a fixed seed, written to a
 *      ".zyx" file through the export-file handle and read back (every value, every shape
 *      decoded), against the same rows written as a PostgreSQL binary COPY file (int4, float8,
 *      text, timestamp, geometry as EWKB from GEOS) and read back (every WKB read by GEOS).
 *      Counters: the two sides' microseconds per row and the two files' bytes per row.
 *    BM_ShapeTableVsStrtree: 20-vertex polygons in a shape table, searched by boxes selecting
 *      about 0.01 %, 1 % and 10 % of them (Arg 1, 100, 1000 per mille of ten thousand) by the
 *      envelope method (Arg 0) and the intersects method (Arg 1), against a GEOS STRtree of the
 *      same polygons queried by the box, each candidate tested with the prepared box.
 *    BM_PointTableSnapVsStrtree: points snapped within a radius, against the STRtree's nearest
 *      neighbour of the point kept when within the radius.
 *
 * NOTES
 *    Both sides of a pair run in interleaved rounds (bench/interleave.h), medians, thread CPU
 *    time. Sizes are environment settings: ZYLB_ZYLX_ROWS (100,000), ZYLB_STABLE_SHAPES
 *    (100,000), ZYLB_STABLE_SEARCHES (1,000), ZYLB_PTABLE_POINTS (1,000,000),
 *    ZYLB_PTABLE_SNAPS (100,000).
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <geos_c.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench/interleave.h"
#include "client/clnt.h"
#include "client/zylxio.h"
#include "common/comp_ftr.h"
#include "geom/qmgeom.h"
#include "vx_constants.h"
#include "vx_ptable.h"

namespace {

// An unset or empty variable gives the fallback. Text that does not start with a number counts as
// 0, because atoll reports no error.
int64_t setting(const char* name, int64_t fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoll(v) : fallback;
}

// The one GEOS context for both sides' helpers, made at the first call and kept until the process
// ends. A context must not be used by two threads at once, so work moved to another thread needs
// its own.
GEOSContextHandle_t geos()
{
    static GEOSContextHandle_t h = GEOS_init_r();
    return h;
}

// An open connection on the list while a benchmark runs: the client's objects ask for one.
struct OpenConnection {
    // The list is given the address of this member, and the destructor passes the same address to
    // take it off, so the object has to stay where it was constructed.
    int token = 0;
    OpenConnection() { connection_list_add(&token); }
    ~OpenConnection() { connection_list_remove(&token); }
};

// One coordinate reference shared by the shapes, the search boxes and both tables. It is created
// at the first call and not freed, so a shape or table may use it at any point of the run.
COORDREF* bench_ref()
{
    static COORDREF* ref = [] {
        COORDREF* r = nullptr;
        QmCoordRefCreate(&r);
        QmCoordRefSetXY(r, 0, 0, 1000);
        return r;
    }();
    return ref;
}

// Points or 50-vertex polygons (rings of a small circle) from seed 42 in a 100 km square.
std::vector<std::vector<VX_POINT>> features(int64_t n, int vertices)
{
    // The generator starts afresh in each call, so calls with the same arguments give the same
    // features and the results of separate runs can be compared.
    std::mt19937 rng(42);
    // Centres keep 100 units from the border and radii end at 50, so every feature lies inside the
    // 0 to 100000 extent the tables are created with.
    std::uniform_real_distribution<double> at(100, 99900), radius(5, 50);
    std::vector<std::vector<VX_POINT>> out(static_cast<size_t>(n));
    for (auto& f : out) {
        const double x = std::round(at(rng)), y = std::round(at(rng));
        if (vertices <= 1) {
            f.push_back({x, y});
            continue;
        }
        const double r = std::round(radius(rng));
        // Only vertices - 1 positions are distinct: 50 vertices make 49 steps around the circle.
        // Rounding may put neighbours on the same spot: with radius 5, steps 1 and 2 both land on
        // (x + 5, y + 1).
        for (int k = 0; k < vertices - 1; ++k) {
            const double a = 2 * M_PI * k / (vertices - 1);
            f.push_back({std::round(x + r * std::cos(a)), std::round(y + r * std::sin(a))});
        }
        // The first vertex is copied rather than computed again, so the ring closes exactly, as a
        // GEOS linear ring requires.
        f.push_back(f.front());
    }
    return out;
}

// A single vertex becomes a point, more become a polygon of one part. The caller owns the shape
// and releases it with QmShapeFree.
FEATURE_STRUCT* make_shape(const std::vector<VX_POINT>& pts)
{
    FEATURE_STRUCT* s = nullptr;
    QmShapeCreate(bench_ref(), &s);
    if (pts.size() == 1)
        QmShapeGeneratePoint(1, pts.data(), nullptr, nullptr, s);
    else
        QmShapeGeneratePolygon(static_cast<int32_t>(pts.size()), 1, nullptr, pts.data(), nullptr, nullptr, s);
    return s;
}

// ---- the export-file codec ----------------------------------------------------------------

struct Rows {
    std::vector<FEATURE_STRUCT*> shapes;   /* compressed, as a stream hands them to the file */
    std::vector<std::string> wkb;          /* the peer's EWKB of the same shapes */
    ~Rows()
    {
        // The compressed form goes first, while the shape that holds it still exists.
        for (FEATURE_STRUCT* s : shapes) {
            VXS_comp_feature_free(s);
            QmShapeFree(s);
        }
    }
};

// Builds both forms of a row from the same vertices in one pass, so shapes[k] and wkb[k] describe
// the same feature. This happens before the timed rounds: they cover the file work, not the first
// encoding.
Rows make_rows(int64_t n, int vertices)
{
    Rows rows;
    GEOSWKBWriter* w = GEOSWKBWriter_create_r(geos());
    for (const auto& pts : features(n, vertices)) {
        FEATURE_STRUCT* s = make_shape(pts);
        VXS_comp_feature_alloc(s, s->numofpts, 0, 0);
        VXS_feature_compress(s, 0);
        rows.shapes.push_back(s);
        // Ownership moves along: the point or ring takes the sequence, and the polygon takes the
        // ring. Destroying g below therefore releases all of them, and freeing seq separately
        // would be a double free.
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos(), static_cast<unsigned>(pts.size()), 2);
        for (size_t k = 0; k < pts.size(); ++k)
            GEOSCoordSeq_setXY_r(geos(), seq, static_cast<unsigned>(k), pts[k].x, pts[k].y);
        GEOSGeometry* g = pts.size() == 1
                              ? GEOSGeom_createPoint_r(geos(), seq)
                              : GEOSGeom_createPolygon_r(geos(), GEOSGeom_createLinearRing_r(geos(), seq), nullptr, 0);
        size_t size = 0;
        // GEOS allocates the returned bytes, so they are copied into the string and given back
        // through GEOSFree_r, not free.
        unsigned char* bytes = GEOSWKBWriter_write_r(geos(), w, g, &size);
        rows.wkb.emplace_back(reinterpret_cast<char*>(bytes), size);
        GEOSFree_r(geos(), bytes);
        GEOSGeom_destroy_r(geos(), g);
    }
    GEOSWKBWriter_destroy_r(geos(), w);
    return rows;
}

// The order here fixes the indices of the value and indicator arrays: 0 is the integer and 4 the
// shape. The peer writes its fields in the same order.
const VX_COLUMN_DEF kColumns[5] = {{"ID", VX_INTEGER_TYPE, 10, 0, 1, 0},
                                   {"VALUE", VX_DOUBLE_TYPE, 15, 0, 1, 0},
                                   {"NAME", VX_STRING_TYPE, 20, 0, 1, 0},
                                   {"WHEN", VX_DATE_TYPE, 0, 0, 1, 0},
                                   {"SHAPE", VX_SHAPE_TYPE, 0, 0, 1, 0}};

// Writes all rows through one handle, closes it, then opens the file with a second handle and
// reads until a call returns nonzero. On success *bytes holds the file's size; a failure while
// writing returns before it is set.
bool zylx_round_trip(const Rows& rows, const std::string& path, int64_t* bytes)
{
    unlink(path.c_str());
    ExportFileHandle* h = nullptr;
    VXS_zylxfile_alloc(&h);
    VXS_zylxfile_set_column_defs(h, 5, kColumns);
    if (VXS_zylxfile_create(h, path.c_str(), ZYLX_WRITE_VERSION, 10) != 0 || VXS_zylxfile_write_preamble(h) != 0 ||
        VXS_zylxfile_alloc_row_buffers(h) != 0)
        return false;
    int32_t id = 0;
    double value = 0;
    // Twenty characters and the terminator fill the array exactly; the length matches the size of
    // the NAME column.
    char name[21] = "abcdefghijklmnopqrst";
    struct tm when{};
    when.tm_mday = 1;
    // The first four entries point at the locals above, so the write loop changes those locals in
    // place. Only the shape entry is replaced for each row.
    void* values[5] = {&id, &value, name, &when, nullptr};
    int16_t ind[5] = {2, 2, 2, 2, 2};
    VXS_zylxfile_bind_write_columns(h, 5, kColumns, values, ind);
    for (size_t k = 0; k < rows.shapes.size(); ++k) {
        id = static_cast<int32_t>(k);
        // Halves are exact in binary, and copy_round_trip uses the same formula, so both files
        // carry identical doubles.
        value = k * 0.5;
        when.tm_yday = static_cast<int>(k % 365);
        values[4] = rows.shapes[k];
        if (VXS_zylxfile_write_stream_row(h, 5, values, ind) != 0)
            return false;
    }
    // The close comes before the file is opened for reading, and a failing close fails the round.
    if (VXS_zylxfile_close(h) != 0)
        return false;
    ExportFileHandle* r = nullptr;
    VXS_zylxfile_alloc(&r);
    int32_t version[3];
    bool ok = VXS_zylxfile_open(r, path.c_str(), version, nullptr) == 0 && VXS_zylxfile_read_preamble(r) == 0 &&
              VXS_zylxfile_alloc_row_buffers(r) == 0 && VXS_zylxfile_bind_read_columns(r, 5, kColumns) == 0;
    int64_t read = 0, sum = 0;
    // The loop stops alike at the end of the file and at an error; the row count compared in the
    // return statement tells them apart.
    while (ok && VXS_zylxfile_read_stream_row(r, 5, values, ind) == 0) {
        // Using the id and the point count of each row, with DoNotOptimize on the sum, keeps the
        // compiler from dropping the reads of those values.
        sum += *static_cast<int32_t*>(values[0]) + static_cast<FEATURE_STRUCT*>(values[4])->numofpts;
        ++read;
    }
    benchmark::DoNotOptimize(sum);
    VXS_zylxfile_close(r);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    *bytes = std::ftell(f);
    std::fclose(f);
    return ok && read == static_cast<int64_t>(rows.shapes.size());
}

// Appends four bytes in network order, as binary COPY wants its integers: 20 becomes 00 00 00 14.
void put_u32(std::string& out, uint32_t v)
{
    v = htonl(v);
    out.append(reinterpret_cast<const char*>(&v), 4);
}

// The high word goes first to keep network order across all eight bytes: 86400000000 is written as
// the words 0x14 and 0x1DD76000.
void put_u64(std::string& out, uint64_t v)
{
    put_u32(out, static_cast<uint32_t>(v >> 32));
    put_u32(out, static_cast<uint32_t>(v));
}

// Goes through memcpy because p points into a character buffer and need not be aligned for a
// 32-bit read.
uint32_t get_u32(const char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

// The same rows as a PostgreSQL binary COPY file, written and read back.
bool copy_round_trip(const Rows& rows, const std::string& path, int64_t* bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::string row;
    // The signature is 11 bytes and its last one is the zero written out in the literal, so the
    // length is given as a number; strlen would lose that byte.
    static const char kSignature[] = "PGCOPY\n\377\r\n\0";
    std::fwrite(kSignature, 1, 11, f);
    std::string head;
    // The flags word and the length of the header extension, both zero. With the signature they
    // make a header of 11 + 4 + 4 = 19 bytes.
    put_u32(head, 0);
    put_u32(head, 0);
    std::fwrite(head.data(), 1, head.size(), f);
    for (size_t k = 0; k < rows.wkb.size(); ++k) {
        row.clear();
        // The field count is a 16-bit number in network order: bytes 0 and 5. Each field then
        // follows as a 32-bit length and that many bytes.
        row.push_back(0);
        row.push_back(5);
        put_u32(row, 4);
        put_u32(row, static_cast<uint32_t>(k));
        put_u32(row, 8);
        double value = k * 0.5;
        // The double's bits are moved into an integer so that put_u64 can write them in network
        // order.
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        put_u64(row, bits);
        put_u32(row, 20);
        row.append("abcdefghijklmnopqrst");
        put_u32(row, 8);
        // Timestamps are counted in microseconds and a day has 86,400,000,000 of them: row 366
        // gives 366 % 365 = 1, thus one day.
        put_u64(row, static_cast<uint64_t>(k % 365) * 86400000000ULL);
        put_u32(row, static_cast<uint32_t>(rows.wkb[k].size()));
        row.append(rows.wkb[k]);
        std::fwrite(row.data(), 1, row.size(), f);
    }
    // A field count of -1 ends the file. Its first byte is not zero, which is what stops the read
    // loop below.
    const char trailer[2] = {'\377', '\377'};
    std::fwrite(trailer, 1, 2, f);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    *bytes = std::ftell(f);
    // Skips the 19-byte header, so the first read gets the field count of the first row. A longer
    // header needs a new offset here.
    std::fseek(f, 19, SEEK_SET);
    GEOSWKBReader* reader = GEOSWKBReader_create_r(geos());
    std::vector<char> buffer;
    int64_t read = 0, sum = 0;
    char count[2];
    while (std::fread(count, 1, 2, f) == 2 && count[0] == 0) {
        for (int c = 0; c < 5; ++c) {
            char len[4];
            if (std::fread(len, 1, 4, f) != 4)
                break;
            // The buffer is reused for every field and keeps its capacity, so allocation stops
            // once the largest field has been seen.
            buffer.resize(get_u32(len));
            if (std::fread(buffer.data(), 1, buffer.size(), f) != buffer.size())
                break;
            if (c == 0)
                sum += get_u32(buffer.data());
            // Only the shape is parsed. Its coordinate count goes into the sum, the counterpart of
            // numofpts on the other side.
            if (c == 4) {
                GEOSGeometry* g = GEOSWKBReader_read_r(geos(), reader,
                                                       reinterpret_cast<unsigned char*>(buffer.data()), buffer.size());
                sum += GEOSGetNumCoordinates_r(geos(), g);
                GEOSGeom_destroy_r(geos(), g);
            }
        }
        ++read;
    }
    benchmark::DoNotOptimize(sum);
    GEOSWKBReader_destroy_r(geos(), reader);
    std::fclose(f);
    return read == static_cast<int64_t>(rows.wkb.size());
}

void BM_ZylxCodecVsCopyBinary(benchmark::State& state)
{
    OpenConnection open;
    const int64_t n = setting("ZYLB_ZYLX_ROWS", 100000);
    const Rows rows = make_rows(n, state.range(0) == 0 ? 1 : 50);
    char dir[] = "/tmp/zylx_bench_XXXXXX";
    // mkdtemp replaces the X characters in dir itself, so the array must be writable; each run
    // gets a directory of its own.
    const std::string base = mkdtemp(dir);
    int64_t zylx_bytes = 0, copy_bytes = 0;
    bench::interleaved(
        state, n, [&](int64_t) { return zylx_round_trip(rows, base + "/rows.zyx", &zylx_bytes); },
        [&](int64_t) { return copy_round_trip(rows, base + "/rows.copy", &copy_bytes); }, 0,
        bench::Clock::thread_cpu);
    state.counters["zyx_bytes_per_row"] = double(zylx_bytes) / double(n);
    state.counters["copy_bytes_per_row"] = double(copy_bytes) / double(n);
    // Both files have to go first, since rmdir removes only an empty directory.
    unlink((base + "/rows.zyx").c_str());
    unlink((base + "/rows.copy").c_str());
    rmdir(base.c_str());
}
BENCHMARK(BM_ZylxCodecVsCopyBinary)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- shape table against an STRtree ---------------------------------------------------------

struct Strtree {
    GEOSSTRtree* tree = GEOSSTRtree_create_r(geos(), 10);
    std::vector<GEOSGeometry*> geoms;
    ~Strtree()
    {
        // The tree holds bare pointers to the geometries and does not own them, so it is destroyed
        // before they are.
        GEOSSTRtree_destroy_r(geos(), tree);
        for (GEOSGeometry* g : geoms)
            GEOSGeom_destroy_r(geos(), g);
    }
};

// The caller owns the geometry. The sequence and the ring pass into it and are not freed
// separately.
GEOSGeometry* geos_of(const std::vector<VX_POINT>& pts)
{
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos(), static_cast<unsigned>(pts.size()), 2);
    for (size_t k = 0; k < pts.size(); ++k)
        GEOSCoordSeq_setXY_r(geos(), seq, static_cast<unsigned>(k), pts[k].x, pts[k].y);
    if (pts.size() == 1)
        return GEOSGeom_createPoint_r(geos(), seq);
    return GEOSGeom_createPolygon_r(geos(), GEOSGeom_createLinearRing_r(geos(), seq), nullptr, 0);
}

std::vector<VX_POINT> box(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}};
}

// Called by the search for a shape it found; argument is the last parameter given to
// VX_stable_search and must point to an int64_t.
int32_t count_shape(void* argument, VX_SHAPE, int32_t, void*, int16_t, int32_t*)
{
    ++*static_cast<int64_t*>(argument);
    return 1;
}

void BM_ShapeTableVsStrtree(benchmark::State& state)
{
    OpenConnection open;
    const int64_t n = setting("ZYLB_STABLE_SHAPES", 100000), searches = setting("ZYLB_STABLE_SEARCHES", 1000);
    const int32_t method = state.range(0) == 0 ? SM_ENVP : SM_CP;
    // The argument is in ten-thousandths: 1 is 0.01 %, 100 is 1 % and 1000 is 10 % of the area.
    const double share = double(state.range(1)) / 10000.0; /* of the extent's area */
    const auto polys = features(n, 20);
    VX_STABLE table = nullptr;
    const VX_ENVELOPE extent{0, 0, 100000, 100000};
    VX_stable_create(&extent, bench_ref(), &table);
    Strtree tree;
    for (size_t k = 0; k < polys.size(); ++k) {
        FEATURE_STRUCT* s = make_shape(polys[k]);
        VX_stable_add_shape(table, s, static_cast<int32_t>(k + 1), nullptr);
        QmShapeFree(s);
        GEOSGeometry* g = geos_of(polys[k]);
        tree.geoms.push_back(g);
        // The geometry is passed twice: its envelope places it in the tree, and the same pointer
        // is the item that the query callback receives.
        GEOSSTRtree_insert_r(geos(), tree.tree, g, g);
    }
    // The share is one of area, so the side grows with its root: 0.01 gives 100000 * 0.1 = 10000.
    const double side = 100000 * std::sqrt(share);
    std::mt19937 rng(7);
    // The lower left corner stops one side short of the border, which keeps the whole box inside
    // the extent.
    std::uniform_real_distribution<double> at(0, 100000 - side);
    std::vector<std::vector<VX_POINT>> boxes;
    for (int64_t k = 0; k < searches; ++k)
        boxes.push_back(box(std::round(at(rng)), std::round(at(rng)), std::round(side)));
    std::vector<FEATURE_STRUCT*> filters;
    for (const auto& b : boxes)
        filters.push_back(make_shape(b));
    int64_t ours_hits = 0, peer_hits = 0;
    auto ours = [&](int64_t) {
        // Reset in each round, so the counter reports the hits of one round and not their total.
        ours_hits = 0;
        for (FEATURE_STRUCT* f : filters) {
            VX_FILTER filter{};
            filter.filter_type = VX_SHAPE_FILTER;
            filter.filter.shape = f;
            filter.method = method;
            filter.truth = 1;
            if (VX_stable_search(table, 1, &filter, count_shape, &ours_hits) != 0)
                return false;
        }
        return true;
    };
    auto peer = [&](int64_t) {
        peer_hits = 0;
        for (const auto& b : boxes) {
            GEOSGeometry* g = geos_of(b);
            const GEOSPreparedGeometry* p = GEOSPrepare_r(geos(), g);
            // The GEOS callback is a plain C function pointer and the lambda can capture nothing,
            // so the prepared box, the method and the counter travel through the void pointer.
            struct Query {
                const GEOSPreparedGeometry* p;
                bool exact;
                int64_t* hits;
            } q{p, method != SM_ENVP, &peer_hits};
            GEOSSTRtree_query_r(geos(), tree.tree, g,
                                [](void* item, void* data) {
                                    auto* qq = static_cast<Query*>(data);
                                    // The tree already selects by envelope, so the envelope method
                                    // counts each candidate as it comes. The other method tests
                                    // the geometry, and only 1 is a hit: GEOS returns 2 for an
                                    // exception.
                                    if (!qq->exact || GEOSPreparedIntersects_r(geos(), qq->p, static_cast<GEOSGeometry*>(item)) == 1)
                                        ++*qq->hits;
                                },
                                &q);
            // The prepared geometry refers to g and must be destroyed before it.
            GEOSPreparedGeom_destroy_r(geos(), p);
            GEOSGeom_destroy_r(geos(), g);
        }
        return true;
    };
    bench::interleaved(state, searches, ours, peer, 0, bench::Clock::thread_cpu);
    state.counters["hits_ours"] = double(ours_hits);
    state.counters["hits_peer"] = double(peer_hits);
    for (FEATURE_STRUCT* f : filters)
        QmShapeFree(f);
    VX_stable_free(table);
}
BENCHMARK(BM_ShapeTableVsStrtree)
    ->ArgsProduct({{0, 1}, {1, 100, 1000}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// ---- point table against an STRtree ---------------------------------------------------------

void BM_PointTableSnapVsStrtree(benchmark::State& state)
{
    OpenConnection open;
    const int64_t n = setting("ZYLB_PTABLE_POINTS", 1000000), snaps = setting("ZYLB_PTABLE_SNAPS", 100000);
    const auto pts = features(n, 1);
    VX_PTABLE table = nullptr;
    const VX_ENVELOPE window{0, 0, 100000, 100000};
    VX_ptable_create(&window, bench_ref(), &table);
    // The points are copied into one contiguous array, so a single call can add them all.
    std::vector<VX_POINT> flat;
    for (const auto& p : pts)
        flat.push_back(p[0]);
    VX_ptable_add_point(table, flat.data(), nullptr, static_cast<int32_t>(flat.size()), 1);
    Strtree tree;
    for (const VX_POINT& p : flat) {
        GEOSGeometry* g = geos_of({p});
        tree.geoms.push_back(g);
        GEOSSTRtree_insert_r(geos(), tree.tree, g, g);
    }
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> at(0, 100000);
    std::vector<VX_POINT> probes;
    for (int64_t k = 0; k < snaps; ++k)
        probes.push_back({at(rng), at(rng)});
    // With the default million points about 3.1 are expected within 100 units of a probe, so some
    // 4 % of the probes find none and both outcomes are exercised.
    const double radius = 100;
    int64_t ours_hits = 0, peer_hits = 0;
    auto ours = [&](int64_t) {
        ours_hits = 0;
        for (const VX_POINT& p : probes) {
            VX_SNAPPED_POINT s{};
            ours_hits += VX_ptable_snap(table, &p, 0, radius, 0, &s, 0) == 1;
        }
        return true;
    };
    auto peer = [&](int64_t) {
        peer_hits = 0;
        for (const VX_POINT& p : probes) {
            GEOSGeometry* g = geos_of({p});
            // With no distance function given, GEOS takes the items as geometries and measures the
            // distance itself; g therefore serves as both the item and its envelope.
            const GEOSGeometry* near = static_cast<const GEOSGeometry*>(
                GEOSSTRtree_nearest_generic_r(geos(), tree.tree, g, g, nullptr, nullptr));
            double d = 0;
            // The nearest neighbour is found at whatever distance it lies, so the radius is
            // applied afterwards, with its edge included. An empty tree gives null and no hit.
            if (near != nullptr && GEOSDistance_r(geos(), g, near, &d) == 1 && d <= radius)
                ++peer_hits;
            GEOSGeom_destroy_r(geos(), g);
        }
        return true;
    };
    bench::interleaved(state, snaps, ours, peer, 0, bench::Clock::thread_cpu);
    state.counters["hits_ours"] = double(ours_hits);
    state.counters["hits_peer"] = double(peer_hits);
    VX_ptable_free(table);
}
BENCHMARK(BM_PointTableSnapVsStrtree)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
