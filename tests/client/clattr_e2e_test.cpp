/*
 * tests/client/clattr_e2e_test.cpp
 *    The client's table calls against a real instance, through zylport and by direct connect.
 *
 *    life cycle: create (registered at once), describe, list, permissions, columns added and
 *           dropped, indexes (one, several, described, dropped with and without the table),
 *           DBMS statistics, rename, truncate, delete; views created, described and deleted
 *    refusals: hostile table, column, index, view and grantee names -322 with nothing made;
 *           the client's own checks (-37 blank names, -9 long grantee, -34, -66, -133)
 *    one transaction: a rename and a view whose registration fails leave everything as it was
 *    view layers: a view that shows a layer's spatial column gets a layer of its own, listed,
 *           described and queried (with an envelope filter) for the base layer's features
 *    locks: shared locks of two connections coexist, an exclusive one of a third is -49; the
 *           owners' names in the lock list; -48 for a lock not held
 *    grants: a second user sees what is granted and revoked; it may lock shared, not exclusive
 *    names: qualified names built and split by the server's rules
 */
#include "tests/server/svr_e2e_fixture.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/clstream.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

using namespace svre2e;

// kSchema goes to the fixture and also to admin_table, which yields the registry table that the
// rollback test puts a constraint on, so both uses must keep the same value.
constexpr const char* kSchema = "clattre2e";
constexpr const char* kInstance = "clattre2e_zyl";
// The account is made in the fixture's prepare hook and dropped in its clean hook. Only the grants
// test logs in with it; the other tests use the configured user.
constexpr const char* kSecondUser = "zylt_clattr_second";
constexpr const char* kSecondPassword = "Second-pw-42";
// create_with_layer and insert_points both use this scale, so the shapes a stream writes have the
// same units as the layer that takes them. A coordinate of 500 stands for 500 * 1000 = 500000
// system units.
constexpr double kUnits = 1000.0; // system units per coordinate unit of the test layers

// Fills a column definition that allows nulls and is no row id. The size stays 0 unless given; the
// string columns of these tests pass their length, such as 40 for "name".
VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size = 0)
{
    // The zero fill is what terminates column_name: strncpy below copies at most one byte less
    // than the array and adds no terminator of its own when it cuts a long name.
    VX_COLUMN_DEF c{};
    std::strncpy(c.column_name, name, sizeof c.column_name - 1);
    c.zyl_type = type;
    c.size = size;
    c.nulls_allowed = 1;
    c.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
    return c;
}

// The four columns of the ordinary test tables. Tests depend on their order and number:
// TableLifeCycle expects the 40-character string at index 1 and the date at index 3, and others
// pass or expect a literal 4. A change here has to be carried into those places.
const std::vector<VX_COLUMN_DEF>& plain_columns()
{
    // Built at the first call and kept for the whole run, so the reference and the data() pointers
    // taken from it stay valid.
    static const std::vector<VX_COLUMN_DEF> cols = {
        column("id", VX_INTEGER_TYPE), column("name", VX_STRING_TYPE, 40),
        column("height", VX_DOUBLE_TYPE), column("seen", VX_DATE_TYPE)};
    return cols;
}

// Returns the names that the connection's user may use with the given privilege, in lower case, so
// that callers can compare them whatever case the server reports. A failed call is recorded as a
// test failure but does not stop the caller.
std::vector<std::string> list_tables(VX_CONNECTION c, int32_t mask = VX_SELECT_PRIVILEGE)
{
    int32_t count = 0;
    char** names = nullptr;
    EXPECT_EQ(VX_table_list(c, mask, &count, &names), 0);
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i) {
        std::string n = names[i];
        std::transform(n.begin(), n.end(), n.begin(), ::tolower);
        out.push_back(n);
    }
    // The array belongs to the client library and is given back with its count. That is possible
    // here because the loop has copied the names into strings.
    VX_table_free_list(count, names);
    return out;
}

