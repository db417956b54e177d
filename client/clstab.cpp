/*
 * client/clstab.cpp
 *    The shape table of client programs (include/vx_ptable.h): read-only copies of shapes under
 *    user ids, each slot with the cell box of its shape in a 256 x 256 grid over the table's
 *    extent, searched with the filters and methods of layer queries without a server.
 *
 * INTERFACE ROUTINES
 *    VX_stable_create, _free, _set_concurrency, _size, _get_extent, _get_num_shapes,
 *    _add_shape, _delete_shape, _get_shape, _search
 *
 * NOTES
 *    A search compares the cell boxes of a block of slots at a time (kept apart from the slots,
 *    a column per side) and fetches the slots they found ahead of their exact tests. It reads
 *    each slot through the table, so a search function may add shapes (the slot array may
 *    move) or delete them; after such a change the scan goes on from the next slot afresh. A failure of the geometry library while a filter is tested
 *    ends the search with its code instead of counting as a filter that does not hold.
 *
 *    Stored shapes share the table's coordinate reference and are marked read-only, so that
 *    VX_shape_free and the attachment setters leave them alone.
 */
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "client/clcad.h"
#include "client/clcref.h"
#include "client/clnt.h"
#include "client/clptab.h"
#include "common/anno.h"
#include "common/comp_ftr.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_ptable.h"
#include "vx_signals.h"

namespace {

constexpr char kLiveTag[4] = "StA";
constexpr char kFreedTag[4] = "aTs";
constexpr int32_t kSlotStep = 256;
constexpr int32_t kEmptySize = 4296;
constexpr int32_t kGrowthSize = 4096;
constexpr int32_t kRecordSize = 112;
constexpr int32_t kLastMethod = SM_CBM;
constexpr int32_t kMissingMethod = 14;

struct CellBox {
    uint8_t x0, y0, x1, y1;
};

struct Slot {
    int32_t user_id; /* 0: free */
    FEATURE_STRUCT* shape;
    void* associated;
    ENVELOPE envelope; /* the shape's: the envelope tests read no shape */
};

} // namespace

struct VX_STABLE_STRUCT {
    char tag[4];
    ENVELOPE extent;
    float sx, sy;
    int32_t num_shapes;
    Slot* slots;
    uint8_t* cells;  /* the cell boxes of the slots' shapes, by side (see cell_side) */
    int32_t capacity;
    uint32_t changes; /* shapes added or deleted: a search rescans after its function made some */
    int32_t hint;
    int32_t highest;
    int32_t size;
    int32_t current;
    TABLE_LOCK lock;
    COORDREF* coordref;
};

