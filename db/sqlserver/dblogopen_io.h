/*
 * db/sqlserver/dblogopen_io.h
 *    Open logfiles: per-connection entries, named by a descriptor, through which ids are added
 *    to and removed from a logfile in batches, read back in batches, or filled from a query.
 *
 * INTERFACE ROUTINES
 *    DB_log_open, DB_log_close, DB_log_get_by_fdes
 *    DB_log_add_id_list, DB_log_delete_id_list, DB_log_get_id_list, DB_log_batches_written,
 *    db_log_add_query_rows
 *    db_log_flush_open, db_log_is_open, db_log_free_open (for the logfiles of dblog_io)
 *
 * NOTES
 *    Modes: 0 read, 1 write (replace or create), 2 append, 3 create. An entry buffers up to
 *    10,000 added or 100 removed ids (one kind at a time); a switch of kind, a close, a count
 *    of the logfile or an opening for reading writes them out, each batch in one statement; a
 *    list of additions that fills the buffer goes out whole in one statement. An id
 *    added twice stays one row; a removed id leaves the logfile (its row moves to data id -1,
 *    or goes when another logfile's removal already holds that place), so a removal that
 *    succeeds has always happened. Reading runs one query, 1000 rows per round trip.
 */
#ifndef DB_SQLSERVER_DBLOGOPEN_IO_H
#define DB_SQLSERVER_DBLOGOPEN_IO_H

#include <cstdint>

#include "db/interface/dblogopen_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* Writes out the buffered ids of every writing entry of owner.name. 0 or the first failure. */
int db_log_flush_open(DB_CONTEXT* ctx, const char* owner, const char* name);
/* 1 when the connection has an entry of owner.name. */
int db_log_is_open(DB_CONTEXT* ctx, const char* owner, const char* name);
/* Writes out (flush non-zero) and frees every entry of the connection. */
void db_log_free_open(DB_CONTEXT* ctx, int32_t flush);

/* Adds the distinct ids that "SELECT DISTINCT <id column> FROM <from> WHERE <where>" returns.
 * from and where are SQL texts of the server's own query builders (not client text). */
int db_log_add_query_rows(DB_CONTEXT* ctx, int32_t descriptor, const char* unused,
                          const char* from, const char* where);

#endif /* DB_SQLSERVER_DBLOGOPEN_IO_H */
