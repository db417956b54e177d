/*
 * tests/client/clregistration_e2e_test.cpp
 *    The client's registration calls against a real instance, through zylport and by direct
 *    connect.
 *
 *    existing table: a table made outside the system is registered with a row-id column the
 *           system keeps (added and numbered on the existing rows), read back by name and id,
 *           listed, altered (description, minimum id, hidden), and unregistered
 *    user row ids: an existing integer column registered as the user's row ids
 *    refusals: names that are no identifiers (-322) make nothing; the client's own checks
 *           (-37, -38, -65, -181, -189, -219) send nothing; a second registration -218; a
 *           registration of another user's table -96
 *    dependent tables: the feature and index tables of a layer's table
 *    difference list: the tables changed between a state and its descendant (not those of the
 *           older state), between two branches (both paths from where they part), a missing
 *           state
 *    multiversioning: registered with it (adds and deletes tables made), turned off and on by
 *           alter (the tables follow), refused without system row ids (-169), with row locks on
 *           a layer's table (-34), for a row-id column change while versioned (-326), for a
 *           table with a raster column (-83, its flags, triggers and rows as they were, no
 *           versioning tables); a versioned table keeps its registration until versioning is
 *           off (-222)
 *    rights: a reader that looked a table up sees the owner's later grant and revoke
 */
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

using cltest::query_int;
using cltest::query_text;

std::string user_schema()
{
    return zyltest::pg_settings().user;
}

class RegistrationE2e : public cltest::RoadSuite<RegistrationE2e> {
public:
    static constexpr const char* kSchema = "g33rege2e";

    /* The tables the tests made go with the suite: the row-id index of a table registered with
     * system row ids is named by its registration id (R<id>_zyl_rowid_uk), which the instance
     * of a later suite in the same user schema numbers from 1 again. */
    static void TearDownTestSuite()
    {
        svre2e::run_sql("DO $$ DECLARE t text; BEGIN FOR t IN SELECT tablename FROM "
                        "pg_catalog.pg_tables WHERE schemaname = '" +
                        user_schema() +
                        "' AND (tablename LIKE 'g33p\\_%' OR tablename LIKE 'g33d\\_%') LOOP "
                        "EXECUTE format('DROP TABLE IF EXISTS %I.%I CASCADE', '" +
                        user_schema() + "', t); END LOOP; END $$");
        RoadSuite::TearDownTestSuite();
    }

protected:
    void SetUp() override
    {
        RoadSuite::SetUp();
        prefix_ = GetParam() == "direct" ? "g33d_" : "g33p_";
    }
    std::string name(const std::string& base) const { return prefix_ + base; }

    // A plain table of three rows made outside the system.
    void make_plain_table(const std::string& table)
    {
        svre2e::run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + table +
                        " CASCADE; CREATE TABLE " + user_schema() + "." + table +
                        " (num integer NOT NULL, label varchar(20)); INSERT INTO " +
                        user_schema() + "." + table +
                        " VALUES (10, 'north'), (20, 'south'), (30, 'east')");
    }
    // A table of one integer column with a point layer on its column "shape".
    static void make_point_layer(VX_CONNECTION c, const std::string& t)
    {
        VX_COLUMN_DEF col{};
        std::strcpy(col.column_name, "num");
        col.zyl_type = VX_INTEGER_TYPE;
        col.nulls_allowed = 1;
        col.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
        ASSERT_EQ(VX_table_create(c, t.c_str(), 1, &col, nullptr), 0);
        cltest::Ref ref;
        VX_LAYERINFO layer = nullptr;
        ASSERT_EQ(VX_layerinfo_create(ref.p, &layer), 0);
        ASSERT_EQ(VX_layerinfo_set_spatial_column(layer, t.c_str(), "shape"), 0);
        ASSERT_EQ(VX_layerinfo_set_shape_types(layer, VX_EFLAG_POINT), 0);
        ASSERT_EQ(VX_layerinfo_set_grid_sizes(layer, 100, 0, 0), 0);
        ASSERT_EQ(VX_layer_create(c, layer, 0, 0), 0);
        VX_layerinfo_free(layer);
    }
    VX_REGINFO new_reginfo(const std::string& table)
    {
        VX_REGINFO r = nullptr;
        EXPECT_EQ(VX_reginfo_create(&r), 0);
        EXPECT_EQ(VX_reginfo_set_table_name(r, table.c_str()), 0);
        return r;
    }
    // The registrations of the list whose table is `table`.
    int count_listed(const std::string& table)
    {
        VX_REGINFO* list = nullptr;
        int32_t count = -1;
        EXPECT_EQ(VX_registration_get_info_list(c_.c, &list, &count), 0);
        int found = 0;
        for (int32_t i = 0; i < count; ++i) {
            int32_t id = 0;
            EXPECT_EQ(VX_reginfo_get_id(list[i], &id), 0) << "every element is a live object";
            EXPECT_EQ(id, list[i]->registration_id);
            if (strcasecmp(list[i]->table_name, table.c_str()) == 0)
                ++found;
        }
        VX_registration_free_info_list(count, list);
        return found;
    }

    std::string prefix_;
};

