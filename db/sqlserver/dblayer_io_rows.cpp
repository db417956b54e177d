/*
 * db/sqlserver/dblayer_io_rows.cpp
 *    A layer's definition rows: the layers row, the geometry-columns row and the spatial
 *    reference the layer names by srid, written through the instance's procedures.
 *
 * INTERFACE ROUTINES
 *    DB_sp_layers_def_insert, DB_sp_layers_def_delete, DB_sp_layers_def_update,
 *    DB_sp_layers_def_update_extent, DB_sp_layers_def_change_table_name, db_find_srid,
 *    db_layer_def_read_names, DB_layer_register_spatial_table, the obsolete DB_layers_def_*
 *    calls and the calls that do nothing on this DBMS.
 *
 * NOTES
 *    Procedures are called on the main session in the connection's transaction ("{ call ... }",
 *    typed parameters). A new srid is taken under a transaction lock of the srid class: the
 *    equal reference is looked for again under the lock, so two servers never insert the same
 *    reference or take one srid; the insert is committed at once, which ends the lock.
 *    The delete and the rename roll back when their second row fails, so no layer is left with
 *    one row changed and the other not.
 */
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcatalogue.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dblayer_io_int.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using namespace dblayer;

// The native code of a violated unique key; duplicate_key lets the callers report it as an
// existing layer or table.
constexpr int32_t kDuplicateKey = 2627;
// The second member is the text size, 0 for numbers. A procedure's type list and the values set
// for it must agree in number and order, so change both together.
constexpr DB_PARAM_TYPE kInt = {VX_INTEGER_TYPE, 0};
constexpr DB_PARAM_TYPE kDouble = {VX_DOUBLE_TYPE, 0};
constexpr DB_PARAM_TYPE kStr32 = {VX_STRING_TYPE, 32};
constexpr DB_PARAM_TYPE kStr64 = {VX_STRING_TYPE, 64};
constexpr DB_PARAM_TYPE kStr226 = {VX_STRING_TYPE, 226};
constexpr DB_PARAM_TYPE kStr255 = {VX_STRING_TYPE, 255};
/* a coordinate-system text of up to 1024 characters (the size counts its end) */
constexpr DB_PARAM_TYPE kStrText = {VX_STRING_TYPE, 1025};
constexpr DB_PARAM_TYPE kStr2048 = {VX_STRING_TYPE, 2048};

// Set once a registration has a layer; DB_layer_register_spatial_table refuses a registration that
// carries it.
constexpr int32_t kRegisteredLayer = 0x4;

/* The registration of a layer made for a table the database holds: a new one named and
 * described by the layer, or the table's own with the layer flag. */
void complete_registration(const LAYER& layer, int32_t registration_id, REGISTRATION* reg)
{
    // An id of 0 means the table is not registered yet. The flags and the row-id column are what
    // the caller has chosen, so they are saved before the structure is emptied and put back
    // afterwards.
    if (reg->registration_id == 0) {
        const int32_t flags = reg->object_flags;
        char rowid[sizeof reg->rowid_column];
        std::memcpy(rowid, reg->rowid_column, sizeof rowid);
        *reg = REGISTRATION{};
        // Four bytes, so the terminating zero is copied along with the three letters.
        std::memcpy(reg->tag, "ReG", 4);
        reg->registration_id = registration_id;
        reg->object_flags = flags;
        std::memcpy(reg->rowid_column, rowid, sizeof rowid);
        copy_cut(reg->database_name, sizeof reg->database_name, layer.database_name);
        copy_cut(reg->owner, sizeof reg->owner, layer.owner);
        char table[sizeof layer.table_name];
        // VXS_RemoveSpaces works in place, and the layer is const here, so the spaces are taken
        // out of a local copy.
        std::memcpy(table, layer.table_name, sizeof table);
        VXS_RemoveSpaces(table);
        copy_cut(reg->table_name, sizeof reg->table_name, table);
        copy_cut(reg->config_keyword, sizeof reg->config_keyword, layer.layer_config);
        reg->minimum_id = 1;
        reg->registration_date = static_cast<int32_t>(std::time(nullptr));
    }
    // An existing description is kept, for a new registration as well as for the table's own.
    if (reg->description[0] == '\0')
        copy_cut(reg->description, sizeof reg->description, layer.description);
    reg->object_flags |= kRegisteredLayer;
}

