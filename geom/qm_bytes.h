/*
 * geom/qm_bytes.h
 *    Writing and reading int32 and IEEE double values in a chosen byte order, with every read
 *    bounded by the bytes there are; for the binary shape forms (well-known binary, the binary
 *    shape).
 *
 * NOTES
 *    Values are read byte by byte and written whole in the asked order, never by copying a
 *    record. A reader made without a length (the forms that carry no length of their own)
 *    trusts the structure it reads and bounds counts only by QM_MAX_FORM_POINTS.
 */
#ifndef QM_BYTES_H
#define QM_BYTES_H

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace qm {

constexpr bool native_little = std::endian::native == std::endian::little;
constexpr uint32_t max_form_points = 1u << 27;  // points a binary form may announce

class ByteWriter {
public:
    explicit ByteWriter(bool little) : little_(little) {}
    // Room for n bytes more, so that a form whose length is known grows once.
    void reserve(size_t n) { bytes_.reserve(bytes_.size() + n); }
    void u8(uint8_t v) { bytes_.push_back(v); }
    // Each value goes in whole, swapped once when the order is not the machine's: the forms
    // write a value per ordinate, and a push per byte was most of a shape's writing.
    void u32(uint32_t v) { put(little_ == native_little ? v : byteswap32(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f64(double d)
    {
        const uint64_t v = std::bit_cast<uint64_t>(d);
        put(little_ == native_little ? v : byteswap64(v));
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    static uint32_t byteswap32(uint32_t v)
    {
        return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
    static uint64_t byteswap64(uint64_t v)
    {
        return (uint64_t{byteswap32(static_cast<uint32_t>(v))} << 32) | byteswap32(static_cast<uint32_t>(v >> 32));
    }
    template <class T>
    void put(T v)
    {
        const size_t at = bytes_.size();
        bytes_.resize(at + sizeof v);
        std::memcpy(bytes_.data() + at, &v, sizeof v);
    }

    bool little_;
    std::vector<uint8_t> bytes_;
};

class ByteReader {
public:
    ByteReader(const unsigned char* data, size_t length) : data_(data), length_(length) {}
    void set_little(bool little) { little_ = little; }
    size_t position() const { return pos_; }
    // true when n more bytes are there
    bool has(size_t n) const { return n <= length_ - pos_; }
    bool u8(uint8_t& v)
    {
        if (!has(1)) return false;
        v = data_[pos_++];
        return true;
    }
    bool u32(uint32_t& v)
    {
        if (!has(4)) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{data_[pos_ + static_cast<size_t>(i)]} << (little_ ? 8 * i : 8 * (3 - i));
        pos_ += 4;
        return true;
    }
    bool i32(int32_t& v)
    {
        uint32_t u = 0;
        if (!u32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool f64(double& d)
    {
        if (!has(8)) return false;
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t{data_[pos_ + static_cast<size_t>(i)]} << (little_ ? 8 * i : 8 * (7 - i));
        pos_ += 8;
        d = std::bit_cast<double>(v);
        return true;
    }
    bool skip(size_t n)
    {
        if (!has(n)) return false;
        pos_ += n;
        return true;
    }

private:
    const unsigned char* data_;
    size_t length_;
    size_t pos_ = 0;
    bool little_ = true;
};

// A reader over bytes whose length the form itself gives.
inline size_t unbounded()
{
    return std::numeric_limits<size_t>::max() / 2;
}

}  // namespace qm

#endif /* QM_BYTES_H */
