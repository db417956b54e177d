/*
 * tests/client/trace_exports_test.cpp
 *    Every public function of libzyl81.so is traced.
 *
 *    - Each exported VX_ function but the ten that are never traced writes a record whose header
 *      names it: it is called in a child process (null and zero arguments, tracing on in brief
 *      mode with flushing, so the header is in the file even when the call then fails badly;
 *      tracing is switched off after the call for the rows that never flush).
 *    - No implementation is exported.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::set<std::string> kNeverTraced = {
    "VX_trace_on",
    "VX_trace_off",
    "VX_connection_set_application_ids",
    "VX_layerinfo_get_spatial_index",
    "VX_layerinfo_set_spatial_index",
    "VX_objectlockinfo_get_application_id",
    "VX_objectlockinfo_set_application_id",
    "VX_reginfo_get_application_id",
    "VX_reginfo_set_application_id",
    "VX_stream_update_sdodim_table",
};

std::vector<std::string> exported_symbols()
{
    std::vector<std::string> names;
    std::string command = std::string("nm -D --defined-only ") + ZYL_CLIENT_LIBRARY;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3)
            names.push_back(name);
    }
    pclose(pipe);
    return names;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using AnyFunction = long (*)(void*, void*, void*, void*, void*, void*, void*, void*);
using TraceOn = int32_t (*)(const char*, int32_t);

// Calls through one pointer type whatever the function's own: clang's sanitizer of calls by
// pointer must let them be.
#if defined(__clang__)
#define CALLS_ANY_FUNCTION __attribute__((no_sanitize("function")))
#else
#define CALLS_ANY_FUNCTION
#endif

// In a child: tracing on, one call of the function with null arguments. The parent reads the
// file; whatever the call does after its header is of no interest here.
CALLS_ANY_FUNCTION void call_in_child(const std::string& name, const std::string& path)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(10);
        // No server, listener or home of the environment can be reached.
        for (const char* variable : {"ZYLHOME", "ZYLUSER", "ZYLPASSWORD", "ZYLDATABASE",
                                     "ZYLTRACELOC", "ZYLTRACEMODE"})
            unsetenv(variable);
        setenv("ZYLSERVER", "127.0.0.1", 1);
        setenv("ZYLINSTANCE", "port:1", 1);
        void* library = dlopen(ZYL_CLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            _exit(2);
        auto trace_on = reinterpret_cast<TraceOn>(dlsym(library, "VX_trace_on"));
        auto trace_off = reinterpret_cast<int32_t (*)()>(dlsym(library, "VX_trace_off"));
        auto function = reinterpret_cast<AnyFunction>(dlsym(library, name.c_str()));
        if (trace_on == nullptr || trace_off == nullptr || function == nullptr ||
            trace_on(path.c_str(), 0x11) != 0)
            _exit(3);
        function(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        trace_off(); // the rows that never flush
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

TEST(TraceExports, EveryExportedFunctionWritesItsRecordAndNoImplementationIsExported)
{
    const std::vector<std::string> symbols = exported_symbols();
    ASSERT_GT(symbols.size(), 100u) << "nm could not read " << ZYL_CLIENT_LIBRARY;
    std::vector<std::string> implementations;
    std::vector<std::string> untraced;
    char directory[] = "/tmp/zyl_trace_exports_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    int checked = 0;
    for (const std::string& name : symbols) {
        if (name.rfind("zyl_impl_", 0) == 0)
            implementations.push_back(name);
        if (name.rfind("VX_", 0) != 0 || kNeverTraced.count(name) != 0)
            continue;
        const std::string path = std::string(directory) + "/" + name;
        call_in_child(name, path);
        if (read_file(path).find("\nFunction:               " + name + "\n") == std::string::npos)
            untraced.push_back(name);
        unlink(path.c_str());
        ++checked;
    }
    rmdir(directory);
    EXPECT_GT(checked, 100);
    std::string list;
    for (const std::string& name : untraced)
        list += "\n    " + name;
    EXPECT_TRUE(untraced.empty())
        << untraced.size() << " exported functions write no trace record (no wrapper):" << list
        << "\nEach needs its row in client/trace/rows/ and its definition renamed by "
           "client/trace/trace_rename: see client/trace/README.md.";
    std::string exported;
    for (const std::string& name : implementations)
        exported += "\n    " + name;
    EXPECT_TRUE(implementations.empty()) << "implementations exported:" << exported;
}

} // namespace
