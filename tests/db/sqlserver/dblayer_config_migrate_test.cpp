/*
 * tests/db/sqlserver/dblayer_config_migrate_test.cpp
 *    The conversion of a DBTUNE table that holds earlier parameter names, on a table kept in
 *    memory.
 *
 *    Conversion:  old rows deleted, successors inserted when the keyword lacks them, the
 *                 oldest names left alone, keywords with quotes.
 *    Values:      NULL or empty old values dropped without successor; hostile ones refused.
 *    Defaults:    built-in keywords completed afterwards, by the migration's rules.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlserver/dblayer_config_defaults.h"
#include "db/sqlserver/dblayer_config_migrate.h"

namespace {

using Key = std::pair<std::string, std::string>;
using Rows = std::map<Key, std::optional<std::string>>;

struct Result {
    int rc = 0;
    Rows table;                       // the table after the migration
    std::vector<std::string> deleted;
    std::vector<std::string> inserted;
    DB_DBTUNE_ROW failed{};
};

// Runs the migration over rows as the SELECT ordered by keyword returns them, applying its
// deletes and inserts to a copy.
Result migrate(const Rows& rows) {
    Result r;
    r.table = rows;
    DbtuneMigration m(
        [&](const char* k, const char* n, const char* v) {
            if (!r.table.emplace(Key{k, n}, std::string(v)).second)
                return -62;
            r.inserted.push_back(std::string(k) + " " + n + "=" + v);
            return 0;
        },
        [&](const char* k, const char* n) {
            r.table.erase(Key{k, n});
            r.deleted.push_back(std::string(k) + " " + n);
            return 0;
        },
        &r.failed);
    for (const auto& [key, value] : rows) {
        if ((r.rc = m.add(DbtuneTableRow{key.first, key.second, value})) != 0)
            return r;
    }
    r.rc = m.finish();
    return r;
}

// A table whose six built-in keywords are complete, plus extra rows.
Rows complete_table(const Rows& extra = {}) {
    Rows rows;
    DB_DBTUNE_PRESENCE presence{};
    const DbtuneDefaultRow* d = db_dbtune_default_rows();
    for (int i = 0; i < DB_DBTUNE_DEFAULT_ROW_COUNT; ++i)
        rows[{db_dbtune_builtin_name(d[i].keyword), d[i].name}] = db_dbtune_default_value(d[i], presence);
    for (const auto& [k, v] : extra)
        rows[k] = v;
    return rows;
}

std::optional<std::string> at(const Result& r, const char* k, const char* n) {
    auto it = r.table.find({k, n});
    if (it == r.table.end())
        return std::string("<no row>");
    return it->second;
}

TEST(DbtuneMigration, EmptyTableIsLeftAlone)
{
    Result r = migrate({});
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.inserted.empty());
}

TEST(DbtuneMigration, CompleteTableWithoutOldNamesIsUnchanged)
{
    Result r = migrate(complete_table());
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.inserted.empty());
    EXPECT_TRUE(r.deleted.empty());
}

TEST(DbtuneMigration, EarlierNamesBecomeTheirSuccessors)
{
    Result r = migrate(complete_table({
        {{"K", "D_IX1_CLUSTER"}, "1"},
        {{"K", "S_INDEX_1"}, "WITH (fillfactor = 60)"},
        {{"K", "S_INDEX_ALL"}, "WITH (fillfactor = 70)"},
        {{"K", "LD_IX2_CLUSTER"}, "1"},
        {{"K", "RAS_INDEX_1"}, "TABLESPACE r"},
        {{"K", "A_INDEX_2"}, "WITH (fillfactor = 50)"},
        {{"K", "A_STORE"}, "fg"},
        {{"O'NEIL", "B_INDEX_1"}, "WITH FILLFACTOR = 80 ON fg"},
    }));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(at(r, "K", "D_CLUSTER_ALL"), "1");
    EXPECT_EQ(at(r, "K", "D_IX1_CLUSTER"), "<no row>");
    EXPECT_EQ(at(r, "K", "S_INDEX_ALL"), "WITH (fillfactor = 70)");  // its own row stays
    EXPECT_EQ(at(r, "K", "S_INDEX_1"), "<no row>");
    EXPECT_EQ(at(r, "K", "LD_CLUSTER_ROWID"), "1");
    EXPECT_EQ(at(r, "K", "LF_CLUSTER_DATA_ID"), "1");
    EXPECT_EQ(at(r, "K", "LF_CLUSTER_NAME"), "0");
    EXPECT_EQ(at(r, "K", "RAS_INDEX_ID"), "TABLESPACE r");
    EXPECT_EQ(at(r, "K", "A_INDEX_2"), "<no row>");
    EXPECT_EQ(at(r, "K", "A_STORE"), "fg");  // the oldest generation is left alone
    EXPECT_EQ(at(r, "O'NEIL", "B_INDEX_SHAPE"), "WITH (fillfactor = 80) TABLESPACE fg");
    EXPECT_EQ(at(r, "O'NEIL", "B_INDEX_1"), "<no row>");
    EXPECT_EQ(r.inserted.size(), 6u);  // only the successors: the built-in keywords are complete
}

// Regression: a NULL or empty old value used to be read as "-1" and written as a clause.
TEST(DbtuneMigration, OldRowsWithoutValueAreDroppedWithoutSuccessor)
{
    Result r = migrate(complete_table({{{"K", "F_INDEX_1"}, std::nullopt},
                                       {{"K", "S_INDEX_2"}, std::string()},
                                       {{"K", "F_IX1_CLUSTER"}, std::nullopt}}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.deleted.size(), 3u);
    EXPECT_TRUE(r.inserted.empty());
    EXPECT_EQ(at(r, "K", "F_INDEX_FID"), "<no row>");
    EXPECT_EQ(at(r, "K", "F_IX1_CLUSTER"), "<no row>");
}

TEST(DbtuneMigration, HostileOldValueIsRefused)
{
    Result r = migrate(complete_table({{{"K", "F_INDEX_1"}, "TABLESPACE t; DROP TABLE x"}}));
    EXPECT_EQ(r.rc, -66);
    EXPECT_STREQ(r.failed.parameter_name, "F_INDEX_FID");
    EXPECT_STREQ(r.failed.keyword, "K");
}

TEST(DbtuneMigration, MissingBuiltInKeywordComesWithoutCandidates)
{
    Rows rows = complete_table();
    for (auto it = rows.begin(); it != rows.end();)
        it = it->first.first == "NETWORK_DEFAULTS::DESC" ? rows.erase(it) : std::next(it);
    Result r = migrate(rows);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.inserted.size(), 18u);
    for (const char* p : {"B_CLUSTER_ROWID", "A_CLUSTER_ROWID", "D_CLUSTER_DELETED_AT"})
        EXPECT_EQ(at(r, "NETWORK_DEFAULTS::DESC", p), "0") << p;
}

TEST(DbtuneMigration, PresenceRulesOfBuiltInKeywords)
{
    Rows rows = complete_table({{{"DEFAULTS", "B_TEXT_IN_ROW"}, "0"}});
    rows.erase({"DATA_DICTIONARY", "STATES_TABLE"});
    rows.erase({"DEFAULTS", "F_TEXT_IN_ROW"});
    rows.erase({"DEFAULTS", "S_CLUSTER_ALL"});
    rows[{"DEFAULTS", "S_CLUSTER_SP_FID"}] = "1";
    rows.erase({"DEFAULTS", "A_CLUSTER_SHAPE"});
    Result r = migrate(rows);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(at(r, "DEFAULTS", "B_TEXT_IN_ROW"), "0");       // present, left as it is
    EXPECT_EQ(at(r, "DEFAULTS", "F_TEXT_IN_ROW"), "256");     // required at a migration
    EXPECT_EQ(at(r, "DEFAULTS", "S_CLUSTER_ALL"), "0");       // its table has a clustered index
    EXPECT_EQ(at(r, "DEFAULTS", "A_CLUSTER_SHAPE"), "1");
    EXPECT_EQ(at(r, "DATA_DICTIONARY", "STATES_TABLE"), "<no row>");  // its B_ five suffice
    EXPECT_EQ(r.inserted.size(), 3u);
}

TEST(DbtuneMigration, UserKeywordsConvertedAndBuiltInsCompleted)
{
    Result r = migrate({{{"MINE", "BND_IX2_CLUSTER"}, "1"}, {{"DEFAULTS", "UI_TEXT"}, "x"}});
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(at(r, "MINE", "BND_CLUSTER_COMPOSITE"), "1");
    EXPECT_EQ(at(r, "DEFAULTS", "UI_TEXT"), "x");
    EXPECT_EQ(r.inserted.size(), 1u + 147u);
}

}  // namespace
