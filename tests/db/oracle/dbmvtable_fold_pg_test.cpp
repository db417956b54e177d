/*
 * tests/db/oracle/dbmvtable_fold_pg_test.cpp
 *    State maintenance of the second library's multiversioned tables, on an installed instance:
 *    business tables of the schema mvfold_own with their adds, deletes and equivalence tables
 *    made by the test, and a layer of binary shapes whose feature and grid tables hold only the
 *    feature ids. The versions are written by SQL as the versioned writes write them.
 *
 *    edge cases:   the fold cases shared with the first library (tests/support/mv_fold_cases.h)
 *    model check:  a tree of states edited at random (fixed seed, tests/support/mv_model.h); a
 *                  merge of a branch into a new state under another (the branch wins by kind),
 *                  a trim, a removal of a leaf and a fold into the base: every state that stays
 *                  sees exactly the model's rows; with ZYLEQUIVS set and unset
 *    the copy:     each kind of change of the branch against the parent line's; with
 *                  ZYLEQUIVS each copy recorded both ways; the merge reads at REPEATABLE READ,
 *                  -68 inside a user transaction
 *    all or nothing: a failure injected in the middle of the copy of changes, of a held fold
 *                  of three tables, of a trim alone, of the removal of a state from every table
 *                  and of each row operation leaves every table as it was (the row operations
 *                  roll back their own work); without it the removal takes the state with its
 *                  marks, read once for every state
 *    shapes:       a removal deletes the features that no row holds any more, and only those
 *    binary values: the copy of changes and the fold into the base carry bytea values of
 *                  hundreds of kilobytes whole
 *    row operations: rows of an id list copied from one state to another, restored to the
 *                  parent's and equivalenced both ways
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbversions_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmvtable_copy.h"
#include "db/oracle/dbmvtable_fold.h"
#include "db/oracle/dbmvtable_io.h"
#include "db/oracle/dbregistry_io.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/support/mv_fold_cases.h"
#include "tests/support/mv_model.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// The suites call the copy, fold, trim and removal functions through an open DB_CONTEXT and judge
// them with plain SQL on a second connection, which sees only committed work. The fixture creates
// the tables once per suite and empties them before each test. The edge cases compare exact rows,
// while the model suite repeats every operation on an in-memory tree and compares what each state
// sees. The failure tests break an operation halfway with a trigger or a step hook and require the
// contents to equal a text taken beforehand.
constexpr char kAdmin[] = "zylt_mvfold";
const char* const kOwn = "mvfold_own";

/* One versioned table of the tests: registration id, business table mvfold_own.<name>. */
struct Table {
    // The id is both the registration id and the number in the names of the side tables: 11 gives
    // a11, d11 and e11, while the business table goes by name.
    int32_t id;
    const char* name;
    // A layer has an extra shape column in its business and adds tables and carries the layer flag
    // in its registration.
    bool layer;
    std::string business() const { return std::string(kOwn) + "." + name; }
    std::string a() const { return std::string(kOwn) + ".a" + std::to_string(id); }
    std::string d() const { return std::string(kOwn) + ".d" + std::to_string(id); }
    std::string e() const { return std::string(kOwn) + ".e" + std::to_string(id); }
};

const Table kTables[] = {{11, "t1", false}, {12, "t2", false}, {13, "t3", false},
                         {14, "model", false}, {15, "roads", true}};
// These references go by position, and several tests use the first three entries as a group, so
// the order of kTables has to stay.
const Table& kT1 = kTables[0];
const Table& kModel = kTables[3];
const Table& kLayer = kTables[4];

// {2, 4} gives "2,4". An empty list gives an empty text, which would make IN () in view_sql a
// syntax error, so the lists passed there need at least one state.
std::string join(const std::vector<int32_t>& ids)
{
    std::string s;
    for (int32_t id : ids)
        s += (s.empty() ? "" : ",") + std::to_string(id);
    return s;
}

// Builds the registration by hand instead of reading it from the registry. Owner and table name
// are in upper case, although the tables are created with lower-case names.
REGISTRATION registration_of(const Table& t)
{
    REGISTRATION r{};
    std::memcpy(r.tag, "ReG", 4);
    r.registration_id = t.id;
    std::snprintf(r.owner, sizeof r.owner, "MVFOLD_OWN");
    std::snprintf(r.table_name, sizeof r.table_name, "%s", oratest::upper(t.name).c_str());
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
    r.object_flags = DB_REG_SYSTEM_ROWID | (t.layer ? DB_REG_LAYER : 0);
    r.minimum_id = 1;
    return r;
}

/* The (id:v) rows a state with lineage (its own id included) sees, in id order. */
std::string view_sql(const Table& t, const std::vector<int32_t>& lineage)
{
    // A mark in d reads: the version written by zyl_state_id of this row was deleted in
    // deleted_at, with 0 standing for the base table. For lineage 0,5 the mark (0, 1, 5) hides
    // base row 1, and the adds row (1, 51, 5) shows it as 1:51. A version whose mark is missing
    // shows up twice, which is how the comparisons notice a lost mark.
    const std::string l = join(lineage);
    return "SELECT coalesce(string_agg(objectid || ':' || v, ' ' ORDER BY objectid), '') FROM "
           "(SELECT objectid, v FROM " + t.business() + " b WHERE NOT EXISTS (SELECT 1 FROM " +
           t.d() + " d WHERE d.zyl_state_id = 0 AND d.zyl_deletes_row_id = b.objectid AND "
           "d.deleted_at IN (" + l + ")) UNION ALL SELECT objectid, v FROM " + t.a() +
           " a WHERE a.zyl_state_id IN (" + l + ") AND NOT EXISTS (SELECT 1 FROM " + t.d() +
           " d WHERE d.zyl_deletes_row_id = a.objectid AND d.zyl_state_id = a.zyl_state_id AND "
           "d.deleted_at IN (" + l + "))) x";
}

/* Everything of a table's versioning, for before-and-after comparisons. */
std::string contents_sql(const Table& t)
{
    // Rows are cast to text and sorted, so their physical order does not matter but a duplicate
    // does. The coalesce is needed for each table: one empty table would otherwise turn the whole
    // concatenation into null, and two different contents would look equal.
    std::string sql;
    for (const std::string& table : {t.business(), t.a(), t.d(), t.e()})
        sql += std::string(sql.empty() ? "SELECT " : " || '|' || ") +
               "(SELECT coalesce(string_agg(x::text, ';' ORDER BY x::text), '') FROM " + table +
               " x)";
    return sql;
}

std::string rows_of(PGconn* c, const std::string& select)
{
    // The sort is by text, so 10 comes before 2; expected strings have to be written in that
    // order. No rows give an empty string.
    return oratest::exec(c, "SELECT coalesce(string_agg(r, ',' ORDER BY r), '') FROM (" +
                                select + ") x(r)");
}

