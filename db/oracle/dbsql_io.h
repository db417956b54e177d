/*
 * db/oracle/dbsql_io.h
 *    Statements of a stream of the second library: free SQL prepared, described and executed,
 *    rows handed out into the caller's DB_ROW, long values in segments, and the rewrite of an
 *    id list into bind placeholders.
 *
 * INTERFACE ROUTINES
 *    DB_stream_prepare_sql, DB_stream_describe_sql, DB_stream_execute_query,
 *    DB_stream_set_auto_log, DB_stream_fetch_row, DB_stream_get_blob_segment
 *    db_stream_prepare_sql_mapped - the prepare with the parse errors mapped to result codes
 *    db_execute_sql               - executes the stream's statement or starts its array fetch
 *    db_stream_prepare_query      - a layer query's statement prepared again, logfile bound
 *    db_in_list_to_binds          - "column IN (3,5,7)" becomes "column IN (:s1,:s2,:s3)"
 *    db_make_in_list_binds, db_free_in_list_binds
 *
 * NOTES
 *    Free SQL reaches PostgreSQL through the statement layer (dbansi), which turns the
 *    placeholders into parameters; the id-list rewrite lets a list of literal ids become
 *    parameters too, so the statement text stays the same for any list of that length.
 *
 *    A layer query (set up by dbspat_io) runs through the same calls: the execution adds the
 *    spatial column as a hidden column when filters must test shapes the query does not
 *    select, makes the feature-fetch buffers (dbarray_features), and starts the grid search
 *    when a search envelope is in force; the row fetch then takes kind-2 rows with the shapes
 *    of their own feature columns, the rows of a feature scan, the rows whose shapes are read
 *    by fid list, or the rows of the search (dbspat_io_rows), skipping those whose shapes fail
 *    the filters. A logfile of the fetched ids answers -1008 until the logfile step.
 *
 *    The rewrite looks for "<column> IN (" outside string literals, where the column is a
 *    whole name (not the end of a longer one), and takes its list up to the first ")". A list
 *    that is a sub-query ("IN (SELECT ...") is passed over; a list without its ")" leaves the
 *    text as it is. Each entry is a decimal integer (blanks before it skipped, the first other
 *    character ends it, an entry without digits is 0); one outside int32 refuses the rewrite.
 */
#ifndef DB_ORACLE_DBSQL_IO_H
#define DB_ORACLE_DBSQL_IO_H

#include <cstdint>
#include <string>

#include "db/interface/dbinsert.h"
#include "db/interface/dbquery_io.h"
#include "db/oracle/dbstream.h"

#define DB_IN_LIST_BIND_SIZE 10

/* DB_stream_prepare_sql with map_errors: a failed prepare gives -38 (904), -37 (942), -42
 * (920) or -51, the last two with the stream's error record filled. */
int db_stream_prepare_sql_mapped(DB_STREAM* stream, const char* text);
int db_execute_sql(DB_STREAM* stream);

/* A text made of the query set-up's parts as it is prepared: under a state filter its marks
 * become the versioned reads and its references to their tables move to the aliases (once
 * per text: the reads put in hold names the rewrite must not touch). 0, -12 or the
 * builder's code. */
int db_stream_versioned_text(DB_STREAM* stream, std::string* text);
/* text prepared as the stream's query statement with defines columns and binds parameters of
 * its own, the query's logfile data id bound as ":lf_data_id" when it reads a logfile (one
 * parameter more); on failure the stream keeps the error and the statement is freed. */
int db_stream_prepare_query(DB_STREAM* stream, const std::string& text, int32_t defines,
                            int32_t binds);

/* The first id list over column in sql rewritten into the binds ":s1", ":s2", ...: 0 with
 * *count ids, the ids, their bind names and the new text (all new; free the first three with
 * db_free_in_list_binds, the text with free()); 0 with the outputs untouched when sql holds no
 * such list; -1 for a null text or column; -66 for an id outside int32; -12. */
int db_in_list_to_binds(const char* sql, const char* column, int32_t* count, int32_t** ids,
                        char*** bind_names, char** new_sql);
/* The ids of a comma-separated list and their bind names. 0; -1 for a null text; -66; -12. */
int db_make_in_list_binds(const char* list, int32_t* count, int32_t** ids, char*** bind_names);
/* Frees the ids (*ids becomes null), each bind name and the name array. */
void db_free_in_list_binds(int32_t** ids, char** bind_names, int32_t count);

#endif /* DB_ORACLE_DBSQL_IO_H */
