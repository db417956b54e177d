/*
 * db/oracle/dbspix_io.cpp
 *    The grid spatial index: cells and levels of envelopes, the index rows of a stream's
 *    feature writes and the delete of a batch's rows.
 *
 * INTERFACE ROUTINES
 *    See dbspix_io.h.
 */
#include "db/oracle/dbspix_io.h"

#include <algorithm>
#include <new>
#include <string>

#include "common/zylmisc.h"
#include "db/common/dbcopy.h"
#include "db/common/dbpq.h"
#include "db/common/dbpqvalue.h"
#include "db/common/dbspix_cells.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

// The last fallback of batch_features. With it the flush point is 250 * 1000 = 250,000 index rows.
constexpr int32_t kDefaultBatch = 250;
// Must equal the number of names in kSpixColumnList. The row array in db_add_spix_records follows
// the same order, since both COPY and INSERT match values to columns by position.
constexpr int32_t kSpixColumns = 7;
constexpr const char* kSpixColumnList = "sp_fid, gx, gy, eminx, eminy, emaxx, emaxy";
// The offsets lie 2^24 apart, twice DB_SPIX_CELL_LIMIT, so the gx bands of two levels cannot meet
// even with negative cells.
constexpr int32_t kOffsets[3] = {0, DB_SPIX_LEVEL2_OFFSET, DB_SPIX_LEVEL3_OFFSET};
/* Up to this many rows go as one kept INSERT: a COPY's start costs the server about four
 * times a small insert, which a write of one feature (an update) pays for every row. */
constexpr int32_t kInsertRows = 4;

/* The feature rows of one batch of the stream: the grid input has room for all their cells. */
int32_t batch_features(const DB_STREAM* s)
{
    if (s->feature_write.capacity > 0)
        return s->feature_write.capacity;
    if (s->spec.max_array_size > 0)
        return s->spec.max_array_size;
    return kDefaultBatch;
}

// Both ends are exclusive: -8388607 and 8388607 pass, -8388608 and 8388608 do not.
bool cell_in_limit(int64_t cell)
{
    return cell > -DB_SPIX_CELL_LIMIT && cell < DB_SPIX_CELL_LIMIT;
}

// For searches only: a feature out of range is refused, but a search may reach past the limit. No
// stored cell lies out there, so cutting the range to -8388607..8388607 loses no row.
int32_t clamp_cell(int64_t cell)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(cell, -DB_SPIX_CELL_LIMIT + 1, DB_SPIX_CELL_LIMIT - 1));
}

// Binary COPY does no type conversion, so each value is written in the int4 form. The position
// returned by db_copy_begin_field has to go back to db_copy_end_field once the value is appended.
void add_row(std::string* input, const int32_t values[kSpixColumns])
{
    db_copy_begin_row(input, kSpixColumns);
    for (int32_t k = 0; k < kSpixColumns; ++k) {
        const size_t at = db_copy_begin_field(input);
        pq_append_int(kOidInt4, values[k], input);
        db_copy_end_field(input, at);
    }
}

// few and input hold the same first rows in two forms, so they are emptied together with their
// count. The COPY header goes in at once because add_row only appends. The statements, grid and
// capacity stay.
void start_input(DB_SPIX_WRITE* w)
{
    w->few.clear();
    w->input.clear();
    db_copy_begin(&w->input);
    w->waiting = 0;
    w->flush_pending = 0;
}

/* The few waiting rows as one INSERT the session keeps (one per row count), unguarded as the
 * COPY is: a failure leaves the transaction aborted for the caller. The input starts again. */
