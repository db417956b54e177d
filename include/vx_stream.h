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
 *    VX_stream_describe_column, VX_stream_calculate_table_statistics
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
ZYL81_API int32_t VX_stream_create(VX_CONNECTION connection, VX_STREAM* stream);
ZYL81_API int32_t VX_stream_free(VX_STREAM stream);
ZYL81_API int32_t VX_stream_close(VX_STREAM stream, int32_t reset);
ZYL81_API int32_t VX_stream_get_connection(VX_STREAM stream, VX_CONNECTION* connection);
ZYL81_API int32_t VX_stream_in_progress(VX_STREAM stream, int32_t* in_progress);
ZYL81_API int32_t VX_stream_get_ext_error(VX_STREAM stream, VX_ERROR* error);
ZYL81_API int32_t VX_connection_set_stream_spec(VX_CONNECTION connection,
                                                const VX_STREAM_SPEC* spec);
ZYL81_API int32_t VX_connection_get_stream_spec(VX_CONNECTION connection, VX_STREAM_SPEC* spec);

/* ---- queries ---- */
ZYL81_API int32_t VX_stream_query(VX_STREAM stream, int32_t num_attributes, const char** columns,
                                  const VX_SQL_CONSTRUCT* construct);
ZYL81_API int32_t VX_stream_query_with_info(VX_STREAM stream, const VX_QUERYINFO* query_info);
ZYL81_API int32_t VX_stream_query_logfile(VX_STREAM stream, const char* logfile,
                                          int32_t num_attributes, const char** columns,
                                          const VX_SQL_CONSTRUCT* construct);
ZYL81_API int32_t VX_stream_prepare_sql(VX_STREAM stream, const char* sql_stmt);
ZYL81_API int32_t VX_stream_set_spatial_constraints(VX_STREAM stream, int32_t search_order,
                                                    int32_t calc_masks, int32_t num_filters,
                                                    VX_FILTER* filters);
ZYL81_API int32_t VX_stream_execute(VX_STREAM stream);
ZYL81_API int32_t VX_stream_set_logfile(VX_STREAM stream, int32_t fdes, int32_t logfile_only);
ZYL81_API int32_t VX_stream_set_state(VX_STREAM stream, int32_t source_id, int32_t differences,
                                      int32_t difference_type);
ZYL81_API int32_t VX_stream_set_output_coordref(VX_STREAM stream, VX_COORDREF coordref,
                                                struct kv_object* geogtran);
ZYL81_API int32_t VX_stream_num_result_columns(VX_STREAM stream, int16_t* num_columns);
ZYL81_API int32_t VX_stream_describe_column(VX_STREAM stream, int16_t column,
                                            VX_COLUMN_DEF* column_def);

/* ---- fetching and row access ---- */
ZYL81_API int32_t VX_stream_fetch(VX_STREAM stream);
ZYL81_API int32_t VX_stream_fetch_row(VX_STREAM stream, const char* table, int32_t feature_id,
                                      int32_t num_attributes, const char** columns);
ZYL81_API int32_t VX_stream_get_smallint(VX_STREAM stream, int16_t column, int16_t* value);
ZYL81_API int32_t VX_stream_get_integer(VX_STREAM stream, int16_t column, int32_t* value);
ZYL81_API int32_t VX_stream_get_float(VX_STREAM stream, int16_t column, float* value);
ZYL81_API int32_t VX_stream_get_double(VX_STREAM stream, int16_t column, double* value);
ZYL81_API int32_t VX_stream_get_string(VX_STREAM stream, int16_t column, char* value);
ZYL81_API int32_t VX_stream_get_date(VX_STREAM stream, int16_t column, struct tm* value);
ZYL81_API int32_t VX_stream_get_blob(VX_STREAM stream, int16_t column, VX_BLOB_INFO* value);
ZYL81_API int32_t VX_stream_get_shape(VX_STREAM stream, int16_t column, VX_SHAPE shape);
ZYL81_API int32_t VX_stream_get_spatial_masks(VX_STREAM stream, int32_t* masks);
ZYL81_API int32_t VX_stream_bind_output_column(VX_STREAM stream, int16_t column, void* data,
                                               int16_t* indicator);

/* Statistics of column over the rows of query_info on an idle stream (as
   VX_table_calculate_stats, vx_table.h); the stream's query is closed afterwards. */
ZYL81_API int32_t VX_stream_calculate_table_statistics(VX_STREAM stream, const char* column,
                                                      int32_t mask,
                                                      const VX_QUERYINFO* query_info,
                                                      int32_t max_distinct, VX_STATS** stats);

/* ---- writes ---- */
ZYL81_API int32_t VX_stream_insert_table(VX_STREAM stream, const char* table,
                                         int32_t num_attributes, const char** columns);
ZYL81_API int32_t VX_stream_update_table(VX_STREAM stream, const char* table,
                                         int32_t num_attributes, const char** columns,
                                         const char* where);
ZYL81_API int32_t VX_stream_set_row(VX_STREAM stream, const char* table, int32_t feature_id,
                                    int32_t num_attributes, const char** columns);
ZYL81_API int32_t VX_stream_update_row(VX_STREAM stream, const char* table, int32_t* feature_id,
                                       int32_t num_attributes, const char** columns);
ZYL81_API int32_t VX_stream_update_ordered(VX_STREAM stream, const char* table,
                                           int32_t* feature_id, const int32_t* id_list,
                                           int32_t id_count, int32_t num_attributes,
                                           const char** columns);
