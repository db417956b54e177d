/*
 * server/svr_stream_state.h
 *    The states of a server stream: the state it reads and writes at and, for difference
 *    queries, the state it compares with; the worker of command 119 and the checks, refreshes
 *    and automatic locks around each use.
 *
 * INTERFACE ROUTINES
 *    S_stream_set_state          - set both slots and the difference type (command 119)
 *    S_stream_check_write_state  - before a stream writes to a multiversioned table
 *    S_stream_refresh_states     - reload the slots when the states changed
 *    S_stream_lock_states        - resolve DEFAULT-following slots, take the automatic locks
 *    S_stream_unlock_states      - release them
 *    S_stream_clear_state_slots  - free both slots' lineages and bitmap, release the locks
 *    S_stream_follow_default     - both slots follow the DEFAULT version (a new stream),
 *                                  read at their first use
 *    S_stream_resolve_default    - read the DEFAULT version's state into slots that follow it
 *
 * NOTES
 *    A state id of -2 stands for the current state of the DEFAULT version and is replaced by
 *    it whenever the record is loaded. Refresh modes: 1 follows the DEFAULT version and must be
 *    loaded, 0 follows it and is loaded, 2 an explicit state, loaded.
 *    Codes: -25 no access (or a closed state for writing), -187 a write without a state, -191
 *    a state locked in a conflicting mode by another connection.
 */
#ifndef SERVER_SVR_STREAM_STATE_H
#define SERVER_SVR_STREAM_STATE_H

#include <stdint.h>

#include "server/svr_buf.h"

#define SVR_DEFAULT_STATE (-2)

int32_t S_stream_set_state(SVR_STREAM* stream, int32_t state_id, int32_t difference_id,
                           int32_t difference_type);
int32_t S_stream_check_write_state(SVR_STREAM* stream);
int32_t S_stream_refresh_states(SVR_STREAM* stream);
int32_t S_stream_lock_states(SVR_STREAM* stream);
void S_stream_unlock_states(SVR_STREAM* stream);
void S_stream_clear_state_slots(SVR_STREAM* stream);
void S_stream_follow_default(SVR_STREAM* stream);
void S_stream_resolve_default(SVR_STREAM* stream);

#endif /* SERVER_SVR_STREAM_STATE_H */
