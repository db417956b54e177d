/*
 * db/common/dblayer_cache.cpp
 *    The connection's layer-information cache of both database libraries.
 *
 * INTERFACE ROUTINES
 *    DB_layer_get_info, DB_layer_view_get_info, DB_layer_get_info_by_table_name,
 *    db_layer_cache_init, db_layer_cache_free, db_layer_cache_grow, db_layer_cache_free_slot,
 *    db_layer_cache_add, db_layer_cache_add_stream_layer, db_layer_cache_overwrite,
 *    db_layer_cache_store, db_layer_cache_find, db_layer_cache_lookup,
 *    db_layer_cache_lookup_by_name, db_layer_cache_validate, db_layer_cache_validate_by_name,
 *    db_layer_cache_reload_by_id, db_layer_cache_reload_by_name, db_layer_cache_remove,
 *    db_layer_cache_clear_entry, db_layer_cache_contains, db_layer_info_free_coordref,
 *    db_layer_get_info_by_id, db_layer_new_coordref, db_layer_copy_record,
 *    db_coordref_compute_rounding
 */
#include "db/common/dblayer_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/zylmisc.h"
#include "vx_codes.h"

namespace {

// Keeps a connection's layer records in an array that grows by whole blocks, each record allocated
// once with its own coordinate reference and then refilled in place. Searches scan the first used
// slots, where layer_id -1 marks a free one. Beside each record lies the change stamp it was
// stored under; when the layer's current stamp differs, a search reloads the layer through the
// library's reader before answering. The public calls try the cache first and turn to the reader
// on a miss. db_layer_cache_init must have run before entries are added, and records handed out by
// pointer belong to the cache until db_layer_cache_free.
constexpr int32_t kBlock = DB_LAYER_CACHE_BLOCK;

LAYER_CACHE* cache_of(DB_CONTEXT* ctx)
{
    return db_ctx_get_layer_cache(ctx);
}

void free_record(LAYER* layer)
{
    // new_block passes null here when the record itself could not be allocated.
    if (layer == nullptr)
        return;
    QmCoordRefFree(layer->coordref); /* frees the text buffer too */
    std::free(layer);
}

/* kBlock new zeroed records with coordinate references into out; all or none. */
int new_block(LAYER** out)
{
    for (int32_t i = 0; i < kBlock; ++i) {
        out[i] = static_cast<LAYER*>(std::calloc(1, sizeof(LAYER)));
        const int code =
            out[i] == nullptr ? VX_OUT_OF_SVMEM : db_layer_new_coordref(&out[i]->coordref);
        if (code != 0) {
            // Record i is included because it may exist without its coordinate reference; the
            // records after it were never made.
            for (int32_t k = 0; k <= i; ++k)
                free_record(out[k]);
            return code;
        }
    }
    return 0;
}

// Borrowed pointers to the four names of a layer; they need to live only as long as the reload
// call that uses them.
struct NameKey {
    const char* database;
    const char* owner;
    const char* table;
    const char* column;
};

struct SplitName {
    char database[32] = "";
    char owner[32] = "";
    char table[160] = "";
};

/* Reload of one entry (by id, or by names when given) through the library's reader, then its
 * privileges. */
int reload(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, const NameKey* names)
{
    LAYER* entry = nullptr;
    int code = names == nullptr ? db_layer_read_by_id(ctx, stream, layer_id, &entry, 0, 1)
                                : db_layer_read_by_names(ctx, stream, names->database, names->owner,
                                                         names->table, names->column, &entry, 0, 1);
    // A read can succeed without giving an entry; there is then no record to fetch privileges for,
    // and the result is 0.
    if (code != 0 || entry == nullptr)
        return code;
    code = db_layer_get_privileges(ctx, stream, entry);
    // Released before the code is looked at, so a failed privilege query lets go of them too.
    db_table_privileges_release(ctx);
    if (code != 0) {
        LAYER_CACHE* c = cache_of(ctx);
        // The reader gives a record pointer and no slot number, so the slot is found by comparing
        // addresses.
        for (int32_t i = 0; i < c->used; ++i)
            if (c->items[i] == entry)
                c->stamps[i] = 0; /* read again next time */
    }
    return code;
}

// Database and table must always match, while an empty owner or column matches anything: owner ""
// with table ROADS fits the ROADS of whichever owner comes first in the slots. Free slots are not
// ruled out here; the callers test layer_id for that.
bool names_match(DB_CONTEXT* ctx, const LAYER* e, const char* database, const char* owner,
                 const char* table, const char* column)
{
    return db_layer_cache_same_name(ctx, e->database_name, database) &&
           (owner[0] == '\0' || db_layer_cache_same_name(ctx, e->owner, owner)) &&
           db_layer_cache_same_name(ctx, e->table_name, table) &&
           (column[0] == '\0' || db_layer_cache_same_name(ctx, e->spatial_column, column));
}

} // namespace

