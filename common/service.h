/*
 * common/service.h
 *    The "services" of instances: each instance's listener run as a background program, made,
 *    removed, started, stopped and asked for its state here, and the event log of services.
 *
 * INTERFACE ROUTINES
 *    VXS_CreateService         - define a service (program, account) and its event source
 *    VXS_DeleteService         - remove a service's definition and its event source
 *    VXS_QueryServiceStatus    - the name of a service's state
 *    VXS_start_service         - start a service's program in the background
 *    VXS_stop_service          - ask a running service to stop
 *    VXS_SetServiceDependency  - make a service depend on the database service of a data source
 *    VXS_LogEvent              - report an event of a service
 *    VXS_ServiceStarted        - the service's program: tell that it runs (hold its pid file)
 *    VXS_ServiceEnded          - the service's program: give its pid file up
 *    VXS_WriteStartPassword    - put the scrambled start password on a program's input
 *    VXS_ReadStartPassword     - the service's program: take it from its standard input
 *
 * NOTES
 *    A service is defined under the registry key "SYSTEM\CurrentControlSet\Services\<name>"
 *    (platform/registry_file.h): DisplayName, ImagePath (the program), DependOnService,
 *    ObjectName (the account, ".\name" for a local one; "LocalSystem" runs as the starter),
 *    Start 2 (automatic), Type 0x10 (own process), ErrorControl 1. No password is stored: an
 *    account other than the caller's can be named only by root, after its password is
 *    verified, and the program is then started as that account by root.
 *
 *    Running: the program is started detached (a session of its own, not the starter's child)
 *    with the arguments program and home directory, ZYLHOME set to the home directory, and the
 *    scrambled password (common/zylcrypt.h) on its standard input, never on the command line.
 *    There it travels as the scrambled text is made to travel: its bytes (1 to 255, any of them
 *    may be a line end) ended by its terminating zero, which no scrambled byte can be; a start
 *    without a password gives an input that ends at once. The program takes it with
 *    VXS_ReadStartPassword and calls VXS_ServiceStarted, which holds the pid file
 *    "<ZYLHOME>/etc/<service>.pid" under a lock (platform/pid_file.h) for the program's life:
 *    a service runs exactly while that lock is held. A stop is SIGTERM to the lock's holder.
 *
 *    States: SERVICE_RUNNING while the lock is held, else SERVICE_STOPPED; the pending and
 *    paused states of the Windows list do not occur (a start returns once the service runs or
 *    has failed, and services are not paused).
 *
 *    Results: 0; -1; the negative result codes named below; or a system error number as the
 *    service control manager would give it, so that callers tell the cases apart: 5 access
 *    denied (the definitions cannot be written, or a start as another account without root),
 *    1053 no answer within 30 s of a start, 1060 no such service, 1069 the account's password
 *    was wrong, 1073 the service exists already, 1722 a manager of another host (none can be
 *    reached from here). Events go to syslog(3) with the source as identity.
 */
#ifndef COMMON_SERVICE_H
#define COMMON_SERVICE_H

#include <stddef.h>
#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

#define VXS_SERVICES_KEY "SYSTEM\\CurrentControlSet\\Services"

/* System error numbers of the service functions. */
#define VXS_ERROR_ACCESS_DENIED 5
#define VXS_ERROR_SERVICE_REQUEST_TIMEOUT 1053
#define VXS_ERROR_SERVICE_DOES_NOT_EXIST 1060
#define VXS_ERROR_SERVICE_LOGON_FAILED 1069
#define VXS_ERROR_SERVICE_EXISTS 1073
#define VXS_ERROR_SERVER_UNAVAILABLE 1722

/* Event types (VXS_LogEvent) and the events of the service functions. */
#define VXS_EVENT_ERROR 1
#define VXS_EVENT_WARNING 2
#define VXS_EVENT_INFORMATION 4
#define VXS_EVENT_SERVICE_CREATED 100
#define VXS_EVENT_SERVICE_DELETED 101
#define VXS_EVENT_SERVICE_DELETE_FAILED 102
#define VXS_EVENT_SERVICE_STARTED 105
#define VXS_EVENT_SERVICE_STOPPED 108

