/*
 * tests/db/sqlserver/dbmvtable_fold_pg_test.cpp
 *    State removal and the two foldings on versioned tables of the instance in mvf_adm. The
 *    versions are written to the adds and deletes tables by SQL as the versioned writes write
 *    them; a state's rows are read with the standard state view over a lineage the test keeps.
 *
 *    edge cases:   a table of cases, each a few rows, one operation and the rows after it
 *    random trees: a tree of up to 30 states (fixed seed) with random inserts, updates and
 *                  deletes of a 1,000-row table and a 1,000-feature layer; random trims into
 *                  kept states, folds into the base and removals of leaves: every surviving
 *                  state sees exactly the rows it saw, no shape is orphaned nor missing, no
 *                  row names a state that is gone; with ZYLEQUIVS set and unset
 *    all or nothing: a fold of three tables under one hold whose second table fails (a
 *                  trigger) and a fold alone that fails leave every table as it was; so does
 *                  a removal of a state from four tables (a layer's among them) with the state
 *                  whose last table fails, and without the failure the state goes with its
 *                  rows, lineage and marks
 *    kind 11:      the equivalence-trim read returns the lineage's surviving adds versions
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/interface/dbinit.h"
#include "db/sqlserver/dbmvtable_fold.h"
#include "db/sqlserver/dbmvtable_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/sql_gen.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "tests/support/mv_fold_cases.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::value;

// The suite creates this instance schema and drops it again with CASCADE, so nothing that must
// outlive the tests may be kept under this name.
const char* const kSchema = "mvf_adm";
// Each id is also the suffix of its table's versioning tables: 8301 gives zyltest.a8301, d8301 and
// e8301. The registry rows inserted in SetUpTestSuite spell 8301 and 8302 as literals, so those
// have to change together with these constants.
constexpr int32_t kPlain = 8301, kLayerReg = 8302, kSmall[3] = {8303, 8304, 8305};
// The SQL in this file writes the layer's tables out as f8351 and s8351, so a new value here needs
// the same change in each of those names.
constexpr int32_t kLayerId = 8351;

// The text ends without a semicolon because both callers append their own before the next
// statement. IF EXISTS lets it run on a database where no table was created yet, as well as on one
// that an aborted run left half filled.
std::string tables_to_drop()
{
    std::string d = "DROP TABLE IF EXISTS zyltest.mvf_plain, zyltest.mvf_layer, zyltest.f8351, "
                    "zyltest.s8351, zyltest.mvf_t1, zyltest.mvf_t2, zyltest.mvf_t3";
    // Three versioning tables for each of the five registrations, for example a8303, d8303 and
    // e8303. The equivalence tables are listed too, because the suite creates them.
    for (int32_t id : {kPlain, kLayerReg, kSmall[0], kSmall[1], kSmall[2]})
        for (const char* k : {"a", "d", "e"})
            d += ", zyltest." + std::string(k) + std::to_string(id);
    return d + " CASCADE";
}

/* One versioned table of the tests. */
struct Table {
    int32_t id;
    // The name must contain a dot: registration_of takes the table name from what follows the last
    // one.
    std::string business;  /* zyltest.<name> */
    // Decides whether rows carry a shape, and with it the column lists, the object flags and
    // whether feature rows are written along with a version.
    bool layer;
    std::string a() const { return "zyltest.a" + std::to_string(id); }
    std::string d() const { return "zyltest.d" + std::to_string(id); }
    std::string e() const { return "zyltest.e" + std::to_string(id); }
};

const Table kPlainTable{kPlain, "zyltest.mvf_plain", false};
const Table kLayerTable{kLayerReg, "zyltest.mvf_layer", true};
const Table kSmallTables[3] = {{kSmall[0], "zyltest.mvf_t1", false},
                               {kSmall[1], "zyltest.mvf_t2", false},
                               {kSmall[2], "zyltest.mvf_t3", false}};

// An empty list gives an empty string, which would make "IN ()" a syntax error in the queries
// built from it, so callers pass at least one id.
std::string join(const std::vector<int32_t>& ids)
{
    std::string s;
    for (int32_t id : ids)
        s += (s.empty() ? "" : ",") + std::to_string(id);
    return s;
}

/* The rows a state with lineage (its own id included) sees, one "id:v:shape" line each. */
std::string view_sql(const Table& t, const std::vector<int32_t>& lineage)
{
    const std::string l = join(lineage);
    // A plain table has no shape column, so a typed null stands in to keep both halves of the
    // UNION ALL alike; the outer coalesce prints it as "-", which is what expected() writes for
    // such a table.
    const std::string shape = t.layer ? "shape" : "NULL::integer";
    return "SELECT coalesce(string_agg(objectid || ':' || v || ':' || coalesce(s::text, '-'), "
           "' ' ORDER BY objectid), '') FROM (SELECT objectid, v, " + shape + " AS s FROM " +
           t.business + " b WHERE NOT EXISTS (SELECT 1 FROM " + t.d() +
           " d WHERE d.zyl_state_id = 0 AND d.zyl_deletes_row_id = b.objectid AND "
           "d.deleted_at IN (" + l + ")) UNION ALL SELECT objectid, v, " + shape + " FROM " +
           t.a() + " a WHERE a.zyl_state_id IN (" + l + ") AND NOT EXISTS (SELECT 1 FROM " +
           t.d() + " d WHERE d.zyl_deletes_row_id = a.objectid AND d.zyl_state_id = "
           "a.zyl_state_id AND d.deleted_at IN (" + l + "))) x";
}