int insert_few(DbPqSession* session, DB_SPIX_WRITE* w, DB_ORACLE_ERROR* rec)
{
    std::string sql = w->insert;
    std::vector<std::string> texts;
    // The values lie flat, seven to a row. For two rows the text grows as "($1" ... ", $7)" and
    // then ", ($8" ... ", $14)", so it depends only on the table and the row count.
    for (size_t k = 0; k < w->few.size(); ++k) {
        const bool first = k % kSpixColumns == 0, last = k % kSpixColumns == kSpixColumns - 1;
        sql += first && k > 0 ? ", ($" : first ? "($" : ", $";
        sql += std::to_string(k + 1);
        if (last)
            sql += ')';
        texts.push_back(std::to_string(w->few[k]));
    }
    // The pointers are taken only after texts is complete, because a growing vector may move its
    // strings and leave earlier pointers dangling.
    std::vector<const char*> values;
    for (const std::string& t : texts)
        values.push_back(t.c_str());
    PqOptions opt;
    opt.guard = PqGuard::kNone;
    // The values already live in texts, so the input can be emptied before the statement runs. The
    // rows are then gone whether it succeeds or fails.
    start_input(w);
    return pq_run_kept(session, sql, values, "zg", opt, nullptr, rec);
}

/* The names of the stream's current layer. */
int stream_names(DB_STREAM* s, DbLayerNames* names)
{
    if (s == nullptr || s->context == nullptr || s->layer == nullptr)
        return VX_INVALID_POINTER;
    return db_layer_names(s->context, s->layer, names);
}

/* A failed write of index rows: nothing of its transaction stays, the error is recorded. */
int write_failed(DB_STREAM* s, const DB_ORACLE_ERROR& rec)
{
    // The rollback comes before the recording, so nothing it does to the context's error can
    // replace the one in rec.
    DB_CONTEXT* ctx = s->context;
    DB_trans_user_rollback(ctx);
    db_ctx_set_dbms_error(ctx, rec);
    db_stream_set_dbms_error(s, rec);
    db_debug("db_execute_insert_spix Execute Error (%d)\n", rec.native);
    return VX_DBMS_ERROR;
}

} // namespace

int db_spix_grid_sizes(const LAYER* layer, int32_t grid[3])
{
    const double sizes[3] = {layer->gsize1, layer->gsize2, layer->gsize3};
    const double units = layer->coordref != nullptr ? layer->coordref->xyunits : 1.0;
    for (int k = 0; k < 3; ++k) {
        grid[k] = 0;
        // A missing level also cuts off the levels above it: sizes 100, 0, 400 give a first grid
        // size only, and the other two become 0.
        if (sizes[k] == 0.0 || (k > 0 && grid[k - 1] <= 0))
            continue;
        // A grid size is a length, not a position, so it is converted with an origin of 0 instead
        // of falsex or falsey.
        const int32_t g = QmsValueToSystem(0.0, units, sizes[k], &grid[k]);
        if (g != 0)
            return VXS_map_shape_error_to_zyl(g);
    }
    return 0;
}

int db_spix_envelope(const COORDREF* coordref, double minx, double miny, double maxx, double maxy,
                     int32_t out[4])
{
    const double fx = coordref != nullptr ? coordref->falsex : 0.0;
    const double fy = coordref != nullptr ? coordref->falsey : 0.0;
    const double units = coordref != nullptr ? coordref->xyunits : 1.0;
    // The chain stops at the first value that does not fit, so out may be only partly filled when
    // an error is returned.
    const bool ok = db_grid_to_system(fx, units, minx, &out[0]) &&
                    db_grid_to_system(fy, units, miny, &out[1]) &&
                    db_grid_to_system(fx, units, maxx, &out[2]) &&
                    db_grid_to_system(fy, units, maxy, &out[3]);
    return ok ? 0 : VXS_map_shape_error_to_zyl(-2021);
}

