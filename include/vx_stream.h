/*
 * include/vx_stream.h
 *    Streams: the client's handle for one sequence of row traffic with the server (a query and
 *    its fetches, a prepared statement, or inserts, updates and deletes), the connection's pool
 *    of closed streams, query information, and SQL constructs.
 *
 * INTERFACE ROUTINES
 *    VX_stream_create, VX_stream_free, VX_stream_close, VX_stream_get_connection,
 *    VX_stream_in_progress, VX_stream_get_ext_error, VX_connection_set_stream_spec,
 *    VX_connection_get_stream_spec
 *    VX_stream_query, VX_stream_query_with_info, VX_stream_query_logfile, VX_stream_prepare_sql,
 *    VX_stream_set_spatial_constraints, VX_stream_execute, VX_stream_set_logfile,
 *    VX_stream_set_state, VX_stream_set_output_coordref, VX_stream_num_result_columns,
 *    VX_stream_describe_column, VX_stream_calculate_table_statistics,
 *    VX_stream_calculate_layer_extent, VX_stream_calculate_layer_statistics
 *    VX_stream_fetch, VX_stream_fetch_row, VX_stream_get_<type>, VX_stream_get_spatial_masks,
 *    VX_stream_bind_output_column
 *    VX_stream_insert_table, VX_stream_update_table, VX_stream_set_row, VX_stream_update_row,
 *    VX_stream_update_ordered, VX_stream_set_<type>, VX_stream_bind_input_column,
 *    VX_stream_set_write_mode, VX_stream_flush_buffered_writes, VX_stream_last_inserted_row_id,
 *    VX_stream_delete_row, VX_stream_delete_from_table, VX_stream_delete_by_id_list,
 *    VX_stream_restore_rows, VX_stream_copy_state_rows, VX_stream_equivalence_rows,
 *    VX_stream_unequivalence_rows, VX_stream_update_sdodim_table
 *    VX_stream_invoke_ssa, VX_stream_set_ssa_filter (server-side plug-ins, zyl_ssa.h)
 *    VX_queryinfo_*, VX_sql_construct_alloc, VX_sql_construct_free
 *
 * NOTES
 *    Column numbers are 1-based. A stream handle that was freed (or is kept closed in the pool)
 *    gives -107. Blob values read into a buffer the program supplies: blob_length on entry is
 *    the buffer's capacity; a longer value gives -80 and nothing is written. In buffered write
 *    mode a failing row is reported by the next buffer send or flush, which drops the rows
 *    still buffered.
 */
#ifndef VX_STREAM_H
#define VX_STREAM_H

#include <stdint.h>
#include <time.h>

#include "vx_connection.h"
#include "vx_shape.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct VX_STREAM_STRUCT;
typedef struct VX_STREAM_STRUCT* VX_STREAM;

/* Stream operations. */
#define STREAM_DELETE_ROW 0
#define STREAM_FETCH_ROW 1
#define STREAM_INSERT_ROW 2
#define STREAM_EXPORT_QUERY 3
#define STREAM_LAYER_QUERY 4
#define STREAM_LOG_QUERY 5
#define STREAM_NONE 6
#define STREAM_PREPARE_SQL 7
#define STREAM_SET_ROW 8
#define STREAM_SSA 9
#define STREAM_UPDATE_ROW 10
#define STREAM_UPDATE_TABLE 11

/* Stream states. */
#define STREAM_CLOSED 0
#define STREAM_INACTIVE 1
#define STREAM_INITIALIZE 2
#define STREAM_EXECUTE 3
#define STREAM_FETCH 4
#define STREAM_FINISHED 5

/* The pool size bit that keeps a pooled stream's settings. */
#define VX_STREAM_POOL_KEEP_SETTINGS 0x40000000

/* Query types of a query information object. */
#define VX_QUERYTYPE_ATTRIBUTE_FIRST 1
#define VX_QUERYTYPE_JFA 2
#define VX_QUERYTYPE_JSF 3
#define VX_QUERYTYPE_JSFA 4
#define VX_QUERYTYPE_V3 5

ZYL_BEGIN_DECLS

/* ---- streams and the pool ---- */
/* A new stream of the connection into *stream (out), ready for a query or a write; a stream kept
   closed by VX_stream_free is reused without a server round trip. Free it with VX_stream_free. */
