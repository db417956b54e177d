/*
 * tests/db/sqlserver/dblayer_config_file_test.cpp
 *    The dbtune file reader, without a database.
 *
 *    Lines:     keyword lines ("##", not "###"), comments, CRLF, the 2111-byte bound, NUL bytes.
 *    Keyword:   the reader's cases as a table: quoting, continuation, numbers, old words,
 *               END, unknown names, empty values; records and score filled.
 *    Hostile:   random bytes, unclosed quotes, over-long lines and values never crash and get
 *               0 or -66.
 *    Files:     path in <ZYLHOME>/etc, names that leave it, the pre-pass and the system-table
 *               keyword read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/sqlserver/dblayer_config_file.h"
#include "db/sqlserver/dblayer_config_load.h"

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fmemopen never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A read-only stream over text (which must outlive it).
File memory_file(const std::string& text) {
    // fmemopen may refuse a buffer of size zero. For empty text a one-byte buffer is opened
    // instead and its byte is read away below. The const_cast holds because the stream is opened
    // for reading only.
    static const char empty[1] = {0};
    void* data = text.empty() ? const_cast<char*>(empty) : const_cast<char*>(text.data());
    FILE* f = fmemopen(data, text.empty() ? 1 : text.size(), "r");
    if (text.empty() && f != nullptr)
        std::fgetc(f);  // an empty stream: at its end from the start
    return File(f);
}

// The member initialisers allocate the three records before the constructor body runs, and the
// body then clears them. Tests can therefore tell a value that was read from one left at its
// cleared state, such as -1 for a switch.
struct Records {
    std::unique_ptr<DB_LAYER_STORAGE_CONFIG> layer = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    std::unique_ptr<DB_LOGFILE_STORAGE_CONFIG> logfile = std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
    std::unique_ptr<DB_RASTER_STORAGE_CONFIG> raster = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
    Records() {
        db_layer_storage_config_clear(layer.get());
        db_logfile_storage_config_clear(logfile.get());
        db_raster_storage_config_clear(raster.get());
    }
};

// Owns all a test looks at after the stream is gone: the return code, the rows in file order and
// the filled records.
struct Read {
    int rc = 0;
    std::vector<std::string> rows;  // "NAME=value"
    Records records;
};

// Reads the parameter lines of one keyword (the lines after its keyword line).
std::unique_ptr<Read> read_params(const std::string& text) {
    // The parameter reader expects its first line already read, because the loader has moved past
    // the keyword line by then. This helper reads that line itself, so the texts start at the
    // first parameter and need no keyword line. If the first read fails, its code is returned with
    // no rows.
    auto r = std::make_unique<Read>();
    File f = memory_file(text);
    DBTUNE_LINE line;
    if ((r->rc = db_dbtune_read_line(f.get(), &line)) != 0)
        return r;
    DBTUNE_PARAM_LIST list;
    r->rc = db_read_dbtuneFile_paramsForAKeyword(f.get(), r->records.layer.get(),
                                                 r->records.logfile.get(), r->records.raster.get(),
                                                 0, "KW", &list, &line);
    for (const auto& row : list.rows) {
        // The keyword handed in must come back on each row, as rows carry it along with name and
        // value.
        EXPECT_EQ(row.keyword, "KW");
        r->rows.push_back(row.name + "=" + row.value);
    }
    return r;
}

using Rows = std::vector<std::string>;

struct ReaderCase {
    const char* what;
    const char* text;
    Rows rows;
};

// Each text goes through the reader on its own with fresh records. All of them return 0: odd or
// unusable lines are skipped or cut, not reported as errors.
TEST(DbtuneFileReader, ParameterLinesAsTheFormatReadsThem)
{
    // Some results follow from the order of the steps. Comments are cut before quotes are looked
    // at, so "TABLESPACE a # b" loses its closing quote and then ends at END. Continued lines are
    // joined with one blank. While a quote is open, a line that begins with a known parameter name
    // or END closes the value and is then read as a line of its own. Number lines start at the
    // first digit, so -1 gives 1, and 40000 is dropped because it exceeds 32767.
    const ReaderCase cases[] = {
        {"a number sign starts a comment, inside quotes too",
         "F_STORAGE \"TABLESPACE a # b\"\nEND\n", {"F_STORAGE=TABLESPACE a"}},
        {"an open quote continues on the next line",
         "F_STORAGE \"ON fg1\nTEXTIMAGE_ON fg2\"\nEND\n", {"F_STORAGE=ON fg1 TEXTIMAGE_ON fg2"}},
        {"an unquoted value keeps its blanks", "F_STORAGE ON fg1\nEND\n", {"F_STORAGE=ON fg1"}},
        {"a tab ends an unquoted value", "F_STORAGE ON\tfg1\nEND\n", {"F_STORAGE=ON"}},
        {"a tab or backslash ends a quoted value", "S_STORAGE \"x\\y\"\nB_STORAGE \"a\tb\"\nEND\n",
         {"S_STORAGE=x", "B_STORAGE=a"}},
        {"a never closed quote ends before a parameter line",
         "F_STORAGE \"ON fg1\nmore words\nB_STORAGE x\nEND\n",
         {"F_STORAGE=ON fg1 more words", "B_STORAGE=x"}},
        {"a never closed quote ends before END", "F_STORAGE \"a\nb\nEND\nB_STORAGE y\n",
         {"F_STORAGE=a b"}},
        {"a never closed quote ends at the file's end", "F_STORAGE \"abc", {"F_STORAGE=abc"}},
        {"a quote that opens a continuation line closes the value",
         "F_STORAGE \"a\n\"\nB_STORAGE b\nEND\n", {"F_STORAGE=a", "B_STORAGE=b"}},
        {"two quotes are an empty value, which is not taken", "F_STORAGE \"\"\nEND\n", {}},
        {"NUM_DEFAULT_CURSORS keeps its sign, others drop it",
         "NUM_DEFAULT_CURSORS -5\nF_CLUSTER_FID -1\nEND\n",
         {"NUM_DEFAULT_CURSORS=-5", "F_CLUSTER_FID=1"}},
        {"a number starts at the first digit", "B_TEXT_IN_ROW size 512 bytes\nEND\n",
         {"B_TEXT_IN_ROW=512"}},
        {"a number line without a digit gives nothing", "F_CLUSTER_FID yes\nEND\n", {}},
        {"a switch beyond 16 bits is not taken", "F_CLUSTER_FID 40000\nS_CLUSTER_ALL 1\nEND\n",
         {"S_CLUSTER_ALL=1"}},
        {"old words: the first word; slash-star is no value",
         "F_STORE fg1 rest\nP_STORE /*none*/\nEND\n", {"F_STORE=fg1"}},
        {"A_IX_CLUSTER is listed as B_IX1_CLUSTER", "A_IX_CLUSTER 1\nEND\n", {"B_IX1_CLUSTER=1"}},
        {"names are compared without case", "f_storage x\nEND\n", {"F_STORAGE=x"}},
        {"unknown names and empty lines are skipped", "\n   \nNO_SUCH x\n# only a comment\n"
                                                      "B_STORAGE y\nEND\n", {"B_STORAGE=y"}},
        {"END is matched over three characters", "B_STORAGE y\nENDING\nF_STORAGE z\n",
         {"B_STORAGE=y"}},
        {"a missing END takes the next keyword's lines",
         "B_STORAGE y\n##OTHER\nF_STORAGE z\nEND\n", {"B_STORAGE=y", "F_STORAGE=z"}},
        {"a value must start on its name's line", "B_STORAGE\n\"y\"\nEND\n", {}},
        {"CRLF lines read as text lines", "B_STORAGE y\r\nF_CLUSTER_FID 1\r\nEND\r\n",
         {"B_STORAGE=y", "F_CLUSTER_FID=1"}},
        {"trailing blanks are dropped", "B_STORAGE \"y   \"\nCOMMENT free text  \nEND\n",
         {"B_STORAGE=y", "COMMENT=free text"}},
    };
    for (const ReaderCase& c : cases) {
        auto r = read_params(c.text);
        EXPECT_EQ(r->rc, 0) << c.what;
        EXPECT_EQ(r->rows, c.rows) << c.what;
    }
}

