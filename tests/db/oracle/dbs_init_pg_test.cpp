/*
 * tests/db/oracle/dbs_init_pg_test.cpp
 *    The shared state's database objects against the private cluster.
 *
 *    Tables: the seven creators' columns, rows and grants (the users' role reads, PUBLIC
 *    nothing). Packages: the four-row table tested and installed over the loader, a release
 *    mismatch (-88), a missing source (-79), the marks after an outdated package, one source
 *    file run alone. Rights: the privilege check and the first right it finds missing.
 *    Clean-ups: a start token taken and settled, none waited for; the purge of a dead
 *    connection's rows (a second connection registers and ends) and not of a live one; the
 *    trigger that PostgreSQL has no counterpart of.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "db/common/dbadvisory.h"
#include "db/interface/dbinstance_io.h"
#include "db/oracle/dbs_init.h"
#include "db/oracle/dbs_pinfo.h"
#include "tests/db/oracle/ora_shared_fixture.h"
#include "vx_codes.h"

namespace {

using zyltest::PgResult;

// Package schemas take this name as their prefix, so the package pinfo_util lives in the schema
// shrinit_pinfo_util.
constexpr const char* kAdmin = "shrinit";

// The tests act through ctx() and inspect or disturb the result through look(), which is a
// different session: a row locked on look() stays locked for ctx().
class OraSharedObjects : public oratest::SharedStateTest {
  protected:
    OraSharedObjects() : SharedStateTest(kAdmin) {}
    // The member hides the free function of the same name, so the call inside has to be qualified.
    std::vector<std::string> rows(const std::string& sql) { return oratest::rows(look(), sql); }
    std::string role() const { return zyltest::instance_role(); }

    /* A connection of another context, registered with lock rows of its own: its id. */
    int32_t register_connection(DB_CONTEXT* other)
    {
        // The checks here are EXPECT ones because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns an id. A failed registration is reported and
        // the test goes on.
        const int32_t id = DBS_zyl_id_get(other);
        EXPECT_GT(id, 0) << DB_instance_get_xerr(other).err_msg2;
        // The process_information row and the planted lock rows together are what rows_of later
        // reports as 1,1,1,1,1. A purge has to turn every one of the five counts to 0.
        EXPECT_EQ(DBS_insert_pinfo(other, id, 1234, 0), 0);
        plant_lock_rows(id);
        return id;
    }
    /* Waits, at most ten seconds, until no backend holds connection id's liveness lock: a
     * closed connection's backend ends a moment after its client has gone. */
    bool wait_until_free(int32_t id)
    {
        const std::string held =
            "SELECT " + db_server_lock_held_any_sql(admin_, std::to_string(id));
        // A thousand rounds with a 10 ms pause make up the ten seconds. A lock that is already
        // free returns in the first round without a pause.
        for (int i = 0; i < 1000; ++i) {
            // PostgreSQL prints a false boolean as f. Any other answer counts as still held, so an
            // unexpected result ends in false and not in a premature go-ahead.
            if (value(held) == "f")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // db_shared_packages is a global table that outlives each fixture, so marks left by an earlier
    // check would still be there. The expected releases are left alone.
    void reset_marks()
    {
        for (DB_STORED_PACKAGE& row : db_shared_packages)
            row.found_release = row.recompile = 0;
    }
    /* The installation's answer after a check from fresh marks that finds a package to load;
     * what the installation wrote to stderr goes to *err. */
    int reinstall(std::string* err)
    {
        // The order matters: the check fills in the marks that the installation then works from.
        // The caller must have dropped a package first, or the check answers 0 and the expectation
        // of -1 fails.
        reset_marks();
        EXPECT_EQ(DBS_packages_check_release(ctx()), -1);
        // Capturing starts after the check, so *err holds the installation's output alone. gtest
        // allows one stderr capture at a time, which is why it is ended before returning.
        testing::internal::CaptureStderr();
        const int rc = DBS_packages_install(ctx());
        *err = testing::internal::GetCapturedStderr();
        return rc;
    }
    // A schema that is dropped and created again gets a new oid, so an equal oid before and after
    // an installation shows that the package was not loaded again. An absent package gives an
    // empty string.
    std::string schema_oid(const char* package)
    {
        return value("SELECT coalesce((SELECT oid::text FROM pg_namespace WHERE nspname = '" +
                     admin_ + "_" + package + "'), '')");
    }
    /* A change made from outside, then the end of the context's open transaction. */
    void outside(const std::string& sql)
    {
        // The commit comes after the change, so what the context does next runs in a transaction
        // begun when the change was already in place.
        value(sql);
        db_oci_commit(ctx());
    }
};

/* ---- tables ---- */

struct TableCase {
    const char* table;
    // Built from data_type alone, so the length of a character varying column is not part of the
    // comparison.
    const char* columns;     /* name:type:nullable, in order */
    // Holds table-wide rights only. A right granted on single columns does not appear in
    // role_table_grants, which is why startup_tokens lists no UPDATE here.
    const char* role_rights; /* in alphabetical order */
};

// The strings are compared literally with what the catalog query builds, so a column added, moved
// or made nullable in a creator needs the same change here. A nullable integer minx, for example,
// reads minx:integer:YES.
const TableCase kTables[] = {
    {"layer_locks",
     "zyl_id:integer:NO,layer_id:integer:NO,autolock:character varying:NO,lock_type:character "
     "varying:NO,minx:integer:YES,miny:integer:YES,maxx:integer:YES,maxy:integer:YES",
     "SELECT"},
    {"state_locks",
     "zyl_id:integer:NO,state_id:integer:NO,autolock:character varying:NO,lock_type:character "
     "varying:NO",
     "SELECT"},
    {"table_locks", "zyl_id:integer:NO,registration_id:integer:NO,lock_type:character varying:NO",
     "SELECT"},
    {"object_locks",
     "zyl_id:integer:NO,object_id:integer:NO,object_type:integer:NO,application_id:integer:NO,"
     "autolock:character varying:NO,lock_type:character varying:NO",
     "SELECT"},
    {"process_information",
     "zyl_id:integer:NO,server_id:integer:NO,start_time:timestamp without time zone:NO,rcount:"
     "integer:NO,wcount:integer:NO,opcount:integer:NO,numlocks:integer:NO,fb_partial:integer:NO,"
     "fb_count:integer:NO,fb_fcount:integer:NO,fb_kbytes:integer:NO,owner:character varying:NO,"
     "direct_connect:character varying:NO",
     "SELECT"},
    {"zyl_tables_modified",
     "table_name:character varying:NO,time_last_modified:timestamp without time zone:NO",
     "SELECT,UPDATE"},
    {"startup_tokens", "token:character varying:NO", "DELETE,INSERT,SELECT"}, /* UPDATE: token */
};

TEST_F(OraSharedObjects, EachTableHasItsColumnsAndOnlyTheUsersRoleGetsRights)
{
    for (const TableCase& t : kTables) {
        // The loop runs the same three expectations for each table, so a failure would not tell
        // which table it belongs to without this trace.
        SCOPED_TRACE(t.table);
        EXPECT_EQ(value("SELECT string_agg(column_name || ':' || data_type || ':' || is_nullable, "
                        "',' ORDER BY ordinal_position) FROM information_schema.columns WHERE "
                        "table_schema = '" +
                        admin_ + "' AND table_name = '" + t.table + "'"),
                  t.columns);
        // string_agg over no rows is NULL; coalesce turns a role without any right into an empty
        // string that can be compared.
        EXPECT_EQ(value("SELECT coalesce(string_agg(privilege_type, ',' ORDER BY privilege_type), "
                        "'') FROM information_schema.role_table_grants WHERE table_schema = '" +
                        admin_ + "' AND table_name = '" + t.table + "' AND grantee = '" + role() +
                        "'"),
                  t.role_rights);
        EXPECT_EQ(value("SELECT count(*) FROM information_schema.role_table_grants WHERE "
                        "table_schema = '" +
                        admin_ + "' AND table_name = '" + t.table + "' AND grantee = 'PUBLIC'"),
                  "0");
    }
    // Constraint names are not unique across tables in PostgreSQL, so the search is tied to the
    // table as well as to the name, and contype p accepts a primary key only.
    EXPECT_EQ(value("SELECT count(*) FROM pg_constraint WHERE conname = 'process_pk' AND "
                    "conrelid = '" +
                    table("process_information") + "'::regclass AND contype = 'p'"),
              "1");
    /* a layer's locks are looked up by layer, at every autolock of a load or an edit */
    EXPECT_EQ(value("SELECT count(*) FROM pg_index WHERE indrelid = '" + table("layer_locks") +
                    "'::regclass AND indkey[0] = (SELECT attnum FROM pg_attribute WHERE "
                    "attrelid = indrelid AND attname = 'layer_id')"),
              "1");
}

TEST_F(OraSharedObjects, TheStampTableHoldsItsThreeRowsStampedInUtc)
{
    EXPECT_EQ(
        rows("SELECT table_name FROM " + table("zyl_tables_modified") + " ORDER BY table_name"),
        (std::vector<std::string>{"LAYERS", "STATES", "TABLE_REGISTRY"}));
    // The column has no time zone, so the current time is converted to UTC before subtracting. A
    // stamp written in a local time two hours ahead would be about 7200 seconds off, fall outside
    // the 60 and lower the count.
    EXPECT_EQ(value("SELECT count(*) FROM " + table("zyl_tables_modified") +
                    " WHERE abs(extract(epoch FROM time_last_modified - (now() AT TIME ZONE "
                    "'UTC'))) < 60"),
              "3");
}

TEST_F(OraSharedObjects, ASecondCreationFailsAndKeepsTheTable)
{
    // The row is a witness: had the second creation dropped and remade the table, it would be
    // gone.
    oratest::exec(look(), "INSERT INTO " + table("startup_tokens") + " VALUES ('kept')");
    EXPECT_NE(DBS_startup_tokens_table_create(ctx(), nullptr), 0);
    EXPECT_EQ(value("SELECT token FROM " + table("startup_tokens")), "kept");
}

/* ---- packages ---- */

TEST_F(OraSharedObjects, InstalledPackagesAreCurrentAndNotLoadedAgain)
{
    // With the marks at zero, the releases found below must come from this check and not from the
    // set-up.
    reset_marks();
    const std::string before = schema_oid("pinfo_util");
    EXPECT_EQ(DBS_packages_check_release(ctx()), 0);
    for (const DB_STORED_PACKAGE& row : db_shared_packages) {
        EXPECT_EQ(row.found_release, row.expected_release) << row.name;
        EXPECT_EQ(S_package_get_release(ctx(), row.name), row.expected_release) << row.name;
        EXPECT_EQ(row.recompile, 0) << row.name;
    }
    // Nothing is marked, so the installation succeeds without work; the unchanged oid on the next
    // line shows it.
    EXPECT_EQ(DBS_packages_install(ctx()), 0);
    EXPECT_EQ(schema_oid("pinfo_util"), before);
    // An unknown package is release 0, not an error, which is how a dropped package comes to
    // differ from its expected release.
    EXPECT_EQ(S_package_get_release(ctx(), "no_such_package"), 0);
    /* the users' role may execute the packages, PUBLIC may not */
    EXPECT_EQ(value("SELECT has_function_privilege('" + role() + "', '" + admin_ +
                    "_pinfo_util.get_zyl_id()', 'EXECUTE')"),
              "t");
    // Grantee 0 in makeaclitem stands for PUBLIC, the function's owner is the grantor, and false
    // means without grant option.
    EXPECT_EQ(value("SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                    "p.pronamespace WHERE n.nspname = '" +
                    admin_ +
                    "_pinfo_util' AND aclcontains(p.proacl, makeaclitem(0, p.proowner, "
                    "'EXECUTE', false))"),
              "0");
}

TEST_F(OraSharedObjects, AnOutdatedPackageIsLoadedAndTheLaterOnesRecompiled)
{
    outside("DROP SCHEMA " + admin_ + "_lock_util CASCADE");
    const std::string pinfo = schema_oid("pinfo_util");
    const std::string ddl = schema_oid("version_user_ddl");
    reset_marks();
    EXPECT_EQ(DBS_packages_check_release(ctx()), -1);
    // In table order: row 0 comes before the dropped package and is untouched, row 1 is lock_util
    // itself, which is loaded and needs no recompile mark, and rows 2 and 3 follow it and are
    // marked.
    const int32_t marks[] = {0, 0, 1, 1};
    for (int i = 0; i < DB_SHARED_PACKAGE_COUNT; ++i)
        EXPECT_EQ(db_shared_packages[i].recompile, marks[i]) << db_shared_packages[i].name;
    EXPECT_EQ(db_shared_packages[1].found_release, 0);
    ASSERT_EQ(DBS_packages_install(ctx()), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(S_package_get_release(ctx(), "lock_util"), 1000);
    EXPECT_EQ(schema_oid("pinfo_util"), pinfo); /* neither loaded again */
    // This package was marked for recompiling, yet its schema keeps its oid: recompiling does not
    // drop and create it.
    EXPECT_EQ(schema_oid("version_user_ddl"), ddl);
}

TEST_F(OraSharedObjects, APackageOfAnotherReleaseGivesMinus88)
{
    std::string sps = oratest::read_text(home_.lib("pinfo_util.sps"));
    const size_t at = sps.find("'SELECT 1003'");
    ASSERT_NE(at, std::string::npos);
    // The 13 characters are the whole literal with both quotes: 6 for SELECT, 1 space, 4 digits
    // and 2 quotes. The source now reports 1002 while the table still expects 1003.
    sps.replace(at, 13, "'SELECT 1002'");
    home_.write("pinfo_util.sps", sps);
    // Without the drop the installed package would still report 1003, the check would answer 0 and
    // the altered source would never be loaded.
    outside("DROP SCHEMA " + admin_ + "_pinfo_util CASCADE");
    std::string err;
    EXPECT_EQ(reinstall(&err), VX_UNSUPPORTED_BY_SERVER);
    EXPECT_NE(err.find("WARNING!! Release 1002 of package pinfo_util found, release 1003 "
                       "expected."),
              std::string::npos)
        << err;
}

TEST_F(OraSharedObjects, AMissingSourceGivesMinus79AndDropsThePackage)
{
    // Only the .spb file goes; the package's other source stays. The load therefore fails part of
    // the way, and the empty oid below shows that no half-loaded schema is left behind.
    std::remove(home_.lib("sdo_util.spb").c_str());
    outside("DROP SCHEMA " + admin_ + "_sdo_util CASCADE");
    std::string err;
    EXPECT_EQ(reinstall(&err), VX_FILE_IO_ERROR);
    EXPECT_NE(err.find("Unable to load package sdo_util, file " + home_.lib("sdo_util.spb") +
                       " not found or badly formatted."),
              std::string::npos)
        << err;
    EXPECT_EQ(schema_oid("sdo_util"), "");
    EXPECT_EQ(S_package_get_release(ctx(), "pinfo_util"), 1003); /* the ones before stay */
}

TEST_F(OraSharedObjects, OneSourceFileRunsAsOneUnit)
{
    const std::string file = home_.lib("probe.sps");
    // The run puts the admin schema's name in place of @ADMIN@. The file holds two statements
    // before the closing slash, and the sum 1 + 2 = 3 below needs both functions to exist.
    home_.write("probe.sps", "CREATE FUNCTION @ADMIN@.probe_one() RETURNS integer LANGUAGE sql "
                             "AS 'SELECT 1';\nCREATE FUNCTION @ADMIN@.probe_two() RETURNS "
                             "integer LANGUAGE sql AS 'SELECT 2';\n/\n");
    ASSERT_EQ(DBS_plsql_file_execute(ctx(), file.c_str()), 0);
    EXPECT_EQ(value("SELECT " + admin_ + ".probe_one() + " + admin_ + ".probe_two()"), "3");
    // The first statement is valid and the second is not. The count of 0 below shows that the
    // failure also undoes the function created before it.
    home_.write("broken.sps", "CREATE FUNCTION @ADMIN@.probe_three() RETURNS integer LANGUAGE "
                              "sql AS 'SELECT 3';\nTHIS IS NO STATEMENT;\n");
    EXPECT_LT(DBS_plsql_file_execute(ctx(), home_.lib("broken.sps").c_str()), 0);
    EXPECT_EQ(value("SELECT count(*) FROM pg_proc WHERE proname = 'probe_three'"), "0");
    EXPECT_EQ(DBS_plsql_file_execute(ctx(), home_.lib("absent.sps").c_str()), VX_FILE_IO_ERROR);
}

TEST_F(OraSharedObjects, TheRowIdOfARegisteredTableComesFromItsSequence)
{
    // The function finds the sequence from its arguments: the owner in lower case as the schema,
    // and r followed by the registration id. Starting at 41 with an increment of 16, two calls
    // give 41 and then 41 + 16 = 57.
    oratest::exec(look(), "CREATE SCHEMA IF NOT EXISTS shrinit_owner; CREATE SEQUENCE "
                          "shrinit_owner.r5 START 41 INCREMENT 16");
    const std::string next =
        "SELECT " + admin_ + "_version_user_ddl.next_row_id('SHRINIT_OWNER', 5)";
    EXPECT_EQ(value(next), "41");
    EXPECT_EQ(value(next), "57");
    // Registration 6 has no sequence r6. The query goes straight to PQexec because the SQLSTATE
    // has to be read from the failed result.
    PgResult r(
        PQexec(look(),
               ("SELECT " + admin_ + "_version_user_ddl.next_row_id('SHRINIT_OWNER', 6)").c_str()));
    EXPECT_STREQ(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE), "ZY066");
    oratest::exec(look(), "DROP SCHEMA shrinit_owner CASCADE");
}

TEST_F(OraSharedObjects, RegisteringAGeometryObjectLayerIsNotSupportedYet)
{
    // PostgreSQL answers NULL for a STRICT function given a NULL argument, without running it, so
    // the SQLSTATE expected here also depends on the function not being STRICT.
    PgResult r(PQexec(look(),
                      ("SELECT " + admin_ + "_sdo_util.register_layer(NULL, NULL, NULL)").c_str()));
    EXPECT_STREQ(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE), "ZYA08");
}

