/*
 * tests/db/oracle/dbattr_io_pg_test.cpp
 *    Column statistics of the second library over tables of known values against the private
 *    cluster.
 *
 *    figures:   the count alone, every figure of an integer column, no row matched (all 0)
 *    distinct:  the distinct values alone, in order with their rows, NULLs left out; the list
 *               cut at its maximum (-1003) still returned; by type: int4 and NUMBER(38) as
 *               integers, NUMBER(5,2) as doubles, strings of the column width, dates; a
 *               NUMBER(38) value above 2^31 -66 naming the column, never cut; text -104;
 *               values over several fetches
 *    layers:    the spatial column refused (-103, -104); a feature column through the
 *               spatial column's name, with the feature table joined by the retry
 *    logfiles:  the rows of a logfile of feature ids and of one of row ids
 *    bad input: names that are no identifiers, a second command, an unterminated literal, a
 *               missing column or table, a versioned read; nothing changed
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/oracle/dbattr_io.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/db/oracle/ora_query.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

const char* const kAdmin = "h76sta";
constexpr int32_t kAll =
    DB_STATS_MIN | DB_STATS_AVG | DB_STATS_MAX | DB_STATS_STDDEV | DB_STATS_COUNT;

using oratest::Construct;

class ColumnStatsPg : public oratest::LayerTablesTest {
  protected:
    ColumnStatsPg() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        LayerTablesTest::SetUp();
        q("CREATE TABLE " + user_ +
          ".vals (i integer, n numeric(5,2), big numeric(38), v varchar(10), d timestamp(0), "
          "t text); INSERT INTO " +
          user_ +
          ".vals VALUES (1, 1.25, 7, 'pear', '2020-02-29 10:00:00', 'x'), "
          "(1, 1.25, 7, 'pear', '2020-02-29 10:00:00', 'x'), "
          "(2, 2.5, 9, 'apple', '1999-12-31 23:59:59', 'y'), "
          "(3, NULL, 2147483647, 'fig', NULL, NULL), (4, 0.75, -3, 'apple', NULL, NULL), "
          "(NULL, NULL, NULL, NULL, NULL, NULL)");
    }
    /* Statistics of column over tables with the where clause (null: none). */
    int stats(const char* column, int32_t mask, const std::vector<std::string>& tables,
              const char* where, int32_t max, VX_STATS* out, int32_t* width = nullptr)
    {
        const Construct c(tables, where != nullptr ? where : "");
        int32_t w = 0;
        return DB_table_calculate_stats(ctx(), column, mask, c.get(), max,
                                        width != nullptr ? width : &w, out);
    }
    int stats(const char* column, int32_t mask, const char* where, int32_t max, VX_STATS* out,
              int32_t* width = nullptr)
    {
        return stats(column, mask, {"vals"}, where, max, out, width);
    }
    /* The distinct list's values as text, "value:rows" joined by blanks. */
    static std::string listed(const VX_STATS_DISTINCT* list)
    {
        std::string out;
        for (int32_t k = 0; list != nullptr && k < list->num_values; ++k) {
            const VX_STATS_VALUE& e = list->values[k];
            char text[96];
            switch (list->value_type) {
            case VX_INTEGER_TYPE:
                std::snprintf(text, sizeof text, "%d", e.value.ival);
                break;
            case VX_DOUBLE_TYPE:
                std::snprintf(text, sizeof text, "%g", e.value.dval);
                break;
            case VX_STRING_TYPE:
                std::snprintf(text, sizeof text, "%s", e.value.sval);
                break;
            default:
                std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                              e.value.tval.tm_year + 1900, e.value.tval.tm_mon + 1,
                              e.value.tval.tm_mday, e.value.tval.tm_hour, e.value.tval.tm_min,
                              e.value.tval.tm_sec);
            }
            out.append(k > 0 ? " " : "")
                .append(std::string(text) + ":" + std::to_string(e.occurrences));
        }
        return out;
    }
};

