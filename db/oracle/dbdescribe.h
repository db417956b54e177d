/*
 * db/oracle/dbdescribe.h
 *    Describing the columns of a query or a table, NUMBER values and collections of them, and
 *    LOB values, beside the statement layer (dbansi).
 *
 * INTERFACE ROUTINES
 *    Describe: db_sda_describe_column, db_sda_describe_columns, db_describe_table_columns,
 *        db_describe_insert_lob_columns, db_lob_columns_free, db_catalogue_query
 *    LOB column sets of a query or of given columns: db_describe_lob_columns,
 *        db_describe_lob_columns_by_defs, db_describe_lob_columns_by_names
 *    Types: db_get_type_descriptor
 *    NUMBER: db_number_from_int, db_number_to_int, db_number_from_real, db_number_to_real
 *    Collections: db_coll_append, db_coll_clear, db_coll_get_elem, db_coll_size
 *    LOBs: db_lob_read, db_lob_write, db_lob_locators_alloc, db_lob_locators_set_empty,
 *        db_lob_locators_free, db_lob_get_length, db_lob_copy, db_lob_assign
 *
 * NOTES
 *    Columns are described from PostgreSQL's own description (PQdescribePrepared of a query,
 *    the catalogue for a table) and given in the second DBMS's terms:
 *        int2, int4, int8      NUMBER(5), NUMBER(10), NUMBER(19): type 2, scale 0
 *        numeric(p,s)          NUMBER(p,s): type 2 (numeric without modifier: NUMBER,
 *                              precision 0 and scale -127)
 *        float4, float8        FLOAT(63), FLOAT(126): type 2, scale -127
 *        varchar(n), text      VARCHAR2(n): type 1, size n (text: 4000)
 *        bpchar(n)             CHAR(n): type 96
 *        bytea                 BLOB: type 113
 *        text                  CLOB: type 112
 *        timestamp             DATE: type 12, size 7
 *    A composite type's column (db_describe_table_columns) is an object, type 108, with its
 *    type's name and schema. Names are upper-cased, as the second DBMS's dictionary gives
 *    them. A query's column counts as nullable. Character-set id and form are set for
 *    character columns only: PostgreSQL's id of the connection's encoding, form 1.
 *
 *    NUMBER values are exact decimals; a conversion to a 32-bit integer of a value outside its
 *    range gives VX_INVALID_PARAM_VALUE (-66) and leaves the output as it was, never a wrapped
 *    value. A fraction is cut towards zero, as the second DBMS's conversion does.
 *
 *    LOB values are held whole in memory (the bytea or text value of the column): a locator is
 *    the value itself. Offsets are counted from 1, as the LOB calls count them. A streamed read
 *    (amount 0 on entry) hands out one buffer-full per call and answers DB_PIECE_WAITING while
 *    more remains; the call that hands out the last piece answers 0.
 */
#ifndef DB_ORACLE_DBDESCRIBE_H
#define DB_ORACLE_DBDESCRIBE_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/common/dbpq.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbstream.h"
#include "zyl_records.h"

/* Data types of the second DBMS that the descriptions give. */
#define DB_TYPE_VARCHAR2 1
#define DB_TYPE_NUMBER   2
#define DB_TYPE_DATE     12
#define DB_TYPE_CHAR     96
#define DB_SCALE_FLOAT   (-127)

/* The result of the describe of a statement that is no query. */
#define DB_NOT_A_QUERY 1007

/* A composite type of the database, found by name (db_get_type_descriptor). */
typedef struct DB_TYPE_DESCRIPTOR {
    Oid oid;
    char schema[32];
    char name[64];
    int32_t attributes; /* fields of the composite type */
} DB_TYPE_DESCRIPTOR;

/* An exact decimal value: PostgreSQL's text form of a numeric. */
typedef struct DB_NUMBER {
    char text[48];
} DB_NUMBER;

