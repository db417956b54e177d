/*
 * db/sqlserver/dbget_layer.cpp
 *    Layer definitions read from the layers table, privileges, srid look-up, extent widening and
 *    view layers.
 *
 * INTERFACE ROUTINES
 *    db_layer_select_head, db_layer_query_by_id, db_layer_query_by_names, db_query_params,
 *    db_layer_query_rows, db_layer_read_row, db_layer_get_info, db_get_access_info_table,
 *    db_layer_get_privileges, db_table_privileges_release, db_find_srid_by_coordref,
 *    db_layer_copy_record, db_coordref_read_row, DB_layer_update_extent, DB_view_layer_get_ids,
 *    the layer scan (DB_layer_first, DB_layer_next and their helpers)
 */
#include "db/sqlserver/dbget_layer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/zylmisc.h"
#include "db/common/dblayer_io.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbstream.h"
#include "vx_codes.h"

namespace {

// Sum of the action bits used throughout: SELECT 2, UPDATE 4, INSERT 8 and DELETE 16 give 30, the
// mask an owner receives without asking the server.
constexpr int32_t kAllPrivileges = 30;
constexpr int32_t kSelect = 2;
// A layer with this eflags bit is judged by its business table alone; db_layer_get_privileges
// skips the f<n> table for it.
constexpr uint32_t kExternalStorage = 0x8000000;
constexpr uint32_t kViewLayer = 0x20000000;

/* Columns of the layers statements, 0-based. */
enum LayerColumn {
    // The order must match the select list in kDbLayerColumns, because rows are read by position.
    // kFalsex to kSrid must stay adjacent and in this order, since db_coordref_read_row counts
    // nine columns from the first. kLayerColumnCount comes out as 30 and is what
    // db_layer_query_rows checks results against.
    kLayerId, kDescription, kGsize1, kGsize2, kGsize3, kMinx, kMiny, kMaxx, kMaxy, kEflags,
    kLayerMask, kDatabaseName, kTableName, kOwner, kSpatialColumn, kCdate, kLayerConfig,
    kOptimalArraySize, kStatsDate, kMinimumId, kBaseLayerId, kFalsex, kFalsey, kXyunits,
    kFalsez, kZunits, kFalsem, kMunits, kSrtext, kSrid, kLayerColumnCount
};

// Gives the schema that holds the system tables, falling back to "zyl" when none is set or the
// name can't be lowered. The result is pasted into statement text, as an identifier can't be
// passed as a parameter.
std::string admin(DB_CONTEXT* ctx)
{
    std::string schema;
    if (db_lower_identifier(ctx->admin_schema[0] != '\0' ? ctx->admin_schema : "zyl", &schema) !=
        0)
        schema = "zyl";
    return schema;
}

bool is_null(const PGresult* r, int row, int column)
{
    return PQgetisnull(r, row, column) != 0;
}

// Parses the text form of a value, so results must have been requested in text format. The 64-bit
// parse is narrowed to 32 bits, which keeps the low bits of larger numbers.
int32_t int_value(const PGresult* r, int row, int column, int32_t when_null)
{
    return is_null(r, row, column)
               ? when_null
               : static_cast<int32_t>(std::strtoll(PQgetvalue(r, row, column), nullptr, 10));
}

double double_value(const PGresult* r, int row, int column)
{
    return is_null(r, row, column) ? 0.0 : std::strtod(PQgetvalue(r, row, column), nullptr);
}

// A null becomes an empty string, and a value longer than the buffer is cut to size - 1
// characters; the output is terminated either way.
void text_value(const PGresult* r, int row, int column, char* out, size_t size)
{
    std::snprintf(out, size, "%s", is_null(r, row, column) ? "" : PQgetvalue(r, row, column));
}

}  // namespace

