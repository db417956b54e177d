/*
 * db/oracle/dblayer_io_grants.cpp
 *    The privileges of a user on every table of a layer, granted and revoked over the same
 *    tables, the administrator's read right on a layer's business table, and the annotation
 *    column of a layer's feature table.
 *
 * INTERFACE ROUTINES
 *    See db/interface/dblayer_io.h.
 *
 * NOTES
 *    A layer's tables: the business table; unless the layer is external, the feature table;
 *    unless it is external or of the SQL kind, the spatial-index table; for normalized layers
 *    also the _SDODIM and _SDOLAYER tables. Grants and revokes go over the same list, so that a
 *    revoke takes back everything its grant gave. On the business table INSERT and UPDATE bring
 *    SELECT; on the layer's own tables UPDATE brings INSERT and DELETE as well, since a shape's
 *    update rewrites its feature and index rows. Each GRANT and REVOKE and its failures are the
 *    table privilege module's (dbtable_priv): -322, -25, -9, -105.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbname.h"
#include "db/interface/dbtable_priv.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbtable_priv.h"
#include "vx_codes.h"

namespace {

/* The layer's own tables beside its business table, in the order of the grants. */
std::vector<std::string> own_tables(const DbLayerNames& n)
{
    std::vector<std::string> out;
    if (n.kind == DB_STORAGE_EXTERNAL)
        return out;
    out.push_back(n.feature);
    if (n.kind != DB_STORAGE_SQL)
        out.push_back(n.spix);
    if (n.kind == DB_STORAGE_NORMALIZED) {
        out.push_back(n.sdo_dim);
        out.push_back(n.sdo_layer);
    }
    return out;
}

int32_t own_mask(int32_t business_mask, int32_t asked)
{
    return (asked & VX_UPDATE_PRIVILEGE) != 0
               ? business_mask | VX_INSERT_PRIVILEGE | VX_DELETE_PRIVILEGE
               : business_mask;
}

/* Whether a role of that name exists: an administrator that is no login holds no right. */
int role_exists(DB_CONTEXT* ctx, std::string role, bool* exists)
{
    ScopedSda q(ctx, 1, 1);
    int32_t found = 0;
    int rc = db_sda_prepare_stmt(&q.sda, "SELECT count(*)::integer FROM pg_catalog.pg_roles "
                                         "WHERE rolname = lower(:1)");
    if (rc == 0)
        rc = db_sda_bind_by_pos(&q.sda, 1, role.data(), static_cast<int32_t>(role.size() + 1),
                                DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&q.sda, 1, &found, sizeof found, DB_ORA_INTEGER, nullptr, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_EXACT);
    *exists = rc == 0 && found > 0;
    return rc == DB_ORA_NO_DATA ? 0 : rc;
}

} // namespace

