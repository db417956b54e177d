/*
 * db/oracle/dblayer_io_verify.h
 *    The checks of a proposed layer against the database, which also complete its record, and
 *    the srid of a coordinate reference for the layer path.
 *
 * INTERFACE ROUTINES
 *    DB_layer_verify_table, DB_layer_verify, DB_layer_verify_spatial_index_parameters
 *    (db/interface/dblayer_io.h)
 *    db_find_srid               - the srid of an equal spatial reference, or a new one
 *    db_lock_spatial_references - the spatial references table locked without waiting
 *
 * NOTES
 *    A new layer's storage kind comes from its keyword's GEOMETRY_STORAGE when the layer
 *    names a keyword and gives no kind, else LONG RAW. The geometry-object and normalized
 *    kinds answer -196 here until their layers are built.
 *
 *    db_find_srid numbers a new row from the spatial references package's sequence (first
 *    value 1, never below the largest srid stored), under the package's lock taken without
 *    waiting (-49 when another connection holds it). It commits the new row on success (a
 *    user transaction or held commits end it instead) and nothing on a failure.
 */
#ifndef DB_ORACLE_DBLAYER_IO_VERIFY_H
#define DB_ORACLE_DBLAYER_IO_VERIFY_H

#include <cstdint>

#include "db/interface/dblayer_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* 0 with *srid; -65; -66 a text above 1024 bytes; -49; a refusal or -51 (*srid then 0). */
int db_find_srid(DB_CONTEXT* ctx, const COORDREF* coordref, int32_t* srid);
/* "LOCK TABLE <table> IN EXCLUSIVE MODE NOWAIT" in the connection's transaction: 0; -65 a
 * null name; -322 a name that is not [owner.]table of identifiers; -49 another connection
 * holds a conflicting lock; -51 (recorded). */
int db_lock_spatial_references(DB_CONTEXT* ctx, const char* table);

#endif /* DB_ORACLE_DBLAYER_IO_VERIFY_H */
