/*
 * client/clnt.cpp
 *    The connection record's life, the list of open connections, the concurrency policies and
 *    the validate/return pair of every call.
 *
 * INTERFACE ROUTINES
 *    see clnt.h
 *
 * NOTES
 *    The list lives as long as the process; its mutex is a function-local static, made on first
 *    use, so no load-time step can fail. A direct connection's server thread is joined when the
 *    record is destroyed: destroying the client's end of the in-process channel wakes the
 *    server, which then ends (no fixed sleep). At the library's unload direct connections are
 *    left alone (see free_connections_at_unload).
 */
#include "client/clnt.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "client/cldirect.h"
#include "client/clssa.h"
#include "client/clstream.h"
#include "common/str.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kShutdownCommand = 23;

struct ConnectionList {
    std::mutex mutex;
    std::vector<const void*> handles; // newest first
};

// Never destroyed: the unload hook below still walks it after the static objects are gone.
ConnectionList& connection_list()
{
    static ConnectionList* list = new ConnectionList;
    return *list;
}

// Serialises changes of policy.
std::mutex& set_concurrency_mutex()
{
    static std::mutex m;
    return m;
}

bool on_list(const ConnectionList& list, const void* connection)
{
    return std::find(list.handles.begin(), list.handles.end(), connection) != list.handles.end();
}

// Empties the list; its handles for the caller to destroy.
std::vector<const void*> take_all_connections()
{
    std::vector<const void*> handles;
    ConnectionList& list = connection_list();
    std::lock_guard<std::mutex> hold(list.mutex);
    handles.swap(list.handles);
    return handles;
}

// A robust mutex; recursive for policies 2 and 3, plain (error-checking) for policy 1.
CLNT_POLICY_LOCK* lock_create(int32_t policy)
{
    auto* lock = new (std::nothrow) CLNT_POLICY_LOCK{};
    if (lock == nullptr)
        return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, policy == VX_ONE_THREAD_POLICY ? PTHREAD_MUTEX_ERRORCHECK
                                                                    : PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&lock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        delete lock;
        return nullptr;
    }
    lock->owner = pthread_self();
    if (policy == VX_ONE_THREAD_POLICY)
        pthread_mutex_lock(&lock->mutex); // held by the owner until the policy changes
    return lock;
}

// Destroys a lock the calling thread may hold (it unlocks once; the caller holds it at most
// once, see VX_connection_set_concurrency).
void lock_destroy(CLNT_POLICY_LOCK* lock, bool held)
{
    if (lock == nullptr)
        return;
    if (held)
        pthread_mutex_unlock(&lock->mutex);
    pthread_mutex_destroy(&lock->mutex);
    delete lock;
}

// The holder of the connection's lock ended: the caller now holds it; fall back to policy 0.
void fall_back_to_unprotected(VX_CONNECTION c)
{
    std::lock_guard<std::mutex> hold(set_concurrency_mutex());
    pthread_mutex_consistent(&c->lock->mutex);
    lock_destroy(c->lock, true);
    c->lock = nullptr;
    c->lock_depth = 0;
    c->concurrency = VX_UNPROTECTED_POLICY;
}

} // namespace

std::mutex& clnt_set_concurrency_mutex()
{
    return set_concurrency_mutex();
}

int32_t VXS_any_connections(void)
{
    ConnectionList& list = connection_list();
    std::lock_guard<std::mutex> hold(list.mutex);
    return list.handles.empty() ? VX_ZYL_NOT_STARTED : 0;
}

int32_t connection_list_add(const void* connection)
{
    if (!connection)
        return VX_INVALID_POINTER;
    ConnectionList& list = connection_list();
    std::lock_guard<std::mutex> hold(list.mutex);
    if (on_list(list, connection))
        return 0;
    try {
        list.handles.insert(list.handles.begin(), connection);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_CLMEM;
    }
    return 0;
}

int32_t connection_list_remove(const void* connection)
{
    ConnectionList& list = connection_list();
    std::lock_guard<std::mutex> hold(list.mutex);
    auto found = std::find(list.handles.begin(), list.handles.end(), connection);
    if (found != list.handles.end())
        list.handles.erase(found);
    return 0;
}

int connection_is_live(const void* connection)
{
    ConnectionList& list = connection_list();
    std::lock_guard<std::mutex> hold(list.mutex);
    return on_list(list, connection) ? 1 : 0;
}

VX_CONNECTION connection_allocate(void)
{
    auto* c = static_cast<VX_CONNECTION>(std::calloc(1, sizeof(VX_CONNECTION_STRUCT)));
    if (c == nullptr)
        return nullptr;
    std::memcpy(c->tag, CLNT_TAG_VALID, sizeof c->tag);
    c->socket = -1;
    return c;
}

