/*
 * tests/db/sqlserver/dblayer_config_clause_test.cpp
 *    Storage clauses of DBTUNE values, without a database.
 *
 *    Grammar:      the stored form accepted, per table or index kind; everything that could
 *                  carry other SQL refused.
 *    Builders:     the one stored form written for CREATE TABLE, CREATE INDEX and a key.
 *    Translation:  SQL Server clauses of older files brought to the stored form or refused.
 *    Old words:    the clause slots of the oldest single words.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dblayer_config_params.h"

namespace {

// A clause has two optional parts, WITH (...) and then TABLESPACE name, so the empty string is a
// valid stored value too.
TEST(DbtuneClauseGrammar, StoredFormsAreAccepted)
{
    // Keywords and option names match in either case, blanks around the parentheses and the equals
    // sign are free, and 100 is the highest fillfactor. A tablespace name may hold digits, an
    // underscore and a dollar sign after its first letter.
    for (const char* ok : {"", "TABLESPACE ts", "WITH (fillfactor = 75)", "WITH (fillfactor=75)",
                           "with ( FILLFACTOR = 100 ) tablespace Ts_1$",
                           "WITH (fillfactor = 50, autovacuum_enabled = off) TABLESPACE pg_default",
                           "WITH (toast_tuple_target = 4096, parallel_workers = 2)"})
        EXPECT_EQ(db_storage_clause_check(ok, DbClauseKind::kTable), 0) << ok;
    // The index kind takes deduplicate_items, which the table kind refuses further down. A
    // tablespace alone is valid for both kinds.
    for (const char* ok : {"WITH (fillfactor = 90, deduplicate_items = true) TABLESPACE ix",
                           "TABLESPACE ix"})
        EXPECT_EQ(db_storage_clause_check(ok, DbClauseKind::kIndex), 0) << ok;
}

// The check runs with kAny, so every refusal here comes from the grammar itself and not from an
// option that belongs to the other kind.
TEST(DbtuneClauseGrammar, AnythingElseIsRefused)
{
    // Several entries sit just outside a rule. Fillfactor 9 and 101 frame the accepted range 10 to
    // 100, and 7500000000 no longer fits 32 bits, so it must not wrap into a valid number.
    // TABLESPACE before WITH is the wrong order, and USING INDEX TABLESPACE is a form the builder
    // writes for keys but that may not be stored.
    const char* bad[] = {
        "TABLESPACE ts; DROP TABLE x", "TABLESPACE ts -- x", "TABLESPACE \"ts\"",
        "TABLESPACE ts, other", "WITH (fillfactor = 75); SELECT 1", "WITH (a='b')",
        "WITH (fillfactor = 9)", "WITH (fillfactor = 101)", "WITH (fillfactor = 75, fillfactor = 80)",
        "WITH (fillfactor)", "WITH fillfactor = 75", "WITH (oids = true)", "TABLESPACE",
        "TABLESPACE 1ts", "TABLESPACE ts WITH (fillfactor = 70)", "USING INDEX TABLESPACE ts",
        "ON fg", "WITH (fillfactor = 7500000000)", "TABLESPACE ts\nDROP", "(", "WITH ()",
        "TABLESPACE ÄÖ"};
    for (const char* b : bad)
        EXPECT_EQ(db_storage_clause_check(b, DbClauseKind::kAny), -66) << b;
    // 64 letters are one more than the 63 bytes PostgreSQL keeps of an identifier. A longer name
    // would be cut by the server, so it is refused here.
    std::string long_name = "TABLESPACE " + std::string(64, 'a');
    EXPECT_EQ(db_storage_clause_check(long_name.c_str(), DbClauseKind::kTable), -66);
    // options of the other kind
    EXPECT_EQ(db_storage_clause_check("WITH (deduplicate_items = on)", DbClauseKind::kTable), -66);
    // The value 200 is a legal toast_tuple_target, so it is the index kind that causes the
    // refusal.
    EXPECT_EQ(db_storage_clause_check("WITH (toast_tuple_target = 200)", DbClauseKind::kIndex), -66);
}

// The stored text is the same for all positions; only the key position rewrites it, because
// PostgreSQL wants USING INDEX before the tablespace of a constraint.
TEST(DbtuneClauseBuilders, OneStoredFormForEachPosition)
{
    struct Case {
        const char* stored;
        DbClausePosition position;
        const char* written;
    };
    // The table and index positions return the clause as stored, while the constraint position
    // puts USING INDEX between the options and the tablespace. Outer blanks are dropped, but
    // spacing inside the options stays: fillfactor=75 comes back without blanks. Without a
    // tablespace no USING INDEX is written.
    const Case cases[] = {
        {"WITH (fillfactor = 80) TABLESPACE t", DB_CLAUSE_TABLE, "WITH (fillfactor = 80) TABLESPACE t"},
        {"WITH (fillfactor = 80) TABLESPACE t", DB_CLAUSE_INDEX, "WITH (fillfactor = 80) TABLESPACE t"},
        {"WITH (fillfactor = 80) TABLESPACE t", DB_CLAUSE_CONSTRAINT,
         "WITH (fillfactor = 80) USING INDEX TABLESPACE t"},
        {"  TABLESPACE t ", DB_CLAUSE_CONSTRAINT, "USING INDEX TABLESPACE t"},
        {"WITH (fillfactor=75)", DB_CLAUSE_CONSTRAINT, "WITH (fillfactor=75)"},
        {"", DB_CLAUSE_TABLE, ""},
    };
    for (const Case& c : cases) {
        // The old content shows that the builder replaces the string and does not append to it;
        // the empty clause must leave it empty.
        std::string out = "junk";
        EXPECT_EQ(db_storage_clause_build(c.stored, c.position, &out), 0) << c.stored;
        EXPECT_EQ(out, c.written) << c.stored;
    }
    std::string out = "junk";
    // A refused clause empties the output, so a caller that overlooks the code cannot paste old or
    // rejected text into its DDL.
    EXPECT_EQ(db_storage_clause_build("TABLESPACE t; DROP TABLE x", DB_CLAUSE_TABLE, &out), -66);
    EXPECT_EQ(out, "");
    EXPECT_EQ(db_storage_clause_build("WITH (deduplicate_items = on)", DB_CLAUSE_TABLE, &out), -66);
    // A key is backed by an index, so the constraint position accepts the index option that the
    // table position has just refused.
    EXPECT_EQ(db_storage_clause_build("WITH (deduplicate_items = on)", DB_CLAUSE_CONSTRAINT, &out), 0);
    EXPECT_EQ(db_storage_clause_build("x", DB_CLAUSE_TABLE, nullptr), -65);
}

// Two clauses end up in one CREATE TABLE: b_index_user after the primary key in its key form, and
// b_storage behind the closing parenthesis in its table form.
TEST(DbtuneClauseBuilders, SystemTablesWriteTheKeyFormAfterTheirKeys)
{
    DB_SYSTEM_TABLE_STORAGE s;
    std::memset(&s, 0, sizeof s);
    s.score = 100;
    std::strcpy(s.b_index_user, "WITH (fillfactor = 60) TABLESPACE ix");
    std::strcpy(s.b_storage, "WITH (fillfactor = 90) TABLESPACE tb");
    std::string ddl;
    ASSERT_EQ(db_system_table_ddl(DB_SYSTAB_LOCATORS, "zyl", &s, &ddl), 0);
    EXPECT_NE(ddl.find("PRIMARY KEY (locator_id) WITH (fillfactor = 60) USING INDEX TABLESPACE ix"),
              std::string::npos) << ddl;
    // 38 is the length of the expected ending, from the closing parenthesis to the last letter of
    // tb. Change both together.
    EXPECT_EQ(ddl.substr(ddl.size() - 38), ") WITH (fillfactor = 90) TABLESPACE tb");
    std::strcpy(s.b_index_user, "USING INDEX TABLESPACE ix");  // not the stored form
    EXPECT_EQ(db_system_table_ddl(DB_SYSTAB_LOCATORS, "zyl", &s, &ddl), -66);
    // This check answers true or false instead of 0 or -66, and it takes no kind, so an index
    // option passes.
    EXPECT_FALSE(db_check_storage_clause("WITH (fillfactor = 75) {{ADMIN}}"));
    EXPECT_TRUE(db_check_storage_clause("WITH (deduplicate_items = off)"));
}

// The kind decides which options a value may hold. Names are compared without case, and a name
// that carries no clause gives kNone, as does an unknown one.
TEST(DbtuneClauseKinds, ByParameterName)
{
    EXPECT_EQ(db_dbtune_clause_kind("B_STORAGE"), DbClauseKind::kTable);
    EXPECT_EQ(db_dbtune_clause_kind("states_table"), DbClauseKind::kTable);
    EXPECT_EQ(db_dbtune_clause_kind("LF_INDEX_NAME"), DbClauseKind::kIndex);
    EXPECT_EQ(db_dbtune_clause_kind("F_INDEX_1"), DbClauseKind::kIndex);
    for (const char* none : {"COMMENT", "UI_TEXT", "F_CLUSTER_FID", "F_STORE", "NOPE"})
        EXPECT_EQ(db_dbtune_clause_kind(none), DbClauseKind::kNone) << none;
}

// Each case gives the value as an older file holds it, the form to store and the number of
// warnings. A warning stands for something changed or dropped; a pure respelling gives none.
TEST(DbtuneClauseTranslation, SqlServerClausesBecomeTheStoredForm)
{
    struct Case {
        const char* param;
        const char* value;
        const char* stored;
        size_t warnings;
    };
    // For " ON fg1 TEXTIMAGE_ON fg2" the filegroup becomes a tablespace and the text filegroup is
    // dropped, which makes two warnings. ON [PRIMARY] leaves no clause at all. PAD_INDEX is
    // dropped, and a fillfactor of 5 is raised to the minimum of 10, again two warnings.
    // Fillfactor 0 removes the option. COMMENT and F_CLUSTER_FID carry no clause, so their text
    // passes apart from trailing blanks.
    const Case cases[] = {
        {"F_STORAGE", " ON fg1 TEXTIMAGE_ON fg2", "TABLESPACE fg1", 2},
        {"F_STORAGE", " TEXTIMAGE_ON fg2", "", 1},
        {"B_STORAGE", "ON [PRIMARY]", "", 1},
        {"B_STORAGE", "ON [fg_2]", "TABLESPACE fg_2", 1},
        {"F_INDEX_FID", "WITH FILLFACTOR = 80 ON fg3", "WITH (fillfactor = 80) TABLESPACE fg3", 1},
        {"F_INDEX_FID", "WITH FILLFACTOR = 75", "WITH (fillfactor = 75)", 0},
        {"LF_INDEX_ID", "WITH FILLFACTOR=75", "WITH (fillfactor=75)", 0},
        {"S_INDEX_ALL", "WITH PAD_INDEX, FILLFACTOR = 90", "WITH (fillfactor = 90)", 1},
        {"S_INDEX_ALL", "WITH (PAD_INDEX = ON, FILLFACTOR = 5)", "WITH (fillfactor = 10)", 2},
        {"S_INDEX_ALL", "WITH FILLFACTOR = 0", "", 1},
        {"A_INDEX_USER", "USING INDEX TABLESPACE ix", "TABLESPACE ix", 1},
        {"A_INDEX_USER", "WITH (fillfactor = 70) TABLESPACE ix", "WITH (fillfactor = 70) TABLESPACE ix", 0},
        {"A_STORAGE", "   ", "", 0},
        {"COMMENT", "free text; with 'quotes'  ", "free text; with 'quotes'", 0},
        {"F_CLUSTER_FID", "1", "1", 0},
    };
    for (const Case& c : cases) {
        std::string out;
        std::vector<std::string> warnings;
        ASSERT_EQ(db_dbtune_translate_value(c.param, c.value, &out, &warnings), 0) << c.value;
        EXPECT_EQ(out, c.stored) << c.value;
        EXPECT_EQ(warnings.size(), c.warnings) << c.value;
        DbClauseKind kind = db_dbtune_clause_kind(c.param);
        if (kind != DbClauseKind::kNone) {  // what is stored passes the grammar
            EXPECT_EQ(db_storage_clause_check(out.c_str(), kind), 0) << out;
        }
    }
}

TEST(DbtuneClauseTranslation, WhatHasNoCounterpartIsRefused)
{
    // A fillfactor that is too low is raised, but 101 is refused. B_STORAGE is a table parameter,
    // so deduplicate_items fails by its kind. The null argument shows that the warning list is
    // optional.
    for (const char* bad : {"ON ps_scheme(col)", "ON fg1 ON fg2", "TABLESPACE a ON b",
                            "WITH FILLFACTOR = 101", "WITH FILLFACTOR = x", "CLUSTERED",
                            "ON fg; DROP TABLE t", "WITH (DATA_COMPRESSION = PAGE) ON [a b]",
                            "WITH (deduplicate_items = on)", "ON [unclosed"}) {
        std::string out;
        EXPECT_EQ(db_dbtune_translate_value("B_STORAGE", bad, &out, nullptr), -66) << bad;
    }
}

// The old words hold bare filegroup names and fill factors. They are assembled into SQL Server
// clauses of the same spelling that the translation cases take as input.
TEST(DbtuneOldClauses, SlotsOfTheSingleWords)
{
    auto layer = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    db_layer_storage_config_clear(layer.get());
    char slots[DB_OLD_LAYER_SLOTS][DB_OLD_CLAUSE_SIZE];
    ASSERT_EQ(db_dbtune_old_layer_clauses(layer.get(), slots), 0);
    for (auto& s : slots)
        EXPECT_STREQ(s, "");

    // Words that share a slot are joined: f_store and p_store fill slot 0, s_ix1_fill and
    // s_ix1_store slot 7. Slots 2, 5 and 6 stay empty because none of their words is set.
    std::strcpy(layer->f_store, "fg1");
    std::strcpy(layer->p_store, "fg2");
    std::strcpy(layer->f_ix1_store, "fg3");
    std::strcpy(layer->a_store, "fga");
    std::strcpy(layer->a_ix_fill, "70");
    std::strcpy(layer->s_ix1_fill, "80");
    std::strcpy(layer->s_ix1_store, "fgs");
    // 31 characters are the longest old word the reader accepts, and the slot must hold it whole
    // behind " ON ".
    std::strcpy(layer->s_ix2_store, std::string(31, 'w').c_str());
    db_dbtune_old_layer_clauses(layer.get(), slots);
    EXPECT_STREQ(slots[0], " ON fg1 TEXTIMAGE_ON fg2");
    EXPECT_STREQ(slots[1], " ON fg3");
    EXPECT_STREQ(slots[2], "");
    EXPECT_STREQ(slots[3], " ON fga");
    EXPECT_STREQ(slots[4], "WITH FILLFACTOR = 70");
    EXPECT_STREQ(slots[5], "");
    EXPECT_STREQ(slots[6], "");
    EXPECT_STREQ(slots[7], "WITH FILLFACTOR = 80 ON fgs");
    EXPECT_EQ(std::string(slots[8]), " ON " + std::string(31, 'w'));
    // With f_store empty, the TEXTIMAGE_ON part must stand alone without a dangling ON.
    layer->f_store[0] = '\0';
    db_dbtune_old_layer_clauses(layer.get(), slots);
    EXPECT_STREQ(slots[0], " TEXTIMAGE_ON fg2");

    auto log = std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
    db_logfile_storage_config_clear(log.get());
    std::strcpy(log->lf_store, "l1");
    std::strcpy(log->ld_store, "l2");
    std::strcpy(log->ld_ix1_fill, "60");
    std::strcpy(log->ld_ix2_store, "l3");
    char lslots[DB_OLD_LOGFILE_SLOTS][DB_OLD_CLAUSE_SIZE];
    ASSERT_EQ(db_dbtune_old_logfile_clauses(log.get(), lslots), 0);
    EXPECT_STREQ(lslots[0], " ON l1");
    EXPECT_STREQ(lslots[1], "");
    EXPECT_STREQ(lslots[3], " ON l2");
    EXPECT_STREQ(lslots[4], "WITH FILLFACTOR = 60");
    EXPECT_STREQ(lslots[5], " ON l3");
}

// The totals pin the parameter table: adding, removing or reclassifying a name means changing them
// here. 62 quoted and 35 plain out of 123 leave at least 26 names in neither list.
TEST(DbtuneParams, KindsAndLists)
{
    size_t n = 0;
    const DbtuneParam* all = db_dbtune_params(&n);
    ASSERT_EQ(n, 123u);
    int quoted = 0, plain = 0;
    for (size_t i = 0; i < n; ++i) {
        quoted += db_dbtune_is_quoted_param(all[i].name);
        plain += db_dbtune_is_plain_param(all[i].name);
        EXPECT_EQ(db_dbtuneFile_isParamName(all[i].name), 1);
    }
    EXPECT_EQ(quoted, 62);
    EXPECT_EQ(plain, 35);
    // END counts as a parameter name although it only closes a keyword's lines. The comparison
    // covers the whole name, so ENDX is not one.
    EXPECT_EQ(db_dbtuneFile_isParamName("end"), 1);
    EXPECT_EQ(db_dbtuneFile_isParamName("ENDX"), 0);
    EXPECT_EQ(db_dbtune_is_plain_param("b_cluster_user"), 1);
    EXPECT_EQ(db_dbtune_is_plain_param("B_CLUSTER_SHAPE"), 0);
    EXPECT_EQ(db_dbtune_is_quoted_param("UI_TEXT"), 1);
    EXPECT_EQ(db_dbtune_is_quoted_param("A_IX_CLUSTER"), 0);
}

}  // namespace
