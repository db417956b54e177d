/*
 * tests/client/clquery_state_e2e_test.cpp
 *    A stream's state set through the client on both roads and both libraries, against the states
 * of the instance cln_state: 0 - 1 - 7, state 7 open and owned by another user.
 *
 *    a stored state: read from the database with its lineage, whoever owns it, as the state
 *                    and as the state a difference query compares with
 *    no such state:  -172, in either slot, and the stream goes on
 */
#include "tests/client/client_e2e_fixture.h"

#include "vx_codes.h"

namespace {

struct StateSuite {
    static constexpr const char* kSchema = "cln_state";
};

class StreamStateE2e : public cltest::RoadSuite<StateSuite> {
  protected:
    static void SetUpTestSuite()
    {
        RoadSuite::SetUpTestSuite();
        const std::string states = svre2e::admin_table(StateSuite::kSchema, "states");
        const std::string lineages = svre2e::admin_table(StateSuite::kSchema, "state_lineages");
        svre2e::run_sql("INSERT INTO " + states +
                        " VALUES (1, 'ZYLTEST', now(), now(), 0), "
                        "(7, 'CLN_OTHER', now(), NULL, 1) ON CONFLICT DO NOTHING;"
                        "INSERT INTO " +
                        lineages +
                        " SELECT * FROM (VALUES (1, 0), "
                        "(1, 1), (7, 0), (7, 1), (7, 7)) v WHERE NOT EXISTS (SELECT 1 FROM " +
                        lineages +
                        " l WHERE l.state_id = v.column1 AND "
                        "l.lineage_id = v.column2)");
    }
    void SetUp() override
    {
        RoadSuite::SetUp();
        ASSERT_EQ(VX_stream_create(c_.c, &s_), 0);
    }
    void TearDown() override { VX_stream_free(s_); }

    VX_STREAM s_ = nullptr;
};

TEST_P(StreamStateE2e, AStoredStateIsReadWhoeverOwnsIt)
{
    EXPECT_EQ(VX_stream_set_state(s_, 7, -1, 0), 0);
    EXPECT_EQ(VX_stream_set_state(s_, 7, 1, 1), 0);
    EXPECT_EQ(VX_stream_set_state(s_, 1, 7, 2), 0);
}

TEST_P(StreamStateE2e, AStateThatIsNotStoredIsNotFound)
{
    const struct {
        int32_t state, difference, type;
    } cases[] = {{4321, -1, 0}, {7, 4321, 1}, {4321, 1, 2}};
    for (const auto& k : cases) {
        EXPECT_EQ(VX_stream_set_state(s_, k.state, k.difference, k.type), VX_STATE_NOT_FOUND)
            << k.state << " " << k.difference;
        EXPECT_EQ(VX_stream_set_state(s_, 1, -1, 0), 0) << "the stream goes on";
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, StreamStateE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "port"})),
                         cltest::road_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StreamStateE2e);

}  // namespace
