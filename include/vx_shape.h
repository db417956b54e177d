/*
 * include/vx_shape.h
 *    The shape, annotation, CAD and coordinate-reference objects of the client library.
 *
 * INTERFACE ROUTINES
 *    VX_shape_...     - about ninety functions over the geometry library (life cycle, edits in
 *                       place, derived and new shapes, queries, predicates, text and binary forms,
 *                       annotation and CAD attachments, relations)
 *    VX_anno_...      - the text annotation a shape can carry
 *    VX_cad_...       - the opaque CAD bytes a shape can carry
 *    VX_coordref_...  - coordinate references: coordinate system, false origins and units
 *
 * NOTES
 *    Every function but the free functions and VX_shape_has_anno / VX_shape_has_cad needs an open
 *    connection in the process (-5 otherwise). Results are 0 or a result code (vx_codes.h); the
 *    predicates VX_shape_is_... answer 1 or 0 and never a code.
 *
 *    Ownership. VX_shape_create, VX_anno_create, VX_cad_create and VX_coordref_create hand out
 *    objects the caller frees with the matching free function. A shape owns its annotation and
 *    CAD object: setters copy the caller's in, getters copy out. The shape arrays of
 *    VX_shape_find_along, VX_shape_find_between, VX_shape_intersect and VX_shape_overlay are
 *    freed only with VX_shape_free_array. A shape whose CAD object is set (even empty) refuses
 *    edits in place with -84; shapes a shape table hands out are read-only (-157).
 *
 *    coordsys_id is an EPSG code; two references are equal when their origins and units are equal
 *    and their coordinate systems are equivalent (not when their texts are equal).
 */
#ifndef VX_SHAPE_H
#define VX_SHAPE_H

#include <stdint.h>

#include "zyl_export.h"
#include "zyl_records.h" /* VX_SHAPE, VX_COORDREF; build modes and rotations (vx_constants.h) */

/* Justifications of an annotation's text. */
#define VX_ANNO_UPPER_LEFT    1
#define VX_ANNO_UPPER_CENTER  2
#define VX_ANNO_UPPER_RIGHT   3
#define VX_ANNO_CENTER_LEFT   4
#define VX_ANNO_CENTER_CENTER 5
#define VX_ANNO_CENTER_RIGHT  6
#define VX_ANNO_LOWER_LEFT    7
#define VX_ANNO_LOWER_CENTER  8
#define VX_ANNO_LOWER_RIGHT   9

struct ANNO_STRUCT;
struct CAD_STRUCT;
struct kv_object; /* coordinate system or geographic transformation of the projection library */

#ifndef ZYL_ANNO_HANDLE_DECLARED
#define ZYL_ANNO_HANDLE_DECLARED
typedef struct ANNO_STRUCT* VX_ANNO;
#endif
#ifndef ZYL_CAD_HANDLE_DECLARED
#define ZYL_CAD_HANDLE_DECLARED
typedef struct CAD_STRUCT* VX_CAD;
#endif

ZYL_BEGIN_DECLS

/* ---- Shapes: life cycle, copies, attachments ---- */
/* A new nil shape with a copy of coord_ref (a default reference when NULL) into *shape, freed with
   VX_shape_free. -65 NULL shape, -141 coord_ref not set up, -13. */
ZYL81_API int32_t VX_shape_create(VX_COORDREF coord_ref, VX_SHAPE* shape);
/* Frees a shape of VX_shape_create with its annotation and CAD object. NULL and read-only shapes
   (a shape table's) are left alone, and so is everything without an open connection. */
ZYL81_API void VX_shape_free(VX_SHAPE shape);
/* Frees a shape array (num_shapes entries and the array) that VX_shape_find_along, _find_between,
   _intersect or _overlay handed out; its entries are never freed one by one. */
ZYL81_API void VX_shape_free_array(int32_t num_shapes, VX_SHAPE* shapelist);
/* Copies src_shape into the existing tgt_shape: geometry, coordinate reference, annotation and CAD
   bytes. -134, -13. */
