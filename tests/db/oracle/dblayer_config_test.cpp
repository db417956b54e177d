/*
 * tests/db/oracle/dblayer_config_test.cpp
 *    The second library's DBTUNE keyword readers over rows as the table gives them: the
 *    scores, the DEFAULTS inheritance, the scans (a minus sign kept, an invalid negative
 *    dropped), the built-in fallbacks and the raster and compress readers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/oracle/dblayer_config.h"

namespace {

using Rows = std::vector<DbtuneRow>;

// Each call fills a record of its own, so no value from one keyword's read can show up in the
// checks of another. The caller owns the record.
std::unique_ptr<DB_LAYER_STORAGE_CONFIG> layer_of(const Rows& rows, const char* keyword)
{
    auto c = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    db_layer_config_from_rows(rows, keyword, c.get());
    return c;
}

TEST(OraDbtuneReaders, ScoreCountsKeywordRowsAHundredAndDefaultsRowsOne)
{
    // Both keywords give B_STORAGE, so the counts also show that a DEFAULTS row still scores when
    // the keyword's own row overrides it: ROADS gets 100 for its one row plus 3 for the DEFAULTS
    // rows, 103.
    const Rows rows = {{"DEFAULTS", "B_STORAGE", "WITH (fillfactor=90)"},
                       {"DEFAULTS", "F_STORAGE", "WITH (fillfactor=80)"},
                       {"DEFAULTS", "COMMENT", "x"},
                       {"ROADS", "B_STORAGE", "TABLESPACE fast"}};
    // A score below 100 means that the keyword had no row of its own. RIVERS gets 2 from two
    // DEFAULTS rows, while the same two rows give DEF 2 * 100 = 200, because they count as its own
    // and not as inherited ones.
    struct Case {
        const char* keyword;
        Rows rows;
        int16_t score;
    } const cases[] = {
        {"ROADS", rows, 103},
        {"roads", rows, 103},                 /* any case */
        {"RIVERS", {rows[0], rows[1]}, 2},    /* only DEFAULTS rows: a missing keyword */
        {"", {rows[0], rows[1], rows[2]}, 3}, /* empty: DEFAULTS, all defaults rows */
        {"DEF", {rows[0], rows[1]}, 200},     /* a prefix of DEFAULTS owns its rows */
        {"ROADS", {}, 0},                     /* no row at all: unset */
    };
    for (const Case& c : cases)
        EXPECT_EQ(layer_of(c.rows, c.keyword)->score, c.score) << c.keyword;
}

TEST(OraDbtuneReaders, AKeywordTakesItsGapsFromDefaults)
{
    // B_STORAGE stands under both keywords to show which one wins. The other names stand under one
    // keyword each, so their values can have come from one place only.
    const Rows rows = {{"DEFAULTS", "B_STORAGE", "WITH (fillfactor=90)"},
                       {"DEFAULTS", "B_INDEX_USER", "WITH (fillfactor=70)"},
                       {"DEFAULTS", "SDO_SRID", "4326"},
                       {"DEFAULTS", "SDO_INDEX", "hybrid"},
                       {"ROADS", "B_STORAGE", "TABLESPACE fast"},
                       {"ROADS", "SDO_LB_1", "-180"}};
    auto c = layer_of(rows, "ROADS");
    EXPECT_STREQ(c->b_storage, "TABLESPACE fast");         /* its own */
    EXPECT_STREQ(c->b_index_user, "WITH (fillfactor=70)"); /* inherited */
    EXPECT_EQ(c->sdo_srid, 4326);
    // The table holds "hybrid"; the reader stores the index kind in upper case.
    EXPECT_STREQ(c->sdo_index, "HYBRID");
    // One SDO_LB_1 row fills two fields, sdo_lb_1 and dim_x_lower, so a change to how the bound is
    // read has to keep both in step.
    EXPECT_DOUBLE_EQ(c->sdo_lb_1, -180.0);
    EXPECT_DOUBLE_EQ(c->dim_x_lower, -180.0);
    // The five values are the two lower bounds, the two upper bounds and the first tolerance.
    // ROADS has just SDO_LB_1, and DEFAULTS adds none of the others.
    EXPECT_EQ(c->dimension_status, -164); /* four dimension values missing */
    /* built-in fallbacks */
    EXPECT_EQ(c->sdo_level, 6);
    // Neither ROADS nor DEFAULTS has a row for these names, so the values come from the reader
    // itself.
    EXPECT_EQ(c->sdo_commit_interval, 1000);
    EXPECT_EQ(c->sdo_zylgrid_level1, 0);
    EXPECT_EQ(c->sdo_maxlevel, -1);
    EXPECT_STREQ(c->sdo_layer_gtype, "POINT");
}

