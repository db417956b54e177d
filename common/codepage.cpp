/*
 * common/codepage.cpp
 *    Code pages of clients and of the system, the code-page files under ZYLHOME, the conversion
 *    handle with its byte tables and converters, and the lead-byte test.
 *
 * INTERFACE ROUTINES
 *    CODEPAGE_get              - the system's ANSI or OEM code page
 *    CODEPAGE_svrcpginit       - a server's conversion handle for a client's code-page name
 *    CODEPAGE_portmgrcpginit   - the listener's handle (native-to-client table only)
 *    CODEPAGE_tocpg            - native to client, in place
 *    CODEPAGE_tonative         - client to native, in place
 *    CODEPAGE_isleadbyte       - does a byte begin a multibyte character?
 *    CODEPAGE_dbms_name        - the name a DBMS kind knows a code page by
 *
 * NOTES
 *    The system code page is the code set of the environment's locale (nl_langinfo(CODESET) of
 *    LC_ALL, LC_CTYPE or LANG; the code-set part of that text when the locale is not installed)
 *    mapped to the Windows code-page number it corresponds to; an ANSI page asked for as OEM
 *    gives its console partner (1252 -> 850, 1251 -> 866, ...). UTF-8 is code page 65001 (id 47)
 *    for both; any other code set without such a number takes the fallbacks "1252" (ANSI) and
 *    "437" (OEM).
 *
 *    A conversion is set up only where it can be done: byte tables when the native code page is
 *    single-byte, the arithmetic or iconv converters for the pairs sjis/jpn_euc and
 *    big5/tw_euc, and iconv between UTF-8 and any other listed code page (texts of a UTF-8 client
 *    on a UTF-8 system pass unchanged). Any other pair that the rules would convert (a multibyte
 *    native code page with a single-byte client) is left unconverted rather than mangled. For a
 *    UTF-8 pair the first word of each byte table holds the id of the other side's code page.
 *
 *    A byte table from code page A to code page B indexes B's file by UCS-2 value in a
 *    temporary hash file (common/htopen.h) made with mkstemp, then looks up each of A's values;
 *    a value that B lacks maps to "?".
 */
#include "common/codepage.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <initializer_list>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/htclose.h"
#include "common/htopen.h"
#include "common/htsearch.h"

namespace {

constexpr int32_t no_codepage_directory = -1007;
constexpr int32_t no_codepage_conversion = -1006;
constexpr int32_t out_of_memory = -999;
constexpr int list_words = 7;
constexpr size_t max_list_bytes = 1 << 20;

constexpr std::array<const char*, 46> canonical_names = {
    "big5",   "tw_euc", "zh",   "sjis", "jpn_euc", "ko",   "88591", "88592", "88593", "88594",
    "88595",  "88596",  "88597", "88598", "88599",  "885910", "885913", "885915", "roman8", "437",
    "850",    "851",    "852",  "855",  "857",     "860",  "861",   "862",   "863",   "864",
    "865",    "866",    "869",  "708",  "720",     "737",  "775",   "1250",  "1251",  "1252",
    "1253",   "1254",   "1255", "1256", "1257",    "1258"};

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

int32_t kind_of(int32_t id)
{
    if (id == CODEPAGE_ID_TW_EUC) {
        return CODEPAGE_EUC_TW;
    }
    return id <= CODEPAGE_ID_KO || id == 47 ? CODEPAGE_MULTIBYTE : CODEPAGE_SINGLE_BYTE;
}

constexpr int32_t utf8_id = 47;
constexpr const char* utf8_name = "65001";

int32_t id_of(std::string_view name)
{
    if (name == utf8_name) {
        return utf8_id;
    }
    for (size_t i = 0; i < canonical_names.size(); ++i) {
        if (name == canonical_names[i]) {
            return static_cast<int32_t>(i + 1);
        }
    }
    return name == "th" ? CODEPAGE_ID_TH : 0;
}

CODEPAGE make_codepage(int32_t id, std::string_view name)
{
    CODEPAGE cp{};
    cp.id = id;
    cp.kind = kind_of(id);
    const size_t n = std::min(name.size(), sizeof cp.name - 1);
    std::memcpy(cp.name, name.data(), n);
    return cp;
}

CODEPAGE codepage_of_id(int32_t id)
{
    if (id == CODEPAGE_ID_TH) {
        return make_codepage(id, "th");
    }
    if (id == utf8_id) {
        return make_codepage(id, utf8_name);
    }
    return make_codepage(id, canonical_names[static_cast<size_t>(id - 1)]);
}

// ---- The system code page -------------------------------------------------------------------

// The locale text of the environment, as setlocale(LC_CTYPE, "") would choose it.
std::string environment_locale()
{
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            return v;
        }
    }
    return "C";
}

