/*
 * tests/tools/zylsetup_locators_e2e_test.cpp
 *    The setup program's locator templates: the built zylsetup of a home of its own, whose
 *    geocode/templates folder holds fixtures of tests/data/setup/locators/, against a database
 *    of its own on the private cluster.
 *
 *    one instance, one run per step: install makes one locator per template, its rows the
 *    administrator's; 1.5 replaces 1.4 and 1.10 replaces 1.9, and both are then kept (ids
 *    unchanged) against 1.5 and 1.9; a defined template against the stored name is kept
 *    silently and the load goes on; a template without a type and a create that fails
 *    after the delete leave the stored locator as it was, and so does a newer template of a
 *    name the connected user holds too; a line without "=" is passed over
 *    by an upgrade; no template is success only with the engine library present
 *    install:   a line without "=" ends it with status 1
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/zylsetup_fixture.h"

namespace {

using namespace zylsetup_test;

/* "marker id type owner" of the locator name, its properties' owners after a '|'. */
std::string locator(const Database& db, const std::string& name)
{
    return db.value("SELECT m.prop_value || ' ' || l.type || ' ' || l.owner FROM "
                    "zyl.zyl_locators l JOIN zyl.zyl_metadata m ON m.object_type = 2 AND "
                    "m.object_name = l.name AND m.property = 'marker' WHERE l.name = '" +
                    name + "'") +
           " |" +
           db.value("SELECT string_agg(DISTINCT object_owner, ',') FROM zyl.zyl_metadata "
                    "WHERE object_type = 2 AND object_name = '" + name + "'");
}

std::string id_of(const Database& db, const std::string& name)
{
    return db.value("SELECT locator_id FROM zyl.zyl_locators WHERE name = '" + name + "'");
}

zyltest::Outcome run(const Home& home, const Database& db, const char* operation,
                     const std::vector<std::string>& templates)
{
    home.templates(templates);
    return setup(home, with({"-o", operation, "-N", "-q"}, login(db)));
}

