/*
 * tests/client/clstate_merge_e2e_test.cpp
 *    The state merge from a client program, on both roads, against the instance cln_merge:
 *    editors A and B edit one versioned table (or two) in child states of one closed state R,
 *    A's state is closed and B's branch is merged into a new child of it.
 *
 *    the rule by kind:  update against update gives B's; B's delete removes A's update; B's
 *                       update of a row A deleted brings it back; inserts of both sides show;
 *                       rows B left alone show as A left them; R, A and B are unchanged; the
 *                       table is marked modified in the merged state; A's version moves onto
 *                       it; compress then shrinks the tree to the versions' states (A's folds
 *                       into the merged state) and every version shows what it showed; the
 *                       same with ZYLEQUIVS set, which records each copy both ways
 *    a layer:           the same kinds on a point layer's versioned table: reads with a box
 *                       filter at each state equal the model, and the multiversioned tables'
 *                       invariants hold (every test ends checking them): no shape orphaned;
 *                       rows restored take along only the shapes no version holds any more,
 *                       a row copied reads with its shape
 *    a branch deeper:   B's edits in two states (B1 closed, B2 its child) are merged as one
 *    width:             a table of 256 business columns, one added after versioning began:
 *                       every column of B's version arrives, by the merge and by the copy of
 *                       state rows
 *    failures:          a copy that fails on the second of two tables (a trigger raises):
 *                       no merged state, every versioning table as it was
 *    bad input:         the same state twice -185, a negative id -181 (nothing sent: on a
 *                       connection whose zylwork was killed, where a merge sent gives -10); an open
 *                       parent -176 and no merged state; a missing state -172; inside a user
 *                       transaction -68; a user without delete on a changed table -25, no
 *                       merged state
 *    concurrency:       B's editor commits an update and a delete between the copy's first and
 *                       second statements (the merge waits in a trigger): the merged state holds
 *                       each whole or not at all
 *    durability:        a zylwork killed (SIGKILL) in the middle of a merge leaves no merged
 *                       state (port road)
 *    rows between states, through a stream whose state is C and difference state D:
 *      copy:            the listed rows become in C what D shows (an update, a row D left as
 *                       the base); rows not listed, or that D does not see (deleted), stay; the
 *                       table is marked modified in C; D is unchanged
 *      restore:         C's own edits of the listed rows go, the rows show as C's ancestors
 *                       left them; a row C never changed stays as it is
 *      equivalences:    with ZYLEQUIVS set, added for D's versions towards C (and back with
 *                       the inverse switch) and removed again; without it nothing is written
 *      refusals:        no difference state -187, a table that is not multiversioned -178
 */
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "client/clstream.h"
#include "tests/client/client_e2e_fixture.h"
#include "tests/client/clmv_e2e_fixture.h"
#include "tests/client/clmv_invariants.h"
#include "vx.h"

namespace {

using cltest::query_int;
using cltest::query_text;
using Rows = std::map<int32_t, int32_t>;

struct MergeSuite {
    static constexpr const char* kSchema = "cln_merge";
};

using cltest::message;
using cltest::user_schema;

Rows fetch_rows(VX_STREAM s)
{
    return cltest::mv_fetch_rows(s);
}

/* A state record freed at the end of its scope. */
struct State {
    State() { EXPECT_EQ(VX_stateinfo_create(&p), 0); }
    ~State() { VX_stateinfo_free(p); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    int32_t id() const
    {
        int32_t id = -1;
        VX_stateinfo_get_id(p, &id);
        return id;
    }
    VX_STATEINFO p = nullptr;
};

/* Waits, at most 30 s, until probe answers true. */
template <class Probe>
bool wait_for(Probe probe)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (probe())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

/* A session of the test login on the cluster, to hold locks and commit edits of its own. */
struct Session {
    Session() : c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()))
    {
        EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    }
    void run(const std::string& sql)
    {
        zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
        EXPECT_TRUE(PQresultStatus(r.get()) == PGRES_COMMAND_OK ||
                    PQresultStatus(r.get()) == PGRES_TUPLES_OK)
            << PQerrorMessage(c.get()) << sql;
    }
    zyltest::PgConn c;
};

using BetweenStates = cltest::StateStream;

constexpr int32_t kGate = 51124; /* the advisory lock a merge waits on in the gate trigger */

class StateMergeE2e : public cltest::RoadSuite<MergeSuite> {
protected:
    void SetUp() override
    {
        RoadSuite::SetUp();
        prefix_ = GetParam() == "direct" ? "mrg_d_" : "mrg_p_";
        table_ = prefix_ + "t1";
        id_ = make_table(table_, 20);
        root_ = new_state(0, true);
        a_ = new_state(root_, false);
        b_ = new_state(root_, false);
    }
    void TearDown() override
    {
        EXPECT_EQ(cltest::mv_invariant_breaks(MergeSuite::kSchema), "");
        if (std::getenv("ZYLEQUIVS") != nullptr) {
            /* a test that stopped early: the equivalence tables go by hand */
            for (const std::string& t : tables_)
                svre2e::run_sql("DROP TABLE IF EXISTS " + user_schema() + ".e" +
                                std::to_string(registration_id(t)));
            keep_equivalences(false);
        }
        for (const std::string& t : tables_)
            drop_table(t);
    }

    /* ZYLEQUIVS set or unset for the servers: the port road's zylport (and this test's
     * connection) start again in the new environment. */
    void keep_equivalences(bool on)
    {
        if (on)
            setenv("ZYLEQUIVS", "1", 1);
        else
            unsetenv("ZYLEQUIVS");
        if (GetParam() != "port")
            return;
        roads_->restart_port();
        VX_connection_free(c_.c);
        c_.c = nullptr;
        ASSERT_EQ(roads_->open(GetParam(), &c_.c), 0);
    }