namespace {

// Builds "database.owner.table", or "owner.table" when the database is empty, the form
// db_get_access_info_table splits again.
std::string qualified(const char* database, const char* owner, const char* table)
{
    std::string name;
    if (database[0] != '\0')
        name = std::string(database) + ".";
    return name + owner + "." + table;
}

/* The privileges has_table_privilege() gives the current user on owner.table; 0 when the
 * table does not exist. */
int table_privileges(DB_CONTEXT* ctx, DB_STREAM* stream, const char* owner, const char* table,
                     int32_t* mask)
{
    DbTextQuery q;
    // Each granted action adds its own bit, so SELECT and INSERT alone give 2 + 8 = 10. The names
    // are lowered because the catalog holds these tables under lower-case names.
    q.sql =
        "SELECT CASE WHEN has_table_privilege(c.oid, 'SELECT') THEN 2 ELSE 0 END"
        " + CASE WHEN has_table_privilege(c.oid, 'UPDATE') THEN 4 ELSE 0 END"
        " + CASE WHEN has_table_privilege(c.oid, 'INSERT') THEN 8 ELSE 0 END"
        " + CASE WHEN has_table_privilege(c.oid, 'DELETE') THEN 16 ELSE 0 END"
        " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
        " WHERE n.nspname = lower($1) AND c.relname = lower($2)";
    q.params = {owner, table};
    PgResult r;
    const int code = db_query_params(ctx, stream, q, &r);
    if (code != 0)
        return code;
    *mask = PQntuples(r.get()) > 0 ? int_value(r.get(), 0, 0, 0) : 0;
    return 0;
}

}  // namespace

// The text already ends in a WHERE condition, so callers append " AND ..." or " ORDER BY ..."
// directly. The join on srid means a layer without a matching spatial reference row is not
// returned.
std::string db_layer_select_head(DB_CONTEXT* ctx)
{
    const std::string a = admin(ctx);
    return std::string("SELECT ") + kDbLayerColumns + " FROM " + a + ".zyl_layers ly, " + a +
           ".zyl_spatial_references sr WHERE ly.srid = sr.srid";
}

DbTextQuery db_layer_query_by_id(DB_CONTEXT* ctx, int32_t layer_id)
{
    DbTextQuery q;
    q.sql = db_layer_select_head(ctx) + " AND ly.layer_id = $1";
    q.params.push_back(std::to_string(layer_id));
    return q;
}

// The table condition is always added, while database, column and owner are left out when null or
// empty. Several layers can therefore match; the order by layer_id puts the lowest id in row 0,
// the row db_layer_get_info takes.
DbTextQuery db_layer_query_by_names(DB_CONTEXT* ctx, const char* database, const char* owner,
                                    const char* table, const char* column)
{
    DbTextQuery q;
    q.sql = db_layer_select_head(ctx);
    // The value is pushed before the placeholder is written, so the new size is its 1-based
    // number. With no database given, the table becomes $1 and a column after it $2. Upper-casing
    // both sides makes the match ignore case.
    auto add = [&q](const char* condition, const char* value) {
        q.params.push_back(value);
        q.sql += std::string(" AND upper(") + condition + ") = upper($" +
                 std::to_string(q.params.size()) + ")";
    };
    if (database != nullptr && database[0] != '\0')
        add("ly.database_name", database);
    add("ly.table_name", table != nullptr ? table : "");
    if (column != nullptr && column[0] != '\0')
        add("ly.spatial_column", column);
    if (owner != nullptr && owner[0] != '\0')
        add("ly.owner", owner);
    q.sql += " ORDER BY layer_id";
    return q;
}

// Runs one parameterised statement on the main connection. *out is assigned only on success; a
// failure, including a closed connection, is recorded on the context and stream before the code is
// returned.
int db_query_params(DB_CONTEXT* ctx, DB_STREAM* stream, const DbTextQuery& q, PgResult* out,
                    bool reads_only)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    DB_DBMS_ERROR rec{};
    int code;
    if (ctx->main == nullptr) {
        code = db_pq_error_to_dbms("08003", "the connection is closed", nullptr, &rec);
    } else {
        // These pointers refer to the strings inside q.params, so q must stay unchanged until the
        // round trip has ended.
        std::vector<const char*> values;
        for (const std::string& p : q.params)
            values.push_back(p.c_str());
        std::vector<PgResult> results;
        PqOptions opt;
        opt.may_write = false;
        opt.block_optional = reads_only;
        code = pq_round_trip(ctx->main.get(),
                             {[&q, &values](PGconn* c) {
                                 // No parameter types are given, so the server infers them from
                                 // the statement. The last 0 asks for text results, which
                                 // int_value and double_value depend on.
                                 return PQsendQueryParams(
                                     c, q.sql.c_str(), static_cast<int>(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0);
                             }},
                             opt, &results, &rec);
        if (code == 0)
            *out = std::move(results[0]);
    }
    if (code != 0)
        db_set_dbms_error(ctx, stream, rec);
    return code;
}

