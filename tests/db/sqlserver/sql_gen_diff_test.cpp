/*
 * tests/db/sqlserver/sql_gen_diff_test.cpp
 *    Difference read texts (filter kinds 4 to 9), without a database:
 *
 *    golden text:  kind 7 (update/update) of registration 7, character for character
 *    shapes:       which joins each kind writes with a first or second state of 0, without an
 *                  own part, with ZYLEQUIVS set and unset, and how often the first lineage
 *                  is written; as a case table
 *    failures:     a kind without the lineage texts it needs (-65); a bounded buffer too small
 *                  (-250); the logfile pieces nest each branch's joins
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/sql_gen.h"
#include "vx_codes.h"

namespace {

// Compares the SQL text that db_make_version_filter writes for difference kinds with expected
// strings and counts, passing a null context. DiffFilter owns the strings and the STATE_FILTER
// that points into them; a test builds one, changes its fields, and only then calls build or text.
// The text also depends on environment variables, so the DiffText fixture clears them around each
// test. The tests go from one exact text, through a table of fragments and sub-select lineages, to
// refused input, buffer sizes and logfile joins.
struct DiffFilter {
    std::string name = "NAME", rowid = "ROWID";
    // These point into name and rowid, which must be declared first because members are
    // initialised in declaration order. f and entry hold such pointers too, so a copied DiffFilter
    // would still refer to the strings of its source.
    std::vector<char*> columns{name.data(), rowid.data()};
    STATE_FILTER_ENTRY entry{};
    LOGFILE logfile{};
    STATE_FILTER f{};
    // Four distinct marks in place of id lists, so a text shows which list went into which
    // condition.
    std::string l1 = "L1", l2 = "L2", o1 = "O1", o2 = "O2";

    // A state of 0 does not clear any lineage text here; a test that wants an own part missing
    // sets that pointer to null itself.
    explicit DiffFilter(int32_t kind, int32_t first = 5, int32_t second = 6)
    {
        std::strcpy(entry.table_name, "db.ann.roads");
        entry.registration_id = 7;
        std::strcpy(entry.rowid_column, "ROWID");
        std::strcpy(entry.alias, "V__7");
        entry.num_columns = 2;
        entry.columns = columns.data();
        f.kind = kind;
        f.state_id = first;
        f.second_state_id = second;
        f.lineage = l1.data();
        f.second_lineage = l2.data();
        f.first_own_part = o1.data();
        f.second_own_part = o2.data();
        f.entries = &entry;
        f.num_entries = 1;
    }
    // Hands back the return code unchecked, so tests of failures can use it. With a null text and
    // a size of 0 the buffer is allocated by the call and freed here; when no text comes back,
    // *out is empty.
    int build(std::string* out, int32_t* count = nullptr)
    {
        char* text = nullptr;
        // Starts at -1 because 0 is a valid count, so a count that was not written stays visible.
        int32_t n = -1;
        const int rc = db_make_version_filter(nullptr, &f, "db.ann.roads", 0, 0, 0, &text, &n);
        *out = text != nullptr ? text : "";
        std::free(text);
        if (count != nullptr)
            *count = n;
        return rc;
    }
    // For texts that must succeed. The expectation does not stop the test, so after a failure the
    // caller goes on with whatever build returned.
    std::string text(int32_t* count = nullptr)
    {
        std::string out;
        EXPECT_EQ(build(&out, count), 0);
        return out;
    }
};

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

class DiffText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Either variable may be set in the shell that runs the tests, and the exact comparison
        // allows no variation in the text.
        unsetenv("ZYLPRETTYSQL");
        unsetenv("ZYLEQUIVS");
    }
    // The environment belongs to the process and outlives a test, including one that a failed
    // assertion ends early.
    void TearDown() override { unsetenv("ZYLEQUIVS"); }
};

TEST_F(DiffText, UpdateUpdateIsTheGoldenText)
{
    DiffFilter d(7);
    int32_t count = 0;
    EXPECT_EQ(d.text(&count),
              "(SELECT a.NAME,a.ROWID FROM ( "
              "( SELECT ZYL_DELETES_ROW_ID,ZYL_STATE_ID FROM db.ann.d7 WHERE DELETED_AT IN (L1) ) "
              " d RIGHT JOIN db.ann.a7 a "
              "ON (a.ROWID = d.ZYL_DELETES_ROW_ID) AND (a.ZYL_STATE_ID = d.ZYL_STATE_ID) ) "
              " WHERE EXISTS (SELECT 1 FROM db.ann.d7 d2 WHERE d2.ZYL_DELETES_ROW_ID = a.ROWID "
              "AND d2.DELETED_AT IN (L1)) AND a.ZYL_STATE_ID IN (O1) AND "
              "d.ZYL_STATE_ID IS NULL AND EXISTS (SELECT asec.ROWID FROM ( "
              "( SELECT ZYL_DELETES_ROW_ID,ZYL_STATE_ID FROM db.ann.d7 WHERE DELETED_AT IN (L2) ) "
              " dsec RIGHT JOIN db.ann.a7 asec "
              "ON (asec.ROWID = dsec.ZYL_DELETES_ROW_ID) AND "
              "(asec.ZYL_STATE_ID = dsec.ZYL_STATE_ID) ) "
              " WHERE EXISTS (SELECT 1 FROM db.ann.d7 d2sec WHERE d2sec.ZYL_DELETES_ROW_ID = "
              "asec.ROWID AND d2sec.DELETED_AT IN (L2)) AND a.ROWID = asec.ROWID AND "
              "asec.ZYL_STATE_ID IN (O2) AND dsec.ZYL_STATE_ID IS NULL ) ) V__7");
    // Only the first lineage is counted: L1 stands once in the d join and once in the d2 test,
    // while the two uses of L2 add nothing.
    EXPECT_EQ(count, 2);
}

// One row of the table: the filter's input, fragments the text must and must not contain, and the
// expected count. The drop flags set an own part to null.
struct ShapeCase {
    const char* what;
    int32_t kind, first, second;
    bool equivs, drop_o1, drop_o2;
    std::vector<std::string> present, absent;
    int32_t count;
};

TEST_F(DiffText, EachKindWritesTheJoinsItsStatesNeed)
{
    // Blanks in the fragments matter, as they are matched literally. The counts show what
    // equivalences add: kind 4 goes from 3 to 5, and kind 7 from the 2 of the golden text to 3.
    const std::vector<ShapeCase> cases = {
        {"kind 4, first state 0: one branch, no d join, the base table with two blanks", 4, 0, 6,
         false, true, false, {"db.ann.roads b  ", " d2sec INNER JOIN ( "},
         {"UNION ALL", " d RIGHT JOIN ", " d2 "}, 0},
        {"kind 4, all texts, with equivalences", 4, 5, 6, true, false, false,
         {"UNION ALL", "db.ann.e7", " d2 ", " esec RIGHT JOIN "}, {}, 5},
        {"kind 4, all texts, without equivalences", 4, 5, 6, false, false, false,
         {"UNION ALL", " d2 "}, {"db.ann.e7", "esec"}, 3},
        {"kind 5, first state 0: FROM ( and the deleted ids, no UNION ALL", 5, 0, 6, false, true,
         false, {"FROM  ( ( SELECT DISTINCT ZYL_DELETES_ROW_ID, DELETED_AT FROM db.ann.d7"},
         {"UNION ALL"}, 0},
        {"kind 5, all texts", 5, 5, 6, true, false, false,
         {"UNION ALL", "db.ann.e7", "(dsec.DELETED_AT <= asec.ZYL_STATE_ID)"}, {}, 3},
        {"kind 6, second state 0: every base row id", 6, 5, 0, true, false, true,
         {" INNER JOIN (SELECT bsec.ROWID FROM db.ann.roads bsec ) asec_bsec "},
         {"UNION ALL", "d2sec"}, 2},
        {"kind 6, all texts", 6, 5, 6, true, false, false,
         {" UNION ALL SELECT asec.ROWID", "db.ann.e7", " d2sec RIGHT JOIN ( "}, {}, 2},
        {"kind 7 with equivalences", 7, 5, 6, true, false, false,
         {" e RIGHT JOIN  db.ann.a7 a ", " esec RIGHT JOIN "}, {}, 3},
        {"kind 8", 8, 5, 6, false, false, false,
         {"a.ROWID IN (SELECT dsec.ZYL_DELETES_ROW_ID FROM "}, {"db.ann.e7"}, 2},
        {"kind 9 without the second own part: no a2", 9, 5, 6, false, false, true, {" asec LEFT JOIN "},
         {"a2"}, 3},
        {"kind 9 with it", 9, 5, 6, true, false, false,
         {"a2 ON a.ROWID = a2.ROWID LEFT JOIN ", "a2.ROWID IS NULL AND "}, {"db.ann.e7"}, 3},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set or cleared for each case, since the previous case's setting would otherwise carry
        // over.
        if (c.equivs)
            setenv("ZYLEQUIVS", "1", 1);
        else
            unsetenv("ZYLEQUIVS");
        DiffFilter d(c.kind, c.first, c.second);
        if (c.drop_o1)
            d.f.first_own_part = nullptr;
        if (c.drop_o2)
            d.f.second_own_part = nullptr;
        int32_t count = -1;
        const std::string text = d.text(&count);
        for (const std::string& p : c.present)
            EXPECT_TRUE(has(text, p)) << p << "\n" << text;
        for (const std::string& p : c.absent)
            EXPECT_FALSE(has(text, p)) << p << "\n" << text;
        EXPECT_EQ(count, c.count);
        /* every parenthesis of the text is closed, and closed in order */
        int depth = 0;
        for (char ch : text) {
            depth += ch == '(' ? 1 : ch == ')' ? -1 : 0;
            // Checked at each character because a final sum of 0 is not enough: "())(" ends at 0
            // but reaches -1 at its third character.
            ASSERT_GE(depth, 0) << text;
        }
        EXPECT_EQ(depth, 0) << text;
    }
}