TEST_P(RegistrationE2e, ExistingTableWithSystemRowIds)
{
    const std::string t = name("towns");
    VX_registration_delete(c_.c, t.c_str());
    make_plain_table(t);
    VX_REGINFO r = new_reginfo(t);
    ASSERT_EQ(VX_reginfo_set_rowid_column(r, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
              0);
    ASSERT_EQ(VX_reginfo_set_description(r, "towns of the region"), 0);
    ASSERT_EQ(VX_reginfo_set_creation_keyword(r, "   "), 0);
    const time_t before = time(nullptr);
    ASSERT_EQ(VX_registration_create(c_.c, r), 0);
    EXPECT_EQ(VX_registration_create(c_.c, r), VX_TABLE_REGISTERED);

    // The column was added and numbers the rows that were there.
    EXPECT_EQ(query_int("SELECT count(DISTINCT objectid) FROM " + user_schema() + "." + t +
                        " WHERE objectid IS NOT NULL"),
              3);

    VX_REGINFO got = nullptr;
    ASSERT_EQ(VX_reginfo_create(&got), 0);
    ASSERT_EQ(VX_registration_get_info(c_.c, t.c_str(), got), 0);
    char column[32] = "";
    int32_t type = 0;
    ASSERT_EQ(VX_reginfo_get_rowid_column(got, column, &type), 0);
    EXPECT_EQ(type, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL);
    EXPECT_EQ(strcasecmp(column, "objectid"), 0);
    char keyword[32] = "";
    ASSERT_EQ(VX_reginfo_get_creation_keyword(got, keyword), 0);
    EXPECT_STREQ(keyword, "DEFAULTS");
    char description[64] = "";
    ASSERT_EQ(VX_reginfo_get_description(got, description), 0);
    EXPECT_STREQ(description, "towns of the region");
    int32_t privileges = 0, id = 0;
    ASSERT_EQ(VX_reginfo_get_access(got, &privileges), 0);
    EXPECT_EQ(privileges, VX_ALL_PRIVILEGES);
    ASSERT_EQ(VX_reginfo_get_id(got, &id), 0);
    EXPECT_GT(id, 0);
    EXPECT_GE(got->registration_date, before - 5);
    char qualified[226] = "";
    ASSERT_EQ(VX_reginfo_get_table_name(got, qualified), 0);
    /* the second library's names have no database part */
    const std::string database =
        got->database_name[0] != '\0' ? std::string(got->database_name) + "." : "";
    EXPECT_EQ(strcasecmp(qualified, (database + user_schema() + "." + t).c_str()), 0) << qualified;

    VX_REGINFO by_id = nullptr;
    ASSERT_EQ(VX_reginfo_create(&by_id), 0);
    ASSERT_EQ(VX_registration_get_info_by_id(c_.c, id, by_id), 0);
    EXPECT_EQ(std::memcmp(by_id, got, sizeof *got), 0);
    EXPECT_EQ(count_listed(t), 1);

    // Row ids come from the system's range past the numbered rows.
    int32_t first = 0, granted = 0;
    ASSERT_EQ(VX_table_get_ids(c_.c, t.c_str(), 5, &first, &granted), 0);
    EXPECT_GT(first, 3);
    EXPECT_GE(granted, 1);

    // Alter: a description, a higher minimum id, hidden from the list.
    ASSERT_EQ(VX_reginfo_set_description(got, "renamed towns"), 0);
    ASSERT_EQ(VX_reginfo_set_minimum_id(got, 1000), 0);
    ASSERT_EQ(VX_reginfo_set_hidden(got, 1), 0);
    ASSERT_EQ(VX_registration_alter(c_.c, got), 0);
    ASSERT_EQ(VX_registration_get_info_by_id(c_.c, id, by_id), 0);
    ASSERT_EQ(VX_reginfo_get_description(by_id, description), 0);
    EXPECT_STREQ(description, "renamed towns");
    int32_t minimum = 0;
    ASSERT_EQ(VX_reginfo_get_minimum_id(by_id, &minimum), 0);
    EXPECT_EQ(minimum, 1000);
    EXPECT_NE(VX_reginfo_is_hidden(by_id), 0);
    EXPECT_EQ(count_listed(t), 0) << "hidden registrations are left out of the list";

    ASSERT_EQ(VX_registration_delete(c_.c, t.c_str()), 0);
    EXPECT_EQ(VX_registration_get_info(c_.c, t.c_str(), by_id), VX_TABLE_NOT_REGISTERED);
    EXPECT_EQ(VX_registration_get_info_by_id(c_.c, id, by_id), VX_TABLE_NOT_REGISTERED);
    EXPECT_EQ(VX_registration_delete(c_.c, t.c_str()), VX_TABLE_NOT_REGISTERED);
    for (VX_REGINFO o : {r, got, by_id})
        VX_reginfo_free(o);
}

// A registered table is deleted by the name its registration gives, the database part too
// where the library keeps one: the table, its registration and its layer go. Cases: a plain
// table registered, a table with a point layer.
TEST_P(RegistrationE2e, ARegisteredTableIsDeletedByItsRegistrationsQualifiedName)
{
    for (const bool layer : {false, true}) {
        SCOPED_TRACE(layer ? "with a layer" : "registered");
        const std::string t = name(layer ? "gone_wells" : "gone_towns");
        VX_registration_delete(c_.c, t.c_str());
        VX_REGINFO r = new_reginfo(t);
        if (layer) {
            svre2e::run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + t + " CASCADE");
            ASSERT_NO_FATAL_FAILURE(make_point_layer(c_.c, t));
        } else {
            make_plain_table(t);
            ASSERT_EQ(VX_reginfo_set_rowid_column(r, "objectid",
                                                  VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
                      0);
            ASSERT_EQ(VX_registration_create(c_.c, r), 0);
        }
        ASSERT_EQ(VX_registration_get_info(c_.c, t.c_str(), r), 0);
        char qualified[226] = "";
        ASSERT_EQ(VX_reginfo_get_table_name(r, qualified), 0);
        EXPECT_EQ(VX_table_delete(c_.c, qualified), 0) << qualified;
        EXPECT_EQ(query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" +
                            user_schema() + "' AND tablename = '" + t + "'"),
                  0);
        /* no registration of the name is left; the second library names the missing table */
        const int32_t left = VX_registration_get_info(c_.c, t.c_str(), r);
        EXPECT_TRUE(left == VX_TABLE_NOT_REGISTERED || left == VX_TABLE_NOT_FOUND) << left;
        const std::string registry = svre2e::admin_table(kSchema, "table_registry");
        EXPECT_EQ(query_int("SELECT count(*) FROM " + registry + " WHERE lower(table_name) = '" +
                            t + "'"),
                  0);
        VX_LAYERINFO info = nullptr;
        ASSERT_EQ(VX_layerinfo_create(nullptr, &info), 0);
        EXPECT_EQ(VX_layer_get_info(c_.c, t.c_str(), "shape", info), VX_LAYER_NOT_FOUND);
        VX_layerinfo_free(info);
        VX_reginfo_free(r);
    }
}

