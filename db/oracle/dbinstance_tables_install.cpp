/*
 * db/oracle/dbinstance_tables_install.cpp
 *    The installation of an instance's system tables: the admin schema and the users' role,
 *    the dictionary views, the release check (the release table made when missing), then each
 *    missing table of the fixed order; and the statistics of the system tables.
 *
 * INTERFACE ROUTINES
 *    DB_instance_system_tables_create, DB_instance_system_tables_exists,
 *    DB_instance_update_system_table_stats
 *
 * NOTES
 *    An installation is one transaction: it holds the commits of every creator, grant and
 *    conversion it calls (HoldCommits) and ends with one commit, or with one rollback that
 *    keeps the failure's error record, so a failure at any step leaves the database as the
 *    installation found it. A later run starts again from the beginning and finds what an
 *    earlier successful one made.
 *
 *    The messages are the setup program's progress and go to standard error, always.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "db/interface/dbrev.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_tables.h"
#include "db/oracle/dblayer_io_business.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbtable_dict.h"
#include "db/oracle/dbtrans_io.h"
#include "vx_codes.h"

namespace {

constexpr const char* kThisRelease = "8.1.1";
constexpr int32_t kThisReleaseNumber = 81100;
constexpr int32_t kFirstCompatible = 81000;
constexpr int32_t kLastCompatible = 81999;

struct TableStep {
    const char* label;        /* in the messages */
    const char* create_label; /* in the creation's failure message */
    int missing;              /* the test's answer for a missing table */
    int special;              /* an answer that stops with its own message, 0 none */
    const char* special_text;
    int (*exists)(DB_CONTEXT*);
    int (*create)(DB_CONTEXT*, const DB_SYSTEM_TABLE_STORAGE*);
};

const TableStep kSteps[] = {
    {"SPATIAL_REFERENCES", "SPATIAL_REFERENCE", VX_TABLE_NOT_FOUND, 0, nullptr,
     DB_instance_spatial_ref_table_exists, DB_instance_spatial_ref_table_create},
    {"GEOMETRY_COLUMNS", "GEOMETRY_COLUMNS", VX_TABLE_NOT_FOUND, VX_INVALID_COLUMN_TYPE,
     "Inconsistent data type in GEOMETRY_COLUMNS table.\n", DB_instance_geocol_table_exists,
     DB_instance_geocol_table_create},
    {"LAYERS", "LAYERS", VX_LAYERS_TABLE_NOT_FOUND, VX_COLUMN_NOT_FOUND,
     "Need to upgrade ZYL table schema.\n", DB_instance_layers_table_exists,
     DB_instance_layers_table_create},
    {"METADATA", "METADATA", VX_TABLE_NOT_FOUND, 0, nullptr, DB_instance_metadata_table_exists,
     DB_instance_metadata_table_create},
    {"RASTER_COLUMNS", "RASTER_COLUMNS", VX_TABLE_NOT_FOUND, 0, nullptr,
     DB_instance_rascol_table_exists, DB_instance_rascol_table_create},
    {"TABLE_REGISTRY", "TABLE_REGISTRY", VX_TABLE_NOT_FOUND, 0, nullptr,
     DB_instance_registry_table_exists, DB_instance_registry_table_create},
    {"STATES", "STATES", VX_TABLE_NOT_FOUND, 0, nullptr, DB_instance_states_table_exists,
     DB_instance_states_table_create},
    {"VERSIONS", "VERSIONS", VX_TABLE_NOT_FOUND, 0, nullptr, DB_instance_versions_table_exists,
     DB_instance_versions_table_create},
    {"MVTABLES_MODIFIED", "MVTABLES_MODIFIED", VX_TABLE_NOT_FOUND, 0, nullptr,
     DB_instance_modified_table_exists, DB_instance_modified_table_create},
    {"STATE_LINEAGES", "STATE_LINEAGES", VX_TABLE_NOT_FOUND, 0, nullptr,
     DB_instance_lineages_table_exists, DB_instance_lineages_table_create},
    {"LOCATORS", "LOCATORS", VX_TABLE_NOT_FOUND, 0, nullptr, DB_instance_zyllocators_table_exists,
     DB_instance_zyllocators_table_create},
};

/* Every table an installation makes, for the existence test of them all. */
const char* const kInstalledTables[] = {
    "version",  "spatial_references", "geometry_columns", "layers",
    "metadata", "raster_columns",     "table_registry",   "states",
    "versions", "mvtables_modified",  "state_lineages",   "locators"};

