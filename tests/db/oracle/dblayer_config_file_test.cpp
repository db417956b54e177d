/*
 * tests/db/oracle/dblayer_config_file_test.cpp
 *    The second library's dbtune file reader: sections, comments, quoted values and their
 *    continuations, the kinds and ranges of the parameters, the escapes the export writes,
 *    the clauses the grammar refuses, the names that leave etc, and the built-in rows.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "db/common/dblayer_config_clause.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_config_defaults.h"
#include "db/oracle/dblayer_config_file.h"
#include "db/oracle/dblayer_config_params.h"
#include "tests/common/env_guard.h"

namespace {

/* The records and list of one section parsed from text (its first line after the header). */
struct Parsed {
    // The first failing code of the parse, or 0. A parameter dropped for its value leaves it at 0,
    // so tests have to look at the list as well.
    int rc = 0;
    std::unique_ptr<DB_LAYER_STORAGE_CONFIG> layer = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    DB_LOGFILE_STORAGE_CONFIG logfile{};
    DB_RASTER_STORAGE_CONFIG raster{};
    DBTUNE_ROWS list;
    std::string value(const char* name) const
    {
        for (const DbtuneRow& r : list.rows)
            if (r.name == name)
                return r.value;
        return "<none>";
    }
};

// Feeds the text to the section reader as an in-memory file. The text starts below the "##"
// header, so the keyword is passed separately; it decides which record the older words go to.
Parsed parse(const std::string& text, const char* keyword = "K")
{
    Parsed p;
    db_layer_storage_config_reset(p.layer.get());
    db_logfile_storage_config_reset(&p.logfile);
    db_raster_storage_config_reset(&p.raster);
    // fmemopen wants a pointer to non-const, but a stream opened with "r" does not write to the
    // text.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    DBTUNE_LINE line;
    // The section reader takes a line already read and carries on from there, so the first one has
    // to be fetched here. If that fails, the section is not parsed and this code is the result.
    p.rc = db_dbtune_read_line(f, &line);
    if (p.rc == 0)
        p.rc = db_read_dbtuneFile_paramsForAKeyword(f, p.layer.get(), &p.logfile, &p.raster, 0,
                                                    keyword, &p.list, &line);
    std::fclose(f);
    return p;
}

TEST(OraDbtuneFile, AQuotedClauseOverThreeLinesGainsOneBlankPerLineEdge)
{
    Parsed p = parse("B_STORAGE \"WITH (fillfactor=90)\n   TABLESPACE\n\tfast\"\nEND\n");
    ASSERT_EQ(p.rc, 0);
    // The three pieces join as "WITH (fillfactor=90)" + " TABLESPACE " + " fast ". The blanks and
    // the tab that indent a continuation line are gone, and each such line gets one blank before
    // and one after, which gives two between TABLESPACE and fast and one at the end.
    EXPECT_EQ(p.value("B_STORAGE"), "WITH (fillfactor=90) TABLESPACE  fast ");
    EXPECT_EQ(p.layer->score, 100);
    EXPECT_STREQ(p.layer->b_storage, "WITH (fillfactor=90) TABLESPACE  fast ");
}

