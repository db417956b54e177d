/*
 * tests/comm/zyl_xdr_wire.h
 *    Expected XDR bytes written by hand: a builder that appends the standard encodings
 *    (big-endian 4-byte integers, 8-byte doubles, counted strings padded to 4), and helpers that
 *    run a filter over a memory stream.
 *
 *    The builder does not use the XDR library, so a golden test compares the library's output
 *    with an independent statement of the bytes.
 */
#ifndef TESTS_COMM_ZYL_XDR_WIRE_H
#define TESTS_COMM_ZYL_XDR_WIRE_H

#include <rpc/xdr.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace xdrtest {

using Bytes = std::vector<uint8_t>;

class Wire {
public:
    Wire& u32(uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes_.push_back(static_cast<uint8_t>(value >> shift));
        }
        return *this;
    }
    Wire& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    Wire& f64(double value)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        u32(static_cast<uint32_t>(bits >> 32));
        return u32(static_cast<uint32_t>(bits));
    }
    Wire& f32(float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }
    /* Raw bytes, then zero padding to a multiple of 4. */
    Wire& opaque(const void* data, size_t n)
    {
        /* sized once, padding included, then copied: -O3 misjudges an insert after growth */
        const size_t at = bytes_.size();
        const size_t end = at + n;
        bytes_.resize(end + (4 - end % 4) % 4, 0);
        if (n > 0)
            std::memcpy(bytes_.data() + at, data, n);
        return *this;
    }
    Wire& str(const std::string& text)
    {
        u32(static_cast<uint32_t>(text.size()));
        return opaque(text.data(), text.size());
    }
    /* Characters as XDR ints, sign-extended (the older generation's character vectors). */
    Wire& chars(const char* text, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            i32(static_cast<signed char>(text[i]));
        }
        return *this;
    }
    Wire& raw(std::initializer_list<uint8_t> bytes)
    {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    Wire& append(const Bytes& bytes)
    {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    /* One record of a record stream: its last-fragment mark with the length, then body. */
    Wire& record(const Bytes& body)
    {
        u32(0x80000000u | static_cast<uint32_t>(body.size()));
        return append(body);
    }
    const Bytes& bytes() const { return bytes_; }
    operator const Bytes&() const { return bytes_; }

private:
    Bytes bytes_;
};

/* A string record of a record stream: the mark, the text's length, its bytes padded to 4. */
inline Bytes string_record(const std::string& text)
{
    return Wire().record(Wire().str(text));
}

/* The text of bytes that are exactly one XDR string (length, bytes, zero padding); "!" for
   bytes of any other form. */
inline std::string single_string(const Bytes& bytes)
{
    if (bytes.size() < 4) {
        return "!";
    }
    const size_t length = static_cast<size_t>(bytes[0]) << 24 | static_cast<size_t>(bytes[1]) << 16 |
                          static_cast<size_t>(bytes[2]) << 8 | bytes[3];
    if (length > bytes.size() - 4) {
        return "!";
    }
    const std::string text(bytes.begin() + 4, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    return Wire().str(text).bytes() == bytes ? text : "!";
}

/* Hex text "00 00 00 02 61 62" as bytes. */
inline Bytes hex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

/* Encodes a record with a filter into memory; the bytes the filter wrote, or an empty vector
   with ok false. */
template <typename Record, typename Filter>
Bytes encode(Filter filter, Record& record, bool* ok = nullptr, size_t room = 1 << 16)
{
    std::vector<char> area(room);
    XDR xdrs;
    xdrmem_create(&xdrs, area.data(), static_cast<u_int>(area.size()), XDR_ENCODE);
    const bool coded = filter(&xdrs, &record) != 0;
    const u_int used = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    if (ok != nullptr) {
        *ok = coded;
    }
    return coded ? Bytes(area.begin(), area.begin() + used) : Bytes();
}

/* Decodes bytes into a record; true when the filter succeeded. consumed receives how many bytes
   it read. */
template <typename Record, typename Filter>
bool decode(Filter filter, const Bytes& bytes, Record& record, size_t* consumed = nullptr)
{
    std::vector<char> area(bytes.begin(), bytes.end());
    XDR xdrs;
    xdrmem_create(&xdrs, area.data(), static_cast<u_int>(area.size()), XDR_DECODE);
    const bool coded = filter(&xdrs, &record) != 0;
    if (consumed != nullptr) {
        *consumed = xdr_getpos(&xdrs);
    }
    xdr_destroy(&xdrs);
    return coded;
}

} // namespace xdrtest

#endif /* TESTS_COMM_ZYL_XDR_WIRE_H */
