/*
 * db/common/dbmvview_sql.cpp
 *    The trigger pieces of a multiversioned view that both libraries write alike.
 *
 * INTERFACE ROUTINES
 *    See dbmvview_sql.h.
 */
#include "db/common/dbmvview_sql.h"

#include <strings.h>

namespace {

// Writes SQL text for trigger bodies from the names in DbViewColumns; nothing is executed or
// quoted here. The column and value lists walk the same columns in the same order, so they pair up
// in an INSERT. Row-id and state columns are recognised without regard to case.
bool is_rowid(const DbViewColumns& v, const std::string& column)
{
    return strcasecmp(column.c_str(), v.rowid.c_str()) == 0;
}

}  // namespace

bool db_view_is_state_column(const std::string& column)
{
    return strcasecmp(column.c_str(), "ZYL_STATE_ID") == 0;
}

std::string db_view_column_list(const DbViewColumns& v)
{
    std::string out;
    for (const std::string& c : v.columns)
        out += (out.empty() ? "" : ", ") + c;
    return out;
}

std::string db_view_values(const DbViewColumns& v, const std::string& rowid,
                           const std::string& state)
{
    std::string out;
    for (const std::string& c : v.columns) {
        // Columns OBJECTID, ZYL_STATE_ID, NAME with row id r and state s give "r, s, NEW.NAME".
        const std::string value = db_view_is_state_column(c) ? state
                                  : is_rowid(v, c)           ? rowid
                                                             : "NEW." + c;
        out += (out.empty() ? "" : ", ") + value;
    }
    return out;
}

std::string db_view_set_list(const DbViewColumns& v)
{
    std::string out;
    // The comma depends on out, not on position, so skipping the first column leaves no leading
    // comma.
    for (const std::string& c : v.columns)
        if (!db_view_is_state_column(c) && !is_rowid(v, c))
            out += (out.empty() ? "" : ", ") + c + " = NEW." + c;
    return out;
}

std::string db_view_shape_refused(const DbViewColumns& v, const std::string& condition,
                                  const std::string& raise)
{
    if (v.shape.empty())
        return "";
    // raise lands directly after the closing quote, so a USING clause must bring its own leading
    // space.
    return "  IF " + condition + " THEN\n    RAISE EXCEPTION 'Attempted insert of non-NULL value "
           "into spatial column'" + raise + ";\n  END IF;\n";
}

std::string db_view_drop_unheld_shape(const DbViewColumns& v, const std::string& fid)
{
    if (v.shape.empty())
        return "";
    // Place this after the trigger has removed its own row version, which would otherwise still
    // count as a holder. The null test matters because = matches no null, so both NOT EXISTS would
    // hold.
    return "    IF " + fid + " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + v.business +
           " WHERE " + v.shape + " = " + fid + ") AND NOT EXISTS (SELECT 1 FROM " + v.adds +
           " WHERE " + v.shape + " = " + fid + ") THEN\n      DELETE FROM " + v.feature +
           " WHERE fid = " + fid + ";\n      DELETE FROM " + v.spix + " WHERE sp_fid = " + fid +
           ";\n    END IF;\n";
}
