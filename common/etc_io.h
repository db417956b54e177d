/*
 * common/etc_io.h
 *    The two small configuration files of an installation's etc directory: "dbinit.zyl", which
 *    sets and removes environment variables before a program connects to the database, and
 *    "services.zyl", which names the instance's TCP service.
 *
 * INTERFACE ROUTINES
 *    Etc_dbinit_set    - apply "dbinit.zyl" to the process environment
 *    Etc_service_get   - the service name from "services.zyl"
 *    Etc_service_port  - the port a line of "services.zyl" gives a service name
 *
 * NOTES
 *    Both files are text lines; a line that begins with "#" or with a slash and a star, and an
 *    empty line, is skipped. "dbinit.zyl": "set NAME=value" sets a variable, "unset NAME"
 *    removes one, other words are ignored; words end at white space, so a value holds no
 *    blank. "services.zyl": the first word of the first line that holds one is the instance's
 *    service name; each line may give its name a port as the system's services file does
 *    ("name port/protocol [aliases]"), so that an installation names its instances' ports
 *    without a change of the system's file. Lines are read 1023 characters at a time.
 *
 *    The environment is changed with setenv and unsetenv (never putenv), which, as any change
 *    of the environment, must not race with other threads reading it.
 */
#ifndef COMMON_ETC_IO_H
#define COMMON_ETC_IO_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Applies <home>/etc/dbinit.zyl. With echo nonzero, or ZYLDBECHO set, prints "\nReading %s:\n\n"
   with the path, each applied line as read, and a final "\n" to standard error. Returns the
   number of "set" lines the environment accepted; -1 when the file cannot be opened or memory
   runs out; -65 for a null home. */
ZYLSHARED_API int32_t Etc_dbinit_set(const char* home, int32_t echo);

/* Copies the service name from <home>/etc/services.zyl into name (size bytes). 0; -1 when the
   file cannot be opened, holds no word, or the word does not fit (name then untouched); -65 for
   a null pointer. */
ZYLSHARED_API int32_t Etc_service_get(const char* home, char* name, int32_t size);

/* The port of service name for protocol (such as "tcp") from a line of <home>/etc/services.zyl
   whose name or one of whose aliases is name and whose second word is "port/protocol", port 1
   to 65535. 0 with *port (host order); -1 when the file cannot be opened or no line gives
   one; -65 for a null pointer. */
ZYLSHARED_API int32_t Etc_service_port(const char* home, const char* name, const char* protocol,
                                       int32_t* port);

ZYL_END_DECLS

#endif /* COMMON_ETC_IO_H */
