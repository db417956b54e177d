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
 *    The events are bits of one word guarded by the mutex. A signal wakes all waiters of the
 *    monitor (there are two threads at most in this system's use), and each waiter re-tests its
 *    own bit, so a signal for one event never satisfies a wait for another.
 */
#include "platform/monitor.h"

#include <pthread.h>

#include <cassert>
#include <new>

struct PL_MONITOR {
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    uint32_t signalled;         /* bit per event */
    bool closed;
};

namespace {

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

int32_t PL_monitor_await(PL_MONITOR* monitor, int32_t event)
{
    uint32_t bit = event_bit(event);
    while (!monitor->closed && (monitor->signalled & bit) == 0)
        pthread_cond_wait(&monitor->changed, &monitor->mutex);
    if (monitor->closed)
        return -1;
    monitor->signalled &= ~bit;
    return 0;
}

void PL_monitor_signal(PL_MONITOR* monitor, int32_t event)
{
    monitor->signalled |= event_bit(event);
    pthread_cond_broadcast(&monitor->changed);
}

void PL_monitor_close(PL_MONITOR* monitor)
{
    pthread_mutex_lock(&monitor->mutex);
    monitor->closed = true;
    pthread_cond_broadcast(&monitor->changed);
    pthread_mutex_unlock(&monitor->mutex);
}

int32_t PL_monitor_is_closed(const PL_MONITOR* monitor)
{
    return monitor->closed ? 1 : 0;
}
