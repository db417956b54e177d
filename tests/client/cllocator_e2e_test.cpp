/*
 * tests/client/cllocator_e2e_test.cpp
 *    Locators through direct connect and zylport (native and XDR channels,
 *    shared memory, modes 2 and 3).
 *
 *    record:  name limits (a point -274, 32 characters -66), properties replaced and refused
 *             (count 0 empties the record, a refusal leaves it without properties); a name of
 *             blanks -275 without traffic (its server killed first)
 *    names:   "owner.name" reads that owner's, "name" the user's own, an owner "a.b" none;
 *             three properties take three ids together and come back in stored order, a
 *             32-character name and a 255-character value whole; the list without a clause is
 *             every locator in id order, one without properties has no arrays, and so is the
 *             list by a clause of blanks or a bare "where"
 *    links:   a never-linked table -272; a locator id that does not exist -275 and no link;
 *             detaching one of two keeps the bit, the last clears it; deleting a locator clears
 *             the bits of the tables that had no other
 *    store:   a template stored without the plug-in, a validated one -271 without it; a
 *             duplicate name -276 with no property written; 4096 properties stored and read
 *             back, 4097 -66 with nothing stored
 *    read:    by name and id; a locator without properties named like a table of its owner
 *             that has metadata is found, listed and deleted
 *    owners:  another user's alter -25 and the properties kept; a forged owner ignored; the
 *             owner of a locator linked to another user's tables deletes it with its links
 *             (a table linked to it alone loses its bit), and that user's metadata and other
 *             locators' links stay
 *    tables:  a locator linked to two tables: deleting it clears both bits; a failure before
 *             the last step of delete and of table-add leaves everything as it was (direct);
 *             deleting a table takes its metadata and own locator, the shared one stays
 *    at once: 8 connections creating locators get distinct ids
 *    plug-in: validated locators accepted, refused (-271 with the plug-in's words), described
 *             and located through tandru; the property text it gets, name=LL"value"; with LL
 *             the value's length in two hex digits
 *    raw:     past the client's checks (XDR channels), the server refuses 4097 properties,
 *             property names with "=", ";", a quote or none, a point in the name and type 3,
 *             storing nothing, and stays in step
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/clnt.h"
#include "server/svr_locator.h"
#include "tests/client/clcatalogue_e2e_fixture.h"

namespace {

using namespace cate2e;

struct Loc {
    VX_LOCATORINFO* p = nullptr;
    Loc(const std::string& name = "", int32_t type = 0, int32_t properties = 0)
    {
        EXPECT_EQ(VX_locatorinfo_create(&p), 0);
        if (name.empty())
            return;
        VX_locatorinfo_set_name(p, name.c_str());
        VX_locatorinfo_set_category(p, "address");
        VX_locatorinfo_set_type(p, type);
        set_properties(properties);
    }
    void set_properties(int32_t n, const std::string& prefix = "p")
    {
        std::vector<std::string> names, values;
        std::vector<char*> np, vp;
        for (int32_t i = 0; i < n; ++i) {
            names.push_back(prefix + std::to_string(i));
            values.push_back("value " + std::to_string(i));
        }
        for (int32_t i = 0; i < n; ++i) {
            np.push_back(names[i].data());
            vp.push_back(values[i].data());
        }
        p->num_properties = 0;
        EXPECT_EQ(VX_locatorinfo_set_property_values(p, n, np.data(), vp.data()),
                  n > VX_LOCATOR_MAX_PROPERTIES ? VX_INVALID_PARAM_VALUE : 0);
    }
    ~Loc() { VX_locatorinfo_free(p); }
    Loc(const Loc&) = delete;
    Loc& operator=(const Loc&) = delete;
};

int rows(const std::string& table, const std::string& where)
{
    return cltest::query_int("SELECT count(*) FROM " + svre2e::admin_table(kSchema, table) +
                             " WHERE " + where);
}

int flags_of(const std::string& upper_table)
{
    return cltest::query_int("SELECT object_flags FROM " +
                             svre2e::admin_table(kSchema, "table_registry") +
                             " WHERE table_name = '" + upper_table + "'");
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class LocatorRoads : public CatalogueRoads {
  protected:
    std::string name(const std::string& base) const { return base + "_" + GetParam(); }
};

TEST_P(LocatorRoads, RecordLimits)
{
    Loc l;
    EXPECT_EQ(VX_locatorinfo_set_name(l.p, "a.b"), VX_INVALID_LOCATOR_NAME);
    EXPECT_EQ(VX_locatorinfo_set_name(l.p, std::string(32, 'n').c_str()), VX_INVALID_PARAM_VALUE);
    /* each on a record holding two properties: what it answers and what the record keeps */
    struct Case {
        const char* what;
        int32_t count;
        const char* property;
        const char* value;
        int32_t code;
        int32_t left;
    } cases[] = {
        {"count 0 removes them all", 0, "p", "v", 0, 0},
        {"a 33-character name", 1, "n23456789012345678901234567890123", "v", VX_INVALID_PARAM_VALUE,
         0},
        {"a name with =", 1, "a=b", "v", VX_INVALID_PARAM_VALUE, 0},
        {"a 32-character name", 1, "n2345678901234567890123456789012", "v", 0, 1},
        {"a 256-character value", 1, "p", nullptr, VX_INVALID_PARAM_VALUE, 0},
    };
    const std::string long_value(256, 'v');
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        l.set_properties(2);
        ASSERT_EQ(l.p->num_properties, 2);
        std::string property = k.property, value = k.value != nullptr ? k.value : long_value;
        char* names[] = {property.data()};
        char* values[] = {value.data()};
        EXPECT_EQ(VX_locatorinfo_set_property_values(l.p, k.count, names, values), k.code);
        EXPECT_EQ(l.p->num_properties, k.left);
    }
    EXPECT_EQ(VX_locator_get_info(c_, "   ", l.p), VX_LOCATOR_NOT_FOUND);
}

