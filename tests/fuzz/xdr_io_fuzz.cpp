/*
 * tests/fuzz/xdr_io_fuzz.cpp
 *    The typed reads of the XDR channel kind (XDR_read_<type>) over a socket: record marks,
 *    fragments and values as a peer sends them.
 *
 *    Input: a count k (at most 8), k reader selectors, then the peer's bytes; the readers run
 *    one after the other on one stream, as a dialogue reads them. The round trips of the record
 *    encodings are the XDR filter target's (xdr_filters_fuzz.cpp).
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "comm/xdr_io.h"
#include "common/comp_ftr.h"
#include "geom/qmgeom.h"
#include "tests/fuzz/fuzz_shape.h"
#include "tests/fuzz/fuzz_support.h"

namespace typed {

void family_read_one(XDR_STREAM* stream, uint8_t which);

/* What a writer puts on an XDR stream, as the peer receives it. */
std::vector<uint8_t> written(const std::function<void(XDR_STREAM*)>& write)
{
    return zylfuzz::sent_through_socket([&](int fd) {
        XDR_STREAM* out = XDR_create(&fd, 4096, 8192);
        zylfuzz::check(out != nullptr, "an XDR stream");
        write(out);
        XDR_destroy(out, 1);
    });
}

void read_back(const std::vector<uint8_t>& bytes, const std::function<void(XDR_STREAM*)>& read)
{
    zylfuzz::PeerSocket peer(bytes.data(), bytes.size());
    int fd = peer.fd();
    XDR_STREAM* in = XDR_create(&fd, 4096, 8192);
    zylfuzz::check(in != nullptr, "an XDR stream");
    read(in);
    XDR_destroy(in, 0);
}

}  // namespace typed

#define ZYL_READ(name) XDR_read_##name
#define ZYL_WRITE(name) XDR_write_##name
#define ZYL_READF XDR_readf
#define ZYL_STREAM XDR_STREAM*
#define ZYL_FREE_INDEX_DEFS XDR_free_index_defs
#define ZYL_FREE_FILTERS XDR_free_filter_array
#include "tests/fuzz/typed_reads.inc"

void typed::family_read_one(XDR_STREAM* stream, uint8_t which)
{
    switch (which) {
    case 60: {
        char* text = nullptr;
        if (XDR_read_bounded_dynamic_string(stream, &text, 40) != 0) {
            zylfuzz::check(text == nullptr, "a failed bounded string hands nothing out");
        }
        zylfuzz::check(text == nullptr || std::strlen(text) < 40, "a bounded string inside its bound");
        std::free(text);
        break;
    }
    case 61: {
        VX_SQL_CONSTRUCT v{};
        if (XDR_read_construct_30(stream, &v) != 0) {
            zylfuzz::check(v.tables == nullptr && v.where == nullptr, "a failed construct hands nothing out");
        }
        free_construct(v);
        break;
    }
    case 62: {
        VX_INSTANCE_CONFIG config;
        VX_INSTANCE_STATUS status;
        VX_INSTANCE_USER user;
        VX_INSTANCE_STATS stats;
        XDR_read_vx_instance_config(stream, &config);
        XDR_read_vx_instance_config_801(stream, &config);
        XDR_read_vx_instance_config_30(stream, &config);
        XDR_read_vx_instance_status(stream, &status);
        XDR_read_vx_instance_user(stream, &user);
        XDR_read_vx_instance_stats(stream, &stats);
        break;
    }
    default: {
        VX_INSTANCE_LOCK lock;
        VX_INSTANCE_STATE_LOCK state_lock;
        VX_INSTANCE_TABLE_LOCK table_lock;
        VX_INSTANCE_VERSION_LOCK version_lock;
        MESSAGE message;
        REQUEST request;
        XDR_read_vx_instance_lock(stream, &lock);
        XDR_read_vx_instance_state_lock(stream, &state_lock);
        XDR_read_vx_instance_table_lock(stream, &table_lock);
        XDR_read_vx_instance_version_lock(stream, &version_lock);
        XDR_read_message(stream, &message);
        XDR_read_request(stream, &request);
    }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const std::vector<uint8_t> selectors = in.selectors(8);
    zylfuzz::PeerSocket peer(in.data(), in.size());
    int fd = peer.fd();
    XDR_STREAM* stream = XDR_create(&fd, 4096, 8192);
    zylfuzz::check(stream != nullptr, "an XDR stream");
    for (const uint8_t selector : selectors) {
        typed::read_one(stream, selector);
    }
    XDR_destroy(stream, 0);
    return 0;
}
