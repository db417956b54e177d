/*
 * tests/fuzz/svr_query_args_fuzz.cpp
 *    The argument reads of the query commands without a database: free SQL (49), execute (50,
 *    54), blob (51), next buffer (52), layer query (53: names and construct), spatial filters
 *    (55), logfile query (56), fetch by id (57), automatic logfile (58), query with a
 *    query-information record (214), release and clock (42, 43). The connection holds no
 *    stream, so every command ends at -107 once its arguments are read.
 *
 *    Input: a selector (even: native socket channel, odd: XDR channel), then the client's bytes.
 *    The loop runs until the bytes end, the server ends, or another code arrives (64 commands
 *    at most). A failed argument read ends the server and closes its channel.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "comm/chanl_io.h"
#include "server/svr_connection.h"
#include "server/svr_entrypts.h"
#include "server/svr_main.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_constants.h"

namespace {

constexpr int kMaxCommands = 64;

bool query_command(int32_t code)
{
    return (code >= 49 && code <= 58) || code == 214 || code == 42 || code == 43 || code == 23;
}

FILE* quiet_log()
{
    static FILE* log = std::fopen("/dev/null", "w");
    return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    zylfuzz::PeerSocket peer(in.data(), in.size());
    auto* conn = static_cast<SVR_CONNECTION*>(std::calloc(1, sizeof(SVR_CONNECTION)));
    zylfuzz::check(conn != nullptr, "a connection record");
    conn->client_socket = -1;
    conn->errlog = quiet_log();
    conn->channel = CH_create(kind, 0, peer.fd_ref());
    zylfuzz::check(conn->channel != nullptr, "a channel");
    for (int i = 0; i < kMaxCommands && !conn->ending; ++i) {
        int32_t code = 0;
        if (S_read_command(conn, &code) != 0 || !query_command(code))
            break;
        conn->command = code;
        SV_entry_point(code)(conn);
        if (conn->channel != nullptr)
            CH_flush(conn->channel);
    }
    zylfuzz::check(!conn->ending || conn->channel == nullptr, "an ended server keeps no channel");
    S_connection_close(conn);
    std::free(conn);
    return 0;
}
