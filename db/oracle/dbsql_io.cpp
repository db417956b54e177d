/*
 * db/oracle/dbsql_io.cpp
 *    Statements of a stream: free SQL prepared, described, executed and fetched, long values
 *    in segments, and id lists rewritten into binds.
 */
#include "db/oracle/dbsql_io.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "db/common/dbansi.h"
#include "db/common/sql_gen.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/oracle/dbarray.h"
#include "db/oracle/dbarray_features.h"
#include "db/oracle/dbcolumn.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbsdo_search.h"
#include "db/oracle/dbspat_io.h"
#include "db/oracle/dbspat_io_rows.h"
#include "db/oracle/dbsrch_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr uint32_t kAnnotation = 0x200000;
constexpr uint32_t kCad = 0x400000;
constexpr uint32_t kExternalStorage = 0x8000000;
constexpr int32_t kRegRowIdColumn = 1;
constexpr int32_t kRegLayer = 4;
constexpr int32_t kRegRaster = 0x40;
constexpr int32_t kLogByRowId = 2;
constexpr int32_t kLockFetched = 0x01;
constexpr int32_t kUnlockFetched = 0x08;
constexpr int32_t kNotSelectOk = 1003; /* the second DBMS's "no statement parsed" */

void clear_errors(DB_STREAM* s)
{
    DB_stream_clear_xerr(s);
    if (s->context != nullptr)
        db_ctx_clear_error(s->context);
}

bool external(const DB_STREAM* s)
{
    return s->layer != nullptr && (s->layer->eflags & kExternalStorage) != 0;
}

/* The result code of a prepare's failure, its native number and texts in the stream. */
int parse_failure(DB_STREAM* s, int code, const char* text)
{
    db_stream_copy_ctx_error(s->context, s);
    switch (code) {
    case VX_COLUMN_NOT_FOUND:
    case VX_TABLE_NOT_FOUND:
    case VX_INVALID_SQL:
        break;
    default:
        code = VX_DBMS_ERROR;
    }
    s->error.zyl_error = code;
    if (code == VX_INVALID_SQL || code == VX_DBMS_ERROR)
        db_debug("Error parsing SQL statement: %s.\n", text);
    db_sda_free(&s->query_sda);
    return code;
}

/* The select-list columns behind the caller's (hidden row id, feature join). */
int16_t hidden_select_columns(const DB_STREAM* s, int16_t described)
{
    const int16_t hidden = db_hidden_select_columns(s);
    return hidden < described ? hidden : 0;
}

bool names_column(const char* name, const char* column)
{
    return column != nullptr && column[0] != '\0' && strcasecmp(name, column) == 0;
}

void mark_log_and_lock_columns(DB_STREAM* s)
{
    if (s->auto_log) {
        LOGFILE log{};
        if (DB_log_get_by_fdes(s->context, s->auto_log_fdes, &log) == 0 &&
            (log.flags & kLogByRowId) != 0)
            for (int16_t i = 0; i < s->num_columns && s->row_id_column < 0; ++i)
                if (s->column_defs[i].zyl_type == VX_INTEGER_TYPE &&
                    names_column(s->column_defs[i].column_name, log.registration.rowid_column))
                    s->row_id_column = i;
    }
    if (s->row_id_column < 0 && s->row_lock.possible &&
        (s->row_lock.flags & (kLockFetched | kUnlockFetched)) != 0)
        for (int16_t i = 0; i < s->num_columns && s->row_id_column < 0; ++i)
            if (s->column_defs[i].zyl_type == VX_INTEGER_TYPE &&
                names_column(s->column_defs[i].column_name, s->row_lock.registration.rowid_column))
                s->row_id_column = i;
}

void mark_shape_columns(DB_STREAM* s, const REGISTRATION* reg, LAYER** layers)
{
    if (reg != nullptr && (reg->object_flags & (kRegLayer | kRegRaster)) == 0)
        return;
    for (int16_t i = 0; i < s->num_columns; ++i) {
        VX_COLUMN_DEF& d = s->column_defs[i];
        /* an external layer's shape column arrives as its packed object (bytea) */
        const bool object = external(s) && d.zyl_type == VX_BLOB_TYPE;
        if ((d.zyl_type == VX_INTEGER_TYPE || d.zyl_type == VX_SHAPE_TYPE || object) &&
            db_stream_column_is_shape(s, d.column_name)) {
            d.zyl_type = VX_SHAPE_TYPE;
            d.size = 0;
            d.decimal_digits = 0;
            s->shape_column = i;
            if (layers != nullptr)
                layers[i] = s->layer;
        } else if (db_is_raster_column(s, d.column_name)) {
            d.zyl_type = VX_RASTER_TYPE;
            d.size = 0;
            d.decimal_digits = 0;
        }
    }
}

void mark_annotation_columns(DB_STREAM* s)
{
    if (!external(s) || (s->layer->eflags & (kAnnotation | kCad)) == 0)
        return;
    for (int16_t i = 0; i < s->num_columns; ++i) {
        if (strcasecmp(s->column_defs[i].column_name, "VX_ANNO_CAD_DATA") == 0)
            s->anno_cad_column = i;
        else if (strcasecmp(s->column_defs[i].column_name, "VX_ANNO_TEXT") == 0)
            s->anno_text_column = i;
    }
}

