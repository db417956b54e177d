/*
 * common/stream_spec_fields.h
 *    The fields of a stream specification in the order client and server send them, so that
 *    code walking the record names each field instead of stepping a pointer across it.
 *
 * INTERFACE ROUTINES
 *    kStreamSpecFields  - the ten fields; the older protocol generation sends the first eight
 */
#ifndef COMMON_STREAM_SPEC_FIELDS_H
#define COMMON_STREAM_SPEC_FIELDS_H

#include <cstdint>

#include "zyl_records.h"

inline constexpr int32_t VX_STREAM_SPEC::*kStreamSpecFields[] = {
    &VX_STREAM_SPEC::min_size,        &VX_STREAM_SPEC::max_size,
    &VX_STREAM_SPEC::min_objects,     &VX_STREAM_SPEC::max_array_size,
    &VX_STREAM_SPEC::attribute_bytes, &VX_STREAM_SPEC::shape_point_bytes,
    &VX_STREAM_SPEC::blob_byte,       &VX_STREAM_SPEC::max_bytes_per_blob,
    &VX_STREAM_SPEC::pool_size,       &VX_STREAM_SPEC::raster_buffer_size};

#endif /* COMMON_STREAM_SPEC_FIELDS_H */
