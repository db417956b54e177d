/*
 * tests/db/sqlserver/dbinit_versions_pg_test.cpp
 *    State, version and versioned-view procedures of an instance, on the private cluster.
 *
 *    States:    a new state inherits its parent's lineage; trimming onto the base state.
 *    Versions:  unique names by suffix, the 64-character limit, an existing name under rule 2,
 *               the protected default version, renaming a parent for every child.
 *    Views:     the current version of a connection, access codes, writability, parsing of
 *               version names; create, delete and edit through the public procedures.
 *    Rights:    a login with only the instance role executes the procedures but cannot delete,
 *               rename, open or select another user's private version; a forged context gives
 *               nothing; a login without the role cannot call anything.
 */
#include "dbinit_pg_fixture.h"

namespace {

using namespace dbinit_test;

// Lower case matters: the name is put into the SQL unquoted and also compared as text. As the
// owner of the default version and base state it appears in upper case, ZYLT_VERS.
const std::string S = "zylt_vers";

// The tests share one instance, created once for the suite, and each gets a new admin connection,
// so a current version set by one test is not carried into the next. That login is ZYLTEST, who
// also has the administrator's rights.
class Versions : public ::testing::Test {
protected:
    // The second login is created together with the instance, and its password is kept for the
    // whole suite so that any test can connect with it.
    static void SetUpTestSuite() {
        PgConn c = connect();
        create_instance(c.get(), S);
        other_password = new std::string(create_user(c.get(), "zylt_vers_other", S));
    }
    /* the instance goes too: its layers table is what a later context without an admin
     * schema would find before the default instance's */
    static void TearDownTestSuite() {
        delete other_password;
        PgConn c = connect();
        exec(c.get(), "DROP SCHEMA " + S + " CASCADE");
    }
    // Puts the shared tables back to one public DEFAULT version on a closed state 0. Both rows are
    // kept, not rebuilt, so a test must leave them in place. Layers and spatial references are not
    // reset here; the test that uses them empties them itself.
    void SetUp() override {
        admin = connect();
        exec(admin.get(), "DELETE FROM " + S + ".zyl_versions WHERE name <> 'DEFAULT';"
                          "DELETE FROM " + S + ".zyl_states WHERE state_id <> 0;"
                          "UPDATE " + S + ".zyl_states SET closing_time = localtimestamp;"
                          "UPDATE " + S + ".zyl_versions SET state_id = 0, status = 1;"
                          "TRUNCATE " + S + ".zyl_process_information, " + S + ".zyl_state_locks");
    }
    PgConn other() { return connect("zylt_vers_other", *other_password); }
    // Calls a public procedure; returns "" on success, else the detail code of the error.
    std::string call(PGconn* c, const std::string& sql, std::string* message = nullptr) {
        // Only a statement that returns rows counts as success, so the SQL passed in must be a
        // SELECT. On success the message is left untouched and still holds the text of an earlier
        // failure. An error without a detail gives a question mark.
        PgRes r(PQexec(c, sql.c_str()));
        if (PQresultStatus(r.get()) == PGRES_TUPLES_OK)
            return "";
        const char* m = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
        const char* d = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_DETAIL);
        if (message)
            *message = m ? m : "";
        return d ? d : "?";
    }
    // Inserts a public version of ZYLTEST at state 0 as a child of DEFAULT and returns the status
    // and the name actually stored, as in "0 V1". The name is joined into the SQL as it is, so it
    // must hold no quote; the id must be unused, or the insert fails on the id and not on the
    // name.
    std::string versions_insert(const std::string& name, int rule, int id) {
        PgRes r = exec(admin.get(), "SELECT return_status, nameval FROM " + S +
                                        ".zyl_versions_def_insert('" + name + "', 'ZYLTEST', " +
                                        std::to_string(id) + ", 1, 0, 'd', 'DEFAULT', "
                                        "upper('" + S + "'), 1, localtimestamp, " +
                                        std::to_string(rule) + ")");
        return std::string(PQgetvalue(r.get(), 0, 0)) + " " + PQgetvalue(r.get(), 0, 1);
    }
    PgConn admin;
    static std::string* other_password;
};
std::string* Versions::other_password = nullptr;