// The code set of the environment's locale, from the installed locale or its name.
std::string environment_code_set()
{
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (loc != static_cast<locale_t>(nullptr)) {
        std::string set = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
        return set;
    }
    std::string text = environment_locale();
    const size_t dot = text.find('.');
    if (dot == std::string::npos) {
        return "";
    }
    text = text.substr(dot + 1);
    return text.substr(0, text.find('@'));
}

std::string normalised(std::string_view code_set)
{
    std::string out;
    for (char c : code_set) {
        if (c == '-' || c == '_') {
            continue;
        }
        out += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    return out;
}

// The Windows code-page number of a code set, 0 when it has none.
int code_set_number(std::string_view code_set)
{
    const std::string s = normalised(code_set);
    struct Alias {
        const char* name;
        int number;
    };
    static constexpr Alias aliases[] = {
        {"ISO88591", 1252},  {"LATIN1", 1252},     {"SHIFTJIS", 932},  {"SJIS", 932},
        {"WINDOWS31J", 932}, {"MSKANJI", 932},     {"BIG5", 950},      {"GBK", 936},
        {"GB2312", 936},     {"EUCCN", 936},       {"EUCKR", 949},     {"UHC", 949},
        {"TIS620", 874},     {"ISO885911", 874},   {"ASMO708", 708},
        {"UTF8", 65001},
    };
    for (const Alias& a : aliases) {
        if (s == a.name) {
            return a.number;
        }
    }
    for (const char* prefix : {"WINDOWS", "CP", "IBM"}) {
        const size_t n = std::strlen(prefix);
        if (s.size() > n && s.compare(0, n, prefix) == 0 &&
            s.find_first_not_of("0123456789", n) == std::string::npos && s.size() - n <= 4) {
            return std::atoi(s.c_str() + n);
        }
    }
    return 0;
}

bool is_oem_number(int n)
{
    static constexpr int oem[] = {437, 708, 720, 737, 775, 850, 851, 852, 855, 857,
                                  860, 861, 862, 863, 864, 865, 866, 869};
    for (int o : oem) {
        if (o == n) {
            return true;
        }
    }
    return false;
}

// The console (OEM) code page that goes with an ANSI code page.
int oem_partner(int ansi)
{
    switch (ansi) {
    case 1250: return 852;
    case 1251: return 866;
    case 1252: return 850;
    case 1253: return 737;
    case 1254: return 857;
    case 1255: return 862;
    case 1256: return 720;
    case 1257: return 775;
    default: return ansi;  // 874, 932, 936, 949, 950 serve both; others fall back below
    }
}

int32_t far_east_id(int number)
{
    switch (number) {
    case 874: return CODEPAGE_ID_TH;
    case 932: return CODEPAGE_ID_SJIS;
    case 936: return CODEPAGE_ID_ZH;
    case 949: return CODEPAGE_ID_KO;
    case 950: return CODEPAGE_ID_BIG5;
    default: return 0;
    }
}

int32_t oem_codepage_id(int number)
{
    if (number == 65001) {
        return utf8_id;
    }
    if (const int32_t id = far_east_id(number); id != 0) {
        return id;
    }
    const int n = is_oem_number(number) ? number : oem_partner(number);
    return is_oem_number(n) ? id_of(std::to_string(n)) : id_of("437");
}

int32_t ansi_codepage_id(int number)
{
    if (number == 65001) {
        return utf8_id;
    }
    if (const int32_t id = far_east_id(number); id != 0) {
        return id;
    }
    if (number >= 1250 && number <= 1258) {
        return id_of(std::to_string(number));
    }
    return CODEPAGE_ID_1252;
}

// ---- The code-page files --------------------------------------------------------------------

using ListEntry = std::array<std::string, list_words>;

bool codepage_path(const char* file, std::string* path)
{
    const char* home = std::getenv("ZYLHOME");
    if (home == nullptr || *home == '\0') {
        return false;
    }
    *path = std::string(home) + "/locale/codepage/" + file;
    return true;
}

// Reads the white-space separated words of a file; false (errno set) when it cannot be opened
// or read, or is larger than any code-page file.
bool read_words(const std::string& path, std::vector<std::string>* words)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        return false;
    }
    std::string word;
    size_t bytes = 0;
    for (int c = std::fgetc(f.get());; c = std::fgetc(f.get())) {
        if (c == EOF || std::isspace(c)) {
            if (!word.empty()) {
                words->push_back(std::move(word));
                word.clear();
            }
            if (c == EOF) {
                break;
            }
        } else {
            word += static_cast<char>(c);
        }
        if (++bytes > max_list_bytes) {
            errno = EFBIG;
            return false;
        }
    }
    return std::ferror(f.get()) == 0;
}

