/*
 * db/oracle/dbfeat_sdo_bind.cpp
 *    Geometry-object values written by a stream: the record form of a value, the type OIDs it
 *    names, the bind state and the conversion of a stream's feature (dbfeat_sdo_bind.h).
 */
#include "db/oracle/dbfeat_sdo_bind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "common/comp_ftr.h"
#include "db/common/dbenvelope.h"
#include "db/common/dbpq.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbfeat.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "db/oracle/dbspatialtype_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

/* Built-in type OIDs the record form names (fixed in every PostgreSQL catalogue). */
constexpr uint32_t kInt4 = 23;
constexpr uint32_t kFloat8 = 701;
constexpr uint32_t kInt4Array = 1007;
constexpr uint32_t kFloat8Array = 1022;

constexpr size_t kMaxValueBytes = size_t{1} << 30; /* PostgreSQL's largest field */

// Shifts the value out high byte first, so the bytes are big-endian whatever the host's order.
// 1007 (0x3EF) is appended as 00 00 03 EF.
template <class Out> void put_u32(Out* out, uint32_t v)
{
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
    out->insert(out->end(), b, b + 4);
}

// The conversion to unsigned is modulo 2^32, so -1, the length word of a NULL, goes out as FF FF
// FF FF.
template <class Out> void put_i32(Out* out, int32_t v)
{
    put_u32(out, static_cast<uint32_t>(v));
}

// The bits of the double are copied, not converted, and sent high word first: 1.0 becomes 3F F0 00
// 00 00 00 00 00.
template <class Out> void put_f64(Out* out, double d)
{
    uint64_t v = 0;
    std::memcpy(&v, &d, sizeof v);
    put_u32(out, static_cast<uint32_t>(v >> 32));
    put_u32(out, static_cast<uint32_t>(v));
}

/* The entries of an array, written in place: n bytes more at the end of *out. */
template <class Out> char* grow_by(Out* out, size_t n)
{
    // The old size is taken before the resize, which may move the buffer. The returned pointer is
    // good only until *out grows again, so the array writers grow once for all their entries.
    const size_t at = out->size();
    out->resize(at + n);
    return reinterpret_cast<char*>(out->data()) + at;
}

// Returns the position after the four bytes, so that calls can be nested: the inner one writes an
// entry's length word, the outer one its value. Nothing is checked against the end of the buffer;
// the room must have been made by grow_by.
char* store_u32(char* p, uint32_t v)
{
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
    return p + 4;
}

char* store_f64(char* p, double d)
{
    uint64_t v = 0;
    std::memcpy(&v, &d, sizeof v);
    p = store_u32(p, static_cast<uint32_t>(v >> 32));
    return store_u32(p, static_cast<uint32_t>(v));
}

/* A column of the record: its type OID, then its length word and bytes (NULL: -1). */
template <class Out> void put_null_column(Out* out, uint32_t oid)
{
    put_u32(out, oid);
    put_i32(out, -1);
}

template <class Out> void put_int_column(Out* out, int32_t v)
{
    put_u32(out, kInt4);
    put_i32(out, 4);
    put_i32(out, v);
}

// One field of the point record: 16 bytes with a value (OID 4, length 4, double 8), 8 bytes when
// NULL.
template <class Out> void put_float_field(Out* out, bool null, double v)
{
    put_u32(out, kFloat8);
    if (null) {
        put_i32(out, -1);
        return;
    }
    put_i32(out, 8);
    put_f64(out, v);
}

/* The length word at `at` set to the bytes written after it. */
template <class Out> void close_length(Out* out, size_t at)
{
    // The 4 bytes of the length word itself do not count. A point with x and y set and z NULL gets
    // 4 + 16 + 16 + 8 = 44.
    const auto n = static_cast<uint32_t>(out->size() - at - 4);
    store_u32(reinterpret_cast<char*>(out->data()) + at, n);
}

