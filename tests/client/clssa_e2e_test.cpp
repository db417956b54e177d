/*
 * tests/client/clssa_e2e_test.cpp
 *    Server-side plug-ins of examples/ssa and of tests/client/ssa, through zylport and by
 *    direct connect.
 *
 *    query kind: 100,000 rows of the producer fetched equal the generated ones, shapes point
 *           for point; a plug-in that queries a table through its loop-back in SSA_exec
 *    write kind: 10,000 rows handed to the consumer row by row and buffered arrive whole
 *           (its report counts and sums them)
 *    invocation: a library without SSA_fetch answers -183 and is not kept; SSA_init and
 *           SSA_describe failures answer -188 with both messages; command 128 on a stream
 *           without a plug-in answers -128; the client refuses bad inputs before traffic
 *    thread life: freeing a stream right after an invocation with loop-back traffic, 1,000
 *           times, leaves no thread behind in the serving process
 */
#include <dirent.h>
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/clnt.h"
#include "client/clstream.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"
#include "zyl_ssa.h"

namespace {

using cltest::RoadSuite;

struct SsaE2e : RoadSuite<SsaE2e> {
    static constexpr const char* kSchema = "ssa_e2e";

    VX_STREAM stream()
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c_.c, &s), 0);
        return s;
    }
    std::string ext_error(VX_STREAM s)
    {
        VX_ERROR e{};
        VX_stream_get_ext_error(s, &e);
        return std::string(e.err_msg1) + " | " + e.err_msg2;
    }
};

int32_t invoke_with_text(VX_STREAM s, int32_t fetch, const char* library, const char* text)
{
    VX_INPUT_DESC desc{VX_STRING_TYPE, static_cast<int32_t>(std::strlen(text))};
    void* values[] = {const_cast<char*>(text)};
    return VX_stream_invoke_ssa(s, fetch, 1, &desc, values, library);
}

TEST_P(SsaE2e, ProducedRowsEqualTheGeneratedOnes)
{
    VX_STREAM s = stream();
    int32_t count = 100000;
    VX_INPUT_DESC desc{VX_INTEGER_TYPE, 4};
    void* values[] = {&count};
    ASSERT_EQ(VX_stream_invoke_ssa(s, 1, 1, &desc, values, "produce"), 0) << ext_error(s);
    int16_t columns = 0;
    ASSERT_EQ(VX_stream_num_result_columns(s, &columns), 0);
    ASSERT_EQ(columns, 3);
    ASSERT_EQ(VX_stream_execute(s), 0) << ext_error(s);
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_shape_create(nullptr, &shape), 0);
    int32_t i = 0, rc = 0;
    for (; (rc = VX_stream_fetch(s)) == 0; ++i) {
        int32_t id = -1;
        double val = -1;
        ASSERT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        ASSERT_EQ(VX_stream_get_double(s, 2, &val), 0);
        ASSERT_EQ(VX_stream_get_shape(s, 3, shape), 0);
        ASSERT_EQ(id, i);
        ASSERT_EQ(val, i * 0.5);
        VX_POINT p{};
        int32_t n = 0;
        ASSERT_EQ(VX_shape_get_num_points(shape, 1, 0, &n), 0);
        ASSERT_EQ(n, 1);
        ASSERT_EQ(VX_shape_get_points(shape, 1, 0, nullptr, &p, nullptr, nullptr), 0);
        ASSERT_EQ(p.x, i % 1000 + 1) << i;
        ASSERT_EQ(p.y, i / 1000 + 1) << i;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(i, count);
    VX_shape_free(shape);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// Rows of (id, val, point) handed to the consumer, then its report of what it received.
void write_and_report(SsaE2e* t, bool buffered)
{
    VX_STREAM w = t->stream();
    ASSERT_EQ(invoke_with_text(w, 0, "consume", "consume"), 0) << t->ext_error(w);
    if (buffered) {
        ASSERT_EQ(VX_stream_set_write_mode(w, 1), 0);
    }
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_shape_create(nullptr, &shape), 0);
    const int32_t rows = 10000;
    double id_sum = 0, val_sum = 0, x_sum = 0;
    for (int32_t i = 0; i < rows; ++i) {
        const double val = i * 0.25;
        VX_POINT p{static_cast<double>(i % 500 + 1), 7};
        ASSERT_EQ(VX_shape_generate_point(1, &p, nullptr, nullptr, shape), 0);
        ASSERT_EQ(VX_stream_set_integer(w, 1, &i), 0);
        ASSERT_EQ(VX_stream_set_double(w, 2, &val), 0);
        ASSERT_EQ(VX_stream_set_shape(w, 3, shape), 0);
        ASSERT_EQ(VX_stream_execute(w), 0) << i << " " << t->ext_error(w);
        id_sum += i;
        val_sum += val;
        x_sum += p.x;
    }
    if (buffered) {
        ASSERT_EQ(VX_stream_flush_buffered_writes(w), 0) << t->ext_error(w);
    }
    VX_shape_free(shape);
    VX_STREAM r = t->stream();
    ASSERT_EQ(invoke_with_text(r, 1, "consume", "report"), 0) << t->ext_error(r);
    ASSERT_EQ(VX_stream_execute(r), 0);
    ASSERT_EQ(VX_stream_fetch(r), 0) << t->ext_error(r);
    int32_t received = 0;
    double got_ids = 0, got_vals = 0, got_x = 0;
    EXPECT_EQ(VX_stream_get_integer(r, 1, &received), 0);
    EXPECT_EQ(VX_stream_get_double(r, 2, &got_ids), 0);
    EXPECT_EQ(VX_stream_get_double(r, 3, &got_vals), 0);
    EXPECT_EQ(VX_stream_get_double(r, 4, &got_x), 0);
    EXPECT_EQ(received, rows);
    EXPECT_EQ(got_ids, id_sum);
    EXPECT_EQ(got_vals, val_sum);
    EXPECT_EQ(got_x, x_sum);
    EXPECT_EQ(VX_stream_fetch(r), VX_STREAM_FINISHED);
    EXPECT_EQ(VX_stream_free(r), 0);
    EXPECT_EQ(VX_stream_free(w), 0);
}

