/*
 * server/svr_stream_stats.h
 *    Figures over the rows a stream's query selects: the envelope and Z range of the features,
 *    the layer statistics and the statistics of one column (commands 190, 191 and 189).
 *
 * INTERFACE ROUTINES
 *    S_stream_calculate_layer_extent      - envelope and Z range of the selected features
 *    S_stream_calculate_layer_statistics  - layer statistics of the selected features
 *    S_stream_calculate_table_statistics  - statistics of a column over the selected rows
 *
 * NOTES
 *    The query is the caller's query information over the stream, with the stream's spatial
 *    filters and version. A stream without spatial filters is computed by the database layer
 *    in SQL (over the query's named logfile when it names one). A stream with spatial
 *    filters runs its query first (the filters' exact tests are made in the fetch), its ids
 *    going into a temporary logfile over the one layer among the query's tables; the figures
 *    are computed over that logfile, which is deleted on every exit. Filters that prove the
 *    result empty give the figures of an empty logfile.
 *
 *    Each worker runs in the default transaction and commits it at the end; a failure leaves
 *    the database's extended error in the stream (the commit's in the connection) and is
 *    returned: -20 no layer among the query's tables, -133 more than one (the extent and the
 *    layer statistics need the layer on both paths, the column statistics on the logged path
 *    only). Nothing of the query information is kept: the query set-up copies what it needs.
 */
#ifndef SERVER_SVR_STREAM_STATS_H
#define SERVER_SVR_STREAM_STATS_H

#include <stdint.h>

#include "zyl_records.h"

struct SVR_STREAM;

/* envelope (minx, miny, maxx, maxy) and Z range of the features query selects (all out). */
int32_t S_stream_calculate_layer_extent(struct SVR_STREAM* stream, const VX_QUERYINFO* query,
                                        VX_ENVELOPE* envelope, double* minz, double* maxz);
/* The layer statistics of the features query selects into *stats (out). */
int32_t S_stream_calculate_layer_statistics(struct SVR_STREAM* stream, const VX_QUERYINFO* query,
                                            VX_LAYER_STATS* stats);
/* 0 or -1003 with the statistics of column selected by flags (those of command 14; out
   *width and *stats, stats->distinct allocated by the database layer), the distinct values
   capped by the connection's MAXDISTINCT. */
int32_t S_stream_calculate_table_statistics(struct SVR_STREAM* stream, const char* column,
                                            int32_t flags, const VX_QUERYINFO* query,
                                            int32_t max_distinct, int32_t* width,
                                            VX_STATS* stats);

#endif /* SERVER_SVR_STREAM_STATS_H */
