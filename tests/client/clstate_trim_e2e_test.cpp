/*
 * tests/client/clstate_trim_e2e_test.cpp
 *    State delete, range delete, trim and compress from a client program, on both roads,
 *    against the instance cln_trim: three multiversioned tables whose versions are written to
 *    the adds and deletes tables by SQL as the versioned writes write them (with their marks);
 *    states and versions made by the client. A version's rows are read by SQL through the
 *    lineage the server keeps.
 *
 *    compress:     a tree of a chain, a side branch and unreachable leaves shrinks to the
 *                  versions' states and the states between branches; every version shows what
 *                  it showed; the log row says "SUCCESS"; a second compress changes nothing
 *    kept marks:   (direct road, where the lever reaches the server) a compress that keeps the
 *                  marks it read leaves the same tree, marks and rows as one whose steps read
 *                  them anew (the lever compress_marks off), on a chain with unreachable leaves
 *                  and branches
 *    trim:         a chain folded into its high state, and into the base (a version on the
 *                  high state moves to state 0): every version shows what it showed
 *    delete:       a leaf state's rows leave every table; a range from a low state down to a
 *                  leaf goes with its rows
 *    bad input:    local checks (-181, -185); children (-175, also of a range); a version
 *                  (-179, also in a range); a low state not on the high state's lineage (-190);
 *                  a trim whose low state a version points at (-179): nothing changed
 *    refusal order: (every road) a closed state with children and a version answers -175,
 *                  and -179 once its child is gone
 *    one transaction: a trim over three tables whose second fails (a trigger) and a delete
 *                  whose second table fails leave every table and the tree as they were; a
 *                  compress whose fold fails after its deletes keeps the deletes, leaves the
 *                  fold's states and rows whole and logs the failure;
 *                  inside a user transaction each of the four answers -68 and changes nothing
 *    rights:       another user's trim of the test user's states, its compress (-25); its range
 *                  delete and delete of its own states over a table it may not delete from
 *                  (-25): nothing removed
 *    locks:        compress while another connection holds a state lock: -192, the log row
 *                  says "FAILURE -192", nothing changed
 *    readers:      compress of a chain of 150 states while another connection reads a version
 *                  through the view in an open transaction: the compress finishes, the
 *                  reader's cursor goes on, its next statement returns the same rows, and a
 *                  third connection's versioned read meanwhile is not held back
 *    durability:   a zylwork killed (SIGKILL) in the middle of a compress of 500 states leaves a
 *                  tree in which every version sees what it saw, with no row of a state that is
 *                  gone and every row's mark; a second compress finishes the work
 */
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "tests/client/client_e2e_fixture.h"
#include "tests/client/clmv_e2e_fixture.h"
#include "tests/client/clmv_invariants.h"
#include "tests/support/levers.h"
#include "vx.h"

namespace {

using cltest::query_int;
using cltest::query_text;

constexpr const char* kSchema = "cln_trim";

struct TrimSuite {
    static constexpr const char* kSchema = "cln_trim";
};

using cltest::user_schema;

class TrimE2e : public cltest::RoadSuite<TrimSuite> {
protected:
    void SetUp() override
    {
        RoadSuite::SetUp();
        cltest::mv_clear_tree(kSchema);
        for (int i = 0; i < 3; ++i) {
            tables_[i] = (GetParam() == "direct" ? "trm_d_" : "trm_p_") + std::to_string(i);
            ids_[i] = register_table(tables_[i]);
        }
    }
    void TearDown() override
    {
        svre2e::run_sql("DROP TRIGGER IF EXISTS trm_fail ON " + adds(1) +
                        "; DROP TRIGGER IF EXISTS trm_fail ON " + deletes(1) +
                        "; DROP TRIGGER IF EXISTS trm_fail ON " + adds(2));
        for (const std::string& t : tables_) {
            cltest::mv_versioning_off(c_.c, t);
            VX_registration_delete(c_.c, t.c_str());
            svre2e::run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + t);
        }
        cltest::mv_clear_tree(kSchema);
    }

    int32_t register_table(const std::string& table)
    {
        VX_registration_delete(c_.c, table.c_str());
        const std::string t = user_schema() + "." + table;
        svre2e::run_sql("DROP TABLE IF EXISTS " + t + " CASCADE; CREATE TABLE " + t +
                        " (objectid integer NOT NULL, val integer);"
                        "INSERT INTO " + t + " SELECT g, g FROM generate_series(1, 20) g");
        return cltest::mv_register(c_.c, table, false);
    }

    std::string adds(int k) const { return user_schema() + ".a" + std::to_string(ids_[k]); }
    std::string deletes(int k) const { return user_schema() + ".d" + std::to_string(ids_[k]); }
    std::string business(int k) const { return user_schema() + "." + tables_[k]; }

    /* A closed child of parent (the parent closed first). */
    int32_t child(int32_t parent)
    {
        if (parent != 0) {
            EXPECT_EQ(VX_state_close(c_.c, parent), 0);
        }
        return cltest::mv_new_state(c_.c, parent, false);
    }

