/*
 * tests/db/oracle/sql_gen_pg_test.cpp
 *    The second library's versioned reads and lineage texts against the shared model
 *    (tests/support/mv_model.h), on an installed instance: a business table of 400 rows with
 *    its adds and deletes tables made by the test in the owner's schema, edited at random
 *    (fixed seed) in a tree of six states as the versioned writes write them.
 *
 *    reads:       kinds 2 and 3 at every state, the lineage written in and as the named
 *                 placeholder bound once, with and without a logfile; kind 10 reads nothing;
 *                 kind 11 the adds versions the state sees
 *    differences: kinds 4 to 9 for pairs of states on one branch, across branches and against
 *                 the root, with the lineages and own parts the library writes
 *    statements:  a construct's statement read at a state keeps the literal that holds its
 *                 table's column reference and reads the model's rows
 *    lineages:    the list of a state's ids, the part from an ancestor on, the own part beside
 *                 another state, the placeholder's sub-select; -190 for an id outside the
 *                 ancestors
 *    state lists: 149 ids are the formatter's, 150 the logfile's; two long lists in a row on
 *                 one connection leave only the second one's logfile and ids, and its free
 *                 leaves none
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/interface/dblog_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbversions_io.h"
#include "db/oracle/sql_gen.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/support/mv_model.h"
#include "vx_codes.h"

namespace {

constexpr char kAdmin[] = "zylt_mvsql";
constexpr int32_t kReg = 7;
constexpr int kRows = 400;
constexpr int32_t kLogData = 5;
const mvmodel::Tree kTree = {{101, 0}, {102, 101}, {103, 102}, {104, 101}, {105, 104}, {106, 0}};
const char* const kTable = "MVSQL_OWN.ROADS";

class OraVersionedRead : public oratest::InstalledInstanceSuite<kAdmin> {
  protected:
    static void SetUpTestSuite()
    {
        InstalledInstanceSuite<kAdmin>::SetUpTestSuite();
        oratest::PgConn c = oratest::direct();
        std::string sql =
            "DROP SCHEMA IF EXISTS mvsql_own CASCADE; DROP SCHEMA IF EXISTS mvsql_log CASCADE;"
            "CREATE SCHEMA mvsql_own; CREATE SCHEMA mvsql_log;"
            "CREATE TABLE mvsql_own.roads (objectid integer NOT NULL PRIMARY KEY, val integer);"
            "CREATE TABLE mvsql_own.a7 (objectid integer NOT NULL, val integer, zyl_state_id "
            "integer NOT NULL, PRIMARY KEY (objectid, zyl_state_id));"
            "CREATE TABLE mvsql_own.d7 (zyl_state_id integer NOT NULL, zyl_deletes_row_id "
            "integer NOT NULL, deleted_at integer NOT NULL);"
            "CREATE TABLE mvsql_own.e7 (zyl_row_id integer, zyl_state_id integer, "
            "equivalence_state_id integer);"
            "CREATE TABLE mvsql_log.zyl_logfile_data (logfile_data_id integer, zyl_row_id "
            "integer);"
            "INSERT INTO mvsql_own.roads SELECT g, g * 10 FROM generate_series(1, " +
            std::to_string(kRows) + ") g;";
        const std::string admin = kAdmin;
        for (const auto& [state, parent] : kTree) {
            sql += "INSERT INTO " + admin + ".states VALUES (" + std::to_string(state) +
                   ", 'TESTER', now(), NULL, " + std::to_string(parent) + ");";
            for (int32_t s : mvmodel::lineage(kTree, state))
                sql += "INSERT INTO " + admin + ".state_lineages VALUES (" +
                       std::to_string(state) + ", " + std::to_string(s) +
                       ") ON CONFLICT DO NOTHING;";
        }
        /* the edits of every state, on what its parent shows */
        model_[0] = mvmodel::base_rows(kRows);
        std::mt19937 random(20261231);
        int32_t next_id = kRows + 1;
        for (const auto& [state, parent] : kTree) {
            model_[state] = model_[parent];
            sql += mvmodel::random_edits(state, 60, &model_[state], &random, &next_id,
                                         "mvsql_own.a7", "mvsql_own.d7");
        }
        for (int32_t id = 1; id < next_id; id += 7) {
            logged_.insert(id);
            sql += "INSERT INTO mvsql_log.zyl_logfile_data VALUES (" + std::to_string(kLogData) +
                   ", " + std::to_string(id) + ");";
        }
        oratest::exec(c.get(), sql);
    }
    static void TearDownTestSuite()
    {
        oratest::PgConn c = oratest::direct();
        oratest::exec(c.get(), "DROP SCHEMA IF EXISTS mvsql_own CASCADE; DROP SCHEMA IF EXISTS "
                               "mvsql_log CASCADE");
        InstalledInstanceSuite<kAdmin>::TearDownTestSuite();
    }

    void SetUp() override
    {
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
        std::snprintf(entry_.table_name, sizeof entry_.table_name, "%s", kTable);
        entry_.registration_id = kReg;
        std::snprintf(entry_.rowid_column, sizeof entry_.rowid_column, "OBJECTID");
        std::snprintf(entry_.alias, sizeof entry_.alias, "V__7");
        entry_.num_columns = 2;
        entry_.columns = columns_;
        std::snprintf(logfile_.logfile_name, sizeof logfile_.logfile_name, "MVSQL_LOG.TRIPS");
        std::snprintf(logfile_.registration.rowid_column,
                      sizeof logfile_.registration.rowid_column, "OBJECTID");
        logfile_.logfile_data_id = kLogData;
    }

    /* The (id, val) pairs of a derived table, its named parameter :state_id1 (written
     * placeholders times) bound to state once. */
    mvmodel::Values read(const std::string& derived, int32_t state, int32_t placeholders)
    {
        std::string sql = "SELECT objectid, val FROM " + derived;
        const std::string mark = ":state_id1";
        int k = 0;
        for (size_t p = sql.find(mark); p != std::string::npos; p = sql.find(mark), ++k)
            sql.replace(p, mark.size(), "$1");
        EXPECT_EQ(k, placeholders);
        EXPECT_EQ(sql.find('?'), std::string::npos) << sql;
        const std::string id = std::to_string(state);
        const char* values[] = {id.c_str()};
        oratest::PgResult r(PQexecParams(pg_.get(), sql.c_str(), k > 0 ? 1 : 0, nullptr, values,
                                         nullptr, nullptr, 0));
        EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg_.get()) << sql;
        mvmodel::Values out;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const int32_t row = std::atoi(PQgetvalue(r.get(), i, 0));
            EXPECT_EQ(out.count(row), 0u) << "row " << row << " read twice";
            out[row] = std::atoi(PQgetvalue(r.get(), i, 1));
        }
        return out;
    }

    /* The state record with its lineage (freed by the caller). */
    STATE state(int32_t id)
    {
        STATE s{};
        EXPECT_EQ(DB_state_get_by_id(ctx_.get(), id, &s), 0) << id;
        return s;
    }

    /* The derived table of the filter on the entry. */
    std::string derived(STATE_FILTER* f, int32_t* count)
    {
        f->entries = &entry_;
        f->num_entries = 1;
        char* text = nullptr;
        EXPECT_EQ(db_make_version_filter(ctx_.get(), f, kTable, 0, 0, 0, &text, count), 0);
        std::string out = text != nullptr ? text : "";
        std::free(text);
        return out;
    }

    static std::map<int32_t, mvmodel::Rows> model_;
    static std::set<int32_t> logged_;
    char c1_[9] = "OBJECTID", c2_[4] = "VAL";
    char* columns_[2] = {c1_, c2_};
    STATE_FILTER_ENTRY entry_{};
    LOGFILE logfile_{};
    oratest::Context ctx_;
    oratest::PgConn pg_ = oratest::direct();
};

