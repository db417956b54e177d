/*
 * comm/cmem_io.cpp
 *    The in-process transport: a rendezvous per piece between the two threads of a connection.
 *
 * INTERFACE ROUTINES
 *    CMEM_create, CMEM_link, CMEM_destroy, CMEM_data_waiting, CMEM_write_bytes, CMEM_read_bytes,
 *    CMEM_port (see cmem_io.h)
 *
 * NOTES
 *    Per direction (written by one end, read by the other):
 *      idle       can-write set, data-ready clear, remaining 0
 *      published  data and remaining set, data-ready set, the writer awaiting can-write
 *      taken      the reader copied under the mutex and signalled can-write
 *    The writer re-signals can-write when it wakes, so its next write finds the direction idle.
 *    Each thread holds one direction's mutex at a time, never two.
 */
#include "comm/cmem_io.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/monitor.h"

namespace {

constexpr int32_t kCanWrite = 0;
constexpr int32_t kDataReady = 1;

/* What one end's thread publishes, guarded by the monitor. */
struct Direction {
    PL_MONITOR* monitor = nullptr;
    const uint8_t* data = nullptr;
    int32_t remaining = 0;
    std::atomic<int> references{1};
};

Direction* new_direction()
{
    auto* d = new (std::nothrow) Direction;
    if (d == nullptr)
        return nullptr;
    d->monitor = PL_monitor_create(1u << kCanWrite);
    if (d->monitor == nullptr) {
        delete d;
        return nullptr;
    }
    return d;
}

void acquire(Direction* d)
{
    d->references.fetch_add(1, std::memory_order_relaxed);
}

void release(Direction* d)
{
    if (d != nullptr && d->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        PL_monitor_free(d->monitor);
        delete d;
    }
}

int32_t port_write(void* handle, const void* bytes, int32_t n)
{
    return CMEM_write_bytes(static_cast<CMEM_HANDLE*>(handle), bytes, n);
}

int32_t port_read(void* handle, void* destination, int32_t n)
{
    return CMEM_read_bytes(static_cast<CMEM_HANDLE*>(handle), destination, n);
}

}  // namespace

struct CMEM_HANDLE {
    Direction* own = nullptr;  /* written by this end's thread */
    Direction* peer = nullptr; /* the partner's direction, read by this end's thread */
};

CMEM_HANDLE* CMEM_create(void)
{
    auto* end = new (std::nothrow) CMEM_HANDLE;
    if (end == nullptr)
        return nullptr;
    end->own = new_direction();
    if (end->own == nullptr) {
        delete end;
        return nullptr;
    }
    return end;
}

void CMEM_link(CMEM_HANDLE* a, CMEM_HANDLE* b)
{
    release(a->peer);
    release(b->peer);
    acquire(b->own);
    a->peer = b->own;
    acquire(a->own);
    b->peer = a->own;
}

void CMEM_destroy(CMEM_HANDLE* end)
{
    if (end == nullptr)
        return;
    PL_monitor_close(end->own->monitor);
    if (end->peer != nullptr)
        PL_monitor_close(end->peer->monitor);
    release(end->own);
    release(end->peer);
    delete end;
}

int32_t CMEM_data_waiting(CMEM_HANDLE* end)
{
    Direction* d = end->peer;
    if (d == nullptr)
        return -1;
    PL_monitor_lock(d->monitor);
    int32_t result = PL_monitor_is_closed(d->monitor) ? -1 : d->remaining > 0 ? 1 : 0;
    PL_monitor_unlock(d->monitor);
    return result;
}

int32_t CMEM_write_bytes(CMEM_HANDLE* end, const void* bytes, int32_t n)
{
    Direction* d = end->own;
    if (end->peer == nullptr || n <= 0)
        return 0;
    PL_monitor_lock(d->monitor);
    if (PL_monitor_await(d->monitor, kCanWrite) != 0) {
        PL_monitor_unlock(d->monitor);
        return 0;
    }
    d->data = static_cast<const uint8_t*>(bytes);
    d->remaining = n;
    PL_monitor_signal(d->monitor, kDataReady);
    /* The reader signals can-write once it has copied; the wait releases the mutex meanwhile. */
    int32_t taken = PL_monitor_await(d->monitor, kCanWrite);
    if (taken == 0)
        PL_monitor_signal(d->monitor, kCanWrite);
    /* Bytes the reader did not ask for are dropped: they must not be read after this return. */
    d->data = nullptr;
    d->remaining = 0;
    PL_monitor_unlock(d->monitor);
    return taken == 0 ? n : 0;
}

int32_t CMEM_read_bytes(CMEM_HANDLE* end, void* destination, int32_t n)
{
    Direction* d = end->peer;
    if (d == nullptr || n <= 0)
        return 0;
    PL_monitor_lock(d->monitor);
    if (PL_monitor_await(d->monitor, kDataReady) != 0) {
        PL_monitor_unlock(d->monitor);
        return 0;
    }
    int32_t copied = 0;
    if (d->data != nullptr) {
        copied = n <= d->remaining ? n : d->remaining;
        memcpy(destination, d->data, static_cast<size_t>(copied));
        d->data += copied;
        d->remaining -= copied;
    }
    PL_monitor_signal(d->monitor, kCanWrite);
    PL_monitor_unlock(d->monitor);
    return copied;
}

SO_PORT CMEM_port(CMEM_HANDLE* end)
{
    return SO_PORT{end, port_write, port_read, 0};
}
