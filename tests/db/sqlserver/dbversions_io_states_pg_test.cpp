/*
 * tests/db/sqlserver/dbversions_io_states_pg_test.cpp
 *    States of the state tree on an instance in the schema zylt_states, its base state 0 with
 *    the root lineage row, and a login zylt_st_clerk that holds only the instance role.
 *
 *    lineages: a state with only its own row reads one byte; deep lineages ascend, whatever
 *              order the rows were written in
 *    scan:     -14 without a start, the states in id order with their lineages, -4 at the end
 *              and after it, a restart, mode 3; a condition with a second statement is refused
 *    writes:   insert through the procedure (parent's lineage and its own row), close and
 *              reopen, the delete's calls of eight ids, the lineage rows a delete takes (also
 *              after the upgrade of an older trigger function), the trim
 *    range:    0, -172, -175, -179, -25
 *    modified: registration ids 1 and 64 set bits 0 and 63; a missing table reads as none; a
 *              list of ids, the sub-select of a long list (also pretty), and the trim-sized list
 *              of a login other than the administrator; every state's tables in one read,
 *              in state order (none without rows or without the table)
 *    input:    null arguments -65
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/bitmap.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblog_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbversions_io.h"
#include "tests/db/sqlserver/dbversions_pg_fixture.h"
#include "vx_codes.h"

namespace {

using namespace dbversions_test;

// A named array with static storage, because InstanceSuite takes the schema as a template argument
// and a string literal cannot be one.
constexpr char kSchema[] = "zylt_states";
const std::string S = kSchema;
// The owner columns hold this login in upper case, so states the clerk owns are written with
// ZYLT_ST_CLERK.
const char* const kClerk = "zylt_st_clerk";

// Both passwords are made once in SetUpTestSuite, read by each test that opens a context for these
// logins, and deleted in TearDownTestSuite.
std::string* clerk_password = nullptr;
std::string* admin_password = nullptr;

/* Decimal ids joined by "," (the server's formatter), -181 for a negative id. */
int decimal_list(const int32_t* ids, int32_t count, char** text)
{
    // The text is handed over as a strdup copy, which comes from malloc and is released with
    // free(), not delete[].
    std::string s;
    for (int32_t i = 0; i < count; ++i) {
        // Leaves before *text is assigned, so a refused list gives the caller nothing to free.
        if (ids[i] < 0)
            return -181;
        // The comma goes in front of each id except the first: {7, 8} gives "7,8", and a count of
        // 0 gives an empty text.
        s.append(i ? "," : "").append(std::to_string(ids[i]));
    }
    *text = strdup(s.c_str());
    return 0;
}

// Lists the set bits in ascending order, so the expected vectors must be written ascending too.
// Each search starts one past the last hit; with bit 63 set in a set of 64 the next search starts
// at 64, and the loop relies on a negative answer there.
std::vector<int32_t> bits_of(VXS_Bitmap* bits)
{
    std::vector<int32_t> set;
    for (int32_t i = VXS_Bitmap_Scan(bits, 0, 1); i >= 0; i = VXS_Bitmap_Scan(bits, i + 1, 1))
        set.push_back(i);
    return set;
}

// Ties the bitmap to a scope, so it is also destroyed when an ASSERT leaves a test early. Keep one
// owner per bitmap and do not copy it, since the destructor destroys what bits points to.
struct BitmapOwner {
    VXS_Bitmap* bits;
    explicit BitmapOwner(int32_t n) : bits(VXS_Bitmap_Create(n, 0)) {}
    ~BitmapOwner() { VXS_Bitmap_Destroy(bits); }
};

// Logins and the instance are made once for the suite, while the rows are reset before each test.
// The tests call the library through ctx_ and use admin_ for plain SQL that prepares rows and
// checks what the library stored.
class StatesPg : public InstanceSuite<kSchema> {
protected:
    static void SetUpTestSuite()
    {
        // The base suite goes first because the statements after it work on the instance schema.
        InstanceSuite::SetUpTestSuite();
        auto c = dbinit_test::connect();
        // The tests write registration ids such as 64, 65 and 0 without registering a table for
        // them, which a key on that column would reject.
        drop_modified_registration_key(c.get(), S);
        clerk_password = new std::string(instance_login(c.get(), S, kClerk));
        /* a login named as the admin schema: the administrator of the range check */
        admin_password = new std::string(instance_login(c.get(), S, S));
        // Takes back the database privileges granted to the clerk directly, so none of them lets
        // it create a schema; the test role makes one for it below.
        exec(c.get(), "REVOKE ALL ON DATABASE " + zyltest::pg_settings().database + " FROM " +
                          kClerk);
        /* the clerk's logfile tables live in a schema of the test role, where it may create */
        {
            // A schema left by an earlier run may belong to the clerk or to the test role, and a
            // plain role can drop only what it owns, so each of the two tries. The result here is
            // thrown away because failing to drop is no error at this point.
            auto clerk = dbinit_test::connect(kClerk, *clerk_password);
            PQclear(PQexec(clerk.get(), (std::string("DROP SCHEMA IF EXISTS ") + kClerk +
                                         " CASCADE").c_str()));
        }
        exec(c.get(), std::string("DROP SCHEMA IF EXISTS ") + kClerk + " CASCADE; CREATE SCHEMA " +
                          kClerk + "; GRANT USAGE, CREATE ON SCHEMA " + kClerk + " TO " + kClerk);
    }

