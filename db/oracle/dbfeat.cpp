/*
 * db/oracle/dbfeat.cpp
 *    Feature-table writes of the second library: the feature row of each inserted or updated
 *    shape, one by one or buffered in batches, with the grid rows kept in step (dbfeat.h).
 */
#include "db/oracle/dbfeat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/anno.h"
#include "common/comp_ftr.h"
#include "db/common/dbenvelope.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbfeat_sdo_bind.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbsdo_write.h"
#include "db/oracle/dbspix_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Sizes the fids array of FeatureRow, so a larger count has to be refused before bind_fids copies
// into it: init_update answers VX_INVALID_PARAM_VALUE for 101 fids, and the normalized path tests
// the same limit.
constexpr int32_t kMaxUpdateRows = 100;
constexpr int32_t kAnnoTextBytes = 256; /* 255 bytes and the terminator */

/* The bound values of one feature row: the stream's own, never the caller's record. */
struct FeatureRow {
    // Bound for inserts only. An update leaves it out of its SET part and addresses its rows
    // through the fids array below.
    int32_t fid = 0;
    int32_t numofpts = 0;
    int16_t entity = 0;
    // bind_columns binds these by address, so fill_row changes what the next execute sends without
    // binding again. The order must stay that of kValueNames, and the first four must stay
    // together because plane_envelope copies them as one block.
    double values[10] = {}; /* eminx, eminy, emaxx, emaxy, eminz, emaxz, min_measure,
                             * max_measure, area, len */
    int16_t measure_indicator = -1;
    int16_t anno_indicator = -1;
    int16_t points_indicator = -1;
    char anno_text[kAnnoTextBytes] = {};
    // The vector may move its bytes when a new value is built, so unlike the fixed fields its
    // address has to be given to the statement again for each row.
    std::vector<uint8_t> anno; /* the SQL kind's anno column (dbfeat_sdo's form) */
    int16_t anno_value_indicator = -1;
    int32_t fids[kMaxUpdateRows] = {}; /* the fids an update addresses (bound by address) */
    int32_t fid_count = 0;             /* the placeholders of the prepared update */
};

// Entry i names the placeholder of FeatureRow::values[i]. Both arrays change together, and indexes
// 6 and 7 must remain the measures, which bind_columns gives an indicator.
const char* const kValueNames[10] = {":eminx", ":eminy",       ":emaxx",       ":emaxy", ":eminz",
                                     ":emaxz", ":min_measure", ":max_measure", ":area",  ":len"};

bool has(uint32_t eflags, uint32_t flag)
{
    return (eflags & flag) != 0;
}

bool load_only(const DB_STREAM* stream)
{
    return has(stream->layer->eflags, VX_EFLAG_LOAD_ONLY);
}

bool sql_kind(const DB_STREAM* stream)
{
    return db_layer_storage_kind(stream->layer->eflags) == DB_STORAGE_SQL;
}

/* Whether the writes keep grid rows: the binary kinds outside load-only mode (a geometry-object
 * layer has its GiST index over the boxes of its values instead). */
bool grid_rows(const DB_STREAM* stream)
{
    return !load_only(stream) && !sql_kind(stream);
}

/* A normalized layer: its shapes are written by dbsdo_write. */
bool normalized(const DB_STREAM* stream)
{
    return stream != nullptr && stream->layer != nullptr &&
           db_layer_storage_kind(stream->layer->eflags) == DB_STORAGE_NORMALIZED;
}

bool annotated(const DB_STREAM* stream)
{
    return has(stream->layer->eflags, VX_EFLAG_ANNO);
}

/* An annotated layer of the SQL kind: its object holds the shape, the anno column the
 * annotation and CAD blocks. */
bool anno_column(uint32_t eflags)
{
    return has(eflags, VX_EFLAG_ANNO) && db_layer_storage_kind(eflags) == DB_STORAGE_SQL;
}

// Creates the record on first use and returns the same one afterwards, so the addresses the
// statements are bound to hold from row to row. It is built by placement new in malloc memory,
// which is why db_feature_array_free calls the destructor itself. Null means that memory ran out.
FeatureRow* row_of(DB_STREAM* stream)
{
    DB_FEATURE_WRITE& w = stream->feature_write;
    if (w.single_row == nullptr) {
        void* memory = std::malloc(sizeof(FeatureRow));
        if (memory == nullptr)
            return nullptr;
        w.single_row = new (memory) FeatureRow();
    }
    return static_cast<FeatureRow*>(w.single_row);
}

void set_empty(double e[4])
{
    e[0] = 2147483647.0;
    e[1] = 2147483647.0;
    e[2] = 0.0;
    e[3] = 0.0;
}

// The minima start at the largest 32-bit integer so that the first shape replaces them: a box of
// (10, 20, 30, 40) widens the start values to exactly (10, 20, 30, 40).
void set_empty(int32_t e[4])
{
    e[0] = 2147483647;
    e[1] = 2147483647;
    e[2] = 0;
    e[3] = 0;
}

/* The layer's kind of feature table (binary or geometry object); -1008 for the normalized
 * kind, -196 for none. */
int writable_kind(const DB_STREAM* stream)
{
    // Callers take a negative result as an error code and anything else as the kind, so the
    // storage-kind constants must not be negative.
    const int32_t kind = db_layer_storage_kind(stream->layer->eflags);
    if (kind == DB_STORAGE_LONG_RAW || kind == DB_STORAGE_LOB || kind == DB_STORAGE_SQL)
        return kind;
    if (kind == DB_STORAGE_NORMALIZED)
        return VX_DBMS_NOT_SUPPORTED;
    return VX_INVALID_STORAGE_TYPE;
}

