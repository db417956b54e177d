/*
 * db/common/sql_gen_diff.cpp
 *    The difference reads of a multiversioned table (filter kinds 4 to 9) and the sub-selects
 *    only they use.
 *
 * INTERFACE ROUTINES
 *    See sql_gen_diff.h.
 *
 * NOTES
 *    Each call of clause() below is one clause of the text (a line feed follows it when
 *    ZYLPRETTYSQL is set); piece() appends without one. Joins are nested in parentheses from
 *    the outside in, so each builder reads as the text it writes.
 */
#include "db/common/sql_gen_diff.h"

#include <cstdlib>
#include <new>
#include <string>

#include "common/zylmisc.h"
#include "db/common/sql_gen.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kLogfileOfFeatures = 4;

/* One build: the entry's names, the filter's texts and the text appended so far. */
struct Diff {
    DB_CONTEXT* ctx;
    const STATE_FILTER* f;
    const STATE_FILTER_ENTRY* e;
    SQL_STRING* s;
    int32_t* count;
    std::string base, adds, deletes, equiv, R;
    std::string l1, l2, o1, o2;
    bool s1, s2, eq, lf;
    bool l1_subselect, l2_subselect; /* L1, L2 are sub-selects of the lineages table */
    int rc = 0;

    void piece(const std::string& p)
    {
        if (rc == 0)
            rc = sql_string_append(s, p.c_str());
    }
    void clause(const std::string& p)
    {
        piece(p);
        if (rc == 0)
            rc = sql_string_newline(s);
    }
    /* L1, counted: a caller with the placeholder form binds one state id per write. */
    const std::string& first()
    {
        ++*count;
        return l1;
    }
    void select_list(const char* alias)
    {
        if (rc == 0)
            rc = db_make_select_list(ctx, s, e, alias, "0 ", nullptr);
    }
    bool has_o1() const { return !o1.empty(); }
    bool has_o2() const { return !o2.empty(); }
};

/* ---- the logfile pieces, nested around a branch's joins ---- */

void logfile_from(Diff* d)
{
    if (!d->lf)
        return;
    d->clause(db_filter_logfile_data_table(d->ctx, d->f->logfile) + " LF_ INNER JOIN ");
    d->clause("( ");
}

void logfile_on(Diff* d, const char* alias)
{
    if (!d->lf)
        return;
    const LOGFILE* log = d->f->logfile;
    const bool features = (log->flags & kLogfileOfFeatures) != 0;
    const char* column = features ? log->spatial_column : log->registration.rowid_column;
    if (column[0] == '\0')
        column = d->R.c_str();
    d->clause(" )");
    d->clause(std::string(" ON LF_.zyl_row_id = ") + alias + "." + column + " ");
}

void logfile_where(Diff* d)
{
    if (d->lf)
        d->clause("AND LF_.logfile_data_id = " + std::to_string(d->f->logfile->logfile_data_id) +
                  " ");
}

/* ---- sub-selects ---- */

/* The versions removed in lineage (row id and state); base_only: base versions only. */
void deletes_subselect(Diff* d, const std::string& lineage, bool base_only)
{
    d->clause("( ");
    d->clause("SELECT ZYL_DELETES_ROW_ID,ZYL_STATE_ID");
    d->clause(" FROM " + d->deletes + " WHERE ");
    if (base_only)
        d->clause("ZYL_STATE_ID = 0 AND ");
    d->clause("DELETED_AT IN (" + lineage + ") ");
    d->clause(") ");
}

/* The row ids removed in lineage (with the state of the removal when with_time). */
void deleted_ids_subselect(Diff* d, const std::string& lineage, bool distinct, bool with_time)
{
    d->clause("( ");
    d->clause("SELECT ");
    if (distinct)
        d->clause("DISTINCT ");
    d->clause("ZYL_DELETES_ROW_ID");
    if (with_time)
        d->clause(", DELETED_AT");
    d->clause(" FROM " + d->deletes);
    d->clause(" WHERE DELETED_AT IN (" + lineage + ") ");
    d->clause(") ");
}

