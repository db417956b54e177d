/*
 * db/common/dbpqvalue.cpp
 *    PostgreSQL binary values of the cursor's parameters and results.
 *
 * INTERFACE ROUTINES
 *    See dbpqvalue.h.
 *
 * NOTES
 *    Binary formats (network byte order):
 *      int2, int4, int8       2, 4, 8 bytes, two's complement
 *      float4, float8         IEEE 754
 *      bool                   1 byte, 0 or 1
 *      timestamp(tz)          int64 microseconds since 2000-01-01 00:00:00 (UTC for tz)
 *      date                   int32 days since 2000-01-01
 *      time                   int64 microseconds since midnight
 *      numeric                int16 ndigits, int16 weight, uint16 sign, uint16 dscale, then
 *                             ndigits base-10000 digits (int16); value = sum d[i]*10000^(weight-i)
 *      uuid                   16 bytes
 *      text types, bytea      the bytes themselves
 */
#include "db/common/dbpqvalue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;
constexpr uint16_t kNumericNegative = 0x4000;
constexpr uint16_t kNumericNaN = 0xC000;

// Emits the low bytes of v, most significant first, so a negative number cast to unsigned
// beforehand keeps its two's complement form: -2 as int2 becomes ff fe. The count must not exceed
// 8, the size of the local buffer.
void put_be(std::string* out, uint64_t v, int bytes)
{
    char b[8];
    for (int i = 0; i < bytes; ++i)
        b[i] = static_cast<char>((v >> (8 * (bytes - 1 - i))) & 0xff);
    out->append(b, static_cast<size_t>(bytes)); /* one append: values land in COPY rows */
}

// Reads big-endian bytes with no sign extension: ff fe gives 65534. Callers with signed types must
// cast the result to the type's own width first, which turns it into -2; oid values skip that cast
// and stay unsigned.
uint64_t get_be(const char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

/* Days from 1970-01-01 of a civil date (proleptic Gregorian). */
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // January and February count as the last months of the previous year, so a leap day falls at
    // the end of the shifted year and needs no special case.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get a floor: y = -1
    // gives era -1 and year-of-era 399, never a negative remainder.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1. For January 1 the month index is 10, so (153 * 10 + 2)
    // / 5 + 0 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 moves the origin to 1970-01-01. For
    // 2000-01-01: 4 * 146097 + 146037 - 719468 = 10957.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of days_from_civil. Day 10957 becomes 730425 after the shift: era 4, day-of-era 146037,
// year-of-era 399, day 306 from March, month index 10, hence January 1, with the year raised from
// 1999 to 2000 because the month is January.
void civil_from_days(int64_t z, int64_t* y, unsigned* m, unsigned* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 cannot spill into the next
    // year on the last day of a leap year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// 10957, the distance between the 1970 origin of the calendar helpers and PostgreSQL's 2000
// origin. Both timestamp conversions apply it, with opposite signs.
const int64_t kPgEpochDays = days_from_civil(2000, 1, 1);

// Casting a NaN or an out-of-range double to an integer is undefined in C++, so those cases are
// settled before the cast. The 9.2e18 bound lies a little inside the int64 limit of about
// 9.223e18; values between the two also become the limit.
int64_t clamp_to_int64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v); /* truncated toward zero */
}

// Sums the base-10000 digits into a double, so long numerics are rounded. 12345.67 arrives as
// digits 1, 2345, 6700 with weight 1: 1 * 10000 + 2345 * 1 + 6700 / 10000. No digits at all means
// 0. The display scale is not used.
bool decode_numeric(const char* p, int length, double* out)
{
    if (length < 8)
        return false;
    const int ndigits = static_cast<int16_t>(get_be(p, 2));
    const int weight = static_cast<int16_t>(get_be(p + 2, 2));
    const uint16_t sign = static_cast<uint16_t>(get_be(p + 4, 2));
    // PostgreSQL marks the infinities with sign words above the NaN one, so a single comparison
    // covers them. The length test keeps the digit loop inside the value.
    if (sign == kNumericNaN || sign > kNumericNaN || ndigits < 0 || length < 8 + 2 * ndigits)
        return false; /* NaN and the infinities have no C value here */
    double v = 0;
    for (int i = 0; i < ndigits; ++i)
        v += static_cast<double>(static_cast<int16_t>(get_be(p + 8 + 2 * i, 2))) *
             std::pow(10000.0, weight - i);
    *out = sign == kNumericNegative ? -v : v;
    return true;
}

