/*
 * db/oracle/dbattr_io.cpp
 *    Column statistics over the rows of a query (see dbattr_io.h).
 */
#include "db/oracle/dbattr_io.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbident.h"
#include "db/common/dbpqvalue.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbtable_io.h"
#include "db/oracle/sql_gen.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kLogfileOfFeatures = 4;
/* The second DBMS's numbers of a value of the wrong type: inconsistent types, a LOB where none
 * may be, an invalid number; PostgreSQL's missing function of those types (an avg of text). */
constexpr int32_t kInconsistentTypes = 932, kLobNotAllowed = 997, kNoSuchFunction = 6550;
/* Bytes of a fetch of string values: the rows of one fetch are as many as fit. */
constexpr int32_t kStringFetchBytes = 20000;

bool checked(DB_CONTEXT* ctx, const std::string& name)
{
    return !name.empty() && DB_check_identifier(ctx, name.c_str()) == 0;
}

/* A construct table as it stands in SQL, and the layer whose business table it is (if any). */
struct StatsTable {
    std::string text;
    std::string owner, table; /* parsed, lower case */
    LAYER* layer = nullptr;
    DbLayerNames names;
};

/* The construct's tables, each name checked and its layer looked up; -103 when the column is a
 * layer's spatial column. */
int construct_tables(const DbStatsQuery& q, std::vector<StatsTable>* out)
{
    DB_CONTEXT* ctx = q.ctx;
    const VX_SQL_CONSTRUCT* c = q.construct;
    for (int32_t i = 0; i < c->num_tables; ++i) {
        const char* t = c->tables != nullptr ? c->tables[i] : nullptr;
        StatsTable st;
        char owner[DB_NAME_TEXT_SIZE] = {}, table[DB_NAME_TEXT_SIZE] = {};
        if (t == nullptr ||
            db_table_parse_name_with_default(ctx, t, ctx->user_name, nullptr, owner, table) != 0)
            return VX_INVALID_IDENTIFIER;
        st.text = t;
        st.owner = db_ascii_lower(owner);
        st.table = db_ascii_lower(table);
        int rc =
            DB_layer_get_info_by_table_name(ctx, nullptr, t, nullptr, ctx->user_name, &st.layer);
        if (rc == VX_LAYER_NOT_FOUND) {
            st.layer = nullptr;
        } else if (rc != 0) {
            return rc;
        } else {
            if ((rc = db_layer_names(ctx, st.layer, &st.names)) != 0)
                return rc;
            const LAYER* l = st.layer;
            if (q.column != nullptr && q.column[0] != '\0' &&
                db_column_name_matches(ctx, q.column, ctx->user_name, nullptr, l->owner,
                                       l->table_name, l->spatial_column) != 0)
                return VX_NUMERIC_STATS_ONLY;
        }
        out->push_back(std::move(st));
    }
    return 0;
}

/* The owner of the logfile's data table: the owner part of its name, else the user. */
std::string logfile_owner(DB_CONTEXT* ctx, const LOGFILE& logfile)
{
    const char* dot = std::strchr(logfile.logfile_name, '.');
    if (dot != nullptr)
        return db_ascii_lower(
            std::string(logfile.logfile_name, static_cast<size_t>(dot - logfile.logfile_name)));
    return db_ascii_lower(ctx->user_name);
}

/* The logfile's rows joined to the registered table: its feature ids against the logfile's
 * spatial column, else its row ids against the registration's row-id column. */
int logfile_condition(DB_CONTEXT* ctx, const LOGFILE& logfile, std::string* out)
{
    const REGISTRATION& r = logfile.registration;
    const std::string table = db_ascii_lower(r.owner) + "." + db_ascii_lower(r.table_name);
    const std::string column = db_ascii_lower(
        (logfile.flags & kLogfileOfFeatures) != 0 ? logfile.spatial_column : r.rowid_column);
    if (!checked(ctx, table) || !checked(ctx, column) || r.owner[0] == '\0')
        return VX_INVALID_IDENTIFIER;
    *out = "LF_.zyl_row_id = " + table + "." + column;
    return 0;
}

/* The statement's parts that do not change between the plain form and a retry. */
struct StatsText {
    std::string select_from; /* select list, FROM and the tables */
    std::string logfile_join;
};

