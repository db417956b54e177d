/*
 * tests/fuzz/svr_log_args_fuzz.cpp
 *    The server's reads of the logfile id lists without a database: descriptor, count and ids
 *    of commands 19 and 159 (read in pieces on a socket, whole in XDR) and the descriptor and
 *    maximum of command 158. The workers' database calls fail without a context, so every
 *    list is read to its end and answered.
 *
 *    Input: a selector (even: native socket channel, odd: XDR channel), then the client's
 *    bytes; the loop runs until the bytes end, the server ends, or another code arrives. A
 *    failed argument read ends the server and closes its channel.
 */
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/svr_fuzz_commands.h"

namespace {

bool id_list_command(int32_t code)
{
    return code == 19 || code == 159 || code == 158 || code == 18 || code == 23;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::serve_commands(kind, peer, id_list_command);
    return 0;
}
