/*
 * tests/fuzz/conn_listener_fuzz.cpp
 *    The listener's side of a connection, before anyone is known: the framed request, the
 *    administration command, the character-set prelude and the control commands' password
 *    (and process id), read as the listener reads them from a client's socket.
 *
 *    Input: the client's bytes. Round trip: a request that decodes encodes to a frame that
 *    reads back to the same encoding (texts travel padded, and a peer's padding bytes are not
 *    kept, so the input itself is not always what is written).
 */
#include <rpc/xdr.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/conn.h"
#include "comm/xdr_io.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int32_t refuse_every_password(const char*, void*)
{
    return -93;
}

std::vector<uint8_t> encoded(req4io request)
{
    std::vector<uint8_t> area(VXS_REQUEST_AREA_SIZE + 64);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(area.data()), static_cast<u_int>(area.size()),
                  XDR_ENCODE);
    zylfuzz::check(xdr_req4io(&xdrs, &request) != 0, "a request that was read encodes");
    area.resize(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return area;
}

void check_round_trip(const req4io& request)
{
    const std::vector<uint8_t> once = encoded(request);
    std::vector<uint8_t> frame(4);
    const auto n = static_cast<uint32_t>(once.size());
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
    }
    frame.insert(frame.end(), once.begin(), once.end());
    zylfuzz::PeerSocket peer(frame.data(), frame.size());
    req4io back{};
    zylfuzz::check(VXS_read_xdr_request(peer.fd(), &back) == 0, "an encoded request reads");
    zylfuzz::check_same(encoded(back), once, "a request reads back to the same encoding");
}

bool has_prelude(int32_t command)
{
    return command == VXS_ADMIN_STATUS || command == VXS_ADMIN_CONFIGURATION ||
           command == VXS_ADMIN_USERS || command == VXS_ADMIN_VARIABLES;
}

bool is_control(int32_t command)
{
    return (command >= VXS_ADMIN_CONTROL_FIRST && command <= VXS_ADMIN_CONTROL_LAST) ||
           command == VXS_ADMIN_REMOTE_START;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::PeerSocket client(data, size);
    req4io request{};
    if (VXS_read_xdr_request(client.fd(), &request) != 0) {
        return 0;
    }
    check_round_trip(request);
    int32_t command = 0;
    if (request.request_id != VXS_ADMIN_REQUEST ||
        VXS_get_admin_command(client.fd(), &command) != 0) {
        return 0;
    }
    int fd = client.fd();
    XDR_STREAM* stream = XDR_create(&fd, 1024, 2048);
    zylfuzz::check(stream != nullptr, "an XDR stream on the client's socket");
    if (has_prelude(command)) {
        char value[64];
        std::memset(value, 0x55, sizeof value);
        if (VXS_admin_send_codepage_request(stream, "ZYL_SQLCHARSET", value, sizeof value) == 0) {
            zylfuzz::check(std::memchr(value, '\0', sizeof value) != nullptr,
                           "the character set answer is a text of its field");
        }
    } else if (is_control(command)) {
        VXS_ADMIN_AUTH auth{-1, refuse_every_password, nullptr};
        int32_t process_id = 0;
        VXS_admin_send_result(stream, VXS_admin_read_control(stream, command, &auth, &process_id));
    }
    XDR_destroy(stream, 0);
    return 0;
}