    /* A registered, multiversioned table of rows 1..rows (val = objectid): its id. */
    int32_t make_table(const std::string& table, int32_t rows,
                       const std::string& more_columns = "")
    {
        drop_table(table);
        const std::string t = user_schema() + "." + table;
        svre2e::run_sql("CREATE TABLE " + t + " (objectid integer NOT NULL, val integer" +
                        more_columns + "); INSERT INTO " + t +
                        " (objectid, val) SELECT g, g FROM generate_series(1, " +
                        std::to_string(rows) + ") g");
        tables_.push_back(table);
        return versioned_registration(table, false);
    }
    /* The table registered (or, registered already, altered) with system row ids in
     * objectid and multiversioned: its registration id. */
    int32_t versioned_registration(const std::string& table, bool registered)
    {
        return cltest::mv_register(c_.c, table, registered);
    }
    int32_t registration_id(const std::string& table) const
    {
        VX_REGINFO r = nullptr;
        int32_t id = 0;
        if (VX_reginfo_create(&r) == 0 && VX_registration_get_info(c_.c, table.c_str(), r) == 0)
            id = r->registration_id;
        VX_reginfo_free(r);
        return id;
    }
    void drop_table(const std::string& table)
    {
        cltest::mv_versioning_off(c_.c, table);
        VX_layer_delete(c_.c, table.c_str(), "shape"); /* a layer's table: its layer first */
        VX_registration_delete(c_.c, table.c_str());
        svre2e::run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + table + " CASCADE");
    }

    int32_t new_state(int32_t parent, bool closed)
    {
        return cltest::mv_new_state(c_.c, parent, closed);
    }

    /* An edit in state through a stream: an update of row id to val, a delete (val < 0) or,
     * for id 0, an insert of val; the row id inserted, or the code negated. */
    int32_t edit(VX_CONNECTION c, int32_t state, int32_t id, int32_t val,
                 const std::string& table = "")
    {
        const std::string t = table.empty() ? table_ : table;
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c, &s), 0);
        EXPECT_EQ(VX_stream_set_state(s, state, -1, 0), 0) << message(s);
        const char* columns[] = {"val"};
        int32_t rc = 0, inserted = id;
        if (id == 0) {
            rc = VX_stream_insert_table(s, t.c_str(), 1, columns);
            if (rc == 0 && (rc = VX_stream_set_integer(s, 1, &val)) == 0 &&
                (rc = VX_stream_execute(s)) == 0)
                rc = VX_stream_last_inserted_row_id(s, &inserted);
        } else if (val < 0) {
            rc = VX_stream_delete_row(s, t.c_str(), id);
        } else {
            rc = VX_stream_set_row(s, t.c_str(), id, 1, columns);
            if (rc == 0 && (rc = VX_stream_set_integer(s, 1, &val)) == 0)
                rc = VX_stream_execute(s);
        }
        EXPECT_EQ(rc, 0) << message(s);
        VX_stream_free(s);
        return rc == 0 ? inserted : -rc;
    }
    int32_t edit(int32_t state, int32_t id, int32_t val) { return edit(c_.c, state, id, val); }

    /* id -> val of the rows a stream reads at state, under where (null: all). */
    Rows read(int32_t state, const char* where = nullptr, const std::string& table = "")
    {
        return cltest::mv_read(c_.c, table.empty() ? table_ : table, state, where);
    }

    static Rows base_rows(int32_t n = 20) { return cltest::mv_base_rows(n); }

    int32_t merge(int32_t parent, int32_t changes, int32_t* merged = nullptr,
                  VX_CONNECTION c = nullptr)
    {
        State m;
        const int32_t rc = VX_state_merge(c != nullptr ? c : c_.c, parent, changes, m.p);
        if (merged != nullptr)
            *merged = rc == 0 ? m.id() : -1;
        return rc;
    }

    std::string versioning(int32_t id) const
    {
        const std::string n = std::to_string(id), s = user_schema();
        return "(SELECT md5(string_agg(x, ';' ORDER BY x)) FROM (SELECT CAST(a AS text) x FROM " +
               s + ".a" + n + " a UNION ALL SELECT CAST(d AS text) FROM " + s + ".d" + n +
               " d) t)";
    }
    /* The states, the versioning tables of every table and the marks, as one text. */
    std::string snapshot() const
    {
        std::string sql = "SELECT (SELECT string_agg(CAST(state_id AS text), ',' ORDER BY "
                          "state_id) FROM cln_merge." + cltest::admin_prefix() + "states) || ':' || (SELECT count(*) FROM "
                          "cln_merge." + cltest::admin_prefix() + "mvtables_modified)";
        for (const std::string& t : tables_)
            sql += " || ':' || " + versioning(registration_id(t));
        return query_text(sql);
    }
    int32_t state_count() const { return query_int("SELECT count(*) FROM cln_merge." + cltest::admin_prefix() + "states"); }

    /* The edits of A and B over rows 1 to 5, and each side's insert; the model of the merge. */
    Rows conflicting_edits()
    {
        EXPECT_GT(edit(a_, 1, 101), 0);
        EXPECT_GT(edit(a_, 2, 102), 0);
        EXPECT_GT(edit(a_, 3, -1), 0);
        EXPECT_GT(edit(a_, 5, 105), 0);
        const int32_t a_insert = edit(a_, 0, 1000);
        EXPECT_GT(edit(b_, 1, 201), 0); /* update against update */
        EXPECT_GT(edit(b_, 2, -1), 0);  /* delete against update */
        EXPECT_GT(edit(b_, 3, 203), 0); /* update against delete */
        EXPECT_GT(edit(b_, 4, 204), 0); /* B alone */
        const int32_t b_insert = edit(b_, 0, 2000);
        Rows merged = base_rows();
        merged[1] = 201;
        merged.erase(2);
        merged[3] = 203;
        merged[4] = 204;
        merged[5] = 105;
        merged[a_insert] = 1000;
        merged[b_insert] = 2000;
        return merged;
    }

    std::string prefix_, table_;
    std::vector<std::string> tables_;
    int32_t id_ = 0, root_ = 0, a_ = 0, b_ = 0;
};