/* ---- rights ---- */

TEST_F(OraSharedObjects, ThePrivilegeCheckNamesTheFirstRightMissing)
{
    // Filled beforehand so that the empty string expected below proves that a successful check
    // clears the buffer.
    char name[DBS_PRIVILEGE_NAME_SIZE] = "junk";
    EXPECT_EQ(DBS_system_privileges_check(ctx(), name, sizeof name), 0);
    EXPECT_STREQ(name, "");

    // The grants and revokes below change the users' role, so from here on the check runs in the
    // context of a second user who depends on that role.
    auto [second, o] = open_second_user("shrsecond_init");
    ASSERT_EQ(o.code, 0) << DB_instance_get_xerr(o.ctx.get()).err_msg1;
    EXPECT_EQ(DBS_system_privileges_check(o.ctx.get(), name, sizeof name), 0);

    value("REVOKE DELETE ON " + table("startup_tokens") + " FROM " + role());
    EXPECT_EQ(DBS_system_privileges_check(o.ctx.get(), name, sizeof name), DBS_NO_SYSTEM_PRIVILEGE);
    EXPECT_EQ(std::string(name), table("startup_tokens"));
    // Eight bytes leave room for seven characters and the terminator: a long name is cut short and
    // still terminated, and the answer stays the same.
    char small[8];
    EXPECT_EQ(DBS_system_privileges_check(o.ctx.get(), small, sizeof small),
              DBS_NO_SYSTEM_PRIVILEGE);
    EXPECT_EQ(std::string(small), table("startup_tokens").substr(0, 7));

    // The check stops at the first missing right, so this one is given back before another table's
    // rights are tested.
    value("GRANT DELETE ON " + table("startup_tokens") + " TO " + role());
    // The checks above passed without this table, so its absence is not a missing right. Once it
    // exists, its rights are demanded too, and they are granted step by step: DELETE is missing
    // first, then UPDATE.
    value("CREATE TABLE " + table("rowid_fragments") +
          " (registration_id integer, first_id bigint, id_count bigint)");
    value("GRANT SELECT, INSERT ON " + table("rowid_fragments") + " TO " + role());
    EXPECT_EQ(DBS_system_privileges_check(o.ctx.get(), name, sizeof name), DBS_NO_SYSTEM_PRIVILEGE);
    EXPECT_EQ(std::string(name), table("rowid_fragments"));
    value("GRANT DELETE ON " + table("rowid_fragments") + " TO " + role());
    EXPECT_EQ(DBS_system_privileges_check(o.ctx.get(), name, sizeof name), DBS_NO_SYSTEM_PRIVILEGE);
    EXPECT_EQ(std::string(name), table("rowid_fragments")); /* a take locks FOR UPDATE */
    // PostgreSQL accepts UPDATE on a single column as enough for SELECT ... FOR UPDATE, so the
    // check must not insist on the right for the whole table.
    value("GRANT UPDATE (id_count) ON " + table("rowid_fragments") + " TO " + role());
    EXPECT_EQ(DBS_system_privileges_check(o.ctx.get(), name, sizeof name), 0);

    /* with those rights a login of the users' role takes and settles a token */
    oratest::exec(look(), "INSERT INTO " + table("startup_tokens") + " VALUES ('12345')");
    EXPECT_EQ(DBS_startup_pipe_cleanup(o.ctx.get()), 0)
        << DB_instance_get_xerr(o.ctx.get()).err_msg2;
    EXPECT_EQ(value("SELECT count(*) FROM " + table("startup_tokens")), "0");
    EXPECT_EQ(DBS_system_privileges_check(ctx(), nullptr, 0), VX_INVALID_POINTER);
}