int db_layer_new_coordref(COORDREF** out)
{
    *out = nullptr;
    COORDREF* cr = nullptr;
    const int32_t g = QmCoordRefCreate(&cr);
    if (g != 0)
        return VXS_map_shape_error_to_zyl(g);
    // The library's own text is exchanged for a zeroed buffer of fixed size, so that
    // db_layer_copy_record can later write any description into it without allocating. The buffer
    // then belongs to the reference and goes with QmCoordRefFree.
    std::free(cr->description);
    cr->description = static_cast<char*>(std::calloc(1, DB_COORDREF_TEXT_SIZE));
    if (cr->description == nullptr) {
        QmCoordRefFree(cr);
        return VX_OUT_OF_SVMEM;
    }
    *out = cr;
    return 0;
}

// Each half unit is computed from the rounding value set just before it, so the calls must stay in
// pairs and in this order. It has to run again whenever xyunits, zunits or munits change, as after
// a record copy.
void db_coordref_compute_rounding(COORDREF* cr)
{
    QmsCalcCRound(cr->xyunits, &cr->xycround);
    QmsCalcHalfSU(cr->xycround, &cr->xyhalfsu);
    QmsCalcCRound(cr->zunits, &cr->zcround);
    QmsCalcHalfSU(cr->zcround, &cr->zhalfsu);
    QmsCalcCRound(cr->munits, &cr->mcround);
    QmsCalcHalfSU(cr->mcround, &cr->mhalfsu);
}

void db_layer_copy_record(const LAYER* source, LAYER* target)
{
    // The structure assignment would replace the target's reference with the source's, losing the
    // one and leaving two records to free the other. The pointer is therefore saved and put back,
    // and the contents are copied separately.
    COORDREF* keep = target->coordref;
    *target = *source;
    target->coordref = keep;
    if (keep == nullptr || source->coordref == nullptr)
        return;
    // The same holds one level down: the text buffer must remain the target's own. coordsys and
    // active are not taken over from the source either; the target keeps the values it had.
    char* text = keep->description;
    struct kv_object* coordsys = keep->coordsys;
    const int32_t active = keep->active;
    *keep = *source->coordref;
    keep->description = text;
    keep->coordsys = coordsys;
    keep->active = active;
    // The text is copied by value, cut to DB_COORDREF_TEXT_SIZE - 1 bytes; a source without a
    // description gives an empty text.
    if (text != nullptr)
        std::snprintf(text, DB_COORDREF_TEXT_SIZE, "%s",
                      source->coordref->description != nullptr ? source->coordref->description
                                                               : "");
}

