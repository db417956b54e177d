/*
 * db/oracle/dbinsert_delete.cpp
 *    Plain deletes of the second library: the rows of a table under a where clause, and the
 *    rows of a registered table by a list of ids, with the features and grid rows of a layer's
 *    deleted rows.
 *
 * INTERFACE ROUTINES
 *    DB_stream_delete_where, DB_stream_delete_by_ids (db/interface/dbinsert.h)
 *
 * NOTES
 *    A delete from a layer's business table (LONG RAW and LOB kinds, whose features live in
 *    F<n> with their grid rows in S<n>; the SQL kind, whose objects live in F<n> alone; the
 *    normalized kind, whose features are _SDOGEOM rows with their _SDOINDEX tiles) is one
 *    statement: the business rows go and their
 *    features and grid rows with them, by the fids the deleted rows held. The cascade trigger
 *    of the business table would do the same, but it is disabled in load-only mode and absent
 *    from a table not enabled through the server, and a delete must never leave a feature
 *    without its row. When the trigger runs too, it finds nothing more to delete. A table
 *    registered as multiversioned keeps its features: its adds table may still name them.
 *
 *    The where clause is the client's SQL condition, as in every query it sends; a leading
 *    "where " is dropped and an empty or missing one deletes every row. In the one statement
 *    of a layer's delete it stands in parentheses inside a WITH list, so a condition whose
 *    parentheses do not balance outside its literals, quoted names and comments, or that
 *    holds a ';', is refused (-42) before anything runs: it could close them and add a
 *    statement of its own. The table name and
 *    the addressing column are checked identifiers (-322), and ids are integers, so nothing
 *    else of the caller reaches the text. Each statement runs on a descriptor of its own:
 *    nothing a delete prepares stays behind for another statement to run again.
 *
 *    Errors of the statement: 904 -38, 920 -42, 942 -37, 1031 -25, any other -51, each with
 *    the DBMS's error recorded in the stream. The delete runs in the caller's transaction and
 *    commits nothing; a failed statement leaves the transaction as it was before it.
 *
 *    The rasters of a deleted row of a table with a raster column go with it, as they do in a
 *    one-row delete: the statement returns the deleted rows' raster ids (RETURNING, in the
 *    same statement, so no row changed in between is missed), and each raster is deleted
 *    with its bands and tiles after it. No other row can reach them any more.
 *    Versioned deletes (in a state, through the adds and deletes tables) are the versioning
 *    step's.
 */
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/common/dbident.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbregtable_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinsert_raster.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbstream.h"
#include "db/oracle/dbtable_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kIdsPerStatement = 150;

/* The features of a layer's deleted rows go with them: the layer's names, or none. */
struct Cascade {
    bool on = false;
    DbLayerNames names;
};

/* The raster column of the deleted rows, whose rasters go with them; none when empty. */
struct DeletedRasters {
    VX_RASCOLINFO column{};
    bool on = false;
    std::vector<int32_t> ids;
};

/* The layer whose business table is table, when its features live in F<n> and S<n>. */
int cascade_of(DB_STREAM* stream, const char* table, Cascade* out)
{
    LAYER* layer = nullptr;
    int rc = DB_layer_get_info_by_table_name(stream->context, nullptr, table, nullptr,
                                             stream->user_name, &layer);
    if (rc == VX_LAYER_NOT_FOUND) {
        db_ctx_clear_error(stream->context);
        return 0;
    }
    if (rc != 0)
        return rc;
    if ((rc = db_layer_names(stream->context, layer, &out->names)) != 0)
        return rc;
    /* the SQL kind keeps its objects in F<n> too (without grid rows); the external kind's go
     * with their business rows */
    out->on = out->names.kind == DB_STORAGE_LONG_RAW || out->names.kind == DB_STORAGE_LOB ||
              out->names.kind == DB_STORAGE_SQL || out->names.kind == DB_STORAGE_NORMALIZED;
    return 0;
}

/* The end of a quoted part of where starting at i (a literal, E'' literal, quoted name,
 * dollar-quoted body or comment), or i itself when none starts there; npos when it does not
 * end. */
