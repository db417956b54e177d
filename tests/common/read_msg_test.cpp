/*
 * tests/common/read_msg_test.cpp
 *    Message catalogues and the release record.
 *
 *    installed: every code of the installed English catalogue gives its text
 *    format: continuation lines, comments, the warning section, growth of the lists, an empty
 *            file, a file without the separating comment, CR LF line ends
 *    failures: no ZYLHOME, a missing file, names that are not plain file names
 *    release: the release record
 */
#include <gtest/gtest.h>

#include <string>

#include "common/env_guard.h"
#include "common/read_msg.h"

namespace {

using zyltest::EnvGuard;
using zyltest::ScratchDir;

// Message i of a list, cut at its first line end (the way the server reads a text out).
std::string first_line(char** list, int32_t i)
{
    // The length comes from the next entry, so a list of n messages needs n + 1 pointers. For the
    // last message, list[n] has to point just past its text.
    std::string text(list[i], static_cast<size_t>(list[i + 1] - list[i]));
    return text.substr(0, text.find('\n'));
}

// Unlike first_line, this keeps the line ends, continuation lines and comments, so a test can
// check exactly where a message stops.
std::string whole(char** list, int32_t i)
{
    return std::string(list[i], static_cast<size_t>(list[i + 1] - list[i]));
}

// cat_ starts zeroed and TearDown frees it after each test, so the tests don't free it themselves.
// free_message therefore also has to accept a catalogue that no read ever filled, as happens in
// FailuresGiveTheirCodes.
class Catalogue : public testing::Test {
protected:
    // ZYLHOME is set by a local guard for this one read. Call it once per test: cat_ is freed only
    // in TearDown.
    int32_t load(const std::string& text)
    {
        home_.write("locale/msg/test/zyl_error.msg", text);
        EnvGuard zylhome("ZYLHOME", home_.path());
        return read_message("zyl", "test", &cat_);
    }
    void TearDown() override { free_message(&cat_); }

