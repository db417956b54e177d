/*
 * tests/db/sqlserver/dbversions_io_lists_pg_test.cpp
 *    The SQL texts of lineages and state lists, on an instance in the schema zylt_lists.
 *
 *    lineage:  the placeholder form, the state's ids from its record, plain and pretty; the
 *              sub-select for a record without its lineage and for a lineage too long to list
 *    own part: null for the state itself and its ancestors; the ids after the last shared one
 *              for siblings, a descendant and another branch
 *    from on:  the ids from "from" on; -190 (text null) for a state outside the lineage, the
 *              own id too
 *    lists:    149 ids through the formatter, 150 through the state-list logfile; two long lists
 *              leave one logfile, the first's text then selects nothing; the free deletes it
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/dblog_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbversions_io.h"
#include "tests/db/sqlserver/dbversions_pg_fixture.h"
#include "vx_codes.h"

namespace {

using namespace dbversions_test;

// Checks the texts that stand for a set of state ids: a plain id list while it is short enough,
// otherwise a SELECT that yields the ids. The lineage tests build state records in memory and
// compare the returned text literally, including the null text and the error code. The long-list
// test goes further and runs the returned SELECT on the context's connection, because its rows
// live in a logfile that the context owns and replaces.
constexpr char kSchema[] = "zylt_lists";
const std::string S = kSchema;

// Counts the calls of decimal_list, which has no argument through which a test could pass its own
// counter. A test that reads it resets it first.
int formatter_calls = 0;

int decimal_list(const int32_t* ids, int32_t count, char** text)
{
    // The text comes from strdup, so whoever receives it must release it with free. The ids 3, 6,
    // 9 give "3,6,9", and a count of 0 gives an empty text rather than null.
    ++formatter_calls;
    std::string s;
    for (int32_t i = 0; i < count; ++i)
        s.append(i ? "," : "").append(std::to_string(ids[i]));
    *text = strdup(s.c_str());
    return 0;
}

/* A text handed out, freed at the end of the scope. */
struct Text {
    // Its address is passed as the output argument. Copying a Text would free the same pointer
    // twice, so each one stays in the scope that filled it.
    char* text = nullptr;
    ~Text() { std::free(text); }
    // The marker keeps a null text distinguishable from an empty one in comparisons and failure
    // messages.
    std::string str() const { return text != nullptr ? text : "<null>"; }
};

class ListsPg : public InstanceSuite<kSchema> {
protected:
    void SetUp() override
    {
        // A value inherited from the caller's environment would add line breaks to the texts and
        // fail the plain cases.
        unsetenv("ZYLPRETTYSQL");
        open_both();
        char table[DB_NAME_TEXT_SIZE];
        // The table name is taken from the library, so the expected SELECT texts follow whatever
        // qualified name it builds.
        db_state_lineages_table_name(ctx_.get(), table);
        lineages_ = table;
    }

    // A failed ASSERT leaves the lineage test while the variable is still set; clearing it here
    // keeps the next test plain.
    void TearDown() override { unsetenv("ZYLPRETTYSQL"); }

    /* Rows of a statement run on the context's own connection. */
    int rows_of(const std::string& sql)
    {
        // Without a result the answer is -1, which cannot be mistaken for a statement that selects
        // no rows.
        PgResult res;
        EXPECT_EQ(db_query_params(ctx_.get(), sql, &res), 0) << sql;
        return res.get() != nullptr ? PQntuples(res.get()) : -1;
    }

    std::string lineages_;
};