// Looks for a name that ends in "." plus the table, so the owner in front does not matter. The dot
// is part of the comparison: "u.cas_lots" matches "cas_lots", "u.old_cas_lots" does not. The table
// must be passed in lower case, as list_tables lowers only its own side.
bool listed(VX_CONNECTION c, const std::string& table, int32_t mask = VX_SELECT_PRIVILEGE)
{
    const std::string suffix = "." + table;
    // The size test comes first because the sizes are unsigned: for a name shorter than the suffix
    // the subtraction would wrap to a huge offset and compare would throw.
    for (const std::string& n : list_tables(c, mask))
        if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

// Tables and views of an earlier run that stopped half-way (the instance itself is new).
void drop_leftovers()
{
    // The doubled backslash reaches SQL as \_, a literal underscore, so only names that begin with
    // cas_ or cad_ are taken; a new prefix in SetUp needs a pattern here too. IF EXISTS covers a
    // view that the CASCADE of its table has already removed. The search uses the configured
    // user's schema but the DROP uses current_user, so run_sql has to be logged in as that user.
    run_sql("DO $$ DECLARE r record; BEGIN FOR r IN SELECT c.relname, c.relkind FROM pg_class c "
            "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '" +
            zyltest::pg_settings().user +
            "' AND c.relkind IN ('r', 'v') AND (c.relname LIKE 'cas\\_%' OR c.relname LIKE "
            "'cad\\_%') LOOP EXECUTE format('DROP %s IF EXISTS %I.%I CASCADE', CASE r.relkind "
            "WHEN 'v' THEN 'VIEW' ELSE 'TABLE' END, current_user, r.relname); END LOOP; END $$");
}

// Asks for a lock until the answer is `expected` (a lock got on the way is freed), at most 5 s.
int32_t lock_eventually(VX_CONNECTION c, const std::string& table, int32_t mode,
                        int32_t expected)
{
    // Lives outside the lambda so that the answer of the last attempt survives for the failure
    // message and the return value.
    int32_t rc = 0;
    const bool in_time = wait_until(
        [&]() {
            // When 0 is expected the lock is kept and the caller must free it. When a refusal is
            // expected, a lock that is still granted is freed at once, so the next attempt starts
            // without one and nothing stays held after the wait.
            rc = VX_table_lock(c, table.c_str(), mode);
            if (rc == 0 && expected != 0)
                VX_table_free_lock(c, table.c_str());
            return rc == expected;
        },
        5s);
    EXPECT_TRUE(in_time) << "last answer " << rc;
    return rc;
}

// Tests branch on this where the two libraries answer differently: the mode of the statistics
// call, the permissions of a user without grants, and the database part of qualified names.
bool first_library()
{
    return svre2e::this_library() == svre2e::Library::first;
}

// The parameter is the road a test connects by. Both roads belong to one suite and share one
// instance through roads_, while connections belong to a single test: SetUp opens c_, and a test
// that needs more opens c2_ and c3_ itself.
class ClattrE2e : public testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite()
    {
        // The hooks are handed over as lambdas, and in prepare the leftovers go before the second
        // user is made. The object is held by a static pointer because gtest makes a new ClattrE2e
        // for each test.
        roads_ = new cltest::TwoRoads(
            kSchema, kInstance,
            {.prepare =
                 [] {
                     drop_leftovers();
                     create_second_user(kSecondUser, kSecondPassword);
                 },
             .clean = [] { drop_second_user(kSecondUser); }});
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so the tests can use c_ without
        // checking it.
        ASSERT_EQ(open(&c_), 0);
        // Names of this road's tables, so the two roads never meet.
        prefix_ = GetParam() == "direct" ? "cad_" : "cas_";
    }
    void TearDown() override
    {
        // gtest runs TearDown after a failed ASSERT as well, so connections are closed here and
        // not at the end of the tests. Those a test never opened are still null and are passed
        // over.
        for (VX_CONNECTION c : {c_, c2_, c3_})
            if (c != nullptr)
                VX_connection_free(c);
    }
    static int32_t open(VX_CONNECTION* c, const std::string& user = zyltest::pg_settings().user,
                        const std::string& password = zyltest::pg_settings().password)
    {
        // The road comes from the test parameter, so one test body serves both. Without further
        // arguments the login is the configured user; the grants test passes the second user
        // instead.
        return roads_->open(GetParam(), c, user, password);
    }
    // "lots" becomes "cad_lots" on the direct road and "cas_lots" on the other. Tables, views and
    // indexes made by the tests take their names from here, which also lets drop_leftovers
    // recognise the tables and views.
    std::string name(const std::string& base) const { return prefix_ + base; }
    // The table with a layer on its column "shape" (a thousand system units a unit).
    void create_with_layer(const std::string& table, int32_t shape_types)
    {
        // An ASSERT leaves only this helper, not the test that called it. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, or they would go on without the table.
        ASSERT_EQ(create(table), 0);
        EXPECT_EQ(cltest::create_layer(c_, table, "shape", shape_types, 100, kUnits), 0);
    }
    // Hands back the raw code instead of asserting, since TableLifeCycle also calls it for a table
    // that exists and expects VX_TABLE_EXISTS.
    int32_t create(const std::string& table)
    {
        const auto& cols = plain_columns();
        return VX_table_create(c_, table.c_str(), static_cast<int16_t>(cols.size()), cols.data(),
                               nullptr);
    }

    VX_CONNECTION c_ = nullptr;
    VX_CONNECTION c2_ = nullptr;
    VX_CONNECTION c3_ = nullptr;
    std::string prefix_;
    static inline cltest::TwoRoads* roads_ = nullptr;
};

// One table is carried through its whole life, so each step relies on the state left by those
// before it. ASSERT stands where the rest could not go on, for example before a returned array is
// read, and EXPECT where it could.
TEST_P(ClattrE2e, TableLifeCycle)
{
    const std::string t = name("parcels");
    // The answer is ignored on purpose: normally there is no such table, and this only clears one
    // that a stopped test left.
    VX_table_delete(c_, t.c_str());
    ASSERT_EQ(create(t), 0);
    EXPECT_EQ(create(t), VX_TABLE_EXISTS);

    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(VX_table_describe(c_, t.c_str(), &count, &defs), 0);
    ASSERT_EQ(count, 4);
    // Names are compared without regard to case, as the server may report them in another case
    // than the one they were created with.
    EXPECT_EQ(strcasecmp(defs[1].column_name, "name"), 0);
    EXPECT_EQ(defs[1].zyl_type, VX_STRING_TYPE);
    EXPECT_EQ(defs[1].size, 40);
    EXPECT_EQ(defs[3].zyl_type, VX_DATE_TYPE);
    // Freed before the next describe, which writes a new array into the same pointer.
    VX_table_free_descriptions(defs);
    EXPECT_TRUE(listed(c_, t));

    int32_t mask = 0;
    EXPECT_EQ(VX_table_get_permissions(c_, t.c_str(), &mask), 0);
    EXPECT_EQ(mask, VX_ALL_PRIVILEGES);

    const VX_COLUMN_DEF extra = column("owner", VX_STRING_TYPE, 20);
    EXPECT_EQ(VX_table_add_column(c_, t.c_str(), &extra), 0);
    EXPECT_EQ(VX_table_drop_column(c_, t.c_str(), "height"), 0);
    ASSERT_EQ(VX_table_describe(c_, t.c_str(), &count, &defs), 0);
    // Still four: 4 + 1 for "owner" - 1 for "height".
    EXPECT_EQ(count, 4);
    VX_table_free_descriptions(defs);

    EXPECT_EQ(VX_table_create_index(c_, t.c_str(), "id", 1, 1, name("id_ix").c_str(), nullptr),
              0);
    // The arrays start zeroed and strncpy leaves the last byte alone, so both names are terminated
    // and the strcpy calls below read a proper string.
    char idx1[32] = "", idx2[32] = "";
    std::strncpy(idx1, name("nm_ix").c_str(), sizeof idx1 - 1);
    std::strncpy(idx2, name("ow_ix").c_str(), sizeof idx2 - 1);
    // Writable arrays, because the index definition takes char* and string literals are const.
    char col_name[] = "name", col_owner[] = "owner", col_id[] = "id";
    char* cols1[] = {col_name};
    // This index covers "owner", so it can only be made after the column was added above.
    char* cols2[] = {col_owner, col_id};
    int32_t asc1[] = {1}, asc2[] = {1, 1};
    VX_INDEX_DEF two[2] = {};
    two[0].num_columns = 1;
    two[0].column_names = cols1;
    std::strcpy(two[0].index_name, idx1);
    two[0].ascending = asc1;
    two[1].num_columns = 2;
    two[1].column_names = cols2;
    std::strcpy(two[1].index_name, idx2);
    two[1].ascending = asc2;
    EXPECT_EQ(VX_table_create_indexes(c_, t.c_str(), 2, two, nullptr), 0);
    int16_t n_ix = 0;
    VX_INDEX_DEF* ix = nullptr;
    ASSERT_EQ(VX_table_describe_indexes(c_, t.c_str(), &n_ix, &ix), 0);
    // One index from the single call and two from the call for several.
    EXPECT_EQ(n_ix, 3);
    bool found_two_columns = false;
    // Searched by name, so the test does not depend on the order in which the indexes are
    // described.
    for (int16_t i = 0; i < n_ix; ++i)
        if (strcasecmp(ix[i].index_name, idx2) == 0)
            found_two_columns = ix[i].num_columns == 2;
    EXPECT_TRUE(found_two_columns);
    VX_table_free_index_descriptions(n_ix, ix);
    EXPECT_EQ(VX_table_delete_index(c_, t.c_str(), idx1), 0);
    // No table is given for this one. The following call asks for the same index again to show
    // that it is really gone. The index on "id" is left in place and goes with the table at the
    // end.
    EXPECT_EQ(VX_table_delete_index(c_, nullptr, idx2), 0) << "the table found from the index";
    EXPECT_EQ(VX_table_delete_index(c_, t.c_str(), idx2), VX_INDEX_NOT_FOUND);
    /* the second library's statistics take a mode, COMPUTE or ESTIMATE, and need one */
    const char* mode = first_library() ? nullptr : "COMPUTE";
    EXPECT_EQ(VX_table_update_dbms_stats(c_, t.c_str(), "ALL", mode, 0x20), 0);
    // Only the second library refuses a missing mode; for the first one the call above has already
    // passed null and succeeded.
    if (!first_library()) {
        EXPECT_EQ(VX_table_update_dbms_stats(c_, t.c_str(), "ALL", nullptr, 0x20),
                  VX_INVALID_POINTER);
    }
    EXPECT_EQ(VX_table_update_dbms_stats(c_, t.c_str(), nullptr, nullptr, 1),
              VX_INVALID_PARAM_VALUE);

    const std::string renamed = name("lots");
    // Clears the target name first, since a table left under it would make the rename fail for a
    // reason that is not under test.
    VX_table_delete(c_, renamed.c_str());
    ASSERT_EQ(VX_table_rename(c_, t.c_str(), renamed.c_str()), 0);
    // defs was freed above and this call is expected to fail, so there is nothing to free after
    // it.
    EXPECT_EQ(VX_table_describe(c_, t.c_str(), &count, &defs), VX_TABLE_NOT_FOUND);
    EXPECT_TRUE(listed(c_, renamed));
    // A lock serves as the test for registration: SchemaLocksBetweenConnections shows that a table
    // missing from the registry answers VX_TABLE_NOT_REGISTERED. The lock is given back at once so
    // that the truncate and delete meet no lock.
    EXPECT_EQ(VX_table_lock(c_, renamed.c_str(), VX_TABLE_SHARED_SCHEMA_LOCK), 0)
        << "the registration follows the rename";
    EXPECT_EQ(VX_table_free_lock(c_, renamed.c_str()), 0);
    EXPECT_EQ(VX_table_truncate(c_, renamed.c_str()), 0);
    EXPECT_EQ(VX_table_delete(c_, renamed.c_str()), 0);
    EXPECT_FALSE(listed(c_, renamed));
    EXPECT_EQ(VX_table_delete(c_, renamed.c_str()), VX_TABLE_NOT_FOUND);
}

