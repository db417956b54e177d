/*
 * tests/tools/locator_file_test.cpp
 *    The locator template reader on the fixture template and on files written by the tests.
 *
 *    entries:   keys without case, quotes stripped once, '=' inside values, comments, blanks
 *    types:     the three words exactly; lower case or another word leaves the type unset, a
 *               later valid word wins
 *    limits:    254-character texts, 573-character lines, 2048 properties (one more: refused
 *               whole with its warning)
 *    refusals:  a line without '=' and a missing file hand nothing out
 *    versions:  revisions parsed with and without the space; 1.10 above 1.9, missing parts 0
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/locator_file.h"

namespace {

class LocatorFile : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/locator_file_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    /* Writes text as the test's template file; its path. */
    const char* file(const std::string& text)
    {
        path_ = dir_ + "/t.lot";
        std::FILE* f = std::fopen(path_.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return path_.c_str();
    }
    std::string dir_, path_;
};

TEST_F(LocatorFile, TheFixtureTemplateReadsWithItsKeysQuotesAndProperties)
{
    LocatorTemplate t;
    ASSERT_EQ(read_locator_file(ZYL_TEST_DATA_DIR "/setup/templates/street_address.lot", &t), 0);
    EXPECT_EQ(t.name, "street_address");
    EXPECT_EQ(t.description, "Street addresses of one line");
    EXPECT_EQ(t.category, "Address");
    EXPECT_EQ(t.type, 0);
    EXPECT_EQ(t.build_version, "1.5");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"buildversion", "$Revision: 1.5 $"},
        {"fields", "Street"},
        {"quoted key", "a value with = inside"},
        {"single", "\""}, /* one quote alone is kept */
    };
    EXPECT_EQ(t.properties, expected);
}

TEST_F(LocatorFile, TypesAreTakenExactlyAndKeysWithoutCase)
{
    struct Case {
        std::string lines;
        int32_t type;
    } cases[] = {
        {"TYPE = VX_LOCATOR_DEFINED\n", 2},
        {"type = VX_LOCATOR_VALIDATED\n", 1},
        {"type = vx_locator_template\n", kLocatorTypeUnset},
        {"type = VX_LOCATOR_DEFINED\ntype = something else\n", 2},
        {"type = nothing\nType = \"VX_LOCATOR_TEMPLATE\"\n", 0},
        {"; type = VX_LOCATOR_DEFINED\n\n   \n", kLocatorTypeUnset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        LocatorTemplate t;
        ASSERT_EQ(read_locator_file(file(c.lines), &t), 0);
        EXPECT_EQ(t.type, c.type);
        EXPECT_TRUE(t.properties.empty());
    }
}

TEST_F(LocatorFile, LaterEntriesReplaceEarlierAndPropertiesKeepDuplicates)
{
    LocatorTemplate t;
    ASSERT_EQ(read_locator_file(file("name = a\r\nName = b\nx = 1\nx = 2\n"), &t), 0);
    EXPECT_EQ(t.name, "b");
    ASSERT_EQ(t.properties.size(), 2u);
    EXPECT_EQ(t.properties[1].second, "2");
}

TEST_F(LocatorFile, TextsLinesAndPropertiesHaveTheirLimits)
{
    LocatorTemplate t;
    const std::string long_name(300, 'n');
    ASSERT_EQ(read_locator_file(file("name = " + long_name + "\n"), &t), 0);
    EXPECT_EQ(t.name, long_name.substr(0, kLocatorTextMax));

    /* the rest of a line beyond 573 characters is dropped, not read as a line */
    const std::string value(700, 'v');
    ASSERT_EQ(read_locator_file(file("p = " + value + "\nq = 1\n"), &t), 0);
    ASSERT_EQ(t.properties.size(), 2u);
    EXPECT_EQ(t.properties[0].second.size(), kLocatorLineMax - 4);

    std::string many;
    for (size_t i = 0; i < kLocatorPropertiesMax; ++i)
        many += "p" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    ASSERT_EQ(read_locator_file(file("name = big\n" + many), &t), 0);
    EXPECT_EQ(t.properties.size(), kLocatorPropertiesMax);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_locator_file(file("name = big\n" + many + "one = more\n"), &t), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\tWarning: file " + path_ + " has too much properties\n");
    EXPECT_EQ(t.name, "");
    EXPECT_TRUE(t.properties.empty());
}

TEST_F(LocatorFile, ALineWithoutEqualsOrAMissingFileHandsNothingOut)
{
    LocatorTemplate t;
    EXPECT_EQ(read_locator_file(file("name = kept?\nno equals sign here\nx = 1\n"), &t), -1);
    EXPECT_EQ(t.name, "");
    EXPECT_TRUE(t.properties.empty());
    EXPECT_EQ(read_locator_file((dir_ + "/missing.lot").c_str(), &t), -1);
    EXPECT_EQ(read_locator_file(nullptr, &t), -65);
    EXPECT_EQ(read_locator_file(path_.c_str(), nullptr), -65);
}

TEST(LocatorRevision, RevisionsAreParsedFromTheirDollarForm)
{
    struct Case {
        const char* text;
        int rc;
        const char* revision;
    } cases[] = {
        {"$Revision: 1.5 $", 0, "1.5"},       {"$ Revision: 2.10.3 $", 0, "2.10.3"},
        {"$Revision: 1.4$", 0, "1.4"},        {"Revision: 1.4 $", -1, ""},
        {"$Revision: 1.4", -1, ""},           {"1.4", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string revision;
        EXPECT_EQ(parse_revision(c.text, &revision), c.rc);
        EXPECT_EQ(revision, c.revision);
    }
    EXPECT_EQ(parse_revision("$Revision: 1 $", nullptr), -65);
}

TEST(LocatorRevision, BuildVersionsComparePartByPartAsNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"1.10", "1.9", 1}, {"1.5", "1.4", 1}, {"1.5", "1.5", 0}, {"1.5", "1.5.0", 0},
        {"1.5", "1.5.1", -1}, {"2", "1.99", 1}, {"", "0", 0},     {"1.4", "1.5", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r = compare_build_versions(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

}  // namespace
