/*
 * tests/db/oracle/ora_hex.h
 *    Bytes in lower-case hex, as PostgreSQL's encode(..., 'hex') shows them, for the tests
 *    that compare what a writer packs with what the server stores.
 */
#pragma once

#include <string>

namespace oratest {

inline std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace oratest
