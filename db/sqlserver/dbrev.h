/*
 * db/sqlserver/dbrev.h
 *    Release text of the database library: the DBMS name, the build date and the build text
 *    that the server and the setup program join into the release description they show and
 *    store.
 *
 * INTERFACE ROUTINES
 *    DB_dbms_get_rev - the three parts of the release text
 *
 * NOTES
 *    The parts are joined as "%s %s %s" (name, build text, date); the build text brings its
 *    own leading blank. The name carries the words by which clients tell the kind of server.
 */
#ifndef DB_SQLSERVER_DBREV_H
#define DB_SQLSERVER_DBREV_H

#include "db/interface/dbrev.h"
#include "zyl_export.h"

#endif /* DB_SQLSERVER_DBREV_H */
