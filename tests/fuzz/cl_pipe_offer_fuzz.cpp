/*
 * tests/fuzz/cl_pipe_offer_fuzz.cpp
 *    The client's reading of the pipe login a listener's first reply offers (message 1:
 *    "variable^kind suffix").
 *
 *    Input: the listener's bytes. A suffix read is 1 to 31 characters without blanks, and a
 *    message made of it as a listener makes one offers the same suffix again.
 */
#include <cctype>
#include <cstdint>
#include <string>

#include "client/clconnect.h"
#include "comm/conn.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::PeerSocket listener(data, size);
    open_res reply{};
    if (VXS_retrieve_xdr_result(listener.fd(), &reply) != 0) {
        return 0;
    }
    reply.message1[sizeof reply.message1 - 1] = '\0';
    const std::string suffix = clconnect_offered_pipe_login(reply.message1);
    if (suffix.empty()) {
        return 0;
    }
    zylfuzz::check(suffix.size() <= 31, "a suffix fits the client's field");
    for (const char c : suffix) {
        zylfuzz::check(!std::isspace(static_cast<unsigned char>(c)), "a suffix holds no blank");
    }
    const std::string again = "LANG^5 " + suffix;
    zylfuzz::check(clconnect_offered_pipe_login(again.c_str()) == suffix,
                   "a suffix offered again reads the same");
    return 0;
}
