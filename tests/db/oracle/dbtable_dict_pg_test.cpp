/*
 * tests/db/oracle/dbtable_dict_pg_test.cpp
 *    The dictionary views of an instance, read as the second DBMS's catalogue views are read:
 *    by a user of the instance through the users' role.
 *
 *    scope:      user_ views show the session user's schema, all_ views what it may use; names
 *                upper case; a second login sees its own objects, not the test role's
 *    privileges: grants made and received, counted once however many grants give them; the
 *                "ANY TABLE" privileges of superusers and of pg_read_all_data/pg_write_all_data
 *    objects:    index columns in position order past 16 with their order, constraints,
 *                column defaults, sequences' next numbers, triggers' status
 *    again:      a second creation replaces the views on the caller's transaction
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbtable_dict.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"

namespace {

using oratest::Context;
using oratest::PgConn;
using oratest::PgResult;
using oratest::rows;
using oratest::upper;

// Both names are lower case because PostgreSQL folds unquoted identifiers that way, while the
// views report upper case. The tests therefore spell the second login as the literal 'H72DICT_U2',
// which has to change together with kOther.
const char* const kAdmin = "h72dict";
const char* const kOther = "h72dict_u2";

// Three parties share each test: look_ is a plain connection as the test role, ctx_ is the
// library's instance that creates the views, and other_ is the second login. The same view is
// asked through look_ and other_ to show that the answer follows the session user.
class DictionaryViews : public ::testing::Test {
  protected:
    void SetUp() override
    {
        look_ = oratest::direct();
        oratest::make_instance_schema(look_.get(), kAdmin);
        const auto& s = zyltest::pg_settings();
        // The test role's schema bears the role's own name and is made anew for each test, because
        // several tests expect the exact list of its tables or a count of zero. Whatever the
        // previous test left there goes with the CASCADE.
        oratest::exec(look_.get(),
                      "DROP SCHEMA IF EXISTS " + s.user + " CASCADE; CREATE SCHEMA " + s.user);
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
        // Creation leaves its work on the open transaction, so the commit below is what makes the
        // views visible to look_ and other_, which are separate sessions.
        ASSERT_EQ(db_dictionary_views_create(ctx_.get()), 0) << ctx_->error.err_msg1;
        ASSERT_EQ(db_commit(ctx_.get()), 0);

        oratest::SecondLogin other = oratest::second_login(look_.get(), kOther);
        password_ = other.password;
        other_ = std::move(other.conn);
    }

    // The second login drops its schema itself, so this has to happen before its connection is
    // reset. CASCADE takes the tables, sequences, functions and triggers that the tests leave in
    // it.
    void TearDown() override
    {
        oratest::exec(other_.get(), "DROP SCHEMA IF EXISTS " + std::string(kOther) + " CASCADE");
        other_.reset();
        oratest::drop_schema(look_.get(), kAdmin);
    }

    // Qualifies a view with the admin schema, so that a query finds it whatever the search path of
    // the session that asks.
    std::string view(const char* name) const { return std::string(kAdmin) + "." + name; }

    PgConn look_;
    Context ctx_;
    std::string password_;
    PgConn other_;
};

// Two tables of the test role differ only in the grant: MINE stays private and GRANTED is opened
// to the second login. That login must find GRANTED in all_tables, but neither of them in its
// user_tables.
TEST_F(DictionaryViews, UserViewsShowTheSessionUsersSchemaAndAllViewsWhatItMayUse)
{
    const std::string me = zyltest::pg_settings().user;
    oratest::exec(look_.get(),
                  "CREATE TABLE " + me + ".mine (a int); CREATE TABLE " + me + ".granted (a int)");
    oratest::exec(other_.get(), "CREATE TABLE " + std::string(kOther) + ".theirs (a int)");
    // Both grants are needed for real use of the table: SELECT on it, and USAGE on the schema that
    // holds it.
    oratest::exec(look_.get(), "GRANT USAGE ON SCHEMA " + me + " TO " + kOther +
                                   "; GRANT SELECT ON " + me + ".granted TO " + kOther);

    const std::string upper_me = upper(me);
    // The SELECT just received does not bring GRANTED in here, since user_tables goes by the
    // schema of the session user and not by privileges.
    EXPECT_EQ(rows(other_.get(), "SELECT table_name FROM " + view("user_tables")),
              std::vector<std::string>{"THEIRS"});
    EXPECT_EQ(rows(look_.get(), "SELECT table_name FROM " + view("user_tables") + " ORDER BY 1"),
              (std::vector<std::string>{"GRANTED", "MINE"}));
    /* the admin schema's release table is the test role's, not the other login's */
    EXPECT_EQ(rows(other_.get(), "SELECT owner, table_name FROM " + view("all_tables") +
                                     " WHERE owner IN ('" + upper_me +
                                     "', 'H72DICT_U2') "
                                     "ORDER BY 1, 2"),
              (std::vector<std::string>{"H72DICT_U2|THEIRS", upper_me + "|GRANTED"}));
    // A new table has no analysis time, so the column is null. After the owner's ANALYZE the same
    // query must answer f, which shows that the view reads the current statistics.
    EXPECT_EQ(rows(other_.get(), "SELECT last_analyzed IS NULL FROM " + view("all_tables") +
                                     " WHERE table_name = 'THEIRS'"),
              std::vector<std::string>{"t"});
    oratest::exec(other_.get(), "ANALYZE " + std::string(kOther) + ".theirs");
    EXPECT_EQ(rows(other_.get(), "SELECT last_analyzed IS NULL FROM " + view("all_tables") +
                                     " WHERE table_name = 'THEIRS'"),
              std::vector<std::string>{"f"});
}

