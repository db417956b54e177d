/*
 * db/common/dbmvtable_sql.cpp
 *    The set statements of state maintenance over a multiversioned table's tables.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_sql.h.
 */
#include "db/common/dbmvtable_sql.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>

#include "common/zylmisc.h"
#include "db/common/sql_gen.h"
#include "zyl_records.h"

bool db_mv_equivalences_kept()
{
    // Only the presence of the variable counts, not its value: ZYLEQUIVS=0 turns the equivalence
    // tables on as well.
    return std::getenv("ZYLEQUIVS") != nullptr;
}

// The separator follows the last item too, so a caller can append one more column directly: x and
// y with the prefix "a." give "a.x, a.y, ". An empty column list gives an empty text, which leaves
// the surrounding SELECT or INSERT list valid.
std::string db_mv_joined(const std::vector<std::string>& columns, const std::string& prefix)
{
    std::string list;
    for (const std::string& c : columns)
        list += prefix + c + ", ";
    return list;
}

// An anti-join: a deletes row matches on row id and writing state together, and only adds rows
// without a match are kept. With the list "5, 7", a row written in 5 and replaced in 7 has the
// deletes row (5, r, 7), which hides the version of 5 and leaves that of 7. The text ends inside
// its WHERE clause, so callers may append further " AND ..." conditions. The list must not be
// empty, since PostgreSQL rejects "IN ()".
std::string db_mv_surviving_adds(const DbMvTables& t, const std::string& list)
{
    return t.adds + " a LEFT JOIN (SELECT ZYL_DELETES_ROW_ID, ZYL_STATE_ID FROM " + t.deletes +
           " WHERE DELETED_AT IN (" + list + ")) d ON a." + t.rowid +
           " = d.ZYL_DELETES_ROW_ID AND a.ZYL_STATE_ID = d.ZYL_STATE_ID WHERE a.ZYL_STATE_ID IN (" +
           list + ") AND d.ZYL_STATE_ID IS NULL";
}

// Joins two sources with UNION ALL: the surviving adds rows under their own state, and the
// business rows under state 0. A business row is hidden by any deletion of its id in the lineage,
// whatever state the deleted version came from. The two column lists must agree in number and
// order, and each must be empty or end in ", ", as db_mv_joined leaves it. The output takes its
// column names from the first SELECT.
std::string db_mv_visible_versions(const DbMvTables& t, const std::string& lineage,
                                   const std::string& columns_a, const std::string& columns_b,
                                   const std::string& restrict)
{
    const std::string r = t.rowid;
    // The restriction is applied inside each half rather than on v. It starts with its operator,
    // such as "IN (...)", so only the row-id column is put before it.
    const std::string only_a = restrict.empty() ? "" : " AND a." + r + " " + restrict;
    const std::string only_b = restrict.empty() ? "" : " AND b." + r + " " + restrict;
    return "(SELECT " + columns_a + "a." + r + " AS zyl_rid, a.ZYL_STATE_ID AS zyl_sid FROM " +
           db_mv_surviving_adds(t, lineage) + only_a + " UNION ALL SELECT " + columns_b + "b." +
           r + ", 0 FROM " + t.business + " b WHERE NOT EXISTS (SELECT 1 FROM " + t.deletes +
           " d3 WHERE d3.ZYL_DELETES_ROW_ID = b." + r + " AND d3.DELETED_AT IN (" + lineage +
           "))" + only_b + ") v";
}