TEST(OraDbtuneFile, SectionRules)
{
    // Each text is parsed as a section of its own and one name is looked up. A number out of
    // range, an unknown index kind or an unknown name is dropped without refusing the file.
    // Numbers are listed as parsed, not as typed: "-5" for SDO_LB_1 comes back as "-5.000000",
    // with six decimals.
    struct Case {
        const char* what;
        const char* text;
        const char* name;
        const char* value;
    } const cases[] = {
        {"a parameter line ends an open value", "COMMENT \"open\nF_STORAGE \"TABLESPACE t\"\nEND\n",
         "F_STORAGE", "TABLESPACE t"},
        {"the open value so far", "COMMENT \"open\nF_STORAGE \"TABLESPACE t\"\nEND\n", "COMMENT",
         "open"},
        {"a comment is cut inside quotes", "COMMENT \"a # b\"\nEND\n", "COMMENT", "a "},
        {"a bare value stops at a backslash", "COMMENT plain\\rest \\n\nEND\n", "COMMENT", "plain"},
        {"a section without END swallows the next", "COMMENT one\n##OTHER\nUI_TEXT two\nEND\n",
         "UI_TEXT", "two"},
        {"END ends it", "COMMENT one\nEND\nUI_TEXT two\n", "UI_TEXT", "<none>"},
        {"ENDING ends it too", "ENDING\nCOMMENT one\n", "COMMENT", "<none>"},
        {"two quotes: no value", "COMMENT \"\"\nEND\n", "COMMENT", "<none>"},
        {"F_PCTFREE is F_PCTFRE", "F_PCTFREE 20\nEND\n", "F_PCTFREE", "20"},
        {"F_PCTFRE 100 is out of range", "F_PCTFRE 100\nEND\n", "F_PCTFRE", "<none>"},
        {"F_ITRANS 0 is out of range", "F_ITRANS 0\nEND\n", "F_ITRANS", "<none>"},
        {"a negative integer is dropped", "F_MINX -5\nEND\n", "F_MINX", "<none>"},
        {"SDO_LEVEL -5 is dropped, not 5", "SDO_LEVEL -5\nEND\n", "SDO_LEVEL", "<none>"},
        {"DIM_TOLERANCE keeps its sign and drops it", "DIM_TOLERANCE -0.5\nEND\n", "DIM_TOLERANCE",
         "<none>"},
        {"SDO_LB_1 keeps its sign", "SDO_LB_1 -5\nEND\n", "SDO_LB_1", "-5.000000"},
        {"LONG RAW is the word LONG", "ATTRIBUTE_BINARY \"long raw\"\nEND\n", "ATTRIBUTE_BINARY",
         "LONG"},
        {"index kinds upper-cased", "SDO_INDEX \"rtree\"\nEND\n", "SDO_INDEX", "RTREE"},
        {"an unknown index kind is dropped", "SDO_INDEX R-TREE\nEND\n", "SDO_INDEX", "<none>"},
        {"SDO_VERIFY tests FALSE first", "SDO_VERIFY FALSE\nEND\n", "SDO_VERIFY", "FALSE"},
        {"an extent word", "F_MAXX unlimited\nEND\n", "F_MAXX", "unlimited"},
        {"an extent word of 0 is dropped", "F_MAXX 0\nEND\n", "F_MAXX", "<none>"},
        {"an old word keeps a quote", "F_TBLSP \"ts\nEND\n", "F_TBLSP", "\"ts"},
        {"unknown names are dropped", "NOT_A_PARAM x\nEND\n", "NOT_A_PARAM", "<none>"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        // Every case has to succeed, including those that drop their only parameter.
        EXPECT_EQ(p.rc, 0) << c.what;
        EXPECT_EQ(p.value(c.name), c.value) << c.what;
    }
}

TEST(OraDbtuneFile, OldWordsGoToTheRecordOfTheirKeyword)
{
    // The keyword alone picks the target: the same INDEX_TABLESPACE line fills the layer record
    // under ROADS and the logfile record under LOGFILE_BOB, and the record not meant stays empty.
    Parsed layer = parse("INDEX_TABLESPACE ix\nEND\n", "ROADS");
    EXPECT_STREQ(layer.layer->index_tablespace, "ix");
    EXPECT_STREQ(layer.logfile.index_tablespace, "");
    Parsed logfile = parse("INDEX_TABLESPACE ix\nEND\n", "LOGFILE_BOB");
    EXPECT_STREQ(logfile.logfile.index_tablespace, "ix");
    Parsed other = parse("STATES_TABLE \"WITH (fillfactor=50)\"\nEND\n", "ROADS");
    EXPECT_STREQ(other.layer->states_table, "");
    EXPECT_EQ(other.value("STATES_TABLE"), "WITH (fillfactor=50)"); /* listed only */
    // The lower-case keyword is recognised as the data dictionary, and only there does
    // STATES_TABLE reach the layer record.
    Parsed dd = parse("STATES_TABLE \"WITH (fillfactor=50)\"\nEND\n", "data_dictionary");
    EXPECT_STREQ(dd.layer->states_table, "WITH (fillfactor=50)");
}

TEST(OraDbtuneFile, EscapedValuesComeBackAsTheyWere)
{
    // Values that plain quoting would change: a bare # starts a comment, a quote ends the value,
    // and a line feed opens a continuation that gains blanks. The text with \x07 is built from two
    // literals because a hex escape takes all hex digits that follow, and the "de" of "del" would
    // be read as part of it.
    const std::string values[] = {
        "a # b",
        "say \"hi\"",
        "back\\slash",
        "line\nfeed",
        "carriage\rreturn",
        "tab\there",
        std::string("bell\x07") + "del\x7f",
        "  blanks kept  ",
        "\\n is not a line end",
        "#\"\\\n\r\t",
        std::string("ends with a backslash\\"),
        "\\x4 is no escape",
    };
    for (const std::string& v : values) {
        // Builds the line as name, tab and quoted escaped value, then expects the reader to undo
        // the escaping exactly.
        Parsed p = parse("COMMENT\t\"" + db_dbtune_escape_value(v) + "\"\nEND\n");
        EXPECT_EQ(p.rc, 0) << v;
        EXPECT_EQ(p.value("COMMENT"), v) << db_dbtune_escape_value(v);
    }
    // Five characters in: a, #, quote, backslash and line feed. The three printable specials get a
    // backslash in front, the line feed becomes \x0a, so the whole value stays on one line.
    EXPECT_EQ(db_dbtune_escape_value("a#\"\\\n"), "a\\#\\\"\\\\\\x0a");
}

TEST(OraDbtuneFile, AClauseOutsideTheGrammarRefusesTheFile)
{
    // Each line holds one clause parameter whose text the grammar does not take. The escaped
    // quotes of the last one are undone first, so the clause that is checked reads TABLESPACE "t".
    const char* refused[] = {
        "B_STORAGE \"TABLESPACE t; DROP TABLE zyl.dbtune\"\n",
        "F_STORAGE \"PCTFREE 10 PCTUSED 90\"\n",
        "F_INDEX_FID \"WITH (toast_tuple_target=200)\"\n", /* a table option on an index */
        "STATES_TABLE \"WITH (fillfactor=90)) --\"\n",
        "LD_STORAGE \"TABLESPACE \\\"t\\\"\"\n",
    };
    for (const char* text : refused) {
        Parsed p = parse(std::string(text) + "END\n", "DATA_DICTIONARY");
        // A bad clause fails the whole section, unlike an out-of-range number, which is merely
        // dropped. DATA_DICTIONARY is used because STATES_TABLE goes to the record only under that
        // keyword.
        EXPECT_EQ(p.rc, -66) << text;
    }
    /* free texts and the spatial index's parameter list are no clauses */
    Parsed p = parse("COMMENT \"x; y\"\nSDO_INDEX_SHAPE \" TABLESPACE = t, INITIAL = 5 \"\nEND\n");
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.value("SDO_INDEX_SHAPE"), " TABLESPACE = t, INITIAL = 5 ");
}