/* The versions recorded as equivalent in lineage (at states of states_of when given). */
void equivalence_subselect(Diff* d, const std::string& lineage, const std::string* states_of)
{
    d->clause("( ");
    d->clause("SELECT DISTINCT ZYL_ROW_ID,ZYL_STATE_ID");
    d->clause(" FROM " + d->equiv);
    d->clause(" WHERE EQUIVALENCE_STATE_ID IN (" + lineage + " ) ");
    if (states_of != nullptr)
        d->clause(" AND ZYL_STATE_ID IN (" + *states_of + ") ");
    d->clause(") ");
}

/* The row ids removed in removed_in, less (with ZYLEQUIVS) those an equivalence recorded in
 * equivalent_in names at a state of removed_in at or after the removal. */
void unequivalenced_deletes_subselect(Diff* d, const std::string& removed_in,
                                      const std::string& equivalent_in, bool base_only)
{
    d->clause("( ");
    d->clause("SELECT DISTINCT ZYL_DELETES_ROW_ID");
    d->clause(" FROM " + d->deletes + " dd ");
    if (d->eq) {
        d->clause(" LEFT JOIN ");
        equivalence_subselect(d, equivalent_in, &removed_in);
        d->clause("  e ");
        d->clause("ON (dd.ZYL_DELETES_ROW_ID = e.ZYL_ROW_ID) AND ");
        d->clause("(dd.DELETED_AT <= e.ZYL_STATE_ID) ");
    }
    d->clause("WHERE ");
    if (base_only)
        d->clause(" dd.ZYL_STATE_ID = 0 AND ");
    d->clause("dd.DELETED_AT IN (" + removed_in + ") ");
    if (d->eq)
        d->clause("AND e.ZYL_ROW_ID IS NULL ");
    d->clause(") ");
}

/* The row ids (and states) of the adds rows written in lineage. */
void adds_subselect(Diff* d, bool distinct, bool with_state, const std::string& lineage)
{
    d->clause("( ");
    d->clause("SELECT ");
    if (distinct)
        d->clause("DISTINCT ");
    d->clause(d->R);
    if (with_state)
        d->clause(",ZYL_STATE_ID");
    d->clause(" FROM " + d->adds);
    d->clause(" WHERE ZYL_STATE_ID IN (" + lineage + ") ");
    d->clause(") ");
}

/* "(SELECT " <select list> "FROM ", the logfile prefix before the joins. */
void opening(Diff* d, const char* alias)
{
    d->piece("(SELECT ");
    d->select_list(alias);
    d->piece("FROM ");
    logfile_from(d);
}

void closing(Diff* d, const char* builder)
{
    d->clause(std::string(") ") + d->e->alias);
    if (d->rc == 0)
        VXS_print_debug(stderr, "%s,SQL = %s\n", builder, d->s->text);
}

/* " UNION ALL SELECT " <select list (a)> "FROM ", the logfile prefix: a second branch. */
void adds_branch_opening(Diff* d)
{
    d->clause(" UNION ALL ");
    d->piece("SELECT ");
    d->select_list("a");
    d->piece("FROM ");
    logfile_from(d);
}

/* The adds rows a that L1 keeps, (O1) of a row id O1 did not remove, as the second branches
 * of kinds 4 and 5 join them; ends with the join that closes them. o1_close is how the O1
 * join ends (kind 4 writes a leading blank, kind 5 none). */
void first_kept_adds_joins(Diff* d, const char* o1_close)
{
    const std::string& R = d->R;
    if (d->has_o1()) {
        unequivalenced_deletes_subselect(d, d->o1, d->o2, false);
        d->clause(" d2 RIGHT JOIN ( ");
    }
    deletes_subselect(d, d->first(), false);
    d->clause(" d RIGHT JOIN ");
    d->clause(d->adds + " a ");
    d->clause("ON (a." + R + " = d.ZYL_DELETES_ROW_ID) AND ");
    d->clause("(a.ZYL_STATE_ID = d.ZYL_STATE_ID) ) ");
    if (d->has_o1())
        d->clause(o1_close + R + " = d2.ZYL_DELETES_ROW_ID) ");
}

