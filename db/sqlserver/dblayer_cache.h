/*
 * db/sqlserver/dblayer_cache.h
 *    The connection's layer-information cache: LAYER records read from the layers table, handed
 *    out as long as their change stamp is the layer's current one, read again otherwise; and the
 *    layer behind the spatial column of a query.
 *
 * INTERFACE ROUTINES
 *    DB_layer_get_info                - the cached record of a layer id
 *    DB_layer_view_get_info           - a layer's record copied into the caller's record
 *    DB_layer_get_info_by_table_name  - the cached record of a table (and spatial column)
 *    db_layer_cache_init, db_layer_cache_free, db_ctx_get_layer_cache
 *    db_layer_cache_store, db_layer_cache_add, db_layer_cache_add_stream_layer,
 *    db_layer_cache_overwrite, db_layer_cache_find, db_layer_cache_lookup,
 *    db_layer_cache_lookup_by_name, db_layer_cache_validate, db_layer_cache_validate_by_name,
 *    db_layer_cache_reload_by_id, db_layer_cache_reload_by_name, db_layer_cache_free_slot,
 *    db_layer_cache_grow, db_layer_cache_remove, db_layer_cache_clear_entry,
 *    db_layer_cache_contains, db_layer_info_free_coordref, db_layer_get_info_by_id,
 *    db_layer_change_stamp
 *    db_layer_find_query_layer        - the layer whose spatial column a query's columns name
 *    db_layer_cache_match_query_layer, db_layer_match_table_names,
 *    db_stream_find_spatial_table_index, db_stream_set_spatial_table_index
 *
 * NOTES
 *    LAYER_CACHE lives inside the DB_CONTEXT from DB_instance_open (built when the callbacks'
 *    LAYERS value is not 0) to DB_instance_close. Records are allocated 5 at a time, each with
 *    its own coordinate reference (QmCoordRefCreate) whose description text is a zeroed
 *    1024-byte buffer; they are never freed before the cache is, and a removed entry is cleared
 *    and reused. Callers get pointers into the cache and never free them; a pointer stays valid
 *    until the cache is freed (entries never move), but its contents change when the entry is
 *    refreshed or reused.
 *
 *    Invariants: capacity >= blocks * 5 >= used; stamps[i] is the layer's change stamp when
 *    entry i was last added or refreshed (0 after removal); an entry below used whose layer_id
 *    is -1 is free.
 *
 *    Change stamps come from the layer last-modified callback of the connection's callbacks;
 *    without one the stamp is the current time in seconds, so an entry is read again once the
 *    clock moved on. A refresh takes every value of the row, the layer mask, base layer id and
 *    the round values and half system units included.
 *
 *    Names: entries are matched by name without case (the server's sort order is
 *    case-insensitive); the layers statements bind names as parameters.
 *
 *    -900 (found) and -901 (not cached) are answers between these functions only.
 */
#ifndef DB_SQLSERVER_DBLAYER_CACHE_H
#define DB_SQLSERVER_DBLAYER_CACHE_H

#include <cstdint>

#include "db/interface/dblayer_cache.h"
#include "zyl_records.h"
#include "zyl_export.h"

#define DB_LAYER_CACHE_BLOCK 5
#define DB_COORDREF_TEXT_SIZE 1025 /* a coordinate-system text of 1024 characters and its end */
#define DB_LAYER_FOUND (-900)
#define DB_LAYER_NOT_CACHED (-901)

typedef struct LAYER_CACHE {
    int32_t used;      /* entries 0 .. used-1 are in use (layer_id -1: a free one) */
    LAYER** items;     /* capacity slots; the first blocks * 5 point to records */
    int32_t capacity;
    int32_t blocks;    /* blocks of 5 records allocated */
    int32_t* stamps;   /* blocks * 5 change stamps, parallel to items */
} LAYER_CACHE;

/* The connection's cache record (never null for a context). */
LAYER_CACHE* db_ctx_get_layer_cache(DB_CONTEXT* ctx);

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
int db_layer_cache_validate(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t index,
                            int32_t layer_id);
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
int32_t db_layer_change_stamp(DB_CONTEXT* ctx, int32_t layer_id);

/* ---- the layer of a query ---- */

/* The layer whose spatial column the columns name becomes the stream's current layer (or
 * none). 0; -133 when they name spatial columns of two layers; -25, -12, a mapped error. */
int db_layer_find_query_layer(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t column_count,
                              char** columns, int32_t table_count, char** tables);
/* -900 every table has a cached layer, -901 some table has none, -133, or an error. */
int db_layer_cache_match_query_layer(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t column_count,
                                     char** columns, int32_t table_count, char** tables);
int db_layer_match_table_names(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row,
                               int32_t table_count, char** tables, int16_t* counter);
void db_stream_find_spatial_table_index(DB_STREAM* stream, int32_t table_count, char** tables);
void db_stream_set_spatial_table_index(DB_STREAM* stream, int32_t index);

#endif /* DB_SQLSERVER_DBLAYER_CACHE_H */
