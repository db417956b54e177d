/*
 * db/oracle/dbrev.h
 *    Release text of the database library: the DBMS name, the build date and the build text
 *    that the server and the setup program join into the release description they show and
 *    store, and the release code of the DBMS an opened connection runs on.
 *
 * INTERFACE ROUTINES
 *    DB_dbms_get_rev     - the three parts of the release text
 *    db_release_code     - the release code of a PostgreSQL server version
 *
 * NOTES
 *    The name holds the word by which clients tell this kind of server (the kind of
 *    VXS_get_dbms_id) and names PostgreSQL with the version of the client library the process
 *    runs with. Every PostgreSQL server counts as the newest release of the release table
 *    (kDbReleaseNewest), so the branches for older releases are never taken.
 */
#ifndef DB_ORACLE_DBREV_H
#define DB_ORACLE_DBREV_H

#include <cstdint>

#include "db/interface/dbrev.h"
#include "zyl_export.h"

constexpr int32_t kDbReleaseNewest = 10;

/* The release code of a server that reports server_version_num (PQserverVersion): the
 * newest code for any server that answered, 0 for none (0: no connection). */
int32_t db_release_code(int server_version_num);

#endif /* DB_ORACLE_DBREV_H */