// Expects a cache that holds nothing, since the old array pointers are overwritten without being
// freed. The cache fields are set only after every allocation has succeeded.
int db_layer_cache_init(DB_CONTEXT* ctx, int32_t n)
{
    LAYER_CACHE* c = cache_of(ctx);
    // n reserves pointer slots only. With n at three blocks, items has room for three, but records
    // and stamps are made for the first; db_layer_cache_grow can then fill the next two without
    // enlarging items.
    const int32_t capacity = n > kBlock ? n : kBlock;
    auto** items = static_cast<LAYER**>(std::calloc(capacity, sizeof(LAYER*)));
    auto* stamps = static_cast<int32_t*>(std::calloc(kBlock, sizeof(int32_t)));
    int code = items == nullptr || stamps == nullptr ? VX_OUT_OF_SVMEM : new_block(items);
    // new_block has already freed its own records when it fails, so only the two arrays are left
    // to release.
    if (code != 0) {
        std::free(items);
        std::free(stamps);
        return code;
    }
    c->items = items;
    c->stamps = stamps;
    c->capacity = capacity;
    c->blocks = 1;
    c->used = 0;
    db_ctx_set_layers_fetch_ready(ctx, 0);
    db_ctx_set_coordref_ready(ctx, 0);
    return 0;
}

void db_layer_cache_free(DB_CONTEXT* ctx)
{
    LAYER_CACHE* c = cache_of(ctx);
    // Runs over all allocated blocks, not just the used slots, because the unused slots of a block
    // hold records too. Resetting the structure afterwards lets a second call find nothing to
    // free.
    if (c->items != nullptr)
        for (int32_t i = 0; i < c->blocks * kBlock; ++i)
            free_record(c->items[i]);
    std::free(c->items);
    std::free(c->stamps);
    *c = LAYER_CACHE{};
}

int db_layer_cache_grow(DB_CONTEXT* ctx)
{
    LAYER_CACHE* c = cache_of(ctx);
    const int32_t first = c->blocks * kBlock;
    // The new records are collected in a local array first, so running out of memory here leaves
    // the cache as it was.
    LAYER* block[kBlock];
    int code = new_block(block);
    if (code != 0)
        return code;
    auto* stamps =
        static_cast<int32_t*>(std::realloc(c->stamps, (first + kBlock) * sizeof(int32_t)));
    if (stamps == nullptr) {
        for (LAYER* l : block)
            free_record(l);
        return VX_OUT_OF_SVMEM;
    }
    // Stored at once because realloc may have moved the array and the old pointer is no longer
    // valid. If enlarging items then fails, stamps is merely longer than blocks calls for, and the
    // next growth asks for the same size again.
    c->stamps = stamps;
    // Only the array of pointers may move; the records stay at their addresses, so LAYER pointers
    // already handed out survive growth.
    if (c->capacity < first + kBlock) {
        auto** items =
            static_cast<LAYER**>(std::realloc(c->items, (first + kBlock) * sizeof(LAYER*)));
        if (items == nullptr) {
            for (LAYER* l : block)
                free_record(l);
            return VX_OUT_OF_SVMEM;
        }
        for (int32_t i = c->capacity; i < first + kBlock; ++i)
            items[i] = nullptr;
        c->items = items;
        c->capacity = first + kBlock;
    }
    for (int32_t i = 0; i < kBlock; ++i) {
        c->items[first + i] = block[i];
        c->stamps[first + i] = 0;
    }
    c->blocks++;
    return 0;
}

// Prefers a slot freed by a removal, then the one just past used, adding a block when all are
// taken. The slot is not reserved: used stays as it is until db_layer_cache_add has filled the
// entry, so a second call before that returns the same index.
int db_layer_cache_free_slot(DB_CONTEXT* ctx, int32_t* index)
{
    LAYER_CACHE* c = cache_of(ctx);
    if (c->items == nullptr || c->blocks == 0)
        return VX_OPERATION_FAILED;
    for (int32_t i = 0; i < c->used; ++i)
        if (c->items[i]->layer_id == -1) {
            *index = i;
            return 0;
        }
    if (c->used >= c->blocks * kBlock) {
        const int code = db_layer_cache_grow(ctx);
        if (code != 0)
            return code;
    }
    *index = c->used;
    return 0;
}

void db_layer_cache_clear_entry(DB_CONTEXT* ctx, int32_t index)
{
    LAYER* e = cache_of(ctx)->items[index];
    // The memset would wipe the pointer to the coordinate reference, which belongs to the slot and
    // serves its next layer. The stamp is not touched here; db_layer_cache_remove resets it.
    COORDREF* keep = e->coordref;
    std::memset(e, 0, sizeof *e);
    e->coordref = keep;
    e->layer_id = -1;
    e->minimum_id = 1;
}