std::map<int32_t, mvmodel::Rows> OraVersionedRead::model_;
std::set<int32_t> OraVersionedRead::logged_;

TEST_F(OraVersionedRead, EveryStateReadsTheModelsRows)
{
    for (const auto& [id, parent] : kTree) {
        STATE s = state(id);
        for (const int32_t kind : {2, 3})
            for (const bool placeholder : {false, true})
                for (const bool with_log : {false, true}) {
                    SCOPED_TRACE("state " + std::to_string(id) + " kind " +
                                 std::to_string(kind) + (placeholder ? " placeholder" : "") +
                                 (with_log ? " logfile" : ""));
                    char* lineage = nullptr;
                    int32_t subselect = -1;
                    ASSERT_EQ(DB_state_lineage_text(ctx_.get(), &s, &lineage,
                                                    placeholder ? 1 : 0, &subselect),
                              0);
                    EXPECT_EQ(subselect, placeholder ? 1 : 0) << lineage;
                    STATE_FILTER f{};
                    f.kind = kind;
                    f.state_id = id;
                    f.lineage = lineage;
                    f.lineage_is_subselect = subselect;
                    f.logfile = with_log ? &logfile_ : nullptr;
                    int32_t count = 0;
                    const std::string sql = derived(&f, &count);
                    EXPECT_EQ(count, 3);
                    EXPECT_EQ(read(sql, id, placeholder ? count : 0),
                              mvmodel::values_of(model_[id], with_log ? &logged_ : nullptr));
                    std::free(lineage);
                }
        char* lineage = nullptr;
        int32_t subselect = 0;
        ASSERT_EQ(DB_state_lineage_text(ctx_.get(), &s, &lineage, 0, &subselect), 0);
        STATE_FILTER none{};
        none.kind = 10;
        none.state_id = id;
        int32_t count = 0;
        EXPECT_TRUE(read(derived(&none, &count), id, 0).empty());
        /* the trim's read: the adds versions the state sees, no base row */
        STATE_FILTER trim{};
        trim.kind = 11;
        trim.state_id = id;
        trim.lineage = lineage;
        mvmodel::Rows written;
        for (const auto& [row, v] : model_[id])
            if (v.state != 0)
                written[row] = v;
        EXPECT_EQ(read(derived(&trim, &count), id, 0), mvmodel::values_of(written));
        std::free(lineage);
        std::free(s.lineage);
    }
}