void connection_destroy(VX_CONNECTION c)
{
    if (c == nullptr)
        return;
    std::memcpy(c->tag, CLNT_TAG_FREED, sizeof c->tag);
    stream_list_destroy(c->streams);
    c->streams = nullptr;
    CH_destroy(c->channel);
    c->channel = nullptr;
    if (c->socket >= 0) {
        shutdown(c->socket, SHUT_RDWR);
        close(c->socket);
    }
    clnt_direct_join(c->direct);
    c->direct = nullptr;
    const bool owner_holds = c->lock != nullptr && c->concurrency == VX_ONE_THREAD_POLICY &&
                             pthread_equal(c->lock->owner, pthread_self());
    lock_destroy(c->lock, owner_holds);
    for (int32_t i = 0; i < c->env_count; ++i)
        std::free(c->env_items[i]);
    std::free(c->functions);
    std::free(c->keywords);
    cllayer_free_caches(c, 1);
    explicit_bzero(c->password, sizeof c->password);
    clnt_ssa_gate_free(c->ssa_gate);
    std::free(c);
}

int32_t concurrency_acquire(VX_CONNECTION c)
{
    switch (c->concurrency) {
    case VX_UNPROTECTED_POLICY:
        return 0;
    case VX_ONE_THREAD_POLICY: {
        if (pthread_equal(c->lock->owner, pthread_self()))
            return 0;
        const int rc = pthread_mutex_trylock(&c->lock->mutex);
        if (rc == EBUSY)
            return VX_CONNECTION_LOCKED;
        if (rc == EOWNERDEAD) {
            fall_back_to_unprotected(c);
            return 0;
        }
        if (rc == 0) // the owner gave it up without changing the policy: should not happen
            pthread_mutex_unlock(&c->lock->mutex);
        return VX_CONNECTION_LOCKED;
    }
    case VX_TRYLOCK_POLICY:
    case VX_LOCK_POLICY: {
        if (c->lock == nullptr)
            return VX_INVALID_POINTER;
        const int rc = c->concurrency == VX_TRYLOCK_POLICY ? pthread_mutex_trylock(&c->lock->mutex)
                                                           : pthread_mutex_lock(&c->lock->mutex);
        if (rc == 0) {
            ++c->lock_depth;
            return 0;
        }
        if (rc == EBUSY)
            return VX_CONNECTION_IN_USE;
        if (rc == EOWNERDEAD) {
            fall_back_to_unprotected(c);
            return 0;
        }
        return VX_CONNECTION_IN_USE;
    }
    default:
        return VX_BAD_CONNECTION;
    }
}

void VXS_concurrency_unlock(VX_CONNECTION c)
{
    if (c != nullptr && c->ssa_gate != nullptr)
        clnt_ssa_gate_leave(c->ssa_gate);
    if (c == nullptr || c->lock == nullptr)
        return;
    if ((c->concurrency == VX_TRYLOCK_POLICY || c->concurrency == VX_LOCK_POLICY) &&
        c->lock_depth > 0) {
        --c->lock_depth;
        pthread_mutex_unlock(&c->lock->mutex);
    }
}

int32_t VXS_connection_ok(VX_CONNECTION c)
{
    if (c == nullptr)
        return VX_BAD_CONNECTION;
    {
        ConnectionList& list = connection_list();
        std::lock_guard<std::mutex> hold(list.mutex);
        if (list.handles.empty())
            return VX_ZYL_NOT_STARTED;
        if (!on_list(list, c) || std::memcmp(c->tag, CLNT_TAG_VALID, sizeof c->tag) != 0)
            return VX_BAD_CONNECTION;
        if (c->ssa_gate != nullptr && clnt_ssa_gate_enter(c->ssa_gate) != 0)
            return VX_NETWORK_IO_ERROR;
    }
    const int32_t rc = concurrency_acquire(c);
    if (rc != 0 && c->ssa_gate != nullptr)
        clnt_ssa_gate_leave(c->ssa_gate);
    return rc;
}

void clnt_clear_error(VX_ERROR* error)
{
    error->zyl_error = 0;
    error->ext_error = 0;
    error->err_msg1[0] = '\0';
    error->err_msg2[0] = '\0';
}

void VXS_clear_connection_error(VX_CONNECTION c)
{
    if (c != nullptr)
        clnt_clear_error(&c->error);
}

int32_t clnt_release(VX_CONNECTION c, int32_t code)
{
    if (code == VX_NETWORK_IO_ERROR)
        CH_set_broken(c->channel); /* what is left of the exchange is no later call's reply */
    VXS_concurrency_unlock(c);
    return code;
}