/* The aliases and texts of one side's updated versions: the removed ids (ids), the removed
 * versions (removed), the equivalences (equivalent, its RIGHT JOIN text) and the adds rows
 * (version), of lineage (counted when it is L1) against the other lineage's equivalences. */
struct UpdatedSide {
    const char *ids, *removed, *equivalent, *equivalent_join, *version;
    bool first;
};

/* Adds rows <version> whose version the lineage keeps and whose row id it removed (an
 * update), (ZYLEQUIVS) without an equivalence recorded in the other lineage: "( ... ) ", the
 * where clause left to the caller. Kinds 6, 7 and 8 write it for the first state, kinds 4 and
 * 7 for the second. The removal is tested by the returned condition, "EXISTS (<ids> of the
 * lineage that removed the row id) AND ", which the caller's where clause starts with: a
 * semi-join, where a join of the distinct removed ids makes PostgreSQL aggregate them first
 * (1.6x the time at 1 % of 1,000,000 rows). A lineage written as a sub-select keeps that
 * join, "<ids> INNER JOIN ( ... ) ON ...", and returns no condition: PostgreSQL cannot see
 * its states, misjudges the semi-join and runs it at 2 to 3 times the join's time. */
std::string updated_versions_joins(Diff* d, const UpdatedSide& side)
{
    const std::string& R = d->R;
    const std::string v = side.version, ids = side.ids;
    const auto lineage = [&]() -> const std::string& { return side.first ? d->first() : d->l2; };
    const bool joined_ids = side.first ? d->l1_subselect : d->l2_subselect;
    if (joined_ids) {
        deleted_ids_subselect(d, lineage(), true, false);
        d->clause(" " + ids + " INNER JOIN ( ");
    } else {
        d->clause("( ");
    }
    deletes_subselect(d, lineage(), false);
    d->clause(std::string(" ") + side.removed + " RIGHT JOIN ");
    if (d->eq) {
        d->clause(" ( ");
        equivalence_subselect(d, side.first ? d->l2 : d->first(), nullptr);
        d->clause(side.equivalent_join);
    }
    d->clause(d->adds + " " + v + " ");
    if (d->eq) {
        d->clause("ON (" + v + "." + R + " = " + side.equivalent + ".ZYL_ROW_ID) AND ");
        d->clause("(" + v + ".ZYL_STATE_ID = " + side.equivalent + ".ZYL_STATE_ID) ) ");
    }
    d->clause("ON (" + v + "." + R + " = " + side.removed + ".ZYL_DELETES_ROW_ID) AND ");
    d->clause("(" + v + ".ZYL_STATE_ID = " + side.removed + ".ZYL_STATE_ID) ) ");
    if (joined_ids) {
        d->clause("ON " + v + "." + R + " = " + ids + ".ZYL_DELETES_ROW_ID ");
        return "";
    }
    return "EXISTS (SELECT 1 FROM " + d->deletes + " " + ids + " WHERE " + ids +
           ".ZYL_DELETES_ROW_ID = " + v + "." + R + " AND " + ids + ".DELETED_AT IN (" +
           lineage() + ")) AND ";
}

/* The first state's updates, and the condition that makes them updates (kind 7 writes two
 * blanks after its RIGHT JOIN). */
std::string first_updates_joins(Diff* d, const char* eq_join)
{
    return updated_versions_joins(d, {"d2", "d", "e", eq_join, "a", true});
}

/* The where clause's head of kinds 7 and 8: a written in O1, updated and kept by L1, no
 * equivalence. */
