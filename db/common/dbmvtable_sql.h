/*
 * db/common/dbmvtable_sql.h
 *    The set statements of state maintenance that both database libraries run alike over a
 *    multiversioned table's business, adds (A<n>), deletes (D<n>) and equivalence (E<n>)
 *    tables: the copy of a branch's changes, rows copied between states, restored and
 *    equivalenced, the removal of states, the fold into the base and the trim into a kept state.
 *
 * INTERFACE ROUTINES
 *    DbMvTables, DbMvStep         - the names the texts are written from, a text and its failure
 *    db_mv_joined                 - "p.c1, p.c2, " of a column list
 *    db_mv_surviving_adds         - adds rows of a state list that no deletes row of it hides
 *    db_mv_visible_versions       - the versions a lineage sees, as a derived table v
 *    db_mv_copy_changes_statements - the merge's copy of a branch's changes
 *    db_mv_copy_rows_steps        - the rows of an id list copied from one state to another
 *    db_mv_restore_steps          - the rows of an id list of a state taken back to its parent's
 *    db_mv_equivalence_statement  - equivalence rows of an id list added or taken away
 *    db_mv_removal_statements     - the rows of a state list taken out
 *    db_mv_base_row_steps, db_mv_base_equivalence_steps - the fold into the base
 *    db_mv_trim_row_steps, db_mv_trim_equivalence_steps - the trim into a kept state
 *    db_mv_shapes_of_adds         - the feature ids of the adds rows of a state list
 *    db_mv_unheld_shapes_delete   - features of a bound id array that no row version holds
 *    db_mv_equivalences_kept      - whether ZYLEQUIVS asks for the equivalence tables
 *    db_mv_state_view_text        - the derived table of a state's view or of the trim's kind 11
 *    db_mv_round_trip             - maintenance statements sent in one round trip
 *    Defined by each library (the library's part below): db_mvtable_set_statements,
 *    db_mvtable_one_transaction, db_registration_check_names, db_ctx_clear_error, db_debug
 *
 * NOTES
 *    The row model: the business table holds the base versions (state 0); an adds row (...,
 *    ZYL_STATE_ID s) is the version of its row id written in state s; a deletes row
 *    (ZYL_STATE_ID s, ZYL_DELETES_ROW_ID r, DELETED_AT t) says that state t removed the version
 *    of r written in s. A state sees the base rows and the adds rows of its lineage that no
 *    state of its lineage removed.
 *
 *    Names, lists and restrictions are the caller's, checked or built by it (state lists are
 *    integers it wrote, restrictions "IN (SELECT ...)" texts of its own logfiles): no text here
 *    comes from a client. The texts are PostgreSQL's; "UPDATE t AS a SET ... WHERE" names no
 *    qualified SET target, and the base fold's insert names its columns, so a business table
 *    whose columns were reordered or extended after versioning began still gets each value in
 *    its own column.
 */
#ifndef DB_COMMON_DBMVTABLE_SQL_H
#define DB_COMMON_DBMVTABLE_SQL_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/common/dbmisc_io.h"
#include "db/common/dbmvtable_steps.h"
#include "db/common/dbpq.h"
#include "zyl_records.h"

struct DbMvTables {
    std::string business, adds, deletes, equivalence; /* qualified */
    std::string rowid;                                /* the registered row-id column */
};

/* A statement of a maintenance step and the message printed when it fails. */
struct DbMvStep {
    std::string sql;
    const char* failure;
};

bool db_mv_equivalences_kept();

std::string db_mv_joined(const std::vector<std::string>& columns, const std::string& prefix);

/* "adds a LEFT JOIN (...) d ON ... WHERE ...": the adds rows of the states of list that no
 * deletes row of those states hides, "a" with the row-id and state columns. */
std::string db_mv_surviving_adds(const DbMvTables& t, const std::string& list);

/* The versions the lineage sees, as a derived table v of the columns selected (each item
 * written for the alias a or b: the adds or the business table, "" for none), zyl_rid and
 * zyl_sid; only of the row ids of restrict (an IN text) when it is given. */
std::string db_mv_visible_versions(const DbMvTables& t, const std::string& lineage,
                                   const std::string& columns_a, const std::string& columns_b,
                                   const std::string& restrict = "");

/* The copy of the changes of the states of changes into target, which sees lineage: the
 * branch's surviving versions become target's, and every version the lineage sees of an id the
 * branch deleted, replaced or wrote is deleted at target (the branch wins). With equivalences
 * the copies' equivalences both ways follow. columns: the adds table's, ZYL_STATE_ID left out. */
std::vector<std::string> db_mv_copy_changes_statements(const DbMvTables& t,
                                                       const std::vector<std::string>& columns,
                                                       int32_t target, const std::string& changes,
                                                       const std::string& lineage,
                                                       bool equivalences);

/* The rows of listed (an IN text of the ids the from-state sees) copied to state to: the
 * versions to sees are deleted at to, from's are written as to's (to's own versions of them
 * are deleted before, by the caller, with their shapes). */