TEST(OraDbtuneReaders, DimensionsGivenInDefaultsOnlyCompleteEveryKeyword)
{
    // The single ROADS row carries no dimension, which leaves DEFAULTS as the source of all five
    // values.
    const Rows rows = {{"DEFAULTS", "SDO_LB_1", "0"},
                       {"DEFAULTS", "SDO_UB_1", "100"},
                       {"DEFAULTS", "SDO_LB_2", "0"},
                       {"DEFAULTS", "SDO_UB_2", "50"},
                       {"DEFAULTS", "SDO_TOLERANCE_1", "0.001"},
                       {"ROADS", "COMMENT", "roads"}};
    auto c = layer_of(rows, "ROADS");
    // Status 0 means that the set is complete, wherever the values came from.
    EXPECT_EQ(c->dimension_status, 0);
    EXPECT_DOUBLE_EQ(c->sdo_ub_2, 50.0);
    EXPECT_DOUBLE_EQ(c->sdo_tolerance_1, 0.001);
}

/* One row of keyword K and what the reader makes of its value. */
TEST(OraDbtuneReaders, ValuesAreScannedByTheirParameters)
{
    // The check is a function because each parameter lands in a different field, and some in two.
    // Where a value is dropped, the check expects the field's fallback, such as 6 for SDO_LEVEL or
    // -1 for SDO_NUMTILES.
    struct Case {
        const char* name;
        const char* value;
        std::function<void(const DB_LAYER_STORAGE_CONFIG&)> check;
    } const cases[] = {
        /* a minus sign is kept: an invalid negative is dropped, never made positive */
        {"SDO_LEVEL", "-5", [](auto& c) { EXPECT_EQ(c.sdo_level, 6); }},
        {"SDO_LEVEL", "7", [](auto& c) { EXPECT_EQ(c.sdo_level, 7); }},
        {"SDO_NUMTILES", "-3", [](auto& c) { EXPECT_EQ(c.sdo_numtiles, -1); }},
        {"SDO_LB_1", "-5", [](auto& c) { EXPECT_DOUBLE_EQ(c.sdo_lb_1, -5.0); }},
        {"DIM_TOLERANCE", "-0.5", [](auto& c) { EXPECT_DOUBLE_EQ(c.dim_tolerance, -1.0); }},
        {"DIM_TOLERANCE", "0.5", [](auto& c) { EXPECT_DOUBLE_EQ(c.dim_tolerance, 0.5); }},
        {"SDO_TOLERANCE_1", "-0.5", [](auto& c) { EXPECT_DOUBLE_EQ(c.sdo_tolerance_1, -0.5); }},
        {"SDO_ORDCNT", "0", [](auto& c) { EXPECT_EQ(c.sdo_ordcnt, -1); }},
        {"SDO_ORDCNT", "3", [](auto& c) { EXPECT_EQ(c.ordcnt, 3); }},
        {"SDO_NUMTILES", "0",
         [](auto& c) {
             // Zero is a valid tile count and is copied to tessellation as well, unlike
             // SDO_ORDCNT, where 0 is dropped and -1 remains.
             EXPECT_EQ(c.sdo_numtiles, 0);
             EXPECT_EQ(c.tessellation, 0);
         }},
        {"SDO_SRID", "99999999999", [](auto& c) { EXPECT_EQ(c.sdo_srid, 0); }},
        {"SDO_INDEX", "rtree", [](auto& c) { EXPECT_STREQ(c.sdo_index, "RTREE"); }},
        {"SDO_INDEX", "R-TREE", [](auto& c) { EXPECT_STREQ(c.sdo_index, "FIXED"); }},
        {"ATTRIBUTE_BINARY", "blob", [](auto& c) { EXPECT_STREQ(c.attribute_binary, "blob"); }},
        {"ATTRIBUTE_BINARY", "LONG", [](auto& c) { EXPECT_STREQ(c.attribute_binary, "LONG RAW"); }},
        {"SDO_VERIFY", "FALSEHOOD",
         [](auto& c) {
             // The start of the word decides: FALSEHOOD reads as FALSE, and SDO_VERIFY sets
             // verify_geometry along with its own field.
             EXPECT_EQ(c.sdo_verify, 0);
             EXPECT_EQ(c.verify_geometry, 0);
         }},
        {"VERIFY_GEOMETRY", "TRUEISH", [](auto& c) { EXPECT_EQ(c.verify_geometry, 1); }},
        {"VERIFY_GEOMETRY", "maybe", [](auto& c) { EXPECT_EQ(c.verify_geometry, -1); }},
        {"SDO_LAYER_GTYPE", "  point", [](auto& c) { EXPECT_STREQ(c.sdo_layer_gtype, "POINT"); }},
        {"SDO_LEVEL", "\n5", [](auto& c) { EXPECT_EQ(c.sdo_level, 6); }}, /* line end first */
        {"STATES_TABLE", "WITH (fillfactor=50)",
         [](auto& c) { EXPECT_STREQ(c.states_table, ""); }}, /* DATA_DICTIONARY only */
    };
    for (const Case& k : cases) {
        // The row belongs to K and there are no DEFAULTS rows, so a dropped value can be replaced
        // by the built-in fallback alone and the score is exactly 100.
        auto c = layer_of({{"K", k.name, k.value}}, "K");
        // A failure inside a check reports the line of its lambda; the trace adds the parameter
        // and the value.
        SCOPED_TRACE(std::string(k.name) + " " + k.value);
        k.check(*c);
        EXPECT_EQ(c->score, 100); /* an unconverted value still counts */
    }
}

