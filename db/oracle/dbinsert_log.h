/*
 * db/oracle/dbinsert_log.h
 *    The logging and locking of the rows a write changes: the ids of written rows added to the
 *    stream's automatic logfile, and the rows an update is about to change logged and locked
 *    (or unlocked) by the same selection that the update runs.
 *
 * INTERFACE ROUTINES
 *    db_log_written_ids                - feature or row ids of written rows into the auto log
 *    db_log_lock_update_rows           - the rows of an update under a where clause
 *    db_log_lock_existing_features     - the rows of a shape update whose feature exists
 *    db_log_lock_non_existent_features - the rows of a shape update whose feature is missing
 *    db_row_id_of_values               - a row's row id among the values a write was given
 *
 * NOTES
 *    Logging goes through the open logfiles (DB_log_add_id_list of db/interface/dblogopen_io.h
 *    for written ids, db_log_add_query_rows of db/common/dblogopen_io.h for the rows of a
 *    selection, one INSERT ... SELECT DISTINCT). Locking with flag 0x4 adds the rows
 *    by the selection (DB_row_lock_add_by_query); unlocking with flag 0x10 removes the user's
 *    locks of them (DB_row_lock_remove_by_query), which the rows' update then no longer
 *    needs: the Part's second DBMS kept them, answering 0.
 *
 *    The rows whose feature is missing are chosen by the plain condition, the business
 *    table's spatial column being NULL (its joined form reaches the feature table's columns
 *    by a LEFT JOIN): a join that asks the spatial column to equal a feature id and to be
 *    NULL at once selects no row.
 */
#ifndef DB_ORACLE_DBINSERT_LOG_H
#define DB_ORACLE_DBINSERT_LOG_H

#include <cstdint>

struct DB_STREAM;

/* Nothing when the stream does not log; a logfile of feature ids receives the feature ids,
 * any other the row ids (nothing when there are none). The logfile's code is returned. */
int db_log_written_ids(DB_STREAM* stream, const int32_t* fids, int32_t fid_count,
                       const int32_t* row_ids, int32_t row_count);
/* joined: the update joins the layer's feature table under the spatial column's name. 0 when
 * nothing is logged or locked; else the code of the last step run. */
int db_log_lock_update_rows(DB_STREAM* stream, int32_t joined);
int db_log_lock_existing_features(DB_STREAM* stream);
int db_log_lock_non_existent_features(DB_STREAM* stream, int32_t joined);

/* The value of the column named column among count names (qualified names compared by their
 * last part) as a 32-bit row id: a small integer widened, a float or double truncated, any
 * other type (or NULL) 0. -186 when no name is column. */
int db_row_id_of_values(const char* const* names, const int32_t* types, int32_t count,
                        const char* column, const int16_t* indicators, void* const* values,
                        int32_t* row_id);

#endif /* DB_ORACLE_DBINSERT_LOG_H */