// Shared by the timestamp, date and time decoders. The output is already filled when the year test
// runs, so callers must ignore it on false; year 0 and below, the BC years, are refused.
bool timestamp_of_micros(int64_t micros, DBTIMESTAMP* out)
{
    if (micros == std::numeric_limits<int64_t>::max() ||
        micros == std::numeric_limits<int64_t>::min())
        return false; /* infinity */
    db_micros_to_timestamp(micros, out);
    return out->year > 0;
}

void format_timestamp(const DBTIMESTAMP& ts, std::string* out)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%06u", ts.year, ts.month,
                  ts.day, ts.hour, ts.minute, ts.second, ts.fraction / 1000);
    *out = buf;
}

}  // namespace

int64_t db_timestamp_to_micros(const DBTIMESTAMP& ts)
{
    const int64_t days = days_from_civil(ts.year, ts.month, ts.day) - kPgEpochDays;
    return days * kMicrosPerDay +
           ((static_cast<int64_t>(ts.hour) * 60 + ts.minute) * 60 + ts.second) * kMicrosPerSecond +
           ts.fraction / 1000;
}

void db_micros_to_timestamp(int64_t micros, DBTIMESTAMP* ts)
{
    int64_t days = micros / kMicrosPerDay;
    int64_t rest = micros % kMicrosPerDay;
    // Before 2000 the remainder is negative, and borrowing a day makes the time of day positive:
    // -1 microsecond becomes day -1 with 86399999999 left, which is 1999-12-31 23:59:59.999999.
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(days + kPgEpochDays, &y, &m, &d);
    const int64_t seconds = rest / kMicrosPerSecond;
    // PostgreSQL's timestamps reach years that int16 cannot hold; without the clamp the cast could
    // wrap to a negative year.
    ts->year = static_cast<int16_t>(y < -32768 ? -32768 : (y > 32767 ? 32767 : y));
    ts->month = static_cast<uint16_t>(m);
    ts->day = static_cast<uint16_t>(d);
    ts->hour = static_cast<uint16_t>(seconds / 3600);
    ts->minute = static_cast<uint16_t>(seconds / 60 % 60);
    ts->second = static_cast<uint16_t>(seconds % 60);
    ts->fraction = static_cast<uint32_t>(rest % kMicrosPerSecond) * 1000;
}

bool pq_text_like(Oid type)
{
    switch (type) {
    case kOidText:
    case kOidVarchar:
    case kOidBpchar:
    case kOidName:
    case kOidChar:
    case kOidUnknown:
    case kOidJson:
    case kOidXml:
        return true;
    default:
        return false;
    }
}

bool pq_append_int(Oid type, int64_t value, std::string* out)
{
    switch (type) {
    case kOidInt2:
        put_be(out, static_cast<uint16_t>(static_cast<int16_t>(value)), 2);
        return true;
    case kOidInt4:
        put_be(out, static_cast<uint32_t>(static_cast<int32_t>(value)), 4);
        return true;
    case kOidInt8:
        put_be(out, static_cast<uint64_t>(value), 8);
        return true;
    case kOidBool:
        out->push_back(value != 0 ? 1 : 0);
        return true;
    case kOidFloat4:
    case kOidFloat8:
        // Hands over only the float types, while pq_append_double hands back only integers and
        // bool, so the two calls cannot loop.
        return pq_append_double(type, static_cast<double>(value), out);
    default:
        return false;
    }
}

