/*
 * tools/zylsetup.cpp
 *    The instance setup program's steps on its database connection: the registry and layer
 *    tables of an older instance, table renames with their report, the confirmation question.
 *
 * INTERFACE ROUTINES
 *    setup_upgrade_registry_and_layers, setup_rename_table, setup_confirm, setup_ask,
 *    setup_print_dbms_reason (and the install steps of zylsetup.h)
 *
 * NOTES
 *    A system table is checked and, when missing, created with its progress lines (the
 *    create-or-check pattern of every setup step). The older layers table is kept as
 *    LAYERS_30 until its rows are in the current table; a failed copy renames it back.
 *
 *    The undo after a failed copy drops the registry, spatial-reference and geometry-column
 *    tables only when this run created them: tables that were there hold the instance's rows.
 *    A registry made by this run is filled from the layers on every path, the in-place
 *    conversion of a current layers table included, so that no layer is left unregistered.
 */
#include "tools/zylsetup.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/interface/dbget_layer.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dblayer_config.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/dbtable_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dblayer_config_table.h"
#include "db/interface/dblayer_config_migrate.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbrev.h"
#include "db/interface/dbs_claim.h"
#include "db/interface/shared.h"
#include "common/etc_io.h"
#include "platform/named_pipe.h"
#include "platform/pid_file.h"
#include "vx_connection.h"
#include "vx_constants.h"

