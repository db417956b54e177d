/*
 * tests/client/clattr_stats_e2e_test.cpp
 *    Column statistics, constraints and the DBTUNE look-up of the client against a real
 *    instance, through zylport and by direct connect.
 *
 *    statistics: every figure of an integer column; string distinct values in one block; the
 *           server's cut of the distinct values (-1003) still delivers what fits; a row count
 *           without a column; the client's own refusals (-65, -66)
 *    stream statistics: the figures over a stream's query information (its where clause
 *           counts), the stream ready for its next query afterwards; -52 on a stream whose
 *           query runs
 *    constraints: a primary key and a unique constraint made and dropped; names that are no
 *           identifiers (-322) build no statement; a missing table
 *    DBTUNE: a keyword's own row wins over DEFAULTS in either order; a keyword without a row
 *           takes nothing; a hostile keyword finds nothing
 */
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/clattr.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

using cltest::query_int;

// The schema named after the test user. Raw SQL in these tests spells it out before the table,
// while the client calls pass the bare table name over the test user's connection.
std::string user_schema()
{
    return zyltest::pg_settings().user;
}

// Holds one small table per road, rebuilt for every test. The set-up reaches it by plain SQL and
// the tests by client calls over c_, so the client's answers are checked against rows it did not
// write itself.
class StatsE2e : public cltest::RoadSuite<StatsE2e> {
public:
    // The schema that holds the dbtune table read in DbtuneLookUp; the table of figures goes to
    // user_schema() instead.
    static constexpr const char* kSchema = "g33statse2e";

protected:
    void SetUp() override
    {
        RoadSuite::SetUp();
        // The prefix differs by road, giving g33sd_figures for direct and g33sp_figures for port,
        // so the two runs do not rebuild or alter each other's table.
        table_ = (GetParam() == "direct" ? "g33sd_" : "g33sp_") + std::string("figures");
        // The drop comes first because ConstraintsMadeAndDropped deletes rows, and a failed test
        // may leave a constraint behind. The repeated rows make the counts differ: six rows, four
        // distinct numbers and three distinct labels (ash three times, birch twice, cedar once).
        svre2e::run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + table_ +
                        "; CREATE TABLE " + user_schema() + "." + table_ +
                        " (num integer, label varchar(12)); INSERT INTO " + user_schema() + "." +
                        table_ +
                        " VALUES (1, 'ash'), (2, 'birch'), (2, 'birch'), (3, 'cedar'), "
                        "(4, 'ash'), (4, 'ash')");
    }
    // Runs the client's statistics over table_ alone and hands back its return code. The caller
    // owns *out and frees it with VX_table_free_stats, also after VX_TOO_MANY_DISTINCTS, which
    // comes with a filled result.
    int32_t stats(const char* column, int32_t mask, int32_t max_distinct, VX_STATS** out)
    {
        // The construct takes an array of char*, hence data() and not c_str(). Array and construct
        // live on this stack frame, just long enough for the call.
        char* tables[1] = {table_.data()};
        VX_SQL_CONSTRUCT construct{1, tables, nullptr};
        return VX_table_calculate_stats(c_.c, column, mask, &construct, max_distinct, out);
    }

    std::string table_;
};

