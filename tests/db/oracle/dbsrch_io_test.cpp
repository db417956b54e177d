/*
 * tests/db/oracle/dbsrch_io_test.cpp
 *    The grid-search statement of the second library without a database: the kind-3 order
 *    text qualified on its names only (literals and quoted names kept, the rest as written),
 *    the statement of each kind as golden structure (clauses present, no hint, every value a
 *    parameter), the parameters of a level and the form chosen for a window; a fetched row's
 *    feature header and a row's fid read out of the fetch buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/anno.h"
#include "db/oracle/dbsrch_io.h"
#include "tests/common/shape_fixture.h"

namespace {

// A name gets ".fid" only when it matches the column as a whole, in either case, and no dot stands
// on either side. SHAPE_LEN, myshape, roads.shape and shape.fid therefore stay as they are. The
// added suffix leaves the spelling of the name alone, so SHAPE becomes SHAPE.fid. Literals are
// skipped whole: the doubled quote in 'it''s shape' does not end one, and an unterminated one runs
// to the end of the text.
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
    // An empty column name matches nothing, so the text comes back unchanged.
    EXPECT_EQ(db_search_qualify_order_fid("ORDER BY shape", ""), "ORDER BY shape");
}

// Builds the inputs that the statement test shares. Only kinds 4 and 7 get attributes, tables and
// a condition of the caller; for the others these stay empty.
DB_SEARCH_SQL parts(int32_t kind)
{
    // Value initialization leaves the form at 0 until a case sets it.
    DB_SEARCH_SQL p{};
    p.kind = kind;
    p.spix_table = "bob.s7";
    p.feature_table = "bob.f7";
    p.spatial_column = "shape";
    p.business_table = "bob.roads";
    if (kind == 4 || kind == 7) {
        p.attributes = "name, bob.roads.shape";
        p.from_tables = "bob.roads";
        // The OR matters: AND binds tighter, so without parentheses the second name would match
        // outside the spatial join. The cases for kinds 4 and 7 look for the parenthesized text.
        p.where = "name = 'x' OR name = 'y'";
    }
    // Set for every kind, so that the missing ORDER BY of kind 5 shows the builder ignoring it.
    // Kind 3 must qualify it to shape.fid, while kind 4 must pass it through as written.
    p.order_by = "ORDER BY shape desc";
    return p;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(OraSearchStatement, EachKindHasItsClausesNoHintAndParametersOnly)
{
    // Fragments are searched for instead of comparing whole statements. In the lowest-cell forms,
    // GREATEST(SP_.eminx / $9 + $10, $1) picks the first searched column that a feature touches,
    // so a feature filed under several cells is returned once and DISTINCT is not needed.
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
        // Parameters are written $1, $2 and so on; a colon placeholder must not slip through.
        EXPECT_FALSE(has(text, ":1")) << text;
        for (const std::string& want : c.present)
            EXPECT_TRUE(has(text, want)) << "kind " << c.kind << " lacks " << want << ": " << text;
        for (const std::string& not_want : c.absent)
            EXPECT_FALSE(has(text, not_want))
                << "kind " << c.kind << " has " << not_want << ": " << text;
        // The lowest-cell forms add $9 and $10, the cell size and offset of the level. The others
        // stop at $8, which is why their cases list $9 as absent.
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
    // The grid sizes must be set first, as the offsets and cell ranges of each level are worked
    // out from them.
    g.levels = db_spix_search_cells(g.grid, &w, g.offsets, g.ranges);
    ASSERT_EQ(g.levels, 3);
    int32_t p[DB_SEARCH_MAX_PARAMETERS];
    db_search_parameters(g, 2, w, p);
    // The order is the contract with the placeholders: cell range as x1, x2, y1, y2, then the
    // window's maximum x and y, its minimum x and y, and last the cell size and offset. Level 2 is
    // the third grid, counted from zero.
    const int32_t want[DB_SEARCH_MAX_PARAMETERS] = {
        g.ranges[2].x1, g.ranges[2].x2, g.ranges[2].y1, g.ranges[2].y2, 30000, 45000, -5000, 100,
        200000,         0x2000000};
    for (int k = 0; k < DB_SEARCH_MAX_PARAMETERS; ++k)
        EXPECT_EQ(p[k], want[k]) << k;
    EXPECT_EQ(g.ranges[2].x1, 0x2000000); /* -5000 / 200000 truncates toward zero */
    // -5000 / 2000 is -2.5 and truncates to -2, where rounding down would give -3. The first level
    // has offset 0.
    EXPECT_EQ(g.ranges[0].x1, -2 + 0);

    const ENVELOPE extent = {-500000, -500000, 500000, 500000};
    const ENVELOPE whole = {-500000, -500000, 500000, 500000};
    // The window covers about 0.16 percent of the extent, small enough for kind 3 to look features
    // up by key.
    EXPECT_EQ(db_search_choose_form(3, g, w, extent, false),
              DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN | DB_SEARCH_FEATURES_BY_KEY);
    // A window as large as the extent falls back to the plain form.
    EXPECT_EQ(db_search_choose_form(3, g, whole, extent, false), 0);
    EXPECT_EQ(db_search_choose_form(4, g, w, extent, true), 0); /* other tables: the planner */
    // Kind 6 keeps the lowest-cell form even for the whole extent, and drops only the lookup by
    // key.
    EXPECT_EQ(db_search_choose_form(6, g, whole, extent, true),
              DB_SEARCH_LOWEST_CELL | DB_SEARCH_BY_COLUMN);
    // Kind 5 returns the cell rows themselves, gx and gy included, so it stays plain even for a
    // small window.
    EXPECT_EQ(db_search_choose_form(5, g, w, extent, false), 0);
}

