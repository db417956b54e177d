/*
 * tests/db/oracle/dbmisc_io_test.cpp
 *    Errors, names and dates of the second library, without a database.
 *
 *    sqlstates: the one table from SQLSTATE to the second DBMS's number, and its result code
 *    records:   recording, appending, copying and clearing the extended error records
 *    names:     upper-casing through the connection's code page
 *    dates:     the 7-byte DATE and broken-down time, and the range of timestamp(0)
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbstream.h"

namespace {

// The tests call the conversion and error functions directly on zeroed contexts and local buffers,
// so no connection is opened. One table drives db_pq_error_to_dbms, and the record it fills is
// then what the record tests set into a context, append to, copy to a stream and clear. The date
// tests pass the 7-byte form through struct tm, text and microseconds and compare bytes in both
// directions, with -66 as the code for a value outside the range. Each test builds its own data,
// so they can run in any order.
struct StateCase {
    const char* state;
    const char* message;
    int32_t native;
    int code;
};

TEST(OraSqlstates, EachStateOfTheTableGivesItsNumberAndCode)
{
    // The state alone does not always decide the number: 42704 gives 1418, 2441 or 4080 depending
    // on the object the message names. The ZY rows fix the arithmetic of the private states: three
    // digits are added to 20000 (ZY015 gives 20015) and A with two digits to 21000 (ZYA08 gives
    // 21008). ZY999 and forms with a letter among the digits fall back to 600.
    const StateCase cases[] = {
        {"42P01", "relation \"t\" does not exist", 942, -37},
        {"42703", "column \"c\" does not exist", 904, -38},
        {"42601", "syntax error at or near \"SELEC\"", 920, -42},
        {"42P07", "relation \"t\" already exists", 955, -62},
        {"42501", "permission denied for table t", 1031, -25},
        {"23505", "duplicate key value violates unique constraint", 1, -51},
        {"55P03", "could not obtain lock on relation \"t\"", 54, -51},
        {"42704", "index \"i\" does not exist", 1418, -51},
        {"42704", "trigger \"g\" for table \"t\" does not exist", 4080, -51},
        {"42704", "type \"x\" does not exist", 4080, -51},
        {"42704", "constraint \"k\" of relation \"t\" does not exist", 2441, -51},
        {"42701", "column \"a\" of relation \"t\" already exists", 1430, -51},
        {"23502", "column \"b\" of relation \"t\" contains null values", 2296, -51},
        {"08006", "server closed the connection unexpectedly", 3114, -51},
        {"25001", "SET TRANSACTION ISOLATION LEVEL must be called before any query", 1453, -68},
        {"25P02", "current transaction is aborted", 25402, -51},
        {"57014", "canceling statement due to user request", 1013, -51},
        {"57P03", "the database system is starting up", 1033, -51},
        {"28P01", "password authentication failed for user \"u\"", 1017, -51},
        {"3F000", "schema \"zyl\" does not exist", 942, -37},
        {"ZY001", "refused", 20001, -51},
        {"ZY015", "Integrity error on raster layer, invalid raster id 9.", 20015, -15},
        {"ZY998", "refused", 20998, -51},
        {"ZY999", "not a refusal", 600, -51},
        {"ZY0A1", "not a refusal", 600, -51},
        {"ZYA00", "refused from -1000 on", 21000, -51},
        {"ZYA08", "not built yet", 21008, -51},
        {"ZYA99", "refused from -1000 on", 21099, -51},
        {"ZYA1X", "not a refusal", 600, -51},
        {"ZYB08", "not a refusal", 600, -51},
        {"XX000", "internal", 600, -51},
        {"99999", "unknown", 600, -51},
        {"", "a client-side failure", 600, -51},
    };
    for (const StateCase& tc : cases) {
        // A new zeroed record for each row, so a number or text left by the previous case cannot
        // satisfy the checks.
        DB_DBMS_ERROR rec{};
        EXPECT_EQ(db_pq_error_to_dbms(tc.state, tc.message, nullptr, &rec), tc.code) << tc.state;
        EXPECT_EQ(rec.native, tc.native) << tc.state << " " << tc.message;
        const std::string text = rec.text;
        // rfind with position 0 can match only at the start, so this is a prefix test: 0 means the
        // text begins with the message, and any other outcome is npos.
        EXPECT_EQ(text.rfind(std::string("PostgreSQL: ") + tc.message, 0), 0u) << text;
        EXPECT_NE(text.find("(SQLSTATE "), std::string::npos) << text;
    }
}

TEST(OraSqlstates, TheErrorMapOfAnExecution)
{
    // Close numbers may differ: 20015 has its own code while 20016 falls to the general -51. Zero
    // also gives -51, so this mapping does not treat it as success.
    const std::pair<int32_t, int> cases[] = {{904, -38},  {920, -42},  {942, -37},  {955, -62},
                                             {1031, -25}, {1453, -68}, {2289, -37}, {8002, -62},
                                             {20015, -15}, {20016, -51}, {1, -51},   {1418, -51}, {0, -51}};
    for (const auto& [native, code] : cases)
        EXPECT_EQ(db_map_oracle_error(native), code) << native;
}

TEST(OraSqlstates, ALongTextIsCutAndDetailKept)
{
    DB_DBMS_ERROR rec{};
    const std::string message(2000, 'm');
    db_pq_error_to_dbms("42P01", message.c_str(), "the detail", &rec);
    // A length of exactly sizeof - 1 proves both that the buffer was filled and that the last byte
    // was kept for the terminator.
    EXPECT_EQ(std::strlen(rec.text), sizeof rec.text - 1);
    // The same record is used again on purpose: the short text must fully replace the long one.
    // The detail follows the message after a colon, and the state closes the text.
    db_pq_error_to_dbms("23505", "duplicate key", "Key (a)=(1) already exists.", &rec);
    EXPECT_STREQ(rec.text,
                 "PostgreSQL: duplicate key: Key (a)=(1) already exists. (SQLSTATE 23505)");
}

TEST(OraErrorRecords, RecordingAppendingCopyingAndClearing)
{
    DB_CONTEXT ctx{};
    DB_DBMS_ERROR rec{};
    db_pq_error_to_dbms("42P01", "relation \"t\" does not exist", nullptr, &rec);
    // An old second message is planted so that the check below shows that setting a new error
    // empties it.
    std::strcpy(ctx.error.err_msg2, "old");
    db_ctx_set_dbms_error(&ctx, rec);
    // e is a copy of the error at this moment. Later changes are therefore read from ctx.error
    // directly or by calling the getter again.
    VX_ERROR e = DB_instance_get_xerr(&ctx);
    // The context gets the general -51 with 942 as the extended number, although
    // db_pq_error_to_dbms returns -37 for the same state.
    EXPECT_EQ(e.zyl_error, -51);
    EXPECT_EQ(e.ext_error, 942);
    EXPECT_STREQ(e.err_msg1, rec.text);
    EXPECT_STREQ(e.err_msg2, "");

    EXPECT_EQ(db_ctx_append_error_text(&ctx, "while reading"), 0);
    EXPECT_EQ(std::string(ctx.error.err_msg1), std::string(rec.text) + "(while reading)");
    const std::string long_text(600, 'x');
    // Text that does not fit is cut and the call still returns 0; the message stops at 511
    // characters.
    EXPECT_EQ(db_ctx_append_error_text(&ctx, long_text.c_str()), 0);
    EXPECT_EQ(std::strlen(ctx.error.err_msg1), 511u);

    DB_STREAM* stream = static_cast<DB_STREAM*>(calloc(1, sizeof(DB_STREAM)));
    db_stream_copy_ctx_error(&ctx, stream);
    EXPECT_EQ(DB_stream_get_xerr(stream).ext_error, 942);
    EXPECT_STREQ(DB_stream_get_xerr(stream).err_msg1, ctx.error.err_msg1);
    DB_stream_clear_xerr(stream);
    EXPECT_EQ(DB_stream_get_xerr(stream).zyl_error, 0);
    EXPECT_STREQ(DB_stream_get_xerr(stream).err_msg1, "");
    free(stream);
    // Both calls must accept a null stream. Nothing is compared here; returning without a crash is
    // the whole test.
    DB_stream_clear_xerr(nullptr);
    db_stream_set_dbms_error(nullptr, rec);

    DB_instance_clear_xerr(&ctx);
    e = DB_instance_get_xerr(&ctx);
    EXPECT_EQ(e.zyl_error, 0);
    EXPECT_EQ(e.ext_error, 0);
    EXPECT_STREQ(e.err_msg1, "");
}

TEST(OraErrorRecords, ARegistrationLookUpWithoutAServerIs220)
{
    DB_CONTEXT ctx{};
    REGISTRATION* none = nullptr;
    EXPECT_EQ(db_ctx_lookup_registration(&ctx, "T", none), -220);
}

TEST(OraNames, UpperCasedAndTrailBytesOfMultibyteCharactersKept)
{
    DB_CONTEXT ctx{};
    char name[32] = "parcels";
    // No codepage callback is set yet, so this covers the path without a code page.
    db_upper_name(&ctx, name, sizeof name);
    EXPECT_STREQ(name, "PARCELS");

    /* Shift-JIS: 0x83 0x61 is one character whose trail byte is the ASCII 'a' */
    CODEPAGE_HANDLE h{};
    h.native.kind = CODEPAGE_MULTIBYTE;
    std::strcpy(h.native.name, "932");
    ctx.callbacks.codepage = &h;
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the a and b after 83 would become part of the escape. The array holds four characters
    // and the terminator.
    char mb[] = "a\x83"
                "ab";
    // Checked first, because the result below says something about trail bytes only if the code
    // page really takes 0x83 as a lead byte.
    ASSERT_EQ(CODEPAGE_isleadbyte(&h.native, 0x83, 'a'), 1);
    db_upper_name(&ctx, mb, sizeof mb);
    EXPECT_STREQ(mb, "A\x83"
                     "aB");
}