int db_spix_feature_cells(const int32_t grid[3], const int32_t envelope[4], int32_t* level,
                          DB_SPIX_RANGE* out)
{
    DbGridRange r;
    const int rc = db_grid_feature_range(envelope, grid, &r);
    if (rc != 0)
        return rc;
    /* a cell beyond 2^23 would read back as a cell of another level */
    if (!cell_in_limit(r.x1) || !cell_in_limit(r.y1) || !cell_in_limit(r.x2) ||
        !cell_in_limit(r.y2))
        return VX_GRID_TOO_SMALL;
    // The offset is added only after the limit check, which needs the bare cell numbers. Cell 5 on
    // level 2 becomes 16777216 + 5 = 16777221, and the largest possible sum, 41943039, fits in 32
    // bits.
    const int32_t offset = db_grid_level_offset(r.level);
    *level = r.level;
    *out = DB_SPIX_RANGE{static_cast<int32_t>(r.x1) + offset, static_cast<int32_t>(r.y1) + offset,
                         static_cast<int32_t>(r.x2) + offset, static_cast<int32_t>(r.y2) + offset};
    return 0;
}

int32_t db_spix_search_cells(const int32_t grid[3], const ENVELOPE* search, int32_t offsets[3],
                             DB_SPIX_RANGE ranges[3])
{
    int32_t levels = 0;
    for (int32_t k = 0; k < 3; ++k) {
        offsets[k] = kOffsets[k];
        // levels < k means that a lower level was missing, so a third size after a zero second one
        // is ignored. The offset is set all the same, while the range of a skipped level is left
        // untouched.
        if (levels < k || grid[k] <= 0)
            continue;
        const int64_t g = grid[k];
        // Division truncates toward zero, as the shared cell 0 requires. With a grid size of 1000
        // on level 2, minx -1500 gives cell -1 and gx 16777215, and maxx 2500 gives cell 2 and gx
        // 16777218.
        ranges[k] = DB_SPIX_RANGE{
            clamp_cell(search->minx / g) + offsets[k], clamp_cell(search->miny / g) + offsets[k],
            clamp_cell(search->maxx / g) + offsets[k], clamp_cell(search->maxy / g) + offsets[k]};
        levels = k + 1;
    }
    return levels;
}

int32_t db_spix_level_of(int32_t gx)
{
    constexpr int32_t kHalf = DB_SPIX_CELL_LIMIT;
    // The borders are 8388608 and 25165824, halfway between the offsets. A gx of 16777215, cell -1
    // of level 2, is above the first and below the second and so gives 2.
    return gx < DB_SPIX_LEVEL2_OFFSET - kHalf ? 1 : gx < DB_SPIX_LEVEL3_OFFSET - kHalf ? 2 : 3;
}

int db_alloc_spix_arrays(DB_STREAM* stream)
{
    if (stream == nullptr || stream->layer == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (stream->spix == nullptr) {
            // The parentheses zero the plain members, so delete_ids starts at 0 and
            // db_execute_delete_spix_array refuses to run until a delete is prepared.
            stream->spix = new (std::nothrow) DB_SPIX_WRITE();
            if (stream->spix == nullptr)
                return VX_OUT_OF_SVMEM;
            db_sda_init(stream->context, &stream->spix->delete_sda);
        }
        DB_SPIX_WRITE* w = stream->spix;
        w->copy.clear(); /* db_init_insert_spix names the current layer's table */
        w->layer_id = stream->layer->layer_id;
        w->capacity = batch_features(stream) * DB_SPIX_MAX_CELLS;
        // Rows still waiting from an earlier layer are dropped here, so they must be sent before
        // the stream's record is set up again.
        start_input(w);
        return db_spix_grid_sizes(stream->layer, w->grid);
    });
}

int db_init_insert_spix(DB_STREAM* stream)
{
    return db_guard([&]() -> int {
        int rc = db_alloc_spix_arrays(stream);
        DbLayerNames names;
        if (rc == 0)
            rc = stream_names(stream, &names);
        if (rc != 0)
            return rc;
        // A non-empty copy is what db_add_spix_records takes as the sign of a finished setup.
        // db_alloc_spix_arrays cleared it, so a failure before this point leaves the stream
        // refusing rows.
        stream->spix->copy = db_copy_statement(names.spix, kSpixColumnList);
        stream->spix->insert =
            "INSERT INTO " + names.spix + " (" + kSpixColumnList + ") VALUES ";
        return 0;
    });
}

