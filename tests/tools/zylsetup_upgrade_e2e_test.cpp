/*
 * tests/tools/zylsetup_upgrade_e2e_test.cpp
 *    The setup program's upgrade paths, its refusal while the listener runs, its mended faults
 *    and the listener on what it made, on instances the tests install and then turn into their
 *    older forms.
 *
 *    system releases: 40001 runs the LAYERS and MVTABLES_MODIFIED upgrades, 40002 only the
 *                  second
 *    model releases: 1.0.0 gains IsDefault and QRB_Extensions and becomes 1.1.0; 0.0.2 and
 *                  2.0.0 are refused with their lines; a model table allocating row ids in
 *                  blocks gets single allocation
 *    listener:     refused with status 1 while zylport runs; after an install zylport starts
 *                  on the instance and a client lists its layers; an upgrade from a copy of
 *                  the home refused while the listener serves (its claim is also held in the
 *                  database) and run once it stopped; refused, before it changes anything,
 *                  while a server of an earlier release (liveness key (90101, id)) is alive
 *    faults:       an event trigger refuses one DDL statement: the VERSION table's create (the
 *                  old table and release stand, a rerun completes), the move of the twelfth
 *                  model table (all 26 tables and their rows stay with the connected user, a
 *                  rerun completes)
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tools/zylsetup_fixture.h"
#include "vx.h"

namespace {

using namespace zylsetup_test;

/* An instance installed in a database of its own. */
class Installed : public testing::Test {
protected:
    void install()
    {
        const zyltest::Outcome o = setup(home_, with({"-o", "install", "-N", "-q"}, login(*db_)));
        ASSERT_EQ(o.status, 0) << o.out << o.err;
    }
    zyltest::Outcome upgrade() { return setup(home_, with({"-o", "upgrade", "-N"}, login(*db_))); }
    void make(const char* name)
    {
        db_ = std::make_unique<Database>(name);
        install();
    }

    Home home_{true};
    std::unique_ptr<Database> db_;
};

// ---- system releases ---------------------------------------------------------------------

