/*
 * common/spatial_test.h
 *    The tests of candidate features against the spatial filters of a query: a cheap test on
 *    the feature envelopes, then the exact test on the decoded shapes, with the per-filter search
 *    specifications the geometry library prepares and the spatial masks a stream may send.
 *
 * INTERFACE ROUTINES
 *    VXS_generate_feature_specs  - one search specification per filter
 *    VXS_free_feature_specs      - releases them
 *    VXS_test_envelopes          - the candidates whose envelopes pass every filter
 *    VXS_test_features           - the candidates whose shapes pass every filter
 *
 * NOTES
 *    Masks: one int32 per filter for each tested feature, kept by output position (the vector of
 *    the k-th feature that passes is masks[k]). 0 undecided; VX_MASK_ENVELOPE (36992) when the
 *    envelopes alone proved a must-pass relation; otherwise the relation mask the geometry
 *    library computes.
 *
 *    The filters and their shapes belong to the caller and must outlive the specifications,
 *    which borrow the shapes; the specifications hold the geometry library's prepared filters
 *    for the whole query and are freed with VXS_free_feature_specs.
 */
#ifndef COMMON_SPATIAL_TEST_H
#define COMMON_SPATIAL_TEST_H

#include <stdint.h>

#include "geom/qmgeom.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define VX_MASK_ENVELOPE 36992 /* 0x9080: a must-pass relation proven by the envelopes alone */

/* The filters of one query as the tests read them; the database layer keeps more beside them. */
typedef struct SPATIAL_FILTER_SET {
    int16_t num_filters;
    VX_FILTER* filters;    /* num_filters filters, the caller's */
    int32_t want_masks;    /* 1 when the stream asked for spatial masks */
    QM_SEARCH_SPEC* specs; /* num_filters specifications from VXS_generate_feature_specs */
} SPATIAL_FILTER_SET;

/* A candidate of the spatial index: feature id and envelope in system units. */
typedef struct FEATURE_ENVELOPE {
    uint32_t fid;
    int32_t reserved[2]; /* not read by the tests */
    ENVELOPE envelope;
} FEATURE_ENVELOPE;

ZYL_BEGIN_DECLS

/* count zero-filled specifications, each holding its filter's shape, into *specs. -65, -12 without
 * memory, -119 at the first filter that is not a shape filter (nothing is kept then). The caller
 * frees them with VXS_free_feature_specs. */
ZYLSHARED_API int32_t VXS_generate_feature_specs(int16_t count, const VX_FILTER* filters,
                                                 QM_SEARCH_SPEC** specs);

/* Releases each specification's prepared filter, then the array; NULL is ignored. */
ZYLSHARED_API void VXS_free_feature_specs(int16_t count, const VX_FILTER* filters, /* not read */
                                          QM_SEARCH_SPEC* specs);

/* Tests count candidates' envelopes against every filter of the set, in input order; the ids
 * that pass go to ids (room for count) and their number to *passed. masks (one vector per
 * candidate, or NULL) receive the envelope results. 0, -65, -119, or a mapped geometry code
 * (then *passed holds the passes so far). */
ZYLSHARED_API int32_t VXS_test_envelopes(int32_t count, const FEATURE_ENVELOPE* candidates,
                                         const SPATIAL_FILTER_SET* filter_set, int32_t** masks,
                                         int32_t* passed, uint32_t* ids);

/* Tests count shapes exactly against every filter; with decode set, a shape is first decoded
 * (geometry only) and its envelope taken from envelopes (or computed when NULL). masks[i] holds
 * the envelope results of shape i on entry; the vector of the k-th passing shape ends in masks[k].
 * The ids of the passing shapes go to ids and their number to *passed.
 * 0, -65, -119, -30, -999, or a mapped geometry code (*passed: the passes so far). */
ZYLSHARED_API int32_t VXS_test_features(int32_t count, FEATURE_STRUCT* shapes, const ENVELOPE* envelopes,
                                        int32_t decode, const SPATIAL_FILTER_SET* filter_set,
                                        int32_t** masks, int32_t* passed, uint32_t* ids);

ZYL_END_DECLS

#endif /* COMMON_SPATIAL_TEST_H */
