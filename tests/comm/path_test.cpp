/*
 * tests/comm/path_test.cpp
 *    Joining and splitting paths.
 *
 *    pathcat: separator added or kept, empty path, NULL part, a part inside the path's buffer
 *    dirname: last separator, none, leading one, empty and NULL paths, in place
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comm/path.h"

namespace {

// Runs the joiner and the directory cutter on small stack buffers, then compares both the text
// left there and the pointer returned. Each join case gets a fresh buffer because the join extends
// the path in place. The buffer comes back as the result, which is what lets one join be nested in
// another.
struct JoinCase {
    const char* path;
    const char* part;
    const char* joined;
};

TEST(PathCat, JoinsWithOneSeparator)
{
    const JoinCase cases[] = {
        {"/tmp", "x", "/tmp/x"},
        {"/tmp/", "x", "/tmp/x"},
        {"home/etc", "dbinit.zyl", "home/etc/dbinit.zyl"},
        {"/", "etc", "/etc"},
        {"", "x", "x"},
        {"/tmp", "", "/tmp/"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        std::strcpy(buffer, c.path);
        EXPECT_EQ(VXS_pathcat(buffer, c.part), buffer);
        EXPECT_STREQ(buffer, c.joined) << c.path << " + " << c.part;
    }
}

TEST(PathCat, TwoCallsBuildANestedPath)
{
    char buffer[64] = "/opt/zyl";
    VXS_pathcat(VXS_pathcat(buffer, "etc"), "upgrade.log");
    EXPECT_STREQ(buffer, "/opt/zyl/etc/upgrade.log");
}

TEST(PathCat, NullArguments)
{
    char buffer[16] = "/tmp";
    EXPECT_EQ(VXS_pathcat(nullptr, "x"), nullptr);
    EXPECT_EQ(VXS_pathcat(buffer, nullptr), buffer);
    EXPECT_STREQ(buffer, "/tmp");
}

TEST(PathCat, PartInsideThePathBuffer)
{
    char buffer[32] = "ab";
    // Path and part are one buffer, so the separator lands on the terminator of the part being
    // copied. The length of "ab" has to be known before index 2 is overwritten.
    VXS_pathcat(buffer, buffer);
    EXPECT_STREQ(buffer, "ab/ab");
}

TEST(DirName, CutsAtTheLastSeparator)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b.txt", "/a"}, {"b.txt", "b.txt"}, {"/b", ""}, {"a/b/", "a/b"}, {"", ""},
    };
    for (const auto& [path, directory] : cases) {
        // Filled beforehand so that an empty result proves a terminator was written.
        char out[32] = "garbage";
        EXPECT_EQ(VXS_dirname(path, out), out);
        EXPECT_STREQ(out, directory) << path;
    }
}

TEST(DirName, NullArguments)
{
    char out[8] = "garbage";
    EXPECT_STREQ(VXS_dirname(nullptr, out), "");
    EXPECT_EQ(VXS_dirname("/a/b", nullptr), nullptr);
}

TEST(DirName, InPlace)
{
    char path[32] = "/var/log/net.001";
    EXPECT_STREQ(VXS_dirname(path, path), "/var/log");
}

}  // namespace
