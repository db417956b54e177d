/*
 * server/svr_portmgr.h
 *    Definition changes of layers and registered tables, kept in step with the shared server
 *    state: each change runs the database library's definition procedure, then brings the
 *    shared state's stamps, generators and cached records into step, and reports a failure in
 *    the connection's error record. The ids of new layers and registrations come from here.
 *
 * INTERFACE ROUTINES
 *    S_layers_def_insert, S_layers_def_update, S_layers_def_delete,
 *    S_layers_def_change_table_name - layer rows
 *    S_registry_def_insert, S_registry_def_update, S_registry_def_delete,
 *    S_registry_def_change_table_name - registration rows
 *    S_rastercolumn_def_insert, S_rastercolumn_def_update, S_rastercolumn_def_delete,
 *    S_rastercolumn_def_rename - raster column rows
 *    S_layer_register_spatial_table - a layer's rows and its table's registration together
 *    S_layer_id_next, S_registration_id_next, S_rastercolumn_id_next, S_layer_id_return,
 *    S_registration_id_return, S_rastercolumn_id_return
 *    S_layer_fid_start_from_minimum_id - first feature id of a new generator
 *    S_states_def_insert, S_states_def_update, S_states_def_delete, S_states_def_deleted,
 *    S_states_def_trim_lineage - state rows, with the states stamp and the state-id generator
 *    S_versions_def_insert, S_versions_def_update, S_versions_def_delete,
 *    S_versions_def_change_state, S_versions_def_rename - version rows
 *    SvrDefHold - several definition changes as one transaction
 *
 * NOTES
 *    The caller's record is never changed: a copy has its name fields folded as the database
 *    keeps them (upper case; lower case for DBMS kind 2) when the database is not case
 *    sensitive. -69 (connection lost) and -1008 are returned without the error record.
 *    Nothing is undone here: a caller that changed other things first undoes them itself.
 *
 *    While a SvrDefHold of the connection's thread holds the commits, the shared-state steps of
 *    the state changes (the states stamp, the removal of this server's own locks on deleted
 *    states) wait for its commit and are dropped by its rollback: other servers never see the
 *    stamp of a change that did not happen, nor lose a lock to a delete that was undone. A hold
 *    told stamp_with_commit() writes the stamp's database row inside its transaction instead,
 *    so the others see it exactly with the commit; this server's copy still follows it.
 */
#ifndef SERVER_SVR_PORTMGR_H
#define SERVER_SVR_PORTMGR_H

#include <stdint.h>

#include <optional>
#include <vector>

#include "db/interface/dbinit.h"
#include "server/svr_main.h"

int32_t S_layers_def_insert(SVR_CONNECTION* conn, const LAYER* layer);
int32_t S_layers_def_update(SVR_CONNECTION* conn, const LAYER* layer);
int32_t S_layers_def_delete(SVR_CONNECTION* conn, int32_t layer_id);
int32_t S_layers_def_change_table_name(SVR_CONNECTION* conn, int32_t layer_id,
                                       const char* table);
int32_t S_registry_def_insert(SVR_CONNECTION* conn, const REGISTRATION* reg);
int32_t S_registry_def_update(SVR_CONNECTION* conn, const REGISTRATION* reg);
int32_t S_registry_def_delete(SVR_CONNECTION* conn, int32_t registration_id);
int32_t S_registry_def_change_table_name(SVR_CONNECTION* conn, int32_t registration_id,
                                         const char* table);
/* Raster column rows: no shared state follows them. The rename's table is unqualified. */
int32_t S_rastercolumn_def_insert(SVR_CONNECTION* conn, const VX_RASCOLINFO* column);
int32_t S_rastercolumn_def_update(SVR_CONNECTION* conn, const VX_RASCOLINFO* column);
int32_t S_rastercolumn_def_delete(SVR_CONNECTION* conn, int32_t rastercolumn_id);
int32_t S_rastercolumn_def_rename(SVR_CONNECTION* conn, int32_t rastercolumn_id,
                                  const char* table);
