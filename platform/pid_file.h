/*
 * platform/pid_file.h
 *    Pid files held by a lock: how a background program (an instance's listener run as a
 *    "service") tells that it runs, and how others find it without trusting a stale pid.
 *
 * INTERFACE ROUTINES
 *    PL_pid_file_hold    - take a pid file for this process and write its pid
 *    PL_pid_file_holder  - the process that holds a pid file, if any
 *    PL_pid_file_release - give a held pid file up and remove it
 *
 * NOTES
 *    The pid file is held by a POSIX write lock on the whole file, which the kernel drops when
 *    its holder ends, however it ends; so "running" is "the lock is held", never "the file
 *    exists", and the pid answered is the lock holder's as the kernel reports it, not the
 *    file's text (which is for people). Holding keeps a descriptor open (close-on-exec); the
 *    holder must not open and close the same file otherwise, which would drop the lock.
 */
#ifndef PLATFORM_PID_FILE_H
#define PLATFORM_PID_FILE_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the pid file at path (made with mode 0644 when missing) and writes this process's pid
   into it. 0 with *fd; 1 when another process holds it (*holder set when holder is not null);
   -1 with errno. */
int PL_pid_file_hold(const char* path, int* fd, pid_t* holder);

/* 1 with *pid when a process holds the pid file at path; 0 when none does (also when there is
   no file); -1 with errno. */
int PL_pid_file_holder(const char* path, pid_t* pid);

/* Removes the file and closes fd, dropping the lock. 0; -1 with errno. */
int PL_pid_file_release(const char* path, int fd);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_PID_FILE_H */
