/*
 * db/interface/dbenvelope.h
 *    From dbenvelope.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Envelopes of layers and rows: aggregates over the envelope columns
 *    of a layer's feature table (restricted by a query construct, a logfile, feature ids or one
 *    row), the quick envelope of a whole layer from the cells of its grid index, and the regions
 *    of the rows a stream is about to change (the area autolock's).
 */
#ifndef DB_INTERFACE_DBENVELOPE_H
#define DB_INTERFACE_DBENVELOPE_H

#include <cstdint>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dbinsert.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_layer_calculate_envelope(DB_CONTEXT* ctx, const LAYER* layer,
                                                 const VX_SQL_CONSTRUCT* construct,
                                                 const STATE_FILTER* filter, int32_t use_grid,
                                                 VX_ENVELOPE* out, double* zmin, double* zmax);
ZYLSQLSRVR81_API int DB_layer_calculate_row_envelope(DB_STREAM* stream, const LAYER* layer,
                                                     const VX_SQL_CONSTRUCT* construct,
                                                     int32_t use_grid, VX_ENVELOPE* out,
                                                     double* zmin, double* zmax, int32_t row_id);
ZYLSQLSRVR81_API int DB_envelope_get_by_fids(DB_CONTEXT* ctx, const LAYER* layer, int32_t count,
                                             const int32_t* fids,
                                             const VX_SQL_CONSTRUCT* construct,
                                             VX_ENVELOPE* out, double* zmin, double* zmax);
ZYLSQLSRVR81_API int DB_envelope_get_by_logfile(DB_CONTEXT* ctx, const LAYER* layer,
                                                const LOGFILE* logfile,
                                                const VX_SQL_CONSTRUCT* construct,
                                                const STATE_FILTER* filter, VX_ENVELOPE* out,
                                                double* zmin, double* zmax);

ZYLSQLSRVR81_API int DB_envelope_get_update(DB_STREAM* stream, const int16_t* indicators,
                                            void** values, ENVELOPE* out, int32_t* layer_id);
/* indicators and flag are not read. */
ZYLSQLSRVR81_API int DB_envelope_get_rows_update(DB_STREAM* stream, const int16_t* indicators,
                                                 VX_ENVELOPE* out, int32_t flag,
                                                 const int32_t* row_id,
                                                 const char* addressing_column,
                                                 int32_t* layer_id);
ZYLSQLSRVR81_API int DB_envelope_readjust(DB_STREAM* stream, const int16_t* indicators,
                                          void** values, const VX_ENVELOPE* old_envelope,
                                          ENVELOPE* out);
/* -22 when the row does not exist or has no shape. */
ZYLSQLSRVR81_API int DB_envelope_get_delete(DB_STREAM* stream, const REGISTRATION* registration,
                                            int32_t row_id, ENVELOPE* out, int32_t* layer_id);
ZYLSQLSRVR81_API int DB_envelope_get_id_list(DB_STREAM* stream, const REGISTRATION* registration,
                                             const LAYER* layer, const int32_t* ids,
                                             int32_t count, ENVELOPE* out);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBENVELOPE_H */
