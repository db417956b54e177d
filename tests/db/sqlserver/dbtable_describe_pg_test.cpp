/*
 * tests/db/sqlserver/dbtable_describe_pg_test.cpp
 *    Table descriptions, listings and privileges on the private cluster, with three login
 *    roles: u1 owns the tables, u2 receives grants on them, u3 looks.
 *
 *    Describe:    types, sizes and NULL rules as created; dropped columns skipped; row-id,
 *                 shape columns from the registration; refused names and missing tables.
 *    List:        mask 2 without privilege tests minus the hidden tables; privilege mode keyed
 *                 on owner and table.
 *    Privileges:  role cache; owner, plain and grantee masks (a third user reads a second
 *                 user's grants on the first user's table); GRANT and REVOKE by mask, hostile
 *                 grantees refused before any statement.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "db/sqlserver/dbinstance_io.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbtable_describe.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtable_priv.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "vx_codes.h"

namespace {

using dbtest::exec;

// The position in this array is also the index into passwords_ and ctx_, and the argument of
// open_as and u, so the order must stay the same everywhere.
const char* const kUsers[] = {"zt20_u1", "zt20_u2", "zt20_u3"};

// Two kinds of connection work together: look_ prepares the catalogue and checks results directly,
// while the three contexts run the functions under test as different users. Schemas and contexts
// are rebuilt for every test; the login roles and their passwords last for the whole suite.
class TablesAndPrivileges : public ::testing::Test {
protected:
    // The passwords are random and exist only in this process, so ensure_login_role is given the
    // new one in each run, even where the role is left from an earlier run.
    static void SetUpTestSuite()
    {
        passwords_ = new std::string[3];
        for (int i = 0; i < 3; ++i) {
            passwords_[i] = dbtest::random_password();
            dbtest::ensure_login_role(kUsers[i], passwords_[i]);
        }
    }
    static void TearDownTestSuite() { delete[] passwords_; }

    void SetUp() override
    {
        look_ = dbtest::direct();
        // Remains of an aborted run would make the CREATE SCHEMA statements fail, so they are
        // removed first. look_ has to be open by then, since reset_schemas uses it.
        reset_schemas();
        // Membership in zt20_u1 lets this connection hand tables over to that role and act as it,
        // so the grants come from the owner. Dropping column gone leaves a gap in the column
        // numbers of roads. The second roads in schema zt20_u2 tests that owner and table are
        // matched together. f12, s12, a3, i7 and zyl_ras_5 have names that listings must hide, and
        // f12x is a near miss that must stay visible.
        exec(look_.get(),
             "GRANT zt20_u1 TO CURRENT_USER; CREATE SCHEMA zt20_u1 AUTHORIZATION zt20_u1;"
             "CREATE SCHEMA zt20_u2 AUTHORIZATION zt20_u1;"
             "CREATE TABLE zt20_u1.zyl_layers (table_name varchar(160), owner varchar(32), "
             "spatial_column varchar(32));"
             "INSERT INTO zt20_u1.zyl_layers VALUES ('ROADS', 'ZT20_U1', 'SHAPE'), "
             "('RIVERS', 'ZT20_U1', 'FID');"
             "CREATE TABLE zt20_u1.roads (objectid integer NOT NULL, shape integer, fid integer, "
             "gone integer, name varchar(40), area numeric(12,2), len real, pic bytea, "
             "seen timestamp, n smallint);"
             "ALTER TABLE zt20_u1.roads DROP COLUMN gone;"
             "CREATE TABLE zt20_u1.rivers (fid integer);"
             "CREATE TABLE zt20_u2.roads (id integer);"
             "CREATE TABLE zt20_u1.f12 (a integer); CREATE TABLE zt20_u1.s12 (a integer);"
             "CREATE TABLE zt20_u1.a3 (a integer); CREATE TABLE zt20_u1.i7 (a integer);"
             "CREATE TABLE zt20_u1.zyl_ras_5 (a integer); CREATE TABLE zt20_u1.f12x (a integer);"
             "CREATE TABLE zt20_u2.zyl_layers (a integer);"
             "ALTER TABLE zt20_u1.zyl_layers OWNER TO zt20_u1;"
             "ALTER TABLE zt20_u1.roads OWNER TO zt20_u1; ALTER TABLE zt20_u1.rivers OWNER TO "
             "zt20_u1; ALTER TABLE zt20_u2.roads OWNER TO zt20_u1;"
             "GRANT USAGE ON SCHEMA zt20_u1, zt20_u2 TO zt20_u2, zt20_u3;"
             "GRANT SELECT ON zt20_u1.zyl_layers TO PUBLIC;"
             "SET ROLE zt20_u1; GRANT SELECT ON zt20_u1.roads TO zt20_u2; RESET ROLE");
        // The contexts are opened last, when the admin schema they name, its zyl_layers table and
        // the grants are in place.
        for (int i = 0; i < 3; ++i)
            ctx_[i] = open_as(i);
    }
    void TearDown() override
    {
        // The contexts are closed before the schemas go, so that no transaction of theirs can hold
        // a lock on which the DROP would wait.
        for (auto& c : ctx_)
            c.reset();
        reset_schemas();
    }
    // The schemas are dropped before zt20_writers because PostgreSQL refuses to drop a role that
    // still holds privileges on a table. The CASCADE removes the tables and with them those
    // grants.
    void reset_schemas()
    {
        exec(look_.get(), "DROP SCHEMA IF EXISTS zt20_u1 CASCADE; DROP SCHEMA IF EXISTS zt20_u2 "
                          "CASCADE; DROP ROLE IF EXISTS zt20_writers");
    }
    dbtest::Context open_as(int i)
    {
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.admin_schema_name = "zt20_u1";
        DB_CONTEXT* ctx = nullptr;
        EXPECT_EQ(DB_instance_open(zyltest::pg_settings().database.c_str(), kUsers[i],
                                   passwords_[i].c_str(), &cb, &ctx),
                  0)
            << DB_instance_get_xerr(ctx).err_msg1;
        return dbtest::Context(ctx);
    }
    // Returned names have the form database.OWNER.TABLE. Those outside the ZT20_ owners are
    // skipped, since other schemas of the database are not under the test's control, and the
    // database part is cut off. The set makes the comparison independent of order. The caller owns
    // every string and the array, so both are freed here.
    std::set<std::string> listing(DB_CONTEXT* ctx, int32_t mask, const char* user)
    {
        int32_t count = -1;
        char** names = nullptr;
        EXPECT_EQ(DB_table_list(ctx, mask, user, &count, &names), 0) << ctx->error.err_msg1;
        std::set<std::string> out;
        const std::string prefix = zyltest::pg_settings().database + ".";
        for (int32_t i = 0; i < count; ++i) {
            std::string n = names[i];
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            if (n.rfind(prefix + "ZT20_", 0) == 0)
                out.insert(n.substr(prefix.size()));
            std::free(names[i]);
        }
        std::free(names);
        return out;
    }
    DB_CONTEXT* u(int i) { return ctx_[i].get(); }

    static std::string* passwords_;
    dbtest::PgConn look_;
    dbtest::Context ctx_[3];
};
std::string* TablesAndPrivileges::passwords_ = nullptr;

TEST_F(TablesAndPrivileges, DescriptionMapsTypesAndSkipsDroppedColumns)
{
    // The bare name "roads" is used although zt20_u2 has a table of that name too; the expected
    // columns are those of the connected user's own schema.
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_table_describe(u(0), "roads", nullptr, &count, &defs), 0)
        << u(0)->error.err_msg1;
    // Nine rows for ten created columns: gone stood between FID and NAME and must leave neither an
    // entry nor a shift. The loop compares type, digits and NULL rule, while sizes are compared
    // afterwards for NAME (40) and AREA (12).
    struct Expected {
        const char* name;
        int32_t type, size;
        int16_t digits;
        int32_t nulls;
    } expected[] = {{"OBJECTID", 2, 10, 0, 0}, {"SHAPE", 2, 10, 0, 1}, {"FID", 2, 10, 0, 1},
                    {"NAME", 5, 40, 0, 1},     {"AREA", 4, 12, 2, 1},  {"LEN", 3, 0, 0, 1},
                    {"PIC", 6, -1, 0, 1},      {"SEEN", 7, 0, 0, 1},   {"N", 1, 5, 0, 1}};
    // This must be an ASSERT, because a larger count would make the loop read past expected.
    ASSERT_EQ(count, 9);
    for (int i = 0; i < count; ++i) {
        EXPECT_STREQ(defs[i].column_name, expected[i].name);
        EXPECT_EQ(defs[i].zyl_type, expected[i].type) << expected[i].name;
        EXPECT_EQ(defs[i].decimal_digits, expected[i].digits) << expected[i].name;
        EXPECT_EQ(defs[i].nulls_allowed, expected[i].nulls) << expected[i].name;
        EXPECT_EQ(defs[i].row_id_type, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE);
    }
    EXPECT_EQ(defs[3].size, 40);
    EXPECT_EQ(defs[4].size, 12);
    // The definitions come as one block, so a single free releases them.
    std::free(defs);
    EXPECT_EQ(DB_table_describe(u(0), "zt20_u1.nothing", nullptr, &count, &defs),
              VX_TABLE_NOT_FOUND);
    EXPECT_EQ(DB_table_describe(u(0), "otherdb.zt20_u1.roads", nullptr, &count, &defs),
              VX_INVALID_DATABASE);
    // The counter of round trips to the server is compared before and after. An unchanged value
    // proves that the hostile name was refused before any statement was sent.
    const uint64_t before = pq_round_trips();
    EXPECT_EQ(DB_table_describe(u(0), "roads'; drop table x", nullptr, &count, &defs),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(pq_round_trips(), before);
}

TEST_F(TablesAndPrivileges, RegistrationMarksRowIdAndShapeColumns)
{
    REGISTRATION reg{};
    // The row-id column is named in the registration throughout; whether it counts is decided by
    // object_flags alone.
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "OBJECTID");
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    // Flags 1 and 2 together mark OBJECTID as the ZYL kind of row id, flag 1 alone as the USER
    // kind. Flag 4 leaves the row id unmarked but turns SHAPE into type 8, whose size is then 0
    // instead of the integer's 10. FID stays type 2 in each row.
    struct Case {
        int32_t flags;
        int32_t objectid, shape_type, fid_type;
    } cases[] = {{1 | 2, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL, 2, 2},
                 {1, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER, 2, 2},
                 {4, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE, 8, 2}};
    for (const auto& c : cases) {
        reg.object_flags = c.flags;
        ASSERT_EQ(DB_table_describe(u(0), "zt20_u1.roads", &reg, &count, &defs), 0)
            << u(0)->error.err_msg1;
        EXPECT_EQ(defs[0].row_id_type, c.objectid) << c.flags;
        EXPECT_EQ(defs[1].row_id_type, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE);
        EXPECT_EQ(defs[1].zyl_type, c.shape_type) << c.flags;
        EXPECT_EQ(defs[1].size, c.shape_type == 8 ? 0 : 10);
        /* FID is the spatial column of another table's layer */
        EXPECT_EQ(defs[2].zyl_type, c.fid_type) << c.flags;
        std::free(defs);
    }
}

