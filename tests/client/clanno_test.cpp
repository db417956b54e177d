/*
 * tests/client/clanno_test.cpp
 *    The annotation and CAD objects.
 *
 *    Anno.*      -5 without a connection, -71 for records without their tag; a new record's
 *                values; the setters' limits (-66, unchanged record); text of 254 and 255
 *                characters; leader and placement (nil removes, -138 for another reference);
 *                alignment; duplicate
 *    Cad.*       create and free, buffers that only grow, -125 for records without their tag
 *    RoundTrip.* annotation and CAD data of a shape through the compressed feature and back
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/clanno.h"
#include "client/clcad.h"
#include "common/comp_ftr.h"
#include "tests/client/client_fixture.h"

namespace {

using namespace cltest;

TEST(AnnoNoConnection, FunctionsGiveMinus5)
{
    ANNO_STRUCT record;
    ASSERT_EQ(VXS_initialize_anno(&record), 0);
    VX_ANNO out = nullptr;
    VX_CAD cad = nullptr;
    int32_t i = 0;
    double a = 0, b = 0;
    EXPECT_EQ(VX_anno_create(&out), -5);
    EXPECT_EQ(VX_cad_create(&cad), -5);
    EXPECT_EQ(VX_anno_get_level(&record, &i), -5);
    EXPECT_EQ(VX_anno_set_text_size(&record, 1, 1), -5);
    EXPECT_EQ(VX_anno_get_offset(&record, &a, &b), -5);
    EXPECT_EQ(VX_anno_set_text(&record, "x"), -5);
    // The alignment functions make no connection test.
    EXPECT_EQ(VX_anno_get_alignment(&record, &i), 0);
    EXPECT_EQ(VX_anno_set_alignment(&record, 3), 0);
    EXPECT_EQ(record.alignment->alignment, 3);
    VXS_anno_alignment_free(&record.alignment);
}

class Anno : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VX_anno_create(&anno), 0); }
    void TearDown() override { VX_anno_free(anno); }
    OpenConnection connection;
    VX_ANNO anno = nullptr;
};

TEST_F(Anno, NewRecordValues)
{
    int32_t j = 0, level = -1, symbol = -1, alignment = -1;
    double h = -1, g = -1, x = -1, y = -1;
    char text[VX_ANNO_TEXT_SIZE] = "junk";
    ASSERT_EQ(VX_anno_get_justification(anno, &j), 0);
    ASSERT_EQ(VX_anno_get_level(anno, &level), 0);
    ASSERT_EQ(VX_anno_get_symbol(anno, &symbol), 0);
    ASSERT_EQ(VX_anno_get_text_size(anno, &h, &g), 0);
    ASSERT_EQ(VX_anno_get_offset(anno, &x, &y), 0);
    ASSERT_EQ(VX_anno_get_text(anno, text), 0);
    ASSERT_EQ(VX_anno_get_alignment(anno, &alignment), 0);
    EXPECT_EQ(j, VX_ANNO_LOWER_LEFT);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(symbol, 0);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(g, 0.0);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(alignment, 0);
    Shape leader;
    ASSERT_EQ(points(leader.p, {{1, 1}}), 0);
    ASSERT_EQ(VX_anno_get_leader(anno, leader.p), 0);
    EXPECT_EQ(VX_shape_is_nil(leader.p), 1);
}

struct SetterCase {
    const char* name;
    std::function<int32_t(VX_ANNO)> set;
    int32_t expected;
};

TEST_F(Anno, SettersAndTheirLimits)
{
    const std::vector<SetterCase> cases = {
        {"justification 0", [](VX_ANNO a) { return VX_anno_set_justification(a, 0); }, -66},
        {"justification 10", [](VX_ANNO a) { return VX_anno_set_justification(a, 10); }, -66},
        {"justification 9", [](VX_ANNO a) { return VX_anno_set_justification(a, 9); }, 0},
        {"level -1", [](VX_ANNO a) { return VX_anno_set_level(a, -1); }, -66},
        {"level 12", [](VX_ANNO a) { return VX_anno_set_level(a, 12); }, 0},
        {"height -1", [](VX_ANNO a) { return VX_anno_set_text_size(a, -1.0, 1.0); }, -66},
        {"gap -0.5", [](VX_ANNO a) { return VX_anno_set_text_size(a, 1.0, -0.5); }, -66},
        {"size NaN", [](VX_ANNO a) { return VX_anno_set_text_size(a, std::nan(""), 1.0); }, -66},
        {"size 2.5 0.25", [](VX_ANNO a) { return VX_anno_set_text_size(a, 2.5, 0.25); }, 0},
        {"offsets", [](VX_ANNO a) { return VX_anno_set_offset(a, -3.0, 4.0); }, 0},
        {"symbol", [](VX_ANNO a) { return VX_anno_set_symbol(a, -77); }, 0},
        {"text null", [](VX_ANNO a) { return VX_anno_set_text(a, nullptr); }, -65},
        {"text 255", [](VX_ANNO a) { return VX_anno_set_text(a, std::string(255, 'b').c_str()); },
         -66},
        {"text 254", [](VX_ANNO a) { return VX_anno_set_text(a, std::string(254, 'a').c_str()); },
         0},
        {"alignment 5", [](VX_ANNO a) { return VX_anno_set_alignment(a, 5); }, -66},
        {"alignment -1", [](VX_ANNO a) { return VX_anno_set_alignment(a, -1); }, -66},
    };
    for (const SetterCase& c : cases)
        EXPECT_EQ(c.set(anno), c.expected) << c.name;

    int32_t j = 0, level = 0, symbol = 0, alignment = -1;
    double h = 0, g = 0, x = 0, y = 0;
    char text[VX_ANNO_TEXT_SIZE];
    VX_anno_get_justification(anno, &j);
    VX_anno_get_level(anno, &level);
    VX_anno_get_symbol(anno, &symbol);
    VX_anno_get_text_size(anno, &h, &g);
    VX_anno_get_offset(anno, &x, &y);
    VX_anno_get_text(anno, text);
    EXPECT_EQ(j, 9);
    EXPECT_EQ(level, 12);
    EXPECT_EQ(symbol, -77);
    EXPECT_EQ(h, 2.5);
    EXPECT_EQ(g, 0.25);
    EXPECT_EQ(x, -3.0);
    EXPECT_EQ(y, 4.0);
    EXPECT_EQ(std::string(text), std::string(254, 'a'));
    // The refused alignment left a record behind that answers 0.
    ASSERT_EQ(VX_anno_get_alignment(anno, &alignment), 0);
    EXPECT_EQ(alignment, 0);
    EXPECT_NE(anno->alignment, nullptr);
}

TEST_F(Anno, OutputsAndTagsAreChecked)
{
    int32_t i = 0;
    EXPECT_EQ(VX_anno_get_level(anno, nullptr), -65);
    EXPECT_EQ(VX_anno_get_text_size(anno, nullptr, nullptr), -65);
    EXPECT_EQ(VX_anno_get_text(anno, nullptr), -65);
    EXPECT_EQ(VX_anno_get_leader(anno, nullptr), -134);
    EXPECT_EQ(VX_anno_set_leader(anno, nullptr), -134);
    EXPECT_EQ(VX_anno_get_alignment(anno, nullptr), -66);
    EXPECT_EQ(VX_anno_get_alignment(nullptr, &i), -71);
    EXPECT_EQ(VX_anno_set_alignment(nullptr, 1), -71);
    ANNO_STRUCT wrong;
    std::memset(&wrong, 0, sizeof wrong);
    std::memcpy(wrong.tag, "aNo", 4);
    EXPECT_EQ(VX_anno_get_level(&wrong, &i), -71);
    EXPECT_EQ(VX_anno_set_level(&wrong, 1), -71);
    EXPECT_EQ(VX_anno_duplicate(anno, &wrong), -71);
    EXPECT_EQ(VX_anno_duplicate(&wrong, anno), -71);
    VX_anno_free(nullptr); // nothing happens
}

TEST_F(Anno, LeaderAndPlacement)
{
    Ref ref, other(100.0);
    Shape leader(ref.p), placement(ref.p), elsewhere(other.p), out(ref.p);
    ASSERT_EQ(line(leader.p, {{0, 0}, {5, 5}}), 0);
    ASSERT_EQ(points(placement.p, {{5, 5}}), 0);
    ASSERT_EQ(line(elsewhere.p, {{0, 0}, {1, 1}}), 0);
    ASSERT_EQ(VX_anno_set_placement(anno, placement.p), 0);
    ASSERT_EQ(VX_anno_set_leader(anno, leader.p), 0);
    ASSERT_EQ(VX_anno_get_leader(anno, out.p), 0);
    EXPECT_EQ(VX_shape_is_equal(out.p, leader.p), 1);

    // Another reference than the placement's: refused, the old leader stays.
    EXPECT_EQ(VX_anno_set_leader(anno, elsewhere.p), -138);
    ASSERT_EQ(VX_anno_get_leader(anno, out.p), 0);
    EXPECT_EQ(VX_shape_is_equal(out.p, leader.p), 1);

    // A nil leader removes it.
    Shape nil(ref.p);
    ASSERT_EQ(VX_anno_set_leader(anno, nil.p), 0);
    EXPECT_EQ(anno->leader_line, nullptr);
    ASSERT_EQ(VX_anno_get_leader(anno, out.p), 0);
    EXPECT_EQ(VX_shape_is_nil(out.p), 1);
    ASSERT_EQ(VX_anno_get_placement(anno, out.p), 0);
    EXPECT_EQ(VX_shape_is_equal(out.p, placement.p), 1);
}

TEST_F(Anno, DuplicateCopiesEverything)
{
    Shape placement;
    ASSERT_EQ(points(placement.p, {{2, 3}}), 0);
    ASSERT_EQ(VX_anno_set_text(anno, "Main Street"), 0);
    ASSERT_EQ(VX_anno_set_level(anno, 4), 0);
    ASSERT_EQ(VX_anno_set_alignment(anno, 2), 0);
    ASSERT_EQ(VX_anno_set_placement(anno, placement.p), 0);
    VX_ANNO copy = nullptr;
    ASSERT_EQ(VX_anno_create(&copy), 0);
    ASSERT_EQ(VX_anno_duplicate(anno, copy), 0);
    VX_anno_free(anno); // the copy owns its own shapes
    anno = nullptr;
    char text[VX_ANNO_TEXT_SIZE];
    int32_t level = 0, alignment = 0;
    ASSERT_EQ(VX_anno_get_text(copy, text), 0);
    ASSERT_EQ(VX_anno_get_level(copy, &level), 0);
    ASSERT_EQ(VX_anno_get_alignment(copy, &alignment), 0);
    EXPECT_STREQ(text, "Main Street");
    EXPECT_EQ(level, 4);
    EXPECT_EQ(alignment, 2);
    Shape out;
    ASSERT_EQ(VX_anno_get_placement(copy, out.p), 0);
    EXPECT_EQ(VX_shape_is_equal(out.p, placement.p), 1);
    VX_anno_free(copy);
}

/* ---- CAD ---- */

