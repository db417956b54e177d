/*
 * tests/db/oracle/ora_construct.h
 *    A query construct over given tables and a where clause, owning its texts, for the tests
 *    of the calls that take one.
 */
#ifndef TESTS_DB_ORACLE_ORA_CONSTRUCT_H
#define TESTS_DB_ORACLE_ORA_CONSTRUCT_H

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

} // namespace oratest

#endif /* TESTS_DB_ORACLE_ORA_CONSTRUCT_H */
