/*
 * client/clptab.cpp
 *    The point table: points in system units filed in a grid of chains, snapping to the nearest
 *    point within a radius, reports in batches; the concurrency policy of point and shape tables.
 *
 * INTERFACE ROUTINES
 *    see clptab.h
 *
 * NOTES
 *    Nodes come from the first block of 1000 inside the table's one allocation, then from up to
 *    1000 extra blocks, and are reused through the free list. A report (VX_ptable_get) may run
 *    its callback, which may change the table: while any report runs, a point losing its last bit
 *    keeps its node in the chain with mask 0 (invisible to every search) and the last report to
 *    end unlinks such nodes, so no node a walk can still reach is ever reused. A walk visits each
 *    chain up to the tail the chain had when the walk began, so points added meanwhile (always
 *    appended) are not reached and a callback that adds points cannot keep a walk going.
 *
 *    Snapping works in double precision up to the conversion: the search square is clipped to
 *    the table's window before it becomes integers, and squared distances of int32 system units
 *    are summed in 128-bit unsigned integers, which hold every sum exactly.
 */
#include "client/clptab.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "client/clcref.h"
#include "client/clnt.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_connection.h"

namespace {

constexpr uint32_t kMagic = 0x54664985u;
constexpr int32_t kMaxGrid = 20;
constexpr int32_t kCells = kMaxGrid * kMaxGrid;
constexpr int32_t kBlockNodes = 1000;
constexpr int32_t kMaxExtraBlocks = 1000;
constexpr int32_t kBatch = 1000;

using Wide = unsigned __int128;
constexpr Wide kFar = Wide(1) << 100; // beyond every squared distance of int32 units

struct PtNode {
    int32_t x, y, z;
    uint32_t mask;
    PtNode* next;
};

} // namespace

struct VX_PTABLE_STRUCT {
    uint32_t magic;
    int32_t n;
    int32_t cell_width, cell_height;
    int32_t extra_blocks;
    PtNode* block_next;
    PtNode* block_end;
    PtNode* free_list;
    PtNode* heads[kCells];
    PtNode* tails[kCells];
    int32_t minx, miny, maxx, maxy;
    PtNode* blocks[kMaxExtraBlocks];
    CLTAB_POLICY policy;
    COORDREF* coordref;
    int32_t walks;      // reports running
    bool sweep_needed;  // nodes emptied during a report wait in their chains
    PtNode first_block[kBlockNodes];
};

/* ---- The concurrency policy of point and shape tables ---- */

