/*
 * tests/fuzz/svr_version_args_fuzz.cpp
 *    The server's argument reads of the version and state commands without a database: the
 *    version records, names, state ids, lock kinds, parent states and state records, and the
 *    where clauses of the two lists (99 to 117, 199 to 202), on a read-only connection. Workers
 *    that change something answer the read-only code after their reads; those that read fail
 *    without a context; every command is answered.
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

// The codes of the range that have an entry point (the state tree's removals come later).
bool version_command(int32_t code)
{
    const bool in_range = (code >= 99 && code <= 117) || (code >= 199 && code <= 202);
    return (in_range && SV_entry_point(code) != nullptr) || code == 23;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::serve_commands(kind, peer, version_command, zylfuzz::read_only_connection);
    return 0;
}
