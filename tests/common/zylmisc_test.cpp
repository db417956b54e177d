/*
 * tests/common/zylmisc_test.cpp
 *    Shared utilities.
 *
 * Plan:
 *    SpatialIndexKinds.*  grid-size doubles <-> index kind and values, bad kinds
 *    ShapeErrorMap.*      the geometry code table
 *    Dates.*              day of week and day of year, leap years
 *    CellSize.*           the relative tolerance
 *    StringArray.*        one block of slots, argument errors
 *    Strings.*            case conversion, trimming, banner, debug switch and levers: read from
 *                         the environment at their first use only, then set by their calls
 */
#include "common/zylmisc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/run_command.h"

namespace {

// One call of the reader: the three doubles given, then the code, kind and values expected back.
// Refused rows carry expected outputs too, because a failing call still has to write its outputs.
struct IndexCase {
    double grid[3];
    int32_t rc;
    int32_t kind;
    double values[3];
};

// The first double decides how the other two are read. A positive one is itself the first grid
// size, while 0 and the whole numbers down to -4 pick another kind, whose values then start at the
// second double.
TEST(SpatialIndexKinds, ArrayToParamsTable)
{
    // Traced: {-4, 5, 10} is hybrid, so 5 and 10 move down one place and the last value is 0. {-3,
    // 7, 9} is fixed, which keeps 7 and drops 9. NAN compares false with every number, so range
    // tests alone could let it slip into some branch; its row pins it to the same -318 as -7.
    const IndexCase cases[] = {
        {{100.0, 300.0, 900.0}, 0, SPIDX_GRID, {100.0, 300.0, 900.0}},
        {{-4.0, 5.0, 10.0}, 0, SPIDX_HYBRID, {5.0, 10.0, 0.0}},
        {{-3.0, 7.0, 9.0}, 0, SPIDX_FIXED, {7.0, 0.0, 0.0}},
        {{-2.0, 7.0, 9.0}, 0, SPIDX_RTREE, {0.0, 0.0, 0.0}},
        {{-1.0, 7.0, 9.0}, 0, SPIDX_NONE, {0.0, 0.0, 0.0}},
        {{0.0, 7.0, 9.0}, 0, SPIDX_DBTUNE, {0.0, 0.0, 0.0}},
        {{-7.0, 0.0, 0.0}, -318, -5, {0.0, 0.0, 0.0}},
        {{-5.0, 0.0, 0.0}, -318, -5, {0.0, 0.0, 0.0}},
        {{NAN, 0.0, 0.0}, -318, -5, {0.0, 0.0, 0.0}},
    };
    for (const IndexCase& c : cases) {
        int32_t kind = 99;
        // No row expects a value of 1, so an output the call leaves unwritten fails the comparison
        // below.
        double v[3] = {1, 1, 1};
        EXPECT_EQ(VXS_spatial_index_array_to_params(c.grid[0], c.grid[1], c.grid[2], &kind, &v[0], &v[1], &v[2]),
                  c.rc)
            << c.grid[0];
        EXPECT_EQ(kind, c.kind) << c.grid[0];
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(v[i], c.values[i]) << c.grid[0] << " value " << i;
        // The short form must agree with the full reader on both code and kind, down to the -5
        // given with a refusal.
        int32_t type = 99;
        EXPECT_EQ(VXS_spatial_index_array_get_type(c.grid[0], c.grid[1], c.grid[2], &type), c.rc);
        EXPECT_EQ(type, c.kind);
    }
}

// Only the kind is compared in the loop, since several kinds drop some of the sizes 50, 60 and 70
// on the way and could not give them back.
TEST(SpatialIndexKinds, ParamsToArrayIsTheInverse)
{
    const int32_t kinds[] = {SPIDX_GRID, SPIDX_DBTUNE, SPIDX_NONE, SPIDX_RTREE, SPIDX_FIXED, SPIDX_HYBRID};
    for (int32_t kind : kinds) {
        double g[3];
        // ASSERT rather than EXPECT: g starts unset and the next call reads it, so the test may
        // not go on after a failure here.
        ASSERT_EQ(VXS_spatial_index_params_to_array(kind, 50.0, 60.0, 70.0, &g[0], &g[1], &g[2]), 0);
        int32_t back;
        double v[3];
        ASSERT_EQ(VXS_spatial_index_array_to_params(g[0], g[1], g[2], &back, &v[0], &v[1], &v[2]), 0);
        EXPECT_EQ(back, kind);
    }
    double g[3];
    // A fixed index keeps one size: 8 lands in the second slot behind the marker -3, and 60 and 70
    // are dropped, leaving 0 in the third.
    ASSERT_EQ(VXS_spatial_index_params_to_array(SPIDX_FIXED, 8.0, 60.0, 70.0, &g[0], &g[1], &g[2]), 0);
    EXPECT_EQ(g[0], -3.0);
    EXPECT_EQ(g[1], 8.0);
    EXPECT_EQ(g[2], 0.0);
    EXPECT_EQ(VXS_spatial_index_params_to_array(2, 0, 0, 0, &g[0], &g[1], &g[2]), -318);
    // -5 is the kind the reader reports for a refused array, so that answer cannot be turned back
    // into an array either.
    EXPECT_EQ(VXS_spatial_index_params_to_array(-5, 0, 0, 0, &g[0], &g[1], &g[2]), -318);
    // One null output among good ones is enough for -65. The kind 1 and the size 1 used in these
    // three calls are there so that the pointer is what gets refused.
    EXPECT_EQ(VXS_spatial_index_params_to_array(1, 0, 0, 0, &g[0], nullptr, &g[2]), -65);
    int32_t kind;
    EXPECT_EQ(VXS_spatial_index_array_to_params(1, 0, 0, &kind, nullptr, &g[1], &g[2]), -65);
    EXPECT_EQ(VXS_spatial_index_array_get_type(1, 0, 0, nullptr), -65);
}

// Success maps to itself, and codes without an entry fall back to -1, be they negative or
// positive.
TEST(ShapeErrorMap, TableEndsAndUnknownCodes)
{
    EXPECT_EQ(VXS_map_shape_error_to_zyl(0), 0);
    EXPECT_EQ(VXS_map_shape_error_to_zyl(-2001), -134);
    EXPECT_EQ(VXS_map_shape_error_to_zyl(-2018), -999);
    EXPECT_EQ(VXS_map_shape_error_to_zyl(-2020), -138);
    EXPECT_EQ(VXS_map_shape_error_to_zyl(-2043), -197);
    EXPECT_EQ(VXS_map_shape_error_to_zyl(-2049), -217);
    EXPECT_EQ(VXS_map_shape_error_to_zyl(-2999), -83);
    EXPECT_EQ(VXS_map_shape_error_to_zyl(-1234), -1);
    // One past -2049, which still has its own answer of -217, so a bound that is off by one shows
    // up here.
    EXPECT_EQ(VXS_map_shape_error_to_zyl(-2050), -1);
    EXPECT_EQ(VXS_map_shape_error_to_zyl(5), -1);
}

// The arguments are month, day, year, and the answer counts from Sunday as 0 to Saturday as 6.
TEST(Dates, DayOfWeekAroundLeapYear2000)
{
    EXPECT_EQ(VXS_get_day_of_week(1, 1, 2000), 6);
    EXPECT_EQ(VXS_get_day_of_week(1, 2, 2000), 0);
    // January has 31 days, three more than four weeks, so Saturday 6 becomes (6 + 3) % 7 = 2.
    EXPECT_EQ(VXS_get_day_of_week(2, 1, 2000), 2);
    // February 2000 has 29 days, which moves the weekday on by one, from 2 to 3. Without the leap
    // day this would still be 2.
    EXPECT_EQ(VXS_get_day_of_week(3, 1, 2000), 3);
    EXPECT_EQ(VXS_get_day_of_week(1, 1, 2001), 1);
    EXPECT_EQ(VXS_get_day_of_week(12, 31, 1999), 5);
    EXPECT_EQ(VXS_get_day_of_week(2, 29, 2024), 4);
    // The error is negative and so cannot be taken for a weekday from 0 to 6.
    EXPECT_EQ(VXS_get_day_of_week(13, 1, 2000), -66);
}

TEST(Dates, DayOfYear)
{
    EXPECT_EQ(VXS_get_day_of_year(1, 1, 2001), 1);
    // 31 + 28 + 1 = 60. The leap day makes the same date 61 in 2000, a century year that is leap
    // because 400 divides it.
    EXPECT_EQ(VXS_get_day_of_year(3, 1, 2001), 60);
    EXPECT_EQ(VXS_get_day_of_year(3, 1, 2000), 61);
    EXPECT_EQ(VXS_get_day_of_year(12, 31, 1900), 365);  // 1900 is not leap
    EXPECT_EQ(VXS_get_day_of_year(12, 31, 2000), 366);
    EXPECT_EQ(VXS_get_day_of_year(0, 1, 2000), -66);
}

TEST(CellSize, ToleranceScalesWithMagnitude)
{
    // These rows fit a tolerance of 1e-13 times the size: at 10 it is 1e-12, so a gap of 1e-13 is
    // equal and one of 1e-11 is not. At 0.5 it is 5e-14, which is why a gap of 1e-13 no longer
    // passes there.
    EXPECT_EQ(VXS_cell_size_equal(10.0, 10.0 + 1e-13, 0.0), 1);
    EXPECT_EQ(VXS_cell_size_equal(10.0, 10.0 + 1e-11, 0.0), 0);
    EXPECT_EQ(VXS_cell_size_equal(0.5, 0.5 + 1e-15, 0.0), 1);
    EXPECT_EQ(VXS_cell_size_equal(0.5, 0.5 + 1e-13, 0.0), 0);
    // A reference of 1000 widens the tolerance to 1e-10 for sizes up to it, whatever its sign.
    EXPECT_EQ(VXS_cell_size_equal(10.0, 10.0 + 1e-11, -1000.0), 1);
    // With a reference of 0 even 1e-13 is too much at this size, so only the reference can make
    // this pair equal.
    EXPECT_EQ(VXS_cell_size_equal(0.5, 0.5 + 1e-11, 1000.0), 1);
    // Sizes of zero or below are not equal even to themselves, so callers cannot use this as a
    // plain comparison of doubles.
    EXPECT_EQ(VXS_cell_size_equal(0.0, 0.0, 0.0), 0);
    EXPECT_EQ(VXS_cell_size_equal(-1.0, -1.0, 0.0), 0);
}

TEST(StringArray, OneBlockOfPointersThenSlots)
{
    char** names = nullptr;
    ASSERT_EQ(VXS_allocate_string_array(&names, 3, 33), 0);
    ASSERT_NE(names, nullptr);
    // The text begins right behind the three pointers, so names + 3 is both the end of the table
    // and the start of slot 0.
    char* slots = reinterpret_cast<char*>(names + 3);
    for (int i = 0; i < 3; ++i) {
        // The slots lie 0, 33 and 66 bytes in, with no padding between them.
        EXPECT_EQ(names[i], slots + i * 33);
        EXPECT_STREQ(names[i], "");
    }
    // 32 characters leave the last byte of the 33 for the terminator. The last slot is used
    // because writing past it would leave the block.
    std::memset(names[2], 'x', 32);  // a full slot stays inside the block
    // One free releases pointers and text together. The entries point inside the block and must
    // not be freed one by one.
    std::free(names);
    EXPECT_EQ(VXS_allocate_string_array(nullptr, 3, 33), -65);
    EXPECT_EQ(VXS_allocate_string_array(&names, 0, 33), -66);
    EXPECT_EQ(VXS_allocate_string_array(&names, 3, 0), -66);
}

TEST(Strings, CaseConversionAndTrimming)
{
    // An array and not a pointer to a literal, because the conversion happens in place.
    char text[] = "abc_XYZ 09";
    // The argument itself comes back, which lets the next check use the call as a string. Digits,
    // blanks and the underscore pass through unchanged.
    EXPECT_EQ(VXS_UpperCase(text), text);
    EXPECT_STREQ(text, "ABC_XYZ 09");
    EXPECT_STREQ(VXS_LowerCase(text), "abc_xyz 09");
    EXPECT_EQ(VXS_UpperCase(nullptr), nullptr);

    char spaced[] = "\t  x y \n";
    VXS_RemoveSpaces(spaced);
    EXPECT_STREQ(spaced, "x y");
    // Nothing but blanks: trimming from the end has to stop at the start of the text and leave an
    // empty string.
    char blank[] = " \t\n ";
    VXS_RemoveSpaces(blank);
    EXPECT_STREQ(blank, "");
    // There is nothing to compare; the test passes by coming back from the call.
    VXS_RemoveSpaces(nullptr);
}

// Catches the banner in memory so that it can be compared as one string.
std::string banner_of(const char* build, const char* tool)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    VXS_print_banner(out, build, tool);
    // The stream must be closed before data and size are read, as open_memstream only brings them
    // up to date at a flush or close. The buffer then belongs to the caller, hence the copy and
    // the free.
    std::fclose(out);
    std::string text(data, size);
    std::free(data);
    return text;
}