// The second login reaches table T by three ways: its own grants (SELECT, UPDATE), the users' role
// (SELECT, DELETE) and PUBLIC (INSERT). The view of grants received has to merge these into four
// rows, while the view of grants made keeps one row for each grantee and privilege.
TEST_F(DictionaryViews, GrantsMadeAndReceivedAreListedOnce)
{
    const std::string me = zyltest::pg_settings().user;
    const std::string upper_me = upper(me);
    // SELECT carries the grant option and UPDATE does not, so the grantable column has to be
    // worked out for each privilege and not once for each grantee.
    oratest::exec(look_.get(), "CREATE TABLE " + me + ".t (a int); GRANT USAGE ON SCHEMA " + me +
                                   " TO " + kOther + "; GRANT SELECT ON " + me + ".t TO " + kOther +
                                   " WITH GRANT OPTION; GRANT UPDATE ON " + me + ".t TO " + kOther +
                                   "; GRANT SELECT, DELETE ON " + me + ".t TO " +
                                   zyltest::instance_role() + "; GRANT INSERT ON " + me +
                                   ".t TO PUBLIC");

    const std::string role = upper(zyltest::instance_role());
    std::vector<std::string> made = {"H72DICT_U2|T|SELECT|YES", "H72DICT_U2|T|UPDATE|NO",
                                     "PUBLIC|T|INSERT|NO", role + "|T|DELETE|NO",
                                     role + "|T|SELECT|NO"};
    // The role's name comes from the test settings, so its place among the grantees is not known
    // here. Sorting whole rows gives the order of grantee and then privilege that the query asks
    // for, because the table name between them is T in every row.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(rows(look_.get(), "SELECT grantee, table_name, privilege, grantable FROM " +
                                    view("user_tab_privs_made") + " ORDER BY 1, 3"),
              made);
    /* SELECT comes directly and through the users' role: one row */
    EXPECT_EQ(rows(other_.get(), "SELECT privilege FROM " + view("all_tab_privs_recd") +
                                     " WHERE owner = '" + upper_me +
                                     "' AND table_name = 'T' ORDER BY 1"),
              (std::vector<std::string>{"DELETE", "INSERT", "SELECT", "UPDATE"}));
    EXPECT_EQ(rows(look_.get(), "SELECT count(*) FROM " + view("all_tab_privs_recd") +
                                    " WHERE owner = '" + upper_me + "' AND table_name = 'T'"),
              std::vector<std::string>{"0"})
        << "an owner receives nothing on its own table";
}

