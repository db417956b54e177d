/*
 * db/oracle/dbs_registry.h
 *    What the shared registration cache reads and keeps in the database: single rows and the
 *    whole list of the table registry, the row-id fragments of the registrations (ids taken
 *    from a row-id sequence and given back unused), and the row-id protocol over them: ranges
 *    taken from the fragments first and from the sequence in blocks, the sequence moved to a
 *    registration's minimum id and to its allocation's increment.
 *
 * INTERFACE ROUTINES
 *    db_registration_get_by_id, db_registration_get_by_name, db_registration_read_all
 *    DBS_rowid_fragments_table_create  - <admin>.rowid_fragments with its grants
 *    db_rowid_fragment_put, db_rowid_fragments_put, db_rowid_fragment_take,
 *    db_rowid_fragments_drain
 *    db_rowid_fragment_usable          - the minimum-id rules of a fragment taken
 *    db_rowid_fragments_channel, db_rowid_fragments_listen - the notice of fragments given back
 *    db_rowid_range_get, db_rowid_sequence_skip_to_minimum, db_rowid_sequence_set_increment
 *
 * NOTES
 *    Registry reads bind their values (the id, or the owner and table of a parsed and checked
 *    name); a NULL text reads as empty, a NULL minimum id as 1, the tag "ReG" is set, and the
 *    database name and privileges are left empty and 0. -220 when no row matches, -37 without
 *    the registry table, -51 (recorded) for another failure. They run on the main session.
 *
 *    Fragments: rows (registration_id, first_id, id_count) of <admin>.rowid_fragments. A put
 *    is an INSERT (adjacent fragments of one put joined into one row) and a take a DELETE of
 *    rows that no other session holds (FOR UPDATE SKIP LOCKED) returning them; each runs on the
 *    connection's shared session, so it is one short transaction of its own and no two servers
 *    ever take one fragment. A take refuses a row that holds no usable range (a count or first
 *    id below 1, or ids past 2147483647): it is deleted and never handed out, and the next row
 *    is taken.
 *
 *    The instance's users' role gets SELECT, INSERT, DELETE and UPDATE of id_count on the
 *    table: a take locks its row (FOR UPDATE needs an UPDATE right), and no right is more than
 *    INSERT already gives.
 *
 *    Row ids come from the registration's sequence ("<owner>.r<id>") in blocks of its increment
 *    (16; 1 with object flag 0x1000): a range request draws all the blocks it needs in one
 *    statement, which first tests by the fragments' index whether the registration has a
 *    fragment and then draws nothing (the DELETE of a take costs the server more than the draw
 *    itself, so it runs only when there is something to take). Every statement that writes
 *    fragments notifies the channel "<admin>_rowid_fragments" (a trigger of the table), so a
 *    server whose shared session listens there needs the test only when a notice came since
 *    its last test found nothing, or at its first draw. While other servers draw too,
 *    the blocks of one draw are not all adjacent: the draw comes back as its runs of adjacent
 *    blocks, all of them the caller's to hand out, so nothing of a draw is written back. A
 *    sequence is made only by the table's owner.
 */
#ifndef DB_ORACLE_DBS_REGISTRY_H
#define DB_ORACLE_DBS_REGISTRY_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbinstance_tables.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* No fragment of the registration is left. */
#define DB_FRAGMENTS_EMPTY -450

/* Object flags of a registration read here. */
enum : int32_t {
    DB_REG_ROWIDS_BY_SYSTEM = 0x2,
    DB_REG_HAS_RASTER = 0x40,
    DB_REG_ROWID_ALLOCATION_ONE = 0x1000,
};

/* The increment its allocation wants: 1 with flag 0x1000, else 16. */
int32_t db_rowid_increment_wanted(const REGISTRATION* registration);

int db_registration_get_by_id(DB_CONTEXT* ctx, int32_t registration_id, REGISTRATION* out);
/* name: [database.][owner.]table (the current user the default owner); the database part is
 * not read. -322 for a part that is no identifier. */
int db_registration_get_by_name(DB_CONTEXT* ctx, const char* name, REGISTRATION* out);
/* Every registration in registration-id order. 0, -37, -51, -12. */
int db_registration_read_all(DB_CONTEXT* ctx, std::vector<REGISTRATION>* out);

