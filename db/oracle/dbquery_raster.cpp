/*
 * db/oracle/dbquery_raster.cpp
 *    Tile queries of a stream: the statement under the raster constraint, the largest block
 *    of the raster column, the batches of tiles in the stream's tile buffer, and the
 *    single-tile read.
 *
 * INTERFACE ROUTINES
 *    See dbquery_raster.h.
 *
 * NOTES
 *    The statement keeps the second DBMS's named placeholders (:raster_id, :rrd_factor),
 *    bound to the stream's fields: the raster id is read at each execution, so a fetch for
 *    another raster executes the same prepared statement again. The optimizer hints of the
 *    second DBMS have no counterpart here; the block table's unique index on (band, level,
 *    row, column) serves the join.
 *
 *    The tile query runs on the shared cursor of kind 1 reading ahead (DbCursor, m_ReadAhead),
 *    as the first library's does: its first batch (the raster buffer over the largest block +
 *    24 bytes) as its kept statement with a LIMIT, so a read that fits takes one round trip
 *    without a cursor and, outside a transaction, without a block; past it a held cursor whose
 *    next FETCH, of the first batch's rows again (m_FetchBatches), is sent before the rows of
 *    the last are handed out. This library serves kind 1
 *    on the connection's one session, so the query sees what the connection's own open
 *    transaction wrote, and its cursor (WITH HOLD) survives the connection's commits. Each
 *    block is handed out where the fetched row holds it, whole however long, its length word
 *    checked: the server copies it into its raster buffer before it asks for the next tile.
 *    The block a DECLARE opened outside a transaction ends once the cursor is read to its end,
 *    fails or is closed, as a descriptor's read does: left open it would hold the raster
 *    tables' locks against other connections' definitions.
 *    The lever "tile_cursor" off keeps the descriptor road below instead (benchmarks).
 *
 *    The descriptor road: `batch_first` is the running row count before a batch, so a slot is
 *    a tile's place in its batch whatever size the batches before it had.
 */
#include "db/oracle/dbquery_raster.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/buffer_alloc.h"
#include "common/zylmisc.h"
#include "db/common/dbansi.h"
#include "db/common/dbcolumn_read.h"
#include "db/common/dbraster_query.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbrasbnd_io_int.h"
#include "db/oracle/dbstream.h"
#include "vx_codes.h"
#include "vx_constants.h"

/* The tile state of a stream: the largest block, the batch counters and the arrays carved
 * from the tile buffer (DB_STREAM_RASTER::tile_buffer). */
struct DB_RASTER_TILES {
    int32_t tile_block_size = 0; /* bytes of the largest block; below 1 until computed */
    int32_t sized_column = 0;    /* the raster column tile_block_size was read for */
    int32_t named_column = 0;    /* the raster column bands and block_table name */
    char bands[DB_NAME_TEXT_SIZE] = "";
    int32_t tile_rows_per_fetch = 0;
    int32_t tiles_fetched = 0; /* running row count of the statement since its execution */
    int32_t tiles_returned = 0;
    int32_t batch_first = 0;       /* tiles_fetched before the buffered batch */
    int32_t tile_fetch_status = 0; /* 1403: the end came with tiles still buffered */
    bool moves_positions = false;  /* level 0 of a constraint: the tile offsets apply */
    bool one_batch = false;        /* the constraint's window fits one batch */
    int32_t* tile_band_ids = nullptr;
    int32_t* tile_levels = nullptr;
    int32_t* tile_rows = nullptr;
    int32_t* tile_cols = nullptr;
    int32_t* tile_band_types = nullptr;
    int32_t* tile_pixel_counts = nullptr;
    unsigned char* tile_blocks = nullptr;
    std::vector<int32_t> stored_lengths; /* each row's stored block bytes */
    std::vector<unsigned char> whole;    /* a block read whole by its key */
    /* the cursor road (lever "tile_cursor" left on at the query's set-up) */
    bool on_cursor = false;
    DbCursor cursor;
    bool cursor_ready = false;   /* parsed for the current set-up */
    bool cursor_running = false; /* executed for set_row_raster_id; rows may follow */
    int32_t cursor_batch = 1;    /* rows of the first batch */
};

