/*
 * tests/db/oracle/dbrascol_io_pg_test.cpp
 *    Raster columns of the second library, on an instance in admin schema zyl_rascol; the
 *    business table parcels of the test role, raster column 5 on its column RASTER.
 *
 *    definitions: written through the package and read back by id, by names (with and
 *                 without the column: -247 for two), as a scan and as the ids of views on a
 *                 base; NULL keyword and minimum read back as "" and 1; updates, renames and
 *                 deletes of an id without a definition are -226, a second insert -194
 *    lifecycle:   created, into load mode and back, emptied and dropped, the raster column
 *                 leaves nothing in pg_catalog but the business table and its column; the
 *                 calls that take a registration work without one (a table deleted first);
 *                 an emptying failed at its trigger and a leaving of load mode failed at its
 *                 block index leave everything as before, and inside a user transaction an
 *                 emptying commits nothing
 *    storage:     the keyword's key, index and table clauses placed as PostgreSQL takes them;
 *                 a clause outside the grammar -66, nothing made
 *    trigger:     a multi-row insert with one unknown id inserts none; one id changed into
 *                 another is refused; NULLing 500 values marks exactly those rasters; two
 *                 connections inserting one id at once: exactly one succeeds
 *    grants:      INSERT alone grants SELECT and INSERT on the business table and the four
 *                 tables, and back; another user without SELECT on the block table is -25 with
 *                 a mask without SELECT; the grant to an administrator that is no login passes
 *    views:       a raster column of a view gets views of the raster, band and block tables
 *                 only; their drop passes over missing ones
 *    faults:      hostile table and column names are -322 and change nothing; the tables
 *                 locked by another connection are -225
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "db/common/dbraster_step.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrastercolumn_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbrascol_io.h"
#include "geom/qmgeom.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "tests/db/oracle/ora_raster_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr char kAdmin[] = "zyl_rascol";
constexpr int32_t kId = oratest::kRasterColumnId;
constexpr int32_t kLoadOnly = 0x100000;

class OraRasterColumn : public oratest::RasterColumnSuite<kAdmin> {
  protected:
    /* The rasters 1..n. */
    void rasters(int n)
    {
        sql("INSERT INTO " + schema_ + ".zyl_ras_5 (raster_id) SELECT g FROM generate_series(1, " +
            std::to_string(n) + ") g");
    }
    /* What the raster column leaves in pg_catalog besides the business table: relations,
     * functions and triggers of the test role's schema, by name. */
    std::string leftovers()
    {
        return sql("SELECT coalesce(string_agg(name, ',' ORDER BY name), '') FROM ("
                   "SELECT c.relname::text AS name FROM pg_class c JOIN pg_namespace n ON n.oid "
                   "= c.relnamespace WHERE n.nspname = '" +
                   schema_ +
                   "' AND c.relname NOT IN "
                   "('parcels', 'parcels_pkey') UNION ALL SELECT p.proname::text FROM pg_proc p "
                   "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = '" +
                   schema_ +
                   "' UNION ALL SELECT t.tgname::text FROM pg_trigger t WHERE t.tgrelid = '" +
                   schema_ + ".parcels'::regclass AND NOT t.tgisinternal) o");
    }
    std::string triggers_enabled()
    {
        return sql("SELECT string_agg(tgname || '=' || tgenabled::text, ',' ORDER BY tgname) FROM "
                   "pg_trigger WHERE tgrelid = '" +
                   schema_ +
                   ".parcels'::regclass AND NOT "
                   "tgisinternal");
    }
    bool block_index()
    {
        return sql("SELECT count(*) FROM pg_indexes WHERE schemaname = '" + schema_ +
                   "' AND indexname = 'zyl_blk_5_uk'") == "1";
    }
    /* The SQLSTATE of a statement that must fail on c ("" when it succeeded). */
    static std::string failure(PGconn* c, const std::string& text)
    {
        oratest::PgResult r(PQexec(c, text.c_str()));
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        return state != nullptr ? state : "";
    }

};