/* A lineage given as a sub-select of the lineages table hides its states from the planner:
 * its side keeps the join of the distinct removed ids, a list's side tests them by EXISTS. */
TEST_F(DiffText, ALineageSubSelectKeepsTheJoinOfRemovedIds)
{
    for (int32_t kind : {6, 7, 8}) {
        DiffFilter d(kind);
        d.l1 = "SELECT l.lineage_id FROM db.ann.lineages l WHERE l.state_id = 5";
        // The longer string may have moved to a new buffer, so the pointer taken in the
        // constructor has to be renewed.
        d.f.lineage = d.l1.data();
        // Only the first side is marked; the second remains a list, so kind 7 shows both shapes in
        // one text.
        d.f.lineage_is_subselect = 1;
        int32_t count = 0;
        const std::string text = d.text(&count);
        SCOPED_TRACE(text);
        EXPECT_TRUE(has(text, " d2 INNER JOIN ( ")) << kind;
        EXPECT_TRUE(has(text, "ON a.ROWID = d2.ZYL_DELETES_ROW_ID ")) << kind;
        // The blank after d2 keeps this from matching the second side's d2sec.
        EXPECT_FALSE(has(text, "FROM db.ann.d7 d2 WHERE")) << kind;
        // Compares two truth values, so the fragment must be present for kind 7 and absent for 6
        // and 8.
        EXPECT_EQ(kind == 7, has(text, "EXISTS (SELECT 1 FROM db.ann.d7 d2sec WHERE "
                                       "d2sec.ZYL_DELETES_ROW_ID = asec.ROWID AND "
                                       "d2sec.DELETED_AT IN (L2))"))
            << kind;
        DiffFilter listed(kind);
        int32_t listed_count = 0;
        listed.text(&listed_count);
        // Both shapes must write the first lineage equally often, because the count tells a caller
        // how many placeholders to bind.
        EXPECT_EQ(count, listed_count) << kind;
    }
}

