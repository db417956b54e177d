/*
 * tests/fuzz/svr_raster_args_fuzz.cpp
 *    The server's argument reads of the band and raster commands without a database: the band
 *    record, alter mask, colour-map block, bin function, bin count and breaks of an alter
 *    (137), the band and colour map of a create (138), the raster of a create (142) and the
 *    ids of deletes, attaches and detaches (139, 143, 145, 146), on a read-only connection,
 *    which answers each command after its reads without any database work.
 *
 *    Input: a selector (even: native socket channel, odd: XDR channel), then the client's
 *    bytes; the loop runs until the bytes end, the server ends, or another code arrives. A
 *    failed argument read ends the server and closes its channel.
 */
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/svr_fuzz_commands.h"
#include "vx_codes.h"

namespace {

bool raster_command(int32_t code)
{
    return code == 137 || code == 138 || code == 139 || code == 142 || code == 143 || code == 145 ||
           code == 146 || code == 23;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::serve_commands(kind, peer, raster_command, zylfuzz::read_only_connection);
    return 0;
}
