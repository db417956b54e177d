/*
 * db/sqlserver/dblayer_io_modes.cpp
 *    A layer's I/O modes (load-only and normal), the key check of loaded rows, the row-id
 *    index of a registered table, the checks of a new layer definition and the statistics of
 *    a layer's features.
 *
 * INTERFACE ROUTINES
 *    DB_layer_set_load_only_mode, DB_layer_set_normal_io_mode, db_drop_rowid_index,
 *    db_create_rowid_index, db_layer_check_keys, S_add_primary_constraint,
 *    S_add_foreign_constraint, DB_layer_verify_table, DB_layer_verify,
 *    DB_layer_verify_spatial_index_parameters, DB_layer_get_stats,
 *    DB_layer_get_stats_by_logfile, db_layer_compute_stats, db_layer_stats_sql
 *
 * NOTES
 *    Each DDL statement of a mode switch commits, so a switch that fails half-way leaves the
 *    steps done so far. Normal mode ends with ANALYZE of the feature and spatial-index tables.
 *    Statistics at a state read the business table through its versioned read.
 */
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dblayer_io_int.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbspix_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "db/sqlserver/sql_gen.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using namespace dblayer;

// S_add_primary_constraint takes this native code as success, so adding the key to a table that
// has one already is not a failure.
constexpr int32_t kHasPrimaryKey = 1779;
// After one of these native codes the same ALTER TABLE is run again, up to kForeignKeyAttempts
// runs in all; another code ends the loop at once.
constexpr int32_t kForeignKeyRetryNatives[] = {3378, 3012};
constexpr int32_t kForeignKeyAttempts = 3;
// The index kinds that VXS_layerinfo_get_spatial_index may report and the verification accepts;
// another kind gives VX_INVALID_INDEX_TYPE.
constexpr int32_t kNoIndex = -1;
constexpr int32_t kGridIndex = 1;
// Counted in system units, that is after QmsValueToSystem has converted the cell size, not in the
// units of the layer's coordinates.
constexpr int32_t kMinGridUnits = 256;
constexpr size_t kMaxTableName = 32;

// Both flags must be set: an external layer with other storage, or a normalized layer that is not
// external, may still switch its mode.
bool external_normalized(const LAYER& layer)
{
    return (layer.eflags & kExternal) != 0 && (layer.eflags & DB_STORAGE_NORMALIZED) != 0;
}

// Puts the code into the context's error record as well as returning it, so a caller that reads
// the record finds the refusal although no statement has failed.
int refuse_external_normalized(DB_CONTEXT* ctx, const char* line)
{
    db_debug("%s", line);
    DB_DBMS_ERROR rec{};
    rec.native = VX_INVALID_EXTERNAL_OPTION;
    db_ctx_set_dbms_error(ctx, rec);
    return VX_INVALID_EXTERNAL_OPTION;
}

// A null registration counts as not versioned, so code behind a true result may use reg without a
// null test of its own.
bool versioned(const REGISTRATION* reg)
{
    return reg != nullptr && (reg->object_flags & kMultiversioned) != 0;
}

/* The drops of load-only mode, each result ignored. */
void drop_keys_and_indexes(DB_CONTEXT* ctx, const LAYER& layer, const REGISTRATION* reg)
{
    // The switch to normal mode runs this too, before it rebuilds, so an index that does not exist
    // must not stop the remaining drops.
    DB_layer_disable_feat_indices(ctx, layer.layer_id);
    DB_layer_disable_spix_indices(ctx, layer.layer_id);
    DB_layer_disable_attr_indices(ctx, layer.layer_id);
    if (reg != nullptr)
        db_drop_rowid_index(ctx, reg);
    if (versioned(reg))
        DB_layer_disable_adds_indices(ctx, layer.layer_id, reg->registration_id);
}

// With owner "gis" and table "roads" this gives "gis.roads"; without an owner the bare table name
// is used. Either form passes through checked before it enters a statement.
std::string registered_table(DB_CONTEXT* ctx, const REGISTRATION& reg)
{
    return checked(ctx, reg.owner[0] != '\0' ? std::string(reg.owner) + "." + reg.table_name
                                             : std::string(reg.table_name));
}

// The name is derived from the registration id, so create and drop address the same index without
// its name being stored.
std::string rowid_index(const REGISTRATION& reg)
{
    char index[DB_NAME_TEXT_SIZE];
    db_rowid_unique_index_name(reg.registration_id, "", index);
    return index;
}