    /* In state: row id of table k gets value val (a new version; replaced_state is the state
     * of the version it replaces, -1 for a new row), or, with val < 0, is deleted. */
    void edit(int32_t state, int k, int32_t id, int32_t val, int32_t replaced_state)
    {
        std::string sql;
        if (replaced_state >= 0)
            sql += "INSERT INTO " + deletes(k) + " VALUES (" + std::to_string(replaced_state) +
                   ", " + std::to_string(id) + ", " + std::to_string(state) + ");";
        if (val >= 0)
            sql += "INSERT INTO " + adds(k) + " VALUES (" + std::to_string(id) + ", " +
                   std::to_string(val) + ", " + std::to_string(state) + ");";
        sql += "INSERT INTO " + std::string(kSchema) + "." + cltest::admin_prefix() + "mvtables_modified VALUES (" +
               std::to_string(state) + ", " + std::to_string(ids_[k]) +
               ") ON CONFLICT DO NOTHING";
        svre2e::run_sql(sql);
    }

    /* The rows of table k that a state sees through its stored lineage ("id:val ..."). */
    std::string rows_at(int k, const std::string& state_sql)
    {
        const std::string l = "SELECT lineage_id FROM " + std::string(kSchema) +
                              "." + cltest::admin_prefix() + "state_lineages WHERE state_id = (" + state_sql + ")";
        return query_text(
            "SELECT coalesce(string_agg(objectid || ':' || val, ' ' ORDER BY objectid), '') "
            "FROM (SELECT objectid, val FROM " + business(k) + " b WHERE NOT EXISTS (SELECT 1 "
            "FROM " + deletes(k) + " d WHERE d.zyl_state_id = 0 AND d.zyl_deletes_row_id = "
            "b.objectid AND d.deleted_at IN (" + l + ")) UNION ALL SELECT objectid, val FROM " +
            adds(k) + " a WHERE a.zyl_state_id IN (" + l + ") AND NOT EXISTS (SELECT 1 FROM " +
            deletes(k) + " d WHERE d.zyl_deletes_row_id = a.objectid AND d.zyl_state_id = "
            "a.zyl_state_id AND d.deleted_at IN (" + l + "))) x");
    }
    std::string version_rows(const std::string& name)
    {
        std::string all;
        for (int k = 0; k < 3; ++k)
            all += rows_at(k, "SELECT state_id FROM " + std::string(kSchema) +
                                  "." + cltest::admin_prefix() + "versions WHERE name = '" + name + "'") + "|";
        return all;
    }
    std::map<std::string, std::string> every_version()
    {
        std::map<std::string, std::string> out;
        for (const std::string& name : names_)
            out[name] = version_rows(name);
        return out;
    }

    std::vector<int32_t> states()
    {
        const std::string ids = query_text("SELECT string_agg(state_id::text, ',' ORDER BY "
                                           "state_id) FROM " + std::string(kSchema) +
                                           "." + cltest::admin_prefix() + "states");
        std::vector<int32_t> out;
        for (size_t at = 0; at < ids.size();) {
            const size_t comma = ids.find(',', at);
            out.push_back(std::stoi(ids.substr(at, comma - at)));
            at = comma == std::string::npos ? ids.size() : comma + 1;
        }
        return out;
    }

    /* The rows of every business, adds and deletes table, each as a text after " || '|' || ". */
    std::string every_table_rows()
    {
        std::string sql;
        for (int k = 0; k < 3; ++k)
            for (const std::string& t : {business(k), adds(k), deletes(k)})
                sql += " || '|' || coalesce((SELECT string_agg(x::text, ';' ORDER BY x::text) "
                       "FROM " + t + " x), '')";
        return sql;
    }

    /* Everything a failed operation must leave as it was. */
    std::string snapshot()
    {
        const std::string s = kSchema;
        std::string sql = "SELECT (SELECT string_agg(x::text, ';' ORDER BY x::text) FROM " + s +
                          "." + cltest::admin_prefix() + "states x) || '|' || (SELECT string_agg(x::text, ';' ORDER BY "
                          "x::text) FROM " + s + "." + cltest::admin_prefix() + "state_lineages x) || '|' || "
                          "coalesce((SELECT string_agg(x::text, ';' ORDER BY x::text) FROM " + s +
                          "." + cltest::admin_prefix() + "mvtables_modified x), '') || '|' || (SELECT string_agg(x::text, "
                          "';' ORDER BY x::text) FROM " + s + "." + cltest::admin_prefix() + "versions x)";
        return query_text(sql + every_table_rows());
    }

    std::string last_compress_status()
    {
        return query_text("SELECT compress_status FROM " + std::string(kSchema) + "." +
                          cltest::admin_prefix() + "compress_log ORDER BY " + cltest::mv_compress_log_id() +
                          " DESC LIMIT 1");
    }

