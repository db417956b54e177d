/*
 * tests/db/sqlserver/dbversions_io_pg_test.cpp
 *    Versions read by owner and name, on an instance in the schema rdp_ver with its DEFAULT
 *    version and a version "Edits" of ZYLTEST whose parent is DEFAULT.
 *
 *    found:    every field, NULL texts empty, the creation time through local time
 *    owner:    upper-cased before the look-up; the version name keeps its case
 *    missing:  -126, also for values longer than any stored one; -65 for null arguments
 *    states:   a state with its ancestors ascending (the base state with none), -172 for a
 *              missing one; the changed registrations of a state set in a bit set, ids beyond
 *              the set's size left out
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <cstdlib>

#include "common/comp_ftr.h"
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
        /* states 0 - 1 - 7 (7 open); 7 changed registrations 3 and 40 */
        exec(c.get(),
             "INSERT INTO rdp_ver.zyl_states VALUES (1, 'ZYLTEST', now(), now(), 0), "
             "(7, 'ZYLTEST', now(), NULL, 1);"
             "INSERT INTO rdp_ver.zyl_state_lineages VALUES (1, 0), (1, 1), (7, 0), (7, 1), "
             "(7, 7);"
             /* the reads need no registrations behind the ids */
             "ALTER TABLE rdp_ver.zyl_mvtables_modified DROP CONSTRAINT mvtables_modified_fk2;"
             "INSERT INTO rdp_ver.zyl_mvtables_modified VALUES (7, 3), (7, 40), (1, 5)");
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

// The ancestor ids of a lineage buffer, after its byte count.
std::vector<int32_t> ancestors(const STATE& state)
{
    std::vector<int32_t> ids;
    const unsigned char* at = state.lineage;
    if (at == nullptr)
        return ids;
    int32_t value = 0;
    at = VXS_decode_varLONG(at, &value);
    for (int32_t i = 0; i < state.lineage_length; ++i) {
        at = VXS_decode_varLONG(at, &value);
        ids.push_back(value);
    }
    return ids;
}

TEST_F(VersionsPg, AStateIsReadWithItsAncestorsAscending)
{
    struct Case {
        int32_t id;
        std::vector<int32_t> ancestors;
        bool open;
    } cases[] = {{7, {0, 1}, true}, {1, {0}, false}, {0, {}, false}};
    for (const Case& c : cases) {
        STATE st{};
        ASSERT_EQ(DB_state_get_by_id(ctx_.get(), c.id, &st), 0) << c.id;
        EXPECT_EQ(std::string(st.tag, 4), std::string("StA\0", 4));
        EXPECT_EQ(st.state_id, c.id);
        EXPECT_EQ(ancestors(st), c.ancestors) << c.id;
        EXPECT_EQ(st.closing_time == 0, c.open) << c.id;
        EXPECT_GT(st.creation_time, 0u);
        std::free(st.lineage);
    }
    STATE missing{};
    EXPECT_EQ(DB_state_get_by_id(ctx_.get(), 8, &missing), VX_STATE_NOT_FOUND);
    EXPECT_EQ(missing.lineage, nullptr);
}

TEST_F(VersionsPg, TheChangedRegistrationsOfAStateAreSetInABitSet)
{
    VXS_Bitmap* bits = VXS_Bitmap_Create(32, 0);
    ASSERT_NE(bits, nullptr);
    STATE st{};
    st.state_id = 7;
    EXPECT_EQ(DB_state_get_modified_mvtables(ctx_.get(), &st, bits), 0);
    std::vector<int32_t> set;
    for (int32_t i = VXS_Bitmap_Scan(bits, 0, 1); i >= 0; i = VXS_Bitmap_Scan(bits, i + 1, 1))
        set.push_back(i);
    EXPECT_EQ(set, std::vector<int32_t>{2}) << "registration 3; 40 lies beyond the set";
    VXS_Bitmap_Destroy(bits);
}

}  // namespace
