/*
 * tests/fuzz/cl_catalogue_replies_fuzz.cpp
 *    The client's readers of the server's replies to the catalogue-object commands on an open
 *    connection: a spatial reference (171) and the equal one of a create (169), the
 *    spatial-reference list (172), the metadata lists (177, 179) and record (178), and the
 *    object-lock list (198), a locator (186), the locator list (188) and a table's locator ids
 *    (98), each of which allocates by a count the server sends.
 *
 *    Input: a selector of the channel kind (even: native socket, odd: XDR), a count k (at most
 *    4), k call selectors, then the server's bytes; the calls run one after the other on one
 *    connection. A call that fails hands out nothing; everything handed out is freed.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/clnt.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

void sref(VX_CONNECTION c, bool create)
{
    VX_SPATIALREFINFO r = nullptr;
    if (VX_spatialrefinfo_create(&r) != 0)
        return;
    const int32_t rc = create ? VX_spatialref_create(c, r) : VX_spatialref_get_info(c, 1, r);
    if (rc == 0 || rc == VX_SPATIALREF_EXISTS) {
        char text[VX_SPATIALREF_AUTH_NAME_SIZE];
        zylfuzz::check(VX_spatialrefinfo_get_auth_name(r, text) == 0, "a record stays valid");
        zylfuzz::check(::strnlen(text, sizeof text) < sizeof text, "its texts end in their fields");
    }
    VX_spatialrefinfo_free(r);
}

void sref_list(VX_CONNECTION c)
{
    VX_SPATIALREFINFO* list = nullptr;
    int32_t n = -1;
    if (VX_spatialref_get_info_list(c, &list, &n) != 0) {
        zylfuzz::check(n == 0 && list == nullptr, "a failed list hands out nothing");
        return;
    }
    zylfuzz::check((n == 0) == (list == nullptr), "no entries, no list");
    VX_spatialref_free_info_list(n, list);
}

void metadata_list(VX_CONNECTION c, bool by_table)
{
    VX_METADATA** list = nullptr;
    int32_t n = -1;
    const int32_t rc = by_table ? VX_table_metadata_get_info_list(c, "t", &list, &n)
                                : VX_metadata_get_info_list(c, nullptr, &list, &n);
    if (rc != 0) {
        zylfuzz::check(n == 0 && list == nullptr, "a failed list hands out nothing");
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        char value[255];
        zylfuzz::check(VX_metadatainfo_get_value(list[i], value) == 0, "records are valid");
    }
    VX_metadata_free_info_list(n, list);
}

void metadata_record(VX_CONNECTION c)
{
    VX_METADATA* m = nullptr;
    if (VX_metadatainfo_create(&m) != 0)
        return;
    VX_metadata_get_info_by_id(c, 3, m);
    VX_metadatainfo_free(m);
}

void lock_list(VX_CONNECTION c)
{
    VX_OBJECTLOCKINFO** list = nullptr;
    int32_t n = -1;
    const int32_t rc = VX_objectlock_get_list(c, nullptr, &list, &n);
    if (rc != 0 || n <= 0) {
        zylfuzz::check(list == nullptr, "no list handed out");
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        char owner[32];
        int32_t pid = 0;
        zylfuzz::check(VX_objectlockinfo_get_owner(list[i], owner, &pid) == 0, "records are valid");
    }
    VX_objectlock_free_list(n, list);
}

void locator(VX_CONNECTION c)
{
    VX_LOCATORINFO* l = nullptr;
    if (VX_locatorinfo_create(&l) != 0)
        return;
    if (VX_locator_get_info(c, "u.l", l) == 0)
        for (int32_t i = 0; i < l->num_properties; ++i)
            zylfuzz::check(::strnlen(l->values[i], 256) < 256, "values end in their slots");
    VX_locatorinfo_free(l);
}

void locator_list(VX_CONNECTION c, bool of_table)
{
    VX_LOCATORINFO** list = nullptr;
    int32_t n = -1;
    const int32_t rc = of_table ? VX_table_get_locator_list(c, "t", &list, &n)
                                : VX_locator_get_info_list(c, nullptr, &list, &n);
    if (rc != 0) {
        zylfuzz::check(list == nullptr, "a failed list hands out nothing");
        return;
    }
    VX_locator_free_info_list(n, list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    const std::vector<uint8_t> calls = in.selectors(4);
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::ClientConnection open(kind, peer);
    VX_CONNECTION c = open.get();
    for (const uint8_t call : calls) {
        switch (call % 10) {
        case 0: sref(c, false); break;
        case 1: sref(c, true); break;
        case 2: sref_list(c); break;
        case 3: metadata_list(c, true); break;
        case 4: metadata_list(c, false); break;
        case 5: metadata_record(c); break;
        case 6: lock_list(c); break;
        case 7: locator(c); break;
        case 8: locator_list(c, false); break;
        default: locator_list(c, true); break;
        }
    }
    return 0;
}
