/*
 * tests/db/oracle/dbversions_io_pg_test.cpp
 *    The versioning tables, states and versions of the second library against the private
 *    cluster, on an admin schema "zyl" made by the creators themselves with the zyl_util and
 *    version_util packages loaded from the home's lib/.
 *
 *    install:    root state 0 with its lineage (0,0), DEFAULT, the sequence; a second creation
 *                fails and changes nothing
 *    lineages:   states made through the package read back with every ancestor, in order, for
 *                lineage lengths up to past a fetch of 100; the scan of more than 100 states
 *    suffixes:   the direct insert's two-character suffixes up to -177; a 63-character name
 *    rules:      the package's refusals, the state moves, the deletes through the trigger
 *    upgrades:   lineage_id_idx made when missing; the trigger given again; the conversions of
 *                older forms from tests/data/ora_versions_*.sql, and one failing at its last
 *                step that leaves the old form
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/bitmap.h"
#include "common/comp_ftr.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbs_pinfo.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinit_packages.h"
#include "db/oracle/dbinstance_versioning.h"
#include "db/oracle/dbversions_io.h"
#include "tests/db/common/state_lineage.h"
#include "tests/db/common/version_write_cases.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

using oratest::Context;

// Reads the whole file through the stream buffer. A file that cannot be opened gives an empty
// string and no error, so a wrong name shows only in the checks that follow.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* The ancestor ids of a lineage buffer. */
using statelineage::ancestors;

/* A STATE record with ancestors, its buffer owned. */
struct OwnedState {
    STATE s{};
    // The ancestors are given from the root down, without the state itself, and lineage_length is
    // their number. The closing time serves here as a mark: 0 for an open state, anything else for
    // a closed one.
    explicit OwnedState(const std::vector<int32_t>& line = {}, bool closed = true)
    {
        // Four bytes, so that the terminating zero is copied with the three letters.
        std::memcpy(s.tag, "StA", 4);
        s.lineage = statelineage::lineage_buffer(line);
        s.lineage_length = static_cast<int32_t>(line.size());
        s.closing_time = closed ? 1 : 0;
    }
    // The buffer is released with free(), so lineage_buffer has to hand out memory from malloc.
    ~OwnedState() { std::free(s.lineage); }
    // A copy would share the lineage pointer and free it a second time.
    OwnedState(const OwnedState&) = delete;
    OwnedState& operator=(const OwnedState&) = delete;
};

/* An admin schema "zyl" holding only the release table: the old-form tests start here. */
class VersioningPg : public ::testing::Test {
  protected:
    // Gives every test two sessions: look_ is a plain connection that prepares data and reads
    // results, and ctx_ is the library's. What one of them changes is visible to the other only
    // after a commit, which is why the tests commit before reading through q().
    void SetUp() override
    {
        look_ = oratest::direct();
        // The packages live in schemas of their own beside zyl, so they are dropped by name.
        // Otherwise packages loaded by an earlier test would remain.
        oratest::exec(look_.get(), "DROP SCHEMA IF EXISTS zyl_version_util CASCADE; DROP SCHEMA "
                                   "IF EXISTS zyl_zyl_util CASCADE");
        oratest::make_instance_schema(look_.get(), "zyl");
        /* the modified-tables table of the catalogue, which the package's state delete reads */
        oratest::exec(look_.get(), "CREATE TABLE zyl.mvtables_modified (state_id integer NOT "
                                   "NULL, registration_id integer NOT NULL)");
        // Opened last, when the schema it is pointed at exists.
        ctx_ = oratest::open_instance("zyl");
        ASSERT_NE(ctx_, nullptr);
    }

    // Loads the files in a fixed order, with version_util's .sps ahead of its .spb. The commit
    // ends the context's transaction, so that look_ sees the result. A failed ASSERT leaves only
    // this helper, and the caller continues.
    void load_packages()
    {
        const std::string lib = std::string(ZYL_BUILD_HOME_DIR) + "/lib/";
        for (const char* f : {"zyl_util.sps", "version_util.sps", "version_util.spb"})
            ASSERT_EQ(db_package_load_file(ctx_.get(), (lib + f).c_str()), 0)
                << f << ": " << DB_instance_get_xerr(ctx_.get()).err_msg1;
        ASSERT_EQ(db_commit(ctx_.get()), 0);
    }

