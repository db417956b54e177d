/*
 * client/cllog.h
 *    What the client's logfile calls share with their tests.
 *
 * INTERFACE ROUTINES
 *    cllog_fail_next_list_allocation - the next logfile list's allocation fails (tests)
 *
 * NOTES
 *    The list replies of commands 152 and 153 are bounded before anything is allocated: a
 *    count below 0 or above CLLOG_MAX_LIST_COUNT is a broken reply (-10); a list whose room
 *    cannot be had is read and dropped (-13), so the channel stays in step.
 */
#ifndef CLIENT_CLLOG_H
#define CLIENT_CLLOG_H

#include <cstdint>

constexpr int32_t CLLOG_MAX_LIST_COUNT = 1000000;

/* Makes the next allocation of a logfile list fail as if memory had run out. */
void cllog_fail_next_list_allocation(void);

#endif /* CLIENT_CLLOG_H */
