/*
 * tests/db/common/dblayer_config_test.cpp
 *    What both libraries' DBTUNE modules share: the storage clause grammar and its builders,
 *    and the dbtune file's path, lines, keyword lines and replacement.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "db/common/dblayer_config_clause.h"
#include "db/common/dblayer_config_file.h"
#include "tests/common/env_guard.h"

namespace {

TEST(DbtuneClauseGrammar, OnlyStorageOptionsAndATablespacePass)
{
    struct Case {
        const char* text;
        DbClauseKind kind;
        int rc;
    } const cases[] = {
        {"", DbClauseKind::kTable, 0},
        {"WITH (fillfactor=90)", DbClauseKind::kTable, 0},
        {"with ( FILLFACTOR = 90 , autovacuum_enabled = off ) tablespace t1", DbClauseKind::kTable,
         0},
        {"TABLESPACE pg_default", DbClauseKind::kIndex, 0},
        {"WITH (deduplicate_items=true)", DbClauseKind::kIndex, 0},
        {"WITH (deduplicate_items=true)", DbClauseKind::kTable, -66},
        {"WITH (toast_tuple_target=200)", DbClauseKind::kIndex, -66},
        {"WITH (fillfactor=9)", DbClauseKind::kTable, -66},
        {"WITH (fillfactor=90, fillfactor=80)", DbClauseKind::kTable, -66},
        {"TABLESPACE t; DROP TABLE x", DbClauseKind::kAny, -66},
        {"TABLESPACE t --", DbClauseKind::kAny, -66},
        {"TABLESPACE \"t\"", DbClauseKind::kAny, -66},
        {"TABLESPACE t WITH (fillfactor=90)", DbClauseKind::kAny, -66}, /* order */
        {"PCTFREE 10 INITRANS 4", DbClauseKind::kAny, -66},
        {"WITH (fillfactor=90)", DbClauseKind::kNone, -66},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db_storage_clause_check(c.text, c.kind), c.rc) << c.text;
    EXPECT_EQ(
        db_storage_clause_check(("TABLESPACE " + std::string(64, 't')).c_str(), DbClauseKind::kAny),
        -66);
}

TEST(DbtuneClauseGrammar, BuildersWriteTheClauseForItsPosition)
{
    std::string out;
    ASSERT_EQ(
        db_storage_clause_build("WITH (fillfactor=90) TABLESPACE t", DB_CLAUSE_CONSTRAINT, &out),
        0);
    EXPECT_EQ(out, "WITH (fillfactor=90) USING INDEX TABLESPACE t");
    ASSERT_EQ(db_storage_clause_build("TABLESPACE t", DB_CLAUSE_TABLE, &out), 0);
    EXPECT_EQ(out, "TABLESPACE t");
    EXPECT_EQ(db_storage_clause_build("TABLESPACE t;", DB_CLAUSE_INDEX, &out), -66);
    EXPECT_EQ(out, "");
    ASSERT_EQ(db_storage_clause_suffix(true, "WITH (fillfactor=90)", DB_CLAUSE_INDEX, &out), 0);
    EXPECT_EQ(out, " WITH (fillfactor=90)");
    ASSERT_EQ(db_storage_clause_suffix(false, "WITH (fillfactor=90)", DB_CLAUSE_INDEX, &out), 0);
    EXPECT_EQ(out, "");
}

TEST(DbtuneFileShared, AFileNameNamesAFileOfEtc)
{
    zyltest::EnvGuard home("ZYLHOME", "/h");
    std::string path;
    ASSERT_EQ(db_dbtune_file_path("dbtune.zyl", &path), 0);
    EXPECT_EQ(path, "/h/etc/dbtune.zyl");
    for (const char* name : {"", ".", "..", "../x", "a/b", "/etc/passwd"})
        EXPECT_EQ(db_dbtune_file_path(name, &path), -66) << name;
    EXPECT_EQ(db_dbtune_file_path(nullptr, &path), -66);
    EXPECT_EQ(db_dbtune_file_path(std::string(5000, 'f').c_str(), &path), -66);
    zyltest::EnvGuard none("ZYLHOME", std::nullopt);
    EXPECT_EQ(db_dbtune_file_path("dbtune.zyl", &path), -287);
}

TEST(DbtuneFileShared, LinesAreBoundedAndKeywordLinesRead)
{
    const std::string text = "a\r\nb\n" + std::string(2112, 'x') + "\nc";
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    DBTUNE_LINE line;
    ASSERT_EQ(db_dbtune_read_line(f, &line), 0);
    EXPECT_EQ(line.text, "a");
    ASSERT_EQ(db_dbtune_read_line(f, &line), 0);
    EXPECT_EQ(line.text, "b");
    EXPECT_EQ(db_dbtune_read_line(f, &line), -66);
    ASSERT_EQ(db_dbtune_read_line(f, &line), 0);
    EXPECT_EQ(line.text, "c");
    EXPECT_EQ(line.number, 4);
    EXPECT_EQ(db_dbtune_read_line(f, &line), -4);
    std::fclose(f);

    struct Case {
        const char* raw;
        int rc;
        const char* keyword;
    } const cases[] = {{"##DEFAULTS", 1, "DEFAULTS"},
                       {" \t##ROADS  # x", 1, "ROADS"},
                       {"###DEFAULTS", 0, ""},
                       {"## DEFAULTS", 0, ""},
                       {"#DEFAULTS", 0, ""},
                       {"##", 0, ""},
                       {"##A\tB", 1, "A"}};
    for (const Case& c : cases) {
        std::string k;
        EXPECT_EQ(db_dbtune_keyword_line(c.raw, &k), c.rc) << c.raw;
        if (c.rc == 1) {
            EXPECT_EQ(k, c.keyword);
        }
    }
    std::string k;
    EXPECT_EQ(db_dbtune_keyword_line("##" + std::string(33, 'K'), &k), -66);
}

TEST(DbtuneFileShared, AFailedWriteLeavesTheOldFile)
{
    zyltest::ScratchDir dir;
    const std::string path = dir.write("out.zyl", "old\n");
    auto text = [&path] {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    EXPECT_EQ(db_dbtune_replace_file(path,
                                     [](FILE* f) {
                                         std::fputs("half", f);
                                         return -51;
                                     }),
              -51);
    EXPECT_EQ(text(), "old\n");
    EXPECT_EQ(db_dbtune_replace_file(path, [](FILE* f) { return std::fputs("new\n", f) < 0; }), 0);
    EXPECT_EQ(text(), "new\n");
    EXPECT_EQ(db_dbtune_replace_file(dir / "no/such/dir.zyl", [](FILE*) { return 0; }), -156);
}

} // namespace
