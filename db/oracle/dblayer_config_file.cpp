/*
 * db/oracle/dblayer_config_file.cpp
 *    Reading the parameter lines of a dbtune file, and the escapes of its values.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_read_next_param, db_dbtune_read_continuation,
 *    db_read_dbtuneFile_paramsForAKeyword, db_read_system_tab_storage_file,
 *    S_read_default_configKeywordParam, db_dbtune_escape_value - see dblayer_config_file.h
 */
#include "db/oracle/dblayer_config_file.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/zylmisc.h"
#include "db/common/dbident.h"
#include "db/oracle/dblayer_config_params.h"

namespace {

constexpr size_t kValueMax = DB_DBTUNE_VALUE_SIZE - 1;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}
bool is_control(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}
bool ends_word(char c)
{
    return c == ' ' || is_control(c);
}
int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* The length of the escape at s[i] (a backslash), 0 when it is none; *out its character. */
size_t escape_at(const std::string& s, size_t i, char* out)
{
    if (i + 1 >= s.size())
        return 0;
    switch (s[i + 1]) {
    case '\\':
    case '"':
    case '#':
        *out = s[i + 1];
        return 2;
    case 'x':
        if (i + 3 < s.size() && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
            *out = static_cast<char>(hex(s[i + 2]) * 16 + hex(s[i + 3]));
            return 4;
        }
        return 0;
    default:
        return 0;
    }
}

/* Cuts the comment (an escaped '#' is none), drops leading blanks, takes the first word. */
void prepare_line(DBTUNE_LINE* line)
{
    std::string& t = line->text;
    char c = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\') {
            const size_t n = escape_at(t, i, &c);
            if (n > 0)
                i += n - 1;
        } else if (t[i] == '#') {
            t.erase(i);
            break;
        }
    }
    size_t b = 0;
    while (b < t.size() && is_blank(t[b]))
        ++b;
    t.erase(0, b);
    size_t e = 0;
    while (e < t.size() && !ends_word(t[e]))
        ++e;
    line->word = t.substr(0, e < DBTUNE_WORD_MAX ? e : DBTUNE_WORD_MAX);
}

enum class Stop { kQuote, kBackslash, kEnd };

/* Copies text from s[i] up to a quote, a plain backslash or a control character, decoding
 * the escapes; the first character is taken whatever it is when take_first. */
Stop copy_text(const std::string& s, size_t i, bool take_first, std::string* out)
{
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (take_first) {
            take_first = false;
            if (c == '"') {
                *out += c;
                continue;
            }
        }
        if (c == '\\') {
            const size_t n = escape_at(s, i, &c);
            if (n == 0)
                return Stop::kBackslash;
            *out += c;
            i += n - 1;
            continue;
        }
        if (c == '"')
            return Stop::kQuote;
        if (is_control(c))
            return Stop::kEnd;
        *out += c;
    }
    return Stop::kEnd;
}

size_t skip_space(const std::string& s, size_t i)
{
    while (i < s.size() && (s[i] == ' ' || is_control(s[i])))
        ++i;
    return i;
}

/* What reading one value gave. */
struct Value {
    bool taken = false;
    std::string list_text; /* the text of the parameter list */
    bool next_loaded = false;
    bool at_end = false;
};

int too_long(const DBTUNE_LINE& line)
{
    VXS_print_debug(stderr, "dbtune file: the value ending on line %ld is too long.\n",
                    line.number);
    return -66;
}

int read_text(const std::string& rest, DBTUNE_LINE* line, FILE* file, Value* v)
{
    size_t b = skip_space(rest, 0);
    std::string text;
    if (b < rest.size() && rest[b] == '"') {
        const Stop stop = copy_text(rest, b + 1, false, &text);
        if (stop != Stop::kQuote) {
            const int rc = db_dbtune_read_continuation(&text, line, file);
            if (rc != 0 && rc != -4)
                return rc;
            v->next_loaded = rc == 0;
            v->at_end = rc == -4;
        }
    } else {
        copy_text(rest, b, false, &text);
    }
    if (text.size() > kValueMax)
        return too_long(*line);
    v->taken = !text.empty();
    v->list_text = std::move(text);
    return 0;
}

/* A word after blanks and control characters; skip_quote: an opening quote is skipped and a
 * quote ends the word. */