/* The header of a one-dimensional array without NULL entries (array_recv's form). */
template <class Out> void put_array_header(Out* out, uint32_t element_oid, int32_t count)
{
    put_i32(out, count > 0 ? 1 : 0); /* dimensions: an empty array has none */
    put_i32(out, 0);                 /* no NULL entries */
    put_u32(out, element_oid);
    // With entries the header is 20 bytes; an empty array ends after the element OID, at 12 bytes.
    if (count > 0) {
        put_i32(out, count);
        put_i32(out, 1); /* lower bound */
    }
}

// Two levels of NULL: DB_SDO_NULL_POINT drops the whole nested record, while the _X, _Y and _Z
// bits leave the record in place and make single fields NULL.
template <class Out> void put_point(Out* out, const DB_SDO_GEOM& g, uint32_t point_oid)
{
    if ((g.null_mask & DB_SDO_NULL_POINT) != 0) {
        put_null_column(out, point_oid);
        return;
    }
    put_u32(out, point_oid);
    const size_t at = out->size();
    // Room for the length word, which is known only when the fields are written; close_length
    // fills it in. The offset is kept rather than a pointer, as the buffer may move while it
    // grows.
    put_i32(out, 0);
    put_i32(out, 3);
    put_float_field(out, (g.null_mask & DB_SDO_NULL_POINT_X) != 0, g.point_x);
    put_float_field(out, (g.null_mask & DB_SDO_NULL_POINT_Y) != 0, g.point_y);
    put_float_field(out, (g.null_mask & DB_SDO_NULL_POINT_Z) != 0, g.point_z);
    close_length(out, at);
}

// The mask alone decides on NULL: with the bit clear and num_elements 0 the column is an empty
// array, not a NULL.
template <class Out> void put_elements(Out* out, const DB_SDO_GEOM& g)
{
    if ((g.null_mask & DB_SDO_NULL_ELEM_INFO) != 0) {
        put_null_column(out, kInt4Array);
        return;
    }
    put_u32(out, kInt4Array);
    const size_t at = out->size();
    put_i32(out, 0);
    put_array_header(out, kInt4, g.num_elements * 3);
    // Each triplet is three entries of 8 bytes, a length word and an int4. The loop below must
    // fill exactly this room: two elements take 48 bytes, and with the 20 byte header the column's
    // length word becomes 68.
    char* p = grow_by(out, size_t(g.num_elements) * 3 * 8);
    for (int32_t i = 0; i < g.num_elements; ++i) {
        const DB_SDO_ELEMENT& e = g.elements[i];
        for (const int32_t v : {e.offset, e.etype, e.interpretation})
            p = store_u32(store_u32(p, 4), static_cast<uint32_t>(v));
    }
    close_length(out, at);
}

template <class Out> void put_ordinates(Out* out, const DB_SDO_GEOM& g)
{
    if ((g.null_mask & DB_SDO_NULL_ORDINATES) != 0) {
        put_null_column(out, kFloat8Array);
        return;
    }
    put_u32(out, kFloat8Array);
    const size_t at = out->size();
    put_i32(out, 0);
    put_array_header(out, kFloat8, g.num_ordinates);
    // 12 bytes for an ordinate: a length word of 4 and the double. Two 2D points are 4 ordinates,
    // so 48 bytes. The count is widened to size_t before the product.
    char* p = grow_by(out, size_t(g.num_ordinates) * 12);
    for (int32_t i = 0; i < g.num_ordinates; ++i)
        p = store_f64(store_u32(p, 8), g.ordinates[i]);
    close_length(out, at);
}

/* The record's bytes before they are written: whether the counts fit one field. */
bool counts_fit(const DB_SDO_GEOM& g)
{
    // Tested first, because a negative count cast to size_t below would become a huge number.
    if (g.num_elements < 0 || g.num_ordinates < 0)
        return false;
    // A missing array matters only when it would be read, that is when its part is not NULL and
    // its count is above 0.
    if ((g.null_mask & DB_SDO_NULL_ELEM_INFO) == 0 && g.num_elements > 0 && g.elements == nullptr)
        return false;
    if ((g.null_mask & DB_SDO_NULL_ORDINATES) == 0 && g.num_ordinates > 0 && g.ordinates == nullptr)
        return false;
    // 256 is more than the fixed parts can take (144 bytes with every column set). The counts
    // enter the sum even when the mask makes their arrays NULL.
    const size_t bytes = 256 + size_t(g.num_elements) * 3 * 8 + size_t(g.num_ordinates) * 12;
    // put_elements multiplies num_elements by 3 in int32, so the product has to fit there as well.
    return bytes < kMaxValueBytes && g.num_elements <= std::numeric_limits<int32_t>::max() / 3;
}