namespace {

/* "NOT EXISTS" of a deletion in the states of list of the row id column: no version of that
 * id is seen there, the business row included. */
std::string no_deletion_in(const DbMvTables& t, const std::string& list, const std::string& column)
{
    return "NOT EXISTS (SELECT 1 FROM " + t.deletes + " x WHERE x.ZYL_DELETES_ROW_ID = " +
           column + " AND x.DELETED_AT IN (" + list + "))";
}

/* "NOT EXISTS" of the branch's deletion of the business row of the row id column. */
std::string base_kept_by(const DbMvTables& t, const std::string& changes,
                         const std::string& column)
{
    // Only deletes rows of state 0 are looked at, unlike in no_deletion_in: a branch that removed
    // just an adds version of the id still counts as keeping the business row.
    return "NOT EXISTS (SELECT 1 FROM " + t.deletes + " k WHERE k.ZYL_STATE_ID = 0 AND "
           "k.DELETED_AT IN (" + changes + ") AND k.ZYL_DELETES_ROW_ID = " + column + ")";
}

/* Every row id the branch deleted, replaced or wrote is deleted at the target in the version
 * the lineage sees: an adds version of the lineage, or the business row. A row the branch
 * wrote without deleting anything is one the lineage does not see, unless an earlier merge
 * copied the row onto the lineage too: then its version there goes, or the target would show
 * the row twice.
 *
 * The business rows come in two disjoint parts, both driven from the branch's own rows so
 * that the business table is never read whole:
 *   - the business rows the branch deleted (its deletes rows of state 0) that no deletion of
 *     the lineage hides: such a row exists while the branch's deletion of it does (only a
 *     fold into the base removes business rows, and it turns the deletes rows of what it
 *     folds into deletions of the new business rows), and a lineage deletes a version once,
 *     so each id comes once without a look at the business table or a de-duplication;
 *   - the business rows, seen by the lineage, of the ids the branch wrote or deleted in an
 *     adds version without deleting their business row. */
std::string copy_deletes_statement(const DbMvTables& t, const std::string& target,
                                   const std::string& changes, const std::string& lineage)
{
    // Example with changes "8, 9", target 7 and lineage "0, 5": the branch replaced base row 12,
    // leaving (0, 12, 8), and row 20, which state 5 had already replaced, leaving (5, 20, 8). Row
    // 12 comes from base_deleted and gives (0, 12, 7). Row 20 comes from adds_seen and gives (5,
    // 20, 7). Its business row is left out of base_other because the lineage's own deletion at 5
    // already hides it.
    const std::string r = t.rowid;
    const std::string ids = "IN (SELECT ZYL_DELETES_ROW_ID FROM " + t.deletes +
                            " WHERE DELETED_AT IN (" + changes + ") UNION SELECT " + r +
                            " FROM " + t.adds + " WHERE ZYL_STATE_ID IN (" + changes + "))";
    // This leans on db_mv_surviving_adds ending in its WHERE clause, so the id restriction can
    // simply be added with AND.
    const std::string adds_seen = "SELECT a." + r + " AS zyl_rid, a.ZYL_STATE_ID AS zyl_sid FROM " +
                                  db_mv_surviving_adds(t, lineage) + " AND a." + r + " " + ids;
    const std::string base_deleted =
        "SELECT c.ZYL_DELETES_ROW_ID, 0 FROM " + t.deletes + " c WHERE c.ZYL_STATE_ID = 0 AND "
        "c.DELETED_AT IN (" + changes + ") AND " +
        no_deletion_in(t, lineage, "c.ZYL_DELETES_ROW_ID");
    // The UNION inside the IN list covers ids the branch wrote and ids whose adds version it
    // deleted. The base_kept_by test on both sides drops the ids that base_deleted already
    // delivers. Without it the UNION ALL below would write the same deletes row twice.
    const std::string base_other =
        "SELECT b." + r + ", 0 FROM " + t.business + " b WHERE b." + r + " IN (SELECT w." + r +
        " FROM " + t.adds + " w WHERE w.ZYL_STATE_ID IN (" + changes + ") AND " +
        base_kept_by(t, changes, "w." + r) + " UNION SELECT e.ZYL_DELETES_ROW_ID FROM " +
        t.deletes + " e WHERE e.ZYL_STATE_ID <> 0 AND e.DELETED_AT IN (" + changes + ") AND " +
        base_kept_by(t, changes, "e.ZYL_DELETES_ROW_ID") + ") AND " +
        no_deletion_in(t, lineage, "b." + r);
    return "INSERT INTO " + t.deletes +
           " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) SELECT v.zyl_sid, v.zyl_rid, " +
           target + " FROM (" + adds_seen + " UNION ALL " + base_deleted + " UNION ALL " +
           base_other + ") v";
}

/* The copies' equivalences: target to source, or source to target. */
std::string copy_equivalence_statement(const DbMvTables& t, const std::string& target,
                                       const std::string& changes, bool from_target)
{
    // For a version of row 12 written in state 8 and copied to target 7, from_target gives (7, 12,
    // 8) and the other direction gives (8, 12, 7).
    const std::string pick = from_target ? target + ", a." + t.rowid + ", a.ZYL_STATE_ID"
                                         : "a.ZYL_STATE_ID, a." + t.rowid + ", " + target;
    return "INSERT INTO " + t.equivalence +
           " (ZYL_STATE_ID, ZYL_ROW_ID, EQUIVALENCE_STATE_ID) SELECT " + pick + " FROM " +
           db_mv_surviving_adds(t, changes);
}

} // namespace

