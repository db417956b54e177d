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
 *
 * NOTES
 *    The caller's record is never changed: a copy has its name fields folded as the database
 *    keeps them (upper case; lower case for DBMS kind 2) when the database is not case
 *    sensitive. -69 (connection lost) and -1008 are returned without the error record.
 *    Nothing is undone here: a caller that changed other things first undoes them itself.
 *    The state and version definitions join with their workers.
 */
#ifndef SERVER_SVR_PORTMGR_H
#define SERVER_SVR_PORTMGR_H

#include <stdint.h>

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
