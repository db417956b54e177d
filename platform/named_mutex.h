/*
 * platform/named_mutex.h
 *    Named mutexes between processes that the kernel releases when their holder dies: an
 *    flock(2) on a file of the mutex's name in the run directory (ZYLHOME/tmp).
 *
 * INTERFACE ROUTINES
 *    PL_named_mutex_create  - makes the file when missing (the creator keeps a handle)
 *    PL_named_mutex_open    - opens an existing mutex; fails when nobody created it
 *    PL_named_mutex_lock    - waits for the mutex without time-out
 *    PL_named_mutex_unlock, PL_named_mutex_close
 *
 * NOTES
 *    Names are plain file names (no '/', not "." or ".."). A handle is an open descriptor of the
 *    file; flock locks belong to the descriptor, so two handles of one process exclude each
 *    other as two processes do. Closing a handle that holds the mutex releases it.
 *
 *    The file is made with mode 0644 and opened read-only, so servers of other accounts can
 *    open and lock it but nobody except its owner can change it. The run directory (made with
 *    mode 0755 when missing) and the file must not be links nor writable by group or others
 *    (EPERM otherwise). Without ZYLHOME the private run directory of the named pipes serves,
 *    which only processes of one account can reach.
 */
#ifndef PLATFORM_NAMED_MUTEX_H
#define PLATFORM_NAMED_MUTEX_H

typedef struct PL_NAMED_MUTEX PL_NAMED_MUTEX;

/* 0 and a handle in *out; -1 (errno set) when the run directory or the file cannot be made. */
int PL_named_mutex_create(const char* name, PL_NAMED_MUTEX** out);
/* 0 and a handle; -1 when the mutex does not exist or cannot be opened. */
int PL_named_mutex_open(const char* name, PL_NAMED_MUTEX** out);
/* 0 when taken; -1 on failure. */
int PL_named_mutex_lock(PL_NAMED_MUTEX* mutex);
/* 0 when released; -1 when this handle did not hold it or the release failed. */
int PL_named_mutex_unlock(PL_NAMED_MUTEX* mutex);
/* Frees the handle (null: nothing); a held mutex is released. */
void PL_named_mutex_close(PL_NAMED_MUTEX* mutex);

#endif /* PLATFORM_NAMED_MUTEX_H */
