/*
 * tests/db/sqlserver/dbraster_step_pg_test.cpp
 *    Raster steps that must be whole, on an instance in the schema rst_step with the raster
 *    column 9641 on zyltest.rst_img.image: fixed-seed tiles of band 5 (1,024 x 1,024 pixels in
 *    32 x 32 tiles, two pyramid levels, a replaced tile at every base position) beside band
 *    9, three rasters and business rows naming them.
 *
 *    whole steps:  a pyramid save failed at its 201st tile, an undo of a load failed at the
 *                  position after a batch, an emptying failed at its trigger re-creation and
 *                  a leaving of load mode failed at its block key: afterwards every tile,
 *                  band, raster, business row, trigger and key is as before; the same with
 *                  the process serving the connection killed (SIGKILL) at that point;
 *                  inside a user transaction a step commits nothing, and its failure rolls
 *                  that transaction back
 *    duplicates:   two connections naming the same raster at once: the second waits for the
 *                  first and fails with the trigger's message; in turn it fails at once
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "db/sqlserver/dbmisc_io.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/common/dbraster_step.h"
#include "db/sqlserver/dbrastercolumn_io.h"
#include "db/sqlserver/dbrastertile_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;
using dbinit_test::value;

const char* const kSchema = "rst_step";
constexpr int32_t kColumn = 9641;
const std::string kBlocks = "zyltest.zyl_blk_9641";

/* Where the hook fails a step: its name, the count from which it fails, and whether the
 * process ends there (SIGKILL) instead of returning a failure. */
struct Trap {
    const char* step = "";
    int32_t at = 0;
    bool kill = false;
};
Trap g_trap;

int trap(const char* step, int32_t count)
{
    if (std::strcmp(step, g_trap.step) != 0 || count < g_trap.at)
        return 0;
    if (g_trap.kill)
        std::raise(SIGKILL);
    return VX_DBMS_ERROR;
}

using Record = dbtest::RasterColumnRecord;

/* Band 5: 1,024 x 1,024 8-bit pixels in 32 x 32 tiles with two pyramid levels. */
VX_RASBANDINFO band5()
{
    VX_RASBANDINFO b{};
    b.rastercolumn_id = kColumn;
    b.rasterband_id = 5;
    b.raster_id = 1;
    b.sequence_nbr = 1;
    b.band_width = 1024;
    b.band_height = 1024;
    b.block_width = 32;
    b.block_height = 32;
    b.band_types = (8 << 3) << 16;
    b.band_flags = 2 << 16;
    b.extent = {0.0, 0.0, 1023.0, 1023.0};
    b.block_origin_x = 0.0;
    b.block_origin_y = 1023.0;
    return b;
}

/* Everything a step may touch, in one text: tiles with a digest of their bytes, bands,
 * rasters, business rows, the business table's triggers and the block key. */
const std::string kState =
    "SELECT md5(concat_ws('|', "
    "(SELECT string_agg(rasterband_id || ':' || rrd_factor || ':' || row_nbr || ':' || col_nbr "
    "|| ':' || md5(block_data), ' ' ORDER BY rasterband_id, rrd_factor, row_nbr, col_nbr) FROM "
    "zyltest.zyl_blk_9641), "
    "(SELECT string_agg(rasterband_id || ':' || raster_id || ':' || band_flags, ' ' ORDER BY "
    "rasterband_id) FROM zyltest.zyl_bnd_9641), "
    "(SELECT string_agg(raster_id || ':' || coalesce(raster_flags::text, '-'), ' ' ORDER BY "
    "raster_id) FROM zyltest.zyl_ras_9641), "
    "(SELECT string_agg(id || ':' || coalesce(image::text, '-'), ' ' ORDER BY id) FROM "
    "zyltest.rst_img), "
    "(SELECT string_agg(tgname::text || ':' || tgenabled::text, ' ' ORDER BY tgname) FROM pg_trigger WHERE "
    "tgrelid = 'zyltest.rst_img'::regclass AND NOT tgisinternal), "
    "(SELECT count(*) FROM pg_constraint WHERE conname = 'zyl_blk_9641_pk')))";

class RasterStepPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        exec(c.get(), "CREATE SCHEMA IF NOT EXISTS zyltest");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string("DROP TABLE IF EXISTS zyltest.rst_img, zyltest.zyl_ras_9641, "
                                  "zyltest.zyl_bnd_9641, zyltest.zyl_aux_9641, "
                                  "zyltest.zyl_blk_9641 CASCADE; DROP FUNCTION IF EXISTS "
                                  "zyltest.insert_raster_layer_9641(), "
                                  "zyltest.raster_layer_9641(); DROP SCHEMA ") +
                          kSchema + " CASCADE");
    }

    void SetUp() override
    {
        db_raster_set_step_hook(nullptr);
        c_ = dbinit_test::connect();
        TearDownColumn();
        ctx_ = dbtest::open_instance(kSchema);
        ASSERT_NE(ctx_, nullptr);
        VX_RASCOLINFO r{};
        r.rastercolumn_id = kColumn;
        std::snprintf(r.owner, sizeof r.owner, "ZYLTEST");
        std::snprintf(r.table_name, sizeof r.table_name, "RST_IMG");
        std::snprintf(r.raster_column, sizeof r.raster_column, "IMAGE");
        r.minimum_id = 1;
        ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx_.get(), &r), 0) << ctx_->error.err_msg1;
        ASSERT_EQ(DB_rastercolumn_create_tables(ctx_.get(), kColumn, "ZYLTEST.RST_IMG"), 0)
            << ctx_->error.err_msg1;
        ASSERT_EQ(DB_rastercolumn_alter_user_table(ctx_.get(), &r, nullptr), 0)
            << ctx_->error.err_msg1;
        ASSERT_EQ(DB_rastercolumn_get_info_by_id(ctx_.get(), nullptr, kColumn, &column_.r), 0);
        exec(c_.get(),
             "SELECT setseed(0.52);"
             "INSERT INTO zyltest.zyl_ras_9641 (raster_id) VALUES (1), (2), (3);"
             "INSERT INTO zyltest.zyl_bnd_9641 SELECT b, 1, b / 4, 'b', 2 << 16, 1024, 1024, "
             "4194304, 32, 32, 0, 1023, 0, 0, 1023, 1023, 0, 0 FROM unnest(ARRAY[5, 9]) b;"
             "INSERT INTO " + kBlocks + " SELECT b, l, r, c, decode(md5(random()::text) || "
             "md5(random()::text), 'hex') FROM unnest(ARRAY[5, -5, 9]) b, "
             "generate_series(0, 2) l, generate_series(0, 31) r, generate_series(0, 31) c "
             "WHERE r < 32 >> l AND c < 32 >> l AND (b <> -5 OR l = 0);"
             "INSERT INTO zyltest.rst_img (id, image) VALUES (1, 1), (2, 2), (3, NULL)");
    }
    void TearDown() override { db_raster_set_step_hook(nullptr); }

    void TearDownColumn()
    {
        exec(c_.get(), std::string("DELETE FROM ") + kSchema +
                           ".zyl_raster_columns; DROP TABLE IF EXISTS zyltest.rst_img, "
                           "zyltest.zyl_ras_9641, zyltest.zyl_bnd_9641, zyltest.zyl_aux_9641, "
                           "zyltest.zyl_blk_9641 CASCADE; DROP FUNCTION IF EXISTS "
                           "zyltest.insert_raster_layer_9641(), zyltest.raster_layer_9641();"
                           "CREATE TABLE zyltest.rst_img (id integer, image integer)");
    }

    std::string state() { return value(c_.get(), kState); }

    zyltest::PgConn c_;
    dbtest::Context ctx_;
    Record column_;
};

/* A step on a context, as the server runs it. */
struct Step {
    const char* what;
    Trap trap;
    std::function<int(DB_CONTEXT*, const VX_RASCOLINFO*)> run;
    bool load_mode_first; /* the column enters load mode before the step */
};

const Step kSteps[] = {
    {"pyramid save", {"save_pyramid", 201},
     [](DB_CONTEXT* ctx, const VX_RASCOLINFO*) {
         const VX_RASBANDINFO b = band5();
         return DB_rasterband_save_pyramid(ctx, &b);
     },
     false},
    /* 32 x 32 tiles of 8 bits: batches of 910 positions */
    {"undo of a load", {"undo_load", 911},
     [](DB_CONTEXT* ctx, const VX_RASCOLINFO*) {
         const VX_RASBANDINFO b = band5();
         const VXS_raster_rect area{0, 0, 31, 31};
         return DB_rasterband_delete_tiles(ctx, &b, &area, 1, 0);
     },
     false},
    {"emptying", {"truncate", 1},
     [](DB_CONTEXT* ctx, const VX_RASCOLINFO* column) {
         return DB_rastercolumn_truncate_tables(ctx, column, nullptr);
     },
     false},
    {"leaving load mode", {"leave_load_mode", 1},
     [](DB_CONTEXT* ctx, const VX_RASCOLINFO* column) {
         return DB_rastercolumn_set_load_mode(ctx, column, nullptr, 0);
     },
     true},
};

/* The column in load mode where the step needs it. */
void prepare(DB_CONTEXT* ctx, const VX_RASCOLINFO* column, const Step& step)
{
    if (step.load_mode_first) {
        EXPECT_EQ(DB_rastercolumn_set_load_mode(ctx, column, nullptr, 1), 0) << step.what;
    }
}

