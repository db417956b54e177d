/*
 * tests/db/sqlserver/dbquery_io_test.cpp
 *    Rows per batch of the query fetch from the widths and types of the result columns.
 */
#include <gtest/gtest.h>

#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbquery_io.h"

namespace {

TEST(ArrayFetchRows, RowWidthOverTheBufferCappedByTheArraySize)
{
    struct Case {
        std::vector<int32_t> widths, types;
        int32_t bytes, array, rows;
    };
    const Case cases[] = {
        {{4}, {DBTYPE_I4}, 50000, 100, 100},                     /* 3125 capped */
        {{4}, {DBTYPE_I4}, 1600, 250, 100},                      /* 16 a row */
        {{10}, {DBTYPE_STR}, 2400, 250, 100},                    /* 24 a row */
        {{100, 4}, {DBTYPE_BYTES, DBTYPE_I4}, 1320, 250, 10},    /* 4 + 104 + 8 + 16 */
        {{-1}, {DBTYPE_BYTES}, 1600, 250, 100},                  /* unbounded binary: 16 */
        {{-1}, {DBTYPE_STR}, 800, 250, 100},                     /* unbounded other: 8 */
        {{4, 4, 4}, {DBTYPE_I4, DBTYPE_I4, DBTYPE_I4}, 47, 250, 1}, /* wider than the buffer */
        {{4}, {DBTYPE_I4}, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db_array_fetch_rows(c.widths.data(), c.types.data(),
                                      static_cast<int32_t>(c.widths.size()), c.bytes, c.array),
                  c.rows)
            << c.widths[0] << " " << c.bytes;
}

}  // namespace