// The code-page list; false when ZYLHOME is unset or the file cannot be read.
bool read_codepage_list(std::vector<ListEntry>* entries)
{
    std::string path;
    if (!codepage_path("codepage.txt", &path)) {
        return false;
    }
    std::vector<std::string> words;
    if (!read_words(path, &words)) {
        std::perror("OPEN");
        return false;
    }
    for (size_t i = 0; i + list_words <= words.size(); i += list_words) {
        ListEntry e;
        for (int w = 0; w < list_words; ++w) {
            e[w] = std::move(words[i + w]);
        }
        entries->push_back(std::move(e));
    }
    return true;
}

bool is_hex(std::string_view s)
{
    return !s.empty() && s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

struct TableEntry {
    char ucs[5];  // four hexadecimal digits, lower case
    int code;     // 0x80 .. 0xFF
};

// The 128 entries of a single-byte code page's file; false when it cannot be read or is
// malformed.
bool read_codepage_table(const char* name, std::vector<TableEntry>* table)
{
    std::string path;
    std::vector<std::string> words;
    if (!codepage_path((std::string(name) + ".txt").c_str(), &path)) {
        return false;
    }
    if (!read_words(path, &words)) {
        std::perror("OPEN");
        return false;
    }
    if (words.size() < 256) {
        return false;
    }
    for (size_t i = 0; i < 128; ++i) {
        const std::string code = words[2 * i].substr(0, 2);
        const std::string ucs = words[2 * i + 1].substr(0, 4);
        if (code.size() != 2 || !is_hex(code) || ucs.size() != 4 || !is_hex(ucs)) {
            return false;
        }
        TableEntry e{};
        for (int k = 0; k < 4; ++k) {
            e.ucs[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(ucs[k])));
        }
        e.code = static_cast<int>(std::strtol(code.c_str(), nullptr, 16));
        if (e.code < 0x80) {
            return false;  // a table never maps to ASCII or to the terminator
        }
        table->push_back(e);
    }
    return true;
}

std::string temporary_directory()
{
    for (const char* var : {"TEMP", "TMPDIR"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            return v;
        }
    }
    return "/tmp";
}

struct HtClose {
    void operator()(HTABLE* t) const noexcept { htclose(t); }
};

// Fills table[i] with code page B's byte for code page A's byte 0x80 + i ("?" when B lacks it).
bool build_table(const CODEPAGE& a, const CODEPAGE& b, int32_t* table)
{
    std::vector<TableEntry> b_entries;
    if (!read_codepage_table(b.name, &b_entries)) {
        return false;
    }
    std::unique_ptr<HTABLE, HtClose> index(
        htopen_temporary(temporary_directory().c_str(), 0, 4, 6, 180));
    if (!index) {
        return false;
    }
    for (const TableEntry& e : b_entries) {
        char code[3];
        std::snprintf(code, sizeof code, "%02x", e.code);
        char rec[6];
        std::memcpy(rec, e.ucs, 4);
        std::memcpy(rec + 4, code, 2);
        if (htsearch(index.get(), rec, HT_INSERT) < 0) {
            return false;  // 0 (a value B gives twice) keeps B's first byte for it
        }
    }
    std::vector<TableEntry> a_entries;
    if (!read_codepage_table(a.name, &a_entries)) {
        return false;
    }
    for (size_t i = 0; i < 128; ++i) {
        char rec[6] = {};
        std::memcpy(rec, a_entries[i].ucs, 4);
        const int32_t found = htsearch(index.get(), rec, HT_FETCH);
        if (found < 0) {
            return false;
        }
        table[i] = found > 0 ? static_cast<int32_t>(std::strtol(std::string(rec + 4, 2).c_str(),
                                                                nullptr, 16))
                             : '?';
    }
    return true;
}

