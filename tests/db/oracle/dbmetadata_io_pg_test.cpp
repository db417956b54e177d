/*
 * tests/db/oracle/dbmetadata_io_pg_test.cpp
 *    Metadata records and locators of the second library against the private cluster, on an
 *    instance in the admin schema "metaloc" installed as the setup program installs it, with a
 *    second login that owns records of its own.
 *
 *    records:  written and read back (empty texts NULL, dates in UTC), -263 for none; the scan
 *              in id order (by object, case ignored, a quote in its name), next after its end
 *              and without one -4; an update keeps the creation date; the kept ids are the
 *              object's own
 *    clauses:  a clause that does not compile, names what does not exist or holds a second
 *              statement -42, a clause calling a function the caller may not run fails as the
 *              caller (-25): none changes anything
 *    rights:   another login's delete of the test role's records -25, nothing deleted
 *    locators: properties in stored order (an empty value NULL), names by owner, a quote in a
 *              name, -275 and -276 (no property written); a list by a "where" clause; the delete
 *              hands out the tables linked to no other locator (a link of no locator id counts
 *              for none) and clears their bit; links removed one by one
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblocator_io.h"
#include "db/oracle/dbmetadata_io.h"
#include "db/oracle/dbregtable_io.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

constexpr const char* kAdmin = "metaloc";
constexpr const char* kOther = "metaloc_other";

std::string owner()
{
    return oratest::upper(zyltest::pg_settings().user);
}

VX_METADATA record(int32_t id, const char* object, const std::string& object_owner,
                   const char* classname, const char* property, const char* value)
{
    VX_METADATA m{};
    std::memcpy(m.tag, "MtD", 4);
    m.record_id = id;
    std::snprintf(m.object_name, sizeof m.object_name, "%s", object);
    std::snprintf(m.object_owner, sizeof m.object_owner, "%s", object_owner.c_str());
    m.object_type = 1;
    std::snprintf(m.classname, sizeof m.classname, "%s", classname);
    std::snprintf(m.property, sizeof m.property, "%s", property);
    std::snprintf(m.value, sizeof m.value, "%s", value);
    return m;
}

REGISTRATION registration(int32_t id, const char* table, const std::string& table_owner)
{
    REGISTRATION r{};
    std::memcpy(r.tag, "ReG", 4);
    r.registration_id = id;
    std::snprintf(r.owner, sizeof r.owner, "%s", table_owner.c_str());
    std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
    return r;
}

class MetaLocPg : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { oratest::create_instance(kAdmin); }
    static void TearDownTestSuite()
    {
        oratest::PgConn c = oratest::direct();
        oratest::drop_schema(c.get(), kAdmin);
    }

    void SetUp() override
    {
        exec("DELETE FROM metaloc.metadata; DELETE FROM metaloc.locators; DELETE FROM "
             "metaloc.table_registry");
        ctx_ = oratest::open_instance(kAdmin, 0);
        ASSERT_NE(ctx_, nullptr);
    }

    std::string exec(const std::string& sql) { return oratest::exec(look_.get(), sql); }
    std::vector<std::string> rows(const std::string& sql)
    {
        return oratest::rows(look_.get(), sql);
    }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    /* Inserts records through the library. */
    void insert(std::vector<VX_METADATA> records)
    {
        std::vector<VX_METADATA*> refs;
        for (VX_METADATA& m : records)
            refs.push_back(&m);
        ASSERT_EQ(DB_sp_metadata_def_insert(ctx(), refs.data(), static_cast<int32_t>(refs.size())),
                  0)
            << DB_instance_get_xerr(ctx()).err_msg2;
    }

    /* The test role's three records of table T1 (10, 11, 12) and one of T2 (13). */
    void three_and_one()
    {
        insert({record(12, "T1", owner(), "c", "p3", "v3"), record(10, "T1", owner(), "", "p1", ""),
                record(11, "T1", owner(), "c", "p2", "v2"), record(13, "T2", owner(), "c", "q", "w")});
    }

    oratest::Opened open_other(oratest::SecondLogin* login)
    {
        *login = oratest::second_login(look_.get(), kOther);
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = kAdmin;
        return oratest::open_as(kOther, login->password, cb);
    }

    std::string count_of(const std::string& where)
    {
        return exec("SELECT count(*) FROM metaloc.metadata WHERE " + where);
    }

    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
};

