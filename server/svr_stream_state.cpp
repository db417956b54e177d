/*
 * server/svr_stream_state.cpp
 *    The state slot and the difference slot of a server stream.
 *
 * INTERFACE ROUTINES
 *    S_stream_set_state, S_stream_check_write_state, S_stream_refresh_states,
 *    S_stream_lock_states, S_stream_unlock_states, S_stream_clear_state_slots,
 *    S_stream_follow_default, S_stream_resolve_default
 *
 * NOTES
 *    A new stream only marks its slots as following the DEFAULT version; the version is read
 *    at the first use of a state (a multiversioned table, a state lock, a write check), so a
 *    stream whose queries never meet a state costs no look-up at its set-up or close.
 */
#include "server/svr_stream_state.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "db/interface/dbinstance_io.h"
#include "db/interface/shared.h"
#include "server/svr_versions.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kAutoSharedLock = 4;

// The DEFAULT version's state comes from shared memory, without a database read. Without a shared
// segment the answer is 0, which the callers take as no state.
int32_t default_state_id(const SVR_STREAM* s)
{
    return s->conn->shared != nullptr ? SM_shared_info(s->conn->shared, 21) : 0;
}

// Without a shared segment the stamp stays 0, so a slot stamped 0 keeps matching and is reloaded
// only when state caching is off.
int32_t states_stamp(const SVR_STREAM* s, int32_t* stamp)
{
    *stamp = 0;
    return s->conn->shared != nullptr ? SM_states_get_last_modified(s->conn->shared, stamp) : 0;
}

void free_lineage(STATE* state)
{
    std::free(state->lineage);
    state->lineage = nullptr;
    state->lineage_length = 0;
}

// The state of the administrator's "DEFAULT" version as stored now (0 when it cannot be
// read). The administrator is the admin schema, whatever its name.
int32_t default_version_state(const SVR_STREAM* s)
{
    char admin[64] = "";
    if (DB_instance_get_admin_user(s->conn->ctx, admin) != 0)
        return 0;
    const std::string name = std::string(admin) + ".DEFAULT";
    VERSION v{};
    return S_version_get_info(s->conn, name.c_str(), &v) == 0 ? v.state_id : 0;
}

// Loads the state of *id (-2: the DEFAULT version's) into the record; the record's lineage is
// freed first.
int32_t load_state(SVR_STREAM* s, int32_t id, STATE* record)
{
    // The id came in by value, so freeing the lineage of the slot it was read from does not lose
    // it.
    free_lineage(record);
    if (id == SVR_DEFAULT_STATE)
        id = default_state_id(s);
    // The read goes into a separate record, so a failed one frees its own partial lineage and
    // leaves the slot with its old id and no lineage.
    STATE fresh{};
    const int32_t rc = S_state_get_info(s->conn, id, &fresh);
    if (rc != 0) {
        free_lineage(&fresh);
        return rc;
    }
    *record = fresh;
    return 0;
}

void clear_state_slot(SVR_STREAM* s)
{
    // The unlock must come first: it does nothing once state_set is 0. It also releases the
    // difference lock, which hangs on the state lock.
    S_stream_unlock_states(s);
    free_lineage(&s->state);
    VXS_Bitmap_Destroy(s->state_bitmap);
    s->state_bitmap = nullptr;
    s->state_set = 0;
}

void clear_difference_slot(SVR_STREAM* s)
{
    free_lineage(&s->difference);
    s->difference_set = 0;
}

// Reloads the state slot when the stamp moved or caching is off; a failed load clears it.
int32_t reload_state_if_changed(SVR_STREAM* s, int32_t stamp)
{
    // With caching on and an equal stamp the loaded record is used as it is. For example, a slot
    // stamped 7 is read again once the shared stamp is 8; with caching off it is read on every
    // call.
    if (stamp == s->state_stamp && s->conn->state_caching)
        return 0;
    const int32_t rc = load_state(s, s->state.state_id, &s->state);
    if (rc != 0) {
        clear_state_slot(s);
        return rc;
    }
    s->state_stamp = stamp;
    return 0;
}

int32_t lock_state(SVR_STREAM* s, int32_t state_id)
{
    // Without a shared segment there is nothing to lock in, and the call counts as a success.
    if (s->conn->shared == nullptr)
        return 0;
    const int32_t rc = SM_state_lock_add(s->conn->shared, state_id, kAutoSharedLock);
    return rc == VX_LOCK_CONFLICT ? VX_STATE_IN_USE : rc;
}

