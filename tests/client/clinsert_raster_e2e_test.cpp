/*
 * tests/client/clinsert_raster_e2e_test.cpp
 *    Raster values in written rows from a client program, on both database libraries, by
 *    direct connect and through the library's listener (the first library's zylport also by
 *    shared memory, and the tile queries over XDR): the table X22_RIMG (ID, NAME, IMAGE) made
 *    by VX_table_create with its row ids kept by the user, its raster column IMAGE made by
 *    command 130 (the raster tables and the id generators made by the server), rasters 1, 2, 7
 *    and 8 written into the raster tables by SQL (a band and tiles for 1 and 2), the generators
 *    moved past them. The write set-ups answer the raster column's id; rows with a NULL raster
 *    are inserted and read back; a raster value without its first word is refused before
 *    anything is sent and writes nothing; an update by where clause or by row id that sets the
 *    raster NULL, and a row delete, delete the raster the row held, with its band and tiles.
 *    Multiversioned (first library: the second answers -1008 to multiversioning a table), a
 *    raster set NULL in a state goes only when no other row version holds it.
 *
 *    RasterRowsE2e.*   the rows above; rows whose raster values carry pixels: an insert whose
 *                      8-bit scan lines the client cuts into tiles (edges masked), a load the
 *                      callback breaks (no row, no raster), an update giving the row's raster
 *                      two bands of 16-bit pixels, each read back tile by tile and compared
 *                      with the image; a mosaic update placing an image right of the stored
 *                      one by its extent
 *    RasterTilesE2e.*  the tile queries of a fetched row's raster (commands 149 and 147): every
 *                      position in band- and column-interleaved order, empty tiles where none
 *                      is stored, an extent left of the block origin, a descending band list,
 *                      the tiles in arrival order; -305, -1, -58, -296; tile counts of
 *                      pyramid levels; commands 147 to 149 naming a stream the server does not
 *                      hold answered in step
 */
#include "tests/server/svr_e2e_fixture.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "client/clraster.h"
#include "client/clstream.h"
#include "tests/client/client_e2e_fixture.h"
#include "tests/client/clmv_invariants.h"
#include "vx.h"

namespace {

using namespace svre2e;

constexpr const char* kSchema = "x22rase2e";
constexpr const char* kInstance = "x22rase2e_zyl";
constexpr const char* kTable = "X22_RIMG";

/* The table and the raster tables a test or a failed run left in the test role's schema. */
const char* const kDropTables =
    "DO $$ DECLARE r record; BEGIN FOR r IN SELECT c.relname FROM pg_class c JOIN pg_namespace "
    "n ON n.oid = c.relnamespace WHERE n.nspname = 'zyltest' AND c.relkind = 'r' AND "
    "(c.relname = 'x22_rimg' OR c.relname ~ '^zyl_(ras|bnd|aux|blk)_[0-9]+$') LOOP EXECUTE "
    "format('DROP TABLE zyltest.%I CASCADE', r.relname); END LOOP; END $$";

/* The first value of the query, "-" for none or NULL. */
std::string value(const std::string& sql)
{
    const std::string v = cltest::query_text(sql);
    return v.empty() ? "-" : v;
}

/* A band row as the tile queries read it: 8-bit pixels, no flags; one pixel in one block at
   the origin unless given. */
struct Band {
    int32_t id, sequence, raster;
    int32_t width = 1, height = 1, block_width = 1, block_height = 1;
    double origin_x = 0, origin_y = 0, eminx = 0, eminy = 0, emaxx = 0, emaxy = 0;
};

std::string band_rows(const std::string& table, const std::vector<Band>& bands)
{
    std::string sql = "INSERT INTO " + table +
                      " (rasterband_id, sequence_nbr, raster_id, band_flags, band_width, "
                      "band_height, band_types, block_width, block_height, block_origin_x, "
                      "block_origin_y, eminx, eminy, emaxx, emaxy, cdate, mdate) VALUES ";
    const auto n = [](double v) { return std::to_string(v); };
    for (size_t k = 0; k < bands.size(); ++k) {
        const Band& b = bands[k];
        sql += (k == 0 ? "(" : ", (") + std::to_string(b.id) + ", " +
               std::to_string(b.sequence) + ", " + std::to_string(b.raster) + ", 0, " +
               std::to_string(b.width) + ", " + std::to_string(b.height) + ", " +
               std::to_string(64 << 16) + ", " + std::to_string(b.block_width) + ", " +
               std::to_string(b.block_height) + ", " + n(b.origin_x) + ", " + n(b.origin_y) +
               ", " + n(b.eminx) + ", " + n(b.eminy) + ", " + n(b.emaxx) + ", " + n(b.emaxy) +
               ", 0, 0)";
    }
    return sql + ";";
}

class RasterRowsE2e : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite()
    {
        roads_ = new cltest::TwoRoads(kSchema, kInstance,
                                      {.dbtune = true,
                                       .prepare = [] { run_sql(kDropTables); },
                                       .clean = [] { run_sql(kDropTables); }});
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(make_table(false));
        ASSERT_EQ(VX_stream_create(c_, &s_), 0);
    }
    void TearDown() override
    {
        VX_stream_free(s_);
        VX_connection_free(c_);
    }

