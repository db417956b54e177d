/*
 * db/oracle/dbsdo_write.cpp
 *    The shape writes of normalized layers: shapes into _SDOGEOM rows and _SDOINDEX tiles,
 *    the written bounds, the update batches (dbsdo_write.h).
 */
#include "db/oracle/dbsdo_write.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat.h"
#include "db/oracle/dbfeat_sdo_bind.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbsdo.h"
#include "db/oracle/dbsdo_tile.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

bool has(uint32_t eflags, uint32_t flag)
{
    return (eflags & flag) != 0;
}

// A layer with this flag gets geometry rows but no tiles. The bind step asks this before it
// prepares the tile insert, and the execute step asks it again before it buffers tiles, so the two
// answers have to agree.
bool load_only(const DB_STREAM* stream)
{
    return has(stream->layer->eflags, VX_EFLAG_LOAD_ONLY);
}

/* ---- the rows of one element ---- */

struct RowForm {
    // Point columns in one table row, half of the layer's SDO_ORDCNT. The z and m flags tell which
    // further columns the insert statement carries.
    int32_t k;
    bool with_z, with_m;
};

/* Point column c of row r takes point p of the shape (p < 0: NULL). */
void put_point(DB_SDO_ROW_ARRAYS* rows, const RowForm& f, const DB_SDO_SHAPE_POINTS& pts,
               int32_t r, int32_t c, int32_t p)
{
    const auto cr = static_cast<size_t>(c);
    const auto rr = static_cast<size_t>(r);
    const bool null = p < 0;
    // Index 0 only keeps the cast of a negative p from giving a huge number; the tests on null
    // below stop it from being read.
    const auto pp = static_cast<size_t>(null ? 0 : p);
    rows->x[cr][rr] = null ? 0.0 : pts.xy[2 * pp];
    rows->y[cr][rr] = null ? 0.0 : pts.xy[2 * pp + 1];
    // Indicator -1 makes Oracle store NULL and 0 makes it store the value. X and Y share one
    // indicator, so a point is either there as a whole or NULL as a whole.
    rows->xy_ind[cr][rr] = null ? -1 : 0;
    if (f.with_z) {
        // The layer may have a z column while this shape has no z values. The column is still
        // bound, so it has to be filled with NULL and not skipped.
        const bool none = null || pts.z.empty();
        rows->z[cr][rr] = none ? 0.0 : pts.z[pp];
        rows->z_ind[cr][rr] = none ? -1 : 0;
    }
    if (f.with_m) {
        const bool none = null || pts.m.empty();
        rows->m[cr][rr] = none ? 0.0 : pts.m[pp];
        rows->m_ind[cr][rr] = none ? -1 : 0;
    }
}

/* One row: points first .. first + q - 1 (q 0: none), the rest NULL; written when full. */
int put_row(DB_SDO_ROW_ARRAYS* rows, const RowForm& f, const DB_SDO_SHAPE_POINTS& pts,
            const int32_t key[4], int32_t first, int32_t q, const std::function<int()>& flush)
{
    // Needs a free row on entry, that is row_count below max_rows. This holds from call to call
    // because a row that fills the arrays is flushed before the return.
    const int32_t r = rows->row_count;
    const auto rr = static_cast<size_t>(r);
    rows->gid[rr] = key[0];
    rows->eseq[rr] = key[1];
    rows->etype[rr] = key[2];
    rows->seq[rr] = key[3];
    // All k columns are set each time, since the arrays are reused and would otherwise show the
    // points of an earlier row. With k 4 and q 2, columns 0 and 1 take points first and first + 1,
    // and columns 2 and 3 become NULL.
    for (int32_t c = 0; c < f.k; ++c)
        put_point(rows, f, pts, r, c, c < q ? first + c : -1);
    // The count goes up before the flush, because the flush takes the number of rows to write from
    // it.
    rows->row_count = r + 1;
    if (rows->row_count < rows->max_rows)
        return 0;
    const int rc = flush();
    // The arrays count as empty after a failed flush too, so the same rows are not sent a second
    // time.
    rows->row_count = 0;
    return rc;
}

/* The rows of the element of n points from first: full rows overlap by one point. */
int element_rows(DB_SDO_ROW_ARRAYS* rows, const RowForm& f, const DB_SDO_SHAPE_POINTS& pts,
                 int32_t fid, int32_t etype, int32_t eseq, int32_t first, int32_t n,
                 const std::function<int()>& flush)
{
    // The row number starts again at 0 for each element and gives the order in which its rows are
    // to be joined. With k 4 and n 10 the rows hold points 0-3, 3-6 and 6-9; with n 5 they hold
    // 0-3 and 3-4. An element without points gives no row.
    int32_t seq = 0;
    for (int32_t i = 0; i < n;) {
        const int32_t q = std::min(f.k, n - i);
        const int32_t key[4] = {fid, eseq, etype, seq++};
        if (const int rc = put_row(rows, f, pts, key, first + i, q, flush); rc != 0)
            return rc;
        /* a full row whose element goes on hands its last point to the next row */
        i += (q == f.k && i + q < n && f.k > 1) ? q - 1 : q;
    }
    return 0;
}