TEST(OraDates, AJuneMorningAndBack)
{
    // Century and year are stored plus 100, and hour, minute and second plus 1: 120, 101 is 2001
    // and 10, 31, 1 is 09:30:00. Month and day are stored as they are, while tm_mon counts from 0
    // and so reads 5.
    const uint8_t date[7] = {120, 101, 6, 15, 10, 31, 1};
    struct tm t {};
    db_oracle_date_to_tm(date, &t);
    EXPECT_EQ(t.tm_year, 101);
    EXPECT_EQ(t.tm_mon, 5);
    EXPECT_EQ(t.tm_mday, 15);
    EXPECT_EQ(t.tm_hour, 9);
    EXPECT_EQ(t.tm_min, 30);
    EXPECT_EQ(t.tm_sec, 0);
    // A negative value tells the C library that it is not known whether summer time applies.
    EXPECT_EQ(t.tm_isdst, -1);
    EXPECT_EQ(t.tm_wday, 5); /* a Friday */
    EXPECT_EQ(t.tm_yday, 165); /* counted from 0, as struct tm counts */
    uint8_t back[7] = {};
    db_tm_to_oracle_date(&t, back);
    EXPECT_EQ(std::memcmp(back, date, 7), 0);
    std::string text;
    EXPECT_EQ(db_oracle_date_to_text(date, &text), 0);
    EXPECT_EQ(text, "2001-06-15 09:30:00");
    uint8_t parsed[7] = {};
    EXPECT_EQ(db_oracle_date_from_text("2001-06-15 09:30:00", parsed), 0);
    EXPECT_EQ(std::memcmp(parsed, date, 7), 0);
}