// The helpers below read layer->eflags and coordref without tests of their own, so each entry
// point that reaches them has to pass this check first.
int check_stream(const DB_STREAM* stream)
{
    if (stream == nullptr || stream->context == nullptr || stream->layer == nullptr ||
        stream->layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    return 0;
}

/* The compressed bytes of the feature: their length, or -27 when the length the buffer
 * claims is not there. */
int32_t points_length(const FEATURE_STRUCT* feature)
{
    // No data is a NULL shape of length 0, not an error. bind_points turns it into a NULL column
    // value.
    if (feature->data == nullptr)
        return 0;
    const int32_t len = VXS_get_compressed_buffer_size(feature);
    // A data_capacity of 0 or below gives no limit to compare with, so only a negative length is
    // refused then.
    if (len < 0 || (feature->data_capacity > 0 && len > feature->data_capacity))
        return VX_INVALID_SHAPE;
    return len;
}

/* The feature's values into the row, in coordinate units. */
int fill_row(const DB_STREAM* stream, const FEATURE_STRUCT* f, FeatureRow* row)
{
    const COORDREF* cr = stream->layer->coordref;
    const uint32_t eflags = stream->layer->eflags;
    double* v = row->values;
    // The record is reused from row to row. Clearing it keeps a Z or measure of an earlier row out
    // of this one; a layer without Z stores 0 in eminz and emaxz.
    std::fill(v, v + 10, 0.0);
    const int32_t xy[4] = {f->envelope.minx, f->envelope.miny, f->envelope.maxx, f->envelope.maxy};
    int rc = 0;
    // The box alternates x and y, so even positions convert on axis 1 and odd ones on axis 2. A
    // failed conversion ends the loop with its code.
    for (int i = 0; rc == 0 && i < 4; ++i)
        rc = db_value_to_plane(xy[i], &v[i], cr, i % 2 == 0 ? 1 : 2);
    if (rc == 0 && has(eflags, VX_EFLAG_3D)) {
        rc = db_value_to_plane(f->eminz, &v[4], cr, 3);
        if (rc == 0)
            rc = db_value_to_plane(f->emaxz, &v[5], cr, 3);
    }
    row->measure_indicator = -1;
    if (rc == 0 && has(eflags, VX_EFLAG_MEASURED)) {
        rc = db_value_to_plane(f->min_measure, &v[6], cr, 4);
        if (rc == 0)
            rc = db_value_to_plane(f->max_measure, &v[7], cr, 4);
        // Both measure columns share one indicator, so a NaN in either the minimum or the maximum
        // stores NULL in both.
        if (rc == 0 && !std::isnan(v[6]) && !std::isnan(v[7]))
            row->measure_indicator = 0;
    }
    if (rc != 0)
        return rc;
    // Lengths scale by the units and areas by their square: with xyunits 100, a len of 300 becomes
    // 3 and an area of 50000 becomes 5. Units of 0 count as 1, which avoids a division by zero.
    const double units = cr->xyunits != 0 ? cr->xyunits : 1.0;
    v[8] = f->area / (units * units);
    v[9] = f->len / units;
    row->fid = f->fid;
    row->numofpts = f->numofpts;
    row->entity = f->entity;
    row->anno_indicator = -1;
    row->anno_text[0] = '\0';
    if (f->anno != nullptr) {
        // Text longer than 255 bytes is cut there; snprintf writes the terminator in either case.
        std::snprintf(row->anno_text, sizeof row->anno_text, "%s", f->anno->text);
        row->anno_indicator = 0;
    }
    return 0;
}

/* The DBMS error of a failed statement into the stream as well. */
int failed_on(DB_STREAM* stream, int rc, const char* message)
{
    // The DBMS error is recorded on the context, while callers look at the stream. The code comes
    // back unchanged, so a failing path can return this call directly.
    db_stream_copy_ctx_error(stream->context, stream);
    db_debug(message, stream->error.ext_error);
    return rc;
}

/* The feature columns bound on sda to the stream's row record. */
int bind_columns(DB_STREAM* stream, DB_SDA* sda, int32_t with_fid)
{
    // Binds addresses, not values: the statement reads the record when it executes, so fill_row
    // may run after this. The same placeholder names serve the insert and the update texts; an
    // update passes with_fid as 0 because its text has no :fid among the columns it sets.
    FeatureRow* row = row_of(stream);
    if (row == nullptr)
        return VX_OUT_OF_SVMEM;
    int rc = 0;
    if (with_fid)
        rc = db_sda_bind_by_name(sda, ":fid", &row->fid, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(sda, ":numofpts", &row->numofpts, 4, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(sda, ":entity", &row->entity, 2, DB_ORA_INTEGER, nullptr, nullptr);
    for (int i = 0; rc == 0 && i < 10; ++i)
        rc = db_sda_bind_by_name(sda, kValueNames[i], &row->values[i], 8, DB_ORA_FLOAT,
                                 i == 6 || i == 7 ? &row->measure_indicator : nullptr, nullptr);
    if (rc == 0 && annotated(stream))
        rc = db_sda_bind_by_name(sda, ":anno_text", row->anno_text, kAnnoTextBytes, DB_ORA_STRING,
                                 &row->anno_indicator, nullptr);
    // Bound without data for now, as the bytes differ for each feature; bind_points supplies them
    // before the row is sent.
    if (rc == 0 && anno_column(stream->layer->eflags))
        rc = db_sda_bind_by_name(sda, ":anno", nullptr, 0, DB_ORA_LONG_RAW,
                                 &row->anno_value_indicator, nullptr);
    // An earlier bind failure skips this block and still reaches the common error path below,
    // which frees the statement.
    if (rc == 0 && sql_kind(stream)) {
        /* the geometry object's own bind: its failure is recorded and the statement freed */
        rc = db_sqltype_init_insert(stream);
        return rc != 0 ? rc : db_sqltype_bind_columns(stream, sda, ":points");
    }
    if (rc == 0)
        rc = db_sda_bind_by_name(sda, ":points", nullptr, 0, DB_ORA_LONG_RAW,
                                 &row->points_indicator, nullptr);
    if (rc != 0) {
        // A statement with part of its placeholders bound must not be executed, so it is given up
        // here and has to be prepared again.
        db_sda_free(sda);
        return failed_on(stream, VX_DBMS_ERROR, "db_bind_insert_update_feature Bind Error (%d)\n");
    }
    return 0;
}

/* :points bound to the feature's compressed bytes. */
int bind_points(DB_STREAM* stream, DB_SDA* sda, FEATURE_STRUCT* f, int32_t len)
{
    FeatureRow* row = row_of(stream);
    row->points_indicator = f->data != nullptr && len > 0 ? 0 : -1;
    if (anno_column(stream->layer->eflags)) {
        // An annotation value that comes out empty is stored as NULL. The vector is rebuilt for
        // each feature, so its address and size are passed anew, by name if the existing bind
        // cannot be re-pointed.
        int rc = db_sqltype_anno_value(f, &row->anno);
        row->anno_value_indicator = row->anno.empty() ? -1 : 0;
        const auto size = static_cast<int32_t>(row->anno.size());
        if (rc == 0 &&
            db_sda_repoint_bind(sda, &row->anno_value_indicator, row->anno.data(), size) != 0)
            rc = db_sda_bind_by_name(sda, ":anno", row->anno.data(), size, DB_ORA_LONG_RAW,
                                     &row->anno_value_indicator, nullptr);
        if (rc != 0)
            return rc;
    }
    if (sql_kind(stream)) {
        if (stream->sdo_bind == nullptr)
            return VX_INVALID_POINTER;
        const int rc = db_sqltype_buffer_feature(stream, sda, row->points_indicator != 0);
        // The geometry bind may decide for itself that the value is NULL. Its indicator is copied
        // back because append_row reads points_indicator to tell whether the row has a shape.
        row->points_indicator = stream->sdo_bind->indicator;
        return rc;
    }
    /* bound by name once (bind_columns), then re-pointed row by row */
    int rc = db_sda_repoint_bind(sda, &row->points_indicator, f->data, len);
    if (rc != 0)
        rc = db_sda_bind_by_name(sda, ":points", f->data, len, DB_ORA_LONG_RAW,
                                 &row->points_indicator, nullptr);
    return rc != 0 ? failed_on(stream, VX_DBMS_ERROR, "db_execute_insert_feature Bind Error (%d)\n")
                   : 0;
}

/* The next fid of the stream's layer into the feature. */
int next_fid(DB_STREAM* stream, FEATURE_STRUCT* f, int32_t* fid_out)
{
    // A negative number is an error code, not a fid. Once a fid is taken, it is in the feature and
    // in *fid_out even if the row fails later, so a caller must go by the return code and not by
    // the fid.
    const int32_t fid = db_stream_get_next_fid(stream, 1);
    if (fid < 0) {
        if (fid == VX_DBMS_ERROR)
            db_stream_copy_ctx_error(stream->context, stream);
        return fid;
    }
    f->fid = fid;
    if (fid_out != nullptr)
        *fid_out = fid;
    return 0;
}

/* The x and y of the row as a double envelope. */
void plane_envelope(const FeatureRow* row, double out[4])
{
    std::memcpy(out, row->values, 4 * sizeof(double));
}

// Prepares an insert on whichever descriptor it is given, which lets both insert paths share it.
// It has to run before bind_columns, since a new prepare replaces the statement the binds belong
// to.
int prepare_insert(DB_STREAM* stream, DB_SDA* sda)
{
    if (const int rc = check_stream(stream); rc != 0)
        return rc;
    const int kind = writable_kind(stream);
    if (kind < 0)
        return kind;
    return db_layer_with_names(stream->context, stream->layer, [&](const DbLayerNames& n) -> int {
        const std::string text = db_insert_feature_text(n.feature, stream->layer->eflags);
        db_sda_free(sda);
        db_sda_init(stream->context, sda);
        // The widest text has 16 placeholders: 13 for the fid, counts and values, then :anno_text,
        // :anno and :points.
        sda->wanted_binds = 16;
        if (const int rc = db_stream_prepare_stmt(stream, sda, text.c_str()); rc != 0)
            return rc;
        std::snprintf(stream->feature_table, sizeof stream->feature_table, "%s", n.feature.c_str());
        stream->feature_write.feature_storage_kind = kind;
        stream->shape_column = -1;
        if (grid_rows(stream)) {
            // A layer with grid rows needs both statements. If the grid insert cannot be prepared,
            // the feature insert is freed too, so that no features are written without their grid
            // rows.
            if (const int rc = db_init_insert_spix(stream); rc != 0) {
                db_sda_free(sda);
                return rc;
            }
        }
        return 0;
    });
}

/* The stream's feature as one new row on sda, with its grid rows. */
int insert_one(DB_STREAM* stream, DB_SDA* sda, int32_t* fid_out)
{
    FEATURE_STRUCT* f = stream->feature;
    if (check_stream(stream) != 0 || f == nullptr || sda->statement == nullptr)
        return VX_INVALID_POINTER;
    // The length is tested before a fid is taken, so a malformed shape uses none up.
    const int32_t len = points_length(f);
    if (len < 0)
        return len;
    int rc = next_fid(stream, f, fid_out);
    FeatureRow* row = row_of(stream);
    if (rc == 0)
        rc = row == nullptr ? VX_OUT_OF_SVMEM : fill_row(stream, f, row);
    if (rc == 0)
        rc = bind_points(stream, sda, f, len);
    if (rc != 0)
        return rc;
    rc = db_sda_execute_stmt(sda, 1, DB_EXEC_DEFAULT);
    if (rc != 0)
        return failed_on(stream, rc, "db_execute_insert_feature Execute Error (%d)\n");
    // A feature without points covers no grid cell and gets no grid rows. For the others the
    // feature row goes first and its grid rows follow at once.
    if (grid_rows(stream) && f->numofpts > 0) {
        rc = db_add_spix_records(stream, f);
        if (rc != 0)
            return rc;
        rc = db_execute_insert_spix(stream);
    }
    double e[4];
    plane_envelope(row, e);
    db_stream_extend_envelope(stream, e[0], e[1], e[2], e[3]);
    return rc;
}

} // namespace

/* ---- texts ---- */

std::string db_insert_feature_text(const std::string& table, uint32_t eflags)
{
    // Both lists end in a comma and grow in step, so each optional column has to be added to both
    // at the same position; the final points closes them. With neither option set, the text ends
    // in "area,len,points) VALUES (" and the matching placeholders.
    std::string columns = "fid,numofpts,entity,eminx,eminy,emaxx,emaxy,eminz,emaxz,min_measure,"
                          "max_measure,area,len,";
    std::string values = ":fid,:numofpts,:entity,:eminx,:eminy,:emaxx,:emaxy,:eminz,:emaxz,"
                         ":min_measure,:max_measure,:area,:len,";
    if (has(eflags, VX_EFLAG_ANNO)) {
        columns += "anno_text,";
        values += ":anno_text,";
    }
    if (anno_column(eflags)) {
        columns += "anno,";
        values += ":anno,";
    }
    return "INSERT INTO " + table + " (" + columns + "points) VALUES (" + values + ":points)";
}

namespace {

// The part shared by both update forms; each caller appends its own WHERE. The fid is not among
// the columns set, so an update never renumbers a feature.
std::string update_set_text(const std::string& table, uint32_t eflags)
{
    std::string sql = "UPDATE " + table +
                      " SET numofpts = :numofpts, entity = :entity, eminx = :eminx, "
                      "eminy = :eminy, emaxx = :emaxx, emaxy = :emaxy, eminz = :eminz, "
                      "emaxz = :emaxz, min_measure = :min_measure, max_measure = :max_measure, "
                      "area = :area, len = :len, points = :points";
    if (has(eflags, VX_EFLAG_ANNO))
        sql += ", anno_text = :anno_text";
    if (anno_column(eflags))
        sql += ", anno = :anno";
    return sql;
}

} // namespace

std::string db_update_features_text(const std::string& table, uint32_t eflags, int32_t n)
{
    // For n = 3 the condition reads "fid IN (:f0, :f1, :f2)". The text depends on n, so a
    // statement prepared for one count cannot serve another, and n must be at least 1 for the list
    // to be valid SQL; init_update enforces that.
    std::string sql = update_set_text(table, eflags) + " WHERE fid IN (";
    for (int32_t i = 0; i < n; ++i)
        sql += (i == 0 ? ":f" : ", :f") + std::to_string(i);
    return sql + ")";
}

std::string db_update_feature_by_fid_text(const std::string& table, uint32_t eflags)
{
    return update_set_text(table, eflags) + " WHERE fid = :fid";
}

/* ---- one row at a time ---- */

int db_init_insert_feature(DB_STREAM* stream)
{
    // A stream that fails the check falls through to prepare_insert, which returns the error. A
    // normalized layer in load-only mode leaves out the index preparation, and the prepared flag
    // is set only after every step has succeeded.
    if (check_stream(stream) == 0 && normalized(stream)) {
        int rc = db_init_insert_sdo_feature(stream);
        if (rc == 0 && !load_only(stream))
            rc = db_init_insert_sdoindex(stream, 0);
        if (rc == 0)
            stream->feature_insert_prepared = 1;
        return rc;
    }
    const int rc = prepare_insert(stream, &stream->feature_sda);
    if (rc == 0)
        stream->feature_insert_prepared = 1;
    return rc;
}

// Needs the statement from the matching init call. The stream keeps the feature's pointer, not a
// copy, and each execute reads the record through it: the caller refills the same record between
// rows and must keep it alive.
int db_bind_insert_update_feature(DB_STREAM* stream, int16_t shape_column, FEATURE_STRUCT* feature,
                                  int32_t with_fid)
{
    if (check_stream(stream) != 0)
        return VX_INVALID_POINTER;
    stream->shape_column = shape_column;
    stream->feature = feature;
    if (normalized(stream))
        return db_bind_insert_sdo_feature(stream, -1);
    return bind_columns(stream, &stream->feature_sda, with_fid);
}

// For a normalized layer *fid_out is written only on success. For the other kinds it is written as
// soon as the fid is taken, so it may hold the number of a row that then failed.
int db_execute_insert_feature(DB_STREAM* stream, int32_t* fid_out)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    if (normalized(stream)) {
        int32_t fid = 0;
        const int rc = db_sdo_execute_insert_feature(stream, &fid);
        if (rc == 0 && fid_out != nullptr)
            *fid_out = fid;
        return rc;
    }
    return insert_one(stream, &stream->feature_sda, fid_out);
}

// Keeps a second insert prepared beside the one on feature_sda. There is no branch for the
// normalized kind here, so writable_kind answers VX_DBMS_NOT_SUPPORTED for it.
int db_init_insert_feature2(DB_STREAM* stream)
{
    return prepare_insert(stream, &stream->feature_sda2);
}

// The two statements share stream->feature, the shape column and the row record. Binding one
// therefore also changes which feature the other would insert, so they take turns and cannot hold
// two rows at once.
int db_bind_insert_feature2(DB_STREAM* stream, int16_t shape_column, FEATURE_STRUCT* feature)
{
    if (check_stream(stream) != 0)
        return VX_INVALID_POINTER;
    stream->shape_column = shape_column;
    stream->feature = feature;
    return bind_columns(stream, &stream->feature_sda2, 1);
}

int db_execute_insert_feature2(DB_STREAM* stream, int32_t* fid_out)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    return insert_one(stream, &stream->feature_sda2, fid_out);
}

