/*
 * tests/client/cllog_wire_e2e_test.cpp
 *    The server's logfile commands spoken raw, by direct connect and through zylport on native
 *    and XDR channels: what a client that does not use the library can send.
 *
 *    id lists (19, 159): counts -1 (-66) and 0 (0 at once) with the next command in step; a
 *           count of 2^31-1 and a closed channel end the server with status 0; 20,000 ids in
 *           one list are all added; 5,000 ids on a reading descriptor answer -44 and the next
 *           command is read correctly
 *    batches (158): at most 1000 a batch; a maximum of 0 or -5 is -66
 *    records (150, 155 to 157): name fields unterminated (native images)
 *    names: quotes, semicolons and 300 characters get their codes and reach no SQL text
 */
#include "tests/client/cllog_e2e_fixture.h"

#include <numeric>

namespace {

using namespace loge2e;

constexpr int32_t kLogIdList = 19;
constexpr int32_t kGetIdList = 158;
constexpr int32_t kDeleteIdList = 159;
constexpr int32_t kCountLog = 34;

CHANLSYS* channel_of(VX_CONNECTION c)
{
    CHANLSYS* ch = nullptr;
    EXPECT_EQ(VXS_connection_get_chanlsys(c, &ch), 0);
    return ch;
}

int32_t reply_code(CHANLSYS* ch)
{
    int32_t code = -12345;
    EXPECT_EQ(CH_flush(ch), 0);
    EXPECT_EQ(CH_read_long(ch, &code), 0);
    return code;
}

// Command 19 or 159 with count announced and ids sent (as many as given).
int32_t id_list(CHANLSYS* ch, int32_t code, int32_t fd, int32_t count,
                const std::vector<int32_t>& ids = {})
{
    EXPECT_EQ(CH_write_command(ch, code), 0);
    EXPECT_EQ(CH_write_long(ch, fd), 0);
    EXPECT_EQ(CH_write_long(ch, count), 0);
    if (!ids.empty()) {
        EXPECT_EQ(CH_write_fid_array(ch, ids.data(), static_cast<int32_t>(ids.size())), 0);
    }
    return reply_code(ch);
}

// Command 34 on fd: the count, or the code.
int32_t count_of(CHANLSYS* ch, int32_t fd)
{
    EXPECT_EQ(CH_write_command(ch, kCountLog), 0);
    EXPECT_EQ(CH_write_long(ch, fd), 0);
    const int32_t rc = reply_code(ch);
    int32_t n = -1;
    if (rc == 0) {
        EXPECT_EQ(CH_read_long(ch, &n), 0);
    }
    return rc == 0 ? n : rc;
}

std::vector<int32_t> sequence(int32_t from, int32_t n)
{
    std::vector<int32_t> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

using LogWire = LogRoads;

TEST_P(LogWire, IdListCountsAndTheNextCommandInStep)
{
    const std::string lf = name("wire_ids");
    VX_log_delete(c_, lf.c_str());
    const int32_t fd = open_log(c_, lf, VX_LOG_CREATE);
    ASSERT_GT(fd, 0);
    CHANLSYS* ch = channel_of(c_);
    for (const int32_t code : {kLogIdList, kDeleteIdList}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(id_list(ch, code, fd, -1), VX_INVALID_PARAM_VALUE);
        EXPECT_EQ(id_list(ch, code, fd, 0), 0);
        EXPECT_EQ(count_of(ch, fd), 0) << "nothing more was read";
    }
    EXPECT_EQ(id_list(ch, kLogIdList, fd, 20000, sequence(1, 20000)), 0);
    EXPECT_EQ(count_of(ch, fd), 20000);
    EXPECT_EQ(id_list(ch, kDeleteIdList, fd, 15000, sequence(5001, 15000)), 0);
    EXPECT_EQ(count_of(ch, fd), 5000);
    ASSERT_EQ(VX_log_close(c_, fd), 0);

    // Ids for a descriptor opened for reading: refused after they were all read.
    const int32_t reading = open_log(c_, lf, VX_LOG_READ);
    ASSERT_GT(reading, 0);
    EXPECT_EQ(id_list(ch, kLogIdList, reading, 5000, sequence(1, 5000)), VX_NO_LOGFILE_ACCESS);
    EXPECT_EQ(count_of(ch, reading), 5000) << "the next command is read as one";

    // Batches of at most 1000, the end marked by -4; maxima below 1 refused.
    int32_t received = 0, rc = 0, batches = 0;
    while (rc == 0) {
        EXPECT_EQ(CH_write_command(ch, kGetIdList), 0);
        EXPECT_EQ(CH_write_long(ch, reading), 0);
        EXPECT_EQ(CH_write_long(ch, 5000), 0);
        rc = reply_code(ch);
        ASSERT_TRUE(rc == 0 || rc == VX_STREAM_FINISHED) << rc;
        int32_t n = -1;
        ASSERT_EQ(CH_read_long(ch, &n), 0);
        ASSERT_LE(n, 1000);
        std::vector<int32_t> ids(static_cast<size_t>(std::max(n, 1)));
        if (n > 0) {
            ASSERT_EQ(CH_read_fid_array(ch, ids.data(), n), 0);
        }
        received += n;
        ++batches;
    }
    EXPECT_EQ(received, 5000);
    EXPECT_GE(batches, 5);
    for (const int32_t maximum : {0, -5}) {
        EXPECT_EQ(CH_write_command(ch, kGetIdList), 0);
        EXPECT_EQ(CH_write_long(ch, reading), 0);
        EXPECT_EQ(CH_write_long(ch, maximum), 0);
        EXPECT_EQ(reply_code(ch), VX_INVALID_PARAM_VALUE) << maximum;
    }
    EXPECT_EQ(VX_log_close(c_, reading), 0);
    EXPECT_EQ(VX_log_delete(c_, lf.c_str()), 0);
}

// Through zylport only: a server of its own process, whose status the listener logs.
class LogWirePorts : public LogRoads {};

TEST_P(LogWirePorts, AHugeCountAndAClosedChannelEndTheServerWithStatus0)
{
    const std::string lf = name("wire_huge");
    VX_log_delete(c_, lf.c_str());
    for (const int32_t code : {kLogIdList, kDeleteIdList}) {
        svrclient::Session s;
        ASSERT_EQ(svrclient::connect_via_listener(roads_->port(GetParam()), &s, login()), 0);
        ASSERT_EQ(s.status, 0);
        EXPECT_EQ(s.channel->kind, GetParam() == "xdr" ? CH_XDR : CH_SOCKET);
        char table[] = "lg_points";
        ASSERT_EQ(CH_write_command(s.channel, 15), 0);
        ASSERT_EQ(CH_write_string(s.channel, lf.c_str()), 0);
        ASSERT_EQ(CH_write_long(s.channel, VX_LOG_WRITE), 0);
        ASSERT_EQ(CH_write_string(s.channel, table), 0);
        ASSERT_EQ(CH_write_long(s.channel, 2), 0);
        ASSERT_EQ(reply_code(s.channel), 0);
        const int32_t fd = read_long(s.channel);
        ASSERT_EQ(CH_write_command(s.channel, code), 0);
        ASSERT_EQ(CH_write_long(s.channel, fd), 0);
        ASSERT_EQ(CH_write_long(s.channel, INT32_MAX), 0);
        const int32_t few[3] = {1, 2, 3};
        if (GetParam() != "xdr") { // an XDR array is one value: its count comes with it
            ASSERT_EQ(CH_write_fid_array(s.channel, few, 3), 0);
        }
        ASSERT_EQ(CH_flush(s.channel), 0);
        shutdown(s.fd, SHUT_WR);
        EXPECT_EQ(roads_->zylport(GetParam()).server_status(s.reply.server_pid), 0) << code;
    }
}

// A logfile record of the layer with the name field filled as fill says.
LOGFILE record_of(const std::string& text, bool terminated)
{
    LOGFILE l{};
    std::memcpy(l.tag, "LoG", 4);
    std::memset(l.logfile_name, 'q', sizeof l.logfile_name);
    if (terminated)
        std::snprintf(l.logfile_name, sizeof l.logfile_name, "%s", text.c_str());
    std::snprintf(l.table_name, sizeof l.table_name, "%s", kLayerTable);
    std::snprintf(l.spatial_column, sizeof l.spatial_column, "SHAPE");
    l.flags = 4;
    return l;
}

// Native channels only: an XDR record cannot carry a name longer than its field (the string
// is bounded on the wire, and a longer one breaks the request).
class LogWireImages : public LogRoads {};

TEST_P(LogWireImages, RecordsWithUnterminatedNames)
{
    CHANLSYS* ch = channel_of(c_);
    const LOGFILE unterminated = record_of("", false);
    for (const int32_t code : {150, 155, 156, 157}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(CH_write_command(ch, code), 0);
        ASSERT_EQ(CH_write_logfile(ch, &unterminated), 0);
        if (code == 150) {
            ASSERT_EQ(CH_write_long(ch, VX_LOG_READ), 0);
        }
        const int32_t rc = reply_code(ch);
        EXPECT_TRUE(rc == VX_INVALID_PARAM_VALUE || rc == VX_LOGFILE_NOT_FOUND) << rc;
        EXPECT_EQ(count_of(ch, 99999), VX_LOGFILE_NOT_OPEN) << "in step";
    }
}

TEST_P(LogWire, HostileNamesReachNoSqlText)
{
    const std::string long_name(300, 'n');
    const char* names[] = {"a'b", "x; DROP TABLE zyltest.lg_rows", "zyltest.\"q\"", "a\"; --"};
    Info info;
    for (const char* n : names) {
        SCOPED_TRACE(n);
        EXPECT_EQ(VX_log_get_by_name(c_, n, info.p), VX_INVALID_PARAM_VALUE);
        EXPECT_EQ(VX_log_delete(c_, n), VX_INVALID_PARAM_VALUE);
        EXPECT_EQ(open_log(c_, n, VX_LOG_CREATE), VX_INVALID_PARAM_VALUE);
        EXPECT_EQ(create_logfile(c_, n, true), VX_INVALID_PARAM_VALUE);
    }
    // Longer than a name field: refused whole, the channel in step.
    EXPECT_EQ(VX_log_get_by_name(c_, long_name.c_str(), info.p), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_log_delete(c_, long_name.c_str()), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_log_copy(c_, long_name.c_str(), "a"), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(open_log(c_, long_name, VX_LOG_CREATE), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_log_grant_access(c_, "zyltest", long_name.c_str()), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_log_sort(c_, "no_such_logfile"), VX_LOGFILE_NOT_FOUND) << "in step";
    EXPECT_EQ(rows_of("SELECT 1 FROM zyltest.lg_rows LIMIT 1"), 1) << "the table stands";
    EXPECT_EQ(rows_of("SELECT 1 FROM pg_stat_activity WHERE datname = current_database() AND query "
                      "LIKE '%DROP TABLE zyltest.lg%'"
                      " AND pid <> pg_backend_pid()"),
              0);
}

INSTANTIATE_TEST_SUITE_P(Roads, LogWire,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "native", "xdr"})),
                         road_name);
INSTANTIATE_TEST_SUITE_P(Roads, LogWirePorts,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"native", "xdr"})),
                         road_name);
INSTANTIATE_TEST_SUITE_P(Roads, LogWireImages,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "native"})),
                         road_name);

}  // namespace