ZYL81_API int32_t VX_stream_create(VX_CONNECTION connection, VX_STREAM* stream);
/* Gives the stream back: buffered rows are flushed, then it is kept closed for reuse while the
   connection's pool has room, else freed on both sides. The handle is unusable afterwards
   (-107). */
ZYL81_API int32_t VX_stream_free(VX_STREAM stream);
/* Ends the stream's current query or write (buffered rows are flushed first). With reset non-zero
   the stream loses its settings (write mode, logfile, masks, output coordinate reference); with
   reset 0 it keeps them. */
ZYL81_API int32_t VX_stream_close(VX_STREAM stream, int32_t reset);
/* The connection that owns the stream into *connection (out). */
ZYL81_API int32_t VX_stream_get_connection(VX_STREAM stream, VX_CONNECTION* connection);
/* *in_progress (out) becomes 1 while a query or write is defined or running on the stream, 0 when
   it is new or closed. */
ZYL81_API int32_t VX_stream_in_progress(VX_STREAM stream, int32_t* in_progress);
/* The server's details of the stream's last failure into *error (out); all zero when the last call
   succeeded. */
ZYL81_API int32_t VX_stream_get_ext_error(VX_STREAM stream, VX_ERROR* error);
/* Sends new buffer settings (row buffer sizes, pool size, raster buffer) for the connection's
   streams; only streams created afterwards use them (streams kept for reuse are released now,
   streams in use when they are freed). Read the current values with VX_connection_get_stream_spec
   first and change what you need. */
ZYL81_API int32_t VX_connection_set_stream_spec(VX_CONNECTION connection,
                                                const VX_STREAM_SPEC* spec);
/* The server's current stream settings of the connection into *spec (out). */
ZYL81_API int32_t VX_connection_get_stream_spec(VX_CONNECTION connection, VX_STREAM_SPEC* spec);

/* ---- queries ---- */
/* Defines a query of the columns named in columns (num_attributes of them, 1 to 256) over the
   tables and where clause of construct; run it with VX_stream_execute, then VX_stream_fetch each
   row. The stream must be new or closed (-52); a bad count or empty name gives -66, a null one
   -65. */
ZYL81_API int32_t VX_stream_query(VX_STREAM stream, int32_t num_attributes, const char** columns,
                                  const VX_SQL_CONSTRUCT* construct);
/* Defines a query from a prepared query information object (columns and tables set; -260
   otherwise, -259 for an invalid one), with its aliases, by clause, query type, entity types and
   logfile; run it with VX_stream_execute. */
ZYL81_API int32_t VX_stream_query_with_info(VX_STREAM stream, const VX_QUERYINFO* query_info);
/* As VX_stream_query over the rows whose ids are in the server logfile named logfile (1 to 256
   characters). */
ZYL81_API int32_t VX_stream_query_logfile(VX_STREAM stream, const char* logfile,
                                          int32_t num_attributes, const char** columns,
                                          const VX_SQL_CONSTRUCT* construct);
/* Prepares the SQL statement sql_stmt on the server; VX_stream_execute runs it, and a statement
   with result columns is then fetched like a query (-112 when it has none). */
ZYL81_API int32_t VX_stream_prepare_sql(VX_STREAM stream, const char* sql_stmt);
/* Restricts the defined query to rows whose shapes meet the num_filters filters (all on one
   spatial column, -133 otherwise). search_order: 1 tests the filters on the rows the where clause
   selects, 2 searches the spatial index first, 3 the index when the filters allow it. With
   calc_masks 1 each row carries one result per filter (VX_stream_get_spatial_masks). num_filters 0
   clears the filters. Call before VX_stream_execute (-52 after). */
ZYL81_API int32_t VX_stream_set_spatial_constraints(VX_STREAM stream, int32_t search_order,
                                                    int32_t calc_masks, int32_t num_filters,
                                                    VX_FILTER* filters);
/* Runs what the stream was set up for: a defined query or statement (fetch afterwards), or sends
   the current row of an insert or update (once per row). In buffered write mode a row's own
   failure is reported by a later execute, flush or commit. */