/* ---- values ---- */

int db_value_to_plane(int32_t value, double* out, const COORDREF* cr, int32_t axis)
{
    if (out == nullptr || cr == nullptr)
        return VX_INVALID_POINTER;
    // Axis 1 is x, 2 is y, 3 is Z and 4 is the measure; x and y share their units and differ in
    // the false origin. Another axis returns 0 and leaves *out as it was, so callers should set it
    // beforehand.
    switch (axis) {
    case 1:
        return QmsValueToPlane(cr->falsex, cr->xyunits, cr->xyhalfsu, cr->xycround, value, out);
    case 2:
        return QmsValueToPlane(cr->falsey, cr->xyunits, cr->xyhalfsu, cr->xycround, value, out);
    case 3:
        return QmsValueToPlane(cr->falsez, cr->zunits, cr->zhalfsu, cr->zcround, value, out);
    case 4:
        return QmsValueToPlane(cr->falsem, cr->munits, cr->mhalfsu, cr->mcround, value, out);
    default:
        return 0;
    }
}

// Coordinates are in plane units, as fill_row leaves them, and not in the integer system units of
// the autolock envelope. A null stream is ignored and answers 0.
int db_stream_extend_envelope(DB_STREAM* stream, double minx, double miny, double maxx, double maxy)
{
    if (stream == nullptr)
        return 0;
    const double e[4] = {minx, miny, maxx, maxy};
    db_edit_envelope_widen(stream->edit_envelope, e);
    return 0;
}

