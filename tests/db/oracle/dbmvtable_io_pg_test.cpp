/*
 * tests/db/oracle/dbmvtable_io_pg_test.cpp
 *    Versioning of registered tables in the second library against the private cluster, on an
 *    instance in the admin schema "mvtab" installed as the setup program installs it, with a
 *    business table of the test role's own schema.
 *
 *    on and off: the adds and deletes tables with their columns (types, NOT NULL, defaults),
 *                keys and indexes, the business indexes copied and the row-id index not, the
 *                CHECK constraints equal to the source's (a check that only looks like a NOT
 *                NULL among them); the modified mark written once; off leaves no delta table
 *                and no mark
 *    failures:   a failure injected at each step of the creation leaves no delta table and no
 *                index; -195 and -322 are answered before anything is made
 *    layers:     a layer's triggers rest while it is versioned, its adds table gets the shape
 *                index; the adds table of a layer of geometry objects gets the layer's
 *                geometry metadata entry, gone again when the table is plain; a normalized
 *                (-166) and a load-only (-299) layer are refused before anything is made
 *    rasters:    a table with a raster column: its triggers rest while it is versioned; off
 *                deletes the rasters (with their bands and blocks) that only adds rows held
 *    the view:   plain SQL through the multiversioned view in a version's state: an update of an
 *                earlier state's row and of the current state's, an insert with a new row id,
 *                deletes of both kinds, the DEFAULT version unchanged; a row another user has
 *                locked and a version that is not there are refused; a failed trigger leaves
 *                no view
 *    stream inserts in a state: the rows go to the adds table under the state (their defaults
 *                and checks the table's); a state of a table that is not multiversioned -178
 *    registered-table changes: an index and its adds copy (named by 28 characters and "_a"),
 *                dropped together; a column on the table, its adds table and its view, in one
 *                transaction; grants and revokes reaching the versioning tables; emptying them
 *    compress:   compress mode makes the missing lineage index and analyzes the lineages
 *                table, keeps one already there, and holds a step's set statements for its
 *                commit until it is off again
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbpq.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtable_priv.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "db/oracle/dbmvtable_io.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbs_init.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "tests/db/oracle/ora_raster_fixture.h"
#include "vx_codes.h"

namespace {

constexpr const char* kAdmin = "mvtab";
constexpr int32_t kId = 81; /* names of its own: other suites share the schema */

std::string user()
{
    return zyltest::pg_settings().user;
}

REGISTRATION registration(const std::string& table)
{
    REGISTRATION r{};
    std::memcpy(r.tag, "ReG", 4);
    r.registration_id = kId;
    std::snprintf(r.owner, sizeof r.owner, "%s", oratest::upper(user()).c_str());
    std::snprintf(r.table_name, sizeof r.table_name, "%s", table.c_str());
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
    r.object_flags = DB_REG_SYSTEM_ROWID;
    r.minimum_id = 1;
    return r;
}

/* The step a test fails, and its code. */
std::string g_failing_step;
int fail_at(const char* step)
{
    return g_failing_step == step ? VX_DBMS_ERROR : 0;
}

class OraMvTable : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        oratest::create_instance(kAdmin);
        oratest::PgConn c = oratest::direct();
        oratest::exec(c.get(), "CREATE SCHEMA IF NOT EXISTS " + user());
    }
    static void TearDownTestSuite()
    {
        oratest::PgConn c = oratest::direct();
        oratest::exec(c.get(), "DROP TABLE IF EXISTS " + t("mvt") + ", " + t("a81") + ", " +
                                   t("d81") + ", " + t("e81") + ", " + t("l81") + " CASCADE; "
                                   "DROP SEQUENCE IF EXISTS " + t("r81"));
        oratest::drop_schema(c.get(), kAdmin);
    }

    void SetUp() override
    {
        exec("SET client_min_messages = warning; DROP TABLE IF EXISTS " + t("mvt") + ", " +
             t("a81") + ", " + t("d81") + ", " + t("e81") + ", " + t("l81") +
             " CASCADE; DROP SEQUENCE IF EXISTS " + t("r81") + "; DELETE FROM " + kAdmin +
             ".mvtables_modified; RESET zyl.context");
        /* a row-id index, a plain index of two columns, a default, checks of every kind */
        exec("CREATE TABLE " + t("mvt") +
             " (objectid integer NOT NULL, name varchar(20) DEFAULT 'none' NOT NULL, "
             "val integer CHECK (val > 0), note varchar(10), amount numeric(12,2) DEFAULT 1.5, "
             "CHECK (name IS NOT NULL OR note IS NOT NULL), CHECK (\"note\" IS NOT NULL)); "
             "CREATE UNIQUE INDEX mvt_rowid ON " + t("mvt") + " (objectid); "
             "CREATE INDEX mvt_val_note ON " + t("mvt") + " (val, note)");
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        db_mvtable_set_step_hook(nullptr);
        g_failing_step.clear();
        unsetenv("ZYLEQUIVS");
    }

    static std::string t(const std::string& name) { return user() + "." + name; }
    std::string exec(const std::string& sql) { return oratest::exec(look_.get(), sql); }
    std::vector<std::string> rows(const std::string& sql)
    {
        return oratest::rows(look_.get(), sql);
    }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    /* "name type notnull default" of each column of a table, in order. */
    std::vector<std::string> columns_of(const std::string& table)
    {
        return rows("SELECT a.attname || ' ' || format_type(a.atttypid, a.atttypmod) || ' ' || "
                    "a.attnotnull || ' ' || coalesce(pg_get_expr(d.adbin, d.adrelid), '-') "
                    "FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND "
                    "d.adnum = a.attnum WHERE a.attrelid = '" + t(table) +
                    "'::regclass AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum");
    }
    /* "index: definition" of each index of a table, by name. */
    std::vector<std::string> indexes_of(const std::string& table)
    {
        return rows("SELECT i.relname || ': ' || regexp_replace(pg_get_indexdef(i.oid), "
                    "'^.* USING ', '') FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
                    "WHERE x.indrelid = '" + t(table) + "'::regclass ORDER BY i.relname");
    }
    std::vector<std::string> checks_of(const std::string& table)
    {
        return rows("SELECT pg_get_expr(conbin, conrelid) FROM pg_constraint WHERE conrelid = '" +
                    t(table) + "'::regclass AND contype = 'c' ORDER BY 1");
    }
    /* The delta tables and indexes of registration 81 that exist, by name. */
    std::string delta_objects()
    {
        return exec("SELECT coalesce(string_agg(relname, ',' ORDER BY relname), '') FROM "
                    "pg_class WHERE relnamespace = '" + user() + "'::regnamespace AND "
                    "(relname LIKE 'a81%' OR relname LIKE 'd81%' OR relname LIKE 'e81%' OR "
                    "relname LIKE 'mvt%\\_a')");
    }

    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
};

