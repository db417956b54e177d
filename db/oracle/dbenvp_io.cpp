/*
 * db/oracle/dbenvp_io.cpp
 *    Envelopes of layers and rows, and nulling a layer's spatial column (see dbenvp_io.h).
 */
#include "db/oracle/dbenvp_io.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "common/zylmisc.h"
#include "db/common/dbenvelope.h"
#include "db/common/dbident.h"
#include "db/interface/dbgetid.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbsdo.h"
#include "db/oracle/dbsdo_layer_extent.h"
#include "db/oracle/dbstream.h"
#include "db/oracle/dbtable_io.h"
#include "db/oracle/sql_gen.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

/* The offsets grid levels 2 and 3 add to gx and gy, and the bound of a cell number's
 * magnitude: a row is of the level whose offset is nearest its gx, negative cells too. */
constexpr int32_t kLevel2 = 16777216, kLevel3 = 33554432, kCellBound = 8388608;
constexpr int32_t kLogfileOfRows = 2, kLogfileOfFeatures = 4;
constexpr int32_t kMultiversioned = 8;
constexpr int32_t kEmptyMin = 2147483647;
constexpr int64_t kEmptyMax = -2147483648LL;

bool checked(DB_CONTEXT* ctx, const std::string& name)
{
    return !name.empty() && DB_check_identifier(ctx, name.c_str()) == 0;
}

/* The kind of layer: its eflags, or the stored layer's when they hold none. */
int storage_kind(DB_CONTEXT* ctx, const LAYER* layer, int32_t* kind)
{
    if (layer->eflags != 0) {
        *kind = db_layer_storage_kind(layer->eflags);
        return 0;
    }
    return db_layer_get_storage_type(ctx, nullptr, layer->layer_id, kind);
}

/* Whether the kind keeps its features' envelopes in the columns of F<n>, which every
 * statement here reads. */
bool envelope_columns(int32_t kind)
{
    return kind == DB_STORAGE_LONG_RAW || kind == DB_STORAGE_NO_POINTS || kind == DB_STORAGE_LOB ||
           kind == DB_STORAGE_SQL;
}

/* The six values of an envelope select and their indicators. */
struct EnvelopeRow {
    double value[6] = {};
    int16_t indicator[6] = {-1, -1, -1, -1, -1, -1};
};

int define_envelope(DB_CONTEXT* ctx, DB_SDA* sda, EnvelopeRow* row)
{
    for (int32_t k = 0; k < 6; ++k) {
        const int rc = db_sda_define_by_pos(sda, k + 1, &row->value[k], sizeof(double),
                                            DB_ORA_FLOAT, &row->indicator[k], nullptr, nullptr);
        if (rc != 0) {
            db_debug("S_exec_get_envelope() OCI Define Error(%d).\n", rc);
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda));
            return VX_DBMS_ERROR;
        }
    }
    return 0;
}

/* NULL aggregates (no feature) leave the start values. */
void copy_envelope(const EnvelopeRow& row, VX_ENVELOPE* out, double* zmin, double* zmax)
{
    double* slots[6] = {&out->minx, &out->miny, &out->maxx, &out->maxy, zmin, zmax};
    for (int32_t k = 0; k < 6; ++k)
        if (row.indicator[k] != -1 && slots[k] != nullptr)
            *slots[k] = row.value[k];
}

/* An execution's code as the envelope calls answer it: no row is no envelope; -42 becomes the
 * connection's code too. who names the step in the debug output. */
int execution_result(DB_CONTEXT* ctx, int rc, const char* who)
{
    if (rc == 0 || rc == DB_ORA_NO_DATA)
        return 0;
    if (rc == VX_INVALID_SQL)
        ctx->error.zyl_error = VX_INVALID_SQL;
    else
        db_debug("%s() Fetch Error (%d)\n", who, rc);
    return rc;
}

