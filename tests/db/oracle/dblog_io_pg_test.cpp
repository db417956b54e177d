/*
 * tests/db/oracle/dblog_io_pg_test.cpp
 *    The second library's logfile objects at a server's start: the current user's tables,
 *    indexes and sequence with their DBTUNE clauses, the grants to another user, and the
 *    session tag of DB_log_init / DB_log_end; on an instance installed as the setup installs
 *    it (its DBTUNE table from the home's dbtune file).
 *
 *    objects:  nothing gives -37; the creation makes every object with the PUBLIC grants and
 *              the clauses of LOGFILE_DEFAULTS and LOGFILE_<user>; a second creation and the
 *              check of a fresh session (sequence never used) succeed; a first data index of
 *              one column and a missing second one are repaired by the check; a login that
 *              cannot create in its schema gets -288 and keeps what there was
 *    grants:   SELECT on the three objects and the way into the schema for the grantee, taken
 *              back by the revoke; -44 for a user who is neither owner nor administrator; -66
 *              for an owner that is no plain name
 *    tag:      DB_log_init takes a tag as an advisory lock, another connection takes another,
 *              DB_log_end gives it up; both are idempotent
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "db/oracle/dbinit.h"
#include "db/oracle/dblog_io.h"
#include "db/oracle/dbtrans_io.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "vx_codes.h"

namespace {

constexpr char kAdmin[] = "zylt_oralog";
const char* const kUser = "zylt_oralog_user";

class OraLogTables : public oratest::InstalledInstanceSuite<kAdmin> {
  protected:
    void SetUp() override
    {
        schema_ = oratest::exec(look(), "SELECT lower(current_user)");
        drop_objects();
        oratest::exec(look(), "CREATE SCHEMA IF NOT EXISTS " + schema_);
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        ctx_.reset();
        drop_objects();
    }
    void drop_objects()
    {
        oratest::exec(look(), "DROP TABLE IF EXISTS " + schema_ + ".zyl_logfiles, " + schema_ +
                                  ".zyl_logfile_data; DROP SEQUENCE IF EXISTS " + schema_ +
                                  ".zyl_logfile_lid_gen; DELETE FROM " + kAdmin +
                                  ".dbtune WHERE keyword LIKE 'LOGFILE\\_Z%'");
    }
    std::string value(const std::string& sql) { return oratest::exec(look(), sql); }
    /* The columns of an index of the user's schema ("" when there is none). */
    std::string index_columns(const char* index)
    {
        return value(
            "SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM pg_index i JOIN "
            "pg_class c ON c.oid = i.indexrelid JOIN pg_namespace s ON s.oid = "
            "c.relnamespace CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY k(col, n) JOIN "
            "pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.col WHERE "
            "s.nspname = '" +
            schema_ + "' AND c.relname = '" + index + "'");
    }
    std::string options(const char* relation)
    {
        return value("SELECT coalesce(array_to_string(reloptions, ','), '') FROM pg_class c JOIN "
                     "pg_namespace s ON s.oid = c.relnamespace WHERE s.nspname = '" +
                     schema_ + "' AND c.relname = '" + relation + "'");
    }
    /* Whether PUBLIC (grantee 0) or the role has SELECT granted on the relation itself. */
    bool granted(const char* relation, const std::string& role)
    {
        const std::string grantee = role == "PUBLIC" ? "0" : "'" + role + "'::regrole::oid";
        return value("SELECT count(*) FROM pg_class c JOIN pg_namespace s ON s.oid = "
                     "c.relnamespace, aclexplode(c.relacl) a WHERE s.nspname = '" +
                     schema_ + "' AND c.relname = '" + relation + "' AND a.grantee = " + grantee +
                     " AND a.privilege_type = 'SELECT'") == "1";
    }
    PGconn* look() { return look_.get(); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    std::string schema_;
    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
};