std::vector<std::string> db_mv_copy_changes_statements(const DbMvTables& t,
                                                       const std::vector<std::string>& columns,
                                                       int32_t target_state,
                                                       const std::string& changes,
                                                       const std::string& lineage,
                                                       bool equivalences)
{
    const std::string target = std::to_string(target_state);
    // The copies take the target's id in place of their own state, so a branch of several states
    // collapses into one. If state 9 replaced what state 8 wrote, only the version of 9 is copied.
    // The ZYL_STATE_ID column is appended by hand, which is why columns must not contain it.
    std::vector<std::string> sql = {
        "INSERT INTO " + t.adds + " (" + db_mv_joined(columns, "") + "ZYL_STATE_ID) SELECT " +
            db_mv_joined(columns, "a.") + target + " FROM " + db_mv_surviving_adds(t, changes),
        copy_deletes_statement(t, target, changes, lineage)};
    if (equivalences) {
        sql.push_back(copy_equivalence_statement(t, target, changes, true));
        sql.push_back(copy_equivalence_statement(t, target, changes, false));
    }
    return sql;
}

DbMvStep db_mv_delete_state_rows_step(const DbMvTables& t, int32_t state,
                                      const std::string& listed)
{
    // Only versions written in this very state are removed. Versions inherited from its lineage
    // stay, and so do the deletes rows.
    return {"DELETE FROM " + t.adds + " WHERE ZYL_STATE_ID = " + std::to_string(state) + " AND " +
                t.rowid + " " + listed,
            "Error when deleting new rows before copy between states."};
}

