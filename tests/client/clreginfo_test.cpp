/*
 * tests/client/clreginfo_test.cpp
 *    The registration-information object on its own: defaults, the order of the checks, the
 *    setters' limits (a failed setter changes nothing), the row-id kinds, application ids,
 *    the qualified table name and the flag tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/clreginfo.h"
#include "tests/client/client_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_registration.h"

namespace {

// Each test works on a newly created object in r_ while open_ keeps a connection open, which
// creating the object and its getters and setters require. The tests mostly go through the public
// calls, but read or write the record's fields directly to see raw flags and stored values or to
// set up a state for one check. Refusals are followed by a look at the record or its flags,
// because a failed call must leave them as they were.
class Reginfo : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VX_reginfo_create(&r_), 0); }
    void TearDown() override { VX_reginfo_free(r_); }

    // A member, so it is constructed before SetUp creates the object and destroyed after TearDown
    // has freed it.
    cltest::OpenConnection open_;
    VX_REGINFO r_ = nullptr;
};

TEST_F(Reginfo, NewObjectDefaults)
{
    EXPECT_STREQ(r_->tag, "ReG");
    // The field already holds 1 although the getter below gives 0. The stored value becomes
    // visible once the object has system row ids, as RowIdKinds shows.
    EXPECT_EQ(r_->minimum_id, 1);
    int32_t value = -7;
    ASSERT_EQ(VX_reginfo_get_minimum_id(r_, &value), 0);
    EXPECT_EQ(value, 0) << "without system row ids the minimum id reads 0";
    ASSERT_EQ(VX_reginfo_get_id(r_, &value), 0);
    EXPECT_EQ(value, 0);
    // Both outputs start with values the getter must replace: "x" shows that the empty name is
    // really written, and 0 is not a valid kind.
    char column[32] = "x";
    int32_t type = 0;
    ASSERT_EQ(VX_reginfo_get_rowid_column(r_, column, &type), 0);
    EXPECT_EQ(type, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE);
    EXPECT_STREQ(column, "");
}

TEST_F(Reginfo, ChecksRunInOrder)
{
    int32_t value = 0;
    EXPECT_EQ(VX_reginfo_get_id(nullptr, &value), VX_REGINFO_NOT_INIT);
    EXPECT_EQ(VX_reginfo_get_id(r_, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VX_reginfo_set_table_name(r_, nullptr), VX_INVALID_POINTER);
    // A record set up by another object's create function carries the wrong tag.
    REGISTRATION foreign{};
    // Four bytes copy the three letters and the terminator.
    std::memcpy(foreign.tag, "LaY", 4);
    // With the low 16 flag bits set, the 0 from is_view below comes from the wrong tag and not
    // from a record without flags.
    foreign.object_flags = 0xFFFF;
    EXPECT_EQ(VX_reginfo_get_id(&foreign, &value), VX_REGINFO_NOT_INIT);
    EXPECT_EQ(VX_reginfo_set_view(&foreign, 1), VX_REGINFO_NOT_INIT);
    EXPECT_EQ(VX_reginfo_is_view(&foreign), 0);
    // The source is valid here, so the refusal shows that the target's tag is checked too. A
    // target must come from VX_reginfo_create.
    EXPECT_EQ(VX_reginfo_duplicate(r_, &foreign), VX_REGINFO_NOT_INIT);
    // With no open connection everything but the flag tests fails with -5 first.
    open_.close();
    // The same null object gave VX_REGINFO_NOT_INIT above, so the connection is checked before the
    // object.
    EXPECT_EQ(VX_reginfo_get_id(nullptr, &value), VX_ZYL_NOT_STARTED);
    VX_REGINFO other = nullptr;
    EXPECT_EQ(VX_reginfo_create(&other), VX_ZYL_NOT_STARTED);
    // Written straight to the field, since a setter would fail while the connection is closed.
    r_->object_flags = VX_REG_HAS_LAYER;
    EXPECT_NE(VX_reginfo_has_layer(r_), 0);
    // TearDown still has to free r_, so the connection is opened again first.
    open_.reopen();
}

TEST_F(Reginfo, TextSettersRefuseAndKeep)
{
    ASSERT_EQ(VX_reginfo_set_table_name(r_, "owner.parcels"), 0);
    // One character over the limit; substr(1) drops one and gives the longest accepted name, 159.
    const std::string long_name(160, 't');
    struct Case {
        const char* what;
        int32_t (*set)(VX_REGINFO, const char*);
        std::string value;
        int32_t expected;
    };
    // The rows share one object and run in order. The refused names leave "owner.parcels" in
    // place, and the accepted 159-character name is what the check after the loop reads.
    const Case cases[] = {
        {"empty table", VX_reginfo_set_table_name, "", VX_INVALID_PARAM_VALUE},
        {"blank table", VX_reginfo_set_table_name, "   ", VX_INVALID_PARAM_VALUE},
        {"160 characters", VX_reginfo_set_table_name, long_name, VX_INVALID_PARAM_VALUE},
        {"159 characters", VX_reginfo_set_table_name, long_name.substr(1), 0},
        {"64-character description", VX_reginfo_set_description, std::string(64, 'd'),
         VX_INVALID_PARAM_VALUE},
        {"63-character description", VX_reginfo_set_description, std::string(63, 'd'), 0},
        {"32-character keyword", VX_reginfo_set_creation_keyword, std::string(32, 'k'),
         VX_INVALID_PARAM_VALUE},
        {"31-character keyword", VX_reginfo_set_creation_keyword, std::string(31, 'k'), 0},
    };
    for (const Case& c : cases) {
        // The whole record is compared, so a refused setter that touched some other field or flag
        // would show as well.
        const REGISTRATION before = *r_;
        EXPECT_EQ(c.set(r_, c.value.c_str()), c.expected) << c.what;
        if (c.expected != 0) {
            EXPECT_EQ(std::memcmp(&before, r_, sizeof before), 0) << c.what;
        }
    }
    char table[226] = "";
    // The new name has no owner part, so it also replaced the earlier "owner" with an empty one.
    // The getter still writes the dot after an empty owner.
    ASSERT_EQ(VX_reginfo_get_table_name(r_, table), 0);
    EXPECT_EQ(std::string(table), "." + long_name.substr(1)) << "no owner: an empty one";
    // Unlike a table name, a blank keyword is accepted.
    EXPECT_EQ(VX_reginfo_set_creation_keyword(r_, "   "), 0);
    char keyword[32] = "x";
    ASSERT_EQ(VX_reginfo_get_creation_keyword(r_, keyword), 0);
    EXPECT_STREQ(keyword, "") << "blanks are stored as an empty keyword";
}

TEST_F(Reginfo, RowIdKinds)
{
    EXPECT_EQ(VX_reginfo_set_rowid_column(r_, "oid", 0), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_reginfo_set_rowid_column(r_, "oid", 4), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_reginfo_set_rowid_column(r_, nullptr, 1), VX_INVALID_POINTER);
    EXPECT_EQ(VX_reginfo_set_rowid_column(r_, std::string(32, 'c').c_str(), 1),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_reginfo_set_rowid_column(r_, "  ", 2), VX_INVALID_PARAM_VALUE);
    // None of the five refusals above left a flag behind.
    EXPECT_EQ(r_->object_flags, 0);

    int32_t method = 0;
    // The output pointer is checked before the kind of row ids: the next call differs only in its
    // pointer and gets the other error.
    EXPECT_EQ(VX_reginfo_get_rowid_allocation(r_, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VX_reginfo_get_rowid_allocation(r_, &method), VX_NO_ZYL_ROW_ID_COLUMN);
    // Method 1 is accepted further down, so this refusal is due to the missing system row ids
    // alone.
    EXPECT_EQ(VX_reginfo_set_rowid_allocation(r_, 1), VX_NO_ZYL_ROW_ID_COLUMN);
    EXPECT_EQ(r_->object_flags & VX_REG_ALLOCATION_SINGLE, 0);

    ASSERT_EQ(VX_reginfo_set_rowid_column(r_, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
              0);
    EXPECT_EQ(r_->object_flags, VX_REG_ROWID_COLUMN | VX_REG_ZYL_ROWIDS);
    int32_t minimum = 0;
    ASSERT_EQ(VX_reginfo_get_minimum_id(r_, &minimum), 0);
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(VX_reginfo_set_minimum_id(r_, 0), VX_INVALID_PARAM_VALUE);
    ASSERT_EQ(VX_reginfo_set_minimum_id(r_, 500), 0);
    ASSERT_EQ(VX_reginfo_get_minimum_id(r_, &minimum), 0);
    EXPECT_EQ(minimum, 500);
    ASSERT_EQ(VX_reginfo_get_rowid_allocation(r_, &method), 0);
    // MANY is what an object reads until the single-allocation flag is set.
    EXPECT_EQ(method, VX_REGISTRATION_ROWID_ALLOCATION_MANY);
    EXPECT_EQ(VX_reginfo_set_rowid_allocation(r_, 3), VX_INVALID_PARAM_VALUE);
    ASSERT_EQ(VX_reginfo_set_rowid_allocation(r_, 1), 0);
    ASSERT_EQ(VX_reginfo_get_rowid_allocation(r_, &method), 0);
    EXPECT_EQ(method, VX_REGISTRATION_ROWID_ALLOCATION_SINGLE);

    char column[32] = "";
    int32_t type = 0;
    ASSERT_EQ(VX_reginfo_set_rowid_column(r_, "userid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER),
              0);
    ASSERT_EQ(VX_reginfo_get_rowid_column(r_, column, &type), 0);
    EXPECT_EQ(type, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER);
    EXPECT_STREQ(column, "userid");
    // A null name is refused for kind 1 above but accepted with NONE, which clears the name and
    // both row-id flags.
    ASSERT_EQ(VX_reginfo_set_rowid_column(r_, nullptr, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE), 0);
    EXPECT_EQ(r_->object_flags & (VX_REG_ROWID_COLUMN | VX_REG_ZYL_ROWIDS), 0);
    EXPECT_STREQ(r_->rowid_column, "");
}

TEST_F(Reginfo, ApplicationIds)
{
    int32_t id = 0, definition = 0, data = 0;
    EXPECT_EQ(VX_reginfo_get_application_id(r_, &id, nullptr, &data), VX_INVALID_POINTER);
    ASSERT_EQ(VX_reginfo_set_application_id(r_, VX_APPLICATION_ID_PROTECTED, 1, 0), 0);
    ASSERT_EQ(VX_reginfo_get_application_id(r_, &id, &definition, &data), 0);
    EXPECT_EQ(id, VX_APPLICATION_ID_PROTECTED);
    EXPECT_EQ(definition, 1);
    EXPECT_EQ(data, 0);
    // The flags asked for are the opposite of the stored ones, so a setter that stored them before
    // checking the id would lose the definition flag.
    EXPECT_EQ(VX_reginfo_set_application_id(r_, 5, 0, 1), VX_INVALID_APPLICATION_ID);
    EXPECT_EQ(r_->object_flags, VX_REG_DEFINITION_PROTECTED) << "a refused id changes nothing";
    ASSERT_EQ(VX_reginfo_set_application_id(r_, VX_APPLICATION_ID_NONE, 1, 1), 0);
    ASSERT_EQ(VX_reginfo_get_application_id(r_, &id, &definition, &data), 0);
    EXPECT_EQ(id, VX_APPLICATION_ID_NONE);
    EXPECT_EQ(definition + data, 0) << "id 1 clears both flags whatever they say";
}

TEST_F(Reginfo, QualifiedTableName)
{
    struct Case {
        const char* database;
        const char* owner;
        const char* expected;
    };
    // An empty database is left out. A leading blank in the database changes the separator after
    // it to a colon, and one in the owner reduces the result to the bare table name.
    const Case cases[] = {
        {"", "alice", "alice.parcels"},
        {"gis", "alice", "gis.alice.parcels"},
        {" gis", "alice", " gis:alice.parcels"},
        {"", " alice", "parcels"},
    };
    for (const Case& c : cases) {
        std::strcpy(r_->database_name, c.database);
        std::strcpy(r_->owner, c.owner);
        std::strcpy(r_->table_name, "parcels");
        char name[226] = "";
        ASSERT_EQ(VX_reginfo_get_table_name(r_, name), 0);
        EXPECT_STREQ(name, c.expected);
    }
    // The longest parts fit the documented buffer.
    std::memset(r_->database_name, 'd', 31);
    // memset writes no terminator, so each length relies on the byte after the run still being
    // zero; the short strings copied above never reached it.
    std::memset(r_->owner, 'o', 31);
    std::memset(r_->table_name, 't', 159);
    char name[226];
    ASSERT_EQ(VX_reginfo_get_table_name(r_, name), 0);
    // The sum is 223, so with the terminator 224 of the 226 bytes are used.
    EXPECT_EQ(std::strlen(name), 31u + 1 + 31 + 1 + 159);
}

TEST_F(Reginfo, FlagsAndDuplicate)
{
    struct Flag {
        int32_t (*set)(VX_REGINFO, int32_t);
        int32_t (*test)(VX_REGINFO);
        int32_t bit;
    };
    const Flag flags[] = {
        {VX_reginfo_set_multiversion, VX_reginfo_is_multiversion, VX_REG_MULTIVERSION},
        {VX_reginfo_set_rowlocks, VX_reginfo_allow_rowlocks, VX_REG_ROWLOCKS},
        {VX_reginfo_set_view, VX_reginfo_is_view, VX_REG_VIEW},
        {VX_reginfo_set_locator, VX_reginfo_has_locator, VX_REG_LOCATOR},
        {VX_reginfo_set_hidden, VX_reginfo_is_hidden, VX_REG_HIDDEN},
    };
    for (const Flag& f : flags) {
        // 7 shows that a nonzero value other than 1 turns a flag on, and the test then returns the
        // flag's own bit, not 7 or 1. The flags add up, so all five are set when the object is
        // duplicated.
        ASSERT_EQ(f.set(r_, 7), 0);
        EXPECT_EQ(f.test(r_), f.bit);
        EXPECT_EQ(f.test(nullptr), 0);
    }
    VX_REGINFO copy = nullptr;
    ASSERT_EQ(VX_reginfo_create(&copy), 0);
    ASSERT_EQ(VX_reginfo_set_description(r_, "parcels of the town"), 0);
    ASSERT_EQ(VX_reginfo_duplicate(r_, copy), 0);
    EXPECT_EQ(std::memcmp(copy, r_, sizeof *copy), 0);
    for (const Flag& f : flags) {
        ASSERT_EQ(f.set(r_, 0), 0);
        EXPECT_EQ(f.test(r_), 0);
        EXPECT_EQ(f.test(copy), f.bit) << "the copy is its own record";
    }
    // TearDown frees only r_, so the copy is freed here.
    VX_reginfo_free(copy);
}

} // namespace
