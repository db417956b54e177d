/*
 * db/oracle/dblob_io.h
 *    LOB column buffers of the second library (the values of a BLOB or CLOB column of a
 *    stream's statement, or of a LOB-kind layer's points) and the conversion of binary storage
 *    between the LONG RAW and LOB forms.
 *
 * INTERFACE ROUTINES
 *    db_lob_buffer_init, db_lob_buffer_alloc_locators, db_lob_buffer_free - one column's buffer
 *    db_lob_columns_reset          - a LOB column set made fresh without freeing
 *    db_convert_binary_columns     - the binary columns of a table that a conversion takes
 *    DB_convert_binary_layer, DB_convert_binary_table (db/interface/dbgetid.h)
 *
 * NOTES
 *    LONG RAW and BLOB values are one PostgreSQL type (bytea), CLOB text: a conversion finds
 *    what the second DBMS would convert (the table's binary columns, the adds table's of a
 *    multiversioned registration, the layer's points when the layer is of the source kind) and
 *    moves no data. The layer's new storage kind is the caller's to store. No conversion table
 *    and no second feature table are made, so nothing can be left behind or lost.
 */
#ifndef DB_ORACLE_DBLOB_IO_H
#define DB_ORACLE_DBLOB_IO_H

#include <cstdint>

#include "db/interface/dbgetid.h"
#include "db/oracle/dbstream.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* Every pointer null, every count and flag 0, its statements initialised empty on ctx. */
void db_lob_buffer_init(DB_CONTEXT* ctx, DB_LOB_BUFFER* buffer);
/* rows zero-filled row-id texts and rows empty values (what was there freed first); the
 * prepared flag cleared and the locator statement made empty. 0, -12, -66 (rows below 1). */
int db_lob_buffer_alloc_locators(DB_CONTEXT* ctx, DB_LOB_BUFFER* buffer, int32_t rows);
/* Frees the row-id texts, the first n values and the fid and indicator arrays (each left
 * null; n beyond rows frees rows). Statements are not touched. 0. */
int db_lob_buffer_free(DB_LOB_BUFFER* buffer, int32_t n);
/* Clears the described flag, the arrays' pointers and the counts, freeing nothing. */
void db_lob_columns_reset(DB_LOB_COLUMNS* set);

/* The binary columns (bytea) of owner.table into *converted (1 when there is
 * one, else left). 0; -322; -37; the describe's failure. */
int db_convert_binary_columns(DB_CONTEXT* ctx, const char* owner, const char* table,
                              int32_t* converted);

#endif /* DB_ORACLE_DBLOB_IO_H */
