/*
 * tests/db/sqlserver/dbinit_test.cpp
 *    The instance's procedure set and system-table statements, without a database.
 *
 *    Catalogue:  75 objects in 18 families, in creation order, each one CREATE OR REPLACE
 *                FUNCTION of its own name in the admin schema, every placeholder known.
 *    Expansion:  the admin schema must be an identifier; unknown placeholders are refused.
 *    Tables:     fill factors and storage clauses by keyword score; unsafe clauses refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_tables.h"

namespace {

// The counts are exact, so adding or dropping an object means changing both the total of 75 and
// its family's entry in the map below; the eighteen entries add up to 75.
TEST(DbinitCatalogue, SeventyFiveObjectsInEighteenFamiliesInOrder)
{
    const auto& objs = db_instance_objects();
    ASSERT_EQ(db_instance_object_count(), 75);
    std::map<int, int> per_family;
    std::set<std::string> names;
    int last_family = 0;
    for (const auto& o : objs) {
        // Objects of one family stand together: a family number may repeat or rise but not fall.
        // Starting from 0 lets family 1 pass.
        EXPECT_GE(o.family, last_family) << o.name;
        last_family = o.family;
        per_family[o.family]++;
        EXPECT_TRUE(names.insert(o.name).second) << "twice: " << o.name;
    }
    const std::map<int, int> expected = {{1, 1},  {2, 11}, {3, 5},  {4, 4},  {5, 6},  {6, 3},
                                         {7, 1},  {8, 4},  {9, 3},  {10, 3}, {11, 2}, {12, 5},
                                         {13, 5}, {14, 4}, {15, 4}, {16, 4}, {17, 1}, {18, 9}};
    EXPECT_EQ(per_family, expected);
    // Family 1 has a single object, so the second entry of the list is already the first of family
    // 2.
    EXPECT_EQ(objs.front().name, "ZYL_procedure_release");
    EXPECT_EQ(objs[1].name, "ZYL_layer_def_delete");
    EXPECT_EQ(objs.back().name, "ZYL_is_user_zyl_dba");
}

TEST(DbinitCatalogue, EachTextCreatesItsOwnObjectInTheAdminSchema)
{
    for (const auto& o : db_instance_objects()) {
        std::string sql;
        ASSERT_EQ(db_expand_instance_sql(o.text, "ZylAdm", &sql), 0) << o.name;
        std::string lower;
        // Catalogue names keep upper-case letters while the SQL texts are in lower case. The cast
        // to unsigned char is needed because tolower is undefined for negative char values.
        for (char c : o.name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The schema goes in as ZylAdm and must come out folded to lower case. The closing
        // parenthesis of the pattern keeps a longer name with the same beginning from matching.
        std::string head = "CREATE OR REPLACE FUNCTION zyladm." + lower + "(";
        EXPECT_NE(sql.find(head), std::string::npos) << o.name;
        EXPECT_EQ(sql.find("{{"), std::string::npos) << o.name;
        // A SECURITY DEFINER function runs with its owner's rights, so its search path is fixed.
        // Naming pg_temp last matters: left out, PostgreSQL would search it first for tables.
        EXPECT_NE(sql.find("SECURITY DEFINER SET search_path = pg_catalog, pg_temp"),
                  std::string::npos)
            << o.name;
    }
}

TEST(DbinitExpansion, AdminSchemaMustBeAnIdentifier)
{
    std::string out;
    // The list type is spelled out because nullptr and string literals together give the compiler
    // no common element type.
    for (const char* bad : std::initializer_list<const char*>{"", "1abc", "a-b", "a b", "x;drop", "x'y", nullptr})
        EXPECT_EQ(db_expand_instance_sql("{{ADMIN}}", bad, &out), -66) << (bad ? bad : "null");
    // PostgreSQL keeps at most 63 bytes of an identifier, so 64 letters are refused.
    EXPECT_EQ(db_expand_instance_sql("{{ADMIN}}", std::string(64, 'a').c_str(), &out), -66);
    // Digits and the dollar sign are accepted after the first character; 1abc above fails on its
    // leading digit.
    EXPECT_EQ(db_expand_instance_sql("{{ADMIN}}.t", "Zyl$1", &out), 0);
    EXPECT_EQ(out, "zyl$1.t");
}

TEST(DbinitExpansion, UnknownOrUnclosedPlaceholderIsRefused)
{
    std::string out;
    // A fault in the text gives -51, a fault in the schema name -66, so a caller can tell them
    // apart.
    EXPECT_EQ(db_expand_instance_sql("x {{NOPE}} y", "zyl", &out), -51);
    EXPECT_EQ(db_expand_instance_sql("x {{ADMIN y", "zyl", &out), -51);
    EXPECT_EQ(db_expand_instance_sql("{{NOT_OWNER(t.owner)}}", "zyl", &out), 0);
    // IS DISTINCT FROM also yields true for a null owner, where <> would yield null and let the
    // check pass unnoticed.
    EXPECT_NE(out.find("upper(t.owner) IS DISTINCT FROM upper(session_user)"), std::string::npos);
    EXPECT_NE(out.find("n.nspname = 'zyl'"), std::string::npos);
}

// Builds a storage row with the two given clauses. The versions index has its own fill factor of
// 60, so a test can see which field a key took its clause from. The rest stays zero, and the texts
// must fit the fields because strcpy checks no length.
DB_SYSTEM_TABLE_STORAGE storage(int score, const char* index, const char* table) {
    DB_SYSTEM_TABLE_STORAGE s;
    std::memset(&s, 0, sizeof s);
    s.score = static_cast<int16_t>(score);
    std::strcpy(s.b_index_user, index);
    std::strcpy(s.b_storage, table);
    std::strcpy(s.versions_index, "WITH (fillfactor = 60)");
    return s;
}

TEST(DbinstanceTables, FillFactorAndStorageClausesByScore)
{
    std::string ddl;
    auto low = storage(99, "WITH (fillfactor = 90)", "TABLESPACE ts");
    // A score of 99 is one short of the limit: both clauses are set, yet the key gets the built-in
    // 75 and the table no tablespace.
    ASSERT_EQ(db_system_table_ddl(DB_SYSTAB_LOCATORS, "zyl", &low, &ddl), 0);
    EXPECT_NE(ddl.find("PRIMARY KEY (locator_id) WITH (fillfactor = 75)"), std::string::npos);
    EXPECT_NE(ddl.find("UNIQUE (name, owner) WITH (fillfactor = 75)"), std::string::npos);
    EXPECT_EQ(ddl.find("TABLESPACE"), std::string::npos);
    ASSERT_EQ(db_system_table_ddl(DB_SYSTAB_METADATA, "zyl", &low, &ddl), 0);
    EXPECT_EQ(ddl.find("fillfactor"), std::string::npos);  // the metadata key gets none
    // Without a storage row the primary key still gets 75, but the unique key of the versions
    // table gets no clause: a comma follows its parenthesis directly.
    ASSERT_EQ(db_system_table_ddl(DB_SYSTAB_VERSIONS, "zyl", nullptr, &ddl), 0);
    EXPECT_NE(ddl.find("UNIQUE (name, owner), "), std::string::npos);
    EXPECT_NE(ddl.find("PRIMARY KEY (version_id) WITH (fillfactor = 75)"), std::string::npos);

    auto found = storage(100, "WITH (fillfactor = 90)", "TABLESPACE ts");
    ASSERT_EQ(db_system_table_ddl(DB_SYSTAB_LOCATORS, "zyl", &found, &ddl), 0);
    EXPECT_NE(ddl.find("PRIMARY KEY (locator_id) WITH (fillfactor = 90)"), std::string::npos);
    // The table clause must end the statement; the expected ending is exactly 15 characters long.
    EXPECT_EQ(ddl.substr(ddl.size() - 15), ") TABLESPACE ts");
    ASSERT_EQ(db_system_table_ddl(DB_SYSTAB_VERSIONS, "zyl", &found, &ddl), 0);
    EXPECT_NE(ddl.find("UNIQUE (name, owner) WITH (fillfactor = 60)"), std::string::npos);
    // A tablespace of the index clause is the tablespace of the key's index.
    auto spaces = storage(100, "WITH (fillfactor = 90) TABLESPACE its", "TABLESPACE ts");
    ASSERT_EQ(db_system_table_ddl(DB_SYSTAB_LOCATORS, "zyl", &spaces, &ddl), 0);
    // PostgreSQL accepts a tablespace inside a key constraint only after USING INDEX, so the
    // clause cannot be copied in unchanged.
    EXPECT_NE(ddl.find("PRIMARY KEY (locator_id) WITH (fillfactor = 90) USING INDEX TABLESPACE "
                       "its"),
              std::string::npos)
        << ddl;
    // Found with an empty clause: the first group falls back to the fill factor.
    auto empty = storage(150, "", "");
    ASSERT_EQ(db_system_table_ddl(DB_SYSTAB_LAYERS, "zyl", &empty, &ddl), 0);
    EXPECT_NE(ddl.find("UNIQUE (layer_id) WITH (fillfactor = 75)"), std::string::npos);
    EXPECT_NE(ddl.find("REFERENCES zyl.zyl_spatial_references (srid))"), std::string::npos);
}

TEST(DbinstanceTables, UnsafeStorageClausesAreRefused)
{
    std::string ddl;
    for (const char* bad : {"TABLESPACE ts; DROP TABLE x", "WITH (a='b')", "-- x", "a\"b",
                            "WITH (fillfactor = 90) TABLESPACE ts) x", "ON PRIMARY"}) {
        // The score of 100 makes the clauses count, and each bad text is tried alone in either
        // position, so a check of only one field would show.
        auto s = storage(100, bad, "");
        EXPECT_EQ(db_system_table_ddl(DB_SYSTAB_LOCATORS, "zyl", &s, &ddl), -66) << bad;
        auto t = storage(100, "", bad);
        EXPECT_EQ(db_system_table_ddl(DB_SYSTAB_LOCATORS, "zyl", &t, &ddl), -66) << bad;
    }
    EXPECT_EQ(db_system_table_ddl(DB_SYSTAB_COUNT, "zyl", nullptr, &ddl), -66);
    EXPECT_EQ(db_system_table_name(DB_SYSTAB_COMPRESS_LOG), std::string("zyl_compress_log"));
}

}  // namespace
