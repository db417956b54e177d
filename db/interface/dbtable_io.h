/*
 * db/interface/dbtable_io.h
 *    From dbtable_io.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Business tables of the users: creation from column definitions
 *    with a storage clause, columns added and dropped, emptying, dropping (with the id generator
 *    of a registered table), renaming, CHECK constraints copied between tables, attribute
 *    indexes, and the grants of a table copied to the objects made for it.
 */
#ifndef DB_INTERFACE_DBTABLE_IO_H
#define DB_INTERFACE_DBTABLE_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

#define DB_INDEX_TABLE_NAME_SIZE 160

ZYL_BEGIN_DECLS
/* CREATE TABLE in the current user's schema (an owner part of the name is not used) with the
 * table clause of keyword's A_STORAGE (kind 1), D_STORAGE (kind 2) or B_STORAGE (other kinds).
 * keyword null or empty: none. 0; -322 a table part over 32 characters or a bad name; -162;
 * -87 a keyword without rows; -66 a clause that is not a storage clause; -56, -53; -62 the
 * table exists; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_table_create(DB_CONTEXT* ctx, const char* table, int16_t count,
                                     const VX_COLUMN_DEF* columns, const char* keyword,
                                     int32_t kind);
/* Adds a column that takes NULL (-26 for nulls_allowed 0, before any statement). */
ZYLSQLSRVR81_API int DB_table_add_column(DB_CONTEXT* ctx, const char* table,
                                         const VX_COLUMN_DEF* column);
/* -38 no such column, -37 no such table. */
ZYLSQLSRVR81_API int DB_table_drop_column(DB_CONTEXT* ctx, const char* table,
                                          const char* column);
ZYLSQLSRVR81_API int DB_table_truncate(DB_CONTEXT* ctx, const char* table);
/* Drops the table; for a registered table also its generator table i<n> and procedures, but
 * only when the drop succeeded or the table was gone already. -37 when there is no such
 * table. */
ZYLSQLSRVR81_API int DB_table_drop(DB_CONTEXT* ctx, const char* table);
/* Renames within the owner's schema (a new name of another owner: -66). -37 no such table,
 * -62 the new name is used. */
ZYLSQLSRVR81_API int DB_table_rename(DB_CONTEXT* ctx, const char* old_name,
                                     const char* new_name);

/* CREATE [UNIQUE] INDEX name ON table (columns) with the index clause of keyword's
 * B_INDEX_USER (A_INDEX_USER for kind 1). columns: comma-separated names; index: the part after
 * its last full stop is the name (at most 31 characters). ascending is not used. Index names
 * are unique per schema: a name used by any index of the owner gives -63. -87, -162, -322. */
ZYLSQLSRVR81_API int DB_table_create_index(DB_CONTEXT* ctx, const char* table,
                                           const char* columns, int32_t unique,
                                           int32_t ascending, const char* index,
                                           const char* keyword, int32_t kind);
/* Creates the count indexes of defs, all or none: on the first failure the indexes of the call
 * made so far are dropped again and the failure is returned. */
ZYLSQLSRVR81_API int DB_table_create_indexes(DB_CONTEXT* ctx, const char* table, int16_t count,
                                             const VX_INDEX_DEF* defs, const char* keyword,
                                             int32_t kind);
/* The indexes of a table: names (31 characters kept) and key columns upper-cased, uniqueness
 * and order. *defs (count entries, allocated also for none) in the block form; the caller frees
 * it with SO_free_index_defs. -37 no such table. */
ZYLSQLSRVR81_API int DB_table_describe_indexes(DB_CONTEXT* ctx, const char* table,
                                               int16_t* count, VX_INDEX_DEF** defs);
/* Drops an index of the table (committed); -64 when the table has no index of that name (an
 * index of another table of the owner stays). */
ZYLSQLSRVR81_API int DB_table_drop_index(DB_CONTEXT* ctx, const char* table, const char* index);
/* The table (without owner, upper-cased, 160 bytes) of the index of that name in the current
 * user's schema, or of [owner.]index: -64 none; -66 the name is used by more than one table. */
ZYLSQLSRVR81_API int DB_table_get_name_from_index_name(DB_CONTEXT* ctx, const char* index,
                                                       char* table);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBTABLE_IO_H */