class OraFold : public oratest::InstalledInstanceSuite<kAdmin> {
  protected:
    static void SetUpTestSuite()
    {
        // The base class goes first, because the statements below insert into tables of the admin
        // schema.
        InstalledInstanceSuite<kAdmin>::SetUpTestSuite();
        oratest::PgConn c = oratest::direct();
        // The numbers belong together: the tables f61 and s61 carry the layer id 61 of the layers
        // row, and that row refers to the spatial reference 1 inserted just before it.
        std::string sql = "DROP SCHEMA IF EXISTS mvfold_own CASCADE; CREATE SCHEMA mvfold_own;"
                          "CREATE TABLE mvfold_own.f61 (fid integer PRIMARY KEY);"
                          "CREATE TABLE mvfold_own.s61 (sp_fid integer);"
                          "INSERT INTO " + std::string(kAdmin) +
                          ".spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
                          "falsem, munits, srtext) VALUES (1, 0, 0, 1000, 0, 1, 0, 1, 'UNKNOWN');"
                          "INSERT INTO " + std::string(kAdmin) +
                          ".layers (layer_id, owner, table_name, spatial_column, eflags, "
                          "layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, "
                          "layer_config, srid, base_layer_id) VALUES (61, 'MVFOLD_OWN', 'ROADS', "
                          "'SHAPE', " + std::to_string(VX_EFLAG_STORAGE_BINARY) +
                          ", 0, 100, 0, 0, 0, 0, 1000, 1000, 0, 'DEFAULTS', 1, 0);";
        // Tests insert without column names, so the column order is part of the contract:
        // objectid, v, shape for a layer, then the state. The primary key of the adds table allows
        // one version of a row per state. The deletes table has no key, so a mark written twice
        // would stay visible in the comparisons.
        for (const Table& t : kTables)
            sql += "CREATE TABLE " + t.business() + " (objectid integer NOT NULL, v integer" +
                   (t.layer ? ", shape integer" : "") + ");"
                   "CREATE TABLE " + t.a() + " (objectid integer NOT NULL, v integer" +
                   (t.layer ? ", shape integer" : "") +
                   ", zyl_state_id integer NOT NULL, PRIMARY KEY (objectid, zyl_state_id));"
                   "CREATE TABLE " + t.d() + " (zyl_state_id integer NOT NULL, "
                   "zyl_deletes_row_id integer NOT NULL, deleted_at integer NOT NULL);"
                   "CREATE TABLE " + t.e() + " (zyl_state_id integer NOT NULL, zyl_row_id "
                   "integer NOT NULL, equivalence_state_id integer NOT NULL);";
        sql += "CREATE FUNCTION mvfold_own.fail() RETURNS trigger LANGUAGE plpgsql AS "
               "$$BEGIN RAISE EXCEPTION 'injected'; END$$";
        oratest::exec(c.get(), sql);
    }
    static void TearDownTestSuite()
    {
        oratest::PgConn c = oratest::direct();
        oratest::exec(c.get(), "DROP SCHEMA IF EXISTS mvfold_own CASCADE");
        InstalledInstanceSuite<kAdmin>::TearDownTestSuite();
    }

    void SetUp() override
    {
        std::string sql = "DELETE FROM mvfold_own.f61; DELETE FROM mvfold_own.s61;"
                          "DELETE FROM " + std::string(kAdmin) + ".mvtables_modified;"
                          "DELETE FROM " + std::string(kAdmin) + ".states WHERE state_id > 0;";
        // The triggers are dropped before the rows are deleted. A test that stopped early may have
        // left one that raises on DELETE, and it would then break the cleaning itself. State 0 is
        // kept above, since it is the root of every tree.
        for (const Table& t : kTables)
            sql += "DROP TRIGGER IF EXISTS fail ON " + t.business() +
                   "; DROP TRIGGER IF EXISTS fail ON " + t.a() + "; DROP TRIGGER IF EXISTS fail "
                   "ON " + t.d() + "; DELETE FROM " + t.business() + "; DELETE FROM " + t.a() +
                   "; DELETE FROM " + t.d() + "; DELETE FROM " + t.e() + ";";
        exec(sql);
        ctx_ = oratest::open_instance(kAdmin, 10);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        // The hook is set without a context and the variable belongs to the process, so both would
        // reach the next test if they stayed. TearDown also runs after a failed ASSERT, which
        // makes this the right place to undo them.
        db_mvtable_set_step_hook(nullptr);
        unsetenv("ZYLEQUIVS");
        ctx_.reset();
    }

    // Runs on look_ and not on the connection of the context, so it neither joins nor sees a
    // transaction that the context has open.
    std::string exec(const std::string& sql) { return oratest::exec(look_.get(), sql); }
    DB_CONTEXT* ctx() { return ctx_.get(); }
    std::string error() { return DB_instance_get_xerr(ctx()).err_msg1; }
    /* A trigger that fails every row of what on table. */
    void fail_on(const std::string& table, const char* what)
    {
        // The trigger fires per row, so a statement that finds no rows does not fail: a test has
        // to provide a matching row. The name is fixed, which allows one such trigger on a table
        // at a time.
        exec(std::string("CREATE TRIGGER fail BEFORE ") + what + " ON " + table +
             " FOR EACH ROW EXECUTE FUNCTION mvfold_own.fail()");
    }
    /* States (id, parent) of the tree, with their lineage rows, as the versions package keeps
     * them. */
    void states(const mvmodel::Tree& tree)
    {
        std::string sql;
        for (const auto& [state, parent] : tree) {
            sql += "INSERT INTO " + std::string(kAdmin) + ".states VALUES (" +
                   std::to_string(state) + ", 'TESTER', now(), NULL, " + std::to_string(parent) +
                   ");";
            // A state directly under the base gets two lineage rows, its own and that of 0; the
            // removal test counts on this when it expects 2 for state 104.
            for (int32_t s : mvmodel::lineage(tree, state))
                sql += "INSERT INTO " + std::string(kAdmin) + ".state_lineages VALUES (" +
                       std::to_string(state) + ", " + std::to_string(s) +
                       ") ON CONFLICT DO NOTHING;";
        }
        exec(sql);
    }

    // Opened with the fixture object, since SetUp already cleans the tables through it before the
    // context exists.
    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
};

/* ---- edge cases ---- */

class OraFoldEdgeCases : public OraFold,
                         public ::testing::WithParamInterface<mvcases::EdgeCase> {};

