/*
 * tests/support/test_main.cpp
 *    main() of every test executable: the private cluster's settings go into the environment
 *    first, so libpq and the database library find them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/pgtest_env.h"

int main(int argc, char** argv)
{
    zyltest::load_pg_env();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
