/*
 * db/common/dbmisc_io.h
 *    The DBMS error record of the database foundation: what a failed libpq call leaves for the
 *    caller, and the calls that fill it. Reading the failure out of libpq is shared; what a
 *    SQLSTATE means, db_pq_error_to_dbms, each database library supplies under that name with
 *    its own table of SQLSTATEs and result codes.
 *
 * INTERFACE ROUTINES
 *    db_get_dbms_error   - reads the error of a failed libpq call, returns its result code
 *    db_pq_error_to_dbms - the same from a SQLSTATE, message and detail already read (each
 *                          library's)
 *    db_sqlstate_from_verbose_text - the SQLSTATE libpq's verbose message carries
 *    db_no_dbms_error, db_layer_dbms_error - records of no error and of a failure the library
 *                          finds itself
 *    db_obsolete         - the answer of an obsolete entry point
 *    db_id_array         - a vector of ids as the malloc'd array the callers hand out
 *
 * NOTES
 *    The record knows no connection: the library records it in its own error records.
 */
#ifndef DB_COMMON_DBMISC_IO_H
#define DB_COMMON_DBMISC_IO_H

#include <libpq-fe.h>

#include <cstdint>
#include <vector>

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

/* The same from fields already read, defined by each library: the PostgreSQL SQLSTATE (5
 * characters, may be null or empty for a client-side failure), its primary message and its detail
 * (either may be null). */
int db_pq_error_to_dbms(const char* pg_sqlstate, const char* message, const char* detail,
                        DB_DBMS_ERROR* rec);

/* A record of no error. */
DB_DBMS_ERROR db_no_dbms_error();

/* A failure the library finds itself, without a SQLSTATE: native and text as given (null text:
 * empty; a longer one cut to the record). */
DB_DBMS_ERROR db_layer_dbms_error(int32_t native, const char* text);

/* The SQLSTATE of a failed connect, read from libpq's verbose message ("FATAL:  28P01: ...").
 * Writes 5 characters and a NUL into state; empty when the text (may be null) carries none. */
void db_sqlstate_from_verbose_text(const char* text, char state[6]);

/* The answer of an obsolete entry point: prints "Obsolete function <name>() called!" on stderr
 * and gives -1. */
int db_obsolete(const char* name);

/* ids as a new array (malloc; null and 0 when empty) for the caller to free. 0 or -12. */
int db_id_array(const std::vector<int32_t>& ids, int32_t** out, int32_t* count);

#endif /* DB_COMMON_DBMISC_IO_H */
