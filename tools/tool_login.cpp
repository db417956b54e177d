/*
 * tools/tool_login.cpp
 *    The database login of the administration commands as libpq's own programs take it.
 *
 * INTERFACE ROUTINES
 *    tool_login_user, tool_login_target, tool_password_from_libpq, tool_ask_password,
 *    tool_no_password_hint, tool_version_line
 *
 * NOTES
 *    The commands need the password itself, not only a connection made with it: the setup
 *    program's object-model step and the layer command hand it on to a server, which never
 *    reads libpq's sources on a client's behalf. So the sources are read here, in libpq's
 *    order and with its matching rules.
 */
#include "tools/tool_login.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "client/clutil.h"

namespace {

constexpr int kPasswordMax = 1024;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

/* The login name and home folder of this process's user ("" when they cannot be read). */
struct OsAccount {
    std::string name, home;
};

OsAccount os_account()
{
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr)
        return {};
    return {found->pw_name, found->pw_dir};
}

std::string home_folder()
{
    const std::string home = environment("HOME");
    return !home.empty() ? home : os_account().home;
}

/* One value of a key=value text: a word, or a quoted text with \ escapes. */
std::string conninfo_value(const std::string& text, size_t* at)
{
    std::string value;
    size_t i = *at;
    if (i < text.size() && text[i] == '\'') {
        for (++i; i < text.size() && text[i] != '\''; ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            value += text[i];
        }
        ++i;
    } else {
        for (; i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])); ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            value += text[i];
        }
    }
    *at = i;
    return value;
}

/* The settings of a key=value data source that a password file line is matched on. */
void read_conninfo(const std::string& text, ToolLoginTarget* target, bool* has_database)
{
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const size_t eq = text.find('=', i);
        if (eq == std::string::npos)
            return;
        std::string key = text.substr(i, eq - i);
        while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back())))
            key.pop_back();
        i = eq + 1;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const std::string value = conninfo_value(text, &i);
        if (key == "host" || (key == "hostaddr" && target->host == "localhost"))
            target->host = value;
        else if (key == "port")
            target->port = value;
        else if (key == "dbname") {
            target->database = value;
            *has_database = true;
        } else if (key == "user")
            target->user = value;
    }
}

/* One field of a password-file line, unescaped; *at moves past its ':'. */
std::string passfile_field(const std::string& line, size_t* at, bool* last)
{
    std::string field;
    size_t i = *at;
    for (; i < line.size() && line[i] != ':'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        field += line[i];
    }
    *last = i >= line.size();
    *at = i + 1;
    return field;
}

bool field_matches(const std::string& field, const std::string& value)
{
    return field == "*" || field == value;
}

/* The password of the first line that matches target. */
bool password_of_lines(std::istream& in, const ToolLoginTarget& target, std::string* password)
{
    const std::string wanted[4] = {target.host, target.port, target.database, target.user};
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t at = 0;
        bool last = false, all = true;
        for (int f = 0; f < 4 && all; ++f)
            all = !last && field_matches(passfile_field(line, &at, &last), wanted[f]);
        if (all && !last) {
            *password = passfile_field(line, &at, &last);
            return true;
        }
    }
    return false;
}

std::string password_file_path()
{
    const std::string given = environment("PGPASSFILE");
    if (!given.empty())
        return given;
    const std::string home = home_folder();
    return home.empty() ? "" : home + "/.pgpass";
}

}  // namespace

std::string tool_login_user(const std::string& given)
{
    if (!given.empty())
        return given;
    const std::string pguser = environment("PGUSER");
    return !pguser.empty() ? pguser : os_account().name;
}

ToolLoginTarget tool_login_target(const std::string& data_source, const std::string& user,
                                  const std::string& database,
                                  const std::string& default_database)
{
    ToolLoginTarget t;
    if (!environment("PGHOST").empty())
        t.host = environment("PGHOST");
    if (!environment("PGPORT").empty())
        t.port = environment("PGPORT");
    t.user = user;
    bool has_database = false;
    if (data_source.find('=') != std::string::npos)
        read_conninfo(data_source, &t, &has_database);
    else if (!data_source.empty())
        t.host = data_source;
    if (!has_database)
        t.database = !database.empty()                   ? database
                     : !environment("PGDATABASE").empty() ? environment("PGDATABASE")
                                                          : default_database;
    if (t.host.empty() || t.host[0] == '/')
        t.host = "localhost";
    return t;
}

bool tool_password_from_libpq(const ToolLoginTarget& target, std::string* password)
{
    const char* pgpassword = std::getenv("PGPASSWORD");
    if (pgpassword != nullptr && pgpassword[0] != '\0') {
        *password = pgpassword;
        return true;
    }
    const std::string path = password_file_path();
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        std::fprintf(stderr,
                     "WARNING: password file \"%s\" has group or world access; permissions "
                     "should be u=rw (0600) or less\n",
                     path.c_str());
        return false;
    }
    std::ifstream in(path);
    return in && password_of_lines(in, target, password) && !password->empty();
}

bool tool_ask_password(const char* prompt, std::string* password)
{
    if (isatty(STDIN_FILENO) != 1)
        return false;
    std::printf("%s", prompt);
    std::fflush(stdout);
    std::vector<char> typed(kPasswordMax + 1, '\0');
    const int32_t n = VXS_get_password(typed.data(), static_cast<int32_t>(typed.size()));
    std::printf("\n");
    std::fflush(stdout);
    if (n > 0)
        password->assign(typed.data());
    explicit_bzero(typed.data(), typed.size());
    return n > 0 && !password->empty();
}

const char* tool_no_password_hint()
{
    return "no password given: use -p, set PGPASSWORD, or put the login in the password file "
           "(PGPASSFILE, else ~/.pgpass)";
}

std::string tool_version_line(const char* program, const char* release)
{
    const char* slash = std::strrchr(program, '/');
    return std::string(slash != nullptr ? slash + 1 : program) + " " + release;
}