namespace {

constexpr int kTableMissing = -37;
constexpr int kLayersMissing = -78;
constexpr int kLayersOlderForm = -38;

using TableTest = int (*)(DB_CONTEXT*);
using TableCreator = int (*)(DB_CONTEXT*, const DB_SYSTEM_TABLE_STORAGE*);

/* One system table of the create-or-check pattern: the word of its messages and its calls. */
struct SystemTable {
    const char* word;
    const char* creation_error_word; /* the word of its creation-error line */
    int missing;                     /* the existence test's code for a missing table */
    TableTest exists;
    TableCreator create;
    bool progress_on_stdout; /* the two progress lines go to standard output, unless quiet */
};

const SystemTable kRegistry = {"TABLE_REGISTRY", "TABLE_REGISTRY", kTableMissing,
                               DB_instance_registry_table_exists,
                               DB_instance_registry_table_create, true};
const SystemTable kSpatialReferences = {"SPATIAL_REFERENCES", "SPATIAL_REFERENCE",
                                        kTableMissing, DB_instance_spatial_ref_table_exists,
                                        DB_instance_spatial_ref_table_create, false};
const SystemTable kGeometryColumns = {"GEOMETRY_COLUMNS", "GEOMETRY_COLUMNS", kTableMissing,
                                      DB_instance_geocol_table_exists,
                                      DB_instance_geocol_table_create, false};
const SystemTable kLayers = {"LAYERS", "LAYERS", kLayersMissing,
                             DB_instance_layers_table_exists, DB_instance_layers_table_create,
                             false};

const SystemTable kUpgradedTables[] = {
    {"STATES", "STATES", kTableMissing, DB_instance_states_table_exists,
     DB_instance_states_table_create, false},
    {"VERSIONS", "VERSIONS", kTableMissing, DB_instance_versions_table_exists,
     DB_instance_versions_table_create, false},
    {"MVTABLES_MODIFIED", "MVTABLES_MODIFIED", kTableMissing, DB_instance_modified_table_exists,
     DB_instance_modified_table_create, false},
    {"STATE_LINEAGES", "STATE_LINEAGES", kTableMissing, DB_instance_lineages_table_exists,
     DB_instance_lineages_table_create, false},
    {"RASTER_COLUMNS", "RASTER_COLUMNS", kTableMissing, DB_instance_rascol_table_exists,
     DB_instance_rascol_table_create, false},
    {"METADATA", "METADATA", kTableMissing, DB_instance_metadata_table_exists,
     DB_instance_metadata_table_create, false},
    {"LOCATORS", "LOCATORS", kTableMissing, DB_instance_zyllocators_table_exists,
     DB_instance_zyllocators_table_create, false},
};

int create_dbtune_table(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return DB_instance_dbtune_table_create(ctx, "dbtune.zyl", storage);
}

const SystemTable kDbtune = {"DBTUNE", "dbtune", kTableMissing, DB_instance_dbtune_table_exists,
                             create_dbtune_table, false};

/* What the run did, for the undo and the later steps. */
struct Run {
    DB_CONTEXT* ctx;
    const DB_SYSTEM_TABLE_STORAGE* storage; /* null: the library's defaults */
    bool quiet;
    bool registry_created = false;
    bool spatial_references_created = false;
    bool geometry_columns_created = false;
    bool layers_upgraded = false;
    std::string saved_layers; /* the old layers table's name while it is kept */
};

void print_dbms_error(DB_CONTEXT* ctx)
{
    const VX_ERROR e = DB_instance_get_xerr(ctx);
    std::fprintf(stderr, "DBMS error code: %d\n%s\n%s\n", e.ext_error, e.err_msg1, e.err_msg2);
}

void progress(const Run& run, const SystemTable& t, const char* format)
{
    if (!t.progress_on_stdout) {
        std::fprintf(stderr, format, t.word);
    } else if (!run.quiet) {
        std::printf(format, t.word);
        std::fflush(stdout);
    }
}

/* tested: the table's existence test. 0 present or created (*created says which), -1 after a
 * failed creation, else the test's code after its message. */
int create_if_missing(Run& run, const SystemTable& t, int tested, bool* created)
{
    *created = false;
    if (tested == 0)
        return 0;
    if (tested != t.missing) {
        std::fprintf(stderr, "Unable to verify the existence of the %s table, error = %d.\n",
                     t.word, tested);
        print_dbms_error(run.ctx);
        return tested;
    }
    progress(run, t, "%s table being created...\n");
    const int rc = t.create(run.ctx, run.storage);
    if (rc != 0) {
        std::fprintf(stderr, "ERROR in creating %s table.\nError: %d\n", t.creation_error_word,
                     rc);
        print_dbms_error(run.ctx);
        return -1;
    }
    progress(run, t, "%s table created...\n");
    *created = true;
    return 0;
}

int check_or_create(Run& run, const SystemTable& t, bool* created)
{
    return create_if_missing(run, t, t.exists(run.ctx), created);
}

std::string admin_table(DB_CONTEXT* ctx, const char* table)
{
    char database[DB_NAME_TEXT_SIZE] = "";
    char admin[DB_NAME_TEXT_SIZE] = "";
    DB_instance_get_admin_database(ctx, database);
    DB_instance_get_admin_user(ctx, admin);
    char name[DB_NAME_TEXT_SIZE] = "";
    DB_table_make_name(database, admin, table, name);
    return name;
}

std::string saved_layers_text(DB_CONTEXT* ctx)
{
    char admin[DB_NAME_TEXT_SIZE] = "";
    DB_instance_get_admin_user(ctx, admin);
    return std::string(admin) + ".LAYERS_30";
}

/* Drops a table this run made; false after the failure's lines. */
bool drop_created(Run& run, bool created, const char* word, const char* table)
{
    if (!created)
        return true;
    const int rc = DB_table_drop(run.ctx, admin_table(run.ctx, table).c_str());
    if (rc == 0)
        return true;
    std::fprintf(stderr, "ERROR in deleting %s table.\nError: %d\n", word, rc);
    print_dbms_error(run.ctx);
    return false;
}

/* After a failed copy: the new layers table goes, the old one gets its name back, and the
 * tables this run created go. Always -1. */
int undo_layers_upgrade(Run& run)
{
    std::fputs("Error occurs when upgrading to the new table schema.\nUndo the changes...\n",
               stderr);
    const std::string saved = saved_layers_text(run.ctx);
    int rc = DB_table_drop(run.ctx, admin_table(run.ctx, "ZYL_layers").c_str());
    if (rc != 0) {
        std::fprintf(stderr, "ERROR in deleting LAYERS table.\nError: %d\n", rc);
        print_dbms_error(run.ctx);
        std::fprintf(stderr, "Undo failed, the orignal LAYERS table was renamed to %s.\n",
                     saved.c_str());
        return -1;
    }
    if (DB_table_rename(run.ctx, run.saved_layers.c_str(), "layers") != 0) {
        std::fprintf(stderr, "Undo failed, the orignal LAYERS table was renamed to %s.\n",
                     saved.c_str());
        return -1;
    }
    if (drop_created(run, run.geometry_columns_created, "GEOMETRY_COLUMNS",
                     "ZYL_geometry_columns") &&
        drop_created(run, run.registry_created, "TABLE_REGISTRY", "ZYL_table_registry") &&
        drop_created(run, run.spatial_references_created, "SPATIAL_REFERENCES",
                     "ZYL_spatial_references"))
        std::fputs("Undo completes\n", stderr);
    return -1;
}

/* The older layers table: kept as LAYERS_30, the current one created, the rows copied. */
int upgrade_older_layers(Run& run)
{
    std::fputs("Upgrade LAYERS table...\n", stderr);
    const std::string old_table = admin_table(run.ctx, "layers");
    run.saved_layers = admin_table(run.ctx, "LAYERS_30");
    int rc = setup_rename_table(run.ctx, old_table.c_str(), "LAYERS_30");
    if (rc != 0)
        return rc;
    rc = DB_instance_layers_table_create(run.ctx, run.storage);
    if (rc != 0) {
        std::fprintf(stderr, "ERROR in creating new LAYERS table.\nError: %d\n", rc);
        print_dbms_error(run.ctx);
        if (DB_table_rename(run.ctx, run.saved_layers.c_str(), "layers") != 0)
            std::fprintf(stderr, "LAYERS table was renamed to %s.\n",
                         saved_layers_text(run.ctx).c_str());
        return -1;
    }
    if (DB_layers_table_migrate(run.ctx, run.saved_layers.c_str()) != 0)
        return undo_layers_upgrade(run);
    std::fputs("LAYERS table upgraded...\n", stderr);
    run.layers_upgraded = true;
    return 0;
}

int layers_step(Run& run)
{
    const int rc = DB_instance_layers_table_exists(run.ctx);
    if (rc == 0)
        return run.registry_created
                   ? DB_layers_table_migrate(run.ctx,
                                             admin_table(run.ctx, "ZYL_layers").c_str())
                   : 0;
    if (rc == kLayersOlderForm)
        return upgrade_older_layers(run);
    bool created = false;
    return create_if_missing(run, kLayers, rc, &created);
}

int load_registry(Run& run, const SERVER_CONFIG* config)
{
    int32_t count = 0;
    const int rc = DB_registry_load_from_layers(run.ctx, 0, &count);
    if (rc != 0) {
        std::fprintf(stderr, "ERROR in loading TABLE_REGISTRY table from LAYERS.\nError: %d\n",
                     rc);
        print_dbms_error(run.ctx);
        return -1;
    }
    if (!run.quiet)
        std::printf("%d layers entered into TABLE_REGISTRY.\n", count);
    DB_instance_lock(run.ctx);
    if (config != nullptr && config->max_registrations < count)
        std::printf("WARNING: There are more entries in the TABLE_REGISTRY table (%d)\n"
                    "         than REGISTRATIONS specified in zylport.defs (%d)\n"
                    "The portmgr can not be started for this instance until this is fixed. \n",
                    count, config->max_registrations);
    return 0;
}

int drop_saved_layers(Run& run, bool verify)
{
    std::printf("Remove the original LAYERS table: ");
    std::fflush(stdout);
    const std::string saved = saved_layers_text(run.ctx);
    if (verify && !setup_confirm()) {
        if (!run.quiet)
            std::printf("Keep the original LAYERS table as %s\n", saved.c_str());
        return 0;
    }
    const int rc = DB_table_drop(run.ctx, run.saved_layers.c_str());
    if (rc != 0) {
        std::fprintf(stderr, "ERROR in deleting the original LAYERS table as %s.\nError: %d\n",
                     saved.c_str(), rc);
        print_dbms_error(run.ctx);
        return -1;
    }
    return 0;
}

/* The storage of the system tables; null (the library's defaults) when it cannot be read. */
const DB_SYSTEM_TABLE_STORAGE* read_storage(DB_CONTEXT* ctx, DB_SYSTEM_TABLE_STORAGE* storage)
{
    const int rc = DB_read_system_tab_storage_config(ctx, "DATA_DICTIONARY", "dbtune.zyl",
                                                      storage);
    if (rc != 0) {
        const VX_ERROR e = DB_instance_get_xerr(ctx);
        std::fprintf(stderr, "Warning DB_read_system_tab_storage_config: %d\n", rc);
        std::fprintf(stderr, "DBMS message %d\n%s\n%s\n", e.ext_error, e.err_msg1, e.err_msg2);
    }
    return rc == 0 && storage->score >= 100 ? storage : nullptr;
}

}  // namespace