// Steps 2 and 3 of the lock: a DEFAULT-following slot takes the DEFAULT version's current
// state and loads it.
int32_t resolve_slot(SVR_STREAM* s, int32_t* set, STATE* state, int32_t* stamp, int32_t* refresh)
{
    // Refresh 0 marks a DEFAULT-following slot that was loaded before, 1 one whose record must be
    // loaded now, and 2 a state named by the request, which passes through here untouched.
    if (*refresh == 0 && s->conn->state_caching) {
        const int32_t current = default_state_id(s);
        // Example: the slot holds 12. If shared memory says 15, the slot takes 15 and loads it. If
        // it still says 12, the stored version is read as well and its state is loaded. If it says
        // 0, the slot becomes unset and the caller gets 0 without a load.
        if (current != state->state_id) {
            state->state_id = current;
            if (current == 0) {
                *set = 0;
                return 0;
            }
            *refresh = 1;
        } else {
            state->state_id = default_version_state(s);
            *refresh = 1;
        }
    }
    if (*refresh == 1) {
        const int32_t rc = load_state(s, state->state_id, state);
        if (rc != 0) {
            free_lineage(state);
            *set = 0;
            return rc;
        }
        const int32_t src = states_stamp(s, stamp);
        if (src != 0)
            return src;
        *refresh = 0;
    }
    return 0;
}

}  // namespace

void S_stream_follow_default(SVR_STREAM* s)
{
    s->state_set = 0;
    s->difference_set = 0;
    s->difference_type = 0;
    s->default_pending = 1;
}

void S_stream_resolve_default(SVR_STREAM* s)
{
    if (!s->default_pending)
        return;
    // Clearing the mark first makes this a one-time step; later calls return at once, even when
    // DEFAULT was 0 and both slots stayed unset.
    s->default_pending = 0;
    const int32_t state = default_state_id(s);
    s->state.state_id = state;
    s->state_set = state != 0;
    // Only the id is known so far; refresh 1 makes S_stream_lock_states load the record before it
    // locks.
    s->state_refresh = 1;
    s->difference.state_id = state;
    s->difference_set = state != 0;
    s->difference_refresh = 1;
    s->difference_type = 0;
}

void S_stream_clear_state_slots(SVR_STREAM* s)
{
    if (s->state_set)
        clear_state_slot(s);
    if (s->difference_set)
        clear_difference_slot(s);
    // An unset slot can still own a lineage, as when resolve_slot found DEFAULT to be 0, so both
    // are freed whatever the flags say.
    free_lineage(&s->state);
    free_lineage(&s->difference);
    VXS_Bitmap_Destroy(s->state_bitmap);
    s->state_bitmap = nullptr;
}

int32_t S_stream_set_state(SVR_STREAM* s, int32_t state_id, int32_t difference_id,
                           int32_t difference_type)
{
    bool load_state_slot, load_difference;
    // State 0 is loaded only when a difference is asked for; without one it means that the stream
    // has no state. DEFAULT is not loaded here in either case, only marked for a later load.
    if (difference_type == 0) {
        load_state_slot = state_id != 0 && state_id != SVR_DEFAULT_STATE;
        load_difference = false;
    } else {
        load_state_slot = state_id != SVR_DEFAULT_STATE;
        load_difference = difference_id != SVR_DEFAULT_STATE;
    }
    int32_t stamp = 0;
    if (load_state_slot || load_difference) {
        // The stamp is taken before the loads, so a change made during them leaves an older stamp
        // in the slot and the next comparison reloads it.
        const int32_t rc = states_stamp(s, &stamp);
        if (rc != 0)
            return rc;
    }
    // A slot is kept only if it was loaded by an explicit request (refresh 2) with the same id and
    // stamp. A request for DEFAULT therefore sets the slot anew each time.
    const bool state_changed = !(s->state_set && s->state_stamp == stamp &&
                                 s->state.state_id == state_id && s->state_refresh == 2);
    const bool difference_wanted = difference_type != 0;
    const bool difference_changed =
        !(s->difference_set && s->difference_stamp == stamp &&
          s->difference.state_id == difference_id && s->difference_refresh == 2);
    STATE loaded_state{}, loaded_difference{};
    auto drop_loaded = [&]() {
        free_lineage(&loaded_state);
        free_lineage(&loaded_difference);
    };
    // Both records are loaded and checked before either slot is touched, so a missing state or a
    // refused access leaves the stream with the slots it had.
    if (load_state_slot && state_changed) {
        int32_t rc = S_state_get_info(s->conn, state_id, &loaded_state);
        if (rc == 0 && !S_state_check_access(s->conn, &loaded_state, 1))
            rc = VX_NO_PERMISSIONS;
        if (rc != 0) {
            drop_loaded();
            return rc;
        }
    }
    if (load_difference && difference_changed) {
        int32_t rc = S_state_get_info(s->conn, difference_id, &loaded_difference);
        if (rc == 0 && !S_state_check_access(s->conn, &loaded_difference, 1))
            rc = VX_NO_PERMISSIONS;
        if (rc != 0) {
            drop_loaded();
            return rc;
        }
    }
    /* both slots are set from the request: what DEFAULT held at the set-up is never needed */
    s->default_pending = 0;
    if (state_changed) {
        if (s->state_set)
            clear_state_slot(s);
        s->difference_type = 0;
        if (state_id == SVR_DEFAULT_STATE) {
            s->state.state_id = default_state_id(s);
            s->state_set = 1;
            s->state_refresh = 1;
        } else if (load_state_slot) {
            s->state = loaded_state;
            // The slot now owns the lineage; emptying the local record keeps drop_loaded from
            // freeing it at the end.
            loaded_state = STATE{};
            s->state_stamp = stamp;
            s->state_set = 1;
            s->state_refresh = 2;
        } else {
            // State 0 without a difference: the id is noted but the slot stays unset, so a write
            // check answers VX_STATE_REQUIRED and a lock call takes nothing.
            s->state.state_id = state_id;
        }
    }
    // A request without a difference also drops the one left from an earlier request.
    if (difference_changed || !difference_wanted) {
        if (s->difference_set)
            clear_difference_slot(s);
        s->difference_type = 0;
        if (difference_wanted && difference_id == SVR_DEFAULT_STATE) {
            s->difference.state_id = default_state_id(s);
            s->difference_set = 1;
            s->difference_refresh = 1;
        } else if (load_difference) {
            s->difference = loaded_difference;
            loaded_difference = STATE{};
            s->difference_stamp = stamp;
            s->difference_loaded = 0;
            s->difference_set = 1;
            s->difference_refresh = 2;
        }
    }
    drop_loaded();
    // Set last, because both branches above reset the type to 0; it is also recorded when both
    // slots were kept.
    s->difference_type = difference_type;
    return 0;
}

