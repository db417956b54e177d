/*
 * client/trace/trace_items.h
 *    The item lists that no row can say, written by hand: the generated wrapper of a row that
 *    notes item:before calls trace_items_<function>_before with its arguments after the row's
 *    own items before the call; item:after calls trace_items_<function>_after with whether the
 *    call succeeded and its arguments, after the row's items after the call.
 */
#ifndef CLIENT_TRACE_TRACE_ITEMS_H
#define CLIENT_TRACE_TRACE_ITEMS_H

#include <cstdint>

#include "vx.h"

// The three texts of the caller's record that receives the line the server refused.
void trace_items_VX_connection_import_dbtune_before(VX_CONNECTION handle, const char* dbtune_file,
                                                    VX_DBTUNE_ENTRY* entry);
void trace_items_VX_connection_import_dbtune_after(bool ok, VX_CONNECTION handle,
                                                   const char* dbtune_file, VX_DBTUNE_ENTRY* entry);
// One line per returned row lock.
void trace_items_VX_table_get_rowlocks_after(bool ok, VX_CONNECTION handle, const char* table,
                                             int32_t* num_locks, int32_t** row_id,
                                             char*** user_name);
void trace_items_VX_table_get_rowlocks_by_user_after(bool ok, VX_CONNECTION handle,
                                                     const char* table, const char* user_name,
                                                     int32_t* num_locks, int32_t** row_id);
// The input descriptions, the values by their column types and the plug-in's name.
void trace_items_VX_stream_invoke_ssa_before(VX_STREAM stream, int32_t fetch_stream,
                                             int32_t num_inputs, VX_INPUT_DESC* input_desc,
                                             void** data, const char* ssa_name);

#endif /* CLIENT_TRACE_TRACE_ITEMS_H */