namespace {

constexpr int32_t kTileIntegers = 6;
constexpr int32_t kRowOverhead = kTileIntegers * 4;
constexpr int32_t kTileDefines = 8; /* the tile columns and the stored length */
constexpr const char* kStoredLength = ", octet_length(block_data)";

void clear_errors(DB_STREAM* s)
{
    db_ctx_clear_error(s->context);
    DB_stream_clear_xerr(s);
}

DB_RASTER_TILES* tiles_of(DB_STREAM* s)
{
    if (s->raster.tiles == nullptr)
        s->raster.tiles = new DB_RASTER_TILES();
    return s->raster.tiles;
}

/* The stream's DBMS error recorded, the statement freed, code returned. */
int fail_statement(DB_STREAM* s, DB_SDA* sda, int code)
{
    db_stream_set_dbms_error(s, db_sda_oci_error(sda));
    s->error.zyl_error = code;
    db_sda_free(sda);
    return code;
}

/* A failed execution or fetch of sda: -42 for a text the DBMS refused, the mapped code of
 * the execution, else -51; recorded in the stream, the statement freed. */
int fail_execution(DB_STREAM* s, DB_SDA* sda, int rc, const char* caller)
{
    if (rc == DB_ORA_SYNTAX)
        return fail_statement(s, sda, VX_INVALID_SQL);
    if (rc < 0) {
        db_stream_copy_ctx_error(s->context, s);
        s->error.zyl_error = rc;
        db_sda_free(sda);
        return rc;
    }
    db_debug("%s OCI Fetch Error (%d)\n", caller, rc);
    return fail_statement(s, sda, VX_DBMS_ERROR);
}

/* The band table (t->bands) and the block table (block_table) of the stream's raster
 * column, looked up once per stream and raster column: a raster column's tables keep their
 * names. 0 or -322. */
int name_tables(DB_STREAM* s, DB_RASTER_TILES* t)
{
    if (t->named_column == s->raster.raster_column_id)
        return 0;
    DbRasterTables tables;
    const int rc = db_raster_checked_tables(s->context, s, s->raster.raster_column_id, &tables);
    if (rc != 0)
        return rc;
    const size_t n = std::strlen(tables.blocks);
    if (n >= sizeof s->raster.block_table)
        return VX_INVALID_IDENTIFIER;
    std::memcpy(t->bands, tables.bands, sizeof t->bands);
    std::memcpy(s->raster.block_table, tables.blocks, n + 1);
    t->named_column = s->raster.raster_column_id;
    return 0;
}

/* tile_block_size from the band table's maxima, once per raster column (sda as scratch).
 * 0; -233 for a band table without rows; -66 for sizes no block can have; -322; the failed
 * statement's code (recorded in the stream). */
int get_tile_block_size(DB_STREAM* s, DB_RASTER_TILES* t, DB_SDA* sda)
{
    if (t->tile_block_size > 0 && t->sized_column == s->raster.raster_column_id)
        return 0;
    int rc = name_tables(s, t);
    if (rc != 0)
        return rc;
    db_sda_free(sda);
    db_sda_init(s->context, sda);
    sda->wanted_defines = 3;
    const std::string text =
        std::string("SELECT max(block_width), max(block_height), max(band_types) FROM ") + t->bands;
    if ((rc = db_stream_prepare_stmt(s, sda, text.c_str())) != 0)
        return fail_statement(s, sda, rc);
    int32_t values[3] = {0, 0, 0};
    int16_t nulls[3] = {0, 0, 0};
    for (int32_t k = 0; rc == 0 && k < 3; ++k)
        rc = db_sda_define_by_pos(sda, k + 1, &values[k], 4, DB_ORA_INTEGER, &nulls[k], nullptr,
                                  nullptr);
    if (rc != 0)
        return fail_statement(s, sda, VX_DBMS_ERROR);
    rc = db_sda_execute_stmt(sda, 1, DB_EXEC_EXACT);
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
        rc = db_raster_dbms_failure(s->context, s, sda, "S_get_tile_block_size");
        db_sda_free(sda);
        return rc;
    }
    db_sda_free(sda);
    if (rc == DB_ORA_NO_DATA || nulls[0] == -1 || nulls[1] == -1 || nulls[2] == -1)
        return VX_RASTER_BAND_NOT_FOUND;
    int32_t size = 0;
    if ((rc = db_raster_block_size(values[0], values[1], values[2], kRowOverhead, &size)) != 0)
        return rc;
    t->tile_block_size = size;
    t->sized_column = s->raster.raster_column_id;
    return 0;
}