bool pq_append_double(Oid type, double value, std::string* out)
{
    switch (type) {
    case kOidFloat4: {
        const float f = static_cast<float>(value);
        uint32_t bits;
        // Copies the bit pattern; a numeric cast would change the value, and reading through a
        // converted pointer would break aliasing rules.
        std::memcpy(&bits, &f, 4);
        put_be(out, bits, 4);
        return true;
    }
    case kOidFloat8: {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        put_be(out, bits, 8);
        return true;
    }
    case kOidInt2:
    case kOidInt4:
    case kOidInt8:
    case kOidBool:
        // The fraction is dropped before the type is applied, so 2.9 is stored as 2, and 0.5
        // becomes false for a bool.
        return pq_append_int(type, clamp_to_int64(value), out);
    default:
        return false;
    }
}

bool pq_append_bytes(Oid type, const char* bytes, size_t length, std::string* out)
{
    /* text types and bytea take the bytes as their binary form; any other type reads text */
    if (!pq_text_like(type) && type != kOidBytea)
        return false;
    out->append(bytes, length);
    return true;
}

bool pq_append_timestamp(Oid type, const DBTIMESTAMP& ts, std::string* out)
{
    // Date and timestamptz get false here, and pq_encode_timestamp then sends them as text. That
    // text carries no zone, so PostgreSQL reads it for a timestamptz in the session's time zone.
    if (type != kOidTimestamp)
        return false;
    put_be(out, static_cast<uint64_t>(db_timestamp_to_micros(ts)), 8);
    return true;
}

void pq_encode_int(Oid type, int64_t value, PqValue* out)
{
    // The append call adds to the buffer, so bytes from an earlier use of the same PqValue must go
    // first.
    out->bytes.clear();
    out->format = 1;
    if (pq_append_int(type, value, &out->bytes))
        return;
    out->format = 0;
    out->bytes = std::to_string(value);
}

void pq_encode_double(Oid type, double value, PqValue* out)
{
    out->bytes.clear();
    out->format = 1;
    if (pq_append_double(type, value, &out->bytes))
        return;
    // 17 significant digits are enough for any double to be read back unchanged. NaN and the
    // infinities are spelled out because printf's own spelling differs between platforms.
    char buf[40];
    if (std::isnan(value))
        std::snprintf(buf, sizeof buf, "NaN");
    else if (std::isinf(value))
        std::snprintf(buf, sizeof buf, value > 0 ? "Infinity" : "-Infinity");
    else
        std::snprintf(buf, sizeof buf, "%.17g", value);
    out->format = 0;
    out->bytes = buf;
}

void pq_encode_bytes(Oid type, const char* bytes, size_t length, PqValue* out)
{
    out->bytes.assign(bytes, length);
    // With format 0 the server parses the bytes, so for a type such as numeric they must already
    // be readable text, like 12.5.
    out->format = (pq_text_like(type) || type == kOidBytea) ? 1 : 0;
}

void pq_encode_timestamp(Oid type, const DBTIMESTAMP& ts, PqValue* out)
{
    out->bytes.clear();
    out->format = 1;
    if (pq_append_timestamp(type, ts, &out->bytes))
        return;
    out->format = 0;
    format_timestamp(ts, &out->bytes);
}

bool pq_decode_int(Oid type, const char* value, int length, int64_t* out)
{
    switch (type) {
    case kOidInt2:
        if (length != 2)
            return false;
        *out = static_cast<int16_t>(get_be(value, 2));
        return true;
    case kOidInt4:
        if (length != 4)
            return false;
        *out = static_cast<int32_t>(get_be(value, 4));
        return true;
    case kOidInt8:
        if (length != 8)
            return false;
        *out = static_cast<int64_t>(get_be(value, 8));
        return true;
    case kOidOid:
        if (length != 4)
            return false;
        *out = static_cast<int64_t>(get_be(value, 4));
        return true;
    case kOidBool:
        if (length != 1)
            return false;
        *out = value[0] != 0 ? 1 : 0;
        return true;
    default: {
        // Floats and numeric are decoded as double and then truncated, so numeric 7.9 gives 7. A
        // type that pq_decode_double does not know ends there with false.
        double d = 0;
        if (!pq_decode_double(type, value, length, &d))
            return false;
        *out = clamp_to_int64(d);
        return true;
    }
    }
}