ZYL81_API int32_t VX_stream_set_smallint(VX_STREAM stream, int16_t column, const int16_t* value);
ZYL81_API int32_t VX_stream_set_integer(VX_STREAM stream, int16_t column, const int32_t* value);
ZYL81_API int32_t VX_stream_set_float(VX_STREAM stream, int16_t column, const float* value);
ZYL81_API int32_t VX_stream_set_double(VX_STREAM stream, int16_t column, const double* value);
ZYL81_API int32_t VX_stream_set_string(VX_STREAM stream, int16_t column, const char* value);
ZYL81_API int32_t VX_stream_set_date(VX_STREAM stream, int16_t column, const struct tm* value);
ZYL81_API int32_t VX_stream_set_blob(VX_STREAM stream, int16_t column, const VX_BLOB_INFO* value);
ZYL81_API int32_t VX_stream_set_shape(VX_STREAM stream, int16_t column, VX_SHAPE value);
ZYL81_API int32_t VX_stream_bind_input_column(VX_STREAM stream, int16_t column, void* data,
                                              int16_t* indicator);
ZYL81_API int32_t VX_stream_set_write_mode(VX_STREAM stream, int32_t buffered);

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
ZYL81_API int32_t VX_stream_flush_buffered_writes(VX_STREAM stream);
ZYL81_API int32_t VX_stream_last_inserted_row_id(VX_STREAM stream, int32_t* last_row_id);
ZYL81_API int32_t VX_stream_delete_row(VX_STREAM stream, const char* table, int32_t feature_id);
ZYL81_API int32_t VX_stream_delete_from_table(VX_STREAM stream, const char* table,
                                              const char* where_clause);
ZYL81_API int32_t VX_stream_delete_by_id_list(VX_STREAM stream, const char* table,
                                              const int32_t* id_list, int32_t id_count);
ZYL81_API int32_t VX_stream_restore_rows(VX_STREAM stream, const char* table,
                                         const int32_t* row_id_list, int32_t row_id_count);
ZYL81_API int32_t VX_stream_copy_state_rows(VX_STREAM stream, const char* table,
                                            const int32_t* row_id_list, int32_t row_id_count);
ZYL81_API int32_t VX_stream_equivalence_rows(VX_STREAM stream, const char* table,
                                             const int32_t* row_id_list, int32_t row_id_count,
                                             int16_t reciprocal);
ZYL81_API int32_t VX_stream_unequivalence_rows(VX_STREAM stream, const char* table,
                                               const int32_t* row_id_list, int32_t row_id_count,
                                               int16_t reciprocal);
ZYL81_API int32_t VX_stream_update_sdodim_table(VX_STREAM stream, const char* table);

/* ---- query information ---- */
ZYL81_API int32_t VX_queryinfo_create(VX_QUERYINFO** query_info);
ZYL81_API void VX_queryinfo_free(VX_QUERYINFO* query_info);
ZYL81_API int32_t VX_queryinfo_set_columns(VX_QUERYINFO* query_info, int32_t num_columns,
                                           const char** columns);
ZYL81_API int32_t VX_queryinfo_set_tables(VX_QUERYINFO* query_info, int32_t num_tables,
                                          const char** tables, const char** aliases);
ZYL81_API int32_t VX_queryinfo_set_where_clause(VX_QUERYINFO* query_info, const char* where_clause);
ZYL81_API int32_t VX_queryinfo_set_query_type(VX_QUERYINFO* query_info, int32_t query_type);
ZYL81_API int32_t VX_queryinfo_set_by_clause(VX_QUERYINFO* query_info, const char* by_clause);
ZYL81_API int32_t VX_queryinfo_set_logfile(VX_QUERYINFO* query_info, const char* logfile);
ZYL81_API int32_t VX_queryinfo_set_entity_type(VX_QUERYINFO* query_info, int32_t entity_type);
ZYL81_API int32_t VX_queryinfo_get_columns(const VX_QUERYINFO* query_info, int32_t* num_columns,
                                           char*** columns);
ZYL81_API int32_t VX_queryinfo_get_tables(const VX_QUERYINFO* query_info, int32_t* num_tables,
                                          char*** tables);
ZYL81_API void VX_queryinfo_free_columns(int32_t num_columns, char** columns);
ZYL81_API void VX_queryinfo_free_tables(int32_t num_tables, char** tables);
ZYL81_API int32_t VX_queryinfo_get_where_clause(const VX_QUERYINFO* query_info, char* text);
ZYL81_API int32_t VX_queryinfo_get_by_clause(const VX_QUERYINFO* query_info, char* text);
ZYL81_API int32_t VX_queryinfo_get_logfile(const VX_QUERYINFO* query_info, char* text);
ZYL81_API int32_t VX_queryinfo_get_query_type(const VX_QUERYINFO* query_info, int32_t* query_type);
ZYL81_API int32_t VX_queryinfo_get_entity_type(const VX_QUERYINFO* query_info,
                                               int32_t* entity_type);
ZYL81_API int32_t VX_queryinfo_duplicate(const VX_QUERYINFO* source, VX_QUERYINFO* target);
ZYL81_API int32_t VXS_query_info_ok(const VX_QUERYINFO* query_info);
ZYL81_API int32_t VXS_query_info_is_prepared(const VX_QUERYINFO* query_info);

/* ---- SQL constructs ---- */
/* A zeroed construct with num_tables slots of 259 characters (one block) into *construct. */
ZYL81_API int32_t VX_sql_construct_alloc(int32_t num_tables, VX_SQL_CONSTRUCT** construct);
/* Frees the table block and the record; the where text belongs to whoever set it. */
ZYL81_API void VX_sql_construct_free(VX_SQL_CONSTRUCT* construct);

ZYL_END_DECLS

#endif /* VX_STREAM_H */
