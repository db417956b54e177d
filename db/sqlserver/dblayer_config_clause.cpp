/*
 * db/sqlserver/dblayer_config_clause.cpp
 *    Storage clauses of DBTUNE values: grammar, translation, builders and old-word slots.
 *
 * INTERFACE ROUTINES
 *    db_storage_clause_check, db_storage_clause_build, db_storage_clause_suffix,
 *    db_dbtune_clause_kind,
 *    db_dbtune_translate_value, db_dbtune_old_layer_clauses, db_dbtune_old_logfile_clauses
 *    - see dblayer_config_clause.h
 *
 * NOTES
 *    A clause is split into tokens first (words, numbers, [bracketed names], parentheses,
 *    commas, equals signs); any other character refuses it. The stored form is then parsed by
 *    the grammar; only a text that fails it is read as a SQL Server clause.
 */
#include "db/sqlserver/dblayer_config_clause.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "db/sqlserver/dblayer_config_params.h"

namespace {

constexpr size_t kMaxIdentifier = 63;  /* PostgreSQL cuts longer names: refused */

enum class Tok { kWord, kNumber, kBracket, kLParen, kRParen, kComma, kEquals, kEnd };

struct Token {
    Tok type;
    std::string text;    /* word, number or the name inside brackets */
    size_t begin, end;   /* bytes of the token in the source */
    bool space_before;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier(const std::string& s) {
    if (s.empty() || s.size() > kMaxIdentifier || !is_letter(s[0]))
        return false;
    for (char c : s) {
        if (!is_letter(c) && !is_digit(c) && c != '$')
            return false;
    }
    return true;
}

// Splits text into tokens; false for a character no clause holds.
bool tokenize(const char* text, std::vector<Token>* out) {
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
        Token t{Tok::kEnd, std::string(), i, i, space};
        if (is_letter(c)) {
            while (is_letter(text[i]) || is_digit(text[i]) || text[i] == '$')
                ++i;
            t.type = Tok::kWord;
        } else if (is_digit(c)) {
            while (is_digit(text[i]))
                ++i;
            t.type = Tok::kNumber;
        } else if (c == '[') {
            const char* close = std::strchr(text + i, ']');
            if (close == nullptr)
                return false;
            t.type = Tok::kBracket;
            t.text.assign(text + i + 1, close);
            i = static_cast<size_t>(close - text) + 1;
        } else if (c == '(' || c == ')' || c == ',' || c == '=') {
            t.type = c == '(' ? Tok::kLParen : c == ')' ? Tok::kRParen : c == ',' ? Tok::kComma
                                                                                  : Tok::kEquals;
            ++i;
        } else {
            return false;
        }
        t.end = i;
        if (t.type == Tok::kWord || t.type == Tok::kNumber)
            t.text.assign(text + t.begin, text + t.end);
        out->push_back(std::move(t));
        space = false;
    }
    out->push_back(Token{Tok::kEnd, std::string(), i, i, space});
    return true;
}

struct OptionDef {
    const char* name;
    bool boolean;
    int min, max;
    bool table, index;
};

constexpr OptionDef kOptions[] = {
    {"fillfactor", false, 10, 100, true, true},
    {"toast_tuple_target", false, 128, 8160, true, false},
    {"parallel_workers", false, 0, 1024, true, false},
    {"autovacuum_enabled", true, 0, 0, true, false},
    {"deduplicate_items", true, 0, 0, false, true},
};

// SQL Server index options that have no PostgreSQL counterpart: dropped from older files.
constexpr const char* kServerOnlyOptions[] = {
    "PAD_INDEX", "SORT_IN_TEMPDB", "IGNORE_DUP_KEY", "STATISTICS_NORECOMPUTE",
    "STATISTICS_INCREMENTAL", "DROP_EXISTING", "ONLINE", "RESUMABLE", "ALLOW_ROW_LOCKS",
    "ALLOW_PAGE_LOCKS", "OPTIMIZE_FOR_SEQUENTIAL_KEY", "MAXDOP", "DATA_COMPRESSION"};

const OptionDef* find_option(const std::string& name) {
    for (const OptionDef& o : kOptions) {
        if (db_dbtune_iequal(o.name, name.c_str()))
            return &o;
    }
    return nullptr;
}

bool suits(const OptionDef& o, DbClauseKind kind) {
    switch (kind) {
    case DbClauseKind::kTable: return o.table;
    case DbClauseKind::kIndex: return o.index;
    case DbClauseKind::kAny: return true;
    case DbClauseKind::kNone: return false;
    }
    return false;
}

bool is_boolean(const std::string& v) {
    for (const char* b : {"true", "false", "on", "off"}) {
        if (db_dbtune_iequal(b, v.c_str()))
            return true;
    }
    return false;
}

// A number of at most nine digits within [min, max].
bool number_in(const Token& t, int min, int max, int* value) {
    if (t.type != Tok::kNumber || t.text.size() > 9)
        return false;
    int v = std::stoi(t.text);
    if (v < min || v > max)
        return false;
    if (value != nullptr)
        *value = v;
    return true;
}

bool value_fits(const OptionDef& o, const Token& t) {
    if (o.boolean)
        return (t.type == Tok::kWord && is_boolean(t.text));
    return number_in(t, o.min, o.max, nullptr);
}

// The stored form, parsed: the WITH part's bytes in the source and the tablespace.
struct Stored {
    size_t with_begin = 0, with_end = 0;
    std::string tablespace;
};

bool is_word(const Token& t, const char* word) {
    return t.type == Tok::kWord && db_dbtune_iequal(t.text.c_str(), word);
}

bool parse_stored(const std::vector<Token>& t, DbClauseKind kind, Stored* out) {
    size_t i = 0;
    if (is_word(t[i], "WITH") && t[i + 1].type == Tok::kLParen) {
        out->with_begin = t[i].begin;
        i += 2;
        std::vector<const OptionDef*> seen;
        for (;;) {
            if (t[i].type != Tok::kWord || t[i + 1].type != Tok::kEquals)
                return false;
            const OptionDef* o = find_option(t[i].text);
            if (o == nullptr || !suits(*o, kind) || !value_fits(*o, t[i + 2]))
                return false;
            for (const OptionDef* s : seen) {
                if (s == o)
                    return false;
            }
            seen.push_back(o);
            i += 3;
            if (t[i].type == Tok::kComma) {
                ++i;
                continue;
            }
            if (t[i].type != Tok::kRParen)
                return false;
            out->with_end = t[i].end;
            ++i;
            break;
        }
    }
    if (is_word(t[i], "TABLESPACE")) {
        if (t[i + 1].type != Tok::kWord || !is_identifier(t[i + 1].text))
            return false;
        out->tablespace = t[i + 1].text;
        i += 2;
    }
    return t[i].type == Tok::kEnd;
}

/* ---- translation of SQL Server clauses ---- */

struct Option {
    std::string name;  /* lower case PostgreSQL name */
    std::string value;
    bool spaced;       /* a blank before the equals sign */
};

class Translator {
public:
    Translator(const std::vector<Token>& t, DbClauseKind kind, std::vector<std::string>* warnings)
        : t_(t), kind_(kind), warnings_(warnings) {}

