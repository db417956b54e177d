/*
 * tests/client/trace_frame_test.cpp
 *    The frame of the trace wrappers and the trace switch.
 *
 *    - Frame: the record of a function with a result, of one without, and of each kind of note,
 *      in the modes 1, 2, 4, 8, 10 and 0x12 (one table).
 *    - Flushing: F flushes both blocks, a row noting no flush never does.
 *    - Failed calls write no output text and no list element, only what the caller's own
 *      pointer holds.
 *    - Switch: every code of VX_trace_on and VX_trace_off in the order of its checks; the start
 *      from ZYLTRACELOC and ZYLTRACEMODE.
 *    - Passwords never reach the file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "client/trace/trace.h"
#include "vx.h"

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Time stamps and addresses as fixed words, so that records compare as text.
std::string normalised(const std::string& text)
{
    std::string out = std::regex_replace(text, std::regex(R"(\[\d+:\d+:\d+\])"), "[H:M:S]");
    out = std::regex_replace(out, std::regex(R"(\[\d+:\d+\])"), "[M:S]");
    return std::regex_replace(out, std::regex(R"(0x[0-9a-f]+)"), "ADDR");
}

class TraceFile {
  public:
    TraceFile()
    {
        char name[] = "/tmp/zyl_trace_frame_XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        path = name;
    }
    ~TraceFile() { unlink(path.c_str()); }
    std::string text() const { return read_file(path); }
    std::string path;
};

std::string traced(int32_t mode, const std::function<void()>& calls)
{
    TraceFile file;
    EXPECT_EQ(VX_trace_on(file.path.c_str(), mode), 0);
    calls();
    EXPECT_EQ(VX_trace_off(), 0);
    return normalised(file.text());
}

const char* const kHeader = "\nFunction:               ";

std::string header(const char* function)
{
    return std::string(kHeader) + function + "\n";
}

// VX_error_get_string: a result, an input value, an input address and an output text.
void call_error_string()
{
    char text[512];
    EXPECT_EQ(VX_error_get_string(-65, text), 0);
}

const std::string kErrorStringInputs = "Input Value:            LONG error_code -65\n"
                                       "Input Address:          STRING error_string ADDR\n";
const std::string kErrorStringOutputs =
    "Output Value:           STRING error_string 'Invalid pointer argument to function'\n"
    "Return:                 0 \n";

// VX_anno_free: no result.
void call_anno_free()
{
    VX_anno_free(nullptr);
}
const std::string kAnnoFreeInputs = "Input Address:          VX_ANNO anno NULL\n";

struct FrameCase {
    const char* what;
    int32_t mode;
    void (*call)();
    std::string expected;
};

TEST(TraceFrame, EachModeWritesItsLines)
{
    const std::string fn = header("VX_error_get_string");
    const std::string vf = header("VX_anno_free");
    const FrameCase cases[] = {
        {"result, brief", 1, call_error_string, fn},
        {"result, verbose", 2, call_error_string, fn + kErrorStringInputs + kErrorStringOutputs + "\n"},
        {"result, minutes", 4, call_error_string, "\n[M:S]\n" + fn},
        {"result, hours", 8, call_error_string, "\n[H:M:S]\n" + fn},
        {"result, verbose hours", 10, call_error_string,
         "\n[H:M:S]\n" + fn + kErrorStringInputs + kErrorStringOutputs + "\n[H:M:S]\n"},
        {"result, verbose flush", 0x12, call_error_string,
         fn + kErrorStringInputs + kErrorStringOutputs + "\n"},
        {"no result, brief", 1, call_anno_free, vf},
        {"no result, verbose", 2, call_anno_free, vf + kAnnoFreeInputs},
        {"no result, minutes", 4, call_anno_free, "\n[M:S]\n" + vf + "\n[M:S]\n"},
        {"no result, hours", 8, call_anno_free, "\n[H:M:S]\n" + vf + "\n[H:M:S]\n"},
        {"no result, verbose hours", 10, call_anno_free,
         "\n[H:M:S]\n" + vf + kAnnoFreeInputs + "\n[H:M:S]\n"},
        {"no result, verbose flush", 0x12, call_anno_free, vf + kAnnoFreeInputs},
        // A row noting no time stamp writes nothing after the call.
        {"nothing after the call", 10, [] { VX_loginfo_free(nullptr); },
         "\n[H:M:S]\n" + header("VX_loginfo_free") +
             "Input Address:          VX_LOGFILE loginfo NULL\n"},
        // A function without result whose row has output lines writes them under V alone; the
        // list it frees goes through the public free function, whose record stands between.
        {"output lines only", 10, [] { VX_connection_free_keyword_info(0, nullptr); },
         "\n[H:M:S]\n" + header("VX_connection_free_keyword_info") +
             "Input Value:            LONG keyword_count 0\n"
             "Input Address:          CHAR keyword_list NULL\n"
             "\n[H:M:S]\n" + header("VX_database_free_list") +
             "Input Value:            LONG num_databases 0\n"
             "Input Address:          STRING databases NULL\n"
             "\n[H:M:S]\n"
             "Output Value:           LONG keyword_count 0\n"
             "Output Address:         CHAR keyword_list NULL\n"},
        // The Return line before the outputs; the failed call writes no list element.
        {"return line first", 2,
         [] {
             int32_t num_ids = 5;
             int32_t ids[4] = {};
             EXPECT_EQ(VX_log_get_id_list(nullptr, 3, 4, &num_ids, ids), -92);
         },
         header("VX_log_get_id_list") + "Input Address:          VX_CONNECTION connection NULL\n"
             "Input Value:            VX_LOG log 3\n"
             "Input Value:            LONG max_num_ids 4\n"
             "Input Address:          LONG num_ids ADDR\n"
             "Input Address:          LONG idbuf ADDR\n"
             "Return:                 -92 \n"
             "Output Value:           LONG num_ids 5\n"
             "Input Address:          LONG idbuf ADDR\n\n"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(traced(c.mode, c.call), c.expected);
    }
}

TEST(TraceFrame, FlushBitFlushesEveryRecordUnlessItsRowSaysNot)
{
    TraceFile file;
    ASSERT_EQ(VX_trace_on(file.path.c_str(), 0x12), 0);
    call_error_string();
    EXPECT_NE(file.text().find("Return:"), std::string::npos) << "flushed with the record";
    const size_t flushed = file.text().size();
    EXPECT_NE(VX_table_rename(nullptr, "a", "b"), 0);
    EXPECT_EQ(file.text().size(), flushed) << "VX_table_rename notes no flush";
    ASSERT_EQ(VX_trace_off(), 0);
    EXPECT_NE(file.text().find(header("VX_table_rename")), std::string::npos);

    ASSERT_EQ(VX_trace_on(file.path.c_str(), VX_TRACE_API_VERBOSE), 0);
    call_error_string();
    EXPECT_EQ(file.text().size(), read_file(file.path).size());
    const size_t before = file.text().size();
    ASSERT_EQ(VX_trace_off(), 0);
    EXPECT_GT(file.text().size(), before) << "without F the record waits in the stream";
}

TEST(TraceFrame, AFailedCallWritesNoOutputTextOnlyTheCallersScalars)
{
    // An unterminated buffer and a list pointer left unset by the failing calls: the wrappers
    // must not read them (the sanitizer build would catch an overread).
    char text[16];
    std::memset(text, 0xAA, sizeof text);
    int32_t count = 7;
    char** names = reinterpret_cast<char**>(uintptr_t{0xAAAAAAAAAAAAAAAA});
    const std::string record = traced(2, [&] {
        EXPECT_NE(VX_connection_get_server_name(nullptr, text), 0);
        EXPECT_NE(VX_database_list(nullptr, &count, &names), 0);
    });
    EXPECT_EQ(record.find("Output Value:           STRING"), std::string::npos) << record;
    EXPECT_EQ(record.find("databases["), std::string::npos) << record;
    EXPECT_NE(record.find("Output Value:           LONG num_databases 7\n"), std::string::npos)
        << record;
}

TEST(TraceSwitch, CodesInTheOrderOfTheirChecks)
{
    TraceFile file;
    EXPECT_EQ(VX_trace_on(nullptr, 0), -65);
    EXPECT_EQ(VX_trace_on(file.path.c_str(), 0), -66);
    EXPECT_EQ(VX_trace_off(), -216);
    EXPECT_EQ(VX_trace_on("/nonexistent-zyl-dir/trace.txt", 2), -79);
    EXPECT_EQ(VX_trace_on(file.path.c_str(), 2), 0);
    EXPECT_EQ(VX_trace_on(file.path.c_str(), 0), -66) << "the mode is checked before the state";
    EXPECT_EQ(VX_trace_on(file.path.c_str(), 2), -215);
    EXPECT_EQ(VX_trace_off(), 0);
    EXPECT_EQ(VX_trace_off(), -216);
    // Switched on again, the file is appended to.
    EXPECT_EQ(VX_trace_on(file.path.c_str(), 1), 0);
    call_error_string();
    EXPECT_EQ(VX_trace_off(), 0);
    EXPECT_EQ(VX_trace_on(file.path.c_str(), 1), 0);
    call_error_string();
    EXPECT_EQ(VX_trace_off(), 0);
    EXPECT_EQ(file.text(), header("VX_error_get_string") + header("VX_error_get_string"));
}

struct EnvCase {
    const char* letters; // null: unset
    int32_t mode;
    bool message;
};

TEST(TraceSwitch, ModeFromTheEnvironment)
{
    const EnvCase cases[] = {
        {"vf", 18, false}, {"BV", 3, false}, {"xyz", 1, true}, {nullptr, 26, false},
        {"", 26, false},   {"bvmhf", 31, false},
    };
    TraceFile file;
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.letters != nullptr ? c.letters : "(unset)");
        setenv("ZYLTRACELOC", file.path.c_str(), 1);
        if (c.letters != nullptr)
            setenv("ZYLTRACEMODE", c.letters, 1);
        else
            unsetenv("ZYLTRACEMODE");
        testing::internal::CaptureStderr();
        EXPECT_EQ(trace_init_from_env(), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(zyltrace::g_mode.load(), c.mode);
        EXPECT_EQ(err, c.message ? "Invalid trace mode...setting to VX_TRACE_API_BRIEF\n" : "");
        EXPECT_EQ(VX_trace_off(), 0);
    }
    setenv("ZYLTRACELOC", "", 1);
    EXPECT_EQ(trace_init_from_env(), -182);
    unsetenv("ZYLTRACELOC");
    unsetenv("ZYLTRACEMODE");
    EXPECT_EQ(trace_init_from_env(), 0);
    EXPECT_EQ(zyltrace::g_mode.load(), 0);
}

TEST(TraceSwitch, PasswordsNeverReachTheFile)
{
    const char* const passwords[] = {"s3cr3t-Pa55", ""};
    for (const char* password : passwords) {
        SCOPED_TRACE(password);
        TraceFile file;
        ASSERT_EQ(VX_trace_on(file.path.c_str(), 0x1a), 0);
        VX_ERROR error{};
        VX_CONNECTION connection = nullptr;
        EXPECT_NE(VX_connection_create("127.0.0.1", "port:1", "zyl", "zyltest", password, &error,
                                       &connection),
                  0);
        EXPECT_NE(VX_instance_control("127.0.0.1", "port:1", password, 99, 0), 0);
        EXPECT_NE(VX_instance_start("/nonexistent-zyl-home", password), 0);
        ASSERT_EQ(VX_trace_off(), 0);
        const std::string text = file.text();
        if (*password != '\0') {
            EXPECT_EQ(text.find(password), std::string::npos);
        }
        EXPECT_EQ(text.find("STRING password ''"), std::string::npos);
        size_t masks = 0;
        for (size_t at = text.find("STRING password '********'"); at != std::string::npos;
             at = text.find("STRING password '********'", at + 1))
            ++masks;
        EXPECT_EQ(masks, 3u) << text;
    }
}

} // namespace
