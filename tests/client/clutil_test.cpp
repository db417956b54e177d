/*
 * tests/client/clutil_test.cpp
 *    Console password entry on a pseudo terminal: the keys up to the line end, the length
 *    bound, and Ctrl-C, each leaving the terminal's echo on again.
 *    Spatial-index texts: keywords, beginnings and prefixes, leading sizes, the counts of
 *    numbers each kind takes; environment look-ups and lists; envelopes; mutex records and
 *    thread locks (held elsewhere, abandoned by an ended thread, recursive for their holder).
 */
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <cstring>
#include <string>

#include "client/clutil.h"
#include "vx_codes.h"

namespace {

// The defaults stand for a child that reported nothing: taken keeps -2 when the pipe closes
// without data, so a test can tell an ended process from a call that returned.
struct Entry {
    int exit_status = -1;
    int32_t taken = -2;
    std::string text;
    bool echo_after = false;
};

// Runs VXS_get_password in a child whose standard input is a pseudo terminal fed keys.
Entry enter(const std::string& keys, int32_t length)
{
    // The slave end becomes the child's terminal and the master end is where the keys are typed.
    // The parent keeps its own slave descriptor open, since it reads the terminal's mode through
    // it both before typing and after the child has ended.
    int master = -1, slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int result[2];
    EXPECT_EQ(pipe(result), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // The password call reads standard input, so the slave must take that descriptor before
        // the call. The buffer holds 64 bytes, which bounds the length a test may pass.
        dup2(slave, STDIN_FILENO);
        char buffer[64] = "";
        const int32_t taken = VXS_get_password(buffer, length);
        std::string out = std::to_string(taken) + " " + buffer;
        (void)!write(result[1], out.data(), out.size());
        // _exit skips the exit handlers and static destructors copied by fork, so the child does
        // not run the test program's own shutdown.
        _exit(0);
    }
    // With the parent's write end closed, the child holds the last one. A child that ends without
    // writing then gives read an end of file instead of leaving it blocked.
    close(result[1]);
    // The keys go in once the child has switched the terminal's line handling off, so that
    // Ctrl-C reaches it as a key (bounded wait for that condition).
    for (int i = 0; i < 20000; ++i) {
        // A cleared ISIG flag means the terminal passes byte 3 on as input instead of raising
        // SIGINT. The loop gives up after 20000 sleeps of 100 microseconds, about two seconds, and
        // types the keys anyway.
        struct termios mode{};
        tcgetattr(slave, &mode);
        if ((mode.c_lflag & ISIG) == 0)
            break;
        usleep(100);
    }
    (void)!write(master, keys.data(), keys.size());
    Entry e;
    char text[128] = "";
    const ssize_t n = read(result[0], text, sizeof text - 1);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so an exit status of 1 proves that the process ended by
    // exiting.
    e.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The report is the count, a space and the text: "7 s3cret" gives taken 7, because atoi stops
    // at the space, and the text after the first space.
    if (n > 0) {
        text[n] = '\0';
        char* space = std::strchr(text, ' ');
        e.taken = std::atoi(text);
        e.text = space != nullptr ? space + 1 : "";
    }
    // The mode is read after waitpid, when the child can no longer change it, so the echo flag is
    // the one it left behind.
    struct termios mode{};
    tcgetattr(slave, &mode);
    e.echo_after = (mode.c_lflag & ECHO) != 0;
    close(result[0]);
    close(master);
    close(slave);
    return e;
}

TEST(ClientPassword, KeysUpToTheLineEndWithoutEchoAndTheModeComesBack)
{
    // Six characters are typed before the line end and the count is 7, one more than the length of
    // the text.
    const Entry e = enter("s3cret\n", 32);
    EXPECT_EQ(e.exit_status, 0);
    EXPECT_EQ(e.taken, 7);
    EXPECT_EQ(e.text, "s3cret");
    EXPECT_TRUE(e.echo_after);
}

TEST(ClientPassword, TheLengthBoundKeepsOneKeyFewer)
{
    // The keys hold no line end, so the bound alone ends the entry: length 4 gives three keys of
    // text and a count of 4.
    const Entry e = enter("abcdefgh", 4);
    EXPECT_EQ(e.taken, 4);
    EXPECT_EQ(e.text, "abc");
}

TEST(ClientPassword, CtrlCEndsTheProcessWithStatus1AndTheEchoOnAgain)
{
    const Entry e = enter("ab\x03", 32);
    EXPECT_EQ(e.exit_status, 1);
    EXPECT_EQ(e.taken, -2) << "nothing reported: the process ended";
    EXPECT_TRUE(e.echo_after);
}

// The kind is compared for refused texts as well, while the three numbers count only where result
// is 0.
struct SpatialIndexCase {
    const char* text;
    int32_t result, kind;
    double first, second, third;
};

TEST(ClientSpatialIndexText, KindsAndNumbersAsEachKindTakesThem)
{
    // A positive leading number is a grid size, so "5,10,20" is a grid of three sizes, while a
    // leading 0 or -1 selects a kind and -6 is no kind at all. Refusals come in two sorts: an
    // unknown keyword is a bad type, and a known keyword with too few, too many or unreadable
    // numbers is a bad parameter that still reports its kind, as "HYBRID,4" does.
    const SpatialIndexCase cases[] = {
        {"G,10", 0, VXS_SPIDX_GRID, 10, 0, 0},
        {"spidx_fixed_quadtree,3", 0, VXS_SPIDX_FIXED_QUADTREE, 3, 0, 0},
        {"SPATIAL_INDEX_f,,3", 0, VXS_SPIDX_FIXED_QUADTREE, 3, 0, 0},
        {"HYBRID,4", VX_INVALID_INDEX_PARAM, VXS_SPIDX_HYBRID_QUADTREE, 0, 0, 0},
        {"hybrid,4,8", 0, VXS_SPIDX_HYBRID_QUADTREE, 4, 8, 0},
        {"RTREE,1", VX_INVALID_INDEX_PARAM, VXS_SPIDX_RTREE, 0, 0, 0},
        {"rtree", 0, VXS_SPIDX_RTREE, 0, 0, 0},
        {"5,10,20", 0, VXS_SPIDX_GRID, 5, 10, 20},
        {"5,10,20,40", VX_INVALID_INDEX_PARAM, VXS_SPIDX_GRID, 5, 10, 20},
        {"GRID,5,10,20", 0, VXS_SPIDX_GRID, 5, 10, 20},
        {"GRID", VX_INVALID_INDEX_PARAM, VXS_SPIDX_GRID, 0, 0, 0},
        {"-6", VX_INVALID_INDEX_TYPE, VXS_SPIDX_INVALID, 0, 0, 0},
        {"0,100", 0, VXS_SPIDX_DBTUNE, 100, 0, 0},
        {"-1", 0, VXS_SPIDX_NONE, 0, 0, 0},
        {"m,7", 0, VXS_SPIDX_GRID, 7, 0, 0},
        {"FIXED_QX,3", VX_INVALID_INDEX_TYPE, VXS_SPIDX_INVALID, 0, 0, 0},
        {"SPIDX_", VX_INVALID_INDEX_TYPE, VXS_SPIDX_INVALID, 0, 0, 0},
        {"GRID,ten", VX_INVALID_INDEX_PARAM, VXS_SPIDX_GRID, 0, 0, 0},
        {"GRID,1e999", VX_INVALID_INDEX_PARAM, VXS_SPIDX_GRID, 0, 0, 0},
        {"", VX_INVALID_PARAM_VALUE, 0, 0, 0, 0},
    };
    for (const SpatialIndexCase& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t kind = 99;
        // No accepted row expects -1, so these start values show that numbers missing from the
        // text are written as 0: "G,10" must give 10, 0, 0.
        double a = -1, b = -1, d = -1;
        EXPECT_EQ(VXS_parse_spatial_index_parameters(nullptr, c.text, &kind, &a, &b, &d), c.result);
        if (c.text[0] == '\0')
            continue;
        EXPECT_EQ(kind, c.kind);
        if (c.result == 0) {
            EXPECT_EQ(a, c.first);
            EXPECT_EQ(b, c.second);
            EXPECT_EQ(d, c.third);
        }
    }
    int32_t kind = 0;
    double a = 0;
    // The text needs one number, yet a null pointer for the third is refused.
    EXPECT_EQ(VXS_parse_spatial_index_parameters(nullptr, "GRID,1", &kind, &a, &a, nullptr),
              VX_INVALID_POINTER);
    // An overlong text is answered as a bad value, not as an unknown keyword.
    EXPECT_EQ(VXS_parse_spatial_index_parameters(nullptr, std::string(2000, 'G').c_str(), &kind,
                                                 &a, &a, &a),
              VX_INVALID_PARAM_VALUE);
}

TEST(ClientEnvironment, LookUpsCopiesAndListsByNameWithoutLetterCase)
{
    setenv("ZYL_CLUTIL_TEST", "value one", 1);
    EXPECT_STREQ(VXS_clntgetchar("ZYL_CLUTIL_TEST"), "value one");
    EXPECT_EQ(VXS_clntgetchar(""), nullptr);
    char buffer[64] = "";
    EXPECT_EQ(VXS_copy_env_var(buffer, "ZYL_CLUTIL_TEST"), 0);
    EXPECT_STREQ(buffer, "value one");
    EXPECT_EQ(VXS_copy_env_var(buffer, "ZYL_CLUTIL_UNSET"), VX_INVALID_POINTER);
    char* copy = nullptr;
    ASSERT_EQ(VXS_alloc_and_copy_env_var(&copy, "ZYL_CLUTIL_TEST"), 0);
    EXPECT_STREQ(copy, "value one");
    // The pointer still holds the first copy, and a second call that overwrote it would leak that
    // memory. The caller owns the copy and releases it with free.
    EXPECT_EQ(VXS_alloc_and_copy_env_var(&copy, "ZYL_CLUTIL_TEST"), VX_INVALID_POINTER)
        << "the out pointer must be null";
    std::free(copy);
    unsetenv("ZYL_CLUTIL_TEST");

    // An entry without an equals sign has to be passed over, and "Path" has to match "PATH". Its
    // value contains a second equals sign, which belongs to the text.
    char* const list[] = {const_cast<char*>("no equals sign"), const_cast<char*>("Path=/a=b"),
                          const_cast<char*>("PATHS=/c")};
    EXPECT_EQ(VXS_copy_env_var_from_list(buffer, "PATH", 3, list), 0);
    EXPECT_STREQ(buffer, "/a=b") << "the text after the first = only";
    // A name missing from the list gives -1, which differs from the code for an empty list.
    EXPECT_EQ(VXS_copy_env_var_from_list(buffer, "HOME", 3, list), -1);
    EXPECT_EQ(VXS_copy_env_var_from_list(buffer, "PATH", 0, list), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VXS_copy_env_var_from_list(nullptr, "PATH", 3, list), VX_INVALID_POINTER);
}

TEST(ClientEnvelope, InsideOutIsRefused)
{
    // The inside-out envelope runs from 10 to 0 on one axis. The flat one has no extent but is
    // still in order, so it is accepted.
    const VX_ENVELOPE fine{0, 0, 10, 10}, flat{5, 5, 5, 5}, inside_out{0, 10, 10, 0};
    EXPECT_EQ(VXS_verify_envelope(&fine), 0);
    EXPECT_EQ(VXS_verify_envelope(&flat), 0);
    EXPECT_EQ(VXS_verify_envelope(&inside_out), VX_INVALID_ENVELOPE);
    EXPECT_EQ(VXS_verify_envelope(nullptr), VX_INVALID_POINTER);
}

TEST(ClientMutexRecord, HeldElsewhereAbandonedAndRecursive)
{
    VXS_MUTEX* m = nullptr;
    ASSERT_EQ(VXS_Mutex_Create(VXS_MUTEX_TRYABLE, nullptr, &m), 0);
    EXPECT_EQ(VXS_Mutex_Lock(m), 0);
    // Each successful take needs its own release: two takes are followed by two good unlocks, and
    // the third answers -1.
    EXPECT_EQ(VXS_Mutex_TryLock(m), 0) << "its holder takes it again";
    std::thread([m] { EXPECT_EQ(VXS_Mutex_TryLock(m), VXS_MUTEX_HELD_ELSEWHERE); }).join();
    EXPECT_EQ(VXS_Mutex_UnLock(m), 0);
    EXPECT_EQ(VXS_Mutex_UnLock(m), 0);
    EXPECT_EQ(VXS_Mutex_UnLock(m), -1) << "no longer held";
    // The join guarantees that the thread has ended while holding the mutex. The next lock reports
    // the abandonment but still grants ownership, as the unlock after it shows.
    std::thread([m] { EXPECT_EQ(VXS_Mutex_Lock(m), 0); }).join(); /* ends holding it */
    EXPECT_EQ(VXS_Mutex_Lock(m), VXS_MUTEX_ABANDONED);
    EXPECT_EQ(VXS_Mutex_UnLock(m), 0);
    EXPECT_EQ(VXS_Mutex_Destroy(m), 0);

    ASSERT_EQ(VXS_Mutex_Create(0, nullptr, &m), 0);
    EXPECT_EQ(VXS_Mutex_TryLock(m), VX_INVALID_PARAM_VALUE) << "a critical section has no try";
    EXPECT_EQ(VXS_Mutex_Lock(m), 0);
    EXPECT_EQ(VXS_Mutex_UnLock(m), 0);
    EXPECT_EQ(VXS_Mutex_Destroy(m), 0);
    // With this flag the calls answer 0, and the record can be destroyed although it was never
    // unlocked.
    ASSERT_EQ(VXS_Mutex_Create(VXS_MUTEX_UNAVAILABLE | VXS_MUTEX_TRYABLE, nullptr, &m), 0);
    EXPECT_EQ(VXS_Mutex_Lock(m), 0);
    EXPECT_EQ(VXS_Mutex_TryLock(m), 0);
    EXPECT_EQ(VXS_Mutex_Destroy(m), 0);
    EXPECT_EQ(VXS_Mutex_Lock(nullptr), VX_INVALID_POINTER);
}

TEST(ClientThreadLock, TellsItsCreatorAnotherThreadAndAnEndedOne)
{
    // The check answers 0 to the creating thread, 1 to another thread while the creator lives, -1
    // once the creator has ended and -2 for a null lock.
    VXS_THREAD_LOCK* own = nullptr;
    ASSERT_EQ(VXS_ThreadLock_Create(&own), 0);
    EXPECT_EQ(VXS_ThreadLock_Check(own), 0);
    std::thread([own] { EXPECT_EQ(VXS_ThreadLock_Check(own), 1); }).join();
    EXPECT_EQ(VXS_ThreadLock_Destroy(own), 0);

    VXS_THREAD_LOCK* ended = nullptr;
    std::thread([&ended] { EXPECT_EQ(VXS_ThreadLock_Create(&ended), 0); }).join();
    // A failed expectation inside the thread does not stop the test, so the pointer is asserted
    // here before it is used.
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(VXS_ThreadLock_Check(ended), -1);
    EXPECT_EQ(VXS_ThreadLock_Destroy(ended), 0);
    EXPECT_EQ(VXS_ThreadLock_Check(nullptr), -2);
}

}  // namespace
