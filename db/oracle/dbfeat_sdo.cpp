/*
 * db/oracle/dbfeat_sdo.cpp
 *    The fetch side of geometry-object values (see dbfeat_sdo.h).
 */
#include "db/oracle/dbfeat_sdo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/comp_ftr.h"
#include "common/zylmisc.h"
#include "db/common/dbident.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_config_table.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbspatialtype_arc.h"
#include "db/oracle/dbspatialtype_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kAnnoCadBytes = 60000;
constexpr int32_t kReleaseCode = 10; /* the only release this library reports */
constexpr uint32_t kLayer3d = 0x10000, kLayerMeasured = 0x80000, kLayerAdopted = 0x20;
constexpr uint32_t kLayerAnno = 0x200000, kLayerCad = 0x400000;

int32_t eflags_of(const DB_STREAM* s)
{
    return s->layer != nullptr ? static_cast<int32_t>(s->layer->eflags) : 0;
}

int map_alloc(int32_t rc)
{
    return rc == -999 ? VX_OUT_OF_SVMEM : rc;
}

/* The per-row arrays for rows rows of width bytes each. */
int alloc_rows(DB_SDO_FETCH* f, int32_t rows, int32_t width)
{
    const size_t n = static_cast<size_t>(rows);
    f->values.reset(new (std::nothrow) uint8_t[n * static_cast<size_t>(width)]);
    if (f->values == nullptr) {
        f->rows = 0;
        return VX_OUT_OF_SVMEM;
    }
    try {
        f->indicators.assign(n, 0);
        f->lengths.assign(n, 0);
        f->codes.assign(n, 0);
        f->shapes.clear();
        f->shapes.resize(n);
    } catch (const std::bad_alloc&) {
        f->rows = 0;
        return VX_OUT_OF_SVMEM;
    }
    f->rows = rows;
    f->value_width = width;
    return 0;
}

/* The rows' shapes kept from an earlier fetch: dropped where the layer's coordinate reference
 * changed (row_shape makes them again). */
void prepare_shapes(DB_SDO_FETCH* f, const COORDREF* coordref)
{
    if (coordref == nullptr)
        return;
    for (auto& shape : f->shapes)
        if (shape != nullptr &&
            (shape->coordref == nullptr || QmCoordRefIsEqual(shape->coordref, coordref) != 1))
            shape.reset();
}

/* The row's shape in the layer's coordinate reference, made at the row's first use: a query of
 * a few rows makes a few, not one per row of the array (null: the layer has no reference). */
int row_shape(const DB_STREAM* s, DB_SDO_FETCH* f, int32_t row, FEATURE_STRUCT** shape)
{
    auto& slot = f->shapes[static_cast<size_t>(row)];
    if (slot == nullptr && s->layer->coordref != nullptr) {
        FEATURE_STRUCT* made = nullptr;
        const int32_t rc = QmShapeCreate(s->layer->coordref, &made);
        slot.reset(made);
        if (rc != 0)
            return rc;
    }
    *shape = slot.get();
    return 0;
}

/* The layer's SDO_VERIFY, read from DBTUNE once per keyword on the connection and again after
 * this process wrote DBTUNE rows. */
int read_verify(DB_STREAM* s, DB_SDO_FETCH* f)
{
    DB_CONTEXT* ctx = s->context;
    const char* keyword = s->layer->layer_config[0] != '\0' ? s->layer->layer_config : "DEFAULTS";
    const uint64_t generation = db_dbtune_generation();
    const bool keep = VXS_lever_off("verify_kept") == 0;
    if (ctx->sdo_verify_generation != generation || !keep) {
        ctx->sdo_verify.clear();
        ctx->sdo_verify_generation = generation;
    }
    if (const auto kept = ctx->sdo_verify.find(keyword); kept != ctx->sdo_verify.end()) {
        f->verify = kept->second;
        return 0;
    }
    DbLayerConfig config;
    const int rc = db_layer_read_config(ctx, keyword, &config);
    if (rc != 0)
        return rc;
    /* only a keyword that asks for it (SDO_VERIFY TRUE) verifies: unset (-1) is no request,
     * and verifying each shape costs more than the rest of its conversion */
    f->verify = config.score() > 0 && config.rec->sdo_verify > 0 ? 1 : 0;
    try {
        if (keep)
            ctx->sdo_verify.emplace(keyword, static_cast<int8_t>(f->verify));
    } catch (const std::bad_alloc&) {
        /* not kept: read again next time */
    }
    return 0;
}

