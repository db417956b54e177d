/*
 * db/common/dblayer_cache.h
 *    The connection's layer-information cache, shared by both database libraries: LAYER
 *    records read from a library's layers table, handed out as long as their change stamp is
 *    the layer's current one, read again otherwise.
 *
 * INTERFACE ROUTINES
 *    DB_layer_get_info                - the cached record of a layer id
 *    DB_layer_view_get_info           - a layer's record copied into the caller's record
 *    DB_layer_get_info_by_table_name  - the cached record of a table (and spatial column)
 *    db_layer_cache_init, db_layer_cache_free, db_layer_cache_store, db_layer_cache_add,
 *    db_layer_cache_add_stream_layer, db_layer_cache_overwrite, db_layer_cache_find,
 *    db_layer_cache_lookup, db_layer_cache_lookup_by_name, db_layer_cache_validate,
 *    db_layer_cache_validate_by_name, db_layer_cache_reload_by_id,
 *    db_layer_cache_reload_by_name, db_layer_cache_free_slot, db_layer_cache_grow,
 *    db_layer_cache_remove, db_layer_cache_clear_entry, db_layer_cache_contains,
 *    db_layer_info_free_coordref, db_layer_get_info_by_id
 *    db_layer_new_coordref, db_layer_copy_record, db_coordref_compute_rounding
 *    Defined by each library on its own context (see "The library's part" below):
 *    db_ctx_get_layer_cache, db_layer_change_stamp, db_layer_read_by_id,
 *    db_layer_read_by_names, db_layer_get_privileges, db_table_privileges_release,
 *    db_layer_cache_same_name, db_layer_cache_upper, db_layer_cache_split_table,
 *    db_layer_cache_set_stream_layer, db_ctx_clear_error, db_ctx_set_coordref_ready,
 *    db_ctx_set_layers_fetch_ready
 *
 * NOTES
 *    LAYER_CACHE lives inside the library's DB_CONTEXT from the instance open (built when the
 *    callbacks' LAYERS value is not 0) to its close. Records are allocated 5 at a time, each
 *    with its own coordinate reference (QmCoordRefCreate) whose description text is a zeroed
 *    1024-byte buffer; they are never freed before the cache is, and a removed entry is cleared
 *    and reused. Callers get pointers into the cache and never free them; a pointer stays valid
 *    until the cache is freed (entries never move), but its contents change when the entry is
 *    refreshed or reused.
 *
 *    Invariants: capacity >= blocks * 5 >= used; stamps[i] is the layer's change stamp when
 *    entry i was last added or refreshed (0 after removal); an entry below used whose layer_id
 *    is -1 is free.
 *
 *    A refresh takes every value of the row, the layer mask, base layer id and the round values
 *    and half system units included. A reload whose privilege look-up fails leaves the entry's
 *    stamp at 0, so that the next look-up reads it again instead of handing out the privileges
 *    of before.
 *
 *    Names are compared by the library's rule (db_layer_cache_same_name): the first library's
 *    without case, the second library's exactly (its catalogue rows hold names upper-cased).
 *
 *    -900 (found) and -901 (not cached) are answers between these functions only.
 */
#ifndef DB_COMMON_DBLAYER_CACHE_H
#define DB_COMMON_DBLAYER_CACHE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "db/interface/dblayer_cache.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define DB_LAYER_CACHE_BLOCK  5
#define DB_COORDREF_TEXT_SIZE 1025 /* a coordinate-system text of 1024 characters and its end */
#define DB_LAYER_FOUND        (-900)
#define DB_LAYER_NOT_CACHED   (-901)

typedef struct LAYER_CACHE {
    int32_t used;  /* entries 0 .. used-1 are in use (layer_id -1: a free one) */
    LAYER** items; /* capacity slots; the first blocks * 5 point to records */
    int32_t capacity;
    int32_t blocks;  /* blocks of 5 records allocated */
    int32_t* stamps; /* blocks * 5 change stamps, parallel to items */
} LAYER_CACHE;

/* 0, -12, or a mapped geometry error. */
int db_layer_cache_init(DB_CONTEXT* ctx, int32_t n);
void db_layer_cache_free(DB_CONTEXT* ctx);
int db_layer_cache_grow(DB_CONTEXT* ctx);
/* A free slot's index into *index: -1 without a built cache; -12 when growing fails. */
int db_layer_cache_free_slot(DB_CONTEXT* ctx, int32_t* index);
/* Adds row (a record read from the layers table) unless it is cached and valid already.
 * *counter rises by one when a new entry was made. 0, -25, -12, or a look-up's error. */
int db_layer_cache_add(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row, int16_t* counter,
                       int32_t* index);
/* db_layer_cache_add, then the entry becomes the stream's current layer. */
int db_layer_cache_add_stream_layer(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row,
                                    int16_t* counter);
/* Copies row over entry i and renews its stamp. */
void db_layer_cache_overwrite(DB_CONTEXT* ctx, const LAYER* row, int32_t i);
/* mode 1: add; else refresh the entry with the row's names or its id and creation date.
 * -1 without a built cache. *out: the entry, or null. */
