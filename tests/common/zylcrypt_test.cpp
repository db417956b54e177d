/*
 * tests/common/zylcrypt_test.cpp
 *    Password scrambling for the listener.
 *
 *    form: lengths, no zero byte, an empty password
 *    time: one text per second, the time comes back
 *    round trips: printable passwords and every other byte value
 *    bad texts: too short, damaged time digits
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "common/zylcrypt.h"

namespace {

std::string scramble_at(const std::string& password, uint32_t seconds)
{
    std::string out(password.size() + 11, 'x');
    const int32_t n = zyl::scramble_password_at(password.c_str(), seconds, out.data());
    EXPECT_EQ(n, static_cast<int32_t>(password.empty() ? 0 : password.size() + 10));
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string unscramble(const std::string& text, uint32_t* seconds)
{
    std::string out(text.size() + 1, 'x');
    const int32_t n = VXS_string_net2mem(text.c_str(), out.data(), seconds);
    EXPECT_GE(n, 0);
    return out.c_str();
}

TEST(ZylCrypt, ScrambledTextIsTenBytesLongerAndHasNoZeroByte)
{
    EXPECT_EQ(scramble_at("a", 1000).size(), 11u);
    const std::string thirty(30, 'p');
    EXPECT_EQ(scramble_at(thirty, 1000).size(), 40u);  // strlen: no zero inside
    char out[1] = {'x'};
    EXPECT_EQ(VXS_string_mem2net("", out), 0);
    EXPECT_EQ(out[0], '\0');
}

TEST(ZylCrypt, SameSecondSameTextNextSecondAnother)
{
    EXPECT_EQ(scramble_at("secret", 1700000000), scramble_at("secret", 1700000000));
    EXPECT_NE(scramble_at("secret", 1700000000), scramble_at("secret", 1700000001));
}

TEST(ZylCrypt, RoundTripGivesPasswordAndTime)
{
    for (const char* password : {"a", "sa", "kqcs=gsqzswto", "P@ss w0rd!~", "0123456789abcdef"}) {
        uint32_t seconds = 0;
        EXPECT_EQ(unscramble(scramble_at(password, 0x65a1b2c3), &seconds), password);
        EXPECT_EQ(seconds, 0x65a1b2c3u);
    }
    char out[64];
    ASSERT_EQ(VXS_string_mem2net("now", out), 13);
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    uint32_t seconds = 0;
    EXPECT_EQ(unscramble(out, &seconds), "now");
    EXPECT_LE(seconds, before);
    EXPECT_GE(seconds + 5, before);
}

TEST(ZylCrypt, EveryNonZeroByteRoundTrips)
{
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    uint32_t seconds = 0;
    EXPECT_EQ(unscramble(scramble_at(all, 42), &seconds), all);
    EXPECT_EQ(seconds, 42u);
}

TEST(ZylCrypt, TextsNoScramblingMakesAreRefused)
{
    char out[64];
    uint32_t seconds = 7;
    EXPECT_EQ(VXS_string_net2mem("", out, &seconds), 0);
    EXPECT_EQ(seconds, 0u);
    EXPECT_EQ(VXS_string_net2mem("ABCDEFGHIJ", out, &seconds), -66);  // no room for a password
    std::string text = scramble_at("secret", 99);
    text[0] = static_cast<char>(text[0] + 1);  // damages the first time digit
    EXPECT_EQ(VXS_string_net2mem(text.c_str(), out, &seconds), -66);
    EXPECT_EQ(VXS_string_net2mem(nullptr, out, &seconds), -65);
    EXPECT_EQ(VXS_string_mem2net(nullptr, out), -65);
}

}  // namespace
