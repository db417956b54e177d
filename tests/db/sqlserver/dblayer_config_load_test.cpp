/*
 * tests/db/sqlserver/dblayer_config_load_test.cpp
 *    Loading dbtune files into DBTUNE rows and exporting them, on a table kept in memory.
 *
 *    Defaults:   no file gives exactly the 148 built-in rows; an incomplete built-in keyword
 *                gets what it lacks, with the cluster candidates' rules.
 *    Old names:  successors from earlier and oldest names, in the stored clause form.
 *    Failures:   a duplicate row, a value that is no storage clause: the load stops with the
 *                row reported.
 *    Export:     the file form; a complete fixture loads and exports back byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dblayer_config_defaults.h"
#include "db/sqlserver/dblayer_config_file.h"
#include "db/sqlserver/dblayer_config_load.h"

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a stream that failed to open never
// reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The DBTUNE table: (keyword, parameter) -> value, in the order of its key, byte by byte.
struct Table {
    // The key order keeps the rows of one keyword next to each other, which exported() relies on
    // when it hands them to the writer one at a time.
    std::map<std::pair<std::string, std::string>, std::string> rows;
    // The map forgets when a row came, so the tests on the order of loading look here. A refused
    // row is not listed.
    std::vector<std::string> order;  // "KEYWORD NAME" in insertion order

    // The returned function holds a pointer to this Table, so the Table must stay in place for as
    // long as a load uses the sink. A nonzero return stops the load and becomes its result.
    DbtuneRowSink sink() {
        return [this](const char* k, const char* n, const char* v) {
            // emplace leaves a row that is already there untouched, so after a duplicate the first
            // value is the one that stays.
            if (!rows.emplace(std::make_pair(std::string(k), std::string(n)), v).second)
                return -62;  // the primary key (keyword, parameter_name)
            order.push_back(std::string(k) + " " + n);
            return 0;
        };
    }
    // A missing row throws std::out_of_range, which GoogleTest reports as a failure of the test.
    // Where absence is what is tested, has() is used instead.
    const std::string& at(const char* k, const char* n) const { return rows.at({k, n}); }
    bool has(const char* k, const char* n) const { return rows.count({k, n}) != 0; }
    size_t count(const char* k) const {
        size_t c = 0;
        for (const auto& r : rows)
            c += r.first.first == k;
        return c;
    }
    // finish() has to come after the last row, as it closes the last keyword's block. For a table
    // without rows it writes the bare DEFAULTS block by itself.
    std::string exported() const {
        DbtuneExportWriter w;
        std::string out;
        for (const auto& r : rows)
            w.row(DbtuneTableRow{r.first.first, r.first.second, r.second}, &out);
        w.finish(&out);
        return out;
    }
};

// Loads text as a file load does: the pre-pass over DEFAULTS, then every keyword.
int load(const std::string& text, Table* table, DB_DBTUNE_ROW* failed = nullptr) {
    // The pre-pass fills these from the text. The layer and logfile settings then go into the
    // second pass, where they supply what other keywords lack.
    auto layer = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    auto logfile = std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
    auto raster = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
    db_layer_storage_config_clear(layer.get());
    db_logfile_storage_config_clear(logfile.get());
    // fmemopen takes a writable buffer and does not copy it. The string is declared before both
    // streams, so it outlives them.
    std::string copy = text;
    File pre(fmemopen(copy.data(), copy.size(), "r"));
    DBTUNE_LINE line;
    std::string kw;
    while (db_dbtune_read_line(pre.get(), &line) == 0) {
        // The order of the conditions matters: the next line is read only after a wanted keyword
        // has matched, so other blocks lose no line here. The parameter reader is given that first
        // line already read.
        if (db_dbtune_keyword_line(line.text, &kw) == 1 &&
            (db_dbtune_istarts(kw.c_str(), "DEFAULTS") ||
             db_dbtune_istarts(kw.c_str(), "LOGFILE_DEFAULTS")) &&
            db_dbtune_read_line(pre.get(), &line) == 0)
            db_read_dbtuneFile_paramsForAKeyword(pre.get(), layer.get(), logfile.get(),
                                                 raster.get(), 1, kw.c_str(), nullptr, &line);
    }
    // A second stream starts again at the top, since the pre-pass has used up the first. Two
    // passes let a keyword take values from a DEFAULTS block that stands after it in the text.
    File f(fmemopen(copy.data(), copy.size(), "r"));
    return db_dbtune_load_keywords(f.get(), "test.zyl", layer.get(), logfile.get(), failed,
                                   table->sink());
}

std::string read_fixture(const char* name) {
    // Binary mode keeps the bytes as they are, which the round trip compares. A file that cannot
    // be opened gives an empty string, so callers check for that first.
    std::ifstream in(std::string(ZYL_TEST_DATA_DIR) + "/dbtune/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// DEFAULTS with every parameter but the ones named, as a file keyword.
std::string defaults_without(std::initializer_list<const char*> missing,
                             std::initializer_list<std::pair<const char*, const char*>> set = {}) {
    DB_DBTUNE_PRESENCE presence{};
    std::string text = "##DEFAULTS\n";
    const DbtuneDefaultRow* rows = db_dbtune_default_rows();
    for (int i = 0; i < DB_DBTUNE_DEFAULT_ROW_COUNT; ++i) {
        if (rows[i].keyword != DB_KW_DEFAULTS)
            continue;
        // Names are compared exactly, case included. A name in missing or set that is no DEFAULTS
        // parameter simply has no effect.
        bool skip = false;
        for (const char* m : missing)
            skip = skip || std::strcmp(m, rows[i].name) == 0;
        if (skip)
            continue;
        std::string value = db_dbtune_default_value(rows[i], presence);
        for (const auto& [name, v] : set) {
            if (std::strcmp(name, rows[i].name) == 0)
                value = std::string(v);
        }
        if (value.empty())  // a value that is taken
            value = db_dbtune_clause_kind(rows[i].name) == DbClauseKind::kNone ? "x" : "TABLESPACE x";
        text += std::string(rows[i].name) + " \"" + value + "\"\n";
    }
    return text + "END\n";
}

// The six counts add up to the total, 49 + 15 + 35 + 18 + 18 + 13 = 148, so there is no room for a
// row under a seventh keyword.
TEST(DbtuneDefaults, NoFileGivesExactlyTheBuiltInRows)
{
    Table t;
    ASSERT_EQ(db_dbtune_load_all_defaults("dbtune.zyl", t.sink()), 0);
    EXPECT_EQ(t.rows.size(), 148u);
    EXPECT_EQ(t.count("DEFAULTS"), 49u);
    EXPECT_EQ(t.count("LOGFILE_DEFAULTS"), 15u);
    EXPECT_EQ(t.count("NETWORK_DEFAULTS"), 35u);
    EXPECT_EQ(t.count("NETWORK_DEFAULTS::NETWORK"), 18u);
    EXPECT_EQ(t.count("NETWORK_DEFAULTS::DESC"), 18u);
    EXPECT_EQ(t.count("DATA_DICTIONARY"), 13u);
    // A table can be clustered on one index only. B_CLUSTER_SHAPE and B_CLUSTER_USER compete for
    // the same business table, so with the first at 1 the second has to be 0.
    for (const char* kw : {"DEFAULTS", "NETWORK_DEFAULTS"}) {
        for (const char* p : {"B_CLUSTER_SHAPE", "S_CLUSTER_ALL", "A_CLUSTER_SHAPE",
                              "D_CLUSTER_DELETED_AT"})
            EXPECT_EQ(t.at(kw, p), "1") << kw << " " << p;
        EXPECT_EQ(t.at(kw, "B_CLUSTER_USER"), "0");
    }
    for (const char* kw : {"NETWORK_DEFAULTS::NETWORK", "NETWORK_DEFAULTS::DESC"}) {
        for (const char* p : {"B_CLUSTER_ROWID", "A_CLUSTER_ROWID", "D_CLUSTER_DELETED_AT"})
            EXPECT_EQ(t.at(kw, p), "1") << kw << " " << p;
    }
    EXPECT_EQ(t.at("LOGFILE_DEFAULTS", "LD_CLUSTER_ROWID"), "1");
    // Values are compared as exact text: LOGFILE_DEFAULTS writes the fill factor without blanks,
    // DEFAULTS with them. The loop at the end of the test runs both spellings through the clause
    // check.
    EXPECT_EQ(t.at("LOGFILE_DEFAULTS", "LF_INDEX_NAME"), "WITH (fillfactor=75)");
    EXPECT_EQ(t.at("DEFAULTS", "F_INDEX_FID"), "WITH (fillfactor = 75)");
    EXPECT_EQ(t.at("DEFAULTS", "F_CLUSTER_FID"), "1");
    EXPECT_EQ(t.at("DEFAULTS", "B_TEXT_IN_ROW"), "256");
    EXPECT_EQ(t.at("DEFAULTS", "NUM_DEFAULT_CURSORS"), "-1");
    EXPECT_EQ(t.at("DEFAULTS", "B_STORAGE"), "");
    EXPECT_EQ(t.at("DATA_DICTIONARY", "STATES_INDEX"), "WITH (fillfactor = 75)");
    EXPECT_EQ(t.at("NETWORK_DEFAULTS", "UI_NETWORK_TEXT"), "The network default configuration");
    // These look at the order of insertion, not of the key. Sorted by key, DATA_DICTIONARY would
    // come before DEFAULTS.
    EXPECT_EQ(t.order.front(), "DEFAULTS UI_TEXT");
    EXPECT_EQ(t.order.back(), "DATA_DICTIONARY MVTABLES_MODIFIED_INDEX");
    for (const auto& r : t.rows) {  // every default is a clause of the grammar, or data
        DbClauseKind kind = db_dbtune_clause_kind(r.first.second.c_str());
        if (kind != DbClauseKind::kNone) {
            EXPECT_EQ(db_storage_clause_check(r.second.c_str(), kind), 0) << r.second;
        }
    }
}

TEST(DbtuneDefaults, IncompleteDefaultsGetWhatTheyLack)
{
    Table t;
    // B_CLUSTER_USER 1 and no B_CLUSTER_SHAPE: the business table keeps its clustered index
    ASSERT_EQ(load(defaults_without({"B_CLUSTER_SHAPE"}, {{"B_CLUSTER_USER", "1"}}), &t), 0);
    // The built-in value is 1, but B_CLUSTER_USER already claims the clustered index, so the
    // missing candidate is filled in as 0. The file's 48 rows and this one make 49.
    EXPECT_EQ(t.at("DEFAULTS", "B_CLUSTER_SHAPE"), "0");
    EXPECT_EQ(t.count("DEFAULTS"), 49u);
    EXPECT_EQ(t.count("DATA_DICTIONARY"), 13u);  // keywords not in the file come whole

    Table u;  // without the text-in-row sizes DEFAULTS counts as complete
    ASSERT_EQ(load(defaults_without({"B_TEXT_IN_ROW", "F_TEXT_IN_ROW"}), &u), 0);
    EXPECT_FALSE(u.has("DEFAULTS", "B_TEXT_IN_ROW"));
    EXPECT_EQ(u.count("DEFAULTS"), 47u);

    Table v;  // two missing rows, in list order; the candidate's default is clustered
    ASSERT_EQ(load(defaults_without({"S_CLUSTER_ALL", "S_STORAGE"}), &v), 0);
    // The search runs over the insertion order, because sorted keys would put S_CLUSTER_ALL before
    // S_STORAGE whatever the load did.
    auto s_storage = std::find(v.order.begin(), v.order.end(), "DEFAULTS S_STORAGE");
    auto s_all = std::find(v.order.begin(), v.order.end(), "DEFAULTS S_CLUSTER_ALL");
    ASSERT_NE(s_storage, v.order.end());
    EXPECT_LT(s_storage, s_all);
    EXPECT_EQ(v.at("DEFAULTS", "S_CLUSTER_ALL"), "1");
    EXPECT_EQ(v.at("DEFAULTS", "B_TEXT_IN_ROW"), "256");  // incomplete: the sizes come too
}

// Covers both older generations of names in one keyword, then a keyword that has an old name and
// its successor side by side.
TEST(DbtuneLoad, SuccessorsOfOlderNames)
{
    Table t;
    ASSERT_EQ(load("##OLD\nF_STORE fg1\nP_STORE fg2\nF_IX1_FILL 80\nF_IX1_STORE fg3\nA_IX_CLUSTER 0\n"
                   "LD_INDEX_2 \"WITH FILLFACTOR = 70\"\nLD_IX2_CLUSTER 1\nRAS_INDEX_1 \"ON fg4\"\nEND\n"
                   "##BOTH\nF_INDEX_FID \"WITH (fillfactor = 50)\"\nF_INDEX_1 \"WITH (fillfactor = 60)\"\nEND\n"
                   "",
                   &t), 0);
    // The oldest names hold a bare filegroup name, not a clause, so fg1 has to be turned into
    // TABLESPACE fg1.
    EXPECT_EQ(t.at("OLD", "F_STORAGE"), "TABLESPACE fg1");
    // Two old rows merge into one clause: F_IX1_FILL 80 gives the WITH part and F_IX1_STORE fg3
    // the TABLESPACE part.
    EXPECT_EQ(t.at("OLD", "F_INDEX_FID"), "WITH (fillfactor = 80) TABLESPACE fg3");
    EXPECT_EQ(t.at("OLD", "B_CLUSTER_SHAPE"), "0");
    // One old row can have several successors. LD_INDEX_2 gives its clause to three parameters,
    // rewritten from WITH FILLFACTOR = 70 to the parenthesised form.
    EXPECT_EQ(t.at("OLD", "LF_INDEX_DATA_ID"), "WITH (fillfactor = 70)");
    EXPECT_EQ(t.at("OLD", "LF_INDEX_NAME"), "WITH (fillfactor = 70)");
    EXPECT_EQ(t.at("OLD", "LD_INDEX_ROWID"), "WITH (fillfactor = 70)");
    EXPECT_EQ(t.at("OLD", "LF_CLUSTER_DATA_ID"), "1");
    EXPECT_EQ(t.at("OLD", "LD_CLUSTER_ROWID"), "1");
    // Unlike the clause, the cluster flag is not copied to each successor: LF_CLUSTER_DATA_ID has
    // taken the 1, so LF_CLUSTER_NAME gets 0.
    EXPECT_EQ(t.at("OLD", "LF_CLUSTER_NAME"), "0");
    EXPECT_EQ(t.at("OLD", "RAS_INDEX_ID"), "TABLESPACE fg4");
    for (const char* old : {"F_STORE", "F_INDEX_1", "B_IX1_CLUSTER", "LD_INDEX_2", "P_STORE"})
        EXPECT_FALSE(t.has("OLD", old)) << old;
    // The successor's own row wins over the old name: 50 stays and the 60 of F_INDEX_1 is dropped.
    EXPECT_EQ(t.at("BOTH", "F_INDEX_FID"), "WITH (fillfactor = 50)");
    EXPECT_FALSE(t.has("BOTH", "F_INDEX_1"));

    // DEFAULTS' earlier name reaches a user keyword through the load's gap filling
    Table u;
    // USER stands before DEFAULTS on purpose. It can get the 66 only because DEFAULTS was read in
    // the pre-pass.
    ASSERT_EQ(load("##USER\nF_STORAGE \"TABLESPACE u\"\nEND\n"
                   "##DEFAULTS\nF_INDEX_1 \"WITH FILLFACTOR = 66\"\nEND\n", &u), 0);
    EXPECT_EQ(u.at("USER", "F_INDEX_FID"), "WITH (fillfactor = 66)");
    EXPECT_EQ(u.at("DEFAULTS", "F_INDEX_FID"), "WITH (fillfactor = 66)");
}

TEST(DbtuneLoad, EveryKeywordButTheNetworkOnesGetsAUiText)
{
    Table t;
    // K3 has a COMMENT but no UI_TEXT, which shows that the one does not count as the other. The
    // NETWORK_DEFAULTS::DESC block gives one row and is filled up to its 18, none of them a
    // UI_TEXT.
    ASSERT_EQ(load("##K1\nB_STORAGE \"\"\nEND\n##K2\nUI_TEXT \"mine\"\nEND\n##K3\nCOMMENT x\nEND\n"
                   "##NETWORK_DEFAULTS::DESC\nB_STORAGE \"\"\nEND\n", &t), 0);
    EXPECT_EQ(t.at("K1", "UI_TEXT"), "");
    EXPECT_EQ(t.at("K2", "UI_TEXT"), "mine");
    EXPECT_EQ(t.at("K3", "UI_TEXT"), "");
    EXPECT_EQ(t.count("NETWORK_DEFAULTS::DESC"), 18u);
    EXPECT_FALSE(t.has("NETWORK_DEFAULTS::DESC", "UI_TEXT"));
}

TEST(DbtuneLoad, KeywordsAreStoredUpperCase)
{
    Table t;
    // Keyword and parameter name are both folded to upper case, while the value keeps its case:
    // the tablespace is still t.
    ASSERT_EQ(load("##my_Keyword\nb_storage \"TABLESPACE t\"\nEND\n", &t), 0);
    EXPECT_EQ(t.at("MY_KEYWORD", "B_STORAGE"), "TABLESPACE t");
}

TEST(DbtuneLoad, DuplicateRowStopsTheLoadWithTheRow)
{
    Table t;
    DB_DBTUNE_ROW failed{};
    std::string text = "##K\nB_INDEX_USER \"WITH (fillfactor = 80)\"\nB_INDEX_USER \"WITH (fillfactor = 90)\"\nEND\n";
    EXPECT_EQ(load(text, &t, &failed), -62);
    // DEFAULTS is not in the text, so its rows could only have come from completing the built-in
    // keywords, which a stopped load does not reach.
    EXPECT_FALSE(t.has("DEFAULTS", "UI_TEXT"));  // nothing after the failure
}

TEST(DbtuneLoad, ValueThatIsNoStorageClauseIsRefused)
{
    // Each value starts like a proper clause and goes wrong later: a second statement, a closing
    // parenthesis too many, a trailing SQL comment. A check of the beginning alone would let them
    // through.
    for (const char* hostile : {"TABLESPACE t; DROP TABLE zyl.zyl_layers", "ON fg) WITH (x",
                                "WITH (fillfactor = 75) TABLESPACE t --"}) {
        Table t;
        DB_DBTUNE_ROW failed{};
        std::string text = std::string("##EVIL\nUI_TEXT \"ok\"\nB_STORAGE \"") + hostile + "\"\nEND\n";
        EXPECT_EQ(load(text, &t, &failed), -66) << hostile;
        EXPECT_STREQ(failed.keyword, "EVIL");
        EXPECT_STREQ(failed.parameter_name, "B_STORAGE");
        // The row is reported with its value as the file has it, so the user can find the text
        // that was refused.
        EXPECT_STREQ(failed.config_string, hostile);
        EXPECT_FALSE(t.has("DEFAULTS", "UI_TEXT"));
    }
}

// The file the home directory ships: the built-in rows, each keyword complete on its own.
TEST(DbtuneLoad, ShippedDefaultFileHoldsTheBuiltInRows)
{
    std::ifstream in(std::string(ZYL_BUILD_HOME_DIR) + "/etc/dbtune.zyl", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    ASSERT_FALSE(ss.str().empty());
    Table shipped, builtin;
    ASSERT_EQ(load(ss.str(), &shipped), 0);
    ASSERT_EQ(db_dbtune_load_all_defaults("dbtune.zyl", builtin.sink()), 0);
    // The 148 built-in rows plus one: a DATA_DICTIONARY read from a file is given a UI_TEXT like
    // other file keywords, while the built-in set has none.
    EXPECT_EQ(shipped.rows.size(), 149u);  // DATA_DICTIONARY gains its empty UI_TEXT
    EXPECT_EQ(shipped.at("DATA_DICTIONARY", "UI_TEXT"), "");
    for (const auto& [key, value] : builtin.rows) {
        // Descriptions may differ between the file and the built-in rows. The settings and clauses
        // have to match exactly.
        if (key.second == "UI_TEXT")
            continue;
        EXPECT_EQ(shipped.at(key.first.c_str(), key.second.c_str()), value) << key.second;
    }
}

TEST(DbtuneExport, FileForm)
{
    Table empty;
    EXPECT_EQ(empty.exported(), "##DEFAULTS\n\nEND\n");
    DbtuneExportWriter w;
    std::string out;
    // A row without a value is not written, so B_STORAGE does not show up under ##A.
    w.row(DbtuneTableRow{"A", "B_STORAGE", std::nullopt}, &out);
    w.row(DbtuneTableRow{"A", "F_CLUSTER_FID", std::string("1")}, &out);
    // b and B are one keyword to the writer. The block keeps the spelling of its first row, even
    // though that row has no value and is itself left out.
    w.row(DbtuneTableRow{"b", "UI_TEXT", std::nullopt}, &out);
    w.row(DbtuneTableRow{"B", "UI_TEXT", std::string("x y")}, &out);
    w.finish(&out);
    // Numbers are written bare and text in quotes, with a tab after the name. An empty line
    // separates two blocks, but none follows the last END.
    EXPECT_EQ(out, "##A\nF_CLUSTER_FID\t1\nEND\n\n##b\nUI_TEXT\t\"x y\"\nEND\n");
}

TEST(DbtuneExport, FixtureRoundTripsByteForByte)
{
    const std::string fixture = read_fixture("roundtrip.zyl");
    ASSERT_FALSE(fixture.empty());
    Table t;
    // The round trip holds only while the fixture has its keywords and parameters in key order and
    // lacks nothing a load would add. Keep to that when changing the fixture.
    ASSERT_EQ(load(fixture, &t), 0);
    EXPECT_EQ(t.exported(), fixture);
}

}  // namespace
