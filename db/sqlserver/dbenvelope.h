/*
 * db/sqlserver/dbenvelope.h
 *    Envelopes of layers and rows: aggregates over the envelope columns of a layer's feature
 *    table (restricted by a query construct, a logfile, feature ids or one row), the quick
 *    envelope of a whole layer from the cells of its grid index, and the regions of the rows a
 *    stream is about to change (the area autolock's).
 *
 * INTERFACE ROUTINES
 *    DB_layer_calculate_envelope      - envelope of a layer or of a construct's rows
 *    DB_layer_calculate_row_envelope  - envelope of the row a "?" of the construct selects
 *    DB_envelope_get_by_fids          - envelope of features by their ids
 *    DB_envelope_get_by_logfile       - envelope of a logfile's features or rows
 *    DB_envelope_get_update, DB_envelope_get_rows_update, DB_envelope_readjust,
 *    DB_envelope_get_delete, DB_envelope_get_id_list - regions of updates and deletes
 *    db_layer_envelope_sql            - the aggregate statement (exposed for its tests)
 *    db_grid_cells_envelope           - the envelope of one level's cell range (db/common)
 *
 * NOTES
 *    Envelopes are doubles in coordinate units; one nobody filled stays at its start value
 *    (minx, miny 2147483647.0; maxx, maxy, z minimum and maximum 0). Regions of changes are
 *    ENVELOPEs in system units (empty: 2147483647, 2147483647, 0, 0).
 *
 *    Every name reaches SQL text checked (-322); a construct's where clause is the client's
 *    SQL condition, as in every query. At a state the layer's table is read through its
 *    versioned read (a difference kind too); normalized storage answers -1008
 *    (calculate) and -196 (by feature ids).
 */
#ifndef DB_SQLSERVER_DBENVELOPE_H
#define DB_SQLSERVER_DBENVELOPE_H

#include <cstdint>
#include <string>

#include "db/common/dbenvelope.h"
#include "db/interface/dbenvelope.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbinstance_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* The statement over the layer's feature table; *where_started tells whether its WHERE part
 * was begun. */
int db_layer_envelope_sql(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                          const STATE_FILTER* filter, const LOGFILE* logfile, std::string* out,
                          bool* where_started);
/* db_grid_cells_envelope: db/common/dbenvelope.h. */

#endif /* DB_SQLSERVER_DBENVELOPE_H */
