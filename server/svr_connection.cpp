/*
 * server/svr_connection.cpp
 *    Instance open, shared state, transactions, extended error, logfile handling and close of
 *    a server connection.
 *
 * INTERFACE ROUTINES
 *    S_instance_open, S_attach_shared_memory, S_connection_close, svr_close_database_side,
 *    S_connection_get_error, S_connection_clear_error, S_connection_start_transaction,
 *    S_connection_commit_transaction,
 *    S_connection_rollback_transaction, S_connection_set_autocommit,
 *    svr_rollback_open_transaction, svr_logfile_tables_ready, svr_logfiles_start
 */
#include "server/svr_connection.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "server/svr_buf.h"
#include "server/svr_funcs.h"
#include "server/svr_registry.h"
#include "vx_codes.h"


namespace {

// The DBMS kind whose database layer reads the database from its data source alone (the
// second library's: its DBMS named a database by a connect string, else used its default).
constexpr int kDataSourceNamedDbms = 1;

// A database specification that is a libpq conninfo (keywords or a URI) names the data source.
bool is_conninfo(const char* spec)
{
    return std::strchr(spec, '=') != nullptr || std::strstr(spec, "://") != nullptr;
}

// Server text and database name of the database text (see the header's NOTES).
void split_specification(const char* spec, char* server_text, size_t server_size,
                         char* database, size_t database_size)
{
    server_text[0] = '\0';
    const char* name = spec;
    const char* caret = DB_dbms_get_id() == 5 || DB_dbms_get_id() == 10 ? std::strchr(spec, '^')
                                                                       : nullptr;
    if (caret != nullptr) {
        std::snprintf(server_text, server_size, "%.*s", static_cast<int>(caret - spec), spec);
        name = caret + 1;
    }
    const size_t length = std::strcspn(name, ";");
    std::snprintf(database, database_size, "%.*s", static_cast<int>(length), name);
    if (DB_dbms_get_id() == kDataSourceNamedDbms && is_conninfo(database))
        std::snprintf(server_text, server_size, "%s", database);
}

void fill_callbacks(SVR_CONNECTION* conn, const char* admin_schema, DB_INSTANCE_CALLBACKS* cb)
{
    cb->server_connection = conn;
    cb->autocommit = conn->autocommit;
    cb->layers = conn->layers;
    cb->layer_time_last_modified = S_layer_time_last_modified;
    cb->layer_get_fid_range = S_layer_get_fid_range;
    cb->codepage = &conn->codepage;
    cb->admin_schema_name = admin_schema;
    cb->state_caching = conn->state_caching;
    cb->pinfo_get_own = S_pinfo_get_own;
    cb->pinfo_get = S_pinfo_get;
    cb->registration_find_by_name = S_registration_find_by_name;
    cb->registration_find_by_id = S_registration_find_by_id;
    cb->rollback_notifier = S_invalidate_caches;
}

/* The connection's code pages. A client whose code page PostgreSQL knows has its session speak
   that code page: the database converts every text, row values as much as names, so the
   handle needs no conversion of its own. Otherwise the session speaks the system's code page
   and the handle converts what it can. */
void set_up_codepage(SVR_CONNECTION* conn, const char* client_locale)
{
    CODEPAGE native{};
    CODEPAGE_get(&native, 1);
    conn->codepage.native = native;
    if (client_locale == nullptr)
        return;
    CODEPAGE_svrcpginit(client_locale, native, DB_dbms_get_id(), &conn->codepage);
    char encoding[32];
    if (conn->codepage.convert &&
        CODEPAGE_dbms_name(&conn->codepage.client, DB_dbms_get_id(), encoding,
                           sizeof encoding) == 0)
        CODEPAGE_svrcpginit(client_locale, conn->codepage.client, DB_dbms_get_id(),
                            &conn->codepage);
}

void take_context_error(SVR_CONNECTION* conn)
{
    conn->error = DB_instance_get_xerr(conn->ctx);
}

}  // namespace

int32_t S_instance_open(SVR_CONNECTION* conn, const char* user, const char* password,
                        const char* database_spec, const char* admin_schema)
{
    const char* semicolon = std::strchr(database_spec, ';');
    DB_INSTANCE_CALLBACKS cb{};
    fill_callbacks(conn, admin_schema, &cb);
    char database[SVR_TEXT_SIZE];
    split_specification(database_spec, cb.server_text, sizeof cb.server_text, database,
                        sizeof database);
    set_up_codepage(conn, semicolon != nullptr ? semicolon + 1 : nullptr);

    int32_t rc = DB_instance_open(database, user, password, &cb, &conn->ctx);
    if (rc != 0) {
        svr_log(conn, "CAN'T OPEN INSTANCE: %s.\n", conn->instance_name);
        take_context_error(conn);
        DB_instance_close(conn->ctx);
        conn->ctx = nullptr;
        return rc;
    }
    conn->instance_open = 1;
    if (conn->user_name[0] == '\0')
        std::snprintf(conn->user_name, sizeof conn->user_name, "%s", "admin");
    if ((rc = DB_trans_def_start(conn->ctx)) != 0) {
        svr_log(conn, "CAN'T START DEFAULT TRANS (%d)\n", static_cast<int>(rc));
        take_context_error(conn);
    }
    return rc;
}