bool retry_native(int32_t native)
{
    for (int32_t n : kForeignKeyRetryNatives)
        if (n == native)
            return true;
    return false;
}

/* The key check of the switch to normal mode: the feature table's key is built once, as the
 * normal-mode layer keeps it, and the business table's foreign key is added (one validating
 * pass over the business rows) and dropped again. */
int check_keys_keeping_primary(DB_CONTEXT* ctx, const LAYER& layer)
{
    // The foreign key refers to the feature table's key, so that key has to exist first. A
    // business row whose shape value has no feature makes the second step fail, and the mode
    // switch with it.
    int rc = db_layer_add_feature_key(ctx, layer.layer_id);
    if (rc == 0)
        rc = S_add_foreign_constraint(ctx, &layer);
    // The constraint has served its purpose once the server accepted it: adding it validated the
    // existing rows. Unlike db_layer_check_keys, this path leaves the feature table's key in
    // place.
    if (rc == 0)
        rc = S_drop_foreign_constraint(ctx, layer.layer_id);
    return rc;
}

/* The entity types a layer's statistics count, each with its counter. */
struct EntityCounter {
    int32_t entity;
    // A pointer to the member, so the statement builder and the reader of its row can walk one
    // table and cannot disagree about which count belongs to which counter.
    int32_t VX_LAYER_STATS::*counter;
};

// The order fixes the result columns: nine entries fill columns 4 to 12, and the thirteen kSums
// follow in 13 to 25. Each multi-part code is its single form plus 256, as 257 is 1 + 256. A new
// line or area type must also be added to the hand-written lists in stats_sums_sql.
constexpr EntityCounter kEntityCounters[] = {
    {0, &VX_LAYER_STATS::NILs},          {1, &VX_LAYER_STATS::POINTs},
    {257, &VX_LAYER_STATS::MultiPOINTs}, {2, &VX_LAYER_STATS::LINEs},
    {258, &VX_LAYER_STATS::MultiLINEs},  {4, &VX_LAYER_STATS::SIMPLE_LINEs},
    {260, &VX_LAYER_STATS::MultiSIMPLE_LINEs}, {8, &VX_LAYER_STATS::AREAs},
    {264, &VX_LAYER_STATS::MultiAREAs},
};

/* The figures of the statistics statement's rows, summed up in the database into one row, so
 * that no feature row travels (and no grouping depends on the planner's guess of how many rows
 * a logfile holds): every row counts in the total and the fid range; the known types count in
 * their counter, the bounds and the points; areas the area figures; lines and areas the
 * length figures. Its columns, from 1: count, min and max fid, a count per entry of
 * kEntityCounters, then the sums that kSums names. */
constexpr const char* kSums[] = {
    "min(eminx) FILTER (WHERE k)",    "min(eminy) FILTER (WHERE k)",
    "max(emaxx) FILTER (WHERE k)",    "max(emaxy) FILTER (WHERE k)",
    "min(numofpts) FILTER (WHERE k)", "max(numofpts) FILTER (WHERE k)",
    "sum(numofpts) FILTER (WHERE k)", "min(area) FILTER (WHERE a)",
    "max(area) FILTER (WHERE a)",     "sum(area) FILTER (WHERE a)",
    "min(len) FILTER (WHERE l)",      "max(len) FILTER (WHERE l)",
    "sum(len) FILTER (WHERE l)",
};

// Wraps the statement of db_layer_stats_sql as a subselect. That statement must deliver columns
// under exactly the names used here, from fid to len.
std::string stats_sums_sql(const std::string& rows)
{
    // Becomes "0,1,257,2,258,4,260,8,264". A row with another entity code, or a NULL one, still
    // counts in count(*) and in the fid range but in no other figure.
    std::string known;
    for (const EntityCounter& e : kEntityCounters)
        known.append(known.empty() ? "" : ",").append(std::to_string(e.entity));
    std::string sql = "SELECT count(*), min(fid), max(fid)";
    for (const EntityCounter& e : kEntityCounters)
        sql += ", count(*) FILTER (WHERE entity = " + std::to_string(e.entity) + ")";
    for (const char* sum : kSums)
        sql += std::string(", ") + sum;
    // The middle select works out the flags k, a and l once per row, and the filters of kSums
    // refer to them by these letters. Types 8 and 264 stand in both a and l, so an area adds to
    // the length figures too.
    return sql + " FROM (SELECT fid, entity, numofpts, eminx, eminy, emaxx, emaxy, area, len, " +
           "entity IN (" + known + ") AS k, entity IN (8,264) AS a, " +
           "entity IN (2,4,258,260,8,264) AS l FROM (" + rows + ") zyl_rows) zyl_kinds";
}

