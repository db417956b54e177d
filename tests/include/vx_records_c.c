/*
 * tests/include/vx_records_c.c
 *    The public records as a C program written from their definitions names them: the stream
 *    specification's pool size and the distinct values of column statistics. The layouts are
 *    fixed (the stream specification travels as ten values in its order), so a name may change
 *    but never a place.
 */
#include <stddef.h>

#include "vx.h"
#include "include/vx_records_c.h"

_Static_assert(sizeof(VX_STREAM_SPEC) == 10 * sizeof(int32_t), "ten 32-bit values");
_Static_assert(offsetof(VX_STREAM_SPEC, pool_size) == 8 * sizeof(int32_t),
               "the pool size is the ninth value");
_Static_assert(offsetof(VX_STREAM_SPEC, raster_buffer_size) == 9 * sizeof(int32_t),
               "the raster buffer size is the tenth value");
_Static_assert(offsetof(VX_STATS_DISTINCT, num_values) == 0 &&
                   offsetof(VX_STATS_DISTINCT, value_type) == sizeof(int32_t),
               "count, then type, then the values");
_Static_assert(offsetof(VX_STATS_VALUE, occurrences) == 0, "the count of rows comes first");

void vx_stream_spec_from_c(VX_STREAM_SPEC* spec)
{
    spec->min_size = 1;
    spec->max_size = 2;
    spec->min_objects = 3;
    spec->max_array_size = 4;
    spec->attribute_bytes = 5;
    spec->shape_point_bytes = 6;
    spec->blob_byte = 7;
    spec->max_bytes_per_blob = 8;
    spec->pool_size = 9;
    spec->raster_buffer_size = 10;
}

const int32_t vx_stats_distinct_mask_from_c = VX_STATS_DISTINCT_VALUES;

int32_t vx_stats_rows_from_c(const VX_STATS* stats)
{
    const VX_STATS_DISTINCT* distinct = stats->distinct;
    int32_t rows = 0;
    int32_t i;
    if (distinct == NULL || distinct->value_type != VX_INTEGER_TYPE)
        return -1;
    for (i = 0; i < distinct->num_values; ++i) {
        const VX_STATS_VALUE* v = &distinct->values[i];
        rows += v->occurrences;
    }
    return rows;
}