    bool run(std::string* out) {
        while (t_[i_].type != Tok::kEnd) {
            bool ok = false;
            if (is_word(t_[i_], "ON"))
                ok = filegroup();
            else if (is_word(t_[i_], "TEXTIMAGE_ON") || is_word(t_[i_], "FILESTREAM_ON"))
                ok = dropped_filegroup();
            else if (is_word(t_[i_], "WITH"))
                ok = with();
            else if (is_word(t_[i_], "TABLESPACE"))
                ok = tablespace(1);
            else if (is_word(t_[i_], "USING") && is_word(t_[i_ + 1], "INDEX") &&
                     is_word(t_[i_ + 2], "TABLESPACE"))
                ok = tablespace(3);
            if (!ok)
                return false;
        }
        write(out);
        return true;
    }

private:
    void warn(const std::string& text) {
        if (warnings_ != nullptr)
            warnings_->push_back(text);
    }

    // A name token: a word or a [bracketed] name.
    std::optional<std::string> name_at(size_t k) const {
        if ((t_[k].type == Tok::kWord || t_[k].type == Tok::kBracket) && is_identifier(t_[k].text))
            return t_[k].text;
        return std::nullopt;
    }

    bool set_tablespace(const std::string& name) {
        if (tablespace_)
            return false;  // two places for one object
        tablespace_ = name;
        return true;
    }

    bool filegroup() {
        auto name = name_at(i_ + 1);
        if (!name || t_[i_ + 2].type == Tok::kLParen)  // a partition scheme has no counterpart
            return false;
        i_ += 2;
        if (db_dbtune_iequal(name->c_str(), "PRIMARY")) {
            warn("ON PRIMARY dropped: the default tablespace holds the object");
            return true;
        }
        warn("filegroup " + *name + " becomes TABLESPACE " + *name);
        return set_tablespace(*name);
    }

