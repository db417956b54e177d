/*
 * tests/common/comp_ftr_test.cpp
 *    Compressed features.
 *
 * Plan:
 *    VarLong.*        byte examples, length boundaries, sizes, values without an encoding, bad input
 *    CompressBytes.*  the byte examples of the format, the shape left unchanged
 *    CompressRange.*  coordinates and differences without an encoding
 *    RoundTrip.*      shapes with Z, measures, annotation and CAD data
 *    DecodeRules.*    missing Z and measures, geometry-only decodes, annotation and CAD handling
 *    DecodeBounds.*   malformed buffers refused before anything is read or allocated past them
 *    DecodeFuzz.*     random and mutated buffers never crash the decoder
 *    Sizing.*         buffer sizing rules, free, recomputed values, the has-queries
 */
#include "common/comp_ftr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/common/shape_fixture.h"

namespace {

using namespace zyltest;

using Bytes = std::vector<uint8_t>;

// Checks the compressed form of a feature, from single numbers up to whole shapes. Numbers travel
// as varLONGs, integers of one to five bytes. A buffer is an 8-byte header, with the body length
// and two flag bytes, followed by the points and optional blocks, CAD data last. The point count
// is not in the buffer, so numofpts must be set before a decode. round_trip encodes and decodes a
// real shape, while decode_bytes feeds the decoder raw bytes, often built by with_header and
// anno_block. Code -27 stands for data that cannot be encoded or decoded.
Bytes encode(int32_t value)
{
    uint8_t out[8] = {};
    uint8_t* end = VXS_encode_varLONG(value, out);
    return end ? Bytes(out, end) : Bytes{};
}

TEST(VarLong, ByteExamples)
{
    const struct {
        int32_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},         {63, {0x3F}},         {64, {0x80, 0x01}},       {100, {0xA4, 0x01}},
        {-1, {0x41}},        {-64, {0xC0, 0x01}},  {8191, {0xBF, 0x7F}},     {8192, {0x80, 0x80, 0x01}},
        {INT32_MAX, {0xBF, 0xFF, 0xFF, 0xFF, 0x0F}}, {-INT32_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    // The first byte holds six magnitude bits, 0x40 as the sign and 0x80 when more bytes follow;
    // later bytes hold seven bits each. So 100 is 36 + 1 x 64: 36 with the continuation bit gives
    // 0xA4, then comes 0x01. For -1 the sign bit joins the 1 and gives 0x41.
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.value), c.bytes) << c.value;
        // A start value that occurs in no case shows that the decoder really wrote its result.
        int32_t back = 12345;
        const uint8_t* end = VXS_decode_varLONG(c.bytes.data(), &back);
        EXPECT_EQ(end, c.bytes.data() + c.bytes.size()) << c.value;
        EXPECT_EQ(back, c.value);
    }
}

TEST(VarLong, LengthBoundariesAgreeWithSize)
{
    const struct {
        int32_t magnitude;
        size_t length;
    } cases[] = {
        {63, 1},      {64, 2},      {8191, 2},       {8192, 3},       {1048575, 3},
        {1048576, 4}, {134217727, 4}, {134217728, 5}, {INT32_MAX, 5},
    };
    // Six bits in the first byte and seven in each further one put the limits at 6, 13, 20 and 27
    // bits: 8191 is 2^13 - 1 and takes two bytes, 8192 takes three. The sign has its own bit, so
    // both signs must have the same length.
    for (const auto& c : cases) {
        for (int32_t value : {c.magnitude, -c.magnitude}) {
            EXPECT_EQ(encode(value).size(), c.length) << value;
            EXPECT_EQ(VXS_size_varLONG_array(&value, 1), static_cast<int32_t>(c.length)) << value;
        }
    }
    const int32_t values[] = {0, 64, -8192, 134217728, 1};
    EXPECT_EQ(VXS_size_varLONG_array(values, 5), 1 + 2 + 3 + 5 + 1);
    EXPECT_EQ(VXS_size_varLONG_array(values, 0), 0);
}

TEST(VarLong, MinimumInt32HasNoEncoding)
{
    uint8_t out[8] = {0xEE};
    // The magnitude 2^31 is one above INT32_MAX. The encoder has to refuse it before its first
    // write, hence the marker 0xEE must survive.
    EXPECT_EQ(VXS_encode_varLONG(INT32_MIN, out), nullptr);
    EXPECT_EQ(out[0], 0xEE);
}

