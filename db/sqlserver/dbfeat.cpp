/*
 * db/sqlserver/dbfeat.cpp
 *    Feature-table writes: feature rows of inserted and updated shapes, buffered batches under
 *    the area autolock, and the spatial-index rows kept in step (see dbfeat.h).
 */
#include "db/sqlserver/dbfeat.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "common/anno.h"
#include "common/comp_ftr.h"
#include "db/common/dbenvelope.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_io_int.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbspix_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

// These layer flags decide which optional column pairs exist: eminz and emaxz for the first,
// min_measure and max_measure for the second. Statement text, parameter types and binding all test
// them in this order.
constexpr uint32_t kThreeD = 0x10000;
constexpr uint32_t kMeasured = 0x80000;

bool has(uint32_t eflags, uint32_t flag)
{
    return (eflags & flag) != 0;
}

// Load-only layers get no spatial-index rows, so the index cursors are neither prepared nor run
// for them. The stream must have a current layer.
bool load_only(const DB_STREAM* stream)
{
    return has(stream->current_layer->eflags, dblayer::kLoadOnly);
}

/* The parameter types in the written order; with_fid adds fid in front. */
std::vector<DB_PARAM_TYPE> feature_param_types(uint32_t eflags, bool with_fid)
{
    const DB_PARAM_TYPE i{VX_INTEGER_TYPE, 0}, s{VX_SMALLINT_TYPE, 0}, d{VX_DOUBLE_TYPE, 0},
        b{VX_BLOB_TYPE, 0}, t{VX_STRING_TYPE, VX_ANNO_TEXT_SIZE};
    std::vector<DB_PARAM_TYPE> types;
    if (with_fid)
        types.push_back(i);
    types.insert(types.end(), {i, s, d, d, d, d});
    if (has(eflags, kThreeD))
        types.insert(types.end(), {d, d});
    if (has(eflags, kMeasured))
        types.insert(types.end(), {d, d});
    types.insert(types.end(), {d, d, b});
    if (has(eflags, dblayer::kAnnotation))
        types.push_back(t);
    return types;
}

// Rolls back, traces the stream's extended error and hands rc back. The message needs exactly one
// integer conversion, since that one value is passed with it.
int execute_failed(DB_STREAM* stream, int rc, const char* message)
{
    DB_trans_user_rollback(stream->context);
    db_debug(message, stream->error.ext_error);
    return rc;
}

/* One system-unit value of an axis into coordinate units. */
int to_plane(double origin, double units, double halfsu, double cround, int32_t value,
             double* out)
{
    return QmsValueToPlane(origin, units, halfsu, cround, value, out);
}

// Path for a single shape: its index rows are added and sent at once. Buffered inserts call
// db_add_spix_rows alone and let the rows leave with the feature batch.
int write_spix_rows(DB_STREAM* stream, FEATURE_STRUCT* shape)
{
    int rc = db_add_spix_rows(stream, shape);
    return rc != 0 ? rc : db_execute_insert_spix(stream);
}

// Called with add 1 before a batch is sent and with 0 once it is over. Without a registered
// callback, or when the stream has switched area locks off, it answers 0 and the write goes ahead
// unlocked.
int autolock(DB_STREAM* stream, int32_t add)
{
    DB_AUTOLOCK_CALLBACK cb = db_get_autolock_callback();
    if (cb == nullptr || stream->no_area_autolock)
        return 0;
    const ENVELOPE& e = stream->feature_envelope;
    return cb(stream->context->callbacks.server_connection, stream->current_layer->layer_id,
              e.minx, e.miny, e.maxx, e.maxy, add);
}

/* A new cursor in the stream's slot with sql parsed for the given parameter types. */
int parse_on(DB_STREAM* stream, int32_t slot, const std::string& sql,
             const std::vector<DB_PARAM_TYPE>& types)
{
    // A cursor left in the slot by an earlier prepare is closed first, so preparing again replaces
    // the statement instead of leaking the old cursor.
    DbCursor** c = &stream->cursors[slot];
    db_close_cursor(c);
    int code = db_open_cursor(stream->context, stream, c);
    if (code == 0)
        code = (*c)->m_ParseWithParams(stream->context, stream, sql.c_str(),
                                       static_cast<int32_t>(types.size()), types.data(), 0);
    if (code == 0)
        (*c)->m_CopyWhenBatched();
    return code;
}

}  // namespace

