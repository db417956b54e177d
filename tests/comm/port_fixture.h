/*
 * tests/comm/port_fixture.h
 *    Test helpers for the typed family: a byte layer that captures what is written (and replays it
 *    to a reader), and a builder of expected 32-bit little-endian images by offset.
 *
 * NOTES
 *    CapturePort records every piece handed to it. In piece mode its reader demands that each read
 *    asks for exactly the next written piece, as the in-process hand-over does; in stream mode
 *    reads may cut the bytes anywhere, as a socket does.
 */
#ifndef TESTS_COMM_PORT_FIXTURE_H
#define TESTS_COMM_PORT_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comm/sock_io.h"

namespace zyltest {

struct CapturePort {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> pieces;
    size_t read_at = 0;
    size_t piece_at = 0;
    bool piece_mode = true;
    int32_t fail_after = -1; /* writes fail once this many bytes were taken (-1: never) */

    SO_PORT port()
    {
        return SO_PORT{this, &CapturePort::write, &CapturePort::read, piece_mode ? 0 : 1};
    }

    static int32_t write(void* handle, const void* data, int32_t n)
    {
        auto* self = static_cast<CapturePort*>(handle);
        if (self->fail_after >= 0 && self->bytes.size() + n > size_t(self->fail_after))
            return -1;
        const auto* p = static_cast<const uint8_t*>(data);
        self->bytes.insert(self->bytes.end(), p, p + n);
        self->pieces.push_back(n);
        return n;
    }

    static int32_t read(void* handle, void* destination, int32_t n)
    {
        auto* self = static_cast<CapturePort*>(handle);
        if (self->piece_mode) {
            if (self->piece_at >= self->pieces.size() || self->pieces[self->piece_at] != n)
                return 0; /* a read that does not match one write fails */
            ++self->piece_at;
        }
        size_t left = self->bytes.size() - self->read_at;
        int32_t take = left < size_t(n) ? int32_t(left) : n;
        memcpy(destination, self->bytes.data() + self->read_at, size_t(take));
        self->read_at += size_t(take);
        return take;
    }

    bool all_read() const { return read_at == bytes.size(); }
};

/* Expected bytes, placed by offset: the tables of the layouts, written out by hand. */
struct Image {
    std::vector<uint8_t> b;
    explicit Image(size_t size) : b(size, 0) {}

    Image& u32(size_t off, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.at(off + i) = uint8_t(v >> (8 * i));
        return *this;
    }
    Image& i32(size_t off, int32_t v) { return u32(off, uint32_t(v)); }
    Image& i16(size_t off, int16_t v)
    {
        b.at(off) = uint8_t(uint16_t(v));
        b.at(off + 1) = uint8_t(uint16_t(v) >> 8);
        return *this;
    }
    Image& f64(size_t off, double v)
    {
        uint64_t u;
        memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            b.at(off + i) = uint8_t(u >> (8 * i));
        return *this;
    }
    Image& text(size_t off, const std::string& s)
    {
        for (size_t i = 0; i < s.size(); ++i)
            b.at(off + i) = uint8_t(s[i]);
        return *this;
    }
    Image& append(const Image& other)
    {
        b.insert(b.end(), other.b.begin(), other.b.end());
        return *this;
    }
    Image& append_bytes(std::initializer_list<uint8_t> bytes)
    {
        b.insert(b.end(), bytes);
        return *this;
    }
};

template <size_t N>
void set_text(char (&field)[N], const char* text)
{
    memset(field, 0, N);
    memcpy(field, text, strnlen(text, N - 1));
}

}  // namespace zyltest

#endif /* TESTS_COMM_PORT_FIXTURE_H */