/* A collection of NUMBER values (the ordinate and element arrays). */
struct DB_NUMBER_COLLECTION {
    std::vector<DB_NUMBER> elements;
};

/* A LOB value held in memory. */
struct DB_LOB_LOCATOR {
    std::string bytes;
    bool text = false;            /* a CLOB (text) value, else a BLOB (bytea) */
    int64_t stream_position = -1; /* next byte of a streamed read, -1 when none runs */
};

/* Describes select-list column position (from 1) of a prepared statement: 0;
 * DB_NOT_A_QUERY for a statement that returns no rows; VX_INVALID_PARAM_VALUE for a position
 * the statement does not have; -12; the mapped failure of the describe (recorded in the
 * connection). Position 1 reads the statement's description and sets the descriptor's wanted
 * define count to its column count. */
int db_sda_describe_column(DB_SDA* sda, DB_COLUMN_DESC* desc, int32_t position);
/* Every select-list column of a prepared statement, as db_sda_describe_column gives each: 0;
 * DB_NOT_A_QUERY; -12; the mapped failure of the describe (recorded in the connection). */
int db_sda_describe_columns(DB_SDA* sda, std::vector<DB_COLUMN_DESC>* out);
/* The same of a statement's description (a PGresult of its describe) on the connection ctx:
 * 0; DB_NOT_A_QUERY without columns; VX_INVALID_PARAM_VALUE for a position it does not have. */
int db_describe_result_column(DB_CONTEXT* ctx, const PGresult* description, DB_COLUMN_DESC* desc,
                              int32_t position);

/* The rows of one catalogue query with up to 4 text parameters on the connection's session,
 * in text form: 0, or the mapped failure recorded in the connection. It opens no transaction
 * block when none is open, and runs under the block's savepoint in one that is. */
int db_catalogue_query(DB_CONTEXT* ctx, const char* sql, const std::vector<std::string>& params,
                       PgResult* out);

/* The columns of owner.table in column order, into a new[]'d array the caller deletes
 * (delete[]); 0, VX_INVALID_IDENTIFIER for names that may not reach SQL, VX_TABLE_NOT_FOUND,
 * -12, or the mapped failure. */
int db_describe_table_columns(DB_CONTEXT* ctx, const char* owner, const char* table,
                              DB_COLUMN_DESC** out, int32_t* count);

/* The LOB columns of an insert target: its BLOB (bytea) and CLOB (text) columns are counted,
 * each column definition named as one gets its type (113, 112) in the set's types, the others
 * 0; when there are any, one buffer per column definition is made (its descriptors
 * initialised). No column is LONG RAW: PostgreSQL has one binary type, and the layer's kind
 * chooses LONG RAW where the kind asks for it. 0, -12, or the failure of the table's
 * describe. The set's arrays are new[]'d; db_lob_columns_free frees them. */
int db_describe_insert_lob_columns(DB_CONTEXT* ctx, DB_LOB_COLUMNS* set, const char* owner,
                                   const char* table, const VX_COLUMN_DEF* columns, int32_t count);
/* The LOB column set of a query of count select-list columns: each column's type (112 CLOB,
 * 113 BLOB, another described type) and, when any is a LOB, one buffer per column. 0;
 * -37 when a table of the query does not exist; -12; the prepare's or describe's failure. */
int db_describe_lob_columns(DB_CONTEXT* ctx, DB_LOB_COLUMNS* set, const char* select,
                            int32_t count);
/* As db_describe_lob_columns for the given columns of owner.table: of column definitions, or
 * of names that may carry a table or an owner and a table before the column (only the column
 * part is read). Every name is checked before the query is built: -322. */
int db_describe_lob_columns_by_defs(DB_CONTEXT* ctx, DB_LOB_COLUMNS* set, const char* owner,
                                    const char* table, int32_t count, const VX_COLUMN_DEF* defs);