namespace {

int32_t begin(VX_STABLE t)
{
    if (t == nullptr || std::memcmp(t->tag, kLiveTag, 4) != 0)
        return VX_INVALID_POINTER;
    return table_lock_acquire(&t->lock, VX_STABLE_LOCKED, VX_STABLE_IN_USE);
}

int32_t end(VX_STABLE t, int32_t rc)
{
    table_lock_release(&t->lock);
    return rc;
}

uint8_t low_cell(int32_t value, int32_t origin, float scale)
{
    const float v = static_cast<float>(static_cast<int64_t>(value) - origin) * scale;
    return v > 0 ? static_cast<uint8_t>(v >= 255 ? 255 : v) : 0;
}

uint8_t high_cell(int32_t value, int32_t origin, float scale)
{
    const float v = static_cast<float>(static_cast<int64_t>(value) - origin) * scale;
    return v >= 255 ? 255 : static_cast<uint8_t>(v > 0 ? v : 0);
}

CellBox cell_box(VX_STABLE t, const ENVELOPE& e)
{
    return CellBox{low_cell(e.minx, t->extent.minx, t->sx), low_cell(e.miny, t->extent.miny, t->sy),
                   high_cell(e.maxx, t->extent.minx, t->sx), high_cell(e.maxy, t->extent.miny, t->sy)};
}

int32_t shape_size(const FEATURE_STRUCT* s)
{
    const int32_t n = s->numofpts;
    int32_t size = kRecordSize + 8 * n + (s->z != nullptr ? 4 * n : 0) + (s->measures != nullptr ? 4 * n : 0);
    if (s->anno != nullptr)
        size += VXS_anno_size(s->anno);
    if (s->cad != nullptr)
        size += s->cad->length + 16;
    return size;
}

int32_t current_envelope(FEATURE_STRUCT* shape)
{
    if (QmsShapeIsExtentFlagSet(shape))
        return 0;
    const int32_t rc = VXS_map_shape_error_to_client(QmsNvelop(shape));
    if (rc == 0)
        QmsShapeSetExtentFlag(shape, 1);
    return rc;
}

void free_stored(FEATURE_STRUCT* s)
{
    if (s == nullptr)
        return;
    VXS_anno_free(s->anno);
    s->anno = nullptr;
    VX_cad_free(s->cad);
    s->cad = nullptr;
    QmShapeSetReadOnly(s, 0);
    s->coordref = nullptr; /* the table's */
    QmShapeFree(s);
}

// The read-only copy of a shape, its annotation and CAD data copied, on the table's reference.
int32_t store_copy(VX_STABLE t, const FEATURE_STRUCT* source, FEATURE_STRUCT** out)
{
    FEATURE_STRUCT* s = nullptr;
    int32_t rc = QmShapeCreate(nullptr, &s);
    if (rc != 0)
        return VXS_map_shape_error_to_client(rc);
    if ((rc = QmsShapeMemcpy(s, source)) != 0) {
        QmShapeFree(s);
        return VXS_map_shape_error_to_client(rc);
    }
    QmCoordRefFree(s->coordref); /* every stored shape shares the table's */
    s->coordref = t->coordref;
    if (source->anno != nullptr) {
        rc = VXS_anno_create(&s->anno);
        if (rc == 0)
            rc = VXS_anno_copy(source->anno, s->anno);
        if (rc == VXS_OUT_OF_MEMORY)
            rc = VX_OUT_OF_CLMEM;
    }
    if (rc == 0 && source->cad != nullptr && (rc = VX_cad_create(&s->cad)) == 0 &&
        (rc = VXS_cad_allocate_buffer(s->cad, source->cad->length)) == 0) {
        if (source->cad->length > 0)
            std::memcpy(s->cad->data, source->cad->data, static_cast<size_t>(source->cad->length));
        s->cad->length = source->cad->length;
    }
    if (rc != 0) {
        free_stored(s);
        return rc;
    }
    QmShapeSetReadOnly(s, 1);
    *out = s;
    return 0;
}

// The cell boxes are kept by side, so that a search compares many slots an instruction: side
// k (x0, y0, x1, y1) of slot i is cells[k * capacity + i].
uint8_t* cell_side(VX_STABLE t, int32_t k)
{
    return t->cells + static_cast<size_t>(k) * static_cast<size_t>(t->capacity);
}

void set_cell_box(VX_STABLE t, int32_t i, const CellBox& b)
{
    cell_side(t, 0)[i] = b.x0;
    cell_side(t, 1)[i] = b.y0;
    cell_side(t, 2)[i] = b.x1;
    cell_side(t, 3)[i] = b.y1;
}

// The cell boxes laid out for a capacity of slots; false when the memory cannot be had.
bool grow_cells(VX_STABLE t, int32_t capacity)
{
    auto* cells = static_cast<uint8_t*>(std::calloc(4, static_cast<size_t>(capacity)));
    if (cells == nullptr)
        return false;
    for (int32_t k = 0; k < 4 && t->cells != nullptr; ++k)
        std::memcpy(cells + static_cast<size_t>(k) * static_cast<size_t>(capacity), cell_side(t, k),
                    static_cast<size_t>(t->capacity));
    std::free(t->cells);
    t->cells = cells;
    return true;
}

bool slot_free(VX_STABLE t, int32_t i)
{
    return i >= 0 && i < t->capacity && t->slots[i].user_id == 0;
}

// The slot for a new shape (Part of the hint rules); -13 when the array cannot grow.
int32_t choose_slot(VX_STABLE t, int32_t* slot)
{
    if (t->hint != -1) {
        *slot = t->hint;
        t->hint = slot_free(t, *slot + 1) ? *slot + 1 : -1;
        return 0;
    }
    for (int32_t i = 0; i < t->capacity; ++i)
        if (t->slots[i].user_id == 0) {
            *slot = i;
            t->hint = slot_free(t, i + 1) ? i + 1 : -1;
            return 0;
        }
    const auto count = static_cast<size_t>(t->capacity + kSlotStep);
    auto* grown = static_cast<Slot*>(std::realloc(t->slots, sizeof(Slot) * count));
    if (grown == nullptr)
        return VX_OUT_OF_CLMEM;
    std::memset(grown + t->capacity, 0, sizeof(Slot) * kSlotStep);
    t->slots = grown;
    if (!grow_cells(t, t->capacity + kSlotStep))
        return VX_OUT_OF_CLMEM; /* the slots grew alone: the next growth tries again */
    *slot = t->capacity;
    t->capacity += kSlotStep;
    t->hint = *slot + 1;
    t->size += kGrowthSize;
    return 0;
}

void delete_slot(VX_STABLE t, int32_t i)
{
    Slot& s = t->slots[i];
    t->size -= shape_size(s.shape);
    free_stored(s.shape);
    s = Slot{};
    --t->num_shapes;
    ++t->changes;
    if (t->hint == -1 || i < t->hint)
        t->hint = i;
    if (i == t->highest) {
        while (t->highest >= 0 && t->slots[t->highest].user_id == 0)
            --t->highest;
    }
}

int32_t find_slot(VX_STABLE t, int32_t user_id)
{
    for (int32_t i = 0; i <= t->highest; ++i)
        if (t->slots[i].user_id == user_id)
            return i;
    return -1;
}

// One filter prepared for the search.
struct Work {
    QM_SEARCH_SPEC spec{};
    int32_t method = 0;
    int32_t truth = 0;
    CellBox box{};
    char* compiled = nullptr;
    bool prunes = true; // the shapes it passes meet its shape, so lie within its box
    ~Work()
    {
        QmsSearchSpecFree(&spec);
        std::free(compiled);
    }
};

int32_t check_filters(VX_STABLE t, int16_t count, const VX_FILTER* filters)
{
    for (int16_t i = 0; i < count; ++i) {
        const VX_FILTER& f = filters[i];
        if (f.filter_type != VX_SHAPE_FILTER)
            return VX_INVALID_FILTER_TYPE;
        if (f.filter.shape == nullptr)
            return VX_INVALID_SHAPE;
        if (QmCoordRefIsEqual(f.filter.shape->coordref, t->coordref) != 1)
            return VX_INCOMPATIBLE_COORDREFS;
        if (f.method == SM_CBM && f.pattern == nullptr)
            return VX_INVALID_FILTER_TYPE;
        if (f.method < 0 || f.method == kMissingMethod || f.method > kLastMethod)
            return VX_INVALID_SEARCH_METHOD;
    }
    return 0;
}

bool outside_extent(VX_STABLE t, const ENVELOPE& e)
{
    return e.maxx < t->extent.minx || e.minx > t->extent.maxx || e.maxy < t->extent.miny ||
           e.miny > t->extent.maxy;
}

// Whether a relation pattern holds only for shapes with a common point: one of the entries
// interior/interior, interior/boundary, boundary/interior, boundary/boundary must be non-empty.
// A pattern such as "FF*FF****" (apart) holds far from the filter's box as well.
bool pattern_needs_contact(const char* pattern)
{
    for (int k : {0, 1, 3, 4}) {
        if (std::strchr("T012", pattern[k]) != nullptr)
            return true;
    }
    return false;
}

// Prepares the work entries; 1 when a must-hold filter lies outside the extent (nothing found).
int32_t prepare_filters(VX_STABLE t, int16_t count, const VX_FILTER* filters, std::vector<Work>& work)
{
    for (int16_t i = 0; i < count; ++i) {
        const VX_FILTER& f = filters[i];
        Work& w = work[static_cast<size_t>(i)];
        int32_t rc = current_envelope(f.filter.shape);
        if (rc != 0)
            return rc;
        w.spec.shape = f.filter.shape;
        w.method = f.method;
        w.truth = f.truth;
        if (f.method == SM_CBM && QmCompareCompile(f.pattern, &w.compiled) != 0)
            return VX_SCL_SYNTAX_ERROR;
        if (f.method == SM_CBM)
            w.prunes = pattern_needs_contact(f.pattern);
        if (f.truth != 0 && w.prunes && outside_extent(t, f.filter.shape->envelope))
            return 1;
        w.box = cell_box(t, f.filter.shape->envelope);
    }
    return 0;
}

bool containment(int32_t method)
{
    return method == SM_SC || method == SM_SC_NO_ET || method == SM_IDENTICAL;
}

int32_t box_area(const CellBox& b)
{
    return (b.x1 - b.x0) * (b.y1 - b.y0);
}

// The box every shape reported must overlap: 0 none, 1 a box, 2 nothing can pass.
int32_t query_box(const std::vector<Work>& work, CellBox* out)
{
    CellBox contain{0, 0, 255, 255};
    bool have_contain = false, have_candidate = false;
    CellBox candidate{};
    for (const Work& w : work) {
        if (w.truth == 0 || !w.prunes)
            continue;
        if (containment(w.method)) {
            contain = CellBox{std::max(contain.x0, w.box.x0), std::max(contain.y0, w.box.y0),
                              std::min(contain.x1, w.box.x1), std::min(contain.y1, w.box.y1)};
            have_contain = true;
        } else if (!have_candidate || box_area(w.box) < box_area(candidate)) {
            candidate = w.box;
            have_candidate = true;
        }
    }
    if (have_contain) {
        if (have_candidate)
            contain = CellBox{std::max(contain.x0, candidate.x0), std::max(contain.y0, candidate.y0),
                              std::min(contain.x1, candidate.x1), std::min(contain.y1, candidate.y1)};
        if (contain.x0 > contain.x1 || contain.y0 > contain.y1)
            return 2;
        *out = contain;
        return 1;
    }
    if (have_candidate) {
        *out = candidate;
        return 1;
    }
    return 0;
}

bool envelopes_overlap(const ENVELOPE& a, const ENVELOPE& b)
{
    return !(a.maxx < b.minx || a.minx > b.maxx || a.maxy < b.miny || a.miny > b.maxy);
}

// 1 the filter passes, 0 it does not, a negative code when the test itself failed.
int32_t filter_passes(Work& w, const Slot& slot, int32_t* relation)
{
    *relation = 0;
    if (w.method == SM_ENVP || w.method == SM_ENVP_BY_GRID) {
        const bool overlap = envelopes_overlap(slot.envelope, w.spec.shape->envelope);
        return overlap == (w.truth != 0) ? 1 : 0;
    }
    if (w.method != SM_CBM) { // the envelopes decide most shapes without their points
        const int32_t env = QmsEnvSect(&w.spec, &slot.envelope, w.method);
        if (env < 0)
            return VXS_map_shape_error_to_client(env);
        if (env == 0 || env == QM_ENVSECT_HOLDS)
            return (env == QM_ENVSECT_HOLDS) == (w.truth != 0) ? 1 : 0;
    }
    const FEATURE_STRUCT* shape = slot.shape;
    VX_CBM_INFO matrix{};
    int32_t rc = QmsSrchComp(&w.spec, shape, w.method, relation, &matrix, 0);
    if (rc != 0 && rc != QM_RELATION_FALSE)
        return VXS_map_shape_error_to_client(rc);
    if (rc == 0 && w.method == SM_CBM) {
        const int32_t holds = QmEvaluateRelation(w.spec.shape->entity, shape->entity, *relation,
                                                 &matrix, w.compiled);
        if (holds < 0)
            return VXS_map_shape_error_to_client(holds);
        rc = holds == 1 ? 0 : QM_RELATION_FALSE;
    }
    const bool holds = rc == 0;
    return holds == (w.truth != 0) ? 1 : 0;
}

constexpr int32_t kScanBlock = 256;
static_assert(std::endian::native == std::endian::little, "the scan reads its hits eight bytes a word");

// The slots from first (n of them) whose cell box overlaps box, into found; their count. A
// loop without branches over the four sides, which the compiler turns into vector compares.
int32_t scan_block(VX_STABLE t, int32_t first, int32_t n, const CellBox& box, int32_t* found)
{
    const uint8_t* x0 = cell_side(t, 0) + first;
    const uint8_t* y0 = cell_side(t, 1) + first;
    const uint8_t* x1 = cell_side(t, 2) + first;
    const uint8_t* y1 = cell_side(t, 3) + first;
    uint8_t hit[kScanBlock] = {}; /* 0 or 1 a slot; 0 past n */
    for (int32_t j = 0; j < n; ++j)
        hit[j] = static_cast<uint8_t>((x0[j] <= box.x1) & (y0[j] <= box.y1) & (x1[j] >= box.x0) &
                                      (y1[j] >= box.y0));
    /* eight slots a word: most words of a small box are 0; each 1 is the low bit of its byte */
    int32_t count = 0;
    for (int32_t j = 0; j < n; j += 8) {
        uint64_t word = 0;
        std::memcpy(&word, hit + j, 8);
        for (; word != 0; word &= word - 1)
            found[count++] = first + j + __builtin_ctzll(word) / 8;
    }
    return count;
}

// One slot a scan found: 1 when the search goes on, 0 when func ended it, or a failure code.
int32_t visit(VX_STABLE t, std::vector<Work>& work, int32_t i, VX_STABLE_FUNCTION func,
              void* argument, int32_t* relations)
{
    if (t->slots[i].user_id == 0)
        return 1;
    for (size_t k = 0; k < work.size(); ++k) {
        const int32_t rc = filter_passes(work[k], t->slots[i], &relations[k]);
        if (rc != 1)
            return rc < 0 ? rc : 1;
    }
    t->current = i;
    const Slot s = t->slots[i]; /* func may grow or change the array */
    return func(argument, s.shape, s.user_id, s.associated, static_cast<int16_t>(work.size()),
                relations) == 0 ? 0 : 1;
}

// The slots of a block that the scan found, their slot records fetched ahead.
struct Block {
    int32_t first = 0, n = 0, count = 0;
    int32_t found[kScanBlock];
};

void scan(VX_STABLE t, int32_t first, int32_t boxed, const CellBox& box, Block* b)
{
    b->first = first;
    b->n = std::max(0, std::min(kScanBlock, t->highest + 1 - first));
    if (boxed == 1) {
        b->count = scan_block(t, first, b->n, box, b->found);
    } else {
        b->count = b->n;
        for (int32_t j = 0; j < b->n; ++j)
            b->found[j] = first + j;
    }
    for (int32_t k = 0; k < b->count; ++k) { /* into the second-level cache, which takes more at once */
        const char* slot = reinterpret_cast<const char*>(&t->slots[b->found[k]]);
        __builtin_prefetch(slot, 0, 2);
        __builtin_prefetch(slot + sizeof(Slot) - 1, 0, 2);
    }
}

// The slots in order, a block of cell boxes compared at a time; the next block is scanned and
// its slots fetched while the current one's are tested. After func added or deleted shapes the
// scan goes on from the next slot afresh.
int32_t run_search(VX_STABLE t, std::vector<Work>& work, VX_STABLE_FUNCTION func, void* argument)
{
    CellBox box{};
    const int32_t boxed = query_box(work, &box);
    if (boxed == 2)
        return 0;
    std::vector<int32_t> relations(work.size() > 0 ? work.size() : 1, 0);
    Block blocks[2];
    Block* current = &blocks[0];
    Block* ahead = &blocks[1];
    scan(t, 0, boxed, box, current);
    while (current->n > 0) {
        scan(t, current->first + current->n, boxed, box, ahead);
        const uint32_t changes = t->changes;
        for (int32_t k = 0; k < current->count; ++k) {
            const int32_t rc = visit(t, work, current->found[k], func, argument, relations.data());
            if (rc <= 0)
                return rc;
            if (t->changes != changes) {
                scan(t, current->found[k] + 1, boxed, box, ahead);
                break;
            }
        }
        std::swap(current, ahead);
    }
    return 0;
}

} // namespace

