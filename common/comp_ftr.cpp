/*
 * common/comp_ftr.cpp
 *    The compressed feature: the byte string in which every shape travels and is stored, with
 *    its variable-length integers (varLONG).
 *
 * INTERFACE ROUTINES
 *    see comp_ftr.h
 */
#include "common/comp_ftr.h"

#include <cstdint>

namespace {

constexpr int kMaxVarLongBytes = 5;
constexpr uint64_t kMaxMagnitude = INT32_MAX;
constexpr uint8_t kMoreBit = 0x80;
constexpr uint8_t kSignBit = 0x40;
constexpr uint8_t kFirstBits = 0x3F;
constexpr uint8_t kNextBits = 0x7F;

/* Writes magnitude with its sign; the magnitude is at most 2^31 - 1. */
inline uint8_t* put_varlong(uint32_t magnitude, bool negative, uint8_t* out)
{
    uint8_t first = static_cast<uint8_t>((negative ? kSignBit : 0) | (magnitude & kFirstBits));
    magnitude >>= 6;
    if (magnitude == 0) {
        *out++ = first;
        return out;
    }
    *out++ = first | kMoreBit;
    while (magnitude >= 0x80) {
        *out++ = static_cast<uint8_t>((magnitude & kNextBits) | kMoreBit);
        magnitude >>= 7;
    }
    *out++ = static_cast<uint8_t>(magnitude);
    return out;
}

inline uint8_t* put_varlong(int64_t value, uint8_t* out)
{
    return value < 0 ? put_varlong(static_cast<uint32_t>(-value), true, out)
                     : put_varlong(static_cast<uint32_t>(value), false, out);
}

/* Reads one varLONG from [pos, end). False, leaving pos anywhere inside the range, for a value
 * that runs past end, takes more than 5 bytes or has a magnitude above 2^31 - 1. */
inline bool get_varlong(const uint8_t*& pos, const uint8_t* end, int32_t& value)
{
    if (pos >= end)
        return false;
    uint8_t byte = *pos++;
    const bool negative = byte & kSignBit;
    uint64_t magnitude = byte & kFirstBits;
    int shift = 6;
    for (int count = 1; byte & kMoreBit; ++count) {
        if (count == kMaxVarLongBytes || pos >= end)
            return false;
        byte = *pos++;
        magnitude |= static_cast<uint64_t>(byte & kNextBits) << shift;
        shift += 7;
    }
    if (magnitude > kMaxMagnitude)
        return false;
    value = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    return true;
}

inline int32_t varlong_size(int32_t value)
{
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (magnitude < (1u << 6))
        return 1;
    if (magnitude < (1u << 13))
        return 2;
    if (magnitude < (1u << 20))
        return 3;
    if (magnitude < (1u << 27))
        return 4;
    return 5;
}

}  // namespace

unsigned char* VXS_encode_varLONG(int32_t value, unsigned char* out)
{
    if (value == INT32_MIN || !out)
        return nullptr;
    return put_varlong(static_cast<int64_t>(value), out);
}

unsigned char* VXS_decode_varLONG(const unsigned char* in, int32_t* value)
{
    int32_t decoded = 0;
    const uint8_t* pos = in;
    const bool ok = in && get_varlong(pos, in + kMaxVarLongBytes, decoded);
    if (value)
        *value = ok ? decoded : 0;
    return ok ? const_cast<unsigned char*>(pos) : nullptr;
}

int32_t VXS_size_varLONG_array(const int32_t* values, int32_t count)
{
    if (!values || count <= 0)
        return 0;
    int64_t bytes = 0;
    for (int32_t i = 0; i < count; ++i)
        bytes += varlong_size(values[i]);
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}
