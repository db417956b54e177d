/*
 * db/oracle/dbrasbnd_io.cpp
 *    Raster band rows, the connection's band scan, counts and highest ids, and the deletes of
 *    rasters and bands with everything they own.
 *
 * INTERFACE ROUTINES
 *    See dbrasbnd_io.h.
 *
 * NOTES
 *    Single statements run under the session's implicit savepoint, so a failed one leaves the
 *    transaction usable and the write's code is all the caller sees; a delete's step ends its
 *    held commits with a rollback when a stage fails.
 */
#include "db/oracle/dbrasbnd_io.h"
#include "db/oracle/dbrasbnd_io_int.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "db/common/dbraster_step.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"

/* The connection's band scan: the rows read at its first call. */
struct DB_RASTERBAND_SCAN {
    std::vector<VX_RASBANDINFO> rows;
    size_t next = 0;
};

namespace {

constexpr int32_t kBandColumns = 18;
const char* const kSelectBand =
    "SELECT rasterband_id, sequence_nbr, raster_id, band_flags, eminx, eminy, emaxx, emaxy, "
    "cdate, mdate, band_width, band_height, block_width, block_height, block_origin_x, "
    "block_origin_y, band_types, name";

/* One fetched band row with its null indicators. */
struct BandRow {
    int32_t ints[12] = {};
    double doubles[6] = {};
    char name[65] = "";
    int16_t indicators[kBandColumns] = {};
};

int define_band(DB_SDA* sda, BandRow* r)
{
    /* column order of kSelectBand: i = integer slot, d = double slot, n = the name */
    static const char kKinds[] = "iiiiddddiiiiiiddin";
    int32_t ni = 0, nd = 0;
    for (int32_t k = 0; k < kBandColumns; ++k) {
        int rc = 0;
        if (kKinds[k] == 'i')
            rc = db_sda_define_by_pos(sda, k + 1, &r->ints[ni++], 4, DB_ORA_INTEGER,
                                      &r->indicators[k], nullptr, nullptr);
        else if (kKinds[k] == 'd')
            rc = db_sda_define_by_pos(sda, k + 1, &r->doubles[nd++], 8, DB_ORA_FLOAT,
                                      &r->indicators[k], nullptr, nullptr);
        else
            rc = db_sda_define_by_pos(sda, k + 1, r->name, sizeof r->name, DB_ORA_STRING,
                                      &r->indicators[k], nullptr, nullptr);
        if (rc != 0)
            return VX_DBMS_ERROR;
    }
    return 0;
}

VX_RASBANDINFO band_of(const BandRow& r, int32_t rastercolumn_id)
{
    VX_RASBANDINFO b{};
    b.rasterband_id = r.ints[0];
    b.sequence_nbr = r.ints[1];
    b.raster_id = r.ints[2];
    b.band_flags = r.ints[3];
    b.extent.minx = r.doubles[0];
    b.extent.miny = r.doubles[1];
    b.extent.maxx = r.doubles[2];
    b.extent.maxy = r.doubles[3];
    b.cdate = r.ints[4];
    b.mdate = r.ints[5];
    b.band_width = r.ints[6];
    b.band_height = r.ints[7];
    b.block_width = r.ints[8];
    b.block_height = r.ints[9];
    b.block_origin_x = r.doubles[4];
    b.block_origin_y = r.doubles[5];
    b.band_types = r.ints[10];
    if (r.indicators[17] != -1) /* the record holds 63 characters of the stored 65 */
        std::memcpy(b.name, r.name, sizeof b.name - 1);
    b.rastercolumn_id = rastercolumn_id;
    return b;
}

/* The band rows of text (binds: ints by position) into *out; with maxima, the three columns
 * after the band's hold the band table's largest block width, height and band types. 0; -51;
 * -25 for 942. */
int read_bands(DB_CONTEXT* ctx, DB_STREAM* stream, const std::string& text,
               std::vector<int32_t> ints, int32_t rastercolumn_id,
               std::vector<VX_RASBANDINFO>* out, DbBandMaxima* maxima = nullptr)
{
    ScopedSda sda(ctx, static_cast<int32_t>(ints.size()), kBandColumns + (maxima ? 3 : 0));
    int rc = stream != nullptr ? db_stream_prepare_stmt(stream, sda.get(), text.c_str())
                               : db_sda_prepare_stmt(sda.get(), text.c_str());
    if (rc != 0)
        return rc;
    for (size_t i = 0; rc == 0 && i < ints.size(); ++i)
        rc = db_sda_bind_by_pos(sda.get(), static_cast<int32_t>(i + 1), &ints[i], 4,
                                DB_ORA_INTEGER, nullptr, nullptr);
    auto row = std::make_unique<BandRow>();
    int32_t largest[3] = {0, 0, 0};
    int16_t nulls[3] = {0, 0, 0};
    for (int32_t k = 0; rc == 0 && maxima != nullptr && k < 3; ++k)
        rc = db_sda_define_by_pos(sda.get(), kBandColumns + 1 + k, &largest[k], 4, DB_ORA_INTEGER,
                                  &nulls[k], nullptr, nullptr);
    if (rc != 0 || define_band(sda.get(), row.get()) != 0)
        return VX_DBMS_ERROR;
    /* the bands of one raster or one band id are a few rows: taken with the execution, no
     * cursor to declare and close; a scan of the whole table goes through a cursor */
    rc = db_sda_execute_stmt(sda.get(), 0, ints.empty() ? DB_EXEC_PLAIN : DB_EXEC_EXACT);
    while (rc == 0) {
        rc = db_sda_fetch(sda.get(), 1);
        if (rc == 0)
            out->push_back(band_of(*row, rastercolumn_id));
    }
    if (rc != DB_ORA_NO_DATA)
        return db_raster_dbms_failure(ctx, stream, sda.get(), "db_rasterband_get_info");
    if (maxima != nullptr && !out->empty() && nulls[0] != -1 && nulls[1] != -1 && nulls[2] != -1)
        *maxima = DbBandMaxima{true, largest[0], largest[1], largest[2]};
    return 0;
}

int32_t now_seconds()
{
    return static_cast<int32_t>(std::time(nullptr));
}

/* The band's row inserted or updated: text binds the band's values by name. */
int write_band(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, bool insert)
{
    char table[DB_NAME_TEXT_SIZE];
    int rc = db_raster_checked_table(ctx, nullptr, db_rasterband_table_name,
                                     band->rastercolumn_id, table);
    if (rc != 0)
        return rc;
    const std::string text =
        insert ? std::string("INSERT INTO ") + table +
                     " (rasterband_id,sequence_nbr,raster_id,band_flags,eminx,eminy,emaxx,emaxy,"
                     "cdate,mdate,name,band_width,band_height,band_types,block_width,"
                     "block_height,block_origin_x,block_origin_y) VALUES (:rasterband_id,"
                     ":sequence_nbr,:raster_id,:band_flags,:eminx,:eminy,:emaxx,:emaxy,:cdate,"
                     ":mdate,:name,:band_width,:band_height,:band_types,:block_width,"
                     ":block_height,:block_origin_x,:block_origin_y)"
               : std::string("UPDATE ") + table +
                     " SET sequence_nbr = :sequence_nbr, raster_id = :raster_id, band_flags = "
                     ":band_flags, eminx = :eminx, eminy = :eminy, emaxx = :emaxx, emaxy = "
                     ":emaxy, mdate = :mdate, name = :name, band_width = :band_width, "
                     "band_height = :band_height, band_types = :band_types, block_width = "
                     ":block_width, block_height = :block_height, block_origin_x = "
                     ":block_origin_x, block_origin_y = :block_origin_y WHERE rasterband_id = "
                     ":rasterband_id";
    VX_RASBANDINFO b = *band;
    int32_t now = now_seconds();
    int16_t name_indicator = b.name[0] == '\0' ? -1 : 0;
    ScopedSda sda(ctx, 18, 0);
    rc = db_sda_prepare_stmt(sda.get(), text.c_str());
    struct Bind {
        const char* name;
        void* value;
        int32_t size, type;
    };
    const Bind binds[] = {
        {":rasterband_id", &b.rasterband_id, 4, DB_ORA_INTEGER},
        {":sequence_nbr", &b.sequence_nbr, 4, DB_ORA_INTEGER},
        {":raster_id", &b.raster_id, 4, DB_ORA_INTEGER},
        {":band_flags", &b.band_flags, 4, DB_ORA_INTEGER},
        {":eminx", &b.extent.minx, 8, DB_ORA_FLOAT},
        {":eminy", &b.extent.miny, 8, DB_ORA_FLOAT},
        {":emaxx", &b.extent.maxx, 8, DB_ORA_FLOAT},
        {":emaxy", &b.extent.maxy, 8, DB_ORA_FLOAT},
        {":cdate", &now, 4, DB_ORA_INTEGER},
        {":mdate", &now, 4, DB_ORA_INTEGER},
        {":band_width", &b.band_width, 4, DB_ORA_INTEGER},
        {":band_height", &b.band_height, 4, DB_ORA_INTEGER},
        {":band_types", &b.band_types, 4, DB_ORA_INTEGER},
        {":block_width", &b.block_width, 4, DB_ORA_INTEGER},
        {":block_height", &b.block_height, 4, DB_ORA_INTEGER},
        {":block_origin_x", &b.block_origin_x, 8, DB_ORA_FLOAT},
        {":block_origin_y", &b.block_origin_y, 8, DB_ORA_FLOAT},
    };
    for (const Bind& k : binds) {
        if (rc != 0)
            break;
        if (!insert && std::strcmp(k.name, ":cdate") == 0)
            continue;
        rc = db_sda_bind_by_name(sda.get(), k.name, k.value, k.size, k.type, nullptr, nullptr);
    }
    if (rc == 0)
        rc = db_sda_bind_by_name(sda.get(), ":name", b.name, sizeof b.name, DB_ORA_STRING,
                                 &name_indicator, nullptr);
    if (rc != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda.get()));
        return VX_DBMS_ERROR;
    }
    rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_DEFAULT);
    if (rc != 0) {
        const DB_ORACLE_ERROR e = db_sda_oci_error(sda.get());
        if (e.native == DB_ORA_UNIQUE_VIOLATED)
            return insert ? VX_RASTER_BAND_EXISTS : VX_BAND_SEQUENCE_EXISTS;
        return db_raster_dbms_failure(ctx, nullptr, sda.get(),
                                      insert ? "DB_rasterband_def_insert()"
                                             : "DB_rasterband_def_update()");
    }
    /* an update that met no row changed nothing: the band is missing */
    if (!insert && db_sda_get_row_count(sda.get()) == 0)
        return VX_RASTER_BAND_NOT_FOUND;
    return db_raster_commit(ctx);
}