int32_t zyl_impl_stable_create(const VX_ENVELOPE* extent, VX_COORDREF coord_ref, VX_STABLE* handle)
{
    if (extent == nullptr || handle == nullptr)
        return VX_INVALID_POINTER;
    *handle = nullptr;
    if (extent->minx >= extent->maxx || extent->miny >= extent->maxy)
        return VX_INVALID_ENVELOPE;
    if (coord_ref == nullptr || !QmsCoordRefIsActive(coord_ref))
        return VX_INVALID_COORDREF_OBJECT;
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    ENVELOPE e{};
    if ((rc = QmsEnvelopeToSystem(coord_ref, extent->minx, extent->miny, extent->maxx, extent->maxy, &e)) != 0)
        return VXS_map_shape_error_to_client(rc);
    if (e.minx >= e.maxx || e.miny >= e.maxy)
        return VX_INVALID_ENVELOPE;
    auto* t = static_cast<VX_STABLE>(std::calloc(1, sizeof(VX_STABLE_STRUCT)));
    auto* slots = static_cast<Slot*>(std::calloc(kSlotStep, sizeof(Slot)));
    auto* cells = static_cast<uint8_t*>(std::calloc(4, kSlotStep));
    if (t == nullptr || slots == nullptr || cells == nullptr) {
        std::free(t);
        std::free(slots);
        std::free(cells);
        return VX_OUT_OF_CLMEM;
    }
    if ((rc = QmCoordRefCreate(&t->coordref)) != 0) {
        std::free(slots);
        std::free(cells);
        std::free(t);
        return VXS_map_shape_error_to_client(rc);
    }
    QmsCoordRefMemcpy(t->coordref, coord_ref);
    std::memcpy(t->tag, kLiveTag, 4);
    t->extent = e;
    t->sx = 255.0f / static_cast<float>(static_cast<int64_t>(e.maxx) - e.minx);
    t->sy = 255.0f / static_cast<float>(static_cast<int64_t>(e.maxy) - e.miny);
    t->slots = slots;
    t->cells = cells;
    t->capacity = kSlotStep;
    t->hint = 0;
    t->highest = -1;
    t->size = kEmptySize;
    t->current = -1;
    *handle = t;
    return 0;
}

