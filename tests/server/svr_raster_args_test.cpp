/*
 * tests/server/svr_raster_args_test.cpp
 *    The argument reads of the band and raster commands, served by a child process over a
 *    socket pair, native and XDR, on a read-only connection (so that no worker reaches the
 *    database: each answers the read-only code once every argument was read).
 *
 *    shapes: what follows the alter mask depends on the mask and the band's flags (colour map
 *            block, bin function, bin count, count - 1 breaks for explicit breaks only); the
 *            create reads a colour map only for a band that has one; the id commands read
 *            their longs: in every case the next read is the following command's code
 *    refusals: a negative colour-map length or bin count (-66), a colour map too large for
 *              memory (-12, native), each answered after the rest was read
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
constexpr int32_t kReadOnly = -302;
constexpr rlim_t kHeadroom = 6u << 20;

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

// The server's side: one command on a read-only connection, then the next code. Exit 0 when
// that code is kNextCommand.
[[noreturn]] void serve_one(int fd, int kind, bool limited)
{
    CHANLSYS* ch = CH_create(kind, 0, &fd);
    SVR_CONNECTION conn{};
    conn.channel = ch;
    conn.read_only = 1;
    conn.read_only_code = kReadOnly;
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

Outcome exchange(int kind, bool limited, const std::function<void(CHANLSYS*)>& send)
{
    int sv[2];
    Outcome out;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return out;
    const pid_t pid = fork();
    if (pid == 0) {
        close(sv[0]);
        serve_one(sv[1], kind, limited);
    }
    close(sv[1]);
    CHANLSYS* ch = CH_create(kind, 0, &sv[0]);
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

VX_RASBANDINFO band_with(int32_t flags)
{
    VX_RASBANDINFO b{};
    b.rasterband_id = 12;
    b.sequence_nbr = 1;
    b.band_flags = flags;
    b.band_types = 64 << 16;
    b.band_width = b.band_height = 4;
    b.block_width = b.block_height = 2;
    b.raster_id = 7;
    b.rastercolumn_id = 5;
    return b;
}

// RasterBandAlter: the band, the mask, then what the test sends after it.
std::function<void(CHANLSYS*)> alter(int32_t flags, int32_t mask,
                                     const std::function<void(CHANLSYS*)>& rest)
{
    return [=](CHANLSYS* ch) {
        const VX_RASBANDINFO b = band_with(flags);
        CH_write_command(ch, 137);
        CH_write_rasterband(ch, &b);
        CH_write_long(ch, mask);
        rest(ch);
    };
}

void colormap(CHANLSYS* ch, int32_t length)
{
    const std::vector<unsigned char> bytes(static_cast<size_t>(length), 0x5A);
    CH_write_long(ch, length);
    CH_write_block(ch, bytes.data(), length);
}

void bins(CHANLSYS* ch, int32_t function, int32_t count, int32_t breaks)
{
    CH_write_long(ch, function);
    CH_write_long(ch, count);
    if (breaks > 0) {
        const std::vector<double> values(static_cast<size_t>(breaks), 1.5);
        CH_write_lfloat_array(ch, values.data(), breaks);
    }
}

std::function<void(CHANLSYS*)> longs(int32_t code, std::vector<int32_t> values)
{
    return [=](CHANLSYS* ch) {
        CH_write_command(ch, code);
        for (int32_t v : values)
            CH_write_long(ch, v);
    };
}

struct Case {
    const char* what;
    int32_t expected;
    std::function<void(CHANLSYS*)> send;
    bool limited = false; /* the child's address space held just above what it uses */
};

std::vector<Case> shape_cases()
{
    const auto nothing = [](CHANLSYS*) {};
    return {
        {"alter, mask 1 on a band without statistics: nothing after the mask", kReadOnly,
         alter(0, 1, nothing)},
        {"alter, mask 2 on a band without colour map: nothing after the mask", kReadOnly,
         alter(0x8000, 2, nothing)},
        {"alter, mask 0 on a band with both: nothing after the mask", kReadOnly,
         alter(0xA000, 0, nothing)},
        {"alter, explicit breaks with 1 bin: no breaks", kReadOnly,
         alter(0x8000, 1, [](CHANLSYS* ch) { bins(ch, 5, 1, 0); })},
        {"alter, explicit breaks with 10 bins: 9 breaks", kReadOnly,
         alter(0x8000, 1, [](CHANLSYS* ch) { bins(ch, 5, 10, 9); })},
        {"alter, linear bins: no breaks", kReadOnly,
         alter(0x8000, 1, [](CHANLSYS* ch) { bins(ch, 3, 256, 0); })},
        {"alter, colour map then statistics", kReadOnly,
         alter(0xA000, 3, [](CHANLSYS* ch) {
             colormap(ch, 28);
             bins(ch, 5, 3, 2);
         })},
        {"alter, an empty colour map", kReadOnly,
         alter(0x2000, 2, [](CHANLSYS* ch) { CH_write_long(ch, 0); })},
        {"alter, a negative bin count", VX_INVALID_PARAM_VALUE,
         alter(0x8000, 1, [](CHANLSYS* ch) { bins(ch, 5, -4, 0); })},
        {"alter, a negative colour-map length", VX_INVALID_PARAM_VALUE,
         alter(0xA000, 3, [](CHANLSYS* ch) {
             CH_write_long(ch, -1);
             bins(ch, 3, 16, 0);
         })},
        {"create, a band with a colour map", kReadOnly,
         [](CHANLSYS* ch) {
             const VX_RASBANDINFO b = band_with(0x2000);
             CH_write_command(ch, 138);
             CH_write_rasterband(ch, &b);
             colormap(ch, 40);
         }},
        {"create, a band without colour map", kReadOnly,
         [](CHANLSYS* ch) {
             const VX_RASBANDINFO b = band_with(0x8000);
             CH_write_command(ch, 138);
             CH_write_rasterband(ch, &b);
         }},
        {"band delete", kReadOnly, longs(139, {5, 12})},
        {"raster create", kReadOnly,
         [](CHANLSYS* ch) {
             VX_RASTERINFO r{};
             r.rastercolumn_id = 5;
             std::snprintf(r.description, sizeof r.description, "%s", "scan");
             CH_write_command(ch, 142);
             CH_write_raster(ch, &r);
         }},
        {"raster delete", kReadOnly, longs(143, {5, 7})},
        {"raster add band", kReadOnly, longs(145, {5, 12, 7})},
        {"raster drop band", kReadOnly, longs(146, {5, 12, 7})},
    };
}

TEST(SvrRasterArguments, EveryCommandReadsExactlyItsArguments)
{
    std::vector<Case> cases = shape_cases();
    cases.push_back({"alter, a colour map too large for memory (native)", VX_OUT_OF_SVMEM,
                     alter(0xA000, 3,
                           [](CHANLSYS* ch) {
                               colormap(ch, 15 << 20);
                               bins(ch, 5, 3, 2);
                           }),
                     true});
    for (int kind : {CH_SOCKET, CH_XDR})
        for (const Case& c : cases) {
            if (c.limited && (kind == CH_XDR || kAddressSanitizer))
                continue; /* XDR cannot pass a block over; ASan's allocator aborts instead */
            const Outcome out = exchange(kind, c.limited, c.send);
            EXPECT_EQ(out.answer, c.expected) << c.what << (kind == CH_XDR ? " (XDR)" : "");
            EXPECT_EQ(out.status, 0)
                << c.what << (kind == CH_XDR ? " (XDR)" : "") << ": the next read was not the "
                << "next command";
        }
}

}  // namespace
