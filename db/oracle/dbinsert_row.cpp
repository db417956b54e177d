/*
 * db/oracle/dbinsert_row.cpp
 *    One-row updates and row deletes of a registered table, the row addressed by its row
 *    query column: the registration's row-id column, or the spatial column of a layer that
 *    has none (see dbinsert_update.h).
 *
 * NOTES
 *    The stream keeps its own list of column names: with a row id per execution (row_id -1)
 *    its last name is the row query column, whatever the caller named there, and the caller's
 *    names stay as they were.
 *
 *    A set-up for one given row id keeps the row condition as the stream's where clause, so
 *    that the where-clause update (DB_stream_execute_update_table) runs it; a set-up with a
 *    row id per execution prepares "UPDATE ... WHERE <row column> = :a<n>" once and runs it
 *    for each row (DB_stream_execute_update_row). A row that is not there gives -1005 there and
 *    -22 for a delete, never a success.
 *
 *    The last value is read in the row query column's terms whatever the caller's by_row_id:
 *    a row id where that column is the row-id column (the row's feature id read from the
 *    row), a feature id where it is the layer's spatial column. The attribute and the shape
 *    updates of one set-up thus address the same row.
 *
 *    Row-lock set-up runs only while the stream locks rows (its calls come with the row
 *    locks). A set-up that names the raster column of its table keeps it as the stream's
 *    raster column with the tile insert prepared (dbinsert_tile.cpp): the row's new raster is
 *    written through the stream before the row.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbgetid.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinsert.h"
#include "db/oracle/dbinsert_log.h"
#include "db/oracle/dbinsert_update.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kLayerObject = 0x4;
constexpr int32_t kRasterObject = 0x40;
constexpr int32_t kUpdatePrivilege = 4;
constexpr size_t kRowColumnSize = 32;
constexpr int32_t kLockUpdatedRows = 0x4;
constexpr int32_t kUnlockUpdatedRows = 0x10;

/* The column that addresses the registration's rows (32 bytes), checked. */
int row_query_column(DB_CONTEXT* ctx, const REGISTRATION* reg, char* out)
{
    const int rc = DB_registered_table_get_row_query_column(ctx, reg, out);
    if (rc != 0)
        return rc;
    return DB_check_identifier(ctx, out) == 0 ? 0 : VX_INVALID_IDENTIFIER;
}

/* The layer of a registration that is a layer's (flag 4), else null. */
int registration_layer(DB_STREAM* s, const REGISTRATION* reg, const char* table, LAYER** layer)
{
    *layer = nullptr;
    if ((reg->object_flags & kLayerObject) == 0)
        return 0;
    return DB_layer_get_info_by_table_name(s->context, s, table, nullptr, s->user_name, layer);
}

/* owner.table of a registration, its parts checked. */
int registration_table(DB_CONTEXT* ctx, const REGISTRATION* reg, char* out)
{
    if (DB_check_identifier(ctx, reg->owner) != 0 || DB_check_identifier(ctx, reg->table_name) != 0)
        return VX_INVALID_IDENTIFIER;
    DB_table_make_name(nullptr, reg->owner, reg->table_name, out);
    return 0;
}

/* owner.table of a registration into table and, for a layer's, its layer into *layer. */
int registered_table(DB_STREAM* s, const REGISTRATION* reg, char* table, LAYER** layer)
{
    *layer = nullptr;
    const int rc = registration_table(s->context, reg, table);
    return rc != 0 ? rc : registration_layer(s, reg, table, layer);
}

/* The raster column of a registered table and the raster id of its row row_id: the id itself
 * when the row query column is the raster column, else read (0 for no row or NULL). */
int row_raster(DB_STREAM* s, const char* table, const char* row_column, int32_t row_id,
               VX_RASCOLINFO* raster, int32_t* raster_id)
{
    DB_CONTEXT* ctx = s->context;
    int rc = DB_rastercolumn_get_info_by_name(ctx, s, table, nullptr, s->user_name, raster);
    QmCoordRefFree(raster->coordref); /* the delete needs the column's names and id */
    raster->coordref = nullptr;
    if (rc != 0)
        return rc;
    if (strcasecmp(row_column, raster->raster_column) == 0) {
        *raster_id = row_id;
        return 0;
    }
    if (DB_check_identifier(ctx, raster->raster_column) != 0)
        return VX_INVALID_IDENTIFIER;
    const std::string text = std::string("SELECT ") + raster->raster_column + " FROM " + table +
                             " WHERE " + row_column + " = :a1";
    return db_stream_select_raster_id(s, text, ":a1", row_id, raster_id,
                                      "DB_stream_delete_row() OCI");
}