/* An empty shape in the stream's feature: no points, a compressed buffer of its header. */
int put_empty(DB_STREAM* s, FEATURE_STRUCT* feature)
{
    const int rc =
        map_alloc(VXS_comp_feature_alloc_by_size(feature, eflags_of(s), VX_COMPRESSED_HEADER_SIZE));
    if (rc != 0)
        return rc;
    std::memset(feature->data, 0, VX_COMPRESSED_HEADER_SIZE);
    feature->numofpts = 0;
    feature->entity = 0;
    feature->envelope = ENVELOPE{};
    feature->area = 0.0;
    feature->len = 0.0;
    if (feature->cad != nullptr)
        feature->cad->length = 0;
    return 0;
}

/* The row's packed bytes in its slot; false for a cut value. */
bool row_value(const DB_SDO_FETCH* f, int32_t row, const uint8_t** data, size_t* length)
{
    if (f->codes[row] == DB_ORA_TRUNCATED)
        return false;
    *data = f->values.get() + static_cast<size_t>(row) * static_cast<size_t>(f->value_width);
    *length = f->lengths[row];
    return true;
}

/* The arcs of the value, as fetched, kept as the feature's CAD data. */
int keep_arcs(FEATURE_STRUCT* feature, const uint8_t* bytes, size_t length)
{
    if (feature->cad == nullptr) {
        feature->cad = static_cast<CAD_STRUCT*>(std::calloc(1, sizeof(CAD_STRUCT)));
        if (feature->cad == nullptr)
            return VX_OUT_OF_SVMEM;
        std::memcpy(feature->cad->tag, "CaD", 4);
    }
    CAD_STRUCT* cad = feature->cad;
    if (cad->size < static_cast<int32_t>(length)) {
        auto* grown = static_cast<unsigned char*>(std::realloc(cad->data, length));
        if (grown == nullptr)
            return VX_OUT_OF_SVMEM;
        cad->data = grown;
        cad->size = static_cast<int32_t>(length);
    }
    std::memcpy(cad->data, bytes, length);
    cad->length = static_cast<int32_t>(length);
    return 0;
}

/* Extent mode: the first two vertices are the corners. */
int copy_extent(DB_STREAM* s, const DB_SDO_GEOM* g)
{
    const int32_t d = g->gtype / 1000 >= 2 ? g->gtype / 1000 : 2;
    if (g->num_ordinates < 2 * d)
        return VX_INVALID_SHAPE;
    s->edit_envelope[0] = g->ordinates[0];
    s->edit_envelope[1] = g->ordinates[1];
    s->edit_envelope[2] = g->ordinates[d];
    s->edit_envelope[3] = g->ordinates[d + 1];
    return 0;
}

/* The row's shape by its binary shape (kept in shape_bytes for a CAD block), densified when it
 * has arcs, then read: the road of shapes with arcs. */