std::string word_of(const std::string& rest, bool skip_quote)
{
    size_t b = skip_space(rest, 0);
    if (skip_quote && b < rest.size() && rest[b] == '"')
        ++b;
    size_t e = b;
    while (e < rest.size() && !ends_word(rest[e]) && !(skip_quote && rest[e] == '"'))
        ++e;
    return rest.substr(b, e - b);
}

/* The value of p from the rest of its line; v->taken when it is accepted. */
int read_value(const DbtuneFileParam& p, const std::string& rest, DBTUNE_LINE* line, FILE* file,
               Value* v)
{
    switch (p.kind) {
    case DbtuneKind::kText:
        return read_text(rest, line, file, v);
    case DbtuneKind::kWord:
    case DbtuneKind::kOldWord:
    case DbtuneKind::kExtent: {
        std::string w;
        if (p.kind != DbtuneKind::kExtent)
            w = word_of(rest, p.kind == DbtuneKind::kWord);
        else if (!db_dbtune_parse_extent_word(rest, &w))
            return 0;
        if (w.size() >= p.size)
            return w.empty() ? 0 : too_long(*line);
        v->taken = !w.empty();
        v->list_text = p.flag ? db_ascii_upper(std::move(w)) : std::move(w);
        return 0;
    }
    case DbtuneKind::kInt: {
        int32_t n = 0;
        if (db_dbtune_scan_integer(rest.c_str(), &n) && n >= p.min && n <= p.max) {
            v->taken = true;
            v->list_text = std::to_string(n);
        }
        return 0;
    }
    case DbtuneKind::kReal: {
        double d = 0;
        const bool read = p.flag ? db_dbtune_scan_real_b(rest.c_str(), &d) && d >= 0
                                 : db_dbtune_scan_real_a(rest.c_str(), &d);
        if (read) {
            char text[64];
            std::snprintf(text, sizeof text, "%lf", d);
            v->taken = true;
            v->list_text = text;
        }
        return 0;
    }
    case DbtuneKind::kBool: {
        const std::string w = word_of(rest, true);
        const bool f = db_dbtune_istarts(w.c_str(), "FALSE");
        const bool t = db_dbtune_istarts(w.c_str(), "TRUE");
        if (f || t) {
            v->taken = true;
            v->list_text = (p.flag ? f : !t) ? "FALSE" : "TRUE";
        }
        return 0;
    }
    case DbtuneKind::kIndexKind:
    case DbtuneKind::kGtype: {
        const std::string w = db_ascii_upper(word_of(rest, true));
        const bool ok = p.kind == DbtuneKind::kGtype
                            ? w == "POINT"
                            : w == "FIXED" || w == "HYBRID" || w == "RTREE" || w == "ZYLGRID";
        if (ok) {
            v->taken = true;
            v->list_text = w;
        }
        return 0;
    }
    }
    return 0;
}

/* The record a parameter's field is in for this section, or null (listed only). */
char* record_of(const DbtuneFileParam& p, const char* keyword, DB_LAYER_STORAGE_CONFIG* layer,
                DB_LOGFILE_STORAGE_CONFIG* logfile, DB_RASTER_STORAGE_CONFIG* raster,
                size_t* offset)
{
    *offset = p.offset;
    switch (p.record) {
    case DbtuneRecord::kNone:
        return nullptr;
    case DbtuneRecord::kLayer:
        return reinterpret_cast<char*>(layer);
    case DbtuneRecord::kLogfile:
        return reinterpret_cast<char*>(logfile);
    case DbtuneRecord::kRaster:
        return reinterpret_cast<char*>(raster);
    case DbtuneRecord::kDictionary:
        return db_dbtune_istarts(keyword, "DATA_DICTIONARY") ? reinterpret_cast<char*>(layer)
                                                             : nullptr;
    case DbtuneRecord::kLayerOrLog:
        if (std::strstr(keyword, "LOGFILE_") != nullptr ||
            std::strstr(keyword, "logfile_") != nullptr) {
            *offset = p.log_offset;
            return reinterpret_cast<char*>(logfile);
        }
        return reinterpret_cast<char*>(layer);
    }
    return nullptr;
}

