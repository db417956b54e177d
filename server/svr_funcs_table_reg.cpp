/*
 * server/svr_funcs_table_reg.cpp
 *    The registration steps of the table workers in their least form: registrations of new
 *    tables and views, their removal,
 *    the marks that invalidate every server's caches, and the renames of the registration and
 *    the layer definition.
 *
 * INTERFACE ROUTINES
 *    see svr_funcs_table_util.h
 *
 * NOTES
 *    They run the database layer's definition procedures and bring the shared state into step
 *    (the registry and layer stamps, the registration cache, the id generator), as the layer
 *    workers' own least forms do. The server's registration workers and definition module are
 *    to take them over.
 */
#include <cstring>
#include <ctime>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/shared.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_funcs_table_util.h"
#include "comm/buffer_alloc.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kNextRegistrationId = 23; // SM_shared_info item

void copy_field(char* dst, size_t size, const char* src)
{
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

struct NameParts {
    char database[32] = "", owner[32] = "", table[160] = "";
};

int32_t split(SVR_CONNECTION* conn, const char* name, NameParts* p)
{
    return DB_table_parse_name(conn->ctx, name, p->database, p->owner, p->table);
}

} // namespace

int32_t svr_table_register(SVR_CONNECTION* conn, const char* table, const char* keyword,
                           int32_t flags)
{
    NameParts p;
    int32_t rc = split(conn, table, &p);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    REGISTRATION reg{};
    rc = SM_registration_find(conn->shared, p.database, p.owner, p.table, &reg);
    if (rc == 0)
        return VX_TABLE_REGISTERED;
    if (rc != VX_TABLE_NOT_REGISTERED)
        return rc;
    const int32_t id = SM_shared_info(conn->shared, kNextRegistrationId);
    if (id <= 0)
        return id < 0 ? id : VX_MAX_REGISTRATIONS_EXCEEDED;
    reg = REGISTRATION{};
    std::memcpy(reg.tag, "ReG", 4);
    reg.registration_id = id;
    copy_field(reg.database_name, sizeof reg.database_name, p.database);
    copy_field(reg.owner, sizeof reg.owner, p.owner);
    copy_field(reg.table_name, sizeof reg.table_name, p.table);
    copy_field(reg.config_keyword, sizeof reg.config_keyword,
               keyword != nullptr && keyword[0] != '\0' ? keyword : "DEFAULTS");
    reg.object_flags = flags;
    reg.registration_date = static_cast<int32_t>(std::time(nullptr));
    reg.minimum_id = 1;
    rc = DB_sp_registry_def_insert(conn->ctx, &reg);
    if (rc != 0) {
        svr_copy_db_error(conn, rc);
        SM_return_registration_id(conn->shared, id);
        return rc;
    }
    return SM_shared_registration_touch(conn->shared, id);
}

int32_t svr_table_unregister(SVR_CONNECTION* conn, const char* table)
{
    NameParts p;
    REGISTRATION reg{};
    int32_t rc = split(conn, table, &p);
    if (rc == 0)
        rc = SM_registration_find(conn->shared, p.database, p.owner, p.table, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED)
        return 0;
    if (rc != 0)
        return rc;
    if ((rc = SM_shared_registration_clear(conn->shared, reg.registration_id)) != 0)
        return rc;
    if ((rc = DB_sp_registry_def_delete(conn->ctx, reg.registration_id)) != 0)
        return svr_copy_db_error(conn, rc);
    SM_return_registration_id(conn->shared, reg.registration_id);
    return SM_shared_registration_touch(conn->shared, reg.registration_id);
}

int32_t svr_table_registration_touch(SVR_CONNECTION* conn, int32_t registration_id)
{
    if (registration_id < 1)
        return VX_INVALID_REGISTRATION_ID;
    return SM_shared_registration_touch(conn->shared, registration_id);
}

int32_t svr_table_registration_rename(SVR_CONNECTION* conn, int32_t registration_id,
                                      const char* table)
{
    const int32_t rc = DB_sp_registry_def_change_table_name(conn->ctx, registration_id, table);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    return SM_shared_registration_touch(conn->shared, registration_id);
}

int32_t svr_table_layer_rename(SVR_CONNECTION* conn, int32_t layer_id, const char* table)
{
    const int32_t rc = DB_sp_layers_def_change_table_name(conn->ctx, layer_id, table);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    SM_layer_clear_fids(conn->shared, layer_id);
    return SM_layer_touch(conn->shared, layer_id);
}

int32_t svr_table_hidden_registrations(SVR_CONNECTION* conn, REGISTRATION** list,
                                       int32_t* count)
{
    *list = nullptr;
    *count = 0;
    return SM_registration_get_masked_list(conn->shared, kSvrRegHidden, 1, list, count);
}

void svr_table_registrations_free(REGISTRATION* list, int32_t count)
{
    if (list != nullptr)
        VXS_buffer_free(list, static_cast<int32_t>((count + 1) * sizeof(REGISTRATION)));
}