int DB_layer_grant_access(DB_CONTEXT* ctx, const LAYER* layer, int32_t mask, int32_t grant_option,
                          const char* user)
{
    if (ctx == nullptr || layer == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    return db_layer_with_names(ctx, layer, [&](const DbLayerNames& n) -> int {
        int32_t business = mask;
        if ((mask & (VX_UPDATE_PRIVILEGE | VX_INSERT_PRIVILEGE)) != 0)
            business |= VX_SELECT_PRIVILEGE;
        int rc = DB_table_grant_access(ctx, n.business.c_str(), business, grant_option, user);
        const int32_t own = own_mask(business, mask);
        for (const std::string& t : own_tables(n))
            if (rc == 0)
                rc = DB_table_grant_access(ctx, t.c_str(), own, grant_option, user);
        return rc;
    });
}

int DB_layer_revoke_access(DB_CONTEXT* ctx, const LAYER* layer, int32_t mask, const char* user)
{
    if (ctx == nullptr || layer == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    return db_layer_with_names(ctx, layer, [&](const DbLayerNames& n) -> int {
        int rc = 0;
        if ((mask & VX_UPDATE_PRIVILEGE) != 0) {
            int32_t held = 0;
            rc = DB_table_get_grantee_permissions(ctx, user, n.business.c_str(), &held);
            if (rc != 0)
                return rc;
        }
        rc = DB_table_revoke_access(ctx, n.business.c_str(), mask, user);
        const int32_t own = own_mask(mask, mask);
        for (const std::string& t : own_tables(n))
            if (rc == 0)
                rc = DB_table_revoke_access(ctx, t.c_str(), own, user);
        return rc;
    });
}

int DB_layer_grant_zyl_privileges(DB_CONTEXT* ctx, const LAYER* layer, int32_t grant)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return db_layer_with_names(ctx, layer, [&](const DbLayerNames& n) -> int {
        int rc = 0;
        char admin[DB_NAME_TEXT_SIZE] = "";
        if ((rc = DB_instance_get_admin_user(ctx, admin)) != 0)
            return rc;
        std::string role;
        for (const char* c = admin; *c != '\0'; ++c)
            role += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
        /* the owner holds every right already (the second DBMS answers a grant to oneself
         * with success), and an administrator that is no login can hold none */
        bool exists = false;
        if (role == n.owner || DB_check_identifier(ctx, role.c_str()) != 0 ||
            (rc = role_exists(ctx, role, &exists)) != 0 || !exists)
            return rc;
        const std::string sql = grant == 1 ? "GRANT SELECT ON " + n.business + " TO " + role
                                           : "REVOKE SELECT ON " + n.business + " FROM " + role;
        rc = db_execute_immediate(ctx, sql.c_str(), 0, db_commit_mode(ctx));
        if (rc == 0)
            return 0;
        db_debug("DB_grant_sde_privileges Execute Immedediate error (%d).\n", ctx->error.ext_error);
        if (ctx->error.ext_error == DB_ORA_TABLE_NOT_FOUND)
            return VX_TABLE_NOT_FOUND;
        if ((layer->eflags & VX_EFLAG_SPATIAL_TABLE) != 0) {
            db_ctx_clear_error(ctx);
            return 0;
        }
        return VX_DBMS_ERROR;
    });
}

int DB_layer_add_anno_column(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbLayerNames n;
        int rc = db_layer_names_of(ctx, nullptr, layer_id, &n);
        if (rc != 0)
            return rc;
        /* the columns an annotated layer of the kind writes: the external kind's in the
         * business table, the SQL kind's blocks beside its text in F<n> */
        std::string sql;
        if (n.kind == DB_STORAGE_NORMALIZED)
            return VX_SQL_STORAGE_NO_ANNO_CAD; /* the four tables keep no annotation */
        if (n.kind == DB_STORAGE_EXTERNAL)
            sql = "ALTER TABLE " + n.business + " ADD COLUMN IF NOT EXISTS vx_anno_cad_data bytea, "
                  "ADD COLUMN IF NOT EXISTS vx_anno_text varchar(256)";
        else if (n.feature.empty())
            return VX_INVALID_STORAGE_TYPE;
        else if (n.kind == DB_STORAGE_SQL)
            sql = "ALTER TABLE " + n.feature + " ADD COLUMN IF NOT EXISTS anno_text varchar(256), "
                  "ADD COLUMN IF NOT EXISTS anno bytea";
        else
            sql = "ALTER TABLE " + n.feature + " ADD anno_text VARCHAR(256) NULL";
        rc = db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT);
        if (rc == 0)
            return 0;
        switch (ctx->error.ext_error) {
        case DB_ORA_TABLE_NOT_FOUND:
            return VX_TABLE_NOT_FOUND;
        case DB_ORA_DUPLICATE_COLUMN:
            db_ctx_clear_error(ctx);
            return 0;
        default:
            return VX_DBMS_ERROR;
        }
    });
}

int DB_layer_delete_anno_column(...)
{
    return VX_CANNOT_REMOVE_ANNO_CAD;
}