    // Builds the current form without storage clauses. The states table comes before the lineages
    // table, whose creation fills itself from the states found there. The packages come last, and
    // their commit closes the installation. Tests that start from an older form do not call this.
    void install()
    {
        ASSERT_EQ(DB_instance_states_table_create(ctx_.get(), nullptr), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        ASSERT_EQ(DB_instance_versions_table_create(ctx_.get(), nullptr), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        ASSERT_EQ(DB_instance_lineages_table_create(ctx_.get(), nullptr), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        load_packages();
    }

    // Runs through look_, so the old tables are committed before the library looks at them.
    void run_fixture(const char* name)
    {
        oratest::exec(look_.get(), read_file(std::string(ZYL_TEST_DATA_DIR) + "/" + name));
    }

    // Returns the result as text, so booleans arrive as "t" and "f". It sees what ctx_ has
    // committed and nothing pending.
    std::string q(const std::string& sql) { return oratest::exec(look_.get(), sql); }

    /* A new child state of parent's lineage (ancestors of parent, then parent). */
    int32_t child_of(const std::vector<int32_t>& line)
    {
        // The last element of line is the parent: child_of({0, a}) makes a child of a. The package
        // chooses the id and nothing is committed here. On a failure id normally keeps -1, which
        // callers can tell from a real id.
        OwnedState s(line);
        int32_t id = -1;
        EXPECT_EQ(DB_sp_states_def_insert(ctx_.get(), &s.s, &id), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg2;
        return id;
    }

    oratest::PgConn look_;
    Context ctx_;
};

TEST_F(VersioningPg, AnInstallationHasTheRootStateItsLineageAndDefault)
{
    install();
    STATE root{};
    ASSERT_EQ(DB_state_get_by_id(ctx_.get(), 0, &root), 0);
    EXPECT_EQ(std::string(root.tag, 3), "StA");
    EXPECT_STREQ(root.owner, "ZYL");
    EXPECT_EQ(root.lineage_length, 0);
    ASSERT_NE(root.lineage, nullptr);
    EXPECT_EQ(root.lineage[0], 0); /* the one-byte varLONG 0 */
    EXPECT_NE(root.closing_time, 0u);
    EXPECT_LE(std::labs(static_cast<long>(root.creation_time) - static_cast<long>(time(nullptr))),
              120L); /* written and read in UTC */
    // DB_state_get_by_id hands over the lineage buffer, and the caller frees it even for the root,
    // whose lineage is empty but not null.
    std::free(root.lineage);
    EXPECT_EQ(q("SELECT string_agg(state_id || ':' || lineage_id, ',') FROM zyl.state_lineages"),
              "0:0");
    VERSION v{};
    // The owner is given in lower case and still finds the row stored as "ZYL".
    ASSERT_EQ(DB_version_get_by_name(ctx_.get(), "zyl", "DEFAULT", &v), 0);
    EXPECT_STREQ(v.owner, "ZYL");
    EXPECT_EQ(v.version_id, 1);
    EXPECT_EQ(v.status, 1u);
    EXPECT_EQ(v.state_id, 0);
    EXPECT_STREQ(v.description, "Instance default version.");
    EXPECT_STREQ(v.parent_name, "");
    EXPECT_EQ(v.parent_version_id, 0);
    // The three parent columns are NULL in the row, while the record read above shows them as an
    // empty string and 0.
    EXPECT_EQ(q("SELECT count(*) FROM zyl.versions WHERE parent_name IS NULL AND parent_owner IS "
                "NULL AND parent_version_id IS NULL"),
              "1");
    int32_t flag = -1;
    ASSERT_EQ(db_state_sequence_exists(ctx_.get(), &flag), 0);
    EXPECT_EQ(flag, 1);
    // The upper limit is the largest int32_t, the type in which the library passes state ids.
    EXPECT_EQ(q("SELECT seqmax FROM pg_catalog.pg_sequence WHERE seqrelid = "
                "'zyl.state_id_generator_nc'::regclass"),
              "2147483647");
    // These functions answer 0 when the table is there; a nonzero code is an absence or a failure.
    for (auto exists : {DB_instance_states_table_exists, DB_instance_versions_table_exists,
                        DB_instance_lineages_table_exists})
        EXPECT_EQ(exists(ctx_.get()), 0);
    /* a second creation fails and leaves the rows as they were */
    EXPECT_NE(DB_instance_states_table_create(ctx_.get(), nullptr), 0);
    EXPECT_EQ(q("SELECT count(*) FROM zyl.states"), "1");
    EXPECT_EQ(DB_version_get_by_id(ctx_.get(), 2, &v), VX_VERSION_NOT_FOUND);
}

TEST_F(VersioningPg, StatesReadBackWithEveryAncestorForLineagesLongerThanOneFetch)
{
    install();
    // line grows into the full chain with the root first, and lines[d] keeps the ancestors of the
    // state at depth d. After the first round lines[1] is {0} and line is {0, id1}. The root's own
    // entry in lines is empty.
    std::vector<int32_t> line = {0};
    std::vector<std::vector<int32_t>> lines = {{}};
    for (int depth = 1; depth <= 130; ++depth) {
        const int32_t id = child_of(line);
        ASSERT_GT(id, 0);
        // Stored before the new id is appended, because a state is not its own ancestor in the
        // record.
        lines.push_back(line);
        line.push_back(id);
    }
    const std::vector<int32_t> ids(line.begin(), line.end());
    struct Case {
        size_t depth;
    };
    // Depth 0 has no ancestors, 100 and 101 lie around the fetch size of 100, and 130 is well past
    // it.
    for (const Case c : {Case{0}, Case{1}, Case{3}, Case{100}, Case{101}, Case{130}}) {
        STATE s{};
        ASSERT_EQ(DB_state_get_by_id(ctx_.get(), ids[c.depth], &s), 0) << c.depth;
        EXPECT_EQ(s.lineage_length, static_cast<int32_t>(c.depth));
        EXPECT_EQ(ancestors(s), lines[c.depth]) << c.depth;
        std::free(s.lineage);
    }
    /* the scan: every state once with its lineage, -4 once, then -14; mode 3 after is 0 */
    STATE s{};
    size_t n = 0;
    // Mode 1 opens the scan and already delivers the first record, and mode 2 delivers the next. n
    // is raised after a record has been checked, so the call that ends the scan is not counted:
    // 131 states give 131.
    int rc = DB_state_scan(ctx_.get(), 1, nullptr, &s);
    for (; rc == 0; rc = DB_state_scan(ctx_.get(), 2, nullptr, &s), ++n) {
        // Finds the depth by the id, so the test does not depend on the order in which the scan
        // returns the states. An unknown id runs to the end and fails the ASSERT_LT.
        size_t depth = 0;
        while (depth < ids.size() && ids[depth] != s.state_id)
            ++depth;
        ASSERT_LT(depth, ids.size());
        EXPECT_EQ(ancestors(s), lines[depth]) << s.state_id;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(n, ids.size());
    // Reaching the end has closed the scan, so there is nothing to continue from, yet closing once
    // more with mode 3 is accepted.
    EXPECT_EQ(DB_state_scan(ctx_.get(), 2, nullptr, &s), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(DB_state_scan(ctx_.get(), 3, nullptr, &s), 0);
    /* a clause selects */
    ASSERT_EQ(DB_state_scan(ctx_.get(), 1, ("state_id = " + std::to_string(ids[5])).c_str(), &s),
              0);
    EXPECT_EQ(s.state_id, ids[5]);
    EXPECT_EQ(DB_state_scan(ctx_.get(), 2, nullptr, &s), VX_STREAM_FINISHED);
    int32_t flag = -1;
    struct Test {
        int (*fn)(DB_CONTEXT*, int32_t, int32_t*);
        int32_t id;
        int32_t flag;
    };
    // The root has both a child and the DEFAULT version, ids[3] has a child but no version, and
    // ids[130] is the end of the chain.
    for (const Test t :
         {Test{DB_state_has_children, 0, 1}, Test{DB_state_has_children, ids[3], 1},
          Test{DB_state_has_children, ids[130], 0}, Test{DB_state_has_versions, 0, 1},
          Test{DB_state_has_versions, ids[3], 0}}) {
        EXPECT_EQ(t.fn(ctx_.get(), t.id, &flag), 0);
        EXPECT_EQ(flag, t.flag) << t.id;
    }
    EXPECT_EQ(DB_state_get_by_id(ctx_.get(), 999999, &s), VX_STATE_NOT_FOUND);
}

TEST_F(VersioningPg, ALineageTooLongForItsRowSlotIsReadWhole)
{
    install();
    /* 400 ancestors of seven digits: a lineage text of 3,200 characters */
    oratest::exec(look_.get(),
                  "INSERT INTO zyl.states SELECT g, 'ZYL', now(), now(), 0 FROM "
                  "generate_series(1000000, 1000399) g; INSERT INTO zyl.states VALUES (9000000, "
                  "'ZYL', now(), NULL, 1000399); INSERT INTO zyl.state_lineages SELECT 9000000, g "
                  "FROM generate_series(1000000, 1000399) g; INSERT INTO zyl.state_lineages "
                  "VALUES (9000000, 9000000)");
    // State 9000000 has 401 lineage rows, one of them naming itself. That row is not an ancestor,
    // so the record must report 400.
    std::vector<int32_t> expected;
    for (int32_t id = 1000000; id <= 1000399; ++id)
        expected.push_back(id);
    STATE s{};
    ASSERT_EQ(DB_state_get_by_id(ctx_.get(), 9000000, &s), 0);
    EXPECT_EQ(s.lineage_length, 400);
    EXPECT_EQ(ancestors(s), expected);
    std::free(s.lineage);
    ASSERT_EQ(DB_state_scan(ctx_.get(), 1, "state_id >= 9000000", &s), 0);
    EXPECT_EQ(s.state_id, 9000000);
    EXPECT_EQ(ancestors(s), expected);
    EXPECT_EQ(DB_state_scan(ctx_.get(), 2, nullptr, &s), VX_STREAM_FINISHED);
    /* a state without any lineage row (these ancestors have none) is no state to read */
    EXPECT_EQ(DB_state_get_by_id(ctx_.get(), 1000001, &s), VX_STATE_NOT_FOUND);
}

TEST_F(VersioningPg, TheDirectInsertTakesTwoCharacterSuffixesUntilNoneIsLeft)
{
    install();
    VERSION v{};
    std::memcpy(v.tag, "VeR", 4);
    std::strcpy(v.name, "DEFAULT");
    std::strcpy(v.owner, "ZYL");
    char stored[64] = {0};
    struct Case {
        int attempt;
        const char* name;
    };
    // The order of the suffixes: 01 to 99 are 99 attempts, a digit with a letter from 0a to 9f
    // gives 60 more (100 to 159), a letter first from a0 to ff gives 96 (160 to 255), and 00 comes
    // last. Together that is 256, every pair of hexadecimal digits once.
    const Case cases[] = {{1, "DEFAULT01"},   {99, "DEFAULT99"},  {100, "DEFAULT0a"},
                          {105, "DEFAULT0f"}, {106, "DEFAULT1a"}, {159, "DEFAULT9f"},
                          {160, "DEFAULTa0"}, {255, "DEFAULTff"}, {256, "DEFAULT00"}};
    std::vector<std::string> names;
    for (int k = 1; k <= 256; ++k) {
        // Every row gets an id of its own, 101 to 356, so that the name is the only thing that
        // collides.
        v.version_id = 100 + k;
        // The third argument 1 asks for a free name, and stored receives the one taken. DEFAULT
        // exists from the installation, so even the first insert needs a suffix.
        ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &v, 1, stored), 0) << k;
        names.push_back(stored);
    }
    for (const Case& c : cases)
        EXPECT_EQ(names[static_cast<size_t>(c.attempt - 1)], c.name) << c.attempt;
    v.version_id = 999;
    // With the 256 suffixes used up, the request for a free name ends in VX_VERSION_EXISTS.
    EXPECT_EQ(DB_versions_def_insert(ctx_.get(), &v, 1, stored), VX_VERSION_EXISTS);
    // Without that request the collision is reported as a plain database error. The package's
    // insert answers VX_VERSION_EXISTS in the same situation.
    EXPECT_EQ(DB_versions_def_insert(ctx_.get(), &v, 0, stored), VX_DBMS_ERROR);
    /* a 63-character name: cut so that name and suffix fit the record's 64 bytes */
    const std::string long_name(63, 'n');
    std::strcpy(v.name, long_name.c_str());
    v.version_id = 1001;
    // The name and its terminating zero fill the 64 bytes exactly. It is still free, so it is
    // stored unchanged.
    ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &v, 1, stored), 0);
    EXPECT_EQ(std::string(stored), long_name);
    v.version_id = 1002;
    ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &v, 1, stored), 0);
    // Two characters make room for the suffix: 61 + 2 is again 63.
    EXPECT_EQ(std::string(stored), long_name.substr(0, 61) + "01");
    VERSION back{};
    ASSERT_EQ(DB_version_get_by_name(ctx_.get(), "ZYL", stored, &back), 0);
    EXPECT_EQ(back.version_id, 1002);
    // look_ counts these rows although the test has not called db_commit, so the library's own
    // calls have committed them. The two refused inserts add nothing.
    EXPECT_EQ(q("SELECT count(*) FROM zyl.versions"), "259"); /* DEFAULT, 256 suffixes, 2 */
}

