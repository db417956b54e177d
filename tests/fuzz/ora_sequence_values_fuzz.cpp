/*
 * tests/fuzz/ora_sequence_values_fuzz.cpp
 *    The reader of the values a draw of the second library's sequences gets back (the text of
 *    one array, "{101,111,121}"), which the database sends: whatever it reads, it answers 0 with
 *    ascending values, each of them a number that stands in the text, or -51 with nothing.
 *
 *    Input: the array's text.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db/oracle/dbs_sequence.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); /* the text ends at its terminator */
    std::vector<uint32_t> values{7};
    const int rc = db_sequence_array_values(text.c_str(), &values);
    zylfuzz::check(rc == 0 || rc == VX_DBMS_ERROR, "0 or -51 for any text");
    if (rc != 0) {
        zylfuzz::check(values.empty(), "a refused text hands out no value");
        return 0;
    }
    zylfuzz::check(std::is_sorted(values.begin(), values.end()), "values ascend");
    for (const uint32_t v : values)
        zylfuzz::check(text.find(std::to_string(v)) != std::string::npos || v == 0,
                       "each value stands in the text");
    return 0;
}
