/*
 * db/oracle/dbmisc_io.h
 *    Errors, dates and names of the second database library: the DBMS error of a failed libpq
 *    call becomes the second DBMS's error number (one SQLSTATE table) and a result code, and is
 *    recorded in the extended error record of the connection or of a stream; the context's
 *    small accessors; the 7-byte DATE and broken-down time; object names upper-cased through
 *    the connection's code page.
 *
 * INTERFACE ROUTINES
 *    db_pq_error_to_dbms       - the foundation's call of each library (db/common/dbmisc_io.h)
 *    db_map_pg_sqlstate        - the one table: SQLSTATE (and the kind of object) -> number
 *    db_map_oracle_error       - a number -> result code (the execution's error map)
 *    db_ctx_set_dbms_error, db_stream_set_dbms_error, db_set_dbms_error
 *    db_ctx_append_error_text, db_stream_copy_ctx_error, db_ctx_clear_error
 *    DB_instance_get_xerr, DB_stream_get_xerr, DB_instance_clear_xerr, DB_stream_clear_xerr
 *    db_ctx_set_layers_fetch_ready, db_ctx_get_layers_fetch_ready, db_ctx_set_coordref_ready,
 *    db_ctx_get_coordref_ready, db_ctx_set_access_stmt_ready, db_ctx_get_access_stmt_ready,
 *    db_ctx_get_layer_cache, db_ctx_lookup_registration, db_ctx_free_layer_buffers
 *    db_stream_get_user_name, db_stream_set_layer_info, db_stream_get_layer_info
 *    db_upper_name             - an object name upper-cased in place
 *    db_oracle_date_to_tm, db_tm_to_oracle_date - the 7-byte DATE and broken-down time
 *    db_oracle_date_check      - whether a DATE is a valid timestamp(0) value
 *    db_oracle_date_to_text, db_oracle_date_from_text - a DATE as PostgreSQL's timestamp text
 *    db_guard, db_debug
 *
 * NOTES
 *    PostgreSQL reports each failure with a SQLSTATE; db_map_pg_sqlstate turns it into the
 *    second DBMS's number that the callers test (42P01 -> 942, 42703 -> 904, ...), so the
 *    execution's error map (904 -38, 920 -42, 942 -37, 955 -62, 1031 -25, 1453 -68, 2289 -37,
 *    8002 -62, other -51) runs unchanged. 42704 (an object missing) means a missing type or
 *    index (4080, the kind of a trigger) or a missing synonym or package member (1418, an
 *    index): the message's kind word decides. The stored packages raise their refusals with a
 *    SQLSTATE of class ZY (ZY001 to ZY998), which becomes 20001 to 20998: a package call's
 *    SQLCODE is the number negated, so those are its -20001 to -20998. The result codes of
 *    -1000 and below, which that range cannot carry (a body not written yet answers -1008),
 *    are raised as ZYA00 to ZYA99 and become 21000 to 21099. The text of an error is
 * "PostgreSQL: <message> (SQLSTATE <state>)", cut to 511 bytes. A failed connection has no fields:
 * its SQLSTATE is read from libpq's verbose message; a lost connection (CONNECTION_BAD) is 3114.
 *
 *    DATE: century + 100, year of century + 100, month, day, hour + 1, minute + 1, second + 1.
 *    It is stored as timestamp(0), whose years run from 4713 BC to 294276 AD: the DATE's own
 *    range (years 1 to 9999, as the bytes hold it) lies inside it; a DATE outside that range
 *    or with an impossible day or time is refused with -66 before it reaches SQL.
 */
#ifndef DB_ORACLE_DBMISC_IO_H
#define DB_ORACLE_DBMISC_IO_H

#include <libpq-fe.h>

#include <cstdint>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>

#include "db/common/dbmisc_io.h"
#include "db/interface/dbmisc_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;
struct LAYER_CACHE;
typedef struct REGISTRATION REGISTRATION;

/* The error of one call of the second DBMS, passed by value: its number (0: none) and text. */
typedef DB_DBMS_ERROR DB_ORACLE_ERROR;

#define DB_ORACLE_DATE_SIZE 7

