/*
 * common/name_check.h
 *    The character and length rule of the short names the system hands out and accepts.
 *
 * INTERFACE ROUTINES
 *    VXS_name_check  - 0 when a name of a kind is acceptable, else -1
 *
 * NOTES
 *    This rule only says whether a name is well formed; it does not make a name safe to write
 *    unquoted into SQL text (that is the database layer's identifier check).
 */
#ifndef COMMON_NAME_CHECK_H
#define COMMON_NAME_CHECK_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* 0 when name is acceptable for kind, else -1. Kind 1: 1 to 32 characters of letters, digits,
 * '_', '-' or characters with the high bit set. Any other kind: 1 to 14 characters of letters,
 * digits, '_' or '-'. A NULL name is refused. */
ZYLSHARED_API int32_t VXS_name_check(const char* name, /* NUL-terminated name */
                                     int32_t kind);    /* 1, or any other kind */

ZYL_END_DECLS

#endif /* COMMON_NAME_CHECK_H */
