/*
 * tests/db/oracle/dbname_test.cpp
 *    Object names of the second library: builders, parsers, matchers.
 *
 *    builders: layer, registered-table, raster and system-table names as tables of cases
 *    parsers:  table, column and version names; names that may not reach SQL give -322 with
 *              every output empty
 *    matchers: tables and columns against stored upper-case names
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/oracle/dbinit.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

/* A connection of user GIS on the instance of admin schema zyl, without a session: the
 * parsers and builders ask it only for the user and the names' rules. */
struct Connection {
    // The braces zero the whole context, so every member the constructor doesn't set is null or 0.
    // Tests overwrite user_name and admin_schema between calls, so the functions under test have
    // to follow the values current at each call.
    DB_CONTEXT ctx{};
    Connection()
    {
        std::strcpy(ctx.user_name, "GIS");
        std::strcpy(ctx.admin_schema, "zyl");
    }
};

// Builds a zeroed layer with just the fields the name builders need. The multi-part flag is ORed
// in beside the storage flag, so a builder that compared the whole of eflags with one storage
// constant would fail here. The copies have no bound: owner and table must fit the fields of
// LAYER.
LAYER layer(int32_t id, const char* owner, const char* table, uint32_t storage)
{
    LAYER l{};
    l.layer_id = id;
    std::strcpy(l.owner, owner);
    std::strcpy(l.table_name, table);
    l.eflags = storage | VX_EFLAG_MULTI_PART;
    return l;
}

// Runs one builder on a buffer that already holds text, so a builder that writes nothing returns
// "untouched" and fails the comparison. The return value is a std::string, which copies the text
// before the local buffer goes away.
std::string built(void (*f)(int32_t, const char*, char*), int32_t n, const char* owner)
{
    char buffer[DB_NAME_TEXT_SIZE] = "untouched";
    f(n, owner, buffer);
    return buffer;
}

TEST(OracleNames, LayerTables)
{
    const LAYER binary = layer(12, "GIS", "PARCELS", VX_EFLAG_STORAGE_BINARY);
    const LAYER normalized = layer(12, "GIS", "ROADS", VX_EFLAG_STORAGE_NORMALIZED);
    char buffer[DB_NAME_TEXT_SIZE];
    // The last argument chooses between the name with its owner (1) and the bare name (0). With
    // binary storage the name comes from the layer id, so id 12 gives F12 and PARCELS plays no
    // part.
    db_layer_feature_table_name(&binary, buffer, 1);
    EXPECT_STREQ(buffer, "GIS.F12");
    db_layer_feature_table_name(&binary, buffer, 0);
    EXPECT_STREQ(buffer, "F12");
    // With normalized storage the name comes from the table name instead of the id: ROADS gives
    // ROADS_SDOGEOM. This form exists only with its owner; asking for the bare one gives an empty
    // text, which callers must be ready for.
    db_layer_feature_table_name(&normalized, buffer, 1);
    EXPECT_STREQ(buffer, "GIS.ROADS_SDOGEOM");
    db_layer_feature_table_name(&normalized, buffer, 0);
    EXPECT_STREQ(buffer, "");
    db_layer_feature_table_name(nullptr, buffer, 1);
    EXPECT_STREQ(buffer, "");
    db_layer_business_table_name(&binary, buffer);
    EXPECT_STREQ(buffer, "GIS.PARCELS");
    DB_get_qualify_table_name(&binary, buffer);
    EXPECT_STREQ(buffer, "GIS.PARCELS");
    // A dot in the stored table name marks it as already qualified. Putting the owner in front as
    // well would give GIS.OTHER.PARCELS, a three-part name.
    const LAYER dotted = layer(3, "GIS", "OTHER.PARCELS", VX_EFLAG_STORAGE_LOB);
    DB_get_qualify_table_name(&dotted, buffer);
    EXPECT_STREQ(buffer, "OTHER.PARCELS") << "a stored qualified name stays as it is";
    // The buffer is refilled so that any write would show. A null layer leaves the caller's text
    // alone, so a caller can't take an empty buffer as the sign of failure.
    std::strcpy(buffer, "untouched");
    DB_get_qualify_table_name(nullptr, buffer);
    EXPECT_STREQ(buffer, "untouched");
}