TEST_F(OraMvTable, VersioningOnMakesTheDeltaTablesWithTheirCopiesAndOffLeavesNone)
{
    const REGISTRATION reg = registration("MVT");
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 1), 0) << ctx()->error.err_msg1;

    /* the business columns with their types, NOT NULL and defaults, then the state */
    std::vector<std::string> expected = columns_of("mvt");
    expected.push_back("zyl_state_id integer true -");
    EXPECT_EQ(columns_of("a81"), expected);
    EXPECT_EQ(columns_of("d81"),
              (std::vector<std::string>{"zyl_state_id integer true -",
                                        "zyl_deletes_row_id integer true -",
                                        "deleted_at integer true -"}));
    /* the row-id index stands for the business one; the other business index is copied; no
     * index repeats the leading columns of a key */
    EXPECT_EQ(indexes_of("a81"),
              (std::vector<std::string>{"a81_pk: btree (zyl_state_id, objectid)",
                                        "a81_rowid_ix1: btree (objectid)",
                                        "mvt_val_note_a: btree (val, note)"}));
    EXPECT_EQ(indexes_of("d81"),
              (std::vector<std::string>{"d81_idx2: btree (deleted_at)",
                                        "d81_pk: btree (zyl_state_id, zyl_deletes_row_id, "
                                        "deleted_at)"}));
    /* every check, the NOT NULL-looking ones too, and no NOT NULL as a check */
    ASSERT_EQ(checks_of("mvt").size(), 3u);
    EXPECT_EQ(checks_of("a81"), checks_of("mvt"));
    EXPECT_EQ(exec("SELECT count(*) FROM pg_class WHERE relname = 'e81'"), "0");

    /* an adds row obeys the copied check */
    PQclear(PQexec(look_.get(), ("INSERT INTO " + t("a81") +
                                 " (objectid, val, note, zyl_state_id) VALUES (1, -1, 'n', 3)")
                                    .c_str()));
    EXPECT_EQ(exec("SELECT count(*) FROM " + t("a81")), "0");

    STATE state{};
    state.state_id = 7;
    ASSERT_EQ(DB_registered_table_mark_modified(ctx(), &reg, &state), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_registered_table_mark_modified(ctx(), &reg, &state), 0);
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0); /* the marks go with the edits' transaction */
    EXPECT_EQ(exec(std::string("SELECT string_agg(state_id || ':' || registration_id, ',') FROM ") +
                   kAdmin + ".mvtables_modified"),
              "7:81");

    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 0), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(delta_objects(), "");
    EXPECT_EQ(exec(std::string("SELECT count(*) FROM ") + kAdmin + ".mvtables_modified"), "0");
    /* plain again with the delta tables gone already: still no failure */
    EXPECT_EQ(DB_registered_table_multiversion(ctx(), &reg, 0), 0) << ctx()->error.err_msg1;
}

TEST_F(OraMvTable, EquivalenceTableOnlyWithItsVariable)
{
    setenv("ZYLEQUIVS", "1", 1);
    const REGISTRATION reg = registration("MVT");
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 1), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(indexes_of("e81"),
              (std::vector<std::string>{"e81_idx1: btree (zyl_state_id, zyl_row_id)",
                                        "e81_idx2: btree (equivalence_state_id)"}));
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 0), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(delta_objects(), "");
}