// Callers choose their debug text by this; the layer insert also decides by it whether it rolls
// back itself.
enum class Failed { kNothing, kParse, kExecute };

/* Calls the admin schema's procedure on the main session: "{ call <name> (?, ...) }". *where
 * tells which step failed. */
int call(DB_CONTEXT* ctx, const char* procedure, const std::vector<DB_PARAM_TYPE>& types,
         const std::function<void(DbParamSetter&)>& set, Failed* where)
{
    // Starts as false, so a failure before the statement is parsed counts as a parse failure.
    bool parsed = false;
    const int rc = db_call_admin_procedure(ctx, procedure, types, set, &parsed);
    *where = !parsed ? Failed::kParse : rc != 0 ? Failed::kExecute : Failed::kNothing;
    return rc;
}

// A reference with a missing or empty text is stored as "UNKNOWN", so the procedures receive a
// usable string in each case.
const char* srtext_of(const COORDREF* cr)
{
    return cr != nullptr && cr->description != nullptr && cr->description[0] != '\0'
               ? cr->description
               : "UNKNOWN";
}

// The native code counts only together with VX_DBMS_ERROR; with another return code it does not
// describe the failure at hand.
bool duplicate_key(DB_CONTEXT* ctx, int rc)
{
    return rc == VX_DBMS_ERROR && ctx->error.ext_error == kDuplicateKey;
}

/* -162 when the layer is known and lives in another database; a failed look-up is ignored. */
int refuse_other_database(DB_CONTEXT* ctx, int32_t layer_id)
{
    LAYER* layer = nullptr;
    if (DB_layer_get_info(ctx, nullptr, layer_id, &layer) == 0 && layer != nullptr &&
        !db_layer_in_current_database(ctx, layer))
        return VX_INVALID_DATABASE;
    return 0;
}

}  // namespace