    static void TearDownTestSuite()
    {
        // PostgreSQL refuses to drop a role that still owns objects or holds grants, so the
        // instance and the clerk's schema have to go before the two roles.
        InstanceSuite::TearDownTestSuite();
        auto c = dbinit_test::connect();
        exec(c.get(), std::string("DROP SCHEMA ") + kClerk + " CASCADE; DROP ROLE " + kClerk +
                          "; DROP ROLE " + S);
        delete clerk_password;
        delete admin_password;
    }

    // Brings the schema back to one state, 0, and one version, DEFAULT, which the absolute row
    // counts in the tests build on.
    void SetUp() override
    {
        // The environment outlives a test, and a failed ASSERT in expect_long_list_bits leaves
        // this variable set for the next one.
        unsetenv("ZYLPRETTYSQL");
        open_both();
        // The order matters: other versions go and DEFAULT is moved to state 0 before the states
        // are deleted, so no version is left naming a state that is gone. The lineage rows need no
        // statement of their own, as deleting a state takes them along.
        exec(admin_.get(), "DELETE FROM " + S + ".zyl_mvtables_modified;"
                           "DELETE FROM " + S + ".zyl_versions WHERE name <> 'DEFAULT';"
                           "UPDATE " + S + ".zyl_versions SET state_id = 0;"
                           "DELETE FROM " + S + ".zyl_states WHERE state_id <> 0");
    }

    dbtest::Context clerk() { return open_as(S, kClerk, *clerk_password); }
    dbtest::Context administrator() { return open_as(S, S, *admin_password); }

    // Reads a single integer from any query; the trim test uses it for a parent id, not a count.
    int count(const std::string& sql) { return int_value(admin_.get(), sql); }
};

/* ---- lineages ---- */

TEST_F(StatesPg, AStateWithOnlyItsOwnRowReadsOneByteOfLineage)
{
    OwnedState base;
    ASSERT_EQ(DB_state_get_by_id(ctx_.get(), 0, base.get()), 0);
    // The length counts ancestors only. State 0 has its own lineage row, and that row is not
    // counted, so the length is 0 while the lineage pointer is still set.
    EXPECT_EQ(base->lineage_length, 0);
    ASSERT_NE(base->lineage, nullptr);
    EXPECT_EQ(base->lineage[0], 0) << "the byte count 0, nothing after it";
}

TEST_F(StatesPg, LineagesAscendWhateverOrderTheRowsWereWrittenIn)
{
    /* 55 and 60 with their lineage rows written in descending order */
    exec(admin_.get(), "INSERT INTO " + S + ".zyl_states VALUES "
                       "(55, 'ZYLTEST', now(), NULL, 0), (60, 'ZYLTEST', now(), NULL, 55);"
                       "INSERT INTO " + S + ".zyl_state_lineages VALUES (60, 60), (60, 55), "
                       "(60, 0), (55, 55), (55, 0)");
    // One chain of 200 states under state 0, each the child of the id before it, to have a lineage
    // far longer than those of 55 and 60.
    std::vector<int32_t> deep;
    for (int32_t id = 1000; id < 1200; ++id)
        deep.push_back(id);
    add_chain(admin_.get(), S, 0, deep);
    std::vector<int32_t> deep_ancestors = {0};
    // Stops before the last id because a state is not its own ancestor: for 1199 the list is 0 and
    // then 1000 to 1198, which makes 1 + 199 = 200 entries.
    deep_ancestors.insert(deep_ancestors.end(), deep.begin(), deep.end() - 1);
    struct Case {
        int32_t id;
        std::vector<int32_t> ancestors;
    } cases[] = {{55, {0}}, {60, {0, 55}}, {1000, {0}}, {1199, deep_ancestors}};
    for (const Case& c : cases) {
        OwnedState st;
        ASSERT_EQ(DB_state_get_by_id(ctx_.get(), c.id, st.get()), 0) << c.id;
        // The length is a number of ids, not of bytes: state 60 with the ancestors 0 and 55 has
        // length 2.
        EXPECT_EQ(st->lineage_length, static_cast<int32_t>(c.ancestors.size())) << c.id;
        EXPECT_EQ(ancestors(st.s), c.ancestors) << c.id;
    }
    EXPECT_EQ(deep_ancestors.size(), 200u);
}

/* ---- the scan ---- */

