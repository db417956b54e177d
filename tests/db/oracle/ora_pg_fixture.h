/*
 * tests/db/oracle/ora_pg_fixture.h
 *    The database fixture of the second library's pg tests: the one every library's pg tests
 *    share (support/db_pg_fixture.h), by the names these tests call it.
 *
 * NOTES
 *    Every pg test entry runs on a database of its own (scripts/pgtest run), so a test may make
 *    an admin schema there without meeting the first library's instances, which live in other
 *    entries' databases. Only the interface is used here, so the fixture does not depend on the
 *    library's own forms of its records; a test that reads them includes the module's header.
 */
#pragma once

#include "support/db_pg_fixture.h"

namespace oratest {

using zyltest::callbacks;
using zyltest::CloseContext;
using zyltest::Context;
using zyltest::direct;
using zyltest::ensure_login_role;
using zyltest::exec;
using zyltest::exec_formatted;
using zyltest::open_as;
using zyltest::open_instance;
using zyltest::open_user;
using zyltest::Opened;
using zyltest::PgConn;
using zyltest::PgResult;
using zyltest::random_password;

} // namespace oratest
