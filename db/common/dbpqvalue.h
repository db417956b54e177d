/*
 * db/common/dbpqvalue.h
 *    Values in PostgreSQL's binary formats: parameters encoded from the cursor's C values, and
 *    result values decoded into them.
 *
 * INTERFACE ROUTINES
 *    pq_encode_int, pq_encode_double, pq_encode_bytes, pq_encode_timestamp - a parameter value
 *    pq_append_int, pq_append_double, pq_append_bytes, pq_append_timestamp - its binary form
 *                                   appended to a buffer (a row of a COPY input)
 *    pq_decode_int, pq_decode_double, pq_decode_timestamp, pq_decode_text  - a result value
 *    pq_text_like                   - whether a type's binary form is its text
 *    db_timestamp_to_micros, db_micros_to_timestamp - DBTIMESTAMP and PostgreSQL timestamps
 *
 * NOTES
 *    Integers, floats, bool, timestamp and date travel in binary (big-endian), text types and
 *    bytea as their bytes; a parameter of any other type is sent in text form for PostgreSQL to
 *    read (numeric, uuid, ...). A PostgreSQL timestamp counts microseconds from 2000-01-01; a
 *    DBTIMESTAMP's fraction is in billionths of a second, of which microseconds are kept.
 *    Decoders return false when a value cannot be given in the asked form (a string asked as a
 *    number, infinity as a date, a number out of range).
 */
#ifndef DB_COMMON_DBPQVALUE_H
#define DB_COMMON_DBPQVALUE_H

#include <libpq-fe.h>

#include <cstdint>
#include <string>

/* The date-time of the cursor's values (16 bytes). */
struct DBTIMESTAMP {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction; /* billionths of a second */
};

/* Type OIDs the access layer knows. */
enum : Oid {
    kOidBool = 16,
    kOidBytea = 17,
    kOidChar = 18,
    kOidName = 19,
    kOidInt8 = 20,
    kOidInt2 = 21,
    kOidInt4 = 23,
    kOidText = 25,
    kOidOid = 26,
    kOidTid = 27,
    kOidJson = 114,
    kOidXml = 142,
    kOidFloat4 = 700,
    kOidFloat8 = 701,
    kOidUnknown = 705,
    kOidBpchar = 1042,
    kOidVarchar = 1043,
    kOidDate = 1082,
    kOidTime = 1083,
    kOidTimestamp = 1114,
    kOidTimestamptz = 1184,
    kOidNumeric = 1700,
    kOidVoid = 2278,
    kOidUuid = 2950,
};

/* A parameter value ready to send: its bytes and format (0 text, 1 binary). */
struct PqValue {
    std::string bytes;
    int format = 1;
};

bool pq_text_like(Oid type);

void pq_encode_int(Oid type, int64_t value, PqValue* out);
void pq_encode_double(Oid type, double value, PqValue* out);
/* Text or binary bytes as the parameter's value. */
void pq_encode_bytes(Oid type, const char* bytes, size_t length, PqValue* out);
void pq_encode_timestamp(Oid type, const DBTIMESTAMP& ts, PqValue* out);
/* The value's binary form for the type appended to *out: true; false, with *out untouched,
 * when the type takes the value only in text form (the pq_encode_ call gives that form). */
bool pq_append_int(Oid type, int64_t value, std::string* out);
bool pq_append_double(Oid type, double value, std::string* out);
bool pq_append_bytes(Oid type, const char* bytes, size_t length, std::string* out);
bool pq_append_timestamp(Oid type, const DBTIMESTAMP& ts, std::string* out);

/* Result values in binary format (value of length bytes) of the given type. */
bool pq_decode_int(Oid type, const char* value, int length, int64_t* out);
bool pq_decode_double(Oid type, const char* value, int length, double* out);
bool pq_decode_timestamp(Oid type, const char* value, int length, DBTIMESTAMP* out);
/* The text of a value: text types as they are, numbers and uuid formatted. */
bool pq_decode_text(Oid type, const char* value, int length, std::string* out);

int64_t db_timestamp_to_micros(const DBTIMESTAMP& ts);
void db_micros_to_timestamp(int64_t micros, DBTIMESTAMP* ts);

#endif /* DB_COMMON_DBPQVALUE_H */
