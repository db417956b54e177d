/*
 * tests/db/sqlserver/dbinit_schema_pg_test.cpp
 *    The instance check and creation through the database library, on a database of its own
 *    ("zylt_schema", admin schema zyl) that starts empty for each test.
 *
 *    Creation:  tables and procedures on an empty database, checked, created again; a release
 *               of another line is refused; a failure half-way leaves nothing behind; the
 *               layer procedures made for a migration and dropped again.
 *    Upgrades:  older versions, states and mvtables_modified tables brought to the current
 *               form through their existence tests; layer eflags; names upper-cased; a
 *               metadata table of 32-character object names widened to table names (33, 159
 *               and 160 characters stored); an older locator delete procedure counts as
 *               missing.
 *    Reads:     release, counts, id bitmaps, compress log.
 *    Writes:    direct version and state inserts; grants and their DBMS answers.
 */
#include "dbinit_pg_fixture.h"

#include <cstdio>
#include <cstring>

#include "comm/sock_io.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmetadata_io.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbversions_io.h"

namespace {

using namespace dbinit_test;

// The database is created by this suite, so the admin schema can have its plain name zyl. The
// instance role takes its name from the database: zylt_schema_users.
constexpr const char* kDatabase = "zylt_schema";

// Like connect() of the fixture, but into a named database. A failed connection is reported and
// still returned, so the statements that follow fail as well.
PgConn connect_to(const std::string& database)
{
    // auto makes a copy, so the changed database name stays local to this call.
    auto s = zyltest::pg_settings();
    s.database = database;
    PgConn c(PQconnectdb(s.conninfo().c_str()));
    EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    PQsetNoticeReceiver(c.get(), ignore_notice, nullptr);
    return c;
}

// Lets a unique_ptr close a library context. unique_ptr does not call its deleter for a null
// pointer, so a failed open needs no special case.
struct CloseContext {
    void operator()(DB_CONTEXT* c) const noexcept { DB_instance_close(c); }
};
using Context = std::unique_ptr<DB_CONTEXT, CloseContext>;

// Counts what another session can see: work the library has not committed yet is missing from the
// result.
int count_instance_objects(PGconn* c)
{
    // Gives lower('A'),lower('B') and so on, because pg_proc holds the folded lower-case names.
    std::string names;
    for (const auto& obj : db_instance_objects())
        names += (names.empty() ? "lower('" : ",lower('") + obj.name + "')";
    return int_value(c, "SELECT count(DISTINCT p.proname) FROM pg_proc p JOIN pg_namespace n "
                        "ON n.oid = p.pronamespace WHERE n.nspname = 'zyl' AND p.proname IN (" +
                            names + ")");
}

// Drops a login made by a test, with what it owns and was granted in this database.
void drop_role(PGconn* c, const std::string& role)
{
    // DROP ROLE fails while the role still owns objects or holds privileges, so DROP OWNED comes
    // first. That in turn needs membership in the role, hence the GRANT to the current user. A
    // role that does not exist is passed over, so tests can call this before they create it.
    exec(c, "DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" + role +
                "') THEN EXECUTE 'GRANT " + role + " TO ' || quote_ident(current_user); "
                "EXECUTE 'DROP OWNED BY " + role + "'; EXECUTE 'DROP ROLE " + role +
                "'; END IF; END $$");
}

int count_tables(PGconn* c)
{
    return int_value(c, "SELECT count(*) FROM pg_tables WHERE schemaname = 'zyl'");
}

// Each test works with two sessions: c_ prepares and inspects the schema with plain SQL, and ctx_
// is the library context under test. They see each other's work only after a commit, and one can
// block the other with table locks, so tests commit the context before they look.
class InstanceSchema : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PgConn c = connect();
        // Sent from the default database, as a session cannot drop the one it is in. The two
        // statements go separately because several statements in one PQexec form a transaction
        // block, in which neither is allowed.
        exec(c.get(), std::string("DROP DATABASE IF EXISTS ") + kDatabase);
        exec(c.get(), std::string("CREATE DATABASE ") + kDatabase);
    }

    void SetUp() override
    {
        c_ = connect_to(kDatabase);
        // Dropped before the context opens, so the library meets a database without an admin
        // schema.
        exec(c(), "DROP SCHEMA IF EXISTS zyl CASCADE");
        ctx_ = open();
        ASSERT_NE(ctx_, nullptr);
    }

    Context open()
    {
        const auto& s = zyltest::pg_settings();
        // The callbacks not set here stay null. The one given supplies the process record that the
        // compress log test finds again in its rows.
        DB_INSTANCE_CALLBACKS cb{};
        cb.pinfo_get_own = pinfo_get_own;
        DB_CONTEXT* ctx = nullptr;
        const int rc = DB_instance_open(kDatabase, s.user.c_str(), s.password.c_str(), &cb, &ctx);
        // ctx can still be null when the open fails, so the message is read only if there is a
        // context to ask.
        EXPECT_EQ(rc, 0) << (ctx ? DB_instance_get_xerr(ctx).err_msg1 : "");
        return Context(ctx);
    }

    // A process-information record as the server keeps it: zyl_id, then server_id.
    static int32_t pinfo_get_own(void*, SM_PINFO** out)
    {
        // Static, because the library receives a pointer that must outlive this call. The first
        // two integers are the ones described above, and the rest are zero.
        static int32_t own[16] = {41, 4242};
        *out = reinterpret_cast<SM_PINFO*>(own);
        return 0;
    }

    void create_tables()
    {
        // A fatal assertion in a helper leaves just the helper: the calling test runs on, with the
        // failure recorded.
        ASSERT_EQ(DB_instance_system_tables_create(ctx(), nullptr), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
    }

    PGconn* c() { return c_.get(); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    // Members are destroyed in reverse order, so the context closes before this connection does.
    // Both are gone when the next test drops the schema, and no open transaction of theirs can
    // hold it up.
    PgConn c_;
    Context ctx_;
};

TEST_F(InstanceSchema, CreatedOnAnEmptyDatabaseCheckedAndCreatedAgain)
{
    // Nothing exists yet, and the check answers -37, the code a missing table gets elsewhere in
    // these tests.
    EXPECT_EQ(DB_instance_system_tables_exists(ctx()), -37);
    create_tables();
    EXPECT_EQ(DB_instance_system_tables_exists(ctx()), 0);
    // Twelve tables, as many as creation_order() of the fixture lists.
    EXPECT_EQ(count_tables(c()), 12);
    EXPECT_EQ(value(c(), "SELECT major || '.' || minor || '.' || bugfix || ' ' || release FROM "
                         "zyl.zyl_version"),
              "8.1.1 81100");
    // rfind with position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(value(c(), "SELECT description FROM zyl.zyl_version").rfind("SQL Server", 0), 0u);
    EXPECT_EQ(value(c(), "SELECT name || ' ' || owner || ' ' || version_id || ' ' || state_id "
                         "FROM zyl.zyl_versions"),
              "DEFAULT ZYL 1 0");
    // Joined to text, a boolean reads "true", while a boolean column on its own arrives as "t", as
    // in the privilege test below. The root state is created already closed.
    EXPECT_EQ(value(c(), "SELECT owner || ' ' || (closing_time IS NOT NULL) FROM zyl.zyl_states"),
              "ZYL true");
    EXPECT_EQ(value(c(), "SELECT count(*) FROM zyl.zyl_state_lineages WHERE state_id = 0 AND "
                         "lineage_id = 0"),
              "1");

    // The tables are there but the procedures are not: their check answers -1, not -37.
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx()), -1);
    ASSERT_EQ(DB_instance_stored_procedures_create(ctx()), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx()), 0);
    EXPECT_EQ(count_instance_objects(c()), 75);

    // Again: nothing is added, nothing doubled.
    create_tables();
    ASSERT_EQ(DB_instance_stored_procedures_create(ctx()), 0);
    EXPECT_EQ(count_tables(c()), 12);
    EXPECT_EQ(count_instance_objects(c()), 75);
    EXPECT_EQ(value(c(), "SELECT count(*) FROM zyl.zyl_versions"), "1");
    EXPECT_EQ(value(c(), "SELECT count(*) FROM zyl.zyl_state_lineages"), "1");
    // Users of the instance role read the tables and run the procedures; PUBLIC does not.
    const std::string role = std::string(kDatabase) + "_users";
    // Both rights are joined by AND, so "t" needs the SELECT on the table as well as the EXECUTE
    // on the function.
    EXPECT_EQ(value(c(), "SELECT has_table_privilege('" + role + "', 'zyl.zyl_layers', "
                         "'SELECT') AND has_function_privilege('" + role +
                             "', 'zyl.zyl_procedure_release()', 'EXECUTE')"),
              "t");
    // PostgreSQL grants EXECUTE on a new function to PUBLIC by default, so zero rows mean that the
    // creation took the right away.
    EXPECT_EQ(value(c(), "SELECT count(*) FROM information_schema.routine_privileges WHERE "
                         "routine_schema = 'zyl' AND grantee = 'PUBLIC'"),
              "0");
}

