/*
 * tests/tools/program_run.h
 *    A program of the home run as a user runs it: its arguments, an environment of its own,
 *    standard input empty, standard output and standard error collected apart, its exit
 *    status; every wait bounded.
 *
 * NOTES
 *    A Program runs until it ends or is stopped; run_program runs one to its end, and stops it
 *    (SIGTERM) when a line that says it started appears, so that a program that should have
 *    refused to start is caught instead of waited for. run_on_terminal runs one on a
 *    pseudo-terminal and answers its password prompt once echo is off. Nothing here asserts:
 *    outcomes come back for the tests to judge.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace zyltest {

using namespace std::chrono_literals;

// The process's environment less the named variables, with extra ("NAME=value") added.
inline std::vector<std::string> environment_with(const std::vector<std::string>& removed,
                                                 const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& r : removed)
            drop = drop || r == name;
        if (!drop)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? nl : nl - start));
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

// The argument and environment vectors of an execve, over copies of the texts they point into.
struct ExecVectors {
    ExecVectors(const std::vector<std::string>& args, const std::vector<std::string>& env)
        : a(args), e(env)
    {
        for (std::string& s : a)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        for (std::string& s : e)
            envp.push_back(s.data());
        envp.push_back(nullptr);
    }
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;
    std::vector<std::string> a, e;
    std::vector<char*> argv, envp;
};

class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        ExecVectors v(args, env);
        std::vector<char*>& argv = v.argv;
        std::vector<char*>& envp = v.envp;
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_fd_, err_fd_})
            if (fd >= 0)
                close(fd);
    }

    pid_t pid() const { return pid_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

    // Reads its output until a line of standard output holds part (true), or it closed its
    // output or bound passed (false).
    bool wait_for_output(const std::string& part, std::chrono::milliseconds bound = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (out_.find(part) == std::string::npos) {
            if (!read_some(end))
                return out_.find(part) != std::string::npos;
        }
        return true;
    }

    // Reads its output to the end and waits for it to end: its exit status, 128 + the signal
    // that ended it, or -1 when it has not ended within bound (it is then killed).
    int wait_end(std::chrono::milliseconds bound = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (read_some(end)) {
        }
        int status = 0;
        while (!ended_) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                ended_ = true;
                break;
            }
            if (r < 0 || std::chrono::steady_clock::now() > end)
                return -1;
            usleep(5000);
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    void signal(int sig) const
    {
        if (pid_ > 0 && !ended_)
            kill(pid_, sig);
    }
    // Whether it still runs (not ended and not a zombie reaped here).
    bool running()
    {
        if (pid_ <= 0 || ended_)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return !ended_;
    }

private:
    // Reads what is there of either output, waiting up to end; false once both are closed or
    // end has passed.
    bool read_some(std::chrono::steady_clock::time_point end)
    {
        if (out_fd_ < 0 && err_fd_ < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        if (poll(p, 2, static_cast<int>(left)) <= 0)
            return std::chrono::steady_clock::now() < end;
        drain(&out_fd_, p[0].revents, &out_);
        drain(&err_fd_, p[1].revents, &err_);
        return true;
    }
    static void drain(int* fd, short revents, std::string* into)
    {
        if (*fd < 0 || revents == 0)
            return;
        char buffer[4096];
        const ssize_t n = read(*fd, buffer, sizeof buffer);
        if (n > 0) {
            into->append(buffer, static_cast<size_t>(n));
        } else {
            close(*fd);
            *fd = -1;
        }
    }

    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::string out_, err_;
};

struct Outcome {
    int status = -1;      // exit status, 128 + signal, or -1 when it did not end in time
    bool started = false; // the started line appeared (it was then stopped)
    std::string out, err;
};

// Runs args to their end within bound. When started_line is given and appears on standard
// output, the program is stopped with SIGTERM and the outcome says it started.
inline Outcome run_program(const std::vector<std::string>& args,
                           const std::vector<std::string>& env,
                           const std::string& started_line = "",
                           std::chrono::milliseconds bound = 30s)
{
    Program p(args, env);
    Outcome o;
    if (!started_line.empty() && p.wait_for_output(started_line, bound)) {
        o.started = true;
        p.signal(SIGTERM);
    }
    o.status = p.wait_end(bound);
    o.out = p.out();
    o.err = p.err();
    return o;
}

// What a program run on a pseudo-terminal showed there (its output and whatever the terminal
// echoed), its status, and whether echo was off when the answer was typed.
struct TerminalOutcome {
    int status = -1;
    bool prompted = false;
    bool echo_was_off = false;
    std::string seen;
};

// Runs args on a pseudo-terminal (standard input, output and error); when prompt appears, waits
// until the program has turned echo off (as a person would type after the prompt), types answer
// and a line end, and reads to the end, all within bound.
inline TerminalOutcome run_on_terminal(const std::vector<std::string>& args,
                                       const std::vector<std::string>& env,
                                       const std::string& prompt, const std::string& answer,
                                       std::chrono::milliseconds bound = 30s)
{
    ExecVectors v(args, env);
    TerminalOutcome o;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return o;
    if (pid == 0) {
        execve(v.argv[0], v.argv.data(), v.envp.data());
        _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + bound;
    // Reads until part shows (true), or the terminal closes or bound passes (false).
    const auto read_until = [&](const std::string& part) {
        while (o.seen.find(part) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            o.seen.append(buffer, static_cast<size_t>(n));
        }
        return o.seen.find(part) != std::string::npos;
    };
    o.prompted = read_until(prompt);
    if (o.prompted) {
        termios mode{};
        while (tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0 &&
               std::chrono::steady_clock::now() < end)
            usleep(2000);
        o.echo_was_off = (mode.c_lflag & ECHO) == 0;
        const std::string typed = answer + "\n";
        if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
            o.echo_was_off = false;
    }
    read_until("\x04never"); /* to the end */
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end)
        usleep(5000);
    if (reaped == pid) {
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    return o;
}

}  // namespace zyltest