    /* The table made anew through the client (multiversioned, its row ids the system's, before
       its raster column is made when asked), on a connection of the test's road in c_, and the rasters stored: 1 and 2 with a
       band and tiles each, 7 and 8 without, held by the rows of the same ids. */
    void make_table(bool multiversioned)
    {
        run_sql(kDropTables);
        run_sql("DELETE FROM " + admin_table(kSchema, "mvtables_modified") + "; DELETE FROM " +
                admin_table(kSchema, "raster_columns") + "; DELETE FROM " +
                admin_table(kSchema, "table_registry"));
        ASSERT_EQ(roads_->open(GetParam(), &c_), 0);
        ASSERT_EQ(cltest::create_image_table(c_, kTable, 8), 0) << c_->error.err_msg1;
        if (multiversioned) {
            VX_REGINFO r = nullptr;
            ASSERT_EQ(VX_reginfo_create(&r), 0);
            EXPECT_EQ(VX_registration_get_info(c_, kTable, r), 0) << c_->error.err_msg1;
            /* a multiversioned table's row ids are the system's */
            EXPECT_EQ(VX_reginfo_set_rowid_column(r, "ID", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
                      0);
            EXPECT_EQ(VX_reginfo_set_multiversion(r, 1), 0);
            EXPECT_EQ(VX_registration_alter(c_, r), 0) << c_->error.err_msg1;
            VX_reginfo_free(r);
        }
        column_id_ = cltest::create_image_column(c_, kSchema, kTable, "images");
        ASSERT_GT(column_id_, 0) << c_->error.err_msg1;
        run_sql("INSERT INTO " + table_of("ras") + " (raster_id) VALUES (1), (2), (7), (8);" +
                band_rows(table_of("bnd"), {{11, 1, 1}, {21, 1, 2}}) + "INSERT INTO " +
                table_of("blk") +
                " VALUES (11, 0, 0, 0, '\\x00'), (11, 1, 0, 0, '\\x00'), (21, 0, 0, 0, "
                "'\\x00');"
                "INSERT INTO zyltest.x22_rimg (id, name, image) VALUES (1, 'one', 1), (2, "
                "'two', 2), (7, 'seven', 7), (8, 'eight', 8)");
        ASSERT_NO_FATAL_FAILURE(ids_from(100, 1000));
    }

    /* The raster column's generators hand out rasters from `rasters` and bands from `bands`,
       past the ids the tests store: rows of the registration's id table on the first library,
       sequences named by the raster column on the second. */
    void ids_from(int32_t rasters, int32_t bands) const
    {
        if (this_library() == Library::first) {
            const std::string ids = "zyltest.i" + std::to_string(registration_id());
            run_sql("UPDATE " + ids + " SET base_id = " + std::to_string(rasters) +
                    " WHERE id_type = 3 AND num_ids = -1; UPDATE " + ids + " SET base_id = " +
                    std::to_string(bands) + " WHERE id_type = 4 AND num_ids = -1");
            return;
        }
        const std::string id = std::to_string(column_id_);
        run_sql("DO $$ BEGIN PERFORM setval('zyltest.zyl_rid_" + id + "', " +
                std::to_string(rasters) + ", false); PERFORM setval('zyltest.zyl_bid_" + id +
                "', " + std::to_string(bands) + ", false); END $$");
    }

    int32_t registration_id() const
    {
        return cltest::query_int("SELECT registration_id FROM " +
                                 admin_table(kSchema, "table_registry") +
                                 " WHERE upper(table_name) = '" + kTable + "'");
    }

    /* The raster column's raster ("ras"), band ("bnd"), auxiliary ("aux") or block ("blk")
       table. */
    std::string table_of(const char* kind) const
    {
        return std::string("zyltest.zyl_") + kind + "_" + std::to_string(column_id_);
    }

    /* Rasters, bands and tiles left, as "r,b,t". */
    std::string raster_tables() const
    {
        return value("SELECT (SELECT count(*) FROM " + table_of("ras") +
                     ") || ',' || (SELECT count(*) FROM " + table_of("bnd") +
                     ") || ',' || (SELECT count(*) FROM " + table_of("blk") + ")");
    }

    VX_CONNECTION c_ = nullptr;
    VX_STREAM s_ = nullptr;
    int32_t column_id_ = 0;
    static inline cltest::TwoRoads* roads_ = nullptr;
};

TEST_P(RasterRowsE2e, RowsWithRasterValuesWrittenReadBackAndTheirRastersDeletedWithThem)
{
    const char* columns[] = {"ID", "NAME", "IMAGE"};
    ASSERT_EQ(VX_stream_insert_table(s_, kTable, 3, columns), 0) << s_->error.err_msg1;
    ASSERT_EQ(s_->row.num_columns, 3);
    EXPECT_EQ(s_->row.columns[2].zyl_type, VX_RASTER_TYPE);
    EXPECT_EQ(s_->rastercolumn_id, column_id_); /* the set-up's answer names the raster column */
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
    ASSERT_EQ(VX_stream_update_table(u, kTable, 1, image, "ID = 1"), 0) << u->error.err_msg1;
    EXPECT_EQ(u->rastercolumn_id, column_id_);
    int16_t null_ind = 1;
    VX_RASTERATTR none{};
    ASSERT_EQ(VX_stream_bind_input_column(u, 1, &none, &null_ind), 0);
    ASSERT_EQ(VX_stream_execute(u), 0) << u->error.err_msg1;
    EXPECT_EQ(value("SELECT coalesce(image::text, '-') FROM zyltest.x22_rimg WHERE id = 1"), "-");
    EXPECT_EQ(value("SELECT string_agg(raster_id::text, ',' ORDER BY raster_id) FROM " +
                    table_of("ras")),
              "2,7,8");
    EXPECT_EQ(raster_tables(), "3,1,1");
    /* so does an update by row id */
    VX_STREAM r = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &r), 0);
    int32_t row_id = 7;
    ASSERT_EQ(VX_stream_update_row(r, kTable, &row_id, 1, image), 0) << r->error.err_msg1;
    EXPECT_EQ(r->rastercolumn_id, column_id_);
    ASSERT_EQ(VX_stream_bind_input_column(r, 1, &none, &null_ind), 0);
    ASSERT_EQ(VX_stream_execute(r), 0) << r->error.err_msg1;
    VX_stream_free(r);
    EXPECT_EQ(value("SELECT coalesce(image::text, '-') FROM zyltest.x22_rimg WHERE id = 7"), "-");
    EXPECT_EQ(value("SELECT string_agg(raster_id::text, ',' ORDER BY raster_id) FROM " +
                    table_of("ras")),
              "2,8");
    /* a row delete takes its raster along */
    VX_STREAM d = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &d), 0);
    ASSERT_EQ(VX_stream_delete_row(d, kTable, 2), 0) << d->error.err_msg1;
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
    std::strcpy(construct->tables[0], kTable);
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

