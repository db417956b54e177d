/*
 * bench/bench_pghost.cpp
 *    The benchmarks' road to PostgreSQL on this host, fixed before main: the Unix socket
 *    whenever the private cluster's settings name its folder.
 *
 * NOTES
 *    scripts/pgtest writes PGHOST=127.0.0.1 for the tests (password authentication over TCP)
 *    and the socket folder as ZYLPG_DIR. The benchmarks' direct and "unix" sides mean the
 *    socket, and their TCP sides name 127.0.0.1 themselves, so a PGHOST that is not already a
 *    socket folder gives way to ZYLPG_DIR here; the tests keep what the file says.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool socket_folder(const char* dir)
{
    struct stat st{};
    return dir != nullptr && dir[0] == '/' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

struct SocketHost {
    SocketHost()
    {
        const char* host = std::getenv("PGHOST");
        const char* dir = std::getenv("ZYLPG_DIR");
        if (socket_folder(host) || !socket_folder(dir))
            return;
        setenv("PGHOST", dir, 1);
        std::fprintf(stderr, "zyl_bench: PostgreSQL over the Unix socket in %s\n", dir);
    }
};

const SocketHost socket_host;

}  // namespace
