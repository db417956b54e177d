/*
 * tests/db/sqlserver/sql_gen_diff_pg_test.cpp
 *    The difference reads against a model, on an instance in the schema mvd_adm: a
 *    multiversioned table of 60 rows in the tree 0 - 401 (closed, with edits of its own) -
 *    402 - 403 and 401 - 404, and 403 - 405. The rows cover every pair of changes on the two
 *    sides (none, update, two updates in two states, delete, update then delete; B: none,
 *    update, delete) of base rows and of rows that 401 wrote, and inserts on both sides (one
 *    inserted then updated). Edits are written as the versioned writes write them.
 *
 *    model:        for the pairs (403, 404), (404, 403), (403, 0), (0, 404), (403, 405),
 *                  (405, 403) and (402, 404) each difference type reads exactly the rows the
 *                  model gives it, in the first state's version, with the first lineage
 *                  written in and as a placeholder bound once per occurrence, and for one
 *                  pair through a logfile; with ZYLEQUIVS set and unset
 *    kind 10:      a type whose rows lie in a part a lineage lacks has no own part to read
 *                  (the server then reads kind 10) and the model gives it no rows
 *    equivalence:  with ZYLEQUIVS set, a conflict whose version the other side recorded as
 *                  equivalent is no longer an update/update difference
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/sqlserver/dbmvtable_io.h"
#include "db/sqlserver/dbversions_io.h"
#include "db/sqlserver/sql_gen.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/support/mv_model.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;

const char* const kSchema = "mvd_adm";
constexpr int32_t kReg = 8301;
constexpr int32_t kLogData = 9;
constexpr int32_t kP = 401, kA1 = 402, kA = 403, kB = 404, kC = 405;
/* state -> parent, parents first */
const mvmodel::Tree kTree = {
    {kP, 0}, {kA1, kP}, {kA, kA1}, {kB, kP}, {kC, kA}};

const char* const kDrop =
    "DROP TABLE IF EXISTS zyltest.mvd_roads, zyltest.a8301, zyltest.d8301, zyltest.e8301 "
    "CASCADE; DROP SCHEMA IF EXISTS mvd_log CASCADE;";

using Version = mvmodel::Version;
using Rows = mvmodel::Rows;
using Values = mvmodel::Values;

enum Op { kUpdate, kDelete, kInsert };
struct Edit {
    int32_t state, row;
    Op op;
};

std::vector<int32_t> lineage(int32_t state)
{
    return mvmodel::lineage(kTree, state);
}

/* Rows 1..60 of the base table; edits of every pair of changes (see the plan). */
std::vector<Edit> fixture_edits()
{
    std::vector<Edit> edits;
    int32_t row = 1;
    const std::vector<std::vector<std::pair<int32_t, Op>>> a_sides = {
        {}, {{kA, kUpdate}}, {{kA1, kUpdate}, {kA, kUpdate}}, {{kA, kDelete}},
        {{kA1, kUpdate}, {kA, kDelete}}};
    const std::vector<std::vector<std::pair<int32_t, Op>>> b_sides = {
        {}, {{kB, kUpdate}}, {{kB, kDelete}}};
    for (const bool written_in_p : {false, true})
        for (const auto& a : a_sides)
            for (const auto& b : b_sides) {
                if (written_in_p)
                    edits.push_back({kP, row, kUpdate});
                for (const auto& [state, op] : a)
                    edits.push_back({state, row, op});
                for (const auto& [state, op] : b)
                    edits.push_back({state, row, op});
                ++row;
            }
    edits.push_back({kP, 59, kDelete});
    /* inserts: one in P, two in A (one in A1 updated in A), one in B, one in C */
    edits.push_back({kP, 101, kInsert});
    edits.push_back({kA, 101, kUpdate});
    edits.push_back({kB, 101, kUpdate});
    edits.push_back({kA1, 102, kInsert});
    edits.push_back({kA, 102, kUpdate});
    edits.push_back({kA, 103, kInsert});
    edits.push_back({kB, 104, kInsert});
    edits.push_back({kC, 105, kInsert});
    edits.push_back({kC, 5, kUpdate});
    edits.push_back({kC, 7, kDelete});
    return edits;
}

/* The rows of a difference type for first x against second y, from the shared model. */
Values model_difference(const std::map<int32_t, Rows>& model, int32_t type, int32_t x, int32_t y)
{
    return mvmodel::difference(model, kTree, type, x, y);
}

