/*
 * tests/db/oracle/dbtable_io_test.cpp
 *    The second library's table texts without a database: the column types of creation and of
 *    an added column (the edge cases of the second DBMS's type table), the names the table
 *    listing hides, where clauses without their WHERE and the geometry-object type.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "db/oracle/dbinit.h"
#include "db/oracle/dbtable_describe.h"
#include "db/oracle/dbtable_io.h"
#include "vx_codes.h"

namespace {

TEST(OraTableColumnType, CreationAndAddedColumnsTakeTheirOwnForms)
{
    struct Case {
        int32_t type, size, digits;
        int create_code;
        const char* create_text;
        int add_code;
        const char* add_text;
    };
    const Case cases[] = {
        {1, 0, 0, 0, " NUMERIC(4,0)", 0, " NUMERIC(4,0)"},
        {1, 4, 0, 0, " NUMERIC(4,0)", 0, " NUMERIC(4,0)"},
        {1, 5, 0, VX_INVALID_COLUMN_DEF, "", VX_INVALID_COLUMN_DEF, ""},
        {1, -2, 0, VX_INVALID_COLUMN_DEF, "", VX_INVALID_COLUMN_DEF, ""},
        {2, 0, 0, 0, " INTEGER", 0, " NUMERIC(9,0)"},
        {2, 10, 0, 0, " NUMERIC(10,0)", VX_INVALID_COLUMN_DEF, ""},
        {2, 9, 0, 0, " NUMERIC(9,0)", 0, " NUMERIC(9,0)"},
        {2, 38, 3, 0, " NUMERIC(38,3)", 0, " NUMERIC(38,3)"},
        {2, 38, -2, 0, " NUMERIC(38,-2)", 0, " NUMERIC(38,-2)"},
        {2, 4, 0, VX_INVALID_COLUMN_DEF, "", VX_INVALID_COLUMN_DEF, ""},
        {3, 0, 0, 0, " NUMERIC(6,2)", 0, " NUMERIC(6,2)"},
        {3, 5, 0, VX_INVALID_COLUMN_DEF, "", VX_INVALID_COLUMN_DEF, ""},
        {3, 3, 5, 0, " NUMERIC(3,5)", 0, " NUMERIC(3,5)"},
        {3, 0, 2, VX_INVALID_COLUMN_DEF, "", VX_INVALID_COLUMN_DEF, ""},
        {4, 0, 0, 0, " NUMERIC(15,4)", 0, " NUMERIC(15,4)"},
        {4, 12, 0, 0, " NUMERIC(12,0)", 0, " NUMERIC(12,0)"},
        {4, 7, 2, 0, " NUMERIC(7,2)", 0, " NUMERIC(7,2)"},
        {4, 9, 0, VX_INVALID_COLUMN_DEF, "", VX_INVALID_COLUMN_DEF, ""},
        {4, 39, 0, VX_INVALID_COLUMN_DEF, "", VX_INVALID_COLUMN_DEF, ""},
        {5, 0, 0, 0, " VARCHAR(255)", 0, " VARCHAR(255)"},
        {5, 12, 7, 0, " VARCHAR(12)", 0, " VARCHAR(12)"},
        {5, 0, 2, VX_INVALID_COLUMN_DEF, "", VX_INVALID_COLUMN_DEF, ""},
        {6, 0, 0, 0, " BYTEA", 0, " BYTEA"},
        {6, 2147483647, 0, 0, " BYTEA", 0, " BYTEA"},
        {7, 3, 1, 0, " TIMESTAMP(0)", 0, " TIMESTAMP(0)"},
        {8, 0, 0, VX_INVALID_COLUMN_TYPE, "", VX_INVALID_COLUMN_TYPE, ""},
        {-1, 0, 0, VX_INVALID_COLUMN_TYPE, "", VX_INVALID_COLUMN_TYPE, ""},
    };
    for (const Case& c : cases) {
        VX_COLUMN_DEF d{};
        d.zyl_type = c.type;
        d.size = c.size;
        d.decimal_digits = static_cast<int16_t>(c.digits);
        const std::string what =
            std::to_string(c.type) + "/" + std::to_string(c.size) + "/" + std::to_string(c.digits);
        std::string text;
        EXPECT_EQ(db_table_column_type(&d, 0, &text), c.create_code) << what;
        if (c.create_code == 0) {
            EXPECT_EQ(text, c.create_text) << what;
        }
        text.clear();
        EXPECT_EQ(db_table_column_type(&d, 1, &text), c.add_code) << what;
        if (c.add_code == 0) {
            EXPECT_EQ(text, c.add_text) << what;
        }
    }
    std::string text;
    EXPECT_EQ(db_table_column_type(nullptr, 0, &text), VX_INVALID_POINTER);
}

TEST(OraTableList, PerLayerTableNamesAreInternal)
{
    struct Case {
        const char* name;
        int internal;
    };
    const Case cases[] = {{"F12", 1},   {"S12", 1},    {"A3", 1},   {"D3", 1},   {"E3", 1},
                          {"L3", 1},    {"S", 1},      {"F", 1},    {"F12X", 0}, {"FX12", 0},
                          {"X12", 0},   {"I12", 0},    {"f12", 0},  {"F1 2", 0}, {"", 0},
                          {"ROADS", 0}, {"A00001", 1}, {"S12_", 0}, {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(db_table_name_is_internal(c.name), c.internal) << (c.name ? c.name : "(null)");
}

TEST(OraTableWhere, TheLeadingWhereIsSkipped)
{
    struct Case {
        const char* clause;
        const char* rest; /* null: none */
    };
    const Case cases[] = {{"where a = 1", "a = 1"},
                          {" \t WHERE \t a = 1", "a = 1"},
                          {"Where  x", "x"},
                          {"a = 1", "a = 1"},
                          {"wherea = 1", "wherea = 1"},
                          {"where ", nullptr},
                          {"where", "where"},
                          {"  ", nullptr},
                          {"", nullptr},
                          {nullptr, nullptr}};
    for (const Case& c : cases) {
        const char* got = db_sql_skip_where(c.clause);
        if (c.rest == nullptr) {
            EXPECT_EQ(got, nullptr) << (c.clause ? c.clause : "(null)");
        } else {
            ASSERT_NE(got, nullptr) << c.clause;
            EXPECT_STREQ(got, c.rest);
        }
    }
}

