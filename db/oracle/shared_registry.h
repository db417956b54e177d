/*
 * db/oracle/shared_registry.h
 *    The shared registration cache of a server's handle and its row-id ranges, over the
 *    registry reads and row-id fragments of dbs_registry; and the forms of the SM_ calls that
 *    read what later layers keep (largest row ids, raster columns, largest raster ids) and the
 *    registry's change stamp through a source the caller gives.
 *
 * INTERFACE ROUTINES
 *    SM_shared_registration_get, SM_registration_find, SM_shared_registration_set,
 *    SM_shared_registration_clear, SM_shared_registration_touch,
 *    SM_shared_registration_operate, SM_registration_time_last_modified,
 *    SM_registration_get_rowid_range, SM_registration_return_rowid_range,
 *    SM_registration_get_list, SM_registration_get_masked_list (db/interface/shared.h)
 *    SM_REGISTRY_SOURCE, sm_registry_source_db - where the calls read what they need
 *    sm_shared_registration_get, sm_registration_find, sm_shared_registration_set,
 *    sm_shared_registration_clear, sm_shared_registration_touch,
 *    sm_shared_registration_operate, sm_registration_time_last_modified,
 *    sm_registration_get_rowid_range, sm_registration_return_rowid_range - their forms
 *    sm_registration_cache_drop - the cache emptied, its held ranges given back (the close)
 *    sm_fragments_unlisten      - no more notices of fragments given back (the close)
 *
 * NOTES
 *    The cache lives while the registry's stamp stays; a moved stamp (read at most once a
 *    second, never with ZYLNOFLAGGING set) or a touch drops it, and every range it held goes
 *    back to the fragments. SM_registration_find copies the cached or read record out and keeps
 *    the caller's privileges field; the registry stamp comes in its own output of the form.
 *
 *    A range request hands out at most the ids asked for: from the range the handle holds, else
 *    from the next run it drew ahead, else from fragments or new blocks of the sequence
 *    (dbs_registry.h), the rest of which the handle keeps. A refill draws the blocks asked for,
 *    and at least 1, 2, 4, ... up to 40 blocks as the registration's refills go on, so that a
 *    load asking for few ids at a time costs one round trip per 640 ids once the draws are at
 *    their largest. While other servers draw at once a draw's blocks fall into several runs:
 *    the first becomes the held range and the others wait in the entry (runs_ahead), as the
 *    feature-id node keeps its values, so no id of a draw goes back to the fragments while the
 *    handle works. A range may be smaller than asked. A range given back joins the held one
 *    when they touch; otherwise the lower one goes to the fragments. A dropped cache gives
 *    back every held range and run ahead of all its entries in one statement.
 */
#ifndef DB_ORACLE_SHARED_REGISTRY_H
#define DB_ORACLE_SHARED_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/interface/shared.h"
#include "db/oracle/dbs_registry.h"
#include "zyl_records.h"

/* The runs of row ids a cache entry drew beyond its held range (its runs_ahead), ascending,
 * handed out in turn: those from used on are not begun yet. */
struct SM_ROWID_RUNS {
    std::vector<DB_ROWID_RUN> runs;
    size_t used = 0;
};

typedef struct SM_REGISTRY_SOURCE {
    void* data;
    /* DB_registered_table_get_max_rowid */
    int (*max_rowid)(void* data, const REGISTRATION* registration, uint32_t* max);
    /* DB_rastercolumn_get_info_by_name of the registration's table: -226 when it has none */
    int (*rastercolumn)(void* data, const REGISTRATION* registration, VX_RASCOLINFO* out);
    /* DB_raster_get_max_id, DB_rasterband_get_max_id */
    int (*max_raster_id)(void* data, int32_t rastercolumn_id, int32_t* max);
    int (*max_band_id)(void* data, int32_t rastercolumn_id, int32_t* max);
    /* the registry's change stamp, read and written (seconds since 1970) */
    int (*stamp_read)(void* data, int32_t* stamp);
    int (*stamp_write)(void* data, int32_t stamp);
} SM_REGISTRY_SOURCE;

/* The source of the SM_ calls, on the handle's connection. */
SM_REGISTRY_SOURCE sm_registry_source_db(SM_SERVER* server);

int32_t sm_registration_time_last_modified(SM_SERVER* server, const SM_REGISTRY_SOURCE* source);
int sm_shared_registration_touch(SM_SERVER* server, const SM_REGISTRY_SOURCE* source);
int sm_shared_registration_get(SM_SERVER* server, int32_t registration_id, REGISTRATION* out,
                               const SM_REGISTRY_SOURCE* source);
/* stamp, when not null, gets the registry stamp the cache was valid for. */
int sm_registration_find(SM_SERVER* server, const char* database, const char* owner,
                         const char* table, REGISTRATION* out, int32_t* stamp,
                         const SM_REGISTRY_SOURCE* source);
int sm_shared_registration_set(SM_SERVER* server, const REGISTRATION* registration,
                               const SM_REGISTRY_SOURCE* source);
int sm_shared_registration_clear(SM_SERVER* server, int32_t registration_id,
                                 const SM_REGISTRY_SOURCE* source);
int sm_shared_registration_operate(SM_SERVER* server, int32_t registration_id,
                                   SM_REGISTRATION_CALLBACK callback, void* data,
                                   const SM_REGISTRY_SOURCE* source);
int sm_registration_get_rowid_range(SM_SERVER* server, int32_t registration_id, uint32_t count,
                                    uint32_t* first, uint32_t* n, const SM_REGISTRY_SOURCE* source);
int sm_registration_return_rowid_range(SM_SERVER* server, int32_t registration_id, uint32_t first,
                                       uint32_t n);

/* Frees every cached registration; the ranges and runs they held go back to the fragments in
 * one statement (a failed give-back loses those ids, which are then never used). */
void sm_registration_cache_drop(SM_SERVER* server);
/* Stops listening for fragments given back (the close). */
void sm_fragments_unlisten(SM_SERVER* server);

#endif /* DB_ORACLE_SHARED_REGISTRY_H */