TEST_P(StateMergeE2e, TheBranchWinsEveryConflictByKind)
{
    State sa;
    VX_VERSIONINFO v = nullptr, made = nullptr;
    ASSERT_EQ(VX_versioninfo_create(&v), 0);
    ASSERT_EQ(VX_versioninfo_create(&made), 0);
    ASSERT_EQ(VX_versioninfo_set_name(v, (prefix_ + "editor_a").c_str()), 0);
    ASSERT_EQ(VX_versioninfo_set_state_id(v, a_), 0);
    ASSERT_EQ(VX_version_create(c_.c, v, 1, made), 0);

    const Rows expected = conflicting_edits();
    const Rows in_a = read(a_), in_b = read(b_);
    ASSERT_EQ(VX_state_close(c_.c, a_), 0);
    int32_t merged = 0;
    ASSERT_EQ(merge(a_, b_, &merged), 0);
    EXPECT_EQ(read(merged), expected);
    EXPECT_EQ(read(merged, "val > 200 AND val < 1000"), (Rows{{1, 201}, {3, 203}, {4, 204}}))
        << "a filtered read at the merged state";
    EXPECT_EQ(read(a_), in_a);
    EXPECT_EQ(read(b_), in_b);
    EXPECT_EQ(read(root_), base_rows());

    State info;
    ASSERT_EQ(VX_state_get_info(c_.c, merged, info.p), 0);
    int32_t parent = -1;
    EXPECT_EQ(VX_stateinfo_get_parent(info.p, &parent), 0);
    EXPECT_EQ(parent, a_);
    EXPECT_EQ(VX_stateinfo_is_open(info.p), 1) << "the merged state starts open";
    EXPECT_EQ(query_int("SELECT count(*) FROM cln_merge." + cltest::admin_prefix() + "mvtables_modified WHERE state_id = " +
                        std::to_string(merged) + " AND registration_id = " + std::to_string(id_)),
              1);

    /* the reconcile: A's version moves onto the merged state and shows it */
    ASSERT_EQ(VX_version_change_state(c_.c, made, merged), 0);
    ASSERT_EQ(VX_version_get_info(c_.c, (prefix_ + "editor_a").c_str(), made), 0);
    int32_t moved = -1;
    EXPECT_EQ(VX_versioninfo_get_state_id(made, &moved), 0);
    EXPECT_EQ(moved, merged);

    /* compress shrinks the tree to the versions' states and the branch point between them:
     * A's state folds into the merged state; each version shows what it showed */
    ASSERT_EQ(VX_versioninfo_set_name(v, (prefix_ + "editor_b").c_str()), 0);
    ASSERT_EQ(VX_versioninfo_set_state_id(v, b_), 0);
    ASSERT_EQ(VX_version_create(c_.c, v, 1, made), 0);
    const auto state_of = [&](const char* editor) {
        int32_t at = -1;
        EXPECT_EQ(VX_version_get_info(c_.c, (prefix_ + editor).c_str(), made), 0);
        EXPECT_EQ(VX_versioninfo_get_state_id(made, &at), 0);
        return at;
    };
    const Rows shown_a = read(state_of("editor_a")), shown_b = read(state_of("editor_b"));
    ASSERT_EQ(VX_state_compress_tree(c_.c), 0);
    const auto stays = [&](int32_t id) {
        return query_int("SELECT count(*) FROM cln_merge." + cltest::admin_prefix() + "states WHERE state_id = " +
                         std::to_string(id)) == 1;
    };
    EXPECT_FALSE(stays(a_)) << "A's state reaches no version but through the merged state";
    EXPECT_TRUE(stays(root_) && stays(b_) && stays(merged));
    EXPECT_EQ(state_of("editor_a"), merged);
    EXPECT_EQ(read(state_of("editor_a")), shown_a);
    EXPECT_EQ(read(state_of("editor_b")), shown_b);
    EXPECT_EQ(read(merged, "val > 200 AND val < 1000"), (Rows{{1, 201}, {3, 203}, {4, 204}}));
    for (const char* editor : {"editor_a", "editor_b"})
        EXPECT_EQ(VX_version_delete(c_.c, (prefix_ + editor).c_str()), 0);
    VX_versioninfo_free(v);
    VX_versioninfo_free(made);
}

TEST_P(StateMergeE2e, WithEquivalencesEachCopyIsRecordedBothWays)
{
    keep_equivalences(true);
    const std::string table = prefix_ + "eq";
    const int32_t id = make_table(table, 5);
    ASSERT_EQ(query_int("SELECT count(*) FROM pg_tables WHERE tablename = 'e" +
                        std::to_string(id) + "'"),
              1);
    ASSERT_GT(edit(c_.c, a_, 1, 11, table), 0);
    ASSERT_GT(edit(c_.c, b_, 1, 21, table), 0);
    ASSERT_GT(edit(c_.c, b_, 2, 22, table), 0);
    ASSERT_EQ(VX_state_close(c_.c, a_), 0);
    int32_t merged = 0;
    ASSERT_EQ(merge(a_, b_, &merged), 0);
    EXPECT_EQ(read(merged, nullptr, table), (Rows{{1, 21}, {2, 22}, {3, 3}, {4, 4}, {5, 5}}));
    const std::string e = user_schema() + ".e" + std::to_string(id);
    const auto rows_of = [&](int32_t state, int32_t equivalent) {
        return query_text("SELECT string_agg(CAST(zyl_row_id AS text), ',' ORDER BY zyl_row_id) "
                          "FROM " + e + " WHERE zyl_state_id = " + std::to_string(state) +
                          " AND equivalence_state_id = " + std::to_string(equivalent));
    };
    EXPECT_EQ(rows_of(merged, b_), "1,2") << "each copy is its source's equivalent";
    EXPECT_EQ(rows_of(b_, merged), "1,2") << "and the other way";
    drop_table(table); /* its equivalence table goes while ZYLEQUIVS is set */
    tables_.pop_back();
    keep_equivalences(false);
}

