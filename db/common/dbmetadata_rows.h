/*
 * db/common/dbmetadata_rows.h
 *    The records both database libraries' metadata modules take: the object whose records a
 *    delete may take, and one record to insert.
 */
#ifndef DB_COMMON_DBMETADATA_ROWS_H
#define DB_COMMON_DBMETADATA_ROWS_H

#include <cstdint>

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

#endif /* DB_COMMON_DBMETADATA_ROWS_H */
