/*
 * db/common/dbs_upgrade.cpp
 *    The upgrade log.
 *
 * INTERFACE ROUTINES
 *    See dbs_upgrade.h.
 */
#include "db/common/dbs_upgrade.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "comm/path.h"

namespace {

constexpr const char* kRelease = "8.1.1";

FILE* g_log = nullptr;

void log_local_time(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[128] = "";
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(text, sizeof text, "%c", &local);
    db_upgrade_log(format, text);
}

} // namespace

void db_upgrade_log_open(int32_t instance)
{
    if (g_log != nullptr && g_log != stderr)
        std::fclose(g_log);
    g_log = nullptr;
    const char* home = std::getenv("ZYLHOME");
    if (home != nullptr && home[0] != '\0') {
        std::string path(home);
        path.resize(path.size() + 32);
        VXS_pathcat(path.data(), "etc");
        VXS_pathcat(path.data(), "upgrade.log");
        g_log = std::fopen(path.c_str(), "ae");
    }
    if (g_log == nullptr)
        g_log = std::fopen("upgrade.log", "ae");
    if (g_log == nullptr) {
        g_log = stderr;
        db_upgrade_log("Unable to create upgrade.log, reporting to stderr instead.\n\n");
    }
    db_upgrade_log("Upgrading instance to Quellix %s\n", kRelease);
    db_upgrade_log("ZYLHOME:        %s\n", home != nullptr ? home : "(unknown)");
    db_upgrade_log("Upgrade Type:   %s\n", instance != 0 ? "instance" : "schema");
    log_local_time("Upgrade Start:  %s\n\n");
}

int db_upgrade_log(const char* format, ...)
{
    FILE* out = g_log != nullptr ? g_log : stderr;
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(out, format, args);
    va_end(args);
    return written < 0 || std::fflush(out) != 0 ? -1 : 0;
}

void db_upgrade_log_close()
{
    log_local_time("\nUpgrade Finish: %s\n");
    if (g_log != nullptr && g_log != stderr)
        std::fclose(g_log);
    g_log = nullptr;
}

int db_upgrade_first_id(int64_t max, int64_t minimum, int32_t* start)
{
    const int64_t s = std::max(max + 1, minimum);
    if (s < 1 || s > INT32_MAX)
        return -66;
    *start = static_cast<int32_t>(s);
    return 0;
}

int32_t db_upgrade_layer_cache_size(int32_t n)
{
    return n - n % 5 + 10;
}
