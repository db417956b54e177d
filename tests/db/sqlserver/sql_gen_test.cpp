/*
 * tests/db/sqlserver/sql_gen_test.cpp
 *    Versioned read texts and the clause helpers, without a database:
 *
 *    standard read:  the golden text of registration 7, lineage written three times, the
 *                    logfile pieces in both branches, the three buffer modes (-250 leaves the
 *                    caller's buffer without the text), the length pass (828 more for state 0,
 *                    texts over 4096 bytes measured by the second build)
 *    empty read:     kind 10 names only the adds table; the difference kinds without their
 *                    texts answer -65
 *    equivalence trim: kind 11 reads the lineage's surviving adds versions
 *    select list:    the state column under the base alias in any case, expressions and
 *                    quoted names unchanged
 *    clauses:        db_sql_skip_where, DB_sql_append_constraint (and its bounded form) and
 *                    the rewrite of table references to an alias, as case tables
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/sql_gen.h"
#include "vx_codes.h"

namespace {

// Holds the storage behind the raw pointers that entry and f carry, so a filter must stay where it
// was constructed: a copy would still point into the first object. The registration, table and
// alias are fixed; tests change the columns, the kind and the state, and reach into f for the
// rest.
struct Filter {
    std::vector<std::string> names;
    std::vector<char*> columns;
    STATE_FILTER_ENTRY entry{};
    LOGFILE logfile{};
    STATE_FILTER f{};
    std::string lineage = "L";

    explicit Filter(std::vector<std::string> cols, int32_t kind = 2, int32_t state = 5)
        : names(std::move(cols))
    {
        // The pointers go into the strings of names, so they are taken after the move and names
        // must not change afterwards.
        for (auto& n : names)
            columns.push_back(n.data());
        std::strcpy(entry.table_name, "db.ann.roads");
        entry.registration_id = 7;
        std::strcpy(entry.rowid_column, "ROWID");
        std::strcpy(entry.alias, "V__7");
        entry.num_columns = static_cast<int16_t>(columns.size());
        entry.columns = columns.data();
        f.kind = kind;
        f.state_id = state;
        f.lineage = lineage.data();
        f.entries = &entry;
        f.num_entries = 1;
    }
    // Passes a null text with size 0, so the call allocates the text and the caller frees it.
    // Count receives how often the lineage was written into the text.
    std::string build(int32_t* count = nullptr)
    {
        char* text = nullptr;
        int32_t n = -1;
        const int rc = db_make_version_filter(nullptr, &f, "db.ann.roads", 0, 0, 0, &text, &n);
        EXPECT_EQ(rc, 0);
        std::string out = text != nullptr ? text : "";
        std::free(text);
        if (count != nullptr)
            *count = n;
        return out;
    }
};

// A base row survives unless d7 holds a delete of its state 0 version made in the lineage. An adds
// row survives when its own state is in the lineage and no delete matches both its row id and its
// state.
TEST(VersionFilter, StandardReadIsTheGoldenText)
{
    // Cleared so that a value left in the environment of the test run cannot influence the exact
    // comparison.
    unsetenv("ZYLPRETTYSQL");
    Filter f({"NAME", "ROWID"});
    int32_t count = 0;
    EXPECT_EQ(f.build(&count),
              "(SELECT b.NAME,b.ROWID FROM  db.ann.roads b  LEFT JOIN ( SELECT "
              "ZYL_DELETES_ROW_ID,ZYL_STATE_ID FROM db.ann.d7 WHERE ZYL_STATE_ID = 0 AND "
              "DELETED_AT IN (L) ) d ON b.ROWID = d.ZYL_DELETES_ROW_ID WHERE d.ZYL_STATE_ID IS "
              "NULL UNION ALL SELECT a.NAME,a.ROWID FROM  db.ann.a7 a  LEFT JOIN ( SELECT "
              "ZYL_DELETES_ROW_ID,ZYL_STATE_ID FROM db.ann.d7 WHERE DELETED_AT IN (L) ) d ON "
              "(a.ROWID = d.ZYL_DELETES_ROW_ID) AND (a.ZYL_STATE_ID = d.ZYL_STATE_ID) WHERE "
              "a.ZYL_STATE_ID IN (L) AND d.ZYL_STATE_ID IS NULL ) V__7");
    // The three are DELETED_AT in the base branch, DELETED_AT in the adds branch and
    // a.ZYL_STATE_ID in the last WHERE.
    EXPECT_EQ(count, 3);
    f.f.kind = 3;
    EXPECT_EQ(f.build(), Filter({"NAME", "ROWID"}).build()) << "kind 3 reads as kind 2";
}

TEST(VersionFilter, LogfileJoinsBothBranchesAndEndsEachWhere)
{
    Filter f({"NAME"});
    std::strcpy(f.logfile.logfile_name, "ann.trips");
    f.logfile.logfile_data_id = 42;
    std::strcpy(f.logfile.registration.rowid_column, "ROWID");
    f.f.logfile = &f.logfile;
    const std::string text = f.build();
    size_t joins = 0, ends = 0;
    // Stepping p one past the start of each match keeps find from returning the same one again.
    for (size_t p = 0; (p = text.find("LF_ INNER JOIN", p)) != std::string::npos; ++p)
        ++joins;
    // The space after 42 is part of the pattern, so an id that merely begins with 42, such as 421,
    // would not be counted.
    for (size_t p = 0; (p = text.find("AND LF_.logfile_data_id = 42 ", p)) != std::string::npos;
         ++p)
        ++ends;
    EXPECT_EQ(joins, 2u);
    EXPECT_EQ(ends, 2u);
    EXPECT_NE(text.find(" ON LF_.zyl_row_id = b.ROWID "), std::string::npos);
    EXPECT_NE(text.find(" ON LF_.zyl_row_id = a.ROWID "), std::string::npos);
    EXPECT_NE(text.find("ann.ZYL_logfile_data LF_"), std::string::npos) << text;
}

TEST(VersionFilter, EquivalenceTrimReadsTheLineagesSurvivingAddsVersions)
{
    Filter f({"ZYL_STATE_ID", "ROWID"}, 11);
    int32_t count = -1;
    EXPECT_EQ(f.build(&count),
              "(SELECT a.ZYL_STATE_ID,a.ROWID FROM ( SELECT ZYL_DELETES_ROW_ID,ZYL_STATE_ID FROM "
              "db.ann.d7 WHERE DELETED_AT IN (L) )  d RIGHT JOIN db.ann.a7 a ON (a.ROWID = "
              "d.ZYL_DELETES_ROW_ID) AND (a.ZYL_STATE_ID = d.ZYL_STATE_ID) WHERE d.ZYL_STATE_ID "
              "IS NULL AND a.ZYL_STATE_ID IN (L) ) V__7");
    // One less than the standard read, as there is no base branch: DELETED_AT once and
    // a.ZYL_STATE_ID once.
    EXPECT_EQ(count, 2);
}

TEST(VersionFilter, EmptyReadAndDifferenceKinds)
{
    Filter f({"NAME", "ROWID"}, 10);
    int32_t count = -1;
    EXPECT_EQ(f.build(&count), "(SELECT a.NAME,a.ROWID FROM db.ann.a7 a WHERE 1 = 2 ) V__7");
    // The condition 1 = 2 keeps the column list but yields no rows, so no lineage is written at
    // all.
    EXPECT_EQ(count, 0);
    for (int32_t kind : {4, 5, 6, 7, 8, 9}) {
        Filter d({"NAME"}, kind);
        char* text = nullptr;
        int32_t n = 0;
        /* the difference kinds without their second lineage (sql_gen_diff_test has them) */
        EXPECT_EQ(db_make_version_filter(nullptr, &d.f, "db.ann.roads", 0, 0, 0, &text, &n),
                  VX_INVALID_POINTER)
            << kind;
        std::free(text);
    }
}

