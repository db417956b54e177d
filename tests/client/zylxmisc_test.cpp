/*
 * tests/client/zylxmisc_test.cpp
 *    The column-definition and entity-mask utilities, as tables of cases: legal column names,
 *    entity letters, geometry types, type names both ways, column look-ups and name blocks.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/zylxmisc.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Runs the client's column and mask helpers against tables of inputs with the results expected.
// Each test first goes through its accepted and refused cases, then adds single checks for null
// pointers, empty text and zero counts. The calls report through a return code, and buffers or
// codes are preset where the test must show that the call wrote them. Only the name-block test
// carries state from call to call, through one block pointer.
TEST(ColumnNames, LegalNames)
{
    // The longest legal name is 63 characters. The prefix counts too: 60 plus the 6 of SELECT
    // makes 66, which is refused.
    const std::string n63(63, 'n'), n64(64, 'n'), p60(60, 'p');
    struct Case {
        const char* name;
        const char* prefix;
        int32_t rc;
        // Null means the name is expected back unchanged.
        const char* out;
    } cases[] = {{"order-date", nullptr, 0, "order_date"},
                 {"ORDER", "X_", 0, "X_ORDER"},
                 {"ORDER", nullptr, VX_SQL_KEYWORD, "ORDER"},
                 {"order", "", VX_SQL_KEYWORD, "order"},
                 {"a#b-c", nullptr, 0, "a_b_c"},
                 {"select", "p_", 0, "p_select"},
                 {n63.c_str(), nullptr, 0, nullptr},
                 {n64.c_str(), nullptr, VX_INVALID_PARAM_VALUE, ""},
                 {"SELECT", p60.c_str(), VX_INVALID_PARAM_VALUE, ""}};
    for (const Case& c : cases) {
        // The preset text shows that a name that is too long leaves an empty string, while a
        // refused keyword is still written out.
        char out[VXS_COLNAME_SIZE] = "junk";
        const std::string name = c.name;
        EXPECT_EQ(VXS_ColName_Generate(out, name.c_str(), c.prefix), c.rc) << name;
        EXPECT_EQ(std::string(out), c.out != nullptr ? c.out : name) << name;
    }
    char out[VXS_COLNAME_SIZE];
    EXPECT_EQ(VXS_ColName_Generate(out, nullptr, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VXS_ColName_Generate(nullptr, "a", nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VXS_is_sql_keyword("WhErE"), 1);
    // The keyword must match as a whole word, so a longer word that starts with WHERE is no
    // keyword.
    EXPECT_EQ(VXS_is_sql_keyword("WHEREAS"), 0);
}

TEST(EntityMasks, LettersAndGeometryTypes)
{
    // The letters add up bit by bit: 0x1 + 0x2 + 0x8 + 0x10 + 0x10000 = 0x1001B.
    EXPECT_EQ(VXS_decode_entity_mask("npla3"), 0x1001Bu);
    // One unknown letter voids the whole mask, the bits of n and p included.
    EXPECT_EQ(VXS_decode_entity_mask("npx"), 0u);
    EXPECT_EQ(VXS_decode_entity_mask(""), 0u);
    EXPECT_EQ(VXS_decode_entity_mask("+MAcNBWQS"), 0xFEC0000u);
    // Mixed kinds and an empty mask share type 31, and the nil flag does not change the type of a
    // multi-part area.
    struct Case {
        uint32_t eflags;
        int32_t type;
    } cases[] = {{VX_EFLAG_POINT, 20},
                 {VX_EFLAG_POINT | VX_EFLAG_MULTI_PART, 28},
                 {VX_EFLAG_POINT | VX_EFLAG_AREA, 31},
                 {VX_EFLAG_POINT | VX_EFLAG_LINE, 31},
                 {VX_EFLAG_SIMPLE_LINE, 22},
                 {VX_EFLAG_LINE | VX_EFLAG_MULTI_PART, 29},
                 {VX_EFLAG_AREA, 24},
                 {VX_EFLAG_AREA | VX_EFLAG_MULTI_PART | VX_EFLAG_NIL, 30},
                 {VX_EFLAG_LINE | VX_EFLAG_AREA, 31},
                 {0, 31}};
    for (const Case& c : cases) {
        int32_t type = 0;
        EXPECT_EQ(VXS_eflags_to_geo_type(c.eflags, &type), 0);
        EXPECT_EQ(type, c.type) << std::hex << c.eflags;
    }
    char letters[16];
    // The letters do not come out in bit order: A and c stand for higher bits than 3 but precede
    // it.
    VXS_entity_mask_letters(0x1F | 0x10000 | 0x40000 | 0x80000 | 0x200000 | 0x400000, letters);
    EXPECT_STREQ(letters, "npslaAc3+M");
}

TEST(ColumnTypes, NamesBothWays)
{
    // Case is ignored and shortened names are accepted, so D gives 4 but DA gives 7. Text that
    // runs past a name, such as INTEGERS, gives 0.
    struct Text {
        const char* text;
        int32_t code;
    } texts[] = {{"D", 4},       {"DA", 7},      {"S", 1},    {"STR", 5},  {"VX_", 2},
                 {"vx_integer", 2}, {"LONG", 2}, {"flt", 3},  {"BLOB", 6}, {"SINT", 1},
                 {"shape", 0},   {"", 0},        {nullptr, 0}, {"INTEGERS", 0}};
    for (const Text& t : texts)
        EXPECT_EQ(VXS_ColType_Chr2Int(t.text), t.code) << (t.text ? t.text : "null");
    int32_t rc = 1;
    EXPECT_STREQ(VXS_ColType_Int2Chr(9, &rc), "VX_ColType_Unknown");
    EXPECT_EQ(rc, VX_INVALID_COLUMN_TYPE);
    // rc still holds the error of the call before, so the 0 checked next must have been written by
    // this one.
    EXPECT_STREQ(VXS_ColType_Int2Chr(25, &rc), "VX_GEOMETRYCOLLECTION");
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(VXS_ColType_Int2Chr(8, nullptr), "VX_SHAPE");
}

TEST(ColumnDefinitions, LookUpsAndNameBlocks)
{
    VX_COLUMN_DEF defs[3] = {{"NAME", 5, 10, 0, 1, 0}, {"SHAPE", 8, 0, 0, 1, 0}, {"AREA", 4, 0, 0, 1, 0}};
    EXPECT_EQ(VXS_get_coldefs_id("shape", 3, defs), 1);
    EXPECT_EQ(VXS_get_coldefs_id("none", 3, defs), -1);
    EXPECT_EQ(VXS_get_coldefs_id("", 3, defs), -1);
    EXPECT_EQ(VXS_get_coldefs_id("NAME", 0, defs), -1);
    EXPECT_EQ(VXS_get_coldefs_id(nullptr, 3, defs), -1);
    char name[32];
    EXPECT_EQ(VXS_get_spatial_column(name, 3, defs), 0);
    EXPECT_STREQ(name, "SHAPE");
    // SHAPE has index 1, so a count of 1 ends the search just before it.
    EXPECT_EQ(VXS_get_spatial_column(name, 1, defs), VX_OPERATION_FAILED);
    EXPECT_EQ(VXS_get_spatial_column(name, 0, defs), VX_OPERATION_FAILED);
    EXPECT_EQ(VXS_get_spatial_column(nullptr, 3, defs), VX_INVALID_POINTER);
    // Must start as null, because the allocation releases whatever block the pointer already
    // holds.
    char** block = nullptr;
    ASSERT_EQ(VXS_alloc_colnames(3, 8, &block), 0);
    // Seven characters and the terminator fill the width of 8 exactly.
    for (int i = 0; i < 3; ++i)
        std::strcpy(block[i], "seven77");
    EXPECT_EQ(block[1] - block[0], 8);
    ASSERT_EQ(VXS_alloc_colnames(2, 4, &block), 0); /* the old block goes first */
    EXPECT_EQ(VXS_alloc_colnames(0, 4, &block), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VXS_alloc_colnames(2, 0, &block), VX_INVALID_PARAM_VALUE);
    std::free(block);
    EXPECT_EQ(VXS_make_qualified_colnames(nullptr, nullptr, nullptr, "T", 0, defs, nullptr),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VXS_make_qualified_colnames(nullptr, nullptr, nullptr, "T", 1, nullptr, nullptr),
              VX_INVALID_POINTER);
}

} // namespace