    bool dropped_filegroup() {
        auto name = name_at(i_ + 1);
        if (!name)
            return false;
        warn(t_[i_].text + " " + *name + " dropped: long values stay with their table");
        i_ += 2;
        return true;
    }

    bool tablespace(size_t words) {
        auto name = t_[i_ + words].type == Tok::kWord ? name_at(i_ + words) : std::nullopt;
        if (!name)
            return false;
        if (words > 1)
            warn("USING INDEX TABLESPACE " + *name + " stored as TABLESPACE " + *name);
        i_ += words + 1;
        return set_tablespace(*name);
    }

    // WITH (opt, ...) or the older WITH opt, ... without parentheses.
    bool with() {
        ++i_;
        bool parens = t_[i_].type == Tok::kLParen;
        if (parens)
            ++i_;
        for (;;) {
            if (!option())
                return false;
            if (t_[i_].type != Tok::kComma)
                break;
            ++i_;
        }
        if (parens) {
            if (t_[i_].type != Tok::kRParen)
                return false;
            ++i_;
        }
        return true;
    }

    bool option() {
        if (t_[i_].type != Tok::kWord)
            return false;
        const Token& name = t_[i_];
        const Token* value = nullptr;
        bool spaced = false;
        ++i_;
        if (t_[i_].type == Tok::kEquals) {
            spaced = t_[i_].space_before;
            value = &t_[i_ + 1];
            if (value->type != Tok::kWord && value->type != Tok::kNumber)
                return false;
            i_ += 2;
        }
        if (db_dbtune_iequal(name.text.c_str(), "FILLFACTOR"))
            return value != nullptr && fillfactor(*value, spaced);
        for (const char* server : kServerOnlyOptions) {
            if (db_dbtune_iequal(server, name.text.c_str())) {
                warn("index option " + name.text + " dropped");
                return true;
            }
        }
        const OptionDef* o = find_option(name.text);
        if (o == nullptr || value == nullptr || !suits(*o, kind_) || !value_fits(*o, *value))
            return false;
        return add(o->name, value->text, spaced);
    }

    bool fillfactor(const Token& value, bool spaced) {
        int n = 0;
        if (!number_in(value, 0, 100, &n))
            return false;
        if (n == 0) {
            warn("FILLFACTOR = 0 dropped: the server's default fill factor");
            return true;
        }
        if (n < 10) {
            warn("FILLFACTOR = " + value.text + " raised to the smallest fill factor, 10");
            n = 10;
        }
        return add("fillfactor", std::to_string(n), spaced);
    }

    bool add(const char* name, const std::string& value, bool spaced) {
        for (const Option& o : options_) {
            if (o.name == name)
                return false;
        }
        options_.push_back(Option{name, value, spaced});
        return true;
    }

    void write(std::string* out) const {
        out->clear();
        if (!options_.empty()) {
            *out = "WITH (";
            for (size_t k = 0; k < options_.size(); ++k) {
                if (k > 0)
                    *out += ", ";
                *out += options_[k].name + (options_[k].spaced ? " = " : "=") + options_[k].value;
            }
            *out += ")";
        }
        if (tablespace_) {
            if (!out->empty())
                *out += " ";
            *out += "TABLESPACE " + *tablespace_;
        }
    }

    const std::vector<Token>& t_;
    DbClauseKind kind_;
    std::vector<std::string>* warnings_;
    size_t i_ = 0;
    std::vector<Option> options_;
    std::optional<std::string> tablespace_;
};

std::string trimmed(const char* text, bool leading) {
    const char* b = text;
    if (leading) {
        while (is_blank(*b))
            ++b;
    }
    const char* e = b + std::strlen(b);
    while (e > b && is_blank(e[-1]))
        --e;
    return std::string(b, e);
}

// A table slot: " ON <word>" when the word is given. Words hold at most 31 bytes, so every
// slot fits.
void table_slot(char* slot, const char* word) {
    if (word[0] != '\0')
        std::snprintf(slot, DB_OLD_CLAUSE_SIZE, " ON %s", word);
}

// An index slot: "WITH FILLFACTOR = <fill>" then " ON <store>", each part when given.
void index_slot(char* slot, const char* fill, const char* store) {
    if (fill[0] != '\0' && store[0] != '\0')
        std::snprintf(slot, DB_OLD_CLAUSE_SIZE, "WITH FILLFACTOR = %s ON %s", fill, store);
    else if (fill[0] != '\0')
        std::snprintf(slot, DB_OLD_CLAUSE_SIZE, "WITH FILLFACTOR = %s", fill);
    else
        table_slot(slot, store);
}

}  // namespace