/* Runs an envelope select on a descriptor of its own. */
int exec_envelope(DB_CONTEXT* ctx, const std::string& text, VX_ENVELOPE* out, double* zmin,
                  double* zmax)
{
    ScopedSda q(ctx, 0, 6);
    EnvelopeRow row;
    int rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc == 0)
        rc = define_envelope(ctx, q.get(), &row);
    if (rc == 0) {
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
        if (rc == 0)
            copy_envelope(row, out, zmin, zmax);
    }
    return execution_result(ctx, rc, "S_exec_get_envelope");
}

/* The row envelope on the stream's own descriptor, prepared again only for a new text. */
int exec_row_envelope(DB_STREAM* stream, const std::string& text, int32_t row_id, VX_ENVELOPE* out,
                      double* zmin, double* zmax)
{
    DB_CONTEXT* ctx = stream->context;
    DB_SDA* sda = &stream->row_envelope_sda;
    int rc = 0;
    if (stream->row_envelope_text == nullptr || text != stream->row_envelope_text) {
        std::free(stream->row_envelope_text);
        stream->row_envelope_text = nullptr;
        db_sda_free(sda);
        db_sda_init(ctx, sda);
        sda->wanted_binds = 1;
        sda->wanted_defines = 6;
        rc = db_stream_prepare_stmt(stream, sda, text.c_str());
        if (rc != 0)
            return rc;
        stream->row_envelope_text = strdup(text.c_str());
        if (stream->row_envelope_text == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    EnvelopeRow row;
    int32_t id = row_id;
    rc = define_envelope(ctx, sda, &row);
    if (rc == 0)
        rc = db_sda_bind_by_name(sda, ":a1", &id, sizeof id, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0) {
        rc = db_sda_execute_stmt(sda, 1, DB_EXEC_EXACT);
        if (rc == 0)
            copy_envelope(row, out, zmin, zmax);
    }
    return execution_result(ctx, rc, "S_exec_get_envelope");
}

/* Distinct gx values of a level the index walk reads before it gives way to one scan. */
constexpr int32_t kGridWalk = 1000;

/* Runs a level's statement: its first four columns MIN(gx), MIN(gy), MAX(gx), MAX(gy), and with
 * walk a fifth, whether the walk reached the level's end (*complete). */
int level_query(DB_CONTEXT* ctx, const std::string& text, bool walk, int32_t cells[4], bool* found,
                bool* complete)
{
    ScopedSda q(ctx, 0, walk ? 5 : 4);
    int16_t indicators[5] = {-1, -1, -1, -1, -1};
    int64_t ended = 0;
    int rc = db_sda_prepare_stmt(q.get(), text.c_str());
    for (int32_t k = 0; rc == 0 && k < (walk ? 5 : 4); ++k) {
        rc = k < 4 ? db_sda_define_by_pos(q.get(), k + 1, &cells[k], sizeof cells[k],
                                          DB_ORA_INTEGER, &indicators[k], nullptr, nullptr)
                   : db_sda_define_by_pos(q.get(), 5, &ended, sizeof ended, DB_ORA_INTEGER,
                                          &indicators[4], nullptr, nullptr);
        if (rc != 0) {
            db_debug("S_spix_get_envelope() OCI Define Error(%d).\n", rc);
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
            return VX_DBMS_ERROR;
        }
    }
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    *found = rc == 0 && indicators[0] != -1 && indicators[1] != -1 && indicators[2] != -1 &&
             indicators[3] != -1;
    *complete = rc == 0 && (!walk || ended > 0);
    return execution_result(ctx, rc, "S_spix_get_envelope");
}

/* The cells of grid level 0, 1 or 2 by their gx, read through alias. */
std::string level_condition(int32_t level, const char* alias)
{
    const std::string gx = std::string(alias) + ".gx";
    const std::string second = std::to_string(kLevel2 - kCellBound);
    const std::string third = std::to_string(kLevel3 - kCellBound);
    if (level == 0)
        return gx + " < " + second;
    if (level == 1)
        return gx + " >= " + second + " AND " + gx + " < " + third;
    return gx + " >= " + third;
}

/* One grid level's cells as an envelope in system units; a level without cells leaves out as
 * it is (empty).
 * The index (gx, gy, ...) gives each distinct gx's smallest and largest gy at once: a level of
 * up to kGridWalk distinct gx values is read by walking them, without reading its rows; a
 * larger one by one scan. */
int grid_level(DB_CONTEXT* ctx, const std::string& spix, int32_t level, int32_t grid,
               int64_t out[4])
{
    const auto in_level = [level](const char* alias) { return level_condition(level, alias); };
    const std::string walk =
        "WITH RECURSIVE xs(gx, n) AS (SELECT min(a.gx), 1 FROM " + spix + " a WHERE " +
        in_level("a") + " UNION ALL SELECT (SELECT min(b.gx) FROM " + spix +
        " b WHERE b.gx > xs.gx AND " + in_level("b") +
        "), xs.n + 1 FROM xs WHERE xs.gx IS NOT "
        "NULL AND xs.n < " +
        std::to_string(kGridWalk) +
        ") SELECT min(gx), min((SELECT min(c.gy) "
        "FROM " +
        spix + " c WHERE c.gx = xs.gx)), max(gx), max((SELECT max(c.gy) FROM " + spix +
        " c WHERE c.gx = xs.gx)), count(*) FILTER (WHERE gx IS NULL) FROM xs";
    int32_t cells[4] = {};
    bool found = false, complete = false;
    int rc = level_query(ctx, walk, true, cells, &found, &complete);
    if (rc == 0 && !complete)
        rc = level_query(ctx,
                         "SELECT MIN(gx), MIN(gy), MAX(gx), MAX(gy) FROM " + spix + " t WHERE " +
                             in_level("t"),
                         false, cells, &found, &complete);
    if (rc == 0 && found) {
        const int32_t offset = level == 0 ? 0 : level == 1 ? kLevel2 : kLevel3;
        for (int32_t& cell : cells)
            cell -= offset; /* negative cells keep their sign, which a mask would lose */
        db_grid_cells_envelope(grid, -1, cells, out);
    }
    return rc;
}

/* Owner of the logfile's data table: the owner part of its name, else the connection's user. */
std::string logfile_owner(DB_CONTEXT* ctx, const LOGFILE* logfile)
{
    const char* dot = std::strchr(logfile->logfile_name, '.');
    if (dot != nullptr)
        return std::string(logfile->logfile_name, static_cast<size_t>(dot - logfile->logfile_name));
    return ctx->user_name;
}

/* Whether construct table t names the business table owner.table (t without owner: the
 * connection's user's). */
bool names_business_table(DB_CONTEXT* ctx, const char* t, const DbLayerNames& names)
{
    char owner[DB_NAME_TEXT_SIZE] = {}, table[DB_NAME_TEXT_SIZE] = {};
    if (db_table_parse_name_with_default(ctx, t, ctx->user_name, nullptr, owner, table) != 0)
        return false;
    return db_ascii_lower(owner) == names.owner && db_ascii_lower(table) == names.table;
}

/* The key range update of a table and its run over every range of keys. */
struct NullTarget {
    std::string table, column, key, condition;
};

/* The column holds a value: NOT (c IS NULL), since a geometry object (a composite) IS NOT NULL
 * only when every one of its fields is, and a point object's arrays are NULL. */
std::string has_value(const NullTarget& t)
{
    return "NOT (" + t.column + " IS NULL)";
}

int null_failure(DB_CONTEXT* ctx, int rc)
{
    db_debug("DB_layer_null_spatial_column() Error executing SQL (%d).\n",
             ctx->error.ext_error != 0 ? ctx->error.ext_error : rc);
    /* the server tells a missing table and missing rights apart from other failures */
    return rc == VX_TABLE_NOT_FOUND || rc == VX_NO_PERMISSIONS || rc == VX_OUT_OF_SVMEM
               ? rc
               : VX_DBMS_ERROR;
}

/* A range is committed when the caller leaves commits to the library. */
int range_commit(DB_CONTEXT* ctx)
{
    if (ctx->user_transaction != 0 || ctx->commits_held != 0)
        return 0;
    return db_commit(ctx) == 0 ? 0 : VX_DBMS_ERROR;
}

/* The smallest key of the rows whose column is not NULL; *any false when there is none. */
int smallest_key(DB_CONTEXT* ctx, const NullTarget& t, int64_t* low, bool* any)
{
    const std::string text =
        "SELECT min(" + t.key + ") FROM " + t.table + " WHERE " + has_value(t) + t.condition;
    ScopedSda q(ctx, 0, 1);
    int16_t indicator = -1;
    int rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, low, sizeof *low, DB_ORA_INTEGER, &indicator, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA)
        rc = 0;
    *any = rc == 0 && indicator != -1;
    return rc;
}

/* One UPDATE of every row whose column is not NULL, committed. */
int null_all(DB_CONTEXT* ctx, const NullTarget& t)
{
    const std::string text =
        "UPDATE " + t.table + " SET " + t.column + " = NULL WHERE " + has_value(t) + t.condition;
    int rc = db_execute_immediate(ctx, text.c_str(), 0, DB_EXEC_DEFAULT);
    if (rc == DB_ORA_NO_DATA)
        rc = 0;
    if (rc != 0)
        return null_failure(ctx, rc);
    return range_commit(ctx);
}

int null_in_ranges(DB_CONTEXT* ctx, const NullTarget& t)
{
    if (t.key.empty())
        return null_all(ctx, t); /* no key to range over */
    int64_t low = 0;
    bool any = false;
    int rc = smallest_key(ctx, t, &low, &any);
    if (rc != 0)
        return null_failure(ctx, rc);
    if (t.key != t.column) {
        /* rows without a key are in no range */
        const std::string text = "UPDATE " + t.table + " SET " + t.column + " = NULL WHERE " +
                                 t.key + " IS NULL AND " + has_value(t) + t.condition;
        rc = db_execute_immediate(ctx, text.c_str(), 0, DB_EXEC_DEFAULT);
        if (rc == DB_ORA_NO_DATA)
            rc = 0;
        if (rc != 0)
            return null_failure(ctx, rc);
        if ((rc = range_commit(ctx)) != 0)
            return rc;
    }
    if (!any)
        return 0;
    /* each range also finds where the next one starts, so that a gap of keys costs nothing */
    /* bigint bounds: the range past the largest int4 key ends beyond the int4 range */
    const std::string text = "WITH nulled AS (UPDATE " + t.table + " SET " + t.column +
                             " = NULL WHERE " + t.key + " >= CAST(:lo AS bigint) AND " + t.key +
                             " < CAST(:hi AS bigint) AND " + has_value(t) + t.condition +
                             " RETURNING 1) SELECT min(" + t.key + ") FROM " + t.table + " WHERE " +
                             t.key + " >= CAST(:hi AS bigint) AND " + has_value(t) + t.condition;
    ScopedSda q(ctx, 2, 1);
    int64_t from = low, to = 0, next = 0;
    int16_t indicator = -1;
    rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":lo", &from, sizeof from, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":hi", &to, sizeof to, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, &next, sizeof next, DB_ORA_INTEGER, &indicator,
                                  nullptr, nullptr);
    while (rc == 0) {
        to = from + DB_NULL_SPATIAL_RANGE;
        indicator = -1;
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
        if (rc != 0 && rc != DB_ORA_NO_DATA)
            return null_failure(ctx, rc);
        if ((rc = range_commit(ctx)) != 0)
            return rc;
        if (indicator == -1)
            break; /* no key beyond this range */
        from = next;
    }
    return rc != 0 ? null_failure(ctx, rc) : 0;
}

