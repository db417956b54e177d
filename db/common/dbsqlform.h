/*
 * db/common/dbsqlform.h
 *    Translation of the statement forms the database layer writes into PostgreSQL's: "?"
 *    parameters, the call escapes and the statement's kind.
 *
 * INTERFACE ROUTINES
 *    db_translate_statement  - "?" to "$n", "{ [? =] call p(...) }" to "SELECT * FROM p(...)"
 *    db_statement_writes     - whether a statement changes data, without the translation
 *    db_translate_named      - ":name" and ":n" placeholders to "$n", each distinct name one
 *    db_sql_skip_where       - a caller's where clause without its leading "where"
 *
 * NOTES
 *    "?" becomes "$1", "$2", ... in order, except inside string literals ('...', E'...'),
 *    quoted names ("..."), dollar-quoted bodies ($$...$$, $tag$...$tag$) and comments (line
 *    comments and nested block comments), which are copied unchanged. A call escape becomes a
 *    query of the function: its OUT values are the result columns; with "? =" the return status
 *    is column 1 and the leading "?" is no parameter. The kind tells the access layer whether a
 *    statement is a query, a row-data statement (INSERT, UPDATE, DELETE, MERGE: no implicit
 *    savepoint) or another one. A statement that writes (a row-data one, or a WITH whose list
 *    or main statement is one of those) cannot be a cursor's: PostgreSQL refuses to DECLARE
 *    it.
 */
#ifndef DB_COMMON_DBSQLFORM_H
#define DB_COMMON_DBSQLFORM_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

enum class DbStatementKind {
    kQuery,    /* SELECT, VALUES, WITH ..., TABLE, and the translated calls */
    kRowData,  /* INSERT, UPDATE, DELETE, MERGE */
    kOther,    /* DDL, grants, SET, DO, ... */
};

struct DbStatementForm {
    std::string text;        /* the PostgreSQL statement */
    int parameters = 0;      /* number of "?" turned into "$n" */
    bool call = false;       /* a call escape */
    bool with_status = false; /* "{ ? = call ... }": column 1 is the return status */
    DbStatementKind kind = DbStatementKind::kOther;
    bool writes = false;     /* a row-data statement, or a WITH that runs one */
};

/* Translates statement into *form. false for a call escape that is not well formed (no name,
 * unbalanced parentheses, text after the closing brace); the text is then left as given, so
 * that PostgreSQL reports the syntax error. */
bool db_translate_statement(const char* statement, DbStatementForm* form);

/* Whether db_translate_statement finds that statement writes (null reads as ""). */
bool db_statement_writes(const char* statement);

/* Whether a query text, run a second time, has no effect its first run had not: it takes no
 * row lock, sets nothing, takes no advisory lock, steps no sequence and sends no notice (by its
 * words, any case). A function of the caller's own with such effects is not seen. */
bool db_query_runs_again_alike(const std::string& text);

/* A query's first-batch form: its rows up to limit, read whole without a cursor. */
std::string db_first_batch_text(const std::string& query, int32_t limit);

/* A statement whose placeholders are named: ":name" (a letter or '_', then letters, digits,
 * '_', '$' or '#') or ":n" (digits). Each distinct name, case ignored, becomes one "$k", in
 * the order of first appearance; names[k - 1] is its name in ASCII upper case (a position as
 * its digits). A ':' right after a name character, a ')' or a ']' (a slice), or another ':'
 * (a cast "::") is no placeholder, nor is ":=", nor anything inside literals, quoted names,
 * dollar-quoted bodies or comments. "?" is left as it is. */
struct DbNamedForm {
    std::string text;
    std::vector<std::string> names;
    DbStatementKind kind = DbStatementKind::kOther;
    bool writes = false;
    bool ddl = false; /* CREATE, ALTER, DROP, TRUNCATE, GRANT, REVOKE, COMMENT, RENAME */
    bool runs_again_alike = false; /* a query db_query_runs_again_alike finds so: judged once a
                                    * text, as the forms are kept per connection */
    int8_t reads_only = -1; /* the library's judgement that the text only reads, kept with the
                             * form by the cache's user (-1: not made yet) */
};

void db_translate_named(const char* statement, DbNamedForm* form);

/* The translations a session made, by statement text: a statement run again (a kept one,
 * a refill drawing ids) is scanned once. At most kMax texts; when full it starts over. */
struct DbNamedForms {
    static constexpr size_t kMax = 512;
    std::unordered_map<std::string, DbNamedForm> by_text;
};

/* db_translate_named through the cache: the form of statement, valid until the next call. */
DbNamedForm& db_named_form(DbNamedForms* cache, const char* statement);

/* The text after leading blanks and a leading "where" (any case) with the blanks after it;
 * blanks are spaces, tabs, carriage returns and line feeds (a clause written over several
 * lines). null for a null or blank clause and when nothing follows the word. A word that only
 * begins with "where", or the word alone, is kept. */
const char* db_sql_skip_where(const char* text);

#endif /* DB_COMMON_DBSQLFORM_H */
