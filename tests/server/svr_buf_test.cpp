/*
 * tests/server/svr_buf_test.cpp
 *    The stream specification of command 47 and the stream list, without a database.
 *
 *    spec: zeros keep the current values (pool size 0), -66 for a bad range, -159 above the
 *          start-up values, nothing stored on a refusal
 *    list: look-up and free by id, unknown ids -107
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "server/svr_buf.h"
#include "vx_codes.h"

namespace {

// spec holds the values in force and startup_spec the limits that a request is checked against.
SVR_CONNECTION connection()
{
    SVR_CONNECTION c{};
    c.spec = VX_STREAM_SPEC{16384, 32768, 200, 100, 50000, 400000, 30000, 0, 3, 102400};
    // The last three zeros are not limits of 0: the final request of the refusal test sets those
    // fields to 7, 5 and 9 and is accepted.
    c.startup_spec = VX_STREAM_SPEC{16384, 32768, 200, 100, 50000, 400000, 30000, 0, 0, 0};
    return c;
}

TEST(SvrStreamSpec, ZerosKeepTheCurrentValuesButThePoolSize)
{
    SVR_CONNECTION c = connection();
    ASSERT_EQ(S_stream_set_spec(&c, VX_STREAM_SPEC{}), 0);
    EXPECT_EQ(c.spec.min_size, 16384);
    EXPECT_EQ(c.spec.raster_buffer_size, 102400);
    // It was 3 before the call, so here a zero is stored as a value.
    EXPECT_EQ(c.spec.pool_size, 0);
}

TEST(SvrStreamSpec, RefusalsLeaveTheSpecificationAsItWas)
{
    // Fields left out of an initialiser are zero, which keeps the current value, so each row tests
    // one fault. 40000 is a minimum above its maximum of 32768; 50001 is one more than the
    // start-up 50000.
    struct Case {
        VX_STREAM_SPEC spec;
        int32_t code;
    } cases[] = {
        {{40000, 32768}, VX_INVALID_PARAM_VALUE},
        {{-1}, VX_INVALID_PARAM_VALUE},
        {{0, 0, 0, 0, 0, 0, 0, -5}, VX_INVALID_PARAM_VALUE},
        {{0, 0, 0, 0, 50001}, VX_STREAM_SPEC_EXCEEDED},
        {{0, 0, 0, 101}, VX_STREAM_SPEC_EXCEEDED},
        {{0, 0, 0, 0, 0, 400001}, VX_STREAM_SPEC_EXCEEDED},
        {{0, 0, 0, 0, 0, 0, 30001}, VX_STREAM_SPEC_EXCEEDED},
    };
    for (const Case& k : cases) {
        SVR_CONNECTION c = connection();
        EXPECT_EQ(S_stream_set_spec(&c, k.spec), k.code);
        EXPECT_EQ(c.spec.min_size, 16384);
        // A request applied even in part could have stored its pool size of 0 here.
        EXPECT_EQ(c.spec.pool_size, 3);
    }
    SVR_CONNECTION c = connection();
    EXPECT_EQ(S_stream_set_spec(&c, VX_STREAM_SPEC{1000, 2000, 0, 0, 0, 0, 0, 7, 5, 9}), 0);
    EXPECT_EQ(c.spec.max_size, 2000);
    EXPECT_EQ(c.spec.max_bytes_per_blob, 7);
    EXPECT_EQ(c.spec.raster_buffer_size, 9);
}

TEST(SvrStreamList, UnknownIdsAnswerNotFoundAndFreeNothing)
{
    SVR_CONNECTION c = connection();
    for (int id = 1; id <= 3; ++id) {
        // Zeroed memory leaves next null, which ends the list walk below. The test never frees
        // these itself; stream_free and S_stream_free_all do.
        auto* s = static_cast<SVR_STREAM*>(std::calloc(1, sizeof(SVR_STREAM)));
        s->id = id;
        s->conn = &c;
        // Walking the address of each link appends without a special case for an empty list,
        // giving the order 1, 2, 3.
        SVR_STREAM** p = &c.streams;
        while (*p != nullptr)
            p = &(*p)->next;
        *p = s;
        // Linking by hand bypasses the server's own open call, so the count has to be kept in step
        // here.
        ++c.open_streams;
    }
    SVR_STREAM* found = nullptr;
    EXPECT_EQ(S_stream_find(4, &c, &found), VX_STREAM_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(stream_free(&c, 4), VX_STREAM_NOT_FOUND);
    EXPECT_EQ(c.open_streams, 3);
    EXPECT_EQ(stream_free(&c, 2), 0);
    EXPECT_EQ(S_stream_find(2, &c, &found), VX_STREAM_NOT_FOUND);
    ASSERT_EQ(S_stream_find(3, &c, &found), 0);
    EXPECT_EQ(found->id, 3);
    // With 2 unlinked, 1 must point straight to 3.
    EXPECT_EQ(c.streams->next, found);
    EXPECT_EQ(stream_close(nullptr, 0), VX_STREAM_NOT_FOUND);
    S_stream_free_all(&c);
    EXPECT_EQ(c.streams, nullptr);
    EXPECT_EQ(c.open_streams, 0);
}

}  // namespace
