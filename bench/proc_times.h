/*
 * bench/proc_times.h
 *    Processor time (user and system, in seconds) of processes read from /proc: a list of
 *    processes, the children of a listener (its servers), the children of the PostgreSQL
 *    server (its backends), and the PostgreSQL server's process found from a backend of ours.
 *    Linux only; a process that ended is no longer counted.
 */
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "bench/client_bench.h"

namespace zylbench {

struct ProcessTimes {
    double clients = 0;  // the listed processes
    double children = 0; // the listener's children
    double backends = 0; // the PostgreSQL server's children
};

struct ProcStat {
    pid_t parent = -1;
    double seconds = 0;
};

// The parent and the processor time of one process; parent -1 when it is gone.
inline ProcStat proc_stat(pid_t pid)
{
    ProcStat out;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return out;
    char line[1024] = "";
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const char* p = std::strrchr(line, ')');
    if (p == nullptr)
        return out;
    char state = 0;
    int parent = 0;
    unsigned long user = 0, system = 0;
    if (std::sscanf(p + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &state, &parent,
                    &user, &system) != 4)
        return out;
    out.parent = parent;
    out.seconds = static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return out;
}

inline ProcessTimes process_times(const std::vector<pid_t>& listed, pid_t listener,
                                  pid_t postmaster)
{
    ProcessTimes t;
    for (pid_t pid : listed)
        t.clients += proc_stat(pid).seconds;
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return t;
    while (const dirent* e = readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0')
            continue;
        const ProcStat s = proc_stat(static_cast<pid_t>(pid));
        if (s.parent > 0 && s.parent == listener)
            t.children += s.seconds;
        else if (s.parent > 0 && s.parent == postmaster)
            t.backends += s.seconds;
    }
    closedir(d);
    return t;
}

// The PostgreSQL server's process: the parent of a backend of ours, when the server runs on
// this host; -1 else.
inline pid_t postmaster_pid()
{
    PGconn* c = pg_connect(false);
    if (c == nullptr)
        return -1;
    PGresult* r = PQexec(c, "SELECT pg_backend_pid()");
    const pid_t backend = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                              ? static_cast<pid_t>(std::atoi(PQgetvalue(r, 0, 0)))
                              : -1;
    PQclear(r);
    const pid_t parent = backend > 0 ? proc_stat(backend).parent : -1;
    PQfinish(c);
    return parent;
}

} // namespace zylbench
