/*
 * db/oracle/shared.cpp
 *    The attachment of a server (or of the listener) to the shared server state of an
 *    instance: the id generators, tables and packages made at set-up, the connection id and the
 *    instance mutex of a server, its release at the end, and the counters of SM_shared_info.
 *
 * INTERFACE ROUTINES
 *    SM_master_create, SM_master_destroy - the listener's handle: generators, tables, purge,
 *                                          privileges, packages, start-up tokens, mutex
 *    SM_server_open, SM_server_close     - a server's handle: connection id, purge, mutex
 *    SM_local_server_open, SM_convert, SM_shared_info
 *    SM_shared_mutex_lock, SM_shared_mutex_unlock, SM_shared_mutex_exists
 *
 * NOTES
 *    Every message goes to standard error; a failure also prints the connection's extended
 *    error. A failed create or open frees the half-built handle; what it made in the database
 *    stays.
 *
 *    PostgreSQL has no logoff trigger, so the trigger's work (purge the process rows whose
 *    liveness lock no session holds) runs at every server's open and close. The close also
 *    deletes the server's own process row and gives its liveness lock up, so a closed
 *    connection leaves nothing for the next purge: one call of pinfo_util removes the row, the
 *    connection's lock rows and the lock, where the four lock kinds would take a round trip
 *    each.
 */
#include "db/oracle/shared.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "db/common/dbadvisory.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dblayer_config.h"
#include "db/interface/dbtable_io.h"
#include "db/interface/dbversions_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbs_init.h"
#include "db/oracle/dbs_lock.h"
#include "db/oracle/dbs_pinfo.h"
#include "db/oracle/dbs_registry.h"
#include "db/oracle/dbs_sequence.h"
#include "db/oracle/dbs_upgrade.h"
#include "db/oracle/shared_ids.h"
#include "db/oracle/shared_registry.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kNoCache = 1;

int32_t now_seconds()
{
    return static_cast<int32_t>(std::time(nullptr));
}

/* The native code and both messages of the connection's extended error. */
void print_dbms_lines(DB_CONTEXT* ctx)
{
    const VX_ERROR e = DB_instance_get_xerr(ctx);
    std::fprintf(stderr, "DBMS error code: %d\n%s\n%s\n", e.ext_error, e.err_msg1, e.err_msg2);
}

/* "<admin>.<name>" */
std::string admin_name(const DB_CONTEXT* ctx, const char* name)
{
    return std::string(ctx->admin_schema) + "." + name;
}

void build_mutex_name(const char* service, char* buffer)
{
    std::snprintf(buffer, SM_MUTEX_NAME_SIZE, SM_MUTEX_NAME_FORMAT, SM_RELEASE_TEXT,
                  service != nullptr ? service : "");
}

/* ---- generators ---- */

struct Generator {
    const char* sequence;
    const char* table; /* whose greatest id the start value follows; null: starts at 1 */
    const char* column;
    const char* what; /* of the failure's message */
};

/* In the order they are made; the last, the connection ids, cycles within int32. */
constexpr Generator kGenerators[] = {
    {"layer_id_generator", "layers", "layer_id", "LAYERS"},
    {"table_id_generator", "table_registry", "registration_id", "REGISTRY"},
    {"rastercolumn_id_generator", "raster_columns", "rastercolumn_id", "RASTER COLUMN"},
    {"version_id_generator", "versions", "version_id", "VERSION"},
    {"metadata_id_generator", "metadata", "record_id", "METADATA"},
    {"locator_id_generator", "locators", "locator_id", "LOCATOR"},
    {"connection_id_generator", nullptr, nullptr, "CONNECTION"},
};

