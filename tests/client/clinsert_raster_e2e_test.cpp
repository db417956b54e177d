/*
 * tests/client/clinsert_raster_e2e_test.cpp
 *    Raster values in written rows from a client program, by direct connect and through
 *    zylport: the table x22_rimg (id, name, image) of the test role, registered with the raster
 *    column 9781 whose raster, band and block tables the test makes (rasters 1 and 2, a band
 *    and tiles each). The write set-ups answer the raster column's id; rows with a NULL raster
 *    are inserted and read back; a raster value without its first word is refused before
 *    anything is sent and writes nothing; an update by where clause or by row id
 *    that sets the raster NULL, and a row delete, delete the raster the row held, with its band
 *    and tiles.
 */
#include "tests/server/svr_e2e_fixture.h"

#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "client/clstream.h"
#include "tests/client/client_e2e_fixture.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbregistry_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "vx.h"

namespace {

using namespace svre2e;

constexpr const char* kSchema = "x22rase2e";
constexpr const char* kInstance = "x22rase2e_zyl";

const char* const kDropTables =
    "DROP TABLE IF EXISTS zyltest.x22_rimg, zyltest.zyl_ras_9781, zyltest.zyl_bnd_9781, "
    "zyltest.zyl_aux_9781, zyltest.zyl_blk_9781;";

std::string value(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get());
    return PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0) ? PQgetvalue(r.get(), 0, 0)
                                                                  : "-";
}

/* The raster column's definition row and the table's registration (a raster column, row ids
 * in ID kept by the user). */
