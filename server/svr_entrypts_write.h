/*
 * server/svr_entrypts_write.h
 *    Entry points of the write commands (inserts, deletes, write mode, flush, set deletes) and
 *    of the registration and row-id commands.
 *
 * INTERFACE ROUTINES
 *    SV_insert_table (59), SV_execute_insert_table (60), SV_update_table (61),
 *    SV_execute_update_table (62), SV_set_row (64), SV_update_row (65),
 *    SV_update_ordered (204), SV_execute_update_row (63), SV_delete_row (66),
 *    SV_set_write_mode (67), SV_flush_buffered_writes (68), SV_stream_set_state (119),
 *    SV_stream_copy_state_rows (118), SV_stream_restore_rows (120),
 *    SV_stream_equivalence_rows (123), SV_stream_unequivalence_rows (124),
 *    SV_stream_delete_by_ids (121),
 *    SV_stream_delete_where (122)                  - svr_entrypts_write.cpp
 *    SV_registration_alter (76), SV_registration_create (77), SV_registration_delete (78),
 *    SV_registration_get_by_id (79), SV_registration_get_by_name (80),
 *    SV_registration_get_difference_list (81), SV_registration_get_list (82), SV_rowids_get_range (83), SV_rowids_return_range (84),
 *    SV_rowids_get_range_by_name (205), SV_rowids_return_range_by_name (206),
 *    SV_registration_get_dependent_tables (211)     - svr_entrypts_registry.cpp
 *
 * NOTES
 *    Every argument of these commands is read before any is refused: a refused one (-12 a
 *    value that cannot be allocated, -66 a negative count, a row id below 1 for SetRow) leaves
 *    the channel at the next command code.
 *
 *    An execute command on a stream that its set-up did not prepare (or an unknown stream)
 *    answers -128 (-107): in buffered mode as the pending code, after which nothing follows;
 *    an unbuffered row cannot be read without its column set, so the server then ends as for
 *    a broken channel (the row's bytes would be taken for commands).
 */
#ifndef SERVER_SVR_ENTRYPTS_WRITE_H
#define SERVER_SVR_ENTRYPTS_WRITE_H

#include <stdint.h>

#include "server/svr_main.h"

int32_t SV_insert_table(SVR_CONNECTION* conn);
int32_t SV_execute_insert_table(SVR_CONNECTION* conn);
int32_t SV_update_table(SVR_CONNECTION* conn);
int32_t SV_execute_update_table(SVR_CONNECTION* conn);
int32_t SV_set_row(SVR_CONNECTION* conn);
int32_t SV_update_row(SVR_CONNECTION* conn);
int32_t SV_update_ordered(SVR_CONNECTION* conn);
int32_t SV_execute_update_row(SVR_CONNECTION* conn);
int32_t SV_delete_row(SVR_CONNECTION* conn);
int32_t SV_set_write_mode(SVR_CONNECTION* conn);
int32_t SV_flush_buffered_writes(SVR_CONNECTION* conn);
int32_t SV_stream_set_state(SVR_CONNECTION* conn);
int32_t SV_stream_delete_by_ids(SVR_CONNECTION* conn);
int32_t SV_stream_delete_where(SVR_CONNECTION* conn);

int32_t SV_registration_alter(SVR_CONNECTION* conn);
int32_t SV_registration_create(SVR_CONNECTION* conn);
int32_t SV_registration_delete(SVR_CONNECTION* conn);
int32_t SV_registration_get_by_id(SVR_CONNECTION* conn);
int32_t SV_registration_get_by_name(SVR_CONNECTION* conn);
int32_t SV_registration_get_difference_list(SVR_CONNECTION* conn);
int32_t SV_registration_get_list(SVR_CONNECTION* conn);
int32_t SV_rowids_get_range(SVR_CONNECTION* conn);
int32_t SV_rowids_return_range(SVR_CONNECTION* conn);
int32_t SV_rowids_get_range_by_name(SVR_CONNECTION* conn);
int32_t SV_rowids_return_range_by_name(SVR_CONNECTION* conn);
int32_t SV_registration_get_dependent_tables(SVR_CONNECTION* conn);

/* Rows between a stream's states: copy (118), restore (120), equivalence (123) and
 * unequivalence (124); each applies the read-only rule. */
int32_t SV_stream_copy_state_rows(SVR_CONNECTION* conn);
int32_t SV_stream_restore_rows(SVR_CONNECTION* conn);
int32_t SV_stream_equivalence_rows(SVR_CONNECTION* conn);
int32_t SV_stream_unequivalence_rows(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_ENTRYPTS_WRITE_H */