    /* The tree of the compress test:
     *     0 - s1 - s2 - s3 (version "chain")      s2 - s4 - s5 (no version)
     *         s1 - s6 (version "side")
     * with edits in every state; "DEFAULT" stays on 0. */
    struct Tree {
        int32_t s1, s2, s3, s4, s5, s6;
    };
    Tree build_tree()
    {
        Tree t{};
        t.s1 = child(0);
        edit(t.s1, 0, 1, 101, 0);
        edit(t.s1, 1, 21, 2100, -1);
        t.s2 = child(t.s1);
        edit(t.s2, 0, 1, 102, t.s1);
        edit(t.s2, 2, 3, -1, 0);
        t.s3 = child(t.s2);
        edit(t.s3, 0, 2, 203, 0);
        edit(t.s3, 1, 21, -1, t.s1);
        t.s4 = child(t.s2);
        edit(t.s4, 0, 5, 504, 0);
        t.s5 = child(t.s4);
        edit(t.s5, 1, 6, 605, 0);
        t.s6 = child(t.s1);
        edit(t.s6, 2, 7, 706, 0);
        cltest::mv_public_version(c_.c, "chain", t.s3);
        cltest::mv_public_version(c_.c, "side", t.s6);
        names_ = {"DEFAULT", "chain", "side"};
        return t;
    }

    /* A chain of count closed states (ids from first on) below 0 written by SQL, with random
     * edits of the three tables (fixed seed) and a version on every step-th state and the
     * last. Returns the version names. */
    std::vector<std::string> build_chain(int32_t first, int32_t count, int32_t step)
    {
        const std::string s = kSchema;
        const std::string f = std::to_string(first), l = std::to_string(first + count - 1);
        std::string sql =
            "INSERT INTO " + s + "." + cltest::admin_prefix() + "states SELECT g, 'ZYLTEST', now(), now(), CASE WHEN g = " +
            f + " THEN 0 ELSE g - 1 END FROM generate_series(" + f + ", " + l + ") g;"
            "INSERT INTO " + s + "." + cltest::admin_prefix() + "state_lineages SELECT g, 0 FROM generate_series(" + f +
            ", " + l + ") g UNION ALL SELECT g, h FROM generate_series(" + f + ", " + l +
            ") g, generate_series(" + f + ", " + l + ") h WHERE h <= g;";
        int32_t last[3][21] = {};
        bool gone[3][21] = {};
        uint32_t seed = 20261219;
        auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 8; };
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t state = first + i;
            const std::string st = std::to_string(state);
            for (int e = 0; e < 2; ++e) {
                const int k = static_cast<int>(next() % 3);
                const int32_t row = static_cast<int32_t>(next() % 20) + 1;
                const std::string r = std::to_string(row);
                if (next() % 4 == 0) { /* a new row */
                    const int32_t id = 1000 + state * 2 + e;
                    sql += "INSERT INTO " + adds(k) + " VALUES (" + std::to_string(id) + ", " +
                           st + ", " + st + ");";
                } else if (gone[k][row]) {
                    continue;
                } else if (last[k][row] == state) { /* its own version, rewritten in place */
                    sql += "UPDATE " + adds(k) + " SET val = -val WHERE objectid = " + r +
                           " AND zyl_state_id = " + st + ";";
                } else {
                    const std::string removal = "INSERT INTO " + deletes(k) + " VALUES (" +
                                                std::to_string(last[k][row]) + ", " + r + ", " +
                                                st + ");";
                    gone[k][row] = next() % 5 == 0;
                    sql += removal;
                    if (!gone[k][row]) {
                        sql += "INSERT INTO " + adds(k) + " VALUES (" + r + ", " + st + ", " + st +
                               ");";
                        last[k][row] = state;
                    }
                }
                sql += "INSERT INTO " + s + "." + cltest::admin_prefix() + "mvtables_modified VALUES (" + st + ", " +
                       std::to_string(ids_[k]) + ") ON CONFLICT DO NOTHING;";
            }
            if ((i + 1) % step == 0 || i + 1 == count) {
                const std::string name = "V" + std::to_string(i + 1) + "_" + GetParam();
                sql += "INSERT INTO " + s + "." + cltest::admin_prefix() + "versions (name, owner, version_id, status, "
                       "state_id, creation_time) VALUES ('" + name + "', 'ZYLTEST', " +
                       std::to_string(9000 + i) + ", 1, " + st + ", now());";
                names.push_back(name);
            }
        }
        svre2e::run_sql(sql);
        return names;
    }

    /* build_chain's chain below 0 with, below every fifth of its first 40 states, a leaf that
     * reaches no version (below every other one a second state), each adding a row to a table
     * with its mark: the compress deletes them and folds the chain between the versions. */
    std::vector<std::string> build_branched_chain(int32_t first)
    {
        std::vector<std::string> names = build_chain(first, 40, 7);
        const std::string s = kSchema;
        for (int32_t i = 0; i < 8; ++i) {
            int32_t parent = first + i * 5;
            for (int32_t depth = 0; depth < 1 + i % 2; ++depth) {
                const int32_t leaf = first + 1000 + i * 2 + depth;
                const std::string p = std::to_string(parent), l = std::to_string(leaf);
                svre2e::run_sql("INSERT INTO " + s + "." + cltest::admin_prefix() + "states VALUES (" + l + ", 'ZYLTEST', "
                                "now(), now(), " + p + "); INSERT INTO " + s +
                                "." + cltest::admin_prefix() + "state_lineages SELECT " + l + ", lineage_id FROM " + s +
                                "." + cltest::admin_prefix() + "state_lineages WHERE state_id = " + p + " UNION ALL "
                                "SELECT " + l + ", " + l);
                edit(leaf, (i + depth) % 3, 5000 + leaf, leaf, -1);
                parent = leaf;
            }
        }
        return names;
    }

    /* The tree, its marks, the versions' states and every table's rows, without the times. */
    std::string tree_and_rows()
    {
        const std::string s = kSchema;
        std::string sql = "SELECT (SELECT string_agg(state_id || '<' || parent_state_id, ';' "
                          "ORDER BY state_id) FROM " + s + "." + cltest::admin_prefix() + "states) || '|' || (SELECT "
                          "string_agg(x::text, ';' ORDER BY x::text) FROM " + s +
                          "." + cltest::admin_prefix() + "state_lineages x) || '|' || coalesce((SELECT string_agg(x::text, "
                          "';' ORDER BY x::text) FROM " + s + "." + cltest::admin_prefix() + "mvtables_modified x), '') || "
                          "'|' || (SELECT string_agg(name || '@' || state_id, ';' ORDER BY name) "
                          "FROM " + s + "." + cltest::admin_prefix() + "versions)";
        return query_text(sql + every_table_rows());
    }

    /* The invariants of issue-wide use: marks, no rows of missing states. */
    static void expect_invariants() { EXPECT_EQ(cltest::mv_invariant_breaks(kSchema), ""); }

    std::string tables_[3];
    int32_t ids_[3] = {};
    std::vector<std::string> names_;
};

