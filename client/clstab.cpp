/*
 * client/clstab.cpp
 *    The shape table: read-only copies of shapes in slots, each with its cell box in a 256 x 256
 *    grid over the extent, and searches with the filters of layer queries.
 *
 * INTERFACE ROUTINES
 *    VX_stable_... (include/vx_memtables.h)
 *
 * NOTES
 *    A stored shape is one block: the shape record, then its points, z values and measures. The
 *    record is filled here field by field (the library's copy would grow arrays it owns, which a
 *    block cannot); it shares the table's coordinate reference and owns copies of the source's
 *    annotation and CAD data.
 *
 *    A search reads every slot through the table, by index, each time it visits one: the
 *    callback may add shapes (growing and moving the slot array) or delete the shape it is
 *    given. A geometry failure in a filter's test ends the search with its result code. The
 *    table's policy lock is that of point tables (clptab.h).
 */
#include <algorithm>
#include <cmath>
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
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_connection.h"
#include "vx_constants.h"
#include "vx_signals.h"

namespace {

constexpr char kTag[4] = {'S', 't', 'A', '\0'};
constexpr char kFreedTag[4] = {'a', 'T', 's', '\0'};
constexpr int32_t kSlotsGrowth = 256;
constexpr int32_t kEmptySize = 4296;
constexpr int32_t kSlotsBytes = 4096; // what 256 slots count for
constexpr int32_t kRecordCount = 112;

struct StSlot {
    int32_t user_id; // 0: free
    VX_SHAPE shape;
    void* associated;
    ENVELOPE envelope; // the shape's: the envelope tests read no shape
};

// A slot's cell box; the boxes lie in an array of their own beside the slots, so that a search
// passes over most slots reading four bytes each.
struct CellBox {
    uint8_t x0, y0, x1, y1;
};

} // namespace

struct VX_STABLE_STRUCT {
    char tag[4];
    int32_t minx, miny, maxx, maxy;
    float sx, sy;
    int32_t num_shapes;
    StSlot* slots;
    CellBox* boxes; // one per slot
    int32_t capacity;
    int32_t hint;
    int32_t highest;
    int32_t size;
    int32_t current;
    CLTAB_POLICY policy;
    COORDREF* coordref;
};

