/*
 * db/common/dbsrch_sql.cpp
 *    The text of a grid-search statement.
 *
 * INTERFACE ROUTINES
 *    db_search_subselect, db_grid_search_text, db_search_parameter_count,
 *    db_search_window_share
 */
#include "db/common/dbsrch_sql.h"

#include <algorithm>

namespace {

// Builds a grid search from the inside out. The subselect reads the index table under the alias
// SP_ and carries all the numbered parameters; the statement form for the kind wraps it as S_ and
// joins the feature table, the business table or both by fid; the caller's condition and order go
// on last. The parameter count routine must stay in step with the numbers the subselect uses.
bool point_kind(int32_t kind)
{
    return kind == 6 || kind == 7;
}

std::string feature_columns(const DB_SEARCH_SQL& s)
{
    const std::string& a = s.spatial_column;
    // The feature table goes by the spatial column's name as its alias in the plain join and in
    // the look-up form alike, so one column list serves both.
    std::string list = " " + a + ".fid F_fid," + a + ".numofpts F_numofpts," + a +
                       ".entity F_entity," + a + ".points F_points";
    if (s.annotation)
        list += "," + a + ".anno_text F_anno_text";
    return list + " ";
}

/* The feature table read by a look-up per row of S_ (which comes in fid order). */
std::string features_by_key(const DB_SEARCH_SQL& s)
{
    // LATERAL lets the inner query refer to S_, and OFFSET 0 keeps PostgreSQL from flattening it
    // into an ordinary join, which would lose the row-by-row look-up.
    return " CROSS JOIN LATERAL (SELECT * FROM " + s.feature_table +
           " F_ WHERE F_.fid = S_.sp_fid OFFSET 0) " + s.spatial_column;
}

std::string plain_form(const DB_SEARCH_SQL& s, const std::string& subselect)
{
    const std::string& alias = s.spatial_column;
    const std::string join_business =
        " and " + s.business_table + "." + s.spatial_column + " = S_.sp_fid";
    const bool by_key = (s.form & DB_SEARCH_FEATURES_BY_KEY) != 0;
    /* in fid order, so the look-ups that follow walk the keys forward */
    const std::string sub = by_key ? subselect + "ORDER BY SP_.sp_fid" : subselect;
    switch (s.kind) {
    case 3:
        if (by_key)
            return "SELECT S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," + feature_columns(s) + " FROM (" +
                   sub + ") S_" + features_by_key(s);
        return "SELECT S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," + feature_columns(s) + " FROM (" +
               sub + ") S_, " + s.feature_table + " " + alias + " WHERE S_.sp_fid = " + alias +
               ".fid";
    case 4: {
        // With no attributes the list starts at the envelope columns; otherwise it would open with
        // a comma.
        const std::string head =
            s.attributes.empty()
                ? "SELECT S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," + feature_columns(s)
                : "SELECT " + s.attributes +
                      ",S_.eminx,S_.eminy,S_.emaxx,"
                      "S_.emaxy," +
                      feature_columns(s);
        // The caller's FROM list already names the feature table under the alias, so it is not
        // added again.
        if (s.from_lists_feature)
            return head + "FROM (" + sub + ") S_, " + s.from_tables +
                   " WHERE S_.sp_fid = " + alias + ".fid" + join_business;
        // No fid condition is needed against the feature table here, as the look-up already holds
        // it.
        if (by_key)
            return head + "FROM (" + sub + ") S_" + features_by_key(s) + ", " + s.from_tables +
                   " WHERE " + s.business_table + "." + s.spatial_column + " = S_.sp_fid";
        return head + "FROM (" + sub + ") S_, " + s.from_tables + ", " + s.feature_table + " " +
               alias + " WHERE S_.sp_fid = " + alias + ".fid" + join_business;
    }
    case 5:
    case 6:
        return sub;
    default: /* 7 */
        if (s.attributes.empty())
            return "SELECT S_.sp_fid,S_.emaxx,S_.emaxy  FROM (" + sub + ") S_, " + s.from_tables +
                   " WHERE S_.sp_fid = " + s.business_table + "." + s.spatial_column;
        return "SELECT " + s.attributes + ",S_.sp_fid,S_.emaxx,S_.emaxy  FROM (" + sub + ") S_, " +
               s.from_tables + " WHERE S_.sp_fid = " + s.business_table + "." + s.spatial_column;
    }
}

} // namespace

