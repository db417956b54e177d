/*
 * comm/local_io.cpp
 *    The local pipes of a server's start: opening both ends and the value forms.
 *
 * INTERFACE ROUTINES
 *    LO_open_client, LO_open_server, LO_wait_for_client, LO_write_long, LO_write_short,
 *    LO_write_string, LO_read_long, LO_read_short, LO_read_string, LO_close, LO_disconnect
 *
 * NOTES
 *    Values are encoded byte by byte in little-endian order and moved with the whole-transfer
 *    calls of platform/fdio.h, which retry interrupted calls, continue short transfers and keep
 *    SIGPIPE away from the process.
 */
#include "comm/local_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/fdio.h"
#include "platform/named_pipe.h"

namespace {

void put_le(unsigned char* p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

uint32_t get_le(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    return v;
}

int32_t open_named(const char* name, int direction, const char* what, int* fd)
{
    if (PL_named_pipe_open(name, direction, LO_OPEN_CLIENT_TIMEOUT_MS, fd) == 0) {
        return 0;
    }
    if (errno == ETIMEDOUT) {
        std::fprintf(stderr, "error waiting for %s pipe (%d)\n", what, errno);
        std::fflush(stderr);
    }
    return -1;
}

// A named pipe's parent end connects; any other descriptor is connected already.
int32_t connect_end(int handle)
{
    if (PL_named_pipe_connect(handle, LO_OPEN_SERVER_TIMEOUT_MS) == 0) {
        return 0;
    }
    return errno == EBADF ? 0 : -1;
}

}  // namespace

int32_t LO_open_client(const char* write_pipe_name, const char* read_pipe_name, int* write_handle,
                       int* read_handle)
{
    if (write_handle == nullptr || read_handle == nullptr) {
        return -1;
    }
    int r = -1;
    if (open_named(read_pipe_name, PL_PIPE_READ, "read", &r) != 0) {
        return -1;
    }
    int w = -1;
    if (open_named(write_pipe_name, PL_PIPE_WRITE, "write", &w) != 0) {
        PL_pipe_close(r);
        return -1;
    }
    *read_handle = r;
    *write_handle = w;
    return 0;
}

int32_t LO_open_server(int first_handle, int second_handle)
{
    if (connect_end(first_handle) != 0) {
        return -1;
    }
    if (connect_end(second_handle) != 0) {
        PL_named_pipe_disconnect(first_handle);
        return -1;
    }
    return 0;
}

int32_t LO_wait_for_client(int, int32_t, int32_t)
{
    return 1;
}

int32_t LO_write_long(int handle, int32_t value)
{
    unsigned char bytes[4];
    put_le(bytes, static_cast<uint32_t>(value), 4);
    return PL_write_full(handle, bytes, sizeof bytes) == 0 ? 0 : -1;
}

int32_t LO_write_short(int handle, int16_t value)
{
    unsigned char bytes[2];
    put_le(bytes, static_cast<uint16_t>(value), 2);
    return PL_write_full(handle, bytes, sizeof bytes) == 0 ? 0 : -1;
}

int32_t LO_write_string(int handle, const char* text)
{
    if (text == nullptr || *text == '\0') {
        return -1;
    }
    const size_t n = std::strlen(text);
    if (n > INT32_MAX - 4) {
        return -1;
    }
    try {
        std::vector<unsigned char> message(n + 4);
        put_le(message.data(), static_cast<uint32_t>(n), 4);
        std::memcpy(message.data() + 4, text, n);
        return PL_write_full(handle, message.data(), message.size()) == 0 ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int32_t LO_read_long(int handle, int32_t* value)
{
    unsigned char bytes[4];
    if (value == nullptr || PL_read_full(handle, bytes, sizeof bytes) != 0) {
        return -1;
    }
    *value = static_cast<int32_t>(get_le(bytes, 4));
    return 0;
}

int32_t LO_read_short(int handle, int16_t* value)
{
    unsigned char bytes[2];
    if (value == nullptr || PL_read_full(handle, bytes, sizeof bytes) != 0) {
        return -1;
    }
    *value = static_cast<int16_t>(get_le(bytes, 2));
    return 0;
}

int32_t LO_read_string(int handle, char* destination, int32_t capacity)
{
    if (destination == nullptr || capacity <= 0) {
        return -1;
    }
    int32_t length = 0;
    if (LO_read_long(handle, &length) != 0 || length <= 0 || length > capacity - 1) {
        return -1;
    }
    /* a NUL inside the text would hand out a shorter text than the peer sent */
    if (PL_read_full(handle, destination, static_cast<size_t>(length)) != 0 ||
        std::memchr(destination, '\0', static_cast<size_t>(length)) != nullptr) {
        destination[0] = '\0';
        return -1;
    }
    destination[length] = '\0';
    return 0;
}

int32_t LO_close(int handle)
{
    return PL_pipe_close(handle) == 0 ? 1 : 0;
}

int32_t LO_disconnect(int handle)
{
    return PL_named_pipe_disconnect(handle) == 0 ? 1 : 0;
}
