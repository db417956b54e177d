/*
 * db/oracle/shared_ids.cpp
 *    Feature, raster and band ids of the shared server state, and the generators the server
 *    raises.
 *
 * INTERFACE ROUTINES
 *    SM_layer_get_fid_range, SM_layer_set_fid_start, SM_layer_clear_fids, SM_raster_get_id,
 *    SM_rasterband_get_id, SM_raster_clear_ids, SM_rasterband_clear_ids, SM_raster_return_id,
 *    SM_rasterband_return_id, SM_next_state_id_set, SM_next_metadata_id_set,
 *    SM_next_locator_id_set, SM_next_version_id_set, SM_default_state_id_set,
 *    SM_available_layer_ids_set, SM_available_rastercolumn_ids_set, SM_return_layer_id,
 *    SM_return_rastercolumn_id, SM_return_registration_id
 *    sm_layer_source_db, sm_layer_get_fid_range, sm_layer_set_fid_start, sm_layer_clear_fids,
 *    sm_fid_cache_free
 *
 * NOTES
 *    See shared_ids.h.
 */
#include "db/oracle/shared_ids.h"

#include <strings.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbs_sequence.h"
#include "db/oracle/shared.h"
#include "vx_codes.h"

namespace {

// Layers with this bit set get no feature-id sequence from sm_layer_set_fid_start, the one place
// that tests it.
constexpr uint32_t kEflagsGeometryInBusinessTable = 0x8000000;

// The comparison ignores case, and a null owner counts as somebody else, so nothing is created or
// dropped for a record without an owner.
bool current_user_owns(const DB_CONTEXT* ctx, const char* owner)
{
    return owner != nullptr && strcasecmp(owner, ctx->user_name) == 0;
}

// A plain walk of the handle's list that never adds to it; callers that need the node to exist use
// node_of.
SM_FID_NODE* find_node(SM_SERVER* s, int32_t layer_id)
{
    for (SM_FID_NODE* n = s->fid_cache; n != nullptr; n = n->next)
        if (n->layer_id == layer_id)
            return n;
    return nullptr;
}

void drop_node(SM_SERVER* s, int32_t layer_id)
{
    // The loop holds the address of the pointer that leads to each node, so unlinking the head
    // works like unlinking any other and fid_cache needs no special case. node_of adds a node only
    // when the layer has none, so the first match is the only one.
    for (SM_FID_NODE** link = &s->fid_cache; *link != nullptr; link = &(*link)->next)
        if ((*link)->layer_id == layer_id) {
            SM_FID_NODE* gone = *link;
            *link = gone->next;
            delete gone;
            return;
        }
}

/* The layer's node, made at the head of the cache when missing; null without memory. */
SM_FID_NODE* node_of(SM_SERVER* s, int32_t layer_id)
{
    if (SM_FID_NODE* n = find_node(s, layer_id))
        return n;
    // The non-throwing form lets take_fid carry on with a temporary node when memory runs out,
    // instead of failing the request.
    auto* n = new (std::nothrow) SM_FID_NODE;
    if (n == nullptr)
        return nullptr;
    n->layer_id = layer_id;
    n->next = s->fid_cache;
    s->fid_cache = n;
    return n;
}

/* The layer's sequence is made from its largest feature id (not below its minimum id). */
int create_fid_sequence(SM_SERVER* s, const LAYER& layer, const std::string& name,
                        const SM_LAYER_SOURCE* source)
{
    int32_t highest = 0;
    // Errors of the source are passed on unchanged, before anything is created.
    if (const int rc = source->max_fid(source->data, layer.layer_id, &highest); rc != 0)
        return rc;
    // Worked in 64 bits, so a highest id of 2147483647 does not wrap when 1 is added. With a
    // highest id of 41 and a minimum id of 100 the start is 100; with 250 and 100 it is 251; an
    // empty layer whose minimum id is 0 or less starts at 1.
    const int64_t start =
        std::max<int64_t>(static_cast<int64_t>(highest) + 1, std::max(layer.minimum_id, 1));
    if (start > DB_SEQUENCE_MAX)
        return VX_INVALID_PARAM_VALUE;
    const int rc = db_sequence_create(s->ctx, name.c_str(), static_cast<uint32_t>(start),
                                      DB_FID_BLOCK, UINT32_MAX, 0, -1);
    // A sequence that another session made in the meantime serves just as well, so the caller goes
    // on and reads from that one.
    return rc == DB_SEQUENCE_EXISTS ? 0 : rc;
}

/* The layer's record and sequence name. */
int layer_and_name(SM_SERVER* s, int32_t layer_id, const SM_LAYER_SOURCE* source,
                   const LAYER** layer, std::string* name)
{
    // The record stays borrowed from the source: use it before the source is called again, and do
    // not free it.
    if (const int rc = source->info(source->data, layer_id, layer); rc != 0)
        return rc;
    // A source may answer 0 and still give no record; this check lets callers dereference the
    // layer whenever the result is 0.
    if (*layer == nullptr)
        return VX_INVALID_POINTER;
    return db_layer_fid_sequence_name(s->ctx, *layer, name);
}

/* A missing sequence that this user may not make. */
int32_t no_sequence(int32_t layer_id)
{
    VXS_print_debug(stderr, "No sequence exists for layer %u.\n", static_cast<unsigned>(layer_id));
    return VX_DBMS_ERROR;
}

/* The next id without taking it: the node's, else the value the sequence gives next. */
int32_t peek_fid(SM_SERVER* s, int32_t layer_id, const SM_LAYER_SOURCE* source)
{
    int32_t fid = 0;
    // No sequence is read while the node still holds ids, because the sequence already stands past
    // them and its next value would not be the next id handed out here.
    if (sm_fid_node_peek(find_node(s, layer_id), &fid))
        return fid;
    const LAYER* layer = nullptr;
    std::string name;
    if (const int rc = layer_and_name(s, layer_id, source, &layer, &name); rc != 0)
        return rc;
    uint32_t next = 0;
    // Nothing is reserved by this reading, so another session may draw the same value first.
    int rc = db_sequence_get_last_number(s->ctx, name.c_str(), &next);
    if (rc == DB_SEQUENCE_MISSING) {
        if (!current_user_owns(s->ctx, layer->owner))
            return no_sequence(layer_id);
        // After the creation the number is read back rather than computed, since the sequence may
        // be one that another session made with a different start.
        rc = create_fid_sequence(s, *layer, name, source);
        if (rc == 0)
            rc = db_sequence_get_last_number(s->ctx, name.c_str(), &next);
    }
    if (rc != 0)
        return rc;
    // Ids and error codes share the return value, so a number above the limit becomes an error
    // before it is narrowed to a signed integer.
    return next > DB_SEQUENCE_MAX ? VX_DBMS_ERROR : static_cast<int32_t>(next);
}

/* Draws the next values of the layer's sequence into the node. A draw that runs into the
 * sequence's end fails whole: the values it took before are lost, never handed out. */
int draw_into(SM_SERVER* s, SM_FID_NODE* node, const std::string& name)
{
    // The size is fetched once and given both to the draw and to the node, so the node records
    // what was really asked for. By the doubling rule, successive draws take 1, 2, 4, 8, 16, 32
    // and then 40 values.
    const int32_t size = sm_fid_node_draw_size(node);
    std::vector<uint32_t> values;
    const int rc = db_sequence_draw(s->ctx, name.c_str(), size, &values);
    // A failed draw adds nothing to the node, so it can be repeated after the sequence has been
    // created.
    if (rc == 0)
        sm_fid_node_add(node, values, size);
    return rc;
}

// Three steps, each tried only when the one before gives nothing: an id the node holds, a draw
// from the existing sequence, and a draw from a sequence created here.
int32_t take_fid(SM_SERVER* s, int32_t layer_id, const SM_LAYER_SOURCE* source)
{
    SM_FID_NODE* node = find_node(s, layer_id);
    int32_t fid = 0;
    if (sm_fid_node_take(node, &fid))
        return fid;
    const LAYER* layer = nullptr;
    std::string name;
    if (const int rc = layer_and_name(s, layer_id, source, &layer, &name); rc != 0)
        return rc;
    SM_FID_NODE scratch; /* when no node can be kept, one draw of one value */
    // An exhausted node is used again rather than replaced, so its draw size keeps growing from
    // where it was.
    SM_FID_NODE* into = node != nullptr ? node : node_of(s, layer_id);
    if (into == nullptr)
        into = &scratch;
    int rc = draw_into(s, into, name);
    // The draw itself is the test for existence, which saves a separate query in the usual case.
    // The creation is tried once, and a second failure goes to the caller.
    if (rc == DB_SEQUENCE_MISSING) {
        if (!current_user_owns(s->ctx, layer->owner))
            return no_sequence(layer_id);
        rc = create_fid_sequence(s, *layer, name, source);
        if (rc == 0)
            rc = draw_into(s, into, name);
    }
    if (rc != 0)
        return rc;
    // A draw that reports success but leaves the node without an id is answered as an error, so
    // that the initial 0 in fid is never passed off as a feature id.
    return sm_fid_node_take(into, &fid) ? fid : VX_DBMS_ERROR;
}

/* ---- the source of the SM_ calls ---- */

int db_info(void* data, int32_t layer_id, const LAYER** out)
{
    auto* s = static_cast<SM_SERVER*>(data);
    LAYER* layer = nullptr;
    // The output is written even when the call fails, so callers must look at the result code
    // before the pointer.
    const int rc = DB_layer_get_info(s->ctx, nullptr, layer_id, &layer);
    *out = layer;
    return rc;
}

int db_max_fid(void* data, int32_t layer_id, int32_t* max)
{
    return DB_layer_get_max_fid(static_cast<SM_SERVER*>(data)->ctx, layer_id, max);
}

int db_touch(void* data)
{
    return SM_layer_touch(static_cast<SM_SERVER*>(data), 0);
}

/* ---- raster and band ids ---- */

struct RasterKind {
    int32_t kind;
    // When set, a new sequence starts no lower than the column's minimum id.
    bool raise_to_minimum;
    // The format must take three strings and then an integer, in the order raster_id passes them:
    // owner, table, raster column, column id.
    const char* debug;
};

constexpr RasterKind kRasterIds{DB_RASTER_IDS, true,
                                "No raster id sequence exists for rastercolumn %s.%s.%s (%d).\n"};
constexpr RasterKind kBandIds{DB_RASTERBAND_IDS, false,
                              "No raster band id sequence exists for rastercolumn %s.%s.%s "
                              "(%d).\n"};

// Unlike feature ids, these are fetched one at a time and nothing is kept in the handle. The
// sequence is tried first and created only when it is missing, the user owns the column and the
// caller gave a callback to find the highest id in use.
int raster_id(SM_SERVER* s, const VX_RASCOLINFO* column, SM_MAX_RASTER_ID_CALLBACK callback,
              void* data, int32_t* id, const RasterKind& kind)
{
    std::string name;
    int rc = db_raster_sequence_name(s->ctx, column, kind.kind, &name);
    if (rc != 0)
        return rc;
    uint32_t value = 0;
    rc = db_sequence_get_nextval(s->ctx, name.c_str(), &value);
    if (rc == DB_SEQUENCE_MISSING && current_user_owns(s->ctx, column->owner) &&
        callback != nullptr) {
        const int32_t highest = callback(data, column);
        // A negative answer means the highest id could not be found; rc then still says the
        // sequence is missing and becomes VX_OPERATION_FAILED below.
        if (highest >= 0) {
            int64_t start = static_cast<int64_t>(highest) + 1;
            // With a highest id of 9 and a minimum id of 50, a raster sequence starts at 50 and a
            // band sequence at 10.
            if (kind.raise_to_minimum)
                start = std::max<int64_t>(start, column->minimum_id);
            rc = start > DB_SEQUENCE_MAX
                     ? VX_INVALID_PARAM_VALUE
                     : db_sequence_create(s->ctx, name.c_str(), static_cast<uint32_t>(start), 1,
                                          UINT32_MAX, 0, -1);
            // Whether the sequence was made here or by another session, the id must come from a
            // fresh read, because the first one gave no value.
            if (rc == 0 || rc == DB_SEQUENCE_EXISTS)
                rc = db_sequence_get_nextval(s->ctx, name.c_str(), &value);
        }
        // Every failure on the creation path, a start beyond the limit included, is reported with
        // this one code. Other errors of the first read pass through unchanged.
        if (rc != 0)
            rc = VX_OPERATION_FAILED;
    } else if (rc == DB_SEQUENCE_MISSING) {
        rc = VX_OPERATION_FAILED;
    }
    if (rc == VX_OPERATION_FAILED)
        VXS_print_debug(stderr, kind.debug, column->owner, column->table_name,
                        column->raster_column, column->rastercolumn_id);
    if (rc != 0)
        return rc;
    // The caller's id is written only on success; a value refused here has already been taken from
    // the sequence.
    if (value > DB_SEQUENCE_MAX)
        return VX_DBMS_ERROR;
    *id = static_cast<int32_t>(value);
    return 0;
}

int raster_clear(SM_SERVER* s, const VX_RASCOLINFO* column, int32_t kind)
{
    // Another user's call answers 0 and leaves the sequence in place, so a result of 0 does not
    // prove that it was dropped.
    if (!current_user_owns(s->ctx, column->owner))
        return 0;
    std::string name;
    int rc = db_raster_sequence_name(s->ctx, column, kind, &name);
    if (rc == 0)
        rc = db_sequence_drop(s->ctx, name.c_str());
    return rc == DB_SEQUENCE_MISSING ? 0 : rc; /* nothing left to clear */
}

/* ---- generators of the admin schema ---- */

int raise_generator(SM_SERVER* s, const char* sequence, int64_t next)
{
    // The value is the next one the generator should give, not the last one used. It is 64 bits
    // wide so that callers can add 1 to the largest 32-bit id and have it refused by the range
    // check instead of wrapping.
    if (s == nullptr)
        return VX_INVALID_POINTER;
    if (next <= 1)
        return 0; /* every value a generator gives is at least 1 */
    if (next > DB_SEQUENCE_MAX)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&] {
        const std::string name = std::string(s->ctx->admin_schema) + "." + sequence;
        const int rc = db_sequence_raise(s->ctx, name.c_str(), static_cast<uint32_t>(next));
        // The cast gives both arms, and so the lambda, the plain type int.
        return rc == DB_SEQUENCE_MISSING ? static_cast<int>(VX_TABLE_NOT_FOUND) : rc;
    });
}

