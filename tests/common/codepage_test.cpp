/*
 * tests/common/codepage_test.cpp
 *    Code pages and their conversions.
 *
 *    system: the locale's code set gives the ANSI and OEM code pages and their fallbacks
 *    set-up: which client names convert against which native pages, the list columns, -1007
 *            and -1006 leaving the conversion off, the listener's one table
 *    tables: byte tables from the installed files, "?" for a character the target lacks
 *    multibyte: Shift JIS <-> EUC-JP by arithmetic, BIG5 <-> EUC-TW through iconv, bounds
 *    lead bytes: the lead-byte test of each kind
 *    names: the PostgreSQL encoding names of the list's DBMS-kind-5 column
 *    UTF-8: a UTF-8 client on a UTF-8 system passes texts unchanged; Latin-1 and 1252 clients
 *           convert both ways against a UTF-8 system, a UTF-8 client against a 1252 one
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/codepage.h"
#include "common/env_guard.h"

namespace {

using zyltest::EnvGuard;
using zyltest::ScratchDir;

CODEPAGE system_codepage(const char* locale, int ansi)
{
    EnvGuard all("LC_ALL", std::string(locale));
    CODEPAGE cp{};
    EXPECT_EQ(CODEPAGE_get(&cp, ansi), 0);
    return cp;
}

CODEPAGE native_of(int32_t id, int32_t kind, const char* name)
{
    CODEPAGE cp{};
    cp.id = id;
    cp.kind = kind;
    std::strcpy(cp.name, name);
    return cp;
}

const CODEPAGE native_1252 = native_of(40, CODEPAGE_SINGLE_BYTE, "1252");
const CODEPAGE native_1250 = native_of(38, CODEPAGE_SINGLE_BYTE, "1250");
const CODEPAGE native_sjis = native_of(4, CODEPAGE_MULTIBYTE, "sjis");
const CODEPAGE native_big5 = native_of(1, CODEPAGE_MULTIBYTE, "big5");

std::string to_client(const CODEPAGE_HANDLE& h, std::string text, int32_t size = 64)
{
    text.resize(static_cast<size_t>(size), '\0');
    EXPECT_EQ(CODEPAGE_tocpg(text.data(), size, &h), 0);
    return text.c_str();
}

std::string to_native(const CODEPAGE_HANDLE& h, std::string text, int32_t size = 64)
{
    text.resize(static_cast<size_t>(size), '\0');
    EXPECT_EQ(CODEPAGE_tonative(text.data(), size, &h), 0);
    return text.c_str();
}

TEST(CodepageSystem, LocaleCodeSetGivesAnsiAndOemPages)
{
    struct Case {
        const char* locale;
        int32_t ansi_id;
        int32_t oem_id;
    } cases[] = {
        {"zh_TW.BIG5", 1, 1},          {"ja_JP.SHIFT_JIS", 4, 4},  {"zh_CN.GBK", 3, 3},
        {"ko_KR.EUC-KR", 6, 6},        {"th_TH.TIS-620", 48, 48},  {"de_DE.ISO-8859-1", 40, 21},
        {"ru_RU.CP1251", 39, 32},      {"pl_PL.CP1250", 38, 23},   {"vi_VN.CP1258", 46, 20},
        {"en_US.IBM850", 40, 21},      {"en_US.UTF-8", 47, 47},    {"C", 40, 20},
        {"de_DE.ISO-8859-15@euro", 40, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(system_codepage(c.locale, 1).id, c.ansi_id);
        EXPECT_EQ(system_codepage(c.locale, 0).id, c.oem_id);
    }
}

TEST(CodepageSystem, Big5SystemIsMultibyteBig5)
{
    const CODEPAGE cp = system_codepage("zh_TW.CP950", 1);
    EXPECT_EQ(cp.id, 1);
    EXPECT_EQ(cp.kind, CODEPAGE_MULTIBYTE);
    EXPECT_STREQ(cp.name, "big5");
    EXPECT_STREQ(system_codepage("th_TH.TIS-620", 1).name, "th");
    EXPECT_EQ(system_codepage("th_TH.TIS-620", 1).kind, CODEPAGE_SINGLE_BYTE);
    EXPECT_EQ(CODEPAGE_get(nullptr, 1), -65);
}

TEST(CodepageSetup, WhichPairsConvert)
{
    struct Case {
        const char* locale;
        int32_t column;
        CODEPAGE native;
        int32_t client_id;
        int32_t convert;
    } cases[] = {
        {"LATIN1", 5, native_1252, 7, 0},    // 88591 and 1252 count as one code page
        {"LATIN1", 5, native_1250, 7, 1},
        {"WIN1252", 5, native_1252, 40, 0},  // the same page
        {"GBK", 5, native_1252, 3, 0},       // zh never converts
        {"UHC", 5, native_1250, 6, 0},       // ko never converts
        {"SJIS", 5, native_1252, 4, 0},      // sjis converts only against jpn_euc
        {"EUC_JP", 5, native_sjis, 5, 1},
        {"EUC_TW", 5, native_big5, 2, 1},
        {"BIG5", 5, native_sjis, 1, 0},
        {"WIN1252", 5, native_sjis, 40, 0},  // no converter for a multibyte native page
        {"no-such-page", 5, native_1250, 0, 0},
        {"AMERICAN_AMERICA.WE8MSWIN1252", 1, native_1250, 40, 1},
        {"WE8MSWIN1252", 5, native_1250, 0, 0},  // an Oracle name is unknown under column 5
        {"win1250", 5, native_1252, 38, 1},      // names compare without case
        {"1250", 5, native_1252, 38, 1},         // a canonical name (a client's own locale)
        {"65001", 5, native_1252, 47, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        CODEPAGE_HANDLE h{};
        EXPECT_EQ(CODEPAGE_svrcpginit(c.locale, c.native, c.column, &h), 0);
        EXPECT_EQ(h.client.id, c.client_id);
        EXPECT_EQ(h.convert, c.convert);
        EXPECT_EQ(h.native.id, c.native.id);
    }
}

TEST(CodepageSetup, KnownClientGetsItsCanonicalNameAndKind)
{
    CODEPAGE_HANDLE h{};
    ASSERT_EQ(CODEPAGE_svrcpginit("x.EUC_TW", native_big5, 5, &h), 0);
    EXPECT_STREQ(h.client.name, "tw_euc");
    EXPECT_EQ(h.client.kind, CODEPAGE_EUC_TW);
    ASSERT_EQ(CODEPAGE_svrcpginit("nopage", native_1250, 5, &h), 0);
    EXPECT_STREQ(h.client.name, "nopage");
    EXPECT_EQ(h.client.id, 0);
}

TEST(CodepageSetup, MissingHomeOrListGivesMinus1007WithoutConversion)
{
    CODEPAGE_HANDLE h{};
    {
        EnvGuard home("ZYLHOME", std::nullopt);
        EXPECT_EQ(CODEPAGE_svrcpginit("LATIN1", native_1250, 5, &h), -1007);
        EXPECT_EQ(h.convert, 0);
    }
    ScratchDir empty;
    EnvGuard home("ZYLHOME", empty.path());
    testing::internal::CaptureStderr();
    EXPECT_EQ(CODEPAGE_svrcpginit("LATIN1", native_1250, 5, &h), -1007);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "OPEN: No such file or directory\n");
    EXPECT_EQ(h.convert, 0);
}

TEST(CodepageSetup, MissingTableGivesMinus1006WithoutConversion)
{
    ScratchDir home;
    home.write("locale/codepage/codepage.txt",
               "88591 a b c d LATIN1 f\n1250 a b c d WIN1250 f\n");
    home.write("locale/codepage/1250.txt", "80 20AC\n");  // too short, and 88591.txt is missing
    EnvGuard zylhome("ZYLHOME", home.path());
    CODEPAGE_HANDLE h{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(CODEPAGE_svrcpginit("LATIN1", native_1250, 5, &h), -1006);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.convert, 0);
}

TEST(CodepageSetup, BadArgumentsAreRefused)
{
    CODEPAGE_HANDLE h{};
    EXPECT_EQ(CODEPAGE_svrcpginit(nullptr, native_1252, 5, &h), -65);
    EXPECT_EQ(CODEPAGE_svrcpginit("LATIN1", native_1252, 5, nullptr), -65);
    EXPECT_EQ(CODEPAGE_svrcpginit("LATIN1", native_1250, 7, &h), -66);
    EXPECT_EQ(h.convert, 0);
}

TEST(CodepageTables, SingleByteTextsConvertBothWays)
{
    CODEPAGE_HANDLE h{};
    ASSERT_EQ(CODEPAGE_svrcpginit("WIN1251", native_1250, 5, &h), 0);
    ASSERT_EQ(h.convert, 1);
    // 1250 0x8A (S caron) is missing from 1251; 0xE9 (e acute) too; the euro sign 0x80 is in
    // both; ASCII never changes.
    EXPECT_EQ(to_client(h, "ab\x80\x8a"), "ab\x88?");
    // 1251 0xC0 (Cyrillic A) is missing from 1250; 0xA7 (section sign) is in both.
    EXPECT_EQ(to_native(h, "\xc0\xa7z"), "?\xa7z");
}

TEST(CodepageTables, Latin1ClientAgainst1250)
{
    CODEPAGE_HANDLE h{};
    ASSERT_EQ(CODEPAGE_svrcpginit("LATIN1", native_1250, 5, &h), 0);
    ASSERT_EQ(h.convert, 1);
    EXPECT_EQ(h.to_client[0xe9 - 0x80], 0xe9);  // e acute is in both
    EXPECT_EQ(h.to_client[0x8a - 0x80], '?');   // S caron is not in Latin-1
    EXPECT_EQ(h.to_native[0xe9 - 0x80], 0xe9);
    EXPECT_EQ(h.to_native[0xc3 - 0x80], '?');   // A tilde is not in 1250
}

TEST(CodepageTables, ListenerBuildsOnlyTheNativeToClientTable)
{
    CODEPAGE_HANDLE h{};
    h.native = native_1250;
    ASSERT_EQ(CODEPAGE_portmgrcpginit("WIN1251", 5, &h), 0);
    ASSERT_EQ(h.convert, 1);
    EXPECT_EQ(to_client(h, "\x80"), "\x88");
    EXPECT_EQ(to_native(h, "a\xc0"), "a?");
}

TEST(CodepageMultibyte, ShiftJisTextGoesToEucJpClientAndBack)
{
    CODEPAGE_HANDLE h{};
    ASSERT_EQ(CODEPAGE_svrcpginit("EUC_JP", native_sjis, 5, &h), 0);
    ASSERT_EQ(h.convert, 1);
    const std::string euc = to_client(h, "\x82\xa0\xb1");
    EXPECT_EQ(euc, "\xa4\xa2\x8e\xb1");
    EXPECT_EQ(to_native(h, euc), "\x82\xa0\xb1");
    // A half-width katakana that no longer fits is dropped whole; the terminator always fits.
    EXPECT_EQ(to_client(h, "a\xb1", 3), "a");
}

TEST(CodepageMultibyte, Big5AndEucTwConvertThroughIconv)
{
    CODEPAGE_HANDLE h{};
    ASSERT_EQ(CODEPAGE_svrcpginit("EUC_TW", native_big5, 5, &h), 0);
    ASSERT_EQ(h.convert, 1);
    EXPECT_EQ(to_client(h, "\xa4\xa4\xa4\xe5x"), "\xc4\xe3\xc5\xc6x");
    EXPECT_EQ(to_native(h, "\xc4\xe3\xc5\xc6x"), "\xa4\xa4\xa4\xe5x");
    // A plane-2 character takes four EUC-TW bytes; it is left out when they do not fit.
    EXPECT_EQ(to_client(h, "\xc9\x40", 5), "\x8e\xa2\xa1\xa1");
    EXPECT_EQ(to_client(h, "\xc9\x40", 4), "");
    EXPECT_EQ(to_native(h, "\x8e\xa2\xa1\xa1"), "\xc9\x40");
    // An undecodable byte becomes U+FFFD, which BIG5 lacks: "?".
    EXPECT_EQ(to_native(h, "\xff" "a"), "?a");
}

TEST(CodepageMultibyte, ConversionWithoutFlagChangesNothing)
{
    CODEPAGE_HANDLE h{};
    ASSERT_EQ(CODEPAGE_svrcpginit("LATIN1", native_1252, 5, &h), 0);
    EXPECT_EQ(to_client(h, "\x8a\xe9"), "\x8a\xe9");
    EXPECT_EQ(CODEPAGE_tocpg(nullptr, 4, &h), -65);
}

TEST(CodepageLeadBytes, EachKindAnswersAsSpecified)
{
    const CODEPAGE tw_euc = native_of(2, CODEPAGE_EUC_TW, "tw_euc");
    EXPECT_EQ(CODEPAGE_isleadbyte(&native_1252, 0xe9, 0x41), 0);
    EXPECT_EQ(CODEPAGE_isleadbyte(&native_sjis, 0x41, 0x41), 0);
    EXPECT_EQ(CODEPAGE_isleadbyte(&native_sjis, 0x82, 0xa0), 1);
    EXPECT_EQ(CODEPAGE_isleadbyte(&native_sjis, 0xb1, 0x00), 0);  // half-width katakana
    EXPECT_EQ(CODEPAGE_isleadbyte(&native_big5, 0xb1, 0x40), 1);
    EXPECT_EQ(CODEPAGE_isleadbyte(&tw_euc, 0x8e, 0xa2), 2);
    EXPECT_EQ(CODEPAGE_isleadbyte(&tw_euc, 0x8e, 0xae), 2);
    EXPECT_EQ(CODEPAGE_isleadbyte(&tw_euc, 0xc4, 0xe3), 1);
}

TEST(CodepageNames, DbmsKind5ColumnHoldsPostgresEncodings)
{
    char name[16];
    struct Case {
        const char* canonical;
        const char* expected;
    } cases[] = {{"1252", "WIN1252"}, {"88591", "LATIN1"}, {"sjis", "SJIS"}, {"big5", "BIG5"},
                 {"zh", "GBK"},       {"ko", "UHC"},       {"th", "WIN874"}, {"866", "WIN866"}};
    for (const Case& c : cases) {
        const CODEPAGE cp = native_of(0, CODEPAGE_SINGLE_BYTE, c.canonical);
        ASSERT_EQ(CODEPAGE_dbms_name(&cp, 5, name, sizeof name), 0) << c.canonical;
        EXPECT_STREQ(name, c.expected);
    }
    const CODEPAGE dos = native_of(20, CODEPAGE_SINGLE_BYTE, "437");
    EXPECT_EQ(CODEPAGE_dbms_name(&dos, 5, name, sizeof name), -66);  // PostgreSQL lacks it
    EXPECT_EQ(CODEPAGE_dbms_name(&native_1252, 5, name, 4), -66);    // does not fit
}

}  // namespace

namespace {

const CODEPAGE native_utf8 = native_of(CODEPAGE_ID_UTF8, CODEPAGE_MULTIBYTE, "65001");

TEST(CodepageUtf8, UtfClientsPassUnchangedAndSingleByteClientsConvert)
{
    const std::string utf8_text = "Stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9 \xE2\x82\xAC";  // "Straße été €"
    CODEPAGE_HANDLE h{};
    ASSERT_EQ(CODEPAGE_svrcpginit("x.UTF8", native_utf8, 5, &h), 0);
    EXPECT_EQ(h.convert, 0);
    EXPECT_EQ(to_client(h, utf8_text), utf8_text);
    EXPECT_EQ(to_native(h, utf8_text), utf8_text);

    ASSERT_EQ(CODEPAGE_svrcpginit("x.WIN1252", native_utf8, 5, &h), 0);
    EXPECT_EQ(h.convert, 1);
    const std::string cp1252 = "Stra\xDF" "e \xE9t\xE9 \x80";
    EXPECT_EQ(to_client(h, utf8_text), cp1252);
    EXPECT_EQ(to_native(h, cp1252), utf8_text);

    ASSERT_EQ(CODEPAGE_svrcpginit("x.LATIN1", native_utf8, 5, &h), 0);
    EXPECT_EQ(h.convert, 1);
    EXPECT_EQ(to_native(h, "\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(to_client(h, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"), "\xE9t\xE9 ?") << "Latin-1 has no euro";

    ASSERT_EQ(CODEPAGE_svrcpginit("x.UTF8", native_1252, 5, &h), 0);
    EXPECT_EQ(h.convert, 1);
    EXPECT_EQ(to_native(h, utf8_text), cp1252);
    EXPECT_EQ(to_client(h, cp1252), utf8_text);
}

TEST(CodepageUtf8, TheListNamesUtf8ForPostgreSQL)
{
    char name[32] = "";
    ASSERT_EQ(CODEPAGE_dbms_name(&native_utf8, 5, name, sizeof name), 0);
    EXPECT_STREQ(name, "UTF8");
}

}  // namespace