std::string db_search_subselect(int32_t kind, const std::string& spix_table, int32_t form)
{
    // The outer forms can name only the columns chosen here: kind 7 reads just the upper corner,
    // kinds 3 and 4 all four bounds.
    const char* columns = point_kind(kind) ? "sp_fid, emaxx, emaxy"
                          : kind == 5      ? "sp_fid,gx,gy,eminx,eminy,emaxx,emaxy"
                                           : "sp_fid,eminx,eminy,emaxx,emaxy";
    const bool lowest = (form & DB_SEARCH_LOWEST_CELL) != 0;
    // A feature has an index row for each cell it covers, so DISTINCT folds the repeats. The
    // lowest-cell form keeps one row per feature by its condition, and kind 5 wants the rows of
    // the single cells.
    std::string text = std::string(lowest || kind == 5 ? "SELECT " : "SELECT DISTINCT ") + columns +
                       " FROM " + spix_table +
                       " SP_   WHERE SP_.gx >= $1 AND SP_.gx <= $2 AND SP_.gy >= $3 AND SP_.gy <= "
                       "$4 AND SP_.eminx <= $5 AND SP_.eminy <= $6 AND SP_.emaxx >= $7 AND "
                       "SP_.emaxy >= $8 ";
    // Restates the gx range as a list of values. It changes no result, but offers PostgreSQL
    // equality on gx, and it needs no further parameters.
    if ((form & DB_SEARCH_BY_COLUMN) != 0)
        text += "AND SP_.gx = ANY (ARRAY(SELECT generate_series($1, $2))) ";
    // GREATEST covers features that begin before the window. With $9 = 100, $10 = 0 and eminx =
    // 250 the first column is 2; if the window starts at $1 = 4, the row at gx 4 is taken instead,
    // so the feature is still found once.
    if (lowest) /* the feature's first cell: its envelope's lower corner on the level's grid */
        text += "AND SP_.gx = GREATEST(SP_.eminx / $9 + $10, $1) AND SP_.gy = "
                "GREATEST(SP_.eminy / $9 + $10, $3) ";
    return text;
}

int32_t db_search_parameter_count(int32_t form)
{
    return (form & DB_SEARCH_LOWEST_CELL) != 0 ? 10 : 8;
}

double db_search_window_share(const ENVELOPE& window, const ENVELOPE& extent)
{
    // Converted before subtracting, so a very wide extent cannot overflow an integer difference.
    const double width = static_cast<double>(extent.maxx) - extent.minx;
    const double height = static_cast<double>(extent.maxy) - extent.miny;
    // An extent without area gives 0, which also keeps the division below from dividing by zero.
    if (width <= 0 || height <= 0)
        return 0;
    const double x = static_cast<double>(std::min(window.maxx, extent.maxx)) -
                     std::max(window.minx, extent.minx);
    const double y = static_cast<double>(std::min(window.maxy, extent.maxy)) -
                     std::max(window.miny, extent.miny);
    // Each side is tested by itself, since two negative overlaps would multiply to a positive
    // share. A window of 50 x 50 inside an extent of 100 x 100 gives 2500 / 10000 = 0.25.
    return x <= 0 || y <= 0 ? 0 : x * y / (width * height);
}

std::string db_grid_search_text(const DB_SEARCH_SQL& s)
{
    std::string text = plain_form(s, db_search_subselect(s.kind, s.spix_table, s.form));
    // The texts of kinds 4 and 7 end inside a WHERE clause, so AND can follow. For kinds 3 and 5
    // the caller's condition is left out.
    if (s.kind != 3 && s.kind != 5 && !s.where.empty())
        text += " AND (" + s.where + ")";   /* in parentheses: an OR cannot undo the join */
    // order_by has to bring its own ORDER BY words; only a blank is put before it.
    if (!s.order_by.empty() && s.kind != 5) /* kind 5's rows are sorted by fid afterwards */
        text += " " + s.order_by;
    return text;
}