TEST_F(Versions, NewStateInheritsTheLineageOfItsParent)
{
    // The last argument is the parent: 5 is a child of 0, and 9 of 5. A state's lineage is its
    // parent's lineage plus its own id, which gives 0,5,9 for state 9.
    exec(admin.get(), "SELECT " + S + ".zyl_state_def_insert(5, 'ZYLTEST', localtimestamp, NULL, 0);"
                      "SELECT " + S + ".zyl_state_def_insert(9, 'ZYLTEST', localtimestamp, NULL, 5)");
    EXPECT_EQ(value(admin.get(), "SELECT string_agg(lineage_id::text, ',' ORDER BY lineage_id) "
                                 "FROM " + S + ".zyl_state_lineages WHERE state_id = 9"),
              "0,5,9");
    // Deleting a state removes its lineage rows and the rows naming it as an ancestor.
    exec(admin.get(), "SELECT " + S + ".zyl_state_def_delete(9, 5, -1, -1, -1, -1, -1, -1)");
    // The call above took both 9 and 5, with -1 filling the unused places. One row is left, that
    // of the base state.
    EXPECT_EQ(int_value(admin.get(), "SELECT count(*) FROM " + S + ".zyl_state_lineages"), 1);
}

TEST_F(Versions, TrimOntoTheBaseStateMakesTheHighStateTheNewBase)
{
    // The chain is 0, 12, 13. State 0 is deleted before the trim because state 12 then takes over
    // its number. The version is moved to 12 first, so that it points to the state that survives.
    exec(admin.get(), "SELECT " + S + ".zyl_state_def_insert(12, 'ZYLTEST', localtimestamp, NULL, 0);"
                      "SELECT " + S + ".zyl_state_def_insert(13, 'ZYLTEST', localtimestamp, NULL, 12);"
                      "UPDATE " + S + ".zyl_versions SET state_id = 12;"
                      "DELETE FROM " + S + ".zyl_states WHERE state_id = 0;"
                      "SELECT " + S + ".zyl_state_def_trim_states(12, 0)");
    // The new base state belongs to the instance, not to ZYLTEST who inserted state 12, is closed,
    // and is its own parent.
    EXPECT_EQ(value(admin.get(), "SELECT owner || ',' || parent_state_id || ',' || "
                                 "(closing_time IS NOT NULL) FROM " + S +
                                 ".zyl_states WHERE state_id = 0"),
              "ZYLT_VERS,0,true");
    // References to 12 must follow the new number: the parent of 13, the state of the version and
    // the lineage rows. The lineage of 13 shrinks from 0,12,13 to 0,13.
    EXPECT_EQ(int_value(admin.get(), "SELECT parent_state_id FROM " + S +
                                         ".zyl_states WHERE state_id = 13"),
              0);
    EXPECT_EQ(int_value(admin.get(), "SELECT state_id FROM " + S + ".zyl_versions"), 0);
    EXPECT_EQ(int_value(admin.get(), "SELECT count(*) FROM " + S + ".zyl_state_lineages WHERE "
                                     "(state_id, lineage_id) IN ((0, 0), (13, 0), (13, 13))"),
              3);
    EXPECT_EQ(int_value(admin.get(), "SELECT count(*) FROM " + S +
                                         ".zyl_state_lineages WHERE lineage_id = 12"),
              0);
}

TEST_F(Versions, InsertMakesNamesUniqueWithinSixtyFourCharacters)
{
    // Rule 1 adds the first free number to a name already taken, so three inserts of V give V, V1
    // and V2. Rule 2 adds nothing and reports 50177 with the name unchanged.
    EXPECT_EQ(versions_insert("V", 1, 10), "0 V");
    EXPECT_EQ(versions_insert("V", 1, 11), "0 V1");
    EXPECT_EQ(versions_insert("V", 1, 12), "0 V2");
    EXPECT_EQ(versions_insert("V", 2, 13), "50177 V");
    // The name already fills all 64 characters, so a suffix would make it 65. The second insert
    // therefore reports 50177 even under rule 1.
    std::string long_name(64, 'n');
    EXPECT_EQ(versions_insert(long_name, 1, 14), "0 " + long_name);
    EXPECT_EQ(versions_insert(long_name, 1, 15), "50177 " + long_name);
    // A duplicate version id is no name clash: the error reaches the caller.
    EXPECT_EQ(exec_fails(admin.get(), "SELECT * FROM " + S + ".zyl_versions_def_insert('W', "
                                      "'ZYLTEST', 10, 1, 0, 'd', NULL, NULL, 0, localtimestamp, 1)"),
              "23505");
}