/* The locator of the name, read into a record: the answer. */
int32_t read_named(VX_CONNECTION c, const std::string& name, Loc* into)
{
    return VX_locator_get_info(c, name.c_str(), into->p);
}

TEST_P(LocatorRoads, NamesOwnersAndOrder)
{
    /* the second user's locator, and one of the same name of the first user */
    Conn second(roads_->open(GetParam(), true));
    ASSERT_NE(second.c, nullptr);
    const std::string n = name("named");
    Loc theirs(n, VX_LOCATOR_TEMPLATE, 1);
    ASSERT_EQ(VX_locator_create(second, theirs.p), 0);
    Loc none;
    EXPECT_EQ(read_named(c_, n, &none), VX_LOCATOR_NOT_FOUND) << "the user's own, which is none";
    /* properties stored in an order that is not their names' */
    Loc mine(n, VX_LOCATOR_TEMPLATE, 0);
    const std::string long_name(32, 'k'), long_value(255, 'w');
    std::string p0 = "zeta", p1 = "alpha", p2 = long_name, v0 = "1", v1 = "", v2 = long_value;
    char* names[] = {p0.data(), p1.data(), p2.data()};
    char* values[] = {v0.data(), v1.data(), v2.data()};
    ASSERT_EQ(VX_locatorinfo_set_property_values(mine.p, 3, names, values), 0);
    const int before = cltest::query_int("SELECT max(record_id) FROM " +
                                         svre2e::admin_table(kSchema, "metadata"));
    ASSERT_EQ(VX_locator_create(c_, mine.p), 0);
    const std::string of_mine = "object_type = 2 AND object_name = '" + n +
                                "' AND object_owner = 'ZYLTEST'";
    EXPECT_EQ(rows("metadata", of_mine), 3);
    EXPECT_EQ(cltest::query_int("SELECT max(record_id) - min(record_id) FROM " +
                                svre2e::admin_table(kSchema, "metadata") + " WHERE " + of_mine),
              2)
        << "three metadata ids taken together";
    EXPECT_GT(cltest::query_int("SELECT min(record_id) FROM " +
                                svre2e::admin_table(kSchema, "metadata") + " WHERE " + of_mine),
              before);

    struct Case {
        std::string name;
        int32_t code;
        const char* owner;
        int32_t properties;
    } cases[] = {
        {n, 0, "ZYLTEST", 3},
        {"ZYLTEST." + n, 0, "ZYLTEST", 3},
        {"c56_cat_second." + n, 0, "C56_CAT_SECOND", 1},
        {"C56_CAT_SECOND." + n, 0, "C56_CAT_SECOND", 1},
        {"nobody." + n, VX_LOCATOR_NOT_FOUND, "", 0},
        {"c56_cat." + std::string("second.") + n, VX_LOCATOR_NOT_FOUND, "", 0}, /* owner a.b */
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Loc read;
        EXPECT_EQ(read_named(c_, k.name, &read), k.code);
        if (k.code != 0)
            continue;
        EXPECT_STREQ(read.p->owner, k.owner);
        EXPECT_EQ(read.p->num_properties, k.properties);
    }
    Loc back;
    ASSERT_EQ(read_named(c_, n, &back), 0);
    ASSERT_EQ(back.p->num_properties, 3);
    EXPECT_STREQ(back.p->properties[0], "zeta") << "in the order stored";
    EXPECT_STREQ(back.p->properties[1], "alpha");
    EXPECT_STREQ(back.p->values[1], "");
    EXPECT_EQ(std::string(back.p->properties[2]), long_name) << "32 characters whole";
    EXPECT_EQ(std::string(back.p->values[2]), long_value) << "255 characters whole";

    /* every locator without a clause, in id order; one without properties has no arrays */
    const std::string bare = name("bare");
    Loc empty(bare, VX_LOCATOR_TEMPLATE, 0);
    ASSERT_EQ(VX_locator_create(c_, empty.p), 0);
    VX_LOCATORINFO** list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VX_locator_get_info_list(c_, nullptr, &list, &count), 0);
    EXPECT_EQ(count, cltest::query_int("SELECT count(*) FROM " +
                                       svre2e::admin_table(kSchema, "locators")));
    bool found_bare = false;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) {
            EXPECT_LT(list[i - 1]->locator_id, list[i]->locator_id);
        }
        if (std::string(list[i]->name) == bare) {
            found_bare = true;
            EXPECT_EQ(list[i]->num_properties, 0);
            EXPECT_EQ(list[i]->properties, nullptr);
            EXPECT_EQ(list[i]->values, nullptr);
        }
    }
    EXPECT_TRUE(found_bare);
    VX_locator_free_info_list(count, list);
    Loc single;
    ASSERT_EQ(read_named(c_, bare, &single), 0);
    EXPECT_EQ(single.p->num_properties, 0);
    EXPECT_EQ(single.p->properties, nullptr);

    EXPECT_EQ(VX_locator_delete(second, n.c_str()), 0);
    for (const std::string& gone : {n, bare})
        EXPECT_EQ(VX_locator_delete(c_, gone.c_str()), 0);
}

