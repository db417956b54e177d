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

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* The records of one object: its type (1 table, 2 locator), name and owner. */
struct DbMetadataObject {
    int32_t type;
    const char* name;
    const char* owner;
};

/* Runs query (its first column a record id; in the database code page), keeps the
 * ids that are object's records and deletes them ten a call. -4 when it keeps none (nothing is
 * deleted then); the query's or a delete's failure. */
int db_metadata_delete_by_query(DB_CONTEXT* ctx, const std::string& query,
                                const DbMetadataObject& object);
/* Deletes the records of the ids, ten a call (a last group filled with -1); no commit. */
int db_metadata_delete_ids(DB_CONTEXT* ctx, int32_t count, const int32_t* ids);
void db_metadata_scan_release(DB_CONTEXT* ctx);

ZYL_BEGIN_DECLS
/* -263 when no record has the id. */
ZYLSQLSRVR81_API int DB_metadata_get_info_by_id(DB_CONTEXT* ctx, int32_t record_id,
                                                VX_METADATAINFO* out);
/* A new scan, in record_id order, of the records satisfying where (a condition, with or
 * without a leading "where"), else of the records of object_name (type 1 of owner when owner
 * is not null), else of all; its first record into *out. -4 at the end (the scan is then
 * released, as on any failure). */
ZYLSQLSRVR81_API int DB_metadata_first(DB_CONTEXT* ctx, VX_METADATAINFO* out, const char* where,
                                       const char* object_name, const char* owner);
ZYLSQLSRVR81_API int DB_metadata_next(DB_CONTEXT* ctx, VX_METADATAINFO* out);
/* Inserts count records (record_id, names, type and texts as they stand; empty texts NULL),
 * each stamped with the time of its insert; commits after the last. */
ZYLSQLSRVR81_API int DB_sp_metadata_def_insert(DB_CONTEXT* ctx, VX_METADATAINFO** records,
                                               int32_t count);
/* Class, property, value and description of the record of record_id, stamped now. */
ZYLSQLSRVR81_API int DB_sp_metadata_def_update(DB_CONTEXT* ctx, const VX_METADATAINFO* record);
/* Deletes the records of the ids (groups of ten, filled with -1); commits after the last. */
ZYLSQLSRVR81_API int DB_sp_metadata_def_delete(DB_CONTEXT* ctx, int32_t count,
                                               const int32_t* ids);
/* Deletes the registration's table records (type 1, its name and owner) that satisfy where
 * (all of them without one). -4 when there is none. */
ZYLSQLSRVR81_API int DB_sp_metadata_def_delete_by_where(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                        const char* where);
/* Keeps in ids[0..*count) those that are object's records (type, name, owner), in order;
 * *count becomes their number. */
ZYLSQLSRVR81_API int DB_metadata_keep_object_ids(DB_CONTEXT* ctx, int32_t object_type,
                                                 const char* name, const char* owner,
                                                 int32_t* ids, int32_t* count);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBMETADATA_IO_H */
