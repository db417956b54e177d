/*
 * comm/reentrant.h
 *    Host, service and local-time look-ups that are safe to call from several threads at once.
 *
 * INTERFACE ROUTINES
 *    VXS_GetHostByName - the host record of a host name (IPv4)
 *    VXS_GetHostByAddr - the host record of an IPv4 address
 *    VXS_GetServByName - the service record of a service name, "port:N" or "N"
 *    VXS_localtime     - a time value as broken-down local time in the caller's record
 *
 * NOTES
 *    No look-up holds a lock. The host records, and the service records that the system finds,
 *    live in storage of the calling thread: valid until that thread's next look-up of the same
 *    kind, never freed by the caller, never seen by another thread. A host record has family
 *    AF_INET, address length 4, no aliases, and its addresses in network byte order.
 */
#ifndef COMM_REENTRANT_H
#define COMM_REENTRANT_H

#include <netdb.h>
#include <time.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/*
 * VXS_GetHostByName
 *    Returns the host record of a host name (or dotted IPv4 text), or NULL when the name is NULL
 *    or the system knows no IPv4 address for it. buffer and result are not used.
 */
ZYLSHARED_API struct hostent* VXS_GetHostByName(const char* name,        /* host name */
                                                char* buffer,            /* unused */
                                                struct hostent* result); /* unused */

/*
 * VXS_GetHostByAddr
 *    The same for a 4-byte IPv4 address in network byte order; NULL when the address is NULL or
 *    the system knows no name for it. buffer and result are not used.
 */
ZYLSHARED_API struct hostent* VXS_GetHostByAddr(const void* address,     /* 4 bytes */
                                                char* buffer,            /* unused */
                                                struct hostent* result); /* unused */

/*
 * VXS_GetServByName
 *    Returns the service record of a service name for a protocol, or NULL.
 *    "port:N" (any case) with N from 1 to 65535 gives port N without asking the system; otherwise
 *    the system's record is returned (thread storage, see NOTES); a name the system does not know
 *    that is itself a number from 1 to 65535 gives that port. Built records are made in result:
 *    s_name and s_proto point at the caller's name and protocol, s_port is the port in network
 *    byte order, and there are no aliases. NULL as well when name or protocol is NULL, or when a
 *    record must be built and result is NULL.
 */
ZYLSHARED_API struct servent* VXS_GetServByName(const char* name,        /* service name */
                                                const char* protocol,    /* "tcp", "udp" */
                                                struct servent* result,  /* out: built record */
                                                char* buffer);           /* unused */

/*
 * VXS_localtime
 *    Converts *time to local broken-down time and copies it into out (seconds, minutes, hours,
 *    day of month, month, year since 1900, day of week, day of year, daylight-saving flag).
 *    Returns out; NULL, with out unchanged, when an argument is NULL or the time cannot be
 *    converted.
 */
ZYLSHARED_API struct tm* VXS_localtime(const time_t* time, /* seconds since 1970 */
                                       struct tm* out);    /* out: the caller's record */

ZYL_END_DECLS

#endif /* COMM_REENTRANT_H */