void close_scan(DB_CONTEXT* ctx)
{
    delete ctx->rasterband_scan;
    ctx->rasterband_scan = nullptr;
}

}  // namespace

int db_raster_checked_table(DB_CONTEXT* ctx, DB_STREAM* stream, DbRasterTableBuilder builder,
                            int32_t rastercolumn_id, char* table)
{
    builder(ctx, stream, rastercolumn_id, table);
    /* the builder reads the raster column, which clears the extended errors */
    db_ctx_clear_error(ctx);
    if (stream != nullptr)
        DB_stream_clear_xerr(stream);
    return DB_check_identifier(ctx, table) == 0 ? 0 : VX_INVALID_IDENTIFIER;
}

int db_raster_dbms_failure(DB_CONTEXT* ctx, DB_STREAM* stream, DB_SDA* sda, const char* caller)
{
    const DB_ORACLE_ERROR e = db_sda_oci_error(sda);
    if (e.native == DB_ORA_CONNECTION_LOST || e.native == kSessionEnded) {
        db_ctx_set_dbms_error(ctx, e);
        return VX_DBMS_CONNECTION_LOST;
    }
    if (e.native == DB_ORA_TABLE_NOT_FOUND) {
        db_set_dbms_error(ctx, stream, e);
        return VX_NO_PERMISSIONS;
    }
    db_debug("%s OCI Execute error (%d).\n", caller, e.native);
    db_set_dbms_error(ctx, stream, e);
    return VX_DBMS_ERROR;
}

