/*
 * db/oracle/dbinsert.cpp
 *    Business-table inserts of the second library (see dbinsert.h).
 */
#include "db/oracle/dbinsert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbenvelope.h"
#include "db/common/dbpqvalue.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat.h"
#include "db/oracle/dbfeat_sdo_bind.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinsert_log.h"
#include "db/oracle/dbinsert_update.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "db/oracle/dbtrans_io.h"
#include "vx_codes.h"

/* One column of the insert: its definition, its bound form and its values' arrays. */
struct DbInsertColumn {
    VX_COLUMN_DEF def{};
    int32_t width = 0; /* bytes of one value in its array */
    int32_t type = 0;  /* DB_ORA_* of its bind */
    std::vector<char> values;
    std::vector<int16_t> indicators;
    std::vector<uint16_t> lengths;
};

struct DB_INSERT {
    std::vector<std::string> names; /* the columns, unqualified and checked */
    std::string target;             /* owner.table: the business or the adds table */
    int32_t state_id = 0;           /* the state whose adds rows these are; 0 the base */
    std::vector<DbInsertColumn> columns;
    /* a state's rows: its id in every slot, bound after the columns, so that a batch goes out
     * as the same COPY a batch of the base does (a literal in the VALUES would not) */
    DbInsertColumn state_column;
    int16_t shape_column = -1;
    bool single_row = true;  /* one row per execution: blob values or not buffered */
    int32_t capacity = 1;    /* rows per batch */
    int32_t rows = 0;        /* rows buffered */
    uint32_t bound_rows = 0; /* the array binds' row count (their step is each one's width) */
    std::vector<Oid> types;  /* the parameters' column types, as PostgreSQL describes them */
    bool features = false;   /* the rows' shapes go into the layer's feature table */
    bool in_row = false;     /* the rows' shapes are geometry objects of the table itself
                              * (external kind): buffered rows go into the COPY input */
    double batch_plane[4] = {2147483647.0, 2147483647.0, 0.0, 0.0}; /* the buffered objects'
                              * x and y in coordinate units, for edit_envelope once written */
    int32_t batch_area[4] = {2147483647, 2147483647, 0,
                             0}; /* their envelope in system
                                  * units, the area the batch's autolock covers */
    FEATURE_STRUCT shape{};  /* the single-row path's copy of the row's shape */
    DB_SDO_ANNO_VALUES anno; /* the annotation columns an external layer's rows add */
    int32_t last_fid = 0;    /* the feature id of the row written last, 0 none */
};

