/*
 * comm/xdrmemio.h
 *    Single values through an XDR stream that the caller owns, with no record handling: memory
 *    streams over a transfer block, socket record streams and files alike.
 *
 * INTERFACE ROUTINES
 *    XDRMEM_write_long,   XDRMEM_read_long    - int32 (xdr_int)
 *    XDRMEM_write_ulong,  XDRMEM_read_ulong   - uint32 (xdr_u_int)
 *    XDRMEM_write_float,  XDRMEM_read_float   - 4-byte float
 *    XDRMEM_write_lfloat, XDRMEM_read_lfloat  - 8-byte double
 *    XDRMEM_write_short,  XDRMEM_read_short   - int16 as 4 bytes, sign-extended
 *    XDRMEM_write_string, XDRMEM_read_string  - a string of at most 4096 characters
 *    XDRMEM_write_date,   XDRMEM_read_date    - the nine fields of a broken-down time
 *    XDRMEM_write_block,  XDRMEM_read_block   - raw bytes padded to a multiple of 4
 *    XDRMEM_feature                           - a shape's fixed part and points, either way
 *
 * NOTES
 *    Every operation turns the stream to its direction first (a read to decoding, a write to
 *    encoding; nothing else changes), calls the value's filter and returns 0, or -1 when the
 *    filter or the stream fails; a failed operation may have moved the stream by the part of
 *    the value it coded.
 *
 *    Raw block of n bytes: the n bytes, then 4 - n % 4 zero bytes when n is not a multiple of 4
 *    (5 bytes take 8, 8 bytes take 8); no length travels. The reader drops the padding.
 */
#ifndef COMM_XDRMEMIO_H
#define COMM_XDRMEMIO_H

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "geom/qmgeom.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

ZYLSHARED_API int32_t XDRMEM_write_long(XDR* xdrs, int32_t value);
ZYLSHARED_API int32_t XDRMEM_read_long(XDR* xdrs, int32_t* value);
ZYLSHARED_API int32_t XDRMEM_write_ulong(XDR* xdrs, uint32_t value);
ZYLSHARED_API int32_t XDRMEM_read_ulong(XDR* xdrs, uint32_t* value);
ZYLSHARED_API int32_t XDRMEM_write_float(XDR* xdrs, float value);
ZYLSHARED_API int32_t XDRMEM_read_float(XDR* xdrs, float* value);
ZYLSHARED_API int32_t XDRMEM_write_lfloat(XDR* xdrs, double value);
ZYLSHARED_API int32_t XDRMEM_read_lfloat(XDR* xdrs, double* value);
ZYLSHARED_API int32_t XDRMEM_write_short(XDR* xdrs, int16_t value);
ZYLSHARED_API int32_t XDRMEM_read_short(XDR* xdrs, int16_t* value);

/* The writer needs a text (not null) of at most 4096 characters. The reader writes the text and
   its terminator into buffer, which holds capacity bytes, and refuses a text of more than 4096
   characters or of capacity characters or more. */
ZYLSHARED_API int32_t XDRMEM_write_string(XDR* xdrs, const char* text);
ZYLSHARED_API int32_t XDRMEM_read_string(XDR* xdrs, char* buffer, int32_t capacity);

/* The reader sets the caller's whole date record to zero first, so a failure half-way leaves 0
   in the fields not yet decoded. */
ZYLSHARED_API int32_t XDRMEM_write_date(XDR* xdrs, const struct tm* date);
ZYLSHARED_API int32_t XDRMEM_read_date(XDR* xdrs, struct tm* date);

/* n raw bytes and their padding; -1 for a negative n. */
ZYLSHARED_API int32_t XDRMEM_write_block(XDR* xdrs, const void* bytes, int32_t n);
ZYLSHARED_API int32_t XDRMEM_read_block(XDR* xdrs, void* bytes, int32_t n);

/* A shape's fixed part, then its points, Z values and measures, in the direction of the stream.
   Nothing is allocated: a decoding caller's shape must have arrays with room (allocated) for
   the points that arrive, else -1. Z values or measures that arrive for a shape without such an
   array are read and dropped; a shape whose array receives none gets zeros. The shape keeps its
   own array and coordinate-reference pointers; a failure leaves the shape's fields as they were
   and returns the stream to where the shape began. */
ZYLSHARED_API int32_t XDRMEM_feature(FEATURE_STRUCT* shape, XDR* xdrs);

ZYL_END_DECLS

#endif /* COMM_XDRMEMIO_H */
