/*
 * tests/db/sqlserver/dbname_test.cpp
 *    Names of database objects, without a database (a context with its users and current
 *    database filled in).
 *
 *    builders: system objects, registered tables, generators, joiners
 *    parsers:  the examples of the table, column and version parsers
 *    hostile:  quotes, semicolons, other databases, reserved words and long names refused
 *    matchers and escaping
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbname.h"
#include "vx_codes.h"

namespace {

// Fixture for the builder and parser tests. The context has a user, a current database and an
// admin schema but no connection, so what is expected here comes from these strings alone.
// GoogleTest makes a new fixture object for each test, so a test may overwrite ctx_ without
// affecting the next one.
class Names : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lower case on purpose: the builders write the database as it stands ("gis"), while the
        // parsers return an unquoted one folded to upper case ("GIS"). Both spellings are expected
        // below.
        std::strcpy(ctx_.current_database, "gis");
        std::strcpy(ctx_.database_user, "BOB");
        std::strcpy(ctx_.admin_schema, "zyl");
    }
    // Runs a builder of the plain (context, buffer) form and returns a std::string, so that
    // EXPECT_EQ compares text and not pointers. The return value copies buf before it goes out of
    // scope.
    std::string built(void (*f)(DB_CONTEXT*, char*))
    {
        char buf[DB_NAME_TEXT_SIZE];
        f(&ctx_, buf);
        return buf;
    }
    // Value-initialised, so that the fields SetUp leaves alone, such as the callbacks, do not
    // start with stray contents.
    DB_CONTEXT ctx_{};
    // Outputs shared by the parser tests. They are not initialised; a test reads them after a
    // parser has written them. The sizes set limits: 32 bytes hold 31 characters and the
    // terminator, which is where the column parsers cut long owners and columns.
    char db_[32], owner_[32], table_[160], column_[32];
};

TEST_F(Names, SystemObjectsInTheAdminSchemaOfTheInstanceDatabase)
{
    std::strcpy(ctx_.admin_schema, "dbo");
    EXPECT_EQ(built(db_layers_table_name), "gis.dbo.ZYL_layers");
    // An empty admin schema falls back to "zyl". It stays empty for the rest of the test, so the
    // names below rely on that fallback and not on SetUp.
    ctx_.admin_schema[0] = '\0';
    EXPECT_EQ(built(db_layers_table_name), "gis.zyl.ZYL_layers");
    EXPECT_EQ(built(db_versions_table_name), "gis.zyl.ZYL_versions");
    EXPECT_EQ(built(db_object_ids_table_name), "gis.zyl.ZYL_object_ids");
    EXPECT_EQ(built(db_old_layers_table_name), "gis.zyl.layers");
    EXPECT_EQ(built(db_get_primary_oid_procedure_name), "gis.zyl.ZYL_get_primary_oid");
    char buf[DB_NAME_TEXT_SIZE];
    // Without a context there is neither database nor schema to put in front, so the name comes
    // out bare.
    db_get_primary_oid_procedure_name(nullptr, buf);
    EXPECT_STREQ(buf, "ZYL_get_primary_oid");
    // The third argument chooses the qualification: 1 gives database, schema and object, 2 leaves
    // out the database.
    db_admin_object_name(&ctx_, "ZYL_lock_add", 1, buf);
    EXPECT_STREQ(buf, "gis.zyl.ZYL_lock_add");
    db_admin_object_name(&ctx_, "ZYL_lock_add", 2, buf);
    EXPECT_STREQ(buf, "zyl.ZYL_lock_add");
    db_logfiles_table_name("bob", buf);
    EXPECT_STREQ(buf, "bob.ZYL_logfiles");
    // A database that is no plain name is put in quotes and its own quotes are doubled: Gis-"DB"
    // becomes "Gis-""DB""". The schema and the object stay unquoted.
    std::strcpy(ctx_.current_database, "Gis-\"DB\"");
    EXPECT_EQ(built(db_states_table_name), "\"Gis-\"\"DB\"\"\".zyl.ZYL_states");
}

int32_t found_registration(void*, int32_t id, REGISTRATION* out)
{
    if (id != 7)
        return -220;
    std::strcpy(out->database_name, "");
    std::strcpy(out->owner, "ANN");
    return 0;
}

TEST_F(Names, RegisteredTablesAndGenerators)
{
    char buf[DB_NAME_TEXT_SIZE];
    db_adds_table_name(nullptr, 12, "gis", "bob", buf);
    EXPECT_STREQ(buf, "gis.bob.a12");
    // An empty database is simply left out, with no leading dot.
    db_adds_table_name(nullptr, 12, "", "bob", buf);
    EXPECT_STREQ(buf, "bob.a12");
    // A database is of no use without an owner: with a null owner both are dropped, though "gis"
    // was given.
    db_adds_table_name(nullptr, 12, "gis", nullptr, buf);
    EXPECT_STREQ(buf, "a12");
    // A null database is filled from the context, unlike the empty one above, which was passed
    // without a context.
    db_deletes_table_name(&ctx_, 12, nullptr, "bob", buf);
    EXPECT_STREQ(buf, "gis.bob.d12");
    // Once the callback finds the registration, its owner replaces the arguments: "other" and "x"
    // are ignored, ANN comes from the record and "gis" from the context, giving gis.ANN.e7.
    ctx_.callbacks.registration_find_by_id = found_registration;
    db_equivalence_table_name(&ctx_, 7, "other", "x", buf);
    EXPECT_STREQ(buf, "gis.ANN.e7");
    // The base name is cut to make room for the suffix: 30 letters become 28 plus "_a", again 30
    // characters.
    db_adds_index_name(std::string(30, 'i').c_str(), buf);
    EXPECT_EQ(std::string(buf), std::string(28, 'i') + "_a");
    db_adds_index_name("", buf);
    EXPECT_STREQ(buf, "");
    db_rowid_unique_index_name(12, "bob", buf);
    EXPECT_STREQ(buf, "bob.R12_ZYL_ROWID_UK");
    db_rowid_unique_index_name(12, nullptr, buf);
    EXPECT_STREQ(buf, "R12_ZYL_ROWID_UK");
    // A trigger kind the builder does not know leaves the buffer as it was, without an error. A
    // caller that may pass such a value has to fill the buffer beforehand.
    std::strcpy(buf, "untouched");
    db_imv_trigger_name(12, 3, buf);
    EXPECT_STREQ(buf, "untouched");
    db_imv_trigger_name(12, 2, buf);
    EXPECT_STREQ(buf, "v12_update");
    db_get_ids_procedure_name("", "bob", 12, buf);
    EXPECT_STREQ(buf, "bob.i12_get_ids");
    // The procedure name keeps the database when the owner is empty and shows the gap as two dots.
    // The generator's table name, given the same "gis" and empty owner further down, drops both.
    db_get_ids_procedure_name("gis", "", 12, buf);
    EXPECT_STREQ(buf, "gis..i12_get_ids");
    db_return_ids_procedure_name(nullptr, nullptr, 12, buf);
    EXPECT_STREQ(buf, "i12_return_ids");
    db_id_generator_table_name(12, "gis", "bob", buf);
    EXPECT_STREQ(buf, "gis.bob.i12");
    db_id_generator_table_name(12, "gis", "", buf);
    EXPECT_STREQ(buf, "i12");
    DB_table_make_name("", "bob", "roads", buf);
    EXPECT_STREQ(buf, "bob.roads");
    DB_table_make_name("gis", "bob", "roads", buf);
    EXPECT_STREQ(buf, "gis.bob.roads");
}

TEST_F(Names, LayerRecordBuilders)
{
    // Cleared as a whole, so that strings not set below are empty and terminated.
    LAYER layer;
    std::memset(&layer, 0, sizeof layer);
    layer.layer_id = 7;
    std::strcpy(layer.database_name, "gis");
    std::strcpy(layer.owner, "BOB");
    std::strcpy(layer.table_name, "ROADS");
    char buf[DB_NAME_TEXT_SIZE];
    db_layer_feature_table_name(&layer, buf, 1);
    EXPECT_STREQ(buf, "gis.BOB.f7");
    // With the last argument 0 the record's database and owner are ignored.
    db_layer_feature_table_name(&layer, buf, 0);
    EXPECT_STREQ(buf, "f7");
    // A null record yields an empty string, so the caller's buffer is still valid text.
    db_layer_feature_table_name(nullptr, buf, 1);
    EXPECT_STREQ(buf, "");
    db_feature_table_name(nullptr, nullptr, 7, buf); /* the layer cannot be read */
    EXPECT_STREQ(buf, "f7");
    db_spatial_index_table_name(nullptr, nullptr, 7, buf);
    EXPECT_STREQ(buf, "s7");
    DB_get_qualify_table_name(&layer, buf);
    EXPECT_STREQ(buf, "gis.BOB.ROADS");
    // A table name that already contains a dot counts as qualified and is returned unchanged;
    // otherwise the result would be gis.BOB.x.y.
    std::strcpy(layer.table_name, "x.y");
    DB_get_qualify_table_name(&layer, buf);
    EXPECT_STREQ(buf, "x.y");
    // This builder takes database and owner from the record itself, so it needs no context and no
    // lookup, unlike the ones in the next test.
    VX_RASCOLINFO rc;
    std::memset(&rc, 0, sizeof rc);
    rc.rastercolumn_id = 3;
    std::strcpy(rc.database_name, "gis");
    std::strcpy(rc.owner, "BOB");
    db_rastercolumn_block_table_name(&rc, buf);
    EXPECT_STREQ(buf, "gis.BOB.ZYL_blk_3");
}