// Columns and marks are extended side by side so their numbers stay equal: a plain layer has 10 of
// each. The order is the one db_bind_feature_values binds in, with fid first.
std::string db_prepare_feature_insert_stmt(const std::string& table, uint32_t eflags)
{
    std::string columns = "fid, numofpts, entity, eminx, eminy, emaxx, emaxy, ";
    std::string params = "?, ?, ?, ?, ?, ?, ?, ";
    if (has(eflags, kThreeD)) {
        columns += "eminz, emaxz, ";
        params += "?, ?, ";
    }
    if (has(eflags, kMeasured)) {
        columns += "min_measure, max_measure, ";
        params += "?, ?, ";
    }
    columns += "area, len, points";
    params += "?, ?, ?";
    if (has(eflags, dblayer::kAnnotation))
        return "INSERT INTO " + table + " (" + columns + ", anno_text) VALUES (" + params + ", ?)";
    return "INSERT INTO " + table + " (" + columns + ") VALUES (" + params + ")";
}

// One statement writes the same shape values to count features. The fid marks come after the value
// marks, so the fids are bound last; for count 3 the list is " ?,  ?,  ? ".
std::string db_prepare_update_text(const std::string& table, uint32_t eflags, int32_t count)
{
    std::string sql = "UPDATE " + table + " SET " +
                      "numofpts = ?, entity = ?, eminx = ?, eminy = ?, emaxx = ?, emaxy = ?, ";
    if (has(eflags, kThreeD))
        sql += "eminz = ?, emaxz = ?, ";
    if (has(eflags, kMeasured))
        sql += "min_measure = ?, max_measure = ?, ";
    sql += "area = ?, len = ?, points = ?";
    if (has(eflags, dblayer::kAnnotation))
        sql += ", anno_text = ?";
    sql += " WHERE fid IN ( ";
    for (int32_t k = 0; k < count; ++k)
        sql += k + 1 < count ? " ?, " : " ? ";
    return sql + " ) ";
}

void db_stream_add_written_envelope(DB_STREAM* stream, const double e[4])
{
    db_edit_envelope_widen(stream->edit_envelope, e);
}