// Gives the srid of an equal reference, or inserts the reference under the next free number.
// *found is 1 for an existing one and 0 once an insert is attempted, so it means something only
// when the call returns 0. A new srid is handed out only after the commit has succeeded.
int db_find_or_insert_srid(DB_CONTEXT* ctx, const COORDREF* coordref, const VX_SPATIALREF* names,
                           int32_t* srid, int32_t* found)
{
    if (ctx == nullptr || coordref == nullptr || srid == nullptr || found == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        *srid = 0;
        *found = 1;
        // This first look takes no lock, so a reference that is already stored costs one search
        // and never waits for another server.
        if (db_find_srid_by_coordref(ctx, coordref, srid) == 0)
            return 0;
        /* Allocation is serialised: under the lock the reference is looked for again, since
         * another server may have added it since the first look. */
        int32_t ignored = 0;
        // pg_advisory_xact_lock returns no value, while db_select_int needs an integer; the outer
        // select therefore supplies a 1 that nobody reads. The lock has no unlock call: it ends
        // with the transaction.
        int rc = db_select_int(ctx,
                               ("SELECT 1 FROM (SELECT pg_advisory_xact_lock(" +
                                std::to_string(DB_LOCK_CLASS_SRID) + ", 0)) l")
                                   .c_str(),
                               &ignored);
        if (rc != 0)
            return rc;
        if (db_find_srid_by_coordref(ctx, coordref, srid) == 0) {
            // Nothing was written; the commit only lets go of the lock, so its result does not
            // matter for the srid that was found.
            DB_trans_updt_commit(ctx);
            return 0;
        }
        *found = 0;
        char table[DB_NAME_TEXT_SIZE];
        db_spatial_references_table_name(ctx, table);
        int32_t max = 0;
        rc = db_select_int(ctx, (std::string("select max(srid) from ") + table).c_str(), &max);
        if (rc != 0)
            return rc;
        // With 41 as the highest srid the new one is 42. Two servers could compute the same
        // number, which is why this may run only under the lock taken above.
        const int32_t next = max + 1;
        // Sets the nine parameters that both procedures begin with, so the two calls cannot drift
        // apart in their common part.
        auto values = [&](DbParamSetter& p) {
            p.i(next)
                .d(coordref->falsex)
                .d(coordref->falsey)
                .d(coordref->xyunits)
                .d(coordref->falsez)
                .d(coordref->zunits)
                .d(coordref->falsem)
                .d(coordref->munits)
                .s(srtext_of(coordref));
        };
        Failed where;
        // Without names the shorter procedure is enough; with them the description, authority name
        // and authority number are stored as well.
        if (names == nullptr)
            rc = call(ctx, "ZYL_srid_def_insert",
                      {kInt, kDouble, kDouble, kDouble, kDouble, kDouble, kDouble, kDouble,
                       kStrText},
                      values, &where);
        else
            rc = call(ctx, "ZYL_sref_def_insert",
                      {kInt, kDouble, kDouble, kDouble, kDouble, kDouble, kDouble, kDouble,
                       kStrText, kStr64, kStr255, kInt},
                      [&](DbParamSetter& p) {
                          // Must come first, because the three name parameters follow the nine
                          // common ones in the type list.
                          values(p);
                          p.s(names->description).s(names->auth_name).i(names->auth_srid);
                      },
                      &where);
        if (rc != 0) {
            db_debug(where == Failed::kParse ? "db_find_srid parse error.\n"
                                             : "db_find_srid() Execute error.\n");
            return rc;
        }
        rc = DB_trans_updt_commit(ctx); /* a user transaction's end decides */
        if (rc == 0)
            *srid = next;
        return rc;
    });
}

// For callers that do not need to know whether the reference is new. A null coordref is refused by
// the method it calls.
int db_find_srid(DB_CONTEXT* ctx, const COORDREF* coordref, int32_t* srid)
{
    int32_t found = 0;
    return db_find_or_insert_srid(ctx, coordref, nullptr, srid, &found);
}

// Reads the four names that identify a layer's geometry-columns row. The caller's buffers must
// hold 32 bytes for database, owner and column and 160 for the table; they are written only when
// the query succeeded.
int db_layer_def_read_names(DB_CONTEXT* ctx, int32_t layer_id, char* database, char* owner,
                            char* table, char* column)
{
    if (ctx == nullptr || database == nullptr || owner == nullptr || table == nullptr ||
        column == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        char layers[DB_NAME_TEXT_SIZE];
        db_layers_table_name(ctx, layers);
        const std::string sql = std::string("select database_name,owner,table_name,") +
                                "spatial_column from " + layers + " where layer_id = " +
                                std::to_string(layer_id);
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_Query(ctx, nullptr, sql.c_str());
        if (rc == 0) {
            // Zeroed, so a column for which nothing is delivered becomes an empty string. The
            // names are read at full length first and then cut to the callers' sizes.
            char text[4][DB_NAME_TEXT_SIZE] = {};
            for (int32_t k = 0; k < 4; ++k)
                c.m_GetString(k + 1, nullptr, text[k]);
            copy_cut(database, 32, text[0]);
            copy_cut(owner, 32, text[1]);
            copy_cut(table, 160, text[2]);
            copy_cut(column, 32, text[3]);
        }
        c.m_Close();
        return rc;
    });
}

ZYL_BEGIN_DECLS

