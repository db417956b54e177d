/*
 * platform/shared_memory.h
 *    Named shared memory between processes of one host, with a named mutex and named auto-reset
 *    events: the stand-in for Win32 file mappings of the paging file, named mutexes and named
 *    events.
 *
 * INTERFACE ROUTINES
 *    PL_shm_create, PL_shm_open, PL_shm_close, PL_shm_unlink - a named area
 *    PL_shm_mutex_create, PL_shm_mutex_open          - a named mutex
 *    PL_shm_mutex_lock, PL_shm_mutex_unlock           - take it (with a time-out), release it
 *    PL_shm_mutex_close                               - close a handle
 *    PL_shm_event_create, PL_shm_event_open           - a named auto-reset event
 *    PL_shm_event_set, PL_shm_event_wait              - signal it; wait for it and reset it
 *    PL_shm_event_is_set                              - whether it is signalled (nothing taken)
 *    PL_shm_event_close                               - close a handle
 *
 * NOTES
 *    Every object is a POSIX shared-memory object under its name with one leading "/" (a file
 *    of /dev/shm), created exclusively with mode 0600: a name that exists already is refused
 *    (EEXIST), so nobody else can have the object open beforehand. Names hold no "/" and are at
 *    most 200 characters. Objects live until they are unlinked (PL_shm_unlink for all three
 *    kinds); mappings that are open keep working after the unlink.
 *
 *    The mutex is a process-shared robust mutex: when its holder dies, the next lock fails with
 *    EOWNERDEAD (an abandoned mutex; it is made usable again for later locks). The event is a
 *    futex word: set stores "signalled" and wakes one waiter; a wait takes the signal and
 *    resets the event, so of several waiters one is released per set, and setting a signalled
 *    event changes nothing. Waits run on the monotonic clock. A mutex or event object is
 *    accepted by an open only once its creator has initialised it (else EAGAIN).
 */
#ifndef PLATFORM_SHARED_MEMORY_H
#define PLATFORM_SHARED_MEMORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PL_SHM {
    void* base;  /* start of the mapping */
    size_t size; /* its length */
} PL_SHM;

/* New area of size bytes (zero-filled), mapped for reading and writing. 0 with *shm; -1 with
   errno (EEXIST when the name exists, EINVAL for a bad name or size 0). */
int PL_shm_create(const char* name, size_t size, PL_SHM* shm);

/* Maps all of the existing area of name for reading and writing. 0 with *shm; -1 with errno
   (ENOENT when none; EINVAL when it is shorter than min_size). */
int PL_shm_open(const char* name, size_t min_size, PL_SHM* shm);

/* Unmaps the area; null and closed areas are ignored. */
void PL_shm_close(PL_SHM* shm);

/* Removes the name of any object of this module; a missing name is no failure. 0; -1. */
int PL_shm_unlink(const char* name);

typedef struct PL_SHM_MUTEX PL_SHM_MUTEX;
typedef struct PL_SHM_EVENT PL_SHM_EVENT;

/* New mutex, not owned. 0 with *mutex; -1 with errno (as PL_shm_create). */
int PL_shm_mutex_create(const char* name, PL_SHM_MUTEX** mutex);
/* Opens an existing mutex. 0 with *mutex; -1 with errno (ENOENT, EAGAIN, EINVAL). */
int PL_shm_mutex_open(const char* name, PL_SHM_MUTEX** mutex);
/* Takes the mutex, waiting up to timeout_ms (-1: no limit). 0 taken; 1 the time ran out; -1
   with errno (EOWNERDEAD: the holder died, the mutex is not taken). */
int PL_shm_mutex_lock(PL_SHM_MUTEX* mutex, int timeout_ms);
/* Releases a mutex the caller holds. 0; -1 with errno. */
int PL_shm_mutex_unlock(PL_SHM_MUTEX* mutex);
/* Closes the handle; null ignored. */
void PL_shm_mutex_close(PL_SHM_MUTEX* mutex);

/* New event, signalled or not. 0 with *event; -1 with errno (as PL_shm_create). */
int PL_shm_event_create(const char* name, int signalled, PL_SHM_EVENT** event);
/* Opens an existing event. 0 with *event; -1 with errno (ENOENT, EAGAIN, EINVAL). */
int PL_shm_event_open(const char* name, PL_SHM_EVENT** event);
/* Signals the event. 0; -1 with errno. */
int PL_shm_event_set(PL_SHM_EVENT* event);
/* Waits up to timeout_ms (-1: no limit) for the event and resets it. 0 taken; 1 the time ran
   out; -1 with errno. */
int PL_shm_event_wait(PL_SHM_EVENT* event, int timeout_ms);
/* 1 when the event is signalled, 0 when not, without taking the signal; -1 for null. */
int PL_shm_event_is_set(const PL_SHM_EVENT* event);
/* Closes the handle; null ignored. */
void PL_shm_event_close(PL_SHM_EVENT* event);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_SHARED_MEMORY_H */
