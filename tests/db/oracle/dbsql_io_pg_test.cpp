/*
 * tests/db/oracle/dbsql_io_pg_test.cpp
 *    Free SQL on a stream of the second library, on a context opened as a server opens one:
 *    the describe and array fetch of every column type, the array sizing, long binary values
 *    whole in segments, integers that do not fit, the error record of a failed prepare, a
 *    statement that is no query, and the column definitions of a table with hostile names.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "db/interface/dbcolumn.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "tests/db/oracle/ora_query.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_registration.h"

namespace {

using oratest::exec;

using zyltest::Stream;

// The most bytes of a long value that arrive with its row; the rest is read through
// DB_stream_get_blob_segment. Row allocates exactly this much for a long column, so the number has
// to agree with what the fetch writes.
constexpr int32_t kSegment = 60000;

/* The values of one row as a server keeps them, by column type. */
struct Row {
    // The buffers that the fetch writes into. The outer vector gets its final size in the
    // constructor and each buffer is assigned once, so the addresses kept in values and blobs stay
    // valid. A copied Row would still point into the buffers of the first one.
    std::vector<std::vector<char>> storage;
    std::vector<VX_BLOB_INFO> blobs;
    // One address per column, handed to DB_stream_fetch_row as an array. It points to plain bytes
    // in storage, or to an entry of blobs for a long column.
    std::vector<void*> values;
    std::vector<int16_t> indicators;

    // Builds the buffers from the described definitions, so it has to run after the describe and
    // with the same column count. One Row can then be reused for all rows of that query.
    explicit Row(const VX_COLUMN_DEF* defs, int16_t count)
        : storage(count), blobs(count), values(count), indicators(count)
    {
        for (int16_t i = 0; i < count; ++i) {
            // A long column is handed over through its VX_BLOB_INFO, not as bytes: the fetch fills
            // the buffer named there and sets blob_length, which blob() relies on.
            if (defs[i].zyl_type == VX_BLOB_TYPE) {
                storage[i].assign(kSegment, '\0');
                blobs[i].blob_buffer = storage[i].data();
                values[i] = &blobs[i];
                continue;
            }
            // Eight bytes hold an int32, a float or a double. A string needs its described size
            // plus one for the terminating zero, so varchar(20) gets 21 bytes; text() reads up to
            // that zero.
            size_t size = 8;
            if (defs[i].zyl_type == VX_STRING_TYPE)
                size = static_cast<size_t>(defs[i].size) + 1;
            else if (defs[i].zyl_type == VX_DATE_TYPE)
                size = sizeof(struct tm);
            storage[i].assign(size, '\0');
            values[i] = storage[i].data();
        }
    }
    // The readers reinterpret the raw buffer without checking the column type, so a test must pick
    // the one that matches the described zyl_type. Reading a double column with i32 would give
    // half of its bytes.
    int32_t i32(int i) const { return *reinterpret_cast<const int32_t*>(storage[i].data()); }
    double f64(int i) const { return *reinterpret_cast<const double*>(storage[i].data()); }
    std::string text(int i) const { return storage[i].data(); }
    const struct tm& date(int i) const
    {
        return *reinterpret_cast<const struct tm*>(storage[i].data());
    }
    // Takes the length from blob_length and not from a terminator, because binary values may
    // contain zero bytes.
    std::string blob(int i) const
    {
        return std::string(blobs[i].blob_buffer, static_cast<size_t>(blobs[i].blob_length));
    }
};

class FreeSql : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The direct connection comes first, since the schema has to exist before a context can be
        // opened on it.
        conn_ = oratest::direct();
        oratest::make_instance_schema(conn_.get(), "zyl_fsql");
        ctx_ = oratest::open_instance("zyl_fsql");
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        // The context is closed before the schema it works on is dropped. Two tests reset ctx_
        // themselves for their own cleanup, so this also runs on an empty context.
        ctx_.reset();
        oratest::drop_schema(conn_.get(), "zyl_fsql");
    }

    // Opens a stream on the fixture's context and hands its ownership to the returned Stream. The
    // two arguments bound the rows of one fetch array: a row count and a budget in bytes. A failed
    // init is recorded as a failure but does not stop the test.
    Stream stream(int32_t max_array_size = 100, int32_t attribute_bytes = 50000)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = max_array_size;
        spec.attribute_bytes = attribute_bytes;
        DB_STREAM* s = nullptr;
        EXPECT_EQ(DB_stream_init(&s, ctx_.get(), "TESTER", "free sql", spec), 0);
        return Stream(s);
    }

    /* Prepares, describes and executes text on s; the definitions through *defs. */
    void run(DB_STREAM* s, const char* text, int16_t* count, VX_COLUMN_DEF** defs)
    {
        // The three steps depend on each other in this order. A failing ASSERT leaves only this
        // helper, not the test that called it, which is why callers wrap run in
        // ASSERT_NO_FATAL_FAILURE; without that they would go on with unset definitions.
        ASSERT_EQ(DB_stream_prepare_sql(s, text), 0) << DB_stream_get_error(s)->err_msg1;
        ASSERT_EQ(DB_stream_describe_sql(s, nullptr, count, defs, nullptr), 0)
            << DB_stream_get_error(s)->err_msg1;
        ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr), 0) << DB_stream_get_error(s)->err_msg1;
    }

    std::string table(const char* name) { return std::string("fsql_") + name; }

    // conn_ prepares tables and checks results outside the library, while ctx_ is the context
    // under test.
    zyltest::PgConn conn_;
    oratest::Context ctx_;
};