int DB_sp_layers_def_insert(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        // The space-free table name goes into the rows while the caller's layer keeps its own
        // spelling. Only an empty database_name is changed in the caller's layer.
        LAYER copy = *layer;
        db_ctx_clear_error(ctx);
        DB_trans_updt_start(ctx);
        VXS_RemoveSpaces(copy.table_name);
        if (copy.table_name[0] == '\0')
            return VX_INVALID_LAYER_NAME;
        const int32_t cdate = static_cast<int32_t>(std::time(nullptr));
        int32_t srid = 0;
        // Both rows carry the srid, so the reference has to exist before either is written. A
        // layer without a coordref ends here with VX_INVALID_POINTER.
        int rc = db_find_srid(ctx, layer->coordref, &srid);
        if (rc != 0)
            return rc;
        // Filled in the caller's layer, not just in the copy: both rows use the name, and
        // DB_layer_register_spatial_table copies it into the registration afterwards.
        if (layer->database_name[0] == '\0') {
            rc = DB_database_get_current(ctx, layer->database_name);
            if (rc != 0)
                return rc;
        }
        Failed where;
        rc = call(ctx, "ZYL_layer_def_insert",
                  {kInt, kStr64, kStr32, kStr226, kStr32, kStr32, kInt, kInt, kDouble, kDouble,
                   kDouble, kDouble, kDouble, kDouble, kDouble, kInt, kStr32, kInt, kInt, kInt,
                   kInt, kInt},
                  [&](DbParamSetter& p) {
                      // Twenty-two values against twenty-two types, by position. The creation date
                      // and the srid are the two that do not come from the layer structure.
                      p.i(copy.layer_id)
                          .s_or_null(copy.description)
                          .s(layer->database_name)
                          .s(copy.table_name)
                          .s(layer->owner)
                          .s(copy.spatial_column)
                          .i(static_cast<int32_t>(copy.eflags))
                          .i(copy.layer_mask)
                          .d(copy.gsize1)
                          .d(copy.gsize2)
                          .d(copy.gsize3)
                          .d(copy.envelope.minx)
                          .d(copy.envelope.miny)
                          .d(copy.envelope.maxx)
                          .d(copy.envelope.maxy)
                          .i(cdate)
                          .s_or_null(copy.layer_config)
                          .i_or_null(copy.optimal_array_size)
                          .i_or_null(copy.stats_date)
                          .i(copy.minimum_id)
                          .i(srid)
                          .i(copy.base_layer_id);
                  },
                  &where);
        if (rc != 0) {
            if (where == Failed::kParse)
                db_debug("DB_sp_layer_def_insert open error.\n");
            // A violated key here means that the layer is already defined, which callers can tell
            // from other database errors.
            return duplicate_key(ctx, rc) ? VX_LAYER_EXISTS : rc;
        }
        char feature[DB_NAME_TEXT_SIZE];
        // The copy was taken before the database name was filled in, so the name is carried over
        // before the feature table's name is derived from the copy.
        std::strcpy(copy.database_name, layer->database_name);
        db_layer_feature_table_name(&copy, feature, 0);
        // The row ties the business table and its spatial column to the feature table. Database
        // and owner are passed twice, once for each of the two tables.
        rc = call(ctx, "ZYL_geocol_def_insert",
                  {kStr32, kStr32, kStr226, kStr32, kStr32, kStr32, kStr226, kInt},
                  [&](DbParamSetter& p) {
                      p.s(layer->database_name)
                          .s(layer->owner)
                          .s(copy.table_name)
                          .s(copy.spatial_column)
                          .s(layer->database_name)
                          .s(layer->owner)
                          .s(feature)
                          .i(srid);
                  },
                  &where);
        // The first commit requested after the layers row was written, so both rows become
        // permanent together.
        if (rc == 0)
            return db_commit(ctx);
        if (where == Failed::kParse) {
            db_debug("DB_sp_layer_def_insert error\n");
            return rc;
        }
        // Takes the layers row back together with the failed geometry-columns row.
        db_rollback(ctx);
        return rc;
    });
}