int read_binary_shape(DB_STREAM* s, DB_SDO_FETCH* f, FEATURE_STRUCT* shape, size_t* length,
                      bool* arcs)
{
    int32_t type_word = 0;
    unsigned char* bytes = f->shape_bytes.release();
    int32_t rc = db_sdo_geometry_to_shape_parts(f->fetch_geom.get(), &f->shape_bytes_size, &bytes,
                                                length, &type_word);
    f->shape_bytes.reset(bytes);
    if (rc != 0)
        return rc;
    if (shape == nullptr)
        return VX_INVALID_POINTER; /* a layer without a coordinate reference */
    *arcs = (static_cast<uint32_t>(type_word) & DB_SHAPE_FLAG_CURVES) != 0;
    size_t dense_length = 0;
    unsigned char* dense = nullptr;
    if (*arcs &&
        (rc = db_shape_densify_arcs(f->shape_bytes.get(), *length, &dense, &dense_length)) != 0)
        return rc;
    const unsigned char* read = dense != nullptr ? dense : f->shape_bytes.get();
    const size_t read_length = dense != nullptr ? dense_length : *length;
    rc = QmShapeFromBinaryByteOrder(read, static_cast<int32_t>(read_length),
                                    f->verify ? QM_BINARY_VERIFY : 0, shape);
    std::free(dense);
    if (rc != 0) {
        s->error.zyl_error = rc;
        return rc;
    }
    return 0;
}

/* The row's shape straight from the object; *arcs when it has arcs, left to the binary road. */
int read_shape_record(DB_STREAM* s, DB_SDO_FETCH* f, FEATURE_STRUCT* shape, bool* arcs)
{
    int32_t type_word = 0, shape_rc = 0;
    const int rc = db_sdo_geometry_to_shape_record(
        f->fetch_geom.get(), f->verify ? QM_BINARY_VERIFY : 0, shape, &type_word, &shape_rc);
    if (rc != 0)
        return rc;
    if (shape_rc != 0) {
        s->error.zyl_error = shape_rc;
        return shape_rc;
    }
    *arcs = (static_cast<uint32_t>(type_word) & DB_SHAPE_FLAG_CURVES) != 0;
    return 0;
}

/* The stream's feature from the row's shape. */
int fill_feature(DB_STREAM* s, FEATURE_STRUCT* feature, const FEATURE_STRUCT* shape, bool arcs)
{
    int rc = map_alloc(VXS_comp_feature_alloc(feature, shape->numofpts, eflags_of(s), 1));
    if (rc != 0)
        return rc;
    if ((rc = QmsShapeMemcpy(feature, shape)) != 0)
        return rc;
    /* the object holds no annotation: an annotation block comes from the SQL kind's anno
     * column alone (db_sqltype_merge_anno), never from what the caller's record held */
    int32_t eflags = eflags_of(s) & ~static_cast<int32_t>(kLayerAnno);
    if (!arcs) {
        eflags &= ~static_cast<int32_t>(kLayerCad);
        if (feature->cad != nullptr)
            feature->cad->length = 0;
    }
    return map_alloc(VXS_feature_compress(feature, eflags));
}

} // namespace

void DbShapeFree::operator()(FEATURE_STRUCT* shape) const
{
    QmShapeFree(shape);
}

void DbSdoGeomFree::operator()(DB_SDO_GEOM* geom) const
{
    db_sdo_geometry_free(geom);
}

void db_sqltype_init_state(DB_STREAM* s)
{
    if (s != nullptr)
        s->sdo_fetch = nullptr;
}

void db_sqltype_free_objects(DB_STREAM* s)
{
    if (s == nullptr)
        return;
    delete s->sdo_fetch;
    s->sdo_fetch = nullptr;
}

