/*
 * common/zylcrypt.cpp
 *    Password scrambling for the listener protocol.
 *
 * INTERFACE ROUTINES
 *    VXS_string_mem2net   - scramble a password
 *    VXS_string_net2mem   - unscramble it
 *
 * NOTES
 *    Inner form of a password p0 .. pL-1 and the time digits t0 .. t7 ("%08X"):
 *      t0 p0 t1 p1 .. pL-1 t2 t3 t4 t5 t6 t7                          (L + 8 bytes)
 *    The text scrambled is a random capital letter followed by the inner form; byte i becomes
 *      out[i] = (in[i] + out[i-1] + key[i % 16] + offset) mod 255 + 1
 *    with out[-1] = 0 and offset first_offset for byte 0, next_offset after it; a second random
 *    letter ends the text. A byte 255 of the password comes back as 0 from the sum and is
 *    restored (no byte of the inner form is 0). The letters come from a generator seeded with
 *    the time, so one password scrambles to one text within one second.
 */
#include "common/zylcrypt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <string.h>
#include <vector>

namespace {

constexpr unsigned char key_table[16] = {0x5b, 0x17, 0xc4, 0x3e, 0x91, 0x0d, 0xa8, 0x66,
                                         0x2f, 0xe3, 0x74, 0xb9, 0x48, 0xd2, 0x81, 0x1c};
constexpr int first_offset = 7;
constexpr int next_offset = 3;
constexpr size_t time_digits = 8;
constexpr size_t added_bytes = time_digits + 2;  // the digits and the two letters

// A byte buffer that is wiped before it is freed.
class Scratch {
public:
    explicit Scratch(size_t n) : bytes_(n) {}
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { explicit_bzero(bytes_.data(), bytes_.size()); }
    unsigned char& operator[](size_t i) { return bytes_[i]; }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<unsigned char> bytes_;
};

int offset_of(size_t i)
{
    return i == 0 ? first_offset : next_offset;
}

unsigned char scramble_byte(unsigned char in, unsigned char previous, size_t i)
{
    return static_cast<unsigned char>((in + previous + key_table[i % 16] + offset_of(i)) % 255 +
                                      1);
}

unsigned char unscramble_byte(unsigned char out, unsigned char previous, size_t i)
{
    const int sum = out - 1 - previous - key_table[i % 16] - offset_of(i);
    const int in = ((sum % 255) + 255) % 255;
    return static_cast<unsigned char>(in == 0 ? 255 : in);
}

// Positions of the time digits in the inner form of a password of length n.
size_t digit_position(size_t digit, size_t n)
{
    if (digit == 0) {
        return 0;
    }
    if (digit == 1) {
        return 2;
    }
    return n + digit;  // t2 .. t7 after the last character, which is at n + 1
}

int32_t scramble(const char* password, uint32_t seconds, char* output)
{
    const size_t n = std::strlen(password);
    if (n == 0) {
        output[0] = '\0';
        return 0;
    }
    char digits[time_digits + 1];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(seconds));
    std::minstd_rand letters(seconds);
    Scratch text(n + time_digits + 1);  // leading letter and inner form
    text[0] = static_cast<unsigned char>('A' + letters() % 26);
    size_t from = 0;
    for (size_t pos = 0; pos < n + time_digits; ++pos) {
        bool is_digit = false;
        for (size_t d = 0; d < time_digits; ++d) {
            if (digit_position(d, n) == pos) {
                text[pos + 1] = static_cast<unsigned char>(digits[d]);
                is_digit = true;
            }
        }
        if (!is_digit) {
            text[pos + 1] = static_cast<unsigned char>(password[from++]);
        }
    }
    unsigned char previous = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        previous = scramble_byte(text[i], i == 0 ? 0 : previous, i);
        output[i] = static_cast<char>(previous);
    }
    output[text.size()] = static_cast<char>('A' + letters() % 26);
    output[text.size() + 1] = '\0';
    return static_cast<int32_t>(n + added_bytes);
}

int32_t unscramble(const char* scrambled, char* password, uint32_t* timestamp)
{
    const size_t total = std::strlen(scrambled);
    if (total == 0) {
        password[0] = '\0';
        *timestamp = 0;
        return 0;
    }
    if (total <= added_bytes) {
        return -66;
    }
    const size_t n = total - added_bytes;
    Scratch text(total - 1);  // the trailing letter is dropped
    const auto* in = reinterpret_cast<const unsigned char*>(scrambled);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = unscramble_byte(in[i], i == 0 ? 0 : in[i - 1], i);
    }
    char digits[time_digits + 1] = {};
    size_t to = 0;
    for (size_t pos = 0; pos < n + time_digits; ++pos) {
        bool is_digit = false;
        for (size_t d = 0; d < time_digits; ++d) {
            if (digit_position(d, n) == pos) {
                digits[d] = static_cast<char>(text[pos + 1]);
                is_digit = true;
            }
        }
        if (!is_digit) {
            password[to++] = static_cast<char>(text[pos + 1]);
        }
    }
    password[to] = '\0';
    char* end = nullptr;
    const unsigned long t = std::strtoul(digits, &end, 16);
    if (std::strspn(digits, "0123456789ABCDEF") != time_digits || end != digits + time_digits) {
        explicit_bzero(password, n);
        password[0] = '\0';
        return -66;
    }
    *timestamp = static_cast<uint32_t>(t);
    return static_cast<int32_t>(n);
}

}  // namespace

namespace zyl {

int32_t scramble_password_at(const char* password, uint32_t seconds, char* output)
{
    if (password == nullptr || output == nullptr) {
        return -65;
    }
    try {
        return scramble(password, seconds, output);
    } catch (const std::bad_alloc&) {
        return -999;
    }
}

}  // namespace zyl

int32_t VXS_string_mem2net(const char* password, char* output)
{
    return zyl::scramble_password_at(password, static_cast<uint32_t>(std::time(nullptr)), output);
}

int32_t VXS_string_net2mem(const char* scrambled, char* password, uint32_t* timestamp)
{
    if (scrambled == nullptr || password == nullptr || timestamp == nullptr) {
        return -65;
    }
    try {
        return unscramble(scrambled, password, timestamp);
    } catch (const std::bad_alloc&) {
        return -999;
    }
}