TEST_F(OraRasterColumn, DefinitionsReadBackByIdNameScanAndBase)
{
    VX_RASCOLINFO c = column();
    c.config_keyword[0] = '\0';
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx(), &c), 0) << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(DB_sp_rastercolumn_def_insert(ctx(), &c), VX_RASTER_COLUMN_EXISTS);
    VX_RASCOLINFO view = column(6, "PARCELS_V", "RASTER");
    view.base_rastercolumn_id = kId;
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx(), &view), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    sql("UPDATE " + std::string(kAdmin) + ".raster_columns SET minimum_id = NULL");

    VX_RASCOLINFO got{};
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx(), nullptr, kId, &got), 0);
    EXPECT_STREQ(got.table_name, "PARCELS");
    EXPECT_STREQ(got.description, "rasters of parcels");
    EXPECT_STREQ(got.config_keyword, "");
    EXPECT_EQ(got.minimum_id, 1);
    EXPECT_EQ(got.privileges, 30);    /* the owner */
    EXPECT_EQ(got.coordref, nullptr); /* no spatial reference */
    EXPECT_GT(got.cdate, 0);
    EXPECT_EQ(DB_rastercolumn_get_info_by_id(ctx(), nullptr, 99, &got), VX_RASTER_COLUMN_NOT_FOUND);

    VX_RASCOLINFO by_name{};
    ASSERT_EQ(DB_rastercolumn_get_info_by_name(ctx(), nullptr, "parcels", nullptr, owner_.c_str(),
                                               &by_name),
              0);
    EXPECT_EQ(by_name.rastercolumn_id, kId);
    EXPECT_EQ(DB_rastercolumn_get_info_by_name(ctx(), nullptr, "PARCELS", nullptr, "", &by_name),
              VX_INVALID_POINTER);
    VX_RASCOLINFO second = column(7, "PARCELS", "RASTER2");
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx(), &second), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(DB_rastercolumn_get_info_by_name(ctx(), nullptr, "PARCELS", nullptr, owner_.c_str(),
                                               &by_name),
              VX_MULTIPLE_RASTER_COLUMNS);
    ASSERT_EQ(DB_rastercolumn_get_info_by_name(ctx(), nullptr, (owner_ + ".parcels").c_str(),
                                               "raster2", "OTHER", &by_name),
              0);
    EXPECT_EQ(by_name.rastercolumn_id, 7);

    std::string scanned;
    VX_RASCOLINFO row{};
    for (int rc = DB_rastercolumn_first(ctx(), &row); rc != VX_STREAM_FINISHED;
         rc = DB_rastercolumn_next(ctx(), &row)) {
        ASSERT_EQ(rc, 0);
        scanned += std::to_string(row.rastercolumn_id) + ",";
    }
    EXPECT_EQ(scanned, "5,6,7,");

    int32_t count = 0;
    int32_t* ids = nullptr;
    ASSERT_EQ(DB_view_rastercolumn_get_ids(ctx(), kId, &count, &ids), 0);
    ASSERT_EQ(count, 2); /* 5 is its own base, 6 a view's */
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], 6);
    std::free(ids);
    count = 0;
    ids = nullptr;
    ASSERT_EQ(DB_view_rastercolumn_get_ids(ctx(), 42, &count, &ids), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids, nullptr);

    c.rastercolumn_mask = kLoadOnly;
    ASSERT_EQ(DB_sp_rastercolumn_def_update(ctx(), &c), 0);
    ASSERT_EQ(db_commit(ctx()), 0); /* the call leaves its commit to its caller */
    EXPECT_EQ(sql("SELECT rastercolumn_mask FROM " + std::string(kAdmin) +
                  ".raster_columns WHERE rastercolumn_id = 5"),
              std::to_string(kLoadOnly));
    ASSERT_EQ(DB_sp_rastercolumn_def_rename(ctx(), kId, "PLOTS"), 0);
    c.rastercolumn_id = 99;
    EXPECT_EQ(DB_sp_rastercolumn_def_update(ctx(), &c), VX_RASTER_COLUMN_NOT_FOUND);
    EXPECT_EQ(DB_sp_rastercolumn_def_rename(ctx(), 99, "PLOTS"), VX_RASTER_COLUMN_NOT_FOUND);
    EXPECT_EQ(DB_sp_rastercolumn_def_delete(ctx(), 99), VX_RASTER_COLUMN_NOT_FOUND);
    for (int32_t id : {5, 6, 7})
        ASSERT_EQ(DB_sp_rastercolumn_def_delete(ctx(), id), 0);
    EXPECT_EQ(DB_rastercolumn_first(ctx(), &row), VX_STREAM_FINISHED);
    QmCoordRefFree(got.coordref);
}

