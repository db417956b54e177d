/*
 * tests/db/common/layer_stats_cases.h
 *    Layer statistics of a few feature tables, side by side for both database libraries: each
 *    case is the rows of a layer's feature table and the statistics DB_layer_get_stats gives of
 *    them. Both libraries give the same figures, so one table serves the tests of both
 *    (tests/db/sqlserver/ and tests/db/oracle/), each linked with its own library.
 *
 * NOTES
 *    Both libraries keep F<n> with the same columns: fid, numofpts, entity, the envelope, Z and
 *    measure ranges, area, len and the points. A figure that no counted row touched is 0: the
 *    envelope of an empty layer, the area and length ranges of a layer of points, the ranges
 *    of a layer whose only rows have an entity code outside the nine known ones.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zyl_records.h"

namespace layerstats {

/* One row of F<n>: the columns the statistics read. */
struct Row {
    int32_t fid, numofpts, entity;
    double eminx, eminy, emaxx, emaxy, area, len;
};

struct Expected {
    int32_t total, nils, points, lines, areas, min_fid, max_fid, min_points, max_points;
    VX_ENVELOPE bounds;
    double min_area, max_area, min_length, max_length;
    double average_points, average_area, average_length;
};

struct Case {
    const char* what;
    std::vector<Row> rows;
    Expected e;
};

// clang-format off
inline const Case kCases[] = {
    {"empty layer", {},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0}},
    {"points only", {{3, 1, 1, -5, 2, -5, 2, 0, 0}, {8, 1, 1, 7, -9, 7, -9, 0, 0}},
     {2, 0, 2, 0, 0, 3, 8, 1, 1, {-5, -9, 7, 2}, 0, 0, 0, 0, 1, 0, 0}},
    /* the averages divide by every feature */
    {"a line and a point", {{1, 2, 2, 0, 0, 10, 0, 0, 10}, {2, 1, 1, 4, 4, 4, 4, 0, 0}},
     {2, 0, 1, 1, 0, 1, 2, 1, 2, {0, 0, 10, 4}, 0, 0, 10, 10, 1.5, 0, 5}},
    /* an unknown entity code counts in the total and the fid range only */
    {"unknown entity only", {{5, 9, 99, -1, -1, 1, 1, 4, 4}},
     {1, 0, 0, 0, 0, 5, 5, 0, 0, {0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0}},
    {"an area and a nil", {{4, 5, 8, 1, 2, 3, 4, 2, 6}, {6, 0, 0, -3, -3, 0, 0, 0, 0}},
     {2, 1, 0, 0, 1, 4, 6, 0, 5, {-3, -3, 3, 4}, 2, 2, 6, 6, 2.5, 1, 3}},
};
// clang-format on

/* The VALUES list of rows for F<n>'s 14 columns (Z, measures and points NULL). */
inline std::string values(const std::vector<Row>& rows)
{
    std::string out;
    for (const Row& r : rows) {
        char line[320];
        std::snprintf(line, sizeof line,
                      "%s(%d, %d, %d, %.17g, %.17g, %.17g, %.17g, NULL, NULL, NULL, NULL, %.17g, "
                      "%.17g, NULL)",
                      out.empty() ? "" : ", ", r.fid, r.numofpts, r.entity, r.eminx, r.eminy,
                      r.emaxx, r.emaxy, r.area, r.len);
        out += line;
    }
    return out;
}

/* Runs every case: fill(sql VALUES list, or "" for none) leaves F<n> holding just those rows,
 * stats computes the layer's statistics (0 expected). */
inline void run(int32_t layer_id, const std::function<void(const std::string&)>& fill,
                const std::function<int(VX_LAYER_STATS*)>& stats)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        fill(values(c.rows));
        VX_LAYER_STATS s{};
        ASSERT_EQ(stats(&s), 0);
        const Expected& e = c.e;
        EXPECT_EQ(s.layer_id, layer_id);
        EXPECT_EQ(s.TotalFeatures, e.total);
        EXPECT_EQ(s.NILs, e.nils);
        EXPECT_EQ(s.POINTs, e.points);
        EXPECT_EQ(s.LINEs, e.lines);
        EXPECT_EQ(s.AREAs, e.areas);
        EXPECT_EQ(
            s.MultiPOINTs + s.MultiLINEs + s.SIMPLE_LINEs + s.MultiSIMPLE_LINEs + s.MultiAREAs, 0);
        EXPECT_EQ(s.minFid, e.min_fid);
        EXPECT_EQ(s.maxFid, e.max_fid);
        EXPECT_EQ(s.minPoints, e.min_points);
        EXPECT_EQ(s.maxPoints, e.max_points);
        EXPECT_EQ(s.bounds.minx, e.bounds.minx);
        EXPECT_EQ(s.bounds.miny, e.bounds.miny);
        EXPECT_EQ(s.bounds.maxx, e.bounds.maxx);
        EXPECT_EQ(s.bounds.maxy, e.bounds.maxy);
        EXPECT_EQ(s.minArea, e.min_area);
        EXPECT_EQ(s.maxArea, e.max_area);
        EXPECT_EQ(s.minLength, e.min_length);
        EXPECT_EQ(s.maxLength, e.max_length);
        EXPECT_DOUBLE_EQ(s.averagePoints, e.average_points);
        EXPECT_DOUBLE_EQ(s.averageArea, e.average_area);
        EXPECT_DOUBLE_EQ(s.averageLength, e.average_length);
        EXPECT_EQ(s.lastModified, 0);
    }
}

} // namespace layerstats
