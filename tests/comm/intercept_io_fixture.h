/*
 * tests/comm/intercept_io_fixture.h
 *    Helpers of the traffic-log tests: a log's text with what changes from run to run (the
 *    file's path and the time of its opening) replaced, so it can be compared with a golden file.
 */
#ifndef TESTS_COMM_INTERCEPT_IO_FIXTURE_H
#define TESTS_COMM_INTERCEPT_IO_FIXTURE_H

#include <regex>
#include <string>

namespace zyltest {

inline std::string normalised_log(const std::string& text)
{
    std::string out = std::regex_replace(text, std::regex("^File:  [^\n]*"), "File:  <log>",
                                         std::regex_constants::format_first_only);
    return std::regex_replace(out, std::regex("\nTime:  [^\n]*\n"), "\nTime:  <time>\n",
                              std::regex_constants::format_first_only);
}

}  // namespace zyltest

#endif /* TESTS_COMM_INTERCEPT_IO_FIXTURE_H */
