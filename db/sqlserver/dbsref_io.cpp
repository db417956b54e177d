/*
 * db/sqlserver/dbsref_io.cpp
 *    Spatial references (see dbsref_io.h).
 *
 * INTERFACE ROUTINES
 *    DB_spatial_ref_create, DB_spatial_ref_alter, DB_spatial_ref_delete,
 *    DB_spatial_ref_get_info, DB_spatial_ref_get_info_list, DB_spatial_ref_free_info_list,
 *    db_sref_exists, db_sref_in_use
 *
 * NOTES
 *    Create is db_find_or_insert_srid: the equal reference is looked for again under the srid
 *    lock before the next srid is taken, so two servers creating one reference at once store
 *    it once and take distinct srids for distinct references.
 *    A row is read with db_coordref_read_row (the one reader of spatial-reference values).
 */
#include "db/sqlserver/dbsref_io.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlserver/dbcatalogue.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kForeignKey = 547;
constexpr DB_PARAM_TYPE kInt = {VX_INTEGER_TYPE, 0};
constexpr DB_PARAM_TYPE kDouble = {VX_DOUBLE_TYPE, 0};
constexpr DB_PARAM_TYPE kStr64 = {VX_STRING_TYPE, 64};
constexpr DB_PARAM_TYPE kStr255 = {VX_STRING_TYPE, 255};
constexpr DB_PARAM_TYPE kStrText = {VX_STRING_TYPE, DB_SREF_TEXT_MAX + 1}; /* with its end */

/* The column list of the reader: srid, description, auth_name, auth_srid, then the nine
 * columns db_coordref_read_row takes from column 4 (srid once more at their end). */
constexpr int kFirstCoordrefColumn = 4;

struct CoordrefFree {
    void operator()(COORDREF* c) const noexcept { QmCoordRefFree(c); }
};
using OwnedCoordref = std::unique_ptr<COORDREF, CoordrefFree>;

int count_rows(DB_CONTEXT* ctx, const std::string& sql, int32_t srid, int32_t* count)
{
    PgResult r;
    const std::string id = std::to_string(srid);
    const int rc = db_query_params(ctx, sql, &r, {id.c_str()});
    if (rc != 0)
        return rc;
    *count = db_result_int(r.get(), 0, 0);
    return 0;
}

std::string table_of(DB_CONTEXT* ctx, void (*name)(DB_CONTEXT*, char*))
{
    char buffer[DB_NAME_TEXT_SIZE];
    name(ctx, buffer);
    return buffer;
}

std::string select_head(DB_CONTEXT* ctx)
{
    return "SELECT srid, description, auth_name, auth_srid, falsex, falsey, xyunits, falsez, "
           "zunits, falsem, munits, srtext, srid FROM " +
           table_of(ctx, db_spatial_references_table_name);
}

/* Row `row` into *out, which gets a new reference (a text buffer only when the row has a
 * text). The record's previous reference is left to the caller. */
int read_row(const PGresult* r, int row, VX_SPATIALREF* out)
{
    COORDREF* made = nullptr;
    int rc = db_layer_new_coordref(&made);
    if (rc != 0)
        return rc;
    OwnedCoordref cr(made);
    db_coordref_read_row(r, row, kFirstCoordrefColumn, cr.get());
    if (std::strcmp(cr->description, "UNKNOWN") == 0 || cr->description[0] == '\0') {
        std::free(cr->description);
        cr->description = nullptr;
    }
    VX_SPATIALREF rec{};
    std::memcpy(rec.tag, "SrF", 4);
    rec.srid = db_result_int(r, row, 0);
    db_result_text(r, row, 1, rec.description, sizeof rec.description);
    db_result_text(r, row, 2, rec.auth_name, sizeof rec.auth_name);
    rec.auth_srid = db_result_int(r, row, 3);
    rec.coordref = cr.release();
    *out = rec;
    return 0;
}

/* The insert or update procedure with the twelve values of a record. */
int write_record(DB_CONTEXT* ctx, const char* procedure, const VX_SPATIALREF& rec)
{
    const COORDREF* cr = rec.coordref;
    bool parsed = false;
    const int rc = db_call_admin_procedure(
        ctx, procedure,
        {kInt, kDouble, kDouble, kDouble, kDouble, kDouble, kDouble, kDouble, kStrText, kStr64,
         kStr255, kInt},
        [&](DbParamSetter& p) {
            p.i(rec.srid)
                .d(cr->falsex)
                .d(cr->falsey)
                .d(cr->xyunits)
                .d(cr->falsez)
                .d(cr->zunits)
                .d(cr->falsem)
                .d(cr->munits)
                .s(db_sref_text(cr))
                .s(rec.description)
                .s(rec.auth_name)
                .i(rec.auth_srid);
        },
        &parsed);
    if (!parsed)
        db_debug("S_sref_parse_bind_and_exec parse error.\n");
    return rc;
}