TEST_P(StateMergeE2e, ABranchOfTwoStatesIsMergedAsOne)
{
    ASSERT_GT(edit(a_, 1, 101), 0);
    ASSERT_GT(edit(b_, 1, 201), 0);
    ASSERT_GT(edit(b_, 2, 202), 0);
    ASSERT_EQ(VX_state_close(c_.c, b_), 0);
    const int32_t b2 = new_state(b_, false);
    ASSERT_GT(edit(b2, 2, 302), 0); /* B's own version replaced within the branch */
    ASSERT_GT(edit(b2, 3, -1), 0);
    ASSERT_EQ(VX_state_close(c_.c, a_), 0);
    int32_t merged = 0;
    ASSERT_EQ(merge(a_, b2, &merged), 0);
    Rows expected = base_rows();
    expected[1] = 201;
    expected[2] = 302;
    expected.erase(3);
    EXPECT_EQ(read(merged), expected);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + ".a" + std::to_string(id_) +
                        " WHERE zyl_state_id = " + std::to_string(merged)),
              2)
        << "one copy per row: B1's replaced version stays behind";
}

TEST_P(StateMergeE2e, EveryColumnOfAWideTableArrives)
{
    std::string columns;
    for (int k = 1; k <= 253; ++k)
        columns += ", c" + std::to_string(k) + " integer";
    const std::string table = prefix_ + "wide";
    const int32_t id = make_table(table, 3, columns);
    VX_COLUMN_DEF late{};
    std::snprintf(late.column_name, sizeof late.column_name, "%s", "late");
    late.zyl_type = VX_INTEGER_TYPE;
    late.nulls_allowed = 1;
    late.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
    ASSERT_EQ(VX_table_add_column(c_.c, table.c_str(), &late), 0) << "after versioning began";
    ASSERT_EQ(query_int("SELECT count(*) FROM information_schema.columns WHERE table_name = 'a" +
                        std::to_string(id) + "'"),
              257)
        << "256 business columns, the last added later, and the state column";
    /* B's version: every column set by a versioned update, then the late column too */
    ASSERT_GT(edit(c_.c, b_, 2, 77, table), 0);
    svre2e::run_sql("UPDATE " + user_schema() + ".a" + std::to_string(id) +
                    " SET c1 = 1, c253 = 253, late = 999 WHERE objectid = 2 AND zyl_state_id = " +
                    std::to_string(b_));
    ASSERT_EQ(VX_state_close(c_.c, a_), 0);
    int32_t merged = 0;
    ASSERT_EQ(merge(a_, b_, &merged), 0);
    const auto columns_at = [&](int32_t state) {
        return query_text("SELECT val || ',' || c1 || ',' || c253 || ',' || late FROM " +
                          user_schema() + ".a" + std::to_string(id) +
                          " WHERE objectid = 2 AND zyl_state_id = " + std::to_string(state));
    };
    EXPECT_EQ(columns_at(merged), "77,1,253,999") << "the merge's copy";
    /* the copy of state rows: B's row 2 into a new child of the merged state's sibling */
    const int32_t target = new_state(a_, false);
    {
        BetweenStates between(c_.c, target, b_);
        const int32_t ids[] = {2};
        ASSERT_EQ(VX_stream_copy_state_rows(between.s, table.c_str(), ids, 1), 0)
            << message(between.s);
    }
    EXPECT_EQ(columns_at(target), "77,1,253,999") << "the copy of state rows";
}

TEST_P(StateMergeE2e, ACopyThatFailsLeavesNoMergedStateAndNothingChanged)
{
    const std::string second = prefix_ + "t2";
    const int32_t id2 = make_table(second, 5);
    conflicting_edits();
    ASSERT_GT(edit(c_.c, b_, 1, 301, second), 0);
    ASSERT_EQ(VX_state_close(c_.c, a_), 0);
    const std::string adds2 = user_schema() + ".a" + std::to_string(id2);
    svre2e::run_sql("CREATE FUNCTION " + user_schema() + "." + prefix_ +
                    "refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
                    "'refused by the test'; END $$; CREATE TRIGGER refuse BEFORE INSERT ON " +
                    adds2 + " FOR EACH ROW EXECUTE FUNCTION " + user_schema() + "." + prefix_ +
                    "refuse()");
    const std::string before = snapshot();
    EXPECT_NE(merge(a_, b_), 0);
    VX_ERROR e{};
    VX_connection_get_ext_error(c_.c, &e);
    EXPECT_EQ(snapshot(), before) << "no merged state, no copied row, no mark";
    EXPECT_NE((std::string(e.err_msg1) + e.err_msg2).find("refused by the test"),
              std::string::npos)
        << e.zyl_error << " " << e.err_msg1 << " / " << e.err_msg2;
    svre2e::run_sql("DROP FUNCTION " + user_schema() + "." + prefix_ + "refuse() CASCADE");
    int32_t merged = 0;
    ASSERT_EQ(merge(a_, b_, &merged), 0) << "the connection works on";
    EXPECT_EQ(read(merged, nullptr, second), (Rows{{1, 301}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}));
}

