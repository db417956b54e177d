/*
 * client/clptab.cpp
 *    The point table of client programs (include/vx_ptable.h): points in system units filed in
 *    a grid of at most 20 x 20 cells, each with a mask of user bits; snapping to the nearest
 *    point within a radius and the report of the points of an envelope in batches. Also the
 *    per-table concurrency policy that shape tables share (client/clptab.h).
 *
 * INTERFACE ROUTINES
 *    VX_ptable_create, _free, _set_concurrency, _add_point, _delete_point, _add_shape,
 *    _delete_shape, _snap, _get
 *    table_lock_acquire, table_lock_release, table_lock_change, table_lock_destroy
 *
 * NOTES
 *    Nodes come from blocks of 1000 (the first inside the table, at most 1000 more) and are
 *    reused through a free list. A report may call back into the table: while one runs, a
 *    deletion only clears a node's mask and the emptied nodes are unlinked once the outermost
 *    report ends, so no node a walk can still reach is ever reused; a node added meanwhile
 *    carries a serial at or above the walk's start and is not reported by it.
 *
 *    Each cell keeps its chain twice: linked through the nodes (the order reports follow, safe
 *    against changes made by a report's function) and flat, as an array of coordinates and node
 *    indexes in the same order, which snaps and look-ups scan without chasing links.
 *
 *    The snap window is computed and clipped to the table's window in double precision before
 *    any conversion to integers, and distances in extended precision, so any radius and any
 *    int32 window is free of overflow.
 */
#include "client/clptab.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "client/clcref.h"
#include "client/clnt.h"
#include "vx_codes.h"
#include "vx_connection.h"
#include "vx_ptable.h"

namespace {

constexpr uint32_t kMagic = 0x54664985;
constexpr int32_t kMaxGrid = 20;
constexpr int32_t kBlockNodes = 1000;
constexpr int32_t kMaxExtraBlocks = 1000;
constexpr int32_t kBatch = 1000;
constexpr int32_t kNone = -1;

struct Node {
    int32_t x, y, z;
    uint32_t mask;
    int32_t next;     /* index of the next node of the chain, kNone at its end */
    uint32_t serial;  /* insertion order: a walk skips nodes born after it started */
};

// A cell's chain laid out flat, node by node in chain order, so that a snap or a look-up
// scans contiguous coordinates instead of following links through the node blocks.
struct Entry {
    int32_t x, y;
    int32_t node;
};

struct Cell {
    Entry* entries;
    int32_t count, capacity;
};

} // namespace

struct VX_PTABLE_STRUCT {
    uint32_t magic;
    int32_t grid;                 /* n: n x n cells */
    int32_t cell_width, cell_height;
    int32_t extra_blocks;
    int32_t next_free_node;       /* of the current block */
    int32_t block_end;
    int32_t free_list;
    int32_t heads[kMaxGrid * kMaxGrid];
    int32_t tails[kMaxGrid * kMaxGrid];
    Cell cells[kMaxGrid * kMaxGrid]; /* the same chains, flat */
    ENVELOPE window;
    Node* blocks[kMaxExtraBlocks + 1]; /* block 0 is first_block */
    TABLE_LOCK lock;
    COORDREF* coordref;
    int32_t walks;                /* reports running (nested through user functions) */
    int32_t emptied;              /* nodes emptied during a report wait for the unlink */
    uint32_t serial;
    Node first_block[kBlockNodes];
};

// -----------------------------------------------------------------------------------------
// The concurrency policy of client tables
// -----------------------------------------------------------------------------------------