TEST_P(LocatorRoads, LinksOfTablesAndTheirBits)
{
    const std::string a = name("la"), b = name("lb"), c = name("lc");
    for (const std::string& t : {a, b, c}) {
        VX_table_delete(c_, t.c_str());
        ASSERT_EQ(cltest::create_num_text_table(c_, t, "label"), 0);
    }
    VX_LOCATORINFO** list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(VX_table_get_locator_list(c_, c.c_str(), &list, &count), VX_NO_LOCATOR)
        << "a table never linked";
    Loc ghost(name("ghost"), VX_LOCATOR_TEMPLATE, 1);
    ghost.p->locator_id = 987654; /* no such locator */
    EXPECT_EQ(VX_table_add_locator(c_, c.c_str(), ghost.p), VX_LOCATOR_NOT_FOUND);
    EXPECT_EQ(flags_of(upper(c)) & 0x100, 0);
    EXPECT_EQ(rows("metadata", "property = 'Locator ID' AND upper(object_name) = '" +
                                       upper(c) + "'"),
              0)
        << "no link row";

    Loc one(name("one"), VX_LOCATOR_TEMPLATE, 1), two(name("two"), VX_LOCATOR_TEMPLATE, 1);
    ASSERT_EQ(VX_table_add_locator(c_, a.c_str(), one.p), 0);
    ASSERT_EQ(VX_table_add_locator(c_, b.c_str(), two.p), 0);
    Loc stored_one, stored_two;
    ASSERT_EQ(VX_locator_get_info(c_, name("one").c_str(), stored_one.p), 0);
    ASSERT_EQ(VX_locator_get_info(c_, name("two").c_str(), stored_two.p), 0);
    ASSERT_EQ(VX_table_add_locator(c_, a.c_str(), stored_two.p), 0); /* a: one, two; b: two */
    ASSERT_EQ(VX_table_add_locator(c_, c.c_str(), stored_one.p), 0); /* c: one */

    /* detaching one of a's two keeps its bit; the other table of "two" keeps its link */
    ASSERT_EQ(VX_table_delete_locator(c_, a.c_str(), name("one").c_str()), 0);
    EXPECT_NE(flags_of(upper(a)) & 0x100, 0);
    /* deleting "two", linked to a (also linked to "one") and to b (to nothing else): only b
       loses its bit; c, linked to "one" only, is untouched */
    ASSERT_EQ(VX_table_add_locator(c_, a.c_str(), stored_one.p), 0); /* a: one, two again */
    ASSERT_EQ(VX_locator_delete(c_, name("two").c_str()), 0);
    EXPECT_NE(flags_of(upper(a)) & 0x100, 0) << "a is still linked to one";
    EXPECT_EQ(flags_of(upper(b)) & 0x100, 0) << "b was linked to two only";
    EXPECT_NE(flags_of(upper(c)) & 0x100, 0);
    ASSERT_EQ(VX_table_get_locator_list(c_, a.c_str(), &list, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0]->name, name("one").c_str());
    VX_table_free_locator_list(count, list);
    /* detaching the last clears the bit */
    ASSERT_EQ(VX_table_delete_locator(c_, c.c_str(), name("one").c_str()), 0);
    EXPECT_EQ(flags_of(upper(c)) & 0x100, 0);
    EXPECT_EQ(VX_table_get_locator_list(c_, c.c_str(), &list, &count), VX_NO_LOCATOR);

    EXPECT_EQ(VX_locator_delete(c_, name("one").c_str()), 0);
    for (const std::string& t : {a, b, c})
        VX_table_delete(c_, t.c_str());
}

