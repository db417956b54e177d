/*
 * platform/named_sem.h
 *    Named semaphores between processes: the stand-in for Win32 named semaphores (the stop
 *    semaphore "ZYL_stop_semaphore_%d_%d" of a server process).
 *
 * INTERFACE ROUTINES
 *    PL_named_sem_create  - make a semaphore by name, exclusively, owner-only
 *    PL_named_sem_open    - open an existing semaphore by name
 *    PL_named_sem_give    - hand a semaphore to another account (root only)
 *    PL_named_sem_post    - release it once
 *    PL_named_sem_wait    - wait for it, with a time-out or without
 *    PL_named_sem_close   - close a handle (the name stays)
 *    PL_named_sem_unlink  - remove the name (open handles keep working)
 *
 * NOTES
 *    POSIX named semaphores under the name with one leading "/" (they live in /dev/shm as
 *    "sem.NAME"). A create removes a stale semaphore of the same name first and then creates
 *    exclusively with mode 0600, so nobody else can have it open beforehand. Names hold no "/"
 *    and are at most 200 characters. Waits with a time-out run on the monotonic clock.
 */
#ifndef PLATFORM_NAMED_SEM_H
#define PLATFORM_NAMED_SEM_H

#include <semaphore.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef sem_t* PL_SEM;

/* New semaphore of name with an initial count (a stale one of that name is removed first).
   0 with *sem; -1 with errno (EINVAL for a bad name). */
int PL_named_sem_create(const char* name, unsigned initial, PL_SEM* sem);

/* Opens the existing semaphore of name. 0 with *sem; -1 with errno (ENOENT when none). */
int PL_named_sem_open(const char* name, PL_SEM* sem);

/* Gives the semaphore of name to uid and gid, still mode 0600 (its creator keeps its handle).
   0; -1 with errno. */
int PL_named_sem_give(const char* name, uid_t uid, gid_t gid);

/* Raises the count by one. 0; -1 with errno. */
int PL_named_sem_post(PL_SEM sem);

/* Takes one count, waiting up to timeout_ms (-1: no limit; interrupted waits resume). 0 taken;
   1 the time ran out; -1 with errno. */
int PL_named_sem_wait(PL_SEM sem, int timeout_ms);

/* Closes a handle; null ignored. */
void PL_named_sem_close(PL_SEM sem);

/* Removes the name; a missing name is no failure. 0; -1 with errno. */
int PL_named_sem_unlink(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_NAMED_SEM_H */