size_t skip_quoted(const std::string& w, size_t i)
{
    const char c = w[i];
    const auto until = [&w](size_t from, const std::string& end) {
        const size_t at = w.find(end, from);
        return at == std::string::npos ? at : at + end.size();
    };
    if (c == '\'' || c == '"') {
        const bool escapes = c == '\'' && i > 0 && (w[i - 1] == 'e' || w[i - 1] == 'E');
        for (size_t k = i + 1; k < w.size(); ++k) {
            if (escapes && w[k] == '\\') {
                ++k;
            } else if (w[k] == c) {
                if (k + 1 < w.size() && w[k + 1] == c)
                    ++k; /* a doubled quote stands for itself */
                else
                    return k + 1;
            }
        }
        return std::string::npos;
    }
    if (c == '-' && i + 1 < w.size() && w[i + 1] == '-')
        return until(i, "\n") == std::string::npos ? w.size() : until(i, "\n");
    if (c == '/' && i + 1 < w.size() && w[i + 1] == '*') {
        int32_t depth = 0;
        for (size_t k = i; k + 1 < w.size(); ++k) {
            if (w[k] == '/' && w[k + 1] == '*') {
                ++depth;
                ++k;
            } else if (w[k] == '*' && w[k + 1] == '/') {
                ++k;
                if (--depth == 0)
                    return k + 1;
            }
        }
        return std::string::npos;
    }
    if (c == '$') {
        size_t k = i + 1;
        while (k < w.size() && (std::isalnum(static_cast<unsigned char>(w[k])) || w[k] == '_'))
            ++k;
        if (k < w.size() && w[k] == '$' &&
            (k == i + 1 || !std::isdigit(static_cast<unsigned char>(w[i + 1]))))
            return until(k + 1, w.substr(i, k + 1 - i));
    }
    return i;
}

/* Whether the caller's condition stays inside the parentheses it is put in: its own
 * parentheses balance outside quoted parts and no ';' ends it. A condition that closed them
 * could add statements of its own to the delete's WITH list. */
bool enclosed(const std::string& w)
{
    int32_t depth = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        const size_t end = skip_quoted(w, i);
        if (end == std::string::npos)
            return false;
        if (end != i) {
            i = end - 1;
            continue;
        }
        if (w[i] == '(')
            ++depth;
        else if (w[i] == ')' && --depth < 0)
            return false;
        else if (w[i] == ';')
            return false;
    }
    return depth == 0;
}

/* The DELETE of a layer's business table under where, as one statement that also gives the
 * count of rows deleted: the features and grid rows of the deleted rows go with them unless
 * the table is multiversioned. */
std::string cascade_text(DB_CONTEXT* ctx, const std::string& table, const std::string& where,
                         const Cascade& cascade, const DeletedRasters& rasters)
{
    /* a line comment ending the condition must not take the closing parenthesis */
    const std::string rows = "DELETE FROM " + table + " WHERE (" + where + "\n)";
    const DbLayerNames& n = cascade.names;
    /* owner and table are checked identifiers: no quote can be in them */
    const std::string plain = " AND NOT EXISTS (SELECT 1 FROM " + std::string(ctx->admin_schema) +
                              ".table_registry r WHERE upper(r.owner) = '" +
                              db_ascii_upper(n.owner) + "' AND upper(r.table_name) = '" +
                              db_ascii_upper(n.table) + "' AND (r.object_flags & " +
                              std::to_string(DB_REG_MULTIVERSION) + ") <> 0)";
    /* a normalized feature is its _SDOGEOM rows and its tiles, both by sdo_gid */
    const bool normalized = n.kind == DB_STORAGE_NORMALIZED;
    const std::string grid = n.kind == DB_STORAGE_SQL || n.spix.empty()
                                 ? std::string()
                                 : ", s AS (DELETE FROM " + n.spix + " t USING d WHERE t." +
                                       (normalized ? "sdo_gid" : "sp_fid") + " = d.v" + plain +
                                       ")";
    /* with rasters, one row per deleted row with its raster id, the count that of the rows */
    const std::string raster = rasters.on ? std::string(", ") + rasters.column.raster_column +
                                                " AS r"
                                          : std::string();
    return "WITH d AS (" + rows + " RETURNING " + n.column + " AS v" + raster +
           "), f AS (DELETE FROM " + n.feature + " t USING d WHERE t." +
           (normalized ? "sdo_gid" : "fid") + " = d.v" + plain + ")" + grid +
           (rasters.on ? " SELECT r FROM d" : " SELECT count(*)::int4 FROM d");
}

/* A failed statement: its code from the error map, the DBMS's error in the stream. */
int delete_failure(DB_STREAM* stream, DB_SDA* sda, int rc)
{
    const DB_ORACLE_ERROR e = db_sda_oci_error(sda);
    db_stream_set_dbms_error(stream, e);
    const int code = e.native != 0 ? db_map_oracle_error(e.native) : rc;
    stream->error.zyl_error = code;
    return code;
}

/* The raster ids the executed delete returned (one row per deleted row, NULL for none) into
 * rasters->ids, each once; *rows the rows deleted. 0 or the failure of a fetch. */
int returned_rasters(DB_STREAM* stream, DB_SDA* sda, int32_t* rows, DeletedRasters* rasters)
{
    *rows = 0;
    int32_t value = 0;
    int16_t indicator = 0;
    int rc = db_sda_define_by_pos(sda, 1, &value, 4, DB_ORA_INTEGER, &indicator, nullptr, nullptr);
    while (rc == 0 && (rc = db_sda_fetch(sda, 1)) == 0) {
        ++*rows;
        if (indicator != -1 && value > 0)
            rasters->ids.push_back(value);
    }
    if (rc != DB_ORA_NO_DATA)
        return delete_failure(stream, sda, rc);
    std::sort(rasters->ids.begin(), rasters->ids.end());
    rasters->ids.erase(std::unique(rasters->ids.begin(), rasters->ids.end()), rasters->ids.end());
    return 0;
}

/* Runs the delete of table under where (its text already stripped of "where "); *rows the
 * rows deleted, rasters->ids the rasters they held when rasters->on. */
int run_delete(DB_STREAM* stream, const std::string& table, const char* where, int32_t* rows,
               DeletedRasters* rasters)
{
    *rows = 0;
    Cascade cascade;
    int rc = cascade_of(stream, table.c_str(), &cascade);
    if (rc != 0)
        return rc;
    if (rasters->on && DB_check_identifier(stream->context, rasters->column.raster_column) != 0)
        return VX_INVALID_IDENTIFIER;
    const std::string condition = where != nullptr && where[0] != '\0' ? where : "1 = 1";
    ScopedSda q(stream->context, 0, 1);
    if (!cascade.on) {
        const std::string returning =
            rasters->on ? std::string(" RETURNING ") + rasters->column.raster_column : "";
        rc = db_stream_prepare_stmt(
            stream, q.get(), ("DELETE FROM " + table + " WHERE " + condition + returning).c_str());
        if (rc == 0)
            rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_DEFAULT);
        if (rc != 0)
            return delete_failure(stream, q.get(), rc);
        if (rasters->on)
            return returned_rasters(stream, q.get(), rows, rasters);
        *rows = db_sda_get_row_count(q.get());
        return 0;
    }
    if (!enclosed(condition)) {
        stream->error.zyl_error = VX_INVALID_SQL;
        std::snprintf(stream->error.err_msg1, sizeof stream->error.err_msg1,
                      "The where clause does not stand on its own: its parentheses do not "
                      "balance or it ends a statement (%s)",
                      table.c_str());
        return VX_INVALID_SQL;
    }
    int32_t count = 0;
    rc = db_stream_prepare_stmt(
        stream, q.get(), cascade_text(stream->context, table, condition, cascade, *rasters).c_str());
    if (rc == 0 && rasters->on) {
        rc = db_sda_execute_stmt(q.get(), 0, DB_EXEC_EXACT);
        if (rc != 0 && rc != DB_ORA_NO_DATA)
            return delete_failure(stream, q.get(), rc);
        return returned_rasters(stream, q.get(), rows, rasters);
    }
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, &count, sizeof count, DB_ORA_INTEGER, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    if (rc != 0)
        return delete_failure(stream, q.get(), rc);
    *rows = count;
    return 0;
}