void zyl_impl_stable_free(VX_STABLE t)
{
    if (begin(t) != 0)
        return;
    if (t->lock.depth > 1) { // from the table's own search function: the table stays
        table_lock_release(&t->lock);
        return;
    }
    table_lock_release(&t->lock);
    for (int32_t i = 0; i < t->capacity; ++i)
        if (t->slots[i].user_id != 0)
            free_stored(t->slots[i].shape);
    std::free(t->slots);
    std::free(t->cells);
    std::memcpy(t->tag, kFreedTag, 4);
    table_lock_destroy(&t->lock);
    QmCoordRefFree(t->coordref);
    std::free(t);
}

int32_t zyl_impl_stable_set_concurrency(VX_STABLE t, int32_t policy)
{
    const int32_t rc = begin(t);
    return rc != 0 ? rc : table_lock_change(&t->lock, policy, VX_STABLE_IN_USE);
}

int32_t zyl_impl_stable_size(VX_STABLE t)
{
    const int32_t rc = begin(t);
    return rc != 0 ? rc : end(t, t->size);
}

int32_t zyl_impl_stable_get_num_shapes(VX_STABLE t)
{
    const int32_t rc = begin(t);
    return rc != 0 ? rc : end(t, t->num_shapes);
}

int32_t zyl_impl_stable_get_extent(VX_STABLE t, VX_ENVELOPE* extent)
{
    const int32_t rc = begin(t);
    if (rc != 0)
        return rc;
    if (extent == nullptr)
        return end(t, VX_INVALID_POINTER);
    return end(t, VXS_map_shape_error_to_client(QmsEnvelopeToPlane(
                      t->coordref, &t->extent, &extent->minx, &extent->miny, &extent->maxx, &extent->maxy)));
}

