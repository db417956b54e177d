/*
 * client/clutil.h
 *    Small services of the client library shared with the administration programs.
 *
 * INTERFACE ROUTINES
 *    VXS_get_password                  - read a password from the terminal without echo
 *    VXS_get_dbms_id                   - the DBMS kind of a connection from its release text
 *    VXS_clntgetchar, VXS_copy_env_var, VXS_alloc_and_copy_env_var - environment look-ups
 *    VXS_copy_env_var_from_list        - a value from a list of "NAME=VALUE" texts
 *    VXS_parse_spatial_index_parameters - the kind and sizes of a spatial-index text
 *    VXS_verify_envelope               - an envelope that is not inside out
 *    VXS_check_identifier              - a name that may go into a statement as it is
 *    VXS_init_column_bind_info         - binding entries, every one unbound
 *    VXS_prepare_coordsys_for_transmission, VXS_rebuild_transmitted_coordsys - the text a
 *                                      coordinate system travels as, made before a send and
 *                                      read after a receive
 *    VXS_Mutex_Create, VXS_Mutex_Destroy, VXS_Mutex_Lock, VXS_Mutex_TryLock, VXS_Mutex_UnLock
 *                                      - mutex records
 *    VXS_ThreadLock_Create, VXS_ThreadLock_Destroy, VXS_ThreadLock_Check
 *                                      - a lock its creating thread holds while it lives
 *
 * NOTES
 *    The terminal's own signal keys are switched off while the password is read, so Ctrl-C
 *    arrives as a key: the terminal mode is put back before the process ends ("\nQuit\n",
 *    status 1). A SIGTERM or SIGHUP that arrives meanwhile also puts the mode back first.
 */
#ifndef CLIENT_CLUTIL_H
#define CLIENT_CLUTIL_H

#include <stdint.h>

#include "vx_connection.h" /* VX_CONNECTION */
#include "zyl_export.h"
#include "zyl_records.h"  /* VX_ENVELOPE */

ZYL_BEGIN_DECLS

/* Reads keys from standard input without echo until Ctrl-C, line feed, carriage return or
   length keys; the last key taken becomes the terminator. The number of keys taken, or -1 when
   the terminal mode cannot be set or put back (or for a null buffer or length below 1). */
ZYL81_API int32_t VXS_get_password(char* buffer, int32_t length);

/* The DBMS kind the connection's release text names (1 Oracle, 2 Informix, 3 Sybase, 4 DB2,
   5 SQL Server, 6 MapQuill, 7 Informix/UDO, 8 DB2 extended, -1 any other); the connection's
   code (kind -1) when its release cannot be read. */
ZYL81_API int32_t VXS_get_dbms_id(VX_CONNECTION connection, int32_t* kind);

/* The value of a variable, or null (null and empty names: null). */
ZYL81_API const char* VXS_clntgetchar(const char* name);
/* The value into buffer (which must hold it); -65 for a null buffer or an unset variable. */
ZYL81_API int32_t VXS_copy_env_var(char* buffer, const char* name);
/* A fresh copy of the value (freed with free); *out must be null. 0, -13, -65. */
ZYL81_API int32_t VXS_alloc_and_copy_env_var(char** out, const char* name);
/* The text after the first "=" of the first entry whose name (at most 31 characters, letter
   case ignored) is name, into buffer (which must hold it). 0; -1 not found; -65 null buffer or
   name; -66 a count of 0 or less. */
ZYL81_API int32_t VXS_copy_env_var_from_list(char* buffer, const char* name, int32_t count,
                                             char* const* list);

/* Spatial-index kinds of VXS_parse_spatial_index_parameters. */
#define VXS_SPIDX_GRID 1
#define VXS_SPIDX_DBTUNE 0
#define VXS_SPIDX_NONE (-1)
#define VXS_SPIDX_RTREE (-2)
#define VXS_SPIDX_FIXED_QUADTREE (-3)
#define VXS_SPIDX_HYBRID_QUADTREE (-4)
#define VXS_SPIDX_INVALID (-5)

