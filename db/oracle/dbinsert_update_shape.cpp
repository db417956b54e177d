/*
 * db/oracle/dbinsert_update_shape.cpp
 *    Where-clause updates that bring a new shape, and the shape of a one-row update: rows
 *    whose feature exists get it rewritten with its grid rows, rows whose spatial column is
 *    NULL get a new feature whose id goes into the spatial column (see dbinsert_update.h).
 *
 * NOTES
 *    There is no stable row id: the business rows of the where clause are locked first
 *    (SELECT ... FOR UPDATE OF the business table, in the session's transaction), then read
 *    100 at a time with their ctid and written back by that ctid, which stays theirs until
 *    this transaction changes them. Their features are rewritten by fid with one statement
 *    per batch.
 *
 *    The rows with a NULL shape are those of the where clause on the business table; a where
 *    clause that names feature-table columns through the spatial column's name reads them
 *    as NULL for these rows (the feature table joined LEFT), since such a row has no feature.
 *
 *    A failure rolls the transaction back before its code returns: nothing of the update
 *    stays. A table that keeps its shapes in its own column (external kind) takes the new object
 *    in its own UPDATE. A normalized layer's features are rewritten by dbsdo_write (their rows
 *    and tiles deleted and written again under the same fids), its business rows chosen by
 *    EXISTS on their _SDOGEOM rows.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "db/interface/dbinsert.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat.h"
#include "db/oracle/dbfeat_sdo_bind.h"
#include "db/oracle/dbgetid.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinsert_log.h"
#include "db/oracle/dbinsert_update.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbspix_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kBatch = 100;
constexpr int32_t kRowIdBytes = 24; /* a ctid's text, "(4294967295,65535)", and its NUL */

struct LayerNames {
    char business[DB_NAME_TEXT_SIZE];
    char feature[DB_NAME_TEXT_SIZE];
    std::string alias;  /* the spatial column, the feature table's name in the statements */
    std::string column; /* business.spatial column */
};

