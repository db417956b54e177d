/*
 * db/common/sql_gen.h
 *    Versioned read SQL both database libraries write: the derived table that reads a
 *    multiversioned table as one state sees it, put in the table's place in a FROM clause,
 *    and the text helpers around it.
 *
 * INTERFACE ROUTINES
 *    db_make_version_filter      - the derived table of one filter entry (kinds 2 to 11)
 *    db_version_filter_length    - the bytes to reserve for that text
 *    db_make_select_list         - an entry's columns under an alias
 *    db_make_alias_column_list   - the same as a text of its own (the versioned search)
 *    db_make_equivalence_trim_filter - the derived table of kind 11 (the trim)
 *    db_sql_rewrite_table_reference - table.column references of a text moved to an alias
 *    db_filter_reads_state, db_versioned_from_item, db_versioned_statement - statements over
 *                                  construct tables read at a state
 *    db_sql_append_constraint    - a user clause appended to a statement being built
 *
 * NOTES
 *    Text modes of db_make_version_filter by capacity: <= 0 growable (the text is allocated
 *    and handed out, also after a failure part-way; the caller frees it with free), below
 *    2147483647 the caller's buffer of that many bytes (-250 when it does not fit), 2147483647
 *    the caller's buffer unchecked (sized by the length pass).
 *
 *    The lineage text of the filter occurs in the text as often as *lineage_count says; a
 *    caller that put the placeholder form of the lineage in the filter binds the state id
 *    that many times, in text order. Hints are not written (the planner chooses the row-id
 *    indexes itself): the hints flag is accepted and writes nothing. Anti-joins are LEFT
 *    JOINs tested IS NULL, semi-joins EXISTS: no tuple NOT IN, which PostgreSQL may run as a
 *    sub-plan per row and which selects nothing once its sub-select holds a NULL.
 *
 *    Kinds 4 to 9 (the difference reads) are built by sql_gen_diff.cpp.
 *
 *    The library's part, defined by each database library over its own context and name
 *    rules: db_versioning_tables, db_filter_logfile_data_table and db_versioned_same_column.
 */
#ifndef DB_COMMON_SQL_GEN_H
#define DB_COMMON_SQL_GEN_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/common/sql_string.h"
#include "zyl_records.h"

struct DB_CONTEXT;

#define DB_SQL_UNBOUNDED 2147483647

int db_make_version_filter(DB_CONTEXT* ctx, const STATE_FILTER* filter, const char* base_table,
                           int32_t entry, int32_t capacity, int32_t hints, char** text,
                           int32_t* lineage_count);
/* The text's length + 1, 828 more for a filter of state 0; 0 when it cannot be built. */
int32_t db_version_filter_length(DB_CONTEXT* ctx, const STATE_FILTER* filter,
                                 const char* base_table, int32_t entry);
/* The entry's columns: under a base alias ("b...") ZYL_STATE_ID becomes replacement + the
 * name; a plain name is alias.name (suppressed, when it names that column, alias.name + 0);
 * an expression or a quoted name is written as it is. Ends with the clause separator. */
int db_make_select_list(DB_CONTEXT* ctx, SQL_STRING* text, const STATE_FILTER_ENTRY* entry,
                        const char* alias, const char* replacement, const char* suppressed);
/* A growable text of the entry's select list (replacement "0 "); the caller frees it. */
int db_make_alias_column_list(DB_CONTEXT* ctx, const STATE_FILTER_ENTRY* entry,
                              const char* alias, char** text);
/* The derived table of filter kind 11 for entry (the adds rows of the filter's lineage that are
 * not removed in it), appended to text; adds and deletes name the entry's versioning tables.
 * *lineage_count becomes 2. 0, -250 or -12 from the first failing append. */
int db_make_equivalence_trim_filter(DB_CONTEXT* ctx, const STATE_FILTER* filter,
                                    const STATE_FILTER_ENTRY* entry, const char* adds,
                                    const char* deletes, SQL_STRING* text,
                                    int32_t* lineage_count);

/* text with every reference "<reference>." at the start of a name (not inside a quoted
 * literal or a quoted name, not the tail of a longer name) written "<alias>."; reference is
 * compared without case. */
std::string db_sql_rewrite_table_reference(const std::string& text, const std::string& reference,
                                           const std::string& alias);

/* Statements over construct tables that a filter reads at a state (kinds 2, 3 and 10): the
 * builder writes db_versioned_from_item in each table's place in its FROM list, then
 * db_versioned_statement moves the tables' references to their aliases and puts each
 * versioned read (its lineage written in) in place of its mark. */
bool db_filter_reads_state(const STATE_FILTER* filter);
std::string db_versioned_from_item(DB_CONTEXT* ctx, const STATE_FILTER* filter,
                                   const char* table);
int db_versioned_statement(DB_CONTEXT* ctx, const STATE_FILTER* filter, std::string* sql);

/* Appends a user clause: nothing for a null or blank clause; else " " and "and " + the rest
 * after a leading "where ", the clause as it is when it begins with "order", "group" or
 * "union", "and " + the clause otherwise. All or nothing: 0, -250 (the caller's buffer keeps
 * its text), -12. */
int db_sql_append_constraint(SQL_STRING* statement, const char* clause);
/* The same on a NUL-terminated statement whose buffer the caller sized for the clause too
 * (its length + 6 more bytes): each library's DB_sql_append_constraint. 0; -65 a null
 * statement. */
int db_sql_append_constraint_unbounded(char* statement, const char* clause);

/* Database and owner parts of a table name ("table", "owner.table", "database.owner.table"),
 * the context's current user as the default owner. */
void db_table_name_parts(DB_CONTEXT* ctx, const char* name, std::string* database,
                         std::string* owner);
/* The ways a statement may write a table, longest first: as given, database.owner.table,
 * owner.table, table (the current user as default owner). */
std::vector<std::string> db_table_reference_forms(DB_CONTEXT* ctx, const char* table);

/* ---- the library's part ---- */

/* The adds, deletes and equivalence tables of registration_id under base's owner (the
 * current user when base names none), as the library names them. */
struct DB_VERSIONING_TABLES {
    std::string adds, deletes, equivalence;
};
DB_VERSIONING_TABLES db_versioning_tables(DB_CONTEXT* ctx, const char* base,
                                          int32_t registration_id);
/* The logfile data table of the logfile's owner (the current user when its name has none). */
std::string db_filter_logfile_data_table(DB_CONTEXT* ctx, const LOGFILE* logfile);
/* Whether two column names name the same column by the library's rule (ctx may be null). */
bool db_versioned_same_column(DB_CONTEXT* ctx, const char* a, const char* b);

#endif /* DB_COMMON_SQL_GEN_H */
