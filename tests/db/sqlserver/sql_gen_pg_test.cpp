/*
 * tests/db/sqlserver/sql_gen_pg_test.cpp
 *    The versioned read against a model, on an instance in the schema mvr_adm: a 1,000-row
 *    multiversioned table edited at random (fixed seed) in a tree of six states, each state's
 *    edits written as the versioned writes write them (adds rows, deletes rows, a second edit
 *    in one state in place). For every state the rows of kinds 2 and 3, with the lineage
 *    written in and as a placeholder bound per occurrence, with and without a logfile, equal
 *    the model's; kind 10 reads none. One statement with the state bound, prepared once and
 *    kept, reads every state as a fresh statement does.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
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

const char* const kSchema = "mvr_adm";
constexpr int32_t kReg = 8201;
constexpr int kRows = 1000;
constexpr int32_t kLogData = 5;
/* state -> parent; states come after their parents */
const mvmodel::Tree kTree = {
    {101, 0}, {102, 101}, {103, 102}, {104, 101}, {105, 104}, {106, 0}};

const char* const kDrop =
    "DROP TABLE IF EXISTS zyltest.mvr_roads, zyltest.a8201, zyltest.d8201 CASCADE;"
    "DROP SCHEMA IF EXISTS mvr_log CASCADE;";

using Version = mvmodel::Version;
using Rows = mvmodel::Rows;

class VersionedReadPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        std::string sql = std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDrop +
                          "CREATE TABLE zyltest.mvr_roads (objectid integer NOT NULL, "
                          "val integer);"
                          "INSERT INTO zyltest.mvr_roads SELECT g, g * 10 FROM "
                          "generate_series(1, 1000) g;"
                          "CREATE SCHEMA mvr_log;"
                          "CREATE TABLE mvr_log.zyl_logfile_data (logfile_data_id integer, "
                          "zyl_row_id integer);";
        for (const auto& [state, parent] : kTree)
            sql += "INSERT INTO " + std::string(kSchema) + ".zyl_states VALUES (" +
                   std::to_string(state) + ", 'ZYLTEST', now(), NULL, " +
                   std::to_string(parent) + ");";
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

    static std::vector<int32_t> lineage(int32_t state) { return mvmodel::lineage(kTree, state); }

    void SetUp() override
    {
        ctx_ = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx_, nullptr);
    }

    /* Edits of state s on the rows its parent shows (the shared model's), written to the
     * versioning tables. */
    void edit(int32_t s, Rows* rows, std::mt19937* random, int32_t* next_id)
    {
        exec(pg_.get(), mvmodel::random_edits(s, 120, rows, random, next_id, "zyltest.a8201",
                                              "zyltest.d8201"));
    }

    /* The (id, value) pairs a statement reads, its ? marks bound to state each. */
    Rows read(const std::string& derived, int32_t state, int32_t placeholders)
    {
        std::string sql = "SELECT objectid, val FROM " + derived + " ORDER BY objectid";
        int k = 0;
        for (size_t p = sql.find('?'); p != std::string::npos; p = sql.find('?'))
            sql.replace(p, 1, std::string("$").append(std::to_string(++k)));
        EXPECT_EQ(k, placeholders);
        const std::string id = std::to_string(state);
        std::vector<const char*> values(static_cast<size_t>(k), id.c_str());
        zyltest::PgResult r(PQexecParams(pg_.get(), sql.c_str(), k, nullptr, values.data(),
                                         nullptr, nullptr, 0));
        EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg_.get()) << sql;
        Rows out;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out[std::atoi(PQgetvalue(r.get(), i, 0))] = {std::atoi(PQgetvalue(r.get(), i, 1)),
                                                         0};
        return out;
    }

    static Rows values_of(const Rows& rows, const std::set<int32_t>* only = nullptr)
    {
        Rows out;
        for (const auto& [id, v] : rows)
            if (only == nullptr || only->count(id) != 0)
                out[id] = {v.value, 0};
        return out;
    }

    /* The versioned-read entry of the table with its two columns (OBJECTID, VAL). */
    static STATE_FILTER_ENTRY roads_entry(char** columns)
    {
        STATE_FILTER_ENTRY entry{};
        std::snprintf(entry.table_name, sizeof entry.table_name, "zyltest.mvr_roads");
        entry.registration_id = kReg;
        std::snprintf(entry.rowid_column, sizeof entry.rowid_column, "OBJECTID");
        std::snprintf(entry.alias, sizeof entry.alias, "V__%d", kReg);
        entry.num_columns = 2;
        entry.columns = columns;
        return entry;
    }

    /* The table made multiversioned and edited in every state of the tree (fixed seed): the
     * model's rows of each state; *next_id the first id no row has. */
    void build_tree(REGISTRATION* reg, std::map<int32_t, Rows>* model, int32_t* next_id)
    {
        reg->registration_id = kReg;
        std::snprintf(reg->database_name, sizeof reg->database_name, "%.31s",
                      ctx_->current_database);
        std::snprintf(reg->owner, sizeof reg->owner, "ZYLTEST");
        std::snprintf(reg->table_name, sizeof reg->table_name, "MVR_ROADS");
        std::snprintf(reg->rowid_column, sizeof reg->rowid_column, "OBJECTID");
        reg->object_flags = 0x2 | 0x8;
        ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), reg, 1), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        for (int32_t id = 1; id <= kRows; ++id)
            (*model)[0][id] = {id * 10, 0};
        std::mt19937 random(20261219);
        *next_id = kRows + 1;
        for (const auto& [state, parent] : kTree) {
            (*model)[state] = (*model)[parent];
            edit(state, &(*model)[state], &random, next_id);
        }
    }

    /* The (id, value) pairs of the statement prepared on the test's connection as name, each
     * of its parameters bound to value. */
    Rows read_kept(const std::string& name, int32_t parameters, const std::string& value)
    {
        std::vector<const char*> values(static_cast<size_t>(parameters), value.c_str());
        zyltest::PgResult r(PQexecPrepared(pg_.get(), name.c_str(), parameters, values.data(),
                                           nullptr, nullptr, 0));
        EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg_.get());
        Rows out;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out[std::atoi(PQgetvalue(r.get(), i, 0))] = {std::atoi(PQgetvalue(r.get(), i, 1)),
                                                         0};
        return out;
    }

    static bool same_values(const Rows& a, const Rows& b)
    {
        if (a.size() != b.size())
            return false;
        for (const auto& [id, v] : a)
            if (b.count(id) == 0 || b.at(id).value != v.value)
                return false;
        return true;
    }

    dbtest::Context ctx_;
    dbtest::PgConn pg_ = dbinit_test::connect();
};

