/*
 * client/clssa.h
 *    The client side of server-side plug-ins: the loop-back connection that the server makes
 *    for a plug-in stream, with the gate that lets its commands through only while the plug-in
 *    runs inside one of its entry points, and the two calls that put a plug-in to work.
 *
 * INTERFACE ROUTINES
 *    VXS_ssa_connection_create - the loop-back connection (server side of a plug-in stream)
 *    VXS_ssa_gate_open         - the owning thread enters a plug-in call: other threads pass
 *    VXS_ssa_gate_close        - it left the call: waits for the calls under way, then shuts
 *    clnt_ssa_gate_enter       - a call's entry step on a loop-back connection (0 or -10)
 *    clnt_ssa_gate_leave       - its exit step
 *    clnt_ssa_gate_free        - the gate goes with its connection record
 *    VX_stream_invoke_ssa, VX_stream_set_ssa_filter (public, vx_stream.h)
 *
 * NOTES
 *    The thread that made the loop-back connection (the owning server thread) always passes
 *    the gate; it is the one that frees the connection. Any other thread passes only while the
 *    gate is open: a call from a plug-in's own thread after its entry point returned answers
 *    -10 and sends nothing, so no command runs beside the owner and no lock is held while the
 *    owner unloads the plug-in. Closing waits for the calls that passed to end, so the two
 *    server threads never run commands at the same time.
 *    The gate is entered under the connection list's lock right after the handle was found on
 *    the list, so a freed record is never reached through it.
 */
#ifndef CLIENT_CLSSA_H
#define CLIENT_CLSSA_H

#include <stdint.h>

#include "vx_connection.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct CLNT_SSA_GATE;

ZYL_BEGIN_DECLS

/* -65 null error record or handle pointer; -13 no memory or channel; the list's code. On a
   failure the code is in *error and *connection is null. */
ZYL81_API int32_t VXS_ssa_connection_create(VX_CONNECTION* connection, VX_ERROR* error,
                                            VX_RELEASE release, int32_t max_blob_size);
ZYL81_API void VXS_ssa_gate_open(VX_CONNECTION connection);
ZYL81_API void VXS_ssa_gate_close(VX_CONNECTION connection);

ZYL_END_DECLS

int32_t clnt_ssa_gate_enter(struct CLNT_SSA_GATE* gate);
void clnt_ssa_gate_leave(struct CLNT_SSA_GATE* gate);
void clnt_ssa_gate_free(struct CLNT_SSA_GATE* gate);

#endif /* CLIENT_CLSSA_H */
