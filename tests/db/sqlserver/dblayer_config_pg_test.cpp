/*
 * tests/db/sqlserver/dblayer_config_pg_test.cpp
 *    The DBTUNE table on the private cluster: an instance in a schema of its own holding the
 *    two DBTUNE procedures, a home directory of its own for the dbtune files.
 *
 *    Table:      creation with its view and grants; a new instance gets exactly the 148
 *                built-in rows; the system-table storage read from the table or the file.
 *    Files:      a complete fixture imports and exports back byte for byte; a failed import
 *                keeps the earlier rows; names that leave etc, and no ZYLHOME, touch nothing.
 *    Readers:    each keyword reader's clauses from the table, gaps from DEFAULTS.
 *    Storage:    a table made with a keyword's clauses has its tablespace and fill factors.
 *    Hostile:    clause values that could carry SQL are refused at import, at migration and
 *                before DDL.
 *    Migration:  earlier names converted in the table and committed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dblayer_config_migrate.h"
#include "db/sqlserver/dblayer_config_table.h"
#include "db_pg_support.h"

namespace {

using dbtest::exec;

// The schema is dropped with everything in it before and after each test, so nothing else may live
// under this name, and two runs on one cluster at the same time would remove each other's tables.
constexpr const char* kSchema = "zylt_dbtune";
const std::string kTable = std::string(kSchema) + ".zyl_dbtune";

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test works with two sessions: the functions under test run through ctx_, while db_ prepares
// and inspects the table from outside. Since db_ sees only what is committed, its counts also show
// whether a call committed or rolled back.
class DbtunePg : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to come before ZYLHOME is changed below, because the test's own home holds
        // nothing but an empty etc.
        ctx_ = dbtest::open_user();  // with the build's home: its code pages
        ASSERT_TRUE(ctx_);
        // mkdtemp writes the name it made into this buffer, so it must be an array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/dbtune_pg_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        ASSERT_EQ(mkdir((home_ + "/etc").c_str(), 0700), 0);
        // The text is copied because the setenv below may invalidate the pointer. had_home_ keeps
        // an unset variable apart from an empty one, so TearDown can restore either.
        const char* old = std::getenv("ZYLHOME");
        had_home_ = old != nullptr;
        saved_home_ = had_home_ ? old : "";
        setenv("ZYLHOME", home_.c_str(), 1);

        db_ = dbtest::direct();
        // Clears what a run that ended early may have left behind.
        exec(db_.get(), std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE; CREATE SCHEMA " +
                            kSchema);
        // PostgreSQL has no CREATE ROLE IF NOT EXISTS, hence the block. The role belongs to the
        // whole cluster, not to the schema, and stays after the test. The grants on the table and
        // its view need it.
        exec(db_.get(), "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" +
                            zyltest::instance_role() + "') THEN CREATE ROLE " +
                            zyltest::instance_role() + " NOLOGIN; END IF; END $$");
        // Only the two procedures that write DBTUNE are made here. The table is left out, so that
        // each test decides whether and how it comes into being.
        for (const auto& obj : db_instance_objects()) {
            if (obj.name == "ZYL_dbtune_def_insert" || obj.name == "ZYL_dbtune_def_truncate") {
                std::string sql;
                ASSERT_EQ(db_expand_instance_sql(obj.text, kSchema, &sql), 0);
                exec(db_.get(), sql);
            }
        }
        // From here on the functions called with ctx_ work in the test's schema.
        std::snprintf(ctx_->admin_schema, sizeof ctx_->admin_schema, "%s", kSchema);
    }

    void TearDown() override {
        // The product's session ends first: a lock it still held on the table would make the DROP
        // SCHEMA of the other session wait.
        ctx_.reset();
        exec(db_.get(), std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
        if (had_home_)
            setenv("ZYLHOME", saved_home_.c_str(), 1);
        else
            unsetenv("ZYLHOME");
        std::system(("rm -rf " + home_).c_str());
    }

    // The name is joined to the path unchecked, which lets a test put a file outside etc. The
    // temporary stream closes at the end of the statement, so the file is complete on return.
    void write_etc(const std::string& name, const std::string& text) {
        std::ofstream(home_ + "/etc/" + name, std::ios::binary) << text;
    }
    // The result is the number as text, as exec returns it. The condition is pasted into the
    // statement as it stands, so the caller does its own quoting.
    std::string count(const std::string& where = "") {
        return exec(db_.get(), "SELECT count(*) FROM " + kTable + (where.empty() ? "" : " WHERE " + where));
    }
    // A NULL value comes back as <null>, so that it can be told from an empty string. Quotes in
    // the keyword are doubled, which O'NEIL needs.
    std::string value(const std::string& keyword, const char* name) {
        std::string quoted;
        for (char c : keyword)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return exec(db_.get(), "SELECT coalesce(config_string, '<null>') FROM " + kTable +
                                   " WHERE keyword = '" + quoted + "' AND parameter_name = '" +
                                   name + "'");
    }
    // A table with the fixture's rows, imported.
    void import_fixture() {
        // Imports read from the etc directory under ZYLHOME, so the fixture is copied there first.
        write_etc("roundtrip.zyl", read_file(std::string(ZYL_TEST_DATA_DIR) + "/dbtune/roundtrip.zyl"));
        DB_DBTUNE_ROW row{};
        ASSERT_EQ(DB_instance_import_dbtune(ctx_.get(), "roundtrip.zyl", &row), 0)
            << ctx_->error.err_msg1;
    }

    // The session of the functions under test.
    dbtest::Context ctx_;
    // The second, direct session that sets up and checks.
    dbtest::PgConn db_;
    std::string home_, saved_home_;
    bool had_home_ = false;
};

TEST_F(DbtunePg, NewInstanceGetsExactlyTheBuiltInRows)
{
    EXPECT_EQ(DB_instance_dbtune_table_exists(ctx_.get()), -37);
    ASSERT_EQ(DB_instance_dbtune_table_create(ctx_.get(), "dbtune.zyl", nullptr), 0)
        << ctx_->error.err_msg1;
    EXPECT_EQ(DB_instance_dbtune_table_exists(ctx_.get()), 0);
    DB_DBTUNE_ROW row{};
    // No dbtune.zyl was written to the test's etc, so the load reports -287. The built-in rows are
    // there all the same.
    EXPECT_EQ(DB_instance_load_dbtune_table(ctx_.get(), "dbtune.zyl", &row, 0), -287);
    EXPECT_EQ(count(), "148");  // committed: seen from another session
    EXPECT_EQ(exec(db_.get(), "SELECT string_agg(keyword || '=' || n, ',' ORDER BY keyword) FROM "
                              "(SELECT keyword, count(*) AS n FROM " + kTable + " GROUP BY keyword) k"),
              "DATA_DICTIONARY=13,DEFAULTS=49,LOGFILE_DEFAULTS=15,NETWORK_DEFAULTS=35,"
              "NETWORK_DEFAULTS::DESC=18,NETWORK_DEFAULTS::NETWORK=18");
    // DEFAULTS and NETWORK_DEFAULTS have four of these at 1 each, the two NETWORK_DEFAULTS::
    // keywords three each, LOGFILE_DEFAULTS one: 8 + 6 + 1 = 15.
    EXPECT_EQ(count("parameter_name IN ('B_CLUSTER_SHAPE', 'S_CLUSTER_ALL', 'A_CLUSTER_SHAPE', "
                    "'D_CLUSTER_DELETED_AT', 'B_CLUSTER_ROWID', 'A_CLUSTER_ROWID', "
                    "'LD_CLUSTER_ROWID') AND config_string = '1'"), "15");
    EXPECT_EQ(value("LOGFILE_DEFAULTS", "LF_INDEX_ID"), "WITH (fillfactor=75)");
    EXPECT_EQ(value("DEFAULTS", "S_INDEX_ALL"), "WITH (fillfactor = 75)");
    // the view, and the instance role's rights on both
    EXPECT_EQ(exec(db_.get(), std::string("SELECT count(*) FROM ") + kSchema + ".dbtune"), "148");
    const std::string role = zyltest::instance_role();
    // The rights are asked from the catalog, because the role may have no login to try them with.
    EXPECT_EQ(exec(db_.get(), "SELECT has_table_privilege('" + role + "', '" + kTable +
                                  "', 'SELECT') AND has_table_privilege('" + role + "', '" +
                                  std::string(kSchema) + ".dbtune', 'SELECT')"),
              "t");
    // No storage was passed at creation, so the key's index has the fill factor of 75 that it gets
    // by default.
    EXPECT_EQ(exec(db_.get(), "SELECT reloptions::text FROM pg_class WHERE oid = '" +
                              std::string(kSchema) + ".dbtune_pk'::regclass"), "{fillfactor=75}");
}

TEST_F(DbtunePg, MissingViewIsMadeByTheExistenceTest)
{
    ASSERT_EQ(DB_instance_dbtune_table_create(ctx_.get(), nullptr, nullptr), 0);
    exec(db_.get(), std::string("DROP VIEW ") + kSchema + ".dbtune");
    // The existence test does more than look: with the table there and the view gone, it makes the
    // view again and still returns 0.
    EXPECT_EQ(DB_instance_dbtune_table_exists(ctx_.get()), 0);
    EXPECT_EQ(exec(db_.get(), "SELECT count(*) FROM pg_views WHERE schemaname = '" +
                              std::string(kSchema) + "' AND viewname = 'dbtune'"), "1");
    // a second creation of the table fails on the table, not on the view
    EXPECT_NE(DB_instance_dbtune_table_create(ctx_.get(), nullptr, nullptr), 0);
}

TEST_F(DbtunePg, FixtureImportsAndExportsByteForByte)
{
    import_fixture();
    EXPECT_EQ(value("WIDE_ROWS", "B_STORAGE"), "WITH (toast_tuple_target = 4096, fillfactor = 70)");
    ASSERT_EQ(DB_instance_export_dbtune(ctx_.get(), "exported.zyl"), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(read_file(home_ + "/etc/exported.zyl"),
              read_file(std::string(ZYL_TEST_DATA_DIR) + "/dbtune/roundtrip.zyl"));
    // and once more through the table: import what was exported
    DB_DBTUNE_ROW row{};
    // The exported rows are the ones already in the table. Importing them again succeeds only
    // because an import empties the table first; otherwise the first row would break the key.
    ASSERT_EQ(DB_instance_import_dbtune(ctx_.get(), "exported.zyl", &row), 0);
    ASSERT_EQ(DB_instance_export_dbtune(ctx_.get(), "again.zyl"), 0);
    EXPECT_EQ(read_file(home_ + "/etc/again.zyl"), read_file(home_ + "/etc/exported.zyl"));
}

TEST_F(DbtunePg, FailedImportKeepsTheEarlierRows)
{
    import_fixture();
    const std::string before = count();
    // The file's first row is fine and the second has the same key, so the import fails when it
    // has already removed the old rows and begun to write new ones.
    write_etc("dup.zyl", "##K\nB_INDEX_USER \"WITH (fillfactor = 80)\"\n"
                         "B_INDEX_USER \"WITH (fillfactor = 90)\"\nEND\n");
    DB_DBTUNE_ROW row{};
    EXPECT_NE(DB_instance_import_dbtune(ctx_.get(), "dup.zyl", &row), 0);
    // 2627 is SQL Server's number for a violated key, which callers see although the server here
    // is PostgreSQL.
    EXPECT_EQ(DB_instance_get_xerr(ctx_.get()).ext_error, 2627);  // the key dbtune_pk
    EXPECT_STREQ(row.keyword, "K");
    EXPECT_STREQ(row.parameter_name, "B_INDEX_USER");
    // The row reported is the one that could not be stored, with 90, and not the one with 80
    // before it.
    EXPECT_STREQ(row.config_string, "WITH (fillfactor = 90)");
    EXPECT_EQ(count(), before);
    // The count alone could match by chance. A value from the fixture shows that the old rows
    // themselves came back.
    EXPECT_EQ(value("WIDE_ROWS", "F_TEXT_IN_ROW"), "1024");
}

TEST_F(DbtunePg, HostileValuesAreRefusedAtImportAndBeforeDdl)
{
    import_fixture();
    const std::string before = count();
    for (const char* hostile : {"TABLESPACE pg_default; DROP TABLE zylt_dbtune.zyl_dbtune",
                                "WITH (fillfactor = 70) TABLESPACE x --",
                                "ON [fg]) ; SELECT pg_sleep(1) --"}) {
        // The name and block are in order, so the value is the only thing that can cause the
        // refusal.
        write_etc("evil.zyl", std::string("##EVIL\nB_STORAGE \"") + hostile + "\"\nEND\n");
        DB_DBTUNE_ROW row{};
        EXPECT_EQ(DB_instance_import_dbtune(ctx_.get(), "evil.zyl", &row), -66) << hostile;
        EXPECT_STREQ(row.parameter_name, "B_STORAGE");
        EXPECT_EQ(count(), before);
    }
    // A row written straight into the table reaches no statement: the builders refuse it.
    exec(db_.get(), "SELECT " + std::string(kSchema) + ".zyl_dbtune_def_insert('EVIL', 'B_STORAGE', "
                    "'TABLESPACE t; DROP TABLE x')");
    auto cfg = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    // Reading succeeds with the bad value in it: the reader does not judge clauses, so whoever
    // puts one into a statement has to go through db_storage_clause_build. The lower-case name
    // finds the keyword EVIL.
    ASSERT_EQ(db_read_layer_config_keyword(ctx_.get(), cfg.get(), "evil"), 0);
    EXPECT_GE(cfg->score, 100);
    std::string clause;
    EXPECT_EQ(db_storage_clause_build(cfg->b_storage, DB_CLAUSE_TABLE, &clause), -66);
    // A refused clause leaves the output empty, with no part of the value in it.
    EXPECT_EQ(clause, "");
    DB_SYSTEM_TABLE_STORAGE storage{};
    // A score of 100 stands for one row found, as if a keyword had supplied this storage.
    storage.score = 100;
    std::strcpy(storage.b_index_user, "WITH (fillfactor = 75)) ; DROP TABLE x; --");
    // The old table has to go, or the creation could fail because it exists and not because of the
    // clause.
    exec(db_.get(), "DROP TABLE " + kTable + " CASCADE");
    EXPECT_EQ(DB_instance_dbtune_table_create(ctx_.get(), nullptr, &storage), -66);
    EXPECT_EQ(exec(db_.get(), "SELECT count(*) FROM pg_tables WHERE schemaname = '" +
                              std::string(kSchema) + "'"), "0");
}

TEST_F(DbtunePg, FileNamesCannotLeaveTheEtcDirectory)
{
    import_fixture();
    const std::string before = count();
    // A valid file really is put beside etc. With no file there, the refusal would prove nothing
    // about the name.
    write_etc("../outside.zyl", "##K\nB_STORAGE \"\"\nEND\n");
    DB_DBTUNE_ROW row{};
    EXPECT_EQ(DB_instance_import_dbtune(ctx_.get(), "../outside.zyl", &row), -287);
    EXPECT_EQ(count(), before);  // emptied and refilled in one transaction, rolled back
    // A way up, an absolute path, the parent directory itself and an empty name. An export answers
    // with -156, while the import above gives -287, the code it also has for a file that is not
    // found.
    for (const char* name : {"../exported.zyl", "/tmp/exported.zyl", "..", ""})
        EXPECT_EQ(DB_instance_export_dbtune(ctx_.get(), name), -156) << name;
    // access returns nonzero when the file is not there, so no export was written one level up.
    EXPECT_NE(access((home_ + "/exported.zyl").c_str(), F_OK), 0);
}

TEST_F(DbtunePg, WithoutHomeNothingIsTouched)
{
    import_fixture();
    const std::string before = count();
    // TearDown puts the variable back, so later tests are not affected.
    unsetenv("ZYLHOME");
    DB_DBTUNE_ROW row{};
    EXPECT_EQ(DB_instance_export_dbtune(ctx_.get(), "x.zyl"), -287);
    EXPECT_EQ(DB_instance_load_dbtune_table(ctx_.get(), "roundtrip.zyl", &row, 1), -287);
    // An import empties the table before it fills it, so the unchanged count below shows that a
    // missing home leaves the old rows in place.
    EXPECT_EQ(DB_instance_import_dbtune(ctx_.get(), "roundtrip.zyl", &row), -287);
    EXPECT_EQ(count(), before);
}

TEST_F(DbtunePg, KeywordReadersTakeTheTableRows)
{
    import_fixture();
    auto cfg = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    ASSERT_EQ(db_read_layer_config_keyword(ctx_.get(), cfg.get(), "wide_rows"), 0);
    // A row of the keyword itself counts 100 and a row from DEFAULTS 1: 8 x 100 + 49 = 849. A
    // score under 100 therefore means that the keyword has no row of its own.
    EXPECT_EQ(cfg->score, 849);  // 8 rows of its own, 49 of DEFAULTS
    EXPECT_STREQ(cfg->b_storage, "WITH (toast_tuple_target = 4096, fillfactor = 70)");
    EXPECT_STREQ(cfg->f_storage, "WITH (fillfactor = 90)");            // from DEFAULTS
    EXPECT_STREQ(cfg->s_index_all, "WITH (fillfactor = 80, deduplicate_items = on)");
    EXPECT_EQ(cfg->num_default_cursors, 40);
    EXPECT_EQ(cfg->f_cluster_fid, 0);
    // In each pair one flag is 1 and the other 0, as the business table and the S table can each
    // have only one clustered index.
    EXPECT_EQ(cfg->b_cluster_user, 1);
    EXPECT_EQ(cfg->b_cluster_shape, 0);
    EXPECT_EQ(cfg->s_cluster_sp_fid, 1);
    EXPECT_EQ(cfg->s_cluster_all, 0);
    EXPECT_EQ(cfg->f_text_in_row, 1024);
    EXPECT_EQ(cfg->b_text_in_row, 512);

    // DEF is the beginning of DEFAULTS and must not match it. The return code is 0 even for an
    // unknown keyword, so a caller has to look at the score.
    ASSERT_EQ(db_read_layer_config_keyword(ctx_.get(), cfg.get(), "DEF"), 0);
    EXPECT_LT(cfg->score, 100);  // no keyword of that name
    // The quote in the name must reach the query as data; if it ended a literal, the call would
    // fail instead of finding nothing.
    ASSERT_EQ(db_read_layer_config_keyword(ctx_.get(), cfg.get(), "O'NEIL"), 0);
    EXPECT_LT(cfg->score, 100);

    auto log = std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
    ASSERT_EQ(db_read_logfile_config_keyword(ctx_.get(), log.get(), "LOGFILE_BOB"), 0);
    EXPECT_GE(log->score, 400);
    EXPECT_STREQ(log->ld_storage, "WITH (autovacuum_enabled = false)");
    EXPECT_STREQ(log->ld_index_all, "WITH (fillfactor = 50)");
    EXPECT_STREQ(log->lf_index_id, "WITH (fillfactor=75)");             // from LOGFILE_DEFAULTS
    EXPECT_EQ(log->lf_cluster_name, 1);
    EXPECT_EQ(log->lf_cluster_id, 0);

    auto ras = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
    // The raster reader differs from the two above: an unknown keyword is an error of its own, not
    // a low score.
    EXPECT_EQ(db_read_raster_config_keyword(ctx_.get(), ras.get(), "NOT_THERE"), -313);
    ASSERT_EQ(db_read_raster_config_keyword(ctx_.get(), ras.get(), "DEFAULTS"), 0);
    EXPECT_STREQ(ras->blk_index_composite, "WITH (fillfactor = 75)");
    EXPECT_EQ(ras->blk_cluster_composite, 1);

    DB_SYSTEM_TABLE_STORAGE sys{};
    // There is no dbtune.zyl in the test's etc, so these values can only come from the table.
    ASSERT_EQ(DB_read_system_tab_storage_config(ctx_.get(), "DATA_DICTIONARY", "dbtune.zyl", &sys), 0);
    EXPECT_GE(sys.score, 100);
    EXPECT_STREQ(sys.b_storage, "WITH (fillfactor = 95)");
    EXPECT_STREQ(sys.versions_index, "WITH (fillfactor = 70)");
}

TEST_F(DbtunePg, SystemStorageComesFromTheFileBeforeTheTableExists)
{
    write_etc("dbtune.zyl", "##DATA_DICTIONARY\nB_STORAGE \"ON [PRIMARY]\"\n"
                            "B_INDEX_USER \"WITH FILLFACTOR = 85\"\nEND\n");
    DB_SYSTEM_TABLE_STORAGE sys{};
    ASSERT_EQ(DB_read_system_tab_storage_config(ctx_.get(), "DATA_DICTIONARY", "dbtune.zyl", &sys), 0);
    // Two rows from the file at 100 each. The states_index below is filled from the built-in
    // values and adds nothing to the score.
    EXPECT_EQ(sys.score, 200);
    EXPECT_STREQ(sys.b_storage, "");                       // the default filegroup: no clause
    EXPECT_STREQ(sys.b_index_user, "WITH (fillfactor = 85)");
    EXPECT_STREQ(sys.states_index, "WITH (fillfactor = 75)");
    // The same structure is passed again while it still holds the earlier result. A failed read
    // has to reset the score, or old values would pass for found ones.
    EXPECT_EQ(DB_read_system_tab_storage_config(ctx_.get(), "DATA_DICTIONARY", "none.zyl", &sys), -287);
    EXPECT_EQ(sys.score, 0);
}

// A tablespace of the test (CREATE TABLESPACE needs the cluster's administrator).
class DbtuneTablespace : public DbtunePg {
protected:
    // A tablespace belongs to the cluster and not to the schema, so it needs its own setup and
    // removal around that of the base class.
    void SetUp() override {
        DbtunePg::SetUp();
        const char* dir = std::getenv("ZYLPG_DIR");
        const char* env = std::getenv("ZYL_PGTEST_ENV");
        ASSERT_TRUE(dir != nullptr && env != nullptr) << "the cluster's settings are missing";
        space_dir_ = std::string(dir) + "/ts_dbtune";
        // PostgreSQL wants the location to be an existing empty directory owned by the server's
        // account. The owner of the data directory tells which account that is.
        struct stat data {};
        ASSERT_EQ(stat((std::string(dir) + "/data").c_str(), &data), 0);
        // A leftover tablespace is dropped before its directory is removed, since the server still
        // refers to the files in it.
        admin_sql("DROP TABLESPACE IF EXISTS zylt_dbtune_ts");
        std::system(("rm -rf " + space_dir_).c_str());
        ASSERT_EQ(mkdir(space_dir_.c_str(), 0700), 0);
        ASSERT_EQ(chown(space_dir_.c_str(), data.st_uid, data.st_gid), 0);
        // The tests connect as an ordinary user, who needs CREATE on the tablespace to place
        // tables and indexes there.
        ASSERT_EQ(admin_sql("CREATE TABLESPACE zylt_dbtune_ts LOCATION '" + space_dir_ +
                            "'; GRANT CREATE ON TABLESPACE zylt_dbtune_ts TO " +
                            zyltest::pg_settings().user), 0);
    }
    void TearDown() override {
        // PostgreSQL refuses to drop a tablespace that still holds objects, so the schema goes
        // first, ahead of the base class dropping it again.
        exec(db_.get(), std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
        if (!space_dir_.empty()) { /* else SetUp found no cluster settings: nothing was made */
            admin_sql("DROP TABLESPACE IF EXISTS zylt_dbtune_ts");
            std::system(("rm -rf " + space_dir_).c_str());
        }
        DbtunePg::TearDown();
    }
    // Sends the statements to the pgtest script, which reads them from its standard input. The
    // result is the script's exit status, 0 for success, or -1 when it could not be started.
    int admin_sql(const std::string& sql) {
        const char* env = std::getenv("ZYL_PGTEST_ENV");
        if (env == nullptr)
            return -1;
        const std::string script = std::string(ZYL_TEST_DATA_DIR) + "/../../scripts/pgtest";
        FILE* p = popen((script + " sql " + env).c_str(), "w");
        if (p == nullptr)
            return -1;
        std::fputs(("SET client_min_messages = warning; " + sql).c_str(), p);
        // pclose waits for the script to end, so the next step finds the change made.
        return pclose(p);
    }
    // Tablespace and options of a relation of the schema.
    std::string storage_of(const std::string& relation) {
        // reltablespace is 0 for a relation in the database's default tablespace, which joins to
        // nothing and shows as a dash. So do missing options: a table with a tablespace and no
        // fill factor gives "zylt_dbtune_ts -".
        return exec(db_.get(), "SELECT coalesce(t.spcname, '-') || ' ' || coalesce(c.reloptions::text, "
                               "'-') FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                               "LEFT JOIN pg_tablespace t ON t.oid = c.reltablespace WHERE n.nspname = '" +
                               std::string(kSchema) + "' AND c.relname = '" + relation + "'");
    }
    // Stays empty until SetUp has found the cluster's settings; TearDown goes by that.
    std::string space_dir_;
};

