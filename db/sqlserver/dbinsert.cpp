/*
 * db/sqlserver/dbinsert.cpp
 *    Stream inserts of business rows with their shapes (see dbinsert.h).
 */
#include "db/sqlserver/dbinsert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <string>
#include <vector>

#include "common/anno.h"
#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dbfeat.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/common/dblogopen_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbregtable_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

namespace {

// These masks belong to different fields: kLayerObject, kRasterObject and kRowLocking are tested
// against a registration's object_flags, kInsertPrivilege against a layer's privileges and
// kAnnotationLayer against a layer's eflags.
constexpr int32_t kLayerObject = 4;
constexpr int32_t kRasterObject = 0x40;
constexpr int32_t kRowLocking = 0x20;
constexpr int32_t kInsertPrivilege = 8;
constexpr int32_t kAnnotationLayer = 0x200000;
constexpr size_t kMessageSize = 512;


/* The 22018 rule: a failed value conversion names the target table in its message. */
int insert_failed(DB_STREAM* stream, int rc)
{
    // Codes other than VX_DBMS_ERROR, 0 among them, pass through unchanged, so callers can wrap a
    // result without testing it first.
    if (rc != VX_DBMS_ERROR)
        return rc;
    char native[16];
    std::snprintf(native, sizeof native, "%d", stream->error.ext_error);
    if (std::strcmp(native, "22018") != 0)
        return rc;
    std::string text = std::string(stream->error.err_msg1) + " (" + stream->target_database +
                       "." + stream->target_owner + "." + stream->target_table + ")";
    // The text is cut to fit err_msg1 with its terminator: with a 512-byte field at most 511
    // characters stay. The table name stands at the end, so a long server message costs part of
    // the name and not the other way round.
    text.resize(std::min(text.size(), std::min(kMessageSize, sizeof stream->error.err_msg1) - 1));
    std::memcpy(stream->error.err_msg1, text.c_str(), text.size() + 1);
    return rc;
}

// Executes the parameter sets bound so far to the insert cursor, one row or a whole batch. It does
// not roll back on failure; db_stream_flush_inserts and insert_row do that, because they also have
// the row counters to put right.
int execute_business_rows(DB_STREAM* stream)
{
    const int rc = stream->cursors[DB_STREAM_INSERT_CURSOR]->m_ExecuteOne();
    return rc != 0 ? insert_failed(stream, rc) : 0;
}

/* The insert parsed again with the parameter types of the column definitions, so that its
 * parameter sets are laid out before the first row is bound. */
int parse_typed_insert(DB_STREAM* stream)
{
    // The text was kept by DB_stream_init_insert_table, which must therefore have run on this
    // stream before.
    const char* sql = stream->statement_texts[0];
    if (sql == nullptr)
        return VX_INVALID_POINTER;
    std::vector<DB_PARAM_TYPE> types;
    for (int16_t i = 0; i < stream->write_column_count; ++i) {
        const VX_COLUMN_DEF& d = stream->write_columns[i];
        // The business table stores a shape or a raster as an integer, so its parameter is
        // declared as one; bind_checked_values supplies the matching number.
        const int32_t t = d.zyl_type == VX_SHAPE_TYPE || d.zyl_type == VX_RASTER_TYPE
                              ? VX_INTEGER_TYPE
                              : d.zyl_type;
        /* a string parameter's size counts its terminator: a value of the column's full size
         * must reach the table whole */
        types.push_back(DB_PARAM_TYPE{t, d.zyl_type == VX_STRING_TYPE ? d.size + 1 : 0});
    }
    // The state parameter comes last. db_stream_make_insert_text puts its column last and
    // bind_checked_values binds it at count + 1, so the three places must keep the same order.
    if (stream->state_id != 0)
        types.push_back(DB_PARAM_TYPE{VX_INTEGER_TYPE, 0});
    DbCursor* c = stream->cursors[DB_STREAM_INSERT_CURSOR];
    const int rc = c->m_ParseWithParams(stream->context, stream, sql,
                                        static_cast<int32_t>(types.size()), types.data(), 0);
    if (rc == 0)
        c->m_CopyWhenBatched();
    return rc;
}

// The bits of a logfile's flags that decide which ids it takes. The feature bit is tested first in
// db_stream_auto_log_ids, so a logfile with both bits set receives feature ids.
constexpr int32_t kLogOfFeatures = 4, kLogOfRegisteredTable = 2;


/* Logs the written row's ids into the bound logfile: its feature id (fid, 0 none) and, for a
 * logfile of a registered table, its row id. */
int auto_log_row(DB_STREAM* stream, int32_t fid, const int16_t* indicators, void** values)
{
    int32_t row_id = 0;
    if ((stream->logfile.flags & kLogOfRegisteredTable) != 0) {
        // The column's index is searched for once and then kept in the stream;
        // DB_stream_set_auto_log sets it back to -1 when another logfile is bound.
        if (stream->log_rowid_column < 0) {
            for (int16_t i = 0; i < stream->write_column_count; ++i)
                if (db_name_compare(stream->context,
                                    db_unqualified_name(stream->write_columns[i].column_name),
                                    stream->logfile.registration.rowid_column) == 0) {
                    stream->log_rowid_column = i;
                    break;
                }
            // The row id is taken from the values the client inserts, so the insert must name the
            // logfile's row id column itself.
            if (stream->log_rowid_column < 0)
                return VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
        }
        const int16_t k = stream->log_rowid_column;
        if (indicators[k] != 1)
            row_id = db_value_as_int32(stream->write_columns[k].zyl_type, values[k]);
    }
    // A count of 0 stands for "no such id": a row without a shape adds nothing to a logfile of
    // features.
    return db_stream_auto_log_ids(stream, &fid, fid != 0 ? 1 : 0, &row_id,
                                  (stream->logfile.flags & kLogOfRegisteredTable) != 0 ? 1 : 0);
}

}  // namespace

