/*
 * server/svr_funcs_log.h
 *    The logfile workers behind commands 15 to 19, 33, 34, 36, 38 to 41, 150 to 159, 192 and
 *    193, with the entry points of those commands (svr_entrypts_log.cpp).
 *
 * INTERFACE ROUTINES
 *    S_log_open, S_log_open_log, S_log_close, S_log_delete, S_log_add_id_list,
 *    S_log_delete_id_list, S_log_ids_end, S_log_batches_written, S_log_sort, S_log_count, S_log_set_type, S_log_combine,
 *    S_log_copy, S_log_make_name, S_log_calculate_extent, S_log_get_by_name,
 *    S_log_get_by_owner, S_log_get_by_table, S_log_get_open_log_info, S_log_create,
 *    S_log_alter, S_log_count_ids, S_log_get_id_list, S_log_grant_access,
 *    S_log_revoke_access
 *    SV_open_log, SV_close_log, SV_delete_log, SV_log_id, SV_log_id_list, SV_sort_log,
 *    SV_log_count, SV_get_envelope_by_log, SV_set_log_type, SV_combine_logs, SV_copy_log,
 *    SV_make_log_name, SV_log_open_by_loginfo, SV_log_get_by_name, SV_log_get_by_owner,
 *    SV_log_get_by_table, SV_log_get_open_loginfo, SV_log_create, SV_log_alter,
 *    SV_log_count_ids, SV_log_get_id_list, SV_log_delete_id_list, SV_log_grant_access,
 *    SV_log_revoke_access
 *
 * NOTES
 *    The logfiles, their rights and the open descriptors live in the database layer; a
 *    worker's failure carries the database layer's extended error in the connection's record.
 *    No worker consults the read-only setting.
 *
 *    Commit points: the database layer's logfile functions write in the connection's open
 *    transaction. Outside a user transaction a command whose calls wrote commits when it ends,
 *    on success and on failure alike (a failed statement was already undone by its
 *    savepoint; rolling back more would also undo the batches written before it). Opening,
 *    closing, counting and the id lists commit when a batch of buffered ids went out (or,
 *    for an opening to add ids, always). Inside a user transaction the writes ride with it.
 *    The envelope of command 36 ends its read with a commit on every path, so no lock of it
 *    outlives the command.
 */
#ifndef SERVER_SVR_FUNCS_LOG_H
#define SERVER_SVR_FUNCS_LOG_H

#include <cstdint>

#include "server/svr_main.h"
#include "zyl_records.h"

/* table: the layer's table for modes 1 and 3; for mode 2 the logfile's table is written
 * into it (226 bytes). */
int32_t S_log_open(SVR_CONNECTION* conn, const char* name, char* table, int32_t mode,
                   int32_t type, int32_t* descriptor);
int32_t S_log_open_log(SVR_CONNECTION* conn, LOGFILE* logfile, int32_t mode,
                       int32_t* descriptor);
int32_t S_log_close(SVR_CONNECTION* conn, int32_t descriptor);
int32_t S_log_delete(SVR_CONNECTION* conn, const char* name);
int32_t S_log_add_id_list(SVR_CONNECTION* conn, int32_t descriptor, const int32_t* ids,
                          int32_t count);
int32_t S_log_delete_id_list(SVR_CONNECTION* conn, int32_t descriptor, const int32_t* ids,
                             int32_t count);
/* The id workers leave the commit to S_log_ids_end, which ends commands 18, 19 and 159 (an
 * id list may reach the workers in pieces): it commits when batches went out since
 * batches_before, a value of S_log_batches_written. */
int32_t S_log_ids_end(SVR_CONNECTION* conn, int32_t batches_before, int32_t rc);
int32_t S_log_batches_written(SVR_CONNECTION* conn);
int32_t S_log_sort(SVR_CONNECTION* conn, const char* name, int32_t* count);
int32_t S_log_count(SVR_CONNECTION* conn, int32_t descriptor, int32_t* count);
int32_t S_log_set_type(SVR_CONNECTION* conn, const char* name, int32_t type);
/* The number of ids of the result, or a negative code. */
int32_t S_log_combine(SVR_CONNECTION* conn, const char* first, const char* second,
                      const char* result, int32_t operation);
int32_t S_log_copy(SVR_CONNECTION* conn, const char* source, const char* target);
/* name: 226 bytes. */
int32_t S_log_make_name(SVR_CONNECTION* conn, char* name);
/* values: minx, miny, maxx, maxy, minimum z, maximum z. */
int32_t S_log_calculate_extent(SVR_CONNECTION* conn, const char* name,
                               const VX_SQL_CONSTRUCT* construct, double values[6]);
int32_t S_log_get_by_name(SVR_CONNECTION* conn, const char* name, LOGFILE* out);
/* *list: malloc'd, *count records (null for none); the caller frees it. */
int32_t S_log_get_by_owner(SVR_CONNECTION* conn, const char* owner, LOGFILE** list,
                           int32_t* count);
int32_t S_log_get_by_table(SVR_CONNECTION* conn, const char* owner, const char* table,
                           LOGFILE** list, int32_t* count);
int32_t S_log_get_open_log_info(SVR_CONNECTION* conn, int32_t descriptor, LOGFILE* out);
int32_t S_log_create(SVR_CONNECTION* conn, LOGFILE* logfile);
int32_t S_log_alter(SVR_CONNECTION* conn, const LOGFILE* logfile);
int32_t S_log_count_ids(SVR_CONNECTION* conn, const LOGFILE* logfile, int32_t* count);
/* 0, or -4 when this batch reached the end; *count ids into ids. */
int32_t S_log_get_id_list(SVR_CONNECTION* conn, int32_t descriptor, int32_t wanted,
                          int32_t* ids, int32_t* count);
int32_t S_log_grant_access(SVR_CONNECTION* conn, const char* owner, const char* user);
int32_t S_log_revoke_access(SVR_CONNECTION* conn, const char* owner, const char* user);

int32_t SV_open_log(SVR_CONNECTION* conn);
int32_t SV_close_log(SVR_CONNECTION* conn);
int32_t SV_delete_log(SVR_CONNECTION* conn);
int32_t SV_log_id(SVR_CONNECTION* conn);
int32_t SV_log_id_list(SVR_CONNECTION* conn);
int32_t SV_sort_log(SVR_CONNECTION* conn);
int32_t SV_log_count(SVR_CONNECTION* conn);
int32_t SV_get_envelope_by_log(SVR_CONNECTION* conn);
int32_t SV_set_log_type(SVR_CONNECTION* conn);
int32_t SV_combine_logs(SVR_CONNECTION* conn);
int32_t SV_copy_log(SVR_CONNECTION* conn);
int32_t SV_make_log_name(SVR_CONNECTION* conn);
int32_t SV_log_open_by_loginfo(SVR_CONNECTION* conn);
int32_t SV_log_get_by_name(SVR_CONNECTION* conn);
int32_t SV_log_get_by_owner(SVR_CONNECTION* conn);
int32_t SV_log_get_by_table(SVR_CONNECTION* conn);
int32_t SV_log_get_open_loginfo(SVR_CONNECTION* conn);
int32_t SV_log_create(SVR_CONNECTION* conn);
int32_t SV_log_alter(SVR_CONNECTION* conn);
int32_t SV_log_count_ids(SVR_CONNECTION* conn);
int32_t SV_log_get_id_list(SVR_CONNECTION* conn);
int32_t SV_log_delete_id_list(SVR_CONNECTION* conn);
int32_t SV_log_grant_access(SVR_CONNECTION* conn);
int32_t SV_log_revoke_access(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_FUNCS_LOG_H */
