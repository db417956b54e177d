/*
 * tests/db/oracle/dbraster_step_pg_test.cpp
 *    Every point of every raster step of the second library failed by the step hook, on an
 *    instance in admin schema zyl_rstep with raster column 5 on parcels: rasters 1 to 3, band 7
 *    of raster 1 (3 x 2 tiles, two pyramid levels, a hidden copy of every level-0 tile) and
 *    band 8 of raster 2 with tiles and band objects, business rows naming rasters 1 and 2.
 *
 *    points:  each step failed at each of its points leaves tiles, bands, band objects,
 *             rasters, business rows, triggers and the block index exactly as before; inside a
 *             user transaction the failure rolls that transaction back, the user's own
 *             earlier work with it, so a commit afterwards keeps nothing of either
 *    table:   the points a step passes, untrapped, are exactly the table's (so no point goes
 *             untested), and the untrapped step changes the state
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/common/dbraster_step.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrasterband_io.h"
#include "db/interface/dbrastercolumn_io.h"
#include "db/interface/dbrastertile_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "tests/db/oracle/ora_raster_fixture.h"
#include "vx_codes.h"

namespace {

constexpr char kAdmin[] = "zyl_rstep";
constexpr int32_t kColumn = oratest::kRasterColumnId;

/* The step whose points the hook watches: the counts it was told, and the one it fails. */
struct Trap {
    std::string step;
    int32_t fail_at = 0;
    std::vector<int32_t> seen;
};
Trap g_trap;

int trap(const char* step, int32_t count)
{
    if (g_trap.step != step)
        return 0;
    g_trap.seen.push_back(count);
    return count == g_trap.fail_at ? VX_DBMS_ERROR : 0;
}

/* Band 7 of raster 1 with two pyramid levels. */
VX_RASBANDINFO band7()
{
    return oratest::band_300x200(7, 1, 1, 2 << 16);
}

class OraRasterSteps : public oratest::RasterColumnSuite<kAdmin> {
  protected:
    void SetUp() override
    {
        RasterColumnSuite::SetUp();
        ASSERT_NO_FATAL_FAILURE(create(column()));
        for (int32_t id : {1, 2, 3}) {
            VX_RASTERINFO r{};
            r.raster_id = id;
            r.rastercolumn_id = kColumn;
            ASSERT_EQ(DB_raster_def_insert(ctx(), &r), 0);
        }
        for (const VX_RASBANDINFO& b : {band7(), oratest::band_300x200(8, 2, 1)})
            ASSERT_EQ(DB_rasterband_def_insert(ctx(), &b), 0)
                << DB_instance_get_xerr(ctx()).err_msg1;
        const std::string t = schema_ + ".zyl_";
        const std::string tile = ", decode(md5(random()::text), 'hex')";
        sql("SELECT setseed(0.27)");
        sql("INSERT INTO " + t + "blk_5 SELECT b, 0, r, c" + tile + " FROM unnest(ARRAY[7, -7, "
            "8]) b, generate_series(0, 1) r, generate_series(0, 2) c");
        sql("INSERT INTO " + t + "blk_5 SELECT 7, 1, 0, c" + tile +
            " FROM generate_series(0, 1) c UNION ALL SELECT 7, 2, 0, 0" + tile);
        sql("INSERT INTO " + t + "aux_5 VALUES (7, 2, '\\x0102'), (7, 3, '\\x03'), (8, 2, "
            "'\\x04')");
        sql("INSERT INTO " + schema_ + ".parcels VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', NULL)");
    }
    void TearDown() override
    {
        db_raster_set_step_hook(nullptr);
        RasterColumnSuite::TearDown();
    }

    /* Everything a step may touch, in one digest: tiles with their bytes, bands, band
     * objects, rasters with their flags, business rows, the business table's triggers and
     * their functions, and the block index. */
    std::string state()
    {
        const std::string t = schema_ + ".zyl_";
        return sql(
            "SELECT md5(concat_ws('|', (SELECT string_agg(rasterband_id || ':' || rrd_factor || "
            "':' || row_nbr || ':' || col_nbr || ':' || md5(block_data), ' ' ORDER BY "
            "rasterband_id, rrd_factor, row_nbr, col_nbr) FROM " + t + "blk_5), (SELECT "
            "string_agg(rasterband_id || ':' || raster_id || ':' || band_flags || ':' || "
            "band_width || ':' || band_height || ':' || concat_ws(',', eminx, eminy, emaxx, "
            "emaxy), ' ' ORDER BY rasterband_id) FROM " + t + "bnd_5), (SELECT "
            "string_agg(rasterband_id || ':' || type || ':' || md5(object), ' ' ORDER BY "
            "rasterband_id, type) FROM " + t + "aux_5), (SELECT string_agg(raster_id || ':' || "
            "coalesce(raster_flags::text, '-'), ' ' ORDER BY raster_id) FROM " + t + "ras_5), "
            "(SELECT string_agg(id || ':' || coalesce(raster::text, '-'), ' ' ORDER BY id) FROM " +
            schema_ + ".parcels), (SELECT string_agg(tgname::text || ':' || tgenabled::text, ' ' "
            "ORDER BY tgname) FROM pg_trigger WHERE tgrelid = '" + schema_ + ".parcels'::regclass "
            "AND NOT tgisinternal), (SELECT string_agg(proname::text, ' ' ORDER BY proname) FROM "
            "pg_proc WHERE pronamespace = '" + schema_ + "'::regnamespace AND proname LIKE "
            "'raster_layer_5%'), (SELECT count(*) FROM pg_class WHERE relkind = 'i' AND "
            "relnamespace = '" + schema_ + "'::regnamespace AND relname = 'zyl_blk_5_uk')))");
    }
};

