/*
 * db/oracle/dbmetadata_io.h
 *    Metadata records: reads with plain SQL in batches of 100 rows, writes through the
 *    metadata_util package by record ids.
 *
 * INTERFACE ROUTINES
 *    DB_metadata_get_info_by_id, DB_metadata_first, DB_metadata_next,
 *    DB_sp_metadata_def_insert, DB_sp_metadata_def_update, DB_sp_metadata_def_delete,
 *    DB_sp_metadata_def_delete_by_where, DB_metadata_keep_object_ids (dbmetadata_io.h)
 *    db_metadata_delete_by_query - the records a caller's query selects, of one object, deleted
 *    db_metadata_insert_rows     - records inserted through the package, one call each
 *
 * NOTES
 *    A caller's condition is SQL of the caller's, never run inside a package function (which
 *    runs with the administrator's rights): it is the caller's own SELECT of record ids on the
 *    connection's session, so it fails where the caller lacks a right; the ids it yields are
 *    kept to the object's own records, and the package deletes those. A condition that does
 *    not parse, names a column or function that does not exist, or holds a second statement
 *    (which the DBMS refuses in one prepared statement) is -42, and nothing changes.
 *
 *    The scan reads its rows at its first call (100 a fetch) and hands them out one by one,
 *    so no cursor stays open across the caller's commits; next without an open scan, or after
 *    its end, is -4. Dates are written and read in UTC; an update keeps a record's creation
 *    date. Empty texts are stored as NULL.
 */
#ifndef DB_ORACLE_DBMETADATA_IO_H
#define DB_ORACLE_DBMETADATA_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/common/dbmetadata_rows.h"
#include "db/interface/dbmetadata_io.h"
#include "db/oracle/dbbatch_rows.h"

/* Runs query (one column of record ids, with its binds) on the connection's session, keeps
 * the ids of object's records and deletes those through the package. 0; -4 when there is none;
 * -42 for a query that does not compile; the query's or the package's failure. */
int db_metadata_delete_by_query(DB_CONTEXT* ctx, const std::string& query,
                                const std::vector<DbBatchBind>& binds,
                                const DbMetadataObject& object);
/* Inserts count records through the package, one call each; a failure leaves the records
 * before it. Nothing is committed. */
int db_metadata_insert_rows(DB_CONTEXT* ctx, const DbMetadataRow* rows, int32_t count);

#endif /* DB_ORACLE_DBMETADATA_IO_H */
