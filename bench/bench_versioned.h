/*
 * bench/bench_versioned.h
 *    The versioned read of a multiversioned table at a state, as the database library writes
 *    it, for the benchmarks that time it.
 */
#ifndef ZYL_BENCH_BENCH_VERSIONED_H
#define ZYL_BENCH_BENCH_VERSIONED_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/sqlserver/sql_gen.h"

namespace zylbench {

/* The derived table of the standard read (filter kind 2) of columns (upper-case names, the
 * row id OBJECTID among them) of table at state, the lineage text given; aliased
 * V__<registration>. "" when the library refuses it. */
inline std::string versioned_read(const std::string& table, int32_t registration,
                                  std::vector<std::string> columns, int32_t state,
                                  std::string lineage)
{
    std::vector<char*> names;
    for (std::string& c : columns)
        names.push_back(c.data());
    STATE_FILTER_ENTRY e{};
    std::snprintf(e.table_name, sizeof e.table_name, "%s", table.c_str());
    e.registration_id = registration;
    std::snprintf(e.rowid_column, sizeof e.rowid_column, "OBJECTID");
    std::snprintf(e.alias, sizeof e.alias, "V__%d", registration);
    e.num_columns = static_cast<int16_t>(names.size());
    e.columns = names.data();
    STATE_FILTER f{};
    f.kind = 2;
    f.state_id = state;
    f.lineage = lineage.data();
    f.entries = &e;
    f.num_entries = 1;
    char* text = nullptr;
    int32_t count = 0;
    std::string out;
    if (db_make_version_filter(nullptr, &f, e.table_name, 0, 0, 0, &text, &count) == 0)
        out = text;
    std::free(text);
    return out;
}

}  // namespace zylbench

#endif
