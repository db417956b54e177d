/*
 * common/subprograms.h
 *    Child server processes: on the listener's side their start (also under another account),
 *    a monitor that reports each child's end, and their stop or forced stop; on the server's
 *    side the watcher of the stop semaphore.
 *
 * INTERFACE ROUTINES
 *    Listener side:
 *    SubPrograms_Initialize         - set up the monitor and the start pipes of a listener
 *    SubPrograms_StartProgram       - start a child with its stop semaphore and pipe names
 *    SubPrograms_StartProgramAsUser - the same under another account (root, checked password,
 *                                     or the account a pipe login proved)
 *    SubPrograms_PipeLogon          - learn a client's account through the login pipes
 *    SubPrograms_StartProgramAsLogin - start a child under the account a pipe login proved
 *    SubPrograms_StopProgram        - release a child's stop semaphore
 *    SubPrograms_TerminateProgram   - end a child at once (reported with exit code 99)
 *    SubPrograms_ProgramAlive       - whether a child is still in the list
 *    SubPrograms_DeathHandling      - resume or pause the reports of ends
 *    SubPrograms_SaveDeathHandling  - nothing
 *    SubPrograms_End                - end the monitor and report every child left
 *    Child side:
 *    SubPrograms_OnStop             - install the watcher of the stop semaphore
 *    SubPrograms_StopHandling       - hold off a stop around work it must not interrupt
 *    SubPrograms_SetStopNudge       - what a stop does while it waits for held-off work
 *    SubPrograms_ThreadExit         - end the calling thread with an exit code
 *    Both:
 *    SubPrograms_ApiError           - report a failed system call
 *
 * NOTES
 *    A child is started from an argument vector, never through a shell: program, the texts of
 *    the call, the stop-semaphore name, the name of the pipe the child writes (child to
 *    listener) and the name of the pipe it reads (listener to child). Texts from a client reach
 *    the child as single arguments whatever they hold. The child inherits standard input,
 *    output and error and the descriptors marked for the start (VXS_make_socket_inheritable),
 *    nothing else.
 *
 *    Named objects: the start pipes "\\.\pipe\zyl_server_to_client_FIFO_%s" (the listener
 *    writes) and "\\.\pipe\zyl_client_to_server_FIFO_%s" (the listener reads), made by
 *    SubPrograms_Initialize with the name given and removed by SubPrograms_End; per child the
 *    stop semaphore "ZYL_stop_semaphore_%d_%d" (listener pid, start number), created
 *    exclusively and owner-only (given to the child's account for a start as another user).
 *    The child unlinks the semaphore's name as soon as it has opened it, and the listener when
 *    the child's end is handled, so no name outlives its process and a later process with the
 *    same pid can never find an old semaphore.
 *
 *    The monitor watches only the children started here, each through its pidfd, in groups of
 *    63 children and a wake event (64 slots), one second divided among the groups; it reaps a
 *    child by its pid, so the host program's other children are left alone. It reports an end
 *    to the death callback (on the monitor thread, with the list's lock held) with the exit
 *    code, 99 for a child ended by SubPrograms_TerminateProgram, and 128 + the signal number
 *    for one that another signal ended. After each start from outside the monitor it stays
 *    paused until SubPrograms_DeathHandling(1).
 *
 *    The list's lock is recursive, so the death callback may call any listener-side function.
 *
 *    Pipe login: the login pipes "\\.\pipe\zyl_server_to_client_IMP_%s" (the client connects
 *    and reads the 4-byte result) and "\\.\pipe\zyl_client_to_server_IMP_%s" (made once the
 *    client has connected; the client waits for it before it reads) are local sockets
 *    (platform/login_pipe.h). The account is the one the kernel recorded for the process that
 *    connected, never a name the client sends. A child of another account gets its stop
 *    semaphore given to that account, and a pair of start pipes of its own ("...FIFO_%s.N",
 *    N counting the starts, given to the account too) instead of the shared pair, which no
 *    other account may open: a process of that account holding the shared pipes would read
 *    the start values of later children. Those handles are valid until the next start.
 */
#ifndef COMMON_SUBPROGRAMS_H
#define COMMON_SUBPROGRAMS_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Called on the monitor thread when a child has ended. */
typedef void (*SUBPROGRAMS_DEATH_CALLBACK)(int32_t process_id, int32_t exit_code);
/* The server's clean-up, run by the stop watcher before the process ends. */
typedef void (*SUBPROGRAMS_CLEANUP)(void);

#define SUBPROGRAMS_GROUP_SLOTS 64           /* wait slots of a group, the wake event included */
#define SUBPROGRAMS_FORCED_STOP_CODE 99      /* exit code of a child ended by terminate */
#define SUBPROGRAMS_STILL_RUNNING_CODE 259   /* exit code reported by End for a running child */
#define SUBPROGRAMS_MAX_TEXTS 32             /* argument texts of one start */
#define SUBPROGRAMS_LOGIN_WAIT_MS      30000          /* a pipe login's wait for its client */

/* The client of a pipe login, as the kernel recorded it at its connect. */
typedef struct SUBPROGRAMS_LOGIN {
    int32_t pid;
    uint32_t uid;
    uint32_t gid;
} SUBPROGRAMS_LOGIN;

/* Sets up the monitor and creates the start pipes of name (no "/" in it). 0; -1 when an event,
   the start pipes or the list cannot be made (or name is null); -2 when the monitor thread
   cannot be started. A second call while initialised returns 0 and changes nothing. */
ZYLSHARED_API int32_t SubPrograms_Initialize(void* unused, const char* name,
                                             SUBPROGRAMS_DEATH_CALLBACK death_callback);