/* The one row of stats_sums_sql into the statistics; a NULL (no row of its kind) leaves a
 * figure at its start value. */
void read_stats_sums(DbCursor* c, VX_LAYER_STATS* s, int64_t* point_sum, double* area_sum,
                     double* len_sum)
{
    // Each call of next moves one column on, so the order of the statements below is the contract
    // with stats_sums_sql. Swapping two of them would put figures into the wrong fields without an
    // error.
    int32_t column = 1;
    auto next = [&](double start) {
        // Starts as NULL, so a read that sets no indicator also yields the start value instead of
        // a stray 0.
        int32_t ind = DBSTATUS_S_ISNULL;
        double v = 0;
        c->m_GetDouble(column++, &ind, &v);
        return ind == DBSTATUS_S_OK ? v : start;
    };
    // For a NULL column next hands back the current value, and the minimum of a value with itself
    // changes nothing. high works the same way.
    auto low = [&](double current) { return std::min(current, next(current)); };
    auto high = [&](double current) { return std::max(current, next(current)); };
    // An aggregate without GROUP BY returns one row even for an empty input: the count is then 0
    // and the minima, maxima and sums are NULL.
    s->TotalFeatures = static_cast<int32_t>(next(0));
    s->minFid = static_cast<int32_t>(low(s->minFid));
    s->maxFid = static_cast<int32_t>(high(s->maxFid));
    for (const EntityCounter& e : kEntityCounters)
        s->*e.counter = static_cast<int32_t>(next(0));
    s->bounds.minx = low(s->bounds.minx);
    s->bounds.miny = low(s->bounds.miny);
    s->bounds.maxx = high(s->bounds.maxx);
    s->bounds.maxy = high(s->bounds.maxy);
    s->minPoints = static_cast<int32_t>(low(s->minPoints));
    s->maxPoints = static_cast<int32_t>(high(s->maxPoints));
    *point_sum = static_cast<int64_t>(next(0));
    // From here on the figures come from fewer rows: areas for the area columns, then lines and
    // areas for the length columns. A layer of points leaves these fields at their start values,
    // which finish_stats turns into 0.
    s->minArea = low(s->minArea);
    s->maxArea = high(s->maxArea);
    *area_sum = next(0);
    s->minLength = low(s->minLength);
    s->maxLength = high(s->maxLength);
    *len_sum = next(0);
}

// Minima start at the largest value so that the first real figure replaces them. The upper bounds
// start at -DBL_MAX because coordinates may be negative; the maxima of fid, points, area and
// length start at the 0 left by memset.
void clear_stats(int32_t layer_id, VX_LAYER_STATS* s)
{
    std::memset(s, 0, sizeof *s);
    s->layer_id = layer_id;
    s->minFid = INT_MAX;
    s->minPoints = INT_MAX;
    s->bounds.minx = s->bounds.miny = DBL_MAX;
    s->minArea = s->minLength = DBL_MAX;
    s->bounds.maxx = s->bounds.maxy = -DBL_MAX;
}

// Completes the averages and removes the start values that no row replaced, so that INT_MAX or
// DBL_MAX never reaches the caller as a figure.
void finish_stats(int64_t point_sum, double area_sum, double len_sum, VX_LAYER_STATS* s)
{
    if (s->TotalFeatures > 0) {
        // The averages divide by the count of all features, whatever their type. Four features of
        // which two are areas of 10 and 30 give an average area of 10, not 20.
        const double n = s->TotalFeatures;
        s->averagePoints = static_cast<double>(static_cast<int32_t>(point_sum)) / n;
        s->averageArea = area_sum / n;
        s->averageLength = len_sum / n;
        /* a range that no counted row touched stays empty: report 0 */
        if (s->minPoints == INT_MAX)
            s->minPoints = 0;
        // minx stands for the whole envelope: when no row lowered it, all four sides are set to 0.
        if (s->bounds.minx == DBL_MAX)
            s->bounds = VX_ENVELOPE{0, 0, 0, 0};
        if (s->minArea == DBL_MAX)
            s->minArea = s->maxArea = 0;
        if (s->minLength == DBL_MAX)
            s->minLength = s->maxLength = 0;
        return;
    }
    // Without features the start values would otherwise be reported as ranges. maxFid and
    // maxPoints need no reset, since they start at 0.
    s->minFid = s->minPoints = 0;
    s->bounds = VX_ENVELOPE{0, 0, 0, 0};
    s->minArea = s->maxArea = s->minLength = s->maxLength = 0;
}

}  // namespace

