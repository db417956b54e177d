/*
 * server/svr_entrypts.h
 *    The command loop and the command entry points: a command code read from the client
 *    channel selects one of 218 entry points, which reads the command's arguments, calls its
 *    worker and writes the return code and the results.
 *
 * INTERFACE ROUTINES
 *    S_command_loop      - serve commands until the server ends; returns the exit status
 *    S_read_command      - the next command code
 *    S_write_return_code - a return code (a broken client ends the server with status 2)
 *    svr_reply           - the return code written and returned
 *    svr_read_string_argument, svr_read_checked_names - string arguments, names checked
 *    svr_read_long_argument - a long argument (a failed read answered as S_argument_failed)
 *    svr_reply_list      - a list reply: code, count, list
 *    svr_check_coordref_text - a received reference's text built once before it is stored
 *    SV_entry_point      - the entry point of a code, or null while it has none
 *    SV_shutdown         - command 23 and the common end of the loop
 *    S_argument_failed   - the answer to a failed argument read
 *    SV_<command>        - the entry points of commands 0 to 2, 20 to 23, 44 to 48 (the layer
 *                          commands are in svr_entrypts_layer, the table commands in svr_table,
 *                          the query commands in svr_sql and svr_fetch)
 *
 * NOTES
 *    A code without an entry point yet is served as an unrecognised code: the message, the
 *    open transaction rolled back, the server ended with status 0.
 *    A broken channel while an argument is read ends the server as a failed command read does
 *    (roll back, close, status 0): nothing more can be read from it.
 */
#ifndef SERVER_SVR_ENTRYPTS_H
#define SERVER_SVR_ENTRYPTS_H

#include <stdint.h>

#include "comm/chanl_io.h"
#include "server/svr_main.h"

typedef int32_t (*SV_ENTRY_POINT)(SVR_CONNECTION* conn);

int32_t S_command_loop(SVR_CONNECTION* conn);
/* 0 with the code, -1 when the read fails. */
int32_t S_read_command(SVR_CONNECTION* conn, int32_t* code);
/* 0 when written; -10 when not (a broken connection also marks the server's end, status 2). */
int32_t S_write_return_code(SVR_CONNECTION* conn, int32_t code);
/* Writes code as the return code and returns it (whatever the write gave). */
int32_t svr_reply(SVR_CONNECTION* conn, int32_t code);
SV_ENTRY_POINT SV_entry_point(int32_t code);
/* A failed argument read: a value that could not be allocated (and was passed over) is
   answered -12; any other failure broke the channel, which ends the server as a lost client
   (-10, nothing answered). */
int32_t S_argument_failed(SVR_CONNECTION* conn, int32_t rc);
int32_t SV_shutdown(SVR_CONNECTION* conn);
int32_t svr_read_long_argument(SVR_CONNECTION* conn, int32_t* value);
/* A string argument into buffer of size bytes, always terminated (a failed read answered as
   S_argument_failed). */
int32_t svr_read_string_argument(SVR_CONNECTION* conn, char* buffer, int32_t size);

/* A table name and a column name of a command, read as two string arguments. */
struct SVR_NAMES {
    char table[160] = "";
    char column[32] = "";
};
/* Reads both names (the read's code returned) and sets *checked to -322 when either may not
   stand in SQL text (an empty column passes when empty_column_ok), else 0. */
int32_t svr_read_checked_names(SVR_CONNECTION* conn, SVR_NAMES* names, int32_t* checked,
                               bool empty_column_ok);
/* -322 for a name that may not stand in SQL text; an empty name passes when empty_ok. */
int32_t svr_check_name(SVR_CONNECTION* conn, const char* name, bool empty_ok);

struct COORDREF;
/* The text of a received reference (layer, spatial reference, raster column) built once on a
   reference of its own before anything stores it: every reader rebuilds the stored text, so
   one that cannot be built (a text naming a file among them, refused unopened) would fail them
   all. 0 for a null reference or an empty text; -143 (the geometry library's code, mapped) or
   -12. The reference keeps its text. */
int32_t svr_check_coordref_text(const COORDREF* ref);

/* The reply of a list command: the code and, after 0, the count and (above 0) what write_list
   puts on the channel (0 or its failure). A failed write is answered -10 once more. */
template <typename WriteList>
int32_t svr_reply_list(SVR_CONNECTION* conn, int32_t rc, int32_t count, WriteList write_list)
{
    int32_t sent = S_write_return_code(conn, rc);
    if (rc == 0 && sent == 0) {
        sent = CH_write_long(conn->channel, count);
        if (sent == 0 && count > 0)
            sent = write_list(conn->channel);
        if (sent != 0)
            S_write_return_code(conn, -10);
    }
    return rc != 0 ? rc : sent == 0 ? 0 : -10;
}

int32_t SV_get_connection_error(SVR_CONNECTION* conn);
int32_t SV_get_connection_error_string(SVR_CONNECTION* conn);
int32_t SV_getstream_error(SVR_CONNECTION* conn);
int32_t SV_begin_transaction(SVR_CONNECTION* conn);
int32_t SV_commit_transaction(SVR_CONNECTION* conn);
int32_t SV_rollback_transaction(SVR_CONNECTION* conn);
int32_t SV_create_stream(SVR_CONNECTION* conn);
int32_t SV_delete_stream(SVR_CONNECTION* conn);
int32_t SV_close_stream(SVR_CONNECTION* conn);
int32_t SV_set_stream_spec(SVR_CONNECTION* conn);
int32_t SV_get_stream_spec(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_ENTRYPTS_H */