/* ---- clean-ups ---- */

TEST_F(OraSharedObjects, ThePurgeLogsOffAnEndedConnectionAndKeepsALiveOne)
{
    oratest::Context ended = oratest::open_instance(kAdmin);
    oratest::Context live = oratest::open_instance(kAdmin);
    ASSERT_NE(ended, nullptr);
    ASSERT_NE(live, nullptr);
    const int32_t gone = register_connection(ended.get());
    const int32_t kept = register_connection(live.get());
    ASSERT_EQ(DBS_dead_connections_purge(ctx()), 0) << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(rows_of(gone), "1,1,1,1,1"); /* both alive so far */
    // Closing the client does not free the liveness lock at once. A purge run before the backend
    // has gone could still find the connection alive and keep its rows, hence the wait.
    ended.reset();
    ASSERT_TRUE(wait_until_free(gone));
    ASSERT_EQ(DBS_dead_connections_purge(ctx()), 0) << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(rows_of(gone), "0,0,0,0,0");
    EXPECT_EQ(rows_of(kept), "1,1,1,1,1");
}

// The purge does not spare its caller: an id registered on the purging session loses its rows and
// its liveness lock, although that session is still open.
TEST_F(OraSharedObjects, APurgeOnAConnectionsOwnSessionLogsItOffAsItsEnd)
{
    const int32_t own = register_connection(ctx());
    ASSERT_EQ(DBS_dead_connections_purge(ctx()), 0);
    EXPECT_EQ(rows_of(own), "0,0,0,0,0");
    EXPECT_EQ(value("SELECT " + db_server_lock_held_any_sql(admin_, std::to_string(own))), "f");
}