// A missing index counts as dropped, so the call can be repeated.
int db_drop_rowid_index(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const int rc = DB_table_drop_index(ctx, registered_table(ctx, *reg).c_str(),
                                           rowid_index(*reg).c_str());
        return rc == VX_INDEX_NOT_FOUND ? 0 : rc;
    });
}

// Builds a unique index on the row-id column, so duplicate row ids in the table make it fail.
// VX_INDEX_EXISTS is returned to the caller, who decides whether that matters; the switch to
// normal mode accepts it.
int db_create_rowid_index(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        Config config;
        int rc = read_config(ctx, reg->config_keyword, &config);
        if (rc != 0)
            return rc;
        // A keyword that the registration names must have been matched well enough to reach
        // kKeywordScore. With an empty keyword the record that read_config chose is used as it is.
        if (reg->config_keyword[0] != '\0' && config.rec->score < kKeywordScore)
            return VX_INVALID_LAYER_KEYWORD;
        std::string clause;
        // The storage clause comes from the configuration's b_index_rowid setting and is appended
        // to the end of CREATE INDEX.
        rc = db_storage_clause_suffix(config.read(), config.rec->b_index_rowid, DB_CLAUSE_INDEX,
                                      &clause);
        if (rc != 0)
            return rc;
        const std::string index = rowid_index(*reg);
        rc = run(ctx,
                 "CREATE UNIQUE INDEX " + index + " on " + registered_table(ctx, *reg) + " (" +
                     checked(ctx, reg->rowid_column) + ")" + clause,
                 1, 3);
        // A table without the registered row-id column simply gets no index; this is not an error
        // for the caller.
        if (rc == VX_COLUMN_NOT_FOUND)
            return 0;
        if (rc != 0)
            db_ctx_append_error_text(ctx, index.c_str());
        return rc;
    });
}

// For layer 12 the constraint is named f12_pk. Adding it makes the server check that each fid is
// present and unique. The pointers are not tested here, so callers must have done it.
int S_add_primary_constraint(DB_CONTEXT* ctx, const LAYER* layer)
{
    return layer_guard([&]() -> int {
        const std::string feature = feature_table(ctx, layer->layer_id);
        const int rc = run(ctx,
                           "ALTER TABLE " + feature + " ADD CONSTRAINT f" +
                               std::to_string(layer->layer_id) + "_pk PRIMARY KEY (fid) ",
                           1, 3);
        // The decision rests on the native code in the context, because run's own code does not
        // say here that the table already has a key.
        if (rc == 0 || ctx->error.ext_error == kHasPrimaryKey)
            return 0;
        db_debug("S_add_primary_constraint()  Error (%d)\n", rc);
        db_ctx_append_error_text(ctx, (feature + "_pk").c_str());
        db_rollback(ctx);
        return rc;
    });
}

// For layer 12 the constraint is named a12_fk1. REFERENCES names no column, so it means the
// primary key of the feature table; without that key the statement fails.
int S_add_foreign_constraint(DB_CONTEXT* ctx, const LAYER* layer)
{
    return layer_guard([&]() -> int {
        const std::string key = std::string("a").append(std::to_string(layer->layer_id)) + "_fk1";
        const std::string sql = "ALTER TABLE " + business_table(ctx, *layer) +
                                " ADD CONSTRAINT " + key + " FOREIGN KEY (" +
                                column(ctx, *layer) + ") REFERENCES " +
                                feature_table(ctx, layer->layer_id);
        int rc = 0;
        // The loop ends on success, on a native code that is not listed, or after the third run,
        // and rc then holds the result of the last run.
        for (int32_t attempt = 0; attempt < kForeignKeyAttempts; ++attempt) {
            rc = run(ctx, sql, 1, 3);
            if (rc == 0 || !retry_native(ctx->error.ext_error))
                break;
        }
        if (rc != 0) {
            db_debug("S_add_foreign_constraint() Error (%d)\n", rc);
            db_ctx_append_error_text(ctx, key.c_str());
            db_rollback(ctx);
        }
        return rc;
    });
}