void print_dbms_error(DB_CONTEXT* ctx)
{
    const VX_ERROR e = DB_instance_get_xerr(ctx);
    std::fprintf(stderr, "DBMS error code: %d\n%s\n%s\n", e.ext_error, e.err_msg1, e.err_msg2);
}

int check_or_create(DB_CONTEXT* ctx, const TableStep& step, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    int rc = step.exists(ctx);
    if (rc == 0)
        return 0;
    if (rc == step.missing) {
        db_ctx_clear_error(ctx);
        std::fprintf(stderr, "%s table being created...\n", step.label);
        if ((rc = step.create(ctx, storage)) != 0) {
            std::fprintf(stderr, "ERROR in creating %s table.\nError: %d\n", step.create_label, rc);
            print_dbms_error(ctx);
            return VX_OPERATION_FAILED;
        }
        std::fprintf(stderr, "%s table created...\n", step.label);
        return 0;
    }
    if (step.special != 0 && rc == step.special) {
        std::fputs(step.special_text, stderr);
        return VX_OPERATION_FAILED;
    }
    std::fprintf(stderr, "Unable to verify the existence of the %s table, error = %d.\n",
                 step.label, rc);
    print_dbms_error(ctx);
    return rc;
}

/* The release record of a new instance: this release, described by the library's texts. */
VX_RELEASE new_release()
{
    VX_RELEASE r{};
    std::sscanf(kThisRelease, "%d.%d.%d", &r.major, &r.minor, &r.bug);
    r.release = kThisReleaseNumber;
    char name[64] = {}, date[64] = {}, build[64] = {};
    DB_dbms_get_rev(name, date, build);
    /* cut to the record's text: 95 characters and the terminator */
    const std::string desc = std::string(name) + " " + build + " " + date;
    desc.copy(r.desc, sizeof r.desc - 1);
    return r;
}

int create_release_table(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage,
                         VX_RELEASE* release)
{
    *release = new_release();
    db_ctx_clear_error(ctx);
    const int rc = DB_instance_release_table_create(ctx, release, storage);
    if (rc != 0) {
        std::fprintf(stderr, "Error creating VERSION table. (%d)\n", rc);
        print_dbms_error(ctx);
        return rc;
    }
    std::fprintf(stderr, "VERSION table created...\n");
    return 0;
}

/* The instance's release, the release table made when there is none. A release table
 * without its row is refused as the read refuses it (-88), never made anew over it. */
int release_check(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    VX_RELEASE release{};
    int rc = DB_instance_get_release(ctx, &release);
    if (rc == VX_UNSUPPORTED_BY_SERVER && db_test_select(ctx, "version", nullptr) != 0)
        rc = create_release_table(ctx, storage, &release);
    else if (rc != 0) {
        print_dbms_error(ctx);
        std::fprintf(stderr, "ERROR getting ZYL server Release. (%d).\n", rc);
        return rc;
    }
    if (rc != 0)
        return rc;
    if (release.release < kFirstCompatible || release.release > kLastCompatible) {
        int major = 0, minor = 0, bug = 0;
        std::sscanf(kThisRelease, "%d.%d.%d", &major, &minor, &bug);
        std::fprintf(stderr,
                     "Previous ZYL Server Release %d.%d.%d is not compatible with the current "
                     "Release %d.%d.%d.\n\n",
                     release.major, release.minor, release.bug, major, minor, bug);
        return VX_UNSUPPORTED_BY_SERVER;
    }
    return 0;
}

/* The login owning the admin schema, which is the administrator (DB_instance_user_is_zyl_admin):
 * the open read it before an installation made the schema. */
