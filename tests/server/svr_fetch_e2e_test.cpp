/*
 * tests/server/svr_fetch_e2e_test.cpp
 *    Queries through the server in the raw protocol, over zylport (native and XDR) and in
 *    process: free SQL executed and fetched in buffers, an empty result, a row too large for
 *    the buffer, blobs around the 60000-byte segment and of 5,000,000 bytes, a fill error as
 *    the next buffer's status, the read-ahead seen through the fill hook, and a query that
 *    keeps fetching while another stream of the connection inserts and commits.
 */
#include "tests/server/svr_fetch_e2e_fixture.h"

#include <atomic>

#include "server/svr_fetch.h"

namespace {

using namespace svre2e;

// Each test drives a server through a ClientStream on the channel of its Road: prepare, execute,
// then buffers until the result ends. The suite set-up creates the instance and three tables whose
// contents follow from the row id, so expected rows are computed here and not read back. Tests
// with buffer sizes set them by command 47 before they create their stream. An answer left half
// read would be taken for the next one, so several tests end with command 0 as a probe. The last
// suite also counts the server's buffer fills through a hook in this process.
constexpr const char* kSchema = "svrfetch";
constexpr const char* kInstance = "svrfetch_zyl";
constexpr int kRows = 1000;
constexpr int kWideRow = 500;     /* its text is larger than a buffer of kSmallBuffer bytes */
constexpr int kWideText = 3500;   /* an XDR string travels with at most 4096 characters */
// Row kWideRow carries 3500 characters of text, so it cannot fit into a buffer of this size, while
// it stays below the 4096 characters of an XDR string. Both limits must hold if any of the three
// numbers is changed.
constexpr int32_t kSmallBuffer = 3000;

std::string user_table(const char* name)
{
    return zyltest::pg_settings().user + "." + name;
}

// The bytes of blob row n: 'A' + (i % 26) for i = 1 .. length.
std::string blob_bytes(int length)
{
    // The index starts at 1 to match generate_series in the set-up, which uses chr(65 + g % 26).
    // So byte 0 is 'B' (i = 1), byte 24 is 'Z' (i = 25) and byte 25 is 'A' (i = 26). Changing one
    // side without the other makes every blob differ.
    std::string s(static_cast<size_t>(length), '\0');
    for (int i = 1; i <= length; ++i)
        s[static_cast<size_t>(i - 1)] = static_cast<char>('A' + i % 26);
    return s;
}

class FetchE2e : public testing::TestWithParam<Road::Kind> {
protected:
    static void SetUpTestSuite()
    {
        create_instance(kSchema, kInstance);
        const std::string rows = user_table("f_rows"), blobs = user_table("f_blobs"),
                          other = user_table("f_other");
        run_sql("DROP TABLE IF EXISTS " + rows + ", " + blobs + ", " + other + ";"
                "CREATE TABLE " + rows + " (id integer, txt varchar(45000));"
                "INSERT INTO " + rows + " SELECT g, 'row ' || g FROM generate_series(1, " +
                std::to_string(kRows) + ") g;"
                "UPDATE " + rows + " SET txt = repeat('w', " + std::to_string(kWideText) +
                ") WHERE id = " + std::to_string(kWideRow) + ";"
                "CREATE TABLE " + other + " (id integer);"
                "CREATE TABLE " + blobs + " (id integer, b bytea);");
        // The length doubles as the row's id, which lets the blob test work out from column 0 how
        // many bytes column 1 must have.
        for (int length : {59999, 60000, 5000000, 0}) {
            run_sql("INSERT INTO " + blobs + " SELECT " + std::to_string(length) +
                    ", convert_to(string_agg(chr(65 + g % 26), '' ORDER BY g), 'UTF8') FROM "
                    "generate_series(1, " + std::to_string(length) + ") g");
        }
        // The id -1 sorts before the lengths, so this row comes first in the blob test's result.
        run_sql("INSERT INTO " + blobs + " VALUES (-1, NULL)");
    }
    static void TearDownTestSuite()
    {
        run_sql("DROP TABLE IF EXISTS " + user_table("f_rows") + ", " + user_table("f_blobs") +
                ", " + user_table("f_other") + "; DROP SCHEMA IF EXISTS " + kSchema + " CASCADE");
    }
    // A new Road is made for every test, from the parameter that googletest has set before it
    // constructs the fixture. No stream or setting of one test is left on the channel of the next.
    Road road{GetParam(), kInstance, kSchema};
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the channel
    // without asking again.
    void SetUp() override { ASSERT_TRUE(road.connected()); }
};

std::vector<int> first_column_ids(const std::vector<FetchedRow>& rows)
{
    // Expects an integer as text in the first column of each row: a NULL, which is read as
    // "<null>", would make stoi throw.
    std::vector<int> ids;
    for (const FetchedRow& r : rows)
        ids.push_back(std::stoi(r.values.at(0)));
    return ids;
}

std::vector<int> one_to(int n)
{
    std::vector<int> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(i);
    return v;
}

TEST_P(FetchE2e, FreeSqlRowsArriveInBuffersAndTheRowLargerThanABufferOutOfBand)
{
    // The second value is the buffer size under test. It is sent before the stream is created and
    // holds for the rows of about ten bytes as well as for the wide one.
    ASSERT_EQ(call(road.channel, 47, {2000, kSmallBuffer, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
    ClientStream s(road.channel);
    ASSERT_GT(s.id, 0);
    ASSERT_EQ(s.prepare("select id, txt from " + user_table("f_rows") + " order by id"), 0);
    ASSERT_EQ(s.column_count(), 2);
    EXPECT_EQ(s.column(0).zyl_type, VX_INTEGER_TYPE);
    EXPECT_EQ(s.column(1).zyl_type, VX_STRING_TYPE);
    ASSERT_EQ(s.execute(), 0);
    int32_t status = -1;
    const std::vector<FetchedRow> rows = s.fetch_all(&status);
    EXPECT_EQ(status, 0);
    // Comparing the whole list of ids shows that the row sent out of band arrives in its place
    // between 499 and 501, not just that it arrives.
    EXPECT_EQ(first_column_ids(rows), one_to(kRows));
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
    // Ids start at 1 and the vector at 0, so index 499 is row 500, the wide one. Index 500 is its
    // successor, which shows that normal buffers go on correctly after the out-of-band one.
    EXPECT_EQ(rows[kWideRow - 1].values[1], std::string(kWideText, 'w'));
    EXPECT_EQ(rows[kWideRow].values[1], "row " + std::to_string(kWideRow + 1));
    EXPECT_EQ(s.out_of_band_buffers, 1);
    EXPECT_GT(s.buffers_received, 3);
}

TEST_P(FetchE2e, AnEmptyResultAnswersZeroAndOneEmptyLastBuffer)
{
    ClientStream s(road.channel);
    ASSERT_EQ(s.prepare("select id from " + user_table("f_rows") + " where id < 0"), 0);
    ASSERT_EQ(s.execute(), 0);
    // An empty result is no error: the status is 0 and the end shows in read_buffer_rows, which
    // returns true for the last buffer.
    ASSERT_EQ(s.next_buffer(), 0);
    std::vector<FetchedRow> rows;
    EXPECT_TRUE(s.read_buffer_rows(&rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(s.empty_buffers, 1);
    // If a byte of the previous answers were still unread, it would be taken for the answer to
    // this command and the result would not be 0.
    EXPECT_EQ(call(road.channel, 0), 0) << "the channel is in step";
}

TEST_P(FetchE2e, BlobsAroundTheSegmentSizeAndOfFiveMillionBytesArriveWhole)
{
    ClientStream s(road.channel);
    ASSERT_EQ(s.prepare("select id, b from " + user_table("f_blobs") + " order by id"), 0);
    ASSERT_EQ(s.column(1).zyl_type, VX_BLOB_TYPE);
    ASSERT_EQ(s.execute(), 0);
    int32_t status = -1;
    const std::vector<FetchedRow> rows = s.fetch_all(&status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(rows.size(), 5u);
    // Ordered by id the rows are -1, 0, 59999, 60000 and 5000000. The first two are expected as
    // NULL, and the loop below covers indexes 2 to 4.
    EXPECT_EQ(rows[0].values[1], "<null>");
    EXPECT_EQ(rows[1].values[1], "<null>") << "a blob of 0 bytes fetches as NULL";
    for (int i = 2; i < 5; ++i) {
        const int length = std::stoi(rows[static_cast<size_t>(i)].values[0]);
        const std::string& got = rows[static_cast<size_t>(i)].values[1];
        EXPECT_EQ(got.size(), static_cast<size_t>(length));
        // The strings are compared inside EXPECT_TRUE so that a mismatch prints the length and not
        // two values of up to five million characters.
        EXPECT_TRUE(got == blob_bytes(length)) << "blob of " << length << " bytes differs";
    }
    EXPECT_GE(s.blobs_by_command, 1) << "the long value went by command 51";
}

TEST_P(FetchE2e, AFillErrorIsTheNextBuffersStatusAndItsTextTheStreamsError)
{
    ClientStream s(road.channel);
    // The divisor becomes 0 at id 900, so the statement fails after rows have already been
    // delivered. At most 899 rows can arrive. How many do depends on where the buffer borders
    // fall, so the test accepts any unbroken run from 1 on.
    ASSERT_EQ(s.prepare("select id, 100 / (id - 900) from " + user_table("f_rows") +
                        " order by id"),
              0);
    ASSERT_EQ(s.execute(), 0);
    int32_t status = 0;
    const std::vector<FetchedRow> rows = s.fetch_all(&status);
    EXPECT_NE(status, 0);
    const std::vector<int> ids = first_column_ids(rows);
    EXPECT_LT(ids.size(), 900u);
    EXPECT_EQ(ids, one_to(static_cast<int>(ids.size()))) << "rows before the failure, in order";
    // The answer to command 2 is two numbers and two strings. The test looks at the first number
    // and the first string, but has to read all four to leave the channel in step.
    ASSERT_EQ(send_command(road.channel, 2, {s.id}), 0);
    EXPECT_EQ(read_long(road.channel), status);
    read_long(road.channel);
    char text[600] = "";
    ASSERT_EQ(CH_read_string(road.channel, text, sizeof text), 0);
    EXPECT_NE(std::strstr(text, "division by zero"), nullptr) << text;
    ASSERT_EQ(CH_read_string(road.channel, text, sizeof text), 0);
    EXPECT_EQ(call(road.channel, 0), 0) << "the channel is in step";
}

TEST_P(FetchE2e, AQueryKeepsFetchingWhileAnotherStreamInsertsAndTheConnectionCommits)
{
    // Both streams share one channel and so one connection, which is why the commit of the
    // writer's rows also touches the reader's open result.
    ClientStream reader(road.channel);
    ClientStream writer(road.channel);
    /* Each row a hundred times: more rows than the read-ahead can put into one buffer however
       slowly the client asks, so every commit falls in the middle of the result. */
    constexpr int kCopies = 100;
    ASSERT_EQ(reader.prepare("select id from " + user_table("f_rows") +
                             ", generate_series(1, " + std::to_string(kCopies) +
                             ") order by id"),
              0);
    ASSERT_EQ(reader.execute(), 0);
    std::vector<FetchedRow> rows;
    ASSERT_EQ(reader.next_buffer(), 0);
    // False means that more buffers follow. Without this the commits below might come after the
    // end of the result and prove nothing.
    ASSERT_FALSE(reader.read_buffer_rows(&rows));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(writer.prepare("insert into " + user_table("f_other") + " values (" +
                                 std::to_string(i) + ")"),
                  0);
        EXPECT_EQ(writer.column_count(), 0);
        ASSERT_EQ(writer.execute(), 0);
        // Command 21 commits while the reader is in the middle of its rows. The next buffer must
        // still arrive with status 0.
        EXPECT_EQ(call(road.channel, 21), 0);
        ASSERT_EQ(reader.next_buffer(), 0);
        ASSERT_FALSE(reader.read_buffer_rows(&rows));
    }
    int32_t status = -1;
    for (const FetchedRow& r : reader.fetch_all(&status))
        rows.push_back(r);
    EXPECT_EQ(status, 0);
    // The full result is 1000 ids, each 100 times in a row, 100,000 in all. A row lost or repeated
    // at one of the three commits would shift the list.
    std::vector<int> expected;
    for (int id : one_to(kRows))
        expected.insert(expected.end(), kCopies, id);
    EXPECT_EQ(first_column_ids(rows), expected);
    ClientStream check(road.channel);
    ASSERT_EQ(check.prepare("select count(*)::integer from " + user_table("f_other")), 0);
    ASSERT_EQ(check.execute(), 0);
    const std::vector<FetchedRow> count = check.fetch_all(&status);
    ASSERT_EQ(count.size(), 1u);
    // The table is not emptied between the roads, so the count is 3 after the first of them, then
    // 6 and 9. An exact 3 would hold for one road alone.
    EXPECT_GE(std::stoi(count[0].values[0]), 3);
}

TEST_P(FetchE2e, AFailedPrepareAndAnUnknownStreamAnswerTheirCodesInStep)
{
    ClientStream s(road.channel);
    EXPECT_NE(s.prepare("select 1 from nowhere_at_all"), 0);
    EXPECT_EQ(call(road.channel, 50, {999}), VX_STREAM_NOT_FOUND);
    EXPECT_EQ(call(road.channel, 52, {999}), VX_STREAM_NOT_FOUND);
    EXPECT_EQ(s.prepare("select 7"), 0) << "the stream prepares again";
    ASSERT_EQ(s.execute(), 0);
    int32_t status = -1;
    const std::vector<FetchedRow> rows = s.fetch_all(&status);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].values[0], "7");
}

// The first fill runs the statement: the execution's answer reaches the client while the
// statement still waits (here on an advisory lock the test holds), and the rows follow once
// the lock is free.
TEST_P(FetchE2e, AnExecutionIsAnsweredWhileItsStatementStillWaits)
{
    ClientStream s(road.channel);
    ASSERT_EQ(s.prepare("select id from " + user_table("f_rows") +
                        ", (select pg_advisory_xact_lock_shared(46046046)) held"
                        " where id <= 3 order by id"),
              0);
    // The lock has to belong to a session other than the server's, because a session is not
    // blocked by advisory locks it holds itself.
    zyltest::PgConn holder(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK) << PQerrorMessage(holder.get());
    zyltest::PgResult locked(PQexec(holder.get(), "SELECT pg_advisory_lock(46046046)"));
    ASSERT_EQ(PQresultStatus(locked.get()), PGRES_TUPLES_OK) << PQerrorMessage(holder.get());
    // The command is sent without reading its answer. A plain read would block without limit if
    // the server answered late, whereas the wait below gives up after 8 seconds.
    ASSERT_EQ(send_command(road.channel, 50, {s.id}), 0);
    const bool answered =
        wait_until([&] { return CH_data_waiting(road.channel) == 1; }, std::chrono::seconds(8));
    // The lock is released whether or not the answer came; otherwise the reads below could wait
    // for a statement that cannot go on.
    zyltest::PgResult freed(PQexec(holder.get(), "SELECT pg_advisory_unlock(46046046)"));
    EXPECT_TRUE(answered) << "the answer waited for the statement";
    EXPECT_EQ(read_long(road.channel), 0);
    int32_t status = -1;
    const std::vector<FetchedRow> rows = s.fetch_all(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(first_column_ids(rows), one_to(3));
}

INSTANTIATE_TEST_SUITE_P(Roads, FetchE2e,
                         testing::Values(Road::kTcpNative, Road::kTcpXdr, Road::kInProcess),
                         road_name);

// ---- the read-ahead -----------------------------------------------------------------------------

std::atomic<int> g_fills{0};
std::atomic<int> g_first_fills{0};

// The counters are atomic because the test polls them while fills take place. A nonzero first
// argument marks the first fill of an execution.
void count_fill(const SVR_STREAM*, int32_t first, int32_t)
{
    ++g_fills;
    if (first)
        ++g_first_fills;
}

// A suite of its own, since the hook is a function pointer and can be called just by a server
// within this process. It inherits the tables and the road, and its set-up builds them anew.
class ReadAheadE2e : public FetchE2e {};

TEST_P(ReadAheadE2e, TheNextBufferIsFilledBeforeItsRequestArrives)
{
    g_fills = 0;
    g_first_fills = 0;
    svr_fetch_set_fill_hook(count_fill);
    ASSERT_EQ(call(road.channel, 47, {1000, kSmallBuffer, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
    ClientStream s(road.channel);
    ASSERT_EQ(s.prepare("select id, txt from " + user_table("f_rows") + " order by id"), 0);
    ASSERT_EQ(s.execute(), 0);
    // The server stays one buffer ahead of the client: 1 fill after the execution, 2 once the
    // first buffer is taken, 3 after the second. The fill happens on its own time, hence waits of
    // up to 10 seconds in place of direct comparisons.
    EXPECT_TRUE(wait_until([] { return g_fills.load() == 1; }, 10s));
    EXPECT_EQ(g_first_fills.load(), 1) << "the execution fills the first buffer";
    std::vector<FetchedRow> rows;
    ASSERT_EQ(s.next_buffer(), 0);
    ASSERT_FALSE(s.read_buffer_rows(&rows));
    EXPECT_TRUE(wait_until([] { return g_fills.load() == 2; }, 10s))
        << "buffer 2 is filled with no request waiting";
    ASSERT_EQ(s.next_buffer(), 0);
    ASSERT_FALSE(s.read_buffer_rows(&rows));
    EXPECT_TRUE(wait_until([] { return g_fills.load() == 3; }, 10s));
    EXPECT_EQ(first_column_ids(rows), one_to(static_cast<int>(rows.size())));
    svr_fetch_set_fill_hook(nullptr);
}

INSTANTIATE_TEST_SUITE_P(InProcess, ReadAheadE2e, testing::Values(Road::kInProcess));

}  // namespace
