/*
 * db/sqlserver/dbinsert_tile.cpp
 *    The raster column of a stream's write (found among the written columns, with the user's
 *    privilege on it; the look-up of a registered table's raster column is shared with the
 *    query) and its tiles: the tile insert into the raster column's block table, and the mark
 *    of a stored tile that a new one replaces (see dbinsert.h).
 *
 * NOTES
 *    A stored tile is its data length as a 4-byte little-endian integer followed by its bytes.
 *    A replaced tile keeps its data under the negated band id, so that the new tile with the
 *    same key can be inserted and the replaced one later restored or dropped.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "db/common/dbraster_query.h"
#include "db/common/dbtile_hold.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbfeat.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kTileCommitBytes = 1048576;
constexpr int32_t kRasterObject = 0x40;

int prepare_on(DB_STREAM* s, int32_t slot, const std::string& sql)
{
    DbCursor** c = &s->cursors[slot];
    db_close_cursor(c);
    int rc = db_open_cursor(s->context, s, c);
    if (rc == 0)
        rc = (*c)->m_ParseDefault(s->context, s, sql.c_str());
    return rc;
}

int keep_block_table(DB_STREAM* s)
{
    if (s->block_table[0] == '\0')
        db_raster_block_table_name(s->context, s, s->rastercolumn_id, s->block_table);
    return DB_check_identifier(s->context, s->block_table) == 0 ? 0 : VX_INVALID_IDENTIFIER;
}

/* The raster column's name parts, for the comparisons of a written column's name. */
bool names_raster_column(DB_STREAM* s, const char* name, const VX_RASCOLINFO& column)
{
    DB_CONTEXT* ctx = s->context;
    char database[32] = "", owner[32] = "", table[160] = "", part[32] = "";
    if (db_column_parse_name_with_options(ctx, name, s->user_name, DB_NAME_STAR_COLUMN, database,
                                          owner, table, part) != 0)
        return false;
    if (std::strcmp(part, "*") != 0 && db_name_compare(ctx, part, column.raster_column) != 0)
        return false;
    if (table[0] == '\0')
        return true; /* an unqualified column of the one target table */
    const char* dot = std::strchr(name, '.');
    const bool has_owner = dot != nullptr && std::strchr(dot + 1, '.') != nullptr;
    if (!has_owner)
        return db_name_compare(ctx, table, column.table_name) == 0;
    /* a definition without a database is one of the current database */
    const char* column_database =
        column.database_name[0] != '\0' ? column.database_name : db_ctx_get_current_database(ctx);
    return db_table_name_equal(owner, table, database[0] != '\0' ? database : nullptr,
                               column.owner, column.table_name,
                               database[0] != '\0' ? column_database : nullptr);
}

/* The stream's prepared tile INSERT, null when there is none. */
DbCursor* tile_insert_of(DB_STREAM* s)
{
    return s->tile_insert_prepared ? s->cursors[DB_STREAM_TILE_INSERT_CURSOR] : nullptr;
}

DbTileCommit commit_of(DB_STREAM* s)
{
    return {&s->tile_bytes, s->tile_commit_bytes};
}

/* A failed tile rolls the caller's transaction back: the tiles before it belong to the same
 * raster and are no use without it. */
DbTileUndo undo_of(DB_STREAM* s)
{
    return [s]() { DB_trans_user_rollback(s->context); };
}

}  // namespace

int16_t db_columns_find_raster_column(DB_STREAM* s, int16_t count, char** columns,
                                      const VX_RASCOLINFO* column)
{
    for (int16_t i = 0; i < count; ++i)
        if (columns[i] != nullptr && names_raster_column(s, columns[i], *column))
            return i;
    return -1;
}

int db_table_raster_column(DB_STREAM* s, const char* table, VX_RASCOLINFO* column, bool* found)
{
    *found = false;
    REGISTRATION reg{};
    if (db_ctx_lookup_registration(s->context, table, &reg) != 0 ||
        (reg.object_flags & kRasterObject) == 0)
        return 0;
    const int rc =
        DB_rastercolumn_get_info_by_name(s->context, s, table, nullptr, s->user_name, column);
    QmCoordRefFree(column->coordref); /* the callers need its names, id and privileges only */
    column->coordref = nullptr;
    if (rc == VX_RASTER_COLUMN_NOT_FOUND)
        return 0;
    if (rc != 0 && rc != VX_NO_PERMISSIONS)
        return rc;
    *found = true;
    return 0;
}

void db_stream_set_raster_column(DB_STREAM* s, const VX_RASCOLINFO* column)
{
    const char* none = "";
    std::snprintf(s->raster_owner, sizeof s->raster_owner, "%s", column ? column->owner : none);
    std::snprintf(s->raster_table, sizeof s->raster_table, "%s",
                  column ? column->table_name : none);
    std::snprintf(s->raster_column, sizeof s->raster_column, "%s",
                  column ? column->raster_column : none);
    s->rastercolumn_id = column ? column->rastercolumn_id : 0;
}

int db_stream_find_raster_column(DB_STREAM* s, int16_t count, char** columns, const char* table,
                                 int32_t privilege)
{
    db_stream_set_raster_column(s, nullptr);
    s->raster_column_index = -1;
    s->tile_bytes = 0;
    s->tile_commit_bytes = kTileCommitBytes;
    VX_RASCOLINFO column{};
    bool found = false;
    const int rc = db_table_raster_column(s, table, &column, &found);
    if (rc != 0 || !found)
        return rc;
    const int16_t index = db_columns_find_raster_column(s, count, columns, &column);
    if (index < 0)
        return 0; /* the write leaves the raster column as it is */
    if ((column.privileges & privilege) == 0)
        return VX_NO_PERMISSIONS;
    db_stream_set_raster_column(s, &column);
    s->raster_column_index = index;
    s->block_table[0] = '\0'; /* named again for this raster column */
    s->tile_insert_prepared = 0;
    s->tile_hold = DB_TILE_HOLD{};
    s->conflict_tile_prepared = 0;
    return 0;
}

