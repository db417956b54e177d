/*
 * tests/common/spatial_test_test.cpp
 *    Envelope and exact tests of candidates against spatial filters.
 *
 * Plan:
 *    FeatureSpecs.*   one specification per shape filter, id filters refused
 *    EnvelopeTest.*   disjoint and overlapping envelopes by truth and method, proofs by envelope
 *                     (mask 36992), masks by output position, errors
 *    ExactTest.*      relations by truth, envelope proofs not tested again, decoding, masks,
 *                     relation patterns; a shape decoded only when a filter needs its geometry
 */
#include "common/spatial_test.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/common/shape_fixture.h"

namespace {

using namespace zyltest;

// Builds a closed anticlockwise ring of five points, the first repeated as the last. make_shape
// leaves the envelope alone, so QmsNvelop has to run before the shape serves as a filter or a
// candidate.
ShapePtr rectangle(int32_t minx, int32_t miny, int32_t maxx, int32_t maxy)
{
    auto s = make_shape(QM_ENTITY_AREA, {{minx, miny}, {maxx, miny}, {maxx, maxy}, {minx, maxy}, {minx, miny}});
    EXPECT_EQ(QmsNvelop(s.get()), 0);
    return s;
}

// The fid matters because the exact test reports passing shapes by it: two points in one call need
// different ids, or the expected list could not tell which one passed.
ShapePtr point(int32_t x, int32_t y, uint32_t fid)
{
    auto s = make_shape(QM_ENTITY_POINT, {{x, y}});
    s->fid = static_cast<int32_t>(fid);
    EXPECT_EQ(QmsNvelop(s.get()), 0);
    return s;
}

/* A filter set over shapes the fixture keeps; specifications made and freed with it. */
class Filters : public testing::Test {
protected:
    // Releases the specifications only. The filters live in filters_, and the shapes belong to the
    // smart pointers in each test body.
    ~Filters() override { VXS_free_feature_specs(set_.num_filters, set_.filters, set_.specs); }

    // Appends a shape filter whose other fields are zero. It holds the shape as a bare pointer, so
    // the caller's ShapePtr must outlive the calls that use it. A filter added here counts from
    // the next prepare(), which hands the array and its length to set_.
    void add(FEATURE_STRUCT* shape, int32_t method, int32_t truth, void* compiled = nullptr)
    {
        VX_FILTER f{};
        f.filter_type = VX_SHAPE_FILTER;
        f.filter.shape = shape;
        f.method = method;
        f.truth = truth;
        f.compiled_pattern = compiled;
        filters_.push_back(f);
    }

    /* Makes the specifications and 8 mask vectors filled with mask_init. */
    void prepare(int32_t want_masks = 0, int32_t mask_init = 0)
    {
        // Old specifications go first, while set_ still holds the count and array they were made
        // with. On the first call set_ is zeroed, so there is nothing to release.
        VXS_free_feature_specs(set_.num_filters, set_.filters, set_.specs);
        set_.num_filters = static_cast<int16_t>(filters_.size());
        set_.filters = filters_.data();
        set_.want_masks = want_masks;
        ASSERT_EQ(VXS_generate_feature_specs(set_.num_filters, set_.filters, &set_.specs), 0);
        // One row per output position and one column per filter, so a test may hand over at most
        // eight candidates at a time. A mask_init such as -7 shows whether an entry was really
        // written, even when the value expected in it is 0.
        mask_rows_.assign(8, std::vector<int32_t>(filters_.size(), mask_init));
        // Refilling the rows can move their storage, so the pointers handed to the calls are
        // collected again each time.
        mask_ptrs_.clear();
        for (auto& row : mask_rows_)
            mask_ptrs_.push_back(row.data());
    }

    /* Envelope test of candidates; the passing ids. */
    std::vector<uint32_t> envelopes(const std::vector<FEATURE_ENVELOPE>& candidates, int32_t expected_rc = 0)
    {
        // The id array has room for every candidate passing and is cut to the number that did. The
        // count starts at -1, so a call that fails without setting it gives an empty list rather
        // than stale ids.
        std::vector<uint32_t> ids(candidates.size());
        int32_t passed = -1;
        EXPECT_EQ(VXS_test_envelopes(static_cast<int32_t>(candidates.size()), candidates.data(), &set_,
                                     mask_ptrs_.data(), &passed, ids.data()),
                  expected_rc);
        ids.resize(passed < 0 ? 0 : passed);
        return ids;
    }

