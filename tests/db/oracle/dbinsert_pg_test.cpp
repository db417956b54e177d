/*
 * tests/db/oracle/dbinsert_pg_test.cpp
 *    Business-table inserts of the second library on a context opened as a server opens one:
 *    rows one by one and buffered, the batches they go out in (seen by a statement trigger
 *    that logs each batch's row count), the autocommit interval, values of every column type
 *    read back from outside, binary values of megabytes, a string one byte over its column,
 *    a failing batch, and the widened default array size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/interface/dbinsert.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinsert.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

using oratest::exec;

constexpr const char* kAdmin = "zyl_insert";

VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size = 0)
{
    VX_COLUMN_DEF d{};
    std::snprintf(d.column_name, sizeof d.column_name, "%s", name);
    d.zyl_type = type;
    d.size = size;
    d.nulls_allowed = 1;
    return d;
}

// A row costs its width plus 4 bytes. With 96 that is 100, so 50000 bytes hold 500 rows and the
// array size wins. With 996 it is 1000, 50 rows fit, and the result is 49. A limit set by the
// bytes is thus one below the quotient, while 25000 / 100 = 250 equals the array size and stays
// 250.
TEST(OraInsertBatchRows, AttributeBytesAndArraySizeBoundTheBatch)
{
    struct Case {
        int32_t width, attribute_bytes, max_rows, rows;
    } const cases[] = {
        {96, 50000, 100, 100},                        /* 500 rows fit: the array size decides */
        {996, 50000, 100, 49},                        /* 50 fit: one less */
        {96, 50000, 250, 250}, {96, 25000, 250, 250}, /* exactly 250 fit: the array size */
        {96, 20000, 250, 199}, {50000, 1000, 100, 1}, /* never fewer than one row */
    };
    for (const Case& c : cases)
        EXPECT_EQ(db_insert_batch_rows(c.width, c.attribute_bytes, c.max_rows), c.rows)
            << c.width << " " << c.attribute_bytes << " " << c.max_rows;
}

// Each width is rounded up to a multiple of 8: the 2-byte smallint takes 8, the 9-byte string 16,
// and date, shape and double 8 each, 48 in all. A blob column makes the call fail, so such rows
// have no width to batch by.
TEST(OraInsertBatchRows, RowWidthRoundsEachValueAndRefusesBlobs)
{
    const VX_COLUMN_DEF defs[] = {column("a", VX_SMALLINT_TYPE), column("b", VX_STRING_TYPE, 9),
                                  column("c", VX_DATE_TYPE), column("d", VX_SHAPE_TYPE),
                                  column("e", VX_DOUBLE_TYPE)};
    int32_t width = 0;
    ASSERT_EQ(db_insert_row_width(5, defs, &width), 0);
    EXPECT_EQ(width, 8 + 16 + 8 + 8 + 8);
    const VX_COLUMN_DEF blob[] = {column("a", VX_INTEGER_TYPE), column("b", VX_BLOB_TYPE)};
    EXPECT_EQ(db_insert_row_width(2, blob, &width), VX_WRONG_COLUMN_TYPE);
}

/* One row of the test table's columns: id, name (varchar(8)), small, ratio (real), amount,
 * seen (timestamp). */
struct Row {
    int32_t id = 0;
    char name[16] = {};
    int16_t small = 0;
    float ratio = 0;
    double amount = 0;
    struct tm seen {};
    // 2 marks a value that is present; tests set 1 to send NULL instead.
    int16_t indicators[6] = {2, 2, 2, 2, 2, 2};
    void* values[6] = {};
    // values holds pointers into this same object, so a Row must be bound where it was built: a
    // copy would still point at the original's members.
    Row(int32_t i, const char* n)
    {
        id = i;
        std::snprintf(name, sizeof name, "%s", n);
        small = static_cast<int16_t>(i % 100);
        ratio = 0.5f * static_cast<float>(i);
        amount = 1000.25 + i;
        // tm counts years from 1900 and months from 0, so this is February 2020. The day stays
        // within 1 to 28; i = 1 gives 2020-02-02 13:14:15.
        seen.tm_year = 120;
        seen.tm_mon = 1;
        seen.tm_mday = 1 + i % 28;
        seen.tm_hour = 13;
        seen.tm_min = 14;
        seen.tm_sec = 15;
        void* v[6] = {&id, name, &small, &ratio, &amount, &seen};
        std::memcpy(values, v, sizeof v);
    }
};