void first_updates_condition(Diff* d, const std::string& updated)
{
    logfile_on(d, "a");
    d->clause(" WHERE " + updated);
    d->clause("a.ZYL_STATE_ID IN (" + d->o1 + ") AND ");
    d->clause("d.ZYL_STATE_ID IS NULL AND ");
    if (d->eq)
        d->clause("e.ZYL_ROW_ID IS NULL AND ");
}

/* The second state's update, as kinds 4 and 7 test it: "SELECT asec.<R> FROM " then these
 * joins, up to the WHERE the caller writes, which starts with the returned condition. */
std::string second_update_joins(Diff* d)
{
    return updated_versions_joins(d, {"d2sec", "dsec", "esec", " esec RIGHT JOIN ", "asec",
                                      false});
}

void second_update_condition(Diff* d)
{
    d->clause("asec.ZYL_STATE_ID IN (" + d->o2 + ") AND ");
    d->clause("dsec.ZYL_STATE_ID IS NULL ");
    if (d->eq)
        d->clause("AND esec.ZYL_ROW_ID IS NULL ");
}

/* "EXISTS (" a version of a's row id that the second state updated ") ". */
void second_update_exists(Diff* d)
{
    const std::string& R = d->R;
    d->piece("EXISTS (");
    d->clause("SELECT asec." + R + " FROM ");
    const std::string updated = second_update_joins(d);
    d->clause(" WHERE " + updated + "a." + R + " = asec." + R + " AND ");
    second_update_condition(d);
    d->clause(") ");
}

/* ---- kind 4, nochange/update ---- */

/* The base rows the first state left unchanged and the second state updated. */
void nochange_update_base(Diff* d)
{
    const std::string& R = d->R;
    opening(d, "b");
    deleted_ids_subselect(d, d->l2, true, false);
    d->clause(" d2sec INNER JOIN ( ");
    deletes_subselect(d, d->l2, false);
    d->clause(" dsec RIGHT JOIN ( ");
    if (d->eq) {
        equivalence_subselect(d, d->first(), nullptr);
        d->clause(" esec RIGHT JOIN ( ");
    }
    d->clause(d->adds + " asec INNER JOIN ");
    if (d->s1) {
        d->clause(" ( ");
        deletes_subselect(d, d->first(), true);
        d->clause(" d RIGHT JOIN ");
    }
    if (d->has_o1()) {
        d->clause(" (" + d->base + " b LEFT JOIN ");
        unequivalenced_deletes_subselect(d, d->o1, d->o2, true);
        d->clause(" d2 ");
        d->clause(" ON b." + R + " = d2.ZYL_DELETES_ROW_ID) ");
    } else {
        d->clause(d->base + " b  ");
    }
    if (d->s1)
        d->clause("ON b." + R + " = d.ZYL_DELETES_ROW_ID) ");
    d->clause(" ON b." + R + " = asec." + R + ") ");
    if (d->eq) {
        d->clause(" ON (asec." + R + " = esec.ZYL_ROW_ID) AND ");
        d->clause("(asec.ZYL_STATE_ID = esec.ZYL_STATE_ID) ) ");
    }
    d->clause("ON (asec." + R + " = dsec.ZYL_DELETES_ROW_ID) AND ");
    d->clause("(asec.ZYL_STATE_ID = dsec.ZYL_STATE_ID) ) ");
    d->clause("ON asec." + R + " = d2sec.ZYL_DELETES_ROW_ID");
    logfile_on(d, "b");
    d->piece(" WHERE ");
    if (d->s1)
        d->clause("d.ZYL_STATE_ID IS NULL AND ");
    if (d->has_o1())
        d->clause("d2.ZYL_DELETES_ROW_ID IS NULL AND ");
    second_update_condition(d);
    logfile_where(d);
}

/* The versions written in a state both lineages share that the first state left unchanged
 * and the second state updated (see the header). */