int db_add_spix_records(DB_STREAM* stream, const FEATURE_STRUCT* feature)
{
    if (stream == nullptr || feature == nullptr || stream->spix == nullptr ||
        stream->spix->copy.empty())
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DB_SPIX_WRITE* w = stream->spix;
        const ENVELOPE& env = feature->envelope;
        const int32_t e[4] = {env.minx, env.miny, env.maxx, env.maxy};
        int32_t level = 0;
        DB_SPIX_RANGE r{};
        // The whole range is checked before the first row is appended, so a refused feature leaves
        // the input as it was.
        const int rc = db_spix_feature_cells(w->grid, e, &level, &r);
        if (rc != 0)
            return rc;
        for (int32_t x = r.x1; x <= r.x2; ++x) {
            for (int32_t y = r.y1; y <= r.y2; ++y) {
                const int32_t row[kSpixColumns] = {feature->fid, x, y, e[0], e[1], e[2], e[3]};
                add_row(&w->input, row);
                // waiting is raised afterwards, so rows one to four are kept here as well and the
                // fifth goes to the input alone. few is therefore complete only while waiting is
                // at most kInsertRows, the condition under which db_execute_insert_spix uses it.
                if (w->waiting < kInsertRows)
                    w->few.insert(w->few.end(), row, row + kSpixColumns);
                ++w->waiting;
            }
        }
        // Tested once per feature, after all its rows, so waiting may pass the capacity. The flag
        // is only a request: further features are still accepted.
        if (w->waiting >= w->capacity)
            w->flush_pending = 1;
        return 0;
    });
}

int db_execute_insert_spix(DB_STREAM* stream)
{
    if (stream == nullptr || stream->context == nullptr)
        return VX_INVALID_POINTER;
    DB_SPIX_WRITE* w = stream->spix;
    if (w == nullptr || w->waiting == 0)
        return 0;
    return db_guard([&]() -> int {
        DB_ORACLE_ERROR rec{};
        DbPqSession* session = db_ctx_session(stream->context);
        if (session == nullptr) {
            rec.native = DB_ORA_CONNECTION_LOST;
            return write_failed(stream, rec);
        }
        // A feature over 2 by 2 cells gives 4 rows and goes as an INSERT; one over 2 by 3 cells
        // gives 6 and goes as a COPY.
        if (w->waiting <= kInsertRows)
            return insert_few(session, w, &rec) != 0 ? write_failed(stream, rec) : 0;
        std::string copy, data;
        // Taking the rows empties the input before they are sent, so a failed COPY leaves none
        // behind to be sent again after the rollback.
        db_spix_take_copy(stream, &copy, &data);
        int failed = -1;
        if (pq_copy_in_all(session, {copy}, {&data}, &failed, &rec) != 0)
            return write_failed(stream, rec);
        return 0;
    });
}

int32_t db_spix_rows_waiting(const DB_STREAM* stream)
{
    return stream != nullptr && stream->spix != nullptr ? stream->spix->waiting : 0;
}

int32_t db_spix_flush_pending(const DB_STREAM* stream)
{
    return stream != nullptr && stream->spix != nullptr ? stream->spix->flush_pending : 0;
}

int db_spix_take_copy(DB_STREAM* stream, std::string* copy, std::string* data)
{
    if (stream == nullptr || stream->spix == nullptr || copy == nullptr || data == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DB_SPIX_WRITE* w = stream->spix;
        *copy = w->copy;
        data->clear();
        // With no rows, data stays empty instead of holding a header and trailer alone, so the
        // caller can tell that there is nothing to send.
        if (w->waiting > 0) {
            // The trailer ends the COPY data and no row may follow it, so it is added only at this
            // handover. The swap then passes the bytes on without copying them, and start_input
            // must come after it.
            db_copy_end(&w->input);
            data->swap(w->input);
        }
        start_input(w);
        return 0;
    });
}

