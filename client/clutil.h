/*
 * client/clutil.h
 *    Small services of the client library shared with the administration programs.
 *
 * INTERFACE ROUTINES
 *    VXS_get_password - read a password from the terminal without echo
 *    VXS_get_dbms_id  - the DBMS kind behind a connection, from the server's release text
 *
 * NOTES
 *    The terminal's own signal keys are switched off while the password is read, so Ctrl-C
 *    arrives as a key: the terminal mode is put back before the process ends ("\nQuit\n",
 *    status 1). A SIGTERM or SIGHUP that arrives meanwhile also puts the mode back first.
 */
#ifndef CLIENT_CLUTIL_H
#define CLIENT_CLUTIL_H

#include <stdint.h>

#include "vx_connection.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Reads keys from standard input without echo until Ctrl-C, line feed, carriage return or
   length keys; the last key taken becomes the terminator. The number of keys taken, or -1 when
   the terminal mode cannot be set or put back (or for a null buffer or length below 1). */
ZYL81_API int32_t VXS_get_password(char* buffer, int32_t length);

/* The DBMS kind named by the release text of the connection's server (1 Oracle ... 8); -1 in
   *kind for a text naming none, and on a failure of VX_connection_get_release (returned). */
ZYL81_API int32_t VXS_get_dbms_id(VX_CONNECTION connection, int32_t* kind);

ZYL_END_DECLS

#endif /* CLIENT_CLUTIL_H */