TEST_F(FreeSql, EveryColumnTypeIsDescribedAndFetched)
{
    exec(conn_.get(), "DROP TABLE IF EXISTS fsql_types");
    exec(conn_.get(),
         "CREATE TABLE fsql_types (i2 int2, i4 int4 NOT NULL, i8 int8, n numeric(9,2), "
         "n38 numeric(38,0), f4 float4, f8 float8, vc varchar(20), bc char(5), tx text, "
         "by bytea, ts timestamp(0))");
    exec(conn_.get(),
         "INSERT INTO fsql_types VALUES (-12, 1, 9000000000, 1234.5, 2147483647, 1.5, "
         "-2.25, 'varchar value', 'ab', 'some text', '\\x000102ff', '2024-02-29 13:14:15'), "
         "(NULL, 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    Stream s = stream();
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_NO_FATAL_FAILURE(run(s.get(), "SELECT * FROM fsql_types ORDER BY i4", &count, &defs));
    ASSERT_EQ(count, 12);
    // The type follows precision and scale, not just the declared name. An int8 does not fit 32
    // bits and comes as a double, which still holds 9000000000 exactly; numeric(38,0) comes as a
    // 32-bit integer of size 10; numeric(9,2) is a double with 2 digits.
    const struct {
        const char* name;
        int32_t zyl_type, size;
        int16_t digits;
        int32_t nulls;
    } expected[] = {
        {"I2", VX_INTEGER_TYPE, 5, 0, 1},       {"I4", VX_INTEGER_TYPE, 10, 0, 0},
        {"I8", VX_DOUBLE_TYPE, 19, 0, 1},       {"N", VX_DOUBLE_TYPE, 9, 2, 1},
        {"N38", VX_INTEGER_TYPE, 10, 0, 1},     {"F4", VX_DOUBLE_TYPE, 19, 0, 1},
        {"F8", VX_DOUBLE_TYPE, 38, 0, 1},       {"VC", VX_STRING_TYPE, 20, 0, 1},
        {"BC", VX_STRING_TYPE, 5, 0, 1},        {"TX", VX_BLOB_TYPE, 2147483647, 0, 1},
        {"BY", VX_BLOB_TYPE, 2147483647, 0, 1}, {"TS", VX_DATE_TYPE, 0, 0, 1},
    };
    for (int i = 0; i < count; ++i) {
        // Names are compared without regard to case, as the table was created with lower-case
        // names and the expected ones are in upper case.
        EXPECT_STRCASEEQ(defs[i].column_name, expected[i].name) << i;
        EXPECT_EQ(defs[i].zyl_type, expected[i].zyl_type) << expected[i].name;
        EXPECT_EQ(defs[i].size, expected[i].size) << expected[i].name;
        EXPECT_EQ(defs[i].decimal_digits, expected[i].digits) << expected[i].name;
        EXPECT_EQ(defs[i].nulls_allowed, expected[i].nulls) << expected[i].name;
        EXPECT_EQ(defs[i].row_id_type, 3) << expected[i].name;
    }
    EXPECT_EQ(s->rows_per_fetch, 1) << "long values are fetched a row at a time";

    Row row(defs, count);
    int32_t id = 0;
    ASSERT_EQ(
        DB_stream_fetch_row(s.get(), 0, row.values.data(), row.indicators.data(), nullptr, &id), 0)
        << DB_stream_get_error(s.get())->err_msg1;
    // Indicator 2 marks a value that is present and 1 a null, as the second row shows.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(row.indicators[i], 2) << expected[i].name;
    EXPECT_EQ(row.i32(0), -12);
    EXPECT_EQ(row.i32(1), 1);
    EXPECT_EQ(row.f64(2), 9000000000.0);
    EXPECT_EQ(row.f64(3), 1234.5);
    EXPECT_EQ(row.i32(4), 2147483647);
    EXPECT_EQ(row.f64(5), 1.5);
    EXPECT_EQ(row.f64(6), -2.25);
    EXPECT_EQ(row.text(7), "varchar value");
    // A char(5) value is padded with blanks to its full width, so 'ab' comes back with three of
    // them.
    EXPECT_EQ(row.text(8), "ab   ");
    EXPECT_EQ(row.blob(9), "some text");
    // The length is given explicitly because the value begins with a zero byte, which would
    // otherwise end the literal at once.
    EXPECT_EQ(row.blob(10), std::string("\x00\x01\x02\xff", 4));
    // struct tm counts years from 1900 and months from 0, so 2024-02-29 reads as 124, 1 and 29.
    EXPECT_EQ(row.date(11).tm_year, 124);
    EXPECT_EQ(row.date(11).tm_mon, 1);
    EXPECT_EQ(row.date(11).tm_mday, 29);
    EXPECT_EQ(row.date(11).tm_hour, 13);
    EXPECT_EQ(row.date(11).tm_sec, 15);

    // A fresh Row starts zeroed, so anything written for a null column would show. Reusing the
    // first one would leave the old date in place and prove nothing.
    Row nulls(defs, count);
    ASSERT_EQ(
        DB_stream_fetch_row(s.get(), 0, nulls.values.data(), nulls.indicators.data(), nullptr, &id),
        0);
    // Column 1 is i4, the only one with a value in the second row.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(nulls.indicators[i], i == 1 ? 2 : 1) << expected[i].name;
    EXPECT_EQ(nulls.date(11).tm_year, 0) << "a null date leaves the caller's time alone";
    EXPECT_EQ(
        DB_stream_fetch_row(s.get(), 0, row.values.data(), row.indicators.data(), nullptr, &id),
        VX_STREAM_FINISHED);

    /* NOT NULL is the column's own: a computed column takes NULL */
    Stream q = stream();
    ASSERT_NO_FATAL_FAILURE(run(q.get(), "SELECT i4, i4 + 1 AS x FROM fsql_types", &count, &defs));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(defs[0].nulls_allowed, 0);
    EXPECT_EQ(defs[1].nulls_allowed, 1);
}

TEST_F(FreeSql, ShortTypesComeRightFromEveryRowOfAnArray)
{
    exec(conn_.get(), "DROP TABLE IF EXISTS fsql_short");
    exec(conn_.get(),
         "CREATE TABLE fsql_short (i2 int2, i4 int4, i8 int8, n numeric(6,2), f4 float4, "
         "f8 float8, vc varchar(7), bc char(3), ts timestamp(0))");
    exec(conn_.get(),
         "INSERT INTO fsql_short SELECT g - 300, g, g * 10000000000, g / 4.0, g / 2.0, -g / 8.0, "
         "'v' || g, CASE WHEN g % 7 = 0 THEN NULL ELSE 'c' || (g % 10) END, "
         "timestamp '2001-01-01 00:00:00' + g * interval '1 hour 1 second' "
         "FROM generate_series(1, 700) g");
    // 700 rows with at most 250 to an array need three fetches or more, so the loop crosses array
    // boundaries and would notice values taken from the wrong slot or a stale array.
    Stream s = stream(250);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_NO_FATAL_FAILURE(run(s.get(), "SELECT * FROM fsql_short ORDER BY i4", &count, &defs));
    ASSERT_EQ(count, 9);
    EXPECT_GT(s->rows_per_fetch, 100) << "no long column: many rows an array";
    // A precision of 6 gives a 4-byte float, where numeric(9,2) in the test above gives a double.
    // The loop therefore reads storage[3] as float.
    EXPECT_EQ(defs[3].zyl_type, VX_FLOAT_TYPE) << "NUMBER(6,2)";
    Row row(defs, count);
    int32_t id = 0, yday_wrong = 0;
    for (int g = 1; g <= 700; ++g) {
        ASSERT_EQ(
            DB_stream_fetch_row(s.get(), 0, row.values.data(), row.indicators.data(), nullptr, &id),
            0)
            << g;
        ASSERT_EQ(row.i32(0), g - 300);
        ASSERT_EQ(row.i32(1), g);
        ASSERT_EQ(row.f64(2), g * 10000000000.0);
        // Quarters up to 175 are exact in a float, so comparing for equality is sound here.
        ASSERT_EQ(*reinterpret_cast<const float*>(row.storage[3].data()), g / 4.0f);
        ASSERT_EQ(row.f64(4), g / 2.0);
        ASSERT_EQ(row.f64(5), -g / 8.0);
        ASSERT_EQ(row.text(6), std::string("v").append(std::to_string(g)));
        // For a null the indicator is what counts. The Row is reused, so its buffer may still hold
        // the text of an earlier row and is not compared.
        if (g % 7 == 0) {
            ASSERT_EQ(row.indicators[7], 1) << g;
        } else {
            ASSERT_EQ(row.indicators[7], 2) << g;
            ASSERT_EQ(row.text(7), std::string("c").append(std::to_string(g % 10)).append(" "));
        }
        // The hour and second are set to g, beyond their normal ranges, and timegm carries them
        // over as the interval in the insert does. For g = 700 that is 700 hours and 700 seconds,
        // or 2001-01-30 04:11:40. timegm works in UTC, so no local clock change shifts the result.
        struct tm expected {};
        expected.tm_year = 101;
        expected.tm_mday = 1;
        expected.tm_hour = g;
        expected.tm_sec = g;
        const time_t t = timegm(&expected);
        struct tm e {};
        gmtime_r(&t, &e);
        ASSERT_EQ(row.date(8).tm_year, e.tm_year) << g;
        ASSERT_EQ(row.date(8).tm_mon, e.tm_mon) << g;
        ASSERT_EQ(row.date(8).tm_mday, e.tm_mday) << g;
        ASSERT_EQ(row.date(8).tm_wday, e.tm_wday) << g;
        // Counted rather than asserted, so a wrong day of the year is reported once at the end and
        // does not stop the checks of the other fields.
        yday_wrong += row.date(8).tm_yday != e.tm_yday ? 1 : 0;
        ASSERT_EQ(row.date(8).tm_hour, e.tm_hour) << g;
        ASSERT_EQ(row.date(8).tm_min, e.tm_min) << g;
        ASSERT_EQ(row.date(8).tm_sec, e.tm_sec) << g;
    }
    EXPECT_EQ(yday_wrong, 0) << "tm_yday counts from 0 for the first of January";
    EXPECT_EQ(
        DB_stream_fetch_row(s.get(), 0, row.values.data(), row.indicators.data(), nullptr, &id),
        VX_STREAM_FINISHED);
}

TEST_F(FreeSql, ArraysAreSizedByTheBudgetAndTheArraySize)
{
    exec(conn_.get(), "DROP TABLE IF EXISTS fsql_many");
    exec(conn_.get(), "CREATE TABLE fsql_many (a int4, b float8, c varchar(32))");
    // 1234 is a multiple of neither 250 nor 100, so the last array is always partly filled: 234
    // rows in the one case, 34 in the other.
    exec(conn_.get(),
         "INSERT INTO fsql_many SELECT g, g / 2.0, 'row ' || g FROM generate_series(1, 1234) g");
    const struct {
        // With a budget of 5600 the array has 100 rows, so a row counts for at most 56 bytes.
        // 50000 would then allow more than 800 rows, yet a request for 1000 gives 250: that comes
        // from an upper bound on the array, not from the budget. The third case is held down by
        // the requested size alone.
        int32_t max_array_size, budget, rows;
    } cases[] = {{1000, 50000, 250}, {250, 50000, 250}, {100, 50000, 100}, {250, 5600, 100}};
    for (const auto& c : cases) {
        Stream s = stream(c.max_array_size, c.budget);
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        ASSERT_NO_FATAL_FAILURE(
            run(s.get(), "SELECT a, b, c FROM fsql_many ORDER BY a", &count, &defs));
        EXPECT_EQ(s->rows_per_fetch, c.rows) << c.max_array_size << " " << c.budget;
        Row row(defs, count);
        int32_t id = 0, n = 0;
        int rc = 0;
        while ((rc = DB_stream_fetch_row(s.get(), 0, row.values.data(), row.indicators.data(),
                                         nullptr, &id)) == 0) {
            // The rows are ordered by a, which runs from 1, so n is also the expected value. A row
            // lost or repeated between two arrays fails at once.
            ++n;
            ASSERT_EQ(row.i32(0), n);
            ASSERT_EQ(row.f64(1), n / 2.0);
            ASSERT_EQ(row.text(2), "row " + std::to_string(n));
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED);
        EXPECT_EQ(n, 1234);
    }
}

TEST_F(FreeSql, LongBinaryValuesComeBackWholeInSegments)
{
    exec(conn_.get(), "DROP TABLE IF EXISTS fsql_blobs");
    exec(conn_.get(), "CREATE TABLE fsql_blobs (id int4, a bytea, b text, c bytea)");
    /* 70000 bytes of a pattern, a short text, and a value of exactly two segments */
    exec(conn_.get(),
         "INSERT INTO fsql_blobs SELECT 1, string_agg(set_byte('\\x00'::bytea, 0, g % 251), "
         "''::bytea ORDER BY g), 'short', decode(repeat('ab', 120000), 'hex') "
         "FROM generate_series(0, 69999) g");
    // The second row puts a short value, a null and an empty value side by side; the checks at the
    // end tell the last two apart.
    exec(conn_.get(), "INSERT INTO fsql_blobs VALUES (2, '\\x00010203040506070809', NULL, '')");
    Stream s = stream();
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        run(s.get(), "SELECT id, a, b, c FROM fsql_blobs ORDER BY id", &count, &defs));
    ASSERT_EQ(count, 4);
    EXPECT_EQ(s->column_dbms_types[1], 113) << "each binary column keeps its described type";
    EXPECT_EQ(s->column_dbms_types[2], 112);
    EXPECT_EQ(s->column_dbms_types[3], 113);
    Row row(defs, count);
    int32_t id = 0;
    ASSERT_EQ(
        DB_stream_fetch_row(s.get(), 0, row.values.data(), row.indicators.data(), nullptr, &id), 0)
        << DB_stream_get_error(s.get())->err_msg1;
    // The row brings the first 60000 of the 70000 bytes; the loop below appends what remains.
    std::string a = row.blob(1);
    ASSERT_EQ(a.size(), static_cast<size_t>(kSegment));
    std::vector<char> segment(kSegment);
    std::vector<int32_t> lengths;
    // A piece shorter than requested ends the value. Had the length been an exact multiple of the
    // segment, one more call giving 0 bytes would end the loop, so this way of reading works for
    // any length.
    for (;;) {
        int32_t length = -1;
        ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 1, kSegment, &length, segment.data()), 0);
        lengths.push_back(length);
        if (length < kSegment)
            break;
        a.append(segment.data(), static_cast<size_t>(length));
    }
    // The loop leaves before appending its last, short piece, so that one is added here: 70000 -
    // 60000 = 10000 bytes.
    a.append(segment.data(), static_cast<size_t>(lengths.back()));
    EXPECT_EQ(lengths, (std::vector<int32_t>{10000}));
    ASSERT_EQ(a.size(), 70000u);
    // The pattern repeats after 251 bytes, which does not divide 60000: the second segment starts
    // with 60000 % 251 = 11. A segment delivered twice or from the wrong position would break the
    // sequence.
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(a[i]), i % 251) << i;
    int32_t length = -1;
    ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 1, kSegment, &length, segment.data()), 0);
    EXPECT_EQ(length, 0) << "a finished value stays finished";
    EXPECT_EQ(row.blob(2), "short");
    /* 120000 bytes: the first 60000 with the row, the rest in the caller's pieces */
    EXPECT_EQ(row.blobs[3].blob_length, kSegment);
    std::vector<int32_t> pieces;
    // The remaining 60000 bytes are asked for in pieces of 25000, giving 25000, 25000 and 10000;
    // two further calls must succeed with length 0. Column 1 was read to its end before, so this
    // also shows that each column keeps its own read position.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 3, 25000, &length, segment.data()), 0);
        pieces.push_back(length);
        // An empty piece leaves nothing new in the buffer, so its first byte is looked at only
        // when bytes arrived.
        if (length > 0) {
            EXPECT_EQ(static_cast<unsigned char>(segment[0]), 0xab);
        }
    }
    EXPECT_EQ(pieces, (std::vector<int32_t>{25000, 25000, 10000, 0, 0}));

    ASSERT_EQ(
        DB_stream_fetch_row(s.get(), 0, row.values.data(), row.indicators.data(), nullptr, &id), 0);
    /* a short value comes whole with its row; its segments then give 0, not the value again */
    EXPECT_EQ(row.blob(1), std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 1, 4, &length, segment.data()), 0);
        EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(row.indicators[2], 1);
    // An empty value is not a null: it has indicator 2 and a blob_length of 0, while the null text
    // before it has indicator 1.
    EXPECT_EQ(row.indicators[3], 2);
    EXPECT_EQ(row.blobs[3].blob_length, 0);
    EXPECT_EQ(DB_stream_get_blob_segment(s.get(), 0, 4, &length, segment.data()),
              VX_INVALID_PARAM_VALUE)
        << "not a long column";
}