ZYL81_API int32_t VX_stream_execute(VX_STREAM stream);
/* Makes the query record the ids of the rows it returns in the server logfile fdes (a logfile id);
   with logfile_only non-zero only the ids are recorded and no rows are returned. Call before
   VX_stream_execute (-52). */
ZYL81_API int32_t VX_stream_set_logfile(VX_STREAM stream, int32_t fdes, int32_t logfile_only);
/* Chooses the states of versioned tables the stream reads or writes: source_id a state id or -2
   (the DEFAULT version's current state). difference_type 0 reads the tables as they are in
   source_id (differences is ignored); 1 to 6 read the six kinds of difference between source_id
   and the state whose id is differences (which must differ, -185). Invalid ids give -181. The
   stream must be new or closed (-52). */
ZYL81_API int32_t VX_stream_set_state(VX_STREAM stream, int32_t source_id, int32_t differences,
                                      int32_t difference_type);
/* Shapes fetched afterwards are changed into coordref, through the geographic transformation
   geogtran when it is not null; the stream keeps its own copies. Call before VX_stream_execute
   (-52); -141 for an invalid coordref. */
ZYL81_API int32_t VX_stream_set_output_coordref(VX_STREAM stream, VX_COORDREF coordref,
                                                struct kv_object* geogtran);
/* The number of result or input columns of the defined query or write into *num_columns (out);
   -113 (count 0) on a new or closed stream, -112 when there are none. */
ZYL81_API int32_t VX_stream_num_result_columns(VX_STREAM stream, int16_t* num_columns);
/* The definition of column column (1-based: name, type, size, nulls allowed, row id kind) into
   *column_def (out); -66 for a column outside the row. */
ZYL81_API int32_t VX_stream_describe_column(VX_STREAM stream, int16_t column,
                                            VX_COLUMN_DEF* column_def);

/* ---- fetching and row access ---- */
/* Makes the next row of the executed query current; read it with VX_stream_get_<type> or bound
   variables. -4 after the last row; any failure ends the fetching, but that of one row whose
   shape cannot be read (-27, or a geometry code from -2001 to -2999): no row is then current,
   and the next call goes on with the rows after it. -128 on an insert or update stream. */
ZYL81_API int32_t VX_stream_fetch(VX_STREAM stream);
/* Reads the row of table whose row id is feature_id, with the columns named in columns
   (num_attributes of them); on success it is the current row (VX_stream_get_<type>); -22 when
   there is no such row. The stream must be new or closed (-52). */
ZYL81_API int32_t VX_stream_fetch_row(VX_STREAM stream, const char* table, int32_t feature_id,
                                      int32_t num_attributes, const char** columns);
/* Copies column column (1-based) of the current row into *value (out). -113 when no row is
   current, -114 for a column of another type, -32 for a bound column, -1004 when the value is
   NULL. */
ZYL81_API int32_t VX_stream_get_smallint(VX_STREAM stream, int16_t column, int16_t* value);
/* Copies column column (1-based) of the current row into *value (out); codes as
   VX_stream_get_smallint. */
ZYL81_API int32_t VX_stream_get_integer(VX_STREAM stream, int16_t column, int32_t* value);
/* Copies column column (1-based) of the current row into *value (out); codes as
   VX_stream_get_smallint. */
ZYL81_API int32_t VX_stream_get_float(VX_STREAM stream, int16_t column, float* value);
/* Copies column column (1-based) of the current row into *value (out); codes as
   VX_stream_get_smallint. */
ZYL81_API int32_t VX_stream_get_double(VX_STREAM stream, int16_t column, double* value);
/* Copies the string of column column (1-based) of the current row into value (out), which must
   hold the column's size plus the NUL; codes as VX_stream_get_smallint. */
ZYL81_API int32_t VX_stream_get_string(VX_STREAM stream, int16_t column, char* value);
/* Copies the date of column column (1-based) of the current row into *value (out); codes as
   VX_stream_get_smallint. */
ZYL81_API int32_t VX_stream_get_date(VX_STREAM stream, int16_t column, struct tm* value);
/* The blob of column column (1-based) of the current row into *value (in/out): with blob_buffer
   null the library allocates the bytes (free them with VX_blob_free, vx_table.h); otherwise
   blob_length on entry is the buffer's capacity (-80 when the value is longer). Once per row (-113
   the second time); an empty blob gives -1004; other codes as VX_stream_get_smallint. */