TEST_P(OraFoldEdgeCases, RowsAfterTheOperation)
{
    const mvcases::EdgeCase& k = GetParam();
    // The case text is turned into inserts for the first table only; the edge cases need no second
    // one.
    exec(mvcases::rows_sql(k.rows, kT1.business(), kT1.a(), kT1.d()));
    const REGISTRATION r = registration_of(kT1);
    int rc = 0;
    // The operation picks the call: 0 removes the states listed in lineage, 1 folds them into the
    // base, and anything else trims. The trim passes 2 as its low state, so a trim case has to
    // start its line at state 2.
    if (k.op == 0)
        rc = DB_registered_table_remove_state_list(ctx(), &r, k.lineage);
    else if (k.op == 1)
        rc = DB_registered_table_make_state_base(ctx(), &r, k.state, 0, k.lineage, k.trimmed);
    else
        rc = DB_registered_table_trim_states(ctx(), &r, k.state, 2, k.lineage, k.trimmed);
    ASSERT_EQ(rc, 0) << error();
    // All three tables are compared, not just the visible rows, because a leftover mark or adds
    // row can be invisible now and still spoil a later state.
    EXPECT_EQ(rows_of(look_.get(), "SELECT objectid || ':' || v FROM " + kT1.business()),
              k.business);
    EXPECT_EQ(rows_of(look_.get(),
                      "SELECT objectid || ':' || v || ':' || zyl_state_id FROM " + kT1.a()),
              k.adds);
    EXPECT_EQ(rows_of(look_.get(), "SELECT zyl_state_id || ':' || zyl_deletes_row_id || ':' || "
                                   "deleted_at FROM " + kT1.d()),
              k.deletes);
}

INSTANTIATE_TEST_SUITE_P(Cases, OraFoldEdgeCases, ::testing::ValuesIn(mvcases::kEdgeCases),
                         [](const ::testing::TestParamInfo<mvcases::EdgeCase>& i) {
                             // The index in the test name is the position in kEdgeCases, which
                             // leads from a failing name to its case.
                             return "case" + std::to_string(i.index);
                         });

/* ---- the model check ---- */

/* A state of the model: its parent and the rows it sees. */
struct ModelState {
    int32_t parent;
    // Each row keeps its value together with the state that wrote it; merge() needs that state to
    // tell the changes of the branch from inherited rows.
    mvmodel::Rows rows;
};

// The parameter says whether ZYLEQUIVS is set. The expected rows are the same for both values,
// since equivalences must not change what a state sees.
class OraFoldModel : public OraFold, public ::testing::WithParamInterface<bool> {
  protected:
    std::map<int32_t, ModelState> model_;

    std::vector<int32_t> lineage(int32_t state) const
    {
        // Walks up the parents and puts each in front, so the root comes first: 103 gives 0, 101,
        // 102, 103. State 0 gives just itself. Each parent has to be in the model, as at() throws
        // for one that is not.
        std::vector<int32_t> out = {state};
        while (state != 0) {
            state = model_.at(state).parent;
            out.insert(out.begin(), state);
        }
        return out;
    }
    bool descends(int32_t state, int32_t ancestor) const
    {
        // Strict: a state does not descend from itself. fold() relies on that when it separates
        // the kept state from those below it.
        for (int32_t s : lineage(state))
            if (s == ancestor && s != state)
                return true;
        return false;
    }
    void check_every_state(const std::string& after)
    {
        for (const auto& [id, s] : model_) {
            std::string expected;
            for (const auto& [row, value] : mvmodel::values_of(s.rows))
                expected += (expected.empty() ? "" : " ") + std::to_string(row) + ":" +
                            std::to_string(value);
            // The expected text uses the format of view_sql, id:value with a space between rows.
            // An ASSERT leaves only this method, which is why the callers wrap it in
            // ASSERT_NO_FATAL_FAILURE.
            ASSERT_EQ(exec(view_sql(kModel, lineage(id))), expected)
                << after << ": state " << id;
        }
        std::string live;
        for (const auto& [id, s] : model_)
            live += (live.empty() ? "" : ",") + std::to_string(id);
        // The views above cannot show rows that belong to no living state, so these are counted
        // apart: adds rows by the state that wrote them and marks by the state that deleted.
        EXPECT_EQ(exec("SELECT (SELECT count(*) FROM " + kModel.a() + " WHERE zyl_state_id NOT IN (" +
                       live + ")) + (SELECT count(*) FROM " + kModel.d() +
                       " WHERE deleted_at NOT IN (" + live + "))"),
                  "0")
            << after << ": rows of states that are gone";
    }

    /* The merge of branch state changes into a new state merged under parent: the branch's
     * changes since the last state both lines share win over the parent line's. */
    void merge(int32_t parent, int32_t changes, int32_t merged)
    {
        const std::vector<int32_t> target = lineage(parent), source = lineage(changes);
        // Counts the states both lines share from the root. For merge(105, 103, 108) the lines are
        // 0,101,104,105 and 0,101,102,103, so cut is 2 and the branch is 102,103.
        size_t cut = 0;
        while (cut < target.size() && cut < source.size() && target[cut] == source[cut])
            ++cut;
        const std::vector<int32_t> branch(source.begin() + static_cast<std::ptrdiff_t>(cut),
                                          source.end());
        // The branch is empty when the state to merge already lies on the line of the parent;
        // there would be nothing to copy.
        ASSERT_FALSE(branch.empty());
        const REGISTRATION r = registration_of(kModel);
        ASSERT_EQ(DB_trans_hold_commits(ctx()), 0);
        int rc = DB_trans_begin_repeatable_read(ctx());
        if (rc == 0)
            rc = DB_registered_table_copy_changes(ctx(), &r, merged, join(branch).c_str(),
                                                  join(target).c_str());
        // The held transaction is ended before rc is asserted. The other way round, a failed copy
        // would leave the method with the transaction still open. 1 commits and 0 rolls back.
        ASSERT_EQ(DB_trans_end_held(ctx(), rc == 0 ? 1 : 0), 0);
        ASSERT_EQ(rc, 0) << error();
        // The last shared state, 101 in the example. Both lines begin at 0, so cut is at least 1
        // and the index is valid.
        const mvmodel::Rows& shared = model_.at(source[cut - 1]).rows;
        const mvmodel::Rows& theirs = model_.at(changes).rows;
        mvmodel::Rows rows = model_.at(parent).rows;
        auto in_branch = [&](int32_t s) {
            return std::find(branch.begin(), branch.end(), s) != branch.end();
        };
        // A row the shared state had and the branch lacks was deleted in the branch, and that wins
        // even where the parent line updated it.
        for (const auto& [row, v] : shared)
            if (theirs.count(row) == 0)
                rows.erase(row); /* the branch deleted it */
        // Only versions written inside the branch overwrite. A row the branch merely inherited
        // carries an older state and leaves the version of the parent line in place.
        for (const auto& [row, v] : theirs)
            if (in_branch(v.state))
                rows[row] = {v.value, merged};
        model_[merged] = {parent, rows};
    }

