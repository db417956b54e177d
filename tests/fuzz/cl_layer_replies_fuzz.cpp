/*
 * tests/fuzz/cl_layer_replies_fuzz.cpp
 *    The client's readers of the server's replies to the layer commands on an open connection:
 *    the layer list with its stamp (VX_layer_get_info_list), one layer (VX_layer_get_info_by_id),
 *    the locks on a layer (VX_layer_get_locks), the naming of shape attributes with its
 *    templates and the one-attribute answer (VX_layer_shape_attribute_name), the statistics
 *    (VX_layer_get_statistics) and the envelope (VX_layer_calculate_extent).
 *
 *    Input: a selector of the channel kind (even: native socket, odd: XDR), a count k (at most
 *    6), k call selectors, then the server's bytes; the calls run one after the other on one
 *    connection. A call that fails hands out no list; every list handed out is freed.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/clnt.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

void layer_list(VX_CONNECTION c)
{
    VX_LAYERINFO* list = nullptr;
    int32_t count = 0;
    if (VX_layer_get_info_list(c, &list, &count) != 0) {
        zylfuzz::check(count == 0, "a failed list counts nothing");
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        zylfuzz::check(list[i]->coordref != nullptr, "every listed layer has its reference");
    VX_layer_free_info_list(count, list);
}

void layer_by_id(VX_CONNECTION c)
{
    VX_LAYERINFO layer = nullptr;
    zylfuzz::check(VX_layerinfo_create(nullptr, &layer) == 0, "a layer record");
    if (VX_layer_get_info_by_id(c, 1, layer) == 0)
        zylfuzz::check(::strnlen(layer->table_name, sizeof layer->table_name) <
                           sizeof layer->table_name,
                       "a table name ends inside its field");
    VX_layerinfo_free(layer);
}

void locks(VX_CONNECTION c)
{
    int32_t n = -1;
    VX_LAYER_LOCKS* list = nullptr;
    if (VX_layer_get_locks(c, "t", "shape", &n, &list) != 0) {
        zylfuzz::check(list == nullptr, "a failed lock list hands out nothing");
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        zylfuzz::check(::strnlen(list[i].username, sizeof list[i].username) <
                           sizeof list[i].username,
                       "a user name ends inside its field");
    VX_layer_free_locks(list);
}

void attribute_name(VX_CONNECTION c, uint8_t code)
{
    char name[226];
    if (VX_layer_shape_attribute_name(c, "t", "shape", code % 14, name) == 0)
        zylfuzz::check(::strnlen(name, sizeof name) < sizeof name, "a name ends inside its buffer");
}

void statistics(VX_CONNECTION c)
{
    VX_LAYER_STATS stats;
    VX_layer_get_statistics(c, "t", "shape", &stats);
}

void extent(VX_CONNECTION c)
{
    VX_ENVELOPE e;
    double minz = 0, maxz = 0;
    VX_layer_calculate_extent(c, "t", "shape", 0, &e, &minz, &maxz, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    const std::vector<uint8_t> calls = in.selectors(6);
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::ClientConnection open(kind, peer);
    VX_CONNECTION c = open.get();
    c->release.release = 81100;
    std::strcpy(c->release.desc, "fuzz (SQL Server on PostgreSQL)");
    for (const uint8_t call : calls) {
        switch (call % 6) {
        case 0: layer_list(c); break;
        case 1: layer_by_id(c); break;
        case 2: locks(c); break;
        case 3: attribute_name(c, call / 6); break;
        case 4: statistics(c); break;
        default: extent(c); break;
        }
    }
    return 0;
}
