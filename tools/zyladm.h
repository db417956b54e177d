/*
 * tools/zyladm.h
 *    The object-model tables of an instance (the 26 QRB_ tables and their release row), made
 *    and brought to release 1.1.0 over a direct connection, moved to the administrator's
 *    schema, and the repair of their id objects.
 *
 * INTERFACE ROUTINES
 *    setup_build_schema        - the direct connection and the model's upgrade (or creation)
 *    adm_schema_admin          - the model operation on a connection, with the owner change
 *    adm_exec_sql              - one statement on a stream of its own
 *    setup_fix_qrb_id_objects  - the model tables' id objects made again for their new owner
 *
 * NOTES
 *    Progress and error lines go to standard output (the module's log stream).
 */
#ifndef TOOLS_ZYLADM_H
#define TOOLS_ZYLADM_H

#include <cstdint>
#include <cstdio>

#include "vx.h"

struct DB_INSTANCE_CALLBACKS;

/* What the setup program hands the model step. */
struct AdmSchemaSetup {
    const char* dbms_word;   /* of the program's name */
    const char* user;
    const char* password;
    const char* data_source;
    const char* database;    /* the instance's database */
    const DB_INSTANCE_CALLBACKS* callbacks; /* the program's connection record */
};

/* Opens the client connection ("zyl:<word>:<data source>", kept in *connection for the rest of
 * the run) and runs the model upgrade. 0, -1 when the connection fails, or the model's code. */
int setup_build_schema(const AdmSchemaSetup* setup, VX_CONNECTION* connection);

/* The model operation named by word ("upgrade") on connection, logging to log; on this DBMS
 * then the owner change, in one transaction. 0 or a code. */
int adm_schema_admin(const char* word, VX_CONNECTION connection, FILE* log);

/* Runs sql on a stream of its own; for -51 the stream's DBMS error into *error (else zeros).
 * 0 or the code. Prints nothing. */
int adm_exec_sql(VX_CONNECTION connection, const char* sql, VX_ERROR* error);

/* Drops the id objects of the registered model tables under the administrator and converts the
 * server state, which makes them again for the tables' owner; a table not registered is
 * skipped. Nothing when the connected user is the administrator. 0 or a code. */
int setup_fix_qrb_id_objects(const AdmSchemaSetup* setup);

#endif /* TOOLS_ZYLADM_H */
