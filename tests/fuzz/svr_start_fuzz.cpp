/*
 * tests/fuzz/svr_start_fuzz.cpp
 *    What a starting server and its parent read from each other's pipe: the start values the
 *    server reads (svr_read_start_values, with or without the eight further values of a direct
 *    connect) and the report the parent reads back (svr_read_report).
 *
 *    Input: a selector (0 start values, 1 start values of a direct connect, 2 the report), then
 *    the bytes of the pipe. Every text read must end inside its buffer; start values that read
 *    re-encode to bytes that read back to the same encoding.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "server/svr_comm.h"
#include "server/svr_main.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void check_text(const char* text, size_t size, const char* what)
{
    zylfuzz::check(::strnlen(text, size) < size, what);
}

/* The server's record for its messages: they go to /dev/null, not into the run's output. */
SVR_CONNECTION* quiet_connection()
{
    static SVR_CONNECTION conn = [] {
        SVR_CONNECTION c{};
        c.errlog = std::fopen("/dev/null", "w");
        return c;
    }();
    return &conn;
}

std::vector<uint8_t> encoded(const SVR_START_PARAMS& p, int32_t direct)
{
    return zylfuzz::sent_through_socket([&](int fd) {
        zylfuzz::check(svr_write_start_values(fd, &p, direct) == 0, "write the start values");
    });
}

void start_values(const std::vector<uint8_t>& pipe, int32_t direct)
{
    auto p = std::make_unique<SVR_START_PARAMS>();
    {
        zylfuzz::PeerSocket peer(pipe.data(), pipe.size());
        if (svr_read_start_values(quiet_connection(), peer.fd(), direct, p.get()) != 0)
            return;
    }
    check_text(p->password, sizeof p->password, "password ends inside its buffer");
    check_text(p->home, sizeof p->home, "home ends inside its buffer");
    check_text(p->logs, sizeof p->logs, "logs ends inside its buffer");
    check_text(p->tmp, sizeof p->tmp, "tmp ends inside its buffer");
    check_text(p->admin_schema, sizeof p->admin_schema, "schema ends inside its buffer");
    const std::vector<uint8_t> first = encoded(*p, direct);
    auto again = std::make_unique<SVR_START_PARAMS>();
    zylfuzz::PeerSocket peer(first.data(), first.size());
    zylfuzz::check(svr_read_start_values(quiet_connection(), peer.fd(), direct, again.get()) == 0,
                   "re-encoded start values read back");
    zylfuzz::check_same(first, encoded(*again, direct), "start values re-encode the same");
}

void report(const std::vector<uint8_t>& pipe)
{
    auto r = std::make_unique<SVR_REPORT>();
    zylfuzz::PeerSocket peer(pipe.data(), pipe.size());
    if (svr_read_report(peer.fd(), r.get()) != 0)
        return;
    check_text(r->user, sizeof r->user, "user ends inside its buffer");
    check_text(r->message1, sizeof r->message1, "first message ends inside its buffer");
    check_text(r->message2, sizeof r->message2, "second message ends inside its buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t which = in.byte() % 3;
    const std::vector<uint8_t> pipe = in.rest();
    if (which == 2)
        report(pipe);
    else
        start_values(pipe, which);
    return 0;
}