/* The definition of a layer made for a table the database holds (eflags 0x20) and its table's
 * registration, in one write: reg is the table's registration, zeroed when it has none (a new
 * one then takes its id here, given back when the write fails). On success *reg is the
 * registration as stored and the layer's feature ids start at its minimum id. */
int32_t S_layer_register_spatial_table(SVR_CONNECTION* conn, const LAYER* layer,
                                       REGISTRATION* reg);

/* The state as the record gives it, its id from the shared state-id generator (-1 when that
 * fails, nothing written); *new_id the id stored. */
int32_t S_states_def_insert(SVR_CONNECTION* conn, const STATE* state, int32_t* new_id);
/* The record's closing time (0: open again). */
int32_t S_states_def_update(SVR_CONNECTION* conn, const STATE* state);
/* The states of ids, whole or not at all; this server's own locks on them go afterwards. */
int32_t S_states_def_delete(SVR_CONNECTION* conn, const int32_t* ids, int32_t count);
/* The shared-state steps of states that a database call has deleted (the states stamp, this
 * server's own locks on them), after the commit of the hold that holds them. */
void S_states_def_deleted(SVR_CONNECTION* conn, const int32_t* ids, int32_t count);
int32_t S_states_def_trim_lineage(SVR_CONNECTION* conn, int32_t state_id, int32_t low,
                                  int32_t high);
/* name (65 bytes) receives the name stored (a free form of it with make_unique). */
int32_t S_versions_def_insert(SVR_CONNECTION* conn, const VERSION* version, int32_t make_unique,
                              char* name);
int32_t S_versions_def_update(SVR_CONNECTION* conn, const VERSION* version);
int32_t S_versions_def_delete(SVR_CONNECTION* conn, const char* owner, const char* name);
/* Moves the version only while it is still on the record's state (-174 otherwise). */
int32_t S_versions_def_change_state(SVR_CONNECTION* conn, const VERSION* version,
                                    int32_t new_state);
int32_t S_versions_def_rename(SVR_CONNECTION* conn, const char* owner, const char* old_name,
                              const char* new_name);

/* Holds the commits of the definition changes made on the connection, on this thread, until
 * commit() (their shared-state steps then follow) or rollback() (they are dropped); a hold
 * that ends without either rolls back. Holds nest: an inner one hands its steps to the outer
 * one at its commit. */
class SvrDefHold {
public:
    explicit SvrDefHold(SVR_CONNECTION* conn);
    ~SvrDefHold();
    SvrDefHold(const SvrDefHold&) = delete;
    SvrDefHold& operator=(const SvrDefHold&) = delete;
    /* The commit's result; on failure the steps are dropped. */
    int32_t commit();
    void rollback();
    /* The database write of the states stamp goes into the transaction, with its commit (a
     * compress's steps, whose writes travel with the COMMIT): a failed write fails the commit.
     * The server's own copy of the stamp still follows the commit. */
    void stamp_with_commit() { stamp_in_transaction_ = true; }
    /* Used by the definition changes: a step that waits for the commit. */
    void defer_stamp() { stamp_ = true; }
    void defer_lock_removal(int32_t state_id) { deleted_.push_back(state_id); }
    SVR_CONNECTION* connection() const { return conn_; }

private:
    void end();
    SVR_CONNECTION* conn_;
    std::optional<HoldCommits> hold_;
    SvrDefHold* outer_;
    bool stamp_ = false;
    bool stamp_in_transaction_ = false;
    std::vector<int32_t> deleted_;
};

/* An id of 1 or more; 0 when the generator has none left; -1 when it failed. */
int32_t S_layer_id_next(SVR_CONNECTION* conn);
int32_t S_registration_id_next(SVR_CONNECTION* conn);
int32_t S_rastercolumn_id_next(SVR_CONNECTION* conn);
int32_t S_layer_id_return(SVR_CONNECTION* conn, int32_t id);
int32_t S_registration_id_return(SVR_CONNECTION* conn, int32_t id);
int32_t S_rastercolumn_id_return(SVR_CONNECTION* conn, int32_t id);

/* data: the LAYER record; its minimum_id - 1. */
int32_t S_layer_fid_start_from_minimum_id(void* data, int32_t layer_id);

#endif /* SERVER_SVR_PORTMGR_H */
