/*
 * db/interface/dbspix_io.h
 *    From dbspix_io.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: The grid spatial index of a layer: the cells an envelope covers on the
 *    layer's grid levels, the rebuild of the spatial-index table s<n> from the feature table, and
 *    the spatial-index statistics.
 */
#ifndef DB_INTERFACE_DBSPIX_IO_H
#define DB_INTERFACE_DBSPIX_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* Rebuilds the layer's spatial-index table; quiet 0 prints progress to standard output. */
ZYLSQLSRVR81_API int DB_layer_generate_spix(DB_CONTEXT* ctx, const LAYER* layer, int32_t quiet);
ZYLSQLSRVR81_API int DB_layer_sp_stats(DB_CONTEXT* ctx, const LAYER* layer, VX_SI_STATS* stats);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBSPIX_IO_H */