// Tries the statement through pq_run_kept first and repeats it through db_query_params if that
// fails. The first failure stays in the local record, so the caller sees an error only if the
// second run fails too.
int db_query_params_kept(DB_CONTEXT* ctx, DB_STREAM* stream, const DbTextQuery& q,
                         PgResult* out)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    // A closed connection goes straight to db_query_params, which builds and records the 08003
    // error.
    if (ctx->main == nullptr)
        return db_query_params(ctx, stream, q, out, true);
    std::vector<const char*> values;
    for (const std::string& p : q.params)
        values.push_back(p.c_str());
    PqOptions opt;
    opt.may_write = false;
    opt.block_optional = true;
    DB_DBMS_ERROR rec{};
    if (pq_run_kept(ctx->main.get(), q.sql, values, "zk", opt, out, &rec) == 0)
        return 0;
    /* whatever failed (a table or column changed under the kept plan, say), the text form
       gives the answer and the error that it always gave */
    return db_query_params(ctx, stream, q, out, true);
}

int db_layer_query_rows(DB_CONTEXT* ctx, DB_STREAM* stream, const DbTextQuery& q,
                        PgResult* out)
{
    const int code = db_query_params(ctx, stream, q, out);
    // A result with another column count would be read at wrong positions, so it is refused here.
    // The check holds for empty results too, since the field count doesn't depend on rows.
    if (code == 0 && PQnfields(out->get()) != kLayerColumnCount)
        return VX_DBMS_ERROR;
    return code;
}

// Fills the record from one row of a layers statement. An existing coordref is overwritten in
// place; a missing one is allocated and then belongs to the record, so the caller has to free it.
// The only failure is that allocation, before any other field is touched.
int db_layer_read_row(DB_CONTEXT* ctx, const PGresult* r, int row, LAYER* layer)
{
    if (layer->coordref == nullptr) {
        const int code = db_layer_new_coordref(&layer->coordref);
        if (code != 0)
            return code;
        db_ctx_set_coordref_ready(ctx, 1);
    }
    layer->layer_id = int_value(r, row, kLayerId, 0);
    text_value(r, row, kDescription, layer->description, sizeof layer->description);
    layer->gsize1 = double_value(r, row, kGsize1);
    layer->gsize2 = double_value(r, row, kGsize2);
    layer->gsize3 = double_value(r, row, kGsize3);
    layer->envelope.minx = double_value(r, row, kMinx);
    layer->envelope.miny = double_value(r, row, kMiny);
    layer->envelope.maxx = double_value(r, row, kMaxx);
    layer->envelope.maxy = double_value(r, row, kMaxy);
    // The round trip through a signed value keeps the top bit: "2147483648" narrows to -2147483648
    // and the cast turns it back into 0x80000000.
    layer->eflags = static_cast<uint32_t>(int_value(r, row, kEflags, 0));
    layer->layer_mask = int_value(r, row, kLayerMask, 0);
    text_value(r, row, kDatabaseName, layer->database_name, sizeof layer->database_name);
    text_value(r, row, kTableName, layer->table_name, sizeof layer->table_name);
    text_value(r, row, kOwner, layer->owner, sizeof layer->owner);
    text_value(r, row, kSpatialColumn, layer->spatial_column, sizeof layer->spatial_column);
    layer->cdate = int_value(r, row, kCdate, 0);
    text_value(r, row, kLayerConfig, layer->layer_config, sizeof layer->layer_config);
    layer->optimal_array_size = int_value(r, row, kOptimalArraySize, 0);
    layer->stats_date = int_value(r, row, kStatsDate, 0);
    layer->minimum_id = int_value(r, row, kMinimumId, 0);
    // Null and a stored 0 both end up as 1, so a record read here never carries a minimum id of 0.
    if (layer->minimum_id == 0)
        layer->minimum_id = 1;
    layer->base_layer_id = int_value(r, row, kBaseLayerId, 0);
    // kFalsex is 21, so the last of the nine columns read is 21 + 8 = 29, which is kSrid.
    db_coordref_read_row(r, row, kFalsex, layer->coordref);
    return 0;
}