TEST(OraDbtuneReaders, DataDictionaryClausesAreReadOnlyUnderThatKeyword)
{
    auto c = layer_of({{"DATA_DICTIONARY", "STATES_TABLE", "WITH (fillfactor=50)"},
                       {"DATA_DICTIONARY", "B_STORAGE", "TABLESPACE sys"},
                       {"DEFAULTS", "B_INDEX_USER", "WITH (fillfactor=70)"}},
                      "DATA_DICTIONARY");
    DB_SYSTEM_TABLE_STORAGE s;
    db_system_storage_from_layer(c.get(), &s);
    // Two rows of its own and one from DEFAULTS: 2 * 100 + 1 = 201.
    EXPECT_EQ(s.score, 201);
    EXPECT_STREQ(s.states_table, "WITH (fillfactor=50)");
    EXPECT_STREQ(s.b_storage, "TABLESPACE sys");
    EXPECT_STREQ(s.b_index_user, "WITH (fillfactor=70)");
    EXPECT_STREQ(s.state_lineages_index, "");
    /* a keyword that is not found gives an empty record */
    auto missing = layer_of({{"DEFAULTS", "B_INDEX_USER", "x"}}, "DATA_DICTIONARY");
    // The record still holds the clauses of the first copy, so the empty b_index_user below shows
    // that the call clears it. One DEFAULTS row alone does not make the keyword found.
    db_system_storage_from_layer(missing.get(), &s);
    EXPECT_EQ(s.score, 0);
    EXPECT_STREQ(s.b_index_user, "");
}