void nochange_update_shared(Diff* d)
{
    const std::string& R = d->R;
    adds_branch_opening(d);
    deleted_ids_subselect(d, d->l2, true, false);
    d->clause(" d2sec INNER JOIN ( ");
    first_kept_adds_joins(d, " ON a.");
    d->clause("ON a." + R + " = d2sec.ZYL_DELETES_ROW_ID");
    logfile_on(d, "a");
    d->clause(" WHERE a.ZYL_STATE_ID IN (" + d->first() + ") AND ");
    d->clause("d.ZYL_STATE_ID IS NULL AND ");
    if (d->has_o1())
        d->clause("d2.ZYL_DELETES_ROW_ID IS NULL AND ");
    second_update_exists(d);
    logfile_where(d);
}

void nochange_update(Diff* d)
{
    nochange_update_base(d);
    if (d->s1)
        nochange_update_shared(d);
    closing(d, "S_make_nochange_update_filter");
}

/* ---- kind 5, nochange/delete ---- */

/* The row ids removed in O2 and not written again there at or after the removal: the
 * LEFT JOIN that follows a branch's joins, and its condition. */
void second_delete_join(Diff* d)
{
    adds_subselect(d, false, true, d->o2);
    d->clause("asec ON (dsec.ZYL_DELETES_ROW_ID = asec." + d->R + ") AND ");
    d->clause("(dsec.DELETED_AT <= asec.ZYL_STATE_ID) ");
}

void nochange_delete_base(Diff* d)
{
    const std::string& R = d->R;
    opening(d, "b");
    d->clause(" ( ");
    deleted_ids_subselect(d, d->o2, true, true);
    d->clause(" dsec INNER JOIN ");
    if (d->has_o1()) {
        d->clause(" ( ");
        unequivalenced_deletes_subselect(d, d->o1, d->o2, true);
        d->clause(" d2 RIGHT JOIN ");
    }
    if (d->s1) {
        d->clause(" ( ");
        deletes_subselect(d, d->first(), true);
        d->clause(" d RIGHT JOIN ");
    }
    d->clause(d->base + " b ");
    if (d->s1)
        d->clause("ON b." + R + " = d.ZYL_DELETES_ROW_ID) ");
    if (d->has_o1())
        d->clause("ON b." + R + " = d2.ZYL_DELETES_ROW_ID) ");
    d->clause("ON b." + R + " = dsec.ZYL_DELETES_ROW_ID) LEFT JOIN ");
    second_delete_join(d);
    logfile_on(d, "b");
    d->piece("WHERE ");
    if (d->s1)
        d->clause("d.ZYL_STATE_ID IS NULL AND ");
    if (d->has_o1())
        d->clause("d2.ZYL_DELETES_ROW_ID IS NULL AND ");
    d->clause("asec.ZYL_STATE_ID IS NULL ");
    logfile_where(d);
}

void nochange_delete_adds(Diff* d)
{
    const std::string& R = d->R;
    adds_branch_opening(d);
    d->clause(" ( ");
    deleted_ids_subselect(d, d->o2, true, true);
    d->clause(" dsec INNER JOIN ( ");
    first_kept_adds_joins(d, "ON a.");
    d->clause("ON a." + R + " = dsec.ZYL_DELETES_ROW_ID) LEFT JOIN ");
    second_delete_join(d);
    logfile_on(d, "a");
    d->piece("WHERE ");
    d->clause("a.ZYL_STATE_ID IN (" + d->first() + ") AND ");
    d->clause("d.ZYL_STATE_ID IS NULL AND ");
    if (d->has_o1())
        d->clause("d2.ZYL_DELETES_ROW_ID IS NULL AND ");
    d->clause("asec.ZYL_STATE_ID IS NULL ");
    logfile_where(d);
}

void nochange_delete(Diff* d)
{
    nochange_delete_base(d);
    if (d->s1)
        nochange_delete_adds(d);
    closing(d, "S_make_nochange_delete_filter");
}

/* ---- kind 6, update/nochange ---- */