TEST_F(OraMvTable, AFailureAtAnyStepOfTheCreationLeavesNothing)
{
    setenv("ZYLEQUIVS", "1", 1);
    db_mvtable_set_step_hook(fail_at);
    const REGISTRATION reg = registration("MVT");
    for (const char* step :
         {"deletes", "adds", "copy_indexes", "copy_checks", "equivalence", "grant_business"}) {
        g_failing_step = step;
        EXPECT_EQ(DB_registered_table_multiversion(ctx(), &reg, 1), VX_DBMS_ERROR) << step;
        EXPECT_EQ(delta_objects(), "") << step;
        EXPECT_EQ(checks_of("mvt").size(), 3u) << step;
    }
    /* the connection goes on: the next creation succeeds */
    g_failing_step.clear();
    EXPECT_EQ(DB_registered_table_multiversion(ctx(), &reg, 1), 0) << ctx()->error.err_msg1;
}

TEST_F(OraMvTable, RefusalsComeBeforeAnythingIsMade)
{
    struct Case {
        const char* what;
        std::string setup;
        std::string table;
        int code;
    };
    const Case cases[] = {
        {"another unique index", "CREATE UNIQUE INDEX mvt_name_uk ON " + t("mvt") + " (name)",
         "MVT", VX_MULTIVERSION_UNIQUE_INDEX},
        {"a 64-character table name", "", std::string(64, 'M'), VX_INVALID_IDENTIFIER},
    };
    for (const Case& c : cases) {
        if (!c.setup.empty())
            exec(c.setup);
        const REGISTRATION reg = registration(c.table);
        EXPECT_EQ(DB_registered_table_multiversion(ctx(), &reg, 1), c.code) << c.what;
        EXPECT_EQ(delta_objects(), "") << c.what;
    }
}

/* A failed statement's message on the looking connection. */
std::string refusal(PGconn* c, const std::string& sql)
{
    oratest::PgResult r(PQexec(c, sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_FATAL_ERROR) << sql;
    const char* m = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
    return m != nullptr ? m : "";
}

class OraMvView : public OraMvTable {
  protected:
    void SetUp() override
    {
        OraMvTable::SetUp();
        /* the row-id package the view's inserts draw from is the servers' (shared) one */
        ASSERT_EQ(DBS_packages_install(ctx()), 0) << ctx()->error.err_msg1;
        exec("INSERT INTO " + t("mvt") + " (objectid, name, val, note) VALUES (1, 'one', 1, 'n1'), "
             "(2, 'two', 2, 'n2'), (3, 'three', 3, 'n3'); CREATE SEQUENCE " + t("r81") +
             " START 100; CREATE TABLE " + t("l81") + " (row_id integer, user_name varchar(32))");
        reg_ = registration("MVT");
        std::snprintf(reg_.imv_view_name, sizeof reg_.imv_view_name, "MVT_V");
        ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg_, 1), 0) << ctx()->error.err_msg1;
        reg_.object_flags |= DB_REG_MULTIVERSION | DB_REG_ROW_LOCKS;
    }
    /* A version of the test login on a new open state under the root; its state. */
    std::string make_version(const std::string& name)
    {
        const std::string state =
            exec(std::string("SELECT ") + kAdmin + "_version_util.insert_state(0, 1)");
        exec(std::string("INSERT INTO ") + kAdmin + ".versions (name, owner, version_id, status, "
             "state_id, creation_time) VALUES ('" + name + "', upper(current_user), 1000 + " +
             state + ", 1, " + state + ", now())");
        return state;
    }
    /* "id:val" of the rows the view shows, by id. */
    std::string seen()
    {
        return exec("SELECT string_agg(objectid || ':' || val, ',' ORDER BY objectid) FROM " +
                    t("mvt_v"));
    }
    REGISTRATION reg_{};
};