TEST(VarLong, DecoderRefusesOverlongAndOversizedValues)
{
    // Five bytes are the limit, so a fifth byte that still announces another one is refused.
    const Bytes six_bytes = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    const Bytes magnitude_2_31 = {0xC0, 0x80, 0x80, 0x80, 0x10};  // -2^31
    // Five bytes can carry 34 bits, here all ones, so a check of the length alone would not keep
    // the value within int32.
    const Bytes magnitude_2_34 = {0xBF, 0xFF, 0xFF, 0xFF, 0x7F};
    for (const Bytes& bad : {six_bytes, magnitude_2_31, magnitude_2_34}) {
        int32_t value = 7;
        EXPECT_EQ(VXS_decode_varLONG(bad.data(), &value), nullptr);
        // A refused value is also set to 0, so the 7 from before the call must be gone.
        EXPECT_EQ(value, 0);
    }
    // A non-minimal form still decodes: 0 written in two bytes.
    const Bytes long_zero = {0x80, 0x00};
    int32_t value = 7;
    EXPECT_EQ(VXS_decode_varLONG(long_zero.data(), &value), long_zero.data() + 2);
    EXPECT_EQ(value, 0);
}

}  // namespace

namespace {

// Layer flags: 0x10000 for Z, 0x80000 for measures, 0x200000 for annotation and 0x400000 for CAD
// data. A block is written only when the layer has the flag and the shape has the data.
constexpr int32_t kEflagAll = 0x10000 | 0x80000 | 0x200000 | 0x400000;

TEST(CompressBytes, SinglePointTakesTenBytes)
{
    auto s = make_shape(QM_ENTITY_POINT, {{1, 2}});
    ASSERT_EQ(VXS_comp_feature_alloc(s.get(), 1, 0, 0), 0);
    ASSERT_EQ(VXS_feature_compress(s.get(), 0), 0);
    EXPECT_EQ(VXS_get_compressed_buffer_size(s.get()), 10);
    // The first five bytes are room for the body length, 2 here because the header is not counted.
    // Then come the feature flags, the annotation flags and a zero byte. The body starts at byte
    // 8, so the whole takes 2 + 8 = 10.
    EXPECT_EQ(buffer_of(s.get()), (Bytes{0x02, 0, 0, 0, 0, 0x00, 0x00, 0, 0x01, 0x02}));
}

TEST(CompressBytes, TwoPointBodyAndShapeLeftUnchanged)
{
    auto s = make_shape(QM_ENTITY_LINE, {{10, 10}, {12, 7}});
    ASSERT_EQ(VXS_feature_compress(s.get(), 0), 0);  // sizes the buffer itself
    const Bytes first = buffer_of(s.get());
    // The first point is stored whole and the second as differences: 12 - 10 = 2 gives 0x02, and 7
    // - 10 = -3 gives 0x43, the sign bit plus 3.
    EXPECT_EQ(first, (Bytes{0x04, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x0A, 0x02, 0x43}));
    EXPECT_EQ(points_of(s.get()), (std::vector<POINT>{{10, 10}, {12, 7}}));
    // The shape still holds its coordinates, so a second encoding gives the same bytes.
    ASSERT_EQ(VXS_feature_compress(s.get(), 0), 0);
    EXPECT_EQ(buffer_of(s.get()), first);
}

TEST(CompressBytes, FlagsFollowTheLayerAndTheShape)
{
    auto s = make_shape(QM_ENTITY_LINE, {{0, 0}, {5, 5}}, {1, 2}, {3, 4});
    ASSERT_EQ(VXS_feature_compress(s.get(), 0x10000), 0);
    EXPECT_EQ(s->data[5], 1);  // Z only: the layer is not measured
    ASSERT_EQ(VXS_feature_compress(s.get(), 0x10000 | 0x80000), 0);
    // Value 1 marks Z and value 2 marks measures, so both together give 3.
    EXPECT_EQ(s->data[5], 3);
    auto flat = make_shape(QM_ENTITY_LINE, {{0, 0}, {5, 5}});
    ASSERT_EQ(VXS_feature_compress(flat.get(), kEflagAll), 0);  // nothing to add
    EXPECT_EQ(flat->data[5], 0);
}

TEST(CompressRange, ValuesWithoutEncodingAreRefused)
{
    const struct {
        std::vector<POINT> points;
        std::vector<int32_t> z;
    } cases[] = {
        {{{INT32_MIN, 0}}, {}},                        // -2^31 itself
        {{{0, 5}, {0, INT32_MIN}}, {}},
        {{{INT32_MAX, 0}, {-INT32_MAX, 0}}, {}},       // difference -(2^32 - 2)
        {{{0, 0}, {1, 1}}, {INT32_MAX, -1}},           // Z difference -2^31
    };
    // Coordinates that fit are not enough, since later ones are stored as differences. From
    // INT32_MAX to -1 both ends have an encoding, but the step of -2^31 between them has none.
    for (const auto& c : cases) {
        auto s = make_shape(QM_ENTITY_LINE, c.points, c.z);
        EXPECT_EQ(VXS_feature_compress(s.get(), 0x10000), -27);
    }
    auto edge = make_shape(QM_ENTITY_LINE, {{INT32_MAX, -INT32_MAX}, {0, 0}});
    EXPECT_EQ(VXS_feature_compress(edge.get(), 0), 0);  // differences of exactly 2^31 - 1
}

/* Encodes source, copies the bytes into a fresh shape with the same point count and decodes. */
ShapePtr round_trip(FEATURE_STRUCT* source, int32_t eflags, ShapePtr target = empty_shape(),
                    int32_t geometry_only = 0)
{
    // A failure is recorded but does not stop the helper, which has to return a shape.
    EXPECT_EQ(VXS_comp_feature_alloc(source, source->numofpts, eflags, 0), 0);
    EXPECT_EQ(VXS_feature_compress(source, eflags), 0);
    const Bytes bytes = buffer_of(source);
    load_buffer(target.get(), bytes);
    // The bytes carry neither the point count nor the entity of the shape, so both are set by hand
    // before the decode. Without the count the decoder could not tell where the points end.
    target->numofpts = source->numofpts;
    target->entity = source->entity;
    EXPECT_EQ(VXS_feature_uncompress_received(geometry_only, target.get(), static_cast<int32_t>(bytes.size())), 0);
    return target;
}

TEST(RoundTrip, ZAndMeasures)
{
    // The steps vary in size and sign: the last measure step, 2000000000 - 20 = 1999999980, needs
    // five bytes while the first, 10, needs one, and the last Z step is -900005.
    auto s = make_shape(QM_ENTITY_AREA, {{0, 0}, {100000, 0}, {100000, 70000}, {0, 0}}, {-5, 7, 900000, -5},
                        {0, 10, 20, 2000000000});
    auto d = round_trip(s.get(), 0x10000 | 0x80000);
    EXPECT_EQ(points_of(d.get()), points_of(s.get()));
    EXPECT_EQ(values_of(d->z, 4), values_of(s->z, 4));
    EXPECT_EQ(values_of(d->measures, 4), values_of(s->measures, 4));
    EXPECT_EQ(VXS_comp_feature_has_3D(d.get()), 1);
    EXPECT_EQ(VXS_comp_feature_has_measure(d.get()), 1);
}

TEST(RoundTrip, AnnotationWithLeaderPlacementAndAlignment)
{
    auto s = make_shape(QM_ENTITY_POINT, {{500, 600}});
    auto anno = make_anno();
    anno->level = 3;
    anno->symbol = -12;
    anno->justification = VX_ANNO_CENTER_RIGHT;
    anno->height = 2.5;
    anno->gap_ratio = 0.125;
    anno->x_offset = -1.0e-3;
    anno->y_offset = 12345.678;
    ASSERT_EQ(VXS_anno_alignment_alloc(&anno->alignment), 0);
    anno->alignment->alignment = 4;
    anno->alignment->word1 = -77;
    anno->alignment->values1[0] = -1;
    anno->alignment->values2[19] = 32767;
    anno->alignment->doubles[1] = 3.25;
    auto leader = make_shape(QM_ENTITY_LINE, {{500, 600}, {700, 650}, {900, 1000}}, {1, 2, 3});
    auto placement = make_shape(QM_ENTITY_LINE, {{10, 20}, {30, 40}}, {}, {5, 6});
    ASSERT_EQ(VXS_anno_set_leader(anno.get(), leader.get()), 0);
    ASSERT_EQ(VXS_anno_set_placement(anno.get(), placement.get()), 0);
    // The shape becomes the owner of the record, so the smart pointer has to give it up.
    s->anno = anno.release();

    auto target = empty_shape();
    // Annotation is decoded into a record the target already has; without one the block is only
    // passed over.
    ASSERT_EQ(VXS_anno_create(&target->anno), 0);
    auto d = round_trip(s.get(), 0x200000, std::move(target));
    // Value 1 stands for a leader and 2 for a placement. The other two bits are set because the
    // leader has Z values and the placement has measures.
    EXPECT_EQ(s->data[6], 1 | 2 | 8 | 0x20);
    const ANNO_STRUCT* a = d->anno;
    EXPECT_EQ(a->level, 3);
    EXPECT_EQ(a->symbol, -12);
    EXPECT_EQ(a->justification, VX_ANNO_CENTER_RIGHT);
    EXPECT_EQ(a->height, 2.5);
    EXPECT_EQ(a->gap_ratio, 0.125);
    EXPECT_EQ(a->x_offset, -1.0e-3);
    EXPECT_EQ(a->y_offset, 12345.678);
    ASSERT_NE(a->alignment, nullptr);
    // Compares the whole records, so fields that were not set above must come through as well.
    EXPECT_EQ(std::memcmp(a->alignment, s->anno->alignment, sizeof(ANNO_ALIGNMENT)), 0);
    ASSERT_NE(a->leader_line, nullptr);
    EXPECT_EQ(a->leader_line->entity, QM_ENTITY_LINE);
    EXPECT_EQ(points_of(a->leader_line), points_of(leader.get()));
    EXPECT_EQ(values_of(a->leader_line->z, 3), (std::vector<int32_t>{1, 2, 3}));
    ASSERT_NE(a->placement, nullptr);
    EXPECT_EQ(points_of(a->placement), points_of(placement.get()));
    EXPECT_EQ(values_of(a->placement->measures, 2), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(VXS_comp_feature_has_anno(d.get()), 1);
}

TEST(RoundTrip, CadDataAfterEverythingElse)
{
    auto s = make_shape(QM_ENTITY_LINE, {{1, 1}, {2, 2}}, {9, 9});
    s->cad = make_cad({0xCA, 0xD0, 0x00, 0xFF, 0x10});
    ASSERT_EQ(VXS_anno_create(&s->anno), 0);
    auto target = empty_shape();
    // The empty CAD record is the place to decode into; afterwards it must have grown to hold the
    // 5 bytes.
    target->cad = make_cad({});
    ASSERT_EQ(VXS_anno_create(&target->anno), 0);
    auto d = round_trip(s.get(), kEflagAll, std::move(target));
    // Z, annotation and CAD data give 1, 4 and 8. The layer allows measures too, but the shape has
    // none, so 2 is absent.
    EXPECT_EQ(s->data[5], 1 | 4 | 8);
    ASSERT_EQ(d->cad->length, 5);
    EXPECT_GE(d->cad->size, 5);
    EXPECT_EQ(std::vector<uint8_t>(d->cad->data, d->cad->data + 5), (Bytes{0xCA, 0xD0, 0x00, 0xFF, 0x10}));
    EXPECT_EQ(VXS_comp_feature_has_cad(d.get()), 1);

    unsigned char* address = nullptr;
    int32_t length = 0;
    ASSERT_EQ(VXS_get_compressed_anno_cad(s.get(), &address, &length), 0);
    // The block after 2 points and 2 Z values: annotation (4 varLONGs, 4 doubles), then CAD.
    EXPECT_EQ(address, s->data + 8 + 4 + 2);
    // Level, symbol, justification and the alignment flag take one byte each, the doubles 4 x 8 =
    // 32, the CAD length one byte and its data 5, which makes 42.
    EXPECT_EQ(length, 4 + 32 + 1 + 5);
}

TEST(DecodeRules, MissingZBecomesZeroAndMissingMeasuresMinusOne)
{
    auto s = make_shape(QM_ENTITY_LINE, {{3, 4}, {5, 6}, {7, 8}});
    // The target starts with other Z values and measures, so anything the decoder fails to
    // overwrite would show up below.
    auto target = make_shape(QM_ENTITY_LINE, {{0, 0}, {0, 0}, {0, 0}}, {11, 12, 13}, {21, 22, 23});
    auto d = round_trip(s.get(), 0x10000 | 0x80000, std::move(target));
    EXPECT_EQ(points_of(d.get()), points_of(s.get()));
    EXPECT_EQ(values_of(d->z, 3), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(values_of(d->measures, 3), (std::vector<int32_t>{-1, -1, -1}));
}

TEST(DecodeRules, GeometryOnlyLeavesAnnotationAndCadAlone)
{
    auto s = make_shape(QM_ENTITY_POINT, {{1, 2}});
    s->cad = make_cad({1, 2, 3});
    ASSERT_EQ(VXS_anno_create(&s->anno), 0);
    s->anno->level = 9;
    auto target = empty_shape();
    target->cad = make_cad({7});
    ASSERT_EQ(VXS_anno_create(&target->anno), 0);
    // Level 9 and three CAD bytes are in the buffer, yet the target has to keep its own level 0
    // and its single byte 7.
    auto d = round_trip(s.get(), kEflagAll, std::move(target), /*geometry_only=*/1);
    EXPECT_EQ(points_of(d.get()), points_of(s.get()));
    EXPECT_EQ(d->anno->level, 0);
    ASSERT_EQ(d->cad->length, 1);
    EXPECT_EQ(d->cad->data[0], 7);
}

TEST(DecodeRules, CadIsReachedWithoutAnAnnotationRecord)
{
    auto s = make_shape(QM_ENTITY_POINT, {{1, 2}}, {5}, {6});
    s->cad = make_cad({4, 5, 6, 7});
    ASSERT_EQ(VXS_anno_create(&s->anno), 0);
    // A leader and an alignment record make the block longer. Its length depends on its contents,
    // so even a decoder with no record to fill has to walk through it to find where the CAD data
    // starts.
    auto leader = make_shape(QM_ENTITY_LINE, {{1, 2}, {3, 4}});
    ASSERT_EQ(VXS_anno_set_leader(s->anno, leader.get()), 0);
    ASSERT_EQ(VXS_anno_alignment_alloc(&s->anno->alignment), 0);
    auto target = empty_shape();  // no annotation record
    target->cad = make_cad({});
    auto d = round_trip(s.get(), 0x200000 | 0x400000 | 0x10000 | 0x80000, std::move(target));
    EXPECT_EQ(d->anno, nullptr);
    ASSERT_EQ(d->cad->length, 4);
    EXPECT_EQ(std::vector<uint8_t>(d->cad->data, d->cad->data + 4), (Bytes{4, 5, 6, 7}));
}

TEST(DecodeRules, BlockWithoutAlignmentOrShapesClearsTheRecords)
{
    auto s = make_shape(QM_ENTITY_POINT, {{1, 2}});
    ASSERT_EQ(VXS_anno_create(&s->anno), 0);
    auto target = empty_shape();
    ASSERT_EQ(VXS_anno_create(&target->anno), 0);
    // Gives the target an alignment record, a leader and a placement, none of which the source
    // has. Leftovers from before the decode would show as pointers that are not null.
    ASSERT_EQ(VXS_anno_alignment_alloc(&target->anno->alignment), 0);
    auto leader = make_shape(QM_ENTITY_LINE, {{1, 2}, {3, 4}});
    ASSERT_EQ(VXS_anno_set_leader(target->anno, leader.get()), 0);
    ASSERT_EQ(VXS_anno_set_placement(target->anno, leader.get()), 0);
    auto d = round_trip(s.get(), 0x200000, std::move(target));
    EXPECT_EQ(d->anno->alignment, nullptr);
    EXPECT_EQ(d->anno->leader_line, nullptr);
    EXPECT_EQ(d->anno->placement, nullptr);
}

TEST(DecodeRules, CadFlagWithoutCadRecordIsSkipped)
{
    auto s = make_shape(QM_ENTITY_POINT, {{1, 2}});
    s->cad = make_cad({1, 2});
    // The target has no CAD record, so the announced bytes are passed over and the decode still
    // succeeds.
    auto d = round_trip(s.get(), 0x400000);
    EXPECT_EQ(d->cad, nullptr);
    EXPECT_EQ(points_of(d.get()), points_of(s.get()));
}

/* Decodes bytes into a fresh shape of n points; the result code. */
int32_t decode_bytes(const Bytes& bytes, int32_t n, int32_t received = -1, int32_t geometry_only = 0,
                     FEATURE_STRUCT** keep = nullptr)
{
    auto d = empty_shape();
    // Both records exist so that annotation and CAD bytes are really decoded and not just skipped.
    d->cad = make_cad({});
    VXS_anno_create(&d->anno);
    if (!bytes.empty()) {
        // Allocates exactly the given number of bytes, so a read past the end leaves the heap
        // block, where a memory checker can notice it. With no bytes the step is skipped and the
        // capacity is 0.
        d->data = static_cast<unsigned char*>(std::malloc(bytes.size()));
        std::memcpy(d->data, bytes.data(), bytes.size());
    }
    d->data_capacity = static_cast<int32_t>(bytes.size());
    d->numofpts = n;
    // A negative received count picks the call that is given no count; the tests for a partly
    // received buffer pass a real one.
    const int32_t rc = received < 0 ? VXS_feature_uncompress(geometry_only, d.get())
                                    : VXS_feature_uncompress_received(geometry_only, d.get(), received);
    // With keep the caller becomes the owner of the shape, even after a failed decode.
    if (keep)
        *keep = d.release();
    return rc;
}

/* A buffer of body bytes behind a header with the given flags (L below 64). */
Bytes with_header(uint8_t feature_flags, uint8_t anno_flags, const Bytes& body)
{
    Bytes bytes(8 + body.size(), 0); /* sized at once: no growth for -O3 to misjudge */
    // One byte holds L only up to 63: 64 would be 0x40, which reads as the sign bit with magnitude
    // 0.
    bytes[0] = static_cast<uint8_t>(body.size());
    bytes[5] = feature_flags;
    bytes[6] = anno_flags;
    std::copy(body.begin(), body.end(), bytes.begin() + 8);
    return bytes;
}

/* An annotation block without alignment record, its doubles zero, then tail. */
Bytes anno_block(const Bytes& tail, uint8_t has_alignment = 0)
{
    // Six one-byte values and four doubles of 8 bytes put the tail at 6 + 32 = 38. Level and
    // symbol stay 0, and a double of zero bytes is 0.0.
    Bytes block(6 + 32 + tail.size(), 0);
    block[0] = 0x01; // point (1, 2), level, symbol, justification
    block[1] = 0x02;
    block[4] = 0x07;
    block[5] = has_alignment;
    std::copy(tail.begin(), tail.end(), block.begin() + 38);
    return block;
}

TEST(DecodeBounds, MalformedHeadersAndBodies)
{
    const Bytes point = {0x01, 0x02};
    const struct {
        const char* what;
        Bytes bytes;
        int32_t n;
    } cases[] = {
        {"shorter than a header", {0x02, 0, 0, 0, 0, 0, 0}, 0},
        {"L past the buffer", {0x05, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02}, 1},
        {"L of more than 5 bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0x01, 0x02}, 1},
        {"negative L", {0x42, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02}, 1},
        {"feature flags not one byte", with_header(0x81, 0, point), 1},
        {"annotation flags not one byte", with_header(0x04, 0x40, anno_block({})), 1},
        {"point count beyond L", with_header(0, 0, point), 2},
        {"negative point count", with_header(0, 0, point), -1},
        {"value runs past L", with_header(0, 0, {0x01, 0x82}), 1},
        {"Z announced but missing", with_header(0x01, 0, point), 1},
        {"sum leaves the int32 range",  // x = 2^31 - 1, then + 2^27 + 1
         with_header(0, 0, {0xBF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x81, 0x80, 0x80, 0x80, 0x01, 0x00}), 2},
        {"CAD length past L", with_header(0x08, 0, {0x01, 0x02, 0x05, 0x01}), 1},
        {"annotation doubles cut short", with_header(0x04, 0, Bytes{0x01, 0x02, 0, 0, 7, 0, 0, 0}), 1},
        {"alignment record cut short", with_header(0x04, 0, anno_block({}, 1)), 1},
        {"alignment flag neither 0 nor 1", with_header(0x04, 0, anno_block({}, 2)), 1},
        {"leader count beyond L", with_header(0x04, 0x01, anno_block({0x02, 0x3F, 0x01, 0x01})), 1},
        {"leader entity beyond int16", with_header(0x04, 0x01, anno_block({0x80, 0x80, 0x04, 0x00, 0x01, 0x01})), 1},
    };
    // In the leader cases, 0x3F announces 63 points with two bytes left to read, and 0x80 0x80
    // 0x04 is 4 x 2^13 = 32768, one above the int16 limit. For the point count, two points need at
    // least 4 bytes but L is 2.
    for (const auto& c : cases)
        EXPECT_EQ(decode_bytes(c.bytes, c.n), -27) << c.what;
    // The same blocks made whole decode.
    EXPECT_EQ(decode_bytes(with_header(0x04, 0x01, anno_block({0x02, 0x01, 0x01, 0x01})), 1), 0);
    EXPECT_EQ(decode_bytes(with_header(0x08, 0, {0x01, 0x02, 0x01, 0x01}), 1), 0);
    // INT32_MAX itself is a legal coordinate: with differences of 0 the second point repeats the
    // first and nothing overflows.
    EXPECT_EQ(decode_bytes(with_header(0, 0, {0xBF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00}), 2), 0);
}

TEST(DecodeBounds, PointCountIsCheckedBeforeTheArraysGrow)
{
    FEATURE_STRUCT* raw = nullptr;
    // A point takes at least two bytes, so L = 2 cannot hold 100 million of them. The refusal has
    // to come before an array of 800 MB is asked for.
    EXPECT_EQ(decode_bytes({0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02}, 100000000, -1, 0, &raw), -27);
    // Takes over the shape that decode_bytes let go, so that it is freed at the end of the test.
    ShapePtr d(raw);
    EXPECT_LT(d->allocated, 1000);
}

TEST(DecodeBounds, ReceivedBytesBoundTheBufferAndTrailingBytesAreIgnored)
{
    const Bytes point = {0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0xEE, 0xEE};
    // The capacity is 12 in all three calls, so only the received count decides, and L + 8 = 10 is
    // the least that will do.
    EXPECT_EQ(decode_bytes(point, 1, 12), 0);
    EXPECT_EQ(decode_bytes(point, 1, 10), 0);
    EXPECT_EQ(decode_bytes(point, 1, 9), -27);  // L + 8 = 10 bytes were never received
    // Flags announce nothing past the point: the two extra bytes inside L are left unread.
    const Bytes padded = {0x04, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0xEE, 0xEE};
    EXPECT_EQ(decode_bytes(padded, 1), 0);
}

TEST(DecodeBounds, BufferSizeOfMalformedLength)
{
    auto s = empty_shape();
    load_buffer(s.get(), {0x80, 0x80, 0x80, 0x80, 0x80, 0, 0, 0});
    // A length that cannot be read gives a negative code, whereas a null shape gives size 0, so a
    // caller has to tell the two apart.
    EXPECT_EQ(VXS_get_compressed_buffer_size(s.get()), -27);
    load_buffer(s.get(), {0xBF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0});  // L = 2^31 - 1: L + 8 overflows
    EXPECT_EQ(VXS_get_compressed_buffer_size(s.get()), -27);
    EXPECT_EQ(VXS_get_compressed_buffer_size(nullptr), 0);
}

/* A valid encoding with every block, as the seed of the mutations. */
Bytes rich_encoding(int32_t& n)
{
    auto s = make_shape(QM_ENTITY_LINE, {{10, 20}, {3000, -7}, {90000, 5}, {8, 8}}, {1, -1, 100000, 0},
                        {0, 5, 10, 15});
    VXS_anno_create(&s->anno);
    VXS_anno_alignment_alloc(&s->anno->alignment);
    // The leader carries Z and measures and serves as the placement as well, so the mutations also
    // reach the nested shapes' own optional values.
    auto leader = make_shape(QM_ENTITY_LINE, {{1, 1}, {2, 3}}, {4, 4}, {7, 8});
    VXS_anno_set_leader(s->anno, leader.get());
    VXS_anno_set_placement(s->anno, leader.get());
    s->cad = make_cad({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(VXS_feature_compress(s.get(), kEflagAll), 0);
    // The count goes back to the caller because the bytes do not contain it.
    n = s->numofpts;
    return buffer_of(s.get());
}

TEST(DecodeFuzz, RandomAndMutatedBuffersNeverCrash)
{
    // With a fixed seed mt19937 gives the same numbers in each run, so the round named in a
    // failure can be repeated.
    std::mt19937 rng(20030901);
    int32_t n = 0;
    const Bytes seed = rich_encoding(n);
    // The unchanged seed has to decode first; otherwise the mutated copies would mostly test an
    // early refusal.
    ASSERT_EQ(decode_bytes(seed, n), 0);
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes bytes = seed;
        int32_t count = n;
        // The five kinds take turns, which gives each of them 800 of the 4000 rounds.
        switch (round % 5) {
        case 0:  // random bytes
            // Gives 0 to 63 bytes, so empty buffers and buffers shorter than the header can occur.
            bytes.resize(rng() % 64);
            for (auto& b : bytes)
                b = static_cast<uint8_t>(rng());
            count = static_cast<int32_t>(rng() % 8);
            break;
        case 1:  // truncated
            // The remainder is always below the full size, so at least one byte is cut off.
            bytes.resize(rng() % seed.size());
            break;
        case 2:  // flags flipped
            // Index 5 or 6 picks one of the two flag bytes. One flipped bit announces a block that
            // is not there or hides one that is.
            bytes[5 + rng() % 2] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 3:  // point count raised
            // The seed has 4 points, so the decoder is told to expect 5 to 44 and would run on
            // into the blocks that follow the points.
            count = n + 1 + static_cast<int32_t>(rng() % 40);
            break;
        default:  // a byte anywhere changed
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
            break;
        }
        // Geometry-only decoding is drawn at random, so both ways through the decoder meet damaged
        // data.
        const int32_t rc = decode_bytes(bytes, count, -1, static_cast<int32_t>(rng() % 2));
        EXPECT_TRUE(rc == 0 || rc == -27 || rc == -999) << "round " << round << " rc " << rc;
        decoded += rc == 0;
    }
    // Keeps a decoder that refuses everything from passing this test.
    EXPECT_GT(decoded, 0);
}

TEST(Sizing, AllocFollowsTheWorstCaseRules)
{
    auto s = empty_shape();
    ASSERT_EQ(VXS_comp_feature_alloc(s.get(), 10, 0, 1), 0);
    // A flat point takes at most two varLONGs of 5 bytes. The 10 points asked for and 50 spare
    // ones make 60 x 10 = 600.
    EXPECT_EQ(s->data_capacity, 10 * 60);
    EXPECT_GE(s->allocated, 10);
    ASSERT_EQ(VXS_comp_feature_alloc(s.get(), 60, 0, 0), 0);  // 600 bytes cover 60 points
    EXPECT_EQ(s->data_capacity, 600);
    ASSERT_EQ(VXS_comp_feature_alloc(s.get(), 25, 0x10000 | 0x80000 | 0x200000, 1), 0);
    EXPECT_EQ(s->data_capacity, 600);  // 25 x 20 + 72 bytes still fit
    ASSERT_EQ(VXS_comp_feature_alloc(s.get(), 40, 0x10000 | 0x80000 | 0x200000, 1), 0);
    // With Z and measures a point takes up to 4 x 5 = 20 bytes, and annotation adds 72. 40 points
    // need 872 bytes, more than the 600 there are, so the buffer grows, again with 50 spare
    // points: 1872 bytes.
    EXPECT_EQ(s->data_capacity, 90 * 20 + 72);
    EXPECT_NE(s->z, nullptr);
    EXPECT_NE(s->measures, nullptr);
    EXPECT_EQ(VXS_comp_feature_alloc(s.get(), -1, 0, 0), -66);
    EXPECT_EQ(VXS_comp_feature_alloc(nullptr, 1, 0, 0), -65);
}

TEST(Sizing, AllocBySizeAddsHeadroomAndNeverShrinks)
{
    auto s = empty_shape();
    ASSERT_EQ(VXS_comp_feature_alloc_by_size(s.get(), 0, 100), 0);
    // The 100 bytes asked for are topped up with 500, the worst case of 50 flat points.
    EXPECT_EQ(s->data_capacity, 600);
    ASSERT_EQ(VXS_comp_feature_alloc_by_size(s.get(), 0x10000 | 0x80000, 599), 0);
    EXPECT_EQ(s->data_capacity, 600);
    ASSERT_EQ(VXS_comp_feature_alloc_by_size(s.get(), 0x10000 | 0x80000, 601), 0);
    // 601 is one byte more than the buffer has, so it grows. Z and measures raise the spare room
    // by 250 each, from 500 to 1000, which gives 1601.
    EXPECT_EQ(s->data_capacity, 601 + 750 + 250);
    EXPECT_EQ(VXS_comp_feature_alloc_by_size(s.get(), 0, -1), -66);
}

TEST(Sizing, FreeReleasesEverythingTheSystemHangsOnTheShape)
{
    auto s = make_shape(QM_ENTITY_LINE, {{1, 1}, {2, 2}}, {1, 2}, {3, 4});
    s->cad = make_cad({1});
    ASSERT_EQ(VXS_anno_create(&s->anno), 0);
    ASSERT_EQ(VXS_feature_compress(s.get(), kEflagAll), 0);
    // Frees what hangs on the shape but not the shape itself, which s still owns and which is read
    // below.
    ASSERT_EQ(VXS_comp_feature_free(s.get()), 0);
    EXPECT_EQ(s->points, nullptr);
    EXPECT_EQ(s->z, nullptr);
    EXPECT_EQ(s->measures, nullptr);
    EXPECT_EQ(s->data, nullptr);
    EXPECT_EQ(s->anno, nullptr);
    EXPECT_EQ(s->cad, nullptr);
    // The counts have to go to zero with the pointers, or a later allocation could take the freed
    // arrays for large enough.
    EXPECT_EQ(s->numofpts, 0);
    EXPECT_EQ(s->allocated, 0);
    EXPECT_EQ(s->data_capacity, 0);
    EXPECT_EQ(VXS_comp_feature_free(nullptr), -65);
}

TEST(Sizing, NotTransmittedValuesByEntityKind)
{
    auto line = make_shape(QM_ENTITY_LINE, {{0, 0}, {3, 4}, {3, 10}});
    // A line has no area, so this wrong value must be replaced by 0.
    line->area = 99.0;
    ASSERT_EQ(VXS_calc_notransmit_fields(line.get()), 0);
    // The first segment is 5 long, from sides 3 and 4, and the second 6.
    EXPECT_DOUBLE_EQ(line->len, 11.0);
    EXPECT_EQ(line->area, 0.0);
    EXPECT_EQ(line->envelope.minx, 0);
    EXPECT_EQ(line->envelope.maxy, 10);

    // A closed rectangle of 4 by 3: area 12, and 4 + 3 + 4 + 3 = 14 for the outline.
    auto area = make_shape(QM_ENTITY_AREA, {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}});
    ASSERT_EQ(VXS_calc_notransmit_fields(area.get()), 0);
    EXPECT_DOUBLE_EQ(area->area, 12.0);
    EXPECT_DOUBLE_EQ(area->len, 14.0);

    auto point = make_shape(QM_ENTITY_POINT, {{7, 8}});
    // A point has no length, so the 5 must be reset.
    point->len = 5.0;
    ASSERT_EQ(VXS_calc_notransmit_fields(point.get()), 0);
    EXPECT_EQ(point->len, 0.0);
    EXPECT_EQ(point->envelope.minx, 7);
    EXPECT_EQ(VXS_calc_notransmit_fields(nullptr), -65);
}

TEST(Sizing, HasQueriesNeedShapeAndBuffer)
{
    EXPECT_EQ(VXS_comp_feature_has_anno(nullptr), 0);
    auto s = make_shape(QM_ENTITY_POINT, {{1, 1}}, {1}, {2});
    EXPECT_EQ(VXS_comp_feature_has_3D(s.get()), 0);  // no buffer yet
    // Only the flag for measures is given, so the shape's Z value does not get into the buffer.
    ASSERT_EQ(VXS_feature_compress(s.get(), 0x80000), 0);
    EXPECT_EQ(VXS_comp_feature_has_3D(s.get()), 0);  // the buffer has no Z
    EXPECT_EQ(VXS_comp_feature_has_measure(s.get()), 1);
    // A CAD record without data, attached after the encoding, does not make the query answer yes.
    s->cad = make_cad({});
    EXPECT_EQ(VXS_comp_feature_has_cad(s.get()), 0);
}

}  // namespace
