/*
 * db/common/dbwrite_state_sql.h
 *    The statements of versioned updates, deletes and single-row edits that both database
 *    libraries write: over the versioned read of a multiversioned table (sql_gen.h), its adds
 *    and deletes tables, and the layer's feature and grid tables.
 *
 * INTERFACE ROUTINES
 *    db_state_write_filter     - the filter's copy that reads ZYL_STATE_ID too, its alias
 *    db_state_delete_text      - a versioned delete: deletes rows, the state's own adds rows
 *    db_state_update_text      - a versioned update: in place, or a copy with its deletes row
 *    db_state_versions_text    - the versions a condition selects, in row-id order
 *    db_state_holders_text     - how many row versions hold a feature or raster id
 *    db_state_orphans_texts    - the features of a fid list that no version holds any more
 *    db_row_state_text         - the state and feature of the version a lineage sees
 *    db_unheld_condition       - " AND NOT EXISTS" the business and adds rows holding an id
 *
 * NOTES
 *    The texts name tables and columns as the caller gives them (checked identifiers and the
 *    library's own names); values the caller writes in are integers. The statements of a
 *    write run in the caller's transaction: nothing here commits.
 */
#ifndef DB_COMMON_DBWRITE_STATE_SQL_H
#define DB_COMMON_DBWRITE_STATE_SQL_H

#include <cstdint>
#include <string>
#include <vector>

#include "zyl_records.h"

struct DB_CONTEXT;

/* The tables a versioned write names: business (owner.table), its adds and deletes tables,
 * the row-id column. */
struct DbStateTables {
    std::string business, adds, deletes, rowid;
};

/* A filter whose entries read ZYL_STATE_ID behind their columns (the storage lives here). */
struct DbStateFilter {
    STATE_FILTER copy{};
    std::vector<STATE_FILTER_ENTRY> entries;
    std::vector<std::vector<char*>> columns;
    std::string alias; /* the business table's versioned alias */
};

/* -187 when the filter reads no state or none of its entries reads business at one. */
int db_state_write_filter(DB_CONTEXT* ctx, const STATE_FILTER* filter,
                          const std::string& business, DbStateFilter* out);

/* The delete of the rows condition ("" every row) selects in the state: deletes rows for the
 * versions of other states, the state's own adds rows removed. Its one result row: the
 * versions selected, and the ","-joined fids of removed adds rows (shape "" none). The text
 * still holds the versioned marks (db_versioned_statement). */
std::string db_state_delete_text(DB_CONTEXT* ctx, const DbStateFilter& f, const DbStateTables& t,
                                 const std::string& shape, const std::string& state,
                                 const std::string& condition);

/* A set column of an update and the expression of its new value. */
struct DbStateSetColumn {
    std::string name, value;
};
/* The update of the versions condition selects: a version of the state rewritten in place,
 * any other copied into the adds table (the set columns' new values, the rest as the version
 * has them) with its deletes row. prefix: WITH items written first ("p AS (...), "), from:
 * what the statements join beside v (", p"). Its result: one row per version selected (count
 * 1: one row, their number). -187 when the filter has no entry of the registration. */
int db_state_update_text(DB_CONTEXT* ctx, const DbStateFilter& f, const DbStateTables& t,
                         int32_t registration_id, const std::vector<DbStateSetColumn>& set,
                         const std::string& prefix, const std::string& from,
                         const std::string& state, const std::string& condition, bool count,
                         std::string* out);

/* Row id, state, shape and raster (NULL for "") of the versions condition selects, row-id
 * order. */
std::string db_state_versions_text(DB_CONTEXT* ctx, const DbStateFilter& f,
                                   const DbStateTables& t, const std::string& shape,
                                   const std::string& raster, const std::string& condition);

/* One integer: the business and adds rows whose column holds the id bound as $1. The text is
 * the same for every id, so that a session keeps one statement for the rows of a write. */
std::string db_state_holders_text(const DbStateTables& t, const std::string& column);

/* The grid rows (spix "" none) and feature rows of the fids ("," -joined) that neither a
 * business nor an adds row holds in column; grid_fid names the grid table's fid column. */
std::vector<std::string> db_state_orphans_texts(const DbStateTables& t, const std::string& column,
                                                const std::string& feature,
                                                const std::string& spix,
                                                const std::string& grid_fid,
                                                const std::string& fids);

/* The state and feature (fid_expression over alias v, e.g. "v.shape") of the version of row
 * id that the lineage (a list or sub-select of state ids) sees: 0 rows when none. */
std::string db_row_state_text(const DbStateTables& t, const std::string& fid_expression,
                              int32_t id, const std::string& lineage);

/* " AND NOT EXISTS (...) AND NOT EXISTS (...)": no business and no adds row holds value in
 * column. */
std::string db_unheld_condition(const DbStateTables& t, const std::string& column,
                                const std::string& value);

#endif /* DB_COMMON_DBWRITE_STATE_SQL_H */