// The calls that give an id back share this answer: they check the handle and ignore the id.
int keeps_nothing(const SM_SERVER* server)
{
    return server == nullptr ? VX_INVALID_POINTER : 0;
}

} // namespace

/* ==== the forms over a layer source ==== */

SM_LAYER_SOURCE sm_layer_source_db(SM_SERVER* server)
{
    // Only the pointer is stored, so a null handle is accepted here; the sm_ forms refuse it
    // before any of the functions is called.
    return SM_LAYER_SOURCE{server, db_info, db_max_fid, db_touch};
}

int32_t sm_layer_get_fid_range(SM_SERVER* server, int32_t layer_id, int32_t count,
                               const SM_LAYER_SOURCE* source)
{
    if (server == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    if (count > 1) {
        VXS_print_debug(stderr, "Attempting to obtain %d ids from layer %u.\n", count,
                        static_cast<unsigned>(layer_id));
        return VX_NOT_IMPLEMENTED;
    }
    if (count < 0) {
        VXS_print_debug(stderr, "Attempting to reset ids for layer %u.\n",
                        static_cast<unsigned>(layer_id));
        // A reset touches only this handle's memory: it needs neither the layer's record nor the
        // database, and it succeeds when there is no node.
        drop_node(server, layer_id);
        return 0;
    }
    return db_guard([&]() -> int32_t {
        return count == 0 ? peek_fid(server, layer_id, source) : take_fid(server, layer_id, source);
    });
}

int sm_layer_set_fid_start(SM_SERVER* server, int32_t layer_id, SM_MAX_FID_CALLBACK callback,
                           void* data, const SM_LAYER_SOURCE* source)
{
    if (server == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    // A layer that already has a node in this handle is answered at once, without asking the
    // source or the database.
    if (find_node(server, layer_id) != nullptr)
        return 0;
    return db_guard([&]() -> int {
        const LAYER* layer = nullptr;
        std::string name;
        int rc = source->info(source->data, layer_id, &layer);
        if (rc != 0)
            return rc;
        if (layer == nullptr)
            return VX_INVALID_POINTER;
        // The flag is tested before the sequence name is asked for, which is why this method reads
        // the record itself instead of calling layer_and_name.
        if (layer->eflags & kEflagsGeometryInBusinessTable)
            return 0; /* no feature-id sequence */
        rc = db_layer_fid_sequence_name(server->ctx, layer, &name);
        if (rc == 0)
            rc = db_sequence_exists(server->ctx, name.c_str());
        // Both an existing sequence (0) and a real error end the call here; only a missing one
        // goes on to be created.
        if (rc != DB_SEQUENCE_MISSING)
            return rc;
        // For another user the missing sequence is no error at this point; it becomes one when
        // that user asks for an id.
        if (!current_user_owns(server->ctx, layer->owner))
            return 0;
        int32_t highest = 0;
        // The caller's callback takes precedence, and the source is asked only without one. The
        // callback has no separate result code, so a negative value is handed back as the error.
        if (callback != nullptr)
            highest = callback(data, layer_id);
        else if ((rc = source->max_fid(source->data, layer_id, &highest)) != 0)
            return rc;
        if (highest < 0)
            return highest;
        if (static_cast<int64_t>(highest) + 1 > DB_SEQUENCE_MAX)
            return VX_INVALID_PARAM_VALUE;
        // The check above keeps this unsigned sum in range. A highest id of 0 gives a start of 1,
        // and 41 gives 42.
        rc = db_sequence_create(server->ctx, name.c_str(), static_cast<uint32_t>(highest) + 1,
                                DB_FID_BLOCK, UINT32_MAX, 0, -1);
        return rc == DB_SEQUENCE_EXISTS ? 0 : rc;
    });
}

int sm_layer_clear_fids(SM_SERVER* server, int32_t layer_id, const SM_LAYER_SOURCE* source)
{
    if (server == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    // The node goes first, so ids drawn from the old sequence are not handed out by this handle
    // even if a later step fails.
    drop_node(server, layer_id);
    return db_guard([&]() -> int {
        // The touch precedes the look-up because a record is borrowed only until the next call of
        // the source. If it fails, the sequence is left as it was.
        int rc = source->touch(source->data);
        if (rc != 0)
            return rc;
        const LAYER* layer = nullptr;
        std::string name;
        rc = layer_and_name(server, layer_id, source, &layer, &name);
        // The order of the two tests matters: the layer may be null when rc is not 0. For a user
        // who is not the owner, rc is 0 here and the sequence stays.
        if (rc != 0 || !current_user_owns(server->ctx, layer->owner))
            return rc;
        rc = db_sequence_drop(server->ctx, name.c_str());
        return rc == DB_SEQUENCE_MISSING ? 0 : rc; /* nothing left to clear */
    });
}

void sm_fid_cache_free(SM_SERVER* server)
{
    if (server == nullptr)
        return;
    // The head moves on before its node is deleted, so the list ends empty and a second call does
    // nothing.
    while (SM_FID_NODE* n = server->fid_cache) {
        server->fid_cache = n->next;
        delete n;
    }
}

/* ==== the SM_ calls ==== */

int32_t SM_layer_get_fid_range(SM_SERVER* server, int32_t layer_id, int32_t count)
{
    const SM_LAYER_SOURCE source = sm_layer_source_db(server);
    return sm_layer_get_fid_range(server, layer_id, count, &source);
}

int SM_layer_set_fid_start(SM_SERVER* server, int32_t layer_id, SM_MAX_FID_CALLBACK callback,
                           void* data)
{
    const SM_LAYER_SOURCE source = sm_layer_source_db(server);
    return sm_layer_set_fid_start(server, layer_id, callback, data, &source);
}

int SM_layer_clear_fids(SM_SERVER* server, int32_t layer_id)
{
    const SM_LAYER_SOURCE source = sm_layer_source_db(server);
    return sm_layer_clear_fids(server, layer_id, &source);
}

int SM_raster_get_id(SM_SERVER* server, const VX_RASCOLINFO* column,
                     SM_MAX_RASTER_ID_CALLBACK callback, void* data, int32_t* id)
{
    if (server == nullptr || column == nullptr || id == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return raster_id(server, column, callback, data, id, kRasterIds); });
}

int SM_rasterband_get_id(SM_SERVER* server, const VX_RASCOLINFO* column,
                         SM_MAX_RASTER_ID_CALLBACK callback, void* data, int32_t* id)
{
    if (server == nullptr || column == nullptr || id == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return raster_id(server, column, callback, data, id, kBandIds); });
}

int SM_raster_clear_ids(SM_SERVER* server, const VX_RASCOLINFO* column)
{
    if (server == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return raster_clear(server, column, DB_RASTER_IDS); });
}

