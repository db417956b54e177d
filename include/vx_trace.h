/*
 * include/vx_trace.h
 *    The API trace: a text record of every public call, written to a file of the caller's choice.
 *
 * INTERFACE ROUTINES
 *    VX_trace_on   - open the trace file and start tracing with a mode
 *    VX_trace_off  - stop tracing and close the trace file
 *
 * NOTES
 *    The mode is a word of the VX_TRACE_ bits below. Tracing also starts at VX_connection_create
 *    when the environment variable ZYLTRACELOC names a file; ZYLTRACEMODE then holds the letters
 *    B, V, M, H and F (either case) of the bits, and the mode is 26 (V, H and F) when it is unset.
 *    The trace file is created with mode 0600 and appended to: it receives where clauses,
 *    attribute values and user names (never a password).
 */
#ifndef VX_TRACE_H
#define VX_TRACE_H

#include <stdint.h>

#include "zyl_export.h"

#define VX_TRACE_API_BRIEF   1  /* B: function names only */
#define VX_TRACE_API_VERBOSE 2  /* V: arguments before the call, outputs and result after it */
#define VX_TRACE_TIME_MS     4  /* M: time stamps of minutes and seconds */
#define VX_TRACE_TIME_HMS    8  /* H: time stamps of hours, minutes and seconds (wins over M) */
#define VX_TRACE_FLUSH       16 /* F: the file is flushed after each half of every record */

ZYL_BEGIN_DECLS

/* 0; -65 null path; -66 mode 0; -215 tracing is on; -79 the file cannot be opened; -1 the trace
   lock cannot be made. */
ZYL81_API int32_t VX_trace_on(const char* path, int32_t mode);
/* 0; -216 tracing is off. */
ZYL81_API int32_t VX_trace_off(void);

ZYL_END_DECLS

#endif /* VX_TRACE_H */
