/*
 * db/sqlserver/dbgetid.h
 *    The database stream record as far as the access layer reads it, its accessors, and the
 *    DBMS kind of this database library.
 *
 * INTERFACE ROUTINES
 *    DB_dbms_get_id           - 5: the DBMS kind whose behaviour this library keeps
 *    DB_sqltype_create_index  - 0: spatial-type indexes do not exist here
 *    db_stream_get_user_name, db_stream_set_layer_info, db_stream_get_layer_info
 *
 * NOTES
 *    DB_STREAM: the fields the access layer relies on come first; the stream functions add the
 *    query and write state. The user name is borrowed from the caller of the stream's creation
 *    and must outlive the stream; the current layer is borrowed from the layer cache.
 */
#ifndef DB_SQLSERVER_DBGETID_H
#define DB_SQLSERVER_DBGETID_H

#include <cstdint>

#include "zyl_records.h"
#include "zyl_export.h"

struct DB_CONTEXT;
typedef struct LAYER LAYER;

struct DB_STREAM {
    const char* user_name;      /* default owner of unqualified names; borrowed */
    char stream_name[16];
    LAYER* current_layer;       /* borrowed from the layer cache */
    int32_t operation_mode;     /* 0 none, 1 insert, 2 update, 3 query */
    VX_ERROR error;             /* the stream's extended error */
    DB_CONTEXT* context;        /* the connection the stream belongs to */
};

const char* db_stream_get_user_name(DB_STREAM* stream);
void db_stream_set_layer_info(DB_STREAM* stream, LAYER* layer);
LAYER* db_stream_get_layer_info(DB_STREAM* stream);

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_dbms_get_id(void);
ZYLSQLSRVR81_API int DB_sqltype_create_index(void);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBGETID_H */