int build_from(const DbStatsQuery& q, const std::string& select,
               const std::vector<StatsTable>& tables, StatsText* out)
{
    DB_CONTEXT* ctx = q.ctx;
    std::string from = select + " FROM ";
    if (q.logfile != nullptr) {
        const std::string data = logfile_owner(ctx, *q.logfile) + ".zyl_logfile_data";
        if (!checked(ctx, data))
            return VX_INVALID_IDENTIFIER;
        from += "(SELECT DISTINCT zyl_row_id FROM " + data +
                " WHERE logfile_data_id = :logfile_data_id) LF_, ";
        if (const int rc = logfile_condition(ctx, *q.logfile, &out->logfile_join); rc != 0)
            return rc;
    }
    for (const StatsTable& t : tables) {
        /* owner.<spatial column> stands for that layer's feature table */
        const StatsTable* feature = nullptr;
        for (const StatsTable& l : tables)
            if (feature == nullptr && l.layer != nullptr && t.owner == l.names.owner &&
                t.table == l.names.column)
                feature = &l;
        if (feature != nullptr)
            from += feature->names.feature + " " + feature->names.column + ", ";
        else /* a multiversioned table read at the filter's state: its versioned read's mark */
            from += db_versioned_from_item(ctx, q.filter, t.text.c_str()) + ", ";
    }
    from.resize(from.size() - 2);
    out->select_from = std::move(from);
    return 0;
}

/* The WHERE part after the FROM list: the caller's clause, the logfile join and the order;
 * joined: the text already holds a condition (the feature join of a retry). */
std::string conditions(const DbStatsQuery& q, const StatsText& t, bool joined, bool order)
{
    std::string s;
    if (q.where != nullptr)
        s += (joined ? " AND (" : " WHERE (") + std::string(q.where) + ")";
    if (!t.logfile_join.empty())
        s += (joined || q.where != nullptr ? " AND " : " WHERE ") + t.logfile_join;
    if (order)
        s += std::string(" ORDER BY ") + q.column;
    return s;
}

/* Prepares text on sda with the logfile's data id bound, and describes it: 0, or the mapped
 * code with *native the DBMS's number (the failure recorded in the connection). */
