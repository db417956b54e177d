/*
 * tools/zylsetup.cpp
 *    The instance setup program's steps on its database connection: the registry and layer
 *    tables of an older instance, table renames with their report, the confirmation question.
 *
 * INTERFACE ROUTINES
 *    setup_upgrade_registry_and_layers, setup_rename_table, setup_confirm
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

#include <cstdio>
#include <string>

#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbtable_io.h"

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

int setup_confirm()
{
    std::printf("Are you sure? (Y/N): ");
    std::fflush(stdout);
    char answer[50] = "";
    if (std::fgets(answer, sizeof answer, stdin) == nullptr)
        return 0;
    return answer[0] == 'Y' || answer[0] == 'y' ? 1 : 0;
}