void register_table()
{
    run_sql(std::string("INSERT INTO ") + kSchema +
            ".zyl_raster_columns VALUES (9781, 'images', upper(current_database()), 'ZYLTEST', "
            "'X22_RIMG', 'IMAGE', 1000, NULL, NULL, 0, 0, NULL)");
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.admin_schema_name = kSchema;
    dbtest::Context ctx = dbtest::open_user(cb);
    ASSERT_NE(ctx, nullptr);
    REGISTRATION r{};
    std::memcpy(r.tag, "ReG", 4);
    r.registration_id = 81;
    ASSERT_EQ(DB_database_get_current(ctx.get(), r.database_name), 0);
    std::strcpy(r.owner, "ZYLTEST");
    std::strcpy(r.table_name, "X22_RIMG");
    std::strcpy(r.rowid_column, "ID");
    std::strcpy(r.config_keyword, "DEFAULTS");
    r.object_flags = 0x40 | 0x1;
    r.registration_date = static_cast<int32_t>(std::time(nullptr));
    r.minimum_id = 1;
    ASSERT_EQ(DB_sp_registry_def_insert(ctx.get(), &r), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
}

class RasterRowsE2e : public testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite()
    {
        roads_ = new cltest::TwoRoads(kSchema, kInstance,
                                      {.dbtune = false,
                                       .prepare =
                                           [] {
                                               run_sql(kDropTables);
                                               register_table();
                                           },
                                       .clean = [] { run_sql(kDropTables); }});
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    void SetUp() override
    {
        run_sql(std::string(kDropTables) +
                "CREATE TABLE zyltest.x22_rimg (id integer PRIMARY KEY, name varchar(8), image "
                "integer);"
                "CREATE TABLE zyltest.zyl_ras_9781 (raster_id integer PRIMARY KEY, raster_flags "
                "integer, description varchar(65));"
                "CREATE TABLE zyltest.zyl_bnd_9781 (rasterband_id integer PRIMARY KEY, raster_id "
                "integer NOT NULL);"
                "CREATE TABLE zyltest.zyl_aux_9781 (rasterband_id integer, type integer, object "
                "bytea);"
                "CREATE TABLE zyltest.zyl_blk_9781 (rasterband_id integer, rrd_factor integer, "
                "row_nbr integer, col_nbr integer, block_data bytea NOT NULL);"
                "INSERT INTO zyltest.zyl_ras_9781 VALUES (1), (2), (7), (8);"
                "INSERT INTO zyltest.zyl_bnd_9781 VALUES (11, 1), (21, 2);"
                "INSERT INTO zyltest.zyl_blk_9781 VALUES (11, 0, 0, 0, '\\x00'), (11, 1, 0, 0, "
                "'\\x00'), (21, 0, 0, 0, '\\x00');"
                "INSERT INTO zyltest.x22_rimg VALUES (1, 'one', 1), (2, 'two', 2), (7, 'seven', "
                "7), (8, 'eight', 8)");
        ASSERT_EQ(roads_->open(GetParam(), &c_), 0);
        ASSERT_NE(c_, nullptr);
        ASSERT_EQ(VX_stream_create(c_, &s_), 0);
    }
    void TearDown() override
    {
        VX_stream_free(s_);
        VX_connection_free(c_);
    }

    /* Rasters, bands and tiles left, as "r,b,t". */
    static std::string raster_tables()
    {
        return value("SELECT (SELECT count(*) FROM zyltest.zyl_ras_9781) || ',' || (SELECT "
                     "count(*) FROM zyltest.zyl_bnd_9781) || ',' || (SELECT count(*) FROM "
                     "zyltest.zyl_blk_9781)");
    }

    VX_CONNECTION c_ = nullptr;
    VX_STREAM s_ = nullptr;
    static inline cltest::TwoRoads* roads_ = nullptr;
};

TEST_P(RasterRowsE2e, RowsWithRasterValuesWrittenReadBackAndTheirRastersDeletedWithThem)
{
    const char* columns[] = {"ID", "NAME", "IMAGE"};
    ASSERT_EQ(VX_stream_insert_table(s_, "X22_RIMG", 3, columns), 0) << s_->error.err_msg1;
    ASSERT_EQ(s_->row.num_columns, 3);
    EXPECT_EQ(s_->row.columns[2].zyl_type, VX_RASTER_TYPE);
    EXPECT_EQ(s_->rastercolumn_id, 9781); /* the set-up's answer names the raster column */
    int32_t id = 3;
    char name[9] = "three";
    VX_RASTERATTR raster{};
    int16_t id_ind = 2, name_ind = 2, raster_ind = 1;
    ASSERT_EQ(VX_stream_bind_input_column(s_, 1, &id, &id_ind), 0);
    ASSERT_EQ(VX_stream_bind_input_column(s_, 2, name, &name_ind), 0);
    ASSERT_EQ(VX_stream_bind_input_column(s_, 3, &raster, &raster_ind), 0);
    ASSERT_EQ(VX_stream_execute(s_), 0) << s_->error.err_msg1;
    /* a value without its first word is refused before anything is sent */
    id = 4;
    raster_ind = 2;
    EXPECT_EQ(VX_stream_execute(s_), VX_INVALID_COLUMN_VALUE);
    /* the channel stays in step: the stream writes on */
    id = 5;
    raster_ind = 1;
    ASSERT_EQ(VX_stream_execute(s_), 0) << s_->error.err_msg1;
    EXPECT_EQ(value("SELECT string_agg(id || ':' || coalesce(image::text, '-'), ',' ORDER BY id) "
                    "FROM zyltest.x22_rimg"),
              "1:1,2:2,3:-,5:-,7:7,8:8");

    /* an update that sets the raster NULL deletes the raster the row held */
    VX_STREAM u = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &u), 0);
    const char* image[] = {"IMAGE"};
    ASSERT_EQ(VX_stream_update_table(u, "X22_RIMG", 1, image, "ID = 1"), 0) << u->error.err_msg1;
    EXPECT_EQ(u->rastercolumn_id, 9781);
    int16_t null_ind = 1;
    VX_RASTERATTR none{};
    ASSERT_EQ(VX_stream_bind_input_column(u, 1, &none, &null_ind), 0);
    ASSERT_EQ(VX_stream_execute(u), 0) << u->error.err_msg1;
    EXPECT_EQ(value("SELECT coalesce(image::text, '-') FROM zyltest.x22_rimg WHERE id = 1"), "-");
    EXPECT_EQ(value("SELECT string_agg(raster_id::text, ',' ORDER BY raster_id) FROM "
                    "zyltest.zyl_ras_9781"),
              "2,7,8");
    EXPECT_EQ(raster_tables(), "3,1,1");
    /* so does an update by row id */
    VX_STREAM r = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &r), 0);
    int32_t row_id = 7;
    ASSERT_EQ(VX_stream_update_row(r, "X22_RIMG", &row_id, 1, image), 0) << r->error.err_msg1;
    EXPECT_EQ(r->rastercolumn_id, 9781);
    ASSERT_EQ(VX_stream_bind_input_column(r, 1, &none, &null_ind), 0);
    ASSERT_EQ(VX_stream_execute(r), 0) << r->error.err_msg1;
    VX_stream_free(r);
    EXPECT_EQ(value("SELECT coalesce(image::text, '-') FROM zyltest.x22_rimg WHERE id = 7"), "-");
    EXPECT_EQ(value("SELECT string_agg(raster_id::text, ',' ORDER BY raster_id) FROM "
                    "zyltest.zyl_ras_9781"),
              "2,8");
    /* a row delete takes its raster along */
    VX_STREAM d = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &d), 0);
    ASSERT_EQ(VX_stream_delete_row(d, "X22_RIMG", 2), 0) << d->error.err_msg1;
    VX_stream_free(d);
    EXPECT_EQ(raster_tables(), "1,0,0");
    EXPECT_EQ(value("SELECT string_agg(id::text, ',' ORDER BY id) FROM zyltest.x22_rimg"),
              "1,3,5,7,8");
    VX_stream_free(u);

    /* the rows read back through a query */
    VX_STREAM q = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &q), 0);
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], "X22_RIMG");
    construct->where = strdup("ID >= 3");
    ASSERT_EQ(VX_stream_query(q, 3, columns, construct), 0) << q->error.err_msg1;
    VX_sql_construct_free(construct);
    ASSERT_EQ(VX_stream_execute(q), 0) << q->error.err_msg1;
    VX_COLUMN_DEF described{};
    ASSERT_EQ(VX_stream_describe_column(q, 3, &described), 0);
    std::set<std::string> fetched;
    while (VX_stream_fetch(q) == 0) {
        int32_t got = 0;
        char got_name[9] = "";
        ASSERT_EQ(VX_stream_get_integer(q, 1, &got), 0);
        ASSERT_EQ(VX_stream_get_string(q, 2, got_name), 0);
        fetched.insert(std::to_string(got) + got_name);
    }
    /* the query marks the raster column (its values are read with the raster calls) */
    EXPECT_EQ(described.zyl_type, VX_RASTER_TYPE);
    EXPECT_EQ(fetched, (std::set<std::string>{"3three", "5three", "7seven", "8eight"}));
    VX_stream_free(q);
}

INSTANTIATE_TEST_SUITE_P(Connections, RasterRowsE2e, testing::Values("direct", "port"));

}  // namespace
