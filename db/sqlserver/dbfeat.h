/*
 * db/sqlserver/dbfeat.h
 *    Feature-table writes: the feature row f<n> of each shape a stream inserts or updates,
 *    one by one or buffered in parameter sets, with the spatial-index rows s<n> kept in step
 *    and the envelope of everything written.
 *
 * INTERFACE ROUTINES
 *    db_prepare_feature_insert_stmt - the INSERT text of the layer's feature table
 *    db_prepare_update_text         - the UPDATE text of n feature ids
 *    db_prepare_insert_feature, db_execute_insert_feature, db_flush_insert_features,
 *    db_settle_feature_batch, db_advance_feature_batch,
 *    db_array_insert_reset          - inserts of feature rows
 *    db_prepare_update_features, db_execute_update_features - one shape into n feature rows
 *    db_bind_feature_values         - the shape's values as parameters (insert and update)
 *    db_stream_add_written_envelope - widens the stream's written envelope
 *
 * NOTES
 *    Columns in their written order: fid (inserts only), numofpts, entity, eminx, eminy, emaxx,
 *    emaxy, eminz and emaxz for 3D layers, min_measure and max_measure for measured layers,
 *    area, len, points, anno_text for annotation layers. Envelopes, z and measures are
 *    converted from system units into coordinate units; area and len are divided by the xy
 *    units (squared for the area).
 *
 *    Every failed execution of feature rows leaves the transaction aborted (the row-data
 *    paths run without the implicit savepoint); it is rolled back before the code returns, so
 *    nothing of a failed batch stays written. A buffered batch runs under the server's area
 *    autolock (taken before, released after) unless the stream's no-area-autolock flag is set.
 */
#ifndef DB_SQLSERVER_DBFEAT_H
#define DB_SQLSERVER_DBFEAT_H

#include <cstdint>
#include <string>

#include "zyl_records.h"

struct DB_STREAM;
class DbCursor;

/* Stream cursors of the feature writes (slots of DB_STREAM's cursors). */
#define DB_STREAM_INSERT_CURSOR 0
#define DB_STREAM_FEATURE_INSERT_CURSOR 1
#define DB_STREAM_FEATURE_UPDATE_CURSOR 2
#define DB_STREAM_UPDATE_ROW_CURSOR 7 /* the UPDATE of an update by row id */
#define DB_STREAM_TILE_INSERT_CURSOR 8
#define DB_STREAM_CONFLICT_TILE_CURSOR 9

/* The statement texts (table names given, already checked). */
std::string db_prepare_feature_insert_stmt(const std::string& table, uint32_t eflags);
std::string db_prepare_update_text(const std::string& table, uint32_t eflags, int32_t count);

int db_prepare_insert_feature(DB_STREAM* stream);
/* buffered 1: into the next parameter set; *flushed (may be null) 1 when the batch went out. */
int db_execute_insert_feature(DB_STREAM* stream, FEATURE_STRUCT* shape, int32_t buffered,
                              int32_t* flushed);
/* The buffered batch: its feature rows, their index rows and the business rows buffered on the
 * stream's insert cursor, in one round trip under the area autolock; a failure rolls the
 * transaction back and drops the whole batch. A batch still running is settled first. With
 * ahead the batch's COPYs may still run on return: db_settle_feature_batch gives their outcome
 * and ends the batch's autolock. */
int db_flush_insert_features(DB_STREAM* stream, bool ahead);
/* The outcome of the batch whose COPYs still run (0 when none): a failure rolls the
 * transaction back and drops the rows bound since, as it drops the batch. */
int db_settle_feature_batch(DB_STREAM* stream);
/* Lets the running batch's COPYs take what the server asks, without waiting. */
void db_advance_feature_batch(DB_STREAM* stream);
int db_array_insert_reset(DB_STREAM* stream);
int db_prepare_update_features(DB_STREAM* stream, int32_t count);
int db_execute_update_features(DB_STREAM* stream, int32_t count, const int32_t* fids,
                               FEATURE_STRUCT* shape);
/* Binds from parameter first; *next is the next free parameter. */
int db_bind_feature_values(DB_STREAM* stream, DbCursor* cursor, const FEATURE_STRUCT* shape,
                           int32_t with_fid, int32_t* next);
void db_stream_add_written_envelope(DB_STREAM* stream, const double envelope[4]);

#endif /* DB_SQLSERVER_DBFEAT_H */