int db_stream_row_raster(DB_STREAM* s, const char* table, const char* addressing,
                         int32_t row_id, int32_t* rastercolumn_id, int32_t* raster_id)
{
    *rastercolumn_id = *raster_id = 0;
    DB_CONTEXT* ctx = s->context;
    VX_RASCOLINFO column{};
    int rc = DB_rastercolumn_get_info_by_name(ctx, s, table, nullptr, s->user_name, &column);
    QmCoordRefFree(column.coordref);
    if (rc != 0 && rc != VX_NO_PERMISSIONS)
        return rc;
    *rastercolumn_id = column.rastercolumn_id;
    if (db_name_compare(ctx, addressing, column.raster_column) == 0) {
        *raster_id = row_id;
        return 0;
    }
    if (DB_check_identifier(ctx, column.raster_column) != 0)
        return VX_INVALID_IDENTIFIER;
    const std::string sql = std::string("SELECT ") + column.raster_column + " FROM " + table +
                            " WHERE " + addressing + " = " + std::to_string(row_id);
    rc = db_select_int(ctx, sql.c_str(), raster_id); /* no row or NULL: no raster */
    if (rc != 0)
        db_stream_copy_ctx_error(ctx, s);
    return rc;
}

int db_stream_prepare_tile_insert(DB_STREAM* s)
{
    if (s == nullptr || s->context == nullptr)
        return VX_INVALID_POINTER;
    if (s->tile_insert_prepared)
        return 0;
    int rc = keep_block_table(s);
    if (rc == 0)
        rc = db_guard([&]() {
            return prepare_on(s, DB_STREAM_TILE_INSERT_CURSOR,
                              std::string("INSERT INTO ") + s->block_table +
                                  "      (rasterband_id, rrd_factor, row_nbr, col_nbr, "
                                  "block_data)       VALUES (?,?,?,?,?)");
        });
    if (rc == 0)
        rc = db_tile_insert_sets(*s->cursors[DB_STREAM_TILE_INSERT_CURSOR]);
    if (rc == 0) {
        s->tile_insert_prepared = 1;
        s->tile_commit_bytes = kTileCommitBytes;
    }
    return rc;
}

ZYL_BEGIN_DECLS

int DB_execute_insert_tile(DB_STREAM* s, int32_t rasterband_id, int32_t row_nbr, int32_t col_nbr,
                           int32_t rrd_factor, unsigned char* buffer, int32_t length)
{
    if (s == nullptr || s->context == nullptr || buffer == nullptr)
        return VX_INVALID_POINTER;
    if (length < 0)
        return VX_INVALID_PARAM_VALUE;
    DbCursor* c = s->cursors[DB_STREAM_TILE_INSERT_CURSOR];
    if (!s->tile_insert_prepared || c == nullptr)
        return VX_INVALID_POINTER;
    const int32_t keys[4] = {rasterband_id, rrd_factor, row_nbr, col_nbr};
    return db_tile_insert(s->context, *c, s->tile_hold, commit_of(s), keys, buffer, length,
                          undo_of(s));
}

int DB_stream_hold_tiles(DB_STREAM* s)
{
    if (s == nullptr || s->context == nullptr)
        return VX_INVALID_POINTER;
    return db_tile_hold_begin(s->context, tile_insert_of(s), s->tile_hold, commit_of(s),
                              undo_of(s));
}

int DB_stream_send_tiles(DB_STREAM* s, int32_t* failed)
{
    if (s == nullptr || s->context == nullptr)
        return VX_INVALID_POINTER;
    return db_tile_hold_send(tile_insert_of(s), s->tile_hold, commit_of(s), failed, undo_of(s));
}

int DB_stream_save_conflict_tile(DB_STREAM* s, int32_t rasterband_id, int32_t rrd_factor,
                                 int32_t row_nbr, int32_t col_nbr)
{
    if (s == nullptr || s->context == nullptr)
        return VX_INVALID_POINTER;
    int rc = 0;
    if (!s->conflict_tile_prepared) {
        rc = keep_block_table(s);
        if (rc == 0)
            rc = db_guard([&]() {
                return prepare_on(s, DB_STREAM_CONFLICT_TILE_CURSOR,
                                  std::string("UPDATE ") + s->block_table +
                                      " SET    rasterband_id = -rasterband_id  WHERE         "
                                      "rasterband_id = ? AND rrd_factor = ? AND row_nbr = ? AND "
                                      "col_nbr = ?");
            });
        if (rc != 0)
            return rc;
        s->conflict_tile_prepared = 1;
    }
    const int32_t keys[4] = {rasterband_id, rrd_factor, row_nbr, col_nbr};
    std::memcpy(s->tile_key, keys, sizeof keys);
    DbCursor* c = s->cursors[DB_STREAM_CONFLICT_TILE_CURSOR];
    for (int32_t k = 0; rc == 0 && k < 4; ++k)
        rc = c->m_SetInt(k + 1, DBSTATUS_S_OK, keys[k]);
    if (rc == 0)
        rc = c->m_ExecuteOne();
    if (rc != 0) {
        c->m_Reset(); /* prepared again at the next call */
        s->conflict_tile_prepared = 0;
    }
    return rc;
}

ZYL_END_DECLS