// From the build text only the part starting at "Build" is printed, so the date before it is lost.
// A text without that word leaves the version line ending after its blank.
TEST(Strings, BannerWithAndWithoutBuild)
{
    EXPECT_EQ(banner_of("Sep 1 2003 Build 1042", "zyllayer"),
              "\nQuellix \t 8.1.1 \t  Build 1042\nzyllayer \t Administration Utility\n"
              "-----------------------------------------------------\n");
    EXPECT_EQ(banner_of("no number", "zylsetup"),
              "\nQuellix \t 8.1.1 \nzylsetup \t Administration Utility\n"
              "-----------------------------------------------------\n");
}

// A lever matches a whole entry between commas, not a part of one: "read" does not switch off
// read_ahead, nor does "read_ahead_more". Empty entries are passed over, and an empty lever name
// is never off in these rows.
TEST(Strings, LeversOffByTheirNamesInTheList)
{
    struct Case {
        const char* list; /* null: unset */
        const char* lever;
        int32_t off;
    } cases[] = {
        {nullptr, "read_ahead", 0},          {"", "read_ahead", 0},
        {"read_ahead", "read_ahead", 1},     {"channel_copy,read_ahead", "read_ahead", 1},
        {"read_ahead,x", "read_ahead", 1},   {"read", "read_ahead", 0},
        {"read_ahead_more", "read_ahead", 0}, {"a,,read_ahead", "read_ahead", 1},
        {"read_ahead", "", 0},
    };
    for (const Case& c : cases) {
        VXS_set_levers_off(c.list);
        EXPECT_EQ(VXS_lever_off(c.lever), c.off) << (c.list ? c.list : "(unset)") << " " << c.lever;
    }
    // The list belongs to the process and outlives this test, so it is cleared for the tests that
    // follow.
    VXS_set_levers_off(nullptr);
}

