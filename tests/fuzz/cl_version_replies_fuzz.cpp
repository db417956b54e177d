/*
 * tests/fuzz/cl_version_replies_fuzz.cpp
 *    The client's readers of the server's replies to the state and version commands on an open
 *    connection: one state (VX_state_get_info), the state list, one version
 *    (VX_version_get_info), the version list, the lock list (VX_version_get_locks), and a
 *    created state (VX_state_create).
 *
 *    Input: a selector of the channel kind (even: native socket, odd: XDR), a count k (at most
 *    6), k call selectors, then the server's bytes; the calls run one after the other on one
 *    connection. A call that fails hands out no list; everything handed out is freed.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/clnt.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

void one_state(VX_CONNECTION c)
{
    VX_STATEINFO s = nullptr;
    if (VX_stateinfo_create(&s) != 0)
        return;
    if (VX_state_get_info(c, 3, s) == 0) {
        int32_t* ids = nullptr;
        int32_t n = 0;
        if (VX_stateinfo_get_lineage(s, &ids, &n) == 0)
            VX_stateinfo_free_lineage(n, ids);
        zylfuzz::check(VX_stateinfo_is_open(s) >= 0, "a live record");
    }
    VX_stateinfo_free(s);
}

void created_state(VX_CONNECTION c)
{
    VX_STATEINFO in = nullptr, out = nullptr;
    if (VX_stateinfo_create(&in) == 0 && VX_stateinfo_create(&out) == 0)
        VX_state_create(c, in, 0, out);
    VX_stateinfo_free(in);
    VX_stateinfo_free(out);
}

void state_list(VX_CONNECTION c)
{
    VX_STATEINFO* list = nullptr;
    int32_t n = -1;
    if (VX_state_get_info_list(c, nullptr, &list, &n) != 0) {
        zylfuzz::check(list == nullptr && n == 0, "a failed list hands out nothing");
        return;
    }
    zylfuzz::check((n == 0) == (list == nullptr), "no states, no list");
    for (int32_t i = 0; i < n; ++i) {
        int32_t* ids = nullptr;
        int32_t k = 0;
        zylfuzz::check(VX_stateinfo_get_lineage(list[i], &ids, &k) != VX_STATEINFO_NOT_INIT,
                       "every element is a live object");
        VX_stateinfo_free_lineage(k, ids);
    }
    VX_state_free_info_list(n, list);
}

void one_version(VX_CONNECTION c)
{
    VX_VERSIONINFO v = nullptr;
    if (VX_versioninfo_create(&v) != 0)
        return;
    char name[100];
    if (VX_version_get_info(c, "v", v) == 0)
        zylfuzz::check(VX_versioninfo_get_name(v, name) == 0, "a live record");
    VX_versioninfo_free(v);
}

void version_list(VX_CONNECTION c)
{
    VX_VERSIONINFO* list = nullptr;
    int32_t n = -1;
    if (VX_version_get_info_list(c, nullptr, &list, &n) != 0) {
        zylfuzz::check(list == nullptr && n == 0, "a failed list hands out nothing");
        return;
    }
    char name[100];
    for (int32_t i = 0; i < n; ++i)
        zylfuzz::check(VX_versioninfo_get_name(list[i], name) == 0,
                       "every element is a live object");
    VX_version_free_info_list(n, list);
}

void locks(VX_CONNECTION c)
{
    VX_VERSION_LOCK* l = nullptr;
    int32_t n = -1;
    if (VX_version_get_locks(c, "v", &n, &l) != 0)
        zylfuzz::check(l == nullptr && n == 0, "a failed list hands out nothing");
    VX_version_free_locks(l, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::run_calls(data, size, 6, [](VX_CONNECTION c, uint8_t call) {
        switch (call % 6) {
        case 0: one_state(c); break;
        case 1: state_list(c); break;
        case 2: one_version(c); break;
        case 3: version_list(c); break;
        case 4: locks(c); break;
        default: created_state(c); break;
        }
    });
    return 0;
}
