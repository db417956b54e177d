/*
 * include/vx_memtables.h
 *    In-memory tables a client program keeps without a server: point tables for snapping and
 *    shape tables searched with the filters of layer queries.
 *
 * INTERFACE ROUTINES
 *    VX_ptable_create, VX_ptable_free, VX_ptable_set_concurrency, VX_ptable_add_point,
 *    VX_ptable_delete_point, VX_ptable_add_shape, VX_ptable_delete_shape, VX_ptable_snap,
 *    VX_ptable_get
 *    VX_stable_create, VX_stable_free, VX_stable_set_concurrency, VX_stable_size,
 *    VX_stable_get_extent, VX_stable_get_num_shapes, VX_stable_add_shape,
 *    VX_stable_delete_shape, VX_stable_get_shape, VX_stable_search
 *
 * NOTES
 *    Creating either table needs an open connection in the process (-5). Each table has its own
 *    concurrency policy, set as a connection's (VX_UNPROTECTED_POLICY ... VX_LOCK_POLICY,
 *    vx_connection.h): -115 / -117 when a one-thread table is used by another thread, -116 /
 *    -118 when a try-lock table is busy; under the lock policy a call waits. The lock is held for
 *    the whole call, callbacks included, and the thread that holds it may call the same table
 *    from its callback. Changing the policy or freeing the table from inside its own callback is
 *    refused (-116 / -118; the free does nothing).
 *
 *    Point tables keep points in system units of their coordinate reference in a grid of at most
 *    20 x 20 cells over the window, each point with a mask of user bits (at most 1,001,000
 *    distinct points). A mask of 0 means all bits for snapping, reporting and deleting, and 1 for
 *    adding. A report walks the points that were in the table when it began: points its callback
 *    deletes are still reported when the walk reaches them later, points it adds are not.
 *
 *    Shape tables keep read-only copies of shapes (VX_shape_free leaves them alone; attaching
 *    annotation or CAD data gives -157) under user ids with one pointer of the caller's data. A
 *    search reports every stored shape that passes all filters (VX_FILTER of type
 *    VX_SHAPE_FILTER, search methods SM_ENVP ... SM_CBM, truth non-zero: the relation must hold,
 *    zero: it must not) to the caller's function in slot order; a geometry failure ends the
 *    search with its code. The function may delete the shape it is given (user id 0) and add
 *    shapes; shapes added in later slots are visited by the same search.
 */
#ifndef VX_MEMTABLES_H
#define VX_MEMTABLES_H

#include <stdint.h>

#include "zyl_export.h"
#include "zyl_records.h" /* VX_SHAPE, VX_COORDREF, VX_POINT, VX_ENVELOPE, VX_FILTER */

typedef struct VX_PTABLE_STRUCT* VX_PTABLE;
typedef struct VX_STABLE_STRUCT* VX_STABLE;

/* A point a snap or a report gives back, in coordinate units, with its mask. */
typedef struct VX_SNAPPED_POINT {
    double x, y, z;
    uint32_t mask;
} VX_SNAPPED_POINT;

/* Receives a report's points in batches of at most 1000; the result is ignored. */
typedef int32_t (*VX_PTABLE_USER_FUNCTION)(void* argument, VX_SNAPPED_POINT* points,
                                           int32_t count);
/* Receives each shape a search finds with its relation value per filter; 0 ends the search. */
typedef int32_t (*VX_STABLE_SEARCH_FUNCTION)(void* argument, VX_SHAPE shape, int32_t user_id,
                                             void* associated, int16_t num_filters,
                                             int32_t* relations);

ZYL_BEGIN_DECLS

/* ---- Point tables ---- */
/* A point table over window in a copy of coord_ref into *table. -5, -65, -141 reference not set
   up, -58 window under one system unit wide or high, -13, or a geometry code's result. */
ZYL81_API int32_t VX_ptable_create(const VX_ENVELOPE* window, VX_COORDREF coord_ref,
                                   VX_PTABLE* table);
/* Frees the table and its points; a null, invalid or busy table is left alone. */
ZYL81_API void VX_ptable_free(VX_PTABLE table);
/* Sets the table's concurrency policy (0 to 3). 0, -65, -1 not a table, -66 another policy,
   -115, -116, -13, -109. */
ZYL81_API int32_t VX_ptable_set_concurrency(VX_PTABLE table, int32_t policy);
/* Adds count points (with their zed values when zed is not NULL, else z 0) with mask; points
   outside the window are skipped and a point already held gets the mask's bits. 0, -65, -1,
   -66 count below 1, -13 (the points added so far stay), -115, -116, or a geometry result. */
ZYL81_API int32_t VX_ptable_add_point(VX_PTABLE table, const VX_POINT* pt, const double* zed,
                                      int32_t count, uint32_t mask);