// Two sessions work side by side: ctx_ does the inserts under test, and look_ is a separate
// connection that creates the tables and reads the results. look_ sees only what the other session
// has committed, so its counts also prove the commits.
class OraInserts : public ::testing::Test {
  protected:
    void SetUp() override
    {
        oratest::make_instance_schema(look(), kAdmin);
        // The trigger fires once per INSERT statement and sees that statement's rows as fresh, so
        // batches gets one row count per batch, in the order of n. The leading drop clears what an
        // interrupted run left behind.
        exec(look(),
             "DROP SCHEMA IF EXISTS ins_owner CASCADE; CREATE SCHEMA ins_owner; "
             "CREATE TABLE ins_owner.items (id integer PRIMARY KEY, name varchar(8), small "
             "smallint, ratio real, amount double precision, seen timestamp(0)); "
             "CREATE TABLE ins_owner.batches (n serial, rows integer); "
             "CREATE FUNCTION ins_owner.log_batch() RETURNS trigger LANGUAGE plpgsql AS $$ "
             "BEGIN INSERT INTO ins_owner.batches (rows) SELECT count(*) FROM fresh; RETURN "
             "NULL; END $$; "
             "CREATE TRIGGER items_batches AFTER INSERT ON ins_owner.items REFERENCING NEW "
             "TABLE AS fresh FOR EACH STATEMENT EXECUTE FUNCTION ins_owner.log_batch(); "
             "CREATE TABLE ins_owner.docs (id integer, body bytea, note text)");
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        // The context goes first: a session still holding locks on the tables would make the DROP
        // wait.
        ctx_.reset();
        exec(look(), "DROP SCHEMA IF EXISTS ins_owner CASCADE");
        oratest::drop_schema(look(), kAdmin);
    }

    zyltest::Stream stream(int32_t array_size = 100, int32_t attribute_bytes = 50000)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = array_size;
        spec.attribute_bytes = attribute_bytes;
        DB_STREAM* s = nullptr;
        EXPECT_EQ(DB_stream_init(&s, ctx(), "TESTER", "inserts", spec), 0);
        return zyltest::Stream(s);
    }

    /* The items insert set up on s, buffered or not. */
    int items(DB_STREAM* s, int32_t buffered)
    {
        const char* names[] = {"id", "name", "small", "ratio", "amount", "seen"};
        char* columns[6];
        for (int i = 0; i < 6; ++i)
            columns[i] = const_cast<char*>(names[i]);
        const REGISTRATION reg{};
        // The table and its column names are set up before the column types; the second step runs
        // only if this one gave 0, and the first nonzero code is returned.
        int rc = DB_stream_init_insert_table(s, "ins_owner.items", &reg, 0, 6, columns, nullptr);
        if (rc == 0)
            rc = DB_stream_init_array_insert(s, 6, defs_, buffered);
        return rc;
    }

    int insert(DB_STREAM* s, Row& r, int32_t buffered = 1)
    {
        return DB_stream_execute_insert_table(s, r.indicators, r.values, buffered, 0);
    }

    // A statement trigger fires for a statement without rows too, so an empty batch sent by a
    // flush would show up here as "0".
    std::vector<std::string> batches()
    {
        return oratest::rows(look(), "SELECT rows::text FROM ins_owner.batches ORDER BY n");
    }
    std::string count(const std::string& table = "items")
    {
        return exec(look(), "SELECT count(*) FROM ins_owner." + table);
    }

    PGconn* look() { return look_.get(); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    const VX_COLUMN_DEF defs_[6] = {
        column("id", VX_INTEGER_TYPE),     column("name", VX_STRING_TYPE, 8),
        column("small", VX_SMALLINT_TYPE), column("ratio", VX_FLOAT_TYPE),
        column("amount", VX_DOUBLE_TYPE),  column("seen", VX_DATE_TYPE)};
    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
};

