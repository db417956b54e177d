/*
 * platform/process.h
 *    Child processes: the stand-in for Win32 process creation and process handles. A process is
 *    started from an argument vector (never through a shell), is watched through a pidfd, and is
 *    reaped only by the one who started it, by its own pid.
 *
 * INTERFACE ROUTINES
 *    PL_process_spawn        - start a program with an argument vector, optionally as an account
 *    PL_process_spawn_daemon - start a program detached from the caller (new session, not a child)
 *    PL_process_open         - a pidfd of any process, to wait on its end
 *    PL_process_ended        - whether a pidfd's process has ended (no wait)
 *    PL_process_wait         - wait up to a time for a child's end and reap it
 *    PL_process_signal       - send a signal through a pidfd
 *    PL_process_close        - close a process handle
 *    PL_process_inherit      - mark a descriptor for the next start to inherit at its own number
 *    PL_account_lookup       - uid, gid and groups of an account
 *    PL_account_of_uid       - the name and identity of the account of a uid
 *    PL_account_change_allowed - whether this process may start a child as another account
 *    PL_account_verify       - check an account's password against the shadow file
 *
 * NOTES
 *    Descriptors: every descriptor of ours is close-on-exec. A start hands the child only
 *    standard input, output and error and the descriptors marked with PL_process_inherit (each
 *    at its own number; the marks are consumed by that start); every other descriptor is closed
 *    in the child, also those another part of the host program left inheritable.
 *
 *    Reaping: PL_process_wait reaps one child by its pidfd; nothing here waits for "any child",
 *    so the host program's other children are left alone.
 *
 *    Accounts: a start under another account is possible only for root; the child takes the
 *    account's groups, gid and uid before exec. PL_account_verify needs read access to the
 *    shadow file (root); it keeps no copy of the password.
 *
 *    Exit status of an ended process (PL_process_wait): its exit code, or 128 + the signal
 *    number for a process that a signal ended.
 */
#ifndef PLATFORM_PROCESS_H
#define PLATFORM_PROCESS_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A started or opened process. pidfd is close-on-exec. */
typedef struct PL_PROCESS {
    pid_t pid;
    int pidfd;
} PL_PROCESS;

#define PL_ACCOUNT_MAX_GROUPS 64

/* The identity a child takes before exec. */
typedef struct PL_ACCOUNT {
    uid_t uid;
    gid_t gid;
    int group_count;
    gid_t groups[PL_ACCOUNT_MAX_GROUPS];
} PL_ACCOUNT;

/* Starts path with argv (argv[0] first, null-terminated) and the caller's environment; account
   null keeps the caller's identity. A child of an account gets the caller's environment less
   the caller's credentials (PGPASSWORD, PGPASSFILE, ZYL_DBA_PASSWORD, ZYLPASSWORD) and with
   the account's HOME, USER and LOGNAME. 0 with *process; -1 with errno (EPERM for an account when
   not root; the exec's own error when the program cannot be run). */
int PL_process_spawn(const char* path, char* const argv[], const PL_ACCOUNT* account,
                     PL_PROCESS* process);

/* Starts path with argv and envp (null: the caller's environment) in a session of its own, not
   as a child of the caller: it outlives the caller and the caller need not reap it. stdin_fd
   (or -1 for /dev/null) becomes its standard input, /dev/null its output and error; account
   as for PL_process_spawn. 0 with *process (its pidfd, for watching); -1 with errno. */
int PL_process_spawn_daemon(const char* path, char* const argv[], char* const envp[],
                            int stdin_fd, const PL_ACCOUNT* account, PL_PROCESS* process);

/* A pidfd of process pid (any process, not only a child). 0 with *process; -1 with errno
   (ESRCH when there is no such process). */
int PL_process_open(pid_t pid, PL_PROCESS* process);

/* 1 when the process has ended (a zombie counts as ended), 0 when it runs, -1 on failure. */
int PL_process_ended(const PL_PROCESS* process);

/* Waits up to timeout_ms (-1: no limit) for a child's end, then reaps it. 0 with *status (see
   NOTES); 1 when the time ran out; -1 with errno. */
int PL_process_wait(const PL_PROCESS* process, int timeout_ms, int* status);

/* Sends signal to the process; a process that has ended gets nothing (ESRCH). 0; -1. */
int PL_process_signal(const PL_PROCESS* process, int signal);

/* Closes the pidfd; the process is not touched. Null and closed handles are ignored. */
void PL_process_close(PL_PROCESS* process);

/* The next PL_process_spawn (from any thread) hands fd to its child at the same number. fd
   stays close-on-exec in this process. 0; -1 (EBADF, or EMFILE when 16 are marked). */
int PL_process_inherit(int fd);

/* Identity of account name. 0; -1 with errno (ENOENT for an unknown account). */
int PL_account_lookup(const char* name, PL_ACCOUNT* account);

/* The account of uid: its name into name (size bytes) and its identity. 0; -1 with errno
   (ENOENT for a uid no account has, ERANGE when the name does not fit). */
int PL_account_of_uid(uid_t uid, char* name, size_t size, PL_ACCOUNT* account);

/* 1 when this process may take another account for a child (root, or the capabilities to
   change its user and group ids); 0 otherwise. */
int PL_account_change_allowed(void);

/* 0 when password is the account's password; -1 otherwise (EACCES wrong password or locked
   account, ENOENT unknown account, EPERM when the shadow file cannot be read). */
int PL_account_verify(const char* name, const char* password);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_PROCESS_H */