TEST_F(FreeSql, IntegersThatDoNotFitAreRefusedNotWrapped)
{
    exec(conn_.get(), "DROP TABLE IF EXISTS fsql_big");
    exec(conn_.get(), "CREATE TABLE fsql_big (id int4, n numeric(38,0))");
    // 2147483647 is the largest 32-bit integer; the next number would turn into -2147483648 if it
    // were simply cut to 32 bits.
    exec(conn_.get(), "INSERT INTO fsql_big VALUES (1, 2147483647), (2, 2147483648)");
    // With an array of one row, the value that does not fit is not fetched together with the good
    // one, so the first fetch can succeed on its own.
    Stream s = stream(1);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_NO_FATAL_FAILURE(run(s.get(), "SELECT id, n FROM fsql_big ORDER BY id", &count, &defs));
    ASSERT_EQ(defs[1].zyl_type, VX_INTEGER_TYPE);
    Row row(defs, count);
    int32_t id = 0;
    ASSERT_EQ(
        DB_stream_fetch_row(s.get(), 0, row.values.data(), row.indicators.data(), nullptr, &id), 0);
    EXPECT_EQ(row.i32(1), 2147483647);
    EXPECT_EQ(
        DB_stream_fetch_row(s.get(), 0, row.values.data(), row.indicators.data(), nullptr, &id),
        VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_stream_get_error(s.get())->zyl_error, VX_INVALID_PARAM_VALUE);
    EXPECT_NE(DB_stream_get_error(s.get())->ext_error, 0);
    // The buffer still holds the value of the first row, so the failing fetch wrote nothing into
    // this column.
    EXPECT_EQ(row.i32(1), 2147483647) << "no wrapped value handed out";
}

