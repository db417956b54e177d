/*
 * db/oracle/dbtable_io.h
 *    Tables and indexes of the second library: creation from column definitions with a
 *    keyword's storage clause, columns added and dropped, emptying, dropping, renaming, and
 *    attribute indexes made, described and dropped.
 *
 * INTERFACE ROUTINES
 *    DB_table_create, DB_table_add_column, DB_table_drop_column, DB_table_truncate,
 *    DB_table_drop, DB_table_rename
 *    DB_table_create_index, DB_table_create_indexes, DB_table_describe_indexes,
 *    DB_table_drop_index, DB_table_get_name_from_index_name
 *    db_table_column_type - the PostgreSQL type of a column definition
 *    DB_table_create_using_dbmstypes - creation taking CHAR, LOB and geometry columns from
 *                           descriptions of the second DBMS's columns
 *    db_column_is_sdo_geometry - whether a described column is of the geometry-object type
 *    db_sql_skip_where    - a where clause without its leading WHERE (db/common/dbsqlform)
 *    db_index_defs_free   - frees the index descriptions of DB_table_describe_indexes
 *
 * NOTES
 *    Every table, column, index and user name a caller gives is checked before any statement
 *    is built (-322: one regular identifier per part, owners and columns at most 31
 *    characters, indexes at most 31); each call then runs one statement of its own (the
 *    indexes of DB_table_create_indexes one each). Names stand unquoted, so PostgreSQL folds
 *    them to lower case; a table name without owner is the connection user's.
 *
 *    Column types are the second DBMS's, written in PostgreSQL's words that the statement
 *    layer describes back as those types (dbdescribe.h): NUMBER(p,s) is numeric(p,s), so
 *    that a small integer stays a small integer; the default integer INTEGER is int4 (the
 *    second DBMS's INTEGER is NUMBER(38), which describes as the same integer); VARCHAR2(n)
 *    varchar(n); LONG RAW and BLOB bytea (one binary type: a keyword's ATTRIBUTE_BINARY
 *    chooses nothing here); DATE timestamp(0). A definition that no NUMBER takes (a
 *    precision of 0 with decimals, or above 38) is refused with -56 before any statement.
 *
 *    DDL commits as the second DBMS's does (the statement layer's mode 2), unless the caller
 *    holds commits. The indexes of one DB_table_create_indexes are made under held commits
 *    and, when one fails, those made are dropped in the same transaction: all or none.
 *
 *    Index descriptions (DB_table_describe_indexes) list every index of the table, also of
 *    more than 16 columns, with its key columns in position order and each column's order;
 *    the definitions are in the channel's block form (SO_free_index_defs frees them).
 */
#ifndef DB_ORACLE_DBTABLE_IO_H
#define DB_ORACLE_DBTABLE_IO_H

#include <cstdint>
#include <string>

#include "db/common/dbsqlform.h"
#include "db/interface/dbtable_io.h"
#include "db/oracle/dbdescribe.h"
#include "zyl_records.h"

/* The type text of column (with a leading blank, e.g. " NUMERIC(4,0)"); for_add chooses the
 * forms of DB_table_add_column. 0, -56 (a size or scale the type does not take), -53 (a type
 * outside 1 to 7), -65. */
int db_table_column_type(const VX_COLUMN_DEF* column, int32_t for_add, std::string* out);

/* As DB_table_create, each column's description (one per column) deciding: a string
 * described as CHAR (96) becomes CHAR(n) (CHAR(255) by default); a blob follows its
 * description, LONG RAW (24) and BLOB (113) bytea, CLOB (112) text, any other -53; a column of
 * no type of 1 to 7 becomes the geometry-object type when its description is that object
 * type (db_column_is_sdo_geometry), else -53. The columns are checked before the keyword. */
int DB_table_create_using_dbmstypes(DB_CONTEXT* ctx, const char* table, int16_t count,
                                    const VX_COLUMN_DEF* columns, const char* keyword, int32_t kind,
                                    const DB_COLUMN_DESC* descriptions);

/* 1 when column is an object (108) of the geometry-object type: SDO_GEOMETRY of the admin
 * schema, where this library keeps it, or of MDSYS, the second DBMS's own (case ignored);
 * else 0. */
int db_column_is_sdo_geometry(const DB_CONTEXT* ctx, const DB_COLUMN_DESC* column);


/* Frees count index descriptions as DB_table_describe_indexes returned them (no result). */
void db_index_defs_free(VX_INDEX_DEF* defs, int16_t count);

#endif /* DB_ORACLE_DBTABLE_IO_H */
