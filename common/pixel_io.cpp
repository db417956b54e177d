/*
 * common/pixel_io.cpp
 *    Reading and writing single raster pixels of every pixel type as doubles.
 *
 * INTERFACE ROUTINES
 *    See common/pixel_io.h (storage of each type and the write rules).
 *
 * NOTES
 *    Every conversion from double to an integer type happens only after the value has been
 *    rounded and clamped into the type's range as a double, so none is undefined.
 */
#include "common/pixel_io.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

/* Half away from zero: add 0.5 to values at or above 0, subtract it from negative ones. */
double round_half_away(double value)
{
    return value >= 0.0 ? value + 0.5 : value - 0.5;
}

/* The rounded value clamped to [low, high] and truncated; NaN gives 0. */
template <typename Int>
Int clamp_to(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr auto low = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr auto high = static_cast<double>(std::numeric_limits<Int>::max());
    const double rounded = round_half_away(value);
    if (rounded <= low)
        return std::numeric_limits<Int>::min();
    if (rounded >= high)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(std::trunc(rounded));
}

template <typename T>
int32_t read_as_double(const void* data, int32_t index, double* value)
{
    T pixel;
    std::memcpy(&pixel, static_cast<const unsigned char*>(data) + size_t(index) * sizeof(T),
                sizeof pixel);
    *value = static_cast<double>(pixel);
    return 0;
}

template <typename T>
int32_t write_pixel(void* data, int32_t index, T pixel)
{
    std::memcpy(static_cast<unsigned char*>(data) + size_t(index) * sizeof(T), &pixel,
                sizeof pixel);
    return 0;
}

template <typename Int>
int32_t write_clamped(void* data, int32_t index, double value)
{
    return write_pixel<Int>(data, index, clamp_to<Int>(value));
}

/* The 1-bit rule: set when the value is at or above 0 and its rounded value modulo 256 is not
 * 0. */
bool one_bit_value(double value)
{
    if (!(value >= 0.0))
        return false;
    if (std::isinf(value))
        return true;
    return std::fmod(std::trunc(round_half_away(value)), 256.0) != 0.0;
}

}  // namespace

int32_t VXS_pixel_read_1bit(const void* data, int32_t index, double* value)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    *value = (bytes[index / 8] & (0x80u >> (index % 8))) != 0 ? 1.0 : 0.0;
    return 0;
}

int32_t VXS_pixel_write_1bit(void* data, int32_t index, double value)
{
    auto* bytes = static_cast<unsigned char*>(data);
    const auto mask = static_cast<unsigned char>(0x80u >> (index % 8));
    if (one_bit_value(value))
        bytes[index / 8] |= mask;
    else
        bytes[index / 8] &= static_cast<unsigned char>(~mask);
    return 0;
}

int32_t VXS_pixel_read_4bit(const void* data, int32_t index, double* value)
{
    const unsigned char byte = static_cast<const unsigned char*>(data)[index / 2];
    *value = index % 2 == 0 ? byte >> 4 : byte & 0x0F;
    return 0;
}

int32_t VXS_pixel_write_4bit(void* data, int32_t index, double value)
{
    unsigned char nibble = clamp_to<uint8_t>(value);
    if (nibble > 15)
        nibble = 15;
    unsigned char& byte = static_cast<unsigned char*>(data)[index / 2];
    if (index % 2 == 0)
        byte = static_cast<unsigned char>((byte & 0x0F) | nibble << 4);
    else
        byte = static_cast<unsigned char>((byte & 0xF0) | nibble);
    return 0;
}

/* The integer types of one byte and more: memcpy readers and rounding, clamping writers. */
#define DEFINE_INTEGER_PIXEL_IO(name, type)                                                   \
    int32_t VXS_pixel_read_##name(const void* data, int32_t index, double* value)             \
    {                                                                                          \
        return read_as_double<type>(data, index, value);                                      \
    }                                                                                          \
    int32_t VXS_pixel_write_##name(void* data, int32_t index, double value)                   \
    {                                                                                          \
        return write_clamped<type>(data, index, value);                                       \
    }

DEFINE_INTEGER_PIXEL_IO(char, int8_t)
DEFINE_INTEGER_PIXEL_IO(uchar, uint8_t)
DEFINE_INTEGER_PIXEL_IO(short, int16_t)
DEFINE_INTEGER_PIXEL_IO(ushort, uint16_t)
DEFINE_INTEGER_PIXEL_IO(long, int32_t)
DEFINE_INTEGER_PIXEL_IO(ulong, uint32_t)

int32_t VXS_pixel_read_float(const void* data, int32_t index, double* value)
{
    return read_as_double<float>(data, index, value);
}

int32_t VXS_pixel_write_float(void* data, int32_t index, double value)
{
    if (std::isfinite(value))
        value = std::fmax(-double{FLT_MAX}, std::fmin(double{FLT_MAX}, value));
    return write_pixel<float>(data, index, static_cast<float>(value));
}

int32_t VXS_pixel_read_double(const void* data, int32_t index, double* value)
{
    return read_as_double<double>(data, index, value);
}

int32_t VXS_pixel_write_double(void* data, int32_t index, double value)
{
    return write_pixel<double>(data, index, value);
}
