/*
 * db/interface/dbmetadata_io.h
 *    From dbmetadata_io.h, what the server calls. The module: Metadata records: free properties
 *    of tables (object type 1) and the properties of locators (object type 2).
 */
#ifndef DB_INTERFACE_DBMETADATA_IO_H
#define DB_INTERFACE_DBMETADATA_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* -263 when no record has the id. */
ZYLSQLSRVR81_API int DB_metadata_get_info_by_id(DB_CONTEXT* ctx, int32_t record_id,
                                                VX_METADATA* out);
/* A new scan, in record_id order, of the records satisfying where (a condition, with or
 * without a leading "where"), else of the records of object_name (type 1 of owner when owner
 * is not null), else of all; its first record into *out. -4 at the end (the scan is then
 * released, as on any failure). */
ZYLSQLSRVR81_API int DB_metadata_first(DB_CONTEXT* ctx, VX_METADATA* out, const char* where,
                                       const char* object_name, const char* owner);
ZYLSQLSRVR81_API int DB_metadata_next(DB_CONTEXT* ctx, VX_METADATA* out);
/* Inserts count records (record_id, names, type and texts as they stand; empty texts NULL),
 * each stamped with the time of its insert; commits after the last. */
ZYLSQLSRVR81_API int DB_sp_metadata_def_insert(DB_CONTEXT* ctx, VX_METADATA** records,
                                               int32_t count);
/* Class, property, value and description of the record of record_id, stamped now. */
ZYLSQLSRVR81_API int DB_sp_metadata_def_update(DB_CONTEXT* ctx, const VX_METADATA* record);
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

#endif /* DB_INTERFACE_DBMETADATA_IO_H */
