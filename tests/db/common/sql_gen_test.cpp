/*
 * tests/db/common/sql_gen_test.cpp
 *    The shared versioned read texts on a library's part of the test's own (its names of the
 *    versioning tables and logfile table, its current user), without a database: every kind
 *    from 2 to 11 names the tables only through the library's part, writes no tuple NOT IN
 *    and no hint; a where clause keeps a literal and a quoted name that hold the table's
 *    name while its references move to the alias.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <strings.h>

#include "db/common/sql_gen.h"
#include "db/interface/dbinstance_io.h"
#include "vx_codes.h"

/* ---- the library's part, as a library with its own names would give it ---- */

/* The context is the archive's opaque pointer: this library's is a word it never reads. */
int context_word = 0;
DB_CONTEXT* const kContext = reinterpret_cast<DB_CONTEXT*>(&context_word);

int DB_instance_get_current_user(DB_CONTEXT* ctx, char* name)
{
    std::strcpy(name, ctx == kContext ? "TESTER" : "");
    return 0;
}

DB_VERSIONING_TABLES db_versioning_tables(DB_CONTEXT* ctx, const char* base, int32_t id)
{
    std::string database, owner;
    db_table_name_parts(ctx, base, &database, &owner);
    const std::string n = std::to_string(id);
    return {owner + ".adds_" + n, owner + ".dels_" + n, owner + ".eqv_" + n};
}

std::string db_filter_logfile_data_table(DB_CONTEXT* ctx, const LOGFILE* logfile)
{
    std::string database, owner;
    db_table_name_parts(ctx, logfile->logfile_name, &database, &owner);
    return owner + ".log_ids";
}

bool db_versioned_same_column(DB_CONTEXT*, const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

namespace {

std::string build(DB_CONTEXT* ctx, STATE_FILTER* f, const char* table, int32_t* count)
{
    char* text = nullptr;
    const int rc = db_make_version_filter(ctx, f, table, 0, 0, 0, &text, count);
    EXPECT_EQ(rc, 0) << "kind " << f->kind;
    std::string out = text != nullptr ? text : "";
    std::free(text);
    return out;
}

TEST(SharedVersionFilter, EveryKindReadsTheLibrarysTablesWithoutTupleNotIn)
{
    DB_CONTEXT* ctx = kContext;
    char c1[] = "OBJECTID", c2[] = "VAL", c3[] = "ZYL_STATE_ID";
    char* columns[] = {c1, c2, c3};
    STATE_FILTER_ENTRY entry{};
    std::strcpy(entry.table_name, "roads"); /* the current user's */
    entry.registration_id = 7;
    std::strcpy(entry.rowid_column, "OBJECTID");
    std::strcpy(entry.alias, "V__7");
    entry.num_columns = 3;
    entry.columns = columns;
    LOGFILE logfile{};
    std::strcpy(logfile.logfile_name, "OTHER.trips");
    logfile.logfile_data_id = 12;
    char l1[] = "0,3,5", l2[] = "0,3,6", s1[] = "5", s2[] = "6";
    for (const bool with_log : {false, true})
        for (int32_t kind = 2; kind <= 11; ++kind) {
            SCOPED_TRACE("kind " + std::to_string(kind) + (with_log ? " logfile" : ""));
            STATE_FILTER f{};
            f.kind = kind;
            f.state_id = 5;
            f.second_state_id = 6;
            f.lineage = l1;
            f.second_lineage = l2;
            f.first_own_part = s1;
            f.second_own_part = s2;
            f.entries = &entry;
            f.num_entries = 1;
            f.logfile = with_log ? &logfile : nullptr;
            int32_t count = -1;
            const std::string sql = build(ctx, &f, "roads", &count);
            EXPECT_NE(sql.find("TESTER.adds_7"), std::string::npos) << sql;
            EXPECT_EQ(sql.rfind(") V__7"), sql.size() - 6) << sql; /* one derived table */
            /* no tuple NOT IN, no hint, no outer-join mark */
            EXPECT_FALSE(std::regex_search(sql, std::regex("NOT\\s+IN", std::regex::icase)))
                << sql;
            EXPECT_EQ(sql.find("/*"), std::string::npos) << sql;
            EXPECT_EQ(sql.find("(+)"), std::string::npos) << sql;
            /* the versioning tables come from the library's part alone */
            const std::regex table("\\b[A-Za-z_]+\\.([AaDdEe][0-9]+)\\b");
            EXPECT_FALSE(std::regex_search(sql, table)) << sql;
            const bool deletes = sql.find("TESTER.dels_7") != std::string::npos;
            EXPECT_EQ(deletes, kind != 10) << sql;
            /* the base branch yields state 0 under the state column's name */
            if (kind == 2 || kind == 3) {
                EXPECT_NE(sql.find("0 ZYL_STATE_ID"), std::string::npos) << sql;
            }
            /* the logfile restricts every kind that reads rows but the trim, through the
             * library's table */
            const bool logged = sql.find("OTHER.log_ids") != std::string::npos;
            EXPECT_EQ(logged, with_log && kind != 10 && kind != 11) << sql;
            EXPECT_GE(count, kind == 10 ? 0 : 1);
        }
}

TEST(SharedVersionFilter, AWhereClauseKeepsLiteralsAndQuotedNamesThatHoldTheColumn)
{
    DB_CONTEXT* ctx = kContext;
    const std::vector<std::pair<const char*, const char*>> cases = {
        /* the column's reference inside a literal is text, not a reference */
        {"roads.name = 'roads.name' AND roads.val > 2",
         "V__7.name = 'roads.name' AND V__7.val > 2"},
        {"roads.name LIKE 'x'' roads.val' OR \"roads.val\" = 1",
         "V__7.name LIKE 'x'' roads.val' OR \"roads.val\" = 1"},
        {"tester.roads.val = 1 AND myroads.val = 2", "V__7.val = 1 AND myroads.val = 2"},
    };
    for (const auto& [in, out] : cases) {
        std::string sql = in;
        for (const std::string& form : db_table_reference_forms(ctx, "roads"))
            sql = db_sql_rewrite_table_reference(sql, form, "V__7");
        EXPECT_EQ(sql, out) << in;
    }
    /* the forms: as given, owner.table with the current user, longest first */
    const std::vector<std::string> forms = db_table_reference_forms(ctx, "roads");
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[0], "TESTER.roads");
    EXPECT_EQ(forms[1], "roads");
}

}  // namespace