TEST_F(InstanceSchema, AReleaseOfAnotherLineIsRefusedAndNothingCreated)
{
    exec(c(), "CREATE SCHEMA zyl; CREATE TABLE zyl.zyl_version (major integer NOT NULL, minor "
              "integer NOT NULL, bugfix integer NOT NULL, description varchar(96) NOT NULL, "
              "release integer NOT NULL); INSERT INTO zyl.zyl_version VALUES (9, 0, 0, 'x', "
              "90000)");
    // The stored release is 90000, while the library creates 81100. It refuses before it adds any
    // table, so the version table stays the only one.
    EXPECT_EQ(DB_instance_system_tables_create(ctx(), nullptr), -88);
    EXPECT_EQ(count_tables(c()), 1);
}

TEST_F(InstanceSchema, AFailedTableCheckHalfWayLeavesNothingBehind)
{
    // A locators table of the wrong form: its check fails after ten tables were made.
    exec(c(), "CREATE SCHEMA zyl; CREATE TABLE zyl.zyl_locators (locator_id integer)");
    // -38 reports a table that exists in the wrong form, in contrast to -37 for one that is
    // missing.
    EXPECT_EQ(DB_instance_system_tables_create(ctx(), nullptr), -38);
    // The list would name any table that outlived the rollback. The table made by hand was
    // committed by the other session and stays.
    EXPECT_EQ(value(c(), "SELECT string_agg(tablename, ',') FROM pg_tables WHERE schemaname = "
                         "'zyl'"),
              "zyl_locators");
    // The context goes on working after the rollback.
    int32_t n = -1;
    // -37 is the expected answer, since the layers table was rolled back with the rest. It shows
    // that the session still runs queries and is not stuck in a failed transaction.
    EXPECT_EQ(DB_instance_get_layer_count(ctx(), &n), -37);
}

