/*
 * tests/db/oracle/dbs_claim_pg_test.cpp
 *    The second library's listener claim against the private cluster: one listener's session
 *    holds an instance; another is refused with the holder's process and port; other names
 *    on the same admin schema and the same name on another admin schema keep claims of their
 *    own; a claim ends with its session.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "db/interface/dbs_claim.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

using oratest::Context;

constexpr const char* kAdmin = "oraclaim";
constexpr const char* kOtherAdmin = "oraclaim2";

class OraClaimPg : public oratest::AdminSchemaTest {
  protected:
    OraClaimPg() : AdminSchemaTest(kAdmin) {}
    void SetUp() override
    {
        AdminSchemaTest::SetUp();
        oratest::make_instance_schema(look(), kAdmin);
        oratest::make_instance_schema(look(), kOtherAdmin);
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        AdminSchemaTest::TearDown();
        oratest::drop_schema(look(), kOtherAdmin);
    }
};

TEST_F(OraClaimPg, AHeldClaimRefusesAnotherListenerAndNamesItsHolder)
{
    SM_LISTENER_HOLDER holder{};
    ASSERT_EQ(SM_listener_claim(ctx(), "svc_a", 7301, &holder), 0);
    Context other = oratest::open_instance(kAdmin);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(SM_listener_claim(other.get(), "svc_a", 7302, &holder), SM_SHARED_STATE_ACTIVE);
    EXPECT_EQ(holder.pid, static_cast<int32_t>(getpid()));
    EXPECT_EQ(holder.port, 7301);
    SM_LISTENER_HOLDER any{};
    EXPECT_EQ(SM_listener_holder(other.get(), nullptr, &any), 1);
    EXPECT_EQ(any.port, 7301);
    EXPECT_EQ(SM_listener_holder(other.get(), "svc_b", &any), 0);
}

TEST_F(OraClaimPg, OtherNamesAndOtherInstancesKeepClaimsOfTheirOwn)
{
    SM_LISTENER_HOLDER holder{};
    ASSERT_EQ(SM_listener_claim(ctx(), "svc_a", 7301, &holder), 0);
    Context other = oratest::open_instance(kAdmin);
    EXPECT_EQ(SM_listener_claim(other.get(), "svc_b", 7303, &holder), 0);
    Context elsewhere = oratest::open_instance(kOtherAdmin);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_EQ(SM_listener_claim(elsewhere.get(), "svc_a", 7304, &holder), 0);
}

TEST_F(OraClaimPg, AClaimEndsWithItsSession)
{
    SM_LISTENER_HOLDER holder{};
    {
        Context first = oratest::open_instance(kAdmin);
        ASSERT_EQ(SM_listener_claim(first.get(), "svc_a", 7301, &holder), 0);
    }
    /* the closed session's backend may take a moment to go: the claim waits for it */
    EXPECT_EQ(SM_listener_claim(ctx(), "svc_a", 7305, &holder), 0);
    EXPECT_EQ(SM_earlier_servers_alive(ctx()), 0);
}

TEST_F(OraClaimPg, NullArgumentsGiveMinus65)
{
    SM_LISTENER_HOLDER holder{};
    EXPECT_EQ(SM_listener_claim(nullptr, "svc_a", 1, &holder), VX_INVALID_POINTER);
    EXPECT_EQ(SM_listener_claim(ctx(), nullptr, 1, &holder), VX_INVALID_POINTER);
    EXPECT_EQ(SM_listener_claim(ctx(), "svc_a", 1, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(SM_listener_holder(ctx(), "svc_a", nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(SM_earlier_servers_alive(nullptr), VX_INVALID_POINTER);
}

} // namespace