namespace {

constexpr int32_t kLayerObject = 4;
constexpr int32_t kNoAutolockObject = 0x20;
constexpr int32_t kMultiversionObject = 0x8;
constexpr int32_t kRasterObject = 0x40;
constexpr int32_t kInsertPrivilege = 8;
constexpr int32_t kRowLockNewRows = 2;
constexpr int32_t kInsertOperation = 1;
constexpr int32_t kLogOfRegisteredTable = 2;
constexpr int16_t kNullIndicator = 1;

int32_t round8(int32_t n)
{
    return (n + 7) / 8 * 8;
}

const char* unqualified(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : name;
}

/* The bound size and type of a column in a buffered or single row; -114 for another type. */
int column_form(const VX_COLUMN_DEF& d, int32_t* width, int32_t* type)
{
    switch (d.zyl_type) {
    case VX_SMALLINT_TYPE:
        *width = 2;
        *type = DB_ORA_INTEGER;
        return 0;
    case VX_INTEGER_TYPE:
        *width = 4;
        *type = DB_ORA_INTEGER;
        return 0;
    case VX_FLOAT_TYPE:
        *width = 4;
        *type = DB_ORA_FLOAT;
        return 0;
    case VX_DOUBLE_TYPE:
        *width = 8;
        *type = DB_ORA_FLOAT;
        return 0;
    case VX_STRING_TYPE:
        *width = std::max(d.size, 0) + 1;
        *type = DB_ORA_STRING;
        return 0;
    case VX_DATE_TYPE:
        *width = DB_ORACLE_DATE_SIZE;
        *type = DB_ORA_DATE;
        return 0;
    case VX_SHAPE_TYPE:
        *width = 4;
        *type = DB_ORA_INTEGER;
        return 0; /* the feature id */
    case VX_BLOB_TYPE:
        *width = 0;
        *type = DB_ORA_LONG_RAW;
        return 0;
    default:
        db_debug("DB_init_array_insert::Invalid column data type (%d)\n", d.zyl_type);
        return VX_WRONG_COLUMN_TYPE;
    }
}

/* The error of a failed execution copied into the stream, the code kept. */
int stream_failure(DB_STREAM* stream, int rc)
{
    if (rc != 0 && stream->context->error.zyl_error != 0)
        db_stream_copy_ctx_error(stream->context, stream);
    return rc;
}

/* The layer whose spatial column the insert names, as the stream's layer; none: no layer. */
int find_insert_layer(DB_STREAM* stream, const char* table, const DB_INSERT& ins)
{
    for (const std::string& name : ins.names) {
        LAYER* layer = nullptr;
        const int rc = DB_layer_get_info_by_table_name(stream->context, stream, table, name.c_str(),
                                                       stream->user_name, &layer);
        if (rc == VX_LAYER_NOT_FOUND)
            continue;
        if (rc != 0)
            return rc;
        stream->layer = layer;
        return 0;
    }
    return 0;
}

/* The layer's part of the set-up: privileges, spatial column, kind, autolock. */
int take_layer(DB_STREAM* stream, const REGISTRATION& reg, DB_AUTOLOCK_CALLBACK autolock)
{
    const LAYER* layer = stream->layer;
    if ((layer->privileges & kInsertPrivilege) == 0)
        return VX_NO_PERMISSIONS;
    const int32_t kind = db_layer_storage_kind(layer->eflags);
    if (kind != DB_STORAGE_LONG_RAW && kind != DB_STORAGE_LOB && kind != DB_STORAGE_SQL &&
        kind != DB_STORAGE_EXTERNAL && kind != DB_STORAGE_NORMALIZED)
        return VX_INVALID_STORAGE_TYPE;
    stream->storage_kind = kind;
    std::snprintf(stream->spatial_column, sizeof stream->spatial_column, "%s",
                  layer->spatial_column);
    db_set_autolock_callback(stream->context, autolock);
    stream->no_autolock = (reg.object_flags & kNoAutolockObject) != 0 ? 1 : 0;
    return 0;
}

std::string insert_text(const DB_INSERT& ins)
{
    std::string names, values;
    for (size_t i = 0; i < ins.names.size(); ++i) {
        names += (i > 0 ? ", " : "") + ins.names[i];
        values += (i > 0 ? ", :a" : ":a") + std::to_string(i + 1);
    }
    if (ins.state_id != 0) { /* each row a version of the state: the id is ours, no input */
        names += ", ZYL_STATE_ID";
        values += ", :a" + std::to_string(ins.names.size() + 1);
    }
    return "INSERT INTO " + ins.target + " (" + names + ins.anno.names() + ") VALUES (" + values +
           ins.anno.placeholders() + ")";
}

int set_up_insert(DB_STREAM* stream, const char* table, const REGISTRATION& reg, int32_t state_id,
                  int16_t count, char** columns, DB_AUTOLOCK_CALLBACK autolock)
{
    DB_CONTEXT* ctx = stream->context;
    int rc = db_table_parse_name_with_default(ctx, table, stream->user_name, nullptr,
                                              stream->table_owner, stream->table_name);
    if (rc != 0)
        return rc;
    auto ins = std::make_unique<DB_INSERT>();
    ins->target = std::string(stream->table_owner) + "." + stream->table_name;
    ins->state_id = state_id;
    if (state_id != 0) { /* the rows are versions of the state: they go to the adds table */
        char adds[DB_NAME_TEXT_SIZE];
        db_adds_table_name(reg.registration_id, reg.owner, adds);
        ins->target = adds;
    }
    if (DB_check_identifier(ctx, ins->target.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    for (int16_t i = 0; i < count; ++i) {
        if (columns[i] == nullptr)
            return VX_INVALID_POINTER;
        const char* name = unqualified(columns[i]);
        if (name[0] == '\0' || DB_check_identifier(ctx, name) != 0)
            return VX_INVALID_IDENTIFIER;
        ins->names.emplace_back(name);
    }
    db_insert_free(stream); /* the stream's insert before, with its buffered rows */
    stream->array_insert_active = 0;
    stream->layer = nullptr;
    stream->spatial_column[0] = '\0';
    stream->no_autolock = 0;
    if (reg.registration_id != 0 && (reg.object_flags & kLayerObject) != 0) {
        if ((rc = find_insert_layer(stream, table, *ins)) != 0)
            return rc;
        if (stream->layer != nullptr && (rc = take_layer(stream, reg, autolock)) != 0)
            return rc;
        if (state_id != 0) /* a state's edits lock no areas of the base */
            stream->no_autolock = 1;
        db_sqltype_anno_columns(stream, count, columns, &ins->anno);
    }
    /* a raster column among the names: the row's tiles go through the tile insert */
    const bool rasters = reg.registration_id != 0 && (reg.object_flags & kRasterObject) != 0;
    rc = db_stream_find_write_raster_column(stream, count, columns, rasters ? table : nullptr,
                                      kInsertPrivilege);
    if (rc == 0 && stream->raster.raster_column[0] != '\0')
        rc = db_init_insert_raster(stream);
    if (rc != 0)
        return stream_failure(stream, rc);
    db_sda_free(&stream->query_sda);
    db_sda_init(ctx, &stream->query_sda);
    stream->query_sda.wanted_binds = count + (state_id != 0 ? 1 : 0) + ins->anno.count();
    rc = db_stream_prepare_stmt(stream, &stream->query_sda, insert_text(*ins).c_str());
    const PGresult* description = nullptr;
    if (rc == 0) /* a missing table or column is refused now, not at the first row */
        rc = db_sda_describe_result(&stream->query_sda, &description);
    if (rc != 0) {
        db_sda_free(&stream->query_sda);
        return stream_failure(stream, rc);
    }
    for (int k = 0; k < PQnparams(description); ++k)
        ins->types.push_back(PQparamtype(description, k));
    stream->insert = ins.release();
    stream->num_columns = count;
    stream->array_insert_active = 0;
    stream->shape_column = -1;
    stream->operation_mode = 1;
    return 0;
}

/* The array of column c for capacity rows, bound to ":a<k>" (k from 1). */
int bind_column(DB_STREAM* stream, DB_INSERT* ins, DbInsertColumn& c, size_t k)
{
    c.values.assign(static_cast<size_t>(ins->capacity) * static_cast<size_t>(round8(c.width)), 0);
    const std::string name = ":a" + std::to_string(k);
    const int rc = db_sda_bind_array_by_name(
        &stream->query_sda, name.c_str(), c.values.data(), c.width, c.type, c.indicators.data(),
        c.lengths.data(), static_cast<uint32_t>(ins->capacity), &ins->bound_rows,
        round8(c.width), nullptr);
    if (rc != 0) {
        db_stream_set_dbms_error(stream, db_sda_oci_error(&stream->query_sda));
        db_sda_free(&stream->query_sda);
        return VX_DBMS_ERROR;
    }
    return 0;
}

/* A state's id bound after the columns, the same in every slot. */
int bind_state(DB_STREAM* stream, DB_INSERT* ins)
{
    DbInsertColumn& c = ins->state_column;
    const auto rows = static_cast<size_t>(ins->capacity);
    c.width = sizeof ins->state_id;
    c.type = DB_ORA_INTEGER;
    c.indicators.assign(rows, 0);
    c.lengths.assign(rows, static_cast<uint16_t>(c.width));
    const int rc = bind_column(stream, ins, c, ins->columns.size() + 1);
    for (size_t r = 0; rc == 0 && r < rows; ++r)
        std::memcpy(c.values.data() + r * static_cast<size_t>(round8(c.width)), &ins->state_id,
                    sizeof ins->state_id);
    return rc;
}

/* The columns' arrays for capacity rows, each bound to its ":a<k>" (blob values are bound
 * with their row), and a state's id after them. */
int bind_columns(DB_STREAM* stream, DB_INSERT* ins)
{
    for (size_t i = 0; i < ins->columns.size(); ++i) {
        DbInsertColumn& c = ins->columns[i];
        const auto rows = static_cast<size_t>(ins->capacity);
        c.indicators.assign(rows, -1);
        c.lengths.assign(rows, 0);
        if (c.def.zyl_type == VX_BLOB_TYPE || (ins->in_row && c.def.zyl_type == VX_SHAPE_TYPE))
            continue;
        if (const int rc = bind_column(stream, ins, c, i + 1); rc != 0)
            return rc;
    }
    return ins->state_id != 0 ? bind_state(stream, ins) : 0;
}

/* A normalized layer: each shape's rows are written when its row comes, the business rows
 * in their batches. */
bool normalized_shapes(const DB_STREAM* stream)
{
    return stream->layer != nullptr &&
           db_layer_storage_kind(stream->layer->eflags) == DB_STORAGE_NORMALIZED;
}

/* The feature writes of the insert's shapes, prepared for its layout. */
int prepare_features(DB_STREAM* stream, DB_INSERT* ins)
{
    int rc = db_init_insert_feature(stream);
    if (rc != 0)
        return rc;
    if (ins->single_row || normalized_shapes(stream))
        return db_bind_insert_update_feature(stream, ins->shape_column, &ins->shape, 1);
    /* the feature batch holds as many rows as the business batch, so that both go out
     * together */
    const int32_t asked = stream->spec.max_array_size;
    stream->spec.max_array_size = ins->capacity;
    rc = db_allocate_feature_array(stream);
    stream->spec.max_array_size = asked;
    stream->shape_column = ins->shape_column;
    /* a full business batch sends the feature batch with it (one query); one row more of
     * room keeps the feature batch from going out alone just before, on the same row */
    if (rc == 0)
        stream->feature_write.capacity = ins->capacity + 1;
    return rc;
}

int set_up_rows(DB_STREAM* stream, int16_t count, const VX_COLUMN_DEF* defs, int32_t buffered)
{
    DB_INSERT* ins = stream->insert;
    if (count != static_cast<int16_t>(ins->names.size()))
        return VX_INVALID_PARAM_VALUE;
    ins->columns.assign(static_cast<size_t>(count), DbInsertColumn{});
    bool has_blob = false, has_raster = false;
    for (int16_t i = 0; i < count; ++i) {
        DbInsertColumn& c = ins->columns[static_cast<size_t>(i)];
        c.def = defs[i];
        if (defs[i].zyl_type == VX_RASTER_TYPE) {
            c.width = 4; /* its raster id; the row goes alone, its tiles follow it */
            c.type = DB_ORA_INTEGER;
            has_raster = true;
        } else if (const int rc = column_form(defs[i], &c.width, &c.type); rc != 0) {
            return rc;
        }
        has_blob = has_blob || defs[i].zyl_type == VX_BLOB_TYPE;
        if (defs[i].zyl_type == VX_SHAPE_TYPE && ins->shape_column < 0)
            ins->shape_column = i;
    }
    /* a shape needs the layer that hands out its feature id */
    if (ins->shape_column >= 0 && stream->layer == nullptr)
        return VX_LAYER_NOT_FOUND;
    ins->in_row = ins->shape_column >= 0 &&
                  db_layer_storage_kind(stream->layer->eflags) == DB_STORAGE_EXTERNAL;
    ins->features = ins->shape_column >= 0 && !ins->in_row;
    /* geometry objects of the row itself travel buffered in the COPY form, which has no state
     * column: a state's rows of them go one by one through the INSERT, which has */
    ins->single_row =
        has_blob || has_raster || buffered == 0 || (ins->in_row && ins->state_id != 0);
    ins->capacity = 1;
    if (!ins->single_row) {
        int32_t width = 0;
        if (const int rc = db_insert_row_width(count, defs, &width); rc != 0)
            return rc;
        const int32_t max =
            stream->insert_array_size > 0 ? stream->insert_array_size : stream->spec.max_array_size;
        ins->capacity = db_insert_batch_rows(width, stream->spec.attribute_bytes, max);
    }
    stream->insert_batch_rows = ins->capacity;
    stream->insert_has_lob = has_blob ? 1 : 0;
    int rc = bind_columns(stream, ins);
    if (rc == 0 && ins->features)
        rc = prepare_features(stream, ins);
    if (rc == 0 && ins->in_row) {
        const std::string name = ":a" + std::to_string(ins->shape_column + 1);
        db_sda_drop_buffered(&stream->query_sda);
        rc = db_sqltype_init_array_insert(stream, name.c_str());
        stream->shape_column = ins->shape_column;
        if (rc == 0 && ins->anno.count() > 0)
            rc = db_sqltype_anno_bind(stream, &stream->query_sda, &ins->anno);
    }
    if (rc != 0)
        return rc;
    ins->rows = 0;
    stream->insert_rows = 0;
    stream->insert_rows_since_commit = 0;
    stream->array_flushed = 0;
    stream->array_insert_active = 1;
    return 0;
}

/* A value too large for its column, as the DBMS refuses one (22001: 12899). */
int refuse_long_string(DB_STREAM* stream, const VX_COLUMN_DEF& d, size_t length)
{
    char text[200];
    std::snprintf(text, sizeof text, "value too large for column %.32s (actual: %zu, maximum: %d)",
                  d.column_name, length, d.size);
    DB_ORACLE_ERROR rec{};
    const int code = db_pq_error_to_dbms("22001", text, nullptr, &rec);
    db_stream_set_dbms_error(stream, rec);
    return code;
}

/* Row values into slot `row` of the columns' arrays (the shape column's feature id is the
 * caller's). */
void copy_row(DB_INSERT* ins, int32_t row, const int16_t* indicators, void** values)
{
    const auto r = static_cast<size_t>(row);
    for (size_t i = 0; i < ins->columns.size(); ++i) {
        DbInsertColumn& c = ins->columns[i];
        if (c.def.zyl_type == VX_BLOB_TYPE || c.def.zyl_type == VX_SHAPE_TYPE)
            continue;
        if (indicators[i] == kNullIndicator) {
            c.indicators[r] = -1;
            c.lengths[r] = 0;
            continue;
        }
        c.indicators[r] = 0;
        char* slot = c.values.data() + r * static_cast<size_t>(round8(c.width));
        const void* v = values[i];
        if (c.def.zyl_type == VX_STRING_TYPE) {
            const size_t n = std::strlen(static_cast<const char*>(v)); /* checked */
            std::memcpy(slot, v, n);
            slot[n] = '\0';
            c.lengths[r] = static_cast<uint16_t>(n);
        } else if (c.def.zyl_type == VX_DATE_TYPE) {
            db_tm_to_oracle_date(static_cast<const struct tm*>(v),
                                 reinterpret_cast<uint8_t*>(slot));
            c.lengths[r] = DB_ORACLE_DATE_SIZE;
        } else if (c.def.zyl_type == VX_RASTER_TYPE) {
            const int32_t id = static_cast<const VX_RASTERATTR*>(v)->raster_id;
            std::memcpy(slot, &id, sizeof id);
            c.lengths[r] = sizeof id;
        } else {
            std::memcpy(slot, v, static_cast<size_t>(c.width));
            c.lengths[r] = static_cast<uint16_t>(c.width);
        }
    }
}

void set_fid(DB_INSERT* ins, int32_t row, int32_t fid, bool present)
{
    DbInsertColumn& c = ins->columns[static_cast<size_t>(ins->shape_column)];
    const auto r = static_cast<size_t>(row);
    ins->last_fid = present ? fid : 0;
    c.indicators[r] = present ? 0 : -1;
    c.lengths[r] = present ? 4 : 0;
    std::memcpy(c.values.data() + r * static_cast<size_t>(round8(c.width)), &fid, sizeof fid);
}

/* The outcome of a batch still going out (0 when none): a failure took the rows buffered
 * since with it. */
int settle_rows(DB_STREAM* stream)
{
    DB_INSERT* ins = stream->insert;
    if (!ins->features || stream->feature_write.sent_ahead == 0)
        return 0;
    const int rc = db_feature_array_settle(stream);
    if (rc != 0) {
        ins->rows = 0;
        stream->insert_rows = 0;
    }
    return stream_failure(stream, rc);
}

/* The area autolock of a batch of a table with its shapes in its own column over area
 * (system units), added (1) or removed (0), as a feature batch takes it: none for a stream
 * without autolock, for a batch of NULL shapes alone, or without the server's callback. */
int lock_batch_area(DB_STREAM* stream, const int32_t area[4], int32_t add)
{
    DB_CONTEXT* ctx = stream->context;
    if (stream->no_autolock || ctx->autolock_callback == nullptr || area[0] > area[2])
        return 0;
    return ctx->autolock_callback(ctx->callbacks.server_connection, stream->layer->layer_id,
                                  area[0], area[1], area[2], area[3], add);
}

/* The buffered rows of a table with its shapes in its own column, written under the area
 * autolock of their shapes; a refused lock drops the batch's rows and is its code. */
int execute_rows_in_table(DB_STREAM* stream)
{
    DB_INSERT* ins = stream->insert;
    int32_t area[4];
    std::memcpy(area, ins->batch_area, sizeof area);
    const int32_t empty_area[4] = {2147483647, 2147483647, 0, 0};
    std::memcpy(ins->batch_area, empty_area, sizeof empty_area);
    const double empty[4] = {2147483647.0, 2147483647.0, 0.0, 0.0};
    int rc = lock_batch_area(stream, area, 1);
    if (rc != 0) {
        db_sda_drop_buffered(&stream->query_sda);
        std::memcpy(ins->batch_plane, empty, sizeof empty);
        db_stream_copy_ctx_error(stream->context, stream);
        return rc;
    }
    DB_SDA_BATCH part{&stream->query_sda, -1, nullptr, nullptr};
    int32_t failed = -1;
    rc = db_sda_execute_together(&part, 1, &failed);
    if (rc == 0)
        db_edit_envelope_widen(stream->edit_envelope, ins->batch_plane);
    std::memcpy(ins->batch_plane, empty, sizeof empty);
    lock_batch_area(stream, area, 0);
    return stream_failure(stream, rc);
}

/* The buffered business rows, written alone. */
int execute_rows(DB_STREAM* stream)
{
    DB_INSERT* ins = stream->insert;
    if (ins->rows == 0)
        return 0;
    if (const int settled = settle_rows(stream); settled != 0)
        return settled;
    const int32_t rows = ins->rows;
    ins->rows = 0; /* written or, on failure, rolled back with their transaction */
    stream->insert_rows = 0;
    if (ins->in_row)
        return execute_rows_in_table(stream);
    const int rc = db_sda_execute_nrows(&stream->query_sda, rows);
    if (rc == 0)
        stream->array_flushed = 1;
    return stream_failure(stream, rc);
}

/* Everything buffered: the feature batch with the business rows in one query, or the
 * business rows alone. */
int flush_rows(DB_STREAM* stream)
{
    DB_INSERT* ins = stream->insert;
    int rc = 0;
    if (ins->features && !normalized_shapes(stream) &&
        (db_feature_array_rows(stream) > 0 || ins->rows > 0)) {
        const int32_t rows = ins->rows;
        ins->rows = 0;
        stream->insert_rows = 0;
        rc = stream_failure(stream, db_feature_array_flush_with(stream, &stream->query_sda, rows));
    } else {
        rc = execute_rows(stream);
    }
    stream->array_flushed = 0;
    return rc;
}

int commit_rows(DB_STREAM* stream)
{
    if (const int settled = settle_rows(stream); settled != 0)
        return settled; /* nothing is committed before the batch's outcome is known */
    if (db_oci_commit(stream->context) != 0) {
        db_stream_set_dbms_error(stream, db_ctx_oci_error(stream->context));
        return VX_DBMS_ERROR;
    }
    stream->insert_rows_since_commit = 0;
    return 0;
}

/* A buffered row: its shape into the feature batch, its values into the next slot, and the
 * batch written when full or when the autocommit interval is reached. */
/* The row's shape as the bound geometry object of the table's own column (a NULL shape: a
 * NULL value). */
int object_of_row(DB_STREAM* stream, const int16_t* indicators, void** values)
{
    const int16_t sc = stream->insert->shape_column;
    const bool null = indicators[sc] == kNullIndicator;
    stream->feature = null ? nullptr : static_cast<FEATURE_STRUCT*>(values[sc]);
    int rc = db_sqltype_buffer_feature(stream, &stream->query_sda, null ? 1 : 0);
    if (rc == 0 && stream->insert->anno.count() > 0)
        rc = db_sqltype_anno_set_values(stream, &stream->query_sda, &stream->insert->anno,
                                        stream->feature);
    return rc;
}

/* A buffered row of a table with its shapes in its own column: the values bound now go into
 * the statement's COPY input (the object's bytes among them); the batch is written when full
 * or when the autocommit interval is reached. A refused value leaves the rows before it. */
int buffer_row_in_table(DB_STREAM* stream, const int16_t* indicators, void** values)
{
    DB_INSERT* ins = stream->insert;
    DB_CONTEXT* ctx = stream->context;
    copy_row(ins, 0, indicators, values);
    int rc = object_of_row(stream, indicators, values);
    double plane[4];
    if (rc == 0)
        rc = db_sqltype_shape_envelope(stream, stream->feature, plane);
    if (rc == 0)
        rc = db_sda_buffer_row(&stream->query_sda);
    if (rc != 0)
        return stream_failure(stream, rc);
    db_edit_envelope_widen(ins->batch_plane, plane);
    if (const FEATURE_STRUCT* f = stream->feature; f != nullptr && f->numofpts > 0) {
        ins->batch_area[0] = std::min(ins->batch_area[0], f->envelope.minx);
        ins->batch_area[1] = std::min(ins->batch_area[1], f->envelope.miny);
        ins->batch_area[2] = std::max(ins->batch_area[2], f->envelope.maxx);
        ins->batch_area[3] = std::max(ins->batch_area[3], f->envelope.maxy);
    }
    ++ins->rows;
    stream->insert_rows = ins->rows;
    ++stream->insert_rows_since_commit;
    const bool due = db_trans_autocommit_due(ctx);
    if (ins->rows < ins->capacity && !due)
        return 0;
    if ((rc = execute_rows(stream)) != 0)
        return rc;
    return due ? commit_rows(stream) : 0;
}

/* A normalized layer's shape written at once (its rows and tiles in one query). */
int normalized_shape(DB_STREAM* stream, int32_t* fid)
{
    DB_INSERT* ins = stream->insert;
    ins->shape = *stream->feature; /* the bound record: the caller's keeps its fid */
    stream->feature = &ins->shape;
    const int rc = db_execute_insert_feature(stream, fid);
    if (rc != 0) {
        /* the business rows buffered are dropped (buffer_row): the shapes written for them go
         * too, so that no feature stays without its row */
        db_sda_drop_buffered(&stream->query_sda);
        db_rollback(stream->context);
    }
    return rc;
}

int buffer_row(DB_STREAM* stream, const int16_t* indicators, void** values)
{
    DB_INSERT* ins = stream->insert;
    DB_CONTEXT* ctx = stream->context;
    int rc = 0;
    if (ins->in_row)
        return buffer_row_in_table(stream, indicators, values);
    if (stream->array_flushed && ins->rows > 0) {
        /* the feature rows of the rows buffered went out on their own: their business rows
         * follow before this row joins */
        if ((rc = execute_rows(stream)) != 0)
            return rc;
        if (db_trans_autocommit_due(ctx) && (rc = commit_rows(stream)) != 0)
            return rc;
        stream->array_flushed = 0;
    }
    const int16_t sc = ins->shape_column;
    int32_t fid = 0;
    const bool shape = sc >= 0 && indicators[sc] != kNullIndicator;
    if (shape) {
        stream->feature = static_cast<FEATURE_STRUCT*>(values[sc]);
        stream->shape_column = sc;
        if (stream->sdo_bind != nullptr)
            stream->sdo_bind->refused = 0;
        rc = normalized_shapes(stream) ? normalized_shape(stream, &fid)
                                       : db_feature_array_add(stream, &fid);
        if (rc != 0) {
            /* a failed batch took the rows buffered with it; a refused shape of its own row
             * (the SQL kind's object) leaves them */
            if (stream->sdo_bind == nullptr || !stream->sdo_bind->refused) {
                ins->rows = 0;
                stream->insert_rows = 0;
            }
            return stream_failure(stream, rc);
        }
        /* the batch went out before this shape joined the next one: the business rows of
         * its features follow now, before this row (whose feature is not written yet) */
        if (stream->array_flushed && ins->rows > 0 && db_feature_array_rows(stream) > 0) {
            if ((rc = execute_rows(stream)) != 0)
                return rc;
            if (db_trans_autocommit_due(ctx) && (rc = commit_rows(stream)) != 0)
                return rc;
            stream->array_flushed = 0;
        }
    }
    copy_row(ins, ins->rows, indicators, values);
    if (sc >= 0)
        set_fid(ins, ins->rows, fid, shape);
    ++ins->rows;
    stream->insert_rows = ins->rows;
    ++stream->insert_rows_since_commit;
    if (ins->rows >= ins->capacity) {
        if ((rc = flush_rows(stream)) != 0)
            return rc;
        return db_trans_autocommit_due(ctx) ? commit_rows(stream) : 0;
    }
    if (db_trans_autocommit_due(ctx)) {
        rc = flush_rows(stream);
        return rc == 0 ? commit_rows(stream) : rc;
    }
    return 0;
}

/* The blob values of a single row, bound as they are (bytea, or text for a text column). */
int bind_blobs(DB_STREAM* stream, const int16_t* indicators, void** values)
{
    DB_INSERT* ins = stream->insert;
    for (size_t i = 0; i < ins->columns.size(); ++i) {
        DbInsertColumn& c = ins->columns[i];
        if (c.def.zyl_type != VX_BLOB_TYPE)
            continue;
        const auto* blob = static_cast<const VX_BLOB_INFO*>(values[i]);
        const bool null = indicators[i] == kNullIndicator || blob == nullptr;
        c.indicators[0] = null ? -1 : 0;
        const std::string name = ":a" + std::to_string(i + 1);
        void* data = null ? nullptr : blob->blob_buffer;
        const int32_t length = null ? 0 : blob->blob_length;
        /* a text column (CLOB) takes the bytes as text, any other as bytea */
        const bool text = i < ins->types.size() && pq_text_like(ins->types[i]);
        const int rc =
            db_sda_bind_by_name(&stream->query_sda, name.c_str(), data, length,
                                text ? DB_ORA_CLOB : DB_ORA_LONG_RAW, c.indicators.data(), nullptr);
        if (rc != 0) {
            db_debug("S_bind_column OCI Bind Error (%d).\n", rc);
            db_stream_set_dbms_error(stream, db_sda_oci_error(&stream->query_sda));
            return VX_DBMS_ERROR;
        }
    }
    return 0;
}

int single_row(DB_STREAM* stream, const int16_t* indicators, void** values)
{
    DB_INSERT* ins = stream->insert;
    copy_row(ins, 0, indicators, values);
    int rc = bind_blobs(stream, indicators, values);
    if (rc != 0)
        return rc;
    const int16_t sc = ins->shape_column;
    if (sc >= 0 && ins->in_row) {
        if ((rc = object_of_row(stream, indicators, values)) != 0)
            return stream_failure(stream, rc);
    } else if (sc >= 0) {
        const bool shape = indicators[sc] != kNullIndicator;
        int32_t fid = 0;
        if (shape) {
            ins->shape = *static_cast<const FEATURE_STRUCT*>(values[sc]);
            if ((rc = db_execute_insert_feature(stream, &fid)) != 0)
                return stream_failure(stream, rc);
        }
        set_fid(ins, 0, fid, shape);
    }
    rc = db_sda_execute_nrows(&stream->query_sda, 1);
    if (rc != 0)
        db_debug("DB_execute_insert_table OCI Execute Error (%d).\n",
                 stream->context->error.ext_error);
    else if (ins->in_row)
        rc = db_sqltype_extend_envelope(stream, stream->feature);
    return stream_failure(stream, rc);
}

bool locks_new_rows(const DB_STREAM* stream)
{
    return (stream->row_lock.flags & kRowLockNewRows) != 0 && stream->row_lock.possible != 0;
}

/* The new row's ids into the auto log, and its row id locked when the stream locks new
 * rows. */
int log_and_lock_row(DB_STREAM* stream, const int16_t* indicators, void** values)
{
    const bool lock = locks_new_rows(stream);
    const bool by_row_id =
        lock || (stream->auto_log && (stream->auto_logfile.flags & kLogOfRegisteredTable) != 0);
    if (!stream->auto_log && !lock)
        return 0;
    const DB_INSERT* ins = stream->insert;
    int32_t row_id = 0;
    if (by_row_id) {
        std::vector<const char*> names;
        std::vector<int32_t> types;
        for (size_t i = 0; i < ins->names.size(); ++i) {
            names.push_back(ins->names[i].c_str());
            types.push_back(ins->columns[i].def.zyl_type);
        }
        const char* column = lock ? stream->row_lock.registration.rowid_column
                                  : stream->auto_logfile.registration.rowid_column;
        const int rc = db_row_id_of_values(names.data(), types.data(),
                                           static_cast<int32_t>(names.size()), column, indicators,
                                           values, &row_id);
        if (rc != 0)
            return rc;
    }
    const int32_t fid = ins->shape_column >= 0 ? ins->last_fid : 0;
    int rc = db_log_written_ids(stream, &fid, fid != 0 ? 1 : 0, &row_id, row_id > 0 ? 1 : 0);
    if (rc != 0 || !lock || row_id <= 0)
        return rc;
    int32_t failed = 0;
    return DB_row_lock_add(stream, 1, &row_id, -1, nullptr, &failed);
}

} // namespace

int db_insert_row_width(int16_t count, const VX_COLUMN_DEF* defs, int32_t* width)
{
    int32_t w = 0;
    for (int16_t i = 0; i < count; ++i) {
        int32_t size = 0, type = 0;
        if (const int rc = column_form(defs[i], &size, &type); rc != 0)
            return rc;
        if (defs[i].zyl_type == VX_BLOB_TYPE) {
            db_debug("S_allocate_insert_array::Invalid column data type (%d)\n", defs[i].zyl_type);
            return VX_WRONG_COLUMN_TYPE;
        }
        w += round8(size);
    }
    *width = w;
    return 0;
}

int32_t db_insert_batch_rows(int32_t width, int32_t attribute_bytes, int32_t max_rows)
{
    const int32_t n = attribute_bytes / (width + 4);
    return std::max(n < max_rows ? n - 1 : max_rows, 1);
}

int db_insert_check_values(DB_STREAM* stream, const int16_t* indicators, void** values)
{
    const DB_INSERT* ins = stream->insert;
    for (size_t i = 0; i < ins->columns.size(); ++i) {
        const VX_COLUMN_DEF& d = ins->columns[i].def;
        if (indicators[i] == kNullIndicator)
            continue;
        if (values[i] == nullptr)
            return VX_INVALID_POINTER;
        if (d.zyl_type != VX_STRING_TYPE)
            continue;
        const size_t length = std::strlen(static_cast<const char*>(values[i]));
        if (d.size >= 0 && length > static_cast<size_t>(d.size))
            return refuse_long_string(stream, d, length); /* refused whole, never cut */
    }
    return 0;
}

void db_insert_free(DB_STREAM* stream)
{
    if (stream == nullptr || stream->insert == nullptr)
        return;
    if (stream->insert->features)
        db_feature_array_free(stream);
    if (stream->insert->in_row)
        db_sda_drop_buffered(&stream->query_sda);
    delete stream->insert;
    stream->insert = nullptr;
    stream->insert_rows = 0;
    stream->insert_batch_rows = 0;
    stream->insert_has_lob = 0;
}

ZYL_BEGIN_DECLS

int DB_stream_init_insert_table(DB_STREAM* stream, const char* table,
                                const REGISTRATION* registration, int32_t state_id, int16_t count,
                                char** columns, DB_AUTOLOCK_CALLBACK autolock)
{
    if (stream == nullptr || stream->context == nullptr || table == nullptr ||
        registration == nullptr || (count > 0 && columns == nullptr))
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    /* a state's rows go to the adds table of a multiversioned table */
    if (state_id != 0 && (registration->registration_id == 0 ||
                          (registration->object_flags & kMultiversionObject) == 0))
        return VX_TABLE_NOT_MULTIVERSION;
    /* the locks of new rows are written with each row, unbuffered: a flush at the stream's
     * close would come after the insert's commit, in a transaction of its own that would hold
     * the table's row-lock advisory lock until the connection's next commit */
    if (registration->registration_id != 0 && (stream->row_lock.flags & kRowLockNewRows) != 0) {
        const int rc = DB_row_lock_init(stream, registration, 0, kInsertOperation, 0, 0);
        if (rc != 0)
            return rc;
    }
    return db_guard([&]() {
        return set_up_insert(stream, table, *registration, state_id, count, columns, autolock);
    });
}

int DB_stream_init_array_insert(DB_STREAM* stream, int16_t count, const VX_COLUMN_DEF* defs,
                                int32_t array)
{
    if (stream == nullptr || defs == nullptr || stream->insert == nullptr)
        return VX_INVALID_POINTER;
    if (stream->array_insert_active)
        return 0;
    return db_guard([&]() { return set_up_rows(stream, count, defs, array); });
}

int DB_stream_execute_insert_table(DB_STREAM* stream, const int16_t* indicators, void** values,
                                   int32_t array, int32_t log_descriptor)
{
    if (stream == nullptr || indicators == nullptr || values == nullptr ||
        stream->insert == nullptr || !stream->array_insert_active)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    int rc = db_update_auto_log(stream, log_descriptor);
    if (rc == 0 && locks_new_rows(stream) && !stream->row_lock.ready)
        rc = DB_row_lock_init(stream, nullptr, 0, kInsertOperation, 0, 0);
    /* a refused row leaves the rows buffered before it as they were */
    if (rc == 0)
        rc = db_insert_check_values(stream, indicators, values);
    if (rc == 0)
        rc = db_guard([&]() {
            if (array != 0 && !stream->insert->single_row)
                return buffer_row(stream, indicators, values);
            return single_row(stream, indicators, values);
        });
    if (rc == 0)
        rc = log_and_lock_row(stream, indicators, values);
    if (rc == 0 || stream->feature_write.sent_ahead == 0)
        return rc;
    /* a batch still going out came before this row: its failure is the one to report */
    const int settled = DB_stream_settle_inserts(stream);
    return settled != 0 ? settled : rc;
}

int DB_stream_flush_buffered_inserts(DB_STREAM* stream)
{
    if (stream == nullptr || stream->context == nullptr)
        return VX_INVALID_POINTER;
    if (stream->insert != nullptr && stream->array_insert_active) {
        int rc = db_guard([&]() { return flush_rows(stream); });
        if (rc == 0) /* the last batch may have gone out ahead */
            rc = DB_stream_settle_inserts(stream);
        if (rc != 0)
            return rc;
    }
    return DB_trans_auto_commit_control(stream->context);
}

void DB_stream_set_insert_ahead(DB_STREAM* stream, int32_t on)
{
    if (stream != nullptr && stream->insert != nullptr && stream->insert->features)
        db_feature_array_set_ahead(stream, on != 0 && VXS_lever_off("insert_ahead") == 0 ? 1 : 0);
}

int DB_stream_settle_inserts(DB_STREAM* stream)
{
    if (stream == nullptr || stream->insert == nullptr)
        return 0;
    /* a failure: the batch went with its transaction, and the rows buffered since with it */
    return db_guard([&]() { return settle_rows(stream); });
}

int DB_envelope_get_insert(DB_STREAM* stream, const int16_t* indicators, void** values,
                           ENVELOPE* out, int32_t* layer_id)
{
    if (stream == nullptr || indicators == nullptr || values == nullptr || out == nullptr ||
        layer_id == nullptr)
        return VX_INVALID_POINTER;
    const DB_INSERT* ins = stream->insert;
    const int16_t sc = ins != nullptr ? ins->shape_column : -1;
    if (sc < 0 || indicators[sc] == kNullIndicator || stream->layer == nullptr ||
        values[sc] == nullptr)
        return 0;
    *out = static_cast<const FEATURE_STRUCT*>(values[sc])->envelope;
    *layer_id = stream->layer->layer_id;
    return 0;
}

ZYL_END_DECLS
