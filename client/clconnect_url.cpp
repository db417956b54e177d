/*
 * client/clconnect_url.cpp
 *    "zyl:" instance strings: the one parser that the connection road and the administration
 *    calls share, and VXS_parse_url_string, its administrative form.
 *
 * INTERFACE ROUTINES
 *    clconnect_parse_instance, clconnect_put_items, clconnect_connection_rules,
 *    VXS_parse_url_string
 *
 * NOTES
 *    zyl:[/...]<word>[:<rest>]. A DBMS word (access, db2, informix, jet, oracle, sqlserver,
 *    sybase, oracle80) makes a direct-connect string, whose rest is "<database>[;items]" for
 *    the words of the rules; any other word is a server, whose rest is
 *    "<instance>[/<database>][;items]". A trailing "/" of the database is dropped.
 */
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "client/clconnect.h"
#include "vx_codes.h"
#include "vx_instance.h"

namespace {

constexpr size_t kDirectRestMax = 510, kListenerRestMax = 512;

bool is_dbms_word(const std::string& w)
{
    for (const char* d :
         {"access", "db2", "informix", "jet", "oracle", "sqlserver", "sybase", "oracle80"})
        if (strcasecmp(w.c_str(), d) == 0)
            return true;
    return false;
}

bool refused_item(const std::string& item)
{
    const std::string name = item.substr(0, item.find('='));
    return name == "ZYLHOME" || name == "PATH" || name.rfind("LD_", 0) == 0;
}

void strip_trailing_slash(std::string* s)
{
    if (!s->empty() && s->back() == '/')
        s->pop_back();
}

int32_t take_items(const std::string& rest, int32_t limit, std::vector<std::string>* items)
{
    size_t at = 0;
    while (at < rest.size()) {
        size_t end = rest.find(';', at);
        if (end == std::string::npos)
            end = rest.size();
        std::string item = rest.substr(at, end - at);
        at = end + 1;
        if (item.empty())
            continue;
        if (static_cast<int32_t>(items->size()) >= limit || refused_item(item))
            return VX_INVALID_PARAM_VALUE;
        items->push_back(std::move(item));
    }
    return 0;
}

int32_t take_database_and_items(const std::string& rest, int32_t limit, ClconnectInstance* out)
{
    const size_t semi = rest.find(';');
    out->database = rest.substr(0, semi);
    strip_trailing_slash(&out->database);
    return semi == std::string::npos ? 0 : take_items(rest.substr(semi + 1), limit, &out->items);
}

bool reads_rest(const ClconnectRules& rules, const std::string& word)
{
    return std::any_of(rules.rest_words.begin(), rules.rest_words.end(),
                       [&](const char* w) { return strcasecmp(word.c_str(), w) == 0; });
}

const ClconnectRules& admin_rules()
{
    static const ClconnectRules rules{{"oracle", "sqlserver"}, 10, 10};
    return rules;
}

int32_t copy_part(const std::string& text, char* out, size_t size)
{
    if (out == nullptr)
        return 0;
    if (text.size() >= size)
        return VX_INVALID_PARAM_VALUE;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

void clear_outputs(char* dbms, char* server, char* instance, char* database, int32_t* count,
                   char*** items, int32_t* direct)
{
    for (char* s : {dbms, server, instance, database})
        if (s != nullptr)
            s[0] = '\0';
    if (count != nullptr)
        *count = 0;
    if (items != nullptr)
        *items = nullptr;
    if (direct != nullptr)
        *direct = 0;
}

int32_t hand_out_items(const std::vector<std::string>& list, int32_t* count, char*** items)
{
    if (list.empty() || items == nullptr)
        return 0;
    auto** out = static_cast<char**>(std::calloc(list.size(), sizeof(char*)));
    if (out == nullptr)
        return VX_OUT_OF_CLMEM;
    for (size_t i = 0; i < list.size(); ++i) {
        if ((out[i] = strdup(list[i].c_str())) == nullptr) {
            VXS_free_url_items(static_cast<int32_t>(i), out);
            return VX_OUT_OF_CLMEM;
        }
    }
    *items = out;
    if (count != nullptr)
        *count = static_cast<int32_t>(list.size());
    return 0;
}

} // namespace

const ClconnectRules& clconnect_connection_rules()
{
    static const ClconnectRules rules{{"oracle", "sqlserver", "oracle80", "informix", "db2"},
                                      20, 10};
    return rules;
}

int32_t clconnect_parse_instance(const char* text, const ClconnectRules& rules,
                                 ClconnectInstance* out)
{
    out->given = true;
    std::string s(text + 4);
    s.erase(0, std::min(s.find_first_not_of('/'), s.size()));
    const size_t colon = s.find(':');
    const std::string word = s.substr(0, colon);
    if (word.empty())
        return VX_INVALID_PARAM_VALUE;
    out->direct = is_dbms_word(word);
    if (out->direct)
        out->dbms = word;
    else
        out->server = word;
    if (colon == std::string::npos || colon + 1 >= s.size())
        return 0;
    const std::string rest = s.substr(colon + 1);
    if (out->direct) {
        if (!reads_rest(rules, word))
            return 0;
        if (rest.size() >= kDirectRestMax)
            return VX_INVALID_FILE_PATH;
        return take_database_and_items(rest, rules.direct_items, out);
    }
    const size_t slash = rest.find('/');
    const size_t semi = rest.find(';');
    const size_t end = std::min(slash, semi);
    out->instance = rest.substr(0, end);
    if (end == std::string::npos)
        return 0;
    if (end == slash) {
        const std::string after = rest.substr(slash + 1);
        if (after.size() >= kListenerRestMax)
            return VX_INVALID_FILE_PATH;
        return take_database_and_items(after, rules.listener_items, out);
    }
    return take_items(rest.substr(semi + 1), rules.listener_items, &out->items);
}

void clconnect_put_items(const std::vector<std::string>& items)
{
    for (const std::string& item : items) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos && eq > 0)
            setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
    }
}

