/*
 * db/sqlserver/dbgetid.cpp
 *    DBMS kind of this database library and the stream accessors of the access layer.
 *
 * INTERFACE ROUTINES
 *    DB_dbms_get_id, DB_sqltype_create_index, db_stream_get_user_name,
 *    db_stream_set_layer_info, db_stream_get_layer_info
 */
#include "db/sqlserver/dbgetid.h"

int DB_dbms_get_id(void)
{
    return 5; /* the kind whose behaviour this library keeps (see the release text) */
}

int DB_sqltype_create_index(void)
{
    return 0;
}

const char* db_stream_get_user_name(DB_STREAM* stream)
{
    return stream != nullptr ? stream->user_name : nullptr;
}

void db_stream_set_layer_info(DB_STREAM* stream, LAYER* layer)
{
    if (stream != nullptr)
        stream->current_layer = layer;
}

LAYER* db_stream_get_layer_info(DB_STREAM* stream)
{
    return stream != nullptr ? stream->current_layer : nullptr;
}