void release_tile_buffer(DB_STREAM* s)
{
    DB_STREAM_RASTER& r = s->raster;
    if (r.tile_buffer != nullptr)
        VXS_buffer_free(r.tile_buffer, static_cast<uint32_t>(r.tile_buffer_size));
    r.tile_buffer = nullptr;
    r.tile_buffer_size = 0;
}

/* The tile buffer for rows of row_width bytes: twice the stream's raster buffer size, kept
 * while it holds at least one row. -294 when the raster buffer cannot hold one row; -12. */
int size_tile_buffer(DB_STREAM* s, int32_t row_width)
{
    if (s->spec.raster_buffer_size < row_width)
        return VX_RASTER_BUFFER_TOO_SMALL;
    DB_STREAM_RASTER& r = s->raster;
    if (r.tile_buffer != nullptr && r.tile_buffer_size >= row_width)
        return 0;
    release_tile_buffer(s);
    const int64_t twice = 2 * static_cast<int64_t>(s->spec.raster_buffer_size);
    const auto size = static_cast<int32_t>(twice > INT32_MAX ? INT32_MAX : twice);
    r.tile_buffer = VXS_buffer_alloc(static_cast<uint32_t>(size));
    if (r.tile_buffer == nullptr)
        return VX_OUT_OF_SVMEM;
    r.tile_buffer_size = size;
    return 0;
}

/* The six integer arrays and the blocks carved from the tile buffer, defined on raster_sda
 * with the stored lengths. 0 or -51 (recorded, raster_sda freed). */
int define_tile_arrays(DB_STREAM* s, DB_RASTER_TILES* t)
{
    const int32_t rows = t->tile_rows_per_fetch;
    auto* ints = static_cast<int32_t*>(s->raster.tile_buffer);
    int32_t** arrays[kTileIntegers] = {&t->tile_band_ids,   &t->tile_levels,
                                       &t->tile_rows,       &t->tile_cols,
                                       &t->tile_band_types, &t->tile_pixel_counts};
    for (int32_t k = 0; k < kTileIntegers; ++k)
        *arrays[k] = ints + static_cast<size_t>(k) * static_cast<size_t>(rows);
    t->tile_blocks = reinterpret_cast<unsigned char*>(ints + static_cast<size_t>(kTileIntegers) *
                                                                 static_cast<size_t>(rows));
    t->stored_lengths.assign(static_cast<size_t>(rows), 0);
    DB_SDA* sda = &s->raster_sda;
    int rc = 0;
    for (int32_t k = 0; rc == 0 && k < kTileIntegers; ++k)
        rc = db_sda_define_array_by_pos(sda, k + 1, *arrays[k], 4, DB_ORA_INTEGER, nullptr, nullptr,
                                        0, nullptr);
    if (rc == 0)
        rc = db_sda_define_array_by_pos(sda, 7, t->tile_blocks, t->tile_block_size, DB_ORA_LONG_RAW,
                                        nullptr, nullptr, 0, nullptr);
    if (rc == 0)
        rc = db_sda_define_array_by_pos(sda, 8, t->stored_lengths.data(), 4, DB_ORA_INTEGER,
                                        nullptr, nullptr, 0, nullptr);
    return rc == 0 ? 0 : fail_statement(s, sda, VX_DBMS_ERROR);
}

/* Whether the tiles the constraint's window can hold (its bands', or one band's when it names
 * none) fit one batch of rows. */