ZYL81_API int32_t VX_stream_get_blob(VX_STREAM stream, int16_t column, VX_BLOB_INFO* value);
/* Decodes the shape of column column (1-based) of the current row into shape (an existing shape,
   in/out), in the output coordinate reference when one is set; -134 for an invalid shape; other
   codes as VX_stream_get_smallint. */
ZYL81_API int32_t VX_stream_get_shape(VX_STREAM stream, int16_t column, VX_SHAPE shape);
/* The current row's result of each spatial filter (one value per filter, in filter order) into
   masks (out, num_filters values); -130 when the filters were set without calc_masks. */
ZYL81_API int32_t VX_stream_get_spatial_masks(VX_STREAM stream, int32_t* masks);
/* Binds the program's variable data and its indicator (both out) to result column column
   (1-based): every fetch copies the value there and sets *indicator to 2, or to 1 for NULL. A
   shape column binds an existing shape. Bind after the query is defined (-113 before). */
ZYL81_API int32_t VX_stream_bind_output_column(VX_STREAM stream, int16_t column, void* data,
                                               int16_t* indicator);

/* Statistics of column over the rows of query_info on an idle stream (as
   VX_table_calculate_stats, vx_table.h); the stream's query is closed afterwards. */
ZYL81_API int32_t VX_stream_calculate_table_statistics(VX_STREAM stream, const char* column,
                                                      int32_t mask,
                                                      const VX_QUERYINFO* query_info,
                                                      int32_t max_distinct, VX_STATS** stats);
/* The envelope of the features that query_info selects on an idle stream (its spatial filters
   and version apply) into *e, and their lowest and highest Z into *minz and *maxz (all out;
   minz and maxz may be null). The query lists no columns and names tables of which exactly
   one is a layer (-20 none, -133 more than one); the stream's query is closed afterwards. -65
   a null construct, table array or e; -66 columns listed, no tables or an empty table name;
   -52 a stream that is not idle. An empty selection gives minx, miny 2147483647 and maxx, maxy
   and the Z range 0. */
ZYL81_API int32_t VX_stream_calculate_layer_extent(VX_STREAM stream,
                                                  const VX_QUERYINFO* query_info,
                                                  VX_ENVELOPE* e, double* minz, double* maxz);
/* The layer statistics (as VX_layer_get_statistics, vx_layer.h) of the features that
   query_info selects on an idle stream into *stats (out); the layer and the codes as
   VX_stream_calculate_layer_extent (columns may be listed). */
ZYL81_API int32_t VX_stream_calculate_layer_statistics(VX_STREAM stream,
                                                      const VX_QUERYINFO* query_info,
                                                      VX_LAYER_STATS* stats);

/* ---- writes ---- */
/* Sets the stream up to insert rows into table with the columns named in columns (num_attributes
   of them): give each column a value (VX_stream_set_<type> or VX_stream_bind_input_column) and
   call VX_stream_execute once per row. A row id column kept by the system is filled by the
   library. For many rows switch to buffered mode (VX_stream_set_write_mode). The stream must be
   new or closed (-52). */
ZYL81_API int32_t VX_stream_insert_table(VX_STREAM stream, const char* table,
                                         int32_t num_attributes, const char** columns);
/* Sets the stream up to update the named columns of every row of table that meets the where clause
   (null: every row); set the values, then VX_stream_execute once. */
ZYL81_API int32_t VX_stream_update_table(VX_STREAM stream, const char* table,
                                         int32_t num_attributes, const char** columns,
                                         const char* where);
/* Sets the stream up to update the named columns of the one row of table whose row id is
   feature_id; set the values, then VX_stream_execute once (-22 when no row has that id). */
ZYL81_API int32_t VX_stream_set_row(VX_STREAM stream, const char* table, int32_t feature_id,
                                    int32_t num_attributes, const char** columns);
/* Sets the stream up to update the named columns of one row per execute: *feature_id (in, read at
   each VX_stream_execute) is the row id of the row to update; the values are set or bound as for
   an insert. Buffered mode is allowed. */
ZYL81_API int32_t VX_stream_update_row(VX_STREAM stream, const char* table, int32_t* feature_id,
                                       int32_t num_attributes, const char** columns);