/* ---- buffered rows ---- */

void db_set_autolock_callback(DB_CONTEXT* ctx, DB_AUTOLOCK_CALLBACK callback)
{
    if (ctx != nullptr)
        ctx->autolock_callback = callback;
}

DB_AUTOLOCK_CALLBACK db_get_autolock_callback(const DB_CONTEXT* ctx)
{
    return ctx != nullptr ? ctx->autolock_callback : nullptr;
}

namespace {

/* The area autolock of envelope added (1) or removed (0), unless the stream has none. */
int autolock(DB_STREAM* stream, const int32_t e[4], int32_t add)
{
    // A stream without a callback counts as success. When a lock is added, a nonzero answer stops
    // the batch before it is sent.
    DB_CONTEXT* ctx = stream->context;
    if (stream->no_autolock || ctx->autolock_callback == nullptr)
        return 0;
    return ctx->autolock_callback(ctx->callbacks.server_connection, stream->layer->layer_id, e[0],
                                  e[1], e[2], e[3], add);
}

// Clears the batch being filled and nothing else. The ahead_ fields of a batch already sent stay
// untouched, which is what lets the next rows collect while that one runs.
void reset_batch(DB_FEATURE_WRITE& w, int32_t shape_bytes)
{
    w.rows = 0;
    w.oversize = 0;
    w.points_free = shape_bytes;
    w.points_used = 0;
    set_empty(w.batch_envelope);
    set_empty(w.batch_plane_envelope);
}

int32_t shape_bytes_of(const DB_STREAM* stream)
{
    // Without a positive byte limit, the largest int32 stands in, so in practice the row count
    // decides when a batch is full.
    return stream->spec.shape_point_bytes > 0 ? stream->spec.shape_point_bytes : INT32_MAX;
}

/* A batch that failed: the transaction is rolled back already; nothing of it stays buffered
 * or counted, and its autolock ends. */
int batch_failed(DB_STREAM* stream, int rc, const int32_t envelope[4], bool locked)
{
    // The three inputs are dropped together so that no grid or business row outlives its feature.
    // The reset also clears batch_envelope, so a caller that holds a lock must pass an envelope
    // kept elsewhere, or the wrong area would be unlocked.
    DB_FEATURE_WRITE& w = stream->feature_write;
    db_sda_drop_buffered(&stream->feature_sda);
    if (w.business_sda != nullptr)
        db_sda_drop_buffered(w.business_sda);
    if (stream->layer != nullptr && grid_rows(stream))
        db_spix_drop_waiting(stream);
    reset_batch(w, shape_bytes_of(stream));
    db_stream_copy_ctx_error(stream->context, stream);
    if (locked)
        autolock(stream, envelope, 0);
    return rc;
}

/* The batch's outcome is known and good: what it wrote is in edit_envelope, its lock ends. A
 * batch of feature rows alone says so (array_flushed): their business rows are still to go.
 * One that carried them says nothing, since the business rows bound meanwhile belong to
 * features of the next batch. */
int batch_written(DB_STREAM* stream, const double plane[4], const int32_t envelope[4], bool locked,
                  bool carried_business)
{
    db_edit_envelope_widen(stream->edit_envelope, plane);
    if (!carried_business)
        stream->array_flushed = 1;
    return locked ? autolock(stream, envelope, 0) : 0;
}

// Reads the outcome of a batch that was sent ahead; 0 at once when there is none. A failure also
// discards the rows buffered since then, because batch_failed empties the current inputs as well.
int settle(DB_STREAM* stream)
{
    DB_FEATURE_WRITE& w = stream->feature_write;
    if (!w.sent_ahead)
        return 0;
    const bool locked = w.sent_ahead == 2;
    // Cleared before the outcome is read, so that a failed batch is not collected a second time by
    // the next call.
    w.sent_ahead = 0;
    int32_t failed = -1;
    const int rc = db_sda_collect_together(&stream->feature_sda, &failed);
    if (rc != 0)
        return batch_failed(stream, rc, w.ahead_envelope, locked);
    return batch_written(stream, w.ahead_plane_envelope, w.ahead_envelope, locked,
                         w.ahead_carried_business != 0);
}

/* Sends the buffered feature rows, their grid rows and the business rows (with the extra part
 * of bound business arrays) as one query. ahead: it may still run on return. */
int send_batch(DB_STREAM* stream, DB_SDA* extra, int32_t extra_rows, bool ahead)
{
    DB_FEATURE_WRITE& w = stream->feature_write;
    // One batch at most may be under way, so the earlier one is finished first. Its failure is
    // returned here, and nothing of the new batch is sent.
    int rc = settle(stream);
    if (rc != 0)
        return rc;
    std::string grid_copy, grid_data;
    if (grid_rows(stream) && db_spix_rows_waiting(stream) > 0 &&
        (rc = db_spix_take_copy(stream, &grid_copy, &grid_data)) != 0)
        return rc;
    const bool business = (w.business_sda != nullptr && db_sda_buffered_rows(w.business_sda) > 0) ||
                          (extra != nullptr && extra_rows > 0);
    const bool any = w.rows > 0 || !grid_data.empty() || business;
    if (!any)
        return 0;
    int32_t envelope[4];
    // Copies, because reset_batch overwrites both envelopes before they are used for the unlock
    // and for the stream's edit envelope.
    std::memcpy(envelope, w.batch_envelope, sizeof envelope);
    double plane[4];
    std::memcpy(plane, w.batch_plane_envelope, sizeof plane);
    // A send of grid or business rows alone takes no area lock. Otherwise the lock is taken before
    // the rows go out and held until their outcome is known.
    const bool locked = w.rows > 0 && !stream->no_autolock && stream->context->autolock_callback;
    if (locked && (rc = autolock(stream, envelope, 1)) != 0) {
        db_stream_copy_ctx_error(stream->context, stream);
        return rc;
    }
    DB_SDA_BATCH parts[4] = {{&stream->feature_sda, -1, nullptr, nullptr},
                             {nullptr, 0, &grid_copy, &grid_data},
                             {w.business_sda, -1, nullptr, nullptr},
                             {extra, extra != nullptr ? extra_rows : 0, nullptr, nullptr}};
    int32_t failed = -1, sent = 0;
    // sent stays 0 for the waiting form, and the ahead form may leave it 0 as well. In both cases
    // the outcome is already known, and the batch is finished at the end of this function.
    rc = ahead ? db_sda_execute_together_ahead(parts, 4, &sent, &failed)
               : db_sda_execute_together(parts, 4, &failed);
    if (rc != 0)
        return batch_failed(stream, rc, envelope, locked);
    reset_batch(w, shape_bytes_of(stream));
    if (sent) {
        w.sent_ahead = locked ? 2 : 1; /* 2: its autolock is held until the outcome is read */
        // settle needs this later to decide about array_flushed; by then the business input may
        // hold rows of the next batch and can no longer tell.
        w.ahead_carried_business = business ? 1 : 0;
        std::memcpy(w.ahead_envelope, envelope, sizeof envelope);
        std::memcpy(w.ahead_plane_envelope, plane, sizeof plane);
        return 0;
    }
    return batch_written(stream, plane, envelope, locked, business);
}

/* The stream's feature as one buffered row: its grid rows first (a refusal leaves nothing),
 * then the row into the feature COPY input. */
int append_row(DB_STREAM* stream, FEATURE_STRUCT* f, int32_t len, int32_t* fid_out)
{
    DB_FEATURE_WRITE& w = stream->feature_write;
    FeatureRow* row = row_of(stream);
    if (row == nullptr)
        return VX_OUT_OF_SVMEM;
    int rc = next_fid(stream, f, fid_out);
    if (rc == 0)
        rc = fill_row(stream, f, row);
    // Done before the row enters the feature input. If the grid rows are refused, the function
    // returns with the earlier rows of the batch still intact.
    if (rc == 0 && grid_rows(stream) && f->numofpts > 0)
        rc = db_add_spix_records(stream, f);
    if (rc != 0)
        return rc;
    rc = bind_points(stream, &stream->feature_sda, f, len);
    if (rc == 0)
        rc = db_sda_buffer_row(&stream->feature_sda);
    // This kind keeps no grid rows, so a failed row has left nothing behind and no rollback is
    // needed; only the refused mark tells of it.
    if (rc != 0 && sql_kind(stream)) {
        /* a shape without an object, or a value refused: nothing of the row is in the input,
         * and the rows before it stay as they were */
        if (stream->sdo_bind != nullptr)
            stream->sdo_bind->refused = 1;
        return rc;
    }
    if (rc != 0) {
        /* its grid rows are in the input already: the batch cannot go out without it */
        db_rollback(stream->context);
        return batch_failed(stream, rc, w.batch_envelope, false);
    }
    ++w.rows;
    // db_feature_array_add empties a batch that has no room first, so this happens to a shape
    // larger than the whole limit. With a limit of 1000 bytes, a shape of 1500 enters an empty
    // batch, sets oversize and is sent at once as a batch of one.
    if (len > w.points_free) {
        w.oversize = 1;
    } else {
        w.points_free -= len;
        w.points_used += len;
    }
    // Only rows with a shape widen the area to be locked; a NULL shape has no place on the map.
    if (row->points_indicator == 0) {
        w.batch_envelope[0] = std::min(w.batch_envelope[0], f->envelope.minx);
        w.batch_envelope[1] = std::min(w.batch_envelope[1], f->envelope.miny);
        w.batch_envelope[2] = std::max(w.batch_envelope[2], f->envelope.maxx);
        w.batch_envelope[3] = std::max(w.batch_envelope[3], f->envelope.maxy);
    }
    double e[4];
    plane_envelope(row, e);
    db_edit_envelope_widen(w.batch_plane_envelope, e);
    return 0;
}

} // namespace