int setup_upgrade_registry_and_layers(DB_CONTEXT* ctx, const SERVER_CONFIG* config,
                                      int32_t quiet, int32_t verify)
{
    if (ctx == nullptr)
        return -65;
    /* the run's table names and the instance role are built from the connection's database:
     * read it when it is not known yet, or they would name a database that is not this one */
    char database[DB_NAME_TEXT_SIZE] = "";
    int rc = DB_database_get_current(ctx, database);
    if (rc != 0) {
        print_dbms_error(ctx);
        return rc;
    }
    DB_SYSTEM_TABLE_STORAGE storage{};
    Run run{ctx, read_storage(ctx, &storage), quiet != 0};
    rc = check_or_create(run, kRegistry, &run.registry_created);
    if (rc != 0)
        return rc;
    if (run.registry_created)
        DB_instance_lock(ctx);
    if ((rc = check_or_create(run, kSpatialReferences, &run.spatial_references_created)) != 0 ||
        (rc = check_or_create(run, kGeometryColumns, &run.geometry_columns_created)) != 0 ||
        (rc = layers_step(run)) != 0)
        return rc;
    if (run.registry_created && (rc = load_registry(run, config)) != 0)
        return rc;
    if (run.layers_upgraded && (rc = drop_saved_layers(run, verify != 0)) != 0)
        return rc;
    return 0;
}

