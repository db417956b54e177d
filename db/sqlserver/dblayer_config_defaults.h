/*
 * db/sqlserver/dblayer_config_defaults.h
 *    The six built-in DBTUNE keywords and their 148 default rows, the record of which of them
 *    the DBTUNE table holds, the rules that make a built-in keyword complete and give one index
 *    per table the clustered default, and the rows that complete the built-in keywords.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_builtin_keyword        - index of a built-in keyword (whole name, without case)
 *    db_dbtune_builtin_name           - name of a built-in keyword
 *    db_dbtune_default_rows           - the 148 rows: keyword, parameter, candidate
 *    db_dbtune_default_value          - the default value of a row
 *    db_dbtune_mark_present           - marks a parameter of a built-in keyword present
 *    db_dbtune_load_candidates        - cluster candidates of a keyword written by a file load
 *    db_dbtune_load_finish            - completeness and candidates after a file load
 *    db_dbtune_presence_for_keyword   - the migration's presence step for one keyword
 *    db_dbtune_insert_defaults        - the missing default rows into a sink, with warnings
 *    S_insert_dbtuneTab_defaults_data - the missing default rows into the DBTUNE table
 *
 * NOTES
 *    DB_DBTUNE_PRESENCE: present[i] is the flag of row i of db_dbtune_default_rows() (grouped by
 *    keyword: DEFAULTS 0-48, LOGFILE_DEFAULTS 49-63, NETWORK_DEFAULTS 64-98,
 *    NETWORK_DEFAULTS::NETWORK 99-116, NETWORK_DEFAULTS::DESC 117-134, DATA_DICTIONARY
 *    135-147); candidate[j] is the default (0 or 1) written for cluster candidate j, in the
 *    order DEFAULTS (B_CLUSTER_SHAPE, S_CLUSTER_ALL, A_CLUSTER_SHAPE, D_CLUSTER_DELETED_AT),
 *    LOGFILE_DEFAULTS (LD_CLUSTER_ROWID), NETWORK_DEFAULTS (the four of DEFAULTS), then
 *    NETWORK_DEFAULTS::NETWORK and ::DESC (B_CLUSTER_ROWID, A_CLUSTER_ROWID,
 *    D_CLUSTER_DELETED_AT each). The caller owns the record and zeroes it before a load or a
 *    migration.
 *
 *    Default values are PostgreSQL clauses: "WITH (fillfactor = 75)" for the indexes
 *    ("WITH (fillfactor=75)" for the three LF_ keys), empty storage clauses, "256" for the
 *    text-in-row sizes (data only), "-1" for NUM_DEFAULT_CURSORS.
 */
#ifndef DB_SQLSERVER_DBLAYER_CONFIG_DEFAULTS_H
#define DB_SQLSERVER_DBLAYER_CONFIG_DEFAULTS_H

#include <cstdint>
#include <set>
#include <string>

#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_params.h"

#define DB_DBTUNE_DEFAULT_ROW_COUNT 148
#define DB_DBTUNE_CANDIDATE_COUNT 15
#define DB_DBTUNE_BUILTIN_COUNT 6

typedef struct DB_DBTUNE_PRESENCE {
    int32_t present[DB_DBTUNE_DEFAULT_ROW_COUNT];
    int16_t candidate[DB_DBTUNE_CANDIDATE_COUNT];
} DB_DBTUNE_PRESENCE;

enum DbBuiltinKeyword {
    DB_KW_DEFAULTS,
    DB_KW_LOGFILE_DEFAULTS,
    DB_KW_NETWORK_DEFAULTS,
    DB_KW_NETWORK_NETWORK,
    DB_KW_NETWORK_DESC,
    DB_KW_DATA_DICTIONARY
};

struct DbtuneDefaultRow {
    int keyword;        /* DbBuiltinKeyword */
    const char* name;
    int candidate;      /* index into DB_DBTUNE_PRESENCE.candidate, or -1 */
    const char* fixed;  /* "0" or "1" for the other cluster parameters, else null */
};

/* The index of name among the six built-in keywords, or -1. */
int db_dbtune_builtin_keyword(const char* name);
const char* db_dbtune_builtin_name(int keyword);

/* The 148 rows in insertion order (borrowed for the life of the process). */
const DbtuneDefaultRow* db_dbtune_default_rows();

/* The value written for row: its candidate as "0"/"1", its fixed cluster value, or the rule
 * of its name. */
std::string db_dbtune_default_value(const DbtuneDefaultRow& row, const DB_DBTUNE_PRESENCE& presence);

/* Marks name present for built-in keyword (when the keyword's set holds it). */
void db_dbtune_mark_present(DB_DBTUNE_PRESENCE* presence, int keyword, const char* name);

/* File load, while keyword is written: each candidate of it becomes 1 when none of its other
 * cluster parameters (earlier names included) is 1 in records. */
void db_dbtune_load_candidates(DB_DBTUNE_PRESENCE* presence, int keyword,
                               const DbtuneRecords& records);

/* File load, after the last keyword: complete[k] for each built-in keyword (every flag set,
 * the text-in-row sizes not needed), and for an incomplete one each candidate becomes 1 when
 * none of its table's cluster parameters is present. */
void db_dbtune_load_finish(DB_DBTUNE_PRESENCE* presence, int complete[DB_DBTUNE_BUILTIN_COUNT]);

/* Migration, one built-in keyword: params are the parameters it has rows of (upper case, the
 * inserted successors included), records its values. Marks presence, sets the candidates whose
 * parameter is missing and whose table has no other clustered index, and returns whether the
 * keyword is complete (every parameter, the text-in-row sizes included; DATA_DICTIONARY: its
 * five B_ parameters). */
bool db_dbtune_presence_for_keyword(DB_DBTUNE_PRESENCE* presence, int keyword,
                                    const std::set<std::string>& params,
                                    const DbtuneRecords& records);

/* For each keyword whose complete flag is 0, each row whose presence flag is 0, in list order:
 * the warning naming source, then the row into sink. 0, or the sink's first failure. */
int db_dbtune_insert_defaults(const char* source, const int complete[DB_DBTUNE_BUILTIN_COUNT],
                              const DB_DBTUNE_PRESENCE& presence, const DbtuneRowSink& sink);

/* db_dbtune_insert_defaults into the DBTUNE table through the insert procedure; a failed
 * insert is copied into row. 0 or the first failure; nothing is committed. */
int S_insert_dbtuneTab_defaults_data(DB_CONTEXT* ctx, const char* source, int defaults_complete,
                                     int logfile_complete, int network_complete,
                                     int network_network_complete, int network_desc_complete,
                                     int data_dictionary_complete, DB_DBTUNE_ROW* row,
                                     DB_DBTUNE_PRESENCE* presence);

#endif /* DB_SQLSERVER_DBLAYER_CONFIG_DEFAULTS_H */