/* "column IN (id,...)" over ids[first, end). */
std::string id_list(const char* column, const int32_t* ids, int32_t first, int32_t end)
{
    std::string where = std::string(column) + " IN (";
    where.reserve(where.size() + 12 * static_cast<size_t>(end - first));
    for (int32_t i = first; i < end; ++i)
        where += std::to_string(ids[i]) + (i + 1 < end ? "," : ")");
    return where;
}

/* The raster column of table, when it has one, into rasters. */
int rasters_of(DB_STREAM* stream, const char* table, DeletedRasters* rasters)
{
    const int rc = db_table_raster_column(stream, table, &rasters->column, &rasters->on);
    if (rc != 0)
        db_stream_copy_ctx_error(stream->context, stream);
    return rc;
}

/* The rasters the deleted rows held, each with its bands and tiles. */
int delete_rasters(DB_STREAM* stream, const DeletedRasters& rasters)
{
    for (const int32_t id : rasters.ids)
        if (const int rc = DB_raster_def_delete(stream->context, rasters.column.rastercolumn_id, id);
            rc != 0) {
            db_stream_copy_ctx_error(stream->context, stream);
            return rc;
        }
    return 0;
}

} // namespace

ZYL_BEGIN_DECLS

int DB_stream_delete_where(DB_STREAM* stream, const char* table, const char* where)
{
    if (stream == nullptr || stream->context == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    if (DB_check_identifier(stream->context, table) != 0)
        return VX_INVALID_IDENTIFIER;
    return db_guard([&]() -> int {
        int32_t rows = 0;
        DeletedRasters rasters;
        int rc = rasters_of(stream, table, &rasters);
        if (rc == 0)
            rc = run_delete(stream, table, db_sql_skip_where(where), &rows, &rasters);
        if (rc == 0)
            rc = delete_rasters(stream, rasters);
        if (rc != 0)
            return rc;
        return rows > 0 ? 0 : VX_NO_ROWS_DELETED;
    });
}

int DB_stream_delete_by_ids(DB_STREAM* stream, const REGISTRATION* registration, const int32_t* ids,
                            int32_t count)
{
    if (stream == nullptr || stream->context == nullptr || registration == nullptr ||
        (count > 0 && ids == nullptr))
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    if (count <= 0)
        return 0;
    return db_guard([&]() -> int {
        char table[DB_NAME_TEXT_SIZE];
        DB_table_make_name(nullptr, registration->owner, registration->table_name, table);
        char column[40] = {};
        int rc = DB_registered_table_get_row_query_column(stream->context, registration, column);
        if (rc != 0) {
            db_stream_copy_ctx_error(stream->context, stream);
            return rc;
        }
        if (DB_check_identifier(stream->context, table) != 0 ||
            DB_check_identifier(stream->context, column) != 0)
            return VX_INVALID_IDENTIFIER;
        DeletedRasters rasters;
        if ((registration->object_flags & DB_REG_RASTER) != 0 &&
            (rc = rasters_of(stream, table, &rasters)) != 0)
            return rc;
        bool deleted = false;
        for (int32_t first = 0; first < count; first += kIdsPerStatement) {
            const int32_t end = std::min(count, first + kIdsPerStatement);
            int32_t rows = 0;
            rasters.ids.clear();
            rc = run_delete(stream, table, id_list(column, ids, first, end).c_str(), &rows,
                            &rasters);
            if (rc == 0)
                rc = delete_rasters(stream, rasters);
            if (rc != 0)
                return rc;
            deleted = deleted || rows > 0;
        }
        return deleted ? 0 : VX_NO_ROWS_DELETED;
    });
}

ZYL_END_DECLS