namespace {

using Table = VX_STABLE_STRUCT;

int32_t lib(int32_t geometry_code)
{
    return VXS_map_shape_error_to_client(geometry_code);
}

int32_t table_begin(VX_STABLE t)
{
    if (t == nullptr || std::memcmp(t->tag, kTag, sizeof kTag) != 0)
        return VX_INVALID_POINTER;
    return cltab_acquire(&t->policy, VX_STABLE_LOCKED, VX_STABLE_IN_USE);
}

int32_t table_return(VX_STABLE t, int32_t code)
{
    cltab_release(&t->policy);
    return code;
}

// The current envelope of a live shape. 0 or a mapped code.
int32_t current_envelope(VX_SHAPE shape)
{
    if (QmsShapeIsExtentFlagSet(shape))
        return 0;
    const int32_t rc = lib(QmsNvelop(shape));
    if (rc == 0)
        QmsShapeSetExtentFlag(shape, 1);
    return rc;
}

// One coordinate of a cell box: the scaled offset truncated into 0 .. 255.
uint8_t cell_coordinate(int32_t v, int32_t origin, float scale)
{
    const float f = static_cast<float>(int64_t(v) - origin) * scale;
    if (!(f > 0.0f))
        return 0;
    if (f >= 255.0f)
        return 255;
    return static_cast<uint8_t>(f);
}

CellBox cell_box(const Table* t, const ENVELOPE& e)
{
    return {cell_coordinate(e.minx, t->minx, t->sx), cell_coordinate(e.miny, t->miny, t->sy),
            cell_coordinate(e.maxx, t->minx, t->sx), cell_coordinate(e.maxy, t->miny, t->sy)};
}

int32_t point_count(VX_SHAPE s)
{
    int32_t per_point = 8;
    if (s->z != nullptr)
        per_point += 4;
    if (s->measures != nullptr)
        per_point += 4;
    int32_t count = kRecordCount + per_point * s->numofpts + VXS_anno_size(s->anno);
    if (s->cad != nullptr)
        count += s->cad->length + 16;
    return count;
}

void free_stored(VX_SHAPE s)
{
    if (s == nullptr)
        return;
    if (s->anno != nullptr)
        VX_anno_free(s->anno);
    if (s->cad != nullptr)
        VX_cad_free(s->cad);
    std::free(s);
}

// The record and its arrays in one block, sharing the table's reference. -13.
int32_t copy_geometry(const Table* t, VX_SHAPE src, VX_SHAPE* out)
{
    const auto n = static_cast<size_t>(src->numofpts > 0 ? src->numofpts : 0);
    const size_t z_bytes = src->z != nullptr ? 4 * n : 0;
    const size_t m_bytes = src->measures != nullptr ? 4 * n : 0;
    auto* block = static_cast<unsigned char*>(
        std::calloc(1, sizeof(FEATURE_STRUCT) + 8 * n + z_bytes + m_bytes));
    if (block == nullptr)
        return VX_OUT_OF_CLMEM;
    auto* s = reinterpret_cast<FEATURE_STRUCT*>(block);
    *s = *src;
    unsigned char* at = block + sizeof(FEATURE_STRUCT);
    s->points = reinterpret_cast<POINT*>(at);
    if (n > 0)
        std::memcpy(s->points, src->points, 8 * n);
    at += 8 * n;
    s->z = z_bytes != 0 ? reinterpret_cast<int32_t*>(at) : nullptr;
    if (z_bytes != 0)
        std::memcpy(s->z, src->z, z_bytes);
    at += z_bytes;
    s->measures = m_bytes != 0 ? reinterpret_cast<int32_t*>(at) : nullptr;
    if (m_bytes != 0)
        std::memcpy(s->measures, src->measures, m_bytes);
    s->allocated = static_cast<int32_t>(n);
    s->coordref = t->coordref;
    s->data = nullptr;
    s->data_capacity = 0;
    s->anno = nullptr;
    s->cad = nullptr;
    QmShapeSetReadOnly(s, 1);
    *out = s;
    return 0;
}

// The source's annotation and CAD data into the copy. 0 or a code.
int32_t copy_attachments(VX_SHAPE src, VX_SHAPE copy)
{
    if (src->anno != nullptr) {
        int32_t rc = VX_anno_create(&copy->anno);
        if (rc == 0) {
            rc = VXS_anno_copy(src->anno, copy->anno);
            if (rc == VXS_OUT_OF_MEMORY)
                rc = VX_OUT_OF_CLMEM;
        }
        if (rc != 0)
            return rc;
    }
    if (src->cad != nullptr) {
        int32_t rc = VX_cad_create(&copy->cad);
        if (rc == 0 && src->cad->length > 0)
            rc = VXS_cad_allocate_buffer(copy->cad, src->cad->length);
        if (rc != 0)
            return rc;
        if (src->cad->length > 0)
            std::memcpy(copy->cad->data, src->cad->data, static_cast<size_t>(src->cad->length));
        copy->cad->length = src->cad->length;
    }
    return 0;
}

bool slot_free(const Table* t, int32_t i)
{
    return i < t->capacity && t->slots[i].user_id == 0;
}

// The slot for a new shape (the hint, a grown array, or the lowest free slot). -13.
int32_t choose_slot(Table* t, int32_t* out)
{
    int32_t slot = t->hint;
    if (slot == -1 && t->num_shapes >= t->capacity) {
        const int32_t grown = t->capacity + kSlotsGrowth;
        auto* slots = static_cast<StSlot*>(std::realloc(t->slots, sizeof(StSlot) * size_t(grown)));
        if (slots == nullptr)
            return VX_OUT_OF_CLMEM;
        t->slots = slots;
        std::memset(slots + t->capacity, 0, sizeof(StSlot) * kSlotsGrowth);
        auto* boxes = static_cast<CellBox*>(std::realloc(t->boxes, sizeof(CellBox) * size_t(grown)));
        if (boxes == nullptr)
            return VX_OUT_OF_CLMEM; // the larger slot array stays; its new slots are free
        t->boxes = boxes;
        std::memset(boxes + t->capacity, 0, sizeof(CellBox) * kSlotsGrowth);
        slot = t->capacity;
        t->capacity = grown;
        t->size += kSlotsBytes;
        t->hint = slot + 1;
        *out = slot;
        return 0;
    }
    if (slot == -1) {
        slot = 0;
        while (!slot_free(t, slot))
            ++slot;
    }
    t->hint = slot_free(t, slot + 1) ? slot + 1 : -1;
    *out = slot;
    return 0;
}

int32_t check_new_shape(const Table* t, VX_SHAPE shape, int32_t user_id)
{
    if (shape == nullptr || !QmsShapeIsActive(shape))
        return VX_INVALID_SHAPE_OBJECT;
    if (user_id < 1)
        return VX_INVALID_PARAM_VALUE;
    if (shape->anno != nullptr && VXS_anno_info_ok(shape->anno) != 0)
        return VX_ANNO_NOT_INIT;
    if (shape->cad != nullptr && VXS_cad_info_ok(shape->cad) != 0)
        return VX_CAD_NOT_INIT;
    if (!QmCoordRefIsEqual(shape->coordref, t->coordref))
        return VX_INCOMPATIBLE_COORDREFS;
    int32_t rc = current_envelope(shape);
    if (rc != 0)
        return rc;
    const ENVELOPE& e = shape->envelope;
    if (e.minx < t->minx || e.miny < t->miny || e.maxx > t->maxx || e.maxy > t->maxy)
        return VX_INVALID_ENVELOPE;
    return 0;
}

// The lowest used slot with user_id, or -1.
int32_t find_slot(const Table* t, int32_t user_id)
{
    for (int32_t i = 0; user_id > 0 && i <= t->highest; ++i) {
        if (t->slots[i].user_id == user_id)
            return i;
    }
    return -1;
}

void empty_slot(Table* t, int32_t i)
{
    StSlot& slot = t->slots[i];
    t->size -= point_count(slot.shape);
    free_stored(slot.shape);
    slot = StSlot{};
    t->boxes[i] = CellBox{};
    --t->num_shapes;
    if (t->hint == -1 || i < t->hint)
        t->hint = i;
    if (i == t->highest) {
        while (t->highest >= 0 && t->slots[t->highest].user_id == 0)
            --t->highest;
    }
}

/* ---- Searching ---- */

bool overlap(const ENVELOPE& a, const ENVELOPE& b)
{
    return a.minx <= b.maxx && b.minx <= a.maxx && a.miny <= b.maxy && b.miny <= a.maxy;
}

// One filter of a search, prepared.
struct Work {
    FEATURE_STRUCT shape{};  // copy of the filter shape's record
    QM_SEARCH_SPEC spec{};
    int32_t method = 0;
    bool truth = false;
    char* compiled = nullptr;
    CellBox box{};
    bool prunes = true; // passing shapes meet the filter, so lie within its box