TEST(OracleNames, LayersThatCannotBeReadGiveTheBareNames)
{
    Connection c;
    char buffer[DB_NAME_TEXT_SIZE];
    // With a null second argument and no session there is no owner to put in front, so the name is
    // made from the number alone: 7 gives F7.
    db_feature_table_name(&c.ctx, nullptr, 7, buffer);
    EXPECT_STREQ(buffer, "F7");
    db_spatial_index_table_name(&c.ctx, nullptr, 12, buffer);
    EXPECT_STREQ(buffer, "S12");
    // These two names are built on the table name passed in; the id 12 doesn't appear in the
    // result.
    db_sdo_layer_table_name(&c.ctx, nullptr, 12, "ROADS", buffer);
    EXPECT_STREQ(buffer, "ROADS_SDOLAYER");
    db_sdo_dim_table_name(&c.ctx, nullptr, 12, "ROADS", buffer);
    EXPECT_STREQ(buffer, "ROADS_SDODIM");
    db_raster_table_name(&c.ctx, nullptr, 9, buffer);
    EXPECT_STREQ(buffer, "ZYL_RAS_9");
    db_rasterband_table_name(&c.ctx, nullptr, 9, buffer);
    EXPECT_STREQ(buffer, "ZYL_BND_9");
    db_raster_aux_table_name(&c.ctx, nullptr, 9, buffer);
    EXPECT_STREQ(buffer, "ZYL_AUX_9");
    db_raster_block_table_name(&c.ctx, nullptr, 9, buffer);
    EXPECT_STREQ(buffer, "ZYL_BLK_9");
}

