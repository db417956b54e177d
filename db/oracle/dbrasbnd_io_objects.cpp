/*
 * db/oracle/dbrasbnd_io_objects.cpp
 *    The objects of a band in the auxiliary table: tile mask (type 1), statistics (type 2)
 *    and colour map (type 3).
 *
 * INTERFACE ROUTINES
 *    DB_rasterband_set_bitmap_mask, DB_rasterband_get_bitmap_mask, DB_rasterband_set_stats,
 *    DB_rasterband_set_serialized_object, DB_rasterband_get_serialized_object
 *    (see dbrasbnd_io.h)
 *
 * NOTES
 *    An object is looked for, then updated or inserted: one object of a (band, type) key
 *    exists at most, and a concurrent insert of the same key fails on the unique index with
 *    the duplicate key, -232.
 *
 *    A stored object is fetched whole (LONG RAW defined without a size) and handed out with
 *    the stored value's length, never a length word inside it, so an object that lies about
 *    its length reaches its reader as stored, and one longer than usual needs no second query.
 *    A band without the object asked for answers 0 with no buffer, as the first library does:
 *    its callers tell "none" by the null buffer and take any failure for a DBMS error.
 */
#include "db/oracle/dbrasbnd_io.h"
#include "db/oracle/dbrasbnd_io_int.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "db/common/dbrasterband_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kNoMemory = -999;

std::string key_condition()
{
    return " WHERE rasterband_id = :rasterband_id AND type = :type";
}

/* The statement text prepared with its key (band, type) bound by name. */
int prepare_keyed(DB_SDA* sda, const std::string& text, int32_t* rasterband_id, int32_t* type)
{
    int rc = db_sda_prepare_stmt(sda, text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(sda, ":rasterband_id", rasterband_id, 4, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(sda, ":type", type, 4, DB_ORA_INTEGER, nullptr, nullptr);
    return rc;
}

/* Whether the (band, type) row exists: 0 with *present; -51. */
int find_object(DB_CONTEXT* ctx, const char* table, int32_t rasterband_id, int32_t type,
                bool* present)
{
    const std::string text = std::string("SELECT rasterband_id FROM ") + table + key_condition();
    int32_t id = rasterband_id, t = type, got = 0;
    ScopedSda sda(ctx, 2, 1);
    int rc = prepare_keyed(sda.get(), text, &id, &t);
    if (rc == 0)
        rc = db_sda_define_by_pos(sda.get(), 1, &got, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
    *present = rc == 0;
    if (rc == 0 || rc == DB_ORA_NO_DATA)
        return 0;
    return db_raster_dbms_failure(ctx, nullptr, sda.get(), "DB_rasterband_set_serialized_object()");
}

/* Updates or inserts the object (band, type); commits when asked. */
int store_object(DB_CONTEXT* ctx, const char* table, int32_t rasterband_id, int32_t type,
                 const unsigned char* bytes, int32_t length, bool commit_after,
                 const char* caller)
{
    bool present = false;
    int rc = find_object(ctx, table, rasterband_id, type, &present);
    if (rc != 0)
        return rc;
    const std::string text =
        present ? std::string("UPDATE ") + table + " SET object = :object" + key_condition()
                : std::string("INSERT INTO ") + table +
                      " (rasterband_id, type, object) VALUES (:rasterband_id, :type, :object)";
    int32_t id = rasterband_id, t = type;
    ScopedSda sda(ctx, 3, 0);
    rc = prepare_keyed(sda.get(), text, &id, &t);
    if (rc == 0)
        rc = db_sda_bind_by_name(sda.get(), ":object", const_cast<unsigned char*>(bytes), length,
                                 DB_ORA_LONG_RAW, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_DEFAULT);
    if (rc != 0) {
        if (db_sda_oci_error(sda.get()).native == DB_ORA_UNIQUE_VIOLATED)
            return VX_RASTER_BAND_EXISTS;
        return db_raster_dbms_failure(ctx, nullptr, sda.get(), caller);
    }
    return commit_after ? db_raster_commit(ctx) : 0;
}

/* The stored object (band, type) whole into *out: 0 (*found false without a row); -51. */
int read_object(DB_CONTEXT* ctx, const char* table, int32_t rasterband_id, int32_t type,
                std::vector<uint8_t>* out, bool* found, const char* caller)
{
    const std::string text = std::string("SELECT object FROM ") + table + key_condition();
    int32_t id = rasterband_id, t = type;
    ScopedSda sda(ctx, 2, 1);
    int rc = prepare_keyed(sda.get(), text, &id, &t);
    if (rc == 0)
        rc = db_sda_define_by_pos(sda.get(), 1, nullptr, 0, DB_ORA_LONG_RAW, nullptr, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(sda.get(), 0, DB_EXEC_PLAIN);
    if (rc == 0)
        rc = db_sda_fetch(sda.get(), 1);
    out->clear();
    rc = db_sda_take_pieces(sda.get(), rc, out);
    *found = rc == 0 && !out->empty(); /* a NULL or empty value is no object */
    if (rc == 0 || rc == DB_ORA_NO_DATA)
        return 0;
    return db_raster_dbms_failure(ctx, nullptr, sda.get(), caller);
}

int aux_table(DB_CONTEXT* ctx, int32_t rastercolumn_id, char* table)
{
    return db_raster_checked_table(ctx, nullptr, db_raster_aux_table_name, rastercolumn_id,
                                   table);
}

int serialized(int rc)
{
    return rc == kNoMemory ? VX_OUT_OF_SVMEM : rc;
}

}  // namespace

ZYL_BEGIN_DECLS

int DB_rasterband_set_bitmap_mask(DB_CONTEXT* ctx, const VX_RASBANDINFO* band,
                                  const VXS_raster_bitmap* bitmap)
{
    if (ctx == nullptr || band == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        int rc = aux_table(ctx, band->rastercolumn_id, table);
        if (rc != 0)
            return rc;
        if (bitmap == nullptr) {
            rc = db_raster_run(ctx, std::string("DELETE FROM ") + table + key_condition(),
                               {band->rasterband_id, DB_RASTER_AUX_MASK},
                               "DB_rasterband_set_bitmap_mask()");
            return rc != 0 ? rc : db_raster_commit(ctx);
        }
        unsigned char* bytes = nullptr;
        int32_t length = 0;
        rc = VXS_raster_bitmap_serialize(bitmap, &bytes, &length);
        if (rc != 0)
            return serialized(rc);
        rc = store_object(ctx, table, band->rasterband_id, DB_RASTER_AUX_MASK, bytes, length,
                          true, "DB_rasterband_set_bitmap_mask()");
        std::free(bytes);
        return rc;
    });
}

int DB_rasterband_get_bitmap_mask(DB_CONTEXT* ctx, const VX_RASBANDINFO* band,
                                  VXS_raster_bitmap** bitmap, int32_t* columns, int32_t* rows)
{
    if (ctx == nullptr || band == nullptr || bitmap == nullptr || columns == nullptr ||
        rows == nullptr)
        return VX_INVALID_POINTER;
    *bitmap = nullptr;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        VXS_RASTER_TILE_GRID grid{};
        int rc = db_rasterband_check_grid(band, &grid);
        if (rc != 0)
            return rc;
        *columns = grid.columns;
        *rows = grid.rows;
        if (VXS_raster_bitmap_get_serialized_length(grid.columns, grid.rows) <= 0)
            return VX_INVALID_RASTER_BITMAP;
        char table[DB_NAME_TEXT_SIZE];
        if ((rc = aux_table(ctx, band->rastercolumn_id, table)) != 0)
            return rc;
        std::vector<uint8_t> stored;
        bool found = false;
        rc = read_object(ctx, table, band->rasterband_id, DB_RASTER_AUX_MASK, &stored, &found,
                         "DB_rasterband_get_bitmap_mask()");
        if (rc != 0 || !found)
            return rc;
        return db_rasterband_mask_from_stored(stored.data(), static_cast<int32_t>(stored.size()),
                                              grid, bitmap);
    });
}

