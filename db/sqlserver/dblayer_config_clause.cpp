/*
 * db/sqlserver/dblayer_config_clause.cpp
 *    Storage clauses of DBTUNE values: translation and old-word slots (the grammar and the
 *    builders are db/common's).
 *
 * INTERFACE ROUTINES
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

using Tok = DbClauseTok;
using Token = DbClauseToken;
using OptionDef = DbClauseOption;
using Stored = DbClauseStored;

// Only space and tab count as blanks here, so trimmed() keeps a line break at either end of a
// value.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}
// SQL Server index options that have no PostgreSQL counterpart: dropped from older files.
constexpr const char* kServerOnlyOptions[] = {
    "PAD_INDEX", "SORT_IN_TEMPDB", "IGNORE_DUP_KEY", "STATISTICS_NORECOMPUTE",
    "STATISTICS_INCREMENTAL", "DROP_EXISTING", "ONLINE", "RESUMABLE", "ALLOW_ROW_LOCKS",
    "ALLOW_PAGE_LOCKS", "OPTIMIZE_FOR_SEQUENTIAL_KEY", "MAXDOP", "DATA_COMPRESSION"};

/* ---- translation of SQL Server clauses ---- */

struct Option {
    std::string name;  /* lower case PostgreSQL name */
    std::string value;
    // Carried from the source clause so that write() repeats its spacing: a=1 stays a=1, and a = 1
    // stays a = 1.
    bool spaced;       /* a blank before the equals sign */
};

// Reads the tokens once from left to right, collecting options and at most one tablespace, and
// writes the stored form only after the end token is reached. WITH FILLFACTOR = 5 ON idx becomes
// WITH (fillfactor = 10) TABLESPACE idx, with one warning for the raised number and one for the
// filegroup. The token list must finish with a kEnd token, since that is what stops the loop and
// the look-ahead.
class Translator {
public:
    Translator(const std::vector<Token>& t, DbClauseKind kind, std::vector<std::string>* warnings)
        : t_(t), kind_(kind), warnings_(warnings) {}

    // A handler that succeeds has moved i_ past its own part, so the loop always advances. Parts
    // may come in any order. On false, out is untouched, but warnings already added stay in the
    // caller's list.
    bool run(std::string* out) {
        while (t_[i_].type != Tok::kEnd) {
            bool ok = false;
            if (db_clause_is_word(t_[i_], "ON"))
                ok = filegroup();
            else if (db_clause_is_word(t_[i_], "TEXTIMAGE_ON") ||
                     db_clause_is_word(t_[i_], "FILESTREAM_ON"))
                ok = dropped_filegroup();
            else if (db_clause_is_word(t_[i_], "WITH"))
                ok = with();
            else if (db_clause_is_word(t_[i_], "TABLESPACE"))
                ok = tablespace(1);
            else if (db_clause_is_word(t_[i_], "USING") && db_clause_is_word(t_[i_ + 1], "INDEX") &&
                     db_clause_is_word(t_[i_ + 2], "TABLESPACE"))
                ok = tablespace(3);
            // Also reached when the token starts no known part, because ok is then still false:
            // one unknown word refuses the whole clause.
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
        if ((t_[k].type == Tok::kWord || t_[k].type == Tok::kBracket) &&
            db_clause_is_identifier(t_[k].text))
            return t_[k].text;
        return std::nullopt;
    }

    // ON and TABLESPACE both end here, so ON a TABLESPACE b is refused rather than letting one
    // silently win.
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
        // PRIMARY sets no tablespace, so a later TABLESPACE part is still accepted. ON PRIMARY by
        // itself gives an empty clause.
        if (db_dbtune_iequal(name->c_str(), "PRIMARY")) {
            warn("ON PRIMARY dropped: the default tablespace holds the object");
            return true;
        }
        warn("filegroup " + *name + " becomes TABLESPACE " + *name);
        return set_tablespace(*name);
    }

    // Does not go through set_tablespace(), so ON data TEXTIMAGE_ON blobs is no conflict and
    // yields TABLESPACE data.
    bool dropped_filegroup() {
        auto name = name_at(i_ + 1);
        if (!name)
            return false;
        warn(t_[i_].text + " " + *name + " dropped: long values stay with their table");
        i_ += 2;
        return true;
    }