// The steps must run in the order given, because the later ones read what the earlier ones
// changed. The caller runs db_mv_delete_state_rows_step before them.
std::vector<DbMvStep> db_mv_copy_rows_steps(const DbMvTables& t,
                                            const std::vector<std::string>& columns, int32_t from,
                                            const std::string& from_lineage, int32_t to,
                                            const std::string& to_lineage,
                                            const std::string& listed, bool equivalences)
{
    const std::string target = std::to_string(to);
    const std::string a_columns = db_mv_joined(columns, "a."), b_columns = db_mv_joined(columns, "b.");
    // These are query texts, not results: each is evaluated when its step runs, against the tables
    // as they are by then.
    const std::string source = db_mv_visible_versions(t, from_lineage, a_columns, b_columns, listed);
    const std::string seen_at_target =
        db_mv_visible_versions(t, to_lineage, a_columns, b_columns, listed);
    std::vector<DbMvStep> steps;
    // Rows naming the target on either side describe its former versions of these ids. They go
    // first, so that the steps at the end can write the new ones.
    if (equivalences)
        steps.push_back({"DELETE FROM " + t.equivalence + " WHERE (ZYL_STATE_ID = " + target +
                             " OR EQUIVALENCE_STATE_ID = " + target + ") AND ZYL_ROW_ID " + listed,
                         "Error when deleting equivalence rows before copy between states."});
    // This must come before the insert into the adds table. Run after it, a to_lineage that
    // includes the target would show the fresh copies too, and they would be marked as deleted in
    // the state that has just received them.
    steps.push_back({"INSERT INTO " + t.deletes +
                         " (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) SELECT v.zyl_sid, "
                         "v.zyl_rid, " + target + " FROM " + seen_at_target,
                     "Error when adding delete entries for copy between states."});
    // A version seen from the business table is copied like any other: it is listed under state 0
    // in v, but written with the target's id.
    steps.push_back({"INSERT INTO " + t.adds + " (" + db_mv_joined(columns, "") +
                         "ZYL_STATE_ID) SELECT " + db_mv_joined(columns, "v.") + target +
                         " FROM " + source,
                     "Error when copying rows between states"});
    if (!equivalences)
        return steps;
    const std::string& e = t.equivalence;
    const std::string source_ids = db_mv_visible_versions(t, from_lineage, "", "", listed);
    // The copy takes over what its source version was equivalent to: if the source was written in
    // state 5 and (5, r, 11) exists, (target, r, 11) is added.
    steps.push_back({"INSERT INTO " + e + " (ZYL_STATE_ID, ZYL_ROW_ID, EQUIVALENCE_STATE_ID) "
                         "SELECT " + target + ", e.ZYL_ROW_ID, e.EQUIVALENCE_STATE_ID FROM " + e +
                         " e, " + source_ids + " WHERE e.ZYL_STATE_ID = v.zyl_sid AND "
                         "e.ZYL_ROW_ID = v.zyl_rid",
                     "Error when coping from->to equivalence entries."});
    // The opposite direction: versions of other states that were equivalent to a state of the
    // source lineage become equivalent to the target. DISTINCT is needed because one version may
    // name several states of that lineage. The NOT EXISTS drops equivalences overtaken by a later
    // change: a deletion (5, r, 7) in the lineage rules out those towards state 5 or lower, while
    // those towards 6 or 7 still count.
    steps.push_back({"INSERT INTO " + e + " (ZYL_STATE_ID, ZYL_ROW_ID, EQUIVALENCE_STATE_ID) "
                         "SELECT DISTINCT e.ZYL_STATE_ID, e.ZYL_ROW_ID, " + target + " FROM " + e +
                         " e WHERE e.ZYL_ROW_ID " + listed + " AND e.ZYL_STATE_ID NOT IN (" +
                         std::to_string(from) + ", " + target + ") AND "
                         "e.EQUIVALENCE_STATE_ID IN (" + from_lineage + ") AND NOT EXISTS "
                         "(SELECT 1 FROM " + t.deletes + " d WHERE d.DELETED_AT IN (" +
                         from_lineage + ") AND d.ZYL_DELETES_ROW_ID = e.ZYL_ROW_ID AND "
                         "e.EQUIVALENCE_STATE_ID <= d.ZYL_STATE_ID)",
                     "Error when coping to->from equivalence entries."});
    // The source versions themselves now gain an equivalence towards the target.
    steps.push_back({"INSERT INTO " + e + " (ZYL_STATE_ID, ZYL_ROW_ID, EQUIVALENCE_STATE_ID) "
                         "SELECT v.zyl_sid, v.zyl_rid, " + target + " FROM " + source_ids,
                     "Error when adding from->to equivalence for copy between states."});
    // The same view as seen_at_target without its columns, but evaluated after the copy. With the
    // target in to_lineage it therefore shows the new versions, giving rows (target, r, from).
    steps.push_back({"INSERT INTO " + e + " (ZYL_STATE_ID, ZYL_ROW_ID, EQUIVALENCE_STATE_ID) "
                         "SELECT v.zyl_sid, v.zyl_rid, " + std::to_string(from) + " FROM " +
                         db_mv_visible_versions(t, to_lineage, "", "", listed),
                     "Error when adding to->from equivalence entries for copy between states."});
    return steps;
}