TEST(OraDbtuneFile, LimitsRefuseRatherThanCut)
{
    // A value of 2047 characters is taken and one of 2100 refused as a whole; none is shortened to
    // fit.
    EXPECT_EQ(parse("COMMENT \"" + std::string(2100, 'x') + "\"\nEND\n").rc, -66);
    EXPECT_EQ(parse("COMMENT \"" + std::string(2047, 'x') + "\"\nEND\n").rc, 0);
    // Each line is within the limit by itself, but 1500 and 600 joined are at least 2100
    // characters, so the limit has to be applied to the value as it grows.
    EXPECT_EQ(
        parse("COMMENT \"" + std::string(1500, 'x') + "\n" + std::string(600, 'y') + "\"\nEND\n")
            .rc,
        -66); /* past 2047 after a continuation */
    // A 40-character tablespace word is refused too, although it is far below the limit of the
    // quoted values.
    EXPECT_EQ(parse("F_TBLSP " + std::string(40, 't') + "\nEND\n").rc, -66);
}

TEST(OraDbtuneFile, NamesThatLeaveEtcAreRefused)
{
    zyltest::ScratchDir home;
    zyltest::EnvGuard guard("ZYLHOME", home.path());
    home.write("etc/dbtune.zyl", "##DATA_DICTIONARY\nB_STORAGE \"TABLESPACE t\"\nEND\n");
    // This file really exists one level above etc, so "../outside.zyl" is refused for its name and
    // not because nothing is there.
    home.write("outside.zyl", "##DATA_DICTIONARY\nB_STORAGE \"TABLESPACE t\"\nEND\n");
    auto layer = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    DB_LOGFILE_STORAGE_CONFIG logfile;
    DB_RASTER_STORAGE_CONFIG raster;
    // Besides the paths that climb or start at the root, an empty name, the two dot names and a
    // subdirectory of etc are refused: only a plain file name is taken.
    for (const char* name : {"../outside.zyl", "/etc/passwd", "..", ".", "", "sub/dbtune.zyl"})
        EXPECT_EQ(db_read_system_tab_storage_file(nullptr, "DATA_DICTIONARY", name, layer.get(),
                                                  &logfile, &raster),
                  -66)
            << name;
    // A plain name that is not there has a different code from a refused name, so callers can tell
    // the two apart.
    EXPECT_EQ(db_read_system_tab_storage_file(nullptr, "DATA_DICTIONARY", "missing.zyl",
                                              layer.get(), &logfile, &raster),
              -287);
    // The section header is upper case and the keyword lower case, so the match ignores case.
    ASSERT_EQ(db_read_system_tab_storage_file(nullptr, "data_dictionary", "dbtune.zyl", layer.get(),
                                              &logfile, &raster),
              0);
    EXPECT_STREQ(layer->b_storage, "TABLESPACE t");
    EXPECT_EQ(layer->score, 100);
    // Without ZYLHOME there is no etc to look in, and the answer is the one for a missing file.
    // This guard is destroyed before the first one, so the changes to the variable are undone in
    // reverse order.
    zyltest::EnvGuard unset("ZYLHOME", std::nullopt);
    EXPECT_EQ(db_read_system_tab_storage_file(nullptr, "DATA_DICTIONARY", "dbtune.zyl", layer.get(),
                                              &logfile, &raster),
              -287);
}

