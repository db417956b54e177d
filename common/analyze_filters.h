/*
 * common/analyze_filters.h
 *    The search window of a query's spatial filters: the envelope the spatial index is searched
 *    in before the candidates are tested.
 *
 * INTERFACE ROUTINES
 *    VXS_analyze_filters  - the search window and whether nothing can pass
 *
 * NOTES
 *    The empty window is minx = miny = 2147483647, maxx = maxy = 0. Only filters that must pass
 *    shape the window: with a containment or identity method among them (SM_SC, SM_SC_NO_ET,
 *    SM_IDENTICAL) the intersection of all their envelopes, else the envelope of the most
 *    selective one (fewest grid cells, or the smallest width + height without a grid size).
 */
#ifndef COMMON_ANALYZE_FILTERS_H
#define COMMON_ANALYZE_FILTERS_H

#include <stdint.h>

#include "geom/qmgeom.h"
#include "zyl_export.h"
#include "zyl_records.h"

ZYL_BEGIN_DECLS

/* Computes the search window of count filters into *window, grid_size in system units (0 or
 * below: none). *empty is set when nothing can pass: a must-pass filter with a nil shape, or
 * must-pass containment filters whose envelopes do not overlap. 0; -127 when no filter must
 * pass; -119 for a must-pass filter that is not a shape filter; -65. */
ZYLSHARED_API int32_t VXS_analyze_filters(int16_t count, const VX_FILTER* filters, int32_t grid_size,
                                          int32_t* empty, ENVELOPE* window);

ZYL_END_DECLS

#endif /* COMMON_ANALYZE_FILTERS_H */