// Converts the shape's system-unit values to coordinate units and binds them from parameter 1 on.
// with_fid must agree with the statement: 1 for the insert text, 0 for the update text, where the
// fids follow at the end. *next gets the first free parameter number, which is 10 for a plain
// layer without fid.
int db_bind_feature_values(DB_STREAM* stream, DbCursor* c, const FEATURE_STRUCT* shape,
                           int32_t with_fid, int32_t* next)
{
    const LAYER* layer = stream->current_layer;
    const COORDREF* cr = layer->coordref;
    if (cr == nullptr)
        return VX_INVALID_POINTER;
    // Held as minx, miny, maxx, maxy, the order of the envelope columns. x and y have separate
    // origins but share units and rounding.
    double env[4];
    double z[2] = {0, 0}, m[2] = {0, 0};
    const ENVELOPE& se = shape->envelope;
    int rc = to_plane(cr->falsex, cr->xyunits, cr->xyhalfsu, cr->xycround, se.minx, &env[0]);
    if (rc == 0)
        rc = to_plane(cr->falsey, cr->xyunits, cr->xyhalfsu, cr->xycround, se.miny, &env[1]);
    if (rc == 0)
        rc = to_plane(cr->falsex, cr->xyunits, cr->xyhalfsu, cr->xycround, se.maxx, &env[2]);
    if (rc == 0)
        rc = to_plane(cr->falsey, cr->xyunits, cr->xyhalfsu, cr->xycround, se.maxy, &env[3]);
    // The layer's flags decide here, not the shape's contents, because they also decided which
    // columns the statement has.
    const bool three_d = has(layer->eflags, kThreeD), measured = has(layer->eflags, kMeasured);
    if (rc == 0 && three_d)
        rc = to_plane(cr->falsez, cr->zunits, cr->zhalfsu, cr->zcround, shape->eminz, &z[0]);
    if (rc == 0 && three_d)
        rc = to_plane(cr->falsez, cr->zunits, cr->zhalfsu, cr->zcround, shape->emaxz, &z[1]);
    if (rc == 0 && measured)
        rc = to_plane(cr->falsem, cr->munits, cr->mhalfsu, cr->mcround, shape->min_measure, &m[0]);
    if (rc == 0 && measured)
        rc = to_plane(cr->falsem, cr->munits, cr->mhalfsu, cr->mcround, shape->max_measure, &m[1]);
    // All conversions are done before the first value is bound, so a coordinate that cannot be
    // converted leaves the cursor's parameters as they were.
    if (rc != 0)
        return rc;

    // k numbers the parameters from 1 and moves on with each bind, so optional columns shift the
    // later ones without separate counting.
    int32_t k = 1;
    if (with_fid)
        rc = c->m_SetInt(k++, DBSTATUS_S_OK, shape->fid);
    if (rc == 0)
        rc = c->m_SetInt(k++, DBSTATUS_S_OK, shape->numofpts);
    if (rc == 0)
        rc = c->m_SetShort(k++, DBSTATUS_S_OK, shape->entity);
    for (int32_t i = 0; rc == 0 && i < 4; ++i)
        rc = c->m_SetDouble(k++, DBSTATUS_S_OK, env[i]);
    for (int32_t i = 0; rc == 0 && three_d && i < 2; ++i)
        rc = c->m_SetDouble(k++, DBSTATUS_S_OK, z[i]);
    for (int32_t i = 0; rc == 0 && measured && i < 2; ++i) /* a NaN measure is no value */
        rc = c->m_SetDouble(k++, std::isnan(m[i]) ? DBSTATUS_S_ISNULL : DBSTATUS_S_OK, m[i]);
    // Area is in squared system units and length in single ones, hence the different divisors.
    // With xyunits 100 an area of 50000 becomes 5 and a length of 900 becomes 9.
    const double xy = cr->xyunits;
    if (rc == 0)
        rc = c->m_SetDouble(k++, DBSTATUS_S_OK, shape->area / (xy * xy));
    if (rc == 0)
        rc = c->m_SetDouble(k++, DBSTATUS_S_OK, shape->len / xy);
    if (rc == 0) {
        VX_BLOB_INFO points{VXS_get_compressed_buffer_size(shape),
                            reinterpret_cast<char*>(shape->data)};
        // A negative size or missing data is bound with length 0; missing data is also bound as
        // NULL, while data with a negative size stays a non-NULL empty value.
        if (points.blob_length < 0 || shape->data == nullptr)
            points.blob_length = 0;
        rc = c->m_SetBlob(k++, shape->data != nullptr ? DBSTATUS_S_OK : DBSTATUS_S_ISNULL,
                          &points);
    }
    if (rc == 0 && has(layer->eflags, dblayer::kAnnotation)) {
        // The text must be a valid pointer even where the indicator says NULL, so a shape without
        // annotation passes an empty string.
        const char* text = shape->anno != nullptr ? shape->anno->text : "";
        rc = c->m_SetString(k++, shape->anno != nullptr ? DBSTATUS_S_OK : DBSTATUS_S_ISNULL,
                            text);
    }
    if (rc != 0)
        return rc;
    if (next != nullptr)
        *next = k;
    // Widens the stream's edit envelope once every value is bound, which is before the row is
    // executed.
    db_stream_add_written_envelope(stream, env);
    return 0;
}

// Must run before the first buffered row: it fixes the batch size and empties the counters and the
// batch envelope. A max_array_size of 0 becomes 1, so every row then fills a batch by itself.
int db_array_insert_reset(DB_STREAM* stream)
{
    stream->feature_array_rows = std::max(stream->spec.max_array_size, 1);
    db_system_envelope_clear(&stream->feature_envelope);
    stream->feature_rows = 0;
    stream->spix_written = 0;
    return 0;
}

