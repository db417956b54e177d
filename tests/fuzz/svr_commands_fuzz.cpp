/*
 * tests/fuzz/svr_commands_fuzz.cpp
 *    The server's side of the command loop without a database: the command codes
 *    (S_read_command) and the argument reads of the entry points of the connection's error
 *    records and of the stream records (get_connection_error, get_connection_error_string,
 *    getstream_error, delete_stream, close_stream, set_stream_spec, get_stream_spec, shutdown),
 *    the DBMS facts and services (125, 165, 166, 167, 180, 194, 203) and the DBTUNE commands
 *    (215, 216: refused before any database work, the connection having no administrator).
 *
 *    Input: a selector (even: native socket channel, odd: XDR channel), then the client's bytes.
 *    The loop runs until the bytes end, the server ends, or a code arrives that needs a
 *    database (64 commands at most, so that the unread answers stay inside the socket's
 *    buffer). A failed argument read ends the server and closes its channel.
 */
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/svr_fuzz_commands.h"
#include "vx_constants.h"

namespace {

bool served_without_database(int32_t code)
{
    switch (code) {
    case 0: case 1: case 2: case 23: case 45: case 46: case 47: case 48:
    case 125: case 165: case 166: case 167: case 180: case 194: case 203: case 215: case 216:
        return true;
    default:
        return false;
    }
}

// The stream sizes a server starts with, which commands 47 and 48 set and answer.
void set_stream_specs(SVR_CONNECTION* conn)
{
    conn->spec.min_size = 16384;
    conn->spec.max_size = 65536;
    conn->startup_spec = conn->spec;
    conn->startup_spec.max_array_size = 100;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::serve_commands(kind, peer, served_without_database, set_stream_specs);
    return 0;
}