/* Row-id types of a registration, the registered row-id column the stream's on a layer whose
 * shapes are a column of the business table. */
void mark_row_ids(DB_STREAM* s, const REGISTRATION* reg)
{
    int32_t first = -1;
    db_mark_row_id_columns(reg != nullptr && (reg->object_flags & kRegRowIdColumn) ? reg : nullptr,
                           s->num_columns, s->column_defs, &first);
    if (first >= 0 && external(s))
        s->row_id_column = first;
}

int execute_plain(DB_STREAM* s)
{
    const int rc = db_sda_execute_stmt(&s->query_sda, 1, DB_EXEC_DEFAULT);
    if (rc == 0 || rc == kNotSelectOk || rc == DB_ORA_NO_DATA)
        return 0;
    db_debug("db_execute_sql OCI Execute Error (%d).\n", rc);
    db_stream_copy_ctx_error(s->context, s);
    s->error.zyl_error = VX_DBMS_ERROR;
    db_sda_free(&s->query_sda);
    return VX_DBMS_ERROR;
}

int log_and_lock(DB_STREAM* s, int32_t log, int32_t row_id, int32_t* row_id_out)
{
    if (s->auto_log && log && s->auto_log_fdes > 0) {
        if (row_id > 0) {
            const int rc = DB_log_add_id_list(s->context, s->auto_log_fdes, &row_id, 1);
            if (rc != 0)
                return rc;
        }
        *row_id_out = row_id;
    }
    if (s->row_lock.possible && s->row_lock.ready && s->row_id_column >= 0 && row_id > 0) {
        int32_t failed = 0;
        if ((s->row_lock.flags & kLockFetched) != 0)
            return DB_row_lock_add(s, 1, &row_id, -1, nullptr, &failed);
        if ((s->row_lock.flags & kUnlockFetched) != 0)
            return DB_row_lock_remove_by_ids(s, 1, &row_id, -1, nullptr, &failed);
    }
    return 0;
}

/* The row id of the current row: its row-id column's value (a hidden one too), else the id
 * found. A search whose rows are its cursor's has no value arrays: the value is the cursor's. */
int32_t current_row_id(DB_STREAM* s, int32_t found)
{
    int32_t searched = -1;
    if (s->envelope_filter && (s->search_row_id || s->row_id_column >= 0) &&
        db_search_row_id(s, s->search_row_id ? s->num_columns : s->row_id_column, &searched))
        return searched;
    if (s->row_id_column < 0)
        return found;
    const int32_t r = s->current_row;
    if (s->indicators[s->row_id_column][r] != 0)
        return -1;
    int32_t v = 0;
    std::memcpy(&v,
                static_cast<const char*>(s->value_buffers[s->row_id_column]) +
                    static_cast<size_t>(r) * s->column_widths[s->row_id_column],
                sizeof v);
    return v;
}

/* Whether the logfile's table is one the query reads: one of its tables, else the stream's
 * own table (or none named). */
/* Whether the query reads the logfile's table: one of its tables, or without a table list the
 * stream's table (none counts). The adds table of a multiversioned table's registration is the
 * same table: its rows are that table's versions. */
bool logfile_table_is_read(DB_STREAM* s, const LOGFILE& logfile)
{
    char owner[DB_STREAM_NAME_PART] = "";
    char table[DB_STREAM_TABLE_SIZE] = "";
    if (db_table_parse_name_with_default(s->context, logfile.table_name, s->user_name, nullptr,
                                         owner, table) != 0)
        return false;
    char adds[DB_NAME_TEXT_SIZE] = "";
    if ((logfile.registration.object_flags & DB_REG_MULTIVERSION) != 0)
        db_adds_table_name(logfile.registration.registration_id, nullptr, adds);
    const auto names_table = [&](const char* name) {
        return db_table_name_matches(s->context, name, owner, table) ||
               (adds[0] != '\0' && db_table_name_matches(s->context, name, owner, adds));
    };
    const VX_SQL_CONSTRUCT* c = s->query_info != nullptr ? s->query_info->construct : nullptr;
    if (c != nullptr && c->num_tables > 0) {
        for (int32_t i = 0; i < c->num_tables; ++i)
            if (names_table(c->tables[i]))
                return true;
        return false;
    }
    return s->table_name[0] == '\0' ||
           (strcasecmp(s->table_owner, owner) == 0 &&
            (strcasecmp(s->table_name, table) == 0 ||
             (adds[0] != '\0' && strcasecmp(s->table_name, adds) == 0)));
}

bool logs_row_ids(const DB_STREAM* s)
{
    return s->auto_log && (s->auto_logfile.flags & kLogByRowId) != 0;
}

bool logs_feature_ids(const DB_STREAM* s)
{
    return s->auto_log && (s->auto_logfile.flags & kLogByRowId) == 0;
}