    Work() = default;
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work()
    {
        QmsSearchSpecFree(&spec);
        std::free(compiled);
    }
};

int32_t check_filter(const Table* t, const VX_FILTER& f)
{
    if (f.filter_type != VX_SHAPE_FILTER)
        return VX_INVALID_FILTER_TYPE;
    if (f.filter.shape == nullptr)
        return VX_INVALID_SHAPE;
    if (!QmCoordRefIsEqual(f.filter.shape->coordref, t->coordref))
        return VX_INCOMPATIBLE_COORDREFS;
    if (f.method == SM_CBM)
        return f.pattern != nullptr ? 0 : VX_INVALID_FILTER_TYPE;
    if ((f.method >= SM_ENVP && f.method <= SM_PIP) || f.method == SM_IDENTICAL)
        return 0;
    return VX_INVALID_SEARCH_METHOD;
}

// A box with no cell: the search can find nothing.
bool empty(const CellBox& b)
{
    return b.x0 > b.x1 || b.y0 > b.y1;
}

struct QueryBox {
    bool present = false;
    bool empty = false;
    CellBox box{};
};

// From the filters that must hold: the containment filters' common box, narrowed by the
// smallest box of the others.
QueryBox query_box(const std::vector<std::unique_ptr<Work>>& work)
{
    CellBox contain{0, 0, 255, 255};
    bool have_contain = false;
    const CellBox* smallest = nullptr;
    int32_t smallest_area = 0;
    for (const auto& w : work) {
        if (!w->truth || !w->prunes)
            continue;
        const CellBox& b = w->box;
        if (w->method == SM_SC || w->method == SM_SC_NO_ET || w->method == SM_IDENTICAL) {
            contain = {std::max(contain.x0, b.x0), std::max(contain.y0, b.y0),
                       std::min(contain.x1, b.x1), std::min(contain.y1, b.y1)};
            have_contain = true;
            continue;
        }
        const int32_t area = (int32_t(b.x1) - b.x0) * (int32_t(b.y1) - b.y0);
        if (smallest == nullptr || area < smallest_area) {
            smallest = &b;
            smallest_area = area;
        }
    }
    QueryBox q;
    if (have_contain) {
        if (smallest != nullptr)
            contain = {std::max(contain.x0, smallest->x0), std::max(contain.y0, smallest->y0),
                       std::min(contain.x1, smallest->x1), std::min(contain.y1, smallest->y1)};
        q.present = true;
        q.empty = empty(contain);
        q.box = contain;
    } else if (smallest != nullptr) {
        q.present = true;
        q.box = *smallest;
    }
    return q;
}

// The first slot from `from` to `last` whose cell box overlaps q, or last + 1: a tight loop
// without branches inside the box test, since most boxes miss.
int32_t next_overlapping(const CellBox* boxes, int32_t from, int32_t last, const CellBox& q)
{
    for (int32_t i = from; i <= last; ++i) {
        const CellBox s = boxes[i];
        const bool out = (s.x0 > q.x1) | (s.y0 > q.y1) | (s.x1 < q.x0) | (s.y1 < q.y0);
        if (!out)
            return i;
    }
    return last + 1;
}

// Whether the filter's relation holds for the stored shape: 1 yes, 0 no, or a failure's code.
int32_t relation_holds(Work& w, const StSlot& slot, int32_t* relation)
{
    if (w.method == SM_ENVP || w.method == SM_ENVP_BY_GRID)
        return overlap(slot.envelope, w.shape.envelope) ? 1 : 0;
    if (w.method != SM_CBM) { // the envelopes decide most shapes without their points
        const int32_t env = QmsEnvSect(&w.spec, &slot.envelope, w.method);
        if (env == 0)
            return 0;
        if (env == QM_ENVSECT_HOLDS)
            return 1;
        if (env < 0)
            return lib(env);
    }
    const VX_SHAPE shape = slot.shape;
    VX_CBM_INFO matrix{};
    const int32_t rc = QmsSrchComp(&w.spec, shape, w.method, relation, &matrix, 0);
    if (rc == QM_RELATION_FALSE)
        return 0;
    if (rc != 0)
        return lib(rc);
    if (w.method != SM_CBM)
        return 1;
    const int32_t ev = QmEvaluateRelation(matrix.primary_entity_type,
                                          matrix.secondary_entity_type, *relation, &matrix,
                                          w.compiled);
    return ev < 0 ? lib(ev) : (ev == 1 ? 1 : 0);
}

// The filters tested in order: 1 all pass, 0 one fails, or a failure's code.
int32_t passes(std::vector<std::unique_ptr<Work>>& work, const StSlot& slot, int32_t* relations)
{
    for (size_t i = 0; i < work.size(); ++i) {
        relations[i] = 0;
        const int32_t holds = relation_holds(*work[i], slot, &relations[i]);
        if (holds < 0)
            return holds;
        if ((holds == 1) != work[i]->truth)
            return 0;
    }
    return 1;
}

// Whether a relation pattern holds only for shapes with a common point: one of the entries
// interior/interior, interior/boundary, boundary/interior, boundary/boundary must be non-empty.
// A pattern such as "FF*FF****" (apart) also holds far from the filter's box.
bool pattern_needs_contact(const char* pattern)
{
    for (int k : {0, 1, 3, 4}) {
        if (std::strchr("T012", pattern[k]) != nullptr)
            return true;
    }
    return false;
}

// Prepares each filter. 0, 1 when a filter that must hold lies outside the extent (nothing
// can pass), or a code.
int32_t prepare(const Table* t, int16_t num_filters, const VX_FILTER* filters,
                std::vector<std::unique_ptr<Work>>& work)
{
    for (int16_t i = 0; i < num_filters; ++i) {
        const VX_FILTER& f = filters[i];
        auto w = std::unique_ptr<Work>(new (std::nothrow) Work);
        if (!w)
            return VX_OUT_OF_CLMEM;
        int32_t rc = current_envelope(f.filter.shape);
        if (rc != 0)
            return rc;
        w->shape = *f.filter.shape;
        w->spec.shape = &w->shape;
        w->method = f.method;
        w->truth = f.truth != 0;
        if (f.method == SM_CBM && QmCompareCompile(f.pattern, &w->compiled) != 0)
            return VX_SCL_SYNTAX_ERROR;
        if (f.method == SM_CBM)
            w->prunes = pattern_needs_contact(f.pattern);
        const ENVELOPE& e = w->shape.envelope;
        if (w->truth && w->prunes &&
            (e.maxx < t->minx || e.minx > t->maxx || e.maxy < t->miny || e.miny > t->maxy))
            return 1;
        w->box = cell_box(t, e);
        work.push_back(std::move(w));
    }
    return 0;
}

// Visits the slots (through the table each time: func may grow the array). 0 or a code.
int32_t visit(Table* t, std::vector<std::unique_ptr<Work>>& work, const QueryBox& q,
              int16_t num_filters, int32_t* relations, VX_STABLE_SEARCH_FUNCTION func,
              void* argument)
{
    for (int32_t i = 0; i <= t->highest; ++i) {
        if (q.present) {
            i = next_overlapping(t->boxes, i, t->highest, q.box);
            if (i > t->highest)
                break;
        }
        const StSlot slot = t->slots[i];
        if (slot.user_id == 0)
            continue;
        const int32_t rc = passes(work, slot, relations);
        if (rc < 0)
            return rc;
        if (rc == 0)
            continue;
        t->current = i;
        if (func(argument, slot.shape, slot.user_id, slot.associated, num_filters, relations) ==
            0)
            break;
    }
    return 0;
}

} // namespace

