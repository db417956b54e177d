/*
 * tests/db/oracle/ora_update_columns.h
 *    The columns of the second library's update and row-write tests: a column definition by
 *    name, type and size, and a list of them with the name pointers an update call takes.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

} // namespace oratest
