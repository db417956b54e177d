/*
 * db/sqlserver/dbrastercolumn_int.h
 *    Helpers shared by the sources of the raster-column module (dbrastercolumn_*.cpp): checked
 *    names of a raster column's business table, its four tables and its triggers, one-off
 *    statements committed as the connection's transaction allows, and the definition read.
 *
 * NOTES
 *    Every name is checked (DB_check_identifier) as it is built; a name that is no identifier
 *    throws, and rascol_guard turns that into -322 before any statement is built from it.
 */
#ifndef DB_SQLSERVER_DBRASTERCOLUMN_INT_H
#define DB_SQLSERVER_DBRASTERCOLUMN_INT_H

#include <array>
#include <cstdint>
#include <string>

#include "db/sqlserver/dblayer_io_int.h"
#include "zyl_records.h"

struct DB_CONTEXT;

namespace dbrascol {

using dblayer::checked;

constexpr int32_t kMultiversioned = 8;
constexpr int32_t kSelect = 2, kUpdate = 4, kInsert = 8, kDelete = 0x10;

/* The four tables of a raster column, in the order the definition lists them. */
enum RasterTable { kRaster, kBand, kAux, kBlock };
extern const char* const kTablePrefix[4]; /* "ZYL_ras_", "ZYL_bnd_", "ZYL_aux_", "ZYL_blk_" */

/* Trigger prefixes: the insert trigger and the delete-and-update trigger. */
extern const char* const kInsertTrigger; /* "INSERT_RASTER_LAYER" */
extern const char* const kChangeTrigger; /* "RASTER_LAYER" */

template <class F>
int rascol_guard(F&& body)
{
    return dblayer::layer_guard(body);
}

/* ZYL_ras_<n> and its kind: the unqualified name (constraint names use it). */
std::string bare_table(RasterTable kind, int32_t id);
/* database.owner.<name> of the business table's schema (owner.<name> without a database). */
std::string raster_table(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, RasterTable kind);
std::array<std::string, 4> raster_tables(DB_CONTEXT* ctx, const VX_RASCOLINFO& column);
/* database.owner.table; with_database false: owner.table. */
std::string business_table(DB_CONTEXT* ctx, const VX_RASCOLINFO& column,
                           bool with_database = true);
std::string raster_column(DB_CONTEXT* ctx, const VX_RASCOLINFO& column);
/* The adds table of a multiversioned business table. */
std::string adds_table(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, const REGISTRATION& reg);
bool multiversioned(const REGISTRATION* reg);

/* A statement committed unless a user transaction is open (the user's commit decides). */
int run_committed(DB_CONTEXT* ctx, const std::string& sql);

/* The definition of raster column id into *out (its coordinate reference freed again): 0 also
 * when the current user may not select it; -226 when there is none. */
int read_definition(DB_CONTEXT* ctx, int32_t id, VX_RASCOLINFO* out);

}  // namespace dbrascol

#endif /* DB_SQLSERVER_DBRASTERCOLUMN_INT_H */