/* ---- rows whose raster values carry pixels ----------------------------------------------- */

uint32_t image_pixel(int32_t x, int32_t y, int32_t band, int32_t depth)
{
    const auto v = static_cast<uint32_t>(x * 7 + y * 31 + band * 11 + 3);
    return depth == 16 ? (v * 257u) & 0xFFFFu : v & 0xFFu;
}

/* The program's scan lines: one band after the other, `per_call` lines a call. */
struct Lines {
    int32_t width, height, bands, depth, per_call;
    int32_t band = 0, line = 0, calls = 0, fail_at = -1;
    std::vector<unsigned char> block;
};

int32_t lines_callback(void* user, void** data, int32_t* length, void** mask, int32_t* mask_length)
{
    auto* l = static_cast<Lines*>(user);
    *mask = nullptr;
    *mask_length = 0;
    *length = 0;
    if (l->calls++ == l->fail_at)
        return 3;
    l->block.clear();
    const int32_t bytes = l->depth / 8;
    for (int32_t n = 0; n < l->per_call && l->band < l->bands; ++n) {
        for (int32_t x = 0; x < l->width; ++x) {
            const uint32_t v = image_pixel(x, l->line, l->band, l->depth);
            const auto v16 = static_cast<uint16_t>(v);
            const auto* p = reinterpret_cast<const unsigned char*>(&v16);
            if (bytes == 1)
                l->block.push_back(static_cast<unsigned char>(v));
            else
                l->block.insert(l->block.end(), p, p + 2);
        }
        if (++l->line == l->height) {
            l->line = 0;
            ++l->band;
        }
    }
    *data = l->block.data();
    *length = static_cast<int32_t>(l->block.size());
    return 0;
}

VX_RASTERATTR raster_of(Lines* lines, int32_t tile)
{
    VX_RASTERATTR r{};
    r.first_word = 1;
    r.block_width = r.block_height = tile;
    r.image_width = lines->width;
    r.image_height = lines->height;
    r.band_count = lines->bands;
    r.pixel_type = lines->depth << 3;
    r.interpolation = 1;
    r.extent = VX_ENVELOPE{0.0, 0.0, lines->width - 1.0, lines->height - 1.0};
    r.data_callback = lines_callback;
    r.user_data = lines;
    return r;
}

/* Every tile position of the row's raster read back through the tile query and compared with
   the image: its pixels, zeros and a mask outside it. */
