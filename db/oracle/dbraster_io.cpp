/*
 * db/oracle/dbraster_io.cpp
 *    Raster rows of a raster column: insert, read, highest id, and the delete of a raster
 *    with its bands, their tiles and their objects.
 *
 * INTERFACE ROUTINES
 *    DB_raster_def_insert, DB_raster_def_delete, DB_raster_get_info_by_id, DB_raster_get_max_id
 *    (see dbrasbnd_io.h)
 */
#include "db/oracle/dbrasbnd_io.h"
#include "db/oracle/dbrasbnd_io_int.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "db/common/dbraster_step.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"

namespace {

/* Stages 1 to 4 of a raster's delete, each one statement over the raster's bands. */
int delete_raster(DB_CONTEXT* ctx, const DbRasterTables& t, int32_t raster_id)
{
    // The subquery reads the band table, so the tile and aux rows can only be found while the band
    // rows still exist. Both strings built from it must therefore run before the bands are
    // deleted, or their IN list would be empty and the rows would stay behind.
    const std::string of_bands =
        std::string(" WHERE rasterband_id IN (SELECT rasterband_id FROM ") + t.bands +
        " WHERE raster_id = :id)";
    // Array order is execution order: blocks, aux, bands, then the raster row itself.
    const std::string stages[4] = {
        std::string("DELETE FROM ") + t.blocks + of_bands,
        std::string("DELETE FROM ") + t.aux + of_bands,
        std::string("DELETE FROM ") + t.bands + " WHERE raster_id = :id",
        std::string("DELETE FROM ") + t.rasters + " WHERE raster_id = :id"};
    for (int32_t k = 0; k < 4; ++k) {
        // The step point gets the stage counted from 1, so k = 2 reports stage 3, the delete of
        // the bands. A non-zero answer skips the statement, and the loop ends with that code.
        int rc = db_raster_step_point("delete_raster", k + 1);
        if (rc == 0)
            rc = db_raster_run(ctx, stages[k], {raster_id}, "DB_raster_def_delete");
        if (rc != 0)
            return rc;
    }
    return 0;
}

}  // namespace

ZYL_BEGIN_DECLS

int DB_raster_def_insert(DB_CONTEXT* ctx, const VX_RASTERINFO* raster)
{
    if (ctx == nullptr || raster == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        // A table name cannot be a bind variable, so it is looked up and checked here before it is
        // joined into the SQL text below.
        int rc = db_raster_checked_table(ctx, nullptr, db_raster_table_name,
                                         raster->rastercolumn_id, table);
        if (rc != 0)
            return rc;
        const std::string text = std::string("INSERT INTO ") + table +
                                 " (raster_id, description) VALUES (:raster_id,:description)";
        int32_t id = raster->raster_id;
        char description[sizeof raster->description];
        std::snprintf(description, sizeof description, "%s", raster->description);
        // An empty description is stored as NULL through indicator -1; DB_raster_get_info_by_id
        // turns that NULL back into an empty string.
        int16_t indicator = description[0] == '\0' ? -1 : 0;
        ScopedSda sda(ctx, 2, 0);
        rc = db_sda_prepare_stmt(sda.get(), text.c_str());
        if (rc == 0)
            rc = db_sda_bind_by_name(sda.get(), ":raster_id", &id, 4, DB_ORA_INTEGER, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(sda.get(), ":description", description, sizeof description,
                                     DB_ORA_STRING, &indicator, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_DEFAULT);
        if (rc != 0) {
            // A duplicate key is picked out by the DBMS's own number before the general failure
            // path, so callers can tell an existing raster from any other error.
            if (db_sda_oci_error(sda.get()).native == DB_ORA_UNIQUE_VIOLATED)
                return VX_RASTER_EXISTS;
            return db_raster_dbms_failure(ctx, nullptr, sda.get(), "DB_raster_insert_def()");
        }
        return db_raster_commit(ctx);
    });
}

int DB_raster_def_delete(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t raster_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbRasterTables t;
        // The names are resolved before anything changes, so an unknown column or a bad name
        // returns with the band scan still open and no row deleted.
        const int rc = db_raster_tables(ctx, rastercolumn_id, &t);
        if (rc != 0)
            return rc;
        /* a band scan of this connection ends with the delete, as it ran one of its own */
        db_rasterband_scan_release(ctx);
        // All four stages run inside one step, which makes them succeed or fail together; running
        // delete_raster outside a step would give up that guarantee.
        return db_raster_step(ctx, [&]() { return delete_raster(ctx, t, raster_id); });
    });
}

int DB_raster_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t rastercolumn_id,
                             int32_t raster_id, VX_RASTERINFO* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    const int rc = db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        int code = db_raster_checked_table(ctx, stream, db_raster_table_name, rastercolumn_id,
                                           table);
        if (code != 0)
            return code;
        const std::string text =
            std::string("SELECT raster_id, description FROM ") + table + " WHERE raster_id = :id";
        int32_t id = raster_id, got = 0;
        char description[sizeof out->description + 1] = "";
        int16_t indicator = 0;
        ScopedSda sda(ctx, 1, 2);
        // With a stream the statement is prepared through it, otherwise directly on the
        // connection. The same choice reaches the failure report through the stream argument.
        code = stream != nullptr ? db_stream_prepare_stmt(stream, sda.get(), text.c_str())
                                 : db_sda_prepare_stmt(sda.get(), text.c_str());
        if (code != 0)
            return code;
        code = db_sda_bind_by_pos(sda.get(), 1, &id, 4, DB_ORA_INTEGER, nullptr, nullptr);
        if (code == 0)
            code = db_sda_define_by_pos(sda.get(), 1, &got, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                        nullptr);
        if (code == 0)
            code = db_sda_define_by_pos(sda.get(), 2, description, sizeof description,
                                        DB_ORA_STRING, &indicator, nullptr, nullptr);
        if (code == 0)
            code = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
        // The lookup expects one row, so no data here means that the id is absent and is answered
        // with VX_RASTER_NOT_FOUND, not as a DBMS failure.
        if (code == DB_ORA_NO_DATA)
            return VX_RASTER_NOT_FOUND;
        if (code != 0)
            return db_raster_dbms_failure(ctx, stream, sda.get(), "db_raster_get_info");
        out->raster_id = got;
        // Clearing the whole field and then copying one byte less than its size keeps the last
        // byte zero, so the text is terminated however long the stored one is. For a NULL
        // description the copy is skipped and the field stays empty.
        std::memset(out->description, 0, sizeof out->description);
        if (indicator != -1) /* the record holds 63 characters of the stored 65 */
            std::memcpy(out->description, description, sizeof out->description - 1);
        return 0;
    });
    // Set on every outcome once the pointers are checked, also when the raster is not found; the
    // other two fields are written on success only.
    out->rastercolumn_id = rastercolumn_id;
    return rc;
}

int DB_raster_get_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t* max)
{
    return db_raster_max_id(ctx, rastercolumn_id, db_raster_table_name, "raster_id", max);
}

ZYL_END_DECLS