// ---- Converters -----------------------------------------------------------------------------

size_t text_length(const char* text, int32_t size)
{
    return size > 0 ? strnlen(text, static_cast<size_t>(size)) : 0;
}

int32_t convert_by_table(char* text, int32_t size, const int32_t* table)
{
    const size_t n = text_length(text, size);
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            text[i] = static_cast<char>(table[b - 0x80]);
        }
    }
    return 0;
}

// Rewrites text (capacity size bytes) with the output of `convert`, which appends to a string
// from the original bytes; the result is cut where a character would not fit.
template <typename Convert>
int32_t rewrite(char* text, int32_t size, Convert convert)
{
    if (size <= 0) {
        return 0;
    }
    try {
        const std::string in(text, text_length(text, size));
        std::string out;
        convert(in, static_cast<size_t>(size - 1), &out);
        std::memcpy(text, out.data(), out.size());
        text[out.size()] = '\0';
        return 0;
    } catch (const std::bad_alloc&) {
        return out_of_memory;
    }
}

bool append_if_fits(std::string* out, size_t limit, std::initializer_list<unsigned char> bytes)
{
    if (out->size() + bytes.size() > limit) {
        return false;
    }
    for (unsigned char b : bytes) {
        *out += static_cast<char>(b);
    }
    return true;
}

int32_t sjis_to_eucjp(char* text, int32_t size, const int32_t*)
{
    return rewrite(text, size, [](const std::string& in, size_t limit, std::string* out) {
        for (size_t i = 0; i < in.size(); ++i) {
            const auto s1 = static_cast<unsigned char>(in[i]);
            const bool lead = (s1 >= 0x81 && s1 <= 0x9f) || (s1 >= 0xe0 && s1 <= 0xea);
            if (lead && i + 1 < in.size()) {
                const auto s2 = static_cast<unsigned char>(in[++i]);
                const int adjust = s2 < 0x9f ? 1 : 0;
                const int row_offset = s1 < 0xa0 ? 0x70 : 0xb0;
                const int cell_offset = adjust ? (s2 > 0x7f ? 0x20 : 0x1f) : 0x7e;
                const int j1 = ((s1 - row_offset) << 1) - adjust;
                const int j2 = s2 - cell_offset;
                if (!append_if_fits(out, limit, {static_cast<unsigned char>(j1 | 0x80),
                                                 static_cast<unsigned char>(j2 | 0x80)})) {
                    return;
                }
            } else if (s1 >= 0xa0 && s1 <= 0xdf) {
                if (!append_if_fits(out, limit, {0x8e, s1})) {
                    return;
                }
            } else if (!append_if_fits(out, limit, {s1})) {
                return;
            }
        }
    });
}

int32_t eucjp_to_sjis(char* text, int32_t size, const int32_t*)
{
    return rewrite(text, size, [](const std::string& in, size_t limit, std::string* out) {
        for (size_t i = 0; i < in.size(); ++i) {
            const auto e1 = static_cast<unsigned char>(in[i]);
            if (e1 == 0x8e && i + 1 < in.size()) {
                append_if_fits(out, limit, {static_cast<unsigned char>(in[++i])});
            } else if (e1 >= 0xa1 && e1 <= 0xf4 && i + 1 < in.size()) {
                const int j1 = e1 & 0x7f;
                const int j2 = static_cast<unsigned char>(in[++i]) & 0x7f;
                const int s1 = ((j1 + 1) >> 1) + (j1 <= 0x5e ? 0x70 : 0xb0);
                const int s2 = j2 + ((j1 & 1) != 0 ? (j2 < 0x60 ? 0x1f : 0x20) : 0x7e);
                append_if_fits(out, limit,
                               {static_cast<unsigned char>(s1), static_cast<unsigned char>(s2)});
            } else {
                append_if_fits(out, limit, {e1});
            }
        }
    });
}

