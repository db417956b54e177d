/*
 * tests/fuzz/cl_registration_replies_fuzz.cpp
 *    The client's readers of the server's replies to the registration and statistics commands
 *    on an open connection: one registration (VX_registration_get_info), the registration list
 *    (VX_registration_get_info_list), the dependent tables and the column statistics with their
 *    distinct values (VX_table_calculate_stats).
 *
 *    Input: a selector of the channel kind (even: native socket, odd: XDR), a count k (at most
 *    6), k call selectors, then the server's bytes; the calls run one after the other on one
 *    connection. A call that fails hands out no list; everything handed out is freed.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/clnt.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

void one(VX_CONNECTION c)
{
    VX_REGINFO r = nullptr;
    if (VX_reginfo_create(&r) != 0)
        return;
    if (VX_registration_get_info(c, "t", r) == 0)
        zylfuzz::check(VX_reginfo_is_view(r) == (r->object_flags & 0x80), "a live record");
    VX_reginfo_free(r);
}

void list(VX_CONNECTION c)
{
    VX_REGINFO* regs = nullptr;
    int32_t n = -1;
    if (VX_registration_get_info_list(c, &regs, &n) != 0) {
        zylfuzz::check(regs == nullptr && n == 0, "a failed list hands out nothing");
        return;
    }
    zylfuzz::check((n == 0) == (regs == nullptr), "no registrations, no list");
    for (int32_t i = 0; i < n; ++i) {
        int32_t id = 0;
        zylfuzz::check(VX_reginfo_get_id(regs[i], &id) == 0, "every element is a live object");
    }
    VX_registration_free_info_list(n, regs);
}

void dependents(VX_CONNECTION c)
{
    char** names = nullptr;
    int32_t n = -1;
    if (VX_registration_get_dependent_tables(c, "t", &names, &n) != 0)
        zylfuzz::check(names == nullptr && n == 0, "a failed list hands out nothing");
    VX_registration_free_dependent_tables(names, &n);
}

void stats(VX_CONNECTION c, int32_t mask)
{
    char table[] = "t";
    char* tables[1] = {table};
    VX_SQL_CONSTRUCT construct{1, tables, nullptr};
    VX_STATS* s = nullptr;
    VX_table_calculate_stats(c, "c", mask, &construct, 0, &s);
    VX_table_free_stats(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::run_calls(data, size, 6, [](VX_CONNECTION c, uint8_t call) {
        switch (call % 5) {
        case 0: one(c); break;
        case 1: list(c); break;
        case 2: dependents(c); break;
        case 3: stats(c, 0x3f); break;
        default: stats(c, 0x20); break;
        }
    });
    return 0;
}
