/*
 * client/clversion.h
 *    What the state and version commands share with the state- and version-information
 *    objects, and the test hook of their list allocations.
 *
 * INTERFACE ROUTINES
 *    clstateinfo_initialize, clstateinfo_is_live, clstateinfo_restamp - state records
 *    clversioninfo_initialize, clversioninfo_is_live, clversioninfo_restamp - version records
 *    clversion_alloc_allowed  - false while the hook has failures left
 *    clversion_list_alloc     - a list block (VXS_buffer_alloc), failing while the hook says so
 *    VXS_list_alloc_fail      - the hook: the next n list blocks cannot be had
 */
#ifndef CLIENT_CLVERSION_H
#define CLIENT_CLVERSION_H

#include <stdint.h>

#include "vx_version.h"
#include "zyl_export.h"

void clstateinfo_initialize(STATE* state);
bool clstateinfo_is_live(const STATE* state);
void clstateinfo_restamp(STATE* state);
/* Bytes of a lineage buffer: its leading count and the bytes it announces (0 for none). */
uint32_t clstateinfo_lineage_size(const uint8_t* lineage);

void clversioninfo_initialize(VERSION* version);
bool clversioninfo_is_live(const VERSION* version);
void clversioninfo_restamp(VERSION* version);

/* false while the hook has failures left (one is used up). */
bool clversion_alloc_allowed();
/* A zeroed block of size bytes, or null (also while the hook has failures left). */
void* clversion_list_alloc(uint32_t size);

ZYL_BEGIN_DECLS
/* Test hook: the next count list blocks of the state, version and lock-list replies cannot be
   had (the replies are then read past and answered -13). */
ZYL81_API void VXS_list_alloc_fail(int32_t count);
ZYL_END_DECLS

#endif /* CLIENT_CLVERSION_H */