/* Everything of a table's versioning, for before-and-after comparisons. */
std::string contents_sql(const Table& t)
{
    std::string sql = "SELECT (SELECT coalesce(string_agg(x::text, ';' ORDER BY x::text), '') FROM " +
                      t.business + " x) || '|' || (SELECT coalesce(string_agg(x::text, ';' ORDER "
                      "BY x::text), '') FROM " + t.a() + " x) || '|' || (SELECT "
                      "coalesce(string_agg(x::text, ';' ORDER BY x::text), '') FROM " + t.d() +
                      " x)";
    // For the layer's feature and index tables the row counts are enough to notice a shape that
    // was removed or added during a failed call.
    if (t.layer)
        sql += " || '|' || (SELECT count(*) FROM zyltest.f8351) || '|' || (SELECT count(*) FROM "
               "zyltest.s8351)";
    return sql;
}

// Builds by hand the registration the library calls take, from the same values as the registry
// rows of the suite. Members not set here stay zero through the value initialisation.
REGISTRATION registration_of(DB_CONTEXT* ctx, const Table& t)
{
    REGISTRATION r{};
    r.registration_id = t.id;
    std::snprintf(r.database_name, sizeof r.database_name, "%.31s", ctx->current_database);
    std::snprintf(r.owner, sizeof r.owner, "ZYLTEST");
    const char* dot = std::strrchr(t.business.c_str(), '.');
    std::string name = dot + 1;
    // Turns "zyltest.mvf_plain" into MVF_PLAIN, the upper-case form stored in the registry. The
    // cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::snprintf(r.table_name, sizeof r.table_name, "%s", name.c_str());
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
    // The same flag values as in the registry rows: 14 for the layer and 10 for a plain table,
    // which differ in the bit of value 4.
    r.object_flags = t.layer ? 14 : 10;
    r.minimum_id = 1;
    return r;
}

class FoldPg : public ::testing::Test {
protected:
    // GoogleTest runs this once for every suite derived from the fixture, so the plain, the
    // edge-case and the random-tree tests each start from a newly created instance. The order
    // matters: tables and registry rows first, then the layer on MVF_LAYER, and last the step that
    // makes the tables multiversioned.
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        std::string sql = "CREATE SCHEMA IF NOT EXISTS zyltest;" + tables_to_drop() + ";"
                          "CREATE TABLE zyltest.mvf_plain (objectid integer NOT NULL, v integer);"
                          "CREATE TABLE zyltest.mvf_layer (objectid integer NOT NULL, v integer, "
                          "shape integer);"
                          "CREATE TABLE IF NOT EXISTS " + std::string(kSchema) + ".zyl_dbtune "
                          "(keyword varchar(32), parameter_name varchar(32), config_string "
                          "varchar(2048));"
                          "INSERT INTO " + std::string(kSchema) + ".zyl_dbtune VALUES "
                          "('DEFAULTS', 'A_INDEX_STATEID', 'WITH (fillfactor = 90)');"
                          "INSERT INTO " + std::string(kSchema) + ".zyl_table_registry "
                          "(registration_id, database_name, table_name, owner, rowid_column, "
                          "object_flags, registration_date) VALUES "
                          "(8301, current_database(), 'MVF_PLAIN', 'ZYLTEST', 'OBJECTID', 10, 0),"
                          "(8302, current_database(), 'MVF_LAYER', 'ZYLTEST', 'OBJECTID', 14, 0)";
        // The registry INSERT above is still open at its VALUES list, and each pass appends one
        // more tuple, such as (8303, current_database(), 'MVF_T1', ...). The semicolon after the
        // loop closes the statement, so nothing else may be appended in between.
        for (int i = 0; i < 3; ++i) {
            const std::string n = "mvf_t" + std::to_string(i + 1);
            sql += ",(" + std::to_string(kSmall[i]) + ", current_database(), '" +
                   dbtest_upper(n) + "', 'ZYLTEST', 'OBJECTID', 10, 0)";
        }
        sql += ";";
        for (int i = 0; i < 3; ++i)
            sql += "CREATE TABLE zyltest.mvf_t" + std::to_string(i + 1) +
                   " (objectid integer NOT NULL, v integer);";
        exec(c.get(), sql);
        auto ctx = dbtest::open_instance(kSchema, 10);
        ASSERT_EQ(dbtest::create_worker_layer(ctx.get(), kLayerId, "MVF_LAYER", 100.0, 0.0, 10.0),
                  0)
            << DB_instance_get_xerr(ctx.get()).err_msg1;
        setenv("ZYLEQUIVS", "1", 1); /* the equivalence tables exist for the runs with it */
        // The variable must still be set while this loop runs. Tests that work without
        // equivalences unset it later, but the tables e8301 to e8305 have to be there for
        // clear_rows and for the runs that use them.
        for (const Table* t : {&kPlainTable, &kLayerTable, &kSmallTables[0], &kSmallTables[1],
                               &kSmallTables[2]}) {
            const REGISTRATION r = registration_of(ctx.get(), *t);
            ASSERT_EQ(DB_registered_table_multiversion(ctx.get(), &r, 1), 0)
                << DB_instance_get_xerr(ctx.get()).err_msg1;
        }
        unsetenv("ZYLEQUIVS");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), tables_to_drop() + "; DROP SCHEMA " + kSchema + " CASCADE");
    }
    static std::string dbtest_upper(std::string s)
    {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    void SetUp() override
    {
        // Two connections per test: this one loads and reads rows by plain SQL, the context runs
        // the calls under test. What a test reads here is therefore what those calls have
        // committed.
        pg_ = dbinit_test::connect();
        ctx_ = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx_, nullptr);
        clear_rows();
    }
    void TearDown() override
    {
        unsetenv("ZYLEQUIVS");
        // The context goes before the triggers: DROP TRIGGER needs an exclusive lock on its table
        // and would wait for a transaction that a failed test had left open on the context.
        ctx_.reset();
        for (int i = 0; i < 3; ++i)
            exec(pg_.get(), "DROP TRIGGER IF EXISTS mvf_fail ON " + kSmallTables[i].a() +
                                "; DROP TRIGGER IF EXISTS mvf_fail ON " + kSmallTables[i].d());
    }

    // Leaves every table empty but in place, since creating and versioning the tables is done once
    // per suite. Rows are removed from the business, adds, deletes and equivalence tables alike,
    // so a test can reuse the same small row and state ids.
    void clear_rows()
    {
        std::string sql = "DELETE FROM zyltest.s8351; DELETE FROM zyltest.f8351;";
        for (const Table* t : {&kPlainTable, &kLayerTable, &kSmallTables[0], &kSmallTables[1],
                               &kSmallTables[2]})
            sql += "DELETE FROM " + t->business + "; DELETE FROM " + t->a() +
                   "; DELETE FROM " + t->d() + "; DELETE FROM " + t->e() + ";";
        exec(pg_.get(), sql);
    }

    std::string view(const Table& t, const std::vector<int32_t>& lineage)
    {
        return value(pg_.get(), view_sql(t, lineage));
    }

    dbtest::PgConn pg_;
    dbtest::Context ctx_;
};