void store(const DbtuneFileParam& p, char* record, size_t offset, const std::string& text,
           DB_LAYER_STORAGE_CONFIG* layer)
{
    switch (p.kind) {
    case DbtuneKind::kInt: {
        const int32_t n = std::atoi(text.c_str());
        *reinterpret_cast<int32_t*>(record + offset) = n;
        if (p.second != 0)
            *reinterpret_cast<int32_t*>(record + p.second) = n;
        return;
    }
    case DbtuneKind::kReal: {
        const double d = std::atof(text.c_str());
        *reinterpret_cast<double*>(record + offset) = d;
        if (p.second != 0)
            *reinterpret_cast<double*>(record + p.second) = d;
        if (p.given >= 0)
            layer->given[p.given] = 0;
        return;
    }
    case DbtuneKind::kBool: {
        const int32_t b = text == "TRUE" ? 1 : 0;
        *reinterpret_cast<int32_t*>(record + offset) = b;
        if (p.second != 0)
            *reinterpret_cast<int32_t*>(record + p.second) = b;
        return;
    }
    default:
        db_dbtune_copy(record + offset, p.size, text);
        return;
    }
}

int16_t add_score(int16_t score)
{
    return static_cast<int16_t>(score > INT16_MAX - 100 ? INT16_MAX : score + 100);
}

/* The three records reset and the file opened for reading; null with *rc when it cannot be (a
 * missing ZYLHOME reported under who's name). */
DbtuneFilePtr open_reset(const char* who, const char* file, DB_LAYER_STORAGE_CONFIG* layer,
                         DB_LOGFILE_STORAGE_CONFIG* logfile, DB_RASTER_STORAGE_CONFIG* raster,
                         int* rc)
{
    db_layer_storage_config_reset(layer);
    db_logfile_storage_config_reset(logfile);
    db_raster_storage_config_reset(raster);
    *rc = 0;
    DbtuneFilePtr f(db_dbtune_open_file(file, "r", rc));
    if (*rc == -287)
        VXS_print_debug(stderr, "%s EV_zyl_dir Read Error.\n", who);
    return f;
}

} // namespace

int db_dbtune_read_next_param(DBTUNE_LINE* line, FILE* file)
{
    for (;;) {
        const int rc = db_dbtune_read_line(file, line);
        if (rc != 0)
            return rc;
        prepare_line(line);
        if (!line->text.empty())
            return 0;
    }
}

int db_dbtune_read_continuation(std::string* value, DBTUNE_LINE* line, FILE* file)
{
    for (;;) {
        const int rc = db_dbtune_read_next_param(line, file);
        if (rc != 0)
            return rc;
        if (db_dbtune_is_parameter_name(line->word.c_str()) ||
            db_dbtune_istarts(line->word.c_str(), "END"))
            return 0; // the value ends before a parameter or END line
        *value += ' ';
        const Stop stop = copy_text(line->text, 0, true, value);
        *value += ' ';
        if (value->size() > kValueMax + 2)
            return too_long(*line);
        if (stop == Stop::kQuote)
            return db_dbtune_read_next_param(line, file); // closed: the line after the value
    }
}