/* The second DBMS's numbers the layer and its callers test. */
enum : int32_t {
    DB_ORA_UNIQUE_VIOLATED = 1,         /* 23505 */
    DB_ORA_RESOURCE_BUSY = 54,          /* 55P03 */
    DB_ORA_COLUMN_NOT_FOUND = 904,      /* 42703 */
    DB_ORA_SYNTAX = 920,                /* 42601 */
    DB_ORA_TABLE_NOT_FOUND = 942,       /* 42P01 */
    DB_ORA_NAME_IN_USE = 955,           /* 42P07 */
    DB_ORA_NOT_NULL = 1400,             /* 23502 on an insert */
    DB_ORA_NO_DATA = 1403,              /* no row */
    DB_ORA_NULL_FETCHED = 1405,         /* a define's return code: the value is NULL */
    DB_ORA_TRUNCATED = 1406,            /* a fetched value was cut */
    DB_ORA_PRIVILEGES = 1031,           /* 42501 */
    DB_ORA_NAME_NOT_FOUND = 1418,       /* 42704: an index or synonym missing */
    DB_ORA_DUPLICATE_COLUMN = 1430,     /* 42701 */
    DB_ORA_TRANSACTION_BEGUN = 1453,    /* 25001 */
    DB_ORA_SEQUENCE_NOT_FOUND = 2289,   /* 42P01 on a sequence */
    DB_ORA_NOT_NULL_UPDATE = 2296,      /* 23502 */
    DB_ORA_TABLE_NOT_EMPTY = 2441,      /* 2BP01: a dependent object remains */
    DB_ORA_CONNECTION_LOST = 3114,      /* 08006, 08003, CONNECTION_BAD */
    DB_ORA_OBJECT_NOT_FOUND = 4080,     /* 42704: a trigger or type missing */
    DB_ORA_CANCELLED = 1013,            /* 57014 */
    DB_ORA_LOGIN_DENIED = 1017,         /* 28P01, 28000 */
    DB_ORA_NOT_AVAILABLE = 1034,        /* 57P03, a refused connection */
    DB_ORA_DIVIDE_BY_ZERO = 1476,       /* 22012 */
    DB_ORA_NUMBER_OVERFLOW = 1426,      /* 22003 */
    DB_ORA_INVALID_NUMBER = 1722,       /* 22P02 */
    DB_ORA_VALUE_TOO_LARGE = 12899,     /* 22001 */
    DB_ORA_PARENT_NOT_FOUND = 2291,     /* 23503 */
    DB_ORA_DEADLOCK = 60,               /* 40P01 */
    DB_ORA_SERIALIZE = 8177,            /* 40001 */
    DB_ORA_RESULT_CHANGED = 3001,       /* 0A000: a statement's result columns changed */
    DB_ORA_TRANSACTION_ABORTED = 25402, /* 25P02: the transaction must be rolled back */
    DB_ORA_USER_ERROR_FIRST = 20001,    /* the packages' refusals: ZY001 -> -20001 */
    DB_ORA_USER_ERROR_LAST = 20998,
    DB_ORA_RASTER_ID_REFUSED = 20015,   /* ZY015: the raster column trigger's refusal */
    DB_ORA_USER_WARNING_FIRST = 21000, /* ZYA00 -> -21000: result code -1000 */
    DB_ORA_USER_WARNING_LAST = 21099,
    DB_ORA_INTERNAL = 600, /* XX000 and an unmapped state */
};

/* DB_DBMS_ERROR, db_get_dbms_error and db_pq_error_to_dbms (db/common/dbmisc_io.h): this
 * library's db_pq_error_to_dbms is defined here; the record's number is the second DBMS's error
 * number (20001 to 20998 for the packages' refusals), and the code is the error map's. */

/* The number of a SQLSTATE: message (may be null) decides 42704's kind of object. */
int32_t db_map_pg_sqlstate(const char* sqlstate, const char* message);

/* The result code of the second DBMS's number: the execution's error map. */
int db_map_oracle_error(int32_t native);

/* Records rec (result -51, its number, its text, second message emptied) in the connection or
 * stream; nothing else when that is null. Written to standard error under ZYLVERBOSE. */