/* ---- edge cases ---- */

using mvcases::EdgeCase;
using mvcases::kEdgeCases;

class FoldEdgeCases : public FoldPg, public ::testing::WithParamInterface<EdgeCase> {};

// The select must return exactly one column, which the alias x(r) names. Values are sorted as
// text, so "10" comes before "2" in an expected string, and an empty result gives "" rather than a
// null.
std::string rows_of(PGconn* c, const std::string& select)
{
    return value(c, "SELECT coalesce(string_agg(r, ',' ORDER BY r), '') FROM (" + select + ") x(r)");
}

// Each case loads its rows into the first small table, runs one operation and compares all three
// tables, so a row left behind in the deletes table fails the case even when the visible rows are
// right.
TEST_P(FoldEdgeCases, RowsAfterTheOperation)
{
    const EdgeCase& k = GetParam();
    const Table& t = kSmallTables[0];
    exec(pg_.get(), mvcases::rows_sql(k.rows, t.business, t.a(), t.d()));
    const REGISTRATION r = registration_of(ctx_.get(), t);
    int rc = 0;
    // For a removal the case's lineage field is the list of states to remove. For a fold it is the
    // path up to the kept state, and trimmed lists the states that disappear.
    if (k.op == 0)
        rc = DB_registered_table_remove_state_list(ctx_.get(), &r, k.lineage);
    else if (k.op == 1)
        rc = DB_registered_table_make_state_base(ctx_.get(), &r, k.state, 0, k.lineage, k.trimmed);
    else
        rc = DB_registered_table_trim_states(ctx_.get(), &r, k.state, 2, k.lineage, k.trimmed);
    ASSERT_EQ(rc, 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(rows_of(pg_.get(), "SELECT objectid || ':' || v FROM " + t.business), k.business);
    EXPECT_EQ(rows_of(pg_.get(), "SELECT objectid || ':' || v || ':' || zyl_state_id FROM " + t.a()),
              k.adds);
    EXPECT_EQ(rows_of(pg_.get(), "SELECT zyl_state_id || ':' || zyl_deletes_row_id || ':' || "
                                 "deleted_at FROM " + t.d()),
              k.deletes);
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldEdgeCases, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name and requires it to be unique, which the index
                             // guarantees.
                             return "case" + std::to_string(i.index);
                         });

