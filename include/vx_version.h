/*
 * include/vx_version.h
 *    States and versions of multiversioned editing: the state-information object VX_STATEINFO,
 *    the version-information object VX_VERSIONINFO, and the state and version commands.
 *
 * INTERFACE ROUTINES
 *    VX_stateinfo_...    - the state-information object: life cycle, accessors, lineage
 *    VX_versioninfo_...  - the version-information object: life cycle, accessors
 *    VX_state_...        - the state commands (create, open, close, lock, read, list, merge,
 *                          delete, range delete, trim, compress)
 *    VX_version_...      - the version commands (create, alter, move, delete, rename, read,
 *                          list, lock, lock listing)
 *
 * NOTES
 *    Every function but the free functions needs an open connection in the process (-5). A
 *    handle that is not a live VX_STATEINFO gives -173, one that is not a live VX_VERSIONINFO
 *    -180; a null output pointer -65.
 *
 *    A state's lineage is the chain of its ancestors from the base state 0 down to its parent.
 *    A version is named "owner.name", or "name" for the connected user's own version, at most
 *    96 characters. Access 0 public (everybody reads and moves it), 1 protected (everybody
 *    reads it, owner and administrator move it), 2 private (owner and administrator only).
 *
 *    The state and version lists are one block of handles and records each, freed whole with
 *    VX_state_free_info_list or VX_version_free_info_list; lock lists with
 *    VX_version_free_locks.
 */
#ifndef VX_VERSION_H
#define VX_VERSION_H

#include <stdint.h>
#include <time.h>

#include "vx_connection.h"
#include "zyl_export.h"
#include "zyl_records.h" /* STATE, VERSION, VX_VERSION_LOCK */

typedef STATE* VX_STATEINFO;
typedef VERSION* VX_VERSIONINFO;

/* State lock kinds. */
#define VX_STATE_TREE_SHARED_LOCK 0
#define VX_STATE_TREE_EXCLUSIVE_LOCK 1
#define VX_STATE_SHARED_LOCK 2
#define VX_STATE_EXCLUSIVE_LOCK 3
#define VX_STATE_SHARED_AUTOLOCK 4
#define VX_STATE_EXCLUSIVE_AUTOLOCK 5

/* Version lock kinds. */
#define VX_VERSION_SHARED_LOCK 0
#define VX_VERSION_EXCLUSIVE_LOCK 1
#define VX_VERSION_EXCLUSIVE_AUTOLOCK 2

/* Version access values. */
#define VX_VERSION_ACCESS_PUBLIC 0
#define VX_VERSION_ACCESS_PROTECTED 1
#define VX_VERSION_ACCESS_PRIVATE 2

/* The base state of the tree. */
#define VX_BASE_STATE_ID 0

ZYL_BEGIN_DECLS

/* ---- the state-information object ---- */

/* A new state record into *state (out): id -1, open, no lineage. -12 without memory. Free it
   with VX_stateinfo_free. */
ZYL81_API int32_t VX_stateinfo_create(VX_STATEINFO* state);
/* Frees the record and its lineage; null does nothing. */
ZYL81_API void VX_stateinfo_free(VX_STATEINFO state);
/* Copies src_state with its lineage over tgt_state (-13 when the lineage cannot be copied; the
   target is then unchanged). */
ZYL81_API int32_t VX_stateinfo_duplicate(VX_STATEINFO src_state, VX_STATEINFO tgt_state);
/* The state's id into *state_id (out; -1 for a fresh record). */
ZYL81_API int32_t VX_stateinfo_get_id(VX_STATEINFO state, int32_t* state_id);
/* The state's owner into owner (out, 32 characters). */
ZYL81_API int32_t VX_stateinfo_get_owner(VX_STATEINFO state, char* owner);
/* The state's creation time as local time into *created_time (out). */
ZYL81_API int32_t VX_stateinfo_get_creation_time(VX_STATEINFO state, struct tm* created_time);
/* The state's closing time as local time into *closing_time (out; all fields 0 while open). */
ZYL81_API int32_t VX_stateinfo_get_closing_time(VX_STATEINFO state, struct tm* closing_time);
/* 1 when the state is open, 0 when it is closed, or a negative code. */
ZYL81_API int32_t VX_stateinfo_is_open(VX_STATEINFO state);
/* The parent's id into *parent_id (out); -172 for a state without lineage (the base state). */
ZYL81_API int32_t VX_stateinfo_get_parent(VX_STATEINFO state, int32_t* parent_id);
/* The lineage ids from the base state to the parent into a new array *lineage (out) of *count
   (out) ids; free it with VX_stateinfo_free_lineage. -13 without memory. */
ZYL81_API int32_t VX_stateinfo_get_lineage(VX_STATEINFO state, int32_t** lineage,
                                           int32_t* count);
