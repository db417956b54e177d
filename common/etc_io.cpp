/*
 * common/etc_io.cpp
 *    "dbinit.zyl" and "services.zyl" of an installation's etc directory.
 *
 * INTERFACE ROUTINES
 *    Etc_dbinit_set    - apply "dbinit.zyl" to the process environment
 *    Etc_service_get   - the service name from "services.zyl"
 *    Etc_service_port  - the port a line of "services.zyl" gives a service name
 */
#include "common/etc_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "comm/path.h"

namespace {

constexpr int line_room = 1024;  // 1023 characters and the terminator

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// <home>/etc/<file>.
std::string etc_path(const char* home, const char* file)
{
    std::vector<char> path(std::strlen(home) + std::strlen(file) + 8, '\0');
    std::strcpy(path.data(), home);
    VXS_pathcat(path.data(), "etc");
    VXS_pathcat(path.data(), file);
    return path.data();
}

bool is_skipped(const char* line)
{
    return line[0] == '#' || (line[0] == '/' && line[1] == '*') || line[0] == '\n' ||
           line[0] == '\0';
}

// The first two white-space separated words of a line; false when there are fewer.
bool two_words(const char* line, std::string* command, std::string* argument)
{
    const char* blanks = " \t\r\n\f\v";
    const char* p = line + std::strspn(line, blanks);
    const size_t n1 = std::strcspn(p, blanks);
    const char* q = p + n1 + std::strspn(p + n1, blanks);
    const size_t n2 = std::strcspn(q, blanks);
    if (n1 == 0 || n2 == 0) {
        return false;
    }
    command->assign(p, n1);
    argument->assign(q, n2);
    return true;
}

// Applies one "set NAME=value": true when the environment takes it.
bool set_variable(const std::string& assignment)
{
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    return setenv(assignment.substr(0, eq).c_str(), assignment.c_str() + eq + 1, 1) == 0;
}

int32_t apply_dbinit(FILE* f, bool echo)
{
    int32_t applied = 0;
    char line[line_room];
    std::string command;
    std::string argument;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (is_skipped(line) || !two_words(line, &command, &argument)) {
            continue;
        }
        bool echoed = false;
        if (command == "set") {
            if (set_variable(argument)) {
                ++applied;
                echoed = true;
            }
        } else if (command == "unset") {
            unsetenv(argument.c_str());
            echoed = true;
        }
        if (echoed && echo) {
            std::fputs(line, stderr);
        }
    }
    return applied;
}

// The port of "port/protocol" for protocol, 1 to 65535; 0 for any other word.
int32_t port_of(const std::string& word, const char* protocol)
{
    const size_t slash = word.find('/');
    if (slash == 0 || slash == std::string::npos ||
        word.compare(slash + 1, std::string::npos, protocol) != 0) {
        return 0;
    }
    int32_t port = 0;
    for (size_t i = 0; i < slash; ++i) {
        if (word[i] < '0' || word[i] > '9' || (port = port * 10 + (word[i] - '0')) > 65535) {
            return 0;
        }
    }
    return port;
}

// The port a services line gives name for protocol ("name port/protocol [aliases]"), or 0.
int32_t line_port(const char* line, const char* name, const char* protocol)
{
    std::istringstream words(line);
    std::string service, port_word, alias;
    if (!(words >> service >> port_word)) {
        return 0;
    }
    bool named = service == name;
    while (!named && words >> alias && alias[0] != '#') {
        named = alias == name;
    }
    return named ? port_of(port_word, protocol) : 0;
}

// Offers each line of <home>/etc/services.zyl that is not skipped to take, which answers 1 for
// the next line, else the result (0 found, -1 refused); -1 when the file cannot be opened or no
// line is taken.
template <class Take> int32_t find_in_services(const char* home, Take take)
{
    try {
        File f(std::fopen(etc_path(home, "services.zyl").c_str(), "r"), std::fclose);
        if (!f) {
            return -1;
        }
        char line[line_room];
        while (std::fgets(line, sizeof line, f.get()) != nullptr) {
            const int32_t rc = is_skipped(line) ? 1 : take(line);
            if (rc != 1) {
                return rc;
            }
        }
        return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

}  // namespace

int32_t Etc_dbinit_set(const char* home, int32_t echo)
{
    if (home == nullptr) {
        return -65;
    }
    try {
        const std::string path = etc_path(home, "dbinit.zyl");
        File f(std::fopen(path.c_str(), "r"), std::fclose);
        if (!f) {
            return -1;
        }
        const bool show = echo != 0 || std::getenv("ZYLDBECHO") != nullptr;
        if (show) {
            std::fprintf(stderr, "\nReading %s:\n\n", path.c_str());
        }
        const int32_t applied = apply_dbinit(f.get(), show);
        if (show) {
            std::fprintf(stderr, "\n");
        }
        return applied;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int32_t Etc_service_get(const char* home, char* name, int32_t size)
{
    if (home == nullptr || name == nullptr) {
        return -65;
    }
    return find_in_services(home, [&](const char* line) {
        const char* blanks = " \t\r\n\f\v";
        const char* word = line + std::strspn(line, blanks);
        const size_t n = std::strcspn(word, blanks);
        if (n == 0) {
            return 1; // a blank line: the next
        }
        if (size <= 0 || n >= static_cast<size_t>(size)) {
            return -1;
        }
        std::memcpy(name, word, n);
        name[n] = '\0';
        return 0;
    });
}

int32_t Etc_service_port(const char* home, const char* name, const char* protocol, int32_t* port)
{
    if (home == nullptr || name == nullptr || protocol == nullptr || port == nullptr) {
        return -65;
    }
    return find_in_services(home, [&](const char* line) {
        const int32_t found = line_port(line, name, protocol);
        if (found <= 0) {
            return 1;
        }
        *port = found;
        return 0;
    });
}
