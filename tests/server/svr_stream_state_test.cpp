/*
 * tests/server/svr_stream_state_test.cpp
 *    The state slots of a stream without a database (no shared state: the DEFAULT version
 *    has no state), and the check that a stream of the connection reads a layer.
 *
 *    set: type 0 with state 0 leaves no state; -2 follows the DEFAULT version (to load); a
 *         state that must be loaded answers the look-up's code (here: no database) and
 *         changes nothing
 *    use: a write without a state -187; lock and refresh without a state do nothing
 *    layer in use: -21 for a layer behind a column of any stream of the connection
 */
#include <gtest/gtest.h>

#include "server/svr_stream_state.h"
#include "vx_codes.h"

namespace {

struct Fixture {
    SVR_CONNECTION conn{};
    SVR_STREAM stream{};
    Fixture()
    {
        conn.state_caching = 1;
        stream.conn = &conn;
        S_stream_follow_default(&stream);
    }
};

TEST(SvrStreamState, SettingTheSlotsFollowsTheRequestedKinds)
{
    Fixture f;
    EXPECT_EQ(f.stream.state_set, 0) << "no DEFAULT state: a new stream has none";
    ASSERT_EQ(S_stream_set_state(&f.stream, SVR_DEFAULT_STATE, SVR_DEFAULT_STATE, 3), 0);
    EXPECT_EQ(f.stream.state_set, 1);
    EXPECT_EQ(f.stream.state_refresh, 1);
    EXPECT_EQ(f.stream.difference_set, 1);
    EXPECT_EQ(f.stream.difference_type, 3);
    ASSERT_EQ(S_stream_set_state(&f.stream, 0, -1, 0), 0);
    EXPECT_EQ(f.stream.state_set, 0);
    EXPECT_EQ(f.stream.difference_set, 0);
    EXPECT_EQ(f.stream.difference_type, 0);
    EXPECT_EQ(S_stream_set_state(&f.stream, 5, -1, 0), VX_INVALID_POINTER)
        << "the look-up needs the connection's database";
    EXPECT_EQ(f.stream.state_set, 0) << "a failed load changes nothing";
    S_stream_clear_state_slots(&f.stream);
}

TEST(SvrStreamState, AWriteNeedsAStateAndLocksWithoutOneDoNothing)
{
    Fixture f;
    EXPECT_EQ(S_stream_check_write_state(&f.stream), VX_STATE_REQUIRED);
    EXPECT_EQ(S_stream_lock_states(&f.stream), 0);
    EXPECT_EQ(S_stream_refresh_states(&f.stream), 0);
    EXPECT_EQ(f.stream.state_lock_held, 0);
    S_stream_unlock_states(&f.stream);
}

TEST(SvrStreamState, ALayerBehindAColumnOfAnyStreamIsInUse)
{
    Fixture f;
    SVR_STREAM second{};
    second.conn = &f.conn;
    f.conn.streams = &f.stream;
    f.stream.next = &second;
    LAYER layer{};
    layer.layer_id = 12;
    LAYER* layers[2] = {nullptr, &layer};
    second.column_layers = layers;
    second.row.num_columns = 2;
    EXPECT_EQ(S_stream_check_layer_in_use(&f.conn, 12), VX_LAYER_IN_USE);
    EXPECT_EQ(S_stream_check_layer_in_use(&f.conn, 13), 0);
}

}  // namespace