TEST(OraDates, SixtyFourBitTimesConvertWithoutWrapping)
{
    /* 2200-03-01 12:00:00 UTC lies beyond a 32-bit time_t */
    const time_t when = static_cast<time_t>(7263259200LL);
    struct tm t {};
    // gmtime_r here and timegm below both work in UTC, so the time zone of the machine cannot
    // shift the result.
    gmtime_r(&when, &t);
    uint8_t date[7] = {};
    db_tm_to_oracle_date(&t, date);
    EXPECT_EQ(std::vector<uint8_t>(date, date + 7),
              (std::vector<uint8_t>{122, 100, 3, 1, 13, 1, 1}));
    struct tm back {};
    db_oracle_date_to_tm(date, &back);
    // 2200 is no leap year, so 1 March is day 59 counted from 0; a plain every-fourth-year rule
    // would give 60.
    EXPECT_EQ(back.tm_yday, t.tm_yday);
    EXPECT_EQ(back.tm_wday, t.tm_wday);
    EXPECT_EQ(timegm(&back), when);
}

TEST(OraDates, OnlyRealDatesOfYearsOneTo9999PassTheCheck)
{
    struct Case {
        uint8_t date[7];
        int code;
    };
    // The bad rows mostly spoil one part of a good date. The pair 119, 200 would add up to 1900 +
    // 100 = 2000, a leap year, so it passes unless the year byte has its own upper limit.
    const Case cases[] = {
        {{120, 101, 6, 15, 10, 31, 1}, 0},
        {{100, 101, 1, 1, 1, 1, 1}, 0},      /* 0001-01-01 00:00:00 */
        {{199, 199, 12, 31, 24, 60, 60}, 0}, /* 9999-12-31 23:59:59 */
        {{120, 100, 2, 29, 1, 1, 1}, 0},     /* 2000 is a leap year */
        {{119, 200, 2, 29, 1, 1, 1}, -66},   /* year of century 100 */
        {{119, 100, 2, 29, 1, 1, 1}, -66},   /* 1900 is not */
        {{100, 100, 1, 1, 1, 1, 1}, -66},    /* year 0 */
        {{99, 199, 1, 1, 1, 1, 1}, -66},     /* before the bytes' range */
        {{120, 101, 0, 15, 10, 31, 1}, -66},
        {{120, 101, 13, 15, 10, 31, 1}, -66},
        {{120, 101, 4, 31, 10, 31, 1}, -66},
        {{120, 101, 6, 15, 0, 31, 1}, -66}, /* hour -1 */
        {{120, 101, 6, 15, 25, 31, 1}, -66},
        {{120, 101, 6, 15, 10, 61, 1}, -66},
        {{120, 101, 6, 15, 10, 31, 61}, -66},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(db_oracle_date_check(tc.date), tc.code)
            << int(tc.date[0]) << " " << int(tc.date[1]) << " " << int(tc.date[2]) << " "
            << int(tc.date[3]);
        // Filled beforehand, so the empty text expected after a failure shows that the function
        // cleared it.
        std::string text = "x";
        EXPECT_EQ(db_oracle_date_to_text(tc.date, &text), tc.code);
        if (tc.code != 0) {
            EXPECT_EQ(text, "");
        }
    }
    uint8_t d[7] = {};
    for (const char* bad :
         {"10000-01-01 00:00:00", "0044-03-15 12:00:00 BC", "infinity", "2001-02-29 00:00:00", ""})
        EXPECT_EQ(db_oracle_date_from_text(bad, d), -66) << bad;
}

