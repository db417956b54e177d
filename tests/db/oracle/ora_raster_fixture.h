/*
 * tests/db/oracle/ora_raster_fixture.h
 *    The raster suites' fixture: an installed instance in admin schema Admin, the business
 *    table parcels of the test role, and raster column 5 on its column RASTER made as the
 *    server makes it (create); the step hook that fails a raster step at a given point; the
 *    suites' band of 300 x 200 pixels.
 */
#ifndef TESTS_DB_ORACLE_ORA_RASTER_FIXTURE_H
#define TESTS_DB_ORACLE_ORA_RASTER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "db/interface/dbrastercolumn_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace oratest {

constexpr int32_t kRasterColumnId = 5;

/* The raster step that fail_step_at fails (with -51), and at which count (0: none). */
inline std::string g_fail_step;
inline int32_t g_fail_count = 0;

inline int fail_step_at(const char* step, int32_t count)
{
    return g_fail_step == step && count == g_fail_count ? VX_DBMS_ERROR : 0;
}

/* A band of raster column 5: 300 x 200 8-bit pixels in tiles of 128 x 128 (level 0 3 x 2
 * tiles, level 1 2 x 1, level 2 1 x 1), the extent starting at its block origin, with
 * band_flags flags (its pyramid levels in the high 16 bits). */
inline VX_RASBANDINFO band_300x200(int32_t id, int32_t raster_id, int32_t sequence,
                                   int32_t flags = 0)
{
    VX_RASBANDINFO b{};
    b.rasterband_id = id;
    b.raster_id = raster_id;
    b.sequence_nbr = sequence;
    b.rastercolumn_id = kRasterColumnId;
    b.band_flags = flags;
    b.band_width = 300;
    b.band_height = 200;
    b.block_width = 128;
    b.block_height = 128;
    b.band_types = 8 << 19;
    b.extent = {0.0, 0.0, 299.0, 199.0};
    b.block_origin_x = 0.0;
    b.block_origin_y = 199.0;
    return b;
}

template <const char* Admin> class RasterColumnSuite : public InstalledInstanceSuite<Admin> {
  protected:
    void SetUp() override
    {
        schema_ = sql("SELECT lower(current_user)");
        owner_ = upper(schema_);
        sql("CREATE SCHEMA IF NOT EXISTS " + schema_);
        clean();
        sql("CREATE TABLE " + schema_ + ".parcels (id integer PRIMARY KEY, name text)");
        ctx_ = open_instance(Admin);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        ctx_.reset();
        clean();
    }
    void clean()
    {
        sql("DROP TABLE IF EXISTS " + schema_ + ".parcels, " + schema_ + ".zyl_ras_5, " + schema_ +
            ".zyl_bnd_5, " + schema_ + ".zyl_aux_5, " + schema_ + ".zyl_blk_5");
        sql("DROP FUNCTION IF EXISTS " + schema_ + ".raster_layer_5(), " + schema_ +
            ".raster_layer_5_i()");
        sql("DELETE FROM " + std::string(Admin) + ".raster_columns");
    }
    std::string sql(const std::string& text) { return exec(look_.get(), text); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    VX_RASCOLINFO column(int32_t id = kRasterColumnId, const char* table = "PARCELS",
                         const char* col = "RASTER") const
    {
        VX_RASCOLINFO c{};
        c.rastercolumn_id = id;
        std::snprintf(c.owner, sizeof c.owner, "%s", owner_.c_str());
        std::snprintf(c.table_name, sizeof c.table_name, "%s", table);
        std::snprintf(c.raster_column, sizeof c.raster_column, "%s", col);
        std::snprintf(c.description, sizeof c.description, "rasters of parcels");
        c.minimum_id = 1;
        c.base_rastercolumn_id = id;
        return c;
    }
    /* The server's order of calls that makes a raster column. */
    void create(VX_RASCOLINFO c)
    {
        ASSERT_EQ(DB_rastercolumn_verify_table(ctx(), &c), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
        ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx(), &c), 0)
            << DB_instance_get_xerr(ctx()).err_msg2;
        ASSERT_EQ(DB_rastercolumn_create_tables(ctx(), c.rastercolumn_id, "PARCELS"), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
        ASSERT_EQ(DB_rastercolumn_alter_user_table(ctx(), &c, nullptr), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    std::string schema_, owner_;
    PgConn look_ = direct();
    Context ctx_;
};

}  // namespace oratest

#endif /* TESTS_DB_ORACLE_ORA_RASTER_FIXTURE_H */
