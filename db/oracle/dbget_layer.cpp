/*
 * db/oracle/dbget_layer.cpp
 *    Layer records read from the layers table, the layer scan, privileges, srid look-up,
 *    extent widening and view layers; this library's part of the shared layer cache.
 *
 * INTERFACE ROUTINES
 *    db_layer_select_head, db_layer_query_by_id, db_layer_query_by_names, db_layer_get_info,
 *    db_layer_scan_fetch, db_layer_scan_release, db_get_access_info_table,
 *    db_table_privileges_release, db_layer_get_privileges, db_find_srid_by_coordref,
 *    DB_layer_first, DB_layer_next, DB_layer_update_extent, DB_view_layer_get_ids,
 *    db_ctx_get_layer_cache, db_layer_change_stamp, db_layer_read_by_id,
 *    db_layer_read_by_names, db_layer_cache_same_name, db_layer_cache_upper,
 *    db_layer_cache_split_table, db_layer_cache_set_stream_layer
 */
#include "db/oracle/dbget_layer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "common/zylmisc.h"
#include "db/common/dblayer_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "db/oracle/dbtable_priv.h"
#include "vx_codes.h"

namespace {

// The sum of the four bits the privilege statement adds up: 2 for SELECT, 4 for UPDATE, 8 for
// INSERT and 16 for DELETE, so 2 + 4 + 8 + 16 = 30. A change to one of those weights has to be
// made here too.
constexpr int32_t kAllPrivileges = 30;
constexpr int32_t kSelect = 2;
// Set in a layer's eflags when it has no feature table whose privileges need checking;
// db_layer_get_privileges then looks at the business table alone.
constexpr uint32_t kExternalStorage = 0x8000000;
// Set in a layer's eflags for a view layer, whose privileges are cut down to SELECT.
constexpr uint32_t kViewLayer = 0x20000000;

// Points the statement's output columns at the fields of *r and its indicators. Fetches write
// through these addresses, so the row must stay where it is for as long as the statement is
// executed or fetched. Columns count from 0 in the list and from 1 in the statement.
int define_row(DB_SDA* sda, DbLayerRow* r)
{
    const DbLayerRowColumns columns = db_layer_row_columns(r);
    for (int32_t i = 0; i < DB_LAYER_COLUMNS; ++i) {
        const DbLayerColumn& c = columns.column[i];
        const int rc = db_sda_define_by_pos(sda, i + 1, c.buffer, c.size, c.type, &r->indicators[i],
                                            nullptr, nullptr);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// The column is the zero-based place in db_layer_row_columns, not the define position: description
// is column 1 here and position 2 in the statement. An indicator of -1 marks a NULL, in which case
// the field's own content is not to be used.
bool is_null(const DbLayerRow& r, int32_t column)
{
    return r.indicators[column] == -1;
}

// Cuts a text that is too long to size - 1 characters and still terminates it, so a database
// column wider than the record's field cannot overrun it.
void copy_text(char* out, size_t size, const char* in)
{
    std::snprintf(out, size, "%s", in);
}

} // namespace

// The order of this list is a contract with two other places: the select list kDbLayerColumns,
// which is matched by position, and the column numbers given to is_null in db_layer_row_to_layer
// (1, 11, 16 to 19 and 28). Inserting or moving an entry means changing both of them as well.
DbLayerRowColumns db_layer_row_columns(DbLayerRow* r)
{
    return DbLayerRowColumns{{
        {&r->layer_id, 4, DB_ORA_INTEGER},
        {r->description, sizeof r->description, DB_ORA_STRING},
        {&r->gsize[0], 8, DB_ORA_FLOAT},
        {&r->gsize[1], 8, DB_ORA_FLOAT},
        {&r->gsize[2], 8, DB_ORA_FLOAT},
        {&r->envelope[0], 8, DB_ORA_FLOAT},
        {&r->envelope[1], 8, DB_ORA_FLOAT},
        {&r->envelope[2], 8, DB_ORA_FLOAT},
        {&r->envelope[3], 8, DB_ORA_FLOAT},
        {&r->eflags, 4, DB_ORA_INTEGER},
        {&r->layer_mask, 4, DB_ORA_INTEGER},
        {r->database_name, sizeof r->database_name, DB_ORA_STRING},
        {r->table_name, sizeof r->table_name, DB_ORA_STRING},
        {r->owner, sizeof r->owner, DB_ORA_STRING},
        {r->spatial_column, sizeof r->spatial_column, DB_ORA_STRING},
        {&r->cdate, 4, DB_ORA_INTEGER},
        {r->layer_config, sizeof r->layer_config, DB_ORA_STRING},
        {&r->optimal_array_size, 4, DB_ORA_INTEGER},
        {&r->stats_date, 4, DB_ORA_INTEGER},
        {&r->minimum_id, 4, DB_ORA_INTEGER},
        {&r->base_layer_id, 4, DB_ORA_INTEGER},
        {&r->coordref[0], 8, DB_ORA_FLOAT},
        {&r->coordref[1], 8, DB_ORA_FLOAT},
        {&r->coordref[2], 8, DB_ORA_FLOAT},
        {&r->coordref[3], 8, DB_ORA_FLOAT},
        {&r->coordref[4], 8, DB_ORA_FLOAT},
        {&r->coordref[5], 8, DB_ORA_FLOAT},
        {&r->coordref[6], 8, DB_ORA_FLOAT},
        {r->srtext, sizeof r->srtext, DB_ORA_STRING},
        {&r->srid, 4, DB_ORA_INTEGER},
    }};
}

// Turns a fetched row into a LAYER. The caller must have given layer->coordref a COORDREF
// beforehand, since its fields are written through the pointer. NULL texts become empty strings,
// and a NULL array size or statistics date becomes 0.
void db_layer_row_to_layer(const DbLayerRow& r, LAYER* layer)
{
    layer->layer_id = r.layer_id;
    copy_text(layer->description, sizeof layer->description, is_null(r, 1) ? "" : r.description);
    layer->gsize1 = r.gsize[0];
    layer->gsize2 = r.gsize[1];
    layer->gsize3 = r.gsize[2];
    layer->envelope.minx = r.envelope[0];
    layer->envelope.miny = r.envelope[1];
    layer->envelope.maxx = r.envelope[2];
    layer->envelope.maxy = r.envelope[3];
    layer->eflags = static_cast<uint32_t>(r.eflags);
    layer->layer_mask = r.layer_mask;
    copy_text(layer->database_name, sizeof layer->database_name,
              is_null(r, 11) ? "" : r.database_name);
    copy_text(layer->table_name, sizeof layer->table_name, r.table_name);
    copy_text(layer->owner, sizeof layer->owner, r.owner);
    copy_text(layer->spatial_column, sizeof layer->spatial_column, r.spatial_column);
    layer->cdate = r.cdate;
    copy_text(layer->layer_config, sizeof layer->layer_config,
              is_null(r, 16) ? "" : r.layer_config);
    layer->optimal_array_size = is_null(r, 17) ? 0 : r.optimal_array_size;
    layer->stats_date = is_null(r, 18) ? 0 : r.stats_date;
    // Ids start at 1 here: a NULL and a stored 0 both give 1, while a stored 500 stays 500.
    layer->minimum_id = is_null(r, 19) || r.minimum_id == 0 ? 1 : r.minimum_id;
    layer->base_layer_id = r.base_layer_id;
    // The row carries no privileges; they stay 0 until db_layer_get_privileges has succeeded for
    // the layer.
    layer->privileges = 0;
    COORDREF* cr = layer->coordref;
    cr->falsex = r.coordref[0];
    cr->falsey = r.coordref[1];
    cr->xyunits = r.coordref[2];
    cr->falsez = r.coordref[3];
    cr->zunits = r.coordref[4];
    cr->falsem = r.coordref[5];
    cr->munits = r.coordref[6];
    cr->srid = r.srid;
    // The srtext is copied only when the COORDREF has a text buffer, which must hold
    // DB_COORDREF_TEXT_SIZE bytes.
    if (cr->description != nullptr)
        copy_text(cr->description, DB_COORDREF_TEXT_SIZE, is_null(r, 28) ? "" : r.srtext);
}

namespace {

/* The statement prepared (a stream's failure recorded in the stream) and its values bound. */
int prepare(DB_STREAM* stream, DB_SDA* sda, const DbLayerQuery& q)
{
    int rc = stream != nullptr ? db_stream_prepare_stmt(stream, sda, q.sql.c_str())
                               : db_sda_prepare_stmt(sda, q.sql.c_str());
    // Value i goes to position i + 1, which matches the :v1, :v2 numbering of the query builders.
    // The bind takes the address of the string's own characters, so q must outlive the execution;
    // the size counts the terminating zero.
    for (size_t i = 0; rc == 0 && i < q.values.size(); ++i)
        rc = db_sda_bind_by_pos(
            sda, static_cast<int32_t>(i + 1), const_cast<char*>(q.values[i].c_str()),
            static_cast<int32_t>(q.values[i].size() + 1), DB_ORA_STRING, nullptr, nullptr);
    return rc;
}

/* A failed execution or fetch: its error recorded in the stream, else the connection. */
int read_failure(DB_CONTEXT* ctx, DB_STREAM* stream, DB_SDA* sda, const char* what)
{
    // Taken from the statement first, while the caller's handle still exists, and then used for
    // both the trace and the recorded error.
    const DB_ORACLE_ERROR e = db_sda_oci_error(sda);
    db_debug("%s OCI Execute/Fetch error (%d).\n", what, e.native);
    db_set_dbms_error(ctx, stream, e);
    return VX_DBMS_ERROR;
}

// Asks the connection for its current user and falls back on the name kept in the context when
// that fails, so the privilege check still has a user to compare with the table's owner.
std::string current_user(DB_CONTEXT* ctx)
{
    char user[DB_CTX_NAME_SIZE] = "";
    if (DB_instance_get_current_user(ctx, user) != 0)
        return ctx->user_name;
    return user;
}

/* ---- the privilege statement the connection keeps ----
 * The names are checked identifiers, which PostgreSQL folds to lower case: the catalogue's
 * index of relation names finds the table (an upper() of the stored names would read all of
 * pg_class at every look-up). */

int prepare_privileges(DB_CONTEXT* ctx)
{
    // The statement lives in the context and is bound to buffers there as well. It is prepared
    // once; after that a look-up fills privilege_owner and privilege_table and executes it again,
    // with no new parse or bind.
    DB_SDA* sda = &ctx->privilege_sda;
    db_sda_init(ctx, sda);
    // Two binds although the text has four placeholders: :owner and :table_name each occur twice
    // and are bound once by name.
    sda->wanted_binds = 2;
    sda->wanted_defines = 1;
    // The relkind list admits tables, partitioned tables, views, materialized views and foreign
    // tables, which leaves out indexes and sequences. The weights make the mask: a table with
    // SELECT and INSERT granted gives 2 + 0 + 8 + 0 = 10.
    int rc = db_sda_prepare_stmt(
        sda,
        "SELECT (CASE WHEN pg_catalog.has_table_privilege(c.oid, 'SELECT') THEN 2 ELSE 0 END) + "
        "(CASE WHEN pg_catalog.has_table_privilege(c.oid, 'UPDATE') THEN 4 ELSE 0 END) + "
        "(CASE WHEN pg_catalog.has_table_privilege(c.oid, 'INSERT') THEN 8 ELSE 0 END) + "
        "(CASE WHEN pg_catalog.has_table_privilege(c.oid, 'DELETE') THEN 16 ELSE 0 END) "
        "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE c.relname IN (lower(:table_name), :table_name) "
        "AND n.nspname IN (lower(:owner), :owner) "
        "AND c.relkind IN ('r', 'p', 'v', 'm', 'f')");
    if (rc == 0)
        rc = db_sda_bind_by_name(sda, ":owner", ctx->privilege_owner, sizeof ctx->privilege_owner,
                                 DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(sda, ":table_name", ctx->privilege_table,
                                 sizeof ctx->privilege_table, DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(sda, 1, &ctx->privilege_mask, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                  nullptr);
    // A half-prepared statement is freed and reset and the ready flag is not set, so the next
    // look-up starts again from the beginning.
    if (rc != 0) {
        db_sda_free(sda);
        *sda = DB_SDA{};
        return rc;
    }
    db_ctx_set_access_stmt_ready(ctx, 1);
    return 0;
}

/* The mask the kept statement gives for the owner and table in the context's buffers. */
int table_mask(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table, int32_t* mask)
{
    // Prepared at the first need, and again after db_table_privileges_release has dropped it.
    if (!db_ctx_get_access_stmt_ready(ctx))
        if (const int rc = prepare_privileges(ctx); rc != 0)
            return rc;
    // Cleared so that the mask of the previous table cannot be taken for this one's.
    ctx->privilege_mask = 0;
    const int rc = db_sda_execute_stmt(&ctx->privilege_sda, 1, DB_EXEC_EXACT);
    // No row means the catalogue has no such table under that owner. That is a mask of 0 and not
    // an error at this level; db_get_access_info_table turns an empty total into
    // VX_NO_PERMISSIONS.
    if (rc == 0 || rc == DB_ORA_NO_DATA) {
        *mask = rc == 0 ? ctx->privilege_mask : 0;
        return 0;
    }
    // The error has to be copied out before the release on the next line, which frees the
    // statement it is read from. Dropping the statement makes the next look-up prepare a new one.
    const DB_ORACLE_ERROR e = db_sda_oci_error(&ctx->privilege_sda);
    db_table_privileges_release(ctx);
    db_debug("Error in db_get_access_info_table (%s)\n", table);
    db_ctx_set_dbms_error(ctx, e);
    if (stream != nullptr)
        db_stream_set_dbms_error(stream, e);
    return VX_DBMS_ERROR;
}

/* ---- the layer scan ---- */

} // namespace

// An open scan: the statement together with the row its defines write into. The two are allocated
// as one object so that the row's address holds from DB_layer_first through the later
// DB_layer_next calls.
struct DB_LAYER_SCAN {
    DB_SDA sda{};
    DbLayerRow row{};
};

// Deleter of the context's layer_scan pointer. The statement is freed before the memory that holds
// both it and its row.
void DbLayerScanFree::operator()(DB_LAYER_SCAN* scan) const
{
    if (scan == nullptr)
        return;
    db_sda_free(&scan->sda);
    delete scan;
}

// The join on srid brings the coordinate reference along with the layer, so a layer whose srid has
// no row in the references table is not found. The text ends inside the WHERE clause: callers may
// append " AND ..." or " ORDER BY ...".
std::string db_layer_select_head(DB_CONTEXT* ctx)
{
    char layers[DB_NAME_TEXT_SIZE];
    char refs[DB_NAME_TEXT_SIZE];
    db_layers_table_name(ctx, layers);
    db_spatial_references_table_name(ctx, refs);
    return std::string("SELECT ") + kDbLayerColumns + " FROM " + layers + " ly, " + refs +
           " sr WHERE ly.srid = sr.srid";
}

// The id travels as text and is bound as a string like the values of the query by names, which
// lets prepare treat both kinds of query alike.
DbLayerQuery db_layer_query_by_id(DB_CONTEXT* ctx, int32_t layer_id)
{
    DbLayerQuery q;
    q.sql = db_layer_select_head(ctx) + " AND ly.layer_id = :v1";
    q.values.push_back(std::to_string(layer_id));
    return q;
}

// A null or empty owner or column leaves its condition out and so matches any; the table condition
// is present even for a null table, which is compared as an empty text.
DbLayerQuery db_layer_query_by_names(DB_CONTEXT* ctx, const char* owner, const char* table,
                                     const char* column)
{
    DbLayerQuery q;
    q.sql = db_layer_select_head(ctx);
    // The value is pushed first, so the number of values is also the placeholder's number. With
    // table, column and owner given, they are :v1, :v2 and :v3; without a column the owner becomes
    // :v2, and the positions prepare binds still agree.
    auto add = [&q](const char* condition, const char* value) {
        q.values.push_back(value);
        q.sql += std::string(" AND ") + condition + " = :v" + std::to_string(q.values.size());
    };
    add("ly.table_name", table != nullptr ? table : "");
    if (column != nullptr && column[0] != '\0')
        add("ly.spatial_column", column);
    if (owner != nullptr && owner[0] != '\0')
        add("ly.owner", owner);
    q.sql += " ORDER BY layer_id";
    return q;
}

// Reads one layer through prepare, define_row and a single execution. With to_cache set the record
// goes to the shared cache, which answers through *target; otherwise *target must already point to
// a record that receives a copy. Privileges are not looked up here.
int db_layer_get_info(DB_CONTEXT* ctx, DB_STREAM* stream, const DbLayerQuery& q, LAYER** target,
                      int32_t mode, int32_t to_cache)
{
    ScopedSda sda(ctx, static_cast<int32_t>(q.values.size()), DB_LAYER_COLUMNS);
    // On the heap because a row with its description and srtext buffers is large for a stack
    // frame; it outlives the execution that fills it.
    auto row = std::make_unique<DbLayerRow>();
    int rc = prepare(stream, sda.get(), q);
    if (rc != 0)
        return rc;
    if ((rc = define_row(sda.get(), row.get())) != 0)
        return VX_DBMS_ERROR;
    rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA)
        return VX_LAYER_NOT_FOUND;
    if (rc != 0)
        return read_failure(ctx, stream, sda.get(), "db_layer_get_info");
    // The row is first built into a local record with a COORDREF of its own, so a failed read
    // leaves *target untouched.
    LAYER scratch{};
    if ((rc = db_layer_new_coordref(&scratch.coordref)) != 0)
        return rc;
    db_layer_row_to_layer(*row, &scratch);
    if (to_cache)
        rc = db_layer_cache_store(ctx, stream, &scratch, target, mode);
    else
        db_layer_copy_record(&scratch, *target);
    // Freed on both paths, whatever the store returned, so neither the cache nor the target may
    // hold on to the scratch record's coordref pointer.
    QmCoordRefFree(scratch.coordref);
    return rc;
}

// Resetting the pointer runs DbLayerScanFree. Calling it with no scan open does nothing.
void db_layer_scan_release(DB_CONTEXT* ctx)
{
    if (ctx != nullptr)
        ctx->layer_scan.reset();
}

// A statement text starts a new scan and gives its first row; a null statement gives the next row
// of the open one. The context holds one scan, so starting another ends the first.
int db_layer_scan_fetch(DB_CONTEXT* ctx, const char* statement, LAYER* layer)
{
    int rc = 0;
    if (statement != nullptr) {
        db_layer_scan_release(ctx);
        ctx->layer_scan.reset(new DB_LAYER_SCAN());
        DB_SDA* sda = &ctx->layer_scan->sda;
        db_sda_init(ctx, sda);
        sda->wanted_defines = DB_LAYER_COLUMNS;
        rc = db_sda_prepare_stmt(sda, statement);
        if (rc == 0 && define_row(sda, &ctx->layer_scan->row) != 0)
            rc = VX_DBMS_ERROR;
        if (rc == 0)
            rc = db_sda_execute_stmt(sda, 1, DB_EXEC_DEFAULT);
    } else if (ctx->layer_scan == nullptr) {
        // Reached by a next without a first, and by a next after the end, since the end of the
        // data closes the scan.
        return VX_STREAM_FINISHED;
    } else {
        rc = db_sda_fetch(&ctx->layer_scan->sda, 1);
    }
    // The end of the data, on the first row or a later one, closes the scan and also drops the
    // privilege statement that the rows' checks kept in use.
    if (rc == DB_ORA_NO_DATA) {
        db_layer_scan_release(ctx);
        db_table_privileges_release(ctx);
        return VX_STREAM_FINISHED;
    }
    if (rc != 0) {
        // The error is read from the scan's statement, so it must be recorded before the scan is
        // released.
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(&ctx->layer_scan->sda));
        db_layer_scan_release(ctx);
        return VX_DBMS_ERROR;
    }
    // A COORDREF the caller brought is reused from row to row; one is allocated only for a record
    // that has none.
    if (layer->coordref == nullptr) {
        if ((rc = db_layer_new_coordref(&layer->coordref)) != 0)
            return rc;
        db_ctx_set_coordref_ready(ctx, 1);
    }
    db_layer_row_to_layer(ctx->layer_scan->row, layer);
    // A layer the user may not read returns VX_NO_PERMISSIONS with the record filled in and the
    // scan still open, so the caller can go on with DB_layer_next to the layer after it.
    return db_layer_get_privileges(ctx, nullptr, layer);
}

// Works from the cheapest answer to the dearest: ownership, then global privileges, then the
// catalogue statement. *mask is 0 whenever an error is returned.
int db_get_access_info_table(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table, int32_t* mask)
{
    *mask = 0;
    const std::string user = current_user(ctx);
    char owner[32];
    char name[160];
    int rc = db_table_parse_name_with_default(ctx, table, user.c_str(), nullptr, owner, name);
    if (rc != 0)
        return rc;
    // The owner gets all four bits without a query, so this answer does not show that the table
    // exists. The comparison is exact, letter case included.
    if (user == owner) {
        *mask = kAllPrivileges;
        return 0;
    }
    int32_t global = 0;
    if ((rc = S_get_global_privileges(ctx, &global)) != 0)
        return rc;
    // The masked test asks for all four bits together: a global mask of 14 lacks DELETE (16) and
    // goes on to the table's own grants.
    if ((global & kAllPrivileges) == kAllPrivileges) {
        *mask = global;
        return 0;
    }
    // These buffers are the bound variables of the kept statement, so they must be filled before
    // table_mask executes it.
    copy_text(ctx->privilege_owner, sizeof ctx->privilege_owner, owner);
    copy_text(ctx->privilege_table, sizeof ctx->privilege_table, name);
    int32_t granted = 0;
    if ((rc = table_mask(ctx, stream, table, &granted)) != 0)
        return rc;
    *mask = granted | global;
    // Global and granted bits add up: global SELECT (2) and a granted UPDATE (4) give 6. A total
    // of 0 is reported as an error and not as an empty mask.
    return *mask == 0 ? VX_NO_PERMISSIONS : 0;
}

// May be called repeatedly, or with a null context; without a ready statement it does nothing.
// Clearing the flag is what makes table_mask prepare anew.
void db_table_privileges_release(DB_CONTEXT* ctx)
{
    if (ctx == nullptr || !db_ctx_get_access_stmt_ready(ctx))
        return;
    db_sda_free(&ctx->privilege_sda);
    ctx->privilege_sda = DB_SDA{};
    db_ctx_set_access_stmt_ready(ctx, 0);
}

// A layer's privileges are those held on both of its tables. SELECT on the business table is
// required before the feature table is looked at, and layer->privileges is written only on
// success.
int db_layer_get_privileges(DB_CONTEXT* ctx, DB_STREAM* stream, LAYER* layer)
{
    char business[DB_NAME_TEXT_SIZE];
    db_layer_business_table_name(layer, business);
    int32_t mask = 0;
    int rc = db_get_access_info_table(ctx, stream, business, &mask);
    if (rc == 0 && (mask & kSelect) == 0)
        rc = VX_NO_PERMISSIONS;
    if (rc == 0 && (layer->eflags & kExternalStorage) == 0) {
        char feature[DB_NAME_TEXT_SIZE];
        db_layer_feature_table_name(layer, feature, 1);
        int32_t feature_mask = 0;
        rc = db_get_access_info_table(ctx, stream, feature, &feature_mask);
        // Only bits held on both tables remain: 30 on the business table and 2 on the feature
        // table give 2.
        mask &= feature_mask;
    }
    if (rc == 0) {
        // A view layer is read-only here, even for a user with every privilege: 30 becomes 2.
        if (layer->eflags & kViewLayer)
            mask &= kSelect;
        layer->privileges = mask;
    }
    return rc;
}

// Finds a reference equal in all seven numbers and in its text. The numbers are compared for
// equality with no tolerance, so a falsex that differs in its last digit is another reference.
// *srid is set only when one is found.
int db_find_srid_by_coordref(DB_CONTEXT* ctx, const COORDREF* cr, int32_t* srid)
{
    if (ctx == nullptr || cr == nullptr || srid == nullptr)
        return VX_INVALID_POINTER;
    char refs[DB_NAME_TEXT_SIZE];
    db_spatial_references_table_name(ctx, refs);
    ScopedSda sda(ctx, 8, 1);
    int rc = db_sda_prepare_stmt(
        sda.get(), (std::string("select srid from ") + refs +
                    " where falsex = :falsex and falsey = :falsey and xyunits = :xyunits and "
                    "falsez = :falsez and zunits = :zunits and falsem = :falsem and munits = "
                    ":munits and srtext = :srtext ORDER BY srid")
                       .c_str());
    double values[7] = {cr->falsex, cr->falsey, cr->xyunits, cr->falsez,
                        cr->zunits, cr->falsem, cr->munits};
    const char* names[7] = {":falsex", ":falsey", ":xyunits", ":falsez",
                            ":zunits", ":falsem", ":munits"};
    for (int i = 0; rc == 0 && i < 7; ++i)
        rc =
            db_sda_bind_by_name(sda.get(), names[i], &values[i], 8, DB_ORA_FLOAT, nullptr, nullptr);
    // A missing or empty description is looked up as "UNKNOWN". The local string owns the bound
    // characters and has to live until the execution below.
    std::string text =
        cr->description != nullptr && cr->description[0] != '\0' ? cr->description : "UNKNOWN";
    if (rc == 0)
        rc = db_sda_bind_by_name(sda.get(), ":srtext", text.data(),
                                 static_cast<int32_t>(text.size() + 1), DB_ORA_STRING, nullptr,
                                 nullptr);
    int32_t found = 0;
    if (rc == 0)
        rc = db_sda_define_by_pos(sda.get(), 1, &found, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                  nullptr);
    if (rc != 0)
        return VX_DBMS_ERROR;
    rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
    // No match has a code of its own, VX_OPERATION_FAILED, so that callers can tell it from a
    // failed statement, VX_DBMS_ERROR.
    if (rc == DB_ORA_NO_DATA || rc == DB_ORA_NULL_FETCHED)
        return VX_OPERATION_FAILED;
    if (rc != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda.get()));
        return VX_DBMS_ERROR;
    }
    *srid = found;
    return 0;
}

