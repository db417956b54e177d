/*
 * server/svr_versions.cpp
 *    State and version workers of the server, with their locks, and the lineage texts.
 *
 * INTERFACE ROUTINES
 *    see svr_versions.h
 *
 * NOTES
 *    A version is read before it is locked, and locked by its stored id, so an alter never
 *    locks one version and changes another. Locking a version needs read access to it: no
 *    user can hold off the owner of a private version. Owners are compared without case (the
 *    database keeps them upper-cased).
 */
#include "server/svr_versions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbversions_io.h"
#include "db/interface/shared.h"
#include "server/svr_portmgr.h"
#include "vx_codes.h"

namespace {

// Object type and application id that version_lock_of puts into a version's lock;
// S_version_get_locks searches by the same pair, so a change here has to reach both.
constexpr int32_t kVersionObjectType = 1;
constexpr int32_t kInternalApplication = 999;
// Lock kind VersionAutolock takes. State autolocks use the separate kinds 4 and 5 below, where the
// low bit marks the exclusive one.
constexpr int16_t kVersionAutolock = 2;
constexpr int32_t kSharedAutolock = 4;
constexpr int32_t kExclusiveAutolock = 5;
constexpr int32_t kMaxStateLockKind = 5;
// Selectors passed to SM_shared_info: 18 yields the id for a new version, 19 the number of object
// locks.
constexpr int32_t kVersionIdGenerator = 18;
constexpr int32_t kObjectLockCount = 19;
// Bits of VERSION.status. A version with neither bit set is private: only its owner or an
// administrator passes S_version_check_access.
constexpr uint32_t kPublic = 1;
constexpr uint32_t kProtected = 2;
// Longest plain version name, leaving one byte for the terminator in the 64-byte name buffers used
// here.
constexpr size_t kNameMax = 63;
constexpr size_t kOwnerMax = 32;

bool read_only(SVR_CONNECTION* conn)
{
    return conn->read_only != 0;
}

std::string current_user(SVR_CONNECTION* conn)
{
    char user[64] = "";
    DB_instance_get_current_user(conn->ctx, user);
    return user;
}

bool is_admin(SVR_CONNECTION* conn)
{
    return DB_instance_user_is_zyl_admin(conn->ctx, current_user(conn).c_str()) != 0;
}

// The owner comparison runs first, so the administrator lookup is made only for users who do not
// own the object.
bool is_owner_or_admin(SVR_CONNECTION* conn, const char* owner)
{
    return strcasecmp(current_user(conn).c_str(), owner) == 0 || is_admin(conn);
}

// A failed database read: its extended error goes into the connection's record.
int32_t db_failed(SVR_CONNECTION* conn, int32_t rc)
{
    // The code comes back unchanged, so a read can be wrapped in place and its result tested by
    // the caller. On success the connection's error record is left as it was.
    if (rc != 0)
        conn->error = DB_instance_get_xerr(conn->ctx);
    return rc;
}

using OwnedState = SvrOwnedState;

// Builds the key under which a version's lock is added and later deleted. Both sides must fill the
// same fields, so lock keys for versions are built here. A connection without a process entry uses
// id 0.
SM_OBJECT_LOCK version_lock_of(SVR_CONNECTION* conn, int32_t version_id)
{
    SM_OBJECT_LOCK lock{};
    lock.zyl_id = conn->pinfo != nullptr ? conn->pinfo->zyl_id : 0;
    lock.object_id = version_id;
    lock.object_type = kVersionObjectType;
    lock.application_id = kInternalApplication;
    return lock;
}

// The exclusive autolock of a version, given back when the guard ends.
class VersionAutolock {
public:
    // The lock is tried once, in the initialiser list; a refusal is kept in rc_ rather than
    // thrown, so callers must test result() before they touch the version.
    VersionAutolock(SVR_CONNECTION* conn, int32_t version_id)
        : conn_(conn), lock_(version_lock_of(conn, version_id)),
          rc_(SM_object_lock_add(conn->shared, &lock_, kVersionAutolock))
    {
    }
    ~VersionAutolock()
    {
        // A lock that was refused is not deleted. The last argument is 1 for autolocks and 0 where
        // a lock the user asked for is given back, which keeps the two apart.
        if (rc_ == 0)
            SM_object_lock_delete(conn_->shared, &lock_, 1);
    }
    // A copy would give the same lock back a second time when it ended.
    VersionAutolock(const VersionAutolock&) = delete;
    VersionAutolock& operator=(const VersionAutolock&) = delete;
    int32_t result() const { return rc_; }

private:
    SVR_CONNECTION* conn_;
    // Must stay declared before rc_: members are initialised in declaration order, and the call
    // that sets rc_ reads lock_.
    SM_OBJECT_LOCK lock_;
    int32_t rc_;
};

// Reads the version named (plain or qualified) into out with its owner and name.
int32_t read_named(SVR_CONNECTION* conn, const char* text, VERSION* out)
{
    // A name that cannot be parsed is answered as a version not found, without touching the
    // connection's error record; S_version_rename parses for itself because it answers with a
    // different code.
    char owner[32] = "";
    char name[64] = "";
    if (DB_version_parse_name(conn->ctx, text, owner, name) != 0)
        return VX_VERSION_NOT_FOUND;
    return db_failed(conn, DB_version_get_by_name(conn->ctx, owner, name, out));
}

// The record sent names its version by owner and name; no owner means the user's own.
int32_t read_stored(SVR_CONNECTION* conn, const VERSION* sent, VERSION* out)
{
    const std::string owner = sent->owner[0] != '\0' ? sent->owner : current_user(conn);
    return db_failed(conn, DB_version_get_by_name(conn->ctx, owner.c_str(), sent->name, out));
}

// Reads into an owning wrapper, so early returns in the callers need no clean-up of the lineage.
int32_t read_state(SVR_CONNECTION* conn, int32_t state_id, OwnedState* out)
{
    return db_failed(conn, DB_state_get_by_id(conn->ctx, state_id, &out->s));
}

// The parent's lineage followed by the parent's id, as the child's lineage.
int32_t build_child_lineage(const STATE& parent, STATE* child)
{
    // A lineage is a byte count followed by the ids, each a varLONG. For parent 7 with lineage 0,
    // 3 the child gets 0, 3, 7 and a lineage_length of 3: the length field counts ids, while the
    // prefix counts bytes. A parent without a lineage gives a child whose lineage is the parent's
    // id alone.
    int32_t bytes = 0;
    const unsigned char* ids = parent.lineage != nullptr
                                   ? VXS_decode_varLONG(parent.lineage, &bytes)
                                   : nullptr;
    if (ids == nullptr)
        bytes = 0;
    unsigned char tail[8];
    const size_t tail_size =
        static_cast<size_t>(VXS_encode_varLONG(parent.state_id, tail) - tail);
    const int32_t total = bytes + static_cast<int32_t>(tail_size);
    // The byte count is encoded afresh instead of copied, since the larger total may need a longer
    // prefix than the parent's.
    unsigned char head[8];
    const size_t head_size = static_cast<size_t>(VXS_encode_varLONG(total, head) - head);
    auto* buffer = static_cast<uint8_t*>(std::malloc(head_size + static_cast<size_t>(total)));
    if (buffer == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(buffer, head, head_size);
    if (bytes > 0)
        std::memcpy(buffer + head_size, ids, static_cast<size_t>(bytes));
    std::memcpy(buffer + head_size + bytes, tail, tail_size);
    // The old buffer is freed only once the new one is complete, so running out of memory leaves
    // the child untouched. The child's lineage must therefore be null or come from malloc, never
    // uninitialised.
    std::free(child->lineage);
    child->lineage = buffer;
    child->lineage_length = parent.lineage_length + 1;
    return 0;
}

// Overloads let scan_into drop what it gathered for either record type. A VERSION is treated as
// owning no memory, while each gathered STATE owns the lineage copy_lineage made for it.
void release(std::vector<VERSION>&) {}
void release(std::vector<STATE>& states)
{
    for (STATE& s : states)
        std::free(s.lineage);
}

// A scan gathered into one malloc'd array: keep answers 1 to keep a record, 0 to pass it over
// or a failure code.
template <class Record, class Scan, class Keep>
int32_t scan_into(SVR_CONNECTION* conn, Scan scan, const char* where_clause, Keep keep,
                  Record** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    std::vector<Record> gathered;
    Record r{};
    // The scan is driven by its second argument: 1 starts it and fetches the first record, 2
    // fetches the next, 3 ends it. Whichever way the loop is left, the scan has to be ended with
    // 3.
    int32_t rc = scan(conn->ctx, 1, where_clause, &r);
    while (rc == 0) {
        // The filter runs before the record is stored and before the next fetch, because it may
        // replace pointers that are valid only until the scan moves on.
        const int32_t kept = keep(&r);
        if (kept < 0) {
            scan(conn->ctx, 3, where_clause, &r);
            release(gathered);
            return kept;
        }
        if (kept > 0) {
            try {
                gathered.push_back(r);
            } catch (const std::bad_alloc&) {
                release(gathered);
                scan(conn->ctx, 3, where_clause, &r);
                return VX_OUT_OF_SVMEM;
            }
        }
        rc = scan(conn->ctx, 2, where_clause, &r);
    }
    scan(conn->ctx, 3, where_clause, &r);
    // The loop ends on any nonzero code, and only the end-of-scan code means success. Any other
    // code discards the records already gathered, so a caller never gets a partial list.
    if (rc != VX_STREAM_FINISHED) { /* -4: the end of the scan */
        release(gathered);
        return db_failed(conn, rc);
    }
    // No matching records is a success with a null list and a count of 0, as set at the start.
    if (gathered.empty())
        return 0;
    auto* out = static_cast<Record*>(std::malloc(gathered.size() * sizeof(Record)));
    if (out == nullptr) {
        release(gathered);
        return VX_OUT_OF_SVMEM;
    }
    // A plain byte copy moves the lineage pointers to the new array. The vector's destructor does
    // not free them, so from here the caller's list is their owner.
    std::memcpy(out, gathered.data(), gathered.size() * sizeof(Record));
    *list = out;
    *count = static_cast<int32_t>(gathered.size());
    return 0;
}

// Gives the record a lineage buffer of its own (a copy of the one it points at): 1, or -12.
int32_t copy_lineage(STATE* s)
{
    int32_t bytes = 0;
    const unsigned char* after =
        s->lineage != nullptr ? VXS_decode_varLONG(s->lineage, &bytes) : nullptr;
    // A missing or undecodable lineage is cleared rather than treated as a failure, and the record
    // is still kept. Clearing also stops a later free from reaching the scan's own buffer.
    if (after == nullptr || bytes < 0) {
        s->lineage = nullptr;
        return 1;
    }
    // The copy covers the prefix as well as the ids: with a prefix of 1 byte that says 6, 7 bytes
    // are copied.
    const size_t size = static_cast<size_t>(after - s->lineage) + static_cast<size_t>(bytes);
    auto* copy = static_cast<uint8_t*>(std::malloc(size));
    if (copy == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(copy, s->lineage, size);
    s->lineage = copy;
    return 1;
}

// State handed through the void pointer of the lock search: the connection for looking up holders,
// and the locks found so far.
struct LockCollector {
    SVR_CONNECTION* conn;
    std::vector<VX_VERSION_LOCK> locks;
};

int32_t collect_version_lock(void* data, SM_OBJECT_LOCK* lock)
{
    auto* c = static_cast<LockCollector*>(data);
    const SM_PINFO* holder = SM_pinfo_find(c->conn->shared, lock->zyl_id);
    // A lock whose holder has no process entry has no user name to report; it is left out and 0 is
    // returned, so it does not count as a failure.
    if (holder == nullptr)
        return 0;
    VX_VERSION_LOCK entry{};
    std::snprintf(entry.username, sizeof entry.username, "%s", holder->owner);
    entry.lock_type = lock->lock_type;
    try {
        c->locks.push_back(entry);
    } catch (const std::bad_alloc&) {
        // Turned into a return code so that no exception passes through the lock search that
        // called this function.
        return VX_OUT_OF_SVMEM;
    }
    return 0;
}

} // namespace

// Takes the state lock at once and keeps the answer in rc_. As with VersionAutolock, the caller
// has to check result() before relying on the lock.
StateAutolock::StateAutolock(SVR_CONNECTION* conn, int32_t state_id, int32_t kind)
    : conn_(conn), state_id_(state_id), rc_(SM_state_lock_add(conn->shared, state_id, kind))
{
}

StateAutolock::~StateAutolock()
{
    // Given back only if it was granted, with the same autolock argument of 1; S_state_free_lock
    // passes 0 for the user's own lock.
    if (rc_ == 0)
        SM_state_lock_delete(conn_->shared, state_id_, 1);
}

std::string svr_state_user(SVR_CONNECTION* conn)
{
    return current_user(conn);
}

bool svr_state_user_is_admin(SVR_CONNECTION* conn)
{
    return is_admin(conn);
}

// Unpacks the stored lineage into ids in stored order, the parent last. The state's own id is not
// part of it, so the formatters below append it themselves.
std::vector<int32_t> svr_state_lineage_ids(const STATE* state)
{
    std::vector<int32_t> ids;
    // An absent lineage gives an empty vector, which S_state_lineage_format treats as a case of
    // its own.
    if (state->lineage == nullptr || state->lineage_length <= 0)
        return ids;
    int32_t bytes = 0;
    const unsigned char* p = VXS_decode_varLONG(state->lineage, &bytes);
    // The loop is counted by lineage_length, the number of ids. It stops early if an id cannot be
    // decoded, returning those read up to that point.
    for (int32_t i = 0; i < state->lineage_length && p != nullptr; ++i) {
        int32_t id = 0;
        p = VXS_decode_varLONG(p, &id);
        if (p != nullptr)
            ids.push_back(id);
    }
    return ids;
}

/* ---- versions ---- */

int32_t S_version_check_access(SVR_CONNECTION* conn, const VERSION* version, int32_t mode)
{
    // Mode 0 is for altering, deleting and renaming, mode 1 for moving the version to another
    // state, mode 2 for reading. With status 2 (protected) any user passes mode 2, but modes 0 and
    // 1 fall back to the owner or an administrator. An unknown mode is refused.
    switch (mode) {
    case 0: return is_owner_or_admin(conn, version->owner) ? 1 : 0;
    case 1: return (version->status & kPublic) != 0 || S_version_check_access(conn, version, 0);
    case 2:
        return (version->status & (kPublic | kProtected)) != 0 ||
               S_version_check_access(conn, version, 0);
    default: return 0;
    }
}

int32_t S_version_default_state_update(SVR_CONNECTION* conn, const VERSION* version)
{
    // Shared memory keeps the state id of one version: the one named exactly DEFAULT and owned by
    // the administrator. For other versions this does nothing and returns 0, so callers can run it
    // after each change without testing the name.
    if (std::strcmp(version->name, "DEFAULT") != 0 ||
        DB_instance_user_is_zyl_admin(conn->ctx, version->owner) == 0)
        return 0;
    return SM_default_state_id_set(conn->shared, version->state_id);
}

int32_t S_version_alter(SVR_CONNECTION* conn, const VERSION* version)
{
    if (read_only(conn))
        return conn->read_only_code;
    VERSION stored{};
    int32_t rc = read_stored(conn, version, &stored);
    if (rc != 0)
        return rc;
    // The lock guard lives to the end of the function, so the access check and the update both run
    // under it.
    const VersionAutolock lock(conn, stored.version_id);
    if ((rc = lock.result()) != 0)
        return rc;
    if (!S_version_check_access(conn, &stored, 0))
        return VX_NO_PERMISSIONS;
    // Only the status and the description are taken from the record sent. Name, owner, ids and
    // state keep their stored values, whatever the caller put there.
    stored.status = version->status;
    std::memcpy(stored.description, version->description, sizeof stored.description);
    // The description is copied as raw bytes and may fill the field without a terminator.
    stored.description[sizeof stored.description - 1] = '\0';
    return S_versions_def_update(conn, &stored);
}

int32_t S_version_change_state(SVR_CONNECTION* conn, const VERSION* version,
                               int32_t new_state_id)
{
    if (read_only(conn))
        return conn->read_only_code;
    VERSION stored{};
    {
        // Held on the target state from before it is read until the version points at it, since
        // opening or closing that state needs the exclusive autolock.
        const StateAutolock lock(conn, new_state_id, kSharedAutolock);
        int32_t rc = lock.result();
        if (rc != 0)
            return rc;
        OwnedState target;
        if ((rc = read_state(conn, new_state_id, &target)) != 0)
            return rc;
        if ((rc = read_stored(conn, version, &stored)) != 0)
            return rc;
        // Mode 1, not 0: a public version may be moved to another state by any user, though only
        // its owner or an administrator may alter it.
        if (!S_version_check_access(conn, &stored, 1))
            return VX_NO_PERMISSIONS;
        // The record goes on as sent, including the caller's own state_id rather than the stored
        // one. Only the owner is filled in from the database, as the caller may have left it
        // empty.
        VERSION sent = *version;
        std::memcpy(sent.owner, stored.owner, sizeof sent.owner);
        if ((rc = S_versions_def_change_state(conn, &sent, new_state_id)) != 0)
            return rc;
    }
    // The state lock has been given back by now; shared memory is updated only after the change in
    // the database has succeeded.
    stored.state_id = new_state_id;
    return S_version_default_state_update(conn, &stored);
}

int32_t S_version_create(SVR_CONNECTION* conn, VERSION* version, int16_t unique_name)
{
    if (read_only(conn))
        return conn->read_only_code;
    int32_t rc = 0;
    const std::string user = current_user(conn);
    if (version->parent_name[0] != '\0') {
        // A parent named without an owner is looked up among the user's own versions.
        if (version->parent_owner[0] == '\0')
            std::snprintf(version->parent_owner, sizeof version->parent_owner, "%s",
                          user.c_str());
        VERSION parent{};
        if ((rc = db_failed(conn, DB_version_get_by_name(conn->ctx, version->parent_owner,
                                                         version->parent_name, &parent))) != 0)
            return rc;
        // A parent the user may not read gets the same answer as one that does not exist. The
        // check uses read access, so a protected parent is enough.
        if (!S_version_check_access(conn, &parent, 2))
            return VX_VERSION_NOT_FOUND;
        version->parent_version_id = parent.version_id;
    }
    {
        // The state must exist and stay locked until the version that refers to it has been
        // inserted.
        const StateAutolock lock(conn, version->state_id, kSharedAutolock);
        if ((rc = lock.result()) != 0)
            return rc;
        OwnedState state;
        if ((rc = read_state(conn, version->state_id, &state)) != 0)
            return rc;
        // The new version belongs to the current user; an owner sent by the caller is overwritten.
        std::snprintf(version->owner, sizeof version->owner, "%s", user.c_str());
        const int32_t id = SM_shared_info(conn->shared, kVersionIdGenerator);
        // Ids start at 1, so a lower answer means that none was obtained.
        if (id < 1)
            return VX_OPERATION_FAILED;
        version->version_id = id;
        char name[72] = "";
        if ((rc = S_versions_def_insert(conn, version, unique_name, name)) != 0)
            return rc;
        // The insert reports the name it used, and that replaces the one sent. The read that
        // follows needs it to find the new row. The precision of 63 cuts the 72-byte buffer down
        // to a valid name length.
        std::snprintf(version->name, sizeof version->name, "%.63s", name);
    }
    VERSION stored{};
    // Read back so that the caller receives the record as stored, not as sent.
    if ((rc = db_failed(conn, DB_version_get_by_name(conn->ctx, version->owner, version->name,
                                                     &stored))) != 0)
        return rc;
    *version = stored;
    return S_version_default_state_update(conn, version);
}

int32_t S_version_delete(SVR_CONNECTION* conn, const char* name)
{
    if (read_only(conn))
        return conn->read_only_code;
    VERSION stored{};
    int32_t rc = read_named(conn, name, &stored);
    if (rc != 0)
        return rc;
    if (!S_version_check_access(conn, &stored, 0))
        return VX_NO_PERMISSIONS;
    {
        // The inner block gives the autolock back before the connection's own lock is removed
        // below.
        const VersionAutolock lock(conn, stored.version_id);
        if ((rc = lock.result()) != 0)
            return rc;
        rc = S_versions_def_delete(conn, stored.owner, stored.name);
    }
    // The connection's own lock on a version that is gone would never be given back.
    const SM_OBJECT_LOCK own = version_lock_of(conn, stored.version_id);
    // The result is ignored, because the connection may hold no such lock. After a failed delete
    // the user's lock stays in place.
    if (rc == 0)
        SM_object_lock_delete(conn->shared, &own, 0);
    if (rc != 0)
        return rc;
    // If the version deleted was the administrator's DEFAULT, this publishes state 0 in its place;
    // for others the call has no effect.
    stored.state_id = 0;
    return S_version_default_state_update(conn, &stored);
}

int32_t S_version_rename(SVR_CONNECTION* conn, const char* old_name, const char* new_name)
{
    if (read_only(conn))
        return conn->read_only_code;
    char owner[32] = "";
    char name[64] = "";
    if (DB_version_parse_name(conn->ctx, old_name, owner, name) != 0)
        return VX_INVALID_VERSION_NAME;
    VERSION stored{};
    int32_t rc = db_failed(conn, DB_version_get_by_name(conn->ctx, owner, name, &stored));
    if (rc != 0)
        return rc;
    if (!S_version_check_access(conn, &stored, 0))
        return VX_NO_PERMISSIONS;
    // The new name may be plain or qualified, but renaming cannot change the owner. What follows
    // the first dot is the plain name.
    const char* dot = std::strchr(new_name, '.');
    const char* new_plain = dot != nullptr ? dot + 1 : new_name;
    if (dot != nullptr) {
        const size_t owner_length = static_cast<size_t>(dot - new_name);
        // The prefix must match the whole owner, not just its start. With owner ANNA, the name
        // AN.X compares equal over 2 characters, but stored.owner[2] is N and not the terminator,
        // so it is refused. The length test comes first because it bounds that index.
        if (owner_length > kOwnerMax ||
            strncasecmp(new_name, stored.owner, owner_length) != 0 ||
            stored.owner[owner_length] != '\0')
            return VX_INVALID_VERSION_NAME;
    }
    if (std::strlen(new_plain) > kNameMax)
        return VX_INVALID_VERSION_NAME;
    {
        const VersionAutolock lock(conn, stored.version_id);
        if ((rc = lock.result()) != 0)
            return rc;
        if ((rc = S_versions_def_rename(conn, stored.owner, stored.name, new_plain)) != 0)
            return rc;
    }
    // Two updates cover both directions: a version renamed to DEFAULT publishes its state id, and
    // one renamed away from DEFAULT publishes 0. For names other than DEFAULT both do nothing.
    VERSION renamed = stored;
    std::snprintf(renamed.name, sizeof renamed.name, "%s", new_plain);
    if ((rc = S_version_default_state_update(conn, &renamed)) != 0)
        return rc;
    stored.state_id = 0;
    return S_version_default_state_update(conn, &stored);
}

int32_t S_version_get_info(SVR_CONNECTION* conn, const char* name, VERSION* out)
{
    const int32_t rc = read_named(conn, name, out);
    if (rc != 0)
        return rc;
    // A version the user may not read is reported as not found instead of as a permission failure.
    return S_version_check_access(conn, out, 2) ? 0 : VX_VERSION_NOT_FOUND;
}

int32_t S_version_get_info_by_id(SVR_CONNECTION* conn, int32_t version_id, VERSION* out)
{
    const int32_t rc = db_failed(conn, DB_version_get_by_id(conn->ctx, version_id, out));
    if (rc != 0)
        return rc;
    return S_version_check_access(conn, out, 2) ? 0 : VX_VERSION_NOT_FOUND;
}

int32_t S_version_get_info_list(SVR_CONNECTION* conn, const char* where_clause,
                                VERSION** list, int32_t* count)
{
    // Versions the user may not read are dropped without notice, so the count can be lower than
    // the number of rows that match the clause.
    return scan_into<VERSION>(
        conn, DB_version_scan, where_clause,
        [&](const VERSION* v) { return S_version_check_access(conn, v, 2) != 0 ? 1 : 0; }, list,
        count);
}

void S_version_list_free(VERSION* list, int32_t /*count*/)
{
    std::free(list);
}

int32_t S_version_lock(SVR_CONNECTION* conn, const char* name, int16_t mode)
{
    // On a read-only connection a mode 0 lock is reported as granted though none is taken; other
    // modes fail. S_version_free_lock correspondingly returns 0 there.
    if (read_only(conn))
        return mode == 0 ? 0 : conn->read_only_code;
    VERSION stored{};
    // Going through S_version_get_info is what enforces the read access needed for locking.
    const int32_t rc = S_version_get_info(conn, name, &stored);
    if (rc != 0)
        return rc;
    const SM_OBJECT_LOCK lock = version_lock_of(conn, stored.version_id);
    return SM_object_lock_add(conn->shared, &lock, mode);
}

int32_t S_version_free_lock(SVR_CONNECTION* conn, const char* name)
{
    if (read_only(conn))
        return 0;
    VERSION stored{};
    // Uses read_named, without an access check, so a user can still give back a lock on a version
    // that has since been made private.
    const int32_t rc = read_named(conn, name, &stored);
    if (rc != 0)
        return rc;
    const SM_OBJECT_LOCK lock = version_lock_of(conn, stored.version_id);
    return SM_object_lock_delete(conn->shared, &lock, 0);
}

int32_t S_version_get_locks(SVR_CONNECTION* conn, const char* name, VX_VERSION_LOCK** list,
                            int32_t* count)
{
    *list = nullptr;
    *count = 0;
    VERSION stored{};
    int32_t rc = S_version_get_info(conn, name, &stored);
    if (rc != 0)
        return rc;
    // Skips the search when shared memory counts no object locks at all; the empty list set above
    // is then the answer.
    if (SM_shared_info(conn->shared, kObjectLockCount) <= 0)
        return 0;
    LockCollector collector{conn, {}};
    // The example names the version but no connection, and so is meant for the locks of different
    // holders; lock_type is left at zero too.
    SM_OBJECT_LOCK example{};
    example.object_id = stored.version_id;
    example.object_type = kVersionObjectType;
    example.application_id = kInternalApplication;
    rc = SM_object_locks_find_by_example(conn->shared, &example, 0, collect_version_lock,
                                         &collector);
    if (rc != 0)
        return rc;
    if (collector.locks.empty())
        return 0;
    const size_t bytes = collector.locks.size() * sizeof(VX_VERSION_LOCK);
    auto* out = static_cast<VX_VERSION_LOCK*>(std::malloc(bytes));
    if (out == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(out, collector.locks.data(), bytes);
    *list = out;
    *count = static_cast<int32_t>(collector.locks.size());
    return 0;
}

void S_version_lock_list_free(VX_VERSION_LOCK* list, int32_t /*count*/)
{
    std::free(list);
}

/* ---- states ---- */

int32_t S_state_build_child(SVR_CONNECTION* conn, const STATE* parent, STATE* state)
{
    // Expects the caller to have read the parent, checked that it is closed and kept it locked, as
    // S_state_create does. The owner is always the current user, and state->lineage must be null
    // or from malloc, because it is replaced.
    std::snprintf(state->owner, sizeof state->owner, "%s", current_user(conn).c_str());
    int32_t rc = build_child_lineage(*parent, state);
    if (rc != 0)
        return rc;
    int32_t new_id = 0;
    if ((rc = S_states_def_insert(conn, state, &new_id)) != 0)
        return rc;
    state->state_id = new_id;
    return 0;
}

int32_t S_state_create(SVR_CONNECTION* conn, int32_t parent_id, STATE* state)
{
    int32_t rc = 0;
    {
        // The shared lock spans the closed check and the insert. Opening a state needs the
        // exclusive lock and looks for children under it, so a parent cannot be reopened between
        // the two steps here.
        const StateAutolock lock(conn, parent_id, kSharedAutolock);
        if ((rc = lock.result()) != 0)
            return rc;
        OwnedState parent;
        if ((rc = read_state(conn, parent_id, &parent)) != 0)
            return rc;
        // A closing_time of 0 means the state is open; children may only be made from a closed
        // one.
        if (parent.s.closing_time == 0)
            return VX_PARENT_STATE_NOT_CLOSED;
        if ((rc = S_state_build_child(conn, &parent.s, state)) != 0)
            return rc;
    }
    OwnedState created;
    if ((rc = read_state(conn, state->state_id, &created)) != 0)
        return rc;
    // Frees the lineage built for the insert, since the record read back brings its own.
    std::free(state->lineage);
    *state = created.s;
    // The lineage now belongs to the caller's record; clearing the pointer keeps the wrapper from
    // holding it as well.
    created.s.lineage = nullptr;
    return 0;
}

namespace {

// Open (close 0) or close a state that the user may change, under its exclusive autolock.
int32_t set_closing_time(SVR_CONNECTION* conn, int32_t state_id, bool close)
{
    if (read_only(conn))
        return conn->read_only_code;
    const StateAutolock lock(conn, state_id, kExclusiveAutolock);
    int32_t rc = lock.result();
    if (rc != 0)
        return rc;
    OwnedState state;
    if ((rc = read_state(conn, state_id, &state)) != 0)
        return rc;
    if (!S_state_check_access(conn, &state.s, 0))
        return VX_NO_PERMISSIONS;
    // Asking for what already holds is a success without a write, so closing a closed state keeps
    // its first closing time.
    if ((state.s.closing_time != 0) == close)
        return 0;
    // A state with children must stay closed, as they were built on its contents. Closing needs no
    // such check.
    if (!close) {
        int32_t children = 0;
        if ((rc = db_failed(conn, DB_state_has_children(conn->ctx, state_id, &children))) != 0)
            return rc;
        if (children != 0)
            return VX_STATE_HAS_CHILDREN;
    }
    state.s.closing_time = close ? static_cast<uint32_t>(std::time(nullptr)) : 0;
    return S_states_def_update(conn, &state.s);
}

} // namespace

int32_t S_state_open(SVR_CONNECTION* conn, int32_t state_id)
{
    return set_closing_time(conn, state_id, false);
}

int32_t S_state_close(SVR_CONNECTION* conn, int32_t state_id)
{
    return set_closing_time(conn, state_id, true);
}

int32_t S_state_lock(SVR_CONNECTION* conn, int32_t state_id, int32_t lock_kind)
{
    // The autolock kinds 4 and 5 are inside the accepted range too.
    if (lock_kind < 0 || lock_kind > kMaxStateLockKind)
        return VX_INVALID_PARAM_VALUE;
    // Odd kinds are the exclusive ones. For a read-only connection kinds 1, 3 and 5 fail, while 0,
    // 2 and 4 succeed without taking a lock.
    if (read_only(conn))
        return (lock_kind & 1) != 0 ? conn->read_only_code : 0;
    // Read only to make sure that the state exists before a lock is taken on its id.
    OwnedState state;
    const int32_t rc = read_state(conn, state_id, &state);
    if (rc != 0)
        return rc;
    return SM_state_lock_add(conn->shared, state_id, lock_kind);
}

int32_t S_state_free_lock(SVR_CONNECTION* conn, int32_t state_id)
{
    if (read_only(conn))
        return 0;
    // The state is not read first, so a lock can be given back even if its state is gone.
    return SM_state_lock_delete(conn->shared, state_id, 0);
}

/* No permission check: every user may read every state. */
int32_t S_state_get_info(SVR_CONNECTION* conn, int32_t state_id, STATE* out)
{
    return db_failed(conn, DB_state_get_by_id(conn->ctx, state_id, out));
}

int32_t S_state_get_info_list(SVR_CONNECTION* conn, const char* where_clause, STATE** list,
                              int32_t* count)
{
    // A scan's lineage belongs to the scan: each record kept gets a copy of its own.
    return scan_into<STATE>(conn, DB_state_scan, where_clause, copy_lineage, list, count);
}

void S_state_list_free(STATE* list, int32_t count)
{
    // Takes a list from S_state_get_info_list, where each record owns its lineage. The count must
    // be the one returned with the list, or lineages are missed or read past the end.
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        std::free(list[i].lineage);
    std::free(list);
}

int32_t S_state_check_access(SVR_CONNECTION* conn, const STATE* state, int32_t mode)
{
    // Mode 1 is reading, open to everyone; mode 0 is changing, for the owner or an administrator.
    // Other modes are refused.
    if (mode == 1)
        return 1;
    if (mode != 0)
        return 0;
    return is_owner_or_admin(conn, state->owner) ? 1 : 0;
}

/* ---- lineage texts and formatters ---- */

int32_t S_state_lineage_string(SVR_CONNECTION* conn, const STATE* state, int32_t registration_id,
                               char** text, int32_t flag)
{
    // The text functions here leave the work to the database layer and hand it a formatter from
    // below, which turns lineages into comma-separated ids.
    return DB_state_lineage_string(conn->ctx, state, S_state_lineage_format, registration_id,
                                   text, flag, 1);
}

int32_t S_state_lineage_text(SVR_CONNECTION* conn, const STATE* state, char** text,
                             int32_t* subselect)
{
    return DB_state_lineage_text(conn->ctx, state, text, 0, subselect);
}

int32_t S_state_sublineage_string(SVR_CONNECTION* conn, const STATE* first, const STATE* second,
                                  int32_t registration_id, void* area, char** text,
                                  int32_t flag)
{
    return DB_state_sublineage_string(conn->ctx, first, second, S_state_sublineage_format,
                                      registration_id, area, text, flag);
}

int32_t S_state_partial_lineage_string(SVR_CONNECTION* conn, const STATE* state,
                                       int32_t from_state, char** text)
{
    return DB_state_partial_lineage_string(conn->ctx, state, from_state, S_state_lineage_format,
                                           text);
}

int32_t S_state_list_string(SVR_CONNECTION* conn, const int32_t* ids, int32_t count,
                            char** text)
{
    return DB_state_list_string(conn->ctx, ids, count, S_state_id_list_format, text);
}

int32_t S_state_list_string_free(SVR_CONNECTION* conn, char* text)
{
    // Goes back through the database layer that returned the text, not through a plain free.
    return DB_state_list_string_free(conn->ctx, text);
}

int S_state_id_list_format(const int32_t* ids, int32_t count, char** text)
{
    *text = nullptr;
    // The first pass checks and measures, the second writes. Ids 7 and 12 need 1 + 2 + 3 = 6
    // bytes, and the text 7,12 uses 5 with its terminator, since the last id has no comma. A
    // negative id fails before anything is allocated.
    size_t size = 1;
    for (int32_t i = 0; i < count; ++i) {
        if (ids[i] < 0)
            return VX_INVALID_STATE_ID;
        size += static_cast<size_t>(std::snprintf(nullptr, 0, "%d", ids[i])) + 1;
    }
    char* out = static_cast<char*>(std::malloc(size));
    if (out == nullptr)
        return VX_OUT_OF_SVMEM;
    size_t at = 0;
    // Makes a count of 0 yield an empty string rather than unset memory.
    out[0] = '\0';
    for (int32_t i = 0; i < count; ++i)
        at += static_cast<size_t>(
            std::snprintf(out + at, size - at, i + 1 < count ? "%d," : "%d", ids[i]));
    *text = out;
    return 0;
}

int S_state_lineage_format(const STATE* state, int32_t start, int32_t self, char** text)
{
    *text = nullptr;
    std::vector<int32_t> ids = svr_state_lineage_ids(state);
    std::vector<int32_t> listed;
    if (ids.empty()) {
        // Without a lineage the text is the state's own id, whatever start and self say.
        listed.push_back(state->state_id);
    } else {
        size_t from = 0;
        // Lists the lineage from start onwards. For state 9 with lineage 0, 3, 7 and start 3 the
        // text is 3,7, or 3,7,9 when self is set. A start that is not an ancestor fails, and that
        // includes the state's own id.
        while (from < ids.size() && ids[from] != start)
            ++from;
        if (from == ids.size())
            return VX_DIFFERENT_STATE_BRANCHES;
        listed.assign(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.end());
        if (self != 0)
            listed.push_back(state->state_id);
    }
    return S_state_id_list_format(listed.data(), static_cast<int32_t>(listed.size()), text);
}

int S_state_sublineage_format(const STATE* state, const STATE* other, char** text)
{
    *text = nullptr;
    std::vector<int32_t> mine = svr_state_lineage_ids(state);
    mine.push_back(state->state_id);
    std::vector<int32_t> theirs = svr_state_lineage_ids(other);
    theirs.push_back(other->state_id);
    size_t i = 0;
    // Skips the ancestry both states share. With 0, 3, 7, 9 against 0, 3, 8 the paths part at
    // index 2 and the text is 7,9. Own ids were appended first so that a state can match an
    // ancestor of the other.
    while (i < mine.size() && i < theirs.size() && mine[i] == theirs[i])
        ++i;
    // The state is the other one or an ancestor of it: nothing is left to list, and the answer is
    // success with a null text, not an empty string.
    if (i == mine.size())
        return 0;
    std::vector<int32_t> part(mine.begin() + static_cast<std::ptrdiff_t>(i), mine.end());
    return S_state_id_list_format(part.data(), static_cast<int32_t>(part.size()), text);
}
