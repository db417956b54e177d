/*
 * db/sqlserver/dbattr_io.cpp
 *    Column statistics and nulling the spatial column.
 *
 * INTERFACE ROUTINES
 *    See dbattr_io.h.
 */
#include "db/sqlserver/dbattr_io.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io_int.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/sql_gen.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using namespace dblayer;

/* Nulls column of table in batches until a statement changes no row. */
int null_in_batches(DB_CONTEXT* ctx, const std::string& table, const std::string& col,
                    const char* condition)
{
    // The inner select takes up to DB_NULL_SPATIAL_BATCH values that are not null, and the update
    // matches them back by value. Rows sharing a value are nulled together, so one batch can
    // change more rows than the limit.
    std::string sql = "UPDATE " + table + " SET " + col + " = NULL FROM (SELECT " + col +
                      " FROM " + table + " WHERE " + col + " IS NOT NULL LIMIT " +
                      std::to_string(DB_NULL_SPATIAL_BATCH) + ")   AS _T1 WHERE " + table + "." +
                      col + " = _T1." + col;
    // The parentheses keep an OR inside the condition from escaping the join with _T1.
    if (condition != nullptr && condition[0] != '\0')
        sql += " AND (" + std::string(condition) + ")";
    DbCursor c;
    int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = c.m_ParseDefault(ctx, nullptr, sql.c_str());
    // Starts at 1 just to enter the loop. The statement is parsed once and run again for each
    // batch, since rows already nulled drop out of the inner select.
    int32_t changed = 1;
    while (rc == 0 && changed > 0) {
        changed = 0;
        rc = c.m_ExecuteCount(&changed);
        // VX_STREAM_FINISHED from an execute is no error: changed keeps its 0 unless the call set
        // it, and a 0 ends the loop.
        if (rc == VX_STREAM_FINISHED)
            rc = 0;
        // Each batch gets its own commit, so the work is not one transaction: a failure in a later
        // batch can leave earlier ones done.
        if (rc == 0)
            rc = db_commit(ctx);
    }
    c.m_Close();
    return rc;
}

// Rows asked for at a time when the distinct values are read (m_ExecuteArray).
constexpr int32_t kDistinctBatch = 100;

// A range test: it relies on the numeric type codes lying in one unbroken run from
// VX_SMALLINT_TYPE to VX_DOUBLE_TYPE.
bool is_numeric_type(int32_t type)
{
    return type >= VX_SMALLINT_TYPE && type <= VX_DOUBLE_TYPE;
}

/* The logfile condition of the WHERE part (without a trailing blank when bare). */
std::string logfile_condition(DB_CONTEXT* ctx, const LOGFILE& logfile, bool trailing)
{
    // LF_ must be the alias that logfile_from_item gives the logfile's data table. Flag bit 4
    // chooses which column its row ids are matched with: the spatial column when set, else the
    // registration's row-id column.
    const REGISTRATION& r = logfile.registration;
    const std::string table = checked(ctx, std::string(r.owner) + "." + r.table_name);
    if ((logfile.flags & 4) != 0)
        return " LF_.zyl_row_id = " + table + "." + checked(ctx, logfile.spatial_column) +
               (trailing ? " " : "");
    return " LF_.zyl_row_id = " + table + "." + checked(ctx, r.rowid_column);
}

}  // namespace

// Describes the first result column of a statement already parsed on the cursor, as one of the
// four kinds a distinct list can hold. Other types answer VX_DISTINCT_NOT_ALLOWED.
int db_stats_value_type(DbCursor* cursor, int32_t* type, int32_t* width)
{
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t *sizes = nullptr, *dbms = nullptr;
    const int rc = cursor->m_GetColumnInfo(&count, &defs, &sizes, &dbms);
    if (rc != 0)
        return rc;
    // A result without columns gives type 0, which the switch refuses, and width 0.
    const int32_t oledb = count > 0 ? dbms[0] : 0;
    *width = count > 0 ? defs[0].size : 0;
    // The three arrays belong to the caller of m_GetColumnInfo. The type and width are copied out
    // first, as nothing may read the arrays after this.
    std::free(defs);
    std::free(sizes);
    std::free(dbms);
    // Several OLE DB types fold into one kind; 2, 3 and 11, for example, are all collected as
    // integers.
    switch (oledb) {
    case 2: case 3: case 11: *type = VX_INTEGER_TYPE; return 0;
    case 4: case 5: *type = VX_DOUBLE_TYPE; return 0;
    case 7: case 133: case 134: case 135: *type = VX_DATE_TYPE; return 0;
    case 129: *type = VX_STRING_TYPE; return 0;
    default: return VX_DISTINCT_NOT_ALLOWED;
    }
}

