/*
 * tests/fuzz/svr_fuzz_commands.h
 *    The server targets' command loop without a database: a connection record on the reader's
 *    socket serves the commands it reads while the target accepts their codes, then is closed
 *    and freed.
 */
#ifndef TESTS_FUZZ_SVR_FUZZ_COMMANDS_H
#define TESTS_FUZZ_SVR_FUZZ_COMMANDS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "comm/chanl_io.h"
#include "server/svr_connection.h"
#include "server/svr_entrypts.h"
#include "server/svr_main.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"

namespace zylfuzz {

/* The most commands of one run, so that the unread answers stay inside the socket's buffer. */
constexpr int max_server_commands = 64;

/* The server's log of a run: written nowhere. */
inline FILE* quiet_server_log()
{
    static FILE* log = std::fopen("/dev/null", "w");
    return log;
}

/* A `prepare` of serve_commands: the connection is read-only, so the workers that change
   something answer after their reads without any database work. */
inline void read_only_connection(SVR_CONNECTION* conn)
{
    conn->read_only = 1;
    conn->read_only_code = VX_INSTANCE_READ_ONLY;
}

/* Serves the commands on a channel of `kind` (after `prepare` has set up the record) until
   the bytes end, the server ends, or `serves` refuses a code; an ended server keeps no
   channel. */
inline void serve_commands(int32_t kind, const PeerSocket& peer, bool (*serves)(int32_t code),
                           void (*prepare)(SVR_CONNECTION* conn) = nullptr)
{
    auto* conn = static_cast<SVR_CONNECTION*>(std::calloc(1, sizeof(SVR_CONNECTION)));
    check(conn != nullptr, "a connection record");
    conn->client_socket = -1;
    conn->errlog = quiet_server_log();
    if (prepare != nullptr)
        prepare(conn);
    conn->channel = CH_create(kind, 0, peer.fd_ref());
    check(conn->channel != nullptr, "a channel");
    for (int i = 0; i < max_server_commands && !conn->ending; ++i) {
        int32_t code = 0;
        if (S_read_command(conn, &code) != 0 || !serves(code))
            break;
        conn->command = code;
        SV_entry_point(code)(conn);
        if (conn->channel != nullptr)
            CH_flush(conn->channel);
    }
    check(!conn->ending || conn->channel == nullptr, "an ended server keeps no channel");
    S_connection_close(conn);
    std::free(conn->application_ids); /* the record's own, as the server frees it at its end */
    std::free(conn);
}

}  // namespace zylfuzz

#endif /* TESTS_FUZZ_SVR_FUZZ_COMMANDS_H */
