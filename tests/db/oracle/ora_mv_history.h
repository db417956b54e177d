/*
 * tests/db/oracle/ora_mv_history.h
 *    A layer's table versioned by hand for the second library's reads at a state: its adds and
 *    deletes tables made in the user's schema, the shared model's random history of a small
 *    state tree written to them (tests/support/mv_model.h), each adds version numbered so that
 *    it holds a payload of its own (a spare feature, a spare seed's object); the state filter
 *    that reads the table at one state of the tree, and the layer's extent read so.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/interface/dbenvelope.h"
#include "db/interface/dbmisc_io.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "tests/db/oracle/ora_query.h"
#include "tests/support/mv_model.h"
#include "zyl_records.h"

namespace oratest {

/* The states the reads at a state are checked at: two branches below the base state. */
inline const mvmodel::Tree& mv_tree()
{
    static const mvmodel::Tree tree = {{101, 0}, {102, 101}, {103, 102}, {104, 101}};
    return tree;
}

struct MvHistory {
    std::map<int32_t, mvmodel::Rows> model;                /* state -> the rows it shows */
    std::map<std::pair<int32_t, int32_t>, int32_t> number; /* (id, state) -> the version's */

    /* Each row state shows, with its payload: base(id) for a base row, else its version's
     * number. */
    template <class Base> std::map<int32_t, int32_t> shown(int32_t state, Base base) const
    {
        std::map<int32_t, int32_t> out;
        for (const auto& [id, version] : model.at(state))
            out[id] = version.state == 0 ? base(id) : number.at({id, version.state});
        return out;
    }
    /* The payloads of the rows state shows into *all (base as in shown), those of them in
     * inside into *in. */
    template <class Base>
    void payloads(int32_t state, Base base, const std::set<int32_t>& inside, std::set<int32_t>* all,
                  std::set<int32_t>* in) const
    {
        for (const auto& [id, payload] : shown(state, base)) {
            all->insert(payload);
            if (inside.count(payload) != 0)
                in->insert(payload);
        }
    }
};

/* The extent of the layer's features that the filter's state shows (a failure fails the test
 * and leaves the extent empty). */
inline VX_ENVELOPE extent_at(DB_CONTEXT* ctx, const LAYER* layer, const STATE_FILTER* filter)
{
    VX_ENVELOPE e{};
    double zmin = 0, zmax = 0;
    EXPECT_EQ(DB_layer_calculate_envelope(ctx, layer, nullptr, filter, 0, &e, &zmin, &zmax), 0)
        << DB_instance_get_xerr(ctx).err_msg1;
    return e;
}

/* The adds table (id, <payload> <type>, zyl_state_id) and the deletes table of the user's
 * registration reg made on c; the history of mv_tree() on rows 1..count (edits a state, seed)
 * written with the payload column as the model's value; each adds version's payload then set
 * to its number, from first on in (state, id) order. At most count versions. */
inline void write_mv_history(PGconn* c, const std::string& user, int32_t reg,
                             const std::string& payload, const std::string& type, int32_t count,
                             int edits, uint32_t seed, int32_t first, MvHistory* h)
{
    const std::string adds = user + ".a" + std::to_string(reg);
    const std::string deletes = user + ".d" + std::to_string(reg);
    exec(c, "CREATE TABLE " + adds + " (id integer NOT NULL, " + payload + " " + type +
                ", zyl_state_id integer NOT NULL); CREATE TABLE " + deletes +
                " (zyl_state_id integer NOT NULL, zyl_deletes_row_id integer NOT NULL, "
                "deleted_at integer NOT NULL)");
    exec(c, mvmodel::random_history(mv_tree(), count, edits, seed, 2 * count + 1, adds, deletes,
                                    "id", payload, &h->model));
    const std::string numbered = mvmodel::numbered_versions(adds, first);
    exec(c, "UPDATE " + adds + " a SET " + payload + " = r.n FROM " + numbered +
                " WHERE r.id = a.id AND r.zyl_state_id = a.zyl_state_id");
    for (const std::string& row :
         rows(c, "SELECT id || ' ' || zyl_state_id || ' ' || n FROM " + numbered))
        h->number[{std::stoi(row), std::stoi(row.substr(row.find(' ') + 1))}] =
            std::stoi(row.substr(row.rfind(' ') + 1));
    ASSERT_LE(h->number.size(), static_cast<size_t>(count)) << "a payload for every version";
}

/* The filter of kind 2 that reads the table (owner.table, as the catalogue keeps it) at state
 * of mv_tree(): registration reg, row-id column ID, alias V__<reg>, the columns given. */
struct StateRead {
    std::string lineage;
    std::vector<std::string> names;
    std::vector<char*> columns;
    VersionedFilter at;

    StateRead(int32_t state, int32_t reg, const std::string& table, std::vector<std::string> c)
        : lineage(mvmodel::lineage_text(mv_tree(), state)), names(std::move(c)),
          at(reg, table.c_str())
    {
        for (std::string& n : names)
            columns.push_back(n.data());
        std::snprintf(at.entry.rowid_column, sizeof at.entry.rowid_column, "ID");
        std::snprintf(at.entry.alias, sizeof at.entry.alias, "V__%d", reg);
        at.entry.columns = columns.data();
        at.entry.num_columns = static_cast<int16_t>(columns.size());
        at.filter.state_id = state;
        at.filter.lineage = lineage.data();
    }
    StateRead(const StateRead&) = delete;
    STATE_FILTER* filter() { return &at.filter; }
};

} // namespace oratest