TEST_F(InstanceSchema, AFailedProcedureCreationHalfWayLeavesNothingBehind)
{
    create_tables();
    // Another login owns a function of family 13: the creation cannot replace it.
    const std::string pw = random_password();
    // Roles belong to the cluster and survive the DROP DATABASE of the suite set-up, so one from
    // an aborted run may still be here.
    drop_role(c(), "zylt_other");
    exec(c(), "CREATE ROLE zylt_other LOGIN PASSWORD '" + pw + "';"
              "GRANT CREATE, USAGE ON SCHEMA zyl TO zylt_other");
    {
        // The block closes the other login's session before the role is dropped at the end.
        auto s = zyltest::pg_settings();
        s.database = kDatabase;
        s.user = "zylt_other";
        s.password = pw;
        PgConn other(PQconnectdb(s.conninfo().c_str()));
        ASSERT_EQ(PQstatus(other.get()), CONNECTION_OK) << PQerrorMessage(other.get());
        // PostgreSQL lets the owner, a member of the owning role or a superuser replace a
        // function. The test login must be none of these for the creation below to fail.
        exec(other.get(), "CREATE FUNCTION zyl.zyl_layer_lock_def_delete_user(zylidval "
                          "integer) RETURNS void LANGUAGE sql AS ''");
    }
    EXPECT_EQ(DB_instance_stored_procedures_create(ctx()), -25);
    // Functions created before the failing one would be counted here too, so 1 shows that they
    // were rolled back.
    EXPECT_EQ(count_instance_objects(c()), 1);  // only the other login's function
    EXPECT_EQ(value(c(), "SELECT pg_get_userbyid(proowner) FROM pg_proc WHERE proname = "
                         "'zyl_layer_lock_def_delete_user'"),
              "zylt_other");
    // Takes the function along, as the role owns it.
    drop_role(c(), "zylt_other");
}

TEST_F(InstanceSchema, AnOlderFormOfAProcedureIsReplacedOtherFailuresAreNot)
{
    create_tables();
    // An older release procedure with another result type cannot be replaced in place.
    exec(c(), "CREATE FUNCTION zyl.zyl_procedure_release() RETURNS text LANGUAGE sql AS "
              "'SELECT ''17''::text'");
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    // A function of the right name is not enough for the check to pass.
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx()), -1);
    // CREATE OR REPLACE cannot change a result type, so success here means that the old function
    // was dropped and made anew.
    ASSERT_EQ(DB_instance_stored_procedures_create(ctx()), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx()), 0);
    EXPECT_EQ(value(c(), "SELECT * FROM zyl.zyl_procedure_release()"), "19");
    // A text that does not compile: its error, and the procedure of that name stays.
    EXPECT_EQ(db_execute_create_procedure(ctx(), nullptr,
                                          "CREATE OR REPLACE FUNCTION zyl.zyl_procedure_release( "
                                          "RETURNS integer",
                                          "ZYL_procedure_release"),
              -42);
    // The text above never closes its parameter list. The context keeps the DBMS error number
    // beside the library's own -42.
    EXPECT_EQ(DB_instance_get_xerr(ctx()).ext_error, 156);
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    // A syntax error must not lead to the drop that the changed result type needed, so the working
    // function is still there.
    EXPECT_EQ(value(c(), "SELECT * FROM zyl.zyl_procedure_release()"), "19");
}

TEST_F(InstanceSchema, LayerProceduresAreCreatedForAWhileAndDroppedAgain)
{
    create_tables();
    // Room for 26 names, of which the call fills 11 and reports that number in count.
    const char* names[26] = {};
    int32_t count = 0;
    ASSERT_EQ(db_instance_create_layer_procedures(ctx(), names, &count), 0);
    ASSERT_EQ(count, 11);
    EXPECT_STREQ(names[0], "ZYL_layer_def_delete");
    // Without the commit the other connection would not see the new functions and would count 0.
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    EXPECT_EQ(count_instance_objects(c()), 11);
    // Takes the count and names exactly as the creation returned them. The test does not commit
    // afterwards, yet the other session counts 0, so the drop is committed when the call returns.
    db_instance_drop_procedures(ctx(), count, names);
    EXPECT_EQ(count_instance_objects(c()), 0);
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx()), -1);
}

TEST_F(InstanceSchema, AnOlderLayersTableNeedsTheUpgrade)
{
    exec(c(), "CREATE SCHEMA zyl; CREATE TABLE zyl.layers (layer_id integer)");
    // The table has its older name, without the zyl_ prefix. The check reports it as a wrong form,
    // and the creation refuses to put a new table beside it.
    EXPECT_EQ(DB_instance_layers_table_exists(ctx()), -38);
    EXPECT_EQ(DB_instance_system_tables_create(ctx(), nullptr), -1);
    exec(c(), "DROP TABLE zyl.layers");
    // With neither table present the answer is -78, so a caller can tell a new instance from one
    // that needs the upgrade.
    EXPECT_EQ(DB_instance_layers_table_exists(ctx()), -78);
}