int db_layer_cache_store(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row, LAYER** out,
                         int32_t mode);
/* -900 with *index / *out for a cached (and valid, or reloaded) layer, -901 not cached, or the
 * error of a failed reload. */
int db_layer_cache_find(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, int32_t* index);
int db_layer_cache_lookup(DB_CONTEXT* ctx, DB_STREAM* stream, LAYER** out, int32_t layer_id);
/* 0 with *out, -901, or the error of a failed reload. */
int db_layer_cache_lookup_by_name(DB_CONTEXT* ctx, DB_STREAM* stream, LAYER** out,
                                  const char* database, const char* owner, const char* table,
                                  const char* column);
int db_layer_cache_validate(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t index, int32_t layer_id);
int db_layer_cache_validate_by_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t index,
                                    int32_t layer_id, const char* database, const char* owner,
                                    const char* table, const char* column);
int db_layer_cache_reload_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id);
int db_layer_cache_reload_by_name(DB_CONTEXT* ctx, DB_STREAM* stream, const char* database,
                                  const char* owner, const char* table, const char* column);
/* Removes the entry of a layer id; 0. */
int db_layer_cache_remove(DB_CONTEXT* ctx, int32_t layer_id);
void db_layer_cache_clear_entry(DB_CONTEXT* ctx, int32_t index);
/* 1 when an entry has the names (no stamp is checked), else 0. */
int db_layer_cache_contains(DB_CONTEXT* ctx, const char* database, const char* owner,
                            const char* table, const char* column);
/* Frees the coordinate reference (and text) of a record held outside the cache and clears the
 * connection's coordinate-reference-ready flag; the caller clears the record's pointer. */
void db_layer_info_free_coordref(DB_CONTEXT* ctx, LAYER* layer);
/* to_cache 1: *out points into the cache; 0: the record *out (with its own coordinate
 * reference) receives a copy. 0, -20, -25, -1, -12, a mapped error. */
int db_layer_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, LAYER** out,
                            int32_t to_cache);

/* A new coordinate reference with a zeroed DB_COORDREF_TEXT_SIZE-byte text; 0, -12, a mapped
 * geometry error. */
int db_layer_new_coordref(COORDREF** out);
/* Copies every value of a record; the target keeps its coordinate reference object and text
 * buffer, into which the source's values and text are copied. */
void db_layer_copy_record(const LAYER* source, LAYER* target);
/* The round values and half system units of xy, z and m from the units. */
void db_coordref_compute_rounding(COORDREF* cr);

/* ---- the library's part ----
 * Each database library defines these on its own DB_CONTEXT and DB_STREAM. The stream may be
 * null. */

/* The connection's cache record (never null for a context). */
LAYER_CACHE* db_ctx_get_layer_cache(DB_CONTEXT* ctx);
/* The change stamp of a layer the cache compares: the server's last-modified callback's when
 * one is set, else the current time in seconds. */
int32_t db_layer_change_stamp(DB_CONTEXT* ctx, int32_t layer_id);
/* The library's reader: the layer row of an id, or of names (database, owner and column may
 * be empty), read from its layers table. to_cache 1 stores it through db_layer_cache_store
 * with mode (1 add, 0 refresh) and *target is the entry; to_cache 0 copies it into *target,
 * whose coordinate reference is kept. 0, -20 without a row, -12, or a mapped error. */
int db_layer_read_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, LAYER** target,
                        int32_t mode, int32_t to_cache);
int db_layer_read_by_names(DB_CONTEXT* ctx, DB_STREAM* stream, const char* database,
                           const char* owner, const char* table, const char* column, LAYER** target,
                           int32_t mode, int32_t to_cache);
/* Sets layer->privileges to the current user's; -25 without SELECT on the business table
 * (privileges unchanged). */
int db_layer_get_privileges(DB_CONTEXT* ctx, DB_STREAM* stream, LAYER* layer);
/* Ends a series of privilege look-ups (the library's prepared statement, if it keeps one). */
void db_table_privileges_release(DB_CONTEXT* ctx);
/* Whether two names are equal by the library's rule. */
bool db_layer_cache_same_name(DB_CONTEXT* ctx, const char* a, const char* b);
/* The name as catalogue rows hold it, cut to limit bytes first. Throws std::bad_alloc. */
std::string db_layer_cache_upper(DB_CONTEXT* ctx, const char* name, size_t limit);
/* Splits [database.][owner.]table with default_owner (outputs of 32, 32 and 160 bytes). 0, or
 * a failure for a name no table can have. */
int db_layer_cache_split_table(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                               char* database, char* owner, char* table);
/* The entry becomes the stream's current layer. */
void db_layer_cache_set_stream_layer(DB_STREAM* stream, LAYER* layer);
/* Empties the connection's extended error record. */
void db_ctx_clear_error(DB_CONTEXT* ctx);
void db_ctx_set_coordref_ready(DB_CONTEXT* ctx, int32_t flag);
void db_ctx_set_layers_fetch_ready(DB_CONTEXT* ctx, int32_t flag);

#endif /* DB_COMMON_DBLAYER_CACHE_H */
