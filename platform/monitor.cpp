/*
 * platform/monitor.cpp
 *    Unnamed mutex with auto-reset events between threads, over one pthread mutex and condition
 *    variable.
 *
 * INTERFACE ROUTINES
 *    PL_monitor_create, PL_monitor_free, PL_monitor_lock, PL_monitor_unlock, PL_monitor_await,
 *    PL_monitor_signal, PL_monitor_close, PL_monitor_is_closed (see monitor.h)
 *
 * NOTES
 *    The events are bits of one word, changed only under the mutex. A waiter first spins a few
 *    rounds without the mutex (a partner that is running answers within them), then sleeps on
 *    the condition variable (longer spins lost on a loaded host, where the partner is often not
 *    running and the spin only delays the sleep that lets it run). A signal wakes sleepers only
 *    when there are any, and each waiter re-tests its own bit, so a signal for one event never
 *    satisfies a wait for another. The word and the closed flag are atomics so that the spin
 *    may read them without the mutex.
 */
#include "platform/monitor.h"

#include <pthread.h>

#include <atomic>
#include <cassert>
#include <new>

struct PL_MONITOR {
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    std::atomic<uint32_t> signalled; /* bit per event; changed only under the mutex */
    std::atomic<bool> closed;        /* changed only under the mutex */
    int32_t sleepers;                /* threads in pthread_cond_wait, under the mutex */
};

namespace {

constexpr int kSpins = 20;

inline void pause_cpu()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

uint32_t event_bit(int32_t event)
{
    assert(event >= 0 && event < 32);
    return uint32_t{1} << event;
}

}  // namespace

PL_MONITOR* PL_monitor_create(uint32_t signalled_events)
{
    PL_MONITOR* monitor = new (std::nothrow) PL_MONITOR;
    if (monitor == nullptr)
        return nullptr;
    if (pthread_mutex_init(&monitor->mutex, nullptr) != 0) {
        delete monitor;
        return nullptr;
    }
    if (pthread_cond_init(&monitor->changed, nullptr) != 0) {
        pthread_mutex_destroy(&monitor->mutex);
        delete monitor;
        return nullptr;
    }
    monitor->signalled = signalled_events;
    monitor->closed = false;
    monitor->sleepers = 0;
    return monitor;
}

void PL_monitor_free(PL_MONITOR* monitor)
{
    if (monitor == nullptr)
        return;
    pthread_cond_destroy(&monitor->changed);
    pthread_mutex_destroy(&monitor->mutex);
    delete monitor;
}

void PL_monitor_lock(PL_MONITOR* monitor)
{
    int rc = pthread_mutex_lock(&monitor->mutex);
    assert(rc == 0); /* a default mutex fails only on misuse */
    (void)rc;
}

void PL_monitor_unlock(PL_MONITOR* monitor)
{
    pthread_mutex_unlock(&monitor->mutex);
}

namespace {

bool ready(const PL_MONITOR* m, uint32_t bit)
{
    return m->closed.load(std::memory_order_acquire) ||
           (m->signalled.load(std::memory_order_acquire) & bit) != 0;
}

/* A hand-over between two running threads takes well under a microsecond: a short spin
   without the mutex catches it before paying for a sleep and a wake-up. */
void spin_until_ready(const PL_MONITOR* m, uint32_t bit)
{
    for (int i = 0; i < kSpins && !ready(m, bit); ++i)
        pause_cpu();
}

}  // namespace

int32_t PL_monitor_await(PL_MONITOR* monitor, int32_t event)
{
    uint32_t bit = event_bit(event);
    if (!ready(monitor, bit)) {
        pthread_mutex_unlock(&monitor->mutex);
        spin_until_ready(monitor, bit);
        pthread_mutex_lock(&monitor->mutex);
    }
    while (!ready(monitor, bit)) {
        ++monitor->sleepers;
        pthread_cond_wait(&monitor->changed, &monitor->mutex);
        --monitor->sleepers;
    }
    if (monitor->closed.load(std::memory_order_relaxed))
        return -1;
    monitor->signalled.fetch_and(~bit, std::memory_order_relaxed);
    return 0;
}

void PL_monitor_signal(PL_MONITOR* monitor, int32_t event)
{
    monitor->signalled.fetch_or(event_bit(event), std::memory_order_release);
    if (monitor->sleepers > 0)
        pthread_cond_broadcast(&monitor->changed);
}

void PL_monitor_close(PL_MONITOR* monitor)
{
    pthread_mutex_lock(&monitor->mutex);
    monitor->closed.store(true, std::memory_order_release);
    pthread_cond_broadcast(&monitor->changed);
    pthread_mutex_unlock(&monitor->mutex);
}

int32_t PL_monitor_is_closed(const PL_MONITOR* monitor)
{
    return monitor->closed.load(std::memory_order_relaxed) ? 1 : 0;
}
