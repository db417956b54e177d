/*
 * tests/fuzz/cl_admin_fuzz.cpp
 *    The client's readers of the listener's administration lists: users (502), statistics
 *    (503), layer, state, table, object and version locks (504, 505, 507, 508, 509) and the
 *    variables (506), as the VX_instance_ calls read them.
 *
 *    Input: a selector of the command, then the listener's bytes (an XDR record stream). A list
 *    that does not read hands out nothing; every list handed out is freed with its free
 *    function (under ASan a wrong block size or a missed record shows).
 */
#include <cstdint>

#include "client/clinstan.h"
#include "comm/conn.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t command = VXS_ADMIN_USERS + in.byte() % 8; /* 502 to 509 */
    zylfuzz::PeerSocket listener(in.data(), in.size());
    XDR_STREAM* stream = XDR_create(listener.fd_ref(), 1024, 2048);
    zylfuzz::check(stream != nullptr, "an XDR stream");
    void* list = nullptr;
    int32_t count = -1;
    const int32_t rc = clinstan_read_list(stream, command, &list, &count);
    if (rc != 0)
        zylfuzz::check(list == nullptr && count == 0, "a failed list hands out nothing");
    else
        zylfuzz::check(count >= 0 && (count == 0 || list != nullptr), "a list holds its count");
    if (rc == 0 && command == VXS_ADMIN_OBJECT_LOCKS && count > 0) {
        auto** locks = static_cast<VX_OBJECTLOCKINFO**>(list);
        for (int32_t i = 0; i < count; ++i)
            zylfuzz::check(locks[i]->tag[0] == 'O' && locks[i]->owner[31] == '\0',
                           "every object lock is a record with its text inside");
    }
    if (rc == 0)
        clinstan_free_list(command, list, count);
    XDR_destroy(stream, 0);
    return 0;
}