int create_generator(DB_CONTEXT* ctx, const Generator& g, const std::string& name)
{
    uint32_t start = 1;
    if (g.table != nullptr) {
        uint32_t max = 0;
        const int rc = db_table_get_max(ctx, admin_name(ctx, g.table).c_str(), g.column, &max);
        if (rc != 0)
            return rc;
        start = max + 1;
    }
    /* the creation grants SELECT and USAGE to the instance's users' role (PUBLIC in the second
     * DBMS), the connection ids' second grant included */
    const int rc = db_sequence_create(ctx, name.c_str(), start, 1, DB_SEQUENCE_MAX,
                                      g.table == nullptr ? 1 : 0, kNoCache);
    return rc == DB_SEQUENCE_EXISTS ? 0 : rc;
}

/* Makes every missing generator: 0, or the failure (-1 for the layer ids). */
int make_generators(DB_CONTEXT* ctx)
{
    for (const Generator& g : kGenerators) {
        const std::string name = admin_name(ctx, g.sequence);
        int rc = db_sequence_exists(ctx, name.c_str());
        if (rc == DB_SEQUENCE_MISSING)
            rc = create_generator(ctx, g, name);
        if (rc == 0)
            continue;
        std::fprintf(stderr, "ERROR in creating %s sequence.\nError: %d\n", g.what, rc);
        print_dbms_lines(ctx);
        return &g == &kGenerators[0] ? -1 : rc;
    }
    return 0;
}

/* ---- tables ---- */

using TableCreator = int (*)(DB_CONTEXT*, const DB_SYSTEM_TABLE_STORAGE*);

struct SharedTable {
    const char* name;
    TableCreator create;
    bool rows_left_behind; /* rows here mean a server ended without its close */
};

constexpr SharedTable kTables[] = {
    {"layer_locks", DBS_layer_locks_table_create, true},
    {"state_locks", DBS_state_locks_table_create, true},
    {"table_locks", DBS_table_locks_table_create, true},
    {"object_locks", DBS_object_locks_table_create, true},
    {"process_information", DBS_pinfo_table_create, true},
    {"startup_tokens", DBS_startup_tokens_table_create, false},
    {"rowid_fragments", DBS_rowid_fragments_table_create, false},
};

constexpr uint32_t kTablesModifiedRows = 3;

/* The table's row count (*existed true), or 0 with the table made when it was missing. 0 or
 * the failure, printed. */
int check_table(DB_CONTEXT* ctx, const char* table, TableCreator create,
                const DB_SYSTEM_TABLE_STORAGE& storage, uint32_t* count, bool* existed)
{
    const std::string name = admin_name(ctx, table);
    *count = 0;
    *existed = false;
    int rc = db_table_get_row_count(ctx, name.c_str(), count);
    if (rc == 0) {
        *existed = true;
    } else if (rc == VX_TABLE_NOT_FOUND) {
        *count = 0;
        rc = create(ctx, &storage);
        if (rc != 0)
            std::fprintf(stderr, "ERROR in creating %s.\nError: %d\n", name.c_str(), rc);
    } else {
        std::fprintf(stderr, "ERROR in testing %s's existence.\nError: %d\n", name.c_str(), rc);
    }
    if (rc != 0)
        print_dbms_lines(ctx);
    return rc;
}

/* zyl_tables_modified, made when missing and made again unless it holds its three rows. */
int make_tables_modified(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE& storage)
{
    constexpr const char* kTable = "zyl_tables_modified";
    uint32_t count = 0;
    bool existed = false;
    int rc = check_table(ctx, kTable, DBS_tables_modified_table_create, storage, &count, &existed);
    if (rc != 0 || !existed || count == kTablesModifiedRows)
        return rc;
    DB_table_drop(ctx, admin_name(ctx, kTable).c_str());
    return check_table(ctx, kTable, DBS_tables_modified_table_create, storage, &count, &existed);
}

/* The tables of the shared state, made when missing, and the purge when a lock or process
 * table held rows. 0 or the failure. */