TEST_F(OraSharedObjects, AStartTokenIsTakenAndItsDeadConnectionLoggedOff)
{
    EXPECT_EQ(DBS_startup_pipe_cleanup(ctx()), 0); /* none */
    // Written by plain SQL, so no session ever took a liveness lock for id 31 and it counts as
    // dead. The values follow the column order: id, server, start time, eight counters, owner and
    // the direct-connect flag.
    oratest::exec(look(), "INSERT INTO " + table("process_information") +
                              " VALUES (31, 1, now(), 0, 0, 0, 0, 0, 0, 0, 0, 'GHOST', 'F')");
    plant_lock_rows(31);
    oratest::Context live = oratest::open_instance(kAdmin);
    const int32_t kept = register_connection(live.get());
    // One token of each kind: a dead connection, a live one and a text that is no id. All three
    // must be gone after three calls, but only the first may cost a connection its rows.
    oratest::exec(look(), "INSERT INTO " + table("startup_tokens") + " VALUES ('31'), ('" +
                              std::to_string(kept) + "'), ('not a connection')");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(DBS_startup_pipe_cleanup(ctx()), 0) << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(value("SELECT count(*) FROM " + table("startup_tokens")), "0");
    EXPECT_EQ(rows_of(31), "0,0,0,0,0");
    EXPECT_EQ(rows_of(kept), "1,1,1,1,1");
}