TEST_P(SsaE2e, WrittenRowsArriveWholeRowByRow)
{
    write_and_report(this, false);
}

TEST_P(SsaE2e, WrittenRowsArriveWholeBuffered)
{
    write_and_report(this, true);
}

TEST_P(SsaE2e, PluginQueriesThroughItsLoopback)
{
    const std::string table = "ssa_counted_" + GetParam();
    VX_table_delete(c_.c, table.c_str()); // left by an interrupted run
    ASSERT_EQ(cltest::create_num_text_table(c_.c, table.c_str(), "txt"), 0);
    VX_STREAM w = stream();
    const char* columns[] = {"num", "txt"};
    ASSERT_EQ(VX_stream_insert_table(w, table.c_str(), 2, columns), 0);
    for (int32_t i = 0; i < 37; ++i) {
        ASSERT_EQ(VX_stream_set_integer(w, 1, &i), 0);
        ASSERT_EQ(VX_stream_set_string(w, 2, "x"), 0);
        ASSERT_EQ(VX_stream_execute(w), 0);
    }
    ASSERT_EQ(VX_stream_free(w), 0);
    VX_STREAM s = stream();
    ASSERT_EQ(invoke_with_text(s, 1, "tablecount", (table + ":num").c_str()), 0) << ext_error(s);
    ASSERT_EQ(VX_stream_execute(s), 0) << ext_error(s);
    ASSERT_EQ(VX_stream_fetch(s), 0) << ext_error(s);
    int32_t rows = 0;
    EXPECT_EQ(VX_stream_get_integer(s, 1, &rows), 0);
    EXPECT_EQ(rows, 37);
    EXPECT_EQ(VX_stream_free(s), 0);
    EXPECT_EQ(VX_table_delete(c_.c, table.c_str()), 0);
}

