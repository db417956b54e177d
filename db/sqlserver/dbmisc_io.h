/*
 * db/sqlserver/dbmisc_io.h
 *    DBMS errors of the database layer: the PostgreSQL error of a failed libpq call becomes a
 *    DB_DBMS_ERROR and a result code, and is recorded in the extended error record (VX_ERROR) of
 *    the connection or of a stream.
 *
 * INTERFACE ROUTINES
 *    db_get_dbms_error         - reads the error of a failed libpq call, returns its result code
 *    db_pq_error_to_dbms       - the same from a SQLSTATE, message and detail already read
 *    db_map_pg_sqlstate        - the one table: PostgreSQL SQLSTATE -> (SQLSTATE, native number)
 *    db_map_dbms_to_zyl_error  - (SQLSTATE, native number) -> result code
 *    db_refine_statement_error - the statement-dependent meaning of an error (index, trigger)
 *    db_ctx_set_dbms_error     - records a DBMS error in the connection's VX_ERROR
 *    db_stream_set_dbms_error  - records a DBMS error in a stream's VX_ERROR
 *    db_ctx_append_error_text  - appends "(text)" to the connection's err_msg1
 *    db_stream_copy_ctx_error  - copies the connection's VX_ERROR into a stream's
 *    db_ctx_clear_error        - empties the connection's VX_ERROR
 *    DB_instance_get_xerr, DB_stream_get_xerr, DB_instance_clear_xerr, DB_stream_clear_xerr
 *
 *    Cursor kinds and sessions:
 *    db_resolve_cursor_kind    - the kind a requested kind is served as
 *    db_cursor_set_properties  - the rowset properties of a kind (and the five named sets)
 *    db_open_default_cursor, db_close_default_cursor, db_release_default_cursor
 *    db_open_new_connection, db_get_free_session, db_database_use, db_free_sessions
 *
 *    One-off statements:
 *    db_execute_immediate, db_execute_immediate_str, db_execute_nonquery
 *    (The kinds, properties, session holders and raw commands are the shared cursor's:
 *    db/common/dbansi.h.)
 *
 *    Result columns:
 *    db_describe_select        - VX_COLUMN_DEF, bind width and type of each result column
 *    db_map_pg_type            - the OLE DB description of a PostgreSQL column type
 *    db_map_dbms_to_zyl_type   - the API type of an OLE DB description
 *
 *
 * NOTES
 *    PostgreSQL reports one error per failure with a SQLSTATE. db_map_pg_sqlstate maps it to the
 *    pair (SQLSTATE, native number) that the result-code table of db_map_dbms_to_zyl_error reads,
 *    so the result codes are those of the SQL Server mapping: 42P01 -> (42S02, 208) -> -37, and so
 *    on. A P0001 error raised by one of the instance's procedures carries its 50xxx code in the
 *    DETAIL field, which becomes the native number. The text of a DB_DBMS_ERROR is
 *    "PostgreSQL: <message> (SQLSTATE <state>)", cut to 511 bytes. A failed connect has no error
 *    fields: its SQLSTATE is read from the verbose message text ("FATAL:  28P01: ..."), never from
 *    the translated words of the message.
 *
 *    Sessions: the main session is the connection; the shared session (kind 6) is a further
 *    connection in autocommit mode, made on first use, for work committed on its own; pooled
 *    sessions (kinds 1 and 5) are further connections, each with a transaction of its own from
 *    the moment a cursor takes it to the moment it is given back (then committed). Pooled and
 *    shared sessions wait at most lock_timeout for a lock. A pooled session does not see the
 *    main session's uncommitted rows and would wait on its locks: while the main transaction
 *    holds writes or DDL, kinds 1 and 5 are served on the main session (kind 0).
 *
 *    Rowset properties: every kind's set keeps the rowset across commits (COMMITPRESERVE);
 *    on the main session that is a cursor declared WITH HOLD, on a pooled session a cursor of
 *    the pooled session's own transaction. The row-change and row-update properties make a
 *    rowset whose rows can be written back. The other properties of the sets describe SQL
 *    Server's cursor models; a PostgreSQL cursor reads the snapshot taken when it was opened.
 *
 *    Result columns: PostgreSQL's column types are described as the OLE DB types whose mapping
 *    to API types the layer keeps: int2, int4, float4, float8 and bool as themselves, numeric(p,s)
 *    as NUMERIC(p,s), int8 as NUMERIC(19,0) and oid as NUMERIC(10,0) (both read as doubles),
 *    varchar(n), bpchar(n), name (63) and "char" (1) as strings, uuid as a GUID (38), text,
 *    varchar without a length, json and xml as long strings, bytea as long binary, and date,
 *    time, timestamp and timestamptz as DBTIMESTAMP. Long columns are VX_BLOB_TYPE with size -1.
 *    Nullability is not described: nulls_allowed is 1.
 *
 *    One-off statements run on the main session under the implicit savepoint; modes 1 and 3
 *    commit after success, and a failed commit is the statement's result. A raw command is a
 *    cursor that its caller keeps in a variable (DbCursor*), made and freed here.
 */
