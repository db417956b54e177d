/*
 * tests/db/common/dblayer_config_test.cpp
 *    What both libraries' DBTUNE modules share: the storage clause grammar and its builders,
 *    and the dbtune file's path, lines, keyword lines and replacement, the search for a
 *    keyword's section, the DEFAULTS sections handed to a reader, and the export's path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/common/dblayer_config_clause.h"
#include "db/common/dblayer_config_file.h"
#include "tests/common/env_guard.h"

namespace {

// The grammar is a list of what may pass, so anything it does not know is refused instead of being
// searched for known bad words.
TEST(DbtuneClauseGrammar, OnlyStorageOptionsAndATablespacePass)
{
    // The same clause can pass for one kind and fail for another: deduplicate_items is an index
    // option, toast_tuple_target a table one. A fillfactor of 9 is below the server's minimum of
    // 10, and an option may appear only once. kNone refuses even a clause that is good for a
    // table.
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
    // PostgreSQL names hold 63 bytes by default, so 64 letters are one too many.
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
    // In a constraint the tablespace belongs to its index, so USING INDEX goes in front of it
    // while the WITH part stays as it was.
    EXPECT_EQ(out, "WITH (fillfactor=90) USING INDEX TABLESPACE t");
    ASSERT_EQ(db_storage_clause_build("TABLESPACE t", DB_CLAUSE_TABLE, &out), 0);
    EXPECT_EQ(out, "TABLESPACE t");
    EXPECT_EQ(db_storage_clause_build("TABLESPACE t;", DB_CLAUSE_INDEX, &out), -66);
    // A refused clause must also clear out. Otherwise the "TABLESPACE t" of the build before would
    // still be there for a caller to append.
    EXPECT_EQ(out, "");
    // The suffix brings its own leading blank, so it can be appended straight to a statement.
    ASSERT_EQ(db_storage_clause_suffix(true, "WITH (fillfactor=90)", DB_CLAUSE_INDEX, &out), 0);
    EXPECT_EQ(out, " WITH (fillfactor=90)");
    // With false the clause is dropped and out is emptied, and the call still succeeds.
    ASSERT_EQ(db_storage_clause_suffix(false, "WITH (fillfactor=90)", DB_CLAUSE_INDEX, &out), 0);
    EXPECT_EQ(out, "");
}

TEST(DbtuneFileShared, AFileNameNamesAFileOfEtc)
{
    zyltest::EnvGuard home("ZYLHOME", "/h");
    std::string path;
    ASSERT_EQ(db_dbtune_file_path("dbtune.zyl", &path), 0);
    EXPECT_EQ(path, "/h/etc/dbtune.zyl");
    // A name with a slash, or one made of dots, could lead out of etc, so just plain file names
    // are taken.
    for (const char* name : {"", ".", "..", "../x", "a/b", "/etc/passwd"})
        EXPECT_EQ(db_dbtune_file_path(name, &path), -66) << name;
    EXPECT_EQ(db_dbtune_file_path(nullptr, &path), -66);
    EXPECT_EQ(db_dbtune_file_path(std::string(5000, 'f').c_str(), &path), -66);
    zyltest::EnvGuard none("ZYLHOME", std::nullopt);
    // A good name without ZYLHOME has its own code, so a caller can tell a missing setting from a
    // bad name.
    EXPECT_EQ(db_dbtune_file_path("dbtune.zyl", &path), -287);
}

TEST(DbtuneFileShared, LinesAreBoundedAndKeywordLinesRead)
{
    // Four lines: one ending in CR LF, one in LF, one too long, and a last one with no line end.
    const std::string text = "a\r\nb\n" + std::string(2112, 'x') + "\nc";
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    DBTUNE_LINE line;
    ASSERT_EQ(db_dbtune_read_line(f, &line), 0);
    EXPECT_EQ(line.text, "a");
    ASSERT_EQ(db_dbtune_read_line(f, &line), 0);
    EXPECT_EQ(line.text, "b");
    // The overlong line is refused but read to its end. The next call therefore starts at "c" and
    // not in the middle of the x's, and the refused line still counts, which makes "c" number 4.
    EXPECT_EQ(db_dbtune_read_line(f, &line), -66);
    ASSERT_EQ(db_dbtune_read_line(f, &line), 0);
    EXPECT_EQ(line.text, "c");
    EXPECT_EQ(line.number, 4);
    // The end of the file has a code of its own, apart from the -66 of a bad line.
    EXPECT_EQ(db_dbtune_read_line(f, &line), -4);
    std::fclose(f);

    // A keyword line has exactly two # signs, after optional blanks, with the word right behind
    // them and ending at the next blank or tab. " \t##ROADS  # x" gives ROADS, while "###DEFAULTS"
    // and "## DEFAULTS" are ordinary lines and answer 0.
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
    // A keyword that is too long is an error and not an ordinary line, so it cannot pass unnoticed
    // as part of the section before it.
    EXPECT_EQ(db_dbtune_keyword_line("##" + std::string(33, 'K'), &k), -66);
}

TEST(DbtuneFileShared, AFailedWriteLeavesTheOldFile)
{
    zyltest::ScratchDir dir;
    const std::string path = dir.write("out.zyl", "old\n");
    // Opens the file anew at each call, so it shows what the path holds at that moment.
    auto text = [&path] {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // The writer puts out some text and then fails. Its own code must come back unchanged, and the
    // half-written text must not reach the path.
    EXPECT_EQ(db_dbtune_replace_file(path,
                                     [](FILE* f) {
                                         std::fputs("half", f);
                                         return -51;
                                     }),
              -51);
    EXPECT_EQ(text(), "old\n");
    // fputs gives a negative number on failure, so the comparison yields 0, the writer's success,
    // when the text was written.
    EXPECT_EQ(db_dbtune_replace_file(path, [](FILE* f) { return std::fputs("new\n", f) < 0; }), 0);
    EXPECT_EQ(text(), "new\n");
    // This writer would succeed, so the -156 comes from the missing directory.
    EXPECT_EQ(db_dbtune_replace_file(dir / "no/such/dir.zyl", [](FILE*) { return 0; }), -156);
}

// Compares the whole text. It stands in for the comparison a library hands to the search.
bool same(const char* a, const char* b)
{
    return std::string(a) == b;
}
bool starts(const char* text, const char* prefix)
{
    // Looking for the prefix from position 0 backwards can only match at the very start, so the
    // rest of the text is not searched.
    return std::string(text).rfind(prefix, 0) == 0;
}

/* Runs body on a FILE reading text. */
template <class F> void with_file(const std::string& text, F body)
{
    // The stream reads straight from the text's memory, so text must outlive it. The cast is
    // needed for fmemopen's signature, and the mode "r" keeps the stream from writing.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(f, nullptr);
    // An ASSERT that fails inside body only leaves body, so the stream is still closed below.
    body(f);
    std::fclose(f);
}

