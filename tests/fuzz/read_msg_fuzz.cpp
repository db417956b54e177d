/*
 * tests/fuzz/read_msg_fuzz.cpp
 *    The reader of a message catalogue (locale/msg/<language>/<name>_error.msg of ZYLHOME).
 *
 *    Input: the catalogue file. Every message position lies inside the text, in order.
 */
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/read_msg.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Reads count + 1 entries, so a count of 2 covers positions[0] to positions[2], and a count of 0
// still needs one entry. A null array passes.
void check_positions(const MESSAGE_CATALOG& c, char** positions, int32_t count, size_t length)
{
    if (positions == nullptr) {
        return;
    }
    for (int32_t i = 0; i <= count; ++i) {
        // A position may equal text + length, which is the terminator.
        zylfuzz::check(positions[i] >= c.text && positions[i] <= c.text + length,
                       "a message position inside the text");
        zylfuzz::check(i == 0 || positions[i - 1] <= positions[i], "message positions in order");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string home = zylfuzz::scratch_dir();
    // Runs on the first input only; later inputs just rewrite the file. Parents come before
    // children because mkdir makes one level at a time.
    static const bool made = [&] {
        for (const char* dir : {"/locale", "/locale/msg", "/locale/msg/fuzz"}) {
            mkdir((home + dir).c_str(), 0700);
        }
        return setenv("ZYLHOME", home.c_str(), 1) == 0;
    }();
    zylfuzz::check(made, "the catalogue's home");
    zylfuzz::write_file(home + "/locale/msg/fuzz/zyl_error.msg", data, size);
    MESSAGE_CATALOG catalog{};
    if (read_message("zyl", "fuzz", &catalog) == 0) {
        // The length stops at the first zero byte, so a position beyond it fails the check.
        const size_t length = std::strlen(catalog.text);
        check_positions(catalog, catalog.errors, catalog.error_count, length);
        check_positions(catalog, catalog.warnings, catalog.warning_count, length);
    }
    // Also reached after a refused catalogue, so free_message must accept whatever a failed read
    // leaves in the record.
    free_message(&catalog);
    return 0;
}
