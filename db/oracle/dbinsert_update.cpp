/*
 * db/oracle/dbinsert_update.cpp
 *    Updates of a stream's business-table rows under a where clause: the preparation, the
 *    value slots of the new values, the plain UPDATE and, when the where clause names
 *    feature-table columns through the spatial column's name, the UPDATE joined with the
 *    layer's feature table (see dbinsert_update.h).
 *
 * NOTES
 *    The joined form is "UPDATE <business> SET ... FROM <feature> <spatial column> WHERE
 *    <business>.<spatial column> = <spatial column>.fid AND (<where>)": the rows are chosen by
 *    the join itself in the one statement, so no row id leaves it. Binary values travel in the
 *    UPDATE of either form, which is why neither needs a row-id select of its own.
 *
 *    An update by where clause needs the UPDATE privilege on a layer's table (the insert bit
 *    would let a user who may only insert pass this check and refuse one who may update).
 *    A where clause that is empty after "where " updates every row, as the plain form without
 *    WHERE does; a NULL one is refused. The where clause stays with the set-up until the
 *    next one or the stream's close, so a second execution of the same set-up changes the
 *    same rows again (were it freed after the first, the text built from it at the next
 *    execution would name every row).
 */
#include "db/oracle/dbinsert_update.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbinsert.h"
#include "db/oracle/dbinsert_log.h"
#include "db/oracle/dbgetid.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "db/oracle/dbtable_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

/* The width of a column's value slot, rounded up to 8; -1 for a type without one. */
int32_t slot_width(const VX_COLUMN_DEF& d)
{
    int32_t w = -1;
    switch (d.zyl_type) {
    case VX_SMALLINT_TYPE:
        w = 2;
        break;
    case VX_INTEGER_TYPE:
        w = 4;
        break;
    case VX_FLOAT_TYPE:
        w = 4;
        break;
    case VX_DOUBLE_TYPE:
        w = 8;
        break;
    case VX_STRING_TYPE:
        w = (d.size > 0 ? d.size : 0) + 1;
        break;
    case VX_BLOB_TYPE:
        w = static_cast<int32_t>(sizeof(VX_BLOB_INFO));
        break;
    case VX_DATE_TYPE:
        w = DB_DATE_BYTES;
        break;
    case VX_SHAPE_TYPE:
        w = static_cast<int32_t>(sizeof(FEATURE_STRUCT));
        break;
    case VX_RASTER_TYPE:
        w = 4;
        break; /* its raster id */
    default:
        return -1;
    }
    return (w + 7) / 8 * 8;
}

template <class T> bool alloc_array(T** out, int16_t count)
{
    std::free(*out);
    *out = static_cast<T*>(std::calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(T)));
    return *out != nullptr;
}

/* Records the refusal of a string longer than its column, as the DBMS words it. */
int refuse_long_string(DB_STREAM* s, const VX_COLUMN_DEF& d, size_t length)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "value too long for type character varying(%d) of column %.32s (%zu bytes)",
                  d.size, d.column_name, length);
    DB_ORACLE_ERROR rec{};
    const int code = db_pq_error_to_dbms("22001", text, nullptr, &rec);
    db_stream_set_dbms_error(s, rec);
    return code;
}

/* The binary (bytea) or text (CLOB) bind type of blob column k. */
int32_t blob_bind_type(const DB_STREAM* s, int16_t k)
{
    const DB_LOB_COLUMNS& lobs = s->lob_columns;
    if (lobs.types != nullptr && k < lobs.columns && lobs.types[k] == DB_EXT_CLOB)
        return DB_ORA_LONG;
    return DB_ORA_LONG_RAW;
}

/* An empty value that is not NULL: a bind of size 0 needs an address. */
char g_empty_value[1] = {0};

} // namespace

int16_t db_update_shape_column(const DB_STREAM* s)
{
    int16_t shape = -1;
    for (int16_t k = 0; s->column_defs != nullptr && k < s->num_columns; ++k)
        if (s->column_defs[k].zyl_type == VX_SHAPE_TYPE)
            shape = k;
    return shape;
}

int db_update_auto_log(DB_STREAM* s, int32_t log_descriptor)
{
    if (log_descriptor > 0 && !s->auto_log)
        return DB_stream_set_auto_log(s, log_descriptor);
    return 0;
}

