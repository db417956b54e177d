/*
 * tests/client/clstream_sql_e2e_test.cpp
 *    Free SQL that writes, through VX_stream_prepare_sql on every road (cltest::all_roads).
 *
 *    writes: a WITH whose list inserts or deletes, a WITH whose main statement inserts and an
 *            INSERT ... RETURNING hand out the rows they return; outside a user transaction
 *            the write is committed once they are read, inside one it waits for the commit
 *            (another session does not see it, the connection's own queries do) and a
 *            rollback undoes it
 *    reads:  a WITH ... SELECT reads as a query, outside and inside a user transaction (there
 *            it sees the transaction's own writes)
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

using cltest::Conn;

constexpr const char* kSchema = "h68sqlw";
constexpr const char* kInstance = "h68sqlw_zyl";
constexpr const char* kTable = "zyltest.sqlw_items";

class Roads : public cltest::TwoRoads {
  public:
    Roads()
        : TwoRoads(kSchema, kInstance,
                   {.prepare =
                        [] {
                            svre2e::run_sql(std::string("DROP TABLE IF EXISTS ") + kTable +
                                            "; CREATE TABLE " + kTable +
                                            " (id integer PRIMARY KEY, note varchar(20))");
                        },
                    .clean = [] { svre2e::run_sql(std::string("DROP TABLE IF EXISTS ") + kTable); }})
    {
    }
};

/* A row as the statements return it. */
using Row = std::pair<int32_t, std::string>;

/* What a stream over sql handed out, with the first failing code (0 when it was read to its
   end). */
struct Fetched {
    int32_t rc = 0;
    std::string where;
    std::string message;
    std::vector<Row> rows;
};

Fetched fetch_all(VX_CONNECTION c, const std::string& sql)
{
    Fetched f;
    VX_STREAM s = nullptr;
    if ((f.rc = VX_stream_create(c, &s)) != 0) {
        f.where = "create";
        return f;
    }
    auto failed = [&](int32_t rc, const char* where) {
        f.rc = rc;
        f.where = where;
        VX_ERROR e{};
        if (rc != 0 && VX_stream_get_ext_error(s, &e) == 0)
            f.message = e.err_msg1;
        return rc != 0;
    };
    if (!failed(VX_stream_prepare_sql(s, sql.c_str()), "prepare") &&
        !failed(VX_stream_execute(s), "execute")) {
        int32_t rc = 0;
        while ((rc = VX_stream_fetch(s)) == 0) {
            Row row;
            char note[21] = "";
            if (failed(VX_stream_get_integer(s, 1, &row.first), "get id") ||
                failed(VX_stream_get_string(s, 2, note), "get note"))
                break;
            row.second = note;
            f.rows.push_back(row);
        }
        if (f.rc == 0 && rc != VX_STREAM_FINISHED)
            failed(rc, "fetch");
    }
    VX_stream_free(s);
    return f;
}

/* The note of row id as another session sees it ("" for no row). */
std::string committed_note(int32_t id)
{
    return cltest::query_text(std::string("SELECT COALESCE(note, '') FROM ") + kTable +
                              " WHERE id = " + std::to_string(id));
}

/* One statement: the row it finds before (kept committed), what it returns, the row after. */
struct Case {
    const char* name;
    const char* sql; /* "%ID%" stands for the row's id */
    const char* before; /* note of the row before, "" for none */
    const char* returned; /* note of the row it returns */
    const char* after;
};

