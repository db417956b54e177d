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

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/svr_fuzz_commands.h"
#include "vx_constants.h"

namespace {

bool query_command(int32_t code)
{
    return (code >= 49 && code <= 58) || code == 214 || code == 42 || code == 43 || code == 23;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::serve_commands(kind, peer, query_command);
    return 0;
}