int32_t S_stream_check_write_state(SVR_STREAM* s)
{
    S_stream_resolve_default(s);
    if (!s->state_set || s->state.state_id == 0)
        return VX_STATE_REQUIRED;
    int32_t stamp = 0;
    // Reading the stamp before the reload means a change in between shows up as a difference at
    // the next check.
    int32_t rc = states_stamp(s, &stamp);
    if (rc != 0 || (rc = reload_state_if_changed(s, stamp)) != 0)
        return rc;
    // A closed state takes no writes, whoever owns it. The record was brought up to date just
    // above, so a state closed since the last load is noticed once the stamp has moved.
    if (s->state.closing_time != 0 || !S_state_check_access(s->conn, &s->state, 0))
        return VX_NO_PERMISSIONS;
    return 0;
}

int32_t S_stream_refresh_states(SVR_STREAM* s)
{
    S_stream_resolve_default(s);
    // A difference counts only beside a state, so an unset state slot ends the work here, with
    // success.
    if (!s->state_set)
        return 0;
    int32_t stamp = 0;
    int32_t rc = states_stamp(s, &stamp);
    if (rc != 0 || (rc = reload_state_if_changed(s, stamp)) != 0)
        return rc;
    if (s->difference_set && (stamp != s->difference_stamp || !s->conn->state_caching)) {
        rc = load_state(s, s->difference.state_id, &s->difference);
        if (rc != 0) {
            // Only the difference is dropped; the state slot, already reloaded, stays usable.
            clear_difference_slot(s);
            return rc;
        }
        s->difference_stamp = stamp;
    }
    if (!S_state_check_access(s->conn, &s->state, 1) ||
        (s->difference_set && !S_state_check_access(s->conn, &s->difference, 1)))
        return VX_NO_PERMISSIONS;
    return 0;
}

int32_t S_stream_lock_states(SVR_STREAM* s)
{
    S_stream_resolve_default(s);
    if (!s->state_set)
        return 0;
    // The slot is resolved before the lock because this step can change the id, and the lock must
    // be on the state that will be read.
    int32_t rc = resolve_slot(s, &s->state_set, &s->state, &s->state_stamp, &s->state_refresh);
    // DEFAULT may have turned out to be 0: the call then succeeds with no lock held.
    if (rc != 0 || !s->state_set)
        return rc;
    if ((rc = lock_state(s, s->state.state_id)) != 0)
        return rc;
    // The flag is raised only after the lock was granted, so S_stream_unlock_states never releases
    // one that this stream did not get.
    s->state_lock_held = 1;
    if (!s->difference_set)
        return 0;
    rc = resolve_slot(s, &s->difference_set, &s->difference, &s->difference_stamp,
                      &s->difference_refresh);
    if (rc == 0 && s->difference_set && (rc = lock_state(s, s->difference.state_id)) == 0)
        s->difference_lock_held = 1;
    // The two locks are all or nothing: if the difference cannot be loaded or locked, the state
    // lock just taken is given back too.
    if (rc != 0) {
        S_stream_unlock_states(s);
        if (s->difference_set)
            clear_difference_slot(s);
    }
    return rc;
}

// Locks are released by the ids the slots hold at that moment, so this must run before an id is
// replaced or a slot is cleared. The held flags make a second call harmless.
void S_stream_unlock_states(SVR_STREAM* s)
{
    if (s->conn->shared == nullptr)
        return;
    if (s->state_set && s->state_lock_held) {
        SM_state_lock_delete(s->conn->shared, s->state.state_id, 1);
        s->state_lock_held = 0;
        // The difference lock is taken only after the state lock, so it is looked for only where a
        // state lock was held.
        if (s->difference_set && s->difference_lock_held) {
            SM_state_lock_delete(s->conn->shared, s->difference.state_id, 1);
            s->difference_lock_held = 0;
        }
    }
}
