/*
 * common/pixel_io.h
 *    Reading and writing single raster pixels of every pixel type as doubles.
 *
 * INTERFACE ROUTINES
 *    VXS_pixel_read_<type>   - pixel index of the data -> double
 *    VXS_pixel_write_<type>  - double -> pixel index of the data, rounded and clamped
 *    for <type> 1bit, 4bit, char, uchar, short, ushort, long, ulong, float, double
 *
 * NOTES
 *    Pixels are in host order (decoded tiles). Storage of pixel i:
 *      1bit    bit i of byte i / 8 under mask 0x80 >> (i % 8)
 *      4bit    byte i / 2: high nibble for even i, low nibble for odd i
 *      others  bytes i * size .. i * size + size - 1 (char, uchar 1; short, ushort 2;
 *              long, ulong, float 4; double 8), read and written with memcpy, so the data
 *              need not be aligned
 *    Integer writers round half away from zero, then clamp to the type's range; the clamp is
 *    done on the double, so NaN writes 0 and infinities take the bound. 1bit sets the pixel when
 *    the value is at or above 0 and its rounded value modulo 256 is not 0 (+inf sets it).
 *    float clamps finite values to +-FLT_MAX; float and double keep NaN and infinities.
 *    Readers and writers check nothing else: the caller passes valid data and indices. They
 *    return 0.
 */
#ifndef COMMON_PIXEL_IO_H
#define COMMON_PIXEL_IO_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* The common shapes of the readers and writers, for tables chosen by pixel type. */
typedef int32_t (*VXS_PIXEL_READER)(const void* data, int32_t index, double* value);
typedef int32_t (*VXS_PIXEL_WRITER)(void* data, int32_t index, double value);

ZYLSHARED_API int32_t VXS_pixel_read_1bit(const void* data, int32_t index, double* value);
ZYLSHARED_API int32_t VXS_pixel_write_1bit(void* data, int32_t index, double value);
ZYLSHARED_API int32_t VXS_pixel_read_4bit(const void* data, int32_t index, double* value);
ZYLSHARED_API int32_t VXS_pixel_write_4bit(void* data, int32_t index, double value);
ZYLSHARED_API int32_t VXS_pixel_read_char(const void* data, int32_t index, double* value);
ZYLSHARED_API int32_t VXS_pixel_write_char(void* data, int32_t index, double value);
ZYLSHARED_API int32_t VXS_pixel_read_uchar(const void* data, int32_t index, double* value);
ZYLSHARED_API int32_t VXS_pixel_write_uchar(void* data, int32_t index, double value);
ZYLSHARED_API int32_t VXS_pixel_read_short(const void* data, int32_t index, double* value);
ZYLSHARED_API int32_t VXS_pixel_write_short(void* data, int32_t index, double value);
ZYLSHARED_API int32_t VXS_pixel_read_ushort(const void* data, int32_t index, double* value);
ZYLSHARED_API int32_t VXS_pixel_write_ushort(void* data, int32_t index, double value);
ZYLSHARED_API int32_t VXS_pixel_read_long(const void* data, int32_t index, double* value);
ZYLSHARED_API int32_t VXS_pixel_write_long(void* data, int32_t index, double value);
ZYLSHARED_API int32_t VXS_pixel_read_ulong(const void* data, int32_t index, double* value);
ZYLSHARED_API int32_t VXS_pixel_write_ulong(void* data, int32_t index, double value);
ZYLSHARED_API int32_t VXS_pixel_read_float(const void* data, int32_t index, double* value);
ZYLSHARED_API int32_t VXS_pixel_write_float(void* data, int32_t index, double value);
ZYLSHARED_API int32_t VXS_pixel_read_double(const void* data, int32_t index, double* value);
ZYLSHARED_API int32_t VXS_pixel_write_double(void* data, int32_t index, double value);

ZYL_END_DECLS

#endif /* COMMON_PIXEL_IO_H */