/* As VX_stream_update_row for the id_count row ids of id_list, which the server updates in the
   order of their ids. */
ZYL81_API int32_t VX_stream_update_ordered(VX_STREAM stream, const char* table,
                                           int32_t* feature_id, const int32_t* id_list,
                                           int32_t id_count, int32_t num_attributes,
                                           const char** columns);
/* Stores *value (in) for column column (1-based) of the next row sent; a null value sends NULL.
   The value serves one execute. -113 before a write is set up, -114 for another column type, -32
   for a bound column, -170 for a row id column kept by the system. */
ZYL81_API int32_t VX_stream_set_smallint(VX_STREAM stream, int16_t column, const int16_t* value);
/* Stores *value (in) for column column (1-based) of the next row sent (null: NULL); codes as
   VX_stream_set_smallint. */
ZYL81_API int32_t VX_stream_set_integer(VX_STREAM stream, int16_t column, const int32_t* value);
/* Stores *value (in) for column column (1-based) of the next row sent (null: NULL); codes as
   VX_stream_set_smallint. */
ZYL81_API int32_t VX_stream_set_float(VX_STREAM stream, int16_t column, const float* value);
/* Stores *value (in) for column column (1-based) of the next row sent (null: NULL); codes as
   VX_stream_set_smallint. */
ZYL81_API int32_t VX_stream_set_double(VX_STREAM stream, int16_t column, const double* value);
/* Stores a copy of value (in) for column column (1-based) of the next row sent (null: NULL); -41
   when it is longer than the column's size; other codes as VX_stream_set_smallint. */
ZYL81_API int32_t VX_stream_set_string(VX_STREAM stream, int16_t column, const char* value);
/* Stores *value (in) for column column (1-based) of the next row sent (null: NULL); codes as
   VX_stream_set_smallint. */
ZYL81_API int32_t VX_stream_set_date(VX_STREAM stream, int16_t column, const struct tm* value);
/* Stores a copy of the blob *value (in) for column column (1-based) of the next row sent; null or
   length 0 sends NULL; -41 for a null buffer or a negative length, -80 above the connection's
   maximum blob size; other codes as VX_stream_set_smallint. */
ZYL81_API int32_t VX_stream_set_blob(VX_STREAM stream, int16_t column, const VX_BLOB_INFO* value);
/* Stores the shape value (in) for column column (1-based) of the next row sent (null: NULL); it
   must have the column's coordinate reference (-138) and an entity type the layer allows (-35);
   other codes as VX_stream_set_smallint. */
ZYL81_API int32_t VX_stream_set_shape(VX_STREAM stream, int16_t column, VX_SHAPE value);
/* Binds the program's variable data and its indicator (both in) to input column column (1-based):
   every execute reads them; *indicator 2 sends the value, 1 sends NULL (other values -91). A shape
   column binds a shape handle. -32 when the column already holds a value set for the next row. */
ZYL81_API int32_t VX_stream_bind_input_column(VX_STREAM stream, int16_t column, void* data,
                                              int16_t* indicator);
/* With buffered non-zero the rows of an insert or update-row stream are gathered and sent a buffer
   at a time (much faster for many rows); call right after the set-up, before the first execute
   (-113 later). Send what is left with VX_stream_flush_buffered_writes or a commit; a failing row
   is reported by the next send, flush or commit, and the rows still buffered are then dropped. */
ZYL81_API int32_t VX_stream_set_write_mode(VX_STREAM stream, int32_t buffered);
/* Sends the rows gathered in buffered mode and returns the first failure of any row sent since the
   last flush (0 when all were written); -128 when the stream is not in buffered mode. */
ZYL81_API int32_t VX_stream_flush_buffered_writes(VX_STREAM stream);

/* Server-side plug-ins. fetch_stream 1: the plug-in ssa_name produces rows that the stream
   fetches after VX_stream_execute; 0: the rows written on the stream go to the plug-in. Inputs
   are typed by input_desc (types 1 to 8) with one value pointer each in data. The stream must
   be new or closed; -183 the library or an entry point could not be loaded, -188 a plug-in
   call failed (details through VX_stream_get_ext_error). */