int32_t zyl_impl_stable_add_shape(VX_STABLE t, VX_SHAPE shape, int32_t user_id, void* associated)
{
    int32_t rc = begin(t);
    if (rc != 0)
        return rc;
    if (shape == nullptr || !QmsShapeIsActive(shape))
        return end(t, VX_INVALID_SHAPE_OBJECT);
    if (user_id < 1)
        return end(t, VX_INVALID_PARAM_VALUE);
    if (shape->anno != nullptr && VXS_anno_info_ok(shape->anno) != 0)
        return end(t, VX_ANNO_NOT_INIT);
    if (shape->cad != nullptr && VXS_cad_info_ok(shape->cad) != 0)
        return end(t, VX_CAD_NOT_INIT);
    if (QmCoordRefIsEqual(shape->coordref, t->coordref) != 1)
        return end(t, VX_INCOMPATIBLE_COORDREFS);
    if ((rc = current_envelope(shape)) != 0)
        return end(t, rc);
    const ENVELOPE& e = shape->envelope;
    if (e.minx < t->extent.minx || e.miny < t->extent.miny || e.maxx > t->extent.maxx || e.maxy > t->extent.maxy)
        return end(t, VX_INVALID_ENVELOPE);
    int32_t slot = 0;
    if ((rc = choose_slot(t, &slot)) != 0)
        return end(t, rc);
    FEATURE_STRUCT* copy = nullptr;
    if ((rc = store_copy(t, shape, &copy)) != 0)
        return end(t, rc);
    t->slots[slot] = Slot{user_id, copy, associated, copy->envelope};
    set_cell_box(t, slot, cell_box(t, e));
    ++t->changes;
    ++t->num_shapes;
    if (slot > t->highest)
        t->highest = slot;
    t->size += shape_size(copy);
    return end(t, 0);
}