/* The extent of an external layer's rows whose registered row ids are ids (count of them),
 * within construct: the business table's own objects. */
int external_rows_envelope(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                           const int32_t* ids, int32_t count, VX_ENVELOPE* out)
{
    DbLayerNames names;
    int rc = db_layer_names(ctx, layer, &names);
    if (rc != 0)
        return rc;
    REGISTRATION reg{};
    if ((rc = db_ctx_lookup_registration(ctx, names.business.c_str(), &reg)) != 0)
        return rc;
    const std::string rowid = db_ascii_lower(reg.rowid_column);
    if (!checked(ctx, rowid))
        return VX_INVALID_IDENTIFIER;
    std::string where = names.business + "." + rowid + " IN (";
    for (int32_t i = 0; i < count; ++i)
        where += std::to_string(ids[i]) + (i + 1 < count ? "," : ")");
    if (const char* w = construct != nullptr ? db_sql_skip_where(construct->where) : nullptr;
        w != nullptr && w[0] != '\0')
        where += std::string(" AND (") + w + ")";
    VX_SQL_CONSTRUCT rows{};
    rows.num_tables = construct != nullptr ? construct->num_tables : 0;
    rows.tables = construct != nullptr ? construct->tables : nullptr;
    rows.where = where.data();
    return db_sqltype_extent_query(ctx, layer, &rows, nullptr, out);
}