// Checks once what put_row relies on without testing: k columns of at least max_rows entries, and
// one row free. The z and m arrays are looked at only if the layer has those columns, so they may
// stay empty otherwise.
bool arrays_fit(const DB_SDO_ROW_ARRAYS& rows, const RowForm& f)
{
    const auto k = static_cast<size_t>(f.k);
    const auto n = static_cast<size_t>(rows.max_rows);
    auto columns_fit = [&](const auto& cols, bool wanted) {
        if (!wanted)
            return true;
        if (cols.size() < k)
            return false;
        for (size_t c = 0; c < k; ++c)
            if (cols[c].size() < n)
                return false;
        return true;
    };
    return rows.max_rows > 0 && rows.row_count >= 0 && rows.row_count < rows.max_rows &&
           rows.gid.size() >= n && rows.eseq.size() >= n && rows.etype.size() >= n &&
           rows.seq.size() >= n && columns_fit(rows.x, true) && columns_fit(rows.y, true) &&
           columns_fit(rows.xy_ind, true) && columns_fit(rows.z, f.with_z) &&
           columns_fit(rows.z_ind, f.with_z) && columns_fit(rows.m, f.with_m) &&
           columns_fit(rows.m_ind, f.with_m);
}

/* ---- the layer's row form ---- */

/* The layer's four tables (checked identifiers). */
int layer_tables(DB_STREAM* stream, DbLayerNames* out)
{
    return db_layer_names(stream->context, stream->layer, out);
}

// Called only for a code other than 0. The context's error is copied to the stream, where the
// caller looks for it, if the context holds one or the code is VX_DBMS_ERROR. A positive code is
// returned as VX_DBMS_ERROR, so the result is negative for each positive rc.
int dbms_failure(DB_STREAM* stream, DB_SDA* sda, const char* what, int rc)
{
    db_debug("%s Error (%d)\n", what, sda != nullptr ? sda->last_code : rc);
    if (stream->context->error.zyl_error != 0 || rc == VX_DBMS_ERROR)
        db_stream_copy_ctx_error(stream->context, stream);
    return rc < 0 ? rc : VX_DBMS_ERROR;
}

/* SDO_ORDCNT and the tiling (SDO_LEVEL, the x and y bounds) of the layer, once a set-up. */
int load_row_form(DB_STREAM* stream, DB_SDO_WRITE* w)
{
    // The values are read from the database once and then reused. db_init_insert_sdo_feature
    // clears the mark when the stream turns to another layer.
    if (w->form_loaded != 0)
        return 0;
    DB_SDO_TILING t{};
    int32_t ordcnt = 0;
    const int rc = db_sdo_layer_tiling(stream->context, stream->layer, &t, &ordcnt);
    if (rc != 0) {
        db_stream_copy_ctx_error(stream->context, stream);
        return rc;
    }
    // A row must hold at least one x and y pair. This keeps k at 1 or more for the statement text
    // and for the row loop.
    if (ordcnt < 2)
        return VX_INVALID_PARAM_VALUE;
    w->ordcnt = ordcnt;
    w->level = t.level;
    w->dim_bounds[0] = t.xlb;
    w->dim_bounds[1] = t.xub;
    w->dim_bounds[2] = t.ylb;
    w->dim_bounds[3] = t.yub;
    w->form_loaded = 1;
    return 0;
}

DB_SDO_TILING tiling_of(const DB_SDO_WRITE& w)
{
    return DB_SDO_TILING{w.dim_bounds[0], w.dim_bounds[1], w.dim_bounds[2], w.dim_bounds[3],
                         w.level};
}

/* ---- one shape ---- */