void expect_raster_tiles(VX_STREAM q, const Lines& image, int32_t tile)
{
    ASSERT_EQ(stream_query_raster_tile(q, nullptr), 0) << q->error.err_msg1;
    const int32_t across = (image.width + tile - 1) / tile;
    const int32_t down = (image.height + tile - 1) / tile;
    const int32_t bytes = image.depth / 8;
    const int32_t data = tile * tile * bytes;
    std::set<int32_t> band_ids;
    int32_t positions = 0;
    for (;; ++positions) {
        RASTER_TILE t{};
        const int32_t rc = stream_fetch_raster_tile(q, &t);
        if (rc == VX_STREAM_FINISHED)
            break;
        ASSERT_EQ(rc, 0);
        band_ids.insert(t.rasterband_id);
        const int32_t band = positions % image.bands; // band-interleaved, ascending sequence
        const bool partial =
            (t.col_nbr + 1) * tile > image.width || (t.row_nbr + 1) * tile > image.height;
        ASSERT_EQ(t.data_length, data + (partial ? tile * tile / 8 : 0))
            << "tile " << t.row_nbr << "," << t.col_nbr;
        for (int32_t p = 0; p < tile * tile; ++p) {
            const int32_t x = t.col_nbr * tile + p % tile, y = t.row_nbr * tile + p / tile;
            const bool inside = x < image.width && y < image.height;
            uint32_t got = 0;
            if (bytes == 1) {
                got = t.pixels[p];
            } else {
                uint16_t v16 = 0;
                std::memcpy(&v16, t.pixels + p * 2, 2);
                got = v16;
            }
            ASSERT_EQ(got, inside ? image_pixel(x, y, band, image.depth) : 0u)
                << "band " << band << " pixel " << x << "," << y;
            if (partial) {
                const unsigned char m = t.pixels[data + p / 8];
                ASSERT_EQ(((m >> (7 - p % 8)) & 1) != 0, inside) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(positions, across * down * image.bands);
    EXPECT_EQ(band_ids.size(), static_cast<size_t>(image.bands));
}

/* The table multiversioned before its raster column is made (its versioning tables made by the
 * database library), states 0 - 9801 (closed) - 9802 (A) and 9803 (B); by SQL, rasters 30 and
 * 31 held by versions of rows 30 and 31 in A, and raster 31 also by a version of row 32 in B.
 * In A a raster set NULL by row id on a base row's copy, and by where clause on A's own
 * versions: raster 30, which nothing else holds, goes; rasters 1 (the base row's) and 31 (B's)
 * stay. */
TEST_P(RasterRowsE2e, ARasterSetNullInAStateGoesOnlyWhenNoOtherVersionHoldsIt)
{
    VX_stream_free(s_);
    s_ = nullptr;
    VX_connection_free(c_);
    c_ = nullptr;
    ASSERT_NO_FATAL_FAILURE(make_table(true));
    const std::string reg = std::to_string(registration_id());
    const std::string versions = "zyltest.a" + reg;
    const auto admin = [](const char* table) { return admin_table(kSchema, table); };
    run_sql("INSERT INTO " + admin("states") + " VALUES (0, 'ZYLTEST', now(), NULL, 0) ON "
            "CONFLICT DO NOTHING; DELETE FROM " + admin("state_lineages") + " WHERE state_id > "
            "9800; DELETE FROM " + admin("states") + " WHERE state_id > 9800; INSERT INTO " +
            admin("states") + " VALUES (9801, 'ZYLTEST', now(), now(), 0), (9802, 'ZYLTEST', "
            "now(), NULL, 9801), (9803, 'ZYLTEST', now(), NULL, 9801); INSERT INTO " +
            admin("state_lineages") + " VALUES (9801, 0), (9801, 9801), (9802, 0), (9802, "
            "9801), (9802, 9802), (9803, 0), (9803, 9801), (9803, 9803); INSERT INTO " +
            table_of("ras") + " (raster_id) VALUES (30), (31); INSERT INTO " + versions +
            " (id, name, image, zyl_state_id) VALUES (30, 'thirty', 30, 9802), (31, 'one', 31, "
            "9802), (32, 'b', 31, 9803); INSERT INTO " + admin("mvtables_modified") +
            " VALUES (9802, " + reg + "), (9803, " + reg + ")");
    VX_CONNECTION c = nullptr;
    ASSERT_EQ(roads_->open(GetParam(), &c), 0);
    const auto update = [&](const char* where, int32_t row_id, const char* column) {
        VX_STREAM u = nullptr;
        EXPECT_EQ(VX_stream_create(c, &u), 0);
        EXPECT_EQ(VX_stream_set_state(u, 9802, -1, 0), 0) << u->error.err_msg1;
        const char* columns[] = {column};
        int32_t id = row_id;
        int32_t rc = where != nullptr ? VX_stream_update_table(u, kTable, 1, columns, where)
                                      : VX_stream_update_row(u, kTable, &id, 1, columns);
        VX_RASTERATTR none{};
        int16_t null_ind = 1;
        if (rc == 0)
            rc = VX_stream_bind_input_column(u, 1, &none, &null_ind);
        if (rc == 0)
            rc = VX_stream_execute(u);
        EXPECT_EQ(rc, 0) << u->error.err_msg1;
        VX_stream_free(u);
    };
    update(nullptr, 1, "IMAGE");   /* a copy of base row 1: raster 1 stays with the base row */
    update("ID >= 30", 0, "IMAGE"); /* A's own versions, rewritten in place */
    EXPECT_EQ(value("SELECT string_agg(raster_id::text, ',' ORDER BY raster_id) FROM " +
                    table_of("ras")),
              "1,2,7,8,31");
    EXPECT_EQ(value("SELECT string_agg(id || ':' || coalesce(image::text, '-'), ',' ORDER BY "
                    "id) FROM " + versions + " WHERE zyl_state_id = 9802"),
              "1:-,30:-,31:-");
    EXPECT_EQ(value("SELECT string_agg(id || ':' || image, ',' ORDER BY id) FROM "
                    "zyltest.x22_rimg"),
              "1:1,2:2,7:7,8:8")
        << "the business table is unchanged";
    EXPECT_EQ(cltest::mv_invariant_breaks(kSchema), "");
    VX_connection_free(c);
}

TEST_P(RasterRowsE2e, RowsWithPixelsLoadTheirRastersWhichReadBackTileByTile)
{
    const char* columns[] = {"ID", "NAME", "IMAGE"};
    ASSERT_EQ(VX_stream_insert_table(s_, kTable, 3, columns), 0) << s_->error.err_msg1;
    int32_t id = 3;
    char name[9] = "pixels";
    Lines image{10, 7, 1, 8, 3};
    VX_RASTERATTR raster = raster_of(&image, 4);
    int16_t id_ind = 2, name_ind = 2, raster_ind = 2;
    ASSERT_EQ(VX_stream_bind_input_column(s_, 1, &id, &id_ind), 0);
    ASSERT_EQ(VX_stream_bind_input_column(s_, 2, name, &name_ind), 0);
    ASSERT_EQ(VX_stream_bind_input_column(s_, 3, &raster, &raster_ind), 0);
    ASSERT_EQ(VX_stream_execute(s_), 0) << s_->error.err_msg1 << s_->error.err_msg2;
    int32_t raster_id = 0;
    ASSERT_EQ(stream_get_last_raster_id(s_, &raster_id), 0);
    EXPECT_GT(raster_id, 0);
    EXPECT_EQ(value("SELECT image FROM zyltest.x22_rimg WHERE id = 3"), std::to_string(raster_id));
    EXPECT_EQ(value("SELECT count(*) FROM " + table_of("blk") + " blk JOIN " + table_of("bnd") +
                    " bnd USING (rasterband_id) WHERE bnd.raster_id = " + std::to_string(raster_id) +
                    " AND rrd_factor = 0"),
              "6"); // 3 x 2 tiles of 4 x 4 over 10 x 7 pixels

    /* a load the program's callback breaks writes no row and leaves no raster behind */
    const std::string rasters = value("SELECT count(*) FROM " + table_of("ras"));
    id = 4;
    Lines broken{10, 7, 1, 8, 3};
    broken.fail_at = 1;
    raster = raster_of(&broken, 4);
    EXPECT_EQ(VX_stream_execute(s_), VX_OPERATION_FAILED);
    EXPECT_EQ(value("SELECT count(*) FROM zyltest.x22_rimg WHERE id = 4"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM " + table_of("ras")), rasters);

    VX_STREAM q = nullptr;
    {
        ASSERT_EQ(VX_stream_create(c_, &q), 0);
        VX_SQL_CONSTRUCT* construct = nullptr;
        ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        std::strcpy(construct->tables[0], kTable);
        construct->where = strdup("ID = 3");
        ASSERT_EQ(VX_stream_query(q, 3, columns, construct), 0) << q->error.err_msg1;
        VX_sql_construct_free(construct);
        ASSERT_EQ(VX_stream_execute(q), 0) << q->error.err_msg1;
        ASSERT_EQ(VX_stream_fetch(q), 0) << q->error.err_msg1;
        expect_raster_tiles(q, image, 4);
        VX_stream_free(q);
    }

    /* an update of the row gives its raster new bands: two of 16-bit pixels */
    VX_STREAM u = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &u), 0);
    int32_t row_id = 3;
    const char* image_column[] = {"IMAGE"};
    ASSERT_EQ(VX_stream_update_row(u, kTable, &row_id, 1, image_column), 0)
        << u->error.err_msg1;
    Lines deeper{9, 5, 2, 16, 2};
    VX_RASTERATTR update = raster_of(&deeper, 4);
    ASSERT_EQ(VX_stream_bind_input_column(u, 1, &update, &raster_ind), 0);
    ASSERT_EQ(VX_stream_execute(u), 0) << u->error.err_msg1;
    VX_stream_free(u);
    ASSERT_EQ(VX_stream_create(c_, &q), 0);
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], kTable);
    construct->where = strdup("ID = 3");
    ASSERT_EQ(VX_stream_query(q, 3, columns, construct), 0) << q->error.err_msg1;
    VX_sql_construct_free(construct);
    ASSERT_EQ(VX_stream_execute(q), 0) << q->error.err_msg1;
    ASSERT_EQ(VX_stream_fetch(q), 0) << q->error.err_msg1;
    expect_raster_tiles(q, deeper, 4);
    VX_stream_free(q);
}

/* The tiles the query of row `id` hands out, by (row, column). */
std::map<std::pair<int32_t, int32_t>, std::vector<unsigned char>> tiles_of_row(VX_CONNECTION c,
                                                                              int32_t id)
{
    std::map<std::pair<int32_t, int32_t>, std::vector<unsigned char>> tiles;
    VX_STREAM q = nullptr;
    EXPECT_EQ(VX_stream_create(c, &q), 0);
    const char* columns[] = {"ID", "NAME", "IMAGE"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], kTable);
    construct->where = strdup(("ID = " + std::to_string(id)).c_str());
    EXPECT_EQ(VX_stream_query(q, 3, columns, construct), 0) << q->error.err_msg1;
    VX_sql_construct_free(construct);
    EXPECT_EQ(VX_stream_execute(q), 0) << q->error.err_msg1;
    EXPECT_EQ(VX_stream_fetch(q), 0) << q->error.err_msg1;
    EXPECT_EQ(stream_query_raster_tile(q, nullptr), 0) << q->error.err_msg1;
    for (int guard = 0; guard < 1000; ++guard) {
        RASTER_TILE t{};
        if (stream_get_next_raster_tile(q, &t) != 0)
            break;
        tiles[{t.row_nbr, t.col_nbr}].assign(t.pixels, t.pixels + t.data_length);
    }
    VX_stream_free(q);
    return tiles;
}