TEST_F(RasterStepPg, AStepFailedPartWayLeavesEverythingAsBefore)
{
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.what);
        TearDown();
        SetUp();
        prepare(ctx_.get(), &column_.r, step);
        const std::string before = state();
        g_trap = step.trap;
        db_raster_set_step_hook(trap);
        EXPECT_EQ(step.run(ctx_.get(), &column_.r), VX_DBMS_ERROR);
        db_raster_set_step_hook(nullptr);
        EXPECT_EQ(state(), before);
        /* the same step untrapped does change something, so the comparison shows the undo */
        ASSERT_EQ(step.run(ctx_.get(), &column_.r), 0) << ctx_->error.err_msg1;
        EXPECT_NE(state(), before);
    }
}

TEST_F(RasterStepPg, AServingProcessKilledPartWayLeavesEverythingAsBefore)
{
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.what);
        TearDown();
        SetUp();
        prepare(ctx_.get(), &column_.r, step);
        const std::string before = state();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            /* a connection of its own: the parent's stays untouched */
            dbtest::Context ctx = dbtest::open_instance(kSchema);
            if (ctx == nullptr)
                _exit(2);
            g_trap = step.trap;
            g_trap.kill = true;
            db_raster_set_step_hook(trap);
            step.run(ctx.get(), &column_.r);
            _exit(3); /* the hook did not end the process */
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_EQ(state(), before);
    }
}

TEST_F(RasterStepPg, InsideAUserTransactionAStepRidesWithIt)
{
    const std::string before = state();
    const VX_RASBANDINFO b = band5();
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    ASSERT_EQ(DB_rasterband_save_pyramid(ctx_.get(), &b), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(state(), before); /* nothing committed by the step itself */
    ASSERT_EQ(DB_trans_user_rollback(ctx_.get()), 0);
    EXPECT_EQ(state(), before);

    /* a failed step ends the user's transaction: its earlier work goes too */
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    ASSERT_EQ(db_execute_immediate(ctx_.get(), "UPDATE zyltest.zyl_ras_9641 SET raster_flags = 7",
                                   1, 2),
              0);
    g_trap = {"save_pyramid", 201};
    db_raster_set_step_hook(trap);
    EXPECT_EQ(DB_rasterband_save_pyramid(ctx_.get(), &b), VX_DBMS_ERROR);
    db_raster_set_step_hook(nullptr);
    EXPECT_EQ(DB_trans_user_commit(ctx_.get()), 0);
    EXPECT_EQ(state(), before);
}

/* A business row naming raster 3, inserted on another connection whose transaction stays
 * open, and the same raster inserted through the database layer at the same time. */
TEST_F(RasterStepPg, TheSecondOfTwoConcurrentInsertsOfARasterWaitsAndFails)
{
    const std::string insert = "INSERT INTO zyltest.rst_img (id, image) VALUES (4, 3)";
    auto a = dbinit_test::connect();
    exec(a.get(), "BEGIN; " + insert);
    const int b_pid = PQbackendPID(ctx_->main->conn);
    int b_rc = 1;
    std::thread b([&] {
        b_rc = db_execute_immediate(ctx_.get(),
                                    "INSERT INTO zyltest.rst_img (id, image) VALUES (5, 3)", 1, 1);
    });
    /* B is seen waiting for A's lock */
    const std::string waiting =
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid = " +
        std::to_string(b_pid) + " AND wait_event_type = 'Lock'";
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool seen = false;
    while (!(seen = int_value(c_.get(), waiting) == 1) &&
           std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    EXPECT_TRUE(seen);
    exec(a.get(), "COMMIT");
    b.join();
    EXPECT_EQ(b_rc, VX_DBMS_ERROR);
    EXPECT_NE(std::string(ctx_->error.err_msg1).find("Duplicate key in Raster column"),
              std::string::npos)
        << ctx_->error.err_msg1;
    EXPECT_EQ(value(c_.get(), "SELECT string_agg(id::text, ' ' ORDER BY id) FROM "
                              "zyltest.rst_img WHERE image = 3"),
              "4");

    /* in turn: at once, and through an update as well */
    EXPECT_EQ(db_execute_immediate(ctx_.get(),
                                   "INSERT INTO zyltest.rst_img (id, image) VALUES (6, 3)", 1, 1),
              VX_DBMS_ERROR);
    EXPECT_EQ(db_execute_immediate(ctx_.get(), "UPDATE zyltest.rst_img SET image = 3 WHERE id = 1",
                                   1, 1),
              VX_DBMS_ERROR);
    EXPECT_EQ(int_value(c_.get(), "SELECT count(*) FROM zyltest.rst_img WHERE image = 3"), 1);
}

}  // namespace