// Cuts at the last full stop: "owner.roads.shape" gives "shape", and a name without a full stop
// comes back whole. The result points into the argument and lives only as long as it does; name
// must not be null.
const char* db_unqualified_name(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : name;
}

// The type must describe what v really points to, since it alone decides how the bytes are read. A
// type that is not numeric gives 0, and v is then not read at all.
double db_value_as_double(int32_t type, const void* v)
{
    switch (type) {
    case VX_SMALLINT_TYPE: return *static_cast<const int16_t*>(v);
    case VX_INTEGER_TYPE: return *static_cast<const int32_t*>(v);
    case VX_FLOAT_TYPE: return *static_cast<const float*>(v);
    case VX_DOUBLE_TYPE: return *static_cast<const double*>(v);
    default: return 0;
    }
}

// Going through double loses nothing for integers, as a double holds each 32-bit value exactly.
// Fractions are dropped, so 7.9 gives 7 and -7.9 gives -7. A float or double must lie within the
// 32-bit range, because the conversion is undefined outside it.
int32_t db_value_as_int32(int32_t type, const void* v)
{
    return static_cast<int32_t>(db_value_as_double(type, v)); /* toward zero */
}

// Adds ids to the bound logfile, which holds one kind only: a logfile of features takes fids and
// ignores row_ids, another takes row_ids. Without a bound logfile, or with no id of the right
// kind, it does nothing and returns 0.
int db_stream_auto_log_ids(DB_STREAM* stream, const int32_t* fids, int32_t fid_count,
                           const int32_t* row_ids, int32_t row_count)
{
    if (!stream->auto_log)
        return 0;
    int rc = 0;
    if ((stream->logfile.flags & kLogOfFeatures) != 0) {
        if (fids != nullptr && fid_count > 0)
            rc = DB_log_add_id_list(stream->context, stream->log_descriptor, fids, fid_count);
    } else if (row_ids != nullptr && row_count > 0) {
        rc = DB_log_add_id_list(stream->context, stream->log_descriptor, row_ids, row_count);
    }
    // The log call is given the context and not the stream, so its error record is copied over for
    // callers that read the stream's.
    if (rc == VX_DBMS_ERROR || rc == VX_INVALID_SQL)
        db_stream_copy_ctx_error(stream->context, stream);
    return rc;
}

// The annotation record is reachable only through the buffer, so it must be freed first. The
// pointer is then cleared, which makes a second call harmless.
void db_stream_free_shape_buffer(DB_STREAM* stream)
{
    if (stream->shape_buffer == nullptr)
        return;
    std::free(stream->shape_buffer->anno);
    std::free(stream->shape_buffer);
    stream->shape_buffer = nullptr;
}