int32_t zyl_impl_stable_delete_shape(VX_STABLE t, int32_t user_id)
{
    int32_t rc = begin(t);
    if (rc != 0)
        return rc;
    if (user_id < 0)
        return end(t, VX_ROW_NOT_FOUND);
    int32_t slot = -1;
    if (user_id == 0) {
        if (t->current < 0)
            return end(t, VX_OUT_OF_CONTEXT);
        slot = t->current;
    } else {
        slot = find_slot(t, user_id);
    }
    if (slot < 0 || t->slots[slot].user_id == 0)
        return end(t, VX_ROW_NOT_FOUND);
    delete_slot(t, slot);
    return end(t, 0);
}

int32_t zyl_impl_stable_get_shape(VX_STABLE t, int32_t user_id, VX_SHAPE* shape_ptr, void** associatedptr)
{
    int32_t rc = begin(t);
    if (rc != 0)
        return rc;
    if (user_id < 0)
        return end(t, VX_ROW_NOT_FOUND);
    if (shape_ptr == nullptr)
        return end(t, VX_INVALID_POINTER);
    const int32_t slot = user_id == 0 ? -1 : find_slot(t, user_id);
    if (slot < 0)
        return end(t, VX_ROW_NOT_FOUND);
    *shape_ptr = t->slots[slot].shape;
    if (associatedptr != nullptr)
        *associatedptr = t->slots[slot].associated;
    return end(t, 0);
}