// Starts a buffered insert on the statement that db_init_insert_feature prepared. Rows still
// buffered on it are dropped, so a caller that wants them must flush first.
int db_allocate_feature_array(DB_STREAM* stream)
{
    if (check_stream(stream) != 0 || stream->feature_sda.statement == nullptr)
        return VX_INVALID_POINTER;
    DB_FEATURE_WRITE& w = stream->feature_write;
    // At least one row per batch: a max_array_size of 0 gives a capacity of 1, so each added row
    // is sent straight away.
    w.capacity = std::clamp(stream->spec.max_array_size, 1, DB_STREAM_MAX_ARRAY_SIZE);
    reset_batch(w, shape_bytes_of(stream));
    db_sda_drop_buffered(&stream->feature_sda);
    if (const int rc = bind_columns(stream, &stream->feature_sda, 1); rc != 0)
        return rc;
    w.capacity = std::clamp(stream->spec.max_array_size, 1, DB_STREAM_MAX_ARRAY_SIZE);
    stream->array_flushed = 0;
    return 0;
}

int db_feature_array_add(DB_STREAM* stream, int32_t* fid_out)
{
    if (check_stream(stream) != 0 || stream->feature == nullptr ||
        stream->feature_sda.statement == nullptr)
        return VX_INVALID_POINTER;
    DB_FEATURE_WRITE& w = stream->feature_write;
    // A capacity of 0 means that db_allocate_feature_array has not run, or that the array has been
    // freed since.
    if (w.capacity <= 0)
        return VX_INVALID_POINTER;
    if (w.sent_ahead)
        db_sda_advance_together(stream->context);
    FEATURE_STRUCT* f = stream->feature;
    const int32_t len = points_length(f);
    if (len < 0)
        return len;
    int rc = 0;
    // Shapes are never split between batches. With 400 bytes free and a shape of 500, the earlier
    // rows go out first, and this one opens the next batch. That send is waited for, so its
    // failure is returned before a fid is taken for the new row.
    if (len > w.points_free && w.rows > 0 && (rc = send_batch(stream, nullptr, 0, false)) != 0)
        return rc;
    if ((rc = append_row(stream, f, len, fid_out)) != 0)
        return rc;
    // Only a batch that is full by row count may be sent without waiting. One forced out by an
    // oversize shape or by the grid input is finished before this returns.
    const bool full = w.rows >= w.capacity;
    if (full || w.oversize || (grid_rows(stream) && db_spix_flush_pending(stream)))
        return send_batch(stream, nullptr, 0, full && w.ahead && !w.oversize);
    return 0;
}