// Tests the loaded rows by letting the server validate both constraints, then removes them again.
// Success means that fids are unique and that each shape value that is not NULL has its feature.
int db_layer_check_keys(DB_CONTEXT* ctx, const LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    int rc = S_add_primary_constraint(ctx, layer);
    if (rc == 0)
        rc = S_add_foreign_constraint(ctx, layer);
    if (rc == 0) {
        // The foreign key depends on the primary key, so it must be dropped first.
        rc = S_drop_foreign_constraint(ctx, layer->layer_id);
        if (rc == 0)
            rc = S_drop_primary_constraint(ctx, layer->layer_id);
    }
    return rc;
}

// Builds the select of the feature rows to be counted: the FROM list is collected first, then the
// conditions, and the versioned rewrite comes last. The result is meant to be wrapped by
// stats_sums_sql.
int db_layer_stats_sql(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                       const STATE_FILTER* filter, const LOGFILE* logfile, std::string* out)
{
    return layer_guard([&]() -> int {
        // The spatial column's name serves as the alias of the feature table throughout the
        // statement, so a caller's condition can write shape.area for a layer whose column is
        // shape.
        const std::string a = column(ctx, *layer);
        std::string f = feature_table(ctx, layer->layer_id);
        if (f.find('.') == std::string::npos)
            f = checked(ctx, std::string(layer->owner) + "." + f);
        // Stays null without a construct; the tests further down take a null w as "no condition
        // from the caller".
        const char* w = construct != nullptr ? db_sql_skip_where(construct->where) : nullptr;
        char user[DB_NAME_BUFFER] = "";
        int rc = DB_instance_get_current_user(ctx, user);
        if (rc != 0)
            return rc;
        // Each item of the list carries a trailing ", ". The logfile's item comes first, and the
        // conditions below refer to it as LF_.
        std::string list;
        if (logfile != nullptr) {
            rc = logfile_from_item(ctx, *logfile, user, &list);
            if (rc != 0)
                return rc;
        }
        bool feature_present = false, others = false, business = false;
        for (int32_t k = 0; construct != nullptr && k < construct->num_tables; ++k) {
            const char* t = construct->tables[k];
            if (db_table_name_matches(ctx, t, layer->database_name, layer->owner,
                                      layer->table_name) != 0) {
                // Only noted here. The business table is added once after the loop, through its
                // versioned read; adding it here as well would put it into the FROM list twice.
                business = true;
            } else if (db_name_compare(ctx, t, a.c_str()) != 0) {
                others = true;
                list += checked(ctx, t) + ", ";
            } else {
                // A table named like the spatial column stands for the feature table, which must
                // be listed under its real name with that alias.
                list += f + " " + a + ", ";
                feature_present = true;
            }
        }
        // The selected columns all come from the feature table, so it is joined even when the
        // caller did not list it.
        if (!feature_present)
            list += f + " " + a + ", ";
        /* at a state only the features of the rows the state shows count */
        const bool logged_business = logfile != nullptr && (logfile->flags & 2) != 0;
        // Whenever one of these holds, the business table is needed: a condition may name its
        // columns, and it is the link between other tables and the features. With none of them the
        // feature table is read alone, which spares the join.
        if (others || w != nullptr || business || logged_business ||
            db_filter_reads_state(filter)) {
            const std::string table =
                checked(ctx, std::string(layer->owner) + "." + layer->table_name);
            list += db_versioned_from_item(ctx, filter, table.c_str()) + ", ";
            business = true;
        }
        // Removes the last ", ". The feature table is in the list at this point, so there is a
        // separator to cut.
        list.resize(list.size() - 2);
        std::string sql = "SELECT ";
        for (const char* c : {"fid", "entity", "numofpts", "eminx", "eminy", "emaxx", "emaxy",
                              "area", "len"})
            sql += a + "." + c + (std::strcmp(c, "len") == 0 ? " " : ", ");
        sql += " FROM " + list;
        // Each of these cases writes at least one condition below, so "where" never stands without
        // one. The later parts put "and" in front only when an earlier part has been written.
        if (w != nullptr || others || business || logfile != nullptr)
            sql += " where ";
        if (w != nullptr)
            sql += " (" + std::string(w) + ")";
        if (logfile != nullptr) {
            if (w != nullptr)
                sql += " and ";
            // With this flag the logged ids are compared with the fids directly. Otherwise they
            // are row ids, which lead through the registered table's shape column to the feature.
            if ((logfile->flags & 4) != 0) {
                sql += " LF_.zyl_row_id = " + a + ".fid ";
            } else {
                const REGISTRATION& r = logfile->registration;
                const std::string rt = checked(ctx, std::string(r.owner) + "." + r.table_name);
                sql += " ( LF_.zyl_row_id = " + rt + "." + checked(ctx, r.rowid_column) +
                       " and " + rt + "." + a + " = " + a + ".fid)";
            }
        }
        /* a logfile of row ids joined the business table to the features already */
        const bool join_business = logfile == nullptr || (logfile->flags & 4) != 0;
        // With column shape, table gis.roads and the condition pop > 10, the statement ends in
        // "(pop > 10) and shape.fid = gis.roads.shape". Without this join each feature would pair
        // with every business row and be counted many times.
        if ((others || business) && join_business) {
            if (logfile != nullptr || w != nullptr)
                sql += " and ";
            sql += " " + a + ".fid = " + std::string(layer->owner) + "." + layer->table_name +
                   "." + a;
        }
        // Works on the finished text, so the list and the conditions must be complete before it.
        rc = db_versioned_statement(ctx, filter, &sql);
        if (rc != 0)
            return rc;
        *out = sql;
        return 0;
    });
}

