/*
 * client/clutil.h
 *    Small services of the client library shared with the administration programs.
 *
 * INTERFACE ROUTINES
 *    VXS_get_password - read a password from the terminal without echo
 *    VXS_get_dbms_id  - the DBMS kind of a connection's server, from its release text
 *    VXS_verify_envelope - an envelope that is not inside out
 *    VXS_prepare_coordsys_for_transmission, VXS_rebuild_transmitted_coordsys - the text a
 *                       coordinate system travels as, made before a send and read after a receive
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
#include "zyl_records.h"

struct VX_CONNECTION_STRUCT;

ZYL_BEGIN_DECLS

/* Reads keys from standard input without echo until Ctrl-C, line feed, carriage return or
   length keys; the last key taken becomes the terminator. The number of keys taken, or -1 when
   the terminal mode cannot be set or put back (or for a null buffer or length below 1). */
ZYL81_API int32_t VXS_get_password(char* buffer, int32_t length);

/* The DBMS kind named by the server's release text (1 Oracle ... 5 SQL Server, -1 unknown)
   into *kind; the release look-up's code (kind -1) when it fails. */
ZYL81_API int32_t VXS_get_dbms_id(struct VX_CONNECTION_STRUCT* connection, int32_t* kind);
/* 0; -65 null; -58 minx above maxx or miny above maxy. */
ZYL81_API int32_t VXS_verify_envelope(const VX_ENVELOPE* envelope);
/* The coordinate reference's transmission text, allocated (1024 + 1 bytes) when missing (-13)
   and filled from its coordinate system; a geometry code is mapped. */
ZYL81_API int32_t VXS_prepare_coordsys_for_transmission(COORDREF* coordref);
/* Without a text 0; otherwise the coordinate system is set from the text (a failure is mapped
   and the text kept), then the text is freed. */
ZYL81_API int32_t VXS_rebuild_transmitted_coordsys(COORDREF* coordref);

ZYL_END_DECLS

#endif /* CLIENT_CLUTIL_H */