int32_t VX_stable_create(const VX_ENVELOPE* extent, VX_COORDREF coord_ref, VX_STABLE* sHandle)
{
    if (extent == nullptr || sHandle == nullptr)
        return VX_INVALID_POINTER;
    if (!(extent->minx < extent->maxx) || !(extent->miny < extent->maxy))
        return VX_INVALID_ENVELOPE;
    if (coord_ref == nullptr || !QmsCoordRefIsActive(coord_ref))
        return VX_INVALID_COORDREF_OBJECT;
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    ENVELOPE e{};
    rc = lib(QmsEnvelopeToSystem(coord_ref, extent->minx, extent->miny, extent->maxx,
                                 extent->maxy, &e));
    if (rc != 0)
        return rc;
    if (e.minx >= e.maxx || e.miny >= e.maxy) // narrower than one system unit
        return VX_INVALID_ENVELOPE;
    auto* t = static_cast<Table*>(std::calloc(1, sizeof(Table)));
    auto* slots = static_cast<StSlot*>(std::calloc(kSlotsGrowth, sizeof(StSlot)));
    auto* boxes = static_cast<CellBox*>(std::calloc(kSlotsGrowth, sizeof(CellBox)));
    if (t == nullptr || slots == nullptr || boxes == nullptr) {
        std::free(t);
        std::free(slots);
        std::free(boxes);
        return VX_OUT_OF_CLMEM;
    }
    rc = lib(QmCoordRefCreate(&t->coordref));
    if (rc == 0)
        rc = lib(QmsCoordRefMemcpy(t->coordref, coord_ref));
    if (rc != 0) {
        QmCoordRefFree(t->coordref);
        std::free(t);
        std::free(slots);
        std::free(boxes);
        return rc;
    }
    std::memcpy(t->tag, kTag, sizeof kTag);
    t->minx = e.minx;
    t->miny = e.miny;
    t->maxx = e.maxx;
    t->maxy = e.maxy;
    t->sx = 255.0f / static_cast<float>(int64_t(e.maxx) - e.minx);
    t->sy = 255.0f / static_cast<float>(int64_t(e.maxy) - e.miny);
    t->slots = slots;
    t->boxes = boxes;
    t->capacity = kSlotsGrowth;
    t->hint = 0;
    t->highest = -1;
    t->size = kEmptySize;
    t->current = -1;
    t->policy.concurrency = VX_UNPROTECTED_POLICY;
    *sHandle = t;
    return 0;
}