int db_raster_commit(DB_CONTEXT* ctx)
{
    if (ctx->user_transaction || db_commits_held(ctx))
        return 0;
    return db_commit(ctx) == 0 ? 0 : VX_DBMS_ERROR;
}

int db_raster_run(DB_CONTEXT* ctx, const std::string& text, std::vector<int32_t> ints,
                  const char* caller)
{
    ScopedSda sda(ctx, static_cast<int32_t>(ints.size()), 0);
    int rc = db_sda_prepare_stmt(sda.get(), text.c_str());
    for (size_t i = 0; rc == 0 && i < ints.size(); ++i)
        rc = db_sda_bind_by_pos(sda.get(), static_cast<int32_t>(i + 1), &ints[i], 4,
                                DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_DEFAULT);
    return rc == 0 ? 0 : db_raster_dbms_failure(ctx, nullptr, sda.get(), caller);
}

int db_raster_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id, DbRasterTableBuilder builder,
                     const char* column, int32_t* max)
{
    if (ctx == nullptr || max == nullptr)
        return VX_INVALID_POINTER;
    *max = 0;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        int rc = db_raster_checked_table(ctx, nullptr, builder, rastercolumn_id, table);
        if (rc != 0)
            return rc;
        const std::string text = std::string("SELECT MAX(") + column + ") FROM " + table;
        ScopedSda sda(ctx, 0, 1);
        int16_t indicator = 0;
        int32_t value = 0;
        rc = db_sda_prepare_stmt(sda.get(), text.c_str());
        if (rc == 0)
            rc = db_sda_define_by_pos(sda.get(), 1, &value, 4, DB_ORA_INTEGER, &indicator,
                                      nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
        if (rc == DB_ORA_NO_DATA)
            return 0;
        if (rc != 0)
            return db_raster_dbms_failure(ctx, nullptr, sda.get(), "DB_raster_get_max_id");
        *max = indicator == -1 || value < 0 ? 0 : value;
        return 0;
    });
}