TEST_F(TablesAndPrivileges, ListingHidesSystemTablesAndKeysPrivilegesOnOwnerAndTable)
{
    /* zyl_layers of another owner is hidden too: PostgreSQL folds the system's ZYL_ names to
     * zyl_, so the prefix is tested without case */
    EXPECT_EQ(listing(u(0), 2, "ZT20_U1"),
              (std::set<std::string>{"ZT20_U1.F12X", "ZT20_U1.RIVERS", "ZT20_U1.ROADS",
                                     "ZT20_U2.ROADS"}));
    /* u3 wants UPDATE: nothing of u1's until it is granted on zt20_u1.roads alone */
    EXPECT_EQ(listing(u(2), 4, "ZT20_U3"), std::set<std::string>{});
    // The grant covers just the roads table of schema zt20_u1. The table of the same name in
    // zt20_u2 must not appear, which would happen if privileges were matched by table name only.
    exec(look_.get(), "SET ROLE zt20_u1; GRANT UPDATE ON zt20_u1.roads TO zt20_u3; RESET ROLE");
    EXPECT_EQ(listing(u(2), 4, "ZT20_U3"), std::set<std::string>{"ZT20_U1.ROADS"});
    // Mask 6 is 2 + 4, SELECT and UPDATE, and a table needs both. At this point u3 has UPDATE on
    // roads but not SELECT, so the list is empty.
    EXPECT_EQ(listing(u(2), 6, "ZT20_U3"), std::set<std::string>{});
    /* through PUBLIC and through a role */
    exec(look_.get(), "SET ROLE zt20_u1; GRANT SELECT ON zt20_u1.rivers TO PUBLIC; RESET ROLE;"
                      "CREATE ROLE zt20_writers NOLOGIN; GRANT zt20_writers TO zt20_u3;"
                      "SET ROLE zt20_u1; GRANT UPDATE ON zt20_u1.rivers TO zt20_writers; "
                      "GRANT SELECT ON zt20_u1.roads TO zt20_u3; RESET ROLE");
    // Now both tables reach mask 6 by different routes: rivers has SELECT through PUBLIC and
    // UPDATE through zt20_writers, roads has both by direct grants.
    EXPECT_EQ(listing(u(2), 6, "ZT20_U3"),
              (std::set<std::string>{"ZT20_U1.RIVERS", "ZT20_U1.ROADS"}));
    /* the owner's own tables count 30 */
    EXPECT_EQ(listing(u(0), 30, "ZT20_U1").count("ZT20_U1.RIVERS"), 1u);
}