int prepare_described(const DbStatsQuery& q, const std::string& text, DB_SDA* sda, int32_t* native)
{
    *native = 0;
    sda->wanted_binds = q.logfile != nullptr ? 1 : 0;
    int rc = db_sda_prepare_stmt(sda, text.c_str());
    if (rc == 0 && q.logfile != nullptr)
        /* read at each execution from the caller's record, which outlives the statement */
        rc = db_sda_bind_by_name(sda, ":logfile_data_id",
                                 const_cast<int32_t*>(&q.logfile->logfile_data_id), sizeof(int32_t),
                                 DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(sda, 0, DB_EXEC_DESCRIBE);
    if (rc != 0)
        *native = q.ctx->error.ext_error;
    return rc;
}

/* A failed statement's code by the DBMS's number: -42 (also the connection's code), -37,
 * -38, -103, else -51 (or -12) with the error recorded. */
int statement_failure(DB_CONTEXT* ctx, int rc, int32_t native)
{
    switch (native) {
    case DB_ORA_SYNTAX:
        ctx->error.zyl_error = VX_INVALID_SQL;
        return VX_INVALID_SQL;
    case DB_ORA_TABLE_NOT_FOUND:
        return VX_TABLE_NOT_FOUND;
    case DB_ORA_COLUMN_NOT_FOUND:
        return VX_COLUMN_NOT_FOUND;
    case kInconsistentTypes:
    case kLobNotAllowed:
    case kNoSuchFunction:
    case DB_ORA_INVALID_NUMBER:
        return VX_NUMERIC_STATS_ONLY;
    default:
        return rc == VX_OUT_OF_SVMEM ? rc : VX_DBMS_ERROR;
    }
}

/* A column the plain statement lacks: 42703, or 42P01 for a name qualified by the spatial
 * column's name while the FROM list lacks the feature table. */
bool missing_column(int32_t native)
{
    return native == DB_ORA_COLUMN_NOT_FOUND || native == DB_ORA_TABLE_NOT_FOUND;
}

/* The value of an integer column that does not fit 32 bits: -66, the column named. */
int integer_overflow(DB_CONTEXT* ctx, const char* column)
{
    char text[DB_DBMS_ERROR_TEXT_SIZE];
    std::snprintf(text, sizeof text,
                  "A value of column %s lies outside the range of a 32-bit integer.", column);
    db_ctx_set_dbms_error(ctx, db_layer_dbms_error(DB_ORA_NUMBER_OVERFLOW, text));
    ctx->error.zyl_error = VX_INVALID_PARAM_VALUE;
    return VX_INVALID_PARAM_VALUE;
}

/* The aggregate statement of the mask's figures into stats: 0 or the failure's code. */
int aggregates(const DbStatsQuery& q, int32_t mask, VX_STATS* stats)
{
    struct Figure {
        int32_t bit;
        const char* function;
        double* out;
    };
    const Figure figures[] = {{DB_STATS_MIN, "min", &stats->min},
                              {DB_STATS_AVG, "avg", &stats->average},
                              {DB_STATS_MAX, "max", &stats->max},
                              {DB_STATS_STDDEV, "stddev", &stats->std_dev}};
    const bool has_column = q.column != nullptr && q.column[0] != '\0';
    std::string select = "SELECT";
    std::vector<const Figure*> asked;
    for (const Figure& f : figures)
        if ((mask & f.bit) != 0) {
            if (!has_column)
                return VX_COLUMN_NOT_FOUND;
            select += std::string(" ") + f.function + " (" + q.column + "),";
            asked.push_back(&f);
        }
    const bool count = (mask & DB_STATS_COUNT) != 0;
    if (count)
        select += " count(*),";
    if (asked.empty() && !count)
        return 0;
    select.pop_back();
    const auto n = static_cast<int32_t>(asked.size());
    ScopedSda s(q.ctx, 0, n + (count ? 1 : 0));
    int rc = db_stats_from_where(q, select, false, s.get());
    /* every figure but the count is a number: a minimum of strings or dates is refused */
    for (int32_t k = 0; rc == 0 && k < n; ++k) {
        DB_COLUMN_DESC d{};
        rc = db_sda_describe_column(s.get(), &d, k + 1);
        if (rc == 0 && d.data_type != DB_TYPE_NUMBER)
            rc = VX_NUMERIC_STATS_ONLY;
    }
    if (rc != 0)
        return rc;
    double values[4] = {};
    int16_t indicators[5] = {-1, -1, -1, -1, -1};
    int32_t rows = 0;
    for (int32_t k = 0; rc == 0 && k < n; ++k)
        rc = db_sda_define_by_pos(s.get(), k + 1, &values[k], sizeof(double), DB_ORA_FLOAT,
                                  &indicators[k], nullptr, nullptr);
    if (rc == 0 && count)
        rc = db_sda_define_by_pos(s.get(), n + 1, &rows, sizeof rows, DB_ORA_INTEGER,
                                  &indicators[n], nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(s.get(), 1, DB_EXEC_EXACT);
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
        const DB_ORACLE_ERROR e = db_sda_oci_error(s.get());
        const int code = statement_failure(q.ctx, rc, e.native);
        if (code == VX_DBMS_ERROR)
            db_ctx_set_dbms_error(q.ctx, e);
        return code;
    }
    /* a NULL figure (no row, or only NULLs) stays 0 */
    for (int32_t k = 0; k < n; ++k)
        if (indicators[k] != -1)
            *asked[static_cast<size_t>(k)]->out = values[k];
    if (count && indicators[n] != -1)
        stats->count = rows;
    return 0;
}

/* Counts the value of fetched row i of the buffer by the list's type. */
int add_fetched(const DbStatsDistinctKind& k, const char* value, int32_t max, int32_t* capacity,
                VX_STATS_DISTINCT* list)
{
    const int32_t type = k.value_type;
    const int32_t w = k.width;
    switch (type) {
    case VX_INTEGER_TYPE: {
        int32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        return db_stats_add_value(
            list, type, w, max, capacity,
            [v](const VX_STATS_VALUE& e) { return e.value.ival == v; },
            [v](VX_STATS_VALUE& e) { e.value.ival = v; });
    }
    case VX_DOUBLE_TYPE: {
        double v = 0;
        std::memcpy(&v, value, sizeof v);
        return db_stats_add_value(
            list, type, w, max, capacity,
            [v](const VX_STATS_VALUE& e) { return e.value.dval == v; },
            [v](VX_STATS_VALUE& e) { e.value.dval = v; });
    }
    case VX_STRING_TYPE: {
        const auto n = static_cast<size_t>(w);
        return db_stats_add_value(
            list, type, w, max, capacity,
            [value, n](const VX_STATS_VALUE& e) {
                return std::strncmp(e.value.sval, value, n) == 0;
            },
            [value, n](VX_STATS_VALUE& e) {
                std::strncpy(e.value.sval, value, n);
                e.value.sval[n] = '\0';
            });
    }
    default: {
        struct tm t {};
        db_oracle_date_to_tm(reinterpret_cast<const uint8_t*>(value), &t);
        return db_stats_add_value(
            list, type, w, max, capacity,
            [&t](const VX_STATS_VALUE& e) { return std::memcmp(&e.value.tval, &t, sizeof t) == 0; },
            [&t](VX_STATS_VALUE& e) { e.value.tval = t; });
    }
    }
}

/* A failed execution or fetch of the distinct values: 997 -104, 1426 -66 naming the column,
 * else the error map's code recorded in the connection. */
int distinct_failure(const DbStatsQuery& q, DB_SDA* sda, int rc)
{
    DB_ORACLE_ERROR e = db_sda_oci_error(sda);
    if (e.native == 0 && rc > 0)
        e.native = rc;
    if (e.native == kLobNotAllowed)
        return VX_DISTINCT_NOT_ALLOWED;
    if (e.native == DB_ORA_NUMBER_OVERFLOW)
        return integer_overflow(q.ctx, q.column);
    const int code = rc < 0 ? rc : db_map_oracle_error(e.native);
    db_ctx_set_dbms_error(q.ctx, e);
    q.ctx->error.zyl_error = code;
    return code;
}

} // namespace