void db_spix_drop_waiting(DB_STREAM* stream)
{
    if (stream != nullptr && stream->spix != nullptr)
        db_guard([&]() -> int {
            // The statements are kept, so the stream can take rows for the same layer again
            // without another db_init_insert_spix.
            start_input(stream->spix);
            return 0;
        });
}

void db_free_spix_arrays(DB_STREAM* stream)
{
    if (stream == nullptr || stream->spix == nullptr)
        return;
    // The statement is released while the record that holds it still exists. Clearing the pointer
    // afterwards makes a second call do nothing and lets db_alloc_spix_arrays build a new record.
    db_sda_free(&stream->spix->delete_sda);
    delete stream->spix;
    stream->spix = nullptr;
}

int db_init_delete_spix_array(DB_STREAM* stream, int32_t first_time, int32_t n, int32_t* fids)
{
    (void)first_time; /* each batch prepares its own text; kept statements make repeats cheap */
    if (stream == nullptr || stream->layer == nullptr || fids == nullptr)
        return VX_INVALID_POINTER;
    if (n <= 0)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        // An existing record is used as it is, because db_alloc_spix_arrays would drop its waiting
        // rows and clear its COPY statement.
        if (stream->spix == nullptr) {
            const int rc = db_alloc_spix_arrays(stream);
            if (rc != 0)
                return rc;
        }
        DbLayerNames names;
        int rc = stream_names(stream, &names);
        if (rc != 0)
            return rc;
        // For n = 3 the list reads (:fid0, :fid1, :fid2). The bind loop below builds the same
        // names, so the two must change together.
        std::string sql = "DELETE FROM " + names.spix + " WHERE sp_fid in (:fid0";
        for (int32_t i = 1; i < n; ++i)
            sql += ", :fid" + std::to_string(i);
        sql += ")";
        DB_SDA* sda = &stream->spix->delete_sda;
        db_sda_free(sda);
        db_sda_init(stream->context, sda);
        sda->wanted_binds = n;
        // Stays 0 until every placeholder is bound, so after a failed prepare or bind the execute
        // call refuses to run.
        stream->spix->delete_ids = 0;
        rc = db_stream_prepare_stmt(stream, sda, sql.c_str());
        if (rc != 0)
            return rc;
        for (int32_t i = 0; i < n; ++i) {
            const std::string name = ":fid" + std::to_string(i);
            // The address of each element is bound, not its value, so the caller's array must stay
            // in place until the delete has been executed.
            if (db_sda_bind_by_name(sda, name.c_str(), &fids[i], sizeof fids[i], DB_ORA_INTEGER,
                                    nullptr, nullptr) != 0) {
                db_debug("db_init_delete_spix_array: OCI Bind Error (%d)\n", sda->last_code);
                // The error is read from the statement, so it has to be recorded before
                // db_sda_free releases it.
                db_set_dbms_error(stream->context, stream, db_sda_oci_error(sda));
                db_sda_free(sda);
                return VX_DBMS_ERROR;
            }
        }
        stream->spix->delete_ids = n;
        return 0;
    });
}

int db_execute_delete_spix_array(DB_STREAM* stream)
{
    if (stream == nullptr || stream->spix == nullptr || stream->spix->delete_ids == 0)
        return VX_INVALID_POINTER;
    DB_SDA* sda = &stream->spix->delete_sda;
    // One execution covers the whole batch, since all n ids stand in a single IN list.
    const int rc = db_sda_execute_stmt(sda, 1, DB_EXEC_DEFAULT);
    if (rc == 0)
        return 0;
    db_debug("db_execute_delete_spix_array: OCI Execute Error (%d)\n", sda->last_code);
    return VX_DBMS_ERROR;
}