TEST(VersionFilter, BufferModesAndTheLengthPass)
{
    Filter f({"NAME", "ROWID"});
    const std::string whole = f.build();
    // Filled with 'x' and without a terminator, so the strlen below stays under 40 only if the
    // call wrote a terminator inside the buffer.
    std::vector<char> small(40, 'x');
    char* text = small.data();
    int32_t count = 0;
    EXPECT_EQ(db_make_version_filter(nullptr, &f.f, "db.ann.roads", 0, 40, 0, &text, &count),
              VX_SQL_TOO_LONG);
    EXPECT_LT(std::strlen(small.data()), 40u) << "the text stays within the caller's buffer";
    std::vector<char> exact(whole.size() + 2);
    text = exact.data();
    EXPECT_EQ(db_make_version_filter(nullptr, &f.f, "db.ann.roads", 0,
                                     static_cast<int32_t>(exact.size()), 0, &text, &count),
              0);
    EXPECT_EQ(whole, exact.data());
    // The length counts the terminator, so it can be used directly as the size of the buffer. The
    // unbounded call below is given no size and relies on this being enough.
    std::vector<char> sized(static_cast<size_t>(
        db_version_filter_length(nullptr, &f.f, "db.ann.roads", 0)));
    EXPECT_EQ(sized.size(), whole.size() + 1);
    text = sized.data();
    EXPECT_EQ(db_make_version_filter(nullptr, &f.f, "db.ann.roads", 0, DB_SQL_UNBOUNDED, 0,
                                     &text, &count),
              0);
    EXPECT_EQ(whole, sized.data());
    // Only the state changes; whole is still the text built for state 5, which makes it the base
    // that the 828 are added to.
    f.f.state_id = 0;
    EXPECT_EQ(db_version_filter_length(nullptr, &f.f, "db.ann.roads", 0),
              static_cast<int32_t>(whole.size()) + 1 + 828);

    std::vector<std::string> many;
    // The 300 names come to 4990 bytes and are listed in both branches, which takes the text well
    // over 4096.
    for (int i = 0; i < 300; ++i)
        many.push_back("COLUMN_NUMBER_" + std::to_string(i));
    Filter wide(many);
    const std::string long_text = wide.build();
    ASSERT_GT(long_text.size(), 4096u);
    EXPECT_EQ(db_version_filter_length(nullptr, &wide.f, "db.ann.roads", 0),
              static_cast<int32_t>(long_text.size()) + 1);
}

