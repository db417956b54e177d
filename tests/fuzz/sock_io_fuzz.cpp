/*
 * tests/fuzz/sock_io_fuzz.cpp
 *    The native typed reads (SO_read_<type>) that every raw channel kind shares, over a byte
 *    layer that hands out the peer's bytes.
 *
 *    Input: a count k (at most 8), k reader selectors, then the peer's bytes; the readers run
 *    one after the other on one byte layer. A read asking for more than is left fails.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "comm/sock_io.h"
#include "common/comp_ftr.h"
#include "geom/qmgeom.h"
#include "tests/fuzz/fuzz_shape.h"
#include "tests/fuzz/fuzz_support.h"

namespace typed {

void family_read_one(const SO_PORT* port, uint8_t which);
void free_filters(int16_t count, VX_FILTER* filters);
std::vector<uint8_t> written(const std::function<void(const SO_PORT*)>& write);
void read_back(const std::vector<uint8_t>& bytes, const std::function<void(const SO_PORT*)>& read);

}  // namespace typed

#define ZYL_READ(name) SO_read_##name
#define ZYL_WRITE(name) SO_write_##name
#define ZYL_READF SO_readf
#define ZYL_STREAM const SO_PORT*
#define ZYL_FREE_INDEX_DEFS SO_free_index_defs
#define ZYL_FREE_FILTERS free_filters
#include "tests/fuzz/typed_reads.inc"

void typed::free_filters(int16_t count, VX_FILTER* filters)
{
    for (int16_t i = 0; filters != nullptr && i < count; ++i) {
        if (filters[i].filter_type == VX_SHAPE_FILTER) {
            QmShapeFree(filters[i].filter.shape);
        }
    }
    std::free(filters);
}

void typed::family_read_one(const SO_PORT* port, uint8_t)
{
    VX_RELEASE release;
    SO_read_release_30(port, &release);
}

namespace {

struct Bytes {
    const uint8_t* next;
    size_t left;
};

int32_t read_bytes(void* handle, void* destination, int32_t n)
{
    auto* b = static_cast<Bytes*>(handle);
    if (n < 0 || static_cast<size_t>(n) > b->left) {
        return -1;
    }
    std::memcpy(destination, b->next, static_cast<size_t>(n));
    b->next += n;
    b->left -= static_cast<size_t>(n);
    return n;
}

int32_t write_bytes(void*, const void*, int32_t n)
{
    return n;
}

int32_t append_bytes(void* handle, const void* bytes, int32_t n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(handle);
    const auto* p = static_cast<const uint8_t*>(bytes);
    out->insert(out->end(), p, p + n);
    return n;
}

}  // namespace

std::vector<uint8_t> typed::written(const std::function<void(const SO_PORT*)>& write)
{
    std::vector<uint8_t> bytes;
    const SO_PORT port{&bytes, append_bytes, read_bytes, 1};
    write(&port);
    return bytes;
}

void typed::read_back(const std::vector<uint8_t>& bytes,
                      const std::function<void(const SO_PORT*)>& read)
{
    Bytes in{bytes.data(), bytes.size()};
    const SO_PORT port{&in, write_bytes, read_bytes, 1};
    read(&port);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const std::vector<uint8_t> selectors = in.selectors(8);
    const std::vector<uint8_t> peer = in.rest();
    Bytes bytes{peer.data(), peer.size()};
    const SO_PORT port{&bytes, write_bytes, read_bytes, 1};
    for (const uint8_t selector : selectors) {
        typed::read_one(&port, selector);
    }
    return 0;
}