/* Takes the mask's bits from each of count points (all bits for 0); a point left with no bit is
   removed, one not held is ignored. Codes as VX_ptable_add_point. */
ZYL81_API int32_t VX_ptable_delete_point(VX_PTABLE table, const VX_POINT* pt, const double* zed,
                                         int32_t count, uint32_t mask);
/* Adds every vertex of shape (with its z values) as VX_ptable_add_point. -134 not a live shape,
   -138 another coordinate reference. */
ZYL81_API int32_t VX_ptable_add_shape(VX_PTABLE table, VX_SHAPE shape, uint32_t mask);
/* Deletes every vertex of shape as VX_ptable_delete_point. -134, -138. */
ZYL81_API int32_t VX_ptable_delete_shape(VX_PTABLE table, VX_SHAPE shape, uint32_t mask);
/* The point nearest pt within radius (coordinate units) sharing a bit of mask into *spt: 1
   snapped, 0 not (spt holds pt, zed and mask 0). snapmode 0 nearest in x and y, ties by z; 1
   nearest in x, y and z; other values the last point of the search square. -65, -1, -66 a
   radius that is negative, infinite or not a number, -115, -116, or a geometry result. */
ZYL81_API int32_t VX_ptable_snap(VX_PTABLE table, VX_POINT pt, double zed, double radius,
                                 uint32_t mask, VX_SNAPPED_POINT* spt, int32_t snapmode);
/* Reports every point in userwin (the whole table when NULL) sharing a bit of mask to
   user_function in batches of 1000; the number reported. -65, -1, -115, -116, or a geometry
   result. */
ZYL81_API int32_t VX_ptable_get(VX_PTABLE table, const VX_ENVELOPE* userwin, uint32_t mask,
                                VX_PTABLE_USER_FUNCTION user_function, void* argument);

/* ---- Shape tables ---- */
/* A shape table over extent in a copy of coord_ref into *sHandle. -65, -58 extent inside out,
   -141, -5, -13, or a geometry result. */
ZYL81_API int32_t VX_stable_create(const VX_ENVELOPE* extent, VX_COORDREF coord_ref,
                                   VX_STABLE* sHandle);
/* Frees the table with every stored shape; a null, invalid or busy table is left alone. */
ZYL81_API void VX_stable_free(VX_STABLE sHandle);
/* Sets the table's concurrency policy (0 to 3). 0, -65, -66, -117, -118, -13, -109. */
ZYL81_API int32_t VX_stable_set_concurrency(VX_STABLE sHandle, int32_t policy);
/* The bytes the table holds by its count (4296 when empty), or -65, -117, -118. */
ZYL81_API int32_t VX_stable_size(VX_STABLE sHandle);
/* The table's extent in coordinate units into *extent. 0, -65, -117, -118. */
ZYL81_API int32_t VX_stable_get_extent(VX_STABLE sHandle, VX_ENVELOPE* extent);
/* The number of shapes held, or -65, -117, -118. */
ZYL81_API int32_t VX_stable_get_num_shapes(VX_STABLE sHandle);
/* Stores a read-only copy of shape (with its annotation and CAD data) under user_id (1 or more,
   not necessarily unique) with associated. 0, -65, -134, -66, -71, -125, -138, -58 not within
   the extent, -13, -117, -118, or a geometry result; a failure stores nothing. */
ZYL81_API int32_t VX_stable_add_shape(VX_STABLE sHandle, VX_SHAPE shape, int32_t user_id,
                                      void* associated);
/* Deletes the shape of the lowest slot with user_id; user_id 0 deletes the shape a running
   search is reporting. 0, -65, -22 not found, -14 user id 0 outside a search, -117, -118. */
ZYL81_API int32_t VX_stable_delete_shape(VX_STABLE sHandle, int32_t user_id);
/* The stored shape of the lowest slot with user_id into *shape_ptr (the table's, read-only) and
   its associated pointer into *associatedptr when not NULL. 0, -22, -65, -117, -118. */
ZYL81_API int32_t VX_stable_get_shape(VX_STABLE sHandle, int32_t user_id, VX_SHAPE* shape_ptr,
                                      void** associatedptr);
/* Calls func for every stored shape that passes all num_filters filters, in slot order, until
   func answers 0. 0, -65, -66, -119, -27, -30, -138, -217 a pattern that does not compile, -13,
   -117, -118, or the result of a geometry failure. */
ZYL81_API int32_t VX_stable_search(VX_STABLE sHandle, int16_t num_filters,
                                   const VX_FILTER* filters, VX_STABLE_SEARCH_FUNCTION func,
                                   void* argument);

ZYL_END_DECLS

#endif /* VX_MEMTABLES_H */
