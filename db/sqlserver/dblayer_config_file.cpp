/*
 * db/sqlserver/dblayer_config_file.cpp
 *    Reading the dbtune file: its path, its lines and the parameter lines of a keyword.
 *
 * INTERFACE ROUTINES
 *    db_dbtuneFile_nextLine, db_dbtuneFile_continueValue,
 *    db_read_dbtuneFile_paramsForAKeyword, db_dbtune_list_append,
 *    S_read_default_configKeywordParam, db_dbtune_read_keyword_from_file,
 *    db_read_system_tab_storage_file - see dblayer_config_file.h
 *
 * NOTES
 *    Every line goes through db_dbtune_read_line, which bounds it before it is kept, so no
 *    input can make the reader hold more than one line and one value (2047 bytes) at a time.
 */
#include "db/sqlserver/dblayer_config_file.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/zylmisc.h"
#include "db/sqlserver/dblayer_config_params.h"

namespace {

// Reads parameter lines of the dbtune file into three storage records and, on request, a list of
// rows. db_dbtuneFile_nextLine cleans each line it reads and skips empty ones, using one
// DBTUNE_LINE buffer shared by the whole call chain. The loop in
// db_read_dbtuneFile_paramsForAKeyword looks up the first word, lets read_value choose a reader,
// stores the result and goes on until END or the end of the file. A quoted value can use up
// further lines, so ValueRead tells the loop whether the next line is already in the buffer. The
// other entry points clear the records and find the keyword before they enter that loop.
constexpr size_t kValueMax = DB_STORAGE_CLAUSE_SIZE - 1;
constexpr size_t kWordValueMax = DB_STORAGE_WORD_SIZE - 1;
constexpr const char* kSystemIndexDefault = "WITH (fillfactor = 75)";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_control(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}
// Ends a word: a blank or a control character (tab included).
bool ends_word(char c) { return c == ' ' || is_control(c); }
// Ends a string value: a double quote, a backslash or a control character.
bool ends_value(char c) { return c == '"' || c == '\\' || is_control(c); }

size_t skip_blanks(const std::string& s, size_t i) {
    while (i < s.size() && is_blank(s[i]))
        ++i;
    return i;
}

size_t word_end(const std::string& s, size_t i) {
    while (i < s.size() && !ends_word(s[i]))
        ++i;
    return i;
}

void trim_right(std::string* s) {
    while (!s->empty() && is_blank(s->back()))
        s->pop_back();
}

// Cuts the comment, drops leading blanks and tabs, takes the first word.
void prepare_line(DBTUNE_LINE* line) {
    // The comment is cut before quotes are looked at, so a value cannot contain '#'.
    size_t hash = line->text.find('#');
    if (hash != std::string::npos)
        line->text.erase(hash);
    line->text.erase(0, skip_blanks(line->text, 0));
    // The stored word may be shorter than the word in the text, so code that needs the rest of the
    // line must measure the text with word_end and not use word.size().
    line->word = line->text.substr(0, std::min<size_t>(word_end(line->text, 0), DBTUNE_WORD_MAX));
}

// True for an empty string too. A line that holds some other control character is not blank and is
// passed on with whatever word it has.
bool only_blanks(const std::string& s) {
    return skip_blanks(s, 0) == s.size();
}

// Stops at INT16_MAX instead of wrapping to a negative score: 32667 gives 32767, and 32668 also
// gives 32767.
int16_t add_score(int16_t score) {
    return static_cast<int16_t>(score > INT16_MAX - 100 ? INT16_MAX : score + 100);
}

/* ---- values of one parameter line (rest: the text after the name) ---- */

// Result of reading a value: whether it was taken, and whether the next line is loaded.
struct ValueRead {
    // When this stays false the line is passed over without an error: nothing is stored, listed or
    // scored.
    bool taken = false;
    std::string text;
    bool next_loaded = false; /* the line after the value is in the buffer already */
    bool at_end = false;      /* the file ended while reading the value */
};

// Only NUM_DEFAULT_CURSORS is read as a signed number. The limit follows the field's type, so that
// the later cast in store_value fits. A line without a usable number is not an error; v is simply
// left untaken.
int read_number(const DbtuneParam& p, const std::string& rest, ValueRead* v) {
    bool signed_param = db_dbtune_iequal(p.name, "NUM_DEFAULT_CURSORS");
    int32_t max = p.type == DbtuneFieldType::kInt16 ? INT16_MAX : INT32_MAX;
    int32_t n = 0;
    if (db_dbtune_first_number(rest.c_str(), signed_param, max, &n)) {
        v->taken = true;
        v->text = std::to_string(n);
    }
    return 0;
}

int read_old_word(const std::string& rest, ValueRead* v) {
    size_t b = skip_blanks(rest, 0);
    size_t e = word_end(rest, b);
    std::string word = rest.substr(b, e - b);
    if (word.size() > kWordValueMax)
        return -66;  // a filegroup or fill word the file format cannot hold
    // A word that begins a C comment means that the parameter has no value on this line.
    if (!word.empty() && word.compare(0, 2, "/*") != 0) {
        v->taken = true;
        v->text = std::move(word);
    }
    return 0;
}

// A string value, continued on the next lines while its quote is open.
int read_string(const std::string& rest, DBTUNE_LINE* line, FILE* file, ValueRead* v) {
    size_t b = skip_blanks(rest, 0);
    bool quoted = b < rest.size() && rest[b] == '"';
    size_t i = quoted ? b + 1 : b;
    while (i < rest.size() && !ends_value(rest[i]))
        ++i;
    size_t start = quoted ? b + 1 : b;
    v->text = rest.substr(start, i - start);
    // The first test also covers i being past the end, where rest[i] must not be used as a
    // character of the value.
    if (quoted && (i >= rest.size() || rest[i] != '"')) {
        int rc = db_dbtuneFile_continueValue(&v->text, line, file);
        if (rc == -66)
            return rc;
        // db_dbtuneFile_continueValue returns 0 only with the following line loaded. With -4 the
        // file has ended, and the text gathered so far is kept as the value.
        v->next_loaded = rc == 0;
        v->at_end = rc == -4;
    }
    // Trimming comes before the length check, so trailing blanks and those added by the
    // continuation do not count towards the limit. A value of blanks alone, or an empty pair of
    // quotes, becomes empty and is not taken.
    trim_right(&v->text);
    if (v->text.size() > kValueMax) {
        VXS_print_debug(stderr, "dbtune file: the value ending on line %ld is longer than %zu "
                        "characters.\n", line->number, kValueMax);
        return -66;
    }
    v->taken = !v->text.empty();
    return 0;
}

// Stores a taken value in its record field.
void store_value(const DbtuneParam& p, const DbtuneRecords& records, const std::string& text) {
    void* field = db_dbtune_field(records, p);
    // A parameter without a record field is not an error: the caller still lists the value and
    // counts it in the score.
    if (field == nullptr)
        return;
    // The size passed to the copy must be that of the field, so a parameter's type has to agree
    // with the field that db_dbtune_field returns for it. A parameter given twice keeps its last
    // value in the record.
    switch (p.type) {
    case DbtuneFieldType::kClause:
        db_dbtune_copy_text(static_cast<char*>(field), DB_STORAGE_CLAUSE_SIZE, text.c_str());
        break;
    case DbtuneFieldType::kWord:
        db_dbtune_copy_text(static_cast<char*>(field), DB_STORAGE_WORD_SIZE, text.c_str());
        break;
    case DbtuneFieldType::kInt16:
        *static_cast<int16_t*>(field) = static_cast<int16_t>(std::atoi(text.c_str()));
        break;
    case DbtuneFieldType::kInt32:
        *static_cast<int32_t*>(field) = static_cast<int32_t>(std::atol(text.c_str()));
        break;
    case DbtuneFieldType::kNone:
        break;
    }
}

int read_value(const DbtuneParam& p, const std::string& rest, DBTUNE_LINE* line, FILE* file,
               ValueRead* v) {
    // The field type is tested before the old-word kind, so an old single word with an integer
    // field is read as a number and not as text.
    if (p.kind == DbtuneParamKind::kInteger || p.type == DbtuneFieldType::kInt16 ||
        p.type == DbtuneFieldType::kInt32)
        return read_number(p, rest, v);
    if (p.kind == DbtuneParamKind::kOldWord)
        return read_old_word(rest, v);
    return read_string(rest, line, file, v);
}

// Must run after the records are cleared and before parameters are read: the clear would wipe
// these clauses, and a value from the file has to be able to replace them.
void set_system_index_defaults(DB_LAYER_STORAGE_CONFIG* layer) {
    for (char* f : {layer->states_index, layer->state_lineages_index, layer->versions_index,
                    layer->mvtables_modified_index})
        db_dbtune_copy_text(f, DB_STORAGE_CLAUSE_SIZE, kSystemIndexDefault);
}

}  // namespace

