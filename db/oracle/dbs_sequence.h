/*
 * db/oracle/dbs_sequence.h
 *    The id generators of the shared server state as sequences: their names, creation with the
 *    grant to the instance's users, removal, current and next values, increments; two table
 *    statistics the shared state reads (greatest value of a column, row count); and the feature
 *    ids a server holds of a layer (SM_FID_NODE).
 *
 * INTERFACE ROUTINES
 *    db_layer_fid_sequence_name, db_rowid_sequence_name, db_raster_sequence_name
 *    db_sequence_create, db_sequence_drop, db_sequence_exists, db_sequence_get_currval,
 *    db_sequence_get_last_number, db_sequence_get_nextval, db_sequence_draw,
 *    db_sequence_draw_item, db_sequence_array_values,
 *    db_sequence_get_increment, db_sequence_set_increment, db_sequence_raise
 *    db_table_get_max, db_table_get_row_count
 *    SM_FID_NODE, sm_fid_node_take, sm_fid_node_peek, sm_fid_node_draw_size, sm_fid_node_add
 *
 * NOTES
 *    A sequence is named "<owner>.<name>" in lower case; both parts are checked identifiers
 *    (-322 otherwise, before anything reaches SQL). Layers: "<owner>.i<layer_id>", registered
 *    tables: "<owner>.r<registration_id>", raster columns: "<owner>.zyl_rid_<id>" and
 *    "<owner>.zyl_bid_<id>".
 *
 *    Every sequence operation runs on the connection's shared session (autocommit): a made
 *    sequence is there for every server at once, and no rollback of the caller's transaction
 *    takes it or a drawn value back. A sequence is made with MAXVALUE 2147483647 whatever
 *    maximum is asked (ids are int32), and granted USAGE and SELECT to the instance's users'
 *    role by the session that made it, which owns it. The two table statistics run on the
 *    main session, inside the caller's transaction.
 *
 *    Results: -400 (DB_SEQUENCE_MISSING) the sequence does not exist, with the failure in the
 *    connection's extended error; -401 (DB_SEQUENCE_EXISTS) a CREATE found a sequence of the
 *    name (callers count it as made); -51 another failure, recorded. A table, view or other
 *    relation of the name is no sequence: the sequence is missing, and a CREATE of it fails
 *    (-51), so no caller takes that relation for its generator. A value read is the
 *    sequence's own: the current value is the greatest id the sequence has handed out (its
 *    last value with the increment - 1 ids of its block), start - 1 before its first value.
 *
 *    Feature ids: a layer's sequence increments by 10 and each value reserves itself and its
 *    nine followers (never past 2147483647). A server keeps, per layer, the values it drew
 *    ahead: its first draw takes one value, each later draw twice as many as the last, up to
 *    40, all in one statement (db_sequence_draw). A load of n ids costs about n / 400 round
 *    trips once the draws are at their largest, as the first library's blocks of 400 do.
 */
#ifndef DB_ORACLE_DBS_SEQUENCE_H
#define DB_ORACLE_DBS_SEQUENCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "zyl_records.h"

struct DB_CONTEXT;

enum : int32_t {
    DB_SEQUENCE_MISSING = -400,
    DB_SEQUENCE_EXISTS = -401,
};

/* The greatest value of every sequence (ids are int32). */
#define DB_SEQUENCE_MAX 2147483647u
/* Ids reserved by one value of a layer's feature-id sequence. */
#define DB_FID_BLOCK 10
/* The largest number of values one draw of feature ids takes. */
#define DB_FID_DRAW_MAX 40
/* Kinds of db_raster_sequence_name. */
enum : int32_t { DB_RASTER_IDS = 1, DB_RASTERBAND_IDS = 2 };

/* ---- names: 0, or -322 for an owner that is no regular identifier (out emptied) ---- */

int db_layer_fid_sequence_name(DB_CONTEXT* ctx, const LAYER* layer, std::string* out);
int db_rowid_sequence_name(DB_CONTEXT* ctx, const REGISTRATION* registration, std::string* out);
/* kind DB_RASTER_IDS or DB_RASTERBAND_IDS; any other kind gives an empty name and -66. */
int db_raster_sequence_name(DB_CONTEXT* ctx, const VX_RASCOLINFO* column, int32_t kind,
                            std::string* out);

/* ---- sequences (name: "owner.sequence", any case) ---- */

/* maximum: -1 (0xFFFFFFFF) or anything above DB_SEQUENCE_MAX gives DB_SEQUENCE_MAX; cycle
 * non-zero CYCLE; cache -1 the default, 1 none, else CACHE n. 0; -401 (a sequence of the name
 * exists); -66 for a start above the maximum or an increment of 0; -322; -51 (also for a
 * relation of another kind of the name; the statement printed to standard error); or
 * the grant's failure (the sequence then stays, without the grant). */
