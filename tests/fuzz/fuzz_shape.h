/*
 * tests/fuzz/fuzz_shape.h
 *    Live shapes of the fuzz targets, freed with what the readers hang on them.
 *
 *    ShapeRecord: the geometry library's record alone (the shape-form targets).
 *    FeatureShape: with its compressed buffer, annotation and CAD record (needs zylcommon).
 */
#ifndef TESTS_FUZZ_FUZZ_SHAPE_H
#define TESTS_FUZZ_FUZZ_SHAPE_H

#include "common/comp_ftr.h"
#include "geom/qmgeom.h"
#include "tests/fuzz/fuzz_support.h"

namespace zylfuzz {

template <bool with_feature_parts> struct LiveShape {
    FEATURE_STRUCT* s = nullptr;
    LiveShape() { check(QmShapeCreate(nullptr, &s) == 0, "shape create"); }
    ~LiveShape()
    {
        if constexpr (with_feature_parts) {
            VXS_comp_feature_free(s);
        }
        QmShapeFree(s);
    }
    LiveShape(const LiveShape&) = delete;
    LiveShape& operator=(const LiveShape&) = delete;
};

using ShapeRecord = LiveShape<false>;
using FeatureShape = LiveShape<true>;

}  // namespace zylfuzz

#endif /* TESTS_FUZZ_FUZZ_SHAPE_H */
