/*
 * tests/db/sqlserver/raster_tables_fixture.h
 *    An instance with one raster column of the test role and its four tables in the layout
 *    the raster column's creation gives them (raster, band, auxiliary and block tables, with
 *    their keys), and band records to write into it.
 */
#ifndef TESTS_DB_SQLSERVER_RASTER_TABLES_FIXTURE_H
#define TESTS_DB_SQLSERVER_RASTER_TABLES_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "zyl_records.h"

namespace rastertest {

/* The four tables of raster column n in schema zyltest. */
inline std::string create_tables_sql(int n)
{
    const std::string s = std::to_string(n);
    return "CREATE TABLE zyltest.zyl_ras_" + s +
           " (raster_id INTEGER NOT NULL, raster_flags INTEGER NULL, description VARCHAR(65) "
           "NULL, CONSTRAINT zyl_ras_" + s + "_pk PRIMARY KEY (raster_id));"
           "CREATE TABLE zyltest.zyl_bnd_" + s +
           " (rasterband_id INTEGER NOT NULL, sequence_nbr INTEGER NOT NULL, raster_id INTEGER "
           "NOT NULL, name VARCHAR(65) NULL, band_flags INTEGER NOT NULL, band_width INTEGER NOT "
           "NULL, band_height INTEGER NOT NULL, band_types INTEGER NOT NULL, block_width INTEGER "
           "NOT NULL, block_height INTEGER NOT NULL, block_origin_x DOUBLE PRECISION NOT NULL, "
           "block_origin_y DOUBLE PRECISION NOT NULL, eminx DOUBLE PRECISION NOT NULL, eminy "
           "DOUBLE PRECISION NOT NULL, emaxx DOUBLE PRECISION NOT NULL, emaxy DOUBLE PRECISION "
           "NOT NULL, cdate INTEGER NOT NULL, mdate INTEGER NOT NULL, CONSTRAINT zyl_bnd_" + s +
           "_pk PRIMARY KEY (rasterband_id), CONSTRAINT zyl_bnd_" + s +
           "_uk2 UNIQUE (raster_id, sequence_nbr));"
           "CREATE TABLE zyltest.zyl_aux_" + s +
           " (rasterband_id INTEGER NOT NULL, type INTEGER NOT NULL, object BYTEA NOT NULL, "
           "CONSTRAINT zyl_aux_" + s + "_pk PRIMARY KEY (rasterband_id, type));"
           "CREATE TABLE zyltest.zyl_blk_" + s +
           " (rasterband_id INTEGER NOT NULL, rrd_factor INTEGER NOT NULL, row_nbr INTEGER NOT "
           "NULL, col_nbr INTEGER NOT NULL, block_data BYTEA NOT NULL);"
           "ALTER TABLE zyltest.zyl_blk_" + s + " ADD CONSTRAINT zyl_blk_" + s +
           "_pk PRIMARY KEY (rasterband_id, rrd_factor, row_nbr, col_nbr);";
}

inline std::string drop_tables_sql(int n)
{
    const std::string s = std::to_string(n);
    return "DROP TABLE IF EXISTS zyltest.zyl_ras_" + s + ", zyltest.zyl_bnd_" + s +
           ", zyltest.zyl_aux_" + s + ", zyltest.zyl_blk_" + s + ";";
}

/* Empties the four tables. */
inline std::string truncate_tables_sql(int n)
{
    const std::string s = std::to_string(n);
    return "TRUNCATE zyltest.zyl_ras_" + s + ", zyltest.zyl_bnd_" + s + ", zyltest.zyl_aux_" +
           s + ", zyltest.zyl_blk_" + s + ";";
}

/* An instance in admin schema `schema` whose raster column n is RDP_<n>.IMAGE of the test
 * role, with its four tables; torn down with the suite. */
class RasterTables : public ::testing::Test {
protected:
    static void create(const char* schema, int n)
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), schema);
        dbinit_test::exec(c.get(),
                          "CREATE SCHEMA IF NOT EXISTS zyltest;" + drop_tables_sql(n) +
                              create_tables_sql(n) + "INSERT INTO " + schema +
                              ".zyl_raster_columns VALUES (" + std::to_string(n) +
                              ", NULL, upper(current_database()), 'ZYLTEST', 'RDP_" +
                              std::to_string(n) + "', 'IMAGE', 1000, NULL, NULL, 0, 0, NULL)");
    }
    static void destroy(const char* schema, int n)
    {
        auto c = dbinit_test::connect();
        dbinit_test::exec(c.get(), drop_tables_sql(n) + "DROP SCHEMA " + schema + " CASCADE");
    }
    /* A new context on the instance, and the raster column's tables emptied. */
    void open(const char* schema, int n)
    {
        auto c = dbinit_test::connect();
        dbinit_test::exec(c.get(), truncate_tables_sql(n));
        ctx_ = dbtest::open_instance(schema);
        ASSERT_NE(ctx_, nullptr);
    }
    /* The first value of sql's first row, read on a connection of its own (committed rows). */
    static std::string value(const std::string& sql)
    {
        auto c = dbinit_test::connect();
        return dbinit_test::value(c.get(), sql);
    }
    static int count(const std::string& sql)
    {
        return std::stoi(value(sql));
    }
    static void run(const std::string& sql)
    {
        auto c = dbinit_test::connect();
        dbinit_test::exec(c.get(), sql);
    }

    dbtest::Context ctx_;
};

/* A band of raster column n: W x H pixels of depth bits in tiles of bw x bh, its extent
 * (one coordinate unit a pixel) with its upper left corner on the tile origin (0, H - 1). */
inline VX_RASBANDINFO band(int32_t n, int32_t id, int32_t raster_id, int32_t sequence,
                           int32_t width, int32_t height, int32_t block_width,
                           int32_t block_height, int32_t depth = 8)
{
    VX_RASBANDINFO b{};
    b.rastercolumn_id = n;
    b.rasterband_id = id;
    b.raster_id = raster_id;
    b.sequence_nbr = sequence;
    b.band_width = width;
    b.band_height = height;
    b.block_width = block_width;
    b.block_height = block_height;
    b.band_types = (depth << 16) | 1;
    b.extent = {0.0, 0.0, static_cast<double>(width - 1), static_cast<double>(height - 1)};
    b.block_origin_x = 0.0;
    b.block_origin_y = static_cast<double>(height - 1);
    std::snprintf(b.name, sizeof b.name, "band %d", static_cast<int>(sequence));
    return b;
}

}  // namespace rastertest

#endif /* TESTS_DB_SQLSERVER_RASTER_TABLES_FIXTURE_H */