TEST_F(MetaLocPg, RecordsAreWrittenReadAndScanned)
{
    const std::time_t before = std::time(nullptr);
    three_and_one();
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(rows("SELECT record_id, class_name, prop_value FROM metaloc.metadata WHERE "
                   "record_id = 10"),
              (std::vector<std::string>{"10|<null>|<null>"}))
        << "empty texts stored as NULL";
    VX_METADATA m{};
    ASSERT_EQ(DB_metadata_get_info_by_id(ctx(), 11, &m), 0);
    EXPECT_STREQ(m.property, "p2");
    EXPECT_STREQ(m.object_owner, owner().c_str());
    EXPECT_GE(m.date, before) << "the date in UTC seconds";
    EXPECT_LE(m.date, after);
    EXPECT_EQ(DB_metadata_get_info_by_id(ctx(), 99, &m), VX_INVALID_RECORD_ID);

    /* the scan: in id order, -4 at its end and after it, and without one */
    std::vector<int32_t> ids;
    for (int rc = DB_metadata_first(ctx(), &m, nullptr, "t1", owner().c_str()); rc == 0;
         rc = DB_metadata_next(ctx(), &m))
        ids.push_back(m.record_id);
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 11, 12}));
    EXPECT_EQ(DB_metadata_next(ctx(), &m), VX_STREAM_FINISHED);
    EXPECT_EQ(DB_metadata_first(ctx(), &m, "property = 'none'", nullptr, nullptr),
              VX_STREAM_FINISHED);
    EXPECT_EQ(DB_metadata_next(ctx(), &m), VX_STREAM_FINISHED);
    ASSERT_EQ(DB_metadata_first(ctx(), &m, "where\n property = 'q'", nullptr, nullptr), 0);
    EXPECT_EQ(m.record_id, 13);
    insert({record(14, "O'BRIEN", owner(), "c", "q", "w")});
    ASSERT_EQ(DB_metadata_first(ctx(), &m, nullptr, "o'brien", nullptr), 0) << "a quote, any case";
    EXPECT_EQ(m.record_id, 14);
    EXPECT_EQ(DB_metadata_next(ctx(), &m), VX_STREAM_FINISHED);

    /* an update changes the texts and keeps the creation date */
    exec("UPDATE metaloc.metadata SET creation_date = '2001-02-03 04:05:06' WHERE record_id = 11");
    VX_METADATA changed = record(11, "ignored", "IGNORED", "", "p2b", "v2b");
    ASSERT_EQ(DB_sp_metadata_def_update(ctx(), &changed), 0);
    ASSERT_EQ(DB_trans_updt_commit(ctx()), 0);
    EXPECT_EQ(rows("SELECT object_name, class_name, property, prop_value, creation_date FROM "
                   "metaloc.metadata WHERE record_id = 11"),
              (std::vector<std::string>{"T1|<null>|p2b|v2b|2001-02-03 04:05:06"}));

    int32_t keep[] = {13, 12, 99, 10};
    int32_t count = 4;
    ASSERT_EQ(DB_metadata_keep_object_ids(ctx(), 1, "t1", owner().c_str(), keep, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(keep[0], 10);
    EXPECT_EQ(keep[1], 12);
    const int32_t gone[] = {10, 99};
    ASSERT_EQ(DB_sp_metadata_def_delete(ctx(), 2, gone), 0);
    EXPECT_EQ(count_of("true"), "4");
}

TEST_F(MetaLocPg, ClausesThatDoNotCompileOrRunChangeNothing)
{
    three_and_one();
    const REGISTRATION t1 = registration(1, "T1", owner());
    struct Case {
        const char* clause;
        int code;
    } cases[] = {
        {"property = 'p1'; DELETE FROM metaloc.metadata", VX_INVALID_SQL},
        {"1=1) OR (1=1; DELETE FROM metaloc.metadata; SELECT (1", VX_INVALID_SQL},
        {"no_such_column = 1", VX_INVALID_SQL},
        {"property = ", VX_INVALID_SQL},
        {"no_such_function(property) = 1", VX_INVALID_SQL},
        {"record_id IN (SELECT 1 FROM metaloc.no_such_table)", VX_INVALID_SQL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clause);
        EXPECT_EQ(DB_sp_metadata_def_delete_by_where(ctx(), &t1, c.clause), c.code);
        EXPECT_EQ(DB_instance_get_xerr(ctx()).zyl_error, c.code);
        EXPECT_EQ(count_of("true"), "4");
        VX_METADATA m{};
        EXPECT_EQ(DB_metadata_first(ctx(), &m, c.clause, nullptr, nullptr), c.code);
    }
    /* a clause of another table's rows or of every row still deletes only T1's */
    ASSERT_EQ(DB_sp_metadata_def_delete_by_where(ctx(), &t1, "1=1) OR (1=1"), 0);
    EXPECT_EQ(rows("SELECT record_id FROM metaloc.metadata"), (std::vector<std::string>{"13"}));
    EXPECT_EQ(DB_sp_metadata_def_delete_by_where(ctx(), &t1, nullptr), VX_STREAM_FINISHED);
}

TEST_F(MetaLocPg, AnotherLoginRunsItsClauseWithItsOwnRights)
{
    three_and_one();
    oratest::SecondLogin login;
    oratest::Opened o = open_other(&login);
    ASSERT_EQ(o.code, 0);
    const std::string other = oratest::upper(kOther);
    VX_METADATA theirs = record(20, "THEIRS", other, "c", "p", "v");
    VX_METADATA* one[] = {&theirs};
    ASSERT_EQ(DB_sp_metadata_def_insert(o.ctx.get(), one, 1), 0)
        << DB_instance_get_xerr(o.ctx.get()).err_msg2;
    /* a function of the test role's that no one else may run: the package, running with the
       administrator's rights, could call it; the caller's own query cannot */
    exec("CREATE OR REPLACE FUNCTION public.metaloc_secret() RETURNS integer LANGUAGE sql AS "
         "'SELECT 1'; REVOKE EXECUTE ON FUNCTION public.metaloc_secret() FROM PUBLIC");
    const REGISTRATION mine = registration(2, "THEIRS", other);
    EXPECT_EQ(DB_sp_metadata_def_delete_by_where(o.ctx.get(), &mine, "public.metaloc_secret() = 1"),
              VX_NO_PERMISSIONS);
    EXPECT_EQ(count_of("true"), "5");
    /* nor may it delete the test role's records, by ids or by its clause */
    const int32_t ids[] = {10, 20};
    EXPECT_EQ(DB_sp_metadata_def_delete(o.ctx.get(), 2, ids), VX_NO_PERMISSIONS);
    const REGISTRATION t1 = registration(1, "T1", owner());
    EXPECT_EQ(DB_sp_metadata_def_delete_by_where(o.ctx.get(), &t1, nullptr), VX_NO_PERMISSIONS);
    EXPECT_EQ(count_of("true"), "5");
    ASSERT_EQ(DB_sp_metadata_def_delete_by_where(o.ctx.get(), &mine, "property = 'p'"), 0);
    EXPECT_EQ(count_of("true"), "4");
    exec("DROP FUNCTION public.metaloc_secret()");
}

/* ---- locators ---- */

VX_LOCATORINFO locator(int32_t id, const char* name, const std::string& locator_owner,
                       const char* category = "address")
{
    VX_LOCATORINFO l{};
    std::memcpy(l.tag, "LoC", 4);
    l.locator_id = id;
    std::snprintf(l.name, sizeof l.name, "%s", name);
    std::snprintf(l.owner, sizeof l.owner, "%s", locator_owner.c_str());
    std::snprintf(l.category, sizeof l.category, "%s", category);
    return l;
}

/* Stores the locator with properties name_i = value_i and record ids first_id, ... and
 * commits, as the server does. */
int store(DB_CONTEXT* ctx, VX_LOCATORINFO l, const std::vector<std::string>& names,
          const std::vector<std::string>& values, int32_t first_id)
{
    std::vector<int32_t> ids;
    std::vector<char*> np, vp;
    for (size_t i = 0; i < names.size(); ++i) {
        ids.push_back(first_id + static_cast<int32_t>(i));
        np.push_back(const_cast<char*>(names[i].c_str()));
        vp.push_back(const_cast<char*>(values[i].c_str()));
    }
    l.num_properties = static_cast<int32_t>(names.size());
    const int rc = DB_sp_zyllocators_def_insert(ctx, &l, ids.data(), np.data(), vp.data());
    return rc != 0 ? rc : DB_trans_updt_commit(ctx);
}

TEST_F(MetaLocPg, LocatorsReadBackByNameOwnerAndId)
{
    ASSERT_EQ(store(ctx(), locator(1, "it's", owner()), {"zeta", "alpha", "mid"},
                    {"1", "", "x\"y\\z"}, 102),
              0)
        << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(rows("SELECT record_id, property, prop_value FROM metaloc.metadata ORDER BY 1"),
              (std::vector<std::string>{"102|zeta|1", "103|alpha|<null>", "104|mid|x\"y\\z"}));
    ASSERT_EQ(store(ctx(), locator(2, "bare", owner()), {}, {}, 0), 0);
    struct Case {
        std::string name;
        int code;
        int32_t id;
        int32_t properties;
    } cases[] = {
        {"it's", 0, 1, 3},
        {zyltest::pg_settings().user + ".it's", 0, 1, 3},
        {"IT'S", VX_LOCATOR_NOT_FOUND, 0, 0},
        {"bare", 0, 2, 0},
        {"nobody.bare", VX_LOCATOR_NOT_FOUND, 0, 0},
        {std::string(32, 'n'), VX_LOCATOR_NOT_FOUND, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VX_LOCATORINFO l{};
        ASSERT_EQ(DB_locator_get_info(ctx(), c.name.c_str(), &l), c.code);
        EXPECT_EQ(l.locator_id, c.id);
        EXPECT_EQ(l.num_properties, c.properties);
        if (c.properties == 3) {
            EXPECT_STREQ(l.properties[0], "zeta") << "stored order";
            EXPECT_STREQ(l.properties[1], "alpha");
            EXPECT_STREQ(l.values[1], "");
            EXPECT_STREQ(l.values[2], "x\"y\\z");
        } else {
            EXPECT_EQ(l.properties, nullptr);
        }
        DB_locator_free_properties(&l);
    }
    VX_LOCATORINFO l{};
    EXPECT_EQ(DB_locator_get_info_by_id(ctx(), 3, &l), VX_LOCATOR_NOT_FOUND);
    /* a name taken: -276, and none of its properties written */
    EXPECT_EQ(store(ctx(), locator(3, "bare", owner()), {"dup"}, {"v"}, 200), VX_LOCATOR_EXISTS);
    EXPECT_EQ(count_of("property = 'dup'"), "0");

    /* a list by a clause with its "where", of 25 locators of two categories */
    for (int32_t i = 0; i < 25; ++i)
        ASSERT_EQ(store(ctx(),
                        locator(10 + i, std::string("n").append(std::to_string(i)).c_str(),
                                owner(), i % 2 == 0 ? "even" : "odd"),
                        {"k"}, {std::to_string(i)}, 300 + i),
                  0);
    VX_LOCATORINFO* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(DB_locator_get_info_list(ctx(), " WHERE l.category = 'even'", &list, &count), 0);
    ASSERT_EQ(count, 13);
    EXPECT_EQ(list[12].locator_id, 34);
    EXPECT_STREQ(list[12].values[0], "24");
    DB_locator_free_info_list(list, count);
    ASSERT_EQ(DB_locator_get_info_list(ctx(), "where", &list, &count), VX_INVALID_SQL);
    EXPECT_EQ(list, nullptr);
}

TEST_F(MetaLocPg, ADeleteHandsOutTheTablesLinkedToNoOtherLocator)
{
    const std::string o = owner();
    ASSERT_EQ(store(ctx(), locator(1, "one", o), {"p"}, {"v"}, 100), 0);
    ASSERT_EQ(store(ctx(), locator(2, "two", o), {"p"}, {"v"}, 101), 0);
    /* A: one and two; B: one; C: one and a link of no locator id */
    exec("INSERT INTO metaloc.table_registry (registration_id, table_name, owner, object_flags, "
         "registration_date) VALUES (1, 'A', '" + o + "', 256, 0), (2, 'B', '" + o +
         "', 256, 0), (3, 'C', '" + o + "', 256, 0)");
    exec("INSERT INTO metaloc.metadata VALUES (1, 'A', '" + o + "', 1, 'ZYL internal', "
         "'Locator ID', '1', NULL, now()), (2, 'A', '" + o + "', 1, 'ZYL internal', 'Locator "
         "ID', '2', NULL, now()), (3, 'B', '" + o + "', 1, 'ZYL internal', 'Locator ID', '1', "
         "NULL, now()), (4, 'C', '" + o + "', 1, 'ZYL internal', 'Locator ID', '1', NULL, "
         "now()), (5, 'C', '" + o + "', 1, 'ZYL internal', 'Locator ID', 'x1', NULL, now()), "
         "(6, 'B', '" + o + "', 1, 'cls', 'own', 'kept', NULL, now())");
    int32_t links = 0;
    ASSERT_EQ(DB_locator_link_count(ctx(), 1, &links), 0);
    EXPECT_EQ(links, 3);
    int32_t* ids = nullptr;
    int32_t count = 0;
    ASSERT_EQ(DB_sp_zyllocators_def_delete(ctx(), 1, &ids, &count), 0)
        << DB_instance_get_xerr(ctx()).err_msg2;
    ASSERT_EQ(DB_trans_updt_commit(ctx()), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 3);
    std::free(ids);
    EXPECT_EQ(rows("SELECT registration_id, object_flags FROM metaloc.table_registry ORDER BY 1"),
              (std::vector<std::string>{"1|256", "2|0", "3|0"}));
    EXPECT_EQ(rows("SELECT record_id FROM metaloc.metadata ORDER BY 1"),
              (std::vector<std::string>{"2", "5", "6", "101"}));
    EXPECT_EQ(DB_sp_zyllocators_def_delete(ctx(), 1, &ids, &count), VX_LOCATOR_NOT_FOUND);

    /* links removed one by one: the last one says so */
    exec("INSERT INTO metaloc.metadata VALUES (7, 'A', '" + o + "', 1, 'ZYL internal', "
         "'Locator ID', '9', NULL, now())");
    const REGISTRATION a = registration(1, "A", o);
    int32_t last = -1;
    ASSERT_EQ(DB_registered_table_delete_locator(ctx(), &a, 2, &last), 0);
    EXPECT_EQ(last, 0);
    ASSERT_EQ(DB_registered_table_delete_locator(ctx(), &a, 9, &last), 0);
    EXPECT_EQ(last, 1);
    ASSERT_EQ(DB_trans_updt_commit(ctx()), 0);
    EXPECT_EQ(count_of("object_name = 'A'"), "0");
    const REGISTRATION hostile = registration(1, "A' OR '1' = '1", o);
    EXPECT_EQ(DB_registered_table_delete_locator(ctx(), &hostile, 2, &last), VX_INVALID_IDENTIFIER);
}

TEST_F(MetaLocPg, AnUpdateReplacesThePropertiesAndOnlyTheOwnerMakesIt)
{
    ASSERT_EQ(store(ctx(), locator(1, "loc", owner()), {"a", "b"}, {"1", "2"}, 100), 0);
    VX_LOCATORINFO changed = locator(1, "renamed", "SOMEONE", "parcel");
    std::string n = "c", v = "3";
    char* names[] = {n.data()};
    char* values[] = {v.data()};
    int32_t id = 105;
    changed.num_properties = 1;
    oratest::SecondLogin login;
    oratest::Opened other = open_other(&login);
    ASSERT_EQ(other.code, 0);
    EXPECT_EQ(DB_sp_zyllocators_def_update(other.ctx.get(), &changed, &id, names, values),
              VX_NO_PERMISSIONS);
    EXPECT_EQ(count_of("object_type = 2"), "2");
    ASSERT_EQ(DB_sp_zyllocators_def_update(ctx(), &changed, &id, names, values), 0);
    ASSERT_EQ(DB_trans_updt_commit(ctx()), 0);
    EXPECT_EQ(rows("SELECT name, owner, category FROM metaloc.locators"),
              (std::vector<std::string>{"renamed|" + owner() + "|parcel"}));
    EXPECT_EQ(rows("SELECT record_id, object_name, property FROM metaloc.metadata"),
              (std::vector<std::string>{"105|renamed|c"}));
}

}  // namespace