bool window_fits_batch(const VX_RASCONSTRAINT* c, int32_t rows_per_fetch)
{
    if (c == nullptr || c->area_flag == 0 || c->max_row < c->min_row ||
        c->max_column < c->min_column)
        return false;
    const int64_t tiles = (static_cast<int64_t>(c->max_row) - c->min_row + 1) *
                          (static_cast<int64_t>(c->max_column) - c->min_column + 1) *
                          std::max<int64_t>(c->num_bands, 1);
    return tiles <= rows_per_fetch;
}

int prepare_raster_query(DB_STREAM* s, DB_RASTER_TILES* t)
{
    DB_STREAM_RASTER& r = s->raster;
    db_sda_free(&s->raster_sda);
    int rc = get_tile_block_size(s, t, &s->raster_sda);
    if (rc != 0)
        return rc;
    const int32_t row_width = t->tile_block_size + kRowOverhead;
    if ((rc = size_tile_buffer(s, row_width)) != 0)
        return rc;
    DB_SDA* sda = &s->raster_sda;
    db_sda_init(s->context, sda);
    sda->wanted_binds = 2;
    sda->wanted_defines = kTileDefines;
    if ((rc = db_stream_prepare_stmt(s, sda, r.raster_query_sql)) != 0)
        return fail_statement(s, sda, rc);
    /* the level is bound from the stream's own field: a constraint set after this prepare
     * frees the one read here, and the prepared query keeps its level until prepared again */
    const VX_RASCONSTRAINT* c = r.raster_constraint;
    r.default_level = c != nullptr ? c->level_of_detail : 0;
    t->moves_positions = c != nullptr && c->level_of_detail == 0;
    rc = db_sda_bind_by_name(sda, ":raster_id", &r.set_row_raster_id, 4, DB_ORA_INTEGER, nullptr,
                             nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(sda, ":rrd_factor", &r.default_level, 4, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    if (rc != 0)
        return fail_statement(s, sda, VX_DBMS_ERROR);
    r.set_row_raster_id = 0;
    t->tiles_fetched = t->tiles_returned = t->batch_first = t->tile_fetch_status = 0;
    t->tile_rows_per_fetch = std::max(1, r.tile_buffer_size / row_width);
    t->one_batch = window_fits_batch(c, t->tile_rows_per_fetch);
    return define_tile_arrays(s, t);
}

/* The next batch: executes for the current raster when nothing was fetched since the
 * execution (a window that fits one batch taken with the execution, no cursor to declare and
 * close), else fetches on. 0 (tiles buffered), 1403 (none left), or the failure. */
int fetch_tiles(DB_STREAM* s, DB_RASTER_TILES* t)
{
    DB_SDA* sda = &s->raster_sda;
    int rc;
    if (t->tiles_fetched == 0 && t->tiles_returned == 0) {
        if (t->one_batch) {
            rc = db_sda_execute_stmt(sda, 0, DB_EXEC_EXACT);
            if (rc == 0)
                rc = db_sda_fetch(sda, t->tile_rows_per_fetch);
        } else {
            rc = db_sda_execute_stmt(sda, t->tile_rows_per_fetch, DB_EXEC_PLAIN);
        }
        std::free(s->raster.raster_query_sql);
        s->raster.raster_query_sql = nullptr;
    } else {
        rc = db_sda_fetch(sda, t->tile_rows_per_fetch);
    }
    if (rc != 0 && rc != DB_ORA_TRUNCATED && rc != DB_ORA_NO_DATA)
        return fail_execution(s, sda, rc, "db_array_fetch_tiles");
    const int32_t count = db_sda_get_row_count(sda);
    const int32_t fresh = count - t->tiles_fetched;
    t->batch_first = t->tiles_fetched;
    t->tiles_fetched = count;
    if (rc != DB_ORA_NO_DATA) {
        t->tile_fetch_status = 0;
        return 0;
    }
    if (fresh <= 0)
        return DB_ORA_NO_DATA;
    t->tile_fetch_status = DB_ORA_NO_DATA;
    return 0;
}

/* The stored block of (band, level, row, column) whole into t->whole: *found false when no
 * tile is stored there. 0, -12, -322 or the failure of pixel_sda (recorded in the stream,
 * the statement freed: the next read prepares it again). */
int read_whole_block(DB_STREAM* s, DB_RASTER_TILES* t, const int32_t key[4], bool* found)
{
    DB_STREAM_RASTER& r = s->raster;
    DB_SDA* sda = &s->pixel_sda;
    *found = false;
    int rc = 0;
    if (!r.pixel_stmt_ready) {
        if ((rc = name_tables(s, t)) != 0)
            return rc;
        db_sda_free(sda);
        db_sda_init(s->context, sda);
        sda->wanted_binds = 4;
        sda->wanted_defines = 1;
        const std::string text =
            std::string("SELECT block_data FROM   ") + r.block_table +
            " WHERE  rasterband_id = :rasterband_id        AND rrd_factor = :rrd_factor        "
            "AND row_nbr = :row_nbr        AND col_nbr = :col_nbr";
        if ((rc = db_stream_prepare_stmt(s, sda, text.c_str())) != 0)
            return fail_statement(s, sda, rc);
        const char* names[4] = {":rasterband_id", ":rrd_factor", ":row_nbr", ":col_nbr"};
        int32_t* values[4] = {&r.raster_band_id, &r.raster_level, &r.raster_row, &r.raster_col};
        for (int32_t k = 0; rc == 0 && k < 4; ++k)
            rc = db_sda_bind_by_name(sda, names[k], values[k], 4, DB_ORA_INTEGER, nullptr, nullptr);
        if (rc == 0) /* size 0: the value comes whole, however long it is */
            rc = db_sda_define_by_pos(sda, 1, nullptr, 0, DB_ORA_LONG_RAW, nullptr, nullptr,
                                      nullptr);
        if (rc != 0)
            return fail_statement(s, sda, VX_DBMS_ERROR);
        r.pixel_stmt_ready = 1;
    }
    r.raster_band_id = key[0];
    r.raster_level = key[1];
    r.raster_row = key[2];
    r.raster_col = key[3];
    /* one row by its key: taken with the execution, no cursor to declare and close */
    rc = db_sda_execute_stmt(sda, 0, DB_EXEC_EXACT);
    if (rc == 0)
        rc = db_sda_fetch(sda, 1);
    t->whole.clear();
    rc = db_sda_take_pieces(sda, rc, &t->whole);
    if (rc == DB_ORA_NO_DATA)
        return 0;
    if (rc != 0) {
        r.pixel_stmt_ready = 0;
        return fail_execution(s, sda, rc, "DB_stream_fetch_pixel_data");
    }
    *found = true;
    return 0;
}

/* The block of slot: from the tile buffer, or read whole when it was longer than the
 * largest estimate. -1 for a block shorter than its length word says. */
int slot_block(DB_STREAM* s, DB_RASTER_TILES* t, int32_t slot, const unsigned char** data,
               int32_t* length)
{
    const int32_t stored = t->stored_lengths[static_cast<size_t>(slot)];
    if (stored <= t->tile_block_size)
        return db_raster_block_payload(t->tile_blocks + static_cast<size_t>(slot) *
                                                            static_cast<size_t>(t->tile_block_size),
                                       static_cast<size_t>(stored < 0 ? 0 : stored), data, length);
    const int32_t key[4] = {t->tile_band_ids[slot], t->tile_levels[slot], t->tile_rows[slot],
                            t->tile_cols[slot]};
    bool found = false;
    const int rc = read_whole_block(s, t, key, &found);
    if (rc != 0)
        return rc;
    if (!found) /* deleted since the batch was read */
        return VX_OPERATION_FAILED;
    return db_raster_block_payload(t->whole.data(), t->whole.size(), data, length);
}

int hand_out_tile(DB_STREAM* s, DB_RASTER_TILES* t, RASTER_TILE* tile)
{
    const int32_t slot = t->tiles_returned - t->batch_first;
    const unsigned char* data = nullptr;
    int32_t length = 0;
    const int rc = slot_block(s, t, slot, &data, &length);
    if (rc != 0) {
        if (rc == VX_OPERATION_FAILED)
            db_debug("DB_stream_fetch_tile: Error reading tile data.\n");
        return rc;
    }
    const bool moved = t->moves_positions;
    tile->rasterband_id = t->tile_band_ids[slot];
    tile->rrd_factor = t->tile_levels[slot];
    tile->row_nbr = t->tile_rows[slot] - (moved ? s->raster.tile_row_offset : 0);
    tile->col_nbr = t->tile_cols[slot] - (moved ? s->raster.tile_column_offset : 0);
    tile->pixel_type = t->tile_band_types[slot];
    tile->num_pixels = t->tile_pixel_counts[slot];
    tile->pixels =
        const_cast<unsigned char*>(data); /* the stream's buffer, as the record holds it */
    tile->data_length = length;
    ++t->tiles_returned;
    return 0;
}

/* The tile query on the shared read-ahead cursor; the largest block and the tables named
 * before. 0, -294, or the cursor's failure (recorded in the stream). */
int prepare_tile_cursor(DB_STREAM* s, DB_RASTER_TILES* t)
{
    DB_STREAM_RASTER& r = s->raster;
    int rc = get_tile_block_size(s, t, &s->raster_sda);
    if (rc != 0)
        return rc;
    const int64_t row_width = static_cast<int64_t>(t->tile_block_size) + kRowOverhead;
    if (s->spec.raster_buffer_size < row_width)
        return VX_RASTER_BUFFER_TOO_SMALL;
    t->cursor_batch = static_cast<int32_t>(s->spec.raster_buffer_size / row_width);
    const VX_RASCONSTRAINT* c = r.raster_constraint;
    r.default_level = c != nullptr ? c->level_of_detail : 0;
    t->moves_positions = c != nullptr && c->level_of_detail == 0;
    const std::string text = db_raster_tile_query_text(t->bands, r.block_table, c, "?", "?", "");
    static const DB_PARAM_TYPE kInt = {VX_INTEGER_TYPE, 0};
    static const DB_PARAM_TYPE kTypes[2] = {kInt, kInt};
    rc = t->cursor.m_Open(s->context, s, DB_CURSOR_DEFAULT);
    if (rc == 0)
        rc = t->cursor.m_ParseWithParams(s->context, s, text.c_str(), 2, kTypes, 1);
    if (rc != 0)
        return rc;
    t->cursor.m_ReadAhead(); /* read to its end by the fetches, and nothing is written */
    /* a batch fills about one raster buffer, sized by the blocks it holds */
    t->cursor.m_FetchBatches(s->spec.raster_buffer_size, kTileIntegers + 1, kRowOverhead);
    t->cursor.m_ReadsOnly(); /* a read that fits its first batch opens no block */
    r.set_row_raster_id = 0;
    t->cursor_running = false;
    t->cursor_ready = true;
    return 0;
}

/* A failed execution or fetch of the tile cursor: recorded in the stream (the cursor did),
 * the cursor closed, so the query is to be set up again. */
int fail_tile_cursor(DB_STREAM* s, DB_RASTER_TILES* t, int rc)
{
    db_debug("db_array_fetch_tiles OCI Fetch Error (%d)\n", rc);
    s->error.zyl_error = rc;
    t->cursor.m_Reset(); /* its close ends the block its read opened (db_cursor_give_session) */
    t->cursor_ready = t->cursor_running = false;
    return rc;
}

/* The cursor's current row as the tile, its block where the cursor's batch holds it. */
int cursor_tile(DB_STREAM* s, DB_RASTER_TILES* t, RASTER_TILE* tile)
{
    DbCursor& c = t->cursor;
    int32_t values[kTileIntegers] = {0, 0, 0, 0, 0, 0};
    for (int32_t k = 0; k < kTileIntegers; ++k)
        c.m_GetInt(k + 1, nullptr, &values[k]);
    const unsigned char* data = nullptr;
    int32_t length = 0;
    const int rc = db_lend_block_column(&c, kTileIntegers + 1, &data, &length);
    if (rc != 0) {
        if (rc == VX_OPERATION_FAILED)
            db_debug("DB_stream_fetch_tile: Error reading tile data.\n");
        return rc;
    }
    const bool moved = t->moves_positions;
    tile->rasterband_id = values[0];
    tile->rrd_factor = values[1];
    tile->row_nbr = values[2] - (moved ? s->raster.tile_row_offset : 0);
    tile->col_nbr = values[3] - (moved ? s->raster.tile_column_offset : 0);
    tile->pixel_type = values[4];
    tile->num_pixels = values[5];
    tile->pixels = const_cast<unsigned char*>(data); /* the batch's, until the next fetch */
    tile->data_length = length;
    return 0;
}

/* The next tile of raster_id from the cursor: a new raster (or the first call) executes the
 * query for it, else the cursor moves on. 0, -4 at its end (again for the same raster), or
 * the failure. */
int next_cursor_tile(DB_STREAM* s, DB_RASTER_TILES* t, int32_t raster_id, RASTER_TILE* tile)
{
    DbCursor& c = t->cursor;
    int rc;
    if (!t->cursor_running || raster_id != s->raster.set_row_raster_id) {
        s->raster.set_row_raster_id = raster_id;
        rc = DbParamSetter(c).i(raster_id).i(s->raster.default_level).result();
        if (rc == 0)
            rc = c.m_ExecuteArray(t->cursor_batch);
        std::free(s->raster.raster_query_sql);
        s->raster.raster_query_sql = nullptr;
        t->cursor_running = true;
    } else {
        rc = c.m_Fetch();
    }
    if (rc == VX_STREAM_FINISHED) {
        db_cursor_end_read_only_block(s->context);
        return rc;
    }
    if (rc != 0)
        return fail_tile_cursor(s, t, rc);
    return cursor_tile(s, t, tile);
}

/* The next tile from the descriptor's batches. */
int next_buffered_tile(DB_STREAM* s, DB_RASTER_TILES* t, int32_t raster_id, RASTER_TILE* tile)
{
    if (raster_id != s->raster.set_row_raster_id) {
        t->tiles_fetched = t->tiles_returned = t->batch_first = t->tile_fetch_status = 0;
        s->raster.set_row_raster_id = raster_id;
    }
    if (t->tiles_returned >= t->tiles_fetched) {
        if (t->tile_fetch_status == DB_ORA_NO_DATA) {
            t->tile_fetch_status = 0;
            return VX_STREAM_FINISHED;
        }
        const int rc = fetch_tiles(s, t);
        if (rc == DB_ORA_NO_DATA)
            return VX_STREAM_FINISHED;
        if (rc != 0)
            return rc;
    }
    if (t->tiles_returned >= t->tiles_fetched) { /* nothing buffered: nothing to hand out */
        tile->pixels = nullptr;
        tile->data_length = 0;
        return 0;
    }
    return hand_out_tile(s, t, tile);
}

bool tile_query_ready(const DB_STREAM* s)
{
    const DB_RASTER_TILES* t = s->raster.tiles;
    if (t == nullptr)
        return false;
    return t->on_cursor ? t->cursor_ready : s->raster_sda.statement != nullptr;
}

} // namespace

void db_stream_release_raster_query(DB_STREAM* s)
{
    if (s == nullptr)
        return;
    DB_RASTER_TILES* t = s->raster.tiles;
    delete t; /* a cursor closed part way ends the block its read opened, as at its end */
    s->raster.tiles = nullptr;
    release_tile_buffer(s);
}

ZYL_BEGIN_DECLS

int DB_stream_init_raster_query(DB_STREAM* s)
{
    if (s == nullptr || s->context == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        clear_errors(s);
        DB_STREAM_RASTER& r = s->raster;
        if (r.raster_column_id <= 0)
            return VX_RASTER_COLUMN_NOT_FOUND;
        const VX_RASCONSTRAINT* c = r.raster_constraint;
        if (c != nullptr && c->num_bands > 0 && c->band_numbers == nullptr)
            return VX_INVALID_POINTER;
        DB_RASTER_TILES* t = tiles_of(s);
        db_sda_free(&s->raster_sda);
        t->cursor.m_Reset();
        t->cursor_ready = t->cursor_running = false;
        std::free(r.raster_query_sql);
        r.raster_query_sql = nullptr;
        int rc = name_tables(s, t);
        if (rc != 0)
            return rc;
        t->on_cursor = VXS_lever_off("tile_cursor") == 0;
        const std::string text = db_raster_tile_query_text(t->bands, r.block_table, c, ":raster_id",
                                                           ":rrd_factor", kStoredLength);
        db_debug("sql = %s", text.c_str());
        r.raster_query_sql = strdup(text.c_str());
        if (r.raster_query_sql == nullptr)
            return VX_OUT_OF_SVMEM;
        return t->on_cursor ? prepare_tile_cursor(s, t) : prepare_raster_query(s, t);
    });
}