TEST(OraSearchRows, AFeatureHeaderComesFromItsRowOfTheFetchBuffers)
{
    const int32_t fids[3] = {11, 12, 13};
    const int32_t points[3] = {5, 1, 9};
    const int16_t entities[3] = {8, 1, 4};
    // Filled with 'x' and no terminator, so that a copy relying on one would run on into the next
    // row. Only row 1 gets a terminated text, 7 bytes with its zero.
    std::vector<char> texts(3 * DB_ANNO_TEXT_WIDTH, 'x');
    std::memcpy(texts.data() + DB_ANNO_TEXT_WIDTH, "second", 7);
    // A negative indicator marks a NULL text, here in row 2.
    const int16_t anno_ind[3] = {0, 0, -1};
    zyltest::ShapePtr shape = zyltest::empty_shape();
    zyltest::AnnoPtr anno = zyltest::make_anno();
    shape->anno = anno.get();
    // Stale values from an earlier use of the shape; the copy must reset them, since the row
    // supplies neither.
    shape->eminz = 4;
    shape->max_measure = 9;
    EXPECT_EQ(db_copy_feature_header(fids, points, entities, texts.data(), anno_ind, shape.get(), 1),
              0);
    EXPECT_EQ(shape->fid, 12);
    EXPECT_EQ(shape->numofpts, 1);
    EXPECT_EQ(shape->entity, 1);
    EXPECT_STREQ(shape->anno->text, "second");
    EXPECT_EQ(shape->eminz, 0);
    EXPECT_EQ(shape->max_measure, 0);
    /* a NULL text empties the annotation; an unterminated one is cut at the field's width */
    EXPECT_EQ(db_copy_feature_header(fids, points, entities, texts.data(), anno_ind, shape.get(), 2),
              0);
    // The buffer of row 2 still holds 'x' bytes, so the empty text proves that the indicator
    // decides.
    EXPECT_STREQ(shape->anno->text, "");
    EXPECT_EQ(shape->fid, 13);
    EXPECT_EQ(db_copy_feature_header(fids, points, entities, texts.data(), anno_ind, shape.get(), 0),
              0);
    // One byte of the width goes to the terminator.
    EXPECT_EQ(std::strlen(shape->anno->text), static_cast<size_t>(DB_ANNO_TEXT_WIDTH - 1));
    // The annotation belongs to anno, which is destroyed before shape because it was declared
    // later. Clearing the pointer keeps it from dangling while the shape is released.
    shape->anno = nullptr;
}

TEST(OraSearchRows, ARowsFidIsReadFromTheShapeColumnsBufferAtAnyAlignment)
{
    DB_STREAM s{};
    s.num_columns = 2;
    s.shape_column = 1;
    /* a slice of 5-byte slots, so that row values lie unaligned */
    std::vector<char> slice(5 * 4, 0);
    for (int32_t r = 0; r < 4; ++r) {
        const int32_t fid = 1000 + r;
        std::memcpy(slice.data() + 5 * r, &fid, sizeof fid);
    }
    // Column 0 has no buffer, so the read has to go through shape_column.
    void* buffers[2] = {nullptr, slice.data()};
    // The width is the stride between rows: row 3 starts at byte 15 and row 1 at byte 5, neither
    // aligned for a 4-byte integer.
    int32_t widths[2] = {4, 5};
    s.value_buffers = buffers;
    s.column_widths = widths;
    int32_t fid = -1;
    db_stream_get_row_fid(&s, 3, &fid);
    EXPECT_EQ(fid, 1003);
    db_stream_get_row_fid(&s, 1, &fid);
    EXPECT_EQ(fid, 1001);
    s.shape_column = -1; /* no fetched shape column */
    db_stream_get_row_fid(&s, 1, &fid);
    // The fid held 1001 from the previous call, so 0 must have been written and not merely left.
    EXPECT_EQ(fid, 0);
}

}  // namespace