TEST_P(LocatorRoads, StoreAndReadBack)
{
    Loc t(name("tmpl"), VX_LOCATOR_TEMPLATE, 3);
    ASSERT_EQ(VX_locator_create(c_, t.p), 0);
    Loc v(name("valid"), VX_LOCATOR_VALIDATED, 1);
    EXPECT_EQ(VX_locator_create(c_, v.p), VX_INVALID_LOCATOR); /* no plug-in installed */
    EXPECT_EQ(rows("locators", "name = '" + name("valid") + "'"), 0);
    Loc read;
    ASSERT_EQ(VX_locator_get_info(c_, name("tmpl").c_str(), read.p), 0);
    EXPECT_EQ(read.p->num_properties, 3);
    EXPECT_STREQ(read.p->owner, "ZYLTEST");
    EXPECT_STREQ(read.p->properties[2], "p2");
    EXPECT_STREQ(read.p->values[2], "value 2");
    Loc by_id;
    ASSERT_EQ(VX_locator_get_info_by_id(c_, read.p->locator_id, by_id.p), 0);
    EXPECT_STREQ(by_id.p->name, read.p->name);

    Loc dup(name("tmpl"), VX_LOCATOR_TEMPLATE, 2);
    dup.set_properties(2, "dup");
    EXPECT_EQ(VX_locator_create(c_, dup.p), VX_LOCATOR_EXISTS);
    EXPECT_EQ(rows("metadata", "property LIKE 'dup%'"), 0);

    Loc big(name("big"), VX_LOCATOR_TEMPLATE, VX_LOCATOR_MAX_PROPERTIES);
    ASSERT_EQ(VX_locator_create(c_, big.p), 0);
    Loc back;
    ASSERT_EQ(VX_locator_get_info(c_, name("big").c_str(), back.p), 0);
    EXPECT_EQ(back.p->num_properties, VX_LOCATOR_MAX_PROPERTIES);
    EXPECT_STREQ(back.p->values[4095], "value 4095");
    Loc bigger(name("bigger"), VX_LOCATOR_TEMPLATE, 0);
    bigger.set_properties(VX_LOCATOR_MAX_PROPERTIES + 1);
    bigger.p->num_properties = VX_LOCATOR_MAX_PROPERTIES + 1; /* forced past the setter */
    EXPECT_EQ(VX_locator_create(c_, bigger.p), VX_INVALID_PARAM_VALUE);
    bigger.p->num_properties = 0;
    EXPECT_EQ(rows("locators", "name = '" + name("bigger") + "'"), 0);

    for (const char* n : {"tmpl", "big"})
        EXPECT_EQ(VX_locator_delete(c_, name(n).c_str()), 0);
    EXPECT_EQ(rows("metadata", "object_type = 2"), 0);
}

TEST_P(LocatorRoads, ALocatorNamedLikeATableWithMetadata)
{
    const std::string table = name("lt");
    VX_table_delete(c_, table.c_str());
    ASSERT_EQ(cltest::create_num_text_table(c_, table, "label"), 0);
    VX_METADATAINFO m = nullptr;
    ASSERT_EQ(VX_metadatainfo_create(&m), 0);
    VX_metadatainfo_set_property(m, "p");
    ASSERT_EQ(VX_table_metadata_add(c_, table.c_str(), 1, &m), 0);
    VX_metadatainfo_free(m);
    Loc l(table, VX_LOCATOR_TEMPLATE, 0);
    ASSERT_EQ(VX_locator_create(c_, l.p), 0);
    Loc read;
    ASSERT_EQ(VX_locator_get_info(c_, table.c_str(), read.p), 0);
    EXPECT_EQ(read.p->num_properties, 0);
    VX_LOCATORINFO** list = nullptr;
    int32_t count = 0;
    const std::string clause = "l.name = '" + table + "'";
    ASSERT_EQ(VX_locator_get_info_list(c_, clause.c_str(), &list, &count), 0);
    EXPECT_EQ(count, 1);
    VX_locator_free_info_list(count, list);
    EXPECT_EQ(VX_locator_delete(c_, table.c_str()), 0);
    EXPECT_EQ(rows("locators", "name = '" + table + "'"), 0);
    VX_table_delete(c_, table.c_str());
}

