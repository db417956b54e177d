/*
 * tests/support/pg_handles.h
 *    Owners of libpq handles for tests that talk to the private cluster directly.
 */
#pragma once

#include <libpq-fe.h>

#include <memory>

namespace zyltest {

struct PqFinish {
    void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
struct PqClear {
    void operator()(PGresult* r) const noexcept { PQclear(r); }
};
using PgConn = std::unique_ptr<PGconn, PqFinish>;
using PgResult = std::unique_ptr<PGresult, PqClear>;

}  // namespace zyltest