int DB_stream_fetch_tile(DB_STREAM* s, int32_t raster_id, RASTER_TILE* tile)
{
    if (s == nullptr || s->context == nullptr || tile == nullptr || !tile_query_ready(s))
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DB_RASTER_TILES* t = s->raster.tiles;
        return t->on_cursor ? next_cursor_tile(s, t, raster_id, tile)
                            : next_buffered_tile(s, t, raster_id, tile);
    });
}

int DB_stream_fetch_pixel_data(DB_STREAM* s, int32_t rasterband_id, int32_t rrd_factor,
                               int32_t row_nbr, int32_t col_nbr, unsigned char** data,
                               int32_t* length)
{
    if (s == nullptr || s->context == nullptr || data == nullptr || length == nullptr)
        return VX_INVALID_POINTER;
    *data = nullptr;
    *length = 0;
    return db_guard([&]() -> int {
        clear_errors(s);
        if (s->raster.raster_column_id <= 0)
            return VX_RASTER_COLUMN_NOT_FOUND;
        DB_RASTER_TILES* t = tiles_of(s);
        DB_SDA scratch{};
        int rc = get_tile_block_size(s, t, &scratch);
        db_sda_free(&scratch);
        if (rc != 0)
            return rc;
        const int32_t key[4] = {rasterband_id, rrd_factor, row_nbr, col_nbr};
        bool found = false;
        if ((rc = read_whole_block(s, t, key, &found)) != 0 || !found)
            return rc;
        const unsigned char* payload = nullptr;
        if (db_raster_block_payload(t->whole.data(), t->whole.size(), &payload, length) != 0) {
            *length = 0;
            db_debug("DB_stream_fetch_pixel_data: Error reading tile data.\n");
            return VX_OPERATION_FAILED;
        }
        *data = t->whole.data() + (payload - t->whole.data());
        return 0;
    });
}

int DB_stream_get_raster_bands(DB_STREAM* s, int32_t raster_id, VX_RASBANDINFO** bands,
                               int32_t* count)
{
    if (s == nullptr || s->context == nullptr || bands == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *bands = nullptr;
    *count = 0;
    return db_guard([&]() -> int {
        clear_errors(s);
        if (s->raster.raster_column_id <= 0)
            return VX_RASTER_COLUMN_NOT_FOUND;
        std::vector<VX_RASBANDINFO> read;
        DbBandMaxima largest;
        const int rc = db_rasterband_rows_of_raster(s->context, s->raster.raster_column_id,
                                                    raster_id, &read, &largest);
        if (rc != 0)
            return rc;
        /* the next tile query sizes its rows by these maxima, or reads them afresh */
        DB_RASTER_TILES* t = tiles_of(s);
        t->tile_block_size = 0;
        int32_t size = 0;
        if (largest.read && db_raster_block_size(largest.width, largest.height, largest.types,
                                                 kRowOverhead, &size) == 0) {
            t->tile_block_size = size;
            t->sized_column = s->raster.raster_column_id;
        }
        return db_raster_band_list(read, bands, count);
    });
}

ZYL_END_DECLS