// Drops the thousands digit of a gtype: 2001 gives 1, 3003 gives 3 and 2000 gives 0. Values below
// 2000 are returned as they are.
int32_t gtype_kind(int32_t gtype)
{
    return gtype < 2000 ? gtype : gtype % 1000;
}

// True when at least one bit of flag is set, not only when all are; db_sqltype_point_form relies
// on this with a mask of several flags.
bool has(uint32_t eflags, uint32_t flag)
{
    return (eflags & flag) != 0;
}

// The working shape and the geometry are plain pointers that delete would not release, so they go
// first; the vectors go with the struct. b must not be null.
void free_state(DB_SDO_BIND* b)
{
    QmShapeFree(b->work);
    db_sdo_geometry_free(b->build_geom);
    delete b;
}

/* The stream's bind state, made on first use. */
DB_SDO_BIND* state_of(DB_STREAM* stream)
{
    if (stream->sdo_bind == nullptr) {
        // The braces zero the plain members: work starts null, which makes db_feature_decode
        // create the shape on first use, and prepared starts 0.
        auto* b = new (std::nothrow) DB_SDO_BIND{};
        if (b == nullptr)
            return nullptr;
        b->build_geom = db_sdo_geometry_new();
        if (b->build_geom == nullptr) {
            free_state(b);
            return nullptr;
        }
        b->indicator = -1;
        // Stored only when complete, so a stream never holds a state without its build_geom.
        stream->sdo_bind = b;
    }
    return stream->sdo_bind;
}

/* Kept arcs: the feature's CAD record holds the binary shape of a fetched value with arcs
 * (curves flag in its type word) rather than true CAD data (which begins with 0x3a91dbac). */
bool kept_arcs(const FEATURE_STRUCT* f, const uint8_t** bytes, size_t* length)
{
    const CAD_STRUCT* cad = f->cad;
    // Four bytes are compared, so the tag's terminating zero must match too. The length test
    // covers the type word read next.
    if (cad == nullptr || cad->data == nullptr || cad->length < 4 ||
        std::memcmp(cad->tag, "CaD", 4) != 0)
        return false;
    uint32_t word = 0;
    // Copied rather than read through a cast, since data need not be aligned for a 32-bit read. On
    // success the caller gets a pointer into the feature's own CAD data, not a copy.
    std::memcpy(&word, cad->data, 4);
    if (word == 0x3a91dbacu || (word & DB_SHAPE_FLAG_CURVES) == 0)
        return false;
    *bytes = cad->data;
    *length = static_cast<size_t>(cad->length);
    return true;
}

