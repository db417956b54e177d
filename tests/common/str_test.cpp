/*
 * tests/common/str_test.cpp
 *    Case conversion that leaves multibyte characters alone.
 *
 *    single-byte: every letter changes case
 *    multibyte: trail bytes in the letter range keep their case; a lead byte at the end
 *    client texts: converted to native, changed, converted back
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/codepage.h"
#include "common/str.h"

namespace {

CODEPAGE page(int32_t id, int32_t kind, const char* name)
{
    CODEPAGE cp{};
    cp.id = id;
    cp.kind = kind;
    std::strcpy(cp.name, name);
    return cp;
}

std::string upper(std::string text, const CODEPAGE& cp)
{
    return VXS_ToUpper(text.data(), &cp);
}

std::string lower(std::string text, const CODEPAGE& cp)
{
    return VXS_ToLower(text.data(), &cp);
}

TEST(StrCase, SingleByteTextChangesEveryLetter)
{
    const CODEPAGE cp1252 = page(40, CODEPAGE_SINGLE_BYTE, "1252");
    EXPECT_EQ(upper("abc_Z9", cp1252), "ABC_Z9");
    EXPECT_EQ(lower("ABC_z9", cp1252), "abc_z9");
    EXPECT_EQ(VXS_ToUpper(nullptr, &cp1252), nullptr);
}

TEST(StrCase, ShiftJisTrailBytesKeepTheirCase)
{
    const CODEPAGE sjis = page(4, CODEPAGE_MULTIBYTE, "sjis");
    // 0x82 0x61 is one character whose second byte is "a"; 0xB1 is a half-width katakana.
    EXPECT_EQ(upper("a\x82\x61" "b\xb1" "c", sjis), "A\x82\x61" "B\xb1" "C");
    EXPECT_EQ(lower("A\x82\x41" "B", sjis), "a\x82\x41" "b");
    EXPECT_EQ(upper("a\x82", sjis), "A\x82");  // a lead byte at the end stops at the terminator
}

TEST(StrCase, EucTwFourByteCharactersAreSkippedWhole)
{
    const CODEPAGE tw = page(2, CODEPAGE_EUC_TW, "tw_euc");
    EXPECT_EQ(upper("a\x8e\xa2" "bcd", tw), "A\x8e\xa2" "bcD");
    EXPECT_EQ(upper("\x8e\xa2" "a", tw), "\x8e\xa2" "a");  // cut short by the terminator
}

TEST(StrCase, ClientTextIsChangedInTheNativeCodePage)
{
    CODEPAGE_HANDLE h{};
    ASSERT_EQ(CODEPAGE_svrcpginit("EUC_JP", page(4, CODEPAGE_MULTIBYTE, "sjis"), 5, &h), 0);
    ASSERT_EQ(h.convert, 1);
    // EUC-JP 0xA4 0xA2 is Shift JIS 0x82 0xA0: neither byte is a letter either way.
    char text[16] = "ab\xa4\xa2z";
    EXPECT_STREQ(VXS_CpgToUpper(text, sizeof text, &h), "AB\xa4\xa2Z");
    EXPECT_STREQ(VXS_CpgToLower(text, sizeof text, &h), "ab\xa4\xa2z");

    CODEPAGE_HANDLE none{};
    none.native = page(40, CODEPAGE_SINGLE_BYTE, "1252");
    char plain[8] = "mIx";
    EXPECT_STREQ(VXS_CpgToUpper(plain, sizeof plain, &none), "MIX");
}

}  // namespace
