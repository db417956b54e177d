/*
 * tests/server/svr_stream_state_pg_test.cpp
 *    A stream's slots that follow the DEFAULT version, on an instance whose DEFAULT version
 *    moves from state 0 to state 3 (lineage 0 - 3) after the stream was made.
 *
 *    made before the move: the first use of a state (the automatic lock, a refresh, a write
 *                          check) takes the state DEFAULT holds then, not the one it held when
 *                          the stream was made
 *    close with reset:     a stream that had no state follows DEFAULT again, read at its next
 *                          use; one whose slot was set follows it as -2, loaded at its next use
 *    set explicitly:       the states of command 119 stay what was asked when DEFAULT moves
 *
 *    Built into the server's pg tests (the first database library) and into the second
 *    library's server program, which runs them on its own instance.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/interface/shared.h"
#include "server/svr_buf.h"
#include "server/svr_main.h"
#include "server/svr_stream_state.h"
#include "support/db_pg_fixture.h"
#include "tests/server/svr_e2e_fixture.h"
#include "vx_codes.h"

namespace {

constexpr const char* kSchema = "svrstate";

class StreamStatePg : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        svre2e::create_instance(kSchema, "svrstate_zyl");
        svre2e::run_sql("INSERT INTO " + svre2e::admin_table(kSchema, "states") +
                        " VALUES (3, 'ZYLTEST', now(), NULL, 0);"
                        "INSERT INTO " + svre2e::admin_table(kSchema, "state_lineages") +
                        " VALUES (3, 0), (3, 3)");
    }
    static void TearDownTestSuite()
    {
        svre2e::run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }
    void SetUp() override
    {
        move_default(0);
        ASSERT_EQ(SM_server_open(ctx_.get(), SVR_NULL_INSTANCE, "/tmp", 1, nullptr, &shared_), 0);
        ASSERT_EQ(SM_pinfo_add(shared_, SM_shared_info(shared_, 28)), 0);
        conn_.ctx = ctx_.get();
        conn_.shared = shared_;
        conn_.state_caching = 1;
        stream_.conn = &conn_;
        stream_.query_log = -1;
        stream_.auto_log = -1;
        S_stream_follow_default(&stream_);
    }
    void TearDown() override
    {
        S_stream_clear_state_slots(&stream_);
        SM_server_close(shared_);
    }

    static void move_default(int32_t state)
    {
        svre2e::run_sql("UPDATE " + svre2e::admin_table(kSchema, "versions") +
                        " SET state_id = " + std::to_string(state) + " WHERE name = 'DEFAULT'");
    }

    zyltest::Context ctx_ = zyltest::open_instance(kSchema);
    SM_SERVER* shared_ = nullptr;
    SVR_CONNECTION conn_{};
    SVR_STREAM stream_{};
};

TEST_F(StreamStatePg, EachFirstUseTakesTheStateDefaultHoldsWhenTheStreamIsUsed)
{
    struct Case {
        const char* use;
        int32_t (*call)(SVR_STREAM*);
    };
    const Case cases[] = {{"lock", S_stream_lock_states},
                          {"refresh", S_stream_refresh_states},
                          {"write check", S_stream_check_write_state}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use);
        move_default(0);
        S_stream_clear_state_slots(&stream_);
        S_stream_follow_default(&stream_);
        move_default(3);
        EXPECT_EQ(c.call(&stream_), 0);
        EXPECT_EQ(stream_.state_set, 1);
        EXPECT_EQ(stream_.state.state_id, 3);
        EXPECT_EQ(stream_.difference_set, 1);
        EXPECT_EQ(stream_.difference.state_id, 3);
        S_stream_unlock_states(&stream_);
    }
}

TEST_F(StreamStatePg, ADefaultWithoutAStateLeavesTheStreamWithoutOne)
{
    EXPECT_EQ(S_stream_lock_states(&stream_), 0);
    EXPECT_EQ(stream_.state_set, 0);
    EXPECT_EQ(stream_.state_lock_held, 0);
    EXPECT_EQ(S_stream_check_write_state(&stream_), VX_STATE_REQUIRED);
    move_default(3);
    EXPECT_EQ(S_stream_lock_states(&stream_), 0) << "DEFAULT was read at the first use";
    EXPECT_EQ(stream_.state_set, 0);
}

TEST_F(StreamStatePg, AClosedStreamFollowsDefaultAgainWhetherOrNotItHadAState)
{
    ASSERT_EQ(stream_close(&stream_, 1), 0);
    move_default(3);
    ASSERT_EQ(S_stream_lock_states(&stream_), 0);
    EXPECT_EQ(stream_.state.state_id, 3) << "a stream without a state reads DEFAULT at its use";
    S_stream_unlock_states(&stream_);

    ASSERT_EQ(S_stream_set_state(&stream_, 3, -1, 0), 0);
    ASSERT_EQ(stream_close(&stream_, 1), 0);
    EXPECT_EQ(stream_.state_set, 1);
    EXPECT_EQ(stream_.state.state_id, SVR_DEFAULT_STATE);
    move_default(0);
    ASSERT_EQ(S_stream_lock_states(&stream_), 0);
    EXPECT_EQ(stream_.state_set, 1);
    EXPECT_EQ(stream_.state.state_id, 0) << "a set slot follows DEFAULT as -2, loaded at its use";
    S_stream_unlock_states(&stream_);
}

TEST_F(StreamStatePg, AnExplicitStateStaysWhenDefaultMoves)
{
    ASSERT_EQ(S_stream_set_state(&stream_, 3, -1, 0), 0);
    move_default(0);
    ASSERT_EQ(S_stream_lock_states(&stream_), 0);
    EXPECT_EQ(stream_.state_set, 1);
    EXPECT_EQ(stream_.state.state_id, 3);
    S_stream_unlock_states(&stream_);

    ASSERT_EQ(S_stream_set_state(&stream_, 0, -1, 0), 0);
    move_default(3);
    EXPECT_EQ(S_stream_lock_states(&stream_), 0);
    EXPECT_EQ(stream_.state_set, 0) << "state 0 asked for: DEFAULT is not followed";
}

}  // namespace
