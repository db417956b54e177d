/*
 * tests/db/sqlserver/dbversions_cases_pg_test.cpp
 *    The version deletes and renames of the shared case table (tests/db/common/
 *    version_write_cases.h), which the second library's pg test runs too.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "db/sqlserver/dbversions_io.h"
#include "tests/db/common/version_write_cases.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dbversions_pg_fixture.h"
#include "vx_codes.h"

namespace {

// Fills a fresh set of versions through the context under test, runs the shared delete and rename
// cases on them, then reads the surviving rows over the admin connection. The setup rows, the
// expected answers and the expected rows come from the shared table, so only the owner's spelling
// is prepared here. The cases depend on the inserts having succeeded, which is why a failed insert
// ends the test at once.
constexpr char kCases[] = "zylt_vcases";

class VersionCasesPg : public dbversions_test::InstanceSuite<kCases> {
  protected:
    void SetUp() override { open_both(); }
};

TEST_F(VersionCasesPg, VersionDeletesAndRenamesAnswerAsTheSharedTableSays)
{
    int32_t id = 10;
    for (const versioncases::SetupVersion& sv : versioncases::setup_versions()) {
        VERSION v = dbversions_test::version_record(sv.name, id++, 0, sv.parent);
        char stored[68] = "";
        ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &v, 0, stored), 0) << sv.name;
    }
    // lower is copied before the loop changes login, so it keeps the user name as configured while
    // login becomes the upper-case owner that the stored rows are compared with.
    std::string login = zyltest::pg_settings().user, lower = login;
    for (char& c : login)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    versioncases::expect_version_write_cases(ctx_.get(), kCases, login, lower);
    EXPECT_EQ(
        dbinit_test::value(admin_.get(),
                           std::string("SELECT string_agg(name || '<' || COALESCE(parent_name, "
                                       "'-'), ',' ORDER BY name) FROM ") +
                               kCases + ".zyl_versions WHERE owner = '" + login + "'"),
        versioncases::kRowsAfter);
    // Q must still be a parent once the table has run, so this delete is refused.
    EXPECT_EQ(DB_sp_versions_def_delete(ctx_.get(), login.c_str(), "Q"), VX_VERSION_HAS_CHILDREN);
}

} // namespace