int db_update_apply(DB_STREAM* s, const int16_t* ind, void** values, int (*attributes)(DB_STREAM*),
                    int (*shapes)(DB_STREAM*))
{
    return db_guard([&]() -> int {
        s->shape_column = db_update_shape_column(s);
        const int rc = db_update_copy_values(s, ind, values);
        if (rc != 0)
            return rc;
        if (s->shape_column < 0 || s->column_indicators[s->shape_column] == -1)
            return attributes(s);
        return shapes(s);
    });
}

int db_update_copy_values(DB_STREAM* s, const int16_t* ind, void** values)
{
    if (s->column_defs == nullptr || s->value_buffers == nullptr || ind == nullptr ||
        values == nullptr)
        return VX_INVALID_POINTER;
    /* every value is checked before any slot changes: a refused row leaves them as they were */
    for (int16_t k = 0; k < s->num_columns; ++k) {
        const VX_COLUMN_DEF& d = s->column_defs[k];
        if (ind[k] == 1)
            continue;
        if (slot_width(d) < 0) {
            db_debug("S_copy_row_data::Invalid column data type (%d)\n", d.zyl_type);
            return VX_WRONG_COLUMN_TYPE;
        }
        if (values[k] == nullptr)
            return VX_INVALID_POINTER;
        if (d.zyl_type == VX_STRING_TYPE) {
            const size_t length = std::strlen(static_cast<const char*>(values[k]));
            if (length > static_cast<size_t>(d.size > 0 ? d.size : 0))
                return refuse_long_string(s, d, length);
        }
    }
    for (int16_t k = 0; k < s->num_columns; ++k) {
        const VX_COLUMN_DEF& d = s->column_defs[k];
        void* slot = s->value_buffers[k];
        s->column_indicators[k] = ind[k] == 1 ? -1 : 0;
        if (ind[k] == 1)
            continue;
        const void* v = values[k];
        switch (d.zyl_type) {
        case VX_SMALLINT_TYPE:
            std::memcpy(slot, v, 2);
            break;
        case VX_INTEGER_TYPE:
        case VX_FLOAT_TYPE:
            std::memcpy(slot, v, 4);
            break;
        case VX_DOUBLE_TYPE:
            std::memcpy(slot, v, 8);
            break;
        case VX_STRING_TYPE:
            std::strcpy(static_cast<char*>(slot), static_cast<const char*>(v));
            break;
        case VX_BLOB_TYPE:
            std::memcpy(slot, v, sizeof(VX_BLOB_INFO));
            break;
        case VX_DATE_TYPE:
            db_tm_to_oracle_date(static_cast<const struct tm*>(v), static_cast<uint8_t*>(slot));
            break;
        case VX_SHAPE_TYPE:
            std::memcpy(slot, v, sizeof(FEATURE_STRUCT));
            break;
        case VX_RASTER_TYPE:
            std::memcpy(slot, static_cast<const int32_t*>(v) + 3, 4);
            break;
        default:
            break;
        }
    }
    return 0;
}

int db_bind_update_columns(DB_STREAM* s, DB_SDA* sda, int32_t with_shape, int16_t count)
{
    for (int16_t k = 0; k < count; ++k) {
        const VX_COLUMN_DEF& d = s->column_defs[k];
        if (d.zyl_type == VX_SHAPE_TYPE && !with_shape)
            continue;
        char name[16];
        std::snprintf(name, sizeof name, ":a%d", k + 1);
        void* slot = s->value_buffers[k];
        int16_t* ind = &s->column_indicators[k];
        int rc = 0;
        switch (d.zyl_type) {
        case VX_SMALLINT_TYPE:
            rc = db_sda_bind_by_name(sda, name, slot, 2, DB_ORA_INTEGER, ind, nullptr);
            break;
        case VX_INTEGER_TYPE:
        case VX_RASTER_TYPE:
            rc = db_sda_bind_by_name(sda, name, slot, 4, DB_ORA_INTEGER, ind, nullptr);
            break;
        case VX_FLOAT_TYPE:
            rc = db_sda_bind_by_name(sda, name, slot, 4, DB_ORA_FLOAT, ind, nullptr);
            break;
        case VX_DOUBLE_TYPE:
            rc = db_sda_bind_by_name(sda, name, slot, 8, DB_ORA_FLOAT, ind, nullptr);
            break;
        case VX_STRING_TYPE:
            rc = db_sda_bind_by_name(sda, name, slot, (d.size > 0 ? d.size : 0) + 1, DB_ORA_STRING,
                                     ind, nullptr);
            break;
        case VX_DATE_TYPE:
            rc = db_sda_bind_by_name(sda, name, slot, DB_DATE_BYTES, DB_ORA_DATE, ind, nullptr);
            break;
        case VX_BLOB_TYPE: {
            /* the value whole, from the caller's buffer */
            const auto* blob = static_cast<const VX_BLOB_INFO*>(slot);
            void* bytes =
                *ind == -1 || blob->blob_buffer == nullptr ? g_empty_value : blob->blob_buffer;
            const int32_t length =
                *ind == -1 || blob->blob_buffer == nullptr ? 0 : blob->blob_length;
            rc = db_sda_bind_by_name(sda, name, bytes, length, blob_bind_type(s, k), ind, nullptr);
            break;
        }
        case VX_SHAPE_TYPE:
            rc = db_sda_bind_by_name(sda, name, &static_cast<FEATURE_STRUCT*>(slot)->fid, 4,
                                     DB_ORA_INTEGER, ind, nullptr);
            break;
        default:
            db_debug("db_bind_update_columns::Invalid column data type (%d)\n", d.zyl_type);
            return VX_WRONG_COLUMN_TYPE;
        }
        if (rc != 0)
            return rc;
    }
    return 0;
}

