/*
 * tests/db/sqlserver/dblayer_io_modes_pg_test.cpp
 *    The switch from load-only to normal I/O mode against a load in normal mode.
 *
 *    Plan:
 *      SwitchPg.*  the same features written through the buffered stream insert into a layer
 *                  in normal mode and into one in load-only mode that then switches to normal
 *                  mode: feature and grid-index rows, indexes (with their storage clauses),
 *                  constraints and triggers come out the same; the switch leaves the
 *                  feature table in the order of the features' grid cells; a layer whose
 *                  registration names a row-id column carries it beside the key of the
 *                  spatial-column index, made and made again, and described by its key.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "comm/sock_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbfeature_pg_fixture.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;

const char* const kSchema = "rdp_modes";
const char* const kDrop =
    "DROP TABLE IF EXISTS zyltest.mod_normal, zyltest.f9921, zyltest.s9921, zyltest.mod_load, "
    "zyltest.f9922, zyltest.s9922, zyltest.mod_rowid, zyltest.f9923, zyltest.s9923, "
    "zyltest.mod_plain, zyltest.f9924, "
    "zyltest.s9924 CASCADE;";
constexpr int32_t kNormal = 9921, kLoaded = 9922, kRowId = 9923, kPlain = 9924;
constexpr int kFeatures = 2600; /* more than one fetch of the index rebuild */
constexpr uint32_t kPointsAndAreas = VX_EFLAG_POINT | VX_EFLAG_AREA;

class SwitchPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        exec(c.get(), std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDrop +
                          "CREATE TABLE zyltest.mod_normal (id integer, shape integer);"
                          "CREATE TABLE zyltest.mod_load (id integer, shape integer);"
                          "CREATE TABLE zyltest.mod_rowid (id integer, shape integer);"
                          "CREATE TABLE zyltest.mod_plain (id integer, shape integer);"
                          "CREATE TABLE IF NOT EXISTS rdp_modes.zyl_dbtune (keyword varchar(32), "
                          "parameter_name varchar(32), config_string varchar(2048));"
                          "INSERT INTO rdp_modes.zyl_dbtune VALUES "
                          "('DEFAULTS', 'F_INDEX_FID', 'WITH (fillfactor = 85)'),"
                          "('DEFAULTS', 'F_INDEX_AREA', 'WITH (fillfactor = 90)'),"
                          "('DEFAULTS', 'S_INDEX_ALL', 'WITH (fillfactor = 70)')");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDrop) + "DROP SCHEMA " + kSchema + " CASCADE");
    }
    void SetUp() override
    {
        ctx_ = dbtest::open_feature_writer(kSchema, &next_);
        ASSERT_NE(ctx_, nullptr);
        pg_ = dbinit_test::connect();
    }
    void TearDown() override
    {
        for (DB_STREAM* s : {normal_, loaded_}) {
            if (s != nullptr) {
                DB_stream_free(s);
                std::free(s);
            }
        }
    }

    DB_STREAM* open_stream()
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 1000000;
        DB_STREAM* s = nullptr;
        EXPECT_EQ(DB_stream_init(&s, ctx_.get(), "ZYLTEST", "1_1", spec), 0);
        return s;
    }

    /* The same features (fids from 1) into the layer's table; the caller commits. */
    void write(DB_STREAM* s, int32_t layer_id, const char* table)
    {
        next_ = 1;
        dbtest::insert_generated_features(s, layer_id, table, layer_id - 9000, kFeatures, 2921,
                                          false);
    }

    /* Rows of one table that the other lacks, both ways. */
    int differing_rows(const std::string& a, const std::string& b, const std::string& columns)
    {
        return int_value(pg_.get(), "SELECT (SELECT count(*) FROM (SELECT " + columns +
                                        " FROM " + a + " EXCEPT ALL SELECT " + columns +
                                        " FROM " + b + ") x) + (SELECT count(*) FROM (SELECT " +
                                        columns + " FROM " + b + " EXCEPT ALL SELECT " + columns +
                                        " FROM " + a + ") y)");
    }

    /* Index definitions, constraints and trigger states of a layer's three tables, the layer
     * number and business table written as N and T, one per line in order. */
    std::string catalogue_of(int32_t id, const char* table)
    {
        const std::string n = std::to_string(id);
        const std::string tables = "('f" + n + "', 's" + n + "', '" + table + "')";
        const std::string normalise = "regexp_replace(regexp_replace(%s, '" + n +
                                      "', 'N', 'g'), '" + table + "', 'T', 'gi')";
        auto norm = [&](const std::string& e) {
            std::string s = normalise;
            s.replace(s.find("%s"), 2, e);
            return s;
        };
        return dbinit_test::value(
            pg_.get(),
            "SELECT string_agg(line, E'\\n' ORDER BY line) FROM ("
            "SELECT " + norm("indexdef") + " AS line FROM pg_indexes WHERE schemaname = "
            "'zyltest' AND tablename IN " + tables +
            " UNION ALL SELECT " + norm("conname::text || ' ' || contype::text || ' ' || "
                                        "pg_get_constraintdef(c.oid)") +
            " FROM pg_constraint c JOIN pg_class r ON r.oid = c.conrelid WHERE r.relname IN " +
            tables + " UNION ALL SELECT " + norm("tgname::text || ' ' || tgenabled::text") +
            " FROM pg_trigger t JOIN pg_class r ON r.oid = t.tgrelid WHERE NOT t.tgisinternal "
            "AND r.relname IN " + tables + ") l");
    }

    int32_t next_ = 1;
    dbtest::Context ctx_;
    zyltest::PgConn pg_;
    DB_STREAM* normal_ = nullptr;
    DB_STREAM* loaded_ = nullptr;
};