std::vector<DbMvStep> db_mv_copy_rows_steps(const DbMvTables& t,
                                            const std::vector<std::string>& columns, int32_t from,
                                            const std::string& from_lineage, int32_t to,
                                            const std::string& to_lineage,
                                            const std::string& listed, bool equivalences);
/* The first step of that copy: to's own versions of listed deleted. */
DbMvStep db_mv_delete_state_rows_step(const DbMvTables& t, int32_t state,
                                      const std::string& listed);

/* The rows of listed (an IN text) written or deleted in state taken out, so the state sees
 * them as its parent does; the equivalences naming them first when kept. */
std::vector<DbMvStep> db_mv_restore_steps(const DbMvTables& t, int32_t state,
                                          const std::string& listed, bool equivalences);

/* Equivalence rows of the versions lineage sees of listed, towards state other: added, or
 * (remove) taken away. */
std::string db_mv_equivalence_statement(const DbMvTables& t, const std::string& listed,
                                        const std::string& lineage, int32_t other, bool remove);

/* The statements that take the rows of the states of list out of one table. */
std::vector<std::string> db_mv_removal_statements(const DbMvTables& t, const std::string& list,
                                                  bool equivalences);

/* The fold of lineage (from the base on) into the base, state its last; trimmed the states
 * whose rows leave. columns and a_columns: the business table's columns bare and after "a.". */
std::vector<DbMvStep> db_mv_base_row_steps(const DbMvTables& t, int32_t state,
                                           const std::string& columns,
                                           const std::string& a_columns,
                                           const std::string& lineage,
                                           const std::string& trimmed);
/* view: the derived table of kind 3 of the kept state (ZYL_STATE_ID and the row id). */
std::vector<DbMvStep> db_mv_base_equivalence_steps(const DbMvTables& t, const std::string& view,
                                                   const std::string& lineage,
                                                   const std::string& trimmed);

/* The trim of lineage into kept; trimmed the states whose rows leave. */
std::vector<DbMvStep> db_mv_trim_row_steps(const DbMvTables& t, int32_t kept,
                                           const std::string& lineage,
                                           const std::string& trimmed);
/* view: the derived table of kind 11 (the lineage's surviving adds versions). */
std::vector<DbMvStep> db_mv_trim_equivalence_steps(const DbMvTables& t, int32_t kept,
                                                   const std::string& view,
                                                   const std::string& lineage,
                                                   const std::string& trimmed);

/* "SELECT <shape> FROM adds WHERE ZYL_STATE_ID IN (states) AND <shape> IS NOT NULL". */
std::string db_mv_shapes_of_adds(const DbMvTables& t, const std::string& shape,
                                 const std::string& states);
/* The rows of table (a layer's feature or spatial-index table, its feature-id column fid) whose
 * id is in the array bound as $1 and that neither the business nor the adds table holds in
 * the shape column. */
std::string db_mv_unheld_shapes_delete(const DbMvTables& t, const std::string& shape,
                                       const std::string& table, const char* fid);

struct DB_CONTEXT;

/* The derived table of kind (3 the state's view, 11 the equivalence trim) over the state's
 * lineage with the columns ZYL_STATE_ID and the row id, its alias cut off. */
int db_mv_state_view_text(DB_CONTEXT* ctx, const REGISTRATION* reg, const DbMvTables& t,
                          int32_t kind, int32_t state_id, const char* lineage, std::string* view);

/* Statements sent in one round trip on session s without the implicit savepoint (a failure
 * aborts the transaction: the caller's rollback undoes all), the text parameters bound to
 * each; the rows of the last into res (may be null). On failure *failed (may be null) is the
 * index of the statement that failed, and rec its record. Statements without parameters or
 * rows wait for the session's next round trip or its COMMIT while the session keeps writes (a
 * compress step): their failure, printed with note, comes from there. */
int db_mv_round_trip(DbPqSession* s, const std::vector<std::string>& sql,
                     const std::vector<const char*>& params, PgResult* res, size_t* failed,
                     const std::string& note, DB_DBMS_ERROR* rec);

/* ---- the library's part: what the shared versioning modules run on ---- */

/* db_mv_round_trip on the connection's main session, the failure recorded in the connection. */
int db_mvtable_set_statements(DB_CONTEXT* ctx, const std::vector<std::string>& sql,
                              const std::vector<const char*>& params = {},
                              PgResult* res = nullptr, size_t* failed = nullptr,
                              const std::string& note = {});
/* Runs body as one transaction unless the caller holds the commits or a user transaction is
 * open: then the caller commits or rolls back. */
int db_mvtable_one_transaction(DB_CONTEXT* ctx, const std::function<int()>& body);
/* The checks of the names a statement of a registration is built from. */
int db_registration_check_names(DB_CONTEXT* ctx, const REGISTRATION* reg);
/* Empties the connection's error record. */
void db_ctx_clear_error(DB_CONTEXT* ctx);
/* Debug output of the library (ZYLVERBOSE). */
void db_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif /* DB_COMMON_DBMVTABLE_SQL_H */
