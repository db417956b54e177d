/*
 * tests/common/prime_test.cpp
 *    Slot counts of the hash file: table primes, then squares.
 */
#include <gtest/gtest.h>

#include "common/prime.h"

namespace {

TEST(Prime, GivesFirstTablePrimeNotBelow)
{
    EXPECT_EQ(prime(0), 101);
    EXPECT_EQ(prime(101), 101);
    EXPECT_EQ(prime(102), 1103);
    EXPECT_EQ(prime(180), 1103);
    EXPECT_EQ(prime(1104), 2111);
    EXPECT_EQ(prime(3210101), 3210101);
}

TEST(Prime, AboveTheTableGivesSquaresOfTablePrimes)
{
    EXPECT_EQ(prime(3210102), 2111 * 2111);
    EXPECT_EQ(prime(2111 * 2111 + 1), 3109LL * 3109);
    EXPECT_EQ(prime(3210101LL * 3210101 + 1), 3210101LL * 3210101);
}

}  // namespace