TEST_F(VersionedReadPg, EveryStateReadsTheModelsRows)
{
    REGISTRATION reg{};
    std::map<int32_t, Rows> model;
    int32_t next_id = 0;
    build_tree(&reg, &model, &next_id);
    ASSERT_FALSE(HasFatalFailure());
    std::set<int32_t> logged;
    std::string log_rows = "INSERT INTO mvr_log.zyl_logfile_data VALUES ";
    for (int32_t id = 1; id < next_id; id += 7) {
        logged.insert(id);
        log_rows += std::string(id > 1 ? "," : "") + "(" + std::to_string(kLogData) + ", " +
                    std::to_string(id) + ")";
    }
    exec(pg_.get(), log_rows);

    char c1[] = "OBJECTID", c2[] = "VAL";
    char* columns[] = {c1, c2};
    STATE_FILTER_ENTRY entry = roads_entry(columns);
    LOGFILE logfile{};
    std::snprintf(logfile.logfile_name, sizeof logfile.logfile_name, "mvr_log.trips");
    std::snprintf(logfile.registration.rowid_column, sizeof logfile.registration.rowid_column,
                  "OBJECTID");
    logfile.logfile_data_id = kLogData;

    for (const auto& [state, parent] : kTree) {
        for (const int32_t kind : {2, 3})
            for (const bool placeholder : {false, true})
                for (const bool with_log : {false, true}) {
                    SCOPED_TRACE("state " + std::to_string(state) + " kind " +
                                 std::to_string(kind) + (placeholder ? " placeholder" : "") +
                                 (with_log ? " logfile" : ""));
                    STATE s{};
                    s.state_id = state;
                    char* lineage = nullptr;
                    ASSERT_EQ(DB_state_lineage_string(ctx_.get(), &s, nullptr, 0, &lineage,
                                                      placeholder ? 1 : 0, 1),
                              0);
                    STATE_FILTER f{};
                    f.kind = kind;
                    f.state_id = state;
                    f.lineage = lineage;
                    f.entries = &entry;
                    f.num_entries = 1;
                    f.logfile = with_log ? &logfile : nullptr;
                    char* text = nullptr;
                    int32_t count = 0;
                    ASSERT_EQ(db_make_version_filter(ctx_.get(), &f, "zyltest.mvr_roads", 0, 0,
                                                     0, &text, &count),
                              0);
                    EXPECT_EQ(count, 3);
                    const Rows got = read(text, state, placeholder ? count : 0);
                    EXPECT_EQ(got.size(), values_of(model[state], with_log ? &logged : nullptr)
                                              .size());
                    bool same = got.size() == values_of(model[state],
                                                        with_log ? &logged : nullptr).size();
                    for (const auto& [id, v] :
                         values_of(model[state], with_log ? &logged : nullptr))
                        same = same && got.count(id) != 0 && got.at(id).value == v.value;
                    EXPECT_TRUE(same);
                    std::free(text);
                    std::free(lineage);
                }
        STATE_FILTER none{};
        none.kind = 10;
        none.state_id = state;
        none.entries = &entry;
        none.num_entries = 1;
        char* text = nullptr;
        int32_t count = -1;
        ASSERT_EQ(db_make_version_filter(ctx_.get(), &none, "zyltest.mvr_roads", 0, 0, 0, &text,
                                         &count),
                  0);
        EXPECT_TRUE(read(text, state, 0).empty());
        std::free(text);
    }
    EXPECT_EQ(DB_registered_table_multiversion(ctx_.get(), &reg, 0), 0);
}

