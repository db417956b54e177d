/*
 * db/sqlserver/dbversions_io.h
 *    The state tree and its versions: states with their lineages (states and state_lineages
 *    tables), versions (versions table), the registered tables changed in a state
 *    (mvtables_modified), the SQL texts of lineages and state lists, and the scan of the
 *    lineages an older states table kept in its rows.
 *
 * INTERFACE ROUTINES
 *    States:   DB_state_scan, DB_state_get_by_id, DB_state_has_children, DB_state_has_versions,
 *              DB_states_def_insert, DB_sp_states_def_insert, DB_sp_states_def_update,
 *              DB_sp_states_def_delete, DB_sp_states_def_trim_lineage,
 *              DB_state_range_delete_ok
 *    Modified: DB_state_get_modified_mvtables, DB_state_list_get_modified_mvtables,
 *              DB_state_unflag_modified_mvtables, DB_state_list_unflag_modified_mvtables
 *    Versions: DB_version_get_by_name, DB_version_get_by_id, DB_version_scan,
 *              DB_versions_def_insert, DB_sp_versions_def_insert,
 *              DB_sp_versions_def_change_state, DB_sp_versions_def_delete,
 *              DB_sp_versions_def_rename, DB_sp_versions_def_update
 *    Texts:    DB_state_lineage_string, DB_state_lineage_text, DB_state_sublineage_string,
 *              DB_state_partial_lineage_string, DB_state_list_string, DB_state_list_string_free
 *    Obsolete: DB_states_def_delete, DB_states_def_update, DB_states_def_trim_lineage,
 *              DB_versions_def_change_state, DB_versions_def_delete, DB_versions_def_rename,
 *              DB_versions_def_update - each prints its line and returns -1
 *    db_state_delete_calls      - the statements of a delete of states
 *    db_state_scan_old_lineage  - the scan of an older states table's stored lineages
 *    db_versions_scans_release  - frees the connection's scan records (at its close)
 *
 * NOTES
 *    Lineage buffer of a STATE: a varLONG byte count, then the ancestor ids as varLONGs in
 *    ascending order (the base state first, the parent last); the state's own id is not in it.
 *    A lineage returned by DB_state_get_by_id belongs to the caller (free); one returned by a
 *    scan belongs to the scan and is valid until its next call.
 *
 *    Times of states and versions are stored in UTC (now() AT TIME ZONE 'UTC') and read as UTC,
 *    whatever the zones of the process and of the session.
 *
 *    Owners are stored upper-cased and compared without case; version names keep their case and
 *    are compared exactly. Values travel as bound parameters; only checked identifiers and
 *    numbers of our own enter statement text. The scan conditions are the caller's SQL and run
 *    as one prepared statement under the caller's login, so a second statement in them is
 *    refused by PostgreSQL.
 *
 *    Commits: the writes commit the connection's transaction when they succeed, except while
 *    their commits are held (HoldCommits, dbinit.h; DB_trans_hold_commits): then the holder
 *    commits or rolls back. A delete of several groups of states is one round trip under one
 *    savepoint, so it happens whole or not at all; a rename and the rename of its children's
 *    parent name are one transaction.
 *
 *    One state-list logfile per connection: the text of an earlier long list selects nothing
 *    once the next long list is built. The trim, the only builder of long lists, frees each list
 *    before it builds another.
 */
#ifndef DB_SQLSERVER_DBVERSIONS_IO_H
#define DB_SQLSERVER_DBVERSIONS_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbversions_io.h"
#include "common/bitmap.h"
#include "zyl_export.h"
#include "zyl_records.h"

class DbCursor;

/* Ids from this count on go into the connection's state-list logfile. */
#define DB_STATE_LIST_LOGFILE_MIN 150

ZYL_BEGIN_DECLS

/* ---- states ---- */

/* A states row without lineage rows (the base state of a new states table): owner, now as
 * creation time and, when the record's closing time is not 0, as closing time; parent 0. */
ZYLSQLSRVR81_API int DB_states_def_insert(DB_CONTEXT* ctx, const STATE* state);

/* ---- registered tables changed in states ---- */


/* ---- versions ---- */

/* Inserts the version row directly; with make_unique a taken name gets a two-character suffix
 * (01 to 99, 0a to 9f, a0 to ff, 00) until the insert succeeds; name (at least 67 bytes)
 * receives the name stored. 0; -177 when the 257th attempt finds the name taken too. */
ZYLSQLSRVR81_API int DB_versions_def_insert(DB_CONTEXT* ctx, const VERSION* version,
                                            int32_t make_unique, char* name);