class Cad : public ::testing::Test {
  protected:
    OpenConnection connection;
};

TEST_F(Cad, BufferOnlyGrows)
{
    VX_CAD cad = nullptr;
    ASSERT_EQ(VX_cad_create(&cad), 0);
    EXPECT_EQ(cad->length, 0);
    EXPECT_EQ(cad->size, 0);
    EXPECT_EQ(cad->data, nullptr);
    ASSERT_EQ(VXS_cad_allocate_buffer(cad, 4), 0);
    EXPECT_EQ(cad->size, 4);
    EXPECT_EQ(std::vector<unsigned char>(cad->data, cad->data + 4),
              (std::vector<unsigned char>{0, 0, 0, 0}));
    std::memcpy(cad->data, "\x01\x02\x03\x04", 4);
    cad->length = 4;
    unsigned char* before = cad->data;
    ASSERT_EQ(VXS_cad_allocate_buffer(cad, 2), 0); // smaller: buffer and contents kept
    EXPECT_EQ(cad->data, before);
    EXPECT_EQ(cad->size, 4);
    ASSERT_EQ(VXS_cad_allocate_buffer(cad, 10), 0);
    EXPECT_EQ(cad->size, 10);
    EXPECT_EQ(cad->length, 4);
    EXPECT_EQ(std::memcmp(cad->data, "\x01\x02\x03\x04\0\0\0\0\0\0", 10), 0);
    VX_cad_free(cad);
    VX_cad_free(nullptr);
    EXPECT_EQ(VX_cad_create(nullptr), -65);
}