TEST_F(Versions, TheDefaultVersionCanBeNeitherDeletedNorRenamed)
{
    // Owner and name are tried in several spellings because a comparison that heeds case would let
    // one of them through. The refusal is a returned status of -25, not a raised error.
    for (const char* owner : {"zylt_vers", "ZYLT_VERS", "Zylt_Vers"}) {
        for (const char* name : {"default", "DEFAULT"}) {
            EXPECT_EQ(int_value(admin.get(), std::string("SELECT return_status FROM ") + S +
                                                 ".zyl_versions_def_delete('" + owner + "', '" +
                                                 name + "')"),
                      -25);
            EXPECT_EQ(int_value(admin.get(), std::string("SELECT return_status FROM ") + S +
                                                 ".zyl_versions_def_rename('X', '" + name +
                                                 "', '" + owner + "')"),
                      -25);
        }
    }
    // Twelve refused calls later the row must still be there under its old name.
    EXPECT_EQ(int_value(admin.get(), "SELECT count(*) FROM " + S +
                                         ".zyl_versions WHERE name = 'DEFAULT'"),
              1);
}

TEST_F(Versions, RenamingAParentRenamesItInEveryChild)
{
    versions_insert("A", 2, 20);
    // The child is inserted directly because versions_insert always uses ZYLTEST as owner and
    // DEFAULT as parent. Its owner SOMEONE shows that a parent's new name also reaches the
    // versions of other users.
    exec(admin.get(), "INSERT INTO " + S + ".zyl_versions VALUES ('C', 'SOMEONE', 21, 1, 0, "
                      "NULL, 'A', 'ZYLTEST', 20, localtimestamp)");
    // A child holds its parent's name as well as its id, so the rename is followed by a second
    // call for the children. Both take the new name, then the old one, then the owner.
    exec(admin.get(), "SELECT " + S + ".zyl_versions_def_rename('B', 'A', 'ZYLTEST');"
                      "SELECT " + S + ".zyl_versions_def_rename_parent('B', 'A', 'ZYLTEST')");
    EXPECT_EQ(value(admin.get(), "SELECT parent_name FROM " + S + ".zyl_versions WHERE name = 'C'"),
              "B");
    // A stale old state moves nothing.
    exec(admin.get(), "SELECT " + S + ".zyl_versions_def_change_state(7, 'B', 'ZYLTEST', 99)");
    // The call asked to move B from state 99 to 7. B stands at 0, so the old state does not match
    // and the row stays as it was.
    EXPECT_EQ(int_value(admin.get(), "SELECT state_id FROM " + S +
                                         ".zyl_versions WHERE name = 'B'"),
              0);
}

TEST_F(Versions, ViewStateFollowsTheCurrentVersion)
{
    // A connection of its own holds the current version while the admin connection moves it, so
    // the changes are seen across sessions.
    PgConn c = connect();
    exec(admin.get(), "UPDATE " + S + ".zyl_versions SET state_id = 0");
    // A session that has set no version sees the state of DEFAULT.
    EXPECT_EQ(int_value(c.get(), "SELECT " + S + ".zyl_get_view_state()"), 0);
    exec(admin.get(), "SELECT " + S + ".zyl_state_def_insert(30, 'ZYLTEST', localtimestamp, NULL, 0)");
    // versions_insert puts the version at state 0, so the next statement moves it to 30.
    versions_insert("MINE", 2, 30);
    exec(admin.get(), "UPDATE " + S + ".zyl_versions SET state_id = 30 WHERE name = 'MINE'");
    // The owner is given in lower case and still finds the version of ZYLTEST.
    EXPECT_EQ(call(c.get(), "SELECT " + S + ".set_current_version('zyltest.MINE')"), "");
    EXPECT_EQ(int_value(c.get(), "SELECT " + S + ".zyl_get_view_state()"), 30);
    // The state is looked up at each use: moving the version moves the view.
    exec(admin.get(), "UPDATE " + S + ".zyl_versions SET state_id = 0 WHERE name = 'MINE'");
    EXPECT_EQ(int_value(c.get(), "SELECT " + S + ".zyl_get_view_state()"), 0);
    EXPECT_EQ(call(c.get(), "SELECT " + S + ".set_current_version('zyltest.NONE')"), "50126");
}