int db_prepare_insert_feature(DB_STREAM* stream)
{
    if (stream == nullptr || stream->context == nullptr || stream->current_layer == nullptr)
        return VX_INVALID_POINTER;
    const LAYER* layer = stream->current_layer;
    stream->shape_selected = 1;
    int rc = dblayer::layer_guard([&]() -> int {
        DB_CONTEXT* ctx = stream->context;
        const std::string sql =
            db_prepare_feature_insert_stmt(dblayer::feature_table(ctx, layer->layer_id),
                                           layer->eflags);
        return parse_on(stream, DB_STREAM_FEATURE_INSERT_CURSOR, sql,
                        feature_param_types(layer->eflags, true));
    });
    // The index insert is left unprepared for a load-only layer; batch_cursors applies the same
    // test and passes no cursor in that place.
    if (rc == 0 && !load_only(stream))
        rc = db_prepare_insert_spix(stream);
    return rc;
}

namespace {

/* The three cursors of a feature batch: feature rows, their index rows (none for a load-only
 * layer) and the business rows buffered with them. */
void batch_cursors(DB_STREAM* stream, DbCursor* batch[3])
{
    batch[0] = stream->cursors[DB_STREAM_FEATURE_INSERT_CURSOR];
    batch[1] = load_only(stream) ? nullptr : stream->cursors[DB_STREAM_SPIX_INSERT_CURSOR];
    batch[2] = stream->cursors[DB_STREAM_INSERT_CURSOR];
}

/* A batch that failed: its transaction rolled back, its autolock ended. */
int batch_failed(DB_STREAM* stream, int rc)
{
    stream->spix_pending = 0; /* the index rows were dropped with the batch */
    // The lock on the area is ended after the rollback, so it covers the rows until they are gone.
    // The results of both calls are dropped and the first error is returned.
    DB_trans_user_rollback(stream->context);
    autolock(stream, 0);
    return rc;
}

/* Sends the batch; with ahead its COPYs may still run on return (stream->batch_ahead). */
int send_feature_batch(DB_STREAM* stream, bool ahead)
{
    /* the batch's feature rows, their index rows and the business rows buffered with them in
     * one round trip */
    DbCursor* batch[3];
    batch_cursors(stream, batch);
    int32_t failed = -1;
    uint32_t sent = 0;
    // The stream is passed only if the batch may run ahead. A nonzero sent means that work is
    // still outstanding and has to be collected by db_settle_feature_batch.
    const int rc = DbCursor::m_ExecuteTogetherAhead(batch, 3, ahead ? stream : nullptr, &sent,
                                                    &failed);
    // Has to be worked out before spix_pending is set to 0 below.
    const bool index_rows = rc == 0 && batch[1] != nullptr && stream->spix_pending > 0;
    /* sent or rolled back: the batch is over either way */
    db_system_envelope_clear(&stream->feature_envelope);
    stream->feature_rows = 0;
    stream->spix_pending = 0;
    if (rc != 0)
        return batch_failed(stream, rc);
    // The outcome is not known yet: the autolock stays in force and spix_written is not set.
    // spix_ahead remembers that index rows were among those sent, so that settling can set it.
    if (sent != 0) {
        stream->batch_ahead = sent;
        stream->spix_ahead = index_rows ? 1 : 0;
        return 0;
    }
    if (index_rows)
        stream->spix_written = 1;
    return autolock(stream, 0);
}

}  // namespace

// Collects the batch that was sent ahead, then ends its autolock. A null stream or no outstanding
// batch gives 0, which lets db_flush_insert_features call it before its own tests.
int db_settle_feature_batch(DB_STREAM* stream)
{
    if (stream == nullptr || stream->batch_ahead == 0)
        return 0;
    DbCursor* batch[3];
    batch_cursors(stream, batch);
    const uint32_t sent = stream->batch_ahead;
    // Cleared before collecting, so a batch whose collection fails is not collected a second time.
    stream->batch_ahead = 0;
    int32_t failed = -1;
    const int rc = DbCursor::m_CollectTogether(batch, 3, stream, sent, &failed);
    if (rc == 0) {
        if (stream->spix_ahead)
            stream->spix_written = 1;
        return autolock(stream, 0);
    }
    /* the rows bound since go with the rolled-back transaction, as the batch's own did */
    for (DbCursor* c : batch)
        if (c != nullptr)
            c->m_DropParamSets();
    // The counters must go back to 0 together with the dropped parameter sets:
    // db_execute_insert_feature opens a further set whenever feature_rows is above 0, and would
    // otherwise count rows that no longer exist.
    db_system_envelope_clear(&stream->feature_envelope);
    stream->feature_rows = 0;
    stream->insert_buffered_rows = 0;
    return batch_failed(stream, rc);
}