bool pq_decode_double(Oid type, const char* value, int length, double* out)
{
    switch (type) {
    case kOidFloat4: {
        if (length != 4)
            return false;
        const uint32_t bits = static_cast<uint32_t>(get_be(value, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        *out = f;
        return true;
    }
    case kOidFloat8: {
        if (length != 8)
            return false;
        const uint64_t bits = get_be(value, 8);
        std::memcpy(out, &bits, 8);
        return true;
    }
    case kOidNumeric:
        return decode_numeric(value, length, out);
    case kOidInt2:
    case kOidInt4:
    case kOidInt8:
    case kOidOid:
    case kOidBool: {
        int64_t i = 0;
        if (!pq_decode_int(type, value, length, &i))
            return false;
        *out = static_cast<double>(i);
        return true;
    }
    default:
        return false;
    }
}

bool pq_decode_timestamp(Oid type, const char* value, int length, DBTIMESTAMP* out)
{
    switch (type) {
    case kOidTimestamp:
    case kOidTimestamptz:
        return length == 8 && timestamp_of_micros(static_cast<int64_t>(get_be(value, 8)), out);
    case kOidDate: {
        if (length != 4)
            return false;
        const int32_t days = static_cast<int32_t>(get_be(value, 4));
        // PostgreSQL stores the infinite dates as the two int32 extremes. They are caught here
        // because timestamp_of_micros looks only for the int64 extremes.
        if (days == std::numeric_limits<int32_t>::max() ||
            days == std::numeric_limits<int32_t>::min())
            return false;
        return timestamp_of_micros(static_cast<int64_t>(days) * kMicrosPerDay, out);
    }
    // Microseconds since midnight are read as microseconds since the 2000 epoch, so the time of
    // day comes out with the date 2000-01-01.
    case kOidTime:
        return length == 8 && timestamp_of_micros(static_cast<int64_t>(get_be(value, 8)), out);
    default:
        return false;
    }
}

bool pq_decode_text(Oid type, const char* value, int length, std::string* out)
{
    if (pq_text_like(type) || type == kOidVoid) {
        out->assign(value, static_cast<size_t>(length));
        return true;
    }
    if (type == kOidUuid && length == 16) {
        char buf[40];
        int n = 0;
        for (int i = 0; i < 16; ++i) {
            // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form: 36 characters plus the
            // terminator, within the 40-byte buffer.
            if (i == 4 || i == 6 || i == 8 || i == 10)
                buf[n++] = '-';
            n += std::snprintf(buf + n, sizeof buf - n, "%02x",
                               static_cast<unsigned char>(value[i]));
        }
        *out = buf;
        return true;
    }
    if (type == kOidTimestamp || type == kOidTimestamptz || type == kOidDate) {
        DBTIMESTAMP ts;
        if (!pq_decode_timestamp(type, value, length, &ts))
            return false;
        format_timestamp(ts, out);
        return true;
    }
    // Integers take their own path because a double holds them exactly only up to 2^53, and 15
    // digits would cut a large int8.
    int64_t i = 0;
    if (type == kOidInt2 || type == kOidInt4 || type == kOidInt8 || type == kOidOid) {
        if (!pq_decode_int(type, value, length, &i))
            return false;
        *out = std::to_string(i);
        return true;
    }
    // Reached by floats, numeric and bool, which prints as 1 or 0. Types without a numeric
    // reading, such as bytea and time, return false.
    double d = 0;
    if (!pq_decode_double(type, value, length, &d))
        return false;
    char buf[40];
    // 15 digits hide binary rounding: a float8 of 0.1 prints as 0.1, where 17 digits would show
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.15g", d);
    *out = buf;
    return true;
}