// Replaces any earlier buffer with a zeroed one. An annotation record is added only for an
// annotation layer; elsewhere anno stays null and db_stream_copy_shape drops the row's annotation.
// If the second allocation fails, the buffer stays in the stream with a null anno, and the next
// db_stream_free_shape_buffer releases it.
int db_stream_alloc_shape_buffer(DB_STREAM* stream)
{
    db_stream_free_shape_buffer(stream);
    stream->shape_buffer = static_cast<FEATURE_STRUCT*>(std::calloc(1, sizeof(FEATURE_STRUCT)));
    if (stream->shape_buffer == nullptr)
        return VX_OUT_OF_SVMEM;
    const LAYER* layer = stream->current_layer;
    if (layer != nullptr && (layer->eflags & kAnnotationLayer) != 0) {
        stream->shape_buffer->anno =
            static_cast<ANNO_STRUCT*>(std::calloc(1, sizeof(ANNO_STRUCT)));
        if (stream->shape_buffer->anno == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    return 0;
}

/* The row's shape into the stream's buffer, keeping the buffer's fid and annotation record. */
void db_stream_copy_shape(DB_STREAM* stream, const FEATURE_STRUCT* row)
{
    // The assignment of the whole struct would overwrite two things the stream needs: the feature
    // id insert_row has just reserved, and the only pointer to the stream's own annotation record.
    // Both are saved here and put back after it.
    FEATURE_STRUCT* buffer = stream->shape_buffer;
    const int32_t fid = buffer->fid;
    ANNO_STRUCT* anno = buffer->anno;
    *buffer = *row;
    buffer->fid = fid;
    buffer->anno = anno;
    if (anno != nullptr) {
        // Clearing first keeps the text of the row before from showing up on a row that has no
        // annotation. Only the text is taken over; the record's other fields stay zero.
        std::memset(anno, 0, sizeof *anno);
        if (row->anno != nullptr)
            std::snprintf(anno->text, sizeof anno->text, "%s", row->anno->text);
    }
}

// Builds the parameterised INSERT. Columns "roads.id" and "name" of table o.roads give "INSERT
// INTO o.roads (id, name) VALUES (?, ?)"; with a state id other than 0 the lists end in ",
// ZYL_STATE_ID" and ", ?". The table name is used as given, so the caller checks it beforehand, as
// DB_stream_init_insert_table does. On failure *out is left alone.
int db_stream_make_insert_text(DB_CONTEXT* ctx, const char* table, int16_t count,
                               char** columns, int32_t state_id, std::string* out)
{
    if (table == nullptr || (count > 0 && columns == nullptr) || out == nullptr)
        return VX_INVALID_POINTER;
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    std::string names, params;
    for (int16_t i = 0; i < count; ++i) {
        const char* column = db_unqualified_name(columns[i]);
        // The name goes into the SQL text unquoted, so it has to pass the identifier rule first.
        if (DB_check_identifier(ctx, column) != 0)
            return VX_INVALID_IDENTIFIER;
        names += (i > 0 ? ", " : "") + std::string(column);
        params += i > 0 ? ", ?" : "?";
    }
    if (state_id != 0) {
        names += ", ZYL_STATE_ID";
        params += ", ?";
    }
    *out = "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + params + ")";
    return 0;
}

// Adds up the space one row takes. *has_blob and *shape_column are written only when such a column
// turns up, so the caller must preset them to 0 and -1. An unknown type ends the count and leaves
// *width unset.
int db_insert_row_width(int16_t count, const VX_COLUMN_DEF* defs, int32_t* width,
                        int32_t* has_blob, int16_t* shape_column)
{
    int32_t w = 0;
    for (int16_t i = 0; i < count; ++i) {
        int32_t size = 0;
        switch (defs[i].zyl_type) {
        case VX_SMALLINT_TYPE: size = 2; break;
        case VX_INTEGER_TYPE: size = 4; break;
        case VX_FLOAT_TYPE: size = 4; break;
        case VX_DOUBLE_TYPE: size = 8; break;
        // One byte more than the column's size, for the terminator.
        case VX_STRING_TYPE: size = defs[i].size + 1; break;
        case VX_BLOB_TYPE: size = 8; *has_blob = 1; break;
        case VX_DATE_TYPE: size = 16; break;
        case VX_SHAPE_TYPE:
            size = 4;
            // With several shape columns the first one is kept.
            if (*shape_column < 0)
                *shape_column = i;
            break;
        case VX_RASTER_TYPE: size = 160; *has_blob = 1; break;
        default:
            db_debug("DB_init_array_insert::Invalid column data type (%d)\n", defs[i].zyl_type);
            return VX_WRONG_COLUMN_TYPE;
        }
        // Each size is rounded up to a multiple of 8 and 4 is added: an integer takes 8 + 4 = 12,
        // a string column of size 20 takes 21, rounded to 24, + 4 = 28, so a row of the two is 40
        // wide.
        w += (size + 7) / 8 * 8 + 4;
    }
    *width = w;
    return 0;
}

// Works out how many rows go out in one execute. With 10000 attribute bytes and a width of 40, q
// is 250: a maximum of 100 gives 100, a maximum of 500 gives 250 - 1 = 249. A row wider than the
// whole space gives q = 0 and so 1 row, as does a width of 0 with a positive maximum. The stream's
// own insert_array_size, when positive, takes the place of the general maximum.
void db_array_insert_set_rows(DB_STREAM* stream, int32_t width)
{
    const int32_t q = width > 0 ? stream->spec.attribute_bytes / width : 0;
    const int32_t max =
        stream->insert_array_size > 0 ? stream->insert_array_size : stream->spec.max_array_size;
    /* rows per execute are at least 1, whatever the stream's figures say */
    stream->insert_rows_per_execute = std::max(q >= max ? max : q - 1, 1);
    stream->insert_buffered_rows = 0;
}

// Looks at the whole row before any of it is bound, so that a bad value in a late column cannot
// leave a parameter set half filled. An indicator of 1 means NULL, and the value pointer of such a
// column is not looked at.
int db_check_input_values(DB_STREAM* stream, const int16_t* indicators, void** values)
{
    for (int16_t i = 0; i < stream->write_column_count; ++i) {
        const VX_COLUMN_DEF& d = stream->write_columns[i];
        if (indicators[i] == 1)
            continue;
        if (d.zyl_type < VX_SMALLINT_TYPE || d.zyl_type > VX_RASTER_TYPE) {
            db_debug("S_set_input_values::Invalid column data type (%d)\n", d.zyl_type);
            return VX_WRONG_COLUMN_TYPE;
        }
        if (values[i] == nullptr)
            return VX_INVALID_POINTER;
        // Only strings have a length to check, and a size of 0 or less sets no limit.
        if (d.zyl_type != VX_STRING_TYPE || d.size <= 0)
            continue;
        const size_t length = std::strlen(static_cast<const char*>(values[i]));
        // The length is in bytes without the terminator: for size 20 a value of 20 bytes passes
        // and one of 21 is refused.
        if (length <= static_cast<size_t>(d.size))
            continue;
        /* refused whole, as the DBMS refuses a value longer than its column */
        char text[160];
        std::snprintf(text, sizeof text, "value too long for column %.32s (%zu bytes, at most %d)",
                      d.column_name, length, d.size);
        DB_DBMS_ERROR rec;
        // 22001 is the SQLSTATE for a string that is too long. The refusal thus reaches the client
        // as a DBMS error, though nothing was sent; PostgreSQL itself would abort the transaction
        // over the failed statement.
        const int code = db_pq_error_to_dbms("22001", text, nullptr, &rec);
        db_set_dbms_error(stream->context, stream, rec);
        return code;
    }
    return 0;
}

namespace {

/* A row's values bound to the prepared statement's current parameter set, once
 * db_check_input_values let them through. */
int bind_checked_values(DB_STREAM* stream, DbCursor* c, const int16_t* indicators, void** values)
{
    const int16_t n = stream->write_column_count;
    int rc = 0;
    for (int16_t i = 0; rc == 0 && i < n; ++i) {
        // Parameters are numbered from 1, columns from 0.
        const int32_t k = i + 1;
        const int32_t type = stream->write_columns[i].zyl_type;
        if (indicators[i] == 1) {
            rc = c->m_SetInt(k, DBSTATUS_S_ISNULL, 0); /* NULL of any parameter type */
            continue;
        }
        const void* v = values[i];
        switch (type) {
        case VX_SMALLINT_TYPE: rc = c->m_SetShort(k, 0, *static_cast<const int16_t*>(v)); break;
        case VX_INTEGER_TYPE: rc = c->m_SetInt(k, 0, *static_cast<const int32_t*>(v)); break;
        case VX_FLOAT_TYPE: rc = c->m_SetFloat(k, 0, *static_cast<const float*>(v)); break;
        case VX_DOUBLE_TYPE: rc = c->m_SetDouble(k, 0, *static_cast<const double*>(v)); break;
        case VX_STRING_TYPE: rc = c->m_SetString(k, 0, static_cast<const char*>(v)); break;
        case VX_BLOB_TYPE: rc = c->m_SetBlob(k, 0, static_cast<const VX_BLOB_INFO*>(v)); break;
        case VX_DATE_TYPE: {
            DBTIMESTAMP ts{};
            db_tm_to_timestamp(static_cast<const struct tm*>(v), &ts);
            ts.fraction = 0;
            rc = c->m_SetDate(k, 0, ts);
            break;
        }
        case VX_SHAPE_TYPE:
            // The business row gets only the feature id held by the stream's buffer. The shape
            // itself stays in that buffer, from which insert_row hands it to
            // db_execute_insert_feature, so the copy has to come before that call.
            db_stream_copy_shape(stream, static_cast<const FEATURE_STRUCT*>(v));
            rc = c->m_SetLong(k, 0, stream->shape_buffer->fid);
            break;
        // The value is read as an array of 32-bit integers, and its fourth one is what the row
        // stores.
        case VX_RASTER_TYPE: rc = c->m_SetInt(k, 0, static_cast<const int32_t*>(v)[3]); break;
        default:
            db_debug("S_set_input_values::Invalid column data type (%d)\n", type);
            return VX_WRONG_COLUMN_TYPE;
        }
    }
    if (rc == 0 && stream->state_id != 0)
        rc = c->m_SetInt(n + 1, 0, stream->state_id);
    return rc;
}

}  // namespace

// Check and binding in one call. insert_row runs the two steps apart, because it reserves a
// feature id and moves to the next parameter set in between, and neither should happen for a
// refused row.
int S_set_input_values(DB_STREAM* stream, DbCursor* c, const int16_t* indicators, void** values)
{
    const int rc = db_check_input_values(stream, indicators, values);
    return rc != 0 ? rc : bind_checked_values(stream, c, indicators, values);
}

// Sends the buffered rows but does not commit them. With nothing buffered it still waits for the
// outcome of a batch under way, so a result of 0 covers that batch too.
int db_stream_flush_inserts(DB_STREAM* stream)
{
    if (const int settled = DB_stream_settle_inserts(stream); settled != 0)
        return settled; /* the batch still running failed: the rows since went with it */
    if (stream->insert_buffered_rows > 0) {
        /* the business rows go out with the batch's features, or alone when it has none */
        const int rc = stream->feature_rows > 0
                           ? insert_failed(stream, db_flush_insert_features(stream, false))
                           : execute_business_rows(stream);
        if (rc != 0) {
            DB_trans_user_rollback(stream->context);
            stream->insert_buffered_rows = 0; /* the batch is rolled back, none of it kept */
            return rc;
        }
    }
    /* row locks: nothing is pending on this DBMS */
    stream->insert_buffered_rows = 0;
    return 0;
}

// Commits, then forgets the batch counters. It belongs after db_stream_flush_inserts: the counters
// are zeroed here without sending the rows they stand for. After a failed commit they keep their
// values.
int db_stream_commit_inserts(DB_STREAM* stream)
{
    const int rc = db_commit(stream->context);
    if (rc == 0) {
        stream->feature_rows = 0;
        stream->insert_buffered_rows = 0;
    }
    return rc;
}

// An insert runs through these calls in order: DB_stream_init_insert_table picks the table and
// builds the statement, DB_stream_init_array_insert takes the column definitions and sets the
// batch size, DB_stream_execute_insert_table takes one row per call, and
// DB_stream_flush_buffered_inserts sends what is still buffered at the end.
ZYL_BEGIN_DECLS

int DB_stream_init_insert_table(DB_STREAM* stream, const char* table,
                                const REGISTRATION* registration, int32_t state_id,
                                int16_t count, char** columns, DB_AUTOLOCK_CALLBACK autolock)
{
    if (stream == nullptr || stream->context == nullptr || table == nullptr ||
        registration == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    DB_CONTEXT* ctx = stream->context;
    int rc = 0;
    // State 0 writes to the business table itself. Any other state writes to the registration's
    // adds table: registration 12 has the target table "a12" under the registration's owner.
    if (state_id == 0) {
        rc = db_table_parse_name_with_default(ctx, table, stream->user_name,
                                              stream->target_database, stream->target_owner,
                                              stream->target_table);
    } else {
        std::snprintf(stream->target_owner, sizeof stream->target_owner, "%s",
                      registration->owner);
        std::snprintf(stream->target_table, sizeof stream->target_table, "a%d",
                      registration->registration_id);
    }
    if (rc != 0)
        return rc;
    // What an earlier insert on this stream found is cleared, so that a table without a layer does
    // not inherit the old layer or shape column.
    stream->current_layer = nullptr;
    stream->spatial_column[0] = '\0';
    stream->no_area_autolock = 0;
    if (registration->registration_id != 0 && (registration->object_flags & kLayerObject) != 0) {
        char* tables[1] = {const_cast<char*>(table)};
        rc = db_layer_find_query_layer(ctx, stream, count, columns, 1, tables);
        if (rc != 0)
            return rc;
        // The lookup leaves its result in the stream. It may succeed without finding a layer; the
        // insert then goes on as one of plain columns, and DB_stream_init_array_insert refuses it
        // later if a shape column is among them.
        LAYER* layer = stream->current_layer;
        if (layer != nullptr) {
            if ((layer->privileges & kInsertPrivilege) == 0)
                return VX_NO_PERMISSIONS;
            std::snprintf(stream->spatial_column, sizeof stream->spatial_column, "%s",
                          layer->spatial_column);
            if (autolock != nullptr)
                db_set_autolock_callback(autolock);
            if (state_id != 0 || (registration->object_flags & kRowLocking) != 0)
                stream->no_area_autolock = 1;
        }
    }
    stream->raster_column[0] = '\0';
    stream->raster_column_index = -1;
    // rc is assigned inside the condition, so the raster lookup runs only for a registered table
    // that has the raster flag.
    if (registration->registration_id != 0 && (registration->object_flags & kRasterObject) != 0 &&
        (rc = db_stream_find_raster_column(stream, count, columns, table, kInsertPrivilege)) != 0)
        return rc;

    char target[DB_STREAM_NAME_BUFFER];
    if (state_id != 0)
        db_adds_table_name(ctx, registration->registration_id, registration->database_name,
                           registration->owner, target);
    else
        db_three_part_name(stream->target_database, stream->target_owner, stream->target_table,
                           target);
    // The full name with its owner goes into the statement unquoted; the check takes names joined
    // by full stops part by part.
    if (DB_check_identifier(ctx, target) != 0)
        return VX_INVALID_IDENTIFIER;
    std::string sql;
    rc = db_guard([&]() {
        return db_stream_make_insert_text(ctx, target, count, columns, state_id, &sql);
    });
    if (rc != 0)
        return rc;
    stream->state_id = state_id;
    DbCursor** c = &stream->cursors[DB_STREAM_INSERT_CURSOR];
    db_close_cursor(c);
    rc = db_open_cursor(ctx, stream, c);
    // This first parse has no parameter types, as the column definitions arrive only with
    // DB_stream_init_array_insert, which parses the same text again on this cursor.
    if (rc == 0)
        rc = (*c)->m_ParseDefault(ctx, stream, sql.c_str());
    if (rc != 0)
        return rc;
    /* kept for the typed parse of the column definitions */
    std::free(stream->statement_texts[0]);
    stream->statement_texts[0] = strdup(sql.c_str());
    if (stream->statement_texts[0] == nullptr)
        return VX_OUT_OF_SVMEM;
    stream->write_column_count = count;
    // Rows are refused until DB_stream_init_array_insert has run again for the new statement.
    stream->insert_initialized = 0;
    stream->shape_column = -1;
    stream->operation_mode = 1;
    return 0;
}

// Fixes the column types and the batch size. The stream keeps the pointer to defs and does not
// copy it, so the array must stay valid and unchanged for as long as rows are inserted.
int DB_stream_init_array_insert(DB_STREAM* stream, int16_t count, const VX_COLUMN_DEF* defs,
                                int32_t array)
{
    if (stream == nullptr || defs == nullptr || stream->cursors[DB_STREAM_INSERT_CURSOR] == nullptr)
        return VX_INVALID_POINTER;
    // A repeated call succeeds without doing anything; other definitions or another array value
    // take effect only after a new DB_stream_init_insert_table.
    if (stream->insert_initialized)
        return 0;
    stream->write_column_count = count;
    stream->write_columns = defs;
    // Preset because db_insert_row_width writes the shape column and the blob flag only when it
    // finds such a column.
    stream->shape_column = -1;
    stream->insert_has_blob = 0;
    int32_t width = 0;
    int rc = db_insert_row_width(count, defs, &width, &stream->insert_has_blob,
                                 &stream->shape_column);
    /* a shape needs the layer that hands out its feature id; without one the business table
     * would receive feature id 0 */
    if (rc == 0 && stream->shape_column >= 0 && stream->current_layer == nullptr)
        rc = VX_LAYER_NOT_FOUND;
    if (rc == 0)
        rc = db_stream_alloc_shape_buffer(stream);
    if (rc == 0)
        rc = parse_typed_insert(stream);
    if (rc != 0)
        return rc;
    const bool spatial = stream->current_layer != nullptr && stream->spatial_column[0] != '\0';
    // Rows with a blob or raster column go out one at a time even when the client asks for arrays.
    // insert_row tests the same condition, and the two must agree, since only this branch sets up
    // more than one parameter set.
    if (array && !stream->insert_has_blob) {
        if (spatial) {
            rc = db_prepare_insert_feature(stream);
            if (rc == 0)
                rc = db_array_insert_reset(stream);
        }
        db_array_insert_set_rows(stream, width);
        // Features and business rows get batches of the same size, so that the two cursors can
        // fill and go out together.
        stream->feature_array_rows = stream->insert_rows_per_execute;
        if (rc == 0)
            rc = stream->cursors[DB_STREAM_INSERT_CURSOR]->m_SetParamSetCount(
                stream->insert_rows_per_execute);
        // The feature cursor can be sized only after db_prepare_insert_feature above has run.
        if (rc == 0 && spatial)
            rc = stream->cursors[DB_STREAM_FEATURE_INSERT_CURSOR]->m_SetParamSetCount(
                stream->insert_rows_per_execute);
    } else if (spatial) {
        rc = db_prepare_insert_feature(stream);
        if (rc == 0)
            rc = db_array_insert_reset(stream);
    }
    if (rc == 0 && stream->raster_column[0] != '\0')
        rc = db_stream_prepare_tile_insert(stream);
    // Set last, so that a failure on the way leaves the stream refusing rows and lets the call be
    // made again.
    if (rc == 0)
        stream->insert_initialized = 1;
    return rc;
}

namespace {

// Takes one row through checking, reserving a feature id, binding and writing the feature.
// Unbuffered, the business row is executed at once; buffered, it waits in the cursor until the
// batch is full, a commit is due or the client flushes. The order matters: the business row stores
// the feature id, so the id must exist before the values are bound.
int insert_row(DB_STREAM* stream, const int16_t* indicators, void** values, int32_t array,
               int32_t log_descriptor)
{
    DB_stream_clear_xerr(stream);
    int rc = 0;
    // The logfile is bound with the first row that names one. Later rows keep it, whatever
    // descriptor they pass.
    if (log_descriptor > 0 && !stream->auto_log &&
        (rc = DB_stream_set_auto_log(stream, log_descriptor)) != 0)
        return rc;
    /* a refused row leaves the rows buffered before it as they were */
    rc = db_check_input_values(stream, indicators, values);
    if (rc != 0)
        return rc;
    const bool buffered = array && !stream->insert_has_blob;
    const int16_t sc = stream->shape_column;
    // A NULL shape, or a shape without a layer, makes a row with business columns only.
    const bool has_shape = sc >= 0 && indicators[sc] != 1 && stream->current_layer != nullptr;
    if (has_shape) {
        const int32_t fid = db_ctx_get_fid_range(stream->context,
                                                 stream->current_layer->layer_id, 1);
        // A negative result is an error code and is passed on as it is.
        if (fid < 0)
            return fid;
        stream->shape_buffer->fid = fid;
        stream->last_fid = fid;
    }
    DbCursor* c = stream->cursors[DB_STREAM_INSERT_CURSOR];
    // The first row of a batch uses the parameter set that is already current; only the later ones
    // move on, so 3 rows take 2 steps.
    if (buffered && stream->insert_buffered_rows > 0) {
        rc = c->m_NextParamSet(); /* a full buffer went out with the feature batch */
        if (rc != 0) {
            DB_trans_user_rollback(stream->context);
            return insert_failed(stream, rc);
        }
    }
    if (buffered)
        ++stream->insert_buffered_rows;
    rc = bind_checked_values(stream, c, indicators, values); /* checked above */
    if (rc != 0)
        return rc;
    if (has_shape) {
        int32_t flushed = 0;
        rc = db_execute_insert_feature(stream, stream->shape_buffer, buffered ? 1 : 0, &flushed);
        if (rc != 0) {
            // No feature rows left after the failure means the whole batch is gone, so the count
            // of business rows must drop to 0 with it. Otherwise the rows buffered earlier are
            // still waiting and stay counted.
            if (buffered && stream->feature_rows == 0)
                stream->insert_buffered_rows = 0; /* the failed batch is rolled back whole */
            return insert_failed(stream, rc);
        }
        if (flushed && buffered)
            stream->insert_buffered_rows = 0; /* the business rows went out with the batch */
    }
    if (!buffered) {
        rc = execute_business_rows(stream);
        if (rc != 0) {
            // The row's feature was written just before, so the rollback keeps it from staying
            // behind without its business row.
            DB_trans_user_rollback(stream->context);
            return rc;
        }
        // last_fid still holds an earlier row's id when this row has no shape, hence the 0.
        return stream->auto_log ? auto_log_row(stream, has_shape ? stream->last_fid : 0,
                                               indicators, values)
                                : 0;
    }
    if (stream->auto_log &&
        (rc = auto_log_row(stream, has_shape ? stream->last_fid : 0, indicators, values)) != 0)
        return rc;
    // Rows with a NULL shape count here but add no feature, so in a mixed batch this limit can be
    // reached before the feature batch is full.
    if (stream->insert_buffered_rows >= stream->insert_rows_per_execute) {
        /* a business batch without shapes is full */
        rc = db_stream_flush_inserts(stream);
        if (rc != 0)
            return rc;
    }
    // The flush has to come first, or the commit would leave out the rows still waiting in the
    // cursor.
    if (db_trans_autocommit_due(stream->context)) {
        rc = db_stream_flush_inserts(stream);
        if (rc == 0)
            rc = db_stream_commit_inserts(stream);
    }
    return rc;
}

}  // namespace

int DB_stream_execute_insert_table(DB_STREAM* stream, const int16_t* indicators, void** values,
                                   int32_t array, int32_t log_descriptor)
{
    if (stream == nullptr || indicators == nullptr || values == nullptr ||
        !stream->insert_initialized)
        return VX_INVALID_POINTER;
    db_advance_feature_batch(stream);
    const int rc = insert_row(stream, indicators, values, array, log_descriptor);
    // A good row returns without waiting for a batch still going out; if that batch fails, the
    // error appears at a later settle or flush. With no batch ahead, an error is the row's own.
    if (rc == 0 || stream->batch_ahead == 0)
        return rc;
    /* a batch still going out came before this row: its failure is the one to report */
    const int settled = DB_stream_settle_inserts(stream);
    return settled != 0 ? settled : rc;
}

// Asks for batches to be sent ahead. The request takes effect only while VXS_lever_off reports 0
// for "insert_ahead", so that switch can keep it off whatever the client wants.
void DB_stream_set_insert_ahead(DB_STREAM* stream, int32_t on)
{
    if (stream != nullptr)
        stream->insert_ahead = on != 0 && VXS_lever_off("insert_ahead") == 0 ? 1 : 0;
}

// Waits for the batch under way and returns its result, with the target table added to the message
// of a failed conversion. A null stream has nothing to settle and gives 0.
int DB_stream_settle_inserts(DB_STREAM* stream)
{
    return stream != nullptr ? insert_failed(stream, db_settle_feature_batch(stream)) : 0;
}

// Binds a logfile so that written rows are logged from now on. The stream's fields are set only
// after all the checks, so a failed call leaves an earlier binding in force.
int DB_stream_set_auto_log(DB_STREAM* stream, int32_t descriptor)
{
    if (stream == nullptr || stream->context == nullptr)
        return VX_INVALID_POINTER;
    LOGFILE logfile{};
    int rc = DB_log_get_by_fdes(stream->context, descriptor, &logfile);
    if (rc != 0)
        return rc;
    // A stream with neither a target table nor query tables has nothing to compare with, and the
    // logfile is bound as it is.
    if (stream->target_table[0] != '\0' || stream->num_tables > 0) {
        char db[DB_NAME_BUFFER] = {}, owner[DB_NAME_BUFFER] = {}, table[DB_STREAM_NAME_BUFFER] = {};
        rc = db_table_parse_name_with_default(stream->context, logfile.table_name,
                                              stream->user_name, db, owner, table);
        /* the stream's target table, or one of the tables its query reads */
        bool read = rc == 0 && db_table_name_equal(owner, table, nullptr, stream->target_owner,
                                                   stream->target_table, nullptr);
        // Owner and table decide the match; the database part is parsed but not compared. When the
        // logfile's table name cannot be parsed, read stays false and the result is the same
        // mismatch code.
        for (int32_t i = 0; rc == 0 && !read && i < stream->num_tables; ++i) {
            DB_SPLIT_NAME t;
            db_split_table_name(stream->context, stream->tables[i], stream->user_name, &t);
            read = db_table_name_equal(owner, table, nullptr, t.owner, t.table, nullptr);
        }
        if (!read)
            return VX_LAYER_MISMATCH; /* the logfile belongs to another table */
    }
    stream->logfile = logfile;
    stream->log_descriptor = descriptor;
    stream->log_rowid_column = -1;
    stream->auto_log = 1;
    return 0;
}

// Ends an array insert. A batch goes out by itself only when it is full or a commit is due, so
// with 100 rows per execute the last 30 of 230 would otherwise still be waiting.
int DB_stream_flush_buffered_inserts(DB_STREAM* stream)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    const int rc = db_stream_flush_inserts(stream);
    return rc != 0 ? rc : DB_trans_auto_commit_control(stream->context);
}

ZYL_END_DECLS

namespace {

/* Runs a DELETE through a cursor of its own; *rows the rows it deleted. */
int run_delete(DB_STREAM* stream, const std::string& sql, int32_t* rows)
{
    // A cursor of its own leaves the stream's insert cursors and their bound rows untouched. The
    // single way out closes it after a failure as well.
    DbCursor* c = nullptr;
    int rc = db_open_cursor(stream->context, stream, &c);
    if (rc == 0)
        rc = c->m_ParseDefault(stream->context, stream, sql.c_str());
    if (rc == 0)
        rc = c->m_ExecuteCount(rows);
    db_close_cursor(&c);
    return rc;
}

/* Runs a DELETE ... RETURNING of one integer column through a cursor of its own; *rows the
 * rows it deleted, *values the values returned that are not NULL. */
int run_delete_returning(DB_STREAM* stream, const std::string& sql, int32_t* rows,
                         std::vector<int32_t>* values)
{
    *rows = 0;
    DbCursor* c = nullptr;
    int rc = db_open_cursor(stream->context, stream, &c);
    if (rc == 0)
        rc = c->m_ParseDefault(stream->context, stream, sql.c_str());
    if (rc == 0)
        rc = c->m_Execute(kFetchAheadRows, nullptr);
    // Execute leaves the first row current, so the loop reads before it fetches.
    // VX_STREAM_FINISHED is the normal end and is turned into 0 below. Three deleted rows of which
    // one holds NULL give *rows = 3 and two values.
    for (; rc == 0; rc = c->m_Fetch()) {
        int32_t ind = 0, value = 0;
        c->m_GetInt(1, &ind, &value);
        ++*rows;
        if (ind == DBSTATUS_S_OK)
            values->push_back(value);
    }
    db_close_cursor(&c);
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

/* Deletes the rows of a where clause of a table with a raster column, and the rasters they
 * held: the business table's trigger only marks them, and no row can reach them any more. */
int delete_where_with_rasters(DB_STREAM* stream, const std::string& sql,
                              const VX_RASCOLINFO& raster, int32_t* rows)
{
    // The column name is appended to the statement as RETURNING text, so it must pass the
    // identifier rule.
    if (DB_check_identifier(stream->context, raster.raster_column) != 0)
        return VX_INVALID_IDENTIFIER;
    std::vector<int32_t> rasters;
    // RETURNING yields the raster ids of exactly the rows deleted; once they are gone, no query
    // could find those ids. The rasters are deleted after the cursor is closed, and the first
    // failure stops the loop without a rollback here.
    int rc = run_delete_returning(stream, sql + " RETURNING " + raster.raster_column, rows,
                                  &rasters);
    for (size_t i = 0; rc == 0 && i < rasters.size(); ++i)
        if (rasters[i] > 0)
            rc = DB_raster_def_delete(stream->context, raster.rastercolumn_id, rasters[i]);
    return rc;
}

/* The registration's business table and addressing column, both checked. */
int registered_target(DB_STREAM* stream, const REGISTRATION* reg, std::string* table,
                      std::string* column)
{
    char name[DB_STREAM_NAME_BUFFER];
    char addressing[40] = {};
    // The database part is written only when the registration records one; otherwise the name is
    // "owner.table".
    if (reg->database_name[0] != '\0')
        db_three_part_name(reg->database_name, reg->owner, reg->table_name, name);
    else
        std::snprintf(name, sizeof name, "%s.%s", reg->owner, reg->table_name);
    int rc = DB_registered_table_get_row_query_column(stream->context, reg, addressing);
    if (rc != 0)
        return rc;
    // Both names are put into SQL text unquoted by the callers. The outputs are written only once
    // both have passed.
    if (DB_check_identifier(stream->context, name) != 0 ||
        DB_check_identifier(stream->context, addressing) != 0)
        return VX_INVALID_IDENTIFIER;
    *table = name;
    *column = addressing;
    return 0;
}

}  // namespace

ZYL_BEGIN_DECLS

int DB_stream_delete_where(DB_STREAM* stream, const char* table, const char* where)
{
    if (stream == nullptr || stream->context == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    if (DB_check_identifier(stream->context, table) != 0)
        return VX_INVALID_IDENTIFIER;
    const char* skipped = db_sql_skip_where(where);
    // A missing or empty condition becomes "1 = 1", which deletes all rows of the table. A caller
    // that means only some rows must make sure it passes a condition.
    const char* text = skipped != nullptr ? skipped : "";
    return db_guard([&]() -> int {
        /* the where clause is the client's SQL condition, as in every query it sends */
        const std::string sql = std::string("DELETE FROM ") + table + " WHERE " +
                                (text[0] != '\0' ? text : "1 = 1");
        VX_RASCOLINFO raster{};
        bool has_raster = false;
        // Only the table's name is known here, without a registration, so whether it has a raster
        // column is looked up by name.
        int rc = db_table_raster_column(stream, table, &raster, &has_raster);
        if (rc != 0)
            return rc;
        int32_t rows = 0;
        rc = has_raster ? delete_where_with_rasters(stream, sql, raster, &rows)
                        : run_delete(stream, sql, &rows);
        if (rc != 0)
            return rc;
        // Deleting nothing is reported as a code of its own and not as success;
        // DB_stream_delete_by_ids relies on telling the two apart.
        return rows > 0 ? 0 : VX_NO_ROWS_DELETED;
    });
}

int DB_stream_delete_row(DB_STREAM* stream, const REGISTRATION* registration, int32_t row_id)
{
    if (stream == nullptr || stream->context == nullptr || registration == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    return db_guard([&]() -> int {
        std::string table, column;
        int rc = registered_target(stream, registration, &table, &column);
        if (rc != 0)
            return rc;
        int32_t rastercolumn_id = 0, raster_id = 0;
        // The raster's id is stored in the row, so it has to be read before the row is deleted.
        if ((registration->object_flags & kRasterObject) != 0 &&
            (rc = db_stream_row_raster(stream, table.c_str(), column.c_str(), row_id,
                                       &rastercolumn_id, &raster_id)) != 0)
            return rc;
        int32_t rows = 0;
        rc = run_delete(stream,
                        "DELETE FROM " + table + " WHERE " + column + " = " +
                            std::to_string(row_id),
                        &rows);
        if (rc != 0)
            return rc;
        if (rows == 0)
            return VX_ROW_NOT_FOUND;
        /* the raster goes with the row that referenced it */
        return raster_id > 0 ? DB_raster_def_delete(stream->context, rastercolumn_id, raster_id)
                             : 0;
    });
}

// Deletes in groups of at most DB_DELETE_IDS_PER_STATEMENT ids to keep the statements short. Were
// that 100, 250 ids would take three statements, the last for ids 200 to 249. Going through
// DB_stream_delete_where also removes the rasters the rows held.
int DB_stream_delete_by_ids(DB_STREAM* stream, const REGISTRATION* registration,
                            const int32_t* ids, int32_t count)
{
    if (stream == nullptr || stream->context == nullptr || registration == nullptr ||
        (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    // Returning here also keeps an empty list from ever building a condition.
    if (count <= 0)
        return 0;
    return db_guard([&]() -> int {
        std::string table, column;
        int rc = registered_target(stream, registration, &table, &column);
        if (rc != 0)
            return rc;
        bool deleted = false;
        for (int32_t first = 0; first < count; first += DB_DELETE_IDS_PER_STATEMENT) {
            const int32_t end = std::min(count, first + DB_DELETE_IDS_PER_STATEMENT);
            // Ids 4, 7 and 9 give "column IN (4,7,9)"; the last id of the group brings the closing
            // bracket instead of a comma.
            std::string where = column + " IN (";
            for (int32_t i = first; i < end; ++i)
                where += std::to_string(ids[i]) + (i + 1 < end ? "," : ")");
            rc = DB_stream_delete_where(stream, table.c_str(), where.c_str());
            // A group that matches no row is not an error while another group deletes something.
            // Any other failure ends the call, and the groups deleted before it are not undone
            // here.
            if (rc == 0)
                deleted = true;
            else if (rc != VX_NO_ROWS_DELETED)
                return rc;
        }
        return deleted ? 0 : VX_NO_ROWS_DELETED;
    });
}

ZYL_END_DECLS

ZYL_BEGIN_DECLS

int DB_envelope_get_insert(DB_STREAM* stream, const int16_t* indicators, void** values,
                           ENVELOPE* out, int32_t* layer_id)
{
    // Gives the envelope and layer of the shape in a row to be inserted. Without a shape or a
    // layer it returns 0 and leaves *out and *layer_id as they were, so the caller must preset
    // them to tell the cases apart.
    if (stream == nullptr || indicators == nullptr || values == nullptr || out == nullptr ||
        layer_id == nullptr)
        return VX_INVALID_POINTER;
    // The index found is kept in the stream, so later calls and insert_row use it too.
    if (stream->shape_column < 0 && stream->write_columns != nullptr)
        for (int16_t i = 0; i < stream->write_column_count; ++i)
            if (stream->write_columns[i].zyl_type == VX_SHAPE_TYPE)
                stream->shape_column = i; /* the last one */
    const int16_t sc = stream->shape_column;
    // Past this test the shape's value must point to a FEATURE_STRUCT, as it is read directly
    // below.
    if (sc < 0 || indicators[sc] == 1 || stream->current_layer == nullptr)
        return 0;
    *out = static_cast<const FEATURE_STRUCT*>(values[sc])->envelope;
    *layer_id = stream->current_layer->layer_id;
    return 0;
}

ZYL_END_DECLS
