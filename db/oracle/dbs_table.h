/*
 * db/oracle/dbs_table.h
 *    The modification stamps of the system tables in the shared state: the rows of
 *    <admin>.zyl_tables_modified for LAYERS, TABLE_REGISTRY and STATES, read and moved on.
 *
 * INTERFACE ROUTINES
 *    db_tables_modified_get     - a table's stamp
 *    db_tables_modified_set     - writes a stamp on the shared session (committed at once)
 *    db_tables_modified_set_in  - the same on the main session, inside the caller's transaction
 *
 * NOTES
 *    name is the qualified system table ("<admin>.LAYERS", "ZYL.STATES", any case); an owner
 *    part that is not the administrator's name gives -37. Stamps are seconds since 1970; the
 *    rows hold them as timestamps in UTC.
 *
 *    A write stores the later of the given time and the stored stamp plus one second, in one
 *    statement (UPDATE ... GREATEST ... RETURNING): its row lock serialises the writers, so a
 *    stamp never stays the same nor goes back, also for two servers in one second or with
 *    clocks that differ. A name without a row writes nothing (0).
 */
#ifndef DB_ORACLE_DBS_TABLE_H
#define DB_ORACLE_DBS_TABLE_H

#include <cstdint>

struct DB_CONTEXT;

/* 0 with the stamp; -37 (also for a table without a row); -51 (the error in the connection)
 * or another code, *stamp 0. Read on
 * the shared session, so that an open transaction of the main session never hides a newer
 * stamp. */
int db_tables_modified_get(DB_CONTEXT* ctx, const char* name, int32_t* stamp);
/* 0 (with the stamp now stored in *stored when that is not null; 0 when the name has no row);
 * -37; -51 with the error in the connection. */
int db_tables_modified_set(DB_CONTEXT* ctx, const char* name, int32_t stamp, int32_t* stored);
int db_tables_modified_set_in(DB_CONTEXT* ctx, const char* name, int32_t stamp, int32_t* stored);

#endif /* DB_ORACLE_DBS_TABLE_H */