int db_sqltype_init_fetch(DB_STREAM* s)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    if (s->layer == nullptr)
        return VX_INVALID_POINTER;
    if (s->sdo_fetch == nullptr) {
        s->sdo_fetch = new (std::nothrow) DB_SDO_FETCH();
        if (s->sdo_fetch == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    DB_SDO_FETCH* f = s->sdo_fetch;
    const int32_t rows = s->spec.max_array_size > 0 ? s->spec.max_array_size : 1;
    const int32_t width =
        std::clamp(s->spec.shape_point_bytes / rows, DB_SDO_VALUE_WIDTH, DB_SDO_VALUE_WIDTH_MAX);
    int rc = 0;
    if (f->rows != rows || f->value_width != width)
        rc = alloc_rows(f, rows, width);
    if (rc != 0)
        return rc;
    prepare_shapes(f, s->layer->coordref);
    if (s->dbms_release == 0)
        s->dbms_release = kReleaseCode;
    f->dbms_release = s->dbms_release;
    const uint32_t eflags = s->layer->eflags;
    try {
        f->anno_cad_buffer.clear();
        if (f->column_selected && (eflags & (kLayerAnno | kLayerCad)) != 0)
            f->anno_cad_buffer.assign(kAnnoCadBytes, '\0');
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
    if (f->verify_layer != s->layer->layer_id || f->verify_layer == 0) {
        if ((rc = read_verify(s, f)) != 0)
            return rc;
        f->verify_layer = s->layer->layer_id;
    }
    if (f->fetch_geom == nullptr) {
        f->fetch_geom.reset(db_sdo_geometry_new());
        if (f->fetch_geom == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    f->prepared = 1;
    f->prepared_rows = rows;
    return 0;
}

int db_sqltype_define_column(DB_STREAM* s, DB_SDA* statement, int32_t position)
{
    if (s == nullptr || statement == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_FETCH* f = s->sdo_fetch;
    if (f == nullptr || f->rows < 1)
        return VX_OUT_OF_SVMEM;
    const int rc = db_sda_define_array_by_pos(statement, position, f->values.get(), f->value_width,
                                              DB_ORA_LONG_RAW, f->indicators.data(),
                                              f->lengths.data(), f->value_width, f->codes.data());
    if (rc != 0) {
        db_debug("db_sqltype_define_column Define Error (%d)\n", rc);
        db_stream_set_dbms_error(s, db_sda_oci_error(statement));
        return VX_DBMS_ERROR;
    }
    return 0;
}

std::string db_sqltype_pack_column(const DB_CONTEXT* ctx, const std::string& column)
{
    return std::string(ctx->admin_schema) + ".sdo_pack(" + column + ")";
}

int db_sqltype_init_column_fetch(DB_STREAM* s)
{
    if (s == nullptr || s->layer == nullptr)
        return VX_INVALID_POINTER;
    if (db_layer_storage_kind(s->layer->eflags) != DB_STORAGE_EXTERNAL)
        return VX_INVALID_STORAGE_TYPE;
    DbLayerNames names;
    int rc = db_layer_names(s->context, s->layer, &names);
    if (rc != 0)
        return rc;
    if (s->sdo_fetch == nullptr || s->sdo_fetch->rows < 1)
        return VX_OUT_OF_SVMEM;
    const std::string text =
        "SELECT " + db_sqltype_pack_column(s->context, names.column) + " FROM " + names.business;
    db_sda_free(&s->feature_sda);
    db_sda_init(s->context, &s->feature_sda);
    s->feature_sda.wanted_defines = 1;
    if ((rc = db_stream_prepare_stmt(s, &s->feature_sda, text.c_str())) != 0) {
        db_stream_set_dbms_error(s, db_sda_oci_error(&s->feature_sda));
        db_sda_free(&s->feature_sda);
        return rc < 0 ? rc : VX_DBMS_ERROR;
    }
    /* the row ids are the query's (its row-id column), never this statement's */
    return db_sqltype_define_column(s, &s->feature_sda, 1);
}

int32_t db_sqltype_gtype_kind(int32_t gtype, int32_t release)
{
    if (release < 7 || gtype < 2000)
        return gtype;
    if (gtype < 3000)
        return gtype - 2000;
    if (gtype < 4000)
        return gtype - 3000;
    return gtype - 4000;
}

namespace {

/* fetch_geom from the packed bytes, the layer's flags kept; the kind, or a negative code. */
int unpack_value(DB_SDO_FETCH* f, const uint8_t* data, size_t length)
{
    const int32_t has_z = f->fetch_geom->has_z, has_m = f->fetch_geom->has_measures;
    const int32_t rc = db_sdo_unpack(data, length, f->fetch_geom.get());
    f->fetch_geom->has_z = has_z;
    f->fetch_geom->has_measures = has_m;
    if (rc != 0)
        return rc;
    return db_sqltype_gtype_kind(f->fetch_geom->gtype, f->dbms_release);
}

} // namespace

int db_sqltype_get_gtype(DB_CONTEXT* ctx, DB_SDO_FETCH* f, int32_t row)
{
    (void)ctx;
    if (f == nullptr || f->fetch_geom == nullptr || row < 0 || row >= f->rows)
        return VX_INVALID_POINTER;
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!row_value(f, row, &data, &length))
        return VX_INVALID_SHAPE;
    return unpack_value(f, data, length);
}

namespace {

/* The value (null data: a NULL object) through the row's shape slot into target (may be
 * null: the slot alone). */
int convert(DB_STREAM* s, int32_t row, const uint8_t* data, size_t length, FEATURE_STRUCT* target,
            int16_t* indicator)
{
    if (indicator != nullptr)
        *indicator = 1;
    if (s == nullptr || s->layer == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_FETCH* f = s->sdo_fetch;
    if (f == nullptr || !f->prepared || row < 0 || row >= f->rows)
        return VX_STREAM_FINISHED;
    const uint32_t eflags = s->layer->eflags;
    f->has_z = (eflags & kLayer3d) != 0;
    f->has_m = (eflags & kLayerMeasured) != 0;
    if ((eflags & kLayerAdopted) != 0)
        f->verify = 1;
    f->fetch_geom->has_z = f->has_z;
    f->fetch_geom->has_measures = f->has_m;
    if (data == nullptr) { /* a NULL object: an empty shape, never an earlier row's */
        if (s->sdo_extent_mode)
            return 0;
        if (f->shapes[row] != nullptr)
            QmShapeMakeNil(f->shapes[row].get());
        return target != nullptr ? put_empty(s, target) : 0;
    }
    int rc = unpack_value(f, data, length);
    if (rc < 0)
        return rc;
    if (s->sdo_extent_mode)
        return copy_extent(s, f->fetch_geom.get());
    /* a layer without a coordinate reference has no shape: the object's own faults first */
    FEATURE_STRUCT* shape = nullptr;
    if ((rc = row_shape(s, f, row, &shape)) != 0)
        return rc;
    size_t shape_length = 0;
    bool arcs = false;
    const bool direct = VXS_lever_off("shape_record") == 0;
    if (direct && (rc = read_shape_record(s, f, shape, &arcs)) != 0)
        return rc;
    if ((!direct || arcs) && (rc = read_binary_shape(s, f, shape, &shape_length, &arcs)) != 0)
        return rc;
    if (target == nullptr)
        return 0;
    if (arcs && (rc = keep_arcs(target, f->shape_bytes.get(), shape_length)) != 0)
        return rc;
    if ((rc = fill_feature(s, target, shape, arcs)) != 0)
        return rc;
    if (indicator != nullptr)
        *indicator = 2;
    return 0;
}

} // namespace

int db_sqltype_copy_value(DB_STREAM* s, int32_t row, const uint8_t* data, size_t length,
                          int16_t* indicator)
{
    return convert(s, row, data, length, s != nullptr ? s->feature : nullptr, indicator);
}

int db_sqltype_value_to_feature(DB_STREAM* s, const uint8_t* data, size_t length, bool null_value,
                                FEATURE_STRUCT* target)
{
    if (target == nullptr)
        return VX_INVALID_POINTER;
    return convert(s, 0, null_value ? nullptr : data, length, target, nullptr);
}

int db_sqltype_copy_feature(DB_STREAM* s, int32_t row, int16_t* indicator)
{
    if (indicator != nullptr)
        *indicator = 1;
    if (s == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_FETCH* f = s->sdo_fetch;
    if (f == nullptr || !f->prepared || row < 0 || row >= f->rows)
        return VX_STREAM_FINISHED;
    if (f->indicators[row] == -1 || f->codes[row] == DB_ORA_NULL_FETCHED)
        return db_sqltype_copy_value(s, row, nullptr, 0, indicator);
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!row_value(f, row, &data, &length))
        return VX_INVALID_SHAPE; /* a cut value that was not read again */
    return db_sqltype_copy_value(s, row, data, length, indicator);
}

/* ---- the annotation column of the SQL kind ---- */

int db_sqltype_anno_value(const FEATURE_STRUCT* feature, std::vector<uint8_t>* out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    out->clear();
    if (feature == nullptr || feature->data == nullptr)
        return 0;
    unsigned char* blocks = nullptr;
    int32_t length = 0;
    if (const int32_t rc = VXS_get_compressed_anno_cad(feature, &blocks, &length); rc != 0)
        return rc;
    if (blocks == nullptr || length <= 0)
        return 0;
    try {
        out->assign(feature->data, feature->data + VX_COMPRESSED_HEADER_SIZE);
        out->insert(out->end(), blocks, blocks + length);
    } catch (const std::bad_alloc&) {
        out->clear();
        return VX_OUT_OF_SVMEM;
    }
    return 0;
}

namespace {

constexpr uint8_t kBufferZ = 1, kBufferMeasures = 2, kBufferAnno = 4, kBufferCad = 8;

/* The feature's compressed bytes (points, Z and measures, as its object gave them) followed by
 * the blocks of value, under one header: the stored header's annotation and CAD flags, the
 * feature's own Z and measure flags, the length of both. */
int splice_blocks(const FEATURE_STRUCT* feature, const uint8_t* value, size_t length,
                  std::vector<uint8_t>* out)
{
    const int32_t own = VXS_get_compressed_buffer_size(feature);
    if (own < VX_COMPRESSED_HEADER_SIZE)
        return VX_INVALID_SHAPE;
    const size_t blocks = length - VX_COMPRESSED_HEADER_SIZE;
    const int64_t body = int64_t{own} - VX_COMPRESSED_HEADER_SIZE + static_cast<int64_t>(blocks);
    if (body > INT32_MAX - VX_COMPRESSED_HEADER_SIZE)
        return VX_INVALID_SHAPE;
    try {
        out->assign(feature->data, feature->data + own);
        out->insert(out->end(), value + VX_COMPRESSED_HEADER_SIZE, value + length);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
    uint8_t* header = out->data();
    const uint8_t flags = header[5];
    std::memset(header, 0, 5);
    VXS_encode_varLONG(static_cast<int32_t>(body), header);
    header[5] = static_cast<uint8_t>((flags & (kBufferZ | kBufferMeasures)) |
                                     (value[5] & (kBufferAnno | kBufferCad)));
    header[6] = value[6];
    header[7] = 0;
    return 0;
}

} // namespace

int db_sqltype_merge_anno(DB_STREAM* s, FEATURE_STRUCT* feature, const uint8_t* value,
                          size_t length)
{
    if (s == nullptr || s->layer == nullptr || feature == nullptr)
        return VX_INVALID_POINTER;
    if (value == nullptr || length <= VX_COMPRESSED_HEADER_SIZE || feature->data == nullptr)
        return 0;
    if ((value[5] & (kBufferAnno | kBufferCad)) == 0)
        return VX_INVALID_SHAPE; /* blocks that their header does not announce */
    /* the object's shape alone first: a value with arcs brought its own CAD block, which the
     * stored blocks hold as well */
    const int32_t eflags = eflags_of(s) & ~static_cast<int32_t>(kLayerAnno | kLayerCad);
    int rc = map_alloc(VXS_feature_compress(feature, eflags));
    std::vector<uint8_t> merged;
    if (rc == 0)
        rc = splice_blocks(feature, value, length, &merged);
    if (rc == 0)
        rc = map_alloc(VXS_comp_feature_alloc_by_size(feature, eflags_of(s),
                                                      static_cast<int32_t>(merged.size())));
    if (rc != 0)
        return rc;
    std::memcpy(feature->data, merged.data(), merged.size());
    return 0;
}
