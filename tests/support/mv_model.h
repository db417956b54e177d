/*
 * tests/support/mv_model.h
 *    The reference model of a multiversioned table that the versioned-read tests of both
 *    database libraries hold their reads to: a state tree, the rows each state sees (row id ->
 *    value and the state that wrote the version), random edits written to the adds and deletes
 *    tables as the versioned writes write them, and the rows of each difference type.
 *
 * NOTES
 *    The tables are the test's own: the business table (objectid, val), the adds table
 *    (objectid, val, zyl_state_id) and the deletes table (zyl_state_id, zyl_deletes_row_id,
 *    deleted_at), in those column orders; the caller passes their names.
 *
 *    Visibility: a base row is seen unless a state of the lineage deleted it; an adds row is
 *    seen when its state is in the lineage and no state of the lineage deleted that version.
 *    An edit of a version the state wrote itself changes it in place; of an older version it
 *    deletes that version (a deletes row) and, for an update, writes a new adds row.
 */
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mvmodel {

struct Version {
    int32_t value;
    int32_t state; /* the state that wrote it, 0 for a base row */
    bool operator==(const Version& o) const { return value == o.value && state == o.state; }
};
using Rows = std::map<int32_t, Version>;
using Values = std::map<int32_t, int32_t>;
/* state -> parent, parents first */
using Tree = std::vector<std::pair<int32_t, int32_t>>;

/* The lineage of state: itself, its ancestors, 0. */
inline std::vector<int32_t> lineage(const Tree& tree, int32_t state)
{
    std::vector<int32_t> out = {state};
    while (state != 0) {
        for (const auto& [s, parent] : tree)
            if (s == state) {
                state = parent;
                break;
            }
        out.push_back(state);
    }
    return out;
}

/* The last state both lineages hold. */
inline int32_t last_shared(const Tree& tree, int32_t x, int32_t y)
{
    const std::vector<int32_t> ly = lineage(tree, y);
    for (int32_t s : lineage(tree, x))
        for (int32_t t : ly)
            if (s == t)
                return s;
    return 0;
}

/* The values of rows (only the ids of only, when given). */
inline Values values_of(const Rows& rows, const std::set<int32_t>* only = nullptr)
{
    Values out;
    for (const auto& [id, v] : rows)
        if (only == nullptr || only->count(id) != 0)
            out[id] = v.value;
    return out;
}

/* The base rows 1..count with the value id * 10. */
inline Rows base_rows(int32_t count)
{
    Rows rows;
    for (int32_t id = 1; id <= count; ++id)
        rows[id] = {id * 10, 0};
    return rows;
}

/* edits random edits (fixed by random) of state s on the rows its parent shows: a fifth
 * inserts, half updates, the rest deletes; *rows becomes what s shows, *next_id the next free
 * id. The SQL that writes them to adds and deletes. */
inline std::string random_edits(int32_t s, int edits, Rows* rows, std::mt19937* random,
                                int32_t* next_id, const std::string& adds,
                                const std::string& deletes)
{
    std::string sql;
    const std::string n = std::to_string(s);
    for (int k = 0; k < edits; ++k) {
        const int op = static_cast<int>((*random)() % 10);
        if (op < 2 || rows->empty()) {
            const int32_t id = (*next_id)++;
            const int32_t v = static_cast<int32_t>((*random)() % 100000);
            (*rows)[id] = {v, s};
            sql += "INSERT INTO " + adds + " VALUES (" + std::to_string(id) + ", " +
                   std::to_string(v) + ", " + n + ");";
            continue;
        }
        auto it = rows->begin();
        std::advance(it, static_cast<long>((*random)() % rows->size()));
        const int32_t id = it->first;
        const Version old = it->second;
        const std::string ids = std::to_string(id);
        const std::string removal = "INSERT INTO " + deletes + " VALUES (" +
                                    std::to_string(old.state) + ", " + ids + ", " + n + ");";
        if (op < 7) {
            const int32_t v = static_cast<int32_t>((*random)() % 100000);
            if (old.state == s)
                sql += "UPDATE " + adds + " SET val = " + std::to_string(v) +
                       " WHERE objectid = " + ids + " AND zyl_state_id = " + n + ";";
            else
                sql += "INSERT INTO " + adds + " VALUES (" + ids + ", " + std::to_string(v) +
                       ", " + n + ");" + removal;
            it->second = {v, s};
        } else {
            if (old.state == s)
                sql += "DELETE FROM " + adds + " WHERE objectid = " + ids +
                       " AND zyl_state_id = " + n + ";";
            else
                sql += removal;
            rows->erase(it);
        }
    }
    return sql;
}

/* The random edits of every state of tree (parents first, edits each) on base_rows(count), as
 * random_edits writes them (new rows from first_id on), the model's columns objectid and val
 * written as id_column and val_column; *model gets each state's rows, state 0 the base rows. */
inline std::string random_history(const Tree& tree, int32_t count, int edits, uint32_t seed,
                                  int32_t first_id, const std::string& adds,
                                  const std::string& deletes, const std::string& id_column,
                                  const std::string& val_column, std::map<int32_t, Rows>* model)
{
    (*model)[0] = base_rows(count);
    std::mt19937 random(seed);
    int32_t next_id = first_id;
    std::string sql;
    for (const auto& [state, parent] : tree) {
        (*model)[state] = (*model)[parent];
        sql += random_edits(state, edits, &(*model)[state], &random, &next_id, adds, deletes);
    }
    const std::pair<std::string, std::string> names[] = {
        {"objectid = ", id_column + " = "}, {"SET val = ", "SET " + val_column + " = "}};
    for (const auto& [from, to] : names)
        for (size_t at = sql.find(from); at != std::string::npos;
             at = sql.find(from, at + to.size()))
            sql.replace(at, from.size(), to);
    return sql;
}

/* The versions of an adds table (columns id and zyl_state_id) numbered from first on in (state,
 * id) order, as a derived table r (id, zyl_state_id, n): how a test hands each version a
 * payload of its own (a spare feature, an object). */
inline std::string numbered_versions(const std::string& adds, int32_t first)
{
    return "(SELECT id, zyl_state_id, " + std::to_string(first - 1) +
           " + row_number() OVER (ORDER BY zyl_state_id, id) AS n FROM " + adds + ") r";
}

/* The lineage text of state: its ids, comma-separated. */
inline std::string lineage_text(const Tree& tree, int32_t state)
{
    std::string out;
    for (int32_t s : lineage(tree, state)) {
        if (!out.empty())
            out += ',';
        out += std::to_string(s); /* appended: g++ -O3 misreads a prepend */
    }
    return out;
}

/* The rows of a difference type (1 nochange/update, 2 nochange/delete, 3 update/nochange,
 * 4 update/update, 5 update/delete, 6 insert: filter kind = type + 3) for first x against
 * second y, in x's version: each side's change of a row since the last state both share. */
inline Values difference(const std::map<int32_t, Rows>& model, const Tree& tree, int32_t type,
                         int32_t x, int32_t y)
{
    enum Change { kNone, kUpdated, kDeleted, kInserted, kAbsent };
    const Rows& shared = model.at(last_shared(tree, x, y));
    auto change = [&](const Rows& side, int32_t row) {
        const bool before = shared.count(row) != 0, now = side.count(row) != 0;
        if (!before)
            return now ? kInserted : kAbsent;
        if (!now)
            return kDeleted;
        return side.at(row).state == shared.at(row).state ? kNone : kUpdated;
    };
    std::set<int32_t> rows;
    for (int32_t s : {x, y, last_shared(tree, x, y)})
        for (const auto& [id, v] : model.at(s))
            rows.insert(id);
    Values out;
    for (int32_t id : rows) {
        const Change a = change(model.at(x), id), b = change(model.at(y), id);
        const bool in = (type == 1 && a == kNone && b == kUpdated) ||
                        (type == 2 && a == kNone && b == kDeleted) ||
                        (type == 3 && a == kUpdated && b == kNone) ||
                        (type == 4 && a == kUpdated && b == kUpdated) ||
                        (type == 5 && a == kUpdated && b == kDeleted) ||
                        (type == 6 && a == kInserted);
        if (in)
            out[id] = model.at(x).at(id).value;
    }
    return out;
}

}  // namespace mvmodel
