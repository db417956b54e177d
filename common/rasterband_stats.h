/*
 * common/rasterband_stats.h
 *    The statistics of a raster band and their stored form.
 *
 * INTERFACE ROUTINES
 *    VXS_rasterband_stats_serialize    - the stored form in a new buffer
 *    VXS_rasterband_stats_deserialize  - a new statistics record from the stored form
 *    VXS_rasterband_stats_free         - free a statistics record with its arrays
 *
 * NOTES
 *    The four doubles and the distribution types other than 5 are carried, never interpreted,
 *    here. Distribution 5 means class breaks are present: count - 1 of them.
 *
 *    Stored form, big-endian throughout (doubles IEEE 754, most significant byte first):
 *      OFFSET  SIZE  DESCRIPTION
 *         0      4   total length of the stored object
 *         4     32   minimum, maximum, mean, standard deviation
 *        36      4   distribution type
 *        40      4   count
 *        44   8*(count-1)  breaks, only with distribution 5
 *         .   8*count      values
 *
 *    Ownership: stored forms come from malloc (caller frees with free); a record from
 *    VXS_rasterband_stats_deserialize is freed with VXS_rasterband_stats_free, which frees its
 *    breaks and values (malloc) with it.
 */
#ifndef COMMON_RASTERBAND_STATS_H
#define COMMON_RASTERBAND_STATS_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

typedef struct VXS_rasterband_stats {
    double minimum;
    double maximum;
    double mean;
    double stddev;
    int32_t distribution; /* bin function; 5: class breaks present */
    int32_t count;        /* number of values (bins) */
    double* breaks;       /* count - 1 class breaks with distribution 5, else unused; owned */
    double* values;       /* count values; owned */
} VXS_rasterband_stats;

/* The stored form of stats in a new buffer (caller frees with free) and its length.
 * 0; -65 for a null argument or values, or distribution 5 without breaks; -66 for a negative
 * count, distribution 5 with a count of 0, or a record too large for a 32-bit length; -999
 * without memory. */
ZYLSHARED_API int32_t VXS_rasterband_stats_serialize(const VXS_rasterband_stats* stats,
                                                     unsigned char** bytes, int32_t* length);
/* A new statistics record from length stored bytes, or null (message
 * "VXS_rasterband_stats_deserialize: invalid length.\n" through VXS_print_debug) when the
 * stored total length or the counts disagree with length, or without memory. */
ZYLSHARED_API VXS_rasterband_stats* VXS_rasterband_stats_deserialize(const unsigned char* bytes,
                                                                     int32_t length);
/* Frees the record with its breaks and values; null is ignored. */
ZYLSHARED_API void VXS_rasterband_stats_free(VXS_rasterband_stats* stats);

ZYL_END_DECLS

#endif /* COMMON_RASTERBAND_STATS_H */
