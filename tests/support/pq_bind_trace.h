/*
 * tests/support/pq_bind_trace.h
 *    The executions of kept statements on libpq connections, read off libpq's trace: how many
 *    Binds of statements named with two prefixes (a query's first-batch form and its DECLARE,
 *    say) went out since the last look.
 */
#pragma once

#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zyltest {

class PqBindTrace {
public:
    /* traces conns (null ones left out) until destroyed */
    explicit PqBindTrace(const std::vector<PGconn*>& conns) : file_(std::tmpfile())
    {
        for (PGconn* c : conns)
            if (c != nullptr && file_ != nullptr) {
                PQtrace(c, file_);
                PQsetTraceFlags(c, PQTRACE_SUPPRESS_TIMESTAMPS);
                conns_.push_back(c);
            }
    }
    ~PqBindTrace()
    {
        for (PGconn* c : conns_)
            PQuntrace(c);
        if (file_ != nullptr)
            std::fclose(file_);
    }
    PqBindTrace(const PqBindTrace&) = delete;
    PqBindTrace& operator=(const PqBindTrace&) = delete;
    size_t connections() const { return conns_.size(); }
    /* The Binds of statements named first... and second... since the last call. */
    std::pair<int, int> binds(const char* first, const char* second)
    {
        std::pair<int, int> n{0, 0};
        if (file_ == nullptr)
            return n;
        const std::string a = std::string("Bind\t \"\" \"") + first;
        const std::string b = std::string("Bind\t \"\" \"") + second;
        std::fflush(file_);
        std::fseek(file_, read_, SEEK_SET);
        char line[4096];
        while (std::fgets(line, sizeof line, file_) != nullptr) {
            n.first += std::strstr(line, a.c_str()) != nullptr;
            n.second += std::strstr(line, b.c_str()) != nullptr;
        }
        read_ = std::ftell(file_);
        return n;
    }

private:
    FILE* file_;
    long read_ = 0;
    std::vector<PGconn*> conns_;
};

}  // namespace zyltest
