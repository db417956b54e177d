/*
 * db/oracle/dbinsert_update.h
 *    Updates of the second library's streams: the value slots of an update's columns, their
 *    binds as ":a<k>", one execution of a prepared UPDATE, and the SET lists the where-clause
 *    updates (dbinsert_update.cpp) and the one-row updates (dbinsert_row.cpp) share.
 *
 * INTERFACE ROUTINES
 *    db_update_copy_values   - the caller's values of one row into the stream's value slots
 *    db_bind_update_columns  - binds the slots of an UPDATE as ":a<k>"
 *    db_execute_update_once  - executes a prepared UPDATE once: 0, -1005 when no row changed
 *    db_update_set_list      - "col = :a1, col = :a2 ..." of checked column names
 *    db_update_shape_column  - the position of the last shape column, -1 none
 *    db_update_auto_log      - the caller's log file as the stream's auto log, once
 *    db_update_apply         - one row's values copied, then the update with or without shape
 *    db_update_bind_object   - the new shape bound as a geometry object of the row itself
 *    DB_stream_init_update_buffer, DB_stream_init_update_table, DB_stream_execute_update_table,
 *    DB_stream_init_set_row, DB_stream_execute_update_row, DB_stream_delete_row
 *    (db/interface/dbinsert.h)
 *
 * NOTES
 *    The slots are one zeroed block (attr_buffer), a slot per column with the width of its
 *    type rounded up to 8 bytes; value_buffers point at them and column_indicators hold -1
 *    for a NULL. A shape slot holds a copy of the caller's FEATURE_STRUCT and binds its
 *    feature id; a raster slot binds its raster id. Binary values (LONG RAW and BLOB, bytea;
 *    CLOB, text) are bound whole in the UPDATE itself, from the caller's buffer.
 *
 *    A string longer than its column is refused before anything is bound (-51, native
 *    12899), never cut: nothing of the row is written.
 */
#ifndef DB_ORACLE_DBINSERT_UPDATE_H
#define DB_ORACLE_DBINSERT_UPDATE_H

#include <cstdint>
#include <string>

struct DB_SDA;
struct DB_SDO_ANNO_VALUES;
struct DB_STREAM;

/* The stream's column definitions (num_columns, column_defs) must be set. 0; -114 for a type
 * outside 1 to 9; -51 (native 12899) for a string longer than its column; -65. */
int db_update_copy_values(DB_STREAM* stream, const int16_t* indicators, void** values);
/* Binds the first count columns' slots on sda as ":a<k>" (k from 1): a shape column only with
 * with_shape 1 (its feature id), a raster column as its raster id. 0 or the bind's code. */
int db_bind_update_columns(DB_STREAM* stream, DB_SDA* sda, int32_t with_shape, int16_t count);
/* Executes the prepared, bound UPDATE once (no commit): 0 when it changed a row, -1005 when it
 * changed none, else the mapped failure with the DBMS error copied into the stream. */
int db_execute_update_once(DB_STREAM* stream, DB_SDA* sda);
/* ", "-joined "name = :a<k>" for the first count columns, skipping a shape column unless
 * with_shape; -322 for a name that is no identifier. The column names may carry a table or
 * owner part: only the column is written. */
int db_update_set_list(DB_STREAM* stream, int16_t count, char** names, int32_t with_shape,
                       std::string* out);
int16_t db_update_shape_column(const DB_STREAM* stream);
/* log_descriptor above 0 becomes the stream's auto log unless it has one: 0 or the set's
 * code. */
int db_update_auto_log(DB_STREAM* stream, int32_t log_descriptor);
/* Copies one row's values into the slots, then runs attributes when there is no shape column
 * or its value is NULL, else shapes; failures thrown inside come back as codes. */
int db_update_apply(DB_STREAM* stream, const int16_t* indicators, void** values,
                    int (*attributes)(DB_STREAM*), int (*shapes)(DB_STREAM*));
/* The caller's column names copied into the stream (insert_column_names); 0 or -12. */
int db_update_keep_names(DB_STREAM* stream, int16_t count, char** names);
/* Sets num_columns and allocates the value pointers, lengths and indicators of count columns
 * (the slots come with DB_stream_init_update_buffer); 0 or -12. */
int db_update_alloc_slots(DB_STREAM* stream, int16_t count);
/* The where-clause update of rows with a new shape: the rows whose shape exists get their
 * feature rewritten, the rows without one a new feature. 0, -1005 when no row matched, or a
 * failure (the transaction rolled back). */
int db_update_where_shapes(DB_STREAM* stream);
/* Prepares on sda "UPDATE owner.table SET <the columns before the last> WHERE row_column =
 * :a<n>", the last column's value the row's id, and binds it (the shape column only with
 * with_shape; also, of also_binds placeholders of its own, follows the list and is the
 * caller's to bind). 0; -66 with nothing to set; -322; the prepare's or bind's code. */
int db_prepare_update_row(DB_STREAM* stream, DB_SDA* sda, const char* row_column,
                          int32_t with_shape, const std::string& also = std::string(),
                          int32_t also_binds = 0);
/* The one-row update with a new shape of the row whose id is the last value: its feature
 * rewritten (or a new one for a row without), its grid rows, then its business row. 0, -1005
 * when the row or its feature is not there, or a failure (the transaction rolled back). */
int db_update_row_shape(DB_STREAM* stream);
/* The stream's new shape (its shape column's slot) as the geometry object bound under that
 * column's ":a<k>" on sda (bound by the update's own binds first), with the values of the
 * annotation columns anno names. 0 or the first failing step's code. */
int db_update_bind_object(DB_STREAM* stream, DB_SDA* sda, DB_SDO_ANNO_VALUES* anno);

#endif /* DB_ORACLE_DBINSERT_UPDATE_H */
