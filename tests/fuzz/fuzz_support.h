/*
 * tests/fuzz/fuzz_support.h
 *    What the fuzz targets share: taking selectors and numbers off the front of an input, a
 *    connected socket whose peer has sent the rest and closed (what a reader on the network
 *    sees), files in a scratch directory of the process, and the check that fails a run.
 *
 * NOTES
 *    A check that fails aborts, so libFuzzer keeps the input as a crash and the replay driver
 *    stops; readers must never write to stdout in a way the runs depend on.
 */
#ifndef TESTS_FUZZ_FUZZ_SUPPORT_H
#define TESTS_FUZZ_FUZZ_SUPPORT_H

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zylfuzz {

/* Fails the run with a message: a finding. */
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char* what)
{
    if (!holds) {
        fail(what);
    }
}

/* Two byte strings must be equal (a round trip). */
inline void check_same(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                       const char* what)
{
    check(a == b, what);
}

/* The input, taken from the front: selectors first, the bytes for the reader after them. */
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte()
    {
        if (size_ == 0) {
            return 0;
        }
        --size_;
        return *data_++;
    }
    int32_t i32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = v << 8 | byte();
        }
        return static_cast<int32_t>(v);
    }
    /* A count byte, then that many selectors (1 to max). */
    std::vector<uint8_t> selectors(int max)
    {
        std::vector<uint8_t> chosen(static_cast<size_t>(byte() % max + 1));
        for (auto& s : chosen) {
            s = byte();
        }
        return chosen;
    }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    std::vector<uint8_t> rest() const { return std::vector<uint8_t>(data_, data_ + size_); }

private:
    const uint8_t* data_;
    size_t size_;
};

/* The most a peer sends to a reader in one run: well inside a socket pair's buffer, so the
   sender never waits for the reader. */
constexpr size_t max_peer_bytes = 64 * 1024;

/* A connected socket whose peer has sent bytes (at most max_peer_bytes) and then shut its
   sending side: the reader finds the end after them, and what the reader answers is taken in
   (and never read), so a dialogue runs on as far as the bytes go. */
class PeerSocket {
public:
    PeerSocket(const uint8_t* bytes, size_t n)
    {
        int fds[2];
        check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
        peer_ = fds[0];
        fd_ = fds[1];
        const size_t sent = n < max_peer_bytes ? n : max_peer_bytes;
        size_t done = 0;
        while (done < sent) {
            const ssize_t w = send(peer_, bytes + done, sent - done, MSG_NOSIGNAL);
            check(w > 0, "send to the reader's socket");
            done += static_cast<size_t>(w);
        }
        check(shutdown(peer_, SHUT_WR) == 0, "shut the peer's sending side");
    }
    ~PeerSocket()
    {
        close(fd_);
        close(peer_);
    }
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;
    int fd() const { return fd_; }
    const int* fd_ref() const { return &fd_; }

private:
    int peer_ = -1;
    int fd_ = -1;
};

/* What `send` writes to one end of a socket pair (kept below its buffer), read from the other
   end once the sending end is closed. */
inline std::vector<uint8_t> sent_through_socket(const std::function<void(int)>& send)
{
    int fds[2];
    check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
    send(fds[0]);
    close(fds[0]);
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    ssize_t n = 0;
    while ((n = read(fds[1], chunk, sizeof chunk)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fds[1]);
    return bytes;
}

/* A directory of this process, made at the first call (under TMPDIR, else /tmp) and removed
   with what is in it when the process ends normally. */
inline const std::string& scratch_dir()
{
    struct Dir {
        std::string path;
        Dir()
        {
            const char* base = std::getenv("TMPDIR");
            std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                                  "/zylfuzz.XXXXXX";
            check(mkdtemp(pattern.data()) != nullptr, "make a scratch directory");
            path = pattern;
        }
        ~Dir()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir;
    return dir.path;
}

/* Writes bytes into path (replacing the file); aborts when it cannot. */
inline void write_file(const std::string& path, const uint8_t* bytes, size_t n)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "open a scratch file");
    check(n == 0 || std::fwrite(bytes, 1, n, f) == n, "write a scratch file");
    check(std::fclose(f) == 0, "close a scratch file");
}

}  // namespace zylfuzz

#endif /* TESTS_FUZZ_FUZZ_SUPPORT_H */
