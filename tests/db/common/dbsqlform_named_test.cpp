/*
 * tests/db/common/dbsqlform_named_test.cpp
 *    Named placeholders (":name", ":n") translated into "$k".
 *
 *    names:   each distinct name, case ignored, one parameter in the order of first appearance
 *    opaque:  literals, quoted names, dollar bodies and comments copied unchanged
 *    colons:  casts, assignments, slices and names after a name character are no placeholders
 *    kinds:   the statement's kind and whether it is DDL
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/common/dbsqlform.h"

namespace {

struct Case {
    const char* in;
    const char* out;
    std::vector<std::string> names;
};

TEST(NamedForm, PlaceholdersBecomeNumberedParameters)
{
    const Case cases[] = {
        {"SELECT :a, :b FROM t", "SELECT $1, $2 FROM t", {"A", "B"}},
        {"SELECT :A + :a + :b", "SELECT $1 + $1 + $2", {"A", "B"}},
        {"UPDATE t SET x = :x WHERE id = :id AND y=:x",
         "UPDATE t SET x = $1 WHERE id = $2 AND y=$1",
         {"X", "ID"}},
        {"INSERT INTO t VALUES (:1, :2, :1)", "INSERT INTO t VALUES ($1, $2, $1)", {"1", "2"}},
        {"SELECT :sql_code, :error_string", "SELECT $1, $2", {"SQL_CODE", "ERROR_STRING"}},
        {"SELECT :a$b, :c#1", "SELECT $1, $2", {"A$B", "C#1"}},
        {"SELECT 1", "SELECT 1", {}},
        {"", "", {}},
    };
    for (const Case& tc : cases) {
        DbNamedForm f;
        db_translate_named(tc.in, &f);
        EXPECT_EQ(f.text, tc.out) << tc.in;
        EXPECT_EQ(f.names, tc.names) << tc.in;
    }
}

TEST(NamedForm, LiteralsNamesBodiesAndCommentsAreCopied)
{
    const Case cases[] = {
        {"SELECT ':a', :b", "SELECT ':a', $1", {"B"}},
        {"SELECT 'it''s :a', :b", "SELECT 'it''s :a', $1", {"B"}},
        {"SELECT E'\\':a', :b", "SELECT E'\\':a', $1", {"B"}},
        {"SELECT \":a\" FROM t WHERE x = :x", "SELECT \":a\" FROM t WHERE x = $1", {"X"}},
        {"SELECT $$ :a $$, :b", "SELECT $$ :a $$, $1", {"B"}},
        {"SELECT $t$ :a $t$, :b", "SELECT $t$ :a $t$, $1", {"B"}},
        {"SELECT 1 -- :a\n, :b", "SELECT 1 -- :a\n, $1", {"B"}},
        {"SELECT /* :a /* :b */ */ :c", "SELECT /* :a /* :b */ */ $1", {"C"}},
        {"SELECT ':unterminated", "SELECT ':unterminated", {}},
    };
    for (const Case& tc : cases) {
        DbNamedForm f;
        db_translate_named(tc.in, &f);
        EXPECT_EQ(f.text, tc.out) << tc.in;
        EXPECT_EQ(f.names, tc.names) << tc.in;
    }
}

TEST(NamedForm, ColonsThatAreNoPlaceholders)
{
    const Case cases[] = {
        {"SELECT :a::int", "SELECT $1::int", {"A"}},
        {"SELECT x::text FROM t", "SELECT x::text FROM t", {}},
        {"DO $$ BEGIN x := 1; END $$", "DO $$ BEGIN x := 1; END $$", {}},
        {"SELECT a[1:2], b[:n]", "SELECT a[1:2], b[$1]", {"N"}},
        {"SELECT (a):b", "SELECT (a):b", {}},
        {"SELECT a[1]:b", "SELECT a[1]:b", {}},
        {"SELECT : a", "SELECT : a", {}},
        {"SELECT :", "SELECT :", {}},
        {"SELECT :1a", "SELECT :1a", {}},
        {"SELECT x := :y", "SELECT x := $1", {"Y"}},
        {"SELECT ? , :a", "SELECT ? , $1", {"A"}},
    };
    for (const Case& tc : cases) {
        DbNamedForm f;
        db_translate_named(tc.in, &f);
        EXPECT_EQ(f.text, tc.out) << tc.in;
        EXPECT_EQ(f.names, tc.names) << tc.in;
    }
}

TEST(NamedForm, KindsAndDdl)
{
    struct KindCase {
        const char* in;
        DbStatementKind kind;
        bool writes;
        bool ddl;
    };
    const KindCase cases[] = {
        {"SELECT :a", DbStatementKind::kQuery, false, false},
        {"  (SELECT 1)", DbStatementKind::kQuery, false, false},
        {"INSERT INTO t VALUES (:a)", DbStatementKind::kRowData, true, false},
        {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", DbStatementKind::kQuery, true,
         false},
        {"CREATE TABLE t (a int)", DbStatementKind::kOther, false, true},
        {"alter table t add b int", DbStatementKind::kOther, false, true},
        {"DROP INDEX i", DbStatementKind::kOther, false, true},
        {"TRUNCATE t", DbStatementKind::kOther, false, true},
        {"GRANT SELECT ON t TO r", DbStatementKind::kOther, false, true},
        {"REVOKE SELECT ON t FROM r", DbStatementKind::kOther, false, true},
        {"COMMENT ON TABLE t IS 'x'", DbStatementKind::kOther, false, true},
        {"CREATEX", DbStatementKind::kOther, false, false},
        {"LOCK TABLE t", DbStatementKind::kOther, false, false},
    };
    for (const KindCase& tc : cases) {
        DbNamedForm f;
        db_translate_named(tc.in, &f);
        EXPECT_EQ(f.kind, tc.kind) << tc.in;
        EXPECT_EQ(f.writes, tc.writes) << tc.in;
        EXPECT_EQ(f.ddl, tc.ddl) << tc.in;
    }
    DbNamedForm f;
    db_translate_named(nullptr, &f);
    EXPECT_EQ(f.text, "");
}

} // namespace