void db_layer_cache_overwrite(DB_CONTEXT* ctx, const LAYER* row, int32_t i)
{
    LAYER_CACHE* c = cache_of(ctx);
    LAYER* e = c->items[i];
    db_layer_copy_record(row, e);
    if (e->coordref != nullptr)
        db_coordref_compute_rounding(e->coordref);
    // The stamp is asked for by the id just copied in, since an entry matched by its names may
    // have received a different layer_id from the row.
    c->stamps[i] = db_layer_change_stamp(ctx, e->layer_id);
}

int db_layer_cache_add(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row, int16_t* counter,
                       int32_t* index)
{
    int32_t found = -1;
    // A layer already cached keeps its record: the row is not copied over it and the counter does
    // not rise, though the search may itself have reloaded the entry.
    if (db_layer_cache_find(ctx, stream, row->layer_id, &found) == DB_LAYER_FOUND) {
        *index = found;
        return 0;
    }
    int32_t slot = -1;
    int code = db_layer_cache_free_slot(ctx, &slot);
    if (code != 0)
        return code;
    // The privileges go into a local copy because row is const. The copy shares row's coordinate
    // reference and must not free it. If the query fails, no entry has been written yet.
    LAYER with_privileges = *row;
    code = db_layer_get_privileges(ctx, stream, &with_privileges);
    if (code != 0)
        return code;
    LAYER_CACHE* c = cache_of(ctx);
    LAYER* e = c->items[slot];
    db_layer_copy_record(&with_privileges, e);
    db_coordref_compute_rounding(e->coordref);
    // A reused slot lies below used and leaves it alone: with used 5, filling slot 2 keeps 5,
    // while filling slot 5 makes it 6.
    if (slot >= c->used)
        c->used = slot + 1;
    if (counter != nullptr)
        ++*counter;
    c->stamps[slot] = db_layer_change_stamp(ctx, e->layer_id);
    *index = slot;
    return 0;
}

int db_layer_cache_add_stream_layer(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row,
                                    int16_t* counter)
{
    int32_t index = -1;
    const int code = db_layer_cache_add(ctx, stream, row, counter, &index);
    // The stream is given the cached record rather than the caller's row, whether the layer was
    // added now or had been there before.
    if (code == 0 && stream != nullptr)
        db_layer_cache_set_stream_layer(stream, cache_of(ctx)->items[index]);
    return code;
}

int db_layer_cache_store(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row, LAYER** out,
                         int32_t mode)
{
    *out = nullptr;
    LAYER_CACHE* c = cache_of(ctx);
    if (c->items == nullptr)
        return VX_OPERATION_FAILED;
    // Mode 1 adds the layer if it is missing. Any other mode only refreshes an entry that is
    // already there; without a match it returns 0 and leaves *out null, so callers must test both.
    if (mode == 1) {
        int16_t counter = 0;
        int32_t index = -1;
        const int code = db_layer_cache_add(ctx, stream, row, &counter, &index);
        if (code == 0)
            *out = c->items[index];
        return code;
    }
    for (int32_t i = 0; i < c->used; ++i) {
        const LAYER* e = c->items[i];
        // Names count only if the cached entry has both an owner and a column, because names_match
        // lets empty ones in the row match anything.
        const bool by_names = names_match(ctx, e, row->database_name, row->owner, row->table_name,
                                          row->spatial_column) &&
                              e->owner[0] != '\0' && e->spatial_column[0] != '\0';
        // The id alone is not enough: an entry with id 7 and cdate 100 is not the layer of a row
        // with id 7 and cdate 200, unless the names agree.
        const bool by_id = e->layer_id == row->layer_id && e->cdate == row->cdate;
        if (e->layer_id != -1 && (by_names || by_id)) {
            db_layer_cache_overwrite(ctx, row, i);
            *out = c->items[i];
            break;
        }
    }
    return 0;
}

