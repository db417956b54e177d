/*
 * tests/db/oracle/dbcolumn_test.cpp
 *    The type table of described columns, without a database.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/oracle/dbcolumn.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Each row feeds one described type through db_map_dbms_to_zyl_type and checks both the definition
// it fills and the two values returned beside it, the fetch width and the fetch type.
TEST(ColumnTypes, EachDescribedTypeGetsItsDefinitionWidthAndFetchType)
{
    const struct {
        const char* what;
        // What a describe reports for the column; a scale of -127 marks a FLOAT, whose precision
        // counts binary digits.
        int32_t type, size, precision, scale;
        // What must come back. A string's width is one more than its size (20 gives 21). FLOAT
        // sizes agree with the binary precision times log10(2), rounded: 10 gives 3, 63 gives 19,
        // 126 gives 38.
        int32_t zyl_type, def_size, digits, width, fetch_type;
    } cases[] = {
        {"VARCHAR2(20)", 1, 20, 0, 0, VX_STRING_TYPE, 20, 0, 21, 5},
        {"CHAR(10)", 96, 10, 0, 0, VX_STRING_TYPE, 10, 0, 11, 5},
        {"NUMBER", 2, 22, 0, 0, VX_DOUBLE_TYPE, 38, 10, 8, 4},
        /* a NUMBER without precision may come as a FLOAT without digits: still any number */
        {"NUMBER (unconstrained)", 2, 22, 0, -127, VX_DOUBLE_TYPE, 38, 10, 8, 4},
        {"NUMBER(4)", 2, 22, 4, 0, VX_SMALLINT_TYPE, 4, 0, 2, 3},
        {"NUMBER(5) (int2)", 2, 22, 5, 0, VX_INTEGER_TYPE, 5, 0, 4, 3},
        {"NUMBER(10) (int4)", 2, 22, 10, 0, VX_INTEGER_TYPE, 10, 0, 4, 3},
        {"NUMBER(38)", 2, 22, 38, 0, VX_INTEGER_TYPE, 10, 0, 4, 3},
        {"NUMBER(12)", 2, 22, 12, 0, VX_DOUBLE_TYPE, 12, 0, 8, 4},
        {"NUMBER(19) (int8)", 2, 22, 19, 0, VX_DOUBLE_TYPE, 19, 0, 8, 4},
        {"NUMBER(6,2)", 2, 22, 6, 2, VX_FLOAT_TYPE, 6, 2, 4, 4},
        {"NUMBER(9,2)", 2, 22, 9, 2, VX_DOUBLE_TYPE, 9, 2, 8, 4},
        {"FLOAT(10)", 2, 22, 10, -127, VX_FLOAT_TYPE, 3, 0, 4, 4},
        {"FLOAT(63) (float4)", 2, 22, 63, -127, VX_DOUBLE_TYPE, 19, 0, 8, 4},
        {"FLOAT(126) (float8)", 2, 22, 126, -127, VX_DOUBLE_TYPE, 38, 0, 8, 4},
        {"ROWID", 11, 10, 0, 0, VX_STRING_TYPE, 19, 0, 19, 5},
        {"DATE (timestamp)", 12, 7, 0, 0, VX_DATE_TYPE, 0, 0, 7, 12},
        {"LONG RAW", 24, 0, 0, 0, VX_BLOB_TYPE, 2147483647, 0, 60000, 24},
        {"CLOB", 112, 4000, 0, 0, VX_BLOB_TYPE, 2147483647, 0, 60000, 112},
        {"BLOB (bytea)", 113, 4000, 0, 0, VX_BLOB_TYPE, 2147483647, 0, 60000, 113},
        {"named object", 108, 200, 0, 0, VX_SHAPE_TYPE, 200, 0, 200, 108},
    };
    for (const auto& c : cases) {
        VX_COLUMN_DEF def{};
        // No row expects -1, so an output the call leaves unwritten fails the comparison.
        int32_t width = -1, fetch_type = -1;
        // A refused type ends the whole test here, while the checks below go on and report every
        // mismatch of a row.
        ASSERT_EQ(db_map_dbms_to_zyl_type("COL", c.type, c.size, c.precision, c.scale, 1, &def,
                                          &width, &fetch_type),
                  0)
            << c.what;
        EXPECT_EQ(def.zyl_type, c.zyl_type) << c.what;
        EXPECT_EQ(def.size, c.def_size) << c.what;
        EXPECT_EQ(def.decimal_digits, c.digits) << c.what;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(fetch_type, c.fetch_type) << c.what;
        EXPECT_EQ(def.nulls_allowed, 1) << c.what;
    }
}

TEST(ColumnTypes, NamesAreCutAndUnknownTypesRefused)
{
    VX_COLUMN_DEF def{};
    int32_t width = 0, fetch_type = 0;
    // Nine characters more than the 31 a definition keeps.
    const std::string long_name(40, 'N');
    ASSERT_EQ(db_map_dbms_to_zyl_type(long_name.c_str(), 1, 5, 0, 0, 0, &def, &width, &fetch_type),
              0);
    EXPECT_EQ(std::string(def.column_name), std::string(31, 'N'));
    EXPECT_EQ(def.nulls_allowed, 0);
    /* LONG (8) has no fetch form here */
    EXPECT_EQ(db_map_dbms_to_zyl_type("C", 8, 0, 0, 0, 1, &def, &width, &fetch_type),
              VX_ATTR_CONVERSION_ERROR);
}

// The result depends on the registration's flags as well as on the column name.
TEST(ColumnTypes, RowIdTypesFollowTheRegistration)
{
    // The last two names differ only in case, so both could match the registered column.
    VX_COLUMN_DEF defs[3]{};
    std::snprintf(defs[0].column_name, sizeof defs[0].column_name, "NAME");
    std::snprintf(defs[1].column_name, sizeof defs[1].column_name, "OBJECTID");
    std::snprintf(defs[2].column_name, sizeof defs[2].column_name, "objectid");
    REGISTRATION reg{};
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "OBJECTID");
    const struct {
        // The flags set, then the row_id_type expected of OBJECTID and the zero-based index
        // expected in first.
        int32_t flags;
        int16_t second;
        int32_t first;
    } cases[] = {{1 | 2, 1, 1}, {1, 2, 1}, {0, 3, -1}};
    // The definitions are not reset between rounds, so each call has to overwrite the earlier
    // marks: the last one takes OBJECTID from 2 back to 3.
    for (const auto& c : cases) {
        reg.object_flags = c.flags;
        // 99 is neither a column index nor -1, so first must be written even when no column
        // qualifies.
        int32_t first = 99;
        db_mark_row_id_columns(&reg, 3, defs, &first);
        EXPECT_EQ(defs[0].row_id_type, 3);
        EXPECT_EQ(defs[1].row_id_type, c.second) << c.flags;
        EXPECT_EQ(defs[2].row_id_type, 3) << "only the first column of the name";
        EXPECT_EQ(first, c.first);
    }
    int32_t first = 99;
    // A null registration is accepted and gives the same result as one without flags.
    db_mark_row_id_columns(nullptr, 3, defs, &first);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(defs[1].row_id_type, 3);
}

} // namespace