int make_tables(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE& storage)
{
    bool left_behind = false;
    for (const SharedTable& t : kTables) {
        uint32_t count = 0;
        bool existed = false;
        const int rc = check_table(ctx, t.name, t.create, storage, &count, &existed);
        if (rc != 0)
            return rc;
        left_behind = left_behind || (t.rows_left_behind && count > 0);
    }
    int rc = make_tables_modified(ctx, storage);
    if (rc != 0 || !left_behind)
        return rc;
    rc = DBS_dead_connections_purge(ctx);
    if (rc != 0) {
        std::fprintf(stderr, "Error %d in purge unused shared entries.\n", rc);
        print_dbms_lines(ctx);
    }
    return rc;
}

/* ---- the steps both creators share ---- */

int check_privileges(DB_CONTEXT* ctx)
{
    char package[DBS_PRIVILEGE_NAME_SIZE] = {};
    const int rc = DBS_system_privileges_check(ctx, package, sizeof package);
    if (rc == DBS_NO_SYSTEM_PRIVILEGE) {
        std::fprintf(stderr, "No execute privilege for required Oracle builtin package %s.\n",
                     package);
    } else if (rc != 0) {
        std::fprintf(stderr, "ERROR in testing builtin package execute privileges.\nError: %d\n",
                     rc);
        if (rc == VX_DBMS_ERROR)
            print_dbms_lines(ctx);
    }
    return rc;
}

int install_packages(DB_CONTEXT* ctx)
{
    if (DBS_packages_check_release(ctx) == 0)
        return 0;
    const int rc = DBS_packages_install(ctx);
    if (rc != 0) {
        std::fprintf(stderr,
                     "ERROR in creating shared memory replacement stored procedures.\n"
                     "Error: %d\n",
                     rc);
        print_dbms_lines(ctx);
    }
    return rc;
}

int clean_startup_tokens(DB_CONTEXT* ctx)
{
    const int rc = DBS_startup_pipe_cleanup(ctx);
    if (rc != 0) {
        std::fprintf(stderr, "ERROR in clearing lock and process tables.\nError: %d\n", rc);
        print_dbms_lines(ctx);
    }
    return rc;
}

/* The logoff trigger's check and creation as the second DBMS runs them (the check answers 0 here),
 * then the trigger's work: the rows of dead connections go. */
int check_logoff_cleanup(DB_CONTEXT* ctx)
{
    int rc = DBS_cleanup_trigger_check(ctx);
    if (rc == DBS_TRIGGER_MISSING || rc == DBS_TRIGGER_DISABLED) {
        rc = DBS_cleanup_trigger_create(ctx);
        if (rc != 0)
            std::fprintf(stderr, "ERROR in creating cleanup logoff trigger.\nError: %d\n", rc);
    } else if (rc != 0) {
        std::fprintf(stderr, "ERROR in testing for cleanup logoff trigger.\nError: %d\n", rc);
    }
    if (rc == 0) {
        rc = DBS_dead_connections_purge(ctx);
        if (rc != 0)
            std::fprintf(stderr, "Error %d in purge unused shared entries.\n", rc);
    }
    if (rc != 0)
        print_dbms_lines(ctx);
    return rc;
}

/* ---- liveness ---- */