ZYL81_API int32_t VX_stream_invoke_ssa(VX_STREAM stream, int32_t fetch_stream, int32_t num_inputs,
                                       VX_INPUT_DESC* input_desc, void** data,
                                       const char* ssa_name);
/* The plug-in ssa_name filters the rows of the query set on the stream, with init_string. */
ZYL81_API int32_t VX_stream_set_ssa_filter(VX_STREAM stream, const char* ssa_name,
                                           const char* init_string);
/* The row id that the library gave the last inserted row of a registered table into *last_row_id
   (out); -220 when the table is not registered, -169 when it has no row id column kept by the
   system, -113 before the first row. */
ZYL81_API int32_t VX_stream_last_inserted_row_id(VX_STREAM stream, int32_t* last_row_id);
/* Deletes the row of table whose row id is feature_id (above 0). The stream must be new or closed
   (-52). */
ZYL81_API int32_t VX_stream_delete_row(VX_STREAM stream, const char* table, int32_t feature_id);
/* Deletes every row of table that meets where_clause (null: every row). The stream must be new or
   closed (-52). */
ZYL81_API int32_t VX_stream_delete_from_table(VX_STREAM stream, const char* table,
                                              const char* where_clause);
/* Deletes the id_count rows of table whose row ids are in id_list. The stream must be new or
   closed (-52). */
ZYL81_API int32_t VX_stream_delete_by_id_list(VX_STREAM stream, const char* table,
                                              const int32_t* id_list, int32_t id_count);
/* In a versioned table, restores the listed rows (row_id_count ids of row_id_list) between the
   states chosen with VX_stream_set_state. */
ZYL81_API int32_t VX_stream_restore_rows(VX_STREAM stream, const char* table,
                                         const int32_t* row_id_list, int32_t row_id_count);
/* In a versioned table, copies the listed rows (row_id_count ids of row_id_list) from the stream's
   difference state into its state (VX_stream_set_state). */
ZYL81_API int32_t VX_stream_copy_state_rows(VX_STREAM stream, const char* table,
                                            const int32_t* row_id_list, int32_t row_id_count);
/* In a versioned table, records the listed rows (row_id_count ids of row_id_list) as equivalent
   between the stream's states; reciprocal non-zero records the reverse direction too. */
ZYL81_API int32_t VX_stream_equivalence_rows(VX_STREAM stream, const char* table,
                                             const int32_t* row_id_list, int32_t row_id_count,
                                             int16_t reciprocal);
/* In a versioned table, removes the equivalence records of the listed rows (row_id_count ids of
   row_id_list); reciprocal as for VX_stream_equivalence_rows. */
ZYL81_API int32_t VX_stream_unequivalence_rows(VX_STREAM stream, const char* table,
                                               const int32_t* row_id_list, int32_t row_id_count,
                                               int16_t reciprocal);
/* Kept for databases with a dimension table of their layers; this server keeps none, so it changes
   nothing (-20 for an empty table name). */
ZYL81_API int32_t VX_stream_update_sdodim_table(VX_STREAM stream, const char* table);

/* ---- query information ---- */
/* A new, empty query information object into *query_info (out): no columns or tables, query type
   VX_QUERYTYPE_JSFA. Needs an open connection in the process (-5). Free it with
   VX_queryinfo_free. */
ZYL81_API int32_t VX_queryinfo_create(VX_QUERYINFO** query_info);
/* Frees the query information object and everything it holds; a null or invalid one is ignored. */
ZYL81_API void VX_queryinfo_free(VX_QUERYINFO* query_info);
/* Replaces the column list with copies of the num_columns names of columns (each 1 to 259
   characters); num_columns 0 clears the list. */
ZYL81_API int32_t VX_queryinfo_set_columns(VX_QUERYINFO* query_info, int32_t num_columns,
                                           const char** columns);
/* Replaces the table list with copies of the num_tables names of tables, each followed by a blank
   and its alias when aliases (may be null) has a non-empty one; a name with its alias holds at
   most 258 characters (-66). The where clause is kept. */
ZYL81_API int32_t VX_queryinfo_set_tables(VX_QUERYINFO* query_info, int32_t num_tables,
                                          const char** tables, const char** aliases);
/* Replaces the where clause with a copy of where_clause (the condition; a leading WHERE may be
   left out); null removes it. */