TEST_F(StatesPg, TheScanFollowsItsProtocol)
{
    add_chain(admin_.get(), S, 0, {3, 4});
    // Written after 3 and 4 but expected first from the scan, so the order has to come from the id
    // and not from the order of insertion.
    add_state(admin_.get(), S, 2, 0);
    // An id of -1 marks a step that returns no state; only its code is then compared.
    struct Step {
        int32_t mode;
        int code;
        int32_t id;
        std::vector<int32_t> ancestors;
    } steps[] = {
        {2, VX_OUT_OF_CONTEXT, -1, {}},
        {1, 0, 2, {0}},
        {2, 0, 3, {0}},
        {2, 0, 4, {0, 3}},
        {2, VX_STREAM_FINISHED, -1, {}},
        {2, VX_STREAM_FINISHED, -1, {}}, /* again until mode 3 or a restart */
        {1, 0, 2, {0}},                  /* a restart */
        {3, 0, -1, {}},
        {2, VX_OUT_OF_CONTEXT, -1, {}},
        {3, 0, -1, {}},
    };
    int i = 0;
    // The steps share one context, which keeps the position of the scan between calls, so each
    // expected code depends on the steps before it. The steps cannot be reordered or run alone.
    for (const Step& s : steps) {
        STATE st{};
        EXPECT_EQ(DB_state_scan(ctx_.get(), s.mode, "state_id > 0", &st), s.code) << "step " << i;
        if (s.id >= 0) {
            EXPECT_EQ(st.state_id, s.id) << "step " << i;
            EXPECT_EQ(ancestors(st), s.ancestors) << "step " << i;
            // Compares four bytes including the closing zero, which a comparison as a C string
            // would leave out.
            EXPECT_EQ(std::string(st.tag, 4), std::string("StA\0", 4));
        }
        ++i;
    }
}

TEST_F(StatesPg, TheScanReadsEveryStateInIdOrderWithItsLineage)
{
    /* more states than one batch of the scan, in two chains */
    std::vector<int32_t> chain, other;
    // Multiples of 3 go to one chain and the rest to the other, 84 and 166 states. Neighbours in
    // id order then often have different parents: 53 hangs below 52 but 54 below 51. A lineage
    // mixed up with that of the row before it would differ from the stored one.
    for (int32_t id = 51; id <= 300; ++id)
        (id % 3 == 0 ? other : chain).push_back(id);
    add_chain(admin_.get(), S, 0, chain);
    add_chain(admin_.get(), S, 0, other);
    STATE st{};
    std::vector<int32_t> seen;
    int wrong = 0;
    // Mode 1 already returns the first state, so the body runs once before mode 2 is called. The
    // null condition selects all states, the base state included.
    int rc = DB_state_scan(ctx_.get(), 1, nullptr, &st);
    for (; rc == 0; rc = DB_state_scan(ctx_.get(), 2, nullptr, &st)) {
        seen.push_back(st.state_id);
        std::string got;
        for (int32_t id : ancestors(st))
            got += std::to_string(id) + ",";
        got += std::to_string(st.state_id);
        if (st.state_id == 0)
            got = "0";
        // The counter is raised only on a mismatch; the first two are reported in full and later
        // ones are just counted, which keeps a broad failure readable.
        if (got != stored_lineage(admin_.get(), S, st.state_id) && ++wrong < 3)
            ADD_FAILURE() << "lineage of " << st.state_id << ": " << got;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    // The 250 states added here and the base state, 251 in all.
    EXPECT_EQ(seen.size(), chain.size() + other.size() + 1);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(ctx_->states_scanned, static_cast<int32_t>(seen.size()));
    // Ending a scan returns no state, so a null output is accepted in mode 3, while mode 1 refuses
    // it.
    EXPECT_EQ(DB_state_scan(ctx_.get(), 3, nullptr, nullptr), 0);
}

TEST_F(StatesPg, AScanConditionWithASecondStatementIsRefused)
{
    add_chain(admin_.get(), S, 0, {1, 2, 3});
    const std::string stacked = "1=1; DELETE FROM " + S + ".zyl_states";
    STATE st{};
    EXPECT_NE(DB_state_scan(ctx_.get(), 1, stacked.c_str(), &st), 0);
    // Closes the scan after the refused start; its result does not matter here.
    DB_state_scan(ctx_.get(), 3, nullptr, nullptr);
    VERSION v{};
    EXPECT_NE(DB_version_scan(ctx_.get(), 1,
                              ("1=1; DELETE FROM " + S + ".zyl_versions").c_str(), &v),
              0);
    DB_version_scan(ctx_.get(), 3, nullptr, nullptr);
    // Ends the transaction of ctx_ before the rows are counted through admin_, so a delete carried
    // out by the second statement would show in the counts.
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    // The base state and the three of the chain; the version count below is 1 for DEFAULT.
    EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_states"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_versions"), 1);
}

/* ---- writes ---- */