TEST_F(VersioningPg, ThePackageChangesStatesAndVersionsByTheFirstLibrarysRules)
{
    install();
    // Builds the chain 0, a, b, c; d is later added below c. The range cases depend on this order.
    const int32_t a = child_of({0});
    const int32_t b = child_of({0, a});
    const int32_t c = child_of({0, a, b});
    VERSION v{};
    std::memcpy(v.tag, "VeR", 4);
    std::strcpy(v.name, "edits");
    v.version_id = 7;
    v.state_id = b;
    std::strcpy(v.parent_name, "DEFAULT");
    std::strcpy(v.parent_owner, "ZYL");
    v.parent_version_id = 1;
    char stored[64] = {0};
    // The record names no owner. The lookup under login further down shows that the package stores
    // the session's user in upper case.
    ASSERT_EQ(DB_sp_versions_def_insert(ctx_.get(), &v, 0, stored), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg2;
    EXPECT_STREQ(stored, "edits");
    v.version_id = 8;
    // The id 8 is new, so the name alone causes the refusal. The same record then succeeds with
    // the request for a free name.
    EXPECT_EQ(DB_sp_versions_def_insert(ctx_.get(), &v, 0, stored), VX_VERSION_EXISTS);
    ASSERT_EQ(DB_sp_versions_def_insert(ctx_.get(), &v, 1, stored), 0);
    EXPECT_STREQ(stored, "edits01");
    std::strcpy(v.name, "child");
    std::strcpy(v.parent_name, "edits");
    const std::string login = q("SELECT upper(session_user)");
    // The parent is the login's own "edits", so its owner is the login, where the first version
    // had ZYL as the owner of its parent.
    std::snprintf(v.parent_owner, sizeof v.parent_owner, "%s", login.c_str());
    v.version_id = 9;
    ASSERT_EQ(DB_sp_versions_def_insert(ctx_.get(), &v, 0, stored), 0);
    VERSION edits{};
    ASSERT_EQ(DB_version_get_by_name(ctx_.get(), login.c_str(), "edits", &edits), 0);
    const int32_t d = child_of({0, a, b, c});
    VERSION stale = edits; /* read at a state it is no longer at */
    stale.state_id = c;
    // Longer than the 63 characters that a name can hold.
    const std::string long_name(70, 'n');
    struct Case {
        const char* what;
        int code;
        int rc;
    };
    // The calls run while this table is being built, from top to bottom as a braced list
    // guarantees, and several rows rely on earlier ones. "move" puts edits on c, which is what
    // makes the range from a to c refused, and the rename comes after every call that still uses
    // the name edits. Reordering the rows changes their results.
    const Case cases[] = {
        {"delete with children", VX_VERSION_HAS_CHILDREN,
         DB_sp_versions_def_delete(ctx_.get(), login.c_str(), "edits")},
        {"delete DEFAULT", VX_NO_PERMISSIONS,
         DB_sp_versions_def_delete(ctx_.get(), "ZYL", "DEFAULT")},
        {"rename onto a taken name", VX_VERSION_EXISTS,
         DB_sp_versions_def_rename(ctx_.get(), login.c_str(), "edits", "edits01")},
        {"rename an unknown version", VX_VERSION_NOT_FOUND,
         DB_sp_versions_def_rename(ctx_.get(), login.c_str(), "Nobody", "X")},
        {"rename DEFAULT", VX_NO_PERMISSIONS,
         DB_sp_versions_def_rename(ctx_.get(), "zyl", "DEFAULT", "X")},
        {"rename to a name too long", VX_INVALID_VERSION_NAME,
         DB_sp_versions_def_rename(ctx_.get(), login.c_str(), "edits", long_name.c_str())},
        {"move from a state it left", VX_STATE_CHANGED,
         DB_sp_versions_def_change_state(ctx_.get(), &stale, d)},
        {"move to a state that is not there", VX_STATE_NOT_FOUND,
         DB_sp_versions_def_change_state(ctx_.get(), &edits, 424242)},
        {"move", 0, DB_sp_versions_def_change_state(ctx_.get(), &edits, c)},
        {"rename", 0, DB_sp_versions_def_rename(ctx_.get(), login.c_str(), "edits", "work")},
        {"range with a version on it", VX_STATE_USED_BY_VERSION,
         DB_state_range_delete_ok(ctx_.get(), a, c)},
        {"range of a missing state", VX_STATE_NOT_FOUND,
         DB_state_range_delete_ok(ctx_.get(), 424242, 0)},
        {"range of states without versions", 0, DB_state_range_delete_ok(ctx_.get(), c, d)},
        {"range that is no chain below its top", VX_STATE_NOT_FOUND,
         DB_state_range_delete_ok(ctx_.get(), d, c)},
        {"insert on a missing parent", VX_STATE_NOT_FOUND,
         [&] {
             // The last call that fails in the table. The error record checked after the loop
             // comes from it, so a failing case added behind it would change that message.
             OwnedState s({0, 424242});
             int32_t id = 0;
             return DB_sp_states_def_insert(ctx_.get(), &s.s, &id);
         }()},
    };
    // The results are compared only after every call has been made, so one wrong code does not
    // hide the others.
    for (const Case& k : cases)
        EXPECT_EQ(k.rc, k.code) << k.what;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    // The rename has to reach the children too: child now names "work" as its parent. child and
    // edits01 stay on b, where they were created, and only work has moved to c.
    EXPECT_EQ(q("SELECT string_agg(name || '<' || COALESCE(parent_name, '-') || '@' || state_id, "
                "',' ORDER BY name) FROM zyl.versions WHERE owner <> 'ZYL'"),
              "child<work@" + std::to_string(b) + ",edits01<DEFAULT@" + std::to_string(b) +
                  ",work<DEFAULT@" + std::to_string(c));
    // The commit in between does not clear the record, so it still names the procedure of the
    // failed insert.
    const VX_ERROR e = DB_instance_get_xerr(ctx_.get());
    EXPECT_STREQ(e.err_msg1, "Error executing stored procedure zyl.version_util.insert_state");
    /* open and close */
    OwnedState open({0, a});
    open.s.state_id = c;
    // A closing time of 0 is stored as NULL, which makes the state open. The 1 set further down
    // stores a time again. The commits let look_ see each change.
    open.s.closing_time = 0;
    ASSERT_EQ(DB_sp_states_def_update(ctx_.get(), &open.s), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(
        q("SELECT closing_time IS NULL FROM zyl.states WHERE state_id = " + std::to_string(c)),
        "t");
    open.s.closing_time = 1;
    ASSERT_EQ(DB_sp_states_def_update(ctx_.get(), &open.s), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(
        q("SELECT closing_time IS NULL FROM zyl.states WHERE state_id = " + std::to_string(c)),
        "f");
}

TEST_F(VersioningPg, VersionDeletesAndRenamesAnswerAsTheFirstLibrarys)
{
    install();
    // Owners are stored in upper case, so the login is brought to that form once for the writes
    // and the comparisons.
    const std::string login = q("SELECT upper(session_user)");
    int32_t id = 10;
    // The direct insert takes the owner from the record and needs no parent to be looked up, so
    // the starting rows can be written exactly as the case table describes them.
    for (const versioncases::SetupVersion& sv : versioncases::setup_versions()) {
        VERSION v{};
        std::memcpy(v.tag, "VeR", 4);
        std::snprintf(v.name, sizeof v.name, "%s", sv.name);
        std::snprintf(v.owner, sizeof v.owner, "%s", login.c_str());
        v.version_id = id++;
        // An empty parent text means a version without a parent, and the parent fields then stay
        // empty.
        if (sv.parent[0] != '\0') {
            std::snprintf(v.parent_name, sizeof v.parent_name, "%s", sv.parent);
            std::snprintf(v.parent_owner, sizeof v.parent_owner, "%s", login.c_str());
        }
        char stored[64] = {0};
        ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &v, 0, stored), 0) << sv.name;
    }
    std::string lower = login;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    // The lower-case login lets the shared cases name the owner in a different case.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    versioncases::expect_version_write_cases(ctx_.get(), "zyl", login, lower);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(q("SELECT string_agg(name || '<' || COALESCE(parent_name, '-'), ',' ORDER BY name) "
                "FROM zyl.versions WHERE owner = upper(session_user)"),
              versioncases::kRowsAfter);
    // After the shared cases Q still has a child, so its delete is refused.
    EXPECT_EQ(DB_sp_versions_def_delete(ctx_.get(), login.c_str(), "Q"), VX_VERSION_HAS_CHILDREN);
}

