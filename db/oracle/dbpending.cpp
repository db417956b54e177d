/*
 * db/oracle/dbpending.cpp
 *    The database interface's calls that this library does not answer yet: each one answers
 *    -1008 (VX_DBMS_NOT_SUPPORTED) and changes nothing (out arguments untouched; a call that
 *    returns a pointer returns null).
 *
 * NOTES
 *    Every declaration of db/interface/ that no module of this library defines yet has its
 *    definition here, so the library and the second server library link with --no-undefined.
 *    A module that comes to implement a call takes its definition out of this file.
 */

#include "db/interface/dbattr_io.h"
#include "db/interface/dbcolumn.h"
#include "db/interface/dbenvelope.h"
#include "db/interface/dbget_layer.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_config.h"
#include "db/interface/dblayer_config_migrate.h"
#include "db/interface/dblayer_config_table.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dblocator_io.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbmetadata_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbmvtable_copy.h"
#include "db/interface/dbmvtable_fold.h"
#include "db/interface/dbmvtable_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbquery_raster.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrasterband_io.h"
#include "db/interface/dbrastercolumn_io.h"
#include "db/interface/dbrastertile_io.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbrev.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbs_claim.h"
#include "db/interface/dbs_lock.h"
#include "db/interface/dbs_pinfo.h"
#include "db/interface/dbspix_io.h"
#include "db/interface/dbsrch_io.h"
#include "db/interface/dbsref_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtable_describe.h"
#include "db/interface/dbtable_io.h"
#include "db/interface/dbtable_priv.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbversions_io.h"
#include "db/interface/dbview_io.h"
#include "db/interface/shared.h"
#include "vx_codes.h"
#include "zyl_records.h"

extern "C" {

/* dbattr_io.h: Column statistics over the rows of a query, and nulling a layer's spatial column */

/* dbenvelope.h: Envelopes of layers and rows */

/* dbget_layer.h: Layer definitions */

/* dbgetid.h: What this database library tells of its DBMS */

/* dbinit.h: Texts of the instance's 75 procedures */

/* dbinsert.h: Stream inserts */

/* dbinstance_tables.h: The system tables of an instance */

/* dblayer_cache.h: The connection's layer-information cache */

/* dblayer_config.h: Storage configuration records of one DBTUNE keyword */

/* dblayer_config_migrate.h: Older DBTUNE parameter names and their successors */

/* dblayer_config_table.h: The DBTUNE table of an instance */

/* dblayer_io.h: Layer storage */

/* dblocator_io.h: Locators */

/* dbmetadata_io.h: Metadata records */

/* dbmvtable_copy.h: Rows that move between states of a multiversioned table */

/* dbmvtable_fold.h: State-tree changes applied to one multiversioned table */

/* dbmvtable_io.h: Multiversioned tables */

/* dbquery_io.h: Query execution and the fetch of rows on a database stream */

/* dbquery_layer.h: The layer query set-up */

/* dbquery_raster.h: Tile queries of a stream */

/* dbrastertile_io.h: Raster tiles in bulk */

/* dbregistry_io.h: The table registry */

/* dbregtable_io.h: Registered tables */

/* dbrowlock_io.h: Row locks of registered tables */

/* dbs_claim.h: The listener's claim on its instance, held in the instance's database */

/* dbspix_io.h: The grid spatial index of a layer */

/* dbsrch_io.h: Grid-search statements of a layer query */

/* dbsref_io.h: Spatial references */

/* dbstream.h: Database streams */

/* dbtrans_io.h: Transactions of a connection's main session */

/* dbversions_io.h: The state tree and its versions */

} // extern "C"
