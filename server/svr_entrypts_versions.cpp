/*
 * server/svr_entrypts_versions.cpp
 *    Entry points of the version and state commands.
 *
 * INTERFACE ROUTINES
 *    see svr_entrypts_versions.h
 */
#include "server/svr_entrypts_versions.h"

#include <cstdlib>

#include "server/svr_args.h"
#include "server/svr_entrypts.h"
#include "server/svr_state_merge.h"
#include "server/svr_versions.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kNameSize = 100; /* a qualified version name: 96 characters */

// Clears the record first, so a caller's uninitialised VERSION is defined even when nothing is
// read. The record comes straight from the channel rather than through a reader method, so the
// outcome is handed to note() and finish() stays the one place where a caller tests its arguments.
void read_version(SvrArgReader& a, VERSION* v)
{
    *v = VERSION{};
    if (!a.broken())
        a.note(CH_read_version(a.conn->channel, v) == 0 ? 0 : VX_NETWORK_IO_ERROR);
}

// A state argument; the lineage that came with it is not wanted.
void read_state(SvrArgReader& a, STATE* s)
{
    *s = STATE{};
    // Once the reader is broken the channel is left alone and the state stays zeroed.
    if (!a.broken())
        a.note(CH_read_state(a.conn->channel, s) == 0 ? 0 : VX_NETWORK_IO_ERROR);
    // Runs after a failed read too; the zeroing above makes that a free of null at worst. The
    // pointer must then be cleared, because SV_state_create passes the same record to reply_state,
    // which frees lineage again.
    std::free(s->lineage);
    s->lineage = nullptr;
}

// Takes v by reference on purpose: callers run the worker that fills v in the same argument list,
// and C++ does not fix the order of arguments. A by-value v could be copied before the worker had
// run.
int32_t reply_version(SVR_CONNECTION* conn, int32_t rc, const VERSION& v)
{
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    // The record follows code 0 only; after any other code the reply ends.
    if (rc == 0 && CH_write_version(conn->channel, &v) != 0)
        return VX_NETWORK_IO_ERROR;
    return rc;
}

// The state reply; its lineage is freed after it was sent.
int32_t reply_state(SVR_CONNECTION* conn, int32_t rc, STATE* s)
{
    int32_t sent = S_write_return_code(conn, rc);
    if (rc == 0 && sent == 0)
        sent = CH_write_state(conn->channel, s);
    // Reached on each path, also when the worker failed or the send broke, so callers must not
    // free the lineage themselves. They must pass a state whose lineage is null or from the heap.
    std::free(s->lineage);
    s->lineage = nullptr;
    return sent == 0 ? rc : VX_NETWORK_IO_ERROR;
}

// A list reply: the code, then the count and the list (the count again at its head); the list
// is freed here.
template <class Record, class Write, class Free>
int32_t reply_list(SVR_CONNECTION* conn, int32_t rc, Record* list, int32_t count, Write write,
                   Free free_list)
{
    int32_t sent = S_write_return_code(conn, rc);
    if (rc == 0 && sent == 0) {
        // With three records the client gets code 0, the long 3, then the list. With none it gets
        // code 0 and the long 0, and no list follows.
        sent = CH_write_long(conn->channel, count);
        if (sent == 0 && count > 0)
            sent = write(conn->channel, list, count);
    }
    // Also runs after a worker or channel failure, so free_list has to accept the null list and
    // zero count the callers start with.
    free_list(list, count);
    return sent == 0 ? rc : VX_NETWORK_IO_ERROR;
}

// The list commands: a where clause (freed as soon as the worker returns), then the list reply.
template <class Record, class Work, class Write, class Free>
int32_t list_command(SVR_CONNECTION* conn, Work work, Write write, Free free_list)
{
    SvrArgReader a{conn};
    char* where = nullptr;
    a.read_dynamic(&where);
    if (const int32_t rc = a.finish(); rc != 0) {
        // The text may already be allocated when a read fails, so this path frees it as well.
        std::free(where);
        return rc;
    }
    Record* list = nullptr;
    int32_t count = 0;
    const int32_t rc = work(conn, where, &list, &count);
    // The list must not point into the clause, which is gone before the reply is written.
    std::free(where);
    return reply_list(conn, rc, list, count, write, free_list);
}

// Commands of one version name.
template <class Work>
int32_t name_command(SVR_CONNECTION* conn, Work work)
{
    SvrArgReader a{conn};
    char name[kNameSize] = "";
    a.read_string(name, kNameSize);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    // The worker's code is the whole reply; work runs only once finish() has returned 0.
    return svr_reply(conn, work(name));
}

// Commands of one state id.
template <class Work>
int32_t state_id_command(SVR_CONNECTION* conn, Work work)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    a.read_long(&id);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    return svr_reply(conn, work(id));
}

} // namespace