/* Gives up every hold the shared session has of the connection id's liveness lock. */
void liveness_release(DB_CONTEXT* ctx, int32_t zyl_id)
{
    if (db_ctx_shared_session(ctx) == nullptr || zyl_id <= 0)
        return;
    const std::string admin = ctx->admin_schema;
    const std::string sql = "SELECT CAST(pg_catalog.pg_advisory_unlock(" +
                            db_server_key_sql(admin, ":id") + ") AS integer)";
    for (int i = 0; i < 8; ++i) {
        DB_SDA sda{};
        if (db_sda_init_shared(ctx, &sda) != 0)
            return;
        sda.wanted_binds = 1;
        sda.wanted_defines = 1;
        int32_t id = zyl_id, released = 0;
        int rc = db_sda_prepare_stmt(&sda, sql.c_str());
        if (rc == 0)
            rc = db_sda_bind_by_name(&sda, ":id", &id, sizeof id, DB_ORA_INTEGER, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_define_by_pos(&sda, 1, &released, sizeof released, DB_ORA_INTEGER, nullptr,
                                      nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_EXACT);
        db_sda_free(&sda);
        if (rc != 0 || released != 1)
            return;
    }
}

/* ---- the handle ---- */

void close_scans(SM_SERVER* s)
{
    SM_PINFO pinfo{};
    DBS_select_pinfo(s->ctx, DBS_PINFO_SCAN_END, &pinfo, &s->pinfo_scan);
    DBS_scan_close(&s->layer_lock_scan);
    DBS_scan_close(&s->state_lock_scan);
    DBS_scan_close(&s->table_lock_scan);
    DBS_scan_close(&s->object_lock_scan);
}

/* The connection's lock rows, its process row and its liveness lock go in one call of
 * pinfo_util; should that fail, the locks go kind by kind and the lock is given up here. */
void delete_own_rows(SM_SERVER* s)
{
    if (DBS_delete_pinfo(s->ctx, s->zyl_id) == 0)
        return;
    SM_locks_delete_user(s, s->zyl_id);
    SM_state_locks_delete_user(s, s->zyl_id);
    SM_table_locks_delete_user(s, s->zyl_id);
    SM_object_locks_delete_user(s, s->zyl_id);
    liveness_release(s->ctx, s->zyl_id);
}

/* The failure's code, after freeing the half-built handle. */
int fail(SM_SERVER* s, int rc)
{
    PL_named_mutex_close(s->mutex);
    delete s;
    return rc;
}

int32_t info_count(DB_CONTEXT* ctx, const char* table)
{
    uint32_t n = 0;
    return db_table_get_row_count(ctx, admin_name(ctx, table).c_str(), &n) == 0
               ? static_cast<int32_t>(n)
               : 0;
}

int32_t info_max(DB_CONTEXT* ctx, const char* table, const char* column)
{
    uint32_t n = 0;
    return db_table_get_max(ctx, admin_name(ctx, table).c_str(), column, &n) == 0
               ? static_cast<int32_t>(n)
               : 0;
}

int32_t info_next(DB_CONTEXT* ctx, const char* sequence)
{
    uint32_t n = 0;
    return db_sequence_get_nextval(ctx, admin_name(ctx, sequence).c_str(), &n) == 0
               ? static_cast<int32_t>(n)
               : -1;
}

int32_t info_default_state(DB_CONTEXT* ctx)
{
    char admin[DB_CTX_NAME_SIZE] = {};
    if (DB_instance_get_admin_user(ctx, admin) != 0)
        return 0;
    VERSION v{};
    return DB_version_get_by_name(ctx, admin, "DEFAULT", &v) == 0 ? v.state_id : 0;
}

/* What an item of SM_shared_info reads: a row count, a column's greatest value or a
 * generator's next value (which that read takes). */
enum class InfoRead { kCount, kMax, kNext };

struct InfoItem {
    int32_t item;
    InfoRead read;
    const char* name; /* the table or the generator */
    const char* column;
};

constexpr InfoItem kInfoItems[] = {
    {1, InfoRead::kCount, "process_information", nullptr},
    {2, InfoRead::kCount, "process_information", nullptr},
    {3, InfoRead::kCount, "layer_locks", nullptr},
    {4, InfoRead::kCount, "layer_locks", nullptr},
    {5, InfoRead::kCount, "layers", nullptr},
    {6, InfoRead::kMax, "layers", "layer_id"},
    {7, InfoRead::kCount, "table_registry", nullptr},
    {8, InfoRead::kMax, "table_registry", "registration_id"},
    {9, InfoRead::kCount, "state_locks", nullptr},
    {10, InfoRead::kCount, "state_locks", nullptr},
    {12, InfoRead::kMax, "raster_columns", "rastercolumn_id"},
    {13, InfoRead::kCount, "table_locks", nullptr},
    {14, InfoRead::kCount, "table_locks", nullptr},
    {15, InfoRead::kNext, "state_id_generator_nc", nullptr}, /* the instance's state ids */
    {16, InfoRead::kNext, "metadata_id_generator", nullptr},
    {17, InfoRead::kNext, "locator_id_generator", nullptr},
    {18, InfoRead::kNext, "version_id_generator", nullptr},
    {19, InfoRead::kCount, "object_locks", nullptr},
    {20, InfoRead::kCount, "object_locks", nullptr},
    {22, InfoRead::kNext, "layer_id_generator", nullptr},
    {23, InfoRead::kNext, "table_id_generator", nullptr},
    {24, InfoRead::kNext, "rastercolumn_id_generator", nullptr},
};

int32_t info_item(SM_SERVER* s, int32_t item)
{
    if (item == 21)
        return info_default_state(s->ctx);
    if (item == 25 || item == 26 || item == 27 || item == 29)
        return 2;
    for (const InfoItem& i : kInfoItems) {
        if (i.item != item)
            continue;
        switch (i.read) {
        case InfoRead::kCount:
            return info_count(s->ctx, i.name);
        case InfoRead::kMax:
            return info_max(s->ctx, i.name, i.column);
        case InfoRead::kNext:
            return info_next(s->ctx, i.name);
        }
    }
    return 0;
}

/* A new handle of ctx's connection in this process; null when memory runs out. */
SM_SERVER* new_handle(DB_CONTEXT* ctx)
{
    auto* s = new (std::nothrow) SM_SERVER{};
    if (s != nullptr) {
        s->ctx = ctx;
        s->pid = static_cast<int32_t>(getpid());
        s->stats_time = now_seconds();
    }
    return s;
}

int master_create(DB_CONTEXT* ctx, const char* service, SM_SERVER** out)
{
    SM_SERVER* s = new_handle(ctx);
    if (s == nullptr)
        return VX_OUT_OF_SVMEM;
    int rc = make_generators(ctx);
    if (rc != 0)
        return fail(s, rc);
    DB_SYSTEM_TABLE_STORAGE storage{};
    rc = DB_read_system_tab_storage_config(ctx, "DATA_DICTIONARY", "dbtune.zyl", &storage);
    if (rc != 0) {
        std::fprintf(stderr, "ERROR: Reading from DB_read_system_tab_storage_config (%d)\n", rc);
        storage = DB_SYSTEM_TABLE_STORAGE{};
    }
    if ((rc = make_tables(ctx, storage)) != 0 || (rc = check_privileges(ctx)) != 0 ||
        (rc = install_packages(ctx)) != 0 || (rc = clean_startup_tokens(ctx)) != 0)
        return fail(s, rc);
    build_mutex_name(service, s->mutex_name);
    if (PL_named_mutex_create(s->mutex_name, &s->mutex) != 0) {
        std::fprintf(stderr, "Unable to create shared mutex.\n");
        return fail(s, VX_MAX_MUTEXES_EXCEEDED);
    }
    *out = s;
    return 0;
}

int server_open(DB_CONTEXT* ctx, const char* service, int32_t direct_connect, SM_SERVER** out)
{
    SM_SERVER* s = new_handle(ctx);
    if (s == nullptr)
        return VX_OUT_OF_SVMEM;
    s->stats_interval = sm_procstats_interval(std::getenv("ZYLPROCSTATS"), -1);
    s->direct_connect = direct_connect;
    s->layers_stamp.stamp = s->registry_stamp.stamp = s->states_stamp.stamp = 1;
    int rc = check_privileges(ctx);
    if (rc == 0)
        rc = clean_startup_tokens(ctx);
    if (rc != 0)
        return fail(s, rc);
    const int32_t id = DBS_zyl_id_get(ctx);
    if (id < 0) {
        std::fprintf(stderr, "ERROR in ontaining connection id.\nError: %d\n", id);
        print_dbms_lines(ctx);
        return fail(s, id);
    }
    s->zyl_id = id;
    s->own_pinfo.zyl_id = id; /* the close writes this row even if nobody looked it up */
    s->own_pinfo.server_id = s->pid;
    if ((rc = check_logoff_cleanup(ctx)) != 0) {
        liveness_release(ctx, id);
        return fail(s, rc);
    }
    if (direct_connect == 0) {
        build_mutex_name(service, s->mutex_name);
        if (PL_named_mutex_open(s->mutex_name, &s->mutex) != 0) {
            std::fprintf(stderr, "Unable to open shared mutex.\n");
            liveness_release(ctx, id);
            return fail(s, VX_MAX_MUTEXES_EXCEEDED);
        }
    }
    *out = s;
    return 0;
}

} // namespace