TEST_F(ListsPg, TheLineageTextSelectsTheLineageRowsOfAState)
{
    // These two lineages sit on either side of the list limit. deepest holds 0 to 1998, so with
    // the state's own id the list has 2000 ids and is written out; deep has one ancestor more,
    // 2001 ids in total, and becomes a sub-select.
    std::vector<int32_t> deep(2000), deepest(1999);
    for (size_t i = 0; i < deep.size(); ++i)
        deep[i] = static_cast<int32_t>(i);
    deepest.assign(deep.begin(), deep.end() - 1);
    std::string deepest_list;
    for (int32_t id : deepest)
        deepest_list += std::to_string(id) + ",";
    struct Case {
        const char* what;
        int32_t id;
        std::vector<int32_t> ancestors;
        int32_t placeholder;
        bool pretty;
        std::string text;
    } cases[] = {
        {"placeholder", 9, {0, 5}, 1, false,
         "SELECT l.lineage_id FROM " + lineages_ + " l WHERE l.state_id = ?"},
        {"listed", 9, {0, 5}, 0, false, "0,5,9"},
        {"listed, pretty", 9, {0, 5}, 0, true, "0,5,9\n"},
        {"the base state", 0, {}, 0, false, "0"},
        {"a record without its lineage", 9, {}, 0, false,
         "SELECT l.lineage_id FROM " + lineages_ + " l WHERE l.state_id = 9"},
        {"pretty sub-select", 9, {}, 0, true,
         "SELECT l.lineage_id \nFROM " + lineages_ + " l \nWHERE l.state_id = 9\n"},
        {"the longest list", 5000, deepest, 0, false, deepest_list + "5000"},
        {"too long to list", 5000, deep, 0, false,
         "SELECT l.lineage_id FROM " + lineages_ + " l WHERE l.state_id = 5000"},
    };
    for (const Case& c : cases) {
        OwnedState st;
        make_state(&st, c.id, c.ancestors);
        if (c.pretty)
            setenv("ZYLPRETTYSQL", "1", 1);
        Text t;
        ASSERT_EQ(DB_state_lineage_string(ctx_.get(), st.get(), nullptr, 0, &t.text,
                                          c.placeholder, 0),
                  0)
            << c.what;
        EXPECT_EQ(t.str(), c.text) << c.what;
        /* the same text, and the form a difference read is told */
        Text same;
        // Starting at -1 makes the comparison below fail if the call leaves the flag unwritten.
        int32_t subselect = -1;
        ASSERT_EQ(DB_state_lineage_text(ctx_.get(), st.get(), &same.text, c.placeholder,
                                        &subselect),
                  0)
            << c.what;
        EXPECT_EQ(same.str(), c.text) << c.what;
        // rfind with position 0 tests only the start of the text, so the flag must be 1 exactly
        // when the expected text begins with SELECT.
        EXPECT_EQ(subselect, c.text.rfind("SELECT", 0) == 0 ? 1 : 0) << c.what;
        unsetenv("ZYLPRETTYSQL");
    }
}

TEST_F(ListsPg, TheOwnPartOfAStateBesideAnotherStartsAfterTheirLastSharedState)
{
    // A state's full lineage is its ancestors followed by its own id. States 12 and 20 give
    // 0,10,12 and 0,15,20: the last shared id is 0, so the first state's own part is 10,12. When
    // the first state's record lacks its lineage, the bound is -1, which excludes no id from 0
    // upwards.
    struct Side {
        int32_t id;
        std::vector<int32_t> ancestors;
    };
    struct Case {
        const char* what;
        Side first;
        Side second;
        std::string text; /* "" for a null text */
    } cases[] = {
        {"an ancestor", {5, {0}}, {9, {0, 5}}, ""},
        {"the base state", {0, {}}, {9, {0, 5}}, ""},
        {"the same state", {7, {0, 5}}, {7, {0, 5}}, ""},
        {"siblings below 5", {7, {0, 5}}, {8, {0, 5}}, "7"},
        {"a descendant", {9, {0, 5}}, {5, {0}}, "9"},
        {"another branch", {12, {0, 10}}, {20, {0, 15}}, "10,12"},
        {"beside the base state", {3, {0}}, {0, {}}, "3"},
        {"a record without its lineage", {3, {}}, {8, {0, 5}},
         "SELECT l.lineage_id FROM " + lineages_ + " l WHERE l.state_id = 3 AND l.lineage_id > -1"},
    };
    for (const Case& c : cases) {
        OwnedState a, b;
        make_state(&a, c.first.id, c.first.ancestors);
        make_state(&b, c.second.id, c.second.ancestors);
        Text t;
        ASSERT_EQ(DB_state_sublineage_string(ctx_.get(), a.get(), b.get(), nullptr, 0, nullptr,
                                             &t.text, 0),
                  0)
            << c.what;
        // An empty expectation stands for a null pointer, so an empty string from the call would
        // fail here.
        if (c.text.empty())
            EXPECT_EQ(t.text, nullptr) << c.what << ": " << t.str();
        else
            EXPECT_EQ(t.str(), c.text) << c.what;
    }
}

TEST_F(ListsPg, TheLineageFromAStateOnNeedsThatStateInTheLineage)
{
    OwnedState st;
    make_state(&st, 9, {0, 5});
    struct Case {
        int32_t from;
        int code;
        std::string text;
    } cases[] = {
        {5, 0, "5,9"},
        {0, 0, "0,5,9"},
        {9, VX_DIFFERENT_STATE_BRANCHES, ""}, /* its own id is not in its lineage */
        {7, VX_DIFFERENT_STATE_BRANCHES, ""},
    };
    for (const Case& c : cases) {
        Text t;
        // The output starts non-null to prove that a failing call sets it to null. The call
        // overwrites the pointer without freeing it, so given keeps the old text for the free
        // below.
        t.text = strdup("left alone?");
        char* given = t.text;
        EXPECT_EQ(DB_state_partial_lineage_string(ctx_.get(), st.get(), c.from, nullptr, &t.text),
                  c.code)
            << c.from;
        std::free(given);
        if (c.code != 0)
            EXPECT_EQ(t.text, nullptr) << c.from;
        else
            EXPECT_EQ(t.str(), c.text) << c.from;
    }
}

