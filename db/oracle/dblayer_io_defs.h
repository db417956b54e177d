/*
 * db/oracle/dblayer_io_defs.h
 *    Layer definitions through the layers_util package (DB_sp_layers_def_* of
 *    db/interface/dblayer_io.h) and the srid search that makes a spatial reference when none is
 *    equal.
 *
 * INTERFACE ROUTINES
 *    db_sp_find_srid, db_layer_geometry_type, db_layer_geometry_storage_type
 *
 * NOTES
 *    A new srid is the largest + 1 (1 for an empty table), taken under the spatial references'
 *    lock (held until the caller's transaction ends: nothing here commits), after the equal
 *    reference is looked for again under it. Another connection holding the lock gives -49.
 */
#ifndef DB_ORACLE_DBLAYER_IO_DEFS_H
#define DB_ORACLE_DBLAYER_IO_DEFS_H

#include <cstdint>

#include "db/interface/dblayer_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* The srid of the spatial reference equal to coordref, else of a new one made from it ("UNKNOWN"
 * as its text when it has none). 0; -49; -66 when no srid is left; a package refusal; -51. */
int db_sp_find_srid(DB_CONTEXT* ctx, const COORDREF* coordref, int32_t* srid);
/* The geometry-column's geometry_type of eflags (the OpenGIS codes): 1 point, 3 line, 5 area,
 * 7, 9, 11 their multipart forms, 6 more than one of them, 0 none. */
int32_t db_layer_geometry_type(uint32_t eflags);
/* The geometry-column's storage_type of a storage kind: 0 normalized, 1 LONG RAW, 2 any other. */
int32_t db_layer_geometry_storage_type(int32_t kind);

#endif /* DB_ORACLE_DBLAYER_IO_DEFS_H */