/* Frees an array of VX_stateinfo_get_lineage (nothing for a count of 0 or a null array). */
ZYL81_API void VX_stateinfo_free_lineage(int32_t count, int32_t* lineage);
/* Frees a list of VX_state_get_info_list of count states (nothing for count 0 or null). */
ZYL81_API void VX_state_free_info_list(int32_t count, VX_STATEINFO* state_list);

/* ---- the version-information object ---- */

/* A new version record into *version (out): public, state -1, texts empty. -12 without memory.
   Free it with VX_versioninfo_free. */
ZYL81_API int32_t VX_versioninfo_create(VX_VERSIONINFO* version);
/* Frees the record; null does nothing. */
ZYL81_API void VX_versioninfo_free(VX_VERSIONINFO version);
/* Copies every field of src_version over tgt_version. */
ZYL81_API int32_t VX_versioninfo_duplicate(VX_VERSIONINFO src_version,
                                           VX_VERSIONINFO tgt_version);
/* The qualified name "owner.name" into name (out, 97 characters). */
ZYL81_API int32_t VX_versioninfo_get_name(VX_VERSIONINFO version, char* name);
/* Sets the name (1 to 62 characters, no "."; -66 otherwise); the server makes the creator the
   owner. */
ZYL81_API int32_t VX_versioninfo_set_name(VX_VERSIONINFO version, const char* name);
/* The description into description (out, 64 characters). */
ZYL81_API int32_t VX_versioninfo_get_description(VX_VERSIONINFO version, char* description);
/* Sets the description (null: empty; -66 for 64 characters or more). */
ZYL81_API int32_t VX_versioninfo_set_description(VX_VERSIONINFO version,
                                                 const char* description);
/* The access into *access (out): VX_VERSION_ACCESS_PUBLIC, _PROTECTED or _PRIVATE. */
ZYL81_API int32_t VX_versioninfo_get_access(VX_VERSIONINFO version, int32_t* access);
/* Sets the access (0, 1 or 2; -66 otherwise). */
ZYL81_API int32_t VX_versioninfo_set_access(VX_VERSIONINFO version, int32_t access);
/* The version's id into *version_id (out; given by the server at creation). */
ZYL81_API int32_t VX_versioninfo_get_id(VX_VERSIONINFO version, int32_t* version_id);
/* The id of the state the version points at into *state_id (out). */
ZYL81_API int32_t VX_versioninfo_get_state_id(VX_VERSIONINFO version, int32_t* state_id);
/* Sets the state the version points at (-181 for a negative id). */
ZYL81_API int32_t VX_versioninfo_set_state_id(VX_VERSIONINFO version, int32_t state_id);
/* The id of the version this one was created from into *parent_id (out; 0 when none). */
ZYL81_API int32_t VX_versioninfo_get_parent_id(VX_VERSIONINFO version, int32_t* parent_id);
/* The parent's qualified name into parent_name (out, 97 characters; empty without owner). */
ZYL81_API int32_t VX_versioninfo_get_parent_name(VX_VERSIONINFO version, char* parent_name);
/* Sets the parent version by name, "owner.name" or "name" (-66 for a text out of range). */
ZYL81_API int32_t VX_versioninfo_set_parent_name(VX_VERSIONINFO version,
                                                 const char* parent_name);
/* The version's creation time as local time into *created_time (out). */
ZYL81_API int32_t VX_versioninfo_get_creation_time(VX_VERSIONINFO version,
                                                   struct tm* created_time);
/* Frees a list of VX_version_get_info_list of count versions (nothing for count 0 or null). */
ZYL81_API void VX_version_free_info_list(int32_t count, VX_VERSIONINFO* version_list);
/* Frees a lock list of VX_version_get_locks. */
ZYL81_API void VX_version_free_locks(VX_VERSION_LOCK* lock_list, int32_t lock_count);

/* ---- state commands ---- */

/* Closes the state (id above 0; -181 otherwise); a closed state stays closed (0). Only a
   closed state gets children. */
ZYL81_API int32_t VX_state_close(VX_CONNECTION connection, int32_t state_id);
/* Creates a child of the closed state parent_state_id (-176 while it is open) and reads it back
   into result_state; state gives the new state's closing time (non-zero: created closed). */
ZYL81_API int32_t VX_state_create(VX_CONNECTION connection, VX_STATEINFO state,
                                  int32_t parent_state_id, VX_STATEINFO result_state);
/* Takes a shared lock on the state (id above 0) for this connection. */
ZYL81_API int32_t VX_state_lock(VX_CONNECTION connection, int32_t state_id);
/* Opens the closed state again (-175 when it has children). */
ZYL81_API int32_t VX_state_open(VX_CONNECTION connection, int32_t state_id);
/* Gives back this connection's lock on the state. */
ZYL81_API int32_t VX_state_free_lock(VX_CONNECTION connection, int32_t state_id);
/* Reads the state with its lineage into state. */
ZYL81_API int32_t VX_state_get_info(VX_CONNECTION connection, int32_t state_id,
                                    VX_STATEINFO state);