class DifferenceReadPg : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        std::string sql = std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDrop +
                          "CREATE TABLE zyltest.mvd_roads (objectid integer NOT NULL, "
                          "val integer);"
                          "INSERT INTO zyltest.mvd_roads SELECT g, g * 10 FROM "
                          "generate_series(1, 60) g;"
                          "CREATE SCHEMA mvd_log;"
                          "CREATE TABLE mvd_log.zyl_logfile_data (logfile_data_id integer, "
                          "zyl_row_id integer);";
        for (const auto& [state, parent] : kTree)
            sql += "INSERT INTO " + std::string(kSchema) + ".zyl_states VALUES (" +
                   std::to_string(state) + ", 'ZYLTEST', now(), " +
                   (state == kP ? "now()" : "NULL") + ", " + std::to_string(parent) + ");";
        for (const auto& [state, parent] : kTree)
            for (int32_t s : lineage(state))
                sql += "INSERT INTO " + std::string(kSchema) + ".zyl_state_lineages VALUES (" +
                       std::to_string(state) + ", " + std::to_string(s) + ");";
        exec(c.get(), sql);
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDrop) + "DROP SCHEMA " + kSchema + " CASCADE");
    }

    void SetUp() override
    {
        ctx_ = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx_, nullptr);
        reg_.registration_id = kReg;
        std::snprintf(reg_.database_name, sizeof reg_.database_name, "%.31s",
                      ctx_->current_database);
        std::snprintf(reg_.owner, sizeof reg_.owner, "ZYLTEST");
        std::snprintf(reg_.table_name, sizeof reg_.table_name, "MVD_ROADS");
        std::snprintf(reg_.rowid_column, sizeof reg_.rowid_column, "OBJECTID");
        reg_.object_flags = 0x2 | 0x8;
        setenv("ZYLEQUIVS", "1", 1); /* the equivalence table is made with the others */
        ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &reg_, 1), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        if (!GetParam())
            unsetenv("ZYLEQUIVS");
        write_fixture();
        std::snprintf(entry_.table_name, sizeof entry_.table_name, "zyltest.mvd_roads");
        entry_.registration_id = kReg;
        std::snprintf(entry_.rowid_column, sizeof entry_.rowid_column, "OBJECTID");
        std::snprintf(entry_.alias, sizeof entry_.alias, "V__%d", kReg);
        entry_.num_columns = 2;
        entry_.columns = columns_;
    }
    void TearDown() override
    {
        setenv("ZYLEQUIVS", "1", 1);
        EXPECT_EQ(DB_registered_table_multiversion(ctx_.get(), &reg_, 0), 0);
        unsetenv("ZYLEQUIVS");
        exec(pg_.get(), "TRUNCATE mvd_log.zyl_logfile_data");
    }

    /* The edits, written to the versioning tables and kept in the model. */
    void write_fixture()
    {
        for (int32_t id = 1; id <= 60; ++id)
            model_[0][id] = {id * 10, 0};
        std::string sql;
        const std::vector<Edit> edits = fixture_edits();
        for (const auto& [state, parent] : kTree) {
            model_[state] = model_[parent];
            Rows& rows = model_[state];
            for (const Edit& e : edits)
                if (e.state == state)
                    sql += write_edit(e, &rows);
        }
        exec(pg_.get(), sql);
    }
    std::string write_edit(const Edit& e, Rows* rows)
    {
        const std::string n = std::to_string(e.state), id = std::to_string(e.row);
        const int32_t value = e.state * 1000 + e.row;
        if (e.op == kInsert) {
            (*rows)[e.row] = {value, e.state};
            return "INSERT INTO zyltest.a8301 VALUES (" + id + ", " + std::to_string(value) +
                   ", " + n + ");";
        }
        const Version old = rows->at(e.row);
        const std::string removal = "INSERT INTO zyltest.d8301 VALUES (" +
                                    std::to_string(old.state) + ", " + id + ", " + n + ");";
        if (e.op == kDelete) {
            rows->erase(e.row);
            if (old.state == e.state)
                return "DELETE FROM zyltest.a8301 WHERE objectid = " + id +
                       " AND zyl_state_id = " + n + ";";
            return removal;
        }
        (*rows)[e.row] = {value, e.state};
        if (old.state == e.state)
            return "UPDATE zyltest.a8301 SET val = " + std::to_string(value) +
                   " WHERE objectid = " + id + " AND zyl_state_id = " + n + ";";
        return "INSERT INTO zyltest.a8301 VALUES (" + id + ", " + std::to_string(value) + ", " +
               n + ");" + removal;
    }

    /* The texts of first x against second y; null own parts where a lineage has none. */
    struct Texts {
        char *l1 = nullptr, *l2 = nullptr, *o1 = nullptr, *o2 = nullptr;
        int32_t l1_subselect = 0, l2_subselect = 0;
        ~Texts()
        {
            for (char* t : {l1, l2, o1, o2})
                std::free(t);
        }
    };
    void make_texts(int32_t x, int32_t y, bool placeholder, Texts* t)
    {
        STATE sx{}, sy{};
        ASSERT_EQ(DB_state_get_by_id(ctx_.get(), x, &sx), 0);
        ASSERT_EQ(DB_state_get_by_id(ctx_.get(), y, &sy), 0);
        ASSERT_EQ(DB_state_lineage_text(ctx_.get(), &sx, &t->l1, placeholder ? 1 : 0,
                                        &t->l1_subselect),
                  0);
        ASSERT_EQ(DB_state_lineage_text(ctx_.get(), &sy, &t->l2, 0, &t->l2_subselect), 0);
        ASSERT_EQ(DB_state_sublineage_string(ctx_.get(), &sx, &sy, nullptr, 0, nullptr, &t->o1,
                                             0),
                  0);
        ASSERT_EQ(DB_state_sublineage_string(ctx_.get(), &sy, &sx, nullptr, 0, nullptr, &t->o2,
                                             0),
                  0);
        std::free(sx.lineage);
        std::free(sy.lineage);
    }

    /* The rows of type for x against y, or (kind 10) none: *empty set when a lineage lacks
     * the own part the type reads. */
    Values read_difference(int32_t type, int32_t x, int32_t y, bool placeholder,
                           const LOGFILE* logfile, bool* kind10)
    {
        Texts t;
        make_texts(x, y, placeholder, &t);
        const int32_t kind = type + 3;
        const bool needs_first = kind >= 6, needs_second = kind != 6 && kind != 9;
        *kind10 = (needs_first && t.o1 == nullptr) || (needs_second && t.o2 == nullptr);
        STATE_FILTER f{};
        f.kind = *kind10 ? 10 : kind;
        f.state_id = x;
        f.lineage = t.l1;
        f.second_state_id = y;
        f.second_lineage = t.l2;
        f.lineage_is_subselect = t.l1_subselect;
        f.second_lineage_is_subselect = t.l2_subselect;
        f.first_own_part = t.o1;
        f.second_own_part = t.o2;
        f.entries = &entry_;
        f.num_entries = 1;
        f.logfile = const_cast<LOGFILE*>(logfile);
        char* text = nullptr;
        int32_t count = 0;
        const int rc = db_make_version_filter(ctx_.get(), &f, "zyltest.mvd_roads", 0, 0, 0,
                                              &text, &count);
        EXPECT_EQ(rc, 0);
        const Values out = rc == 0 ? run(text, x, placeholder ? count : 0) : Values{};
        std::free(text);
        return out;
    }

    /* (id, val) of a derived table, its ? marks bound to state each. */
    Values run(const std::string& derived, int32_t state, int32_t placeholders)
    {
        std::string sql = "SELECT objectid, val FROM " + derived;
        int k = 0;
        for (size_t p = sql.find('?'); p != std::string::npos; p = sql.find('?'))
            sql.replace(p, 1, std::string("$").append(std::to_string(++k)));
        EXPECT_EQ(k, placeholders);
        const std::string id = std::to_string(state);
        std::vector<const char*> values(static_cast<size_t>(k), id.c_str());
        zyltest::PgResult r(PQexecParams(pg_.get(), sql.c_str(), k, nullptr, values.data(),
                                         nullptr, nullptr, 0));
        EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg_.get()) << sql;
        Values out;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const int32_t row = std::atoi(PQgetvalue(r.get(), i, 0));
            EXPECT_EQ(out.count(row), 0u) << "row " << row << " read twice";
            out[row] = std::atoi(PQgetvalue(r.get(), i, 1));
        }
        return out;
    }

    dbtest::Context ctx_;
    dbtest::PgConn pg_ = dbinit_test::connect();
    REGISTRATION reg_{};
    std::map<int32_t, Rows> model_;
    char c1_[9] = "OBJECTID", c2_[4] = "VAL";
    char* columns_[2] = {c1_, c2_};
    STATE_FILTER_ENTRY entry_{};
};

