/*
 * tests/fuzz/cl_rowlock_replies_fuzz.cpp
 *    The client's readers of the server's replies to the row-lock commands on an open
 *    connection: the failed row id of an add or removal (160, 161), the lock list with its
 *    user names (162) and the ids of one user (163).
 *
 *    Input: a selector of the channel kind (even: native socket, odd: XDR), a count k (at most
 *    4), k call selectors, then the server's bytes; the calls run one after the other on one
 *    connection. A call that fails hands out nothing; everything handed out is freed.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/clnt.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

void add(VX_CONNECTION c, bool adding)
{
    const int32_t ids[] = {1, 2};
    int32_t failed = -1;
    const int32_t rc = adding ? VX_table_add_rowlocks(c, "t", 2, ids, -1, &failed)
                              : VX_table_remove_rowlocks(c, "t", 2, ids, -1, &failed);
    if (rc == 0)
        zylfuzz::check(failed == 0, "a success names no row");
}

void list(VX_CONNECTION c)
{
    int32_t n = -1;
    int32_t* ids = nullptr;
    char** users = nullptr;
    if (VX_table_get_rowlocks(c, "t", &n, &ids, &users) != 0) {
        zylfuzz::check(n == 0 && ids == nullptr && users == nullptr,
                       "a failed list hands out nothing");
        return;
    }
    zylfuzz::check((n == 0) == (ids == nullptr) && (n == 0) == (users == nullptr),
                   "no locks, no arrays");
    for (int32_t i = 0; i < n; ++i)
        zylfuzz::check(::strnlen(users[i], VX_ROWLOCK_USER_SIZE) < VX_ROWLOCK_USER_SIZE,
                       "a user name ends inside its slot");
    VX_table_free_rowlocks_list(n, ids, users);
}

void by_user(VX_CONNECTION c)
{
    int32_t n = -1;
    int32_t* ids = nullptr;
    if (VX_table_get_rowlocks_by_user(c, "t", "u", &n, &ids) != 0) {
        zylfuzz::check(n == 0 && ids == nullptr, "a failed list hands out nothing");
        return;
    }
    zylfuzz::check((n == 0) == (ids == nullptr), "no locks, no array");
    VX_table_free_rowlocks_list(n, ids, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    const std::vector<uint8_t> calls = in.selectors(4);
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::ClientConnection open(kind, peer);
    VX_CONNECTION c = open.get();
    for (const uint8_t call : calls) {
        switch (call % 4) {
        case 0: add(c, true); break;
        case 1: add(c, false); break;
        case 2: list(c); break;
        default: by_user(c); break;
        }
    }
    return 0;
}