/* ---- obsolete entry points: "Obsolete function <name>() called!" on standard error, -1 ---- */

ZYLSQLSRVR81_API int DB_states_def_delete(DB_CONTEXT* ctx, const int32_t* ids, int32_t count);
ZYLSQLSRVR81_API int DB_states_def_update(DB_CONTEXT* ctx, const STATE* state);
ZYLSQLSRVR81_API int DB_states_def_trim_lineage(DB_CONTEXT* ctx, int32_t state_id, int32_t low,
                                                int32_t high);
ZYLSQLSRVR81_API int DB_versions_def_change_state(DB_CONTEXT* ctx, const VERSION* version,
                                                  int32_t new_state);
ZYLSQLSRVR81_API int DB_versions_def_delete(DB_CONTEXT* ctx, const char* owner,
                                            const char* name);
ZYLSQLSRVR81_API int DB_versions_def_rename(DB_CONTEXT* ctx, const char* owner,
                                            const char* old_name, const char* new_name);
ZYLSQLSRVR81_API int DB_versions_def_update(DB_CONTEXT* ctx, const VERSION* version);

ZYL_END_DECLS

/* ---- internal operations (the database library's own callers and tests) ---- */

/* Prepares the lineage query of a state ("... WHERE state_id = ? ORDER BY lineage_id") on a
 * cursor of kind 1. */
int db_state_lineage_prepare(DB_CONTEXT* ctx, DbCursor* cursor);
/* The lineage of state_id through the prepared cursor: *lineage malloc'd for the caller,
 * *length its ancestors. -172 when the state has no lineage row. */
int db_state_read_lineage(DB_CONTEXT* ctx, DbCursor* cursor, int32_t state_id,
                          uint8_t** lineage, int32_t* length);
/* The statements of DB_sp_states_def_delete for ids: calls of the delete procedure of eight
 * ids each (the states, their marks and, through the trigger, their lineage rows). */
std::vector<std::string> db_state_delete_calls(DB_CONTEXT* ctx, const int32_t* ids,
                                               int32_t count);
/* The first state matching condition (one integer parameter, bound to state_id) with its
 * lineage. -172 when none matches. */
int db_state_get_where(DB_CONTEXT* ctx, const char* condition, int32_t state_id, STATE* out);
/* The range check's steps. The first child (in id order) of state_id with its owner (32 bytes,
 * may be null) and whether it has a sibling: -4 without child. Parses its statement when
 * *parse is 1 and clears it. */
int db_state_single_child(DB_CONTEXT* ctx, int32_t state_id, DbCursor* cursor, int32_t* child,
                          char* owner, int32_t* second_child, int32_t* parse);
int db_state_version_exists(DB_CONTEXT* ctx, int32_t state_id, DbCursor* cursor,
                            int32_t* flag, int32_t* parse);
/* The first version matching condition: "version_id = ?" (id) or "upper(owner) = ? AND
 * name = ?" (owner upper-cased, name). -126 when none. */
int db_version_get_where(DB_CONTEXT* ctx, const char* condition, int32_t version_id,
                         const char* owner, const char* name, VERSION* out);
/* One call of a rename procedure ("{ ? = call ... }" with with_status, else "{ call ... }"):
 * its status (0 without), *renamed the rows it changed (0 when it does not say). A duplicate
 * name is -177. No commit. */
int db_versions_rename_call(DB_CONTEXT* ctx, const char* owner, const char* old_name,
                            const char* new_name, const char* procedure, int32_t with_status,
                            int32_t* renamed);

/* Scan of an older states table (columns lineage_length and lineage) on the connection's
 * state-scan record, modes as DB_state_scan; out->lineage points into the scan's buffer (valid
 * until the next call). -38 when the columns are missing; -1 for a stored lineage that cannot
 * be read whole or announces more bytes than it holds. */
int db_state_scan_old_lineage(DB_CONTEXT* ctx, int32_t mode, const char* condition, STATE* out);
/* The whole size of a stored lineage value (its varLONG byte count plus the count's own
 * size) from its first head_length bytes: 0 with *size set; -1 when the head holds no whole
 * count, or the value (value_length bytes) is shorter than it announces. */
int db_old_lineage_size(const uint8_t* head, size_t head_length, size_t value_length,
                        size_t* size);

/* Frees the connection's state-scan and version-scan records (the context is closing). */
void db_versions_scans_release(DB_CONTEXT* ctx);

#endif /* DB_SQLSERVER_DBVERSIONS_IO_H */