struct IconvCloser {
    iconv_t cd;
    ~IconvCloser()
    {
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd);
        }
    }
};

constexpr uint32_t replacement_character = 0xfffd;

// Decodes in (code set `from`) into at most max_chars characters; undecodable bytes give U+FFFD.
bool decode(const char* from, const std::string& in, size_t max_chars, std::vector<uint32_t>* wide)
{
    IconvCloser cd{iconv_open("UCS-4LE", from)};
    if (cd.cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    while (src_left > 0 && wide->size() < max_chars) {
        uint32_t ch = 0;
        char* dst = reinterpret_cast<char*>(&ch);
        size_t dst_left = sizeof ch;
        if (iconv(cd.cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) &&
            dst_left == sizeof ch) {
            if (errno == E2BIG) {
                break;  // cannot happen with room for one character
            }
            wide->push_back(replacement_character);
            if (errno == EINVAL) {
                break;  // a character cut off at the end
            }
            ++src;  // EILSEQ: skip the byte that cannot begin a character
            --src_left;
            continue;
        }
        if (dst_left == 0) {
            wide->push_back(ch);
        }
    }
    return true;
}

// Encodes the characters into code set `to`, at most limit bytes; a character the target lacks
// becomes "?".
bool encode(const char* to, const std::vector<uint32_t>& wide, size_t limit, std::string* out)
{
    IconvCloser cd{iconv_open(to, "UCS-4LE")};
    if (cd.cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    for (uint32_t ch : wide) {
        char buffer[16];
        char* src = reinterpret_cast<char*>(&ch);
        size_t src_left = sizeof ch;
        char* dst = buffer;
        size_t dst_left = sizeof buffer;
        const bool ok = iconv(cd.cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1);
        const std::string_view bytes =
            ok ? std::string_view(buffer, sizeof buffer - dst_left) : std::string_view("?");
        if (out->size() + bytes.size() > limit) {
            break;
        }
        out->append(bytes);
    }
    return true;
}

int32_t convert_through_iconv(char* text, int32_t size, const char* from, const char* to)
{
    bool ok = true;
    const int32_t rc = rewrite(text, size, [&](const std::string& in, size_t limit,
                                               std::string* out) {
        std::vector<uint32_t> wide;
        ok = decode(from, in, limit, &wide) && encode(to, wide, limit, out);
        if (!ok) {
            *out = in;  // no converter available: leave the text as it was
        }
    });
    return rc != 0 ? rc : (ok ? 0 : no_codepage_conversion);
}

int32_t big5_to_euctw(char* text, int32_t size, const int32_t*)
{
    return convert_through_iconv(text, size, "BIG5", "EUC-TW");
}

int32_t euctw_to_big5(char* text, int32_t size, const int32_t*)
{
    return convert_through_iconv(text, size, "EUC-TW", "BIG5");
}

// iconv's name of a listed code page.
std::string iconv_name(int32_t id)
{
    static const struct {
        int32_t id;
        const char* name;
    } special[] = {{CODEPAGE_ID_BIG5, "BIG5"}, {CODEPAGE_ID_TW_EUC, "EUC-TW"},
                   {CODEPAGE_ID_ZH, "GBK"},     {CODEPAGE_ID_SJIS, "SHIFT_JIS"},
                   {CODEPAGE_ID_JPN_EUC, "EUC-JP"}, {CODEPAGE_ID_KO, "CP949"},
                   {CODEPAGE_ID_TH, "TIS-620"}, {utf8_id, "UTF-8"}};
    for (const auto& e : special) {
        if (e.id == id) {
            return e.name;
        }
    }
    const std::string name = codepage_of_id(id).name;
    if (name == "roman8") {
        return "HP-ROMAN8";
    }
    if (name.rfind("8859", 0) == 0) {
        return "ISO-8859-" + name.substr(4);
    }
    return "CP" + name;
}

int32_t from_utf8(char* text, int32_t size, const int32_t* table)
{
    return convert_through_iconv(text, size, "UTF-8", iconv_name(table[0]).c_str());
}

int32_t to_utf8(char* text, int32_t size, const int32_t* table)
{
    return convert_through_iconv(text, size, iconv_name(table[0]).c_str(), "UTF-8");
}

// ---- Set-up ---------------------------------------------------------------------------------

bool pair_converts(int32_t client, int32_t native)
{
    if (client == 0 || client == native || client == CODEPAGE_ID_ZH || client == CODEPAGE_ID_KO) {
        return false;
    }
    if (client == utf8_id || native == utf8_id) {
        return true; // through iconv (the pair is not equal here)
    }
    if ((client == CODEPAGE_ID_88591 && native == CODEPAGE_ID_1252) ||
        (client == CODEPAGE_ID_1252 && native == CODEPAGE_ID_88591)) {
        return false;
    }
    switch (client) {
    case CODEPAGE_ID_BIG5: return native == CODEPAGE_ID_TW_EUC;
    case CODEPAGE_ID_TW_EUC: return native == CODEPAGE_ID_BIG5;
    case CODEPAGE_ID_SJIS: return native == CODEPAGE_ID_JPN_EUC;
    case CODEPAGE_ID_JPN_EUC: return native == CODEPAGE_ID_SJIS;
    default: break;
    }
    // A single-byte client converts through byte tables, which need a single-byte native page.
    return kind_of(native) == CODEPAGE_SINGLE_BYTE;
}

// The steps both set-ups share: the client's code page and whether the pair converts.
int32_t set_up_client(const char* locale, int32_t column, CODEPAGE_HANDLE* h)
{
    std::string_view name = locale;
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        name = name.substr(dot + 1);
    }
    std::vector<ListEntry> entries;
    if (!read_codepage_list(&entries)) {
        return no_codepage_directory;
    }
    // The DBMS's own name of the code page, else its canonical name (what a client of this
    // system announces from its locale).
    h->client = make_codepage(0, name);
    const ListEntry* found = nullptr;
    for (const ListEntry& e : entries) {
        if (equal_ignoring_case(e[static_cast<size_t>(column)], name)) {
            found = &e;
            break;
        }
        if (found == nullptr && equal_ignoring_case(e[0], name)) {
            found = &e;
        }
    }
    if (found != nullptr) {
        h->client = make_codepage(id_of((*found)[0]), (*found)[0]);
    }
    h->convert = pair_converts(h->client.id, h->native.id) ? 1 : 0;
    return 0;
}

void choose_converters(CODEPAGE_HANDLE* h)
{
    switch (h->native.id) {
    case CODEPAGE_ID_BIG5:
        h->tocpg = big5_to_euctw;
        h->tonative = euctw_to_big5;
        break;
    case CODEPAGE_ID_TW_EUC:
        h->tocpg = euctw_to_big5;
        h->tonative = big5_to_euctw;
        break;
    case CODEPAGE_ID_SJIS:
        h->tocpg = sjis_to_eucjp;
        h->tonative = eucjp_to_sjis;
        break;
    case CODEPAGE_ID_JPN_EUC:
        h->tocpg = eucjp_to_sjis;
        h->tonative = sjis_to_eucjp;
        break;
    default:
        h->tocpg = convert_by_table;
        h->tonative = convert_by_table;
        break;
    }
}

void reset_after_native(CODEPAGE_HANDLE* h)
{
    const CODEPAGE native = h->native;
    std::memset(h, 0, sizeof *h);
    h->native = native;
}

int32_t set_up(const char* locale, int32_t column, CODEPAGE_HANDLE* h, bool both_tables)
{
    if (locale == nullptr || h == nullptr) {
        return -65;
    }
    reset_after_native(h);
    if (column < 1 || column >= list_words) {
        return -66;
    }
    try {
        if (const int32_t rc = set_up_client(locale, column, h); rc != 0) {
            return rc;
        }
        if (h->convert == 0) {
            return 0;
        }
        if (h->native.id == utf8_id || h->client.id == utf8_id) {
            const bool native_utf8 = h->native.id == utf8_id;
            h->to_client[0] = native_utf8 ? h->client.id : h->native.id;
            h->to_native[0] = h->to_client[0];
            h->tocpg = native_utf8 ? from_utf8 : to_utf8;
            h->tonative = native_utf8 ? to_utf8 : from_utf8;
            return 0;
        }
        if (h->native.kind == CODEPAGE_SINGLE_BYTE) {
            const bool built = build_table(h->native, h->client, h->to_client) &&
                               (!both_tables || build_table(h->client, h->native, h->to_native));
            if (!built) {
                h->convert = 0;
                return no_codepage_conversion;
            }
            if (!both_tables) {
                for (int32_t& v : h->to_native) {
                    v = '?';
                }
            }
        }
        choose_converters(h);
        return 0;
    } catch (const std::bad_alloc&) {
        h->convert = 0;
        return no_codepage_conversion;
    }
}

int32_t convert_text(char* text, int32_t size, const CODEPAGE_HANDLE* h, bool to_client)
{
    if (text == nullptr || h == nullptr) {
        return -65;
    }
    const CODEPAGE_CONVERTER convert = to_client ? h->tocpg : h->tonative;
    if (h->convert == 0 || convert == nullptr) {
        return 0;
    }
    return convert(text, size, to_client ? h->to_client : h->to_native);
}

}  // namespace

