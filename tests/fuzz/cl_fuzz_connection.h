/*
 * tests/fuzz/cl_fuzz_connection.h
 *    The client targets' connection: a record open on the reader's socket as a connect leaves
 *    it (the channel of the chosen kind, on the connection list), taken off the list and
 *    destroyed at the end of the run.
 */
#ifndef TESTS_FUZZ_CL_FUZZ_CONNECTION_H
#define TESTS_FUZZ_CL_FUZZ_CONNECTION_H

#include <cstdint>

#include "client/clnt.h"
#include "tests/fuzz/fuzz_support.h"

namespace zylfuzz {

class ClientConnection {
public:
    ClientConnection(int32_t kind, const PeerSocket& peer) : c_(connection_allocate())
    {
        check(c_ != nullptr, "a connection record");
        c_->use_xdr = kind == CH_XDR;
        c_->channel = CH_create(kind, 0, peer.fd_ref());
        check(c_->channel != nullptr && connection_list_add(c_) == 0, "an open connection");
    }
    ~ClientConnection()
    {
        connection_list_remove(c_);
        connection_destroy(c_); // frees stream records without any command
    }
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;
    VX_CONNECTION get() const { return c_; }
    VX_CONNECTION operator->() const { return c_; }

private:
    VX_CONNECTION c_;
};

}  // namespace zylfuzz

#endif /* TESTS_FUZZ_CL_FUZZ_CONNECTION_H */