// Access 0 is full, 1 is read only and 2 is none. For a login that is neither owner nor
// administrator, status 0 gives 2, status 1 gives 0 and status 2 gives 1; status 4 gives the same
// as 0. The last row belongs to the other login: it has full access as the owner, the admin login
// as administrator.
TEST_F(Versions, AccessCodesOfTheThreeKindsOfVersion)
{
    PgConn o = other();
    struct Case {
        int status;
        const char* owner;
        const char* admin_sees;
        const char* other_sees;
    } cases[] = {{0, "ZYLTEST", "0", "2"}, {1, "ZYLTEST", "0", "0"}, {2, "ZYLTEST", "0", "1"},
                 {4, "ZYLTEST", "0", "2"}, {6, "zylt_vers_other", "0", "0"}};
    for (const auto& tc : cases) {
        std::string q = "SELECT " + S + ".zyl_get_version_access(" + std::to_string(tc.status) +
                        ", '" + tc.owner + "')";
        EXPECT_EQ(value(admin.get(), q), tc.admin_sees) << q;
        EXPECT_EQ(value(o.get(), q), tc.other_sees) << q;
    }
    EXPECT_EQ(value(admin.get(), "SELECT " + S + ".zyl_is_user_zyl_dba()"), "1");
    EXPECT_EQ(value(o.get(), "SELECT " + S + ".zyl_is_user_zyl_dba()"), "0");
}

TEST_F(Versions, ParsingVersionNames)
{
    // The part before the dot is the owner; without a dot the caller's login in upper case is
    // taken. An empty part on either side gives 50171. concat_ws skips nulls but keeps empty
    // strings, so the trailing comma in "50171,x," shows an owner that is empty, not null.
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {{"u.roads", "0,roads,u"}, {"x", "0,x,ZYLTEST"}, {".x", "50171,x,"},
                 {"x.", "50171,,x"}};
    for (const auto& tc : cases) {
        EXPECT_EQ(value(admin.get(), "SELECT concat_ws(',', return_status, parsed_name, "
                                     "parsed_owner) FROM " + S + ".zyl_parse_version_name('" +
                                         tc.text + "')"),
                  tc.result)
            << tc.text;
    }
}

TEST_F(Versions, CreateVersionChecksItsArgumentsAndNamesUniquely)
{
    std::string msg;
    // The arguments are the parent, the new name, the name rule, the access code and the
    // description.
    const std::string create = "SELECT * FROM " + S + ".create_version(";
    EXPECT_EQ(call(admin.get(), create + "NULL, 'n', 1, 1, 'd')", &msg), "50126");
    // The codes are checked before the parent is looked up: a bare DEFAULT is not found for this
    // login, as a later call shows, yet the error here is about the access code.
    EXPECT_EQ(call(admin.get(), create + "'DEFAULT', 'n', 1, 3, 'd')", &msg), "50066");
    EXPECT_EQ(msg, "3 is not a valid access type code.");
    EXPECT_EQ(call(admin.get(), create + "'DEFAULT', 'n', 3, 1, 'd')", &msg), "50066");
    EXPECT_EQ(msg, "3 is not a valid name rule.");
    // The new name may not be put under another owner; this is reported as a malformed name,
    // 50171.
    EXPECT_EQ(call(admin.get(), create + "'DEFAULT', 'someone.n', 1, 1, 'd')", &msg), "50171");
    EXPECT_EQ(call(admin.get(), create + "'NOPE', 'n', 1, 1, 'd')", &msg), "50126");
    // DEFAULT belongs to the instance schema, so it has to be qualified. A bare name is looked up
    // among the caller's own versions.
    EXPECT_EQ(call(admin.get(), create + "'" + S + ".DEFAULT', 'n', 1, 1, 'd')"), "");
    // The call before has already made n, so rule 1 yields n1, read here from the second column of
    // the result.
    EXPECT_EQ(value(admin.get(), create + "'" + S + ".DEFAULT', 'n', 1, 1, 'd')", 1), "n1");
    // The name n is taken and rule 2 forbids a suffix, but the missing parent is reported first.
    // The next call names the parent properly and gets the name clash.
    EXPECT_EQ(call(admin.get(), create + "'DEFAULT', 'n', 2, 1, 'd')", &msg), "50126");
    EXPECT_EQ(call(admin.get(), create + "'" + S + ".DEFAULT', 'n', 2, 1, 'd')", &msg), "50177");
    EXPECT_EQ(msg, "Version n already exists.");
    // The temporary connection and its state lock are gone afterwards.
    EXPECT_EQ(int_value(admin.get(), "SELECT count(*) FROM " + S + ".zyl_process_information"), 0);
    EXPECT_EQ(int_value(admin.get(), "SELECT count(*) FROM " + S + ".zyl_state_locks"), 0);
    // A connection's liveness key is an advisory lock whose classid is the oid of the schema. The
    // session itself stays open, so a key not released explicitly would still show here.
    EXPECT_EQ(int_value(admin.get(), "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' "
                                     "AND classid = '" + S + "'::regnamespace AND pid = "
                                     "pg_backend_pid()"),
              0);
}