/* The attribute update of the row whose id is the last value. A shape column comes here only
 * with a NULL value, which the row's spatial column then takes (as a where-clause update sets
 * it), never left out: a NULL shape alone would otherwise leave nothing to set. */
int update_row_attributes(DB_STREAM* s)
{
    if (!s->update_pending) {
        const int rc =
            db_prepare_update_row(s, &s->query_sda, s->insert_column_names[s->num_columns - 1],
                                  s->shape_column >= 0 ? 1 : 0);
        if (rc != 0)
            return rc;
        s->update_pending = 1;
    }
    return db_execute_update_once(s, &s->query_sda);
}

} // namespace

int db_prepare_update_row(DB_STREAM* s, DB_SDA* sda, const char* row_column, int32_t with_shape,
                          const std::string& also, int32_t also_binds)
{
    const int16_t n = s->num_columns;
    if (DB_check_identifier(s->context, row_column) != 0)
        return VX_INVALID_IDENTIFIER;
    std::string set;
    int rc = db_update_set_list(s, static_cast<int16_t>(n - 1), s->insert_column_names, with_shape,
                                &set);
    if (rc != 0)
        return rc;
    if (set.empty())
        return VX_INVALID_PARAM_VALUE; /* nothing to set */
    const std::string text = "UPDATE " + std::string(s->table_owner) + "." + s->table_name +
                             " SET " + set + also + " WHERE " + row_column + " = :a" +
                             std::to_string(n);
    db_sda_free(sda);
    db_sda_init(s->context, sda);
    sda->wanted_binds = n + also_binds;
    rc = db_stream_prepare_stmt(s, sda, text.c_str());
    if (rc == 0)
        rc = db_bind_update_columns(s, sda, with_shape, n);
    if (rc != 0)
        db_sda_free(sda);
    return rc;
}

namespace {

/* The updated row's ids into the auto log (its feature id when a shape was written), and the
 * row locked (flag 0x4) or unlocked (0x10) by its id when the stream is set up for it. */
int log_and_lock_updated_row(DB_STREAM* s, const int16_t* ind, void** values)
{
    const int16_t last = static_cast<int16_t>(s->num_columns - 1);
    int32_t row_id = 0;
    if (s->column_defs[last].zyl_type == VX_SMALLINT_TYPE)
        row_id = *static_cast<const int16_t*>(values[last]);
    else if (s->column_defs[last].zyl_type == VX_INTEGER_TYPE)
        row_id = *static_cast<const int32_t*>(values[last]);
    const int16_t shape = db_update_shape_column(s);
    const int32_t fid = shape >= 0 && ind[shape] != 1 && s->feature != nullptr ? s->feature->fid : 0;
    int rc = db_log_written_ids(s, &fid, fid > 0 ? 1 : 0, &row_id, row_id > 0 ? 1 : 0);
    if (rc != 0 || row_id <= 0 || !s->row_lock.possible || !s->row_lock.ready)
        return rc;
    int32_t failed = 0;
    if ((s->row_lock.flags & kLockUpdatedRows) != 0)
        return DB_row_lock_add(s, 1, &row_id, -1, nullptr, &failed);
    if ((s->row_lock.flags & kUnlockUpdatedRows) != 0)
        return DB_row_lock_remove_by_ids(s, 1, &row_id, -1, nullptr, &failed);
    return 0;
}

} // namespace

ZYL_BEGIN_DECLS

