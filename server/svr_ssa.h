/*
 * server/svr_ssa.h
 *    Server-side plug-ins: a library named by the client, loaded from the "ssa" directory of
 *    the home directory, called through seven entry points for one stream; its loop-back
 *    connection, whose commands a thread of its own serves; commands 126 to 128.
 *
 * INTERFACE ROUTINES
 *    svr_ssa_check_name       - a library name the server accepts (a plain file name)
 *    svr_ssa_library_path     - ZYLHOME/ssa/<name>.so, checked (place, owners, permissions)
 *    S_ssa_load_library, S_ssa_load_entry_points, S_ssa_unload_library
 *    S_ssa_invoke             - load (or reuse), loop-back and thread, SSA_init, SSA_describe
 *    S_ssa_exec, S_ssa_fetch  - a row handed to the plug-in / asked of it
 *    S_ssa_stream_closing     - SSA_close and the description at close (0) or free (1)
 *    S_ssa_invoked, S_ssa_kind - whether a plug-in works on the stream, and its kind
 *    S_ssa_put_row_coordrefs  - the shape flags and references of a plug-in row, into the buffer
 *    S_ssa_write_row_coordrefs - the same on the channel, before an out-of-band row
 *    S_ssa_execute_row, S_ssa_execute_buffer - written rows handed to a plug-in
 *    svr_ssa_update_row       - an update's row turned by the plug-in into the row it writes
 *    SV_stream_invoke_ssa, SV_stream_set_ssa_filter, SV_ssa_execute - commands 126, 127, 128
 *
 * NOTES
 *    Loading: only a plain file name (letters, digits, "_", "-", "."; no leading "."; at most
 *    64 characters) is accepted; ".so" is appended unless the name ends in it. The resolved
 *    file must lie in the resolved "ssa" directory, and neither may be writable by group or
 *    others nor owned by an account other than root, the server's own and the home
 *    directory's owner. dlopen gets the absolute path, RTLD_NOW | RTLD_LOCAL. Refusals answer
 *    -183 with nothing loaded.
 *
 *    Threads: the plug-in thread serves the loop-back connection from a snapshot of the owning
 *    connection record (sharing its database context); it runs commands only while the owning
 *    thread is inside a plug-in call (the loop-back's gate, client/clssa.h), or for the
 *    unloading's command 23. Unloading calls SSA_close, frees the loop-back (command 23),
 *    joins the thread, and only then closes the library; the plug-in part, which holds the
 *    thread's record, goes last.
 *
 *    Command 126 reads every description before any input: a type outside 1 to 8, a negative
 *    size or count cannot be read past, so the connection ends as after a failed read. A blob
 *    input above MAXBLOBSIZE is read and dropped and answered -80. Value buffers, entity flags
 *    and shape values are made before the reply, so their failure is the reply (-12).
 *    Command 128 on a stream without a plug-in answers -128.
 */
#ifndef SERVER_SVR_SSA_H
#define SERVER_SVR_SSA_H

#include <stdint.h>

#include "server/svr_buf.h"
#include "zyl_ssa.h"

#define SVR_SSA_NAME_MAX 64
#define SVR_SSA_PATH_SIZE 512

/* 0 for a name the server takes, -183 otherwise. */
int32_t svr_ssa_check_name(const char* name);
/* The checked absolute path of the library name in home's ssa directory into path (size
   bytes): 0, or -183 with the reason in message (512 bytes). */
int32_t svr_ssa_library_path(const char* home, const char* name, char* path, size_t size,
                             char* message);

int32_t S_ssa_load_library(SVR_STREAM* stream, const char* path);
int32_t S_ssa_load_entry_points(SVR_STREAM* stream);
int32_t S_ssa_unload_library(SVR_STREAM* stream);
int32_t S_ssa_invoke(SVR_CONNECTION* conn, SVR_STREAM* stream, int32_t count,
                     VX_INPUT_DESC* descs, void** values, const char* path, COORDREF* output);
int32_t S_ssa_exec(SVR_STREAM* stream, int32_t end_of_input);
int32_t S_ssa_fetch(SVR_STREAM* stream);
/* At close (free 0) or free (1) of a stream with a plug-in: 0 or the plug-in's answer. */
int32_t S_ssa_stream_closing(SVR_STREAM* stream, int32_t free_stream);
int32_t S_ssa_invoked(const SVR_STREAM* stream);
int16_t S_ssa_kind(const SVR_STREAM* stream);
/* The next row of a query stream filtered by its plug-in into the column set: 0, -4, code. */
int32_t S_ssa_filter_next(SVR_STREAM* stream, int32_t (*fetch_db)(SVR_STREAM*));
/* Forgets the filter's progress (a new execution). */
void S_ssa_reset_filter(SVR_STREAM* stream);
int32_t S_ssa_put_row_coordrefs(SVR_STREAM* stream, int32_t threshold_switch);
int32_t S_ssa_write_row_coordrefs(CHANLSYS* channel, SVR_STREAM* stream);
/* The row in hand of an update handed to the plug-in and its one output row fetched into it:
   0 a row came; -4 none (with note_no_row the stream's error record gets -188 and the plug-in's
   text all the same); -12; -188. */
int32_t svr_ssa_update_row(SVR_STREAM* stream, int32_t note_no_row);
int32_t S_ssa_execute_row(CHANLSYS* channel, SVR_STREAM* stream);
int32_t S_ssa_execute_buffer(CHANLSYS* channel, SVR_STREAM* stream, int32_t final);

int32_t SV_stream_invoke_ssa(SVR_CONNECTION* conn);
int32_t SV_stream_set_ssa_filter(SVR_CONNECTION* conn);
int32_t SV_ssa_execute(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_SSA_H */