int32_t CODEPAGE_get(CODEPAGE* codepage, int32_t ansi)
{
    if (codepage == nullptr) {
        return -65;
    }
    try {
        const int number = code_set_number(environment_code_set());
        *codepage = codepage_of_id(ansi != 0 ? ansi_codepage_id(number) : oem_codepage_id(number));
    } catch (const std::bad_alloc&) {
        *codepage = codepage_of_id(ansi != 0 ? CODEPAGE_ID_1252 : id_of("437"));
    }
    return 0;
}

int32_t CODEPAGE_svrcpginit(const char* locale, CODEPAGE native, int32_t column,
                            CODEPAGE_HANDLE* handle)
{
    if (handle == nullptr) {
        return -65;
    }
    handle->native = native;
    return set_up(locale, column, handle, true);
}

int32_t CODEPAGE_portmgrcpginit(const char* locale, int32_t column, CODEPAGE_HANDLE* handle)
{
    return set_up(locale, column, handle, false);
}

int32_t CODEPAGE_tocpg(char* text, int32_t size, const CODEPAGE_HANDLE* handle)
{
    return convert_text(text, size, handle, true);
}

int32_t CODEPAGE_tonative(char* text, int32_t size, const CODEPAGE_HANDLE* handle)
{
    return convert_text(text, size, handle, false);
}