// Reads nine consecutive columns starting at first, so any statement that selects them in this
// order can use it, wherever they stand in its select list.
void db_coordref_read_row(const PGresult* r, int row, int first, COORDREF* cr)
{
    /* falsex, falsey, xyunits, falsez, zunits, falsem, munits, srtext, srid */
    cr->falsex = double_value(r, row, first);
    cr->falsey = double_value(r, row, first + 1);
    cr->xyunits = double_value(r, row, first + 2);
    cr->falsez = double_value(r, row, first + 3);
    cr->zunits = double_value(r, row, first + 4);
    cr->falsem = double_value(r, row, first + 5);
    cr->munits = double_value(r, row, first + 6);
    // The text is skipped when the record has no buffer for it. A buffer that is present must hold
    // DB_COORDREF_TEXT_SIZE bytes, as that size is assumed here.
    if (cr->description != nullptr)
        text_value(r, row, first + 7, cr->description, DB_COORDREF_TEXT_SIZE);
    cr->srid = int_value(r, row, first + 8, 0);
    // Has to come last, because it works on the record whose offsets and units were set just
    // above.
    db_coordref_compute_rounding(cr);
}

// Reads the first matching row into a scratch record and hands it on. With to_cache the cache
// stores it and target is passed through to it; otherwise *target must already point to a record,
// which is filled by db_layer_copy_record.
int db_layer_get_info(DB_CONTEXT* ctx, DB_STREAM* stream, const DbTextQuery& q, LAYER** target,
                      int32_t mode, int32_t to_cache)
{
    PgResult r;
    int code = db_layer_query_rows(ctx, stream, q, &r);
    if (code != 0)
        return code;
    if (PQntuples(r.get()) == 0)
        return VX_LAYER_NOT_FOUND;
    LAYER scratch{};
    code = db_layer_new_coordref(&scratch.coordref);
    if (code != 0)
        return code;
    code = db_layer_read_row(ctx, r.get(), 0, &scratch);
    if (code == 0) {
        if (to_cache)
            code = db_layer_cache_store(ctx, stream, &scratch, target, mode);
        else
            db_layer_copy_record(&scratch, *target);
    }
    // Released on success and failure alike, so neither the cache nor the copied record may keep
    // the scratch coordref pointer.
    QmCoordRefFree(scratch.coordref);
    return code;
}

// Answers from the cheapest source that knows the table: the loaded layer scan, then ownership,
// then the server's catalog. An empty mask is reported as VX_NO_PERMISSIONS, whether the table is
// missing or nothing is granted.
int db_get_access_info_table(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table,
                             int32_t* mask)
{
    *mask = 0;
    char user[DB_NAME_BUFFER] = "";
    int code = DB_instance_get_current_user(ctx, user);
    if (code != 0)
        return code;
    DB_SPLIT_NAME n;
    code = db_split_table_name(ctx, table, user, &n);
    if (code != 0)
        return code;
    // The scan is consulted only once its masks are complete, which loaded marks. A table found
    // there is settled even with mask 0, and no query follows; a name without a database is looked
    // up under the current one.
    if (ctx->layer_scan != nullptr && ctx->layer_scan->loaded &&
        db_layer_scan_lookup_privileges(ctx, n.database[0] != '\0' ? n.database
                                                                    : ctx->current_database,
                                        n.owner, n.table, mask) != 0)
        return *mask == 0 ? VX_NO_PERMISSIONS : 0;
    if (db_name_compare(ctx, n.owner, user) == 0) {
        *mask = kAllPrivileges;
        return 0;
    }
    /* Only the connection's own database can be read. */
    if (n.database[0] != '\0' && db_name_compare(ctx, n.database, ctx->current_database) != 0)
        return VX_NO_PERMISSIONS;
    code = table_privileges(ctx, stream, n.owner, n.table, mask);
    if (code != 0)
        return code;
    return *mask == 0 ? VX_NO_PERMISSIONS : 0;
}

