/*
 * tests/db/common/kept_search_cases.h
 *    A search's kept statement after another connection drops a column it names, as both
 *    database libraries must answer it: a pg test of each runs it on its own context.
 *
 * NOTES
 *    The search runs as the grid search does: prepared with its parameters on a pooled
 *    session, read ahead to its end. The connection keeps the statement and its description,
 *    so the first search after the drop still passes its set-up and fails at its execution;
 *    every later set-up of that text, and of any other kept text naming the column, must fail
 *    at once with the same code. The same holds for a row query, which runs first as its
 *    kept first-batch form (m_FirstBatch): there the first execution after the drop fails in
 *    that form.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "db/common/dbansi.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace keptsearch {

/* One search's codes: its set-up's, its execution's (0 when it did not run) and its rows. */
struct Outcome {
    int set_up = 0;
    int executed = 0;
    int rows = 0;
    bool operator==(const Outcome& o) const
    {
        return set_up == o.set_up && executed == o.executed && rows == o.rows;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "{set-up " << o.set_up << ", execution " << o.executed << ", rows " << o.rows
               << "}";
}

inline Outcome search(DB_CONTEXT* ctx, const char* text, bool row_query)
{
    Outcome out;
    const DB_PARAM_TYPE level = {VX_INTEGER_TYPE, 0};
    DbCursor c;
    out.set_up = c.m_PrepareWithParams(ctx, nullptr, text, 1, &level);
    if (out.set_up != 0)
        return out;
    if (row_query)
        c.m_FirstBatch();
    else
        c.m_ReadAhead();
    c.m_SetInt(1, DBSTATUS_S_OK, 1);
    /* a row query's 25 rows fit its first batch, so that form runs at every execution */
    out.executed = c.m_ExecuteArray(row_query ? 100 : 10);
    for (int code = out.executed; code == 0; code = c.m_Fetch())
        ++out.rows;
    c.m_Close();
    return out;
}

/* outside runs SQL on a plain connection of its own; row_query: the texts read as a row
 * query, else as a search. */
inline void run_as(DB_CONTEXT* ctx, const std::function<void(const std::string&)>& outside,
                   bool row_query)
{
    const auto search = [&](DB_CONTEXT* c, const char* text) {
        return keptsearch::search(c, text, row_query);
    };
    const char* const kSearch = "SELECT fid, extra FROM srch_kept WHERE gx = ? ORDER BY fid";
    const char* const kOther = "SELECT extra FROM srch_kept WHERE fid = ?";
    outside("DROP TABLE IF EXISTS srch_kept; "
            "CREATE TABLE srch_kept (fid int, gx int, extra int); "
            "INSERT INTO srch_kept SELECT g, 1, g FROM generate_series(1, 25) g");
    const Outcome found{0, 0, 25};
    EXPECT_EQ(search(ctx, kSearch), found);
    EXPECT_EQ(search(ctx, kSearch), found) << "its kept statement";
    EXPECT_EQ(search(ctx, kOther).executed, 0) << "another text kept on the same table";

    outside("SET lock_timeout = 10000; ALTER TABLE srch_kept DROP COLUMN extra");
    const Outcome first = search(ctx, kSearch);
    EXPECT_EQ(first.set_up, 0) << "the kept description cannot see the drop";
    EXPECT_NE(first.executed, 0);
    const Outcome refused{first.executed, 0, 0};
    EXPECT_EQ(search(ctx, kSearch), refused) << "the next set-up describes the table anew";
    EXPECT_EQ(search(ctx, kSearch), refused) << "and the one after";
    EXPECT_EQ(search(ctx, kOther).set_up, first.executed) << "the other kept text too";

    outside("SET lock_timeout = 10000; ALTER TABLE srch_kept ADD COLUMN extra int");
    EXPECT_EQ(search(ctx, kSearch), found) << "the column back";
    outside("DROP TABLE srch_kept");
}

inline void run(DB_CONTEXT* ctx, const std::function<void(const std::string&)>& outside)
{
    for (const bool row_query : {false, true}) {
        SCOPED_TRACE(row_query ? "row query" : "search");
        run_as(ctx, outside, row_query);
    }
}

} // namespace keptsearch