    /* Folds low and the states between into kept (low 0: kept becomes the base); the side
     * branches of what is folded go with it. */
    void fold(int32_t low, int32_t kept)
    {
        // fold(102, 107) walks 0,101,102,103,107 and folds 102,103,107; trimmed becomes 102,103,
        // so the states in between count as going too. The kept state never enters trimmed.
        std::vector<int32_t> folded, trimmed = {low};
        for (int32_t s : lineage(kept))
            if (s == low || !folded.empty())
                folded.push_back(s);
        // Everything below low goes unless it is kept or hangs below kept, and this is what sweeps
        // in the side branches. In fold(0, 104) it takes 101 and 107 but leaves 105 and 108.
        for (const auto& [id, s] : model_)
            if (id != kept && id != low && descends(id, low) && !descends(id, kept))
                trimmed.push_back(id);
        const REGISTRATION r = registration_of(kModel);
        const int rc = low == 0 ? DB_registered_table_make_state_base(ctx(), &r, kept, 0,
                                                                      join(folded).c_str(),
                                                                      join(trimmed).c_str())
                                : DB_registered_table_trim_states(ctx(), &r, kept, low,
                                                                  join(folded).c_str(),
                                                                  join(trimmed).c_str());
        ASSERT_EQ(rc, 0) << error();
        // The parent of low and the entry of kept are copied here, because both entries are erased
        // in the lines that follow.
        const int32_t above = low == 0 ? 0 : model_.at(low).parent;
        ModelState keeps = model_.at(kept);
        for (int32_t id : trimmed)
            model_.erase(id);
        model_.erase(kept);
        if (low == 0) { /* kept's rows are the base's now, its children the root's */
            model_[0] = {0, keeps.rows};
            // Without this the children would still point at a state the model no longer has, and
            // lineage() would throw. For fold(0, 104) it moves 105 directly under 0, while 108
            // stays under 105.
            for (auto& [id, s] : model_)
                if (s.parent == kept)
                    s.parent = 0;
        } else {
            // The kept state takes the place of low under its former parent. Its rows still name
            // the states that wrote them, even folded ones, so merge(), which compares those
            // states, has to run before a fold of the same line.
            keeps.parent = above;
            model_[kept] = keeps;
        }
    }

    // The state must have no children in the model, since their lineage would lead through the
    // erased entry.
    void remove_leaf(int32_t leaf)
    {
        const REGISTRATION r = registration_of(kModel);
        ASSERT_EQ(DB_registered_table_remove_state(ctx(), &r, leaf), 0) << error();
        model_.erase(leaf);
    }
};

TEST_P(OraFoldModel, EveryStateThatStaysSeesTheModelsRows)
{
    if (GetParam())
        setenv("ZYLEQUIVS", "1", 1);
    /* 0 - 101 - 102 - 103 - 107, 101 - 104 - 105, 0 - 106 */
    const mvmodel::Tree tree = {{101, 0},   {102, 101}, {103, 102}, {104, 101},
                                {105, 104}, {106, 0},   {107, 103}};
    // The inserted values have to match mvmodel::base_rows(300), the starting point of the model.
    exec("INSERT INTO " + kModel.business() + " SELECT g, g * 10 FROM generate_series(1, 300) g");
    model_[0] = {0, mvmodel::base_rows(300)};
    // With a fixed seed every run makes the same edits, so a failure can be repeated.
    std::mt19937 random(20261231);
    // Starts just past the 300 base rows and is carried through all states, so rows inserted on
    // different branches do not share an id.
    int32_t next_id = 301;
    std::string sql;
    for (const auto& [state, parent] : tree) {
        // A state begins as a copy of the rows of its parent and is then edited. This needs
        // parents before children in the loop, or at() throws.
        model_[state] = {parent, model_.at(parent).rows};
        sql += mvmodel::random_edits(state, 40, &model_[state].rows, &random, &next_id,
                                     kModel.a(), kModel.d());
    }
    /* the model's tables name the value column val */
    for (size_t at = sql.find(" val"); at != std::string::npos; at = sql.find(" val", at))
        sql.replace(at, 4, " v");
    exec(sql);
    // Proves that the edits and the model agree before any operation runs, so a later difference
    // belongs to the operation named in the message.
    ASSERT_NO_FATAL_FAILURE(check_every_state("the edits"));
    // The merge leaves 108 as a new leaf under 105, which the last fold then has to carry along.
    ASSERT_NO_FATAL_FAILURE(merge(105, 103, 108));
    ASSERT_NO_FATAL_FAILURE(check_every_state("the merge of 103 into 108 under 105"));
    ASSERT_NO_FATAL_FAILURE(fold(102, 107));
    ASSERT_NO_FATAL_FAILURE(check_every_state("the trim of 102..107 into 107"));
    ASSERT_NO_FATAL_FAILURE(remove_leaf(106));
    ASSERT_NO_FATAL_FAILURE(check_every_state("the removal of 106"));
    // After the trim 107 hangs under 101, so it is a side branch here and disappears. What remains
    // is 0 - 105 - 108.
    ASSERT_NO_FATAL_FAILURE(fold(0, 104));
    ASSERT_NO_FATAL_FAILURE(check_every_state("the fold of 0..104 into the base"));
}

INSTANTIATE_TEST_SUITE_P(Equivalences, OraFoldModel, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "ZylequivsSet" : "ZylequivsUnset";
                         });

/* ---- the copy of changes ---- */

int fail_second(const char* step)
{
    // The hook is given the name of each step. A nonzero return makes the operation fail there,
    // and 0 lets it go on. The second step is chosen so that the first has already written
    // something to roll back.
    return std::string(step) == "copy_changes_2" ? VX_DBMS_ERROR : 0;
}