/* Where the placeholder :a1 stands in a where text (npos: nowhere). */
size_t row_placeholder(const std::string& where)
{
    const std::string placeholder = ":a1";
    for (size_t at = where.find(placeholder); at != std::string::npos;
         at = where.find(placeholder, at + 1))
        if (at + placeholder.size() == where.size() ||
            std::isdigit(static_cast<unsigned char>(where[at + placeholder.size()])) == 0)
            return at;
    return std::string::npos;
}

/* The extent of the one external-layer row of row_id: the row that the placeholder :a1 of
 * construct's where selects when it stands for row_id (the integer written in its place,
 * since the extent query binds nothing), else the row of that registered row id. */
int external_row_envelope(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                          int32_t row_id, VX_ENVELOPE* out)
{
    std::string where = construct != nullptr && construct->where != nullptr ? construct->where : "";
    const size_t at = row_placeholder(where);
    if (at == std::string::npos)
        return external_rows_envelope(ctx, layer, construct, &row_id, 1, out);
    where.replace(at, 3, std::to_string(row_id));
    VX_SQL_CONSTRUCT row{};
    row.num_tables = construct->num_tables;
    row.tables = construct->tables;
    row.where = where.data();
    return db_sqltype_extent_query(ctx, layer, &row, nullptr, out);
}

