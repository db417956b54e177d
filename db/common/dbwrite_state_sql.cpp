/*
 * db/common/dbwrite_state_sql.cpp
 *    Statements of versioned writes and single-row edits both database libraries write.
 *
 * INTERFACE ROUTINES
 *    See dbwrite_state_sql.h.
 */
#include "db/common/dbwrite_state_sql.h"

#include "db/common/sql_gen.h"
#include "vx_codes.h"

int db_state_write_filter(DB_CONTEXT* ctx, const STATE_FILTER* filter,
                          const std::string& business, DbStateFilter* out)
{
    if (!db_filter_reads_state(filter))
        return VX_STATE_REQUIRED;
    out->copy = *filter;
    out->entries.assign(filter->entries, filter->entries + filter->num_entries);
    out->columns.resize(out->entries.size());
    static char state_column[] = "ZYL_STATE_ID";
    bool found = false;
    for (size_t i = 0; i < out->entries.size(); ++i) {
        STATE_FILTER_ENTRY& e = out->entries[i];
        out->columns[i].assign(e.columns, e.columns + e.num_columns);
        out->columns[i].push_back(state_column);
        e.columns = out->columns[i].data();
        e.num_columns = static_cast<int16_t>(e.num_columns + 1);
        if (e.registration_id > 0 && !found &&
            db_versioned_from_item(ctx, filter, business.c_str()) != business) {
            out->alias = e.alias;
            found = true;
        }
    }
    out->copy.entries = out->entries.data();
    return found ? 0 : VX_STATE_REQUIRED;
}

std::string db_state_delete_text(DB_CONTEXT* ctx, const DbStateFilter& f, const DbStateTables& t,
                                 const std::string& shape, const std::string& state,
                                 const std::string& condition)
{
    const std::string& b = t.business;
    std::string sql = "WITH v AS (SELECT " + b + "." + t.rowid + " AS zyl_rid, " + b +
                      ".ZYL_STATE_ID AS zyl_sid" +
                      (!shape.empty() ? ", " + b + "." + shape + " AS zyl_fid" : "") + " FROM " +
                      db_versioned_from_item(ctx, &f.copy, b.c_str());
    if (!condition.empty())
        sql += " WHERE (" + condition + ")";
    sql += "), ins AS (INSERT INTO " + t.deletes +
           " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) SELECT zyl_sid, zyl_rid, " + state +
           " FROM v WHERE zyl_sid <> " + state + "), del AS (DELETE FROM " + t.adds +
           " a USING v WHERE a." + t.rowid + " = v.zyl_rid AND a.ZYL_STATE_ID = " + state +
           " AND v.zyl_sid = " + state + " RETURNING " +
           (!shape.empty() ? "a." + shape : "CAST(NULL AS integer)") +
           " AS f) SELECT CAST((SELECT count(*) FROM v) AS integer), (SELECT string_agg("
           "CAST(f AS text), ',') FROM del WHERE f IS NOT NULL)";
    return sql;
}

int db_state_update_text(DB_CONTEXT* ctx, const DbStateFilter& f, const DbStateTables& t,
                         int32_t registration_id, const std::vector<DbStateSetColumn>& set,
                         const std::string& prefix, const std::string& from,
                         const std::string& state, const std::string& condition, bool count,
                         std::string* out)
{
    const STATE_FILTER_ENTRY* e = nullptr;
    for (const STATE_FILTER_ENTRY& x : f.entries)
        if (x.registration_id == registration_id)
            e = &x;
    if (e == nullptr)
        return VX_STATE_REQUIRED;
    std::string assignments;
    for (const DbStateSetColumn& c : set)
        assignments += (assignments.empty() ? "" : ", ") + c.name + " = " + c.value;
    /* the entry's columns, in table order: the new value or the version's own */
    std::string names, picks;
    for (int16_t k = 0; k + 1 < e->num_columns; ++k) { /* the last is ZYL_STATE_ID */
        const std::string c = e->columns[k];
        std::string pick = "v." + c;
        for (const DbStateSetColumn& s : set)
            if (db_versioned_same_column(ctx, s.name.c_str(), c.c_str()))
                pick = s.value;
        names += c + ", ";
        picks += pick + ", ";
    }
    std::string sql = "WITH " + prefix + "v AS (SELECT " + e->alias + ".* FROM " +
                      db_versioned_from_item(ctx, &f.copy, t.business.c_str());
    if (!condition.empty())
        sql += " WHERE (" + condition + ")";
    sql += "), upd AS (UPDATE " + t.adds + " a SET " + assignments + " FROM v" + from +
           " WHERE a." + t.rowid + " = v." + t.rowid + " AND a.ZYL_STATE_ID = " + state +
           " AND v.ZYL_STATE_ID = " + state + "), cp AS (INSERT INTO " + t.adds + " (" + names +
           "ZYL_STATE_ID) SELECT " + picks + state + " FROM v" + from +
           " WHERE v.ZYL_STATE_ID <> " + state + "), del AS (INSERT INTO " + t.deletes +
           " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) SELECT v.ZYL_STATE_ID, v." + t.rowid +
           ", " + state + " FROM v WHERE v.ZYL_STATE_ID <> " + state + ") SELECT " +
           (count ? "CAST(count(*) AS integer)" : "1") + " FROM v";
    *out = sql;
    return 0;
}

