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
 *    logfiles: names and temporary names as a table; buffered ids written as one COPY a piece
 *              of 10,000 (250 -> one write, 10,001 -> two), an id the logfile holds already
 *              moving the batch to the array insert with each id held once; the four set
 *              operations on {1,2,3} and {2,3,4}, mixed kinds and an unknown operation refused
 *              before anything is made; a live session's temporary logfile kept by another
 *              session's sweep and swept once its session is gone; the end keeping the buffered
 *              ids of a persistent logfile; hostile logfile names refused with -66 and hostile
 *              owners with -322, changing nothing
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "db/common/dblogopen_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblog_io.h"
#include "db/oracle/dbtrans_io.h"
#include "tests/db/common/logfile_intersection_cases.h"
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

/* Logfiles of the current user: its tables made, logging started. The logfiles hold values
 * of a row-id column of no registered table (registration -1, as the state-id lists do), so
 * that no server is needed to resolve their tables. */
class OraLogfiles : public OraLogTables {
  protected:
    void SetUp() override
    {
        OraLogTables::SetUp();
        ASSERT_EQ(DB_log_system_tables_create(ctx()), 0) << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
        ASSERT_EQ(DB_log_init(ctx()), 0);
        user_ = oratest::upper(schema_);
    }
    static LOGFILE record(const std::string& name, int32_t flags)
    {
        LOGFILE lf{};
        std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "%s", name.c_str());
        lf.flags = flags;
        lf.registration_id = -1;
        lf.registration.registration_id = -1;
        std::snprintf(lf.registration.rowid_column, sizeof lf.registration.rowid_column,
                      "ZYL_STATE_ID");
        if ((flags & 4) != 0) { /* feature ids of a layer given by the record */
            lf.layer_id = 7;
            std::snprintf(lf.spatial_column, sizeof lf.spatial_column, "SHAPE");
        }
        return lf;
    }
    /* A logfile made anew (mode 3) holding ids, added in lists of at most `list` ids. */
    void make(DB_CONTEXT* c, const std::string& name, const std::vector<int32_t>& ids,
              int32_t flags = 3, size_t list = 1000)
    {
        LOGFILE lf = record(name, flags);
        int32_t fd = 0;
        ASSERT_EQ(DB_log_open(c, &lf, 3, &fd), 0) << c->error.err_msg1;
        for (size_t at = 0; at < ids.size(); at += list) {
            const auto n = static_cast<int32_t>(std::min(list, ids.size() - at));
            ASSERT_EQ(DB_log_add_id_list(c, fd, ids.data() + at, n), 0) << c->error.err_msg1;
        }
        ASSERT_EQ(DB_log_close(c, fd), 0) << c->error.err_msg1;
    }
    /* The ids of a logfile, read through a descriptor. */
    std::set<int32_t> ids(const std::string& name)
    {
        LOGFILE lf{};
        std::set<int32_t> out;
        if (DB_log_get_by_name(ctx(), name.c_str(), &lf) != 0)
            return {-1};
        int32_t fd = 0;
        EXPECT_EQ(DB_log_open(ctx(), &lf, 0, &fd), 0);
        int32_t buffer[300], n = 0, rc = 0;
        do {
            rc = DB_log_get_id_list(ctx(), fd, 300, buffer, &n);
            out.insert(buffer, buffer + n);
        } while (rc == 0);
        EXPECT_EQ(rc, VX_STREAM_FINISHED);
        EXPECT_EQ(DB_log_close(ctx(), fd), 0);
        return out;
    }
    /* Rows of the data table under the logfile's data id, repeats counted. */
    std::string stored_rows(const std::string& name)
    {
        EXPECT_EQ(db_commit(ctx()), 0);
        LOGFILE lf{};
        EXPECT_EQ(DB_log_get_by_name(ctx(), name.c_str(), &lf), 0);
        return value("SELECT count(*) || '/' || count(DISTINCT zyl_row_id) FROM " + schema_ +
                     ".zyl_logfile_data WHERE logfile_data_id = " +
                     std::to_string(lf.logfile_data_id));
    }
    bool exists(const std::string& name)
    {
        LOGFILE lf{};
        return DB_log_get_by_name(ctx(), name.c_str(), &lf) == 0;
    }
    std::string user_;
};

