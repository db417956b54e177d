/*
 * tests/db/sqlserver/dblayer_config_test.cpp
 *    The keyword readers on rows already selected, without a database.
 *
 *    Layer:    score, gaps from DEFAULTS and from the built-in values, numbers, the four
 *              tables' cluster rules, DATA_DICTIONARY clauses, a prefix is no keyword.
 *    Logfile:  gaps from LOGFILE_DEFAULTS and the data and list tables' cluster rules.
 *    Raster:   -313 for a keyword without rows of its own, the band keys' rule.
 *    System:   the system-table record from a layer record, clauses in the stored form.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlserver/dblayer_config.h"

namespace {

using Rows = std::vector<DbtuneTableRow>;

// A null value leaves the optional empty, so the row stands for a NULL config string; building a
// string from a null pointer would be undefined.
DbtuneTableRow row(const char* keyword, const char* name, const char* value) {
    DbtuneTableRow r{keyword, name, std::nullopt};
    if (value != nullptr)
        r.value = value;
    return r;
}

// Without rc the read has to succeed and a failure is recorded here; a test that awaits a failure
// passes rc and judges the code itself. The check is an EXPECT because an ASSERT cannot be used in
// a function that returns a value.
std::unique_ptr<DB_LAYER_STORAGE_CONFIG> layer(const Rows& rows, const char* keyword, int* rc = nullptr) {
    auto c = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    int r = db_layer_config_from_rows(rows, keyword, c.get());
    if (rc != nullptr)
        *rc = r;
    else
        EXPECT_EQ(r, 0);
    return c;
}

TEST(DbtuneLayerReader, NoRowsLeavesTheStartingRecord)
{
    auto c = layer({}, "K");
    EXPECT_EQ(c->score, 0);
    // The reader's own starting value is -1, although the plain clear function leaves this field
    // 0. The cluster switches start at -1 as well, which means "not chosen yet", as opposed to 0,
    // chosen off.
    EXPECT_EQ(c->num_default_cursors, -1);
    EXPECT_EQ(c->f_cluster_fid, -1);
    EXPECT_EQ(c->b_text_in_row, 0);
    EXPECT_STREQ(c->states_index, "");
}

TEST(DbtuneLayerReader, BuiltInValuesWithoutDefaultsRows)
{
    // The keyword is asked for in lower case and still finds the rows of "K". One row of its own
    // makes the score 100.
    auto c = layer({row("K", "F_STORAGE", "TABLESPACE f")}, "k");
    EXPECT_EQ(c->score, 100);
    EXPECT_STREQ(c->f_storage, "TABLESPACE f");
    EXPECT_EQ(c->f_text_in_row, 256);
    EXPECT_EQ(c->b_text_in_row, 256);
    EXPECT_EQ(c->num_default_cursors, -1);
    // one clustered index per table: the feature id, the spatial-index key, the spatial column
    // of business and adds tables, the deleted-at index
    EXPECT_EQ(c->f_cluster_fid, 1);
    EXPECT_EQ(c->s_cluster_all, 1);
    EXPECT_EQ(c->s_cluster_sp_fid, 0);
    EXPECT_EQ(c->b_cluster_shape, 1);
    EXPECT_EQ(c->b_cluster_rowid, 0);
    EXPECT_EQ(c->b_cluster_user, 0);
    EXPECT_EQ(c->a_cluster_shape, 1);
    EXPECT_EQ(c->a_cluster_rowid + c->a_cluster_user + c->a_cluster_stateid, 0);
    EXPECT_EQ(c->d_cluster_deleted_at, 1);
    EXPECT_EQ(c->d_cluster_all, 0);
    EXPECT_STREQ(c->mvtables_modified_index, "WITH (fillfactor = 75)");
    EXPECT_STREQ(c->states_table, "");
}

TEST(DbtuneLayerReader, GapsComeFromDefaultsRows)
{
    Rows rows = {row("DEFAULTS", "F_INDEX_FID", "WITH (fillfactor = 90)"),
                 row("DEFAULTS", "F_STORAGE", "TABLESPACE d"),
                 row("DEFAULTS", "NUM_DEFAULT_CURSORS", "12"),
                 row("K", "F_STORAGE", "TABLESPACE k"), row("K", "S_STORAGE", nullptr)};
    auto c = layer(rows, "K");
    // Each row of the keyword counts 100 and each DEFAULTS row 1: two rows of K and three of
    // DEFAULTS give 2 * 100 + 3 = 203. The S_STORAGE row counts although its value is NULL.
    EXPECT_EQ(c->score, 203);
    EXPECT_STREQ(c->f_storage, "TABLESPACE k");
    EXPECT_STREQ(c->f_index_fid, "WITH (fillfactor = 90)");
    EXPECT_STREQ(c->s_storage, "");  // NULL counts as empty, and DEFAULTS has none
    EXPECT_EQ(c->num_default_cursors, 12);
}

TEST(DbtuneLayerReader, ClusterRulesKeepOneClusteredIndexPerTable)
{
    // the keyword's own switch clears the table's others, whatever DEFAULTS says
    auto c = layer({row("DEFAULTS", "S_CLUSTER_ALL", "1"), row("K", "S_CLUSTER_SP_FID", "1")}, "K");
    EXPECT_EQ(c->s_cluster_all, 0);
    // Nothing but the row-id switch is given, so the shape switch, built in as 1, has to give way;
    // otherwise the business table would ask for two clustered indexes.
    c = layer({row("K", "B_CLUSTER_ROWID", "1")}, "K");
    EXPECT_EQ(c->b_cluster_user, 0);
    EXPECT_EQ(c->b_cluster_shape, 0);
    // K has a row but no B_ switch, so the choice falls to DEFAULTS. That choice displaces the
    // built-in shape key just as one of the keyword's own would.
    c = layer({row("DEFAULTS", "B_CLUSTER_USER", "1"), row("K", "F_STORAGE", "")}, "K");
    EXPECT_EQ(c->b_cluster_user, 1);
    EXPECT_EQ(c->b_cluster_shape, 0);
    c = layer({row("K", "A_CLUSTER_STATEID", "1")}, "K");
    EXPECT_EQ(c->a_cluster_shape, 0);
    EXPECT_EQ(c->a_cluster_rowid, 0);
    c = layer({row("K", "D_CLUSTER_ALL", "1")}, "K");
    EXPECT_EQ(c->d_cluster_deleted_at, 0);
    // An explicit 0 is a choice too: the built-in 1 fills only a switch that is still open, so it
    // does not come back here.
    c = layer({row("DEFAULTS", "D_CLUSTER_DELETED_AT", "0"), row("K", "F_STORAGE", "")}, "K");
    EXPECT_EQ(c->d_cluster_deleted_at, 0);
}

TEST(DbtuneLayerReader, NumbersAndForeignParameters)
{
    // The sign is kept for the cursor count (-5) and dropped for the text-in-row size (-300
    // becomes 300). RAS_STORAGE and BND_STORAGE end like S_STORAGE and D_STORAGE and must not land
    // in those fields, so names have to match as a whole.
    auto c = layer({row("K", "NUM_DEFAULT_CURSORS", "-5"), row("K", "F_TEXT_IN_ROW", "-300"),
                    row("K", "F_CLUSTER_FID", "none"), row("K", "B_CLUSTER_USER", "99999"),
                    row("K", "RAS_STORAGE", "TABLESPACE r"), row("K", "BND_STORAGE", "TABLESPACE b"),
                    row("K", "F_INDEX_1", "x"), row("K", "UI_TEXT", "words")},
                   "K");
    EXPECT_EQ(c->num_default_cursors, -5);
    EXPECT_EQ(c->f_text_in_row, 300);
    EXPECT_EQ(c->f_cluster_fid, 1);    // no digit: left to the default
    EXPECT_EQ(c->b_cluster_user, 0);   // too large: not taken
    EXPECT_STREQ(c->s_storage, "");
    EXPECT_STREQ(c->d_storage, "");
    EXPECT_STREQ(c->f_index_1, "");
    // Eight rows of K at 100 each: a row counts even when its value is not taken or its parameter
    // is not one the layer record reads.
    EXPECT_EQ(c->score, 800);
}

TEST(DbtuneLayerReader, DefaultsRequestedCountsItsRowsAsItsOwn)
{
    // When DEFAULTS itself is requested its two rows count as own rows, 2 * 100, and are not added
    // a second time as fallback rows.
    auto c = layer({row("DEFAULTS", "B_CLUSTER_USER", "1"), row("DEFAULTS", "F_STORAGE", "")}, "defaults");
    EXPECT_EQ(c->score, 200);
    EXPECT_EQ(c->b_cluster_shape, 0);
    // An empty keyword is read as DEFAULTS, hence 100 for the single row.
    auto e = layer({row("DEFAULTS", "F_STORAGE", "TABLESPACE d")}, "");
    EXPECT_EQ(e->score, 100);
    EXPECT_STREQ(e->f_storage, "TABLESPACE d");
}

// Regression: a misspelt keyword that begins like DEFAULTS used to own the DEFAULTS rows and
// pass as an existing keyword.
TEST(DbtuneLayerReader, PrefixOfDefaultsIsNoKeyword)
{
    auto c = layer({row("DEFAULTS", "F_STORAGE", "TABLESPACE d"), row("DEFAULTS", "S_STORAGE", "")},
                   "DEF");
    // A score below 100 tells the caller that the keyword has no rows of its own. The values are
    // still filled from the two DEFAULTS rows, and the return code is 0.
    EXPECT_EQ(c->score, 2);
    EXPECT_STREQ(c->f_storage, "TABLESPACE d");
}

TEST(DbtuneLayerReader, DataDictionaryClauses)
{
    Rows rows = {row("DEFAULTS", "B_STORAGE", "TABLESPACE d"),
                 row("DATA_DICTIONARY", "VERSIONS_TABLE", "TABLESPACE v"),
                 row("DATA_DICTIONARY", "STATES_INDEX", "WITH (fillfactor = 60)")};
    // Three sources meet in one record: the keyword's own rows, the built-in fill factor of 75 for
    // a clause nobody sets, and DEFAULTS for the business table's storage.
    auto c = layer(rows, "DATA_DICTIONARY");
    EXPECT_STREQ(c->versions_table, "TABLESPACE v");
    EXPECT_STREQ(c->states_index, "WITH (fillfactor = 60)");
    EXPECT_STREQ(c->mvtables_modified_index, "WITH (fillfactor = 75)");
    EXPECT_STREQ(c->b_storage, "TABLESPACE d");
    // another keyword's rows do not set the system-table clauses
    c = layer({row("K", "VERSIONS_TABLE", "TABLESPACE v")}, "K");
    EXPECT_STREQ(c->versions_table, "");
}

TEST(DbtuneLayerReader, ValueLongerThanAClauseFieldIsRefused)
{
    int rc = 0;
    // With its terminator the value needs 2049 bytes, more than a clause field has. It is refused,
    // not cut, and the score of 0 keeps the record from passing as a keyword that was read.
    auto c = layer({row("K", "F_STORAGE", std::string(2048, 'x').c_str())}, "K", &rc);
    EXPECT_EQ(rc, -66);
    EXPECT_EQ(c->score, 0);
}

TEST(DbtuneLogfileReader, GapsAndClusterRules)
{
    auto c = std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
    Rows rows = {row("LOGFILE_DEFAULTS", "LF_STORAGE", "TABLESPACE l"),
                 row("LOGFILE_DEFAULTS", "LD_INDEX_ALL", "WITH (fillfactor = 70)"),
                 row("LOGFILE_BOB", "LD_STORAGE", "TABLESPACE b")};
    ASSERT_EQ(db_logfile_config_from_rows(rows, "LOGFILE_BOB", c.get()), 0);
    // One row of LOGFILE_BOB and two of LOGFILE_DEFAULTS: 100 + 2.
    EXPECT_EQ(c->score, 102);
    EXPECT_STREQ(c->lf_storage, "TABLESPACE l");
    EXPECT_STREQ(c->ld_storage, "TABLESPACE b");
    EXPECT_STREQ(c->ld_index_all, "WITH (fillfactor = 70)");
    EXPECT_EQ(c->ld_cluster_rowid, 1);  // the built-in choice for the data table
    EXPECT_EQ(c->ld_cluster_data_id + c->ld_cluster_all, 0);
    EXPECT_EQ(c->lf_cluster_id + c->lf_cluster_data_id + c->lf_cluster_name, 0);

    // The same record is read into again, so the reader has to start from a cleared one; the
    // row-id switch that was 1 above must now be 0. LD_CLUSTER_DATA_ID displaces that built-in
    // choice, and LF_CLUSTER_NAME beats the id key of LOGFILE_DEFAULTS.
    ASSERT_EQ(db_logfile_config_from_rows({row("LOGFILE_BOB", "LD_CLUSTER_DATA_ID", "1"),
                                           row("LOGFILE_BOB", "LF_CLUSTER_NAME", "1"),
                                           row("LOGFILE_DEFAULTS", "LF_CLUSTER_ID", "1")},
                                          "LOGFILE_BOB", c.get()), 0);
    EXPECT_EQ(c->ld_cluster_all, 0);
    EXPECT_EQ(c->ld_cluster_rowid, 0);
    EXPECT_EQ(c->lf_cluster_id, 0);  // the keyword chose the name key
    ASSERT_EQ(db_logfile_config_from_rows({row("LOGFILE_DEFAULTS", "LF_STORAGE", "")}, "LOGFILE_D",
                                          c.get()), 0);
    EXPECT_EQ(c->score, 1);  // a prefix of LOGFILE_DEFAULTS is no keyword either
    ASSERT_EQ(db_logfile_config_from_rows({}, "LOGFILE_BOB", c.get()), 0);
    EXPECT_EQ(c->score, 0);
}

TEST(DbtuneRasterReader, KeywordRowsAndBandKeys)
{
    auto c = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
    Rows rows = {row("DEFAULTS", "BND_CLUSTER_COMPOSITE", "1"), row("DEFAULTS", "RAS_STORAGE", "TABLESPACE d"),
                 row("R", "BND_CLUSTER_ID", "1"), row("R", "BLK_TEXT_IN_ROW", "7000")};
    // R chooses the id key for bands, which switches off the composite key DEFAULTS asks for. The
    // other raster tables have no row in either keyword and get their built-in keys.
    ASSERT_EQ(db_raster_config_from_rows(rows, "r", c.get()), 0);
    EXPECT_EQ(c->bnd_cluster_id, 1);
    EXPECT_EQ(c->bnd_cluster_composite, 0);
    EXPECT_EQ(c->ras_cluster_id, 1);
    EXPECT_EQ(c->aux_cluster_composite, 1);
    EXPECT_EQ(c->blk_cluster_composite, 1);
    EXPECT_EQ(c->blk_text_in_row, 7000);
    EXPECT_STREQ(c->ras_storage, "TABLESPACE d");

    // Unlike the layer reader, which returns 0 with a low score, this one fails when the keyword
    // has no rows of its own, even if DEFAULTS could fill the record.
    EXPECT_EQ(db_raster_config_from_rows({row("DEFAULTS", "RAS_STORAGE", "")}, "R", c.get()), -313);
    EXPECT_EQ(db_raster_config_from_rows({row("DEFAULTS", "RAS_STORAGE", "")}, "DEF", c.get()), -313);
    EXPECT_EQ(db_raster_config_from_rows({}, "R", c.get()), -313);
    // an empty keyword reads DEFAULTS; without rows the record keeps its open switches
    ASSERT_EQ(db_raster_config_from_rows({row("DEFAULTS", "BND_CLUSTER_ID", "1")}, "", c.get()), 0);
    EXPECT_EQ(c->bnd_cluster_composite, 0);
    ASSERT_EQ(db_raster_config_from_rows({}, "", c.get()), 0);
    EXPECT_EQ(c->ras_cluster_id, -1);
    EXPECT_EQ(c->blk_cluster_composite, -1);
}

TEST(DbtuneSystemStorage, FromALayerRecord)
{
    auto l = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    db_layer_storage_config_clear(l.get());
    DB_SYSTEM_TABLE_STORAGE s;
    // The output is filled with junk first, so that the empty fields checked below must have been
    // written by the call.
    std::memset(&s, 'x', sizeof s);
    // 99 is less than one own row is worth, so the clause in b_storage is not taken over; the call
    // still returns 0 and hands back an empty record.
    l->score = 99;
    std::strcpy(l->b_storage, "TABLESPACE t");
    ASSERT_EQ(db_system_storage_from_layer(l.get(), &s), 0);
    EXPECT_EQ(s.score, 0);
    EXPECT_STREQ(s.b_storage, "");

    l->score = 300;
    std::strcpy(l->b_index_user, "WITH FILLFACTOR = 80 ON fg");  // as an older file has it
    std::strcpy(l->versions_index, "WITH (fillfactor = 60)");
    ASSERT_EQ(db_system_storage_from_layer(l.get(), &s), 0);
    EXPECT_EQ(s.score, 300);
    EXPECT_STREQ(s.b_storage, "TABLESPACE t");
    EXPECT_STREQ(s.b_index_user, "WITH (fillfactor = 80) TABLESPACE fg");
    EXPECT_STREQ(s.versions_index, "WITH (fillfactor = 60)");

    // A clause carrying a second statement is refused. The output held good values from the call
    // before, so the empty b_storage shows that a failure clears the whole record and leaves no
    // half-filled one.
    std::strcpy(l->states_table, "TABLESPACE t; DROP TABLE x");
    EXPECT_EQ(db_system_storage_from_layer(l.get(), &s), -66);
    EXPECT_EQ(s.score, 0);
    EXPECT_STREQ(s.b_storage, "");
}

TEST(DbtuneRecords, ClearSetsTheSwitchesOpen)
{
    auto l = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    // The byte pattern makes sure each value checked below was set by the clear function and was
    // not simply zero from the allocation.
    std::memset(l.get(), 7, sizeof *l);
    EXPECT_EQ(db_layer_storage_config_clear(l.get()), l.get());
    EXPECT_EQ(l->score, 0);
    EXPECT_EQ(l->b_ix1_cluster, -1);
    EXPECT_EQ(l->d_cluster_deleted_at, -1);
    // Only the cluster switches are opened with -1; sizes and counts become 0. A reader that wants
    // -1 for the cursors has to set it after clearing.
    EXPECT_EQ(l->num_default_cursors, 0);
    EXPECT_STREQ(l->p_store, "");
    auto g = std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
    db_logfile_storage_config_clear(g.get());
    EXPECT_EQ(g->ld_ix2_cluster, -1);
    EXPECT_EQ(g->lf_cluster_name, -1);
    auto r = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
    db_raster_storage_config_clear(r.get());
    EXPECT_EQ(r->blk_ix1_cluster, -1);
    EXPECT_EQ(r->blk_text_in_row, 0);
}

}  // namespace