TEST_P(RegistrationE2e, ExistingColumnAsUserRowIds)
{
    const std::string t = name("usernum");
    VX_registration_delete(c_.c, t.c_str());
    make_plain_table(t);
    VX_REGINFO r = new_reginfo(user_schema() + "." + t);
    ASSERT_EQ(VX_reginfo_set_rowid_column(r, "num", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER), 0);
    ASSERT_EQ(VX_registration_create(c_.c, r), 0);
    ASSERT_EQ(VX_registration_get_info(c_.c, t.c_str(), r), 0);
    char column[32] = "";
    int32_t type = 0;
    ASSERT_EQ(VX_reginfo_get_rowid_column(r, column, &type), 0);
    EXPECT_EQ(type, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER);
    EXPECT_EQ(strcasecmp(column, "num"), 0);
    int32_t method = 0;
    EXPECT_EQ(VX_reginfo_get_rowid_allocation(r, &method), VX_NO_ZYL_ROW_ID_COLUMN);
    // Row locks without system row ids are refused by the server.
    ASSERT_EQ(VX_reginfo_set_rowlocks(r, 1), 0);
    EXPECT_EQ(VX_registration_alter(c_.c, r), VX_NO_ZYL_ROW_ID_COLUMN);
    EXPECT_EQ(query_int("SELECT count(*) FROM information_schema.columns WHERE table_schema = '" +
                        user_schema() + "' AND table_name = '" + t + "'"),
              2)
        << "a user's row-id column adds no column";
    EXPECT_EQ(VX_registration_delete(c_.c, t.c_str()), 0);
    VX_reginfo_free(r);
}

