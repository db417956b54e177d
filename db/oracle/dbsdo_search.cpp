/*
 * db/oracle/dbsdo_search.cpp
 *    The reads of a normalized layer: the geometry rows' statement and its array fetch, the
 *    features assembled from them, the search's batches and the shapes of attribute rows.
 *
 * INTERFACE ROUTINES
 *    db_sdo_read_layout, db_sdo_select_list, db_sdo_fetch_buffer_rows,
 *    db_sdo_fetch_features_by_fids, db_sdo_init_spatial_query, db_sdo_init_fetch,
 *    db_sdo_fetch_row, db_sdo_row_feature, db_sdo_copy_feature, db_sdo_stream_close
 */
#include "db/oracle/dbsdo_search.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>
#include <string>

#include "common/comp_ftr.h"
#include "common/spatial_test.h"
#include "common/zylmisc.h"
#include "db/common/dbpqvalue.h"
#include "db/oracle/dbarray.h"
#include "db/oracle/dbarray_features.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbsdo.h"
#include "db/oracle/dbspat_io_rows.h"
#include "db/oracle/dbsql_io.h"
#include "db/oracle/dbsrch_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

DB_SDO_SEARCH::~DB_SDO_SEARCH()
{
    db_sda_free(&sda);
    QmShapeFree(held);
    for (FEATURE_STRUCT* shape : slots)
        QmShapeFree(shape);
}