/* ---- this library's part of the shared layer cache ---- */

LAYER_CACHE* db_ctx_get_layer_cache(DB_CONTEXT* ctx)
{
    // The cache is part of the context, so the pointer is good for as long as the context is.
    return &ctx->layer_cache;
}

// The stamp comes from the server's callback when one is installed; otherwise it is the current
// time in seconds, which moves on between calls even if the layer has not changed.
int32_t db_layer_change_stamp(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx != nullptr && ctx->callbacks.layer_time_last_modified != nullptr)
        return ctx->callbacks.layer_time_last_modified(ctx->callbacks.server_connection, layer_id);
    return static_cast<int32_t>(std::time(nullptr));
}

int db_layer_read_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, LAYER** target,
                        int32_t mode, int32_t to_cache)
{
    return db_guard([&] {
        return db_layer_get_info(ctx, stream, db_layer_query_by_id(ctx, layer_id), target, mode,
                                 to_cache);
    });
}

// The unnamed parameter is not used: the owner, table and column alone select the layer.
int db_layer_read_by_names(DB_CONTEXT* ctx, DB_STREAM* stream, const char*, const char* owner,
                           const char* table, const char* column, LAYER** target, int32_t mode,
                           int32_t to_cache)
{
    return db_guard([&] {
        return db_layer_get_info(ctx, stream, db_layer_query_by_names(ctx, owner, table, column),
                                 target, mode, to_cache);
    });
}