// One keyword block spreads over all three records, with the parameter name deciding which record
// and field takes the value.
TEST(DbtuneFileReader, RecordsTakeTheValuesAndTheScoreCountsParameters)
{
    auto r = read_params(
        "F_STORAGE TABLESPACE t\nLD_STORAGE TABLESPACE l\nRAS_STORAGE TABLESPACE r\n"
        "STATES_INDEX WITH (fillfactor = 60)\nNUM_DEFAULT_CURSORS -3\nLF_CLUSTER_NAME 1\n"
        "BLK_TEXT_IN_ROW 4000\nF_STORE fg\nLD_IX2_FILL 80\nA_IX_CLUSTER 1\nUI_TEXT words\nEND\n");
    ASSERT_EQ(r->rc, 0);
    const auto& L = *r->records.layer;
    EXPECT_STREQ(L.f_storage, "TABLESPACE t");
    EXPECT_STREQ(L.states_index, "WITH (fillfactor = 60)");
    EXPECT_EQ(L.num_default_cursors, -3);
    EXPECT_STREQ(L.f_store, "fg");
    // The old name A_IX_CLUSTER fills the field of B_IX1_CLUSTER, the name under which its row is
    // listed.
    EXPECT_EQ(L.b_ix1_cluster, 1);
    EXPECT_EQ(L.f_cluster_fid, -1);  // untouched switches keep the cleared value
    // Eleven parameters at 100 points each. The score is kept in the layer record even for values
    // that go to the logfile or raster record.
    EXPECT_EQ(L.score, 1100);
    EXPECT_STREQ(r->records.logfile->ld_storage, "TABLESPACE l");
    EXPECT_STREQ(r->records.logfile->ld_ix2_fill, "80");
    EXPECT_EQ(r->records.logfile->lf_cluster_name, 1);
    EXPECT_STREQ(r->records.raster->ras_storage, "TABLESPACE r");
    EXPECT_EQ(r->records.raster->blk_text_in_row, 4000);
}