TEST_F(OraRasterColumn, ALifecycleLeavesOnlyTheBusinessTableAndItsColumn)
{
    ASSERT_NO_FATAL_FAILURE(create(column()));
    EXPECT_EQ(sql("SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE "
                  "schemaname = '" +
                  schema_ + "' AND tablename LIKE 'zyl_%'"),
              "zyl_aux_5,zyl_blk_5,zyl_bnd_5,zyl_ras_5");
    EXPECT_EQ(sql("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '" +
                  schema_ + ".zyl_blk_5'::regclass AND attname = 'block_data'"),
              "bytea");
    EXPECT_TRUE(block_index());
    EXPECT_EQ(triggers_enabled(), "raster_layer_5=O,raster_layer_5_i=O");
    EXPECT_EQ(
        sql("SELECT string_agg(p.prosecdef::text || ':' || array_to_string(p.proconfig, ';'), "
            "',') FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE "
            "n.nspname = '" +
            schema_ + "' AND p.proname = 'raster_layer_5'"),
        "true:search_path=pg_catalog, pg_temp");

    VX_RASCOLINFO c{};
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx(), nullptr, kId, &c), 0);
    const REGISTRATION reg{};
    ASSERT_EQ(DB_rastercolumn_set_load_mode(ctx(), &c, &reg, 1), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_FALSE(block_index());
    EXPECT_EQ(triggers_enabled(), "raster_layer_5=D,raster_layer_5_i=D");
    ASSERT_EQ(DB_rastercolumn_set_load_mode(ctx(), &c, &reg, 0), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_TRUE(block_index());
    EXPECT_EQ(triggers_enabled(), "raster_layer_5=O,raster_layer_5_i=O");

    rasters(3);
    sql("INSERT INTO " + schema_ + ".parcels VALUES (1, 'a', 1), (2, 'b', 2)");
    ASSERT_EQ(DB_rastercolumn_truncate_tables(ctx(), &c, &reg), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(sql("SELECT count(*) FROM " + schema_ + ".zyl_ras_5"), "0");
    EXPECT_EQ(sql("SELECT count(raster) FROM " + schema_ + ".parcels"), "0");
    EXPECT_EQ(triggers_enabled(), "raster_layer_5=O,raster_layer_5_i=O");

    ASSERT_EQ(DB_rastercolumn_drop_user_trigger(ctx(), kId), 0);
    ASSERT_EQ(DB_rastercolumn_set_null(ctx(), &c, &reg), 0);
    ASSERT_EQ(DB_rastercolumn_drop_tables(ctx(), kId), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    ASSERT_EQ(DB_sp_rastercolumn_def_delete(ctx(), kId), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(leftovers(), "");
    EXPECT_EQ(sql("SELECT count(*) FROM pg_attribute WHERE attrelid = '" + schema_ +
                  ".parcels'::regclass AND attname = 'raster'"),
              "1");
    /* a second removal passes over what is gone */
    EXPECT_EQ(DB_rastercolumn_drop_user_trigger(ctx(), kId), 0);
    QmCoordRefFree(c.coordref);
}

/* Emptying and leaving load mode are each one transaction: failed part way (at the trigger's
 * re-creation, at the block index) they leave rasters, values, triggers and index as before;
 * inside a user transaction an emptying commits nothing, and the transaction's rollback takes
 * it back. */
TEST_F(OraRasterColumn, EmptyingAndLeavingLoadModeAreWholeSteps)
{
    ASSERT_NO_FATAL_FAILURE(create(column()));
    VX_RASCOLINFO c{};
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx(), nullptr, kId, &c), 0);
    const REGISTRATION reg{};
    rasters(3);
    sql("INSERT INTO " + schema_ + ".parcels VALUES (1, 'a', 1), (2, 'b', 2)");
    const auto state = [&] {
        return sql("SELECT (SELECT count(*) FROM " + schema_ + ".zyl_ras_5) || ':' || (SELECT "
                   "string_agg(coalesce(raster::text, '-'), ',' ORDER BY id) FROM " + schema_ +
                   ".parcels)") +
               " " + triggers_enabled() + (block_index() ? " indexed" : "");
    };
    const std::string before = state();
    db_raster_set_step_hook(oratest::fail_step_at);
    oratest::g_fail_step = "truncate";
    oratest::g_fail_count = 1;
    EXPECT_EQ(DB_rastercolumn_truncate_tables(ctx(), &c, &reg), VX_DBMS_ERROR);
    EXPECT_EQ(state(), before);
    ASSERT_EQ(DB_rastercolumn_set_load_mode(ctx(), &c, &reg, 1), 0);
    const std::string in_load_mode = state();
    EXPECT_NE(in_load_mode, before);
    oratest::g_fail_step = "leave_load_mode";
    EXPECT_EQ(DB_rastercolumn_set_load_mode(ctx(), &c, &reg, 0), VX_DBMS_ERROR);
    EXPECT_EQ(state(), in_load_mode);
    db_raster_set_step_hook(nullptr);
    ASSERT_EQ(DB_rastercolumn_set_load_mode(ctx(), &c, &reg, 0), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(state(), before);

    ASSERT_EQ(DB_trans_user_start(ctx()), 0);
    ASSERT_EQ(DB_rastercolumn_truncate_tables(ctx(), &c, &reg), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    ASSERT_EQ(DB_trans_user_rollback(ctx()), 0);
    EXPECT_EQ(state(), before);
    QmCoordRefFree(c.coordref);
}

/* A table without a registration (one whose table was deleted before its raster column) is
 * passed as no registration at all: emptying, load mode, setting NULL and dropping work without
 * one, and a business table that is gone is -37, not a refusal of the call. */
TEST_F(OraRasterColumn, CallsTakingARegistrationWorkWithoutOne)
{
    VX_RASCOLINFO c = column();
    ASSERT_NO_FATAL_FAILURE(create(c));
    rasters(1);
    sql("INSERT INTO " + schema_ + ".parcels VALUES (1, 'a', 1)");
    ASSERT_EQ(DB_rastercolumn_set_load_mode(ctx(), &c, nullptr, 1), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_FALSE(block_index());
    ASSERT_EQ(DB_rastercolumn_set_load_mode(ctx(), &c, nullptr, 0), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_TRUE(block_index());
    ASSERT_EQ(DB_rastercolumn_truncate_tables(ctx(), &c, nullptr), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(sql("SELECT count(raster) FROM " + schema_ + ".parcels"), "0");
    EXPECT_EQ(sql("SELECT count(*) FROM " + schema_ + ".zyl_ras_5"), "0");

    sql("DROP TABLE " + schema_ + ".parcels");
    EXPECT_EQ(DB_rastercolumn_set_null(ctx(), &c, nullptr), VX_TABLE_NOT_FOUND);
    ASSERT_EQ(DB_rastercolumn_drop_tables(ctx(), kId), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(sql("SELECT count(*) FROM pg_tables WHERE schemaname = '" + schema_ +
                  "' AND tablename LIKE 'zyl\\_%'"),
              "0");
    QmCoordRefFree(c.coordref);
}

/* The keyword's storage clauses as PostgreSQL takes them: a key's options and tablespace after
 * its UNIQUE (USING INDEX TABLESPACE), the block index's and a table's after their statements;
 * a clause outside the grammar is -66 before anything is made. */
TEST_F(OraRasterColumn, TheKeywordsStorageClausesGoWherePostgresqlTakesThem)
{
    sql(std::string("DELETE FROM ") + kAdmin +
        ".dbtune WHERE keyword IN ('RASTERS', 'HOSTILE'); INSERT INTO " + kAdmin +
        ".dbtune VALUES ('RASTERS', 'RAS_INDEX_ID', 'WITH (fillfactor = 75) TABLESPACE "
        "pg_default'), ('RASTERS', 'BLK_INDEX_COMPOSITE', 'WITH (fillfactor = 60)'), "
        "('RASTERS', 'BLK_STORAGE', 'WITH (fillfactor = 90)'), ('HOSTILE', 'BND_STORAGE', "
        "'WITH (fillfactor = 90); DROP TABLE parcels')");
    VX_RASCOLINFO c = column();
    std::snprintf(c.config_keyword, sizeof c.config_keyword, "RASTERS");
    ASSERT_NO_FATAL_FAILURE(create(c));
    const std::string options = "SELECT array_to_string(reloptions, ',') FROM pg_class c JOIN "
                                "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '" +
                                schema_ + "' AND c.relname = ";
    EXPECT_EQ(sql(options + "'zyl_ras_5_uk'"), "fillfactor=75");
    EXPECT_EQ(sql(options + "'zyl_blk_5_uk'"), "fillfactor=60");
    EXPECT_EQ(sql(options + "'zyl_blk_5'"), "fillfactor=90");

    VX_RASCOLINFO hostile = column(6, "PARCELS", "NAME");
    std::snprintf(hostile.config_keyword, sizeof hostile.config_keyword, "HOSTILE");
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx(), &hostile), 0)
        << DB_instance_get_xerr(ctx()).err_msg2;
    EXPECT_EQ(DB_rastercolumn_create_tables(ctx(), 6, "PARCELS"), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(sql("SELECT count(*) FROM pg_tables WHERE schemaname = '" + schema_ +
                  "' AND tablename LIKE 'zyl\\_%\\_6'"),
              "0");
    EXPECT_EQ(sql("SELECT to_regclass('" + schema_ + ".parcels') IS NOT NULL"), "t");
    QmCoordRefFree(c.coordref);
}

TEST_F(OraRasterColumn, ALoadOnlyColumnGetsNoBlockIndexUntilItLeavesLoadMode)
{
    VX_RASCOLINFO c = column();
    c.rastercolumn_mask = kLoadOnly;
    ASSERT_NO_FATAL_FAILURE(create(c));
    EXPECT_FALSE(block_index());
    const REGISTRATION reg{};
    ASSERT_EQ(DB_rastercolumn_set_load_mode(ctx(), &c, &reg, 0), 0);
    EXPECT_TRUE(block_index());
}

TEST_F(OraRasterColumn, TheTriggerChecksEveryRowOfAStatement)
{
    ASSERT_NO_FATAL_FAILURE(create(column()));
    rasters(1000);
    const std::string parcels = schema_ + ".parcels";
    /* one unknown id among three: none inserted */
    EXPECT_EQ(failure(look_.get(), "INSERT INTO " + parcels +
                                       " VALUES (1, 'a', 1), (2, 'b', "
                                       "1001), (3, 'c', 3)"),
              "ZY015");
    EXPECT_EQ(sql("SELECT count(*) FROM " + parcels), "0");
    /* one id twice in one statement: none inserted */
    EXPECT_EQ(failure(look_.get(), "INSERT INTO " + parcels + " VALUES (1, 'a', 7), (2, 'b', 7)"),
              "ZY015");
    sql("INSERT INTO " + parcels + " SELECT g, 'p', g FROM generate_series(1, 1000) g");
    /* one id into another */
    EXPECT_EQ(failure(look_.get(), "UPDATE " + parcels + " SET raster = 2 WHERE id = 1"), "ZY015");
    EXPECT_EQ(failure(look_.get(), "UPDATE " + parcels +
                                       " SET raster = raster + 1000 WHERE id > "
                                       "990"),
              "ZY015");
    EXPECT_EQ(sql("SELECT sum(raster) FROM " + parcels), "500500");
    /* 500 values set NULL mark exactly their rasters; a deleted row marks its raster */
    sql("UPDATE " + parcels + " SET raster = NULL WHERE id <= 500");
    sql("DELETE FROM " + parcels + " WHERE id = 1000");
    EXPECT_EQ(sql("SELECT count(*) || ':' || min(raster_id) || ':' || max(raster_id) FROM " +
                  schema_ + ".zyl_ras_5 WHERE raster_flags = raster_id"),
              "501:1:1000");
    EXPECT_EQ(sql("SELECT count(*) FROM " + schema_ +
                  ".zyl_ras_5 WHERE raster_flags IS NOT NULL "
                  "AND raster_id BETWEEN 501 AND 999"),
              "0");
    /* a value set where there was none gets the insert's checks */
    EXPECT_EQ(failure(look_.get(), "UPDATE " + parcels + " SET raster = 600 WHERE id = 1"),
              "ZY015");
    sql("UPDATE " + parcels + " SET raster = 1 WHERE id = 1");
}

TEST_F(OraRasterColumn, OfTwoConnectionsInsertingOneIdExactlyOneSucceeds)
{
    ASSERT_NO_FATAL_FAILURE(create(column()));
    rasters(1);
    const std::string parcels = schema_ + ".parcels";
    oratest::PgConn first = oratest::direct(), second = oratest::direct();
    oratest::exec(first.get(), "BEGIN; INSERT INTO " + parcels + " VALUES (1, 'a', 1)");
    const std::string pid = oratest::exec(second.get(), "SELECT pg_backend_pid()");
    ASSERT_EQ(PQsendQuery(second.get(), ("INSERT INTO " + parcels + " VALUES (2, 'b', 1)").c_str()),
              1);
    /* the second waits for the first's lock on raster 1 */
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        waiting = sql("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid +
                      " AND wait_event_type = 'Lock'") == "1";
        if (!waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(waiting);
    oratest::exec(first.get(), "COMMIT");
    std::string state = "none";
    while (PGresult* r = PQgetResult(second.get())) {
        const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        state = s != nullptr ? s : "";
        PQclear(r);
    }
    EXPECT_EQ(state, "ZY015");
    EXPECT_EQ(sql("SELECT string_agg(id::text, ',') FROM " + parcels + " WHERE raster = 1"), "1");
}

TEST_F(OraRasterColumn, GrantsCoverTheBusinessTableAndTheRasterTables)
{
    ASSERT_NO_FATAL_FAILURE(create(column()));
    const std::string other = "zylt_rascol_other";
    oratest::ensure_login_role(other, oratest::random_password());
    VX_RASCOLINFO c{};
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx(), nullptr, kId, &c), 0);
    ASSERT_EQ(DB_rastercolumn_grant_access(ctx(), &c, VX_INSERT_PRIVILEGE, 0,
                                           oratest::upper(other).c_str()),
              0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    auto rights = [&](const std::string& table) {
        return sql("SELECT has_table_privilege('" + other + "', '" + schema_ + "." + table +
                   "', 'SELECT')::int::text || has_table_privilege('" + other + "', '" + schema_ +
                   "." + table + "', 'INSERT')::int::text || has_table_privilege('" + other +
                   "', '" + schema_ + "." + table + "', 'UPDATE')::int::text");
    };
    for (const char* t : {"parcels", "zyl_ras_5", "zyl_bnd_5", "zyl_aux_5", "zyl_blk_5"})
        EXPECT_EQ(rights(t), "110") << t;
    VX_RASCOLINFO seen = c;
    seen.coordref = nullptr;
    ASSERT_EQ(db_rastercolumn_get_privileges(ctx(), oratest::upper(other).c_str(), &seen), 0);
    EXPECT_EQ(seen.privileges, VX_SELECT_PRIVILEGE | VX_INSERT_PRIVILEGE);
    sql("REVOKE SELECT ON " + schema_ + ".zyl_blk_5 FROM " + other);
    EXPECT_EQ(db_rastercolumn_get_privileges(ctx(), oratest::upper(other).c_str(), &seen),
              VX_NO_PERMISSIONS);
    EXPECT_EQ(seen.privileges & VX_SELECT_PRIVILEGE, 0);
    ASSERT_EQ(DB_rastercolumn_revoke_access(ctx(), &c, VX_INSERT_PRIVILEGE,
                                            oratest::upper(other).c_str()),
              0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    for (const char* t : {"parcels", "zyl_ras_5", "zyl_bnd_5", "zyl_aux_5", "zyl_blk_5"})
        EXPECT_EQ(rights(t).substr(1, 1), "0") << t;
    /* the instance's administrator is no login here: nothing to grant, no failure */
    EXPECT_EQ(DB_rastercolumn_grant_zyl_privileges(ctx(), &c, 1), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    QmCoordRefFree(c.coordref);
}

TEST_F(OraRasterColumn, AViewsRasterColumnSeesTheRasterBandAndBlockTablesOnly)
{
    ASSERT_NO_FATAL_FAILURE(create(column()));
    rasters(2);
    sql("CREATE VIEW " + schema_ + ".parcels_v AS SELECT * FROM " + schema_ + ".parcels");
    VX_RASCOLINFO v = column(6, "PARCELS_V", "RASTER");
    v.base_rastercolumn_id = kId;
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx(), &v), 0);
    ASSERT_EQ(DB_rastercolumn_create_views(ctx(), 6, "PARCELS_V", kId), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(sql("SELECT string_agg(viewname, ',' ORDER BY viewname) FROM pg_views WHERE "
                  "schemaname = '" +
                  schema_ + "'"),
              "parcels_v,zyl_blk_6,zyl_bnd_6,zyl_ras_6");
    EXPECT_EQ(sql("SELECT count(*) FROM " + schema_ + ".zyl_ras_6"), "2");
    ASSERT_EQ(DB_rastercolumn_drop_views(ctx(), 6), 0);
    EXPECT_EQ(DB_rastercolumn_drop_views(ctx(), 6), 0);
    EXPECT_EQ(
        sql("SELECT string_agg(viewname, ',') FROM pg_views WHERE schemaname = '" + schema_ + "'"),
        "parcels_v");
    sql("DROP VIEW " + schema_ + ".parcels_v");
}

TEST_F(OraRasterColumn, HostileNamesAreRefusedAndChangeNothing)
{
    const struct {
        const char* table;
        const char* column;
    } cases[] = {
        {"PARCELS; DROP TABLE X", "RASTER"},
        {"PARCELS", "RASTER = 1; --"},
        {"PAR\"CELS", "RASTER"},
    };
    for (const auto& k : cases) {
        VX_RASCOLINFO c = column(kId, k.table, k.column);
        const REGISTRATION reg{};
        EXPECT_EQ(DB_rastercolumn_verify_table(ctx(), &c), VX_INVALID_IDENTIFIER) << k.table;
        EXPECT_EQ(DB_sp_rastercolumn_def_insert(ctx(), &c), VX_INVALID_IDENTIFIER) << k.table;
        EXPECT_EQ(DB_rastercolumn_alter_user_table(ctx(), &c, nullptr), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(DB_rastercolumn_create_user_trigger(ctx(), &c), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(DB_rastercolumn_set_null(ctx(), &c, &reg), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(DB_rastercolumn_set_load_mode(ctx(), &c, &reg, 1), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(DB_rastercolumn_truncate_tables(ctx(), &c, &reg), VX_INVALID_IDENTIFIER);
    }
    EXPECT_EQ(DB_sp_rastercolumn_def_rename(ctx(), kId, "X; DROP TABLE Y"), VX_INVALID_IDENTIFIER);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(leftovers(), "");
    EXPECT_EQ(sql("SELECT count(*) FROM " + std::string(kAdmin) + ".raster_columns"), "0");
}

TEST_F(OraRasterColumn, TablesLockedByAnotherConnectionAreBusy)
{
    ASSERT_NO_FATAL_FAILURE(create(column()));
    oratest::PgConn other = oratest::direct();
    oratest::exec(other.get(), "BEGIN; LOCK TABLE " + schema_ + ".zyl_blk_5 IN SHARE MODE");
    VX_RASCOLINFO c{};
    ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx(), nullptr, kId, &c), 0);
    const REGISTRATION reg{};
    EXPECT_EQ(DB_rastercolumn_drop_tables(ctx(), kId), VX_RASTER_COLUMN_IN_USE);
    EXPECT_EQ(DB_rastercolumn_truncate_tables(ctx(), &c, &reg), VX_RASTER_COLUMN_IN_USE);
    oratest::exec(other.get(), "ROLLBACK");
    EXPECT_EQ(sql("SELECT count(*) FROM pg_tables WHERE schemaname = '" + schema_ +
                  "' AND tablename LIKE 'zyl_%'"),
              "4");
    /* with one table gone the others still go */
    sql("DROP TABLE " + schema_ + ".zyl_aux_5");
    EXPECT_EQ(DB_rastercolumn_drop_tables(ctx(), kId), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(sql("SELECT count(*) FROM pg_tables WHERE schemaname = '" + schema_ +
                  "' AND tablename LIKE 'zyl_%'"),
              "0");
    QmCoordRefFree(c.coordref);
}

} // namespace
