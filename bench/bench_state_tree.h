/*
 * bench/bench_state_tree.h
 *    The state tree of the state benchmarks of both libraries, our reads of it and its libpq
 *    peers: 10,000 states below the base state from seed 42, mostly continuing the chain of the
 *    state before (depth at most 200), loaded by COPY into a states and a lineages table; the
 *    whole tree read by one binary query, single states by two prepared binary SELECTs.
 *
 * NOTES
 *    One tree and one peer for both libraries, so that their ratios to libpq compare.
 */
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_pq.h"
#include "db/interface/dbversions_io.h"
#include "vx_codes.h"

namespace zylbench {

inline constexpr int32_t kTreeStates = 10000;
inline constexpr int kTreeMaxDepth = 200;

/* Parent of every state 1..kTreeStates (index 0: the base state). */
inline std::vector<int32_t> state_tree()
{
    std::mt19937 rng(42);
    std::vector<int32_t> parent(kTreeStates + 1, 0), depth(kTreeStates + 1, 0);
    for (int32_t id = 1; id <= kTreeStates; ++id) {
        int32_t p = id - 1;
        if (rng() % 20 == 0 || depth[p] >= kTreeMaxDepth) {
            do
                p = static_cast<int32_t>(rng() % static_cast<uint32_t>(id));
            while (depth[p] >= kTreeMaxDepth);
        }
        parent[id] = p;
        depth[id] = depth[p] + 1;
    }
    return parent;
}

/* The rows of COPY text into table on c. */
inline bool copy_rows(PGconn* c, const std::string& table, const std::string& rows)
{
    PGresult* r = PQexec(c, ("COPY " + table + " FROM STDIN").c_str());
    const bool started = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (!started || PQputCopyData(c, rows.data(), static_cast<int>(rows.size())) != 1 ||
        PQputCopyEnd(c, nullptr) != 1)
        return false;
    r = PQgetResult(c);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    while ((r = PQgetResult(c)) != nullptr)
        PQclear(r);
    return ok;
}

/* The tree into the empty tables states and lineages (both libraries' columns), analysed; the
 * number of lineage rows in *rows. */
inline bool load_state_tree(PGconn* c, const std::string& states, const std::string& lineages,
                            long* rows)
{
    const std::vector<int32_t> parent = state_tree();
    std::vector<std::vector<int32_t>> lineage(kTreeStates + 1);
    std::string state_text = "0\tZYLB\t2025-01-01 00:00:00\t2025-01-01 00:00:00\t0\n";
    std::string lineage_text = "0\t0\n";
    *rows = 1;
    for (int32_t id = 1; id <= kTreeStates; ++id) {
        lineage[id] = lineage[parent[id]];
        lineage[id].push_back(parent[id]);
        state_text += std::to_string(id) + "\tZYLB\t2025-01-01 00:00:00\t\\N\t" +
                      std::to_string(parent[id]) + "\n";
        for (int32_t a : lineage[id])
            lineage_text += std::to_string(id) + "\t" + std::to_string(a) + "\n";
        lineage_text += std::to_string(id) + "\t" + std::to_string(id) + "\n";
        *rows += static_cast<long>(lineage[id].size()) + 1;
    }
    return copy_rows(c, states, state_text) && copy_rows(c, lineages, lineage_text) &&
           vacuum_analyze(c, {states, lineages});
}

/* Our scan: every state with its lineage by scan (a library's DB_state_scan); *ids the
 * ancestor ids seen. */
inline bool scan_states(decltype(&DB_state_scan) scan, DB_CONTEXT* ctx, long* ids)
{
    STATE st{};
    *ids = 0;
    long states = 0;
    int rc = scan(ctx, 1, nullptr, &st);
    for (; rc == 0; rc = scan(ctx, 2, nullptr, &st)) {
        ++states;
        *ids += st.lineage_length + 1;
    }
    scan(ctx, 3, nullptr, nullptr);
    return rc == VX_STREAM_FINISHED && states == kTreeStates + 1;
}

/* Our look-ups: each state by get (a library's DB_state_get_by_id), its lineage freed. */
inline bool get_states(decltype(&DB_state_get_by_id) get, DB_CONTEXT* ctx,
                       const std::vector<int32_t>& ids)
{
    for (int32_t id : ids) {
        STATE st{};
        if (get(ctx, id, &st) != 0)
            return false;
        benchmark::DoNotOptimize(st.lineage_length);
        std::free(st.lineage);
    }
    return true;
}

/* The ids of a binary int4[] value. */
inline void array_ids(const char* v, std::vector<int32_t>* ids)
{
    ids->clear();
    if (be32(v) == 0)
        return; /* no dimension */
    const int32_t n = be32(v + 12);
    const char* at = v + 20;
    for (int32_t i = 0; i < n; ++i, at += 8)
        ids->push_back(be32(at + 4));
}

/* The scan's peer: one binary query of the states with their lineages as arrays in the key's
 * order (no sort), decoded row by row; *ids the ancestor ids seen. */
inline bool scan_states_peer(PGconn* c, const std::string& states, const std::string& lineages,
                             long* ids)
{
    const std::string sql = "SELECT s.state_id, s.owner, s.creation_time, s.closing_time, "
                            "ARRAY(SELECT l.lineage_id FROM " +
                            lineages +
                            " l WHERE l.state_id = s.state_id ORDER BY l.lineage_id) FROM " +
                            states + " s ORDER BY s.state_id";
    PGresult* r = PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == kTreeStates + 1;
    std::vector<int32_t> lineage;
    *ids = 0;
    for (int i = 0; ok && i < PQntuples(r); ++i) {
        benchmark::DoNotOptimize(be32(PQgetvalue(r, i, 0)));
        benchmark::DoNotOptimize(PQgetvalue(r, i, 1));
        array_ids(PQgetvalue(r, i, 4), &lineage);
        *ids += static_cast<long>(lineage.size());
    }
    PQclear(r);
    return ok;
}

/* The ids of n look-ups, from seed 7. */
inline std::vector<int32_t> state_look_up_ids(int n)
{
    std::mt19937 rng(7);
    std::vector<int32_t> ids(n);
    for (int32_t& id : ids)
        id = static_cast<int32_t>(rng() % kTreeStates) + 1;
    return ids;
}

/* The look-up peer's two statements on c, named name and name + "_lineage". */
inline bool prepare_state_peer(PGconn* c, const std::string& name, const std::string& states,
                               const std::string& lineages)
{
    PGresult* a = PQprepare(c, name.c_str(),
                            ("SELECT state_id, owner, creation_time, closing_time FROM " + states +
                             " WHERE state_id = $1")
                                .c_str(),
                            1, nullptr);
    PGresult* b = PQprepare(
        c, (name + "_lineage").c_str(),
        ("SELECT lineage_id FROM " + lineages + " WHERE state_id = $1 ORDER BY lineage_id").c_str(),
        1, nullptr);
    const bool ok = PQresultStatus(a) == PGRES_COMMAND_OK && PQresultStatus(b) == PGRES_COMMAND_OK;
    PQclear(a);
    PQclear(b);
    return ok;
}

/* The look-up peer: each state's row and its lineage rows by the statements prepared as name,
 * binary. */
inline bool get_states_peer(PGconn* c, const std::string& name, const std::vector<int32_t>& ids)
{
    const std::string lineage_name = name + "_lineage";
    std::vector<int32_t> lineage;
    for (int32_t id : ids) {
        const uint32_t net = htonl(static_cast<uint32_t>(id));
        const char* values[] = {reinterpret_cast<const char*>(&net)};
        const int lengths[] = {4}, formats[] = {1};
        PGresult* r = PQexecPrepared(c, name.c_str(), 1, values, lengths, formats, 1);
        const bool found = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        if (found)
            benchmark::DoNotOptimize(be32(PQgetvalue(r, 0, 0)));
        PQclear(r);
        if (!found)
            return false;
        r = PQexecPrepared(c, lineage_name.c_str(), 1, values, lengths, formats, 1);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
        lineage.clear();
        for (int i = 0; ok && i < PQntuples(r); ++i)
            lineage.push_back(be32(PQgetvalue(r, i, 0)));
        PQclear(r);
        if (!ok)
            return false;
        benchmark::DoNotOptimize(lineage.data());
    }
    return true;
}

} // namespace zylbench
