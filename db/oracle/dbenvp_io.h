/*
 * db/oracle/dbenvp_io.h
 *    Envelopes of the second library's layers and rows: the MIN and MAX of the envelope columns
 *    of a layer's feature table, restricted by a query construct, a list of feature ids, a
 *    logfile or one business-table row; the quick envelope of a whole layer from the cells of
 *    its grid index; and the spatial column of a layer's business table (and adds table) set
 *    to NULL in key ranges.
 *
 * INTERFACE ROUTINES
 *    DB_layer_calculate_envelope, DB_layer_calculate_row_envelope, DB_envelope_get_by_fids,
 *    DB_envelope_get_by_logfile (db/interface/dbenvelope.h)
 *    DB_layer_null_spatial_column (db/interface/dbattr_io.h)
 *    db_envelope_sql             - the envelope select of a construct, a filter and a logfile
 *    db_layer_rows_sql           - any select over the feature rows those choose
 *    db_layer_envelope_from_grid - the whole layer's envelope from its grid cells
 *    db_grid_cells_envelope      - one level's cell range in system units (db/common)
 *
 * NOTES
 *    Every envelope is one aggregate query run whole in one round trip: no procedure is made
 *    for a call and nothing of the caller's transaction is committed. An envelope starts as
 *    (2147483647.0, 2147483647.0, 0, 0) with Z 0 and keeps those values where the aggregates
 *    are NULL (no feature qualifies).
 *
 *    The row envelope keeps its statement in a descriptor of its own on the stream
 *    (row_envelope_sda), prepared again only when its text changes, freed by the stream's close:
 *    the stream's envelope_sda belongs to the deletes, so whatever they left prepared there is
 *    never run by it.
 *
 *    The geometry-object kinds (0x4000000, 0x8000000) take a layer's envelope from their
 *    objects' boxes (dbsdo_layer_extent: one aggregate query of sdo_extent, no Z), the SQL
 *    kind's fid lists and row envelopes from F<n>'s envelope columns as the binary kinds, the
 *    external kind's logfile of row ids from its column; the external kind's fid lists and
 *    row envelopes and the normalized kind (0x800000) answer -196; a state filter that
 *    versions a table of the statement answers -1008 until versioned reads exist.
 *
 *    Nulling runs one UPDATE per key range of DB_NULL_SPATIAL_RANGE keys, from the smallest key
 *    up, so that keys of 0 and below are nulled too, and one more for the rows whose key is
 *    NULL (a row-id key of a business table's own geometry column; a registration without a
 *    row-id column gives no key, and its table is nulled in one UPDATE). Each range's statement
 * also reads the smallest key beyond it, where the next range starts: keys far apart cost one
 *    statement per range that holds rows. Each range is committed, except while commits are
 *    held or a user transaction is open.
 */
#ifndef DB_ORACLE_DBENVP_IO_H
#define DB_ORACLE_DBENVP_IO_H

#include <cstdint>
#include <functional>
#include <string>

#include "db/common/dbenvelope.h"
#include "db/interface/dbattr_io.h"
#include "db/interface/dbenvelope.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;

/* Keys per UPDATE of DB_layer_null_spatial_column. */
#define DB_NULL_SPATIAL_RANGE 10000

/* The envelope select of layer over construct (may be null), filter (may be null) and logfile
 * (may be null) into *out; *where_written says whether it ends in a WHERE part, so that a
 * caller appends its condition with " and ". 0; -322 (a name that is no identifier); -1008 (a
 * table the filter versions); -12. */
int db_envelope_sql(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                    const STATE_FILTER* filter, const LOGFILE* logfile, std::string* out,
                    bool* where_written);

/* The select of select(alias) (alias: the feature table's, the layer's spatial column) over the
 * feature rows that construct, filter and logfile (each may be null) choose, into *out, as
 * db_envelope_sql builds it: the envelope select is the one of the MIN and MAX columns. */
int db_layer_rows_sql(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                      const STATE_FILTER* filter, const LOGFILE* logfile,
                      const std::function<std::string(const std::string&)>& select,
                      std::string* out, bool* where_written);

/* The envelope of every feature of layer from its grid index S<n>: each level in use read as
 * four aggregates, the union converted to coordinate units; Z 0. A level's aggregates come
 * from a walk over the distinct gx of the index (gx, gy, ...), each giving its smallest and
 * largest gy, so that the rows are not read; a level of more than 1000 distinct gx is read by
 * one scan instead. A level without cells counts
 * as (2147483647, 2147483647, -2147483648, -2147483648), so an empty layer gives a maximum
 * below its minimum. 0; -65; -322; a mapped units error; the query's code. */
int db_layer_envelope_from_grid(DB_CONTEXT* ctx, const LAYER* layer, VX_ENVELOPE* out, double* zmin,
                                double* zmax);

#endif /* DB_ORACLE_DBENVP_IO_H */
