/*
 * db/sqlserver/dbsrch_io.cpp
 *    Grid-search statements of a layer query.
 *
 * INTERFACE ROUTINES
 *    db_search_cell_ranges, db_search_subselect, db_search_statement, db_search_parameters
 */
#include "db/sqlserver/dbsrch_io.h"

#include <cctype>

#include "db/sqlserver/dbspix_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kLevelOffsets[DB_SEARCH_LEVELS] = {0, DB_SPIX_LEVEL2_OFFSET,
                                                     DB_SPIX_LEVEL3_OFFSET};

bool point_kind(int32_t kind)
{
    return kind == 6 || kind == 7;
}

std::string feature_columns(const DB_SEARCH_SQL& s)
{
    const std::string& a = s.spatial_column;
    std::string list = " " + a + ".fid F_fid," + a + ".numofpts F_numofpts," + a +
                       ".entity F_entity," + a + ".points F_points";
    if (s.annotation)
        list += "," + a + ".anno_text F_anno_text";
    return list + " ";
}

bool is_name_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

/* In kind 3 the spatial column names the feature table: the order text is upper-cased and the
 * column, where it stands as a whole word not followed by ".", becomes its fid. */
std::string kind3_order(const std::string& order_by, const std::string& spatial_column)
{
    std::string text = order_by, column = spatial_column;
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : column)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (column.empty())
        return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const bool starts = text.compare(i, column.size(), column) == 0 &&
                            (i == 0 || !is_name_char(text[i - 1]));
        const size_t end = i + column.size();
        if (starts && (end == text.size() || !is_name_char(text[end]))) {
            out += column;
            if (end == text.size() || text[end] != '.')
                out += ".fid";
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string plain_form(const DB_SEARCH_SQL& s, const std::string& sub)
{
    const std::string& alias = s.spatial_column;
    const std::string join_business = " and " + s.business_table + "." + s.spatial_column +
                                      " = S_.sp_fid";
    switch (s.kind) {
    case 3:
        return "SELECT S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," + feature_columns(s) + " FROM (" +
               sub + ") S_, " + s.feature_table + " " + alias + " WHERE S_.sp_fid = " + alias +
               ".fid";
    case 4: {
        const std::string head =
            s.attributes.empty() ? "SELECT S_.eminx,S_.eminy,S_.emaxx,S_.emaxy," +
                                       feature_columns(s)
                                 : "SELECT " + s.attributes + ",S_.eminx,S_.eminy,S_.emaxx,"
                                   "S_.emaxy," + feature_columns(s);
        if (s.from_lists_feature)
            return head + "FROM (" + sub + ") S_, " + s.from_tables + " WHERE S_.sp_fid = " +
                   alias + ".fid" + join_business;
        return head + "FROM (" + sub + ") S_, " + s.from_tables + ", " + s.feature_table + " " +
               alias + " WHERE S_.sp_fid = " + alias + ".fid" + join_business;
    }
    case 6:
        return sub;
    default: /* 7 */
        if (s.attributes.empty())
            return "SELECT S_.sp_fid,S_.emaxx,S_.emaxy  FROM (" + sub + ") S_, " +
                   s.from_tables + " WHERE S_.sp_fid = " + s.business_table + "." +
                   s.spatial_column;
        return "SELECT " + s.attributes + ",S_.sp_fid,S_.emaxx,S_.emaxy  FROM (" + sub +
               ") S_, " + s.from_tables + " WHERE S_.sp_fid = " + s.business_table + "." +
               s.spatial_column;
    }
}

}  // namespace

int db_search_cell_ranges(const ENVELOPE& window, const int32_t grid[3], DB_SEARCH_CELLS* out)
{
    *out = DB_SEARCH_CELLS{};
    if (grid[0] <= 0)
        return VX_INVALID_GRID_SIZE;
    for (int32_t k = 0; k < DB_SEARCH_LEVELS && grid[k] > 0; ++k) {
        const int32_t g = grid[k], off = kLevelOffsets[k];
        out->range[k] = ENVELOPE{window.minx / g + off, window.miny / g + off,
                                 window.maxx / g + off, window.maxy / g + off};
        out->levels = k + 1;
    }
    return 0;
}

std::string db_search_subselect(int32_t kind, const std::string& spix_table)
{
    const char* columns = point_kind(kind) ? "sp_fid, emaxx, emaxy" : "sp_fid,eminx,eminy,emaxx,emaxy";
    return std::string("SELECT DISTINCT ") + columns + " FROM " + spix_table +
           " SP_   WHERE SP_.gx >= $1 AND SP_.gx <= $2 AND SP_.gy >= $3 AND SP_.gy <= $4 AND "
           "SP_.eminx <= $5 AND SP_.eminy <= $6 AND SP_.emaxx >= $7 AND SP_.emaxy >= $8 ";
}

std::string db_search_statement(const DB_SEARCH_SQL& s)
{
    std::string text = plain_form(s, db_search_subselect(s.kind, s.spix_table));
    if (s.kind != 3 && !s.where.empty())
        text += " AND (" + s.where + ")"; /* in parentheses: an OR cannot undo the join */
    if (!s.order_by.empty())
        text += " " + (s.kind == 3 ? kind3_order(s.order_by, s.spatial_column) : s.order_by);
    return text;
}

void db_search_parameters(const DB_SEARCH_CELLS& cells, int32_t level, const ENVELOPE& window,
                          int32_t out[8])
{
    const ENVELOPE& r = cells.range[level];
    const int32_t values[8] = {r.minx,        r.maxx,      r.miny,        r.maxy,
                               window.maxx,   window.maxy, window.minx,   window.miny};
    for (int k = 0; k < 8; ++k)
        out[k] = values[k];
}