// A nonzero result of the line reader is passed on at once; the callers here treat -4 as the end
// of the file. Lines that are empty once the comment is cut never reach them.
int db_dbtuneFile_nextLine(DBTUNE_LINE* line, FILE* file) {
    for (;;) {
        int rc = db_dbtune_read_line(file, line);
        if (rc != 0)
            return rc;
        prepare_line(line);
        if (!only_blanks(line->text))
            return 0;
    }
}

// Appends the following lines until a closing quote. On 0 the buffer holds the first line that is
// not part of the value, whichever way the value ended.
int db_dbtuneFile_continueValue(std::string* value, DBTUNE_LINE* line, FILE* file) {
    for (;;) {
        int rc = db_dbtuneFile_nextLine(line, file);
        if (rc != 0)
            return rc;
        // Tested before anything is appended, so a forgotten closing quote does not swallow the
        // next parameter. That line stays in the buffer for the caller's loop.
        if (db_dbtuneFile_isParamName(line->word.c_str()))
            return 0;  // the value ends before a parameter or END line
        size_t i = 0;
        while (i < line->text.size() && !ends_value(line->text[i]))
            ++i;
        *value += ' ';
        // Each piece gets a blank on both sides, so words on separate lines do not run together:
        // "a" continued by a line b" becomes "a b ", and read_string trims the end.
        value->append(line->text, 0, i);
        *value += ' ';
        // Bounds the growth while the quote is still open. The allowance of 2 is for the added
        // blanks; the exact limit is checked in read_string after trimming.
        if (value->size() > kValueMax + 2) {
            VXS_print_debug(stderr, "dbtune file: the value ending on line %ld is longer than "
                            "%zu characters.\n", line->number, kValueMax);
            return -66;
        }
        if (i < line->text.size() && line->text[i] == '"')
            return db_dbtuneFile_nextLine(line, file);  // closed: the line after the value
    }
}

