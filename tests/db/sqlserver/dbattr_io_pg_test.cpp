/*
 * tests/db/sqlserver/dbattr_io_pg_test.cpp
 *    Column statistics over a table of known values, on an instance in the schema rdp_sta.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "db/sqlserver/dbattr_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;

const char* const kSchema = "rdp_sta";

class ColumnStatsPg : public ::testing::Test {
protected:
    // The tables are dropped first, so leftovers from an aborted run don't break the CREATE. In
    // sta_t the duplicate row gives a frequency above one, and the NULL rows show which statistics
    // skip NULL.
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        exec(c.get(), "CREATE SCHEMA IF NOT EXISTS zyltest;"
                      "DROP TABLE IF EXISTS zyltest.sta_t, zyltest.sta_names;"
                      "CREATE TABLE zyltest.sta_t (i integer, s smallint, v varchar(10));"
                      "INSERT INTO zyltest.sta_t VALUES (1, 10, 'a'), (1, 10, 'a'), (2, 20, 'b'),"
                      "(3, 30, 'c'), (4, 40, NULL), (NULL, NULL, NULL);"
                      "CREATE TABLE zyltest.sta_names (n varchar(8));"
                      "INSERT INTO zyltest.sta_names SELECT 'n' || lpad(g::text, 3, '0') FROM "
                      "generate_series(1, 120) g");
    }
    // Only the two tables go from zyltest. That schema was created with IF NOT EXISTS and may hold
    // other objects, while the instance schema is dropped whole.
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string("DROP TABLE zyltest.sta_t, zyltest.sta_names;") +
                          "DROP SCHEMA " + kSchema + " CASCADE");
    }
    void SetUp() override
    {
        ctx_ = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx_, nullptr);
    }

    /* Statistics of column over one table with an optional where clause. */
    int stats(const char* column, int32_t flags, const char* table, const char* where,
              int32_t max, VX_STATS* out)
    {
        // The construct takes a non-const table name, so the literal is copied into a writable
        // buffer. Names longer than 63 characters would be cut silently.
        char slot[64];
        std::snprintf(slot, sizeof slot, "%s", table);
        char* tables[] = {slot};
        VX_SQL_CONSTRUCT c{1, tables, const_cast<char*>(where)};
        int32_t width = 0;
        return DB_table_calculate_stats(ctx_.get(), column, flags, &c, max, &width, out);
    }

    dbtest::Context ctx_;
};

TEST_F(ColumnStatsPg, AggregatesOfKnownValues)
{
    const int32_t all = DB_STATS_MIN | DB_STATS_AVG | DB_STATS_MAX | DB_STATS_STDDEV |
                        DB_STATS_COUNT;
    // Left uninitialised on purpose of the call: every member checked below has to be written by
    // it, including the distinct pointer, which must be null when no distinct list is asked for.
    VX_STATS s;
    ASSERT_EQ(stats("i", all, "sta_t", nullptr, 0, &s), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // The row count includes the row whose i is NULL; the other aggregates use the five non-null
    // values.
    EXPECT_EQ(s.count, 6);
    EXPECT_EQ(s.min, 1.0);
    EXPECT_EQ(s.max, 4.0);
    // (1 + 1 + 2 + 3 + 4) / 5 = 11 / 5 = 2.2.
    EXPECT_DOUBLE_EQ(s.average, 2.2);
    // This is the sample deviation, dividing by n - 1: the squares sum to 31, 31 - 121 / 5 = 6.8,
    // and 6.8 / 4 = 1.7.
    EXPECT_NEAR(s.std_dev, std::sqrt(1.7), 1e-9);
    EXPECT_EQ(s.distinct, nullptr);

    // The condition may come with the word "where", as here, or without it, as in the next call.
    ASSERT_EQ(stats("s", DB_STATS_MIN | DB_STATS_MAX, "sta_t", "where i > 1", 0, &s), 0);
    EXPECT_EQ(s.min, 20.0); /* a 16-bit column */
    EXPECT_EQ(s.max, 40.0);
    ASSERT_EQ(stats("i", DB_STATS_AVG, "sta_t", "i IN (1, 2)", 0, &s), 0);
    EXPECT_DOUBLE_EQ(s.average, 4.0 / 3); /* the average of integers keeps its fraction */
    // A count needs no column; the minimum further down does, and is refused without one.
    ASSERT_EQ(stats(nullptr, DB_STATS_COUNT, "sta_t", "where i = 1", 0, &s), 0);
    EXPECT_EQ(s.count, 2);
    // With no matching row SQL aggregates are NULL; the caller gets zeros and a success code
    // instead.
    ASSERT_EQ(stats("i", all, "sta_t", "i > 100", 0, &s), 0);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.min, 0.0);
    EXPECT_EQ(s.average, 0.0);
    EXPECT_EQ(s.std_dev, 0.0);

    EXPECT_EQ(stats("v", DB_STATS_MIN, "sta_t", nullptr, 0, &s), VX_NUMERIC_STATS_ONLY);
    EXPECT_EQ(stats(nullptr, DB_STATS_MIN, "sta_t", nullptr, 0, &s), VX_COLUMN_NOT_FOUND);
    EXPECT_EQ(stats("i", DB_STATS_COUNT, "sta_t; drop table x", nullptr, 0, &s),
              VX_INVALID_IDENTIFIER);
}

TEST_F(ColumnStatsPg, DistinctValuesAreCountedInOrder)
{
    VX_STATS s;
    // Four distinct values exist against a limit of 3. The call reports the excess but still hands
    // over the first three, and that list must be freed like a complete one. A limit of 0 means no
    // limit.
    ASSERT_EQ(stats("i", DB_STATS_DISTINCT, "sta_t", nullptr, 3, &s), VX_TOO_MANY_DISTINCTS);
    ASSERT_NE(s.distinct, nullptr);
    ASSERT_EQ(s.distinct->num_values, 3);
    EXPECT_EQ(s.distinct->value_type, VX_INTEGER_TYPE);
    const int32_t values[] = {1, 2, 3}, freqs[] = {2, 1, 1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.distinct->values[k].value.ival, values[k]);
        EXPECT_EQ(s.distinct->values[k].occurrences, freqs[k]);
    }
    db_stats_free_list(s.distinct);
    ASSERT_EQ(stats("i", DB_STATS_DISTINCT, "sta_t", nullptr, 0, &s), 0);
    EXPECT_EQ(s.distinct->num_values, 4); /* NULL is skipped */
    db_stats_free_list(s.distinct);

    ASSERT_EQ(stats("n", DB_STATS_DISTINCT, "sta_names", nullptr, 0, &s), 0);
    ASSERT_EQ(s.distinct->num_values, 120);
    EXPECT_EQ(s.distinct->value_type, VX_STRING_TYPE);
    EXPECT_STREQ(s.distinct->values[0].value.sval, "n001");
    EXPECT_STREQ(s.distinct->values[119].value.sval, "n120");
    // Compares addresses, not text: the strings lie in one block at a fixed stride of 9 bytes, the
    // 8 of varchar(8) plus the terminator, so value 49 starts 441 bytes after value 0.
    EXPECT_EQ(s.distinct->values[49].value.sval, s.distinct->values[0].value.sval + 49 * 9);
    db_stats_free_list(s.distinct);
}

}  // namespace