TEST_P(DifferenceReadPg, EachTypeReadsTheModelsRows)
{
    const std::vector<std::pair<int32_t, int32_t>> pairs = {
        {kA, kB}, {kB, kA}, {kA, 0}, {0, kB}, {kA, kC}, {kC, kA}, {kA1, kB}};
    int kind10_seen = 0;
    for (const auto& [x, y] : pairs)
        for (int32_t type = 1; type <= 6; ++type)
            for (const bool placeholder : {false, true}) {
                SCOPED_TRACE(std::to_string(x) + " against " + std::to_string(y) + " type " +
                             std::to_string(type) + (placeholder ? " placeholder" : ""));
                bool kind10 = false;
                const Values got = read_difference(type, x, y, placeholder, nullptr, &kind10);
                const Values expected = model_difference(model_, type, x, y);
                EXPECT_EQ(got, expected);
                if (kind10) {
                    ++kind10_seen;
                    EXPECT_TRUE(expected.empty()) << "a type without its own part has rows";
                }
            }
    EXPECT_GT(kind10_seen, 0);
    /* each type has rows for A against B, so no comparison above passed by being empty */
    for (int32_t type = 1; type <= 6; ++type)
        EXPECT_FALSE(model_difference(model_, type, kA, kB).empty()) << type;
}

