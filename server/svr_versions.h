/*
 * server/svr_versions.h
 *    The server's state and version workers: who may see and change a version or a state, the
 *    locks of the shared state they take, the reads through the database interface and the
 *    changes through the definition changes of svr_portmgr; and the lineage texts and id-list
 *    formatters of versioned SQL.
 *
 * INTERFACE ROUTINES
 *    Versions: S_version_alter, S_version_change_state, S_version_create, S_version_delete,
 *              S_version_rename, S_version_get_info, S_version_get_info_by_id,
 *              S_version_get_info_list, S_version_list_free, S_version_lock,
 *              S_version_free_lock, S_version_get_locks, S_version_lock_list_free,
 *              S_version_check_access, S_version_default_state_update
 *    States:   S_state_create, S_state_build_child, S_state_open, S_state_close, S_state_lock, S_state_free_lock,
 *              S_state_get_info, S_state_get_info_list, S_state_list_free,
 *              S_state_check_access
 *    Texts:    S_state_lineage_string, S_state_lineage_text, S_state_sublineage_string,
 *              S_state_partial_lineage_string, S_state_list_string, S_state_list_string_free,
 *              S_state_id_list_format, S_state_lineage_format, S_state_sublineage_format
 *
 * NOTES
 *    Version locks are object locks of the shared state (object type 1, application id 999,
 *    object id the version id); state autolocks are its state locks of kinds 4 and 5. Every
 *    autolock a worker takes is held by a guard and given back on every path.
 *
 *    S_state_get_info reads the state with its lineage (-172 for no such state); the caller
 *    frees the lineage. An unreadable version answers as a missing one (-126).
 */
#ifndef SERVER_SVR_VERSIONS_H
#define SERVER_SVR_VERSIONS_H

#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "server/svr_main.h"
#include "zyl_records.h"

/* ---- state autolocks ---- */

// A state autolock of the connection, given back when the guard ends.
class StateAutolock {
public:
    StateAutolock(SVR_CONNECTION* conn, int32_t state_id, int32_t kind);
    ~StateAutolock();
    StateAutolock(const StateAutolock&) = delete;
    StateAutolock& operator=(const StateAutolock&) = delete;
    // The lock's failure as the state workers report it (-49 becomes -191).
    int32_t result() const { return rc_ == VX_LOCK_CONFLICT ? VX_STATE_IN_USE : rc_; }

private:
    SVR_CONNECTION* conn_;
    int32_t state_id_;
    int32_t rc_;
};

/* ---- versions ---- */

/* mode 0 change the definition (owner or administrator), 1 move (public, or mode 0), 2 read
 * (public or protected, or mode 0): 1 when allowed, else 0. */
int32_t S_version_check_access(SVR_CONNECTION* conn, const VERSION* version, int32_t mode);
/* The administrator's "DEFAULT" hands its state to the shared state; other versions: 0. */
int32_t S_version_default_state_update(SVR_CONNECTION* conn, const VERSION* version);
int32_t S_version_alter(SVR_CONNECTION* conn, const VERSION* version);
int32_t S_version_change_state(SVR_CONNECTION* conn, const VERSION* version,
                               int32_t new_state_id);
/* *version becomes the version as stored (final name, id, owner). */
int32_t S_version_create(SVR_CONNECTION* conn, VERSION* version, int16_t unique_name);
int32_t S_version_delete(SVR_CONNECTION* conn, const char* name);
int32_t S_version_rename(SVR_CONNECTION* conn, const char* old_name, const char* new_name);
int32_t S_version_get_info(SVR_CONNECTION* conn, const char* name, VERSION* out);
int32_t S_version_get_info_by_id(SVR_CONNECTION* conn, int32_t version_id, VERSION* out);
/* The readable versions the where clause selects: a malloc'd array (free with
 * S_version_list_free). */
int32_t S_version_get_info_list(SVR_CONNECTION* conn, const char* where_clause,
                                VERSION** list, int32_t* count);