TEST_F(StatesPg, AStateInsertedThroughTheProcedureTakesItsParentsLineage)
{
    add_chain(admin_.get(), S, 0, {5, 6});
    OwnedState st;
    // The parent is the last id of the lineage, so state 9 is to be stored below 6.
    make_state(&st, 9, {0, 5, 6});
    int32_t new_id = -1;
    ASSERT_EQ(DB_sp_states_def_insert(ctx_.get(), st.get(), &new_id), 0)
        << ctx_->error.err_msg1;
    // The output does not carry the id of the state, which is 9. It starts at -1 so that the 0
    // proves the call wrote it.
    EXPECT_EQ(new_id, 0);
    EXPECT_EQ(stored_lineage(admin_.get(), S, 9), "0,5,6,9");
    // A state whose closing time was not set is stored with a null, which is what marks it as
    // open.
    EXPECT_EQ(value(admin_.get(), "SELECT parent_state_id || ' ' || (closing_time IS NULL) FROM " +
                                      S + ".zyl_states WHERE state_id = 9"),
              "6 true");
    /* a lineage that does not hold its ids */
    OwnedState bad;
    make_state(&bad, 10, {0, 5});
    // The lineage holds two ids but claims seven, and the insert has to notice the difference
    // instead of trusting the length.
    bad->lineage_length = 7;
    EXPECT_EQ(DB_sp_states_def_insert(ctx_.get(), bad.get(), &new_id), VX_INVALID_PARAM_VALUE);
}

TEST_F(StatesPg, AStateIsClosedAndReopened)
{
    add_state(admin_.get(), S, 5, 0);
    OwnedState st;
    make_state(&st, 5, {0});
    // Seconds since 1970 in UTC; the expected text below is the same moment in UTC, so no time
    // zone may be applied on the way to the column.
    st->closing_time = 1700000000;
    ASSERT_EQ(DB_sp_states_def_update(ctx_.get(), st.get()), 0);
    EXPECT_EQ(value(admin_.get(), "SELECT closing_time FROM " + S +
                                      ".zyl_states WHERE state_id = 5"),
              "2023-11-14 22:13:20");
    // Zero means open and is stored as null, not as the first second of 1970.
    st->closing_time = 0;
    ASSERT_EQ(DB_sp_states_def_update(ctx_.get(), st.get()), 0);
    EXPECT_EQ(value(admin_.get(), "SELECT closing_time FROM " + S +
                                      ".zyl_states WHERE state_id = 5"),
              "<null>");
}

TEST_F(StatesPg, TheDeleteSendsEightIdsACall)
{
    /* a recording procedure in front of the instance's own */
    exec(admin_.get(),
         "ALTER FUNCTION " + S + ".zyl_state_def_delete(integer, integer, integer, integer, "
         "integer, integer, integer, integer) RENAME TO zyl_state_def_delete_kept;"
         "CREATE TABLE " + S + ".delete_calls (n serial, ids text);"
         "CREATE FUNCTION " + S + ".zyl_state_def_delete(a integer, b integer, c integer, "
         "d integer, e integer, f integer, g integer, h integer) RETURNS void LANGUAGE plpgsql "
         "AS $$ BEGIN INSERT INTO " + S + ".delete_calls (ids) VALUES (concat_ws(',', a, b, c, "
         "d, e, f, g, h)); PERFORM " + S + ".zyl_state_def_delete_kept(a, b, c, d, e, f, g, h); "
         "END $$");
    // The expected text has one group per call, separated by "|". Unused places are filled with
    // -1: nine ids give a full call and one with 9 and seven times -1. A count of 0 still makes
    // one call, of eight -1. Since concat_ws skips nulls, padding with null would show as a
    // shorter group.
    struct Case {
        int32_t count;
        std::string calls;
    } cases[] = {
        {9, "1,2,3,4,5,6,7,8|9,-1,-1,-1,-1,-1,-1,-1"},
        {8, "1,2,3,4,5,6,7,8"},
        {0, "-1,-1,-1,-1,-1,-1,-1,-1"},
        {17, "1,2,3,4,5,6,7,8|9,10,11,12,13,14,15,16|17,-1,-1,-1,-1,-1,-1,-1"},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> ids;
        // The ids start at 1 again in each case, which works because the case before has deleted
        // all of its states. Each state also gets a row for a changed table, so that the delete
        // has something to take there.
        for (int32_t id = 1; id <= c.count; ++id) {
            add_state(admin_.get(), S, id, 0);
            exec(admin_.get(), "INSERT INTO " + S + ".zyl_mvtables_modified VALUES (" +
                                   std::to_string(id) + ", 1)");
            ids.push_back(id);
        }
        // TRUNCATE does not reset the serial, so n keeps rising over the cases; only its order
        // within one case is used.
        exec(admin_.get(), "TRUNCATE " + S + ".delete_calls");
        ASSERT_EQ(DB_sp_states_def_delete(ctx_.get(), ids.data(), c.count), 0)
            << ctx_->error.err_msg1;
        EXPECT_EQ(value(admin_.get(), "SELECT string_agg(ids, '|' ORDER BY n) FROM " + S +
                                          ".delete_calls"),
                  c.calls)
            << c.count;
        // Only the base state remains, and in the next check only its root lineage row.
        EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_states"), 1) << c.count;
        EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_state_lineages"), 1) << c.count;
        EXPECT_EQ(count("SELECT count(*) FROM " + S + ".zyl_mvtables_modified"), 0) << c.count;
    }
    // The recording function has to be dropped first, because the kept one gets back the same name
    // and argument types.
    exec(admin_.get(), "DROP FUNCTION " + S + ".zyl_state_def_delete(integer, integer, integer, "
                       "integer, integer, integer, integer, integer); DROP TABLE " + S +
                       ".delete_calls; ALTER FUNCTION " + S + ".zyl_state_def_delete_kept("
                       "integer, integer, integer, integer, integer, integer, integer, integer) "
                       "RENAME TO zyl_state_def_delete");
    // A null list is refused when the count is positive. The case with count 0 above passes data()
    // of an empty vector, which may itself be null, and succeeds.
    EXPECT_EQ(DB_sp_states_def_delete(ctx_.get(), nullptr, 3), VX_INVALID_POINTER);
    int32_t one = 1;
    EXPECT_EQ(DB_sp_states_def_delete(ctx_.get(), &one, -1), VX_INVALID_PARAM_VALUE);
}