std::vector<DbMvStep> db_mv_restore_steps(const DbMvTables& t, int32_t state,
                                          const std::string& listed, bool equivalences)
{
    const std::string at = std::to_string(state);
    std::vector<DbMvStep> steps;
    if (equivalences) {
        // The ids are looked up in the adds rows of this state, so this has to run before the step
        // that deletes those rows. Afterwards the subquery would find nothing and the reverse
        // equivalences would stay behind.
        steps.push_back({"DELETE FROM " + t.equivalence + " WHERE EQUIVALENCE_STATE_ID = " + at +
                             " AND ZYL_ROW_ID IN (SELECT a." + t.rowid + " FROM " + t.adds +
                             " a WHERE a.ZYL_STATE_ID = " + at + " AND a." + t.rowid + " " +
                             listed + ")",
                         "Error when removing reverse rows from the equivalence table."});
        steps.push_back({"DELETE FROM " + t.equivalence + " WHERE ZYL_STATE_ID = " + at +
                             " AND ZYL_ROW_ID " + listed,
                         "Error when removing forward rows from the equivalence table."});
    }
    steps.push_back({"DELETE FROM " + t.adds + " WHERE ZYL_STATE_ID = " + at + " AND " + t.rowid +
                         " " + listed,
                     "Error when removing rows from the adds table."});
    // With the state's deletions gone, the versions they hid are seen from it again. Together with
    // the removal of its adds rows this undoes both halves of an update.
    steps.push_back({"DELETE FROM " + t.deletes + " WHERE DELETED_AT = " + at +
                         " AND ZYL_DELETES_ROW_ID " + listed,
                     "Error when removing rows from the deletes table."});
    return steps;
}

std::string db_mv_equivalence_statement(const DbMvTables& t, const std::string& listed,
                                        const std::string& lineage, int32_t other, bool remove)
{
    // Each id contributes the version the lineage sees, with state 0 for a business row. If the
    // lineage sees row 12 as written in state 5 and other is 9, the row added or removed is (5,
    // 12, 9).
    const std::string seen = db_mv_visible_versions(t, lineage, "", "", listed);
    const std::string to = std::to_string(other);
    if (!remove)
        return "INSERT INTO " + t.equivalence +
               " (ZYL_STATE_ID, ZYL_ROW_ID, EQUIVALENCE_STATE_ID) SELECT v.zyl_sid, v.zyl_rid, " +
               to + " FROM " + seen;
    return "DELETE FROM " + t.equivalence + " AS e USING " + seen +
           " WHERE e.EQUIVALENCE_STATE_ID = " + to +
           " AND e.ZYL_STATE_ID = v.zyl_sid AND e.ZYL_ROW_ID = v.zyl_rid";
}

std::vector<std::string> db_mv_removal_statements(const DbMvTables& t, const std::string& list,
                                                  bool equivalences)
{
    // A deletes row names two states and goes when either is listed: the version it hides is gone,
    // or the state that made the deletion is. The equivalence rows below are treated the same way.
    std::vector<std::string> sql = {
        "DELETE FROM " + t.adds + " WHERE ZYL_STATE_ID IN (" + list + ")",
        "DELETE FROM " + t.deletes + " WHERE ZYL_STATE_ID IN (" + list + ") OR DELETED_AT IN (" +
            list + ")"};
    if (equivalences)
        sql.push_back("DELETE FROM " + t.equivalence + " WHERE ZYL_STATE_ID IN (" + list +
                      ") OR EQUIVALENCE_STATE_ID IN (" + list + ")");
    return sql;
}

namespace {

/* The equivalence rows of the versions the view shows move to state to. */
DbMvStep restate_equivalences(const DbMvTables& t, const std::string& view, const std::string& to)
{
    // The view text is placed straight before "AS src", so it has to arrive without an alias of
    // its own, as db_mv_state_view_text returns it. Row id and state must both match, so
    // equivalences of versions the view does not show keep their state for the later steps.
    return {"UPDATE " + t.equivalence + " AS tgt SET ZYL_STATE_ID = " + to +
                " WHERE EXISTS (SELECT * FROM " + view + " AS src WHERE src.ZYL_STATE_ID = "
                "tgt.ZYL_STATE_ID AND src." + t.rowid + " = tgt.ZYL_ROW_ID)",
            "Error when re-stating equivalence rows.\n"};
}

DbMvStep delete_trimmed_equivalences(const DbMvTables& t, const std::string& trimmed)
{
    // Must follow the updates: rows that still name a trimmed state after them belong to versions
    // that did not survive, whereas before them rows that were to be moved would be lost.
    return {"DELETE FROM " + t.equivalence + " WHERE ZYL_STATE_ID IN (" + trimmed +
                ") OR EQUIVALENCE_STATE_ID IN (" + trimmed + ")",
            "Error while deleting trimmed equivalence rows.\n"};
}

} // namespace