/* The rows waiting in the arrays, and the tiles when given, in one query. */
int write_rows(DB_STREAM* stream, DB_SDO_WRITE* w, bool with_tiles, const char* what)
{
    // Takes the count before the execute, as it is cleared below. Rows and tiles are handed over
    // in one call; the flush of full arrays in the middle of a shape passes no tiles, so these
    // wait for the shape's last rows.
    const int32_t rows = w->rows.row_count;
    DB_SDA_BATCH parts[2] = {{&stream->feature_sda, rows, nullptr, nullptr},
                             {with_tiles ? &w->tile_sda : nullptr, with_tiles ? -1 : 0, nullptr,
                              nullptr}};
    // Both parts must be empty to skip the call: when the last row of a shape just filled the
    // arrays, no rows are left here but its tiles still are.
    if (rows == 0 && (!with_tiles || db_sda_buffered_rows(&w->tile_sda) == 0))
        return 0;
    int32_t failed = -1;
    const int rc = db_sda_execute_together(parts, with_tiles ? 2 : 1, &failed);
    // Cleared whatever the result, so that rows of a failed write do not go out with the next
    // feature.
    w->rows.row_count = 0;
    // The index tells which part failed, 1 being the tiles. It selects the statement whose last
    // code is logged; an index left at -1 falls to the geometry insert.
    if (rc != 0)
        return dbms_failure(stream, failed == 1 ? &w->tile_sda : &stream->feature_sda, what, rc);
    return 0;
}

/* The feature's tiles buffered on tile_sda. */
int buffer_tiles(DB_STREAM* stream, DB_SDO_WRITE* w, int32_t fid)
{
    // Tiles the shape that feature_points decoded into the part, so that call has to come first
    // for the same feature.
    const DB_SDO_TILING t = tiling_of(*w);
    int rc = db_sdo_tiling_check(t);
    if (rc != 0)
        return rc;
    w->tile_codes.clear();
    int32_t count = 0;
    rc = db_sdo_tile_shape(t, w->part.shape, &w->tile_codes, &count);
    if (rc != 0)
        return rc;
    const size_t size = db_sdo_tile_code_size(t.level);
    // The gid, the length and the code buffer are the very members bound by address to the tile
    // insert. Each code is therefore copied into tile_code in place; assigning a new buffer here
    // would leave the bind pointing at the old one.
    w->tile_gid = fid;
    w->tile_length = static_cast<uint16_t>(size);
    for (int32_t i = 0; i < count; ++i) {
        // The codes lie end to end, each of the size fixed by the level: with size 4, tile 2
        // starts at byte 8.
        std::memcpy(w->tile_code.data(), w->tile_codes.data() + static_cast<size_t>(i) * size,
                    size);
        if ((rc = db_sda_buffer_row(&w->tile_sda)) != 0) {
            // Tiles already buffered for this feature are dropped, or they would go out with the
            // next write although the feature failed.
            db_sda_drop_buffered(&w->tile_sda);
            return dbms_failure(stream, &w->tile_sda, "db_exec_insert_sdoindex Execute", rc);
        }
    }
    return 0;
}

/* The shape's envelope in coordinate units into the written bounds and edit_envelope. */
int widen_bounds(DB_STREAM* stream, const FEATURE_STRUCT* f)
{
    // A shape without points has no extent, and its envelope must not pull the bounds towards
    // whatever values it holds.
    if (f->numofpts <= 0)
        return 0;
    const COORDREF* cr = stream->layer->coordref;
    // The order is min x, min y, max x, max y, so even positions are converted on axis 1 and odd
    // ones on axis 2. The conversion uses the layer's reference, since the envelope is in its
    // integer system units.
    const int32_t xy[4] = {f->envelope.minx, f->envelope.miny, f->envelope.maxx, f->envelope.maxy};
    double e[4] = {};
    for (int i = 0; i < 4; ++i)
        if (const int rc = db_value_to_plane(xy[i], &e[i], cr, i % 2 == 0 ? 1 : 2); rc != 0)
            return rc;
    db_sdo_bounds_union(stream->sdo_written_bounds, e);
    return db_stream_extend_envelope(stream, e[0], e[1], e[2], e[3]);
}

int take_fid(DB_STREAM* stream, DB_SDO_WRITE* w, FEATURE_STRUCT* f, int32_t* fid)
{
    // In an update the caller names the feature and the record takes that fid. In an insert a new
    // one is drawn and given both to the record and to the caller.
    if (w->fids_given != 0) {
        f->fid = *fid;
        return 0;
    }
    const int32_t next = db_stream_get_next_fid(stream, 1);
    // A negative number is an error code and not a fid. Only a database error has a text in the
    // context that is worth copying to the stream.
    if (next < 0) {
        if (next == VX_DBMS_ERROR)
            db_stream_copy_ctx_error(stream->context, stream);
        return next;
    }
    f->fid = next;
    *fid = next;
    return 0;
}

// No indicator array is given: the four key columns have a value in every row.
int bind_int(DB_SDA* sda, const char* name, int32_t* values, uint32_t rows)
{
    return db_sda_bind_array_by_name(sda, name, values, sizeof(int32_t), DB_ORA_INTEGER, nullptr,
                                     nullptr, rows, nullptr, 0, nullptr);
}

int bind_doubles(DB_SDA* sda, const std::string& name, double* values, int16_t* ind,
                 uint32_t rows)
{
    return db_sda_bind_array_by_name(sda, name.c_str(), values, sizeof(double), DB_ORA_FLOAT, ind,
                                     nullptr, rows, nullptr, 0, nullptr);
}

