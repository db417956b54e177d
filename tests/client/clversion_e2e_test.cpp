/*
 * tests/client/clversion_e2e_test.cpp
 *    States and versions through the client against a real instance: by direct connect and
 *    through zylport by each way its listener connects (cltest::all_roads()).
 *
 *    states:    a child of an open state (-176) and of the closed one, its lineage; opening a
 *               closed state with a child (-175); reopening and closing again; lists of states
 *    versions:  create (a taken name -177, a unique one), get, get by id, alter, move (a stale
 *               state -174), rename, delete; lists of 0 and of many versions; lock and its
 *               listing with the holder's user; another user's access to public, protected and
 *               private versions; the administrator (the login that owns the admin schema)
 *               against a non-administrator's versions
 *    local checks: the client's own refusals send nothing
 *    bad input: a list where clause holding a second statement changes nothing
 *    bulk:      lists of 1,000 versions and of 1,000 states with lineages of depth 50 read back
 *               equal; 8 clients make 100 children each of one state
 *    bad input: a state lock kind of 6 (-66), a child of a missing parent (-172), nothing made
 *    durability: changes acknowledged by a server killed right after stay; a killed server's
 *               version and state locks stop blocking once it is found dead
 *    fault:     a list block that cannot be had (-13) is read past on both channels, and the next
 *               command is answered
 */
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>

#include <chrono>
#include <set>
#include <thread>

#include "client/clnt.h"
#include "client/clversion.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

using cltest::query_int;

// One schema serves the whole suite. The second user is a stranger to the test user's versions in
// one test and the owner of the versions in others; the third user is neither owner nor
// administrator.
constexpr const char* kSchema = "g49vcs";
constexpr const char* kOther = "g49other";
constexpr const char* kOtherPassword = "g49Other!pw";
constexpr const char* kThird = "g49third";
constexpr const char* kThirdPassword = "g49Third!pw";

// The test parameter is the name of the road by which the connections are opened. The roads and
// the two extra users are shared by the suite, while each test gets its own connection in c_, so
// states and versions left by one test are still there for the next.
class VersionE2e : public testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite()
    {
        // This runs once for the suite and not once per road, so the tests of all roads work in
        // the same tables. The extra users have to exist before a test can open a connection as
        // one of them.
        roads_ = new cltest::TwoRoads(kSchema, std::string(kSchema) + "_zyl");
        svre2e::create_second_user(kOther, kOtherPassword);
        svre2e::create_second_user(kThird, kThirdPassword);
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        // The pointer is cleared because a repeated run of the suite sets it up again.
        roads_ = nullptr;
        svre2e::drop_second_user(kOther);
        svre2e::drop_second_user(kThird);
    }
    // A fatal failure here keeps the test body from running with an unopened connection.
    void SetUp() override { ASSERT_EQ(open(&c_.c), 0); }

    // A connection on the test's road, of the test user or another.
    int32_t open(VX_CONNECTION* c, const std::string& user = zyltest::pg_settings().user,
                 const std::string& password = zyltest::pg_settings().password) const
    {
        return roads_->open(GetParam(), c, user, password);
    }
    // The road's name goes in front because the roads share one schema: on the road "direct",
    // name("v") is "direct_v". Without it, a version left behind on one road would make the same
    // test fail with a taken name on the next.
    std::string name(const std::string& base) const { return GetParam() + "_" + base; }

    // A closed child of the base state.
    int32_t closed_child(VX_CONNECTION c, int32_t parent = 0)
    {
        // Gives the new state's id. A closing time of 1 in the input asks for a state that is
        // closed from the start, which the check on out confirms. The default parent 0 is the base
        // state. EXPECT is used because the ASSERT macros cannot stand in a function that returns
        // a value.
        VX_STATEINFO in = nullptr, out = nullptr;
        EXPECT_EQ(VX_stateinfo_create(&in), 0);
        EXPECT_EQ(VX_stateinfo_create(&out), 0);
        in->closing_time = 1;
        EXPECT_EQ(VX_state_create(c, in, parent, out), 0);
        // The id is copied out before the record that holds it is freed.
        const int32_t id = out->state_id;
        EXPECT_EQ(VX_stateinfo_is_open(out), 0);
        VX_stateinfo_free(in);
        VX_stateinfo_free(out);
        return id;
    }
    int32_t open_child(VX_CONNECTION c, int32_t parent)
    {
        // The input keeps the closing time it was created with, which gives an open state. Such a
        // state cannot be a parent until it has been closed.
        VX_STATEINFO in = nullptr, out = nullptr;
        EXPECT_EQ(VX_stateinfo_create(&in), 0);
        EXPECT_EQ(VX_stateinfo_create(&out), 0);
        EXPECT_EQ(VX_state_create(c, in, parent, out), 0);
        const int32_t id = out->state_id;
        VX_stateinfo_free(in);
        VX_stateinfo_free(out);
        return id;
    }
    // A new version of the connection's user on state, with an access.
    int32_t make_version(VX_CONNECTION c, const std::string& vname, int32_t state, int32_t access,
                         VERSION* stored = nullptr)
    {
        // The code of the create call is returned unchecked, so a caller can also expect a
        // refusal. The 0 passed to VX_version_create asks for exactly this name, and a taken one
        // then fails with VX_VERSION_EXISTS.
        VX_VERSIONINFO v = nullptr, r = nullptr;
        EXPECT_EQ(VX_versioninfo_create(&v), 0);
        EXPECT_EQ(VX_versioninfo_create(&r), 0);
        EXPECT_EQ(VX_versioninfo_set_name(v, vname.c_str()), 0);
        EXPECT_EQ(VX_versioninfo_set_state_id(v, state), 0);
        EXPECT_EQ(VX_versioninfo_set_access(v, access), 0);
        const int32_t rc = VX_version_create(c, v, 0, r);
        // The record is copied before r is freed, and this happens whatever the create call
        // returned, so a caller must look at the code first.
        if (stored != nullptr)
            *stored = *r;
        VX_versioninfo_free(v);
        VX_versioninfo_free(r);
        return rc;
    }
    std::string qualified(const std::string& vname) const
    {
        // Names in this form are compared with strcasecmp, since the owner part may come back in
        // another letter case. A name without an owner means a version of the connection's own
        // user.
        return zyltest::pg_settings().user + "." + vname;
    }

    cltest::Connection c_;
    static inline cltest::TwoRoads* roads_ = nullptr;
};

