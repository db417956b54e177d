/*
 * server/svr_comm.h
 *    The report of a starting server to its parent and the take-over of the client channel by
 *    connection mode: a socket handed over by the listener (1), a listening socket of the
 *    server's own (2, 3), shared memory (4), or an in-process channel (5).
 *
 * INTERFACE ROUTINES
 *    S_report_to_parent - the status (and on success the two port values and the process id)
 *    S_report_failure   - the failure form of the report (with the DBMS's error for -51)
 *    S_connect_client   - report and set up the client channel (start-up step 18)
 *    S_accept_client    - modes 1 to 3
 *
 * NOTES
 *    Mode 1: the start value names the one socket the listener let the server inherit; it must
 *    be a connected stream socket, else the take-over fails. Modes 2 and 3 accept only a client
 *    at the address the listener passes as the client host (argument 2, a numeric address);
 *    connects from anywhere else are closed and the wait goes on until TIMEOUT. In mode 2 the
 *    first port value is 0 and the second carries the chosen port, so that the listener can
 *    tell the client where to connect (mode 3 reports it as the first value).
 *
 *    The pipes are closed read end first, so that a parent that reads to the end of its pipe
 *    knows that the server has let go of both before it starts the next server on them.
 *
 *    The failure form carries the DBMS's code and two messages for -51 and also for -9 (a
 *    login the database refused), so that the client learns the database's own reason.
 */
#ifndef SERVER_SVR_COMM_H
#define SERVER_SVR_COMM_H

#include <stdint.h>

#include "comm/local_io.h"
#include "server/svr_main.h"

/* The report as the parent reads it. */
typedef struct SVR_REPORT {
    int32_t status;
    int32_t first_port, second_port, process_id;
    char user[SVR_NAME_SIZE];
    int32_t ext_error;
    char message1[512];
    char message2[4096];
} SVR_REPORT;

/* 1 when a failure code is followed by the DBMS's code and two messages: a DBMS error, a
   refused login, a database that is missing (-162) or still starting (-998), whose texts say
   which. */
static inline int svr_report_has_messages(int32_t code)
{
    return code == -51 || code == -9 || code == -162 || code == -998;
}

/* The parent's side: reads the report into r. 0; -1 when a value does not arrive. */
static inline int32_t svr_read_report(int h, SVR_REPORT* r)
{
    if (LO_read_long(h, &r->status) != 0)
        return -1;
    if (r->status == 0) {
        if (LO_read_long(h, &r->first_port) != 0 || LO_read_long(h, &r->second_port) != 0 ||
            LO_read_long(h, &r->process_id) != 0)
            return -1;
        return LO_read_string(h, r->user, sizeof r->user);
    }
    if (!svr_report_has_messages(r->status))
        return 0;
    if (LO_read_long(h, &r->ext_error) != 0 ||
        LO_read_string(h, r->message1, sizeof r->message1) != 0)
        return -1;
    return LO_read_string(h, r->message2, sizeof r->message2);
}

/* 0; status 2 (after its message) when a write fails. */
int32_t S_report_to_parent(SVR_CONNECTION* conn, int pipe, int32_t status, int32_t first_port,
                           int32_t second_port);
/* 0; -1 when a write fails (after its message). */
int32_t S_report_failure(SVR_CONNECTION* conn, int pipe, int32_t code);
/* 0 with the connection's channel; otherwise the exit status (2 or 6). Closes both pipes. */
int32_t S_connect_client(SVR_CONNECTION* conn, LOCAL_CHANNEL* pipes, const SVR_MAIN_ARGS* args,
                         int32_t handed_socket);
/* 0, -10 socket failure, -11 no client within TIMEOUT, or the exit status 2 of a failed report
   (as a positive value). Modes 2 and 3 close the pipes once the report is written, before the
   wait for the client. */
int32_t S_accept_client(SVR_CONNECTION* conn, LOCAL_CHANNEL* pipes, int32_t handed_socket);

#endif /* SERVER_SVR_COMM_H */