TEST(OraDates, TimestampMicrosecondsAsDates)
{
    struct Case {
        int64_t micros;
        int code;
        uint8_t date[7];
    };
    // A day is 86,400,000,000 microseconds, too much for 32 bits, hence the LL on the factors.
    constexpr int64_t kDay = 86400LL * 1000000LL;
    // Microseconds count from 2000-01-01. Minus 1 has to round down to the last second of 1999
    // instead of towards zero. Day 59 is 29 February (31 + 28 days lie before it), and 13 hours
    // give the byte 14. The last three rows sit on the two edges of the year range.
    const Case cases[] = {
        {0, 0, {120, 100, 1, 1, 1, 1, 1}},       /* 2000-01-01 */
        {-1, 0, {119, 199, 12, 31, 24, 60, 60}}, /* a microsecond before */
        {kDay * 59 + 3600LL * 1000000 * 13, 0, {120, 100, 2, 29, 14, 1, 1}},
        {-kDay * 730119, 0, {100, 101, 1, 1, 1, 1, 1}}, /* 0001-01-01 */
        {-kDay * 730120, -66, {}},                      /* year 0 */
        {kDay * 2921940, -66, {}},                      /* 10000-01-01 */
    };
    for (const Case& tc : cases) {
        uint8_t d[7] = {};
        EXPECT_EQ(db_oracle_date_from_micros(tc.micros, d), tc.code) << tc.micros;
        if (tc.code == 0) {
            EXPECT_EQ(std::memcmp(d, tc.date, 7), 0)
                << tc.micros << ": " << int(d[0]) << " " << int(d[1]) << " " << int(d[2]) << " "
                << int(d[3]) << " " << int(d[4]);
        }
    }
}

} // namespace