TEST_F(Names, RasterTablesOfARasterColumnThatCannotBeReadAreBare)
{
    /* without a connection, and with a context whose connection is closed */
    for (DB_CONTEXT* ctx : {static_cast<DB_CONTEXT*>(nullptr), &ctx_}) {
        // The builders return no code, so a failed lookup shows only in the missing qualification.
        // A null context and a closed connection have to give the same result.
        char buf[DB_NAME_TEXT_SIZE];
        db_raster_table_name(ctx, nullptr, 3, buf);
        EXPECT_STREQ(buf, "ZYL_ras_3");
        db_rasterband_table_name(ctx, nullptr, 3, buf);
        EXPECT_STREQ(buf, "ZYL_bnd_3");
        db_raster_aux_table_name(ctx, nullptr, 3, buf);
        EXPECT_STREQ(buf, "ZYL_aux_3");
        db_raster_block_table_name(ctx, nullptr, 3, buf);
        EXPECT_STREQ(buf, "ZYL_blk_3");
    }
}

TEST_F(Names, TableParserExamples)
{
    // Missing parts come from the context, the database from current_database and the owner from
    // database_user, and unquoted parts are folded to upper case.
    EXPECT_EQ(DB_table_parse_name(&ctx_, "roads", db_, owner_, table_), 0);
    EXPECT_STREQ(db_, "GIS");
    EXPECT_STREQ(owner_, "BOB");
    EXPECT_STREQ(table_, "ROADS");
    EXPECT_EQ(DB_table_parse_name(&ctx_, "Gis.ann.Roads", db_, owner_, table_), 0);
    EXPECT_STREQ(db_, "GIS");
    EXPECT_STREQ(owner_, "ANN");
    EXPECT_STREQ(table_, "ROADS");
    // The database output may be null when the caller does not need it. A "$" is allowed inside a
    // name, though not as its first character.
    EXPECT_EQ(db_table_parse_name_with_default(&ctx_, "ann.t$1", "BOB", nullptr, owner_, table_),
              0);
    EXPECT_STREQ(table_, "T$1");
}

