/*
 * common/comp_ftr.h
 *    The compressed feature: the byte string in which every shape travels and is stored, with
 *    its variable-length integers (varLONG).
 *
 * INTERFACE ROUTINES
 *    VXS_encode_varLONG      - writes one varLONG
 *    VXS_decode_varLONG      - reads one varLONG
 *    VXS_size_varLONG_array  - bytes an array of values takes as varLONGs
 *
 * NOTES
 *    varLONG, a signed 32-bit value in 1 to 5 bytes:
 *      first byte   bit 7 another byte follows, bit 6 negative, bits 0-5 the magnitude's low 6 bits
 *      next bytes   bit 7 another byte follows, bits 0-6 the next 7 bits of the magnitude
 *    Magnitudes below 64 take one byte, below 8192 two, below 2^20 three, below 2^27 four, else
 *    five. Zero is the single byte 00. -2^31 has no encoding (its magnitude does not fit).
 */
#ifndef COMMON_COMP_FTR_H
#define COMMON_COMP_FTR_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Writes value as a varLONG at out (room for 5 bytes) and returns the position after it; NULL,
 * writing nothing, for -2^31. */
ZYLSHARED_API unsigned char* VXS_encode_varLONG(int32_t value, unsigned char* out);

/* Reads one varLONG at in into *value and returns the position after it. It reads at most 5
 * bytes; NULL (and *value 0) for a varLONG longer than 5 bytes or a magnitude above 2^31 - 1.
 * The caller guarantees that the bytes up to the end of the value are readable. */
ZYLSHARED_API unsigned char* VXS_decode_varLONG(const unsigned char* in, int32_t* value);

/* The bytes that count values take as varLONGs (0 for a count of 0 or below). */
ZYLSHARED_API int32_t VXS_size_varLONG_array(const int32_t* values, int32_t count);

ZYL_END_DECLS

#endif /* COMMON_COMP_FTR_H */
