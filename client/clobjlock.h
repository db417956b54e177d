/*
 * client/clobjlock.h
 *    What the object-lock calls share with the object-lock record.
 *
 * INTERFACE ROUTINES
 *    clobjlock_initialize - a record in its initial state (application 1, mode 99)
 *    clobjlock_is_valid   - the record carries its tag
 */
#ifndef CLIENT_CLOBJLOCK_H
#define CLIENT_CLOBJLOCK_H

#include "zyl_records.h"

void clobjlock_initialize(VX_OBJECTLOCKINFO* lock);
bool clobjlock_is_valid(const VX_OBJECTLOCKINFO* lock);

#endif /* CLIENT_CLOBJLOCK_H */