TEST_F(SwitchPg, LoadOnlyThenNormalModeEqualsALoadInNormalMode)
{
    ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), kNormal, "MOD_NORMAL", 100.0, 1000.0, 10.0,
                                          kPointsAndAreas, "DEFAULTS"),
              0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), kLoaded, "MOD_LOAD", 100.0, 1000.0, 10.0,
                                          kPointsAndAreas, "DEFAULTS"),
              0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;

    normal_ = open_stream();
    ASSERT_NE(normal_, nullptr);
    write(normal_, kNormal, "MOD_NORMAL");
    ASSERT_EQ(db_commit(ctx_.get()), 0);

    loaded_ = open_stream();
    ASSERT_NE(loaded_, nullptr);
    /* the mark below lives in the cached record only: keep the cache from reading the layer
     * again when the clock's second moves on during the load */
    dbtest::hold_cached_layers(ctx_.get());
    LAYER* layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx_.get(), loaded_, kLoaded, &layer), 0);
    REGISTRATION none{};
    ASSERT_EQ(DB_layer_set_load_only_mode(ctx_.get(), layer, &none), 0);
    layer->eflags |= VX_EFLAG_LOAD_ONLY; /* the layer record as the server marks it */
    write(loaded_, kLoaded, "MOD_LOAD");
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(int_value(pg_.get(), "SELECT count(*) FROM zyltest.s9922"), 0);
    layer->eflags &= ~static_cast<uint32_t>(VX_EFLAG_LOAD_ONLY);
    ASSERT_EQ(DB_layer_set_normal_io_mode(ctx_.get(), layer, &none), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;

    EXPECT_EQ(int_value(pg_.get(), "SELECT count(*) FROM zyltest.f9922"), kFeatures);
    EXPECT_GT(int_value(pg_.get(), "SELECT count(*) FROM zyltest.s9922"), kFeatures);
    EXPECT_EQ(differing_rows("zyltest.f9921", "zyltest.f9922",
                             "fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, "
                             "points"),
              0);
    EXPECT_EQ(differing_rows("zyltest.s9921", "zyltest.s9922",
                             "sp_fid, gx, gy, eminx, eminy, emaxx, emaxy"),
              0);
    EXPECT_EQ(differing_rows("zyltest.mod_normal", "zyltest.mod_load", "id, shape"), 0);
    /* the switch wrote the features in their cells' order; the load in normal mode left them
     * in the order they came, scattered over the grid */
    EXPECT_EQ(int_value(pg_.get(), dbtest::cell_order_breaks_sql(kLoaded)), 0);
    EXPECT_GT(int_value(pg_.get(), dbtest::cell_order_breaks_sql(kNormal)), kFeatures / 4);

    const std::string normal = catalogue_of(kNormal, "mod_normal");
    EXPECT_EQ(catalogue_of(kLoaded, "mod_load"), normal);
    for (const char* expected :
         {"fN_pk p PRIMARY KEY (fid)", "sN_pk p PRIMARY KEY (gx, gy, eminx, eminy, emaxx, emaxy, "
                                       "sp_fid)",
          "USING btree (fid) WITH (fillfactor='85')", "USING btree (area) WITH (fillfactor='90')",
          "fN_len_ix3", "sN_ix2", "aN_ix1"})
        EXPECT_NE(normal.find(expected), std::string::npos) << expected << " in\n" << normal;
}

