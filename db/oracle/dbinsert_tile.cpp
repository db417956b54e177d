/*
 * db/oracle/dbinsert_tile.cpp
 *    The raster column of a stream's write (found among the written columns, with the user's
 *    privilege on it) and its tiles: the tile insert into the raster column's block table, the
 *    mark of a stored tile that a new one replaces, and the raster ids of the rows an update
 *    rewrites (see dbinsert.h).
 *
 * NOTES
 *    A stored tile is its data length as a 4-byte little-endian integer followed by its bytes.
 *    A replaced tile keeps its data under the negated band id, so that the new tile with the
 *    same key can be inserted and the replaced one later restored or dropped
 *    (dbrastertile_io).
 *
 *    The tile INSERT is a row-data statement on the shared cursor (db/common/dbansi), as the
 *    first library's: no savepoint per tile, whose subtransactions would overflow
 *    PostgreSQL's cache after 64 tiles of one transaction and slow every other backend. A
 *    failure rolls the caller's transaction back (the tiles before it belong to the same
 *    raster and are no use without it) and frees the statement; the next tile of the stream's
 *    raster column prepares it again (a later row's raster goes in as on the first library). The conflict UPDATE and the raster-id select are single statements of the
 *    descriptor layer, under its savepoint.
 */
#include "db/oracle/dbinsert.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/interface/dbraster_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/common/dbansi.h"
#include "db/common/dbmisc_io.h"
#include "db/common/dbtile_hold.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbgetid.h"
#include "db/oracle/dbinsert_raster.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "db/oracle/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

/* The tile INSERT of a stream's raster column. */
struct DB_TILE_INSERT {
    DbCursor cursor;
};