int db_storage_clause_check(const char* text, DbClauseKind kind) {
    if (text == nullptr || text[0] == '\0')
        return 0;
    try {
        std::vector<Token> tokens;
        Stored stored;
        if (kind == DbClauseKind::kNone || !tokenize(text, &tokens) ||
            !parse_stored(tokens, kind, &stored))
            return -66;
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_storage_clause_build(const char* stored, DbClausePosition position, std::string* out) {
    if (out == nullptr)
        return -65;
    out->clear();
    if (stored == nullptr || stored[0] == '\0')
        return 0;
    try {
        DbClauseKind kind = position == DB_CLAUSE_TABLE ? DbClauseKind::kTable : DbClauseKind::kIndex;
        std::vector<Token> tokens;
        Stored parsed;
        if (!tokenize(stored, &tokens) || !parse_stored(tokens, kind, &parsed))
            return -66;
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

DbClauseKind db_dbtune_clause_kind(const char* param) {
    const DbtuneParam* p = db_dbtune_find_param(param);
    if (p == nullptr || p->kind != DbtuneParamKind::kString || p->type != DbtuneFieldType::kClause)
        return DbClauseKind::kNone;
    std::string name = p->name;
    if (name.find("_INDEX") != std::string::npos)
        return DbClauseKind::kIndex;
    return DbClauseKind::kTable;  // every other clause name ends in _STORAGE or _TABLE
}

int db_dbtune_translate_value(const char* param, const char* value, std::string* out,
                              std::vector<std::string>* warnings) {
    if (value == nullptr || out == nullptr)
        return -65;
    try {
        DbClauseKind kind = db_dbtune_clause_kind(param);
        if (kind == DbClauseKind::kNone) {
            *out = trimmed(value, false);
            return 0;
        }
        std::string text = trimmed(value, true);
        std::vector<Token> tokens;
        if (!tokenize(text.c_str(), &tokens))
            return -66;
        Stored stored;
        if (parse_stored(tokens, kind, &stored)) {
            *out = text;
            return 0;
        }
        Translator tr(tokens, kind, warnings);
        return tr.run(out) ? 0 : -66;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_dbtune_old_layer_clauses(const DB_LAYER_STORAGE_CONFIG* c,
                                char slots[DB_OLD_LAYER_SLOTS][DB_OLD_CLAUSE_SIZE]) {
    if (c == nullptr || slots == nullptr)
        return -65;
    for (int i = 0; i < DB_OLD_LAYER_SLOTS; ++i)
        slots[i][0] = '\0';
    if (c->f_store[0] != '\0' && c->p_store[0] != '\0')
        std::snprintf(slots[0], DB_OLD_CLAUSE_SIZE, " ON %s TEXTIMAGE_ON %s", c->f_store, c->p_store);
    else if (c->p_store[0] != '\0')
        std::snprintf(slots[0], DB_OLD_CLAUSE_SIZE, " TEXTIMAGE_ON %s", c->p_store);
    else
        table_slot(slots[0], c->f_store);
    index_slot(slots[1], c->f_ix1_fill, c->f_ix1_store);
    table_slot(slots[3], c->a_store);
    index_slot(slots[4], c->a_ix_fill, c->a_ix_store);
    table_slot(slots[6], c->s_store);
    index_slot(slots[7], c->s_ix1_fill, c->s_ix1_store);
    index_slot(slots[8], c->s_ix2_fill, c->s_ix2_store);
    return 0;
}

int db_dbtune_old_logfile_clauses(const DB_LOGFILE_STORAGE_CONFIG* c,
                                  char slots[DB_OLD_LOGFILE_SLOTS][DB_OLD_CLAUSE_SIZE]) {
    if (c == nullptr || slots == nullptr)
        return -65;
    for (int i = 0; i < DB_OLD_LOGFILE_SLOTS; ++i)
        slots[i][0] = '\0';
    table_slot(slots[0], c->lf_store);
    table_slot(slots[3], c->ld_store);
    index_slot(slots[4], c->ld_ix1_fill, c->ld_ix1_store);
    index_slot(slots[5], c->ld_ix2_fill, c->ld_ix2_store);
    return 0;
}

int db_storage_clause_suffix(bool use, const char* stored, DbClausePosition position,
                             std::string* out) {
    if (out == nullptr)
        return -65;
    out->clear();
    if (!use || stored == nullptr || stored[0] == '\0')
        return 0;
    std::string built;
    const int rc = db_storage_clause_build(stored, position, &built);
    if (rc != 0)
        return rc;
    if (!built.empty())
        *out = " " + built;
    return 0;
}