const Case kCases[] = {
    {"with_insert",
     "WITH i AS (INSERT INTO zyltest.sqlw_items (id, note) VALUES (%ID%, 'inserted') "
     "RETURNING id, note) SELECT id, note FROM i",
     "", "inserted", "inserted"},
    {"with_delete",
     "WITH d AS (DELETE FROM zyltest.sqlw_items WHERE id = %ID% RETURNING id, note) "
     "SELECT id, note FROM d",
     "old", "old", ""},
    {"main_insert",
     "WITH s AS (SELECT %ID% AS id) INSERT INTO zyltest.sqlw_items (id, note) "
     "SELECT id, 'main' FROM s RETURNING id, note",
     "", "main", "main"},
    {"insert_returning",
     "INSERT INTO zyltest.sqlw_items (id, note) VALUES (%ID%, 'returned') RETURNING id, note",
     "", "returned", "returned"},
    {"with_select",
     "WITH s AS (SELECT id, note FROM zyltest.sqlw_items WHERE id = %ID%) SELECT id, note FROM s",
     "kept", "kept", "kept"},
};

std::string with_id(std::string sql, int32_t id)
{
    const std::string mark = "%ID%";
    for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark))
        sql.replace(at, mark.size(), std::to_string(id));
    return sql;
}

/* How a statement runs: outside a user transaction, or in one that is committed or rolled
   back. */
enum class Ending { kNone, kCommit, kRollback };

class SqlWriteE2e : public cltest::SharedRoadsSuite<Roads> {
  protected:
    /* An id of this road and case of its own, so that no two runs meet. */
    int32_t id_of(size_t c, Ending ending) const
    {
        const auto& roads = cltest::all_roads();
        const auto road = std::find(roads.begin(), roads.end(), GetParam()) - roads.begin();
        return static_cast<int32_t>(1000 * (road + 1) + 10 * c + static_cast<int>(ending));
    }

    /* The case with the row it finds before; its id. */
    int32_t prepare(size_t c, Ending ending) const
    {
        const int32_t id = id_of(c, ending);
        const std::string where = std::string(kTable) + " WHERE id = " + std::to_string(id);
        svre2e::run_sql("DELETE FROM " + where);
        if (kCases[c].before[0] != '\0')
            svre2e::run_sql("INSERT INTO " + std::string(kTable) + " VALUES (" +
                            std::to_string(id) + ", '" + kCases[c].before + "')");
        return id;
    }
};

TEST_P(SqlWriteE2e, WritingStatementsReturnTheirRowsInTheCallersTransaction)
{
    for (size_t k = 0; k < std::size(kCases); ++k) {
        const Case& c = kCases[k];
        for (Ending ending : {Ending::kNone, Ending::kCommit, Ending::kRollback}) {
            SCOPED_TRACE(std::string(c.name) + (ending == Ending::kNone     ? " alone"
                                                : ending == Ending::kCommit ? " committed"
                                                                            : " rolled back"));
            const int32_t id = prepare(k, ending);
            if (ending != Ending::kNone) {
                ASSERT_EQ(VX_connection_start_transaction(c_), 0);
            }
            const Fetched f = fetch_all(c_, with_id(c.sql, id));
            ASSERT_EQ(f.rc, 0) << f.where << ": " << f.message;
            EXPECT_EQ(f.rows, (std::vector<Row>{{id, c.returned}}));
            if (ending == Ending::kNone) {
                EXPECT_EQ(committed_note(id), c.after) << "committed once read";
                continue;
            }
            EXPECT_EQ(committed_note(id), c.before) << "not before the commit";
            const Fetched seen = fetch_all(
                c_, "WITH s AS (SELECT id, note FROM zyltest.sqlw_items WHERE id = " +
                        std::to_string(id) + ") SELECT id, note FROM s");
            ASSERT_EQ(seen.rc, 0) << seen.where << ": " << seen.message;
            EXPECT_EQ(seen.rows.empty() ? std::string() : seen.rows[0].second, c.after)
                << "the transaction's own query sees its write";
            if (ending == Ending::kCommit) {
                ASSERT_EQ(VX_connection_commit_transaction(c_), 0);
                EXPECT_EQ(committed_note(id), c.after);
            } else {
                ASSERT_EQ(VX_connection_rollback_transaction(c_), 0);
                EXPECT_EQ(committed_note(id), c.before) << "the rollback undoes it";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, SqlWriteE2e, testing::ValuesIn(cltest::all_roads()),
                         cltest::road_name);

} // namespace