TEST(DbtuneFileShared, AKeywordsSectionIsFoundByTheLibrarysComparison)
{
    // ROADSX comes first, so a search by prefix would stop at the wrong section and give "A 1".
    const std::string text = "##ROADSX\nA 1\n  ##ROADS\nB 2\n##LAST\n";
    with_file(text, [](FILE* f) {
        DBTUNE_LINE line;
        bool has_next = false;
        ASSERT_EQ(db_dbtune_find_keyword(f, "ROADS", same, &line, &has_next), 1);
        EXPECT_TRUE(has_next);
        EXPECT_EQ(line.text, "B 2") << "the line after the keyword line, not a longer keyword's";
        // The search goes on from where the file stands and does not rewind, so the section
        // already passed is not found again.
        EXPECT_EQ(db_dbtune_find_keyword(f, "ROADS", same, &line, &has_next), 0);
    });
    with_file("##LAST", [](FILE* f) {
        DBTUNE_LINE line;
        // Starts as true, so the false below has to be written by the call. Found is still 1 here;
        // only the line after it is missing.
        bool has_next = true;
        ASSERT_EQ(db_dbtune_find_keyword(f, "LAST", same, &line, &has_next), 1);
        EXPECT_FALSE(has_next) << "the file ends on the keyword line";
    });
    // The overlong keyword stands before the wanted one and ends the search with -66, so the ROADS
    // behind it is not reached.
    with_file("##" + std::string(33, 'K') + "\n##ROADS\n", [](FILE* f) {
        DBTUNE_LINE line;
        bool has_next = false;
        EXPECT_EQ(db_dbtune_find_keyword(f, "ROADS", same, &line, &has_next), -66);
    });
}

TEST(DbtuneFileShared, EveryDefaultsSectionGoesToTheReader)
{
    // ROADS is passed over. The sections with other DEFAULTS names go to the reader under their
    // full keyword, with the line after the keyword line already read.
    const std::string text =
        "##DEFAULTS\nA 1\n##ROADS\nB 2\n##LOGFILE_DEFAULTS\nC 3\n##DEFAULTS_X\nD 4\n##DEFAULTS";
    with_file(text, [](FILE* f) {
        std::vector<std::pair<std::string, std::string>> seen;
        EXPECT_EQ(db_dbtune_read_defaults(f, starts,
                                          [&](const char* keyword, DBTUNE_LINE* line) {
                                              // Both texts are copied into the list, so it does
                                              // not depend on the keyword or the line after the
                                              // reader returns.
                                              seen.emplace_back(keyword, line->text);
                                              return 0;
                                          }),
                  0);
        const std::vector<std::pair<std::string, std::string>> want = {
            {"DEFAULTS", "A 1"}, {"LOGFILE_DEFAULTS", "C 3"}, {"DEFAULTS_X", "D 4"}};
        EXPECT_EQ(seen, want) << "a keyword line at the end has no section to read";
    });
    with_file("##DEFAULTS\nA 1\n##DEFAULTS\nB 2\n", [](FILE* f) {
        // Two sections are there to read, so a count of 1 shows that the second was left alone
        // after the first failed.
        int calls = 0;
        EXPECT_EQ(db_dbtune_read_defaults(f, starts,
                                          [&](const char*, DBTUNE_LINE*) {
                                              ++calls;
                                              return -66;
                                          }),
                  -66);
        EXPECT_EQ(calls, 1) << "the reader's failure ends the file";
    });
}

TEST(DbtuneFileShared, AnExportWritesOnlyAFileOfEtc)
{
    zyltest::EnvGuard home("ZYLHOME", "/h");
    std::string path;
    ASSERT_EQ(db_dbtune_export_path("dbtune.zyl", &path), 0);
    EXPECT_EQ(path, "/h/etc/dbtune.zyl");
    // The export answers a bad name with -156 where db_dbtune_file_path gives -66, but a missing
    // ZYLHOME keeps its -287 below.
    EXPECT_EQ(db_dbtune_export_path("../dbtune.zyl", &path), -156);
    zyltest::EnvGuard none("ZYLHOME", std::nullopt);
    EXPECT_EQ(db_dbtune_export_path("dbtune.zyl", &path), -287);
}

} // namespace