    /* Exact test of shapes (copied into one array of records, as the callers hand them). */
    std::vector<uint32_t> exact(const std::vector<FEATURE_STRUCT*>& shapes, int32_t decode = 0,
                                const ENVELOPE* envelopes = nullptr)
    {
        // These are plain struct copies: each record shares its point arrays and buffer with the
        // original shape. That is why the records are copied back after the call. The owning
        // ShapePtr must hold whatever pointers the call left, and the tests read decoded points
        // and envelopes from it.
        std::vector<FEATURE_STRUCT> records;
        for (FEATURE_STRUCT* s : shapes)
            records.push_back(*s);
        std::vector<uint32_t> ids(shapes.size());
        int32_t passed = -1;
        // The helper insists on success; a test that expects an error calls VXS_test_features
        // itself.
        EXPECT_EQ(VXS_test_features(static_cast<int32_t>(records.size()), records.data(), envelopes, decode, &set_,
                                    mask_ptrs_.data(), &passed, ids.data()),
                  0);
        for (size_t i = 0; i < shapes.size(); ++i)  // decoding may have grown the arrays
            *shapes[i] = records[i];
        ids.resize(passed < 0 ? 0 : passed);
        return ids;
    }

    static FEATURE_ENVELOPE candidate(uint32_t fid, int32_t minx, int32_t miny, int32_t maxx, int32_t maxy)
    {
        return FEATURE_ENVELOPE{fid, {0, 0}, {minx, miny, maxx, maxy}};
    }