// Completes a select list into a whole statement and parses it on an open cursor. *sql comes in as
// the list alone and is replaced by the full text only after a parse succeeds. When the column is
// not found, the statement is tried again with the feature table of each layer among the tables.
int db_stats_prepare(DB_CONTEXT* ctx, const char* column, const VX_SQL_CONSTRUCT* construct,
                     const STATE_FILTER* filter, const LOGFILE* logfile, DbCursor* cursor,
                     const char* where, int32_t order, std::string* sql)
{
    return layer_guard([&]() -> int {
        char user[DB_NAME_BUFFER] = "";
        int rc = DB_instance_get_current_user(ctx, user);
        if (rc != 0)
            return rc;
        std::string text = *sql + " from ";
        if (logfile != nullptr) {
            rc = logfile_from_item(ctx, *logfile, user, &text);
            if (rc != 0)
                return rc;
        }
        // A null construct counts as no tables.
        const int32_t n = construct != nullptr ? construct->num_tables : 0;
        // Runs parallel to construct->tables; an entry stays null where the table has no layer.
        std::vector<LAYER*> layers(static_cast<size_t>(n), nullptr);
        for (int32_t k = 0; k < n; ++k) {
            checked(ctx, construct->tables[k]);
            LAYER* layer = nullptr;
            rc = DB_layer_get_info_by_table_name(ctx, nullptr, construct->tables[k], nullptr,
                                                 user, &layer);
            // A table without a layer is an ordinary one and still takes part in the select; other
            // lookup failures end the call.
            if (rc == VX_LAYER_NOT_FOUND)
                continue;
            if (rc != 0)
                return rc;
            layers[static_cast<size_t>(k)] = layer;
            // Statistics on a layer's own spatial column are refused here, before any statement is
            // sent.
            if (column != nullptr && column[0] != '\0' &&
                db_column_name_matches(ctx, column, user, layer->database_name, layer->owner,
                                       layer->table_name, layer->spatial_column) != 0)
                return VX_NUMERIC_STATS_ONLY;
        }
        // A separate pass, because a name in the list may stand for the spatial column of a layer
        // whose table comes later, so all layers must be known first. Such a name is replaced by
        // that layer's feature table, aliased to the column; the first matching layer wins. Other
        // names become versioned from items.
        for (int32_t k = 0; k < n; ++k) {
            const char* t = construct->tables[k];
            const LAYER* as_feature = nullptr;
            for (LAYER* l : layers)
                if (l != nullptr && as_feature == nullptr &&
                    db_table_name_matches(ctx, t, l->database_name, l->owner,
                                          l->spatial_column) != 0)
                    as_feature = l;
            if (as_feature != nullptr)
                text += feature_table(ctx, as_feature->layer_id) + " " +
                        dblayer::column(ctx, *as_feature) + ",";
            else
                text += db_versioned_from_item(ctx, filter, t) + " ,";
        }
        // Each from item ends in a comma, and the last one has to go. The text up to here, without
        // conditions, is kept as the base for the retries.
        text.pop_back();
        const std::string from_end = text;
        // Appends the conditions and the order. A retry already has a where for its join, so
        // further conditions are added to it. With where "pop > 5" the first try gets " where pop
        // > 5" and a retry " and (pop > 5)".
        auto tail = [&](std::string* s, bool retry) {
            if (where != nullptr)
                *s += retry ? " and (" + std::string(where) + ")" : " where " + std::string(where);
            // The logfile condition opens the where clause itself when neither a user condition
            // nor a retry's join has done so.
            if (logfile != nullptr) {
                *s += (where != nullptr || retry) ? " and " : " where ";
                *s += logfile_condition(ctx, *logfile, !retry);
            }
            if (order != 0)
                *s += std::string(" order by ") + column;
        };
        tail(&text, false);
        rc = db_versioned_statement(ctx, filter, &text);
        if (rc != 0)
            return rc; /* the versioned read's own failure, not a statement cut short */
        rc = cursor->m_ParseDefault(ctx, nullptr, text.c_str());
        if (rc == 0) {
            *sql = text;
            return 0;
        }
        // A statement refused as not allowed is reported in terms of statistics, which
        // db_stats_distinct_values then turns into its own code.
        if (rc == VX_OPERATION_NOT_ALLOWED)
            return VX_NUMERIC_STATS_ONLY;
        // Only an unknown column is worth a retry, since it may be a column of a layer's feature
        // table.
        if (rc != VX_COLUMN_NOT_FOUND)
            return rc;
        bool any = false;
        for (int32_t k = 0; k < n; ++k) {
            const LAYER* l = layers[static_cast<size_t>(k)];
            if (l == nullptr)
                continue;
            any = true;
            const std::string col = dblayer::column(ctx, *l);
            // The feature table is aliased to the spatial column's name and joined by feature id.
            // For table gis.parcels with column shape the added text reads ", <feature table>
            // shape where shape.fid = gis.parcels.shape", so feature columns become visible to the
            // select list.
            std::string retry = from_end + "," + feature_table(ctx, l->layer_id) + " " + col +
                                " where " + col + ".fid = " + construct->tables[k] + "." + col;
            tail(&retry, true);
            if ((rc = db_versioned_statement(ctx, filter, &retry)) != 0)
                return rc;
            // The cursor still has the failed statement and must be reset before it parses
            // another.
            cursor->m_Reset();
            rc = cursor->m_ParseDefault(ctx, nullptr, retry.c_str());
            if (rc == 0)
                *sql = retry;
        }
        // Without any layer there was nothing to retry with, so the column is simply unknown.
        return any ? rc : VX_COLUMN_NOT_FOUND;
    });
}