TEST_F(ListsPg, LongListsGoThroughOneStateListLogfile)
{
    DB_CONTEXT* ctx = ctx_.get();
    // The log tables have to exist before the log is initialised, and the session tag used in the
    // next statement is read from the context after that.
    ASSERT_EQ(DB_log_system_tables_create(ctx), 0);
    ASSERT_EQ(DB_log_init(ctx), 0);
    // The session tag limits the count to this context's logfiles, so those of other sessions
    // cannot disturb it.
    const std::string logfiles = "SELECT 1 FROM ZYLTEST.ZYL_logfiles WHERE flags = 2 AND "
                                 "session_tag = " + std::to_string(ctx->log_session_tag);
    std::vector<int32_t> ids;
    // The ids are distinct multiples of 3, from 3 to 480, so a SELECT DISTINCT over a stored list
    // returns as many rows as ids were passed.
    for (int32_t i = 1; i <= 160; ++i)
        ids.push_back(i * 3);

    Text short_list;
    formatter_calls = 0;
    ASSERT_EQ(DB_state_list_string(ctx, ids.data(), 149, decimal_list, &short_list.text), 0);
    EXPECT_EQ(formatter_calls, 1);
    EXPECT_EQ(std::strncmp(short_list.text, "3,6,9,", 6), 0);
    // At 149 ids the formatter produced the whole text and no logfile was made.
    EXPECT_EQ(rows_of(logfiles), 0);

    // Kept as a bare pointer because it goes back to DB_state_list_string_free, which also has to
    // remove the logfile.
    char* first = nullptr;
    ASSERT_EQ(DB_state_list_string(ctx, ids.data(), 150, decimal_list, &first), 0)
        << DB_instance_get_xerr(ctx).err_msg1;
    EXPECT_EQ(formatter_calls, 1) << "a long list does not use the formatter";
    const std::string data = "ZYLTEST.ZYL_logfile_data";
    EXPECT_EQ(std::string(first), "SELECT DISTINCT zyl_row_id FROM " + data + " WHERE " + data +
                                      ".logfile_data_id = " +
                                      std::to_string(ctx->state_list_logfile.logfile_data_id));
    // Running the text shows that the 150 ids were really stored, not just that the SELECT is well
    // formed.
    EXPECT_EQ(rows_of(first), 150);
    EXPECT_EQ(rows_of(logfiles), 1);

    char* second = nullptr;
    // The context holds a single state-list logfile, so a second long list replaces the first. A
    // caller must finish with one long list's text before asking for another.
    ASSERT_EQ(DB_state_list_string(ctx, ids.data(), 160, decimal_list, &second), 0);
    EXPECT_EQ(rows_of(logfiles), 1) << "the first list's logfile went";
    EXPECT_EQ(rows_of(first), 0) << "the first text selects nothing now";
    EXPECT_EQ(rows_of(second), 160);

    // The text passed is the outdated first one, yet the live logfile of the second list is
    // removed.
    EXPECT_EQ(DB_state_list_string_free(ctx, first), 0);
    EXPECT_EQ(rows_of(logfiles), 0) << "one logfile: its free goes with any text";
    EXPECT_EQ(ctx->state_list_logfile_exists, 0);
    // With the logfile already gone, freeing the second text still succeeds, and so does freeing
    // null.
    EXPECT_EQ(DB_state_list_string_free(ctx, second), 0);
    EXPECT_EQ(DB_state_list_string_free(ctx, nullptr), 0);
    EXPECT_EQ(DB_log_end(ctx), 0);
}

TEST_F(ListsPg, TheFormattersFailureComesBack)
{
    // Two ids are few enough for the formatter path. The formatter's own code must come back
    // unchanged, with no text handed out.
    const int32_t ids[] = {1, -2};
    Text t;
    EXPECT_EQ(DB_state_list_string(
                  ctx_.get(), ids, 2,
                  [](const int32_t*, int32_t, char**) -> int { return -181; }, &t.text),
              -181);
    EXPECT_EQ(t.text, nullptr);
}

}  // namespace
