/*
 * tests/db/oracle/dbansi_pg_support.h
 *    Helpers of the second library's statement-layer pg tests, beside the library's database
 *    fixture: a context opened as a server opens one, a descriptor that frees itself, and one
 *    integer read through the layer.
 */
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>
#include <memory>
#include <string>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "tests/db/oracle/ora_pg_fixture.h"

namespace oraaccess {

using oratest::Context;
using oratest::direct;
using oratest::exec;

/* A context opened as a server opens one, as the test role; callbacks (may be null) given. */
inline Context connect(const DB_INSTANCE_CALLBACKS* callbacks = nullptr)
{
    return oratest::open_user(callbacks != nullptr ? *callbacks : oratest::callbacks());
}

/* A descriptor of a context, freed at the end of its scope: the library's own. */
using Sda = ScopedSda;

/* One integer of a one-row query through the layer; -999999 when it fails. */
inline int64_t query_int(DB_CONTEXT* ctx, const char* sql)
{
    Sda s(ctx, 0, 1);
    int64_t v = -999999;
    int16_t ind = 0;
    if (db_sda_prepare_stmt(s.get(), sql) != 0 ||
        db_sda_define_by_pos(s.get(), 1, &v, 8, DB_ORA_INTEGER, &ind, nullptr, nullptr) != 0 ||
        db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT) != 0)
        return -999999;
    return v;
}

} // namespace oraaccess