void VX_stable_free(VX_STABLE sHandle)
{
    if (table_begin(sHandle) != 0)
        return;
    if (!cltab_destroy(&sHandle->policy))
        return; // a callback of the table's own search: the table stays
    for (int32_t i = 0; i <= sHandle->highest; ++i)
        free_stored(sHandle->slots[i].shape);
    std::free(sHandle->slots);
    std::free(sHandle->boxes);
    std::memcpy(sHandle->tag, kFreedTag, sizeof kFreedTag);
    QmCoordRefFree(sHandle->coordref);
    std::free(sHandle);
}

int32_t VX_stable_set_concurrency(VX_STABLE sHandle, int32_t policy)
{
    const int32_t rc = table_begin(sHandle);
    return rc != 0 ? rc : cltab_set_policy(&sHandle->policy, policy, VX_STABLE_IN_USE);
}

int32_t VX_stable_size(VX_STABLE sHandle)
{
    const int32_t rc = table_begin(sHandle);
    return rc != 0 ? rc : table_return(sHandle, sHandle->size);
}

int32_t VX_stable_get_extent(VX_STABLE sHandle, VX_ENVELOPE* extent)
{
    const int32_t rc = table_begin(sHandle);
    if (rc != 0)
        return rc;
    if (extent == nullptr)
        return table_return(sHandle, VX_INVALID_POINTER);
    const ENVELOPE e{sHandle->minx, sHandle->miny, sHandle->maxx, sHandle->maxy};
    return table_return(sHandle, lib(QmsEnvelopeToPlane(sHandle->coordref, &e, &extent->minx,
                                                        &extent->miny, &extent->maxx,
                                                        &extent->maxy)));
}

