/*
 * common/analyze_filters.cpp
 *    The search window of a query's spatial filters.
 *
 * INTERFACE ROUTINES
 *    VXS_analyze_filters  - the search window and whether nothing can pass
 */
#include "common/analyze_filters.h"

#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Both minimums exceed the maximums, so no coordinate lies inside.
constexpr ENVELOPE kEmptyWindow = {INT32_MAX, INT32_MAX, 0, 0};
// Start value for the intersection: its limits give way to any tighter filter envelope, while a
// negative minimum is raised to 0.
constexpr ENVELOPE kWholePlane = {0, 0, INT32_MAX, INT32_MAX};

bool must_pass(const VX_FILTER& filter)
{
    return filter.truth != 0;
}

const FEATURE_STRUCT* shape_of(const VX_FILTER& filter)
{
    // The shape member is read only when the type says it is one; a null result therefore means
    // another filter type or a missing shape, and both are refused alike later.
    return filter.filter_type == VX_SHAPE_FILTER ? filter.filter.shape : nullptr;
}

bool has_nil_must_pass(int16_t count, const VX_FILTER* filters)
{
    for (int16_t f = 0; f < count; ++f) {
        const FEATURE_STRUCT* shape = shape_of(filters[f]);
        if (must_pass(filters[f]) && shape && QM_ENTITY_KIND(shape->entity) == QM_ENTITY_NIL)
            return true;
    }
    return false;
}

bool is_containment(int32_t method)
{
    return method == SM_SC || method == SM_SC_NO_ET || method == SM_IDENTICAL;
}

/* The size that ranks envelopes: grid cells covered, or width + height without a grid. */
int64_t window_size(const ENVELOPE& e, int32_t grid_size)
{
    if (grid_size > 0) {
        // Counts the grid columns touched, both ends included: with a grid of 100, x from 150 to
        // 320 gives 3 - 1 + 1 = 3.
        const int64_t columns = e.maxx / grid_size - e.minx / grid_size + 1;
        const int64_t rows = e.maxy / grid_size - e.miny / grid_size + 1;
        return columns * rows;
    }
    // Widening before the subtraction keeps large spans, and their sum, from overflowing 32 bits.
    return (static_cast<int64_t>(e.maxx) - e.minx) + (static_cast<int64_t>(e.maxy) - e.miny);
}

/* The intersection of the envelopes of every must-pass filter. */
int32_t intersect_must_pass(int16_t count, const VX_FILTER* filters, int32_t* empty, ENVELOPE* window)
{
    ENVELOPE w = kWholePlane;
    for (int16_t f = 0; f < count; ++f) {
        if (!must_pass(filters[f]))
            continue;
        const FEATURE_STRUCT* shape = shape_of(filters[f]);
        if (!shape) {
            *window = kEmptyWindow;
            return VX_INVALID_FILTER_TYPE;
        }
        const ENVELOPE& e = shape->envelope;
        w = {e.minx > w.minx ? e.minx : w.minx, e.miny > w.miny ? e.miny : w.miny,
             e.maxx < w.maxx ? e.maxx : w.maxx, e.maxy < w.maxy ? e.maxy : w.maxy};
    }
    *window = w;
    // Envelopes with x 10 to 20 and 30 to 40 intersect to 30 to 20, which is inverted and so
    // empty. Envelopes that merely touch still count as overlapping.
    if (w.maxx < w.minx || w.maxy < w.miny)
        *empty = 1;
    return 0;
}

/* The envelope of the most selective must-pass filter; earlier filters win ties. */
int32_t most_selective(int16_t count, const VX_FILTER* filters, int32_t grid_size, ENVELOPE* window)
{
    int32_t rc = 0;
    bool chosen = false;
    int64_t chosen_size = 0;
    for (int16_t f = 0; f < count; ++f) {
        if (!must_pass(filters[f]))
            continue;
        const FEATURE_STRUCT* shape = shape_of(filters[f]);
        if (!shape) {
            *window = kEmptyWindow;
            // The error code stays set while the scan goes on; clearing this lets the next shape
            // filter set the window whatever its size.
            chosen = false;
            rc = VX_INVALID_FILTER_TYPE;
            continue;
        }
        const int64_t size = window_size(shape->envelope, grid_size);
        if (!chosen || size < chosen_size) {
            *window = shape->envelope;
            chosen_size = size;
            chosen = true;
        }
    }
    return rc;
}

}  // namespace

int32_t VXS_analyze_filters(int16_t count, const VX_FILTER* filters, int32_t grid_size, int32_t* empty,
                            ENVELOPE* window)
{
    if (!empty || !window || (count > 0 && !filters))
        return VX_INVALID_POINTER;
    *window = kEmptyWindow;
    // Runs first, so a nil shape yields success with *empty set even if another must-pass filter
    // has an invalid type.
    if (has_nil_must_pass(count, filters)) {
        *empty = 1;
        return 0;
    }
    *empty = 0;
    bool any_must_pass = false, containment = false;
    for (int16_t f = 0; f < count; ++f) {
        if (must_pass(filters[f])) {
            any_must_pass = true;
            containment = containment || is_containment(filters[f].method);
        }
    }
    // Must precede the next test: no filters at all is success with the empty window and *empty at
    // 0, not an error.
    if (count <= 0)
        return 0;
    if (!any_must_pass)
        return VX_INVALID_SEARCH_FILTERS;
    // One containment filter is enough to intersect all must-pass envelopes; grid_size then has no
    // influence.
    return containment ? intersect_must_pass(count, filters, empty, window)
                       : most_selective(count, filters, grid_size, window);
}