/* The row ids the second state sees unchanged: its base rows, then its adds rows. */
void second_unchanged_ids(Diff* d)
{
    const std::string& R = d->R;
    const bool o2_eq = d->s2 && d->has_o2() && d->eq;
    d->clause(" INNER JOIN (SELECT bsec." + R);
    d->piece(" FROM ");
    if (o2_eq) {
        unequivalenced_deletes_subselect(d, d->o2, d->o1, true);
        d->clause(" d2sec RIGHT JOIN ( ");
    }
    if (d->s2) {
        deletes_subselect(d, d->l2, true);
        d->clause(" dsec RIGHT JOIN ");
    }
    d->clause(d->base + " bsec ");
    if (d->s2)
        d->clause("ON bsec." + R + " = dsec.ZYL_DELETES_ROW_ID ");
    if (o2_eq)
        d->clause(") ON bsec." + R + " = d2sec.ZYL_DELETES_ROW_ID ");
    if (d->s2)
        d->clause(" WHERE dsec.ZYL_STATE_ID IS NULL ");
    if (o2_eq)
        d->clause(" AND d2sec.ZYL_DELETES_ROW_ID IS NULL");
    if (d->s2) {
        d->clause(" UNION ALL SELECT asec." + R);
        d->piece(" FROM ");
        if (d->has_o2()) {
            unequivalenced_deletes_subselect(d, d->o2, d->o1, false);
            d->clause(" d2sec RIGHT JOIN (");
        }
        deletes_subselect(d, d->l2, false);
        d->clause(" dsec RIGHT JOIN ");
        d->clause(d->adds + " asec ");
        d->clause("ON (asec." + R + " = dsec.ZYL_DELETES_ROW_ID) AND ");
        d->clause("(asec.ZYL_STATE_ID = dsec.ZYL_STATE_ID) ");
        if (d->has_o2())
            d->clause(") ON asec." + R + " = d2sec.ZYL_DELETES_ROW_ID ");
        d->clause("WHERE asec.ZYL_STATE_ID IN (" + d->l2 + ") AND ");
        d->clause("dsec.ZYL_STATE_ID IS NULL ");
        if (d->has_o2())
            d->clause("AND d2sec.ZYL_DELETES_ROW_ID IS NULL ");
    }
    d->piece(") asec_bsec ");
    d->clause("ON a." + R + " = asec_bsec." + R);
}

void update_nochange(Diff* d)
{
    opening(d, "a");
    const std::string updated = first_updates_joins(d, " e RIGHT JOIN ");
    second_unchanged_ids(d);
    logfile_on(d, "a");
    d->clause(" WHERE " + updated);
    d->clause("a.ZYL_STATE_ID IN (" + d->o1 + ") AND ");
    d->clause("d.ZYL_STATE_ID IS NULL ");
    if (d->eq)
        d->clause("AND e.ZYL_ROW_ID IS NULL ");
    logfile_where(d);
    closing(d, "S_make_update_nochange_filter");
}

/* ---- kind 7, update/update ---- */

void update_update(Diff* d)
{
    opening(d, "a");
    first_updates_condition(d, first_updates_joins(d, " e RIGHT JOIN  "));
    second_update_exists(d);
    logfile_where(d);
    closing(d, "S_make_update_update_filter");
}

/* ---- kind 8, update/delete ---- */

void update_delete(Diff* d)
{
    const std::string& R = d->R;
    opening(d, "a");
    first_updates_condition(d, first_updates_joins(d, " e RIGHT JOIN "));
    d->clause("a." + R + " IN (SELECT dsec.ZYL_DELETES_ROW_ID FROM ");
    deleted_ids_subselect(d, d->l2, true, true);
    d->clause(" dsec LEFT JOIN ");
    adds_subselect(d, false, true, d->l2);
    d->clause(" asec ");
    d->clause("ON (dsec.ZYL_DELETES_ROW_ID = asec." + R + ") AND ");
    d->clause("(dsec.DELETED_AT <= asec.ZYL_STATE_ID) ");
    d->clause("WHERE asec.ZYL_STATE_ID IS NULL) ");
    logfile_where(d);
    closing(d, "S_make_update_delete_filter");
}