int setup_rename_table(DB_CONTEXT* ctx, const char* old_name, const char* new_name)
{
    const int rc = DB_table_rename(ctx, old_name, new_name);
    if (rc != 0) {
        std::fprintf(stderr, "Unable to rename LAYERS table, error = %d.\n", rc);
        print_dbms_error(ctx);
    }
    return rc;
}

SetupAnswer setup_ask()
{
    std::printf("Are you sure? (Y/N): ");
    std::fflush(stdout);
    char answer[50] = "";
    if (std::fgets(answer, sizeof answer, stdin) == nullptr)
        return SetupAnswer::kNoAnswer;
    return answer[0] == 'Y' || answer[0] == 'y' ? SetupAnswer::kYes : SetupAnswer::kNo;
}

int setup_confirm()
{
    return setup_ask() == SetupAnswer::kYes ? 1 : 0;
}

/* ---- the system tables of install and upgrade ---- */

namespace {

constexpr int kLockDbmsError = -51;
constexpr int kLockConflict = -49;
constexpr int kNoDbtuneFile = -287;
constexpr int kSharedStateActive = SM_SHARED_STATE_ACTIVE;
constexpr int kListenerUp = -209;
constexpr const char* kUpgradeActiveLine =
    "Instance shared memory active, shutdown zylport and try again.\n";
constexpr const char* kRelease = "8.1.1";

/* The instance lock of install and upgrade: its two failures end the step. */
int lock_instance(DB_CONTEXT* ctx, bool upgrade)
{
    const int rc = DB_instance_lock(ctx);
    if (rc == kLockDbmsError) {
        std::fputs("Underlying DBMS error while attempting to lock database.\n", stderr);
        return rc;
    }
    if (rc == kLockConflict) {
        std::fputs("Lock conflict detected for underlying database, either zylsetup\n"
                   "or another portmgr is running, or someone is updating the VERSION table.\n",
                   stderr);
        return rc;
    }
    if (upgrade && rc == -1)
        std::fputs("VERSION table not found when locking!\n", stderr);
    return 0;
}

/* The system tables' storage from DATA_DICTIONARY; null (the library's defaults) after the
 * warning. */
const DB_SYSTEM_TABLE_STORAGE* instance_storage(DB_CONTEXT* ctx, DB_SYSTEM_TABLE_STORAGE* storage,
                                                bool upgrade)
{
    const int rc = DB_read_system_tab_storage_config(ctx, "DATA_DICTIONARY", "dbtune.zyl",
                                                      storage);
    if (rc != 0) {
        if (upgrade) {
            std::fprintf(stderr, " DB_read_system_tab_storage_config ERROR: %d\n", rc);
            print_dbms_error(ctx);
        } else {
            std::fprintf(stderr, " Warning DB_read_system_tab_storage_config: %d\n", rc);
        }
        return nullptr;
    }
    return storage->score >= 100 ? storage : nullptr;
}

int create_procedures_when_missing(DB_CONTEXT* ctx)
{
    if (DB_instance_stored_procedures_exists(ctx) == 0)
        return 0;
    std::fputs("DBMS stored procedures being created or updated...\n", stderr);
    const int rc = DB_instance_stored_procedures_create(ctx);
    if (rc != 0) {
        std::fprintf(stderr, "ERROR in creating system stored procedures.\nError: %d\n", rc);
        print_dbms_error(ctx);
        return -1;
    }
    std::fputs("DBMS stored procedures created or updated...\n", stderr);
    return 0;
}

int load_dbtune_file(DB_CONTEXT* ctx)
{
    DB_DBTUNE_ROW row{};
    const int rc = DB_instance_load_dbtune_table(ctx, "dbtune.zyl", &row, 0);
    if (rc == 0 || rc == kNoDbtuneFile)
        return 0;
    std::fprintf(stderr, "ERROR in loading dbtune table.\nError: %d\n", rc);
    print_dbms_error(ctx);
    return -1;
}

/* Whether the instance is in use: its listener holds its claim in the run directory of this
 * home, or a listener of any name holds one on the instance's database and admin schema (of a
 * copy of the home, of another host), or servers of an earlier release are alive, whose
 * liveness the procedures of this release would not see. */
bool instance_active(DB_CONTEXT* ctx, const char* service)
{
    char dir[4096];
    pid_t holder = 0;
    if (PL_pipe_run_directory(dir, sizeof dir) == 0 &&
        PL_pid_file_holder((std::string(dir) + "/zyl_listener_" + service + ".pid").c_str(),
                           &holder) == 1)
        return true;
    SM_LISTENER_HOLDER listener{};
    return SM_listener_holder(ctx, nullptr, &listener) == 1 || SM_earlier_servers_alive(ctx) > 0;
}

/* The shared server state, created and released at once: its tables and the instance mutex
 * stay for the listener. */
int create_shared_state(DB_CONTEXT* ctx, const char* service, const SERVER_CONFIG& config,
                        const char* active_line)
{
    SM_SERVER* master = nullptr;
    int rc = instance_active(ctx, service) ? kSharedStateActive : 0;
    if (rc == 0)
        rc = SM_master_create(ctx, service, config.tmp_path, config.max_connections,
                              config.max_layer_locks, config.max_state_locks,
                              config.max_table_locks, config.max_layers,
                              config.max_registrations, config.max_raster_columns,
                              config.max_object_locks, "", &master);
    if (rc == kSharedStateActive) {
        std::fputs(active_line, stderr);
        return kListenerUp;
    }
    if (rc != 0) {
        std::fprintf(stderr, "Unable to start up shared memory, error %d.\n"
                             "If zylport is up and running, shutdown and try again.\n", rc);
        return rc;
    }
    SM_master_destroy(master);
    return 0;
}

/* The instance's service name: from "services.zyl", else the default instance's. */
std::string service_name(const char* given)
{
    if (given != nullptr && given[0] != '\0')
        return given;
    char name[256] = "";
    const char* home = std::getenv("ZYLHOME");
    if (home == nullptr || Etc_service_get(home, name, sizeof name) != 0)
        return "norvane_zyl";
    return name;
}

/* The release an upgrade writes: 8.1.1 with the DBMS name, build number and build date. */
VX_RELEASE current_release(char* name, char* date, char* build)
{
    VX_RELEASE r{};
    std::sscanf(kRelease, "%d.%d.%d", &r.major, &r.minor, &r.bug);
    r.release = r.major * 10000 + r.minor * 1000 + r.bug * 100; /* 8.1.1: 81100 */
    DB_dbms_get_rev(name, date, build);
    std::snprintf(r.desc, sizeof r.desc, "%s %s %s", name, build, date);
    return r;
}

/* Drop and create of the VERSION table are one transaction: when the create fails the old
 * table and its release stand, or the next run would take the instance for a new one and skip
 * every upgrade step keyed on the old release. */
int replace_release_table(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage, bool quiet)
{
    char name[64] = "", date[64] = "", build[64] = "";
    const VX_RELEASE release = current_release(name, date, build);
    int rc = DB_trans_hold_commits(ctx);
    if (rc != 0) {
        print_dbms_error(ctx);
        return rc;
    }
    rc = DB_instance_release_table_drop(ctx);
    if (rc != 0 && rc != kTableMissing) {
        std::fprintf(stderr, "ERROR deleting old VERSION table.\nError: %d\n", rc);
        print_dbms_error(ctx);
        DB_trans_end_held(ctx, 0);
        return -1;
    }
    rc = DB_instance_release_table_create(ctx, &release, storage);
    if (rc != 0) {
        std::fprintf(stderr, "ERROR creating VERSION table with current release.\nError: %d\n",
                     rc);
        print_dbms_error(ctx);
        DB_trans_end_held(ctx, 0);
        return -1;
    }
    if ((rc = DB_trans_end_held(ctx, 1)) != 0) {
        std::fprintf(stderr, "ERROR creating VERSION table with current release.\nError: %d\n",
                     rc);
        print_dbms_error(ctx);
        return -1;
    }
    if (!quiet)
        std::printf("VERSION/release table updated to:\n\t%s %s %s %s\n", kRelease, name, build,
                    date);
    return 0;
}

/* SM_convert failed: its lines, then the process ends. */
[[noreturn]] void conversion_failed(DB_CONTEXT* ctx, int rc, const char* dbms_word)
{
    if (rc == -25 && std::strcmp(dbms_word, "sqlserver") == 0) {
        char user[DB_NAME_TEXT_SIZE] = "";
        DB_instance_get_current_user(ctx, user);
        std::fprintf(stderr, "The %s user cannot perform the upgrade.\n"
                             "A user with dbo privileges is required.\n", user);
    } else if (rc == -25 && std::strcmp(dbms_word, "oracle") == 0) {
        std::fputs("Zyl user doesn't have one or more of the following privileges: 'SELECT ANY "
                   "TABLE',\n'CREATE ANY SEQUENCE', 'CREATE ANY PROCEDURE', 'EXECUTE ANY "
                   "PROCEDURE', 'DROP ANY PROCEDURE',\n'SELECT ANY SEQUENCE', 'CREATE ANY VIEW', "
                   "'DROP ANY VIEW ', 'CREATE ANY TRIGGER', 'DROP ANY SEQUENCE'.\nThe ZYL user "
                   "must have these privileges for the upgrade operation.\n", stderr);
    } else {
        setup_print_error(ctx, rc, "Tables not converted to DBS.");
    }
    DB_instance_close(ctx);
    std::exit(1);
}

/* What install and upgrade begin with: the home, the instance settings, the instance lock and
 * the system tables' storage (*storage null: the library's defaults). 0, 1 without ZYLHOME, or
 * the failing step's result. */
int begin_steps(DB_CONTEXT* ctx, int32_t quiet, bool upgrade, SERVER_CONFIG* config,
                DB_SYSTEM_TABLE_STORAGE* record, const DB_SYSTEM_TABLE_STORAGE** storage)
{
    if (std::getenv("ZYLHOME") == nullptr)
        return 1;
    int rc = setup_read_config(config, quiet);
    if (rc != 0)
        return rc;
    if ((rc = lock_instance(ctx, upgrade)) != 0)
        return rc;
    *storage = instance_storage(ctx, record, upgrade);
    return 0;
}

bool word_is(const char* word, const char* a)
{
    return word != nullptr && std::strcmp(word, a) == 0;
}

}  // namespace

