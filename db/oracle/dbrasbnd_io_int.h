/*
 * db/oracle/dbrasbnd_io_int.h
 *    What the raster, band and band-object modules share inside the library.
 *
 * INTERFACE ROUTINES
 *    db_raster_checked_table  - a raster table's name, built and checked
 *    db_raster_checked_tables - the four tables of a raster column, one look-up of it
 *    db_raster_tables         - the four tables of a raster column
 *    db_raster_dbms_failure   - the code of a failed statement, its error recorded
 *    db_raster_commit         - the commit of a write (none inside a user transaction or a hold)
 *    db_raster_run            - one statement of integer binds
 *    db_raster_max_id         - the largest id of a column of a raster table
 *    db_rasterband_delete_owned - a band's tiles, objects and row (stages of a delete step)
 *    db_rasterband_rows_of_raster - the bands of one raster, read at once
 */
#ifndef DB_ORACLE_DBRASBND_IO_INT_H
#define DB_ORACLE_DBRASBND_IO_INT_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/oracle/dbname.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;
struct DB_SDA;

/* The second DBMS's number of a session ended under the caller (beside 3114). */
constexpr int32_t kSessionEnded = 1092;

using DbRasterTableBuilder = void (*)(DB_CONTEXT*, DB_STREAM*, int32_t, char*);

struct DbRasterTables {
    char rasters[DB_NAME_TEXT_SIZE] = "";
    char bands[DB_NAME_TEXT_SIZE] = "";
    char aux[DB_NAME_TEXT_SIZE] = "";
    char blocks[DB_NAME_TEXT_SIZE] = "";
};

/* The builder's name of the table of rastercolumn_id into table (DB_NAME_TEXT_SIZE): 0 or
 * -322. The extended errors of the connection (and stream) are cleared after the build. */
int db_raster_checked_table(DB_CONTEXT* ctx, DB_STREAM* stream, DbRasterTableBuilder builder,
                            int32_t rastercolumn_id, char* table);
/* The four tables of rastercolumn_id from one look-up of it, each checked: 0 or -322, the
 * extended errors cleared as db_raster_checked_table clears them. */
int db_raster_checked_tables(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t rastercolumn_id,
                             DbRasterTables* t);
int db_raster_tables(DB_CONTEXT* ctx, int32_t rastercolumn_id, DbRasterTables* t);
/* -69 for a session gone (3114, 1092), -25 for a missing table (942), else -51; the error is
 * recorded in the stream when one is given, else in the connection. */
int db_raster_dbms_failure(DB_CONTEXT* ctx, DB_STREAM* stream, DB_SDA* sda, const char* caller);
int db_raster_commit(DB_CONTEXT* ctx);
int db_raster_run(DB_CONTEXT* ctx, const std::string& text, std::vector<int32_t> ints,
                  const char* caller);
int db_raster_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id, DbRasterTableBuilder builder,
                     const char* column, int32_t* max);
/* Stages 1 to 3 of step: the band's current tiles of every level, its objects, its row. */
int db_rasterband_delete_owned(DB_CONTEXT* ctx, const DbRasterTables& t, int32_t rasterband_id,
                               const char* step);

/* The largest block width, height and band types of a band table, as read with bands. */
struct DbBandMaxima {
    bool read = false; /* the table has bands and none of the three is NULL */
    int32_t width = 0, height = 0, types = 0;
};

/* The bands of raster_id in band id order into *out (appended), read as DB_rasterband_first
 * reads them, without touching the connection's scan, in one statement that also brings the
 * band table's maxima (*maxima, read only when the raster has bands). 0; -322; -25; -51
 * (recorded in the connection). */
int db_rasterband_rows_of_raster(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t raster_id,
                                 std::vector<VX_RASBANDINFO>* out, DbBandMaxima* maxima);

#endif /* DB_ORACLE_DBRASBND_IO_INT_H */