TEST_P(LocatorRoads, OnlyTheOwnerAlters)
{
    Loc l(name("own"), VX_LOCATOR_TEMPLATE, 2);
    std::strcpy(l.p->owner, "C56_CAT_SECOND"); /* forged: the server takes the user */
    ASSERT_EQ(VX_locator_create(c_, l.p), 0);
    EXPECT_EQ(rows("locators", "name = '" + name("own") + "' AND owner = 'ZYLTEST'"), 1);
    Loc stored;
    ASSERT_EQ(VX_locator_get_info(c_, name("own").c_str(), stored.p), 0);
    Conn second(roads_->open(GetParam(), true));
    ASSERT_NE(second.c, nullptr);
    stored.set_properties(1, "theirs");
    EXPECT_EQ(VX_locator_alter(second, stored.p), VX_NO_PERMISSIONS);
    EXPECT_EQ(rows("metadata", "object_type = 2 AND object_name = '" + name("own") +
                                       "' AND property LIKE 'p%'"),
              2);
    std::strcpy(stored.p->owner, "C56_CAT_SECOND");
    ASSERT_EQ(VX_locator_alter(c_, stored.p), 0);
    EXPECT_EQ(rows("metadata", "object_type = 2 AND object_owner = 'ZYLTEST' AND "
                                   "property = 'theirs0'"),
              1);
    EXPECT_EQ(VX_locator_delete(c_, name("own").c_str()), 0);
}

TEST_P(LocatorRoads, TheOwnerDeletesALocatorLinkedToAnotherUsersTables)
{
    const std::string alone = name("oa"), both = name("ob");
    for (const std::string& t : {alone, both}) {
        VX_table_delete(c_, t.c_str());
        ASSERT_EQ(cltest::create_num_text_table(c_, t, "label"), 0);
    }
    Conn second(roads_->open(GetParam(), true));
    ASSERT_NE(second.c, nullptr);
    Loc theirs(name("theirs"), VX_LOCATOR_TEMPLATE, 2), mine(name("mine"), VX_LOCATOR_TEMPLATE, 1);
    ASSERT_EQ(VX_locator_create(second, theirs.p), 0);
    Loc stored;
    ASSERT_EQ(VX_locator_get_info(c_, (std::string(kSecondUser) + "." + name("theirs")).c_str(),
                                  stored.p),
              0);
    /* the tables' owner links the second user's locator to both, and his own to one */
    ASSERT_EQ(VX_table_add_locator(c_, alone.c_str(), stored.p), 0);
    ASSERT_EQ(VX_table_add_locator(c_, both.c_str(), stored.p), 0);
    ASSERT_EQ(VX_table_add_locator(c_, both.c_str(), mine.p), 0);
    VX_METADATAINFO record = nullptr;
    ASSERT_EQ(VX_metadatainfo_create(&record), 0);
    VX_metadatainfo_set_property(record, "kept");
    VX_metadatainfo_set_value(record, "his");
    EXPECT_EQ(VX_table_metadata_add(c_, alone.c_str(), 1, &record), 0);
    VX_metadatainfo_free(record);
    const std::string id = std::to_string(stored.p->locator_id);

    ASSERT_EQ(VX_locator_delete(second, name("theirs").c_str()), 0);
    EXPECT_EQ(rows("locators", "locator_id = " + id), 0);
    EXPECT_EQ(rows("metadata", "property = 'Locator ID' AND prop_value = '" + id + "'"), 0)
        << "its links went with it";
    EXPECT_EQ(rows("metadata", "upper(object_name) = '" + upper(name("theirs")) + "'"), 0)
        << "and its properties";
    EXPECT_EQ(rows("metadata", "upper(object_name) = '" + upper(alone) +
                                       "' AND property = 'kept'"),
              1)
        << "the table's own record stays";
    EXPECT_EQ(flags_of(upper(alone)) & 0x100, 0) << "linked to it alone";
    EXPECT_NE(flags_of(upper(both)) & 0x100, 0);
    VX_LOCATORINFO** list = nullptr;
    int32_t count = 0;
    /* another server sees the registry's change once it reads the registry's stamp again
       (at most once a second) */
    EXPECT_TRUE(svre2e::wait_until([&] {
        const int32_t rc = VX_table_get_locator_list(c_, alone.c_str(), &list, &count);
        if (rc == 0)
            VX_table_free_locator_list(count, list);
        return rc == VX_NO_LOCATOR;
    })) << "the table's locator bit is cleared for its owner's server too";
    ASSERT_EQ(VX_table_get_locator_list(c_, both.c_str(), &list, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0]->name, name("mine").c_str());
    VX_table_free_locator_list(count, list);

    EXPECT_EQ(VX_locator_delete(c_, name("mine").c_str()), 0);
    for (const std::string& t : {alone, both})
        VX_table_delete(c_, t.c_str());
}