TEST_F(FreeSql, AFailedPrepareFillsTheErrorRecord)
{
    exec(conn_.get(), "DROP TABLE IF EXISTS fsql_err");
    exec(conn_.get(), "CREATE TABLE fsql_err (a int4)");
    // Each statement is paired with the library's own code and with the native error number, which
    // the error record has to carry in separate fields.
    const struct {
        const char* sql;
        int code;
        int32_t native;
    } cases[] = {
        {"SELECT nosuch FROM fsql_err", VX_COLUMN_NOT_FOUND, 904},
        {"SELECT a FROM fsql_nosuch_table", VX_TABLE_NOT_FOUND, 942},
        {"SELEC a FROM fsql_err", VX_INVALID_SQL, 920},
    };
    for (const auto& c : cases) {
        Stream s = stream();
        EXPECT_EQ(DB_stream_prepare_sql(s.get(), c.sql), c.code) << c.sql;
        const VX_ERROR* e = DB_stream_get_error(s.get());
        EXPECT_EQ(e->zyl_error, c.code) << c.sql;
        EXPECT_EQ(e->ext_error, c.native) << c.sql;
        EXPECT_NE(e->err_msg1[0], '\0') << c.sql;
        /* the stream is usable after the failure */
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        // The same stream is prepared again without being closed or opened anew. A successful run
        // must also clear the record, or the old code would look like a new failure.
        ASSERT_NO_FATAL_FAILURE(run(s.get(), "SELECT a FROM fsql_err", &count, &defs));
        EXPECT_EQ(DB_stream_get_error(s.get())->zyl_error, 0);
    }
}