TEST(VersionFilter, SelectListUnderEachAlias)
{
    // One name of each sort: the state column, a plain column, an expression and a quoted name.
    // Only the plain column gets the prefix under every alias; under the base alias the state
    // column becomes the constant 0 with its name as label.
    Filter f({"zyl_state_id", "NAME", "upper(NAME)", "\"Odd\""});
    for (const auto& [alias, expected] : std::vector<std::pair<const char*, const char*>>{
             {"b", "0 zyl_state_id,b.NAME,upper(NAME),\"Odd\" "},
             {"B", "0 zyl_state_id,B.NAME,upper(NAME),\"Odd\" "},
             {"a", "a.zyl_state_id,a.NAME,upper(NAME),\"Odd\" "}}) {
        char* text = nullptr;
        ASSERT_EQ(db_make_alias_column_list(nullptr, &f.entry, alias, &text), 0);
        EXPECT_STREQ(text, expected) << alias;
        std::free(text);
    }
}

TEST(SqlClauses, SkipWhere)
{
    // A null result means that no condition is left. The keyword counts only when white space
    // follows it, so "where" alone comes back as it is while "where " gives null.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"  where a = 1", "a = 1"},       {"WHERE\tb > 2", "b > 2"},
        {"where \t  c = 3", "c = 3"},     {"where\n  d = 4", "d = 4"},
        {"\n where\n e = 5", "e = 5"},    {"a = 1", "a = 1"},
        {"  wherever = 1", "wherever = 1"}, {"where", "where"},
        {"where ", nullptr},              {" WHERE \t\n", nullptr},
        {"", nullptr},                    {" \t\n", nullptr},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        const char* got = db_sql_skip_where(in);
        if (out == nullptr)
            EXPECT_EQ(got, nullptr);
        else
            EXPECT_STREQ(got, out);
    }
    EXPECT_EQ(db_sql_skip_where(nullptr), nullptr);
}