TEST_F(OraSharedObjects, ATokenAnotherSessionIsTakingIsNotWaitedFor)
{
    oratest::exec(look(), "INSERT INTO " + table("startup_tokens") + " VALUES ('5')");
    // The transaction stays open across the clean-up, so look() keeps the row lock on the only
    // token.
    oratest::exec(look(), "BEGIN; SELECT * FROM " + table("startup_tokens") + " FOR UPDATE");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DBS_startup_pipe_cleanup(ctx()), 0);
    // The COMMIT that frees the row comes later on this same thread, so a clean-up that waited for
    // the lock could not be released by the test. The bound shows that the row is passed over.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    oratest::exec(look(), "COMMIT");
    // The token that was passed over is still there for a later clean-up.
    EXPECT_EQ(value("SELECT count(*) FROM " + table("startup_tokens")), "1");
}

TEST_F(OraSharedObjects, ThereIsNoLogoffTriggerToMissOrMake)
{
    // Both calls report success though no trigger exists, so a caller that checks first and
    // creates on failure goes on without special handling. The counts below confirm that the
    // create call made nothing.
    EXPECT_EQ(DBS_cleanup_trigger_check(ctx()), 0);
    EXPECT_EQ(DBS_cleanup_trigger_create(ctx()), 0);
    EXPECT_EQ(value("SELECT count(*) FROM pg_event_trigger"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM pg_trigger WHERE tgname ILIKE '%logoff%'"), "0");
}

} // namespace
