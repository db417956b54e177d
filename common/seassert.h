/*
 * common/seassert.h
 *    The assertion stop: report a failed condition and end the process.
 *
 * INTERFACE ROUTINES
 *    _VX_Assert  - flushes all output, reports the condition and its line, aborts
 */
#ifndef COMMON_SEASSERT_H
#define COMMON_SEASSERT_H

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Flushes every output stream, writes "\n\nAssertion failed: <condition> line: <line>\n\n" to
 * standard error and aborts. Never returns. */
ZYLSHARED_API __attribute__((noreturn)) void _VX_Assert(const char* condition, /* failed condition */
                                                          unsigned int line); /* source line */

ZYL_END_DECLS

#endif /* COMMON_SEASSERT_H */