int32_t S_attach_shared_memory(SVR_CONNECTION* conn)
{
    int32_t rc = SM_server_open(conn->ctx, conn->instance_name, conn->tmp, conn->direct_connect,
                                &conn->codepage, &conn->shared);
    if (rc != 0) {
        svr_log(conn, "Couldn't initialize shared memory, error = %d.\n", static_cast<int>(rc));
        return VX_OPERATION_FAILED;
    }
    conn->pinfo_id = SM_shared_info(conn->shared, 28);
    if ((rc = SM_pinfo_add(conn->shared, conn->pinfo_id)) != 0) {
        svr_log(conn, "Cannot Add Proc Info Record\n");
        return rc;
    }
    conn->pinfo = SM_pinfo_find(conn->shared, conn->pinfo_id);
    if (conn->pinfo == nullptr) {
        svr_log(conn, "Cannot Find Proc Info Record\n");
        return VX_OPERATION_FAILED;
    }
    return 0;
}

void svr_close_database_side(SVR_CONNECTION* conn)
{
    if (conn->instance_open)
        DB_log_end(conn->ctx);
    S_stream_free_all(conn);
    SM_server_close(conn->shared);
    conn->shared = nullptr;
    conn->pinfo = nullptr;
    if (conn->ctx != nullptr)
        DB_instance_close(conn->ctx);
    conn->ctx = nullptr;
    conn->instance_open = 0;
}

int32_t S_connection_close(SVR_CONNECTION* conn)
{
    if (conn->client_socket >= 0) {
        close(conn->client_socket);
        conn->client_socket = -1;
    }
    svr_close_database_side(conn);
    CH_destroy(conn->channel);
    conn->channel = nullptr;
    S_registry_cache_free(conn->registry);
    conn->registry = nullptr;
    return 0;
}

void S_connection_get_error(VX_ERROR* out, const SVR_CONNECTION* conn)
{
    *out = conn->error;
}

void S_connection_clear_error(SVR_CONNECTION* conn)
{
    conn->error.zyl_error = 0;
    conn->error.ext_error = 0;
    conn->error.err_msg1[0] = '\0';
    conn->error.err_msg2[0] = '\0';
}

int32_t S_connection_start_transaction(SVR_CONNECTION* conn)
{
    if (conn->read_only)
        return conn->read_only_code;
    if (conn->user_transaction)
        return VX_TRANS_IN_PROGRESS;
    const int32_t rc = DB_trans_user_start(conn->ctx);
    conn->user_transaction = rc == 0;
    conn->user_transaction_failed = 0;
    if (rc != 0)
        take_context_error(conn);
    return rc;
}

int32_t S_connection_commit_transaction(SVR_CONNECTION* conn)
{
    if (conn->user_transaction && conn->user_transaction_failed && !conn->read_only) {
        /* a row write of it failed: nothing of it is committed */
        DB_trans_user_rollback(conn->ctx);
        conn->user_transaction = 0;
        conn->user_transaction_failed = 0;
        conn->error.zyl_error = VX_DBMS_ERROR;
        return VX_DBMS_ERROR;
    }
    const bool read_only = conn->read_only != 0;
    const int32_t rc = read_only ? conn->read_only_code : DB_trans_user_commit(conn->ctx);
    if (!read_only && rc != 0)
        take_context_error(conn);
    conn->user_transaction = 0;
    return rc;
}

int32_t S_connection_rollback_transaction(SVR_CONNECTION* conn)
{
    const bool read_only = conn->read_only != 0;
    const int32_t rc = read_only ? conn->read_only_code : DB_trans_user_rollback(conn->ctx);
    if (!read_only && rc != 0)
        take_context_error(conn);
    conn->user_transaction = 0;
    if (!read_only)
        conn->user_transaction_failed = 0;
    return rc;
}

int32_t S_connection_set_autocommit(SVR_CONNECTION* conn, int32_t interval)
{
    if (conn->read_only)
        return conn->read_only_code;
    return DB_trans_set_autocommit(conn->ctx, interval);
}

void svr_rollback_open_transaction(SVR_CONNECTION* conn)
{
    if (conn->ctx == nullptr)
        return;
    if (conn->user_transaction)
        DB_trans_user_rollback(conn->ctx);
    else
        DB_trans_updt_rollback(conn->ctx);
    conn->user_transaction = 0;
    conn->user_transaction_failed = 0;
}

int32_t svr_logfile_tables_ready(SVR_CONNECTION* conn)
{
    if (DB_log_system_tables_exist(conn->ctx) == 0)
        return 0;
    const int32_t rc = DB_log_system_tables_create(conn->ctx);
    /* commit the new tables at once: left in the open transaction, they would hold every
       other server of the user at its own start until this connection ends */
    return rc != 0 ? rc : DB_trans_def_commit(conn->ctx);
}

int32_t svr_logfiles_start(SVR_CONNECTION* conn)
{
    const int32_t rc = DB_log_init(conn->ctx);
    /* its clean-up of stale logfiles is committed for the same reason */
    return rc != 0 ? rc : DB_trans_def_commit(conn->ctx);
}