TEST_F(OraInserts, RowsOfEveryTypeReadBackAsBound)
{
    for (int32_t buffered : {0, 1}) {
        exec(look(), "TRUNCATE ins_owner.items, ins_owner.batches");
        zyltest::Stream s = stream();
        ASSERT_EQ(items(s.get(), buffered), 0) << DB_stream_get_error(s.get())->err_msg1;
        Row a(1, "alpha"), b(2, "exactly8"), c(3, "");
        c.indicators[1] = 1; /* NULL name, small, ratio */
        c.indicators[2] = 1;
        c.indicators[3] = 1;
        for (Row* r : {&a, &b, &c})
            ASSERT_EQ(insert(s.get(), *r, buffered), 0) << DB_stream_get_error(s.get())->err_msg1;
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
        // concat_ws drops NULL arguments, so the coalesce calls keep a missing value visible in
        // its place.
        EXPECT_EQ(oratest::rows(look(), "SELECT concat_ws('|', id, coalesce(name, 'NULL'), "
                                        "coalesce(small::text, 'NULL'), coalesce(ratio::text, "
                                        "'NULL'), amount, seen) FROM ins_owner.items ORDER BY id"),
                  (std::vector<std::string>{"1|alpha|1|0.5|1001.25|2020-02-02 13:14:15",
                                            "2|exactly8|2|1|1002.25|2020-02-03 13:14:15",
                                            "3|NULL|NULL|NULL|1003.25|2020-02-04 13:14:15"}))
            << "buffered " << buffered;
        /* one statement per row, or the three rows in one batch */
        EXPECT_EQ(batches().size(), buffered ? 1u : 3u);
    }
}

// Rows go out when a batch is full, and the remainder at the flush: 250 rows at size 100 make 100,
// 100 and 50. In the 3000-byte case five columns take 8 bytes each and name 16, which makes 56;
// 3000 / 60 is 50, one less is 49, and 120 rows split into 49, 49 and 22.
TEST_F(OraInserts, BatchesFollowTheArraySize)
{
    struct Case {
        int32_t array_size, attribute_bytes, rows;
        std::vector<std::string> batches;
    } const cases[] = {
        {100, 50000, 250, {"100", "100", "50"}},
        {100, 50000, 100, {"100"}},
        {250, 50000, 250, {"250"}},
        /* 49 rows of 56 bytes (and 4) fill 3000 bytes before the array size */
        {100, 3000, 120, {"49", "49", "22"}},
    };
    for (const Case& c : cases) {
        exec(look(), "TRUNCATE ins_owner.items, ins_owner.batches");
        zyltest::Stream s = stream(c.array_size, c.attribute_bytes);
        ASSERT_EQ(items(s.get(), 1), 0);
        for (int32_t i = 1; i <= c.rows; ++i) {
            // This Row is gone at the end of each pass, before the flush, so the insert must have
            // taken over its values by the time it returns.
            Row r(i, "row");
            ASSERT_EQ(insert(s.get(), r), 0) << DB_stream_get_error(s.get())->err_msg1;
        }
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
        EXPECT_EQ(batches(), c.batches) << c.array_size << " " << c.rows;
        EXPECT_EQ(count(), std::to_string(c.rows));
    }
}

// Widening applies when the stream's array size equals the server's default: 100 against 100
// becomes 250, while 50 against 100 stays 50 and gives five batches. At 60 bytes a row, 250 rows
// need 15000 of the 50000 bytes, so the byte limit plays no part.
TEST_F(OraInserts, WidenedDefaultArraySizeRuns250RowsABatch)
{
    struct Case {
        int32_t array_size, server_default;
        std::vector<std::string> batches;
    } const cases[] = {
        {100, 100, {"250"}},                       /* the server's default: widened */
        {50, 100, {"50", "50", "50", "50", "50"}}, /* the client's own size is kept */
    };
    for (const Case& c : cases) {
        exec(look(), "TRUNCATE ins_owner.items, ins_owner.batches");
        zyltest::Stream s = stream(c.array_size);
        const char* names[] = {"id", "name", "small", "ratio", "amount", "seen"};
        char* columns[6];
        for (int i = 0; i < 6; ++i)
            columns[i] = const_cast<char*>(names[i]);
        const REGISTRATION reg{};
        ASSERT_EQ(
            DB_stream_init_insert_table(s.get(), "ins_owner.items", &reg, 0, 6, columns, nullptr),
            0);
        // The widening has to fall between the two set-up steps, which is why they are written out
        // here instead of going through items().
        DB_stream_widen_default_insert_batches(s.get(), c.server_default);
        ASSERT_EQ(DB_stream_init_array_insert(s.get(), 6, defs_, 1), 0);
        for (int32_t i = 1; i <= 250; ++i) {
            Row r(i, "row");
            ASSERT_EQ(insert(s.get(), r), 0);
        }
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
        EXPECT_EQ(batches(), c.batches) << c.array_size;
    }
}

// The interval of 10 cuts batches short of the array size of 100: the tenth row sends and commits
// its batch without a flush. Rows 11 to 19 stay invisible to look_, so after row 19 the expected
// count is 19 / 10 * 10 = 10. The flush sends and commits the last five.
TEST_F(OraInserts, AutocommitIntervalCommitsAtItsRow)
{
    ASSERT_EQ(DB_trans_set_autocommit(ctx(), 10), 0);
    zyltest::Stream s = stream();
    ASSERT_EQ(items(s.get(), 1), 0);
    for (int32_t i = 1; i <= 25; ++i) {
        Row r(i, "row");
        ASSERT_EQ(insert(s.get(), r), 0);
        /* what another session sees: the rows up to the last tenth row, committed */
        EXPECT_EQ(count(), std::to_string(i / 10 * 10)) << "after row " << i;
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
    EXPECT_EQ(count(), "25");
    EXPECT_EQ(batches(), (std::vector<std::string>{"10", "10", "5"}));
}

// The nine-character name is refused at its own insert call, in buffered mode too, and not later
// at the flush. The stream stays usable: rows 1 and 2 are kept and row 4 follows them.
TEST_F(OraInserts, StringOverItsColumnIsRefusedAndKeepsTheRowsBefore)
{
    for (int32_t buffered : {1, 0}) {
        exec(look(), "TRUNCATE ins_owner.items, ins_owner.batches");
        zyltest::Stream s = stream();
        ASSERT_EQ(items(s.get(), buffered), 0);
        Row a(1, "one"), b(2, "two"), over(3, "ninechars"), d(4, "four");
        ASSERT_EQ(insert(s.get(), a, buffered), 0);
        ASSERT_EQ(insert(s.get(), b, buffered), 0);
        EXPECT_EQ(insert(s.get(), over, buffered), VX_DBMS_ERROR);
        // 12899 is Oracle's number for a value too large for its column, reported although the
        // database here is PostgreSQL.
        EXPECT_EQ(DB_stream_get_error(s.get())->ext_error, 12899);
        ASSERT_EQ(insert(s.get(), d, buffered), 0);
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
        EXPECT_EQ(oratest::rows(look(), "SELECT id || name FROM ins_owner.items ORDER BY id"),
                  (std::vector<std::string>{"1one", "2two", "4four"}))
            << "buffered " << buffered;
    }
}

// A batch succeeds or fails as one statement: ids 5 to 9 are buffered, 7 collides with the row
// already there, and 5, 6, 8 and 9 are lost with it.
TEST_F(OraInserts, FailedBatchLeavesNothingBehind)
{
    // The seed row fires the trigger as well, so batches is emptied after it.
    exec(look(), "INSERT INTO ins_owner.items (id) VALUES (7); TRUNCATE ins_owner.batches");
    zyltest::Stream s = stream();
    ASSERT_EQ(items(s.get(), 1), 0);
    for (int32_t i = 1; i <= 5; ++i) { /* row 7 is there already */
        Row r(i + 4, "row");
        // Buffering alone reports no error; the duplicate comes to light only at the flush.
        ASSERT_EQ(insert(s.get(), r), 0);
    }
    EXPECT_EQ(DB_stream_flush_buffered_inserts(s.get()), VX_DBMS_ERROR);
    EXPECT_EQ(DB_stream_get_error(s.get())->ext_error, 1); /* unique key violated */
    EXPECT_EQ(count(), "1");
    EXPECT_TRUE(batches().empty());
    /* nothing of the failed batch is buffered: the next rows go alone */
    Row r(20, "after");
    ASSERT_EQ(insert(s.get(), r), 0);
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
    // The cast column is itself named id, so ORDER BY id would sort as text and put 20 before 7;
    // i.id sorts by the integer.
    EXPECT_EQ(oratest::rows(look(), "SELECT id::text FROM ins_owner.items i ORDER BY i.id"),
              (std::vector<std::string>{"7", "20"}));
}

// Both large values are bound as blobs, body into a bytea column and note into a text one. The
// second row passes the same note with indicator 1, so the indicator and not the pointer decides
// that NULL is stored.
TEST_F(OraInserts, BinaryAndTextValuesOfMegabytesRoundTrip)
{
    zyltest::Stream s = stream();
    const char* names[] = {"id", "body", "note"};
    char* columns[3];
    for (int i = 0; i < 3; ++i)
        columns[i] = const_cast<char*>(names[i]);
    const REGISTRATION reg{};
    ASSERT_EQ(DB_stream_init_insert_table(s.get(), "ins_owner.docs", &reg, 0, 3, columns, nullptr),
              0);
    const VX_COLUMN_DEF defs[] = {column("id", VX_INTEGER_TYPE), column("body", VX_BLOB_TYPE),
                                  column("note", VX_BLOB_TYPE)};
    /* buffered asked: blob values take the single-row form */
    ASSERT_EQ(DB_stream_init_array_insert(s.get(), 3, defs, 1), 0);
    std::vector<char> bytes(3 * 1024 * 1024);
    // The pattern runs over the whole byte range, zeros and values above 127 included, so handling
    // the data as a C string or as text would show up in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    std::string text(1024 * 1024, 'x');
    for (size_t i = 0; i < text.size(); i += 97)
        text[i] = static_cast<char>('a' + i % 26);
    for (int32_t id : {1, 2}) {
        VX_BLOB_INFO body{static_cast<int32_t>(bytes.size()), bytes.data()};
        VX_BLOB_INFO note{static_cast<int32_t>(text.size()), text.data()};
        int16_t ind[3] = {2, 2, static_cast<int16_t>(id == 2 ? 1 : 2)};
        void* values[3] = {&id, &body, &note};
        ASSERT_EQ(DB_stream_execute_insert_table(s.get(), ind, values, 1, 0), 0)
            << DB_stream_get_error(s.get())->err_msg1;
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
    // The last argument asks for binary results, so body arrives as raw bytes and PQgetlength
    // gives its true size; in text form a bytea would come escaped.
    oratest::PgResult r(PQexecParams(look(),
                                     "SELECT id, body, note FROM ins_owner.docs ORDER BY id", 0,
                                     nullptr, nullptr, nullptr, nullptr, 1));
    ASSERT_EQ(PQntuples(r.get()), 2);
    for (int row = 0; row < 2; ++row) {
        ASSERT_EQ(PQgetlength(r.get(), row, 1), static_cast<int>(bytes.size()));
        EXPECT_EQ(std::memcmp(PQgetvalue(r.get(), row, 1), bytes.data(), bytes.size()), 0);
    }
    EXPECT_TRUE(std::string(PQgetvalue(r.get(), 0, 2), PQgetlength(r.get(), 0, 2)) == text)
        << "the text comes back as " << PQgetlength(r.get(), 0, 2) << " bytes";
    EXPECT_TRUE(PQgetisnull(r.get(), 1, 2));
}

// A table or column name that holds more than an identifier gives VX_INVALID_IDENTIFIER, while a
// well-formed name that does not exist gives a not-found code. Each case takes its own stream, so
// one refusal cannot colour the next.
TEST_F(OraInserts, BadTargetsAndColumnsAreRefusedAtSetUp)
{
    struct Case {
        const char* table;
        const char* column;
        int code;
    } const cases[] = {
        {"ins_owner.missing", "id", VX_TABLE_NOT_FOUND},
        {"ins_owner.items; DROP TABLE ins_owner.items", "id", VX_INVALID_IDENTIFIER},
        {"ins_owner.items", "id) VALUES (1); --", VX_INVALID_IDENTIFIER},
        {"ins_owner.items", "nosuch", VX_COLUMN_NOT_FOUND},
    };
    for (const Case& c : cases) {
        zyltest::Stream s = stream();
        char* columns[1] = {const_cast<char*>(c.column)};
        const REGISTRATION reg{};
        EXPECT_EQ(DB_stream_init_insert_table(s.get(), c.table, &reg, 0, 1, columns, nullptr),
                  c.code)
            << c.table << " " << c.column;
    }
    // Reading a count at all needs the items table to exist still, and 0 shows that no row got in.
    EXPECT_EQ(count(), "0");
}

} // namespace
