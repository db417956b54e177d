/*
 * client/zylxmisc.h
 *    The column-definition and entity-mask utilities (public: include/vx_util.h) and the one
 *    internal service of the listings.
 *
 * INTERFACE ROUTINES
 *    VXS_entity_mask_letters  - the letters of the entity part of a flag word
 */
#ifndef CLIENT_ZYLXMISC_H
#define CLIENT_ZYLXMISC_H

#include <stdint.h>

#include "vx_util.h"

/* The letters n, p, s, l, a, A, c, 3, +, M of the bits set in eflags into out (at least 16
   bytes). */
void VXS_entity_mask_letters(uint32_t eflags, char* out);

#endif /* CLIENT_ZYLXMISC_H */
