/*
 * db/sqlserver/dbansi.h
 *    This library's part of the cursor (db/common/dbansi.h): the calls the shared DbCursor asks
 *    of the library, on this library's context, and the connection's code-page conversion
 *    buffers.
 *
 * INTERFACE ROUTINES
 *    db_cursor_take_session, db_cursor_give_session, db_cursor_use_database, db_ctx_codepage,
 *    db_ctx_kept_descriptions, db_ctx_add_cursor, db_ctx_remove_cursor,
 *    db_forget_kept_statements, db_detach_cursors - the cursor on this library's context
 *    db_tonative_copy, db_tocpg_inplace, db_grow_conversion_buffer, db_free_conversion_buffers
 *
 * NOTES
 *    A cursor is served on the session its kind chooses (dbmisc_io.h): the main session, a
 *    pooled session or the shared session; its failures go to the stream's or the
 *    connection's VX_ERROR (db_set_dbms_error), its result columns are described as OLE DB
 *    types (db_describe_select), and its strings are converted through the slots of the
 *    context's conversion buffers.
 */
#ifndef DB_SQLSERVER_DBANSI_H
#define DB_SQLSERVER_DBANSI_H

#include <cstdint>

#include "db/common/dbansi.h"
#include "db/sqlserver/dbmisc_io.h"

struct DB_CONTEXT;

/* ---- conversion buffers ---- */

/* Makes slot n at least size bytes; throws "VX_OUT_OF_SVMEM". */
void db_grow_conversion_buffer(DB_CONTEXT* ctx, int32_t slot, int32_t size);
void db_free_conversion_buffers(DB_CONTEXT* ctx);

/* Detaches every cursor still open on the context (before the context is freed). */
void db_detach_cursors(DB_CONTEXT* ctx);

#endif /* DB_SQLSERVER_DBANSI_H */
