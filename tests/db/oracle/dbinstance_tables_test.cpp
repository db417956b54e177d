/*
 * tests/db/oracle/dbinstance_tables_test.cpp
 *    The statements of the catalogue tables without a database: where the storage record's
 *    clauses go (and when they do not), the keys and references in the admin schema, and
 *    clauses outside the grammar refused before any statement exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/oracle/dbinstance_tables.h"
#include "vx_codes.h"

namespace {

// Builds the record the statement maker reads: a score and four clause fields. snprintf cuts each
// text to its field and terminates it, and the two arguments left out by most callers become empty
// strings, which count as no clause.
DB_SYSTEM_TABLE_STORAGE storage(int16_t score, const char* table, const char* index,
                                const char* modified_table = "", const char* modified_index = "")
{
    // Value-initialised, so the fields this helper does not set are zero bytes rather than stack
    // contents.
    DB_SYSTEM_TABLE_STORAGE s{};
    s.score = score;
    std::snprintf(s.b_storage, sizeof s.b_storage, "%s", table);
    std::snprintf(s.b_index_user, sizeof s.b_index_user, "%s", index);
    std::snprintf(s.mvtables_modified_table, sizeof s.mvtables_modified_table, "%s",
                  modified_table);
    std::snprintf(s.mvtables_modified_index, sizeof s.mvtables_modified_index, "%s",
                  modified_index);
    return s;
}

// Runs the generator for the admin schema "zadm" and hands back its statements. The check is an
// EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function that
// returns one; after a failure the caller still gets whatever the vector holds.
std::vector<std::string> ddl(DbCatalogueTable t, const DB_SYSTEM_TABLE_STORAGE* s)
{
    std::vector<std::string> out;
    EXPECT_EQ(db_catalogue_table_ddl(t, "zadm", s, &out), 0);
    return out;
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches would count too. A
    // text without the part gives 0.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(OraCatalogueDdl, EveryTableIsMadeAndReferencedInTheAdminSchema)
{
    for (int t = 0; t < DB_CAT_COUNT; ++t) {
        const auto table = static_cast<DbCatalogueTable>(t);
        const std::vector<std::string> sql = ddl(table, nullptr);
        ASSERT_FALSE(sql.empty());
        // rfind with a start of 0 can match at the first character only, which makes this a
        // starts-with test: the table name has to carry the schema at the very head of the first
        // statement.
        EXPECT_EQ(sql[0].rfind(
                      std::string("CREATE TABLE zadm.") + db_catalogue_table_name(table) + " (", 0),
                  0u)
            << sql[0];
        for (const std::string& s : sql) {
            EXPECT_EQ(s.find("{{"), std::string::npos) << s;
            /* every reference names the spatial references table in the admin schema */
            EXPECT_EQ(count_of(s, "REFERENCES "), count_of(s, "REFERENCES zadm.spatial_references"))
                << s;
        }
    }
    // The modified table has no key clause, so its index is a second statement. The index name
    // carries no schema, because PostgreSQL puts an index in the schema of its table.
    EXPECT_EQ(ddl(DB_CAT_MVTABLES_MODIFIED, nullptr).size(), 2u);
    EXPECT_EQ(ddl(DB_CAT_MVTABLES_MODIFIED, nullptr)[1],
              "CREATE INDEX mvtables_modified_ix ON zadm.mvtables_modified (state_id, "
              "registration_id)");
}

// Compares only the tail of the CREATE TABLE of layers, from the first key to the end, since that
// is where all storage clauses land.
TEST(OraCatalogueDdl, ClausesGoWhereTheKeywordWasFoundAndTheClauseIsSet)
{
    struct Case {
        const char* what;
        DB_SYSTEM_TABLE_STORAGE s;
        const char* table_clause; /* after the closing parenthesis, or "" */
        const char* key_clause;   /* after each key of layers, or "" */
    };
    // Scores 99 and 100 sit on both sides of the limit: at 99 two valid clauses are ignored, at
    // 100 they are written. In the last case the blank index tablespace form is rewritten, because
    // PostgreSQL takes the tablespace of a constraint's index only as USING INDEX TABLESPACE.
    const Case cases[] = {
        {"score below 100: none even where set",
         storage(99, "WITH (fillfactor = 70)", "WITH (fillfactor = 60)"), "", ""},
        {"table clause set, index clause empty", storage(100, "WITH (fillfactor = 70)", ""),
         " WITH (fillfactor = 70)", ""},
        {"both set", storage(100, "TABLESPACE pg_default", "WITH (fillfactor = 60)"),
         " TABLESPACE pg_default", " WITH (fillfactor = 60)"},
        {"a key's tablespace is its index's",
         storage(100, "", "WITH (fillfactor = 60) TABLESPACE pg_default"), "",
         " WITH (fillfactor = 60) USING INDEX TABLESPACE pg_default"},
    };
    for (const Case& c : cases) {
        const std::string sql = ddl(DB_CAT_LAYERS, &c.s)[0];
        // The key clause is expected twice, once behind each constraint, and the table clause
        // once, behind the closing parenthesis. The clauses in the cases bring their own leading
        // blank, so an empty one leaves no stray space.
        const std::string keys = std::string("CONSTRAINT layers_uk UNIQUE (layer_id)") +
                                 c.key_clause +
                                 ", CONSTRAINT layers_pk PRIMARY KEY (owner, table_name, "
                                 "spatial_column)" +
                                 c.key_clause + ")" + c.table_clause;
        // The sizes are unsigned, so without the min a statement shorter than the expected tail
        // would wrap the start position and make substr throw. With it the whole statement is
        // compared and printed.
        EXPECT_EQ(sql.substr(sql.size() - std::min(sql.size(), keys.size())), keys)
            << c.what << ": " << sql;
        /* the foreign key takes no clause */
        EXPECT_NE(sql.find("spatial_references (srid), CONSTRAINT layers_uk"), std::string::npos)
            << c.what;
    }
}

