/*
 * db/oracle/dbversions_io.h
 *    States with their lineages, the tables modified in states, and versions: read with plain
 *    SQL from the admin schema's states, state_lineages, mvtables_modified and versions,
 *    changed only through the version_util package; the direct inserts of the installation;
 *    the scan of an older states table that kept each lineage in its row.
 *
 * INTERFACE ROUTINES
 *    DB_state_*, DB_sp_states_def_*, DB_version_*, DB_sp_versions_def_*
 *    (db/interface/dbversions_io.h)
 *    DB_states_def_insert, DB_versions_def_insert - direct inserts of the installation
 *    db_state_scan_old_lineage                    - the rows of an older states table
 *    db_threshold_from_text, db_versioned_sql_free - ZYLTHRESHOLD's reading, the context's
 *                                                   state-list logfile record
 *    (the lineage and state-list texts are the shared dbversions_io_lists, with this
 *    library's part in dbversions_io_lists.cpp)
 *    DB_states_def_delete/_update/_trim_lineage, DB_versions_def_change_state/_delete/
 *    _rename/_update                              - obsolete: -1
 *
 * NOTES
 *    Times are timestamp(0) in UTC: written from time() through gmtime, read with timegm, so
 *    no local-time change makes a time ambiguous.
 *
 *    A lineage is read ordered by lineage_id, so the state's own row (the greatest id) is
 *    the last one and is left out. A state and its lineage come in one statement; a scan
 *    reads 100 states a round trip with each one's lineage in the same rows. A lineage too
 *    long for the scan's row slot is read again alone.
 *
 *    Package calls: "SELECT <admin>_version_util.<procedure>(...)" through db_package_execute:
 *    a refusal ZYnnn gives -nnn (native 0); another failure -51 with its SQLCODE; both with
 *    the messages "Error executing stored procedure <admin>.version_util.<procedure>" and the
 *    server's text.
 *
 *    The scan records hang off the context (versions_scans), made on first use and freed with
 *    it.
 */
#ifndef DB_ORACLE_DBVERSIONS_IO_H
#define DB_ORACLE_DBVERSIONS_IO_H

#include <cstdint>
#include <string>

#include "db/interface/dbversions_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* Inserts a states row (id, owner, now, now or NULL when closing_time is 0, parent 0) and
 * commits unless commits are held. 0; -69 when the session is gone; -51. */
int DB_states_def_insert(DB_CONTEXT* ctx, const STATE* state);
/* Inserts a versions row; with make_unique a taken name gets the first free two-character
 * suffix (01..99, 0a..9f, a0..ff, 00) after the name cut to 61 characters. name (64 bytes)
 * receives the name stored. 0; -177 when every suffix is taken; -51 (a taken name without
 * make_unique among them); -69. */
int DB_versions_def_insert(DB_CONTEXT* ctx, const VERSION* version, int32_t make_unique,
                           char* name);
/* The scan of a states table that holds lineage_length and lineage (modes as DB_state_scan);
 * out->lineage_length from its column, the lineage owned by the scan until its next call. */
int db_state_scan_old_lineage(DB_CONTEXT* ctx, int32_t mode, const char* condition, STATE* out);

/* The threshold a ZYLTHRESHOLD text gives: 0 for none, a text that is no integer ("abc",
 * "1e9") or a negative one; 999 for 1000 or more; else its value. */
int32_t db_threshold_from_text(const char* text);
/* Frees the context's state-list logfile record (DB_instance_close); the logfile itself, a
 * temporary one, goes when logfile handling ends. */
void db_versioned_sql_free(DB_CONTEXT* ctx);

/* The call that deletes the states of ids with their lineages and modified marks, as a text
 * of its own (the ids written in), to go in a round trip with other statements. 0 or -112. */
int db_state_delete_call(DB_CONTEXT* ctx, const int32_t* ids, int32_t count, std::string* out);

int DB_states_def_delete(void);
int DB_states_def_update(void);
int DB_states_def_trim_lineage(void);
int DB_versions_def_change_state(void);
int DB_versions_def_delete(void);
int DB_versions_def_rename(void);
int DB_versions_def_update(void);

#endif /* DB_ORACLE_DBVERSIONS_IO_H */