TEST_F(OraMvView, PlainSqlThroughTheViewEditsTheVersionsStateOnly)
{
    ASSERT_EQ(DB_registered_table_create_imv_view(ctx(), &reg_), 0) << ctx()->error.err_msg1;
    const std::string state = make_version("EDITS");
    exec("SET zyl.context = '" + oratest::upper(user()) + ".EDITS'");
    EXPECT_EQ(seen(), "1:1,2:2,3:3");

    /* an earlier state's row: hidden and written again in the current state */
    exec("UPDATE " + t("mvt_v") + " SET val = 20 WHERE objectid = 2");
    EXPECT_EQ(exec("SELECT string_agg(zyl_state_id || '/' || zyl_deletes_row_id || '/' || "
                   "deleted_at, ',') FROM " + t("d81")),
              "0/2/" + state);
    /* the current state's row: changed in place */
    exec("UPDATE " + t("mvt_v") + " SET val = 21 WHERE objectid = 2");
    EXPECT_EQ(exec("SELECT string_agg(objectid || ':' || val || ':' || zyl_state_id, ',') FROM " +
                   t("a81")),
              "2:21:" + state);
    /* an insert takes the next row id; the defaults of the business table hold */
    exec("INSERT INTO " + t("mvt_v") + " (val, note) VALUES (4, 'n4')");
    EXPECT_EQ(exec("SELECT name || ':' || amount FROM " + t("a81") + " WHERE objectid = 100"),
              "none:1.50");
    EXPECT_EQ(seen(), "1:1,2:21,3:3,100:4");
    /* deletes of a base row and of the current state's row */
    exec("DELETE FROM " + t("mvt_v") + " WHERE objectid IN (1, 100)");
    EXPECT_EQ(seen(), "2:21,3:3");
    EXPECT_EQ(exec("SELECT count(*) FROM " + t("a81") + " WHERE objectid = 100"), "0");
    EXPECT_EQ(exec(std::string("SELECT string_agg(DISTINCT state_id || ':' || registration_id, ',') "
                               "FROM ") + kAdmin + ".mvtables_modified"),
              state + ":81");

    /* the DEFAULT version still sees the base; the business table is untouched */
    exec("RESET zyl.context");
    EXPECT_EQ(seen(), "1:1,2:2,3:3");
    EXPECT_EQ(exec("SELECT string_agg(objectid || ':' || val, ',' ORDER BY objectid) FROM " +
                   t("mvt")),
              "1:1,2:2,3:3");

    /* a row another user has locked, a version that is not there */
    exec("SET zyl.context = '" + oratest::upper(user()) + ".EDITS'; INSERT INTO " + t("l81") +
         " VALUES (3, 'SOMEONE')");
    EXPECT_EQ(refusal(look_.get(), "UPDATE " + t("mvt_v") + " SET val = 30 WHERE objectid = 3"),
              "Row 3 locked by SOMEONE");
    EXPECT_EQ(refusal(look_.get(), "DELETE FROM " + t("mvt_v") + " WHERE objectid = 3"),
              "Row 3 locked by SOMEONE");
    exec("SET zyl.context = 'NOBODY.NOTHING'");
    EXPECT_EQ(refusal(look_.get(), "INSERT INTO " + t("mvt_v") + " (val) VALUES (5)"),
              "Version NOBODY.NOTHING not found.");
    EXPECT_EQ(seen(), "1:1,2:2,3:3"); /* no lineage: the base rows, as in the first library */

    ASSERT_EQ(DB_registered_table_delete_imv_view(ctx(), &reg_), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(exec("SELECT count(*) FROM pg_proc WHERE proname LIKE 'v81\\_%'"), "0");
    EXPECT_EQ(exec("SELECT to_regclass('" + t("mvt_v") + "') IS NULL"), "t");
}

TEST_F(OraMvView, VersioningOffDropsTheViewBeforeTheDeltaTablesItReads)
{
    ASSERT_EQ(DB_registered_table_create_imv_view(ctx(), &reg_), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg_, 0), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(exec("SELECT to_regclass('" + t("mvt_v") + "') IS NULL"), "t");
    EXPECT_EQ(exec("SELECT count(*) FROM pg_proc WHERE proname LIKE 'v81\\_%'"), "0");
    EXPECT_EQ(delta_objects(), "");
    EXPECT_EQ(exec("SELECT string_agg(objectid || ':' || val, ',' ORDER BY objectid) FROM " +
                   t("mvt")),
              "1:1,2:2,3:3");
}

TEST_F(OraMvView, AFailedTriggerLeavesNoView)
{
    db_mvtable_set_step_hook(fail_at);
    for (const char* step : {"insert", "update"}) {
        g_failing_step = step;
        EXPECT_EQ(DB_registered_table_create_imv_view(ctx(), &reg_), VX_DBMS_ERROR) << step;
        EXPECT_EQ(exec("SELECT to_regclass('" + t("mvt_v") + "') IS NULL"), "t") << step;
        EXPECT_EQ(exec("SELECT count(*) FROM pg_proc WHERE proname LIKE 'v81\\_%'"), "0") << step;
    }
    REGISTRATION plain = reg_;
    plain.object_flags &= ~DB_REG_MULTIVERSION;
    EXPECT_EQ(DB_registered_table_create_imv_view(ctx(), &plain), VX_TABLE_NOT_MULTIVERSION);
}

TEST_F(OraMvView, StreamInsertsInAStateGoToTheAddsTable)
{
    std::string owner = oratest::upper(user());
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 10;
    spec.attribute_bytes = 10000;
    DB_STREAM* opened = nullptr;
    ASSERT_EQ(DB_stream_init(&opened, ctx(), owner.c_str(), "states", spec), 0);
    zyltest::Stream stream(opened);
    const char* names[] = {"objectid", "val", "note"};
    char* columns[3];
    for (int i = 0; i < 3; ++i)
        columns[i] = const_cast<char*>(names[i]);
    VX_COLUMN_DEF defs[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(defs[i].column_name, sizeof defs[i].column_name, "%s", names[i]);
        defs[i].zyl_type = i < 2 ? VX_INTEGER_TYPE : VX_STRING_TYPE;
        defs[i].size = i < 2 ? 0 : 10;
        defs[i].nulls_allowed = 1;
    }
    REGISTRATION plain = reg_;
    plain.object_flags &= ~DB_REG_MULTIVERSION;
    EXPECT_EQ(DB_stream_init_insert_table(stream.get(), "MVT", &plain, 4, 3, columns, nullptr),
              VX_TABLE_NOT_MULTIVERSION);
    ASSERT_EQ(DB_stream_init_insert_table(stream.get(), "MVT", &reg_, 4, 3, columns, nullptr), 0)
        << DB_stream_get_error(stream.get())->err_msg1;
    /* each statement writing the adds table counts its rows: a buffered batch is one */
    exec("DROP TABLE IF EXISTS " + t("arrivals") + "; CREATE TABLE " + t("arrivals") +
         " (n serial, rows integer); CREATE OR REPLACE FUNCTION " +
         t("arrive") + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " +
         t("arrivals") + " (rows) SELECT count(*) FROM fresh; RETURN NULL; END $$; "
         "CREATE TRIGGER a81_arrivals AFTER INSERT ON " + t("a81") +
         " REFERENCING NEW TABLE AS fresh FOR EACH STATEMENT EXECUTE FUNCTION " + t("arrive") +
         "()");
    ASSERT_EQ(DB_stream_init_array_insert(stream.get(), 3, defs, 1), 0);
    for (int32_t id : {7, 8}) {
        int32_t val = id * 10;
        char note[11];
        std::snprintf(note, sizeof note, "n%d", id);
        int16_t indicators[3] = {2, 2, 2};
        void* values[3] = {&id, &val, note};
        ASSERT_EQ(DB_stream_execute_insert_table(stream.get(), indicators, values, 1, 0), 0)
            << DB_stream_get_error(stream.get())->err_msg1;
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(stream.get()), 0)
        << DB_stream_get_error(stream.get())->err_msg1;
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0);
    EXPECT_EQ(exec("SELECT string_agg(objectid || ':' || name || ':' || val || ':' || zyl_state_id,"
                   " ',' ORDER BY objectid) FROM " + t("a81")),
              "7:none:70:4,8:none:80:4");
    EXPECT_EQ(exec("SELECT string_agg(rows::text, ',' ORDER BY n) FROM " + t("arrivals")), "2");
    EXPECT_EQ(exec("SELECT count(*) FROM " + t("mvt")), "3");
}