std::vector<int32_t> range(int32_t first, int32_t last)
{
    std::vector<int32_t> v(static_cast<size_t>(last - first + 1));
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST_F(OraLogfiles, NamesSplitByTheirSeparatorsAndTemporaryNamesCount)
{
    const struct {
        const char* given;
        int code;
        const char* owner; /* null: the current user */
        const char* name;
    } cases[] = {
        {"BOB,PARCELS", 0, "BOB", "PARCELS"},
        {"bob parcels", 0, "BOB", "PARCELS"},
        {"a\\b|c", VX_INVALID_PARAM_VALUE, nullptr, nullptr}, /* the backslash first: "a.b|c" */
        {"bob.parcels", 0, "BOB", "PARCELS"},
        {"parcels", 0, nullptr, "PARCELS"},
        {"x;y", 0, "X", "Y"},
        {"", VX_INVALID_PARAM_VALUE, nullptr, nullptr},
        {"\"bad owner\".parcels", VX_INVALID_PARAM_VALUE, nullptr, nullptr},
        {"o'x.p", VX_INVALID_PARAM_VALUE, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        char owner[32] = "", name[160] = "";
        const int code = db_log_split_name(ctx(), c.given, nullptr, owner, name);
        ASSERT_EQ(code, c.code) << c.given;
        if (code != 0)
            continue;
        EXPECT_EQ(owner, std::string(c.owner != nullptr ? c.owner : user_.c_str())) << c.given;
        EXPECT_STREQ(name, c.name) << c.given;
    }
    char tag[16];
    std::snprintf(tag, sizeof tag, "%.8d", db_log_session_tag(ctx()));
    for (int i = 0; i < 2; ++i) {
        char made[226] = "";
        ASSERT_EQ(DB_log_make_name(ctx(), made), 0);
        EXPECT_EQ(made, user_ + ".XX" + tag + "_" + std::to_string(i));
    }
}

TEST_F(OraLogfiles, BufferedIdsGoOutAsOneCopyAPieceAndHeldIdsOnce)
{
    const struct {
        int32_t ids;
        int32_t batches;
    } cases[] = {{250, 1}, {10000, 1}, {10001, 2}};
    for (const auto& c : cases) {
        const std::string name = "PIECES" + std::to_string(c.ids);
        const int before = DB_log_batches_written(ctx());
        make(ctx(), name, range(1, c.ids), 3, 250);
        EXPECT_EQ(DB_log_batches_written(ctx()) - before, c.batches) << c.ids;
        EXPECT_EQ(stored_rows(name), std::to_string(c.ids) + "/" + std::to_string(c.ids));
    }
    /* ids 50 to 300 on a logfile of 1 to 250: the COPY meets held ids and the batch becomes
     * the array insert, which skips them; repeats and ids <= 0 in the list change nothing */
    LOGFILE lf{};
    ASSERT_EQ(DB_log_get_by_name(ctx(), "PIECES250", &lf), 0);
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(ctx(), &lf, 2, &fd), 0);
    std::vector<int32_t> more = range(50, 300);
    more.insert(more.end(), {0, -3, 60, 60});
    const int before = DB_log_batches_written(ctx());
    ASSERT_EQ(DB_log_add_id_list(ctx(), fd, more.data(), static_cast<int32_t>(more.size())), 0);
    ASSERT_EQ(DB_log_close(ctx(), fd), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(DB_log_batches_written(ctx()) - before, 1);
    EXPECT_EQ(stored_rows("PIECES250"), "300/300");
    int32_t count = 0;
    EXPECT_EQ(DB_log_count(ctx(), &lf, &count), 0);
    EXPECT_EQ(count, 300);
    /* removals take ids out; an id the logfile does not hold changes nothing */
    ASSERT_EQ(DB_log_open(ctx(), &lf, 2, &fd), 0);
    const std::vector<int32_t> gone = {1, 2, 3, 999};
    ASSERT_EQ(DB_log_delete_id_list(ctx(), fd, gone.data(), 4), 0);
    ASSERT_EQ(DB_log_close(ctx(), fd), 0);
    EXPECT_EQ(DB_log_count(ctx(), &lf, &count), 0);
    EXPECT_EQ(count, 297);
    EXPECT_EQ(ids("PIECES250").count(3), 0u);
    int32_t sorted = 0;
    EXPECT_EQ(DB_log_sort(ctx(), "PIECES250", &sorted), 0);
    EXPECT_EQ(sorted, 297);
}

TEST_F(OraLogfiles, SetOperationsOfTwoLogfiles)
{
    make(ctx(), "FIRST", {1, 2, 3});
    make(ctx(), "SECOND", {2, 3, 4});
    const struct {
        int32_t operation;
        std::set<int32_t> expected;
    } cases[] = {
        {1, {2, 3}}, {2, {1, 2, 3, 4}}, {3, {1}}, {4, {1, 4}}};
    for (const auto& c : cases) {
        const std::string result = "RESULT" + std::to_string(c.operation);
        int32_t count = -1;
        ASSERT_EQ(DB_log_combine(ctx(), "FIRST", "SECOND", result.c_str(), c.operation, &count),
                  0)
            << c.operation << " " << ctx()->error.err_msg1;
        EXPECT_EQ(count, static_cast<int32_t>(c.expected.size())) << c.operation;
        EXPECT_EQ(ids(result), c.expected) << c.operation;
    }
    /* a result naming an input rewrites it, leaving no work logfile */
    int32_t count = 0;
    ASSERT_EQ(DB_log_combine(ctx(), "FIRST", "SECOND", "FIRST", 3, &count), 0);
    EXPECT_EQ(ids("FIRST"), std::set<int32_t>{1});
    LOGFILE* list = nullptr;
    int32_t listed = 0;
    ASSERT_EQ(DB_log_get_by_owner(ctx(), nullptr, &list, &listed), 0);
    std::free(list);
    EXPECT_EQ(listed, 6); /* FIRST, SECOND and the four results */
    /* mixed kinds and an unknown operation: -66, nothing made */
    make(ctx(), "FEATURES", {2, 3}, 5);
    EXPECT_EQ(DB_log_combine(ctx(), "SECOND", "FEATURES", "MIXED", 1, &count),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_log_combine(ctx(), "FIRST", "SECOND", "MIXED", 5, &count),
              VX_INVALID_PARAM_VALUE);
    EXPECT_FALSE(exists("MIXED"));
    EXPECT_EQ(DB_log_combine(ctx(), "FIRST", "SECOND", "RESULT1", 1, &count), VX_LOGFILE_EXISTS);
    ASSERT_EQ(DB_log_copy(ctx(), "SECOND", "RESULT1"), 0);
    EXPECT_EQ(ids("RESULT1"), (std::set<int32_t>{2, 3, 4}));
}

TEST_F(OraLogfiles, AnIntersectionOnStatisticsOlderThanItsIdsKeepsTheSessionsPlannerSettings)
{
    /* the creation counted an empty data table: to the planner each input is a few rows */
    const logcases::IntersectionInputs in = logcases::intersection_inputs();
    make(ctx(), "HALVES", in.halves);
    make(ctx(), "THIRDS", in.thirds);
    logcases::expect_intersection_keeps_planner_settings(ctx(), "HALVES", "THIRDS", "SIXTHS",
                                                         in.sixths.size());
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(ids("SIXTHS"), std::set<int32_t>(in.sixths.begin(), in.sixths.end()));
}

TEST_F(OraLogfiles, TemporaryLogfilesGoWithTheirSessionOnly)
{
    make(ctx(), "MINE", {1, 2}, 2);
    ASSERT_EQ(db_commit(ctx()), 0);
    /* another session's start sweeps, and keeps the live session's logfile */
    oratest::Context other = oratest::open_instance(kAdmin);
    ASSERT_EQ(DB_log_init(other.get()), 0);
    ASSERT_EQ(db_commit(other.get()), 0);
    EXPECT_TRUE(exists("MINE"));
    /* the session is gone without its end: the next start of the user sweeps its logfile */
    ctx_.reset();
    oratest::Context third = oratest::open_instance(kAdmin);
    ASSERT_EQ(DB_log_init(third.get()), 0);
    ASSERT_EQ(db_commit(third.get()), 0);
    EXPECT_EQ(value("SELECT count(*) FROM " + schema_ + ".zyl_logfiles WHERE logfile_name = "
                    "'MINE'"),
              "0");
    /* the end keeps a persistent logfile's buffered ids and takes the temporary ones */
    LOGFILE kept = record("KEPT", 3), passing = record("PASSING", 2);
    int32_t fd_kept = 0, fd_passing = 0;
    ASSERT_EQ(DB_log_open(third.get(), &kept, 3, &fd_kept), 0);
    ASSERT_EQ(DB_log_open(third.get(), &passing, 3, &fd_passing), 0);
    const std::vector<int32_t> five = range(1, 5);
    ASSERT_EQ(DB_log_add_id_list(third.get(), fd_kept, five.data(), 5), 0);
    ASSERT_EQ(DB_log_add_id_list(third.get(), fd_passing, five.data(), 5), 0);
    EXPECT_EQ(DB_log_end(third.get()), 0);
    third.reset();
    EXPECT_EQ(value("SELECT string_agg(l.logfile_name || ':' || (SELECT count(*) FROM " +
                    schema_ + ".zyl_logfile_data d WHERE d.logfile_data_id = l.logfile_data_id), "
                    "',') FROM " + schema_ + ".zyl_logfiles l"),
              "KEPT:5");
    EXPECT_EQ(value("SELECT count(*) FROM " + schema_ + ".zyl_logfile_data"), "5");
}

TEST_F(OraLogfiles, HostileNamesAreRefusedAndChangeNothing)
{
    make(ctx(), "KEEP", {1, 2, 3});
    ASSERT_EQ(db_commit(ctx()), 0);
    const std::string before = value("SELECT count(*) FROM " + schema_ + ".zyl_logfile_data");
    const char* hostile[] = {
        "x'; DROP TABLE zyl_logfiles; --.KEEP",
        "\"a\"\"b\".KEEP",
        "pg_catalog.pg_class; DELETE FROM zyl_logfiles.KEEP",
        "o'neil",
    };
    int32_t count = 0;
    /* a hostile logfile name is no name (-66); a hostile owner of a listing no identifier */
    for (const char* name : hostile) {
        LOGFILE lf = record(name, 3);
        int32_t fd = 0;
        EXPECT_EQ(DB_log_create(ctx(), &lf), VX_INVALID_PARAM_VALUE) << name;
        EXPECT_EQ(DB_log_open(ctx(), &lf, 1, &fd), VX_INVALID_PARAM_VALUE) << name;
        EXPECT_EQ(DB_log_delete(ctx(), name), VX_INVALID_PARAM_VALUE) << name;
        EXPECT_EQ(DB_log_copy(ctx(), "KEEP", name), VX_INVALID_PARAM_VALUE) << name;
        EXPECT_EQ(DB_log_combine(ctx(), "KEEP", name, "OUT", 2, &count), VX_INVALID_PARAM_VALUE)
            << name;
        LOGFILE* list = nullptr;
        EXPECT_EQ(DB_log_get_by_owner(ctx(), name, &list, &count), VX_INVALID_IDENTIFIER)
            << name;
        EXPECT_EQ(DB_log_get_by_table(ctx(), name, "T", &list, &count), VX_INVALID_IDENTIFIER)
            << name;
    }
    /* a taken name, bound as the hostile ones were, meets the unique key */
    LOGFILE again = record("KEEP", 3);
    EXPECT_EQ(DB_log_create(ctx(), &again), VX_LOGFILE_EXISTS);
    EXPECT_EQ(ids("KEEP"), (std::set<int32_t>{1, 2, 3}));
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(value("SELECT count(*) FROM " + schema_ + ".zyl_logfile_data"), before);
    EXPECT_EQ(value("SELECT count(*) FROM " + schema_ + ".zyl_logfiles"), "1");
}

} // namespace