int bind_rows(DB_STREAM* stream, DB_SDO_WRITE* w)
{
    // Oracle keeps the addresses given here and reads them at each execute. The arrays must have
    // their final size before this runs and must not be reallocated while the statement is in use.
    DB_SDA* sda = &stream->feature_sda;
    DB_SDO_ROW_ARRAYS& r = w->rows;
    const auto n = static_cast<uint32_t>(r.max_rows);
    int rc = bind_int(sda, ":sdo_gid", r.gid.data(), n);
    if (rc == 0)
        rc = bind_int(sda, ":sdo_eseq", r.eseq.data(), n);
    if (rc == 0)
        rc = bind_int(sda, ":sdo_etype", r.etype.data(), n);
    if (rc == 0)
        rc = bind_int(sda, ":sdo_seq", r.seq.data(), n);
    // Placeholders count from 1 and array columns from 0, so column 0 goes to :SDO_X1 and :SDO_Y1.
    // The names have to match those that db_sdo_insert_text writes, and the arrays need one column
    // for each pair in that text.
    for (size_t c = 0; rc == 0 && c < r.x.size(); ++c) {
        const std::string i = std::to_string(c + 1);
        rc = bind_doubles(sda, ":SDO_X" + i, r.x[c].data(), r.xy_ind[c].data(), n);
        if (rc == 0)
            rc = bind_doubles(sda, ":SDO_Y" + i, r.y[c].data(), r.xy_ind[c].data(), n);
        if (rc == 0 && w->with_z)
            rc = bind_doubles(sda, ":Z_" + i, r.z[c].data(), r.z_ind[c].data(), n);
        if (rc == 0 && w->with_m)
            rc = bind_doubles(sda, ":M_" + i, r.m[c].data(), r.m_ind[c].data(), n);
    }
    return rc;
}

/* The feature's points, decoded on the part shape (none for a shape without points). */
int feature_points(DB_STREAM* stream, DB_SDO_WRITE* w, const FEATURE_STRUCT* f,
                   DB_SDO_SHAPE_POINTS* pts)
{
    // Leaves pts empty and reports success. db_sdo_buffer_shape then writes one row of NULLs, and
    // the caller skips the tiles.
    if (f->data == nullptr || f->numofpts <= 0)
        return 0;
    const int rc = db_feature_decode(stream->layer->coordref, f, &w->part.shape);
    return rc != 0 ? rc : db_sdo_shape_points(w->part.shape, w->with_z, w->with_m, pts);
}

/* The feature's rows, written max rows at a time; the last ones stay in the arrays. */
int buffer_feature_rows(DB_STREAM* stream, DB_SDO_WRITE* w, const FEATURE_STRUCT* f,
                        const DB_SDO_SHAPE_POINTS& pts)
{
    auto flush = [stream, w]() {
        return write_rows(stream, w, false, "db_sdo_BufferShape Execute");
    };
    return db_sdo_buffer_shape(pts, f->fid, db_sdo_entity_to_etype(f->entity),
                               w->row_ordinates / 2, w->with_z, w->with_m, &w->rows, flush);
}

int delete_statement(DB_STREAM* stream, DB_SDA* sda, const std::string& table, int32_t n)
{
    db_sda_free(sda);
    db_sda_init(stream->context, sda);
    sda->wanted_binds = n;
    return db_stream_prepare_stmt(stream, sda, db_sdo_delete_text(table, n).c_str());
}

int bind_deletes(DB_STREAM* stream, DB_SDO_WRITE* w, int32_t n, const int32_t* fids)
{
    // The statements keep the number of placeholders of the first batch, so a smaller batch fills
    // the rest with 0: five slots and the fids 7, 8, 9 give 7, 8, 9, 0, 0. The caller has made
    // sure that n is not above the slots, which the copy below depends on.
    const int32_t slots = w->delete_placeholders;
    w->delete_fids.assign(static_cast<size_t>(slots), 0);
    std::copy(fids, fids + n, w->delete_fids.begin());
    int rc = 0;
    // Both deletes are bound to the same fid array. It gets its size before the binds, because
    // resizing it afterwards could move it away from the bound addresses.
    for (DB_SDA* sda : {&w->delete_geom_sda, &w->delete_index_sda})
        for (int32_t i = 0; rc == 0 && i < slots; ++i) {
            const std::string name = ":FID" + std::to_string(i + 1);
            rc = db_sda_bind_by_name(sda, name.c_str(), &w->delete_fids[static_cast<size_t>(i)],
                                     sizeof(int32_t), DB_ORA_INTEGER, nullptr, nullptr);
        }
    if (rc != 0) {
        db_debug("S_bind_delete_columns Bind Error (%d)\n", rc);
        db_sda_free(&w->delete_geom_sda);
        db_sda_free(&w->delete_index_sda);
        db_stream_copy_ctx_error(stream->context, stream);
    }
    return rc;
}

} // namespace

