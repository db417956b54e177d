/*
 * db/sqlserver/dbinsert_tile.cpp
 *    Raster tiles of a stream's write: the tile insert into the raster column's block table,
 *    and the mark of a stored tile that a new one replaces (see dbinsert.h).
 *
 * NOTES
 *    A stored tile is its data length as a 4-byte little-endian integer followed by its bytes.
 *    A replaced tile keeps its data under the negated band id, so that the new tile with the
 *    same key can be inserted and the replaced one later restored or dropped.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbfeat.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kTileCommitBytes = 1048576;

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

}  // namespace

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
    for (int32_t k = 0; k < 4; ++k) /* the length, least significant byte first */
        buffer[k] = static_cast<unsigned char>((static_cast<uint32_t>(length) >> (8 * k)) & 0xff);
    const int32_t keys[4] = {rasterband_id, rrd_factor, row_nbr, col_nbr};
    int rc = 0;
    for (int32_t k = 0; rc == 0 && k < 4; ++k)
        rc = c->m_SetInt(k + 1, DBSTATUS_S_OK, keys[k]);
    const VX_BLOB_INFO data{length + 4, reinterpret_cast<char*>(buffer)};
    if (rc == 0)
        rc = c->m_SetBlob(5, DBSTATUS_S_OK, &data);
    if (rc == 0)
        rc = c->m_ExecuteOne();
    if (rc != 0) {
        DB_trans_user_rollback(s->context);
        db_debug("DB_execute_insert_tile Execute Error (%d)\n", rc);
        return rc;
    }
    if (db_trans_user_active(s->context))
        return DB_trans_auto_commit_control(s->context);
    s->tile_bytes += length;
    if (s->tile_bytes < s->tile_commit_bytes)
        return 0;
    s->tile_bytes = 0;
    return DB_trans_auto_commit_control(s->context);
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