/* A delete of states takes their lineage rows and the rows that name them as ancestors, and
 * nothing else; an instance's older trigger function is replaced by the upgrade step. */
TEST_F(StatesPg, DeletedStatesTakeTheirLineageRowsAndTheRowsThatNameThem)
{
    // Writes each lineage row as "state:ancestor" in a fixed order, so one text shows exactly
    // which rows are left.
    const std::string lineages = "SELECT string_agg(state_id || ':' || lineage_id, ' ' ORDER BY "
                                 "state_id, lineage_id) FROM " + S + ".zyl_state_lineages";
    // The tree is 0, below it 1, below that 2 and 4, and 3 below 2. Deleting 2 takes its three own
    // rows and also 3:2, so state 3 keeps 3:0, 3:1 and 3:3. Deleting 1 and 4 together also takes
    // 2:1 and 3:1.
    struct Case {
        const char* what;
        std::vector<int32_t> deleted;
        std::string left;
    } cases[] = {
        {"a leaf", {3}, "0:0 1:0 1:1 2:0 2:1 2:2 4:0 4:1 4:4"},
        {"a middle state", {2}, "0:0 1:0 1:1 3:0 3:1 3:3 4:0 4:1 4:4"},
        {"two at once", {1, 4}, "0:0 2:0 2:2 3:0 3:2 3:3"},
    };
    // The same cases run twice, first with the trigger function the instance was created with and
    // then with the one the upgrade step puts in place, and both must leave the same rows.
    for (bool upgraded : {false, true}) {
        if (upgraded) { /* the function of an earlier release, then the upgrade step */
            exec(admin_.get(),
                 "CREATE OR REPLACE FUNCTION " + S + ".zyl_lineage_delete() RETURNS trigger "
                 "LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$ BEGIN DELETE FROM " +
                     S + ".zyl_state_lineages WHERE state_id IN (SELECT state_id FROM deleted) "
                     "OR lineage_id IN (SELECT state_id FROM deleted); RETURN NULL; END $$");
            ASSERT_EQ(DB_instance_lineage_trigger_update(ctx_.get()), 0)
                << ctx_->error.err_msg1;
            // position() gives 0 when the text is not found. The function written above joins its
            // two conditions with OR, so 0 shows that its body has really been replaced.
            EXPECT_EQ(value(admin_.get(), "SELECT position(' OR ' IN prosrc) FROM pg_proc WHERE "
                                          "oid = '" + S + ".zyl_lineage_delete'::regproc"),
                      "0");
        }
        for (const Case& c : cases) {
            add_state(admin_.get(), S, 1, 0);
            add_chain(admin_.get(), S, 1, {2, 3});
            add_state(admin_.get(), S, 4, 1);
            ASSERT_EQ(DB_sp_states_def_delete(ctx_.get(), c.deleted.data(),
                                              static_cast<int32_t>(c.deleted.size())),
                      0)
                << ctx_->error.err_msg1;
            EXPECT_EQ(value(admin_.get(), lineages), c.left) << c.what << " " << upgraded;
            // The next case builds the same ids again, so what this one left has to go.
            exec(admin_.get(), "DELETE FROM " + S + ".zyl_states WHERE state_id <> 0");
        }
    }
    EXPECT_EQ(DB_instance_lineage_trigger_update(nullptr), VX_INVALID_POINTER);
}