ZYL81_API int32_t VX_queryinfo_set_where_clause(VX_QUERYINFO* query_info, const char* where_clause);
/* Sets the query type, VX_QUERYTYPE_ATTRIBUTE_FIRST to VX_QUERYTYPE_V3 (-213 otherwise). */
ZYL81_API int32_t VX_queryinfo_set_query_type(VX_QUERYINFO* query_info, int32_t query_type);
/* Replaces the ordering or grouping clause (such as "ORDER BY name") with a copy of by_clause;
   null removes it. */
ZYL81_API int32_t VX_queryinfo_set_by_clause(VX_QUERYINFO* query_info, const char* by_clause);
/* Names the server logfile whose row ids the query reads (a copy of logfile); null removes it. */
ZYL81_API int32_t VX_queryinfo_set_logfile(VX_QUERYINFO* query_info, const char* logfile);
/* Only shapes of the entity types in the mask entity_type are returned; 0 returns all. A mask
   without any shape type bit gives -29. */
ZYL81_API int32_t VX_queryinfo_set_entity_type(VX_QUERYINFO* query_info, int32_t entity_type);
/* The column count into *num_columns and a new copy of the names into *columns (both out; null
   when there are none); free the copy with VX_queryinfo_free_columns. */
ZYL81_API int32_t VX_queryinfo_get_columns(const VX_QUERYINFO* query_info, int32_t* num_columns,
                                           char*** columns);
/* The table count into *num_tables and a new copy of the names (with their aliases) into *tables
   (both out; null when there are none); free the copy with VX_queryinfo_free_tables. */
ZYL81_API int32_t VX_queryinfo_get_tables(const VX_QUERYINFO* query_info, int32_t* num_tables,
                                          char*** tables);
/* Frees a column list from VX_queryinfo_get_columns. */
ZYL81_API void VX_queryinfo_free_columns(int32_t num_columns, char** columns);
/* Frees a table list from VX_queryinfo_get_tables. */
ZYL81_API void VX_queryinfo_free_tables(int32_t num_tables, char** tables);
/* Copies the where clause into text (out, large enough for it; empty when none). */
ZYL81_API int32_t VX_queryinfo_get_where_clause(const VX_QUERYINFO* query_info, char* text);
/* Copies the by clause into text (out, large enough for it; empty when none); it comes back with
   one leading blank. */
ZYL81_API int32_t VX_queryinfo_get_by_clause(const VX_QUERYINFO* query_info, char* text);
/* Copies the logfile name into text (out, large enough for it; empty when none). */
ZYL81_API int32_t VX_queryinfo_get_logfile(const VX_QUERYINFO* query_info, char* text);
/* The query type into *query_type (out). */
ZYL81_API int32_t VX_queryinfo_get_query_type(const VX_QUERYINFO* query_info, int32_t* query_type);
/* The entity type mask into *entity_type (out). */
ZYL81_API int32_t VX_queryinfo_get_entity_type(const VX_QUERYINFO* query_info,
                                               int32_t* entity_type);
/* Copies the columns, tables, where and by clauses, query type, entity types and logfile of source
   into the existing object target (in/out); table aliases stay part of the table names, and the by
   clause gains one more leading blank. -65 when source has no tables. */
ZYL81_API int32_t VX_queryinfo_duplicate(const VX_QUERYINFO* source, VX_QUERYINFO* target);
/* 0 when query_info is a valid query information object, else -259. */
ZYL81_API int32_t VXS_query_info_ok(const VX_QUERYINFO* query_info);
/* 1 when query_info is valid and has at least one column and one table and no empty name (ready
   for VX_stream_query_with_info), else 0. */
ZYL81_API int32_t VXS_query_info_is_prepared(const VX_QUERYINFO* query_info);

/* ---- SQL constructs ---- */
/* A zeroed construct with num_tables slots of 259 characters (one block) into *construct. */
ZYL81_API int32_t VX_sql_construct_alloc(int32_t num_tables, VX_SQL_CONSTRUCT** construct);
/* Frees the table block and the record; the where text belongs to whoever set it. */
ZYL81_API void VX_sql_construct_free(VX_SQL_CONSTRUCT* construct);

ZYL_END_DECLS

#endif /* VX_STREAM_H */