/* <admin>.rowid_fragments with its index (DBTUNE clauses of the storage record's first group
 * when the keyword was found) and grants, on the caller's transaction. 0; -62 when it exists;
 * another code. */
int DBS_rowid_fragments_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);

/* A range of row ids: a fragment, a run of adjacent blocks drawn. */
struct DB_ROWID_RUN {
    uint32_t first;
    uint32_t count;
};
/* A fragment of a registration. */
struct DB_ROWID_FRAGMENT {
    int32_t registration_id;
    DB_ROWID_RUN ids;
};

/* 0, -66 for a count of 0 or a range outside 1..2147483647, or a code (recorded). */
int db_rowid_fragment_put(DB_CONTEXT* ctx, int32_t registration_id, uint32_t first, uint32_t count);
/* Every fragment of the list in one INSERT, adjacent ones of a registration joined; those that
 * hold no id or reach past 2147483647 are left out. 0 (nothing to write: no statement), or a
 * code (recorded, nothing written). */
int db_rowid_fragments_put(DB_CONTEXT* ctx, const std::vector<DB_ROWID_FRAGMENT>& fragments);
/* 0 with a fragment (count at least 1); -450 when none is left; a code. */
int db_rowid_fragment_take(DB_CONTEXT* ctx, int32_t registration_id, uint32_t* first,
                           uint32_t* count);
/* Deletes every fragment of the registration. 0 or a code. */
int db_rowid_fragments_drain(DB_CONTEXT* ctx, int32_t registration_id);
/* The part of fragment (first, count) at or above minimum_id: 1 with it in *first / *count,
 * 0 when nothing is left of it. */
int db_rowid_fragment_usable(int32_t minimum_id, uint32_t* first, uint32_t* count);

/* The largest row id in use of a registered table (DB_registered_table_get_max_rowid). */
typedef int (*DB_MAX_ROWID_READ)(void* data, const REGISTRATION* registration, uint32_t* max);

/* The channel the fragments' trigger notifies. */
std::string db_rowid_fragments_channel(const DB_CONTEXT* ctx);
/* LISTEN (listen 1) or UNLISTEN (0) on the channel, on the shared session. 0 or a code. */
int db_rowid_fragments_listen(DB_CONTEXT* ctx, int listen);

/* Ids for wanted ids (see NOTES) in *runs, ascending: fragments as they are (cut to the
 * minimum id, adjacent ones joined; as many as blocks would be drawn, at most 64), else
 * ceil(wanted / block) blocks of the sequence, at least min_blocks, made first when it is
 * missing and the current user owns the table (from max_rowid + 1, at least the minimum id),
 * as their runs of adjacent blocks. Without fragments a request is one statement, one round
 * trip; with fragments the test finds them and a second statement takes them. When every
 * fragment found is another session's by then, blocks are drawn. A wanted count of 0 draws
 * nothing: a fragment or no run. fragments_clear (null: test every time): in, non-zero when
 * no fragment can wait (a test found none and no notice came since), so the draw skips the
 * test; out, 1 when the request ended in a draw that found no fragment waiting, 0 when it took
 * fragments or failed. 0; -400 (no sequence, not made here); a code (no run). */
int db_rowid_range_get(DB_CONTEXT* ctx, const REGISTRATION* registration, uint32_t wanted,
                       int32_t block, int32_t min_blocks, DB_MAX_ROWID_READ max_rowid, void* data,
                       std::vector<DB_ROWID_RUN>* runs, int32_t* fragments_clear = nullptr);
/* Draws blocks until one reaches the minimum id and gives its part from the minimum on to the
 * fragments (the ids below are dropped). 0 or a code. */
int db_rowid_sequence_skip_to_minimum(DB_CONTEXT* ctx, const REGISTRATION* registration);
/* Gives the sequence its allocation's increment; a change to 1 gives the rest of the block
 * the sequence stood in to the fragments first, one id at a time at most as wide as it was.
 * 0 or a code. */
int db_rowid_sequence_set_increment(DB_CONTEXT* ctx, const REGISTRATION* registration);

#endif /* DB_ORACLE_DBS_REGISTRY_H */
