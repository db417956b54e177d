/*
 * db/oracle/dbtable_query.h
 *    The dictionary queries of the table modules: text values bound by position, text columns
 *    fetched a row at a time, on a descriptor of the query's own.
 *
 * INTERFACE ROUTINES
 *    DbTableQuery       - one query: open, next, value
 *    db_table_ddl_error - the native number of the last failed statement of a connection
 *    db_dictionary_name - <admin>.<view> of a dictionary view
 *    db_check_user_name - a user name checked and upper-cased
 *
 * NOTES
 *    Values travel as bound parameters (":1", ":2", ...), never in the text. A value longer
 *    than its column's width is cut (the widths are the names' sizes).
 */
#ifndef DB_ORACLE_DBTABLE_QUERY_H
#define DB_ORACLE_DBTABLE_QUERY_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/oracle/dbansi.h"

class DbTableQuery {
  public:
    explicit DbTableQuery(DB_CONTEXT* ctx);
    ~DbTableQuery();
    DbTableQuery(const DbTableQuery&) = delete;
    DbTableQuery& operator=(const DbTableQuery&) = delete;

    /* Prepares sql, binds values to :1.. (numbered in the order they first appear in the text:
     * the statement layer binds by position) and defines columns text columns of width bytes, and
     * executes it whole (its rows come with the execution: no cursor). 0, or the failure's code
     * with the error recorded in the connection. */
    int open(const std::string& sql, const std::vector<std::string>& values, int32_t columns,
             int32_t width = 256);
    /* The next row: 0; DB_ORA_NO_DATA (1403) after the last; -51 with the error recorded. */
    int next();
    /* Column k (from 0) of the current row; "" for a NULL. */
    const char* value(int32_t k) const;
    bool is_null(int32_t k) const;

  private:
    DB_CONTEXT* ctx_;
    DB_SDA sda_{};
    std::vector<std::string> values_;
    std::vector<char> buffer_;
    std::vector<int16_t> indicators_;
    int32_t width_ = 0;
};

/* Whether owner.table (upper-cased names) is a table, view or other relation of the catalogue
 * but a sequence: 0 with *present set, or the query's failure. A present table is kept for the
 * connection until the next definition through the library (of any connection of the process)
 * or a refusal by PostgreSQL, so a layer query's set-up asks the catalogue once; an absent one
 * is asked again each time. */
int db_table_present(DB_CONTEXT* ctx, const char* owner, const char* table, bool* present);

/* The second DBMS's number of the connection's last failure (its error record's native code). */
int32_t db_table_ddl_error(const DB_CONTEXT* ctx);

/* "<admin>.<view>" of a dictionary view. */
std::string db_dictionary_name(const DB_CONTEXT* ctx, const char* view);

/* A user (or role) name: one identifier of at most 31 characters, upper-cased into out. 0 or
 * -322. */
int db_check_user_name(DB_CONTEXT* ctx, const char* name, std::string* out);

#endif /* DB_ORACLE_DBTABLE_QUERY_H */