#ifndef DB_SQLSERVER_DBMISC_IO_H
#define DB_SQLSERVER_DBMISC_IO_H

#include <libpq-fe.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "db/common/dbansi.h"
#include "db/common/dbmisc_io.h"
#include "db/interface/dbmisc_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DbPqSession;
class DbCursor;

/* DB_DBMS_ERROR, db_get_dbms_error and db_pq_error_to_dbms (db/common/dbmisc_io.h): this
 * library's db_pq_error_to_dbms is defined here; its native numbers are those of
 * db_map_pg_sqlstate, and the code is -51 unless a specific code applies. */

/* Maps a PostgreSQL SQLSTATE to the (SQLSTATE, native number) pair of the result-code table.
 * detail is the error's DETAIL field: for P0001 (raised by the instance's procedures) a number
 * from 50000 on there is the native number. Unmapped states are passed through with native 0. */
void db_map_pg_sqlstate(const char* pg_sqlstate, const char* detail, char ss_state[6],
                        int32_t* native);

/* The result code of a failed statement whose error means one thing for one kind of statement
 * and another for another kind (an index name in use, a trigger or function missing at its
 * drop): rec->native is replaced and the code mapped again; other errors keep code. */
int db_refine_statement_error(const char* statement, int code, DB_DBMS_ERROR* rec);

/* Result code of one error: the table of SQLSTATE and native number. For -51 and -42 the native
 * number (or, when it is 0, the SQLSTATE read as a decimal number) is stored in rec. */
int db_map_dbms_to_zyl_error(const char* sqlstate, int32_t native, DB_DBMS_ERROR* rec);

void db_ctx_set_dbms_error(DB_CONTEXT* ctx, DB_DBMS_ERROR rec);
void db_stream_set_dbms_error(DB_STREAM* stream, DB_DBMS_ERROR rec);
/* Records rec in the stream when one is given, else in the connection. */
void db_set_dbms_error(DB_CONTEXT* ctx, DB_STREAM* stream, const DB_DBMS_ERROR& rec);
/* Appends "(text)" to err_msg1, cut at the field's end; 0. */
int db_ctx_append_error_text(DB_CONTEXT* ctx, const char* text);
void db_stream_copy_ctx_error(DB_CONTEXT* ctx, DB_STREAM* stream);
void db_ctx_clear_error(DB_CONTEXT* ctx);

/* ---- cursor kinds, rowset properties and sessions ---- */

void db_resolve_cursor_kind(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t* kind);
/* Sets the properties of kind on props; 0. */
int db_cursor_set_properties(DB_CONTEXT* ctx, DB_STREAM* stream, DbRowsetProperties* props,
                             int32_t kind);
int db_cursor_set_default_server_cursor(DB_CONTEXT* ctx, DB_STREAM* stream,
                                        DbRowsetProperties* props);
int db_cursor_set_default(DB_CONTEXT* ctx, DB_STREAM* stream, DbRowsetProperties* props);
int db_cursor_set_dynamic_read_only(DB_CONTEXT* ctx, DB_STREAM* stream,
                                    DbRowsetProperties* props);
int db_cursor_set_static_read_only(DB_CONTEXT* ctx, DB_STREAM* stream,
                                   DbRowsetProperties* props);
int db_cursor_set_server_prepare_cursor(DB_CONTEXT* ctx, DB_STREAM* stream,
                                        DbRowsetProperties* props);