int layer_names(DB_STREAM* s, LayerNames* n)
{
    db_layer_business_table_name(s->layer, n->business);
    db_feature_table_name(s->context, s, s->layer->layer_id, n->feature);
    n->alias = s->layer->spatial_column;
    if (DB_check_identifier(s->context, n->alias.c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    n->column = std::string(n->business) + "." + n->alias;
    return 0;
}

bool load_only(const DB_STREAM* s)
{
    return (s->layer->eflags & VX_EFLAG_LOAD_ONLY) != 0;
}

int check_kind(const DB_STREAM* s)
{
    if (s->layer == nullptr)
        return VX_LAYER_NOT_FOUND;
    const int32_t kind = db_layer_storage_kind(s->layer->eflags);
    return kind == DB_STORAGE_LONG_RAW || kind == DB_STORAGE_LOB || kind == DB_STORAGE_SQL ||
                   kind == DB_STORAGE_EXTERNAL || kind == DB_STORAGE_NORMALIZED
               ? 0
               : VX_DBMS_NOT_SUPPORTED;
}

/* The shape is a geometry object of the business table itself (external kind). */
bool in_table(const DB_STREAM* s)
{
    return db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_EXTERNAL;
}

/* A normalized layer: a feature is the _SDOGEOM rows of its sdo_gid (several a feature). */
bool normalized(const DB_STREAM* s)
{
    return db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_NORMALIZED;
}

/* The feature table's id column. */
std::string fid_column(const DB_STREAM* s)
{
    return normalized(s) ? "sdo_gid" : "fid";
}

std::string and_where(const DB_STREAM* s)
{
    if (s->where_text == nullptr || s->where_text[0] == '\0')
        return "";
    return " AND (" + std::string(s->where_text) + ")";
}

/* The rows of from_where locked for this transaction: "SELECT count(*) FROM (SELECT 1 FROM
 * ... FOR UPDATE OF <business>)". */
int lock_rows(DB_STREAM* s, const std::string& from_where)
{
    const std::string text = "SELECT count(*) FROM (SELECT 1 FROM " + from_where +
                             " FOR UPDATE OF " + s->layer->table_name + ") locked";
    ScopedSda q(s->context, 0, 1);
    int64_t count = 0;
    int rc = db_stream_prepare_stmt(s, q.get(), text.c_str());
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, &count, 8, DB_ORA_INTEGER, nullptr, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    if (rc != 0)
        db_stream_copy_ctx_error(s->context, s);
    return rc;
}

/* A select of business rows (ctid text, and the feature id when fids is given), 100 a fetch. */
struct RowSelect {
    ScopedSda q;
    char row_ids[kBatch][kRowIdBytes] = {};
    int32_t fids[kBatch] = {};
    int16_t fid_ind[kBatch] = {};
    int32_t done = 0; /* rows handed out */
    bool end = false;
    explicit RowSelect(DB_CONTEXT* ctx) : q(ctx, 0, 2) {}
};

int open_select(DB_STREAM* s, RowSelect* r, const std::string& text, bool with_fids)
{
    int rc = db_stream_prepare_stmt(s, r->q.get(), text.c_str());
    if (rc == 0)
        rc = db_sda_define_array_by_pos(r->q.get(), 1, r->row_ids, kRowIdBytes, DB_ORA_STRING,
                                        nullptr, nullptr, kRowIdBytes, nullptr);
    if (rc == 0 && with_fids)
        rc = db_sda_define_array_by_pos(r->q.get(), 2, r->fids, 4, DB_ORA_INTEGER, r->fid_ind,
                                        nullptr, 4, nullptr);
    if (rc == 0) {
        rc = db_sda_execute_stmt(r->q.get(), kBatch, DB_EXEC_PLAIN);
        r->end = rc == DB_ORA_NO_DATA;
        if (rc == DB_ORA_NO_DATA)
            rc = 0;
    }
    if (rc != 0) {
        db_debug("S_update_existing_features: OCI Execute/Fetch Error (%d).\n",
                 db_sda_oci_error(r->q.get()).native);
        db_stream_copy_ctx_error(s->context, s);
    }
    return rc;
}

/* The rows of the next batch (0 at the end), in r's arrays from index 0. */
int next_batch(DB_STREAM* s, RowSelect* r, int32_t* count)
{
    int32_t total = db_sda_get_row_count(r->q.get());
    if (total == r->done && !r->end) {
        const int rc = db_sda_fetch(r->q.get(), kBatch);
        if (rc != 0 && rc != DB_ORA_NO_DATA) {
            db_debug("S_update_existing_features: OCI Fetch Error (%d).\n", rc);
            db_stream_copy_ctx_error(s->context, s);
            return VX_DBMS_ERROR;
        }
        r->end = rc == DB_ORA_NO_DATA;
        total = db_sda_get_row_count(r->q.get());
    }
    *count = total - r->done;
    r->done = total;
    return 0;
}

/* The business UPDATE of count rows by ctid, with the shape column's new fid when with_shape. */
int prepare_update_by_rowid(DB_STREAM* s, const LayerNames& n, int32_t count,
                            char (*row_ids)[kRowIdBytes], int32_t with_shape)
{
    std::string set;
    int rc = db_update_set_list(s, s->num_columns, s->insert_column_names, with_shape, &set);
    if (rc != 0)
        return rc;
    std::string text = "UPDATE " + std::string(n.business) + " SET " + set + " WHERE ctid IN (";
    for (int32_t k = 0; k < count; ++k)
        text += (k > 0 ? ", :row" : ":row") + std::to_string(k + 1) + "::tid";
    text += ")";
    db_sda_free(&s->query_sda);
    db_sda_init(s->context, &s->query_sda);
    s->query_sda.wanted_binds = s->num_columns + count;
    rc = db_stream_prepare_stmt(s, &s->query_sda, text.c_str());
    if (rc == 0)
        rc = db_bind_update_columns(s, &s->query_sda, with_shape, s->num_columns);
    for (int32_t k = 0; rc == 0 && k < count; ++k) {
        const std::string name = ":row" + std::to_string(k + 1);
        rc = db_sda_bind_by_name(&s->query_sda, name.c_str(), row_ids[k], kRowIdBytes,
                                 DB_ORA_STRING, nullptr, nullptr);
    }
    if (rc != 0) {
        db_debug("S_init_update_table_by_rowid OCI Bind Error (%d).\n", rc);
        db_sda_free(&s->query_sda);
    }
    return rc;
}

/* Whether the business rows change: not when the shape is the only new value. */
bool business_update_needed(const DB_STREAM* s)
{
    return !(s->num_columns == 1 && s->shape_column == 0);
}

FEATURE_STRUCT* new_shape(DB_STREAM* s)
{
    return static_cast<FEATURE_STRUCT*>(s->value_buffers[s->shape_column]);
}

/* Sends the grid rows the feature writes left waiting. */
int write_grid_rows(DB_STREAM* s)
{
    const int32_t kind = db_layer_storage_kind(s->layer->eflags);
    const bool grid = kind != DB_STORAGE_SQL && kind != DB_STORAGE_NORMALIZED;
    return load_only(s) || !grid ? 0 : db_execute_insert_spix(s);
}

/* The annotation columns the update of a table that keeps its shapes in its own column sets
 * beside the object (the names before the last: a one-row update's last is its row id). */
DB_SDO_ANNO_VALUES anno_columns(const DB_STREAM* s, int16_t count)
{
    DB_SDO_ANNO_VALUES anno;
    db_sqltype_anno_columns(s, count, s->insert_column_names, &anno);
    return anno;
}

} // namespace

int db_update_bind_object(DB_STREAM* s, DB_SDA* sda, DB_SDO_ANNO_VALUES* anno)
{
    s->feature = new_shape(s);
    const std::string name = ":a" + std::to_string(s->shape_column + 1);
    int rc = db_sqltype_init_insert(s);
    if (rc == 0)
        rc = db_sqltype_bind_columns(s, sda, name.c_str());
    if (rc == 0)
        rc = db_sqltype_buffer_feature(s, sda, 0);
    if (rc == 0 && anno->count() > 0 && (rc = db_sqltype_anno_bind(s, sda, anno)) == 0)
        rc = db_sqltype_anno_set_values(s, sda, anno, s->feature);
    return rc;
}

namespace {

/* The where-clause update of a table that keeps its shapes in its own column: one UPDATE
 * whose shape value is the new object. */
int update_in_table_where(DB_STREAM* s, const LayerNames& n)
{
    std::string set;
    int rc = db_update_set_list(s, s->num_columns, s->insert_column_names, 1, &set);
    if (rc != 0)
        return rc;
    DB_SDO_ANNO_VALUES anno = anno_columns(s, s->num_columns);
    std::string text = "UPDATE " + std::string(n.business) + " SET " + set + anno.set_list();
    if (s->where_text != nullptr && s->where_text[0] != '\0')
        text += " WHERE (" + std::string(s->where_text) + ")";
    ScopedSda update(s->context, s->num_columns + anno.count(), 0);
    rc = db_stream_prepare_stmt(s, update.get(), text.c_str());
    if (rc == 0)
        rc = db_bind_update_columns(s, update.get(), 0, s->num_columns);
    if (rc == 0)
        rc = db_update_bind_object(s, update.get(), &anno);
    if (rc == 0) /* the rows of the table itself under the where clause */
        rc = db_log_lock_update_rows(s, 0);
    if (rc == 0)
        rc = db_execute_update_once(s, update.get());
    return rc == 0 ? db_sqltype_extend_envelope(s, s->feature) : rc;
}

int update_existing_features(DB_STREAM* s, const LayerNames& n, bool* wrote)
{
    /* a normalized feature has several rows: the business rows are those whose feature has
     * any (each once, which a join would not give under FOR UPDATE) */
    std::string from_where =
        normalized(s) ? std::string(n.business) + " WHERE EXISTS (SELECT 1 FROM " + n.feature +
                            " " + n.alias + " WHERE " + n.alias + ".sdo_gid = " + n.column + ")"
                      : std::string(n.business) + " INNER JOIN " + n.feature + " " + n.alias +
                            " ON " + n.alias + ".fid = " + n.column;
    if (s->where_text != nullptr && s->where_text[0] != '\0')
        from_where += std::string(normalized(s) ? " AND (" : " WHERE (") + s->where_text + ")";
    int rc = lock_rows(s, from_where);
    if (rc == 0)
        rc = db_log_lock_existing_features(s);
    RowSelect r(s->context);
    if (rc == 0)
        rc = open_select(s, &r,
                         "SELECT " + std::string(n.business) + ".ctid::text, " +
                             (normalized(s) ? n.column : n.alias + ".fid") + " FROM " + from_where,
                         true);
    FEATURE_STRUCT* shape = new_shape(s);
    const bool business = business_update_needed(s);
    int32_t prepared = 0, total = 0, count = 0;
    while (rc == 0 && (rc = next_batch(s, &r, &count)) == 0 && count > 0) {
        total += count;
        /* the feature update takes the batch's fids at its preparation */
        rc = db_init_update_features(s, prepared == 0 ? 1 : 0, shape, count, r.fids);
        if (rc == 0 && business && count != prepared)
            rc = prepare_update_by_rowid(s, n, count, r.row_ids, 0);
        prepared = count;
        if (rc == 0) {
            rc = db_execute_update_features(s, count, r.fids);
            if (rc == VX_NO_ROWS_UPDATED)
                rc = 0; /* the business rows still take their values */
            *wrote = *wrote || rc == 0;
        }
        if (rc == 0)
            rc = write_grid_rows(s);
        if (rc == 0 && business)
            rc = db_execute_update_once(s, &s->query_sda);
    }
    db_sda_free(&s->query_sda);
    db_sda_free(&s->feature_sda);
    if (rc != 0)
        return rc;
    return total > 0 ? 0 : VX_NO_ROWS_UPDATED;
}

/* The rows with a NULL shape: the plain where clause, else joined LEFT (attempt 1). */
std::string null_shape_from(const DB_STREAM* s, const LayerNames& n, int32_t attempt)
{
    std::string from = n.business;
    if (attempt == 1)
        from += " LEFT JOIN " + std::string(n.feature) + " " + n.alias + " ON " + n.alias + "." +
                fid_column(s) + " = " + n.column;
    return from + " WHERE " + n.column + " IS NULL" + and_where(s);
}

int update_non_existent_features(DB_STREAM* s, const LayerNames& n, bool* wrote)
{
    int32_t attempt = 0;
    int rc = lock_rows(s, null_shape_from(s, n, 0));
    if ((rc == VX_COLUMN_NOT_FOUND || rc == VX_TABLE_NOT_FOUND) && s->where_text != nullptr) {
        attempt = 1;
        rc = lock_rows(s, null_shape_from(s, n, 1));
    }
    if (rc == 0)
        rc = db_log_lock_non_existent_features(s, attempt);
    RowSelect r(s->context);
    if (rc == 0)
        rc = open_select(s, &r,
                         "SELECT " + std::string(n.business) + ".ctid::text FROM " +
                             null_shape_from(s, n, attempt),
                         false);
    FEATURE_STRUCT* shape = new_shape(s);
    const int16_t shape_column = s->shape_column;
    int32_t total = 0, count = 0;
    char row_id[1][kRowIdBytes] = {};
    bool prepared = false;
    std::vector<int32_t> new_fids;
    while (rc == 0 && (rc = next_batch(s, &r, &count)) == 0 && count > 0) {
        if (!prepared) {
            rc = db_init_insert_feature(s);
            s->shape_column = shape_column; /* the insert set-up clears the stream's */
            if (rc == 0)
                rc = db_bind_insert_update_feature(s, shape_column, shape, 1);
            if (rc == 0)
                rc = prepare_update_by_rowid(s, n, 1, row_id, 1);
            prepared = true;
        }
        for (int32_t k = 0; rc == 0 && k < count; ++k) {
            int32_t fid = 0;
            rc = db_execute_insert_feature(s, &fid);
            *wrote = *wrote || rc == 0;
            if (rc == 0)
                new_fids.push_back(fid);
            shape->fid = fid; /* the new id goes into the spatial column */
            std::memcpy(row_id[0], r.row_ids[k], kRowIdBytes);
            if (rc == 0)
                rc = db_execute_update_once(s, &s->query_sda);
        }
        total += count;
    }
    if (rc == 0 && total > 0)
        rc = write_grid_rows(s);
    if (rc == 0) /* the new features' ids into a logfile of feature ids */
        rc = db_log_written_ids(s, new_fids.data(), static_cast<int32_t>(new_fids.size()), nullptr,
                                0);
    s->shape_column = shape_column;
    db_sda_free(&s->query_sda);
    db_sda_free(&s->feature_sda);
    if (rc != 0)
        return rc;
    return total > 0 ? 0 : VX_NO_ROWS_UPDATED;
}

/* The row's id: the last value (an integer column). */
int32_t last_value(const DB_STREAM* s)
{
    const int16_t last = static_cast<int16_t>(s->num_columns - 1);
    const void* v = s->value_buffers[last];
    if (s->column_defs[last].zyl_type == VX_SMALLINT_TYPE)
        return *static_cast<const int16_t*>(v);
    return *static_cast<const int32_t*>(v);
}

/* The feature id the row's spatial column holds (0 for NULL); -1005 when no row has the id. */
int row_fid(DB_STREAM* s, const LayerNames& n, const char* row_column, int32_t id, int32_t* fid)
{
    const std::string text =
        "SELECT " + n.alias + " FROM " + n.business + " WHERE " + row_column + " = :a1";
    ScopedSda q(s->context, 1, 1);
    int16_t ind = 0;
    *fid = 0;
    int rc = db_stream_prepare_stmt(s, q.get(), text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":a1", &id, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, fid, 4, DB_ORA_INTEGER, &ind, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA)
        return VX_NO_ROWS_UPDATED; /* no row has the id: nothing is written */
    if (rc != 0) {
        db_stream_copy_ctx_error(s->context, s);
        return rc;
    }
    if (ind == -1)
        *fid = 0;
    return 0;
}

/* A new feature for the row (its spatial column NULL) and the row's update that names it. */
int new_row_feature(DB_STREAM* s, const char* row_column, FEATURE_STRUCT* shape, bool* wrote)
{
    const int16_t shape_column = s->shape_column;
    int rc = 0;
    const bool own = normalized(s); /* its writes have no second descriptor */
    if (!s->feature_insert_prepared || own) {
        rc = own ? db_init_insert_feature(s) : db_init_insert_feature2(s);
        s->shape_column = shape_column;
        if (rc == 0)
            rc = own ? db_bind_insert_update_feature(s, shape_column, shape, 1)
                     : db_bind_insert_feature2(s, shape_column, shape);
        if (rc != 0)
            return rc;
        s->feature_insert_prepared = 1;
    }
    int32_t fid = 0;
    rc = own ? db_execute_insert_feature(s, &fid) : db_execute_insert_feature2(s, &fid);
    s->shape_column = shape_column;
    if (rc != 0)
        return rc;
    *wrote = true;
    shape->fid = fid;
    if ((rc = write_grid_rows(s)) != 0)
        return rc;
    ScopedSda update(s->context, 0, 0);
    rc = db_prepare_update_row(s, update.get(), row_column, 1);
    return rc == 0 ? db_execute_update_once(s, update.get()) : rc;
}

/* The row's feature rewritten with its grid rows, then the business row unless the shape is
 * its only new value. */
int rewrite_row_feature(DB_STREAM* s, const char* row_column, FEATURE_STRUCT* shape, int32_t fid,
                        bool* wrote)
{
    shape->fid = fid;
    int rc = db_init_update_feature_by_fid(s, shape, fid);
    if (rc == 0)
        rc = db_execute_update_features(s, 1, &fid);
    *wrote = rc == 0;
    if (rc == 0)
        rc = write_grid_rows(s);
    if (rc != 0 || !(s->num_columns > 2 || s->shape_column != 0))
        return rc;
    ScopedSda update(s->context, 0, 0);
    rc = db_prepare_update_row(s, update.get(), row_column, 0);
    return rc == 0 ? db_execute_update_once(s, update.get()) : rc;
}

/* A failure after this update wrote rolls the transaction back, so nothing of it stays; one
 * before (a where clause that names no column, no row) leaves the transaction as it was. */
int failed(DB_STREAM* s, int rc, bool wrote)
{
    if (rc != 0 && wrote)
        db_rollback(s->context);
    return rc;
}

/* The checks and names every shape update starts from: the layer's kind, then its tables. */
int start_shape_update(DB_STREAM* s, LayerNames* n)
{
    const int rc = check_kind(s);
    return rc != 0 ? rc : layer_names(s, n);
}

} // namespace

int db_update_where_shapes(DB_STREAM* s)
{
    LayerNames n;
    const int rc = start_shape_update(s, &n);
    if (rc != 0)
        return rc;
    s->feature = new_shape(s);
    if (in_table(s))
        return update_in_table_where(s, n);
    bool wrote = false;
    const int first = update_existing_features(s, n, &wrote);
    if (first != 0 && first != VX_NO_ROWS_UPDATED)
        return failed(s, first, wrote);
    const int second = update_non_existent_features(s, n, &wrote);
    if (first == VX_NO_ROWS_UPDATED && second == VX_NO_ROWS_UPDATED)
        return VX_NO_ROWS_UPDATED;
    return second == VX_NO_ROWS_UPDATED ? 0 : failed(s, second, wrote);
}

int db_update_row_shape(DB_STREAM* s)
{
    LayerNames n;
    int rc = start_shape_update(s, &n);
    if (rc != 0)
        return rc;
    FEATURE_STRUCT* shape = new_shape(s);
    s->feature = shape;
    const char* row_column = s->insert_column_names[s->num_columns - 1];
    if (in_table(s)) {
        /* the row's own column takes the object: one UPDATE of the row, addressed by its row-id
         * column (the spatial column holds an object, never an id) */
        if (strcasecmp(row_column, s->layer->spatial_column) == 0)
            return VX_INVALID_PARAM_VALUE;
        ScopedSda update(s->context, 0, 0);
        DB_SDO_ANNO_VALUES anno = anno_columns(s, static_cast<int16_t>(s->num_columns - 1));
        rc = db_prepare_update_row(s, update.get(), row_column, 1, anno.set_list(), anno.count());
        if (rc == 0)
            rc = db_update_bind_object(s, update.get(), &anno);
        if (rc == 0)
            rc = db_execute_update_once(s, update.get());
        return rc == 0 ? db_sqltype_extend_envelope(s, shape) : rc;
    }
    const int32_t id = last_value(s);
    int32_t fid = id; /* a row addressed by its spatial column: the id is its feature's */
    if (strcasecmp(row_column, s->layer->spatial_column) != 0) {
        if ((rc = row_fid(s, n, row_column, id, &fid)) != 0)
            return rc;
    } else if (id <= 0) {
        return VX_NO_ROWS_UPDATED; /* no row's spatial column holds it */
    }
    bool wrote = false;
    rc = fid > 0 ? rewrite_row_feature(s, row_column, shape, fid, &wrote)
                 : new_row_feature(s, row_column, shape, &wrote);
    db_sda_free(&s->feature_sda);
    return failed(s, rc, wrote); /* a written feature does not stay without its row */
}
