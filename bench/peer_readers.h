/*
 * bench/peer_readers.h
 *    The PostGIS side of a query benchmark: a libpq connection over the Unix socket and one over
 *    TCP, and the GEOS context and reader its rows' WKB is read with; all freed together.
 */
#pragma once

#include <geos_c.h>
#include <libpq-fe.h>

#include "bench/client_bench.h"

namespace zylbench {

// A connection that failed is null; the reader is made either way.
struct PeerReaders {
    PGconn* unix_conn = pg_connect(false);
    PGconn* tcp_conn = pg_connect(true);
    GEOSContextHandle_t geos = GEOS_init_r();
    GEOSWKBReader* reader = GEOSWKBReader_create_r(geos);

    PeerReaders() = default;
    PeerReaders(const PeerReaders&) = delete;
    PeerReaders& operator=(const PeerReaders&) = delete;
    ~PeerReaders()
    {
        GEOSWKBReader_destroy_r(geos, reader);
        GEOS_finish_r(geos);
        PQfinish(unix_conn);
        PQfinish(tcp_conn);
    }
};

} // namespace zylbench