const char* setup_dbms_word = "sqlserver";

int setup_read_config(SERVER_CONFIG* config, int32_t quiet)
{
    *config = SERVER_CONFIG{};
    std::snprintf(config->log_path, sizeof config->log_path, "UNUSED");
    if (get_home_path(config) != 0) {
        if (!quiet)
            std::printf("ERROR, Environment Variable: %s not defined.\n", "ZYLHOME");
        return -1;
    }
    if (read_configuration(config, 1) != 0) {
        if (!quiet)
            std::printf("ERROR, Cannot Read Defaults File\n\n");
        return -1;
    }
    if (config->tmp_path[0] == '\0')
        get_tmp_path(config);
    if (validate_read_only_path(config->home_path, quiet) != 0) {
        std::fprintf(stderr, "ERROR, %s: Cannot access %s\n", "ZYLHOME", config->home_path);
        return -1;
    }
    if (chdir(config->home_path) != 0) {
        const int error = errno;
        std::fprintf(stderr, "ERROR, %d: Cannot set working directory to %s\n", error,
                     config->home_path);
        std::perror("chdir");
        return -1;
    }
    if (validate_path(config->tmp_path, quiet) != 0) {
        /* the fallback of this platform is the home's own tmp directory */
        const std::string fallback = std::string(config->home_path) + "/tmp";
        std::snprintf(config->tmp_path, sizeof config->tmp_path, "%s", fallback.c_str());
        if (validate_path(config->tmp_path, quiet) != 0) {
            std::fprintf(stderr, "ERROR, %s: Cannot access %s\n", "ZYLTMP", config->tmp_path);
            return -1;
        }
    }
    return 0;
}