TEST_F(FreeSql, AStatementThatIsNoQueryRunsOnce)
{
    exec(conn_.get(), "DROP TABLE IF EXISTS fsql_upd");
    exec(conn_.get(), "CREATE TABLE fsql_upd (a int4, b int4)");
    exec(conn_.get(), "INSERT INTO fsql_upd VALUES (1, 0), (2, 0)");
    Stream s = stream();
    ASSERT_EQ(DB_stream_prepare_sql(s.get(), "UPDATE fsql_upd SET b = b + 1 WHERE a = 2"), 0);
    // Preset to a value other than 0, so the check below proves that the describe sets the count
    // itself.
    int16_t count = 9;
    VX_COLUMN_DEF* defs = nullptr;
    // VX_NOT_A_SELECT does not invalidate the prepared statement: the execute that follows uses it
    // without another prepare.
    EXPECT_EQ(DB_stream_describe_sql(s.get(), nullptr, &count, &defs, nullptr), VX_NOT_A_SELECT);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(defs, nullptr);
    ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr), 0);
    ASSERT_EQ(DB_stream_close(s.get(), 1, 0), 0);
    Stream q = stream();
    // The cast keeps the result a 32-bit integer. In PostgreSQL the sum of int4 values is an int8,
    // which is described as a double and could not be read with i32. Had the update run twice, the
    // sum would be 2.
    ASSERT_NO_FATAL_FAILURE(run(q.get(), "SELECT sum(b)::int4 FROM fsql_upd", &count, &defs));
    Row row(defs, count);
    int32_t id = 0;
    ASSERT_EQ(
        DB_stream_fetch_row(q.get(), 0, row.values.data(), row.indicators.data(), nullptr, &id), 0);
    EXPECT_EQ(row.i32(0), 1) << "one row updated once";
}