TEST_F(VersioningPg, AStateDeleteTakesItsLineageRowsAlsoAfterTheTriggerUpdate)
{
    install();
    const int32_t a = child_of({0});
    const int32_t b = child_of({0, a});
    const int32_t c = child_of({0, a, b});
    // Sorted by both columns, so that the whole table can be compared as one text.
    const std::string rows = "SELECT string_agg(state_id || ':' || lineage_id, ',' ORDER BY "
                             "state_id, lineage_id) FROM zyl.state_lineages";
    const std::string sa = std::to_string(a), sb = std::to_string(b), sc = std::to_string(c);
    int32_t one[] = {c};
    ASSERT_EQ(DB_sp_states_def_delete(ctx_.get(), one, 1), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    // The rows of c are gone, while a and b keep theirs, the row for the state itself included.
    EXPECT_EQ(q(rows), "0:0," + sa + ":0," + sa + ":" + sa + "," + sb + ":0," + sb + ":" + sa +
                           "," + sb + ":" + sb);
    ASSERT_EQ(DB_instance_lineage_trigger_update(ctx_.get()), 0);
    // The update replaces the trigger and does not add a second one beside it.
    EXPECT_EQ(q("SELECT count(*) FROM pg_catalog.pg_trigger WHERE tgname = 'lineage_delete'"), "1");
    /* a state deleted alone by the catalogue's owner: its rows and those naming it go */
    oratest::exec(look_.get(), "DELETE FROM zyl.states WHERE state_id = " + sa);
    EXPECT_EQ(q(rows), "0:0," + sb + ":0," + sb + ":" + sb);
}

TEST_F(VersioningPg, TheLineageIndexIsMadeWhenMissing)
{
    install();
    const std::string present =
        "SELECT count(*) FROM pg_catalog.pg_indexes WHERE schemaname = 'zyl' AND "
        "indexname = 'lineage_id_idx'";
    // Confirms that the installation already makes the index, so the zero after the drop really
    // comes from the drop.
    EXPECT_EQ(q(present), "1");
    oratest::exec(look_.get(), "DROP INDEX zyl.lineage_id_idx");
    EXPECT_EQ(q(present), "0");
    ASSERT_EQ(DB_instance_lineages_index_create(ctx_.get()), 0);
    EXPECT_EQ(q(present), "1");
    /* with the index clause of the home's DATA_DICTIONARY keyword (STATES_INDEX) */
    EXPECT_EQ(q("SELECT array_to_string(reloptions, ',') FROM pg_catalog.pg_class WHERE oid = "
                "'zyl.lineage_id_idx'::regclass"),
              "fillfactor=75");
    // With the index in place the call is still a success, so it can be repeated.
    EXPECT_EQ(DB_instance_lineages_index_create(ctx_.get()), 0);
}

TEST_F(VersioningPg, StorageClausesOfTheGrammarReachTheTablesAndOthersAreLeftOut)
{
    DB_SYSTEM_TABLE_STORAGE storage{};
    // A positive score marks the storage settings as found. The last part of the test sets it to 0
    // and leaves the texts filled, to show that the score decides.
    storage.score = 100;
    std::strcpy(storage.states_table, "WITH (fillfactor = 80)");
    std::strcpy(storage.states_index, "WITH (fillfactor = 60) TABLESPACE pg_default");
    // The first half is a valid clause, but the text goes on after the semicolon. The clause is
    // refused as a whole, so versions has no options at all, not even fillfactor 70.
    std::strcpy(storage.versions_table, "WITH (fillfactor = 70); DROP TABLE zyl.version");
    std::strcpy(storage.versions_index, "TABLESPACE pg_default");
    ASSERT_EQ(DB_instance_states_table_create(ctx_.get(), &storage), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    ASSERT_EQ(DB_instance_versions_table_create(ctx_.get(), &storage), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    const std::string options = "SELECT COALESCE(array_to_string(reloptions, ','), '-') FROM "
                                "pg_catalog.pg_class WHERE oid = ";
    EXPECT_EQ(q(options + "'zyl.states'::regclass"), "fillfactor=80");
    // The index clause goes to the index behind the primary key. Its two parts, the options and
    // the tablespace, are accepted together.
    EXPECT_EQ(q(options + "'zyl.states_pk'::regclass"), "fillfactor=60");
    EXPECT_EQ(q(options + "'zyl.versions'::regclass"), "-");
    // The release table still has its row, so the DROP TABLE in the refused clause was not run.
    EXPECT_EQ(q("SELECT count(*) FROM zyl.version"), "1");
    /* the keyword not found: no clause at all */
    storage.score = 0;
    oratest::exec(look_.get(), "DROP TABLE zyl.states");
    ASSERT_EQ(DB_instance_states_table_create(ctx_.get(), &storage), 0);
    EXPECT_EQ(q(options + "'zyl.states'::regclass"), "-");
}

TEST_F(VersioningPg, OldStatesFillTheLineageTable)
{
    run_fixture("ora_versions_old_states.sql");
    ASSERT_EQ(DB_instance_lineages_table_create(ctx_.get(), nullptr), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // Three states in a chain give 1 + 2 + 3 = 6 rows, because each state is listed with its
    // ancestors and with itself.
    EXPECT_EQ(q("SELECT string_agg(state_id || ':' || lineage_id, ',' ORDER BY state_id, "
                "lineage_id) FROM zyl.state_lineages"),
              "0:0,1:0,1:1,2:0,2:1,2:2");
    // The column loses its NOT NULL, so new states can leave it empty now that the ancestors are
    // held in state_lineages.
    EXPECT_EQ(q("SELECT attnotnull FROM pg_catalog.pg_attribute WHERE attrelid = "
                "'zyl.states'::regclass AND attname = 'lineage_length'"),
              "f");
    /* past the previous sequence's next value, which is ahead of the highest state */
    EXPECT_EQ(q("SELECT start_value FROM pg_catalog.pg_sequences WHERE schemaname = 'zyl' AND "
                "sequencename = 'state_id_generator_nc'"),
              "40");
}

TEST_F(VersioningPg, AFillFailingAtItsLastStepLeavesTheOldStates)
{
    run_fixture("ora_versions_old_states.sql");
    /* the name the sequence takes is in use: the last step fails */
    oratest::exec(look_.get(), "CREATE TABLE zyl.state_id_generator_nc (x int)");
    // The checks below cover the three things that the fill touches: the new table, the column's
    // NOT NULL and the state rows. A fill that stopped halfway would show in one of them.
    EXPECT_NE(DB_instance_lineages_table_create(ctx_.get(), nullptr), 0);
    EXPECT_EQ(q("SELECT to_regclass('zyl.state_lineages') IS NULL"), "t");
    EXPECT_EQ(q("SELECT attnotnull FROM pg_catalog.pg_attribute WHERE attrelid = "
                "'zyl.states'::regclass AND attname = 'lineage_length'"),
              "t");
    EXPECT_EQ(q("SELECT count(*) FROM zyl.states"), "3");
}

TEST_F(VersioningPg, OlderVersionsTablesAreConverted)
{
    struct Case {
        const char* fixture;
    };
    for (const Case c : {Case{"ora_versions_narrow.sql"}, Case{"ora_versions_no_ids.sql"}}) {
        // Removes the table left by the previous round, so each fixture creates its own form.
        oratest::exec(look_.get(), "DROP TABLE IF EXISTS zyl.versions");
        run_fixture(c.fixture);
        // The existence check does the conversion itself: it answers 0 when the table is there in
        // its current form, converting an older one on the way.
        ASSERT_EQ(DB_instance_versions_table_exists(ctx_.get()), 0)
            << c.fixture << ": " << DB_instance_get_xerr(ctx_.get()).err_msg1;
        // Each entry reads name, id, parent id. In the narrow form child keeps its parent 2. In
        // the form without ids, DEFAULT receives 1 and edits 2, and the parent id is found from
        // the parent's name.
        const std::string expected = std::string(c.fixture) == "ora_versions_narrow.sql"
                                         ? "DEFAULT:1:-,edits:2:1,child:3:2"
                                         : "DEFAULT:1:-,edits:2:1";
        EXPECT_EQ(q("SELECT string_agg(name || ':' || version_id || ':' || "
                    "COALESCE(parent_version_id::text, '-'), ',' ORDER BY version_id) FROM "
                    "zyl.versions"),
                  expected)
            << c.fixture;
        // The narrow form has names of 32 characters, as the failing conversion below shows;
        // afterwards it is 64.
        EXPECT_EQ(q("SELECT character_maximum_length FROM information_schema.columns WHERE "
                    "table_schema = 'zyl' AND table_name = 'versions' AND column_name = 'name'"),
                  "64");
        // No working table may stay behind, or it would be in the way of a later conversion.
        EXPECT_EQ(q("SELECT to_regclass('zyl.versions_80_temp') IS NULL"), "t");
        // On the converted table the check has nothing left to convert and succeeds again.
        EXPECT_EQ(DB_instance_versions_table_exists(ctx_.get()), 0);
    }
}

TEST_F(VersioningPg, AVersionsConversionFailingAtItsLastStepLeavesTheOldForm)
{
    run_fixture("ora_versions_narrow.sql");
    /* a view on the old table makes its final drop fail */
    oratest::exec(look_.get(), "CREATE VIEW zyl.old_names AS SELECT name FROM zyl.versions");
    // The table exists, yet the answer is nonzero: a conversion that fails is reported as a
    // failure of the check. PostgreSQL refuses to drop a table on which a view depends unless
    // CASCADE is given.
    EXPECT_NE(DB_instance_versions_table_exists(ctx_.get()), 0);
    // The old width and the three rows show that the original table is still in place.
    EXPECT_EQ(q("SELECT character_maximum_length FROM information_schema.columns WHERE "
                "table_schema = 'zyl' AND table_name = 'versions' AND column_name = 'name'"),
              "32");
    EXPECT_EQ(q("SELECT to_regclass('zyl.versions_80_temp') IS NULL"), "t");
    EXPECT_EQ(q("SELECT count(*) FROM zyl.versions"), "3");
}

TEST_F(VersioningPg, AnotherLoginChangesOnlyItsOwnStatesAndPublicVersions)
{
    install();
    const int32_t a = child_of({0});
    VERSION pub{}, prot{};
    // Both versions belong to the administrator and start on state a. They differ in status, 1 for
    // the public one and 2 for the protected one.
    for (VERSION* v : {&pub, &prot}) {
        std::memcpy(v->tag, "VeR", 4);
        std::strcpy(v->owner, "ZYL");
        v->state_id = a;
    }
    std::strcpy(pub.name, "public");
    pub.version_id = 20;
    pub.status = 1;
    std::strcpy(prot.name, "protected");
    prot.version_id = 21;
    prot.status = 2;
    char stored[64] = {0};
    ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &pub, 0, stored), 0);
    ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &prot, 0, stored), 0);
    // The other login works in its own session and would not see these rows before the commit.
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    /* a login of the users' role, with what the package loader grants that role */
    const std::string other = "zylt_vother", pw = oratest::random_password();
    oratest::ensure_login_role(other, pw);
    // The users' role is named after the database, so the name is asked from the server and not
    // written down here.
    const std::string role = q("SELECT current_database() || '_users'");
    // The login gets the packages' schemas and functions but no rights on the tables, so its
    // changes have to go through the package.
    oratest::exec(look_.get(), "GRANT " + role + " TO " + other +
                                   "; GRANT USAGE ON SCHEMA "
                                   "zyl_version_util, zyl_zyl_util TO " +
                                   role +
                                   "; GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA zyl_version_util, "
                                   "zyl_zyl_util TO " +
                                   role);
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = "zyl";
    oratest::Opened o = oratest::open_as(other, pw, cb);
    ASSERT_EQ(o.code, 0) << DB_instance_get_xerr(o.ctx.get()).err_msg1;
    DB_CONTEXT* x = o.ctx.get();
    // A closed record with the id of the administrator's state: sending it as an update is the
    // attempt to close that state.
    OwnedState admins({0});
    admins.s.state_id = a;
    int32_t list[] = {a};
    // Copies, because the calls take pointers to records that may be changed, and pub is also used
    // for the refused update.
    VERSION moved_prot = prot, moved_pub = pub;
    int32_t own = 0;
    OwnedState mine({0});
    struct Case {
        const char* what;
        int code;
        int rc;
    };
    // As in the table above, the calls run in the order of the rows. The insert at the end fills
    // own, which the steps after the loop need.
    const Case cases[] = {
        {"close the administrator's state", VX_NO_PERMISSIONS,
         DB_sp_states_def_update(x, &admins.s)},
        {"delete the administrator's state", VX_NO_PERMISSIONS,
         DB_sp_states_def_delete(x, list, 1)},
        {"trim onto the administrator's state", VX_NO_PERMISSIONS,
         DB_sp_states_def_trim_lineage(x, a, 0, a)},
        {"update the administrator's version", VX_NO_PERMISSIONS,
         DB_sp_versions_def_update(x, &pub)},
        {"move a protected version", VX_NO_PERMISSIONS,
         DB_sp_versions_def_change_state(x, &moved_prot, 0)},
        {"move a public version", 0, DB_sp_versions_def_change_state(x, &moved_pub, 0)},
        {"create a state of its own", 0, DB_sp_states_def_insert(x, &mine.s, &own)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rc, c.code) << c.what;
    mine.s.state_id = own;
    EXPECT_EQ(DB_sp_states_def_update(x, &mine.s), 0) << "close its own state";
    ASSERT_EQ(db_commit(x), 0);
    /* one state of another's in the list refuses the whole delete */
    const int32_t both[] = {own, a};
    // The login may delete its own state but not a. The list is refused as a whole, and the next
    // query finds own still in the table.
    EXPECT_EQ(DB_sp_states_def_delete(x, both, 2), VX_NO_PERMISSIONS);
    ASSERT_EQ(db_commit(x), 0);
    EXPECT_EQ(q("SELECT owner FROM zyl.states WHERE state_id = " + std::to_string(own)),
              "ZYLT_VOTHER");
    // The public version has moved to state 0, while the refused move left the protected one on a.
    EXPECT_EQ(q("SELECT string_agg(name || '@' || state_id, ',' ORDER BY name) FROM zyl.versions "
                "WHERE name IN ('public', 'protected')"),
              "protected@" + std::to_string(a) + ",public@0");
    /* without the package's grants nothing runs */
    oratest::exec(look_.get(), "REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA zyl_version_util FROM " +
                                   role + ", PUBLIC");
    // The revoke includes PUBLIC because PostgreSQL lets everyone execute new functions by
    // default. Without it the login could still run them through that grant.
    EXPECT_EQ(DB_sp_states_def_insert(x, &mine.s, &own), VX_DBMS_ERROR);
    EXPECT_EQ(q("SELECT count(*) FROM zyl.states WHERE owner = 'ZYLT_VOTHER'"), "1");
}

TEST_F(VersioningPg, TheVersionScanReadsMoreThanOneFetch)
{
    install();
    for (int32_t i = 0; i < 150; ++i) {
        VERSION v{};
        std::memcpy(v.tag, "VeR", 4);
        std::snprintf(v.name, sizeof v.name, "v%03d", i);
        std::strcpy(v.owner, "ZYL");
        v.version_id = 100 + i;
        // The status follows from the id: the version with id 104 has 4 % 3 = 1. The scan can
        // therefore check it without knowing the order of the rows.
        v.status = static_cast<uint32_t>(i % 3);
        // Half of the rows get a description, so a text left over from the previous record would
        // raise the count of 75.
        if (i % 2 == 0)
            std::strcpy(v.description, "even");
        char stored[64] = {0};
        ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &v, 0, stored), 0);
    }
    VERSION v{};
    int32_t n = 0, described = 0;
    // The clause leaves out DEFAULT, which has the id 1.
    int rc = DB_version_scan(ctx_.get(), 1, "version_id >= 100", &v);
    for (; rc == 0; rc = DB_version_scan(ctx_.get(), 2, nullptr, &v), ++n) {
        EXPECT_EQ(std::string(v.tag, 3), "VeR");
        EXPECT_EQ(v.status, static_cast<uint32_t>((v.version_id - 100) % 3));
        described += std::strcmp(v.description, "even") == 0 ? 1 : 0;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(n, 150);
    EXPECT_EQ(described, 75);
    // As with the scan of states, the end closes the scan: continuing is refused and closing is
    // accepted.
    EXPECT_EQ(DB_version_scan(ctx_.get(), 2, nullptr, &v), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(DB_version_scan(ctx_.get(), 3, nullptr, &v), 0);
}

TEST_F(VersioningPg, AnOldLineageLongerThanItsFetchSlotIsReadWhole)
{
    run_fixture("ora_versions_old_states.sql");
    /* state 3 with 200 ancestors of two-byte varLONGs: 401 bytes, past the 256 of a fetch */
    std::vector<int32_t> line;
    // The 200 ids 100 to 299 serve as ancestors without being states themselves, since the
    // conversion only unpacks the stored bytes.
    for (int32_t id = 100; id < 300; ++id)
        line.push_back(id);
    OwnedState s(line);
    // The stored form starts with its own byte length as a varLONG, followed by the ancestors. The
    // total is therefore the size of that prefix plus the size of the array.
    const int32_t bytes = VXS_size_varLONG_array(line.data(), 200);
    unsigned char head[8];
    const size_t total =
        static_cast<size_t>(VXS_encode_varLONG(bytes, head) - head) + static_cast<size_t>(bytes);
    // Checks the premise of the test: a value that fits into one fetch slot would pass without
    // touching the longer path.
    ASSERT_GT(total, 256u);
    std::string hex;
    char two[3];
    // Writes the bytes as hexadecimal digits for a bytea literal; two holds a pair of digits and
    // the terminating zero.
    for (size_t i = 0; i < total; ++i) {
        std::snprintf(two, sizeof two, "%02x", s.s.lineage[i]);
        hex += two;
    }
    oratest::exec(look_.get(), "INSERT INTO zyl.states VALUES (300, 'ZYL', now(), NULL, 299, 200, "
                               "'\\x" +
                                   hex + "')");
    ASSERT_EQ(DB_instance_lineages_table_create(ctx_.get(), nullptr), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // The 200 ancestors and the state itself, so the highest id is 300.
    EXPECT_EQ(q("SELECT count(*) || ':' || min(lineage_id) || ':' || max(lineage_id) FROM "
                "zyl.state_lineages WHERE state_id = 300"),
              "201:100:300");
    // The fixture's three states contribute 6 rows, and 6 + 201 = 207.
    EXPECT_EQ(q("SELECT count(*) FROM zyl.state_lineages"), "207");
}

TEST_F(VersioningPg, AStoredLineageThatDisagreesWithItsLengthIsRefused)
{
    run_fixture("ora_versions_old_states.sql");
    /* three ancestors announced, the bytes of one */
    oratest::exec(look_.get(), "INSERT INTO zyl.states VALUES (5, 'ZYL', now(), NULL, 2, 3, "
                               "'\\x0100')");
    // The announced count is compared with what the bytes contain, and the disagreement ends the
    // fill. The next check shows that no partly filled table remains.
    EXPECT_EQ(DB_instance_lineages_table_create(ctx_.get(), nullptr), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(q("SELECT to_regclass('zyl.state_lineages') IS NULL"), "t");
}

// Has static storage because own_process hands out its address, which must stay valid after the
// callback returns.
SM_PINFO g_own_process{};
// Stands in for the callback that identifies the calling process. The ids set in g_own_process are
// expected back in the log row.
int32_t own_process(void*, SM_PINFO** out)
{
    *out = &g_own_process;
    return 0;
}

TEST_F(VersioningPg, ACompressRunIsLoggedFromItsStartToItsFinish)
{
    install();
    g_own_process.zyl_id = 12;
    g_own_process.server_id = 3456;
    ctx_->callbacks.pinfo_get_own = own_process;
    // No run has been started on this context, so there is no log row to finish.
    EXPECT_EQ(DB_instance_compress_log_finish(ctx_.get(), "DONE"), VX_OUT_OF_CONTEXT);
    ASSERT_EQ(DB_instance_compress_log_start(ctx_.get(), 1), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // The two ids come from own_process, and the start count of 1 is the root state.
    EXPECT_EQ(q("SELECT zyl_id || ':' || server_id || ':' || direct_connect || ':' || "
                "start_state_count || ':' || compress_status || ':' || (compress_end IS NULL) "
                "FROM zyl.compress_log"),
              "12:3456:Y:1:IN PROGRESS:true");
    // A second state makes the end count differ from the start count, so the two cannot be mixed
    // up unnoticed.
    child_of({0});
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    DB_instance_clear_xerr(ctx_.get());
    // Plants a message as if the compress itself had failed. Writing the log must leave it alone,
    // or the caller would lose the reason for the failure.
    std::snprintf(ctx_->error.err_msg1, sizeof ctx_->error.err_msg1, "the compress's own failure");
    // The apostrophe checks that the status reaches the table as a value and does not end the SQL
    // text early.
    ASSERT_EQ(DB_instance_compress_log_finish(ctx_.get(), "it's done"), 0);
    EXPECT_STREQ(DB_instance_get_xerr(ctx_.get()).err_msg1, "the compress's own failure");
    EXPECT_EQ(q("SELECT end_state_count || ':' || compress_status || ':' || (compress_end IS "
                "NOT NULL) FROM zyl.compress_log"),
              "2:it's done:true");
    // The first finish has used up the started run, so a second one is out of context again.
    EXPECT_EQ(DB_instance_compress_log_finish(ctx_.get(), "again"), VX_OUT_OF_CONTEXT);
}

TEST_F(VersioningPg, ModifiedTablesOfAStateListSetTheirBits)
{
    install();
    oratest::exec(look_.get(), "INSERT INTO zyl.mvtables_modified VALUES (5, 3), (9, 40), (5, 0), "
                               "(7, 2)");
    VXS_Bitmap* bits = VXS_Bitmap_Create(64, 0);
    ASSERT_NE(bits, nullptr);
    // Set beforehand to show that the call adds bits and does not clear the map.
    VXS_Bitmap_Set(bits, 10, 1);
    ASSERT_EQ(DB_state_list_get_modified_mvtables(ctx_.get(), "", "5,9", bits), 0);
    std::vector<int32_t> set;
    // The scan goes on from the bit after the last hit and ends when the answer is negative.
    for (int32_t i = VXS_Bitmap_Scan(bits, 0, 1); i >= 0; i = VXS_Bitmap_Scan(bits, i + 1, 1))
        set.push_back(i);
    // Registration r sets bit r - 1: 3 gives 2 and 40 gives 39. Registration 0 sets none, 2
    // belongs to state 7, which is not in the list, and 10 was there before.
    EXPECT_EQ(set, (std::vector<int32_t>{2, 10, 39}));
    STATE seven{};
    seven.state_id = 7;
    ASSERT_EQ(DB_state_get_modified_mvtables(ctx_.get(), &seven, bits), 0);
    // State 7 has registration 2, which is bit 1.
    EXPECT_EQ(VXS_Bitmap_Test(bits, 1), 1);
    EXPECT_EQ(DB_state_list_get_modified_mvtables(ctx_.get(), "", nullptr, bits),
              VX_OPERATION_FAILED);
    // The list becomes part of a query, so a text that is not a list of ids is refused with a code
    // different from that for a missing list.
    EXPECT_EQ(DB_state_list_get_modified_mvtables(ctx_.get(), "", "5); DROP TABLE x; --", bits),
              VX_INVALID_PARAM_VALUE);
    VXS_Bitmap_Destroy(bits);
}

// No package is loaded in this test. The trim at the end could not succeed if it called one, so
// its 0 shows that it returned early.
TEST_F(VersioningPg, ObsoleteEntryPointsSayWhoTheyAre)
{
    struct Case {
        int (*fn)(void);
        const char* name;
    };
    for (const Case c : {Case{DB_states_def_delete, "DB_states_def_delete"},
                         Case{DB_states_def_update, "DB_states_def_update"},
                         Case{DB_states_def_trim_lineage, "DB_states_def_trim_lineage"},
                         Case{DB_versions_def_change_state, "DB_versions_def_change_state"},
                         Case{DB_versions_def_delete, "DB_versions_def_delete"},
                         Case{DB_versions_def_rename, "DB_versions_def_rename"},
                         Case{DB_versions_def_update, "DB_versions_def_update"}}) {
        // The capture starts anew for every function, so each message is compared by itself. The
        // expected text has no line break at its end.
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.fn(), VX_OPERATION_FAILED);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Obsolete function ") + c.name + "() called!");
    }
    /* a trim for another state than the high one changes nothing and calls nothing */
    EXPECT_EQ(DB_sp_states_def_trim_lineage(ctx_.get(), 4, 1, 5), 0);
}

} // namespace