/* The select list with the logfile table's row-id column appended as a hidden column and
 * prepared again: the rows' ids are then read from it. */
int add_log_row_id_column(DB_STREAM* s)
{
    if (s->from_list == nullptr || s->from_list[0] == '\0' || s->select_list == nullptr)
        return VX_OPERATION_FAILED;
    const REGISTRATION& reg = s->auto_logfile.registration;
    if (DB_check_identifier(s->context, reg.rowid_column) != 0)
        return VX_INVALID_IDENTIFIER;
    std::string text = std::string(s->select_list) + ", " + s->auto_logfile.table_name + "." +
                       reg.rowid_column + " " + s->from_list;
    if (s->where_text != nullptr)
        text += s->where_text;
    const char* by = s->query_info != nullptr ? s->query_info->by_clause : nullptr;
    if (by != nullptr && by[0] != '\0')
        text += std::string(" ") + by;
    const int rc = db_stream_prepare_query(s, text, s->num_columns + 1, 0);
    if (rc == 0)
        s->fetch_row_id = 1;
    return rc;
}

/* A search hands out the features the index finds, known by their fids: a logfile of row ids
 * needs the rows themselves, so the search reads them in its statement (kinds 4 and 7), the
 * logfile table's row-id column behind the caller's columns. A normalized layer's search reads
 * its rows by the fid-list attribute query, which then carries the row-id column as a hidden
 * one. A layer over a base layer reads no columns in its search statement: its rows are logged
 * as before. */
