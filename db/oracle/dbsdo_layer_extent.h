/*
 * db/oracle/dbsdo_layer_extent.h
 *    The extent of a geometry-object column: one aggregate query of <admin>.sdo_extent over
 *    the column, restricted by a where text and a logfile when given.
 *
 * INTERFACE ROUTINES
 *    db_sqltype_get_extent   - the whole column's extent (x and y; Z and measures 0)
 *    db_sqltype_extent_query - the extent of the rows a where text and a logfile choose
 *    db_sqltype_for_each_object - the external kind's chosen objects, one by one, as shapes
 *
 * NOTES
 *    The column is the layer's object column: F<n>.points for the SQL kind (0x4000000), the
 *    business table's spatial column for the external kind (0x8000000). sdo_extent is the
 *    union of the sdo_box values (x/y bounds of the point and ordinates, arcs widened), so
 *    Z and measures never enter the extent. No row with a value leaves the envelope as given.
 *    Every name is checked (-322); nothing of the caller's transaction is committed.
 */
#ifndef DB_ORACLE_DBSDO_LAYER_EXTENT_H
#define DB_ORACLE_DBSDO_LAYER_EXTENT_H

#include <functional>

#include "db/oracle/dbinit.h"
#include "zyl_records.h"

/* The extent of the layer's object column into *extent (minx, miny, maxx, maxy in coordinate
 * units); zrange and mrange (two doubles each, may be null) become 0. A column without values
 * gives 0 and an all-zero extent. 0, -196 (another kind), -322, -12, -51 (recorded). */
int db_sqltype_get_extent(DB_CONTEXT* ctx, const LAYER* layer, VX_ENVELOPE* extent, double* zrange,
                          double* mrange);
/* The extent of the rows of the layer's object column that construct (null: all; its tables
 * other than the column's table join in, its where text restricts; the SQL kind's business
 * table joins on its fids) and logfile (null: none; its ids are the registration's row ids for
 * the external kind, feature ids for the SQL kind) choose into *out, left as given when no
 * chosen row has a value. A filter that reads some table at a state reads it so (the SQL
 * kind's features then those that a row the state shows holds). 0, -196, -322, -12, -51. */
int db_sqltype_extent_query(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                            const LOGFILE* logfile, VX_ENVELOPE* out,
                            const STATE_FILTER* filter = nullptr);

/* Each object of an external layer's column that construct and logfile choose (as
 * db_sqltype_extent_query; NULL objects are no rows) converted into a shape in the layer's
 * coordinate reference, handed to each with the row's registered row id; each's failure ends
 * the reading and is the result. Read on the connection's own session, so a caller's
 * uncommitted rows count. 0, -196 (another kind, or a table without a registered row-id
 * column), -322, -12, -51, a conversion's code. */
int db_sqltype_for_each_object(DB_CONTEXT* ctx, const LAYER* layer,
                               const VX_SQL_CONSTRUCT* construct, const LOGFILE* logfile,
                               const std::function<int(int32_t, const FEATURE_STRUCT&)>& each,
                               const STATE_FILTER* filter = nullptr);

#endif /* DB_ORACLE_DBSDO_LAYER_EXTENT_H */