int setup_install_instance(DB_CONTEXT* ctx, const char* service, int32_t quiet)
{
    SERVER_CONFIG config;
    DB_SYSTEM_TABLE_STORAGE storage_record{};
    const DB_SYSTEM_TABLE_STORAGE* storage = nullptr;
    int rc = begin_steps(ctx, quiet, false, &config, &storage_record, &storage);
    if (rc != 0)
        return rc;
    const std::string name = service_name(service);
    if ((rc = DB_instance_system_tables_create(ctx, storage)) != 0)
        return rc;
    Run run{ctx, storage, quiet != 0};
    bool dbtune_created = false;
    if ((rc = check_or_create(run, kDbtune, &dbtune_created)) != 0 ||
        (rc = create_procedures_when_missing(ctx)) != 0 ||
        (dbtune_created && (rc = load_dbtune_file(ctx)) != 0))
        return rc;
    if (word_is(setup_dbms_word, "oracle80") || word_is(setup_dbms_word, "informix") ||
        word_is(setup_dbms_word, "db2"))
        return 0;
    return create_shared_state(ctx, name.c_str(), config,
                               "Instance shared memory active, shutdown and try again.\n");
}

int setup_upgrade_instance(DB_CONTEXT* ctx, const VX_RELEASE* /*installed*/, int32_t quiet,
                           int32_t verify)
{
    SERVER_CONFIG config;
    DB_SYSTEM_TABLE_STORAGE storage_record{};
    const DB_SYSTEM_TABLE_STORAGE* storage = nullptr;
    int rc = begin_steps(ctx, quiet, true, &config, &storage_record, &storage);
    if (rc != 0)
        return rc;
    const std::string name = service_name(nullptr);
    /* before anything changes: the procedures are replaced under no running server */
    if (instance_active(ctx, name.c_str())) {
        std::fputs(kUpgradeActiveLine, stderr);
        return kListenerUp;
    }
    if (setup_upgrade_registry_and_layers(ctx, &config, quiet, verify) != 0)
        return -1;
    Run run{ctx, storage, quiet != 0};
    for (const SystemTable& t : kUpgradedTables) {
        bool created = false;
        if ((rc = check_or_create(run, t, &created)) != 0)
            return rc;
    }
    if (DB_instance_lineages_table_exists(ctx) == 0) {
        DB_instance_lineages_index_create(ctx);  /* instances of earlier releases lack it */
        if (DB_instance_lineage_trigger_update(ctx) != 0)
            std::fputs("Warning: Unable to update the lineage delete trigger of the STATES "
                       "table.\n", stderr);
        if (DB_instance_update_system_table_stats(ctx, "STATE_LINEAGES") != 0)
            std::fputs("Warning: Unable to update statistics for STATE_LINEAGES table.\n",
                       stderr);
    }

    bool dbtune_created = false;
    const int tested = DB_instance_dbtune_table_exists(ctx);
    if (tested == 0) {
        DB_DBTUNE_ROW row{};
        if ((rc = DB_dbtune_table_migrate(ctx, &row)) != 0) {
            std::fprintf(stderr, "ERROR in upgrading dbtune table.\nError: %d\n", rc);
            print_dbms_error(ctx);
            return -1;
        }
    } else if ((rc = create_if_missing(run, kDbtune, tested, &dbtune_created)) != 0) {
        return rc;
    }

    VX_RELEASE release{};
    if ((rc = DB_instance_get_release(ctx, &release)) != 0) {
        print_dbms_error(ctx);
        std::fprintf(stderr, "ERROR getting ZYL server Release. (%d).\n", rc);
        return rc;
    }
    if (release.release <= 40001) {
        std::fputs("Upgrading LAYERS table ...\n", stderr);
        if ((rc = DB_instance_layers_table_upgrade(ctx)) != 0) {
            std::fprintf(stderr, "ERROR in upgrading LAYERS table.\nError : %d\n", rc);
            return -1;
        }
    }
    if (release.release <= 40002) {
        std::fputs("Upgrading MVTABLES_MODIFIED table ...\n", stderr);
        if ((rc = DB_instance_modified_table_upgrade(ctx)) != 0) {
            std::fprintf(stderr, "ERROR in upgrading MVTABLES_MODIFIED table.\nError : %d\n", rc);
            return -1;
        }
    }
    if ((rc = create_procedures_when_missing(ctx)) != 0 ||
        (dbtune_created && (rc = load_dbtune_file(ctx)) != 0) ||
        (rc = create_shared_state(ctx, name.c_str(), config, kUpgradeActiveLine)) != 0)
        return rc;
    if (word_is(setup_dbms_word, "oracle") || word_is(setup_dbms_word, "sqlserver")) {
        if ((rc = SM_convert(ctx, 1)) != 0)
            conversion_failed(ctx, rc, setup_dbms_word);
    }
    return replace_release_table(ctx, storage, quiet != 0);
}

