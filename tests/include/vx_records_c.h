/*
 * tests/include/vx_records_c.h
 *    What the C translation unit vx_records_c.c hands to the C++ tests.
 */
#ifndef TESTS_INCLUDE_VX_RECORDS_C_H
#define TESTS_INCLUDE_VX_RECORDS_C_H

#include "vx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the ten values of spec by their names with 1 to 10, in the record's order. */
void vx_stream_spec_from_c(VX_STREAM_SPEC* spec);

/* The mask that asks for the distinct values of a column. */
extern const int32_t vx_stats_distinct_mask_from_c;

/* The rows that the distinct integer values of stats count together: -1 when stats holds no
   list or a list of another type. */
int32_t vx_stats_rows_from_c(const VX_STATS* stats);

#ifdef __cplusplus
}
#endif

#endif /* TESTS_INCLUDE_VX_RECORDS_C_H */