TEST_F(OraVersionedRead, DifferenceReadsEqualTheModel)
{
    const std::vector<std::pair<int32_t, int32_t>> pairs = {
        {103, 105}, {105, 103}, {103, 0}, {0, 105}, {103, 101}, {102, 104}, {106, 103}};
    std::set<int32_t> types_with_rows; /* the histories give every type rows somewhere */
    for (const auto& [x, y] : pairs) {
        STATE sx = state(x), sy = state(y);
        char *l1 = nullptr, *l2 = nullptr, *o1 = nullptr, *o2 = nullptr;
        int32_t sub1 = 0, sub2 = 0;
        ASSERT_EQ(DB_state_lineage_text(ctx_.get(), &sx, &l1, 0, &sub1), 0);
        ASSERT_EQ(DB_state_lineage_text(ctx_.get(), &sy, &l2, 0, &sub2), 0);
        ASSERT_EQ(DB_state_sublineage_string(ctx_.get(), &sx, &sy, nullptr, 0, nullptr, &o1, 0),
                  0);
        ASSERT_EQ(DB_state_sublineage_string(ctx_.get(), &sy, &sx, nullptr, 0, nullptr, &o2, 0),
                  0);
        for (int32_t type = 1; type <= 6; ++type) {
            SCOPED_TRACE(std::to_string(x) + " against " + std::to_string(y) + " type " +
                         std::to_string(type));
            const int32_t kind = type + 3;
            const bool needs_first = kind >= 6, needs_second = kind != 6 && kind != 9;
            const bool empty = (needs_first && o1 == nullptr) || (needs_second && o2 == nullptr);
            STATE_FILTER f{};
            f.kind = empty ? 10 : kind;
            f.state_id = x;
            f.second_state_id = y;
            f.lineage = l1;
            f.second_lineage = l2;
            f.lineage_is_subselect = sub1;
            f.second_lineage_is_subselect = sub2;
            f.first_own_part = o1;
            f.second_own_part = o2;
            int32_t count = 0;
            const mvmodel::Values expected = mvmodel::difference(model_, kTree, type, x, y);
            EXPECT_EQ(read(derived(&f, &count), x, 0), expected);
            if (!expected.empty())
                types_with_rows.insert(type);
        }
        for (char* t : {l1, l2, o1, o2})
            std::free(t);
        std::free(sx.lineage);
        std::free(sy.lineage);
    }
    EXPECT_EQ(types_with_rows.size(), 6u);
}