int learn_admin_owner(DB_CONTEXT* ctx)
{
    DB_SDA q{};
    db_sda_init(ctx, &q);
    q.wanted_binds = 1;
    q.wanted_defines = 1;
    char admin[DB_CTX_NAME_SIZE];
    std::snprintf(admin, sizeof admin, "%s", ctx->admin_schema);
    char owner[DB_CTX_NAME_SIZE] = {};
    int rc = db_sda_prepare_stmt(&q, "SELECT r.rolname::text FROM pg_catalog.pg_namespace n JOIN "
                                     "pg_catalog.pg_roles r ON r.oid = n.nspowner WHERE "
                                     "n.nspname = :admin");
    if (rc == 0)
        rc =
            db_sda_bind_by_name(&q, ":admin", admin, sizeof admin, DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&q, 1, owner, sizeof owner, DB_ORA_STRING, nullptr, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_nrows(&q, 1);
    db_sda_free(&q);
    if (rc == 0)
        std::snprintf(ctx->admin_owner, sizeof ctx->admin_owner, "%s", owner);
    return rc;
}

int install(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    int rc = db_instance_prepare_schema(ctx);
    if (rc == 0)
        rc = learn_admin_owner(ctx);
    if (rc == 0)
        rc = db_dictionary_views_create(ctx);
    if (rc == 0)
        rc = release_check(ctx, storage);
    for (const TableStep& step : kSteps) {
        if (rc != 0)
            break;
        rc = check_or_create(ctx, step, storage);
    }
    /* the geometry metadata table and its views, over the spatial references and the
     * geometry-object types, made by every run as the cascade function is */
    if (rc == 0 && (rc = db_sdo_metadata_objects_create(ctx)) != 0) {
        std::fprintf(stderr, "ERROR in creating SDO_GEOM_METADATA table.\nError: %d\n", rc);
        print_dbms_error(ctx);
    }
    /* the business tables' cascade function, made again by every run */
    if (rc == 0 && (rc = db_layer_trigger_function_create(ctx)) != 0)
        print_dbms_error(ctx);
    return rc;
}

/* One commit for the whole installation, or one rollback that keeps the failure's record. */
int finish(DB_CONTEXT* ctx, int rc)
{
    if (rc == 0)
        return db_commit(ctx) == 0 ? 0 : VX_DBMS_ERROR;
    const VX_ERROR kept = DB_instance_get_xerr(ctx);
    db_rollback(ctx);
    ctx->error = kept;
    return rc;
}

} // namespace

ZYL_BEGIN_DECLS

int DB_instance_system_tables_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    int rc = DB_trans_def_start(ctx);
    if (rc != 0) {
        print_dbms_error(ctx);
        std::fprintf(stderr, "ERROR starting default transaction. (%d).\n", rc);
        return rc;
    }
    HoldCommits hold(ctx);
    char admin_owner[sizeof ctx->admin_owner];
    std::memcpy(admin_owner, ctx->admin_owner, sizeof admin_owner);
    rc = finish(ctx, db_guard([&]() -> int { return install(ctx, storage); }));
    if (rc != 0) /* the schema it learnt the owner of is rolled back too */
        std::memcpy(ctx->admin_owner, admin_owner, sizeof admin_owner);
    return rc;
}

int DB_instance_system_tables_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string list;
        for (const char* t : kInstalledTables)
            list += std::string(list.empty() ? "" : ", ") + "'" + t + "'";
        const std::string sql =
            "SELECT count(*)::int4 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
            "n.oid = c.relnamespace WHERE n.nspname = :1 AND c.relname IN (" +
            list + ")";
        int32_t found = 0;
        const int rc = db_catalogue_read_ints(ctx, sql.c_str(), {ctx->admin_schema}, &found, 1);
        if (rc != 0)
            return rc;
        return found == static_cast<int32_t>(sizeof kInstalledTables / sizeof *kInstalledTables)
                   ? 0
                   : VX_TABLE_NOT_FOUND;
    });
}

int DB_instance_update_system_table_stats(DB_CONTEXT* ctx, const char* table)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (table == nullptr) {
            const std::string sql = std::string("ANALYZE ") + ctx->admin_schema + ".state_lineages";
            db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT);
            db_ctx_clear_error(ctx);
            return 0;
        }
        /* an empty name would analyze the whole database */
        int rc = table[0] == '\0' ? VX_INVALID_IDENTIFIER : DB_check_identifier(ctx, table);
        if (rc != 0)
            return rc;
        /* a bare name is a system table of the instance (the server's "STATE_LINEAGES"), which
         * lives in the admin schema, not on the search path */
        const std::string name = std::strchr(table, '.') != nullptr
                                     ? std::string(table)
                                     : std::string(ctx->admin_schema) + "." + table;
        const std::string sql = "ANALYZE " + name;
        rc = db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT);
        return rc == 0 || rc == VX_TABLE_NOT_FOUND || rc == VX_NO_PERMISSIONS ? rc : VX_DBMS_ERROR;
    });
}

ZYL_END_DECLS