TEST_F(FoldPg, RemovingALayersStateDeletesOnlyTheShapesNoRowHolds)
{
    const Table& t = kLayerTable;
    // The adds columns are objectid, v, shape and state. Removing state 5 takes away the versions
    // with shapes 1, 2 and 3, and the data is laid out so that each of these shapes has a
    // different answer to the question who else still holds it.
    exec(pg_.get(),
         "INSERT INTO zyltest.f8351 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) "
         "SELECT g, 1, 1, 0, 0, 0, 0, 0, 0 FROM generate_series(1, 4) g;"
         "INSERT INTO zyltest.s8351 SELECT g, 0, 0, g, g, g, g FROM generate_series(1, 4) g;"
         "INSERT INTO " + t.business + " VALUES (1, 10, 1);"
         "INSERT INTO " + t.a() + " VALUES (1, 11, 1, 5), (2, 20, 2, 5), (3, 30, 3, 5), "
         "(3, 31, 3, 6), (4, 40, 4, 6)");
    const REGISTRATION r = registration_of(ctx_.get(), t);
    ASSERT_EQ(DB_registered_table_remove_state(ctx_.get(), &r, 5), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    /* 1 is the business row's, 3 is still state 6's; 2 is nobody's */
    EXPECT_EQ(rows_of(pg_.get(), "SELECT fid::text FROM zyltest.f8351"), "1,3,4");
    // The index rows must go together with their features; a row left here for fid 2 would point
    // to a feature that is no longer there.
    EXPECT_EQ(rows_of(pg_.get(), "SELECT sp_fid::text FROM zyltest.s8351"), "1,3,4");
}

TEST_F(FoldPg, WithoutZylequivsTheEquivalenceTableIsNeverNamed)
{
    const Table& t = kSmallTables[0];
    exec(pg_.get(), "INSERT INTO " + t.e() + " VALUES (5, 1, 2)");
    // With the table renamed, a statement that names it fails with an undefined relation, so
    // return code 0 from both calls shows that they left it out. Both codes are stored and the
    // name is put back before they are checked, because clear_rows needs the table in the next
    // test.
    exec(pg_.get(), "ALTER TABLE " + t.e() + " RENAME TO e_hidden");
    const REGISTRATION r = registration_of(ctx_.get(), t);
    const int removed = DB_registered_table_remove_state(ctx_.get(), &r, 5);
    const int folded = DB_registered_table_trim_states(ctx_.get(), &r, 4, 2, "2,4", "2");
    exec(pg_.get(), "ALTER TABLE zyltest.e_hidden RENAME TO e" + std::to_string(t.id));
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(folded, 0);
}

/* ---- all or nothing ---- */

TEST_F(FoldPg, AHeldFoldOfThreeTablesWhoseSecondFailsChangesNothing)
{
    // Row 3 exists as an adds version alone, so folding it into the base has to insert into the
    // business table. That is the statement the trigger on the second table refuses, after the
    // first table has been folded in full.
    for (const Table& t : kSmallTables)
        exec(pg_.get(), "INSERT INTO " + t.business + " VALUES (1, 10), (2, 20);"
                        "INSERT INTO " + t.a() + " VALUES (1, 11, 2), (3, 30, 4);"
                        "INSERT INTO " + t.d() + " VALUES (0, 1, 2), (0, 2, 4)");
    exec(pg_.get(), "CREATE OR REPLACE FUNCTION zyltest.mvf_fail() RETURNS trigger LANGUAGE "
                    "plpgsql AS $$BEGIN RAISE EXCEPTION 'injected'; END$$;"
                    "CREATE TRIGGER mvf_fail BEFORE INSERT ON " + kSmallTables[1].business +
                    " FOR EACH ROW EXECUTE FUNCTION zyltest.mvf_fail()");
    std::vector<std::string> before;
    for (const Table& t : kSmallTables)
        before.push_back(value(pg_.get(), contents_sql(t)));
    int rc = 0;
    {
        // While the hold is alive the first table's fold stays uncommitted when its call returns.
        // The rollback after this block can then undo it together with the failed one.
        HoldCommits hold(ctx_.get());
        for (int i = 0; i < 3 && rc == 0; ++i) {
            const REGISTRATION r = registration_of(ctx_.get(), kSmallTables[i]);
            rc = DB_registered_table_make_state_base(ctx_.get(), &r, 4, 0, "0,2,4", "0,2");
            // The first pass must succeed and the second must fail; the loop condition then ends
            // the loop, and the third table is not touched.
            EXPECT_EQ(rc == 0, i == 0) << i;
        }
    }
    EXPECT_NE(rc, 0);
    EXPECT_NE(std::string(DB_instance_get_xerr(ctx_.get()).err_msg1).find("injected"),
              std::string::npos);
    // The caller that held the commits also has to end the transaction. Without this rollback the
    // connection would stay in an aborted transaction and refuse the removal at the end of the
    // test.
    ASSERT_EQ(DB_trans_updt_rollback(ctx_.get()), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(value(pg_.get(), contents_sql(kSmallTables[i])), before[i]) << i;
    /* the connection goes on working */
    const REGISTRATION r = registration_of(ctx_.get(), kSmallTables[0]);
    EXPECT_EQ(DB_registered_table_remove_state(ctx_.get(), &r, 4), 0);
}

TEST_F(FoldPg, AFoldAloneThatFailsRollsItselfBack)
{
    const Table& t = kSmallTables[1];
    // State 4 deleted the version of row 1 that state 2 wrote. Folding 2 into 4 has to clear that
    // deletes row, and so does removing state 4, so the delete trigger stops both calls.
    exec(pg_.get(), "INSERT INTO " + t.a() + " VALUES (1, 11, 2), (3, 30, 4), (5, 50, 6);"
                    "INSERT INTO " + t.d() + " VALUES (2, 1, 4)");
    exec(pg_.get(), "CREATE OR REPLACE FUNCTION zyltest.mvf_fail() RETURNS trigger LANGUAGE "
                    "plpgsql AS $$BEGIN RAISE EXCEPTION 'injected'; END$$;"
                    "CREATE TRIGGER mvf_fail BEFORE DELETE ON " + t.d() +
                    " FOR EACH ROW EXECUTE FUNCTION zyltest.mvf_fail()");
    const std::string before = value(pg_.get(), contents_sql(t));
    const REGISTRATION r = registration_of(ctx_.get(), t);
    // State 6 is in the trimmed list but not in the lineage: it is a side branch that goes away
    // with state 2, so its version of row 5 has to come back as well when the call fails. No
    // commits are held here, so the call must do its own rollback.
    EXPECT_NE(DB_registered_table_trim_states(ctx_.get(), &r, 4, 2, "2,4", "2,6"), 0);
    EXPECT_EQ(value(pg_.get(), contents_sql(t)), before);
    EXPECT_NE(DB_registered_table_remove_state(ctx_.get(), &r, 4), 0);
    EXPECT_EQ(value(pg_.get(), contents_sql(t)), before);
}

TEST_F(FoldPg, RemovingAStateFromEveryTableTakesTheStateOrNothing)
{
    const std::string s = kSchema;
    // State 105 is the one removed and 104 is a sibling that must stay untouched. Both get the
    // same kinds of rows, lineage entries and modification marks, so a statement that forgets its
    // state condition shows up in the counts.
    exec(pg_.get(), "DELETE FROM " + s + ".zyl_mvtables_modified WHERE state_id >= 100;"
                    "DELETE FROM " + s + ".zyl_states WHERE state_id >= 100;"
                    "INSERT INTO " + s + ".zyl_states VALUES (105, 'ZYLTEST', now(), now(), 0), "
                    "(104, 'ZYLTEST', now(), now(), 0);"
                    "INSERT INTO " + s + ".zyl_state_lineages VALUES (105, 0), (105, 105), "
                    "(104, 0), (104, 104)");
    for (const Table& t : kSmallTables)
        exec(pg_.get(), "INSERT INTO " + t.a() + " VALUES (1, 11, 105), (3, 30, 104);"
                        "INSERT INTO " + t.d() + " VALUES (0, 1, 105), (0, 2, 104);"
                        "INSERT INTO " + s + ".zyl_mvtables_modified VALUES (105, " +
                        std::to_string(t.id) + "), (104, " + std::to_string(t.id) + ")");
    exec(pg_.get(), "CREATE OR REPLACE FUNCTION zyltest.mvf_fail() RETURNS trigger LANGUAGE "
                    "plpgsql AS $$BEGIN RAISE EXCEPTION 'injected'; END$$;"
                    "CREATE TRIGGER mvf_fail BEFORE DELETE ON " + kSmallTables[2].d() +
                    " FOR EACH ROW EXECUTE FUNCTION zyltest.mvf_fail()");
    // Gives the states, the number of lineage rows and the number of marks. It starts as
    // "104,105|4|6" and must end as "104|2|3": the two lineage rows of state 104 and its marks for
    // the three small tables.
    const std::string tree = "SELECT (SELECT string_agg(state_id::text, ',' ORDER BY state_id) "
                             "FROM " + s + ".zyl_states WHERE state_id >= 100) || '|' || (SELECT "
                             "count(*) FROM " + s + ".zyl_state_lineages WHERE state_id >= 100) "
                             "|| '|' || (SELECT count(*) FROM " + s + ".zyl_mvtables_modified "
                             "WHERE state_id >= 100)";
    auto everything = [&] {
        std::string all = value(pg_.get(), tree);
        for (const Table& t : kSmallTables)
            all += "|" + value(pg_.get(), contents_sql(t));
        return all;
    };
    const std::string before = everything();
    // The table with the trigger comes last, so the work on the other three registrations is
    // already done when the failure happens and has to be undone. The layer has no rows of state
    // 105, which must not be an error either.
    const REGISTRATION regs[] = {registration_of(ctx_.get(), kSmallTables[0]),
                                 registration_of(ctx_.get(), kLayerTable),
                                 registration_of(ctx_.get(), kSmallTables[1]),
                                 registration_of(ctx_.get(), kSmallTables[2])};
    const int32_t state = 105;
    EXPECT_NE(DB_registered_tables_remove_states(ctx_.get(), regs, 4, &state, 1), 0);
    EXPECT_NE(std::string(DB_instance_get_xerr(ctx_.get()).err_msg1).find("injected"),
              std::string::npos);
    EXPECT_EQ(everything(), before);
    exec(pg_.get(), "DROP TRIGGER mvf_fail ON " + kSmallTables[2].d());
    ASSERT_EQ(DB_registered_tables_remove_states(ctx_.get(), regs, 4, &state, 1), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(value(pg_.get(), tree), "104|2|3");
    for (const Table& t : kSmallTables) {
        EXPECT_EQ(value(pg_.get(), "SELECT string_agg(objectid || '@' || zyl_state_id, ',') "
                                   "FROM " + t.a()), "3@104");
        EXPECT_EQ(value(pg_.get(), "SELECT string_agg(zyl_deletes_row_id || '@' || deleted_at, "
                                   "',') FROM " + t.d()), "2@104");
    }
    EXPECT_EQ(DB_registered_tables_remove_states(ctx_.get(), regs, 4, nullptr, 1),
              VX_INVALID_POINTER);
}

/* ---- kind 11 ---- */

TEST_F(FoldPg, TheEquivalenceTrimReadGivesTheLineagesSurvivingAddsVersions)
{
    const Table& t = kSmallTables[0];
    // With lineage 2,4 the version of row 1 at state 2 survives, row 2 is replaced at state 4, and
    // row 3 belongs to state 6 outside the lineage. The deletes row for base row 7 matches no adds
    // version and must not add a row to the result.
    exec(pg_.get(), "INSERT INTO " + t.a() + " VALUES (1, 11, 2), (2, 20, 2), (2, 21, 4), "
                    "(3, 30, 6); INSERT INTO " + t.d() + " VALUES (2, 2, 4), (0, 7, 4)");
    std::string state = "ZYL_STATE_ID", rowid = "OBJECTID";
    // The filter structures take pointers to writable characters, hence local strings and an array
    // instead of literals. They have to live until the call below returns.
    char* columns[] = {state.data(), rowid.data()};
    STATE_FILTER_ENTRY entry{};
    std::snprintf(entry.table_name, sizeof entry.table_name, "%s", t.business.c_str());
    entry.registration_id = t.id;
    std::snprintf(entry.rowid_column, sizeof entry.rowid_column, "OBJECTID");
    std::snprintf(entry.alias, sizeof entry.alias, "V__%d", t.id);
    entry.num_columns = 2;
    entry.columns = columns;
    char lineage[] = "2,4";
    STATE_FILTER filter{};
    filter.kind = 11;
    filter.state_id = 2;
    filter.lineage = lineage;
    filter.entries = &entry;
    filter.num_entries = 1;
    char* text = nullptr;
    int32_t count = 0;
    ASSERT_EQ(db_make_version_filter(ctx_.get(), &filter, t.business.c_str(), 0, 0, 0, &text,
                                     &count),
              0);
    // The call hands over a malloc'ed buffer, so the text is copied first and the buffer released
    // with free.
    const std::string derived = text;
    std::free(text);
    EXPECT_EQ(count, 2);
    // The same alias as in the filter entry, V__8303 here. The derived table's columns can be
    // reached only through it, and as it is unquoted PostgreSQL folds it to lower case in both
    // places.
    const std::string alias = "V__" + std::to_string(t.id);
    EXPECT_EQ(rows_of(pg_.get(), "SELECT " + alias + ".zyl_state_id || ':' || " + alias +
                                     ".objectid FROM " + derived),
              "2:1,4:2");
}

/* ---- random trees ---- */

struct Version {
    // What the model knows of one visible row. The value and the shape are compared with the
    // database, and the writing state tells a later edit which version its deletes row must name.
    int32_t v;
    int32_t shape; /* 0 for none */
    int32_t state; /* the state that wrote it (0: base) */
};
using Rows = std::map<int32_t, Version>;

/* A model state: its lineage (ancestors, then itself) and the rows it sees in each table. */
struct ModelState {
    int32_t id;
    int32_t parent;
    std::vector<int32_t> lineage;
    Rows rows[2];
    // States that were folded away or removed stay in the vector with this flag set, so every loop
    // over the tree has to skip them.
    bool gone = false;
};

class RandomTrees : public FoldPg, public ::testing::WithParamInterface<bool> {
protected:
    // The position in this array is the table index k used throughout the model: rows[0] belongs
    // to the plain table, rows[1] to the layer.
    const Table* tables_[2] = {&kPlainTable, &kLayerTable};
    std::vector<ModelState> states_;
    // The seed is fixed and the generator's sequence is defined by the C++ standard. As each test
    // gets a new fixture object, the runs with and without equivalences build the same tree and
    // pick the same operations.
    std::mt19937 rng_{20261219};
    // New row ids start above the 1,000 base rows, and the counter only goes up. A row deleted in
    // one state is thus never inserted again under the same id, which would give that state two
    // histories for one row.
    int32_t next_row_ = 2000;
    // New feature ids start above the shapes 1 to 1000 of the base rows.
    int32_t next_fid_ = 5000;

    // Gives a value from 0 to n - 1. n must be positive, so callers check for an empty list first.
    int32_t pick(int32_t n) { return static_cast<int32_t>(rng_() % static_cast<uint32_t>(n)); }

    // Returns a reference into the vector, which the next push_back may invalidate; grow therefore
    // works on a copy. An unknown id throws, so a mistake in the model ends the test instead of
    // comparing the wrong state.
    ModelState& state(int32_t id)
    {
        for (ModelState& s : states_)
            if (s.id == id)
                return s;
        throw std::runtime_error("no state");
    }

    std::string feature(int32_t fid)
    {
        return "INSERT INTO zyltest.f8351 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, "
               "area, len) VALUES (" + std::to_string(fid) + ", 1, 1, 0, 0, 0, 0, 0, 0);"
               "INSERT INTO zyltest.s8351 VALUES (" + std::to_string(fid) + ", 0, 0, " +
               std::to_string(fid) + ", 0, 0, 0);";
    }

    void load_base()
    {
        std::string sql = "INSERT INTO " + kPlainTable.business +
                          " SELECT g, g FROM generate_series(1, 1000) g;"
                          "INSERT INTO zyltest.f8351 (fid, numofpts, entity, eminx, eminy, emaxx, "
                          "emaxy, area, len) SELECT g, 1, 1, 0, 0, 0, 0, 0, 0 FROM "
                          "generate_series(1, 1000) g;"
                          "INSERT INTO zyltest.s8351 SELECT g, 0, 0, g, 0, 0, 0 FROM "
                          "generate_series(1, 1000) g;"
                          "INSERT INTO " + kLayerTable.business +
                          " SELECT g, g, g FROM generate_series(1, 1000) g;";
        exec(pg_.get(), sql);
        // The base is state 0 with lineage {0}, and the rows put into the model are those the SQL
        // above generates: row 7 has value 7 and, in the layer, shape 7.
        ModelState base{0, -1, {0}, {}, false};
        for (int32_t r = 1; r <= 1000; ++r) {
            base.rows[0][r] = {r, 0, 0};
            base.rows[1][r] = {r, r, 0};
        }
        states_.push_back(base);
    }

    /* One random edit of table k in state s, written as the versioned writes write it. */
    std::string edit(ModelState& s, int k, std::set<int32_t>* marked)
    {
        const Table& t = *tables_[k];
        Rows& rows = s.rows[k];
        const std::string st = std::to_string(s.id);
        marked->insert(k);
        const int kind = pick(10);
        // Of the ten kinds, 0 and 1 insert, 2 and 3 delete and 4 to 9 update. With no row left to
        // delete or update, an insert is made whatever the kind.
        if (kind < 2 || rows.empty()) { /* insert */
            const int32_t r = next_row_++;
            const int32_t fid = t.layer ? next_fid_++ : 0;
            rows[r] = {pick(100000), fid, s.id};
            return (t.layer ? feature(fid) : "") + "INSERT INTO " + t.a() + " VALUES (" +
                   std::to_string(r) + ", " + std::to_string(rows[r].v) +
                   (t.layer ? ", " + std::to_string(fid) : "") + ", " + st + ");";
        }
        auto it = rows.begin();
        std::advance(it, pick(static_cast<int32_t>(rows.size())));
        const int32_t r = it->first;
        const Version old = it->second;
        // Names the version being replaced by the state that wrote it, 0 for a base row. If state
        // 103 changes row 7 last written by state 100, this is (100, 7, 103), and descendants of
        // 100 on other branches go on seeing the old version.
        const std::string removal = "INSERT INTO " + t.d() + " VALUES (" +
                                    std::to_string(old.state) + ", " + std::to_string(r) + ", " +
                                    st + ");";
        // A row that this same state wrote gets a deletes row too, such as (103, 2001, 103). Its
        // adds version and its shape stay in the tables, so the folds and removals also meet
        // hidden versions that still hold a feature.
        if (kind < 4) { /* delete */
            rows.erase(it);
            return removal;
        }
        // A state may hold one adds version per row. A second INSERT would make the view show the
        // row twice, so here the value alone changes and the shape stays the same.
        if (old.state == s.id) { /* its own version, updated in place */
            it->second.v = pick(100000);
            return "UPDATE " + t.a() + " SET v = " + std::to_string(it->second.v) +
                   " WHERE objectid = " + std::to_string(r) + " AND zyl_state_id = " + st + ";";
        }
        // Every replaced layer version gets a feature of its own. The old feature then belongs to
        // the old version alone and has to disappear when a fold or removal drops that version.
        const int32_t fid = t.layer ? next_fid_++ : 0;
        it->second = {pick(100000), fid, s.id};
        return removal + (t.layer ? feature(fid) : "") + "INSERT INTO " + t.a() + " VALUES (" +
               std::to_string(r) + ", " + std::to_string(it->second.v) +
               (t.layer ? ", " + std::to_string(fid) : "") + ", " + st + ");";
    }

    void grow(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i) {
            std::vector<int32_t> live;
            for (const ModelState& s : states_)
                live.push_back(s.id);
            // The child starts as a copy of its parent, so it sees the parent's rows before its
            // own edits. This holds because a state is edited only before it joins the vector; an
            // edit of the parent after that would not reach the child.
            ModelState child = state(live[static_cast<size_t>(pick(static_cast<int32_t>(
                live.size())))]);
            // The copied id is still the parent's at this point, so it has to be saved before the
            // next line replaces it.
            child.parent = child.id;
            // Ids start at 100 to stay clear of the base state, and the cleanup statements of the
            // test rely on this with their condition state_id >= 100.
            child.id = 100 + i;
            child.lineage.push_back(child.id);
            std::set<int32_t> marked;
            std::string sql;
            const int edits = 5 + pick(20);
            for (int e = 0; e < edits; ++e)
                sql += edit(child, pick(2), &marked);
            // One mark for each table the state really edited. The states of the tree thus have
            // marks for one table or for both.
            for (int32_t k : marked)
                sql += "INSERT INTO " + std::string(kSchema) + ".zyl_mvtables_modified VALUES (" +
                       std::to_string(child.id) + ", " + std::to_string(tables_[k]->id) +
                       ") ON CONFLICT DO NOTHING;";
            exec(pg_.get(), "INSERT INTO " + std::string(kSchema) + ".zyl_states VALUES (" +
                                std::to_string(child.id) + ", 'ZYLTEST', now(), now(), " +
                                std::to_string(child.parent) + ") ON CONFLICT DO NOTHING;" + sql);
            states_.push_back(child);
        }
    }

    // Produces the text of view_sql from the model, for example "7:7:7 2001:53:5004" for the
    // layer. The map is ordered by row id, which matches the ORDER BY of the query.
    std::string expected(const ModelState& s, int k)
    {
        std::string out;
        for (const auto& [r, v] : s.rows[k])
            out += (out.empty() ? "" : " ") + std::to_string(r) + ":" + std::to_string(v.v) +
                   ":" + (tables_[k]->layer ? std::to_string(v.shape) : "-");
        return out;
    }

    void check_every_state(const char* after)
    {
        for (const ModelState& s : states_) {
            if (s.gone)
                continue;
            // Both tables are read with the lineage the model keeps, so a wrong lineage after a
            // fold fails here just as wrong rows in the database do.
            for (int k = 0; k < 2; ++k)
                ASSERT_EQ(view(*tables_[k], s.lineage), expected(s, k))
                    << after << ": state " << s.id << " table " << tables_[k]->id;
        }
        /* every feature is held by a row version, every version's feature exists */
        const std::string held = "SELECT shape FROM " + kLayerTable.business +
                                 " UNION SELECT shape FROM " + kLayerTable.a();
        // NOT IN is never true once its list contains a null, and the count would then stay 0
        // whatever the table holds. Each layer row the tree writes has a shape, and that has to
        // stay so for this check to mean something.
        EXPECT_EQ(value(pg_.get(), "SELECT count(*) FROM zyltest.f8351 WHERE fid NOT IN (" +
                                       held + ")"),
                  "0")
            << after;
        EXPECT_EQ(value(pg_.get(), "SELECT count(*) FROM (" + held + ") h WHERE shape NOT IN "
                                   "(SELECT fid FROM zyltest.f8351)"),
                  "0")
            << after;
        EXPECT_EQ(value(pg_.get(), "SELECT count(*) FROM zyltest.s8351 WHERE sp_fid NOT IN "
                                   "(SELECT fid FROM zyltest.f8351)"),
                  "0")
            << after;
        // The base counts as live and so keeps this list from being empty. After the fold into the
        // base, the kept state stands in it as 0.
        std::vector<int32_t> live;
        for (const ModelState& s : states_)
            if (!s.gone)
                live.push_back(s.id);
        for (const Table* t : tables_)
            EXPECT_EQ(value(pg_.get(), "SELECT (SELECT count(*) FROM " + t->a() +
                                           " WHERE zyl_state_id NOT IN (" + join(live) +
                                           ")) + (SELECT count(*) FROM " + t->d() +
                                           " WHERE deleted_at NOT IN (" + join(live) + "))"),
                      "0")
                << after << ": rows of states that are gone in " << t->id;
    }

    // The last entry of a lineage is the state itself, and the loop stops before it, so a state
    // does not count as its own descendant.
    bool descends(const ModelState& s, int32_t ancestor) const
    {
        for (size_t i = 0; i + 1 < s.lineage.size(); ++i)
            if (s.lineage[i] == ancestor)
                return true;
        return false;
    }

    /* Folds low and the states between into kept (low 0: kept becomes the base). */
    void fold(int32_t low, int32_t kept)
    {
        ModelState& k = state(kept);
        // Take 0, 100, 103, 107 as the path and 105 as another child of 103. Folding 100 into 107
        // gives the lineage 100,103,107 and the trimmed list 100,103,105, as 105 descends from 100
        // but not from 107. A child of 107 is in neither list and survives.
        std::vector<int32_t> lineage, trimmed = {low};
        bool from = false;
        for (int32_t id : k.lineage) {
            from = from || id == low;
            if (from)
                lineage.push_back(id);
        }
        for (ModelState& s : states_)
            if (!s.gone && s.id != kept && s.id != low && descends(s, low) && !descends(s, kept))
                trimmed.push_back(s.id);
        // Both tables get the same lists, as a state covers all tables. The model is changed only
        // after both calls, when the old lineages are no longer needed to build them.
        for (int i = 0; i < 2; ++i) {
            const REGISTRATION r = registration_of(ctx_.get(), *tables_[i]);
            const int rc = low == 0
                               ? DB_registered_table_make_state_base(ctx_.get(), &r, kept, 0,
                                                                     join(lineage).c_str(),
                                                                     join(trimmed).c_str())
                               : DB_registered_table_trim_states(ctx_.get(), &r, kept, low,
                                                                 join(lineage).c_str(),
                                                                 join(trimmed).c_str());
            ASSERT_EQ(rc, 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
        }
        for (int32_t id : trimmed)
            state(id).gone = true;
        /* the kept state takes low's place (or the base's, as state 0) in every lineage */
        for (ModelState& s : states_) {
            // Only the kept state and its descendants are rewritten. Survivors on other branches
            // do not have the folded states in their lineage.
            if (s.gone || (s.id != kept && !descends(s, kept)))
                continue;
            std::vector<int32_t> l;
            for (int32_t id : s.lineage) {
                const bool between = std::find(lineage.begin(), lineage.end(), id) != lineage.end() &&
                                     id != kept;
                // With the example path 0, 100, 103, 107, a trim of 100 into 107 leaves 0,107, and
                // its child 110 gets 0,107,110. A fold of the whole path into the base leaves 0
                // for the kept state and 0,110 for the child.
                if (!between)
                    l.push_back(low == 0 && id == kept ? 0 : id);
            }
            s.lineage = l;
        }
        if (low == 0) {
            state(0).gone = true;
            // The id may change only now, because the loop above still compares with the old one.
            // From here two entries have id 0, the old base marked gone and the kept state, and
            // the gone flag tells them apart.
            k.id = 0;
            for (ModelState& s : states_)
                if (!s.gone)
                    for (Rows& rows : s.rows)
                        for (auto& [r, v] : rows)
                            if (std::find(lineage.begin(), lineage.end(), v.state) != lineage.end())
                                v.state = 0;
        } else {
            for (ModelState& s : states_)
                if (!s.gone)
                    for (Rows& rows : s.rows)
                        for (auto& [r, v] : rows)
                            if (std::find(lineage.begin(), lineage.end(), v.state) != lineage.end())
                                v.state = kept;
        }
    }

    /* The live states with a parent chain of at least two above them, none of them the base. */
    bool pick_trim(int32_t* low, int32_t* kept)
    {
        // Lists each possible pair once. Lineage 0,100,103 gives the single pair (100, 103), and
        // 0,100,103,107 gives (100, 107) and (103, 107); starting at index 1 leaves out the base.
        std::vector<std::pair<int32_t, int32_t>> options;
        for (const ModelState& s : states_)
            if (!s.gone && s.lineage.size() >= 3)
                for (size_t i = 1; i + 1 < s.lineage.size(); ++i)
                    options.push_back({s.lineage[i], s.id});
        if (options.empty())
            return false;
        // A flat draw over the pairs, so deep states, which appear in more pairs, are folded more
        // often.
        const auto& o = options[static_cast<size_t>(pick(static_cast<int32_t>(options.size())))];
        *low = o.first;
        *kept = o.second;
        return true;
    }

    void remove_leaf()
    {
        std::vector<int32_t> leaves;
        for (const ModelState& s : states_) {
            // A state with a live descendant must stay, since that descendant reads versions
            // through it. States whose children are all gone count as leaves again and can be
            // chosen in a later round.
            bool parent = false;
            for (const ModelState& c : states_)
                parent = parent || (!c.gone && c.id != s.id && descends(c, s.id));
            if (!s.gone && s.id != 0 && !parent)
                leaves.push_back(s.id);
        }
        if (leaves.empty())
            return;
        const int32_t leaf = leaves[static_cast<size_t>(pick(static_cast<int32_t>(leaves.size())))];
        for (const Table* t : tables_) {
            // The removal takes no lineage, only the id, and runs once per table. The model marks
            // the state as gone after both calls have succeeded.
            const REGISTRATION r = registration_of(ctx_.get(), *t);
            ASSERT_EQ(DB_registered_table_remove_state(ctx_.get(), &r, leaf), 0)
                << DB_instance_get_xerr(ctx_.get()).err_msg1;
        }
        state(leaf).gone = true;
    }
};

TEST_P(RandomTrees, EveryStateThatStaysSeesWhatItSaw)
{
    // Set before the first library call of the test; TearDown unsets it again, so the choice does
    // not reach the next test.
    if (GetParam())
        setenv("ZYLEQUIVS", "1", 1);
    exec(pg_.get(), "DELETE FROM " + std::string(kSchema) + ".zyl_mvtables_modified WHERE "
                    "state_id >= 100; DELETE FROM " + std::string(kSchema) +
                    ".zyl_states WHERE state_id >= 100");
    load_base();
    grow(30);
    check_every_state("the writes");
    // A fatal assertion inside a helper returns from that helper alone, so the loop asks
    // HasFatalFailure itself. Otherwise later rounds would go on with a model that no longer
    // matches the database.
    for (int round = 0; round < 6 && !HasFatalFailure(); ++round) {
        int32_t low = 0, kept = 0;
        // Without a pair to fold the round goes straight to the removal, which by itself makes the
        // tree smaller.
        if (pick_trim(&low, &kept)) {
            fold(low, kept);
            check_every_state(("trim " + std::to_string(low) + "->" + std::to_string(kept)).c_str());
        }
        remove_leaf();
        check_every_state("a removal");
    }
    /* last: a fold of a deep state's whole lineage into the base */
    int32_t deepest = 0;
    size_t depth = 0;
    // The strict comparison takes the first of several equally deep states. When only the base is
    // left, deepest stays 0 and the last fold is skipped, because there is no path to fold.
    for (const ModelState& s : states_)
        if (!s.gone && s.lineage.size() > depth) {
            depth = s.lineage.size();
            deepest = s.id;
        }
    if (deepest != 0 && !HasFatalFailure()) {
        // Everything that is not the deepest state or a descendant of it goes with this fold, side
        // branches included, so this also tests a long trimmed list against the base.
        fold(0, deepest);
        check_every_state("the base fold");
    }
    exec(pg_.get(), "DELETE FROM " + std::string(kSchema) + ".zyl_mvtables_modified WHERE "
                    "state_id >= 100; DELETE FROM " + std::string(kSchema) +
                    ".zyl_states WHERE state_id >= 100");
}

INSTANTIATE_TEST_SUITE_P(Equivalences, RandomTrees, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             // The suffix names the setting of the run, so a failure that needs
                             // the equivalence tables can be told from a general one by the test's
                             // name.
                             return i.param ? "ZylequivsSet" : "ZylequivsUnset";
                         });

}  // namespace