// Adds a table metadata record of object_name through the library: its code.
int add_metadata(DB_CONTEXT* ctx, int32_t id, const std::string& object_name)
{
    // Zero-initialised, so fields not set below are empty or 0. The tag is three letters and their
    // terminator, which makes the four bytes copied.
    VX_METADATA m{};
    std::memcpy(m.tag, "MtD", 4);
    m.record_id = id;
    // snprintf cuts at the size of the field, so a name of more than 159 characters would be
    // shortened without an error.
    std::snprintf(m.object_name, sizeof m.object_name, "%s", object_name.c_str());
    std::snprintf(m.object_owner, sizeof m.object_owner, "%s", zyltest::pg_settings().user.c_str());
    m.object_type = 1;
    std::snprintf(m.property, sizeof m.property, "%s", "p");
    // The insert takes an array of record pointers, and the address of this one pointer is an
    // array of length 1.
    VX_METADATA* one = &m;
    return DB_sp_metadata_def_insert(ctx, &one, 1);
}

TEST_F(InstanceSchema, MetadataObjectNamesAreAsWideAsTableNamesAlsoAfterTheUpgrade)
{
    create_tables();
    ASSERT_EQ(DB_instance_stored_procedures_create(ctx()), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    // A record holds 159 characters and the terminator; the column, as the registry's table
    // names, 160.
    const std::string n33(33, 'T'), n159(159, 'L');
    const std::string width = "SELECT character_maximum_length FROM information_schema.columns "
                              "WHERE table_schema = 'zyl' AND table_name = 'zyl_metadata' AND "
                              "column_name = 'object_name'";
    EXPECT_EQ(value(c(), width), "160");
    EXPECT_EQ(add_metadata(ctx(), 1, n33), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(add_metadata(ctx(), 2, n159), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    exec(c(), "INSERT INTO zyl.zyl_metadata (record_id, object_name, object_owner, object_type, "
              "creation_date) VALUES (4, repeat('N', 160), 'ZYLTEST', 1, now())");
    // In the order of the record ids 1, 2 and 4. The row of 160 characters was written with SQL,
    // since a record has no room for it beside the terminator.
    EXPECT_EQ(value(c(), "SELECT string_agg(length(object_name)::text, ',' ORDER BY record_id) "
                         "FROM zyl.zyl_metadata"),
              "33,159,160");
    // An instance made before: its object names of 32 characters widen in its check.
    exec(c(), "DELETE FROM zyl.zyl_metadata; ALTER TABLE zyl.zyl_metadata ALTER COLUMN "
              "object_name TYPE varchar(32)");
    // The rows had to be deleted before the column was narrowed, because 159 characters do not fit
    // into varchar(32). Now 32 characters just fit, and the longer name must fail.
    ASSERT_EQ(add_metadata(ctx(), 1, std::string(32, 'S')), 0);
    EXPECT_NE(add_metadata(ctx(), 3, n159), 0);
    // Removes the error of the insert that was meant to fail, so that a later message comes from
    // the call it is printed for.
    db_ctx_clear_error(ctx());
    // The check does more than look: it widens the column and then reports the table as present.
    ASSERT_EQ(DB_instance_metadata_table_exists(ctx()), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    // A table change still open in the context would be invisible to c(), and a read of the table
    // from there would wait for its lock without end, since both sessions run in this one thread.
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    EXPECT_EQ(value(c(), width), "160");
    EXPECT_EQ(value(c(), "SELECT length(object_name) FROM zyl.zyl_metadata"), "32")
        << "the rows stay";
    EXPECT_EQ(add_metadata(ctx(), 3, n159), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    // A second check finds nothing to widen and succeeds too.
    EXPECT_EQ(DB_instance_metadata_table_exists(ctx()), 0) << "current now";
}

TEST_F(InstanceSchema, AnOlderLocatorDeleteCountsAsMissing)
{
    create_tables();
    ASSERT_EQ(DB_instance_stored_procedures_create(ctx()), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    ASSERT_EQ(DB_instance_stored_procedures_exists(ctx()), 0);
    exec(c(), "CREATE OR REPLACE FUNCTION zyl.zyl_locator_def_delete(id1 integer) RETURNS void "
              "LANGUAGE plpgsql AS $$ BEGIN DELETE FROM zyl.zyl_locators WHERE locator_id = id1; "
              "END $$");
    // The replaced function has the right name and argument but an older body, so the check must
    // look at more than the name.
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx()), -1);
    ASSERT_EQ(DB_instance_stored_procedures_create(ctx()), 0);
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx()), 0);
}

TEST_F(InstanceSchema, OlderVersionsTableIsUpgradedByItsCheck)
{
    // The older form has neither version_id nor parent_version_id. The parent of WORK is given by
    // name and owner.
    exec(c(), "CREATE SCHEMA zyl; CREATE TABLE zyl.zyl_versions (name varchar(32) NOT NULL, "
              "owner varchar(32) NOT NULL, status integer NOT NULL, state_id integer NOT NULL, "
              "description varchar(64), parent_name varchar(32), parent_owner varchar(32), "
              "creation_time timestamp NOT NULL);"
              "INSERT INTO zyl.zyl_versions VALUES ('DEFAULT', 'ZYL', 1, 0, NULL, NULL, NULL, "
              "'2001-01-01'), ('WORK', 'ANN', 1, 1, NULL, 'DEFAULT', 'ZYL', '2001-01-02')");
    ASSERT_EQ(DB_instance_versions_table_exists(ctx()), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    // DEFAULT gets id 1 and WORK id 2, and the parent DEFAULT/ZYL of WORK is resolved to 1.
    // DEFAULT has no parent, and coalesce writes its NULL as 0.
    EXPECT_EQ(value(c(), "SELECT string_agg(name || version_id || ':' || "
                         "coalesce(parent_version_id, 0), ',' ORDER BY version_id) FROM "
                         "zyl.zyl_versions"),
              "DEFAULT1:0,WORK2:1");
    EXPECT_EQ(DB_instance_versions_table_exists(ctx()), 0);  // current now
    int32_t max = 0;
    EXPECT_EQ(DB_instance_get_max_version_id(ctx(), &max), 0);
    // The highest id given out by the upgrade.
    EXPECT_EQ(max, 2);
}

// Encodes a lineage as older states rows kept it: byte count, then the ids (varLONGs).
std::string old_lineage_literal(const std::vector<int32_t>& ids)
{
    // Two hex digits per byte: {0, 5} gives the body 0005 and the count 02, together
    // '\x020005'::bytea. An empty list gives '\x00', a count with nothing after it.
    std::string body;
    for (int32_t id : ids) {  // ids below 64: one byte each
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", id);
        body += hex;
    }
    char count[3];
    std::snprintf(count, sizeof count, "%02x", static_cast<int>(ids.size()));
    return "'\\x" + std::string(count) + body + "'::bytea";
}

TEST_F(InstanceSchema, StatesWithLineagesInTheirRowsAreConverted)
{
    create_tables();
    // Turns the current tables back into the older form. The trigger must go before the states are
    // deleted, because it would delete from the lineage table that has just been dropped.
    exec(c(), "DROP TABLE zyl.zyl_state_lineages CASCADE; DROP TRIGGER zyl_lineage_delete ON "
              "zyl.zyl_states; DELETE FROM zyl.zyl_states;"
              "ALTER TABLE zyl.zyl_states ADD lineage_length integer, ADD lineage bytea");
    // Ends the context's transaction, so that it does not hold on to anything while the other
    // session writes the old rows.
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    // States 0 (root), 1 and 2 with 2, 0 and 5 stored ancestors.
    exec(c(), "INSERT INTO zyl.zyl_states VALUES (0, 'ZYL', now(), now(), 0, 0, NULL),"
              "(1, 'ZYL', now(), now(), 0, 2, " + old_lineage_literal({0, 5}) + "),"
              "(2, 'ZYL', now(), now(), 0, 0, " + old_lineage_literal({}) + "),"
              "(3, 'ZYL', now(), now(), 0, 5, " + old_lineage_literal({0, 1, 2, 4, 5}) + ")");
    ASSERT_EQ(DB_instance_states_table_exists(ctx()), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    // Each state gets its stored ancestors and itself: state 1 with {0, 5} becomes 0, 1 and 5, and
    // state 2 with an empty list keeps just 2.
    EXPECT_EQ(value(c(), "SELECT string_agg(state_id || ':' || lineage_id, ',' ORDER BY "
                         "state_id, lineage_id) FROM zyl.zyl_state_lineages"),
              "0:0,1:0,1:1,1:5,2:2,3:0,3:1,3:2,3:3,3:4,3:5");
    // The old columns are gone, which is how a later check can tell that the table is current.
    EXPECT_EQ(value(c(), "SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                         "'zyl' AND table_name = 'zyl_states' AND column_name LIKE 'lineage%'"),
              "0");
    EXPECT_EQ(DB_instance_states_table_exists(ctx()), 0);
    // The delete trigger is in place: deleting a state takes its lineage rows.
    exec(c(), "DELETE FROM zyl.zyl_states WHERE state_id = 3");
    // Both columns are tested: the six rows of state 3 must go, and no row may name 3 as an
    // ancestor.
    EXPECT_EQ(value(c(), "SELECT count(*) FROM zyl.zyl_state_lineages WHERE state_id = 3 OR "
                         "lineage_id = 3"),
              "0");
}

TEST_F(InstanceSchema, ABrokenStoredLineageFailsTheConversionAndLeavesNoTable)
{
    create_tables();
    exec(c(), "DROP TABLE zyl.zyl_state_lineages CASCADE; DROP TRIGGER zyl_lineage_delete ON "
              "zyl.zyl_states; DELETE FROM zyl.zyl_states;"
              "ALTER TABLE zyl.zyl_states ADD lineage_length integer, ADD lineage bytea");
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    // The bytes are 02 00: the count promises two ids, one follows, and lineage_length claims 3.
    exec(c(), "INSERT INTO zyl.zyl_states VALUES (1, 'ZYL', now(), now(), 0, 3, '\\x0200'::bytea)");
    EXPECT_EQ(DB_instance_states_table_exists(ctx()), -1);
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    // to_regclass gives NULL for a missing table where a cast to regclass would raise an error.
    // The lineage table created for the conversion must not stay behind half filled.
    EXPECT_EQ(value(c(), "SELECT to_regclass('zyl.zyl_state_lineages') IS NULL"), "t");
}

TEST_F(InstanceSchema, ModifiedTableLosesItsOldIndexAndDuplicatesAndGetsItsKey)
{
    // Six rows, but three different pairs. The doubles have to go before the key can be built, as
    // a primary key refuses them.
    exec(c(), "CREATE SCHEMA zyl; CREATE TABLE zyl.zyl_mvtables_modified (state_id integer NOT "
              "NULL, registration_id integer NOT NULL);"
              "CREATE INDEX mvtables_modified_ix ON zyl.zyl_mvtables_modified (registration_id);"
              "INSERT INTO zyl.zyl_mvtables_modified VALUES (1, 1), (1, 1), (2, 1), (2, 1), "
              "(2, 1), (2, 3)");
    ASSERT_EQ(DB_instance_modified_table_exists(ctx()), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    int16_t count = 0;
    VX_INDEX_DEF* defs = nullptr;
    // The library allocates the definitions and the caller releases them with SO_free_index_defs,
    // passing the same count.
    ASSERT_EQ(DB_table_describe_indexes(ctx(), "zyl.zyl_mvtables_modified", &count, &defs), 0);
    // Fatal, because defs[0] is read next. One index also means that the old one on
    // registration_id is gone and only the key is left.
    ASSERT_EQ(count, 1);
    // PostgreSQL holds these names in lower case, and the description gives them in upper case.
    EXPECT_STREQ(defs[0].index_name, "MVTABLES_MODIFIED_PK");
    EXPECT_EQ(defs[0].unique, 1);
    ASSERT_EQ(defs[0].num_columns, 2);
    EXPECT_STREQ(defs[0].column_names[0], "STATE_ID");
    EXPECT_STREQ(defs[0].column_names[1], "REGISTRATION_ID");
    EXPECT_EQ(defs[0].ascending[0], 1);
    SO_free_index_defs(count, defs);
    EXPECT_EQ(value(c(), "SELECT string_agg(state_id || ':' || registration_id, ',' ORDER BY "
                         "state_id, registration_id) FROM zyl.zyl_mvtables_modified"),
              "1:1,2:1,2:3");
    // The upgrade has removed this index already, so dropping it again reports it as missing.
    EXPECT_EQ(DB_table_drop_index(ctx(), "zyl.zyl_mvtables_modified", "mvtables_modified_ix"), -64);
    EXPECT_EQ(DB_table_describe_indexes(ctx(), "zyl.zyl_nothing", &count, &defs), -37);
    // A name of three parts carries a database, and one other than the connected database is
    // refused with a code of its own.
    EXPECT_EQ(DB_table_describe_indexes(ctx(), "otherdb.zyl.zyl_mvtables_modified", &count, &defs),
              -162);
}

TEST_F(InstanceSchema, LayerEflagsAndStoredNamesOfOlderReleases)
{
    create_tables();
    // The layers cover three cases: the flag 16777216 alone, the flag 8388608 alone, and neither
    // of them. The release is set back to 80100 for the name conversion further down.
    exec(c(), "INSERT INTO zyl.zyl_spatial_references (srid, falsex, falsey, xyunits, falsez, "
              "zunits, falsem, munits, srtext) VALUES (1, 0, 0, 1, 0, 1, 0, 1, 'x');"
              "INSERT INTO zyl.zyl_layers (layer_id, database_name, table_name, owner, "
              "spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, "
              "maxy, cdate, srid) VALUES (1, 'zylt_schema', 'roads', 'ann', 'shape', 16777216, "
              "0, 1, 0, 0, 0, 0, 1, 1, 0, 1), (2, 'zylt_schema', 'rivers', 'ann', 'shape', "
              "8388608, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1), (3, 'zylt_schema', 'lakes', 'ann', "
              "'shape', 3, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1);"
              "UPDATE zyl.zyl_version SET release = 80100, bugfix = 1");
    ASSERT_EQ(DB_instance_layers_table_upgrade(ctx()), 0);
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    // Layers 1 and 2 have exchanged their flags. Layer 3 had neither and gains 16777216, so 3
    // becomes 16777219.
    EXPECT_EQ(value(c(), "SELECT string_agg(eflags::text, ',' ORDER BY layer_id) FROM "
                         "zyl.zyl_layers"),
              "8388608,16777216,16777219");
    // Reading a release 8.0.1 bug fix 1 upper-cases what it stored.
    VX_RELEASE rel{};
    ASSERT_EQ(DB_instance_get_release(ctx(), &rel), 0);
    EXPECT_EQ(rel.release, 80100);
    // Reading the release has a side effect on the stored names. The other session sees the result
    // without a commit by the test, so the call has committed it itself.
    EXPECT_EQ(value(c(), "SELECT string_agg(owner || '.' || table_name, ',' ORDER BY layer_id) "
                         "FROM zyl.zyl_layers"),
              "ANN.ROADS,ANN.RIVERS,ANN.LAKES");
    // The release key exists already: a second read is fine.
    EXPECT_EQ(DB_instance_get_release(ctx(), &rel), 0);
    rel.release = 81100;
    rel.bug = 1;
    // The apostrophe checks that the description is quoted properly on its way into the statement.
    std::snprintf(rel.desc, sizeof rel.desc, "it's 8.1.1");
    ASSERT_EQ(DB_instance_update_release(ctx(), 80100, &rel), 0);
    // Description and release are joined without a space, so "it's 8.1.1" and 81100 run together.
    EXPECT_EQ(value(c(), "SELECT description || release FROM zyl.zyl_version"), "it's 8.1.181100");
}

TEST_F(InstanceSchema, CountsMaximaAndIdBitmaps)
{
    create_tables();
    exec(c(), "INSERT INTO zyl.zyl_raster_columns (rastercolumn_id, owner, table_name, "
              "raster_column, cdate, base_rastercolumn_id, rastercolumn_mask) VALUES "
              "(2, 'ANN', 'IMG', 'R', 0, 0, 0), (7, 'ANN', 'IMG2', 'R', 0, 0, 0);"
              "INSERT INTO zyl.zyl_metadata (record_id, object_name, object_owner, object_type, "
              "creation_date) VALUES (5, 'ROADS', 'ANN', 1, now()), (9, 'ROADS', 'ANN', 2, "
              "now()), (3, 'LAKES', 'ANN', 1, now())");
    int32_t n = -1;
    EXPECT_EQ(DB_instance_get_rascol_count(ctx(), &n), 0);
    EXPECT_EQ(n, 2);
    // The one state is the root, which the table creation puts in.
    EXPECT_EQ(DB_instance_get_state_count(ctx(), &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(DB_instance_get_metadata_count(ctx(), nullptr, &n), 0);
    EXPECT_EQ(n, 3);
    // The second argument is a whole WHERE clause, added to the query as it stands. It matches
    // records 5 and 3.
    EXPECT_EQ(DB_instance_get_metadata_count(ctx(), "  WHERE object_type = 1", &n), 0);
    EXPECT_EQ(n, 2);
    // The name is matched in upper case, so "roads" finds both records of ROADS.
    EXPECT_EQ(DB_instance_get_metadata_count_by_table(ctx(), "roads", &n), 0);
    EXPECT_EQ(n, 2);
    // The quote must be taken as part of the name. As SQL, the OR would be true for all rows and
    // the count would be 3.
    EXPECT_EQ(DB_instance_get_metadata_count_by_table(ctx(), "x' OR 'a' = 'a", &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(DB_instance_get_max_metadata_id(ctx(), &n), 0);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(DB_instance_get_max_locator_id(ctx(), &n), 0);
    EXPECT_EQ(n, 0);  // no rows: 0

    VXS_Bitmap* map = nullptr;
    // The used ids are 2 and 7, and id n has bit n - 1. The scan from 0 therefore finds bit 1, the
    // scan from 2 finds bit 6, and from 7 on there is nothing, which gives -1.
    ASSERT_EQ(DB_instance_get_rascol_number_bitmap(ctx(), 10, &map), 0);
    EXPECT_EQ(VXS_Bitmap_Scan(map, 0, 1), 1);
    EXPECT_EQ(VXS_Bitmap_Scan(map, 2, 1), 6);
    EXPECT_EQ(VXS_Bitmap_Scan(map, 7, 1), -1);
    VXS_Bitmap_Destroy(map);
    // Six bits have no room for id 7, so the call fails and leaves a null map that needs no
    // destroy.
    EXPECT_EQ(DB_instance_get_rascol_number_bitmap(ctx(), 6, &map), -28);
    EXPECT_EQ(map, nullptr);
    // No layer exists, so the map is valid but has no bit set. It still has to be destroyed.
    ASSERT_EQ(DB_instance_get_layer_number_bitmap(ctx(), 4, &map), 0);
    EXPECT_EQ(VXS_Bitmap_Scan(map, 0, 1), -1);
    VXS_Bitmap_Destroy(map);
}

TEST_F(InstanceSchema, CompressLogIsCreatedStartedAndFinished)
{
    create_tables();
    // Finishing needs a compress this context has started, and there is none yet.
    EXPECT_EQ(DB_instance_compress_log_finish(ctx(), "DONE"), -14);
    ASSERT_EQ(DB_instance_compress_log_start(ctx(), 1), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    // 41 and 4242 come from pinfo_get_own. The argument 1 of the start is stored as Y, and the
    // state count is 1 for the root state.
    EXPECT_EQ(value(c(), "SELECT zyl_id || ' ' || server_id || ' ' || direct_connect || ' ' || "
                         "start_state_count || ' ' || compress_status FROM zyl.zyl_compress_log"),
              "41 4242 Y 1 IN PROGRESS");
    ASSERT_EQ(DB_instance_compress_log_finish(ctx(), "COMPLETE"), 0);
    EXPECT_EQ(value(c(), "SELECT compress_status || ' ' || end_state_count || ' ' || "
                         "(compress_end IS NOT NULL) FROM zyl.zyl_compress_log"),
              "COMPLETE 1 true");
    // The finish above ended the compress, so a second one finds nothing open.
    EXPECT_EQ(DB_instance_compress_log_finish(ctx(), "COMPLETE"), -14);
    ASSERT_EQ(DB_instance_compress_log_start(ctx(), 0), 0);
    // This context reports the same zyl_id 41, so the refusal cannot rest on the id: the context
    // itself must have started the compress.
    Context other = open();
    EXPECT_EQ(DB_instance_compress_log_finish(other.get(), "FAILED"), -14);  // not its compress
    ASSERT_EQ(DB_instance_compress_log_finish(ctx(), "FAILED"), 0);
    // The refused finish has not touched the second row, which carries the status set by its own
    // context. Its N comes from the argument 0.
    EXPECT_EQ(value(c(), "SELECT string_agg(compress_id || direct_connect || compress_status, ',' "
                         "ORDER BY compress_id) FROM zyl.zyl_compress_log"),
              "1YCOMPLETE,2NFAILED");
}

TEST_F(InstanceSchema, DirectVersionInsertMakesNamesUnique)
{
    create_tables();
    VERSION v{};
    std::snprintf(v.name, sizeof v.name, "DEFAULT");
    std::snprintf(v.owner, sizeof v.owner, "ZYL");
    v.state_id = 0;
    char name[68] = "";
    v.version_id = 2;
    // The third argument asks for a suffix when the name is taken. With 0 the duplicate is
    // reported and nothing is renamed.
    EXPECT_NE(DB_versions_def_insert(ctx(), &v, 0, name), 0);  // exists, no suffix asked
    EXPECT_EQ(DB_instance_get_xerr(ctx()).ext_error, 2627);
    // The name that was finally stored comes back in the last argument, with a suffix of two
    // digits counting from 01.
    const char* expected[] = {"DEFAULT01", "DEFAULT02"};
    for (int i = 0; i < 2; ++i) {
        v.version_id = 10 + i;
        ASSERT_EQ(DB_versions_def_insert(ctx(), &v, 1, name), 0);
        EXPECT_STREQ(name, expected[i]);
    }
    // Attempts 100 and 160 take hexadecimal suffixes.
    for (int i = 3; i <= 99; ++i)
        exec(c(), "INSERT INTO zyl.zyl_versions (name, owner, version_id, status, state_id, "
                  "creation_time) VALUES ('DEFAULT" + std::string(i < 10 ? "0" : "") +
                      std::to_string(i) + "', 'ZYL', " + std::to_string(100 + i) + ", 0, 0, now())");
    // The loop above has taken the suffixes 03 to 99, so no two-digit number is free. The next
    // name must therefore contain a letter, and 0a is the first.
    v.version_id = 300;
    ASSERT_EQ(DB_versions_def_insert(ctx(), &v, 1, name), 0);
    EXPECT_STREQ(name, "DEFAULT0a");
    // Fields left empty in the zeroed record are stored as NULL, not as an empty text or a parent
    // 0.
    EXPECT_EQ(value(c(), "SELECT parent_version_id IS NULL AND description IS NULL FROM "
                         "zyl.zyl_versions WHERE version_id = 300"),
              "t");
}

TEST_F(InstanceSchema, GrantAnswersOfTheDbms)
{
    create_tables();
    // A grantee that does not exist: a bad login, unless it is the admin schema's user.
    EXPECT_EQ(db_grant_revoke_access(ctx(), nullptr, "SELECT", "zyl.zyl_layers", "zylt_nobody",
                                     1, 0),
              -9);
    // Clears the error of the refused grant, so that the 0 expected below belongs to the next
    // call.
    DB_instance_clear_xerr(ctx());
    // A missing role is forgiven for this one name, and no DBMS error is left in the context
    // either.
    EXPECT_EQ(db_grant_revoke_access(ctx(), nullptr, "SELECT", "zyl.zyl_layers", "zyl", 1, 0),
              0);
    EXPECT_EQ(DB_instance_get_xerr(ctx()).ext_error, 0);
    // A revoke of a privilege that was granted on: repeated with CASCADE.
    const std::string pw = random_password();
    drop_role(c(), "zylt_g1");
    drop_role(c(), "zylt_g2");
    // Without USAGE on the schema zylt_g1 could not name the table in the grant it makes itself.
    exec(c(), "CREATE ROLE zylt_g1 LOGIN PASSWORD '" + pw + "'; CREATE ROLE zylt_g2; GRANT USAGE ON SCHEMA zyl TO zylt_g1");
    // The last argument gives the right to pass the privilege on, which the next block needs. The
    // one before it is 1 to grant and 0 to revoke.
    ASSERT_EQ(db_grant_revoke_access(ctx(), nullptr, "SELECT", "zyl.zyl_layers", "zylt_g1", 1, 1),
              0);
    {
        auto s = zyltest::pg_settings();
        s.database = kDatabase;
        s.user = "zylt_g1";
        s.password = pw;
        PgConn g1(PQconnectdb(s.conninfo().c_str()));
        ASSERT_EQ(PQstatus(g1.get()), CONNECTION_OK) << PQerrorMessage(g1.get());
        // Creates a privilege that depends on that of zylt_g1. It is another session, so the grant
        // above must already be committed.
        exec(g1.get(), "GRANT SELECT ON zyl.zyl_layers TO zylt_g2");
    }
    // PostgreSQL refuses a plain revoke while a dependent privilege exists, so a result of 0 shows
    // that the second attempt was made and succeeded.
    EXPECT_EQ(db_grant_revoke_access(ctx(), nullptr, "GRANT OPTION FOR SELECT", "zyl.zyl_layers",
                                     "zylt_g1", 0, 1),
              0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    // The cascade has taken the privilege away from zylt_g2, although the call names just zylt_g1.
    EXPECT_EQ(value(c(), "SELECT has_table_privilege('zylt_g2', 'zyl.zyl_layers', 'SELECT')"), "f");
    drop_role(c(), "zylt_g1");
    drop_role(c(), "zylt_g2");
}

}  // namespace