namespace {

void drop_lock_object(TABLE_LOCK* lock)
{
    if (lock->thread_lock != nullptr)
        VXS_ThreadLock_Destroy(lock->thread_lock);
    if (lock->mutex != nullptr)
        VXS_Mutex_Destroy(lock->mutex);
    lock->thread_lock = nullptr;
    lock->mutex = nullptr;
    lock->policy = VX_UNPROTECTED_POLICY;
}

// An abandoned or failed lock: the table goes on unprotected.
void fall_back(TABLE_LOCK* lock, bool held)
{
    std::lock_guard<std::mutex> hold(clnt_set_concurrency_mutex());
    if (held && lock->mutex != nullptr)
        VXS_Mutex_UnLock(lock->mutex);
    drop_lock_object(lock);
}

} // namespace

namespace {

int32_t enter(TABLE_LOCK* lock, int32_t locked_code, int32_t busy_code)
{
    switch (lock->policy) {
    case VX_ONE_THREAD_POLICY: {
        const int32_t rc = VXS_ThreadLock_Check(lock->thread_lock);
        if (rc == 1)
            return locked_code;
        if (rc != 0)
            fall_back(lock, false);
        return 0;
    }
    case VX_TRYLOCK_POLICY:
    case VX_LOCK_POLICY: {
        const int32_t rc = lock->policy == VX_TRYLOCK_POLICY ? VXS_Mutex_TryLock(lock->mutex)
                                                             : VXS_Mutex_Lock(lock->mutex);
        if (rc == VXS_MUTEX_HELD_ELSEWHERE)
            return busy_code;
        if (rc == VXS_MUTEX_ABANDONED)
            fall_back(lock, true);
        else if (rc != 0)
            return rc;
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

int32_t table_lock_acquire(TABLE_LOCK* lock, int32_t locked_code, int32_t busy_code)
{
    const int32_t rc = enter(lock, locked_code, busy_code);
    if (rc == 0)
        ++lock->depth;
    return rc;
}

void table_lock_release(TABLE_LOCK* lock)
{
    --lock->depth;
    if ((lock->policy == VX_TRYLOCK_POLICY || lock->policy == VX_LOCK_POLICY) && lock->mutex != nullptr)
        VXS_Mutex_UnLock(lock->mutex);
}

int32_t table_lock_change(TABLE_LOCK* lock, int32_t policy, int32_t busy_code)
{
    if (policy < VX_UNPROTECTED_POLICY || policy > VX_LOCK_POLICY) {
        table_lock_release(lock);
        return VX_INVALID_PARAM_VALUE;
    }
    if (policy == lock->policy) {
        table_lock_release(lock);
        return 0;
    }
    if (lock->depth > 1) { // from the table's own callback: the outer call holds the lock
        table_lock_release(lock);
        return busy_code;
    }
    std::lock_guard<std::mutex> hold(clnt_set_concurrency_mutex());
    table_lock_release(lock);
    drop_lock_object(lock);
    int32_t rc = 0;
    if (policy == VX_ONE_THREAD_POLICY)
        rc = VXS_ThreadLock_Create(&lock->thread_lock);
    else if (policy == VX_TRYLOCK_POLICY)
        rc = VXS_Mutex_Create(VXS_MUTEX_TRYABLE | 0x2, nullptr, &lock->mutex);
    else if (policy == VX_LOCK_POLICY)
        rc = VXS_Mutex_Create(0x2, nullptr, &lock->mutex);
    if (rc == 0)
        lock->policy = policy;
    return rc;
}

void table_lock_destroy(TABLE_LOCK* lock)
{
    drop_lock_object(lock);
}

// -----------------------------------------------------------------------------------------
// Point table internals
// -----------------------------------------------------------------------------------------

namespace {

// The validation and acquisition every call but the creation starts with.
int32_t begin(VX_PTABLE t)
{
    if (t == nullptr)
        return VX_INVALID_POINTER;
    if (t->magic != kMagic)
        return VX_OPERATION_FAILED;
    return table_lock_acquire(&t->lock, VX_PTABLE_LOCKED, VX_PTABLE_IN_USE);
}

int32_t end(VX_PTABLE t, int32_t rc)
{
    table_lock_release(&t->lock);
    return rc;
}

Node& node(VX_PTABLE t, int32_t index)
{
    return t->blocks[index / kBlockNodes][index % kBlockNodes];
}

bool inside(VX_PTABLE t, int32_t x, int32_t y)
{
    return x >= t->window.minx && x <= t->window.maxx && y >= t->window.miny && y <= t->window.maxy;
}

int32_t column_of(VX_PTABLE t, int32_t x)
{
    return static_cast<int32_t>((static_cast<int64_t>(x) - t->window.minx) / t->cell_width);
}

int32_t row_of(VX_PTABLE t, int32_t y)
{
    return static_cast<int32_t>((static_cast<int64_t>(y) - t->window.miny) / t->cell_height);
}

int32_t cell_of(VX_PTABLE t, int32_t x, int32_t y)
{
    return column_of(t, x) * t->grid + row_of(t, y);
}

// A node off the free list, the current block, or a new block; kNone when none can be had.
int32_t take_node(VX_PTABLE t)
{
    if (t->free_list != kNone) {
        const int32_t index = t->free_list;
        t->free_list = node(t, index).next;
        return index;
    }
    if (t->next_free_node == t->block_end) {
        if (t->extra_blocks >= kMaxExtraBlocks)
            return kNone;
        auto* block = static_cast<Node*>(std::calloc(kBlockNodes, sizeof(Node)));
        if (block == nullptr)
            return kNone;
        t->blocks[++t->extra_blocks] = block;
        t->next_free_node = t->extra_blocks * kBlockNodes;
        t->block_end = t->next_free_node + kBlockNodes;
    }
    return t->next_free_node++;
}

// Room for one more entry in a cell; false when the memory cannot be had.
bool reserve_entry(Cell& c)
{
    if (c.count < c.capacity)
        return true;
    const int32_t capacity = c.capacity == 0 ? 16 : c.capacity * 2;
    auto* grown = static_cast<Entry*>(std::realloc(c.entries, sizeof(Entry) * static_cast<size_t>(capacity)));
    if (grown == nullptr)
        return false;
    c.entries = grown;
    c.capacity = capacity;
    return true;
}

// The node of a cell's chain at (x, y, z), live or emptied during a report; kNone for none.
int32_t find_node(VX_PTABLE t, const Cell& c, int32_t x, int32_t y, int32_t z)
{
    for (int32_t k = 0; k < c.count; ++k) {
        const Entry& e = c.entries[k];
        if (e.x == x && e.y == y && node(t, e.node).z == z)
            return e.node;
    }
    return kNone;
}

int32_t insert_point(VX_PTABLE t, int32_t x, int32_t y, int32_t z, uint32_t mask)
{
    if (!inside(t, x, y))
        return 0;
    const int32_t cell = cell_of(t, x, y);
    Cell& c = t->cells[cell];
    const int32_t found = find_node(t, c, x, y, z);
    if (found != kNone) {
        node(t, found).mask |= mask;
        return 0;
    }
    if (!reserve_entry(c))
        return VX_OUT_OF_CLMEM;
    const int32_t index = take_node(t);
    if (index == kNone)
        return VX_OUT_OF_CLMEM;
    c.entries[c.count++] = Entry{x, y, index};
    node(t, index) = Node{x, y, z, mask, kNone, t->serial++};
    if (t->heads[cell] == kNone)
        t->heads[cell] = index;
    else
        node(t, t->tails[cell]).next = index;
    t->tails[cell] = index;
    return 0;
}

// Unlinks every emptied node of a cell's chain onto the free list.
void unlink_emptied(VX_PTABLE t, int32_t cell)
{
    int32_t previous = kNone;
    for (int32_t i = t->heads[cell]; i != kNone;) {
        Node& n = node(t, i);
        const int32_t next = n.next;
        if (n.mask != 0) {
            previous = i;
        } else {
            if (previous == kNone)
                t->heads[cell] = next;
            else
                node(t, previous).next = next;
            if (t->tails[cell] == i)
                t->tails[cell] = previous;
            n.next = t->free_list;
            t->free_list = i;
        }
        i = next;
    }
    Cell& c = t->cells[cell]; /* the flat chain keeps its order */
    int32_t kept = 0;
    for (int32_t k = 0; k < c.count; ++k)
        if (node(t, c.entries[k].node).mask != 0)
            c.entries[kept++] = c.entries[k];
    c.count = kept;
}

void remove_point(VX_PTABLE t, int32_t x, int32_t y, int32_t z, uint32_t mask)
{
    if (!inside(t, x, y))
        return;
    const int32_t cell = cell_of(t, x, y);
    const int32_t found = find_node(t, t->cells[cell], x, y, z);
    if (found == kNone || node(t, found).mask == 0)
        return;
    Node& n = node(t, found);
    n.mask &= ~mask;
    if (n.mask == 0) {
        if (t->walks > 0)
            t->emptied = 1; /* unlinked when the report ends */
        else
            unlink_emptied(t, cell);
    }
}

// Each point (system units) inserted or removed; the first insertion failure.
int32_t apply(VX_PTABLE t, const POINT* xy, const int32_t* z, int32_t count, uint32_t mask, bool add)
{
    for (int32_t i = 0; i < count; ++i) {
        const int32_t zi = z != nullptr ? z[i] : 0;
        if (!add) {
            remove_point(t, xy[i].x, xy[i].y, zi, mask);
            continue;
        }
        const int32_t rc = insert_point(t, xy[i].x, xy[i].y, zi, mask);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int32_t points_call(VX_PTABLE t, const VX_POINT* pt, const double* zed, int32_t count, uint32_t mask,
                    bool add)
{
    int32_t rc = begin(t);
    if (rc != 0)
        return rc;
    if (pt == nullptr)
        return end(t, VX_INVALID_POINTER);
    if (count <= 0)
        return end(t, VX_INVALID_PARAM_VALUE);
    std::unique_ptr<POINT[]> xy(new (std::nothrow) POINT[static_cast<size_t>(count)]);
    std::unique_ptr<int32_t[]> z(zed != nullptr ? new (std::nothrow) int32_t[static_cast<size_t>(count)] : nullptr);
    if (xy == nullptr || (zed != nullptr && z == nullptr))
        return end(t, VX_OUT_OF_CLMEM);
    rc = VXS_map_shape_error_to_client(QmsSimplePointsToSystem(t->coordref, count, pt, zed, xy.get(), z.get()));
    if (rc == 0)
        rc = apply(t, xy.get(), z.get(), count, add ? (mask == 0 ? 1 : mask) : (mask == 0 ? ~0u : mask), add);
    return end(t, rc);
}

int32_t shape_call(VX_PTABLE t, VX_SHAPE shape, uint32_t mask, bool add)
{
    int32_t rc = begin(t);
    if (rc != 0)
        return rc;
    if (shape == nullptr || !QmsShapeIsActive(shape))
        return end(t, VX_INVALID_SHAPE_OBJECT);
    if (QmCoordRefIsEqual(shape->coordref, t->coordref) != 1)
        return end(t, VX_INCOMPATIBLE_COORDREFS);
    if (!QmsShapeIsExtentFlagSet(shape)) {
        if ((rc = VXS_map_shape_error_to_client(QmsNvelop(shape))) != 0)
            return end(t, rc);
        QmsShapeSetExtentFlag(shape, 1);
    }
    const ENVELOPE& e = shape->envelope;
    if (shape->numofpts <= 0 || e.maxx < t->window.minx || e.minx > t->window.maxx ||
        e.maxy < t->window.miny || e.miny > t->window.maxy)
        return end(t, 0);
    const uint32_t bits = add ? (mask == 0 ? 1 : mask) : (mask == 0 ? ~0u : mask);
    return end(t, apply(t, shape->points, shape->z, shape->numofpts, bits, add));
}

// The node's coordinates in plane units.
int32_t to_plane(VX_PTABLE t, const Node& n, VX_SNAPPED_POINT* out)
{
    const COORDREF& c = *t->coordref;
    int32_t rc = QmsValueToPlane(c.falsex, c.xyunits, c.xyhalfsu, c.xycround, n.x, &out->x);
    if (rc == 0)
        rc = QmsValueToPlane(c.falsey, c.xyunits, c.xyhalfsu, c.xycround, n.y, &out->y);
    if (rc == 0)
        rc = QmsValueToPlane(c.falsez, c.zunits, c.zhalfsu, c.zcround, n.z, &out->z);
    out->mask = n.mask;
    return VXS_map_shape_error_to_client(rc);
}

// The cells a window (system units, already clipped to the table's) covers.
struct CellRange {
    int32_t c0, c1, r0, r1;
};

CellRange cells_of(VX_PTABLE t, const ENVELOPE& w)
{
    return CellRange{column_of(t, w.minx), column_of(t, w.maxx), row_of(t, w.miny), row_of(t, w.maxy)};
}

double clip(double v, double low, double high)
{
    return v < low ? low : (v > high ? high : v);
}

struct Best {
    long double d2, e2;
};

// Whether the node is taken by the snap mode against the best so far (which it updates).
bool taken(long double d2, long double e2, int32_t snapmode, Best* best)
{
    if (snapmode == 0) {
        if (d2 > best->d2 || (d2 == best->d2 && e2 > best->e2))
            return false;
        best->d2 = d2;
        best->e2 = e2;
        return true;
    }
    if (snapmode == 1) {
        if (d2 + e2 > best->d2)
            return false;
        best->d2 = d2 + e2;
        return true;
    }
    best->d2 = d2;
    return true;
}

// The end of a report: the nodes emptied meanwhile leave their chains.
void end_walk(VX_PTABLE t)
{
    if (--t->walks > 0 || !t->emptied)
        return;
    for (int32_t cell = 0; cell < t->grid * t->grid; ++cell)
        unlink_emptied(t, cell);
    t->emptied = 0;
}

int32_t report(VX_PTABLE t, const ENVELOPE& test, const ENVELOPE& cells_window, uint32_t mask,
               VX_PTABLE_FUNCTION fn, void* argument)
{
    std::unique_ptr<VX_SNAPPED_POINT[]> batch(new (std::nothrow) VX_SNAPPED_POINT[kBatch]);
    if (batch == nullptr)
        return VX_OPERATION_FAILED;
    const uint32_t born_before = t->serial;
    const CellRange r = cells_of(t, cells_window);
    int32_t filled = 0, reported = 0;
    ++t->walks;
    for (int32_t c = r.c0; c <= r.c1; ++c) {
        for (int32_t row = r.r0; row <= r.r1; ++row) {
            for (int32_t i = t->heads[c * t->grid + row]; i != kNone; i = node(t, i).next) {
                const Node& n = node(t, i);
                if ((n.mask & mask) == 0 || n.serial >= born_before || n.x < test.minx ||
                    n.x > test.maxx || n.y < test.miny || n.y > test.maxy)
                    continue;
                const int32_t rc = to_plane(t, n, &batch[filled]);
                if (rc != 0) {
                    end_walk(t);
                    return rc;
                }
                ++reported;
                if (++filled == kBatch) {
                    fn(argument, batch.get(), filled);
                    filled = 0;
                }
            }
        }
    }
    if (filled > 0)
        fn(argument, batch.get(), filled);
    end_walk(t);
    return reported;
}

} // namespace

// -----------------------------------------------------------------------------------------
// The point table
// -----------------------------------------------------------------------------------------

int32_t zyl_impl_ptable_create(const VX_ENVELOPE* window, VX_COORDREF coord_ref, VX_PTABLE* table)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (window == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    *table = nullptr;
    if (coord_ref == nullptr || !QmsCoordRefIsActive(coord_ref))
        return VX_INVALID_COORDREF_OBJECT;
    ENVELOPE w{};
    rc = QmsEnvelopeToSystem(coord_ref, window->minx, window->miny, window->maxx, window->maxy, &w);
    if (rc != 0)
        return VXS_map_shape_error_to_client(rc);
    const int64_t width = static_cast<int64_t>(w.maxx) - w.minx, height = static_cast<int64_t>(w.maxy) - w.miny;
    if (width < 1 || height < 1)
        return VX_INVALID_ENVELOPE;
    auto* t = static_cast<VX_PTABLE>(std::calloc(1, sizeof(VX_PTABLE_STRUCT)));
    if (t == nullptr)
        return VX_OUT_OF_CLMEM;
    if ((rc = QmCoordRefCreate(&t->coordref)) != 0) {
        std::free(t);
        return VXS_map_shape_error_to_client(rc);
    }
    QmsCoordRefMemcpy(t->coordref, coord_ref);
    t->grid = static_cast<int32_t>(std::min<int64_t>(std::min(width, height), kMaxGrid));
    t->cell_width = static_cast<int32_t>(width / t->grid + 1);
    t->cell_height = static_cast<int32_t>(height / t->grid + 1);
    t->window = w;
    t->blocks[0] = t->first_block;
    t->next_free_node = 0;
    t->block_end = kBlockNodes;
    t->free_list = kNone;
    for (int32_t i = 0; i < kMaxGrid * kMaxGrid; ++i)
        t->heads[i] = t->tails[i] = kNone;
    t->magic = kMagic;
    *table = t;
    return 0;
}

void zyl_impl_ptable_free(VX_PTABLE t)
{
    if (begin(t) != 0)
        return;
    if (t->lock.depth > 1) { // from the table's own report function: the table stays
        table_lock_release(&t->lock);
        return;
    }
    table_lock_release(&t->lock);
    t->magic = 0;
    for (int32_t b = 1; b <= t->extra_blocks; ++b)
        std::free(t->blocks[b]);
    for (Cell& c : t->cells)
        std::free(c.entries);
    table_lock_destroy(&t->lock);
    QmCoordRefFree(t->coordref);
    std::free(t);
}

int32_t zyl_impl_ptable_set_concurrency(VX_PTABLE t, int32_t policy)
{
    const int32_t rc = begin(t);
    if (rc != 0)
        return rc;
    return table_lock_change(&t->lock, policy, VX_PTABLE_IN_USE);
}

int32_t zyl_impl_ptable_add_point(VX_PTABLE t, const VX_POINT* pt, const double* zed, int32_t count, uint32_t mask)
{
    return points_call(t, pt, zed, count, mask, true);
}

int32_t zyl_impl_ptable_delete_point(VX_PTABLE t, const VX_POINT* pt, const double* zed, int32_t count,
                               uint32_t mask)
{
    return points_call(t, pt, zed, count, mask, false);
}

int32_t zyl_impl_ptable_add_shape(VX_PTABLE t, VX_SHAPE shape, uint32_t mask)
{
    return shape_call(t, shape, mask, true);
}

int32_t zyl_impl_ptable_delete_shape(VX_PTABLE t, VX_SHAPE shape, uint32_t mask)
{
    return shape_call(t, shape, mask, false);
}

int32_t zyl_impl_ptable_snap(VX_PTABLE t, const VX_POINT* pt, double zed, double radius, uint32_t mask,
                       VX_SNAPPED_POINT* spt, int32_t snapmode)
{
    int32_t rc = begin(t);
    if (rc != 0)
        return rc;
    if (pt == nullptr || spt == nullptr)
        return end(t, VX_INVALID_POINTER);
    *spt = VX_SNAPPED_POINT{pt->x, pt->y, zed, 0};
    if (!std::isfinite(radius) || radius < 0)
        return end(t, VX_INVALID_PARAM_VALUE);
    POINT xy{};
    int32_t z = 0;
    if ((rc = VXS_map_shape_error_to_client(QmsSimplePointsToSystem(t->coordref, 1, pt, &zed, &xy, &z))) != 0)
        return end(t, rc);
    if (!inside(t, xy.x, xy.y))
        return end(t, 0);
    const uint32_t bits = mask == 0 ? ~0u : mask;
    const double r = radius * t->coordref->xyunits;
    const ENVELOPE& tw = t->window;
    const ENVELOPE search{static_cast<int32_t>(clip(std::trunc(xy.x - r), tw.minx, tw.maxx)),
                          static_cast<int32_t>(clip(std::trunc(xy.y - r), tw.miny, tw.maxy)),
                          static_cast<int32_t>(clip(std::trunc(xy.x + r), tw.minx, tw.maxx)),
                          static_cast<int32_t>(clip(std::trunc(xy.y + r), tw.miny, tw.maxy))};
    Best best{static_cast<long double>(r) * r, 1e45L};
    const CellRange cells = cells_of(t, search);
    const Node* found = nullptr;
    for (int32_t c = cells.c0; c <= cells.c1; ++c) {
        for (int32_t row = cells.r0; row <= cells.r1; ++row) {
            const Cell& cell = t->cells[c * t->grid + row];
            for (int32_t k = 0; k < cell.count; ++k) {
                const Entry& e = cell.entries[k];
                if (e.x < search.minx || e.x > search.maxx || e.y < search.miny || e.y > search.maxy)
                    continue;
                const Node& n = node(t, e.node);
                if ((n.mask & bits) == 0)
                    continue;
                const long double dx = static_cast<long double>(n.x) - xy.x;
                const long double dy = static_cast<long double>(n.y) - xy.y;
                const long double dz = static_cast<long double>(n.z) - z;
                if (taken(dx * dx + dy * dy, dz * dz, snapmode, &best))
                    found = &n;
            }
        }
    }
    if (found == nullptr)
        return end(t, 0);
    rc = to_plane(t, *found, spt);
    return end(t, rc == 0 ? 1 : rc);
}

int32_t zyl_impl_ptable_get(VX_PTABLE t, const VX_ENVELOPE* userwin, uint32_t mask,
                      VX_PTABLE_FUNCTION user_function, void* argument)
{
    int32_t rc = begin(t);
    if (rc != 0)
        return rc;
    if (user_function == nullptr)
        return end(t, VX_INVALID_POINTER);
    ENVELOPE test = t->window, cells = t->window;
    if (userwin != nullptr) {
        if (userwin->maxx < userwin->minx || userwin->maxy < userwin->miny)
            return end(t, 0);
        rc = QmsEnvelopeToSystem(t->coordref, userwin->minx, userwin->miny, userwin->maxx,
                                 userwin->maxy, &test);
        if (rc != 0)
            return end(t, VXS_map_shape_error_to_client(rc));
        const ENVELOPE& tw = t->window;
        if (test.maxx < tw.minx || test.minx > tw.maxx || test.maxy < tw.miny || test.miny > tw.maxy)
            return end(t, 0);
        cells = ENVELOPE{std::max(test.minx, tw.minx), std::max(test.miny, tw.miny),
                         std::min(test.maxx, tw.maxx), std::min(test.maxy, tw.maxy)};
    }
    return end(t, report(t, test, cells, mask == 0 ? ~0u : mask, user_function, argument));
}

void clptab_trace_view(const VX_PTABLE_STRUCT* table, int32_t* policy, ENVELOPE* window,
                       const COORDREF** coordref)
{
    *policy = table->lock.policy;
    *window = table->window;
    *coordref = table->coordref;
}