// A construct's statement over the table, read at a state: references of the select list and
// the where clause move to the versioned alias, the same text inside a literal stays as it is.
TEST_F(OraVersionedRead, AStatementKeepsTheLiteralThatHoldsItsColumnReference)
{
    STATE s = state(105);
    char* lineage = nullptr;
    int32_t subselect = 0;
    ASSERT_EQ(DB_state_lineage_text(ctx_.get(), &s, &lineage, 0, &subselect), 0);
    STATE_FILTER f{};
    f.kind = 2;
    f.state_id = 105;
    f.lineage = lineage;
    f.entries = &entry_;
    f.num_entries = 1;
    std::string sql = "SELECT MVSQL_OWN.ROADS.objectid, 'MVSQL_OWN.ROADS.val' FROM " +
                      db_versioned_from_item(ctx_.get(), &f, kTable) +
                      " WHERE MVSQL_OWN.ROADS.val >= 0 OR \"MVSQL_OWN.ROADS.val\" = 1";
    /* the quoted name is no reference either: it stays, and names no column */
    ASSERT_EQ(db_versioned_statement(ctx_.get(), &f, &sql), 0);
    EXPECT_NE(sql.find("'MVSQL_OWN.ROADS.val'"), std::string::npos) << sql;
    EXPECT_NE(sql.find("\"MVSQL_OWN.ROADS.val\""), std::string::npos) << sql;
    sql.erase(sql.find(" OR \"MVSQL_OWN"));
    const std::vector<std::string> rows = oratest::rows(pg_.get(), sql + " ORDER BY 1");
    std::vector<std::string> expected;
    for (const auto& [row, v] : model_[105])
        expected.push_back(std::to_string(row) + "|MVSQL_OWN.ROADS.val");
    EXPECT_EQ(rows, expected);
    std::free(lineage);
    std::free(s.lineage);
}

TEST_F(OraVersionedRead, LineageTextsAreTheStatesIdsAndTheirParts)
{
    STATE s = state(103), other = state(105);
    char* text = nullptr;
    int32_t subselect = -1;
    ASSERT_EQ(DB_state_lineage_text(ctx_.get(), &s, &text, 0, &subselect), 0);
    EXPECT_STREQ(text, "0,101,102,103");
    EXPECT_EQ(subselect, 0);
    std::free(text);
    /* the placeholder form selects the lineage rows of the bound state */
    ASSERT_EQ(DB_state_lineage_text(ctx_.get(), nullptr, &text, 1, &subselect), 0);
    EXPECT_EQ(subselect, 1);
    EXPECT_NE(std::string(text).find(std::string(kAdmin) + ".state_lineages"), std::string::npos);
    std::string sql = text;
    sql.replace(sql.find(":state_id1"), std::strlen(":state_id1"), "103");
    EXPECT_EQ(oratest::rows(pg_.get(), sql + " ORDER BY 1"),
              (std::vector<std::string>{"0", "101", "102", "103"}));
    std::free(text);
    ASSERT_EQ(DB_state_partial_lineage_string(ctx_.get(), &s, 101, nullptr, &text), 0);
    EXPECT_STREQ(text, "101,102,103");
    std::free(text);
    text = nullptr;
    EXPECT_EQ(DB_state_partial_lineage_string(ctx_.get(), &s, 103, nullptr, &text),
              VX_DIFFERENT_STATE_BRANCHES);
    EXPECT_EQ(text, nullptr);
    ASSERT_EQ(DB_state_sublineage_string(ctx_.get(), &s, &other, nullptr, 0, nullptr, &text, 0),
              0);
    EXPECT_STREQ(text, "102,103");
    std::free(text);
    STATE root = state(101);
    text = reinterpret_cast<char*>(1);
    EXPECT_EQ(DB_state_sublineage_string(ctx_.get(), &root, &s, nullptr, 0, nullptr, &text, 0), 0);
    EXPECT_EQ(text, nullptr); /* an ancestor has no own part */
    for (STATE* t : {&s, &other, &root})
        std::free(t->lineage);
}

