/*
 * tests/fuzz/ora_anno_value_fuzz.cpp
 *    The second library's reader of a fetched anno column value (db_sqltype_merge_anno): the
 *    annotation and CAD blocks an annotated layer of the SQL kind keeps beside its object, put
 *    back after the points that the row's object gave the feature.
 *
 *    Input: a switch byte (bit 0 the layer is annotated, bit 1 it has CAD data, bit 2 it is 3D,
 *    bit 3 measured, bit 4 the object's shape is a line of three points, else one point), then
 *    the stored value. Checks: a merged feature's buffer holds the object's points, then the
 *    value's blocks byte for byte, under a header announcing both lengths and the value's block
 *    flags; it decodes or is refused (never read out of range); decoded whole, the anno value
 *    written of it again (db_sqltype_anno_value) holds the value's own blocks.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/anno.h"
#include "common/comp_ftr.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbstream.h"
#include "tests/fuzz/fuzz_shape.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using Shape = zylfuzz::FeatureShape;

constexpr uint8_t kAnnotated = 1, kCad = 2, kZ = 4, kMeasured = 8, kLine = 16;

int32_t layer_flags(uint8_t switches)
{
    int32_t eflags = 0;
    eflags |= (switches & kAnnotated) != 0 ? VX_EFLAG_ANNO : 0;
    eflags |= (switches & kCad) != 0 ? VX_EFLAG_CAD : 0;
    eflags |= (switches & kZ) != 0 ? VX_EFLAG_3D : 0;
    eflags |= (switches & kMeasured) != 0 ? VX_EFLAG_MEASURED : 0;
    return eflags;
}

/* The feature as the row's object leaves it: its points (Z and measures as the layer has them)
 * compressed, no annotation or CAD record yet. */
void object_feature(FEATURE_STRUCT* s, uint8_t switches, int32_t eflags)
{
    const int32_t n = (switches & kLine) != 0 ? 3 : 1;
    zylfuzz::check(VXS_comp_feature_alloc(s, n, eflags, 1) == 0, "feature arrays and buffer");
    for (int32_t i = 0; i < n; ++i) {
        s->points[i] = POINT{1000 + 10 * i, 2000 + 20 * i};
        if (s->z != nullptr) {
            s->z[i] = 5 + i;
        }
        if (s->measures != nullptr) {
            s->measures[i] = 7 + i;
        }
    }
    s->numofpts = n;
    s->entity = static_cast<int16_t>(n == 1 ? VX_SHAPE_POINT : VX_SHAPE_SIMPLE_LINE);
    zylfuzz::check(VXS_feature_compress(s, eflags & ~(VX_EFLAG_ANNO | VX_EFLAG_CAD)) == 0,
                   "the object's feature compresses");
}

/* A merged buffer: the object's own bytes, then the value's blocks. */
void check_spliced(const FEATURE_STRUCT* s, const std::vector<uint8_t>& own,
                   const std::vector<uint8_t>& value)
{
    const int32_t size = VXS_get_compressed_buffer_size(s);
    const size_t blocks = value.size() - VX_COMPRESSED_HEADER_SIZE;
    zylfuzz::check(size >= 0 && static_cast<size_t>(size) == own.size() + blocks,
                   "the header announces the points and the blocks");
    zylfuzz::check(size <= s->data_capacity, "the merged bytes lie inside the buffer");
    zylfuzz::check(std::memcmp(s->data + VX_COMPRESSED_HEADER_SIZE,
                               own.data() + VX_COMPRESSED_HEADER_SIZE,
                               own.size() - VX_COMPRESSED_HEADER_SIZE) == 0,
                   "the object's points stay");
    zylfuzz::check(std::memcmp(s->data + own.size(), value.data() + VX_COMPRESSED_HEADER_SIZE,
                               blocks) == 0,
                   "the value's blocks follow them byte for byte");
    zylfuzz::check((s->data[5] & 0x0c) == (value[5] & 0x0c), "the value's block flags");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t switches = in.byte();
    const std::vector<uint8_t> value = in.rest();
    LAYER layer{};
    layer.eflags = layer_flags(switches);
    auto stream = std::make_unique<DB_STREAM>();
    stream->layer = &layer;
    Shape shape;
    object_feature(shape.s, switches, layer.eflags);
    const int32_t own_size = VXS_get_compressed_buffer_size(shape.s);
    const std::vector<uint8_t> own(shape.s->data, shape.s->data + own_size);

    const int rc = db_sqltype_merge_anno(stream.get(), shape.s, value.data(), value.size());
    if (rc != 0) {
        zylfuzz::check(rc == VX_INVALID_SHAPE || rc == VX_OUT_OF_SVMEM, "a refusal's code");
        return 0;
    }
    if (value.size() <= VX_COMPRESSED_HEADER_SIZE) {
        zylfuzz::check(VXS_get_compressed_buffer_size(shape.s) == own_size,
                       "an empty value leaves the object's feature");
        return 0;
    }
    check_spliced(shape.s, own, value);
    /* the records a decoding fills, as a query's shape has them */
    if (shape.s->anno == nullptr) {
        zylfuzz::check(VXS_anno_create(&shape.s->anno) == 0, "anno record");
    }
    if (shape.s->cad == nullptr) {
        shape.s->cad = static_cast<CAD_STRUCT*>(std::calloc(1, sizeof(CAD_STRUCT)));
        zylfuzz::check(shape.s->cad != nullptr, "cad record");
        std::memcpy(shape.s->cad->tag, "CaD", 4);
    }
    if (VXS_feature_uncompress(0, shape.s) != 0) {
        return 0; /* blocks of bytes no writer made: refused, read nowhere beyond them */
    }
    std::vector<uint8_t> again;
    zylfuzz::check(db_sqltype_anno_value(shape.s, &again) == 0, "a decoded feature's anno value");
    const size_t blocks = value.size() - VX_COMPRESSED_HEADER_SIZE;
    zylfuzz::check(again.empty() || (again.size() - VX_COMPRESSED_HEADER_SIZE <= blocks &&
                                     std::memcmp(again.data() + VX_COMPRESSED_HEADER_SIZE,
                                                 value.data() + VX_COMPRESSED_HEADER_SIZE,
                                                 again.size() - VX_COMPRESSED_HEADER_SIZE) == 0),
                   "the blocks written again are the value's own");
    return 0;
}