TEST_F(FreeSql, ALoggingExecuteLogsTheFetchedRowIds)
{
    exec(conn_.get(), "DROP TABLE IF EXISTS fsql_log; CREATE TABLE fsql_log (id int4, name text);"
                      "INSERT INTO fsql_log SELECT g, 'n' || g FROM generate_series(1, 5) g;"
                      "CREATE TABLE IF NOT EXISTS zyl_fsql.dbtune (keyword varchar(32), "
                      "parameter_name varchar(32), config_string text);"
                      "CREATE SCHEMA IF NOT EXISTS " + oratest::exec(conn_.get(),
                                                                     "SELECT lower(current_user)"));
    // The logfile tables must exist before logging is initialised, and both steps come before a
    // logfile is opened.
    ASSERT_EQ(DB_log_system_tables_create(ctx_.get()), 0) << ctx_->error.err_msg1;
    ASSERT_EQ(DB_log_init(ctx_.get()), 0);
    /* row ids of the table's ID column (a logfile of no registration: no server needed) */
    LOGFILE lf{};
    std::strcpy(lf.logfile_name, "FSQL_FETCHED");
    std::strcpy(lf.table_name, "FSQL_LOG");
    lf.flags = 3;
    lf.registration_id = -1;
    lf.registration.registration_id = -1;
    std::strcpy(lf.registration.rowid_column, "ID");
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 3, &fd), 0) << ctx_->error.err_msg1;
    Stream s = stream();
    // A descriptor that was never opened is refused and leaves automatic logging off.
    EXPECT_EQ(DB_stream_set_auto_log(s.get(), fd + 1), VX_LOGFILE_NOT_OPEN);
    EXPECT_EQ(s->auto_log, 0);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    // The row-id column is selected second, so logging has to find it by the name in the
    // registration and not by position. The condition leaves four rows: 1, 3, 4 and 5.
    ASSERT_EQ(DB_stream_prepare_sql(s.get(), "SELECT name, id FROM fsql_log WHERE id <> 2"), 0);
    ASSERT_EQ(DB_stream_describe_sql(s.get(), nullptr, &count, &defs, nullptr), 0);
    // Passing the descriptor to the execute starts the logging; no separate DB_stream_set_auto_log
    // is needed.
    ASSERT_EQ(DB_stream_execute_query(s.get(), fd, 0, nullptr), 0)
        << DB_stream_get_error(s.get())->err_msg1;
    Row row(defs, count);
    int32_t id = 0, fetched = 0, rc = 0;
    // The second argument asks for the row to be logged. It runs 0, 1, 0, 1 over the four rows, so
    // two ids must be counted below.
    while ((rc = DB_stream_fetch_row(s.get(), fetched % 2, row.values.data(),
                                     row.indicators.data(), nullptr, &id)) == 0)
        ++fetched; /* every other row asks to be logged */
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(fetched, 4);
    ASSERT_EQ(DB_log_close(ctx_.get(), fd), 0);
    int32_t logged = 0;
    ASSERT_EQ(DB_log_count(ctx_.get(), &lf, &logged), 0);
    EXPECT_EQ(logged, 2);
    /* an execution without a descriptor ends the logging the last one started */
    ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr), 0);
    EXPECT_EQ(s->auto_log, 0);
    // 0 stands for no logfile and is accepted, unlike the unopened descriptor above.
    EXPECT_EQ(DB_stream_set_auto_log(s.get(), 0), 0);
    // The stream goes first, then the logging and then the context they both use. The logfile
    // tables lie in the login's own schema, which TearDown does not drop, so they are removed
    // here.
    s.reset();
    EXPECT_EQ(DB_log_end(ctx_.get()), 0);
    ctx_.reset();
    exec(conn_.get(), "DROP TABLE IF EXISTS fsql_log");
    const std::string schema = oratest::exec(conn_.get(), "SELECT lower(current_user)");
    exec(conn_.get(), "DROP TABLE IF EXISTS " + schema + ".zyl_logfiles, " + schema +
                          ".zyl_logfile_data; DROP SEQUENCE IF EXISTS " + schema +
                          ".zyl_logfile_lid_gen");
}