TEST_P(RegistrationE2e, NamesCheckedBeforeAnyStatement)
{
    const std::string t = name("guarded");
    VX_registration_delete(c_.c, t.c_str());
    make_plain_table(t);
    const std::string victim = name("victim");
    make_plain_table(victim);
    struct Case {
        std::string table;
        std::string column;
    };
    const Case cases[] = {
        {t + "; DROP TABLE " + victim, "objectid"},
        {t, "id;DROP TABLE " + victim},
        {t, "id\"x"},
    };
    for (const Case& c : cases) {
        VX_REGINFO r = new_reginfo(c.table);
        ASSERT_EQ(VX_reginfo_set_rowid_column(r, c.column.c_str(),
                                              VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
                  0);
        EXPECT_EQ(VX_registration_create(c_.c, r), VX_INVALID_IDENTIFIER) << c.table << c.column;
        r->registration_id = 1;
        EXPECT_EQ(VX_registration_alter(c_.c, r), c.column == "objectid" ? VX_TABLE_NOT_REGISTERED
                                                                        : VX_INVALID_IDENTIFIER)
            << c.column;
        VX_reginfo_free(r);
    }
    EXPECT_EQ(query_text("SELECT to_regclass('" + user_schema() + "." + victim + "')::text")
                  .empty(),
              false);
    EXPECT_EQ(query_int("SELECT count(*) FROM information_schema.columns WHERE table_name = '" +
                        t + "'"),
              2);
    VX_REGINFO probe = new_reginfo(t);
    EXPECT_EQ(VX_registration_get_info(c_.c, (t + "' OR '1'='1").c_str(), probe),
              VX_INVALID_IDENTIFIER);
    VX_reginfo_free(probe);
}

TEST_P(RegistrationE2e, ClientChecksSendNothing)
{
    VX_REGINFO r = nullptr;
    ASSERT_EQ(VX_reginfo_create(&r), 0);
    EXPECT_EQ(VX_registration_create(c_.c, r), VX_TABLE_NOT_FOUND) << "no table name";
    ASSERT_EQ(VX_reginfo_set_table_name(r, name("whatever").c_str()), 0);
    EXPECT_EQ(VX_registration_alter(c_.c, r), VX_INVALID_REGISTRATION_ID) << "id 0";
    r->object_flags = VX_REG_ROWID_COLUMN;
    EXPECT_EQ(VX_registration_create(c_.c, r), VX_COLUMN_NOT_FOUND) << "row ids, no column";
    REGISTRATION foreign{};
    EXPECT_EQ(VX_registration_create(c_.c, &foreign), VX_REGINFO_NOT_INIT);
    EXPECT_EQ(VX_registration_get_info(c_.c, "x", &foreign), VX_REGINFO_NOT_INIT);
    EXPECT_EQ(VX_registration_get_info_by_id(c_.c, 0, r), VX_INVALID_REGISTRATION_ID);
    EXPECT_EQ(VX_registration_delete(c_.c, "   "), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(VX_registration_delete(c_.c, std::string(160, 't').c_str()), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(VX_registration_delete(c_.c, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VX_registration_get_info(c_.c, "", r), VX_TABLE_NOT_FOUND);
    VX_REGINFO* list = reinterpret_cast<VX_REGINFO*>(&foreign);
    int32_t count = 9;
    EXPECT_EQ(VX_registration_get_difference_list(c_.c, -1, 0, &list, &count), VX_INVALID_STATE_ID);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(VX_registration_get_info_list(c_.c, nullptr, &count), VX_INVALID_POINTER);
    char** names = nullptr;
    EXPECT_EQ(VX_registration_get_dependent_tables(c_.c, nullptr, &names, &count),
              VX_INVALID_POINTER);
    VX_ERROR e{};
    ASSERT_EQ(VX_connection_get_ext_error(c_.c, &e), 0);
    EXPECT_EQ(e.zyl_error, VX_INVALID_POINTER) << "the last failure is kept with its text";
    // Nothing was sent: the connection answers the next call at once.
    EXPECT_EQ(VX_registration_get_info(c_.c, name("nothere").c_str(), r), VX_TABLE_NOT_REGISTERED);
    VX_reginfo_free(r);
}

TEST_P(RegistrationE2e, AnotherOwnersTableAndDependents)
{
    VX_REGINFO r = new_reginfo("someone_else." + name("theirs"));
    EXPECT_EQ(VX_registration_create(c_.c, r), VX_NOT_TABLE_OWNER);
    VX_reginfo_free(r);

    // A table with a layer: its feature and index tables depend on it.
    const std::string t = name("layered");
    VX_table_delete(c_.c, t.c_str());
    make_point_layer(c_.c, t);

    char** names = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VX_registration_get_dependent_tables(c_.c, t.c_str(), &names, &count), 0);
    EXPECT_GE(count, 2);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_NE(names[i][0], '\0');
    VX_registration_free_dependent_tables(names, &count);
    EXPECT_EQ(count, 0);
    VX_REGINFO got = new_reginfo(t);
    ASSERT_EQ(VX_registration_get_info(c_.c, t.c_str(), got), 0);
    EXPECT_NE(VX_reginfo_has_layer(got), 0);
    EXPECT_EQ(VX_registration_delete(c_.c, t.c_str()), VX_DEPENDENT_OBJECTS)
        << "a table with a layer keeps its registration";
    VX_reginfo_free(got);
    EXPECT_EQ(VX_registration_get_dependent_tables(c_.c, name("nothere").c_str(), &names, &count),
              VX_TABLE_NOT_REGISTERED);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(VX_table_delete(c_.c, t.c_str()), 0);
}

TEST_P(RegistrationE2e, DifferenceListOfTwoStates)
{
    // Three registered tables, each changed in one state of the tree 0 - 1 - 2, 0 - 3.
    std::vector<int32_t> ids;
    for (const char* base : {"diff_a", "diff_b", "diff_c"}) {
        const std::string t = name(base);
        VX_registration_delete(c_.c, t.c_str());
        make_plain_table(t);
        VX_REGINFO r = new_reginfo(t);
        ASSERT_EQ(VX_registration_create(c_.c, r), 0);
        ASSERT_EQ(VX_registration_get_info(c_.c, t.c_str(), r), 0);
        ids.push_back(r->registration_id);
        VX_reginfo_free(r);
    }
    const auto table = [](const char* t) { return svre2e::admin_table(kSchema, t); };
    const int32_t base = GetParam() == "direct" ? 9100 : 9200; // the roads' own states
    const auto id = [&](int k) { return std::to_string(k == 0 ? 0 : base + k); };
    std::string sql = "DELETE FROM " + table("mvtables_modified") + " WHERE state_id BETWEEN " +
                      id(1) + " AND " + id(3) + "; DELETE FROM " + table("states") +
                      " WHERE state_id BETWEEN " + id(1) + " AND " + id(3) + "; INSERT INTO " +
                      table("states") +
                      " VALUES (0, 'ZYLTEST', now(), NULL, 0) ON CONFLICT DO NOTHING;";
    const int parent[4] = {0, 0, 1, 0};
    for (int k = 1; k <= 3; ++k)
        sql += "INSERT INTO " + table("states") + " VALUES (" + id(k) +
               ", 'ZYLTEST', now(), "
               "NULL, " +
               id(parent[k]) + ");";
    const std::vector<std::vector<int>> lineage = {{}, {0, 1}, {0, 1, 2}, {0, 3}};
    for (int k = 1; k <= 3; ++k)
        for (int l : lineage[static_cast<size_t>(k)])
            sql += "INSERT INTO " + table("state_lineages") + " VALUES (" + id(k) + ", " + id(l) +
                   ");";
    for (int k = 1; k <= 3; ++k)
        sql += "INSERT INTO " + table("mvtables_modified") + " VALUES (" + id(k) + ", " +
               std::to_string(ids[static_cast<size_t>(k - 1)]) + ");";
    svre2e::run_sql(sql);

    const auto difference = [&](int one, int two) {
        VX_REGINFO* list = nullptr;
        int32_t count = -1;
        std::vector<int32_t> got;
        EXPECT_EQ(VX_registration_get_difference_list(c_.c, std::stoi(id(one)),
                                                      std::stoi(id(two)), &list, &count),
                  0);
        for (int32_t i = 0; i < count; ++i)
            got.push_back(list[i]->registration_id);
        VX_registration_free_info_list(count, list);
        std::sort(got.begin(), got.end());
        return got;
    };
    EXPECT_EQ(difference(1, 2), std::vector<int32_t>({ids[1]}))
        << "the descendant's changes, not the older state's";
    EXPECT_EQ(difference(2, 3), ids) << "both paths from where the branches part";
    VX_REGINFO* list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(VX_registration_get_difference_list(c_.c, base + 1, base + 9, &list, &count),
              VX_STATE_NOT_FOUND);
    EXPECT_EQ(list, nullptr);
    // The automatic locks were given back: the same question is answered again.
    EXPECT_EQ(difference(1, 2), std::vector<int32_t>({ids[1]}));
}

TEST_P(RegistrationE2e, MultiversionOnAndOffByCreateAndAlter)
{
    const std::string t = name("versioned");
    VX_registration_delete(c_.c, t.c_str());
    make_plain_table(t);
    const auto tables = [&](int32_t id) {
        const std::string n = std::to_string(id);
        return query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" + user_schema() +
                         "' AND tablename IN ('a" + n + "', 'd" + n + "')");
    };
    VX_REGINFO r = new_reginfo(t);
    ASSERT_EQ(VX_reginfo_set_multiversion(r, 1), 0);
    EXPECT_EQ(VX_registration_create(c_.c, r), VX_NO_ZYL_ROW_ID_COLUMN);
    ASSERT_EQ(VX_reginfo_set_rowid_column(r, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
              0);
    ASSERT_EQ(VX_registration_create(c_.c, r), 0);
    ASSERT_EQ(VX_registration_get_info(c_.c, t.c_str(), r), 0);
    const int32_t id = r->registration_id;
    EXPECT_NE(VX_reginfo_is_multiversion(r), 0);
    EXPECT_EQ(tables(id), 2);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + ".a" + std::to_string(id)), 0);
    EXPECT_EQ(VX_registration_delete(c_.c, t.c_str()), VX_DEPENDENT_OBJECTS);

    ASSERT_EQ(VX_reginfo_set_rowid_column(r, "num", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL), 0);
    EXPECT_EQ(VX_registration_alter(c_.c, r), VX_MULTIVERSION_UNSUPPORTED);
    ASSERT_EQ(VX_reginfo_set_rowid_column(r, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
              0);
    ASSERT_EQ(VX_reginfo_set_multiversion(r, 0), 0);
    ASSERT_EQ(VX_registration_alter(c_.c, r), 0);
    EXPECT_EQ(tables(id), 0);
    ASSERT_EQ(VX_registration_get_info(c_.c, t.c_str(), r), 0);
    EXPECT_EQ(VX_reginfo_is_multiversion(r), 0);
    ASSERT_EQ(VX_reginfo_set_multiversion(r, 1), 0);
    ASSERT_EQ(VX_registration_alter(c_.c, r), 0);
    EXPECT_EQ(tables(id), 2);
    ASSERT_EQ(VX_reginfo_set_multiversion(r, 0), 0);
    ASSERT_EQ(VX_registration_alter(c_.c, r), 0);
    EXPECT_EQ(VX_registration_delete(c_.c, t.c_str()), 0);
    VX_reginfo_free(r);
}

// The layer's table belongs to a login of its own: the test user's schema is shared with the
// other suites' instances, whose layers of the same ids own trigger functions of the same names.
TEST_P(RegistrationE2e, MultiversionWithRowLocksOnALayersTableIsRefused)
{
    const std::string owner = name("mvowner"), password = "g33Mv!owner";
    svre2e::create_second_user(owner, password);
    cltest::Connection c;
    ASSERT_EQ(roads_->open(GetParam(), &c.c, owner, password), 0);
    const std::string t = name("mvlayer");
    make_point_layer(c.c, t);
    VX_REGINFO r = new_reginfo(t);
    ASSERT_EQ(VX_registration_get_info(c.c, t.c_str(), r), 0);
    ASSERT_EQ(VX_reginfo_set_rowid_column(r, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
              0);
    ASSERT_EQ(VX_reginfo_set_multiversion(r, 1), 0);
    ASSERT_EQ(VX_reginfo_set_rowlocks(r, 1), 0);
    EXPECT_EQ(VX_registration_alter(c.c, r), VX_INVALID_LOCK_MODE);
    ASSERT_EQ(VX_reginfo_set_rowlocks(r, 0), 0);
    ASSERT_EQ(VX_registration_alter(c.c, r), 0);
    const std::string n = std::to_string(r->registration_id);
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" + owner +
                        "' AND tablename IN ('a" + n + "', 'd" + n + "')"),
              2);
    ASSERT_EQ(VX_reginfo_set_multiversion(r, 0), 0);
    ASSERT_EQ(VX_registration_alter(c.c, r), 0);
    VX_reginfo_free(r);
    EXPECT_EQ(VX_table_delete(c.c, t.c_str()), 0);
    VX_connection_free(c.c);
    c.c = nullptr;
    svre2e::drop_second_user(owner);
}

// A table with a raster column cannot become multiversioned in the first library; the raster
// column is made on a table that is versioned already. Its own login, as above: raster column ids are the
// instance's, the raster tables' names in the shared schema would meet another suite's.
TEST_P(RegistrationE2e, ATableWithARasterColumnCannotBecomeMultiversioned)
{
    if (svre2e::this_library() != svre2e::Library::first)
        GTEST_SKIP() << "the second library versions a table with a raster column, its "
                        "raster triggers resting while it is (MvEditE2e, OraMvRaster)";
    const std::string owner = name("rsowner"), password = "g33Rs!owner";
    svre2e::create_second_user(owner, password);
    cltest::Connection c;
    ASSERT_EQ(roads_->open(GetParam(), &c.c, owner, password), 0);
    const std::string t = name("rastered"), qualified = owner + "." + t;
    svre2e::run_sql("CREATE TABLE " + qualified + " (num integer, image integer); ALTER TABLE " +
                    qualified + " OWNER TO " + owner + "; INSERT INTO " + qualified +
                    " VALUES (1, NULL), (2, NULL)");
    VX_REGINFO r = new_reginfo(t);
    ASSERT_EQ(VX_reginfo_set_rowid_column(r, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
              0);
    ASSERT_EQ(VX_registration_create(c.c, r), 0);
    VX_RASCOLINFO column{};
    std::strcpy(column.table_name, t.c_str());
    std::strcpy(column.raster_column, "image");
    column.minimum_id = 1;
    ASSERT_EQ(cltest::raster_column_create(c.c, column), 0) << c.c->error.err_msg1;
    ASSERT_EQ(VX_registration_get_info(c.c, t.c_str(), r), 0);
    const int32_t flags = r->object_flags;
    ASSERT_NE(flags & VX_REG_HAS_RASTER, 0);
    const std::string triggers = "SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal AND "
                                 "tgrelid = '" + qualified + "'::regclass";
    const int trigger_count = query_int(triggers);
    ASSERT_EQ(VX_reginfo_set_multiversion(r, 1), 0);
    EXPECT_EQ(VX_registration_alter(c.c, r), VX_NOT_IMPLEMENTED);
    ASSERT_EQ(VX_registration_get_info(c.c, t.c_str(), r), 0);
    EXPECT_EQ(r->object_flags, flags);
    const std::string n = std::to_string(r->registration_id);
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" + owner +
                        "' AND tablename IN ('a" + n + "', 'd" + n + "')"),
              0);
    EXPECT_EQ(query_int(triggers), trigger_count) << "the raster triggers stay";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + qualified), 2);
    VX_reginfo_free(r);
    EXPECT_EQ(VX_table_delete(c.c, t.c_str()), 0);
    VX_connection_free(c.c);
    c.c = nullptr;
    svre2e::drop_second_user(owner);
}