int DB_sp_layers_def_delete(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        // Stands before the cache and the rows are touched, so a layer of another database is left
        // as it was.
        int rc = refuse_other_database(ctx, layer_id);
        if (rc != 0)
            return rc;
        DB_trans_updt_start(ctx);
        // Taken out of the cache before the rows go, so that no cached definition outlives its
        // row.
        rc = db_layer_cache_remove(ctx, layer_id);
        if (rc != 0)
            return rc;
        char database[32], owner[32], table[160], column[32];
        // The geometry-columns row is deleted by these names, and they are stored in the layers
        // row that the next statement removes. Reading them later would find nothing.
        rc = db_layer_def_read_names(ctx, layer_id, database, owner, table, column);
        if (rc != 0)
            return rc;
        char procedure[DB_NAME_TEXT_SIZE];
        db_admin_object_name(ctx, "ZYL_layer_def_delete", 3, procedure);
        rc = db_execute_nonquery(
            ctx, (std::string("{ call ") + procedure + " (" + std::to_string(layer_id) + ") }")
                     .c_str(),
            0, 2);
        if (rc != 0) {
            db_debug("DB_layers_def_delete Execute error (%d).\n", rc);
            // The detailed code is kept in the context, while the caller receives the general
            // VX_DBMS_ERROR.
            ctx->error.zyl_error = rc;
            db_rollback(ctx);
            return VX_DBMS_ERROR;
        }
        Failed where;
        rc = call(ctx, "ZYL_geocol_def_delete", {kStr32, kStr32, kStr226, kStr32},
                  [&](DbParamSetter& p) { p.s(database).s(owner).s(table).s(column); }, &where);
        if (rc == 0)
            return db_commit(ctx);
        if (where == Failed::kParse)
            db_debug("DB_sp_layer_def_insert open error.\n");
        /* the layers row is gone already: undo it with the rest */
        db_rollback(ctx);
        return rc;
    });
}

// Updates the layers row first, then brings the spatial reference into line: it is changed in
// place when this layer is its only user, otherwise the layer is given a reference of its own.
int DB_sp_layers_def_update(DB_CONTEXT* ctx, const LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        DB_trans_updt_start(ctx);
        if (!db_layer_in_current_database(ctx, layer))
            return VX_INVALID_DATABASE;
        Failed where;
        int rc = call(ctx, "ZYL_layer_def_update",
                      {kStr64, kDouble, kDouble, kDouble, kDouble, kDouble, kDouble, kDouble, kInt,
                       kInt, kStr32, kInt, kInt, kInt, kInt},
                      [&](DbParamSetter& p) {
                          // The layer id comes last here, as the key of the row, and not first as
                          // in the insert.
                          p.s_or_null(layer->description)
                              .d(layer->gsize1)
                              .d(layer->gsize2)
                              .d(layer->gsize3)
                              .d(layer->envelope.minx)
                              .d(layer->envelope.miny)
                              .d(layer->envelope.maxx)
                              .d(layer->envelope.maxy)
                              .i(static_cast<int32_t>(layer->eflags))
                              .i(layer->layer_mask)
                              .s_or_null(layer->layer_config)
                              .i_or_null(layer->optimal_array_size)
                              .i_or_null(layer->stats_date)
                              .i(layer->minimum_id)
                              .i(layer->layer_id);
                      },
                      &where);
        if (rc != 0) {
            if (where == Failed::kParse)
                db_debug("DB_sp_layer_def_insert open error.\n");
            return rc;
        }
        char layers[DB_NAME_TEXT_SIZE], rasters[DB_NAME_TEXT_SIZE];
        db_layers_table_name(ctx, layers);
        db_raster_columns_table_name(ctx, rasters);
        // Tells a sole user from a shared reference; it is not an exact number of users. One layer
        // alone gives 1, one layer and one raster column 1 + 1 = 2, but two layers and one raster
        // column give 2 + 2 = 4, because the join repeats the raster column for each layer.
        const std::string count_sql =
            std::string("SELECT COUNT(a.layer_id) + COUNT(b.rastercolumn_id) FROM ") + layers +
            " a LEFT JOIN " + rasters + " b ON a.srid = b.srid WHERE a.srid = (SELECT srid FROM " +
            layers + " WHERE layer_id = " + std::to_string(layer->layer_id) + ")";
        int32_t count = 1;
        rc = db_select_int(ctx, count_sql.c_str(), &count);
        if (rc != 0)
            return rc;
        // No other layer or raster column uses the reference, so its text can be rewritten under
        // the same srid.
        if (count == 1) {
            rc = call(ctx, "ZYL_geocol_def_update", {kStr2048, kInt},
                      [&](DbParamSetter& p) { p.s(srtext_of(layer->coordref)).i(layer->layer_id); },
                      &where);
            if (rc != 0) {
                if (where == Failed::kParse)
                    db_debug("S_sref_parse_bind_and_exec parse error.\n");
                return rc;
            }
            return db_commit(ctx);
        }
        // Rewriting a shared reference would change the other layers and raster columns too. The
        // layer is therefore pointed at the srid of an equal reference, which is inserted if there
        // is none.
        if (count >= 2) {
            int32_t srid = 0;
            rc = db_find_srid(ctx, layer->coordref, &srid);
            if (rc != 0)
                return rc;
            char procedure[DB_NAME_TEXT_SIZE];
            db_admin_object_name(ctx, "ZYL_layer_srid_update", 3, procedure);
            rc = db_execute_nonquery(ctx,
                                     (std::string("{ call ") + procedure + " (" +
                                      std::to_string(srid) + ", " +
                                      std::to_string(layer->layer_id) + ") }")
                                         .c_str(),
                                     1, 2);
            if (rc != 0) {
                db_rollback(ctx);
                return rc;
            }
            return db_commit(ctx);
        }
        // A count of 0 means that no layers row has this id: the inner select yields NULL, and no
        // srid equals NULL. An update of an unknown layer is thus reported here.
        db_debug("DB_layers_def_update error.\n");
        db_commit(ctx);
        return VX_DBMS_ERROR;
    });
}