int32_t VXS_connection_return(VX_CONNECTION c, int32_t code)
{
    if (code < 0) {
        c->error.zyl_error = code;
        VX_error_get_string(code, c->error.err_msg1);
    }
    return clnt_release(c, code);
}

int32_t VXS_srvr_command(CHANLSYS* channel, int32_t code)
{
    if (code < 0 || code >= CH_COMMAND_COUNT)
        return VX_NETWORK_IO_ERROR;
    const int32_t rc = CH_write_command(channel, code);
    if (rc == -1)
        return VX_NETWORK_IO_ERROR;
    return rc;
}

int32_t VXS_connection_get_chanlsys(VX_CONNECTION c, CHANLSYS** channel)
{
    if (c == nullptr || channel == nullptr)
        return -1;
    *channel = c->channel;
    return 0;
}

int32_t clnt_check_table_name(const char* table, size_t limit)
{
    if (table == nullptr)
        return VX_INVALID_POINTER;
    const size_t n = strnlen(table, limit);
    if (n == 0 || n >= limit || std::strspn(table, " ") == n)
        return VX_TABLE_NOT_FOUND;
    return 0;
}

int32_t clnt_read_code(CHANLSYS* channel)
{
    int32_t code = 0;
    if (CH_flush(channel) != 0 || CH_read_long(channel, &code) != 0)
        return VX_NETWORK_IO_ERROR;
    return code;
}

int32_t clnt_call_begin(VX_CONNECTION c, int pointers_ok)
{
    const int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    VXS_clear_connection_error(c);
    return pointers_ok ? 0 : VXS_connection_return(c, VX_INVALID_POINTER);
}

int32_t clnt_command_code(CHANLSYS* channel, int32_t code)
{
    const int32_t rc = VXS_srvr_command(channel, code);
    return rc == 0 ? clnt_read_code(channel) : rc;
}

int32_t clnt_simple_command(VX_CONNECTION c, int32_t code)
{
    const int32_t rc = clnt_call_begin(c, 1);
    return rc != 0 ? rc : VXS_connection_return(c, clnt_command_code(c->channel, code));
}

void zyl_impl_connection_free(VX_CONNECTION c)
{
    if (VXS_connection_ok(c) != 0)
        return;
    if (c->channel != nullptr)
        stream_release_all(c); // buffered rows flushed, unused row ids given back
    if (c->channel != nullptr && VXS_srvr_command(c->channel, kShutdownCommand) == 0)
        CH_flush(c->channel);
    connection_list_remove(c);
    VXS_concurrency_unlock(c);
    connection_destroy(c);
}

int32_t zyl_impl_connection_set_concurrency(VX_CONNECTION c, int32_t policy)
{
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    if (policy < VX_UNPROTECTED_POLICY || policy > VX_LOCK_POLICY)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    if (policy == c->concurrency)
        return VXS_connection_return(c, 0);
    std::lock_guard<std::mutex> hold(set_concurrency_mutex());
    const bool held = c->concurrency == VX_TRYLOCK_POLICY || c->concurrency == VX_LOCK_POLICY ||
                      c->concurrency == VX_ONE_THREAD_POLICY;
    // A nested call holds the recursive lock more than once: the lock cannot go now.
    if (c->lock_depth > 1)
        return VXS_connection_return(c, VX_CONNECTION_IN_USE);
    lock_destroy(c->lock, held);
    c->lock = nullptr;
    c->lock_depth = 0;
    c->concurrency = VX_UNPROTECTED_POLICY;
    if (policy != VX_UNPROTECTED_POLICY) {
        c->lock = lock_create(policy);
        if (c->lock == nullptr) {
            c->error.zyl_error = VX_OUT_OF_CLMEM;
            return VX_OUT_OF_CLMEM;
        }
    }
    c->concurrency = policy;
    return 0;
}

void VXS_connections_free_all(void)
{
    for (const void* h : take_all_connections())
        connection_destroy(static_cast<VX_CONNECTION>(const_cast<void*>(h)));
}

/* When the library leaves the process with connections open, their records go without a
   word to the servers: a listener's server sees its socket close and ends. A direct
   connection is left to its server's thread, which waits in the channel for a command: ending
   it would run its shut-down through the database while the process ends (a wait on a backend
   that can hold the exit for ever), and its sessions end with the process anyway, which rolls
   back what they left open and releases the connection's shared state. */
__attribute__((destructor)) static void free_connections_at_unload()
{
    for (const void* h : take_all_connections()) {
        auto* c = static_cast<VX_CONNECTION>(const_cast<void*>(h));
        if (c->direct == nullptr)
            connection_destroy(c);
    }
}