int32_t mask_of(DB_CONTEXT* ctx, const std::string& user, const std::string& table)
{
    int32_t mask = -1;
    const int rc = DB_table_get_permissions(ctx, user.c_str(), table.c_str(), &mask);
    EXPECT_TRUE(rc == 0 || (rc == VX_NO_PERMISSIONS && mask == 0)) << rc;
    return mask;
}

TEST_F(OraMvView, IndexesColumnsAndGrantsReachTheVersioningTables)
{
    ASSERT_EQ(DB_registered_table_create_imv_view(ctx(), &reg_), 0) << ctx()->error.err_msg1;
    const std::string index = "MVT_" + std::string(26, 'X');
    ASSERT_EQ(DB_registered_table_create_index(ctx(), &reg_, "NAME,VAL", 0, 1, index.c_str(), ""),
              0)
        << ctx()->error.err_msg1;
    const std::string copy = "mvt_" + std::string(24, 'x') + "_a"; /* 28 characters, "_a" */
    EXPECT_EQ(indexes_of("a81").back(), copy + ": btree (name, val)");
    ASSERT_EQ(DB_registered_table_drop_index(ctx(), &reg_, index.c_str()), 0);
    EXPECT_EQ(exec("SELECT count(*) FROM pg_indexes WHERE indexname LIKE 'mvt\\_xx%'"), "0");
    /* an adds copy already gone is no failure */
    exec("CREATE INDEX mvt_plain ON " + t("mvt") + " (note)");
    EXPECT_EQ(DB_registered_table_drop_index(ctx(), &reg_, "MVT_PLAIN"), 0);

    VX_COLUMN_DEF column{};
    std::snprintf(column.column_name, sizeof column.column_name, "EXTRA");
    column.zyl_type = VX_INTEGER_TYPE;
    column.nulls_allowed = 1;
    ASSERT_EQ(DB_registered_table_add_column(ctx(), &reg_, &column), 0) << ctx()->error.err_msg1;
    const std::string extra = "SELECT string_agg(c.relname, ',' ORDER BY c.relname) FROM "
                              "pg_attribute a JOIN pg_class c ON c.oid = a.attrelid WHERE "
                              "a.attname = 'extra' AND NOT a.attisdropped AND a.attrelid IN ('" +
                              t("mvt") + "'::regclass, '" + t("a81") + "'::regclass, '" +
                              t("mvt_v") + "'::regclass)";
    EXPECT_EQ(exec(extra), "a81,mvt,mvt_v");
    make_version("COLUMNS");
    exec("SET zyl.context = '" + oratest::upper(user()) + ".COLUMNS'; INSERT INTO " +
         t("mvt_v") + " (val, note, extra) VALUES (9, 'n9', 99)");
    EXPECT_EQ(exec("SELECT extra FROM " + t("a81") + " WHERE val = 9"), "99");
    ASSERT_EQ(DB_registered_table_drop_column(ctx(), &reg_, "EXTRA"), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(exec("SELECT coalesce((" + extra + "), '')"), "");
    /* the adds table refuses the column: the table keeps its columns as they were */
    exec("ALTER TABLE " + t("a81") + " ADD extra integer");
    EXPECT_NE(DB_registered_table_add_column(ctx(), &reg_, &column), 0);
    EXPECT_EQ(exec(extra), "a81");

    /* grants: a write brings all three writes on the versioning tables */
    const std::string other = "mvtab_other";
    oratest::SecondLogin login = oratest::second_login(look_.get(), other);
    ASSERT_EQ(DB_registered_table_grant_access(ctx(), &reg_, 0x2 | 0x4, 0, other.c_str()), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(mask_of(ctx(), other, t("mvt")), 0x6);
    EXPECT_EQ(mask_of(ctx(), other, t("a81")), 0x1e);
    EXPECT_EQ(mask_of(ctx(), other, t("d81")), 0x1e);
    /* revoking UPDATE from a user whose record keeps INSERT leaves the writes there */
    REGISTRATION keeps = reg_;
    keeps.privileges = 0x2 | 0x4 | 0x8;
    ASSERT_EQ(DB_registered_table_revoke_access(ctx(), &keeps, 0x4, other.c_str()), 0);
    EXPECT_EQ(mask_of(ctx(), other, t("mvt")), 0x2);
    EXPECT_EQ(mask_of(ctx(), other, t("a81")), 0x1e);
    ASSERT_EQ(DB_registered_table_revoke_access(ctx(), &reg_, 0x2 | 0x4, other.c_str()), 0);
    EXPECT_EQ(mask_of(ctx(), other, t("a81")), 0x18);

    ASSERT_EQ(DB_registered_table_truncate(ctx(), &reg_), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(exec("SELECT count(*) FROM " + t("a81")), "0");
    EXPECT_EQ(exec("SELECT count(*) FROM " + t("mvt")), "3");
}

class OraMvLayer : public oratest::LayerTablesTest {
  protected:
    OraMvLayer() : LayerTablesTest("mvlay") {}
    std::string user_triggers(const std::string& table)
    {
        return q("SELECT count(*) FROM pg_trigger WHERE tgrelid = '" + user_ + "." + table +
                 "'::regclass AND NOT tgisinternal AND tgenabled <> 'D'");
    }
    /* Layer 36 of the external kind on wells (id, shape), its metadata entry X and Y to 1000. */
    void wells_with_entry()
    {
        q("CREATE TABLE " + user_ + ".wells (id integer, shape mvlay.sdo_geometry)");
        ASSERT_NO_FATAL_FAILURE(layer_row(36, "wells", VX_EFLAG_STORAGE_EXTERNAL));
        DB_SDO_GEOM_METADATA e{};
        std::snprintf(e.table_name, sizeof e.table_name, "WELLS");
        std::snprintf(e.column_name, sizeof e.column_name, "SHAPE");
        e.dim_count = 2;
        for (int32_t k = 0; k < 2; ++k) {
            std::snprintf(e.dims[k].name, sizeof e.dims[k].name, "%s", k == 0 ? "X" : "Y");
            e.dims[k].upper = 1000.0;
            e.dims[k].tolerance = 0.0005;
        }
        ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(ctx(), &e, ctx()->release), 0)
            << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
    }
    std::string relations(const std::string& pattern)
    {
        return q("SELECT coalesce(string_agg(relname, ',' ORDER BY relname), '') FROM pg_class "
                 "WHERE relnamespace = '" + user_ + "'::regnamespace AND relname LIKE '" +
                 pattern + "'");
    }
};

TEST_F(OraMvLayer, ALayersTriggersRestWhileItIsVersioned)
{
    ASSERT_NO_FATAL_FAILURE(binary_layer(31, "roads"));
    ASSERT_EQ(DB_layer_create_user_trigger(ctx(), cached(31)), 0) << ctx()->error.err_msg1;
    ASSERT_NE(user_triggers("roads"), "0");
    REGISTRATION reg = user_registration(32, "ROADS", DB_REG_USER_ROWID | DB_REG_LAYER, "ID");
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 1), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(user_triggers("roads"), "0");
    EXPECT_NE(relations("a31\\_ix1\\_a"), "");
    reg.object_flags |= DB_REG_MULTIVERSION;
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 0), 0) << ctx()->error.err_msg1;
    EXPECT_NE(user_triggers("roads"), "0");
    EXPECT_EQ(relations("a32%") + relations("d32%"), "");
}

