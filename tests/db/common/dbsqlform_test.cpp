/*
 * tests/db/common/dbsqlform_test.cpp
 *    Translation of statement forms into PostgreSQL's.
 *
 *    params: "?" numbered outside literals, quoted names, dollar bodies and comments
 *    calls:  call escapes with and without return status, malformed ones left alone
 *    kinds:  query, row-data and other statements; those that write, a WITH's list or main
 *            statement among them
 */
#include <gtest/gtest.h>

#include "db/common/dbsqlform.h"

namespace {

// Feeds literal SQL statements to db_translate_statement and compares the DbStatementForm it fills
// with the expected text, parameter count, call flags, kind and write flag. Tables of cases drive
// the plain statements, the malformed calls and the kinds, while well-formed call escapes are
// checked one after another on a single form. db_statement_writes is held to the same answers as
// the form's writes field. No database connection is used.
struct Case {
    const char* in;
    const char* out;
    int parameters;
};

TEST(StatementForm, ParametersOutsideLiteralsNamesBodiesAndComments)
{
    // Several rows turn on PostgreSQL's lexical rules. Block comments nest, so in the nested case
    // the first closing mark leaves the scan inside the outer comment and only the last question
    // mark becomes $1. In an E string a backslash keeps the following quote from ending the
    // literal. A dollar sign inside a name such as a$b opens no dollar body, and an unterminated
    // literal runs to the end of the text, giving 0 parameters.
    const Case cases[] = {
        {"SELECT a FROM t WHERE b = ? AND c = ?", "SELECT a FROM t WHERE b = $1 AND c = $2", 2},
        {"SELECT '?', 'it''s ?', ? FROM t", "SELECT '?', 'it''s ?', $1 FROM t", 1},
        {"SELECT \"a?b\" FROM t WHERE x = ?", "SELECT \"a?b\" FROM t WHERE x = $1", 1},
        {"SELECT E'\\'?' , ?", "SELECT E'\\'?' , $1", 1},
        {"SELECT 1 -- why?\n, ?", "SELECT 1 -- why?\n, $1", 1},
        {"SELECT /* a /* nested? */ ? */ ?", "SELECT /* a /* nested? */ ? */ $1", 1},
        {"CREATE FUNCTION f() RETURNS int AS $$ SELECT ? $$ LANGUAGE sql",
         "CREATE FUNCTION f() RETURNS int AS $$ SELECT ? $$ LANGUAGE sql", 0},
        {"DO $body$ BEGIN PERFORM '?'; END $body$", "DO $body$ BEGIN PERFORM '?'; END $body$", 0},
        {"SELECT $1, ?", "SELECT $1, $1", 1},
        {"SELECT a$b FROM t WHERE c = ?", "SELECT a$b FROM t WHERE c = $1", 1},
        {"SELECT 'unterminated ?", "SELECT 'unterminated ?", 0},
        /* lone minus, slash and dollar signs are plain text between parameters */
        {"? - 1 / 2 - ?", "$1 - 1 / 2 - $2", 2},
        {"SELECT x-?/?-$", "SELECT x-$1/$2-$", 2},
        {"SELECT a FROM t WHERE b > -? -- tail?", "SELECT a FROM t WHERE b > -$1 -- tail?", 1},
        {"?", "$1", 1},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        DbStatementForm f;
        EXPECT_TRUE(db_translate_statement(c.in, &f)) << c.in;
        EXPECT_EQ(f.text, c.out) << c.in;
        EXPECT_EQ(f.parameters, c.parameters) << c.in;
        EXPECT_FALSE(f.call);
    }
}

TEST(StatementForm, CallEscapes)
{
    // One form serves all four calls, so each translation must replace what the previous one left:
    // the count goes from 3 to 1 between the last two.
    DbStatementForm f;
    ASSERT_TRUE(db_translate_statement("{ call zyl.zyl.ZYL_purge_processes }", &f));
    // A call without an argument list still gets empty parentheses, since PostgreSQL needs them to
    // read the name as a function.
    EXPECT_EQ(f.text, "SELECT * FROM zyl.zyl.ZYL_purge_processes()");
    EXPECT_TRUE(f.call);
    EXPECT_FALSE(f.with_status);
    EXPECT_EQ(f.kind, DbStatementKind::kQuery);

    ASSERT_TRUE(db_translate_statement("{call p (?, ?)}", &f));
    EXPECT_EQ(f.text, "SELECT * FROM p($1, $2)");
    EXPECT_EQ(f.parameters, 2);

    ASSERT_TRUE(db_translate_statement("  { ? = call zyl.ZYL_lock_add (?,?,?,'E') }  ", &f));
    // The question mark before the equals sign stands for the return status and takes no number.
    // The text holds four marks, yet the first argument is $1 and the count is 3.
    EXPECT_EQ(f.text, "SELECT * FROM zyl.ZYL_lock_add($1,$2,$3,'E')");
    EXPECT_TRUE(f.with_status);
    EXPECT_EQ(f.parameters, 3);

    ASSERT_TRUE(db_translate_statement("{ call f(g(?), '(?)') }", &f));
    // The parenthesis closing g( must not end the argument list, and the quoted one is plain text.
    EXPECT_EQ(f.text, "SELECT * FROM f(g($1), '(?)')");
    EXPECT_EQ(f.parameters, 1);
}

TEST(StatementForm, MalformedCallsAreLeftForTheServerToRefuse)
{
    for (const char* s : {"{ call }", "{ call p(? }", "{ call p } extra", "{ ? call p }",
                          "{ select 1 }"}) {
        DbStatementForm f;
        EXPECT_FALSE(db_translate_statement(s, &f)) << s;
        // The text must come back unchanged, so even the question mark in "{ call p(? }" stays
        // unnumbered.
        EXPECT_EQ(f.text, s);
        EXPECT_FALSE(f.call);
    }
}

TEST(StatementForm, Kinds)
{
    // Kind and writes are independent: a WITH that inserts is still kQuery but writes, and CREATE
    // TABLE is kOther without writing. Keywords count only as whole words in statement position,
    // so SELECTED is no query, and FOR UPDATE, a quoted "delete" or an alias named update is no
    // write.
    struct K {
        const char* s;
        DbStatementKind kind;
        bool writes;
    } cases[] = {
        {"select 1", DbStatementKind::kQuery, false},
        {"  (SELECT 1) UNION (SELECT 2)", DbStatementKind::kQuery, false},
        {"WITH x AS (SELECT 1) SELECT * FROM x", DbStatementKind::kQuery, false},
        {"WITH RECURSIVE x(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM x WHERE n < 3) "
         "SELECT n FROM x",
         DbStatementKind::kQuery, false},
        {"WITH x AS MATERIALIZED (SELECT 1 AS a) SELECT * FROM x FOR UPDATE",
         DbStatementKind::kQuery, false},
        {"WITH x AS (SELECT 'INSERT' AS \"delete\" /* UPDATE */) TABLE x", DbStatementKind::kQuery,
         false},
        {"WITH x AS (SELECT 1) SELECT (SELECT 2), 3 AS update", DbStatementKind::kQuery, false},
        {"WITH i AS (INSERT INTO t VALUES (?) RETURNING a) SELECT a FROM i",
         DbStatementKind::kQuery, true},
        {"with a as (select 1), d as not materialized ( -- rows\n delete from t returning a) "
         "select * from d",
         DbStatementKind::kQuery, true},
        {"(WITH u AS ((UPDATE t SET a = 2 RETURNING a)) SELECT count(*) FROM u)",
         DbStatementKind::kQuery, true},
        {"WITH s AS (SELECT 1 AS a) INSERT INTO t SELECT a FROM s RETURNING a",
         DbStatementKind::kQuery, true},
        {"WITH s(a) AS (VALUES (1)) MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN DELETE",
         DbStatementKind::kQuery, true},
        {"VALUES (1)", DbStatementKind::kQuery, false},
        {"insert into t values (?)", DbStatementKind::kRowData, true},
        {"UPDATE t SET a = 1", DbStatementKind::kRowData, true},
        {"DELETE FROM t", DbStatementKind::kRowData, true},
        {"CREATE TABLE t (a int)", DbStatementKind::kOther, false},
        {"SELECTED", DbStatementKind::kOther, false},
        {"", DbStatementKind::kOther, false},
    };
    for (const auto& c : cases) {
        DbStatementForm f;
        db_translate_statement(c.s, &f);
        EXPECT_EQ(f.kind, c.kind) << c.s;
        EXPECT_EQ(f.writes, c.writes) << c.s;
        EXPECT_EQ(db_statement_writes(c.s), c.writes) << c.s;
    }
    // A call escape is not reported as writing, whatever the procedure itself does.
    EXPECT_FALSE(db_statement_writes("{ call p(?) }"));
    EXPECT_FALSE(db_statement_writes(nullptr));
    DbStatementForm f;
    // A null statement translates like an empty one: success with empty text.
    EXPECT_TRUE(db_translate_statement(nullptr, &f));
    EXPECT_EQ(f.text, "");
}

}  // namespace