int db_feature_array_flush(DB_STREAM* stream)
{
    return db_feature_array_flush_with(stream, nullptr, 0);
}

// With ahead on, 0 may mean sent rather than written: db_feature_array_settle has to be called
// before the rows are relied on, or the next send reports the failure.
int db_feature_array_flush_with(DB_STREAM* stream, DB_SDA* business, int32_t business_rows)
{
    if (check_stream(stream) != 0)
        return VX_INVALID_POINTER;
    if (stream->feature_sda.statement == nullptr && business == nullptr)
        return 0;
    /* with ahead on, the caller's full batch goes out while it binds the next rows */
    return send_batch(stream, business, business_rows, stream->feature_write.ahead != 0);
}

// The descriptor is borrowed. Each send takes the rows buffered on it, so it must stay valid until
// it is replaced or the array is freed, which only clears the pointer.
void db_feature_array_set_business(DB_STREAM* stream, DB_SDA* business)
{
    if (stream != nullptr)
        stream->feature_write.business_sda = business;
}

// Turning it off affects later sends only. A batch already under way keeps running until the next
// send, a settle or the free reads its outcome.
void db_feature_array_set_ahead(DB_STREAM* stream, int32_t on)
{
    if (stream != nullptr)
        stream->feature_write.ahead = on != 0 ? 1 : 0;
}

