/*
 * db/interface/dbversions_io.h
 *    From dbversions_io.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: The state tree and its versions: states with their lineages
 *    (states and state_lineages tables), versions (versions table), the registered tables changed
 *    in a state (mvtables_modified), the SQL texts of lineages and state lists, and the scan of
 *    the lineages an older states table kept in its rows.
 */
#ifndef DB_INTERFACE_DBVERSIONS_IO_H
#define DB_INTERFACE_DBVERSIONS_IO_H

#include <cstddef>
#include <cstdint>

#include "common/bitmap.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* A list of state ids as SQL text (the server's: decimal ids joined by ","): 0 or a code; the
 * text is malloc'd for the caller. */
typedef int (*DB_STATE_LIST_FORMATTER)(const int32_t* ids, int32_t count, char** text);
/* The lineage ids of a state from start on (and its own id with self) as a list. */
typedef int (*DB_STATE_LINEAGE_FORMATTER)(const STATE* state, int32_t start, int32_t self,
                                          char** text);
/* The ids of the first state's own part beside the second's, as a list. */
typedef int (*DB_STATE_SUBLINEAGE_FORMATTER)(const STATE* state, const STATE* other,
                                             char** text);

ZYL_BEGIN_DECLS
/* Mode 1 starts a scan of the states in id order, with condition (the caller's SQL; null or
 * empty: every state) and returns the first; mode 3 ends the scan (0); any other mode returns
 * the next. 0; -4 after the last state (again until mode 3 or a restart); -14 for a next row
 * without a started scan; -172 for a state without lineage rows; -65; -12; the mapped DBMS
 * error. Each scan reads one snapshot of the states with their lineages. */
ZYLSQLSRVR81_API int DB_state_scan(DB_CONTEXT* ctx, int32_t mode, const char* condition,
                                   STATE* out);
/* The state with its lineage (tag "StA"; a NULL closing time 0); the caller frees
 * out->lineage. 0; -172 when there is no such state; -65; -12; or the mapped DBMS error. */
ZYLSQLSRVR81_API int DB_state_get_by_id(DB_CONTEXT* ctx, int32_t state_id, STATE* out);
/* *flag 1 when some state names state_id as its parent (or a version points at it), else 0. */
ZYLSQLSRVR81_API int DB_state_has_children(DB_CONTEXT* ctx, int32_t state_id, int32_t* flag);
ZYLSQLSRVR81_API int DB_state_has_versions(DB_CONTEXT* ctx, int32_t state_id, int32_t* flag);

/* The state record's state_id with its parent (the last id of its lineage, 0 without) through
 * the insert procedure: the row, the parent's lineage rows and its own. *new_id is set to 0.
 * -66 for a lineage that does not hold lineage_length ids. */
ZYLSQLSRVR81_API int DB_sp_states_def_insert(DB_CONTEXT* ctx, const STATE* state,
                                             int32_t* new_id);
/* Closes the state at the record's closing time, or reopens it when that is 0. */
ZYLSQLSRVR81_API int DB_sp_states_def_update(DB_CONTEXT* ctx, const STATE* state);
/* Deletes the states with their modified-table records and lineage rows, eight ids per call of
 * the delete procedure (the last call filled up with -1), all calls or none. -65; -66 for a
 * negative count. */
ZYLSQLSRVR81_API int DB_sp_states_def_delete(DB_CONTEXT* ctx, const int32_t* ids,
                                             int32_t count);
/* For state_id equal to high: the high state takes the low state's place (low 0: becomes the
 * base state). Any other state id: nothing, 0. */
ZYLSQLSRVR81_API int DB_sp_states_def_trim_lineage(DB_CONTEXT* ctx, int32_t state_id,
                                                   int32_t low, int32_t high);

/* Sets bit (registration id - 1) of bitmap for every registered table changed in the state;
 * ids beyond the set's size are left out. 0 (also without the mvtables_modified table); -65. */
ZYLSQLSRVR81_API int DB_state_get_modified_mvtables(DB_CONTEXT* ctx, const STATE* state,
                                                    VXS_Bitmap* bitmap);

/* The version name of owner (owner upper-cased, name exact) into *out (tag "VeR"; NULL texts
 * empty, a NULL parent id 0). 0; -126 when there is none (also for an owner or name longer
 * than any version, with no statement sent); -65; -12; or the mapped DBMS error. */
ZYLSQLSRVR81_API int DB_version_get_by_name(DB_CONTEXT* ctx, const char* owner,
                                            const char* name, VERSION* out);
ZYLSQLSRVR81_API int DB_version_get_by_id(DB_CONTEXT* ctx, int32_t version_id, VERSION* out);
/* As DB_state_scan, for versions (without order). */
ZYLSQLSRVR81_API int DB_version_scan(DB_CONTEXT* ctx, int32_t mode, const char* condition,
                                     VERSION* out);

/* Inserts through the insert procedure; with make_unique a taken name gets the first free
 * decimal suffix. name (at least 65 bytes) receives the name stored. -177 when the name is
 * taken (without make_unique) or no unique name fits. */
ZYLSQLSRVR81_API int DB_sp_versions_def_insert(DB_CONTEXT* ctx, const VERSION* version,
                                               int32_t make_unique, char* name);
/* Moves the version (name, owner) from the record's state to new_state: 0; -174 when it is on
 * another state by now; -126 when it is gone. */