// One statement of each kind, the state's id bound to its lineage's sub-select (a stream's
// versioned read), prepared once and kept: at every state of the tree, twice (the second time
// on the plan PostgreSQL keeps for the statement), it reads the rows of a statement made
// afresh for the state with its lineage written in, and the model's.
TEST_F(VersionedReadPg, AKeptStatementReadsEveryStateAsAFreshOne)
{
    REGISTRATION reg{};
    std::map<int32_t, Rows> model;
    int32_t next_id = 0;
    build_tree(&reg, &model, &next_id);
    ASSERT_FALSE(HasFatalFailure());
    char c1[] = "OBJECTID", c2[] = "VAL";
    char* columns[] = {c1, c2};
    STATE_FILTER_ENTRY entry = roads_entry(columns);
    /* the derived table of kind at state with lineage: "?" marks numbered */
    auto derived = [&](int32_t kind, int32_t state, char* lineage, int32_t subselect,
                       int32_t* count) {
        STATE_FILTER f{};
        f.kind = kind;
        f.state_id = state;
        f.lineage = lineage;
        f.lineage_is_subselect = subselect;
        f.entries = &entry;
        f.num_entries = 1;
        char* text = nullptr;
        EXPECT_EQ(db_make_version_filter(ctx_.get(), &f, "zyltest.mvr_roads", 0, 0, 0, &text,
                                         count),
                  0);
        std::string sql = text != nullptr ? text : "";
        std::free(text);
        return sql;
    };
    for (const int32_t kind : {2, 3}) {
        char* placeholder = nullptr;
        int32_t subselect = 0;
        ASSERT_EQ(DB_state_lineage_text(ctx_.get(), nullptr, &placeholder, 1, &subselect), 0);
        int32_t count = 0;
        std::string kept = "SELECT objectid, val FROM " + derived(kind, 0, placeholder, subselect, &count) +
                           " ORDER BY objectid";
        std::free(placeholder);
        ASSERT_EQ(count, 3);
        int k = 0;
        for (size_t p = kept.find('?'); p != std::string::npos; p = kept.find('?'))
            kept.replace(p, 1, "$" + std::to_string(++k));
        const std::string name = "mvr_kept_" + std::to_string(kind);
        zyltest::PgResult prepared(PQprepare(pg_.get(), name.c_str(), kept.c_str(), 0, nullptr));
        ASSERT_EQ(PQresultStatus(prepared.get()), PGRES_COMMAND_OK) << PQerrorMessage(pg_.get());
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& [state, parent] : kTree) {
                SCOPED_TRACE("state " + std::to_string(state) + " kind " + std::to_string(kind) +
                             " pass " + std::to_string(pass));
                STATE s{};
                ASSERT_EQ(DB_state_get_by_id(ctx_.get(), state, &s), 0); /* with its lineage */
                char* lineage = nullptr;
                int32_t listed_subselect = 1;
                ASSERT_EQ(DB_state_lineage_text(ctx_.get(), &s, &lineage, 0, &listed_subselect), 0);
                std::free(s.lineage);
                EXPECT_EQ(listed_subselect, 0) << lineage; /* written in as its ids */
                int32_t fresh_count = 0;
                const Rows fresh = read(derived(kind, state, lineage, listed_subselect, &fresh_count),
                                        state, 0);
                std::free(lineage);
                const Rows got = read_kept(name, count, std::to_string(state));
                EXPECT_TRUE(same_values(got, fresh));
                EXPECT_TRUE(same_values(got, values_of(model[state])));
                EXPECT_FALSE(got.empty());
            }
        exec(pg_.get(), "DEALLOCATE " + name);
    }
    EXPECT_EQ(DB_registered_table_multiversion(ctx_.get(), &reg, 0), 0);
}

}  // namespace
