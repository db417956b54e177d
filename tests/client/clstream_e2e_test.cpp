/*
 * tests/client/clstream_e2e_test.cpp
 *    Client streams against real servers, through zylport and by direct connect.
 *
 *    pool:  with pool size 3 the fourth free releases on the server (the next new stream gets
 *           a fresh id), a pooled stream is taken again without a command; the stream
 *           specification round trip; a stream's extended error after a refused command
 */
#include "tests/server/svr_e2e_fixture.h"

#include <cstdlib>
#include <string>

#include "client/clstream.h"
#include "vx.h"

namespace {

using namespace svre2e;

constexpr const char* kSchema = "clse2e";
constexpr const char* kInstance = "clse2e_zyl";

class StreamE2e : public testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite()
    {
        home_ = new std::string(home_dir());
        create_instance(kSchema, kInstance);
        port_ = new Zylport(kInstance, kSchema);
    }
    static void TearDownTestSuite()
    {
        delete port_;
        port_ = nullptr;
        delete home_;
        home_ = nullptr;
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }
    void SetUp() override
    {
        setenv("ZYLHOME", home_->c_str(), 1);
        const zyltest::PgSettings& s = zyltest::pg_settings();
        const bool direct = std::string(GetParam()) == "direct";
        const std::string instance = direct ? std::string("zyl:sqlserver:;ZYL_ADMIN_SCHEMA=") + kSchema
                                            : "port:" + std::to_string(port_->port());
        VX_ERROR e{};
        ASSERT_EQ(VX_connection_create(direct ? nullptr : "127.0.0.1", instance.c_str(),
                                       s.database.c_str(), s.user.c_str(), s.password.c_str(), &e,
                                       &c_),
                  0)
            << e.err_msg1;
    }
    void TearDown() override { VX_connection_free(c_); }

    VX_CONNECTION c_ = nullptr;
    static Zylport* port_;
    static std::string* home_;
};

Zylport* StreamE2e::port_ = nullptr;
std::string* StreamE2e::home_ = nullptr;

TEST_P(StreamE2e, PoolOfThreeReleasesTheFourthOnTheServer)
{
    EXPECT_EQ(c_->stream_pool_size, 3);
    VX_STREAM s[4] = {};
    for (auto& one : s)
        ASSERT_EQ(VX_stream_create(c_, &one), 0);
    const int32_t fourth_id = s[3]->id;
    ASSERT_EQ(VX_stream_free(s[3]), 0); // released on both sides
    const int32_t third_id = s[2]->id;
    ASSERT_EQ(VX_stream_free(s[2]), 0); // kept closed in the pool
    VX_STREAM again = nullptr, fresh = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &again), 0);
    EXPECT_EQ(again, s[2]);
    EXPECT_EQ(again->id, third_id); // the server's record was kept too
    ASSERT_EQ(VX_stream_create(c_, &fresh), 0);
    EXPECT_GT(fresh->id, fourth_id); // a new record: ids are never reused
    int32_t busy = -1;
    EXPECT_EQ(VX_stream_in_progress(again, &busy), 0);
    EXPECT_EQ(busy, 0);
    // A refused set-up leaves its code in the stream's record, which the server explains.
    EXPECT_EQ(VX_stream_flush_buffered_writes(again), VX_INVALID_STREAM_OPERATION);
    VX_ERROR e{};
    ASSERT_EQ(VX_stream_get_ext_error(again, &e), 0);
    EXPECT_EQ(e.zyl_error, VX_INVALID_STREAM_OPERATION);
    EXPECT_STRNE(e.err_msg1, "");
    VX_STREAM_SPEC spec{};
    ASSERT_EQ(VX_connection_get_stream_spec(c_, &spec), 0);
    EXPECT_GT(spec.max_size, 0);
    EXPECT_EQ(spec.stream_pool_size, 3);
    spec.stream_pool_size = 1;
    ASSERT_EQ(VX_connection_set_stream_spec(c_, &spec), 0);
    EXPECT_EQ(c_->stream_pool_size, 1);
    for (VX_STREAM one : {s[0], s[1], again, fresh})
        EXPECT_EQ(VX_stream_free(one), 0); // marked by the new specification: all released
    EXPECT_EQ(c_->streams, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Roads, StreamE2e, testing::Values("socket", "direct"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace
