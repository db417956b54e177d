/*
 * tests/db/oracle/dbansi_batch_pg_test.cpp
 *    Rows kept for a batch on the second library's descriptors and batches of several
 *    descriptors in one query, on the private cluster.
 *
 *    direct rows: every bound type written straight into the COPY input reads back as the
 *                 pipeline would have written it; values without a binary form of their
 *                 column and statements that do not copy still go out
 *    together:    the parts' COPYs in one query; a failing part rolls the transaction back and
 *                 leaves none of any part's rows; bound arrays and raw COPYs as parts
 *    ahead:       a batch sent ahead is read at its collect; the next batch is built meanwhile;
 *                 a failure found at the collect rolls back and drops what was bound since
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbcopy.h"
#include "db/common/dbpq.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "tests/db/oracle/dbansi_pg_support.h"

namespace {

using oraaccess::Sda;

/* The values one row of bt_all binds, and their binds on a descriptor. */
struct AllRow {
    int32_t a = 0;
    int16_t n = 0;
    int64_t big = 0;
    double x = 0;
    char s[12] = {};
    int16_t s_ind = 0;
    uint8_t b[8] = {};
    int32_t b_len = 0;
    char num[10] = {}; /* a number given as text: no binary form of its numeric column here */
    int16_t num_ind = -1;

    int bind(DB_SDA* sda)
    {
        int rc = db_sda_bind_by_name(sda, ":a", &a, 4, DB_ORA_INTEGER, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(sda, ":n", &n, 2, DB_ORA_INTEGER, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(sda, ":big", &big, 8, DB_ORA_INTEGER, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(sda, ":x", &x, 8, DB_ORA_FLOAT, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(sda, ":s", s, sizeof s, DB_ORA_STRING, &s_ind, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(sda, ":b", b, b_len, DB_ORA_LONG_RAW, nullptr, nullptr);
        if (rc == 0)
            rc =
                db_sda_bind_by_name(sda, ":num", num, sizeof num, DB_ORA_STRING, &num_ind, nullptr);
        return rc;
    }
};

const char* const kAllInsert =
    "INSERT INTO bt_all (a, n, big, x, s, b, num) VALUES (:a, :n, :big, :x, :s, :b, :num)";
const char* const kAllRead =
    "SELECT string_agg(concat_ws('|', a, n, big, x, coalesce(s, '-'), encode(b, 'hex'), num), "
    "',' ORDER BY a) FROM bt_all";

class OraBatch : public ::testing::Test {
  protected:
    void SetUp() override
    {
        oraaccess::exec(c_.get(),
                        "DROP TABLE IF EXISTS bt_all, bt_one, bt_two; "
                        "CREATE TABLE bt_all (a int PRIMARY KEY, n smallint, big bigint, x float8, "
                        "s varchar(10), b bytea, num numeric(6,2)); "
                        "CREATE TABLE bt_one (k int PRIMARY KEY, v text); "
                        "CREATE TABLE bt_two (k int PRIMARY KEY, w bytea)");
        ctx_ = oraaccess::connect();
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        ctx_.reset();
        oraaccess::exec(c_.get(), "DROP TABLE IF EXISTS bt_all, bt_one, bt_two");
    }

    std::string look(const std::string& sql) { return oraaccess::exec(c_.get(), sql); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    oratest::PgConn c_ = oraaccess::direct();
    oratest::Context ctx_;
};

/* A two-column insert whose rows are buffered one by one from k and text. */
struct KeyText {
    int32_t k = 0;
    char v[16] = {};
    int16_t ind = 0;
    int bind(DB_SDA* sda)
    {
        int rc = db_sda_bind_by_name(sda, ":k", &k, 4, DB_ORA_INTEGER, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(sda, ":v", v, sizeof v, DB_ORA_STRING, &ind, nullptr);
        return rc;
    }
    int add(DB_SDA* sda, int32_t key, const char* text)
    {
        k = key;
        std::snprintf(v, sizeof v, "%s", text);
        return db_sda_buffer_row(sda);
    }
};

TEST_F(OraBatch, EveryBoundTypeWrittenStraightIntoTheCopyReadsBackAsBound)
{
    Sda s(ctx(), 7, 0);
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), kAllInsert), 0);
    AllRow row;
    struct Case {
        int32_t a;
        int16_t n;
        int64_t big;
        double x;
        const char* s; /* null: NULL */
        std::vector<uint8_t> b;
        const char* num; /* null: NULL */
    };
    auto add = [&](const Case& c) {
        row.a = c.a;
        row.n = c.n;
        row.big = c.big;
        row.x = c.x;
        row.s_ind = c.s == nullptr ? -1 : 0;
        std::snprintf(row.s, sizeof row.s, "%s", c.s != nullptr ? c.s : "");
        std::memcpy(row.b, c.b.data(), c.b.size());
        row.b_len = static_cast<int32_t>(c.b.size());
        row.num_ind = c.num == nullptr ? -1 : 0;
        std::snprintf(row.num, sizeof row.num, "%s", c.num != nullptr ? c.num : "");
        ASSERT_EQ(row.bind(s.get()), 0);
        ASSERT_EQ(db_sda_buffer_row(s.get()), 0) << ctx()->error.err_msg1;
    };
    const Case direct[] = {
        {1, 7, 5000000000LL, 0.1, "one", {0, 1, 2, 0xff}, nullptr},
        {2, -32768, -1, -2.5e300, nullptr, {}, nullptr},
        /* a string with its terminator inside its buffer ends there */
        {3, 32767, INT64_MAX, 3, "ten chars!", {0x41}, nullptr},
    };
    for (const Case& c : direct)
        add(c);
    EXPECT_EQ(db_sda_buffered_rows(s.get()), 3);
    EXPECT_EQ(look("SELECT count(*) FROM bt_all"), "0"); /* nothing went yet */
    DB_SDA_BATCH part{s.get(), -1, nullptr, nullptr};
    int32_t failed = 7;
    uint64_t copies = pq_copy_round_trips();
    ASSERT_EQ(db_sda_execute_together(&part, 1, &failed), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(pq_copy_round_trips(), copies + 1);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(db_sda_get_row_count(s.get()), 3);
    EXPECT_EQ(db_sda_buffered_rows(s.get()), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(look(kAllRead), "1|7|5000000000|0.1|one|000102ff,"
                              "2|-32768|-1|-2.5e+300|-|,"
                              "3|32767|9223372036854775807|3|ten chars!|41");

    /* numbers given as text have no binary form of numeric here: those rows go in a pipeline
     * after the COPY of the others, and every row is written */
    const Case mixed[] = {
        {4, 1, 1, 1, "four", {}, "12.50"},
        {5, 2, 2, 2, "five", {}, nullptr},
        {6, 3, 3, 3, "six", {}, "-9999.99"},
    };
    for (const Case& c : mixed)
        add(c);
    copies = pq_copy_round_trips();
    ASSERT_EQ(db_sda_execute_together(&part, 1, &failed), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(pq_copy_round_trips(), copies + 1);
    EXPECT_EQ(db_sda_get_row_count(s.get()), 3);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(look("SELECT string_agg(a || ':' || coalesce(num::text, '-'), ',' ORDER BY a) FROM "
                   "bt_all WHERE a > 3"),
              "4:12.50,5:-,6:-9999.99");
}

TEST_F(OraBatch, TheSameRowsGoOutWhateverFormEachOneTakes)
{
    /* direct rows, rows through their text form, and a statement that does not copy */
    const struct Case {
        const char* what;
        const char* insert;
    } cases[] = {
        {"copies", "INSERT INTO bt_one (k, v) VALUES (:k, :v)"},
        {"no copy: an expression", "INSERT INTO bt_one (k, v) VALUES (:k, lower(:v))"},
        {"no copy: reads back", "INSERT INTO bt_one (k, v) VALUES (:k, :v) RETURNING k"},
    };
    for (const Case& c : cases) {
        look("TRUNCATE bt_one");
        Sda s(ctx(), 2, 0);
        ASSERT_EQ(db_sda_prepare_stmt(s.get(), c.insert), 0) << c.what;
        KeyText kt;
        ASSERT_EQ(kt.bind(s.get()), 0);
        for (int32_t k = 1; k <= 4; ++k)
            ASSERT_EQ(kt.add(s.get(), k, k == 2 ? "" : "row"), 0) << c.what;
        DB_SDA_BATCH part{s.get(), -1, nullptr, nullptr};
        ASSERT_EQ(db_sda_execute_together(&part, 1, nullptr), 0) << c.what << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
        EXPECT_EQ(look("SELECT string_agg(k || ':' || coalesce(v, '-'), ',' ORDER BY k) FROM "
                       "bt_one"),
                  "1:row,2:,3:row,4:row")
            << c.what;
    }
}

TEST_F(OraBatch, PartsGoInOneQueryAndAFailingOneLeavesNoneOfAnyPart)
{
    Sda one(ctx(), 2, 0), two(ctx(), 2, 0);
    ASSERT_EQ(db_sda_prepare_stmt(one.get(), "INSERT INTO bt_one (k, v) VALUES (:k, :v)"), 0);
    ASSERT_EQ(db_sda_prepare_stmt(two.get(), "INSERT INTO bt_two (k, w) VALUES (:k, :w)"), 0);
    KeyText kt;
    ASSERT_EQ(kt.bind(one.get()), 0);
    /* the second part: three rows of bound arrays */
    int32_t keys[3] = {1, 2, 3};
    char bytes[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    uint16_t lens[3] = {2, 1, 0};
    uint32_t rows = 3;
    ASSERT_EQ(db_sda_bind_array_by_name(two.get(), ":k", keys, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                        3, &rows, 4, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_array_by_name(two.get(), ":w", bytes, 2, DB_ORA_LONG_RAW, nullptr, lens,
                                        3, &rows, 2, nullptr),
              0);
    /* the third: a COPY of its own */
    const std::string raw_sql = db_copy_statement("bt_one", "k, v");
    std::string raw;
    db_copy_begin(&raw);
    const char* v[2] = {"\0\0\0\x09", "raw"};
    const int l[2] = {4, 3};
    db_copy_add_row(&raw, 2, v, l);
    db_copy_end(&raw);

    for (int32_t k = 10; k < 13; ++k)
        ASSERT_EQ(kt.add(one.get(), k, "a"), 0);
    DB_SDA_BATCH parts[3] = {{one.get(), -1, nullptr, nullptr},
                             {two.get(), 3, nullptr, nullptr},
                             {nullptr, 0, &raw_sql, &raw}};
    int32_t failed = 7;
    const uint64_t copies = pq_copy_round_trips();
    ASSERT_EQ(db_sda_execute_together(parts, 3, &failed), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(pq_copy_round_trips(), copies + 1);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(db_sda_get_row_count(one.get()), 3);
    EXPECT_EQ(db_sda_get_row_count(two.get()), 3);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(look("SELECT string_agg(k || v, ',' ORDER BY k) FROM bt_one"), "9raw,10a,11a,12a");
    EXPECT_EQ(look("SELECT string_agg(k || encode(w, 'hex'), ',' ORDER BY k) FROM bt_two"),
              "10102,203,3");

    /* work of the transaction before the batch, rows of the first part, and a second part whose
     * key collides: all of it goes, and the rows of the first part are not sent later */
    ASSERT_EQ(db_execute_immediate(ctx(), "INSERT INTO bt_one (k, v) VALUES (50, 'x')", 0,
                                   DB_EXEC_DEFAULT),
              0);
    for (int32_t k = 20; k < 23; ++k)
        ASSERT_EQ(kt.add(one.get(), k, "b"), 0);
    keys[0] = 4;
    keys[1] = 2; /* there already */
    keys[2] = 5;
    parts[2].copy_data = nullptr;
    EXPECT_EQ(db_sda_execute_together(parts, 3, &failed), -51);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(ctx()->error.ext_error, 1) << ctx()->error.err_msg1;
    EXPECT_EQ(db_sda_buffered_rows(one.get()), 0);
    ASSERT_EQ(kt.add(one.get(), 30, "c"), 0);
    parts[1].iterations = 0;
    ASSERT_EQ(db_sda_execute_together(parts, 3, &failed), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(look("SELECT string_agg(k || v, ',' ORDER BY k) FROM bt_one"),
              "9raw,10a,11a,12a,30c");
    EXPECT_EQ(look("SELECT count(*) FROM bt_two"), "3");
}

TEST_F(OraBatch, ABatchSentAheadIsReadAtItsCollectWhileTheNextIsBuilt)
{
    Sda one(ctx(), 2, 0);
    ASSERT_EQ(db_sda_prepare_stmt(one.get(), "INSERT INTO bt_one (k, v) VALUES (:k, :v)"), 0);
    KeyText kt;
    ASSERT_EQ(kt.bind(one.get()), 0);
    DB_SDA_BATCH part{one.get(), -1, nullptr, nullptr};
    int32_t key = 0;
    for (int batch = 0; batch < 3; ++batch) {
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(kt.add(one.get(), ++key, "v"), 0);
        EXPECT_EQ(db_sda_collect_together(one.get(), nullptr), 0) << batch;
        int32_t sent = 0, failed = 0;
        ASSERT_EQ(db_sda_execute_together_ahead(&part, 1, &sent, &failed), 0);
        EXPECT_EQ(sent, 1) << batch;
        EXPECT_EQ(db_sda_buffered_rows(one.get()), 0);
        db_sda_advance_together(ctx());
    }
    ASSERT_EQ(db_sda_collect_together(one.get(), nullptr), 0);
    /* a statement of the session waits for the batch first */
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(look("SELECT count(*) || ' ' || sum(k) FROM bt_one"), "300 45150");

    /* a key collision found at the collect: the batch, the work before it and the rows bound
     * since all go */
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(kt.add(one.get(), 1000 + i, "w"), 0);
    ASSERT_EQ(kt.add(one.get(), 7, "dup"), 0);
    int32_t sent = 0, failed = 9;
    ASSERT_EQ(db_sda_execute_together_ahead(&part, 1, &sent, &failed), 0);
    ASSERT_EQ(sent, 1);
    ASSERT_EQ(kt.add(one.get(), 2000, "since"), 0);
    EXPECT_EQ(db_sda_collect_together(one.get(), &failed), -51);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(db_sda_buffered_rows(one.get()), 0);
    EXPECT_EQ(db_sda_collect_together(one.get(), &failed), 0); /* read once */
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(look("SELECT count(*) FROM bt_one"), "300");
}

} // namespace