int32_t db_sdo_entity_to_etype(int16_t entity)
{
    // The unverified mark is cleared first, so it has no say in the type. A multipart shape has
    // the type of its single form; its pieces are told apart by the element number in the rows.
    switch (static_cast<int32_t>(entity) & ~QM_ENTITY_UNVERIFIED) {
    case QM_ENTITY_POINT:
    case QM_ENTITY_POINT | QM_ENTITY_MULTIPART:
        return 1;
    case QM_ENTITY_LINE:
    case QM_ENTITY_SIMPLE_LINE:
    case QM_ENTITY_LINE | QM_ENTITY_MULTIPART:
    case QM_ENTITY_SIMPLE_LINE | QM_ENTITY_MULTIPART:
        return 2;
    case QM_ENTITY_AREA:
    case QM_ENTITY_AREA | QM_ENTITY_MULTIPART:
        return 3;
    default:
        return 0; /* nil, and kinds that have no element type: the delete of nil finds them */
    }
}

int db_sdo_shape_points(const FEATURE_STRUCT* shape, int32_t with_z, int32_t with_m,
                        DB_SDO_SHAPE_POINTS* out)
{
    if (shape == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    *out = DB_SDO_SHAPE_POINTS{};
    // The output was reset above, so a nil shape gives empty lists and success, not what an
    // earlier call left there.
    if (shape->numofpts <= 0 || QM_ENTITY_KIND(shape->entity) == QM_ENTITY_NIL)
        return 0;
    return db_guard([&]() -> int {
        int32_t parts = 0, subparts = 0, n = 0;
        int32_t rc = QmShapeGetNumParts(shape, &parts, &subparts);
        if (rc == 0)
            rc = QmShapeGetNumPoints(shape, 0, 0, &n);
        if (rc != 0 || n <= 0)
            return rc;
        // The part offsets are needed only for the call below. The elements written to the table
        // are the subparts, whose starts are kept, so a hole of an area becomes an element of its
        // own.
        std::vector<int32_t> part_offsets(static_cast<size_t>(parts) + 1);
        out->element_starts.resize(static_cast<size_t>(subparts));
        std::vector<VX_POINT> points(static_cast<size_t>(n));
        // Values are taken only if the layer wants them and the shape has them. An empty list is
        // the sign for put_point to write NULL.
        const bool z = with_z != 0 && shape->z != nullptr;
        const bool m = with_m != 0 && shape->measures != nullptr;
        out->z.resize(z ? static_cast<size_t>(n) : 0);
        out->m.resize(m ? static_cast<size_t>(n) : 0);
        rc = QmShapeGetAllPoints(shape, QM_ROTATION_DEFAULT, part_offsets.data(),
                                 out->element_starts.data(), points.data(),
                                 z ? out->z.data() : nullptr, m ? out->m.data() : nullptr);
        if (rc != 0)
            return rc;
        // The coordinates are stored in pairs, x before y: point 3 is at 6 and 7. put_point reads
        // them by the same rule.
        out->xy.resize(2 * static_cast<size_t>(n));
        for (size_t i = 0; i < points.size(); ++i) {
            out->xy[2 * i] = points[i].x;
            out->xy[2 * i + 1] = points[i].y;
        }
        return 0;
    });
}

int db_sdo_buffer_shape(const DB_SDO_SHAPE_POINTS& points, int32_t fid, int32_t etype, int32_t k,
                        int32_t with_z, int32_t with_m, DB_SDO_ROW_ARRAYS* rows,
                        const std::function<int()>& flush)
{
    const RowForm f{k, with_z != 0, with_m != 0};
    // Checked before any row is touched. Rows of an earlier shape may already wait in the arrays;
    // the new ones are added behind them, and what does not fill the arrays is left for the caller
    // to write.
    if (rows == nullptr || k < 1 || !arrays_fit(*rows, f))
        return VX_INVALID_PARAM_VALUE;
    const auto n = static_cast<int32_t>(points.xy.size() / 2);
    const std::vector<int32_t>& starts = points.element_starts;
    if (n == 0 || starts.empty()) {
        // The single row keeps the feature present in the table although it has no geometry. The
        // update relies on this: it takes a delete that removed no geometry row as a sign that the
        // features do not exist.
        const int32_t key[4] = {fid, 0, etype, 0};
        return put_row(rows, f, points, key, 0, 0, flush); /* every ordinate NULL */
    }
    for (size_t e = 0; e < starts.size(); ++e) {
        const int32_t first = starts[e];
        // An element ends where the next one starts, and the last one ends at n. Starts of 0 and 5
        // with 9 points give points 0-4 and 5-8.
        const int32_t end = e + 1 < starts.size() ? starts[e + 1] : n;
        // Offsets must not run backwards or past the points, as put_point reads by them without a
        // check. Rows of the elements before a bad one may already have been flushed.
        if (first < 0 || end > n || end < first)
            return VX_INVALID_SHAPE;
        const int rc = element_rows(rows, f, points, fid, etype, static_cast<int32_t>(e), first,
                                    end - first, flush);
        if (rc != 0)
            return rc;
    }
    return 0;
}

std::string db_sdo_insert_text(const std::string& table, int32_t k, int32_t with_z,
                               int32_t with_m)
{
    std::string names = "(sdo_gid, sdo_eseq, sdo_etype, sdo_seq, ";
    std::string values = "(:sdo_gid, :sdo_eseq, :sdo_etype, :sdo_seq, ";
    for (int32_t i = 1; i <= k; ++i) {
        const std::string n = std::to_string(i);
        names += " SDO_X" + n + " , SDO_Y" + n + ",";
        values += " :SDO_X" + n + ", :SDO_Y" + n + ",";
        if (with_z != 0) {
            names += " Z_" + n + ",";
            values += " :Z_" + n + ",";
        }
        if (with_m != 0) {
            names += " M_" + n + ",";
            values += " :M_" + n + ",";
        }
    }
    // Each column adds a trailing comma, and the last one is turned into the closing bracket. This
    // needs k of at least 1. For k 1 with z the columns after the four keys are SDO_X1, SDO_Y1 and
    // Z_1.
    names.back() = ')';
    values.back() = ')';
    return "INSERT INTO " + table + " " + names + " VALUES " + values;
}

std::string db_sdo_delete_text(const std::string& table, int32_t n)
{
    // For n 2 the condition ends in (:FID1,:FID2). The last comma becomes the bracket, so n must
    // be at least 1, which the update set-up checks.
    std::string text = "DELETE FROM " + table + " WHERE sdo_gid in (";
    for (int32_t i = 1; i <= n; ++i)
        text += ":FID" + std::to_string(i) + ",";
    text.back() = ')';
    return text;
}

int db_init_insert_sdo_feature(DB_STREAM* stream)
{
    if (stream == nullptr || stream->layer == nullptr || stream->layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DB_SDO_WRITE* w = db_sdo_write_state(stream);
        if (w == nullptr)
            return VX_OUT_OF_SVMEM;
        // The row form and the tile statement belong to one layer. They are kept for repeated
        // set-ups on the same layer and dropped on a change, after which the bind step prepares
        // the tile insert anew.
        if (w->insert_layer_id != stream->layer->layer_id) {
            w->form_loaded = 0;
            db_sda_free(&w->tile_sda); /* another layer's _SDOINDEX */
        }
        DbLayerNames n;
        int rc = layer_tables(stream, &n);
        if (rc == 0)
            rc = load_row_form(stream, w);
        if (rc != 0)
            return rc;
        const uint32_t eflags = stream->layer->eflags;
        const int32_t with_z = has(eflags, VX_EFLAG_3D) ? 1 : 0;
        const int32_t with_m = has(eflags, VX_EFLAG_MEASURED) ? 1 : 0;
        const int32_t k = w->ordcnt / 2;
        std::snprintf(stream->feature_table, sizeof stream->feature_table, "%s", n.feature.c_str());
        db_sda_free(&stream->feature_sda);
        db_sda_init(stream->context, &stream->feature_sda);
        // Four keys and then two to four values for each point column: k 4 with z and without m
        // makes 4 + 4 * 3 = 16 binds.
        stream->feature_sda.wanted_binds = 4 + k * (2 + with_z + with_m);
        rc = db_stream_prepare_stmt(stream, &stream->feature_sda,
                                    db_sdo_insert_text(n.feature, k, with_z, with_m).c_str());
        if (rc != 0)
            return rc;
        // An odd SDO_ORDCNT is rounded down to whole points: 5 gives k 2 and 4 ordinates.
        w->row_ordinates = 2 * k;
        w->insert_layer_id = stream->layer->layer_id;
        w->fids_given = 0; /* an insert draws its fids; the update set-up sets both again */
        w->update_mode = 0;
        // The record to write is unset until the bind step names it; db_sdo_execute_insert_feature
        // refuses to run without one.
        stream->feature = nullptr;
        stream->shape_column = -1;
        return 0;
    });
}

