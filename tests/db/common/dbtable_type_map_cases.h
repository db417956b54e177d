/*
 * tests/db/common/dbtable_type_map_cases.h
 *    The column types of table creation, side by side for both database libraries: each case
 *    is a column definition given to DB_table_create and what each library answers, and, when
 *    the table was made, the definition DB_table_describe reads back from it.
 *
 * NOTES
 *    Only the interface is used, so the same cases and runner serve the tests of both
 *    libraries (tests/db/sqlserver/ and tests/db/oracle/), each linked with its own library.
 *    The two differ where their DBMSs did: the first library writes PostgreSQL's own types
 *    (SMALLINT, REAL, FLOAT(53), ...); the second writes the second DBMS's NUMBER(p,s) as
 *    numeric(p,s), so a definition comes back as that DBMS described it (an integer of 10
 *    digits, a float of 6,2), and it refuses sizes that no NUMBER takes.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/interface/dbtable_describe.h"
#include "db/interface/dbtable_io.h"
#include "vx_codes.h"
#include "zyl_records.h"

namespace typemap {

/* What one library answers: the create's code and, on success, the described column. */
struct Answer {
    int code;
    int32_t type, size, digits;
};

struct Case {
    const char* what;
    int32_t type, size, digits;
    Answer first;  /* the first library */
    Answer second; /* the second library */
};

constexpr int32_t kBlob = 2147483647;

// clang-format off
inline const Case kCases[] = {
    /* what                         type size dig  first library          second library */
    {"small integer, default",      1,  0,  0, {0, 1, 5, 0},             {0, 1, 4, 0}},
    {"small integer of 3",          1,  3,  0, {0, 1, 5, 0},             {0, 1, 3, 0}},
    {"small integer of 5",          1,  5,  0, {0, 1, 5, 0},             {VX_INVALID_COLUMN_DEF, 0, 0, 0}},
    {"small integer with decimals", 1,  3,  1, {VX_INVALID_COLUMN_DEF, 0, 0, 0}, {VX_INVALID_COLUMN_DEF, 0, 0, 0}},
    {"integer, default",            2,  0,  0, {0, 2, 10, 0},            {0, 2, 10, 0}},
    {"integer of 5",                2,  5,  0, {0, 2, 10, 0},            {0, 2, 5, 0}},
    {"integer of 10",               2, 10,  0, {0, 2, 10, 0},            {0, 2, 10, 0}},
    {"integer of 11",               2, 11,  0, {VX_INVALID_COLUMN_DEF, 0, 0, 0}, {VX_INVALID_COLUMN_DEF, 0, 0, 0}},
    {"integer of 38",               2, 38,  0, {VX_INVALID_COLUMN_DEF, 0, 0, 0}, {0, 2, 10, 0}},
    {"integer of 38 with decimals", 2, 38,  2, {VX_INVALID_COLUMN_DEF, 0, 0, 0}, {0, 4, 38, 2}},
    {"float, default",              3,  0,  0, {0, 3, 0, 0},             {0, 3, 6, 2}},
    {"float of 5,2",                3,  5,  2, {0, 3, 5, 2},             {0, 3, 5, 2}},
    {"float of 5 without decimals", 3,  5,  0, {VX_INVALID_COLUMN_DEF, 0, 0, 0}, {VX_INVALID_COLUMN_DEF, 0, 0, 0}},
    {"float of 0 with decimals",    3,  0,  2, {VX_DBMS_ERROR, 0, 0, 0}, {VX_INVALID_COLUMN_DEF, 0, 0, 0}},
    {"double, default",             4,  0,  0, {0, 4, 0, 0},            {0, 4, 15, 4}},
    {"double of 8,3",               4,  8,  3, {0, 4, 8, 3},             {0, 4, 8, 3}},
    {"double of 12",                4, 12,  0, {0, 4, 12, 0},            {0, 4, 12, 0}},
    {"double of 10",                4, 10,  0, {0, 4, 10, 0},            {0, 2, 10, 0}},
    {"double of 5",                 4,  5,  0, {VX_INVALID_COLUMN_DEF, 0, 0, 0}, {VX_INVALID_COLUMN_DEF, 0, 0, 0}},
    {"double of 40,3",              4, 40,  3, {0, 4, 0, 0},            {VX_INVALID_COLUMN_DEF, 0, 0, 0}},
    {"string, default",             5,  0,  0, {0, 5, 255, 0},           {0, 5, 255, 0}},
    {"string of 40",                5, 40,  3, {0, 5, 40, 0},            {0, 5, 40, 0}},
    {"string of 0 with decimals",   5,  0,  2, {VX_INVALID_COLUMN_DEF, 0, 0, 0}, {VX_INVALID_COLUMN_DEF, 0, 0, 0}},
    {"blob",                        6,  0,  0, {0, 6, -1, 0},         {0, 6, kBlob, 0}},
    {"date",                        7,  0,  0, {0, 7, 0, 0},             {0, 7, 0, 0}},
    {"shape",                       8,  0,  0, {VX_INVALID_COLUMN_TYPE, 0, 0, 0}, {VX_INVALID_COLUMN_TYPE, 0, 0, 0}},
    {"no type",                     0,  0,  0, {VX_INVALID_COLUMN_TYPE, 0, 0, 0}, {VX_INVALID_COLUMN_TYPE, 0, 0, 0}},
};
// clang-format on

/* Runs every case on ctx (a context of the library that second selects): one table per case,
 * named prefix<n> in the connection user's schema, created, described and dropped. */
inline void run(DB_CONTEXT* ctx, bool second, const std::string& prefix)
{
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Answer& want = second ? c.second : c.first;
        const std::string table = prefix + std::to_string(n++);
        VX_COLUMN_DEF def{};
        std::snprintf(def.column_name, sizeof def.column_name, "%s", "VAL");
        def.zyl_type = c.type;
        def.size = c.size;
        def.decimal_digits = static_cast<int16_t>(c.digits);
        def.nulls_allowed = 1;
        ASSERT_EQ(DB_table_create(ctx, table.c_str(), 1, &def, "", 0), want.code);
        if (want.code != 0)
            continue;
        int16_t count = 0;
        VX_COLUMN_DEF* got = nullptr;
        ASSERT_EQ(DB_table_describe(ctx, table.c_str(), nullptr, &count, &got), 0);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(got[0].zyl_type, want.type);
        EXPECT_EQ(got[0].size, want.size);
        EXPECT_EQ(got[0].decimal_digits, want.digits);
        EXPECT_EQ(got[0].nulls_allowed, 1);
        std::free(got);
        EXPECT_EQ(DB_table_drop(ctx, table.c_str()), 0);
    }
}

} // namespace typemap