/* "kind[,n1[,n2[,n3]]]": the kind by keyword (any beginning of GRID, MULTI_GRID, DBTUNE, NONE,
   RTREE, FIXED, FIXED_QUADTREE, HYBRID, HYBRID_QUADTREE; prefixes SPIDX_, SP_IDX_,
   SPATIAL_INDEX_ dropped) or by number (above 0: the first grid size), then its numbers.
   0; -66 empty text; -65 null outputs; -318 an unknown kind; -317 a number that does not read
   or more or fewer numbers than the kind takes. Texts of 1024 characters or more: -66. */
ZYL81_API int32_t VXS_parse_spatial_index_parameters(void* unused, const char* text,
                                                     int32_t* kind, double* first,
                                                     double* second, double* third);

/* 0; -65 null; -58 minimum above maximum in x or y. */
ZYL81_API int32_t VXS_verify_envelope(const VX_ENVELOPE* envelope);

/* 0 when every dot-separated part of name is a regular identifier (a letter, "_" or a byte
   above 127 first, then also digits and "$"; 1 to 63 bytes), else -322; -65 for null. Names
   that go into statements the client builds pass this first. */
ZYL81_API int32_t VXS_check_identifier(const char* name);

/* The coordinate reference's transmission text, allocated (1024 + 1 bytes) when missing (-13)
   and filled from its coordinate system; a geometry code is mapped. */
struct CLSTREAM_BINDING;
/* Sets each of count entries unbound (state 0, no data, no indicator). */
void VXS_init_column_bind_info(int16_t count, struct CLSTREAM_BINDING* bindings);
ZYL81_API int32_t VXS_prepare_coordsys_for_transmission(COORDREF* coordref);
/* Without a text 0; otherwise the coordinate system is set from the text (a failure is mapped
   and the text kept), then the text is freed. */
ZYL81_API int32_t VXS_rebuild_transmitted_coordsys(COORDREF* coordref);

/* Mutex records: recursive, robust mutexes of the process (a holder whose thread ended leaves
   the mutex to the next locker, which hears 100). VXS_MUTEX_TRYABLE marks a record that takes
   VXS_Mutex_TryLock; without it the record is a plain critical section. */
#define VXS_MUTEX_TRYABLE 0x1
#define VXS_MUTEX_UNAVAILABLE 0x400 /* every operation succeeds doing nothing */
#define VXS_MUTEX_ABANDONED 100
#define VXS_MUTEX_HELD_ELSEWHERE 101
typedef struct VXS_MUTEX VXS_MUTEX;
typedef struct VXS_THREAD_LOCK VXS_THREAD_LOCK;

/* 0 and the record; -13 without memory; -109 when the mutex cannot be made (*record null). */
ZYL81_API int32_t VXS_Mutex_Create(int32_t flags, void* unused, VXS_MUTEX** record);
/* 0; -65 null. Frees the record. */
ZYL81_API int32_t VXS_Mutex_Destroy(VXS_MUTEX* record);
/* 0; 100 (its holder ended; now held); -1 failure; -65 null. */
ZYL81_API int32_t VXS_Mutex_Lock(VXS_MUTEX* record);
/* 0; 100; 101 held by another thread; -1; -65 null; -66 a record without VXS_MUTEX_TRYABLE. */
ZYL81_API int32_t VXS_Mutex_TryLock(VXS_MUTEX* record);
/* 0; -1 (not held by this thread); -65 null. */
ZYL81_API int32_t VXS_Mutex_UnLock(VXS_MUTEX* record);

/* A lock held by the calling thread until the lock is destroyed or the thread ends. 0, -13,
   -109. */
ZYL81_API int32_t VXS_ThreadLock_Create(VXS_THREAD_LOCK** lock);
/* 0 (the caller created it, or it is not supported); 1 another live thread holds it; -1 its
   thread has ended; -2 an error or null. */
ZYL81_API int32_t VXS_ThreadLock_Check(VXS_THREAD_LOCK* lock);
/* 0; -65 null; -66 while another live thread holds it (the record stays). */
ZYL81_API int32_t VXS_ThreadLock_Destroy(VXS_THREAD_LOCK* lock);

ZYL_END_DECLS

#endif /* CLIENT_CLUTIL_H */
