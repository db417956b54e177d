/*
 * common/spatial_test.cpp
 *    The tests of candidate features against the spatial filters of a query: envelope test,
 *    exact test, search specifications and spatial masks.
 *
 * INTERFACE ROUTINES
 *    see spatial_test.h
 *
 * NOTES
 *    The geometry library answers the relations: QmsEnvSect from two envelopes (0 cannot hold,
 *    4096 holds for certain, anything else undecided, below 0 an error) and QmsSrchComp from the
 *    shapes (0 holds, a code that maps to -1 does not hold, any other mapped code is an error).
 */
#include "common/spatial_test.h"

#include <cstdlib>
#include <cstring>

#include "common/comp_ftr.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

namespace {

constexpr int32_t kHolds = 0;
constexpr int32_t kDoesNotHold = VX_OPERATION_FAILED;  // -1, what a false relation maps to

bool is_envelope_method(int32_t method)
{
    return method == SM_ENVP || method == SM_ENVP_BY_GRID;
}

bool must_pass(const VX_FILTER& filter)
{
    return filter.truth != 0;
}

/* The filter's shape, or 0 and the code why there is none. */
int32_t filter_shape(const VX_FILTER& filter, const FEATURE_STRUCT*& shape)
{
    if (filter.filter_type != VX_SHAPE_FILTER)
        return VX_INVALID_FILTER_TYPE;
    shape = filter.filter.shape;
    return shape ? 0 : VX_INVALID_POINTER;
}

bool disjoint(const ENVELOPE& a, const ENVELOPE& b)
{
    return a.maxx < b.minx || b.maxx < a.minx || a.maxy < b.miny || b.maxy < a.miny;
}

int32_t* mask_vector(int32_t** masks, int32_t index)
{
    return masks ? masks[index] : nullptr;
}

/* ---- envelope test ---- */

enum class Verdict { kPass, kFail };

/* One filter's envelope test of one candidate; 0 with the verdict, or an error. */
int32_t envelope_verdict(const SPATIAL_FILTER_SET& set, int16_t f, const ENVELOPE& envelope, int32_t* mask,
                         Verdict& verdict)
{
    const VX_FILTER& filter = set.filters[f];
    const FEATURE_STRUCT* shape = nullptr;
    const int32_t rc = filter_shape(filter, shape);
    if (rc != 0)
        return rc;
    const bool apart = disjoint(shape->envelope, envelope);
    if (apart && must_pass(filter)) {
        verdict = Verdict::kFail;
        return 0;
    }
    if (!apart && !must_pass(filter) && is_envelope_method(filter.method)) {
        verdict = Verdict::kFail;
        return 0;
    }
    if (mask)
        mask[f] = 0;
    verdict = Verdict::kPass;
    if (is_envelope_method(filter.method))
        return 0;
    const int32_t answer = QmsEnvSect(&set.specs[f], &envelope, filter.method);
    if (answer < 0)
        return VXS_map_shape_error_to_zyl(answer);
    if (answer == QM_ENVSECT_HOLDS) {
        if (must_pass(filter) && mask)
            mask[f] = VX_MASK_ENVELOPE;
        if (!must_pass(filter))
            verdict = Verdict::kFail;
    } else if (answer == 0 && must_pass(filter)) {
        verdict = Verdict::kFail;
    }
    return 0;
}

/* ---- exact test ---- */

/* The relation of one filter for the shape: kHolds, kDoesNotHold or an error. */
int32_t exact_relation(const SPATIAL_FILTER_SET& set, int16_t f, const FEATURE_STRUCT* shape, int32_t* mask_slot)
{
    const VX_FILTER& filter = set.filters[f];
    VX_CBM_INFO matrix{};
    int32_t r = VXS_map_shape_error_to_zyl(
        QmsSrchComp(&set.specs[f], shape, filter.method, mask_slot, &matrix, set.want_masks == 1));
    if (r != kHolds || filter.method != SM_CBM)
        return r;
    const int32_t answer = QmEvaluateRelation(filter.filter.shape->entity, shape->entity, *mask_slot, &matrix,
                                              static_cast<const char*>(filter.compiled_pattern));
    if (answer == 1)
        return kHolds;
    if (answer == 0)
        return kDoesNotHold;
    r = VXS_map_shape_error_to_zyl(answer);
    return r == kDoesNotHold ? VX_INVALID_SEARCH_METHOD : r;
}

/* Only the mask of a filter the envelopes decided: a relation that does not hold is no error. */
int32_t mask_only(const SPATIAL_FILTER_SET& set, int16_t f, const FEATURE_STRUCT* shape, int32_t* mask_slot)
{
    VX_CBM_INFO matrix{};
    const int32_t r = VXS_map_shape_error_to_zyl(QmsSrchComp(&set.specs[f], shape, SM_ET_OR_AI, mask_slot, &matrix, 1));
    return r == kDoesNotHold ? 0 : r;
}

/* Decodes the geometry of a shape and sets its envelope; 0 or an error. */
int32_t prepare_shape(FEATURE_STRUCT* shape, const ENVELOPE* envelope)
{
    int32_t rc = VXS_feature_uncompress(1, shape);
    if (rc != 0)
        return rc;
    if (envelope) {
        shape->envelope = *envelope;
        return 0;
    }
    return VXS_map_shape_error_to_zyl(QmsNvelop(shape));
}

/* The exact test of one shape against every filter; 0 with the verdict, or an error. The shape
 * is decoded only when a filter needs its geometry: a filter the envelopes decided already (its
 * mask slot set) needs none unless the stream wants the relation masks. */
int32_t feature_verdict(const SPATIAL_FILTER_SET& set, FEATURE_STRUCT* shape, const ENVELOPE* envelope,
                        bool decode, int32_t* mask, Verdict& verdict)
{
    bool decoded = !decode;
    verdict = Verdict::kPass;
    for (int16_t f = 0; f < set.num_filters; ++f) {
        const VX_FILTER& filter = set.filters[f];
        const FEATURE_STRUCT* filter_geometry = nullptr;
        int32_t rc = filter_shape(filter, filter_geometry);
        if (rc != 0)
            return rc;
        int32_t scratch = 0;
        int32_t* slot = mask ? &mask[f] : &scratch;
        const bool exact = !is_envelope_method(filter.method) && *slot == 0;
        if (!decoded && (exact || set.want_masks == 1)) {
            rc = prepare_shape(shape, envelope);
            if (rc != 0)
                return rc;
            decoded = true;
        }
        if (exact) {
            const int32_t r = exact_relation(set, f, shape, slot);
            if (r != kHolds && r != kDoesNotHold)
                return r;
            if ((r == kHolds) != must_pass(filter)) {
                verdict = Verdict::kFail;
                return 0;
            }
        } else if (set.want_masks == 1) {
            rc = mask_only(set, f, shape, slot);
            if (rc != 0)
                return rc;
        }
    }
    return 0;
}

bool valid_set(const SPATIAL_FILTER_SET* set)
{
    return set && (set->num_filters <= 0 || (set->filters && set->specs));
}

}  // namespace