TEST_F(OraMvLayer, TheAddsTableOfAGeometryObjectLayerHasItsMetadataEntryWhileVersioned)
{
    ASSERT_NO_FATAL_FAILURE(wells_with_entry());
    const std::string entries = "SELECT string_agg(table_name, ',' ORDER BY table_name) FROM "
                                "mvlay.sdo_geom_metadata_table";
    REGISTRATION reg = user_registration(37, "WELLS", DB_REG_USER_ROWID | DB_REG_LAYER, "ID");
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 1), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q(entries), "A37,WELLS");
    reg.object_flags |= DB_REG_MULTIVERSION;
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 0), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q(entries), "WELLS");
}

/* The multiversioned view of a geometry-object layer gets a metadata entry of its own (the
 * layer's, dimensions 1 and 2 marked), which goes with the view; when the entry cannot be made
 * (the layer has none to copy), the view and its triggers stay and the failure is returned. */
TEST_F(OraMvLayer, TheViewOfAGeometryObjectLayerHasItsMetadataEntryWhichGoesWithIt)
{
    ASSERT_NO_FATAL_FAILURE(wells_with_entry());
    REGISTRATION reg = user_registration(37, "WELLS", DB_REG_USER_ROWID | DB_REG_LAYER, "ID");
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 1), 0) << ctx()->error.err_msg1;
    reg.object_flags |= DB_REG_MULTIVERSION;
    std::snprintf(reg.imv_view_name, sizeof reg.imv_view_name, "WELLS_V");
    const std::string entries = "SELECT string_agg(table_name, ',' ORDER BY table_name) FROM "
                                "mvlay.sdo_geom_metadata_table";
    ASSERT_EQ(DB_registered_table_create_imv_view(ctx(), &reg), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q(entries), "A37,WELLS,WELLS_V");
    DB_SDO_GEOM_METADATA view{};
    ASSERT_EQ(db_sqltype_select_sdo_geom_metadata(ctx(), user_.c_str(), "WELLS_V", "SHAPE",
                                                  ctx()->release, &view),
              0);
    EXPECT_EQ(view.dim_count, 2);
    EXPECT_STREQ(view.dims[0].name, "_Quellix IMV Table_");
    EXPECT_STREQ(view.dims[1].name, "_Quellix IMV Table_");
    EXPECT_DOUBLE_EQ(view.dims[1].upper, 1000.0) << "the layer's dimensions otherwise";
    ASSERT_EQ(DB_registered_table_delete_imv_view(ctx(), &reg), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q(entries), "A37,WELLS") << "the entry went with the view";

    /* the layer's own entry gone: the view and its triggers stay, the failure is returned */
    ASSERT_EQ(
        db_sqltype_delete_sdo_geom_metadata(ctx(), user_.c_str(), "WELLS", "SHAPE", ctx()->release),
        0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(DB_registered_table_create_imv_view(ctx(), &reg), VX_INVALID_SDO_GEOM_METADATA);
    EXPECT_EQ(q("SELECT count(*) FROM pg_views WHERE schemaname = '" + user_ +
                "' AND viewname = 'wells_v'"),
              "1");
    EXPECT_EQ(
        q("SELECT count(*) FROM pg_trigger WHERE tgrelid = '" + user_ + ".wells_v'::regclass"),
        "3");
    ASSERT_EQ(DB_registered_table_delete_imv_view(ctx(), &reg), 0) << ctx()->error.err_msg1;
}

