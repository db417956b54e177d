/*
 * tools/zylsetup.h
 *    The steps of the instance setup program that run on its database connection.
 *
 * INTERFACE ROUTINES
 *    setup_upgrade_registry_and_layers - registry, spatial references, geometry columns and
 *                                        layers tables of an older instance brought current
 *    setup_rename_table                - a rename that reports its failure
 *    setup_confirm, setup_ask          - the "Are you sure? (Y/N): " question
 *    setup_read_config                 - the instance settings of zylport.defs, home and
 *                                        temporary directory checked
 *    setup_install_instance            - system tables, DBTUNE table, procedures, shared state
 *    setup_upgrade_instance            - the same for an older instance, with its table
 *                                        upgrades, the state conversion and a new VERSION table
 *    setup_cluster_spatial_indexes     - the attribute index of every layer made again
 *    setup_print_code, setup_print_error, setup_print_dbms_error - a result code's lines (and
 *                                        the DBMS error's)
 *    setup_print_dbms_reason           - the DBMS message after a step's failure line
 *    setup_dbms_word                   - the DBMS word the program's name chose
 *
 * NOTES
 *    Messages go to standard error, the progress lines marked so to standard output. The
 *    connection is the program's one context, handed in by the caller.
 */
#ifndef TOOLS_ZYLSETUP_H
#define TOOLS_ZYLSETUP_H

#include <cstdint>

#include "comm/read_config.h"

#include "zyl_records.h"

struct DB_CONTEXT;

/* "sqlserver", "oracle", "oracle80", "informix", "db2" or "unknown": chosen by the program from
 * its own name before the steps run; the steps of the other words differ in the shared state
 * and its conversion. */
extern const char* setup_dbms_word;

/* Upgrades the older layers table (renamed to LAYERS_30, copied into the current one, then
 * dropped, after the question when verify is set), creates the registry, spatial-reference,
 * geometry-column and layers tables that are missing, converts a current layers table's 3.x
 * per-layer tables when the registry is new, and registers every layer in a new registry.
 * A failed copy puts the old layers table back and drops only what this call created.
 * quiet leaves out the standard-output lines. 0, -1 after its messages, or a library code. */
int setup_upgrade_registry_and_layers(DB_CONTEXT* ctx, const SERVER_CONFIG* config,
                                      int32_t quiet, int32_t verify);

/* DB_table_rename; a failure prints "Unable to rename LAYERS table, error = %d.\n" with the
 * DBMS error lines and is returned. */
int setup_rename_table(DB_CONTEXT* ctx, const char* old_name, const char* new_name);

/* Asks on standard output and reads one line of standard input: 1 for an answer beginning
 * with Y or y, else 0 (also at the end of input). */
int setup_confirm();

enum class SetupAnswer { kYes, kNo, kNoAnswer };
/* The same question: yes, no, or no answer at all (the end of input). */
SetupAnswer setup_ask();

/* Fills config from ZYLHOME's zylport.defs, checks the home (made the working directory) and the
 * temporary directory (falling back on ZYLHOME/tmp). 0, or -1 after its message. */
int setup_read_config(SERVER_CONFIG* config, int32_t quiet);

/* Creates what is missing of the instance: system tables, DBTUNE table (filled from dbtune.zyl
 * when new), procedures and the shared server state. service null: the one of services.zyl.
 * 0; 1 without ZYLHOME; -1, -209 (the listener runs) or a library code after its lines. */
int setup_install_instance(DB_CONTEXT* ctx, const char* service, int32_t quiet);

/* Brings an older instance to the current release and writes the new VERSION table (dropped
 * and created in one transaction: a failure keeps the old one). Results as the install's; a
 * failed server-state conversion ends the process with status 1 after its lines. */
int setup_upgrade_instance(DB_CONTEXT* ctx, const VX_RELEASE* installed, int32_t quiet,
                           int32_t verify);

/* Drops and makes again the attribute index of every layer. 0 or the failing code. */
int setup_cluster_spatial_indexes(DB_CONTEXT* ctx);

/* "Error: <text of code> (<code>).\n" and "Error: <message>\n" on standard error. */
void setup_print_code(int code, const char* message);
/* setup_print_code, and for -51 the connection's DBMS error. */
void setup_print_error(DB_CONTEXT* ctx, int code, const char* message);
/* A DBMS error's messages, or its native code when the first is empty. */
void setup_print_dbms_error(const VX_ERROR& e);
/* The connection's DBMS message on one line of standard error (nothing when there is none):
 * the reason after a step's own failure line. */
void setup_print_dbms_reason(DB_CONTEXT* ctx);

#endif /* TOOLS_ZYLSETUP_H */