// Lets the stored envelope grow to take in the given one; it never shrinks. Stored x from 0 to 10
// with a given 5 to 20 becomes 0 to 20.
int DB_sp_layers_def_update_extent(DB_CONTEXT* ctx, int32_t layer_id, double minx, double miny,
                                   double maxx, double maxy)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        LAYER* layer = nullptr;
        int rc = DB_layer_get_info(ctx, nullptr, layer_id, &layer);
        // A look-up that succeeds without delivering a layer returns 0, and nothing is written.
        if (rc != 0 || layer == nullptr)
            return rc;
        // Worked on as a copy, so the layer structure from the look-up keeps its old envelope even
        // after the row has been updated.
        VX_ENVELOPE e = layer->envelope;
        bool changed = false;
        auto lower = [&changed](double given, double* stored) {
            // Equal values change nothing, and a NaN compares false, so it cannot get into the
            // stored envelope.
            if (given < *stored) {
                *stored = given;
                changed = true;
            }
        };
        auto raise = [&changed](double given, double* stored) {
            if (given > *stored) {
                *stored = given;
                changed = true;
            }
        };
        lower(minx, &e.minx);
        lower(miny, &e.miny);
        raise(maxx, &e.maxx);
        raise(maxy, &e.maxy);
        // Features inside the known extent are the cheap case: no procedure is called and no row
        // is locked.
        if (!changed)
            return 0;
        Failed where;
        // No commit follows, unlike in the other updates of a definition; the new envelope stands
        // or falls with the transaction of the caller.
        rc = call(ctx, "ZYL_layer_def_envelope_update", {kDouble, kDouble, kDouble, kDouble, kInt},
                  [&](DbParamSetter& p) { p.d(e.minx).d(e.miny).d(e.maxx).d(e.maxy).i(layer_id); },
                  &where);
        if (rc != 0 && where == Failed::kParse)
            db_debug("DB_sp_layers_def_update_extent open error.\n");
        return rc;
    });
}