// Letter case counts, and a null name equals an empty one. Names that should match regardless of
// case have to be brought to one case beforehand.
bool db_layer_cache_same_name(DB_CONTEXT*, const char* a, const char* b)
{
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

std::string db_layer_cache_upper(DB_CONTEXT* ctx, const char* name, size_t limit)
{
    std::string s(name != nullptr ? name : "");
    // Cut before folding: "roads" with a limit of 3 is folded as "roa".
    if (s.size() > limit)
        s.resize(limit);
    // db_upper_name works in place on a buffer whose size includes the terminator, 4 for "roa".
    // The last resize removes that terminator again, so the result compares as a plain string.
    s.push_back('\0');
    db_upper_name(ctx, s.data(), static_cast<int32_t>(s.size()));
    s.resize(std::strlen(s.c_str()));
    return s;
}

int db_layer_cache_split_table(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                               char* database, char* owner, char* table)
{
    return db_table_parse_name_with_default(ctx, name, default_owner, database, owner, table);
}

void db_layer_cache_set_stream_layer(DB_STREAM* stream, LAYER* layer)
{
    db_stream_set_layer_info(stream, layer);
}

/* ---- the interface ---- */

ZYL_BEGIN_DECLS

int DB_layer_first(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        // Ordered by id, so that a scan visits the layers in a fixed order. The temporary text
        // lives until the call returns.
        return db_layer_scan_fetch(ctx, (db_layer_select_head(ctx) + " ORDER BY layer_id").c_str(),
                                   layer);
    });
}