TEST_P(RasterRowsE2e, AMosaicPlacesItsImageIntoTheRowsRasterByExtent)
{
    const char* columns[] = {"ID", "NAME", "IMAGE"};
    ASSERT_EQ(VX_stream_insert_table(s_, kTable, 3, columns), 0) << s_->error.err_msg1;
    int32_t id = 3;
    char name[9] = "mosaic";
    Lines base{8, 4, 1, 8, 2}; // 8 x 4 pixels over (0, 0) - (7, 3): two tiles of 4 x 4
    VX_RASTERATTR raster = raster_of(&base, 4);
    int16_t ind = 2;
    ASSERT_EQ(VX_stream_bind_input_column(s_, 1, &id, &ind), 0);
    ASSERT_EQ(VX_stream_bind_input_column(s_, 2, name, &ind), 0);
    ASSERT_EQ(VX_stream_bind_input_column(s_, 3, &raster, &ind), 0);
    ASSERT_EQ(VX_stream_execute(s_), 0) << s_->error.err_msg1;

    /* 4 x 4 more pixels right of it, over (8, 0) - (11, 3): a third tile column */
    VX_STREAM u = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &u), 0);
    int32_t row_id = 3;
    const char* image_column[] = {"IMAGE"};
    ASSERT_EQ(VX_stream_update_row(u, kTable, &row_id, 1, image_column), 0)
        << u->error.err_msg1;
    Lines more{4, 4, 1, 8, 1};
    VX_RASTERATTR patch = raster_of(&more, 4);
    patch.mosaic = 1;
    patch.extent = VX_ENVELOPE{8.0, 0.0, 11.0, 3.0};
    ASSERT_EQ(VX_stream_bind_input_column(u, 1, &patch, &ind), 0);
    ASSERT_EQ(VX_stream_execute(u), 0) << u->error.err_msg1;
    VX_stream_free(u);

    const auto tiles = tiles_of_row(c_, 3);
    ASSERT_EQ(tiles.size(), 3u);
    for (int32_t col = 0; col < 3; ++col) {
        const auto found = tiles.find({0, col});
        ASSERT_NE(found, tiles.end()) << col;
        ASSERT_GE(found->second.size(), 16u);
        for (int32_t p = 0; p < 16; ++p) {
            const int32_t x = p % 4, y = p / 4;
            const uint32_t want = col < 2 ? image_pixel(col * 4 + x, y, 0, 8) : image_pixel(x, y, 0, 8);
            EXPECT_EQ(found->second[static_cast<size_t>(p)], want) << col << ": " << x << "," << y;
        }
    }
}

/* ---- tile queries of a fetched raster ---------------------------------------------------- */

