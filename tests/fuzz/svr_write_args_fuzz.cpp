/*
 * tests/fuzz/svr_write_args_fuzz.cpp
 *    The argument reads of the write commands without a database: InsertTable (59),
 *    UpdateTable (61), SetRow (64), UpdateRow (65), DeleteRow (66), SetWriteMode (67),
 *    FlushBufferedWrites (68), StreamSetState (119), StreamDeleteByIds (121), StreamDeleteWhere
 *    (122) and UpdateOrdered (204). The connection holds no stream, so every command ends at
 *    -107 once its arguments are read, or earlier at the code of a refused argument (-12, -66).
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

bool write_command(int32_t code)
{
    switch (code) {
    case 59: case 61: case 64: case 65: case 66: case 67: case 68:
    case 119: case 121: case 122: case 204: case 23:
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::serve_commands(kind, peer, write_command);
    return 0;
}