TEST_P(TrimE2e, CompressShrinksTheTreeToWhatTheVersionsReach)
{
    const Tree t = build_tree();
    const auto before = every_version();
    ASSERT_EQ(VX_state_compress_tree(c_.c), 0);
    EXPECT_EQ(last_compress_status(), "SUCCESS");
    /* s4 and s5 reach no version; s2 folds into s3; s1 keeps two children */
    EXPECT_EQ(states(), (std::vector<int32_t>{0, t.s1, t.s3, t.s6}));
    EXPECT_EQ(every_version(), before);
    expect_invariants();
    EXPECT_EQ(query_int("SELECT count(*) FROM " + std::string(kSchema) +
                        "." + cltest::admin_prefix() + "state_lineages WHERE state_id = " + std::to_string(t.s3)),
              3); /* 0, s1, s3 */
    const std::string after = snapshot();
    ASSERT_EQ(VX_state_compress_tree(c_.c), 0);
    EXPECT_EQ(snapshot(), after);
}

TEST_P(TrimE2e, TrimsFoldAChainIntoItsHighStateAndIntoTheBase)
{
    const Tree t = build_tree();
    ASSERT_EQ(VX_version_delete(c_.c, "side"), 0);
    names_ = {"DEFAULT", "chain"};
    ASSERT_EQ(VX_state_delete_range(c_.c, t.s4, t.s5), 0);
    ASSERT_EQ(VX_state_delete(c_.c, t.s6), 0);
    auto before = every_version();
    ASSERT_EQ(VX_state_trim_tree(c_.c, t.s1, t.s3), 0);
    EXPECT_EQ(states(), (std::vector<int32_t>{0, t.s3}));
    EXPECT_EQ(every_version(), before);
    expect_invariants();
    /* the base fold: with "DEFAULT" on s3 too, both move to state 0 and see what they saw */
    svre2e::run_sql("UPDATE " + std::string(kSchema) + "." + cltest::admin_prefix() + "versions SET state_id = " +
                    std::to_string(t.s3) + " WHERE name = 'DEFAULT'");
    before = every_version();
    ASSERT_EQ(VX_state_trim_tree(c_.c, 0, t.s3), 0);
    EXPECT_EQ(states(), (std::vector<int32_t>{0}));
    EXPECT_EQ(query_text("SELECT string_agg(DISTINCT state_id::text, ',') FROM " +
                         std::string(kSchema) + "." + cltest::admin_prefix() + "versions"),
              "0");
    EXPECT_EQ(every_version(), before);
    expect_invariants();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(query_int("SELECT (SELECT count(*) FROM " + adds(k) + ") + (SELECT count(*) "
                            "FROM " + deletes(k) + ")"),
                  0);
}