/* The existence and use tests of alter and delete, in that order. */
int changeable(DB_CONTEXT* ctx, int32_t srid)
{
    const int rc = db_sref_exists(ctx, srid);
    return rc != 0 ? rc : db_sref_in_use(ctx, srid);
}

}  // namespace

int db_sref_exists(DB_CONTEXT* ctx, int32_t srid)
{
    int32_t count = 0;
    const int rc = count_rows(ctx,
                              "SELECT count(*) FROM " +
                                  table_of(ctx, db_spatial_references_table_name) +
                                  " WHERE srid = $1",
                              srid, &count);
    return rc != 0 ? rc : count > 0 ? 0 : VX_SPATIALREF_NOT_FOUND;
}

int db_sref_in_use(DB_CONTEXT* ctx, int32_t srid)
{
    const std::string sql =
        "SELECT (SELECT count(*) FROM " + table_of(ctx, db_layers_table_name) +
        " WHERE srid = $1) + (SELECT count(*) FROM " +
        table_of(ctx, db_geometry_columns_table_name) +
        " WHERE srid = $1) + (SELECT count(*) FROM " +
        table_of(ctx, db_raster_columns_table_name) + " WHERE srid = $1)";
    int32_t count = 0;
    const int rc = count_rows(ctx, sql, srid, &count);
    return rc != 0 ? rc : count > 0 ? VX_SPATIALREF_IN_USE : 0;
}

ZYL_BEGIN_DECLS

int DB_spatial_ref_create(DB_CONTEXT* ctx, VX_SPATIALREF* spatialref)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    int rc = db_sref_check_record(spatialref);
    if (rc != 0)
        return rc;
    int32_t srid = 0, found = 0;
    rc = db_find_or_insert_srid(ctx, spatialref->coordref, spatialref, &srid, &found);
    return db_sref_created(spatialref, rc, srid, found);
}

int DB_spatial_ref_alter(DB_CONTEXT* ctx, const VX_SPATIALREF* spatialref)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    int rc = db_sref_check_record(spatialref);
    if (rc != 0)
        return rc;
    return db_guard([&]() -> int {
        int code = changeable(ctx, spatialref->srid);
        if (code == 0)
            code = write_record(ctx, "ZYL_sref_def_update", *spatialref);
        return code != 0 ? code : DB_trans_updt_commit(ctx);
    });
}

int DB_spatial_ref_delete(DB_CONTEXT* ctx, int32_t srid)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        int rc = changeable(ctx, srid);
        if (rc != 0)
            return rc;
        rc = db_call_admin_procedure(ctx, "ZYL_sref_def_delete", {kInt},
                                     [&](DbParamSetter& p) { p.i(srid); });
        if (rc != 0) {
            db_debug("DB_spatial_ref_delete Execute error (%d).\n", rc);
            /* a layer or column that came to name it since the test */
            return rc == VX_DBMS_ERROR && ctx->error.ext_error == kForeignKey
                       ? VX_SPATIALREF_IN_USE
                       : rc;
        }
        return DB_trans_updt_commit(ctx);
    });
}

int DB_spatial_ref_get_info(DB_CONTEXT* ctx, int32_t srid, VX_SPATIALREF* spatialref)
{
    if (ctx == nullptr || spatialref == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        PgResult r;
        int rc = db_query_rows_by_id(ctx, select_head(ctx) + " WHERE srid = $1", srid,
                                     VX_SPATIALREF_NOT_FOUND, &r);
        if (rc != 0)
            return rc;
        VX_SPATIALREF fresh{};
        if ((rc = read_row(r.get(), 0, &fresh)) != 0)
            return rc;
        QmCoordRefFree(spatialref->coordref);
        *spatialref = fresh;
        return 0;
    });
}

int DB_spatial_ref_get_info_list(DB_CONTEXT* ctx, VX_SPATIALREF** list, int32_t* count)
{
    if (ctx == nullptr || list == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *list = nullptr;
    *count = 0;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        PgResult r;
        int rc = db_query_params(ctx, select_head(ctx) + " ORDER BY srid", &r);
        if (rc != 0)
            return rc;
        const int rows = PQntuples(r.get());
        if (rows == 0)
            return 0;
        auto* records =
            static_cast<VX_SPATIALREF*>(std::calloc(static_cast<size_t>(rows), sizeof(VX_SPATIALREF)));
        if (records == nullptr)
            return VX_OUT_OF_SVMEM;
        for (int i = 0; i < rows; ++i) {
            if ((rc = read_row(r.get(), i, &records[i])) != 0) {
                DB_spatial_ref_free_info_list(records, i);
                return rc;
            }
        }
        *list = records;
        *count = rows;
        return 0;
    });
}

ZYL_END_DECLS