int db_rasterband_check_grid(const VX_RASBANDINFO* band, VXS_RASTER_TILE_GRID* grid)
{
    if (band->band_width < 1 || band->band_height < 1 || band->block_width < 1 ||
        band->block_height < 1)
        return VX_INVALID_PARAM_VALUE;
    return VXS_rasterband_tile_grid(band, grid);
}

/* Stages 1 to 3 of a band's delete: its tiles of every level, its objects, its row. */
int db_rasterband_delete_owned(DB_CONTEXT* ctx, const DbRasterTables& t, int32_t rasterband_id,
                               const char* step)
{
    const std::vector<std::pair<const char*, const char*>> stages = {
        {t.blocks, "rasterband_id"}, {t.aux, "rasterband_id"}, {t.bands, "rasterband_id"}};
    for (size_t k = 0; k < stages.size(); ++k) {
        int rc = db_raster_step_point(step, static_cast<int32_t>(k + 1));
        if (rc == 0)
            rc = db_raster_run(ctx,
                               std::string("DELETE FROM ") + stages[k].first + " WHERE " +
                                   stages[k].second + " = :id",
                               {rasterband_id}, "DB_rasterband_def_delete");
        if (rc != 0)
            return rc;
    }
    return 0;
}

int db_raster_checked_tables(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t rastercolumn_id,
                             DbRasterTables* t)
{
    /* one look-up of the raster column names all four */
    db_raster_table_names(ctx, stream, rastercolumn_id, t->rasters, t->bands, t->aux, t->blocks);
    db_ctx_clear_error(ctx);
    if (stream != nullptr)
        DB_stream_clear_xerr(stream);
    for (const char* table : {t->rasters, t->bands, t->aux, t->blocks})
        if (DB_check_identifier(ctx, table) != 0)
            return VX_INVALID_IDENTIFIER;
    return 0;
}

int db_raster_tables(DB_CONTEXT* ctx, int32_t rastercolumn_id, DbRasterTables* t)
{
    return db_raster_checked_tables(ctx, nullptr, rastercolumn_id, t);
}

int db_rasterband_rows_of_raster(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t raster_id,
                                 std::vector<VX_RASBANDINFO>* out, DbBandMaxima* maxima)
{
    char table[DB_NAME_TEXT_SIZE];
    const int rc =
        db_raster_checked_table(ctx, nullptr, db_rasterband_table_name, rastercolumn_id, table);
    if (rc != 0)
        return rc;
    *maxima = DbBandMaxima{};
    /* one statement: the raster's bands, each row with the whole table's maxima */
    return read_bands(ctx, nullptr,
                      std::string(kSelectBand) + ", m.* FROM " + table +
                          ", (SELECT max(block_width), max(block_height), max(band_types) FROM " +
                          table + ") m WHERE raster_id = :id ORDER BY rasterband_id",
                      {raster_id}, rastercolumn_id, out, maxima);
}

void db_rasterband_scan_release(DB_CONTEXT* ctx)
{
    if (ctx != nullptr)
        close_scan(ctx);
}

ZYL_BEGIN_DECLS

int DB_rasterband_def_insert(DB_CONTEXT* ctx, const VX_RASBANDINFO* band)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return write_band(ctx, band, true); });
}