int DB_stream_init_set_row(DB_STREAM* s, const REGISTRATION* reg, int32_t row_id, int16_t count,
                           char** columns, LAYER** /*column_layers: not read*/)
{
    if (s == nullptr || s->context == nullptr || reg == nullptr || columns == nullptr ||
        count <= 0 || (row_id == -1 && count < 2))
        return VX_INVALID_POINTER;
    for (int16_t k = 0; k < count; ++k)
        if (columns[k] == nullptr)
            return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    DB_CONTEXT* ctx = s->context;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        LAYER* layer = nullptr;
        int rc = registered_table(s, reg, table, &layer);
        if (rc != 0)
            return rc;
        s->layer = layer;
        const char* owner = layer != nullptr ? layer->owner : reg->owner;
        const char* name = layer != nullptr ? layer->table_name : reg->table_name;
        std::snprintf(s->table_owner, sizeof s->table_owner, "%s", owner);
        std::snprintf(s->table_name, sizeof s->table_name, "%s", name);
        std::snprintf(s->spatial_column, sizeof s->spatial_column, "%s",
                      layer != nullptr ? layer->spatial_column : "");
        char row_column[kRowColumnSize];
        if ((rc = row_query_column(ctx, reg, row_column)) != 0)
            return rc;
        /* a written raster column needs the UPDATE privilege on it; the row's tiles follow */
        const bool rasters = (reg->object_flags & kRasterObject) != 0;
        rc = db_stream_find_write_raster_column(s, count, columns, rasters ? table : nullptr,
                                          kUpdatePrivilege);
        if (rc == 0 && s->raster.raster_column[0] != '\0')
            rc = db_init_insert_raster(s);
        if (rc != 0)
            return rc;
        /* a row addressed by its raster id once and for all */
        if (s->raster.raster_column[0] != '\0' && row_id > 0 &&
            strcasecmp(row_column, s->raster.raster_column) == 0)
            s->raster.set_row_raster_id = row_id;
        if ((rc = db_update_keep_names(s, count, columns)) != 0)
            return rc;
        if (row_id == -1 && strcasecmp(s->insert_column_names[count - 1], row_column) != 0) {
            std::free(s->insert_column_names[count - 1]);
            if ((s->insert_column_names[count - 1] = strdup(row_column)) == nullptr)
                return VX_OUT_OF_SVMEM;
        }
        if (reg->registration_id != 0 && (rc = DB_row_lock_init(s, reg, 0, 2, 150, 0)) != 0)
            return rc;
        db_lob_columns_free(&s->lob_columns);
        rc = db_describe_lob_columns_by_names(ctx, &s->lob_columns, s->table_owner, s->table_name,
                                              count, s->insert_column_names);
        if (rc != 0)
            return rc;
        s->lob_columns.described = 1;
        std::string condition =
            std::string(s->table_owner) + "." + s->table_name + "." + row_column;
        condition +=
            row_id == -1 ? " = :a" + std::to_string(count) : " = " + std::to_string(row_id);
        std::free(s->where_text);
        if ((s->where_text = strdup(condition.c_str())) == nullptr)
            return VX_OUT_OF_SVMEM;
        s->update_pending = 0;
        s->feature_update_prepared = 0;
        s->feature_insert_prepared = 0;
        db_sda_free(&s->query_sda);
        db_sda_init(ctx, &s->query_sda);
        return db_update_alloc_slots(s, count);
    });
}

int DB_stream_execute_update_row(DB_STREAM* s, const int16_t* ind, void** values,
                                 int32_t /*by_row_id: the row query column decides*/,
                                 const char* /*row_column: the set-up's*/, int32_t log_descriptor)
{
    if (s == nullptr || ind == nullptr || values == nullptr || s->column_defs == nullptr ||
        s->insert_column_names == nullptr || s->num_columns < 2)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    const int logged = db_update_auto_log(s, log_descriptor);
    if (logged != 0)
        return logged;
    const int16_t last = static_cast<int16_t>(s->num_columns - 1);
    if (ind[last] == 1)
        return VX_INVALID_PARAM_VALUE; /* the row id must be given */
    /* the set-up's condition stays for its next rows: their raster ids and edited envelopes
     * are read under it (the next set-up replaces it) */
    const int rc = db_update_apply(s, ind, values, update_row_attributes, db_update_row_shape);
    return rc != 0 ? rc : log_and_lock_updated_row(s, ind, values);
}

int DB_stream_delete_row(DB_STREAM* s, const REGISTRATION* reg, int32_t row_id)
{
    if (s == nullptr || s->context == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    DB_CONTEXT* ctx = s->context;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        LAYER* layer = nullptr;
        int rc = registered_table(s, reg, table, &layer);
        char row_column[kRowColumnSize];
        if (rc == 0)
            rc = row_query_column(ctx, reg, row_column);
        if (rc != 0)
            return rc;
        VX_RASCOLINFO raster{};
        int32_t raster_id = 0;
        if ((reg->object_flags & kRasterObject) != 0 &&
            (rc = row_raster(s, table, row_column, row_id, &raster, &raster_id)) != 0)
            return rc;
        /* the business table's delete trigger takes the row's feature and grid rows */
        const std::string text =
            "DELETE FROM " + std::string(table) + " WHERE " + row_column + " = :a1";
        ScopedSda sda(ctx, 1, 0);
        int32_t id = row_id;
        rc = db_stream_prepare_stmt(s, sda.get(), text.c_str());
        if (rc == 0)
            rc = db_sda_bind_by_name(sda.get(), ":a1", &id, 4, DB_ORA_INTEGER, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_DEFAULT);
        if (rc != 0) {
            db_debug("DB_stream_delete_row() OCI Error (%d).\n",
                     db_sda_oci_error(sda.get()).native);
            db_stream_copy_ctx_error(ctx, s);
            return rc;
        }
        if (db_sda_get_row_count(sda.get()) == 0)
            return VX_ROW_NOT_FOUND;
        /* the raster goes with the row that held it */
        return raster_id > 0 ? DB_raster_def_delete(ctx, raster.rastercolumn_id, raster_id) : 0;
    });
}

ZYL_END_DECLS