TEST(OraCatalogueDdl, TheModifiedTableTakesItsOwnPairOfClauses)
{
    // Four different fill factors, so a clause taken from the wrong field shows in the text: 70
    // and 60 belong to the ordinary pair, 50 and 40 to the modified table.
    const DB_SYSTEM_TABLE_STORAGE s =
        storage(100, "WITH (fillfactor = 70)", "WITH (fillfactor = 60)", "WITH (fillfactor = 50)",
                "WITH (fillfactor = 40)");
    const std::vector<std::string> sql = ddl(DB_CAT_MVTABLES_MODIFIED, &s);
    ASSERT_EQ(sql.size(), 2u);
    EXPECT_EQ(sql[0], "CREATE TABLE zadm.mvtables_modified (state_id integer NOT NULL, "
                      "registration_id integer NOT NULL) WITH (fillfactor = 50)");
    EXPECT_EQ(sql[1], "CREATE INDEX mvtables_modified_ix ON zadm.mvtables_modified (state_id, "
                      "registration_id) WITH (fillfactor = 40)");
    /* the release table takes the table clause and has no key */
    const std::string release = ddl(DB_CAT_RELEASE, &s)[0];
    EXPECT_EQ(release, "CREATE TABLE zadm.version (major integer NOT NULL, minor integer NOT "
                       "NULL, bugfix integer NOT NULL, description varchar(96) NOT NULL, "
                       "release integer NOT NULL) WITH (fillfactor = 70)");
}

TEST(OraCatalogueDdl, AClauseOutsideTheGrammarMakesNoStatement)
{
    const char* const bad[] = {"WITH (fillfactor = 70); DROP TABLE zadm.layers",
                               "PCTFREE 5 INITRANS 1 STORAGE (INITIAL 40K)",
                               "TABLESPACE \"x\" -- comment", "WITH (oids = true)"};
    for (const char* clause : bad) {
        // Tries each bad clause in each of the four fields, the other three being empty. The
        // list's records live until the loop ends, so the reference stays valid.
        for (const DB_SYSTEM_TABLE_STORAGE& s :
             {storage(100, clause, ""), storage(100, "", clause), storage(100, "", "", clause, ""),
              storage(100, "", "", "", clause)}) {
            // A vector that already holds something shows that a refusal neither clears nor
            // extends the caller's output.
            std::vector<std::string> out{"left"};
            // Picks a table that uses the field under test. The first two records fill b_storage
            // or b_index_user and go to locators; the last two leave both empty and go to the
            // modified table.
            const DbCatalogueTable t =
                s.b_storage[0] || s.b_index_user[0] ? DB_CAT_LOCATORS : DB_CAT_MVTABLES_MODIFIED;
            EXPECT_EQ(db_catalogue_table_ddl(t, "zadm", &s, &out), VX_INVALID_PARAM_VALUE)
                << clause;
            EXPECT_EQ(out, std::vector<std::string>{"left"});
        }
        /* a clause of a record whose keyword was not found is not read at all */
        const DB_SYSTEM_TABLE_STORAGE unread = storage(0, clause, clause, clause, clause);
        std::vector<std::string> out;
        EXPECT_EQ(db_catalogue_table_ddl(DB_CAT_LOCATORS, "zadm", &unread, &out), 0);
    }
}

TEST(OraCatalogueDdl, BadArgumentsAreRefused)
{
    std::vector<std::string> out;
    // DB_CAT_COUNT is one past the last table and -1 one before the first, so both ends of the
    // range are tried. Further down, an empty schema name is a bad value while a null one is a bad
    // pointer, and the two have different codes.
    EXPECT_EQ(db_catalogue_table_ddl(DB_CAT_COUNT, "zadm", nullptr, &out), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_catalogue_table_ddl(static_cast<DbCatalogueTable>(-1), "zadm", nullptr, &out),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_catalogue_table_ddl(DB_CAT_LAYERS, "", nullptr, &out), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_catalogue_table_ddl(DB_CAT_LAYERS, nullptr, nullptr, &out), VX_INVALID_POINTER);
    EXPECT_EQ(db_catalogue_table_ddl(DB_CAT_LAYERS, "zadm", nullptr, nullptr), VX_INVALID_POINTER);
    // The name lookup has no error code to return, so a value outside the range answers null.
    EXPECT_EQ(db_catalogue_table_name(DB_CAT_COUNT), nullptr);
    /* a clause filling its whole field without a terminator is read within the field */
    DB_SYSTEM_TABLE_STORAGE s = storage(100, "", "");
    // Overwrites the terminator as well, so nothing inside the field ends the string.
    std::memset(s.b_storage, 'x', sizeof s.b_storage);
    EXPECT_EQ(db_catalogue_table_ddl(DB_CAT_LAYERS, "zadm", &s, &out), VX_INVALID_PARAM_VALUE);
}

} // namespace