int DB_rasterband_def_update(DB_CONTEXT* ctx, const VX_RASBANDINFO* band)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return write_band(ctx, band, false); });
}

int DB_rasterband_def_delete(DB_CONTEXT* ctx, const VX_RASBANDINFO* band)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbRasterTables t;
        const int rc = db_raster_tables(ctx, band->rastercolumn_id, &t);
        if (rc != 0)
            return rc;
        return db_raster_step(ctx, [&]() {
            return db_rasterband_delete_owned(ctx, t, band->rasterband_id, "delete_band");
        });
    });
}

int DB_rasterband_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t rastercolumn_id,
                                 int32_t rasterband_id, VX_RASBANDINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    const int rc = db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        int code = db_raster_checked_table(ctx, stream, db_rasterband_table_name,
                                           rastercolumn_id, table);
        if (code != 0)
            return code;
        std::vector<VX_RASBANDINFO> rows;
        code = read_bands(ctx, stream,
                          std::string(kSelectBand) + " FROM " + table +
                              " WHERE rasterband_id = :id",
                          {rasterband_id}, rastercolumn_id, &rows);
        if (code != 0)
            return code;
        if (rows.empty())
            return VX_RASTER_BAND_NOT_FOUND;
        *out = rows.front();
        return 0;
    });
    out->rastercolumn_id = rastercolumn_id;
    return rc;
}

int DB_rasterband_first(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t raster_id,
                        VX_RASBANDINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        close_scan(ctx);
        char table[DB_NAME_TEXT_SIZE];
        int rc = db_raster_checked_table(ctx, nullptr, db_rasterband_table_name,
                                         rastercolumn_id, table);
        if (rc != 0)
            return rc;
        auto scan = std::make_unique<DB_RASTERBAND_SCAN>();
        const bool of_raster = raster_id != 0;
        rc = read_bands(ctx, nullptr,
                        std::string(kSelectBand) + " FROM " + table +
                            (of_raster ? " WHERE raster_id = :id" : "") +
                            " ORDER BY rasterband_id",
                        of_raster ? std::vector<int32_t>{raster_id} : std::vector<int32_t>{},
                        rastercolumn_id, &scan->rows);
        if (rc != 0)
            return rc;
        if (scan->rows.empty())
            return VX_STREAM_FINISHED;
        *out = scan->rows[scan->next++];
        ctx->rasterband_scan = scan.release();
        return 0;
    });
}

int DB_rasterband_next(DB_CONTEXT* ctx, int32_t rastercolumn_id, VX_RASBANDINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    DB_RASTERBAND_SCAN* scan = ctx->rasterband_scan;
    if (scan == nullptr || scan->next >= scan->rows.size()) {
        close_scan(ctx);
        return VX_STREAM_FINISHED;
    }
    *out = scan->rows[scan->next++];
    out->rastercolumn_id = rastercolumn_id;
    return 0;
}

int DB_rasterband_get_count(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t raster_id,
                            int32_t* count)
{
    if (ctx == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        int rc = db_raster_checked_table(ctx, nullptr, db_rasterband_table_name,
                                         rastercolumn_id, table);
        if (rc != 0)
            return rc;
        const bool of_raster = raster_id > 0;
        const std::string text = std::string("SELECT count(rasterband_id) FROM ") + table +
                                 (of_raster ? " WHERE raster_id = :id" : "");
        ScopedSda sda(ctx, of_raster ? 1 : 0, 1);
        rc = db_sda_prepare_stmt(sda.get(), text.c_str());
        if (rc == 0 && of_raster)
            rc = db_sda_bind_by_pos(sda.get(), 1, &raster_id, 4, DB_ORA_INTEGER, nullptr,
                                    nullptr);
        if (rc == 0)
            rc = db_sda_define_by_pos(sda.get(), 1, count, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                      nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
        if (rc == 0 || rc == DB_ORA_NO_DATA)
            return 0;
        if (db_sda_oci_error(sda.get()).native == DB_ORA_TABLE_NOT_FOUND) {
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda.get()));
            return VX_TABLE_NOT_FOUND;
        }
        return db_raster_dbms_failure(ctx, nullptr, sda.get(), "DB_rasterband_get_count");
    });
}

int DB_rasterband_get_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t* max)
{
    return db_raster_max_id(ctx, rastercolumn_id, db_rasterband_table_name, "rasterband_id",
                            max);
}

ZYL_END_DECLS