int32_t SV_version_alter(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    // Needs no initialiser, since read_version assigns the whole record.
    VERSION v;
    read_version(a, &v);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    return svr_reply(conn, S_version_alter(conn, &v));
}

int32_t SV_version_change_state(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    VERSION v;
    int32_t state_id = 0;
    read_version(a, &v);
    // Reads must keep the order in which the client sends: the version record, then the state id.
    a.read_long(&state_id);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    return svr_reply(conn, S_version_change_state(conn, &v, state_id));
}

int32_t SV_version_create(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    VERSION v;
    int16_t unique = 0;
    read_version(a, &v);
    a.read_short(&unique);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    // v serves both ways: the client's record goes into the worker, and what the worker leaves in
    // it is sent back.
    return reply_version(conn, S_version_create(conn, &v, unique), v);
}

int32_t SV_version_delete(SVR_CONNECTION* conn)
{
    return name_command(conn, [&](const char* name) { return S_version_delete(conn, name); });
}

int32_t SV_version_rename(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    char old_name[kNameSize] = "";
    char new_name[kNameSize] = "";
    a.read_string(old_name, kNameSize);
    // Both names are read before the worker sees either, so nothing of the command stays on the
    // channel.
    a.read_string(new_name, kNameSize);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    return svr_reply(conn, S_version_rename(conn, old_name, new_name));
}

int32_t SV_version_get_info(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    char name[kNameSize] = "";
    a.read_string(name, kNameSize);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    VERSION v{};
    return reply_version(conn, S_version_get_info(conn, name, &v), v);
}

int32_t SV_version_get_info_by_id(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    a.read_long(&id);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    VERSION v{};
    return reply_version(conn, S_version_get_info_by_id(conn, id, &v), v);
}

int32_t SV_version_get_info_list(SVR_CONNECTION* conn)
{
    return list_command<VERSION>(conn, S_version_get_info_list, CH_write_version_list, S_version_list_free);
}

int32_t SV_version_lock(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    char name[kNameSize] = "";
    int16_t mode = 0;
    a.read_string(name, kNameSize);
    // The mode travels as a 16-bit value, unlike the 32-bit kind of SV_state_lock; the width read
    // has to match the one sent.
    a.read_short(&mode);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    return svr_reply(conn, S_version_lock(conn, name, mode));
}

int32_t SV_version_free_lock(SVR_CONNECTION* conn)
{
    return name_command(conn, [&](const char* name) { return S_version_free_lock(conn, name); });
}

int32_t SV_version_get_locks(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    char name[kNameSize] = "";
    a.read_string(name, kNameSize);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    VX_VERSION_LOCK* list = nullptr;
    int32_t count = 0;
    // Takes a version name instead of a where clause, so it cannot go through list_command and
    // shares only the list reply.
    const int32_t rc = S_version_get_locks(conn, name, &list, &count);
    return reply_list(conn, rc, list, count, CH_write_vx_version_lock_list,
                      S_version_lock_list_free);
}

int32_t SV_state_close(SVR_CONNECTION* conn)
{
    return state_id_command(conn, [&](int32_t id) { return S_state_close(conn, id); });
}

int32_t SV_state_open(SVR_CONNECTION* conn)
{
    return state_id_command(conn, [&](int32_t id) { return S_state_open(conn, id); });
}

int32_t SV_state_free_lock(SVR_CONNECTION* conn)
{
    return state_id_command(conn, [&](int32_t id) { return S_state_free_lock(conn, id); });
}

int32_t SV_state_create(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t parent = 0;
    STATE s;
    a.read_long(&parent);
    read_state(a, &s);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    // The worker starts with a null lineage, as read_state dropped the client's; one it sets is
    // sent and then freed by reply_state.
    return reply_state(conn, S_state_create(conn, parent, &s), &s);
}

int32_t SV_state_lock(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    int32_t kind = 0;
    a.read_long(&id);
    a.read_long(&kind);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    return svr_reply(conn, S_state_lock(conn, id, kind));
}

int32_t SV_state_get_info(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    a.read_long(&id);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    // Zeroed so that reply_state frees a null lineage if the worker fails before setting one.
    STATE s{};
    return reply_state(conn, S_state_get_info(conn, id, &s), &s);
}

int32_t SV_state_get_info_list(SVR_CONNECTION* conn)
{
    return list_command<STATE>(conn, S_state_get_info_list, CH_write_state_list, S_state_list_free);
}

/* ---- the state merge ---- */

int32_t SV_state_merge(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t parent = 0;
    int32_t changes = 0;
    // Parent comes first; both ids are plain longs, so swapped reads would still succeed and merge
    // the wrong way round.
    a.read_long(&parent);
    a.read_long(&changes);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    STATE merged{};
    return reply_state(conn, S_state_merge(conn, parent, changes, &merged), &merged);
}
