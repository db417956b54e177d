/*
 * tests/fuzz/old_lineage_fuzz.cpp
 *    The readers of a lineage that an older states table kept in its row (a database value):
 *    the size test that the old-lineage scan makes before it grows its buffer, and the decoder
 *    of the ids. A value the decoder accepts has a size within its bytes, holds exactly the
 *    ids its count names, and its ids encode and decode to the same bytes and ids.
 *
 *    Input: the lineage length (4 bytes, big-endian), then the stored value.
 */
#include <cstdint>
#include <vector>

#include "common/comp_ftr.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbversions_io.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

/* A lineage value of ids: the varLONG byte count, then the ids. */
std::vector<uint8_t> encode(const std::vector<int32_t>& ids)
{
    const int32_t bytes = VXS_size_varLONG_array(ids.data(), static_cast<int32_t>(ids.size()));
    std::vector<uint8_t> out(static_cast<size_t>(bytes) + 5);
    unsigned char* at = VXS_encode_varLONG(bytes, out.data());
    zylfuzz::check(at != nullptr, "a byte count encodes");
    for (int32_t id : ids) {
        at = VXS_encode_varLONG(id, at);
        zylfuzz::check(at != nullptr, "a decoded id encodes");
    }
    out.resize(static_cast<size_t>(at - out.data()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t count = in.i32();
    const std::vector<uint8_t> value = in.rest();
    const size_t head = value.size() < 8 ? value.size() : 8; /* the scan's first read */
    size_t whole = 0;
    const int sized = db_old_lineage_size(value.data(), head, value.size(), &whole);
    if (sized == 0)
        zylfuzz::check(whole >= 1 && whole <= value.size(), "the size lies within the value");
    std::vector<int32_t> ids;
    if (db_decode_old_lineage(value.data(), value.size(), count, &ids) != 0) {
        zylfuzz::check(ids.empty(), "a refused lineage hands out no ids");
        return 0;
    }
    zylfuzz::check(sized == 0, "a lineage that decodes has its size");
    zylfuzz::check(ids.size() == static_cast<size_t>(count), "as many ids as the count names");
    const std::vector<uint8_t> first = encode(ids);
    std::vector<int32_t> again;
    zylfuzz::check(db_decode_old_lineage(first.data(), first.size(), count, &again) == 0,
                   "the encoded ids decode");
    zylfuzz::check(again == ids, "the same ids after the round trip");
    zylfuzz::check_same(encode(again), first, "the two encodings agree");
    size_t encoded_size = 0;
    zylfuzz::check(db_old_lineage_size(first.data(), first.size() < 8 ? first.size() : 8,
                                       first.size(), &encoded_size) == 0 &&
                       encoded_size == first.size(),
                   "an encoded lineage is sized whole");
    return 0;
}