TEST(OraTableGeometry, TheGeometryTypeIsTheAdminSchemasOrTheSecondDbmss)
{
    DB_CONTEXT ctx{};
    std::snprintf(ctx.admin_schema, sizeof ctx.admin_schema, "%s", "zyl");
    struct Case {
        uint16_t type;
        const char* schema;
        const char* name;
        int is;
    };
    const Case cases[] = {{108, "ZYL", "SDO_GEOMETRY", 1},   {108, "zyl", "sdo_geometry", 1},
                          {108, "MDSYS", "SDO_GEOMETRY", 1}, {108, "OTHER", "SDO_GEOMETRY", 0},
                          {108, "ZYL", "SDO_POINT_TYPE", 0}, {1, "ZYL", "SDO_GEOMETRY", 0},
                          {108, "", "SDO_GEOMETRY", 0}};
    for (const Case& c : cases) {
        DB_COLUMN_DESC d{};
        d.data_type = c.type;
        std::snprintf(d.type_schema, sizeof d.type_schema, "%s", c.schema);
        std::snprintf(d.type_name, sizeof d.type_name, "%s", c.name);
        EXPECT_EQ(db_column_is_sdo_geometry(&ctx, &d), c.is) << c.schema << "." << c.name;
    }
    EXPECT_EQ(db_column_is_sdo_geometry(&ctx, nullptr), 0);
}

} // namespace
