/*
 * tests/db/oracle/ora_query.h
 *    The parts of a query for the tests of the calls that take them: a construct over given
 *    tables and a where clause, owning its texts, and a state filter that versions a table.
 */
#ifndef TESTS_DB_ORACLE_ORA_QUERY_H
#define TESTS_DB_ORACLE_ORA_QUERY_H

#include <string>
#include <utility>
#include <vector>

#include "zyl_records.h"

namespace oratest {

struct Construct {
    std::vector<std::string> names;
    std::vector<char*> tables;
    std::string where;
    VX_SQL_CONSTRUCT c{};
    Construct(std::vector<std::string> t, std::string w) : names(std::move(t)), where(std::move(w))
    {
        for (std::string& n : names)
            tables.push_back(n.data());
        c.num_tables = static_cast<int32_t>(tables.size());
        c.tables = tables.data();
        c.where = where.data();
    }
    Construct(const Construct&) = delete;
    const VX_SQL_CONSTRUCT* get() const { return &c; }
};

/* A state filter reading one table, of registration registration_id, at a state. */
struct VersionedFilter {
    STATE_FILTER_ENTRY entry{};
    STATE_FILTER filter{};
    explicit VersionedFilter(int32_t registration_id)
    {
        entry.registration_id = registration_id;
        filter.kind = 2;
        filter.entries = &entry;
        filter.num_entries = 1;
    }
    VersionedFilter(const VersionedFilter&) = delete;
    const STATE_FILTER* get() const { return &filter; }
};

} // namespace oratest

#endif /* TESTS_DB_ORACLE_ORA_QUERY_H */
