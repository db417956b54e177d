/*
 * tests/comm/cmem_io_test.cpp
 *    Plan:
 *      InProcess.handover*  - a write returns only once the partner has copied; a read of more
 *                             than was published copies what there is; data-waiting tells a
 *                             pending hand-over
 *      InProcess.partner*   - destroying the partner wakes a waiting reader or writer with a
 *                             failure instead of a hang; later calls fail at once
 *      InProcess.unlinked   - an end without a peer fails at once
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "comm/cmem_io.h"

namespace {

using namespace std::chrono_literals;

class InProcess : public testing::Test {
protected:
    CMEM_HANDLE* a = nullptr;
    CMEM_HANDLE* b = nullptr;

    void SetUp() override
    {
        a = CMEM_create();
        b = CMEM_create();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        CMEM_link(a, b);
    }
    void TearDown() override
    {
        CMEM_destroy(a);
        CMEM_destroy(b);
    }
    /* Waits (bounded) until the partner has published something on b's side. */
    void await_published()
    {
        for (int i = 0; i < 2000 && CMEM_data_waiting(b) != 1; ++i)
            std::this_thread::sleep_for(1ms);
    }
};

TEST_F(InProcess, handoverWriteReturnsOnlyAfterThePartnerCopied)
{
    std::atomic<bool> copied{false};
    std::thread writer([&] {
        int32_t value = 42;
        EXPECT_EQ(CMEM_write_bytes(a, &value, 4), 4);
        EXPECT_TRUE(copied.load());
    });
    await_published();
    std::this_thread::sleep_for(5ms); /* the writer stays blocked meanwhile */
    int32_t got = 0;
    copied = true;
    EXPECT_EQ(CMEM_read_bytes(b, &got, 4), 4);
    writer.join();
    EXPECT_EQ(got, 42);
}

TEST_F(InProcess, handoverReadOfEightAgainstFourPublishedCopiesFour)
{
    std::thread writer([&] {
        int32_t value = 7;
        CMEM_write_bytes(a, &value, 4);
    });
    uint8_t got[8] = {};
    EXPECT_EQ(CMEM_read_bytes(b, got, 8), 4);
    writer.join();
    EXPECT_EQ(got[0], 7);
}

TEST_F(InProcess, handoverDataWaitingIsOneBetweenPublishAndTake)
{
    EXPECT_EQ(CMEM_data_waiting(b), 0);
    std::thread writer([&] {
        int32_t value = 1;
        CMEM_write_bytes(a, &value, 4);
    });
    await_published();
    EXPECT_EQ(CMEM_data_waiting(b), 1);
    EXPECT_EQ(CMEM_data_waiting(a), 0); /* the other direction has nothing */
    int32_t got = 0;
    EXPECT_EQ(CMEM_read_bytes(b, &got, 4), 4);
    writer.join();
    EXPECT_EQ(CMEM_data_waiting(b), 0);
}

TEST_F(InProcess, handoverBothDirectionsAlternate)
{
    std::thread server([&] {
        for (int32_t i = 0; i < 100; ++i) {
            int32_t got = -1;
            ASSERT_EQ(CMEM_read_bytes(a, &got, 4), 4);
            int32_t answer = got * 2;
            ASSERT_EQ(CMEM_write_bytes(a, &answer, 4), 4);
        }
    });
    for (int32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(CMEM_write_bytes(b, &i, 4), 4);
        int32_t answer = -1;
        ASSERT_EQ(CMEM_read_bytes(b, &answer, 4), 4);
        EXPECT_EQ(answer, 2 * i);
    }
    server.join();
}

TEST_F(InProcess, partnerDestroyedDuringAReadWakesTheReader)
{
    std::atomic<int32_t> result{-5};
    std::thread reader([&] {
        int32_t got = 0;
        result = CMEM_read_bytes(b, &got, 4);
    });
    std::this_thread::sleep_for(20ms);
    CMEM_destroy(a);
    a = nullptr;
    reader.join();
    EXPECT_EQ(result.load(), 0);
    int32_t value = 1;
    EXPECT_EQ(CMEM_write_bytes(b, &value, 4), 0); /* later calls fail at once */
    EXPECT_EQ(CMEM_data_waiting(b), -1);
}

TEST_F(InProcess, partnerDestroyedDuringAWriteWakesTheWriter)
{
    std::atomic<int32_t> result{-5};
    std::thread writer([&] {
        int32_t value = 3;
        result = CMEM_write_bytes(a, &value, 4);
    });
    await_published();
    CMEM_destroy(b);
    b = nullptr;
    writer.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(InProcessEnd, unlinkedEndFailsAtOnce)
{
    CMEM_HANDLE* end = CMEM_create();
    ASSERT_NE(end, nullptr);
    int32_t value = 0;
    EXPECT_EQ(CMEM_write_bytes(end, &value, 4), 0);
    EXPECT_EQ(CMEM_read_bytes(end, &value, 4), 0);
    EXPECT_EQ(CMEM_data_waiting(end), -1);
    CMEM_destroy(end);
}

}  // namespace
