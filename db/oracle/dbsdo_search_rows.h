/*
 * db/oracle/dbsdo_search_rows.h
 *    The shape of a normalized layer's feature read back from its <table>_SDOGEOM rows: the
 *    rows of one SDO_GID, in element (SDO_ESEQ) and row (SDO_SEQ) order, each holding up to
 *    SDO_ORDCNT / 2 coordinate pairs, assembled into points, parts and rings, and then built
 *    into a geometry-library shape. Pure: no SQL, no stream.
 *
 * INTERFACE ROUTINES
 *    db_sdo_rows_view        - a view of fetched row arrays (column-major, as defined)
 *    db_sdo_assembly_reset   - starts the assembly of a feature
 *    db_sdo_assemble_row     - adds one row of the feature, checked
 *    db_sdo_generate_shape   - the assembled feature into a shape (verified, or not)
 *    db_sdo_row_fault_text   - the words of a row fault, for the debug log and error record
 *
 * NOTES
 *    The rows as the writer makes them: SDO_ETYPE 1 point, 2 line, 3 polygon ring, 0 the nil
 *    shape (one row, eseq 0, seq 0, NULL ordinates). Every point of a multipoint, every line
 *    part and every ring is an element of its own (eseq from 0, rising); an element's rows
 *    count seq from 0, and a row after the first repeats the last point of the row before it
 *    as its first pair. A row's pairs are filled from the first on; the pairs after its last
 *    point are NULL. Z_k and M_k, when the layer has them, are NULL on a feature written
 *    without them.
 *
 *    Every row is checked before anything of it is used, and a fault names the row (its
 *    index in the feature) and what is wrong: an element or row out of order, a pair count
 *    outside 1 .. SDO_ORDCNT / 2, a pair after a NULL pair, an x without its y (or the
 *    reverse), an element type outside 0 .. 3 or changing within the feature, a continuing row
 *    that does not start at the point the row before it ended with, an ordinate that is not a
 *    finite number, a Z or measure missing on one point of a feature that carries them, more
 *    points than a shape holds. Nothing outside the view's arrays is read.
 *
 *    Rings into parts: the writer writes each polygon part as its outer ring followed by its
 *    holes, the outer ring counterclockwise (positive signed area) and the holes clockwise, as
 *    the geometry library hands them out. The reader starts a polygon part at each
 *    counterclockwise ring and gives the clockwise rings after it to that part as holes,
 *    which is the form the polygon builder takes (one part: its shell, then its holes).
 */
#ifndef DB_ORACLE_DBSDO_SEARCH_ROWS_H
#define DB_ORACLE_DBSDO_SEARCH_ROWS_H

#include <cstdint>
#include <vector>

#include "geom/qmgeom.h"

#define DB_SDO_ETYPE_NIL     0
#define DB_SDO_ETYPE_POINT   1
#define DB_SDO_ETYPE_LINE    2
#define DB_SDO_ETYPE_POLYGON 3
#define DB_SDO_ORDCNT_MAX    1000      /* ordinates per row the reader takes (500 pairs) */
#define DB_SDO_POINTS_MAX    (1 << 27) /* points of one shape, as the geometry library's */

/* What is wrong with a row (0: nothing). */
enum DB_SDO_ROW_FAULT : int32_t {
    DB_SDO_ROW_OK = 0,
    DB_SDO_ROW_ORDER = 1,     /* eseq falls, or seq is not 0 / the row before + 1 */
    DB_SDO_ROW_PAIRS = 2,     /* pair count outside 1 .. SDO_ORDCNT / 2 */
    DB_SDO_ROW_NULL_GAP = 3,  /* a pair after a NULL pair */
    DB_SDO_ROW_HALF_PAIR = 4, /* x without y, or y without x */
    DB_SDO_ROW_ETYPE = 5,     /* etype outside 0 .. 3, changing, or a nil row with points */
    DB_SDO_ROW_JOIN = 6,      /* a continuing row not starting at the last point */
    DB_SDO_ROW_VALUE = 7,     /* an ordinate not finite, a Z or M missing on one point */
    DB_SDO_ROW_TOO_MANY = 8,  /* more points than a shape holds */
    DB_SDO_ROW_GID = 9,       /* a row of another feature */
};

/* Fetched _SDOGEOM rows as their define arrays hold them: per column one array of `rows`
 * values (column-major); per pair column k (0-based) x[k], y[k] with their indicators, and
 * z[k], m[k] with theirs when the statement reads them (else null). Borrowed. */
typedef struct DB_SDO_ROWS {
    int32_t rows;   /* rows in the arrays */
    int32_t pairs;  /* pair columns of each row */
    int32_t ordcnt; /* SDO_ORDCNT of the layer */
    const int32_t* gid;
    const int32_t* eseq;
    const int32_t* seq;
    const int32_t* etype;
    const double* const* x;
    const double* const* y;
    const int16_t* const* x_ind; /* -1 NULL */
    const int16_t* const* y_ind; /* null: x_ind holds for both */
    const double* const* z;      /* null: no Z columns */
    const int16_t* const* z_ind;
    const double* const* m; /* null: no measure columns */
    const int16_t* const* m_ind;
} DB_SDO_ROWS;

/* One feature being assembled; rows may come in several arrays. */
typedef struct DB_SDO_ASSEMBLY {
    int32_t gid = 0;
    int32_t rows = 0;   /* rows taken */
    int32_t etype = -1; /* of the first row */
    int32_t eseq = -1;  /* of the last row */
    int32_t seq = -1;
    int32_t has_z = 0; /* the feature carries Z (its first point has one) */
    int32_t has_m = 0;
    std::vector<VX_POINT> points;
    std::vector<double> z;
    std::vector<double> m;
    std::vector<int32_t> elements; /* the first point of each element */
    int32_t fault = DB_SDO_ROW_OK;
    int32_t fault_row = -1; /* the feature's row index of the fault */
} DB_SDO_ASSEMBLY;

/* Starts the assembly of feature gid. */
void db_sdo_assembly_reset(DB_SDO_ASSEMBLY* a, int32_t gid);
/* Adds row `row` of the view to the feature: 0, or the row's fault (also kept in a, and the
 * assembly stays faulted); -65 for a row outside the view. */
int32_t db_sdo_assemble_row(DB_SDO_ASSEMBLY* a, const DB_SDO_ROWS& view, int32_t row);
/* The assembled feature into shape (live, in the layer's coordinate reference), its fid the
 * gid: points, lines (simple when they are) and polygons, no point a nil shape. With verify
 * through the verified builders; without, points and polygons through the unchecked ones (the
 * same shape for a valid one, marked QM_ENTITY_UNVERIFIED), lines verified all the same.
 * eflags: the layer's (Z and measures kept only where it has them).
 * 0, -27 for a faulted assembly, or the geometry library's code mapped. */
int32_t db_sdo_generate_shape(const DB_SDO_ASSEMBLY& a, int32_t eflags, bool verify,
                              FEATURE_STRUCT* shape);
/* "element or row out of order" and the like. */
const char* db_sdo_row_fault_text(int32_t fault);

#endif /* DB_ORACLE_DBSDO_SEARCH_ROWS_H */