int comma_list(const int32_t* ids, int32_t count, char** text)
{
    std::string list;
    for (int32_t i = 0; i < count; ++i) {
        if (ids[i] < 0)
            return VX_INVALID_STATE_ID;
        list += (i > 0 ? "," : "") + std::to_string(ids[i]);
    }
    *text = strdup(list.c_str());
    return *text != nullptr ? 0 : VX_OUT_OF_SVMEM;
}

TEST_F(OraVersionedRead, TwoLongStateListsInARowKeepOnlyTheSecondsLogfile)
{
    oratest::PgConn look = oratest::direct();
    const std::string schema = oratest::exec(look.get(), "SELECT lower(current_user)");
    oratest::exec(look.get(), "CREATE SCHEMA IF NOT EXISTS " + schema);
    if (DB_log_system_tables_exist(ctx_.get()) != 0) {
        ASSERT_EQ(DB_log_system_tables_create(ctx_.get()), 0) << ctx_->error.err_msg1;
    }
    ASSERT_EQ(DB_log_init(ctx_.get()), 0) << ctx_->error.err_msg1;
    std::vector<int32_t> ids(150);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = static_cast<int32_t>(1000 + i);
    char* text = nullptr;
    /* 149 ids: the formatter's list */
    ASSERT_EQ(DB_state_list_string(ctx_.get(), ids.data(), 149, comma_list, &text), 0);
    EXPECT_EQ(std::string(text).substr(0, 10), "1000,1001,");
    EXPECT_EQ(DB_state_list_string_free(ctx_.get(), text), 0);
    const std::string logfiles = "SELECT count(*) FROM " + schema + ".zyl_logfiles";
    const std::string data = "SELECT count(*) FROM " + schema + ".zyl_logfile_data";
    EXPECT_EQ(oratest::exec(look.get(), logfiles), "0");
    /* 150 ids: a logfile that the text selects */
    char* first = nullptr;
    ASSERT_EQ(DB_state_list_string(ctx_.get(), ids.data(), 150, comma_list, &first), 0)
        << ctx_->error.err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    const std::string count_first = "SELECT count(*) FROM (" + std::string(first) + ") x";
    EXPECT_EQ(oratest::exec(look.get(), count_first), "150");
    EXPECT_EQ(oratest::exec(look.get(), logfiles), "1");
    /* the second long list deletes the first one's logfile and ids */
    for (int32_t& id : ids)
        id += 1000;
    char* second = nullptr;
    ASSERT_EQ(DB_state_list_string(ctx_.get(), ids.data(), 150, comma_list, &second), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(oratest::exec(look.get(), count_first), "0");
    EXPECT_EQ(oratest::exec(look.get(), logfiles), "1");
    EXPECT_EQ(oratest::exec(look.get(), data), "150");
    EXPECT_EQ(oratest::exec(look.get(), "SELECT min(zyl_row_id) FROM (" + std::string(second) +
                                            ") x"),
              "2000");
    std::free(first); /* its logfile is gone: the text alone */
    EXPECT_EQ(DB_state_list_string_free(ctx_.get(), second), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(oratest::exec(look.get(), logfiles), "0");
    EXPECT_EQ(oratest::exec(look.get(), data), "0");
    EXPECT_EQ(DB_log_end(ctx_.get()), 0);
}

}  // namespace
