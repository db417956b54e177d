/*
 * tests/client/clinstan_test.cpp
 *    What VX_instance_start refuses before it starts anything: no password, a home that is no
 *    directory, a home without the listener program.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vx_codes.h"
#include "vx_instance.h"

namespace {

namespace fs = std::filesystem;

TEST(InstanceStart, RefusesWithoutStarting)
{
    EXPECT_EQ(VX_instance_start("/tmp", nullptr), VX_INVALID_POINTER);
    char pattern[] = "/tmp/g33homeXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path home = pattern;
    EXPECT_EQ(VX_instance_start((home / "none").c_str(), "pw"), VX_INVALID_ZYLHOME);
    EXPECT_EQ(VX_instance_start(home.c_str(), "pw"), VX_NO_ZYLPORT);
    fs::create_directories(home / "bin" / "zylport"); // a directory is no program
    EXPECT_EQ(VX_instance_start(home.c_str(), "pw"), VX_NO_ZYLPORT);
    fs::remove_all(home);
}

} // namespace