/* A holder for a cursor of kind 1 or 5 (pooled 1) or 6 (pooled 0). 0 or the mapped code. */
int db_open_default_cursor(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t pooled,
                           DB_SESSION** holder);
/* Connects session as one more session of the connection (shared 1: the shared session,
 * else a pooled one). 0 or the mapped code, recorded in the stream or the connection. */
int db_open_new_connection(DB_CONTEXT* ctx, DB_STREAM* stream, DbPqSession* session,
                           int32_t shared);
int db_get_free_session(DB_CONTEXT* ctx, DB_SESSION** entry);
/* Gives a holder back: a pool entry's transaction is committed and the entry freed; a
 * shared-session holder is freed. The caller's reference is cleared. 0 or the mapped code of
 * a failed commit (recorded in the connection). */
/* Gives the holder back; a pooled session's transaction is committed (only sent, when the
 * cursor's statements only read: reads_only). */
int db_close_default_cursor(DB_CONTEXT* ctx, DB_STREAM* stream, DB_SESSION** holder,
                            bool reads_only = false);
int db_release_default_cursor(DB_CONTEXT* ctx, DB_SESSION* entry);
/* Makes name the session's database: the instance's own database is the only one, so another
 * name is -162 and the same name does nothing. session null: the main session. */
int db_database_use(DB_CONTEXT* ctx, DbPqSession* session, const char* name);
void db_free_sessions(DB_CONTEXT* ctx);

/* ---- one-off statements ---- */

/* Execution modes 1 and 3 commit after a successful statement; 2 does not. */
int db_execute_immediate(DB_CONTEXT* ctx, const char* statement, int32_t report, int32_t mode);
int db_execute_immediate_str(DB_CONTEXT* ctx, const char* statement, int32_t report,
                             int32_t mode);
int db_execute_nonquery(DB_CONTEXT* ctx, const char* statement, int32_t report, int32_t mode);

/* ---- result columns of prepared statements ---- */

/* OLE DB type codes that describe result columns. */
#define DBTYPE_I2 2
#define DBTYPE_I4 3
#define DBTYPE_R4 4
#define DBTYPE_R8 5
#define DBTYPE_BOOL 11
#define DBTYPE_GUID 72
#define DBTYPE_BYTES 128
#define DBTYPE_STR 129
#define DBTYPE_WSTR 130
#define DBTYPE_NUMERIC 131
#define DBTYPE_DBTIMESTAMP 135
#define DBCOLUMNFLAGS_ISNULLABLE 0x20
#define DBCOLUMNFLAGS_ISLONG 0x80

/* Describes the result columns of a prepared statement's description: new arrays of count
 * definitions, bind widths and OLE DB type codes, owned by the caller (free). 0; -112 without
 * columns; -55 for a column whose type cannot be mapped (the arrays are then freed); -12. */
int db_describe_select(DB_CONTEXT* ctx, DB_STREAM* stream, const PGresult* description,
                       int16_t* count, VX_COLUMN_DEF** defs, int32_t** widths, int32_t** types);
/* The API description of one column from its OLE DB type, size, precision, scale and flags. */
int db_map_dbms_to_zyl_type(const char* name, uint16_t type, int32_t size, uint8_t precision,
                            uint8_t scale, uint32_t flags, VX_COLUMN_DEF* def, int32_t* width,
                            int32_t* bind_type);
/* The OLE DB description of a PostgreSQL column type and type modifier; false for a type the
 * layer does not read. */
bool db_map_pg_type(Oid type, int typmod, uint16_t* oledb_type, int32_t* size, uint8_t* precision,
                    uint8_t* scale, uint32_t* flags);

/* Runs body; running out of memory (std::bad_alloc, or the layer's exception text) becomes
 * VX_OUT_OF_SVMEM (-12); any other exception passes on. The exported functions that may
 * allocate run their work in it, so no exception leaves the library. */

template <class F>
int db_guard(F&& body)
{
    return db_memory_guard(std::forward<F>(body));
}

/* Debug output of the database layer: VXS_print_debug on standard error (ZYLVERBOSE). */
void db_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif /* DB_SQLSERVER_DBMISC_IO_H */
