/*
 * db/oracle/dbspatialtype_arc.h
 *    Circular arcs of binary shapes and of geometry objects: the arc through three points,
 *    the arc of a curve record, its angles, extent and segment area, ring areas with and
 *    without arcs, and the densification of arcs into vertices.
 *
 * INTERFACE ROUTINES
 *    db_sdo_arc_from_points     - the arc through start, middle and end point
 *    db_sdo_arc_from_curve      - the arc of a binary shape's curve record, with its middle
 *    db_sdo_arc_angles          - radius and angles from the centre, end points and bits
 *    db_sdo_arc_extent          - widens ranges by an arc
 *    db_sdo_arc_segment_area    - signed area between an arc and its chord
 *    db_sdo_ring_area           - signed area of a ring (positive clockwise)
 *    db_sdo_ring_area_with_arcs - the same with the ring's arcs
 *    db_sdo_densify_arc         - the vertices of one arc
 *    db_shape_densify_arcs      - a binary shape with every arc replaced by vertices
 *
 * NOTES
 *    Angles in radians, x to the right and y upward. Bits: 8 counter-clockwise, 0x10 minor
 *    (every arc but a full circle). A curve record is 28 bytes in the machine's byte order:
 *    int32 start point index (the arc runs to the next point), int32 segment type (read as
 *    a circular arc whatever it holds), double centre x, y, int32 bits.
 *
 *    Extent (the server module's sdo_box uses the same rule): the end points widen the
 *    ranges; then, walking the quadrants about the centre from the start point's to the end
 *    point's in the arc's direction (all four more when they are the same and the sweep is
 *    above pi), every quadrant left passes one axis point (centre +- radius): counter-
 *    clockwise leaving 1 the top, 2 the left, 3 the bottom, 4 the right one; clockwise leaving
 *    1 the right, 4 the bottom, 3 the left, 2 the top one. Quadrant of a point: 1 when
 *    x > cx and y >= cy, 2 when x <= cx and y > cy, 3 when x < cx and y <= cy, else 4.
 *
 *    Three collinear points are a straight segment (is_line set, no centre): the readers
 *    write them as two straight segments, never as an arc about (0, 0).
 *
 *    Densifying keeps Z and measures, interpolated by angle along each arc, and point ids
 *    (vertices made for an arc take the id of its start point).
 */
#ifndef DB_ORACLE_DBSPATIALTYPE_ARC_H
#define DB_ORACLE_DBSPATIALTYPE_ARC_H

#include <cstddef>
#include <cstdint>

#define DB_SDO_ARC_CCW     0x08
#define DB_SDO_ARC_MINOR   0x10
#define DB_SDO_CURVE_BYTES 28

/* A point of an arc with its Z and measure. */
typedef struct SDO_ARC_POINT {
    double x, y, z, m;
} SDO_ARC_POINT;

/* One circular arc. */
typedef struct SDO_ARC {
    int32_t start_index; /* index of the start point in the shape being built */
    SDO_ARC_POINT start, middle, end;
    double centre_x, centre_y;
    double start_angle, end_angle; /* end - start is the signed sweep */
    double radius;
    int32_t bits;    /* DB_SDO_ARC_CCW, DB_SDO_ARC_MINOR */
    int32_t is_line; /* the three points are collinear: no arc */
} SDO_ARC;

/* Ranges being built: x, y, Z, measure. */
typedef struct SDO_RANGES {
    double xmin, ymin, xmax, ymax, zmin, zmax, mmin, mmax;
} SDO_RANGES;

/* The arc through start, middle and end (a full circle when end equals start: centre the
 * midpoint of start and middle, clockwise, not minor). */
SDO_ARC db_sdo_arc_from_points(const SDO_ARC_POINT& start, const SDO_ARC_POINT& middle,
                               const SDO_ARC_POINT& end);
/* The arc from start to end of the curve record at *curve (DB_SDO_CURVE_BYTES readable),
 * its middle point on the circle halfway in angle; *curve moves past the record. */
SDO_ARC db_sdo_arc_from_curve(const SDO_ARC_POINT& start, const SDO_ARC_POINT& end,
                              const unsigned char** curve);
/* Fills radius, start and end angle from the centre, the end points and the bits. */
void db_sdo_arc_angles(SDO_ARC* arc);
/* Widens ranges by the arc (Z and measures of its end points when z / m). */
void db_sdo_arc_extent(SDO_RANGES* ranges, const SDO_ARC& arc, int32_t z, int32_t m);
/* Signed area between the arc and its chord: positive for a clockwise arc. */
double db_sdo_arc_segment_area(const SDO_ARC& arc);
/* Signed area of the ring of count points (x, y pairs), the closing point included:
 * positive when the ring runs clockwise. */
double db_sdo_ring_area(int32_t count, const double* xy);
/* The ring's area with its arcs: curves is the curve block from the first curve not yet
 * taken (curve_count records), first_point the shape index of the ring's first point. The
 * arcs of curves whose start index lies in the ring add their segment areas. */
double db_sdo_ring_area_with_arcs(int32_t count, const double* xy, int32_t first_point,
                                  const unsigned char* curves, int32_t curve_count);
/* Number of vertices db_sdo_densify_arc writes for arc (the start point included, the end
 * point not): |sweep| / 2 degrees truncated, at least 2, less one. */
int32_t db_sdo_densify_count(const SDO_ARC& arc);
/* Writes the arc's vertices (start point first, end point left to the caller) at *out,
 * db_sdo_densify_count of them, Z and measures interpolated by angle; *out moves past. */
void db_sdo_densify_arc(const SDO_ARC& arc, SDO_ARC_POINT** out);
/* A copy of the line or polygon binary shape with every curve replaced by vertices, in a
 * new malloc block (*densified, owned by the caller, *densified_length bytes), the curves
 * flag cleared and the Z, measure and id blocks kept. *densified null when the shape has no
 * curves or is not a line or polygon. VX_SUCCESS, VX_INVALID_SHAPE (-27: a cut or
 * inconsistent shape), VX_OUT_OF_SVMEM. */
int32_t db_shape_densify_arcs(const unsigned char* shape, size_t length, unsigned char** densified,
                              size_t* densified_length);

#endif /* DB_ORACLE_DBSPATIALTYPE_ARC_H */
