/*
 * db/common/dblayer_config_clause.cpp
 *    The stored form of storage clauses: tokens, grammar and builders.
 *
 * INTERFACE ROUTINES
 *    db_storage_clause_check, db_storage_clause_build, db_storage_clause_suffix,
 *    db_clause_tokenize, db_clause_parse_stored, db_clause_find_option, db_clause_option_suits,
 *    db_clause_value_fits, db_clause_number_in, db_clause_is_identifier, db_clause_is_word
 *    - see dblayer_config_clause.h
 *
 * NOTES
 *    A clause is split into tokens first (words, numbers, [bracketed names], parentheses,
 *    commas, equals signs); any other character refuses it. Only then is the grammar applied.
 */
#include "db/common/dblayer_config_clause.h"

#include <strings.h>

#include <cstring>
#include <new>

namespace {

// The limit is inclusive: a 63-byte name passes db_clause_is_identifier, a 64-byte one does not.
constexpr size_t kMaxIdentifier = 63; /* PostgreSQL cuts longer names: refused */

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}
// Plain ASCII ranges, so the locale has no say and a byte of a UTF-8 letter counts as no letter;
// db_clause_tokenize therefore refuses such a byte outside brackets.
bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Values follow the member order of DbClauseOption: name, boolean, min, max, table, index. Boolean
// rows carry 0, 0 because db_clause_value_fits never reads their range. db_clause_parse_stored
// recognises a repeated option by the address of its row, so each option must keep a single row
// here.
constexpr DbClauseOption kOptions[] = {
    {"fillfactor", false, 10, 100, true, true},
    {"toast_tuple_target", false, 128, 8160, true, false},
    {"parallel_workers", false, 0, 1024, true, false},
    {"autovacuum_enabled", true, 0, 0, true, false},
    {"deduplicate_items", true, 0, 0, false, true},
};

bool is_boolean(const std::string& v)
{
    for (const char* b : {"true", "false", "on", "off"}) {
        if (strcasecmp(b, v.c_str()) == 0)
            return true;
    }
    return false;
}

} // namespace

// The empty test has to come before s[0] is judged. Digits and '$' may follow but not lead: ts$1
// passes, 1ts and $ts do not.
bool db_clause_is_identifier(const std::string& s)
{
    if (s.empty() || s.size() > kMaxIdentifier || !is_letter(s[0]))
        return false;
    for (char c : s) {
        if (!is_letter(c) && !is_digit(c) && c != '$')
            return false;
    }
    return true;
}

// Works in one pass, with i always at the first unread byte. On false, *out may already hold the
// tokens before the refused character, so callers must drop it. A newline is not a blank here and
// refuses the text.
bool db_clause_tokenize(const char* text, std::vector<DbClauseToken>* out)
{
    out->clear();
    size_t i = 0;
    bool space = false;
    while (text[i] != '\0') {
        char c = text[i];
        if (is_blank(c)) {
            space = true;
            ++i;
            continue;
        }
        // begin is fixed now, while end is a placeholder until the branch below has moved i past
        // the token.
        DbClauseToken t{DbClauseTok::kEnd, std::string(), i, i, space};
        if (is_letter(c)) {
            while (is_letter(text[i]) || is_digit(text[i]) || text[i] == '$')
                ++i;
            t.type = DbClauseTok::kWord;
        } else if (is_digit(c)) {
            while (is_digit(text[i]))
                ++i;
            t.type = DbClauseTok::kNumber;
        } else if (c == '[') {
            // Everything up to the first ']' is taken unexamined, blanks included. begin and end
            // cover the brackets but text does not: [a b] gives the text "a b". The stored grammar
            // has no place for this token, so db_clause_parse_stored refuses it.
            const char* close = std::strchr(text + i, ']');
            if (close == nullptr)
                return false;
            t.type = DbClauseTok::kBracket;
            t.text.assign(text + i + 1, close);
            i = static_cast<size_t>(close - text) + 1;
        } else if (c == '(' || c == ')' || c == ',' || c == '=') {
            t.type = c == '('   ? DbClauseTok::kLParen
                     : c == ')' ? DbClauseTok::kRParen
                     : c == ',' ? DbClauseTok::kComma
                                : DbClauseTok::kEquals;
            ++i;
        } else {
            return false;
        }
        t.end = i;
        if (t.type == DbClauseTok::kWord || t.type == DbClauseTok::kNumber)
            t.text.assign(text + t.begin, text + t.end);
        out->push_back(std::move(t));
        space = false;
    }
    // The closing kEnd token lets the parser look one token past any token that is not kEnd
    // without checking the vector's size. Empty or blank text yields this token alone.
    out->push_back(DbClauseToken{DbClauseTok::kEnd, std::string(), i, i, space});
    return true;
}

const DbClauseOption* db_clause_find_option(const std::string& name)
{
    for (const DbClauseOption& o : kOptions) {
        if (strcasecmp(o.name, name.c_str()) == 0)
            return &o;
    }
    return nullptr;
}

bool db_clause_option_suits(const DbClauseOption& o, DbClauseKind kind)
{
    switch (kind) {
    case DbClauseKind::kTable:
        return o.table;
    case DbClauseKind::kIndex:
        return o.index;
    case DbClauseKind::kAny:
        return true;
    case DbClauseKind::kNone:
        return false;
    }
    return false;
}

