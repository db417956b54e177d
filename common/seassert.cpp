/*
 * common/seassert.cpp
 *    The assertion stop: report a failed condition and end the process.
 *
 * INTERFACE ROUTINES
 *    _VX_Assert  - flushes all output, reports the condition and its line, aborts
 */
#include "common/seassert.h"

#include <cstdio>
#include <cstdlib>

void _VX_Assert(const char* condition, unsigned int line)
{
    std::fflush(nullptr);
    std::fprintf(stderr, "\n\nAssertion failed: %s line: %u\n\n", condition ? condition : "", line);
    std::fflush(stderr);
    std::abort();
}