TEST_F(Cad, RecordsWithoutTheirTagAreRefused)
{
    CAD_STRUCT wrong{};
    std::memcpy(wrong.tag, "dAc", 4);
    EXPECT_EQ(VXS_cad_allocate_buffer(&wrong, 5), -125);
    EXPECT_EQ(VXS_cad_allocate_buffer(nullptr, 5), -125);
    EXPECT_EQ(VXS_initialize_cad(&wrong), 0);
    EXPECT_STREQ(wrong.tag, "CaD");
}

/* ---- through the compressed feature ---- */

class RoundTrip : public ::testing::Test {
  protected:
    OpenConnection connection;
};

TEST_F(RoundTrip, AnnotationAndCadThroughTheCompressedFeature)
{
    Ref ref;
    Shape sent(ref.p), received(ref.p), leader(ref.p), placement(ref.p);
    ASSERT_EQ(polygon(sent.p, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(line(leader.p, {{1, 1}, {4, 4}}), 0);
    ASSERT_EQ(points(placement.p, {{4, 4}}), 0);
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    ASSERT_EQ(VX_anno_set_text(anno, "Lake"), 0);
    ASSERT_EQ(VX_anno_set_text_size(anno, 2.5, 0.5), 0);
    ASSERT_EQ(VX_anno_set_offset(anno, 1.25, -0.75), 0);
    ASSERT_EQ(VX_anno_set_justification(anno, VX_ANNO_CENTER_CENTER), 0);
    ASSERT_EQ(VX_anno_set_alignment(anno, 3), 0);
    ASSERT_EQ(VX_anno_set_leader(anno, leader.p), 0);
    ASSERT_EQ(VX_anno_set_placement(anno, placement.p), 0);
    ASSERT_EQ(VX_shape_set_anno(sent.p, anno), 0);
    VX_CAD cad = nullptr;
    ASSERT_EQ(VX_cad_create(&cad), 0);
    ASSERT_EQ(VXS_cad_allocate_buffer(cad, 6), 0);
    std::memcpy(cad->data, "\xCA\xD0\x00\xFF\x10\x7F", 6);
    cad->length = 6;
    ASSERT_EQ(VX_shape_set_cad(sent.p, cad), 0);

    const int32_t eflags = 0x200000 | 0x400000;
    ASSERT_EQ(VXS_comp_feature_alloc(sent.p, sent.p->numofpts, eflags, 0), 0);
    ASSERT_EQ(VXS_feature_compress(sent.p, eflags), 0);
    const int32_t bytes = VXS_get_compressed_buffer_size(sent.p);
    ASSERT_GT(bytes, 8);

    // The receiving side, as the stream code prepares a row's shape: empty records to decode into.
    ASSERT_EQ(VXS_comp_feature_alloc_by_size(received.p, 0, bytes), 0);
    std::memcpy(received.p->data, sent.p->data, static_cast<size_t>(bytes));
    received.p->numofpts = sent.p->numofpts;
    received.p->entity = sent.p->entity;
    ASSERT_EQ(VXS_anno_create(&received.p->anno), 0);
    ASSERT_EQ(VX_cad_create(&received.p->cad), 0);
    ASSERT_EQ(VXS_feature_uncompress_received(0, received.p, bytes), 0);
    std::memcpy(received.p->anno->text, sent.p->anno->text,
                VX_ANNO_TEXT_SIZE); // travels beside the buffer
    ASSERT_EQ(VXS_calc_notransmit_fields(received.p), 0);

    EXPECT_EQ(VX_shape_is_equal(received.p, sent.p), 1);
    VX_ANNO got = nullptr;
    ASSERT_EQ(VX_anno_create(&got), 0);
    ASSERT_EQ(VX_shape_get_anno(received.p, got), 0);
    double h = 0, g = 0, x = 0, y = 0;
    int32_t j = 0, alignment = 0;
    char text[VX_ANNO_TEXT_SIZE];
    VX_anno_get_text_size(got, &h, &g);
    VX_anno_get_offset(got, &x, &y);
    VX_anno_get_justification(got, &j);
    VX_anno_get_alignment(got, &alignment);
    VX_anno_get_text(got, text);
    EXPECT_EQ(h, 2.5);
    EXPECT_EQ(g, 0.5);
    EXPECT_EQ(x, 1.25);
    EXPECT_EQ(y, -0.75);
    EXPECT_EQ(j, VX_ANNO_CENTER_CENTER);
    EXPECT_EQ(alignment, 3);
    EXPECT_STREQ(text, "Lake");
    Shape out(ref.p);
    ASSERT_EQ(VX_anno_get_leader(got, out.p), 0);
    EXPECT_EQ(VX_shape_is_equal(out.p, leader.p), 1);
    ASSERT_EQ(VX_anno_get_placement(got, out.p), 0);
    EXPECT_EQ(VX_shape_is_equal(out.p, placement.p), 1);

    VX_CAD back = nullptr;
    ASSERT_EQ(VX_cad_create(&back), 0);
    ASSERT_EQ(VX_shape_get_cad(received.p, back), 0);
    ASSERT_EQ(back->length, 6);
    EXPECT_EQ(std::memcmp(back->data, "\xCA\xD0\x00\xFF\x10\x7F", 6), 0);
    EXPECT_EQ(VX_shape_has_cad(received.p), 1);
    VX_cad_free(back);
    VX_cad_free(cad);
    VX_anno_free(got);
    VX_anno_free(anno);
}

} // namespace