// The result is 1 for a keyword line, 0 for any other line and -66 for a keyword that is too long.
TEST(DbtuneFileReader, KeywordLines)
{
    std::string kw;
    EXPECT_EQ(db_dbtune_keyword_line("##DEFAULTS", &kw), 1);
    EXPECT_EQ(kw, "DEFAULTS");
    // Blanks before the signs and a trailing comment are dropped, while the double colon stays
    // part of the keyword.
    EXPECT_EQ(db_dbtune_keyword_line(" \t##NETWORK_DEFAULTS::DESC  # x", &kw), 1);
    EXPECT_EQ(kw, "NETWORK_DEFAULTS::DESC");
    EXPECT_EQ(db_dbtune_keyword_line("###DEFAULTS", &kw), 0);
    EXPECT_EQ(db_dbtune_keyword_line("## DEFAULTS", &kw), 0);  // empty keyword: skipped
    EXPECT_EQ(db_dbtune_keyword_line("#DEFAULTS", &kw), 0);
    EXPECT_EQ(db_dbtune_keyword_line("B_STORAGE x", &kw), 0);
    // 32 characters are the longest keyword accepted. One more is an error and not a skipped line,
    // so it cannot pass as an ordinary line or be cut to another name.
    EXPECT_EQ(db_dbtune_keyword_line("##" + std::string(32, 'K'), &kw), 1);
    EXPECT_EQ(db_dbtune_keyword_line("##" + std::string(33, 'K'), &kw), -66);
}

TEST(DbtuneFileReader, LinesAreBoundedAndNulBytesRefused)
{
    // The bound does not count the line break: a line of exactly DBTUNE_LINE_MAX bytes is read
    // whole, and one byte more is refused.
    std::string exact(DBTUNE_LINE_MAX, 'a');
    std::string text = exact + "\n" + exact + "b\nlast";
    File f = memory_file(text);
    DBTUNE_LINE line;
    EXPECT_EQ(db_dbtune_read_line(f.get(), &line), 0);
    EXPECT_EQ(line.text.size(), static_cast<size_t>(DBTUNE_LINE_MAX));
    // The refused line is still counted and read through to its line break; otherwise its tail
    // would appear as the next line.
    EXPECT_EQ(db_dbtune_read_line(f.get(), &line), -66);
    EXPECT_EQ(line.number, 2);
    EXPECT_EQ(db_dbtune_read_line(f.get(), &line), 0);  // the line after the long one
    EXPECT_EQ(line.text, "last");
    // The end of the file has its own code, -4, which sets it apart from a refused line. The last
    // line before it came back with 0 although no line break follows it.
    EXPECT_EQ(db_dbtune_read_line(f.get(), &line), -4);

    // The NUL is appended as a single character because a string literal holding one would end
    // there when converted to std::string.
    std::string nul = std::string("B_STORAGE a") + '\0' + "b\n";
    File g = memory_file(nul);
    EXPECT_EQ(db_dbtune_read_line(g.get(), &line), -66);
}