/* ==== handle ==== */

int SM_master_create(DB_CONTEXT* ctx, const char* service, const char* /*tmp_dir*/,
                     int32_t /*connections*/, int32_t /*locks*/, int32_t /*state_locks*/,
                     int32_t /*table_locks*/, int32_t /*layers*/, int32_t /*registrations*/,
                     int32_t /*raster_columns*/, int32_t /*object_locks*/, const char* /*text*/,
                     SM_SERVER** out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    *out = nullptr;
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return master_create(ctx, service, out); });
}

void SM_master_destroy(SM_SERVER* server)
{
    if (server == nullptr)
        return;
    db_guard([&]() { return DBS_dead_connections_purge(server->ctx); });
    PL_named_mutex_close(server->mutex);
    delete server;
}

int SM_server_open(DB_CONTEXT* ctx, const char* service, const char* /*tmp_dir*/,
                   int32_t direct_connect, CODEPAGE_HANDLE* /*codepage*/, SM_SERVER** out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    *out = nullptr;
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() { return server_open(ctx, service, direct_connect, out); });
}

void SM_server_close(SM_SERVER* server)
{
    if (server == nullptr)
        return;
    SM_SERVER* s = server;
    db_guard([&]() {
        sm_registration_cache_drop(s);
        sm_fragments_unlisten(s);
        sm_fid_cache_free(s);
        if (s->stats_interval >= 0 || s->direct_connect == 0) {
            s->stats_time = 0;
            s->stats_interval = 0;
            SM_pinfo_update(s, &s->own_pinfo);
        }
        delete_own_rows(s);
        DBS_dead_connections_purge(s->ctx);
        close_scans(s);
        return 0;
    });
    sm_state_lock_list_free(&s->state_lock_list);
    PL_named_mutex_close(s->mutex);
    delete s;
}

int SM_local_server_open(DB_CONTEXT*, const char*, const char*, int32_t, CODEPAGE_HANDLE*,
                         SM_SERVER** out)
{
    if (out != nullptr)
        *out = nullptr;
    return VX_NOT_IMPLEMENTED;
}

int SM_convert(DB_CONTEXT* ctx, int32_t instance)
{
    return DBS_convert(ctx, instance);
}

int32_t SM_shared_info(SM_SERVER* server, int32_t item)
{
    if (server == nullptr)
        return 0;
    if (item == 28)
        return server->zyl_id;
    return db_guard([&]() { return info_item(server, item); });
}

/* ==== instance mutex ==== */

int SM_shared_mutex_lock(SM_SERVER* server)
{
    if (server == nullptr || server->mutex == nullptr)
        return -1;
    return PL_named_mutex_lock(server->mutex) == 0 ? 0 : -1;
}

int SM_shared_mutex_unlock(SM_SERVER* server)
{
    if (server == nullptr || server->mutex == nullptr)
        return -1;
    return PL_named_mutex_unlock(server->mutex) == 0 ? 0 : -1;
}

int32_t SM_shared_mutex_exists(const SM_SERVER* server)
{
    return server != nullptr && server->mutex != nullptr ? 1 : 0;
}