// The call answers 0 whether or not it prints, so only the captured text tells the two apart.
TEST(Strings, DebugPrintOnlyWithVerboseSwitch)
{
    VXS_set_verbose(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VXS_print_debug(stderr, "quiet %d\n", 1), 0);
    VXS_set_verbose(1);
    EXPECT_EQ(VXS_print_debug(stderr, "loud %d\n", 2), 0);
    VXS_set_verbose(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "loud 2\n");
}

// Run by SwitchesComeFromTheEnvironmentOnceAndThenFromTheirCalls in a process of its own, with
// ZYLLEVERSOFF=env_lever and ZYLVERBOSE set: its first use reads them, later changes of the
// environment change nothing (another thread may be reading it), the calls do.
TEST(Strings, DISABLED_SwitchesReadOnceInAProcessOfTheirOwn)
{
    // This has to be the first use of the switches in the process, which holds because the
    // parent's filter runs this test alone.
    EXPECT_EQ(VXS_lever_off("env_lever"), 1);
    EXPECT_EQ(VXS_verbose(), 1);
    setenv("ZYLLEVERSOFF", "later_lever", 1);
    unsetenv("ZYLVERBOSE");
    EXPECT_EQ(VXS_lever_off("env_lever"), 1);
    EXPECT_EQ(VXS_lever_off("later_lever"), 0);
    EXPECT_EQ(VXS_verbose(), 1);
    VXS_set_levers_off("later_lever");
    VXS_set_verbose(0);
    // The call replaces the list instead of adding to it, so env_lever is no longer off.
    EXPECT_EQ(VXS_lever_off("env_lever"), 0);
    EXPECT_EQ(VXS_lever_off("later_lever"), 1);
    EXPECT_EQ(VXS_verbose(), 0);
}

// A child process is needed because other tests here may already have used the switches, and a
// first use cannot be repeated within a process.
TEST(Strings, SwitchesComeFromTheEnvironmentOnceAndThenFromTheirCalls)
{
    char self[4096] = "";
    // readlink writes no terminator, so one byte is held back for the one set below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // The assignments before the command reach only the child's environment. The quotes keep a
    // path with blanks in one piece for the shell.
    const zyltest::CommandOutcome child = zyltest::run_command(
        std::string("ZYLLEVERSOFF=env_lever ZYLVERBOSE=1 '") + self +
        "' --gtest_also_run_disabled_tests "
        "--gtest_filter=Strings.DISABLED_SwitchesReadOnceInAProcessOfTheirOwn 2>&1");
    EXPECT_EQ(child.status, 0) << child.output;
    // A run whose filter matches no test can also exit with 0, so the count of passed tests proves
    // that the child's test really ran.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

}  // namespace
