/*
 * db/common/dbsref_io.h
 *    The spatial-reference rules both database libraries keep alike: what a record must hold
 *    before it is written, the text stored for a reference without one, the create's answer,
 *    and the freeing of a list of records.
 *
 * INTERFACE ROUTINES
 *    db_sref_check_record  - a record fit to be written
 *    db_sref_text          - the coordinate-system text stored for a reference
 *    db_sref_created       - a create's answer from its find-or-insert
 *    DB_spatial_ref_free_info_list (db/interface/dbsref_io.h)
 */
#ifndef DB_COMMON_DBSREF_IO_H
#define DB_COMMON_DBSREF_IO_H

#include <cstdint>

#include "db/interface/dbsref_io.h"
#include "zyl_records.h"

#define DB_SREF_TEXT_MAX 1024 /* bytes of a stored coordinate-system text */

/* -65 for a record without a reference; -66 for a text that the table would not hold (a
 * coordinate-system text over DB_SREF_TEXT_MAX, a description or authority name filling its
 * field without its end); else 0. */
int db_sref_check_record(const VX_SPATIALREF* r);

/* The reference's coordinate-system text, "UNKNOWN" when it has none. */
const char* db_sref_text(const COORDREF* cr);

/* The answer of a create whose find-or-insert gave rc with srid and found: the record (and its
 * reference) take the srid, 0 on a failure; -254 when an equal reference was found, else rc. */
int db_sref_created(VX_SPATIALREF* r, int rc, int32_t srid, int32_t found);

#endif /* DB_COMMON_DBSREF_IO_H */