// An error returned here belongs to a batch sent earlier, not to the rows now buffered, although
// those are dropped with it.
int db_feature_array_settle(DB_STREAM* stream)
{
    if (stream == nullptr || stream->context == nullptr)
        return 0;
    return settle(stream);
}

// Counts the rows not yet sent; a batch that went ahead is no longer included, even while its
// outcome is open.
int32_t db_feature_array_rows(const DB_STREAM* stream)
{
    return stream != nullptr ? stream->feature_write.rows : 0;
}

void db_feature_array_free(DB_STREAM* stream)
{
    if (stream == nullptr)
        return;
    DB_FEATURE_WRITE& w = stream->feature_write;
    // The outcome is read first so that an area lock still held for the batch is released. Nothing
    // can be returned from here, so a caller that needs the result settles beforehand. Rows not
    // yet sent are dropped.
    if (w.sent_ahead && stream->context != nullptr && stream->layer != nullptr)
        settle(stream);
    w.sent_ahead = 0;
    db_sda_drop_buffered(&stream->feature_sda);
    if (w.single_row != nullptr) {
        // The statements were bound to addresses inside this record, so they have to be bound
        // again before their next execute.
        static_cast<FeatureRow*>(w.single_row)->~FeatureRow();
        std::free(w.single_row);
        w.single_row = nullptr;
    }
    w.business_sda = nullptr;
    w.capacity = 0;
    w.ahead = 0;
    reset_batch(w, 0);
}

/* ---- updates ---- */

