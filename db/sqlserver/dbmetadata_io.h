/*
 * db/sqlserver/dbmetadata_io.h
 *    Metadata records: free properties of tables (object type 1) and the properties of
 *    locators (object type 2), rows of the metadata table written through its procedures.
 *
 * INTERFACE ROUTINES
 *    DB_metadata_get_info_by_id        - one record (-263 none)
 *    DB_metadata_first, DB_metadata_next - a scan by a caller's where clause or an object
 *    DB_sp_metadata_def_insert         - records inserted, stamped now
 *    DB_sp_metadata_def_update         - a record's class, property, value and description
 *    DB_sp_metadata_def_delete         - records by id, ten a call
 *    DB_sp_metadata_def_delete_by_where - a table's records that satisfy a clause
 *    DB_metadata_keep_object_ids       - the ids among some that are an object's records
 *    db_metadata_delete_by_query       - the object's records among a query's ids deleted
 *    db_metadata_delete_ids            - records by id, without a commit
 *    db_metadata_insert_rows           - records inserted from their texts, stamped now
 *    db_metadata_scan_release          - frees the connection's open scan
 *
 * NOTES
 *    creation_date is written and read in UTC; a record carries it as seconds since 1970.
 *    Names and owners are compared without case.
 *
 *    A where clause is the caller's SQL, sent as one statement (the extended protocol takes no
 *    second statement) under the caller's login. A clause can widen its query beyond its
 *    object ("1=1) OR (1=1", a UNION): so the ids a clause's query returns are filtered by
 *    one bound query that keeps only the object's own records (type, name, owner), and only
 *    those are deleted.
 *
 *    Insert and delete commit once at their end (the user's transaction decides when one is
 *    open); a failure part way leaves the rows to the caller's roll-back. Update does not
 *    commit.
 */
#ifndef DB_SQLSERVER_DBMETADATA_IO_H
#define DB_SQLSERVER_DBMETADATA_IO_H

#include <cstdint>
#include <string>

#include "db/common/dbmetadata_rows.h"
#include "db/interface/dbmetadata_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* Inserts the rows through the catalogue procedure, stamped now, and commits once at the end
   (as DB_sp_metadata_def_insert); the first failure. */
int db_metadata_insert_rows(DB_CONTEXT* ctx, const DbMetadataRow* rows, int32_t count);
/* Runs query (its first column a record id; in the database code page), keeps the
 * ids that are object's records and deletes them ten a call. -4 when it keeps none (nothing is
 * deleted then); the query's or a delete's failure. */
int db_metadata_delete_by_query(DB_CONTEXT* ctx, const std::string& query,
                                const DbMetadataObject& object);
/* Deletes the records of the ids, ten a call (a last group filled with -1); no commit. */
int db_metadata_delete_ids(DB_CONTEXT* ctx, int32_t count, const int32_t* ids);
void db_metadata_scan_release(DB_CONTEXT* ctx);


#endif /* DB_SQLSERVER_DBMETADATA_IO_H */