namespace {

constexpr int32_t kFixedColumns = 4;
constexpr Oid kOidFloat8Array = 1022; /* float8[] */
/* the type of a feature's packed rows */
const DB_TYPE_DESCRIPTOR kPackedRows{kOidFloat8Array, "pg_catalog", "_float8", 0};

int32_t array_size(const DB_STREAM* s)
{
    return std::clamp(s->spec.max_array_size, 1, DB_STREAM_MAX_ARRAY_SIZE);
}

int map_alloc(int32_t rc)
{
    return rc == -999 ? VX_OUT_OF_SVMEM : rc;
}

bool normalized(const DB_STREAM* s)
{
    return s->layer != nullptr && db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_NORMALIZED;
}

/* The stream's read state, made on first use; null without memory. */
DB_SDO_SEARCH* state_of(DB_STREAM* s)
{
    if (s->sdo_search == nullptr) {
        s->sdo_search = new (std::nothrow) DB_SDO_SEARCH();
        if (s->sdo_search != nullptr)
            db_sda_init(s->context, &s->sdo_search->sda);
    }
    return s->sdo_search;
}

void drop_statement(DB_STREAM* s, DB_SDO_SEARCH* st)
{
    db_sda_free(&st->sda);
    db_sda_init(s->context, &st->sda);
    st->read = DB_SDO_READ_NONE;
}

/* A failure of the geometry rows' statement: recorded, the statement freed. */
int statement_failed(DB_STREAM* s, DB_SDO_SEARCH* st, const char* what, int rc)
{
    db_debug("%s (%d)\n", what, rc);
    if (rc < 0 && rc != VX_DBMS_ERROR) {
        db_stream_copy_ctx_error(s->context, s);
    } else {
        db_stream_set_dbms_error(s, db_sda_oci_error(&st->sda));
        rc = VX_DBMS_ERROR;
    }
    s->error.zyl_error = rc;
    drop_statement(s, st);
    return rc;
}

/* The pointer arrays of the columns (after they were sized). */
void point_columns(DB_SDO_COLUMNS* c, const DB_SDO_LAYOUT& l)
{
    const auto cap = static_cast<size_t>(c->capacity);
    const auto k = static_cast<size_t>(l.pairs);
    for (auto* p : {&c->xp, &c->yp, &c->zp, &c->mp})
        p->assign(k, nullptr);
    for (auto* p : {&c->xip, &c->yip, &c->zip, &c->mip})
        p->assign(k, nullptr);
    for (size_t i = 0; i < k; ++i) {
        c->xp[i] = c->x.data() + i * cap;
        c->yp[i] = c->y.data() + i * cap;
        c->xip[i] = c->xi.data() + i * cap;
        c->yip[i] = c->yi.data() + i * cap;
        if (l.with_z) {
            c->zp[i] = c->z.data() + i * cap;
            c->zip[i] = c->zi.data() + i * cap;
        }
        if (l.with_m) {
            c->mp[i] = c->m.data() + i * cap;
            c->mip[i] = c->mi.data() + i * cap;
        }
    }
}

/* Columns of rows rows of the layout: 0 or -12. */
int size_columns(DB_SDO_COLUMNS* c, const DB_SDO_LAYOUT& l, int32_t rows)
{
    const auto cap = static_cast<size_t>(rows);
    const size_t cells = cap * static_cast<size_t>(l.pairs);
    try {
        c->gid.assign(cap, 0);
        c->eseq.assign(cap, 0);
        c->seq.assign(cap, 0);
        c->etype.assign(cap, 0);
        c->x.assign(cells, 0.0);
        c->y.assign(cells, 0.0);
        c->xi.assign(cells, -1);
        c->yi.assign(cells, -1);
        c->z.assign(l.with_z ? cells : 0, 0.0);
        c->zi.assign(l.with_z ? cells : 0, -1);
        c->m.assign(l.with_m ? cells : 0, 0.0);
        c->mi.assign(l.with_m ? cells : 0, -1);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
    c->capacity = rows;
    point_columns(c, l);
    return 0;
}

/* The define arrays: rows of the layout per array fetch, or (aggregated) a gid and the
 * packed rows per feature. */
int size_arrays(DB_STREAM* s, DB_SDO_SEARCH* st)
{
    int32_t rows = 0;
    int rc = db_sdo_fetch_buffer_rows(s, st->layout, &rows);
    if (rc != 0)
        return rc;
    if (st->layout.packed) {
        rows = array_size(s);
        try {
            st->packed.assign(static_cast<size_t>(rows), DB_OBJECT_VALUE{});
            st->packed_ind.assign(static_cast<size_t>(rows), -1);
        } catch (const std::bad_alloc&) {
            return VX_OUT_OF_SVMEM;
        }
    }
    /* aggregated, the gid is the only column defined */
    if ((rc = size_columns(&st->cols, st->layout.packed ? DB_SDO_LAYOUT{} : st->layout, rows)) != 0)
        return rc;
    st->capacity = rows;
    return 0;
}

DB_SDO_ROWS view_of(const DB_SDO_COLUMNS& c, const DB_SDO_LAYOUT& l, int32_t rows)
{
    DB_SDO_ROWS v{};
    v.rows = rows;
    v.pairs = l.pairs;
    v.ordcnt = l.ordcnt;
    v.gid = c.gid.data();
    v.eseq = c.eseq.data();
    v.seq = c.seq.data();
    v.etype = c.etype.data();
    v.x = c.xp.data();
    v.y = c.yp.data();
    v.x_ind = c.xip.data();
    v.y_ind = c.yip.data();
    v.z = l.with_z ? c.zp.data() : nullptr;
    v.z_ind = l.with_z ? c.zip.data() : nullptr;
    v.m = l.with_m ? c.mp.data() : nullptr;
    v.m_ind = l.with_m ? c.mip.data() : nullptr;
    return v;
}

/* The defines of the select list on the arrays. */
int define_rows(DB_SDO_SEARCH* st)
{
    DB_SDA* sda = &st->sda;
    DB_SDO_COLUMNS& c = st->cols;
    if (st->layout.packed) {
        void* packed = st->packed.data();
        void* ind = st->packed_ind.data();
        int rc = db_sda_define_array_by_pos(sda, 1, c.gid.data(), 4, DB_ORA_INTEGER, nullptr,
                                            nullptr, 4, nullptr);
        return rc != 0 ? rc
                       : db_sda_define_object(sda, 2, &kPackedRows, DB_ORA_OBJECT, &packed, &ind);
    }
    int32_t* fixed[kFixedColumns] = {c.gid.data(), c.eseq.data(), c.seq.data(), c.etype.data()};
    int rc = 0;
    int32_t position = 1;
    for (int32_t k = 0; rc == 0 && k < kFixedColumns; ++k)
        rc = db_sda_define_array_by_pos(sda, position++, fixed[k], 4, DB_ORA_INTEGER, nullptr,
                                        nullptr, 4, nullptr);
    const auto cap = static_cast<size_t>(st->capacity);
    for (int32_t k = 0; rc == 0 && k < st->layout.pairs; ++k) {
        const size_t at = static_cast<size_t>(k) * cap;
        rc = db_sda_define_array_by_pos(sda, position++, c.x.data() + at, 8, DB_ORA_FLOAT,
                                        c.xi.data() + at, nullptr, 8, nullptr);
        if (rc == 0)
            rc = db_sda_define_array_by_pos(sda, position++, c.y.data() + at, 8, DB_ORA_FLOAT,
                                            c.yi.data() + at, nullptr, 8, nullptr);
        if (rc == 0 && st->layout.with_z)
            rc = db_sda_define_array_by_pos(sda, position++, c.z.data() + at, 8, DB_ORA_FLOAT,
                                            c.zi.data() + at, nullptr, 8, nullptr);
        if (rc == 0 && st->layout.with_m)
            rc = db_sda_define_array_by_pos(sda, position++, c.m.data() + at, 8, DB_ORA_FLOAT,
                                            c.mi.data() + at, nullptr, 8, nullptr);
    }
    return rc;
}

int32_t define_count(const DB_SDO_LAYOUT& l)
{
    return kFixedColumns + l.pairs * (2 + l.with_z + l.with_m);
}

/* Prepares text on the state's statement with its defines. */
int prepare_rows(DB_STREAM* s, DB_SDO_SEARCH* st, const std::string& text, int32_t binds,
                 int32_t read)
{
    db_sda_free(&st->sda);
    db_sda_init(s->context, &st->sda);
    st->sda.wanted_binds = binds;
    st->sda.wanted_defines = st->layout.packed ? 2 : define_count(st->layout);
    st->read = DB_SDO_READ_NONE;
    st->check_layout = 0;
    db_debug("Normalized geometry SQL: << %s >>\n\n", text.c_str());
    int rc = db_stream_prepare_stmt(s, &st->sda, text.c_str());
    if (rc != 0)
        return statement_failed(s, st, "db_sdo_PrepareSpatialQuery Prepare Error", rc);
    if ((rc = define_rows(st)) != 0)
        return statement_failed(s, st, "db_sdo_BindGeometryColumns Bind Error", rc);
    st->read = read;
    return 0;
}

/* The layout of the stream's layer from its tiling, SDO_ORDCNT and verification as read. */
int layout_of(const DB_STREAM* s, const DB_SDO_TILING& tiling, int32_t ordcnt, int32_t verify,
              DB_SDO_LAYOUT* out)
{
    if (ordcnt < 2 || ordcnt > DB_SDO_ORDCNT_MAX)
        return VX_INVALID_LAYER_KEYWORD;
    DB_SDO_LAYOUT l;
    l.tiling = tiling;
    l.ordcnt = ordcnt;
    l.verify = verify;
    l.layer_id = s->layer->layer_id;
    l.pairs = l.ordcnt / 2;
    l.with_z = (s->layer->eflags & VX_EFLAG_3D) != 0 ? 1 : 0;
    l.with_m = (s->layer->eflags & VX_EFLAG_MEASURED) != 0 ? 1 : 0;
    /* a point is one row: packing it gains nothing and costs the aggregate */
    constexpr uint32_t kManyRows = VX_EFLAG_LINE | VX_EFLAG_SIMPLE_LINE | VX_EFLAG_AREA;
    l.packed = (s->layer->eflags & kManyRows) != 0 && VXS_lever_off("sdo_aggregate") == 0 ? 1 : 0;
    if (VXS_lever_off("sdo_unverified") != 0)
        l.verify = 1;
    *out = l;
    return 0;
}

bool same_layout(const DB_SDO_LAYOUT& a, const DB_SDO_LAYOUT& b)
{
    return a.tiling.xlb == b.tiling.xlb && a.tiling.xub == b.tiling.xub &&
           a.tiling.ylb == b.tiling.ylb && a.tiling.yub == b.tiling.yub &&
           a.tiling.level == b.tiling.level && a.ordcnt == b.ordcnt && a.verify == b.verify;
}

/* The layout as read into the connection's kept layouts (none kept without memory). */
void keep_layout(DB_CONTEXT* ctx, const DB_SDO_LAYOUT& l)
{
    if (VXS_lever_off("sdo_layout_kept") != 0)
        return;
    try {
        ctx->sdo_layouts[l.layer_id] = DB_CONTEXT::SdoLayout{l.tiling, l.ordcnt, l.verify};
    } catch (const std::bad_alloc&) {
        ctx->sdo_layouts.erase(l.layer_id);
    }
}

/* The stream layer's layout as the connection kept it: true, or false when it has none. */
bool kept_layout(DB_STREAM* s, DB_SDO_LAYOUT* out)
{
    const auto at = s->context->sdo_layouts.find(s->layer->layer_id);
    return at != s->context->sdo_layouts.end() && VXS_lever_off("sdo_layout_kept") == 0 &&
           layout_of(s, at->second.tiling, at->second.ordcnt, at->second.verify, out) == 0;
}

/* The layout's rows sent with the search's execution (its code rc) against the layout the
 * search was built on: 1 when they differ (st's layout, and the kept one, are then the rows
 * read; a search that failed on the old layout, whose columns may be gone, runs again too),
 * 0 when not, or the reader's code (recorded). The rows are read apart when they did not
 * travel; a failed execution without them forgets the kept layout, so the next search reads
 * it first. */
int layout_changed(DB_STREAM* s, DB_SDO_SEARCH* st, DB_SDA* sda, bool ran)
{
    const std::vector<PgResult> rows = db_sda_take_sent_with_open(sda);
    DB_SDO_LAYOUT fresh;
    DB_SDO_TILING tiling{};
    int32_t ordcnt = 0, verify = 1;
    int code = rows.size() == 2 && rows[0] != nullptr && rows[1] != nullptr
                   ? db_sdo_tiling_of_rows(s->layer, rows[0].get(), rows[1].get(), &tiling,
                                           &ordcnt, &verify)
                   : VX_DBMS_ERROR;
    if (code == 0)
        code = layout_of(s, tiling, ordcnt, verify, &fresh);
    if (code != 0 && !ran) {
        s->context->sdo_layouts.erase(st->layout.layer_id);
        return 0; /* the execution's failure is the search's */
    }
    if (code == 0)
        keep_layout(s->context, fresh);
    else /* read apart, with the reader's own codes and records */
        code = db_sdo_read_layout(s, &fresh);
    if (code != 0) {
        s->context->sdo_layouts.erase(st->layout.layer_id);
        return code;
    }
    if (same_layout(fresh, st->layout))
        return 0;
    st->layout = fresh;
    return 1;
}

int prepare_search(DB_STREAM* s, DB_SDO_SEARCH* st);

/* The statement runs anew from its first row at the next array fetch. */
void restart(DB_SDO_SEARCH* st)
{
    st->rows = st->next = st->total = 0;
    st->executed = 0;
    st->ended = 0;
}

/* Rows into the arrays when every row there is consumed: 0 with a row at next, -4 at the
 * end, or the failure. */
int fetch_array(DB_STREAM* s, DB_SDO_SEARCH* st)
{
    if (st->next < st->rows)
        return 0;
    if (st->ended || st->read == DB_SDO_READ_NONE)
        return VX_STREAM_FINISHED;
    const bool check = !st->executed && st->check_layout && st->read == DB_SDO_READ_SEARCH;
    st->check_layout = 0;
    if (check) {
        std::vector<std::string> layout_rows;
        if (db_sdo_tiling_statements(s->context, s->layer, &layout_rows) == 0)
            db_sda_send_with_next_open(&st->sda, std::move(layout_rows));
    }
    int rc = st->executed ? db_sda_fetch(&st->sda, st->capacity)
                          : db_sda_execute_stmt(&st->sda, st->capacity, DB_EXEC_PLAIN);
    st->executed = 1;
    if (check) {
        const int changed = layout_changed(
            s, st, &st->sda, rc == 0 || rc == DB_ORA_TRUNCATED || rc == DB_ORA_NO_DATA);
        if (changed < 0) {
            drop_statement(s, st);
            return changed;
        }
        if (changed > 0) /* built again on the rows just read, and run */
            return (rc = prepare_search(s, st)) != 0 ? rc : fetch_array(s, st);
    }
    const int32_t count = db_sda_get_row_count(&st->sda);
    if (rc == 0 || rc == DB_ORA_TRUNCATED || rc == DB_ORA_NO_DATA) {
        st->rows = std::clamp(count - st->total, 0, st->capacity);
        st->total = count;
        st->next = 0;
        st->ended = rc == DB_ORA_NO_DATA ? 1 : 0;
        return st->rows > 0 ? 0 : VX_STREAM_FINISHED;
    }
    return statement_failed(s, st, "db_sdo_fetch_array OCI Fetch Error", rc);
}

/* The faulty rows of a feature into the stream's error: -27. */
int feature_fault(DB_STREAM* s, const DB_SDO_ASSEMBLY& a)
{
    db_debug("db_sdo_ConvertGeometrytoShape:: Invalid Shape Fid: %d\n", a.gid);
    s->error.zyl_error = VX_INVALID_SHAPE;
    s->error.ext_error = 0;
    std::snprintf(s->error.err_msg1, sizeof s->error.err_msg1,
                  "Invalid normalized geometry of feature %d: row %d: %s", a.gid, a.fault_row,
                  db_sdo_row_fault_text(a.fault));
    s->error.err_msg2[0] = '\0';
    return VX_INVALID_SHAPE;
}

int32_t gid_at(const DB_SDO_SEARCH* st)
{
    return st->cols.gid[static_cast<size_t>(st->next)];
}

/* The feature's rows from next on into the assembly, fetching further arrays while they
 * continue it. 0, -27 (a faulty row; the feature's other rows passed over), or a failure. */
int assemble_rows(DB_STREAM* s, DB_SDO_SEARCH* st)
{
    DB_SDO_ASSEMBLY& a = st->assembly;
    for (;;) {
        const DB_SDO_ROWS v = view_of(st->cols, st->layout, st->rows);
        while (st->next < st->rows && gid_at(st) == a.gid) {
            if (db_sdo_assemble_row(&a, v, st->next) != 0) {
                int rc = 0;
                while ((rc = fetch_array(s, st)) == 0 && gid_at(st) == a.gid)
                    ++st->next;
                return rc == 0 || rc == VX_STREAM_FINISHED ? feature_fault(s, a) : rc;
            }
            ++st->next;
        }
        if (st->next < st->rows)
            return 0;
        const int rc = fetch_array(s, st);
        if (rc == VX_STREAM_FINISHED)
            return 0;
        if (rc != 0)
            return rc;
        if (gid_at(st) != a.gid)
            return 0;
    }
}

uint32_t be32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

double be_double(const uint8_t* p)
{
    const uint64_t u = uint64_t{be32(p)} << 32 | be32(p + 4);
    double d = 0;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

/* The elements of a packed array in their order: each its length (-1 for NULL) and its
 * big-endian bytes. */
struct PackedCells {
    const std::vector<uint8_t>& bytes;
    size_t at;

    /* The next element into *v (0 for NULL) and *null: false when the bytes end or the
     * element is not one float8. */
    bool next(double* v, bool* null)
    {
        if (at + 4 > bytes.size())
            return false;
        const auto len = static_cast<int32_t>(be32(&bytes[at]));
        at += 4;
        *null = len == -1;
        *v = 0.0;
        if (*null)
            return true;
        if (len != 8 || at + 8 > bytes.size())
            return false;
        *v = be_double(&bytes[at]);
        at += 8;
        return true;
    }
    /* An ordinate and its indicator (-1 NULL). */
    bool ordinate(double* v, int16_t* ind)
    {
        bool null = false;
        const bool ok = next(v, &null);
        *ind = null ? -1 : 0;
        return ok;
    }
    /* SDO_ESEQ, SDO_SEQ or SDO_ETYPE: a NULL or out-of-range value -1 (the assembly refuses
     * it). */
    bool integer(int32_t* out)
    {
        double v = 0;
        bool null = false;
        const bool ok = next(&v, &null);
        *out = !null && v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : -1;
        return ok;
    }
};

/* Whether c holds n rows of the layout (its columns sized for that layout: a stream's read
 * state may meet another layer). */
bool holds(const DB_SDO_COLUMNS& c, const DB_SDO_LAYOUT& l, int32_t n)
{
    const size_t cells = static_cast<size_t>(c.capacity) * static_cast<size_t>(l.pairs);
    return c.capacity >= n && c.xp.size() == static_cast<size_t>(l.pairs) && c.x.size() == cells &&
           c.z.size() == (l.with_z ? cells : 0) && c.m.size() == (l.with_m ? cells : 0);
}

} // namespace

/* A feature's rows packed as float8[rows][columns] (the binary array form: dimensions, flags,
 * element type, then per dimension its size and lower bound, then per element its length, -1
 * for NULL, and its big-endian bytes) into c under gid. The row count, 0 for another form, or
 * -12. */
int32_t db_sdo_unpack_rows(const std::vector<uint8_t>& b, const DB_SDO_LAYOUT& l, int32_t gid,
                           DB_SDO_COLUMNS* c)
{
    constexpr size_t kHeader = 28;
    if (b.size() < kHeader || be32(&b[0]) != 2 || be32(&b[8]) != kOidFloat8)
        return 0;
    const uint32_t rows = be32(&b[12]), width = be32(&b[20]);
    if (rows == 0 || width != static_cast<uint32_t>(3 + l.pairs * (2 + l.with_z + l.with_m)) ||
        (b.size() - kHeader) / 4 / width < rows)
        return 0;
    const auto n = static_cast<int32_t>(rows);
    if (!holds(*c, l, n) && size_columns(c, l, std::max(n, 2 * c->capacity)) != 0)
        return VX_OUT_OF_SVMEM;
    /* each row: SDO_ESEQ, SDO_SEQ, SDO_ETYPE, then per pair x, y, Z and M as the layer has them,
     * straight into their columns */
    PackedCells cells{b, kHeader};
    const auto capacity = static_cast<size_t>(c->capacity);
    for (size_t r = 0; r < rows; ++r) {
        c->gid[r] = gid;
        if (!cells.integer(&c->eseq[r]) || !cells.integer(&c->seq[r]) ||
            !cells.integer(&c->etype[r]))
            return 0;
        for (size_t k = 0, i = r; k < static_cast<size_t>(l.pairs); ++k, i += capacity)
            if (!cells.ordinate(&c->x[i], &c->xi[i]) || !cells.ordinate(&c->y[i], &c->yi[i]) ||
                (l.with_z && !cells.ordinate(&c->z[i], &c->zi[i])) ||
                (l.with_m && !cells.ordinate(&c->m[i], &c->mi[i])))
                return 0;
    }
    return n;
}

namespace {

/* The packed feature at next into the assembly, its rows taken in (SDO_ESEQ, SDO_SEQ)
 * order. 0, -27 (a faulty row, or rows not in the packed form), or -12. */
int assemble_packed_bytes(DB_STREAM* s, DB_SDO_SEARCH* st, const std::vector<uint8_t>& bytes)
{
    DB_SDO_ASSEMBLY& a = st->assembly;
    const int32_t n = db_sdo_unpack_rows(bytes, st->layout, a.gid, &st->unpacked);
    if (n < 0)
        return n;
    if (n == 0) {
        s->error.zyl_error = VX_INVALID_SHAPE;
        std::snprintf(s->error.err_msg1, sizeof s->error.err_msg1,
                      "Invalid normalized geometry of feature %d: rows unreadable", a.gid);
        s->error.ext_error = 0;
        s->error.err_msg2[0] = '\0';
        return VX_INVALID_SHAPE;
    }
    const DB_SDO_COLUMNS& c = st->unpacked;
    st->order.resize(static_cast<size_t>(n));
    std::iota(st->order.begin(), st->order.end(), 0);
    const auto before = [&c](int32_t p, int32_t q) {
        const auto u = static_cast<size_t>(p), w = static_cast<size_t>(q);
        return c.eseq[u] != c.eseq[w] ? c.eseq[u] < c.eseq[w] : c.seq[u] < c.seq[w];
    };
    /* the index of the geometry rows gives them in order: sorted (and its buffer taken) only
     * when they are not */
    if (!std::is_sorted(st->order.begin(), st->order.end(), before))
        std::stable_sort(st->order.begin(), st->order.end(), before);
    const DB_SDO_ROWS v = view_of(c, st->layout, n);
    for (const int32_t r : st->order)
        if (db_sdo_assemble_row(&a, v, r) != 0)
            return feature_fault(s, a);
    return 0;
}

int assemble_packed(DB_STREAM* s, DB_SDO_SEARCH* st)
{
    return assemble_packed_bytes(s, st, st->packed[static_cast<size_t>(st->next++)].bytes);
}

/* The assembled feature into shape. 0, or the geometry library's code (recorded). */
int build_shape(DB_STREAM* s, DB_SDO_SEARCH* st, FEATURE_STRUCT* shape)
{
    const DB_SDO_ASSEMBLY& a = st->assembly;
    const int rc = db_sdo_generate_shape(a, static_cast<int32_t>(s->layer->eflags),
                                         st->layout.verify != 0, shape);
    if (rc != 0) {
        db_debug("db_sdo_ConvertGeometrytoShape:: Invalid Shape Fid: %d\n", a.gid);
        s->error.zyl_error = rc;
        std::snprintf(s->error.err_msg1, sizeof s->error.err_msg1,
                      "Invalid normalized geometry of feature %d (%d)", a.gid, rc);
    }
    return rc;
}

/* The next feature of the rows into shape (its fid the gid). 0, -4 when no row is left, -27,
 * or a failure. */
int next_feature(DB_STREAM* s, DB_SDO_SEARCH* st, FEATURE_STRUCT* shape)
{
    int rc = fetch_array(s, st);
    /* a gid without rows (a tile left of a feature) is no feature */
    while (rc == 0 && st->layout.packed && st->packed_ind[static_cast<size_t>(st->next)] == -1) {
        ++st->next;
        rc = fetch_array(s, st);
    }
    if (rc != 0)
        return rc;
    DB_SDO_ASSEMBLY& a = st->assembly;
    db_sdo_assembly_reset(&a, gid_at(st));
    rc = st->layout.packed ? assemble_packed(s, st) : assemble_rows(s, st);
    return rc != 0 ? rc : build_shape(s, st, shape);
}

/* A shape of the layer's coordinate reference, made once into *shape. 0 or -12. */
int ensure_shape(const DB_STREAM* s, FEATURE_STRUCT** shape)
{
    if (*shape != nullptr)
        return 0;
    if (QmShapeCreate(s->layer->coordref, shape) != 0 || *shape == nullptr) {
        *shape = nullptr;
        return VX_OUT_OF_SVMEM;
    }
    return 0;
}

/* An assembled shape into the stream's feature (compressed for the layer); its indicator. */
int hand_out(DB_STREAM* s, const FEATURE_STRUCT* shape, int16_t* indicator)
{
    FEATURE_STRUCT* feature = s->feature;
    if (feature == nullptr)
        return VX_INVALID_POINTER;
    /* the four tables hold no annotation and no CAD data */
    const int32_t eflags = static_cast<int32_t>(s->layer->eflags) &
                           ~static_cast<int32_t>(VX_EFLAG_ANNO | VX_EFLAG_CAD);
    int rc = map_alloc(VXS_comp_feature_alloc(feature, std::max(shape->numofpts, 1), eflags, 1));
    if (rc == 0)
        rc = QmsShapeMemcpy(feature, shape);
    if (rc == 0)
        rc = map_alloc(VXS_feature_compress(feature, eflags));
    if (rc != 0)
        return rc;
    feature->fid = shape->fid;
    if (indicator != nullptr)
        *indicator = shape->numofpts > 0 ? 2 : 1;
    return 0;
}

/* ---- the search's batches ---- */

int32_t* slot_results(DB_SDO_SEARCH* st, const DB_STREAM* s, int32_t i)
{
    return s->num_filters > 0
               ? st->results.data() + static_cast<size_t>(i) * static_cast<size_t>(s->num_filters)
               : nullptr;
}

/* Slot i's shape against the filters: 1 passes, 0 fails, or a failure. */
int slot_passes(DB_STREAM* s, DB_SDO_SEARCH* st, int32_t i)
{
    if (s->num_filters <= 0)
        return 1;
    FEATURE_STRUCT* shape = st->slots[static_cast<size_t>(i)];
    if (shape->numofpts <= 0)
        return 0; /* a nil shape touches nothing */
    const SPATIAL_FILTER_SET set = db_stream_filter_set(s);
    int32_t* results = slot_results(st, s, i);
    std::memset(results, 0, sizeof(int32_t) * static_cast<size_t>(s->num_filters));
    FEATURE_ENVELOPE candidate{};
    candidate.fid = static_cast<uint32_t>(shape->fid);
    candidate.envelope = shape->envelope;
    int32_t passed = 0;
    uint32_t id = 0;
    /* a shape the tests cannot answer for fails, as in the grid search; no memory is a
     * failure of the search */
    int32_t rc = VXS_test_envelopes(1, &candidate, &set, &results, &passed, &id);
    if (rc == -999)
        return VX_OUT_OF_SVMEM;
    if (rc != 0 || passed != 1)
        return 0;
    ENVELOPE e = shape->envelope;
    rc = VXS_test_features(1, shape, &e, 0, &set, &results, &passed, &id);
    if (rc == -999)
        return VX_OUT_OF_SVMEM;
    return rc == 0 && passed == 1 ? 1 : 0;
}

/* The batch's accepted slots in fid order, for find_slot: the geometry rows come in gid
 * order, so the slots' fids ascend. */
void index_slots(DB_SDO_SEARCH* st)
{
    st->by_fid.clear();
    for (int32_t i = 0; i < st->count; ++i)
        if (st->fids[static_cast<size_t>(i)] > 0)
            st->by_fid.push_back(i);
}

/* The slot of fid in the batch, or -1: a row's feature looked up by its fid, whatever order
 * the attribute rows come in. */
int32_t find_slot(const DB_SDO_SEARCH* st, int32_t fid)
{
    const auto at = std::lower_bound(
        st->by_fid.begin(), st->by_fid.end(), fid,
        [st](int32_t slot, int32_t wanted) { return st->fids[static_cast<size_t>(slot)] < wanted; });
    return at != st->by_fid.end() && st->fids[static_cast<size_t>(*at)] == fid ? *at : -1;
}

void grow_slots(DB_SDO_SEARCH* st, int32_t n)
{
    if (st->slots.size() < static_cast<size_t>(n)) {
        st->slots.resize(static_cast<size_t>(n), nullptr);
        st->fids.resize(static_cast<size_t>(n), 0);
        st->by_fid.reserve(static_cast<size_t>(n));
    }
}

/* An empty batch of the array size's slots: that size. */
int32_t start_batch(const DB_STREAM* s, DB_SDO_SEARCH* st)
{
    const int32_t n = array_size(s);
    grow_slots(st, n);
    st->count = st->cursor = st->accepted = 0;
    st->active = 0;
    return n;
}

/* The next feature of the rows into the slot at count (not counted yet). */
int next_slot_feature(DB_STREAM* s, DB_SDO_SEARCH* st)
{
    FEATURE_STRUCT*& slot = st->slots[static_cast<size_t>(st->count)];
    const int rc = ensure_shape(s, &slot);
    return rc != 0 ? rc : next_feature(s, st, slot);
}

/* The next batch: up to the array size of features assembled and tested. 0 (some slots; none
 * may have passed), -4 when the rows are used up, or a failure. */
int fill_batch(DB_STREAM* s, DB_SDO_SEARCH* st)
{
    const int32_t n = start_batch(s, st);
    st->results.assign(
        static_cast<size_t>(n) * static_cast<size_t>(std::max<int16_t>(s->num_filters, 0)), 0);
    while (st->count < n) {
        const int rc = next_slot_feature(s, st);
        if (rc == VX_STREAM_FINISHED)
            break;
        if (rc != 0)
            return rc;
        const FEATURE_STRUCT* slot = st->slots[static_cast<size_t>(st->count)];
        const int pass = slot_passes(s, st, st->count);
        if (pass < 0)
            return pass;
        st->fids[static_cast<size_t>(st->count)] = pass == 1 ? slot->fid : -1;
        st->accepted += pass;
        ++st->count;
    }
    if (st->count == 0)
        return VX_STREAM_FINISHED;
    index_slots(st);
    st->active = 1;
    return 0;
}

/* Slot i handed out: its shape into the stream, its results into hits. */
int deliver(DB_STREAM* s, DB_SDO_SEARCH* st, int32_t i, int16_t* indicators, int32_t* hits)
{
    int16_t indicator = 1;
    const int rc = hand_out(s, st->slots[static_cast<size_t>(i)], &indicator);
    if (rc != 0)
        return rc;
    if (int32_t* results = slot_results(st, s, i)) {
        if (hits != nullptr)
            std::memcpy(hits, results, sizeof(int32_t) * static_cast<size_t>(s->num_filters));
    }
    st->current_fid = st->fids[static_cast<size_t>(i)];
    if (s->attribute_query != 1 && s->shape_column >= 0 && indicators != nullptr)
        indicators[s->shape_column] = indicator;
    return 0;
}

/* The next attribute row of the batch with its feature: 0, -4 when the batch's rows are used
 * up, or a failure. */
int next_attribute_row(DB_STREAM* s, DB_SDO_SEARCH* st, void** values, int16_t* indicators,
                       int32_t* hits)
{
    for (;;) {
        const int rc = db_fetch_attr_row(s, values, indicators);
        if (rc != 0)
            return rc;
        const int32_t fid = db_stream_get_current_fid(s);
        if (fid > 0 && fid == st->current_fid) {
            if (s->shape_column >= 0 && indicators != nullptr)
                indicators[s->shape_column] = 3; /* the same shape as the previous row */
            return 0;
        }
        const int32_t i = fid > 0 ? find_slot(st, fid) : -1;
        if (i >= 0)
            return deliver(s, st, i, indicators, hits);
        /* a row of no accepted feature of the batch (it cannot be asked for): passed over */
    }
}

/* The accepted fids of the batch into the fid-list attribute query, run; its first row. */
int first_attribute_row(DB_STREAM* s, DB_SDO_SEARCH* st, void** values, int16_t* indicators,
                        int32_t* hits)
{
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    if (f->fids == nullptr)
        return VX_OUT_OF_SVMEM;
    int32_t n = 0;
    for (int32_t i = 0; i < st->count && n < array_size(s); ++i)
        if (st->fids[static_cast<size_t>(i)] > 0)
            f->fids[n++] = st->fids[static_cast<size_t>(i)];
    f->search_fid_count = n;
    st->current_fid = 0;
    const int rc = db_execute_fid_list_query(s, st->lists == 0 ? 1 : 0, f->fids);
    ++st->lists;
    f->features_first = 0;
    if (rc != 0)
        return rc;
    return next_attribute_row(s, st, values, indicators, hits);
}

/* The next accepted slot from the cursor (no attribute query): 0 or -4. */
int next_slot(DB_STREAM* s, DB_SDO_SEARCH* st, int16_t* indicators, int32_t* hits)
{
    while (st->cursor < st->count && st->fids[static_cast<size_t>(st->cursor)] == -1)
        ++st->cursor;
    if (st->cursor >= st->count)
        return VX_STREAM_FINISHED;
    return deliver(s, st, st->cursor++, indicators, hits);
}

void end_search(DB_STREAM* s, DB_SDO_SEARCH* st)
{
    if (s->attribute_query == 1)
        db_sda_free(&s->query_sda);
    db_sda_free(&st->sda);
    db_sda_init(s->context, &st->sda);
    st->read = DB_SDO_READ_NONE;
    st->active = 0;
    st->finished = 1;
}

/* Every feature of the prepared fid list into the batch's slots (a list holds at most the
 * array size of fids), indexed by fid; a faulty feature's slot keeps its error for its rows.
 * 0, or the failure of the statement (-51) or of memory (-12). */
int read_listed_features(DB_STREAM* s, DB_SDO_SEARCH* st)
{
    const int32_t n = start_batch(s, st);
    st->faulty.clear();
    while (st->count < n) {
        const int rc = next_slot_feature(s, st);
        const FEATURE_STRUCT* slot = st->slots[static_cast<size_t>(st->count)];
        if (rc == VX_STREAM_FINISHED)
            break;
        if (rc != 0 && (rc == VX_OUT_OF_SVMEM || st->read == DB_SDO_READ_NONE)) {
            st->count = 0; /* the statement failed: no slot of this batch stands */
            st->by_fid.clear();
            return rc;
        }
        if (rc != 0) /* this feature's rows are faulty: its own rows answer the fault */
            st->faulty.emplace_back(st->count, s->error);
        st->fids[static_cast<size_t>(st->count++)] = rc == 0 ? slot->fid : st->assembly.gid;
    }
    index_slots(st);
    return 0;
}

std::string window_condition(size_t windows)
{
    std::string text;
    for (size_t i = 0; i < windows; ++i) {
        text += i == 0 ? "" : " INTERSECT ";
        text += "SELECT i.sdo_gid FROM %INDEX% i WHERE i.sdo_code IN (SELECT decode(c, 'hex') "
                "FROM unnest(string_to_array(:w" +
                std::to_string(i + 1) + "::text, ',')) c)";
    }
    return text;
}

std::string replace_all(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

/* ", SDO_X1, SDO_Y1, Z_1, M_1, ..." as the layout has them. */
std::string ordinate_list(const DB_SDO_LAYOUT& l)
{
    std::string text;
    for (int32_t k = 1; k <= l.pairs; ++k) {
        const std::string n = std::to_string(k);
        text += ", SDO_X" + n + ", SDO_Y" + n;
        if (l.with_z)
            text += ", Z_" + n;
        if (l.with_m)
            text += ", M_" + n;
    }
    return text;
}

/* A feature's _SDOGEOM rows (alias g) packed in one float8[][], a row an element. */
std::string packed_rows(const DB_SDO_LAYOUT& l)
{
    return "array_agg(ARRAY[g.sdo_eseq::float8, g.sdo_seq::float8, g.sdo_etype::float8" +
           ordinate_list(l) + "])";
}

/* The geometry rows' statement on the _SDOGEOM table feature (alias g): of the features whose
 * gids the query gids gives (duplicates allowed), or of every feature when it is empty; a
 * row-by-row statement takes condition instead. Row by row, a row per geometry row in (gid,
 * element, row) order. Aggregated, one row a feature in gid order, its rows packed in one
 * float8[][] (PostgreSQL then sends a feature as one row, not one per _SDOGEOM row; the
 * rows' order is restored per feature here): the features of gids by one index scan of
 * their rows each, in the order of the sorted gids, so no plan sorts or scans the whole
 * table's rows; a gid without rows gives a NULL array. */
std::string rows_text(const DB_SDO_SEARCH* st, const std::string& feature, const std::string& gids,
                      const std::string& condition)
{
    if (!st->layout.packed) {
        std::string text = "SELECT " + db_sdo_select_list(st->layout) + " FROM " + feature + " g";
        if (!condition.empty())
            text += " WHERE " + condition;
        return text + " ORDER BY g.sdo_gid, g.sdo_eseq, g.sdo_seq";
    }
    const std::string packed = packed_rows(st->layout);
    if (gids.empty())
        return "SELECT g.sdo_gid, " + packed + " FROM " + feature +
               " g GROUP BY g.sdo_gid ORDER BY g.sdo_gid";
    return "SELECT k.sdo_gid, (SELECT " + packed + " FROM " + feature +
           " g WHERE g.sdo_gid = k.sdo_gid) FROM (SELECT DISTINCT c.sdo_gid FROM (" + gids +
           ") c ORDER BY 1) k ORDER BY k.sdo_gid";
}

/* Whether the search reads the query's attribute rows in its own statement: a query that
 * selects the shape and columns beside it, narrowed by windows, in its statement's own order
 * (no BY clause) and not at a state (whose rewritten texts are the fid-list query's). */
bool joins_attributes(const DB_STREAM* s, const DB_SDO_SEARCH* st)
{
    const char* by = s->query_info != nullptr ? s->query_info->by_clause : nullptr;
    return s->attribute_query == 1 && s->shape_column >= 0 && s->fetch_shape_fid == 0 &&
           !st->windows.empty() && !s->versioned_parts && !s->feature_scan &&
           (by == nullptr || by[0] == '\0') && VXS_lever_off("sdo_joined") == 0;
}

/* Tiles of the narrowest window. */
size_t fewest_tiles(const DB_SDO_SEARCH* st)
{
    size_t fewest = SIZE_MAX;
    for (const std::string& codes : st->windows)
        fewest = std::min<size_t>(fewest, std::count(codes.begin(), codes.end(), ',') + 1);
    return fewest;
}

/* The joined search on the stream's query_sda: the query's columns, its tables joined to the
 * windows' features by the fid column, each row with its feature's _SDOGEOM rows packed
 * after the query's own columns; the attribute arrays defined, nothing run yet. A window of
 * no more tiles than the array size (unless the query's last try outgrew it) is first run
 * as its first batch: the statement with a LIMIT of an array fetch's rows + 1, read whole in
 * one round trip without a cursor; a result that fills the fetch runs again as the
 * statement without it, through a cursor. 0, or the first failure. */
int prepare_joined(DB_STREAM* s, DB_SDO_SEARCH* st, const DbLayerNames& names,
                   const std::string& gids)
{
    const bool first = !st->outgrown && fewest_tiles(st) <= static_cast<size_t>(array_size(s));
    /* the windows' fids stand beside the caller's tables in one scope: their table and column
     * carry names of the system's own, so that no table or unqualified column of the
     * caller's meets them */
    const std::string packed = ", (SELECT " + packed_rows(st->layout) + " FROM " + names.feature +
                               " g WHERE g.sdo_gid = zyl_w.zyl_gid)";
    const std::string from =
        ", (SELECT DISTINCT c.sdo_gid AS zyl_gid FROM (" + gids + ") c) zyl_w";
    std::string text;
    int rc = db_attribute_query_text(s, packed, from, " = zyl_w.zyl_gid", &text);
    if (rc != 0)
        return rc;
    text += first ? " ORDER BY zyl_w.zyl_gid LIMIT :zyl_first" : " ORDER BY zyl_w.zyl_gid";
    db_debug("Normalized joined SQL: << %s >>\n\n", text.c_str());
    const int32_t position = s->num_columns + db_attr_hidden_columns(s) + 1;
    const auto binds = static_cast<int32_t>(st->windows.size());
    if ((rc = db_stream_prepare_query(s, text, position, binds + (first ? 1 : 0))) != 0)
        return rc;
    if (first)
        rc = db_sda_bind_by_name(&s->query_sda, ":zyl_first", &st->first_limit, 4, DB_ORA_INTEGER,
                                 nullptr, nullptr);
    for (int32_t i = 0; rc == 0 && i < binds; ++i) {
        std::string& codes = st->windows[static_cast<size_t>(i)];
        const std::string name = ":w" + std::to_string(i + 1);
        rc = db_sda_bind_by_name(&s->query_sda, name.c_str(), codes.data(),
                                 static_cast<int32_t>(codes.size() + 1), DB_ORA_STRING, nullptr,
                                 nullptr);
    }
    if (rc == 0)
        rc = db_execute_sql(s);
    if (rc != 0)
        return rc;
    try {
        st->joined_rows.resize(static_cast<size_t>(std::max(s->rows_per_fetch, 1)));
        st->joined_ind.assign(st->joined_rows.size(), -1);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
    void* values = st->joined_rows.data();
    void* ind = st->joined_ind.data();
    if ((rc = db_sda_define_object(&s->query_sda, position, &kPackedRows, DB_ORA_OBJECT, &values,
                                   &ind)) != 0)
        return rc;
    /* a fetch of one row (values read in pieces) cannot tell a first batch from the rest */
    st->first_batch = first && s->rows_per_fetch > 1 ? 1 : 0;
    st->first_limit = st->first_batch ? s->rows_per_fetch + 1 : INT32_MAX;
    if (st->first_batch)
        s->array_executed = -1; /* its rows come whole with its execution */
    st->joined = 1;
    st->rejected_fid = 0;
    st->current_fid = 0;
    grow_slots(st, 1);
    st->results.assign(static_cast<size_t>(std::max<int16_t>(s->num_filters, 0)), 0);
    return 0;
}

/* The search on the state's layout: its arrays, windows and statement prepared and bound,
 * nothing run yet. 0, or the first failure. */
int prepare_search(DB_STREAM* s, DB_SDO_SEARCH* st)
{
    int rc = size_arrays(s, st);
    if (rc == 0)
        rc = db_sdo_CreateUserQueryWindow(s, s->num_filters);
    if (rc != 0)
        return rc;
    DbLayerNames names;
    if ((rc = db_layer_names(s->context, s->layer, &names)) != 0)
        return rc;
    const std::string gids =
        st->windows.empty()
            ? ""
            : replace_all(window_condition(st->windows.size()), "%INDEX%", names.spix);
    st->joined = 0;
    st->check_layout = 0;
    if (joins_attributes(s, st)) {
        restart(st);
        st->active = 0;
        st->finished = 0;
        drop_statement(s, st);
        return prepare_joined(s, st, names, gids);
    }
    const std::string text =
        rows_text(st, names.feature, gids, gids.empty() ? "" : "g.sdo_gid IN (" + gids + ")");
    const auto binds = static_cast<int32_t>(st->windows.size());
    if ((rc = prepare_rows(s, st, text, binds, DB_SDO_READ_SEARCH)) != 0)
        return rc;
    for (int32_t i = 0; i < binds; ++i) {
        std::string& codes = st->windows[static_cast<size_t>(i)];
        const std::string name = ":w" + std::to_string(i + 1);
        rc = db_sda_bind_by_name(&st->sda, name.c_str(), codes.data(),
                                 static_cast<int32_t>(codes.size() + 1), DB_ORA_STRING, nullptr,
                                 nullptr);
        if (rc != 0) {
            db_debug("db_sdo_PrepareSpatialQuery Bind Error (%d)\n", rc);
            return statement_failed(s, st, "db_sdo_PrepareSpatialQuery Bind Error", rc);
        }
    }
    restart(st);
    st->active = 0;
    st->finished = 0;
    st->lists = 0;
    st->listed_fault = 0;
    return 0;
}

/* The layout read apart after a joined search failed at its first execution (the failure
 * freed its statement, and the layout's rows sent with it): 1 when it differs from the one
 * the search was built on (st's layout is then the one read), else 0 with the execution's
 * failure left as the stream's error. */
int layout_changed_apart(DB_STREAM* s, DB_SDO_SEARCH* st)
{
    const VX_ERROR failure = s->error;
    DB_SDO_LAYOUT fresh;
    const int rc = db_sdo_read_layout(s, &fresh);
    if (rc == 0 && !same_layout(fresh, st->layout)) {
        st->layout = fresh;
        return 1;
    }
    if (rc != 0)
        s->context->sdo_layouts.erase(st->layout.layer_id);
    s->error = failure;
    return 0;
}

/* The feature of the joined row r (fid) built into slot 0 and tested: 1 passes, 0 fails (or
 * has no rows), or a failure. */
int joined_feature(DB_STREAM* s, DB_SDO_SEARCH* st, int32_t fid, size_t r)
{
    if (r >= st->joined_rows.size() || st->joined_ind[r] == -1)
        return 0; /* a business row whose feature has no geometry rows */
    FEATURE_STRUCT*& slot = st->slots[0];
    int rc = ensure_shape(s, &slot);
    if (rc != 0)
        return rc;
    db_sdo_assembly_reset(&st->assembly, fid);
    if ((rc = assemble_packed_bytes(s, st, st->joined_rows[r].bytes)) != 0 ||
        (rc = build_shape(s, st, slot)) != 0)
        return rc;
    st->count = 1;
    return slot_passes(s, st, 0);
}

/* The next attribute row of a joined search whose feature passes, the feature handed out with
 * it (a further row of the same feature marked 3): 0, -4 at the end, or a failure. The first
 * execution's layout rows are checked: a changed layout builds the search again and runs it. */
int next_joined_row(DB_STREAM* s, DB_SDO_SEARCH* st, void** values, int16_t* indicators,
                    int32_t* hits)
{
    for (;;) {
        int rc = db_fetch_attr_row(s, values, indicators);
        if (st->check_layout) {
            st->check_layout = 0;
            const int changed = rc == 0 || rc == VX_STREAM_FINISHED
                                    ? layout_changed(s, st, &s->query_sda, true)
                                    : layout_changed_apart(s, st);
            if (changed < 0)
                return changed;
            if (changed > 0) { /* built again on the rows just read, and run */
                if ((rc = prepare_search(s, st)) != 0)
                    return rc;
                continue;
            }
        }
        if (st->first_batch) {
            st->first_batch = 0;
            if (rc == 0 && s->fetch_status != DB_ORA_NO_DATA) {
                /* the first batch is full: the statement without its LIMIT, by a cursor */
                st->outgrown = 1;
                if ((rc = prepare_search(s, st)) != 0)
                    return rc;
                continue;
            }
        }
        if (rc != 0)
            return rc;
        const int32_t fid = db_stream_get_current_fid(s);
        if (fid > 0 && fid == st->current_fid) {
            if (indicators != nullptr)
                indicators[s->shape_column] = 3; /* the same shape as the previous row */
            return 0;
        }
        if (fid <= 0 || fid == st->rejected_fid)
            continue;
        const int pass = joined_feature(s, st, fid, static_cast<size_t>(s->current_row));
        if (pass < 0)
            return pass;
        if (pass == 0) {
            st->rejected_fid = fid;
            continue;
        }
        st->fids[0] = fid;
        return deliver(s, st, 0, indicators, hits);
    }
}

} // namespace

int db_sdo_read_layout(DB_STREAM* s, DB_SDO_LAYOUT* out)
{
    if (s == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    if (!normalized(s))
        return VX_LAYER_SPEC_REQUIRED;
    DB_SDO_TILING tiling{};
    int32_t ordcnt = 0, verify = 1;
    int rc = db_sdo_layer_tiling(s->context, s->layer, &tiling, &ordcnt, &verify);
    if (rc != 0) {
        db_stream_copy_ctx_error(s->context, s);
        s->error.zyl_error = rc;
        return rc;
    }
    if ((rc = layout_of(s, tiling, ordcnt, verify, out)) == 0)
        keep_layout(s->context, *out);
    return rc;
}

std::string db_sdo_select_list(const DB_SDO_LAYOUT& l)
{
    return "SDO_GID, SDO_ESEQ, SDO_SEQ, SDO_ETYPE" + ordinate_list(l);
}

int db_sdo_fetch_buffer_rows(const DB_STREAM* s, const DB_SDO_LAYOUT& l, int32_t* rows)
{
    const int32_t n = array_size(s);
    const int64_t bytes = s->layer != nullptr && s->layer->optimal_array_size > 0
                              ? s->layer->optimal_array_size
                              : s->spec.shape_point_bytes;
    if (bytes < int64_t{8} * n)
        return VX_INVALID_SHAPE_BUFFER_SIZE;
    const int64_t row_bytes = int64_t{8} * l.pairs * (2 + l.with_z + l.with_m);
    const int64_t fit = row_bytes > 0 ? bytes / row_bytes : n;
    *rows = static_cast<int32_t>(std::clamp<int64_t>(n * row_bytes <= bytes ? n : fit, 1, n));
    return 0;
}

int db_sdo_fetch_features_by_fids(DB_STREAM* s, int32_t count)
{
    DB_SDO_SEARCH* st = state_of(s);
    if (st == nullptr)
        return VX_OUT_OF_SVMEM;
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    if (s->feature_scan && s->envelope_filter)
        s->feature_scan = 0;
    f->feature_fid_slots = array_size(s);
    f->feature_rows = f->feature_rows_total = f->feature_rows_left = f->feature_fetch_status = 0;
    if (st->capacity == 0 || st->layout.layer_id != s->layer->layer_id) {
        int rc = db_sdo_read_layout(s, &st->layout);
        if (rc == 0)
            rc = size_arrays(s, st);
        if (rc != 0)
            return rc;
    }
    const int32_t want = count < 0 ? DB_SDO_READ_LAYER : DB_SDO_READ_FIDS;
    if (st->read != want) {
        DbLayerNames names;
        int rc = db_layer_names(s->context, s->layer, &names);
        if (rc != 0)
            return rc;
        const bool fids = want == DB_SDO_READ_FIDS;
        const std::string text =
            rows_text(st, names.feature, fids ? "SELECT unnest(:fids::int4[]) AS sdo_gid" : "",
                      fids ? "g.sdo_gid = ANY(:fids::int4[])" : "");
        if ((rc = prepare_rows(s, st, text, want == DB_SDO_READ_FIDS ? 1 : 0, want)) != 0)
            return rc;
        if (want == DB_SDO_READ_FIDS) {
            /* the list's room: every slot's digits, kept for the query's later lists */
            st->fid_list.assign(static_cast<size_t>(f->feature_fid_slots) * 12 + 3, '\0');
            rc = db_sda_bind_by_name(&st->sda, ":fids", st->fid_list.data(),
                                     static_cast<int32_t>(st->fid_list.size()), DB_ORA_STRING,
                                     nullptr, nullptr);
            if (rc != 0)
                return statement_failed(s, st, "db_bind_FidList_array OCI obndrv Error", rc);
        }
    }
    if (want == DB_SDO_READ_FIDS) {
        std::string list = "{";
        for (int32_t k = 0; f->fids != nullptr && k < count && k < f->feature_fid_slots; ++k)
            if (f->fids[k] > 0)
                list.append(list.size() > 1 ? "," : "").append(std::to_string(f->fids[k]));
        list += "}";
        std::snprintf(st->fid_list.data(), st->fid_list.size(), "%s", list.c_str());
    }
    f->features_first = 0;
    restart(st);
    return 0;
}

int db_sdo_init_spatial_query(DB_STREAM* s)
{
    DB_SDO_SEARCH* st = state_of(s);
    if (st == nullptr)
        return VX_OUT_OF_SVMEM;
    if (!normalized(s))
        return VX_LAYER_SPEC_REQUIRED;
    const bool kept = kept_layout(s, &st->layout);
    st->outgrown = 0;
    if (!kept) {
        if (const int rc = db_sdo_read_layout(s, &st->layout); rc != 0)
            return rc;
    }
    const int rc = prepare_search(s, st);
    st->check_layout = rc == 0 && kept ? 1 : 0;
    if (st->check_layout && st->joined) {
        /* the layout's rows travel with the joined statement's first execution */
        std::vector<std::string> layout_rows;
        if (db_sdo_tiling_statements(s->context, s->layer, &layout_rows) == 0)
            db_sda_send_with_next_open(&s->query_sda, std::move(layout_rows));
    }
    return rc;
}

int db_sdo_init_fetch(DB_STREAM* s)
{
    DB_SDO_SEARCH* st = state_of(s);
    if (st == nullptr)
        return VX_OUT_OF_SVMEM;
    if (st->capacity == 0) {
        int rc = db_sdo_read_layout(s, &st->layout);
        if (rc == 0)
            rc = size_arrays(s, st);
        if (rc != 0)
            return rc;
    }
    restart(st);
    st->count = st->cursor = st->accepted = 0;
    st->active = 0;
    st->current_fid = 0;
    st->finished = 0;
    st->lists = 0;
    st->listed_fault = 0;
    return 0;
}

int db_sdo_fetch_row(DB_STREAM* s, void** values, int16_t* indicators, int32_t* hits)
{
    DB_SDO_SEARCH* st = s != nullptr ? s->sdo_search : nullptr;
    if (st == nullptr || st->finished)
        return VX_STREAM_FINISHED;
    int rc = VX_STREAM_FINISHED;
    if (st->joined) {
        if ((rc = next_joined_row(s, st, values, indicators, hits)) != 0)
            end_search(s, st);
        return rc;
    }
    if (st->active)
        rc = s->attribute_query == 1 ? next_attribute_row(s, st, values, indicators, hits)
                                     : next_slot(s, st, indicators, hits);
    while (rc == VX_STREAM_FINISHED) {
        rc = fill_batch(s, st);
        if (rc != 0) {
            end_search(s, st);
            return rc;
        }
        if (st->accepted == 0)
            rc = VX_STREAM_FINISHED;
        else if (s->attribute_query == 1)
            rc = first_attribute_row(s, st, values, indicators, hits);
        else
            rc = next_slot(s, st, indicators, hits);
    }
    if (rc != 0)
        end_search(s, st);
    return rc;
}

int db_sdo_copy_feature(DB_STREAM* s, int16_t* indicator)
{
    DB_SDO_SEARCH* st = s != nullptr ? s->sdo_search : nullptr;
    if (st == nullptr)
        return VX_STREAM_FINISHED;
    int rc = ensure_shape(s, &st->held);
    if (rc == 0)
        rc = next_feature(s, st, st->held);
    if (rc == 0)
        rc = hand_out(s, st->held, indicator);
    return rc;
}

int db_sdo_row_feature(DB_STREAM* s, int16_t* indicator)
{
    *indicator = 1;
    DB_SDO_SEARCH* st = state_of(s);
    if (st == nullptr)
        return VX_OUT_OF_SVMEM;
    int rc = 0;
    if (s->feature_scan) {
        if (st->read != DB_SDO_READ_LAYER)
            rc = db_sdo_fetch_features_by_fids(s, -1);
        return rc != 0 ? rc : db_sdo_copy_feature(s, indicator);
    }
    if (st->read != DB_SDO_READ_FIDS || s->rows_left + 1 == s->rows_fetched ||
        s->refetch_features) {
        /* a new attribute batch: the features of its fids, assembled once */
        int32_t count = 0;
        if (s->feature_fetch.fids == nullptr)
            return VX_OUT_OF_SVMEM;
        db_collect_batch_fids(s, &count);
        s->refetch_features = 0;
        st->listed_fault = 0;
        if ((rc = db_sdo_fetch_features_by_fids(s, count)) != 0 ||
            (rc = read_listed_features(s, st)) != 0) {
            st->listed_fault = rc; /* the batch's other rows answer it too, never a stale slot */
            return rc;
        }
    } else if (st->listed_fault != 0) {
        return st->listed_fault;
    }
    const int32_t i = find_slot(st, db_stream_get_current_fid(s));
    if (i < 0) {
        db_stream_empty_shape(s, indicator); /* a row without a feature */
        return 0;
    }
    for (const auto& [slot, error] : st->faulty)
        if (slot == i) {
            s->error = error;
            return error.zyl_error;
        }
    return hand_out(s, st->slots[static_cast<size_t>(i)], indicator);
}

void db_sdo_stream_close(DB_STREAM* s)
{
    if (s == nullptr)
        return;
    delete s->sdo_search;
    s->sdo_search = nullptr;
}
