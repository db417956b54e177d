/*
 * client/clreginfo.h
 *    What the registration commands share with the registration-information object.
 *
 * INTERFACE ROUTINES
 *    clreginfo_initialize - a record set up as VX_reginfo_create leaves it
 *    clreginfo_is_live    - whether a record carries the live tag
 *    clreginfo_restamp    - puts the live tag back after a record was read from a server
 *    clregistration_read_list - a list reply after its code (clregistration.cpp)
 */
#ifndef CLIENT_CLREGINFO_H
#define CLIENT_CLREGINFO_H

#include "comm/chanl_io.h"
#include "vx_registration.h"

void clreginfo_initialize(REGISTRATION* registration);
bool clreginfo_is_live(const REGISTRATION* registration);
void clreginfo_restamp(REGISTRATION* registration);

/* The count and the list form of a registration-list reply into one block of handles and
   records (*list and *count untouched for a count of 0). 0; -10 for a failed read, a count
   out of bounds or a list form that disagrees with it; -13 when the block cannot be had (the
   records are read past). */
int32_t clregistration_read_list(CHANLSYS* channel, VX_REGINFO** list, int32_t* count);

#endif /* CLIENT_CLREGINFO_H */
