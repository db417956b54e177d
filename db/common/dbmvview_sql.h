/*
 * db/common/dbmvview_sql.h
 *    The pieces of a multiversioned view's trigger bodies that both database libraries write
 *    alike: the adds table's column and value lists, the SET list of an in-place update, the
 *    refusal of a shape set through the view and the removal of a shape no row version holds.
 *
 * INTERFACE ROUTINES
 *    DbViewColumns             - the names the pieces are written from
 *    db_view_column_list       - "c1, c2, ..." of the adds table
 *    db_view_values            - the values of a new adds row: NEW's, the row id, the state
 *    db_view_set_list          - "c = NEW.c, ..." but the row id and the state
 *    db_view_shape_refused     - PL/pgSQL refusing a shape set through the view
 *    db_view_drop_unheld_shape - PL/pgSQL deleting a feature that no row version holds
 *
 * NOTES
 *    The names are the caller's, checked before; the texts are PL/pgSQL statements of a row
 *    trigger, indented as its body.
 */
#ifndef DB_COMMON_DBMVVIEW_SQL_H
#define DB_COMMON_DBMVVIEW_SQL_H

#include <string>
#include <vector>

struct DbViewColumns {
    std::string business, adds, feature, spix; /* qualified tables; feature, spix of a layer */
    std::string rowid, shape;                  /* shape: the feature-id column, or "" */
    std::vector<std::string> columns;          /* the adds table's, ZYL_STATE_ID among them */
};

bool db_view_is_state_column(const std::string& column);
std::string db_view_column_list(const DbViewColumns& v);
/* NEW's values in column order, rowid for the row-id column and state for ZYL_STATE_ID. */
std::string db_view_values(const DbViewColumns& v, const std::string& rowid,
                           const std::string& state);
std::string db_view_set_list(const DbViewColumns& v);
/* Nothing without a shape column; else a refusal when condition holds, raised with raise
 * (what follows RAISE EXCEPTION's message, e.g. a USING clause, or ""). */
std::string db_view_shape_refused(const DbViewColumns& v, const std::string& condition,
                                  const std::string& raise);
/* Nothing without a shape column; else the deletes of feature fid (a trigger expression) from
 * the feature and spatial-index tables when neither table of row versions names it. */
std::string db_view_drop_unheld_shape(const DbViewColumns& v, const std::string& fid);

#endif /* DB_COMMON_DBMVVIEW_SQL_H */
