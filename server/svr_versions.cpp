/*
 * server/svr_versions.cpp
 *    State and version look-ups of the server.
 *
 * INTERFACE ROUTINES
 *    S_state_get_info, S_state_check_access, S_version_get_info, S_state_lineage_string,
 *    S_state_sublineage_string
 */
#include "server/svr_versions.h"

#include <cstring>
#include <strings.h>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbversions_io.h"
#include "vx_codes.h"

/* No permission check: every user may read every state. */
int32_t S_state_get_info(SVR_CONNECTION* conn, int32_t state_id, STATE* out)
{
    return DB_state_get_by_id(conn->ctx, state_id, out);
}

int32_t S_state_check_access(SVR_CONNECTION* conn, const STATE* state, int32_t mode)
{
    if (mode == 1)
        return 1;
    char user[64] = "";
    if (DB_instance_get_current_user(conn->ctx, user) == 0 && strcasecmp(user, state->owner) == 0)
        return 1;
    return DB_instance_user_is_zyl_admin(conn->ctx, user) != 0 ? 1 : 0;
}

int32_t S_version_get_info(SVR_CONNECTION* conn, const char* name, VERSION* out)
{
    char owner[64] = "";
    const char* dot = std::strchr(name, '.');
    if (dot != nullptr) {
        const size_t n = static_cast<size_t>(dot - name);
        if (n >= sizeof owner)
            return VX_VERSION_NOT_FOUND;
        std::memcpy(owner, name, n);
        owner[n] = '\0';
        name = dot + 1;
    } else if (DB_instance_get_current_user(conn->ctx, owner) != 0) {
        return VX_VERSION_NOT_FOUND;
    }
    return DB_version_get_by_name(conn->ctx, owner, name, out);
}

int32_t S_state_lineage_string(SVR_CONNECTION*, const STATE*, int32_t, char** text, int32_t)
{
    *text = nullptr;
    return VX_DBMS_NOT_SUPPORTED;
}

int32_t S_state_sublineage_string(SVR_CONNECTION*, const STATE*, const STATE*, int32_t, void*,
                                  char** text, int32_t)
{
    *text = nullptr;
    return VX_DBMS_NOT_SUPPORTED;
}
