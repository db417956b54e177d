/*
 * db/oracle/dbbatch_rows.h
 *    A query of the catalogue read in batches of 100 rows: integer and text columns defined
 *    as arrays, integer and text values bound by name, each row handed to the caller.
 *
 * INTERFACE ROUTINES
 *    db_batch_rows - runs a query and hands out its rows in order
 *    db_batch_bind - binds such values to a prepared descriptor
 *    db_int_array_text, db_text_array_text - arrays as one bound text ("{...}")
 */
#ifndef DB_ORACLE_DBBATCH_ROWS_H
#define DB_ORACLE_DBBATCH_ROWS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DB_CONTEXT;
struct DB_SDA;

/* Rows fetched at a time. */
constexpr int32_t kDbBatchRows = 100;

/* A defined column: a 32-bit integer (size 0), or a text of size bytes with its end. */
struct DbBatchColumn {
    int32_t size = 0;
};

/* A bound value: ":name" with an integer (text null) or a text. */
struct DbBatchBind {
    const char* name;
    const char* text;
    int32_t integer;
};

/* The current row of a batch. */
class DbBatchRow {
  public:
    int32_t integer(int32_t column) const;
    const char* text(int32_t column) const; /* "" for a NULL */
    bool is_null(int32_t column) const;

  private:
    friend int db_batch_rows(DB_CONTEXT*, const std::string&, const std::vector<DbBatchBind>&,
                             const std::vector<DbBatchColumn>&,
                             const std::function<int(const DbBatchRow&)>&);
    const std::vector<DbBatchColumn>* columns_ = nullptr;
    const std::vector<std::vector<char>>* buffers_ = nullptr;
    const std::vector<std::vector<int16_t>>* indicators_ = nullptr;
    int32_t row_ = 0;
};

/* Binds the values to the prepared descriptor (the integers copied into *integers, which
 * must outlive its executions). 0 or the binding's failure. */
int db_batch_bind(DB_SDA* sda, const std::vector<DbBatchBind>& binds,
                  std::vector<int32_t>* integers);

/* The array literal of ids ("{1,2,3}") and of texts (each quoted, its quotes and backslashes
 * escaped), read by a CAST of the bound text to integer[] or varchar[]. */
std::string db_int_array_text(const int32_t* ids, int32_t count);
std::string db_text_array_text(char* const* texts, int32_t count);

/* Runs sql on the connection's session and calls each for every row in order; a non-zero
 * answer of each ends the read with it. 0, or the failure's code (the execution's error map:
 * -42 a text that does not parse, -38 a missing column, -25 a right the session lacks, else
 * -51) with the DBMS's error recorded in the connection. */
int db_batch_rows(DB_CONTEXT* ctx, const std::string& sql, const std::vector<DbBatchBind>& binds,
                  const std::vector<DbBatchColumn>& columns,
                  const std::function<int(const DbBatchRow&)>& each);

#endif /* DB_ORACLE_DBBATCH_ROWS_H */
