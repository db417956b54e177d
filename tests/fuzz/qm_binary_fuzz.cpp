/*
 * tests/fuzz/qm_binary_fuzz.cpp
 *    The geometry library's binary shape reader with a length (QmShapeFromBinaryByteOrder).
 *
 *    Input: the verify switch (bit 0), then the bytes. Round trip: a shape that reads verified
 *    is written in the same byte order, reads back, and is written again to the same bytes.
 */
#include <cstdint>
#include <vector>

#include "geom/qmgeom.h"
#include "tests/fuzz/fuzz_shape.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using Shape = zylfuzz::ShapeRecord;

std::vector<uint8_t> binary_of(const FEATURE_STRUCT* s)
{
    int32_t size = 0;
    zylfuzz::check(QmShapeGetBinarySize(s, &size) == QM_SUCCESS, "a read shape has a size");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    int32_t written = 0;
    zylfuzz::check(QmShapeToBinaryByteOrder(s, size, &written, bytes.data()) == QM_SUCCESS &&
                       written == size,
                   "a shape that was read is written");
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const bool verify = (in.byte() & 1) != 0;
    const std::vector<uint8_t> bytes = in.rest();
    if (bytes.size() > INT32_MAX) {
        return 0;
    }
    Shape first;
    const int32_t flags = verify ? QM_BINARY_VERIFY : 0;
    if (QmShapeFromBinaryByteOrder(bytes.data(), static_cast<int32_t>(bytes.size()), flags,
                                   first.s) != QM_SUCCESS ||
        !verify) {
        return 0;
    }
    const std::vector<uint8_t> once = binary_of(first.s);
    Shape second;
    zylfuzz::check(QmShapeFromBinaryByteOrder(once.data(), static_cast<int32_t>(once.size()),
                                              QM_BINARY_VERIFY, second.s) == QM_SUCCESS,
                   "a written form reads");
    zylfuzz::check_same(binary_of(second.s), once, "a shape's form is written the same again");
    return 0;
}
