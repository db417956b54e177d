/*
 * db/oracle/dbsdo_misc.cpp
 *    The stream's buffers of normalized layers: made on first use, grown, released
 *    (dbsdo_misc.h).
 */
#include "db/oracle/dbsdo_misc.h"

#include <algorithm>
#include <new>

#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Keeps the memory a stream uses to write and fetch normalized layers, all hanging from one record
// made on first use. db_sdo_alloc_row_arrays sizes an array operation by the byte budget, makes
// the column arrays and then the part shape; the part buffer grows separately as parts need room.
// Inserts and fetches share the row arrays and the part buffer, so releasing either side's buffers
// takes them from the other as well. The bounds of what was written live on the stream itself, not
// in the record, and outlast its release.
bool has(uint32_t eflags, uint32_t flag)
{
    return (eflags & flag) != 0;
}

// The list owns its shapes through plain pointers, so each is freed before the list is emptied. A
// second call finds an empty list and only resets the counters.
void free_fetched(DB_SDO_ROW_ARRAYS* rows)
{
    for (FEATURE_STRUCT*& shape : rows->fetched)
        if (shape != nullptr)
            QmShapeFree(shape);
    rows->fetched.clear();
    rows->fetched.shrink_to_fit();
    rows->fetch_fids.clear();
    rows->fetch_fids.shrink_to_fit();
    rows->fetch_count = 0;
    rows->fetch_position = 0;
    rows->fetch_ready = 0;
}

// Swapping with an empty temporary gives the memory back, which clear() alone would not do.
template <class T> void release(std::vector<T>* v)
{
    std::vector<T>().swap(*v);
}

/* The per-point arrays and the integer columns. */
void free_row_columns(DB_SDO_WRITE* w)
{
    DB_SDO_ROW_ARRAYS& r = w->rows;
    release(&r.x);
    release(&r.y);
    release(&r.xy_ind);
    release(&r.z);
    release(&r.z_ind);
    release(&r.m);
    release(&r.m_ind);
    release(&r.gid);
    release(&r.eseq);
    release(&r.seq);
    release(&r.etype);
    r.max_rows = 0;
    r.row_count = 0;
    // With 0 here the next alloc_columns sees no matching arrays and builds them afresh.
    w->ordcnt_allocated = 0;
}

void free_part(DB_SDO_PART_BUFFER* p)
{
    release(&p->points);
    release(&p->z);
    release(&p->m);
    release(&p->part_offsets);
    release(&p->ring_offsets);
    p->capacity = 0;
    p->part_points = 0;
    p->next_point = 0;
    p->ring_index = 0;
    if (p->shape != nullptr)
        QmShapeFree(p->shape);
    // The null pointer makes a later part_shape create a new shape and keeps a second release from
    // freeing this one twice.
    p->shape = nullptr;
}

/* Per-point arrays of k columns, each of rows entries, zero-filled (indicators NULL). */
void make_columns(std::vector<std::vector<double>>* values, std::vector<std::vector<int16_t>>* ind,
                  int32_t k, int32_t rows)
{
    values->assign(static_cast<size_t>(k), std::vector<double>(static_cast<size_t>(rows), 0.0));
    ind->assign(static_cast<size_t>(k), std::vector<int16_t>(static_cast<size_t>(rows), -1));
}

// The four integer columns are zeroed on every call, but the per-point arrays are rebuilt only
// when their form changes. Kept arrays still hold the values and indicators of earlier rows, so a
// row's filler has to set both.
int alloc_columns(DB_SDO_WRITE* w, int32_t k, int32_t rows, bool with_z, bool with_m)
{
    DB_SDO_ROW_ARRAYS& r = w->rows;
    for (std::vector<int32_t>* v : {&r.gid, &r.eseq, &r.seq, &r.etype})
        v->assign(static_cast<size_t>(rows), 0);
    // Kept arrays may be longer than rows, for instance 100 entries when 60 are wanted; max_rows,
    // not the vector size, is then the limit.
    const bool kept = w->ordcnt_allocated / 2 == k && w->with_z == (with_z ? 1 : 0) &&
                      w->with_m == (with_m ? 1 : 0) &&
                      r.x.size() == static_cast<size_t>(k) &&
                      (k == 0 || r.x[0].size() >= static_cast<size_t>(rows));
    if (!kept) {
        make_columns(&r.x, &r.xy_ind, k, rows);
        r.y.assign(static_cast<size_t>(k), std::vector<double>(static_cast<size_t>(rows), 0.0));
        if (with_z)
            make_columns(&r.z, &r.z_ind, k, rows);
        else {
            release(&r.z);
            release(&r.z_ind);
        }
        if (with_m)
            make_columns(&r.m, &r.m_ind, k, rows);
        else {
            release(&r.m);
            release(&r.m_ind);
        }
    }
    r.max_rows = rows;
    r.row_count = 0;
    w->with_z = with_z ? 1 : 0;
    w->with_m = with_m ? 1 : 0;
    return 0;
}