TEST_F(OraMvLayer, NormalizedAndLoadOnlyLayersAreRefusedBeforeAnythingIsMade)
{
    struct Case {
        int32_t layer;
        const char* table;
        uint32_t eflags;
        int code;
    };
    const Case cases[] = {
        {33, "norm", VX_EFLAG_STORAGE_NORMALIZED, VX_UNSUPPORTED_FOR_NORMALIZED},
        {34, "loads", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_LOAD_ONLY, VX_LOAD_ONLY_MULTIVERSION},
    };
    for (const Case& c : cases) {
        business_table(c.table);
        ASSERT_NO_FATAL_FAILURE(layer_row(c.layer, c.table, c.eflags));
        REGISTRATION reg = user_registration(c.layer + 10, oratest::upper(c.table).c_str(),
                                             DB_REG_USER_ROWID | DB_REG_LAYER, "ID");
        EXPECT_EQ(DB_registered_table_multiversion(ctx(), &reg, 1), c.code) << c.table;
        const std::string id = std::to_string(c.layer + 10);
        EXPECT_EQ(relations("a" + id + "%") + relations("d" + id + "%"), "") << c.table;
    }
}

constexpr char kRasterAdmin[] = "mvras";

class OraMvRaster : public oratest::RasterColumnSuite<kRasterAdmin> {
  protected:
    void TearDown() override
    {
        sql("DROP TABLE IF EXISTS " + schema_ + ".a82, " + schema_ + ".d82");
        RasterColumnSuite::TearDown();
    }
    /* A raster of one band with one block. */
    void raster(int32_t id)
    {
        const std::string r = std::to_string(id), b = std::to_string(id * 10);
        sql("INSERT INTO " + schema_ + ".zyl_ras_5 (raster_id) VALUES (" + r + "); INSERT INTO " +
            schema_ + ".zyl_bnd_5 VALUES (" + b + ", 1, " + r + ", NULL, 0, 300, 200, 0, 128, "
            "128, 0, 199, 0, 0, 299, 199, 0, 0); INSERT INTO " + schema_ +
            ".zyl_blk_5 VALUES (" + b + ", 1, 0, 0, '\\x00')");
    }
    std::string rasters_left()
    {
        return sql("SELECT (SELECT string_agg(raster_id::text, ',' ORDER BY raster_id) FROM " +
                   schema_ + ".zyl_ras_5) || '|' || (SELECT string_agg(rasterband_id::text, ',' "
                   "ORDER BY rasterband_id) FROM " + schema_ + ".zyl_bnd_5) || '|' || (SELECT "
                   "string_agg(rasterband_id::text, ',' ORDER BY rasterband_id) FROM " +
                   schema_ + ".zyl_blk_5)");
    }
    std::string triggers_enabled()
    {
        return sql("SELECT coalesce(string_agg(tgname || '=' || tgenabled::text, ',' ORDER BY "
                   "tgname), '') FROM pg_trigger WHERE tgrelid = '" + schema_ +
                   ".parcels'::regclass AND NOT tgisinternal");
    }
};