std::string db_state_versions_text(DB_CONTEXT* ctx, const DbStateFilter& f,
                                   const DbStateTables& t, const std::string& shape,
                                   const std::string& raster, const std::string& condition)
{
    const std::string& a = f.alias;
    std::string sql = "SELECT " + a + "." + t.rowid + ", " + a + ".ZYL_STATE_ID, " +
                      (shape.empty() ? "NULL" : a + "." + shape) + ", " +
                      (raster.empty() ? "NULL" : a + "." + raster) + " FROM " +
                      db_versioned_from_item(ctx, &f.copy, t.business.c_str());
    if (!condition.empty())
        sql += " WHERE (" + condition + ")";
    return sql + " ORDER BY 1";
}

std::string db_state_holders_text(const DbStateTables& t, const std::string& column)
{
    const std::string v = "CAST($1 AS integer)";
    return "SELECT CAST((SELECT count(*) FROM " + t.business + " WHERE " + column + " = " + v +
           ") + (SELECT count(*) FROM " + t.adds + " WHERE " + column + " = " + v +
           ") AS integer)";
}

std::string db_unheld_condition(const DbStateTables& t, const std::string& column,
                                const std::string& value)
{
    return " AND NOT EXISTS (SELECT 1 FROM " + t.business + " b WHERE b." + column + " = " +
           value + ") AND NOT EXISTS (SELECT 1 FROM " + t.adds + " a WHERE a." + column + " = " +
           value + ")";
}

std::vector<std::string> db_state_orphans_texts(const DbStateTables& t, const std::string& column,
                                                const std::string& feature,
                                                const std::string& spix,
                                                const std::string& grid_fid,
                                                const std::string& fids)
{
    const std::string unheld = db_unheld_condition(t, column, "x.k");
    const std::string list = "(SELECT unnest(CAST('{" + fids + "}' AS integer[])) AS k) x";
    std::vector<std::string> out;
    if (!spix.empty())
        out.push_back("DELETE FROM " + spix + " USING " + list + " WHERE " + grid_fid +
                      " = x.k" + unheld);
    out.push_back("DELETE FROM " + feature + " USING " + list + " WHERE fid = x.k" + unheld);
    return out;
}

std::string db_row_state_text(const DbStateTables& t, const std::string& fid_expression,
                              int32_t id, const std::string& lineage)
{
    const std::string row = std::to_string(id);
    /* the base row, unless a deletes row of the lineage names its id; else the adds row of a
     * lineage state that no deletes row of the lineage names with that state */
    return "SELECT 0, " + fid_expression + " FROM " + t.business + " v WHERE v." + t.rowid +
           " = " + row + " AND NOT EXISTS (SELECT 1 FROM " + t.deletes +
           " d WHERE d.ZYL_DELETES_ROW_ID = v." + t.rowid + " AND d.DELETED_AT IN (" + lineage +
           ")) UNION ALL (SELECT v.ZYL_STATE_ID, " + fid_expression + " FROM " + t.adds +
           " v WHERE v." + t.rowid + " = " + row + " AND v.ZYL_STATE_ID IN (" + lineage +
           ") AND NOT EXISTS (SELECT 1 FROM " + t.deletes +
           " d WHERE d.ZYL_DELETES_ROW_ID = v." + t.rowid +
           " AND d.ZYL_STATE_ID = v.ZYL_STATE_ID AND d.DELETED_AT IN (" + lineage +
           ")) ORDER BY 1 DESC) LIMIT 1";
}