TEST_F(Names, ColumnAndVersionParserExamples)
{
    // This form leaves the database empty when the text has none, whereas the variant with a
    // default owner, used below, fills in the current one.
    EXPECT_EQ(DB_column_parse_name(&ctx_, "owner.table_x.col", db_, owner_, table_, column_), 0);
    EXPECT_STREQ(db_, "");
    EXPECT_STREQ(owner_, "OWNER");
    EXPECT_STREQ(table_, "TABLE_X");
    EXPECT_STREQ(column_, "COL");
    // A column on its own does not take the user as owner: owner and table stay empty, which tells
    // the caller that no table was named.
    EXPECT_EQ(DB_column_parse_name(&ctx_, "col", db_, owner_, table_, column_), 0);
    EXPECT_STREQ(owner_, "");
    EXPECT_STREQ(table_, "");
    EXPECT_STREQ(column_, "COL");
    // A column of 32 to 63 characters is cut to the 31 that fit and still reported as success, so
    // two long names with the same start come out equal.
    const std::string forty(40, 'c');
    EXPECT_EQ(db_column_parse_name_with_default(&ctx_, forty.c_str(), "BOB", db_, owner_, table_,
                                                column_),
              0);
    EXPECT_EQ(std::strlen(column_), 31u);
    EXPECT_STREQ(db_, "GIS");
    char owner[32], name[64];
    EXPECT_EQ(DB_version_parse_name(&ctx_, "DEFAULT", owner, name), 0);
    EXPECT_STREQ(owner, "BOB");
    EXPECT_STREQ(name, "DEFAULT");
    // The owner of a version is folded to upper case, but the version name keeps its letters:
    // "bob.Edits" gives BOB and Edits.
    EXPECT_EQ(DB_version_parse_name(&ctx_, "bob.Edits", owner, name), 0);
    EXPECT_STREQ(owner, "BOB");
    EXPECT_STREQ(name, "Edits");
    EXPECT_EQ(DB_version_parse_name(&ctx_, ".x", owner, name), VX_INVALID_IDENTIFIER);
    // 64 characters do not fit name[64] with its terminator. An overlong version name has a code
    // of its own, different from that of a malformed one.
    EXPECT_EQ(DB_version_parse_name(&ctx_, ("bob." + std::string(64, 'v')).c_str(), owner, name),
              VX_INVALID_PARAM_VALUE);
}

