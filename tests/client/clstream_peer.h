/*
 * tests/client/clstream_peer.h
 *    A client connection whose channel ends at a scripted peer in the test: the peer thread
 *    reads commands as a server would and answers with the handlers the test gives (commands
 *    44 to 46 and 23 have default handlers), so the stream calls are tested exchange by
 *    exchange, natively and in XDR.
 */
#ifndef TESTS_CLIENT_CLSTREAM_PEER_H
#define TESTS_CLIENT_CLSTREAM_PEER_H

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/clnt.h"
#include "client/clstream.h"
#include "comm/chanl_io.h"
#include "common/rowtrans.h"
#include "common/strm_buf.h"
#include "vx_constants.h"
#include "vx_stream.h"

namespace clpeer {

using Handler = std::function<void(CHANLSYS*)>;

inline VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size = 0,
                            int16_t row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE)
{
    VX_COLUMN_DEF c{};
    std::strncpy(c.column_name, name, sizeof c.column_name - 1);
    c.zyl_type = type;
    c.size = size;
    c.nulls_allowed = 1;
    c.row_id_type = row_id_type;
    return c;
}

inline int32_t read_long(CHANLSYS* ch)
{
    int32_t v = 0;
    EXPECT_EQ(CH_read_long(ch, &v), 0);
    return v;
}

inline int16_t read_short(CHANLSYS* ch)
{
    int16_t v = 0;
    EXPECT_EQ(CH_read_short(ch, &v), 0);
    return v;
}

inline std::string read_dynamic(CHANLSYS* ch)
{
    char* text = nullptr;
    EXPECT_EQ(CH_read_dynamic_string(ch, &text), 0);
    std::string s = text != nullptr ? text : "";
    free(text);
    return s;
}

inline std::vector<std::string> read_names(CHANLSYS* ch)
{
    const int16_t n = read_short(ch);
    std::vector<std::string> names;
    for (int16_t i = 0; i < n; ++i)
        names.push_back(read_dynamic(ch));
    return names;
}

inline void reply(CHANLSYS* ch, int32_t code)
{
    EXPECT_EQ(CH_write_long(ch, code), 0);
    EXPECT_EQ(CH_flush(ch), 0);
}

/* The column description of a layer query or a write set-up: definitions, then per shape
   column its eflags and reference. */
inline void write_columns(CHANLSYS* ch, const std::vector<VX_COLUMN_DEF>& columns, int32_t eflags,
                          const COORDREF* ref)
{
    EXPECT_EQ(CH_write_column_def(ch, static_cast<int16_t>(columns.size()), columns.data()), 0);
    for (const VX_COLUMN_DEF& c : columns) {
        if (c.zyl_type == VX_SHAPE_TYPE) {
            EXPECT_EQ(CH_write_long(ch, eflags), 0);
            EXPECT_EQ(CH_write_coordref(ch, ref), 0);
        }
    }
    EXPECT_EQ(CH_flush(ch), 0);
}

/* The peer and the client connection whose channel ends at it. */
class Peer {
  public:
    explicit Peer(int32_t kind, int32_t pool_size = 3, int32_t max_size = 8192)
        : kind_(kind), max_size_(max_size)
    {
        int fds[2] = {-1, -1};
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        peer_fd_ = fds[1];
        connection = connection_allocate();
        connection->socket = fds[0];
        connection->channel = CH_create(kind, 0, &connection->socket);
        connection->use_xdr = kind == CH_XDR ? 1 : 0;
        connection->max_blob_size = 1 << 20;
        connection->stream_pool_size = pool_size;
        connection->release.release = 81100;
        EXPECT_EQ(connection_list_add(connection), 0);
        channel_ = CH_create(kind, 0, &peer_fd_);
        on(44, [this](CHANLSYS* ch) {
            reply(ch, ++next_id_);
            EXPECT_EQ(CH_write_long(ch, 0), 0);
            EXPECT_EQ(CH_write_long(ch, max_size_), 0);
            EXPECT_EQ(CH_write_long(ch, 0), 0);
            EXPECT_EQ(CH_write_long(ch, 4096), 0);
            EXPECT_EQ(CH_flush(ch), 0);
        });
        on(45, [](CHANLSYS* ch) {
            read_long(ch);
            reply(ch, 0);
        });
        on(46, [](CHANLSYS* ch) {
            read_long(ch);
            read_long(ch);
            reply(ch, 0);
        });
    }
    ~Peer()
    {
        if (connection != nullptr)
            free_connection();
        CH_destroy(channel_);
        close(peer_fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void on(int32_t code, Handler handler) { handlers_[code] = std::move(handler); }

    /* Runs the peer until command 23 or the end of the channel. */
    void start()
    {
        thread_ = std::thread([this] {
            for (;;) {
                int32_t code = -1;
                if (CH_read_command(channel_, &code) != 0)
                    return;
                {
                    std::lock_guard<std::mutex> hold(mutex_);
                    commands_.push_back(code);
                }
                if (code == 23)
                    return;
                auto found = handlers_.find(code);
                if (found == handlers_.end()) {
                    ADD_FAILURE() << "unexpected command " << code;
                    return;
                }
                found->second(channel_);
            }
        });
    }

    /* Frees the client connection (streams released, command 23) and joins the peer. */
    void free_connection()
    {
        VX_connection_free(connection);
        connection = nullptr;
        if (thread_.joinable())
            thread_.join();
    }

    /* How often `code` has arrived so far. */
    int count(int32_t code)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        int n = 0;
        for (int32_t c : commands_)
            n += c == code;
        return n;
    }

    int32_t kind() const { return kind_; }
    int32_t encoding() const { return kind_ == CH_XDR ? SB_ENCODING_XDR : 0; }
    int32_t max_size() const { return max_size_; }

    VX_CONNECTION connection = nullptr;

  private:
    int32_t kind_;
    int32_t max_size_;
    int peer_fd_ = -1;
    CHANLSYS* channel_ = nullptr;
    std::map<int32_t, Handler> handlers_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int32_t> commands_;
    std::atomic<int32_t> next_id_{0};
};

} // namespace clpeer

#endif /* TESTS_CLIENT_CLSTREAM_PEER_H */