TEST(SqlClauses, AppendConstraint)
{
    // The statement already has a WHERE, so a condition is joined with "and" after its own "where"
    // is dropped. Clauses that start with order by, group by or union follow without "and", and a
    // blank or null clause adds nothing.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"  where a = 1", "select x from t where 1 = 1 and a = 1"},
        {"WHERE a = 1", "select x from t where 1 = 1 and a = 1"},
        {"order by x", "select x from t where 1 = 1 order by x"},
        {"GROUP BY x", "select x from t where 1 = 1 GROUP BY x"},
        {"union select 1", "select x from t where 1 = 1 union select 1"},
        {"b = 2", "select x from t where 1 = 1 and b = 2"},
        {"wherever = 2", "select x from t where 1 = 1 and wherever = 2"},
        {" \t\n", "select x from t where 1 = 1"},
        {nullptr, "select x from t where 1 = 1"},
    };
    for (const auto& [clause, out] : cases) {
        SCOPED_TRACE(clause != nullptr ? clause : "(null)");
        // Set up anew for each case because the call appends in place; this form takes no size, so
        // the array needs room to spare.
        char statement[200] = "select x from t where 1 = 1";
        EXPECT_EQ(DB_sql_append_constraint(statement, clause), 0);
        EXPECT_STREQ(statement, out);
    }
    /* a clause too long for a caller's buffer: -250, the buffer as it was */
    char buffer[32] = "select x from t";
    // The length includes the terminator: 16 of 32 bytes are used, and the condition alone needs
    // 26 more.
    SQL_STRING s{buffer, static_cast<uint32_t>(std::strlen(buffer)) + 1, sizeof buffer, 0, 0, 0};
    EXPECT_EQ(db_sql_append_constraint(&s, "where a_long_column_name = 12345"), VX_SQL_TOO_LONG);
    EXPECT_STREQ(buffer, "select x from t");
}

TEST(SqlClauses, TableReferencesMoveToTheAlias)
{
    // A reference matches in any case, but only as a whole name: not inside single or double
    // quotes, not as the tail of XROADS and not behind a qualifier such as ann. The doubled quote
    // in 'it''s ROADS.x' does not end the literal, so only the later roads.x is rewritten.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"ROADS.x = 1", "V__7.x = 1"},
        {"roads.x = 1 and Roads.y = 2", "V__7.x = 1 and V__7.y = 2"},
        {"name = 'ROADS.x'", "name = 'ROADS.x'"},
        {"name = 'it''s ROADS.x' and roads.x = 1", "name = 'it''s ROADS.x' and V__7.x = 1"},
        {"\"ROADS.x\" = 1", "\"ROADS.x\" = 1"},
        {"XROADS.y = 1", "XROADS.y = 1"},
        {"ann.roads.y = 1", "ann.roads.y = 1"},
        {"f(roads.x)+roads.y", "f(V__7.x)+V__7.y"},
        {"roads_old.x = roads.x", "roads_old.x = V__7.x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(db_sql_rewrite_table_reference(in, "ROADS", "V__7"), out) << in;
    // With a qualified table name only the qualified reference is replaced, qualifier included;
    // the bare roads.z stays.
    EXPECT_EQ(db_sql_rewrite_table_reference("ann.roads.y = roads.z", "ann.roads", "V__7"),
              "V__7.y = roads.z");
}

}  // namespace