// Membership is granted step by step to the second login, and the same open connection is asked
// after each step. At the end a superuser is asked, if one can log in.
TEST_F(DictionaryViews, AnyTablePrivilegesComeFromSuperusersAndThePredefinedRoles)
{
    // The two views are joined by UNION, so a privilege found in both would still give one row.
    // The LIKE restricts only the first half; what role_sys_privs returns is compared whole.
    const std::string privileges = "SELECT privilege FROM " + view("user_sys_privs") +
                                   " WHERE privilege LIKE '% ANY TABLE' UNION SELECT privilege "
                                   "FROM " +
                                   view("role_sys_privs") + " ORDER BY 1";
    struct Case {
        const char* grant;
        std::vector<std::string> expected;
    };
    // The cases build on each other, since no grant is taken back between them. In the third one
    // the login is a member of both roles: SELECT ANY TABLE still comes from pg_read_all_data, and
    // the other three come from pg_write_all_data. Reordering the rows would change what is
    // expected.
    const Case cases[] = {
        {nullptr, {}},
        {"pg_read_all_data", {"SELECT ANY TABLE"}},
        {"pg_write_all_data",
         {"DELETE ANY TABLE", "INSERT ANY TABLE", "SELECT ANY TABLE", "UPDATE ANY TABLE"}},
    };
    for (const Case& c : cases) {
        // A null grant is the starting point, asked before any membership is given.
        if (c.grant != nullptr)
            oratest::exec(look_.get(), "GRANT " + std::string(c.grant) + " TO " + kOther);
        EXPECT_EQ(rows(other_.get(), privileges), c.expected) << (c.grant ? c.grant : "none");
    }
    EXPECT_EQ(rows(other_.get(), "SELECT count(*) FROM " + view("user_sys_privs")),
              std::vector<std::string>{"0"})
        << "membership is a role's privilege, not the user's own";

    /* the cluster's administrator, over the socket by peer authentication: reachable only when
     * the tests run as the cluster's owner */
    const char* dir = std::getenv("ZYLPG_DIR");
    const char* admin = std::getenv("ZYLPG_ADMIN");
    // Both variables must be set, or the test fails here. Only the login itself may be missing,
    // which is handled after the connection attempt.
    ASSERT_NE(dir, nullptr);
    ASSERT_NE(admin, nullptr);
    zyltest::PgSettings s = zyltest::pg_settings();
    // The host is a directory, which libpq takes as the place of a Unix socket. No password is
    // passed, as the login rests on the operating system's user.
    PgConn super(PQconnectdb(("host=" + std::string(dir) + " port=" + s.port + " user=" + admin +
                              " dbname=" + s.database)
                                 .c_str()));
    // A refused login is logged and ends the test without a failure; the checks above have already
    // counted.
    if (PQstatus(super.get()) != CONNECTION_OK) {
        GTEST_LOG_(INFO) << "no superuser login here: " << PQerrorMessage(super.get());
        return;
    }
    // The number is the full list of system privileges that the view gives a superuser, so a
    // privilege added to or removed from the view has to be followed here.
    EXPECT_EQ(rows(super.get(), "SELECT count(*) FROM " + view("user_sys_privs")),
              std::vector<std::string>{"13"});
}