TEST_P(LocatorRoads, TablesAndTheirLocators)
{
    const std::string a = name("ta"), b = name("tb");
    for (const std::string& t : {a, b}) {
        VX_table_delete(c_, t.c_str());
        ASSERT_EQ(cltest::create_num_text_table(c_, t, "label"), 0);
    }
    Loc shared(name("shared"), VX_LOCATOR_TEMPLATE, 1), own(name("ownloc"), VX_LOCATOR_TEMPLATE, 2);
    ASSERT_EQ(VX_table_add_locator(c_, a.c_str(), shared.p), 0); /* id 0: created first */
    Loc stored;
    ASSERT_EQ(VX_locator_get_info(c_, name("shared").c_str(), stored.p), 0);
    ASSERT_EQ(VX_table_add_locator(c_, b.c_str(), stored.p), 0);
    ASSERT_EQ(VX_table_add_locator(c_, b.c_str(), stored.p), 0); /* no second link */
    ASSERT_EQ(VX_table_add_locator(c_, a.c_str(), own.p), 0);
    EXPECT_NE(flags_of(upper(a)) & 0x100, 0);
    EXPECT_NE(flags_of(upper(b)) & 0x100, 0);
    VX_LOCATORINFO** list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VX_table_get_locator_list(c_, b.c_str(), &list, &count), 0);
    EXPECT_EQ(count, 1);
    VX_table_free_locator_list(count, list);

    /* the table goes: its metadata and own locator with it, the shared one stays */
    ASSERT_EQ(VX_table_delete(c_, a.c_str()), 0);
    EXPECT_EQ(rows("locators", "name = '" + name("ownloc") + "'"), 0);
    EXPECT_EQ(rows("metadata", "object_name = '" + name("ownloc") + "'"), 0);
    EXPECT_EQ(rows("metadata", "object_name = '" + upper(a) + "'"), 0);
    EXPECT_EQ(rows("locators", "name = '" + name("shared") + "'"), 1);
    EXPECT_EQ(rows("metadata", "object_name = '" + upper(b) + "'"), 1);

    ASSERT_EQ(VX_locator_delete(c_, name("shared").c_str()), 0);
    EXPECT_EQ(flags_of(upper(b)) & 0x100, 0);
    EXPECT_EQ(rows("metadata", "object_name = '" + upper(b) + "'"), 0);
    EXPECT_EQ(VX_table_get_locator_list(c_, b.c_str(), &list, &count), VX_NO_LOCATOR);
    VX_table_delete(c_, b.c_str());
}

/* A clause of blanks or a bare "where" is no condition: every locator, as without a clause. */
TEST_P(LocatorRoads, ABlankClauseListsEveryLocator)
{
    Loc one(name("blank"), VX_LOCATOR_TEMPLATE, 0);
    ASSERT_EQ(VX_locator_create(c_, one.p), 0);
    expect_blank_clauses_list_all(c_, VX_locator_get_info_list, VX_locator_free_info_list);
    EXPECT_EQ(VX_locator_delete(c_, name("blank").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, LocatorRoads,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            cltest::all_roads())),
                         road_name);

class LocatorShared : public CatalogueRoads {};

TEST_P(LocatorShared, ConnectionsCreatingAtOnceGetDistinctIds)
{
    std::vector<std::unique_ptr<Conn>> conns;
    for (int k = 0; k < 8; ++k)
        conns.push_back(std::make_unique<Conn>(roads_->open("native")));
    std::vector<int32_t> results(8, -1);
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            Loc l("many" + std::to_string(k), VX_LOCATOR_TEMPLATE, 1);
            results[k] = VX_locator_create(conns[k]->c, l.p);
        });
    for (std::thread& t : threads)
        t.join();
    for (int32_t rc : results)
        EXPECT_EQ(rc, 0);
    EXPECT_EQ(rows("locators", "name LIKE 'many%'"), 8);
    EXPECT_EQ(cltest::query_int("SELECT count(DISTINCT locator_id) FROM " +
                                svre2e::admin_table(kSchema, "locators") +
                                " WHERE name LIKE 'many%'"),
              8);
}

INSTANTIATE_TEST_SUITE_P(Native, LocatorShared,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries, {"native"})),
                         road_name);

/* Roads whose server is a process of its own. */
class LocatorServerGone : public CatalogueRoads {};

