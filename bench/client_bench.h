/*
 * bench/client_bench.h
 *    What the client program benchmarks share: libpq connections to the server in the
 *    environment (over its Unix socket or loopback TCP), connections of the client library by
 *    direct connect or through a zylport of the instance, and the zylport itself.
 */
#pragma once

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_instance.h"
#include "vx.h"

namespace zylbench {

inline bool exec(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok)
        std::fprintf(stderr, "%s\n", PQerrorMessage(c));
    PQclear(r);
    return ok;
}

inline PGconn* pg_connect(bool tcp)
{
    std::string info = "dbname=" + std::string(env("PGDATABASE")) + " user=" + env("PGUSER") +
                       " password=" + env("PGPASSWORD") + " port=" + env("PGPORT") +
                       (tcp ? " host=127.0.0.1" : std::string(" host=") + env("PGHOST"));
    PGconn* c = PQconnectdb(info.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(c));
        PQfinish(c);
        return nullptr;
    }
    PQclear(PQexec(c, "SET client_min_messages = warning"));
    return c;
}

// A connection to the instance of admin schema `schema`: by direct connect, or through the
// zylport listening on `port`.
inline VX_CONNECTION zyl_connect(const char* schema, bool direct, int port)
{
    setenv("ZYLHOME", home().c_str(), 0); // the direct connect's server library
    const svrclient::Login l = login();
    const std::string instance = direct ? std::string("zyl:sqlserver:;ZYL_ADMIN_SCHEMA=") + schema
                                        : "port:" + std::to_string(port);
    VX_CONNECTION c = nullptr;
    VX_ERROR e{};
    int32_t rc = 0;
    for (int attempt = 0; attempt < 20; ++attempt) { // a listener just started may not answer yet
        rc = VX_connection_create(direct ? nullptr : "127.0.0.1", instance.c_str(),
                                  l.database.c_str(), l.user.c_str(), l.password.c_str(), &e, &c);
        if (rc != VX_NETWORK_IO_ERROR && rc != -101)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (rc != 0) {
        std::fprintf(stderr, "connect (%s): %d %s\n", direct ? "direct" : "tcp", rc, e.err_msg1);
        return nullptr;
    }
    return c;
}

// zylport on the instance; a start that does not report in time is tried once more.
inline std::unique_ptr<svrclient::Zylport> start_zylport(const char* instance, const char* schema)
{
    setenv("ZYLHOME", home().c_str(), 0); // zylport's home
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto port = std::make_unique<svrclient::Zylport>(home(), instance, schema, login());
        if (port->started())
            return port;
        std::fprintf(stderr, "zylport did not start\n");
    }
    return nullptr;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace zylbench