    // Backing storage for set_.filters, which is a bare pointer into this vector. Changing an
    // element in place is therefore visible through set_ at once, even without prepare().
    std::vector<VX_FILTER> filters_;
    SPATIAL_FILTER_SET set_{};
    // Indexed first by output position, then by filter; mask_ptrs_ points into these rows.
    std::vector<std::vector<int32_t>> mask_rows_;
    std::vector<int32_t*> mask_ptrs_;
};

using FeatureSpecs = Filters;
using EnvelopeTest = Filters;
using ExactTest = Filters;

TEST_F(FeatureSpecs, OnePerShapeFilterAndIdFiltersRefused)
{
    auto r = rectangle(0, 0, 10, 10);
    add(r.get(), SM_AI, 1);
    add(r.get(), SM_CP, 0);
    prepare();
    EXPECT_EQ(set_.specs[0].shape, r.get());
    EXPECT_EQ(set_.specs[1].shape, r.get());
    EXPECT_EQ(set_.specs[1].cache, nullptr);

    // The id filter comes third, behind two valid shape filters, so the refusal has to cover a
    // list that begins well.
    VX_FILTER id{};
    id.filter_type = VX_ID_FILTER;
    filters_.push_back(id);
    // Any non-null value will do: it is not dereferenced, and it proves that the failing call
    // itself sets the pointer to null.
    QM_SEARCH_SPEC* specs = reinterpret_cast<QM_SEARCH_SPEC*>(&id);
    EXPECT_EQ(VXS_generate_feature_specs(3, filters_.data(), &specs), -119);
    EXPECT_EQ(specs, nullptr);
    VXS_free_feature_specs(0, nullptr, nullptr);
}

// Candidate 1 lies inside the rectangle and candidate 3 shares just the corner (100, 100) with it;
// both count as overlap, which a truth of 0 turns into rejection. Candidate 2 begins at 200 and is
// kept.
TEST_F(EnvelopeTest, MustNotPassEnvelopeFilterRejectsOverlapKeepsDisjoint)
{
    auto r = rectangle(0, 0, 100, 100);
    add(r.get(), SM_ENVP, 0);
    prepare(0, -7);
    EXPECT_EQ(envelopes({candidate(1, 50, 50, 60, 60), candidate(2, 200, 200, 300, 300),
                         candidate(3, 100, 100, 120, 120)}),  // touching envelopes overlap
              (std::vector<uint32_t>{2}));
    // Candidate 2 is third in nothing but second in the input, yet its entry is in row 0. The 0
    // was written by the call, since the rows started at -7.
    EXPECT_EQ(mask_rows_[0][0], 0);
}

// Candidate 1 starts at x = 101, one unit beyond the right edge at 100, so it is disjoint by the
// smallest possible step. Candidate 2 shares the area from 90 to 100 on both axes.
TEST_F(EnvelopeTest, MustPassDisjointFailsOverlappingPasses)
{
    auto r = rectangle(0, 0, 100, 100);
    add(r.get(), SM_ENVP_BY_GRID, 1);
    prepare();
    EXPECT_EQ(envelopes({candidate(1, 101, 0, 120, 10), candidate(2, 90, 90, 120, 120)}),
              (std::vector<uint32_t>{2}));
}

TEST_F(EnvelopeTest, EnvelopeProofsGiveMask36992OrReject)
{
    auto r = rectangle(0, 0, 100, 100);
    add(r.get(), SM_AI, 1);
    prepare();
    // Strictly inside the rectangle: the interiors meet for certain; across its edge: undecided.
    EXPECT_EQ(envelopes({candidate(1, 10, 10, 20, 20), candidate(2, 90, 90, 150, 150)}),
              (std::vector<uint32_t>{1, 2}));
    // Candidate 1 carries the proof on to the exact test, while the 0 of candidate 2 leaves the
    // relation open for that test to decide.
    EXPECT_EQ(mask_rows_[0][0], VX_MASK_ENVELOPE);
    EXPECT_EQ(mask_rows_[1][0], 0);

    // The specifications are made from the filters, so prepare() follows each change; it also
    // clears the masks of the previous round.
    filters_[0].truth = 0;  // the same proof rejects a must-not-pass filter
    prepare();
    EXPECT_EQ(envelopes({candidate(1, 10, 10, 20, 20), candidate(2, 90, 90, 150, 150)}),
              (std::vector<uint32_t>{2}));

    filters_[0].method = SM_SC;  // the filter cannot contain what leaves its envelope
    filters_[0].truth = 1;
    prepare();
    // The box from 90 to 150 overlaps the rectangle but leaves it at 100, so envelopes alone are
    // enough to reject it.
    EXPECT_EQ(envelopes({candidate(1, 90, 90, 150, 150)}), std::vector<uint32_t>{});
}

// Candidate 8 misses the small rectangle and drops out, so candidate 9 moves from input position 2
// to output position 1. Masks kept by input position would put 9's values in row 2 and break the
// pairing of masks with ids.
TEST_F(EnvelopeTest, MasksAreKeptByOutputPosition)
{
    auto a = rectangle(0, 0, 100, 100);
    auto b = rectangle(0, 0, 1000, 1000);
    add(a.get(), SM_AI, 1);
    add(b.get(), SM_ENVP, 1);
    prepare(0, -7);
    EXPECT_EQ(envelopes({candidate(7, 10, 10, 20, 20), candidate(8, 500, 500, 600, 600),
                         candidate(9, 50, 50, 150, 150)}),
              (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(mask_rows_[0], (std::vector<int32_t>{VX_MASK_ENVELOPE, 0}));
    EXPECT_EQ(mask_rows_[1], (std::vector<int32_t>{0, 0}));  // candidate 9, not candidate 8
}

TEST_F(EnvelopeTest, IdFilterInTheSetIsRefused)
{
    auto r = rectangle(0, 0, 100, 100);
    add(r.get(), SM_AI, 1);
    prepare();
    // Changed after prepare(), so the specifications already exist and the refusal must come from
    // the envelope test itself.
    filters_[0].filter_type = VX_ID_FILTER;
    EXPECT_EQ(envelopes({candidate(1, 10, 10, 20, 20)}, -119), std::vector<uint32_t>{});
}

// Filters combine as a conjunction. The inside point meets the first filter but breaks the second,
// and the outside point fails the first, so nothing passes.
TEST_F(ExactTest, RelationsByTruth)
{
    auto r = rectangle(0, 0, 100, 100);
    add(r.get(), SM_AI, 1);
    add(r.get(), SM_CP, 0);  // contradicts the first for every feature
    prepare();
    auto inside = point(50, 50, 1), outside = point(500, 500, 2);
    EXPECT_EQ(exact({inside.get(), outside.get()}), std::vector<uint32_t>{});

    filters_.pop_back();
    // With the second rectangle far away at 1000 to 2000, the inside point satisfies both filters.
    // The outside point at (500, 500) avoids the far rectangle too, but still fails the first
    // filter.
    auto far = rectangle(1000, 1000, 2000, 2000);
    add(far.get(), SM_CP, 0);
    prepare();
    EXPECT_EQ(exact({inside.get(), outside.get()}), (std::vector<uint32_t>{1}));
}

// The masks are input as well as output of the exact test. A point at (500, 500) has nothing in
// common with the rectangle, so it can pass only because the proof in its mask is accepted without
// looking at the geometry. With the mask at 0 the same point is tested and rejected.
TEST_F(ExactTest, EnvelopeProofIsNotTestedAgain)
{
    auto r = rectangle(0, 0, 100, 100);
    add(r.get(), SM_AI, 1);
    prepare();
    auto outside = point(500, 500, 4);
    mask_rows_[0][0] = VX_MASK_ENVELOPE;  // as the envelope test left it
    EXPECT_EQ(exact({outside.get()}), (std::vector<uint32_t>{4}));
    mask_rows_[0][0] = 0;
    EXPECT_EQ(exact({outside.get()}), std::vector<uint32_t>{});
}

TEST_F(ExactTest, DecodesGeometryAndTakesTheGivenEnvelope)
{
    auto r = rectangle(0, 0, 100, 100);
    add(r.get(), SM_AI, 1);
    prepare();
    auto source = point(30, 40, 0);
    ASSERT_EQ(VXS_feature_compress(source.get(), 0), 0);
    auto received = empty_shape();
    load_buffer(received.get(), buffer_of(source.get()));
    // load_buffer fills just the compressed bytes, so the point count, type and id are set by hand
    // before the shape can be decoded and reported.
    received->numofpts = 1;
    received->entity = QM_ENTITY_POINT;
    received->fid = 12;
    const ENVELOPE given = {30, 40, 30, 40};
    EXPECT_EQ(exact({received.get()}, 1, &given), (std::vector<uint32_t>{12}));
    EXPECT_EQ(points_of(received.get()), (std::vector<POINT>{{30, 40}}));
    // The envelope field was not set on the received shape; the value comes from the array passed
    // beside the records.
    EXPECT_EQ(received->envelope.minx, 30);
}

/* A polygon as a stream receives it: the compressed buffer only, the envelope not yet set. */
ShapePtr received_polygon(const std::vector<POINT>& ring, int32_t fid)
{
    auto source = make_shape(QM_ENTITY_AREA, ring);
    EXPECT_EQ(QmsNvelop(source.get()), 0);
    EXPECT_EQ(VXS_feature_compress(source.get(), 0), 0);
    auto received = empty_shape();
    load_buffer(received.get(), buffer_of(source.get()));
    received->numofpts = static_cast<int32_t>(ring.size());
    received->entity = QM_ENTITY_AREA;
    received->fid = fid;
    received->envelope = ENVELOPE{-1, -1, -1, -1};  // a decode sets the given envelope
    return received;
}

TEST_F(ExactTest, ShapeIsDecodedOnlyWhenAFilterNeedsItsGeometry)
{
    const std::vector<POINT> inside = {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
    const std::vector<POINT> across = {{90, 90}, {150, 90}, {150, 150}, {90, 150}, {90, 90}};
    // The long side of this triangle is the line x + y = 240, while the rectangle's nearest corner
    // (100, 100) sums to 200. The envelopes overlap between 90 and 100, yet the shapes do not
    // touch, so only the geometry can reject it.
    const std::vector<POINT> beside = {{90, 150}, {150, 90}, {150, 150}, {90, 150}};  // misses the corner
    const std::vector<POINT> outside = {{200, 200}, {300, 200}, {300, 300}, {200, 300}, {200, 200}};
    struct Case {
        const char* name;
        int32_t method;
        int32_t want_masks;
        const std::vector<POINT>& ring;
        bool passes;
        bool decoded;
    };
    // Decoding is expected where the envelopes leave the relation open, or where masks are wanted,
    // as the last row shows: it has the same filter and ring as the fourth, and only want_masks
    // differs.
    const Case cases[] = {
        {"box filter, inside", SM_ENVP, 0, inside, true, false},
        {"box filter, across", SM_ENVP, 0, across, true, false},
        {"box filter, outside", SM_ENVP, 0, outside, false, false},
        {"intersects, inside", SM_CP, 0, inside, true, false},
        {"intersects, across", SM_CP, 0, across, true, true},
        {"intersects, envelope across, shape beside", SM_CP, 0, beside, false, true},
        {"intersects, outside", SM_CP, 0, outside, false, false},
        {"interiors meet, strictly inside", SM_AI, 0, inside, true, false},
        {"intersects, inside, masks wanted", SM_CP, 1, inside, true, true},
    };
    auto r = rectangle(0, 0, 100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filters_.clear();
        add(r.get(), c.method, 1);
        // Also zeroes the masks, so a proof from the previous case cannot decide this one.
        prepare(c.want_masks);
        auto shape = received_polygon(c.ring, 5);
        auto source = make_shape(QM_ENTITY_AREA, c.ring);
        ASSERT_EQ(QmsNvelop(source.get()), 0);
        const ENVELOPE given = source->envelope;
        // The envelope test runs first and leaves its masks in row 0, where the exact test finds
        // them for the same shape. A candidate rejected here never reaches the decoder.
        std::vector<uint32_t> kept = envelopes({candidate(5, given.minx, given.miny, given.maxx, given.maxy)});
        if (!kept.empty())
            kept = exact({shape.get()}, 1, &given);
        EXPECT_EQ(kept, c.passes ? std::vector<uint32_t>{5} : std::vector<uint32_t>{});
        // The shape starts with an envelope of -1, and the rings begin at x = 10, 90 or 200, so a
        // matching minx can come only from a decode.
        EXPECT_EQ(shape->envelope.minx == given.minx, c.decoded);
    }
}

TEST_F(ExactTest, MasksAreComputedAndMovedToTheirOutputPosition)
{
    auto r = rectangle(0, 0, 100, 100);
    add(r.get(), SM_ENVP, 1);
    prepare(/*want_masks=*/1);
    auto far = point(500, 500, 1), near = point(50, 50, 2);
    // An envelope filter passes both; the mask says how each relates to the filter.
    EXPECT_EQ(exact({far.get(), near.get()}), (std::vector<uint32_t>{1, 2}));
    EXPECT_NE(mask_rows_[0][0] & QM_MASK_COMPUTED, 0);
    EXPECT_NE(mask_rows_[1][0] & QM_MASK_COMPUTED, 0);
    EXPECT_NE(mask_rows_[0][0], mask_rows_[1][0]);

    filters_[0].method = SM_CP;
    prepare(1);
    const std::vector<uint32_t> kept = exact({far.get(), near.get()});
    EXPECT_EQ(kept, (std::vector<uint32_t>{2}));
    const int32_t near_mask = mask_rows_[1][0];
    // Rules out that the comparison below merely matches two untouched zeros.
    EXPECT_NE(near_mask & QM_MASK_COMPUTED, 0);
    EXPECT_EQ(mask_rows_[0][0], near_mask);  // the passing feature's vector moved to position 0
}

// The first of the nine pattern cells is interior against interior. The point (50, 50) satisfies
// it; (0, 50) lies on the rectangle's boundary, so the interiors do not meet and it is rejected.
TEST_F(ExactTest, RelationPatterns)
{
    auto r = rectangle(0, 0, 100, 100);
    char* interiors_meet = nullptr;
    ASSERT_EQ(QmCompareCompile("T********", &interiors_meet), 0);
    add(r.get(), SM_CBM, 1, interiors_meet);
    prepare();
    auto inside = point(50, 50, 1), on_edge = point(0, 50, 2);
    EXPECT_EQ(exact({inside.get(), on_edge.get()}), (std::vector<uint32_t>{1}));

    filters_[0].compiled_pattern = nullptr;  // no compiled pattern: an error, not a silent pass
    prepare();
    FEATURE_STRUCT record = *inside;
    uint32_t id;
    int32_t passed;
    // Called directly because exact() expects a return of 0.
    EXPECT_EQ(VXS_test_features(1, &record, nullptr, 0, &set_, mask_ptrs_.data(), &passed, &id), -65);
    std::free(interiors_meet);
}

}  // namespace
