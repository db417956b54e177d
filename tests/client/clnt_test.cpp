/*
 * tests/client/clnt_test.cpp
 *    The client's connection list.
 *
 *    ConnectionList.*   none open gives -5; open and close, twice the same handle, an unknown
 *                       handle, many threads opening and closing at once
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "client/clnt.h"

namespace {

TEST(ConnectionList, NoneOpenGivesMinus5)
{
    EXPECT_EQ(VXS_any_connections(), -5);
}

TEST(ConnectionList, OpenUntilTheLastCloses)
{
    int first = 0, second = 0;
    ASSERT_EQ(connection_list_add(&first), 0);
    ASSERT_EQ(connection_list_add(&second), 0);
    EXPECT_EQ(VXS_any_connections(), 0);
    EXPECT_EQ(connection_list_remove(&first), 0);
    EXPECT_EQ(VXS_any_connections(), 0);
    EXPECT_EQ(connection_list_remove(&second), 0);
    EXPECT_EQ(VXS_any_connections(), -5);
}

TEST(ConnectionList, SameHandleTwiceIsOneConnection)
{
    int handle = 0;
    ASSERT_EQ(connection_list_add(&handle), 0);
    ASSERT_EQ(connection_list_add(&handle), 0);
    EXPECT_EQ(connection_list_remove(&handle), 0);
    EXPECT_EQ(VXS_any_connections(), -5);
}

TEST(ConnectionList, UnknownHandleAndNullChangeNothing)
{
    int open = 0, stranger = 0;
    ASSERT_EQ(connection_list_add(&open), 0);
    EXPECT_EQ(connection_list_remove(&stranger), 0);
    EXPECT_EQ(connection_list_remove(nullptr), 0);
    EXPECT_EQ(connection_list_add(nullptr), -65);
    EXPECT_EQ(VXS_any_connections(), 0);
    connection_list_remove(&open);
    EXPECT_EQ(VXS_any_connections(), -5);
}

TEST(ConnectionList, ThreadsOpeningAndClosingLeaveItEmpty)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> handles(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&handles, t] {
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_EQ(connection_list_add(&handles[t]), 0);
                EXPECT_EQ(VXS_any_connections(), 0); // its own connection is open
                EXPECT_EQ(connection_list_remove(&handles[t]), 0);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(VXS_any_connections(), -5);
}

} // namespace