/* The part shape in the layer's coordinate reference. */
int part_shape(DB_SDO_PART_BUFFER* part, const COORDREF* cr)
{
    if (cr == nullptr)
        return VX_INVALID_POINTER;
    // An existing shape is reused and only its coordinate reference is replaced, so a stream can
    // move on to another layer.
    if (part->shape != nullptr)
        return QmCoordRefDuplicate(cr, part->shape->coordref);
    return QmShapeCreate(cr, &part->shape);
}

} // namespace

// A minimum above the maximum marks the bounds as empty. The numbers are only that mark and must
// not be merged with real coordinates.
void db_sdo_bounds_clear(double bounds[4])
{
    bounds[0] = bounds[1] = 2147483647.0;
    bounds[2] = bounds[3] = 0.0;
}

void db_sdo_bounds_union(double bounds[4], const double e[4])
{
    // Only a reversed range is empty. A single point, with equal minimum and maximum, still
    // counts.
    if (e[0] > e[2] || e[1] > e[3])
        return;
    // The first real extent is copied, not merged: for x from -10 to -5, a merge with the cleared
    // bounds would leave the maximum at 0.
    if (bounds[0] > bounds[2] || bounds[1] > bounds[3]) {
        std::copy(e, e + 4, bounds);
        return;
    }
    bounds[0] = std::min(bounds[0], e[0]);
    bounds[1] = std::min(bounds[1], e[1]);
    bounds[2] = std::max(bounds[2], e[2]);
    bounds[3] = std::max(bounds[3], e[3]);
}

// The pointer is overwritten without freeing anything, so this is for a new stream; one that
// already has a record goes through db_sdo_release first.
void db_sdo_stream_init(DB_STREAM* stream)
{
    if (stream == nullptr)
        return;
    stream->sdo_write = nullptr;
    db_sdo_bounds_clear(stream->sdo_written_bounds);
}

DB_SDO_WRITE* db_sdo_write_state(DB_STREAM* stream)
{
    if (stream->sdo_write == nullptr) {
        // The parentheses zero the plain counters and pointers too, so the free routines can run
        // on a record that was never filled.
        auto* w = new (std::nothrow) DB_SDO_WRITE();
        if (w == nullptr)
            return nullptr;
        db_sda_init(stream->context, &w->delete_geom_sda);
        db_sda_init(stream->context, &w->delete_index_sda);
        db_sda_init(stream->context, &w->tile_sda);
        stream->sdo_write = w;
    }
    return stream->sdo_write;
}

int db_sdo_grow_part_buffer(DB_SDO_PART_BUFFER* part, int32_t points, int32_t with_z,
                            int32_t with_m)
{
    if (part == nullptr || points < 0)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        int32_t capacity = part->capacity;
        // Capacity 0 with 30 points gives 50, then 60 points give 100, then 400 points give 400
        // because one step of 50 is not enough. Zero points on an empty buffer still make room for
        // 50.
        if (capacity == 0 || capacity < points)
            capacity = std::max(capacity + DB_SDO_PART_GROWTH, points);
        const auto n = static_cast<size_t>(capacity);
        const bool grew = capacity != part->capacity;
        if (grew || part->points.size() < 2 * n) {
            part->points.resize(2 * n, 0.0);
            part->part_offsets.resize(n, 0);
            part->ring_offsets.resize(n + 1, 0); /* room for the ending 0 after the last ring */
        }
        // Once made, the Z array keeps growing with the capacity even when this part has no Z, so
        // its length never falls behind the points.
        if (with_z != 0 || !part->z.empty())
            part->z.resize(n, 0.0);
        if (with_m != 0 || !part->m.empty())
            part->m.resize(n, 0.0);
        part->capacity = capacity;
        if (part->shape == nullptr)
            return 0;
        // The shape is allocated even when the capacity did not change, since this part may differ
        // from the last in carrying Z or measures.
        return QmsShapeAllocate(part->shape, capacity, with_z, with_m);
    });
}