/* The 16 pixels of a stored 4 x 4 tile of 8-bit pixels, different for every place. */
std::vector<unsigned char> tile_bytes(int32_t band, int32_t row, int32_t col)
{
    std::vector<unsigned char> bytes(16);
    for (int k = 0; k < 16; ++k)
        bytes[static_cast<size_t>(k)] =
            static_cast<unsigned char>((band % 10) * 50 + (row + 1) * 20 + (col + 1) * 5 + k);
    return bytes;
}

/* A stored block: its little-endian length word, then the bytes, as a bytea literal. */
std::string block_literal(const std::vector<unsigned char>& bytes)
{
    static const char* hex = "0123456789abcdef";
    std::string out = "'\\x";
    const auto n = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<unsigned char>(n >> (8 * i));
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out + "'";
}

struct Place {
    int32_t band, row, col; // as the client sees them
    bool operator<(const Place& o) const
    {
        return std::tie(band, row, col) < std::tie(o.band, o.row, o.col);
    }
    bool operator==(const Place& o) const
    {
        return band == o.band && row == o.row && col == o.col;
    }
};

class RasterTilesE2e : public RasterRowsE2e {
  protected:
    /* Raster 8 of row 8: bands 81 and 82 of 6 x 5 pixels in blocks of 4 x 4 whose extent
       starts two pixels left of the block origin (its tiles are stored from column -1 on, the
       client sees them from 0); raster 7 of row 7: two bands of different widths. */
    void store_tiled_rasters(std::set<Place>* stored) const
    {
        std::string sql = band_rows(table_of("bnd"), {{81, 1, 8, 6, 5, 4, 4, 0, 4, -2, 0, 3, 4},
                                                      {82, 2, 8, 6, 5, 4, 4, 0, 4, -2, 0, 3, 4},
                                                      {71, 1, 7, 6, 5, 4, 4, 0, 4, 0, 0, 5, 4},
                                                      {72, 2, 7, 7, 5, 4, 4, 0, 4, 0, 0, 6, 4}});
        const Place tiles[] = {{81, 0, 0}, {81, 0, 1}, {81, 1, 1},
                               {82, 0, 0}, {82, 1, 0}, {82, 1, 1}};
        for (const Place& p : tiles) {
            stored->insert(p);
            sql += "INSERT INTO " + table_of("blk") + " VALUES (" + std::to_string(p.band) +
                   ", 0, " + std::to_string(p.row) + ", " + std::to_string(p.col - 1) + ", " +
                   block_literal(tile_bytes(p.band, p.row, p.col - 1)) + ");";
        }
        run_sql(sql);
    }

    /* A query of row `id` fetched: the stream is at its row. */
    VX_STREAM fetched(int32_t id)
    {
        VX_STREAM q = nullptr;
        EXPECT_EQ(VX_stream_create(c_, &q), 0);
        const char* columns[] = {"ID", "NAME", "IMAGE"};
        VX_SQL_CONSTRUCT* construct = nullptr;
        EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        std::strcpy(construct->tables[0], kTable);
        construct->where = strdup(("ID = " + std::to_string(id)).c_str());
        EXPECT_EQ(VX_stream_query(q, 3, columns, construct), 0) << q->error.err_msg1;
        VX_sql_construct_free(construct);
        EXPECT_EQ(VX_stream_execute(q), 0) << q->error.err_msg1;
        EXPECT_EQ(VX_stream_fetch(q), 0) << q->error.err_msg1;
        return q;
    }

    struct Got {
        Place place;
        int32_t length;
        std::vector<unsigned char> bytes;
    };

    static std::vector<Got> drain(VX_STREAM q, int32_t (*next)(VX_STREAM, RASTER_TILE*))
    {
        std::vector<Got> got;
        for (int guard = 0; guard < 1000; ++guard) {
            RASTER_TILE t{};
            const int32_t rc = next(q, &t);
            if (rc == VX_STREAM_FINISHED)
                return got;
            EXPECT_EQ(rc, 0);
            if (rc != 0)
                return got;
            got.push_back({{t.rasterband_id, t.row_nbr, t.col_nbr}, t.data_length,
                           std::vector<unsigned char>(t.pixels, t.pixels + t.data_length)});
        }
        ADD_FAILURE() << "the tiles do not end";
        return got;
    }
};

TEST_P(RasterTilesE2e, TheTilesOfAFetchedRasterComeBackInIterationAndArrivalOrder)
{
    std::set<Place> stored;
    store_tiled_rasters(&stored);
    VX_STREAM q = fetched(8);
    VX_RASTERATTR attr{};
    ASSERT_EQ(stream_get_raster(q, 3, &attr), 0);
    EXPECT_EQ(attr.raster_id, 8);
    EXPECT_EQ(attr.rastercolumn_id, column_id_);

    /* every band, the whole tile range, band-interleaved: a tile per position, empty where
       nothing is stored */
    ASSERT_EQ(stream_query_raster_tile(q, nullptr), 0) << q->error.err_msg1;
    std::vector<Got> got = drain(q, stream_fetch_raster_tile);
    const std::vector<Place> order{{81, 0, 0}, {82, 0, 0}, {81, 0, 1}, {82, 0, 1},
                                   {81, 1, 0}, {82, 1, 0}, {81, 1, 1}, {82, 1, 1}};
    ASSERT_EQ(got.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const Place& p = order[i];
        EXPECT_EQ(got[i].place.band, p.band) << i;
        EXPECT_EQ(got[i].place.row, p.row) << i;
        EXPECT_EQ(got[i].place.col, p.col) << i;
        if (stored.count(p) != 0)
            EXPECT_EQ(got[i].bytes, tile_bytes(p.band, p.row, p.col - 1)) << i;
        else
            EXPECT_EQ(got[i].length, 0) << i;
    }

    /* a descending band list and one tile row, column-interleaved */
    int32_t numbers[] = {2, 1};
    VX_RASCONSTRAINT c{};
    c.num_bands = 2;
    c.band_numbers = numbers;
    c.area_flag = 1;
    c.min_column = 0;
    c.max_column = 1;
    c.min_row = c.max_row = 1;
    c.interleave = 2;
    ASSERT_EQ(stream_query_raster_tile(q, &c), 0) << q->error.err_msg1;
    got = drain(q, stream_fetch_raster_tile);
    ASSERT_EQ(got.size(), 4u);
    const std::vector<Place> by_band{{81, 1, 0}, {81, 1, 1}, {82, 1, 0}, {82, 1, 1}};
    for (size_t i = 0; i < by_band.size(); ++i) {
        EXPECT_EQ(got[i].place.band, by_band[i].band) << i;
        EXPECT_EQ(got[i].place.col, by_band[i].col) << i;
        EXPECT_EQ(got[i].length, stored.count(by_band[i]) != 0 ? 16 : 0) << i;
    }

    /* the tiles as they arrive: only the stored ones */
    ASSERT_EQ(stream_query_raster_tile(q, nullptr), 0);
    got = drain(q, stream_get_next_raster_tile);
    std::set<Place> arrived;
    for (const Got& g : got) {
        arrived.insert(g.place);
        EXPECT_EQ(g.bytes, tile_bytes(g.place.band, g.place.row, g.place.col - 1));
    }
    EXPECT_EQ(arrived, stored);
    EXPECT_EQ(got.size(), stored.size());
    VX_stream_free(q);
}