int db_layer_cache_find(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, int32_t* index)
{
    LAYER_CACHE* c = cache_of(ctx);
    // -1 marks free slots, so searching for it would find an empty record.
    if (layer_id == -1)
        return DB_LAYER_NOT_CACHED;
    for (int32_t i = 0; i < c->used; ++i) {
        if (c->items[i]->layer_id != layer_id)
            continue;
        // May reload the layer, so a search can query the database and can return a reader's
        // failure code. Success is DB_LAYER_FOUND here, whereas db_layer_cache_lookup_by_name
        // reports it as 0.
        const int code = db_layer_cache_validate(ctx, stream, i, layer_id);
        if (code != 0)
            return code;
        *index = i;
        return DB_LAYER_FOUND;
    }
    return DB_LAYER_NOT_CACHED;
}

int db_layer_cache_lookup(DB_CONTEXT* ctx, DB_STREAM* stream, LAYER** out, int32_t layer_id)
{
    int32_t index = -1;
    const int code = db_layer_cache_find(ctx, stream, layer_id, &index);
    if (code == DB_LAYER_FOUND)
        *out = cache_of(ctx)->items[index];
    return code;
}

int db_layer_cache_lookup_by_name(DB_CONTEXT* ctx, DB_STREAM* stream, LAYER** out,
                                  const char* database, const char* owner, const char* table,
                                  const char* column)
{
    LAYER_CACHE* c = cache_of(ctx);
    const std::string col = db_layer_cache_upper(ctx, column, 31);
    for (int32_t i = 0; i < c->used; ++i) {
        LAYER* e = c->items[i];
        // The first match in slot order wins, which matters when owner or column is empty and
        // several layers fit.
        if (e->layer_id == -1 || !names_match(ctx, e, database, owner, table, col.c_str()))
            continue;
        const int code = db_layer_cache_validate_by_name(ctx, stream, i, e->layer_id, database,
                                                         owner, table, col.c_str());
        if (code != 0)
            return code;
        *out = e;
        return 0;
    }
    return DB_LAYER_NOT_CACHED;
}

int db_layer_cache_validate(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t index, int32_t layer_id)
{
    // Equal stamps mean the entry is current and no read is needed.
    if (db_layer_change_stamp(ctx, layer_id) == cache_of(ctx)->stamps[index])
        return 0;
    return db_layer_cache_reload_by_id(ctx, stream, layer_id);
}

int db_layer_cache_validate_by_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t index,
                                    int32_t layer_id, const char* database, const char* owner,
                                    const char* table, const char* column)
{
    if (db_layer_change_stamp(ctx, layer_id) == cache_of(ctx)->stamps[index])
        return 0;
    // Reloads by the caller's names instead of the id, so the read follows the names even if
    // another id now stands behind them.
    return db_layer_cache_reload_by_name(ctx, stream, database, owner, table, column);
}

