/*
 * tests/db/sqlserver/dbsrch_io_test.cpp
 *    Grid-search statements without a database: cell ranges per level, the parameters of a
 *    level, the text of each search kind with the query's clauses.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/sqlserver/dbsrch_io.h"
#include "vx_codes.h"

namespace {

DB_SEARCH_SQL roads(int32_t kind)
{
    DB_SEARCH_SQL s{};
    s.kind = kind;
    s.spix_table = "gis.bob.s7";
    s.feature_table = "gis.bob.f7";
    s.spatial_column = "SHAPE";
    s.business_table = "gis.bob.roads";
    s.from_tables = "gis.bob.roads";
    return s;
}

TEST(SearchCells, EveryLevelUpToTheFirstSizeOfZero)
{
    const ENVELOPE window{-250, 100, 1999, 4500};
    DB_SEARCH_CELLS cells;
    const int32_t three[3] = {100, 1000, 10000};
    ASSERT_EQ(db_search_cell_ranges(window, three, &cells), 0);
    EXPECT_EQ(cells.levels, 3);
    EXPECT_EQ(cells.range[0].minx, -2); /* truncated toward zero, as the index rows are */
    EXPECT_EQ(cells.range[0].maxx, 19);
    EXPECT_EQ(cells.range[1].minx, 0x1000000);
    EXPECT_EQ(cells.range[1].maxy, 0x1000000 + 4);
    EXPECT_EQ(cells.range[2].maxy, 0x2000000);
    const int32_t gap[3] = {100, 0, 10000}; /* the third size is never used */
    ASSERT_EQ(db_search_cell_ranges(window, gap, &cells), 0);
    EXPECT_EQ(cells.levels, 1);
    const int32_t none[3] = {0, 1000, 0};
    EXPECT_EQ(db_search_cell_ranges(window, none, &cells), VX_INVALID_GRID_SIZE);
    int32_t p[8];
    ASSERT_EQ(db_search_cell_ranges(window, three, &cells), 0);
    db_search_parameters(cells, 1, window, p);
    const int32_t expected[8] = {0x1000000, 0x1000000 + 1, 0x1000000, 0x1000000 + 4,
                                 1999,      4500,          -250,      100};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(p[k], expected[k]) << k;
}

TEST(SearchStatements, EachKind)
{
    const std::string sub =
        "SELECT DISTINCT sp_fid,eminx,eminy,emaxx,emaxy FROM gis.bob.s7 SP_   WHERE SP_.gx >= $1 "
        "AND SP_.gx <= $2 AND SP_.gy >= $3 AND SP_.gy <= $4 AND SP_.eminx <= $5 AND SP_.eminy "
        "<= $6 AND SP_.emaxx >= $7 AND SP_.emaxy >= $8 ";
    EXPECT_EQ(db_search_subselect(3, "gis.bob.s7"), sub);
    EXPECT_NE(db_search_subselect(6, "gis.bob.s7").find("DISTINCT sp_fid, emaxx, emaxy FROM"),
              std::string::npos);
    const std::string features = " SHAPE.fid F_fid,SHAPE.numofpts F_numofpts,SHAPE.entity "
                                 "F_entity,SHAPE.points F_points ";
    EXPECT_EQ(db_search_statement(roads(3)),
              "SELECT S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," + features + " FROM (" + sub +
                  ") S_, gis.bob.f7 SHAPE WHERE S_.sp_fid = SHAPE.fid");
    DB_SEARCH_SQL four = roads(4);
    four.attributes = "name, SHAPE";
    four.where = "kind = 1 OR kind = 2";
    EXPECT_EQ(db_search_statement(four),
              "SELECT name, SHAPE,S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," + features + "FROM (" +
                  sub + ") S_, gis.bob.roads, gis.bob.f7 SHAPE WHERE S_.sp_fid = SHAPE.fid and "
                  "gis.bob.roads.SHAPE = S_.sp_fid AND (kind = 1 OR kind = 2)");
    DB_SEARCH_SQL six = roads(6);
    EXPECT_EQ(db_search_statement(six), db_search_subselect(6, "gis.bob.s7"));
    DB_SEARCH_SQL seven = roads(7);
    seven.attributes = "name";
    EXPECT_EQ(db_search_statement(seven),
              "SELECT name,S_.sp_fid,S_.emaxx,S_.emaxy  FROM (" +
                  db_search_subselect(7, "gis.bob.s7") +
                  ") S_, gis.bob.roads WHERE S_.sp_fid = gis.bob.roads.SHAPE");
    DB_SEARCH_SQL anno = roads(3);
    anno.annotation = true;
    EXPECT_NE(db_search_statement(anno).find("SHAPE.anno_text F_anno_text "), std::string::npos);
}

TEST(SearchStatements, KindThreeOrdersByTheFeatureId)
{
    struct Case {
        const char* order;
        const char* expected;
    } cases[] = {
        {"order by shape desc", " ORDER BY SHAPE.fid DESC"},
        {"ORDER BY shape.fid, shape_len", " ORDER BY SHAPE.FID, SHAPE_LEN"},
        {"order by myshape, shape", " ORDER BY MYSHAPE, SHAPE.fid"},
    };
    for (const auto& c : cases) {
        DB_SEARCH_SQL s = roads(3);
        s.order_by = c.order;
        const std::string text = db_search_statement(s);
        EXPECT_EQ(text.substr(text.size() - std::string(c.expected).size()), c.expected)
            << c.order;
    }
    DB_SEARCH_SQL four = roads(4);
    four.order_by = "order by shape";
    const std::string text = db_search_statement(four);
    EXPECT_EQ(text.substr(text.size() - 15), " order by shape");
}

}  // namespace