// A reader's server keeps the rights it read for a registered table while the registry's stamp
// holds; the owner's grant or revoke moves the stamp, and the reader's look-ups after it see the
// new rights. The stamp is a time in seconds, read at most once a second: each change waits for
// the clock to pass the second of the change before it, which the stamp could not tell apart.
TEST_P(RegistrationE2e, TheOwnersGrantsReachAReaderThatLookedTheTableUpBefore)
{
    const std::string reader = name("reader"), password = "g33Rd!reader";
    svre2e::create_second_user(reader, password);
    const std::string t = name("granted"), qualified = user_schema() + "." + t;
    VX_registration_delete(c_.c, t.c_str());
    make_plain_table(t);
    VX_REGINFO r = new_reginfo(qualified);
    ASSERT_EQ(VX_reginfo_set_rowid_column(r, "num", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER), 0);
    ASSERT_EQ(VX_registration_create(c_.c, r), 0);
    ASSERT_EQ(VX_table_grant_access(c_.c, t.c_str(), VX_SELECT_PRIVILEGE, 0, reader.c_str()), 0);
    std::time_t changed = std::time(nullptr);
    cltest::Connection rc;
    ASSERT_EQ(roads_->open(GetParam(), &rc.c, reader, password), 0);
    auto rights = [&] {
        int32_t mask = -1;
        EXPECT_EQ(VX_registration_get_info(rc.c, qualified.c_str(), r), 0);
        EXPECT_EQ(VX_reginfo_get_access(r, &mask), 0);
        return mask;
    };
    // The reader's rights, looked up again until done(mask) holds or five seconds have passed.
    auto looked_up_until = [&](auto done) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int32_t mask = rights();
        while (!done(mask) && std::chrono::steady_clock::now() < bound)
            mask = rights();
        return mask;
    };
    auto past_the_change = [&](int32_t mask) {
        EXPECT_NE(mask, -1);
        return std::time(nullptr) > changed;
    };
    EXPECT_EQ(looked_up_until(past_the_change) & VX_UPDATE_PRIVILEGE, 0);
    ASSERT_EQ(VX_table_grant_access(c_.c, t.c_str(), VX_UPDATE_PRIVILEGE, 0, reader.c_str()), 0);
    changed = std::time(nullptr);
    int32_t mask = looked_up_until([](int32_t m) { return (m & VX_UPDATE_PRIVILEGE) != 0; });
    EXPECT_NE(mask & VX_UPDATE_PRIVILEGE, 0) << "the grant reaches the reader";
    EXPECT_NE(mask & VX_SELECT_PRIVILEGE, 0);
    looked_up_until(past_the_change);
    ASSERT_EQ(VX_table_revoke_access(c_.c, t.c_str(), VX_UPDATE_PRIVILEGE, reader.c_str()), 0);
    mask = looked_up_until([](int32_t m) { return (m & VX_UPDATE_PRIVILEGE) == 0; });
    EXPECT_EQ(mask & VX_UPDATE_PRIVILEGE, 0) << "the revoke reaches the reader";
    EXPECT_NE(mask & VX_SELECT_PRIVILEGE, 0);
    VX_reginfo_free(r);
    VX_connection_free(rc.c);
    rc.c = nullptr;
    EXPECT_EQ(VX_registration_delete(c_.c, t.c_str()), 0);
    svre2e::run_sql("DROP TABLE IF EXISTS " + qualified);
    svre2e::drop_second_user(reader);
}

INSTANTIATE_TEST_SUITE_P(Roads, RegistrationE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"port", "direct"})),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

} // namespace