TEST_F(Names, HostileNamesAreRefused)
{
    // Two kinds of refusal: a part that is malformed, empty or reserved gives
    // VX_INVALID_IDENTIFIER; well-formed text naming another database, or having one part too
    // many, gives VX_INVALID_DATABASE.
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"t; DROP TABLE x", VX_INVALID_IDENTIFIER},
        {"bob.t'x", VX_INVALID_IDENTIFIER},
        {"\"Quoted\"", VX_INVALID_IDENTIFIER},
        {"bob.t--", VX_INVALID_IDENTIFIER},
        {"other.bob.roads", VX_INVALID_DATABASE},
        {"a.b.c.d", VX_INVALID_DATABASE},
        {"gis..roads", VX_INVALID_IDENTIFIER},
        {"select", VX_INVALID_IDENTIFIER},
        {"bob.From", VX_INVALID_IDENTIFIER},
        {"1abc", VX_INVALID_IDENTIFIER},
        {"a-b", VX_INVALID_IDENTIFIER},
        {"caf\xc3\xa9", VX_INVALID_IDENTIFIER},
        {"bob.", VX_INVALID_IDENTIFIER},
        {"", VX_INVALID_IDENTIFIER},
    };
    for (const auto& c : cases) {
        // Filled with old text, so that the checks below prove a failed parse clears its outputs.
        // A caller that ignores the code then finds no name left from an earlier call.
        std::strcpy(table_, "stale");
        EXPECT_EQ(DB_table_parse_name(&ctx_, c.name, db_, owner_, table_), c.code) << c.name;
        EXPECT_STREQ(table_, "") << c.name;
        EXPECT_STREQ(owner_, "") << c.name;
    }
    // 63 characters is PostgreSQL's own identifier limit. A longer table name is refused, not cut,
    // since a cut name could mean a different table.
    const std::string table63(63, 't'), table64(64, 't');
    EXPECT_EQ(DB_table_parse_name(&ctx_, table63.c_str(), db_, owner_, table_), 0);
    EXPECT_EQ(DB_table_parse_name(&ctx_, table64.c_str(), db_, owner_, table_),
              VX_INVALID_IDENTIFIER);
    // The table parser refuses an owner of 32 characters, while the column parser cuts it to 31;
    // ParsedPartsTable holds both rules.
    EXPECT_EQ(DB_table_parse_name(&ctx_, (std::string(32, 'o') + ".t").c_str(), db_, owner_,
                                  table_),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_table_parse_name(&ctx_, std::string(300, 'x').c_str(), db_, owner_, table_),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_column_parse_name(&ctx_, "t.c;x", db_, owner_, table_, column_),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_column_parse_name(&ctx_, "other.bob.t.c", db_, owner_, table_, column_),
              VX_INVALID_DATABASE);
    // Cutting a column ends at 63 characters: 40 are shortened, 64 are an error.
    EXPECT_EQ(DB_column_parse_name(&ctx_, table64.c_str(), db_, owner_, table_, column_),
              VX_INVALID_IDENTIFIER);
    char owner[32], name[64];
    EXPECT_EQ(DB_version_parse_name(&ctx_, "x'y.v", owner, name), VX_INVALID_IDENTIFIER);
    /* a user whose name is no regular identifier cannot have names parsed against it */
    std::strcpy(ctx_.database_user, "BAD;USER");
    // The name itself is fine; it is the owner taken from database_user that fails, because
    // defaults are checked like parsed parts.
    EXPECT_EQ(DB_table_parse_name(&ctx_, "roads", db_, owner_, table_), VX_INVALID_IDENTIFIER);
}

