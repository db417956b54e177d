/*
 * common/zip.h
 *    Thin wrappers around zlib: one stream record per direction, reused for every tile.
 *
 * INTERFACE ROUTINES
 *    VXS_deflate_init  - a new deflate stream at the default level
 *    VXS_inflate_init  - a new inflate stream
 *    VXS_deflate_end   - end and free a deflate stream
 *    VXS_inflate_end   - end and free an inflate stream
 *    VXS_deflate       - compress a whole buffer in one call, then reset the stream
 *    VXS_inflate       - decompress a whole buffer in one call, then reset the stream
 *
 * NOTES
 *    A stream record holds its kind (1 deflate, 0 inflate) and the zlib stream; the record is
 *    opaque to callers. It is made by an _init call and freed by the matching _end call, which
 *    frees it even when zlib reports an error. Compressed data is zlib's format (RFC 1950).
 *    zlib failures are printed through VXS_print_debug ("ZLIB deflate error: %d\n", ...) and
 *    returned as -1; the target and its size are then left as they were.
 */
#ifndef COMMON_ZIP_H
#define COMMON_ZIP_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

typedef struct VXS_ZIP_STREAM VXS_ZIP_STREAM;

/* A new stream in *stream (free with the matching _end); -65 without stream, -1 when zlib
 * refuses (the installed zlib's version is checked), -999 without memory. */
ZYLSHARED_API int32_t VXS_deflate_init(VXS_ZIP_STREAM** stream);
ZYLSHARED_API int32_t VXS_inflate_init(VXS_ZIP_STREAM** stream);

/* Ends the zlib stream and frees the record; -66 for a null record or one of the other kind,
 * -1 when zlib reports an error (the record is freed all the same). */
ZYLSHARED_API int32_t VXS_deflate_end(VXS_ZIP_STREAM* stream);
ZYLSHARED_API int32_t VXS_inflate_end(VXS_ZIP_STREAM* stream);

/*
 * Compresses (deflate) or decompresses (inflate) the source_length bytes of source into
 * target, which holds *target_size bytes; on success *target_size becomes the length written.
 * 0; -66 for a null record or one of the other kind, or a negative size; -65 for a null
 * buffer or size; -1 when zlib fails or the result does not fit the target. The stream is
 * reset for the next call either way.
 */
ZYLSHARED_API int32_t VXS_deflate(VXS_ZIP_STREAM* stream, void* target, int32_t* target_size,
                                  const void* source, int32_t source_length);
ZYLSHARED_API int32_t VXS_inflate(VXS_ZIP_STREAM* stream, void* target, int32_t* target_size,
                                  const void* source, int32_t source_length);

ZYL_END_DECLS

#endif /* COMMON_ZIP_H */
