/*
 * include/vx_codes.h
 *    The result codes of the interface as named constants, made from the table in vx_codes.def.
 *
 * NOTES
 *    Every operation of the public, database and channel interfaces returns one of these as a
 *    32-bit int: VX_SUCCESS (0), an error (-1 to VX_LAST_ERROR_CODE) or a warning
 *    (VX_FIRST_WARNING_CODE to VX_LAST_WARNING_CODE; a warning is returned like an error, but the
 *    operation did what it could). The error text of each code stands beside it in vx_codes.def.
 *    The codes are enumerators, so they are plain int constants in C and in C++.
 */
#ifndef VX_CODES_H
#define VX_CODES_H

enum {
#define VX_CODE_ERROR(code, name, text) name = (code),
#define VX_CODE_UNUSED(code, text)
#define VX_CODE_WARNING(code, name, text) name = (code),
#include "vx_codes.def"
#undef VX_CODE_ERROR
#undef VX_CODE_UNUSED
#undef VX_CODE_WARNING

    VX_LAST_ERROR_CODE = -326,    /* the error codes run from -1 down to this one */
    VX_FIRST_WARNING_CODE = -1000, /* the warning codes run from this one ... */
    VX_LAST_WARNING_CODE = -1012   /* ... down to this one */
};

#endif /* VX_CODES_H */