TEST_P(VersionE2e, ChildrenOnlyOfClosedStatesWithTheParentsLineage)
{
    // The chain is base state 0, then a, then b, with b left open. That makes b unfit as a parent
    // until it is closed below.
    const int32_t a = closed_child(c_.c);
    ASSERT_GT(a, 0);
    const int32_t b = open_child(c_.c, a);
    ASSERT_GT(b, a);
    VX_STATEINFO in = nullptr, out = nullptr;
    ASSERT_EQ(VX_stateinfo_create(&in), 0);
    ASSERT_EQ(VX_stateinfo_create(&out), 0);
    EXPECT_EQ(VX_state_create(c_.c, in, b, out), VX_PARENT_STATE_NOT_CLOSED);
    // The record came from VX_stateinfo_create with the id -1, so finding -1 here shows that the
    // refused call wrote nothing into it.
    EXPECT_EQ(out->state_id, -1) << "a failed command leaves the record";
    EXPECT_EQ(VX_state_close(c_.c, b), 0);
    EXPECT_EQ(VX_state_close(c_.c, b), 0) << "closing a closed state";
    ASSERT_EQ(VX_state_create(c_.c, in, b, out), 0);
    int32_t* ids = nullptr;
    int32_t n = 0;
    ASSERT_EQ(VX_stateinfo_get_lineage(out, &ids, &n), 0);
    // The lineage runs from the base state down to the parent and leaves out the state itself, so
    // a child of b has {0, a, b}, three entries.
    EXPECT_EQ(std::vector<int32_t>(ids, ids + n), std::vector<int32_t>({0, a, b}));
    // The count comes first here, as it does for the info lists, but VX_version_free_locks takes
    // its count last.
    VX_stateinfo_free_lineage(n, ids);
    int32_t parent = 0;
    EXPECT_EQ(VX_stateinfo_get_parent(out, &parent), 0);
    EXPECT_EQ(parent, b);
    EXPECT_EQ(VX_stateinfo_is_open(out), 1);
    char owner[32] = "";
    EXPECT_EQ(VX_stateinfo_get_owner(out, owner), 0);
    EXPECT_EQ(strcasecmp(owner, zyltest::pg_settings().user.c_str()), 0);

    // b has a child by now, so it can no longer be reopened. The leaf has none and can be opened
    // and closed freely; opening it while it is open is no error either.
    EXPECT_EQ(VX_state_open(c_.c, b), VX_STATE_HAS_CHILDREN);
    const int32_t leaf = out->state_id;
    EXPECT_EQ(VX_state_open(c_.c, leaf), 0) << "an open state";
    EXPECT_EQ(VX_state_close(c_.c, leaf), 0);
    EXPECT_EQ(VX_state_open(c_.c, leaf), 0) << "a closed state without children";

    // Read back by id and in a list.
    VX_STATEINFO got = nullptr;
    ASSERT_EQ(VX_stateinfo_create(&got), 0);
    ASSERT_EQ(VX_state_get_info(c_.c, leaf, got), 0);
    EXPECT_EQ(got->lineage_length, 3);
    EXPECT_EQ(VX_stateinfo_is_open(got), 1);
    VX_STATEINFO* list = nullptr;
    int32_t count = 0;
    // The two ids come back in ascending order, which the checks by position below depend on.
    const std::string where = "state_id IN (" + std::to_string(a) + "," + std::to_string(leaf) + ")";
    ASSERT_EQ(VX_state_get_info_list(c_.c, where.c_str(), &list, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0]->state_id, a);
    EXPECT_EQ(list[1]->state_id, leaf);
    EXPECT_EQ(list[1]->lineage_length, 3);
    VX_state_free_info_list(count, list);
    ASSERT_EQ(VX_state_get_info(c_.c, 0, got), 0) << "the base state";
    // The base state can be read like other states, but it has no parent, and asking for one gives
    // the not-found code.
    EXPECT_EQ(VX_stateinfo_get_parent(got, &parent), VX_STATE_NOT_FOUND);
    EXPECT_EQ(VX_state_get_info(c_.c, 987654, got), VX_STATE_NOT_FOUND);
    VX_stateinfo_free(got);
    VX_stateinfo_free(in);
    VX_stateinfo_free(out);
}

TEST_P(VersionE2e, CreateReadAlterMoveRenameDelete)
{
    // s2 is a child of s1, so the version can later be moved from one to the other. Both are
    // closed.
    const int32_t s1 = closed_child(c_.c);
    const int32_t s2 = closed_child(c_.c, s1);
    VERSION made{};
    ASSERT_EQ(make_version(c_.c, name("v"), s1, VX_VERSION_ACCESS_PROTECTED, &made), 0);
    EXPECT_GT(made.version_id, 0);
    EXPECT_EQ(make_version(c_.c, name("v"), s1, 0), VX_VERSION_EXISTS);

    VX_VERSIONINFO v = nullptr, r = nullptr;
    ASSERT_EQ(VX_versioninfo_create(&v), 0);
    ASSERT_EQ(VX_versioninfo_create(&r), 0);
    ASSERT_EQ(VX_versioninfo_set_name(v, name("v").c_str()), 0);
    ASSERT_EQ(VX_versioninfo_set_state_id(v, s1), 0);
    // With 1 as the third argument a taken name is no error: the stored name starts with the
    // requested one and has something added. The strncmp below checks that beginning.
    ASSERT_EQ(VX_version_create(c_.c, v, 1, r), 0) << "a unique name";
    EXPECT_STRNE(r->name, name("v").c_str());
    EXPECT_EQ(std::strncmp(r->name, name("v").c_str(), name("v").size()), 0);
    // The generated name is kept because r is overwritten by the reads that follow, and the
    // version has to be deleted by that name at the end.
    const std::string unique = r->name;

    ASSERT_EQ(VX_version_get_info(c_.c, name("v").c_str(), r), 0);
    EXPECT_EQ(r->version_id, made.version_id);
    int32_t access = -1;
    EXPECT_EQ(VX_versioninfo_get_access(r, &access), 0);
    EXPECT_EQ(access, VX_VERSION_ACCESS_PROTECTED);
    ASSERT_EQ(VX_version_get_info_by_id(c_.c, made.version_id, r), 0);
    char qname[100] = "";
    // VX_versioninfo_get_name gives the name with its owner in front, while the name field used
    // above holds the bare name.
    EXPECT_EQ(VX_versioninfo_get_name(r, qname), 0);
    EXPECT_EQ(strcasecmp(qname, qualified(name("v")).c_str()), 0);

    // Alter: access and description only.
    ASSERT_EQ(VX_versioninfo_set_description(r, "edited"), 0);
    ASSERT_EQ(VX_versioninfo_set_access(r, VX_VERSION_ACCESS_PRIVATE), 0);
    ASSERT_EQ(VX_version_alter(c_.c, r), 0);
    VX_VERSIONINFO back = nullptr;
    ASSERT_EQ(VX_versioninfo_create(&back), 0);
    ASSERT_EQ(VX_version_get_info(c_.c, name("v").c_str(), back), 0);
    EXPECT_STREQ(back->description, "edited");
    EXPECT_EQ(VX_versioninfo_get_access(back, &access), 0);
    EXPECT_EQ(access, VX_VERSION_ACCESS_PRIVATE);

    // Move, then a move from the stale state.
    ASSERT_EQ(VX_version_change_state(c_.c, back, s2), 0);
    EXPECT_EQ(VX_version_change_state(c_.c, back, s1), VX_STATE_CHANGED);
    // The record is stale here as well, but a target state that does not exist is the error
    // reported.
    EXPECT_EQ(VX_version_change_state(c_.c, back, 987654), VX_STATE_NOT_FOUND);
    ASSERT_EQ(VX_version_get_info(c_.c, name("v").c_str(), back), 0);
    EXPECT_EQ(back->state_id, s2);

    // Rename, then delete both.
    ASSERT_EQ(VX_version_rename(c_.c, name("v").c_str(), name("w").c_str()), 0);
    EXPECT_EQ(VX_version_get_info(c_.c, name("v").c_str(), back), VX_VERSION_NOT_FOUND);
    ASSERT_EQ(VX_version_get_info(c_.c, name("w").c_str(), back), 0);
    // A rename keeps the version's id; the old name is no longer found.
    EXPECT_EQ(back->version_id, made.version_id);
    // A name with another owner is refused, so a rename cannot hand a version to another user.
    EXPECT_EQ(VX_version_rename(c_.c, name("w").c_str(), "someone.else"),
              VX_INVALID_VERSION_NAME);
    EXPECT_EQ(VX_version_delete(c_.c, name("w").c_str()), 0);
    EXPECT_EQ(VX_version_delete(c_.c, unique.c_str()), 0);
    EXPECT_EQ(VX_version_delete(c_.c, name("w").c_str()), VX_VERSION_NOT_FOUND);
    VX_versioninfo_free(back);
    VX_versioninfo_free(v);
    VX_versioninfo_free(r);
}