TEST(DbtuneFileReader, OverLongValuesAndWordsAreRefused)
{
    // A continued value that grows past a clause field.
    std::string text = "F_STORAGE \"start\n";
    // Each line is far below the line bound, so the refusal comes from the joined value: 5 bytes
    // of start plus 30 times a blank and 100 letters make 3035.
    for (int i = 0; i < 30; ++i)
        text += std::string(100, 'x') + "\n";
    text += "END\n";
    EXPECT_EQ(read_params(text)->rc, -66);
    // Old words hold at most 31 characters. The longer one is refused rather than shortened, since
    // a cut word would name another filegroup.
    EXPECT_EQ(read_params("F_STORE " + std::string(32, 'w') + "\nEND\n")->rc, -66);
    EXPECT_EQ(read_params("F_STORE " + std::string(31, 'w') + "\nEND\n")->rows,
              Rows{"F_STORE=" + std::string(31, 'w')});
    // Here the line itself is too long, 11 + 2200 + 1 = 2212 bytes against 2111, so read_params
    // returns from its first read.
    std::string long_line = "B_STORAGE \"" + std::string(2200, 'y') + "\"\nEND\n";
    EXPECT_EQ(read_params(long_line)->rc, -66);
}

// Every byte sequence is read to an end: 0 or -66, never a crash or a hang.
TEST(DbtuneFileReader, RandomBytesNeverCrashTheLoad)
{
    // A fixed seed makes a failing round repeatable. The values are reduced with % because the
    // standard fixes the output of mt19937 but not that of the distributions.
    std::mt19937 gen(20240611);
    // Mostly characters that mean something to the reader, so that quotes, comments, keyword lines
    // and END turn up far more often than among random bytes.
    const std::string alphabet = "##\"\\\t \n\r#EeNnDdF_STORAGE0123456789-/*x";
    auto layer = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    auto logfile = std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
    db_layer_storage_config_clear(layer.get());
    db_logfile_storage_config_clear(logfile.get());
    for (int round = 0; round < 400; ++round) {
        std::string text;
        size_t n = gen() % 4000;
        for (size_t i = 0; i < n; ++i) {
            // Even rounds use any byte value, including NUL, and odd rounds use the alphabet.
            if (round % 2 == 0)
                text += static_cast<char>(gen() % 256);
            else
                text += alphabet[gen() % alphabet.size()];
        }
        // Random text seldom opens a keyword, and without one the parameter lines are not reached.
        // Every third round therefore starts inside a keyword; as 3 is odd, this falls on both
        // kinds of text.
        if (round % 3 == 0)
            text = "##KW\n" + text;
        File f = memory_file(text);
        int rows = 0;
        // No raster record is passed, so the load also has to cope with a null one. The other two
        // records are reused by all rounds without being cleared.
        int rc = db_dbtune_load_keywords(f.get(), "fuzz", layer.get(), logfile.get(), nullptr,
                                         [&](const char*, const char*, const char*) {
                                             ++rows;
                                             return 0;
                                         });
        EXPECT_TRUE(rc == 0 || rc == -66) << rc;
    }
}

/* ---- files in <ZYLHOME>/etc ---- */

class DbtuneFiles : public ::testing::Test {
protected:
    // Gives each test its own home directory with an empty etc, and points ZYLHOME at it for as
    // long as the test runs.
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/dbtune_home_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        ASSERT_EQ(std::system(("mkdir -p " + home_ + "/etc").c_str()), 0);
        // The old value is copied before setenv runs, since the pointer from getenv may not
        // outlive that call. had_ keeps an unset variable apart from an empty one, so TearDown can
        // restore either.
        const char* old = std::getenv("ZYLHOME");
        saved_ = old != nullptr ? old : "";
        had_ = old != nullptr;
        setenv("ZYLHOME", home_.c_str(), 1);
    }
    // Tests may unset ZYLHOME themselves; the environment is put back here, so later tests in the
    // same process see the original state.
    void TearDown() override {
        if (had_)
            setenv("ZYLHOME", saved_.c_str(), 1);
        else
            unsetenv("ZYLHOME");
        std::system(("rm -rf " + home_).c_str());
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the reader opens it. Binary mode keeps the bytes as given.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(home_ + "/etc/" + name, std::ios::binary) << text;
    }
    std::string home_, saved_;
    bool had_ = false;
};

