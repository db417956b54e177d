/*
 * common/zip.cpp
 *    Thin wrappers around zlib: one stream record per direction, reused for every tile.
 *
 * INTERFACE ROUTINES
 *    See common/zip.h.
 *
 * NOTES
 *    Each call runs zlib once with Z_FINISH and requires Z_STREAM_END: the whole source in,
 *    the whole result out. The stream is reset after every call, also after a failure, so that
 *    a corrupt tile does not spoil the next one.
 */
#include "common/zip.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_signals.h"

struct VXS_ZIP_STREAM {
    int32_t kind; /* 1 deflate, 0 inflate */
    z_stream z;
};

namespace {

constexpr int32_t kind_inflate = 0;
constexpr int32_t kind_deflate = 1;

/* The installed library must be of the major release this module was compiled against. */
bool zlib_version_matches()
{
    return zlibVersion()[0] == ZLIB_VERSION[0];
}

int32_t zlib_failure(const char* format, int code)
{
    VXS_print_debug(stderr, format, code);
    return VX_OPERATION_FAILED;
}

int32_t stream_init(VXS_ZIP_STREAM** stream, int32_t kind)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    if (!zlib_version_matches())
        return zlib_failure(kind == kind_deflate ? "ZLIB deflateInit error: %d\n"
                                                 : "ZLIB inflateInit error: %d\n",
                            Z_VERSION_ERROR);
    auto* record = static_cast<VXS_ZIP_STREAM*>(std::calloc(1, sizeof(VXS_ZIP_STREAM)));
    if (record == nullptr)
        return VXS_OUT_OF_MEMORY;
    record->kind = kind;
    const int rc = kind == kind_deflate ? deflateInit(&record->z, Z_DEFAULT_COMPRESSION)
                                        : inflateInit(&record->z);
    if (rc != Z_OK) {
        std::free(record);
        return zlib_failure(kind == kind_deflate ? "ZLIB deflateInit error: %d\n"
                                                 : "ZLIB inflateInit error: %d\n",
                            rc);
    }
    *stream = record;
    return 0;
}

int32_t stream_end(VXS_ZIP_STREAM* stream, int32_t kind)
{
    if (stream == nullptr || stream->kind != kind)
        return VX_INVALID_PARAM_VALUE;
    const int rc = kind == kind_deflate ? deflateEnd(&stream->z) : inflateEnd(&stream->z);
    std::free(stream);
    if (rc != Z_OK)
        return zlib_failure(kind == kind_deflate ? "ZLIB deflateEnd error: %d\n"
                                                 : "ZLIB inflateEnd error: %d\n",
                            rc);
    return 0;
}

/* One Z_FINISH call of deflate or inflate over the whole source, then a reset. */
int32_t stream_run(VXS_ZIP_STREAM* stream, int32_t kind, void* target, int32_t* target_size,
                   const void* source, int32_t source_length)
{
    if (stream == nullptr || stream->kind != kind)
        return VX_INVALID_PARAM_VALUE;
    if (target == nullptr || target_size == nullptr || (source == nullptr && source_length > 0))
        return VX_INVALID_POINTER;
    if (*target_size < 0 || source_length < 0)
        return VX_INVALID_PARAM_VALUE;
    z_stream& z = stream->z;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    z.avail_in = static_cast<uInt>(source_length);
    z.next_out = static_cast<Bytef*>(target);
    z.avail_out = static_cast<uInt>(*target_size);
    const bool deflating = kind == kind_deflate;
    const int rc = deflating ? deflate(&z, Z_FINISH) : inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    const int reset = deflating ? deflateReset(&z) : inflateReset(&z);
    if (rc != Z_STREAM_END)
        return zlib_failure(deflating ? "ZLIB deflate error: %d\n" : "ZLIB inflate error: %d\n",
                            rc);
    if (reset != Z_OK)
        return zlib_failure(deflating ? "ZLIB deflateReset error: %d\n"
                                      : "ZLIB inflateReset error: %d\n",
                            reset);
    *target_size = static_cast<int32_t>(produced);
    return 0;
}

}  // namespace

int32_t VXS_deflate_init(VXS_ZIP_STREAM** stream)
{
    return stream_init(stream, kind_deflate);
}

int32_t VXS_inflate_init(VXS_ZIP_STREAM** stream)
{
    return stream_init(stream, kind_inflate);
}

int32_t VXS_deflate_end(VXS_ZIP_STREAM* stream)
{
    return stream_end(stream, kind_deflate);
}

int32_t VXS_inflate_end(VXS_ZIP_STREAM* stream)
{
    return stream_end(stream, kind_inflate);
}

int32_t VXS_deflate(VXS_ZIP_STREAM* stream, void* target, int32_t* target_size,
                    const void* source, int32_t source_length)
{
    return stream_run(stream, kind_deflate, target, target_size, source, source_length);
}

int32_t VXS_inflate(VXS_ZIP_STREAM* stream, void* target, int32_t* target_size,
                    const void* source, int32_t source_length)
{
    return stream_run(stream, kind_inflate, target, target_size, source, source_length);
}