int DB_layer_next(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    // The null statement is what asks db_layer_scan_fetch for the next row.
    return db_guard([&] { return db_layer_scan_fetch(ctx, nullptr, layer); });
}

// Gives out a copy of the stream's layer with its extent widened by the envelope of the stream's
// edits. Both a stream without a layer and a failed look-up give VX_OPERATION_FAILED.
int DB_layer_update_extent(DB_STREAM* stream, LAYER* out)
{
    LAYER* current = db_stream_get_layer_info(stream);
    if (out == nullptr || stream == nullptr || current == nullptr || current->layer_id == 0)
        return VX_OPERATION_FAILED;
    LAYER* layer = nullptr;
    if (DB_layer_get_info(stream->context, stream, current->layer_id, &layer) != 0)
        return VX_OPERATION_FAILED;
    *out = *layer;
    return db_layer_widen_extent(&out->envelope, stream->edit_envelope);
}

// Lists the view layers built on a base layer, in id order. *count is added to and not set, so it
// needs a starting value; *ids is left alone when there are none.
int DB_view_layer_get_ids(DB_CONTEXT* ctx, int32_t base_layer_id, int32_t* count, int32_t** ids)
{
    if (ctx == nullptr || count == nullptr || ids == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char layers[DB_NAME_TEXT_SIZE];
        db_layers_table_name(ctx, layers);
        ScopedSda sda(ctx, 1, 1);
        int32_t base = base_layer_id;
        int32_t id = 0;
        int rc = db_sda_prepare_stmt(sda.get(), (std::string("SELECT layer_id from ") + layers +
                                                 " WHERE base_layer_id = :base ORDER BY layer_id")
                                                    .c_str());
        if (rc == 0)
            rc =
                db_sda_bind_by_name(sda.get(), ":base", &base, 4, DB_ORA_INTEGER, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_define_by_pos(sda.get(), 1, &id, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                      nullptr);
        if (rc != 0)
            return VX_DBMS_ERROR;
        int32_t* list = nullptr;
        int32_t n = 0;
        for (rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_DEFAULT); rc == 0;
             rc = db_sda_fetch(sda.get(), 1)) {
            // The list grows whenever n reaches a multiple of 10: at n = 0 to 10 entries, at n =
            // 10 to 20.
            if (n % 10 == 0) { /* room for 10 more */
                auto* grown = static_cast<int32_t*>(
                    std::realloc(list, static_cast<size_t>(n + 10) * sizeof(int32_t)));
                // A failed realloc leaves the old block allocated, so it is freed here before
                // returning.
                if (grown == nullptr) {
                    std::free(list);
                    return VX_OUT_OF_SVMEM;
                }
                list = grown;
            }
            list[n++] = id;
        }
        // The loop ends on the first nonzero code; only the end of the data is a normal end, and
        // after anything else the partial list is discarded.
        if (rc != DB_ORA_NO_DATA) {
            std::free(list);
            const DB_ORACLE_ERROR e = db_sda_oci_error(sda.get());
            db_debug("DB_get_view_layer_ids OCI Execute/Fetch error (%d).\n", e.native);
            db_ctx_set_dbms_error(ctx, e);
            return VX_DBMS_ERROR;
        }
        // The list passes to the caller, who releases it with free because it comes from realloc.
        if (n > 0) {
            *ids = list;
            *count += n;
        }
        return 0;
    });
}

ZYL_END_DECLS