std::vector<DbMvStep> db_mv_base_equivalence_steps(const DbMvTables& t, const std::string& view,
                                                   const std::string& lineage,
                                                   const std::string& trimmed)
{
    // These steps match versions by the states they had before the fold, so they belong before
    // db_mv_base_row_steps, which removes the adds rows carrying those states. The second update
    // leaves out rows now at state 0, since (0, r, 5) would otherwise turn into the
    // self-equivalence (0, r, 0).
    return {
        restate_equivalences(t, view, "0"),
        {"UPDATE " + t.equivalence + " SET EQUIVALENCE_STATE_ID = 0 WHERE EQUIVALENCE_STATE_ID IN (" +
             lineage + ") AND ZYL_STATE_ID <> 0",
         "Error when re-equivalencing equivalence rows.\n"},
        delete_trimmed_equivalences(t, trimmed),
    };
}

std::vector<DbMvStep> db_mv_base_row_steps(const DbMvTables& t, int32_t state,
                                           const std::string& columns,
                                           const std::string& a_columns,
                                           const std::string& lineage,
                                           const std::string& trimmed)
{
    // Example with lineage "0, 3, 5", state 5 and trimmed "3": row 12 was replaced in 3 and again
    // in 5, leaving deletes rows (0, 12, 3) and (3, 12, 5). The old business row goes, and only
    // the version of 5 is inserted because the one of 3 is hidden. Both adds rows and both deletes
    // rows then leave. A child state 8 that had deleted the version of 5 holds (5, 12, 8), which
    // becomes (0, 12, 8) and so hides the new business row.
    const std::string s = std::to_string(state);
    // The business delete comes before the insert, or it would remove the new rows with the same
    // ids. The insert comes before the changes to the adds and deletes tables, because it needs
    // both to tell which versions survive.
    return {
        {"DELETE FROM " + t.business + " WHERE " + t.rowid +
             " IN (SELECT DISTINCT ZYL_DELETES_ROW_ID FROM " + t.deletes + " WHERE DELETED_AT IN (" +
             lineage + "))",
         "Error when deleting replaced rows from base table.\n"},
        {"INSERT INTO " + t.business + " (" + columns + ") SELECT " + a_columns + " FROM " +
             t.adds + " a WHERE a.ZYL_STATE_ID IN (" + lineage + ") AND NOT EXISTS (SELECT * FROM " +
             t.deletes + " d WHERE a." + t.rowid + " = d.ZYL_DELETES_ROW_ID AND a.ZYL_STATE_ID = "
             "d.ZYL_STATE_ID AND d.DELETED_AT IN (" + lineage + "))",
         "Error when inserting new rows into base table.\n"},
        {"DELETE FROM " + t.adds + " WHERE ZYL_STATE_ID IN (" + trimmed + ") OR ZYL_STATE_ID = " + s,
         "Error when deleting unneeded rows from adds table.\n"},
        {"DELETE FROM " + t.deletes + " WHERE DELETED_AT IN (" + trimmed + ") OR DELETED_AT = " + s,
         "Error when deleting unneeded rows from deletes table.\n"},
        {"UPDATE " + t.deletes + " SET ZYL_STATE_ID = 0 WHERE ZYL_STATE_ID IN (" + lineage + ")",
         "Error when updating rows in deletes table.\n"},
    };
}

std::vector<DbMvStep> db_mv_trim_equivalence_steps(const DbMvTables& t, int32_t kept,
                                                   const std::string& view,
                                                   const std::string& lineage,
                                                   const std::string& trimmed)
{
    const std::string k = std::to_string(kept);
    // These steps read the view and the deletes table in their state before the trim, so they
    // belong before db_mv_trim_row_steps. An equivalence is moved to the kept state only if the
    // lineage did not delete the row after the state it names. With lineage "5, 6, 7", kept 7 and
    // a deletion at 6, (9, r, 6) becomes (9, r, 7), but (9, r, 5) is left alone because 5 < 6.
    return {
        restate_equivalences(t, view, k),
        {"UPDATE " + t.equivalence + " AS e SET EQUIVALENCE_STATE_ID = " + k +
             " WHERE e.EQUIVALENCE_STATE_ID IN (" + lineage + ") AND e.ZYL_STATE_ID <> " + k +
             " AND NOT EXISTS (SELECT d.ZYL_DELETES_ROW_ID FROM " + t.deletes +
             " d WHERE d.ZYL_DELETES_ROW_ID = e.ZYL_ROW_ID AND d.DELETED_AT IN (" + lineage +
             ") AND e.EQUIVALENCE_STATE_ID < d.DELETED_AT)",
         "Error when re-equivalencing equivalence rows.\n"},
        delete_trimmed_equivalences(t, trimmed),
    };
}