class OraCopy : public OraFold {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OraFold::SetUp());
        // Base rows 1 to 6 hold their own id as value, so an untouched row reads as 5:5 in the
        // expected strings.
        exec("INSERT INTO " + kT1.business() + " SELECT g, g FROM generate_series(1, 6) g");
    }
    /* A version of row id at state with v, replacing the version of replaced (-1: none). */
    void version(int32_t state, int32_t id, int32_t v, int32_t replaced)
    {
        // version(5, 1, 51, 0) writes the adds row (1, 51, 5) and the mark (0, 1, 5). With -1 no
        // mark is written, as for a newly inserted row; 0 cannot mean none because it names the
        // base.
        exec("INSERT INTO " + kT1.a() + " VALUES (" + std::to_string(id) + ", " +
             std::to_string(v) + ", " + std::to_string(state) + ")");
        if (replaced >= 0)
            deletion(state, id, replaced);
    }
    void deletion(int32_t state, int32_t id, int32_t of)
    {
        // The values go in the order of the table, not of the arguments: deletion(9, 2, 0) writes
        // (0, 2, 9).
        exec("INSERT INTO " + kT1.d() + " VALUES (" + std::to_string(of) + ", " +
             std::to_string(id) + ", " + std::to_string(state) + ")");
    }
    /* The copy of branch 9 into 20 over lineage 0, 5 in the merge's transaction: its code. */
    int copy()
    {
        const REGISTRATION r = registration_of(kT1);
        int rc = DB_trans_hold_commits(ctx());
        if (rc == 0)
            rc = DB_trans_begin_repeatable_read(ctx());
        if (rc == 0)
            rc = DB_registered_table_copy_changes(ctx(), &r, 20, "9", "0,5");
        // Called after a failure as well, so that no test leaves a transaction held. The first
        // error is returned; the result of ending counts only when the copy succeeded.
        const int ended = DB_trans_end_held(ctx(), rc == 0 ? 1 : 0);
        return rc != 0 ? rc : ended;
    }
    std::string target_rows()
    {
        // Shows only what the copy wrote at state 20: a1=91 is an adds row with its value, and
        // d5/1 a mark that state 20 deleted the version of row 1 written by state 5. Each side is
        // made empty text when it has no rows.
        return exec("SELECT coalesce((SELECT string_agg('a' || objectid || '=' || v, ',' ORDER BY "
                    "objectid) FROM " + kT1.a() + " WHERE zyl_state_id = 20), '') || '|' || "
                    "coalesce((SELECT string_agg('d' || zyl_state_id || '/' || "
                    "zyl_deletes_row_id, ',' ORDER BY zyl_deletes_row_id) FROM " + kT1.d() +
                    " WHERE deleted_at = 20), '')");
    }
    std::string merged() { return exec(view_sql(kT1, {0, 5, 20})); }
};

TEST_F(OraCopy, EachKindOfChangeFollowsTheRule)
{
    version(5, 1, 51, 0); /* update against update */
    version(9, 1, 91, 0);
    version(5, 2, 52, 0); /* delete against update */
    deletion(9, 2, 0);
    deletion(5, 4, 0); /* update against delete */
    version(9, 4, 94, 0);
    version(9, 7, 97, -1); /* an insert and a delete of base row 3 */
    deletion(9, 3, 0);
    version(5, 8, 58, -1); /* the parent line's insert */
    version(9, 6, 96, 0);  /* a branch update replaced within the branch: not copied */
    // Moves the first version of row 6 to state 8, since the key on objectid and state would
    // refuse the second one inserted at 9. The branch list holds only 9, so state 8 plays the part
    // of an earlier version that is not to be copied.
    exec("UPDATE " + kT1.a() + " SET zyl_state_id = 8 WHERE objectid = 6");
    deletion(9, 6, 8);
    version(9, 6, 99, -1);
    ASSERT_EQ(copy(), 0) << error();
    // The marks point at the version the parent line sees, not at the one the branch replaced:
    // rows 1 and 2 give d5/1 and d5/2 because state 5 had already replaced the base rows. Row 4
    // has no mark, as state 5 had deleted it and nothing was left to hide. The mark d0/6 is
    // copied, but the one on state 8 is not.
    EXPECT_EQ(target_rows(), "a1=91,a4=94,a6=99,a7=97|d5/1,d5/2,d0/3,d0/6");
    EXPECT_EQ(merged(), "1:91 4:94 5:5 6:99 7:97 8:58");
    EXPECT_EQ(exec("SELECT count(*) FROM " + kT1.e()), "0");
}

TEST_F(OraCopy, ARowEarlierMergesCopiedOntoBothLinesShowsOnce)
{
    // Both lines hold row 8 as an insert without any mark. The copy has to add the mark d5/8, or
    // state 20 would see the row twice, as 8:58 and as 8:98.
    version(5, 8, 58, -1);
    version(9, 8, 98, -1);
    ASSERT_EQ(copy(), 0) << error();
    EXPECT_EQ(target_rows(), "a8=98|d5/8");
    EXPECT_EQ(merged(), "1:1 2:2 3:3 4:4 5:5 6:6 8:98");
}

TEST_F(OraCopy, WithEquivalencesEachCopyIsRecordedBothWays)
{
    setenv("ZYLEQUIVS", "1", 1);
    version(9, 1, 91, 0);
    version(9, 7, 97, -1);
    ASSERT_EQ(copy(), 0) << error();
    // Every copied row gives two records: row 1 is stored as 20/1/9 and as 9/1/20, so the relation
    // can be looked up from either state.
    EXPECT_EQ(exec("SELECT string_agg(zyl_state_id || '/' || zyl_row_id || '/' || "
                   "equivalence_state_id, ',' ORDER BY 1) FROM " + kT1.e()),
              "20/1/9,20/7/9,9/1/20,9/7/20");
}

TEST_F(OraCopy, TheMergeReadsOneSnapshotOutsideAUserTransaction)
{
    ASSERT_EQ(DB_trans_hold_commits(ctx()), 0);
    ASSERT_EQ(DB_trans_begin_repeatable_read(ctx()), 0);
    PgResult res;
    // The setting is asked through the connection of the context. exec() would report the
    // isolation level of the other session.
    ASSERT_EQ(db_mvtable_set_statements(ctx(), {"SELECT current_setting('transaction_isolation')"},
                                        {}, &res),
              0);
    EXPECT_STREQ(PQgetvalue(res.get(), 0, 0), "repeatable read");
    ASSERT_EQ(DB_trans_end_held(ctx(), 0), 0);
    // PostgreSQL accepts a change of isolation level only before the first query of a transaction,
    // so the call has to refuse while a user transaction is open. The rollback after it must still
    // work.
    ASSERT_EQ(DB_trans_user_start(ctx()), 0);
    EXPECT_EQ(DB_trans_begin_repeatable_read(ctx()), VX_TRANS_IN_PROGRESS);
    EXPECT_EQ(DB_trans_user_rollback(ctx()), 0);
}

TEST_F(OraCopy, AFailureInTheMiddleLeavesNothing)
{
    version(9, 1, 91, 0);
    deletion(9, 3, 0);
    const std::string before = exec(contents_sql(kT1));
    db_mvtable_set_step_hook(fail_second);
    // The copy hands back the code the hook returned, unchanged.
    EXPECT_EQ(copy(), VX_DBMS_ERROR);
    db_mvtable_set_step_hook(nullptr);
    EXPECT_EQ(exec(contents_sql(kT1)), before) << "the first statement's copy rolled back";
    // The second failure comes from the server itself. Row 1 and row 3 both need a mark, so the
    // INSERT trigger on the deletes table is certain to fire.
    fail_on(kT1.d(), "INSERT");
    EXPECT_NE(copy(), 0);
    EXPECT_NE(error().find("injected"), std::string::npos) << error();
    EXPECT_EQ(exec(contents_sql(kT1)), before);
    exec("DROP TRIGGER fail ON " + kT1.d());
    // The same call on the same context must now succeed. PostgreSQL refuses further commands in
    // an aborted transaction, so this shows that the failed copy ended its own.
    EXPECT_EQ(copy(), 0) << "the connection works on: " << error();

    const REGISTRATION r = registration_of(kT1);
    EXPECT_EQ(DB_registered_table_copy_changes(ctx(), &r, 20, nullptr, "0"), VX_INVALID_POINTER);
    // A copy of the good registration with only the table name spoiled, so the returned code can
    // come from nothing but that name.
    REGISTRATION bad = r;
    std::snprintf(bad.table_name, sizeof bad.table_name, "x; DROP TABLE y");
    EXPECT_EQ(DB_registered_table_copy_changes(ctx(), &bad, 20, "9", "0,5"),
              VX_INVALID_IDENTIFIER);
}

