/*
 * server/svr_insert_int.h
 *    What the write workers of svr_insert share: registration flags and privileges, error
 *    copies, rollback, the write counter, the area autolocks, the start of a write
 *    transaction and the rows of execute commands and of received buffers.
 *
 * INTERFACE ROUTINES
 *    svr_write_no_memory, svr_write_copy_stream_error, svr_write_copy_connection_error,
 *    svr_write_rollback, svr_write_row_locked, svr_write_row_lock_conflict,
 *    svr_write_row_lock_inserted_row, svr_write_row_lock_updated_rows, svr_write_count, svr_write_app_reserved, svr_write_check_table,
 *    svr_write_columns_after, svr_write_autolocked_layer, svr_write_keeping_autolock,
 *    svr_write_delete_autolock, svr_write_lock_area, svr_write_start, svr_read_execute_row,
 *    svr_prepare_buffered_row                         - svr_insert.cpp
 */
#ifndef SERVER_SVR_INSERT_INT_H
#define SERVER_SVR_INSERT_INT_H

#include <stdint.h>

#include "server/svr_buf.h"

constexpr int32_t kSystemRowIds = 0x2;
constexpr int32_t kLayer = 0x4;
constexpr int32_t kMultiversion = 0x8;
constexpr int32_t kRowLocks = 0x20;
constexpr int32_t kView = 0x80;
constexpr int32_t kApplicationEdits = 0x400;
constexpr int32_t kSelectPrivilege = 2;
constexpr int32_t kUpdate = 4;
constexpr int32_t kInsert = 8;
constexpr int32_t kDelete = 0x10;
constexpr int32_t kLockInserted = 0x2; /* row-locking flags of a stream */
constexpr int32_t kLockUpdated = 0x4;
constexpr int32_t kUnlockUpdated = 0x10;

/* The database layer's -999 as the client's -12; other codes as they are. */
int32_t svr_write_no_memory(int32_t rc);
/* The database stream's (or the connection's) extended error into the stream's record. */
void svr_write_copy_stream_error(SVR_STREAM* stream);
void svr_write_copy_connection_error(SVR_STREAM* stream);
/* Rolls the write transaction back (inside a user transaction: nothing). */
void svr_write_rollback(SVR_STREAM* stream);
/* Row locks of writes: whether the stream's registration keeps row locks; a write's test of
 * its rows (by where clause, or by ids when ids is given) for other users' locks (0, -49, or a
 * failure with the stream's error copied); the inserted row locked when the stream's flags ask
 * it (0x2); an update's rows locked (0x4) or unlocked (0x10) in the update's transaction. */
bool svr_write_row_locked(const REGISTRATION& reg);
int32_t svr_write_row_lock_conflict(SVR_STREAM* stream, const char* where, const int32_t* ids,
                                    int32_t count);
int32_t svr_write_row_lock_inserted_row(SVR_STREAM* stream);
int32_t svr_write_row_lock_updated_rows(SVR_STREAM* stream, const char* where,
                                        const int32_t* ids, int32_t count);
/* One written row into the process information of the shared state. */
void svr_write_count(SVR_STREAM* stream);
/* A table whose edits are reserved to its application, for a connection without ids. */
bool svr_write_app_reserved(const SVR_STREAM* stream);
/* The checks of a write on a registered table: not a view (-251), the privilege held (-25),
   not reserved to an application (-289); a versioned table -1008 until the versioning work. */
int32_t svr_write_check_table(const SVR_STREAM* stream, int32_t privilege);
/* A registered layer without versions or row locks: its writes take area autolocks. */
bool svr_write_autolocked_layer(const REGISTRATION& reg);
/* Deletes the connection's autolock on layer_id (0: none was taken). */
void svr_write_delete_autolock(SVR_STREAM* stream, int32_t layer_id);
/* Runs worker on a received buffer with one autolock kept for all its writes (taken by the
   first, grown as later ones reach outside it, released at the end); a failed release becomes
   the code when the worker succeeded. */
int32_t svr_write_keeping_autolock(CHANLSYS* channel, SVR_STREAM* stream, int32_t final,
                                   int32_t (*worker)(CHANLSYS*, SVR_STREAM*, int32_t));
/* Adds an area autolock on layer_id for a non-empty area; *locked the layer locked. */
int32_t svr_write_lock_area(SVR_STREAM* stream, int32_t layer_id, const ENVELOPE& area,
                            int32_t* locked);
/* After the database layer prepared a write (prepared: its code), the stream's write column
   set of the columns; a failure's details in the stream's error record (-999 as -12). */
int32_t svr_write_columns_after(SVR_STREAM* stream, int32_t prepared, const char* table,
                                int16_t count, char** columns);
/* Starts the write transaction; its failure copied into the stream's record and returned. */
int32_t svr_write_start(SVR_STREAM* stream);
/* The row of an execute command; a row that cannot be read is freed and its code returned. */
int32_t svr_read_execute_row(CHANLSYS* channel, SVR_STREAM* stream, int32_t* blobs_read);
/* One row of a received buffer made ready: shapes verified, blobs taken from the buffer or
   read from the channel behind it. A failure clears *batch_ok and waits in zyl_error; a blob
   clears *array (the rest of the batch goes row by row). */
void svr_prepare_buffered_row(CHANLSYS* channel, SVR_STREAM* stream, int32_t* blobs_read,
                              int32_t* batch_ok, int32_t* array);

#endif /* SERVER_SVR_INSERT_INT_H */
