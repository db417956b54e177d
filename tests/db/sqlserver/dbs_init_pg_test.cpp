/*
 * tests/db/sqlserver/dbs_init_pg_test.cpp
 *    Creation of the shared server state on the private cluster, on an instance built without
 *    the shared-state tables.
 *
 *    Generators: each starts one above the largest id in use (empty tables: 1); the id
 *                procedure is executable by the instance role, not by PUBLIC.
 *    Tables:     the five tables and tables_modified with its three stamps, readable by the
 *                instance role; the dictionary storage or the fill-factor fallback.
 *    Rerun:      makes nothing new, keeps start values and rows, purges dead connections and
 *                keeps live ones.
 *    Stamps:     a tables_modified with another number of rows is made again; 3 rows stay.
 *    Failure:    a table that exists but cannot be counted stops the creation with its message.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_init.h"
#include "db_pg_support.h"
#include "dbinit_pg_fixture.h"

namespace {

using dbinit_test::create_instance;
using dbinit_test::int_value;
using dbinit_test::liveness_lock_rows;
using dbinit_test::value;

const std::string S = "zylt_dbsinit";

const char* const kSharedTables[] = {"zyl_layer_locks", "zyl_state_locks", "zyl_table_locks",
                                     "zyl_object_locks", "zyl_process_information",
                                     "zyl_tables_modified"};

class SharedStateCreate : public ::testing::Test {
protected:
    // The context is opened before the instance exists: it then takes the admin schema given.
    void SetUp() override
    {
        db_ = dbinit_test::connect();
        ctx_ = dbtest::open_user();
        ASSERT_TRUE(ctx_);
        std::snprintf(ctx_->admin_schema, sizeof ctx_->admin_schema, "%s", S.c_str());
        ASSERT_EQ(db_instance_role_name(ctx_.get(), &role_), 0);
        dbinit_test::exec(db_.get(), "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE "
                                     "rolname = '" + role_ + "') THEN CREATE ROLE " + role_ +
                                         " NOLOGIN; END IF; END $$");
        rebuild();
    }
    // A fresh instance without the shared-state tables.
    void rebuild() { create_instance(db_.get(), S, false); }
    void TearDown() override
    {
        ctx_.reset();
        dbinit_test::exec(db_.get(), "DROP SCHEMA IF EXISTS " + S + " CASCADE");
    }

    PGconn* db() { return db_.get(); }
    void run(const std::string& sql) { dbinit_test::exec(db(), sql); }
    int next_id(int kind)
    {
        return int_value(db(), "SELECT base_id FROM " + S + ".zyl_object_ids WHERE id_type = " +
                                   std::to_string(kind));
    }
    int count(const std::string& table, const std::string& where = "true")
    {
        return int_value(db(), "SELECT count(*) FROM " + S + "." + table + " WHERE " + where);
    }
    // The fill factor stored for a relation of the admin schema ("<none>" without one).
    std::string fillfactor(const std::string& relation)
    {
        return value(db(), "SELECT coalesce((SELECT option_value FROM pg_options_to_table("
                           "c.reloptions) WHERE option_name = 'fillfactor'), '<none>') FROM "
                           "pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE "
                           "n.nspname = '" + S + "' AND c.relname = '" + relation + "'");
    }
    void add_layer(int id)
    {
        run("INSERT INTO " + S + ".zyl_layers (layer_id, database_name, table_name, owner, "
            "spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy,"
            " cdate, srid) VALUES (" + std::to_string(id) + ", 'zyl', 't" + std::to_string(id) +
            "', 'ANN', 'shape', 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1)");
    }
    void add_dictionary_clause(const char* parameter, const char* clause)
    {
        run("INSERT INTO " + S + ".zyl_dbtune VALUES ('DATA_DICTIONARY', '" + parameter +
            "', '" + clause + "')");
    }
    int create() { return db_shared_state_create(ctx_.get()); }

    dbinit_test::PgConn db_;
    dbtest::Context ctx_;
    std::string role_;
};

TEST_F(SharedStateCreate, GeneratorsStartAboveTheIdsInUse)
{
    struct Case {
        std::vector<int> layers;
        int next_layer;
    };
    const Case cases[] = {{{}, 1}, {{3, 17, 9}, 18}};
    for (const Case& c : cases) {
        rebuild();
        run("INSERT INTO " + S + ".zyl_spatial_references (srid, falsex, falsey, xyunits, "
            "falsez, zunits, falsem, munits, srtext) VALUES (1, 0, 0, 1, 0, 1, 0, 1, 'x')");
        for (int id : c.layers)
            add_layer(id);
        ASSERT_EQ(create(), 0) << ctx_->error.err_msg1;
        EXPECT_EQ(next_id(5), c.next_layer);
    }
}

TEST_F(SharedStateCreate, FirstRunMakesEveryGeneratorAndTable)
{
    ASSERT_EQ(create(), 0) << ctx_->error.err_msg1;
    // kinds 5 to 12; the instance has state 0 and version 1
    EXPECT_EQ(count("zyl_object_ids"), 8);
    const int expected[][2] = {{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 2}, {10, 1}, {11, 1}, {12, 1}};
    for (const auto& e : expected)
        EXPECT_EQ(next_id(e[0]), e[1]) << "kind " << e[0];

    const std::string oid = "'" + S + ".zyl_get_primary_oid(integer, integer)'";
    EXPECT_EQ(value(db(), "SELECT has_function_privilege('" + role_ + "', " + oid + ", 'EXECUTE')"),
              "t");
    EXPECT_EQ(value(db(), "SELECT has_function_privilege('public', " + oid + ", 'EXECUTE')"), "f");

    for (const char* t : kSharedTables) {
        EXPECT_EQ(value(db(), "SELECT has_table_privilege('" + role_ + "', '" + S + "." + t +
                                  "', 'SELECT')"),
                  "t")
            << t;
        EXPECT_EQ(value(db(), "SELECT has_table_privilege('public', '" + S + "." + t +
                                  "', 'SELECT')"),
                  "f")
            << t;
    }
    EXPECT_EQ(value(db(), "SELECT string_agg(table_name, ',' ORDER BY table_name) FROM " + S +
                              ".zyl_tables_modified"),
              "ZYL_LAYERS,ZYL_STATES,ZYL_TABLE_REGISTRY");
    // Keys without a dictionary keyword get the fallback fill factor, both of process_information.
    for (const char* index : {"layer_locks_pk", "object_locks_pk", "process_pk", "process_uk",
                              "tables_modified_pk"})
        EXPECT_EQ(fillfactor(index), "75") << index;
    // The key columns are those the lock procedures write.
    EXPECT_EQ(value(db(), "SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM pg_index i "
                          "CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY k(attnum, n) "
                          "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
                          "WHERE i.indexrelid = '" + S + ".object_locks_pk'::regclass"),
              "zyl_id,object_id,object_type,application_id,autolock,lock_type");
}

TEST_F(SharedStateCreate, SecondRunMakesNothingNewAndPurgesDeadConnections)
{
    ASSERT_EQ(create(), 0) << ctx_->error.err_msg1;
    const std::string tables_before =
        value(db(), "SELECT string_agg(c.oid::text, ',' ORDER BY c.relname) FROM pg_class c JOIN "
                    "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '" + S + "'");
    run("UPDATE " + S + ".zyl_tables_modified SET time_last_modified = '2001-01-01'");
    // Ids taken since the first run must not be handed out again.
    run("UPDATE " + S + ".zyl_object_ids SET base_id = 40 WHERE id_type = 5");
    run("INSERT INTO " + S + ".zyl_spatial_references (srid, falsex, falsey, xyunits, falsez, "
        "zunits, falsem, munits, srtext) VALUES (1, 0, 0, 1, 0, 1, 0, 1, 'x')");
    add_layer(17);

    // One server still connected, one whose session has closed.
    dbinit_test::PgConn live = dbinit_test::connect();
    run("SELECT " + S + ".zyl_pinfo_def_insert(1, 4711, 'N')");  // this backend stays too
    dbinit_test::exec(live.get(), "SELECT " + S + ".zyl_pinfo_def_insert(2, 4711, 'N')");
    {
        dbinit_test::PgConn gone = dbinit_test::connect();
        dbinit_test::exec(gone.get(), "SELECT " + S + ".zyl_pinfo_def_insert(3, 4711, 'N')");
    }
    run("INSERT INTO " + S + ".zyl_layer_locks VALUES (2, 1, 'N', 'S', NULL, NULL, NULL, NULL),"
        " (3, 1, 'N', 'E', NULL, NULL, NULL, NULL)");
    // The closed session's backend may take a moment to leave pg_locks.
    for (int i = 0;
         i < 500 && int_value(db(), "SELECT count(*) FROM " + liveness_lock_rows(S, "3")) > 0; ++i)
        usleep(10000);

    ASSERT_EQ(create(), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(next_id(5), 40);
    EXPECT_EQ(value(db(), "SELECT string_agg(c.oid::text, ',' ORDER BY c.relname) FROM pg_class c "
                          "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '" +
                              S + "'"),
              tables_before);
    EXPECT_EQ(count("zyl_tables_modified", "time_last_modified = '2001-01-01'"), 3);
    EXPECT_EQ(value(db(), "SELECT string_agg(zyl_id::text, ',' ORDER BY zyl_id) FROM " + S +
                              ".zyl_process_information"),
              "1,2");
    EXPECT_EQ(value(db(), "SELECT string_agg(zyl_id::text, ',' ORDER BY zyl_id) FROM " + S +
                              ".zyl_layer_locks"),
              "2");
}

TEST_F(SharedStateCreate, TablesModifiedIsMadeAgainUnlessItHoldsThreeRows)
{
    struct Case {
        int rows;
        bool kept;
    };
    for (const Case c : {Case{2, false}, Case{3, true}, Case{4, false}, Case{0, false}}) {
        ASSERT_EQ(create(), 0) << ctx_->error.err_msg1;
        run("DELETE FROM " + S + ".zyl_tables_modified");
        const char* names[] = {"ZYL_LAYERS", "ZYL_TABLE_REGISTRY", "ZYL_STATES", "ZYL_OTHER"};
        for (int i = 0; i < c.rows; ++i)
            run("INSERT INTO " + S + ".zyl_tables_modified VALUES ('" + names[i] +
                "', '2001-01-01')");
        ASSERT_EQ(create(), 0) << ctx_->error.err_msg1;
        EXPECT_EQ(count("zyl_tables_modified"), 3) << c.rows;
        EXPECT_EQ(count("zyl_tables_modified", "time_last_modified = '2001-01-01'"),
                  c.kept ? 3 : 0)
            << c.rows;
        EXPECT_EQ(count("zyl_tables_modified", "table_name IN ('ZYL_LAYERS', "
                                               "'ZYL_TABLE_REGISTRY', 'ZYL_STATES')"),
                  3)
            << c.rows;
    }
}

TEST_F(SharedStateCreate, TableThatCannotBeCountedStopsTheCreation)
{
    run("CREATE FUNCTION " + S + ".boom() RETURNS SETOF integer LANGUAGE plpgsql AS $$ BEGIN "
        "RAISE EXCEPTION 'unreadable'; END $$");
    run("CREATE VIEW " + S + ".zyl_process_information AS SELECT * FROM " + S + ".boom() x");
    testing::internal::CaptureStderr();
    const int rc = create();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(rc, 0);
    EXPECT_NE(rc, -37);
    char name[DB_NAME_TEXT_SIZE];
    db_process_information_table_name(ctx_.get(), name);
    const std::string expected = std::string("ERROR in testing ") + name +
                                 "'s existence.\nError: " + std::to_string(rc) +
                                 "\nDBMS error code: ";
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    EXPECT_NE(err.find("unreadable"), std::string::npos) << err;
    // The tables before it were made, tables_modified after it was not.
    EXPECT_EQ(count("zyl_object_locks"), 0);
    EXPECT_EQ(value(db(), "SELECT to_regclass('" + S + ".zyl_tables_modified') IS NULL"), "t");
}

TEST_F(SharedStateCreate, DictionaryStorageOrTheFillFactorFallback)
{
    struct Case {
        const char* index_clause;
        const char* table_clause;
        const char* key_fill;
        const char* table_fill;
    };
    const Case cases[] = {
        {"", "WITH (fillfactor = 90)", "75", "90"},  // empty key clause: the fallback
        {"WITH (fillfactor = 60)", "", "60", "<none>"},
    };
    for (const Case& c : cases) {
        rebuild();
        add_dictionary_clause("B_INDEX_USER", c.index_clause);
        add_dictionary_clause("B_STORAGE", c.table_clause);
        ASSERT_EQ(create(), 0) << ctx_->error.err_msg1;
        for (const char* index : {"state_locks_pk", "table_locks_pk", "process_uk"})
            EXPECT_EQ(fillfactor(index), c.key_fill) << index << " " << c.index_clause;
        for (const char* table : {"zyl_state_locks", "zyl_tables_modified"})
            EXPECT_EQ(fillfactor(table), c.table_fill) << table << " " << c.table_clause;
    }
}

}  // namespace