TEST_F(Names, QuotedDatabaseAsTheBuildersWriteIt)
{
    /* a database that is no plain lower-case name is written in quotes and read back */
    std::strcpy(ctx_.current_database, "Gis.Data \"x\"");
    char built[DB_NAME_TEXT_SIZE];
    db_layers_table_name(&ctx_, built);
    EXPECT_STREQ(built, "\"Gis.Data \"\"x\"\"\".zyl.ZYL_layers");
    // Reading back is not an exact round trip: the quoted database is compared as written, but the
    // schema and table are folded, so ZYL_layers returns as ZYL_LAYERS.
    EXPECT_EQ(DB_table_parse_name(&ctx_, built, db_, owner_, table_), 0);
    EXPECT_STREQ(owner_, "ZYL");
    EXPECT_STREQ(table_, "ZYL_LAYERS");
    // Inside the quotes a dot or a space does not end the part, so this splits into four parts and
    // not five.
    EXPECT_EQ(DB_column_parse_name(&ctx_, "\"Gis.Data \"\"x\"\"\".bob.roads.shape", db_,
                                   owner_, table_, column_),
              0);
    EXPECT_STREQ(table_, "ROADS");
    // Quotes are accepted around the database alone. Without them the dot in Gis.Data separates,
    // and Gis.Data.bob.roads becomes four parts, one too many for a table.
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"\"gis.data \"\"x\"\"\".bob.roads", VX_INVALID_DATABASE}, /* letter for letter */
        {"\"Gis.Data\".bob.roads", VX_INVALID_DATABASE},
        {"\"Gis.Data \"\"x\"\"\"x.bob.roads", VX_INVALID_IDENTIFIER}, /* text after quote */
        {"\"Gis.Data.bob.roads", VX_INVALID_IDENTIFIER},               /* unclosed */
        {"\"Gis.Data \"\"x\"\"\".\"bob\".roads", VX_INVALID_IDENTIFIER},
        {"bob.\"roads\"", VX_INVALID_IDENTIFIER},
        {"Gis.Data.bob.roads", VX_INVALID_DATABASE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DB_table_parse_name(&ctx_, c.name, db_, owner_, table_), c.code) << c.name;
        EXPECT_STREQ(table_, "") << c.name;
    }
}