int add_search_row_id_column(DB_STREAM* s)
{
    if (s->layer == nullptr || s->layer->base_layer_id > 0 || s->select_list == nullptr)
        return 0;
    const bool normalized = db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_NORMALIZED;
    if (!normalized && s->query_kind != 3 && s->query_kind != 4 && s->query_kind != 6 &&
        s->query_kind != 7)
        return 0;
    const REGISTRATION& reg = s->auto_logfile.registration;
    if (DB_check_identifier(s->context, reg.rowid_column) != 0)
        return VX_INVALID_IDENTIFIER;
    const std::string list = std::string(s->select_list) + ", " + s->auto_logfile.table_name +
                             "." + reg.rowid_column;
    char* text = static_cast<char*>(std::malloc(list.size() + 1));
    if (text == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(text, list.c_str(), list.size() + 1);
    if (s->feature_select_list == s->select_list)
        s->feature_select_list = text;
    std::free(s->select_list);
    s->select_list = text;
    s->attribute_query = 1;
    if (normalized) {
        s->fetch_row_id = 1;
        return 0;
    }
    if (s->query_kind == 3 || s->query_kind == 6)
        ++s->query_kind;
    s->search_row_id = 1;
    return 0;
}

/* The logging of this execution: a descriptor above 0 starts it (unless the stream logs
 * already); without one, the logging of an earlier execution ends. A row-id logfile needs its
 * column among the fetched ones. */
int settle_logging(DB_STREAM* s, int32_t descriptor)
{
    if (descriptor <= 0 && s->auto_log_by_execution) {
        s->auto_log = 0;
        s->auto_log_fdes = 0;
        s->auto_log_by_execution = 0;
    }
    if (descriptor > 0 && !s->auto_log) {
        LOGFILE logfile{};
        const int rc = DB_log_get_by_fdes(s->context, descriptor, &logfile);
        if (rc != 0)
            return rc;
        s->auto_logfile = logfile;
        s->auto_log_fdes = descriptor;
        s->auto_log = 1;
        s->auto_log_by_execution = 1;
    }
    if (!logs_row_ids(s) || s->row_id_column >= 0 || s->fetch_row_id || s->search_row_id)
        return 0;
    mark_log_and_lock_columns(s);
    if (s->row_id_column >= 0)
        return 0;
    return s->envelope_filter ? add_search_row_id_column(s) : add_log_row_id_column(s);
}

/* The select list with the layer's spatial column appended as a hidden column, prepared
 * again with the rest of the query's text (the query's logfile parameter and an external
 * layer's window bound again, the by clause kept): the shapes of the rows are then read
 * by their fids. An external layer's rows carry their objects, packed, and their row ids,
 * which a query without the layer's column did not read (its layer came with the filters). */
int add_shape_column(DB_STREAM* s)
{
    if (s->from_list == nullptr || s->from_list[0] == '\0' || s->select_list == nullptr)
        return VX_OPERATION_FAILED;
    std::string text = s->select_list;
    if (external(s)) {
        const std::string row_id =
            s->fetch_row_id || s->row_id_column >= 0 ? std::string() : db_row_id_select_entry(s);
        if (!row_id.empty()) {
            text += ", " + row_id + " ";
            s->fetch_row_id = 1;
        }
        text += ", " + db_sqltype_pack_column(s->context, db_stream_layer_column(s)) + " ";
    } else {
        text += ", " + db_stream_layer_column(s) + " ";
    }
    text += s->from_list;
    if (s->where_text != nullptr)
        text += s->where_text;
    text += db_object_window_where(s);
    const char* by = s->query_info != nullptr ? s->query_info->by_clause : nullptr;
    if (by != nullptr && by[0] != '\0')
        text += std::string(" ") + by; /* the caller's order holds for its rows */
    const int rc =
        db_stream_prepare_query(s, text, s->num_columns + 1, s->object_window[0] != '\0' ? 1 : 0);
    return rc == 0 ? db_object_window_bind(s) : rc;
}

/* The fetch buffers of the shapes, by the layer's storage kind (read now when the layer
 * came with the filters, after the set-up). */
int prepare_feature_fetch(DB_STREAM* s)
{
    if (s->storage_kind == 0 && s->layer != nullptr)
        s->storage_kind = db_layer_storage_kind(s->layer->eflags);
    switch (s->storage_kind) {
    case DB_STORAGE_LONG_RAW:
    case DB_STORAGE_LOB:
    case DB_STORAGE_SQL:
        return db_alloc_feature_fetch_buffers(s);
    case DB_STORAGE_NORMALIZED: { /* the fid lists here, the geometry rows' arrays there */
        const int rc = db_alloc_feature_fetch_buffers(s);
        return rc != 0 ? rc : db_sdo_init_fetch(s);
    }
    case DB_STORAGE_EXTERNAL:
        return db_sqltype_init_fetch(s); /* the objects come in the rows themselves */
    default:
        db_debug("Invalid layer storage type.");
        return VX_INVALID_STORAGE_TYPE;
    }
}

/* The next attribute row; in kind 2 its shape (the feature columns of the same row) copied
 * and tested: a failing shape's fid becomes -1. */
int next_attribute_row(DB_STREAM* s, void** values, int16_t* indicators, int32_t* masks)
{
    int rc = db_fetch_attr_row(s, values, indicators);
    if (rc != 0 || s->query_kind != 2 || !s->shape_selected)
        return rc;
    if ((rc = db_copy_current_feature(s, -1)) != 0)
        return rc;
    /* a NULL geometry object is reported as a NULL shape, as its own column would be */
    if (s->storage_kind == DB_STORAGE_SQL && s->feature != nullptr && s->feature->numofpts <= 0 &&
        indicators != nullptr && s->shape_column >= 0 && s->shape_column < s->num_columns)
        indicators[s->shape_column] = 1;
    if (s->num_filters <= 0)
        return 0;
    const DB_FEATURE_ARRAYS* a = db_feature_arrays(s);
    return db_test_current_feature(s, a != nullptr ? a->copied_row : -1, masks);
}

/* The grid search of a query with a search envelope: its shapes go into the caller's shape
 * value, or the stream's own when the query does not select them. */
int start_search(DB_STREAM* s)
{
    if (s->storage_kind == 0 && s->layer != nullptr)
        s->storage_kind = db_layer_storage_kind(s->layer->eflags);
    const int rc = db_alloc_feature_fetch_buffers(s); /* -57 when it hands out shapes */
    if (rc != 0)
        return rc;
    if (s->shape_column < 0 || s->feature == nullptr)
        s->feature = db_stream_own_feature(s);
    s->search_feature = s->feature;
    if (s->feature == nullptr)
        return VX_OUT_OF_SVMEM;
    return db_stream_prepare_search(s);
}

/* The indicator of the row's shape column (a hidden one too): 0 value, -1 null. */
int16_t shape_indicator(const DB_STREAM* s)
{
    if (s->shape_column < 0 || s->shape_column >= s->num_buffers)
        return -1;
    return s->indicators[s->shape_column][s->current_row];
}

/* The next row of a layer query (free SQL too) that passes: rows whose shapes fail the
 * filters are skipped, and so are the further rows of a skipped id. */
int fetch_layer_row(DB_STREAM* s, void** values, int16_t* indicators, int32_t* masks,
                    int32_t* id_out)
{
    bool rejected = false;
    int32_t rejected_id = 0;
    const bool filters = s->num_filters > 0;
    const bool visible = s->shape_column >= 0 && s->shape_column < s->num_columns &&
                         indicators != nullptr && !s->fetch_shape_fid;
    for (;;) {
        int rc = next_attribute_row(s, values, indicators, masks);
        if (rc != 0) {
            if (rc != VX_STREAM_FINISHED)
                db_sda_free(&s->query_sda);
            return rc;
        }
        int32_t id = -1;
        if (s->shape_column >= 0)
            id = db_stream_get_current_fid(s);
        *id_out = id;
        if (!s->shape_selected)
            return 0;
        if (rejected && id == rejected_id)
            continue;
        const int16_t ind = shape_indicator(s);
        if (ind == 0 && s->feature != nullptr && id == s->feature->fid && id > 0) {
            if (visible && s->query_kind != 2)
                indicators[s->shape_column] = 3;
            return 0;
        }
        if (ind == -1) {
            if (!filters)
                return 0;
            rejected = true;
            rejected_id = id;
            continue;
        }
        if ((filters && id == 0) || s->query_kind == 2)
            continue; /* kind 2: the row's shape failed the filters */
        int16_t shape_ind = 1;
        rc = db_fetch_row_feature(s, &shape_ind, masks);
        if (rc == DB_SHAPE_FAILS) {
            rejected = true;
            rejected_id = id;
            continue;
        }
        if (rc != 0)
            return rc;
        if (visible)
            indicators[s->shape_column] = shape_ind;
        return 0;
    }
}

/* The search cursor whose current row holds the query's columns (kinds 4 and 7), or null. */
DbCursor* search_row_cursor(const DB_STREAM* s)
{
    if (!s->envelope_filter || s->grid_search == nullptr ||
        (s->query_kind != 4 && s->query_kind != 7))
        return nullptr;
    return s->grid_search->cursor.get();
}

/* The value of column in the search's current row, read whole once a row: its bytes after
 * the first segment the row handed out, size at a time. */
int search_row_segment(DB_STREAM* s, DbCursor* c, int32_t column, int32_t size, int32_t* length,
                       void* buffer)
{
    *length = 0;
    DB_FEATURE_ARRAYS* a = db_feature_arrays(s);
    if (a == nullptr || column < 0 || column >= s->num_columns)
        return VX_INVALID_PARAM_VALUE;
    if (a->row_value_row != a->rows_handed || a->row_value_column != column) {
        const int32_t whole = c->m_GetValueLength(column + 1);
        auto* value =
            static_cast<uint8_t*>(std::malloc(static_cast<size_t>(whole > 0 ? whole : 1)));
        if (value == nullptr)
            return VX_OUT_OF_SVMEM;
        int32_t ind = DBSTATUS_S_OK, got = 0;
        const int rc = whole > 0 ? c->m_GetBlob(column + 1, whole, &ind, &got, value) : 0;
        if (rc != 0) {
            std::free(value);
            return rc;
        }
        /* a value read in pieces gives what the first segment left, one read at once whole */
        if (got > 0 && got < whole)
            std::memmove(value + (whole - got), value, static_cast<size_t>(got));
        std::free(a->row_value);
        a->row_value = value;
        a->row_value_length = whole > 0 ? whole : 0;
        a->row_value_column = column;
        a->row_value_row = a->rows_handed;
        a->row_value_offset = std::min(a->row_value_length, DB_FIRST_SEGMENT);
    }
    const int32_t n = std::min(size, a->row_value_length - a->row_value_offset);
    if (n > 0) {
        std::memcpy(buffer, a->row_value + a->row_value_offset, static_cast<size_t>(n));
        a->row_value_offset += n;
        *length = n;
    }
    return 0;
}

bool whole_value_column(const DB_STREAM* s, int32_t column)
{
    return s->column_dbms_types != nullptr && column >= 0 && column < s->num_columns &&
           s->long_raw_buffers != nullptr && s->long_raw_buffers[column] != nullptr &&
           db_is_long_type(s->column_dbms_types[column]);
}

} // namespace