TEST(OraDbtuneDefaults, EightyEightRowsOfSixKeywordsWithPostgreSqlValues)
{
    size_t count = 0;
    const DbtuneBuiltin* rows = db_dbtune_builtins(&count);
    ASSERT_EQ(count, 88u);
    // With 88 rows, flags limited to 0 to 87 and no flag seen twice, every flag belongs to exactly
    // one row.
    bool seen[88] = {};
    std::map<std::string, int> per_keyword;
    for (size_t i = 0; i < count; ++i) {
        const DbtuneBuiltin& b = rows[i];
        // These two have to stop the test, because the flag is used as an index into seen right
        // after.
        ASSERT_GE(b.flag, 0);
        ASSERT_LT(b.flag, 88);
        EXPECT_FALSE(seen[b.flag]) << b.name;
        seen[b.flag] = true;
        ++per_keyword[b.keyword];
        // A row holds the number of its text, not the text, and several rows can share one number.
        const char* value = db_dbtune_builtin_value(b.value);
        const DbClauseKind kind = db_dbtune_param_clause_kind(b.name);
        if (kind != DbClauseKind::kNone) {
            // Built-in clauses have to pass the same grammar as clauses from a file.
            EXPECT_EQ(db_storage_clause_check(value, kind), 0) << b.keyword << " " << b.name;
        }
    }
    // The six counts add up to the 88 rows: 31 + 6 + 21 + 10 + 10 + 10.
    EXPECT_EQ(per_keyword["DEFAULTS"], 31);
    EXPECT_EQ(per_keyword["LOGFILE_DEFAULTS"], 6);
    EXPECT_EQ(per_keyword["NETWORK_DEFAULTS"], 21);
    EXPECT_EQ(per_keyword["NETWORK_DEFAULTS::NETWORK"], 10);
    EXPECT_EQ(per_keyword["NETWORK_DEFAULTS::DESC"], 10);
    EXPECT_EQ(per_keyword["DATA_DICTIONARY"], 10);
    /* the values: fill factors for free space, empty for sizes only, texts kept */
    struct Value {
        int number;
        const char* text;
    } const values[] = {{1, ""},
                        {2, "ZYLBINARY"},
                        {3, "LONGRAW"},
                        {4, "WITH (fillfactor=90)"},
                        {11, "The network default configuration"},
                        {12, "The base system initialization parameters for NETWORK_DEFAULTS"},
                        {16, "WITH (fillfactor=90)"},
                        {17, ""},
                        {22, ""}};
    for (const Value& v : values)
        EXPECT_STREQ(db_dbtune_builtin_value(v.number), v.text) << v.number;
    /* the insertion order differs from the flag order where the table says so */
    EXPECT_STREQ(rows[1].name, "GEOMETRY_STORAGE");
    // The second row carries flag 20, so code that records which defaults are present has to index
    // by flag and not by position in the table.
    EXPECT_EQ(rows[1].flag, 20);
    EXPECT_STREQ(rows[25].name, "BND_INDEX_COMPOSITE");
    EXPECT_EQ(rows[25].warning, 3);
}

TEST(OraDbtuneDefaults, AGroupIsCompleteWhenEveryFlagIsSet)
{
    DBTUNE_DEFAULT_FLAGS flags{};
    // Group 1 covers flags 31 to 36, six flags, as many as LOGFILE_DEFAULTS has rows. Group 0
    // stays incomplete because none of its flags is set.
    for (int i = 31; i <= 36; ++i)
        flags.flag[i] = 1;
    EXPECT_EQ(db_dbtune_group_complete(&flags, 1), 1);
    EXPECT_EQ(db_dbtune_group_complete(&flags, 0), 0);
    // Clearing the last flag of the range is enough to make the group incomplete, which also shows
    // that 36 belongs to it.
    flags.flag[36] = 0;
    EXPECT_EQ(db_dbtune_group_complete(&flags, 1), 0);
}

} // namespace
