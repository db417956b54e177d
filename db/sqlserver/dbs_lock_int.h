/*
 * db/sqlserver/dbs_lock_int.h
 *    Internal definitions of the shared-state modules (dbs_lock, dbs_pinfo, dbs_registry,
 *    dbs_generator, dbs_table): the scan holder, the procedure call on the shared session and the
 *    scan steps they use.
 *
 * INTERFACE ROUTINES
 *    dbs_call_statement  - one call statement on the shared session, kept or one-off
 *    dbs_call_procedure  - the same for a procedure of the admin schema
 *    dbs_scan_step       - operations 1, 2 and 3 of a scan over a DBS_SCAN holder
 *    dbs_column_widths   - bind widths of a cursor's result columns
 *    dbs_read_text       - a text column into a fixed field, cut to fit
 *
 * NOTES
 *    All of these run their work under db_guard: running out of memory is -12, nothing throws.
 */
#ifndef DB_SQLSERVER_DBS_LOCK_INT_H
#define DB_SQLSERVER_DBS_LOCK_INT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbs_lock.h"

/* An open scan: its cursor, positioned on the current row while open is set. */
struct DBS_SCAN {
    DbCursor cursor;
    bool open = false;
    std::vector<int32_t> widths; /* bind widths of the result columns (dbs_column_widths) */
};

/* Parameter types of the procedure calls: 32-bit integers and one-letter codes. */
inline constexpr DB_PARAM_TYPE kDbsI4 = {2 /* VX_INTEGER_TYPE */, 0};
inline constexpr DB_PARAM_TYPE kDbsCode = {5 /* VX_STRING_TYPE */, 1};

/* Sets the parameters of a call's one parameter set; 0 or the setter's failure. */
using DbsSetter = std::function<int(DbCursor&)>;

/* Runs statement (a call form with its procedure named) with the parameter types and the setter
 * on the shared session. kept: the context's slot of a statement kept prepared for the
 * connection's life, or null for a cursor of this call only; a kept statement is stored only once
 * its preparation succeeded, so a failed preparation is tried again by the next call. Returns
 * the procedure's return status (with_status) or 0 when the execution succeeded, else the
 * failure of the open, the preparation or the execution (-51 with the native code in the
 * connection's error record). */
int dbs_call_statement(DB_CONTEXT* ctx, DbCursor** kept, const char* statement,
                       const std::vector<DB_PARAM_TYPE>& types, bool with_status,
                       const DbsSetter& set);

/* Calls procedure (a name of the admin schema, made three-part here) with form ("{ ? = call %s
 * (?,?) }" or "{ call %s (?) }"), the parameter types and the setter, on the shared session.
 * kept: the context's slot of a statement kept prepared for the connection's life, or null for a
 * cursor of this call only. A kept statement is stored only once its preparation succeeded, so a
 * failed preparation is tried again by the next call. Returns the procedure's return status
 * (with_status) or 0 when the execution succeeded, else the failure of the open, the preparation
 * or the execution (-51 with the native code in the connection's error record). */
int dbs_call_procedure(DB_CONTEXT* ctx, DbCursor** kept, const char* procedure, const char* form,
                       const std::vector<DB_PARAM_TYPE>& types, bool with_status,
                       const DbsSetter& set);

/* One scan operation over *position. Operation 1 makes the holder, runs statement() and stores
 * the holder (kind 0: batches of 100 rows; any other kind: a look-up read whole); 2 moves to the
 * next row (-14 without an open holder); 3 closes. After a successful 1 or 2, decode() fills the
 * caller's record from the current row. Every failure, -4 at the end included, closes the scan
 * and clears *position. An open holder in *position at operation 1 is closed first. */
int dbs_scan_step(DB_CONTEXT* ctx, int32_t operation, int32_t kind,
                  const std::function<std::string()>& statement, DBS_SCAN** position,
                  const std::function<void(DBS_SCAN&)>& decode);

/* The bind width (declared length + 1 for text) of each result column of c. 0 or -12. */
int dbs_column_widths(DbCursor& c, std::vector<int32_t>* widths);

/* Column `column` of the current row as text into out (out_size bytes, at most out_size - 1
 * characters kept). NULL, or a column that is not text, leaves out untouched. */
void dbs_read_text(DbCursor& c, const std::vector<int32_t>& widths, int32_t column, char* out,
                   size_t out_size);

#endif /* DB_SQLSERVER_DBS_LOCK_INT_H */