void S_version_list_free(VERSION* list, int32_t count);
int32_t S_version_lock(SVR_CONNECTION* conn, const char* name, int16_t mode);
int32_t S_version_free_lock(SVR_CONNECTION* conn, const char* name);
int32_t S_version_get_locks(SVR_CONNECTION* conn, const char* name, VX_VERSION_LOCK** list,
                            int32_t* count);
void S_version_lock_list_free(VX_VERSION_LOCK* list, int32_t count);

/* ---- states ---- */

/* A child of the closed state parent_id, its closing time from *state; *state becomes the new
 * state with its id and lineage (the caller frees the lineage). */
int32_t S_state_create(SVR_CONNECTION* conn, int32_t parent_id, STATE* state);
/* A child of parent owned by the user, open or closed as *state says, inserted with a new id:
 * *state gets the id and the child's lineage (the caller frees it). */
int32_t S_state_build_child(SVR_CONNECTION* conn, const STATE* parent, STATE* state);
int32_t S_state_open(SVR_CONNECTION* conn, int32_t state_id);
int32_t S_state_close(SVR_CONNECTION* conn, int32_t state_id);
/* lock_kind 0 to 5 (-66 otherwise). */
int32_t S_state_lock(SVR_CONNECTION* conn, int32_t state_id, int32_t lock_kind);
int32_t S_state_free_lock(SVR_CONNECTION* conn, int32_t state_id);
int32_t S_state_get_info(SVR_CONNECTION* conn, int32_t state_id, STATE* out);
/* The states the where clause selects, each with a lineage of its own (free with
 * S_state_list_free). */
int32_t S_state_get_info_list(SVR_CONNECTION* conn, const char* where_clause, STATE** list,
                              int32_t* count);
void S_state_list_free(STATE* list, int32_t count);
/* mode 0 change (owner or administrator), 1 read (always): 1 when allowed, else 0. */
int32_t S_state_check_access(SVR_CONNECTION* conn, const STATE* state, int32_t mode);

/* ---- lineage texts (malloc'd) and id-list formatters ---- */

int32_t S_state_lineage_string(SVR_CONNECTION* conn, const STATE* state, int32_t registration_id,
                               char** text, int32_t flag);
/* The state's lineage text for a version filter, and whether it is the sub-select form. */
int32_t S_state_lineage_text(SVR_CONNECTION* conn, const STATE* state, char** text,
                             int32_t* subselect);
int32_t S_state_sublineage_string(SVR_CONNECTION* conn, const STATE* first, const STATE* second,
                                  int32_t registration_id, void* area, char** text,
                                  int32_t flag);
int32_t S_state_partial_lineage_string(SVR_CONNECTION* conn, const STATE* state,
                                       int32_t from_state, char** text);
int32_t S_state_list_string(SVR_CONNECTION* conn, const int32_t* ids, int32_t count,
                            char** text);
int32_t S_state_list_string_free(SVR_CONNECTION* conn, char* text);
/* "id,id,...,id": -181 for a negative id, -12 without memory. */
int S_state_id_list_format(const int32_t* ids, int32_t count, char** text);
/* The lineage from start on (and the state's own id with self); -190 when start is not in it. */
int S_state_lineage_format(const STATE* state, int32_t start, int32_t self, char** text);
/* The ids of state (its lineage, then itself) from where they part from other's; null when
 * they do not part. */
int S_state_sublineage_format(const STATE* state, const STATE* other, char** text);

/* ---- what the state removals (svr_state_trim) share with these workers ---- */

/* The connected user as the database names it, and whether it is the administrator. */
std::string svr_state_user(SVR_CONNECTION* conn);
bool svr_state_user_is_admin(SVR_CONNECTION* conn);
/* The ancestor ids of the state's lineage, base first (empty for none). */
std::vector<int32_t> svr_state_lineage_ids(const STATE* state);

/* A state read from the database, its lineage freed with it. */
struct SvrOwnedState {
    STATE s{};
    SvrOwnedState() = default;
    SvrOwnedState(const SvrOwnedState&) = delete;
    SvrOwnedState& operator=(const SvrOwnedState&) = delete;
    ~SvrOwnedState() { std::free(s.lineage); }
};

#endif /* SERVER_SVR_VERSIONS_H */
