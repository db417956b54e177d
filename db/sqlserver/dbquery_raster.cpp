/*
 * db/sqlserver/dbquery_raster.cpp
 *    Tile queries of a stream: the statement under the raster constraint, its preparation
 *    with the largest block of the raster column, the tile fetch, and the single-tile read.
 *
 * INTERFACE ROUTINES
 *    See dbquery_raster.h.
 *
 * NOTES
 *    The largest block counts the pixel depth in bits: 4 + (w * h * depth + 7) / 8 +
 *    (w * h + 7) / 8 bytes for the largest tile size and depth of the raster column's bands.
 *    It sizes the rows per batch and the single-tile read's first buffer; a stored block
 *    longer than it (a deflated tile of pixels that do not compress) enlarges that buffer
 *    instead of being cut short. The tile fetch hands each block out where the cursor's batch
 *    holds it, uncopied: the server copies it into its raster buffer before the next fetch.
 *
 *    A block whose length word says more bytes than follow it cannot be handed out (-1): the
 *    callers read that many bytes behind the pointer.
 *
 *    The tile query runs on a cursor of kind 1 (a pooled session, unless the main transaction
 *    holds writes) fetching batches, so that the iteration survives the connection's commits;
 *    it reads ahead (its first batch as its kept statement with a LIMIT, a read that fits taking
 *    one round trip without a cursor; past it each FETCH sent before the last is taken), since
 *    the fetches read it to its end and it writes nothing. Each FETCH asks for the first
 *    batch's rows, about one raster buffer (m_FetchBatches): the server relays a batch while
 *    PostgreSQL computes the next, and what is left to relay after the last is one batch. The band and block table names come
 *    from the connection's one look-up of the raster column per transaction (dbname);
 *    the single-tile read on a static read-only cursor of the main session, so the loader sees
 *    the tiles its own transaction wrote.
 */
#include "db/sqlserver/dbquery_raster.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "db/common/dbcolumn_read.h"
#include "db/common/dbraster_query.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbrasterband_io.h"
#include "db/sqlserver/dbstream.h"
#include "vx_codes.h"

/* The maxima of a raster column's band table that size its largest block, as read. */
struct LargestBlock {
    bool known = false;    /* read, not yet used */
    bool present = false;  /* the band table has rows */
    int32_t width = 0, height = 0, types = 0;
};

/* The tile query state of a stream. */
struct DB_RASTER_QUERY {
    int32_t rastercolumn_id = 0;  /* of the names and the largest block below */
    LargestBlock largest;         /* read with the bands of the current step */
    char bands[DB_NAME_TEXT_SIZE] = "";
    char blocks[DB_NAME_TEXT_SIZE] = "";
    int32_t max_block = 0;        /* bytes of the largest block; 0 until computed */
    int32_t rows_per_batch = 1;
    std::string statement;
    DbCursor tiles;               /* the tile query */
    bool tiles_prepared = false;
    bool tiles_running = false;   /* executed for current_raster, rows may follow */
    int32_t fetched = 0;          /* tiles fetched for the current raster */
    int32_t current_raster = 0;
    int32_t level = 0;            /* the constraint's level at preparation */
    DbCursor pixel;               /* the single-tile read */
    bool pixel_prepared = false;
    std::vector<unsigned char> pixel_block;
    int32_t last_key[4] = {0, 0, 0, 0};
};