/* The states that where_clause (SQL on the states table; null: all) selects, in id order, into
   *state_list (out) and *count (out); free with VX_state_free_info_list. */
ZYL81_API int32_t VX_state_get_info_list(VX_CONNECTION connection, const char* where_clause,
                                         VX_STATEINFO** state_list, int32_t* count);
/* Merges: a new open child of the closed state parent_state_id, owned by the user, holding the
   parent's rows with the changes of changes_state_id's branch applied (the branch wins every
   conflict), read back into merged_state. Ids 0 or more (-181) and different (-185), checked
   before anything is sent; -176 an open parent; -68 inside a transaction. */
ZYL81_API int32_t VX_state_merge(VX_CONNECTION connection, int32_t parent_state_id,
                                 int32_t changes_state_id, VX_STATEINFO merged_state);

/* ---- state removals ---- */

/* Deletes the state (id above 0, -181) with its rows in every table it modified, as one
   transaction: -175 a closed state with children, -179 a version on it, -25 not the owner or a
   table without update, insert and delete rights, -68 inside a user transaction. */
ZYL81_API int32_t VX_state_delete(VX_CONNECTION connection, int32_t state_id);
/* Deletes the chain from low_state_id down to high_state_id (both above 0, high not below low,
   -181) as one transaction: -190 when low is not on high's lineage, -25 when a table of the
   range does not grant insert and delete. */
ZYL81_API int32_t VX_state_delete_range(VX_CONNECTION connection, int32_t low_state_id,
                                        int32_t high_state_id);
/* Folds the changes of low_state_id (0 or more) and the states between into high_state_id
   (above 0, -181; equal ids -185), which takes low's place (low 0: becomes the base state, the
   administrator only), as one transaction: -179 a version on a state that goes. */
ZYL81_API int32_t VX_state_trim_tree(VX_CONNECTION connection, int32_t low_state_id,
                                     int32_t high_state_id);
/* Shrinks the whole tree to what the versions reach (the administrator only): unreachable
   states deleted, single-child chains trimmed, each step its own transaction; -192 while state
   locks are held. */
ZYL81_API int32_t VX_state_compress_tree(VX_CONNECTION connection);

/* ---- version commands ---- */

/* Stores the access and description of version (the owner or administrator only, -25). */
ZYL81_API int32_t VX_version_alter(VX_CONNECTION connection, VX_VERSIONINFO version);
/* Moves the version from the state in version onto new_state_id; -174 when the stored version
   is on another state by now. */
ZYL81_API int32_t VX_version_change_state(VX_CONNECTION connection, VX_VERSIONINFO version,
                                          int32_t new_state_id);
/* Creates a version from version (name, parent, state, access, description), owned by the
   connected user; unique_name non-zero lets the server give a taken name a free form. The
   version as stored goes into result_version. -177 when the name is taken. */
ZYL81_API int32_t VX_version_create(VX_CONNECTION connection, VX_VERSIONINFO version,
                                    int16_t unique_name, VX_VERSIONINFO result_version);
/* Deletes the named version (-285 while it is the parent of other versions). */
ZYL81_API int32_t VX_version_delete(VX_CONNECTION connection, const char* version);
/* Gives the version old_name the name new_name (of the same owner). */
ZYL81_API int32_t VX_version_rename(VX_CONNECTION connection, const char* old_name,
                                    const char* new_name);
/* Reads the named version into version (-126 when it is missing or not readable). */
ZYL81_API int32_t VX_version_get_info(VX_CONNECTION connection, const char* name,
                                      VX_VERSIONINFO version);
/* Reads the version of id version_id (above 0, else -298) into version. */
ZYL81_API int32_t VX_version_get_info_by_id(VX_CONNECTION connection, int32_t version_id,
                                            VX_VERSIONINFO version);
/* The readable versions that where_clause (SQL on the versions table; null: all) selects into
   *version_list (out) and *count (out); free with VX_version_free_info_list. */
ZYL81_API int32_t VX_version_get_info_list(VX_CONNECTION connection, const char* where_clause,
                                           VX_VERSIONINFO** version_list, int32_t* count);
/* Locks the named version for this connection: lock_mode VX_VERSION_SHARED_LOCK or
   VX_VERSION_EXCLUSIVE_LOCK (-66 otherwise); -49 when another connection's lock conflicts. */
ZYL81_API int32_t VX_version_lock(VX_CONNECTION connection, const char* version,
                                  int16_t lock_mode);
/* Gives back this connection's lock on the named version. */
ZYL81_API int32_t VX_version_free_lock(VX_CONNECTION connection, const char* version);
/* The locks held on the named version, each with its holder's user name, into *locks (out) and
   *num_locks (out; *locks null for none); free with VX_version_free_locks. */
ZYL81_API int32_t VX_version_get_locks(VX_CONNECTION connection, const char* version,
                                       int32_t* num_locks, VX_VERSION_LOCK** locks);

ZYL_END_DECLS

#endif /* VX_VERSION_H */
