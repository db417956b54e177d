/*
 * bench/bench_pq.h
 *    The values of libpq's binary results as the plain libpq peers of the database benchmarks
 *    read them: a network-order int4 and float8, decoded in place with no type check, the least
 *    a libpq loop can do per value.
 */
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace zylbench {

inline int32_t be32(const char* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(ntohl(v));
}

inline double be_double(const char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

} // namespace zylbench
