/*
 * db/oracle/dbinsert_update_shape.cpp
 *    Where-clause updates that bring a new shape (see dbinsert_update.h).
 *
 * NOTES
 *    The new shape is written with the feature-table updates: until they are, these updates
 *    answer -1008 and change nothing.
 */
#include "db/oracle/dbinsert_update.h"

#include "db/oracle/dbstream.h"
#include "vx_codes.h"

int db_update_where_shapes(DB_STREAM*)
{
    return VX_DBMS_NOT_SUPPORTED;
}
