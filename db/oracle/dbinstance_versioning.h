/*
 * db/oracle/dbinstance_versioning.h
 *    The versioning tables of an instance (states, versions, state_lineages, the compress
 *    log), the state-id sequence, the conversions of the previous release's forms, and what
 *    their modules share.
 *
 * INTERFACE ROUTINES
 *    DB_instance_versions/_states/_lineages_table_create/_exists, DB_instance_compress_log_
 *    start/_finish, DB_instance_lineage_trigger_update (db/interface/dbinstance_tables.h),
 *    DB_instance_lineages_index_create (db/interface/dbtrans_io.h)
 *    db_state_sequence_exists  - whether state_id_generator_nc is there
 *    db_state_sequence_create  - makes it, starting past the previous release's sequence
 *    db_state_generator_next   - the next value of the previous release's sequence
 *
 * NOTES
 *    Every table lives in the admin schema, named in lower case. DATE columns are
 *    timestamp(0) holding UTC. The state-id sequence ends at 2147483647, the largest state id
 *    a STATE holds. Existence probes read pg_catalog, so a missing table never aborts the
 *    caller's transaction.
 *
 *    A conversion of an older form is one transaction: under the caller's held commits it
 *    runs on the caller's transaction (the caller ends it), otherwise it holds the commits of
 *    its steps and ends with one commit, or one rollback that leaves the old form as it was.
 */
#ifndef DB_ORACLE_DBINSTANCE_VERSIONING_H
#define DB_ORACLE_DBINSTANCE_VERSIONING_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbinstance_tables.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"

/* flag 1 when the sequence exists, 0 when missing; 0 or the probe's failure. */
int db_state_sequence_exists(DB_CONTEXT* ctx, int32_t* flag);
/* Creates state_id_generator_nc at start, or past the previous release's sequence when that
 * one is ahead. 0; -37 when the connected user is not the administrator; the CREATE's code. */
int db_state_sequence_create(DB_CONTEXT* ctx, int32_t start);
/* The next value of the previous release's state_id_generator: 0; -37 when it is missing;
 * -51. */
int db_state_generator_next(DB_CONTEXT* ctx, int32_t* out);

namespace dbversioning {

/* "<admin>.<name>" */
std::string table(const DB_CONTEXT* ctx, const char* name);
/* The administrator's name as the catalogue's owner columns hold it (upper case). */
std::string admin_owner(const DB_CONTEXT* ctx);

/* Runs one statement without binds (db_execute_immediate, mode 3): 0 or its code. */
int run(DB_CONTEXT* ctx, const std::string& sql, int32_t print = 1);
/* The first column of the first row as an integer, the text binds bound in order. 0 with
 * *out (0 and *is_null when NULL or no row; is_null may be null); or the failure's code. */
int query_int(DB_CONTEXT* ctx, const std::string& sql, const std::vector<std::string>& binds,
              int64_t* out, bool* is_null = nullptr);
/* Whether the admin schema holds a relation of that name and kind ('r' table, 'S' sequence,
 * 'i' index; 0 any): 1, 0, or a failure code. */
int relation_exists(DB_CONTEXT* ctx, const char* name, char kind);
/* The probe of a table an existence check needs: 0 when it is there, -37 when missing, or
 * the probe's failure. */
int require_relation(DB_CONTEXT* ctx, const char* name, char kind);
/* The admin schema made ready for a versioning table, and the users' role its grant goes
 * to: 0 or the failure. */
int prepare_for_table(DB_CONTEXT* ctx, std::string* role);
/* A column of an admin-schema table: *present, its declared width (-1 none) and whether it
 * is NOT NULL. 0 or a failure code. */
struct ColumnInfo {
    bool present = false;
    int32_t width = -1;
    bool not_null = false;
};
int column_info(DB_CONTEXT* ctx, const char* table_name, const char* column, ColumnInfo* out);

/* The clause a storage record's field gives a table (constraint false) or a key constraint
 * (true), with its leading blank, built by the shared clause grammar: empty when the record is
 * null, the keyword was not found or the field is empty; a stored clause outside the grammar
 * is not used either. */
std::string storage_clause(const DB_SYSTEM_TABLE_STORAGE* storage, const char* field,
                           bool constraint);

/* Ends a transaction that in_one_transaction held: committed when rc is 0, else rolled back
 * with the failure's error record kept. rc, or the commit's failure. */
int end_transaction(DB_CONTEXT* ctx, int rc);

/* Runs body as one transaction (NOTES): its code, or the commit's failure. */
template <class F> int in_one_transaction(DB_CONTEXT* ctx, F&& body)
{
    if (db_commits_held(ctx))
        return body();
    int rc = 0;
    {
        HoldCommits hold(ctx);
        rc = body();
    }
    return end_transaction(ctx, rc);
}

/* Fills state_lineages from the lineages an older states table keeps in its rows (the table
 * exists and is empty): 0 or the failure. */
int fill_lineages_from_old_states(DB_CONTEXT* ctx);

/* The lineage trigger's function and the trigger itself on the states table. */
int lineage_trigger_create(DB_CONTEXT* ctx);

} // namespace dbversioning

#endif /* DB_ORACLE_DBINSTANCE_VERSIONING_H */
