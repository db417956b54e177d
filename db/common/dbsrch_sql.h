/*
 * db/common/dbsrch_sql.h
 *    The text of a grid-search statement both database libraries run: the index-table
 *    sub-select of a level and the statement of each search kind around it, in the forms that
 *    give the same rows.
 *
 * INTERFACE ROUTINES
 *    db_search_subselect       - the index-table sub-select (one text for all levels)
 *    db_grid_search_text       - the whole statement of a kind around the sub-select, its
 *                                order text as given
 *    db_search_parameter_count - how many integer parameters a form's text reads
 *    db_search_window_share    - the share of a layer's extent that a window covers
 *
 * NOTES
 *    Kinds: 3 envelope and feature columns, 4 the query's columns with them, 5 every index row
 *    of the window with its cell (sp_fid, gx, gy and the envelope; no DISTINCT), 6 a point
 *    layer answered from the index rows alone (sp_fid, emaxx, emaxy: a point is its index
 *    row's maximum corner), 7 as 6 with the query's columns. The text does not depend on the
 *    level: the level lives in the parameters ($1 first and $2 last cell x, $3 first and $4
 *    last cell y, then the window's maxx, maxy, minx, miny, and for DB_SEARCH_LOWEST_CELL the
 *    level's grid size and offset as $9 and $10), so one prepared text serves every level and
 *    each level reads a range of the grid index's key (gx, gy, eminx, ...).
 *
 *    Forms (flags of DB_SEARCH_SQL.form): without flags a level's sub-select removes the
 *    repeated index rows of a feature that covers several cells with DISTINCT. With
 *    DB_SEARCH_LOWEST_CELL it keeps, of a feature's rows in the window, only the one in the
 *    lowest cell of both (gx the greater of the feature's first cell column and the window's,
 *    gy likewise): a feature's index rows are every cell of its envelope on one level, so
 *    exactly one row of each feature in the window is kept, without sorting the rows.
 *    DB_SEARCH_BY_COLUMN reads the window's cell columns one by one (gx = ANY of them), so a
 *    level reads the window's cells and not every cell of its columns' range.
 *    DB_SEARCH_FEATURES_BY_KEY orders the index rows by fid, and kinds 3 and 4 then read the
 *    features by key, one look-up per index row, in place of a join the planner chooses
 *    (which for a small window walks the whole feature key); the business table of kinds 4
 *    and 7 is joined by the planner, which on a sub-select without DISTINCT expects few rows
 *    and looks them up by the spatial column's index, now in key order. Every form gives the
 *    same rows; the order of rows differs.
 *
 *    The builders join texts that come from checked names (tables and columns parsed by the
 *    name parsers) and the caller's query (select list, table list, where and order clauses,
 *    which the query set-up took as the caller's SQL). They never fail. The caller's where
 *    clause goes in parentheses, so an OR in it cannot undo the join; kinds 3, 5 and 6 carry
 *    none, and kind 5 no order text either.
 */
#ifndef DB_COMMON_DBSRCH_SQL_H
#define DB_COMMON_DBSRCH_SQL_H

#include <cstdint>
#include <string>

#include "zyl_records.h"

/* Flags of a statement form (see NOTES). */
#define DB_SEARCH_LOWEST_CELL     0x1
#define DB_SEARCH_BY_COLUMN       0x2
#define DB_SEARCH_FEATURES_BY_KEY 0x4
#define DB_SEARCH_MAX_PARAMETERS  10
/* The most cell columns a level reads one by one. */
#define DB_SEARCH_MAX_COLUMNS 4096
/* A window covering at least this share of the layer's extent keeps the DISTINCT form. */
#define DB_SEARCH_JOIN_SHARE 0.2

/* The parts of a search statement. */
typedef struct DB_SEARCH_SQL {
    int32_t kind;               /* 3 to 7 */
    std::string spix_table;     /* qualified s<n> */
    std::string feature_table;  /* qualified f<n> */
    std::string spatial_column; /* alias of the feature table; the business table's column */
    std::string business_table; /* qualified business table */
    std::string attributes;     /* the query's select list (kinds 4 and 7); empty none */
    std::string from_tables;    /* the query's table list (kinds 4 and 7) */
    bool from_lists_feature;    /* the query's FROM already names the feature table */
    bool annotation;            /* the layer has annotation and the shape is not hidden */
    std::string where;          /* the query's WHERE clause; empty none */
    std::string order_by;       /* the query's ORDER BY text ("ORDER BY ..."); empty none */
    int32_t form = 0;           /* DB_SEARCH_* flags; 0 the sub-select with DISTINCT */
    /* the layer's table is read at a state (or a difference of two): the search joins it
       (kinds 4 and 7, the attribute list maybe empty) so that only the rows it reads come */
    bool rows_of_business = false;
} DB_SEARCH_SQL;

std::string db_search_subselect(int32_t kind, const std::string& spix_table, int32_t form = 0);
/* The statement of s; s.order_by is appended as it is (a library rewrites it first where its
 * rule says so). */
std::string db_grid_search_text(const DB_SEARCH_SQL& s);
/* 10 for DB_SEARCH_LOWEST_CELL, else 8. */
int32_t db_search_parameter_count(int32_t form);
/* The share of extent's area that window covers (both in system units): 0 for an empty
 * extent. */
double db_search_window_share(const ENVELOPE& window, const ENVELOPE& extent);

#endif /* DB_COMMON_DBSRCH_SQL_H */