TEST_P(LocatorServerGone, ANameOfBlanksIsRefusedWithoutTraffic)
{
    const pid_t server = c_.c->server_pid;
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGKILL), 0);
    ASSERT_TRUE(svrclient::wait_until([&] { return kill(server, 0) != 0; }));
    Loc l;
    EXPECT_EQ(VX_locator_get_info(c_, "   ", l.p), VX_LOCATOR_NOT_FOUND) << "no traffic";
    EXPECT_EQ(VX_locator_get_info(c_, "some_name", l.p), VX_NETWORK_IO_ERROR)
        << "a call that goes out finds the server gone";
}

INSTANTIATE_TEST_SUITE_P(Listener, LocatorServerGone,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"native", "xdr"})),
                         road_name);

/* Command 184 with the record as a raw client writes it, past the client's own checks. */
int32_t raw_create(VX_CONNECTION c, const VX_LOCATORINFO& l)
{
    CHANLSYS* ch = c->channel;
    if (CH_write_command(ch, 184) != 0 || CH_write_locator(ch, &l) != 0 || CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    int32_t code = 0;
    return CH_read_long(ch, &code) == 0 ? code : VX_NETWORK_IO_ERROR;
}

class LocatorRaw : public CatalogueRoads {};

/* On XDR channels the reader takes up to 5000 properties (the native one 4096, its own bound),
   so there the server's own content rule answers. */
TEST_P(LocatorRaw, TheServerRefusesWhatBreaksTheContentRule)
{
    struct Case {
        const char* what;
        int32_t properties;
        const char* property; /* the name of the last property */
        const char* name;
        int32_t type;
        int32_t code;
    } cases[] = {
        {"4097 properties", VX_LOCATOR_MAX_PROPERTIES + 1, "p", "raw_many", 0,
         VX_INVALID_PARAM_VALUE},
        {"a property name with =", 1, "a=b", "raw_eq", 0, VX_INVALID_PARAM_VALUE},
        {"a property name with ;", 1, "a;b", "raw_semi", 0, VX_INVALID_PARAM_VALUE},
        {"a property name with a quote", 1, "a\"b", "raw_quote", 0, VX_INVALID_PARAM_VALUE},
        {"an empty property name", 1, "", "raw_empty", 0, VX_INVALID_PARAM_VALUE},
        {"a point in the name", 1, "p", "raw.point", 0, VX_INVALID_LOCATOR_NAME},
        {"type 3", 1, "p", "raw_type", 3, VX_UNSUPPORTED_LOCATOR_TYPE},
        {"a good one", 2, "p", "raw_good", 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Loc l("raw", VX_LOCATOR_TEMPLATE, 0);
        std::snprintf(l.p->name, sizeof l.p->name, "%s", k.name);
        l.p->type = k.type;
        std::vector<std::string> names, values;
        for (int32_t i = 0; i < k.properties; ++i) {
            names.push_back(i + 1 < k.properties ? "p" + std::to_string(i) : k.property);
            values.push_back("v");
        }
        std::vector<char*> np, vp;
        for (int32_t i = 0; i < k.properties; ++i) {
            np.push_back(names[i].data());
            vp.push_back(values[i].data());
        }
        VX_LOCATORINFO sent = *l.p;
        sent.num_properties = k.properties;
        sent.properties = np.data();
        sent.values = vp.data();
        EXPECT_EQ(raw_create(c_, sent), k.code);
        EXPECT_EQ(rows("locators", std::string("name = '") + k.name + "'"), k.code == 0);
        EXPECT_EQ(rows("metadata", std::string("object_type = 2 AND object_name = '") +
                                           k.name + "'"),
                  k.code == 0 ? k.properties : 0);
    }
    /* the channel is in step: the next call is answered as it should */
    Loc back;
    ASSERT_EQ(VX_locator_get_info(c_, "raw_good", back.p), 0);
    EXPECT_EQ(back.p->num_properties, 2);
    EXPECT_EQ(VX_locator_delete(c_, "raw_good"), 0);
}

/* an XDR road only: none on the second library, whose listener road is the native one */
INSTANTIATE_TEST_SUITE_P(Xdr, LocatorRaw,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries, {"xdr"})),
                         road_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LocatorRaw);

}  // namespace

