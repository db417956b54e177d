/*
 * tests/fuzz/qm_wkb_fuzz.cpp
 *    The geometry library's well-known binary reader inside a known number of bytes (a value
 *    from a table or a peer).
 *
 *    Input: the bytes. Round trip: a shape that reads is written, that form reads back, and is
 *    written again to the same bytes (the input may be big-endian, or hold what the reader
 *    normalises, such as ring order).
 */
#include <cstdint>
#include <vector>

#include "geom/qm_internal.h"
#include "geom/qmgeom.h"
#include "tests/fuzz/fuzz_shape.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using Shape = zylfuzz::ShapeRecord;

std::vector<uint8_t> wkb_of(const FEATURE_STRUCT* s)
{
    int32_t size = 0;
    if (QmShapeGetWkbSize(s, &size) != QM_SUCCESS) {
        return {};  // a nil shape has no such form
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    int32_t written = 0;
    zylfuzz::check(QmShapeToWkb(s, size, &written, bytes.data()) == QM_SUCCESS && written == size,
                   "a shape that was read is written");
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    Shape first;
    int32_t consumed = 0;
    if (qm::shape_from_wkb(bytes.data(), bytes.size(), &consumed, first.s) != QM_SUCCESS) {
        return 0;
    }
    zylfuzz::check(consumed >= 0 && static_cast<size_t>(consumed) <= size,
                   "the reader stays inside the bytes");
    const std::vector<uint8_t> once = wkb_of(first.s);
    if (once.empty()) {
        return 0;
    }
    Shape second;
    zylfuzz::check(qm::shape_from_wkb(once.data(), once.size(), &consumed, second.s) == QM_SUCCESS,
                   "a written form reads");
    zylfuzz::check_same(wkb_of(second.s), once, "a shape's form is written the same again");
    return 0;
}