TEST_P(TrimE2e, DeletesTakeTheStatesRowsFromEveryTable)
{
    const int32_t s1 = child(0);
    const int32_t s2 = child(s1);
    for (int k = 0; k < 3; ++k) {
        edit(s2, k, 1, 11, 0);
        edit(s2, k, 30 + k, 3, -1);
    }
    ASSERT_EQ(VX_state_delete(c_.c, s2), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(query_int("SELECT (SELECT count(*) FROM " + adds(k) + ") + (SELECT count(*) "
                            "FROM " + deletes(k) + ")"),
                  0)
            << k;
    EXPECT_EQ(states(), (std::vector<int32_t>{0, s1}));
    EXPECT_EQ(query_int("SELECT count(*) FROM " + std::string(kSchema) +
                        "." + cltest::admin_prefix() + "mvtables_modified"),
              0);
    expect_invariants();
}

TEST_P(TrimE2e, BadInputGetsItsCodeAndChangesNothing)
{
    const Tree t = build_tree();
    const int32_t s7 = child(t.s3);
    const int32_t s8 = child(s7);
    cltest::mv_public_version(c_.c, "mid", s7);
    names_.push_back("mid");
    EXPECT_EQ(VX_state_delete(c_.c, 0), VX_INVALID_STATE_ID);
    EXPECT_EQ(VX_state_delete_range(c_.c, t.s5, t.s4), VX_INVALID_STATE_ID);
    EXPECT_EQ(VX_state_delete_range(c_.c, 0, t.s4), VX_INVALID_STATE_ID);
    EXPECT_EQ(VX_state_trim_tree(c_.c, -1, t.s3), VX_INVALID_STATE_ID);
    EXPECT_EQ(VX_state_trim_tree(c_.c, t.s3, t.s3), VX_SAME_STATE);
    const std::string before = snapshot();
    EXPECT_EQ(VX_state_delete(c_.c, t.s2), VX_STATE_HAS_CHILDREN);
    /* s3 is closed with a child (s7) and a version ("chain"): the children are refused first */
    EXPECT_EQ(VX_state_delete(c_.c, t.s3), VX_STATE_HAS_CHILDREN);
    EXPECT_EQ(VX_state_delete(c_.c, t.s6), VX_STATE_USED_BY_VERSION);
    EXPECT_EQ(VX_state_delete_range(c_.c, t.s3, t.s5), VX_DIFFERENT_STATE_BRANCHES);
    EXPECT_EQ(VX_state_delete_range(c_.c, t.s2, t.s5), VX_STATE_HAS_CHILDREN);
    EXPECT_EQ(VX_state_delete_range(c_.c, s7, s8), VX_STATE_USED_BY_VERSION);
    cltest::mv_public_version(c_.c, "low", t.s1);
    EXPECT_EQ(VX_state_trim_tree(c_.c, t.s1, t.s3), VX_STATE_USED_BY_VERSION);
    ASSERT_EQ(VX_version_delete(c_.c, "low"), 0);
    EXPECT_EQ(VX_state_delete(c_.c, 999999), VX_STATE_NOT_FOUND);
    EXPECT_EQ(snapshot(), before);
}

TEST_P(TrimE2e, ATrimOrDeleteWhoseSecondTableFailsChangesNothing)
{
    const Tree t = build_tree();
    for (int k = 0; k < 3; ++k) {
        edit(t.s2, k, 10, 1000 + k, 0);
        edit(t.s5, k, 11, 1100 + k, 0);
    }
    svre2e::run_sql("CREATE OR REPLACE FUNCTION " + user_schema() + ".trm_fail() RETURNS "
                    "trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'injected'; END$$;"
                    "CREATE TRIGGER trm_fail BEFORE DELETE ON " + adds(1) +
                    " FOR EACH ROW EXECUTE FUNCTION " + user_schema() + ".trm_fail()");
    const std::string before = snapshot();
    EXPECT_NE(VX_state_trim_tree(c_.c, t.s2, t.s3), 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_NE(VX_state_delete(c_.c, t.s5), 0);
    EXPECT_EQ(snapshot(), before);
    /* the failure is the connection's error, and the connection goes on */
    VX_ERROR e{};
    VX_connection_get_ext_error(c_.c, &e);
    EXPECT_NE(std::string(e.err_msg1).find("injected"), std::string::npos) << e.err_msg1;
    svre2e::run_sql("DROP TRIGGER trm_fail ON " + adds(1));
    EXPECT_EQ(VX_state_delete(c_.c, t.s5), 0);
}

TEST_P(TrimE2e, ACompressWhoseFoldFailsKeepsEachStepWhole)
{
    const Tree t = build_tree();
    const auto before = every_version();
    /* the fold of s2 into s3 updates table 2's adds rows; the deletes of s5 and s4 do not */
    svre2e::run_sql("CREATE OR REPLACE FUNCTION " + user_schema() + ".trm_fail() RETURNS "
                    "trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'injected'; END$$;"
                    "CREATE TRIGGER trm_fail BEFORE UPDATE ON " + adds(2) +
                    " FOR EACH STATEMENT EXECUTE FUNCTION " + user_schema() + ".trm_fail()");
    auto fold_rows = [&]() {
        return query_text("SELECT string_agg(x::text, ';' ORDER BY x::text) FROM (SELECT "
                          "state_id::text FROM " + std::string(kSchema) + "." + cltest::admin_prefix() + "states UNION "
                          "ALL SELECT x::text FROM " + adds(0) + " x UNION ALL SELECT x::text "
                          "FROM " + deletes(0) + " x UNION ALL SELECT x::text FROM " +
                          deletes(2) + " x UNION ALL SELECT x::text FROM " + std::string(kSchema) +
                          "." + cltest::admin_prefix() + "state_lineages x WHERE state_id = " + std::to_string(t.s3) +
                          ") x(x) WHERE x NOT LIKE '%" + std::to_string(t.s4) + "%' AND x NOT "
                          "LIKE '%" + std::to_string(t.s5) + "%'");
    };
    const std::string fold_before = fold_rows();
    const int32_t rc = VX_state_compress_tree(c_.c);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(last_compress_status(), "FAILURE " + std::to_string(rc));
    VX_ERROR e{};
    VX_connection_get_ext_error(c_.c, &e);
    /* the second library's package calls give the DBMS text second; a later statement in the
     * aborted transaction (a direct connect's instance lock) must not replace the failure's */
    const bool first = svre2e::this_library() == svre2e::Library::first;
    const std::string said = first ? e.err_msg1 : std::string(e.err_msg1) + " / " + e.err_msg2;
    EXPECT_NE(said.find("injected"), std::string::npos) << said;
    /* the deletes committed; the failed fold left s2, s3 and their rows as they were */
    EXPECT_EQ(states(), (std::vector<int32_t>{0, t.s1, t.s2, t.s3, t.s6}));
    EXPECT_EQ(fold_rows(), fold_before);
    EXPECT_EQ(every_version(), before);
    expect_invariants();
    svre2e::run_sql("DROP TRIGGER trm_fail ON " + adds(2));
    ASSERT_EQ(VX_state_compress_tree(c_.c), 0);
    EXPECT_EQ(states(), (std::vector<int32_t>{0, t.s1, t.s3, t.s6}));
    EXPECT_EQ(every_version(), before);
    expect_invariants();
}

TEST_P(TrimE2e, MissingRightsGet25AndRemoveNothing)
{
    const std::string other = "zylt_trim_other", password = "Other-pw-51";
    svre2e::create_second_user(other, password);
    const Tree t = build_tree();
    ASSERT_EQ(VX_state_close(c_.c, t.s6), 0);
    {
        cltest::Connection them;
        ASSERT_EQ(roads_->open(GetParam(), &them.c, other, password), 0);
        const std::string before = snapshot();
        EXPECT_EQ(VX_state_trim_tree(them.c, t.s1, t.s3), VX_NO_PERMISSIONS);
        EXPECT_EQ(VX_state_compress_tree(them.c), VX_NO_PERMISSIONS);
        EXPECT_EQ(VX_state_trim_tree(them.c, 0, t.s3), VX_NO_PERMISSIONS);
        /* their own states over a table they may read and write but not delete from */
        svre2e::run_sql("GRANT SELECT, INSERT, UPDATE ON " + business(0) + ", " + adds(0) + ", " +
                        deletes(0) + " TO " + other);
        VX_STATEINFO in = nullptr, out = nullptr;
        ASSERT_EQ(VX_stateinfo_create(&in), 0);
        ASSERT_EQ(VX_stateinfo_create(&out), 0);
        ASSERT_EQ(VX_state_create(them.c, in, t.s6, out), 0);
        const int32_t low = out->state_id;
        ASSERT_EQ(VX_state_close(them.c, low), 0);
        ASSERT_EQ(VX_state_create(them.c, in, low, out), 0);
        const int32_t high = out->state_id;
        VX_stateinfo_free(in);
        VX_stateinfo_free(out);
        edit(high, 0, 4, 444, 0);
        const std::string theirs = snapshot();
        EXPECT_EQ(VX_state_delete_range(them.c, low, high), VX_NO_PERMISSIONS);
        EXPECT_EQ(VX_state_delete(them.c, high), VX_NO_PERMISSIONS);
        EXPECT_EQ(snapshot(), theirs);
        svre2e::run_sql("GRANT DELETE ON " + business(0) + ", " + adds(0) + ", " + deletes(0) +
                        " TO " + other);
        EXPECT_EQ(VX_state_delete_range(them.c, low, high), 0);
        EXPECT_EQ(snapshot(), before);
    }
    svre2e::drop_second_user(other);
}

TEST_P(TrimE2e, InsideAUserTransactionEachAnswers68)
{
    const Tree t = build_tree();
    const std::string before = snapshot();
    ASSERT_EQ(VX_connection_start_transaction(c_.c), 0);
    EXPECT_EQ(VX_state_delete(c_.c, t.s5), VX_TRANS_IN_PROGRESS);
    EXPECT_EQ(VX_state_delete_range(c_.c, t.s4, t.s5), VX_TRANS_IN_PROGRESS);
    EXPECT_EQ(VX_state_trim_tree(c_.c, t.s1, t.s3), VX_TRANS_IN_PROGRESS);
    EXPECT_EQ(VX_state_compress_tree(c_.c), VX_TRANS_IN_PROGRESS);
    ASSERT_EQ(VX_connection_rollback_transaction(c_.c), 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_P(TrimE2e, CompressWhileAStateIsLockedAnswers192)
{
    const Tree t = build_tree();
    cltest::Connection reader;
    ASSERT_EQ(roads_->open(GetParam(), &reader.c), 0);
    ASSERT_EQ(VX_state_lock(reader.c, t.s4), 0);
    const std::string before = snapshot();
    EXPECT_EQ(VX_state_compress_tree(c_.c), VX_STATE_LOCKS_PRESENT);
    EXPECT_EQ(last_compress_status(), "FAILURE -192");
    EXPECT_EQ(snapshot(), before);
    ASSERT_EQ(VX_state_free_lock(reader.c, t.s4), 0);
    EXPECT_EQ(VX_state_compress_tree(c_.c), 0);
}

/* Runs work on a thread of its own: done() tells whether it returned, result() its code. */
class Background {
public:
    explicit Background(std::function<int32_t()> work)
        : thread_([this, work] {
              result_ = work();
              done_ = true;
          })
    {
    }
    ~Background() { thread_.join(); }
    bool done() const { return done_; }
    int32_t result() const { return result_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<int32_t> result_{0};
    std::thread thread_;
};

std::string rows_of(PGconn* c, const std::string& sql, std::string* error = nullptr)
{
    zyltest::PgResult r(PQexec(c, sql.c_str()));
    const bool ok = PQresultStatus(r.get()) == PGRES_TUPLES_OK ||
                    PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    if (error != nullptr)
        *error = ok ? "" : PQerrorMessage(c);
    else
        EXPECT_TRUE(ok) << sql << ": " << PQerrorMessage(c);
    std::string out;
    for (int i = 0; ok && i < PQntuples(r.get()); ++i)
        out += std::string(PQgetvalue(r.get(), i, 0)) + ":" + PQgetvalue(r.get(), i, 1) + " ";
    return out;
}

/* The statement that makes a session's multiversioned views show version ZYLTEST.name. */
std::string use_version(const std::string& name)
{
    if (svre2e::this_library() == svre2e::Library::first)
        return "SELECT " + std::string(kSchema) + ".set_current_version('ZYLTEST." + name +
               "'), 0";
    return "SELECT set_config('zyl.context', 'ZYLTEST." + name + "', false), 0";
}

TEST_P(TrimE2e, CompressGoesOnBesideAViewReaderInAnOpenTransaction)
{
    const std::vector<std::string> names = build_chain(60001, 150, 75);
    names_ = names;
    names_.push_back("DEFAULT");
    const std::string view = tables_[0] + "_v";
    ASSERT_EQ(VX_table_create_mv_view(c_.c, tables_[0].c_str(), view.c_str()), 0);
    const std::string v = user_schema() + "." + view;
    const auto before = every_version();
    const std::string select = "SELECT objectid, val FROM " + v + " ORDER BY objectid";

    zyltest::PgConn reader(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    ASSERT_EQ(PQstatus(reader.get()), CONNECTION_OK);
    rows_of(reader.get(), "BEGIN");
    rows_of(reader.get(), use_version(names[0]));
    const std::string seen = rows_of(reader.get(), select);
    rows_of(reader.get(), "DECLARE cur NO SCROLL CURSOR FOR " + select);
    std::string cursor = rows_of(reader.get(), "FETCH 3 FROM cur");

    zyltest::PgConn third(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    ASSERT_EQ(PQstatus(third.get()), CONNECTION_OK);
    rows_of(third.get(), "SET statement_timeout = 20000");
    rows_of(third.get(), use_version(names[1]));
    const std::string tip = rows_of(third.get(), select);
    int third_reads = 0;
    {
        Background compress([&] { return VX_state_compress_tree(c_.c); });
        const bool finished = svrclient::wait_until(
            [&] {
                if (!compress.done()) {
                    std::string error;
                    EXPECT_EQ(rows_of(third.get(), select, &error), tip) << error;
                    ++third_reads;
                }
                return compress.done();
            },
            std::chrono::seconds(120));
        if (!finished)
            rows_of(reader.get(), "COMMIT"); /* lets it end before the test fails */
        ASSERT_TRUE(finished) << "the compress waited behind the reader";
        EXPECT_EQ(compress.result(), 0);
    }
    cursor += rows_of(reader.get(), "FETCH ALL FROM cur");
    EXPECT_EQ(cursor, seen);
    EXPECT_EQ(rows_of(reader.get(), select), seen);
    rows_of(reader.get(), "COMMIT");
    EXPECT_GT(third_reads, 0);
    EXPECT_EQ(states(), (std::vector<int32_t>{0, 60075, 60150}));
    EXPECT_EQ(every_version(), before);
    expect_invariants();
    ASSERT_EQ(VX_table_delete_mv_view(c_.c, tables_[0].c_str()), 0);
}

std::string process_name(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

/* A server of its own to kill: through the zylport only. */
class TrimKilledE2e : public TrimE2e {};

TEST_P(TrimKilledE2e, AKilledCompressLeavesEveryVersionAsItWas)
{
    names_ = build_chain(70001, 500, 25);
    names_.push_back("DEFAULT");
    const auto before = every_version();
    cltest::Connection doomed;
    ASSERT_EQ(roads_->open("port", &doomed.c), 0);
    const std::string count = "SELECT count(*) FROM " + std::string(kSchema) + "." + cltest::admin_prefix() + "states";
    {
        Background compress([&] { return VX_state_compress_tree(doomed.c); });
        ASSERT_TRUE(svrclient::wait_until([&] { return query_int(count) <= 501 - 48; },
                                          std::chrono::seconds(120)));
        const int pid = query_int("SELECT server_id FROM " + std::string(kSchema) +
                                  "." + cltest::admin_prefix() + "compress_log WHERE compress_status = 'IN PROGRESS'");
        ASSERT_EQ(process_name(pid), svre2e::library().worker);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_TRUE(svrclient::wait_until([&] { return compress.done(); }));
        EXPECT_NE(compress.result(), 0);
    }
    EXPECT_GT(query_int(count), 21) << "killed before the end";
    EXPECT_EQ(every_version(), before);
    expect_invariants();
    /* the dead server's tree lock goes with it: a second compress finishes the work */
    int32_t rc = 0;
    ASSERT_TRUE(svrclient::wait_until(
        [&] { return (rc = VX_state_compress_tree(c_.c)) != VX_STATE_LOCKS_PRESENT; }));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(query_int(count), 21);
    EXPECT_EQ(every_version(), before);
    expect_invariants();
}

/* The lever is switched in the in-process server's copy of the shared services. */
class TrimMarksE2e : public TrimE2e {};

TEST_P(TrimMarksE2e, KeptMarksLeaveWhatReadingEachStepLeaves)
{
    std::string left[2];
    for (int kept = 0; kept < 2; ++kept) {
        SCOPED_TRACE(kept ? "marks kept" : "marks read by each step");
        cltest::mv_clear_tree(kSchema);
        for (int k = 0; k < 3; ++k)
            svre2e::run_sql("TRUNCATE " + adds(k) + ", " + deletes(k));
        names_ = build_branched_chain(81001);
        names_.push_back("DEFAULT");
        const auto before = every_version();
        zyltest::set_levers_off(svre2e::home_dir(), kept ? "" : "compress_marks");
        const int32_t rc = VX_state_compress_tree(c_.c);
        zyltest::set_levers_off(svre2e::home_dir(), "");
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(states().size(), 7u); /* 0 and the six versions' states */
        EXPECT_EQ(every_version(), before);
        expect_invariants();
        left[kept] = tree_and_rows();
    }
    EXPECT_EQ(left[1], left[0]);
}

/* State deletes on every road, with no table. */
class StateDeleteOrderE2e : public cltest::RoadSuite<TrimSuite> {
protected:
    void SetUp() override
    {
        RoadSuite::SetUp();
        cltest::mv_clear_tree(kSchema);
    }
    void TearDown() override { cltest::mv_clear_tree(kSchema); }
};

TEST_P(StateDeleteOrderE2e, ChildrenAreRefusedBeforeAVersion)
{
    const int32_t parent = cltest::mv_new_state(c_.c, 0, true);
    const int32_t kid = cltest::mv_new_state(c_.c, parent, false);
    cltest::mv_public_version(c_.c, "ordered", parent);
    EXPECT_EQ(VX_state_delete(c_.c, parent), VX_STATE_HAS_CHILDREN);
    ASSERT_EQ(VX_state_delete(c_.c, kid), 0);
    EXPECT_EQ(VX_state_delete(c_.c, parent), VX_STATE_USED_BY_VERSION);
    ASSERT_EQ(VX_version_delete(c_.c, "ordered"), 0);
    EXPECT_EQ(VX_state_delete(c_.c, parent), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, StateDeleteOrderE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            cltest::all_roads())),
                         cltest::road_name);
INSTANTIATE_TEST_SUITE_P(Direct, TrimMarksE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries, {"direct"})),
                         cltest::road_name);
INSTANTIATE_TEST_SUITE_P(Roads, TrimE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "port"})),
                         cltest::road_name);
INSTANTIATE_TEST_SUITE_P(Port, TrimKilledE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries, {"port"})),
                         cltest::road_name);

}  // namespace
