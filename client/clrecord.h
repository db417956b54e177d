/*
 * client/clrecord.h
 *    The frame the client's info-record getters share.
 *
 * INTERFACE ROUTINES
 *    clrecord_get - the record's check, then -65 for a null output, then the copy
 */
#ifndef CLIENT_CLRECORD_H
#define CLIENT_CLRECORD_H

#include <cstdint>

#include "vx_codes.h"

/* checked: the record's own check (connection and tag); get(out) copies the field. */
template <typename Out, typename Get>
int32_t clrecord_get(int32_t checked, Out* out, Get get)
{
    if (checked != 0)
        return checked;
    if (out == nullptr)
        return VX_INVALID_POINTER;
    get(out);
    return 0;
}

#endif /* CLIENT_CLRECORD_H */
