/*
 * tests/geom/pg_fixture.h
 *    Owners of libpq handles and the connection to the private cluster with PostGIS, for the
 *    differential tests of the geometry library.
 */
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>

#include "support/pgtest_env.h"

namespace geomtest {

struct PgFinish {
    void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
struct PgClear {
    void operator()(PGresult* r) const noexcept { PQclear(r); }
};
using PgConn = std::unique_ptr<PGconn, PgFinish>;
using PgResult = std::unique_ptr<PGresult, PgClear>;

// A connection to the test database, with PostGIS there (the test fails otherwise).
inline PgConn postgis_connection()
{
    const zyltest::PgSettings settings = zyltest::pg_settings();
    PgConn conn(PQconnectdb(settings.conninfo().c_str()));
    EXPECT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
    PgResult ext(PQexec(conn.get(), "SELECT postgis_version()"));
    EXPECT_EQ(PQresultStatus(ext.get()), PGRES_TUPLES_OK) << "PostGIS missing: " << PQerrorMessage(conn.get());
    return conn;
}

}  // namespace geomtest