TEST_F(DbtuneFiles, PathStaysInTheEtcDirectory)
{
    std::string path;
    // No such file has been written: the function only checks the name and builds the path.
    EXPECT_EQ(db_dbtune_file_path("dbtune.zyl", &path), 0);
    EXPECT_EQ(path, home_ + "/etc/dbtune.zyl");
    // A name has to be a plain file name. Anything with a slash is refused, whether relative or
    // absolute, and so are the two dot entries and the empty name.
    for (const char* bad : {"../dbtune.zyl", "..", ".", "", "sub/x.zyl", "/etc/passwd"})
        EXPECT_EQ(db_dbtune_file_path(bad, &path), -66) << bad;
    EXPECT_EQ(db_dbtune_file_path(nullptr, &path), -66);
    // A missing home gives -287, a different code from the -66 for a bad name. TearDown sets the
    // variable again.
    unsetenv("ZYLHOME");
    EXPECT_EQ(db_dbtune_file_path("dbtune.zyl", &path), -287);
}

TEST_F(DbtuneFiles, PrePassReadsDefaultsKeywordsOnly)
{
    // Both DEFAULTS and LOGFILE_DEFAULTS are picked up, each filling its own record, while USER_KW
    // lies outside the defaults and is passed over.
    write("d.zyl", "##USER_KW\nF_STORE user\nEND\n\n##DEFAULTS\nF_STORE fg\nF_INDEX_1 x\nEND\n"
                   "##LOGFILE_DEFAULTS\nLD_IX1_FILL 70\nEND\n");
    Records r;
    ASSERT_EQ(S_read_default_configKeywordParam(nullptr, "d.zyl", nullptr, r.layer.get(),
                                                r.logfile.get(), r.raster.get()), 0);
    EXPECT_STREQ(r.layer->f_store, "fg");
    EXPECT_STREQ(r.layer->f_index_1, "x");
    EXPECT_STREQ(r.logfile->ld_ix1_fill, "70");
    EXPECT_EQ(S_read_default_configKeywordParam(nullptr, "missing.zyl", nullptr, r.layer.get(),
                                                r.logfile.get(), r.raster.get()), -287);
    // The pre-pass reports a name that leaves the directory as -287, like a file that is not
    // there, although db_dbtune_file_path itself returns -66 for it.
    EXPECT_EQ(S_read_default_configKeywordParam(nullptr, "../etc/d.zyl", nullptr, r.layer.get(),
                                                r.logfile.get(), r.raster.get()), -287);
    unsetenv("ZYLHOME");
    EXPECT_EQ(S_read_default_configKeywordParam(nullptr, "d.zyl", nullptr, r.layer.get(),
                                                r.logfile.get(), r.raster.get()), -287);
}

TEST_F(DbtuneFiles, SystemKeywordIsFoundAsAWholeName)
{
    // The longer name stands first, so a comparison by prefix would stop there and deliver
    // TABLESPACE old. The wanted keyword is in lower case to show that case does not matter.
    write("s.zyl", "##DATA_DICTIONARY_OLD\nB_STORAGE TABLESPACE old\nEND\n"
                   "##data_dictionary\nB_STORAGE TABLESPACE dd\nVERSIONS_TABLE TABLESPACE v\nEND\n");
    Records r;
    ASSERT_EQ(db_read_system_tab_storage_file(nullptr, "DATA_DICTIONARY", "s.zyl", r.layer.get(),
                                              r.logfile.get(), r.raster.get()), 0);
    // Two parameters at 100 each; the built-in index clause checked below adds nothing to the
    // score.
    EXPECT_EQ(r.layer->score, 200);
    EXPECT_STREQ(r.layer->b_storage, "TABLESPACE dd");
    EXPECT_STREQ(r.layer->versions_table, "TABLESPACE v");
    EXPECT_STREQ(r.layer->states_index, "WITH (fillfactor = 75)");  // the built-in index clause
    // A keyword that is absent from a readable file is no error. The records still hold the
    // previous result, so a score of 0 shows that the call resets them first, and it tells the
    // caller that nothing was read.
    ASSERT_EQ(db_read_system_tab_storage_file(nullptr, "NOT_THERE", "s.zyl", r.layer.get(),
                                              r.logfile.get(), r.raster.get()), 0);
    EXPECT_EQ(r.layer->score, 0);
    EXPECT_EQ(db_read_system_tab_storage_file(nullptr, "DATA_DICTIONARY", "none.zyl",
                                              r.layer.get(), r.logfile.get(), r.raster.get()), -287);
}

}  // namespace