// Eighteen key columns take the index past 16, and their names run against their positions, so a
// view that sorts by name or stops at 16 is caught.
TEST_F(DictionaryViews, IndexColumnsComeInPositionOrderWithTheirOrder)
{
    std::string columns;
    std::string keys;
    // Pass i declares column c(i) and key c(19 - i): the first key is c18, the second c17 DESC,
    // the last c1. Position 2 is the one descending key.
    for (int i = 1; i <= 18; ++i) {
        columns += (i > 1 ? ", " : "") + ("c" + std::to_string(i)) + " int";
        /* declared in reverse so that name order is not position order */
        keys += (i > 1 ? ", " : "") + ("c" + std::to_string(19 - i)) + (i == 2 ? " DESC" : "");
    }
    // The INCLUDE column is stored in the index but is no key, so it must not appear as a
    // nineteenth position. The second index is on an expression and has a storage parameter, which
    // gives the parameters column something to show.
    oratest::exec(other_.get(), "CREATE TABLE " + std::string(kOther) + ".wide (" + columns +
                                    "); " + "CREATE UNIQUE INDEX wide_ix ON " + kOther + ".wide (" +
                                    keys + ") INCLUDE (c1); CREATE INDEX wide_expr ON " + kOther +
                                    ".wide (lower(c1::text)) WITH (fillfactor = 70)");
    const auto got = rows(other_.get(), "SELECT column_name, column_position, descend FROM " +
                                            view("user_ind_columns") +
                                            " WHERE index_name = 'WIDE_IX' AND table_name = 'WIDE'"
                                            " ORDER BY column_position");
    // Checked with ASSERT because the loop below indexes got up to 17.
    ASSERT_EQ(got.size(), 18u) << "key columns only";
    for (int i = 1; i <= 18; ++i)
        EXPECT_EQ(got[i - 1], "C" + std::to_string(19 - i) + "|" + std::to_string(i) + "|" +
                                  (i == 2 ? "DESC" : "ASC"));
    // An index made without storage parameters shows null, not an empty text. The expression index
    // is NONUNIQUE, the default of CREATE INDEX.
    EXPECT_EQ(rows(other_.get(), "SELECT index_name, table_name, uniqueness, parameters FROM " +
                                     view("user_indexes") + " ORDER BY 1"),
              (std::vector<std::string>{"WIDE_EXPR|WIDE|NONUNIQUE|fillfactor=70",
                                        "WIDE_IX|WIDE|UNIQUE|<null>"}));
    // An index on an expression has no column name, so the view gives the text of the expression,
    // in upper case like other names.
    EXPECT_EQ(rows(other_.get(), "SELECT column_name FROM " + view("user_ind_columns") +
                                     " WHERE index_name = 'WIDE_EXPR'"),
              std::vector<std::string>{"LOWER(C1::TEXT)"});
    EXPECT_EQ(rows(look_.get(), "SELECT count(*) FROM " + view("user_indexes")),
              std::vector<std::string>{"0"});
    EXPECT_EQ(rows(look_.get(), "SELECT count(*) FROM " + view("all_ind_columns") +
                                    " WHERE index_owner = 'H72DICT_U2'"),
              std::vector<std::string>{"0"})
        << "another user's indexes on a table one may not use are not listed";
    // Opening the schema and the table to PUBLIC is what makes the indexes appear to the test
    // role: the index columns follow the privileges on the table.
    oratest::exec(other_.get(), "GRANT USAGE ON SCHEMA " + std::string(kOther) +
                                    " TO PUBLIC; GRANT SELECT ON " + kOther + ".wide TO PUBLIC");
    // 19 is the 18 keys of wide_ix plus the one expression of wide_expr.
    EXPECT_EQ(rows(look_.get(), "SELECT count(*) FROM " + view("all_ind_columns") +
                                    " WHERE index_owner = 'H72DICT_U2'"),
              std::vector<std::string>{"19"});
}