TEST_P(StatsE2e, EveryFigureOfAColumn)
{
    VX_STATS* s = nullptr;
    // The mask 0x3f sets the six lowest bits, and the six figures checked below all come back. A
    // max_distinct of 0 does not cut the list: all four values arrive.
    ASSERT_EQ(stats("num", 0x3f, 0, &s), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 6);
    EXPECT_DOUBLE_EQ(s->min, 1);
    EXPECT_DOUBLE_EQ(s->max, 4);
    // The numbers add up to 1 + 2 + 2 + 3 + 4 + 4 = 16 over six rows. The quotient has no exact
    // binary form, so a small tolerance is allowed.
    EXPECT_NEAR(s->average, 16.0 / 6, 1e-9);
    // Just the sign is checked, so the test holds whether the deviation is that of a sample or of
    // a whole population.
    EXPECT_GT(s->std_dev, 0);
    ASSERT_NE(s->distinct, nullptr);
    ASSERT_EQ(s->distinct->num_values, 4);
    EXPECT_EQ(s->distinct->value_type, VX_INTEGER_TYPE);
    // Adding up the occurrences (1 + 2 + 1 + 2) must give the row count again. The sum does not
    // depend on the order in which the values arrive.
    int32_t rows = 0;
    for (int32_t i = 0; i < s->distinct->num_values; ++i)
        rows += s->distinct->values[i].occurrences;
    EXPECT_EQ(rows, 6);
    // Freed before the next call stores a new result in the same pointer; otherwise the first one
    // would leak.
    VX_table_free_stats(s);

    ASSERT_EQ(stats("label", VX_STATS_DISTINCT_VALUES, 0, &s), 0);
    ASSERT_EQ(s->distinct->value_type, VX_STRING_TYPE);
    ASSERT_EQ(s->distinct->num_values, 3);
    // No order of the values is assumed, so each entry is recognised by its text.
    for (int32_t i = 0; i < 3; ++i) {
        const VX_STATS_VALUE& e = s->distinct->values[i];
        if (std::strcmp(e.value.sval, "ash") == 0)
            EXPECT_EQ(e.occurrences, 3);
        else
            EXPECT_TRUE(std::strcmp(e.value.sval, "birch") == 0 ||
                        std::strcmp(e.value.sval, "cedar") == 0)
                << e.value.sval;
    }
    VX_table_free_stats(s);
}