// Combines the rights on the business table and on the feature table f<layer_id>; only actions
// allowed on both remain. With 30 on the first and 2 on the second the layer gets 2. SELECT on the
// business table is required, and layer->privileges keeps its old value on any failure.
int db_layer_get_privileges(DB_CONTEXT* ctx, DB_STREAM* stream, LAYER* layer)
{
    int32_t business = 0;
    const std::string table = qualified(layer->database_name, layer->owner, layer->table_name);
    int code = db_get_access_info_table(ctx, stream, table.c_str(), &business);
    if (code == 0 && (business & kSelect) == 0)
        code = VX_NO_PERMISSIONS;
    int32_t privileges = business;
    // A failed look-up above skips this block, so the first error is the one returned.
    if (code == 0 && (layer->eflags & kExternalStorage) == 0) {
        const std::string feature =
            qualified(layer->database_name, layer->owner,
                      std::string("f").append(std::to_string(layer->layer_id)).c_str());
        int32_t feature_mask = 0;
        code = db_get_access_info_table(ctx, stream, feature.c_str(), &feature_mask);
        privileges &= feature_mask;
    }
    if (code == 0) {
        // A view layer can at most be read: 30 & 2 leaves 2.
        if (layer->eflags & kViewLayer)
            privileges &= kSelect;
        layer->privileges = privileges;
    }
    // Reached on the failure paths too, so every look-up is paired with a release.
    db_table_privileges_release(ctx);
    return code;
}

void db_table_privileges_release(DB_CONTEXT*)
{
    /* nothing is held between privilege look-ups on this DBMS */
}

int db_find_srid_by_coordref(DB_CONTEXT* ctx, const COORDREF* cr, int32_t* srid)
{
    if (ctx == nullptr || cr == nullptr || srid == nullptr)
        return VX_INVALID_POINTER;
    auto number = [](double v) {
        char buf[40];
        // Seventeen significant digits reproduce a double exactly, which the equality tests in the
        // statement need; fewer digits could miss a row that was stored from the same value.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
    };
    DbTextQuery q;
    // All seven numbers and the text must match exactly. A null or empty description is searched
    // as "UNKNOWN", and if several rows are equal the lowest srid is returned. Without a match
    // *srid is left alone.
    q.sql = "SELECT srid FROM " + admin(ctx) +
            ".zyl_spatial_references WHERE falsex = $1 AND falsey = $2 AND xyunits = $3 AND "
            "falsez = $4 AND zunits = $5 AND falsem = $6 AND munits = $7 AND srtext = $8 "
            "ORDER BY srid";
    q.params = {number(cr->falsex), number(cr->falsey), number(cr->xyunits),
                number(cr->falsez), number(cr->zunits), number(cr->falsem),
                number(cr->munits),
                cr->description != nullptr && cr->description[0] != '\0' ? cr->description
                                                                           : "UNKNOWN"};
    PgResult r;
    const int code = db_query_params(ctx, nullptr, q, &r);
    if (code != 0)
        return code;
    if (PQntuples(r.get()) == 0)
        return VX_OPERATION_FAILED;
    *srid = int_value(r.get(), 0, 0, 0);
    return 0;
}

// Gives the current layer's definition with its envelope widened by what the stream has edited.
// Only the caller's copy is widened; the layers table isn't written.
int DB_layer_update_extent(DB_STREAM* stream, LAYER* out)
{
    if (out == nullptr || stream == nullptr || stream->current_layer == nullptr ||
        stream->current_layer->layer_id == 0)
        return VX_OPERATION_FAILED;
    LAYER* layer = nullptr;
    // The specific code of a failed look-up is replaced by VX_OPERATION_FAILED. The record found
    // is then copied by assignment, so out shares its coordref pointer and must not free it.
    if (DB_layer_get_info(stream->context, stream, stream->current_layer->layer_id, &layer) != 0)
        return VX_OPERATION_FAILED;
    *out = *layer;
    return db_layer_widen_extent(&out->envelope, stream->edit_envelope);
}

