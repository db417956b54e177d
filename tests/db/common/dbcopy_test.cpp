/*
 * tests/db/common/dbcopy_test.cpp
 *    Binary COPY input: the inserts that may go out as a COPY, the bytes of rows and NULLs,
 *    and the types whose binary form a column takes.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/common/dbcopy.h"
#include "db/common/dbpqvalue.h"

namespace {

// For statements that do not copy, the table and columns are placeholders and are not compared.
struct InsertCase {
    const char* sql;
    bool copies;
    const char* table;
    const char* columns;
};

TEST(CopyTarget, OnlyOneRowOfOwnPlaceholdersInOrderCopies)
{
    // A statement qualifies when placeholder n fills column n and nothing else is sent or asked
    // for. ($2, $1) would put values in the wrong columns, a literal 5 has no parameter behind it,
    // and RETURNING expects rows that a COPY does not give. The column list comes back as written
    // between its parentheses, "a, b" with its blank.
    const InsertCase cases[] = {
        {"INSERT INTO s.t (a, b) VALUES (?, ?)", true, "s.t", "a, b"},
        {"INSERT INTO s.t (a, b) VALUES ($1, $2)", true, "s.t", "a, b"},
        {"insert into f1 (sp_fid, gx)     VALUES ( $1,  $2 )", true, "f1", "sp_fid, gx"},
        {"INSERT INTO t(a) VALUES ($1)", true, "t", "a"},
        {"INSERT INTO t (a, b) VALUES ($2, $1)", false, "", ""},
        {"INSERT INTO t (a, b) VALUES ($1)", false, "", ""},
        {"INSERT INTO t (a) VALUES ($1, $2)", false, "", ""},
        {"INSERT INTO t (a, b) VALUES ($1, 5)", false, "", ""},
        {"INSERT INTO t (a) VALUES ($1), ($2)", false, "", ""},
        {"INSERT INTO t (a) VALUES ($1) RETURNING a", false, "", ""},
        {"INSERT INTO t (a) SELECT $1", false, "", ""},
        {"UPDATE t SET a = $1", false, "", ""},
        {"INSERT INTO t VALUES ($1)", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string table = "", columns = "";
        EXPECT_EQ(db_copy_target_of_insert(c.sql, &table, &columns), c.copies) << c.sql;
        if (c.copies) {
            EXPECT_EQ(table, c.table) << c.sql;
            EXPECT_EQ(columns, c.columns) << c.sql;
        }
    }
}

TEST(CopyData, HeaderRowsNullsAndTrailerAreThePostgresLayout)
{
    std::string out;
    db_copy_begin(&out);
    // The first value holds zero bytes, so its size must come from lengths and not from a search
    // for the terminator.
    const char* values[2] = {"\x00\x00\x00\x07", nullptr};
    const int lengths[2] = {4, 0};
    db_copy_add_row(&out, 2, values, lengths);
    db_copy_end(&out);
    // The byte counts are spelled out because a string built from a literal alone would stop at
    // the first zero. After the header come the field count 2, the length 4, the value 7, then
    // length -1 for the NULL and -1 as a two-byte trailer: 35 bytes in all. A length of 0 would
    // mean an empty value, not a NULL.
    const std::string expected =
        std::string("PGCOPY\n\377\r\n\0", 11) + std::string(8, '\0') + /* flags, extension */
        std::string("\0\2", 2) + std::string("\0\0\0\4", 4) + std::string("\0\0\0\7", 4) +
        std::string("\377\377\377\377", 4) + std::string("\377\377", 2);
    EXPECT_EQ(out, expected);
}

TEST(CopyTypes, ABinaryValueFitsItsOwnTypeAndTextTheTextTypes)
{
    // A binary COPY converts nothing: the server reads the bytes as the column's own type. The
    // text types share one form, their characters, while int4 sends four bytes where int8 expects
    // eight.
    EXPECT_TRUE(db_copy_type_fits(kOidInt4, kOidInt4));
    EXPECT_TRUE(db_copy_type_fits(kOidText, kOidVarchar));
    EXPECT_TRUE(db_copy_type_fits(kOidVarchar, kOidBpchar));
    EXPECT_FALSE(db_copy_type_fits(kOidInt4, kOidInt8)); /* int4 bytes are no int8 */
    EXPECT_FALSE(db_copy_type_fits(kOidInt4, kOidNumeric));
    EXPECT_FALSE(db_copy_type_fits(kOidFloat8, kOidFloat4));
    EXPECT_FALSE(db_copy_type_fits(kOidText, kOidBytea));
}

}  // namespace