/* The extent of a normalized layer's row of row_id, over its shape's ordinate rows: the
 * placeholder :a1 of construct's where gets the integer written in its place, as above. */
int normalized_row_envelope(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                            int32_t row_id, VX_ENVELOPE* out, double* zmin, double* zmax)
{
    if (construct == nullptr)
        return VX_INVALID_POINTER;
    std::string where = construct->where != nullptr ? construct->where : "";
    if (const size_t at = row_placeholder(where); at != std::string::npos)
        where.replace(at, 3, std::to_string(row_id));
    VX_SQL_CONSTRUCT row{};
    row.num_tables = construct->num_tables;
    row.tables = construct->tables;
    row.where = where.empty() ? nullptr : where.data();
    return db_sdo_calculate_envelope(ctx, layer, &row, out, zmin, zmax);
}

} // namespace

int db_envelope_sql(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                    const STATE_FILTER* filter, const LOGFILE* logfile, std::string* out,
                    bool* where_written)
{
    const auto envelope = [](const std::string& a) {
        return "MIN(" + a + ".eminx), MIN(" + a + ".eminy), MAX(" + a + ".emaxx), MAX(" + a +
               ".emaxy), MIN(" + a + ".eminz), MAX(" + a + ".emaxz)";
    };
    return db_layer_rows_sql(ctx, layer, construct, filter, logfile, envelope, out, where_written);
}