// Lists the layers whose base_layer_id is the given id, in ascending order. Both outputs are
// cleared first, so after a later failure they read as an empty list. On success the caller owns
// the array and releases it with free().
int DB_view_layer_get_ids(DB_CONTEXT* ctx, int32_t base_layer_id, int32_t* count, int32_t** ids)
{
    if (ctx == nullptr || count == nullptr || ids == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    *ids = nullptr;
    try {
        DbTextQuery q;
        q.sql = "SELECT layer_id FROM " + admin(ctx) +
                ".zyl_layers WHERE base_layer_id = $1 ORDER BY layer_id";
        q.params = {std::to_string(base_layer_id)};
        PgResult r;
        const int code = db_query_params(ctx, nullptr, q, &r);
        if (code != 0)
            return code;
        const int rows = PQntuples(r.get());
        // At least 10 entries are allocated, so an empty result still yields a non-null array: 3
        // rows get 10 slots, 12 rows get 12. Only *count tells how many are filled.
        auto* out = static_cast<int32_t*>(std::calloc(rows > 10 ? rows : 10, sizeof(int32_t)));
        if (out == nullptr)
            return VX_OUT_OF_SVMEM;
        for (int i = 0; i < rows; ++i)
            out[i] = int_value(r.get(), i, 0, 0);
        *count = rows;
        *ids = out;
        return 0;
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

namespace {

/* A privilege row's action word as a mask bit; 0 for others. */
int32_t action_bit(const char* action)
{
    // The bits must agree with those in table_privileges, and the words with the VALUES list in
    // collect_privileges, since the comparison is case-sensitive.
    static const struct {
        const char* word;
        int32_t bit;
    } kActions[] = {{"SELECT", 2}, {"UPDATE", 4}, {"INSERT", 8}, {"DELETE", 0x10}};
    for (const auto& a : kActions)
        if (std::strcmp(a.word, action) == 0)
            return a.bit;
    return 0;
}

/* The record that a table of a layer belongs to; feature tables by their layer id. */
int32_t scan_find(DB_CONTEXT* ctx, const LAYER_SCAN& scan, const char* database,
                  const char* owner, const char* table, bool feature)
{
    // The first match wins. Masks from the server are stored and later looked up through this same
    // search, so two layers on one business table both use the mask kept at the first of them.
    for (uint32_t k = 0; k < scan.count; ++k) {
        const LAYER& l = scan.layers[k];
        if (db_name_compare(ctx, l.owner, owner) != 0 ||
            db_name_compare(ctx, l.database_name, database) != 0)
            continue;
        if (feature
                ? db_name_compare(ctx, std::string("f").append(std::to_string(l.layer_id)).c_str(),
                                  table) == 0
                : db_name_compare(ctx, l.table_name, table) == 0)
            return static_cast<int32_t>(k);
    }
    return -1;
}

/* The privileges of the current user on every layer table of the connection's database that
 * another user owns: one row per table and granted action. */
int collect_privileges(DB_CONTEXT* ctx, LAYER_SCAN* scan, const char* database,
                       const char* user)
{
    const std::string a = admin(ctx);
    DbTextQuery q;
    // UNION removes repeated tables, and the catalog joins drop those that don't exist. The cross
    // join tries four actions per table, so a table with SELECT and UPDATE returns two rows and
    // one without rights returns none.
    q.sql = "SELECT g.kind, g.name, g.owner, p.action FROM (SELECT 'F' AS kind, g_table_name "
            "AS name, g_table_schema AS owner FROM " + a + ".zyl_geometry_columns WHERE "
            "upper(f_table_catalog) = upper($1) AND upper(f_table_schema) <> upper($2) "
            "UNION SELECT 'B', f_table_name, f_table_schema FROM " + a + ".zyl_geometry_columns "
            "WHERE upper(f_table_catalog) = upper($1) AND upper(f_table_schema) <> upper($2)) g "
            "JOIN pg_catalog.pg_namespace n ON n.nspname = lower(g.owner) "
            "JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relname = lower(g.name) "
            "CROSS JOIN (VALUES ('SELECT'), ('UPDATE'), ('INSERT'), ('DELETE')) p(action) "
            "WHERE has_table_privilege(c.oid, p.action)";
    q.params = {database, user};
    PgResult r;
    const int code = db_query_params(ctx, nullptr, q, &r);
    if (code != 0)
        return code;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        const bool feature = PQgetvalue(r.get(), row, 0)[0] == 'F';
        // A table registered in the geometry columns may have no record in the scan; its rows are
        // skipped.
        const int32_t k = scan_find(ctx, *scan, database, PQgetvalue(r.get(), row, 2),
                                    PQgetvalue(r.get(), row, 1), feature);
        if (k < 0)
            continue;
        // Rows for one table are merged by OR, so SELECT and UPDATE rows add up to 2 | 4 = 6 in
        // whatever order they arrive.
        auto& masks = feature ? scan->feature_privileges : scan->business_privileges;
        masks[static_cast<size_t>(k)] |= action_bit(PQgetvalue(r.get(), row, 3));
    }
    return 0;
}

constexpr uint32_t kScanGrowth = 100;

}  // namespace

// Compares bytes, so case matters here, unlike in the statements that use upper(). It only decides
// the scan's order.
int db_layer_compare_database(const LAYER* a, const LAYER* b)
{
    return std::strcmp(a->database_name, b->database_name);
}

// Ends the scan and frees the coordrefs it owns; calling it without a scan does nothing. The whole
// vector is walked rather than count records, so spare slots, whose coordref is null, are met when
// loading stopped early.
void db_layer_scan_release(DB_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->layer_scan == nullptr)
        return;
    for (LAYER& l : ctx->layer_scan->layers)
        if (l.coordref != nullptr)
            QmCoordRefFree(l.coordref);
    delete ctx->layer_scan;
    ctx->layer_scan = nullptr;
}

// Returns 1 when the table belongs to a scanned layer, with its mask, which may be 0, and 0 when
// it is unknown, leaving *mask as it was. Business table names are tried before feature table
// names.
int db_layer_scan_lookup_privileges(DB_CONTEXT* ctx, const char* database, const char* owner,
                                    const char* table, int32_t* mask)
{
    const LAYER_SCAN* scan = ctx->layer_scan;
    if (scan == nullptr)
        return 0;
    int32_t k = scan_find(ctx, *scan, database, owner, table, false);
    if (k >= 0) {
        *mask = scan->business_privileges[static_cast<size_t>(k)];
        return 1;
    }
    k = scan_find(ctx, *scan, database, owner, table, true);
    if (k >= 0) {
        *mask = scan->feature_privileges[static_cast<size_t>(k)];
        return 1;
    }
    return 0;
}

// Sorts the records by database and then fills both mask arrays. The layers vector must already be
// trimmed to count and the masks still be 0: only the records move, and masks are assigned
// afterwards by final position.
int db_layer_scan_load_privileges(DB_CONTEXT* ctx)
{
    LAYER_SCAN* scan = ctx->layer_scan;
    char user[DB_NAME_BUFFER] = "", current[DB_NAME_BUFFER] = "";
    int code = DB_instance_get_current_user(ctx, user);
    if (code == 0)
        code = DB_database_get_current(ctx, current);
    if (code != 0)
        return code;
    /* records and their masks are sorted together */
    std::vector<uint32_t> order(scan->count);
    for (uint32_t k = 0; k < scan->count; ++k)
        order[k] = k;
    // Stability keeps the statement's order inside each database, so layers read by ascending
    // layer_id stay that way there.
    std::stable_sort(order.begin(), order.end(), [scan](uint32_t a, uint32_t b) {
        return db_layer_compare_database(&scan->layers[a], &scan->layers[b]) < 0;
    });
    // The copies carry the same coordref pointers. After the swap the old vector is dropped
    // without freeing them, so each still has one owner in the scan.
    std::vector<LAYER> sorted;
    sorted.reserve(scan->count);
    for (uint32_t k : order)
        sorted.push_back(scan->layers[k]);
    scan->layers.swap(sorted);
    // The server is asked only if some layer of the current database has another owner; a user who
    // sees just their own layers costs no query.
    bool others_here = false;
    for (uint32_t k = 0; k < scan->count; ++k) {
        const LAYER& l = scan->layers[k];
        const bool here = db_name_compare(ctx, l.database_name, current) == 0;
        if (here && db_name_compare(ctx, l.owner, user) == 0) {
            scan->business_privileges[k] = scan->feature_privileges[k] = kAllPrivileges;
        } else if (here) {
            others_here = true;
        }
    }
    /* only the connection's own database can be read: other databases' layers keep 0 */
    return others_here ? collect_privileges(ctx, scan, current, user) : 0;
}

// Copies out the next record and moves on. The scan must exist. Reaching its end releases it, so
// further calls in db_layer_scan_fetch find no scan and return VX_STREAM_FINISHED again.
int db_layer_scan_next(DB_CONTEXT* ctx, LAYER* layer)
{
    LAYER_SCAN* scan = ctx->layer_scan;
    if (scan->next >= scan->count) {
        db_layer_scan_release(ctx);
        return VX_STREAM_FINISHED;
    }
    int32_t ready = 0;
    // The caller's record needs its own coordref before the copy, as the scan frees its own at the
    // end. Failing to allocate one ends the whole scan.
    if (layer->coordref == nullptr) {
        const int code = db_layer_new_coordref(&layer->coordref);
        if (code != 0) {
            db_layer_scan_release(ctx);
            return code;
        }
        ready = 1;
    }
    db_layer_copy_record(&scan->layers[scan->next], layer);
    db_ctx_set_coordref_ready(ctx, ready);
    // The position advances before the layer's privileges are checked, so a layer refused with
    // VX_NO_PERMISSIONS is not returned again by the next call.
    scan->next += 1;
    return 0;
}

// A statement starts a new scan, replacing any running one; null continues the current scan. All
// rows are loaded at once, so later calls read from memory.
int db_layer_scan_fetch(DB_CONTEXT* ctx, const char* statement, LAYER* layer)
{
    if (statement != nullptr) {
        db_layer_scan_release(ctx);
        // Hung on the context straight away, so that every failure below can clean up through
        // db_layer_scan_release.
        ctx->layer_scan = new LAYER_SCAN();
        DbTextQuery q;
        q.sql = statement;
        PgResult r;
        int code = db_layer_query_rows(ctx, nullptr, q, &r);
        const int rows = code == 0 ? PQntuples(r.get()) : 0;
        if (code == 0 && rows == 0)
            code = VX_STREAM_FINISHED;
        LAYER_SCAN* scan = ctx->layer_scan;
        for (int row = 0; code == 0 && row < rows; ++row) {
            // The three arrays grow together in steps of 100 so that one index serves them all.
            // With 250 rows they grow at 0, 100 and 200 to 300 slots.
            if (scan->count % kScanGrowth == 0) {
                const size_t size = scan->count + kScanGrowth;
                scan->layers.resize(size, LAYER{});
                scan->business_privileges.resize(size, 0);
                scan->feature_privileges.resize(size, 0);
            }
            code = db_layer_read_row(ctx, r.get(), row, &scan->layers[scan->count]);
            if (code == 0)
                scan->count += 1;
        }
        if (code == 0) {
            // Cuts the unused slots, 300 down to 250 in that case; the mask arrays keep their
            // spare zeros. The sort that follows expects exactly count records.
            scan->layers.resize(scan->count);
            code = db_layer_scan_load_privileges(ctx);
        }
        if (code != 0) {
            db_layer_scan_release(ctx);
            return code;
        }
        // Set only after the masks are filled and before the first layer is returned, because the
        // privilege check below reads them through this flag.
        scan->loaded = 1;
    } else if (ctx->layer_scan == nullptr) {
        return VX_STREAM_FINISHED;
    }
    const int code = db_layer_scan_next(ctx, layer);
    if (code != 0)
        return code;
    // The record is already filled when this fails, and the scan stays open, so a caller can skip
    // a layer it may not read and ask for the next.
    return db_layer_get_privileges(ctx, nullptr, layer);
}

// Only first == 1 starts over; any other value continues. A new scan reads every layer by
// ascending id, which becomes the order within each database.
int db_layer_scan(DB_CONTEXT* ctx, int32_t first, LAYER* layer)
{
    if (first != 1)
        return db_layer_scan_fetch(ctx, nullptr, layer);
    const std::string statement = db_layer_select_head(ctx) + " ORDER BY layer_id";
    return db_layer_scan_fetch(ctx, statement.c_str(), layer);
}

ZYL_BEGIN_DECLS

int DB_layer_first(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    // Starting a scan allocates with new and grows strings and vectors, all of which can throw, so
    // the work runs inside db_guard rather than directly in this C-callable function.
    return db_guard([&]() -> int { return db_layer_scan(ctx, 1, layer); });
}

int DB_layer_next(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    // Without an earlier DB_layer_first, or after the scan has ended, this yields
    // VX_STREAM_FINISHED.
    return db_guard([&]() -> int { return db_layer_scan(ctx, 0, layer); });
}

ZYL_END_DECLS