TEST_F(ColumnStatsPg, FiguresOfAColumnAndTheCountAlone)
{
    VX_STATS s{};
    /* the count alone reads no column */
    ASSERT_EQ(stats(nullptr, DB_STATS_COUNT, "where i = 1", 0, &s), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.min, 0.0);
    EXPECT_EQ(s.max, 0.0);
    EXPECT_EQ(s.distinct, nullptr);

    ASSERT_EQ(stats("i", kAll, nullptr, 0, &s), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(s.count, 6);
    EXPECT_EQ(s.min, 1.0);
    EXPECT_EQ(s.max, 4.0);
    EXPECT_DOUBLE_EQ(s.average, 2.2);
    EXPECT_NEAR(s.std_dev, std::sqrt(1.7), 1e-9);
    EXPECT_EQ(s.distinct, nullptr);
    ASSERT_EQ(stats("big", DB_STATS_MAX | DB_STATS_MIN, nullptr, 0, &s), 0);
    EXPECT_EQ(s.max, 2147483647.0);
    EXPECT_EQ(s.min, -3.0);

    /* no row: every figure 0, and no failure */
    ASSERT_EQ(stats("n", kAll, "i > 100", 0, &s), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.min, 0.0);
    EXPECT_EQ(s.average, 0.0);
    EXPECT_EQ(s.max, 0.0);
    EXPECT_EQ(s.std_dev, 0.0);

    /* figures are of numbers; an aggregate needs a column */
    EXPECT_EQ(stats("v", DB_STATS_MIN, nullptr, 0, &s), VX_NUMERIC_STATS_ONLY);
    EXPECT_EQ(stats("d", DB_STATS_MAX, nullptr, 0, &s), VX_NUMERIC_STATS_ONLY);
    EXPECT_EQ(stats("v", DB_STATS_AVG, nullptr, 0, &s), VX_NUMERIC_STATS_ONLY);
    EXPECT_EQ(stats("", DB_STATS_MIN, nullptr, 0, &s), VX_COLUMN_NOT_FOUND);
    EXPECT_EQ(stats(nullptr, DB_STATS_STDDEV | DB_STATS_COUNT, nullptr, 0, &s),
              VX_COLUMN_NOT_FOUND);
}

TEST_F(ColumnStatsPg, DistinctValuesByTypeInOrderWithTheirRows)
{
    struct Case {
        const char* column;
        int32_t max;
        int code;
        int32_t type, width;
        const char* values;
    } cases[] = {
        {"i", 0, 0, VX_INTEGER_TYPE, -1, "1:2 2:1 3:1 4:1"}, /* NULL is no value */
        {"i", 3, VX_TOO_MANY_DISTINCTS, VX_INTEGER_TYPE, -1, "1:2 2:1 3:1"},
        {"big", 0, 0, VX_INTEGER_TYPE, -1, "-3:1 7:2 9:1 2147483647:1"},
        {"n", 0, 0, VX_DOUBLE_TYPE, -1, "0.75:1 1.25:2 2.5:1"},
        {"v", 0, 0, VX_STRING_TYPE, 10, "apple:2 fig:1 pear:2"},
        {"v", 1, VX_TOO_MANY_DISTINCTS, VX_STRING_TYPE, 10, "apple:2"},
        {"d", 0, 0, VX_DATE_TYPE, -1, "1999-12-31 23:59:59:1 2020-02-29 10:00:00:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " max " + std::to_string(c.max));
        VX_STATS s{};
        int32_t width = -7;
        ASSERT_EQ(stats(c.column, DB_STATS_DISTINCT, nullptr, c.max, &s, &width), c.code)
            << ctx()->error.err_msg1;
        ASSERT_NE(s.distinct, nullptr);
        EXPECT_EQ(s.distinct->value_type, c.type);
        EXPECT_EQ(listed(s.distinct), c.values);
        if (c.width >= 0) {
            EXPECT_EQ(width, c.width);
        }
        /* the distinct values alone run no aggregate */
        EXPECT_EQ(s.count, 0);
        EXPECT_EQ(s.max, 0.0);
        db_stats_free_list(s.distinct);
    }
    /* with the figures in the same call */
    VX_STATS s{};
    ASSERT_EQ(stats("i", kAll | DB_STATS_DISTINCT, "i <= 2", 0, &s), 0);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.max, 2.0);
    EXPECT_EQ(listed(s.distinct), "1:2 2:1");
    db_stats_free_list(s.distinct);
}

TEST_F(ColumnStatsPg, AnIntegerBeyond32BitsIsRefusedNamingTheColumn)
{
    q("INSERT INTO " + user_ + ".vals (big) VALUES (2147483648)");
    VX_STATS s{};
    EXPECT_EQ(stats("big", DB_STATS_DISTINCT, nullptr, 0, &s), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(s.distinct, nullptr);
    EXPECT_EQ(ctx()->error.zyl_error, VX_INVALID_PARAM_VALUE);
    EXPECT_NE(std::strstr(ctx()->error.err_msg1, "big"), nullptr) << ctx()->error.err_msg1;
    /* the figures are doubles and take it */
    ASSERT_EQ(stats("big", DB_STATS_MAX, nullptr, 0, &s), 0);
    EXPECT_EQ(s.max, 2147483648.0);
    /* a large negative value too */
    q("UPDATE " + user_ + ".vals SET big = -2147483649 WHERE big = 2147483648");
    EXPECT_EQ(stats("big", DB_STATS_DISTINCT, nullptr, 0, &s), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(s.distinct, nullptr);
}

TEST_F(ColumnStatsPg, ValuesOverManyFetchesAndColumnsWithoutAList)
{
    /* 12,000 values twice each: the integer fetch takes 5,000 rows at a time */
    q("CREATE TABLE " + user_ + ".many (k integer); INSERT INTO " + user_ +
      ".many SELECT g % 12000 FROM generate_series(0, 23999) g");
    VX_STATS s{};
    ASSERT_EQ(stats("k", DB_STATS_DISTINCT | DB_STATS_COUNT, {"many"}, nullptr, 0, &s), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(s.count, 24000);
    ASSERT_NE(s.distinct, nullptr);
    ASSERT_EQ(s.distinct->num_values, 12000);
    int32_t wrong = 0;
    for (int32_t k = 0; k < 12000; ++k)
        wrong += s.distinct->values[k].value.ival != k || s.distinct->values[k].occurrences != 2;
    EXPECT_EQ(wrong, 0);
    db_stats_free_list(s.distinct);

    /* a text column (the CLOB form) has no list */
    EXPECT_EQ(stats("t", DB_STATS_DISTINCT, nullptr, 0, &s), VX_DISTINCT_NOT_ALLOWED);
    EXPECT_EQ(s.distinct, nullptr);
    EXPECT_EQ(stats("", DB_STATS_DISTINCT, nullptr, 0, &s), VX_COLUMN_NOT_FOUND);
}

class LayerColumnStatsPg : public ColumnStatsPg {
  protected:
    /* A layer on statq: a point, a line and an area (fids 1 to 3, business ids 10 to 30). */
    void SetUp() override
    {
        ColumnStatsPg::SetUp();
        binary_layer(61, "statq");
        q("INSERT INTO " + user_ +
          ".f61 VALUES (1, 1, 1, 5, 5, 5, 5, NULL, NULL, NULL, NULL, 0, 0, NULL), "
          "(2, 3, 2, 1, 2, 11, 2, NULL, NULL, NULL, NULL, 0, 10, NULL), "
          "(3, 5, 8, 0, 0, 4, 4, NULL, NULL, NULL, NULL, 16, 16, NULL); INSERT INTO " +
          user_ + ".statq VALUES (10, 1), (20, 2), (30, 3), (40, NULL); CREATE TABLE " + user_ +
          ".zyl_logfile_data (logfile_data_id integer, zyl_row_id integer); INSERT INTO " + user_ +
          ".zyl_logfile_data VALUES (5, 2), (5, 3), (5, 3), (6, 10), (6, 40)");
    }
    LOGFILE logfile(int32_t flags, int32_t data_id)
    {
        LOGFILE lf{};
        std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "%s.LOG1",
                      oratest::upper(user_).c_str());
        std::snprintf(lf.spatial_column, sizeof lf.spatial_column, "SHAPE");
        lf.flags = flags;
        lf.logfile_data_id = data_id;
        std::snprintf(lf.registration.owner, sizeof lf.registration.owner, "%s",
                      oratest::upper(user_).c_str());
        std::snprintf(lf.registration.table_name, sizeof lf.registration.table_name, "STATQ");
        std::snprintf(lf.registration.rowid_column, sizeof lf.registration.rowid_column, "ID");
        return lf;
    }
};

TEST_F(LayerColumnStatsPg, TheSpatialColumnIsRefusedAndFeatureColumnsAreJoined)
{
    VX_STATS s{};
    EXPECT_EQ(stats("shape", DB_STATS_MAX, {"statq"}, nullptr, 0, &s), VX_NUMERIC_STATS_ONLY);
    EXPECT_EQ(stats("statq.shape", DB_STATS_COUNT | DB_STATS_DISTINCT, {"statq"}, nullptr, 0, &s),
              VX_NUMERIC_STATS_ONLY);
    EXPECT_EQ(stats("shape", DB_STATS_DISTINCT, {"statq"}, nullptr, 0, &s),
              VX_DISTINCT_NOT_ALLOWED);
    /* a feature column named through the spatial column: the feature table joined */
    ASSERT_EQ(stats("shape.area", kAll | DB_STATS_DISTINCT, {"statq"}, "id > 10", 0, &s), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.max, 16.0);
    EXPECT_EQ(s.min, 0.0);
    EXPECT_EQ(listed(s.distinct), "0:1 16:1");
    db_stats_free_list(s.distinct);
    /* the spatial column's name as a table of the construct stands for the feature table */
    ASSERT_EQ(stats("shape.len", DB_STATS_MAX | DB_STATS_COUNT, {"statq", "shape"},
                    "shape.fid = statq.shape AND statq.id < 30", 0, &s),
              0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.max, 10.0);
    /* a column that is in neither table */
    EXPECT_EQ(stats("nothing", DB_STATS_MAX, {"statq"}, nullptr, 0, &s), VX_COLUMN_NOT_FOUND);
}

// At a state the statistics are of the rows the state shows: state 5 deleted row 20, wrote
// its own version of row 30 (on feature 2) and inserted row 50 (on feature 1); the feature join
// of a feature column reads the state's shapes too (the base rows' areas would be 0 and 16).
TEST_F(LayerColumnStatsPg, AStatesStatisticsAreOfTheRowsItShows)
{
    q("CREATE TABLE " + user_ + ".a4 (id integer, shape integer, zyl_state_id integer NOT "
      "NULL); CREATE TABLE " + user_ + ".d4 (zyl_state_id integer NOT NULL, zyl_deletes_row_id "
      "integer NOT NULL, deleted_at integer NOT NULL); INSERT INTO " + user_ +
      ".d4 VALUES (0, 20, 5), (0, 30, 5); INSERT INTO " + user_ +
      ".a4 VALUES (30, 2, 5), (50, 1, 5)");
    oratest::VersionedFilter at(4, "statq");
    std::snprintf(at.entry.rowid_column, sizeof at.entry.rowid_column, "ID");
    std::snprintf(at.entry.alias, sizeof at.entry.alias, "V__4");
    char id[] = "ID", shape[] = "SHAPE", lineage[] = "0,5";
    char* columns[] = {id, shape};
    at.entry.columns = columns;
    at.entry.num_columns = 2;
    at.filter.lineage = lineage;
    struct Case {
        const char* column;
        const char* where;
        int32_t count;
        const char* values;
    } cases[] = {
        {"id", "", 4, "10:1 30:1 40:1 50:1"},
        {"statq.id", "where statq.id > 10 AND 'statq.id' <> ''", 3, "30:1 40:1 50:1"},
        /* the count is of the rows (40 has no shape), the values of the joined features */
        {"shape.area", "id > 10", 3, "0:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const Construct k({"statq"}, c.where);
        VX_STATS st{};
        int32_t width = 0;
        ASSERT_EQ(DB_table_calculate_stats_by_logfile(ctx(), c.column,
                                                      DB_STATS_COUNT | DB_STATS_DISTINCT, k.get(),
                                                      at.get(), nullptr, 0, &width, &st),
                  0)
            << ctx()->error.err_msg1;
        EXPECT_EQ(st.count, c.count);
        EXPECT_EQ(listed(st.distinct), c.values);
        db_stats_free_list(st.distinct);
    }
}

TEST_F(LayerColumnStatsPg, ALogfileChoosesTheRows)
{
    struct Case {
        const char* what;
        int32_t flags, data_id;
        const char* column;
        const char* where;
        int32_t count;
        const char* values;
    } cases[] = {
        /* feature ids 2 and 3 (3 logged twice, counted once) */
        {"feature ids", 4, 5, "id", "", 2, "20:1 30:1"},
        {"feature ids and condition", 4, 5, "id", "where id < 30", 1, "20:1"},
        /* business row ids 10 and 40 */
        {"row ids", 2, 6, "id", "", 2, "10:1 40:1"},
        /* the count reads no feature column (both logged rows); the feature column's values
         * come from the rows with a feature, joined by the retry */
        {"row ids, a feature column", 2, 6, "shape.numofpts", "", 2, "1:1"},
        {"empty logfile", 4, 8, "id", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LOGFILE lf = logfile(c.flags, c.data_id);
        const Construct k({"statq"}, c.where);
        VX_STATS s{};
        int32_t width = 0;
        ASSERT_EQ(DB_table_calculate_stats_by_logfile(ctx(), c.column,
                                                      DB_STATS_COUNT | DB_STATS_DISTINCT, k.get(),
                                                      nullptr, &lf, 0, &width, &s),
                  0)
            << ctx()->error.err_msg1;
        EXPECT_EQ(s.count, c.count);
        EXPECT_EQ(listed(s.distinct), c.values);
        db_stats_free_list(s.distinct);
    }
}

TEST_F(LayerColumnStatsPg, BadInputGetsItsCodeAndChangesNothing)
{
    struct Case {
        const char* what;
        std::vector<std::string> tables;
        const char* column;
        const char* where;
        int code;
    } cases[] = {
        {"hostile table", {"statq; DROP TABLE statq"}, "id", nullptr, VX_INVALID_IDENTIFIER},
        {"three-part table", {"a.b.statq"}, "id", nullptr, VX_INVALID_IDENTIFIER},
        {"second command", {"statq"}, "id", "id > 0; DROP TABLE statq", VX_INVALID_SQL},
        {"unterminated literal", {"statq"}, "id", "id = 'x", VX_INVALID_SQL},
        {"missing column", {"statq"}, "missing", nullptr, VX_COLUMN_NOT_FOUND},
        {"missing table", {"nosuch"}, "id", nullptr, VX_TABLE_NOT_FOUND},
        {"hostile column",
         {"statq"},
         "id) FROM statq; DROP TABLE statq; --",
         nullptr,
         VX_INVALID_SQL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VX_STATS s{};
        EXPECT_EQ(stats(c.column, DB_STATS_MAX | DB_STATS_DISTINCT, c.tables, c.where, 0, &s),
                  c.code)
            << ctx()->error.err_msg1;
        EXPECT_EQ(s.distinct, nullptr);
    }
    VX_STATS s{};
    int32_t width = 0;
    const Construct k({"statq"}, "");
    /* a versioned read of the table without the state's lineage */
    const oratest::VersionedFilter versioned(4, "statq");
    EXPECT_EQ(DB_table_calculate_stats_by_logfile(ctx(), "id", DB_STATS_MAX, k.get(),
                                                  versioned.get(), nullptr, 0, &width, &s),
              VX_INVALID_POINTER);
    LOGFILE hostile = logfile(4, 5);
    std::snprintf(hostile.logfile_name, sizeof hostile.logfile_name, "X;DROP TABLE STATQ.LOG");
    EXPECT_EQ(DB_table_calculate_stats_by_logfile(ctx(), "id", DB_STATS_MAX, k.get(), nullptr,
                                                  &hostile, 0, &width, &s),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_table_calculate_stats(ctx(), "id", DB_STATS_MAX, nullptr, 0, &width, &s),
              VX_INVALID_POINTER);
    EXPECT_EQ(DB_table_calculate_stats(ctx(), "id", DB_STATS_MAX, k.get(), 0, nullptr, &s),
              VX_INVALID_POINTER);
    /* nothing went, and the connection still works */
    EXPECT_EQ(q("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + user_ + ".statq"),
              "10,20,30,40");
    ASSERT_EQ(stats("id", DB_STATS_MAX, {"statq"}, nullptr, 0, &s), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(s.max, 40.0);
}

} // namespace