TEST_F(OraLogTables, CreationMakesEveryObjectWithItsGrantsAndClauses)
{
    EXPECT_EQ(DB_log_system_tables_exist(ctx()), VX_TABLE_NOT_FOUND);
    const std::string keyword = "LOGFILE_" + oratest::upper(schema_);
    value(std::string("INSERT INTO ") + kAdmin + ".dbtune VALUES ('" + keyword +
          "', 'LD_STORAGE', 'WITH (fillfactor = 60)'), ('" + keyword +
          "', 'LD_INDEX_DATA_ID', 'WITH (fillfactor = 80)'), ('" + keyword +
          "', 'LF_INDEXES', 'WITH (fillfactor = 90)')");
    ASSERT_EQ(DB_log_system_tables_create(ctx()), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(index_columns("zyl_logfile_data_idx1"), "logfile_data_id,zyl_row_id");
    EXPECT_EQ(index_columns("zyl_logfile_data_idx2"), "zyl_row_id");
    EXPECT_EQ(index_columns("zyl_logfiles_pk"), "logfile_id");
    EXPECT_EQ(index_columns("zyl_logfiles_uk"), "logfile_name");
    EXPECT_EQ(index_columns("zyl_logfiles_uk2"), "logfile_data_id");
    /* the user's keyword, and LOGFILE_DEFAULTS where it has no row of its own */
    EXPECT_EQ(options("zyl_logfile_data"), "fillfactor=60");
    EXPECT_EQ(options("zyl_logfile_data_idx1"), "fillfactor=80");
    for (const char* constraint : {"zyl_logfiles_pk", "zyl_logfiles_uk", "zyl_logfiles_uk2"})
        EXPECT_EQ(options(constraint), "fillfactor=90") << constraint;
    const std::string rowid_default =
        value(std::string("SELECT coalesce(max(config_string), '') FROM ") + kAdmin +
              ".dbtune WHERE keyword = 'LOGFILE_DEFAULTS' AND parameter_name = 'LD_INDEX_ROWID'");
    std::string rowid_options = rowid_default;
    rowid_options.erase(std::remove(rowid_options.begin(), rowid_options.end(), ' '),
                        rowid_options.end());
    EXPECT_EQ("WITH(" + options("zyl_logfile_data_idx2") + ")",
              rowid_options.empty() ? "WITH()" : rowid_options)
        << rowid_default;
    for (const char* r : {"zyl_logfiles", "zyl_logfile_data", "zyl_logfile_lid_gen"})
        EXPECT_TRUE(granted(r, "PUBLIC")) << r;
    /* a second creation over the complete set, and the check of a session that never drew
     * from the sequence */
    EXPECT_EQ(DB_log_system_tables_create(ctx()), 0) << ctx()->error.err_msg1;
    ctx_.reset();
    ctx_ = oratest::open_instance(kAdmin);
    EXPECT_EQ(DB_log_system_tables_exist(ctx()), 0) << ctx()->error.err_msg1;
}

TEST_F(OraLogTables, CheckRepairsTheDataIndexes)
{
    ASSERT_EQ(DB_log_system_tables_create(ctx()), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    value("DROP INDEX " + schema_ + ".zyl_logfile_data_idx1; DROP INDEX " + schema_ +
          ".zyl_logfile_data_idx2; CREATE INDEX zyl_logfile_data_idx1 ON " + schema_ +
          ".zyl_logfile_data (zyl_row_id)");
    EXPECT_EQ(DB_log_system_tables_exist(ctx()), 0) << ctx()->error.err_msg1;
    /* the check leaves no lock behind that would hold another server's check */
    value("SET lock_timeout = '5s'; ANALYZE " + schema_ +
          ".zyl_logfile_data; CREATE INDEX "
          "zyl_probe ON " +
          schema_ + ".zyl_logfile_data (zyl_row_id); DROP INDEX " + schema_ +
          ".zyl_probe; RESET lock_timeout");
    EXPECT_EQ(index_columns("zyl_logfile_data_idx1"), "logfile_data_id,zyl_row_id");
    EXPECT_EQ(index_columns("zyl_logfile_data_idx2"), "zyl_row_id");
    /* a missing table or sequence: -37 */
    value("DROP SEQUENCE " + schema_ + ".zyl_logfile_lid_gen");
    EXPECT_EQ(DB_log_system_tables_exist(ctx()), VX_TABLE_NOT_FOUND);
    db_rollback(ctx());
    value("DROP TABLE " + schema_ + ".zyl_logfile_data");
    EXPECT_EQ(DB_log_system_tables_exist(ctx()), VX_TABLE_NOT_FOUND);
}

TEST_F(OraLogTables, LoginWithoutCreateInItsSchemaGetsMinus288)
{
    oratest::SecondLogin user = oratest::second_login(look(), kUser);
    /* its schema belongs to the test role now: the login may use it but not create in it */
    oratest::exec(user.conn.get(), std::string("DROP SCHEMA ") + kUser);
    value(std::string("CREATE SCHEMA ") + kUser + "; GRANT USAGE ON SCHEMA " + kUser + " TO " +
          kUser + "; GRANT USAGE ON SCHEMA " + kAdmin + " TO " + kUser + "; GRANT SELECT ON " +
          kAdmin + ".dbtune TO " + kUser);
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = kAdmin;
    oratest::Opened o = oratest::open_as(kUser, user.password, cb);
    ASSERT_EQ(o.code, 0) << DB_instance_get_xerr(o.ctx.get()).err_msg1;
    EXPECT_EQ(DB_log_system_tables_exist(o.ctx.get()), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(DB_log_system_tables_create(o.ctx.get()), VX_LOGFILE_TABLES_NOT_CREATED);
    EXPECT_EQ(value(std::string("SELECT count(*) FROM pg_class c JOIN pg_namespace s ON s.oid = "
                                "c.relnamespace WHERE s.nspname = '") +
                    kUser + "'"),
              "0");
    o.ctx.reset();
    value(std::string("DROP SCHEMA ") + kUser + " CASCADE");
}

TEST_F(OraLogTables, GrantsReachTheGranteeAndRevokeTakesThemBack)
{
    ASSERT_EQ(DB_log_system_tables_create(ctx()), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    oratest::SecondLogin user = oratest::second_login(look(), kUser);
    ASSERT_EQ(DB_log_grant_access(ctx(), oratest::upper(schema_).c_str(), kUser), 0)
        << ctx()->error.err_msg1 << " " << ctx()->error.err_msg2;
    ASSERT_EQ(db_commit(ctx()), 0);
    for (const char* r : {"zyl_logfiles", "zyl_logfile_data", "zyl_logfile_lid_gen"})
        EXPECT_TRUE(granted(r, kUser)) << r;
    EXPECT_EQ(oratest::exec(user.conn.get(), "SELECT count(*) FROM " + schema_ + ".zyl_logfiles"),
              "0");
    ASSERT_EQ(DB_log_revoke_access(ctx(), schema_.c_str(), kUser), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    for (const char* r : {"zyl_logfiles", "zyl_logfile_data", "zyl_logfile_lid_gen"})
        EXPECT_FALSE(granted(r, kUser)) << r;
    EXPECT_TRUE(granted("zyl_logfiles", "PUBLIC"));

    EXPECT_EQ(DB_log_grant_access(ctx(), "bad;name", kUser), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_log_grant_access(ctx(), "", kUser), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_log_grant_access(ctx(), nullptr, kUser), VX_INVALID_POINTER);
    /* the second login owns none of these and is no administrator */
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = kAdmin;
    oratest::Opened o = oratest::open_as(kUser, user.password, cb);
    ASSERT_EQ(o.code, 0) << DB_instance_get_xerr(o.ctx.get()).err_msg1;
    EXPECT_EQ(DB_log_grant_access(o.ctx.get(), schema_.c_str(), kUser), VX_NO_LOGFILE_ACCESS);
    EXPECT_EQ(DB_log_revoke_access(o.ctx.get(), schema_.c_str(), "PUBLIC"), VX_NO_LOGFILE_ACCESS);
    EXPECT_TRUE(granted("zyl_logfiles", "PUBLIC"));
}

TEST_F(OraLogTables, SessionTagIsAnAdvisoryLockWhileLoggingRuns)
{
    auto held = [&](int32_t tag) {
        return value("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND classid = "
                     "90107 AND objid = " +
                     std::to_string(tag) + " AND objsubid = 2 AND granted");
    };
    EXPECT_EQ(db_log_session_tag(ctx()), 0);
    ASSERT_EQ(DB_log_init(ctx()), 0) << ctx()->error.err_msg1;
    const int32_t tag = db_log_session_tag(ctx());
    EXPECT_GT(tag, 0);
    EXPECT_LT(tag, 100000000);
    EXPECT_EQ(held(tag), "1");
    ASSERT_EQ(DB_log_init(ctx()), 0);
    EXPECT_EQ(db_log_session_tag(ctx()), tag);
    /* a second connection of the same process passes the tag the first holds */
    oratest::Context other = oratest::open_instance(kAdmin);
    ASSERT_EQ(DB_log_init(other.get()), 0);
    EXPECT_NE(db_log_session_tag(other.get()), tag);
    EXPECT_EQ(held(db_log_session_tag(other.get())), "1");
    EXPECT_EQ(DB_log_end(ctx()), 0);
    EXPECT_EQ(held(tag), "0");
    EXPECT_EQ(db_log_session_tag(ctx()), 0);
    EXPECT_EQ(DB_log_end(ctx()), 0);
    EXPECT_EQ(DB_log_end(nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(DB_log_init(nullptr), VX_INVALID_POINTER);
}

} // namespace
