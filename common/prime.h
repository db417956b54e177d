/*
 * common/prime.h
 *    Slot counts of the hash file: the first table prime not below a wanted size.
 *
 * INTERFACE ROUTINES
 *    prime   - the slot count for n expected records
 */
#ifndef COMMON_PRIME_H
#define COMMON_PRIME_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

// The first of the 117 table primes (101, 1103, 2111, ..., 3210101) that is not below n; above the
// last prime, the first square of a table prime not below n; beyond all squares, the square of
// the last prime.
int64_t prime(int64_t n);

ZYL_END_DECLS

#endif /* COMMON_PRIME_H */