TEST_P(StateMergeE2e, BadInputIsRefusedWithNothingChanged)
{
    conflicting_edits();
    const std::string before = snapshot();
    EXPECT_EQ(merge(a_, a_), VX_SAME_STATE);
    EXPECT_EQ(merge(-1, b_), VX_INVALID_STATE_ID);
    EXPECT_EQ(merge(a_, -3), VX_INVALID_STATE_ID);
    EXPECT_EQ(merge(a_, b_), VX_PARENT_STATE_NOT_CLOSED) << "A is still open";
    EXPECT_EQ(merge(root_, 987654), VX_STATE_NOT_FOUND);
    EXPECT_EQ(merge(987654, b_), VX_STATE_NOT_FOUND);
    ASSERT_EQ(VX_state_close(c_.c, a_), 0);
    ASSERT_EQ(VX_connection_start_transaction(c_.c), 0);
    EXPECT_EQ(merge(a_, b_), VX_TRANS_IN_PROGRESS);
    ASSERT_EQ(VX_connection_rollback_transaction(c_.c), 0);
    ASSERT_EQ(VX_state_open(c_.c, a_), 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_P(StateMergeE2e, AUserWithoutDeleteOnAChangedTableMergesNothing)
{
    const std::string other = prefix_ + "other", password = "Merge-0ther-pw";
    svre2e::create_second_user(other, password);
    svre2e::run_sql("GRANT SELECT, INSERT, UPDATE ON " + user_schema() + "." + table_ + " TO " +
                    other);
    conflicting_edits();
    ASSERT_EQ(VX_state_close(c_.c, a_), 0);
    const int32_t states = state_count();
    {
        cltest::Connection theirs;
        ASSERT_EQ(roads_->open(GetParam(), &theirs.c, other, password), 0);
        EXPECT_EQ(merge(a_, b_, nullptr, theirs.c), VX_NO_PERMISSIONS);
    }
    EXPECT_EQ(state_count(), states) << "no merged state";
    svre2e::run_sql("REVOKE ALL ON " + user_schema() + "." + table_ + " FROM " + other);
    svre2e::drop_second_user(other);
}

TEST_P(StateMergeE2e, TheLocalChecksSendNothing)
{
    if (GetParam() == "direct")
        GTEST_SKIP() << "the server killed is a zylwork of the port road";
    const std::string servers = "SELECT coalesce(string_agg(substr(application_name, 5), ',' "
                                "ORDER BY application_name), '') FROM pg_stat_activity WHERE "
                                "datname = current_database() AND "
                                "application_name LIKE 'ZYL:%'";
    const std::string before = query_text(servers);
    cltest::Connection lonely;
    ASSERT_EQ(roads_->open(GetParam(), &lonely.c), 0);
    std::string pid;
    ASSERT_TRUE(wait_for([&] {
        const std::string all = query_text(servers);
        for (size_t at = 0, end = 0; end != std::string::npos; at = end + 1) {
            end = all.find(',', at);
            const std::string one = all.substr(at, end == std::string::npos ? end : end - at);
            if (!one.empty() && ("," + before + ",").find("," + one + ",") == std::string::npos)
                pid = one;
            if (end == std::string::npos)
                break;
        }
        return !pid.empty();
    }));
    ASSERT_EQ(kill(static_cast<pid_t>(std::stol(pid)), SIGKILL), 0);
    ASSERT_TRUE(wait_for([&] {
        return query_int("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                         "AND application_name = 'ZYL:" +
                         pid + "'") == 0;
    })) << "the server is gone";
    EXPECT_EQ(merge(a_, a_, nullptr, lonely.c), VX_SAME_STATE);
    EXPECT_EQ(merge(-1, b_, nullptr, lonely.c), VX_INVALID_STATE_ID);
    EXPECT_EQ(merge(a_, -2, nullptr, lonely.c), VX_INVALID_STATE_ID);
    EXPECT_EQ(merge(a_, b_, nullptr, lonely.c), VX_NETWORK_IO_ERROR)
        << "a merge sent finds its server gone";
}

TEST_P(StateMergeE2e, EditsCommittedDuringTheCopyArriveWholeOrNotAtAll)
{
    const Rows model = conflicting_edits();
    ASSERT_EQ(VX_state_close(c_.c, a_), 0);
    /* the merge's first copy statement (an insert of rows outside B) waits on the gate */
    const std::string adds = user_schema() + ".a" + std::to_string(id_);
    svre2e::run_sql("CREATE FUNCTION " + user_schema() + "." + prefix_ +
                    "gate() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF EXISTS (SELECT 1 "
                    "FROM n WHERE zyl_state_id <> " + std::to_string(b_) +
                    ") THEN PERFORM pg_advisory_xact_lock_shared(" + std::to_string(kGate) +
                    "); END IF; RETURN NULL; END $$; CREATE TRIGGER gate AFTER INSERT ON " +
                    adds + " REFERENCING NEW TABLE AS n FOR EACH STATEMENT EXECUTE FUNCTION " +
                    user_schema() + "." + prefix_ + "gate()");
    Session gate;
    gate.run("SELECT pg_advisory_lock(" + std::to_string(kGate) + ")");
    cltest::Connection merger, editor;
    ASSERT_EQ(roads_->open(GetParam(), &merger.c), 0);
    ASSERT_EQ(roads_->open(GetParam(), &editor.c), 0);
    auto merging = std::async(std::launch::async, [&] {
        int32_t merged = -1;
        const int32_t rc = merge(a_, b_, &merged, merger.c);
        return rc == 0 ? merged : -rc;
    });
    EXPECT_TRUE(wait_for([&] {
        return query_int(
                   "SELECT count(*) FROM pg_locks WHERE pid IN (SELECT pid FROM pg_stat_activity "
                   "WHERE datname = current_database()) AND locktype = 'advisory' AND objid = " +
                   std::to_string(kGate) + " AND NOT granted") == 1;
    })) << "the merge waits between its statements";
    EXPECT_GT(edit(editor.c, b_, 6, 606), 0) << "an update B had not made";
    EXPECT_GT(edit(editor.c, b_, 7, -1), 0) << "a delete B had not made";
    gate.run("SELECT pg_advisory_unlock(" + std::to_string(kGate) + ")");
    const int32_t merged = merging.get();
    svre2e::run_sql("DROP FUNCTION " + user_schema() + "." + prefix_ + "gate() CASCADE");
    ASSERT_GT(merged, 0) << "the merge's code " << -merged;
    const Rows at_merged = read(merged);
    ASSERT_EQ(at_merged.count(6), 1u) << "an update arrives with its version or not at all";
    EXPECT_TRUE(at_merged.at(6) == 6 || at_merged.at(6) == 606) << at_merged.at(6);
    if (at_merged.count(7) != 0) {
        EXPECT_EQ(at_merged.at(7), 7) << "a delete that did not arrive leaves the row as it was";
    }
    Rows rest = at_merged, expected = model;
    for (int32_t row : {6, 7}) {
        rest.erase(row);
        expected.erase(row);
    }
    EXPECT_EQ(rest, expected);
}

TEST_P(StateMergeE2e, AMergeKilledInTheMiddleLeavesNoMergedState)
{
    if (GetParam() == "direct")
        GTEST_SKIP() << "the killed server is a zylwork of the port road";
    conflicting_edits();
    ASSERT_EQ(VX_state_close(c_.c, a_), 0);
    const std::string adds = user_schema() + ".a" + std::to_string(id_);
    svre2e::run_sql("CREATE FUNCTION " + user_schema() + "." + prefix_ +
                    "hold() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM "
                    "pg_advisory_xact_lock_shared(" + std::to_string(kGate) +
                    "); RETURN NULL; END $$; CREATE TRIGGER hold AFTER INSERT ON " + adds +
                    " FOR EACH STATEMENT EXECUTE FUNCTION " + user_schema() + "." + prefix_ +
                    "hold()");
    const std::string before = snapshot();
    Session gate;
    gate.run("SELECT pg_advisory_lock(" + std::to_string(kGate) + ")");
    cltest::Connection merger;
    ASSERT_EQ(roads_->open(GetParam(), &merger.c), 0);
    auto merging = std::async(std::launch::async, [&] { return merge(a_, b_, nullptr, merger.c); });
    const std::string waiting =
        "SELECT substr(a.application_name, 5) FROM pg_locks l JOIN pg_stat_activity a ON "
        "a.pid = l.pid WHERE a.datname = current_database() AND l.locktype = 'advisory' AND "
        "l.objid = " +
        std::to_string(kGate) + " AND NOT l.granted";
    ASSERT_TRUE(wait_for([&] { return !query_text(waiting).empty(); }));
    const pid_t server = static_cast<pid_t>(std::stol(query_text(waiting)));
    ASSERT_EQ(kill(server, SIGKILL), 0);
    EXPECT_NE(merging.get(), 0) << "the client learns that its server is gone";
    /* the backend notices its lost client once the trigger lets it go on */
    gate.run("SELECT pg_advisory_unlock(" + std::to_string(kGate) + ")");
    EXPECT_TRUE(wait_for([&] {
        return query_int("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                         "AND application_name = 'ZYL:" +
                         std::to_string(server) + "'") == 0;
    }));
    svre2e::run_sql("DROP FUNCTION " + user_schema() + "." + prefix_ + "hold() CASCADE");
    EXPECT_EQ(snapshot(), before) << "no merged state, nothing copied";
}

/* ---- a layer ---- */

constexpr double kUnits = 1000.0; /* system units per coordinate unit of the test layer */

class StateMergeLayerE2e : public StateMergeE2e {
protected:
    /* A point layer's table of ten features (objectid = val = 1..10 at (objectid, objectid)),
     * registered with system row ids, then multiversioned: its registration id. */
    int32_t make_layer_table(const std::string& table)
    {
        drop_table(table);
        VX_COLUMN_DEF cols[2] = {};
        std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "%s", "objectid");
        cols[0].zyl_type = VX_INTEGER_TYPE;
        std::snprintf(cols[1].column_name, sizeof cols[1].column_name, "%s", "val");
        cols[1].zyl_type = VX_INTEGER_TYPE;
        cols[1].nulls_allowed = 1;
        EXPECT_EQ(VX_table_create(c_.c, table.c_str(), 2, cols, nullptr), 0);
        tables_.push_back(table);
        VX_COORDREF cr = nullptr;
        EXPECT_EQ(VX_coordref_create(&cr), 0);
        EXPECT_EQ(VX_coordref_set_xy(cr, 0, 0, kUnits), 0);
        VX_LAYERINFO layer = nullptr;
        EXPECT_EQ(VX_layerinfo_create(cr, &layer), 0);
        EXPECT_EQ(VX_layerinfo_set_spatial_column(layer, table.c_str(), "shape"), 0);
        EXPECT_EQ(VX_layerinfo_set_shape_types(layer, VX_EFLAG_POINT), 0);
        EXPECT_EQ(VX_layerinfo_set_grid_sizes(layer, 100, 0, 0), 0);
        EXPECT_EQ(VX_layer_create(c_.c, layer, 0, 0), 0);
        VX_layerinfo_free(layer);
        for (int32_t i = 1; i <= 10; ++i)
            EXPECT_EQ(insert_point(-1, table, i, cr), i);
        VX_coordref_free(cr);
        return versioned_registration(table, true);
    }

    /* A point at (at, at) of val `at` at state (-1: none, objectid `at` given): the row id,
     * or the code negated. */
    int32_t insert_point(int32_t state, const std::string& table, int32_t at, VX_COORDREF cr)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c_.c, &s), 0);
        if (state >= 0) {
            EXPECT_EQ(VX_stream_set_state(s, state, -1, 0), 0) << message(s);
        }
        const char* given[] = {"val", "shape", "objectid"};
        const int16_t count = state >= 0 ? 2 : 3;
        int32_t rc = VX_stream_insert_table(s, table.c_str(), count, given);
        VX_SHAPE shape = nullptr;
        const VX_POINT p{double(at), double(at)};
        int32_t id = at;
        if (rc == 0 && (rc = VX_shape_create(cr, &shape)) == 0 &&
            (rc = VX_shape_generate_point(1, &p, nullptr, nullptr, shape)) == 0 &&
            (rc = VX_stream_set_integer(s, 1, &at)) == 0 &&
            (rc = VX_stream_set_shape(s, 2, shape)) == 0 &&
            (count == 2 || (rc = VX_stream_set_integer(s, 3, &at)) == 0) &&
            (rc = VX_stream_execute(s)) == 0 && state >= 0)
            rc = VX_stream_last_inserted_row_id(s, &id);
        EXPECT_EQ(rc, 0) << message(s);
        VX_shape_free(shape);
        VX_stream_free(s);
        return rc == 0 ? id : -rc;
    }

    /* id -> val of the features a query at state reads inside the box (lo, lo) - (hi, hi). */
    Rows read_box(int32_t state, const std::string& table, double lo, double hi)
    {
        Rows out;
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c_.c, &s), 0);
        EXPECT_EQ(VX_stream_set_state(s, state, -1, 0), 0) << message(s);
        const char* columns[] = {"objectid", "val", "shape"};
        char name[160] = "";
        std::snprintf(name, sizeof name, "%s", table.c_str());
        char* tables[] = {name};
        const VX_SQL_CONSTRUCT construct{1, tables, nullptr};
        int32_t rc = VX_stream_query(s, 3, columns, &construct);
        EXPECT_EQ(rc, 0) << message(s);
        VX_SHAPE box = nullptr;
        if (rc == 0) {
            EXPECT_EQ(VX_shape_create(s->coordrefs[2], &box), 0);
            const VX_POINT ring[5] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}};
            EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, box), 0);
            VX_FILTER filter{};
            std::snprintf(filter.table, sizeof filter.table, "%s", table.c_str());
            std::snprintf(filter.column, sizeof filter.column, "%s", "shape");
            filter.filter_type = VX_SHAPE_FILTER;
            filter.filter.shape = box;
            filter.method = SM_ENVP;
            filter.truth = 1;
            EXPECT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &filter), 0) << message(s);
        }
        if (rc == 0)
            out = fetch_rows(s);
        VX_shape_free(box);
        VX_stream_free(s);
        return out;
    }
};

