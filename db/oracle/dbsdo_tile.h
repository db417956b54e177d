/*
 * db/oracle/dbsdo_tile.h
 *    The fixed-level quadtree tiler of normalized layers: the SDO_CODE values of a layer's
 *    _SDOINDEX rows, computed from a shape and the layer's tiling (its _SDODIM bounds and
 *    SDO_LEVEL), and the reader of a stored code.
 *
 * INTERFACE ROUTINES
 *    db_sdo_tiling_check    - 0 for a usable tiling, else a clear code
 *    db_sdo_tile_code_size  - bytes of one SDO_CODE at a level
 *    db_sdo_tile_code       - the code of one tile (column, row)
 *    db_sdo_tile_shape      - the codes of the tiles a shape interacts with
 *    db_sdo_tile_paths      - the same for a shape given by its points and paths (the rows of
 *                             _SDOGEOM read back)
 *    db_sdo_tile_code_read  - a stored code back to its column and row
 *
 * NOTES
 *    Tiles. At level L the bounds [xlb, xub] x [ylb, yub] are cut into 2^L columns and 2^L
 *    rows of equal size; column 0 is at xlb, row 0 at ylb. A tile is a closed square: a point
 *    on the border of two tiles interacts with both (four at a corner), so a window and a shape
 *    that share any point always share a tile, and the search that joins tiles by code finds
 *    every candidate. The outer border belongs only to the tiles inside.
 *
 *    Codes. A code is the tile's quadtree path: for each level from the top, two bits, the row's
 *    bit then the column's bit (quadrant 0 lower left, 1 lower right, 2 upper left, 3 upper
 *    right), packed from the most significant bit of the first byte, the last byte's unused low
 *    bits zero. All codes of a level have the same length, so their byte order is the
 *    quadtree's (Z) order and a parent's tiles are one range of codes.
 *
 *    Shapes beyond the bounds. Coordinates outside the bounds are clamped onto them: a shape
 *    wholly outside still gets the border tiles nearest it (it is never left without a tile,
 *    which would make it unfindable), and a window reaching past the bounds is clamped the
 *    same way, so their tiles still meet where the shapes do.
 *
 *    Areas: the tiles their rings touch, and the tiles wholly inside (holes excluded), found row
 *    by row from the crossings of the row's centre line. Lines: the tiles each segment passes
 *    through. Points: the tile (tiles, on a border) holding each. A nil shape has no tiles.
 *
 *    The number of tiles of one shape is bounded (DB_SDO_TILE_COUNT_MAX, checked before the
 *    tiles are made): a shape that would need more is refused with -12 rather than exhausting
 *    the server's memory. An area's bound is taken from its envelope's tiles.
 *
 *    Codes: 0; -165 bounds not finite or not lb < ub; -317 a level outside 1 ..
 *    DB_SDO_TILE_LEVEL_MAX; -27 a shape that is not live or has coordinates that are not
 *    finite; -65 a null argument; -12 too many tiles; -66 a stored code of the wrong length or
 *    with bits beyond its level.
 */
#ifndef DB_ORACLE_DBSDO_TILE_H
#define DB_ORACLE_DBSDO_TILE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geom/qmgeom.h"

/* A layer's tiling: the _SDODIM bounds and SDO_LEVEL. */
struct DB_SDO_TILING {
    double xlb, xub, ylb, yub; /* dimension bounds, in coordinate (plane) units */
    int32_t level;             /* 2^level tiles along each axis */
};

/* The tiler's range of levels: 1 .. 16 (codes of 4 bytes at most). */
constexpr int32_t DB_SDO_TILE_LEVEL_MAX = 16;

/* The most tiles one shape may have (16 MB of codes at the highest level). */
constexpr size_t DB_SDO_TILE_COUNT_MAX = size_t{1} << 22;

/* 0, or -317 for a level out of range, -165 for bounds that are not finite or not lb < ub. */
int db_sdo_tiling_check(const DB_SDO_TILING& t);

/* Bytes of one SDO_CODE at `level` (two bits per level, rounded up to whole bytes); 0 for a
 * level out of range. */
size_t db_sdo_tile_code_size(int32_t level);

/* Appends the code of tile (col, row) at `level` (both below 2^level, level in range). */
void db_sdo_tile_code(int32_t level, uint32_t col, uint32_t row, std::vector<unsigned char>* codes);

/* The codes of the tiles that `shape` (in its coordinate reference) interacts with: sorted
 * ascending, unique, each db_sdo_tile_code_size(t.level) bytes, appended to *codes; *count is
 * their number. */
int db_sdo_tile_shape(const DB_SDO_TILING& t, const FEATURE_STRUCT* shape,
                      std::vector<unsigned char>* codes, int32_t* count);

/* A shape given by its paths, in coordinate units: kind QM_ENTITY_POINT (every point on its
 * own), QM_ENTITY_LINE (each path a line part) or QM_ENTITY_AREA (each path a ring, closed or
 * not; the rings of all parts taken together, even-odd). starts: the first point of each path,
 * ascending (points before the first start form a path too). */
struct DB_SDO_PATHS {
    int32_t kind = 0;
    std::vector<VX_POINT> points;
    std::vector<size_t> starts;
};

/* The codes of the tiles the paths interact with, as db_sdo_tile_shape gives them for the shape
 * of those paths; -27 for points that are not finite or starts out of order. */
int db_sdo_tile_paths(const DB_SDO_TILING& t, const DB_SDO_PATHS& paths,
                      std::vector<unsigned char>* codes, int32_t* count);

/* A stored code read back: 0 with its column and row, -66 for a code of the wrong length or
 * with bits beyond the level, or the tiling's code. */
int db_sdo_tile_code_read(const DB_SDO_TILING& t, const unsigned char* code, size_t n,
                          uint32_t* col, uint32_t* row);

#endif