TEST_P(ClattrE2e, ViewsAreRegisteredAndDropped)
{
    const std::string t = name("roads");
    const std::string v = name("roads_v");
    // The view goes before the table because it is built on it; the end of the test keeps the same
    // order.
    VX_table_delete(c_, v.c_str());
    VX_table_delete(c_, t.c_str());
    ASSERT_EQ(create(t), 0);
    char vc1[] = "road_id", vc2[] = "road_name", tc1[] = "id", tc2[] = "name";
    // The two lists pair up by position: road_id shows id and road_name shows name.
    char* view_cols[] = {vc1, vc2};
    char* table_cols[] = {tc1, tc2};
    char table_name[160] = "";
    std::strncpy(table_name, t.c_str(), sizeof table_name - 1);
    char* tables[] = {table_name};
    char where[] = "id > 10";
    // The construct only points to the local arrays, so they must outlive both create calls. The
    // condition is given without the word WHERE.
    VX_SQL_CONSTRUCT sqlc{1, tables, where};
    ASSERT_EQ(VX_table_create_view(c_, v.c_str(), 2, 2, view_cols, table_cols, &sqlc), 0);
    // A second create of the same view has its own code, VX_VIEW_EXISTS, not the VX_TABLE_EXISTS
    // of tables.
    EXPECT_EQ(VX_table_create_view(c_, v.c_str(), 2, 2, view_cols, table_cols, &sqlc),
              VX_VIEW_EXISTS);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(VX_table_describe(c_, v.c_str(), &count, &defs), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(strcasecmp(defs[0].column_name, "road_id"), 0);
    VX_table_free_descriptions(defs);
    EXPECT_EQ(VX_table_truncate(c_, v.c_str()), VX_NOT_ON_VIEW) << "a registered view";
    EXPECT_EQ(VX_table_lock(c_, v.c_str(), VX_TABLE_SHARED_SCHEMA_LOCK), 0) << "registered";
    EXPECT_EQ(VX_table_free_lock(c_, v.c_str()), 0);
    // Views are deleted by the same call as tables; the describe that follows shows the name is
    // free again.
    EXPECT_EQ(VX_table_delete(c_, v.c_str()), 0);
    EXPECT_EQ(VX_table_describe(c_, v.c_str(), &count, &defs), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(VX_table_delete(c_, t.c_str()), 0);
}

TEST_P(ClattrE2e, HostileNamesAreRefusedBeforeAnySql)
{
    // The canary is a real table that the hostile names try to drop or change. It is described at
    // the end to show that none of them reached it.
    const std::string canary = name("canary");
    VX_table_delete(c_, canary.c_str());
    ASSERT_EQ(create(canary), 0);
    const auto& cols = plain_columns();
    // Kept in a named string because the array below stores its c_str() pointer and the loop reads
    // it later.
    const std::string drop = canary + "; DROP TABLE " + canary;
    // Each entry breaks the identifier rules in its own way: a second statement, quotes,
    // parentheses with a comment, a blank, a reserved word, and a name that brings its own double
    // quotes.
    const char* hostile_tables[] = {drop.c_str(), "x' OR '1'='1", "t(id int)--", "a b",
                                    "select", "\"quoted\""};
    for (const char* h : hostile_tables) {
        SCOPED_TRACE(h);
        // The columns are valid and their count is right, so the refusal can only come from the
        // name. The calls after it take the same name through delete, rename, permissions and
        // lock.
        EXPECT_EQ(VX_table_create(c_, h, 4, cols.data(), nullptr), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(VX_table_delete(c_, h), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(VX_table_rename(c_, canary.c_str(), h), VX_INVALID_IDENTIFIER);
        int32_t mask = 0;
        EXPECT_EQ(VX_table_get_permissions(c_, h, &mask), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(VX_table_lock(c_, h, VX_TABLE_SHARED_SCHEMA_LOCK), VX_INVALID_IDENTIFIER);
    }
    VX_COLUMN_DEF bad = column("id; drop", VX_INTEGER_TYPE);
    // The illegal column comes second, behind a good one, so checking just the first would not be
    // enough. The table name is legal, and the end of the test makes sure that it was not created.
    std::vector<VX_COLUMN_DEF> with_bad = {cols[0], bad};
    EXPECT_EQ(VX_table_create(c_, name("never").c_str(), 2, with_bad.data(), nullptr),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_table_add_column(c_, canary.c_str(), &bad), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_table_drop_column(c_, canary.c_str(), "id--"), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_table_create_index(c_, canary.c_str(), "id", 0, 1, "ix;drop", nullptr),
              VX_INVALID_IDENTIFIER);
    // Here the index name is legal and the column list carries the SQL, the reverse of the call
    // before.
    EXPECT_EQ(VX_table_create_index(c_, canary.c_str(), "id) ; drop table x; (", 0, 1,
                                    name("ix").c_str(), nullptr),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_table_delete_index(c_, canary.c_str(), "ix or 1=1"), VX_INVALID_IDENTIFIER);
    // Several indexes: an illegal second name refuses all, the first is not made either.
    char ok_name[32] = "", bad_name[32] = "x;y";
    std::strncpy(ok_name, name("first_ix").c_str(), sizeof ok_name - 1);
    char col_id[] = "id";
    char* cols1[] = {col_id};
    int32_t asc[] = {1};
    VX_INDEX_DEF two[2] = {};
    // Both definitions share one column and one direction array, so they differ in nothing but
    // their names.
    for (VX_INDEX_DEF& d : two) {
        d.num_columns = 1;
        d.column_names = cols1;
        d.ascending = asc;
    }
    std::strcpy(two[0].index_name, ok_name);
    std::strcpy(two[1].index_name, bad_name);
    EXPECT_EQ(VX_table_create_indexes(c_, canary.c_str(), 2, two, nullptr), VX_INVALID_IDENTIFIER);
    int16_t n = 0;
    VX_INDEX_DEF* ix = nullptr;
    ASSERT_EQ(VX_table_describe_indexes(c_, canary.c_str(), &n, &ix), 0);
    // None at all: the legal first index was not made, and neither were those of the refused
    // single calls above.
    EXPECT_EQ(n, 0);
    VX_table_free_index_descriptions(n, ix);
    // Views: the view name, a view column and a table of the construct.
    char vc[] = "a", bad_vc[] = "a;b", tc[] = "id";
    char* good_cols[] = {vc};
    char* bad_cols[] = {bad_vc};
    char* table_cols[] = {tc};
    char table_name[160] = "";
    std::strncpy(table_name, canary.c_str(), sizeof table_name - 1);
    char bad_table[] = "pg_catalog.pg_authid; --";
    char* tables[] = {table_name};
    char* bad_tables[] = {bad_table};
    // Two constructs, one with a legal table and one with a hostile one, so that each of the three
    // view calls below has exactly one illegal part.
    VX_SQL_CONSTRUCT sqlc{1, tables, nullptr};
    VX_SQL_CONSTRUCT bad_sqlc{1, bad_tables, nullptr};
    EXPECT_EQ(VX_table_create_view(c_, "v; drop", 1, 1, good_cols, table_cols, &sqlc),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_table_create_view(c_, name("v").c_str(), 1, 1, bad_cols, table_cols, &sqlc),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_table_create_view(c_, name("v").c_str(), 1, 1, good_cols, table_cols,
                                   &bad_sqlc),
              VX_INVALID_IDENTIFIER);
    // Grantees.
    for (const char* g : {"public; drop table x", "bob' --", "a b"}) {
        SCOPED_TRACE(g);
        // These grantees are all shorter than 32 characters. A longer one would be answered by the
        // length check with VX_BAD_LOGIN_USER, as ClientChecksSendNothing shows, and not by the
        // identifier rules.
        EXPECT_EQ(VX_table_grant_access(c_, canary.c_str(), VX_SELECT_PRIVILEGE, 0, g),
                  VX_INVALID_IDENTIFIER);
        EXPECT_EQ(VX_table_revoke_access(c_, canary.c_str(), VX_SELECT_PRIVILEGE, g),
                  VX_INVALID_IDENTIFIER);
    }
    // The connection still serves, and the canary is untouched.
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(VX_table_describe(c_, canary.c_str(), &count, &defs), 0);
    // Four columns also show that the refused add and drop of a column changed nothing.
    EXPECT_EQ(count, 4);
    VX_table_free_descriptions(defs);
    EXPECT_FALSE(listed(c_, name("never")));
    EXPECT_EQ(VX_table_delete(c_, canary.c_str()), 0);
}

// "a" is only a placeholder that this test never creates: each call has to be refused for its
// arguments before the table matters.
TEST_P(ClattrE2e, ClientChecksSendNothing)
{
    const auto& cols = plain_columns();
    EXPECT_EQ(VX_table_rename(c_, "a", "   "), VX_TABLE_NOT_FOUND);
    // 32 characters are one too many for a 32-byte name field, which needs its last byte for the
    // terminator.
    EXPECT_EQ(VX_table_grant_access(c_, "a", 2, 0, std::string(32, 'u').c_str()),
              VX_BAD_LOGIN_USER);
    EXPECT_EQ(VX_table_lock(c_, "a", 3), VX_INVALID_LOCK_MODE);
    // This call and the next use the same mask. The null pointers are reported here, and the mask
    // itself only once the pointers are valid, so the pointers are checked first.
    EXPECT_EQ(VX_table_list(c_, 1, nullptr, nullptr), VX_INVALID_POINTER);
    int32_t count = 0;
    char** names = nullptr;
    EXPECT_EQ(VX_table_list(c_, 1, &count, &names), VX_INVALID_PARAM_VALUE);
    // The vector really holds 257 definitions, so the count passed below matches the memory behind
    // it.
    std::vector<VX_COLUMN_DEF> many(257, cols[0]);
    EXPECT_EQ(VX_table_create(c_, "a", 257, many.data(), nullptr), VX_INVALID_PARAM_VALUE);
    // Each of these columns is acceptable by its type; it is the second spatial one that gets the
    // table refused.
    std::vector<VX_COLUMN_DEF> spatial = {column("s1", VX_GEOTYPE_POINT),
                                          column("s2", VX_GEOTYPE_POLYGON)};
    EXPECT_EQ(VX_table_create(c_, "a", 2, spatial.data(), nullptr), VX_MULTIPLE_SPATIAL_COLUMNS);
    EXPECT_EQ(VX_table_create(c_, "a", 1, cols.data(), std::string(32, 'k').c_str()),
              VX_INVALID_PARAM_VALUE);
    std::vector<VX_COLUMN_DEF> bad_type = {column("x", 12)};
    EXPECT_EQ(VX_table_create(c_, "a", 1, bad_type.data(), nullptr), VX_INVALID_COLUMN_TYPE);
    // The channel is in step after all of them.
    EXPECT_TRUE(list_tables(c_).size() < 100000);
}

// Makes the second half of a two-step change fail and checks that the first half is undone. A
// constraint on the registry table is the lever: it refuses one name and leaves other rows alone.
TEST_P(ClattrE2e, FailedRenameAndViewLeaveEverythingAsItWas)
{
    const std::string t = name("kept");
    const std::string refused = name("refused");
    VX_table_delete(c_, t.c_str());
    ASSERT_EQ(create(t), 0);
    // The registry refuses the new name: the registration step fails after the table was
    // renamed, so the rename of the table must go back too.
    const std::string registry = svre2e::admin_table(kSchema, "table_registry");
    // The name is lowered because the registry may hold it in another case. PostgreSQL also checks
    // existing rows when a constraint is added, so no table of the refused name may be registered
    // at this point. The prefix in the constraint's name keeps the two roads apart.
    const std::string check = "ALTER TABLE " + registry + " ADD CONSTRAINT " + prefix_ +
                              "no_refused CHECK (lower(table_name) NOT LIKE '%" + refused + "%')";
    run_sql(check);
    // Only failure is required, not a certain code; what matters is the state checked below.
    EXPECT_NE(VX_table_rename(c_, t.c_str(), refused.c_str()), 0);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(VX_table_describe(c_, t.c_str(), &count, &defs), 0) << "the old name is back";
    VX_table_free_descriptions(defs);
    EXPECT_EQ(VX_table_describe(c_, refused.c_str(), &count, &defs), VX_TABLE_NOT_FOUND);
    // The lock needs a registry entry, so it shows that the entry still carries the old name,
    // which describing the table alone would not.
    EXPECT_EQ(VX_table_lock(c_, t.c_str(), VX_TABLE_SHARED_SCHEMA_LOCK), 0)
        << "the registration keeps the old name";
    EXPECT_EQ(VX_table_free_lock(c_, t.c_str()), 0);
    // A view whose registration fails leaves no view behind.
    char vc[] = "a", tc[] = "id";
    char* view_cols[] = {vc};
    char* table_cols[] = {tc};
    char table_name[160] = "";
    std::strncpy(table_name, t.c_str(), sizeof table_name - 1);
    char* tables[] = {table_name};
    VX_SQL_CONSTRUCT sqlc{1, tables, nullptr};
    // The view takes the refused name, so the same constraint stops its registration.
    EXPECT_NE(VX_table_create_view(c_, refused.c_str(), 1, 1, view_cols, table_cols, &sqlc), 0);
    EXPECT_EQ(VX_table_describe(c_, refused.c_str(), &count, &defs), VX_TABLE_NOT_FOUND);
    // The registry is shared by the whole suite, so the constraint has to go. The same rename then
    // succeeds, which shows that the constraint alone had stopped it.
    run_sql("ALTER TABLE " + registry + " DROP CONSTRAINT " + prefix_ + "no_refused");
    EXPECT_EQ(VX_table_rename(c_, t.c_str(), refused.c_str()), 0);
    EXPECT_EQ(VX_table_delete(c_, refused.c_str()), 0);
}

// Three connections of the same user are used, so the conflicts below arise between connections
// and not between users.
TEST_P(ClattrE2e, SchemaLocksBetweenConnections)
{
    const std::string t = name("locked");
    VX_table_delete(c_, t.c_str());
    ASSERT_EQ(create(t), 0);
    ASSERT_EQ(open(&c2_), 0);
    ASSERT_EQ(open(&c3_), 0);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int32_t n = -1;
    VX_TABLE_LOCK* locks = nullptr;
    ASSERT_EQ(VX_table_get_locks(c_, t.c_str(), &n, &locks), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(locks, nullptr);
    EXPECT_EQ(VX_table_lock(c_, t.c_str(), VX_TABLE_SHARED_SCHEMA_LOCK), 0);
    EXPECT_EQ(VX_table_lock(c2_, t.c_str(), VX_TABLE_SHARED_SCHEMA_LOCK), 0);
    // Two shared locks are held by now, and an exclusive one cannot join them.
    EXPECT_EQ(VX_table_lock(c3_, t.c_str(), VX_TABLE_EXCLUSIVE_SCHEMA_LOCK), VX_LOCK_CONFLICT);
    const VX_COLUMN_DEF extra = column("late", VX_INTEGER_TYPE);
    // The change is refused with VX_TABLE_LOCKED, while an explicit lock request gets
    // VX_LOCK_CONFLICT.
    EXPECT_EQ(VX_table_add_column(c3_, t.c_str(), &extra), VX_TABLE_LOCKED)
        << "a change needs the exclusive lock";
    ASSERT_EQ(VX_table_get_locks(c3_, t.c_str(), &n, &locks), 0);
    // Exactly the two shared locks: the refused exclusive request left no entry. Both have the
    // same user and type, so the loop needs no particular order.
    ASSERT_EQ(n, 2);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(strcasecmp(locks[i].username, zyltest::pg_settings().user.c_str()), 0)
            << locks[i].username;
        EXPECT_EQ(locks[i].lock_type, VX_TABLE_SHARED_SCHEMA_LOCK);
    }
    // The array comes first here and the count second, the other way round than in
    // VX_table_free_list.
    VX_table_free_locks(locks, n);
    EXPECT_EQ(VX_table_free_lock(c_, t.c_str()), 0);
    // c2_ still holds its lock on the table at this moment, so the answer shows that a connection
    // can free only its own.
    EXPECT_EQ(VX_table_free_lock(c_, t.c_str()), VX_NO_LOCKS);
    EXPECT_EQ(VX_table_free_lock(c2_, t.c_str()), 0);
    // Granted now that both shared locks are gone; the next call shows that it keeps out even a
    // shared one.
    EXPECT_EQ(VX_table_lock(c3_, t.c_str(), VX_TABLE_EXCLUSIVE_SCHEMA_LOCK), 0);
    EXPECT_EQ(VX_table_lock(c_, t.c_str(), VX_TABLE_SHARED_SCHEMA_LOCK), VX_LOCK_CONFLICT);
    EXPECT_EQ(VX_table_free_lock(c3_, t.c_str()), 0);
    const std::string plain = name("not_registered");
    // Made by plain SQL, past the client, so the table exists in the database but has no registry
    // entry.
    run_sql("DROP TABLE IF EXISTS " + zyltest::pg_settings().user + "." + plain +
            "; CREATE TABLE " + zyltest::pg_settings().user + "." + plain + " (id integer)");
    EXPECT_EQ(VX_table_lock(c_, plain.c_str(), VX_TABLE_SHARED_SCHEMA_LOCK),
              VX_TABLE_NOT_REGISTERED);
    // Deleting works without a registration, unlike locking.
    EXPECT_EQ(VX_table_delete(c_, plain.c_str()), 0);
    EXPECT_EQ(VX_table_delete(c_, t.c_str()), 0);
}

TEST_P(ClattrE2e, SecondUserSeesGrantsAndRevokes)
{
    const std::string t = name("shared");
    // The second user has to name the owner, since a bare name would not point to the first user's
    // table. listed() takes the bare name because it compares only the end.
    const std::string qualified = zyltest::pg_settings().user + "." + t;
    VX_table_delete(c_, t.c_str());
    ASSERT_EQ(create(t), 0);
    ASSERT_EQ(open(&c2_, kSecondUser, kSecondPassword), 0);
    int32_t mask = -1;
    /* the second library answers -25 for a user without any of the four privileges */
    EXPECT_EQ(VX_table_get_permissions(c2_, qualified.c_str(), &mask),
              first_library() ? 0 : VX_NO_PERMISSIONS);
    if (first_library()) {
        EXPECT_EQ(mask, 0);
    }
    EXPECT_FALSE(listed(c2_, t, VX_UPDATE_PRIVILEGE));
    EXPECT_EQ(VX_table_lock(c2_, qualified.c_str(), VX_TABLE_SHARED_SCHEMA_LOCK),
              VX_NO_PERMISSIONS);

    ASSERT_EQ(VX_table_grant_access(c_, t.c_str(), VX_SELECT_PRIVILEGE | VX_UPDATE_PRIVILEGE, 0,
                                    kSecondUser),
              0);
    // The permissions are read straight after the grant without waiting; only the lock further
    // down goes through the cache and has to be retried.
    EXPECT_EQ(VX_table_get_permissions(c2_, qualified.c_str(), &mask), 0);
    EXPECT_EQ(mask, VX_SELECT_PRIVILEGE | VX_UPDATE_PRIVILEGE);
    EXPECT_TRUE(listed(c2_, t, VX_UPDATE_PRIVILEGE));
    EXPECT_FALSE(listed(c2_, t, VX_DELETE_PRIVILEGE));
    // Other servers read the registry's change stamp at most once a second: the grant reaches
    // the second user's permission cache within that.
    EXPECT_EQ(lock_eventually(c2_, qualified, VX_TABLE_SHARED_SCHEMA_LOCK, 0), 0);
    int32_t n = 0;
    VX_TABLE_LOCK* locks = nullptr;
    ASSERT_EQ(VX_table_get_locks(c_, t.c_str(), &n, &locks), 0);
    // The first user sees the lock that the second user holds. lock_eventually kept it because 0
    // was expected, so it is freed by hand below.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(strcasecmp(locks[0].username, kSecondUser), 0) << locks[0].username;
    VX_table_free_locks(locks, n);
    EXPECT_EQ(VX_table_free_lock(c2_, qualified.c_str()), 0);
    EXPECT_EQ(VX_table_delete(c2_, qualified.c_str()), VX_NO_PERMISSIONS)
        << "only the owner deletes a registered table";

    // Only UPDATE is taken back. SELECT stays, which is why the mask below is not empty.
    ASSERT_EQ(VX_table_revoke_access(c_, t.c_str(), VX_UPDATE_PRIVILEGE, kSecondUser), 0);
    EXPECT_EQ(VX_table_get_permissions(c2_, qualified.c_str(), &mask), 0);
    EXPECT_EQ(mask, VX_SELECT_PRIVILEGE);
    // Until the cache has caught up, the exclusive lock may still be granted; lock_eventually
    // frees it and asks again until the refusal comes or 5 seconds have passed.
    EXPECT_EQ(lock_eventually(c2_, qualified, VX_TABLE_EXCLUSIVE_SCHEMA_LOCK, VX_NO_PERMISSIONS),
              VX_NO_PERMISSIONS)
        << "SELECT alone does not give an exclusive lock";
    EXPECT_EQ(VX_table_delete(c_, t.c_str()), 0);
}

TEST_P(ClattrE2e, QualifiedNamesFollowTheServersRules)
{
    char out[258] = "";
    // Blanks and the tab around the parts are trimmed: " db " becomes "db" and "tab\t" becomes
    // "tab".
    ASSERT_EQ(VX_table_make_qualified_name(c_, " db ", "owner", "tab\t", nullptr, out), 0);
    /* the second DBMS's names have no database part */
    EXPECT_STREQ(out, first_library() ? "db.owner.tab" : "owner.tab");
    // A part given as null is left out together with its dot, so the result begins with the owner.
    ASSERT_EQ(VX_table_make_qualified_name(c_, nullptr, "owner", "tab", "col", out), 0);
    EXPECT_STREQ(out, "owner.tab.col");
    // Filled with "x" so that an empty part in a result must have been written by the call and is
    // not just the starting value.
    char db[32] = "x", owner[32] = "x", table[160] = "x", col[64] = "x";
    if (first_library()) {
        ASSERT_EQ(VX_table_parse_qualified_name(c_, "db.owner.tab", db, owner, table, nullptr, 0),
                  0);
        EXPECT_STREQ(db, "db");
        EXPECT_STREQ(owner, "owner");
        EXPECT_STREQ(table, "tab");
    }
    // The last argument decides how three parts are read: with 0 above they are database, owner
    // and table, with 1 here they are owner, table and column, and the database comes back empty.
    ASSERT_EQ(VX_table_parse_qualified_name(c_, "owner.tab.col", db, owner, table, col, 1), 0);
    EXPECT_STREQ(db, "");
    EXPECT_STREQ(owner, "owner");
    EXPECT_STREQ(table, "tab");
    EXPECT_STREQ(col, "col");
    // A marker in place of the "tab" parsed before, to show that the next call does not touch the
    // table part.
    std::strcpy(table, "kept");
    ASSERT_EQ(VX_table_parse_qualified_name(c_, "col", db, owner, table, col, 1), 0);
    EXPECT_STREQ(col, "col");
    EXPECT_STREQ(table, "kept") << "a bare column leaves the other parts alone";
    // The column buffer has 64 bytes, so the 32 characters would fit; the refusal comes from the
    // limit on names, not from the buffer.
    EXPECT_EQ(VX_table_parse_qualified_name(c_, ("t." + std::string(32, 'c')).c_str(), db,
                                            owner, table, col, 1),
              VX_INVALID_PARAM_VALUE);
    // Four parts are refused, as a table name has at most database, owner and table.
    EXPECT_EQ(VXS_parse_table_name(c_, "a.b.c.d", db, owner, table), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VXS_parse_table_name(c_, "b.c", db, owner, table), 0);
    EXPECT_STREQ(db, "");
    EXPECT_STREQ(owner, "b");
    EXPECT_STREQ(table, "c");
}

TEST_P(ClattrE2e, LayerFollowsItsTableThroughRenameAndDelete)
{
    const std::string t = name("zones");
    const std::string renamed = name("areas");
    ASSERT_NO_FATAL_FAILURE(create_with_layer(t, VX_EFLAG_AREA | VX_EFLAG_POINT));
    VX_LAYERINFO got = nullptr;
    // One handle receives all layer lookups of this test and is freed once at the end.
    ASSERT_EQ(VX_layerinfo_create(nullptr, &got), 0);
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", got), 0);
    // The id is saved before the rename, to prove later that the layer is the same one and was not
    // made anew, and to look for it once the table is gone.
    int32_t layer_id = 0;
    VX_layerinfo_get_id(got, &layer_id);

    VX_ERROR ext{};
    // The code is kept and the extended error read straight away, before another call on the
    // connection, so that the message printed on failure belongs to the rename.
    const int32_t renamed_rc = VX_table_rename(c_, t.c_str(), renamed.c_str());
    VX_connection_get_ext_error(c_, &ext);
    ASSERT_EQ(renamed_rc, 0) << ext.err_msg1 << " / " << ext.err_msg2;
    EXPECT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", got), VX_LAYER_NOT_FOUND);
    ASSERT_EQ(VX_layer_get_info(c_, renamed.c_str(), "shape", got), 0)
        << "the layer definition follows the table";
    int32_t same_id = 0;
    VX_layerinfo_get_id(got, &same_id);
    EXPECT_EQ(same_id, layer_id);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(VX_table_describe(c_, renamed.c_str(), &count, &defs), 0);
    bool shape = false;
    // Any position will do: the layer's column was added after the plain ones, and the test does
    // not fix its index.
    for (int16_t i = 0; i < count; ++i)
        shape = shape || defs[i].zyl_type == VX_SHAPE_TYPE;
    EXPECT_TRUE(shape) << "the spatial column is described as a shape column";
    VX_table_free_descriptions(defs);

    EXPECT_EQ(VX_table_truncate(c_, renamed.c_str()), 0);
    ASSERT_EQ(VX_table_delete(c_, renamed.c_str()), 0);
    EXPECT_EQ(VX_layer_get_info(c_, renamed.c_str(), "shape", got), VX_LAYER_NOT_FOUND)
        << "the layer goes with its table";
    // Asked by id as well, so a layer left behind under some other table name would be found.
    EXPECT_EQ(VX_layer_get_info_by_id(c_, layer_id, got), VX_LAYER_NOT_FOUND);
    VX_layerinfo_free(got);
}

namespace {

// Features of a layer written by a client stream: (id, a point at (x, y)).
void insert_points(VX_CONNECTION c, const std::string& table,
                   const std::vector<std::pair<int32_t, VX_POINT>>& points)
{
    // Same origin and scale as the layer's. The function returns void because ASSERT needs that,
    // so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    VX_COORDREF cr = nullptr;
    ASSERT_EQ(VX_coordref_create(&cr), 0);
    ASSERT_EQ(VX_coordref_set_xy(cr, 0, 0, kUnits), 0);
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c, &s), 0);
    // The order sets the positions used below, which count from 1: the id is 1 and the shape is 2.
    const char* names[] = {"id", "shape"};
    ASSERT_EQ(VX_stream_insert_table(s, table.c_str(), 2, names), 0) << s->error.err_msg1;
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_shape_create(cr, &shape), 0);
    // One shape handle is generated anew for each point, and one execute writes one row; the
    // insert itself is described to the stream only once.
    for (const auto& [id, at] : points) {
        ASSERT_EQ(VX_shape_generate_point(1, &at, nullptr, nullptr, shape), 0);
        ASSERT_EQ(VX_stream_set_integer(s, 1, &id), 0);
        ASSERT_EQ(VX_stream_set_shape(s, 2, shape), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    }
    VX_shape_free(shape);
    VX_coordref_free(cr);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// The ids a layer query of view.column returns, with an envelope filter when box is given.
std::set<int32_t> query_ids(VX_CONNECTION c, const std::string& view, const char* id_column,
                            const char* column, const VX_POINT* box)
{
    // A set, because the query asks for no order. The function returns a value and so cannot use
    // ASSERT; it records failures with EXPECT, skips the steps that depend on them and still frees
    // its handles.
    std::set<int32_t> ids;
    VX_STREAM s = nullptr;
    EXPECT_EQ(VX_stream_create(c, &s), 0);
    const char* columns[] = {id_column, column};
    char table_name[160] = "";
    std::strncpy(table_name, view.c_str(), sizeof table_name - 1);
    char* tables[] = {table_name};
    const VX_SQL_CONSTRUCT construct{1, tables, nullptr};
    const int32_t queried = VX_stream_query(s, 2, columns, &construct);
    EXPECT_EQ(queried, 0) << s->error.err_msg1;
    VX_SHAPE filter_shape = nullptr;
    if (queried == 0 && box != nullptr) {
        // The filter shape uses the coordinate reference of the queried column itself. This array
        // counts from 0, so the second column is at 1, while the stream calls number it 2.
        EXPECT_EQ(VX_shape_create(s->coordrefs[1], &filter_shape), 0);
        // box holds two opposite corners, and the ring ends where it began. For {400, 400} and
        // {600, 600} it runs (400, 400), (600, 400), (600, 600), (400, 600), (400, 400).
        const VX_POINT ring[5] = {box[0], {box[1].x, box[0].y}, box[1], {box[0].x, box[1].y},
                                  box[0]};
        EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, filter_shape),
                  0);
        VX_FILTER filter{};
        std::strncpy(filter.table, view.c_str(), sizeof filter.table - 1);
        std::strncpy(filter.column, column, sizeof filter.column - 1);
        filter.filter_type = VX_SHAPE_FILTER;
        filter.filter.shape = filter_shape;
        filter.method = SM_ENVP;
        // Keeps the rows for which the test holds. The constraint is set between the query, which
        // makes the columns known, and the execute.
        filter.truth = 1;
        EXPECT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &filter), 0) << s->error.err_msg1;
    }
    if (queried == 0 && VX_stream_execute(s) == 0) {
        int32_t rc = 0;
        // Fetching goes on until a code other than 0 comes; only VX_STREAM_FINISHED is a normal
        // end, so an error halfway is not taken for a short result.
        while ((rc = VX_stream_fetch(s)) == 0) {
            int32_t id = 0;
            EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
            ids.insert(id);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    } else {
    }
    VX_shape_free(filter_shape);
    VX_stream_free(s);
    return ids;
}

} // namespace

// The view renames both columns, so its layer has to be found under the view's own table and
// column names, not those of the base layer.
TEST_P(ClattrE2e, ViewOfALayerGetsAViewLayer)
{
    const std::string t = name("wells");
    const std::string v = name("wells_v");
    VX_table_delete(c_, v.c_str());
    VX_table_delete(c_, t.c_str());
    ASSERT_NO_FATAL_FAILURE(create_with_layer(t, VX_EFLAG_POINT));
    // Point 1 lies far from the other two, so the envelope used below can separate it from them.
    ASSERT_NO_FATAL_FAILURE(
        insert_points(c_, t, {{1, {10, 10}}, {2, {500, 500}}, {3, {520, 510}}}));

    char vc1[] = "well_id", vc2[] = "well_shape", tc1[] = "id", tc2[] = "shape";
    char* view_cols[] = {vc1, vc2};
    char* table_cols[] = {tc1, tc2};
    char table_name[160] = "";
    std::strncpy(table_name, t.c_str(), sizeof table_name - 1);
    char* tables[] = {table_name};
    VX_SQL_CONSTRUCT sqlc{1, tables, nullptr};
    VX_ERROR ext{};
    const int32_t made = VX_table_create_view(c_, v.c_str(), 2, 2, view_cols, table_cols, &sqlc);
    VX_connection_get_ext_error(c_, &ext);
    ASSERT_EQ(made, 0) << ext.err_msg1 << " / " << ext.err_msg2;

    VX_LAYERINFO base = nullptr, view = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &base), 0);
    ASSERT_EQ(VX_layerinfo_create(nullptr, &view), 0);
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", base), 0);
    ASSERT_EQ(VX_layer_get_info(c_, v.c_str(), "well_shape", view), 0) << "the view's layer";
    int32_t base_id = 0, view_id = 0, types = 0;
    VX_layerinfo_get_id(base, &base_id);
    VX_layerinfo_get_id(view, &view_id);
    // Two different ids show that the lookup did not simply lead back to the base layer.
    EXPECT_NE(view_id, base_id);
    ASSERT_EQ(VX_layerinfo_get_shape_types(view, &types), 0);
    EXPECT_NE(types & VX_EFLAG_POINT, 0) << "the base layer's shape types";
    VX_layerinfo_free(base);
    int32_t count = 0;
    VX_LAYERINFO* list = nullptr;
    ASSERT_EQ(VX_layer_get_info_list(c_, &list, &count), 0);
    bool listed_view = false;
    // Searched by id because the list may also hold layers of other tables.
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        VX_layerinfo_get_id(list[i], &id);
        listed_view = listed_view || id == view_id;
    }
    VX_layer_free_info_list(count, list);
    EXPECT_TRUE(listed_view);
    int16_t n_cols = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(VX_table_describe(c_, v.c_str(), &n_cols, &defs), 0);
    ASSERT_EQ(n_cols, 2);
    EXPECT_EQ(strcasecmp(defs[1].column_name, "well_shape"), 0);
    EXPECT_EQ(defs[1].zyl_type, VX_SHAPE_TYPE) << "the view's spatial column is a shape column";
    VX_table_free_descriptions(defs);

    EXPECT_EQ(query_ids(c_, v, "well_id", "well_shape", nullptr), (std::set<int32_t>{1, 2, 3}));
    // (500, 500) and (520, 510) lie inside the box from 400 to 600, (10, 10) outside, so 2 and 3
    // remain of the three ids returned without a box.
    const VX_POINT box[2] = {{400, 400}, {600, 600}};
    EXPECT_EQ(query_ids(c_, v, "well_id", "well_shape", box), (std::set<int32_t>{2, 3}))
        << "the view layer's index finds the base layer's features";

    // The view goes before its table, and its layer must vanish while the base layer is still
    // there. The handle is needed once more for that lookup, so it is freed after it.
    ASSERT_EQ(VX_table_delete(c_, v.c_str()), 0);
    EXPECT_EQ(VX_layer_get_info(c_, v.c_str(), "well_shape", view), VX_LAYER_NOT_FOUND)
        << "the view layer goes with its view";
    VX_layerinfo_free(view);
    EXPECT_EQ(VX_table_delete(c_, t.c_str()), 0);
}

// roads_on settles which of the two roads run. The road's name becomes the end of the test name,
// as in Roads/ClattrE2e.TableLifeCycle/direct, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Roads, ClattrE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"socket", "direct"})),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

} // namespace
