/*
 * server/svr_metadata.h
 *    The metadata workers behind commands 173 to 179, with the entry points of those commands
 *    (svr_entrypts_catalogue.cpp).
 *
 * INTERFACE ROUTINES
 *    S_table_metadata_add, S_table_metadata_alter, S_table_metadata_delete,
 *    S_table_metadata_delete_where, S_table_metadata_get_info_list,
 *    S_metadata_get_info_by_id, S_metadata_get_info_list
 *    SV_table_metadata_alter, SV_table_metadata_add, SV_table_metadata_delete,
 *    SV_table_metadata_delete_where, SV_table_metadata_get_list, SV_metadata_get_by_id,
 *    SV_metadata_get_list
 *    svr_metadata_fail_next_allocation - the next record block of 173 or 174 fails (tests)
 *
 * NOTES
 *    A table's metadata is changed only by the table's owner or the administrator (-25),
 *    never on a read-only connection. Each change touches only the table's own records:
 *    those of object type 1 with the registration's name and owner. Ids of new records come
 *    from the shared state's generator (item 16). Changes run in the update transaction.
 */
#ifndef SERVER_SVR_METADATA_H
#define SERVER_SVR_METADATA_H

#include <cstdint>

#include "server/svr_main.h"
#include "zyl_records.h"

/* Adds count records to the table: each gets a new id, the table's name and owner, type 1. */
int32_t S_table_metadata_add(SVR_CONNECTION* conn, const char* table, int32_t count,
                             VX_METADATA* records);
/* Rewrites the class, property, value and description of the table's records among those
   named; others are passed over. */
int32_t S_table_metadata_alter(SVR_CONNECTION* conn, const char* table, int32_t count,
                               const VX_METADATA* records);
/* Deletes the table's records among the ids; others are passed over. */
int32_t S_table_metadata_delete(SVR_CONNECTION* conn, const char* table, int32_t count,
                                const int32_t* ids);
/* Deletes the table's records that satisfy where (may be null: all). */
int32_t S_table_metadata_delete_where(SVR_CONNECTION* conn, const char* table,
                                      const char* where);
/* The table's records into *list (free) and *count; null and 0 for none. */
int32_t S_table_metadata_get_info_list(SVR_CONNECTION* conn, const char* table,
                                       VX_METADATA** list, int32_t* count);
int32_t S_metadata_get_info_by_id(SVR_CONNECTION* conn, int32_t record_id, VX_METADATA* out);
/* The records satisfying where (null: all) into *list (free) and *count. */
int32_t S_metadata_get_info_list(SVR_CONNECTION* conn, const char* where,
                                 VX_METADATA** list, int32_t* count);

int32_t SV_table_metadata_alter(SVR_CONNECTION* conn);
int32_t SV_table_metadata_add(SVR_CONNECTION* conn);
int32_t SV_table_metadata_delete(SVR_CONNECTION* conn);
int32_t SV_table_metadata_delete_where(SVR_CONNECTION* conn);
int32_t SV_table_metadata_get_list(SVR_CONNECTION* conn);
int32_t SV_metadata_get_by_id(SVR_CONNECTION* conn);
int32_t SV_metadata_get_list(SVR_CONNECTION* conn);

/* Test hook: the next record block of command 173 or 174 cannot be had. */
void svr_metadata_fail_next_allocation(void);
/* False once after the hook was set (the allocation is to fail). */
bool svr_metadata_allocation_allowed(void);

#endif /* SERVER_SVR_METADATA_H */
