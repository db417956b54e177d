/*
 * tests/support/test_main.cpp
 *    main() of every test executable: the private cluster's settings go into the environment
 *    first, so libpq and the database library find them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/pgtest_env.h"

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    // The same environment CTest gives, so a test binary also runs on its own.
    setenv("ZYLHOME", ZYL_BUILD_HOME_DIR, /*overwrite=*/0);
    setenv("TZ", "UTC", 0);
    setenv("LC_ALL", "C", 0);
    tzset();
    zyltest::load_pg_env();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
