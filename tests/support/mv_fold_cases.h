/*
 * tests/support/mv_fold_cases.h
 *    Cases of state removal and the two folds on a few rows of a versioned table, shared by the
 *    fold tests of both database libraries: the rows before (SQL over the tables t, a and d),
 *    one operation and the rows after.
 *
 * NOTES
 *    The tables are the test's: business t (objectid, v), adds a (objectid, v, zyl_state_id)
 *    and deletes d (zyl_state_id, zyl_deletes_row_id, deleted_at), in those column orders.
 */
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace mvcases {

struct EdgeCase {
    const char* name;
    const char* rows;      /* SQL over t (business), a (adds) and d (deletes) */
    int op;                /* 0 remove "list", 1 base fold, 2 state fold */
    int32_t state;
    const char* lineage;
    const char* trimmed;
    const char* business;  /* rows after: "id:v" of the business table */
    const char* adds;      /* "id:v:state" */
    const char* deletes;   /* "state:id:deleted_at" */
};

inline const EdgeCase kEdgeCases[] = {
    {"removing a state without rows changes nothing", "INSERT INTO t VALUES (1, 10)", 0, 5, "5",
     "", "1:10", "", ""},
    {"removing a state takes its adds and the deletes it made or that name it",
     "INSERT INTO t VALUES (1, 10); INSERT INTO a VALUES (1, 11, 5), (2, 20, 6);"
     "INSERT INTO d VALUES (0, 1, 5), (5, 1, 7)",
     0, 5, "5", "", "1:10", "2:20:6", ""},
    {"a fold into the base replaces an updated row by its adds version",
     "INSERT INTO t VALUES (5, 50), (6, 60); INSERT INTO a VALUES (5, 51, 2);"
     "INSERT INTO d VALUES (0, 5, 2)",
     1, 2, "0,2", "0", "5:51,6:60", "", ""},
    {"a fold into the base drops the trimmed states' rows and the deleted base rows",
     "INSERT INTO t VALUES (1, 10), (3, 30); INSERT INTO a VALUES (7, 70, 1), (8, 80, 4);"
     "INSERT INTO d VALUES (0, 3, 1), (0, 1, 4)",
     1, 2, "0,1,2", "0,1,4", "1:10,7:70", "", ""},
    {"a later state's deletion of a folded version names state 0 after the base fold",
     "INSERT INTO a VALUES (9, 90, 2); INSERT INTO d VALUES (2, 9, 3)", 1, 2, "0,2", "0",
     "9:90", "", "0:9:3"},
    {"a later state's deletion of a folded version names the kept state after the state fold",
     "INSERT INTO a VALUES (9, 90, 2); INSERT INTO d VALUES (2, 9, 5)", 2, 4, "2,4", "2", "",
     "9:90:4", "4:9:5"},
    {"a state fold moves surviving versions to the kept state, and deletions of older ones",
     "INSERT INTO t VALUES (1, 10); INSERT INTO a VALUES (1, 11, 2), (2, 20, 2), (2, 21, 4),"
     " (3, 30, 6); INSERT INTO d VALUES (0, 1, 2), (2, 2, 4), (2, 1, 6)",
     2, 4, "2,4", "2,6", "1:10", "1:11:4,2:21:4", "0:1:4"},
};

inline void PrintTo(const EdgeCase& k, std::ostream* os)
{
    *os << k.name;
}

/* rows with "INSERT INTO t/a/d " written for the test's tables. */
inline std::string rows_sql(std::string rows, const std::string& business,
                            const std::string& adds, const std::string& deletes)
{
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"INSERT INTO t ", "INSERT INTO " + business + " "},
             {"INSERT INTO a ", "INSERT INTO " + adds + " "},
             {"INSERT INTO d ", "INSERT INTO " + deletes + " "}})
        for (size_t at = rows.find(from); at != std::string::npos; at = rows.find(from, at))
            rows.replace(at, from.size(), to);
    return rows;
}

} // namespace mvcases