/* The procedures' own short connection passes over ids whose liveness key another session
 * holds, as a server's login does. */
TEST_F(Versions, CreateAndEditPassOverConnectionIdsWhoseKeyIsHeldElsewhere)
{
    // Drawing an id shows where the counter stands, and uses that id up.
    const int drawn =
        int_value(admin.get(), "SELECT base_fid FROM " + S + ".zyl_get_primary_oid(12, 1)");
    // The keys must be held by a different session, since PostgreSQL grants an advisory lock again
    // to the session that already holds it. This connection has to stay open until the end of the
    // test, as closing it would free them.
    PgConn holder = connect();
    for (int id = drawn + 1; id <= drawn + 4; ++id)
        exec(holder.get(), "SELECT pg_advisory_lock(" + liveness_key(S, std::to_string(id)) + ")");
    const std::string dflt = S + ".DEFAULT";
    EXPECT_EQ(call(admin.get(),
                   "SELECT * FROM " + S + ".create_version('" + dflt + "', 'held', 1, 1, 'd')"),
              "");
    EXPECT_EQ(call(admin.get(), "SELECT * FROM " + S + ".edit_version('held', 1)"), "");
    // Ids drawn + 1 to drawn + 4 are held, so create_version gets drawn + 5 at the earliest and
    // edit_version drawn + 6. The next draw must lie beyond that; if held keys were not passed
    // over, it could be as low as drawn + 3.
    EXPECT_GT(int_value(admin.get(), "SELECT base_fid FROM " + S + ".zyl_get_primary_oid(12, 1)"),
              drawn + 6);
    // Their connections are gone again, and with them their keys.
    EXPECT_EQ(int_value(admin.get(), "SELECT count(*) FROM " + S + ".zyl_process_information"), 0);
    const std::string mine = "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                             "pid = pg_backend_pid() AND classid = '" +
                             S + "'::regnamespace";
    EXPECT_EQ(int_value(admin.get(), mine), 0);
}