namespace {

constexpr int32_t kTileCommitBytes = 1048576;

/* The code of a failed tile statement: its descriptor freed, its error recorded in the
 * stream, the number logged under caller. */
int tile_failure(DB_STREAM* s, DB_SDA* sda, const char* caller)
{
    const DB_ORACLE_ERROR e = db_sda_oci_error(sda);
    db_debug("%s Error (%d)\n", caller, e.native);
    db_stream_set_dbms_error(s, e);
    db_sda_free(sda);
    db_sda_init(s->context, sda);
    return VX_DBMS_ERROR;
}

int bind_key(DB_SDA* sda, const char* name, int32_t* field)
{
    return db_sda_bind_by_name(sda, name, field, 4, DB_ORA_INTEGER, nullptr, nullptr);
}

/* The four key fields of the stream bound by name on sda. */
int bind_tile_key(DB_STREAM* s, DB_SDA* sda)
{
    DB_STREAM_RASTER& r = s->raster;
    int rc = bind_key(sda, ":rasterband_id", &r.raster_band_id);
    if (rc == 0)
        rc = bind_key(sda, ":rrd_factor", &r.raster_level);
    if (rc == 0)
        rc = bind_key(sda, ":row_nbr", &r.raster_row);
    if (rc == 0)
        rc = bind_key(sda, ":col_nbr", &r.raster_col);
    return rc;
}

void keep_tile_key(DB_STREAM* s, int32_t band, int32_t level, int32_t row, int32_t column)
{
    s->raster.raster_band_id = band;
    s->raster.raster_level = level;
    s->raster.raster_row = row;
    s->raster.raster_col = column;
}

DbCursor* tile_insert_of(DB_STREAM* s)
{
    return s->raster.tile_insert != nullptr ? &s->raster.tile_insert->cursor : nullptr;
}

DbTileCommit commit_of(DB_STREAM* s)
{
    return {&s->raster.tile_bytes_written, s->raster.tile_commit_bytes};
}

/* A failed tile rolls the caller's transaction back (see the notes above) and frees the
 * INSERT. */
DbTileUndo undo_of(DB_STREAM* s)
{
    return [s]() {
        db_stream_free_tile_insert(s);
        DB_trans_user_rollback(s->context);
    };
}

/* The block table of the stream's raster column, built once and checked. */
int keep_block_table(DB_STREAM* s)
{
    DB_STREAM_RASTER& r = s->raster;
    if (r.block_table[0] == '\0') {
        db_raster_block_table_name(s->context, s, r.raster_column_id, r.block_table);
        db_ctx_clear_error(s->context);
        DB_stream_clear_xerr(s);
    }
    return DB_check_identifier(s->context, r.block_table) == 0 ? 0 : VX_INVALID_IDENTIFIER;
}

/* The row's value at the stream's last column as a 32-bit integer (0 when NULL or absent). */
int32_t last_value(const DB_STREAM* s, const DB_ROW* row)
{
    const int16_t last = static_cast<int16_t>(s->num_columns - 1);
    if (row == nullptr || last < 0 || last >= row->count || row->values == nullptr ||
        row->values[last] == nullptr || (row->indicators != nullptr && row->indicators[last] == 1))
        return 0;
    return *static_cast<const int32_t*>(row->values[last]);
}

/* The update's owner.table into *table, with it and the raster column checked identifiers. */
int checked_update_target(DB_STREAM* s, std::string* table)
{
    DB_CONTEXT* ctx = s->context;
    if (DB_check_identifier(ctx, s->raster.raster_column) != 0 ||
        DB_check_identifier(ctx, s->table_owner) != 0 ||
        DB_check_identifier(ctx, s->table_name) != 0)
        return VX_INVALID_IDENTIFIER;
    *table = std::string(s->table_owner) + "." + s->table_name;
    return 0;
}

/* The raster id of the one row the update's condition selects; 0 for no row or NULL. */
int select_raster_id(DB_STREAM* s, const DB_ROW* row, int32_t by_row, int32_t* raster_id)
{
    std::string table;
    if (const int rc = checked_update_target(s, &table); rc != 0)
        return rc;
    const std::string text = std::string("SELECT ") + s->raster.raster_column + " FROM " + table +
                             " WHERE " + s->where_text;
    const std::string name = ":a" + std::to_string(s->num_columns);
    return db_stream_select_raster_id(s, text, by_row ? name.c_str() : nullptr,
                                      last_value(s, row), raster_id,
                                      "DB_stream_query_raster_id");
}

/* The distinct raster ids of the rows the update's condition selects (every row without
 * one), appended to found. joined: the condition names the layer's feature table through the
 * spatial column's name, as the joined update does. */
int select_raster_ids(DB_STREAM* s, bool joined, std::vector<int32_t>* found)
{
    DB_CONTEXT* ctx = s->context;
    std::string table;
    if (const int rc = checked_update_target(s, &table); rc != 0)
        return rc;
    const std::string column = table + "." + s->raster.raster_column;
    std::string text = "SELECT DISTINCT " + column + " FROM " + table;
    if (joined) {
        char feature[DB_NAME_TEXT_SIZE];
        db_feature_table_name(ctx, s, s->layer->layer_id, feature);
        const char* alias = s->layer->spatial_column;
        if (DB_check_identifier(ctx, alias) != 0)
            return VX_INVALID_IDENTIFIER;
        text += std::string(", ") + feature + " " + alias + " WHERE " + table + "." + alias +
                " = " + alias + ".fid AND";
    } else {
        text += " WHERE";
    }
    text += " " + column + " IS NOT NULL";
    if (s->where_text != nullptr && s->where_text[0] != '\0')
        text += " AND (" + std::string(s->where_text) + ")"; /* the caller's condition, as in
                                                                 the update itself */
    int32_t value = 0;
    int16_t indicator = 0;
    ScopedSda sda(ctx, 0, 1);
    int rc = db_stream_prepare_stmt(s, sda.get(), text.c_str());
    if (rc == 0)
        rc = db_sda_define_by_pos(sda.get(), 1, &value, 4, DB_ORA_INTEGER, &indicator, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(sda.get(), 0, DB_EXEC_PLAIN);
    while (rc == 0 && (rc = db_sda_fetch(sda.get(), 1)) == 0)
        if (indicator != -1)
            found->push_back(value);
    if (rc == DB_ORA_NO_DATA)
        return 0;
    if (rc == VX_COLUMN_NOT_FOUND || rc == VX_TABLE_NOT_FOUND)
        return rc;
    return tile_failure(s, sda.get(), "DB_stream_query_raster_ids");
}

}  // namespace

int db_stream_select_raster_id(DB_STREAM* s, const std::string& text, const char* bind,
                               int32_t key, int32_t* raster_id, const char* caller)
{
    int32_t value = 0;
    int16_t indicator = 0;
    ScopedSda sda(s->context, bind != nullptr ? 1 : 0, 1);
    int rc = db_stream_prepare_stmt(s, sda.get(), text.c_str());
    if (rc != 0)
        return rc;
    if (bind != nullptr)
        rc = db_sda_bind_by_name(sda.get(), bind, &key, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(sda.get(), 1, &value, 4, DB_ORA_INTEGER, &indicator, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA)
        return 0;
    if (rc != 0)
        return tile_failure(s, sda.get(), caller);
    *raster_id = indicator == -1 ? 0 : value;
    return 0;
}

int db_stream_find_write_raster_column(DB_STREAM* s, int16_t count, char** columns,
                                       const char* table, int32_t privilege)
{
    s->raster.set_row_raster_id = 0;
    s->raster.conflict_tile_prepared = 0;
    db_stream_free_tile_insert(s);
    s->raster.tile_hold = DB_TILE_HOLD{};
    db_sda_free(&s->conflict_tile_sda);
    db_sda_init(s->context, &s->conflict_tile_sda);
    char* tables[1] = {const_cast<char*>(table)};
    return db_stream_find_raster_column(s, count, columns, table != nullptr ? 1 : 0, tables,
                                        privilege, nullptr);
}

int db_init_insert_raster(DB_STREAM* s)
{
    if (s->raster.tile_insert != nullptr)
        return 0; /* prepared for this raster column already */
    int rc = keep_block_table(s);
    if (rc != 0)
        return rc;
    const std::string text = std::string("INSERT INTO ") + s->raster.block_table +
                             " (rasterband_id, rrd_factor, row_nbr, col_nbr, block_data) VALUES "
                             "(?, ?, ?, ?, ?)";
    auto insert = std::make_unique<DB_TILE_INSERT>();
    rc = insert->cursor.m_Open(s->context, s, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = insert->cursor.m_ParseDefault(s->context, s, text.c_str());
    if (rc != 0) {
        insert->cursor.m_Close();
        return rc;
    }
    rc = db_tile_insert_sets(insert->cursor);
    if (rc != 0) {
        insert->cursor.m_Close();
        return rc;
    }
    s->raster.tile_insert = insert.release();
    s->raster.tile_commit_bytes = kTileCommitBytes;
    return 0;
}

void db_stream_free_tile_insert(DB_STREAM* s)
{
    if (s->raster.tile_insert != nullptr)
        s->raster.tile_insert->cursor.m_Close();
    delete s->raster.tile_insert;
    s->raster.tile_insert = nullptr;
    s->raster.tile_hold.pending = 0; /* its parameter sets went with it */
}

ZYL_BEGIN_DECLS

int DB_execute_insert_tile(DB_STREAM* s, int32_t rasterband_id, int32_t row_nbr, int32_t col_nbr,
                           int32_t rrd_factor, unsigned char* block, int32_t length)
{
    if (s == nullptr || s->context == nullptr || block == nullptr)
        return VX_INVALID_POINTER;
    if (length < 0 || length > INT32_MAX - 4)
        return VX_INVALID_PARAM_VALUE;
    if (s->raster.tile_insert == nullptr && s->raster.raster_column[0] == '\0')
        return VX_INVALID_POINTER; /* no tile insert set up on this stream */
    return db_guard([&]() -> int {
        /* a failed tile took the INSERT with it: the stream's next raster needs it again */
        if (const int rc = db_init_insert_raster(s); rc != 0)
            return rc;
        keep_tile_key(s, rasterband_id, rrd_factor, row_nbr, col_nbr);
        const int32_t keys[4] = {rasterband_id, rrd_factor, row_nbr, col_nbr};
        return db_tile_insert(s->context, s->raster.tile_insert->cursor, s->raster.tile_hold,
                              commit_of(s), keys, block, length, undo_of(s));
    });
}

int DB_stream_hold_tiles(DB_STREAM* s)
{
    if (s == nullptr || s->context == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return db_tile_hold_begin(s->context, tile_insert_of(s), s->raster.tile_hold,
                                  commit_of(s), undo_of(s));
    });
}

int DB_stream_send_tiles(DB_STREAM* s, int32_t* failed)
{
    if (s == nullptr || s->context == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() {
        return db_tile_hold_send(tile_insert_of(s), s->raster.tile_hold, commit_of(s), failed,
                                 undo_of(s));
    });
}

int DB_stream_save_conflict_tile(DB_STREAM* s, int32_t rasterband_id, int32_t rrd_factor,
                                 int32_t row_nbr, int32_t col_nbr)
{
    if (s == nullptr || s->context == nullptr)
        return VX_INVALID_POINTER;
    if (s->raster.raster_column[0] == '\0')
        return VX_INVALID_POINTER; /* the write has no raster column */
    return db_guard([&]() -> int {
        DB_SDA* sda = &s->conflict_tile_sda;
        if (!s->raster.conflict_tile_prepared) {
            int rc = keep_block_table(s);
            if (rc != 0)
                return rc;
            const std::string text =
                std::string("UPDATE ") + s->raster.block_table +
                " SET    rasterband_id = -rasterband_id WHERE  rasterband_id = :rasterband_id "
                "       AND rrd_factor = :rrd_factor        AND row_nbr = :row_nbr        AND "
                "col_nbr = :col_nbr";
            db_sda_free(sda);
            db_sda_init(s->context, sda);
            sda->wanted_binds = 4;
            if ((rc = db_stream_prepare_stmt(s, sda, text.c_str())) != 0)
                return rc;
            if (bind_tile_key(s, sda) != 0)
                return tile_failure(s, sda, "DB_stream_save_conflict_tile");
            s->raster.conflict_tile_prepared = 1;
        }
        keep_tile_key(s, rasterband_id, rrd_factor, row_nbr, col_nbr);
        if (db_sda_execute_stmt(sda, 1, DB_EXEC_DEFAULT) != 0) {
            s->raster.conflict_tile_prepared = 0;
            return tile_failure(s, sda, "DB_stream_save_conflict_tile");
        }
        return 0;
    });
}

int DB_stream_query_raster_id(DB_STREAM* s, const char* column_name, const DB_ROW* row,
                              int32_t by_row, int32_t* raster_id)
{
    if (s == nullptr || s->context == nullptr || column_name == nullptr || raster_id == nullptr)
        return VX_INVALID_POINTER;
    *raster_id = 0;
    const DB_STREAM_RASTER& r = s->raster;
    if (r.raster_column[0] == '\0')
        return 0; /* the write has no raster column: no raster to find */
    if (strcasecmp(column_name, r.raster_column) == 0) {
        /* the row is addressed by its raster id */
        *raster_id = by_row ? last_value(s, row) : r.set_row_raster_id;
        return 0;
    }
    if (s->where_text == nullptr)
        return 0; /* no condition left: no row is addressed */
    return db_guard([&]() { return select_raster_id(s, row, by_row, raster_id); });
}

int DB_stream_query_raster_ids(DB_STREAM* s, int32_t** ids, int32_t* count)
{
    if (s == nullptr || s->context == nullptr || ids == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *ids = nullptr;
    *count = 0;
    if (s->raster.raster_column[0] == '\0')
        return 0; /* the write has no raster column: no raster to find */
    return db_guard([&]() -> int {
        std::vector<int32_t> found;
        int rc = select_raster_ids(s, false, &found);
        if ((rc == VX_COLUMN_NOT_FOUND || rc == VX_TABLE_NOT_FOUND) && s->layer != nullptr &&
            s->layer->layer_id > 0 && s->where_text != nullptr && s->where_text[0] != '\0') {
            found.clear();
            rc = select_raster_ids(s, true, &found);
        }
        return rc != 0 ? rc : db_id_array(found, ids, count);
    });
}

ZYL_END_DECLS
