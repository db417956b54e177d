/*
 * common/prime.cpp
 *    Slot counts of the hash file (htopen): the first table prime not below a wanted size.
 *
 * INTERFACE ROUTINES
 *    prime   - the slot count for n expected records
 *
 * NOTES
 *    The table holds, for each of the bases 100; 1100 to 100100 in steps of 1000; 155100; 201100;
 *    250100; 300100 to 1000100 in steps of 100000; 1500100 to 3000100 in steps of 500000 and
 *    3210100, the smallest prime above it: 117 primes, computed at compile time.
 */
#include "common/prime.h"

#include <algorithm>
#include <array>

namespace {

constexpr int prime_count = 117;

constexpr bool is_prime(int64_t n)
{
    if (n < 2) {
        return false;
    }
    for (int64_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}

constexpr int64_t next_prime_above(int64_t base)
{
    int64_t n = base + 1;
    while (!is_prime(n)) {
        ++n;
    }
    return n;
}

constexpr std::array<int64_t, prime_count> make_primes()
{
    std::array<int64_t, prime_count> primes{};
    int i = 0;
    primes[i++] = next_prime_above(100);
    for (int64_t b = 1100; b <= 100100; b += 1000) {
        primes[i++] = next_prime_above(b);
    }
    for (int64_t b : {155100, 201100, 250100}) {
        primes[i++] = next_prime_above(b);
    }
    for (int64_t b = 300100; b <= 1000100; b += 100000) {
        primes[i++] = next_prime_above(b);
    }
    for (int64_t b = 1500100; b <= 3000100; b += 500000) {
        primes[i++] = next_prime_above(b);
    }
    primes[i++] = next_prime_above(3210100);
    return primes;
}

constexpr std::array<int64_t, prime_count> primes = make_primes();
static_assert(primes[0] == 101 && primes[1] == 1103 && primes[2] == 2111);
static_assert(primes[prime_count - 1] == 3210101);

}  // namespace

int64_t prime(int64_t n)
{
    const auto* p = std::lower_bound(primes.begin(), primes.end(), n);
    if (p != primes.end()) {
        return *p;
    }
    for (int64_t q : primes) {
        if (q * q >= n) {
            return q * q;
        }
    }
    return primes.back() * primes.back();
}