/* Defines service_name running program (an absolute path) as account (null, "" or
   "LocalSystem": the starter's identity; a name without a backslash is ".\name"; another
   account needs root and its password). dependencies: null, or names each ended by a NUL with
   an empty name at the end. Registers the event source and reports event 100. 0; 1073; 5;
   1069 for an unknown account or a wrong password; -1 with the event source's failure. */
ZYLSHARED_API int32_t VXS_CreateService(const char* service_name, const char* display_name,
                                        const char* program, const char* dependencies,
                                        const char* account, const char* password);

/* Removes the definition; reports event 101 and returns the result of removing the event
   source. A failure reports event 102, prints "error opening SCManager\n" and returns the
   system error (1060 for no such service). A running service keeps running. */
ZYLSHARED_API int32_t VXS_DeleteService(const char* service_name);

/* Writes "SERVICE_RUNNING" or "SERVICE_STOPPED" into text (at least 32 bytes). 0; -1 when the
   service does not exist or cannot be asked. */
ZYLSHARED_API int32_t VXS_QueryServiceStatus(const char* service_name, char* text);

/* Starts the service on host (null, "", ".", "localhost", "127.0.0.1" or this host's name;
   another host gives 1722) with home (null: "") and the password scrambled (null: none) on its
   input. 0 once it runs (event 105); -209 when it runs already; a negative code of the
   scrambler; -65 for a password whose scrambled text with its zero exceeds VXS_START_TEXT_MAX;
   -1 with "%s service failed during initialization.\n" and "Please check event log or error
   log files.\n" when it ends before it runs; 1060, 5, 1069, 1053 or another system error. */
ZYLSHARED_API int32_t VXS_start_service(const char* host, const char* service_name,
                                        const char* home, const char* password);

/* Asks the running service to stop (event 108). 0; -65 null name; -1 when the service does not
   exist, with "ZYL service %s is already stopped\n" when it is not running, or with "Couldn't
   stop %s service(%d)\n" when the request fails. */
ZYLSHARED_API int32_t VXS_stop_service(const char* service_name);

/* Makes the service depend on "MSSQL$<part after the first backslash>" of data_source, or on
   "MSSQLServer" when it has none; nothing changes when it depends on it already. 0 or the
   system error. */
ZYLSHARED_API int32_t VXS_SetServiceDependency(const char* service_name,
                                               const char* data_source);

/* Reports event_id of type to syslog with the strings given (nulls left out). The first call
   names the source for the process; later calls use it. */
ZYLSHARED_API void VXS_LogEvent(int32_t type, int32_t event_id, const char* source,
                                const char* string1, const char* string2, const char* string3);

/* In the service's own program: holds "<ZYLHOME>/etc/<service>.pid" until VXS_ServiceEnded or
   the end of the process. 0; -209 when another process holds it; -106 without ZYLHOME; -1 on
   another failure. */
ZYLSHARED_API int32_t VXS_ServiceStarted(const char* service_name);

/* Gives the pid file of VXS_ServiceStarted up (removed, lock dropped). 0; -1 when it is not
   held by this process. */
ZYLSHARED_API int32_t VXS_ServiceEnded(const char* service_name);

/* Bytes of the longest start text with its zero: what one pipe holds before the program reads
   (a pipe holds at least one page), so the start never waits for its program. */
#define VXS_START_TEXT_MAX 4096

/* Writes the scrambled text with its terminating zero to fd. 0; -65 for a null text or one of
   VXS_START_TEXT_MAX bytes or more; -1 with errno when the write fails. */
ZYLSHARED_API int32_t VXS_WriteStartPassword(int fd, const char* scrambled);

/* In the service's program: reads the start text from fd (standard input: 0) up to and with its
   zero, and nothing beyond, into scrambled (size bytes; VXS_START_TEXT_MAX hold any). Returns
   its length, for VXS_string_net2mem; 0 with an empty text when the input ended at once (a start
   without a password); -65 for a null buffer or size 0; -66 when the input ends inside a text
   or the text does not fit; -1 with errno when the read fails. A failure leaves scrambled
   empty. */
ZYLSHARED_API int32_t VXS_ReadStartPassword(int fd, char* scrambled, size_t size);

ZYL_END_DECLS

#ifdef __cplusplus
#include <string>
namespace zyl {
// The text VXS_LogEvent sends for an event.
std::string event_log_text(int32_t event_id, const char* string1, const char* string2,
                           const char* string3);
}  // namespace zyl
#endif

#endif /* COMMON_SERVICE_H */
