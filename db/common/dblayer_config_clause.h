/*
 * db/common/dblayer_config_clause.h
 *    The grammar of the storage clauses that DBTUNE values hold, shared by both database
 *    libraries: the one stored form, its tokens, its check and the builders that write a stored
 *    clause for its place in a statement. Each library keeps its own module of this name for
 *    what only it needs (which parameters hold clauses, translations of older clauses).
 *
 * INTERFACE ROUTINES
 *    db_storage_clause_check   - 0 when a text is a stored clause for a table or an index
 *    db_storage_clause_build   - the text a stored clause takes after CREATE TABLE,
 *                                CREATE INDEX or a key constraint
 *    db_storage_clause_suffix  - the same after one blank, or nothing when not used
 *    db_clause_tokenize, db_clause_parse_stored, db_clause_find_option,
 *    db_clause_option_suits, db_clause_value_fits, db_clause_number_in,
 *    db_clause_is_identifier, db_clause_is_word - the pieces a library's translator reuses
 *
 * NOTES
 *    The stored form (blanks and tabs between tokens, keywords without regard to case):
 *        clause  := [ "WITH" "(" option { "," option } ")" ] [ "TABLESPACE" name ]
 *        option  := param "=" value
 *    with the parameters of PostgreSQL's storage options that make sense for these tables:
 *        table clauses:  fillfactor (10-100), toast_tuple_target (128-8160),
 *                        parallel_workers (0-1024), autovacuum_enabled (boolean)
 *        index clauses:  fillfactor (10-100), deduplicate_items (boolean)
 *    a value is a decimal number or true/false/on/off, a parameter appears once, and a name is
 *    an identifier (a letter or '_', then letters, digits, '_' or '$', at most 63 bytes). So a
 *    stored clause can only ever set storage options and name a tablespace: nothing a DBTUNE
 *    row holds can add SQL to a statement (a semicolon, a quote or a comment is no token).
 *
 *    Positions: after CREATE TABLE (...) and CREATE INDEX ... (...) the clause is written as
 *    stored; after a PRIMARY KEY or UNIQUE constraint its TABLESPACE becomes USING INDEX
 *    TABLESPACE. The WITH part is written as stored.
 */
#ifndef DB_COMMON_DBLAYER_CONFIG_CLAUSE_H
#define DB_COMMON_DBLAYER_CONFIG_CLAUSE_H

#include <cstddef>
#include <string>
#include <vector>

enum class DbClauseKind { kNone, kTable, kIndex, kAny };

enum DbClausePosition {
    DB_CLAUSE_TABLE,     /* after CREATE TABLE (...) */
    DB_CLAUSE_INDEX,     /* after CREATE INDEX ... ON t (...) */
    DB_CLAUSE_CONSTRAINT /* after PRIMARY KEY (...) or UNIQUE (...) */
};

/* 0 when text (null counts as empty) is a stored clause whose options suit kind (kAny: a table
 * or an index); -66 otherwise. */
int db_storage_clause_check(const char* text, DbClauseKind kind);

/* Writes into *out the stored clause for position: empty for an empty clause. 0; -66 when
 * stored is not a stored clause of the position's kind (out then empty); -65 null out. */
int db_storage_clause_build(const char* stored, DbClausePosition position, std::string* out);

/* *out: " " and the built clause when use is set and stored is not empty, else empty. Codes as
 * db_storage_clause_build. */
int db_storage_clause_suffix(bool use, const char* stored, DbClausePosition position,
                             std::string* out);

/* ---- the grammar's pieces ---- */

enum class DbClauseTok { kWord, kNumber, kBracket, kLParen, kRParen, kComma, kEquals, kEnd };

struct DbClauseToken {
    DbClauseTok type;
    std::string text;  /* word, number or the name inside brackets */
    size_t begin, end; /* bytes of the token in the source */
    bool space_before;
};

/* One storage option of the grammar. */
struct DbClauseOption {
    const char* name; /* lower case */
    bool boolean;
    int min, max;
    bool table, index; /* allowed in table / index clauses */
};

/* The stored form, parsed: the WITH part's bytes in the source and the tablespace. */
struct DbClauseStored {
    size_t with_begin = 0, with_end = 0;
    std::string tablespace;
};

/* Splits text into tokens, the last one kEnd; false for a character no clause holds. */
bool db_clause_tokenize(const char* text, std::vector<DbClauseToken>* out);
/* true when the tokens are a stored clause of kind. */
bool db_clause_parse_stored(const std::vector<DbClauseToken>& tokens, DbClauseKind kind,
                            DbClauseStored* out);
const DbClauseOption* db_clause_find_option(const std::string& name);
bool db_clause_option_suits(const DbClauseOption& option, DbClauseKind kind);
bool db_clause_value_fits(const DbClauseOption& option, const DbClauseToken& value);
/* A number token of at most nine digits within [min, max]; *value set when not null. */
bool db_clause_number_in(const DbClauseToken& token, int min, int max, int* value);
bool db_clause_is_identifier(const std::string& s);
/* A word token equal to word without regard to case. */
bool db_clause_is_word(const DbClauseToken& token, const char* word);

#endif /* DB_COMMON_DBLAYER_CONFIG_CLAUSE_H */
