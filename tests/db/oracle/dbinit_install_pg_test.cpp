/*
 * tests/db/oracle/dbinit_install_pg_test.cpp
 *    The rights a login needs to install an instance, read before anything changes: each
 *    missing one gives its line, and the check itself changes nothing.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>

#include "db/interface/dbinit.h"
#include "db/oracle/dbansi.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

// look changes the catalog while ctx, a session of the installing login, asks for the check. The
// cases run in order on the schemas earlier ones left: the second creates the schema whose absence
// the first reports, and the fourth hands over the one the third creates.
TEST(OraInstallCheck, EachMissingRightHasItsLine)
{
    const auto& s = zyltest::pg_settings();
    auto look = oratest::direct();
    oratest::drop_schema(look.get(), "chkadm");
    oratest::drop_schema(look.get(), s.user);
    oratest::ensure_login_role("chk_other", oratest::random_password());
    // The login is a member of chk_other, yet the third case still expects -25: membership in the
    // owning role does not count as owning the schema.
    oratest::exec(look.get(), "GRANT chk_other TO " + s.user);
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = "chkadm";
    oratest::Context ctx = oratest::open_user(cb);
    ASSERT_NE(ctx, nullptr);
    const struct {
        const char* what;
        std::string before; /* run from outside first */
        int code;
        std::string why;
    } cases[] = {
        {"no schema of its own name", "SELECT 1", -25,
         "the login " + s.user + " has no schema of its own name (CREATE SCHEMA " + s.user +
             " AUTHORIZATION " + s.user + ")"},
        {"every right", "CREATE SCHEMA " + s.user, 0, ""},
        {"an admin schema of another login", "CREATE SCHEMA chkadm AUTHORIZATION chk_other", -25,
         "the login " + s.user +
             " does not own the admin schema chkadm, which is there "
             "already (ALTER SCHEMA chkadm OWNER TO " +
             s.user + ")"},
        {"its own admin schema", "ALTER SCHEMA chkadm OWNER TO " + s.user, 0, ""},
    };
    for (const auto& tc : cases) {
        db_oci_commit(ctx.get());
        oratest::exec(look.get(), tc.before);
        // Taken after the case's own change, so a difference below can come from the check alone.
        const std::string schemas =
            oratest::exec(look.get(), "SELECT string_agg(nspname, ',' ORDER BY nspname) FROM "
                                      "pg_namespace");
        // Filled beforehand, so the empty text expected with code 0 shows that the check cleared
        // the buffer.
        char why[1024] = "x";
        EXPECT_EQ(DB_instance_install_check(ctx.get(), why, sizeof why), tc.code) << tc.what;
        EXPECT_EQ(std::string(why), tc.why) << tc.what;
        EXPECT_EQ(oratest::exec(look.get(), "SELECT string_agg(nspname, ',' ORDER BY nspname) "
                                            "FROM pg_namespace"),
                  schemas)
            << tc.what;
    }
    /* the administrator's schema of its own name is the admin schema the install makes */
    oratest::drop_schema(look.get(), s.user);
    // The login's own schema is missing again, which gave -25 in the first case; with the admin
    // schema named after the login the answer is 0.
    cb.admin_schema_name = s.user.c_str();
    oratest::Context admin = oratest::open_user(cb);
    ASSERT_NE(admin, nullptr);
    char why[1024] = "x";
    EXPECT_EQ(DB_instance_install_check(admin.get(), why, sizeof why), 0) << why;
    EXPECT_EQ(std::string(why), "");
    char small[1];
    EXPECT_EQ(DB_instance_install_check(ctx.get(), small, 0), VX_INVALID_POINTER);
    // Closed first, so that no transaction of this session is open when the schema is dropped.
    ctx.reset();
    oratest::drop_schema(look.get(), "chkadm");
}

} // namespace