int db_read_dbtuneFile_paramsForAKeyword(FILE* file, DB_LAYER_STORAGE_CONFIG* layer,
                                         DB_LOGFILE_STORAGE_CONFIG* logfile,
                                         DB_RASTER_STORAGE_CONFIG* raster, int no_list,
                                         const char* keyword, DBTUNE_ROWS* list, DBTUNE_LINE* line)
{
    if (file == nullptr || layer == nullptr || logfile == nullptr || raster == nullptr ||
        keyword == nullptr || line == nullptr || (!no_list && list == nullptr))
        return -65;
    try {
        prepare_line(line);
        if (line->text.empty()) {
            const int rc = db_dbtune_read_next_param(line, file);
            if (rc != 0)
                return rc == -4 ? 0 : rc;
        }
        for (;;) {
            if (db_dbtune_istarts(line->word.c_str(), "END"))
                return 0;
            const DbtuneFileParam* p = db_dbtune_find_param(line->word.c_str());
            Value v;
            if (p != nullptr) {
                size_t e = 0;
                while (e < line->text.size() && !ends_word(line->text[e]))
                    ++e;
                const std::string name = line->text.substr(0, e);
                int rc = read_value(*p, line->text.substr(e), line, file, &v);
                if (rc != 0)
                    return rc;
                const DbClauseKind kind = db_dbtune_param_clause_kind(p->name);
                if (v.taken && kind != DbClauseKind::kNone &&
                    db_storage_clause_check(v.list_text.c_str(), kind) != 0) {
                    VXS_print_debug(stderr,
                                    "dbtune file: the value of %s before line %ld is no "
                                    "storage clause.\n",
                                    name.c_str(), line->number);
                    return -66;
                }
                if (v.taken) {
                    size_t offset = 0;
                    char* record = record_of(*p, keyword, layer, logfile, raster, &offset);
                    if (record != nullptr)
                        store(*p, record, offset, v.list_text, layer);
                    if (!no_list && db_dbtune_rows_append(list, keyword, name, v.list_text) != 0)
                        return -12;
                    layer->score = add_score(layer->score);
                }
            }
            if (v.at_end)
                return 0;
            if (!v.next_loaded) {
                const int rc = db_dbtune_read_next_param(line, file);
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

int db_read_system_tab_storage_file(DB_CONTEXT* /*ctx*/, const char* keyword, const char* file,
                                    DB_LAYER_STORAGE_CONFIG* layer,
                                    DB_LOGFILE_STORAGE_CONFIG* logfile,
                                    DB_RASTER_STORAGE_CONFIG* raster)
{
    if (keyword == nullptr || layer == nullptr || logfile == nullptr || raster == nullptr)
        return -65;
    int rc = 0;
    DbtuneFilePtr f(open_reset("db_copy_dbtune_FileToTable()", file, layer, logfile, raster, &rc));
    if (rc == -287)
        return -287;
    if (!f)
        return rc == -66 ? -66 : -287;
    try {
        DBTUNE_LINE line;
        bool has_next = false;
        rc = db_dbtune_find_keyword(f.get(), keyword, db_dbtune_iequal, &line, &has_next);
        if (rc <= 0 || !has_next)
            return rc;
        rc = db_read_dbtuneFile_paramsForAKeyword(f.get(), layer, logfile, raster, 1, keyword,
                                                  nullptr, &line);
        if (rc != 0)
            VXS_print_debug(stderr, "ERROR: db_read_dbtuneFile_paramsForAKeyword() (ret = %d)\n",
                            rc);
        return rc;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int S_read_default_configKeywordParam(DB_CONTEXT* /*ctx*/, const char* file,
                                      DB_LAYER_STORAGE_CONFIG* layer,
                                      DB_LOGFILE_STORAGE_CONFIG* logfile,
                                      DB_RASTER_STORAGE_CONFIG* raster)
{
    if (layer == nullptr || logfile == nullptr || raster == nullptr)
        return -65;
    int rc = 0;
    DbtuneFilePtr f(
        open_reset("S_read_default_configKeywordParam()", file, layer, logfile, raster, &rc));
    if (rc == -287)
        return -287;
    if (!f) {
        if (rc == -66)
            return -66;
        VXS_print_debug(stderr, "S_read_default_configKeywordParam() Error Opening DBTUNE file.\n");
        VXS_print_debug(stderr, "OPEN DBTUNE\n");
        return -287;
    }
    try {
        return db_dbtune_read_defaults(
            f.get(), db_dbtune_istarts, [&](const char* keyword, DBTUNE_LINE* line) {
                return db_read_dbtuneFile_paramsForAKeyword(f.get(), layer, logfile, raster, 1,
                                                            keyword, nullptr, line);
            });
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

bool db_dbtune_parse_extent_word(const std::string& value, std::string* field)
{
    const std::string w = word_of(value, false);
    if (!db_dbtune_iequal(w.c_str(), "UNLIMITED") && !(std::atof(w.c_str()) > 0))
        return false;
    *field = w;
    return true;
}

int db_dbtune_rows_append(DBTUNE_ROWS* list, const std::string& keyword, const std::string& name,
                          const std::string& value)
{
    try {
        list->rows.push_back(DbtuneRow{keyword, name, value});
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

std::string db_dbtune_escape_value(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '\\':
        case '"':
        case '#':
            out += '\\';
            out += c;
            break;
        default:
            if (is_control(c)) {
                char hexed[8];
                std::snprintf(hexed, sizeof hexed, "\\x%02x", static_cast<unsigned char>(c));
                out += hexed;
            } else {
                out += c;
            }
        }
    }
    return out;
}
