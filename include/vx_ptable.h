/*
 * include/vx_ptable.h
 *    In-memory tables of a client program: the point table VX_PTABLE (snapping, points in an
 *    envelope) and the shape table VX_STABLE (read-only shape copies searched with the filters
 *    of layer queries, without a server).
 *
 * INTERFACE ROUTINES
 *    VX_ptable_create, _free, _set_concurrency, _add_point, _delete_point, _add_shape,
 *    _delete_shape, _snap, _get
 *    VX_stable_create, _free, _set_concurrency, _size, _get_extent, _get_num_shapes,
 *    _add_shape, _delete_shape, _get_shape, _search
 *
 * NOTES
 *    Each table has its own concurrency policy (VX_UNPROTECTED_POLICY ... VX_LOCK_POLICY, as a
 *    connection's): another thread meets -115/-117 (one-thread tables) or -116/-118 (try-lock
 *    tables), or waits (lock tables). The lock is held for a whole call, including the calls of
 *    the program's function, which may use the same table.
 *
 *    Point tables keep points in system units of their coordinate reference, in a grid of at
 *    most 20 x 20 cells over their window, with a 32-bit mask each; at most 1,001,000 points.
 *    A snap radius must be finite and not negative (-66). During VX_ptable_get, points deleted
 *    by the function are never reported afterwards and points it adds are not reported.
 *
 *    Shape tables keep each shape with a user id (above 0) and an associated pointer; a search
 *    calls func(argument, shape, user_id, associated, num_filters, relations) for every shape
 *    that passes every filter, until func answers 0. A geometry-library failure while a filter
 *    is tested ends the search with its code.
 */
#ifndef VX_PTABLE_H
#define VX_PTABLE_H

#include <stdint.h>

#include "vx_shape.h"
#include "zyl_export.h"
#include "zyl_records.h"

typedef struct VX_PTABLE_STRUCT* VX_PTABLE;
typedef struct VX_STABLE_STRUCT* VX_STABLE;

/* A point found by a snap or reported by VX_ptable_get, in coordinate units. */
typedef struct VX_SNAPPED_POINT {
    double x;
    double y;
    double z;
    uint32_t mask;
} VX_SNAPPED_POINT;

typedef void (*VX_PTABLE_FUNCTION)(void* argument, VX_SNAPPED_POINT* points, int32_t count);
typedef int32_t (*VX_STABLE_FUNCTION)(void* argument, VX_SHAPE shape, int32_t user_id,
                                      void* associated, int16_t num_filters, int32_t* relations);

ZYL_BEGIN_DECLS

/* A new point table over window (in coord_ref's units) into *table. -65, -141, -58 (narrower
   than one system unit), -13; an open connection is needed (-5). */
ZYL81_API int32_t VX_ptable_create(const VX_ENVELOPE* window, VX_COORDREF coord_ref,
                                   VX_PTABLE* table);
/* Frees the table; a handle that is not a table's is left alone. */
ZYL81_API void VX_ptable_free(VX_PTABLE table);
/* The table's policy (0 to 3, -66). */
ZYL81_API int32_t VX_ptable_set_concurrency(VX_PTABLE table, int32_t policy);
/* Adds count points (and their z values when zed is given) with mask (0 counts as 1); a point
   outside the window is skipped. -66 count, -13 (points added so far stay). */
ZYL81_API int32_t VX_ptable_add_point(VX_PTABLE table, const VX_POINT* pt, const double* zed,
                                      int32_t count, uint32_t mask);
/* Takes the bits of mask (0: all) from each point found. */
ZYL81_API int32_t VX_ptable_delete_point(VX_PTABLE table, const VX_POINT* pt, const double* zed,
                                         int32_t count, uint32_t mask);
/* Adds every vertex of shape with mask. -134, -138 (another reference), -13. */
ZYL81_API int32_t VX_ptable_add_shape(VX_PTABLE table, VX_SHAPE shape, uint32_t mask);
/* Takes the bits of mask from every vertex of shape. -134, -138. */
ZYL81_API int32_t VX_ptable_delete_shape(VX_PTABLE table, VX_SHAPE shape, uint32_t mask);
/* The nearest point within radius sharing a bit of mask (0: all) into *spt: 1 snapped, 0 not
   (spt holds the input). snapmode 0: plane distance, then z; 1: distance in three dimensions.
   -65, -66 (a radius negative, infinite or not a number). */
ZYL81_API int32_t VX_ptable_snap(VX_PTABLE table, const VX_POINT* pt, double zed, double radius,
                                 uint32_t mask, VX_SNAPPED_POINT* spt, int32_t snapmode);
/* Reports every point inside userwin (null: all) sharing a bit of mask to user_function in
   batches of 1000; the number reported. */
ZYL81_API int32_t VX_ptable_get(VX_PTABLE table, const VX_ENVELOPE* userwin, uint32_t mask,
                                VX_PTABLE_FUNCTION user_function, void* argument);

/* A new shape table over extent (coordinate units of coord_ref) into *sHandle. -65, -58, -141,
   -13. */
ZYL81_API int32_t VX_stable_create(const VX_ENVELOPE* extent, VX_COORDREF coord_ref,
                                   VX_STABLE* sHandle);
/* Frees the table and its shapes; a handle that is not a table's is left alone. */
ZYL81_API void VX_stable_free(VX_STABLE sHandle);
/* The table's policy (0 to 3, -66). */
ZYL81_API int32_t VX_stable_set_concurrency(VX_STABLE sHandle, int32_t policy);
/* The bytes the table holds (4296 when empty), or a code. */
ZYL81_API int32_t VX_stable_size(VX_STABLE sHandle);
/* The table's extent in coordinate units into *extent. -65. */
ZYL81_API int32_t VX_stable_get_extent(VX_STABLE sHandle, VX_ENVELOPE* extent);
/* The number of shapes, or a code. */
ZYL81_API int32_t VX_stable_get_num_shapes(VX_STABLE sHandle);
/* Keeps a read-only copy of shape under user_id (above 0, -66) with associated. -134, -71,
   -125, -138, -58 (outside the extent), -13. */
ZYL81_API int32_t VX_stable_add_shape(VX_STABLE sHandle, VX_SHAPE shape, int32_t user_id,
                                      void* associated);
/* Deletes the lowest shape of user_id; 0 inside a search: the shape being reported (-14
   outside one). -22 none. */
ZYL81_API int32_t VX_stable_delete_shape(VX_STABLE sHandle, int32_t user_id);
/* The lowest shape of user_id (the table's, read-only) into *shape_ptr and its associated
   pointer into *associatedptr (may be null). -22 none, -65. */
ZYL81_API int32_t VX_stable_get_shape(VX_STABLE sHandle, int32_t user_id, VX_SHAPE* shape_ptr,
                                      void** associatedptr);
/* Calls func for every shape that passes every filter, in slot order, until it answers 0.
   -66, -65, -119, -27, -138, -30, -217, -13, or a geometry failure's code. */
ZYL81_API int32_t VX_stable_search(VX_STABLE sHandle, int16_t num_filters, const VX_FILTER* filters,
                                   VX_STABLE_FUNCTION func, void* argument);

ZYL_END_DECLS

#endif /* VX_PTABLE_H */