TEST_F(Names, StarColumnOnlyWhereAsked)
{
    // Without the option a star is no identifier, so callers that expect one real column are not
    // handed a wildcard.
    EXPECT_EQ(DB_column_parse_name(&ctx_, "bob.roads.*", db_, owner_, table_, column_),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_column_parse_name_with_options(&ctx_, "bob.roads.*", "BOB", DB_NAME_STAR_COLUMN,
                                                db_, owner_, table_, column_),
              0);
    EXPECT_STREQ(column_, "*");
    DB_SPLIT_NAME n;
    // The split function takes no options and accepts a star by itself, so its callers have to be
    // ready for "*" as a column.
    EXPECT_EQ(db_split_column_name(&ctx_, "roads.*", "BOB", &n), 0);
    EXPECT_STREQ(n.owner, "BOB");
    EXPECT_STREQ(n.table, "ROADS");
    EXPECT_STREQ(n.column, "*");
    // The star must be the whole last part and unquoted: not a table, not doubled and not an
    // argument of a function.
    for (const char* bad : {"roads.\"*\"", "roads.**", "*.shape", "count(*)"})
        EXPECT_EQ(db_split_column_name(&ctx_, bad, "BOB", &n), VX_INVALID_IDENTIFIER) << bad;
    // Holds the result of the last refused name, showing that a failure also clears the split
    // parts, which held "*" before the loop.
    EXPECT_STREQ(n.column, "");
    EXPECT_EQ(db_split_table_name(&ctx_, "roads", "BOB", &n), 0);
    EXPECT_STREQ(n.database, "GIS");
    // The comparison ignores case but covers all three parts; an empty database is a value that
    // differs from "GIS", not a wildcard.
    EXPECT_TRUE(db_table_name_equal(n.owner, n.table, n.database, "bob", "roads", "gis"));
    EXPECT_FALSE(db_table_name_equal(n.owner, n.table, n.database, "bob", "roads", ""));
    /* matching names against stored ones: another database, any owner */
    EXPECT_EQ(db_split_table_name(&ctx_, "other.ann.roads", "BOB", &n), 0);
    // Splitting does not compare the database with the current one, so the caller has to decide
    // whether OTHER is acceptable. DB_table_parse_name refuses such a name.
    EXPECT_STREQ(n.database, "OTHER");
    // A null default owner is no error here: the owner comes back empty, and the caller has to
    // treat that as not given.
    EXPECT_EQ(db_split_table_name(&ctx_, "roads", nullptr, &n), 0);
    EXPECT_STREQ(n.owner, "");
    EXPECT_EQ(db_split_table_name(&ctx_, "x'; drop table t; --", "BOB", &n),
              VX_INVALID_IDENTIFIER);
    // Any database may be named, but an unquoted one still has to be a regular identifier.
    EXPECT_EQ(db_split_table_name(&ctx_, "bad-db.ann.roads", "BOB", &n), VX_INVALID_IDENTIFIER);
}

/* Every output of the parsers, for the forms a scanner could get wrong: parts in quotes,
 * "*", four parts and more, empty parts, parts at and over their lengths. */
