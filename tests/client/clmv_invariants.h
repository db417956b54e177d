/*
 * tests/client/clmv_invariants.h
 *    The invariants of an instance's multiversioned tables, one query per table, for any
 *    suite to check after its writes:
 *      - every (registration, state) with adds rows, or deletes rows deleted at it, has its
 *        mark in the modified-tables table;
 *      - no adds or deletes row names a state that does not exist;
 *      - for a layer's table, every feature is held by a row version (business or adds row),
 *        and every row version's feature exists.
 */
#ifndef TESTS_CLIENT_CLMV_INVARIANTS_H
#define TESTS_CLIENT_CLMV_INVARIANTS_H

#include <sstream>
#include <string>

#include "tests/client/client_e2e_fixture.h"

namespace cltest {

/* What breaks the invariants in the instance of admin schema `admin`, one line per broken
 * table and rule; empty when all hold. */
inline std::string mv_invariant_breaks(const std::string& admin)
{
    const std::string tables =
        query_text("SELECT string_agg(r.registration_id || ' ' || lower(r.owner) || ' ' || "
                   "lower(r.table_name) || ' ' || COALESCE(l.layer_id, 0) || ' ' || "
                   "COALESCE(lower(l.spatial_column), '-'), ';') FROM " +
                   svre2e::admin_table(admin, "table_registry") +
                   " r "
                   "LEFT JOIN " +
                   svre2e::admin_table(admin, "layers") +
                   " l ON upper(l.owner) = upper(r.owner) AND "
                   "upper(l.table_name) = upper(r.table_name) WHERE r.object_flags & 8 <> 0");
    std::string breaks;
    std::istringstream list(tables);
    std::string entry;
    while (std::getline(list, entry, ';')) {
        std::istringstream f(entry);
        std::string id, owner, table, layer, shape;
        f >> id >> owner >> table >> layer >> shape;
        const std::string adds = owner + ".a" + id, deletes = owner + ".d" + id;
        const std::string business = owner + "." + table;
        const std::string states = svre2e::admin_table(admin, "states"),
                          marks = svre2e::admin_table(admin, "mvtables_modified");
        const auto rule = [&](const std::string& what, const std::string& count_sql) {
            const int n = query_int(count_sql);
            if (n != 0)
                breaks += table + ": " + what + " (" + std::to_string(n) + ")\n";
        };
        rule("edits without their mark",
             "SELECT count(*) FROM (SELECT zyl_state_id AS s FROM " + adds +
                 " UNION SELECT deleted_at FROM " + deletes + ") e WHERE NOT EXISTS (SELECT 1 "
                 "FROM " + marks + " m WHERE m.state_id = e.s AND m.registration_id = " + id +
                 ")");
        rule("edits of a missing state",
             "SELECT count(*) FROM (SELECT zyl_state_id AS s FROM " + adds +
                 " UNION ALL SELECT deleted_at FROM " + deletes +
                 " UNION ALL SELECT zyl_state_id FROM " + deletes + " WHERE zyl_state_id <> 0) e "
                 "WHERE NOT EXISTS (SELECT 1 FROM " + states + " s WHERE s.state_id = e.s)");
        if (layer == "0")
            continue;
        const std::string features = owner + ".f" + layer;
        rule("features no row version holds",
             "SELECT count(*) FROM " + features + " f WHERE NOT EXISTS (SELECT 1 FROM " +
                 business + " b WHERE b." + shape + " = f.fid) AND NOT EXISTS (SELECT 1 FROM " +
                 adds + " a WHERE a." + shape + " = f.fid)");
        rule("row versions of a missing feature",
             "SELECT count(*) FROM (SELECT " + shape + " AS k FROM " + business +
                 " UNION ALL SELECT " + shape + " FROM " + adds + ") v WHERE v.k IS NOT NULL "
                 "AND NOT EXISTS (SELECT 1 FROM " + features + " f WHERE f.fid = v.k)");
    }
    return breaks;
}

} // namespace cltest

#endif /* TESTS_CLIENT_CLMV_INVARIANTS_H */
