/*
 * db/oracle/dbtable_describe.h
 *    Descriptions of tables (their columns as the interface sees them, with the row-id, shape
 *    and raster columns marked) and the listing of the tables a user may use.
 *
 * INTERFACE ROUTINES
 *    DB_table_describe, DB_table_list
 *    db_table_describe_using_dbmstypes - also the second DBMS's description of each column
 *    db_table_name_is_internal - whether a name is one of the system's per-layer tables
 *
 * NOTES
 *    A table is described through the statement layer ("SELECT * FROM t" described, never
 *    run), so its columns map as a query's do (dbcolumn.h). The layer's spatial column is
 *    found in the layers table of the admin schema; the raster column through the raster
 *    columns' reader.
 *
 *    The listing reads the dictionary views all_catalog and all_tab_privs_recd (dbtable_dict.h)
 *    with the user and the privileges as bound values: a table is listed when the user owns it
 *    or has received every privilege of the mask; a mask that shares a bit with the user's
 *    global privileges (S_get_global_privileges) lists every table the connection may use.
 *    A mask of none of the four privileges gives -66. Hidden: sequences, the system's
 *    catalogue tables and dictionary views of the admin schema, the per-layer tables (A, D,
 *    E, F, L and S followed by digits only, or alone) and the second DBMS's spatial-option
 *    tables. Names are "OWNER.TABLE".
 */
#ifndef DB_ORACLE_DBTABLE_DESCRIBE_H
#define DB_ORACLE_DBTABLE_DESCRIBE_H

#include <cstdint>

#include "db/interface/dbtable_describe.h"
#include "db/oracle/dbdescribe.h"

/* As DB_table_describe, and *descriptions a new array (malloc) of the second DBMS's
 * description of each column; the caller frees both arrays. */
int db_table_describe_using_dbmstypes(DB_CONTEXT* ctx, const char* table, const REGISTRATION* reg,
                                      int16_t* count, VX_COLUMN_DEF** defs,
                                      DB_COLUMN_DESC** descriptions);

/* 1 when table is A, D, E, F, L or S alone or followed by decimal digits only; else 0. */
int db_table_name_is_internal(const char* table);

#endif /* DB_ORACLE_DBTABLE_DESCRIBE_H */