int32_t VX_stable_get_num_shapes(VX_STABLE sHandle)
{
    const int32_t rc = table_begin(sHandle);
    return rc != 0 ? rc : table_return(sHandle, sHandle->num_shapes);
}

int32_t VX_stable_add_shape(VX_STABLE sHandle, VX_SHAPE shape, int32_t user_id, void* associated)
{
    int32_t rc = table_begin(sHandle);
    if (rc != 0)
        return rc;
    Table* t = sHandle;
    rc = check_new_shape(t, shape, user_id);
    int32_t slot = -1;
    if (rc == 0)
        rc = choose_slot(t, &slot);
    VX_SHAPE copy = nullptr;
    if (rc == 0)
        rc = copy_geometry(t, shape, &copy);
    if (rc == 0)
        rc = copy_attachments(shape, copy);
    if (rc != 0) {
        free_stored(copy);
        return table_return(t, rc);
    }
    t->boxes[slot] = cell_box(t, copy->envelope);
    t->slots[slot] = StSlot{user_id, copy, associated, copy->envelope};
    ++t->num_shapes;
    t->highest = std::max(t->highest, slot);
    t->size += point_count(copy);
    return table_return(t, 0);
}

int32_t VX_stable_delete_shape(VX_STABLE sHandle, int32_t user_id)
{
    const int32_t rc = table_begin(sHandle);
    if (rc != 0)
        return rc;
    if (user_id < 0)
        return table_return(sHandle, VX_ROW_NOT_FOUND);
    int32_t slot = -1;
    if (user_id == 0) {
        if (sHandle->current == -1)
            return table_return(sHandle, VX_OUT_OF_CONTEXT);
        slot = sHandle->current;
        if (sHandle->slots[slot].user_id == 0)
            return table_return(sHandle, VX_ROW_NOT_FOUND);
    } else {
        slot = find_slot(sHandle, user_id);
        if (slot == -1)
            return table_return(sHandle, VX_ROW_NOT_FOUND);
    }
    empty_slot(sHandle, slot);
    return table_return(sHandle, 0);
}