TEST_P(StateMergeLayerE2e, ALayersMergeFollowsTheRuleAndOrphansNoShape)
{
    const std::string table = prefix_ + "points";
    const int32_t id = make_layer_table(table);
    ASSERT_GT(id, 0);
    VX_COORDREF cr = nullptr;
    ASSERT_EQ(VX_coordref_create(&cr), 0);
    ASSERT_EQ(VX_coordref_set_xy(cr, 0, 0, kUnits), 0);
    ASSERT_GT(edit(c_.c, a_, 1, 101, table), 0); /* update against update */
    ASSERT_GT(edit(c_.c, a_, 2, 102, table), 0); /* update against delete */
    ASSERT_GT(edit(c_.c, a_, 3, -1, table), 0);  /* delete against update */
    const int32_t a_insert = insert_point(a_, table, 11, cr);
    ASSERT_GT(a_insert, 10);
    ASSERT_GT(edit(c_.c, b_, 1, 201, table), 0);
    ASSERT_GT(edit(c_.c, b_, 2, -1, table), 0);
    ASSERT_GT(edit(c_.c, b_, 3, 203, table), 0);
    const int32_t b_insert = insert_point(b_, table, 12, cr);
    ASSERT_GT(b_insert, 10);
    VX_coordref_free(cr);
    Rows all = base_rows(10), in_a = all, in_b = all, merged_rows = all;
    in_a[1] = 101, in_a[2] = 102, in_a.erase(3), in_a[a_insert] = 11;
    in_b[1] = 201, in_b.erase(2), in_b[3] = 203, in_b[b_insert] = 12;
    merged_rows[1] = 201, merged_rows.erase(2), merged_rows[3] = 203, merged_rows[a_insert] = 11,
    merged_rows[b_insert] = 12;
    ASSERT_EQ(VX_state_close(c_.c, a_), 0);
    int32_t merged = 0;
    ASSERT_EQ(merge(a_, b_, &merged), 0);
    const auto within = [](const Rows& rows, int32_t lo, int32_t hi) {
        Rows out;
        for (const auto& [k, v] : rows)
            if (k >= lo && k <= hi)
                out[k] = v;
        return out;
    };
    for (const auto& [state, model] : std::vector<std::pair<int32_t, Rows>>{
             {root_, all}, {a_, in_a}, {b_, in_b}, {merged, merged_rows}}) {
        EXPECT_EQ(read_box(state, table, 0, 20), model) << "state " << state;
        EXPECT_EQ(read_box(state, table, 0.5, 3.5), within(model, 1, 3)) << "state " << state;
        EXPECT_EQ(read_box(state, table, 10.5, 20), within(model, 11, 1 << 30))
            << "state " << state;
    }
    EXPECT_EQ(cltest::mv_invariant_breaks(MergeSuite::kSchema), "");
}