TEST(SetupLocators, TemplatesAreCreatedReplacedByNewerBuildsAndKeptOtherwise)
{
    Home home(false);
    Database db("zylsetup_locators");

    /* install: one locator per template, locator and property rows the administrator's */
    zyltest::Outcome o = run(home, db, "install", {"grid_19.lot", "parcel_14.lot"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(contains(o.err, "\tSuccessfully created locator \"parcel\"\n")) << o.err;
    EXPECT_EQ(count(db, "zyl.zyl_locators"), 2);
    EXPECT_EQ(locator(db, "parcel"), "v14 0 ZYL |ZYL");
    EXPECT_EQ(locator(db, "grid"), "v19 0 ZYL |ZYL");
    EXPECT_EQ(count(db, "zyl.zyl_metadata WHERE object_type = 2 AND upper(object_owner) <> "
                        "'ZYL'"),
              0);

    /* newer builds replace, compared part by part: 1.5 over 1.4, 1.10 over 1.9 */
    o = run(home, db, "upgrade", {"grid_110.lot", "parcel_15.lot"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(contains(o.out, "\nUpgrading locators.....\n")) << o.out;
    EXPECT_TRUE(contains(o.out, "Successfully upgraded locators.\n")) << o.out;
    EXPECT_EQ(locator(db, "parcel"), "v15 0 ZYL |ZYL");
    EXPECT_EQ(locator(db, "grid"), "v110 0 ZYL |ZYL");
    const std::string parcel = id_of(db, "parcel"), grid = id_of(db, "grid");

    /* the same or an older build keeps the stored locator: 1.5 against 1.5, 1.9 against 1.10 */
    o = run(home, db, "upgrade", {"grid_19.lot", "parcel_15.lot"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(id_of(db, "parcel"), parcel);
    EXPECT_EQ(id_of(db, "grid"), grid);
    EXPECT_EQ(locator(db, "grid"), "v110 0 ZYL |ZYL");

    /* a defined locator of a stored name: kept without a word, the next file loaded */
    o = run(home, db, "upgrade", {"parcel_defined.lot", "tract.lot"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.err, "\tSuccessfully created locator \"tract\"\n");
    EXPECT_EQ(id_of(db, "parcel"), parcel);
    EXPECT_EQ(locator(db, "parcel"), "v15 0 ZYL |ZYL");
    EXPECT_EQ(locator(db, "tract"), "tract 0 ZYL |ZYL");

    /* without a valid type, or with a line without "=": the file fails, the upgrade goes on,
     * the stored locator stays as it was */
    db.run("DELETE FROM zyl.zyl_metadata WHERE object_type = 2 AND object_name = 'tract'");
    db.run("DELETE FROM zyl.zyl_locators WHERE name = 'tract'");
    o = run(home, db, "upgrade", {"bad_line.lot", "parcel_notype.lot", "tract.lot"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(contains(o.err, "\tError: Invalid locator property file '" + home.dir() +
                                    "/geocode/templates/bad_line.lot'\n"))
        << o.err;
    EXPECT_TRUE(contains(o.err, "\tError: Valid locator type must be specified\n")) << o.err;
    EXPECT_TRUE(contains(o.err, "\tSuccessfully created locator \"tract\"\n")) << o.err;
    EXPECT_EQ(id_of(db, "parcel"), parcel);
    EXPECT_EQ(locator(db, "parcel"), "v15 0 ZYL |ZYL");
    EXPECT_EQ(count(db, "zyl.zyl_locators WHERE name = 'badline'"), 0);

    /* a newer template whose name the connected user holds too: the create would fail, so
     * the administrator's locator is not deleted, and the user's is left alone */
    db.run("INSERT INTO zyl.zyl_locators (locator_id, name, owner, category, type, description) "
           "VALUES (9000, 'tract', upper(current_user), 'Address', 0, 'mine')");
    o = run(home, db, "upgrade", {"tract_11.lot"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(locator(db, "tract").substr(0, 10), "tract 0 ZY") << locator(db, "tract");
    EXPECT_EQ(count(db, "zyl.zyl_locators WHERE name = 'tract' AND upper(owner) = 'ZYL' AND "
                        "description = 'Fixture tract 1.0'"),
              1);
    EXPECT_EQ(count(db, "zyl.zyl_locators WHERE locator_id = 9000 AND description = 'mine'"), 1);
    db.run("DELETE FROM zyl.zyl_locators WHERE locator_id = 9000");

    /* a create that fails after the stored locator was deleted: the old one is stored again */
    db.run("CREATE FUNCTION zyltest.refuse_locator() RETURNS trigger LANGUAGE plpgsql AS $$ "
           "BEGIN IF NEW.description = 'refused' THEN RAISE EXCEPTION 'refused'; END IF; "
           "RETURN NEW; END $$");
    db.run("CREATE TRIGGER refuse BEFORE INSERT ON zyl.zyl_locators FOR EACH ROW EXECUTE "
           "FUNCTION zyltest.refuse_locator()");
    o = run(home, db, "upgrade", {"parcel_16_refused.lot"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(contains(o.err, "\tError: Cannot create locator \"parcel\"\n")) << o.err;
    EXPECT_EQ(locator(db, "parcel"), "v15 0 ZYL |ZYL");
    EXPECT_EQ(count(db, "zyl.zyl_locators WHERE name = 'parcel'"), 1);
    db.run("DROP TRIGGER refuse ON zyl.zyl_locators");

    /* no template: success only with the engine library */
    home.engine_library(true);
    o = run(home, db, "upgrade", {});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    home.engine_library(false);
    o = run(home, db, "upgrade", {});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(contains(o.err, "Locator files could not be found.\nError upgrading locators.\n"
                                "ZYL schema object install not completed.\n"))
        << o.err;
    EXPECT_EQ(count(db, "zyl.zyl_locators"), 3);
}

TEST(SetupLocators, ALineWithoutAnEqualsSignEndsAnInstall)
{
    Home home(false);
    Database db("zylsetup_locators_bad");
    const zyltest::Outcome o = run(home, db, "install", {"bad_line.lot", "parcel_14.lot"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(contains(o.err, "Error (-1) creating locator(" + home.dir() +
                                    "/geocode/templates/bad_line.lot).\nError creating "
                                    "locators.\nZYL schema object install not completed.\n"))
        << o.err;
    EXPECT_EQ(count(db, "zyl.zyl_locators"), 0);
}

}  // namespace