TEST_F(Names, ParsedPartsTable)
{
    const std::string c31(31, 'c'), c40(40, 'c'), c63(63, 'c'), c64(64, 'c');
    const std::string t63(63, 't'), o40(40, 'o'), o32(32, 'o');
    // Used to reach the limit on the whole text: 129 times "x." is 258 bytes. With "x" it is 259
    // and is still scanned, failing for its number of parts; with "xy" it is 260 and is refused as
    // an identifier.
    std::string many_parts;
    for (int i = 0; i < 129; ++i)
        many_parts += "x.";
    const int star = DB_NAME_STAR_COLUMN, any_db = DB_NAME_ANY_DATABASE;
    // One row is the input, the options, the default owner, the expected code and the four
    // expected outputs. Refused rows expect four empty strings. Malformed text outranks the number
    // of parts: a.b.c.d."e has five parts but fails for its open quote.
    struct Case {
        std::string name;
        int options;
        // Used where a table is named without an owner: roads.shape with a null default is
        // refused, ann.roads.shape is not.
        const char* default_owner;
        int code;
        // An unquoted database is returned in upper case, a quoted one as written with doubled
        // quotes made single: "a""b" gives a"b. An unquoted empty database, as in
        // .ann.roads.shape, means the current one, while a quoted empty one stays empty.
        const char *db, *owner, *table, *column;
    } cases[] = {
        {"col", 0, "BOB", 0, "GIS", "", "", "COL"},
        {"roads.shape", 0, "BOB", 0, "GIS", "BOB", "ROADS", "SHAPE"},
        {"roads.shape", 0, nullptr, VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"ann.roads.shape", 0, nullptr, 0, "GIS", "ANN", "ROADS", "SHAPE"},
        {"Gis.ann.roads.shape", 0, "BOB", 0, "GIS", "ANN", "ROADS", "SHAPE"},
        {"gis.ann.roads.shape.x", 0, "BOB", VX_INVALID_DATABASE, "", "", "", ""},
        {"a.b.c.d.\"e", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"a.b.c.d.e.f.g", any_db, "BOB", VX_INVALID_DATABASE, "", "", "", ""},
        {"other.ann.roads.shape", 0, "BOB", VX_INVALID_DATABASE, "", "", "", ""},
        {"other.ann.roads.shape", any_db, "BOB", 0, "OTHER", "ANN", "ROADS", "SHAPE"},
        {"\"Other\".ann.roads.shape", any_db, "BOB", 0, "Other", "ANN", "ROADS", "SHAPE"},
        {"\"gis\".ann.roads.shape", 0, "BOB", 0, "gis", "ANN", "ROADS", "SHAPE"},
        {"\"GIS\".ann.roads.shape", 0, "BOB", VX_INVALID_DATABASE, "", "", "", ""},
        {"\"\".ann.roads.shape", any_db, "BOB", 0, "", "ANN", "ROADS", "SHAPE"},
        {"\"a\"\"b\".ann.roads.shape", any_db, "BOB", 0, "a\"b", "ANN", "ROADS", "SHAPE"},
        {"\"a\"\"\".ann.roads.shape", any_db, "BOB", 0, "a\"", "ANN", "ROADS", "SHAPE"},
        {"\"a\"\"", any_db, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"\"a\".\"b\".c.d", any_db, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"ann.\"roads\".shape", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"ann.roads.\"shape\"", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"ann.ro\"ads\".shape", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"*", star, "BOB", 0, "GIS", "", "", "*"},
        {"gis.ann.roads.*", star | any_db, "BOB", 0, "GIS", "ANN", "ROADS", "*"},
        {"*", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"\"*\"", star, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"roads.*x", star, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {".shape", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"roads.", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"gis.ann..shape", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {".ann.roads.shape", 0, "BOB", 0, "GIS", "ANN", "ROADS", "SHAPE"},
        {"...", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {c31, 0, "BOB", 0, "GIS", "", "", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"},
        {c40, 0, "BOB", 0, "GIS", "", "", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"},
        {c63, 0, "BOB", 0, "GIS", "", "", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"},
        {c64, 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"roads." + c64, 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {o40 + ".r.s", 0, "BOB", 0, "GIS", "OOOOOOOOOOOOOOOOOOOOOOOOOOOOOOO", "R", "S"},
        {"ann." + t63 + ".s", 0, "BOB", 0, "GIS", "ANN",
         "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", "S"},
        {"ann." + t63 + "t.s", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {many_parts + "x", 0, "BOB", VX_INVALID_DATABASE, "", "", "", ""}, /* 259 bytes */
        {many_parts + "xy", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"roads.select", 0, "BOB", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"Roads.Shape$2", 0, "bob", 0, "GIS", "BOB", "ROADS", "SHAPE$2"},
    };
    for (const auto& c : cases) {
        // Old text in the first and last output shows up if the parser returns without writing
        // them.
        std::strcpy(db_, "stale");
        std::strcpy(column_, "stale");
        EXPECT_EQ(db_column_parse_name_with_options(&ctx_, c.name.c_str(), c.default_owner,
                                                    c.options, db_, owner_, table_, column_),
                  c.code)
            << c.name;
        EXPECT_STREQ(db_, c.db) << c.name;
        EXPECT_STREQ(owner_, c.owner) << c.name;
        EXPECT_STREQ(table_, c.table) << c.name;
        EXPECT_STREQ(column_, c.column) << c.name;
    }
    const int any_owner = DB_NAME_ANY_OWNER;
    // The same row type for tables; the column field is not compared. DB_NAME_ANY_OWNER allows a
    // missing default and returns an empty owner. An owner that is written but empty is different:
    // .roads is refused although the default is "bob".
    const Case tables[] = {
        {"roads", any_owner, nullptr, 0, "GIS", "", "ROADS", ""},
        {"roads", any_owner, "", 0, "GIS", "", "ROADS", ""},
        {"roads", 0, nullptr, VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"roads", 0, "ann", 0, "GIS", "ANN", "ROADS", ""},
        {"bob.roads", any_owner, nullptr, 0, "GIS", "BOB", "ROADS", ""},
        {"\"gis\".bob.roads", 0, "ann", 0, "gis", "BOB", "ROADS", ""},
        {"\"x\".bob.roads", any_db, "ann", 0, "x", "BOB", "ROADS", ""},
        {"a.b.c.d", any_db, "ann", VX_INVALID_DATABASE, "", "", "", ""},
        {"a.b.c.\"d", any_db, "ann", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {o32 + ".roads", 0, "ann", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {"ann." + t63, 0, "bob", 0, "GIS", "ANN",
         "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", ""},
        {"ann." + t63 + "t", 0, "bob", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {".ann.roads", 0, "bob", 0, "GIS", "ANN", "ROADS", ""},
        {".roads", 0, "bob", VX_INVALID_IDENTIFIER, "", "", "", ""},
        {std::string(259, 'a'), 0, "bob", VX_INVALID_IDENTIFIER, "", "", "", ""},
    };
    for (const auto& c : tables) {
        // Only the database is prefilled here, since the table parser has no column output.
        std::strcpy(db_, "stale");
        EXPECT_EQ(db_table_parse_name_with_options(&ctx_, c.name.c_str(), c.default_owner,
                                                   c.options, db_, owner_, table_),
                  c.code)
            << c.name;
        EXPECT_STREQ(db_, c.db) << c.name;
        EXPECT_STREQ(owner_, c.owner) << c.name;
        EXPECT_STREQ(table_, c.table) << c.name;
    }
}

TEST_F(Names, MatchersAndEscaping)
{
    EXPECT_EQ(db_table_name_matches(&ctx_, "roads", "gis", "bob", "ROADS"), 1);
    EXPECT_EQ(db_table_name_matches(&ctx_, "ann.roads", "gis", "bob", "roads"), 0);
    // A name that cannot be parsed counts as no match. The result is 0 and not an error code, so a
    // caller cannot tell it from a valid name of another table.
    EXPECT_EQ(db_table_name_matches(&ctx_, "x;y", "gis", "bob", "roads"), 0);
    // A column without a table matches in whatever table is compared, here ANY.TABLE; the default
    // owner BOB plays no part.
    EXPECT_EQ(db_column_name_matches(&ctx_, "shape", "BOB", nullptr, "ANY", "TABLE", "SHAPE"), 1);
    EXPECT_EQ(db_column_name_matches(&ctx_, "roads.shape", "BOB", nullptr, "BOB", "ROADS",
                                     "shape"),
              1);
    // Once a table is named the default owner counts: roads.shape means BOB's table and does not
    // match ANN's.
    EXPECT_EQ(db_column_name_matches(&ctx_, "roads.shape", "BOB", "gis", "ANN", "ROADS", "shape"),
              0);
    EXPECT_EQ(db_column_name_matches(&ctx_, "gis.bob.roads.shape", "BOB", "gis", "BOB", "ROADS",
                                     "shape"),
              1);
    // Doubling makes the text longer, 6 characters to 7 here and up to twice the length, and the
    // function is given no buffer size, so the array has to leave room.
    char text[32] = "O'Neil";
    EXPECT_STREQ(db_escape_quotes(text), "O''Neil");
    // Quotes that are already doubled are doubled again, so text must be escaped exactly once.
    char two[32] = "''";
    EXPECT_STREQ(db_escape_quotes(two), "''''");
}

TEST(NameCheck, RegularIdentifiers)
{
    // The third argument is the longest length allowed: with 31, the 32 letters below are refused.
    // An underscore may start a name, a "$" may only follow.
    EXPECT_EQ(db_check_name(nullptr, "_roads$2", 31), 0);
    EXPECT_EQ(db_check_name(nullptr, "Roads", 31), 0);
    EXPECT_EQ(db_check_name(nullptr, "user", 31), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_check_name(nullptr, "$x", 31), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_check_name(nullptr, "a@b", 31), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_check_name(nullptr, std::string(32, 'a').c_str(), 31), VX_INVALID_IDENTIFIER);
    // A null name is answered with the same code as a malformed one, so callers need no check of
    // their own.
    EXPECT_EQ(db_check_name(nullptr, nullptr, 31), VX_INVALID_IDENTIFIER);
}

}  // namespace
