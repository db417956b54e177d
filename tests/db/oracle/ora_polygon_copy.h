/*
 * tests/db/oracle/ora_polygon_copy.h
 *    Many 50-vertex polygons (the last vertex the first) for the tests that need a table of
 *    them: centres in [0, 1000)^2, radii 0.5 to 3, from a fixed seed, written as rows 1..count
 *    by a COPY of their geometry objects' text forms.
 */
#ifndef TESTS_DB_ORACLE_ORA_POLYGON_COPY_H
#define TESTS_DB_ORACLE_ORA_POLYGON_COPY_H

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "tests/db/oracle/ora_pg_fixture.h"

namespace oratest {

// Runs `copy` (a COPY ... FROM STDIN of the columns id[, name], shape) with the polygons; with
// `named` each row also has the name "p<id>" after its id.
inline void copy_sdo_polygons(PGconn* c, const std::string& copy, int count, bool named)
{
    PgResult r(PQexec(c, copy.c_str()));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COPY_IN) << PQerrorMessage(c);
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> u(0, 1);
    std::string buf;
    char num[64];
    for (int i = 1; i <= count; ++i) {
        const double cx = u(rng) * 1000, cy = u(rng) * 1000, r0 = 1 + u(rng) * 2;
        buf += std::to_string(i) + (named ? "\tp" + std::to_string(i) : std::string()) +
               "\t(2003,,,\"{1,1003,1}\",\"{";
        for (int k = 0; k < 50; ++k) {
            const int kk = k % 49;
            const double rr = r0 * (0.75 + 0.25 * std::sin(kk * 7.0 + i));
            const double ang = 2 * M_PI * kk / 49;
            std::snprintf(num, sizeof num, "%s%.17g,%.17g", k == 0 ? "" : ",",
                          cx + rr * std::cos(ang), cy + rr * std::sin(ang));
            buf += num;
        }
        buf += "}\")\n";
        if (buf.size() > (1u << 20) || i == count) {
            ASSERT_EQ(PQputCopyData(c, buf.data(), static_cast<int>(buf.size())), 1);
            buf.clear();
        }
    }
    ASSERT_EQ(PQputCopyEnd(c, nullptr), 1);
    PgResult done(PQgetResult(c));
    ASSERT_EQ(PQresultStatus(done.get()), PGRES_COMMAND_OK) << PQerrorMessage(c);
    while (PGresult* more = PQgetResult(c))
        PQclear(more);
}

} // namespace oratest

#endif
