/*
 * tests/support/run_command.h
 *    A shell command run to its end: its exit status and what it wrote on standard output (the
 *    command redirects standard error there when the test wants it too).
 */
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace zyltest {

struct CommandOutcome {
    int status = -1; /* the exit status; -1 when the command did not exit normally */
    std::string output;
};

inline CommandOutcome run_command(const std::string& command)
{
    CommandOutcome r;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return r;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr)
        r.output += buffer;
    const int w = pclose(p);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return r;
}

}  // namespace zyltest
