/*
 * db/common/dbcopy.h
 *    The binary COPY input of rows whose values are already in PostgreSQL's binary form, the
 *    type test that says when a parameter's binary value is its column's binary value, and the
 *    COPY statement of a table's columns.
 *
 * INTERFACE ROUTINES
 *    db_copy_begin     - the signature and header of a binary COPY input
 *    db_copy_add_row   - one row: its field count, then each field's length and bytes
 *    db_copy_end       - the trailer
 *    db_copy_begin_row, db_copy_begin_field, db_copy_end_field, db_copy_add_null - a row
 *                        written field by field, each value encoded in place
 *    db_copy_next_field - a field of a row read back
 *    db_copy_type_fits - whether a value sent as param_type may be copied into a column_type
 *    db_copy_statement - "COPY <table> (<columns>) FROM STDIN (FORMAT binary)"
 *    db_copy_target_of_insert - table and columns of "INSERT INTO t (c, ...) VALUES (?, ...)"
 *
 * NOTES
 *    Binary COPY reads each field with the receive function of its column's type, so a value
 *    may only be copied when it was encoded for that same type (the text types share one form).
 *    Every value of a row must be binary (format 1); a NULL has no bytes (values[i] null).
 *    The caller checks the names before they reach db_copy_statement.
 */
#ifndef DB_COMMON_DBCOPY_H
#define DB_COMMON_DBCOPY_H

#include <libpq-fe.h>

#include <string>

void db_copy_begin(std::string* out);
void db_copy_add_row(std::string* out, int count, const char* const* values, const int* lengths);
void db_copy_end(std::string* out);
/* A row of count fields begun at the end of *out: its field count. */
void db_copy_begin_row(std::string* out, int count);
/* A field begun at the end of *out: its length word, reserved; the offset to close it with. */
size_t db_copy_begin_field(std::string* out);
/* The field begun at `at` closed: its length is the bytes appended after its word. */
void db_copy_end_field(std::string* out, size_t at);
void db_copy_add_null(std::string* out);
/* The field at *pos of data (a row's fields follow its 2-byte count): *value its bytes (null
 * for NULL) and *length their count, *pos moved past it; false when the bytes end first. */
bool db_copy_next_field(const std::string& data, size_t* pos, const char** value,
                        int32_t* length);
bool db_copy_type_fits(Oid param_type, Oid column_type);
std::string db_copy_statement(const std::string& table, const std::string& columns);
/* true when insert is one row of parameters only, each column's own in order ("?" or "$k"),
 * as the layer's statement builders write it; table and columns are then its parts. */
bool db_copy_target_of_insert(const std::string& insert, std::string* table,
                              std::string* columns);

#endif /* DB_COMMON_DBCOPY_H */