namespace {

void destroy_lock(CLTAB_POLICY* p)
{
    if (p->thread_lock != nullptr)
        VXS_ThreadLock_Destroy(p->thread_lock);
    if (p->mutex != nullptr)
        VXS_Mutex_Destroy(p->mutex);
    p->thread_lock = nullptr;
    p->mutex = nullptr;
    p->concurrency = VX_UNPROTECTED_POLICY;
}

// The lock's holder ended (the caller holds a mutex now) or the lock failed: policy 0.
void fall_back_to_unprotected(CLTAB_POLICY* p)
{
    clnt_set_concurrency_lock();
    if (p->mutex != nullptr)
        VXS_Mutex_UnLock(p->mutex);
    destroy_lock(p);
    clnt_set_concurrency_unlock();
}

int32_t create_lock(CLTAB_POLICY* p, int32_t policy)
{
    switch (policy) {
    case VX_ONE_THREAD_POLICY:
        return VXS_ThreadLock_Create(&p->thread_lock);
    case VX_TRYLOCK_POLICY:
        return VXS_Mutex_Create(VXS_MUTEX_TRYABLE | 2, nullptr, &p->mutex);
    case VX_LOCK_POLICY:
        return VXS_Mutex_Create(2, nullptr, &p->mutex);
    default:
        return 0;
    }
}

int32_t enter(CLTAB_POLICY* p, int32_t locked_code, int32_t busy_code)
{
    switch (p->concurrency) {
    case VX_ONE_THREAD_POLICY: {
        const int32_t rc = VXS_ThreadLock_Check(p->thread_lock);
        if (rc == 1)
            return locked_code;
        if (rc != 0)
            fall_back_to_unprotected(p);
        return 0;
    }
    case VX_TRYLOCK_POLICY:
    case VX_LOCK_POLICY: {
        const int32_t rc = p->concurrency == VX_TRYLOCK_POLICY ? VXS_Mutex_TryLock(p->mutex)
                                                               : VXS_Mutex_Lock(p->mutex);
        if (rc == VXS_MUTEX_HELD_ELSEWHERE)
            return busy_code;
        if (rc == VXS_MUTEX_ABANDONED)
            fall_back_to_unprotected(p);
        else if (rc != 0)
            return rc;
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

int32_t cltab_acquire(CLTAB_POLICY* p, int32_t locked_code, int32_t busy_code)
{
    const int32_t rc = enter(p, locked_code, busy_code);
    if (rc == 0)
        ++p->depth;
    return rc;
}

void cltab_release(CLTAB_POLICY* p)
{
    --p->depth;
    if (p->concurrency == VX_TRYLOCK_POLICY || p->concurrency == VX_LOCK_POLICY)
        VXS_Mutex_UnLock(p->mutex);
}

int32_t cltab_set_policy(CLTAB_POLICY* p, int32_t new_policy, int32_t busy_code)
{
    if (new_policy < VX_UNPROTECTED_POLICY || new_policy > VX_LOCK_POLICY) {
        cltab_release(p);
        return VX_INVALID_PARAM_VALUE;
    }
    if (new_policy == p->concurrency) {
        cltab_release(p);
        return 0;
    }
    if (p->depth > 1) { // a callback's call: the outer call still holds the lock
        cltab_release(p);
        return busy_code;
    }
    clnt_set_concurrency_lock();
    cltab_release(p);
    destroy_lock(p);
    const int32_t rc = create_lock(p, new_policy);
    if (rc == 0)
        p->concurrency = new_policy;
    else
        destroy_lock(p);
    clnt_set_concurrency_unlock();
    return rc;
}

bool cltab_destroy(CLTAB_POLICY* p)
{
    if (p->depth > 1) {
        cltab_release(p);
        return false;
    }
    cltab_release(p);
    clnt_set_concurrency_lock();
    destroy_lock(p);
    clnt_set_concurrency_unlock();
    return true;
}

/* ---- The point table ---- */

namespace {

using Table = VX_PTABLE_STRUCT;

int32_t lib(int32_t geometry_code)
{
    return VXS_map_shape_error_to_client(geometry_code);
}

// The common start: validation and the policy's lock.
int32_t table_begin(VX_PTABLE t)
{
    if (t == nullptr)
        return VX_INVALID_POINTER;
    if (t->magic != kMagic)
        return VX_OPERATION_FAILED;
    return cltab_acquire(&t->policy, VX_PTABLE_LOCKED, VX_PTABLE_IN_USE);
}

int32_t table_return(VX_PTABLE t, int32_t code)
{
    cltab_release(&t->policy);
    return code;
}

bool in_window(const Table* t, int32_t x, int32_t y)
{
    return x >= t->minx && x <= t->maxx && y >= t->miny && y <= t->maxy;
}

int32_t column_of(const Table* t, int32_t x)
{
    return (x - t->minx) / t->cell_width;
}

int32_t row_of(const Table* t, int32_t y)
{
    return (y - t->miny) / t->cell_height;
}

int32_t cell_of(const Table* t, int32_t x, int32_t y)
{
    return column_of(t, x) * t->n + row_of(t, y);
}

// A node for a new point: the free list first, then the current block, then a new block.
PtNode* take_node(Table* t)
{
    if (t->free_list != nullptr) {
        PtNode* node = t->free_list;
        t->free_list = node->next;
        return node;
    }
    if (t->block_next == t->block_end) {
        if (t->extra_blocks == kMaxExtraBlocks)
            return nullptr;
        auto* block = static_cast<PtNode*>(std::calloc(kBlockNodes, sizeof(PtNode)));
        if (block == nullptr)
            return nullptr;
        t->blocks[t->extra_blocks++] = block;
        t->block_next = block;
        t->block_end = block + kBlockNodes;
    }
    return t->block_next++;
}

int32_t insert_point(Table* t, int32_t x, int32_t y, int32_t z, uint32_t mask)
{
    if (!in_window(t, x, y))
        return 0;
    const int32_t cell = cell_of(t, x, y);
    for (PtNode* node = t->heads[cell]; node != nullptr; node = node->next) {
        if (node->x == x && node->y == y && node->z == z) {
            node->mask |= mask;
            return 0;
        }
    }
    PtNode* node = take_node(t);
    if (node == nullptr)
        return VX_OUT_OF_CLMEM;
    *node = PtNode{x, y, z, mask, nullptr};
    if (t->tails[cell] == nullptr)
        t->heads[cell] = node;
    else
        t->tails[cell]->next = node;
    t->tails[cell] = node;
    return 0;
}

void unlink_node(Table* t, int32_t cell, PtNode* prev, PtNode* node)
{
    (prev == nullptr ? t->heads[cell] : prev->next) = node->next;
    if (t->tails[cell] == node)
        t->tails[cell] = prev;
    node->next = t->free_list;
    t->free_list = node;
}

void remove_point(Table* t, int32_t x, int32_t y, int32_t z, uint32_t mask)
{
    if (!in_window(t, x, y))
        return;
    const int32_t cell = cell_of(t, x, y);
    PtNode* prev = nullptr;
    for (PtNode* node = t->heads[cell]; node != nullptr; prev = node, node = node->next) {
        if (node->x != x || node->y != y || node->z != z)
            continue;
        node->mask &= ~mask;
        if (node->mask == 0) {
            if (t->walks > 0)
                t->sweep_needed = true; // a report may still reach it: unlinked when it ends
            else
                unlink_node(t, cell, prev, node);
        }
        return;
    }
}

// After the last report: the nodes emptied meanwhile go to the free list.
void sweep_empty_nodes(Table* t)
{
    for (int32_t cell = 0; cell < t->n * t->n; ++cell) {
        PtNode* prev = nullptr;
        PtNode* node = t->heads[cell];
        while (node != nullptr) {
            PtNode* next = node->next;
            if (node->mask == 0)
                unlink_node(t, cell, prev, node);
            else
                prev = node;
            node = next;
        }
    }
    t->sweep_needed = false;
}

// Points into system units (z 0 without zed), then each inserted or removed.
int32_t change_points(Table* t, const VX_POINT* pt, const double* zed, int32_t count,
                      uint32_t mask, bool adding)
{
    if (pt == nullptr)
        return VX_INVALID_POINTER;
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    const auto n = static_cast<size_t>(count);
    std::unique_ptr<POINT[]> xy(new (std::nothrow) POINT[n]);
    std::unique_ptr<int32_t[]> z(new (std::nothrow) int32_t[n]());
    if (!xy || !z)
        return VX_OUT_OF_CLMEM;
    int32_t rc = lib(QmsSimplePointsToSystem(t->coordref, count, pt, zed, xy.get(),
                                             zed != nullptr ? z.get() : nullptr));
    for (size_t i = 0; rc == 0 && i < n; ++i) {
        if (adding)
            rc = insert_point(t, xy[i].x, xy[i].y, z[i], mask);
        else
            remove_point(t, xy[i].x, xy[i].y, z[i], mask);
    }
    return rc;
}

// A live shape of the table's reference with a current envelope. 0, -134, -138 or a mapped code.
int32_t check_shape(Table* t, VX_SHAPE shape)
{
    if (shape == nullptr || !QmsShapeIsActive(shape))
        return VX_INVALID_SHAPE_OBJECT;
    if (!QmCoordRefIsEqual(shape->coordref, t->coordref))
        return VX_INCOMPATIBLE_COORDREFS;
    if (!QmsShapeIsExtentFlagSet(shape)) {
        const int32_t rc = lib(QmsNvelop(shape));
        if (rc != 0)
            return rc;
        QmsShapeSetExtentFlag(shape, 1);
    }
    return 0;
}

int32_t change_shape(VX_PTABLE t, VX_SHAPE shape, uint32_t mask, bool adding)
{
    int32_t rc = table_begin(t);
    if (rc != 0)
        return rc;
    rc = check_shape(t, shape);
    if (rc != 0)
        return table_return(t, rc);
    const ENVELOPE& e = shape->envelope;
    if (e.maxx < t->minx || e.minx > t->maxx || e.maxy < t->miny || e.miny > t->maxy)
        return table_return(t, 0);
    if (adding && mask == 0)
        mask = 1;
    for (int32_t i = 0; rc == 0 && i < shape->numofpts; ++i) {
        const POINT& p = shape->points[i];
        const int32_t z = shape->z != nullptr ? shape->z[i] : 0;
        if (adding)
            rc = insert_point(t, p.x, p.y, z, mask);
        else
            remove_point(t, p.x, p.y, z, mask);
    }
    return table_return(t, rc);
}

// A node's coordinates in coordinate units.
int32_t to_plane(const Table* t, const PtNode* node, VX_SNAPPED_POINT* out)
{
    const COORDREF* r = t->coordref;
    int32_t rc = QmsValueToPlane(r->falsex, r->xyunits, r->xyhalfsu, r->xycround, node->x, &out->x);
    if (rc == 0)
        rc = QmsValueToPlane(r->falsey, r->xyunits, r->xyhalfsu, r->xycround, node->y, &out->y);
    if (rc == 0)
        rc = QmsValueToPlane(r->falsez, r->zunits, r->zhalfsu, r->zcround, node->z, &out->z);
    out->mask = node->mask;
    return lib(rc);
}

// A search window in system units, inside the table's window, and its cells.
struct Window {
    int32_t minx, miny, maxx, maxy;
    int32_t col0, col1, row0, row1;
};

Window window_of(const Table* t, int32_t minx, int32_t miny, int32_t maxx, int32_t maxy)
{
    Window w{std::max(minx, t->minx), std::max(miny, t->miny), std::min(maxx, t->maxx),
             std::min(maxy, t->maxy), 0, 0, 0, 0};
    w.col0 = column_of(t, w.minx);
    w.col1 = column_of(t, w.maxx);
    w.row0 = row_of(t, w.miny);
    w.row1 = row_of(t, w.maxy);
    return w;
}

bool in(const Window& w, const PtNode* node)
{
    return node->x >= w.minx && node->x <= w.maxx && node->y >= w.miny && node->y <= w.maxy;
}

// A coordinate of the search square, clipped in double precision to the window's [lo, hi].
int32_t clip(double v, int32_t lo, int32_t hi)
{
    if (!(v > lo))
        return lo;
    if (!(v < hi))
        return hi;
    return static_cast<int32_t>(std::trunc(v));
}

Wide square(int64_t d)
{
    const auto a = static_cast<uint64_t>(d < 0 ? -d : d);
    return Wide(a) * a;
}

// The squared radius as the integer bound that squared integer distances are compared with.
Wide radius_bound(double r)
{
    const double r2 = r * r;
    return r2 >= 1e30 ? kFar : Wide(static_cast<uint64_t>(std::floor(r2)));
}

struct Snap {
    int32_t x, y, z;
    uint32_t mask;
    int32_t mode;
    Wide best, best_z;
    const PtNode* taken = nullptr;
};

void consider(Snap& s, const PtNode* node)
{
    const Wide d2 = square(int64_t(node->x) - s.x) + square(int64_t(node->y) - s.y);
    const Wide e2 = square(int64_t(node->z) - s.z);
    switch (s.mode) {
    case 0:
        if (d2 > s.best || (d2 == s.best && e2 > s.best_z))
            return;
        s.best = d2;
        s.best_z = e2;
        break;
    case 1:
        if (d2 + e2 > s.best)
            return;
        s.best = d2 + e2;
        break;
    default:
        s.best = d2;
        break;
    }
    s.taken = node;
}

void release_table_memory(Table* t)
{
    for (int32_t i = 0; i < t->extra_blocks; ++i)
        std::free(t->blocks[i]);
    QmCoordRefFree(t->coordref);
    std::free(t);
}

} // namespace

int32_t VX_ptable_create(const VX_ENVELOPE* window, VX_COORDREF coord_ref, VX_PTABLE* table)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (window == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    if (coord_ref == nullptr || !QmsCoordRefIsActive(coord_ref))
        return VX_INVALID_COORDREF_OBJECT;
    ENVELOPE e{};
    rc = lib(QmsEnvelopeToSystem(coord_ref, window->minx, window->miny, window->maxx,
                                 window->maxy, &e));
    if (rc != 0)
        return rc;
    const int32_t w = e.maxx - e.minx;
    const int32_t h = e.maxy - e.miny;
    if (w < 1 || h < 1)
        return VX_INVALID_ENVELOPE;
    auto* t = static_cast<Table*>(std::calloc(1, sizeof(Table)));
    if (t == nullptr)
        return VX_OUT_OF_CLMEM;
    rc = lib(QmCoordRefCreate(&t->coordref));
    if (rc == 0)
        rc = lib(QmsCoordRefMemcpy(t->coordref, coord_ref));
    if (rc != 0) {
        release_table_memory(t);
        return rc;
    }
    t->n = std::min(std::min(w, h), kMaxGrid);
    t->cell_width = w / t->n + 1;
    t->cell_height = h / t->n + 1;
    t->minx = e.minx;
    t->miny = e.miny;
    t->maxx = e.maxx;
    t->maxy = e.maxy;
    t->block_next = t->first_block;
    t->block_end = t->first_block + kBlockNodes;
    t->policy.concurrency = VX_UNPROTECTED_POLICY;
    t->magic = kMagic;
    *table = t;
    return 0;
}

void VX_ptable_free(VX_PTABLE table)
{
    if (table_begin(table) != 0)
        return;
    if (!cltab_destroy(&table->policy))
        return; // a callback of the table's own report: the table stays
    table->magic = 0;
    release_table_memory(table);
}

int32_t VX_ptable_set_concurrency(VX_PTABLE table, int32_t policy)
{
    const int32_t rc = table_begin(table);
    return rc != 0 ? rc : cltab_set_policy(&table->policy, policy, VX_PTABLE_IN_USE);
}

int32_t VX_ptable_add_point(VX_PTABLE table, const VX_POINT* pt, const double* zed, int32_t count,
                            uint32_t mask)
{
    const int32_t rc = table_begin(table);
    if (rc != 0)
        return rc;
    return table_return(table, change_points(table, pt, zed, count, mask == 0 ? 1 : mask, true));
}

int32_t VX_ptable_delete_point(VX_PTABLE table, const VX_POINT* pt, const double* zed,
                               int32_t count, uint32_t mask)
{
    const int32_t rc = table_begin(table);
    if (rc != 0)
        return rc;
    return table_return(table, change_points(table, pt, zed, count, mask == 0 ? ~0u : mask, false));
}

int32_t VX_ptable_add_shape(VX_PTABLE table, VX_SHAPE shape, uint32_t mask)
{
    return change_shape(table, shape, mask, true);
}

int32_t VX_ptable_delete_shape(VX_PTABLE table, VX_SHAPE shape, uint32_t mask)
{
    return change_shape(table, shape, mask == 0 ? ~0u : mask, false);
}

int32_t VX_ptable_snap(VX_PTABLE table, VX_POINT pt, double zed, double radius, uint32_t mask,
                       VX_SNAPPED_POINT* spt, int32_t snapmode)
{
    int32_t rc = table_begin(table);
    if (rc != 0)
        return rc;
    if (spt == nullptr)
        return table_return(table, VX_INVALID_POINTER);
    *spt = VX_SNAPPED_POINT{pt.x, pt.y, zed, 0};
    if (!std::isfinite(radius) || radius < 0.0)
        return table_return(table, VX_INVALID_PARAM_VALUE);
    POINT xy{};
    int32_t z = 0;
    rc = lib(QmsSimplePointsToSystem(table->coordref, 1, &pt, &zed, &xy, &z));
    if (rc != 0 || !in_window(table, xy.x, xy.y))
        return table_return(table, rc);
    const double r = radius * table->coordref->xyunits;
    const Window w = window_of(table, clip(xy.x - r, table->minx, table->maxx),
                               clip(xy.y - r, table->miny, table->maxy),
                               clip(xy.x + r, table->minx, table->maxx),
                               clip(xy.y + r, table->miny, table->maxy));
    Snap s{xy.x, xy.y, z, mask == 0 ? ~0u : mask, snapmode, radius_bound(r), kFar};
    for (int32_t col = w.col0; col <= w.col1; ++col) {
        for (int32_t row = w.row0; row <= w.row1; ++row) {
            for (const PtNode* node = table->heads[col * table->n + row]; node != nullptr;
                 node = node->next) {
                if ((node->mask & s.mask) != 0 && in(w, node))
                    consider(s, node);
            }
        }
    }
    if (s.taken == nullptr)
        return table_return(table, 0);
    rc = to_plane(table, s.taken, spt);
    return table_return(table, rc != 0 ? rc : 1);
}

namespace {

// One report: the batch and what the walk has passed on.
struct Report {
    Table* t;
    VX_PTABLE_USER_FUNCTION fn;
    void* argument;
    std::unique_ptr<VX_SNAPPED_POINT[]> batch;
    int32_t filled = 0;
    int32_t reported = 0;

    void flush()
    {
        if (filled > 0)
            fn(argument, batch.get(), filled);
        reported += filled;
        filled = 0;
    }
};

// Walks the cells of w (each chain up to the tail it had when the walk began), testing nodes
// against test.
int32_t walk(Report& rep, const Window& w, const Window& test, uint32_t mask)
{
    Table* t = rep.t;
    PtNode* tails[kCells];
    std::memcpy(tails, t->tails, sizeof tails);
    for (int32_t col = w.col0; col <= w.col1; ++col) {
        for (int32_t row = w.row0; row <= w.row1; ++row) {
            const int32_t cell = col * t->n + row;
            const PtNode* last = tails[cell];
            for (const PtNode* node = t->heads[cell]; last != nullptr; node = node->next) {
                if ((node->mask & mask) != 0 && in(test, node)) {
                    const int32_t rc = to_plane(t, node, &rep.batch[rep.filled]);
                    if (rc != 0)
                        return rc;
                    if (++rep.filled == kBatch)
                        rep.flush();
                }
                if (node == last)
                    break;
            }
        }
    }
    rep.flush();
    return rep.reported;
}

} // namespace

int32_t VX_ptable_get(VX_PTABLE table, const VX_ENVELOPE* userwin, uint32_t mask,
                      VX_PTABLE_USER_FUNCTION user_function, void* argument)
{
    int32_t rc = table_begin(table);
    if (rc != 0)
        return rc;
    if (user_function == nullptr)
        return table_return(table, VX_INVALID_POINTER);
    Window test = window_of(table, table->minx, table->miny, table->maxx, table->maxy);
    Window cells = test;
    if (userwin != nullptr) {
        if (userwin->maxx < userwin->minx || userwin->maxy < userwin->miny)
            return table_return(table, 0);
        ENVELOPE e{};
        rc = lib(QmsEnvelopeToSystem(table->coordref, userwin->minx, userwin->miny, userwin->maxx,
                                     userwin->maxy, &e));
        if (rc != 0)
            return table_return(table, rc);
        if (e.maxx < table->minx || e.minx > table->maxx || e.maxy < table->miny ||
            e.miny > table->maxy)
            return table_return(table, 0);
        test = Window{e.minx, e.miny, e.maxx, e.maxy, 0, 0, 0, 0};
        cells = window_of(table, e.minx, e.miny, e.maxx, e.maxy);
    }
    Report rep{table, user_function, argument, nullptr};
    rep.batch.reset(new (std::nothrow) VX_SNAPPED_POINT[kBatch]);
    if (!rep.batch)
        return table_return(table, VX_OPERATION_FAILED);
    ++table->walks;
    rc = walk(rep, cells, test, mask == 0 ? ~0u : mask);
    if (--table->walks == 0 && table->sweep_needed)
        sweep_empty_nodes(table);
    return table_return(table, rc);
}

int32_t clptab_grid(VX_PTABLE table, int32_t* n, int32_t* cell_width, int32_t* cell_height)
{
    if (table == nullptr || n == nullptr || cell_width == nullptr || cell_height == nullptr)
        return VX_INVALID_POINTER;
    if (table->magic != kMagic)
        return VX_OPERATION_FAILED;
    *n = table->n;
    *cell_width = table->cell_width;
    *cell_height = table->cell_height;
    return 0;
}