TEST_F(Versions, EditVersionOpensAndClosesStates)
{
    std::string msg;
    const std::string dflt = S + ".DEFAULT";
    exec(admin.get(), "SELECT * FROM " + S + ".create_version('" + dflt + "', 'ed', 2, 1, 'd')");
    // Only actions 1, to open, and 2, to close, are accepted.
    EXPECT_EQ(call(admin.get(), "SELECT * FROM " + S + ".edit_version('ed', 3)", &msg), "50066");
    EXPECT_EQ(msg, "3 is not a valid edit action code.");
    EXPECT_EQ(call(admin.get(), "SELECT * FROM " + S + ".edit_version('ed', 1)"), "");
    // The version was created at the closed state 0, so opening it for editing has to move it to a
    // new state with a higher id.
    int state = int_value(admin.get(), "SELECT state_id FROM " + S +
                                           ".zyl_versions WHERE name = 'ed'");
    EXPECT_GT(state, 0);
    // Opening also makes the version current for this session, without a call of
    // set_current_version.
    EXPECT_EQ(int_value(admin.get(), "SELECT " + S + ".zyl_get_view_state()"), state);
    EXPECT_EQ(value(admin.get(), "SELECT return_status FROM " + S +
                                     ".zyl_current_version_writable()"),
              "0");
    // Its state is open: opening again is refused.
    EXPECT_EQ(call(admin.get(), "SELECT * FROM " + S + ".edit_version('ed', 1)", &msg), "50176");
    // Closing ends the right to write even for the owner: a version is writable only while its
    // state is open.
    EXPECT_EQ(call(admin.get(), "SELECT * FROM " + S + ".edit_version('ed', 2)"), "");
    EXPECT_EQ(value(admin.get(), "SELECT return_status FROM " + S +
                                     ".zyl_current_version_writable()"),
              "-1");
    EXPECT_EQ(call(admin.get(), "SELECT * FROM " + S + ".delete_version('ed')"), "");
    // The public procedure raises 50025 where zyl_versions_def_delete returns a status of -25.
    EXPECT_EQ(call(admin.get(), "SELECT * FROM " + S + ".delete_version('" + dflt + "')", &msg),
              "50025");
    EXPECT_EQ(msg, "The default version may not be deleted.");
}

TEST_F(Versions, AnotherLoginCannotTouchAPrivateVersion)
{
    const std::string dflt = S + ".DEFAULT";
    // The fourth argument is the access code: 0 makes the version private, 2 protected.
    exec(admin.get(), "SELECT * FROM " + S + ".create_version('" + dflt + "', 'priv', 2, 0, 'd')");
    exec(admin.get(), "SELECT * FROM " + S + ".create_version('" + dflt + "', 'prot', 2, 2, 'd')");
    PgConn o = other();
    std::string msg;
    EXPECT_EQ(call(o.get(), "SELECT * FROM " + S + ".delete_version('zyltest.priv')"), "50025");
    EXPECT_EQ(call(o.get(), "SELECT * FROM " + S + ".edit_version('zyltest.priv', 1)"), "50025");
    EXPECT_EQ(call(o.get(), "SELECT " + S + ".set_current_version('zyltest.priv')", &msg), "50025");
    EXPECT_EQ(msg, "zylt_vers_other is not the owner of version zyltest.priv.");
    // Using a private version as a parent is refused too, since the child would start from its
    // state and show its data.
    EXPECT_EQ(call(o.get(), "SELECT * FROM " + S + ".create_version('zyltest.priv', 'x', 2, 1, "
                            "'d')"),
              "50025");
    // The system procedures refuse as well.
    EXPECT_EQ(int_value(o.get(), "SELECT return_status FROM " + S +
                                     ".zyl_versions_def_delete('ZYLTEST', 'priv')"),
              -25);
    EXPECT_EQ(int_value(o.get(), "SELECT return_status FROM " + S +
                                     ".zyl_versions_def_rename('mine', 'priv', 'ZYLTEST')"),
              -25);
    // These two procedures raise 42501, insufficient privilege, where delete and rename return
    // -25, so a caller has to handle both forms of refusal.
    EXPECT_EQ(exec_fails(o.get(), "SELECT " + S + ".zyl_versions_def_update(1, 'x', 'priv', "
                                  "'ZYLTEST')"),
              "42501");
    EXPECT_EQ(exec_fails(o.get(), "SELECT " + S + ".zyl_versions_def_change_state(0, 'priv', "
                                  "'ZYLTEST', 0)"),
              "42501");
    // Finding the row under its old name rules out both a delete and a rename.
    EXPECT_EQ(int_value(admin.get(), "SELECT count(*) FROM " + S +
                                         ".zyl_versions WHERE name = 'priv'"),
              1);
    // A protected version reads, but does not write.
    EXPECT_EQ(call(o.get(), "SELECT " + S + ".set_current_version('zyltest.prot')"), "");
    EXPECT_EQ(value(o.get(), "SELECT return_status FROM " + S + ".zyl_current_version_writable()"),
              "-1");
    // Setting the context by hand to a private version shows nothing of it.
    exec(o.get(), "SELECT set_config('zyl.context', 'ZYLTEST.priv', false)");
    // PostgreSQL lets a session set such a parameter itself, so the access check has to be
    // repeated whenever the context is used, not just in set_current_version. The result -1
    // matches no state, so a view shows no rows.
    EXPECT_EQ(int_value(o.get(), "SELECT " + S + ".zyl_get_view_state()"), -1);
    EXPECT_EQ(value(o.get(), "SELECT return_status FROM " + S + ".zyl_current_version_writable()"),
              "-1");
    // The other login's own version is fully its own.
    EXPECT_EQ(call(o.get(), "SELECT * FROM " + S + ".create_version('" + dflt + "', 'hers', 2, 0, "
                            "'d')"),
              "");
    EXPECT_EQ(call(o.get(), "SELECT * FROM " + S + ".delete_version('hers')"), "");
}