int db_stream_versioned_text(DB_STREAM* s, std::string* text)
{
    return s->versioned_parts ? db_versioned_statement(s->context, s->state_filter, text) : 0;
}

int db_stream_prepare_query(DB_STREAM* s, const std::string& text, int32_t defines, int32_t binds)
{
    db_sda_free(&s->query_sda);
    db_sda_init(s->context, &s->query_sda);
    s->query_sda.wanted_defines = defines;
    s->query_sda.wanted_binds = s->query_logfile_given ? binds + 1 : binds;
    std::string statement = text;
    int rc = db_stream_versioned_text(s, &statement);
    if (rc == 0)
        rc = db_stream_prepare_stmt(s, &s->query_sda, statement.c_str());
    if (rc == 0 && s->query_logfile_given)
        rc = db_sda_bind_by_name(&s->query_sda, ":lf_data_id", &s->query_logfile_data_id, 4,
                                 DB_ORA_INTEGER, nullptr, nullptr);
    if (rc != 0) {
        db_stream_set_dbms_error(s, db_sda_oci_error(&s->query_sda));
        db_sda_free(&s->query_sda);
    }
    return rc;
}

int db_stream_prepare_sql_mapped(DB_STREAM* s, const char* text)
{
    clear_errors(s);
    s->fetch_row_id = 0; /* the caller's text is all the statement */
    s->hidden_columns = 0;
    s->anno_cad_column = -1;
    s->anno_text_column = -1;
    db_sda_free(&s->query_sda);
    db_sda_init(s->context, &s->query_sda);
    s->query_sda.wanted_defines = s->num_columns;
    s->query_sda.wanted_binds = s->state_bind ? 1 : 0;
    int rc = db_sda_prepare_stmt(&s->query_sda, text);
    const PGresult* description = nullptr;
    if (rc == 0) /* the text is parsed now, so that its faults are the prepare's */
        rc = db_sda_describe_result(&s->query_sda, &description);
    return rc == 0 ? 0 : parse_failure(s, rc, text);
}

