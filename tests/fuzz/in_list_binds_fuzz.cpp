/*
 * tests/fuzz/in_list_binds_fuzz.cpp
 *    The rewrite of a free statement's id list into binds ("fid IN (3,5,7)" becomes
 *    "fid IN (:s1,:s2,:s3)"), which reads clients' statement texts: whatever it reads, it
 *    refuses or gives distinct bind names that each stand in the new text, keeps the text
 *    before the list as it was, and leaves nothing allocated behind.
 *
 *    Input: the column name up to the first line end, then the statement text.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "db/oracle/dbsql_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    input = input.c_str(); /* the texts end at their terminators */
    const size_t line_end = input.find('\n');
    const std::string column = input.substr(0, line_end == std::string::npos ? 0 : line_end);
    const std::string sql = line_end == std::string::npos ? input : input.substr(line_end + 1);
    int32_t count = -1;
    int32_t* ids = nullptr;
    char** names = nullptr;
    char* rewritten = nullptr;
    const int rc =
        db_in_list_to_binds(sql.c_str(), column.c_str(), &count, &ids, &names, &rewritten);
    zylfuzz::check(rc == 0 || rc == VX_INVALID_PARAM_VALUE, "0 or -66 for any text");
    if (rc != 0 || rewritten == nullptr) {
        zylfuzz::check(ids == nullptr && names == nullptr && rewritten == nullptr,
                       "a refusal or a text without a list hands out nothing");
        return 0;
    }
    zylfuzz::check(count > 0, "a rewritten list has ids");
    const std::string out(rewritten);
    const std::string pattern = column + " IN (";
    const size_t list = out.find(pattern);
    zylfuzz::check(list != std::string::npos, "the list's column stays");
    zylfuzz::check(sql.compare(0, list + pattern.size(), out, 0, list + pattern.size()) == 0,
                   "the text before the list is unchanged");
    std::set<std::string> seen;
    for (int32_t k = 0; k < count; ++k) {
        zylfuzz::check(seen.insert(names[k]).second, "each bind name once");
        zylfuzz::check(out.find(names[k], list) != std::string::npos,
                       "each bind name stands in the list");
    }
    db_free_in_list_binds(&ids, names, count);
    std::free(rewritten);
    return 0;
}