TEST(OracleNames, RegisteredTables)
{
    struct Case {
        void (*f)(int32_t, const char*, char*);
        int32_t n;
        const char* owner;
        const char* expected;
    };
    // A null owner and an empty one both mean no prefix, and the dot goes with it: 5 with "" gives
    // E5, not .E5. Where a suffix follows, the number stays directly behind its letter, as in
    // D8_IDX2.
    const Case cases[] = {
        {db_adds_table_name, 5, "GIS", "GIS.A5"},
        {db_adds_table_name, 5, nullptr, "A5"},
        {db_deletes_table_name, 5, "GIS", "GIS.D5"},
        {db_equivalence_table_name, 5, "", "E5"},
        {db_row_lock_table_name, 5, "GIS", "GIS.L5"},
        {db_adds_rowid_index_name, 5, "GIS", "GIS.A5_ROWID_IX1"},
        {db_deletes_index_name, 8, "GIS", "GIS.D8_IDX2"},
        {db_rowid_unique_index_name, 3, "GIS", "GIS.R3_ZYL_ROWID_UK"},
        {db_rowid_unique_index_name, 3, nullptr, "R3_ZYL_ROWID_UK"},
        {db_spatial_column_index_name, 4, "GIS", "GIS.A4_IX1"},
        {db_spatial_column_index_name, 4, nullptr, "A4_IX1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(built(c.f, c.n, c.owner), c.expected) << c.expected;
}

TEST(OracleNames, AddsIndexKeepsTwentyEightCharactersAndTriggerKinds)
{
    char buffer[DB_NAME_TEXT_SIZE];
    // 26 letters and 4 digits make 30 characters. The cut to 28 drops "34", and the two characters
    // of "_a" bring the result back to 30, the identifier length Oracle long had as its limit.
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
    db_adds_index_name(thirty.c_str(), buffer);
    EXPECT_EQ(std::string(buffer), thirty.substr(0, 28) + "_a");
    // An empty name stays empty; a bare "_a" would look like a usable index name.
    db_adds_index_name("", buffer);
    EXPECT_STREQ(buffer, "");

    // The position in this array is the kind passed to the builder: 0 insert, 1 delete, 2 update.
    // Reordering it would pair numbers with the wrong trigger names.
    const char* const kinds[] = {"V6_INSERT", "V6_DELETE", "V6_UPDATE"};
    for (int kind = 0; kind < 3; ++kind) {
        db_imv_trigger_name(6, kind, buffer);
        EXPECT_STREQ(buffer, kinds[kind]);
    }
    // Kind 3 is just past the last valid one. The builder then writes nothing, which shows only
    // because the buffer is refilled first.
    std::strcpy(buffer, "untouched");
    db_imv_trigger_name(6, 3, buffer);
    EXPECT_STREQ(buffer, "untouched");
}

TEST(OracleNames, RasterAndSystemTables)
{
    char buffer[DB_NAME_TEXT_SIZE];
    VX_RASCOLINFO column{};
    column.rastercolumn_id = 9;
    std::strcpy(column.owner, "GIS");
    db_rastercolumn_block_table_name(&column, buffer);
    EXPECT_STREQ(buffer, "GIS.ZYL_BLK_9");
    // This builder gets neither owner nor context, so its ZYL prefix can't come from the
    // connection's admin schema, and the result is unqualified.
    db_raster_block_index_name(9, buffer);
    EXPECT_STREQ(buffer, "ZYL_BLK_9_UK");

    Connection c;
    struct Case {
        void (*f)(DB_CONTEXT*, char*);
        const char* expected;
    };
    // The schema is folded to upper case (zyl gives ZYL), but the table part is fixed text and is
    // compared with its case: spatial_references is the one in lower case.
    const Case cases[] = {
        {db_layers_table_name, "ZYL.LAYERS"},
        {db_geometry_columns_table_name, "ZYL.GEOMETRY_COLUMNS"},
        {db_metadata_table_name, "ZYL.METADATA"},
        {db_locators_table_name, "ZYL.LOCATORS"},
        {db_raster_columns_table_name, "ZYL.RASTER_COLUMNS"},
        {db_spatial_references_table_name, "ZYL.spatial_references"},
        {db_version_table_name, "ZYL.VERSION"},
    };
    for (const Case& k : cases) {
        k.f(&c.ctx, buffer);
        EXPECT_STREQ(buffer, k.expected);
    }
    // The context has already served the calls above with zyl. The new schema must show at once,
    // so a builder may not hold on to the first one it saw.
    std::strcpy(c.ctx.admin_schema, "gisadmin");
    db_layers_table_name(&c.ctx, buffer);
    EXPECT_STREQ(buffer, "GISADMIN.LAYERS") << "the instance's own admin schema";

    DB_table_make_name("ignored", "GIS", "PARCELS", buffer);
    EXPECT_STREQ(buffer, "GIS.PARCELS") << "names have no database part";
    db_three_part_name("GIS", "PARCELS", buffer);
    EXPECT_STREQ(buffer, "GIS.PARCELS");
}

TEST(OracleNames, TableAndColumnParsers)
{
    Connection c;
    struct Case {
        const char* name;
        const char* owner;
        const char* table;
    };
    // Both parts are folded to upper case, and a name without an owner takes the connection's
    // user. A name shaped like a feature table, f12, gets no special treatment.
    const Case tables[] = {
        {"parcels", "GIS", "PARCELS"},
        {"gis.parcels", "GIS", "PARCELS"},
        {"Other.Roads", "OTHER", "ROADS"},
        {"f12", "GIS", "F12"},
    };
    for (const Case& k : tables) {
        // The database text starts as "x" so that the empty result proves the parser cleared it.
        // No sizes are passed, so these arrays must be as large as the parser expects.
        char database[32] = "x", owner[32], table[160];
        ASSERT_EQ(DB_table_parse_name(&c.ctx, k.name, database, owner, table), 0) << k.name;
        EXPECT_STREQ(database, "");
        EXPECT_STREQ(owner, k.owner);
        EXPECT_STREQ(table, k.table);
    }

    struct ColumnCase {
        const char* name;
        const char* owner;
        const char* table;
        const char* column;
    };
    // Parts are assigned from the right: column, then table, then owner. The user fills in the
    // owner only when a table is given, so "parcels.area" gets GIS while a bare "area" leaves
    // owner and table empty.
    const ColumnCase columns[] = {
        {"gis.parcels.area", "GIS", "PARCELS", "AREA"},
        {"parcels.area", "GIS", "PARCELS", "AREA"},
        {"area", "", "", "AREA"},
    };
    for (const ColumnCase& k : columns) {
        char database[32] = "x", owner[32], table[160], column[32];
        ASSERT_EQ(DB_column_parse_name(&c.ctx, k.name, database, owner, table, column), 0)
            << k.name;
        EXPECT_STREQ(database, "");
        EXPECT_STREQ(owner, k.owner);
        EXPECT_STREQ(table, k.table);
        EXPECT_STREQ(column, k.column);
    }
}

// The connection keeps the names it parsed: a name met again must give what its own parse
// gives, whatever was parsed before it (another default owner, another user, the other
// parser, a refusal, a memo filled past its size).
TEST(OracleNames, NamesParsedAgainGiveWhatTheirOwnParseGives)
{
    Connection c;
    struct Case {
        const char* name;
        const char* default_owner; /* null: the connection's user */
        const char* user;
        int code;
        const char* owner;
        const char* table;
    };
    // The same text "parcels" gives different owners by row, so an answer kept under the text
    // alone would return OTHER for the second row. A null default means the user, but an empty
    // default leaves the owner empty. In the last row the name is good and the default owner is
    // refused, being a reserved word.
    const Case tables[] = {
        {"parcels", "other", "GIS", 0, "OTHER", "PARCELS"},
        {"parcels", nullptr, "GIS", 0, "GIS", "PARCELS"},
        {"parcels", "", "GIS", 0, "", "PARCELS"},
        {"parcels", nullptr, "ANNA", 0, "ANNA", "PARCELS"},
        {"parcels.area", nullptr, "GIS", 0, "PARCELS", "AREA"},
        {"select", nullptr, "GIS", VX_INVALID_IDENTIFIER, "", ""},
        {"parcels", "select", "GIS", VX_INVALID_IDENTIFIER, "", ""},
    };
    // In the second pass each name has been met before, with the other rows parsed in between.
    // Refusals must repeat too, with the same code and empty outputs.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& k : tables) {
            std::strcpy(c.ctx.user_name, k.user);
            char owner[32] = "x", table[160] = "x";
            EXPECT_EQ(db_table_parse_name_with_default(&c.ctx, k.name, k.default_owner, nullptr,
                                                       owner, table),
                      k.code)
                << k.name << " pass " << pass;
            EXPECT_STREQ(owner, k.owner) << k.name << " pass " << pass;
            EXPECT_STREQ(table, k.table) << k.name << " pass " << pass;
        }
        /* the column parser's reading of a text the table parser kept */
        std::strcpy(c.ctx.user_name, "GIS");
        char owner[32] = "x", table[160] = "x", column[32] = "x";
        // The table parser read this text as owner PARCELS and table AREA; here it is table
        // PARCELS and column AREA, with the owner from the user. A kept result must therefore be
        // tied to the parser that made it.
        ASSERT_EQ(DB_column_parse_name(&c.ctx, "parcels.area", nullptr, owner, table, column), 0);
        EXPECT_STREQ(owner, "GIS");
        EXPECT_STREQ(table, "PARCELS");
        EXPECT_STREQ(column, "AREA");
        // Owner and table still hold GIS and PARCELS from the call before, so the empty results
        // show that a bare column clears them.
        ASSERT_EQ(DB_column_parse_name(&c.ctx, "area", nullptr, owner, table, column), 0);
        EXPECT_STREQ(owner, "");
        EXPECT_STREQ(table, "");
        EXPECT_STREQ(column, "AREA");
    }
    // The count has to stay above the number of names the connection keeps; if that grows past it,
    // this loop no longer fills the memo.
    for (int i = 0; i < 1200; ++i) {
        char owner[32], table[160];
        const std::string name = "t" + std::to_string(i);
        ASSERT_EQ(DB_table_parse_name(&c.ctx, name.c_str(), nullptr, owner, table), 0);
        ASSERT_EQ(std::string(table), "T" + std::to_string(i));
    }
    char owner[32], table[160];
    // t0 was the first name of the loop. Whether it is still kept or has to be parsed anew, the
    // answer must be the same.
    ASSERT_EQ(DB_table_parse_name(&c.ctx, "t0", nullptr, owner, table), 0);
    EXPECT_STREQ(owner, "GIS");
    EXPECT_STREQ(table, "T0");
}