TEST_P(SsaE2e, LibraryWithoutFetchIsRefusedAndNotKept)
{
    VX_STREAM s = stream();
    EXPECT_EQ(invoke_with_text(s, 1, "ssatest_nofetch", "x"), VX_SSA_LOAD_ERROR);
    EXPECT_EQ(invoke_with_text(s, 1, "no_such_plugin", "x"), VX_SSA_LOAD_ERROR);
    if (GetParam() == "direct") {
        void* kept = dlopen((roads_->home() + "/ssa/ssatest_nofetch.so").c_str(),
                            RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(kept, nullptr) << "the library stayed loaded";
        if (kept != nullptr)
            dlclose(kept);
    }
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(SsaE2e, InitAndDescribeFailuresGiveBothMessages)
{
    struct Case {
        const char* mode;
        const char* entry;
    } cases[] = {{"init", "SSA_init"}, {"describe", "SSA_describe"}};
    for (const Case& c : cases) {
        VX_STREAM s = stream();
        EXPECT_EQ(invoke_with_text(s, 1, "ssatest_fail", c.mode), VX_SSA_EXEC_ERROR) << c.mode;
        VX_ERROR e{};
        ASSERT_EQ(VX_stream_get_ext_error(s, &e), 0);
        EXPECT_EQ(e.zyl_error, VX_SSA_EXEC_ERROR);
        EXPECT_EQ(e.ext_error, -77);
        EXPECT_NE(std::string(e.err_msg1).find(std::string("Error while calling ") + c.entry),
                  std::string::npos)
            << e.err_msg1;
        EXPECT_EQ(std::string(e.err_msg2), std::string("failing in ") + c.mode);
        EXPECT_EQ(VX_stream_free(s), 0);
    }
}

TEST_P(SsaE2e, ExecuteWithoutPluginAnswers128)
{
    VX_STREAM s = stream();
    CHANLSYS* ch = c_.c->channel;
    ASSERT_EQ(VXS_srvr_command(ch, 128), 0);
    ASSERT_EQ(CH_write_long(ch, s->id), 0);
    EXPECT_EQ(clnt_read_code(ch), VX_INVALID_STREAM_OPERATION);
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(SsaE2e, ClientRefusesBadInputsBeforeTraffic)
{
    VX_STREAM s = stream();
    int32_t n = 1;
    struct Case {
        VX_INPUT_DESC desc;
        void* value;
        int32_t count;
        int32_t code;
    } cases[] = {
        {{9, 4}, &n, 1, VX_INVALID_PARAM_VALUE},
        {{0, 4}, &n, 1, VX_INVALID_PARAM_VALUE},
        {{VX_INTEGER_TYPE, 4}, nullptr, 1, VX_INVALID_POINTER},
        {{VX_INTEGER_TYPE, -1}, &n, 1, VX_INVALID_PARAM_VALUE},
        {{VX_INTEGER_TYPE, 4}, &n, -1, VX_INVALID_PARAM_VALUE},
    };
    for (const Case& c : cases) {
        VX_INPUT_DESC desc = c.desc;
        void* values[] = {c.value};
        EXPECT_EQ(VX_stream_invoke_ssa(s, 1, c.count, &desc, values, "produce"), c.code);
    }
    EXPECT_EQ(VX_stream_invoke_ssa(s, 1, 0, nullptr, nullptr, nullptr), VX_INVALID_POINTER);
    // the channel is in step: the next invocation works
    EXPECT_EQ(VX_stream_invoke_ssa(s, 1, 0, nullptr, nullptr, "produce"), 0) << ext_error(s);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// The threads of the process that serves the connection (the server's, or this one's in
// direct connect), from its task list.
int count_threads(VX_CONNECTION c)
{
    const std::string tasks =
        c->server_pid > 0 ? "/proc/" + std::to_string(c->server_pid) + "/task" : "/proc/self/task";
    int n = 0;
    if (DIR* d = opendir(tasks.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST_P(SsaE2e, FreeingAfterLoopbackTrafficLeavesNoThread)
{
    const std::string table = "ssa_threads";
    VX_table_delete(c_.c, table.c_str()); // left by an interrupted run
    ASSERT_EQ(cltest::create_num_text_table(c_.c, table.c_str(), "txt"), 0);
    VX_STREAM_SPEC spec{};
    ASSERT_EQ(VX_connection_get_stream_spec(c_.c, &spec), 0);
    spec.pool_size = 0; // every free reaches the server
    ASSERT_EQ(VX_connection_set_stream_spec(c_.c, &spec), 0);
    const int before = count_threads(c_.c);
    ASSERT_GT(before, 0);
    for (int i = 0; i < 1000; ++i) {
        VX_STREAM s = stream();
        ASSERT_EQ(invoke_with_text(s, 1, "tablecount", (table + ":num").c_str()), 0) << ext_error(s);
        ASSERT_EQ(VX_stream_execute(s), 0) << ext_error(s);
        ASSERT_EQ(VX_stream_free(s), 0);
    }
    EXPECT_EQ(count_threads(c_.c), before);
    EXPECT_EQ(VX_table_delete(c_.c, table.c_str()), 0);
}

std::string road_name(const testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

INSTANTIATE_TEST_SUITE_P(Roads, SsaE2e, testing::Values("port", "direct"), road_name);

}  // namespace