/* At least n entries in *v, grown only: false when out of memory. */
template <class T> bool keep_room(std::vector<T>* v, size_t n)
{
    try {
        // The vectors never shrink, so their size may exceed the current shape's counts; the
        // counts have to be passed along separately.
        if (v->size() < n)
            v->resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

/* The feature's points decoded on the state's working record of the layer's coordinate reference
 * (made once, its arrays reused; its Z and measure arrays dropped for each value), which borrows
 * the feature's buffer (the caller's record is not changed), straight into geom: no binary shape
 * written and parsed between them. */
int geometry_of_feature(DB_STREAM* stream, DB_SDO_BIND* b, const FEATURE_STRUCT* f,
                        DB_SDO_GEOM* geom)
{
    int32_t rc = db_feature_decode(stream->layer->coordref, f, &b->work);
    if (rc != 0)
        return rc;
    const FEATURE_STRUCT* work = b->work;
    /* the point count is room for every point and part start the parts take */
    const size_t room = static_cast<size_t>(work->numofpts > 0 ? work->numofpts : 0);
    // Z and measure room is made only when the decoded shape has such arrays. After an earlier
    // value with Z, b->z still holds old entries, so a non-null b->z.data() does not mean that
    // this shape has Z.
    if (!keep_room(&b->points, room) || !keep_room(&b->part_starts, room) ||
        (work->z != nullptr && !keep_room(&b->z, room)) ||
        (work->measures != nullptr && !keep_room(&b->m, room)))
        return VX_OUT_OF_SVMEM;
    uint32_t word = 0;
    int32_t points = 0, parts = 0;
    rc = QmShapeToBinaryParts(work, static_cast<int32_t>(room), static_cast<int32_t>(room), &word,
                              &points, &parts, b->part_starts.data(), b->points.data(),
                              b->z.data(), b->m.data());
    if (rc != 0)
        return rc;
    // The cast below reads the points as x0, y0, x1, y1 and so on, which holds only while VX_POINT
    // has nothing but its two doubles' size.
    static_assert(sizeof(VX_POINT) == 2 * sizeof(double), "points as x, y pairs");
    return db_shape_parts_to_sdo_geometry(word, points, parts, b->part_starts.data(),
                                          reinterpret_cast<const double*>(b->points.data()),
                                          b->z.data(), b->m.data(),
                                          b->layer_3d, b->layer_measured, geom);
}

} // namespace

int db_feature_decode(const COORDREF* coordref, const FEATURE_STRUCT* f, FEATURE_STRUCT** work)
{
    // The first call creates the working shape in *work; later calls reset the same one, which
    // stays with the caller to free.
    int32_t rc = *work == nullptr ? QmShapeCreate(coordref, work) : QmsShapeInit(coordref, *work);
    if (rc != 0)
        return rc;
    FEATURE_STRUCT* w = *work;
    w->fid = f->fid;
    w->numofpts = f->numofpts;
    w->entity = f->entity;
    w->envelope = f->envelope;
    w->eminz = f->eminz;
    w->emaxz = f->emaxz;
    w->min_measure = f->min_measure;
    w->max_measure = f->max_measure;
    w->data = f->data;
    w->data_capacity = f->data_capacity;
    // rc is looked at only after the borrowed buffer has been detached, so a failed decode does
    // not leave f's pointer in the working shape either.
    rc = VXS_feature_uncompress(1, w);
    w->data = nullptr; /* borrowed: never freed with the record */
    w->data_capacity = 0;
    // The decoder's -999 is reported as out of memory; its other codes pass through unchanged.
    return rc == -999 ? VX_OUT_OF_SVMEM : rc;
}

/* ---- the record form ---- */

namespace {

/* The record form of geom into *out (replaced), into a string or the bound value's bytes. */
template <class Out>
int record_write(const DB_SDO_GEOM* geom, const DB_SDO_TYPE_OIDS& oids, Out* out)
{
    if (geom == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // Checked before the clear, so a refused geometry leaves *out as it was.
    if (!counts_fit(*geom))
        return VX_INVALID_SHAPE;
    const DB_SDO_GEOM& g = *geom;
    out->clear();
    // An estimate that avoids most regrowth, not a limit. A 2D line of one element and four
    // ordinates reserves 128 + 24 + 48 = 200 bytes; with srid and point NULL it uses 4 + 12 + 8 +
    // 8 + 52 + 76 = 160.
    out->reserve(128 + size_t(g.num_elements) * 24 + size_t(g.num_ordinates) * 12);
    // Columns carry no names, only their order, so the five writes below must follow the order of
    // the composite type.
    put_i32(out, 5);
    if ((g.null_mask & DB_SDO_NULL_GTYPE) != 0)
        put_null_column(out, kInt4);
    else
        put_int_column(out, g.gtype);
    if ((g.null_mask & DB_SDO_NULL_SRID) != 0)
        put_null_column(out, kInt4);
    else
        put_int_column(out, g.srid);
    put_point(out, g, oids.point);
    put_elements(out, g);
    put_ordinates(out, g);
    return VX_SUCCESS;
}

} // namespace

// Running out of memory while *out grows leaves here as std::bad_alloc, not as a return code.
int db_sdo_record_write(const DB_SDO_GEOM* geom, const DB_SDO_TYPE_OIDS& oids, std::string* out)
{
    return record_write(geom, oids, out);
}

// Sets the mask and nothing else: the record is written by a later call, and the counts and arrays
// stay in geom. An old mask is replaced, not added to.
void db_sdo_record_value(DB_SDO_GEOM* geom, int32_t point_form)
{
    if (geom == nullptr)
        return;
    // srid must already have its final value here, since 0 is what makes the column NULL.
    uint32_t mask = geom->srid == 0 ? DB_SDO_NULL_SRID : 0u;
    // Gtype 2001 without measures on a point form layer gives kind 1: both arrays and, without Z,
    // the point's z become NULL. The same gtype on another layer makes only the point NULL,
    // besides a zero srid.
    const int32_t kind = gtype_kind(geom->gtype);
    if (kind == 0)
        mask |=
            DB_SDO_NULL_POINT | DB_SDO_NULL_POINT_Z | DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES;
    else if (point_form && kind == 1 && geom->num_measures == 0)
        mask |= DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES |
                (geom->has_z ? 0u : DB_SDO_NULL_POINT_Z);
    else
        mask |= DB_SDO_NULL_POINT;
    geom->null_mask = mask;
}

/* ---- per connection ---- */

int db_sqltype_type_oids(DB_CONTEXT* ctx, DB_SDO_TYPE_OIDS* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    const DbPqSession* session = db_ctx_session(ctx);
    if (session == nullptr)
        return VX_INVALID_POINTER;
    // Serial 0 means nothing is cached yet. A new session has another serial, so the OIDs are
    // asked for again.
    if (ctx->sdo_type_oids_serial != 0 && ctx->sdo_type_oids_serial == session->serial) {
        out->geometry = ctx->sdo_type_oids[0];
        out->point = ctx->sdo_type_oids[1];
        return 0;
    }
    ScopedSda q(ctx, 1, 2);
    char schema[sizeof ctx->admin_schema];
    std::snprintf(schema, sizeof schema, "%s", ctx->admin_schema);
    int64_t oids[2] = {0, 0};
    int16_t indicators[2] = {-1, -1};
    // to_regtype yields NULL for a type that does not exist instead of raising an error, so
    // absence shows in the indicators below. quote_ident keeps a schema name with capitals or
    // special characters intact, and the cast to int8 matches the 8 byte integers defined for the
    // results.
    int rc = db_sda_prepare_stmt(
        q.get(), "SELECT to_regtype(quote_ident(:s) || '.sdo_geometry')::oid::int8, "
                 "to_regtype(quote_ident(:s) || '.sdo_point_type')::oid::int8");
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":s", schema, sizeof schema, DB_ORA_STRING, nullptr,
                                 nullptr);
    for (int i = 0; rc == 0 && i < 2; ++i)
        rc = db_sda_define_by_pos(q.get(), i + 1, &oids[i], 8, DB_ORA_INTEGER, &indicators[i],
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    // The query itself succeeded, so there is no server error to pass on and the message is filled
    // in here.
    if (rc == 0 && (indicators[0] == -1 || indicators[1] == -1)) {
        VX_ERROR& e = ctx->error;
        e = VX_ERROR{};
        e.zyl_error = VX_DBMS_ERROR;
        std::snprintf(e.err_msg1, sizeof e.err_msg1,
                      "The types sdo_geometry and sdo_point_type are not in schema %s: the "
                      "instance needs the zylsdo extension",
                      ctx->admin_schema);
        return VX_DBMS_ERROR;
    }
    if (rc != 0)
        return rc == DB_ORA_NO_DATA ? VX_DBMS_ERROR : rc;
    // The cache is filled only when both types were found; after a failure the next call asks the
    // server again.
    ctx->sdo_type_oids[0] = static_cast<uint32_t>(oids[0]);
    ctx->sdo_type_oids[1] = static_cast<uint32_t>(oids[1]);
    ctx->sdo_type_oids_serial = session->serial;
    out->geometry = ctx->sdo_type_oids[0];
    out->point = ctx->sdo_type_oids[1];
    return 0;
}

int32_t db_sqltype_point_form(uint32_t eflags)
{
    constexpr uint32_t kNotPointForm = VX_EFLAG_NIL | VX_EFLAG_LINE | VX_EFLAG_SIMPLE_LINE |
                                       VX_EFLAG_AREA | VX_EFLAG_3D | VX_EFLAG_MEASURED |
                                       VX_EFLAG_ANNO | VX_EFLAG_CAD | VX_EFLAG_STORAGE_EXTERNAL;
    // The SQL storage flag is required and a single flag of the mask is enough to rule the form
    // out: a 3D point layer gets 0 and writes its points as elements.
    return has(eflags, VX_EFLAG_STORAGE_SQL) && !has(eflags, kNotPointForm) ? 1 : 0;
}

/* ---- the stream's binds ---- */

int db_sqltype_init_insert(DB_STREAM* stream)
{
    if (stream == nullptr || stream->context == nullptr)
        return VX_INVALID_POINTER;
    const LAYER* layer = stream->layer;
    if (layer == nullptr || layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_BIND* b = state_of(stream);
    if (b == nullptr)
        return VX_OUT_OF_SVMEM;
    // For the same layer id the OIDs, flags and srid read before are kept, which spares the
    // queries on repeated calls. Another layer id reads them all again.
    if (b->prepared && b->prepared_layer_id == layer->layer_id)
        return 0;
    if (const int rc = db_sqltype_type_oids(stream->context, &b->oids); rc != 0)
        return rc;
    b->point_form = db_sqltype_point_form(layer->eflags);
    b->layer_3d = has(layer->eflags, VX_EFLAG_3D) ? 1 : 0;
    b->layer_measured = has(layer->eflags, VX_EFLAG_MEASURED) ? 1 : 0;
    b->srid = 0;
    if (db_layer_storage_kind(layer->eflags) == DB_STORAGE_EXTERNAL) {
        DB_SDO_GEOM_METADATA entry{};
        const int rc = db_sqltype_select_sdo_geom_metadata(
            stream->context, layer->owner, layer->table_name, layer->spatial_column, 0, &entry);
        // A layer without a metadata entry is no error: srid stays 0 and goes out NULL. Other
        // failures end the preparation.
        if (rc == 0)
            b->srid = entry.srid;
        else if (rc != VX_INVALID_SDO_GEOM_METADATA)
            return rc;
    }
    b->indicator = -1;
    // Set after the reads, so when a first preparation fails it stays 0 and
    // db_sqltype_bind_columns and db_sqltype_buffer_feature refuse to run.
    b->prepared = 1;
    b->prepared_layer_id = layer->layer_id;
    return 0;
}

int db_sqltype_bind_columns(DB_STREAM* stream, DB_SDA* statement, const char* name)
{
    if (stream == nullptr || statement == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_BIND* b = stream->sdo_bind;
    if (b == nullptr || !b->prepared)
        return VX_OUT_OF_SVMEM;
    DB_TYPE_DESCRIPTOR geometry{};
    geometry.oid = b->oids.geometry;
    // The addresses of the state's own fields are bound. db_sqltype_buffer_feature does not bind
    // again but writes into these fields for each row, so the state has to stay alive while the
    // statement is in use.
    void* value = &b->value;
    void* indicator = &b->indicator;
    const int rc =
        db_sda_bind_object(statement, name, &geometry, DB_ORA_OBJECT, &value, &indicator);
    if (rc == 0)
        return 0;
    db_debug("db_sqltype_bind_columns Bind Error (%d)\n", rc);
    // The statement is gone after a failed bind, so the caller must not use it again.
    db_sda_free(statement);
    db_stream_copy_ctx_error(stream->context, stream);
    return VX_DBMS_ERROR;
}

int db_sqltype_buffer_feature(DB_STREAM* stream, DB_SDA* statement, int32_t null_value)
{
    if (stream == nullptr || stream->layer == nullptr || statement == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_BIND* b = stream->sdo_bind;
    if (b == nullptr || !b->prepared)
        return VX_OUT_OF_SVMEM;
    const FEATURE_STRUCT* f = stream->feature;
    // Reset before anything can fail: a row that returns early or with an error is NULL and does
    // not repeat the value of the row before.
    b->indicator = -1;
    if (null_value || f == nullptr || f->data == nullptr)
        return 0;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    DB_SDO_GEOM* g = b->build_geom;
    // Kept arcs take precedence over the feature's points, but the test above still requires
    // f->data. Both ways fill the same build_geom, which is reused from row to row.
    int rc = kept_arcs(f, &bytes, &length)
                 ? db_shape_to_sdo_geometry(bytes, length, b->layer_3d, b->layer_measured, g)
                 : geometry_of_feature(stream, b, f, g);
    if (rc == VX_INVALID_GEOMETRY_TYPE || rc == VX_INVALID_SHAPE) {
        db_debug("db_sqltype_buffer_feature::Error generating SdoGEOMETRY,\n");
        return rc;
    }
    if (rc != 0)
        return rc;
    // Order matters: the srid goes in after the conversion and before db_sdo_record_value, which
    // derives the NULL srid from it.
    g->srid = b->srid;
    db_sdo_record_value(g, b->point_form);
    /* written in place of the bound value: a failure leaves it NULL (indicator -1) */
    try {
        rc = record_write(g, b->oids, &b->value.bytes);
    } catch (const std::bad_alloc&) {
        rc = VX_OUT_OF_SVMEM;
    }
    // Only a completely written record makes the value non-NULL.
    if (rc == 0)
        b->indicator = 0;
    return rc;
}

int db_sqltype_shape_envelope(const DB_STREAM* stream, const FEATURE_STRUCT* shape,
                              double out[4])
{
    // Filled before the tests, so out is defined even when the function returns 0 for a missing
    // stream or shape. The minima above the maxima mark it as empty.
    out[0] = out[1] = 2147483647.0;
    out[2] = out[3] = 0.0;
    if (stream == nullptr || shape == nullptr || stream->layer == nullptr ||
        stream->layer->coordref == nullptr)
        return 0;
    const COORDREF* cr = stream->layer->coordref;
    const int32_t xy[4] = {shape->envelope.minx, shape->envelope.miny, shape->envelope.maxx,
                           shape->envelope.maxy};
    double e[4] = {};
    // Even positions are x and odd ones y, passed as axis 1 and 2. The results collect in e, so a
    // failure on the third value, say, leaves out empty rather than half converted.
    for (int i = 0; i < 4; ++i)
        if (const int rc = db_value_to_plane(xy[i], &e[i], cr, i % 2 == 0 ? 1 : 2); rc != 0)
            return rc;
    std::memcpy(out, e, sizeof e);
    return 0;
}

int db_sqltype_extend_envelope(DB_STREAM* stream, const FEATURE_STRUCT* shape)
{
    double e[4];
    const int rc = db_sqltype_shape_envelope(stream, shape, e);
    // When a coordinate fails to convert, the stream's envelope keeps its former extent and the
    // code goes back to the caller.
    if (rc == 0 && stream != nullptr)
        db_edit_envelope_widen(stream->edit_envelope, e);
    return rc;
}

void db_sqltype_free_binds(DB_STREAM* stream)
{
    // A second call ends here, because the first one set the pointer to null. A later
    // db_sqltype_init_insert makes a new state.
    if (stream == nullptr || stream->sdo_bind == nullptr)
        return;
    free_state(stream->sdo_bind);
    stream->sdo_bind = nullptr;
}