TEST_P(RasterTilesE2e, ConstraintsTheRasterCannotMeetAreRefused)
{
    std::set<Place> stored;
    store_tiled_rasters(&stored);
    VX_STREAM q = fetched(8);
    struct Case {
        const char* what;
        std::vector<int32_t> bands;
        int32_t max_column;
        int32_t code;
    } cases[] = {
        {"an unknown sequence number", {5}, 1, VX_BAND_SEQUENCE_NOT_FOUND},
        {"more bands than the raster has", {1, 2, 2}, 1, VX_OPERATION_FAILED},
        {"a tile window beyond the tiles", {1}, 2, VX_INVALID_ENVELOPE},
    };
    for (Case& c : cases) {
        VX_RASCONSTRAINT k{};
        k.num_bands = static_cast<int32_t>(c.bands.size());
        k.band_numbers = c.bands.data();
        k.area_flag = 1;
        k.max_column = c.max_column;
        k.max_row = 1;
        EXPECT_EQ(stream_query_raster_tile(q, &k), c.code) << c.what;
        RASTER_TILE t{};
        EXPECT_EQ(stream_fetch_raster_tile(q, &t), VX_OUT_OF_SEQUENCE) << c.what;
    }
    VX_stream_free(q);

    /* bands of different widths cannot be read together, each alone can */
    q = fetched(7);
    EXPECT_EQ(stream_query_raster_tile(q, nullptr), VX_OPERATION_NOT_ALLOWED);
    int32_t second[] = {2};
    VX_RASCONSTRAINT one{};
    one.num_bands = 1;
    one.band_numbers = second;
    ASSERT_EQ(stream_query_raster_tile(q, &one), 0) << q->error.err_msg1;
    RASTER_TILE t{};
    EXPECT_EQ(stream_fetch_raster_tile(q, &t), 0);
    EXPECT_EQ(t.rasterband_id, 72);
    EXPECT_EQ(t.data_length, 0); /* raster 7 has no tiles */
    VX_stream_free(q);
}

TEST_P(RasterTilesE2e, APyramidLevelCountsItsTilesOnHalvedSizes)
{
    /* band 21 of raster 2: 1001 x 501 pixels in blocks of 64 x 64 */
    run_sql("UPDATE " + table_of("bnd") + " SET band_width = 1001, band_height = 501, block_width "
            "= 64, block_height = 64, block_origin_y = 500, emaxx = 1000, emaxy = 500 WHERE "
            "rasterband_id = 21;"
            "DELETE FROM " + table_of("blk") + " WHERE rasterband_id = 21");
    VX_STREAM q = fetched(2);
    struct Case {
        int32_t level;
        size_t positions;
    } cases[] = {{0, 16 * 8}, {1, 8 * 4}, {2, 4 * 2}}; // 1001 x 501, 501 x 251, 251 x 126
    for (const Case& c : cases) {
        VX_RASCONSTRAINT k{};
        k.level_of_detail = c.level;
        ASSERT_EQ(stream_query_raster_tile(q, &k), 0) << q->error.err_msg1;
        const std::vector<Got> got = drain(q, stream_fetch_raster_tile);
        EXPECT_EQ(got.size(), c.positions) << "level " << c.level;
        for (const Got& g : got)
            EXPECT_EQ(g.place.band, 21);
    }
    VX_stream_free(q);
}