TEST_P(StateMergeLayerE2e, RowsRestoredOrCopiedOnALayerKeepEveryShapeTheyStillNeed)
{
    const std::string table = prefix_ + "rpoints";
    const int32_t id = make_layer_table(table);
    ASSERT_GT(id, 0);
    VX_COORDREF cr = nullptr;
    ASSERT_EQ(VX_coordref_create(&cr), 0);
    ASSERT_EQ(VX_coordref_set_xy(cr, 0, 0, kUnits), 0);
    ASSERT_GT(edit(c_.c, b_, 1, 201, table), 0); /* a version sharing the base's shape */
    const int32_t b_insert = insert_point(b_, table, 12, cr);
    ASSERT_GT(b_insert, 10);
    const int32_t a_insert = insert_point(a_, table, 13, cr);
    ASSERT_GT(a_insert, 10);
    VX_coordref_free(cr);
    const std::string features =
        "SELECT count(*) FROM " + user_schema() + ".f" +
        query_text("SELECT layer_id FROM cln_merge." + cltest::admin_prefix() + "layers WHERE upper(table_name) = upper('" +
                   table + "')");
    EXPECT_EQ(query_int(features), 12);
    {
        BetweenStates between(c_.c, b_, -1);
        const int32_t ids[] = {1, b_insert};
        ASSERT_EQ(VX_stream_restore_rows(between.s, table.c_str(), ids, 2), 0)
            << message(between.s);
    }
    EXPECT_EQ(read_box(b_, table, 0, 20), base_rows(10));
    EXPECT_EQ(query_int(features), 11) << "B's insert took its shape along; row 1 kept the base's";
    {
        BetweenStates between(c_.c, b_, a_);
        const int32_t ids[] = {a_insert};
        ASSERT_EQ(VX_stream_copy_state_rows(between.s, table.c_str(), ids, 1), 0)
            << message(between.s);
    }
    Rows with_copy = base_rows(10);
    with_copy[a_insert] = 13;
    EXPECT_EQ(read_box(b_, table, 12.5, 13.5), (Rows{{a_insert, 13}})) << "A's shape, at B";
    EXPECT_EQ(read_box(b_, table, 0, 20), with_copy);
    EXPECT_EQ(cltest::mv_invariant_breaks(MergeSuite::kSchema), "");
}