TEST(OracleNames, VersionNamesKeepTheirCase)
{
    Connection c;
    char owner[32], name[64];
    // Only the owner is folded to upper case. The version part may also hold a space, as "My
    // Edits" below shows, which a table name may not.
    ASSERT_EQ(DB_version_parse_name(&c.ctx, "gis.Default", owner, name), 0);
    EXPECT_STREQ(owner, "GIS");
    EXPECT_STREQ(name, "Default");
    ASSERT_EQ(DB_version_parse_name(&c.ctx, "My Edits", owner, name), 0);
    EXPECT_STREQ(owner, "GIS") << "the connection's user";
    EXPECT_STREQ(name, "My Edits");
    // The semicolon sits in the owner part, before the dot. The refusal also clears the owner,
    // which still held GIS from the previous call.
    EXPECT_EQ(DB_version_parse_name(&c.ctx, "x;drop.v", owner, name), VX_INVALID_IDENTIFIER);
    EXPECT_STREQ(owner, "");
    // 64 characters need 65 bytes with the terminator, one more than name holds. Too long a
    // version name has its own code, apart from the one for a malformed name.
    EXPECT_EQ(DB_version_parse_name(&c.ctx, ("gis." + std::string(64, 'v')).c_str(), owner, name),
              VX_INVALID_PARAM_VALUE);
}