TEST_P(RasterTilesE2e, RasterCommandsOfAStreamTheServerDoesNotHoldStayInStep)
{
    CHANLSYS* ch = c_->channel;
    /* 147 answers a raster buffer whatever happens: here one that carries -107 */
    ASSERT_EQ(VXS_srvr_command(ch, 147), 0);
    ASSERT_EQ(CH_write_long(ch, 9999), 0);
    ASSERT_EQ(CH_flush(ch), 0);
    RASTER_BUFFER* b = nullptr;
    ASSERT_EQ(RB_init(&b, 1024), 0);
    ASSERT_EQ(RB_receive_buffer(b, ch), 0);
    EXPECT_EQ(RB_get_error(b), VX_STREAM_NOT_FOUND);
    EXPECT_EQ(RB_is_last(b), 1);
    EXPECT_EQ(RB_get_num_tiles(b), 0);
    RB_free(&b);
    /* 148 and 149 read the whole constraint first, then answer -107 */
    int32_t numbers[] = {1, 2};
    VX_RASCONSTRAINT k{};
    k.num_bands = 2;
    k.band_numbers = numbers;
    ASSERT_EQ(VXS_srvr_command(ch, 148), 0);
    ASSERT_EQ(CH_write_long(ch, 9999), 0);
    ASSERT_EQ(CH_write_rasconstraint(ch, &k), 0);
    ASSERT_EQ(CH_flush(ch), 0);
    EXPECT_EQ(clnt_read_code(ch), VX_STREAM_NOT_FOUND);
    ASSERT_EQ(VXS_srvr_command(ch, 149), 0);
    ASSERT_EQ(CH_write_long(ch, 9999), 0);
    ASSERT_EQ(CH_write_long(ch, 8), 0);
    ASSERT_EQ(CH_write_rasconstraint(ch, &k), 0);
    ASSERT_EQ(CH_flush(ch), 0);
    EXPECT_EQ(clnt_read_code(ch), VX_STREAM_NOT_FOUND);
    /* a constraint alone is taken by a stream the server holds */
    ASSERT_EQ(VXS_srvr_command(ch, 148), 0);
    ASSERT_EQ(CH_write_long(ch, s_->id), 0);
    ASSERT_EQ(CH_write_rasconstraint(ch, &k), 0);
    ASSERT_EQ(CH_flush(ch), 0);
    EXPECT_EQ(clnt_read_code(ch), 0);
    /* and the connection goes on */
    std::set<Place> stored;
    store_tiled_rasters(&stored);
    VX_STREAM q = fetched(8);
    EXPECT_EQ(stream_query_raster_tile(q, nullptr), 0);
    VX_stream_free(q);
}

/* What the server answers to command 147 on the stream: its tiles, whether it is the last
   buffer, and the status it carries. */
struct BufferReply {
    int32_t tiles, last, status;
};

BufferReply next_raster_buffer(VX_STREAM q)
{
    CHANLSYS* ch = q->connection->channel;
    BufferReply r{-1, -1, -1};
    RASTER_BUFFER* b = nullptr;
    if (RB_init(&b, 1024) != 0)
        return r;
    if (VXS_srvr_command(ch, 147) == 0 && CH_write_long(ch, q->id) == 0 && CH_flush(ch) == 0 &&
        RB_receive_buffer(b, ch) == 0)
        r = {RB_get_num_tiles(b), RB_is_last(b), RB_get_error(b)};
    RB_free(&b);
    return r;
}

/* A raster buffer that holds one tile: the server keeps the tile that did not fit for the next
   buffer, its data still in the tile query's rows. A new query set up on the stream, failing
   (which closes the database stream's query) or not, ends the tile query: the next buffer asked
   for is an empty last one, read from nothing that query held, and a new tile query reads the
   whole raster again. The client's own calls refuse a set-up on a stream at a fetched row, so a
   second client stream, given the first one's server id, sends it as any client speaking the
   protocol could. */
TEST_P(RasterTilesE2e, ANewQueryOnTheStreamEndsItsTileQuery)
{
    if (GetParam() != "direct")
        GTEST_SKIP() << "the server's own state: one road shows it";
    std::set<Place> stored;
    store_tiled_rasters(&stored);
    VX_STREAM_SPEC spec{};
    ASSERT_EQ(VX_connection_get_stream_spec(c_, &spec), 0);
    spec.raster_buffer_size = 50; // a header and 16 bytes of pixels: one tile a buffer
    ASSERT_EQ(VX_connection_set_stream_spec(c_, &spec), 0);
    const char* good[] = {"ID", "NAME", "IMAGE"};
    const char* bad[] = {"ID", "NAME", "IMAGE", "NO_SUCH_COLUMN"};
    struct Case {
        const char* what;
        const char** columns;
        int16_t count;
    } cases[] = {{"a set-up that fails", bad, 4}, {"a set-up that succeeds", good, 3}};
    VX_STREAM other = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &other), 0);
    const int32_t other_id = other->id;
    for (const Case& c : cases) {
        VX_STREAM q = fetched(8);
        ASSERT_EQ(stream_query_raster_tile(q, nullptr), 0) << q->error.err_msg1;
        const BufferReply first = next_raster_buffer(q); // and the next read ahead behind it
        EXPECT_EQ(first.tiles, 1) << c.what;
        EXPECT_EQ(first.last, 0) << c.what;
        VX_SQL_CONSTRUCT* construct = nullptr;
        ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        std::strcpy(construct->tables[0], kTable);
        other->id = q->id;
        const int32_t rc = VX_stream_query(other, c.count, c.columns, construct);
        other->id = other_id;
        VX_sql_construct_free(construct);
        EXPECT_EQ(rc != 0, c.columns == bad) << c.what << ": " << rc << " " << other->error.err_msg1;
        const BufferReply after = next_raster_buffer(q);
        EXPECT_EQ(after.tiles, 0) << c.what;
        EXPECT_EQ(after.last, 1) << c.what;
        EXPECT_EQ(after.status, 0) << c.what;
        VX_stream_free(q);
    }
    VX_stream_free(other);
    VX_STREAM q = fetched(8);
    ASSERT_EQ(stream_query_raster_tile(q, nullptr), 0) << q->error.err_msg1;
    EXPECT_EQ(drain(q, stream_get_next_raster_tile).size(), stored.size());
    VX_stream_free(q);
}

/* A raster buffer's tiles leave a raw channel as one piece and an XDR one value by value:
   shared memory and XDR beside the two roads on the first library (whose runs cover the
   channels' code), the two roads on the second. */
INSTANTIATE_TEST_SUITE_P(Connections, RasterRowsE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "port", "shm"})),
                         cltest::road_name);
INSTANTIATE_TEST_SUITE_P(Connections, RasterTilesE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "port", "shm", "xdr"})),
                         cltest::road_name);

}  // namespace