int db_layer_rows_sql(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                      const STATE_FILTER* filter, const LOGFILE* logfile,
                      const std::function<std::string(const std::string&)>& select,
                      std::string* out, bool* where_written)
{
    if (ctx == nullptr || layer == nullptr || out == nullptr || where_written == nullptr)
        return VX_INVALID_POINTER;
    DbLayerNames names;
    int rc = db_layer_names(ctx, layer, &names);
    if (rc != 0)
        return rc;
    if (names.feature.empty())
        return VX_INVALID_STORAGE_TYPE;
    const std::string& a = names.column;
    /* the feature id of a feature row: a normalized layer's rows are keyed by sdo_gid */
    const std::string key = names.kind == DB_STORAGE_NORMALIZED ? ".sdo_gid" : ".fid";
    std::string from;
    if (logfile != nullptr) {
        const std::string data = db_ascii_lower(logfile_owner(ctx, logfile)) + ".zyl_logfile_data";
        if (!checked(ctx, data))
            return VX_INVALID_IDENTIFIER;
        from += "(SELECT DISTINCT zyl_row_id FROM " + data +
                " WHERE logfile_data_id = " + std::to_string(logfile->logfile_data_id) + ") LF_, ";
    }
    bool feature_written = false, others = false, business_named = false;
    for (int32_t i = 0; construct != nullptr && i < construct->num_tables; ++i) {
        const char* t = construct->tables != nullptr ? construct->tables[i] : nullptr;
        if (t == nullptr || t[0] == '\0')
            continue;
        if (names_business_table(ctx, t, names)) {
            business_named = true;
            continue;
        }
        if (!checked(ctx, t))
            return VX_INVALID_IDENTIFIER;
        if (db_ascii_lower(t) == a) {
            if (!feature_written)
                from += names.feature + " " + a + ", ";
            feature_written = true;
            continue;
        }
        from += db_versioned_from_item(ctx, filter, t) + ", ";
        others = true;
    }
    if (!feature_written)
        from += names.feature + " " + a + ", ";
    const char* where = construct != nullptr ? db_sql_skip_where(construct->where) : nullptr;
    const bool has_where = where != nullptr;
    const bool feature_log = logfile != nullptr && (logfile->flags & kLogfileOfFeatures) != 0;
    const bool rows_log = logfile != nullptr && !feature_log;
    /* a logfile of row ids joins through the business table, whatever its flags say */
    /* at a state, a feature counts when the state shows a business row holding it */
    const bool business = others || has_where || business_named || rows_log ||
                          (logfile != nullptr && (logfile->flags & kLogfileOfRows) != 0) ||
                          db_filter_reads_state(filter);
    if (business)
        from += db_versioned_from_item(ctx, filter, names.business.c_str()) + ", ";
    from.resize(from.size() - 2);
    std::string sql = "SELECT " + select(a) + " FROM " + from;
    *where_written = has_where || business || logfile != nullptr;
    if (*where_written)
        sql += " WHERE ";
    bool condition = false;
    if (has_where) {
        sql += std::string("(") + where + ")";
        condition = true;
    }
    if (logfile != nullptr) {
        if (condition)
            sql += " AND ";
        if (rows_log) {
            const std::string rowid = db_ascii_lower(logfile->registration.rowid_column);
            if (!checked(ctx, rowid))
                return VX_INVALID_IDENTIFIER;
            sql += "(LF_.zyl_row_id = " + names.business + "." + rowid + " AND " + names.business +
                   "." + a + " = " + a + key + ")";
        } else {
            sql += "LF_.zyl_row_id = " + a + key;
        }
        condition = true;
    }
    if (business && !rows_log) {
        if (condition)
            sql += " AND ";
        sql += a + key + " = " + names.business + "." + a;
    }
    if (const int rc = db_versioned_statement(ctx, filter, &sql); rc != 0)
        return rc;
    *out = std::move(sql);
    return 0;
}