int DB_stream_prepare_sql(DB_STREAM* s, const char* text)
{
    if (s == nullptr || text == nullptr)
        return VX_INVALID_POINTER;
    if (const int kept = db_stream_take_close_error(s))
        return kept;
    s->object_window[0] = '\0';
    s->object_window_prepared = -1; /* no window goes into the caller's own text */
    return db_guard([&] { return db_stream_prepare_sql_mapped(s, text); });
}

int DB_stream_describe_sql(DB_STREAM* s, const REGISTRATION* reg, int16_t* count,
                           VX_COLUMN_DEF** defs, LAYER*** layers)
{
    if (s == nullptr || count == nullptr || defs == nullptr)
        return VX_INVALID_POINTER;
    clear_errors(s);
    *count = 0;
    *defs = nullptr;
    if (layers != nullptr)
        *layers = nullptr;
    return db_guard([&]() -> int {
        std::free(s->column_defs);
        s->column_defs = nullptr;
        std::free(s->column_widths);
        s->column_widths = nullptr;
        std::free(s->column_dbms_types);
        s->column_dbms_types = nullptr;
        s->num_columns = 0;
        DB_SDA* sda = s->use_describe_sda ? &s->describe_sda : &s->query_sda;
        int16_t described = 0;
        VX_COLUMN_DEF* columns = nullptr;
        const int rc = db_describe_select(s->context, s, sda, &described, &columns,
                                          &s->column_widths, &s->column_dbms_types);
        s->column_defs = columns;
        if (rc != 0)
            return rc;
        described = static_cast<int16_t>(described - hidden_select_columns(s, described));
        s->num_columns = described;
        LAYER** layer_out = nullptr;
        if (layers != nullptr && (layer_out = static_cast<LAYER**>(std::calloc(
                                      described > 0 ? described : 1, sizeof(LAYER*)))) == nullptr)
            return VX_OUT_OF_SVMEM;
        mark_row_ids(s, reg);
        mark_log_and_lock_columns(s);
        mark_shape_columns(s, reg, layer_out);
        mark_annotation_columns(s);
        *count = described;
        *defs = s->column_defs;
        if (layers != nullptr)
            *layers = layer_out;
        return 0;
    });
}

int db_execute_sql(DB_STREAM* s)
{
    if (s->num_columns == 0)
        return execute_plain(s);
    int32_t next = s->num_columns + (s->search_extra_pair ? 2 : (s->search_extra_id ? 1 : 0));
    if (s->fetch_row_id)
        s->row_id_column = next++;
    if (s->hidden_columns > 0) { /* an external layer's annotation columns, in this order */
        s->anno_cad_column = next++;
        if (s->hidden_columns > 1)
            s->anno_text_column = next++;
    }
    if (s->fetch_shape_fid)
        s->shape_column = static_cast<int16_t>(next++);
    return db_init_attr_array(s);
}

int DB_stream_execute_query(DB_STREAM* s, int32_t logfile_descriptor, int32_t allow_plain,
                            void** values)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    if (const int kept = db_stream_take_close_error(s))
        return kept;
    clear_errors(s);
    (void)allow_plain; /* the query runs as prepared: its ids are the rows' own */
    return db_guard([&]() -> int {
        int rc = db_alloc_filter_results(s);
        if (rc == 0)
            rc = settle_logging(s, logfile_descriptor);
        if (rc != 0)
            return rc;
        if (s->shape_column >= 0 && values != nullptr && values[s->shape_column] != nullptr)
            s->feature = static_cast<FEATURE_STRUCT*>(values[s->shape_column]);
        if (s->envelope_filter)
            return start_search(s);
        if ((s->num_filters > 0 || logs_feature_ids(s)) && s->layer != nullptr &&
            !s->shape_selected) {
            /* one statement: the shape column and an external layer's window together */
            if (s->object_window_prepared >= 0 && (rc = db_object_window_set(s)) != 0)
                return rc;
            s->fetch_shape_fid = 1;
            if ((rc = add_shape_column(s)) != 0)
                return rc;
            if (s->object_window_prepared >= 0)
                s->object_window_prepared = s->object_window[0] != '\0' ? 1 : 0;
            s->shape_selected = 1;
        } else if ((rc = db_object_window_prepare(s)) != 0) {
            return rc;
        }
        if (s->shape_selected && (s->feature == nullptr || s->shape_column < 0) &&
            (s->feature = db_stream_own_feature(s)) == nullptr)
            return VX_OUT_OF_SVMEM;
        if (s->feature_scan)
            db_sda_free(&s->query_sda); /* the rows come from the feature scan */
        else if ((rc = db_execute_sql(s)) != 0)
            return rc;
        if (s->shape_selected && (rc = prepare_feature_fetch(s)) != 0)
            return rc;
        if (s->query_kind != 2 || !s->shape_selected)
            return 0;
        rc = db_fetch_all_features(s);
        s->refetch_features = 0;
        return rc;
    });
}