TEST_P(StateMergeE2e, CopiedRowsBecomeWhatTheDifferenceStateShows)
{
    /* D = A (update of 1, delete of 2, 3 left as the base), C = B (updates of 3 and 4) */
    ASSERT_GT(edit(a_, 1, 11), 0);
    ASSERT_GT(edit(a_, 2, -1), 0);
    ASSERT_GT(edit(b_, 3, 33), 0);
    ASSERT_GT(edit(b_, 4, 44), 0);
    const Rows in_a = read(a_);
    const std::string marks = "SELECT count(*) FROM cln_merge." + cltest::admin_prefix() + "mvtables_modified WHERE "
                              "state_id = " + std::to_string(b_);
    svre2e::run_sql("DELETE FROM cln_merge." + cltest::admin_prefix() + "mvtables_modified WHERE state_id = " +
                    std::to_string(b_));
    {
        BetweenStates between(c_.c, b_, a_);
        const int32_t ids[] = {1, 2, 3, 9999};
        ASSERT_EQ(VX_stream_copy_state_rows(between.s, table_.c_str(), ids, 4), 0)
            << message(between.s);
    }
    Rows expected = base_rows();
    expected[1] = 11;
    expected[4] = 44;
    EXPECT_EQ(read(b_), expected)
        << "3 is the base's again, 4 was not listed, 2 (which D does not see) stays";
    EXPECT_EQ(read(a_), in_a);
    EXPECT_EQ(query_int(marks), 1) << "the table is marked modified in C";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + ".a" + std::to_string(id_) +
                        " WHERE zyl_state_id = " + std::to_string(b_)),
              3)
        << "C's versions of 1, 3 (the base's, copied) and 4";
}

TEST_P(StateMergeE2e, RestoredRowsShowAsTheAncestorsLeftThem)
{
    ASSERT_GT(edit(b_, 3, 33), 0);
    ASSERT_GT(edit(b_, 4, -1), 0);
    ASSERT_GT(edit(b_, 5, 55), 0);
    const int32_t inserted = edit(b_, 0, 500);
    {
        BetweenStates between(c_.c, b_, -1);
        const int32_t ids[] = {3, 4, 6, inserted};
        ASSERT_EQ(VX_stream_restore_rows(between.s, table_.c_str(), ids, 4), 0)
            << message(between.s);
    }
    Rows expected = base_rows();
    expected[5] = 55;
    EXPECT_EQ(read(b_), expected) << "3 and 4 as the base has them, B's insert gone, 6 as it was";
    EXPECT_EQ(read(a_), base_rows());
}

TEST_P(StateMergeE2e, EquivalencesAreAddedAndRemovedOnlyWhileKept)
{
    const auto equivalence = [&](int32_t (*op)(VX_STREAM, const char*, const int32_t*, int32_t,
                                               int16_t),
                                 const std::string& table, int16_t inverse) {
        BetweenStates between(c_.c, b_, a_);
        const int32_t ids[] = {1, 2};
        return op(between.s, table.c_str(), ids, 2, inverse);
    };
    EXPECT_EQ(equivalence(VX_stream_equivalence_rows, table_, 1), 0) << "without ZYLEQUIVS";
    keep_equivalences(true);
    const std::string table = prefix_ + "eqrows";
    const int32_t id = make_table(table, 5);
    const std::string e = user_schema() + ".e" + std::to_string(id);
    ASSERT_GT(edit(c_.c, a_, 1, 11, table), 0);
    ASSERT_EQ(equivalence(VX_stream_equivalence_rows, table, 1), 0);
    EXPECT_EQ(query_text("SELECT string_agg(zyl_state_id || '/' || zyl_row_id || '/' || "
                         "equivalence_state_id, ',' ORDER BY zyl_state_id, zyl_row_id, equivalence_state_id) FROM " + e +
                         " WHERE equivalence_state_id IN (" + std::to_string(a_) + ", " +
                         std::to_string(b_) + ")"),
              "0/1/" + std::to_string(a_) + ",0/2/" + std::to_string(a_) + ",0/2/" +
                  std::to_string(b_) + "," + std::to_string(a_) + "/1/" + std::to_string(b_))
        << "A's versions seen from B, and B's (the base) seen from A";
    ASSERT_EQ(equivalence(VX_stream_unequivalence_rows, table, 1), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + e), 0);
    drop_table(table);
    tables_.pop_back();
    keep_equivalences(false);
}

TEST_P(StateMergeE2e, RowsBetweenStatesNeedADifferenceStateAndAVersionedTable)
{
    const int32_t ids[] = {1};
    {
        BetweenStates between(c_.c, b_, -1);
        EXPECT_EQ(VX_stream_copy_state_rows(between.s, table_.c_str(), ids, 1), VX_STATE_REQUIRED);
        EXPECT_EQ(VX_stream_equivalence_rows(between.s, table_.c_str(), ids, 1, 0),
                  VX_STATE_REQUIRED);
    }
    const std::string plain = prefix_ + "plain";
    svre2e::run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + plain + "; CREATE TABLE " +
                    user_schema() + "." + plain + " (objectid integer NOT NULL, val integer)");
    VX_REGINFO r = nullptr;
    ASSERT_EQ(VX_reginfo_create(&r), 0);
    ASSERT_EQ(VX_reginfo_set_table_name(r, plain.c_str()), 0);
    ASSERT_EQ(VX_reginfo_set_rowid_column(r, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
              0);
    ASSERT_EQ(VX_registration_create(c_.c, r), 0);
    VX_reginfo_free(r);
    tables_.push_back(plain);
    BetweenStates between(c_.c, b_, a_);
    EXPECT_EQ(VX_stream_restore_rows(between.s, plain.c_str(), ids, 1), VX_TABLE_NOT_MULTIVERSION);
    EXPECT_EQ(VX_stream_copy_state_rows(between.s, plain.c_str(), ids, 1),
              VX_TABLE_NOT_MULTIVERSION);
}

INSTANTIATE_TEST_SUITE_P(Roads, StateMergeE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "port"})));
INSTANTIATE_TEST_SUITE_P(Roads, StateMergeLayerE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "port"})));

} // namespace
