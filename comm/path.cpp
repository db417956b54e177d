/*
 * comm/path.cpp
 *    Joining and splitting file paths held in caller's buffers.
 *
 * INTERFACE ROUTINES
 *    VXS_pathcat - appends a part to a path, with one '/' between them
 *    VXS_dirname - the directory part of a path
 *
 * NOTES
 *    The byte moves use memmove, so a part or an output buffer that overlaps the path is safe.
 */
#include "comm/path.h"

#include <cstring>

namespace {

constexpr char separator = '/';

}  // namespace

extern "C" ZYLSHARED_API char* VXS_pathcat(char* path, const char* part)
{
    if (path == nullptr || part == nullptr) {
        return path;
    }
    size_t length = std::strlen(path);
    const size_t part_length = std::strlen(part);
    const bool needs_separator = length > 0 && path[length - 1] != separator;
    // Move the part first: it may lie inside the path's buffer, where the separator goes.
    std::memmove(path + length + (needs_separator ? 1 : 0), part, part_length);
    if (needs_separator) {
        path[length++] = separator;
    }
    path[length + part_length] = '\0';
    return path;
}

extern "C" ZYLSHARED_API char* VXS_dirname(const char* path, char* out)
{
    if (out == nullptr) {
        return nullptr;
    }
    if (path == nullptr) {
        out[0] = '\0';
        return out;
    }
    const char* last_separator = std::strrchr(path, separator);
    const size_t keep = last_separator != nullptr ? static_cast<size_t>(last_separator - path)
                                                  : std::strlen(path);
    std::memmove(out, path, keep);
    out[keep] = '\0';
    return out;
}
