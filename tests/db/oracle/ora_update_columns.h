/*
 * tests/db/oracle/ora_update_columns.h
 *    The columns of the second library's update and row-write tests: a column definition by
 *    name, type and size, a list of them with the name pointers an update call takes, and a
 *    where-clause update of one row of values committed as a server does.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db/interface/dbinsert.h"
#include "db/oracle/dbansi.h"
#include "zyl_records.h"

namespace oratest {

inline VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size = 0)
{
    VX_COLUMN_DEF d{};
    std::snprintf(d.column_name, sizeof d.column_name, "%s", name);
    d.zyl_type = type;
    d.size = size;
    return d;
}

/* The names and definitions of an update's columns; the names outlive the call that takes
 * their pointers. */
struct Columns {
    std::vector<std::string> names;
    std::vector<char*> pointers;
    std::vector<VX_COLUMN_DEF> defs;
    explicit Columns(std::vector<VX_COLUMN_DEF> d) : defs(std::move(d))
    {
        for (const VX_COLUMN_DEF& c : defs)
            names.emplace_back(c.column_name);
        for (std::string& n : names)
            pointers.push_back(n.data());
    }
    int16_t count() const { return static_cast<int16_t>(defs.size()); }
    char** list() { return pointers.data(); }
};

/* The update of table's rows under where (null: every row) to one row of values, then a
 * commit on ctx (a failed commit fails the test): the update's code. */
inline int where_update(DB_STREAM* s, DB_CONTEXT* ctx, const char* table, Columns& c,
                        const char* where, const int16_t* ind, void** values)
{
    int rc = DB_stream_init_update_table(s, table, c.count(), c.list(),
                                         where != nullptr ? strdup(where) : nullptr);
    if (rc == 0)
        rc = DB_stream_init_update_buffer(s, c.count(), c.defs.data());
    if (rc == 0)
        rc = DB_stream_execute_update_table(s, ind, values, 0);
    EXPECT_EQ(db_commit(ctx), 0);
    return rc;
}

} // namespace oratest
