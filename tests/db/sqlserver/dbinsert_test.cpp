/*
 * tests/db/sqlserver/dbinsert_test.cpp
 *    The INSERT texts of stream inserts: unqualified column names, the state column of a
 *    versioned insert, names that are no identifiers refused before any text is built.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/sqlserver/dbinsert.h"
#include "vx_codes.h"

namespace {

TEST(InsertText, ColumnsLoseTheirQualifiersAndTheStateComesLast)
{
    char a[] = "T.A", b[] = "B", name[] = "NAME", shape[] = "gis.bob.roads.SHAPE";
    char* two[] = {a, b};
    char* versioned[] = {name, shape};
    std::string sql;
    ASSERT_EQ(db_stream_make_insert_text(nullptr, "T", 2, two, 0, &sql), 0);
    EXPECT_EQ(sql, "INSERT INTO T (A, B) VALUES (?, ?)");
    ASSERT_EQ(db_stream_make_insert_text(nullptr, "gis.bob.a12", 2, versioned, 7, &sql), 0);
    EXPECT_EQ(sql, "INSERT INTO gis.bob.a12 (NAME, SHAPE, ZYL_STATE_ID) VALUES (?, ?, ?)");
    char bad[] = "A) VALUES (1); --";
    char* refused[] = {bad};
    EXPECT_EQ(db_stream_make_insert_text(nullptr, "T", 1, refused, 0, &sql),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_stream_make_insert_text(nullptr, "T", 0, refused, 0, &sql),
              VX_INVALID_PARAM_VALUE);
}

}  // namespace