TEST_F(Installed, Release40001RunsBothTableUpgradesAnd40002OnlyTheSecond)
{
    make("zylsetup_up4");
    struct Case {
        const char* release;
        bool layers, modified;
    } cases[] = {{"40001", true, true}, {"40002", false, true}, {"81100", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        db_->run(std::string("UPDATE zyl.zyl_version SET major = ") + c.release[0] +
                 ", release = " + c.release);
        const zyltest::Outcome o = upgrade();
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_EQ(contains(o.err, "Upgrading LAYERS table ...\n"), c.layers) << o.err;
        EXPECT_EQ(contains(o.err, "Upgrading MVTABLES_MODIFIED table ...\n"), c.modified) << o.err;
        EXPECT_EQ(db_->value("SELECT release FROM zyl.zyl_version"), "81100");
    }
}

// ---- model releases ----------------------------------------------------------------------

TEST_F(Installed, AModelAt100GainsIsDefaultAndExtensionsAndBecomes110)
{
    make("zylsetup_model100");
    const std::string id = db_->value("SELECT registration_id FROM zyl.zyl_table_registry WHERE "
                                      "upper(table_name) = 'QRB_EXTENSIONS'");
    db_->run("ALTER TABLE zyl.qrb_jnconnrules DROP COLUMN isdefault; DROP TABLE "
             "zyl.qrb_extensions; DROP TABLE zyl.i" + id + "; DROP FUNCTION zyl.i" + id +
             "_get_ids; DROP FUNCTION zyl.i" + id + "_return_ids; DELETE FROM "
             "zyl.zyl_table_registry WHERE registration_id = " + id +
             "; UPDATE zyl.qrb_release SET minor = 0");
    const zyltest::Outcome o = upgrade();
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(contains(o.out, "Upgrading release 100 to 110...\n")) << o.out;
    EXPECT_EQ(count(*db_, "information_schema.columns WHERE table_schema = 'zyl' AND "
                          "table_name = 'qrb_jnconnrules' AND column_name = 'isdefault'"),
              1);
    EXPECT_EQ(count(*db_, "pg_tables WHERE schemaname = 'zyl' AND tablename = 'qrb_extensions'"),
              1);
    EXPECT_EQ(db_->value("SELECT string_agg(major || '.' || minor || '.' || bugfix, ',') FROM "
                         "zyl.qrb_release"),
              "1.1.0");
}

TEST_F(Installed, ModelReleases002And200AreRefusedWithTheirLines)
{
    make("zylsetup_model_old");
    struct Case {
        const char* set;
        const char* line;
    } cases[] = {
        {"major = 0, minor = 0, bugfix = 2",
         "This upgrade is not supported on SQL Server, you must REMOVE then CREATE.\n"},
        {"major = 2, minor = 0, bugfix = 0", "Unknown upgrade path: 2.0.0 to 1.1.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        db_->run(std::string("UPDATE zyl.qrb_release SET ") + c.set);
        const zyltest::Outcome o = upgrade();
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_TRUE(contains(o.out, c.line)) << o.out;
        EXPECT_TRUE(contains(o.err, "Quorabase schema object install not completed.\n")) << o.err;
    }
}

TEST_F(Installed, AModelTableAllocatingInBlocksGetsSingleAllocation)
{
    make("zylsetup_alloc");
    db_->run("UPDATE zyl.zyl_table_registry SET object_flags = object_flags & ~4096 WHERE "
             "upper(table_name) IN ('QRB_DOMAINS', 'QRB_SUBTYPES')");
    const zyltest::Outcome o = upgrade();
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(count(*db_, "zyl.zyl_table_registry WHERE upper(table_name) IN ('QRB_DOMAINS', "
                          "'QRB_SUBTYPES') AND object_flags & 4096 <> 0"),
              2);
}

/* The id-object repair skips a model table that is not registered, instead of working on id 0
 * and dropping objects named i0. */
TEST_F(Installed, AModelTableThatIsNotRegisteredIsSkippedByTheIdObjectRepair)
{
    make("zylsetup_unregistered");
    db_->run("DELETE FROM zyl.zyl_table_registry WHERE upper(table_name) = 'QRB_SUBTYPES'");
    const zyltest::Outcome o = upgrade();
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_FALSE(contains(o.err, "Error fixing ownership of QRB procedures")) << o.err;
    EXPECT_EQ(count(*db_, "pg_tables WHERE schemaname = 'zyl' AND tablename LIKE 'qrb\\_%'"), 26);
}

// ---- the listener ------------------------------------------------------------------------

/* zylport of the home's instance (its services.zyl names it) on the database. */
struct Listener : svrclient::Zylport {
    Listener(const Home& home, const Database& db, const std::string& database)
        : svrclient::Zylport(home.dir(), "norvane_zyl", "zyl",
                             svrclient::Login{zyltest::pg_settings().user,
                                              zyltest::pg_settings().password, database})
    {
        (void)db;
    }
};

/* What a listener of the home on the database is started with, the test's own environment
 * (zylport keeps its claim in the run folder of its home), put back at the end. */
struct ListenerEnvironment {
    std::string saved_home;
    ListenerEnvironment(const Home& home, const std::string& database)
    {
        const char* saved = std::getenv("ZYLHOME");
        saved_home = saved != nullptr ? saved : "";
        setenv("ZYLHOME", home.dir().c_str(), 1);
        setenv("ZYL_DATABASE", database.c_str(), 1);
    }
    ~ListenerEnvironment()
    {
        unsetenv("ZYL_DATABASE");
        setenv("ZYLHOME", saved_home.c_str(), 1);
    }
    ListenerEnvironment(const ListenerEnvironment&) = delete;
    ListenerEnvironment& operator=(const ListenerEnvironment&) = delete;
};

/* An upgrade refused because the instance is in use. */
void expect_refused_as_active(const zyltest::Outcome& o)
{
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(contains(o.err, "Instance shared memory active, shutdown zylport and try "
                                "again.\n"))
        << o.err;
}

TEST_F(Installed, WhileTheListenerRunsTheUpgradeIsRefusedAndAClientListsTheLayers)
{
    make("zylsetup_listener");
    const ListenerEnvironment environment(home_, "zylsetup_listener");
    {
        Listener listener(home_, *db_, "zylsetup_listener");
        ASSERT_TRUE(listener.started());
        expect_refused_as_active(upgrade());

        VX_ERROR error{};
        VX_CONNECTION c = nullptr;
        const std::string instance = "port:" + std::to_string(listener.port());
        ASSERT_EQ(VX_connection_create("127.0.0.1", instance.c_str(), "zylsetup_listener",
                                       zyltest::pg_settings().user.c_str(),
                                       zyltest::pg_settings().password.c_str(), &error, &c),
                  0)
            << error.err_msg1;
        VX_LAYERINFO* layers = nullptr;
        int32_t n = -1;
        EXPECT_EQ(VX_layer_get_info_list(c, &layers, &n), 0);
        EXPECT_EQ(n, 0);
        VX_layer_free_info_list(n, layers);
        VX_connection_free(c);
    }
}

TEST_F(Installed, AnUpgradeFromACopyOfTheHomeIsRefusedWhileTheListenerServesAndRunsAfter)
{
    make("zylsetup_copy");
    const ListenerEnvironment environment(home_, "zylsetup_copy");
    const Home copy(true); /* a run folder of its own: no pid file of the listener */
    const std::vector<std::string> args = with({"-o", "upgrade", "-N"}, login(*db_));
    {
        Listener listener(home_, *db_, "zylsetup_copy");
        ASSERT_TRUE(listener.started());
        expect_refused_as_active(setup(copy, args));
    }
    const zyltest::Outcome o = setup(copy, args);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
}

TEST_F(Installed, AnUpgradeIsRefusedBeforeItChangesAnythingWhileAnEarlierReleasesServerLives)
{
    make("zylsetup_earlier");
    /* a procedure missing: a run that goes on makes it again before its last steps */
    db_->run("UPDATE zyl.zyl_version SET release = 81000; "
             "DROP FUNCTION zyl.zyl_purge_processes()");
    const std::string purge = "pg_proc WHERE proname = 'zyl_purge_processes'";
    const zyltest::PgSettings& s = zyltest::pg_settings();
    {
        /* a server of the earlier release: its row, and its liveness lock in that form */
        zyltest::PgConn earlier(PQconnectdb((s.conninfo() + " dbname=zylsetup_earlier").c_str()));
        zyltest::PgResult r(PQexec(
            earlier.get(), "INSERT INTO zyl.zyl_process_information VALUES (77, "
                           "pg_backend_pid(), 4711, now(), 0, 0, 0, 0, 0, 0, 0, 0, 'ZYLTEST', "
                           "'N'); SELECT pg_advisory_lock(90101, 77)"));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(earlier.get());
        expect_refused_as_active(upgrade());
        EXPECT_EQ(db_->value("SELECT release FROM zyl.zyl_version"), "81000");
        EXPECT_EQ(count(*db_, purge), 0) << "the procedures were replaced under the server";
    }
    /* the server has gone (its session ends a moment after the connection closes) */
    EXPECT_TRUE(svrclient::wait_until([&] {
        return count(*db_, "pg_locks WHERE locktype = 'advisory' AND classid = 90101 AND "
                           "objid = 77 AND database = (SELECT oid FROM pg_database WHERE "
                           "datname = current_database())") == 0;
    }));
    const zyltest::Outcome o = upgrade();
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(db_->value("SELECT release FROM zyl.zyl_version"), "81100");
    EXPECT_EQ(count(*db_, purge), 1);
}

// ---- mended faults -------------------------------------------------------------------------

/* An event trigger, made through the cluster's superuser, that refuses the DDL statements whose
 * text holds refused. */
void refuse_ddl(const std::string& database, const std::string& refused)
{
    const std::string sql =
        "\\c " + database + "\n"
        "CREATE OR REPLACE FUNCTION public.zylsetup_refuse() RETURNS event_trigger LANGUAGE "
        "plpgsql AS $$ BEGIN IF current_query() ILIKE '%" + refused + "%' THEN RAISE EXCEPTION "
        "'refused by the test'; END IF; END $$;\n"
        "DROP EVENT TRIGGER IF EXISTS zylsetup_refuse;\n"
        "CREATE EVENT TRIGGER zylsetup_refuse ON ddl_command_start EXECUTE FUNCTION "
        "public.zylsetup_refuse();\n";
    const std::string env = std::getenv("ZYL_PGTEST_ENV") != nullptr
                                ? std::getenv("ZYL_PGTEST_ENV") : "";
    ASSERT_FALSE(env.empty());
    FILE* p = popen(("'" + std::string(ZYL_TEST_DATA_DIR) + "/../../scripts/pgtest' sql '" + env + "'")
                        .c_str(), "w");
    ASSERT_NE(p, nullptr);
    std::fputs(sql.c_str(), p);
    ASSERT_EQ(pclose(p), 0);
}

void allow_ddl(const std::string& database)
{
    refuse_ddl(database, "-nothing-is-refused-");
}

TEST_F(Installed, ARefusedVersionCreateKeepsTheOldReleaseAndARerunCompletes)
{
    make("zylsetup_fault_version");
    db_->run("UPDATE zyl.zyl_version SET description = 'old', release = 81000");
    refuse_ddl("zylsetup_fault_version", "CREATE TABLE zyl.zyl_version");
    const zyltest::Outcome o = upgrade();
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(contains(o.err, "ERROR creating VERSION table with current release.\n")) << o.err;
    EXPECT_EQ(db_->value("SELECT description || ':' || release FROM zyl.zyl_version"),
              "old:81000");
    allow_ddl("zylsetup_fault_version");
    const zyltest::Outcome again = upgrade();
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(db_->value("SELECT release FROM zyl.zyl_version"), "81100");
}

TEST(SetupFault, ARefusedMoveOfTheTwelfthModelTableKeepsEveryTableAndItsRows)
{
    Home home(true);
    Database db("zylsetup_fault_move");
    const std::string user = zyltest::pg_settings().user;
    refuse_ddl("zylsetup_fault_move", "ALTER TABLE " + user + ".QRB_JnConnRules SET SCHEMA");
    const std::vector<std::string> args = with({"-o", "install", "-N", "-q"}, login(db));
    const zyltest::Outcome first = setup(home, args);
    ASSERT_EQ(first.status, 1) << first.out << first.err;
    const std::string in_user = "pg_tables WHERE schemaname = '" + user +
                                "' AND tablename LIKE 'qrb\\_%'";
    ASSERT_EQ(count(db, in_user), 26);
    /* the model's tables now hold rows; a failing move loses none of them */
    db.run("INSERT INTO " + user + ".qrb_jnconnrules VALUES (1, 2, 3, 4, 5, 6, 7, 8, 9, NULL); "
           "INSERT INTO " + user + ".qrb_extensions VALUES (7, 'ext', 'clsid')");
    const zyltest::Outcome second = setup(home, args);
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_EQ(count(db, in_user), 26);
    EXPECT_EQ(count(db, user + ".qrb_jnconnrules"), 1);
    EXPECT_EQ(count(db, user + ".qrb_extensions"), 1);

    allow_ddl("zylsetup_fault_move");
    const zyltest::Outcome rerun = setup(home, args);
    ASSERT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    EXPECT_EQ(count(db, "pg_tables WHERE schemaname = 'zyl' AND tablename LIKE 'qrb\\_%'"), 26);
    EXPECT_EQ(count(db, "zyl.qrb_jnconnrules"), 1);
    EXPECT_EQ(count(db, "zyl.qrb_extensions"), 1);
}

}  // namespace