/* The spatial-column index of a layer whose registration names the row-id column ID: the key
 * column SHAPE with ID INCLUDEd, as the layer's creation makes it and as the switch back to
 * normal mode makes it again; the description of the table's indexes names the key alone. A
 * layer without a row-id column keeps the key alone. */
TEST_F(SwitchPg, RegisteredRowIdColumnIsIncludedInTheSpatialColumnIndex)
{
    ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), kRowId, "MOD_ROWID", 100.0, 1000.0, 10.0, 0,
                                          "DEFAULTS", "ID"),
              0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), kPlain, "MOD_PLAIN", 100.0, 1000.0, 10.0, 0,
                                          "DEFAULTS"),
              0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    auto columns = [&](const char* index) {
        return dbinit_test::value(
            pg_.get(), std::string("SELECT i.indnkeyatts || ':' || string_agg(a.attname, ',' "
                                   "ORDER BY k.n) FROM pg_index i JOIN pg_class c ON c.oid = "
                                   "i.indexrelid CROSS JOIN LATERAL unnest(i.indkey::int2[]) "
                                   "WITH ORDINALITY k(attnum, n) JOIN pg_attribute a ON "
                                   "a.attrelid = i.indrelid AND a.attnum = k.attnum WHERE "
                                   "c.relname = '") +
                           index + "' GROUP BY i.indnkeyatts");
    };
    EXPECT_EQ(columns("a9923_ix1"), "1:shape,id");
    EXPECT_EQ(columns("a9924_ix1"), "1:shape");

    auto described = [&](const char* table) {
        int16_t count = 0;
        VX_INDEX_DEF* defs = nullptr;
        std::string out;
        EXPECT_EQ(DB_table_describe_indexes(ctx_.get(), table, &count, &defs), 0);
        for (int16_t k = 0; k < count; ++k) {
            out += std::string(k > 0 ? ";" : "") + defs[k].index_name + ":";
            for (int16_t c = 0; c < defs[k].num_columns; ++c)
                out += std::string(c > 0 ? "," : "") + defs[k].column_names[c];
        }
        SO_free_index_defs(count, defs);
        return out;
    };
    const std::string made = described("zyltest.mod_rowid");
    EXPECT_NE(made.find("A9923_IX1:SHAPE"), std::string::npos) << made;
    EXPECT_EQ(made.find("A9923_IX1:SHAPE,"), std::string::npos) << made;

    loaded_ = open_stream();
    ASSERT_NE(loaded_, nullptr);
    dbtest::hold_cached_layers(ctx_.get());
    LAYER* layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx_.get(), loaded_, kRowId, &layer), 0);
    REGISTRATION reg{};
    reg.registration_id = kRowId - 9000;
    std::snprintf(reg.owner, sizeof reg.owner, "ZYLTEST");
    std::snprintf(reg.table_name, sizeof reg.table_name, "MOD_ROWID");
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "ID");
    ASSERT_EQ(DB_layer_set_load_only_mode(ctx_.get(), layer, &reg), 0);
    EXPECT_EQ(columns("a9923_ix1"), "<none>"); /* load-only mode drops it */
    layer->eflags |= VX_EFLAG_LOAD_ONLY;
    write(loaded_, kRowId, "MOD_ROWID");
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    layer->eflags &= ~static_cast<uint32_t>(VX_EFLAG_LOAD_ONLY);
    ASSERT_EQ(DB_layer_set_normal_io_mode(ctx_.get(), layer, &reg), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(columns("a9923_ix1"), "1:shape,id");
    const std::string after = described("zyltest.mod_rowid");
    EXPECT_NE(after.find("A9923_IX1:SHAPE"), std::string::npos) << after;
    EXPECT_EQ(after.find("A9923_IX1:SHAPE,"), std::string::npos) << after;
}

}  // namespace
