/*
 * client/cllocator.h
 *    What the locator calls share with the locator record.
 *
 * INTERFACE ROUTINES
 *    cllocator_is_valid   - the record carries its tag
 *    cllocator_initialize - a new record (tag, no properties)
 *    cllocator_check      - the content rule of a record to be stored
 */
#ifndef CLIENT_CLLOCATOR_H
#define CLIENT_CLLOCATOR_H

#include <cstdint>

#include "zyl_records.h"

bool cllocator_is_valid(const VX_LOCATORINFO* locator);
void cllocator_initialize(VX_LOCATORINFO* locator);
/* -274 no name, -273 no category, -277 a type other than 0 to 2, -66 a property that may not
   be stored. */
int32_t cllocator_check(const VX_LOCATORINFO* locator);

#endif /* CLIENT_CLLOCATOR_H */