TEST_P(StatsE2e, TruncatedDistinctAndRowCount)
{
    VX_STATS* s = nullptr;
    // Four distinct numbers against a limit of 2: the code is not 0, yet the result carries the
    // maximum and two values. Which two remain is left open.
    ASSERT_EQ(stats("num", VX_STATS_MAX | VX_STATS_DISTINCT_VALUES, 2, &s), VX_TOO_MANY_DISTINCTS);
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(s->max, 4);
    ASSERT_NE(s->distinct, nullptr);
    EXPECT_EQ(s->distinct->num_values, 2);
    VX_table_free_stats(s);

    // An empty column name stands for the rows themselves, so it goes with a count but not with a
    // minimum, which is refused below.
    ASSERT_EQ(stats("", VX_STATS_COUNT, 0, &s), 0);
    EXPECT_EQ(s->count, 6);
    VX_table_free_stats(s);

    EXPECT_EQ(stats("", VX_STATS_MIN, 0, &s), VX_INVALID_PARAM_VALUE);
    // The pointer still held the address of the result freed above, so null here shows that a
    // refused call resets it.
    EXPECT_EQ(s, nullptr);
    // A mask that asks for no figure and a negative limit are both bad values, while the null
    // column after them is a bad pointer.
    EXPECT_EQ(stats("num", 0, 0, &s), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(stats("num", VX_STATS_MIN, -1, &s), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(stats(nullptr, VX_STATS_MIN, 0, &s), VX_INVALID_POINTER);
    // A construct without a table array is a pointer error; one whose single table name is empty,
    // as below, is a value error.
    VX_SQL_CONSTRUCT empty{0, nullptr, nullptr};
    EXPECT_EQ(VX_table_calculate_stats(c_.c, "num", VX_STATS_MIN, &empty, 0, &s),
              VX_INVALID_POINTER);
    char* tables[1] = {const_cast<char*>("")};
    VX_SQL_CONSTRUCT blank{1, tables, nullptr};
    EXPECT_EQ(VX_table_calculate_stats(c_.c, "num", VX_STATS_MIN, &blank, 0, &s),
              VX_INVALID_PARAM_VALUE);
    // The server refuses a hostile column before any statement.
    EXPECT_EQ(stats("num); DROP TABLE x; --", VX_STATS_MIN, 0, &s), VX_INVALID_IDENTIFIER);
    VX_table_free_stats(s);
}

TEST_P(StatsE2e, OverAStreamsQuery)
{
    VX_QUERYINFO* q = nullptr;
    ASSERT_EQ(VX_queryinfo_create(&q), 0);
    const char* columns[1] = {"num"};
    const char* tables[1] = {table_.c_str()};
    ASSERT_EQ(VX_queryinfo_set_columns(q, 1, columns), 0);
    ASSERT_EQ(VX_queryinfo_set_tables(q, 1, tables, nullptr), 0);
    // The clause leaves 2, 2, 3, 4, 4: five rows, a minimum of 2 and three distinct values.
    // Figures over the whole table would show six, 1 and four.
    ASSERT_EQ(VX_queryinfo_set_where_clause(q, "num > 1"), 0);
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    VX_STATS* st = nullptr;
    ASSERT_EQ(VX_stream_calculate_table_statistics(s, "num", 0x3f, q, 0, &st), 0);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->count, 5);
    EXPECT_DOUBLE_EQ(st->min, 2);
    EXPECT_DOUBLE_EQ(st->max, 4);
    ASSERT_NE(st->distinct, nullptr);
    EXPECT_EQ(st->distinct->num_values, 3);
    VX_table_free_stats(st);
    // The rows left by the clause hold birch, cedar and ash, three labels against a limit of 1.
    ASSERT_EQ(VX_stream_calculate_table_statistics(s, "label", VX_STATS_DISTINCT_VALUES, q, 1, &st),
              VX_TOO_MANY_DISTINCTS);
    EXPECT_EQ(st->distinct->num_values, 1);
    VX_table_free_stats(st);
    EXPECT_EQ(VX_stream_calculate_table_statistics(s, "", VX_STATS_MAX, q, 0, &st),
              VX_INVALID_PARAM_VALUE);
    // Missing query information has a code of its own, unlike the null column in the next check.
    EXPECT_EQ(VX_stream_calculate_table_statistics(s, "num", VX_STATS_MAX, nullptr, 0, &st),
              VX_QUERYINFO_NOT_INIT);
    EXPECT_EQ(VX_stream_calculate_table_statistics(s, nullptr, VX_STATS_MAX, q, 0, &st),
              VX_INVALID_POINTER);
    EXPECT_EQ(VX_stream_calculate_table_statistics(s, "num);--", VX_STATS_MAX, q, 0, &st),
              VX_INVALID_IDENTIFIER);

    // The stream takes its next query; while that runs, no statistics.
    ASSERT_EQ(VX_stream_query_with_info(s, q), 0);
    ASSERT_EQ(VX_stream_execute(s), 0);
    EXPECT_EQ(VX_stream_calculate_table_statistics(s, "num", VX_STATS_COUNT, q, 0, &st),
              VX_STREAM_IN_PROGRESS);
    // The fetch comes after the refusal to show that the running query was not disturbed by it.
    ASSERT_EQ(VX_stream_fetch(s), 0);
    VX_stream_free(s);
    VX_queryinfo_free(q);
}

TEST_P(StatsE2e, ConstraintsMadeAndDropped)
{
    // Counts by name alone in the system catalogue, which covers every schema of the database. The
    // names are built from table_, so the roads do not count each other's constraints.
    const auto constraints = [&](const std::string& name) {
        return query_int("SELECT count(*) FROM pg_constraint WHERE conname = '" + name + "'");
    };
    const std::string pk = table_ + "_pk", uq = table_ + "_uq";
    // Leaves (1, 'ash') and (3, 'cedar'). With the repeated 2s and 4s still there, neither the
    // primary key on num nor the unique constraint on label could be made.
    svre2e::run_sql("DELETE FROM " + user_schema() + "." + table_ + " WHERE num IN (2, 4)");
    const char* num[1] = {"num"};
    const char* label[2] = {"", "label"}; // empty names are left out of the list
    ASSERT_EQ(VX_table_create_primarykey_constraint(c_.c, table_.c_str(), 1, num, pk.c_str(), ""),
              0);
    EXPECT_EQ(constraints(pk), 1);
    ASSERT_EQ(VX_table_create_unique_constraint(c_.c, table_.c_str(), 2, label, uq.c_str(),
                                                "DEFAULTS"),
              0);
    EXPECT_EQ(constraints(uq), 1);
    EXPECT_EQ(VX_table_delete_constraint(c_.c, table_.c_str(), uq.c_str()), 0);
    EXPECT_EQ(VX_table_delete_constraint(c_.c, table_.c_str(), pk.c_str()), 0);
    // Neither count can be negative, so a sum of 0 means that both are gone.
    EXPECT_EQ(constraints(pk) + constraints(uq), 0);

    // Text that would end the column list and start another statement. The checks after it put
    // unfit text in the place of the constraint name and of the table name, and then in a drop.
    const char* hostile[1] = {"num) ; DROP TABLE x; --"};
    EXPECT_EQ(VX_table_create_unique_constraint(c_.c, table_.c_str(), 1, hostile, uq.c_str(), ""),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(
        VX_table_create_unique_constraint(c_.c, table_.c_str(), 1, num, "u; DROP TABLE x", ""),
        VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_table_create_unique_constraint(c_.c, (table_ + " CASCADE").c_str(), 1, num,
                                                uq.c_str(), ""),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_table_delete_constraint(c_.c, table_.c_str(), "a;b"), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_table_delete_constraint(c_.c, table_.c_str(), ""), VX_INVALID_PARAM_VALUE);
    // A table name of blanks is reported as a missing table, not as a bad identifier; so is a
    // well-formed name without a table, further down.
    EXPECT_EQ(VX_table_create_unique_constraint(c_.c, "   ", 1, num, uq.c_str(), ""),
              VX_TABLE_NOT_FOUND);
    EXPECT_EQ(VX_table_create_unique_constraint(c_.c, table_.c_str(), 0, num, uq.c_str(), ""),
              VX_INVALID_PARAM_VALUE);
    // Null is refused for the last argument, whereas the empty string was accepted for the primary
    // key above.
    EXPECT_EQ(VX_table_create_unique_constraint(c_.c, table_.c_str(), 1, num, uq.c_str(), nullptr),
              VX_INVALID_POINTER);
    EXPECT_EQ(VXS_table_is_multiversion(c_.c, table_.c_str()), VX_TABLE_NOT_MULTIVERSION);
    EXPECT_EQ(VX_table_create_unique_constraint(c_.c, "g33_no_such_table", 1, num, uq.c_str(), ""),
              VX_TABLE_NOT_FOUND);
    // The constraint was dropped earlier, so a count of 0 shows that none of the refused calls
    // made one.
    EXPECT_EQ(constraints(uq), 0);
}

TEST_P(StatsE2e, DbtuneLookUp)
{
    const std::string dbtune = std::string(kSchema) + ".dbtune";
    // The delete lets the test run once per road, and again later, without piling up rows for the
    // keyword.
    svre2e::run_sql("DELETE FROM " + dbtune + " WHERE keyword = 'G33OWN'; INSERT INTO " + dbtune +
                    " VALUES ('G33OWN', 'B_INDEX_USER', 'WITH (fillfactor = 50)')");
    // The value of a look-up of B_INDEX_USER, "<null>" for none, "<code n>" for a failure.
    const auto index_user = [&](const char* keyword, int32_t with_defaults) {
        char* value = nullptr;
        const int32_t rc =
            S_connection_get_config_str(c_.c, keyword, "B_INDEX_USER", &value, with_defaults);
        // The null test must come before the conversion, since building a std::string from a null
        // pointer is undefined.
        const std::string got = rc != 0          ? "<code " + std::to_string(rc) + ">"
                                : value == nullptr ? "<null>"
                                                   : value;
        // The text is already copied into got, and free accepts the null of a look-up without a
        // value.
        std::free(value);
        return got;
    };
    EXPECT_EQ(index_user("G33OWN", 1), "WITH (fillfactor = 50)") << "the keyword's own row";
    EXPECT_EQ(index_user("DEFAULTS", 1), "WITH (fillfactor = 75)");
    // Without a row of its own: the defaults only when asked for.
    EXPECT_EQ(index_user("G33NONE", 1), "WITH (fillfactor = 75)");
    // A missing row is no failure: the call returns 0 and leaves the value null.
    EXPECT_EQ(index_user("G33NONE", 0), "<null>");
    EXPECT_EQ(index_user("x' OR 'a'='a", 0), "<null>") << "the keyword is a value, never SQL";
    char* value = nullptr;
    EXPECT_EQ(S_connection_get_config_str(c_.c, "", "B_INDEX_USER", &value, 0),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(S_connection_get_config_str(c_.c, "DEFAULTS", "B\nX", &value, 0),
              VX_INVALID_PARAM_VALUE);
    // The quoted keyword above reached the look-up and matched no row; this one, with a backslash
    // and dashes, is refused with an error code.
    EXPECT_EQ(S_connection_get_config_str(c_.c, "x\\' OR 1=1 --", "B_INDEX_USER", &value, 0),
              VX_INVALID_PARAM_VALUE);
}

// The road's name is both the parameter that SetUp compares with "direct" and the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Roads, StatsE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"port", "direct"})),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

} // namespace