std::vector<DbMvStep> db_mv_trim_row_steps(const DbMvTables& t, int32_t kept,
                                           const std::string& lineage,
                                           const std::string& trimmed)
{
    // Example with lineage "5, 6, 7", kept 7 and trimmed "5, 6". A row written in 5 and never
    // replaced moves to 7. A base deletion (0, q, 5) becomes (0, q, 7). A deletion (5, p, 9) made
    // by a state outside the lineage becomes (7, p, 9), so it still hides the moved version. A
    // pair such as (5, r, 7), written and removed within the lineage, is dropped at the end.
    const std::string k = std::to_string(kept);
    // The first update needs the deletes table untouched to find the survivors, and each closing
    // DELETE relies on the survivors having been renumbered already. For the same reason trimmed
    // must not contain kept, or the rows just moved there would be deleted.
    return {
        {"UPDATE " + t.adds + " AS a SET ZYL_STATE_ID = " + k + " WHERE a.ZYL_STATE_ID IN (" +
             lineage + ") AND NOT EXISTS (SELECT * FROM " + t.deletes + " d WHERE d.DELETED_AT IN (" +
             lineage + ") AND a." + t.rowid + " = d.ZYL_DELETES_ROW_ID AND a.ZYL_STATE_ID = "
             "d.ZYL_STATE_ID)",
         "Error when updating kept rows in adds table.\n"},
        {"DELETE FROM " + t.adds + " WHERE ZYL_STATE_ID IN (" + trimmed + ")",
         "Error when deleting unneeded rows from the adds table.\n"},
        {"UPDATE " + t.deletes + " SET DELETED_AT = " + k + " WHERE DELETED_AT IN (" + lineage +
             ") AND ZYL_STATE_ID NOT IN (" + lineage + ")",
         "Error when updating kept rows in deletes table.\n"},
        {"UPDATE " + t.deletes + " SET ZYL_STATE_ID = " + k + " WHERE DELETED_AT NOT IN (" +
             lineage + ") AND ZYL_STATE_ID IN (" + lineage + ")",
         "Error when updating kept rows in deletes table.\n"},
        {"DELETE FROM " + t.deletes + " WHERE DELETED_AT IN (" + trimmed + ") OR ZYL_STATE_ID IN (" +
             trimmed + ")",
         "Error when deleting unneeded rows from the deletes table.\n"},
    };
}

std::string db_mv_shapes_of_adds(const DbMvTables& t, const std::string& shape,
                                 const std::string& states)
{
    // Ids are not de-duplicated: a feature held by versions in two of the states is listed twice.
    return "SELECT " + shape + " FROM " + t.adds + " WHERE ZYL_STATE_ID IN (" + states +
           ") AND " + shape + " IS NOT NULL";
}

std::string db_mv_unheld_shapes_delete(const DbMvTables& t, const std::string& shape,
                                       const std::string& table, const char* fid)
{
    // Run this after the adds or business rows concerned are gone, since a row still present
    // counts as a holder. NOT EXISTS also copes with null shapes, where a NOT IN over the same
    // column would never be true. The cast lets $1 be bound as text, such as "{4,7}".
    return "DELETE FROM " + table + " x WHERE x." + fid + " = ANY (CAST($1 AS integer[]))" +
           " AND NOT EXISTS (SELECT 1 FROM " + t.business + " b WHERE b." + shape + " = x." +
           fid + ") AND NOT EXISTS (SELECT 1 FROM " + t.adds + " a WHERE a." + shape + " = x." +
           fid + ")";
}

