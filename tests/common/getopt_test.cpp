/*
 * tests/common/getopt_test.cpp
 *    The option parser.
 *
 *    arguments: options with and without arguments, negative numbers as arguments
 *    groups: letters of one group combined, a change of group ends the options
 *    errors: operands, unknown letters and missing arguments, with their messages
 *    namespace: the C library's getopt and optarg are untouched
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "common/getopt.h"

namespace {

// Parses a vector; each result is the letter (or -1/'?') with its argument ("" for none).
struct Parse {
    std::vector<std::string> results;
    std::string output;
};

Parse parse(std::vector<std::string> args, const char* letters)
{
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    zyl::getopt_reset();
    Parse p;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i) {
        const int c = zyl::getopt(static_cast<int>(argv.size()), argv.data(), letters);
        if (c == -1) {
            p.results.push_back("-1");
            break;
        }
        p.results.push_back(std::string(1, static_cast<char>(c)) + "=" +
                            (zyl::optarg != nullptr ? zyl::optarg : ""));
    }
    p.output = testing::internal::GetCapturedStdout();
    return p;
}

using Results = std::vector<std::string>;

TEST(Getopt, OptionsWithAndWithoutArguments)
{
    const Parse p = parse({"prog", "-u", "sa", "-p", "x", "-s"}, "u:p:s");
    EXPECT_EQ(p.results, (Results{"u=sa", "p=x", "s=", "-1"}));
    EXPECT_EQ(p.output, "");
}

TEST(Getopt, NegativeNumberIsAnOptionsArgument)
{
    EXPECT_EQ(parse({"prog", "-t", "-5", "-s"}, "t:s").results,
              (Results{"t=-5", "s=", "-1"}));
}

TEST(Getopt, LettersOfOneGroupCombine)
{
    EXPECT_EQ(parse({"prog", "-ab"}, "ab").results, (Results{"a=", "b=", "-1"}));
}

TEST(Getopt, ChangeOfGroupInOneArgumentEndsTheOptions)
{
    EXPECT_EQ(parse({"prog", "-ba"}, "a:b").results, (Results{"b=", "-1"}));
}

TEST(Getopt, EmptyArgumentOrLoneDashEndsTheOptions)
{
    EXPECT_EQ(parse({"prog", "-", "-a"}, "a").results, (Results{"-1"}));
    EXPECT_EQ(parse({"prog", "", "-a"}, "a").results, (Results{"-1"}));
    EXPECT_EQ(parse({"prog"}, "a").results, (Results{"-1"}));
}

TEST(Getopt, ErrorsPrintTheirMessagesAndMoveOn)
{
    struct Case {
        std::vector<std::string> args;
        const char* letters;
        Results results;
        const char* output;
    } cases[] = {
        {{"prog", "word", "-a"}, "a", {"?=-a", "a=", "-1"}, "illegal option -- word \n\n"},
        {{"prog", "-x", "-a"}, "a", {"?=-a", "a=", "-1"}, "illegal option -- x \n\n"},
        {{"prog", "-a"}, "a:", {"?=", "-1"}, "prog:option requires an argument -- a \n"},
        {{"prog", "-:"}, "a:b", {"?=", "-1"}, "illegal option -- : \n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Parse p = parse(c.args, c.letters);
        EXPECT_EQ(p.results, c.results);
        EXPECT_EQ(p.output, c.output);
    }
}

TEST(Getopt, CLibraryParserIsUntouched)
{
    ::optarg = nullptr;
    parse({"prog", "-u", "sa"}, "u:");
    EXPECT_EQ(::optarg, nullptr);
    EXPECT_NE(&::optarg, &zyl::optarg);
}

}  // namespace
