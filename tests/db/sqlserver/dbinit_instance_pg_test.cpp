/*
 * tests/db/sqlserver/dbinit_instance_pg_test.cpp
 *    The instance "zyl" (admin schema zyl in the database of the settings) built from the
 *    table statements and the 75 procedure texts on the private cluster: created on an empty
 *    schema, checked, its procedures created again over themselves, and a creation that fails
 *    half-way inside its one transaction leaves nothing behind. The demo runs this suite and
 *    then lists what it made.
 */
#include "dbinit_pg_fixture.h"

namespace {

using namespace dbinit_test;

int objects_in(PGconn* c, const std::string& schema) {
    std::string names;
    for (const auto& obj : db_instance_objects())
        names += (names.empty() ? "lower('" : ",lower('") + obj.name + "')";
    return int_value(c, "SELECT count(DISTINCT p.proname) FROM pg_proc p JOIN pg_namespace n "
                        "ON n.oid = p.pronamespace WHERE n.nspname = '" + schema +
                            "' AND p.proname IN (" + names + ")");
}

TEST(InstanceCreation, CreatesTheDefaultInstanceAndChecksIt)
{
    PgConn c = connect();
    create_instance(c.get(), "zyl");
    EXPECT_EQ(objects_in(c.get(), "zyl"), 75);
    EXPECT_EQ(int_value(c.get(), "SELECT count(*) FROM pg_tables WHERE schemaname = 'zyl' AND "
                                 "tablename LIKE 'zyl\\_%'"),
              20);  // 12 system tables, 6 of the shared state, DBTUNE and the object ids
    EXPECT_EQ(value(c.get(), "SELECT * FROM zyl.zyl_procedure_release()"), "19");
    EXPECT_EQ(value(c.get(), "SELECT zyl.zyl_get_view_state()"), "0");
}

TEST(InstanceCreation, CreatingTheProceduresAgainReplacesThem)
{
    PgConn c = connect();
    /* the instance the creation test made, or one of its own when it runs alone */
    if (value(c.get(), "SELECT to_regclass('zyl.zyl_version') IS NULL") == "t")
        create_instance(c.get(), "zyl");
    for (const auto& obj : db_instance_objects())
        exec(c.get(), expand(obj.text, "zyl"));
    EXPECT_EQ(objects_in(c.get(), "zyl"), 75);
    EXPECT_EQ(int_value(c.get(), "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                                 "p.pronamespace WHERE n.nspname = 'zyl'"),
              77);  // the 75, the lineage trigger function and the id procedure
}

TEST(InstanceCreation, AFailureHalfWayLeavesNothingBehind)
{
    PgConn c = connect();
    exec(c.get(), "DROP SCHEMA IF EXISTS zylt_half CASCADE; CREATE SCHEMA zylt_half");
    exec(c.get(), "BEGIN");
    for (DbSystemTable t : creation_order()) {
        std::string ddl;
        ASSERT_EQ(db_system_table_ddl(t, "zylt_half", nullptr, &ddl), 0);
        exec(c.get(), ddl);
    }
    int made = 0;
    for (const auto& obj : db_instance_objects()) {
        if (obj.family == 13)
            break;
        exec(c.get(), expand(obj.text, "zylt_half"));
        ++made;
    }
    EXPECT_GT(made, 40);
    // The next creation fails: the transaction is rolled back as a whole.
    exec_fails(c.get(), "CREATE FUNCTION zylt_half.broken( RETURNS void");
    exec(c.get(), "ROLLBACK");
    EXPECT_EQ(objects_in(c.get(), "zylt_half"), 0);
    EXPECT_EQ(int_value(c.get(), "SELECT count(*) FROM pg_tables WHERE schemaname = 'zylt_half'"), 0);
}

}  // namespace