TEST_P(DifferenceReadPg, ALogfileRestrictsEachTypeToItsIds)
{
    std::string rows = "INSERT INTO mvd_log.zyl_logfile_data VALUES ";
    std::set<int32_t> logged;
    for (int32_t id = 1; id <= 105; id += 2) {
        logged.insert(id);
        rows += std::string(id > 1 ? "," : "") + "(" + std::to_string(kLogData) + ", " +
                std::to_string(id) + ")";
    }
    exec(pg_.get(), rows);
    LOGFILE logfile{};
    std::snprintf(logfile.logfile_name, sizeof logfile.logfile_name, "mvd_log.trips");
    std::snprintf(logfile.registration.rowid_column, sizeof logfile.registration.rowid_column,
                  "OBJECTID");
    logfile.logfile_data_id = kLogData;
    for (const auto& [x, y] : {std::pair{kA, kB}, std::pair{kB, kA}})
        for (int32_t type = 1; type <= 6; ++type) {
            SCOPED_TRACE(std::to_string(x) + " type " + std::to_string(type));
            Values expected;
            for (const auto& [id, v] : model_difference(model_, type, x, y))
                if (logged.count(id) != 0)
                    expected[id] = v;
            bool kind10 = false;
            EXPECT_EQ(read_difference(type, x, y, true, &logfile, &kind10), expected);
        }
}

TEST_P(DifferenceReadPg, AnEquivalenceEndsAnUpdateUpdateConflict)
{
    setenv("ZYLEQUIVS", "1", 1);
    bool kind10 = false;
    const Values before = read_difference(4, kA, kB, false, nullptr, &kind10);
    ASSERT_FALSE(before.empty());
    const int32_t row = before.begin()->first;
    /* A's version of the row, recorded as equivalent in B's lineage */
    exec(pg_.get(), "INSERT INTO zyltest.e8301 (zyl_row_id, zyl_state_id, "
                    "equivalence_state_id) VALUES (" + std::to_string(row) + ", " +
                        std::to_string(model_[kA].at(row).state) + ", " + std::to_string(kB) +
                        ")");
    Values expected = before;
    expected.erase(row);
    EXPECT_EQ(read_difference(4, kA, kB, false, nullptr, &kind10), expected);
    unsetenv("ZYLEQUIVS");
    EXPECT_EQ(read_difference(4, kA, kB, false, nullptr, &kind10), before)
        << "without ZYLEQUIVS the equivalence table is not read";
}

INSTANTIATE_TEST_SUITE_P(Equivalences, DifferenceReadPg, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? std::string("set") : std::string("unset");
                         });

}  // namespace