void db_advance_feature_batch(DB_STREAM* stream)
{
    // Does nothing unless a batch is outstanding; the feature cursor then stands for the whole
    // batch.
    if (stream != nullptr && stream->batch_ahead != 0)
        stream->cursors[DB_STREAM_FEATURE_INSERT_CURSOR]->m_AdvanceAhead();
}

int db_flush_insert_features(DB_STREAM* stream, bool ahead)
{
    // The stream has room for the state of a single outstanding batch, so the earlier one is
    // settled before another is sent. This also makes a flush without new rows useful: it still
    // reports the result of the last batch.
    int rc = db_settle_feature_batch(stream); /* the batch before first */
    if (rc != 0 || stream == nullptr || stream->current_layer == nullptr ||
        stream->feature_rows == 0)
        return rc;
    // The area of the whole batch is locked before any of its rows is sent. If that fails, nothing
    // is sent and the context's error is copied to the stream.
    rc = autolock(stream, 1);
    if (rc != 0) {
        db_stream_copy_ctx_error(stream->context, stream);
        return rc;
    }
    return send_feature_batch(stream, ahead);
}

// With buffered set, rows collect as parameter sets and go out when the batch is full; *flushed
// then becomes 1. Otherwise the feature row is executed at once and its index rows follow. Errors
// while binding or executing a row roll the transaction back, so earlier rows of it are lost too.
int db_execute_insert_feature(DB_STREAM* stream, FEATURE_STRUCT* shape, int32_t buffered,
                              int32_t* flushed)
{
    if (stream == nullptr || shape == nullptr || stream->current_layer == nullptr)
        return VX_INVALID_POINTER;
    DbCursor* c = stream->cursors[DB_STREAM_FEATURE_INSERT_CURSOR];
    if (c == nullptr)
        return VX_INVALID_POINTER;
    if (flushed != nullptr)
        *flushed = 0;
    int rc = 0;
    // The first row of a batch uses the parameter set that is already open. With a batch size of
    // 3, a further set is opened for the second and third row, and the third row triggers the
    // flush.
    if (buffered && stream->feature_rows > 0) {
        rc = c->m_NextParamSet(); /* the batch went out at the last flush: never full here */
        if (rc != 0) {
            DB_trans_user_rollback(stream->context);
            return rc;
        }
    }
    rc = db_bind_feature_values(stream, c, shape, 1, nullptr);
    if (rc != 0)
        return execute_failed(stream, rc, "db_execute_insert_feature  Error (%d)\n");
    // A shape without points covers no cell, so it gets a feature row but no index rows.
    const bool index_rows = !load_only(stream) && shape->numofpts > 0;
    if (buffered && index_rows) {
        /* the index rows go out with the feature batch they belong to */
        rc = db_add_spix_rows(stream, shape);
        if (rc != 0)
            return execute_failed(stream, rc, "db_execute_insert_feature  Error (%d)\n");
    }
    if (buffered) {
        // Grows in system units with each buffered row and is the area autolock later locks. The
        // cleared start (maximum at the minimum corner, 0 at the other) lets the first row set it.
        ENVELOPE& acc = stream->feature_envelope;
        acc.minx = std::min(acc.minx, shape->envelope.minx);
        acc.miny = std::min(acc.miny, shape->envelope.miny);
        acc.maxx = std::max(acc.maxx, shape->envelope.maxx);
        acc.maxy = std::max(acc.maxy, shape->envelope.maxy);
        // The row is counted before the comparison, so it is part of the batch that this flush
        // sends.
        if (++stream->feature_rows >= stream->feature_array_rows) {
            rc = db_flush_insert_features(stream, stream->insert_ahead != 0);
            if (rc != 0)
                return rc;
            if (flushed != nullptr)
                *flushed = 1;
        }
    } else {
        rc = c->m_ExecuteOne();
        if (rc != 0)
            return execute_failed(stream, rc, "db_execute_insert_feature  Error (%d)\n");
    }
    // Index rows of an unbuffered insert are written after the feature row succeeded; buffered
    // ones were added to the batch above.
    return !buffered && index_rows ? write_spix_rows(stream, shape) : 0;
}

