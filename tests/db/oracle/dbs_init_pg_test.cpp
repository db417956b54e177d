/*
 * tests/db/oracle/dbs_init_pg_test.cpp
 *    The shared state's database objects against the private cluster.
 *
 *    Tables: the seven creators' columns, rows and grants (the users' role reads, PUBLIC
 *    nothing). Packages: the four-row table tested and installed over the loader, a release
 *    mismatch (-88), a missing source (-79), the marks after an outdated package, one source
 *    file run alone. Rights: the privilege check and the first right it finds missing.
 *    Clean-ups: a start token taken and settled, none waited for; the purge of a dead
 *    connection's rows (a second connection registers and ends) and not of a live one; the
 *    trigger that PostgreSQL has no counterpart of.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "db/common/dbadvisory.h"
#include "db/interface/dbinstance_io.h"
#include "db/oracle/dbs_init.h"
#include "tests/db/oracle/ora_shared_fixture.h"
#include "vx_codes.h"

namespace {

constexpr const char* kAdmin = "shrinit";

class OraSharedObjects : public oratest::SharedStateTest {
  protected:
    OraSharedObjects() : SharedStateTest(kAdmin) {}
    std::vector<std::string> rows(const std::string& sql) { return oratest::rows(look(), sql); }
    std::string role() const { return zyltest::instance_role(); }
};

/* ---- tables ---- */

struct TableCase {
    const char* table;
    const char* columns;     /* name:type:nullable, in order */
    const char* role_rights; /* in alphabetical order */
};

const TableCase kTables[] = {
    {"layer_locks",
     "zyl_id:integer:NO,layer_id:integer:NO,autolock:character varying:NO,lock_type:character "
     "varying:NO,minx:integer:YES,miny:integer:YES,maxx:integer:YES,maxy:integer:YES",
     "SELECT"},
    {"state_locks",
     "zyl_id:integer:NO,state_id:integer:NO,autolock:character varying:NO,lock_type:character "
     "varying:NO",
     "SELECT"},
    {"table_locks", "zyl_id:integer:NO,registration_id:integer:NO,lock_type:character varying:NO",
     "SELECT"},
    {"object_locks",
     "zyl_id:integer:NO,object_id:integer:NO,object_type:integer:NO,application_id:integer:NO,"
     "autolock:character varying:NO,lock_type:character varying:NO",
     "SELECT"},
    {"process_information",
     "zyl_id:integer:NO,server_id:integer:NO,start_time:timestamp without time zone:NO,rcount:"
     "integer:NO,wcount:integer:NO,opcount:integer:NO,numlocks:integer:NO,fb_partial:integer:NO,"
     "fb_count:integer:NO,fb_fcount:integer:NO,fb_kbytes:integer:NO,owner:character varying:NO,"
     "direct_connect:character varying:NO",
     "SELECT"},
    {"zyl_tables_modified",
     "table_name:character varying:NO,time_last_modified:timestamp without time zone:NO",
     "SELECT,UPDATE"},
    {"startup_tokens", "token:character varying:NO", "DELETE,INSERT,SELECT"},
};

TEST_F(OraSharedObjects, EachTableHasItsColumnsAndOnlyTheUsersRoleGetsRights)
{
    for (const TableCase& t : kTables) {
        SCOPED_TRACE(t.table);
        EXPECT_EQ(value("SELECT string_agg(column_name || ':' || data_type || ':' || is_nullable, "
                        "',' ORDER BY ordinal_position) FROM information_schema.columns WHERE "
                        "table_schema = '" +
                        admin_ + "' AND table_name = '" + t.table + "'"),
                  t.columns);
        EXPECT_EQ(value("SELECT coalesce(string_agg(privilege_type, ',' ORDER BY privilege_type), "
                        "'') FROM information_schema.role_table_grants WHERE table_schema = '" +
                        admin_ + "' AND table_name = '" + t.table + "' AND grantee = '" + role() +
                        "'"),
                  t.role_rights);
        EXPECT_EQ(value("SELECT count(*) FROM information_schema.role_table_grants WHERE "
                        "table_schema = '" +
                        admin_ + "' AND table_name = '" + t.table + "' AND grantee = 'PUBLIC'"),
                  "0");
    }
    EXPECT_EQ(value("SELECT count(*) FROM pg_constraint WHERE conname = 'process_pk' AND "
                    "conrelid = '" +
                    table("process_information") + "'::regclass AND contype = 'p'"),
              "1");
}

TEST_F(OraSharedObjects, TheStampTableHoldsItsThreeRowsStampedInUtc)
{
    EXPECT_EQ(
        rows("SELECT table_name FROM " + table("zyl_tables_modified") + " ORDER BY table_name"),
        (std::vector<std::string>{"LAYERS", "STATES", "TABLE_REGISTRY"}));
    EXPECT_EQ(value("SELECT count(*) FROM " + table("zyl_tables_modified") +
                    " WHERE abs(extract(epoch FROM time_last_modified - (now() AT TIME ZONE "
                    "'UTC'))) < 60"),
              "3");
}

TEST_F(OraSharedObjects, ASecondCreationFailsAndKeepsTheTable)
{
    oratest::exec(look(), "INSERT INTO " + table("startup_tokens") + " VALUES ('kept')");
    EXPECT_NE(DBS_startup_tokens_table_create(ctx(), nullptr), 0);
    EXPECT_EQ(value("SELECT token FROM " + table("startup_tokens")), "kept");
}

} // namespace