int32_t VXS_parse_url_string(const char* text, char* dbms, char* server, char* instance,
                             char* database, int32_t* item_count, char*** items,
                             int32_t* direct, int32_t put_into_environment)
{
    clear_outputs(dbms, server, instance, database, item_count, items, direct);
    if (text == nullptr || text[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    if (strncasecmp(text, "zyl:", 4) != 0)
        return copy_part(text, instance, VXS_URL_PART_SIZE);
    ClconnectInstance parsed;
    int32_t rc = clconnect_parse_instance(text, admin_rules(), &parsed);
    if (rc != 0)
        return rc;
    if (parsed.direct && !reads_rest(admin_rules(), parsed.dbms)) {
        // Direct words without a database part name a server in this form.
        parsed.direct = false;
        parsed.server = parsed.dbms;
        parsed.dbms.clear();
    } else if (parsed.direct && !parsed.database.empty()) {
        parsed.database = "\"" + parsed.database + "\"";
    }
    if ((rc = copy_part(parsed.dbms, dbms, VXS_URL_PART_SIZE)) != 0 ||
        (rc = copy_part(parsed.server, server, VXS_URL_PART_SIZE)) != 0 ||
        (rc = copy_part(parsed.instance, instance, VXS_URL_PART_SIZE)) != 0 ||
        (rc = copy_part(parsed.database, database, VXS_URL_DATABASE_SIZE)) != 0)
        return rc;
    if (direct != nullptr)
        *direct = parsed.direct ? 1 : 0;
    if ((rc = hand_out_items(parsed.items, item_count, items)) != 0)
        return rc;
    if (put_into_environment != 0)
        clconnect_put_items(parsed.items);
    return 0;
}

void VXS_free_url_items(int32_t count, char** items)
{
    if (items == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        std::free(items[i]);
    std::free(items);
}