TEST_F(Versions, OnlyTheInstanceRoleReachesTheProcedures)
{
    std::string pw = random_password();
    // Roles belong to the cluster and not to the schema, so one left by an earlier run is dropped
    // first. The new role can log in but is not granted the instance role.
    exec(admin.get(), "DROP ROLE IF EXISTS zylt_vers_stranger; CREATE ROLE zylt_vers_stranger "
                      "LOGIN PASSWORD '" + pw + "'");
    PgConn s = connect("zylt_vers_stranger", pw);
    EXPECT_EQ(exec_fails(s.get(), "SELECT " + S + ".zyl_get_view_state()"), "42501");
    EXPECT_EQ(exec_fails(s.get(), "SELECT * FROM " + S + ".zyl_versions"), "42501");
}

TEST_F(Versions, CatalogueRowsOfAnotherOwnerAreRefused)
{
    PgConn o = other();
    // Layers are emptied before the spatial references they refer to, and the reference is
    // inserted before the layer that uses it. Layer 1 belongs to ZYLTEST.
    exec(admin.get(), "DELETE FROM " + S + ".zyl_layers; DELETE FROM " + S +
                      ".zyl_spatial_references; SELECT " + S +
                      ".zyl_srid_def_insert(1, 0, 0, 1, 0, 1, 0, 1, 'cs'); SELECT " + S +
                      ".zyl_layer_def_insert(1, 'd', 'ZYL', 'ROADS', 'ZYLTEST', 'SHAPE', 0, 0, 1, "
                      "0, 0, 0, 0, 1, 1, 0, NULL, NULL, NULL, NULL, 1, NULL)");
    // Neither deleting a row of ZYLTEST nor inserting one in that name is allowed to the other
    // login.
    EXPECT_EQ(exec_fails(o.get(), "SELECT " + S + ".zyl_layer_def_delete(1)"), "42501");
    EXPECT_EQ(exec_fails(o.get(), "SELECT " + S + ".zyl_layer_def_insert(2, 'd', 'ZYL', 'T', "
                                  "'ZYLTEST', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, NULL, NULL, "
                                  "NULL, NULL, 1, NULL)"),
              "42501");
    // Neither call names an owner; both are refused to a login without administrator's rights.
    EXPECT_EQ(exec_fails(o.get(), "SELECT " + S + ".zyl_dbtune_def_truncate()"), "42501");
    EXPECT_EQ(exec_fails(o.get(), "SELECT " + S + ".zyl_pinfo_cleanup(0)"), "42501");
    // The same insert passes once the owner is the caller's own login, here written in upper case.
    exec(o.get(), "SELECT " + S + ".zyl_layer_def_insert(3, 'd', 'ZYL', 'T', "
                  "'ZYLT_VERS_OTHER', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, NULL, NULL, NULL, "
                  "NULL, 1, NULL)");
    exec(o.get(), "SELECT " + S + ".zyl_layer_def_delete(3)");
    // One row means that layer 1 survived, layer 2 was never stored and layer 3 was deleted by its
    // owner.
    EXPECT_EQ(int_value(admin.get(), "SELECT count(*) FROM " + S + ".zyl_layers"), 1);
}

}  // namespace
