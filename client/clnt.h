/*
 * client/clnt.h
 *    The client's list of open connections: whether the process has any, and the two calls the
 *    connection code makes when a connection opens and when it closes.
 *
 * INTERFACE ROUTINES
 *    VXS_any_connections     - 0 when the process has an open connection, else -5
 *    connection_list_add     - puts an opened connection on the list
 *    connection_list_remove  - takes a closing connection off the list
 *
 * NOTES
 *    The list holds connection handles by address only; it never reads or frees them. One
 *    process-wide mutex guards it, and VXS_any_connections reads it under that mutex too, so a
 *    thread that frees the last connection and one that allocates an object never race.
 *    The connection record itself, its creation and its freeing are not built here yet: the
 *    connection code calls these two functions at the end of a successful open and before it
 *    destroys the record.
 */
#ifndef CLIENT_CLNT_H
#define CLIENT_CLNT_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* 0 when the process has at least one open connection, -5 when it has none. */
ZYL81_API int32_t VXS_any_connections(void);

ZYL_END_DECLS

/* Puts `connection` (borrowed; not NULL) at the head of the list. 0, -65 NULL, -13 no memory. A
 * handle already on the list is not added twice. */
int32_t connection_list_add(const void* connection);

/* Takes `connection` off the list; a handle not on it changes nothing. 0. */
int32_t connection_list_remove(const void* connection);

#endif /* CLIENT_CLNT_H */