TEST_F(StatesPg, OnlyTheHighStateOfATrimMovesIt)
{
    add_chain(admin_.get(), S, 0, {1, 2, 3});
    // State 2 lies inside the range 1 to 3 without being its high end. The call succeeds but
    // changes nothing, and 3 still hangs below 2.
    EXPECT_EQ(DB_sp_states_def_trim_lineage(ctx_.get(), 2, 1, 3), 0);
    EXPECT_EQ(count("SELECT parent_state_id FROM " + S + ".zyl_states WHERE state_id = 3"), 2);
    // Called for the high end itself, the trim moves state 3 to parent 0, which is the parent of
    // the low state 1.
    ASSERT_EQ(DB_sp_states_def_trim_lineage(ctx_.get(), 3, 1, 3), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(count("SELECT parent_state_id FROM " + S + ".zyl_states WHERE state_id = 3"), 0);
}

/* ---- the range check ---- */

TEST_F(StatesPg, TheRangeCheckAnswersWhyARangeMayNotGo)
{
    add_chain(admin_.get(), S, 0, {100, 101, 102, 103});
    add_chain(admin_.get(), S, 0, {110, 111});
    add_state(admin_.get(), S, 112, 110); /* 110 has two children */
    add_chain(admin_.get(), S, 0, {120, 121, 122});
    // The version sits on 121, in the middle of its chain. It blocks the range 120 to 122, but not
    // 121 to 122, because there 121 is the top and a version on the top state does not count.
    exec(admin_.get(), "INSERT INTO " + S + ".zyl_versions VALUES ('Uses121', 'ZYLTEST', 7, 0, "
                       "121, NULL, NULL, NULL, NULL, now())");
    // The same range 130 to 131 is asked for by three logins below; it belongs to none of them,
    // and only the administrator gets 0.
    add_chain(admin_.get(), S, 0, {130, 131}, "OTHER");
    add_chain(admin_.get(), S, 0, {140, 141}, "ZYLT_ST_CLERK");
    // The failure message prints these as 0, 1 and 2, in this order.
    enum Login { kTestRole, kClerkLogin, kAdministrator };
    struct Case {
        int32_t top;
        int32_t bottom;
        Login login;
        int code;
    } cases[] = {
        {100, 103, kTestRole, 0},
        {101, 103, kTestRole, 0},
        {102, 103, kTestRole, 0},
        {100, 102, kTestRole, VX_STATE_HAS_CHILDREN}, /* the bottom has a child */
        {103, 104, kTestRole, VX_STATE_NOT_FOUND},    /* the top has no child */
        {100, 999, kTestRole, VX_STATE_NOT_FOUND},    /* the chain ends before the bottom */
        {110, 111, kTestRole, VX_STATE_HAS_CHILDREN}, /* a second child */
        {120, 122, kTestRole, VX_STATE_USED_BY_VERSION},
        {121, 122, kTestRole, 0},
        {130, 131, kClerkLogin, VX_NO_PERMISSIONS},
        {130, 131, kTestRole, VX_NO_PERMISSIONS}, /* neither the owner nor the administrator */
        {130, 131, kAdministrator, 0},
        {140, 141, kClerkLogin, 0}, /* the clerk's own states */
    };
    dbtest::Context c = clerk(), a = administrator();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(a, nullptr);
    for (const Case& k : cases) {
        DB_CONTEXT* ctx = k.login == kClerkLogin      ? c.get()
                          : k.login == kAdministrator ? a.get()
                                                      : ctx_.get();
        EXPECT_EQ(DB_state_range_delete_ok(ctx, k.top, k.bottom), k.code)
            << k.top << " to " << k.bottom << " by login " << k.login;
    }
}

/* ---- registered tables changed in states ---- */

TEST_F(StatesPg, TheChangedTablesOfAStateOrAListSetTheirBits)
{
    add_chain(admin_.get(), S, 0, {7, 8, 9});
    // Registration id n sets bit n - 1: 1 gives bit 0, 3 gives bit 2 and 64 gives bit 63, the last
    // one in a set of 64. For 65 and 0 there is no bit, and the call skips them and still returns
    // 0.
    exec(admin_.get(), "INSERT INTO " + S + ".zyl_mvtables_modified VALUES (7, 1), (7, 64), "
                       "(8, 3), (9, 65), (9, 0)");
    struct Case {
        const char* list;
        std::vector<int32_t> bits;
    } cases[] = {
        {"7", {0, 63}},
        {"8", {2}},
        {"9", {}}, /* 65 beyond the set, 0 no registration */
        {"7,8", {0, 2, 63}},
        {"1,2", {}},
    };
    for (const Case& k : cases) {
        // A new bitmap for each case, so that bits found for one list cannot pass for those of the
        // next.
        BitmapOwner b(64);
        EXPECT_EQ(DB_state_list_get_modified_mvtables(ctx_.get(), nullptr, k.list, b.bits), 0)
            << k.list;
        EXPECT_EQ(bits_of(b.bits), k.bits) << k.list;
    }
    BitmapOwner one(64);
    OwnedState st;
    // Only a local STATE; the rows read for it are those stored under its id 7, so the bits match
    // those of the list "7".
    make_state(&st, 7, {0});
    EXPECT_EQ(DB_state_get_modified_mvtables(ctx_.get(), st.get(), one.bits), 0);
    EXPECT_EQ(bits_of(one.bits), (std::vector<int32_t>{0, 63}));
    /* a sub-select of any other form is refused */
    BitmapOwner none(64);
    // The list text may be a sub-select, but just in the form DB_state_list_string produces, as
    // the tests of long lists show.
    EXPECT_EQ(DB_state_list_get_modified_mvtables(
                  ctx_.get(), nullptr, ("SELECT state_id FROM " + S + ".zyl_states").c_str(),
                  none.bits),
              VX_INVALID_PARAM_VALUE);
}

/* The pairs of DB_state_get_all_modified_mvtables, each "state:registration". */
std::vector<std::string> all_marks(DB_CONTEXT* ctx, int* rc)
{
    int32_t* pairs = nullptr;
    // Starts at -1 so that a call that leaves it untouched yields an empty list and no read
    // through pairs.
    int32_t count = -1;
    *rc = DB_state_get_all_modified_mvtables(ctx, &pairs, &count);
    std::vector<std::string> out;
    // The count is in pairs, not integers: pair i has its state at 2 * i and its registration at 2
    // * i + 1, so two pairs fill four places.
    for (int32_t i = 0; i < count; ++i)
        out.push_back(std::to_string(pairs[2 * i]) + ":" + std::to_string(pairs[2 * i + 1]));
    // Without rows there is no buffer at all, instead of an empty one.
    if (count <= 0) {
        EXPECT_EQ(pairs, nullptr);
    }
    // The buffer belongs to the caller and is released with free(), which also takes the null of
    // an empty result.
    std::free(pairs);
    return out;
}

TEST_F(StatesPg, EveryStatesChangedTablesComeInOneReadInStateOrder)
{
    int rc = -1;
    exec(admin_.get(), "ALTER TABLE " + S + ".zyl_mvtables_modified RENAME TO gone_modified");
    const std::vector<std::string> none = all_marks(ctx_.get(), &rc);
    // The table gets its name back before anything is checked, because the rest of this test and
    // the SetUp of later ones need it.
    exec(admin_.get(), "ALTER TABLE " + S + ".gone_modified RENAME TO zyl_mvtables_modified");
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(none.empty());
    // 70000 does not fit in 16 bits; an id cut to that width would come back as 4464.
    add_chain(admin_.get(), S, 0, {7, 8, 9, 70000});
    EXPECT_TRUE(all_marks(ctx_.get(), &rc).empty());
    EXPECT_EQ(rc, 0);
    // Written out of order on purpose. The result is sorted by state and then by registration, so
    // 7:1 comes before 7:64 although it was written after it.
    exec(admin_.get(), "INSERT INTO " + S + ".zyl_mvtables_modified VALUES (9, 2), (7, 64), "
                       "(8, 3), (7, 1), (70000, 5)");
    EXPECT_EQ(all_marks(ctx_.get(), &rc),
              (std::vector<std::string>{"7:1", "7:64", "8:3", "9:2", "70000:5"}));
    EXPECT_EQ(rc, 0);
    int32_t* pairs = nullptr;
    int32_t count = 0;
    EXPECT_EQ(DB_state_get_all_modified_mvtables(nullptr, &pairs, &count), VX_INVALID_POINTER);
    EXPECT_EQ(DB_state_get_all_modified_mvtables(ctx_.get(), nullptr, &count), VX_INVALID_POINTER);
    EXPECT_EQ(DB_state_get_all_modified_mvtables(ctx_.get(), &pairs, nullptr), VX_INVALID_POINTER);
}

TEST_F(StatesPg, AListLongerThanSevenCharactersReadsEveryState)
{
    /* the list's array text was cut to its declared size of 8 bytes: "{70001," */
    add_chain(admin_.get(), S, 0, {70001, 70002, 70003});
    exec(admin_.get(), "INSERT INTO " + S + ".zyl_mvtables_modified VALUES (70001, 4), "
                       "(70003, 5)");
    BitmapOwner b(64);
    // The text is 17 characters long, and the last id has to be read as well: bit 3 comes from
    // state 70001, bit 4 only from 70003.
    EXPECT_EQ(DB_state_list_get_modified_mvtables(ctx_.get(), nullptr, "70001,70002,70003",
                                                  b.bits),
              0);
    EXPECT_EQ(bits_of(b.bits), (std::vector<int32_t>{3, 4}));
}

TEST_F(StatesPg, AMissingModifiedTableReadsAsNone)
{
    exec(admin_.get(), "ALTER TABLE " + S + ".zyl_mvtables_modified RENAME TO gone_modified");
    BitmapOwner b(64);
    const int rc = DB_state_list_get_modified_mvtables(ctx_.get(), nullptr, "0,1", b.bits);
    // Renamed back before the checks, so that a failing one cannot leave the table away for the
    // tests that follow.
    exec(admin_.get(), "ALTER TABLE " + S + ".gone_modified RENAME TO zyl_mvtables_modified");
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(bits_of(b.bits).empty());
}

/* 200 states changing tables 1 to 10 through a long list's sub-select, of ctx's login. */
void expect_long_list_bits(DB_CONTEXT* ctx, PGconn* admin, int32_t first, int32_t count,
                           const std::string& owner)
{
    std::vector<int32_t> ids;
    std::string values;
    for (int32_t i = 0; i < count; ++i) {
        ids.push_back(first + i);
        add_state(admin, S, first + i, 0, owner);
        // State first + i changes table i % 10 + 1, one table per state: from 1000 on the rows are
        // (1000, 1), (1001, 2) and so on, with (1010, 1) starting over. Together they set the bits
        // 0 to 9.
        values.append(i ? "," : "")
            .append("(")
            .append(std::to_string(first + i))
            .append(", ")
            .append(std::to_string(i % 10 + 1))
            .append(")");
    }
    exec(admin, "INSERT INTO " + S + ".zyl_mvtables_modified VALUES " + values);
    // A long list is written to a logfile that the sub-select then reads, so the logfile tables
    // and their set-up come before the first list.
    ASSERT_EQ(DB_log_system_tables_create(ctx), 0);
    ASSERT_EQ(DB_log_init(ctx), 0);
    // The second pass formats the SQL differently, and the sub-select must still be recognised as
    // one when it is passed back as a list.
    for (bool pretty : {false, true}) {
        if (pretty)
            setenv("ZYLPRETTYSQL", "1", 1);
        char* text = nullptr;
        ASSERT_EQ(DB_state_list_string(ctx, ids.data(), count, decimal_list, &text), 0)
            << DB_instance_get_xerr(ctx).err_msg1;
        ASSERT_NE(text, nullptr);
        // Checks the first 26 characters, enough to show that the ids went to the logfile and were
        // not joined by decimal_list.
        EXPECT_EQ(std::strncmp(text, "SELECT DISTINCT zyl_row_id", 26), 0) << text;
        BitmapOwner b(64);
        EXPECT_EQ(DB_state_list_get_modified_mvtables(ctx, owner.c_str(), text, b.bits), 0)
            << text;
        EXPECT_EQ(bits_of(b.bits), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}))
            << (pretty ? "pretty " : "") << text;
        // The pretty pass expects the same ten bits again, so the rows for the changed tables have
        // to outlive this call.
        EXPECT_EQ(DB_state_list_unflag_modified_mvtables(ctx, owner.c_str(), text), 0);
        // Freed last, since the read and the unflag above both still use the list that text
        // selects from.
        EXPECT_EQ(DB_state_list_string_free(ctx, text), 0);
        unsetenv("ZYLPRETTYSQL");
    }
    EXPECT_EQ(DB_log_end(ctx), 0);
}