TEST_F(DbtuneTablespace, TableMadeWithAKeywordsClausesHasItsStorage)
{
    // Three different fill factors, 70, 60 and 80, so that a clause that lands on the wrong
    // relation shows. The third is in the SQL Server spelling and has to be converted on the way
    // in.
    write_etc("space.zyl",
              "##SPACED\nB_STORAGE \"WITH (fillfactor = 70) TABLESPACE zylt_dbtune_ts\"\n"
              "B_INDEX_USER \"WITH (fillfactor = 60) TABLESPACE zylt_dbtune_ts\"\n"
              "B_INDEX_ROWID \"WITH FILLFACTOR = 80 ON zylt_dbtune_ts\"\nEND\n");
    DB_DBTUNE_ROW row{};
    ASSERT_EQ(DB_instance_import_dbtune(ctx_.get(), "space.zyl", &row), -0) << ctx_->error.err_msg1;
    EXPECT_EQ(value("SPACED", "B_INDEX_ROWID"), "WITH (fillfactor = 80) TABLESPACE zylt_dbtune_ts");

    auto cfg = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    ASSERT_EQ(db_read_layer_config_keyword(ctx_.get(), cfg.get(), "SPACED"), 0);
    ASSERT_GE(cfg->score, 100);
    std::string table, key, index;
    // The place decides the form: PostgreSQL wants USING INDEX before the TABLESPACE of a
    // constraint, but not in CREATE TABLE or CREATE INDEX. The stored value is the same for all
    // three.
    ASSERT_EQ(db_storage_clause_build(cfg->b_storage, DB_CLAUSE_TABLE, &table), 0);
    ASSERT_EQ(db_storage_clause_build(cfg->b_index_user, DB_CLAUSE_CONSTRAINT, &key), 0);
    ASSERT_EQ(db_storage_clause_build(cfg->b_index_rowid, DB_CLAUSE_INDEX, &index), 0);
    const std::string t = std::string(kSchema) + ".spaced";
    // The key's clause belongs inside the parentheses, right after PRIMARY KEY (id), and the
    // table's clause after them.
    exec(db_.get(), "CREATE TABLE " + t + " (id integer, name varchar(10), CONSTRAINT spaced_pk "
                    "PRIMARY KEY (id) " + key + ") " + table);
    exec(db_.get(), "CREATE INDEX spaced_ix ON " + t + " (name) " + index);
    EXPECT_EQ(storage_of("spaced"), "zylt_dbtune_ts {fillfactor=70}");
    EXPECT_EQ(storage_of("spaced_pk"), "zylt_dbtune_ts {fillfactor=60}");
    EXPECT_EQ(storage_of("spaced_ix"), "zylt_dbtune_ts {fillfactor=80}");

    // The DBTUNE table itself takes the DATA_DICTIONARY storage it is created with.
    DB_SYSTEM_TABLE_STORAGE sys{};
    sys.score = 100;
    std::strcpy(sys.b_storage, "TABLESPACE zylt_dbtune_ts");
    std::strcpy(sys.b_index_user, "WITH (fillfactor = 50) TABLESPACE zylt_dbtune_ts");
    exec(db_.get(), "DROP TABLE " + kTable + " CASCADE");
    ASSERT_EQ(DB_instance_dbtune_table_create(ctx_.get(), nullptr, &sys), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(storage_of("zyl_dbtune"), "zylt_dbtune_ts -");
    EXPECT_EQ(storage_of("dbtune_pk"), "zylt_dbtune_ts {fillfactor=50}");
    // and so do the system tables
    std::string ddl;
    // One DATA_DICTIONARY setting serves several relations: b_storage places the table, while
    // b_index_user applies to its primary key and its unique key alike.
    ASSERT_EQ(db_system_table_ddl(DB_SYSTAB_LOCATORS, kSchema, &sys, &ddl), 0);
    exec(db_.get(), ddl);
    EXPECT_EQ(storage_of("zyl_locators"), "zylt_dbtune_ts -");
    EXPECT_EQ(storage_of("zyllocators_pk"), "zylt_dbtune_ts {fillfactor=50}");
    EXPECT_EQ(storage_of("zyllocators_uk"), "zylt_dbtune_ts {fillfactor=50}");
}

TEST_F(DbtunePg, MigrationConvertsEarlierNamesAndCommits)
{
    ASSERT_EQ(DB_instance_dbtune_table_create(ctx_.get(), nullptr, nullptr), 0);
    DB_DBTUNE_ROW row{};
    // With no rows the migration does not add the built-in keywords either. It does so below, once
    // the table holds something.
    EXPECT_EQ(DB_dbtune_table_migrate(ctx_.get(), &row), 0);  // empty: nothing at all
    EXPECT_EQ(count(), "0");
    // The rows cover a clause, a cluster flag with several successors, a NULL value, an oldest
    // name that has to stay, and an old name in a built-in keyword.
    exec(db_.get(), "INSERT INTO " + kTable + " VALUES ('O''NEIL', 'S_INDEX_1', 'WITH FILLFACTOR = 60'),"
                    " ('O''NEIL', 'LD_IX2_CLUSTER', '1'), ('O''NEIL', 'F_INDEX_1', NULL),"
                    " ('O''NEIL', 'A_STORE', 'fg'), ('DEFAULTS', 'D_IX1_CLUSTER', '1')");
    ASSERT_EQ(DB_dbtune_table_migrate(ctx_.get(), &row), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(value("O'NEIL", "S_INDEX_ALL"), "WITH (fillfactor = 60)");
    EXPECT_EQ(value("O'NEIL", "LF_CLUSTER_NAME"), "0");
    EXPECT_EQ(value("O'NEIL", "LD_CLUSTER_ROWID"), "1");
    EXPECT_EQ(value("O'NEIL", "A_STORE"), "fg");
    // None of the old names is left, and the NULL in F_INDEX_1 has not produced an F_INDEX_FID for
    // the keyword.
    EXPECT_EQ(count("parameter_name IN ('S_INDEX_1', 'LD_IX2_CLUSTER', 'F_INDEX_1', "
                    "'D_IX1_CLUSTER') OR (keyword = 'O''NEIL' AND parameter_name = 'F_INDEX_FID')"),
              "0");
    EXPECT_EQ(value("DEFAULTS", "D_CLUSTER_ALL"), "1");
    // The built-in value would be 1. The converted D_IX1_CLUSTER has already made D_CLUSTER_ALL
    // the clustered index, so this candidate is filled in as 0.
    EXPECT_EQ(value("DEFAULTS", "D_CLUSTER_DELETED_AT"), "0");  // its table has its clustered index
    EXPECT_EQ(count("keyword = 'DEFAULTS'"), "49");
    EXPECT_EQ(count("keyword = 'DATA_DICTIONARY'"), "13");

    // A hostile old value stops the migration; nothing of it is committed.
    exec(db_.get(), "INSERT INTO " + kTable + " VALUES ('K', 'F_INDEX_1', 'TABLESPACE t; DROP TABLE x')");
    const std::string before = count();
    EXPECT_EQ(DB_dbtune_table_migrate(ctx_.get(), &row), -66);
    // The row is reported under the successor's name, because the value is checked when the new
    // row is about to be written.
    EXPECT_STREQ(row.parameter_name, "F_INDEX_FID");
    EXPECT_EQ(count(), before);
    // The old row is still in place with its value, so the removal of old names was undone
    // together with the rest.
    EXPECT_EQ(value("K", "F_INDEX_1"), "TABLESPACE t; DROP TABLE x");
}

}  // namespace
