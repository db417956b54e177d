/*
 * db/common/dbmetadata_rows.h
 *    The records both database libraries' metadata modules take: the object whose records a
 *    delete may take, and one record to insert; the metadata calls both make alike over each
 *    library's statements (the library's part below).
 *
 * INTERFACE ROUTINES
 *    DB_metadata_get_info_by_id, DB_sp_metadata_def_insert, DB_sp_metadata_def_delete,
 *    DB_metadata_keep_object_ids (db/interface/dbmetadata_io.h)
 *    Defined by each library (its dbmetadata_io):
 *    db_metadata_read_by_id, db_metadata_insert_committed, db_metadata_delete_ids,
 *    db_metadata_keep_ids
 */
#ifndef DB_COMMON_DBMETADATA_ROWS_H
#define DB_COMMON_DBMETADATA_ROWS_H

#include <cstdint>
#include <vector>

#include "zyl_records.h"

struct DB_CONTEXT;

/* The records of one object: its type (1 table, 2 locator), name and owner (case ignored). */
struct DbMetadataObject {
    int32_t type;
    const char* name;
    const char* owner;
};

/* One record to insert, its texts borrowed for the call (empty for NULL). A locator's property
   name (32 characters) and value (255) are one character wider than the fields of VX_METADATA,
   which hold their terminators, so its properties are inserted from their own slots. */
struct DbMetadataRow {
    int32_t record_id;
    const char* object_name;
    const char* object_owner;
    int32_t object_type;
    const char* classname;
    const char* property;
    const char* value;
    const char* description;
};

/* ---- the library's part ---- */

/* The record of that id into *out: 0, -263 for none, or the code. */
int db_metadata_read_by_id(DB_CONTEXT* ctx, int32_t record_id, VX_METADATA* out);
/* The count records inserted, stamped now, and committed. */
int db_metadata_insert_committed(DB_CONTEXT* ctx, const DbMetadataRow* rows, int32_t count);
/* The records of count ids deleted, without a commit. */
int db_metadata_delete_ids(DB_CONTEXT* ctx, int32_t count, const int32_t* ids);
/* The object's records among *ids kept, in record-id order. */
int db_metadata_keep_ids(DB_CONTEXT* ctx, const DbMetadataObject& object,
                         std::vector<int32_t>* ids);

#endif /* DB_COMMON_DBMETADATA_ROWS_H */