    ScratchDir home_;
    MESSAGE_CATALOG cat_{};
};

struct CodeText {
    int code;
    const char* text;
};

// The three macros turn each entry of the .def file into a {code, text} pair. Unused codes carry
// no name but are listed too, so their texts are checked like the others.
constexpr CodeText all_codes[] = {
#define VX_CODE_ERROR(code, name, text) {code, text},
#define VX_CODE_UNUSED(code, text) {code, text},
#define VX_CODE_WARNING(code, name, text) {code, text},
#include "vx_codes.def"
#undef VX_CODE_ERROR
#undef VX_CODE_UNUSED
#undef VX_CODE_WARNING
};

TEST(InstalledCatalogue, EveryCodeGivesItsText)
{
    MESSAGE_CATALOG cat{};
    EnvGuard zylhome("ZYLHOME", zyltest::build_home());
    ASSERT_EQ(read_message("zyl", "english", &cat), 0);
    EXPECT_EQ(cat.error_count, 327);  // 0 to -326
    EXPECT_EQ(cat.warning_count, 13);  // -1000 to -1012
    for (const CodeText& c : all_codes) {
        const bool warning = c.code <= -1000;
        // The sign is dropped and warnings are counted from -1000: code -38 reads errors[38], code
        // -1011 reads warnings[11].
        const int32_t i = warning ? -c.code - 1000 : -c.code;
        // This has to stop the test before the lookup below, which would otherwise read past the
        // end of the list.
        ASSERT_LT(i, warning ? cat.warning_count : cat.error_count) << c.code;
        EXPECT_EQ(first_line(warning ? cat.warnings : cat.errors, i), c.text) << c.code;
    }
    // A few texts as the interface documents them.
    EXPECT_EQ(first_line(cat.errors, 0), "Success");
    EXPECT_EQ(first_line(cat.errors, 38), "Attribute column not found");
    EXPECT_EQ(first_line(cat.errors, 41), "Invalid column value");
    EXPECT_EQ(first_line(cat.errors, 62), "Table already exists");
    EXPECT_EQ(first_line(cat.errors, 326),
              "A requested operation is unsupported on a multiversion table");
    EXPECT_EQ(first_line(cat.warnings, 7), "Cannot find code page directory");
    EXPECT_EQ(first_line(cat.warnings, 11), "No localized error messages");
    free_message(&cat);
}

TEST_F(Catalogue, ContinuationLinesAndCommentsBelongToTheMessageBefore)
{
    // The header comes before any message and so belongs to none. The "+" line, the indented line,
    // the empty line and the note all stay with "First"; only "Second" starts a new message.
    ASSERT_EQ(load("# header\nFirst\n+ more of first\n  indented\n\n# note\nSecond\n"
                   "# WARNING MESSAGES\nW0\nW1\n+ rest of W1\n"),
              0);
    ASSERT_EQ(cat_.error_count, 2);
    ASSERT_EQ(cat_.warning_count, 2);
    EXPECT_EQ(whole(cat_.errors, 0), "First\n+ more of first\n  indented\n\n# note\n");
    EXPECT_EQ(whole(cat_.errors, 1), "Second\n");  // ends at the separating comment
    EXPECT_EQ(whole(cat_.warnings, 0), "W0\n");
    EXPECT_EQ(whole(cat_.warnings, 1), "W1\n+ rest of W1\n");  // ends at the end of the text
}

TEST_F(Catalogue, ListsGrowPastTheirFirstRoom)
{
    // Checking the last entry of each list, and warning 0 again, shows that growth loses neither
    // old nor new entries. The separator here has dashes around its words, so it must be
    // recognised in that form as well.
    std::string text;
    for (int i = 0; i < 301; ++i) {
        text += "error " + std::to_string(i) + "\n";
    }
    text += "# -- WARNING MESSAGES --\n";
    for (int i = 0; i < 16; ++i) {
        text += "warning " + std::to_string(i) + "\n";
    }
    ASSERT_EQ(load(text), 0);
    ASSERT_EQ(cat_.error_count, 301);
    ASSERT_EQ(cat_.warning_count, 16);
    EXPECT_EQ(first_line(cat_.errors, 300), "error 300");
    EXPECT_EQ(first_line(cat_.warnings, 15), "warning 15");
    EXPECT_EQ(first_line(cat_.warnings, 0), "warning 0");
}

TEST_F(Catalogue, EmptyFileLoadsWithNoLists)
{
    // An empty file is a success: the lists are null but text is an empty string. After a failed
    // read text stays null, which tells the two apart.
    ASSERT_EQ(load(""), 0);
    EXPECT_EQ(cat_.error_count, 0);
    EXPECT_EQ(cat_.warning_count, 0);
    EXPECT_EQ(cat_.errors, nullptr);
    EXPECT_EQ(cat_.warnings, nullptr);
    ASSERT_NE(cat_.text, nullptr);
    EXPECT_STREQ(cat_.text, "");
}

TEST_F(Catalogue, FileWithoutSeparatorHoldsOnlyErrors)
{
    ASSERT_EQ(load("a\nb\n"), 0);
    EXPECT_EQ(cat_.error_count, 2);
    EXPECT_EQ(cat_.warning_count, 0);
    EXPECT_EQ(cat_.warnings, nullptr);
    EXPECT_EQ(whole(cat_.errors, 1), "b\n");
}

TEST_F(Catalogue, CrLfLineEndsShrinkToLf)
{
    // Message 0 is two bytes long, not three: the carriage return is gone from the text itself.
    ASSERT_EQ(load("a\r\nb\r\n"), 0);
    EXPECT_EQ(whole(cat_.errors, 0), "a\n");
}

TEST_F(Catalogue, FailuresGiveTheirCodes)
{
    {
        EnvGuard zylhome("ZYLHOME", std::nullopt);
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_message("zyl", "test", &cat_), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot locate ZYLHOME\n");
    }
    EnvGuard zylhome("ZYLHOME", home_.path());
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_message("zyl", "none", &cat_), -1011);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error getting file information " + home_.path() + "/locale/msg/none/zyl_error.msg");
    // This file really exists at the place "../../etc" leads to from locale/msg, so the -1011
    // below must come from refusing the name, not from a missing file.
    home_.write("etc/secret_error.msg", "x\n");
    EXPECT_EQ(read_message("secret", "../../etc", &cat_), -1011);
    EXPECT_EQ(read_message("../x", "test", &cat_), -1011);
    EXPECT_EQ(read_message("", "test", &cat_), -1011);
    EXPECT_EQ(cat_.text, nullptr);
}

TEST(Release, RecordOfThisRelease)
{
    VX_RELEASE r{};
    ASSERT_EQ(VXS_get_release(&r), 0);
    EXPECT_EQ(r.major, 8);
    EXPECT_EQ(r.minor, 1);
    EXPECT_EQ(r.bug, 1);
    EXPECT_EQ(r.release, 81100);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // build text after it free.
    EXPECT_EQ(std::string(r.desc).rfind("SQL Server on PostgreSQL  Build ", 0), 0u) << r.desc;
    EXPECT_EQ(VXS_get_release(nullptr), -65);
}

}  // namespace
