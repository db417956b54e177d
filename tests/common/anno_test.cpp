/*
 * tests/common/anno_test.cpp
 *    Annotation records.
 *
 * Plan:
 *    AnnoLife.*       creation, the validity check, freeing with what the record owns
 *    AnnoShapes.*     leader and placement setters: nil removes, references must agree
 *    AnnoCopy.*       values, text, alignment record and shapes copied, freed or cleared
 *    AnnoSize.*       the byte estimate
 */
#include "common/anno.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/common/shape_fixture.h"

namespace {

using namespace zyltest;

// Takes annotation records through creation, checking, setting of shapes, copying, sizing and
// freeing. Records come from make_anno and shapes from the shared fixture, and the tests then read
// the record's fields directly to see what a call left behind. A few codes recur: -71 for a record
// that is null or not live, -65 for a null output, -134 for a null shape and -138 for shapes whose
// coordinate references differ. Ownership is the common thread, since a record holds its own
// copies of leader, placement and alignment.
struct CoordRefFree {
    void operator()(COORDREF* c) const noexcept { QmCoordRefFree(c); }
};

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. If the pointer is
// still null at the end, unique_ptr does not run the deleter.
std::unique_ptr<COORDREF, CoordRefFree> coordref_with_units(double units)
{
    COORDREF* c = nullptr;
    EXPECT_EQ(QmCoordRefCreate(&c), 0);
    EXPECT_EQ(QmCoordRefSetXY(c, 0.0, 0.0, units), 0);
    return std::unique_ptr<COORDREF, CoordRefFree>(c);
}

TEST(AnnoLife, NewRecordIsEmptyWithJustificationSeven)
{
    auto a = make_anno();
    ASSERT_TRUE(a);
    EXPECT_STREQ(a->tag, "AnO");
    EXPECT_EQ(a->justification, VX_ANNO_LOWER_LEFT);
    EXPECT_EQ(a->level, 0);
    EXPECT_STREQ(a->text, "");
    EXPECT_EQ(a->leader_line, nullptr);
    EXPECT_EQ(a->placement, nullptr);
    EXPECT_EQ(a->alignment, nullptr);
    EXPECT_EQ(VXS_anno_info_ok(a.get()), 0);
    EXPECT_EQ(VXS_anno_create(nullptr), -65);
}

TEST(AnnoLife, InvalidRecordsAreRefused)
{
    // The tag of a dead record differs from the live "AnO" only in letter case, so the check has
    // to compare exactly. Copying 4 bytes brings the terminator along.
    ANNO_STRUCT freed{};
    std::memcpy(freed.tag, "aNo", 4);
    auto shape = make_shape(QM_ENTITY_LINE, {{1, 1}, {2, 2}});
    EXPECT_EQ(VXS_anno_info_ok(nullptr), -71);
    EXPECT_EQ(VXS_anno_info_ok(&freed), -71);
    EXPECT_EQ(VXS_anno_set_leader(&freed, shape.get()), -71);
    EXPECT_EQ(VXS_anno_set_placement(nullptr, shape.get()), -71);
    // The size call reports no error code: a refused record simply counts 0 bytes.
    EXPECT_EQ(VXS_anno_size(&freed), 0);
    auto target = make_anno();
    EXPECT_EQ(VXS_anno_copy(&freed, target.get()), -71);
    EXPECT_EQ(VXS_anno_copy(target.get(), nullptr), -65);
}

TEST(AnnoLife, FreeReleasesShapesAndAlignment)
{
    auto a = make_anno();
    auto leader = make_shape(QM_ENTITY_LINE, {{1, 1}, {2, 2}});
    ASSERT_EQ(VXS_anno_set_leader(a.get(), leader.get()), 0);
    // The same shape serves twice because each setter copies it. Were the pointer kept, one shape
    // would be released more than once.
    ASSERT_EQ(VXS_anno_set_placement(a.get(), leader.get()), 0);
    ASSERT_EQ(VXS_anno_alignment_alloc(&a->alignment), 0);
    // release() ends the smart pointer's ownership first, otherwise the record would be freed
    // again at the end of the scope.
    VXS_anno_free(a.release());  // the leak checker sees every block go
    VXS_anno_free(nullptr);
}

TEST(AnnoShapes, LeaderIsACopyAndNilRemovesIt)
{
    auto a = make_anno();
    auto leader = make_shape(QM_ENTITY_LINE, {{1, 1}, {5, 9}});
    ASSERT_EQ(VXS_anno_set_leader(a.get(), leader.get()), 0);
    ASSERT_NE(a->leader_line, nullptr);
    EXPECT_NE(a->leader_line, leader.get());
    EXPECT_EQ(points_of(a->leader_line), points_of(leader.get()));

    // A nil shape is an order to remove the leader, while a null pointer is an error that gives
    // -134.
    auto nil = empty_shape();
    ASSERT_EQ(VXS_anno_set_leader(a.get(), nil.get()), 0);
    EXPECT_EQ(a->leader_line, nullptr);
    EXPECT_EQ(VXS_anno_set_leader(a.get(), nullptr), -134);
    EXPECT_EQ(VXS_anno_set_placement(a.get(), nullptr), -134);
}

TEST(AnnoShapes, DifferentCoordinateReferencesAreIncompatible)
{
    // The two references share the origin 0, 0 and differ only in units, 1000 against 10, which is
    // enough for a refusal. Declared before the shapes, they are destroyed after them.
    auto fine = coordref_with_units(1000.0);
    auto coarse = coordref_with_units(10.0);
    auto a = make_anno();
    auto placement = make_shape(QM_ENTITY_POINT, {{3, 3}}, {}, {}, fine.get());
    auto leader = make_shape(QM_ENTITY_LINE, {{1, 1}, {2, 2}}, {}, {}, fine.get());
    auto other = make_shape(QM_ENTITY_LINE, {{7, 7}, {8, 8}}, {}, {}, coarse.get());
    ASSERT_EQ(VXS_anno_set_placement(a.get(), placement.get()), 0);
    ASSERT_EQ(VXS_anno_set_leader(a.get(), leader.get()), 0);
    // Remembers the address, so that the refusal is seen to keep the very leader already set and
    // not a rebuilt one.
    FEATURE_STRUCT* kept = a->leader_line;
    EXPECT_EQ(VXS_anno_set_leader(a.get(), other.get()), -138);
    EXPECT_EQ(a->leader_line, kept);
    EXPECT_EQ(points_of(a->leader_line), points_of(leader.get()));
    EXPECT_EQ(VXS_anno_set_placement(a.get(), other.get()), -138);  // checked against the leader
}

TEST(AnnoCopy, ValuesTextAlignmentAndShapes)
{
    auto source = make_anno();
    source->level = 2;
    source->symbol = 40;
    source->justification = VX_ANNO_UPPER_RIGHT;
    source->height = 1.5;
    source->gap_ratio = 0.5;
    source->x_offset = 3.0;
    source->y_offset = -4.0;
    std::strcpy(source->text, "Main Street");
    ASSERT_EQ(VXS_anno_alignment_alloc(&source->alignment), 0);
    source->alignment->alignment = 3;
    auto leader = make_shape(QM_ENTITY_LINE, {{1, 1}, {2, 2}});
    ASSERT_EQ(VXS_anno_set_leader(source.get(), leader.get()), 0);

    auto target = make_anno();
    // Gives the target a placement that the copy has to remove; without it the null check at the
    // end would prove nothing.
    ASSERT_EQ(VXS_anno_set_placement(target.get(), leader.get()), 0);  // the source has none
    ASSERT_EQ(VXS_anno_copy(source.get(), target.get()), 0);
    EXPECT_EQ(target->level, 2);
    EXPECT_EQ(target->symbol, 40);
    EXPECT_EQ(target->justification, VX_ANNO_UPPER_RIGHT);
    EXPECT_EQ(target->height, 1.5);
    EXPECT_EQ(target->gap_ratio, 0.5);
    EXPECT_EQ(target->x_offset, 3.0);
    EXPECT_EQ(target->y_offset, -4.0);
    EXPECT_STREQ(target->text, "Main Street");
    ASSERT_NE(target->alignment, nullptr);
    // Equal pointers would leave two records owning one block.
    EXPECT_NE(target->alignment, source->alignment);
    EXPECT_EQ(target->alignment->alignment, 3);
    ASSERT_NE(target->leader_line, nullptr);
    EXPECT_NE(target->leader_line, source->leader_line);
    EXPECT_EQ(points_of(target->leader_line), points_of(leader.get()));
    EXPECT_EQ(target->placement, nullptr);
}

TEST(AnnoCopy, SourceWithoutAlignmentFreesTheTargets)
{
    auto source = make_anno();
    auto target = make_anno();
    ASSERT_EQ(VXS_anno_alignment_alloc(&target->alignment), 0);
    std::memcpy(target->tag, "xxx", 4);  // a target is tagged by the copy
    ASSERT_EQ(VXS_anno_copy(source.get(), target.get()), 0);
    EXPECT_EQ(target->alignment, nullptr);
    EXPECT_STREQ(target->tag, "AnO");
}

TEST(AnnoSize, EstimateByShapesAndAlignment)
{
    auto a = make_anno();
    EXPECT_EQ(VXS_anno_size(a.get()), 320);
    auto leader = make_shape(QM_ENTITY_LINE, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    ASSERT_EQ(VXS_anno_set_leader(a.get(), leader.get()), 0);
    // Pins the point count behind the next estimate: 320 for the bare record, 224 for a shape and
    // 5 points of 8 bytes give 584.
    ASSERT_EQ(a->leader_line->allocated, 5);
    EXPECT_EQ(VXS_anno_size(a.get()), 584);
    auto placement = make_shape(QM_ENTITY_LINE, {{1, 1}, {2, 2}}, {1, 1}, {2, 2});
    ASSERT_EQ(VXS_anno_set_placement(a.get(), placement.get()), 0);
    ASSERT_EQ(VXS_anno_alignment_alloc(&a->alignment), 0);
    // The placement adds 224 and 2 points of 16 bytes, as Z and measure add 4 bytes each to the 8
    // of x and y. The alignment record adds 104, so the total is 944.
    EXPECT_EQ(VXS_anno_size(a.get()), 584 + 224 + 2 * 16 + 104);
}

}  // namespace
