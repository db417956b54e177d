/*
 * db/oracle/dbsdo_tile.cpp
 *    The fixed-level quadtree tiler of normalized layers (see the header for the tiles, the
 *    codes and the clamping of shapes beyond the bounds).
 *
 *    The work is done in tile space: u = (x - xlb) / (xub - xlb) * 2^L, v likewise, so tile
 *    (c, r) is the closed square [c, c+1] x [r, r+1] and the bounds are [0, 2^L] on both axes.
 */
#include "db/oracle/dbsdo_tile.h"

#include <algorithm>
#include <cmath>

#include "vx_codes.h"

namespace {

struct TileSpace {
    double x0, y0, w, h; /* u = (x - x0) * n / w, v = (y - y0) * n / h */
    uint32_t n;          /* tiles per axis */
};

struct UV {
    double u, v;
};

TileSpace tile_space(const DB_SDO_TILING& t)
{
    const uint32_t n = uint32_t{1} << t.level;
    return {t.xlb, t.ylb, t.xub - t.xlb, t.yub - t.ylb, n};
}

/* Scaled by the power of two first (exact), then divided once: a coordinate on a tile border
 * lands exactly on it. */
UV to_tile_space(const TileSpace& s, const VX_POINT& p)
{
    return {(p.x - s.x0) * s.n / s.w, (p.y - s.y0) * s.n / s.h};
}

/* The tiles whose closed extent on one axis meets [a, b] (0 <= a <= b <= n). */
struct TileRange {
    uint32_t first, last;
};

TileRange closed_range(double a, double b, uint32_t n)
{
    const double first = std::max(0.0, std::ceil(a) - 1.0);
    const double last = std::min(static_cast<double>(n - 1), std::floor(b));
    return {static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
}

/* The quadtree key of a tile: per level from the top the row's bit above the column's. */
uint64_t tile_key(uint32_t col, uint32_t row, int32_t level)
{
    uint64_t key = 0;
    for (int32_t k = level - 1; k >= 0; --k)
        key = (key << 2) | (uint64_t{(row >> k) & 1u} << 1) | ((col >> k) & 1u);
    return key;
}

/* The tiles found so far, kept compact so that repeated visits cannot grow it unbounded. */
class TileKeys {
public:
    explicit TileKeys(int32_t level) : level_(level) {}

    bool add(uint32_t col, uint32_t row)
    {
        if (keys_.size() >= 2 * DB_SDO_TILE_COUNT_MAX) {
            compact();
            if (keys_.size() > DB_SDO_TILE_COUNT_MAX)
                return false;
        }
        keys_.push_back(tile_key(col, row, level_));
        return true;
    }

    bool add_block(TileRange cols, TileRange rows)
    {
        for (uint32_t r = rows.first; r <= rows.last; ++r)
            for (uint32_t c = cols.first; c <= cols.last; ++c)
                if (!add(c, r))
                    return false;
        return true;
    }

    /* Sorted unique keys, or false when there are too many. */
    bool finish()
    {
        compact();
        return keys_.size() <= DB_SDO_TILE_COUNT_MAX;
    }

    const std::vector<uint64_t>& keys() const { return keys_; }

private:
    void compact()
    {
        std::sort(keys_.begin(), keys_.end());
        keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
    }

    int32_t level_;
    std::vector<uint64_t> keys_;
};

double clamp_to(double x, uint32_t n) { return std::clamp(x, 0.0, static_cast<double>(n)); }

UV clamp_uv(UV p, uint32_t n) { return {clamp_to(p.u, n), clamp_to(p.v, n)}; }

bool add_point(TileKeys* keys, UV p, uint32_t n)
{
    const UV c = clamp_uv(p, n);
    return keys->add_block(closed_range(c.u, c.u, n), closed_range(c.v, c.v, n));
}

/* v on segment a-b at u (a.u != b.u), exact at both ends. */
double v_at(UV a, UV b, double u)
{
    if (u == a.u)
        return a.v;
    if (u == b.u)
        return b.v;
    return a.v + (u - a.u) * (b.v - a.v) / (b.u - a.u);
}

/* The tiles of a segment that lies inside [0, n]^2: column by column, the rows its part in
 * that column's closed slab spans. */
bool add_inner_segment(TileKeys* keys, UV a, UV b, uint32_t n)
{
    if (a.u > b.u)
        std::swap(a, b);
    const TileRange cols = closed_range(a.u, b.u, n);
    if (a.u == b.u)
        return keys->add_block(cols, closed_range(std::min(a.v, b.v), std::max(a.v, b.v), n));
    for (uint32_t c = cols.first; c <= cols.last; ++c) {
        const double ua = std::max(a.u, static_cast<double>(c));
        const double ub = std::min(b.u, static_cast<double>(c) + 1.0);
        const double va = v_at(a, b, ua), vb = v_at(a, b, ub);
        if (!keys->add_block({c, c}, closed_range(std::min(va, vb), std::max(va, vb), n)))
            return false;
    }
    return true;
}

/* A segment anywhere: cut where it crosses the bounds' lines, each piece clamped (clamping
 * is affine within a piece, so the clamped piece is the segment of its clamped ends). */
bool add_segment(TileKeys* keys, UV a, UV b, uint32_t n)
{
    double cuts[6] = {0.0, 1.0};
    int count = 2;
    const double du = b.u - a.u, dv = b.v - a.v;
    for (double edge : {0.0, static_cast<double>(n)}) {
        if (du != 0.0) {
            const double t = (edge - a.u) / du;
            if (t > 0.0 && t < 1.0)
                cuts[count++] = t;
        }
        if (dv != 0.0) {
            const double t = (edge - a.v) / dv;
            if (t > 0.0 && t < 1.0)
                cuts[count++] = t;
        }
    }
    /* at most six cuts (the ends and four crossings): sorted in place by insertion, which an
     * optimized g++ 12 does not misread as running past the array, as it does std::sort */
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; --j)
            std::swap(cuts[j - 1], cuts[j]);
    auto at = [&](double t) { return t == 1.0 ? b : UV{a.u + t * du, a.v + t * dv}; };
    for (int i = 0; i + 1 < count; ++i)
        if (!add_inner_segment(keys, clamp_uv(at(cuts[i]), n), clamp_uv(at(cuts[i + 1]), n), n))
            return false;
    return true;
}

/* The rings or lines of a shape in tile space, unclamped. */
struct Paths {
    std::vector<UV> points;
    std::vector<size_t> starts; /* first point of each path; one past the last at the end */
};

/* Tiles wholly inside an area: for each row, the tiles whose centre lies between a pair of
 * the crossings of the row's centre line with the rings (even-odd, so holes stay out). */
bool add_interior(TileKeys* keys, const Paths& rings, TileRange rows, uint32_t n)
{
    std::vector<double> xs;
    for (uint32_t r = rows.first; r <= rows.last; ++r) {
        const double y = r + 0.5;
        xs.clear();
        for (size_t p = 0; p + 1 < rings.starts.size(); ++p) {
            const size_t first = rings.starts[p], end = rings.starts[p + 1];
            for (size_t i = first; i < end; ++i) {
                const UV a = rings.points[i];
                const UV b = rings.points[i + 1 < end ? i + 1 : first];
                if ((a.v <= y) != (b.v <= y))
                    xs.push_back(a.u + (y - a.v) * (b.u - a.u) / (b.v - a.v));
            }
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            const double lo = std::max(0.0, std::ceil(xs[i] - 0.5));
            const double hi = std::min(static_cast<double>(n) - 1.0, std::floor(xs[i + 1] - 0.5));
            if (lo > hi)
                continue;
            const TileRange cols{static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
            if (!keys->add_block(cols, {r, r}))
                return false;
        }
    }
    return true;
}

/* The shape's points, one path per subpart (ring or line part), or one path per point for
 * point kinds. */
int shape_paths(const FEATURE_STRUCT* shape, int32_t kind, DB_SDO_PATHS* out)
{
    int32_t parts = 0, subparts = 0, count = 0;
    if (QmShapeGetNumParts(shape, &parts, &subparts) != 0 ||
        QmShapeGetNumPoints(shape, 0, 0, &count) != 0 || count < 0 || subparts < 0)
        return VX_INVALID_SHAPE;
    out->points.resize(static_cast<size_t>(count));
    std::vector<int32_t> part_offsets(static_cast<size_t>(parts) + 1);
    std::vector<int32_t> sub_offsets(static_cast<size_t>(subparts) + 1);
    if (QmShapeGetAllPoints(shape, QM_ROTATION_DEFAULT, part_offsets.data(), sub_offsets.data(),
                            out->points.data(), nullptr, nullptr) != 0)
        return VX_INVALID_SHAPE;
    if (kind == QM_ENTITY_POINT)
        return 0; /* every point a path of its own */
    for (int32_t i = 0; i < subparts; ++i)
        out->starts.push_back(static_cast<size_t>(std::max(0, sub_offsets[static_cast<size_t>(i)])));
    return 0;
}

/* The paths in tile space, checked: finite points, starts ascending within the points. */
int to_paths(const TileSpace& s, const DB_SDO_PATHS& in, Paths* out)
{
    out->points.reserve(in.points.size());
    for (const VX_POINT& p : in.points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return VX_INVALID_SHAPE;
        out->points.push_back(to_tile_space(s, p));
    }
    if (in.kind == QM_ENTITY_POINT) {
        for (size_t i = 0; i <= in.points.size(); ++i)
            out->starts.push_back(i);
        return 0;
    }
    size_t previous = 0;
    for (size_t start : in.starts) {
        if (start < previous || start > in.points.size())
            return VX_INVALID_SHAPE;
        out->starts.push_back(start);
        previous = start;
    }
    if (out->starts.empty() || out->starts.front() != 0)
        out->starts.insert(out->starts.begin(), 0);
    out->starts.push_back(in.points.size());
    return 0;
}

bool add_paths(TileKeys* keys, const Paths& paths, uint32_t n)
{
    for (size_t p = 0; p + 1 < paths.starts.size(); ++p) {
        const size_t first = paths.starts[p], end = paths.starts[p + 1];
        if (first == end)
            continue;
        if (end - first == 1 && !add_point(keys, paths.points[first], n))
            return false;
        for (size_t i = first; i + 1 < end; ++i)
            if (!add_segment(keys, paths.points[i], paths.points[i + 1], n))
                return false;
    }
    return true;
}

/* The rows an area's envelope covers, or false when its envelope holds too many tiles. */
bool area_rows(const Paths& rings, uint32_t n, TileRange* rows)
{
    UV lo = rings.points.front(), hi = lo;
    for (const UV& p : rings.points) {
        lo = {std::min(lo.u, p.u), std::min(lo.v, p.v)};
        hi = {std::max(hi.u, p.u), std::max(hi.v, p.v)};
    }
    const TileRange cols = closed_range(clamp_to(lo.u, n), clamp_to(hi.u, n), n);
    *rows = closed_range(clamp_to(lo.v, n), clamp_to(hi.v, n), n);
    const uint64_t tiles = uint64_t{cols.last - cols.first + 1} * (rows->last - rows->first + 1);
    return tiles <= DB_SDO_TILE_COUNT_MAX;
}

/* The key's bits from the top of the code's first byte, the unused low bits zero. */
void append_code(int32_t level, uint64_t key, std::vector<unsigned char>* codes)
{
    const size_t size = db_sdo_tile_code_size(level);
    const uint64_t packed = key << (size * 8 - 2 * static_cast<size_t>(level));
    for (size_t i = 0; i < size; ++i)
        codes->push_back(static_cast<unsigned char>(packed >> (8 * (size - 1 - i))));
}

} // namespace

int db_sdo_tiling_check(const DB_SDO_TILING& t)
{
    if (t.level < 1 || t.level > DB_SDO_TILE_LEVEL_MAX)
        return VX_INVALID_INDEX_PARAM;
    const bool finite = std::isfinite(t.xlb) && std::isfinite(t.xub) && std::isfinite(t.ylb) &&
                        std::isfinite(t.yub);
    if (!finite || !(t.xlb < t.xub) || !(t.ylb < t.yub) || !std::isfinite(t.xub - t.xlb) ||
        !std::isfinite(t.yub - t.ylb))
        return VX_NORM_DIM_PARAMS_CORRUPT;
    return 0;
}

size_t db_sdo_tile_code_size(int32_t level)
{
    if (level < 1 || level > DB_SDO_TILE_LEVEL_MAX)
        return 0;
    return (static_cast<size_t>(level) * 2 + 7) / 8;
}

void db_sdo_tile_code(int32_t level, uint32_t col, uint32_t row, std::vector<unsigned char>* codes)
{
    append_code(level, tile_key(col, row, level), codes);
}

int db_sdo_tile_shape(const DB_SDO_TILING& t, const FEATURE_STRUCT* shape,
                      std::vector<unsigned char>* codes, int32_t* count)
{
    if (!shape || !codes || !count)
        return VX_INVALID_POINTER;
    *count = 0;
    if (const int rc = db_sdo_tiling_check(t); rc != 0)
        return rc;
    if (!QmsShapeIsActive(shape))
        return VX_INVALID_SHAPE;
    if (QmShapeIsNil(shape))
        return 0;
    int32_t type = 0;
    if (QmShapeGetType(shape, &type) != 0)
        return VX_INVALID_SHAPE;
    DB_SDO_PATHS paths;
    paths.kind = QM_ENTITY_KIND(type);
    if (const int rc = shape_paths(shape, paths.kind, &paths); rc != 0)
        return rc;
    return db_sdo_tile_paths(t, paths, codes, count);
}

int db_sdo_tile_paths(const DB_SDO_TILING& t, const DB_SDO_PATHS& in,
                      std::vector<unsigned char>* codes, int32_t* count)
{
    if (!codes || !count)
        return VX_INVALID_POINTER;
    *count = 0;
    if (const int rc = db_sdo_tiling_check(t); rc != 0)
        return rc;
    const TileSpace space = tile_space(t);
    Paths paths;
    if (const int rc = to_paths(space, in, &paths); rc != 0)
        return rc;
    if (paths.points.empty())
        return 0;
    const bool area = in.kind == QM_ENTITY_AREA;
    TileKeys keys(t.level);
    TileRange rows{};
    if (area && !area_rows(paths, space.n, &rows))
        return VX_OUT_OF_SVMEM;
    if (!add_paths(&keys, paths, space.n) ||
        (area && !add_interior(&keys, paths, rows, space.n)) || !keys.finish())
        return VX_OUT_OF_SVMEM;
    codes->reserve(codes->size() + keys.keys().size() * db_sdo_tile_code_size(t.level));
    for (uint64_t key : keys.keys())
        append_code(t.level, key, codes);
    *count = static_cast<int32_t>(keys.keys().size());
    return 0;
}

int db_sdo_tile_code_read(const DB_SDO_TILING& t, const unsigned char* code, size_t n,
                          uint32_t* col, uint32_t* row)
{
    if (!col || !row || (!code && n > 0))
        return VX_INVALID_POINTER;
    if (const int rc = db_sdo_tiling_check(t); rc != 0)
        return rc;
    const size_t size = db_sdo_tile_code_size(t.level);
    if (n != size)
        return VX_INVALID_PARAM_VALUE;
    uint64_t packed = 0;
    for (size_t i = 0; i < size; ++i)
        packed = (packed << 8) | code[i];
    const int shift = static_cast<int>(size * 8) - 2 * t.level;
    if ((packed & ((uint64_t{1} << shift) - 1)) != 0)
        return VX_INVALID_PARAM_VALUE;
    const uint64_t key = packed >> shift;
    uint32_t c = 0, r = 0;
    for (int32_t k = t.level - 1; k >= 0; --k) {
        r = (r << 1) | static_cast<uint32_t>((key >> (2 * k + 1)) & 1u);
        c = (c << 1) | static_cast<uint32_t>((key >> (2 * k)) & 1u);
    }
    *col = c;
    *row = r;
    return 0;
}
