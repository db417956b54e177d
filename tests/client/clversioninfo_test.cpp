/*
 * tests/client/clversioninfo_test.cpp
 *    The state- and version-information objects on their own: fresh records, the lineage, the
 *    access bits, the name and parent-name rules, duplicates, and the checks of handles.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/clversion.h"
#include "common/comp_ftr.h"
#include "tests/client/client_fixture.h"
#include "vx.h"

namespace {

// A lineage buffer of ids as the channel and the database hand it over.
uint8_t* lineage_of(const std::vector<int32_t>& ids)
{
    std::vector<unsigned char> body(ids.size() * 5 + 1);
    unsigned char* p = body.data();
    for (int32_t id : ids)
        p = VXS_encode_varLONG(id, p);
    const int32_t n = static_cast<int32_t>(p - body.data());
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n) + 5));
    unsigned char* q = VXS_encode_varLONG(n, out);
    std::memcpy(q, body.data(), static_cast<size_t>(n));
    return out;
}

TEST(StateInfo, NeedsAnOpenConnection)
{
    VX_STATEINFO s = nullptr;
    EXPECT_EQ(VX_stateinfo_create(&s), VX_ZYL_NOT_STARTED);
    VX_VERSIONINFO v = nullptr;
    EXPECT_EQ(VX_versioninfo_create(&v), VX_ZYL_NOT_STARTED);
}

TEST(StateInfo, FreshBaseAndChild)
{
    cltest::OpenConnection open;
    VX_STATEINFO s = nullptr;
    ASSERT_EQ(VX_stateinfo_create(&s), 0);
    int32_t id = 0, parent = 0, n = 9;
    int32_t* ids = nullptr;
    EXPECT_EQ(VX_stateinfo_get_id(s, &id), 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(VX_stateinfo_is_open(s), 1);
    EXPECT_EQ(VX_stateinfo_get_lineage(s, &ids, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(VX_stateinfo_get_parent(s, &parent), VX_STATE_NOT_FOUND);
    struct tm closing;
    std::memset(&closing, 0x5a, sizeof closing);
    EXPECT_EQ(VX_stateinfo_get_closing_time(s, &closing), 0);
    EXPECT_EQ(closing.tm_year, 0);
    EXPECT_EQ(closing.tm_mday, 0);
    EXPECT_EQ(closing.tm_isdst, 0);

    s->state_id = 1200;
    s->lineage = lineage_of({0, 3, 130, 70000});
    s->lineage_length = 4;
    EXPECT_EQ(VX_stateinfo_get_parent(s, &parent), 0);
    EXPECT_EQ(parent, 70000);
    ASSERT_EQ(VX_stateinfo_get_lineage(s, &ids, &n), 0);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + n), std::vector<int32_t>({0, 3, 130, 70000}));
    VX_stateinfo_free_lineage(n, ids);

    // Duplicates, onto another record and onto itself.
    VX_STATEINFO t = nullptr;
    ASSERT_EQ(VX_stateinfo_create(&t), 0);
    ASSERT_EQ(VX_stateinfo_duplicate(s, t), 0);
    EXPECT_NE(t->lineage, s->lineage);
    EXPECT_EQ(VX_stateinfo_get_parent(t, &parent), 0);
    EXPECT_EQ(parent, 70000);
    ASSERT_EQ(VX_stateinfo_duplicate(t, t), 0);
    EXPECT_EQ(VX_stateinfo_get_parent(t, &parent), 0);
    EXPECT_EQ(parent, 70000);
    STATE dead{};
    EXPECT_EQ(VX_stateinfo_duplicate(&dead, t), VX_STATEINFO_NOT_INIT);
    EXPECT_EQ(VX_stateinfo_get_id(&dead, &id), VX_STATEINFO_NOT_INIT);
    EXPECT_EQ(VX_stateinfo_get_id(s, nullptr), VX_INVALID_POINTER);
    VX_state_free_info_list(0, &s);
    EXPECT_EQ(VX_stateinfo_is_open(s), 1) << "a count of 0 frees nothing";
    VX_stateinfo_free(t);
    VX_stateinfo_free(s);
}

TEST(VersionInfo, AccessNamesAndParents)
{
    cltest::OpenConnection open;
    VX_VERSIONINFO v = nullptr;
    ASSERT_EQ(VX_versioninfo_create(&v), 0);
    int32_t access = -1, state = 0;
    EXPECT_EQ(VX_versioninfo_get_access(v, &access), 0);
    EXPECT_EQ(access, VX_VERSION_ACCESS_PUBLIC);
    EXPECT_EQ(VX_versioninfo_get_state_id(v, &state), 0);
    EXPECT_EQ(state, -1);
    v->status = 3 | 0x100;
    EXPECT_EQ(VX_versioninfo_get_access(v, &access), 0);
    EXPECT_EQ(access, VX_VERSION_ACCESS_PUBLIC) << "both bits read as public";
    EXPECT_EQ(VX_versioninfo_set_access(v, VX_VERSION_ACCESS_PROTECTED), 0);
    EXPECT_EQ(v->status, 0x102u) << "the other bits are kept";
    EXPECT_EQ(VX_versioninfo_set_access(v, 3), VX_INVALID_PARAM_VALUE);

    const struct {
        std::string name;
        int32_t expected;
    } names[] = {{std::string(62, 'a'), 0}, {std::string(63, 'a'), VX_INVALID_PARAM_VALUE},
                 {"", VX_INVALID_PARAM_VALUE}, {"own.name", VX_INVALID_PARAM_VALUE}};
    for (const auto& k : names)
        EXPECT_EQ(VX_versioninfo_set_name(v, k.name.c_str()), k.expected) << k.name;
    EXPECT_EQ(VX_versioninfo_set_description(v, std::string(63, 'd').c_str()), 0);
    EXPECT_EQ(VX_versioninfo_set_description(v, std::string(64, 'd').c_str()),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_versioninfo_set_state_id(v, -1), VX_INVALID_STATE_ID);

    char text[100] = "";
    EXPECT_EQ(VX_versioninfo_set_parent_name(v, "a.b"), 0);
    EXPECT_STREQ(v->parent_owner, "a");
    EXPECT_STREQ(v->parent_name, "b");
    EXPECT_EQ(VX_versioninfo_get_parent_name(v, text), 0);
    EXPECT_STREQ(text, "a.b");
    EXPECT_EQ(VX_versioninfo_set_parent_name(v, ".b"), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_versioninfo_set_parent_name(v, "b"), 0);
    EXPECT_EQ(VX_versioninfo_get_parent_name(v, text), 0);
    EXPECT_STREQ(text, "") << "no owner, no parent name";
    EXPECT_EQ(VX_versioninfo_set_parent_name(v, std::string(97, 'p').c_str()),
              VX_INVALID_PARAM_VALUE);

    std::snprintf(v->owner, sizeof v->owner, "%s", "OWNER");
    std::snprintf(v->name, sizeof v->name, "%s", "v1");
    EXPECT_EQ(VX_versioninfo_get_name(v, text), 0);
    EXPECT_STREQ(text, "OWNER.v1");
    VERSION dead{};
    EXPECT_EQ(VX_versioninfo_get_name(&dead, text), VX_VERSIONINFO_NOT_INIT);
    VX_versioninfo_free(v);
}

} // namespace