int db_sequence_create(DB_CONTEXT* ctx, const char* name, uint32_t start, int32_t increment,
                       uint32_t maximum, int32_t cycle, int32_t cache);
/* 0, -400 or -51. */
int db_sequence_drop(DB_CONTEXT* ctx, const char* name);
/* 0 when it exists (a relation of the sequence kind); -400, recorded, for no relation or one
 * of another kind; or a code. */
int db_sequence_exists(DB_CONTEXT* ctx, const char* name);
/* The greatest id handed out (see NOTES). 0, -400, -51; *value 0 on failure. */
int db_sequence_get_currval(DB_CONTEXT* ctx, const char* name, uint32_t* value);
/* The value the next NEXTVAL gives (the dictionary's last number). 0, -400, -51. */
int db_sequence_get_last_number(DB_CONTEXT* ctx, const char* name, uint32_t* value);
/* One NEXTVAL. 0, -400, -51. */
int db_sequence_get_nextval(DB_CONTEXT* ctx, const char* name, uint32_t* value);
/* count NEXTVALs (1 or more) in one statement, in ascending order. 0, -66,
 * -400, -51; values empty on failure. */
int db_sequence_draw(DB_CONTEXT* ctx, const char* name, int32_t count,
                     std::vector<uint32_t>* values);
/* The select list item that draws up to :n (an integer bound by the caller) values of the
 * sequence seq (a checked name) as the text of one array: the series runs to a power of two at
 * least count, written in the text, so that a few texts serve every count and the kept plan of
 * each stays generic (with generate_series(1, :n) the planner's estimate of a thousand rows
 * made it plan anew at every execution); the name is written too, so the server resolves it
 * once for the plan, not for every value. A dropped and made sequence makes the plan anew. */
std::string db_sequence_draw_item(const std::string& seq, int32_t count, const char* also);
/* The numbers of an array's text ({1,17,33}), ascending: 0, or -51 for a value that is no
 * uint32. */
int db_sequence_array_values(const char* text, std::vector<uint32_t>* values);
/* 0, -400, -51. */
int db_sequence_get_increment(DB_CONTEXT* ctx, const char* name, int32_t* increment);
/* Nothing when it already has increment; else ALTER SEQUENCE (NOCACHE added for 1). 0, -66
 * for 0, -400 or -51. */
int db_sequence_set_increment(DB_CONTEXT* ctx, const char* name, int32_t increment);
/* Makes the next value the sequence gives at least next, never less than it would give
 * anyway: no write when it is already there; otherwise values are drawn (so the session needs
 * only USAGE) in one statement, or, when the gap is large, the sequence is set while it is
 * locked against other draws (needs its owner). 0, -66 (next above the maximum or below 1),
 * -400, -25, -51. */
int db_sequence_raise(DB_CONTEXT* ctx, const char* name, uint32_t next);

/* ---- table statistics (main session; table and column checked names) ---- */

/* MAX(column) of table, 0 for an empty table. 0; -322; -37 missing table; -51. */
int db_table_get_max(DB_CONTEXT* ctx, const char* table, const char* column, uint32_t* value);
/* COUNT(*) of table. 0; -322; -37; -51. */
int db_table_get_row_count(DB_CONTEXT* ctx, const char* table, uint32_t* count);

/* ---- the feature ids a handle holds of one layer ---- */

/* A node of the handle's fid_cache list: the block being handed out (next_fid, ids_left) and
 * the values drawn ahead, each the first of a block of its own. */
struct SM_FID_NODE {
    int32_t layer_id = 0;
    int32_t next_fid = 0;        /* the next feature id to hand out */
    uint32_t ids_left = 0;       /* ids from next_fid on in the current block */
    std::vector<uint32_t> ahead; /* values drawn and not yet begun, oldest first */
    size_t ahead_used = 0;       /* values of ahead already begun */
    int32_t last_draw = 0;       /* values the last draw took; 0 before the first */
    SM_FID_NODE* next = nullptr;
};

/* The number of ids one value of the sequence reserves: DB_FID_BLOCK, fewer at the end of
 * the int32 range. */
uint32_t sm_fid_block_size(uint32_t value);
/* Hands out the next id (1 with *fid), beginning the next value drawn ahead when the block
 * is used up; 0 when nothing is left. */
int sm_fid_node_take(SM_FID_NODE* node, int32_t* fid);
/* The next id without taking it: 1 with *fid, 0 when nothing is left. */
int sm_fid_node_peek(const SM_FID_NODE* node, int32_t* fid);
/* How many values the next draw takes: 1, then twice the last, at most DB_FID_DRAW_MAX. */
int32_t sm_fid_node_draw_size(const SM_FID_NODE* node);
/* Keeps the values of a draw of draw_size values (count drawn, possibly fewer) ahead. */
void sm_fid_node_add(SM_FID_NODE* node, const std::vector<uint32_t>& values, int32_t draw_size);

#endif /* DB_ORACLE_DBS_SEQUENCE_H */