TEST_F(DiffText, AKindWithoutItsTextsIsRefused)
{
    // True means the text is given, the reverse of the drop flags in ShapeCase.
    struct Missing {
        int32_t kind;
        bool o1, o2, l2;
    };
    // Each entry leaves out exactly one text, so a refusal can be traced to it. Kind 9 is not
    // listed without its second own part, which the case table accepts.
    for (const Missing m : {Missing{4, true, false, true}, Missing{5, true, false, true},
                            Missing{6, false, true, true}, Missing{7, true, false, true},
                            Missing{8, false, true, true}, Missing{9, false, true, true},
                            Missing{9, true, true, false}}) {
        DiffFilter d(m.kind);
        if (!m.o1)
            d.f.first_own_part = nullptr;
        if (!m.o2)
            d.f.second_own_part = nullptr;
        if (!m.l2)
            d.f.second_lineage = nullptr;
        std::string out;
        EXPECT_EQ(d.build(&out), VX_INVALID_POINTER) << m.kind;
    }
}

TEST_F(DiffText, ABoundedBufferTooSmallFailsAndTheLengthPassMeasures)
{
    DiffFilter d(4);
    char small[100];
    // A non-null pointer with a size makes the call write into the caller's array, which must not
    // be freed.
    char* text = small;
    int32_t count = 0;
    EXPECT_EQ(db_make_version_filter(nullptr, &d.f, "db.ann.roads", 0, sizeof small, 0, &text,
                                     &count),
              VX_SQL_TOO_LONG);
    const std::string full = d.text();
    // The measured length includes the terminating null, hence one more than the string's size.
    EXPECT_EQ(db_version_filter_length(nullptr, &d.f, "db.ann.roads", 0),
              static_cast<int32_t>(full.size()) + 1);
}

TEST_F(DiffText, TheLogfileNestsEachBranch)
{
    for (int32_t kind : {4, 5, 6, 7, 8, 9}) {
        DiffFilter d(kind);
        std::strcpy(d.logfile.logfile_name, "ann.trips");
        std::strcpy(d.logfile.registration.rowid_column, "ROWID");
        d.logfile.logfile_data_id = 12;
        d.f.logfile = &d.logfile;
        const std::string text = d.text();
        // With a first state other than 0, kinds 4 and 5 are two selects joined by UNION ALL. Each
        // needs its own logfile join, or one branch would return rows outside the logfile.
        const size_t branches = kind == 4 || kind == 5 ? 2 : 1;
        const size_t joins = occurrences(text, "ann.ZYL_logfile_data LF_ INNER JOIN ( ");
        // The join alone matches row ids only; this condition limits it to the entries of logfile
        // 12.
        const size_t wheres = occurrences(text, "AND LF_.logfile_data_id = 12 ");
        EXPECT_EQ(joins, branches) << kind << "\n" << text;
        EXPECT_EQ(wheres, branches) << kind;
        EXPECT_TRUE(has(text, " ) ON LF_.zyl_row_id = ")) << kind;
    }
}

}  // namespace