int db_execute_update_once(DB_STREAM* s, DB_SDA* sda)
{
    const int rc = db_sda_execute_stmt(sda, 1, DB_EXEC_DEFAULT);
    if (rc != 0) {
        db_stream_copy_ctx_error(s->context, s);
        if (rc != VX_COLUMN_NOT_FOUND && rc != VX_TABLE_NOT_FOUND)
            db_debug("S_execute_update_table OCI Execute Error (%d).\n",
                     db_sda_oci_error(sda).native);
        return rc;
    }
    return db_sda_get_row_count(sda) > 0 ? 0 : VX_NO_ROWS_UPDATED;
}

int db_update_set_list(DB_STREAM* s, int16_t count, char** names, int32_t with_shape,
                       std::string* out)
{
    out->clear();
    for (int16_t k = 0; k < count; ++k) {
        if (s->column_defs != nullptr && k < s->num_columns &&
            s->column_defs[k].zyl_type == VX_SHAPE_TYPE && !with_shape)
            continue;
        const char* dot = std::strrchr(names[k], '.');
        const char* column = dot != nullptr ? dot + 1 : names[k];
        if (DB_check_identifier(s->context, column) != 0)
            return VX_INVALID_IDENTIFIER;
        *out += (out->empty() ? "" : ", ") + std::string(column) + " = :a" + std::to_string(k + 1);
    }
    return 0;
}

namespace {

/* The plain text: UPDATE owner.table SET ... [WHERE (<where>)]. */
int plain_update_text(DB_STREAM* s, std::string* out)
{
    std::string set;
    const int rc = db_update_set_list(s, s->num_columns, s->insert_column_names, 1, &set);
    if (rc != 0)
        return rc;
    *out = "UPDATE " + std::string(s->table_owner) + "." + s->table_name + " SET " + set;
    if (s->where_text != nullptr && s->where_text[0] != '\0')
        *out += " WHERE (" + std::string(s->where_text) + ")";
    return 0;
}

/* The joined text of a layer's table: its feature table under the spatial column's name. */
int joined_update_text(DB_STREAM* s, std::string* out)
{
    char business[DB_NAME_TEXT_SIZE], feature[DB_NAME_TEXT_SIZE];
    db_layer_business_table_name(s->layer, business);
    db_feature_table_name(s->context, s, s->layer->layer_id, feature);
    const char* alias = s->layer->spatial_column;
    if (DB_check_identifier(s->context, alias) != 0)
        return VX_INVALID_IDENTIFIER;
    std::string set;
    const int rc = db_update_set_list(s, s->num_columns, s->insert_column_names, 1, &set);
    if (rc != 0)
        return rc;
    *out = "UPDATE " + std::string(business) + " SET " + set + " FROM " + feature + " " + alias +
           " WHERE " + business + "." + alias + " = " + alias + ".fid AND (" + s->where_text + ")";
    return 0;
}

/* Prepares and binds attempt 0 (plain) or 1 (joined) on query_sda. */
int init_update_where(DB_STREAM* s, int32_t attempt)
{
    if (!s->lob_columns.described) {
        const int rc =
            db_describe_lob_columns_by_defs(s->context, &s->lob_columns, s->table_owner,
                                            s->table_name, s->num_columns, s->column_defs);
        if (rc != 0)
            return rc;
        s->lob_columns.described = 1;
    }
    if (attempt == 1 && (s->layer == nullptr || s->layer->layer_id <= 0 ||
                         s->where_text == nullptr || s->where_text[0] == '\0'))
        return VX_COLUMN_NOT_FOUND;
    std::string text;
    int rc = attempt == 0 ? plain_update_text(s, &text) : joined_update_text(s, &text);
    if (rc != 0)
        return rc;
    db_sda_free(&s->query_sda);
    db_sda_init(s->context, &s->query_sda);
    s->query_sda.wanted_binds = s->num_columns;
    rc = db_stream_prepare_stmt(s, &s->query_sda, text.c_str());
    if (rc == 0)
        rc = db_bind_update_columns(s, &s->query_sda, 1, s->num_columns);
    if (rc != 0)
        db_sda_free(&s->query_sda);
    return rc;
}

/* The attribute update: the plain form, then once the joined form when the plain one names
 * a column its table does not have. */
int execute_update_where(DB_STREAM* s)
{
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        int rc = init_update_where(s, attempt);
        if (rc == 0) /* the rows it changes, by the same FROM list and condition */
            rc = db_log_lock_update_rows(s, attempt);
        if (rc == 0)
            rc = db_execute_update_once(s, &s->query_sda);
        db_sda_free(&s->query_sda);
        if (attempt == 0 && (rc == VX_COLUMN_NOT_FOUND || rc == VX_TABLE_NOT_FOUND))
            continue;
        return rc;
    }
    return VX_COLUMN_NOT_FOUND;
}

} // namespace