TEST_P(VersionE2e, TwoClientsMoveTheSameVersion)
{
    // s2 and s3 are siblings below s1. Both clients read the version while it is at s1. The first
    // moves it to s2, so the second, whose record still says s1, is told that the state has
    // changed instead of undoing the first move.
    const int32_t s1 = closed_child(c_.c);
    const int32_t s2 = closed_child(c_.c, s1);
    const int32_t s3 = closed_child(c_.c, s1);
    ASSERT_EQ(make_version(c_.c, name("race"), s1, VX_VERSION_ACCESS_PUBLIC), 0);
    cltest::Connection second;
    ASSERT_EQ(open(&second.c), 0);
    VX_VERSIONINFO a = nullptr, b = nullptr;
    ASSERT_EQ(VX_versioninfo_create(&a), 0);
    ASSERT_EQ(VX_versioninfo_create(&b), 0);
    ASSERT_EQ(VX_version_get_info(c_.c, name("race").c_str(), a), 0);
    ASSERT_EQ(VX_version_get_info(second.c, name("race").c_str(), b), 0);
    EXPECT_EQ(VX_version_change_state(c_.c, a, s2), 0);
    EXPECT_EQ(VX_version_change_state(second.c, b, s3), VX_STATE_CHANGED);
    EXPECT_EQ(VX_version_delete(c_.c, name("race").c_str()), 0);
    VX_versioninfo_free(a);
    VX_versioninfo_free(b);
}

