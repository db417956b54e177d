/*
 * platform/monitor.h
 *    Unnamed mutex with auto-reset events between the threads of one process: the stand-in for
 *    a Win32 mutex and its events that threads wait on together ("wait for all").
 *
 * INTERFACE ROUTINES
 *    PL_monitor_create   - new monitor with up to 32 events, some created signalled
 *    PL_monitor_free     - frees a monitor nobody waits on any more
 *    PL_monitor_lock     - takes the mutex
 *    PL_monitor_unlock   - releases the mutex
 *    PL_monitor_await    - with the mutex held: waits until an event is signalled, resets it
 *    PL_monitor_signal   - with the mutex held: signals an event
 *    PL_monitor_close    - marks the monitor closed and wakes every waiter
 *    PL_monitor_is_closed - with the mutex held: whether the monitor was closed
 *
 * NOTES
 *    One mutex and one condition variable carry all events of a monitor; an event is a flag
 *    guarded by the mutex. PL_monitor_lock followed by PL_monitor_await is the Win32 wait for the
 *    mutex and an event together; PL_monitor_await releases the mutex while it waits, so a waiter
 *    never blocks the thread that will signal it.
 *
 *    Closing is final: every wait in progress and every later wait returns -1 at once, so a
 *    thread whose partner has gone away is woken instead of waiting for ever. The monitor itself
 *    must stay allocated until no thread can touch it (callers share it by reference count).
 */
#ifndef PLATFORM_MONITOR_H
#define PLATFORM_MONITOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PL_MONITOR PL_MONITOR;

/* New monitor; bit i of signalled_events makes event i start signalled. Null without memory. */
PL_MONITOR* PL_monitor_create(uint32_t signalled_events);

/* Frees the monitor; null is ignored. No thread may be inside a call on it. */
void PL_monitor_free(PL_MONITOR* monitor);

/* Takes the mutex (also on a closed monitor, so callers can read their state). */
void PL_monitor_lock(PL_MONITOR* monitor);

/* Releases the mutex. */
void PL_monitor_unlock(PL_MONITOR* monitor);

/* Mutex held: waits until event (0 to 31) is signalled and resets it. Returns 0 with the event
   taken, -1 when the monitor is or becomes closed. The mutex is held again on return. */
int32_t PL_monitor_await(PL_MONITOR* monitor, int32_t event);

/* Mutex held: signals event (0 to 31), waking a thread that awaits it. */
void PL_monitor_signal(PL_MONITOR* monitor, int32_t event);

/* Marks the monitor closed and wakes all waiters; takes the mutex itself. */
void PL_monitor_close(PL_MONITOR* monitor);

/* Mutex held: 1 when the monitor has been closed, else 0. */
int32_t PL_monitor_is_closed(const PL_MONITOR* monitor);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_MONITOR_H */
