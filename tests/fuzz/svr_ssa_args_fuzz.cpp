/*
 * tests/fuzz/svr_ssa_args_fuzz.cpp
 *    The server's reading of the plug-in commands without a database: command 126's stream
 *    id, kind, input descriptions and the inputs by their types (blobs, the shape exchange and
 *    compressed shapes), the library name and the shape inputs' coordinate references with
 *    their rebuilding; 127's name and filter text; 128's stream id. No stream exists, so every
 *    request that is read whole is answered -107 and nothing is loaded.
 *
 *    Input: a selector (even: native socket channel, odd: XDR channel), then the client's
 *    bytes; the loop runs until the bytes end, the server ends, or another code arrives. A
 *    description that cannot be read past ends the server and closes its channel.
 */
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/svr_fuzz_commands.h"

namespace {

bool plugin_command(int32_t code)
{
    return code == 126 || code == 127 || code == 128 || code == 23;
}

void blob_limit(SVR_CONNECTION* conn)
{
    conn->max_blob_size = 1 << 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::serve_commands(kind, peer, plugin_command, blob_limit);
    return 0;
}