TEST_F(OraMvRaster, VersioningRestsTheTriggersAndOffDeletesTheRastersOnlyAddsRowsHeld)
{
    ASSERT_NO_FATAL_FAILURE(create(column()));
    for (int32_t id : {5, 7, 9})
        raster(id);
    sql("INSERT INTO " + schema_ + ".parcels (id, name, raster) VALUES (1, 'a', 5), (2, 'b', 9)");
    REGISTRATION reg{};
    std::memcpy(reg.tag, "ReG", 4);
    reg.registration_id = 82;
    std::snprintf(reg.owner, sizeof reg.owner, "%s", owner_.c_str());
    std::snprintf(reg.table_name, sizeof reg.table_name, "PARCELS");
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "ID");
    reg.object_flags = DB_REG_USER_ROWID | DB_REG_RASTER;
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 1), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(triggers_enabled(), "");
    /* versions: one sharing its base row's raster, one with a raster of its own */
    sql("INSERT INTO " + schema_ + ".a82 (id, name, raster, zyl_state_id) VALUES "
        "(1, 'a1', 5, 3), (3, 'c', 7, 3)");

    reg.object_flags |= DB_REG_MULTIVERSION;
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 0), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(rasters_left(), "5,9|50,90|50,90");
    EXPECT_EQ(triggers_enabled(), "raster_layer_5=O,raster_layer_5_i=O");
    EXPECT_EQ(sql("SELECT count(*) FROM pg_class WHERE relname IN ('a82', 'd82')"), "0");
}

TEST_F(OraMvTable, CompressModeMakesTheLineageIndexAndHoldsTheSetStatementsForTheCommit)
{
    const std::string index = std::string(kAdmin) + ".lineage_id_idx";
    const std::string lineages = std::string(kAdmin) + ".state_lineages";
    exec("DROP INDEX IF EXISTS " + index + "; CREATE TABLE " + t("a81") + " (a integer)");
    const std::string statistics = "SELECT count(*) FROM pg_stats WHERE schemaname = '" +
                                   std::string(kAdmin) + "' AND tablename = 'state_lineages'";
    ASSERT_EQ(exec(statistics), "0");
    ASSERT_EQ(DB_trans_set_compress_mode(ctx(), 1), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(exec("SELECT to_regclass('" + index + "') IS NOT NULL"), "t");
    EXPECT_NE(exec(statistics), "0");

    /* a set statement of a step waits for the step's commit */
    DbPqSession* session = db_ctx_session(ctx());
    ASSERT_TRUE(pq_defer(session, {"INSERT INTO " + t("a81") + " VALUES (1)"}, "test\n"));
    EXPECT_EQ(exec("SELECT count(*) FROM " + t("a81")), "0");
    ASSERT_EQ(DB_trans_def_commit(ctx()), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(exec("SELECT count(*) FROM " + t("a81")), "1");

    /* an index already there is kept, and the lineages table is not analyzed again */
    const std::string rows_seen =
        "SELECT reltuples::integer FROM pg_class WHERE oid = '" + lineages + "'::regclass";
    const std::string before = exec(rows_seen);
    exec("INSERT INTO " + lineages + " SELECT 1000 + g, 1000 + g FROM generate_series(1, 5) g");
    ASSERT_EQ(DB_trans_set_compress_mode(ctx(), 1), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(exec(rows_seen), before);
    exec("DELETE FROM " + lineages + " WHERE state_id > 1000");

    ASSERT_EQ(DB_trans_set_compress_mode(ctx(), 0), 0);
    EXPECT_FALSE(pq_defer(session, {"INSERT INTO " + t("a81") + " VALUES (2)"}, "test\n"));
    EXPECT_EQ(exec("SELECT to_regclass('" + index + "') IS NOT NULL"), "t");
}

}  // namespace
