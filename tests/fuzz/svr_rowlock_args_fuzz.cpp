/*
 * tests/fuzz/svr_rowlock_args_fuzz.cpp
 *    The server's argument reads of the row-lock commands without a database: the table,
 *    count, row-id array and state of an add or removal (160, 161) and the stream id and mask
 *    of a stream's row-locking flags (164), on a read-only connection, which answers each
 *    command after its reads without any database work.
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

bool row_lock_command(int32_t code)
{
    return code == 160 || code == 161 || code == 164 || code == 23;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::serve_commands(kind, peer, row_lock_command, zylfuzz::read_only_connection);
    return 0;
}
