/*
 * tests/db/sqlserver/dbversions_io_pg_test.cpp
 *    Versions read by owner and name, on an instance in the schema rdp_ver with its DEFAULT
 *    version and a version "Edits" of ZYLTEST whose parent is DEFAULT.
 *
 *    found:    every field, NULL texts empty, the creation time through local time
 *    owner:    upper-cased before the look-up; the version name keeps its case
 *    missing:  -126, also for values longer than any stored one; -65 for null arguments
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "db/sqlserver/dbversions_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;

const char* const kSchema = "rdp_ver";

class VersionsPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        exec(c.get(),
             "INSERT INTO rdp_ver.zyl_versions VALUES ('Edits', 'ZYLTEST', 5, 2, 3, NULL, "
             "'DEFAULT', 'RDP_VER', 1, '2026-01-02 03:04:05')");
    }

    static void TearDownTestSuite()
    {
        /* other suites find the instance by its layers table: leave none behind */
        auto c = dbinit_test::connect();
        exec(c.get(), std::string("DROP SCHEMA ") + kSchema + " CASCADE");
    }

    void SetUp() override
    {
        ctx_ = dbtest::open_instance(kSchema);
        ASSERT_NE(ctx_, nullptr);
    }

    dbtest::Context ctx_;
};

TEST_F(VersionsPg, VersionOfAnOwnerAndANameIsRead)
{
    VERSION v;
    std::memset(&v, 0x5a, sizeof v);
    ASSERT_EQ(DB_version_get_by_name(ctx_.get(), "ZYLTEST", "Edits", &v), 0)
        << ctx_->error.err_msg1;
    EXPECT_EQ(std::string(v.tag, 4), std::string("VeR\0", 4));
    EXPECT_STREQ(v.name, "Edits");
    EXPECT_STREQ(v.owner, "ZYLTEST");
    EXPECT_EQ(v.version_id, 5);
    EXPECT_EQ(v.status, 2u);
    EXPECT_EQ(v.state_id, 3);
    EXPECT_STREQ(v.description, "");
    EXPECT_STREQ(v.parent_name, "DEFAULT");
    EXPECT_STREQ(v.parent_owner, "RDP_VER");
    EXPECT_EQ(v.parent_version_id, 1);
    struct tm local {};
    local.tm_year = 126;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    local.tm_isdst = -1;
    EXPECT_EQ(v.creation_time, static_cast<uint32_t>(std::mktime(&local)));
}

TEST_F(VersionsPg, DefaultVersionHasNoParent)
{
    VERSION v{};
    ASSERT_EQ(DB_version_get_by_name(ctx_.get(), "RDP_VER", "DEFAULT", &v), 0);
    EXPECT_EQ(v.version_id, 1);
    EXPECT_STREQ(v.description, "Instance default version.");
    EXPECT_STREQ(v.parent_name, "");
    EXPECT_STREQ(v.parent_owner, "");
    EXPECT_EQ(v.parent_version_id, 0);
}

TEST_F(VersionsPg, OwnerIsUpperCasedAndTheNameKeepsItsCase)
{
    struct Case {
        const char* owner;
        const char* name;
        int code;
    };
    const std::string long_owner(40, 'Z');
    const Case cases[] = {
        {"zyltest", "Edits", 0},
        {"ZylTest", "Edits", 0},
        {"zyltest", "edits", VX_VERSION_NOT_FOUND},
        {"zyltest", "EDITS", VX_VERSION_NOT_FOUND},
        {"rdp_ver", "DEFAULT", 0},
        {"zyltest", "DEFAULT", VX_VERSION_NOT_FOUND}, /* another owner's version */
        {"zyltest", "No such version", VX_VERSION_NOT_FOUND},
        {"nobody", "Edits", VX_VERSION_NOT_FOUND},
        {"zyltest", "x' OR '1'='1", VX_VERSION_NOT_FOUND}, /* a value, never SQL text */
        {long_owner.c_str(), "Edits", VX_VERSION_NOT_FOUND},
    };
    for (const Case& c : cases) {
        VERSION v{};
        EXPECT_EQ(DB_version_get_by_name(ctx_.get(), c.owner, c.name, &v), c.code)
            << c.owner << "." << c.name;
    }
    VERSION v{};
    ASSERT_EQ(DB_version_get_by_name(ctx_.get(), "zyltest", "Edits", &v), 0);
    EXPECT_STREQ(v.owner, "ZYLTEST");
}

TEST_F(VersionsPg, NullArgumentsAreRefused)
{
    VERSION v{};
    EXPECT_EQ(DB_version_get_by_name(nullptr, "ZYLTEST", "Edits", &v), VX_INVALID_POINTER);
    EXPECT_EQ(DB_version_get_by_name(ctx_.get(), nullptr, "Edits", &v), VX_INVALID_POINTER);
    EXPECT_EQ(DB_version_get_by_name(ctx_.get(), "ZYLTEST", nullptr, &v), VX_INVALID_POINTER);
    EXPECT_EQ(DB_version_get_by_name(ctx_.get(), "ZYLTEST", "Edits", nullptr),
              VX_INVALID_POINTER);
}

}  // namespace