int db_stats_distinct_kind(int32_t data_type, int32_t data_size, int32_t precision, int32_t scale,
                           uint32_t pg_type, DbStatsDistinctKind* out)
{
    *out = DbStatsDistinctKind{};
    out->width = data_size;
    switch (data_type) {
    case DB_TYPE_VARCHAR2:
    case DB_TYPE_CHAR:
        out->value_type = VX_STRING_TYPE;
        out->define_type = DB_ORA_STRING;
        out->define_size = data_size + 1;
        out->rows =
            kStringFetchBytes / (data_size + 1) > 0 ? kStringFetchBytes / (data_size + 1) : 1;
        return 0;
    case DB_TYPE_NUMBER:
        if (pg_type == kOidInt2 || pg_type == kOidInt4 ||
            (scale == 0 && ((precision > 0 && precision < 10) || precision == 38))) {
            out->value_type = VX_INTEGER_TYPE;
            out->define_type = DB_ORA_INTEGER;
            out->define_size = 4;
            out->rows = 5000;
        } else {
            out->value_type = VX_DOUBLE_TYPE;
            out->define_type = DB_ORA_FLOAT;
            out->define_size = 8;
            out->rows = 2500;
        }
        return 0;
    case DB_TYPE_DATE:
        out->value_type = VX_DATE_TYPE;
        out->define_type = DB_ORA_DATE;
        out->define_size = DB_ORACLE_DATE_SIZE;
        out->rows = 2857;
        return 0;
    default:
        return VX_DISTINCT_NOT_ALLOWED;
    }
}

int db_stats_from_where(const DbStatsQuery& q, const std::string& select, bool order, DB_SDA* sda)
{
    DB_CONTEXT* ctx = q.ctx;
    if (q.construct == nullptr || q.construct->num_tables < 1)
        return VX_INVALID_POINTER;
    std::vector<StatsTable> tables;
    int rc = construct_tables(q, &tables);
    if (rc != 0)
        return rc;
    StatsText text;
    if ((rc = build_from(q, select, tables, &text)) != 0)
        return rc;
    int32_t native = 0;
    std::string sql = text.select_from + conditions(q, text, false, order);
    if ((rc = db_versioned_statement(ctx, q.filter, &sql)) != 0)
        return rc; /* the versioned read's own failure */
    rc = prepare_described(q, sql, sda, &native);
    /* a feature column named through the spatial column's name: each layer's feature table
     * joined in turn, the first statement that describes wins */
    for (const StatsTable& t : tables) {
        if (rc == 0 || !missing_column(native))
            break;
        if (t.layer == nullptr)
            continue;
        const std::string& a = t.names.column;
        std::string retry = text.select_from + ", " + t.names.feature + " " + a + " WHERE " + a +
                            ".fid = " + t.text + "." + a + conditions(q, text, true, order);
        if ((rc = db_versioned_statement(ctx, q.filter, &retry)) != 0)
            return rc;
        db_ctx_clear_error(ctx);
        rc = prepare_described(q, retry, sda, &native);
    }
    return rc == 0 ? 0 : statement_failure(ctx, rc, native);
}