void db_ctx_set_dbms_error(DB_CONTEXT* ctx, DB_ORACLE_ERROR rec);
void db_stream_set_dbms_error(DB_STREAM* stream, DB_ORACLE_ERROR rec);
/* In the stream when one is given, else in the connection. */
void db_set_dbms_error(DB_CONTEXT* ctx, DB_STREAM* stream, const DB_ORACLE_ERROR& rec);
/* Appends "(text)" to the first message, which keeps at most 511 bytes; 0 or -12. */
int db_ctx_append_error_text(DB_CONTEXT* ctx, const char* text);
/* Both codes and both messages of the connection copied into the stream. */
void db_stream_copy_ctx_error(DB_CONTEXT* ctx, DB_STREAM* stream);
void db_ctx_clear_error(DB_CONTEXT* ctx);

/* The flags of the layer reader and the privilege look-up kept in the context. */
void db_ctx_set_layers_fetch_ready(DB_CONTEXT* ctx, int32_t flag);
int32_t db_ctx_get_layers_fetch_ready(DB_CONTEXT* ctx);
void db_ctx_set_coordref_ready(DB_CONTEXT* ctx, int32_t flag);
int32_t db_ctx_get_coordref_ready(DB_CONTEXT* ctx);
void db_ctx_set_access_stmt_ready(DB_CONTEXT* ctx, int32_t flag);
int32_t db_ctx_get_access_stmt_ready(DB_CONTEXT* ctx);
/* The address of the connection's layer cache (null until the layer reader makes one). */
int db_ctx_get_layer_cache(DB_CONTEXT* ctx, LAYER_CACHE** out);
/* The server's registration-by-name answer; -220 when the connection has no server. */
int32_t db_ctx_lookup_registration(DB_CONTEXT* ctx, const char* table, REGISTRATION* out);
/* Frees the layer-row fetch buffers that exist and clears their pointers. */
void db_ctx_free_layer_buffers(DB_CONTEXT* ctx);

const char* db_stream_get_user_name(DB_STREAM* stream);
void db_stream_set_layer_info(DB_STREAM* stream, LAYER* layer);
LAYER* db_stream_get_layer_info(DB_STREAM* stream);

/* Upper-cases name (capacity bytes) in place through the connection's code page: ASCII and
 * the code page's single-byte letters; trail bytes of multibyte characters are left alone. */
void db_upper_name(DB_CONTEXT* ctx, char* name, int32_t capacity);

/* The DATE's fields, weekday and day of year (from 0, as struct tm counts) filled,
 * daylight-saving flag -1. */
void db_oracle_date_to_tm(const uint8_t date[DB_ORACLE_DATE_SIZE], struct tm* out);
void db_tm_to_oracle_date(const struct tm* in, uint8_t date[DB_ORACLE_DATE_SIZE]);
/* 0 when the DATE is a real date and time of years 1 to 9999; else -66. */
int db_oracle_date_check(const uint8_t date[DB_ORACLE_DATE_SIZE]);
/* "YYYY-MM-DD HH:MM:SS" of a checked DATE; 0 or -66 (the text is then empty). */
int db_oracle_date_to_text(const uint8_t date[DB_ORACLE_DATE_SIZE], std::string* out);
/* A timestamp's text form (PostgreSQL's ISO output, fractions rounded off) as a DATE: 0; -66
 * when it is outside the DATE's years or no timestamp text. */
int db_oracle_date_from_text(const char* text, uint8_t date[DB_ORACLE_DATE_SIZE]);
/* A timestamp's binary form (microseconds from 2000-01-01) as a DATE; 0 or -66. */
int db_oracle_date_from_micros(int64_t micros, uint8_t date[DB_ORACLE_DATE_SIZE]);

/* Runs body; running out of memory becomes -12, so no exception leaves the library. */
template <class F> int db_guard(F&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return -12; /* VX_OUT_OF_SVMEM */
    } catch (const std::length_error&) {
        return -12; /* VX_OUT_OF_SVMEM */
    }
}

/* Debug output of the layer: VXS_print_debug on standard error (ZYLVERBOSE). */
void db_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif /* DB_ORACLE_DBMISC_IO_H */
