/*
 * server/svr_funcs.h
 *    Connection-level workers and the callbacks the server hands to the database layer: layer
 *    time stamps and feature-id ranges, process information, the text of a result code from the
 *    connection's message catalogue, and the cache reset after a rollback.
 *
 * INTERFACE ROUTINES
 *    S_layer_time_last_modified  - a layer's change stamp from the shared state
 *    S_layer_get_fid_range       - feature ids of a layer from the shared state
 *    S_pinfo_get_own, S_pinfo_get - process-information records
 *    S_invalidate_caches         - drop what a rollback made stale
 *    S_connection_get_error_string - the catalogue text of a result code
 *    S_connection_import_dbtune  - the DBTUNE table replaced by a file of ZYLHOME/etc
 *    S_connection_export_dbtune  - the DBTUNE table written to a file of ZYLHOME/etc
 *
 * NOTES
 *    The callbacks take the server connection as an untyped first argument, as the database
 *    layer calls them.
 */
#ifndef SERVER_SVR_FUNCS_H
#define SERVER_SVR_FUNCS_H

#include <stdint.h>

#include "server/svr_main.h"

#define SVR_ERROR_TEXT_SIZE 512

int32_t S_layer_time_last_modified(void* server, int32_t layer_id);
int32_t S_layer_get_fid_range(void* server, int32_t layer_id, int32_t count);
/* 0 and the record; -1 (and null) when there is none; -66 for a null out-argument. */
int32_t S_pinfo_get_own(void* server, SM_PINFO** out);
int32_t S_pinfo_get(void* server, int32_t connection_id, SM_PINFO** out);
void S_invalidate_caches(void* server);
/* 0 and the text (at most 511 characters); -1011 without a catalogue; -66 for a code that has
   no message in the catalogue. */
int32_t S_connection_get_error_string(const SVR_CONNECTION* conn, int32_t code, char* text);
/* The administrator only (-25), never on a read-only connection (its read-only code). The file
   is a plain name of ZYLHOME/etc (a name with "/" or "." is a file that cannot be opened). 0 or
   the import's failure, with entry naming where it failed (entry starts empty). */
int32_t S_connection_import_dbtune(SVR_CONNECTION* conn, const char* file, VX_DBTUNE_ENTRY* entry);
/* The same checks; 0 or the export's failure (the old file is kept). */
int32_t S_connection_export_dbtune(SVR_CONNECTION* conn, const char* file);

#endif /* SERVER_SVR_FUNCS_H */