// Names the parsers refuse before any part of them can reach SQL text.
TEST(OracleNames, HostileNamesAreRefusedWithEveryOutputEmpty)
{
    Connection c;
    // Both lengths are one step too far. 32 characters and a terminator overrun an owner buffer of
    // 32, while 64 is refused although the table buffer has 160 bytes, so that limit is the
    // parser's own rule.
    const std::string long_table(64, 't');
    const std::string long_owner(32, 'o');
    // Quotes are refused even when balanced, so quoted mixed-case names aren't supported. Reserved
    // words fail with or without an owner, and an empty part fails wherever it stands.
    const std::string tables[] = {
        "parcels; DROP TABLE x",
        "gis.\"Parcels\"",
        "\"gis\".parcels",
        "gis.par cels",
        "t'--",
        "1abc",
        "select",
        "gis.select",
        "",
        ".parcels",
        "gis.",
        "a..b",
        "a.b.c",
        "gis.parcels\"",
        long_table,
        long_owner + ".parcels",
        std::string(300, 'a'),
    };
    for (const std::string& name : tables) {
        char database[32] = "x", owner[32] = "x", table[160] = "x";
        EXPECT_EQ(DB_table_parse_name(&c.ctx, name.c_str(), database, owner, table),
                  VX_INVALID_IDENTIFIER)
            << name;
        EXPECT_STREQ(database, "") << name;
        EXPECT_STREQ(owner, "") << name;
        EXPECT_STREQ(table, "") << name;
    }
    // The column parser takes three parts at most, so a fourth is refused. A bad character in the
    // table part fails the whole name even though the column is good.
    const std::string columns[] = {
        "gis.parcels.area.x",
        "gis.parcels.ar-ea",
        "gis.par\"cels.area",
        "parcels.",
        "update",
        "gis.parcels." + std::string(32, 'c'),
    };
    for (const std::string& name : columns) {
        char database[32] = "x", owner[32] = "x", table[160] = "x", column[32] = "x";
        EXPECT_EQ(DB_column_parse_name(&c.ctx, name.c_str(), database, owner, table, column),
                  VX_INVALID_IDENTIFIER)
            << name;
        EXPECT_STREQ(owner, "") << name;
        EXPECT_STREQ(table, "") << name;
        EXPECT_STREQ(column, "") << name;
    }
}

TEST(OracleNames, Matchers)
{
    Connection c;
    // The first name is parsed as a user would type it, folded and given the user as owner, then
    // compared exactly with the stored owner and table. That is why lower-case stored names don't
    // match.
    EXPECT_EQ(db_table_name_matches(&c.ctx, "parcels", "GIS", "PARCELS"), 1);
    EXPECT_EQ(db_table_name_matches(&c.ctx, "gis.parcels", "GIS", "PARCELS"), 1);
    EXPECT_EQ(db_table_name_matches(&c.ctx, "parcels", "gis", "parcels"), 0)
        << "the stored names are upper case";
    EXPECT_EQ(db_table_name_matches(&c.ctx, "other.parcels", "GIS", "PARCELS"), 0);
    // A name the parser refuses gives 0, the same as a plain mismatch, so the caller can't tell
    // the two apart.
    EXPECT_EQ(db_table_name_matches(&c.ctx, "x;y", "GIS", "PARCELS"), 0);

    EXPECT_EQ(db_column_name_matches(&c.ctx, "area", "GIS", nullptr, "GIS", "PARCELS", "AREA"), 1)
        << "a bare column matches any table";
    EXPECT_EQ(
        db_column_name_matches(&c.ctx, "parcels.area", "GIS", nullptr, "GIS", "PARCELS", "AREA"),
        1);
    // Table and column agree here; the owner OTHER alone is enough to prevent the match.
    EXPECT_EQ(db_column_name_matches(&c.ctx, "other.parcels.area", "GIS", nullptr, "GIS", "PARCELS",
                                     "AREA"),
              0);
    EXPECT_EQ(
        db_column_name_matches(&c.ctx, "parcels.width", "GIS", nullptr, "GIS", "PARCELS", "AREA"),
        0);
}

TEST(OracleNames, EscapedQuotes)
{
    // Each single quote is doubled, so 9 characters become 11. Text made only of quotes would
    // double in length, which is what a buffer for the result must allow for.
    char text[64] = "O'Brien's";
    EXPECT_STREQ(db_escape_quotes(text), "O''Brien''s");
}

} // namespace
