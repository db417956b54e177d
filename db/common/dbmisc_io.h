/*
 * db/common/dbmisc_io.h
 *    The DBMS error record of the database foundation: what a failed libpq call leaves for the
 *    caller, and the two calls that fill it, which each database library supplies under these
 *    names with its own table of SQLSTATEs and result codes.
 *
 * INTERFACE ROUTINES
 *    db_get_dbms_error   - reads the error of a failed libpq call, returns its result code
 *    db_pq_error_to_dbms - the same from a SQLSTATE, message and detail already read
 *
 * NOTES
 *    The record knows no connection: the library records it in its own error records.
 */
#ifndef DB_COMMON_DBMISC_IO_H
#define DB_COMMON_DBMISC_IO_H

#include <libpq-fe.h>

#include <cstdint>

#define DB_DBMS_ERROR_TEXT_SIZE 512

/* One DBMS error, passed by value. native 0 means no error. */
struct DB_DBMS_ERROR {
    int32_t native;                     /* the library's native error number */
    char text[DB_DBMS_ERROR_TEXT_SIZE]; /* "PostgreSQL: <message> (SQLSTATE <state>)" */
};

/* Reads the error of a failed libpq call into rec and returns its result code. res is the
 * failed result, or null when the call produced none; then the connection's error message is
 * read. -12 with an empty record when neither holds an error (libpq ran out of memory). */
int db_get_dbms_error(const PGresult* res, const PGconn* conn, DB_DBMS_ERROR* rec);

/* The same from fields already read: the PostgreSQL SQLSTATE (5 characters, may be null or
 * empty for a client-side failure), its primary message and its detail (either may be null). */
int db_pq_error_to_dbms(const char* pg_sqlstate, const char* message, const char* detail,
                        DB_DBMS_ERROR* rec);

#endif /* DB_COMMON_DBMISC_IO_H */
