/*
 * tests/fuzz/cl_log_replies_fuzz.cpp
 *    The client's readers of the server's replies to the logfile commands on an open
 *    connection: a logfile record (151), the lists by owner and by table (152, 153), the id
 *    batches (158), an opening that reports its table (15, mode 2) and an envelope (36).
 *
 *    Input: a selector of the channel kind (even: native socket, odd: XDR), a count k (at most
 *    4), k call selectors, then the server's bytes; the calls run one after the other on one
 *    connection. A call that fails hands out nothing; everything handed out is freed; no id
 *    lands past the buffer asked for.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "client/clnt.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

void by_name(VX_CONNECTION c)
{
    VX_LOGINFO info = nullptr;
    zylfuzz::check(VX_loginfo_create(&info) == 0, "a record");
    if (VX_log_get_by_name(c, "u.l", info) == 0) {
        char name[VX_LOGFILE_NAME_SIZE];
        zylfuzz::check(VX_loginfo_get_name(info, name) == 0, "a record read is tagged valid");
        zylfuzz::check(::strnlen(name, sizeof name) < sizeof name, "its name ends in its field");
    }
    VX_loginfo_free(info);
}

void list(VX_CONNECTION c, bool by_table)
{
    VX_LOGINFO* records = nullptr;
    int32_t n = -1;
    const int32_t rc = by_table ? VX_log_get_by_table(c, "", "t", &records, &n)
                                : VX_log_get_by_owner(c, "u", &records, &n);
    if (rc != 0) {
        zylfuzz::check(n == 0 && records == nullptr, "a failed list hands out nothing");
        return;
    }
    zylfuzz::check((n == 0) == (records == nullptr), "no logfiles, no list");
    VX_loginfo_free_list(records, n);
}

void ids(VX_CONNECTION c)
{
    constexpr int32_t kWanted = 1500;
    auto buffer = std::make_unique<int32_t[]>(kWanted); /* the sanitizer watches its end */
    int32_t n = -1;
    VX_log_get_id_list(c, 1, kWanted, &n, buffer.get());
    zylfuzz::check(n >= 0 && n <= kWanted, "no more ids than asked");
}

void open_append(VX_CONNECTION c)
{
    char table[VX_LOGFILE_NAME_SIZE] = "";
    int32_t fd = 0;
    if (VX_log_open(c, "u.l", table, VX_LOG_APPEND, 0, &fd) == 0)
        zylfuzz::check(::strnlen(table, sizeof table) < sizeof table, "the table ends in its buffer");
}

void extent(VX_CONNECTION c)
{
    VX_ENVELOPE e{};
    double minz = 0, maxz = 0;
    VX_log_calculate_extent(c, "u.l", &e, &minz, &maxz, nullptr);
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
        switch (call % 6) {
        case 0: by_name(c); break;
        case 1: list(c, false); break;
        case 2: list(c, true); break;
        case 3: ids(c); break;
        case 4: open_append(c); break;
        default: extent(c); break;
        }
    }
    return 0;
}