/* ---- kind 9, versioned insert ---- */

void versioned_insert(Diff* d)
{
    const std::string& R = d->R;
    opening(d, "a");
    d->clause(" " + d->adds + " asec LEFT JOIN ");
    deleted_ids_subselect(d, d->first(), false, true);
    d->clause(" dsec ");
    d->clause("ON (asec." + R + " = dsec.ZYL_DELETES_ROW_ID) AND ");
    d->clause("(asec.ZYL_STATE_ID >= dsec.DELETED_AT) ");
    d->clause(" INNER JOIN " + d->adds + " a ");
    d->clause("ON a." + R + " = asec." + R + " LEFT JOIN ");
    if (d->has_o2()) {
        adds_subselect(d, true, false, d->o2);
        d->clause("a2 ON a." + R + " = a2." + R + " LEFT JOIN ");
    }
    deletes_subselect(d, d->first(), false);
    d->clause(" d ON (a." + R + " = d.ZYL_DELETES_ROW_ID) AND ");
    d->clause("(a.ZYL_STATE_ID = d.ZYL_STATE_ID) ");
    logfile_on(d, "a");
    d->clause("WHERE a.ZYL_STATE_ID IN (" + d->first() + ") AND ");
    d->clause("d.ZYL_STATE_ID IS NULL AND ");
    if (d->has_o2())
        d->clause("a2." + R + " IS NULL AND ");
    d->clause("asec.ZYL_STATE_ID IN (" + d->o1 + ") AND ");
    d->clause("dsec.DELETED_AT IS NULL ");
    logfile_where(d);
    closing(d, "S_make_versioned_insert_filter");
}

std::string text_or_empty(const char* text)
{
    return text != nullptr ? text : "";
}

/* The texts each kind writes are there: L1 and L2 always, O1 for 6 to 9, O2 for 4, 5, 7, 8. */
bool has_texts(const Diff& d, int32_t kind)
{
    if (d.l1.empty() || d.l2.empty())
        return false;
    if (kind >= 6 && !d.has_o1())
        return false;
    return !(kind != 6 && kind != 9 && !d.has_o2());
}

}  // namespace

int db_make_difference_filter(DB_CONTEXT* ctx, const STATE_FILTER* filter,
                              const char* base_table, int32_t entry, SQL_STRING* text,
                              int32_t* lineage_count)
{
    if (filter == nullptr || base_table == nullptr || text == nullptr ||
        lineage_count == nullptr || entry < 0 || entry >= filter->num_entries)
        return VX_INVALID_POINTER;
    try {
        const STATE_FILTER_ENTRY* e = &filter->entries[entry];
        const DB_VERSIONING_TABLES t = db_versioning_tables(ctx, base_table, e->registration_id);
        Diff d{ctx, filter, e, text, lineage_count, base_table, t.adds, t.deletes,
               t.equivalence, e->rowid_column, text_or_empty(filter->lineage),
               text_or_empty(filter->second_lineage), text_or_empty(filter->first_own_part),
               text_or_empty(filter->second_own_part), filter->state_id != 0,
               filter->second_state_id != 0, std::getenv("ZYLEQUIVS") != nullptr,
               filter->logfile != nullptr, filter->lineage_is_subselect != 0,
               filter->second_lineage_is_subselect != 0};
        if (!has_texts(d, filter->kind))
            return filter->kind >= 4 && filter->kind <= 9 ? VX_INVALID_POINTER
                                                          : VX_DBMS_NOT_SUPPORTED;
        switch (filter->kind) {
        case 4: nochange_update(&d); break;
        case 5: nochange_delete(&d); break;
        case 6: update_nochange(&d); break;
        case 7: update_update(&d); break;
        case 8: update_delete(&d); break;
        case 9: versioned_insert(&d); break;
        default: return VX_DBMS_NOT_SUPPORTED;
        }
        return d.rc;
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}