int SM_rasterband_clear_ids(SM_SERVER* server, const VX_RASCOLINFO* column)
{
    if (server == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return raster_clear(server, column, DB_RASTERBAND_IDS); });
}

int SM_raster_return_id(SM_SERVER* server, const VX_RASCOLINFO*, int32_t)
{
    return keeps_nothing(server);
}

int SM_rasterband_return_id(SM_SERVER* server, const VX_RASCOLINFO*, int32_t)
{
    return keeps_nothing(server);
}

int SM_next_state_id_set(SM_SERVER* server, int32_t id)
{
    return raise_generator(server, "state_id_generator_nc", id);
}

int SM_next_metadata_id_set(SM_SERVER* server, int32_t id)
{
    return raise_generator(server, "metadata_id_generator", id);
}

int SM_next_locator_id_set(SM_SERVER* server, int32_t id)
{
    return raise_generator(server, "locator_id_generator", id);
}

int SM_next_version_id_set(SM_SERVER* server, int32_t id)
{
    return raise_generator(server, "version_id_generator", id);
}

int SM_default_state_id_set(SM_SERVER* server, int32_t state_id)
{
    // The state passed in is itself in use, so the generator must go one past it: state 7 makes
    // the next id at least 8. Widening before the addition keeps the largest id from overflowing.
    return raise_generator(server, "state_id_generator_nc", static_cast<int64_t>(state_id) + 1);
}

int SM_available_layer_ids_set(SM_SERVER* server, int32_t next)
{
    return raise_generator(server, "layer_id_generator", next);
}

int SM_available_rastercolumn_ids_set(SM_SERVER* server, int32_t next)
{
    return raise_generator(server, "rastercolumn_id_generator", next);
}

int SM_return_layer_id(SM_SERVER* server, int32_t)
{
    return keeps_nothing(server);
}

int SM_return_rastercolumn_id(SM_SERVER* server, int32_t)
{
    return keeps_nothing(server);
}

int SM_return_registration_id(SM_SERVER* server, int32_t)
{
    return keeps_nothing(server);
}