// Has the database reduce the selected features to one row and turns that row into the statistics.
// A refusal or a failure before the statement is built leaves *stats untouched.
int db_layer_compute_stats(DB_CONTEXT* ctx, int32_t layer_id, const VX_SQL_CONSTRUCT* construct,
                           const STATE_FILTER* filter, const LOGFILE* logfile,
                           VX_LAYER_STATS* stats)
{
    if (ctx == nullptr || stats == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        LAYER* layer = nullptr;
        int rc = cached_layer(ctx, layer_id, &layer);
        if (rc != 0)
            return rc;
        if ((layer->eflags & DB_STORAGE_NORMALIZED) != 0)
            return VX_UNSUPPORTED_OPERATION;
        std::string sql;
        rc = db_layer_stats_sql(ctx, layer, construct, filter, logfile, &sql);
        if (rc != 0)
            return rc;
        clear_stats(layer_id, stats);
        DbCursor c;
        rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_Parse(ctx, nullptr, stats_sums_sql(sql).c_str(), DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ExecuteOne();
        int64_t point_sum = 0;
        double area_sum = 0, len_sum = 0;
        if (rc == 0)
            read_stats_sums(&c, stats, &point_sum, &area_sum, &len_sum);
        // Reached on failure too, so the cursor is closed whichever step ended the chain.
        c.m_Close();
        // VX_STREAM_FINISHED means that no row came. No figures were read then, and finish_stats
        // turns the start values into zeros.
        if (rc != 0 && rc != VX_STREAM_FINISHED)
            return rc;
        finish_stats(point_sum, area_sum, len_sum, stats);
        return 0;
    });
}

ZYL_BEGIN_DECLS

int DB_layer_set_load_only_mode(DB_CONTEXT* ctx, const LAYER* layer, const REGISTRATION* reg)
{
    // The registration may be null: the row-id and adds indexes are then left out and the layer is
    // treated as not versioned.
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_debug("In DB_layer_set_load_only_mode() ...\n");
        // Stands before the first change, so a refused layer keeps its triggers and indexes.
        if (external_normalized(*layer))
            return refuse_external_normalized(
                ctx, "DB_set_load_only_io_mode: \n\t\t Error: LOAD-to-NORMAL Operation is not "
                     "supported for EXTERNAL-Normalized layers.\n");
        if (!db_layer_in_current_database(ctx, layer))
            return VX_INVALID_DATABASE;
        if (!versioned(reg))
            db_disable_user_triggers(ctx, layer->layer_id);
        drop_keys_and_indexes(ctx, *layer, reg);
        // Says that the drops were attempted, not that each index is gone, since their results are
        // ignored.
        return 0;
    });
}