int32_t zyl_impl_stable_search(VX_STABLE t, int16_t num_filters, const VX_FILTER* filters,
                         VX_STABLE_FUNCTION func, void* argument)
{
    int32_t rc = begin(t);
    if (rc != 0)
        return rc;
    if (num_filters < 0)
        return end(t, VX_INVALID_PARAM_VALUE);
    if ((num_filters > 0 && filters == nullptr) || func == nullptr)
        return end(t, VX_INVALID_POINTER);
    if ((rc = check_filters(t, num_filters, filters)) != 0)
        return end(t, rc);
    std::vector<Work> work;
    try {
        work.resize(static_cast<size_t>(num_filters));
    } catch (const std::bad_alloc&) {
        return end(t, VX_OUT_OF_CLMEM);
    }
    rc = prepare_filters(t, num_filters, filters, work);
    if (rc == 1)
        return end(t, 0);
    if (rc != 0)
        return end(t, rc);
    const int32_t outer = t->current;
    rc = run_search(t, work, func, argument);
    t->current = outer;
    return end(t, rc);
}

void clstab_trace_view(const VX_STABLE_STRUCT* table, ENVELOPE* extent, int32_t* num_shapes,
                       int32_t* policy, const COORDREF** coordref)
{
    *extent = table->extent;
    *num_shapes = table->num_shapes;
    *policy = table->lock.policy;
    *coordref = table->coordref;
}