int32_t VXS_generate_feature_specs(int16_t count, const VX_FILTER* filters, QM_SEARCH_SPEC** specs)
{
    if (!specs || (count > 0 && !filters))
        return VX_INVALID_POINTER;
    *specs = nullptr;
    if (count <= 0)
        return 0;
    for (int16_t f = 0; f < count; ++f)
        if (filters[f].filter_type != VX_SHAPE_FILTER)
            return VX_INVALID_FILTER_TYPE;
    auto* made = static_cast<QM_SEARCH_SPEC*>(std::calloc(static_cast<size_t>(count), sizeof(QM_SEARCH_SPEC)));
    if (!made)
        return VX_OUT_OF_SVMEM;
    for (int16_t f = 0; f < count; ++f)
        made[f].shape = filters[f].filter.shape;
    *specs = made;
    return 0;
}

void VXS_free_feature_specs(int16_t count, const VX_FILTER* /*filters*/, QM_SEARCH_SPEC* specs)
{
    if (!specs)
        return;
    for (int16_t f = 0; f < count; ++f)
        QmsSearchSpecFree(&specs[f]);
    std::free(specs);
}

int32_t VXS_test_envelopes(int32_t count, const FEATURE_ENVELOPE* candidates, const SPATIAL_FILTER_SET* filter_set,
                           int32_t** masks, int32_t* passed, uint32_t* ids)
{
    if (!passed || !valid_set(filter_set) || (count > 0 && (!candidates || !ids)))
        return VX_INVALID_POINTER;
    *passed = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t* mask = mask_vector(masks, *passed);
        Verdict verdict = Verdict::kPass;
        for (int16_t f = 0; f < filter_set->num_filters && verdict == Verdict::kPass; ++f) {
            const int32_t rc = envelope_verdict(*filter_set, f, candidates[i].envelope, mask, verdict);
            if (rc != 0)
                return rc;
        }
        if (verdict == Verdict::kPass)
            ids[(*passed)++] = candidates[i].fid;
    }
    return 0;
}

int32_t VXS_test_features(int32_t count, FEATURE_STRUCT* shapes, const ENVELOPE* envelopes, int32_t decode,
                          const SPATIAL_FILTER_SET* filter_set, int32_t** masks, int32_t* passed, uint32_t* ids)
{
    if (!passed || !valid_set(filter_set) || (count > 0 && (!shapes || !ids)))
        return VX_INVALID_POINTER;
    *passed = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t* mask = mask_vector(masks, i);
        Verdict verdict = Verdict::kPass;
        const int32_t rc =
            feature_verdict(*filter_set, &shapes[i], envelopes ? &envelopes[i] : nullptr, decode != 0, mask, verdict);
        if (rc != 0)
            return rc;
        if (verdict == Verdict::kFail)
            continue;
        int32_t* kept = mask_vector(masks, *passed);
        if (kept && kept != mask)
            std::memcpy(kept, mask, sizeof(int32_t) * static_cast<size_t>(filter_set->num_filters));
        ids[(*passed)++] = static_cast<uint32_t>(shapes[i].fid);
    }
    return 0;
}