int setup_cluster_spatial_indexes(DB_CONTEXT* ctx)
{
    LAYER layer{};
    int rc = DB_layer_first(ctx, &layer);
    for (; rc == 0; rc = DB_layer_next(ctx, &layer)) {
        char index[32], table[DB_NAME_TEXT_SIZE * 3];
        std::snprintf(index, sizeof index, "a%ld_ix1", static_cast<long>(layer.layer_id));
        DB_database_use(ctx, layer.database_name);
        std::snprintf(table, sizeof table, "%s.%s.%s", layer.database_name, layer.owner,
                      layer.table_name);
        DB_table_drop_index(ctx, table, index);
        const int enabled = DB_layer_enable_attr_indices(ctx, &layer);
        if (enabled != 0 && enabled != -63) {
            rc = enabled;
            break;
        }
    }
    char database[DB_NAME_TEXT_SIZE] = "";
    DB_instance_get_admin_database(ctx, database);
    DB_database_use(ctx, database);
    return rc == -4 ? 0 : rc;
}

void setup_print_code(int code, const char* message)
{
    char text[sizeof(VX_ERROR::err_msg1)] = "";
    VX_error_get_string(code, text);
    std::fprintf(stderr, "Error: %s (%d).\n", text, code);
    std::fprintf(stderr, "Error: %s\n", message);
}

void setup_print_error(DB_CONTEXT* ctx, int code, const char* message)
{
    setup_print_code(code, message);
    if (code != -51 || ctx == nullptr)
        return;
    setup_print_dbms_error(DB_instance_get_xerr(ctx));
}

void setup_print_dbms_error(const VX_ERROR& e)
{
    if (e.err_msg1[0] == '\0') {
        std::fprintf(stderr, "DBMS error (%d)\n", e.ext_error);
        return;
    }
    std::fprintf(stderr, "%s\n", e.err_msg1);
    if (e.err_msg2[0] != '\0')
        std::fprintf(stderr, "%s\n", e.err_msg2);
}

void setup_print_dbms_reason(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return;
    std::string text = DB_instance_get_xerr(ctx).err_msg1;
    /* one line, though libpq's text may hold several (one for each host tried) */
    for (char& c : text)
        c = c == '\n' || c == '\t' ? ' ' : c;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (!text.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
}