int db_describe_lob_columns_by_names(DB_CONTEXT* ctx, DB_LOB_COLUMNS* set, const char* owner,
                                     const char* table, int32_t count, const char* const* names);
/* Frees what the describers of LOB column sets made; the set is empty afterwards. */
void db_lob_columns_free(DB_LOB_COLUMNS* set);

/* Finds the composite type schema.name (name "schema.name" or "name" in the admin schema):
 * 0; VX_INVALID_IDENTIFIER; VX_TABLE_NOT_FOUND when there is no such type; the mapped
 * failure. */
int db_get_type_descriptor(DB_CONTEXT* ctx, const char* name, DB_TYPE_DESCRIPTOR* out);

int db_number_from_int(DB_CONTEXT* ctx, int32_t value, int32_t is_signed, DB_NUMBER* out);
/* VX_INVALID_PARAM_VALUE for a value outside int32 (uint32 when not signed) or no number. */
int db_number_to_int(DB_CONTEXT* ctx, const DB_NUMBER* number, int32_t is_signed, int32_t* out);
/* VX_INVALID_PARAM_VALUE for an infinite or NaN value. */
int db_number_from_real(DB_CONTEXT* ctx, double value, DB_NUMBER* out);
int db_number_to_real(DB_CONTEXT* ctx, const DB_NUMBER* number, double* out);

int db_coll_append(DB_CONTEXT* ctx, const DB_NUMBER* number, DB_NUMBER_COLLECTION* coll);
int db_coll_clear(DB_CONTEXT* ctx, DB_NUMBER_COLLECTION* coll);
/* *exists 0 (and *element untouched) for an index past the end. */
int db_coll_get_elem(DB_CONTEXT* ctx, const DB_NUMBER_COLLECTION* coll, int32_t index,
                     int32_t* exists, DB_NUMBER* element);
int db_coll_size(DB_CONTEXT* ctx, const DB_NUMBER_COLLECTION* coll, int32_t* size);

/* Reads from offset (from 1). *amount not 0: up to min(*amount, size) bytes in one call. 0:
 * streamed, a buffer-full per call, DB_PIECE_WAITING while more remains. *amount becomes the
 * bytes read. 1403 (no data) for an offset past the end; VX_INVALID_PARAM_VALUE for an offset
 * below 1 or a negative size. */
int db_lob_read(DB_SDA* sda, DB_LOB_LOCATOR* locator, char* buffer, int32_t size, int64_t offset,
                int64_t* amount);
/* Writes length bytes at offset (from 1) in one piece; the value grows as needed (a gap is
 * filled with zero bytes, blanks in a CLOB). *amount becomes the bytes written. */
int db_lob_write(DB_SDA* sda, DB_LOB_LOCATOR* locator, const char* buffer, int32_t length,
                 int64_t offset, int64_t* amount);
/* count empty locators in a new array: 0 or -12 (nothing made). */
int db_lob_locators_alloc(DB_CONTEXT* ctx, DB_LOB_LOCATOR*** out, int32_t count);
int db_lob_locators_set_empty(DB_CONTEXT* ctx, DB_LOB_LOCATOR** locators, int32_t count);
/* Frees each locator and the array; 0 for a null array. */
int db_lob_locators_free(DB_LOB_LOCATOR** locators, int32_t count);
int db_lob_get_length(DB_CONTEXT* ctx, const DB_LOB_LOCATOR* locator, int64_t* length);
/* Copies amount bytes from source offset to destination offset (both from 1). */
int db_lob_copy(DB_CONTEXT* ctx, const DB_LOB_LOCATOR* source, DB_LOB_LOCATOR* destination,
                int64_t amount, int64_t source_offset, int64_t destination_offset);
/* The fetched value of a bytea (text false) or text column into the locator. */
int db_lob_assign(DB_LOB_LOCATOR* locator, const char* bytes, size_t length, bool text);

#endif /* DB_ORACLE_DBDESCRIBE_H */