/* A LONG RAW column is a bytea here: the fold into the base and the copy of changes carry the
 * whole value, far past the 60,000 bytes the Part's in-line form kept. */
TEST_F(OraFold, BinaryValuesTravelWholeThroughTheFoldAndTheCopy)
{
    // These tables are not in kTables, so SetUp does not clean them. They are dropped before use,
    // in case an earlier run stopped halfway, and again at the end.
    exec("DROP TABLE IF EXISTS mvfold_own.blobs, mvfold_own.a16, mvfold_own.d16, "
         "mvfold_own.e16;"
         "CREATE TABLE mvfold_own.blobs (objectid integer NOT NULL, data bytea);"
         "CREATE TABLE mvfold_own.a16 (objectid integer NOT NULL, data bytea, zyl_state_id "
         "integer NOT NULL);"
         "CREATE TABLE mvfold_own.d16 (zyl_state_id integer NOT NULL, zyl_deletes_row_id "
         "integer NOT NULL, deleted_at integer NOT NULL);"
         "CREATE TABLE mvfold_own.e16 (zyl_state_id integer NOT NULL, zyl_row_id integer NOT "
         "NULL, equivalence_state_id integer NOT NULL);"
         "INSERT INTO mvfold_own.blobs VALUES (1, decode(repeat('00ff', 100), 'hex'));"
         /* state 2 replaced row 1 by 300,000 bytes; state 9 (a branch) writes row 2 */
         "INSERT INTO mvfold_own.a16 SELECT 1, string_agg(decode(lpad(to_hex(g % 256), 2, '0'), "
         "'hex'), ''::bytea), 2 FROM generate_series(1, 300000) g;"
         "INSERT INTO mvfold_own.a16 SELECT 2, string_agg(decode(lpad(to_hex(g % 251), 2, "
         "'0'), 'hex'), ''::bytea), 9 FROM generate_series(1, 200000) g;"
         "INSERT INTO mvfold_own.d16 VALUES (0, 1, 2)");
    // Length and MD5 stand in for the values, so a shortened or altered value shows without
    // fetching hundreds of kilobytes.
    const std::string sums = "SELECT string_agg(objectid || ':' || length(data) || ':' || "
                             "md5(data), ',' ORDER BY objectid) FROM ";
    // Taken before the calls, because the fold moves the row of state 2 out of the adds table. The
    // part before the bar belongs to state 2 and the part after it to state 9.
    const std::string adds_before =
        exec(sums + "mvfold_own.a16 WHERE zyl_state_id = 2") + "|" +
        exec(sums + "mvfold_own.a16 WHERE zyl_state_id = 9");
    const Table blobs{16, "blobs", false};
    const REGISTRATION r = registration_of(blobs);
    ASSERT_EQ(DB_trans_hold_commits(ctx()), 0);
    int rc = DB_trans_begin_repeatable_read(ctx());
    if (rc == 0)
        rc = DB_registered_table_copy_changes(ctx(), &r, 20, "9", "0,2");
    ASSERT_EQ(DB_trans_end_held(ctx(), rc == 0 ? 1 : 0), 0);
    ASSERT_EQ(rc, 0) << error();
    EXPECT_EQ(exec(sums + "mvfold_own.a16 WHERE zyl_state_id = 20"),
              adds_before.substr(adds_before.find('|') + 1));
    // The base ends with row 1 alone, now 300,000 bytes long. Row 2 was written only by states 9
    // and 20, neither of which is folded, so it must not appear there.
    ASSERT_EQ(DB_registered_table_make_state_base(ctx(), &r, 2, 0, "0,2", "0"), 0) << error();
    EXPECT_EQ(exec(sums + "mvfold_own.blobs"), adds_before.substr(0, adds_before.find('|')));
    exec("DROP TABLE mvfold_own.blobs, mvfold_own.a16, mvfold_own.d16, mvfold_own.e16");
}

/* ---- all or nothing ---- */

TEST_F(OraFold, AHeldFoldOfThreeTablesWhoseSecondFailsChangesNothing)
{
    // In each table state 2 updates row 1, and state 4 inserts row 3 and deletes row 2. Folding
    // state 4 thus has rows to insert and rows to delete in the base.
    for (int i = 0; i < 3; ++i)
        exec("INSERT INTO " + kTables[i].business() + " VALUES (1, 10), (2, 20);"
             "INSERT INTO " + kTables[i].a() + " VALUES (1, 11, 2), (3, 30, 4);"
             "INSERT INTO " + kTables[i].d() + " VALUES (0, 1, 2), (0, 2, 4)");
    fail_on(kTables[1].business(), "INSERT");
    std::vector<std::string> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(exec(contents_sql(kTables[i])));
    ASSERT_EQ(DB_trans_hold_commits(ctx()), 0);
    int rc = 0;
    for (int i = 0; i < 3 && rc == 0; ++i) {
        const REGISTRATION r = registration_of(kTables[i]);
        rc = DB_registered_table_make_state_base(ctx(), &r, 4, 0, "0,2,4", "0,2");
        // Only the first table may succeed. The loop ends at the second, so the third is never
        // called, and the comparison below covers one table done, one broken off and one
        // untouched.
        EXPECT_EQ(rc == 0, i == 0) << i;
    }
    EXPECT_NE(rc, 0);
    EXPECT_NE(error().find("injected"), std::string::npos) << error();
    // The fold of the first table was complete but not yet committed; ending the held transaction
    // with 0 must take it back too.
    ASSERT_EQ(DB_trans_end_held(ctx(), 0), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exec(contents_sql(kTables[i])), before[i]) << i;
    const REGISTRATION r = registration_of(kTables[0]);
    EXPECT_EQ(DB_registered_table_remove_state(ctx(), &r, 4), 0) << "the connection works on";
}

