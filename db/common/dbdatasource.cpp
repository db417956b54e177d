/*
 * db/common/dbdatasource.cpp
 *    The data source read into libpq connection settings.
 */
#include "db/common/dbdatasource.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstring>

namespace {

/* libpq keywords a data-source text may set: they choose the server, never the login. */
const char* const kDataSourceKeywords[] = {
    "host",
    "hostaddr",
    "port",
    "dbname",
    "service",
    "connect_timeout",
    "sslmode",
    "target_session_attrs",
    "keepalives",
    "keepalives_idle",
    "keepalives_interval",
    "keepalives_count",
    "tcp_user_timeout",
};

} // namespace

bool db_data_source_keyword_allowed(const char* keyword)
{
    for (const char* k : kDataSourceKeywords)
        if (std::strcmp(k, keyword) == 0)
            return true;
    return false;
}

bool db_data_source_settings(const char* text, DbConnectParams* params, std::string* fault)
{
    if (text == nullptr || *text == '\0')
        return true;
    if (std::strchr(text, '=') == nullptr && std::strstr(text, "://") == nullptr) {
        params->keywords.push_back("host"); /* a plain name names the server's host */
        params->values.push_back(text);
        return true;
    }
    char* errmsg = nullptr;
    PQconninfoOption* options = PQconninfoParse(text, &errmsg);
    if (options == nullptr) {
        *fault = errmsg != nullptr ? errmsg : "the data source cannot be read";
        PQfreemem(errmsg);
        return false;
    }
    bool ok = true;
    for (PQconninfoOption* o = options; o->keyword != nullptr && ok; ++o) {
        if (o->val == nullptr)
            continue;
        if (!db_data_source_keyword_allowed(o->keyword)) {
            char msg[160];
            std::snprintf(msg, sizeof msg, "the data source may not set \"%s\"", o->keyword);
            *fault = msg;
            ok = false;
        } else {
            params->keywords.push_back(o->keyword);
            params->values.push_back(o->val);
        }
    }
    PQconninfoFree(options);
    return ok;
}