namespace {

constexpr int32_t kTileOverhead = 24;
constexpr int32_t kBandColumnCount = 18; /* of db_rasterband_select_columns */
constexpr const char* kLargestColumns =
    "SELECT max(block_width), max(block_height),         max(band_types)";
constexpr DB_PARAM_TYPE kInt = {2, 0};

void clear_errors(DB_STREAM* s)
{
    db_ctx_clear_error(s->context);
    DB_stream_clear_xerr(s);
}

int get_state(DB_STREAM* s, DB_RASTER_QUERY** out)
{
    if (s->raster_query == nullptr)
        s->raster_query = new DB_RASTER_QUERY();
    *out = s->raster_query;
    return 0;
}

/* The band and block table names of the stream's raster column, once per raster column: a
 * new raster column forgets the prepared statements and the largest block. */
int name_raster_tables(DB_STREAM* s, DB_RASTER_QUERY* q)
{
    if (s->rastercolumn_id <= 0)
        return VX_RASTER_COLUMN_NOT_FOUND;
    if (q->rastercolumn_id == s->rastercolumn_id)
        return 0;
    DB_CONTEXT* ctx = s->context;
    q->tiles.m_Reset();
    q->pixel.m_Reset();
    q->tiles_prepared = q->tiles_running = q->pixel_prepared = false;
    q->max_block = 0;
    q->largest = LargestBlock{};
    q->rastercolumn_id = 0;
    db_rasterband_table_name(ctx, s, s->rastercolumn_id, q->bands);
    db_raster_block_table_name(ctx, s, s->rastercolumn_id, q->blocks);
    clear_errors(s);
    if (DB_check_identifier(ctx, q->bands) != 0 || DB_check_identifier(ctx, q->blocks) != 0)
        return VX_INVALID_IDENTIFIER;
    q->rastercolumn_id = s->rastercolumn_id;
    return 0;
}

/* The three maxima of the band table that size the largest block, from columns first to
 * first + 2 of c's current row. */
void read_largest(DbCursor* c, int32_t first, LargestBlock* out)
{
    int32_t ind[3] = {0, 0, 0};
    c->m_GetInt(first, &ind[0], &out->width);
    c->m_GetInt(first + 1, &ind[1], &out->height);
    c->m_GetInt(first + 2, &ind[2], &out->types);
    out->known = true;
    out->present =
        ind[0] == DBSTATUS_S_OK && ind[1] == DBSTATUS_S_OK && ind[2] == DBSTATUS_S_OK;
}

int block_bytes(const LargestBlock& l, int32_t* bytes)
{
    if (!l.present)
        return VX_RASTER_BAND_NOT_FOUND;
    return db_raster_block_size(l.width, l.height, l.types, kTileOverhead, bytes);
}

/* The table names and the largest block of the stream's raster column: from the maxima the
 * band read of this step brought (DB_stream_get_raster_bands), else as the stream first read
 * them, else by a statement of their own. */
int prepare_raster_column(DB_STREAM* s, DB_RASTER_QUERY* q)
{
    int rc = name_raster_tables(s, q);
    if (rc != 0 || (q->max_block > 0 && !q->largest.known))
        return rc;
    if (!q->largest.known) {
        DbCursor c;
        rc = c.m_Open(s->context, s, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseWithParams(s->context, s, (std::string(kLargestColumns) + " FROM " + q->bands).c_str(),
                                     0, &kInt, 1);
        if (rc == 0) {
            c.m_ReadsOnly();
            rc = c.m_ExecuteOne();
        }
        if (rc == VX_STREAM_FINISHED)
            return VX_RASTER_BAND_NOT_FOUND;
        if (rc != 0)
            return rc;
        read_largest(&c, 1, &q->largest);
        c.m_Close();
    }
    const LargestBlock largest = q->largest;
    q->largest = LargestBlock{}; /* the next step reads it afresh */
    return block_bytes(largest, &q->max_block);
}

int fetch_current_tile(DB_STREAM* s, DB_RASTER_QUERY* q, RASTER_TILE* tile)
{
    DbCursor* c = &q->tiles;
    int32_t ind = 0, values[6] = {0, 0, 0, 0, 0, 0};
    for (int32_t k = 0; k < 6; ++k)
        c->m_GetInt(k + 1, &ind, &values[k]);
    const unsigned char* data = nullptr;
    int32_t length = 0;
    const int rc = db_lend_block_column(c, 7, &data, &length);
    if (rc != 0) {
        db_debug("DB_stream_fetch_tile: Error reading tile data.\n");
        return rc;
    }
    tile->rasterband_id = values[0];
    tile->rrd_factor = values[1];
    tile->row_nbr = values[2];
    tile->col_nbr = values[3];
    tile->pixel_type = values[4];
    tile->num_pixels = values[5];
    if (tile->rrd_factor == 0) {
        tile->row_nbr -= s->raster_tile_offset_y;
        tile->col_nbr -= s->raster_tile_offset_x;
    }
    tile->pixels = const_cast<unsigned char*>(data); /* the batch's, until the next fetch */
    tile->data_length = length;
    ++q->fetched;
    return 0;
}

/* The single-tile statement, once per raster column. */
int prepare_pixel_read(DB_STREAM* s, DB_RASTER_QUERY* q)
{
    if (q->pixel_prepared)
        return 0;
    const DB_PARAM_TYPE types[4] = {kInt, kInt, kInt, kInt};
    int rc = q->pixel.m_Open(s->context, s, DB_CURSOR_STATIC_READ_ONLY);
    if (rc == 0)
        rc = q->pixel.m_ParseWithParams(s->context, s,
                                        (std::string("\nSELECT block_data FROM ") + q->blocks +
                                         " WHERE  rasterband_id = ? AND rrd_factor = ?       "
                                         "AND row_nbr = ? AND col_nbr = ?")
                                            .c_str(),
                                        4, types, 1);
    if (rc != 0)
        return rc;
    if (q->pixel_block.size() < static_cast<size_t>(q->max_block))
        q->pixel_block.resize(static_cast<size_t>(q->max_block));
    q->pixel_prepared = true;
    return 0;
}

}  // namespace

std::string db_raster_query_text(const char* bands, const char* blocks,
                                 const VX_RASCONSTRAINT* constraint)
{
    return db_raster_tile_query_text(bands, blocks, constraint, "?", "?", "");
}

void db_stream_release_raster_query(DB_STREAM* stream)
{
    if (stream == nullptr)
        return;
    delete stream->raster_query;
    stream->raster_query = nullptr;
}

ZYL_BEGIN_DECLS

int DB_stream_init_raster_query(DB_STREAM* s)
{
    if (s == nullptr || s->context == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        clear_errors(s);
        if (s->rastercolumn_id <= 0)
            return VX_RASTER_COLUMN_NOT_FOUND;
        const VX_RASCONSTRAINT* constraint = s->raster_constraint;
        if (constraint != nullptr && constraint->num_bands > 0 &&
            constraint->band_numbers == nullptr)
            return VX_INVALID_POINTER;
        DB_RASTER_QUERY* q = nullptr;
        int rc = get_state(s, &q);
        if (rc != 0)
            return rc;
        q->tiles.m_Reset();
        q->tiles_prepared = q->tiles_running = false;
        q->fetched = 0;
        q->current_raster = 0;
        if ((rc = prepare_raster_column(s, q)) != 0)
            return rc;
        const int64_t per_tile = static_cast<int64_t>(q->max_block) + kTileOverhead;
        if (s->spec.raster_buffer_size < per_tile)
            return VX_RASTER_BUFFER_TOO_SMALL;
        q->rows_per_batch = static_cast<int32_t>(s->spec.raster_buffer_size / per_tile);
        q->statement = db_raster_query_text(q->bands, q->blocks, constraint);
        db_debug("sql = %s", q->statement.c_str());
        q->level = constraint != nullptr ? constraint->level_of_detail : 0;
        const DB_PARAM_TYPE types[2] = {kInt, kInt};
        rc = q->tiles.m_Open(s->context, s, DB_CURSOR_DEFAULT);
        if (rc == 0)
            rc = q->tiles.m_ParseWithParams(s->context, s, q->statement.c_str(), 2, types, 1);
        if (rc != 0)
            return rc;
        q->tiles.m_ReadAhead(); /* read to its end by the fetches, and it writes nothing */
        /* a batch fills about one raster buffer, sized by the blocks it holds */
        q->tiles.m_FetchBatches(s->spec.raster_buffer_size, 7, kTileOverhead);
        q->tiles_prepared = true;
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
        DB_RASTER_QUERY* q = nullptr;
        int rc = get_state(s, &q);
        if (rc == 0)
            rc = name_raster_tables(s, q);
        if (rc != 0)
            return rc;
        /* one statement: the raster's bands, each row with the whole table's maxima */
        const std::string largest = std::string(kLargestColumns) + " FROM " + q->bands;
        const std::string sql = std::string(db_rasterband_select_columns()) + ", m.* FROM " +
                                q->bands + ", (" + largest + ") m WHERE raster_id = ? " +
                                "ORDER BY rasterband_id";
        DbCursor c; /* its failures go to the connection, as every band read's */
        rc = c.m_Open(s->context, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseWithParams(s->context, nullptr, sql.c_str(), 1, &kInt, 1);
        if (rc == 0) {
            c.m_ReadsOnly();
            rc = c.m_SetInt(1, DBSTATUS_S_OK, raster_id);
        }
        std::vector<VX_RASBANDINFO> read;
        if (rc == 0)
            rc = c.m_Execute(1, nullptr);
        for (; rc == 0; rc = c.m_Fetch()) {
            VX_RASBANDINFO band{};
            db_rasterband_read_row(&c, s->rastercolumn_id, &band);
            read.push_back(band);
            if (read.size() == 1)
                read_largest(&c, kBandColumnCount + 1, &q->largest);
        }
        if (rc != VX_STREAM_FINISHED)
            return rc;
        return db_raster_band_list(read, bands, count);
    });
}

int DB_stream_fetch_tile(DB_STREAM* s, int32_t raster_id, RASTER_TILE* tile)
{
    if (s == nullptr || s->context == nullptr || tile == nullptr || s->raster_query == nullptr ||
        !s->raster_query->tiles_prepared)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DB_RASTER_QUERY* q = s->raster_query;
        int rc = 0;
        if (!q->tiles_running || raster_id != q->current_raster) {
            db_debug("go fetch tiles\n");
            q->tiles_running = false;
            q->fetched = 0;
            q->current_raster = raster_id;
            rc = q->tiles.m_SetInt(1, DBSTATUS_S_OK, raster_id);
            if (rc == 0)
                rc = q->tiles.m_SetInt(2, DBSTATUS_S_OK, q->level);
            if (rc == 0)
                rc = q->tiles.m_ExecuteArray(q->rows_per_batch);
            if (rc == 0)
                q->tiles_running = true;
        } else {
            rc = q->tiles.m_Fetch();
        }
        if (rc == VX_STREAM_FINISHED)
            q->tiles_running = true; /* the same raster again: still finished */
        return rc != 0 ? rc : fetch_current_tile(s, q, tile);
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
        DB_RASTER_QUERY* q = nullptr;
        int rc = get_state(s, &q);
        if (rc == 0)
            rc = prepare_raster_column(s, q);
        if (rc == 0)
            rc = prepare_pixel_read(s, q);
        if (rc != 0)
            return rc;
        const int32_t keys[4] = {rasterband_id, rrd_factor, row_nbr, col_nbr};
        std::memcpy(q->last_key, keys, sizeof keys);
        for (int32_t k = 0; rc == 0 && k < 4; ++k)
            rc = q->pixel.m_SetInt(k + 1, DBSTATUS_S_OK, keys[k]);
        if (rc == 0)
            rc = q->pixel.m_ExecuteOne();
        if (rc == VX_STREAM_FINISHED)
            return 0; /* no tile stored there */
        if (rc != 0)
            return rc;
        rc = db_read_block_column(&q->pixel, 1, &q->pixel_block, data, length);
        if (rc == VX_OPERATION_FAILED)
            db_debug("DB_stream_fetch_pixel_data: Error reading tile data.\n");
        return rc;
    });
}

ZYL_END_DECLS