int db_mv_round_trip(DbPqSession* s, const std::vector<std::string>& sql,
                     const std::vector<const char*>& params, PgResult* res, size_t* failed,
                     const std::string& note, DB_DBMS_ERROR* rec)
{
    // Only statements that bind nothing and return nothing can wait. The 0 then means accepted,
    // not executed, and failed and rec are left as they were.
    if (params.empty() && res == nullptr && s != nullptr && pq_defer(s, sql, note.c_str()))
        return 0;
    if (s == nullptr || s->conn == nullptr)
        return db_pq_error_to_dbms("08003", "the connection is closed", nullptr, rec);
    PqOptions opt;
    opt.guard = PqGuard::kNone;
    const int count = static_cast<int>(params.size());
    std::vector<PqSend> sends;
    // Each closure refers to its text and to params by reference, which holds because both outlive
    // the pq_round_trip call below.
    for (const std::string& text : sql)
        sends.push_back([&text, &params, count](PGconn* c) {
            // The whole parameter list is bound to each statement, so with parameters given, each
            // text must use as many placeholders as there are entries. This call also accepts just
            // one SQL command per text.
            return PQsendQueryParams(c, text.c_str(), count, nullptr, params.data(), nullptr,
                                     nullptr, 0);
        });
    std::vector<PgResult> results;
    const int code = pq_round_trip(s, sends, opt, &results, rec);
    if (code != 0) {
        // The results before the first empty slot belong to statements that succeeded, so their
        // number is the index of the failing one: two results and then none gives 2. The index can
        // reach the end of sql when no slot is empty, hence the bounds check in the debug line.
        size_t at = 0;
        while (at < results.size() && results[at] != nullptr)
            ++at;
        if (failed != nullptr)
            *failed = at;
        VXS_print_debug(stderr, "SQL Stmt: <%s>\n", at < sql.size() ? sql[at].c_str() : "");
        return code;
    }
    // Only the last statement's rows are handed over, and the other results are freed with the
    // vector.
    if (res != nullptr && !results.empty())
        *res = std::move(results.back());
    return 0;
}

int db_mv_state_view_text(DB_CONTEXT* ctx, const REGISTRATION* reg, const DbMvTables& t,
                          int32_t kind, int32_t state_id, const char* lineage, std::string* view)
{
    // The filter structures take plain char pointers, so the names are copied into local strings.
    // These, like entry and columns, must stay alive until db_make_version_filter returns.
    std::string state_column = "ZYL_STATE_ID";
    std::string rowid = t.rowid;
    char* columns[] = {state_column.data(), rowid.data()};
    STATE_FILTER_ENTRY entry{};
    std::snprintf(entry.table_name, sizeof entry.table_name, "%s", t.business.c_str());
    entry.registration_id = reg->registration_id;
    std::snprintf(entry.rowid_column, sizeof entry.rowid_column, "%s", reg->rowid_column);
    // The alias is built from the registration id, V__12 for registration 12, so that it can be
    // found again in the generated text below.
    std::snprintf(entry.alias, sizeof entry.alias, "V__%d", reg->registration_id);
    entry.num_columns = 2;
    entry.columns = columns;
    STATE_FILTER filter{};
    filter.kind = kind;
    filter.state_id = state_id;
    filter.lineage = const_cast<char*>(lineage);
    filter.entries = &entry;
    filter.num_entries = 1;
    char* text = nullptr;
    int32_t count = 0;
    const int rc =
        db_make_version_filter(ctx, &filter, t.business.c_str(), 0, 0, 0, &text, &count);
    // The text is copied and freed before the return code is looked at, so the failure path does
    // not leak it. On failure *view is not touched.
    std::string built = text != nullptr ? text : "";
    std::free(text);
    if (rc != 0)
        return rc;
    // Searches from the end, because the alias to cut is the one closing the derived table.
    // "(SELECT ...) V__12" becomes "(SELECT ...)", the blank before it included, and the caller
    // can then add its own. A text without the alias is passed on unchanged.
    const size_t alias = built.rfind(entry.alias);
    if (alias != std::string::npos)
        built.erase(alias > 0 && built[alias - 1] == ' ' ? alias - 1 : alias);
    *view = built;
    return 0;
}