int DB_rasterband_set_serialized_object(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                        int32_t rasterband_id, int32_t type,
                                        const unsigned char* bytes, int32_t length,
                                        int32_t commit_flag)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (const int rc = db_rasterband_object_check(type, bytes != nullptr, length); rc != 0)
        return rc;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        const int rc = aux_table(ctx, rastercolumn_id, table);
        return rc != 0 ? rc
                       : store_object(ctx, table, rasterband_id, type, bytes, length,
                                      commit_flag != 0, "DB_rasterband_set_serialized_object()");
    });
}

int DB_rasterband_get_serialized_object(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                        int32_t rasterband_id, int32_t type,
                                        unsigned char** bytes, int32_t* length)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (const int rc = db_rasterband_object_check(type, bytes != nullptr && length != nullptr, 1);
        rc != 0)
        return rc;
    *bytes = nullptr;
    *length = 0;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        int rc = aux_table(ctx, rastercolumn_id, table);
        if (rc != 0)
            return rc;
        std::vector<uint8_t> stored;
        bool found = false;
        rc = read_object(ctx, table, rasterband_id, type, &stored, &found,
                         "DB_rasterband_get_serialized_object()");
        if (rc != 0)
            return rc;
        if (!found)
            return 0; /* none stored: the server answers its own "no statistics" or "no
                         colour map" for a null buffer, and a failure for anything else */
        return db_rasterband_object_copy(stored.data(), stored.size(), bytes, length);
    });
}

ZYL_END_DECLS