ZYL81_API int32_t VX_shape_duplicate(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
/* Projects src_shape into coordref (through the geographic transformation geog_tran when not NULL)
   into tgt_shape, which may be src_shape; an annotation goes along with its text size, offsets,
   placement and leader projected. -84 a CAD shape, -138 only one of the references has a
   coordinate system, -145 a point that does not project, -139 a point outside the new reference's
   range. */
ZYL81_API int32_t VX_shape_change_coordref(VX_SHAPE src_shape, VX_COORDREF coordref,
                                           struct kv_object* geog_tran, VX_SHAPE tgt_shape);
/* Gives the shape (and its annotation's placement and leader) a copy of coord_ref without
   projecting: the stored system-unit points stay, so their coordinates follow the new origins and
   units (VX_shape_change_coordref projects). -84, -141. */
ZYL81_API int32_t VX_shape_set_coordref(VX_SHAPE shape, VX_COORDREF coord_ref);
/* Copies the shape's coordinate reference into coord_ref, a reference of the caller's. -134,
   -141. */
ZYL81_API int32_t VX_shape_get_coordref(VX_SHAPE shape, VX_COORDREF coord_ref);
/* Copies the shape's annotation into anno, one of the caller's (VX_anno_create). -3 the shape has
   none, -71 anno is not valid, -134. */
ZYL81_API int32_t VX_shape_get_anno(VX_SHAPE shape, VX_ANNO anno);
/* Attaches a copy of anno to the shape; NULL removes the shape's annotation. -138 the annotation's
   leader (else placement) has another coordinate reference than the shape, -157 a read-only shape,
   -71, -134. */
ZYL81_API int32_t VX_shape_set_anno(VX_SHAPE shape, VX_ANNO anno);
/* 1 when the shape carries an annotation, else 0 (also for NULL); needs no connection. */
ZYL81_API int32_t VX_shape_has_anno(VX_SHAPE shape);
/* Copies the shape's CAD bytes into cad (its buffer grown to fit). -120 the shape has no CAD
   bytes, -125 cad is not valid, -134, -13. */
ZYL81_API int32_t VX_shape_get_cad(VX_SHAPE shape, VX_CAD cad);
/* Attaches a copy of cad's bytes to the shape; NULL or an empty cad empties the shape's CAD
   object, which stays (the shape still refuses edits, -84). -157 a read-only shape, -125, -134,
   -13. */
ZYL81_API int32_t VX_shape_set_cad(VX_SHAPE shape, VX_CAD cad);
/* 1 when the shape carries at least one CAD byte, else 0 (also for NULL); needs no connection. */
ZYL81_API int32_t VX_shape_has_cad(VX_SHAPE shape);

/* ---- Shapes: edits in place (-84 for a CAD shape) ---- */
/* Adds the ring of num_pts points of pointlist (coordinate units; closed here when open) as a hole
   of the area part whose interior holds it. -29 not an area, -148 fewer than 3 points, -151 inside
   no part, -147 it overlaps a hole. */
ZYL81_API int32_t VX_shape_add_island(VX_SHAPE shape, const VX_ZYLPOINT* pointlist,
                                      int32_t num_pts);
/* Replaces the vertices strictly between firstpt and lastpt on one line part or ring with the
   num_pts points of pointlist; midpt, a vertex between them, tells which way round a ring the path
   goes. -72 a vertex the shape lacks, -94 midpt not between them. */
ZYL81_API int32_t VX_shape_change_path(VX_SHAPE shape, const VX_ZYLPOINT* firstpt,
                                       const VX_ZYLPOINT* midpt, const VX_ZYLPOINT* lastpt,
                                       const VX_ZYLPOINT* pointlist, int32_t num_pts);
/* Removes the hole that holds pt (inside it or on its ring). -29 not an area, -72 no such hole. */
ZYL81_API int32_t VX_shape_delete_island(VX_SHAPE shape, const VX_POINT* pt);
/* Removes part part_num (1 ..); without its last part the shape is nil. -135 no such part. */
ZYL81_API int32_t VX_shape_delete_part(VX_SHAPE shape, int32_t part_num);
/* Removes the vertices strictly between firstpt and lastpt on the path midpt marks, as
   VX_shape_change_path finds it. -72, -94. */
ZYL81_API int32_t VX_shape_delete_path(VX_SHAPE shape, const VX_ZYLPOINT* firstpt,
                                       const VX_ZYLPOINT* midpt, const VX_ZYLPOINT* lastpt);
/* Removes the vertex at pt (x and y) from every part that has it. -72 no vertex there. */
ZYL81_API int32_t VX_shape_delete_point(VX_SHAPE shape, const VX_ZYLPOINT* pt);
/* Continues the line part that starts or ends at endpoint with the num_pts points of add_pts, in
   order from that end. -29 not a line, -75 no part ends there. */
ZYL81_API int32_t VX_shape_extend_line(VX_SHAPE shape, const VX_ZYLPOINT* endpoint,
                                       const VX_ZYLPOINT* add_pts, int32_t num_pts);
/* Empties the shape: nil, no points. */
ZYL81_API int32_t VX_shape_make_nil(VX_SHAPE shape);
/* Moves every vertex at from_pt to to_pt, its z value and measure too. -72 no vertex at
   from_pt. */
ZYL81_API int32_t VX_shape_move_point(VX_SHAPE shape, const VX_ZYLPOINT* from_pt,
                                      const VX_ZYLPOINT* to_pt);
/* Replaces the path from first_pt to last_pt with a circular arc of radius (coordinate units) in
   arc_segs segments: the shorter arc, on the side of the chord where mid_pt lies. -76 radius not
   above half the chord, -66 arc_segs outside 1 to 10000, -72. */
ZYL81_API int32_t VX_shape_replace_path_with_arc(VX_SHAPE shape, const VX_ZYLPOINT* first_pt,
                                                 const VX_ZYLPOINT* mid_pt,
                                                 const VX_ZYLPOINT* last_pt, double radius,
                                                 int32_t arc_segs);
/* Adds the parts of src_shape after the last part of tgt_shape (the shape edited; a nil target
   takes the source's kind). -136 other kinds of shape, -138 other coordinate references. */
ZYL81_API int32_t VX_shape_add_part(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
/* Inserts the parts of src_shape before part part_num (1 .. parts + 1) of tgt_shape. -135, -136,
   -138. */
ZYL81_API int32_t VX_shape_insert_part(VX_SHAPE src_shape, int32_t part_num, VX_SHAPE tgt_shape);
/* Puts the parts of src_shape in place of part part_num of tgt_shape, which also takes src_shape's
   annotation. -135, -136, -138. */
ZYL81_API int32_t VX_shape_replace_part(VX_SHAPE src_shape, int32_t part_num, VX_SHAPE tgt_shape);

/* ---- Shapes: derived shapes (the target keeps the source's annotation, loses its CAD) ---- */
/* The linework of src_shape (an area's rings as closed parts) as a line into tgt_shape. -136 for
   points. */
ZYL81_API int32_t VX_shape_as_line(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
/* The linework of src_shape as a simple line into tgt_shape. -155 it crosses itself, -136 for
   points. */
ZYL81_API int32_t VX_shape_as_simple_line(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
/* The distinct vertices of src_shape as a (multipart) point shape into tgt_shape. */
ZYL81_API int32_t VX_shape_as_point(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
/* The closed line parts of src_shape as rings of an area (nested ones holes) into tgt_shape; an
   area stays itself. -150 a part that does not close, -136 for points. */
ZYL81_API int32_t VX_shape_as_polygon(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
/* The convex hull of src_shape into tgt_shape: an area, or a line or point when the vertices allow
   no more. */
ZYL81_API int32_t VX_shape_generate_convex_hull(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
/* Builds areas or simple lines from the linework of src_shape into tgt_shape. mode (VX_Build_...,
   vx_constants.h) says which rings bound areas, or asks for the noded lines
   (VX_Build_SimpleLines); dissolve merges overlapping areas or joins the line pieces; line parts
   whose ends lie within match_mask system units of each other count as closed. -154 overlapping
   areas without dissolve, -66 match_mask below 0, -136 for points. */
ZYL81_API int32_t VX_shape_build(VX_SHAPE src_shape, int32_t mode, int32_t dissolve,
                                 int32_t match_mask, VX_SHAPE tgt_shape);
/* The part of src_shape inside window (coordinate units) into tgt_shape. -58 an empty or
   inside-out window, -65 NULL window. */
ZYL81_API int32_t VX_shape_clip(VX_SHAPE src_shape, const VX_ENVELOPE* window, VX_SHAPE tgt_shape);
/* src_shape generalised into tgt_shape: vertices closer than distance (coordinate units) to the
   line through their neighbours go, the topology stays. -66 distance below 0. */
ZYL81_API int32_t VX_shape_filter_coordinates(VX_SHAPE src_shape, double distance,
                                              VX_SHAPE tgt_shape);
/* The area within distance (coordinate units; a negative one shrinks an area) of src_shape into
   tgt_shape, in at most max_pts points (no limit for 0 or less). -66 distance 0, or negative for
   points and lines; -36 it does not fit max_pts; -81 it leaves the coordinate range. */
ZYL81_API int32_t VX_shape_generate_buffer(VX_SHAPE src_shape, double distance, int32_t max_pts,
                                           VX_SHAPE tgt_shape);
/* src_shape into tgt_shape with a vertex added at every multiple of delta in measure between two
   vertices (placed by linear interpolation). -66 delta not above 0 or a shape without measures,
   -136 for points. */
ZYL81_API int32_t VX_shape_interpolate_by_measures(VX_SHAPE src_shape, double delta,
                                                   VX_SHAPE tgt_shape);

/* ---- Shapes: new shapes (the target loses annotation and CAD) ---- */
/* primary_shape less secondary_shape into tgt_shape, of the primary's dimension (nil when nothing
   is left). -138 other coordinate references. */
ZYL81_API int32_t VX_shape_difference(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                      VX_SHAPE tgt_shape);
/* What lies in one of two shapes of one dimension and not in the other, into tgt_shape. -136 other
   dimensions, -138 other coordinate references. */
ZYL81_API int32_t VX_shape_symmetrical_difference(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                                  VX_SHAPE tgt_shape);
/* The union of two shapes of one dimension (a nil shape fits any) into result_shape. -136,
   -138. */
ZYL81_API int32_t VX_shape_union(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                 VX_SHAPE result_shape);
/* Part part_num (1 ..) of src_shape alone into tgt_shape. -135 no such part. */
ZYL81_API int32_t VX_shape_generate_from_part(VX_SHAPE src_shape, int32_t part_num,
                                              VX_SHAPE tgt_shape);
/* A circle around center (coordinate units) as an area of num_pts vertices (3 to 1000000) in
   tgt_shape's coordinate reference. -76 radius not above 0, -66 num_pts. */
ZYL81_API int32_t VX_shape_generate_circle(VX_POINT center, double radius, int32_t num_pts,
                                           VX_SHAPE tgt_shape);
/* An ellipse around center, its major axis at angle radians counterclockwise from the x axis, as
   an area of num_pts vertices (3 to 1000000) in tgt_shape's coordinate reference. -76 an axis not
   above 0, -66 the minor axis longer than the major one or num_pts. */
ZYL81_API int32_t VX_shape_generate_ellipse(VX_POINT center, double semi_major_axis,
                                            double semi_minor_axis, double angle, int32_t num_pts,
                                            VX_SHAPE tgt_shape);
/* A line of num_pts points of point_array (coordinate units) in tgt_shape's coordinate reference:
   num_parts parts starting at the indexes part_offsets (NULL: one part), z and measure one per
   point or NULL. The result is verified; on failure tgt_shape is unchanged. -137 a bad part
   offset, -139 a point outside the reference's range, -148 too few points. */
ZYL81_API int32_t VX_shape_generate_line(int32_t num_pts, int32_t num_parts,
                                         const int32_t* part_offsets, const VX_POINT* point_array,
                                         const double* z, const double* measure,
                                         VX_SHAPE tgt_shape);
/* As VX_shape_generate_line, a line that must not cross itself (-155). */
ZYL81_API int32_t VX_shape_generate_simple_line(int32_t num_pts, int32_t num_parts,
                                                const int32_t* part_offsets,
                                                const VX_POINT* point_array, const double* z,
                                                const double* measure, VX_SHAPE tgt_shape);
/* As VX_shape_generate_line, an area: each part is an outer ring followed by its holes, each ring
   closed here when open. -147, -151, -152, -154, -155: rings that overlap, a hole outside its
   shell, a ring without area, parts that overlap, a ring that crosses itself. */
ZYL81_API int32_t VX_shape_generate_polygon(int32_t num_pts, int32_t num_parts,
                                            const int32_t* part_offsets,
                                            const VX_POINT* point_array, const double* z,
                                            const double* measure, VX_SHAPE tgt_shape);
/* A point shape of num_pts points of point_array (coordinate units; each point a part, several
   make a multipart shape), z and measure one per point or NULL, into tgt_shape. -139 a point
   outside the reference's range. */
ZYL81_API int32_t VX_shape_generate_point(int32_t num_pts, const VX_POINT* point_array,
                                          const double* z, const double* measure,
                                          VX_SHAPE tgt_shape);
/* An area of the one rectangle rect (coordinate units) into tgt_shape. -58 an empty or inside-out
   rectangle, -65 NULL rect. */
ZYL81_API int32_t VX_shape_generate_rectangle(const VX_ENVELOPE* rect, VX_SHAPE tgt_shape);
/* Reads a well-known text in coordinate units ("POINT (1 2)", "LINESTRING (0 0, 5 5)",
   "MULTIPOLYGON Z (...)"; Z, M and ZM forms; "POINT EMPTY" gives a nil shape) into shape, verified
   as the builders verify. -204 syntax, -207 parentheses, -205 parts, -199 an unknown type word,
   -139 a point outside the shape's coordinate reference. */
ZYL81_API int32_t VX_shape_generate_from_text(const char* text_shape, VX_SHAPE shape);
/* Reads one well-known binary geometry (either byte order; ISO Z, M and ZM type codes; coordinate
   units) into shape. There is no length argument: the bytes must hold a whole geometry. -198 byte
   order, -199 type, -205 parts, -139. */
ZYL81_API int32_t VX_shape_generate_from_WKB(const unsigned char* WKB_type, VX_SHAPE shape);
/* Reads one little-endian binary shape (the form VX_shape_as_binary writes) into shape; no length
   argument either, so the bytes must hold the whole shape. -199 an unknown shape type, -27 counts
   that do not fit. */
ZYL81_API int32_t VX_shape_generate_from_binary(const unsigned char* binary_type, VX_SHAPE shape);

/* ---- Shapes: queries ---- */
/* The shortest distance (coordinate units) between two shapes into *distance; with inside_test
   areas count as filled (a shape inside one is at 0), without it the distance is to their
   boundary. -27 a nil shape, -138 other coordinate references. */
ZYL81_API int32_t VX_shape_calculate_distance(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                              double* distance, int32_t inside_test);
/* The area of part part_num (0: the whole shape) in square coordinate units into *area. -135 no
   such part. */
ZYL81_API int32_t VX_shape_get_area(VX_SHAPE shape, int32_t part_num, double* area);
/* The length of part part_num (0: the whole shape; an area's perimeter) in coordinate units into
   *length. -135. */
ZYL81_API int32_t VX_shape_get_length(VX_SHAPE shape, int32_t part_num, double* length);
/* As VX_shape_get_length with the z values: each segment counts its rise (the plain length for a
   shape without z). -135. */
ZYL81_API int32_t VX_shape_get_3D_length(VX_SHAPE shape, int32_t part_num, double* length);
/* The envelope of part part_num (0: the whole shape) in coordinate units into *extent (all 0 for a
   nil shape). -135. */
ZYL81_API int32_t VX_shape_get_extent(VX_SHAPE shape, int32_t part_num, VX_ENVELOPE* extent);
/* The least and greatest measure of part part_num (0: the whole shape) into *mmin and *mmax. -66 a
   shape without measures, -135. */
ZYL81_API int32_t VX_shape_get_Mrange(VX_SHAPE shape, int32_t part_num, double* mmin, double* mmax);
/* The least and greatest z value of part part_num (0: the whole shape) into *zmin and *zmax. -66 a
   shape without z values, -135. */
ZYL81_API int32_t VX_shape_get_Zrange(VX_SHAPE shape, int32_t part_num, double* zmin, double* zmax);
/* The number of parts into *num_parts and of subparts (the rings of areas; one a part otherwise)
   into *num_subparts. */
ZYL81_API int32_t VX_shape_get_num_parts(VX_SHAPE shape, int32_t* num_parts, int32_t* num_subparts);
/* The number of subparts of part part_num (its rings for an area, else 1) into *num_subparts.
   -135. */
ZYL81_API int32_t VX_shape_get_num_subparts(VX_SHAPE shape, int32_t part_num,
                                            int32_t* num_subparts);
/* The number of points of part part_num (0: all parts) and subpart subpart_num (0: all of the
   part) into *num_pts. -135 no such part or subpart. */
ZYL81_API int32_t VX_shape_get_num_points(VX_SHAPE shape, int32_t part_num, int32_t subpart_num,
                                          int32_t* num_pts);
/* The points of part part_num (1 ..) in coordinate units into point_array (z and measure too when
   not NULL) and the first-point index of each of its subparts into subpart_offsets (may be NULL).
   rotation: VX_DEFAULT_ROTATION as stored, VX_LEFT_HAND_ROTATION or VX_RIGHT_HAND_ROTATION. The
   arrays must hold what VX_shape_get_num_points and VX_shape_get_num_subparts give. -135. */
ZYL81_API int32_t VX_shape_get_points(VX_SHAPE shape, int32_t part_num, int32_t rotation,
                                      int32_t* subpart_offsets, VX_POINT* point_array, double* z,
                                      double* measure);
/* Every point in coordinate units into point_array (z and measure too when not NULL), the
   first-point index of each part into part_offsets and of each subpart into subpart_offsets
   (either may be NULL); rotation as for VX_shape_get_points. The arrays must hold what
   VX_shape_get_num_parts and VX_shape_get_num_points give. */
ZYL81_API int32_t VX_shape_get_all_points(VX_SHAPE shape, int32_t rotation, int32_t* part_offsets,
                                          int32_t* subpart_offsets, VX_POINT* point_array,
                                          double* z, double* measure);
/* The shape type into *shape_type: 0 nil, 1 point, 2 line, 4 simple line, 8 area, each with 256
   added when multipart (257, 258, 260, 264). */
ZYL81_API int32_t VX_shape_get_type(VX_SHAPE shape, int32_t* shape_type);
/* A point to place a label at (inside an area, on a line, or one of the points) into *pt. -27 a
   nil shape. */
ZYL81_API int32_t VX_shape_generate_label_point(VX_SHAPE shape, VX_POINT* pt);
/* The relation mask of primary_shape against secondary_shape (their intersection matrix, encoded)
   into *mask; VX_shape_find_CBM_relation gives the matrix itself. */
ZYL81_API int32_t VX_shape_find_relation(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                         int32_t* mask);
/* The shape as well-known text in coordinate units ("POLYGON ((1 2, ...))", a MULTI form for a
   multipart shape) into text_shape of alloc_size bytes, the terminator included
   (VX_shape_get_text_size gives the size needed). -203 text_shape too small, -197 a nil shape
   (which has no text here). */
ZYL81_API int32_t VX_shape_as_text(VX_SHAPE shape, int32_t alloc_size, char* text_shape);
/* The size in bytes, terminator included, that VX_shape_as_text needs into *size. */
ZYL81_API int32_t VX_shape_get_text_size(VX_SHAPE shape, int32_t* size);
/* The shape as well-known binary (little-endian, ISO Z, M and ZM type codes, coordinate units)
   into WKB_type of alloc_size bytes, its length into *binary_size. -202 WKB_type too small, -208 a
   nil shape (which has no such form). */
ZYL81_API int32_t VX_shape_as_WKB(VX_SHAPE shape, int32_t alloc_size, int32_t* binary_size,
                                  unsigned char* WKB_type);
/* The length in bytes of the shape's well-known binary into *size. -208 a nil shape. */
ZYL81_API int32_t VX_shape_get_WKB_size(VX_SHAPE shape, int32_t* size);
/* The shape in the binary shape form (little-endian, coordinate units; the form
   VX_shape_generate_from_binary reads) into binary_type of alloc_size bytes, its length into
   *binary_size. -202 binary_type too small. */
ZYL81_API int32_t VX_shape_as_binary(VX_SHAPE shape, int32_t alloc_size, int32_t* binary_size,
                                     unsigned char* binary_type);
/* The length in bytes of the shape's binary form into *size. */
ZYL81_API int32_t VX_shape_get_binary_size(VX_SHAPE shape, int32_t* size);
/* The relation of primary_shape against secondary_shape into *info: the 3 x 3 intersection matrix
   (interior, boundary, exterior of the primary by those of the secondary; -1 empty, else the
   dimension), its mask and both entity types. -65 NULL info. */
ZYL81_API int32_t VX_shape_find_CBM_relation(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                             VX_CBM_INFO* info);
/* Tests the 9-character pattern scltext (T, F, *, 0, 1, 2 for the matrix entries, row by row)
   against the relation in *info (VX_shape_find_CBM_relation): *testresult 1 when it matches, else
   0. -217 a pattern that does not compile, -65 NULL info or testresult. */
ZYL81_API int32_t VX_shape_evaluate_CBM(const VX_CBM_INFO* info, const char* scltext,
                                        int32_t* testresult);

/* ---- Shapes: predicates (1 or 0) ---- */
/* 1 when the shape has z values, else 0. */
ZYL81_API int32_t VX_shape_is_3D(VX_SHAPE shape);
/* 1 when the shape is a line (simple lines not included), else 0. */
ZYL81_API int32_t VX_shape_is_line(VX_SHAPE shape);
/* 1 when the shape is a simple line (a line that does not cross itself), else 0. */
ZYL81_API int32_t VX_shape_is_simple_line(VX_SHAPE shape);
/* 1 when the shape has measures, else 0. */
ZYL81_API int32_t VX_shape_is_measured(VX_SHAPE shape);
/* 1 when the shape is multipart, else 0. */
ZYL81_API int32_t VX_shape_is_multipart(VX_SHAPE shape);
/* 1 when the shape is nil (no points), else 0. */
ZYL81_API int32_t VX_shape_is_nil(VX_SHAPE shape);
/* 1 when the shape is a point shape, else 0. */
ZYL81_API int32_t VX_shape_is_point(VX_SHAPE shape);
/* 1 when the shape is an area, else 0. */
ZYL81_API int32_t VX_shape_is_polygon(VX_SHAPE shape);
/* 1 when primary_shape contains secondary_shape (no point of it outside, their interiors meet),
   else 0. */
ZYL81_API int32_t VX_shape_is_containing(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
/* 1 when the shapes cross (their interiors meet in a lower dimension, each leaving the other),
   else 0. */
ZYL81_API int32_t VX_shape_is_crossing(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
/* 1 when the shapes have no point in common, else 0. */
ZYL81_API int32_t VX_shape_is_disjoint(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
/* 1 when the shapes are the same point set, or both NULL, else 0. */
ZYL81_API int32_t VX_shape_is_equal(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
/* 1 when two shapes of one dimension overlap (their interiors meet and neither holds the other),
   else 0. */
ZYL81_API int32_t VX_shape_is_overlapping(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
/* 1 when the shapes meet only on their boundaries, else 0. */
ZYL81_API int32_t VX_shape_is_touching(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
/* 1 when primary_shape lies within secondary_shape, else 0. */
ZYL81_API int32_t VX_shape_is_within(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);

/* ---- Shapes: several results (freed with VX_shape_free_array) ---- */
/* Every place where the shape's measure (its distance along each part when it has no measures) is
   measure, as a shape array: a point per place, a line where a run keeps that measure, for point
   shapes the points with it. *num_shapes and *new_shapes receive it (0 and NULL when none), freed
   with VX_shape_free_array. -65 a NULL output. */
ZYL81_API int32_t VX_shape_find_along(VX_SHAPE shape, double measure, int32_t* num_shapes,
                                      VX_SHAPE** new_shapes);
/* The pieces of the shape's linework whose measures lie between from_measure and to_measure (in
   either order) as a shape array in *num_shapes and *new_shapes (0 and NULL when none), freed with
   VX_shape_free_array. -65 a NULL output. */
ZYL81_API int32_t VX_shape_find_between(VX_SHAPE shape, double from_measure, double to_measure,
                                        int32_t* num_shapes, VX_SHAPE** new_shapes);
/* The intersection of two shapes, one shape per dimension present (areas, then lines, then
   points), as a shape array in *num_shapes and *new_shapes (0 and NULL when they do not meet),
   freed with VX_shape_free_array. -138 other coordinate references, -65. */
ZYL81_API int32_t VX_shape_intersect(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                     int32_t* num_shapes, VX_SHAPE** new_shapes);
/* primary_shape less secondary_shape into primary_remainder, secondary_shape less primary_shape
   into secondary_remainder (two different shapes: -66; both lose annotation and CAD), and the
   intersection as VX_shape_intersect gives it into *num_common_shapes and *common_shapes (freed
   with VX_shape_free_array). -138, -65. */
ZYL81_API int32_t VX_shape_overlay(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                   int32_t* num_common_shapes, VX_SHAPE primary_remainder,
                                   VX_SHAPE** common_shapes, VX_SHAPE secondary_remainder);

/* ---- Annotation ---- */
/* A new annotation into *anno (empty text, justification VX_ANNO_LOWER_LEFT, zero sizes, offsets
   and level, no placement or leader), freed with VX_anno_free. -65, -13. */
ZYL81_API int32_t VX_anno_create(VX_ANNO* anno);
/* Frees an annotation with its placement and leader shapes; NULL does nothing. */
ZYL81_API void VX_anno_free(VX_ANNO anno);
/* Copies src_anno into the existing tgt_anno: every value, the placement, the leader and the
   alignment. -71 either is not valid, -13. */
ZYL81_API int32_t VX_anno_duplicate(VX_ANNO src_anno, VX_ANNO tgt_anno);
/* The text's height (coordinate units) and gap ratio into *height and *gap_ratio. */
ZYL81_API int32_t VX_anno_get_text_size(VX_ANNO anno, double* height, double* gap_ratio);
/* Sets the text's height (coordinate units) and gap ratio, each 0 or more (-66). */
ZYL81_API int32_t VX_anno_set_text_size(VX_ANNO anno, double height, double gap_ratio);
/* The justification, VX_ANNO_UPPER_LEFT (1) to VX_ANNO_LOWER_RIGHT (9), into *justification. */
ZYL81_API int32_t VX_anno_get_justification(VX_ANNO anno, int32_t* justification);
/* Sets the justification, VX_ANNO_UPPER_LEFT (1) to VX_ANNO_LOWER_RIGHT (9); -66 otherwise. */
ZYL81_API int32_t VX_anno_set_justification(VX_ANNO anno, int32_t justification);
/* The annotation's level into *level. */
ZYL81_API int32_t VX_anno_get_level(VX_ANNO anno, int32_t* level);
/* Sets the annotation's level, 0 or more (-66). */
ZYL81_API int32_t VX_anno_set_level(VX_ANNO anno, int32_t level);
/* The text's offsets from its anchor (coordinate units) into *x_offset and *y_offset. */
ZYL81_API int32_t VX_anno_get_offset(VX_ANNO anno, double* x_offset, double* y_offset);
/* Sets the text's offsets from its anchor (coordinate units, any values). */
ZYL81_API int32_t VX_anno_set_offset(VX_ANNO anno, double x_offset, double y_offset);
/* The annotation's symbol number into *symbol. */
ZYL81_API int32_t VX_anno_get_symbol(VX_ANNO anno, int32_t* symbol);
/* Sets the annotation's symbol number (any value). */
ZYL81_API int32_t VX_anno_set_symbol(VX_ANNO anno, int32_t symbol);
/* Copies the text and its terminator into `text` (room for 255 characters). */
ZYL81_API int32_t VX_anno_get_text(VX_ANNO anno, char* text);
/* Sets the text: at most 254 characters (-66); -65 NULL text. */
ZYL81_API int32_t VX_anno_set_text(VX_ANNO anno, const char* text);
/* Copies the leader line into leader, a shape of the caller's; without a leader, leader is made
   nil. -134 NULL leader. */
ZYL81_API int32_t VX_anno_get_leader(VX_ANNO anno, VX_SHAPE leader);
/* The leader line becomes a copy of leader; a nil leader removes it. -138 its coordinate reference
   differs from the placement's, -134 NULL leader. */
ZYL81_API int32_t VX_anno_set_leader(VX_ANNO anno, VX_SHAPE leader);
/* Copies the placement shape into placement, a shape of the caller's; without one, placement is
   made nil. -134 NULL placement. */
ZYL81_API int32_t VX_anno_get_placement(VX_ANNO anno, VX_SHAPE placement);
/* The placement shape becomes a copy of placement; a nil one removes it. -138 its coordinate
   reference differs from the leader's, -134 NULL placement. */
ZYL81_API int32_t VX_anno_set_placement(VX_ANNO anno, VX_SHAPE placement);
/* Sets the alignment, 0 to 4 (-66); needs no connection. -71 NULL annotation. */
ZYL81_API int32_t VX_anno_set_alignment(VX_ANNO annotation, int32_t alignment);
/* The alignment into *alignment (0 when none was set); needs no connection. -71 NULL annotation,
   -66 NULL alignment. */
ZYL81_API int32_t VX_anno_get_alignment(VX_ANNO annotation, int32_t* alignment);

/* ---- CAD data ---- */
/* A new empty CAD object into *cad, freed with VX_cad_free; VX_shape_get_cad fills it,
   VX_shape_set_cad attaches its bytes. -65, -13. */
ZYL81_API int32_t VX_cad_create(VX_CAD* cad);
/* Frees a CAD object and its bytes; NULL does nothing. */
ZYL81_API void VX_cad_free(VX_CAD cad);

/* ---- Coordinate references ---- */
/* A new reference into *coordref (false origins 0, units 1, no coordinate system, srid 0), freed
   with VX_coordref_free. */
ZYL81_API int32_t VX_coordref_create(VX_COORDREF* coordref);
/* Frees the reference with its coordinate system; nothing happens without an open connection. */
ZYL81_API void VX_coordref_free(VX_COORDREF coordref);
/* Copies src_ref into the existing tgt_ref, the coordinate system and its text included. -141 a
   reference not set up. */
ZYL81_API int32_t VX_coordref_duplicate(VX_COORDREF src_ref, VX_COORDREF tgt_ref);
/* *coordsys receives a copy the caller frees with the projection library (NULL without one). */
ZYL81_API int32_t VX_coordref_get_coordsys(VX_COORDREF coordref, struct kv_object** coordsys);
/* `description` has room for 1025 characters. */
ZYL81_API int32_t VX_coordref_get_description(VX_COORDREF coordref, char* description);
/* The coordinate system's id (an EPSG code; 0 without one) into *coordsys_id. */
ZYL81_API int32_t VX_coordref_get_id(VX_COORDREF coordref, int32_t* coordsys_id);
/* The spatial reference id the reference belongs to into *srid. */
ZYL81_API int32_t VX_coordref_get_srid(VX_COORDREF coordref, int32_t* srid);
/* The false x and y origins and the xy units (system units per coordinate unit) into *falsex,
   *falsey and *xyunits. */
ZYL81_API int32_t VX_coordref_get_xy(VX_COORDREF coordref, double* falsex, double* falsey,
                                     double* xyunits);
/* The extent in coordinate units that the xy origins and units can hold into *extent. */
ZYL81_API int32_t VX_coordref_get_xy_envelope(VX_COORDREF coordref, VX_ENVELOPE* extent);
/* The false z origin and the z units into *falsez and *zunits. */
ZYL81_API int32_t VX_coordref_get_z(VX_COORDREF coordref, double* falsez, double* zunits);
/* The z values the z origin and units can hold into *min_value and *max_value. */
ZYL81_API int32_t VX_coordref_get_z_range(VX_COORDREF coordref, double* min_value,
                                          double* max_value);
/* The false measure origin and the measure units into *falsem and *munits. */
ZYL81_API int32_t VX_coordref_get_m(VX_COORDREF coordref, double* falsem, double* munits);
/* The measures the measure origin and units can hold into *min_value and *max_value. */
ZYL81_API int32_t VX_coordref_get_m_range(VX_COORDREF coordref, double* min_value,
                                          double* max_value);
/* Sets a copy of coordsys, a coordinate system of the projection library (NULL: none). -143 not a
   coordinate system. */
ZYL81_API int32_t VX_coordref_set_coordsys(VX_COORDREF coordref, const struct kv_object* coordsys);
/* Sets the coordinate system from its text: "" or "UNKNOWN" none, "AUTHORITY:CODE" (such as
   "EPSG:4326"), or a WKT or PROJ text the projection library reads. -143 a text it cannot read. */
ZYL81_API int32_t VX_coordref_set_by_description(VX_COORDREF coordref, const char* description);
/* Sets the coordinate system by its EPSG code (0: none). -142 an unknown code. */
ZYL81_API int32_t VX_coordref_set_by_id(VX_COORDREF coordref, int32_t coordsys_id);
/* Sets the false x and y origins and the xy units: a coordinate c is stored as round((c - origin)
   x units), which must lie in 0 .. 2147483647. -123 units below 1 or above 2147483647, -66 a value
   that is not finite. */
ZYL81_API int32_t VX_coordref_set_xy(VX_COORDREF coordref, double falsex, double falsey,
                                     double xyunits);
/* Fits the xy origin (at the extent's minimum corner) and the largest units that still hold extent
   (coordinate units). -58 an empty or inside-out extent, -123. */
ZYL81_API int32_t VX_coordref_set_xy_by_envelope(VX_COORDREF coordref, const VX_ENVELOPE* extent);
/* Sets the false z origin and the z units, as VX_coordref_set_xy does for x and y (stored z values
   lie in -2147483647 .. 2147483647). -123, -66. */
ZYL81_API int32_t VX_coordref_set_z(VX_COORDREF coordref, double falsez, double zunits);
/* Fits the z origin and units to hold min_zvalue .. max_zvalue. */
ZYL81_API int32_t VX_coordref_set_z_by_range(VX_COORDREF coordref, double min_zvalue,
                                             double max_zvalue);
/* Sets the false measure origin and the measure units, as VX_coordref_set_z does for z. -123,
   -66. */
ZYL81_API int32_t VX_coordref_set_m(VX_COORDREF coordref, double falsem, double munits);
/* Fits the measure origin and units to hold min_mvalue .. max_mvalue. */
ZYL81_API int32_t VX_coordref_set_m_by_range(VX_COORDREF coordref, double min_mvalue,
                                             double max_mvalue);

ZYL_END_DECLS

#endif /* VX_SHAPE_H */