int db_layer_cache_reload_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id)
{
    try {
        return reload(ctx, stream, layer_id, nullptr);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int db_layer_cache_reload_by_name(DB_CONTEXT* ctx, DB_STREAM* stream, const char* database,
                                  const char* owner, const char* table, const char* column)
{
    try {
        // The key only borrows the caller's strings. The id 0 passed with it is ignored, as reload
        // looks at the id only when no names are given.
        const NameKey key{database, owner, table, column};
        return reload(ctx, stream, 0, &key);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int db_layer_cache_remove(DB_CONTEXT* ctx, int32_t layer_id)
{
    LAYER_CACHE* c = cache_of(ctx);
    for (int32_t i = 0; i < c->used; ++i) {
        if (c->items[i]->layer_id != layer_id)
            continue;
        // The reference object outlives the entry, so its contents are reset before the record
        // around it is cleared.
        QmsCoordRefReset(c->items[i]->coordref);
        db_layer_cache_clear_entry(ctx, i);
        c->stamps[i] = 0;
        // Only the last slot shortens the used range. With used 3, removing slot 2 gives 2, but
        // removing slot 1 keeps 3 and leaves a gap for db_layer_cache_free_slot to reuse. An id
        // that is not cached still returns 0.
        if (i == c->used - 1)
            c->used--;
        break;
    }
    return 0;
}

// Looks only at what is cached, without checking stamps or reading anything. A null or empty
// database matches any, but unlike in names_match an empty owner or column is compared as it
// stands.
int db_layer_cache_contains(DB_CONTEXT* ctx, const char* database, const char* owner,
                            const char* table, const char* column)
{
    LAYER_CACHE* c = cache_of(ctx);
    const std::string col = db_layer_cache_upper(ctx, column, 31);
    for (int32_t i = 0; i < c->used; ++i) {
        const LAYER* e = c->items[i];
        if (e->layer_id == -1)
            continue;
        if ((database == nullptr || database[0] == '\0' ||
             db_layer_cache_same_name(ctx, e->database_name, database)) &&
            db_layer_cache_same_name(ctx, e->owner, owner) &&
            db_layer_cache_same_name(ctx, e->table_name, table) &&
            db_layer_cache_same_name(ctx, e->spatial_column, col.c_str()))
            return 1;
    }
    return 0;
}

void db_layer_info_free_coordref(DB_CONTEXT* ctx, LAYER* layer)
{
    QmCoordRefFree(layer->coordref);
    // Cleared so that the layer does not keep a pointer to the freed reference.
    layer->coordref = nullptr;
    db_ctx_set_coordref_ready(ctx, 0);
}

int db_layer_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, LAYER** out,
                            int32_t to_cache)
{
    db_ctx_clear_error(ctx);
    LAYER* entry = nullptr;
    // Anything but DB_LAYER_FOUND, a failed reload included, goes on to a direct read below.
    if (db_layer_cache_lookup(ctx, stream, &entry, layer_id) == DB_LAYER_FOUND) {
        // The meaning of out depends on to_cache: when set, *out receives a pointer to the cache's
        // record; otherwise *out must already point to the caller's own record, which is filled by
        // copy.
        if (to_cache)
            *out = entry;
        else
            db_layer_copy_record(entry, *out);
        return 0;
    }
    try {
        return db_layer_read_by_id(ctx, stream, layer_id, out, 1, to_cache);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int DB_layer_get_info(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, LAYER** out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // The caller gets the cache's own record and must not free it; a later reload or removal
    // changes it in place.
    return db_layer_get_info_by_id(ctx, stream, layer_id, out, 1);
}

int DB_layer_view_get_info(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    // Remembers who made the reference, so that a failure frees one created here but leaves one
    // the caller brought.
    const bool made = layer->coordref == nullptr;
    if (made) {
        const int code = db_layer_new_coordref(&layer->coordref);
        if (code != 0)
            return code;
    }
    LAYER* target = layer;
    const int code = db_layer_get_info_by_id(ctx, stream, layer_id, &target, 0);
    if (code != 0 && made) {
        QmCoordRefFree(layer->coordref);
        layer->coordref = nullptr;
    }
    return code;
}

int DB_layer_get_info_by_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table,
                                    const char* column, const char* default_owner, LAYER** out)
{
    if (ctx == nullptr || table == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    *out = nullptr;
    try {
        SplitName n;
        const int parsed =
            db_layer_cache_split_table(ctx, table, default_owner, n.database, n.owner, n.table);
        if (parsed != 0)
            return VX_LAYER_NOT_FOUND; /* no table can have that name */
        const std::string col = db_layer_cache_upper(ctx, column, 31);
        const int code = db_layer_cache_lookup_by_name(ctx, stream, out, n.database, n.owner,
                                                       n.table, col.c_str());
        // A hit and a failed reload both end here; only a layer that is not cached is read from
        // the database, unlike the search by id, which also reads after a failure.
        if (code != DB_LAYER_NOT_CACHED)
            return code;
        return db_layer_read_by_names(ctx, stream, n.database, n.owner, n.table, col.c_str(), out,
                                      1, 1);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}