int db_update_keep_names(DB_STREAM* s, int16_t count, char** names)
{
    if (s->insert_column_names != nullptr)
        for (int32_t k = 0; k < s->insert_column_count; ++k)
            std::free(s->insert_column_names[k]);
    std::free(s->insert_column_names);
    s->insert_column_count = 0;
    s->insert_column_names = static_cast<char**>(std::calloc(count > 0 ? count : 1, sizeof(char*)));
    if (s->insert_column_names == nullptr)
        return VX_OUT_OF_SVMEM;
    s->insert_column_count = count;
    for (int16_t k = 0; k < count; ++k) {
        s->insert_column_names[k] = strdup(names[k]);
        if (s->insert_column_names[k] == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    return 0;
}

int db_update_alloc_slots(DB_STREAM* s, int16_t count)
{
    s->num_columns = count;
    std::free(s->column_defs);
    s->column_defs = nullptr;
    if (!alloc_array(&s->value_buffers, count) || !alloc_array(&s->column_lengths, count) ||
        !alloc_array(&s->column_indicators, count))
        return VX_OUT_OF_SVMEM;
    return 0;
}

ZYL_BEGIN_DECLS

int DB_stream_init_update_buffer(DB_STREAM* s, int16_t count, const VX_COLUMN_DEF* defs)
{
    if (s == nullptr || defs == nullptr || count <= 0 || s->value_buffers == nullptr)
        return VX_INVALID_POINTER;
    int32_t total = 0;
    for (int16_t k = 0; k < count; ++k) {
        const int32_t w = slot_width(defs[k]);
        if (w < 0) {
            db_debug("DB_init_update_buffer::Invalid column data type (%d)\n", defs[k].zyl_type);
            return VX_WRONG_COLUMN_TYPE;
        }
        total += w;
    }
    auto* copy =
        static_cast<VX_COLUMN_DEF*>(std::calloc(static_cast<size_t>(count), sizeof(VX_COLUMN_DEF)));
    auto* block = static_cast<char*>(std::calloc(static_cast<size_t>(total > 0 ? total : 1), 1));
    if (copy == nullptr || block == nullptr) {
        std::free(copy);
        std::free(block);
        return VX_OUT_OF_SVMEM;
    }
    /* a versioned update by row id describes one column more than it sets: its row id */
    if (count > s->num_columns && (!alloc_array(&s->value_buffers, count) ||
                                   !alloc_array(&s->column_lengths, count) ||
                                   !alloc_array(&s->column_indicators, count))) {
        std::free(copy);
        std::free(block);
        return VX_OUT_OF_SVMEM;
    }
    std::memcpy(copy, defs, sizeof(VX_COLUMN_DEF) * static_cast<size_t>(count));
    std::free(s->column_defs);
    s->column_defs = copy;
    s->num_columns = count;
    std::free(s->attr_buffer);
    s->attr_buffer = block;
    s->attr_buffer_next = block + total;
    char* next = block;
    for (int16_t k = 0; k < count; ++k) {
        s->value_buffers[k] = next;
        next += slot_width(defs[k]);
    }
    s->shape_column = db_update_shape_column(s);
    /* a new set of columns: the statements of the last ones go */
    s->update_pending = 0;
    s->feature_update_prepared = 0;
    s->feature_insert_prepared = 0;
    db_sda_free(&s->query_sda);
    return 0;
}

int DB_stream_init_update_table(DB_STREAM* s, const char* table, int16_t count, char** columns,
                                char* where)
{
    struct FreeWhere {
        char* p;
        ~FreeWhere() { std::free(p); }
    } taken{where};
    /* a NULL where clause is refused rather than read as every row ("" is every row) */
    if (s == nullptr || s->context == nullptr || table == nullptr || count <= 0 ||
        columns == nullptr || where == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    DB_CONTEXT* ctx = s->context;
    return db_guard([&]() -> int {
        if (s->row_lock.possible && !s->row_lock.ready) {
            const int rc = DB_row_lock_init(s, nullptr, 1, 2, 0, 0);
            if (rc != 0)
                return rc;
        }
        char owner[DB_STREAM_NAME_PART] = "", name[DB_STREAM_TABLE_SIZE] = "";
        int rc = db_table_parse_name_with_default(ctx, table, s->user_name, nullptr, owner, name);
        if (rc != 0)
            return rc;
        for (int16_t k = 0; k < count; ++k)
            if (columns[k] == nullptr)
                return VX_INVALID_POINTER;
        std::snprintf(s->table_owner, sizeof s->table_owner, "%s", owner);
        std::snprintf(s->table_name, sizeof s->table_name, "%s", name);
        const std::string qualified = std::string(owner) + "." + name;
        LAYER* layer = nullptr;
        rc = DB_layer_get_info_by_table_name(ctx, s, qualified.c_str(), nullptr, s->user_name,
                                             &layer);
        if (rc != 0 && rc != VX_LAYER_NOT_FOUND)
            return rc;
        s->layer = rc == 0 ? layer : nullptr;
        db_lob_columns_free(&s->lob_columns);
        rc = db_describe_lob_columns_by_names(ctx, &s->lob_columns, owner, name, count, columns);
        if (rc != 0)
            return rc;
        s->lob_columns.described = 1;
        s->spatial_column[0] = '\0';
        if (s->layer != nullptr) {
            if ((s->layer->privileges & VX_UPDATE_PRIVILEGE) == 0)
                return VX_NO_PERMISSIONS;
            std::snprintf(s->spatial_column, sizeof s->spatial_column, "%s",
                          s->layer->spatial_column);
        }
        /* a written raster column needs the UPDATE privilege on it, as in an update by row id;
         * its ids tell the rasters a NULL replaces, and a row's tiles follow it */
        rc = db_stream_find_write_raster_column(s, count, columns, qualified.c_str(),
                                                VX_UPDATE_PRIVILEGE);
        if (rc == 0 && s->raster.raster_column[0] != '\0')
            rc = db_init_insert_raster(s);
        if (rc != 0)
            return rc;
        std::free(s->where_text);
        s->where_text = nullptr;
        const char* skipped = db_sql_skip_where(where);
        if (skipped != nullptr && skipped[0] != '\0' &&
            (s->where_text = strdup(skipped)) == nullptr)
            return VX_OUT_OF_SVMEM;
        if ((rc = db_update_keep_names(s, count, columns)) != 0)
            return rc;
        db_sda_free(&s->query_sda);
        db_sda_init(ctx, &s->query_sda);
        return db_update_alloc_slots(s, count);
    });
}

int DB_stream_execute_update_table(DB_STREAM* s, const int16_t* ind, void** values,
                                   int32_t log_descriptor)
{
    if (s == nullptr || ind == nullptr || values == nullptr || s->column_defs == nullptr ||
        s->insert_column_names == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    const int rc = db_update_auto_log(s, log_descriptor);
    if (rc != 0)
        return rc;
    return db_update_apply(s, ind, values, execute_update_where, db_update_where_shapes);
}

ZYL_END_DECLS