namespace {

/* The logfile's layer: a row-id logfile's by its table's name (none when that table has no
 * layer), a feature-id logfile's by its layer id. */
int logfile_layer(DB_STREAM* s, const LOGFILE& logfile, LAYER** out)
{
    *out = nullptr;
    if ((logfile.flags & kLogByRowId) == 0)
        return DB_layer_get_info(s->context, s, logfile.layer_id, out);
    const int rc = DB_layer_get_info_by_table_name(s->context, s, logfile.table_name, nullptr,
                                                   s->user_name, out);
    if (rc == VX_LAYER_NOT_FOUND)
        *out = nullptr;
    return rc == VX_LAYER_NOT_FOUND ? 0 : rc;
}

bool query_names_tables(const DB_STREAM* s)
{
    const VX_SQL_CONSTRUCT* c = s->query_info != nullptr ? s->query_info->construct : nullptr;
    return c != nullptr && c->num_tables > 0;
}

/* A query of a layer in load-only mode logs nothing (its writes log as in any mode); a
 * logfile of feature ids makes its layer the stream's when the query named none, so that the
 * execution reads the rows' shapes for their ids. */
int take_logfile_layer(DB_STREAM* s, const LOGFILE& logfile)
{
    LAYER* layer = nullptr;
    const int rc = logfile_layer(s, logfile, &layer);
    if (rc != 0 || layer == nullptr)
        return rc;
    if ((layer->eflags & VX_EFLAG_LOAD_ONLY) != 0 && query_names_tables(s))
        return VX_LOAD_ONLY_LAYER;
    if (s->layer == nullptr && (logfile.flags & kLogByRowId) == 0) {
        s->layer = layer;
        db_stream_copy_layer_names(s);
    }
    return 0;
}

} // namespace

int DB_stream_set_auto_log(DB_STREAM* s, int32_t descriptor)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    s->auto_log = 0;
    s->auto_log_fdes = 0;
    s->auto_log_by_execution = 0;
    if (descriptor <= 0)
        return 0;
    return db_guard([&]() -> int {
        LOGFILE logfile{};
        int rc = DB_log_get_by_fdes(s->context, descriptor, &logfile);
        if (rc == 0 && !logfile_table_is_read(s, logfile))
            rc = VX_LAYER_MISMATCH; /* the logfile belongs to another table */
        if (rc == 0)
            rc = take_logfile_layer(s, logfile);
        if (rc != 0)
            return rc;
        s->auto_logfile = logfile;
        s->auto_log_fdes = descriptor;
        s->auto_log = 1;
        return 0;
    });
}

int DB_stream_fetch_row(DB_STREAM* s, int32_t log, void** values, int16_t* indicators,
                        int32_t* masks, int32_t* row_id)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    int32_t ignored = 0;
    int32_t* id_out = row_id != nullptr ? row_id : &ignored;
    *id_out = -1;
    if (const int kept = db_stream_take_close_error(s))
        return kept;
    return db_guard([&]() -> int {
        int32_t id = -1;
        int rc;
        if (s->envelope_filter) {
            rc = db_fetch_next_search_row(s, values, indicators, masks);
            if (rc != 0)
                return rc;
            id = s->feature != nullptr ? s->feature->fid : -1;
        } else if (s->feature_scan) {
            rc = db_fetch_row_shape(s, values, indicators, masks);
            if (rc != 0)
                return rc;
            id = s->feature->fid;
        } else if ((rc = fetch_layer_row(s, values, indicators, masks, &id)) != 0) {
            return rc;
        }
        if (DB_FEATURE_ARRAYS* a = db_feature_arrays(s))
            ++a->rows_handed; /* a new row: its long values are read anew */
        const int32_t rid = current_row_id(s, id);
        *id_out = rid;
        return log_and_lock(s, log, rid, id_out);
    });
}

int DB_stream_get_blob_segment(DB_STREAM* s, int32_t column, int32_t size, int32_t* length,
                               void* buffer)
{
    if (s == nullptr || length == nullptr || (buffer == nullptr && size > 0))
        return VX_INVALID_POINTER;
    if (external(s) && column == s->anno_cad_column) {
        *length = 0;
        return 0;
    }
    clear_errors(s);
    if (size < 0)
        return VX_INVALID_PARAM_VALUE;
    if (DbCursor* c = search_row_cursor(s))
        return search_row_segment(s, c, column, size, length, buffer);
    if (!whole_value_column(s, column))
        return VX_INVALID_PARAM_VALUE;
    const int32_t left = s->value_sizes[column] - s->column_sizes[column];
    const int32_t n = left < size ? left : size;
    if (n > 0) {
        const DB_LONG_VALUE& v = s->long_raw_buffers[column][s->current_row];
        std::memcpy(buffer, v.data + s->column_sizes[column], static_cast<size_t>(n));
        s->column_sizes[column] += n;
    }
    *length = n > 0 ? n : 0; /* a finished value gives 0 from then on */
    return 0;
}
/* ---- id lists into binds ---- */

