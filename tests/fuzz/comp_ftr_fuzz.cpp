/*
 * tests/fuzz/comp_ftr_fuzz.cpp
 *    The compressed-feature decoder on bytes from a peer or a table.
 *
 *    Input: point count (2 bytes), a switch byte (bit 0 geometry only, bit 1 the shape has an
 *    annotation record, bit 2 a CAD record), the entity byte, then the buffer.
 *    Round trip: a buffer that decodes re-encodes, and that encoding decodes to the same points
 *    and encodes again to the same bytes (the input itself may hold non-minimal varLONGs, unused
 *    header bytes and bytes after what its flags announce, which the encoder never writes).
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/anno.h"
#include "common/comp_ftr.h"
#include "geom/qmgeom.h"
#include "tests/fuzz/fuzz_shape.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int32_t every_part = 0x10000 | 0x80000 | 0x200000 | 0x400000;

using Shape = zylfuzz::FeatureShape;

CAD_STRUCT* empty_cad()
{
    auto* cad = static_cast<CAD_STRUCT*>(std::calloc(1, sizeof(CAD_STRUCT)));
    std::memcpy(cad->tag, "CaD", 4);
    return cad;
}

/* Loads bytes as the shape's buffer of exactly their size and decodes them. */
int32_t decode(Shape& shape, const std::vector<uint8_t>& bytes, int32_t points, int16_t entity,
               uint8_t switches)
{
    FEATURE_STRUCT* s = shape.s;
    if (!bytes.empty()) {
        s->data = static_cast<unsigned char*>(std::malloc(bytes.size()));
        std::memcpy(s->data, bytes.data(), bytes.size());
    }
    s->data_capacity = static_cast<int32_t>(bytes.size());
    s->numofpts = points;
    s->entity = entity;
    if ((switches & 2) != 0) {
        VXS_anno_create(&s->anno);
    }
    if ((switches & 4) != 0) {
        s->cad = empty_cad();
    }
    return VXS_feature_uncompress_received(switches & 1, s, static_cast<int32_t>(bytes.size()));
}

std::vector<uint8_t> encode(FEATURE_STRUCT* s)
{
    if (VXS_feature_compress(s, every_part) != 0) {
        return {};
    }
    const int32_t size = VXS_get_compressed_buffer_size(s);
    zylfuzz::check(size > 0 && size <= s->data_capacity, "encoded size inside the buffer");
    return std::vector<uint8_t>(s->data, s->data + size);
}

std::vector<uint8_t> points_of(const FEATURE_STRUCT* s)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s->points);
    return p != nullptr ? std::vector<uint8_t>(p, p + sizeof(POINT) * s->numofpts)
                        : std::vector<uint8_t>{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t points = in.byte() << 8 | in.byte();
    const uint8_t switches = in.byte();
    const auto entity = static_cast<int16_t>(in.byte());
    Shape first;
    if (decode(first, in.rest(), points, entity, switches) != 0) {
        return 0;
    }
    const std::vector<uint8_t> once = encode(first.s);
    if (once.empty()) {
        return 0;  // a decoded value without an encoding (-2^31 sums) is refused by the encoder
    }
    Shape second;
    zylfuzz::check(decode(second, once, first.s->numofpts, entity, switches) == 0,
                   "a buffer the encoder wrote decodes");
    zylfuzz::check(points_of(second.s) == points_of(first.s), "the points survive a round trip");
    zylfuzz::check_same(encode(second.s), once, "the encoding of a decoded encoding is the same");
    return 0;
}
