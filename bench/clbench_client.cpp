/*
 * bench/clbench_client.cpp
 *    A client program of the concurrency benchmark (bench/clstream_pg_bench.cpp): one
 *    connection through zylport and one libpq connection over TCP, each made at its first
 *    order; small-box queries on the side it is told for as long as it is told, then a report.
 *
 *    clbench_client SCHEMA PORT POSTGIS_TABLE LAYER_TABLE WORKER SIDE
 *        SCHEMA the instance's admin schema, PORT zylport's, POSTGIS_TABLE the qualified
 *        PostGIS copy, LAYER_TABLE our layer's table, WORKER the program's number (its boxes),
 *        SIDE the boxes' side in coordinate units. Orders come on standard input and reports go
 *        to standard output (bench/clbench_client.h); the login comes from the environment.
 */
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/clbench_client.h"
#include "bench/client_bench.h"

namespace {

struct Client {
    const char* schema;
    int port;
    const char* postgis_table;
    const char* layer_table;
    int worker;
    double side;
    VX_CONNECTION zyl = nullptr;
    PGconn* pg = nullptr;
    GEOSContextHandle_t geos = GEOS_init_r();
    GEOSWKBReader* reader = GEOSWKBReader_create_r(geos);

    ~Client()
    {
        VX_connection_free(zyl);
        PQfinish(pg);
        GEOSWKBReader_destroy_r(geos, reader);
        GEOS_finish_r(geos);
    }

    // Rows of box i on the side, -1 on a failure.
    int64_t query(bool ours, int64_t i)
    {
        double x = 0, y = 0;
        zylbench::small_box(i, worker, &x, &y);
        if (ours)
            return zylbench::zyl_box_query(zyl, layer_table, x, y, x + side, y + side);
        return zylbench::pg_box_query(pg, geos, reader, postgis_table, x, y, x + side, y + side);
    }

    zylbench::Report run(const zylbench::Order& order)
    {
        const bool ours = order.side == zylbench::Side::kZylport;
        if (ours && zyl == nullptr)
            zyl = zylbench::zyl_connect(schema, false, port);
        if (!ours && pg == nullptr)
            pg = zylbench::pg_connect(true);
        zylbench::Report report{0, 0};
        if ((ours && zyl == nullptr) || (!ours && pg == nullptr))
            return zylbench::Report{-1, 0};
        const auto start = std::chrono::steady_clock::now();
        std::chrono::duration<double> spent{0};
        for (int64_t i = 0; spent.count() < order.seconds; ++i) {
            if (query(ours, i) < 0)
                return zylbench::Report{-1, 0};
            ++report.queries;
            spent = std::chrono::steady_clock::now() - start;
        }
        report.seconds = spent.count();
        return report;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7)
        return 2;
    Client client{argv[1], std::atoi(argv[2]), argv[3], argv[4], std::atoi(argv[5]),
                  std::atof(argv[6])};
    zylbench::Order order{};
    while (read(STDIN_FILENO, &order, sizeof order) == static_cast<ssize_t>(sizeof order) &&
           order.side != zylbench::Side::kQuit) {
        const zylbench::Report report = client.run(order);
        if (write(STDOUT_FILENO, &report, sizeof report) != static_cast<ssize_t>(sizeof report))
            return 1;
    }
    return 0;
}
