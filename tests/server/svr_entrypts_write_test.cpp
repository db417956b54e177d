/*
 * tests/server/svr_entrypts_write_test.cpp
 *    The argument reads of the write commands, served by a child process over a socket pair.
 *
 *    refusals: a column name or an id list that cannot be allocated (-12, the child's address
 *              space held just above what it uses), a negative column or id count, a SetRow
 *              row id below 1 (-66): each answered after every argument was read, so the
 *              next read is the following command's code
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "comm/chanl_io.h"
#include "server/svr_entrypts.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kNextCommand = 43;
constexpr rlim_t kHeadroom = 6u << 20; /* more than the child needs, less than it is sent */

// The child's address space now, in bytes.
rlim_t address_space()
{
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The server's side: one command served, then the next command code read. Exit status 0 when
// that code is kNextCommand.
[[noreturn]] void serve_one(int fd, bool limited)
{
    CHANLSYS* ch = CH_create(CH_SOCKET, 0, &fd);
    SVR_CONNECTION conn{};
    conn.channel = ch;
    if (limited) {
        const rlimit limit{address_space() + kHeadroom, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
    }
    int32_t code = -1;
    if (ch == nullptr || S_read_command(&conn, &code) != 0 || SV_entry_point(code) == nullptr)
        _exit(2);
    SV_entry_point(code)(&conn);
    CH_flush(ch);
    const int32_t read = S_read_command(&conn, &code);
    _exit(read == 0 && code == kNextCommand ? 0 : 3);
}

struct Outcome {
    int32_t answer = -12345;
    int status = -1;
};

// Sends one command (written by `send`) and kNextCommand to a child that serves them.
Outcome exchange(bool limited, const std::function<void(CHANLSYS*)>& send)
{
    int sv[2];
    Outcome out;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return out;
    const pid_t pid = fork();
    if (pid == 0) {
        close(sv[0]);
        serve_one(sv[1], limited);
    }
    close(sv[1]);
    CHANLSYS* ch = CH_create(CH_SOCKET, 0, &sv[0]);
    send(ch);
    CH_write_command(ch, kNextCommand);
    CH_flush(ch);
    CH_read_long(ch, &out.answer);
    int status = 0;
    waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    CH_destroy(ch);
    return out;
}

void write_names(CHANLSYS* ch, int16_t count, const std::vector<std::string>& names)
{
    CH_write_short(ch, count);
    for (const std::string& n : names)
        CH_write_dynamic_string(ch, n.c_str());
}

TEST(SvrWriteArguments, ARefusedArgumentIsAnsweredAfterTheRestWasRead)
{
    const std::string huge(15u << 20, 'n');                /* no room for it in the child */
    const std::vector<int32_t> many_ids(3u << 20, 7);      /* 12 MB: none either */
    struct Case {
        const char* what;
        bool limited;
        int32_t expected;
        std::function<void(CHANLSYS*)> send;
    } cases[] = {
        {"InsertTable, a name too large for memory", true, VX_OUT_OF_SVMEM,
         [&](CHANLSYS* ch) {
             CH_write_command(ch, 59);
             CH_write_long(ch, 1);
             CH_write_dynamic_string(ch, "w27_table");
             write_names(ch, 3, {"ID", huge, "SHAPE"});
         }},
        {"UpdateOrdered, ids too many for memory", true, VX_OUT_OF_SVMEM,
         [&](CHANLSYS* ch) {
             CH_write_command(ch, 204);
             CH_write_long(ch, 1);
             CH_write_string(ch, "w27_table");
             CH_write_long(ch, static_cast<int32_t>(many_ids.size()));
             CH_write_fid_array(ch, many_ids.data(), static_cast<int32_t>(many_ids.size()));
             write_names(ch, 2, {"NAME", "SHAPE"});
         }},
        {"UpdateTable, a negative column count", false, VX_INVALID_PARAM_VALUE,
         [](CHANLSYS* ch) {
             CH_write_command(ch, 61);
             CH_write_long(ch, 1);
             CH_write_dynamic_string(ch, "w27_table");
             write_names(ch, -2, {});
             CH_write_dynamic_string(ch, "id > 0");
         }},
        {"StreamDeleteByIds, a negative id count", false, VX_INVALID_PARAM_VALUE,
         [](CHANLSYS* ch) {
             CH_write_command(ch, 121);
             CH_write_long(ch, 1);
             CH_write_string(ch, "w27_table");
             CH_write_long(ch, -5);
         }},
        {"SetRow, row id 0", false, VX_INVALID_PARAM_VALUE,
         [](CHANLSYS* ch) {
             CH_write_command(ch, 64);
             CH_write_long(ch, 1);
             CH_write_string(ch, "w27_table");
             CH_write_long(ch, 0);
             write_names(ch, 1, {"NAME"});
         }},
        {"SetRow, row id -1", false, VX_INVALID_PARAM_VALUE,
         [](CHANLSYS* ch) {
             CH_write_command(ch, 64);
             CH_write_long(ch, 1);
             CH_write_string(ch, "w27_table");
             CH_write_long(ch, -1);
             write_names(ch, 2, {"NAME", "SHAPE"});
         }},
    };
    for (const Case& c : cases) {
        if (c.limited && kAddressSanitizer)
            continue; /* its allocator reports running out of memory instead of failing */
        const Outcome out = exchange(c.limited, c.send);
        EXPECT_EQ(out.answer, c.expected) << c.what;
        EXPECT_EQ(out.status, 0) << c.what << ": the next read was not the next command";
    }
}

}  // namespace