namespace {

constexpr unsigned kMaxListIds = 10000000; /* ":s" and seven digits fill a bind name's text */

bool name_char(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '_' || c == '$' || u > 127;
}

/* The first "<column> IN (" of sql outside string literals whose column is a whole name and
 * whose list is no sub-query; npos when none. */
size_t find_in_list(std::string_view sql, std::string_view pattern)
{
    bool quoted = false;
    for (size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || sql.compare(i, pattern.size(), pattern) != 0)
            continue;
        if (i > 0 && name_char(sql[i - 1]))
            continue;
        size_t first = i + pattern.size();
        while (first < sql.size() && std::isspace(static_cast<unsigned char>(sql[first])) != 0)
            ++first;
        if (first < sql.size() &&
            (std::isalpha(static_cast<unsigned char>(sql[first])) != 0 || sql[first] == '('))
            continue; /* "IN (SELECT ...": a sub-query, no list of ids */
        return i;
    }
    return std::string_view::npos;
}

/* One entry of an id list: blanks skipped, digits read to the first other character. */
bool read_list_id(std::string_view entry, int32_t* id)
{
    size_t i = 0;
    while (i < entry.size() && std::isspace(static_cast<unsigned char>(entry[i])) != 0)
        ++i;
    bool negative = false;
    if (i < entry.size() && (entry[i] == '-' || entry[i] == '+'))
        negative = entry[i++] == '-';
    int64_t value = 0;
    for (; i < entry.size() && std::isdigit(static_cast<unsigned char>(entry[i])) != 0; ++i) {
        value = value * 10 + (entry[i] - '0');
        if (value > int64_t{INT32_MAX} + 1)
            return false;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    *id = static_cast<int32_t>(value);
    return true;
}

} // namespace

int db_make_in_list_binds(const char* list, int32_t* count, int32_t** ids, char*** bind_names)
{
    if (list == nullptr)
        return VX_OPERATION_FAILED;
    if (count == nullptr || ids == nullptr || bind_names == nullptr)
        return VX_INVALID_POINTER;
    std::vector<int32_t> values;
    const std::string_view text(list);
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        int32_t id = 0;
        if (!read_list_id(text.substr(start, comma - start), &id))
            return VX_INVALID_PARAM_VALUE;
        values.push_back(id);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (values.size() >= kMaxListIds)
        return VX_INVALID_PARAM_VALUE; /* the bind names would not fit their texts */
    const auto n = static_cast<int32_t>(values.size());
    auto* out_ids = static_cast<int32_t*>(std::malloc(values.size() * sizeof(int32_t)));
    auto* names = static_cast<char**>(std::calloc(values.size(), sizeof(char*)));
    if (out_ids == nullptr || names == nullptr) {
        std::free(out_ids);
        std::free(names);
        return VX_OUT_OF_SVMEM;
    }
    for (int32_t k = 0; k < n; ++k) {
        out_ids[k] = values[k];
        names[k] = static_cast<char*>(std::malloc(DB_IN_LIST_BIND_SIZE));
        if (names[k] == nullptr) {
            db_free_in_list_binds(&out_ids, names, k);
            return VX_OUT_OF_SVMEM;
        }
        std::snprintf(names[k], DB_IN_LIST_BIND_SIZE, ":s%u",
                      static_cast<unsigned>(k + 1) % kMaxListIds);
    }
    *count = n;
    *ids = out_ids;
    *bind_names = names;
    return 0;
}

void db_free_in_list_binds(int32_t** ids, char** bind_names, int32_t count)
{
    if (ids != nullptr) {
        std::free(*ids);
        *ids = nullptr;
    }
    if (bind_names == nullptr)
        return;
    for (int32_t k = 0; k < count; ++k)
        std::free(bind_names[k]);
    std::free(bind_names);
}

int db_in_list_to_binds(const char* sql, const char* column, int32_t* count, int32_t** ids,
                        char*** bind_names, char** new_sql)
{
    if (sql == nullptr || column == nullptr)
        return VX_OPERATION_FAILED;
    if (count == nullptr || ids == nullptr || bind_names == nullptr || new_sql == nullptr)
        return VX_INVALID_POINTER;
    try {
        const std::string_view text(sql);
        const std::string pattern = std::string(column) + " IN (";
        const size_t at = find_in_list(text, pattern);
        if (at == std::string_view::npos)
            return 0;
        const size_t first = at + pattern.size();
        const size_t close = text.find(')', first);
        if (close == std::string_view::npos)
            return 0; /* an unclosed list: the text stays as it is */
        const std::string list(text.substr(first, close - first));
        int32_t n = 0;
        int32_t* list_ids = nullptr;
        char** names = nullptr;
        const int rc = db_make_in_list_binds(list.c_str(), &n, &list_ids, &names);
        if (rc != 0)
            return rc;
        std::string out(text.substr(0, first));
        for (int32_t k = 0; k < n; ++k) {
            if (k > 0)
                out += ',';
            out += names[k];
        }
        out += ") ";
        out += text.substr(close + 1);
        char* copy = strdup(out.c_str());
        if (copy == nullptr) {
            db_free_in_list_binds(&list_ids, names, n);
            return VX_OUT_OF_SVMEM;
        }
        *count = n;
        *ids = list_ids;
        *bind_names = names;
        *new_sql = copy;
        return 0;
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}
