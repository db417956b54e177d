/*
 * db/common/dbsqlform.cpp
 *    Translation of statement forms into PostgreSQL's.
 *
 * INTERFACE ROUTINES
 *    db_translate_statement, db_statement_writes, db_query_runs_again_alike,
 *    db_first_batch_text, db_translate_named
 *
 * NOTES
 *    One scanner walks the text and copies it, skipping over literals, quoted names,
 *    dollar-quoted bodies and comments; only a "?" outside all of them is a parameter.
 */
#include "db/common/dbsqlform.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <unordered_map>

namespace {

// Rewrites statement text for PostgreSQL and classifies it by its keywords. The positional and the
// named translation walk the text the same way: an opaque token is copied whole, a placeholder is
// replaced, and the plain text between is flushed in runs, the last one after the loop. Kind,
// writing and DDL are judged on the text as given, not on the translation. Call escapes take a
// separate path that numbers only their arguments. Named forms can be kept in a cache the caller
// owns, so a repeated text is not scanned again.
bool is_ident_char(char c)
{
    // Bytes from 0x80 up count as name characters, which keeps multibyte UTF-8 names in one piece.
    // The cast matters: isalnum is undefined for a negative char.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

/* Length of the dollar-quote tag at s ("$$" or "$tag$"), 0 when s does not start one. */
size_t dollar_tag_length(const char* s)
{
    if (s[0] != '$')
        return 0;
    size_t i = 1;
    if (std::isdigit(static_cast<unsigned char>(s[1])))
        return 0; /* $1 is a parameter, not a tag */
    // "$fn$" gives 4; "$a b$" stops at the space and gives 0, so that dollar sign is plain text.
    while (s[i] != '\0' && s[i] != '$') {
        if (!is_ident_char(s[i]) || s[i] == '$')
            return 0;
        ++i;
    }
    return s[i] == '$' ? i + 1 : 0;
}

/* The index after the token that must not be scanned (literal, quoted name, dollar body,
 * comment) starting at s[i]; i when none starts there. */
size_t opaque_end(const char* s, size_t i)
{
    if (s[i] == '\'' || s[i] == '"') {
        const char quote = s[i];
        // Backslash escapes count only after an E that stands alone. In E'a\'b' the middle quote
        // is skipped, while in 'a\' the second quote ends the literal; an E that ends a longer
        // name does not switch escapes on.
        const bool backslashes =
            quote == '\'' && i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
            (i < 2 || !is_ident_char(s[i - 2]));
        ++i;
        while (s[i] != '\0') {
            // The check of the next character keeps a backslash at the very end of the text from
            // stepping past the terminator.
            if (backslashes && s[i] == '\\' && s[i + 1] != '\0') {
                i += 2;
            } else if (s[i] == quote) {
                // In 'it''s' the pair is passed over as one unit, so the literal goes on. An
                // unclosed literal runs to the end of the text.
                if (s[i + 1] == quote)
                    i += 2; /* doubled quote */
                else {
                    ++i;
                    break;
                }
            } else {
                ++i;
            }
        }
    } else if (s[i] == '-' && s[i + 1] == '-') {
        while (s[i] != '\0' && s[i] != '\n')
            ++i;
    } else if (s[i] == '/' && s[i + 1] == '*') {
        int depth = 0;
        while (s[i] != '\0') {
            if (s[i] == '/' && s[i + 1] == '*') {
                ++depth;
                i += 2;
            } else if (s[i] == '*' && s[i + 1] == '/') {
                i += 2;
                if (--depth == 0)
                    break;
            } else {
                ++i;
            }
        }
    } else if (const size_t tag = dollar_tag_length(s + i); tag > 0) {
        // Only the same tag closes the body, so $a$ ... $$ ... $a$ is a single token. Without a
        // closing tag the rest of the text belongs to it.
        const std::string delimiter(s + i, tag);
        const char* end = std::strstr(s + i + tag, delimiter.c_str());
        i = end != nullptr ? static_cast<size_t>(end - s) + tag : std::strlen(s);
    }
    return i;
}

/* Copies such a token starting at s[i]; returns the index after it. */
size_t skip_opaque(const char* s, size_t i, std::string* out)
{
    const size_t end = opaque_end(s, i);
    out->append(s + i, end - i);
    return end;
}

bool starts_opaque(const char* s, size_t i)
{
    // A "$" after a name character is part of that name, as in a$b$, and must not open a quoted
    // body. opaque_end does not look back for this, so the scanning loops ask here first.
    return s[i] == '\'' || s[i] == '"' || (s[i] == '-' && s[i + 1] == '-') ||
           (s[i] == '/' && s[i + 1] == '*') ||
           (s[i] == '$' && (i == 0 || !is_ident_char(s[i - 1])) && dollar_tag_length(s + i) > 0);
}

/* Copies s into out with every parameter "?" numbered from *next on; the plain text between
 * them goes in runs (a layer query's text is translated at every preparation). */
void number_parameters(const char* s, std::string* out, int* next)
{
    out->reserve(out->size() + std::strlen(s) + 16);
    size_t i = 0;
    // run marks the start of plain text not yet copied. It has to be moved past each token or
    // parameter, or that text would be written twice.
    size_t run = 0;
    while (s[i] != '\0') {
        if (starts_opaque(s, i)) {
            out->append(s + run, i - run);
            i = skip_opaque(s, i, out);
            run = i;
        } else if (s[i] == '?') {
            // Example from *next = 0: "a = ? AND b = '?'" becomes "a = $1 AND b = '?'", and *next
            // ends at 1, the number of parameters.
            out->append(s + run, i - run);
            *out += '$';
            *out += std::to_string(++*next);
            run = ++i;
        } else {
            ++i;
        }
    }
    out->append(s + run, i - run);
}

const char* skip_space(const char* p)
{
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

bool keyword_at(const char* p, const char* word)
{
    const size_t n = std::strlen(word);
    // The character after the word must not continue a name: "SELECT(" matches, "SELECTED" does
    // not. It is read only after n characters matched, so it lies within the text or is its
    // terminator.
    return strncasecmp(p, word, n) == 0 && !is_ident_char(p[n]);
}

bool writing_verb_at(const char* p)
{
    for (const char* q : {"INSERT", "UPDATE", "DELETE", "MERGE"})
        if (keyword_at(p, q))
            return true;
    return false;
}

/* The index of the first word at or after s[i], past spaces, comments and opening
 * parentheses. */
size_t first_word(const char* s, size_t i)
{
    for (;;) {
        // The terminator is neither a blank nor a comment start, so the loop also stops at the end
        // of the text.
        if (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == '(')
            ++i;
        else if ((s[i] == '-' && s[i + 1] == '-') || (s[i] == '/' && s[i + 1] == '*'))
            i = opaque_end(s, i);
        else
            return i;
    }
}

/* Whether a statement beginning with WITH changes data: a statement of its list or its main
 * statement is INSERT, UPDATE, DELETE or MERGE (PostgreSQL allows those at the top level
 * only). At depth 0 a list's statement is the parenthesis after AS [NOT] [MATERIALIZED], the
 * main statement the first word that begins a statement. */
bool with_writes(const char* s)
{
    int depth = 0;
    bool after_as = false; /* the words just read at depth 0 were AS [NOT] [MATERIALIZED] */
    size_t i = 0;
    while (s[i] != '\0') {
        const char* p = s + i;
        if (starts_opaque(s, i)) {
            // after_as is left alone here, so a comment between AS and the parenthesis does not
            // hide the list's statement.
            i = opaque_end(s, i);
        } else if (*p == '(') {
            // The old depth is tested, then raised. In "WITH d AS (DELETE FROM t RETURNING *)
            // SELECT * FROM d" this finds DELETE and answers true, although the main statement is
            // a SELECT.
            if (depth++ == 0 && after_as && writing_verb_at(s + first_word(s, i)))
                return true;
            after_as = false;
            ++i;
        } else if (*p == ')') {
            // Held at 0, so a surplus closing parenthesis cannot push later top-level words below
            // depth 0.
            depth = depth > 0 ? depth - 1 : 0;
            ++i;
        } else if (is_ident_char(*p)) {
            size_t n = 1;
            while (is_ident_char(p[n]))
                ++n;
            // Words inside parentheses are stepped over whole without being judged, so column
            // lists and nested queries do not count.
            if (depth == 0) {
                if (writing_verb_at(p))
                    return true;
                // The main statement is a query, and the scan has to stop here: going on would
                // take the UPDATE of a FOR UPDATE clause for a writing verb.
                if (keyword_at(p, "SELECT") || keyword_at(p, "VALUES") || keyword_at(p, "TABLE"))
                    return false;
                // The flag survives NOT and MATERIALIZED only when AS came before them, so "AS NOT
                // MATERIALIZED (" still leads to the list's statement. Any other word clears it.
                after_as = keyword_at(p, "AS") ||
                           (after_as && (keyword_at(p, "NOT") || keyword_at(p, "MATERIALIZED")));
            }
            i += n;
        } else {
            if (!std::isspace(static_cast<unsigned char>(*p)))
                after_as = false;
            ++i;
        }
    }
    return false;
}

/* The statement's first word, past spaces and opening parentheses. */
const char* leading_word(const char* s)
{
    const char* p = skip_space(s);
    while (*p == '(')
        p = skip_space(p + 1);
    return p;
}

DbStatementKind kind_of(const char* s)
{
    const char* p = leading_word(s);
    // WITH counts as a query here even when it changes data; writes() looks into it separately, so
    // such a statement has kind kQuery and writes set.
    for (const char* q : {"SELECT", "VALUES", "WITH", "TABLE", "FETCH"})
        if (keyword_at(p, q))
            return DbStatementKind::kQuery;
    if (writing_verb_at(p))
        return DbStatementKind::kRowData;
    return DbStatementKind::kOther;
}

bool writes(const char* s, DbStatementKind kind)
{
    const char* p = leading_word(s);
    return kind == DbStatementKind::kRowData || (keyword_at(p, "WITH") && with_writes(p));
}

/* "{ [? =] call name [(args)] }" -> "SELECT * FROM name(args)". */
bool translate_call(const char* s, DbStatementForm* form)
{
    // Example: "{ ? = call f(?, 'a') }" gives "SELECT * FROM f($1, 'a')" with one parameter and
    // with_status set.
    const char* p = skip_space(s);
    if (*p != '{')
        return false;
    p = skip_space(p + 1);
    if (*p == '?') {
        const char* eq = skip_space(p + 1);
        if (*eq != '=')
            return false;
        // Set before the rest is known to be well formed. On a later false the caller has to
        // discard the form, as db_translate_statement does.
        form->with_status = true;
        p = skip_space(eq + 1);
    }
    if (!keyword_at(p, "call"))
        return false;
    p = skip_space(p + 4);
    const char* name = p;
    // Dots and double quotes are accepted so that a schema-qualified or quoted name is taken
    // whole.
    while (is_ident_char(*p) || *p == '.' || *p == '"')
        ++p;
    if (p == name)
        return false;
    const std::string function(name, static_cast<size_t>(p - name));
    p = skip_space(p);
    std::string args;
    if (*p == '(') {
        int depth = 0;
        const char* open = p;
        for (; *p != '\0'; ++p) {
            if (*p == '(')
                ++depth;
            else if (*p == ')' && --depth == 0)
                break;
        }
        // The text ended before the parentheses balanced.
        if (*p != ')')
            return false;
        args.assign(open + 1, static_cast<size_t>(p - open - 1));
        p = skip_space(p + 1);
    }
    if (*p != '}' || *skip_space(p + 1) != '\0')
        return false;
    std::string numbered;
    number_parameters(args.c_str(), &numbered, &form->parameters);
    // An escape without an argument list still gets parentheses: "{call p}" becomes "SELECT * FROM
    // p()". writes keeps its default, false, for every call.
    form->text = "SELECT * FROM " + function + "(" + numbered + ")";
    form->call = true;
    form->kind = DbStatementKind::kQuery;
    return true;
}

bool is_name_start(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_name_char(char c)
{
    return is_ident_char(c) || c == '#';
}

/* The length of the placeholder whose ':' is at s[i] (its name after the ':'), 0 when none
 * starts there. */
size_t placeholder_length(const char* s, size_t i)
{
    if (s[i] != ':' || s[i + 1] == ':' || s[i + 1] == '=')
        return 0;
    // Looking at the character before is what rejects the second ':' of "x::int", and the ':' of
    // the slice a[1:n], which follows a digit.
    if (i > 0 && (is_ident_char(s[i - 1]) || s[i - 1] == ':' || s[i - 1] == ')' || s[i - 1] == ']'))
        return 0;
    size_t n = 0;
    if (std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
        while (std::isdigit(static_cast<unsigned char>(s[i + 1 + n])))
            ++n;
        // Digits that run on into a name, as in ":1a", are no placeholder at all rather than the
        // position 1.
        return is_name_char(s[i + 1 + n]) ? 0 : n;
    }
    if (!is_name_start(s[i + 1]))
        return 0;
    while (is_name_char(s[i + 1 + n]))
        ++n;
    return n;
}

std::string upper_ascii(const char* p, size_t n)
{
    std::string out(p, n);
    // Only ASCII letters change, so the result does not depend on the locale and multibyte
    // characters stay intact.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ddl_at(const char* p)
{
    for (const char* q :
         {"CREATE", "ALTER", "DROP", "TRUNCATE", "GRANT", "REVOKE", "COMMENT", "RENAME"})
        if (keyword_at(p, q))
            return true;
    return false;
}

}  // namespace

void db_translate_named(const char* statement, DbNamedForm* form)
{
    *form = DbNamedForm();
    const char* s = statement != nullptr ? statement : "";
    std::unordered_map<std::string, int> numbers;
    std::string& out = form->text;
    out.reserve(std::strlen(s) + 16);
    size_t i = 0;
    size_t run = 0;
    while (s[i] != '\0') {
        if (starts_opaque(s, i)) {
            out.append(s + run, i - run);
            i = skip_opaque(s, i, &out);
            run = i;
        } else if (const size_t n = placeholder_length(s, i); n > 0) {
            out.append(s + run, i - run);
            std::string name = upper_ascii(s + i + 1, n);
            // The number is worked out before the insertion, so the first name gets 1. For a name
            // already present nothing is inserted and the iterator leads to its earlier number:
            // ":id, :ID, :n" gives "$1, $1, $2" with names ID and N.
            auto [it, added] = numbers.emplace(name, static_cast<int>(numbers.size()) + 1);
            if (added)
                form->names.push_back(std::move(name));
            out += '$';
            out += std::to_string(it->second);
            // n leaves out the ':', hence the extra 1.
            i += n + 1;
            run = i;
        } else {
            ++i;
        }
    }
    out.append(s + run, i - run);
    form->kind = kind_of(s);
    form->writes = writes(s, form->kind);
    form->ddl = ddl_at(leading_word(s));
    form->runs_again_alike =
        form->kind == DbStatementKind::kQuery && db_query_runs_again_alike(form->text);
}

DbNamedForm& db_named_form(DbNamedForms* cache, const char* statement)
{
    const char* s = statement != nullptr ? statement : "";
    if (auto it = cache->by_text.find(s); it != cache->by_text.end())
        return it->second;
    // Starting over drops all kept forms together with the reads_only judgements stored in them,
    // and references handed out earlier become invalid.
    if (cache->by_text.size() >= DbNamedForms::kMax)
        cache->by_text.clear();
    DbNamedForm form;
    db_translate_named(s, &form);
    // The reference leads into the map, so what the caller sets on the form stays with this text
    // until the cache is cleared.
    return cache->by_text.emplace(s, std::move(form)).first->second;
}

bool db_translate_statement(const char* statement, DbStatementForm* form)
{
    *form = DbStatementForm();
    const char* s = statement != nullptr ? statement : "";
    if (*skip_space(s) == '{') {
        if (translate_call(s, form))
            return true;
        *form = DbStatementForm();
        form->text = s;
        return false;
    }
    number_parameters(s, &form->text, &form->parameters);
    form->kind = kind_of(s);
    form->writes = writes(s, form->kind);
    return true;
}

bool db_statement_writes(const char* statement)
{
    const char* s = statement != nullptr ? statement : "";
    // A call escape answers false, in line with the translation, which leaves writes unset for one
    // whether it is well formed or not.
    return *skip_space(s) != '{' && writes(s, kind_of(s));
}

namespace {

bool clause_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skip_blanks(const char* text)
{
    while (clause_blank(*text))
        ++text;
    return text;
}

}  // namespace

bool db_query_runs_again_alike(const std::string& text)
{
    std::string lower(text);
    // Line breaks and tabs become spaces, so FOR and UPDATE written on two lines still match " for
    // update".
    for (char& c : lower)
        c = clause_blank(c) ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The words are sought anywhere in the text, even in a literal or a name: a column advisory_id
    // is enough for false. The answer then errs toward not running the query again.
    for (const char* effect : {" for update", " for share", " for no key update", " for key share",
                               "advisory", "set_config", "nextval", "setval", "pg_notify"})
        if (lower.find(effect) != std::string::npos)
            return false;
    return true;
}

std::string db_first_batch_text(const std::string& query, int32_t limit)
{
    // The query's own ORDER BY and LIMIT stay inside the parentheses and apply before the outer
    // limit. It must not end in a semicolon, since the closing parenthesis follows it directly.
    return "SELECT * FROM (" + query + ") zyl_first LIMIT " + std::to_string(limit);
}

const char* db_sql_skip_where(const char* text)
{
    if (text == nullptr)
        return nullptr;
    text = skip_blanks(text);
    static const char kWhere[] = "where";
    bool where = true;
    // The loop stops at the first mismatch, and the terminator is one, so a text shorter than the
    // word is not read past its end.
    for (size_t i = 0; where && i < sizeof kWhere - 1; ++i)
        where = std::tolower(static_cast<unsigned char>(text[i])) == kWhere[i];
    // The sixth character is read only when all five matched; otherwise 'x' takes its place, as
    // any nonblank would.
    const char after = where ? text[sizeof kWhere - 1] : 'x';
    if (where && clause_blank(after))
        text = skip_blanks(text + sizeof kWhere - 1);
    // The result points into the caller's text, so it lasts only as long as that text does.
    return *text != '\0' ? text : nullptr;
}
