/*
 * tests/support/pgtest_env.cpp
 *    Reads the private cluster's settings file and hands its values to the tests.
 */
#include "support/pgtest_env.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace zyltest {
namespace {

// Loads a KEY=VALUE file into the process environment, then builds one PgSettings from that
// environment, so a variable set beforehand beats the file. pg_settings runs both steps on its
// first use, and instance_role and upper_database derive their names from its result. The order of
// kPgKeys matters, because pg_settings picks the entries by index.
const char* const kPgKeys[] = {"PGHOST", "PGPORT", "PGUSER", "PGPASSWORD", "PGDATABASE"};

std::string trim(const std::string& s)
{
    // \r is in the set because getline removes just the \n of a CRLF line.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::string unquote(const std::string& v)
{
    // The size check keeps a lone quote, which is front and back at once, as it stands.
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'')
        return v.substr(1, v.size() - 2);
    return v;
}

std::string required_env(const char* key)
{
    const char* value = std::getenv(key);
    // Empty counts as missing. load_pg_env does not replace a variable that is set but empty, so
    // that one ends here even when the file has a value.
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(std::string("pg test setting ") + key +
                                 " is missing: is the private cluster (scripts/pgtest) running?");
    return value;
}

// libpq quoting of a conninfo value: single quotes, backslash before ' and \.
std::string conninfo_value(const std::string& v)
{
    std::string out = "'";
    for (char c : v) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace

std::string PgSettings::conninfo() const
{
    return "host=" + conninfo_value(host) + " port=" + conninfo_value(port) +
           " user=" + conninfo_value(user) + " password=" + conninfo_value(password) +
           " dbname=" + conninfo_value(database);
}

std::optional<std::map<std::string, std::string>> parse_env_file(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first '=', so later ones stay in the value.
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        // Trimming comes before unquoting, so blanks inside the quotes survive. A repeated key
        // keeps its last value.
        values[trim(line.substr(0, eq))] = unquote(trim(line.substr(eq + 1)));
    }
    return values;
}

bool load_pg_env()
{
    const char* path = std::getenv("ZYL_PGTEST_ENV");
    if (path == nullptr)
        return false;
    const auto values = parse_env_file(path);
    if (!values)
        return false;
    for (const auto& [key, value] : *values)
        setenv(key.c_str(), value.c_str(), /*overwrite=*/0);
    return true;
}

const PgSettings& pg_settings()
{
    // Built once, so later environment changes go unseen. If a setting is missing, the exception
    // leaves the static uninitialized and the next call tries again.
    static const PgSettings settings = [] {
        load_pg_env();
        PgSettings s;
        s.host = required_env(kPgKeys[0]);
        s.port = required_env(kPgKeys[1]);
        s.user = required_env(kPgKeys[2]);
        s.password = required_env(kPgKeys[3]);
        s.database = required_env(kPgKeys[4]);
        return s;
    }();
    return settings;
}

namespace {

std::string with_case(std::string text, int (*to)(int))
{
    // The unsigned char cast is needed because toupper and tolower are undefined for negative
    // values other than EOF.
    for (char& ch : text)
        ch = static_cast<char>(to(static_cast<unsigned char>(ch)));
    return text;
}

} // namespace

std::string instance_role()
{
    return with_case(pg_settings().database + "_users", std::tolower);
}

std::string upper_database()
{
    return with_case(pg_settings().database, std::toupper);
}

}  // namespace zyltest
