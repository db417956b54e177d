/*
 * common/temp_io.cpp
 *    Temporary files of a server.
 *
 * INTERFACE ROUTINES
 *    initialize_temporary_files, open_temporary_file, cleanup_temporary_file
 */
#include "common/temp_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>

namespace {

std::mutex settings_lock;
std::string temporary_directory = "/tmp";
int32_t* error_number_place = nullptr;

void record_error(int error)
{
    // The lock is held while the pointer is tested and written through, so a concurrent
    // initialize_temporary_files cannot swap the place in between. The mutex is not recursive:
    // callers must have released it before they come here.
    std::lock_guard<std::mutex> guard(settings_lock);
    if (error_number_place != nullptr) {
        *error_number_place = error;
    }
}

}  // namespace

void initialize_temporary_files(const char* directory, int32_t* error_place)
{
    std::lock_guard<std::mutex> guard(settings_lock);
    try {
        // A null or empty directory falls back to /tmp, which leaves the empty string free to mark
        // a copy that failed.
        temporary_directory = directory != nullptr && *directory != '\0' ? directory : "/tmp";
    } catch (const std::bad_alloc&) {
        temporary_directory.clear();  // later opens fail with -59
    }
    error_number_place = error_place;
}

int32_t open_temporary_file(char** path, int* fd)
{
    if (path == nullptr || fd == nullptr) {
        return -65;
    }
    *path = nullptr;
    *fd = -1;
    std::string dir;
    {
        // The directory is copied under the lock and used after it, so record_error can take the
        // same lock further down.
        std::lock_guard<std::mutex> guard(settings_lock);
        dir = temporary_directory;
    }
    if (dir.empty()) {
        record_error(ENOMEM);
        return -59;
    }
    const char* separator = dir.back() == '/' ? "" : "/";
    // sizeof of the literal includes its terminator: "/tmp" gives 4 + 1 + 10 = 15 bytes for the 14
    // characters of the path.
    const size_t size = dir.size() + std::strlen(separator) + sizeof "zylXXXXXX";
    char* name = static_cast<char*>(std::malloc(size));
    if (name == nullptr) {
        record_error(ENOMEM);
        return -59;
    }
    std::snprintf(name, size, "%s%szylXXXXXX", dir.c_str(), separator);
    const int opened = mkostemp(name, O_CLOEXEC);
    if (opened < 0) {
        // errno is saved first because perror and free may change it.
        const int error = errno;
        std::perror("OPEN");
        std::free(name);
        record_error(error);
        return -59;
    }
    *path = name;
    *fd = opened;
    return 0;
}

void cleanup_temporary_file(char* path, int fd)
{
    if (fd >= 0) {
        close(fd);
    }
    if (path != nullptr) {
        unlink(path);
        std::free(path);
    }
}
