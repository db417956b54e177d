/*
 * comm/cmem_io.cpp
 *    The in-process transport: the two threads of a connection hand pieces to each other in
 *    memory, small ones through a buffer of the direction, large ones straight from the
 *    writer's memory.
 *
 * INTERFACE ROUTINES
 *    CMEM_create, CMEM_link, CMEM_destroy, CMEM_data_waiting, CMEM_write_bytes, CMEM_read_bytes,
 *    CMEM_port (see cmem_io.h)
 *
 * NOTES
 *    A rendezvous per piece (the writer waiting until the reader has copied) costs a thread
 *    switch per piece and both threads' sleeps; on a loaded host each of those waits for a
 *    time slice, so a command round trip slept four times against a socket's two. Pieces of
 *    at most kSmallPiece bytes are therefore copied into the direction's buffer and the writer
 *    goes on at once, as on a socket; it waits only while the buffer lacks room. kSmallPiece
 *    covers a row buffer of the largest default size (MAXBUFSIZE 32768 and the row that
 *    crosses it): the server then fills the next buffer while the client copies this one,
 *    instead of sleeping until the client has woken and copied, once a buffer. A larger
 *    piece is published in place once the buffer is empty and the writer waits until the
 *    reader has taken all of it (one copy, no buffer of its size). The reader may take it in
 *    parts, as a socket's reader takes a long send: a raster buffer goes out as one piece of
 *    many tiles and is read tile by tile, so the writer waits once for the whole buffer, not
 *    once per tile; only the read that takes its last byte wakes the writer.
 *
 *    Every wait re-tests its condition under the mutex, so the events are only wake-ups: a
 *    stale signal costs one more test, never a wrong hand-over. Bytes already handed over stay
 *    readable after the writer's end is destroyed (as a socket delivers what was sent before a
 *    close); once they are taken the reader fails.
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
constexpr int32_t kBufferSize = 128 * 1024; /* two pieces of the largest buffered size */
constexpr int32_t kSmallPiece = 64 * 1024;

/* What one end's thread hands over, guarded by the monitor. */
struct Direction {
    PL_MONITOR* monitor = nullptr;
    const uint8_t* data = nullptr; /* a large piece published in the writer's memory */
    int32_t remaining = 0;         /* its bytes not yet taken */
    int32_t begin = 0;             /* buffered bytes not yet taken: buffer[begin, end) */
    int32_t end = 0;
    std::atomic<int> references{1};
    uint8_t buffer[kBufferSize];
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

bool buffered(const Direction* d)
{
    return d->end > d->begin;
}

/* With the mutex held: waits until the buffer has room for n bytes and no large piece is out;
   false when the connection is closed. */
bool await_room(Direction* d, int32_t n)
{
    for (;;) {
        if (PL_monitor_is_closed(d->monitor))
            return false;
        if (d->data == nullptr) {
            if (kBufferSize - d->end < n && d->begin > 0) {
                std::memmove(d->buffer, d->buffer + d->begin,
                             static_cast<size_t>(d->end - d->begin));
                d->end -= d->begin;
                d->begin = 0;
            }
            if (kBufferSize - d->end >= n)
                return true;
        }
        if (PL_monitor_await(d->monitor, kCanWrite) != 0)
            return false;
    }
}

/* With the mutex held: waits until the condition holds; false when the connection closes
   first. */
template <typename Condition>
bool await_writer(Direction* d, Condition done)
{
    while (!done()) {
        if (PL_monitor_await(d->monitor, kCanWrite) != 0)
            return false;
    }
    return true;
}

int32_t write_small(Direction* d, const void* bytes, int32_t n)
{
    if (!await_room(d, n))
        return 0;
    std::memcpy(d->buffer + d->end, bytes, static_cast<size_t>(n));
    d->end += n;
    PL_monitor_signal(d->monitor, kDataReady);
    return n;
}

int32_t write_large(Direction* d, const void* bytes, int32_t n)
{
    if (!await_writer(d, [d] { return !buffered(d) && d->data == nullptr; }))
        return 0;
    d->data = static_cast<const uint8_t*>(bytes);
    d->remaining = n;
    PL_monitor_signal(d->monitor, kDataReady);
    /* The reader clears the piece once it has copied; the wait releases the mutex meanwhile. */
    const bool taken = await_writer(d, [d] { return d->data == nullptr; });
    /* Bytes the reader did not take are dropped: they must not be read after this return. */
    d->data = nullptr;
    d->remaining = 0;
    return taken ? n : 0;
}

int32_t port_write(void* handle, const void* bytes, int32_t n)
{
    return CMEM_write_bytes(static_cast<CMEM_HANDLE*>(handle), bytes, n);
}

/* The typed family reads a value's n bytes at once, but the writer may have handed them over
   in several pieces (an id list written id by id, read as one array): the reader waits for the
   rest, as a socket's reader does, rather than failing on the part it found first. */
int32_t port_read(void* handle, void* destination, int32_t n)
{
    auto* end = static_cast<CMEM_HANDLE*>(handle);
    auto* at = static_cast<uint8_t*>(destination);
    int32_t copied = 0;
    while (copied < n) {
        const int32_t got = CMEM_read_bytes(end, at + copied, n - copied);
        if (got <= 0)
            break;
        copied += got;
    }
    return copied;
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
    const bool waiting = buffered(d) || d->remaining > 0;
    const int32_t result = waiting ? 1 : PL_monitor_is_closed(d->monitor) ? -1 : 0;
    PL_monitor_unlock(d->monitor);
    return result;
}

int32_t CMEM_write_bytes(CMEM_HANDLE* end, const void* bytes, int32_t n)
{
    Direction* d = end->own;
    if (end->peer == nullptr || n <= 0)
        return 0;
    PL_monitor_lock(d->monitor);
    const int32_t written = n <= kSmallPiece ? write_small(d, bytes, n) : write_large(d, bytes, n);
    PL_monitor_unlock(d->monitor);
    return written;
}

int32_t CMEM_read_bytes(CMEM_HANDLE* end, void* destination, int32_t n)
{
    Direction* d = end->peer;
    if (d == nullptr || n <= 0)
        return 0;
    PL_monitor_lock(d->monitor);
    while (!buffered(d) && d->data == nullptr) {
        /* a writer that ends right after writing closes the monitor before this thread wakes:
           what it wrote is still taken */
        if (PL_monitor_await(d->monitor, kDataReady) != 0 && !buffered(d) && d->data == nullptr) {
            PL_monitor_unlock(d->monitor);
            return 0;
        }
    }
    int32_t copied = 0;
    if (buffered(d)) {
        copied = n <= d->end - d->begin ? n : d->end - d->begin;
        std::memcpy(destination, d->buffer + d->begin, static_cast<size_t>(copied));
        d->begin += copied;
        if (d->begin == d->end)
            d->begin = d->end = 0;
        PL_monitor_signal(d->monitor, kCanWrite);
    } else {
        copied = n <= d->remaining ? n : d->remaining;
        std::memcpy(destination, d->data, static_cast<size_t>(copied));
        d->data += copied;
        d->remaining -= copied;
        if (d->remaining == 0) {
            d->data = nullptr; /* all taken: the writer goes on */
            PL_monitor_signal(d->monitor, kCanWrite);
        }
    }
    PL_monitor_unlock(d->monitor);
    return copied;
}

SO_PORT CMEM_port(CMEM_HANDLE* end)
{
    return SO_PORT{end, port_write, port_read, 0};
}
