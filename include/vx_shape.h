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
ZYL81_API int32_t VX_shape_create(VX_COORDREF coord_ref, VX_SHAPE* shape);
ZYL81_API void VX_shape_free(VX_SHAPE shape);
ZYL81_API void VX_shape_free_array(int32_t num_shapes, VX_SHAPE* shapelist);
ZYL81_API int32_t VX_shape_duplicate(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_change_coordref(VX_SHAPE src_shape, VX_COORDREF coordref,
                                           struct kv_object* geog_tran, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_set_coordref(VX_SHAPE shape, VX_COORDREF coord_ref);
ZYL81_API int32_t VX_shape_get_coordref(VX_SHAPE shape, VX_COORDREF coord_ref);
ZYL81_API int32_t VX_shape_get_anno(VX_SHAPE shape, VX_ANNO anno);
ZYL81_API int32_t VX_shape_set_anno(VX_SHAPE shape, VX_ANNO anno);
ZYL81_API int32_t VX_shape_has_anno(VX_SHAPE shape);
ZYL81_API int32_t VX_shape_get_cad(VX_SHAPE shape, VX_CAD cad);
ZYL81_API int32_t VX_shape_set_cad(VX_SHAPE shape, VX_CAD cad);
ZYL81_API int32_t VX_shape_has_cad(VX_SHAPE shape);

/* ---- Shapes: edits in place (-84 for a CAD shape) ---- */
ZYL81_API int32_t VX_shape_add_island(VX_SHAPE shape, const VX_ZYLPOINT* pointlist,
                                      int32_t num_pts);
ZYL81_API int32_t VX_shape_change_path(VX_SHAPE shape, const VX_ZYLPOINT* firstpt,
                                       const VX_ZYLPOINT* midpt, const VX_ZYLPOINT* lastpt,
                                       const VX_ZYLPOINT* pointlist, int32_t num_pts);
ZYL81_API int32_t VX_shape_delete_island(VX_SHAPE shape, const VX_POINT* pt);
ZYL81_API int32_t VX_shape_delete_part(VX_SHAPE shape, int32_t part_num);
ZYL81_API int32_t VX_shape_delete_path(VX_SHAPE shape, const VX_ZYLPOINT* firstpt,
                                       const VX_ZYLPOINT* midpt, const VX_ZYLPOINT* lastpt);
ZYL81_API int32_t VX_shape_delete_point(VX_SHAPE shape, const VX_ZYLPOINT* pt);
ZYL81_API int32_t VX_shape_extend_line(VX_SHAPE shape, const VX_ZYLPOINT* endpoint,
                                       const VX_ZYLPOINT* add_pts, int32_t num_pts);
ZYL81_API int32_t VX_shape_make_nil(VX_SHAPE shape);
ZYL81_API int32_t VX_shape_move_point(VX_SHAPE shape, const VX_ZYLPOINT* from_pt,
                                      const VX_ZYLPOINT* to_pt);
ZYL81_API int32_t VX_shape_replace_path_with_arc(VX_SHAPE shape, const VX_ZYLPOINT* first_pt,
                                                 const VX_ZYLPOINT* mid_pt,
                                                 const VX_ZYLPOINT* last_pt, double radius,
                                                 int32_t arc_segs);
ZYL81_API int32_t VX_shape_add_part(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_insert_part(VX_SHAPE src_shape, int32_t part_num, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_replace_part(VX_SHAPE src_shape, int32_t part_num, VX_SHAPE tgt_shape);

/* ---- Shapes: derived shapes (the target keeps the source's annotation, loses its CAD) ---- */
ZYL81_API int32_t VX_shape_as_line(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_as_simple_line(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_as_point(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_as_polygon(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_generate_convex_hull(VX_SHAPE src_shape, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_build(VX_SHAPE src_shape, int32_t mode, int32_t dissolve,
                                 int32_t match_mask, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_clip(VX_SHAPE src_shape, const VX_ENVELOPE* window, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_filter_coordinates(VX_SHAPE src_shape, double distance,
                                              VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_generate_buffer(VX_SHAPE src_shape, double distance, int32_t max_pts,
                                           VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_interpolate_by_measures(VX_SHAPE src_shape, double delta,
                                                   VX_SHAPE tgt_shape);

/* ---- Shapes: new shapes (the target loses annotation and CAD) ---- */
ZYL81_API int32_t VX_shape_difference(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                      VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_symmetrical_difference(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                                  VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_union(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                 VX_SHAPE result_shape);
ZYL81_API int32_t VX_shape_generate_from_part(VX_SHAPE src_shape, int32_t part_num,
                                              VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_generate_circle(VX_POINT center, double radius, int32_t num_pts,
                                           VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_generate_ellipse(VX_POINT center, double semi_major_axis,
                                            double semi_minor_axis, double angle, int32_t num_pts,
                                            VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_generate_line(int32_t num_pts, int32_t num_parts,
                                         const int32_t* part_offsets, const VX_POINT* point_array,
                                         const double* z, const double* measure,
                                         VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_generate_simple_line(int32_t num_pts, int32_t num_parts,
                                                const int32_t* part_offsets,
                                                const VX_POINT* point_array, const double* z,
                                                const double* measure, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_generate_polygon(int32_t num_pts, int32_t num_parts,
                                            const int32_t* part_offsets,
                                            const VX_POINT* point_array, const double* z,
                                            const double* measure, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_generate_point(int32_t num_pts, const VX_POINT* point_array,
                                          const double* z, const double* measure,
                                          VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_generate_rectangle(const VX_ENVELOPE* rect, VX_SHAPE tgt_shape);
ZYL81_API int32_t VX_shape_generate_from_text(const char* text_shape, VX_SHAPE shape);
ZYL81_API int32_t VX_shape_generate_from_WKB(const unsigned char* WKB_type, VX_SHAPE shape);
ZYL81_API int32_t VX_shape_generate_from_binary(const unsigned char* binary_type, VX_SHAPE shape);

/* ---- Shapes: queries ---- */
ZYL81_API int32_t VX_shape_calculate_distance(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                              double* distance, int32_t inside_test);
ZYL81_API int32_t VX_shape_get_area(VX_SHAPE shape, int32_t part_num, double* area);
ZYL81_API int32_t VX_shape_get_length(VX_SHAPE shape, int32_t part_num, double* length);
ZYL81_API int32_t VX_shape_get_3D_length(VX_SHAPE shape, int32_t part_num, double* length);
ZYL81_API int32_t VX_shape_get_extent(VX_SHAPE shape, int32_t part_num, VX_ENVELOPE* extent);
ZYL81_API int32_t VX_shape_get_Mrange(VX_SHAPE shape, int32_t part_num, double* mmin, double* mmax);
ZYL81_API int32_t VX_shape_get_Zrange(VX_SHAPE shape, int32_t part_num, double* zmin, double* zmax);
ZYL81_API int32_t VX_shape_get_num_parts(VX_SHAPE shape, int32_t* num_parts, int32_t* num_subparts);
ZYL81_API int32_t VX_shape_get_num_subparts(VX_SHAPE shape, int32_t part_num,
                                            int32_t* num_subparts);
ZYL81_API int32_t VX_shape_get_num_points(VX_SHAPE shape, int32_t part_num, int32_t subpart_num,
                                          int32_t* num_pts);
ZYL81_API int32_t VX_shape_get_points(VX_SHAPE shape, int32_t part_num, int32_t rotation,
                                      int32_t* subpart_offsets, VX_POINT* point_array, double* z,
                                      double* measure);
ZYL81_API int32_t VX_shape_get_all_points(VX_SHAPE shape, int32_t rotation, int32_t* part_offsets,
                                          int32_t* subpart_offsets, VX_POINT* point_array,
                                          double* z, double* measure);
ZYL81_API int32_t VX_shape_get_type(VX_SHAPE shape, int32_t* shape_type);
ZYL81_API int32_t VX_shape_generate_label_point(VX_SHAPE shape, VX_POINT* pt);
ZYL81_API int32_t VX_shape_find_relation(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                         int32_t* mask);
ZYL81_API int32_t VX_shape_as_text(VX_SHAPE shape, int32_t alloc_size, char* text_shape);
ZYL81_API int32_t VX_shape_get_text_size(VX_SHAPE shape, int32_t* size);
ZYL81_API int32_t VX_shape_as_WKB(VX_SHAPE shape, int32_t alloc_size, int32_t* binary_size,
                                  unsigned char* WKB_type);
ZYL81_API int32_t VX_shape_get_WKB_size(VX_SHAPE shape, int32_t* size);
ZYL81_API int32_t VX_shape_as_binary(VX_SHAPE shape, int32_t alloc_size, int32_t* binary_size,
                                     unsigned char* binary_type);
ZYL81_API int32_t VX_shape_get_binary_size(VX_SHAPE shape, int32_t* size);
ZYL81_API int32_t VX_shape_find_CBM_relation(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                             VX_CBM_INFO* info);
ZYL81_API int32_t VX_shape_evaluate_CBM(const VX_CBM_INFO* info, const char* scltext,
                                        int32_t* testresult);

/* ---- Shapes: predicates (1 or 0) ---- */
ZYL81_API int32_t VX_shape_is_3D(VX_SHAPE shape);
ZYL81_API int32_t VX_shape_is_line(VX_SHAPE shape);
ZYL81_API int32_t VX_shape_is_simple_line(VX_SHAPE shape);
ZYL81_API int32_t VX_shape_is_measured(VX_SHAPE shape);
ZYL81_API int32_t VX_shape_is_multipart(VX_SHAPE shape);
ZYL81_API int32_t VX_shape_is_nil(VX_SHAPE shape);
ZYL81_API int32_t VX_shape_is_point(VX_SHAPE shape);
ZYL81_API int32_t VX_shape_is_polygon(VX_SHAPE shape);
ZYL81_API int32_t VX_shape_is_containing(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
ZYL81_API int32_t VX_shape_is_crossing(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
ZYL81_API int32_t VX_shape_is_disjoint(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
ZYL81_API int32_t VX_shape_is_equal(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
ZYL81_API int32_t VX_shape_is_overlapping(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
ZYL81_API int32_t VX_shape_is_touching(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);
ZYL81_API int32_t VX_shape_is_within(VX_SHAPE primary_shape, VX_SHAPE secondary_shape);

/* ---- Shapes: several results (freed with VX_shape_free_array) ---- */
ZYL81_API int32_t VX_shape_find_along(VX_SHAPE shape, double measure, int32_t* num_shapes,
                                      VX_SHAPE** new_shapes);
ZYL81_API int32_t VX_shape_find_between(VX_SHAPE shape, double from_measure, double to_measure,
                                        int32_t* num_shapes, VX_SHAPE** new_shapes);
ZYL81_API int32_t VX_shape_intersect(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                     int32_t* num_shapes, VX_SHAPE** new_shapes);
ZYL81_API int32_t VX_shape_overlay(VX_SHAPE primary_shape, VX_SHAPE secondary_shape,
                                   int32_t* num_common_shapes, VX_SHAPE primary_remainder,
                                   VX_SHAPE** common_shapes, VX_SHAPE secondary_remainder);

/* ---- Annotation ---- */
ZYL81_API int32_t VX_anno_create(VX_ANNO* anno);
ZYL81_API void VX_anno_free(VX_ANNO anno);
ZYL81_API int32_t VX_anno_duplicate(VX_ANNO src_anno, VX_ANNO tgt_anno);
ZYL81_API int32_t VX_anno_get_text_size(VX_ANNO anno, double* height, double* gap_ratio);
ZYL81_API int32_t VX_anno_set_text_size(VX_ANNO anno, double height, double gap_ratio);
ZYL81_API int32_t VX_anno_get_justification(VX_ANNO anno, int32_t* justification);
ZYL81_API int32_t VX_anno_set_justification(VX_ANNO anno, int32_t justification);
ZYL81_API int32_t VX_anno_get_level(VX_ANNO anno, int32_t* level);
ZYL81_API int32_t VX_anno_set_level(VX_ANNO anno, int32_t level);
ZYL81_API int32_t VX_anno_get_offset(VX_ANNO anno, double* x_offset, double* y_offset);
ZYL81_API int32_t VX_anno_set_offset(VX_ANNO anno, double x_offset, double y_offset);
ZYL81_API int32_t VX_anno_get_symbol(VX_ANNO anno, int32_t* symbol);
ZYL81_API int32_t VX_anno_set_symbol(VX_ANNO anno, int32_t symbol);
/* Copies the text and its terminator into `text` (room for 255 characters). */
ZYL81_API int32_t VX_anno_get_text(VX_ANNO anno, char* text);
ZYL81_API int32_t VX_anno_set_text(VX_ANNO anno, const char* text);
ZYL81_API int32_t VX_anno_get_leader(VX_ANNO anno, VX_SHAPE leader);
ZYL81_API int32_t VX_anno_set_leader(VX_ANNO anno, VX_SHAPE leader);
ZYL81_API int32_t VX_anno_get_placement(VX_ANNO anno, VX_SHAPE placement);
ZYL81_API int32_t VX_anno_set_placement(VX_ANNO anno, VX_SHAPE placement);
ZYL81_API int32_t VX_anno_set_alignment(VX_ANNO annotation, int32_t alignment);
ZYL81_API int32_t VX_anno_get_alignment(VX_ANNO annotation, int32_t* alignment);

/* ---- CAD data ---- */
ZYL81_API int32_t VX_cad_create(VX_CAD* cad);
ZYL81_API void VX_cad_free(VX_CAD cad);

/* ---- Coordinate references ---- */
ZYL81_API int32_t VX_coordref_create(VX_COORDREF* coordref);
ZYL81_API void VX_coordref_free(VX_COORDREF coordref);
ZYL81_API int32_t VX_coordref_duplicate(VX_COORDREF src_ref, VX_COORDREF tgt_ref);
/* *coordsys receives a copy the caller frees with the projection library (NULL without one). */
ZYL81_API int32_t VX_coordref_get_coordsys(VX_COORDREF coordref, struct kv_object** coordsys);
/* `description` has room for 1025 characters. */
ZYL81_API int32_t VX_coordref_get_description(VX_COORDREF coordref, char* description);
ZYL81_API int32_t VX_coordref_get_id(VX_COORDREF coordref, int32_t* coordsys_id);
ZYL81_API int32_t VX_coordref_get_srid(VX_COORDREF coordref, int32_t* srid);
ZYL81_API int32_t VX_coordref_get_xy(VX_COORDREF coordref, double* falsex, double* falsey,
                                     double* xyunits);
ZYL81_API int32_t VX_coordref_get_xy_envelope(VX_COORDREF coordref, VX_ENVELOPE* extent);
ZYL81_API int32_t VX_coordref_get_z(VX_COORDREF coordref, double* falsez, double* zunits);
ZYL81_API int32_t VX_coordref_get_z_range(VX_COORDREF coordref, double* min_value,
                                          double* max_value);
ZYL81_API int32_t VX_coordref_get_m(VX_COORDREF coordref, double* falsem, double* munits);
ZYL81_API int32_t VX_coordref_get_m_range(VX_COORDREF coordref, double* min_value,
                                          double* max_value);
ZYL81_API int32_t VX_coordref_set_coordsys(VX_COORDREF coordref, const struct kv_object* coordsys);
ZYL81_API int32_t VX_coordref_set_by_description(VX_COORDREF coordref, const char* description);
ZYL81_API int32_t VX_coordref_set_by_id(VX_COORDREF coordref, int32_t coordsys_id);
ZYL81_API int32_t VX_coordref_set_xy(VX_COORDREF coordref, double falsex, double falsey,
                                     double xyunits);
ZYL81_API int32_t VX_coordref_set_xy_by_envelope(VX_COORDREF coordref, const VX_ENVELOPE* extent);
ZYL81_API int32_t VX_coordref_set_z(VX_COORDREF coordref, double falsez, double zunits);
ZYL81_API int32_t VX_coordref_set_z_by_range(VX_COORDREF coordref, double min_zvalue,
                                             double max_zvalue);
ZYL81_API int32_t VX_coordref_set_m(VX_COORDREF coordref, double falsem, double munits);
ZYL81_API int32_t VX_coordref_set_m_by_range(VX_COORDREF coordref, double min_mvalue,
                                             double max_mvalue);

ZYL_END_DECLS

#endif /* VX_SHAPE_H */