int32_t VX_stable_get_shape(VX_STABLE sHandle, int32_t user_id, VX_SHAPE* shape_ptr,
                            void** associatedptr)
{
    const int32_t rc = table_begin(sHandle);
    if (rc != 0)
        return rc;
    if (user_id < 0)
        return table_return(sHandle, VX_ROW_NOT_FOUND);
    if (shape_ptr == nullptr)
        return table_return(sHandle, VX_INVALID_POINTER);
    const int32_t slot = find_slot(sHandle, user_id);
    if (slot == -1)
        return table_return(sHandle, VX_ROW_NOT_FOUND);
    *shape_ptr = sHandle->slots[slot].shape;
    if (associatedptr != nullptr)
        *associatedptr = sHandle->slots[slot].associated;
    return table_return(sHandle, 0);
}

int32_t VX_stable_search(VX_STABLE sHandle, int16_t num_filters, const VX_FILTER* filters,
                         VX_STABLE_SEARCH_FUNCTION func, void* argument)
{
    int32_t rc = table_begin(sHandle);
    if (rc != 0)
        return rc;
    if (num_filters < 0)
        return table_return(sHandle, VX_INVALID_PARAM_VALUE);
    if ((num_filters > 0 && filters == nullptr) || func == nullptr)
        return table_return(sHandle, VX_INVALID_POINTER);
    for (int16_t i = 0; i < num_filters; ++i) {
        rc = check_filter(sHandle, filters[i]);
        if (rc != 0)
            return table_return(sHandle, rc);
    }
    std::vector<std::unique_ptr<Work>> work;
    std::unique_ptr<int32_t[]> relations(new (std::nothrow) int32_t[size_t(num_filters) + 1]());
    if (!relations)
        return table_return(sHandle, VX_OUT_OF_CLMEM);
    rc = prepare(sHandle, num_filters, filters, work);
    if (rc != 0)
        return table_return(sHandle, rc == 1 ? 0 : rc);
    const QueryBox q = query_box(work);
    if (q.empty)
        return table_return(sHandle, 0);
    const int32_t outer = sHandle->current; // a search run from another search's callback
    rc = visit(sHandle, work, q, num_filters, relations.get(), func, argument);
    sHandle->current = outer;
    return table_return(sHandle, rc);
}
