/*
 * geom/qm_strings.cpp
 *    The case-insensitive comparisons that the shared libraries use.
 *
 * INTERFACE ROUTINES
 *    strcasecmp  - compares two texts without regard to case
 *    strncasecmp - the same for at most n characters
 *
 * NOTES
 *    Same contract as the C library's functions of these names (declared in <strings.h>): the
 *    sign of the difference of the first differing characters after tolower(), compared as
 *    unsigned char. The library exports them, so every deliverable compares names alike.
 */
#include <strings.h>

#include <cctype>
#include <cstddef>

#include "zyl_export.h"

extern "C" {

QMGEOM81_API int strcasecmp(const char* first, const char* second) noexcept
{
    const auto* a = reinterpret_cast<const unsigned char*>(first);
    const auto* b = reinterpret_cast<const unsigned char*>(second);
    for (;; ++a, ++b) {
        int ca = std::tolower(*a);
        int cb = std::tolower(*b);
        if (ca != cb || ca == 0) return ca - cb;
    }
}

QMGEOM81_API int strncasecmp(const char* first, const char* second, size_t n) noexcept
{
    const auto* a = reinterpret_cast<const unsigned char*>(first);
    const auto* b = reinterpret_cast<const unsigned char*>(second);
    for (; n > 0; --n, ++a, ++b) {
        int ca = std::tolower(*a);
        int cb = std::tolower(*b);
        if (ca != cb || ca == 0) return ca - cb;
    }
    return 0;
}

}  // extern "C"