int db_sdo_size_rows(const DB_STREAM* stream, int32_t k, int32_t with_z, int32_t with_m,
                     int32_t* rows)
{
    if (stream == nullptr || stream->layer == nullptr || rows == nullptr)
        return VX_INVALID_POINTER;
    // A requested size outside the range is brought to its nearest end, so at least one row is
    // wanted.
    const int32_t wanted = std::clamp(stream->spec.max_array_size, 1, DB_STREAM_MAX_ARRAY_SIZE);
    const int64_t budget = stream->layer->optimal_array_size > 0
                               ? stream->layer->optimal_array_size
                               : stream->spec.shape_point_bytes;
    if (budget < 8LL * wanted)
        return VX_INVALID_SHAPE_BUFFER_SIZE;
    // A point costs 16 bytes for x and y and 8 more each for Z and measure; indicators and integer
    // columns are not counted. Four points with Z make 96 bytes, so 100 wanted rows need 9600, and
    // a budget of 4800 gives 50 rows.
    const int64_t row_bytes =
        static_cast<int64_t>(k) * (16 + (with_z != 0 ? 8 : 0) + (with_m != 0 ? 8 : 0));
    if (row_bytes <= 0 || row_bytes * wanted <= budget)
        *rows = wanted;
    else
        *rows = static_cast<int32_t>(std::max<int64_t>(1, budget / row_bytes));
    return 0;
}

int db_sdo_alloc_row_arrays(DB_STREAM* stream, int32_t ordcnt)
{
    if (stream == nullptr || stream->layer == nullptr)
        return VX_INVALID_POINTER;
    if (ordcnt < 2)
        return VX_INVALID_PARAM_VALUE;
    DB_SDO_WRITE* w = db_sdo_write_state(stream);
    if (w == nullptr)
        return VX_OUT_OF_SVMEM;
    const uint32_t eflags = stream->layer->eflags;
    const bool with_z = has(eflags, VX_EFLAG_3D);
    const bool with_m = has(eflags, VX_EFLAG_MEASURED);
    // Two ordinates make one point column, so ordcnt 8 gives 4; an odd count is rounded down.
    const int32_t k = ordcnt / 2;
    int32_t rows = 0;
    int rc = db_sdo_size_rows(stream, k, with_z, with_m, &rows);
    if (rc != 0)
        return rc;
    // Growing the vectors can throw, so the work runs inside db_guard. On failure the columns are
    // released together, leaving no half-built set behind.
    rc = db_guard([&]() { return alloc_columns(w, k, rows, with_z, with_m); });
    if (rc != 0) {
        free_row_columns(w);
        return rc;
    }
    rc = part_shape(&w->part, stream->layer->coordref);
    if (rc != 0)
        return rc;
    w->ordcnt = ordcnt;
    // Recorded last, once arrays and part shape both exist, because alloc_columns relies on this
    // count to decide whether the arrays can be kept.
    w->ordcnt_allocated = ordcnt;
    return 0;
}

int db_sdo_prepare_insert_buffers(DB_STREAM* stream, int32_t ordcnt)
{
    return db_sdo_alloc_row_arrays(stream, ordcnt);
}

// The record itself stays, as do the fetched shapes, which belong to db_sdo_free_fetch_buffers.
// Row arrays and part buffer go too, so a fetch on the same stream must allocate them again before
// it goes on.
void db_sdo_free_insert_buffers(DB_STREAM* stream)
{
    if (stream == nullptr || stream->sdo_write == nullptr)
        return;
    DB_SDO_WRITE* w = stream->sdo_write;
    free_row_columns(w);
    free_part(&w->part);
    release(&w->delete_fids);
    db_sda_free(&w->delete_geom_sda);
    db_sda_free(&w->delete_index_sda);
    db_sda_free(&w->tile_sda);
    w->update_mode = 0;
    w->fids_given = 0;
    w->delete_placeholders = 0;
    w->row_ordinates = 0;
    // Clearing the layer id and form_loaded marks the insert as not prepared and the layer's row
    // form as not read.
    w->insert_layer_id = 0;
    w->form_loaded = 0;
}

// The update state and the three statements are left alone; only the shapes, the row arrays and
// the part go.
void db_sdo_free_fetch_buffers(DB_STREAM* stream)
{
    if (stream == nullptr || stream->sdo_write == nullptr)
        return;
    DB_SDO_WRITE* w = stream->sdo_write;
    free_fetched(&w->rows);
    free_row_columns(w);
    free_part(&w->part);
}

void db_sdo_release(DB_STREAM* stream)
{
    if (stream == nullptr || stream->sdo_write == nullptr)
        return;
    // Both releases must come before the delete: the record's destructor frees its vectors, but
    // not the shapes they point to.
    db_sdo_free_fetch_buffers(stream);
    db_sdo_free_insert_buffers(stream);
    delete stream->sdo_write;
    // With the pointer null a repeated release does nothing, and db_sdo_write_state would make a
    // new record.
    stream->sdo_write = nullptr;
}