int DB_layer_set_normal_io_mode(DB_CONTEXT* ctx, const LAYER* layer, const REGISTRATION* reg)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_debug("In DB_set_normal_io_mode ...\n");
        if (!db_layer_in_current_database(ctx, layer))
            return VX_INVALID_DATABASE;
        // Ends the open work before the DDL starts. It runs ahead of the checks below, so earlier
        // work is committed even when the switch is then refused.
        db_commit(ctx);
        if (external_normalized(*layer))
            return refuse_external_normalized(
                ctx, "DB_set_normal_io_mode: \n\t\t Error: LOAD-to-NORMAL Operation is not "
                     "supported for this External-Normalized layer.\n");
        // Checked before anything is dropped: a layer with bad grid sizes keeps the indexes it
        // has.
        int rc = DB_layer_verify_spatial_index_parameters(layer);
        if (rc != 0)
            return rc;
        // A first cell size of exactly -1.0 marks a layer without a grid index, as in
        // DB_layer_verify.
        const bool grid = layer->gsize1 != -1.0;
        if (!versioned(reg)) {
            rc = db_enable_user_triggers(ctx, layer->layer_id);
            if (rc != 0)
                return rc;
        }
        // Starting from nothing allows the switch to be called again after a run that stopped
        // half-way and left some indexes behind.
        drop_keys_and_indexes(ctx, *layer, reg);
        db_commit(ctx);
        // The row check comes before the index builds, so a layer with broken references fails
        // before that work is spent on it.
        rc = check_keys_keeping_primary(ctx, *layer);
        if (rc == 0 && grid)
            rc = DB_layer_generate_spix(ctx, layer, 1);
        if (rc == 0)
            rc = db_layer_add_feature_indexes(ctx, layer->layer_id);
        if (rc == 0)
            rc = db_layer_enable_shape_index(ctx, layer,
                                             reg != nullptr ? reg->rowid_column : nullptr);
        if (rc == 0 && reg != nullptr && reg->rowid_column[0] != '\0') {
            rc = db_create_rowid_index(ctx, reg);
            // The drop above ignored its result, so the index may still be there; it is accepted
            // as it stands.
            if (rc == VX_INDEX_EXISTS)
                rc = 0;
        }
        // Enabled only after DB_layer_generate_spix has run, so the indexes are built over the
        // finished grid rows.
        if (rc == 0 && grid)
            rc = DB_layer_enable_spix_indices(ctx, layer->layer_id);
        if (rc == 0 && versioned(reg))
            rc = DB_layer_enable_adds_indices(ctx, layer, reg->registration_id);
        if (rc == 0 && !grid) {
            /* the planner judges the grid search from fresh statistics of both tables (the
             * rebuild of the grid index took them already) */
            run(ctx, "ANALYZE " + feature_table(ctx, layer->layer_id), 0, 3);
            run(ctx, "ANALYZE " + spix_table(ctx, layer->layer_id), 0, 3);
        }
        // The code of the first step that failed; the steps after it were skipped.
        return rc;
    });
}

