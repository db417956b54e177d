/*
 * db/interface/dbrev.h
 *    From dbrev.h, what the server and the tools call and the records and constants they pass or
 *    read. The module: Release text of the database library: the DBMS name, the build date and
 *    the build text that the server and the setup program join into the release description they
 *    show and store.
 */
#ifndef DB_INTERFACE_DBREV_H
#define DB_INTERFACE_DBREV_H

#include "zyl_export.h"

ZYL_BEGIN_DECLS
/* DBMS name, build date and build text of the library (buffers of at least 64 bytes; a null
 * buffer is passed over). */
ZYLSQLSRVR81_API void DB_dbms_get_rev(char* name, char* date, char* build);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBREV_H */