/* A step as the server calls it, the points it passes (in order) and what it needs first. */
struct Step {
    const char* name;
    std::vector<int32_t> points;
    std::function<int(DB_CONTEXT*, const VX_RASCOLINFO&)> run;
    std::function<int(DB_CONTEXT*, const VX_RASCOLINFO&)> prepare;
};

const REGISTRATION kPlainTable{};

int save_pyramid(DB_CONTEXT* ctx, const VX_RASCOLINFO&)
{
    const VX_RASBANDINFO b = band7();
    return DB_rasterband_save_pyramid(ctx, &b);
}

int enter_load_mode(DB_CONTEXT* ctx, const VX_RASCOLINFO& c)
{
    return DB_rastercolumn_set_load_mode(ctx, &c, &kPlainTable, 1);
}

const Step kSteps[] = {
    /* counted by tiles before each row of a level: level 1's row of 2, level 2's of 1 */
    {"save_pyramid", {1, 3}, save_pyramid, nullptr},
    {"restore_pyramid", {1, 3},
     [](DB_CONTEXT* ctx, const VX_RASCOLINFO&) {
         const VX_RASBANDINFO b = band7();
         return DB_rasterband_restore_pyramid(ctx, &b);
     },
     save_pyramid},
    /* the six level-0 positions of an update undone */
    {"undo_load", {1, 2, 3, 4, 5, 6},
     [](DB_CONTEXT* ctx, const VX_RASCOLINFO&) {
         const VX_RASBANDINFO b = band7();
         const VXS_raster_rect area{0, 0, 2, 1};
         return DB_rasterband_delete_tiles(ctx, &b, &area, 1, 0);
     },
     nullptr},
    /* tiles, objects, band row */
    {"delete_band", {1, 2, 3},
     [](DB_CONTEXT* ctx, const VX_RASCOLINFO&) {
         const VX_RASBANDINFO b = band7();
         return DB_rasterband_def_delete(ctx, &b);
     },
     nullptr},
    /* tiles, objects, bands, raster row */
    {"delete_raster", {1, 2, 3, 4},
     [](DB_CONTEXT* ctx, const VX_RASCOLINFO&) { return DB_raster_def_delete(ctx, kColumn, 1); },
     nullptr},
    /* the tables emptied, the values NULL, before the triggers are made again */
    {"truncate", {1},
     [](DB_CONTEXT* ctx, const VX_RASCOLINFO& c) {
         return DB_rastercolumn_truncate_tables(ctx, &c, &kPlainTable);
     },
     nullptr},
    /* the triggers enabled, before the block index is built */
    {"leave_load_mode", {1},
     [](DB_CONTEXT* ctx, const VX_RASCOLINFO& c) {
         return DB_rastercolumn_set_load_mode(ctx, &c, &kPlainTable, 0);
     },
     enter_load_mode},
};

TEST_F(OraRasterSteps, EveryPointOfEveryStepFailedLeavesEverythingAsBefore)
{
    const VX_RASCOLINFO c = column();
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        TearDown();
        SetUp();
        if (step.prepare != nullptr) {
            ASSERT_EQ(step.prepare(ctx(), c), 0) << DB_instance_get_xerr(ctx()).err_msg1;
        }
        const std::string before = state();
        db_raster_set_step_hook(trap);
        for (const bool in_user_transaction : {false, true})
            for (size_t k = 0; k < step.points.size(); ++k) {
                const int32_t point = step.points[k];
                SCOPED_TRACE(std::to_string(point) + (in_user_transaction ? " (user)" : ""));
                g_trap = {step.name, point, {}};
                if (in_user_transaction) {
                    ASSERT_EQ(DB_trans_user_start(ctx()), 0);
                    const std::string earlier =
                        "INSERT INTO " + schema_ + ".parcels VALUES (4, 'd', 3)";
                    ASSERT_EQ(db_execute_immediate(ctx(), earlier.c_str(), 0, DB_EXEC_DEFAULT), 0)
                        << DB_instance_get_xerr(ctx()).err_msg1;
                }
                EXPECT_EQ(step.run(ctx(), c), VX_DBMS_ERROR);
                const std::vector<int32_t> passed(step.points.begin(),
                                                  step.points.begin() + k + 1);
                EXPECT_EQ(g_trap.seen, passed);
                if (in_user_transaction) {
                    EXPECT_EQ(db_trans_user_active(ctx()), 0);
                    EXPECT_EQ(DB_trans_user_commit(ctx()), 0);
                }
                EXPECT_EQ(state(), before);
            }
        /* untrapped, the step passes exactly the table's points and changes the state */
        g_trap = {step.name, 0, {}};
        ASSERT_EQ(step.run(ctx(), c), 0) << DB_instance_get_xerr(ctx()).err_msg1;
        EXPECT_EQ(g_trap.seen, step.points);
        EXPECT_NE(state(), before);
        db_raster_set_step_hook(nullptr);
    }
}

}  // namespace
