/*
 * client/cllist.h
 *    What the catalogue list replies share (spatial references, metadata, locators, object
 *    locks): the bound on a count the server sends, and the read past a list whose room
 *    could not be had.
 *
 * INTERFACE ROUTINES
 *    cllist_count_ok - a count a list may announce
 *    cllist_drop     - reads a list of records into one scratch record after another
 *
 * NOTES
 *    A count below 0 or above CLLOG_MAX_LIST_COUNT is a broken reply (-10); a list that
 *    cannot be held is read and dropped (-13 then), so the next reply is read in step. The
 *    test hook VXS_list_alloc_fail (clversion.h) makes the next list blocks fail.
 */
#ifndef CLIENT_CLLIST_H
#define CLIENT_CLLIST_H

#include <cstdint>

#include "client/cllog.h"
#include "client/clversion.h"
#include "comm/chanl_io.h"
#include "vx_codes.h"

inline bool cllist_count_ok(int32_t count)
{
    return count >= 0 && count <= CLLOG_MAX_LIST_COUNT;
}

/* The list form of count records: its own count, then (native) the records one by one, each
   read with read(channel, &scratch) and handed to release(&scratch). An XDR list travels as
   one record, which the read of its count skips whole. 0 or -10. */
template <class Rec, class Read, class Release>
int32_t cllist_drop(CHANLSYS* ch, int32_t count, Read read, Release release)
{
    int32_t own = 0;
    if (CH_read_long(ch, &own) != 0 || own != count)
        return VX_NETWORK_IO_ERROR;
    if (CH_is_xdr_type(ch))
        return 0;
    for (int32_t i = 0; i < count; ++i) {
        Rec scratch{};
        const int32_t rc = read(ch, &scratch);
        release(&scratch);
        if (rc != 0)
            return VX_NETWORK_IO_ERROR;
    }
    return 0;
}

#endif /* CLIENT_CLLIST_H */
