/*
 * db/oracle/dbdescribe_values.cpp
 *    NUMBER values, their collections and LOB values held in memory.
 *
 * INTERFACE ROUTINES
 *    db_number_from_int, db_number_to_int, db_number_from_real, db_number_to_real,
 *    db_coll_append, db_coll_clear, db_coll_get_elem, db_coll_size, db_lob_read, db_lob_write,
 *    db_lob_locators_alloc, db_lob_locators_set_empty, db_lob_locators_free, db_lob_get_length,
 *    db_lob_copy, db_lob_assign
 *
 * NOTES
 *    See dbdescribe.h. The NUMBER text is what PostgreSQL writes for a numeric: an optional
 *    sign, digits, an optional fraction, or an exponent form for values read from a double.
 */
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "db/oracle/dbdescribe.h"
#include "vx_codes.h"

namespace {

constexpr int kNoData = 1403;

// Keeps std::bad_alloc from leaving the interface by turning it into VX_OUT_OF_SVMEM; other
// exceptions are not caught.
template <typename F> int guarded(F&& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

/* The integral part of a decimal text, exactly, as sign and digits without leading zeros;
 * false for a text that is no plain decimal. An exponent form is read through its digits. */
bool integral_part(const char* text, bool* negative, std::string* digits)
{
    const char* p = text;
    *negative = false;
    // The sign is noted and skipped, so that only digits, one point and an exponent may follow.
    if (*p == '-' || *p == '+')
        *negative = *p++ == '-';
    std::string mantissa;
    // Counts the mantissa digits before the decimal point; -1 means that no point has been seen. A
    // second point falls through to the last branch and is refused.
    int64_t point = -1;
    for (; *p != '\0' && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.' && point < 0)
            point = static_cast<int64_t>(mantissa.size());
        else if (*p >= '0' && *p <= '9')
            mantissa += *p;
        else
            return false;
    }
    if (mantissa.empty())
        return false;
    if (point < 0)
        point = static_cast<int64_t>(mantissa.size());
    // The exponent only moves the point: "1.5e2" has the digits 15 with the point after 1, moves
    // it to 3 and gives 150. The limit of 1000 either way also bounds the zeros appended below.
    if (*p != '\0') {
        char* end = nullptr;
        errno = 0;
        const long exponent = std::strtol(p + 1, &end, 10);
        if (*end != '\0' || end == p + 1 || errno != 0 || exponent > 1000 || exponent < -1000)
            return false;
        point += exponent;
    }
    // Three cases: a point before the first digit leaves 0 ("5e-3"), one at or past the last digit
    // adds zeros, and one in between keeps the digits to its left ("12.75" gives 12).
    if (point <= 0) {
        digits->assign(1, '0');
    } else if (point >= static_cast<int64_t>(mantissa.size())) {
        *digits = mantissa + std::string(static_cast<size_t>(point) - mantissa.size(), '0');
    } else {
        *digits = mantissa.substr(0, static_cast<size_t>(point)); /* cut towards zero */
    }
    // Leading zeros must go because fits judges a number by its length first; a text of zeros
    // alone becomes "0".
    const size_t first = digits->find_first_not_of('0');
    *digits = first == std::string::npos ? "0" : digits->substr(first);
    // A fraction such as "-0.5" is cut to 0, which has no sign.
    if (*digits == "0")
        *negative = false;
    return true;
}

bool fits(const std::string& digits, bool negative, bool is_signed, int64_t* value)
{
    // The largest value allowed, 4294967295, has ten digits. Longer texts are out of range, and
    // refusing them here means strtoll cannot overflow.
    if (digits.size() > 10)
        return false;
    const int64_t magnitude = std::strtoll(digits.c_str(), nullptr, 10);
    const int64_t v = negative ? -magnitude : magnitude;
    // For an unsigned target the low bound is 0, so a negative number is refused and not wrapped.
    const int64_t low = is_signed ? std::numeric_limits<int32_t>::min() : 0;
    const int64_t high =
        is_signed ? std::numeric_limits<int32_t>::max() : std::numeric_limits<uint32_t>::max();
    if (v < low || v > high)
        return false;
    *value = v;
    return true;
}

/* The character that fills a gap a write leaves in the value. */
char gap_filler(const DB_LOB_LOCATOR& locator)
{
    return locator.text ? ' ' : '\0';
}

} // namespace

/* ---- NUMBER ---- */

int db_number_from_int(DB_CONTEXT*, int32_t value, int32_t is_signed, DB_NUMBER* out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    // is_signed decides how the same 32 bits are read: -1 is written as "-1" when signed and as
    // "4294967295" when not.
    if (is_signed)
        std::snprintf(out->text, sizeof out->text, "%" PRId32, value);
    else
        std::snprintf(out->text, sizeof out->text, "%" PRIu32, static_cast<uint32_t>(value));
    return 0;
}

int db_number_to_int(DB_CONTEXT*, const DB_NUMBER* number, int32_t is_signed, int32_t* out)
{
    if (number == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return guarded([&]() -> int {
        bool negative = false;
        std::string digits;
        int64_t value = 0;
        // The output is written only after both steps succeed. An unsigned value above the int32
        // range is stored by its bits, so 4294967295 arrives as -1 and the caller has to read it
        // as uint32_t.
        if (!integral_part(number->text, &negative, &digits) ||
            !fits(digits, negative, is_signed != 0, &value))
            return VX_INVALID_PARAM_VALUE;
        *out = static_cast<int32_t>(static_cast<uint32_t>(value));
        return 0;
    });
}

int db_number_from_real(DB_CONTEXT*, double value, DB_NUMBER* out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    // Infinity and NaN would be written as words, which integral_part could not read. A finite
    // value may get an exponent form, which it can.
    if (!std::isfinite(value))
        return VX_INVALID_PARAM_VALUE;
    /* 17 significant digits give the double back exactly */
    std::snprintf(out->text, sizeof out->text, "%.17g", value);
    return 0;
}

int db_number_to_real(DB_CONTEXT*, const DB_NUMBER* number, double* out)
{
    if (number == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    char* end = nullptr;
    const double v = std::strtod(number->text, &end);
    // The three tests refuse a text without a number, one with something after the number, and one
    // that names or overflows to an infinite value or is NaN.
    if (end == number->text || *end != '\0' || !std::isfinite(v))
        return VX_INVALID_PARAM_VALUE;
    *out = v;
    return 0;
}

/* ---- collections ---- */

int db_coll_append(DB_CONTEXT*, const DB_NUMBER* number, DB_NUMBER_COLLECTION* coll)
{
    if (number == nullptr || coll == nullptr)
        return VX_INVALID_POINTER;
    return guarded([&]() -> int {
        coll->elements.push_back(*number);
        return 0;
    });
}

int db_coll_clear(DB_CONTEXT*, DB_NUMBER_COLLECTION* coll)
{
    if (coll == nullptr)
        return VX_INVALID_POINTER;
    coll->elements.clear();
    return 0;
}

int db_coll_get_elem(DB_CONTEXT*, const DB_NUMBER_COLLECTION* coll, int32_t index, int32_t* exists,
                     DB_NUMBER* element)
{
    // The index counts from 0. A negative one is answered like one past the end, with *exists 0
    // and the return code 0.
    if (coll == nullptr || exists == nullptr || element == nullptr)
        return VX_INVALID_POINTER;
    *exists = index >= 0 && static_cast<size_t>(index) < coll->elements.size() ? 1 : 0;
    if (*exists)
        *element = coll->elements[static_cast<size_t>(index)];
    return 0;
}

int db_coll_size(DB_CONTEXT*, const DB_NUMBER_COLLECTION* coll, int32_t* size)
{
    if (coll == nullptr || size == nullptr)
        return VX_INVALID_POINTER;
    // The size is reported in 32 bits; a larger collection is refused instead of giving a negative
    // count.
    if (coll->elements.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return VX_INVALID_PARAM_VALUE;
    *size = static_cast<int32_t>(coll->elements.size());
    return 0;
}

/* ---- LOBs ---- */

int db_lob_read(DB_SDA*, DB_LOB_LOCATOR* locator, char* buffer, int32_t size, int64_t offset,
                int64_t* amount)
{
    if (locator == nullptr || buffer == nullptr || amount == nullptr)
        return VX_INVALID_POINTER;
    if (size < 0 || offset < 1 || *amount < 0)
        return VX_INVALID_PARAM_VALUE;
    // *amount is both request and result. Since each call overwrites it with the bytes read, a
    // caller must set it back to 0 before asking for the next piece; otherwise the call is taken
    // for a plain read at offset.
    const bool streamed = *amount == 0;
    int64_t start = offset - 1;
    // While a streamed read runs, its kept position is used and offset is ignored, though offset
    // must still be at least 1.
    if (streamed && locator->stream_position >= 0)
        start = locator->stream_position; /* the next piece of the read in progress */
    const int64_t length = static_cast<int64_t>(locator->bytes.size());
    // An empty value lands here even at offset 1. Running past the end also closes a streamed
    // read, so the next one starts from its own offset.
    if (start >= length) {
        locator->stream_position = -1;
        *amount = 0;
        return kNoData;
    }
    int64_t n = std::min<int64_t>(size, length - start);
    if (!streamed)
        n = std::min(n, *amount);
    if (n > 0)
        std::memcpy(buffer, locator->bytes.data() + start, static_cast<size_t>(n));
    *amount = n;
    if (!streamed)
        return 0;
    // With 10 bytes and a buffer of 4 the calls hand out 4, 4 and 2 bytes: the first two store
    // positions 4 and 8 and answer DB_PIECE_WAITING, the third reaches the end, resets the
    // position and answers 0.
    if (start + n < length && n > 0) {
        locator->stream_position = start + n;
        return DB_PIECE_WAITING;
    }
    locator->stream_position = -1;
    return 0;
}

int db_lob_write(DB_SDA*, DB_LOB_LOCATOR* locator, const char* buffer, int32_t length,
                 int64_t offset, int64_t* amount)
{
    if (locator == nullptr || amount == nullptr || (buffer == nullptr && length > 0))
        return VX_INVALID_POINTER;
    if (length < 0 || offset < 1)
        return VX_INVALID_PARAM_VALUE;
    return guarded([&]() -> int {
        // Writing 2 bytes at offset 6 of a 3-byte value gives start 5 and end 7. The value grows
        // to 7 bytes, of which the two between the old end and start keep the filler. A write
        // inside the value does not shorten it.
        const size_t start = static_cast<size_t>(offset - 1);
        const size_t end = start + static_cast<size_t>(length);
        if (locator->bytes.size() < end)
            locator->bytes.resize(end, gap_filler(*locator));
        if (length > 0)
            std::memcpy(&locator->bytes[start], buffer, static_cast<size_t>(length));
        // A changed value ends a streamed read in progress, so the next streamed call starts at
        // its offset.
        locator->stream_position = -1;
        *amount = length;
        return 0;
    });
}

int db_lob_locators_alloc(DB_CONTEXT*, DB_LOB_LOCATOR*** out, int32_t count)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    *out = nullptr;
    if (count < 0)
        return VX_INVALID_PARAM_VALUE;
    // One slot is allocated even for count 0, and the slots start as null. nothrow is used because
    // this function reports the lack of memory itself, without guarded.
    auto* array = new (std::nothrow) DB_LOB_LOCATOR*[count > 0 ? count : 1]();
    if (array == nullptr)
        return VX_OUT_OF_SVMEM;
    for (int32_t i = 0; i < count; ++i) {
        array[i] = new (std::nothrow) DB_LOB_LOCATOR();
        if (array[i] == nullptr) {
            // i is the number of locators made so far, so exactly those and the array are freed.
            db_lob_locators_free(array, i);
            return VX_OUT_OF_SVMEM;
        }
    }
    *out = array;
    return 0;
}

int db_lob_locators_set_empty(DB_CONTEXT*, DB_LOB_LOCATOR** locators, int32_t count)
{
    if (locators == nullptr && count > 0)
        return VX_INVALID_POINTER;
    for (int32_t i = 0; i < count; ++i) {
        // Stops at the first null entry; the locators before it have been emptied by then.
        if (locators[i] == nullptr)
            return VX_INVALID_POINTER;
        // The text flag is kept, so an emptied CLOB still fills gaps with blanks.
        locators[i]->bytes.clear();
        locators[i]->bytes.shrink_to_fit(); /* an emptied row gives its memory back */
        locators[i]->stream_position = -1;
    }
    return 0;
}

int db_lob_locators_free(DB_LOB_LOCATOR** locators, int32_t count)
{
    if (locators == nullptr)
        return 0;
    // count must be that of the allocation: a smaller one leaves locators unfreed, a larger one
    // reads past the array.
    for (int32_t i = 0; i < count; ++i)
        delete locators[i];
    delete[] locators;
    return 0;
}

int db_lob_get_length(DB_CONTEXT*, const DB_LOB_LOCATOR* locator, int64_t* length)
{
    if (locator == nullptr || length == nullptr)
        return VX_INVALID_POINTER;
    *length = static_cast<int64_t>(locator->bytes.size());
    return 0;
}

int db_lob_copy(DB_CONTEXT*, const DB_LOB_LOCATOR* source, DB_LOB_LOCATOR* destination,
                int64_t amount, int64_t source_offset, int64_t destination_offset)
{
    if (source == nullptr || destination == nullptr)
        return VX_INVALID_POINTER;
    // The upper bound on amount exists because db_lob_write takes a 32-bit length.
    if (amount < 0 || source_offset < 1 || destination_offset < 1 ||
        amount > std::numeric_limits<int32_t>::max())
        return VX_INVALID_PARAM_VALUE;
    const int64_t length = static_cast<int64_t>(source->bytes.size());
    // An offset just behind the last byte is allowed and copies 0 bytes; only one further on is
    // answered with no data.
    if (source_offset - 1 > length)
        return kNoData;
    return guarded([&]() -> int {
        // The amount is cut to what the source has: 5 bytes from offset 4 of a 6-byte value copy
        // 3. The shorter count is not reported to the caller.
        const int64_t n = std::min(amount, length - (source_offset - 1));
        /* a copy of its own, for a source that is the destination */
        const std::string range =
            source->bytes.substr(static_cast<size_t>(source_offset - 1), static_cast<size_t>(n));
        int64_t written = 0;
        // Growth, gap filling and the end of a streamed read follow the write's rules for the
        // destination, whose kind is kept; the source's text flag is not copied.
        return db_lob_write(nullptr, destination, range.data(), static_cast<int32_t>(n),
                            destination_offset, &written);
    });
}

int db_lob_assign(DB_LOB_LOCATOR* locator, const char* bytes, size_t length, bool text)
{
    if (locator == nullptr || (bytes == nullptr && length > 0))
        return VX_INVALID_POINTER;
    return guarded([&]() -> int {
        // Replaces the whole value by length and not by a terminator, so zero bytes are kept. A
        // null pointer with length 0 gives an empty value.
        locator->bytes.assign(bytes != nullptr ? bytes : "", length);
        locator->text = text;
        // A position kept from the previous value would make the next streamed read start in the
        // middle of this one.
        locator->stream_position = -1;
        return 0;
    });
}