TEST_F(OraFold, AFoldOrRemovalAloneThatFailsRollsItselfBack)
{
    const Table& t = kTables[1];
    // Row 5 belongs to state 6, a side branch that the trim removes. The mark says that state 4
    // deleted the version of row 1 written by state 2; it gives the DELETE trigger a row to fire
    // on.
    exec("INSERT INTO " + t.a() + " VALUES (1, 11, 2), (3, 30, 4), (5, 50, 6);"
         "INSERT INTO " + t.d() + " VALUES (2, 1, 4)");
    fail_on(t.d(), "DELETE");
    const std::string before = exec(contents_sql(t));
    const REGISTRATION r = registration_of(t);
    // No commits are held here, so each of the three calls has to roll back its own work; the
    // outer transaction of the previous test is missing.
    EXPECT_NE(DB_registered_table_trim_states(ctx(), &r, 4, 2, "2,4", "2,6"), 0);
    EXPECT_EQ(exec(contents_sql(t)), before) << "the adds rows moved first are back";
    EXPECT_NE(DB_registered_table_remove_state(ctx(), &r, 4), 0);
    EXPECT_EQ(exec(contents_sql(t)), before);
    EXPECT_NE(DB_registered_table_make_state_base(ctx(), &r, 4, 0, "0,2,4", "0,2"), 0);
    EXPECT_EQ(exec(contents_sql(t)), before);
}

TEST_F(OraFold, RemovingAStateFromEveryTableTakesTheStateOrNothing)
{
    const std::string admin = kAdmin;
    states({{105, 0}, {104, 0}});
    std::string sql;
    for (int i = 0; i < 3; ++i)
        sql += "INSERT INTO " + kTables[i].a() + " VALUES (1, 11, 105), (3, 30, 104);"
               "INSERT INTO " + kTables[i].d() + " VALUES (0, 1, 105), (0, 2, 104);"
               "INSERT INTO " + admin + ".mvtables_modified VALUES (105, " +
               std::to_string(kTables[i].id) + "), (104, " + std::to_string(kTables[i].id) + ");";
    exec(sql);
    int32_t* pairs = nullptr;
    int32_t count = 0;
    ASSERT_EQ(DB_state_get_all_modified_mvtables(ctx(), &pairs, &count), 0) << error();
    ASSERT_EQ(count, 6);
    // count is the number of pairs, so the array holds twice as many integers: state, then
    // registration id. They come sorted by state and then by id, although 105 was inserted first.
    // The caller releases the array with free.
    EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 2 * count),
              (std::vector<int32_t>{104, 11, 104, 12, 104, 13, 105, 11, 105, 12, 105, 13}));
    std::free(pairs);
    fail_on(kTables[2].d(), "DELETE");
    // Three parts: the states from 100 up, the number of their lineage rows and the number of
    // modified-table entries. After 105 is gone they read 104|2|3.
    const std::string tree = "SELECT (SELECT string_agg(state_id::text, ',' ORDER BY state_id) "
                             "FROM " + admin + ".states WHERE state_id >= 100) || '|' || (SELECT "
                             "count(*) FROM " + admin + ".state_lineages WHERE state_id >= 100) "
                             "|| '|' || (SELECT count(*) FROM " + admin + ".mvtables_modified)";
    auto everything = [&] {
        std::string all = exec(tree);
        for (int i = 0; i < 3; ++i)
            all += "|" + exec(contents_sql(kTables[i]));
        return all + "|" + exec(contents_sql(kLayer));
    };
    const std::string before = everything();
    // The table with the trigger stands last, and a layer without any rows stands in between, so a
    // registration with nothing to remove must not disturb the rest.
    const REGISTRATION regs[] = {registration_of(kTables[0]), registration_of(kLayer),
                                 registration_of(kTables[1]), registration_of(kTables[2])};
    const int32_t state = 105;
    EXPECT_NE(DB_registered_tables_remove_states(ctx(), regs, 4, &state, 1), 0);
    EXPECT_NE(error().find("injected"), std::string::npos) << error();
    EXPECT_EQ(everything(), before);
    exec("DROP TRIGGER fail ON " + kTables[2].d());
    ASSERT_EQ(DB_registered_tables_remove_states(ctx(), regs, 4, &state, 1), 0) << error();
    EXPECT_EQ(exec(tree), "104|2|3");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(exec("SELECT string_agg(objectid || '@' || zyl_state_id, ',') FROM " +
                       kTables[i].a()),
                  "3@104");
        EXPECT_EQ(exec("SELECT string_agg(zyl_deletes_row_id || '@' || deleted_at, ',') FROM " +
                       kTables[i].d()),
                  "2@104");
    }
    EXPECT_EQ(DB_registered_tables_remove_states(ctx(), regs, 4, nullptr, 1), VX_INVALID_POINTER);
}

/* ---- shapes ---- */

TEST_F(OraFold, RemovingALayersStateDeletesOnlyTheShapesNoRowHolds)
{
    // The layer's adds rows read objectid, v, shape, state. Shape 1 is held by the base row and by
    // state 5, 2 by state 5 alone, 3 by states 5 and 6, and 4 by state 6 alone, which covers each
    // way a shape can be shared.
    exec("INSERT INTO mvfold_own.f61 SELECT g FROM generate_series(1, 4) g;"
         "INSERT INTO mvfold_own.s61 SELECT g FROM generate_series(1, 4) g;"
         "INSERT INTO " + kLayer.business() + " VALUES (1, 10, 1);"
         "INSERT INTO " + kLayer.a() + " VALUES (1, 11, 1, 5), (2, 20, 2, 5), (3, 30, 3, 5), "
         "(3, 31, 3, 6), (4, 40, 4, 6)");
    const REGISTRATION r = registration_of(kLayer);
    ASSERT_EQ(DB_registered_table_remove_state(ctx(), &r, 5), 0) << error();
    /* 1 is the business row's, 3 is still state 6's; 2 is nobody's */
    EXPECT_EQ(rows_of(look_.get(), "SELECT fid::text FROM mvfold_own.f61"), "1,3,4");
    EXPECT_EQ(rows_of(look_.get(), "SELECT sp_fid::text FROM mvfold_own.s61"), "1,3,4");
    // The rows of state 6 move into the base with their shape ids, so shapes 3 and 4 change their
    // holder but must not be deleted.
    ASSERT_EQ(DB_registered_table_make_state_base(ctx(), &r, 6, 0, "0,6", "0"), 0) << error();
    EXPECT_EQ(rows_of(look_.get(), "SELECT fid::text FROM mvfold_own.f61"), "1,3,4");
    EXPECT_EQ(rows_of(look_.get(), "SELECT objectid || ':' || v || ':' || shape FROM " +
                                       kLayer.business()),
              "1:10:1,3:31:3,4:40:4");
}

/* ---- rows of an id list ---- */