// Rows are appended without a search for duplicates, so a parameter that occurs twice yields two
// rows in file order. Only the value is trimmed, not the keyword or the name.
int db_dbtune_list_append(DBTUNE_PARAM_LIST* list, const char* keyword, const char* name,
                          const char* value) {
    if (list == nullptr || keyword == nullptr || name == nullptr || value == nullptr)
        return -65;
    try {
        DbtuneListRow row{keyword, name, value};
        trim_right(&row.value);
        list->rows.push_back(std::move(row));
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

// On entry line must hold the first line after the keyword. The records are not cleared here, so
// the caller decides whether values add to earlier ones. list may be null when no_list is set.
int db_read_dbtuneFile_paramsForAKeyword(FILE* file, DB_LAYER_STORAGE_CONFIG* layer,
                                         DB_LOGFILE_STORAGE_CONFIG* logfile,
                                         DB_RASTER_STORAGE_CONFIG* raster, int no_list,
                                         const char* keyword, DBTUNE_PARAM_LIST* list,
                                         DBTUNE_LINE* line) {
    if (file == nullptr || layer == nullptr || logfile == nullptr || raster == nullptr ||
        keyword == nullptr || line == nullptr || (!no_list && list == nullptr))
        return -65;
    const DbtuneRecords records{layer, logfile, raster};
    try {
        // The caller's line may or may not have been prepared; preparing it a second time changes
        // nothing.
        prepare_line(line);
        for (;;) {
            if (!line->word.empty() && db_dbtune_istarts(line->word.c_str(), "END"))
                return 0;
            const DbtuneParam* p = db_dbtune_find_param(line->word.c_str());
            ValueRead v;
            if (p != nullptr) {
                // Must be taken before read_value, which may load other lines into the same
                // buffer.
                std::string rest = line->text.substr(word_end(line->text, 0));
                int rc = read_value(*p, rest, line, file, &v);
                if (rc != 0)
                    return rc;
            }
            if (v.taken) {
                store_value(*p, records, v.text);
                if (!no_list) {
                    // The row carries listed_as, which can differ from the name written in the
                    // file, while the record field was found through the parameter itself.
                    int rc = db_dbtune_list_append(list, keyword, p->listed_as, v.text.c_str());
                    if (rc != 0)
                        return rc;
                }
                layer->score = add_score(layer->score);
            }
            // Comes after the value is stored, so a last value whose quote is open at the end of
            // the file is not lost.
            if (v.at_end)
                return 0;
            // Reading again when the next line is already loaded would skip a parameter line or
            // the END line.
            if (!v.next_loaded) {
                int rc = db_dbtuneFile_nextLine(line, file);
                // A keyword that runs to the end of the file without END is accepted.
                if (rc == -4)
                    return 0;
                if (rc != 0)
                    return rc;
            }
        }
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

// Every failure to open the file is reported as -287, and the records are then left as they were.
int S_read_default_configKeywordParam(DB_CONTEXT* /*ctx*/, const char* file, DB_DBTUNE_ROW* /*row*/,
                                      DB_LAYER_STORAGE_CONFIG* layer,
                                      DB_LOGFILE_STORAGE_CONFIG* logfile,
                                      DB_RASTER_STORAGE_CONFIG* raster) {
    if (layer == nullptr || logfile == nullptr || raster == nullptr)
        return -65;
    int rc = 0;
    DbtuneFilePtr f(db_dbtune_open_file(file, "r", &rc));
    if (rc == -287) {
        VXS_print_debug(stderr, "S_read_default_configKeywordParam() EV_zyl_dir Read Error.\n");
        return -287;
    }
    if (!f) {
        VXS_print_debug(stderr, "S_read_default_configKeywordParam() Error Opening DBTUNE file.\n");
        VXS_print_debug(stderr, "OPEN DBTUNE\n");
        return -287;
    }
    db_layer_storage_config_clear(layer);
    db_logfile_storage_config_clear(logfile);
    db_raster_storage_config_clear(raster);
    try {
        // The callback does not clear the records, so the values of successive keywords gather in
        // the same records and a later value replaces an earlier one.
        return db_dbtune_read_defaults(
            f.get(), db_dbtune_istarts, [&](const char* keyword, DBTUNE_LINE* line) {
                return db_read_dbtuneFile_paramsForAKeyword(f.get(), layer, logfile, raster, 1,
                                                            keyword, nullptr, line);
            });
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

// The records are reset before the search, so if the keyword is not found they hold the cleared
// values plus the four system index clauses.
int db_dbtune_read_keyword_from_file(FILE* file, const char* keyword,
                                     DB_LAYER_STORAGE_CONFIG* layer,
                                     DB_LOGFILE_STORAGE_CONFIG* logfile,
                                     DB_RASTER_STORAGE_CONFIG* raster) {
    if (file == nullptr || keyword == nullptr || layer == nullptr || logfile == nullptr ||
        raster == nullptr)
        return -65;
    db_layer_storage_config_clear(layer);
    db_logfile_storage_config_clear(logfile);
    db_raster_storage_config_clear(raster);
    set_system_index_defaults(layer);
    try {
        DBTUNE_LINE line;
        bool has_next = false;
        // Here the keyword must match as a whole name without regard to case, whereas the defaults
        // are looked up with db_dbtune_istarts.
        int rc = db_dbtune_find_keyword(file, keyword, db_dbtune_iequal, &line, &has_next);
        // Without a line after the keyword there is nothing to parse, and the result of the search
        // itself is returned.
        if (rc <= 0 || !has_next)
            return rc;
        return db_read_dbtuneFile_paramsForAKeyword(file, layer, logfile, raster, 1, keyword,
                                                    nullptr, &line);
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

// Running out of memory while opening keeps its own code -12; other open failures become -287.
// Null records and a null keyword are rejected only by the call below, after the file has been
// opened.
int db_read_system_tab_storage_file(DB_CONTEXT* /*ctx*/, const char* keyword, const char* file,
                                    DB_LAYER_STORAGE_CONFIG* layer,
                                    DB_LOGFILE_STORAGE_CONFIG* logfile,
                                    DB_RASTER_STORAGE_CONFIG* raster) {
    int rc = 0;
    DbtuneFilePtr f(db_dbtune_open_file(file, "r", &rc));
    if (!f)
        return rc == -12 ? -12 : -287;
    return db_dbtune_read_keyword_from_file(f.get(), keyword, layer, logfile, raster);
}
