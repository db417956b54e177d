/*
 * client/clutil.h
 *    Small services of the client library shared with the administration programs.
 *
 * INTERFACE ROUTINES
 *    VXS_get_password - read a password from the terminal without echo
 *
 * NOTES
 *    The terminal's own signal keys are switched off while the password is read, so Ctrl-C
 *    arrives as a key: the terminal mode is put back before the process ends ("\nQuit\n",
 *    status 1). A SIGTERM or SIGHUP that arrives meanwhile also puts the mode back first.
 */
#ifndef CLIENT_CLUTIL_H
#define CLIENT_CLUTIL_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Reads keys from standard input without echo until Ctrl-C, line feed, carriage return or
   length keys; the last key taken becomes the terminator. The number of keys taken, or -1 when
   the terminal mode cannot be set or put back (or for a null buffer or length below 1). */
ZYL81_API int32_t VXS_get_password(char* buffer, int32_t length);

ZYL_END_DECLS

#endif /* CLIENT_CLUTIL_H */