ZYLSQLSRVR81_API int DB_sp_versions_def_change_state(DB_CONTEXT* ctx, const VERSION* version,
                                                     int32_t new_state);
/* 0; -285 when other versions name it as their parent; -25 for the administrator's DEFAULT. */
ZYLSQLSRVR81_API int DB_sp_versions_def_delete(DB_CONTEXT* ctx, const char* owner,
                                               const char* name);
/* Renames the version and the parent name of its children, together. 0; -126 (no such
 * version), -177 (the new name is taken), -25 (DEFAULT of the administrator), -171 (a new name
 * longer than a version name). */
ZYLSQLSRVR81_API int DB_sp_versions_def_rename(DB_CONTEXT* ctx, const char* owner,
                                               const char* old_name, const char* new_name);
/* Writes status and description of (name, owner); 0 also when there is no such version. */
ZYLSQLSRVR81_API int DB_sp_versions_def_update(DB_CONTEXT* ctx, const VERSION* version);

/* "SELECT l.lineage_id FROM <state_lineages> l WHERE l.state_id = ?" (placeholder 1; the second
 * library writes its named parameter ":state_id1" for the "?", bound once); else the
 * state's lineage ids and its own, "0,5,9", from the record (with the state's id in that
 * sub-select when the record's lineage is unreadable or 2,000 ids or more long). formatter,
 * key and include_self are not used on this DBMS. */
ZYLSQLSRVR81_API int DB_state_lineage_string(DB_CONTEXT* ctx, const STATE* state,
                                             DB_STATE_LINEAGE_FORMATTER formatter, int32_t key,
                                             char** text, int32_t placeholder,
                                             int32_t include_self);
/* The text of DB_state_lineage_string, and in *subselect which form it is: 1 the sub-select of
 * the lineages table, 0 the list of ids (a difference read joins and tests the two apart). */
ZYLSQLSRVR81_API int DB_state_lineage_text(DB_CONTEXT* ctx, const STATE* state, char** text,
                                           int32_t placeholder, int32_t* subselect);
/* The lineage ids of first after the last state it shares with second, as a list or a
 * sub-select as above; *text null when first has no own part (it is second or one of its
 * ancestors). */
ZYLSQLSRVR81_API int DB_state_sublineage_string(DB_CONTEXT* ctx, const STATE* first,
                                                const STATE* second,
                                                DB_STATE_SUBLINEAGE_FORMATTER formatter,
                                                int32_t key, void* spare, char** text,
                                                int32_t flag);
/* The lineage ids of the state from from_state on, as a list or a sub-select as above; -190
 * (text null) when from_state is not in its lineage. */
ZYLSQLSRVR81_API int DB_state_partial_lineage_string(DB_CONTEXT* ctx, const STATE* state,
                                                     int32_t from_state,
                                                     DB_STATE_LINEAGE_FORMATTER formatter,
                                                     char** text);
/* Below DB_STATE_LIST_LOGFILE_MIN ids the formatter's text; from it on the ids go into the
 * connection's state-list logfile (the one before is deleted) and the text selects them. Free
 * the text with DB_state_list_string_free. */
ZYLSQLSRVR81_API int DB_state_list_string(DB_CONTEXT* ctx, const int32_t* ids, int32_t count,
                                          DB_STATE_LIST_FORMATTER formatter, char** text);
/* Frees text (null allowed) and deletes the state-list logfile when there is one. */
ZYLSQLSRVR81_API int DB_state_list_string_free(DB_CONTEXT* ctx, char* text);

/* ---- state deletes and trims ---- */

/* 0 when the chain of single children below top down to bottom may be deleted; -172 (top has
 * no child, or the chain ends before bottom), -175 (a state of the range has a second child, or
 * bottom a child), -179 (a version uses a state of the range), -25 (the user neither is the
 * administrator nor owns a state of the range), or the mapped DBMS error. */
ZYLSQLSRVR81_API int DB_state_range_delete_ok(DB_CONTEXT* ctx, int32_t top, int32_t bottom);
/* DB_state_get_modified_mvtables for a state list: decimal ids joined by ",", or the
 * sub-select text of a long list (DB_state_list_string); owner is not read. -66 for a sub-select of another form. */
ZYLSQLSRVR81_API int DB_state_list_get_modified_mvtables(DB_CONTEXT* ctx, const char* owner,
                                                         const char* list,
                                                         VXS_Bitmap* bitmap);
/* Every registered table changed in every state, in one statement: *pairs holds count pairs
 * (state id, registration id) in state id order, null when there are none (also without the
 * mvtables_modified table); the caller frees it with free(). 0, -65, -12 or the mapped DBMS
 * error. A compress reads them once and keeps them as its steps go. */
ZYLSQLSRVR81_API int DB_state_get_all_modified_mvtables(DB_CONTEXT* ctx, int32_t** pairs,
                                                        int32_t* count);
/* The records stay (they tell the trim what to fold); both commit the connection's
 * transaction (unless held) and return its result. */
ZYLSQLSRVR81_API int DB_state_unflag_modified_mvtables(DB_CONTEXT* ctx, const STATE* state);
ZYLSQLSRVR81_API int DB_state_list_unflag_modified_mvtables(DB_CONTEXT* ctx, const char* owner,
                                                            const char* list);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBVERSIONS_IO_H */