// Nine digits at most keep std::stoi within int (999999999 is below 2147483647), so it cannot
// throw. The length counts leading zeros too: 0000000100 has ten digits and is refused although
// its value is 100.
bool db_clause_number_in(const DbClauseToken& t, int min, int max, int* value)
{
    if (t.type != DbClauseTok::kNumber || t.text.size() > 9)
        return false;
    int v = std::stoi(t.text);
    if (v < min || v > max)
        return false;
    if (value != nullptr)
        *value = v;
    return true;
}

bool db_clause_value_fits(const DbClauseOption& o, const DbClauseToken& t)
{
    if (o.boolean)
        return (t.type == DbClauseTok::kWord && is_boolean(t.text));
    return db_clause_number_in(t, o.min, o.max, nullptr);
}

bool db_clause_is_word(const DbClauseToken& t, const char* word)
{
    return t.type == DbClauseTok::kWord && strcasecmp(t.text.c_str(), word) == 0;
}

// Expects tokens from a successful db_clause_tokenize and a fresh *out: fields are set only for
// the parts present, and some may be set before a false return. Both parts are optional, so kEnd
// alone is a valid, empty clause. The order is fixed: TABLESPACE before WITH fails the final kEnd
// test.
bool db_clause_parse_stored(const std::vector<DbClauseToken>& t, DbClauseKind kind,
                            DbClauseStored* out)
{
    size_t i = 0;
    if (db_clause_is_word(t[i], "WITH") && t[i + 1].type == DbClauseTok::kLParen) {
        out->with_begin = t[i].begin;
        i += 2;
        std::vector<const DbClauseOption*> seen;
        for (;;) {
            // The order of the tests keeps the indexes in range: a word at i means i + 1 exists,
            // and an equals sign there means i + 2 exists, at worst as kEnd, which no option
            // accepts as a value.
            if (t[i].type != DbClauseTok::kWord || t[i + 1].type != DbClauseTok::kEquals)
                return false;
            const DbClauseOption* o = db_clause_find_option(t[i].text);
            if (o == nullptr || !db_clause_option_suits(*o, kind) ||
                !db_clause_value_fits(*o, t[i + 2]))
                return false;
            // Comparing row addresses makes the check blind to case: fillfactor=90, FILLFACTOR=80
            // finds the same row twice and is refused.
            for (const DbClauseOption* s : seen) {
                if (s == o)
                    return false;
            }
            seen.push_back(o);
            i += 3;
            if (t[i].type == DbClauseTok::kComma) {
                // After a comma the loop demands another option, so a trailing comma as in
                // (fillfactor=90,) is refused.
                ++i;
                continue;
            }
            if (t[i].type != DbClauseTok::kRParen)
                return false;
            out->with_end = t[i].end;
            ++i;
            break;
        }
    }
    if (db_clause_is_word(t[i], "TABLESPACE")) {
        if (t[i + 1].type != DbClauseTok::kWord || !db_clause_is_identifier(t[i + 1].text))
            return false;
        out->tablespace = t[i + 1].text;
        i += 2;
    }
    // Anything left over refuses the clause, such as a second WITH part, or a WITH without a
    // parenthesis, which the first test passed by.
    return t[i].type == DbClauseTok::kEnd;
}

int db_storage_clause_check(const char* text, DbClauseKind kind)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    try {
        std::vector<DbClauseToken> tokens;
        DbClauseStored stored;
        // kNone accepts empty text only, which has already returned 0 above.
        if (kind == DbClauseKind::kNone || !db_clause_tokenize(text, &tokens) ||
            !db_clause_parse_stored(tokens, kind, &stored))
            return -66;
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

// Parses the clause again for the kind that position implies, so one accepted earlier as kAny can
// still get -66 here: parallel_workers passes for a table but not for an index or a constraint.
// Both of the latter use the index options.
int db_storage_clause_build(const char* stored, DbClausePosition position, std::string* out)
{
    if (out == nullptr)
        return -65;
    out->clear();
    if (stored == nullptr || stored[0] == '\0')
        return 0;
    try {
        DbClauseKind kind =
            position == DB_CLAUSE_TABLE ? DbClauseKind::kTable : DbClauseKind::kIndex;
        std::vector<DbClauseToken> tokens;
        DbClauseStored parsed;
        if (!db_clause_tokenize(stored, &tokens) || !db_clause_parse_stored(tokens, kind, &parsed))
            return -66;
        // Without a WITH part both offsets are 0 and this copies nothing. For "WITH
        // (fillfactor=90)TABLESPACE ts1" they are 0 and 20, and at DB_CLAUSE_CONSTRAINT the result
        // is "WITH (fillfactor=90) USING INDEX TABLESPACE ts1".
        out->assign(stored + parsed.with_begin, stored + parsed.with_end);
        if (!parsed.tablespace.empty()) {
            if (!out->empty())
                *out += " ";
            *out += position == DB_CLAUSE_CONSTRAINT ? "USING INDEX TABLESPACE " : "TABLESPACE ";
            *out += parsed.tablespace;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        out->clear();
        return -12;
    }
}

// With use false the stored text is not even checked, so a malformed clause still gives 0 and an
// empty *out.
int db_storage_clause_suffix(bool use, const char* stored, DbClausePosition position,
                             std::string* out)
{
    if (out == nullptr)
        return -65;
    out->clear();
    if (!use || stored == nullptr || stored[0] == '\0')
        return 0;
    std::string built;
    const int rc = db_storage_clause_build(stored, position, &built);
    if (rc != 0)
        return rc;
    // Stored text of blanks alone builds to nothing, and then no lone blank is written either.
    if (!built.empty())
        *out = " " + built;
    return 0;
}