    // words is the number of keywords before the name: 1 for TABLESPACE, 3 for USING INDEX
    // TABLESPACE. The name must be a plain word here; a bracketed name is accepted only after the
    // filegroup keywords.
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
            // At least one option is required, and one must follow each comma, so WITH () and a
            // trailing comma are refused.
            if (!option())
                return false;
            // Without parentheses this is also where the list ends: in WITH FILLFACTOR = 80 ON idx
            // the word ON is no comma, and run() goes on from it.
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
            // The end token fails this test too, so a clause that stops after the equals sign is
            // refused before i_ moves past the list.
            if (value->type != Tok::kWord && value->type != Tok::kNumber)
                return false;
            i_ += 2;
        }
        // Handled before the option lookup because 0 and 1 to 9 need converting instead of a plain
        // range check.
        if (db_dbtune_iequal(name.text.c_str(), "FILLFACTOR"))
            return value != nullptr && fillfactor(*value, spaced);
        // These are dropped with or without a value, and whatever the clause kind is.
        for (const char* server : kServerOnlyOptions) {
            if (db_dbtune_iequal(server, name.text.c_str())) {
                warn("index option " + name.text + " dropped");
                return true;
            }
        }
        // Any other option must be known to the shared grammar, have a value, suit a table or an
        // index as kind_ says, and hold a fitting value.
        const OptionDef* o = db_clause_find_option(name.text);
        if (o == nullptr || value == nullptr || !db_clause_option_suits(*o, kind_) ||
            !db_clause_value_fits(*o, *value))
            return false;
        return add(o->name, value->text, spaced);
    }

    bool fillfactor(const Token& value, bool spaced) {
        int n = 0;
        if (!db_clause_number_in(value, 0, 100, &n))
            return false;
        // Nothing is added for 0, so it does not count as a duplicate of a later FILLFACTOR.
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

    // A repeated option refuses the clause. The comparison is exact, which works because callers
    // pass the PostgreSQL name from the grammar or the literal fillfactor, not the spelling in the
    // value.
    bool add(const char* name, const std::string& value, bool spaced) {
        for (const Option& o : options_) {
            if (o.name == name)
                return false;
        }
        options_.push_back(Option{name, value, spaced});
        return true;
    }

    // With no options and no tablespace left, out becomes empty, which the configuration records
    // read as no clause.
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

    // A reference, so the token vector must outlive the translator.
    const std::vector<Token>& t_;
    DbClauseKind kind_;
    // May be null; the translation is then the same but silent.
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
    // The e > b test stops an all-blank text at its start, giving an empty string.
    while (e > b && is_blank(e[-1]))
        --e;
    return std::string(b, e);
}

// A table slot: " ON <word>" when the word is given. Words hold at most 31 bytes, so every
// slot fits.
void table_slot(char* slot, const char* word) {
    // An empty word writes nothing, so the caller must have emptied the slot beforehand.
    if (word[0] != '\0')
        std::snprintf(slot, DB_OLD_CLAUSE_SIZE, " ON %s", word);
}

// An index slot: "WITH FILLFACTOR = <fill>" then " ON <store>", each part when given.
void index_slot(char* slot, const char* fill, const char* store) {
    // The text starts with a blank only when the fill is missing: 80 and ix give WITH FILLFACTOR =
    // 80 ON ix, while ix alone gives " ON ix".
    if (fill[0] != '\0' && store[0] != '\0')
        std::snprintf(slot, DB_OLD_CLAUSE_SIZE, "WITH FILLFACTOR = %s ON %s", fill, store);
    else if (fill[0] != '\0')
        std::snprintf(slot, DB_OLD_CLAUSE_SIZE, "WITH FILLFACTOR = %s", fill);
    else
        table_slot(slot, store);
}

}  // namespace

DbClauseKind db_dbtune_clause_kind(const char* param) {
    const DbtuneParam* p = db_dbtune_find_param(param);
    if (p == nullptr || p->kind != DbtuneParamKind::kString || p->type != DbtuneFieldType::kClause)
        return DbClauseKind::kNone;
    std::string name = p->name;
    // Searched anywhere in the name, since it may stand in the middle, as in B_INDEX_SHAPE, or at
    // the end, as in STATES_INDEX.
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
        // A parameter that is not a clause keeps its leading blanks and loses only the trailing
        // ones; its text is not checked.
        if (kind == DbClauseKind::kNone) {
            *out = trimmed(value, false);
            return 0;
        }
        std::string text = trimmed(value, true);
        std::vector<Token> tokens;
        if (!db_clause_tokenize(text.c_str(), &tokens))
            return -66;
        Stored stored;
        // Tried first so that a value already in stored form keeps its own spelling and spacing
        // and raises no warnings.
        if (db_clause_parse_stored(tokens, kind, &stored)) {
            *out = text;
            return 0;
        }
        Translator tr(tokens, kind, warnings);
        return tr.run(out) ? 0 : -66;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

// Slots are filled in the old SQL Server wording, not the stored form. Slots 2 and 5 stay empty,
// as no old word feeds them.
int db_dbtune_old_layer_clauses(const DB_LAYER_STORAGE_CONFIG* c,
                                char slots[DB_OLD_LAYER_SLOTS][DB_OLD_CLAUSE_SIZE]) {
    if (c == nullptr || slots == nullptr)
        return -65;
    for (int i = 0; i < DB_OLD_LAYER_SLOTS; ++i)
        slots[i][0] = '\0';
    // The table slot joins two words: fdata and fblob give " ON fdata TEXTIMAGE_ON fblob".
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
    // Needed because slots 1 and 2 are never written below and the helpers skip missing words.
    for (int i = 0; i < DB_OLD_LOGFILE_SLOTS; ++i)
        slots[i][0] = '\0';
    table_slot(slots[0], c->lf_store);
    table_slot(slots[3], c->ld_store);
    index_slot(slots[4], c->ld_ix1_fill, c->ld_ix1_store);
    index_slot(slots[5], c->ld_ix2_fill, c->ld_ix2_store);
    return 0;
}
