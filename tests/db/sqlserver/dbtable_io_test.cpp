/*
 * tests/db/sqlserver/dbtable_io_test.cpp
 *    The PostgreSQL column types of column definitions, and the hidden names of the table
 *    listing, without a database.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/sqlserver/dbtable_describe.h"
#include "db/sqlserver/dbtable_io.h"
#include "vx_codes.h"

namespace {

// Size and scale together pick the column type, or reject the definition. For type 4, {12, 0}
// gives NUMERIC(12,0), {40, 3} gives FLOAT(53) and {8, 0} is refused. For type 5, a scale of 3 is
// ignored with size 40, but a scale of 2 with size 0 is an error.
TEST(NativeType, EachTypeSizeAndScale)
{
    struct Case {
        int32_t type, size;
        int16_t digits;
        // The return code; text is compared only when this is 0, so the "" of the rejected rows is
        // never checked.
        int expected;
        const char* text;
    } cases[] = {
        {1, 0, 0, 0, " SMALLINT"},          {1, 5, 0, 0, " SMALLINT"},
        {1, 6, 0, VX_INVALID_COLUMN_DEF, ""}, {1, 4, 1, VX_INVALID_COLUMN_DEF, ""},
        {2, 0, 0, 0, " INTEGER"},           {2, 5, 0, 0, " INTEGER"},
        {2, 10, 0, 0, " INTEGER"},          {2, 12, 0, VX_INVALID_COLUMN_DEF, ""},
        {2, 3, 0, VX_INVALID_COLUMN_DEF, ""}, {3, 0, 0, 0, " REAL"},
        {3, 6, 2, 0, " NUMERIC(6,2)"},      {3, 7, 2, VX_INVALID_COLUMN_DEF, ""},
        {3, 5, 0, VX_INVALID_COLUMN_DEF, ""}, {4, 0, 0, 0, " FLOAT(53)"},
        {4, 40, 3, 0, " FLOAT(53)"},        {4, 12, 0, 0, " NUMERIC(12,0)"},
        {4, 8, 0, VX_INVALID_COLUMN_DEF, ""}, {4, 7, 1, 0, " NUMERIC(7,1)"},
        {4, 28, 5, 0, " NUMERIC(28,5)"},    {4, 6, 1, VX_INVALID_COLUMN_DEF, ""},
        {5, 0, 0, 0, " VARCHAR(255)"},      {5, 40, 3, 0, " VARCHAR(40)"},
        {5, 0, 2, VX_INVALID_COLUMN_DEF, ""}, {6, 9, 9, 0, " BYTEA"},
        {7, 0, 0, 0, " TIMESTAMP"},         {8, 0, 0, VX_INVALID_COLUMN_TYPE, ""},
        {0, 0, 0, VX_INVALID_COLUMN_TYPE, ""},
    };
    for (const auto& c : cases) {
        // Zeroed for each row, so fields not set below hold no leftovers from the row before.
        VX_COLUMN_DEF def{};
        def.zyl_type = c.type;
        def.size = c.size;
        def.decimal_digits = c.digits;
        char text[DB_NATIVE_TYPE_SIZE] = "";
        // The label omits the scale: a failure marked 5/0 may be either {5, 0, 0} or {5, 0, 2}.
        EXPECT_EQ(S_get_native_type(&def, text), c.expected) << c.type << "/" << c.size;
        if (c.expected == 0) {
            EXPECT_STREQ(text, c.text) << c.type << "/" << c.size;
        }
    }
}

TEST(TableListing, InternalNamesAndPrefix)
{
    // A lone "D" matches without digits, and A and E match in either case.
    for (const char* t : {"f12", "s12", "a3", "d3", "i7", "A12", "E5", "e5", "D"})
        EXPECT_EQ(db_table_list_is_internal_name(t), 1) << t;
    for (const char* t : {"F12", "S12", "I7", "f1a", "roads", ""})
        EXPECT_EQ(db_table_list_is_internal_name(t), 0) << t;
    EXPECT_EQ(db_table_list_has_zyl_prefix("ZYL_ras_1"), 1);
    EXPECT_EQ(db_table_list_has_zyl_prefix("zyl_ras_1"), 0);
    // Owner and name decide together: zyl_layers under U1 is an ordinary table, as is roads under
    // dbo.
    EXPECT_EQ(db_table_list_is_system_table(nullptr, "", "zyl_states"), 1);
    EXPECT_EQ(db_table_list_is_system_table(nullptr, "ZYL", "ZYL_LAYERS"), 1);
    EXPECT_EQ(db_table_list_is_system_table(nullptr, "U1", "zyl_layers"), 0);
    EXPECT_EQ(db_table_list_is_system_table(nullptr, "dbo", "spt_values"), 1);
    EXPECT_EQ(db_table_list_is_system_table(nullptr, "dbo", "roads"), 0);
}

}  // namespace