int db_stats_distinct_values(const DbStatsQuery& q, int32_t max, int32_t* width,
                             VX_STATS_DISTINCT* list)
{
    list->num_values = 0;
    list->values = nullptr;
    if (q.column == nullptr || q.column[0] == '\0')
        return VX_COLUMN_NOT_FOUND;
    ScopedSda s(q.ctx, 0, 1);
    int rc = db_stats_from_where(q, std::string("SELECT ") + q.column, true, s.get());
    if (rc != 0)
        return rc == VX_NUMERIC_STATS_ONLY ? VX_DISTINCT_NOT_ALLOWED : rc;
    DB_COLUMN_DESC d{};
    const PGresult* description = nullptr;
    rc = db_sda_describe_column(s.get(), &d, 1);
    if (rc == 0)
        rc = db_sda_describe_result(s.get(), &description);
    if (rc != 0)
        return rc;
    DbStatsDistinctKind kind;
    rc = db_stats_distinct_kind(d.data_type, d.data_size, d.precision, d.scale,
                                PQftype(description, 0), &kind);
    if (rc != 0)
        return rc;
    *width = kind.width;
    list->value_type = kind.value_type;
    std::vector<char> values(static_cast<size_t>(kind.rows) *
                             static_cast<size_t>(kind.define_size));
    std::vector<int16_t> indicators(static_cast<size_t>(kind.rows));
    rc = db_sda_define_array_by_pos(s.get(), 1, values.data(), kind.define_size, kind.define_type,
                                    indicators.data(), nullptr, kind.define_size, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(s.get(), kind.rows, DB_EXEC_PLAIN);
    int32_t seen = 0, capacity = 0;
    for (;;) {
        if (rc != 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_TRUNCATED)
            return distinct_failure(q, s.get(), rc);
        const int32_t total = db_sda_get_row_count(s.get());
        const int32_t fetched = total - seen;
        seen = total;
        for (int32_t i = 0; i < fetched; ++i) {
            if (indicators[static_cast<size_t>(i)] == -1)
                continue; /* NULLs are no value */
            const int added =
                add_fetched(kind, values.data() + static_cast<size_t>(i) * kind.define_size, max,
                            &capacity, list);
            if (added != 0)
                return added;
        }
        if (rc == DB_ORA_NO_DATA || fetched == 0)
            return 0;
        rc = db_sda_fetch(s.get(), kind.rows);
    }
}

int db_table_stats(DB_CONTEXT* ctx, const char* column, int32_t mask,
                   const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                   const LOGFILE* logfile, int32_t max, int32_t* width, VX_STATS* stats)
{
    db_ctx_clear_error(ctx);
    std::memset(stats, 0, sizeof *stats);
    return db_guard([&]() -> int {
        DbStatsQuery q;
        q.ctx = ctx;
        q.column = column;
        q.construct = construct;
        q.filter = filter;
        q.logfile = logfile;
        q.where = construct != nullptr ? db_sql_skip_where(construct->where) : nullptr;
        int rc = aggregates(q, mask, stats);
        if (rc != 0 || (mask & DB_STATS_DISTINCT) == 0)
            return rc;
        auto* list = static_cast<VX_STATS_DISTINCT*>(std::calloc(1, sizeof(VX_STATS_DISTINCT)));
        if (list == nullptr)
            return VX_OUT_OF_SVMEM;
        rc = db_stats_distinct_values(q, max, width, list);
        if (rc != 0 && rc != VX_TOO_MANY_DISTINCTS) {
            db_stats_free_list(list);
            return rc;
        }
        stats->distinct = list;
        return rc;
    });
}

ZYL_BEGIN_DECLS

int DB_table_calculate_stats(DB_CONTEXT* ctx, const char* column, int32_t flags,
                             const VX_SQL_CONSTRUCT* construct, int32_t max, int32_t* width,
                             VX_STATS* stats)
{
    if (ctx == nullptr || width == nullptr || stats == nullptr)
        return VX_INVALID_POINTER;
    return db_table_stats(ctx, column, flags, construct, nullptr, nullptr, max, width, stats);
}

int DB_table_calculate_stats_by_logfile(DB_CONTEXT* ctx, const char* column, int32_t flags,
                                        const VX_SQL_CONSTRUCT* construct,
                                        const STATE_FILTER* filter, const LOGFILE* logfile,
                                        int32_t max, int32_t* width, VX_STATS* stats)
{
    if (ctx == nullptr || width == nullptr || stats == nullptr)
        return VX_INVALID_POINTER;
    return db_table_stats(ctx, column, flags, construct, filter, logfile, max, width, stats);
}

ZYL_END_DECLS