int db_layer_envelope_from_grid(DB_CONTEXT* ctx, const LAYER* layer, VX_ENVELOPE* out, double* zmin,
                                double* zmax)
{
    if (ctx == nullptr || layer == nullptr || out == nullptr || layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    DbLayerNames names;
    int rc = db_layer_names(ctx, layer, &names);
    if (rc != 0)
        return rc;
    if (names.spix.empty())
        return VX_INVALID_STORAGE_TYPE;
    const int64_t empty[4] = {kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax};
    return db_grid_levels_envelope(
        layer, empty,
        [&](int32_t level, int32_t grid, int64_t e[4]) {
            return grid_level(ctx, names.spix, level, grid, e);
        },
        out, zmin, zmax);
}

namespace {

/* The envelope statement over F<n>, once the layer's kind is known to keep the envelope
 * columns it reads. */
int envelope_column_sql(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                        const STATE_FILTER* filter, const LOGFILE* logfile, std::string* sql,
                        bool* where)
{
    int32_t kind = 0;
    if (const int rc = storage_kind(ctx, layer, &kind); rc != 0)
        return rc;
    if (!envelope_columns(kind))
        return VX_INVALID_STORAGE_TYPE;
    return db_envelope_sql(ctx, layer, construct, filter, logfile, sql, where);
}

} // namespace

ZYL_BEGIN_DECLS

int DB_layer_calculate_envelope(DB_CONTEXT* ctx, const LAYER* layer,
                                const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                                int32_t use_grid, VX_ENVELOPE* out, double* zmin, double* zmax)
{
    if (ctx == nullptr || layer == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    db_envelope_start(out, zmin, zmax);
    return db_guard([&]() -> int {
        int32_t kind = 0;
        int rc = storage_kind(ctx, layer, &kind);
        if (rc != 0)
            return rc;
        if (kind == DB_STORAGE_SQL || kind == DB_STORAGE_EXTERNAL) {
            /* the objects' own extent, from their boxes: no grid, no Z */
            return db_sqltype_extent_query(ctx, layer, construct, nullptr, out, filter);
        }
        if (kind == DB_STORAGE_NORMALIZED) {
            /* the extent of the ordinate columns: no grid, no Z */
            return db_sdo_calculate_envelope(ctx, layer, construct, out, zmin, zmax, filter);
        }
        if (kind != DB_STORAGE_LONG_RAW && kind != DB_STORAGE_NO_POINTS && kind != DB_STORAGE_LOB)
            return VX_INVALID_STORAGE_TYPE;
        if (use_grid != 0 && (filter == nullptr || filter->kind == 0))
            return db_layer_envelope_from_grid(ctx, layer, out, zmin, zmax);
        std::string sql;
        bool where = false;
        rc = db_envelope_sql(ctx, layer, construct, filter, nullptr, &sql, &where);
        return rc != 0 ? rc : exec_envelope(ctx, sql, out, zmin, zmax);
    });
}

int DB_layer_calculate_row_envelope(DB_STREAM* stream, const LAYER* layer,
                                    const VX_SQL_CONSTRUCT* construct, int32_t use_grid,
                                    VX_ENVELOPE* out, double* zmin, double* zmax, int32_t row_id)
{
    if (stream == nullptr || stream->context == nullptr || layer == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    DB_CONTEXT* ctx = stream->context;
    db_ctx_clear_error(ctx);
    DB_stream_clear_xerr(stream);
    db_envelope_start(out, zmin, zmax);
    const int rc = db_guard([&]() -> int {
        if (db_layer_storage_kind(layer->eflags) == DB_STORAGE_EXTERNAL)
            return external_row_envelope(ctx, layer, construct, row_id, out);
        if (db_layer_storage_kind(layer->eflags) == DB_STORAGE_NORMALIZED)
            return normalized_row_envelope(ctx, layer, construct, row_id, out, zmin, zmax);
        if (use_grid != 0)
            return db_layer_envelope_from_grid(ctx, layer, out, zmin, zmax);
        std::string sql;
        bool where = false;
        const int code = envelope_column_sql(ctx, layer, construct, nullptr, nullptr, &sql, &where);
        return code != 0 ? code : exec_row_envelope(stream, sql, row_id, out, zmin, zmax);
    });
    if (rc != 0 && ctx->error.zyl_error != 0)
        db_stream_copy_ctx_error(ctx, stream);
    return rc;
}

int DB_envelope_get_by_fids(DB_CONTEXT* ctx, const LAYER* layer, int32_t count, const int32_t* fids,
                            const VX_SQL_CONSTRUCT* construct, VX_ENVELOPE* out, double* zmin,
                            double* zmax)
{
    if (ctx == nullptr || layer == nullptr || fids == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    if (count < 1)
        return VX_INVALID_PARAM_VALUE;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        if (db_layer_storage_kind(layer->eflags) == DB_STORAGE_EXTERNAL) {
            /* the ids are the business table's row ids */
            db_envelope_start(out, zmin, zmax);
            return external_rows_envelope(ctx, layer, construct, fids, count, out);
        }
        if (db_layer_storage_kind(layer->eflags) == DB_STORAGE_NORMALIZED)
            return db_sdo_envelope_get_by_fids(ctx, layer, count, fids, construct, out, zmin, zmax);
        std::string sql;
        bool where = false;
        if (const int rc =
                envelope_column_sql(ctx, layer, construct, nullptr, nullptr, &sql, &where);
            rc != 0)
            return rc;
        sql.reserve(sql.size() + 52 + 11 * static_cast<size_t>(count));
        sql += std::string(where ? " AND " : " WHERE ") + db_ascii_lower(layer->spatial_column) +
               ".fid IN (";
        for (int32_t i = 0; i < count; ++i)
            sql += std::to_string(fids[i]) + (i + 1 < count ? "," : ")");
        db_envelope_start(out, zmin, zmax);
        return exec_envelope(ctx, sql, out, zmin, zmax);
    });
}

int DB_envelope_get_by_logfile(DB_CONTEXT* ctx, const LAYER* layer, const LOGFILE* logfile,
                               const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                               VX_ENVELOPE* out, double* zmin, double* zmax)
{
    if (ctx == nullptr || layer == nullptr || logfile == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        int32_t kind = 0;
        if (const int rc = storage_kind(ctx, layer, &kind); rc != 0)
            return rc;
        db_envelope_start(out, zmin, zmax);
        if (kind == DB_STORAGE_EXTERNAL) {
            /* the ids are the business table's row ids: its objects' boxes */
            return db_sqltype_extent_query(ctx, layer, construct, logfile, out, filter);
        }
        if (kind == DB_STORAGE_NORMALIZED) {
            return db_sdo_envelope_get_by_logfile(ctx, layer, construct, logfile, out, zmin, zmax,
                                                  filter);
        }
        std::string sql;
        bool where = false;
        if (const int rc =
                envelope_column_sql(ctx, layer, construct, filter, logfile, &sql, &where);
            rc != 0)
            return rc;
        return exec_envelope(ctx, sql, out, zmin, zmax);
    });
}

int DB_layer_null_spatial_column(DB_CONTEXT* ctx, const LAYER* layer, const REGISTRATION* reg,
                                 const char* condition)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        int32_t kind = 0;
        int rc = storage_kind(ctx, layer, &kind);
        if (rc != 0)
            return rc;
        DbLayerNames names;
        if ((rc = db_layer_names(ctx, layer, &names)) != 0)
            return rc;
        NullTarget t{names.business, names.column, names.column, ""};
        if (kind == DB_STORAGE_EXTERNAL) {
            /* the column holds the geometry itself: the rows are keyed by their row ids */
            if (reg == nullptr)
                return VX_INVALID_POINTER;
            t.key = db_ascii_lower(reg->rowid_column);
            if (!t.key.empty() && !checked(ctx, t.key))
                return VX_INVALID_IDENTIFIER;
        }
        if (const char* where = db_sql_skip_where(condition); where != nullptr)
            t.condition = std::string(" AND (") + where + ")";
        rc = null_in_ranges(ctx, t);
        if (rc != 0 || reg == nullptr || (reg->object_flags & kMultiversioned) == 0)
            return rc;
        char adds[DB_NAME_TEXT_SIZE] = {};
        db_adds_table_name(reg->registration_id, reg->owner, adds);
        t.table = db_ascii_lower(adds);
        if (!checked(ctx, t.table))
            return VX_INVALID_IDENTIFIER;
        return null_in_ranges(ctx, t);
    });
}

ZYL_END_DECLS