TEST_F(StatesPg, ALongListReadsItsTablesThroughItsSubSelect)
{
    expect_long_list_bits(ctx_.get(), admin_.get(), 1000, 200, "ZYLTEST");
}

TEST_F(StatesPg, ATrimSizedListOfAnotherLoginFindsEveryTable)
{
    dbtest::Context c = clerk();
    ASSERT_NE(c, nullptr);
    // Here the login that asks, the owner of the states and the logfile tables are all the
    // clerk's, while the rows themselves are still written by the administrator's connection.
    expect_long_list_bits(c.get(), admin_.get(), 2000, DB_STATE_LIST_LOGFILE_MIN,
                          "ZYLT_ST_CLERK");
}

/* ---- bad input ---- */

TEST_F(StatesPg, NullArgumentsAreRefused)
{
    DB_CONTEXT* ctx = ctx_.get();
    STATE st{};
    int32_t flag = 0, id = 0;
    BitmapOwner b(8);
    char* text = nullptr;
    // Each call has one null among otherwise usable arguments, or a null context, and the braces
    // guarantee that the calls run in the order written.
    const int results[] = {
        DB_state_scan(nullptr, 1, nullptr, &st),
        DB_state_scan(ctx, 1, nullptr, nullptr),
        DB_state_get_by_id(nullptr, 0, &st),
        DB_state_get_by_id(ctx, 0, nullptr),
        DB_state_has_children(ctx, 0, nullptr),
        DB_state_has_versions(nullptr, 0, &flag),
        DB_states_def_insert(ctx, nullptr),
        DB_sp_states_def_insert(ctx, nullptr, &id),
        DB_sp_states_def_insert(ctx, &st, nullptr),
        DB_sp_states_def_update(ctx, nullptr),
        DB_sp_states_def_trim_lineage(nullptr, 1, 0, 1),
        DB_state_range_delete_ok(nullptr, 1, 2),
        DB_state_list_get_modified_mvtables(ctx, nullptr, nullptr, b.bits),
        DB_state_unflag_modified_mvtables(ctx, nullptr),
        DB_state_lineage_string(ctx, nullptr, nullptr, 0, &text, 0, 0),
        DB_state_sublineage_string(ctx, &st, nullptr, nullptr, 0, nullptr, &text, 0),
        DB_state_partial_lineage_string(ctx, &st, 0, nullptr, nullptr),
        DB_state_list_string(ctx, nullptr, 3, decimal_list, &text),
    };
    int i = 0;
    for (int rc : results)
        EXPECT_EQ(rc, VX_INVALID_POINTER) << "call " << i++;
}

TEST_F(StatesPg, ObsoleteEntryPointsAnswerMinusOne)
{
    STATE st{};
    VERSION v{};
    // A null list and valid pointers get the same answer here, VX_OPERATION_FAILED and not
    // VX_INVALID_POINTER.
    const int results[] = {
        DB_states_def_delete(ctx_.get(), nullptr, 0),
        DB_states_def_update(ctx_.get(), &st),
        DB_states_def_trim_lineage(ctx_.get(), 0, 0, 0),
        DB_versions_def_change_state(ctx_.get(), &v, 0),
        DB_versions_def_delete(ctx_.get(), "a", "b"),
        DB_versions_def_rename(ctx_.get(), "a", "b", "c"),
        DB_versions_def_update(ctx_.get(), &v),
    };
    for (int rc : results)
        EXPECT_EQ(rc, VX_OPERATION_FAILED);
}

}  // namespace
