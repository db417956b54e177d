/*
 * tests/common/temp_io_test.cpp
 *    Temporary files: private, unpredictable, cleaned up; failures give -59 and the error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/env_guard.h"
#include "common/temp_io.h"

namespace {

using zyltest::ScratchDir;

TEST(TempIo, FileIsNewPrivateAndRemovedByCleanup)
{
    ScratchDir dir;
    int32_t error = 0;
    initialize_temporary_files(dir.path().c_str(), &error);
    char* path = nullptr;
    int fd = -1;
    ASSERT_EQ(open_temporary_file(&path, &fd), 0);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path).rfind(dir / "zyl", 0), 0u);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(write(fd, "data", 4), 4);

    char* second = nullptr;
    int fd2 = -1;
    ASSERT_EQ(open_temporary_file(&second, &fd2), 0);
    EXPECT_NE(std::string(path), std::string(second));

    const std::string name = path;
    cleanup_temporary_file(path, fd);
    cleanup_temporary_file(second, fd2);
    EXPECT_NE(access(name.c_str(), F_OK), 0);
    cleanup_temporary_file(nullptr, -1);
}

TEST(TempIo, UnusableDirectoryGivesMinus59AndTheErrorNumber)
{
    ScratchDir dir;
    int32_t error = 0;
    initialize_temporary_files((dir / "missing").c_str(), &error);
    char* path = reinterpret_cast<char*>(1);
    int fd = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_temporary_file(&path, &fd), -59);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "OPEN: No such file or directory\n");
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(open_temporary_file(nullptr, &fd), -65);
    initialize_temporary_files(nullptr, nullptr);
}

}  // namespace