TEST_F(TablesAndPrivileges, CatalogueTablesOfTheAdminSchemaAreHidden)
{
    EXPECT_EQ(db_table_list_is_system_table(u(0), "ZT20_U1", "zyl_layers"), 1); /* admin */
    EXPECT_EQ(db_table_list_is_system_table(u(0), "ZYL", "ZYL_STATES"), 1);
    // The same name under an owner that is not the admin schema gives 0 here. That does not mean
    // such a table is listed: the mask 2 listing above leaves out the zyl_layers of zt20_u2.
    EXPECT_EQ(db_table_list_is_system_table(u(0), "ZT20_U2", "zyl_layers"), 0);
}

TEST_F(TablesAndPrivileges, RolesAreCachedPerDatabase)
{
    exec(look_.get(), "CREATE ROLE zt20_writers NOLOGIN; GRANT zt20_writers TO zt20_u3;"
                      "GRANT pg_write_all_data TO zt20_u3");
    // A new context is opened after the grants, because roles are read once per connection and
    // later changes would go unnoticed.
    dbtest::Context fresh = open_as(2);
    int32_t mask = -1, count = -1;
    const char* const* names = nullptr;
    ASSERT_EQ(db_user_get_roles(fresh.get(), fresh->current_database, &mask, &count, &names), 0);
    // 28 is 4 + 8 + 16, the write privileges without SELECT. It comes from pg_write_all_data;
    // membership in zt20_writers adds a name to the list but nothing to the mask.
    EXPECT_EQ(mask, 28);
    // The names are copied into a set and not freed: the array is handed out as const and belongs
    // to the cache.
    std::set<std::string> roles(names, names + count);
    EXPECT_EQ(roles.count("zt20_writers"), 1u);
    EXPECT_EQ(roles.count("pg_write_all_data"), 1u);
    exec(look_.get(), "REVOKE pg_write_all_data FROM zt20_u3");
    const uint64_t before = pq_round_trips();
    ASSERT_EQ(db_user_get_roles(fresh.get(), fresh->current_database, &mask, &count, &names), 0);
    // The second call must be answered without a round trip, although the role was revoked in
    // between.
    EXPECT_EQ(pq_round_trips(), before);
    EXPECT_EQ(mask, 28); /* changes during a connection are not seen */
    // Another database name gives an empty result with return value 0, not the cached roles of the
    // current one.
    ASSERT_EQ(db_user_get_roles(fresh.get(), "otherdb", &mask, &count, &names), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mask, 0);
    int32_t m = 0;
    // 30 is 2 + 4 + 8 + 16, so the owner role is the sum of the reader's 2 and the writer's 28.
    for (auto [role, expected] : {std::pair{"db_owner", 30}, {"db_datareader", 2},
                                  {"db_datawriter", 28}, {"public", 0}}) {
        db_role_privilege_mask(role, &m);
        EXPECT_EQ(m, expected) << role;
    }
}