// The name is stored in two rows, each renamed by its own procedure, and the commit comes only
// after both. A key that the new name violates is reported as VX_TABLE_EXISTS from either step.
int DB_sp_layers_def_change_table_name(DB_CONTEXT* ctx, int32_t layer_id, const char* table)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        DB_trans_updt_start(ctx);
        int rc = refuse_other_database(ctx, layer_id);
        if (rc != 0)
            return rc;
        Failed where;
        rc = call(ctx, "ZYL_geocol_def_change_table_name", {kStr226, kInt},
                  [&](DbParamSetter& p) { p.s(table).i(layer_id); }, &where);
        if (rc != 0) {
            if (where == Failed::kParse)
                db_debug("DB_sp_layer_def_insert parse error.\n");
            return duplicate_key(ctx, rc) ? VX_TABLE_EXISTS : rc;
        }
        rc = call(ctx, "ZYL_layer_def_change_table_name", {kStr226, kInt},
                  [&](DbParamSetter& p) { p.s(table).i(layer_id); }, &where);
        if (rc != 0) {
            if (where == Failed::kParse)
                db_debug("DB_sp_layer_def_insert open error.\n");
            /* the geometry-columns row is renamed already: undo it */
            db_rollback(ctx);
            return duplicate_key(ctx, rc) ? VX_TABLE_EXISTS : rc;
        }
        return db_commit(ctx);
    });
}

int DB_layer_delete_sqltype_metadata(DB_CONTEXT* /*ctx*/, LAYER* /*layer*/)
{
    return 0;
}

int DB_layer_discover_spatial_tables(DB_CONTEXT* /*ctx*/, LAYER* /*layers*/,
                                     VX_COORDREF* /*coordrefs*/, char (* /*texts*/)[1024],
                                     int32_t* count)
{
    // A count of 0 keeps the caller from reading the arrays, which are not filled.
    if (count != nullptr)
        *count = 0;
    return 0;
}

int DB_layer_register_spatial_table(DB_CONTEXT* ctx, LAYER* layer, REGISTRATION* reg,
                                    int32_t registration_id)
{
    if (ctx == nullptr || layer == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        // Remembered now, because complete_registration gives a new registration its id; testing
        // the id afterwards would choose the update for a row that does not exist.
        const bool registered = reg->registration_id != 0;
        if (registered && (reg->object_flags & kRegisteredLayer) != 0)
            return VX_LAYER_EXISTS;
        // A new registration needs an id that the caller has already allotted; for a registered
        // table the argument is not used.
        if (!registered && registration_id <= 0)
            return VX_INVALID_REGISTRATION_ID;
        /* one transaction where the caller has none of its own; else the definition goes
         * again when the registration cannot be written */
        const bool hold = ctx->commits_held == 0 && ctx->user_transaction == 0;
        // While commits are held, the commit inside DB_sp_layers_def_insert does not yet make the
        // layer permanent, so the definition and the registration succeed or fail together.
        int rc = hold ? DB_trans_hold_commits(ctx) : 0;
        if (rc != 0)
            return rc;
        rc = DB_sp_layers_def_insert(ctx, layer);
        if (rc == 0) {
            // Comes after the insert because it copies the layer's database name, which the insert
            // may only just have filled in.
            complete_registration(*layer, registration_id, reg);
            rc = registered ? DB_sp_registry_def_update(ctx, reg)
                            : DB_sp_registry_def_insert(ctx, reg);
            if (rc != 0 && !hold) {
                // DB_sp_layers_def_delete clears the context's error at its start. The record is
                // saved and put back so that the caller sees why the registration failed, not how
                // the clean-up went.
                const VX_ERROR kept = ctx->error;
                DB_sp_layers_def_delete(ctx, layer->layer_id);
                ctx->error = kept;
            }
        }
        if (!hold)
            return rc;
        // Ends the hold that was begun above; rc tells it how the work under the hold went.
        return db_trans_end_held_after(ctx, rc);
    });
}

ZYL_END_DECLS