namespace {

using namespace cate2e;

/* The plug-in in the home's ssa directory while the suite runs. */
class LocatorPlugin : public CatalogueRoads {
  protected:
    static void SetUpTestSuite()
    {
        CatalogueRoads::SetUpTestSuite();
        const std::string home = svre2e::home_dir();
        ASSERT_EQ(std::system(("cp " + std::string(ZYL_TANDRU_PLUGIN) + " " + home +
                               "/ssa/tandru.so")
                                  .c_str()),
                  0);
    }
    static void TearDownTestSuite()
    {
        std::remove((svre2e::home_dir() + "/ssa/tandru.so").c_str());
        CatalogueRoads::TearDownTestSuite();
    }
};

TEST_P(LocatorPlugin, ValidatesDescribesAndLocates)
{
    const std::string n = "plug_" + GetParam();
    Loc good(n, VX_LOCATOR_VALIDATED, 2);
    ASSERT_EQ(VX_locator_create(c_, good.p), 0);
    EXPECT_EQ(rows("locators", "name = '" + n + "'"), 1);

    Loc bad(n + "_bad", VX_LOCATOR_VALIDATED, 0);
    char name[] = "q", value[] = "a\"b";
    char* names[] = {name};
    char* values[] = {value};
    ASSERT_EQ(VX_locatorinfo_set_property_values(bad.p, 1, names, values), 0);
    EXPECT_EQ(VX_locator_create(c_, bad.p), VX_INVALID_LOCATOR);
    VX_ERROR e{};
    VX_connection_get_ext_error(c_, &e);
    EXPECT_NE(std::string(e.err_msg2).find("does not parse"), std::string::npos)
        << e.zyl_error << " " << e.err_msg1 << " / " << e.err_msg2;
    EXPECT_EQ(rows("locators", "name = '" + n + "_bad'"), 0);

    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(VX_locator_describe_output(c_, good.p, &count, &defs), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(defs[0].column_name, "LOCATED_ID");
    VX_locator_free_descriptions(defs);
    EXPECT_EQ(VX_locator_describe_output(c_, good.p, nullptr, &defs), VX_INVALID_LOCATOR);

    const std::string table = "plt_" + GetParam();
    VX_table_delete(c_, table.c_str());
    ASSERT_EQ(cltest::create_num_text_table(c_, table, "label"), 0);
    svre2e::run_sql("INSERT INTO zyltest." + table + " (num) VALUES (1), (2), (3), (4), (5)");
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    ASSERT_EQ(VX_stream_locate_table(s, table.c_str(), "num > 2", good.p), 0);
    std::vector<int32_t> located;
    while (VX_stream_fetch(s) == 0) {
        int32_t id = 0;
        VX_stream_get_integer(s, 1, &id);
        located.push_back(id);
    }
    VX_stream_free(s);
    EXPECT_EQ(located, (std::vector<int32_t>{3, 4, 5}));
    VX_table_delete(c_, table.c_str());
    EXPECT_EQ(VX_locator_delete(c_, n.c_str()), 0); /* with the plug-in's deletion notice */
}

TEST_P(LocatorPlugin, ThePropertyTextIsLengthsAndQuotedValues)
{
    char path[] = "/tmp/tandru_text_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    char length[3];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(std::strlen(path)));
    const std::string tail = "journal=" + std::string(length) + "\"" + path + "\";";
    const std::string v255(255, 'w');
    struct Case {
        std::vector<std::pair<std::string, std::string>> properties;
        std::string text; /* before the journal's own */
    } cases[] = {
        {{{"zone", "north"}}, "zone=05\"north\";"},
        {{{"a", ""}}, "a=00\"\";"},
        {{{"x", "1"}, {"long", v255}}, "x=01\"1\";long=FF\"" + v255 + "\";"},
    };
    std::vector<std::string> expected;
    int k = 0;
    for (const Case& c : cases) {
        Loc l("text_" + GetParam() + std::to_string(k++), VX_LOCATOR_VALIDATED, 0);
        std::vector<std::string> names, values;
        for (const auto& [n, v] : c.properties) {
            names.push_back(n);
            values.push_back(v);
        }
        names.push_back("journal");
        values.push_back(path);
        std::vector<char*> np, vp;
        for (size_t i = 0; i < names.size(); ++i) {
            np.push_back(names[i].data());
            vp.push_back(values[i].data());
        }
        ASSERT_EQ(VX_locatorinfo_set_property_values(l.p, static_cast<int32_t>(np.size()),
                                                     np.data(), vp.data()),
                  0);
        ASSERT_EQ(VX_locator_create(c_, l.p), 0) << c.text;
        expected.push_back(c.text + tail);
        EXPECT_EQ(VX_locator_delete(c_, l.p->name), 0); /* its deletion notice: one more line */
        expected.push_back(c.text + tail);
    }
    std::vector<std::string> got;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        got.push_back(line);
    EXPECT_EQ(got, expected);
    unlink(path);
}

INSTANTIATE_TEST_SUITE_P(Roads, LocatorPlugin,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "native", "xdr"})),
                         road_name);

}  // namespace
