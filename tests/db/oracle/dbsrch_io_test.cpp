/*
 * tests/db/oracle/dbsrch_io_test.cpp
 *    The grid-search statement of the second library without a database: the kind-3 order
 *    text qualified on its names only (literals and quoted names kept, the rest as written),
 *    the statement of each kind as golden structure (clauses present, no hint, every value a
 *    parameter), the parameters of a level and the form chosen for a window.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/oracle/dbsrch_io.h"

namespace {

TEST(OraSearchOrder, OnlyTheSpatialColumnAsANameOfItsOwnIsOrderedByItsFid)
{
    struct Case {
        const char* order;
        const char* want;
    } cases[] = {
        {"ORDER BY shape", "ORDER BY shape.fid"},
        {"order by SHAPE desc", "order by SHAPE.fid desc"},
        {"ORDER BY shape.fid, shape_len", "ORDER BY shape.fid, shape_len"},
        {"ORDER BY SHAPE_LEN", "ORDER BY SHAPE_LEN"},
        {"order by myshape, shape", "order by myshape, shape.fid"},
        {"ORDER BY roads.shape", "ORDER BY roads.shape"},
        {"ORDER BY CASE WHEN name = 'shape' THEN 1 END, shape",
         "ORDER BY CASE WHEN name = 'shape' THEN 1 END, shape.fid"},
        {"ORDER BY name = 'it''s shape', shape", "ORDER BY name = 'it''s shape', shape.fid"},
        {"ORDER BY \"shape\"", "ORDER BY \"shape\""},
        {"ORDER BY name || 'x' DESC", "ORDER BY name || 'x' DESC"},
        {"ORDER BY (shape)", "ORDER BY (shape.fid)"},
        {"ORDER BY 'unterminated shape", "ORDER BY 'unterminated shape"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db_search_qualify_order_fid(c.order, "shape"), c.want) << c.order;
    EXPECT_EQ(db_search_qualify_order_fid("ORDER BY shape", ""), "ORDER BY shape");
}

DB_SEARCH_SQL parts(int32_t kind)
{
    DB_SEARCH_SQL p{};
    p.kind = kind;
    p.spix_table = "bob.s7";
    p.feature_table = "bob.f7";
    p.spatial_column = "shape";
    p.business_table = "bob.roads";
    if (kind == 4 || kind == 7) {
        p.attributes = "name, bob.roads.shape";
        p.from_tables = "bob.roads";
        p.where = "name = 'x' OR name = 'y'";
    }
    p.order_by = "ORDER BY shape desc";
    return p;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(OraSearchStatement, EachKindHasItsClausesNoHintAndParametersOnly)
{
    struct Case {
        int32_t kind;
        int32_t form;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {3,
         0,
         {"SELECT DISTINCT sp_fid,eminx,eminy,emaxx,emaxy FROM bob.s7 SP_",
          "bob.f7 shape WHERE S_.sp_fid = shape.fid", "shape.points", "ORDER BY shape.fid desc"},
         {"name = 'x'", "$9"}},
        {4,
         0,
         {"SELECT name, bob.roads.shape,S_.eminx", "SELECT DISTINCT", "bob.roads, bob.f7 shape",
          "and bob.roads.shape = S_.sp_fid", "AND (name = 'x' OR name = 'y')",
          "ORDER BY shape desc"},
         {"shape.fid desc", "$9"}},
        {5,
         0,
         {"SELECT sp_fid,gx,gy,eminx,eminy,emaxx,emaxy FROM bob.s7 SP_"},
         {"DISTINCT", "ORDER BY", "name = 'x'"}},
        {6,
         DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN,
         {"SELECT sp_fid, emaxx, emaxy FROM bob.s7 SP_", "GREATEST(SP_.eminx / $9 + $10, $1)",
          "SP_.gx = ANY (ARRAY(SELECT generate_series($1, $2)))"},
         {"DISTINCT", "bob.f7"}},
        {7,
         0,
         {"SELECT name, bob.roads.shape,S_.sp_fid,S_.emaxx,S_.emaxy",
          "SELECT DISTINCT sp_fid, "
          "emaxx, emaxy",
          "WHERE S_.sp_fid = bob.roads.shape", "AND (name = 'x' OR name = 'y')"},
         {"bob.f7", "$9"}},
        {3,
         DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN | DB_SEARCH_FEATURES_BY_KEY,
         {"ORDER BY SP_.sp_fid",
          "CROSS JOIN LATERAL (SELECT * FROM bob.f7 F_ WHERE F_.fid = "
          "S_.sp_fid OFFSET 0) shape",
          "$10"},
         {"DISTINCT"}},
    };
    for (const Case& c : cases) {
        DB_SEARCH_SQL p = parts(c.kind);
        p.form = c.form;
        const std::string text = db_search_statement(p);
        EXPECT_FALSE(has(text, "/*+")) << text;
        EXPECT_FALSE(has(text, ":1")) << text;
        for (const std::string& want : c.present)
            EXPECT_TRUE(has(text, want)) << "kind " << c.kind << " lacks " << want << ": " << text;
        for (const std::string& not_want : c.absent)
            EXPECT_FALSE(has(text, not_want))
                << "kind " << c.kind << " has " << not_want << ": " << text;
        EXPECT_EQ(db_search_parameter_count(c.form), (c.form & DB_SEARCH_LOWEST_CELL) ? 10 : 8);
    }
}

TEST(OraSearchStatement, LevelParametersAndTheFormOfAWindow)
{
    DB_GRID_SEARCH g;
    const int32_t grid[3] = {2000, 20000, 200000};
    const ENVELOPE w = {-5000, 100, 30000, 45000};
    for (int k = 0; k < 3; ++k)
        g.grid[k] = grid[k];
    g.levels = db_spix_search_cells(g.grid, &w, g.offsets, g.ranges);
    ASSERT_EQ(g.levels, 3);
    int32_t p[DB_SEARCH_MAX_PARAMETERS];
    db_search_parameters(g, 2, w, p);
    const int32_t want[DB_SEARCH_MAX_PARAMETERS] = {
        g.ranges[2].x1, g.ranges[2].x2, g.ranges[2].y1, g.ranges[2].y2, 30000, 45000, -5000, 100,
        200000,         0x2000000};
    for (int k = 0; k < DB_SEARCH_MAX_PARAMETERS; ++k)
        EXPECT_EQ(p[k], want[k]) << k;
    EXPECT_EQ(g.ranges[2].x1, 0x2000000); /* -5000 / 200000 truncates toward zero */
    EXPECT_EQ(g.ranges[0].x1, -2 + 0);

    const ENVELOPE extent = {-500000, -500000, 500000, 500000};
    const ENVELOPE whole = {-500000, -500000, 500000, 500000};
    EXPECT_EQ(db_search_choose_form(3, g, w, extent, false),
              DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN | DB_SEARCH_FEATURES_BY_KEY);
    EXPECT_EQ(db_search_choose_form(3, g, whole, extent, false), 0);
    EXPECT_EQ(db_search_choose_form(4, g, w, extent, true), 0); /* other tables: the planner */
    EXPECT_EQ(db_search_choose_form(6, g, whole, extent, true),
              DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN);
    EXPECT_EQ(db_search_choose_form(5, g, w, extent, false), 0);
}

} // namespace