/* Starts program (a path; no search of PATH) with the argument texts that follow outbound
   (const char*, ended by a null). *inbound and *outbound get the start pipes the listener
   reads and writes (pipe_index must be 0). outside_monitor: 1 when not called from the death
   callback. Returns the child's process id; -4 when the monitor is not running; -66 for a
   pipe index other than 0, too many texts or a null text where one is required; -2 when the
   process or its stop semaphore cannot be made. */
ZYLSHARED_API int32_t SubPrograms_StartProgram(int32_t outside_monitor, int32_t pipe_index,
                                               const char* program, int* inbound,
                                               int* outbound, ...);

/* As SubPrograms_StartProgram, the child running as user ("name", or "domain\name" with the
   domain empty, "." or this host's name). Only root can start a child as another account, and
   only after password is verified as that account's. Returns the process id; -4 monitor not
   running; -66 bad arguments; -9 not root, unknown account, wrong password, or the process
   cannot be made; -15 the stop semaphore cannot be made or given to the account. A user
   "\name\" asks for the pipe login of the name given to SubPrograms_Initialize instead (the
   name between the backslashes is not used, nor the password): the child runs under the
   account of the process that connected, as by SubPrograms_StartProgramAsLogin, and the pipe
   login's failure gives -1. */
ZYLSHARED_API int32_t SubPrograms_StartProgramAsUser(int32_t outside_monitor, int32_t pipe_index,
                                                     const char* program, int* inbound,
                                                     int* outbound, const char* user,
                                                     const char* password, ...);

/* Serves the login pipes of suffix for one client: waits up to SUBPROGRAMS_LOGIN_WAIT_MS for a
   process to connect, learns its process and account from the kernel into *login, writes the
   result to it and waits (as long again at most) until it has read the result and let go. 0;
   -1 when no client came, a pipe cannot be made (the name is held) or the account cannot be
   learnt (the client then reads -1). */
ZYLSHARED_API int32_t SubPrograms_PipeLogon(const char* suffix, SUBPROGRAMS_LOGIN* login);

/* As SubPrograms_StartProgram, the child running under the account of login (from
   SubPrograms_PipeLogon): with its groups, gid and uid, or as this process when that is the
   account of this process. Returns the process id; -4 monitor not running; -66 bad arguments;
   -9 when the uid has no account here, when this process may not change accounts (neither
   root nor holding the capabilities) and the account is another, or when the process cannot
   be made; -15 the stop semaphore or the start pipes cannot be given to the account. */
ZYLSHARED_API int32_t SubPrograms_StartProgramAsLogin(int32_t outside_monitor, int32_t pipe_index,
                                                      const char* program, int* inbound,
                                                      int* outbound, const SUBPROGRAMS_LOGIN* login,
                                                      ...);

/* Releases the child's stop semaphore once. 0; -3 no such child; -1 the monitor has ended. */
ZYLSHARED_API int32_t SubPrograms_StopProgram(int32_t process_id);

/* Ends the child at once; its end is reported with exit code 99. 0; -3 no such child; -1 the
   monitor has ended. */
ZYLSHARED_API int32_t SubPrograms_TerminateProgram(int32_t process_id);

/* 1 when the child is in the list (also 1 before initialisation); 0 otherwise. */
ZYLSHARED_API int32_t SubPrograms_ProgramAlive(int32_t process_id);

/* on nonzero: resumes the reports of ends; 0: pauses them and returns once the monitor has
   stopped watching. Nothing happens when the monitor has ended. Returns 0. */
ZYLSHARED_API int32_t SubPrograms_DeathHandling(int32_t on);

/* Does nothing. */
ZYLSHARED_API void SubPrograms_SaveDeathHandling(void);

/* Ends the monitor, reports every child left to the death callback (its exit code, or 259 for
   one still running, which keeps running), removes the start pipes and the stop semaphores.
   Nothing before initialisation. */
ZYLSHARED_API void SubPrograms_End(void);

/* Child side: starts a thread that waits on the stop semaphore of name; when it is released,
   waits for held-off work (SubPrograms_StopHandling), runs cleanup and ends the process with
   exit code 0. 0; -65 null name; -1 when the semaphore cannot be opened or the thread started
   (reported through SubPrograms_ApiError). */
ZYLSHARED_API int32_t SubPrograms_OnStop(SUBPROGRAMS_CLEANUP cleanup, const char* name);

/* allow 0 holds off a stop until the matching call with allow nonzero. */
ZYLSHARED_API void SubPrograms_StopHandling(int32_t allow);

/* Child side: while a stop waits for held-off work, the watcher calls nudge on its own thread
   every interval_ms (a server cancels its running statements with it, so that a command that
   waits on a lock ends). A null nudge or an interval of 0 or less: the stop just waits. */
ZYLSHARED_API void SubPrograms_SetStopNudge(SUBPROGRAMS_CLEANUP nudge, int32_t interval_ms);

/* Ends the calling thread with exit code code. */
ZYLSHARED_API void SubPrograms_ThreadExit(int32_t code);

/* Writes "%s: Error %d from %s on line %d:\n" (module, error, call, line) and the system's
   text of error to standard error; the caller then goes on and returns its failure. */
ZYLSHARED_API void SubPrograms_ApiError(const char* module, int32_t line, const char* call,
                                        int32_t error);

ZYL_END_DECLS

#ifdef __cplusplus
namespace zyl {
// Wait groups the monitor has now (1 while 63 or fewer children are watched).
int subprograms_group_count();
}  // namespace zyl
#endif

#endif /* COMMON_SUBPROGRAMS_H */