// One table carries a primary key, a check, defaults, a generated column and a trigger, with a
// sequence beside it, so that each view has one small object to describe.
TEST_F(DictionaryViews, ConstraintsDefaultsSequencesAndTriggers)
{
    const std::string t = std::string(kOther) + ".obj";
    // The default of s contains a quote, so its text must come back with the quote doubled.
    oratest::exec(other_.get(),
                  "CREATE TABLE " + t +
                      " (id int PRIMARY KEY, n int DEFAULT 7 CHECK (n > 0), "
                      "s varchar(8) DEFAULT 'x''y', g int GENERATED ALWAYS AS "
                      "(id * 2) STORED, plain int); "
                      "CREATE SEQUENCE " +
                      kOther + ".seq START 5 INCREMENT 3; CREATE FUNCTION " + kOther +
                      ".noop() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$; "
                      "CREATE TRIGGER on_obj BEFORE INSERT ON " +
                      t + " FOR EACH ROW EXECUTE FUNCTION " + kOther + ".noop()");
    // Two rows are expected although the primary key also makes id NOT NULL: that adds no row of
    // its own. Only the key names an index, and only the check has a condition.
    EXPECT_EQ(rows(other_.get(), "SELECT constraint_type, search_condition, status, index_name "
                                 "FROM " +
                                     view("all_constraints") +
                                     " WHERE owner = 'H72DICT_U2' AND table_name = 'OBJ' "
                                     "ORDER BY 1"),
              (std::vector<std::string>{"C|(n > 0)|ENABLED|<null>", "P|<null>|ENABLED|OBJ_PKEY"}));
    // The default is shown as PostgreSQL writes it, with its cast, and the length counts that
    // text: 6 characters for 'x''y', 2 for the colons and 17 for the type name make 25.
    EXPECT_EQ(rows(other_.get(), "SELECT column_name, data_default, default_length FROM " +
                                     view("user_tab_columns") +
                                     " WHERE table_name = 'OBJ' AND default_length > 0 "
                                     "ORDER BY 1"),
              (std::vector<std::string>{"N|7|1", "S|'x''y'::character varying|25"}))
        << "a generated column has no default";
    // last_number is the number the next call will give. Before any use that is the start value 5;
    // nextval then hands out 5, and with an increment of 3 the view must say 8.
    const std::string seq =
        "SELECT sequence_name, increment_by, last_number FROM " + view("user_sequences");
    EXPECT_EQ(rows(other_.get(), seq), std::vector<std::string>{"SEQ|3|5"});
    oratest::exec(other_.get(), "SELECT nextval('" + std::string(kOther) + ".seq')");
    EXPECT_EQ(rows(other_.get(), seq), std::vector<std::string>{"SEQ|3|8"});
    EXPECT_EQ(rows(look_.get(), "SELECT sequence_owner, last_number FROM " + view("all_sequences") +
                                    " WHERE sequence_owner = 'H72DICT_U2'"),
              std::vector<std::string>{})
        << "a sequence one may not use is not listed";

    // The same query is asked on both sides of DISABLE TRIGGER, so only the status may differ.
    const std::string trig = "SELECT trigger_name, status FROM " + view("user_triggers");
    EXPECT_EQ(rows(other_.get(), trig), std::vector<std::string>{"ON_OBJ|ENABLED"});
    oratest::exec(other_.get(), "ALTER TABLE " + t + " DISABLE TRIGGER on_obj");
    EXPECT_EQ(rows(other_.get(), trig), std::vector<std::string>{"ON_OBJ|DISABLED"});
}

// The creation neither commits nor rolls back by itself. The test shows this by ending the
// transaction from outside, each time asking look_, which as another session sees only committed
// state.
TEST_F(DictionaryViews, ASecondCreationReplacesThemOnTheCallersTransaction)
{
    ASSERT_EQ(db_dictionary_views_create(ctx_.get()), 0) << ctx_->error.err_msg1;
    // Besides undoing the second creation, the rollback releases the locks it holds on the views.
    // The DROP VIEW from look_ further down would otherwise wait for them.
    ASSERT_EQ(db_oci_rollback(ctx_.get()), 0);
    // All 16 views of the committed first creation are still there after the rollback; a view
    // added to the set changes this number.
    EXPECT_EQ(rows(look_.get(), "SELECT count(*) FROM pg_catalog.pg_views WHERE schemaname = '" +
                                    std::string(kAdmin) + "'"),
              std::vector<std::string>{"16"});

    /* dropped and made again: a rollback leaves them dropped, a commit keeps them */
    oratest::exec(look_.get(), "DROP VIEW " + view("user_triggers"));
    ASSERT_EQ(db_dictionary_views_create(ctx_.get()), 0);
    ASSERT_EQ(db_oci_rollback(ctx_.get()), 0);
    // to_regclass answers null for a name that does not exist, where a cast to regclass would
    // raise an error.
    EXPECT_EQ(rows(look_.get(), "SELECT to_regclass('" + view("user_triggers") + "') IS NULL"),
              std::vector<std::string>{"t"});
    ASSERT_EQ(db_dictionary_views_create(ctx_.get()), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    // Dropping the view also dropped the grants on it, so the SELECT of the users' role can only
    // come from the new creation.
    EXPECT_EQ(rows(look_.get(), "SELECT has_table_privilege('" + zyltest::instance_role() + "', '" +
                                    view("user_triggers") + "', 'SELECT')"),
              std::vector<std::string>{"t"});
}

} // namespace
