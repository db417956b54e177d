/*
 * db/common/dbenvelope.h
 *    The envelope arithmetic both database libraries keep alike: the start value of an
 *    envelope call, the cells of a grid level as system units, and a whole layer's envelope
 *    from the cell ranges of its grid levels in use.
 *
 * INTERFACE ROUTINES
 *    db_envelope_start       - (2147483647.0, 2147483647.0, 0, 0) and Z 0
 *    db_grid_cells_envelope  - one level's cell range in system units
 *    db_grid_levels_envelope - the union of the levels in use, in coordinate units
 *    db_envelope_empty       - no area: a maximum below its minimum
 *    db_system_envelope_clear - (2147483647, 2147483647, 0, 0), the empty start of a union
 *    db_system_envelope_merge - widen one system envelope by another
 *    db_envelope_to_system   - coordinate units to system units by the layer's reference
 *    db_update_region        - the region an update touches: old envelope and new shape
 *    db_edit_envelope_widen  - widen a stream's double envelope of written shapes
 *
 * NOTES
 *    Level cells: gx and gy carry 0, 0x1000000 or 0x2000000 for levels 1, 2 and 3; the masks
 *    below take them off.
 */
#ifndef DB_COMMON_DBENVELOPE_H
#define DB_COMMON_DBENVELOPE_H

#include <cstdint>
#include <functional>

#include "geom/qmgeom.h"
#include "zyl_records.h"

/* The cell-number masks of levels 1, 2 and 3. */
constexpr int32_t kDbGridLevelMasks[3] = {0xFFFFFF, 0xFFFFFF, 0x1FFFFFF};

/* The value an envelope call starts from and keeps when nothing qualifies; zmin and zmax may
 * be null. */
void db_envelope_start(VX_ENVELOPE* e, double* zmin, double* zmax);

/* The cells of one grid level, MIN(gx), MIN(gy), MAX(gx), MAX(gy) with the level's mask, as an
 * envelope in system units for cells of size grid: (min * grid, min * grid, (max + 1) * grid,
 * (max + 1) * grid), each at most 2147483647. */
void db_grid_cells_envelope(int32_t grid, int32_t mask, const int32_t cells[4], int64_t out[4]);

/* Reads level `level` (0 to 2) of grid size grid (system units) into e (system units; left at
 * the start value when the level has no cells): 0 or a failure code. */
using DbGridLevelReader = std::function<int(int32_t level, int32_t grid, int64_t e[4])>;

/* The envelope of layer's grid: level 1 and each further level whose size is above 0 (a level
 * above one not in use is not read), read by read_level, their union (from start, system
 * units) converted to coordinate units by the layer's reference into *out, Z 0. 0; -65 without
 * a reference; a mapped units error; read_level's failure (*out then unchanged). */
int db_grid_levels_envelope(const LAYER* layer, const int64_t start[4],
                            const DbGridLevelReader& read_level, VX_ENVELOPE* out, double* zmin,
                            double* zmax);

/* An envelope with a maximum below its minimum (the start value of an envelope call after
 * nothing qualified) has no area. */
bool db_envelope_empty(const VX_ENVELOPE& e);

/* The empty system envelope a union starts from. */
void db_system_envelope_clear(ENVELOPE* e);

/* into widened to hold e too. */
void db_system_envelope_merge(ENVELOPE* into, const ENVELOPE& e);

/* e (coordinate units) in system units by layer's reference into *out: 0; -65 without a
 * reference; a mapped units error. */
int db_envelope_to_system(const LAYER* layer, const VX_ENVELOPE& e, ENVELOPE* out);

/* The region (system units) of rows whose envelope was old (coordinate units, empty when no
 * row had a shape) updated to shape (null: no new shape): the union of both. *written (when
 * not null) false and *out untouched when there is neither; else as db_envelope_to_system. */
int db_update_region(const LAYER* layer, const VX_ENVELOPE& old, const FEATURE_STRUCT* shape,
                     ENVELOPE* out, bool* written);

/* Widens w (minx, miny, maxx, maxy; empty when a minimum is above its maximum) by e; an e
 * whose both minima are above their maxima adds nothing, an empty w becomes e. */
void db_edit_envelope_widen(double w[4], const double e[4]);

#endif /* DB_COMMON_DBENVELOPE_H */
