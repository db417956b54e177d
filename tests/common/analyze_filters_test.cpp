/*
 * tests/common/analyze_filters_test.cpp
 *    The search window of spatial filters.
 *
 * Plan:
 *    SearchWindow.*  nil shapes, containment intersections, the most selective filter by grid
 *                    cells or by size, ties, filters that must not pass, and the error codes
 */
#include "common/analyze_filters.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/common/shape_fixture.h"

namespace {

using namespace zyltest;

/* Filters over rectangles given as envelopes; the shapes live as long as the fixture. */
class SearchWindow : public testing::Test {
protected:
    void add(int32_t minx, int32_t miny, int32_t maxx, int32_t maxy, int32_t method, int32_t truth = 1)
    {
        shapes_.push_back(
            make_shape(QM_ENTITY_AREA, {{minx, miny}, {maxx, miny}, {maxx, maxy}, {minx, maxy}, {minx, miny}}));
        ASSERT_EQ(QmsNvelop(shapes_.back().get()), 0);
        add_filter(shapes_.back().get(), method, truth);
    }

    void add_filter(FEATURE_STRUCT* shape, int32_t method, int32_t truth)
    {
        VX_FILTER f{};
        f.filter_type = VX_SHAPE_FILTER;
        f.filter.shape = shape;
        f.method = method;
        f.truth = truth;
        filters_.push_back(f);
    }

    int32_t analyze(int32_t grid_size = 0)
    {
        return VXS_analyze_filters(static_cast<int16_t>(filters_.size()), filters_.data(), grid_size, &empty_,
                                   &window_);
    }

    void expect_window(int32_t minx, int32_t miny, int32_t maxx, int32_t maxy)
    {
        EXPECT_EQ(window_.minx, minx);
        EXPECT_EQ(window_.miny, miny);
        EXPECT_EQ(window_.maxx, maxx);
        EXPECT_EQ(window_.maxy, maxy);
    }

    std::vector<ShapePtr> shapes_;
    std::vector<VX_FILTER> filters_;
    int32_t empty_ = -1;
    ENVELOPE window_{};
};

TEST_F(SearchWindow, NoFiltersGiveTheEmptyWindow)
{
    ASSERT_EQ(analyze(), 0);
    EXPECT_EQ(empty_, 0);
    expect_window(INT32_MAX, INT32_MAX, 0, 0);
}

TEST_F(SearchWindow, NilMustPassShapeMeansNothingCanPass)
{
    add(0, 0, 10, 10, SM_AI);
    auto nil = empty_shape();
    add_filter(nil.get(), SM_CP, 1);
    ASSERT_EQ(analyze(), 0);
    EXPECT_EQ(empty_, 1);
}

TEST_F(SearchWindow, ContainmentFiltersIntersect)
{
    add(0, 0, 100, 100, SM_AI);
    add(50, 20, 300, 80, SM_SC);
    add(-500, -500, 500, 500, SM_AI, 0);  // must not pass: ignored
    ASSERT_EQ(analyze(), 0);
    EXPECT_EQ(empty_, 0);
    expect_window(50, 20, 100, 80);
}

TEST_F(SearchWindow, DisjointContainmentFiltersGiveTheEmptyFlag)
{
    add(0, 0, 10, 10, SM_SC);
    add(20, 20, 30, 30, SM_SC);
    ASSERT_EQ(analyze(), 0);
    EXPECT_EQ(empty_, 1);
}

TEST_F(SearchWindow, FewestGridCellsWin)
{
    add(0, 0, 100, 100, SM_AI);  // 4 cells of 100
    add(0, 0, 99, 99, SM_AI);    // 1 cell
    ASSERT_EQ(analyze(100), 0);
    expect_window(0, 0, 99, 99);
}

TEST_F(SearchWindow, EqualSizesKeepTheFirstAndNoGridUsesWidthPlusHeight)
{
    add(0, 0, 10, 40, SM_CP);     // 50
    add(100, 100, 140, 110, SM_CP);  // 50: a tie
    add(0, 0, 30, 30, SM_CP);     // 60
    ASSERT_EQ(analyze(0), 0);
    expect_window(0, 0, 10, 40);
}

TEST_F(SearchWindow, MustNotPassFiltersNeverShapeTheWindow)
{
    add(0, 0, 1000, 1000, SM_AI);
    add(0, 0, 1, 1, SM_AI, 0);
    ASSERT_EQ(analyze(10), 0);
    expect_window(0, 0, 1000, 1000);
}

TEST_F(SearchWindow, Errors)
{
    add(0, 0, 10, 10, SM_AI, 0);
    EXPECT_EQ(analyze(), -127);  // no filter must pass

    VX_FILTER id{};
    id.filter_type = VX_ID_FILTER;
    id.truth = 1;
    id.method = SM_AI;
    filters_.push_back(id);
    add(5, 5, 6, 6, SM_AI);  // the scan goes on past the id filter
    EXPECT_EQ(analyze(), -119);
    expect_window(5, 5, 6, 6);

    filters_.back().method = SM_IDENTICAL;  // intersection: stops at the id filter
    EXPECT_EQ(analyze(), -119);
    expect_window(INT32_MAX, INT32_MAX, 0, 0);
    EXPECT_EQ(VXS_analyze_filters(1, nullptr, 0, &empty_, &window_), -65);
}

}  // namespace
