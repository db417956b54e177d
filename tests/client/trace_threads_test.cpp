/*
 * tests/client/trace_threads_test.cpp
 *    Tracing switched on and off while other threads make traced calls.
 *
 *    - Eight threads, each with a connection of its own on the connection list and objects of
 *      its own, call local functions while a ninth switches tracing on and off 1,000 times
 *      (ten calls a thread per switch at most, so the trace stays bounded on a busy machine).
 *      Nothing crashes (the sanitizer builds run this test), and every input block and every
 *      output block in the file is whole: no line of another thread cuts one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/clnt.h"
#include "vx.h"

namespace {

constexpr int kWorkers = 8;
constexpr int kSwitches = 1000;
// Calls a worker makes per switch at most: the workers keep pace with the switching thread, so
// the trace stays near 50 megabytes however little processor time that thread gets.
constexpr int kCallsPerSwitch = 10;

// The lines of the two blocks of each function the workers call, by their start.
const std::map<std::string, std::vector<std::string>> kInputBlocks = {
    {"VX_anno_set_level", {"Input Address:          VX_ANNO anno ", "Input Value:            LONG level "}},
    {"VX_anno_get_level", {"Input Address:          VX_ANNO anno ", "Input Address:          LONG level "}},
    {"VX_error_get_string",
     {"Input Value:            LONG error_code ", "Input Address:          STRING error_string "}},
};

bool starts(const std::string& line, const std::string& prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

void worker(const std::atomic<bool>& stop, const std::atomic<int>& switches,
            std::atomic<int>& failures)
{
    int token = 0;
    if (connection_list_add(&token) != 0) {
        ++failures;
        return;
    }
    VX_ANNO anno = nullptr;
    if (VX_anno_create(&anno) != 0)
        ++failures;
    char text[512];
    for (int32_t i = 0; !stop.load(); ++i) {
        while (!stop.load() && i >= (switches.load() + 1) * kCallsPerSwitch)
            std::this_thread::yield();
        int32_t level = -1;
        if (VX_anno_set_level(anno, i % 100) != 0 || VX_anno_get_level(anno, &level) != 0 ||
            level != i % 100 || VX_error_get_string(-65, text) != 0)
            ++failures;
    }
    VX_anno_free(anno);
    connection_list_remove(&token);
}

// Checks that every block in the trace is whole; an empty text when it is, else why not.
std::string check_blocks(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || starts(line, "[")) // between blocks; stamps of VX_anno_free
            continue;
        if (starts(line, "Function:               ")) {
            const std::string function = line.substr(24);
            auto block = kInputBlocks.find(function);
            if (block == kInputBlocks.end()) {
                if (function == "VX_anno_create" || function == "VX_anno_free") {
                    ++i; // one input line
                    continue;
                }
                return "unknown record " + function;
            }
            for (const std::string& expected : block->second)
                if (++i >= lines.size() || !starts(lines[i], expected))
                    return "the input block of " + function + " is cut at line " +
                           std::to_string(i);
            continue;
        }
        // An output block: its output lines, then its Return line and an empty line.
        size_t j = i;
        while (j < lines.size() && (starts(lines[j], "Output ") || starts(lines[j], "    ")))
            ++j; // output lines and a record's field lines
        if (j >= lines.size() || !starts(lines[j], "Return:                 ") ||
            (j + 1 < lines.size() && !lines[j + 1].empty()))
            return "an output block is cut at line " + std::to_string(i) + ": " + line;
        i = j + 1;
    }
    return "";
}

TEST(TraceThreads, SwitchingWhileOthersCallKeepsEveryBlockWhole)
{
    char path[] = "/tmp/zyl_trace_threads_XXXXXX";
    close(mkstemp(path));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> switches{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back(worker, std::cref(stop), std::cref(switches), std::ref(failures));
    int switched = 0;
    for (int i = 0; i < kSwitches; ++i) {
        if (VX_trace_on(path, VX_TRACE_API_VERBOSE) == 0)
            ++switched;
        std::this_thread::yield();
        EXPECT_EQ(VX_trace_off(), 0);
        ++switches;
    }
    stop = true;
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(switched, kSwitches);
    EXPECT_EQ(failures.load(), 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    EXPECT_NE(text.str().find("Function:"), std::string::npos) << "the workers were traced";
    EXPECT_EQ(check_blocks(text.str()), "");
}

} // namespace
