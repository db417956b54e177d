/*
 * tests/server/svr_main_test.cpp
 *    The server's start-up pieces that need no database.
 *
 *    database: the language cut off the database specification
 *    start values: the parent's order read back whole; a value cut short names its number
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "server/svr_main.h"

namespace {

// Each specification is split in place and both halves are compared. A language counts only after
// a second semicolon: "db1;1252" keeps its code page and yields no language, while "db1;;fr" has
// an empty code page, so both semicolons go and "db1" is left.
TEST(SvrDatabaseSpec, TheLanguageIsCutOffAndTheCodePageStays)
{
    struct Case {
        const char* spec;
        const char* database;
        const char* language;
    } cases[] = {
        {"db1", "db1", ""},
        {"db1;1252", "db1;1252", ""},
        {"db1;;fr", "db1", "fr"},
        {"db1;1252;fr", "db1;1252", "fr"},
        {"db1;1252;zyl.fr", "db1;1252", "zyl.fr"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The split shortens its argument, so it works on a writable copy and c.spec stays whole
        // for the failure message.
        char spec[64];
        // Starts non-empty so that a specification without a language passes only if the split
        // itself clears the buffer.
        char language[64] = "x";
        std::snprintf(spec, sizeof spec, "%s", c.spec);
        svr_split_database(spec, language, sizeof language);
        EXPECT_STREQ(spec, c.database) << c.spec;
        EXPECT_STREQ(language, c.language) << c.spec;
    }
}

SVR_START_PARAMS sample_values()
{
    SVR_START_PARAMS p{};
    std::strcpy(p.password, "secret");
    p.mode = 4;
    p.channel_kind = 1;
    p.min_buf_size = 16384;
    p.max_buf_size = 32768;
    p.min_buf_objects = 200;
    p.timeout = 10;
    std::strcpy(p.home, "/opt/zyl");
    std::strcpy(p.logs, "UNUSED");
    std::strcpy(p.tmp, "/tmp");
    p.max_blob_size = 1000000;
    p.blob_mem = 999;
    p.raster_buf_size = 102400;
    p.autocommit = 1000;
    p.max_distinct = 512;
    p.layers = 500;
    p.max_streams = 25;
    p.stream_pool_size = 3;
    p.shape_points_buf_size = 400000;
    p.attribute_buf_size = 50000;
    p.blob_buf_size = 30000;
    p.max_array_size = 100;
    p.max_array_bytes = 550000;
    p.client_pid = 4242;
    p.socket = 7;
    std::strcpy(p.admin_schema, "zyl");
    p.state_caching = 1;
    p.read_only = 1;
    p.read_only_code = -302;
    // Each slot holds 100 plus its index, so a shifted slot shows: slot 7 must come back as 107.
    for (int i = 0; i < SVR_DIRECT_EXTRA_VALUES; ++i)
        p.direct_values[i] = 100 + i;
    return p;
}

// Owns both ends of a pipe; -1 marks an end that is not open, which the destructor skips.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (int fd : fds) {
            if (fd >= 0)
                close(fd);
        }
    }
    void close_write()
    {
        close(fds[1]);
        // Keeps the destructor from closing the same number again, which could by then belong to
        // another descriptor.
        fds[1] = -1;
    }
};

TEST(SvrStartValues, WhatTheParentWritesIsReadBackInItsOrder)
{
    // With direct 1 the extra values travel too; with 0 they do not, and got keeps the zeros it
    // was initialised with.
    for (int32_t direct : {0, 1}) {
        Pipe p;
        const SVR_START_PARAMS sent = sample_values();
        // Writer and reader share one thread, so the whole order must fit in the pipe's buffer or
        // this call would block.
        ASSERT_EQ(svr_write_start_values(p.fds[1], &sent, direct), 0);
        // Without this the last read below would wait for more data instead of meeting the end of
        // the pipe.
        p.close_write();
        SVR_START_PARAMS got{};
        SVR_CONNECTION conn{};
        ASSERT_EQ(svr_read_start_values(&conn, p.fds[0], direct, &got), 0);
        EXPECT_STREQ(got.password, "secret");
        EXPECT_EQ(got.mode, 4);
        EXPECT_EQ(got.timeout, 10);
        EXPECT_STREQ(got.tmp, "/tmp");
        EXPECT_EQ(got.blob_mem, 999);
        EXPECT_EQ(got.max_array_bytes, 550000);
        EXPECT_EQ(got.socket, 7);
        EXPECT_STREQ(got.admin_schema, "zyl");
        EXPECT_EQ(got.read_only, 1);
        EXPECT_EQ(got.read_only_code, -302);
        EXPECT_EQ(got.direct_values[7], direct ? 107 : 0);
        char rest = 0;
        // 0 is end of file; a result of 1 would mean the reader stopped before the parent's last
        // value.
        EXPECT_EQ(read(p.fds[0], &rest, 1), 0) << "every value was read";
    }
}

// Writes the first `count` values of the order (a parent that dies half-way): the password,
// then longs (values 2 to 6 and 8 are longs).
void write_first_values(int fd, int count)
{
    if (count > 0) {
        ASSERT_EQ(LO_write_string(fd, "secret"), 0);
    }
    // Starts at 1 because the password is the first value; a count of 0 or 1 writes no long.
    for (int i = 1; i < count; ++i) {
        ASSERT_EQ(LO_write_long(fd, 1), 0);
    }
}

TEST(SvrStartValues, AValueCutShortNamesItsNumber)
{
    // The message names the value's number in the order, not how many were read. With direct 0
    // number 7 is passed over: six values written are 1 to 6, so the next one missing is 8, and
    // seven written make it 9.
    struct Case {
        int values_written;
        const char* message;
    } cases[] = {{0, "ERROR READING PARAM 1\n"},
                 {1, "ERROR READING PARAM 2\n"},
                 {6, "ERROR READING PARAM 8\n"},
                 {7, "ERROR READING PARAM 9\n"}};
    for (const Case& c : cases) {
        Pipe p;
        write_first_values(p.fds[1], c.values_written);
        p.close_write();
        SVR_START_PARAMS got{};
        SVR_CONNECTION conn{};
        // Capture begins just before the read and the text is compared whole, so any further
        // output on stderr fails the case.
        testing::internal::CaptureStderr();
        EXPECT_EQ(svr_read_start_values(&conn, p.fds[0], 0, &got), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

}  // namespace