// Checks names, spatial column and grid sizes of a definition before the layer is made. It also
// changes the layer: an empty database name is filled in and the table name is reduced to its bare
// part.
int DB_layer_verify_table(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        char user[DB_NAME_BUFFER] = "", database[32], owner[32], table[160];
        int rc = DB_instance_get_current_user(ctx, user);
        // A name given without an owner gets the current user as its owner.
        if (rc == 0)
            rc = db_table_parse_name_with_default(ctx, layer->table_name, user, database, owner,
                                                  table);
        if (rc != 0)
            return rc;
        char owner_user[DB_NAME_BUFFER] = "";
        rc = db_check_owner_is_user(ctx, owner, owner_user);
        if (rc != 0)
            return rc;
        // The limit applies to the bare table name, after database and owner have been split off.
        if (std::strlen(table) > kMaxTableName)
            return VX_INVALID_IDENTIFIER;
        if (layer->database_name[0] == '\0') {
            rc = DB_database_get_current(ctx, layer->database_name);
            if (rc != 0)
                return rc;
        }
        // A database written into the table name must be the layer's own; without one there is
        // nothing to compare.
        if (database[0] != '\0' && db_name_compare(ctx, database, layer->database_name) != 0)
            return VX_INVALID_DATABASE;
        const char* col = layer->spatial_column;
        if (db_name_compare(ctx, col, table) == 0 || col[0] == '#' ||
            std::strchr(col, '-') != nullptr)
            return VX_INVALID_SPATIAL_COLUMN;
        std::snprintf(layer->table_name, sizeof layer->table_name, "%s", table);
        const bool view = (layer->eflags & kViewLayer) != 0;
        const std::string qualified = std::string(owner) + "." + table;
        /* the column a new layer adds is found missing in the catalogue, not by a failing
           read that leaves an ERROR line in the server's log */
        if (!view && db_look_up_table(ctx, qualified, col) == VX_COLUMN_NOT_FOUND)
            return 0;
        // The column exists or the layer is a view, so the full definition is read. The column
        // must hold integers, because it is joined to fid, and must allow NULL for rows without a
        // shape.
        char* columns[] = {layer->spatial_column};
        VX_COLUMN_DEF* defs = nullptr;
        LAYER** layers = nullptr;
        rc = DB_table_get_column_defs(ctx, nullptr, qualified.c_str(), nullptr, 1, columns, &defs,
                                      &layers);
        if (rc == 0) {
            if (defs[0].zyl_type != VX_INTEGER_TYPE)
                rc = VX_WRONG_COLUMN_TYPE;
            else if (defs[0].nulls_allowed == 0)
                rc = VX_NOT_NULL_COLUMN;
        }
        // Both pointers start as null, so freeing them is harmless even when the look-up filled in
        // neither.
        std::free(defs);
        std::free(layers);
        // A table may still be given the column; for a view the missing column remains an error.
        if (rc == VX_COLUMN_NOT_FOUND && !view)
            return 0;
        // Views end here, so their grid sizes are not judged by this method.
        if (view || rc != 0)
            return rc;
        const double sizes[3] = {layer->gsize1, layer->gsize2, layer->gsize3};
        int32_t units[3] = {0, 0, 0};
        const double xy = layer->coordref != nullptr ? layer->coordref->xyunits : 1.0;
        for (int k = 0; k < 3; ++k)
            if (QmsValueToSystem(0.0, xy, sizes[k], &units[k]) != 0)
                return VX_INVALID_GRID_SIZE;
        // Unused levels are 0 and are skipped. Each used one needs at least 256 units and three
        // times the level below: 256, 768, 2304 passes, while 300, 800 fails because 800 is less
        // than 900.
        if (units[0] < kMinGridUnits ||
            (units[1] != 0 && (units[1] < kMinGridUnits || units[1] < 3 * units[0])) ||
            (units[2] != 0 && (units[2] < kMinGridUnits || units[2] < 3 * units[1])))
            return VX_INVALID_GRID_SIZE;
        return 0;
    });
}

int DB_layer_verify_spatial_index_parameters(const LAYER* layer)
{
    if (layer == nullptr)
        return VX_INVALID_POINTER;
    int32_t kind = 0;
    double v1 = 0, v2 = 0, v3 = 0;
    const int32_t rc = VXS_layerinfo_get_spatial_index(layer, &kind, &v1, &v2, &v3, 0);
    if (rc != 0)
        return rc;
    // Tested before the index kind, so a layer with other storage is refused even when it has no
    // spatial index.
    if ((layer->eflags & DB_STORAGE_BINARY) == 0)
        return VX_INVALID_STORAGE_TYPE;
    if (kind == kNoIndex)
        return 0;
    if (kind == kGridIndex)
        return VXS_verify_grid_sizes(layer->coordref, v1, v2, v3);
    return VX_INVALID_INDEX_TYPE;
}

int DB_layer_verify(DB_CONTEXT* /*ctx*/, LAYER* layer)
{
    if (layer == nullptr)
        return VX_INVALID_POINTER;
    // The default must be set before the check below, which refuses a layer without binary
    // storage.
    if ((layer->eflags & kStorageMask) == 0)
        layer->eflags |= DB_STORAGE_BINARY;
    const int rc = DB_layer_verify_spatial_index_parameters(layer);
    if (rc != 0)
        return rc;
    // A layer that is loaded first, or that has no grid, is marked as being without a grid index.
    // The flag is only ever set here, so one that was already there stays.
    if ((layer->eflags & kLoadOnly) != 0 || layer->gsize1 == -1.0)
        layer->eflags |= kNoGridIndex;
    return 0;
}

int DB_layer_get_stats(DB_CONTEXT* ctx, int32_t layer_id, VX_LAYER_STATS* stats)
{
    // A zeroed filter with neither construct nor logfile: no caller's condition and no logged rows
    // narrow the features.
    STATE_FILTER filter;
    std::memset(&filter, 0, sizeof filter);
    return db_layer_compute_stats(ctx, layer_id, nullptr, &filter, nullptr, stats);
}

int DB_layer_get_stats_by_logfile(DB_CONTEXT* ctx, int32_t layer_id,
                                  const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                                  const LOGFILE* logfile, VX_LAYER_STATS* stats)
{
    return db_layer_compute_stats(ctx, layer_id, construct, filter, logfile, stats);
}

ZYL_END_DECLS