int db_prepare_update_features(DB_STREAM* stream, int32_t count)
{
    if (stream == nullptr || stream->context == nullptr || stream->current_layer == nullptr)
        return VX_INVALID_POINTER;
    // A count below 1 would produce an empty IN list, which is not valid SQL.
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    const LAYER* layer = stream->current_layer;
    int rc = dblayer::layer_guard([&]() -> int {
        DB_CONTEXT* ctx = stream->context;
        const std::string sql = db_prepare_update_text(
            dblayer::feature_table(ctx, layer->layer_id), layer->eflags, count);
        std::vector<DB_PARAM_TYPE> types = feature_param_types(layer->eflags, false);
        // The fids come last, as in the statement text: three fids on a plain layer make 9 + 3 =
        // 12 parameters.
        types.insert(types.end(), static_cast<size_t>(count), DB_PARAM_TYPE{VX_INTEGER_TYPE, 0});
        return parse_on(stream, DB_STREAM_FEATURE_UPDATE_CURSOR, sql, types);
    });
    // Index rows are not updated in place but deleted and inserted again, so both statements are
    // prepared, the delete for the same number of fids.
    if (rc == 0 && !load_only(stream))
        rc = db_prepare_insert_spix(stream);
    if (rc == 0 && !load_only(stream))
        rc = db_prepare_delete_spix(stream, count);
    return rc;
}

// Writes one shape to all given features and then rebuilds their index rows. count has to equal
// the one given to db_prepare_update_features, because the number of marks in the prepared
// statements is fixed.
int db_execute_update_features(DB_STREAM* stream, int32_t count, const int32_t* fids,
                               FEATURE_STRUCT* shape)
{
    if (stream == nullptr || fids == nullptr || shape == nullptr ||
        stream->current_layer == nullptr)
        return VX_INVALID_POINTER;
    DbCursor* c = stream->cursors[DB_STREAM_FEATURE_UPDATE_CURSOR];
    if (c == nullptr)
        return VX_INVALID_POINTER;
    int32_t k = 0;
    int rc = db_bind_feature_values(stream, c, shape, 0, &k);
    // k is the first parameter after the shape values, so the fids fill the IN list from there. A
    // failure up to this point returns without a rollback, as nothing has been executed yet.
    for (int32_t i = 0; rc == 0 && i < count; ++i)
        rc = c->m_SetInt(k + i, DBSTATUS_S_OK, fids[i]);
    if (rc != 0)
        return rc;
    rc = c->m_ExecuteOne();
    if (rc != 0)
        return execute_failed(stream, rc, "db_execute_update_features Execute Error (%d)\n");
    if (load_only(stream))
        return 0;
    // The old index rows are deleted for all fids before new ones are written; the other way
    // round, the delete by fid would remove the new rows as well.
    rc = db_execute_delete_spix(stream, count, fids);
    if (rc != 0) {
        DB_trans_user_rollback(stream->context);
        return rc;
    }
    // For a shape without points the delete was all there was to do: the features keep their rows
    // but leave the index.
    if (shape->numofpts <= 0)
        return 0;
    for (int32_t i = 0; rc == 0 && i < count; ++i) {
        if (fids[i] <= 0)
            continue;
        // The index rows take their feature id from the shape, so it is overwritten for each fid.
        // The caller's shape comes back with the last fid handled, and fids of 0 or less are
        // passed over.
        shape->fid = fids[i];
        rc = write_spix_rows(stream, shape);
    }
    return rc;
}
