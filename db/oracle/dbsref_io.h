/*
 * db/oracle/dbsref_io.h
 *    Spatial references of the second library: rows of the spatial references table read with
 *    plain SQL and written only through the sref_util package, under its lock; an equal
 *    reference is never stored twice.
 *
 * INTERFACE ROUTINES
 *    DB_spatial_ref_create, DB_spatial_ref_alter, DB_spatial_ref_delete,
 *    DB_spatial_ref_get_info, DB_spatial_ref_get_info_list, DB_spatial_ref_free_info_list
 *    (db/interface/dbsref_io.h)
 *    db_count_layers_with_srid  - the layers that name a srid
 *    db_sref_find_or_insert     - that srid, or a new row under the package's lock
 *    db_sref_exists, db_sref_in_use - the -255 and -256 tests
 *
 * NOTES
 *    Equal means the same false origins, units and coordinate-system text ("UNKNOWN" for
 *    none), as the layer reader's db_find_srid_by_coordref finds it. A srid is in use while a
 * layer, a geometry column, a raster column or a geometry metadata entry names it: such a row is
 * neither altered nor deleted (-256), since its origins and units are those of stored
 * coordinates; the package tests it again under its lock.
 *
 *    The package's lock is a transaction lock that waits at most two seconds: connections
 *    creating references at once take their turns, and one that finds it held longer gets -49
 *    and nothing changes. A change commits on success (in a user transaction
 *    or under held commits that end decides) and commits nothing on failure: the call undid
 *    itself and the caller's rollback ends the lock.
 *
 *    Texts: a coordinate-system text of more than DB_SREF_TEXT_MAX bytes, a description of 64
 *    or an authority name of 256 are refused (-66) before any statement runs, so nothing
 *    comes back cut. Values travel as bound parameters.
 */
#ifndef DB_ORACLE_DBSREF_IO_H
#define DB_ORACLE_DBSREF_IO_H

#include <cstdint>

#include "db/common/dbsref_io.h"
#include "db/interface/dbsref_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* How db_sref_find_or_insert numbers a new row. */
enum class SridSource {
    kLargestPlusOne, /* the largest srid stored + 1 */
    kSequence,       /* the package's srid sequence, raised to the largest srid first */
};

/* *out = the number of layers rows with the srid; 0 or -51. */
int db_count_layers_with_srid(DB_CONTEXT* ctx, int32_t srid, int32_t* out);
/* The srid of an equal reference (*found 1), else a row of coordref with the description,
 * authority name and id of names (null: none), numbered by source and committed (*found 0).
 * -65; -66 a text too long; -49 the lock held elsewhere; a refusal or -51. *srid is 0 after a
 * failure. */
int db_sref_find_or_insert(DB_CONTEXT* ctx, const COORDREF* coordref, const VX_SPATIALREF* names,
                           SridSource source, int32_t* srid, int32_t* found);
/* -255 when no row has the srid, else 0 or the query's failure. */
int db_sref_exists(DB_CONTEXT* ctx, int32_t srid);
/* -256 when a layer, geometry column, raster column or geometry metadata entry names the srid, else
 * 0 or a failure. */
int db_sref_in_use(DB_CONTEXT* ctx, int32_t srid);

#endif /* DB_ORACLE_DBSREF_IO_H */
