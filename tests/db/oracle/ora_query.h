/*
 * tests/db/oracle/ora_query.h
 *    The parts of a query for the tests of the calls that take them: a construct over given
 *    tables and a where clause, owning its texts, a layer query's record over such a construct,
 *    and a state filter that versions a table.
 */
#ifndef TESTS_DB_ORACLE_ORA_QUERY_H
#define TESTS_DB_ORACLE_ORA_QUERY_H

#include <cstdio>
#include <cstring>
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

/* A layer query's columns, tables, where and by clause and entity type, owning its texts. */
struct Query {
    std::vector<std::string> column_names;
    std::vector<std::string> table_names;
    std::string where;
    std::string by;
    std::vector<char*> columns;
    std::vector<char*> tables;
    VX_SQL_CONSTRUCT construct{};
    VX_QUERYINFO info{};

    Query(std::vector<std::string> c, std::vector<std::string> t, std::string w = "",
          std::string b = "", int32_t entity = 0)
        : column_names(std::move(c)), table_names(std::move(t)), where(std::move(w)),
          by(std::move(b))
    {
        for (std::string& n : column_names)
            columns.push_back(n.data());
        for (std::string& n : table_names)
            tables.push_back(n.data());
        construct.num_tables = static_cast<int32_t>(tables.size());
        construct.tables = tables.data();
        construct.where = where.data();
        std::memcpy(info.tag, "QuE", 4);
        info.num_columns = static_cast<int32_t>(columns.size());
        info.columns = columns.data();
        info.construct = &construct;
        info.by_clause = by.data();
        info.entity_type = entity;
    }
    Query(const Query&) = delete;
};

/* A state filter reading one table, of registration registration_id, at a state. */
struct VersionedFilter {
    STATE_FILTER_ENTRY entry{};
    STATE_FILTER filter{};
    /* table: the construct table the entry reads at the state (none: no table of a query) */
    explicit VersionedFilter(int32_t registration_id, const char* table = "")
    {
        std::snprintf(entry.table_name, sizeof entry.table_name, "%s", table);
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
