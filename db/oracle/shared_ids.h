/*
 * db/oracle/shared_ids.h
 *    The id calls of the shared server state over the sequences (dbs_sequence): feature ids
 *    of layers, raster and band ids, the instance generators raised by the server, and the
 *    forms of the layer calls that read the layer through a source the caller gives.
 *
 * INTERFACE ROUTINES
 *    SM_layer_get_fid_range, SM_layer_set_fid_start, SM_layer_clear_fids, SM_raster_get_id,
 *    SM_rasterband_get_id, SM_raster_clear_ids, SM_rasterband_clear_ids, SM_raster_return_id,
 *    SM_rasterband_return_id, SM_next_state_id_set, SM_next_metadata_id_set,
 *    SM_next_locator_id_set, SM_next_version_id_set, SM_default_state_id_set,
 *    SM_available_layer_ids_set, SM_available_rastercolumn_ids_set, SM_return_layer_id,
 *    SM_return_rastercolumn_id, SM_return_registration_id (db/interface/shared.h)
 *    SM_LAYER_SOURCE, sm_layer_source_db - where the layer calls read a layer
 *    sm_layer_get_fid_range, sm_layer_set_fid_start, sm_layer_clear_fids - their forms
 *    sm_fid_cache_free                    - the handle's feature ids, freed at its close
 *
 * NOTES
 *    A count of 1 hands out the next feature id: from the handle's node of the layer while it
 *    holds ids, else from a new draw of the layer's sequence (dbs_sequence.h: 1 value at
 *    first, then twice the last, up to 40). A count of 0 gives the next id without taking
 *    one: the node's, else the value the sequence gives next; a missing sequence that the
 *    current user may make is made and its start given, nothing drawn. A negative count drops
 *    the handle's node of the layer (the ids it held are lost) and gives 0, as the interface
 *    says and the server's reset of a layer's ids expects; above 1: -83.
 *
 *    A missing layer sequence is made only by the layer's owner, starting above the largest
 *    feature id and at least at the layer's minimum id; another user gets -51 (with a debug
 *    line). Raster and band sequences likewise, and another user gets -1.
 *
 *    The setters raise an admin generator (never lower it): the next state, metadata, locator
 *    or version id, and for the "available" calls the next layer or raster column id, is made
 *    at least the value given; a value the generator already reaches writes nothing, so every
 *    user may call them. SM_default_state_id_set raises the state generator past the state
 *    DEFAULT points at (the versions table keeps the state itself), so it is never handed out
 *    again. A generator that does not exist gives -37. The returns keep nothing and answer 0:
 *    a sequence never goes back, and an id given back stays unused.
 */
#ifndef DB_ORACLE_SHARED_IDS_H
#define DB_ORACLE_SHARED_IDS_H

#include <cstdint>

#include "db/interface/shared.h"
#include "zyl_records.h"

/* Where the layer calls read what they need of a layer: its record (borrowed until the next
 * call), its largest feature id, and the layers' change stamp to move. */
typedef struct SM_LAYER_SOURCE {
    void* data;
    int (*info)(void* data, int32_t layer_id, const LAYER** out);
    int (*max_fid)(void* data, int32_t layer_id, int32_t* max);
    int (*touch)(void* data);
} SM_LAYER_SOURCE;

/* The source of the SM_ calls: DB_layer_get_info, DB_layer_get_max_fid, SM_layer_touch. */
SM_LAYER_SOURCE sm_layer_source_db(SM_SERVER* server);

int32_t sm_layer_get_fid_range(SM_SERVER* server, int32_t layer_id, int32_t count,
                               const SM_LAYER_SOURCE* source);
int sm_layer_set_fid_start(SM_SERVER* server, int32_t layer_id, SM_MAX_FID_CALLBACK callback,
                           void* data, const SM_LAYER_SOURCE* source);
int sm_layer_clear_fids(SM_SERVER* server, int32_t layer_id, const SM_LAYER_SOURCE* source);

/* Frees every node of the handle's feature-id cache (the ids they held are lost). */
void sm_fid_cache_free(SM_SERVER* server);

#endif /* DB_ORACLE_SHARED_IDS_H */
