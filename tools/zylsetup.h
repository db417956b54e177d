/*
 * tools/zylsetup.h
 *    The steps of the instance setup program that run on its database connection.
 *
 * INTERFACE ROUTINES
 *    setup_upgrade_registry_and_layers - registry, spatial references, geometry columns and
 *                                        layers tables of an older instance brought current
 *    setup_rename_table                - a rename that reports its failure
 *    setup_confirm                     - the "Are you sure? (Y/N): " question
 *
 * NOTES
 *    Messages go to standard error, the progress lines marked so to standard output. The
 *    connection is the program's one context, handed in by the caller.
 */
#ifndef TOOLS_ZYLSETUP_H
#define TOOLS_ZYLSETUP_H

#include <cstdint>

#include "comm/read_config.h"

struct DB_CONTEXT;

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

#endif /* TOOLS_ZYLSETUP_H */