TEST_F(TablesAndPrivileges, MasksOfOwnerUserAndGrantee)
{
    int32_t mask = -1;
    EXPECT_EQ(DB_table_get_permissions(u(0), "ZT20_U1", "nothing", &mask), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(DB_table_get_permissions(u(0), "ZT20_U1", "roads", &mask), 0);
    // The owner gets the full 2 + 4 + 8 + 16 without any grant having been made to it.
    EXPECT_EQ(mask, 30);
    /* a third user reads a second user's grants on the first user's table */
    EXPECT_EQ(DB_table_get_grantee_permissions(u(2), "zt20_u2", "zt20_u1.roads", &mask), 0)
        << u(2)->error.err_msg1;
    // This is the SELECT that SetUp granted to zt20_u2 as the owner. The context asking is u3,
    // which has no part in that grant.
    EXPECT_EQ(mask, 2);
    /* direct SELECT, UPDATE only through a role: the grantee form sees SELECT alone */
    exec(look_.get(), "CREATE ROLE zt20_writers NOLOGIN; GRANT zt20_writers TO zt20_u2;"
                      "SET ROLE zt20_u1; GRANT UPDATE ON zt20_u1.roads TO zt20_writers; "
                      "RESET ROLE");
    EXPECT_EQ(DB_table_get_grantee_permissions(u(2), "zt20_u2", "zt20_u1.roads", &mask), 0);
    EXPECT_EQ(mask, 2);
    // For the same user and table the two functions now differ: this one also counts what comes
    // through zt20_writers, 2 + 4 = 6, while the grantee form above stays at 2.
    EXPECT_EQ(DB_table_get_permissions(u(1), "ZT20_U2", "zt20_u1.roads", &mask), 0);
    EXPECT_EQ(mask, 6);
    EXPECT_EQ(DB_table_get_permissions(u(2), "ZT20_U3", "zt20_u1.roads", &mask), 0);
    EXPECT_EQ(mask, 0);
}

TEST_F(TablesAndPrivileges, GrantAndRevokeByMask)
{
    // The server's own answer is taken over look_, so the check does not depend on the functions
    // under test. The result is the text "t" or "f".
    auto holds = [&](const char* privilege) {
        return exec(look_.get(), std::string("SELECT has_table_privilege('zt20_u3', "
                                             "'zt20_u1.rivers', '") + privilege + "')");
    };
    // 0x16 is 2 + 4 + 16: SELECT, UPDATE and DELETE. The missing 8 is INSERT, which is why that
    // privilege must stay "f" below. The 1 after the mask asks for the grant option.
    ASSERT_EQ(DB_table_grant_access(u(0), "rivers", 0x16, 1, "zt20_u3"), 0)
        << u(0)->error.err_msg1;
    for (const char* p : {"SELECT WITH GRANT OPTION", "UPDATE WITH GRANT OPTION",
                          "DELETE WITH GRANT OPTION"})
        EXPECT_EQ(holds(p), "t") << p;
    EXPECT_EQ(holds("INSERT"), "f");
    ASSERT_EQ(DB_table_revoke_access(u(0), "rivers", 0x16, "zt20_u3"), 0) << u(0)->error.err_msg1;
    EXPECT_EQ(holds("SELECT"), "f");
    // From here to the comparison of the counter, every call must fail on its arguments alone: a
    // second statement, a quote, a qualified or overlong grantee, mask 1, which is no privilege,
    // and a foreign database.
    const uint64_t before = pq_round_trips();
    for (const char* grantee : {"zt20_u3; drop table zt20_u1.roads", "zt20'u3", "otherdb.zt20_u3",
                                "zt20_u3_45678901234567890123456789012345678901234567890123456789"})
        EXPECT_EQ(DB_table_grant_access(u(0), "rivers", 2, 0, grantee), VX_INVALID_IDENTIFIER)
            << grantee;
    EXPECT_EQ(DB_table_grant_access(u(0), "rivers", 1, 0, "zt20_u3"), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_table_grant_access(u(0), "otherdb.zt20_u1.rivers", 2, 0, "zt20_u3"),
              VX_INVALID_DATABASE);
    EXPECT_EQ(pq_round_trips(), before);
    // The name is well formed, so it passes the identifier check and fails with -9 because no such
    // role exists. The call stands after the counter comparison, which covers purely local
    // refusals.
    EXPECT_EQ(DB_table_grant_access(u(0), "rivers", 2, 0, "zt20_nobody"), -9);
}

}  // namespace