int32_t CODEPAGE_isleadbyte(const CODEPAGE* codepage, int32_t byte, int32_t next)
{
    if (codepage == nullptr || byte < 0x80 || codepage->kind == CODEPAGE_SINGLE_BYTE) {
        return 0;
    }
    if (codepage->kind == CODEPAGE_EUC_TW) {
        return byte == 0x8e && (next == 0xa2 || next == 0xae) ? 2 : 1;
    }
    if (codepage->id == CODEPAGE_ID_SJIS && byte >= 0xa0 && byte <= 0xdf) {
        return 0;
    }
    return 1;
}

int32_t CODEPAGE_dbms_name(const CODEPAGE* codepage, int32_t column, char* name, int32_t size)
{
    if (codepage == nullptr || name == nullptr) {
        return -65;
    }
    if (column < 0 || column >= list_words || size <= 0) {
        return -66;
    }
    try {
        std::vector<ListEntry> entries;
        if (!read_codepage_list(&entries)) {
            return no_codepage_directory;
        }
        for (const ListEntry& e : entries) {
            if (!equal_ignoring_case(e[0], codepage->name)) {
                continue;
            }
            const std::string& word = e[static_cast<size_t>(column)];
            if (word == "-" || word.size() >= static_cast<size_t>(size)) {
                return -66;
            }
            std::memcpy(name, word.c_str(), word.size() + 1);
            return 0;
        }
        return -66;
    } catch (const std::bad_alloc&) {
        return out_of_memory;
    }
}