class OraIdListRows : public OraFold {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OraFold::SetUp());
        // In lower case, as the name is put unquoted into the SQL, where PostgreSQL folds names to
        // lower case. The logfile tables are looked for in the schema of this name.
        user_ = exec("SELECT lower(current_user)");
        exec("CREATE SCHEMA IF NOT EXISTS " + user_);
        // Creates the system tables only when the check returns nonzero; they have to be there
        // before DB_log_init.
        if (DB_log_system_tables_exist(ctx()) != 0) {
            ASSERT_EQ(DB_log_system_tables_create(ctx()), 0) << error();
        }
        ASSERT_EQ(DB_log_init(ctx()), 0) << error();
        /* base 1..6; state 5 updated 1, deleted 2, inserted 8; state 7 updated 1 and 3 */
        exec("INSERT INTO " + kT1.business() + " SELECT g, g FROM generate_series(1, 6) g;"
             "INSERT INTO " + kT1.a() + " VALUES (1, 51, 5), (8, 58, 5), (1, 71, 7), (3, 73, 7);"
             "INSERT INTO " + kT1.d() + " VALUES (0, 1, 5), (0, 2, 5), (0, 1, 7), (0, 3, 7)");
    }
    void TearDown() override
    {
        // The context is null when the base SetUp stopped before opening it. The log is ended
        // first, because OraFold::TearDown closes the context.
        if (ctx_ != nullptr)
            DB_log_end(ctx());
        OraFold::TearDown();
    }
    /* The logfiles and logfile ids the user's tables hold: "logfiles/ids". */
    std::string logfiles()
    {
        return exec("SELECT (SELECT count(*) FROM " + user_ + ".zyl_logfiles) || '/' || (SELECT "
                    "count(*) FROM " + user_ + ".zyl_logfile_data)");
    }
    // Works for states directly under the base, as 5 and 7 are here; the lineage is just 0 and the
    // state.
    std::string seen(int32_t state) { return exec(view_sql(kT1, {0, state})); }

    std::string user_;
};

TEST_F(OraIdListRows, RowsCopiedRestoredAndEquivalencedBetweenStates)
{
    const REGISTRATION r = registration_of(kT1);
    const int32_t ids[] = {1, 2, 3, 8};
    ASSERT_EQ(DB_registered_table_copy_state_rows(ctx(), &r, 5, "0,5", 7, "0,7", ids, 4), 0)
        << error();
    // State 5 sees row 3 as the base has it, so the 73 of state 7 gives way to 3:3, while row 8
    // arrives as a new row.
    EXPECT_EQ(seen(7), "1:51 2:2 3:3 4:4 5:5 6:6 8:58")
        << "the ids state 5 sees, as it sees them; 2, which it does not, stays";
    EXPECT_EQ(seen(5), "1:51 3:3 4:4 5:5 6:6 8:58");
    EXPECT_EQ(logfiles(), "0/0") << "the working logfiles are gone";
    const int32_t restored[] = {1, 8};
    // State 7 has the base as its parent. Row 1 goes back to 1:1, and row 8, which the base does
    // not have, disappears. Row 3 is not in the list and keeps its copied version.
    ASSERT_EQ(DB_registered_table_restore_rows(ctx(), &r, 7, restored, 2), 0) << error();
    EXPECT_EQ(seen(7), "1:1 2:2 3:3 4:4 5:5 6:6") << "1 and 8 as the parent has them";

    setenv("ZYLEQUIVS", "1", 1);
    const int32_t one[] = {3};
    ASSERT_EQ(DB_registered_table_equivalence_rows(ctx(), &r, 5, "0,5", 7, "0,7", one, 1, 1), 0)
        << error();
    // Each record names the state that wrote the version, not the state asked about: state 5 sees
    // row 3 from the base, so its side is stored as 0/3/7, while state 7 has its own version and
    // gives 7/3/5.
    EXPECT_EQ(exec("SELECT string_agg(zyl_state_id || '/' || zyl_row_id || '/' || "
                   "equivalence_state_id, ',' ORDER BY 1) FROM " + kT1.e()),
              "0/3/7,7/3/5");
    // Takes the same arguments as the call above and must remove the records of both directions.
    ASSERT_EQ(DB_registered_table_unequivalence_rows(ctx(), &r, 5, "0,5", 7, "0,7", one, 1, 1),
              0)
        << error();
    EXPECT_EQ(exec("SELECT count(*) FROM " + kT1.e()), "0");
    EXPECT_EQ(logfiles(), "0/0");
    EXPECT_EQ(DB_registered_table_restore_rows(ctx(), &r, 7, nullptr, 2), VX_INVALID_POINTER);
}

TEST_F(OraIdListRows, ARowOperationThatFailsRollsItsOwnWorkBack)
{
    const REGISTRATION r = registration_of(kT1);
    const int32_t ids[] = {1, 3, 8};
    const std::string before = exec(contents_sql(kT1));
    struct Case {
        const char* what;
        const char* table; /* "a" or "d": where the trigger fails */
        const char* event;
        // The two operations take different arguments, so each case wraps its call in a lambda.
        // They capture r and ids by reference and must not outlive this test.
        std::function<int()> call;
    };
    const Case cases[] = {
        {"a copy whose adds rows fail", "a", "INSERT",
         [&] { return DB_registered_table_copy_state_rows(ctx(), &r, 5, "0,5", 7, "0,7", ids, 3); }},
        {"a restore whose deletes rows fail, after its adds rows went", "d", "DELETE",
         [&] { return DB_registered_table_restore_rows(ctx(), &r, 7, ids, 3); }},
    };
    for (const Case& c : cases) {
        // Both events are sure to meet a row: the copy writes adds rows for state 7, and the
        // restore has the marks on rows 1 and 3 to delete.
        fail_on(c.table[0] == 'a' ? kT1.a() : kT1.d(), c.event);
        EXPECT_NE(c.call(), 0) << c.what;
        EXPECT_NE(error().find("injected"), std::string::npos) << c.what << ": " << error();
        // Dropping the trigger needs a strong lock on the table, so this statement would wait if
        // the failed operation had left its transaction open.
        exec("DROP TRIGGER fail ON " + (c.table[0] == 'a' ? kT1.a() : kT1.d()));
        EXPECT_EQ(exec(contents_sql(kT1)), before) << c.what;
        EXPECT_EQ(logfiles(), "0/0") << c.what;
    }
    // Within a user transaction the restore succeeds but does not commit. If it did, the rollback
    // could not bring back the contents compared below.
    ASSERT_EQ(DB_trans_user_start(ctx()), 0);
    EXPECT_EQ(DB_registered_table_restore_rows(ctx(), &r, 7, ids, 3), 0) << error();
    EXPECT_EQ(DB_trans_user_rollback(ctx()), 0);
    EXPECT_EQ(exec(contents_sql(kT1)), before) << "inside a user transaction the user decides";
}

} // namespace