// Reads the column in order and collects each value once. The select has no DISTINCT: equal values
// are recognised by the comparison each case hands to db_stats_add_value. *width is set only once
// rows are there, so an empty result leaves it untouched.
int db_stats_distinct_values(DB_CONTEXT* ctx, const char* column,
                             const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                             const LOGFILE* logfile, const char* where, int32_t max,
                             int32_t* width, VX_STATS_DISTINCT* list)
{
    // Cleared before the first possible return, so the caller can free the list whatever the
    // outcome.
    list->num_values = 0;
    list->values = nullptr;
    if (column == nullptr || column[0] == '\0')
        return VX_COLUMN_NOT_FOUND;
    std::string sql = std::string(logfile != nullptr ? "select  " : "select ") + column + " ";
    DbCursor c;
    int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = db_stats_prepare(ctx, column, construct, filter, logfile, &c, where, 1, &sql);
    // The same refusal under the name that fits a distinct request.
    if (rc == VX_NUMERIC_STATS_ONLY)
        return VX_DISTINCT_NOT_ALLOWED;
    int32_t type = 0, w = 0;
    if (rc == 0)
        rc = db_stats_value_type(&c, &type, &w);
    if (rc != 0)
        return rc;
    list->value_type = type;
    rc = c.m_ExecuteArray(kDistinctBatch);
    // Finished at the first execute means no rows: success with an empty list.
    if (rc == VX_STREAM_FINISHED)
        return 0;
    if (rc != 0)
        return rc;
    *width = w;
    int32_t capacity = 0;
    std::vector<char> text(static_cast<size_t>(w) + 2);
    // The execute has already brought the first row, so the body reads before it fetches.
    while (rc == 0) {
        int32_t ind = 0;
        switch (type) {
        case VX_INTEGER_TYPE: {
            int32_t v = 0;
            c.m_GetInt(1, &ind, &v);
            // A row whose status is not DBSTATUS_S_OK, such as a null, is passed over and adds no
            // value.
            if (ind == DBSTATUS_S_OK)
                rc = db_stats_add_value(
                    list, type, w, max, &capacity,
                    [v](const VX_STATS_VALUE& e) { return e.value.ival == v; },
                    [v](VX_STATS_VALUE& e) { e.value.ival = v; });
            break;
        }
        case VX_DOUBLE_TYPE: {
            double v = 0;
            c.m_GetDouble(1, &ind, &v);
            if (ind == DBSTATUS_S_OK)
                rc = db_stats_add_value(
                    list, type, w, max, &capacity,
                    [v](const VX_STATS_VALUE& e) { return e.value.dval == v; },
                    [v](VX_STATS_VALUE& e) { e.value.dval = v; });
            break;
        }
        case VX_STRING_TYPE: {
            c.m_GetString(1, &ind, text.data());
            const char* v = text.data();
            const size_t n = static_cast<size_t>(w);
            if (ind == DBSTATUS_S_OK)
                rc = db_stats_add_value(
                    list, type, w, max, &capacity,
                    [v, n](const VX_STATS_VALUE& e) {
                        // Strings are compared and copied over at most w characters, the column's
                        // width.
                        return std::strncmp(e.value.sval, v, n) == 0;
                    },
                    [v, n](VX_STATS_VALUE& e) {
                        std::strncpy(e.value.sval, v, n);
                        // strncpy writes no terminator when the text fills all w characters, so it
                        // is set by hand; sval therefore needs w + 1 bytes.
                        e.value.sval[n] = '\0';
                    });
            break;
        }
        // Dates: the value types let through by db_stats_value_type leave no other kind for this
        // case.
        default: {
            DBTIMESTAMP v{};
            c.m_GetDate(1, &ind, &v);
            if (ind == DBSTATUS_S_OK)
                rc = db_stats_add_value(
                    list, type, w, max, &capacity,
                    [&v](const VX_STATS_VALUE& e) {
                        // memcmp takes in every byte of struct tm, so t starts zeroed; a field the
                        // conversion does not set would otherwise make equal dates differ.
                        struct tm t {};
                        db_timestamp_to_tm(&v, &t);
                        return std::memcmp(&t, &e.value.tval, sizeof t) == 0;
                    },
                    [&v](VX_STATS_VALUE& e) { db_timestamp_to_tm(&v, &e.value.tval); });
            break;
        }
        }
        // A failed add ends the loop without another fetch. With VX_TOO_MANY_DISTINCTS the code
        // goes to the caller while the values collected so far stay in the list.
        if (rc == 0)
            rc = c.m_Fetch();
    }
    c.m_Close();
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

// Works in two steps: the aggregates asked for in flags come from one select, then the distinct
// values from a statement of their own. The aggregate select is parsed first to learn its result
// types, and is prepared anew if the average needs a cast.
int db_stats_compute(DB_CONTEXT* ctx, const char* column, int32_t flags,
                     const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                     const LOGFILE* logfile, int32_t max, int32_t* width, VX_STATS* stats)
{
    return layer_guard([&]() -> int {
        DB_instance_clear_xerr(ctx);
        // Figures not asked for stay 0, and distinct stays null unless a list is attached at the
        // end.
        std::memset(stats, 0, sizeof *stats);
        // db_stats_prepare writes its own where or and, so the condition must reach it without the
        // keyword.
        const char* where =
            construct != nullptr ? db_sql_skip_where(construct->where) : nullptr;
        const bool has_column = column != nullptr && column[0] != '\0';
        const std::string col = has_column ? column : "";
        // Two forms of the same select list, differing only in the average: second casts the
        // column to double precision. Items go in as min, avg, max, stddev, count, and both the
        // type checks and the reading of results below depend on that order.
        std::string first = "select ", second;
        bool items = false;
        if ((flags & DB_STATS_MIN) != 0)
            first += " min (" + col + "),";
        second = first;
        if ((flags & DB_STATS_AVG) != 0) {
            first += " avg (" + col + "),";
            second += " avg (cast ((" + col + ") as double precision)),";
        }
        for (const auto& [bit, item] :
             {std::pair{DB_STATS_MAX, " max (" + col + "),"},
              std::pair{DB_STATS_STDDEV, " stddev_samp (" + col + "),"},
              std::pair{DB_STATS_COUNT, std::string("count(*),")}}) {
            if ((flags & bit) != 0) {
                first += item;
                second += item;
            }
        }
        items = (flags & (DB_STATS_MIN | DB_STATS_AVG | DB_STATS_MAX | DB_STATS_STDDEV |
                          DB_STATS_COUNT)) != 0;
        // A count is taken over rows and needs no column; the other four do.
        if ((flags & (DB_STATS_MIN | DB_STATS_AVG | DB_STATS_MAX | DB_STATS_STDDEV)) != 0 &&
            !has_column)
            return VX_COLUMN_NOT_FOUND;
        if (items) {
            // Drops the comma after the last item. Minimum and count of pop give "select  min
            // (pop),count(*)".
            first.pop_back();
            second.pop_back();
            DbCursor c;
            int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
            // Order 0: the aggregates come back as a single row, and an order by on the bare
            // column has no place there.
            if (rc == 0)
                rc = db_stats_prepare(ctx, column, construct, filter, logfile, &c, where, 0,
                                      &first);
            if (rc != 0)
                return rc;
            int16_t count = 0;
            VX_COLUMN_DEF* defs = nullptr;
            int32_t *sizes = nullptr, *dbms = nullptr;
            rc = c.m_GetColumnInfo(&count, &defs, &sizes, &dbms);
            if (rc != 0)
                return rc;
            std::vector<int32_t> types;
            // The types are copied out so that the arrays can be freed before the checks, which
            // may return early.
            for (int16_t k = 0; k < count; ++k)
                types.push_back(defs[k].zyl_type);
            std::free(defs);
            std::free(sizes);
            std::free(dbms);
            // Steps through the result columns and advances only for items that were asked for.
            // With minimum and maximum alone, types[0] is the minimum and types[1] the maximum;
            // with an average between them the maximum is types[2].
            size_t k = 0;
            // The minimum has the type of its column, so a string or date column is found out
            // here, before the statement runs.
            if ((flags & DB_STATS_MIN) != 0 && !is_numeric_type(types.at(k++)))
                return VX_NUMERIC_STATS_ONLY;
            if ((flags & DB_STATS_AVG) != 0) {
                const int32_t t = types.at(k++);
                // An average of integer type cannot hold a fraction: 1 and 2 could not give 1.5.
                // The casting form is then prepared on the same cursor in place of the first; its
                // items stand in the same order, so k and types remain good for the maximum.
                if (t == VX_SMALLINT_TYPE || t == VX_INTEGER_TYPE) {
                    c.m_Reset();
                    rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
                    if (rc == 0)
                        rc = db_stats_prepare(ctx, column, construct, filter, logfile, &c, where,
                                              0, &second);
                    if (rc != 0)
                        return rc;
                }
            }
            if ((flags & DB_STATS_MAX) != 0 && !is_numeric_type(types.at(k++)))
                return VX_NUMERIC_STATS_ONLY;
            rc = c.m_ExecuteOne();
            // A refusal that shows only when the statement runs is reported like the type checks
            // above.
            if (rc == VX_OPERATION_NOT_ALLOWED || rc == VX_INVALID_SQL)
                rc = VX_NUMERIC_STATS_ONLY;
            if (rc == VX_STREAM_FINISHED)
                return 0;
            if (rc != 0)
                return rc;
            int32_t column_no = 1, ind = 0;
            // Each call takes the next result column, so the reads must follow the order of the
            // select list, with the same flag tests.
            auto read = [&](double* out) { c.m_GetDouble(column_no++, &ind, out); };
            if ((flags & DB_STATS_MIN) != 0)
                read(&stats->min);
            if ((flags & DB_STATS_AVG) != 0)
                read(&stats->average);
            if ((flags & DB_STATS_MAX) != 0)
                read(&stats->max);
            if ((flags & DB_STATS_STDDEV) != 0)
                read(&stats->std_dev);
            if ((flags & DB_STATS_COUNT) != 0) {
                // Read through the same lambda as a double, which represents each int32 count
                // exactly.
                double n = 0;
                read(&n);
                stats->count = static_cast<int32_t>(n);
            }
        }
        if ((flags & DB_STATS_DISTINCT) == 0)
            return 0;
        // On the heap because it outlives the call: on success it is handed over in
        // stats->distinct, to be released with db_stats_free_list.
        auto* list = static_cast<VX_STATS_DISTINCT*>(std::calloc(1, sizeof(VX_STATS_DISTINCT)));
        if (list == nullptr)
            return VX_OUT_OF_SVMEM;
        const int rc = db_stats_distinct_values(ctx, column, construct, filter, logfile, where,
                                                max, width, list);
        // Too many distinct values is not a full failure: the partial list is attached and the
        // code returned with it, next to the aggregates already filled in. After other failures
        // the list is freed and stats->distinct stays null.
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
    // The plain form: no state filter and no logfile, so the tables are not narrowed to selected
    // rows.
    return db_stats_compute(ctx, column, flags, construct, nullptr, nullptr, max, width, stats);
}

int DB_table_calculate_stats_by_logfile(DB_CONTEXT* ctx, const char* column, int32_t flags,
                                        const VX_SQL_CONSTRUCT* construct,
                                        const STATE_FILTER* filter, const LOGFILE* logfile,
                                        int32_t max, int32_t* width, VX_STATS* stats)
{
    if (ctx == nullptr || width == nullptr || stats == nullptr)
        return VX_INVALID_POINTER;
    return db_stats_compute(ctx, column, flags, construct, filter, logfile, max, width, stats);
}

// Nulls the layer's spatial column in its business table and, for a multiversioned registration,
// in the adds table too. A null reg limits the work to the business table.
int DB_layer_null_spatial_column(DB_CONTEXT* ctx, const LAYER* layer, const REGISTRATION* reg,
                                 const char* condition)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const std::string col = column(ctx, *layer);
        int rc = null_in_batches(ctx, business_table(ctx, *layer), col, condition);
        // The adds table is reached only after the business table went through, and its name is
        // built from the registration id.
        if (rc == 0 && reg != nullptr && (reg->object_flags & kMultiversioned) != 0)
            rc = null_in_batches(ctx, adds_table(ctx, reg->registration_id, *layer), col,
                                 condition);
        return rc;
    });
}

ZYL_END_DECLS