TEST_P(VersionE2e, ListsOfNoneAndOfMany)
{
    // The count starts at -1 so that the 0 of an empty result is seen to be written. An empty list
    // is a success with a null pointer, and there is nothing to free.
    VX_VERSIONINFO* list = nullptr;
    int32_t count = -1;
    ASSERT_EQ(VX_version_get_info_list(c_.c, "name = 'nothing-like-this'", &list, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
    const int32_t s = closed_child(c_.c);
    constexpr int kMany = 60;
    for (int i = 0; i < kMany; ++i)
        ASSERT_EQ(make_version(c_.c, name("m" + std::to_string(i)), s, i % 3), 0);
    // The count below is exact, so no other test of this suite may leave behind a version whose
    // name starts with this prefix.
    const std::string where = "name LIKE '" + name("m") + "%'";
    ASSERT_EQ(VX_version_get_info_list(c_.c, where.c_str(), &list, &count), 0);
    ASSERT_EQ(count, kMany);
    std::vector<bool> seen(kMany, false);
    for (int32_t i = 0; i < count; ++i) {
        int32_t state = -1;
        ASSERT_EQ(VX_versioninfo_get_state_id(list[i], &state), 0) << "a live element";
        EXPECT_EQ(state, s);
        // The number behind the prefix leads back to the loop that made the version: "direct_m17"
        // gives 17, which was made with access 17 % 3 = 2. The elements may therefore come in any
        // order.
        const int n = std::atoi(list[i]->name + name("m").size());
        ASSERT_TRUE(n >= 0 && n < kMany);
        seen[static_cast<size_t>(n)] = true;
        int32_t access = -1;
        EXPECT_EQ(VX_versioninfo_get_access(list[i], &access), 0);
        EXPECT_EQ(access, n % 3);
    }
    // With the count equal to kMany, a full set of marks also means that no version was listed
    // twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kMany);
    VX_version_free_info_list(count, list);
    for (int i = 0; i < kMany; ++i)
        ASSERT_EQ(VX_version_delete(c_.c, name("m" + std::to_string(i)).c_str()), 0);
}

TEST_P(VersionE2e, AnotherUsersAccess)
{
    const int32_t s1 = closed_child(c_.c);
    const int32_t s2 = closed_child(c_.c, s1);
    // The index is the access value: 0 public, 1 protected, 2 private.
    const char* kinds[] = {"pub", "prot", "priv"};
    for (int32_t access = 0; access < 3; ++access)
        ASSERT_EQ(make_version(c_.c, name(kinds[access]), s1, access), 0);
    cltest::Connection other;
    ASSERT_EQ(open(&other.c, kOther, kOtherPassword), 0);
    VX_VERSIONINFO v = nullptr;
    ASSERT_EQ(VX_versioninfo_create(&v), 0);
    // Reading (get, by id, lock, listing) needs public or protected; moving public; the
    // definition is the owner's whatever the access.
    struct Expect {
        // get is the code expected from reading by name, reading by id and locking; move is the
        // code for a change of state. A private version is reported as not found to a reader, but
        // as not permitted to someone who tries to change it.
        int32_t get, move;
    };
    const Expect expect[] = {
        {0, 0},
        {0, VX_NO_PERMISSIONS},
        {VX_VERSION_NOT_FOUND, VX_NO_PERMISSIONS},
    };
    for (int32_t access = 0; access < 3; ++access) {
        const std::string q = qualified(name(kinds[access]));
        SCOPED_TRACE(q);
        VX_VERSIONINFO mine = nullptr;
        ASSERT_EQ(VX_versioninfo_create(&mine), 0);
        // The owner reads the record, so the other user's calls below carry a correct id and state
        // even for the private version. A refusal then comes from the access and not from a bad
        // record.
        ASSERT_EQ(VX_version_get_info(c_.c, q.c_str(), mine), 0);
        EXPECT_EQ(VX_version_get_info(other.c, q.c_str(), v), expect[access].get);
        EXPECT_EQ(VX_version_get_info_by_id(other.c, mine->version_id, v), expect[access].get);
        EXPECT_EQ(VX_version_change_state(other.c, mine, s2), expect[access].move);
        EXPECT_EQ(VX_version_alter(other.c, mine), VX_NO_PERMISSIONS);
        EXPECT_EQ(VX_version_delete(other.c, q.c_str()), VX_NO_PERMISSIONS);
        const std::string renamed = q + "x";
        EXPECT_EQ(VX_version_rename(other.c, q.c_str(), renamed.c_str()), VX_NO_PERMISSIONS);
        EXPECT_EQ(VX_version_lock(other.c, q.c_str(), VX_VERSION_EXCLUSIVE_LOCK),
                  expect[access].get);
        // The owner asks for the locks. For a private version the other user's attempt must have
        // left none.
        int32_t n = -1;
        VX_VERSION_LOCK* locks = nullptr;
        EXPECT_EQ(VX_version_get_locks(c_.c, q.c_str(), &n, &locks), 0);
        if (access < 2) {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(strcasecmp(locks[0].username, kOther), 0) << "the holder's user";
            EXPECT_EQ(locks[0].lock_type, VX_VERSION_EXCLUSIVE_LOCK);
            // The owner's own changes meet the other user's exclusive lock.
            EXPECT_EQ(VX_version_delete(c_.c, q.c_str()), VX_LOCK_CONFLICT);
            EXPECT_EQ(VX_version_alter(c_.c, mine), VX_LOCK_CONFLICT);
            // The lock has to go before the owner's delete at the end of the round, which would
            // otherwise meet the same conflict.
            EXPECT_EQ(VX_version_free_lock(other.c, q.c_str()), 0);
        } else {
            EXPECT_EQ(n, 0);
        }
        VX_version_free_locks(locks, n);
        VX_VERSIONINFO* list = nullptr;
        int32_t count = 0;
        const std::string where = "name = '" + name(kinds[access]) + "'";
        // Leaving out a private version is no error: the call succeeds and gives a count of 0.
        ASSERT_EQ(VX_version_get_info_list(other.c, where.c_str(), &list, &count), 0);
        EXPECT_EQ(count, access == 2 ? 0 : 1) << "a private version is left out";
        VX_version_free_info_list(count, list);
        EXPECT_EQ(VX_version_delete(c_.c, q.c_str()), 0);
        VX_versioninfo_free(mine);
    }
    VX_versioninfo_free(v);
}

// The versions of a user who is not the administrator, as the administrator (the test login,
// which made the instance and so owns its admin schema) and as a third user see them: the
// administrator may do everything the owner may, whatever the access; the third user only
// what the access allows.
TEST_P(VersionE2e, TheAdministratorAndAThirdUserOnAnotherUsersVersions)
{
    // The roles are turned round here: the second user owns the versions, and c_ is the
    // administrator.
    cltest::Connection owner, third;
    ASSERT_EQ(open(&owner.c, kOther, kOtherPassword), 0);
    ASSERT_EQ(open(&third.c, kThird, kThirdPassword), 0);
    const int32_t s1 = closed_child(owner.c);
    const int32_t s2 = closed_child(owner.c, s1);
    ASSERT_GT(s2, 0);
    const char* kinds[] = {"pub", "prot", "priv"};
    struct Expect {
        int32_t get, move, change; /* change: alter, delete, rename */
        int32_t listed;
    };
    struct Row {
        const char* who;
        VX_CONNECTION c;
        Expect by_access[3];
    };
    // The inner index is the access value. For the administrator the three entries are alike,
    // because access does not limit him. For the third user a public version can be read and
    // moved, a protected one can be read, and a private one is not found; none of them can be
    // altered, renamed or deleted.
    const Row rows[] = {
        {"administrator", c_.c, {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}},
        {"third user",
         third.c,
         {{0, 0, VX_NO_PERMISSIONS, 1},
          {0, VX_NO_PERMISSIONS, VX_NO_PERMISSIONS, 1},
          {VX_VERSION_NOT_FOUND, VX_NO_PERMISSIONS, VX_NO_PERMISSIONS, 0}}},
    };
    for (const Row& row : rows) {
        for (int32_t access = 0; access < 3; ++access) {
            // Each round makes its own version, since the administrator's rounds end with it
            // renamed and deleted. The first letter of who selects the prefix that keeps the two
            // rows' names apart.
            const std::string plain = name(std::string(row.who[0] == 'a' ? "adm_" : "thr_") +
                                           kinds[access]);
            // The owner has to be named here, because a bare name would be looked up among the
            // caller's own versions.
            const std::string q = std::string(kOther) + "." + plain;
            SCOPED_TRACE(std::string(row.who) + " on " + q);
            const Expect& e = row.by_access[access];
            ASSERT_EQ(make_version(owner.c, plain, s1, access), 0);
            VX_VERSIONINFO stored = nullptr, v = nullptr;
            ASSERT_EQ(VX_versioninfo_create(&stored), 0);
            ASSERT_EQ(VX_versioninfo_create(&v), 0);
            ASSERT_EQ(VX_version_get_info(owner.c, q.c_str(), stored), 0);
            EXPECT_EQ(VX_version_get_info(row.c, q.c_str(), v), e.get);
            EXPECT_EQ(VX_version_get_info_by_id(row.c, stored->version_id, v), e.get);
            EXPECT_EQ(VX_version_lock(row.c, q.c_str(), VX_VERSION_SHARED_LOCK), e.get);
            int32_t n = -1;
            VX_VERSION_LOCK* locks = nullptr;
            // Asking for the locks of a version that the caller may not read gives not found
            // rather than an empty list, so there is nothing to check or free in that case.
            EXPECT_EQ(VX_version_get_locks(row.c, q.c_str(), &n, &locks),
                      e.get == 0 ? 0 : VX_VERSION_NOT_FOUND);
            if (e.get == 0) {
                ASSERT_EQ(n, 1);
                EXPECT_EQ(strcasecmp(locks[0].username, row.c == c_.c
                                                            ? zyltest::pg_settings().user.c_str()
                                                            : kThird),
                          0);
                VX_version_free_locks(locks, n);
                // The lock is released before the changes below, so that their codes depend on
                // permission and not on a lock.
                EXPECT_EQ(VX_version_free_lock(row.c, q.c_str()), 0);
            }
            VX_VERSIONINFO* list = nullptr;
            int32_t count = -1;
            const std::string where = "name = '" + plain + "'";
            ASSERT_EQ(VX_version_get_info_list(row.c, where.c_str(), &list, &count), 0);
            EXPECT_EQ(count, e.listed);
            VX_version_free_info_list(count, list);
            EXPECT_EQ(VX_version_change_state(row.c, stored, s2), e.move);
            ASSERT_EQ(VX_versioninfo_set_description(stored, "changed"), 0);
            // After a successful move the record still says s1 while the version is at s2. The
            // alter is expected to succeed all the same: unlike a move, it does not compare the
            // state.
            EXPECT_EQ(VX_version_alter(row.c, stored), e.change);
            const std::string renamed = q + "r";
            EXPECT_EQ(VX_version_rename(row.c, q.c_str(), renamed.c_str()), e.change);
            // The version's name at this point depends on whether the rename was allowed.
            const std::string now = e.change == 0 ? renamed : q;
            EXPECT_EQ(VX_version_delete(row.c, now.c_str()), e.change);
            // Where the caller was refused, the owner deletes the version under its unchanged
            // name, so each round ends with it gone.
            if (e.change != 0) {
                EXPECT_EQ(VX_version_delete(owner.c, q.c_str()), 0);
            }
            EXPECT_EQ(VX_version_get_info(owner.c, now.c_str(), v), VX_VERSION_NOT_FOUND)
                << "the version is gone";
            VX_versioninfo_free(v);
            VX_versioninfo_free(stored);
        }
    }
}

// While a user holds an exclusive lock on its own version, the administrator's changes of it
// meet the lock.
TEST_P(VersionE2e, TheAdministratorMeetsAnOwnersExclusiveLock)
{
    cltest::Connection owner;
    ASSERT_EQ(open(&owner.c, kOther, kOtherPassword), 0);
    const int32_t s1 = closed_child(owner.c);
    const std::string plain = name("held"), q = std::string(kOther) + "." + plain;
    ASSERT_EQ(make_version(owner.c, plain, s1, VX_VERSION_ACCESS_PRIVATE), 0);
    ASSERT_EQ(VX_version_lock(owner.c, q.c_str(), VX_VERSION_EXCLUSIVE_LOCK), 0);
    VX_VERSIONINFO v = nullptr;
    ASSERT_EQ(VX_versioninfo_create(&v), 0);
    // The administrator can read the version although it is private and locked, so the refusals
    // below come from the lock and not from the access.
    ASSERT_EQ(VX_version_get_info(c_.c, q.c_str(), v), 0);
    EXPECT_EQ(VX_version_alter(c_.c, v), VX_LOCK_CONFLICT);
    EXPECT_EQ(VX_version_delete(c_.c, q.c_str()), VX_LOCK_CONFLICT);
    const std::string renamed = q + "r";
    EXPECT_EQ(VX_version_rename(c_.c, q.c_str(), renamed.c_str()), VX_LOCK_CONFLICT);
    ASSERT_EQ(VX_version_free_lock(owner.c, q.c_str()), 0);
    // Deleting by the old name also shows that the refused rename changed nothing.
    EXPECT_EQ(VX_version_delete(c_.c, q.c_str()), 0) << "once the lock is gone";
    VX_versioninfo_free(v);
}

TEST_P(VersionE2e, StateLockHeldByAnotherConnection)
{
    // Both connections belong to the same user, so the refusals show that a state lock belongs to
    // the connection that took it.
    const int32_t s = closed_child(c_.c);
    cltest::Connection second;
    ASSERT_EQ(open(&second.c), 0);
    ASSERT_EQ(VX_state_lock(c_.c, s), 0);
    EXPECT_EQ(VX_state_open(second.c, s), VX_STATE_IN_USE);
    // The state is closed already, and closing it again normally gives 0, as the last line shows.
    // The lock is therefore tested before that shortcut.
    EXPECT_EQ(VX_state_close(second.c, s), VX_STATE_IN_USE);
    EXPECT_EQ(VX_state_free_lock(c_.c, s), 0);
    // The lock was released by the line before, and a second release finds none.
    EXPECT_EQ(VX_state_free_lock(c_.c, s), VX_NO_LOCKS);
    EXPECT_EQ(VX_state_close(second.c, s), 0);
}

TEST_P(VersionE2e, LocalChecksSendNothing)
{
    VX_STATEINFO st = nullptr;
    VX_VERSIONINFO v = nullptr;
    ASSERT_EQ(VX_stateinfo_create(&st), 0);
    ASSERT_EQ(VX_versioninfo_create(&v), 0);
    // These records are zeroed and never went through the create functions, which is what the
    // client reports as not initialised.
    STATE dead_state{};
    VERSION dead_version{};
    VX_STATEINFO* slist = nullptr;
    VX_VERSIONINFO* vlist = nullptr;
    int32_t n = 0;
    VX_VERSION_LOCK* locks = nullptr;
    const std::string long_name(97, 'n');
    // The calls are made while the array is being filled, in the order written, and the loop below
    // merely compares codes. Some rows depend on what v holds at that moment: it has no name yet,
    // so "move -1" is refused for the name before its negative state is looked at.
    const struct {
        const char* what;
        int32_t got, expected;
    } cases[] = {
        {"close base", VX_state_close(c_.c, 0), VX_INVALID_STATE_ID},
        {"open base", VX_state_open(c_.c, 0), VX_INVALID_STATE_ID},
        {"lock base", VX_state_lock(c_.c, 0), VX_INVALID_STATE_ID},
        {"unlock base", VX_state_free_lock(c_.c, 0), VX_INVALID_STATE_ID},
        {"get -1", VX_state_get_info(c_.c, -1, st), VX_INVALID_STATE_ID},
        {"get dead", VX_state_get_info(c_.c, 1, &dead_state), VX_STATEINFO_NOT_INIT},
        {"create -1", VX_state_create(c_.c, st, -1, st), VX_INVALID_STATE_ID},
        {"create dead", VX_state_create(c_.c, &dead_state, 0, st), VX_STATEINFO_NOT_INIT},
        {"state list null", VX_state_get_info_list(c_.c, nullptr, nullptr, &n), VX_INVALID_POINTER},
        {"version list null", VX_version_get_info_list(c_.c, nullptr, &vlist, nullptr),
         VX_INVALID_POINTER},
        {"alter empty name", VX_version_alter(c_.c, v), VX_INVALID_VERSION_NAME},
        {"alter dead", VX_version_alter(c_.c, &dead_version), VX_VERSIONINFO_NOT_INIT},
        {"move -1", VX_version_change_state(c_.c, v, -1), VX_INVALID_VERSION_NAME},
        {"get by id 0", VX_version_get_info_by_id(c_.c, 0, v), VX_INVALID_VERSION_ID},
        {"get null", VX_version_get_info(c_.c, nullptr, v), VX_INVALID_POINTER},
        {"get 97", VX_version_get_info(c_.c, long_name.c_str(), v), VX_INVALID_PARAM_VALUE},
        {"lock mode 2", VX_version_lock(c_.c, "x", 2), VX_INVALID_PARAM_VALUE},
        {"locks null", VX_version_get_locks(c_.c, "x", nullptr, &locks), VX_INVALID_POINTER},
        {"rename 97", VX_version_rename(c_.c, "x", long_name.c_str()), VX_INVALID_PARAM_VALUE},
        {"delete null", VX_version_delete(c_.c, nullptr), VX_INVALID_POINTER},
    };
    (void)slist;
    for (const auto& k : cases)
        EXPECT_EQ(k.got, k.expected) << k.what;
    // With a name set, the alter gets past the name check and reaches the state.
    ASSERT_EQ(VX_versioninfo_set_name(v, "x"), 0);
    v->state_id = -5;
    EXPECT_EQ(VX_version_alter(c_.c, v), VX_INVALID_STATE_ID) << "a negative state";
    // Nothing was sent: the next command is answered at once.
    ASSERT_EQ(VX_state_get_info(c_.c, 0, st), 0);
    EXPECT_EQ(st->state_id, 0);
    VX_stateinfo_free(st);
    VX_versioninfo_free(v);
}

TEST_P(VersionE2e, ASecondStatementInAWhereClauseChangesNothing)
{
    const int32_t s = closed_child(c_.c);
    ASSERT_EQ(make_version(c_.c, name("kept"), s, 0), 0);
    // The rows are counted by a direct query and not through the client call under test.
    const std::string count_sql = std::string("SELECT count(*) FROM ") + kSchema + "." +
                                  std::string(svre2e::library().table_prefix) +
                                  "versions WHERE name = '" + name("kept") + "'";
    ASSERT_EQ(query_int(count_sql), 1);
    VX_VERSIONINFO* list = nullptr;
    int32_t count = 0;
    // If the text were run as written, the second statement would empty the table and the count
    // taken afterwards would drop from 1 to 0. Which error code comes back is left open; it must
    // not be 0, and the list must stay null.
    const std::string where = "1=1; DELETE FROM " + std::string(kSchema) + "." +
                              std::string(svre2e::library().table_prefix) + "versions";
    EXPECT_NE(VX_version_get_info_list(c_.c, where.c_str(), &list, &count), 0);
    EXPECT_EQ(list, nullptr);
    VX_STATEINFO* slist = nullptr;
    const std::string swhere = "1=1; DELETE FROM " + std::string(kSchema) + "." +
                               std::string(svre2e::library().table_prefix) + "states";
    EXPECT_NE(VX_state_get_info_list(c_.c, swhere.c_str(), &slist, &count), 0);
    EXPECT_EQ(query_int(count_sql), 1);
    EXPECT_EQ(query_int(std::string("SELECT count(*) FROM ") + kSchema + "." +
                        std::string(svre2e::library().table_prefix) +
                        "states WHERE state_id = " + std::to_string(s)),
              1);
    EXPECT_EQ(VX_version_delete(c_.c, name("kept").c_str()), 0);
}

TEST_P(VersionE2e, ListsThatCannotBeKeptAreReadPast)
{
    // The version and its shared lock give the version list and the lock list something to hold.
    const int32_t s = closed_child(c_.c);
    ASSERT_EQ(make_version(c_.c, name("f"), s, 0), 0);
    ASSERT_EQ(VX_version_lock(c_.c, name("f").c_str(), VX_VERSION_SHARED_LOCK), 0);
    VX_STATEINFO* slist = nullptr;
    VX_VERSIONINFO* vlist = nullptr;
    VX_VERSION_LOCK* locks = nullptr;
    int32_t count = 0;
    VX_VERSIONINFO v = nullptr;
    ASSERT_EQ(VX_versioninfo_create(&v), 0);
    // Makes the memory request of the next list call fail. It is set again before each of the
    // three calls, and each is followed by an ordinary read: list data left unread on the channel
    // would be taken for that read's answer.
    VXS_list_alloc_fail(1);
    EXPECT_EQ(VX_state_get_info_list(c_.c, nullptr, &slist, &count), VX_OUT_OF_CLMEM);
    EXPECT_EQ(slist, nullptr);
    ASSERT_EQ(VX_version_get_info(c_.c, name("f").c_str(), v), 0) << "the channel is in step";
    VXS_list_alloc_fail(1);
    EXPECT_EQ(VX_version_get_info_list(c_.c, nullptr, &vlist, &count), VX_OUT_OF_CLMEM);
    EXPECT_EQ(vlist, nullptr);
    ASSERT_EQ(VX_version_get_info(c_.c, name("f").c_str(), v), 0);
    VXS_list_alloc_fail(1);
    EXPECT_EQ(VX_version_get_locks(c_.c, name("f").c_str(), &count, &locks), VX_OUT_OF_CLMEM);
    EXPECT_EQ(locks, nullptr);
    ASSERT_EQ(VX_version_get_info(c_.c, name("f").c_str(), v), 0);
    EXPECT_EQ(std::string(v->name), name("f"));
    // Switches the forced failure off so that it cannot reach a later test.
    VXS_list_alloc_fail(0);
    EXPECT_EQ(VX_version_free_lock(c_.c, name("f").c_str()), 0);
    EXPECT_EQ(VX_version_delete(c_.c, name("f").c_str()), 0);
    VX_versioninfo_free(v);
}

// A count from the instance's tables.
int count_of(const std::string& table, const std::string& where)
{
    // The condition goes straight into the query; "true" counts the whole table.
    return query_int("SELECT count(*) FROM " + svre2e::admin_table(kSchema, table) + " WHERE " +
                     where);
}

TEST_P(VersionE2e, AChildOfAMissingParentMakesNothing)
{
    // Both tables are counted, so a state row or a lineage row left from a refused create would
    // show. The comparison needs an instance that nobody else changes during the test.
    const int states = count_of("states", "true");
    const int lineages = count_of("state_lineages", "true");
    VX_STATEINFO in = nullptr, out = nullptr;
    ASSERT_EQ(VX_stateinfo_create(&in), 0);
    ASSERT_EQ(VX_stateinfo_create(&out), 0);
    EXPECT_EQ(VX_state_create(c_.c, in, 987650, out), VX_STATE_NOT_FOUND);
    EXPECT_EQ(count_of("states", "true"), states);
    EXPECT_EQ(count_of("state_lineages", "true"), lineages);
    VX_stateinfo_free(in);
    VX_stateinfo_free(out);
}

TEST_P(VersionE2e, AStateLockKindOutOfRangeIsRefused)
{
    const int32_t s = closed_child(c_.c);
    // VX_state_lock has no argument for the kind, so the test speaks to the server directly on the
    // connection's channel. The order is the command number, the state id, the kind, and then one
    // code is read back. That code has to be read before the next command, or the close at the end
    // would receive it as its own answer.
    CHANLSYS* ch = nullptr;
    ASSERT_EQ(VXS_connection_get_chanlsys(c_.c, &ch), 0);
    const int locks = count_of("state_locks", "true");
    // One value lies above the accepted range and one below it.
    for (int32_t kind : {6, -1}) {
        ASSERT_EQ(VXS_srvr_command(ch, 111), 0);
        ASSERT_EQ(CH_write_long(ch, s), 0);
        ASSERT_EQ(CH_write_long(ch, kind), 0);
        int32_t code = 0;
        ASSERT_EQ(CH_read_long(ch, &code), 0);
        EXPECT_EQ(code, VX_INVALID_PARAM_VALUE) << kind;
    }
    EXPECT_EQ(count_of("state_locks", "true"), locks);
    EXPECT_EQ(VX_state_close(c_.c, s), 0) << "no lock was taken";
}

TEST_P(VersionE2e, ListsOfAThousandReadBackEqual)
{
    const auto& roads = cltest::all_roads();
    const auto road = std::find(roads.begin(), roads.end(), GetParam()) - roads.begin();
    // Each road gets its own block of ids: the first starts at 500000, the second at 510000. With
    // 1000 rows each the blocks cannot meet.
    const int base = 500000 + static_cast<int>(road) * 10000;
    // The rows are written by SQL, with the owner in upper case. State base + g gets one lineage
    // row for 0, one for each ancestor in the chain and one for itself: g = 3 gives 0, base + 1,
    // base + 2 and base + 3. From g = 50 on, the ancestors are 0 and the 49 states of the chain.
    const std::string owner = "upper('" + zyltest::pg_settings().user + "')";
    // A chain of 49 closed states below the base state, then 951 children of its last.
    svre2e::run_sql(
        "INSERT INTO " + std::string(kSchema) + "." + std::string(svre2e::library().table_prefix) +
        "states SELECT " + std::to_string(base) + " + g, " + owner +
        ", now(), now(), CASE WHEN g = 1 THEN 0 WHEN g <= 49 THEN " + std::to_string(base) +
        " + g - 1 ELSE " + std::to_string(base + 49) +
        " END FROM generate_series(1, 1000) g; INSERT INTO " + kSchema + "." +
        std::string(svre2e::library().table_prefix) + "state_lineages SELECT " +
        std::to_string(base) +
        " + g, CASE WHEN a = 0 THEN 0 "
        "ELSE " +
        std::to_string(base) +
        " + a END FROM generate_series(1, 1000) g, "
        "generate_series(0, 49) a WHERE a < LEAST(g, 50) UNION ALL SELECT " +
        std::to_string(base) + " + g, " + std::to_string(base) +
        " + g FROM generate_series(1, "
        "1000) g; INSERT INTO " +
        kSchema + "." + std::string(svre2e::library().table_prefix) + "versions SELECT '" +
        name("bulk") + "' || g, " + owner + ", " + std::to_string(base) +
        " + g, g % 3, 0, 'd' || g, NULL, "
        "NULL, 0, now() FROM generate_series(1, 1000) g");
    VX_STATEINFO* states = nullptr;
    int32_t count = 0;
    const std::string range = "state_id > " + std::to_string(base) + " AND state_id <= " +
                              std::to_string(base + 1000);
    ASSERT_EQ(VX_state_get_info_list(c_.c, range.c_str(), &states, &count), 0);
    ASSERT_EQ(count, 1000);
    for (int32_t i = 0; i < count; ++i) {
        // The list is expected in ascending order of id, so element 0 is base + 1.
        const int g = i + 1;
        ASSERT_EQ(states[i]->state_id, base + g);
        int32_t* ids = nullptr;
        int32_t n = 0;
        ASSERT_EQ(VX_stateinfo_get_lineage(states[i], &ids, &n), 0);
        // The stored row for the state itself does not appear in the client's lineage. For g = 3
        // this builds 0, base + 1, base + 2; from g = 50 on it stops at base + 49, which makes 50
        // entries.
        std::vector<int32_t> expected = {0};
        for (int a = 1; a < std::min(g, 50); ++a)
            expected.push_back(base + a);
        EXPECT_EQ(std::vector<int32_t>(ids, ids + n), expected) << g;
        VX_stateinfo_free_lineage(n, ids);
    }
    VX_state_free_info_list(count, states);

    VX_VERSIONINFO* versions = nullptr;
    const std::string like = "name LIKE '" + name("bulk") + "%'";
    ASSERT_EQ(VX_version_get_info_list(c_.c, like.c_str(), &versions, &count), 0);
    ASSERT_EQ(count, 1000);
    // No order is assumed for the versions: g is worked out from the version id, and the set shows
    // that all 1000 are there without a repeat.
    std::set<int32_t> seen;
    for (int32_t i = 0; i < count; ++i) {
        const int g = versions[i]->version_id - base;
        ASSERT_TRUE(g >= 1 && g <= 1000);
        seen.insert(g);
        EXPECT_EQ(std::string(versions[i]->name), name("bulk") + std::to_string(g));
        EXPECT_EQ(std::string(versions[i]->description), "d" + std::to_string(g));
        // The inserted rows carry the access alone in status, so g = 5 must read back as 2.
        EXPECT_EQ(versions[i]->status, static_cast<uint32_t>(g % 3));
    }
    EXPECT_EQ(seen.size(), 1000u);
    VX_version_free_info_list(count, versions);
    // The rows are removed with the same two conditions that listed them, so only this road's
    // block is touched.
    svre2e::run_sql("DELETE FROM " + std::string(kSchema) + "." +
                    std::string(svre2e::library().table_prefix) + "versions WHERE " + like +
                    "; DELETE FROM " + kSchema + "." + std::string(svre2e::library().table_prefix) +
                    "state_lineages WHERE " + range + "; DELETE FROM " + kSchema + "." +
                    std::string(svre2e::library().table_prefix) + "states WHERE " + range);
}

TEST_P(VersionE2e, EightClientsMakeChildrenOfOneState)
{
    // The parent sits two levels below the base state, so that each child has a lineage of {0,
    // top, parent} to compare.
    const int32_t top = closed_child(c_.c);
    const int32_t parent = closed_child(c_.c, top);
    constexpr int kClients = 8;
    constexpr int kEach = 100;
    // Each thread writes to its own element, and the main thread reads them after the joins, so no
    // lock is needed.
    std::vector<std::vector<int32_t>> made(kClients);
    std::vector<std::vector<int32_t>> lineages(kClients);
    std::vector<std::thread> threads;
    for (int k = 0; k < kClients; ++k)
        threads.emplace_back([&, k] {
            cltest::Connection c;
            // A client that cannot connect or create just stops. Its list stays short, and the
            // size checks after the joins report it with the client's number.
            if (open(&c.c) != 0)
                return;
            VX_STATEINFO in = nullptr, out = nullptr;
            VX_stateinfo_create(&in);
            VX_stateinfo_create(&out);
            for (int i = 0; i < kEach; ++i) {
                if (VX_state_create(c.c, in, parent, out) != 0)
                    break;
                made[k].push_back(out->state_id);
                int32_t* ids = nullptr;
                int32_t n = 0;
                // The id is added to the second list only if the lineage is right, so equal sizes
                // below mean that no child had a wrong one.
                if (VX_stateinfo_get_lineage(out, &ids, &n) == 0 &&
                    std::vector<int32_t>(ids, ids + n) == std::vector<int32_t>({0, top, parent}))
                    lineages[k].push_back(out->state_id);
                VX_stateinfo_free_lineage(n, ids);
            }
            VX_stateinfo_free(in);
            VX_stateinfo_free(out);
        });
    for (std::thread& t : threads)
        t.join();
    // An id handed out twice would be merged in the set and leave fewer than 8 * 100 = 800.
    std::set<int32_t> all;
    for (int k = 0; k < kClients; ++k) {
        EXPECT_EQ(made[k].size(), static_cast<size_t>(kEach)) << "client " << k;
        EXPECT_EQ(lineages[k].size(), made[k].size()) << "each has its parent's lineage";
        all.insert(made[k].begin(), made[k].end());
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kClients * kEach)) << "distinct ids";
}

// Waits, with a bound, for done() to hold.
template <class Done>
bool eventually(Done done)
{
    // A steady clock keeps the 60 second limit unaffected by changes of the system time. done() is
    // not called again once it has held, so it may take a lock or change a state when it succeeds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_P(VersionE2e, AcknowledgedChangesOutliveAKilledServer)
{
    // On this road the kill below would end the test program itself.
    if (GetParam() == "direct")
        GTEST_SKIP() << "the server runs in the test's own process";
    const int32_t s1 = closed_child(c_.c);
    const int32_t s2 = open_child(c_.c, s1);
    auto kill_server = [](cltest::Connection& c) {
        // The id must be positive, because kill with 0 would signal the test's whole process
        // group. SIGKILL cannot be caught, so the server gets no chance to finish or release
        // anything.
        ASSERT_GT(c.c->server_pid, 0);
        ASSERT_EQ(kill(c.c->server_pid, SIGKILL), 0);
    };
    {
        // The create call has returned 0 when the server is killed, so the version must be found
        // from another connection. The inner block ends this connection before the next step.
        cltest::Connection a;
        ASSERT_EQ(open(&a.c), 0);
        ASSERT_EQ(make_version(a.c, name("durable"), s1, 0), 0);
        kill_server(a);
    }
    cltest::Connection check;
    ASSERT_EQ(open(&check.c), 0);
    VX_VERSIONINFO v = nullptr;
    ASSERT_EQ(VX_versioninfo_create(&v), 0);
    // This read also puts the state s1 into v, which the move below needs as the version's current
    // state.
    ASSERT_EQ(VX_version_get_info(check.c, name("durable").c_str(), v), 0);
    {
        cltest::Connection a;
        ASSERT_EQ(open(&a.c), 0);
        // Two acknowledged changes are made before the kill, the move and the closing of s2, and
        // both are read back through the surviving connection.
        ASSERT_EQ(VX_version_change_state(a.c, v, s2), 0);
        ASSERT_EQ(VX_state_close(a.c, s2), 0);
        kill_server(a);
    }
    ASSERT_EQ(VX_version_get_info(check.c, name("durable").c_str(), v), 0);
    EXPECT_EQ(v->state_id, s2);
    VX_STATEINFO st = nullptr;
    ASSERT_EQ(VX_stateinfo_create(&st), 0);
    ASSERT_EQ(VX_state_get_info(check.c, s2, st), 0);
    EXPECT_EQ(VX_stateinfo_is_open(st), 0);

    // The locks of a killed server stop blocking once it is found dead.
    const int32_t s3 = closed_child(check.c);
    {
        cltest::Connection a;
        ASSERT_EQ(open(&a.c), 0);
        ASSERT_EQ(VX_version_lock(a.c, name("durable").c_str(), VX_VERSION_EXCLUSIVE_LOCK), 0);
        ASSERT_EQ(VX_state_lock(a.c, s3), 0);
        // Both locks are seen to block while their holder lives. Otherwise the success after the
        // kill would prove nothing.
        EXPECT_EQ(VX_version_lock(check.c, name("durable").c_str(), VX_VERSION_EXCLUSIVE_LOCK),
                  VX_LOCK_CONFLICT);
        EXPECT_EQ(VX_state_open(check.c, s3), VX_STATE_IN_USE);
        kill_server(a);
    }
    // The dead server may take a while to be noticed, so the lock is tried again until it is
    // granted. The try that succeeds takes the lock for check, which is why it is freed before the
    // version is deleted.
    EXPECT_TRUE(eventually([&] {
        return VX_version_lock(check.c, name("durable").c_str(), VX_VERSION_EXCLUSIVE_LOCK) == 0;
    }));
    EXPECT_TRUE(eventually([&] { return VX_state_open(check.c, s3) == 0; }));
    EXPECT_EQ(VX_version_free_lock(check.c, name("durable").c_str()), 0);
    EXPECT_EQ(VX_version_delete(check.c, name("durable").c_str()), 0);
    VX_stateinfo_free(st);
    VX_versioninfo_free(v);
}

// Each test runs once for each road that roads_on returns, and road_name supplies the ending of
// the test's name.
INSTANTIATE_TEST_SUITE_P(Roads, VersionE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            cltest::all_roads())),
                         cltest::road_name);
// If the list of roads turns out empty, GoogleTest would otherwise report the suite as a failure
// for having no instances.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VersionE2e);

} // namespace