int db_init_insert_sdoindex(DB_STREAM* stream, int32_t unused)
{
    (void)unused;
    if (stream == nullptr || stream->layer == nullptr || stream->sdo_write == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_WRITE* w = stream->sdo_write;
    return db_guard([&]() -> int {
        DbLayerNames n;
        int rc = layer_tables(stream, &n);
        // Needs the row form loaded by db_init_insert_sdo_feature, as the tiling comes from the
        // write state and not from the database.
        if (rc != 0 || (rc = db_sdo_tiling_check(tiling_of(*w))) != 0)
            return rc;
        db_sda_free(&w->tile_sda);
        db_sda_init(stream->context, &w->tile_sda);
        w->tile_sda.wanted_binds = 2;
        const std::string text =
            "INSERT INTO " + n.spix + " (sdo_gid, sdo_code) VALUES (:gid, :code)";
        rc = db_stream_prepare_stmt(stream, &w->tile_sda, text.c_str());
        if (rc != 0)
            return rc;
        // Sized before the bind, since its address is what gets bound. The real length of each
        // code is passed through tile_length, which buffer_tiles sets.
        w->tile_code.assign(db_sdo_tile_code_size(w->level), 0);
        rc = db_sda_bind_by_name(&w->tile_sda, ":gid", &w->tile_gid, sizeof(int32_t),
                                 DB_ORA_INTEGER, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&w->tile_sda, ":code", w->tile_code.data(),
                                     static_cast<int32_t>(w->tile_code.size()), DB_ORA_RAW,
                                     nullptr, &w->tile_length);
        if (rc != 0) {
            db_debug("db_bind_insert_sdoindex Bind Error (%d)\n", rc);
            db_sda_free(&w->tile_sda);
            db_stream_copy_ctx_error(stream->context, stream);
        }
        return rc;
    });
}

int db_bind_insert_sdo_feature(DB_STREAM* stream, int16_t column)
{
    if (stream == nullptr || stream->layer == nullptr || stream->sdo_write == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_WRITE* w = stream->sdo_write;
    // A column of 0 or more takes the record from that value buffer. A negative one leaves
    // stream->feature as it is, which the update uses to write a shape it was handed directly.
    if (column >= 0) {
        if (stream->value_buffers == nullptr)
            return VX_INVALID_POINTER;
        stream->shape_column = column;
        stream->feature = static_cast<FEATURE_STRUCT*>(stream->value_buffers[column]);
    }
    // The buffers come before the binds, which take their addresses.
    int rc = db_sdo_prepare_insert_buffers(stream, w->ordcnt);
    if (rc != 0)
        return rc;
    rc = bind_rows(stream, w);
    if (rc != 0) {
        db_debug("db_bind_insert_sdo_feature Bind Error (%d)\n", rc);
        db_sda_free(&stream->feature_sda);
        db_stream_copy_ctx_error(stream->context, stream);
        return rc;
    }
    // The tile insert outlives a new set-up on the same layer, so it is prepared only if there is
    // none.
    if (!load_only(stream) && w->tile_sda.statement == nullptr)
        rc = db_init_insert_sdoindex(stream, 0);
    return rc;
}

int db_sdo_execute_insert_feature(DB_STREAM* stream, int32_t* fid)
{
    if (stream == nullptr || stream->layer == nullptr || stream->feature == nullptr ||
        stream->sdo_write == nullptr || fid == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_WRITE* w = stream->sdo_write;
    FEATURE_STRUCT* f = stream->feature;
    if (w->rows.max_rows <= 0 || w->row_ordinates < 2)
        return VX_INVALID_STREAM_OPERATION; /* no insert bound */
    // Each feature starts with empty arrays; rows left by a call that broke off must not be
    // written under this one.
    w->rows.row_count = 0;
    int rc = take_fid(stream, w, f, fid);
    if (rc != 0)
        return rc;
    const bool tiles = !load_only(stream);
    rc = db_guard([&]() -> int {
        DB_SDO_SHAPE_POINTS pts;
        int r = feature_points(stream, w, f, &pts);
        /* the tiles first: once rows went out, only a failure that rolls back may follow */
        if (r == 0 && tiles && !pts.xy.empty())
            r = buffer_tiles(stream, w, f->fid);
        return r != 0 ? r : buffer_feature_rows(stream, w, f, pts);
    });
    // Sends the rows still in the arrays together with all tiles of the feature. Longer shapes
    // have already sent their full arrays from within the guard.
    if (rc == 0)
        rc = write_rows(stream, w, tiles, "db_sdo_execute_insert_feature Execute");
    if (rc != 0) {
        // Neither rows nor tiles of the failed feature may stay behind, or the next write on this
        // stream would carry them along.
        w->rows.row_count = 0;
        db_sda_drop_buffered(&w->tile_sda);
        return rc;
    }
    // Only a feature whose rows were written widens the bounds.
    return widen_bounds(stream, f);
}

int db_sdo_init_insert_features(DB_STREAM* stream, FEATURE_STRUCT* shape, int32_t first)
{
    // Later batches use the statements, binds and record set up by the first one.
    if (first != 1)
        return 0;
    if (stream == nullptr || stream->layer == nullptr)
        return VX_INVALID_POINTER;
    const int16_t column = stream->shape_column; /* the update's own: the set-up clears it */
    int rc = db_init_insert_sdo_feature(stream);
    stream->shape_column = column;
    if (rc != 0)
        return rc;
    DB_SDO_WRITE* w = stream->sdo_write;
    // Set after the insert set-up, which clears it. For the same reason fids_given is set only at
    // the end, once the bind has succeeded; from then on take_fid uses the caller's fids and draws
    // none.
    w->update_mode = 1;
    stream->feature_fetch.feature_fid_slots = stream->spec.max_array_size;
    if (shape != nullptr)
        stream->feature = shape;
    rc = db_bind_insert_sdo_feature(stream, shape != nullptr ? int16_t{-1} : column);
    if (rc == 0)
        w->fids_given = 1;
    return rc;
}

int db_sdo_init_update_features(DB_STREAM* stream, int32_t first, FEATURE_STRUCT* shape,
                                int32_t n, const int32_t* fids)
{
    if (stream == nullptr || stream->layer == nullptr || fids == nullptr)
        return VX_INVALID_POINTER;
    if (n <= 0)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        DB_SDO_WRITE* w = db_sdo_write_state(stream);
        if (w == nullptr)
            return VX_OUT_OF_SVMEM;
        // Only the first batch prepares the two deletes, and its size fixes the number of
        // placeholders. Later batches bind new fids to the same statements.
        if (first == 1) {
            DbLayerNames names;
            int rc = layer_tables(stream, &names);
            if (rc == 0)
                rc = delete_statement(stream, &w->delete_geom_sda, names.feature, n);
            if (rc == 0)
                rc = delete_statement(stream, &w->delete_index_sda, names.spix, n);
            if (rc != 0) {
                db_sda_free(&w->delete_geom_sda);
                db_sda_free(&w->delete_index_sda);
                return rc;
            }
            w->delete_placeholders = n;
            w->update_mode = 1;
        } else if (n > w->delete_placeholders) {
            return VX_INVALID_PARAM_VALUE; /* a later batch larger than the first */
        }
        int rc = bind_deletes(stream, w, n, fids);
        if (rc == 0)
            rc = db_sdo_init_insert_features(stream, shape, first);
        if (rc != 0) {
            // Without its deletes the update cannot run: a set-up that failed half way leaves no
            // delete that could remove rows with no insert ready to replace them.
            db_sda_free(&w->delete_geom_sda);
            db_sda_free(&w->delete_index_sda);
        }
        return rc;
    });
}

int db_sdo_execute_update_features(DB_STREAM* stream, int32_t n, const int32_t* fids)
{
    if (stream == nullptr || stream->sdo_write == nullptr || fids == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_WRITE* w = stream->sdo_write;
    if (stream->feature == nullptr || w->delete_geom_sda.statement == nullptr)
        return VX_INVALID_POINTER;
    // Both tables are cleared for the whole batch before the first feature is written again, so
    // old rows and tiles do not mix with new ones under the same fid.
    for (DB_SDA* sda : {&w->delete_geom_sda, &w->delete_index_sda}) {
        const int rc = db_sda_execute_stmt(sda, 1, DB_EXEC_DEFAULT);
        if (rc != 0)
            return dbms_failure(stream, sda, "db_sdo_execute_update_features: OCI Execute", rc);
    }
    /* no feature of the batch exists: nothing is written under its fids */
    if (db_sda_get_row_count(&w->delete_geom_sda) == 0) {
        VX_ERROR& e = stream->error;
        e = VX_ERROR{};
        e.zyl_error = VX_NO_ROWS_UPDATED;
        std::snprintf(e.err_msg1, sizeof e.err_msg1, "No rows were updated");
        return VX_NO_ROWS_UPDATED;
    }
    const int32_t caller_fid = stream->feature->fid; /* the caller's record keeps its fid */
    // Every fid of the batch gets the same shape, one insert call for each. The fid is copied to a
    // local because the call takes a pointer it may write through, and the caller's list is const.
    int rc = 0;
    for (int32_t i = 0; rc == 0 && i < n; ++i) {
        int32_t fid = fids[i];
        rc = db_sdo_execute_insert_feature(stream, &fid);
    }
    stream->feature->fid = caller_fid;
    /* the deletes ran: a failed rewrite must not leave the features without their rows */
    if (rc != 0)
        db_rollback(stream->context);
    return rc;
}
