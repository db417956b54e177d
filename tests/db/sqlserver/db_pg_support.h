/*
 * tests/db/sqlserver/db_pg_support.h
 *    Helpers of the database-library pg tests: those every library's pg tests share
 *    (support/db_pg_fixture.h: contexts opened as the test role, a direct libpq connection for
 *    set-up and checks, login roles made for a test), the layer cache held still, and a raster
 *    column record that frees what it holds.
 */
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "db/sqlserver/dbinstance_io.h"
#include "geom/qmgeom.h"
#include "support/db_pg_fixture.h"
#include "support/pgtest_env.h"

namespace dbtest {

using zyltest::callbacks;
using zyltest::CloseContext;
using zyltest::Context;
using zyltest::direct;
using zyltest::ensure_login_role;
using zyltest::exec;
using zyltest::open_instance;
using zyltest::open_user;
using zyltest::PgConn;
using zyltest::random_password;

/* A raster column record that frees its coordinate reference. */
struct RasterColumnRecord {
    VX_RASCOLINFO r{};
    RasterColumnRecord() = default;
    RasterColumnRecord(const RasterColumnRecord&) = delete;
    RasterColumnRecord& operator=(const RasterColumnRecord&) = delete;
    ~RasterColumnRecord() { QmCoordRefFree(r.coordref); }
};

/* Keeps the layers cached in ctx as they are. Without the server's change times a cached layer
 * counts as changed whenever the clock's second moves on, and is read again: a test that alters
 * a cached record for a while installs this first, or a slow machine undoes its change. */
inline int32_t unchanging_layer_stamp(void* /*server*/, int32_t /*layer_id*/)
{
    return 1;
}

inline void hold_cached_layers(DB_CONTEXT* ctx)
{
    ctx->callbacks.layer_time_last_modified = unchanging_layer_stamp;
}

/* The password of a login role whose name the system fixes (the administrator "zyl"), which
 * test entries running at once on the cluster share: the same in each of them. */
inline std::string shared_login_password(const std::string& name)
{
    return zyltest::pg_settings().password + "-" + name;
}

}  // namespace dbtest