namespace {

// A first call starts with a fresh descriptor and prepares the grid insert. Later ones keep the
// descriptor, clear its binds and prepare the text again, since the number of fids may have
// changed.
int prepare_update(DB_STREAM* stream, int32_t first, FEATURE_STRUCT* feature,
                   const std::string& text, int32_t binds)
{
    DB_SDA* sda = &stream->feature_sda;
    if (first || sda->statement == nullptr) {
        db_sda_free(sda);
        db_sda_init(stream->context, sda);
    } else {
        db_sda_reset_binds(sda);
    }
    sda->wanted_binds = binds;
    int rc = db_stream_prepare_stmt(stream, sda, text.c_str());
    if (rc != 0) {
        db_sda_free(sda);
        return rc;
    }
    if (first && grid_rows(stream) && (rc = db_init_insert_spix(stream)) != 0) {
        db_sda_free(sda);
        return rc;
    }
    stream->feature = feature;
    return bind_columns(stream, sda, 0);
}

// Each placeholder is tied to its slot in row->fids: :f2 reads fids[2]. A later batch of the same
// size then only rewrites the array. by_fid has the single name :fid and so requires n to be 1.
int bind_fids(DB_STREAM* stream, int32_t n, const int32_t* fids, bool by_fid)
{
    FeatureRow* row = row_of(stream);
    int rc = 0;
    row->fid_count = n;
    for (int32_t i = 0; rc == 0 && i < n; ++i) {
        row->fids[i] = fids[i];
        const std::string name = by_fid ? std::string(":fid") : ":f" + std::to_string(i);
        rc = db_sda_bind_by_name(&stream->feature_sda, name.c_str(), &row->fids[i], 4,
                                 DB_ORA_INTEGER, nullptr, nullptr);
    }
    if (rc != 0) {
        db_sda_free(&stream->feature_sda);
        return failed_on(stream, VX_DBMS_ERROR, "db_init_update_features: Bind Error (%d)\n");
    }
    if (grid_rows(stream))
        return db_init_delete_spix_array(stream, 1, n, row->fids);
    return 0;
}

int init_update(DB_STREAM* stream, int32_t first, FEATURE_STRUCT* feature, int32_t n,
                const int32_t* fids, bool by_fid)
{
    if (check_stream(stream) != 0 || fids == nullptr)
        return VX_INVALID_POINTER;
    if (n < 1 || n > kMaxUpdateRows)
        return VX_INVALID_PARAM_VALUE;
    const int kind = writable_kind(stream);
    if (kind < 0)
        return kind;
    // bind_fids uses the record without testing it, so running out of memory is caught here.
    if (row_of(stream) == nullptr)
        return VX_OUT_OF_SVMEM;
    return db_layer_with_names(stream->context, stream->layer, [&](const DbLayerNames& names) {
        const uint32_t eflags = stream->layer->eflags;
        const std::string text = by_fid ? db_update_feature_by_fid_text(names.feature, eflags)
                                        : db_update_features_text(names.feature, eflags, n);
        // The SET part has at most 15 placeholders and the fids add n, so n + 16 is enough: for 3
        // fids at most 18 are used and 19 are asked for.
        int rc = prepare_update(stream, first, feature, text, n + 16);
        if (rc == 0)
            rc = bind_fids(stream, n, fids, by_fid);
        if (rc == 0) {
            // Set last, so that an execute after a failed preparation of a new stream is refused.
            // 2 marks the update of one fid, for which the execute also sends the grid rows
            // itself.
            stream->feature_update_prepared = by_fid ? 2 : 1;
            stream->feature_write.feature_storage_kind = kind;
            stream->feature_write.feature_lob.update_row_count = 0;
        }
        return rc;
    });
}

} // namespace

int db_init_update_features(DB_STREAM* stream, int32_t first, FEATURE_STRUCT* feature, int32_t n,
                            const int32_t* fids)
{
    if (check_stream(stream) == 0 && normalized(stream))
        return n > kMaxUpdateRows ? VX_INVALID_PARAM_VALUE
                                  : db_sdo_init_update_features(stream, first, feature, n, fids);
    return init_update(stream, first, feature, n, fids, false);
}

int db_init_update_feature_by_fid(DB_STREAM* stream, FEATURE_STRUCT* feature, int32_t fid)
{
    if (check_stream(stream) == 0 && normalized(stream))
        return db_sdo_init_update_features(stream, 1, feature, 1, &fid);
    return init_update(stream, 1, feature, 1, &fid, true);
}

// Writes the one feature bound to the stream into every row named by fids, so all of them end up
// with the same shape and values.
int db_execute_update_features(DB_STREAM* stream, int32_t n, const int32_t* fids)
{
    if (check_stream(stream) == 0 && normalized(stream))
        return db_sdo_execute_update_features(stream, n, fids);
    FEATURE_STRUCT* f = stream != nullptr ? stream->feature : nullptr;
    if (check_stream(stream) != 0 || f == nullptr || fids == nullptr ||
        stream->feature_sda.statement == nullptr || stream->feature_update_prepared == 0)
        return VX_INVALID_POINTER;
    const int32_t len = points_length(f);
    if (len < 0)
        return len;
    FeatureRow* row = row_of(stream);
    /* each batch names its own fids: the update and the grid delete read them from the row */
    if (n != row->fid_count)
        return VX_INVALID_PARAM_VALUE;
    std::copy(fids, fids + n, row->fids);
    const int32_t fid = f->fid;
    int rc = fill_row(stream, f, row);
    row->fid = fid;
    if (rc == 0)
        rc = bind_points(stream, &stream->feature_sda, f, len);
    if (rc != 0)
        return rc;
    rc = db_sda_execute_stmt(&stream->feature_sda, 1, DB_EXEC_DEFAULT);
    if (rc != 0)
        return failed_on(stream, rc, "db_execute_update_features: Execute Error (%d)\n");
    // An UPDATE that matches no row still succeeds, so there is no DBMS error to copy and the
    // stream's error record is filled by hand.
    if (db_sda_get_row_count(&stream->feature_sda) == 0) {
        VX_ERROR& e = stream->error;
        e = VX_ERROR{};
        e.zyl_error = VX_NO_ROWS_UPDATED;
        std::snprintf(e.err_msg1, sizeof e.err_msg1, "No rows were updated");
        return VX_NO_ROWS_UPDATED;
    }
    if (grid_rows(stream)) {
        // The old grid rows go before the new ones are added, since the delete works by fid and
        // would take both. It runs for a shape without points too, which leaves the feature with
        // no grid rows.
        rc = db_execute_delete_spix_array(stream);
        for (int32_t i = 0; rc == 0 && f->numofpts > 0 && i < n; ++i) {
            // A shallow copy is enough, because only the fid differs; the points still belong to
            // the caller's record.
            FEATURE_STRUCT one = *f; /* the caller's record keeps its fid */
            one.fid = fids[i];
            rc = db_add_spix_records(stream, &one);
        }
        /* the update of one fid writes its grid rows at once */
        if (rc == 0 && stream->feature_update_prepared == 2)
            rc = db_execute_insert_spix(stream);
        if (rc != 0)
            return rc;
    }
    double e[4];
    plane_envelope(row, e);
    // The edit envelope only grows: it takes in the new position of the shape, and the area the
    // shape has left is not removed from it.
    db_stream_extend_envelope(stream, e[0], e[1], e[2], e[3]);
    return 0;
}