TEST_F(FreeSql, AMultiversionedTablesLogfileTakesAQueryOfItsAddsTable)
{
    // The login's schema holds the tables and is also where the logfile tables are dropped at the
    // end. Names are qualified with it so that other.a77 cannot be confused with the login's A77.
    const std::string schema = oratest::exec(conn_.get(), "SELECT lower(current_user)");
    exec(conn_.get(), "CREATE TABLE IF NOT EXISTS zyl_fsql.dbtune (keyword varchar(32), "
                      "parameter_name varchar(32), config_string text);"
                      "CREATE SCHEMA IF NOT EXISTS " + schema +
                      "; DROP SCHEMA IF EXISTS other CASCADE; CREATE SCHEMA other;"
                      "CREATE TABLE other.a77 (id int4); DROP TABLE IF EXISTS " + schema +
                      ".fsql_mvt, " + schema + ".a77, " + schema + ".a78, " + schema +
                      ".fsql_log; CREATE TABLE " + schema + ".fsql_mvt (id int4); CREATE TABLE " +
                      schema + ".a77 (id int4); CREATE TABLE " + schema +
                      ".a78 (id int4); CREATE TABLE " + schema + ".fsql_log (id int4)");
    // The stream's user is the login in upper case, not the TESTER of stream(), so that table
    // names without an owner belong to the login's schema.
    std::string user = schema;
    for (char& ch : user)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto user_stream = [&] {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 50000;
        DB_STREAM* raw = nullptr;
        EXPECT_EQ(DB_stream_init(&raw, ctx_.get(), user.c_str(), "logged", spec), 0);
        return Stream(raw);
    };
    /* the layers table: a logfile of row ids looks for its table's layer */
    ASSERT_EQ(DB_instance_system_tables_create(ctx_.get(), nullptr), 0) << ctx_->error.err_msg1;
    ASSERT_EQ(DB_log_system_tables_create(ctx_.get()), 0) << ctx_->error.err_msg1;
    ASSERT_EQ(DB_log_init(ctx_.get()), 0);
    /* row ids of the login's table FSQL_MVT, multiversioned under registration 77: its versions lie in
     * the adds table A77 */
    LOGFILE lf{};
    std::strcpy(lf.logfile_name, "FSQL_MV_LOG");
    std::strcpy(lf.table_name, "FSQL_MVT");
    lf.flags = 3;
    lf.registration_id = 77;
    lf.registration.registration_id = 77;
    // The multiversion bit makes A77 acceptable for a logfile on FSQL_MVT. The plain logfile
    // further down differs in this bit and its name.
    lf.registration.object_flags = VX_REG_MULTIVERSION | 1;
    std::strcpy(lf.registration.rowid_column, "ID");
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 3, &fd), 0) << ctx_->error.err_msg1;
    // The table itself and its adds table are accepted. Refused are the adds table of another
    // number, a table of the right name in another schema, and an unrelated table. The empty entry
    // stands for A77 qualified with the login's schema, whose name is known only at run time.
    const struct {
        const char* table;
        int expected;
    } cases[] = {{"fsql_mvt", 0}, {"a77", 0}, {"", 0}, {"a78", VX_LAYER_MISMATCH},
                 {"other.a77", VX_LAYER_MISMATCH}, {"fsql_log", VX_LAYER_MISMATCH}};
    for (const auto& c : cases) {
        Stream s = user_stream();
        const std::string qualified = c.table[0] != '\0' ? c.table : schema + ".a77";
        oratest::Query q({"id"}, {qualified});
        // The table has to be known to the stream before the logfile is set, because
        // DB_stream_set_auto_log compares the two.
        ASSERT_EQ(DB_stream_init_query_layer(s.get(), &q.info, nullptr, nullptr, nullptr), 0)
            << c.table << ": " << DB_stream_get_error(s.get())->err_msg1;
        EXPECT_EQ(DB_stream_set_auto_log(s.get(), fd), c.expected)
            << c.table << ": " << DB_stream_get_error(s.get())->err_msg1 << ctx_->error.err_msg1;
        // A refusal must leave logging off, so that the ids of another table cannot slip into the
        // logfile.
        EXPECT_EQ(s->auto_log, c.expected == 0 ? 1 : 0) << c.table;
    }
    /* a registration that is not multiversioned has no adds table of its own */
    lf.registration.object_flags = 1;
    std::strcpy(lf.logfile_name, "FSQL_PLAIN_LOG");
    int32_t plain = 0;
    ASSERT_EQ(DB_log_open(ctx_.get(), &lf, 3, &plain), 0) << ctx_->error.err_msg1;
    Stream s = user_stream();
    oratest::Query q({"id"}, {"a77"});
    ASSERT_EQ(DB_stream_init_query_layer(s.get(), &q.info, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(DB_stream_set_auto_log(s.get(), plain), VX_LAYER_MISMATCH);
    s.reset();
    ASSERT_EQ(DB_log_close(ctx_.get(), fd), 0);
    ASSERT_EQ(DB_log_close(ctx_.get(), plain), 0);
    EXPECT_EQ(DB_log_end(ctx_.get()), 0);
    ctx_.reset();
    // The tables and the schema other lie outside zyl_fsql, so dropping the fixture's schema would
    // leave them behind for the next run.
    exec(conn_.get(), "DROP TABLE IF EXISTS " + schema + ".zyl_logfiles, " + schema +
                          ".zyl_logfile_data; DROP SEQUENCE IF EXISTS " + schema +
                          ".zyl_logfile_lid_gen; DROP SCHEMA other CASCADE; DROP TABLE " + schema +
                          ".fsql_mvt, " + schema + ".a77, " + schema + ".a78, " + schema +
                          ".fsql_log");
}

TEST_F(FreeSql, ColumnDefinitionsOfATableAndHostileNames)
{
    exec(conn_.get(), "DROP TABLE IF EXISTS fsql_cols");
    exec(conn_.get(), "CREATE TABLE fsql_cols (objectid int4 NOT NULL, name varchar(40))");
    // The column list is an array of char*, so the names are kept in writable arrays and not
    // passed as literals.
    char objectid[] = "objectid", name[] = "name";
    char* columns[] = {objectid, name};
    REGISTRATION reg{};
    // With both bits set the row-id column is reported as kind 1; with the first bit alone, as in
    // the describe below, it is kind 2. Kind 3 is a column that holds no row id. The registration
    // names the column in upper case and still matches objectid.
    reg.object_flags = 1 | 2;
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "OBJECTID");
    VX_COLUMN_DEF* defs = nullptr;
    LAYER** layers = nullptr;
    ASSERT_EQ(DB_table_get_column_defs(ctx_.get(), nullptr, "fsql_cols", &reg, 2, columns, &defs,
                                       &layers),
              0);
    EXPECT_EQ(defs[0].zyl_type, VX_INTEGER_TYPE);
    EXPECT_EQ(defs[0].row_id_type, 1);
    EXPECT_EQ(defs[0].nulls_allowed, 0);
    EXPECT_EQ(defs[1].zyl_type, VX_STRING_TYPE);
    EXPECT_EQ(defs[1].size, 40);
    EXPECT_EQ(defs[1].row_id_type, 3);
    ASSERT_NE(layers, nullptr);
    // The layers array has an entry per column, null where the column has no layer.
    EXPECT_EQ(layers[0], nullptr);
    // Both arrays from DB_table_get_column_defs belong to the caller, who releases them with free.
    std::free(defs);
    std::free(layers);

    /* the describe of free SQL gives the registration's row-id column its kind too */
    Stream st = stream();
    ASSERT_EQ(DB_stream_prepare_sql(st.get(), "SELECT name, objectid FROM fsql_cols"), 0);
    int16_t count = 0;
    reg.object_flags = 1; /* row ids kept by the user */
    ASSERT_EQ(DB_stream_describe_sql(st.get(), &reg, &count, &defs, &layers), 0);
    ASSERT_EQ(count, 2);
    // The select names the columns in the opposite order, so the row-id kind must follow the
    // column name, not its place in the list.
    EXPECT_EQ(defs[0].row_id_type, 3);
    EXPECT_EQ(defs[1].row_id_type, 2);
    EXPECT_EQ(defs[1].nulls_allowed, 0);
    ASSERT_NE(layers, nullptr);
    std::free(layers);

    char hostile[] = "name; DROP TABLE fsql_cols";
    char* bad_columns[] = {objectid, hostile};
    // The bad name is tried as a table, as a column after a good one, and as a lone quote. Names
    // are checked as identifiers, so all three give VX_INVALID_IDENTIFIER and not a database
    // error.
    const struct {
        const char* table;
        char** columns;
    } refused[] = {{"fsql_cols; DROP TABLE fsql_cols", columns},
                   {"fsql_cols", bad_columns},
                   {"fsql_cols'", columns}};
    for (const auto& c : refused) {
        // Reset on each round, since the pointer still holds the result of an earlier call and the
        // null check below would otherwise mean nothing.
        defs = nullptr;
        EXPECT_EQ(DB_table_get_column_defs(ctx_.get(), nullptr, c.table, nullptr, 2, c.columns,
                                           &defs, nullptr),
                  VX_INVALID_IDENTIFIER)
            << c.table;
        EXPECT_EQ(defs, nullptr);
    }
    // The table was never filled, so 0 is the right count; had one of the DROP statements run,
    // this query would find no table.
    EXPECT_EQ(exec(conn_.get(), "SELECT count(*) FROM fsql_cols"), "0") << "nothing ran";
    // Well-formed names that do not exist pass the identifier check and must be told apart: a
    // missing column and a missing table have codes of their own.
    char missing[] = "nosuch";
    char* missing_columns[] = {objectid, missing};
    EXPECT_EQ(DB_table_get_column_defs(ctx_.get(), nullptr, "fsql_cols", nullptr, 2,
                                       missing_columns, &defs, nullptr),
              VX_COLUMN_NOT_FOUND);
    EXPECT_EQ(DB_table_get_column_defs(ctx_.get(), nullptr, "fsql_nosuch", nullptr, 2, columns,
                                       &defs, nullptr),
              VX_TABLE_NOT_FOUND);
}

} // namespace