TEST(OraDbtuneReaders, LogfileKeywordsInheritFromLogfileDefaults)
{
    DB_LOGFILE_STORAGE_CONFIG c;
    db_logfile_config_from_rows({{"LOGFILE_DEFAULTS", "LF_STORAGE", "WITH (fillfactor=90)"},
                                 {"LOGFILE_DEFAULTS", "LD_INDEX_ROWID", "TABLESPACE i"},
                                 {"LOGFILE_BOB", "LF_STORAGE", "TABLESPACE b"},
                                 {"LOGFILE_BOB", "LF_TBLSP", "ignored"}},
                                "LOGFILE_BOB", &c);
    // Two own rows and two from LOGFILE_DEFAULTS give 202. The LF_TBLSP row is counted although
    // its value is not taken over.
    EXPECT_EQ(c.score, 202);
    EXPECT_STREQ(c.lf_storage, "TABLESPACE b");
    EXPECT_STREQ(c.ld_index_rowid, "TABLESPACE i");
    EXPECT_STREQ(c.lf_tblsp, "");
}

TEST(OraDbtuneReaders, RasterKeywordsAnswerMinus313WithoutRowsOfTheirOwn)
{
    DB_RASTER_STORAGE_CONFIG c;
    const Rows defaults = {{"DEFAULTS", "RAS_STORAGE", "WITH (fillfactor=90)"},
                           {"DEFAULTS", "BLK_INDEX_COMPOSITE", "TABLESPACE b"}};
    // DEFAULTS rows do not make IMAGES a known keyword, so the answer is the same as for an empty
    // table. An empty keyword succeeds even without rows.
    EXPECT_EQ(db_raster_config_from_rows(defaults, "IMAGES", &c), -313);
    EXPECT_EQ(db_raster_config_from_rows({}, "IMAGES", &c), -313);
    EXPECT_EQ(db_raster_config_from_rows({}, "", &c), 0);
    /* rows of its own, none of the nine: found, every clause from DEFAULTS */
    Rows own = defaults;
    // A COMMENT row sets no clause, but it is enough for IMAGES to be found.
    own.push_back({"IMAGES", "COMMENT", "images"});
    ASSERT_EQ(db_raster_config_from_rows(own, "IMAGES", &c), 0);
    EXPECT_STREQ(c.ras_storage, "WITH (fillfactor=90)");
    EXPECT_STREQ(c.blk_index_composite, "TABLESPACE b");
}

TEST(OraDbtuneReaders, CompressReadsTheRollbackSegmentOfDefaults)
{
    DB_COMPRESS_CONFIG c;
    // The parameter name is in lower case here and still matches.
    db_compress_config_from_rows({{"DEFAULTS", "compress_rollback_segment", "rbs1"}}, &c);
    EXPECT_EQ(c.found, 1);
    EXPECT_STREQ(c.segment, "rbs1");
    // The same record is used again, so found has to be put back to 0 when the row is absent.
    db_compress_config_from_rows({{"DEFAULTS", "B_STORAGE", "x"}}, &c);
    EXPECT_EQ(c.found, 0);
}

TEST(OraDbtuneScans, IntegerAndBScansKeepTheSign)
{
    // Text before the number is skipped and the scan ends after the last digit: "x-7y" gives -7. A
    // minus counts only directly before a digit, so "- 5" gives 5. A line end stops the search.
    // 2147483648 is one above the largest int32_t and is refused, while -2147483648 just fits.
    struct Case {
        const char* text;
        bool read;
        int32_t value;
    } const ints[] = {{"12", true, 12},         {"  -5", true, -5},
                      {"x-7y", true, -7},       {"- 5", true, 5},
                      {"abc", false, 0},        {"\n5", false, 0},
                      {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN}};
    for (const Case& c : ints) {
        int32_t v = 0;
        EXPECT_EQ(db_dbtune_scan_integer(c.text, &v), c.read) << c.text;
        // The value is compared only after a successful read; a refused text promises nothing
        // about v here.
        if (c.read) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    double d = 0;
    ASSERT_TRUE(db_dbtune_scan_real_b("-0.5", &d));
    EXPECT_DOUBLE_EQ(d, -0.5);
    // The real scan skips leading text too and takes an exponent: -2.5e1 is -25.
    ASSERT_TRUE(db_dbtune_scan_real_a("x -2.5e1", &d));
    EXPECT_DOUBLE_EQ(d, -25.0);
    EXPECT_FALSE(db_dbtune_scan_real_a("none", &d));
}

} // namespace
