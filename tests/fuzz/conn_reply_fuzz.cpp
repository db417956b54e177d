/*
 * tests/fuzz/conn_reply_fuzz.cpp
 *    The client's reading of the listener's connect reply (either generation's form).
 *
 *    Input: the listener's bytes. Round trip: a reply that reads encodes in the current form to
 *    a frame that reads back to the same encoding.
 */
#include <rpc/xdr.h>

#include <cstdint>
#include <vector>

#include "comm/conn.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> framed(open_res reply)
{
    std::vector<uint8_t> area(4 + VXS_REPLY_AREA_SIZE + 64);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(area.data()) + 4,
                  static_cast<u_int>(area.size() - 4), XDR_ENCODE);
    zylfuzz::check(xdr_open_res(&xdrs, &reply) != 0, "a reply that was read encodes");
    const u_int n = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    for (int i = 0; i < 4; ++i) {
        area[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
    }
    area.resize(4 + n);
    return area;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::PeerSocket listener(data, size);
    open_res reply{};
    if (VXS_retrieve_xdr_result(listener.fd(), &reply) != 0) {
        return 0;
    }
    const std::vector<uint8_t> once = framed(reply);
    zylfuzz::PeerSocket again(once.data(), once.size());
    open_res back{};
    zylfuzz::check(VXS_retrieve_xdr_result(again.fd(), &back) == 0, "an encoded reply reads");
    zylfuzz::check_same(framed(back), once, "a reply reads back to the same encoding");
    return 0;
}
