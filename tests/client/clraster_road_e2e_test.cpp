/*
 * tests/client/clraster_road_e2e_test.cpp
 *    The whole road of a raster column as a user takes it, by direct connect and through
 *    zylport: a table made with VX_table_create and registered with row ids kept by the user,
 *    its raster column created with command 130 over the connection's channel (definition
 *    row, the four raster tables, the table's triggers, registration flag 0x40 and the raster
 *    and band id generators all made by the server), rows whose raster values carry 8-bit
 *    scan lines over several tiles with a partial last tile column and row and pyramid levels
 *    asked for, inserted through the public stream calls; then everything read back and
 *    changed until nothing of the raster column is left.
 *
 *    RasterRoadE2e.*, on both roads:
 *      road       create, insert, read back pixel by pixel at level 0 and count the pyramid
 *                 levels' tiles, update one row's raster, delete a row (its raster goes),
 *                 delete the raster column with command 131 (tables, definition, flag 0x40
 *                 gone), delete the table (no raster table left)
 *      rows       a transaction rolled back (no raster left) and one committed; an update and
 *                 a delete by where clause; the table emptied (raster tables emptied, rows
 *                 written again) and deleted with its raster column on
 *      column     emptied with command 131 and 0, and deleted and made again: new rasters go in
 *      users      another user granted the table reads and deletes rows with rasters, and is
 *                 refused loading one (-25, nothing written, the stream writes on)
 *      shapes     images of whole tiles only, smaller than a tile, on tiles wider than high
 *                 and higher than wide, of one line, of one column, of several bands, of
 *                 deflated tiles
 *      at once    four loads at once, and one beside a band left unattached: each makes its
 *                 own bands
 *    RasterPostgisE2e.*, on both roads, against PostGIS raster in a schema of its own: each
 *      nearest-neighbour pyramid level of a 512 x 512 image equals ST_Rescale of the level
 *      below; a window over partial tiles assembled from the level-0 tiles equals
 *      ST_Clip(ST_Union(rast), window) of the PostGIS tiles whose hulls meet it; the band
 *      statistics and direct histogram equal ST_SummaryStatsAgg and the sums of ST_ValueCount
 *
 *    RasterFullSizeE2e.*, direct and through zylport over native and XDR channels, apart
 *      under the label full_size: a 3-band 16-bit image of 4,001 x 2,999 in 256 x 256 tiles
 *      reads back as sent and one band counts as ST_SummaryStatsAgg; a 2,048 x 2,048 cut of the
 *      big band with a NoData disc delivered as a mask equals ST_Clip(ST_Union(rast)) NoData for
 *      NoData at level 0, ST_Rescale thrice at level 3, and its statistics PostGIS's
 *    RasterBigBandE2e.*, direct, under full_size: the 10,000 x 10,000 band's corner window and
 *      its statistics and histogram against PostGIS
 *
 *    RasterKillE2e.*, on both libraries through their listener: a pyramid save, an emptying of
 *      the raster column and a leaving of load mode, each with its server killed (SIGKILL) part
 *      way (ZYL_RASTER_STEP_KILL): everything as before, the tiles read back the same; a
 *      mosaic killed before its row write, or its row refused: everything as before the mosaic
 *
 *    RasterRoadE2e.* (continued):
 *      mosaics    an image past a gap widens the raster (block mask kept), an overlapping one
 *                 merges over its pixels, the pyramid follows; a band grown by two mosaics and
 *                 rebuilt with fewer levels leaves no tile at any level once deleted
 */
#include "tests/server/svr_e2e_fixture.h"

#include <csignal>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/clnt.h"
#include "common/rasterband_stats.h"
#include "client/clraster.h"
#include "client/clstream.h"
#include "tests/client/client_e2e_fixture.h"
#include "tests/client/clraster_stats.h"
#include "tests/support/postgis_raster.h"
#include "vx.h"

namespace {

using namespace svre2e;

constexpr const char* kSchema = "x23road";
constexpr const char* kInstance = "x23road_zyl";
constexpr const char* kTable = "X23_ROAD";
/* its role per library: both programs run the suite at once on one cluster */
const char* const kSecondUser =
    this_library() == Library::first ? "x23road_second" : "x23road_second_2";
constexpr const char* kSecondPassword = "Second-x23-pw";

/* The table and raster tables a failed run may have left in the test role's schema (a fresh
   instance hands out raster column ids from the start again). */
const char* const kDropTables =
    "DO $$ DECLARE r record; BEGIN FOR r IN SELECT c.relname FROM pg_class c JOIN pg_namespace "
    "n ON n.oid = c.relnamespace WHERE n.nspname = 'zyltest' AND c.relkind = 'r' AND "
    "(c.relname = 'x23_road' OR c.relname ~ '^zyl_(ras|bnd|aux|blk)_[0-9]+$') LOOP EXECUTE "
    "format('DROP TABLE zyltest.%I CASCADE', r.relname); END LOOP; END $$";

std::string text(const std::string& sql)
{
    return cltest::query_text(sql);
}

int number(const std::string& sql)
{
    return cltest::query_int(sql);
}

/* Tables of the test role's schema whose names match the pattern. */
int relations_like(const std::string& pattern)
{
    return number("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                  "WHERE n.nspname = 'zyltest' AND c.relkind = 'r' AND c.relname LIKE '" + pattern +
                  "'");
}

/* The id generators of a raster column's rasters and bands: rows of the registration's id
   table on the first library, sequences named by the raster column on the second. */
int raster_id_generators(int32_t registration, int32_t column_id)
{
    if (this_library() == Library::first)
        return number("SELECT count(*) FROM zyltest.i" + std::to_string(registration) +
                      " WHERE id_type IN (3, 4)");
    const std::string id = std::to_string(column_id);
    return number("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                  "c.relnamespace WHERE n.nspname = 'zyltest' AND c.relkind = 'S' AND c.relname "
                  "IN ('zyl_rid_" + id + "', 'zyl_bid_" + id + "')");
}

std::string raster_table(const char* kind, int32_t column_id)
{
    return std::string("zyltest.zyl_") + kind + "_" + std::to_string(column_id);
}

/* The index that keys a raster column's tiles: the first library's primary key of the block
   table, the second's unique index. */
std::string block_key(int32_t column_id)
{
    return "zyl_blk_" + std::to_string(column_id) +
           (this_library() == Library::first ? "_pk" : "_uk");
}

/* ---- the program's images ---------------------------------------------------------------- */

/* Pixel (x, y) of an image's band: different for every image, band, line and column within
   a tile row. */
unsigned char pixel(int32_t seed, int32_t x, int32_t y, int32_t band = 0)
{
    return static_cast<unsigned char>(x * 7 + y * 31 + seed * 13 + band * 57 + 3);
}

/* 8-bit scan lines, one band after the other, handed out `per_call` lines a callback call. */
struct Image {
    int32_t seed, width, height, per_call;
    int32_t bands = 1;
    int32_t band = 0, line = 0;
    std::vector<unsigned char> block;
    bool no_zero = false; /* pixels in 1 to 255: PostGIS reads 0 as NoData */
};

unsigned char image_pixel(const Image& image, int32_t x, int32_t y, int32_t band = 0)
{
    const unsigned char p = pixel(image.seed, x, y, band);
    return image.no_zero ? static_cast<unsigned char>(1 + p % 255) : p;
}

int32_t scanlines(void* user, void** data, int32_t* length, void** mask, int32_t* mask_length)
{
    auto* image = static_cast<Image*>(user);
    *mask = nullptr;
    *mask_length = 0;
    image->block.clear();
    for (int32_t n = 0; n < image->per_call && image->band < image->bands; ++n) {
        for (int32_t x = 0; x < image->width; ++x)
            image->block.push_back(image_pixel(*image, x, image->line, image->band));
        if (++image->line == image->height) {
            image->line = 0;
            ++image->band;
        }
    }
    *data = image->block.data();
    *length = static_cast<int32_t>(image->block.size());
    return 0;
}

/* The tile size of a raster; a single number for square tiles. */
struct Tiling {
    Tiling(int32_t side) : width(side), height(side) {} // NOLINT: square tiles read as a size
    Tiling(int32_t w, int32_t h) : width(w), height(h) {}
    int32_t width, height;
};

/* The row's raster value: bands of 8-bit pixels (pixel type 8 << 3), nearest neighbour
   pyramids. */
VX_RASTERATTR raster_value(Image* image, Tiling tile, int32_t pyramid_levels)
{
    VX_RASTERATTR r{};
    r.first_word = 1;
    r.block_width = tile.width;
    r.block_height = tile.height;
    r.image_width = image->width;
    r.image_height = image->height;
    r.band_count = image->bands;
    r.pixel_type = 8 << 3;
    r.pyramid_levels = pyramid_levels;
    r.interpolation = 1;
    r.extent = VX_ENVELOPE{0.0, 0.0, image->width - 1.0, image->height - 1.0};
    r.data_callback = scanlines;
    r.user_data = image;
    return r;
}

int32_t tiles_over(int32_t pixels, int32_t tile)
{
    return (pixels + tile - 1) / tile;
}

/* ---- the raster column commands, sent as the client library sends its own calls --------- */

using cltest::raster_column_create;

/* delete 1: the raster column goes; 0: its tables are emptied. */
int32_t raster_column_delete(VX_CONNECTION c, const char* table, const char* column,
                             int32_t delete_switch = 1)
{
    CHANLSYS* ch = c->channel;
    if (VXS_srvr_command(ch, 131) != 0 || CH_write_string(ch, table) != 0 ||
        CH_write_string(ch, column) != 0 || CH_write_long(ch, delete_switch) != 0 ||
        CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    return clnt_read_code(ch);
}

/* ---- the suite --------------------------------------------------------------------------- */

class RasterRoadE2e : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite()
    {
        roads_ = new cltest::TwoRoads(kSchema, kInstance,
                                      {.dbtune = true,
                                       .prepare =
                                           [] {
                                               run_sql(kDropTables);
                                               create_second_user(kSecondUser, kSecondPassword);
                                           },
                                       .clean =
                                           [] {
                                               run_sql(kDropTables);
                                               drop_second_user(kSecondUser);
                                           }});
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    void SetUp() override
    {
        run_sql(kDropTables);
        run_sql("DELETE FROM " + admin_table(kSchema, "raster_columns") + "; DELETE FROM " +
                admin_table(kSchema, "table_registry"));
        ASSERT_EQ(roads_->open(GetParam(), &c_.c), 0);
    }

    /* The table (ID, NAME, IMAGE), its row ids in ID kept by the user. */
    void create_table()
    {
        ASSERT_EQ(cltest::create_image_table(c_.c, kTable, 16), 0) << c_.c->error.err_msg1;
    }

    /* The raster column IMAGE of the table, by command 130; its id in column_id_. */
    void create_raster_column()
    {
        column_id_ = cltest::create_image_column(c_.c, kSchema, kTable, "road images");
        ASSERT_GT(column_id_, 0) << c_.c->error.err_msg1;
    }

    /* Rasters, bands and tiles in the raster column's tables, as "r,b,t". */
    std::string all_raster_rows()
    {
        return text("SELECT (SELECT count(*) FROM " + raster_table("ras", column_id_) +
                    ") || ',' || (SELECT count(*) FROM " + raster_table("bnd", column_id_) +
                    ") || ',' || (SELECT count(*) FROM " + raster_table("blk", column_id_) + ")");
    }

    int32_t registration_flags()
    {
        return number("SELECT object_flags FROM " + admin_table(kSchema, "table_registry") +
                      " WHERE upper(table_name) = '" + kTable + "'");
    }
    int32_t registration_id()
    {
        return number("SELECT registration_id FROM " + admin_table(kSchema, "table_registry") +
                      " WHERE upper(table_name) = '" + kTable + "'");
    }

    /* Inserts row `id` whose raster is `image` cut into tiles of `tile`; its raster id. */
    int32_t insert_row(int32_t id, const char* name, Image* image, Tiling tile, int32_t levels,
                       VX_CONNECTION on = nullptr)
    {
        VX_RASTERATTR raster = raster_value(image, tile, levels);
        return insert_raster_row(id, name, &raster, on);
    }

    /* Inserts row `id` with the raster value (through `on`, else the user's connection); its
       raster id. */
    int32_t insert_raster_row(int32_t id, const char* name, VX_RASTERATTR* raster,
                              VX_CONNECTION on = nullptr)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(on != nullptr ? on : user(), &s), 0);
        const char* columns[] = {"ID", "NAME", "IMAGE"};
        EXPECT_EQ(VX_stream_insert_table(s, table_.c_str(), 3, columns), 0) << s->error.err_msg1;
        EXPECT_EQ(s->rastercolumn_id, column_id_);
        char text_name[17] = "";
        std::strncpy(text_name, name, 16);
        int16_t present = 2;
        EXPECT_EQ(VX_stream_bind_input_column(s, 1, &id, &present), 0);
        EXPECT_EQ(VX_stream_bind_input_column(s, 2, text_name, &present), 0);
        EXPECT_EQ(VX_stream_bind_input_column(s, 3, raster, &present), 0);
        EXPECT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1 << " " << s->error.err_msg2;
        int32_t raster_id = 0;
        EXPECT_EQ(stream_get_last_raster_id(s, &raster_id), 0);
        VX_stream_free(s);
        return raster_id;
    }

    /* A query of row `id`, fetched: the stream is at its row. */
    VX_STREAM fetched(int32_t id)
    {
        VX_STREAM q = nullptr;
        EXPECT_EQ(VX_stream_create(user(), &q), 0);
        const char* columns[] = {"ID", "NAME", "IMAGE"};
        VX_SQL_CONSTRUCT* construct = nullptr;
        EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        std::strcpy(construct->tables[0], table_.c_str());
        construct->where = strdup(("ID = " + std::to_string(id)).c_str());
        EXPECT_EQ(VX_stream_query(q, 3, columns, construct), 0) << q->error.err_msg1;
        VX_sql_construct_free(construct);
        EXPECT_EQ(VX_stream_execute(q), 0) << q->error.err_msg1;
        EXPECT_EQ(VX_stream_fetch(q), 0) << q->error.err_msg1;
        return q;
    }

    /* Row `id` read back: its raster's level-0 tiles compared pixel by pixel with the image
       (zeros and a clear mask outside it), and each pyramid level's tile positions counted on
       the halved sizes, every position holding a stored tile. */
    void expect_row_raster(int32_t id, int32_t raster_id, const Image& image, Tiling tile,
                           int32_t levels)
    {
        VX_STREAM q = fetched(id);
        VX_RASTERATTR attr{};
        ASSERT_EQ(stream_get_raster(q, 3, &attr), 0);
        EXPECT_EQ(attr.raster_id, raster_id);
        EXPECT_EQ(attr.rastercolumn_id, column_id_);
        ASSERT_EQ(stream_query_raster_tile(q, nullptr), 0) << q->error.err_msg1;
        int32_t positions = 0;
        for (;; ++positions) {
            RASTER_TILE t{};
            const int32_t rc = stream_fetch_raster_tile(q, &t);
            if (rc == VX_STREAM_FINISHED)
                break;
            ASSERT_EQ(rc, 0);
            const int32_t band = positions % image.bands; // band-interleaved by sequence
            const bool partial = (t.col_nbr + 1) * tile.width > image.width ||
                                 (t.row_nbr + 1) * tile.height > image.height;
            const int32_t cells = tile.width * tile.height;
            ASSERT_EQ(t.data_length, cells + (partial ? (cells + 7) / 8 : 0))
                << "tile " << t.row_nbr << "," << t.col_nbr;
            for (int32_t p = 0; p < cells; ++p) {
                const int32_t x = t.col_nbr * tile.width + p % tile.width,
                              y = t.row_nbr * tile.height + p / tile.width;
                const bool inside = x < image.width && y < image.height;
                ASSERT_EQ(t.pixels[p], inside ? pixel(image.seed, x, y, band) : 0)
                    << "band " << band << " pixel " << x << "," << y;
                if (partial) {
                    const unsigned char m = t.pixels[cells + p / 8];
                    ASSERT_EQ(((m >> (7 - p % 8)) & 1) != 0, inside) << "mask " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(positions, tiles_over(image.width, tile.width) *
                                 tiles_over(image.height, tile.height) * image.bands);

        int32_t width = image.width, height = image.height;
        for (int32_t level = 1; level <= levels; ++level) {
            width = (width + 1) / 2;
            height = (height + 1) / 2;
            VX_RASCONSTRAINT k{};
            k.level_of_detail = level;
            ASSERT_EQ(stream_query_raster_tile(q, &k), 0) << "level " << level;
            int32_t at_level = 0;
            for (;; ++at_level) {
                RASTER_TILE t{};
                const int32_t rc = stream_fetch_raster_tile(q, &t);
                if (rc == VX_STREAM_FINISHED)
                    break;
                ASSERT_EQ(rc, 0) << "level " << level;
                EXPECT_GT(t.data_length, 0) << "level " << level << " tile " << t.row_nbr << ","
                                            << t.col_nbr;
            }
            EXPECT_EQ(at_level,
                      tiles_over(width, tile.width) * tiles_over(height, tile.height) * image.bands)
                << "level " << level;
        }
        VX_stream_free(q);
        /* what the block table holds matches: the level-0 tiles and each level's */
        EXPECT_EQ(number("SELECT count(DISTINCT rrd_factor) FROM " +
                         raster_table("blk", column_id_) + " JOIN " +
                         raster_table("bnd", column_id_) +
                         " USING (rasterband_id) WHERE raster_id = " + std::to_string(raster_id)),
                  levels + 1);
    }

    /* Rasters, bands and tiles of raster `raster_id`, as "r,b,t". */
    std::string raster_rows(int32_t raster_id)
    {
        const std::string r = std::to_string(raster_id);
        return text("SELECT (SELECT count(*) FROM " + raster_table("ras", column_id_) +
                    " WHERE raster_id = " + r + ") || ',' || (SELECT count(*) FROM " +
                    raster_table("bnd", column_id_) + " WHERE raster_id = " + r +
                    ") || ',' || (SELECT count(*) FROM " + raster_table("blk", column_id_) +
                    " blk JOIN " + raster_table("bnd", column_id_) +
                    " USING (rasterband_id) WHERE raster_id = " + r + ")");
    }

    /* The connection that writes and reads rows, and the table's name as its user writes it:
       the owner's by default. */
    VX_CONNECTION user() const { return user_ != nullptr ? user_ : c_.c; }

    cltest::Connection c_;
    VX_CONNECTION user_ = nullptr;
    std::string table_ = kTable;
    int32_t column_id_ = 0;
    static inline cltest::TwoRoads* roads_ = nullptr;
};

TEST_P(RasterRoadE2e, ARasterColumnLivesFromItsCreationToItsDeletionThroughTheClient)
{
    /* the table and its raster column, made by the product */
    ASSERT_NO_FATAL_FAILURE(create_table());
    const int32_t flags_before = registration_flags();
    EXPECT_EQ(flags_before & 0x40, 0);
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    EXPECT_EQ(text("SELECT config_keyword || ',' || upper(owner) FROM " +
                   admin_table(kSchema, "raster_columns") +
                   " WHERE rastercolumn_id = " + std::to_string(column_id_)),
              "DEFAULTS,ZYLTEST");
    EXPECT_EQ(relations_like("zyl\\_%\\_" + std::to_string(column_id_)), 4);
    for (const char* kind : {"ras", "bnd", "aux", "blk"})
        EXPECT_EQ(relations_like(std::string("zyl\\_") + kind + "\\_" +
                                 std::to_string(column_id_)),
                  1)
            << kind;
    EXPECT_GT(number("SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal AND tgrelid = "
                     "'zyltest.x23_road'::regclass"),
              0);
    EXPECT_EQ(registration_flags(), flags_before | 0x40);
    const int32_t registration = registration_id();
    ASSERT_GT(registration, 0);
    EXPECT_EQ(raster_id_generators(registration, column_id_), 2);

    /* rows whose scan lines cover several tiles with a partial last column and row */
    Image first{1, 70, 45, 4};   // 5 x 3 tiles of 16, pyramids 35 x 23 and 18 x 12
    Image second{2, 37, 21, 5};  // 5 x 3 tiles of 8, levels chosen by the server
    const int32_t first_raster = insert_row(1, "first", &first, 16, 2);
    const int32_t second_raster = insert_row(2, "second", &second, 8, -1);
    ASSERT_GT(first_raster, 0);
    ASSERT_GT(second_raster, 0);
    EXPECT_NE(first_raster, second_raster);
    EXPECT_EQ(text("SELECT string_agg(id || ':' || name || ':' || image, ',' ORDER BY id) FROM "
                   "zyltest.x23_road"),
              "1:first:" + std::to_string(first_raster) + ",2:second:" +
                  std::to_string(second_raster));
    /* the levels the server chose for 37 x 21 pixels: one */
    EXPECT_EQ(number("SELECT band_flags >> 16 FROM " + raster_table("bnd", column_id_) +
                     " WHERE raster_id = " + std::to_string(second_raster)),
              1);
    expect_row_raster(1, first_raster, first, 16, 2);
    expect_row_raster(2, second_raster, second, 8, 1);

    /* an update of row 1 gives its raster a new image; the old bands and tiles go */
    const std::string old_bands =
        text("SELECT string_agg(rasterband_id::text, ',') FROM " + raster_table("bnd", column_id_) +
             " WHERE raster_id = " + std::to_string(first_raster));
    Image replacement{3, 29, 19, 3}; // 4 x 3 tiles of 8
    {
        VX_STREAM u = nullptr;
        ASSERT_EQ(VX_stream_create(c_.c, &u), 0);
        int32_t row_id = 1;
        const char* image_column[] = {"IMAGE"};
        ASSERT_EQ(VX_stream_update_row(u, kTable, &row_id, 1, image_column), 0)
            << u->error.err_msg1;
        VX_RASTERATTR update = raster_value(&replacement, 8, 1);
        int16_t present = 2;
        ASSERT_EQ(VX_stream_bind_input_column(u, 1, &update, &present), 0);
        ASSERT_EQ(VX_stream_execute(u), 0) << u->error.err_msg1 << " " << u->error.err_msg2;
        VX_stream_free(u);
    }
    EXPECT_EQ(number("SELECT image FROM zyltest.x23_road WHERE id = 1"), first_raster);
    EXPECT_EQ(number("SELECT count(*) FROM " + raster_table("bnd", column_id_) +
                     " WHERE rasterband_id IN (" + old_bands + ")"),
              0);
    EXPECT_EQ(number("SELECT count(*) FROM " + raster_table("blk", column_id_) +
                     " WHERE rasterband_id IN (" + old_bands + ")"),
              0);
    expect_row_raster(1, first_raster, replacement, 8, 1);
    expect_row_raster(2, second_raster, second, 8, 1);

    /* a row delete takes its raster, bands and tiles along */
    {
        VX_STREAM d = nullptr;
        ASSERT_EQ(VX_stream_create(c_.c, &d), 0);
        ASSERT_EQ(VX_stream_delete_row(d, kTable, 2), 0) << d->error.err_msg1;
        VX_stream_free(d);
    }
    EXPECT_EQ(raster_rows(second_raster), "0,0,0");
    EXPECT_NE(raster_rows(first_raster), "0,0,0");
    EXPECT_EQ(text("SELECT string_agg(id::text, ',') FROM zyltest.x23_road"), "1");

    /* the raster column deleted: tables, definition and flag 0x40 go, the table stays */
    ASSERT_EQ(raster_column_delete(c_.c, kTable, "IMAGE"), 0) << c_.c->error.err_msg1;
    EXPECT_EQ(relations_like("zyl\\_%\\_" + std::to_string(column_id_)), 0);
    EXPECT_EQ(number("SELECT count(*) FROM " + admin_table(kSchema, "raster_columns") +
                     " WHERE rastercolumn_id = " + std::to_string(column_id_)),
              0);
    EXPECT_EQ(registration_flags() & 0x40, 0);
    EXPECT_EQ(text("SELECT coalesce(image::text, '-') FROM zyltest.x23_road WHERE id = 1"), "-");
    EXPECT_EQ(number("SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal AND tgrelid = "
                     "'zyltest.x23_road'::regclass"),
              0);

    /* and the table deleted */
    ASSERT_EQ(VX_table_delete(c_.c, kTable), 0) << c_.c->error.err_msg1;
    EXPECT_EQ(relations_like("x23\\_road"), 0);
    EXPECT_EQ(relations_like("zyl\\_%\\_" + std::to_string(column_id_)), 0);
}

TEST_P(RasterRoadE2e, RastersFollowTheirRowsThroughTransactionsWhereClausesAndTheTable)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());

    /* a row inserted in a transaction that is rolled back leaves no raster behind */
    ASSERT_EQ(VX_connection_start_transaction(c_.c), 0) << c_.c->error.err_msg1;
    Image dropped{4, 20, 10, 3};
    EXPECT_GT(insert_row(5, "dropped", &dropped, 8, 0), 0);
    ASSERT_EQ(VX_connection_rollback_transaction(c_.c), 0) << c_.c->error.err_msg1;
    EXPECT_EQ(number("SELECT count(*) FROM zyltest.x23_road"), 0);
    EXPECT_EQ(all_raster_rows(), "0,0,0");

    /* rows kept by a commit */
    ASSERT_EQ(VX_connection_start_transaction(c_.c), 0) << c_.c->error.err_msg1;
    Image one{5, 20, 10, 3}, two{6, 13, 9, 2};
    const int32_t one_raster = insert_row(1, "one", &one, 8, 1);
    const int32_t two_raster = insert_row(2, "two", &two, 4, 0);
    ASSERT_EQ(VX_connection_commit_transaction(c_.c), 0) << c_.c->error.err_msg1;
    expect_row_raster(1, one_raster, one, 8, 1);
    expect_row_raster(2, two_raster, two, 4, 0);

    /* an update by where clause gives row 2's raster new pixels of the same size */
    Image repainted{7, 13, 9, 4};
    {
        VX_STREAM u = nullptr;
        ASSERT_EQ(VX_stream_create(c_.c, &u), 0);
        const char* image_column[] = {"IMAGE"};
        ASSERT_EQ(VX_stream_update_table(u, kTable, 1, image_column, "ID = 2"), 0)
            << u->error.err_msg1;
        VX_RASTERATTR update = raster_value(&repainted, 4, 0);
        int16_t present = 2;
        ASSERT_EQ(VX_stream_bind_input_column(u, 1, &update, &present), 0);
        ASSERT_EQ(VX_stream_execute(u), 0) << u->error.err_msg1 << " " << u->error.err_msg2;
        VX_stream_free(u);
    }
    expect_row_raster(2, two_raster, repainted, 4, 0);
    expect_row_raster(1, one_raster, one, 8, 1);

    /* a delete by where clause takes row 2's raster along */
    {
        VX_STREAM d = nullptr;
        ASSERT_EQ(VX_stream_create(c_.c, &d), 0);
        ASSERT_EQ(VX_stream_delete_from_table(d, kTable, "NAME = 'two'"), 0) << d->error.err_msg1;
        VX_stream_free(d);
    }
    EXPECT_EQ(raster_rows(two_raster), "0,0,0");
    EXPECT_NE(raster_rows(one_raster), "0,0,0");

    /* emptying the table empties the raster tables; rows with rasters are written again */
    ASSERT_EQ(VX_table_truncate(c_.c, kTable), 0) << c_.c->error.err_msg1;
    EXPECT_EQ(number("SELECT count(*) FROM zyltest.x23_road"), 0);
    EXPECT_EQ(all_raster_rows(), "0,0,0");
    Image again{8, 11, 6, 6};
    const int32_t again_raster = insert_row(3, "again", &again, 4, 0);
    ASSERT_GT(again_raster, 0);
    expect_row_raster(3, again_raster, again, 4, 0);

    /* deleting the table with its raster column on takes the raster column along */
    ASSERT_EQ(VX_table_delete(c_.c, kTable), 0) << c_.c->error.err_msg1;
    EXPECT_EQ(relations_like("x23\\_road"), 0);
    EXPECT_EQ(relations_like("zyl\\_%\\_" + std::to_string(column_id_)), 0);
    EXPECT_EQ(number("SELECT count(*) FROM " + admin_table(kSchema, "raster_columns") +
                     " WHERE rastercolumn_id = " + std::to_string(column_id_)),
              0);
    EXPECT_EQ(number("SELECT count(*) FROM " + admin_table(kSchema, "table_registry") +
                     " WHERE upper(table_name) = '" + kTable + "'"),
              0);
}

/* A raster column emptied keeps taking rasters; one deleted and made again on the table gets
   new tables that take rasters too. */
TEST_P(RasterRoadE2e, ARasterColumnEmptiedOrMadeAgainTakesNewRasters)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    Image first{1, 20, 12, 5};
    ASSERT_GT(insert_row(1, "first", &first, 8, 1), 0);

    ASSERT_EQ(raster_column_delete(c_.c, kTable, "IMAGE", 0), 0) << c_.c->error.err_msg1;
    EXPECT_EQ(all_raster_rows(), "0,0,0");
    EXPECT_EQ(text("SELECT coalesce(image::text, '-') FROM zyltest.x23_road WHERE id = 1"), "-");
    EXPECT_EQ(relations_like("zyl\\_%\\_" + std::to_string(column_id_)), 4);
    EXPECT_NE(registration_flags() & 0x40, 0);
    Image second{2, 17, 9, 2};
    const int32_t second_raster = insert_row(2, "second", &second, 8, 1);
    ASSERT_GT(second_raster, 0);
    expect_row_raster(2, second_raster, second, 8, 1);

    const int32_t old_id = column_id_;
    ASSERT_EQ(raster_column_delete(c_.c, kTable, "IMAGE"), 0) << c_.c->error.err_msg1;
    EXPECT_EQ(relations_like("zyl\\_%\\_" + std::to_string(old_id)), 0);
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    EXPECT_NE(column_id_, old_id);
    EXPECT_EQ(relations_like("zyl\\_%\\_" + std::to_string(column_id_)), 4);
    EXPECT_NE(registration_flags() & 0x40, 0);
    Image third{3, 19, 11, 3};
    const int32_t third_raster = insert_row(3, "third", &third, 4, 2);
    ASSERT_GT(third_raster, 0);
    expect_row_raster(3, third_raster, third, 4, 2);

    ASSERT_EQ(VX_table_delete(c_.c, kTable), 0) << c_.c->error.err_msg1;
    EXPECT_EQ(relations_like("zyl\\_%\\_" + std::to_string(column_id_)), 0);
    /* the table took its triggers along; their functions go with the raster column */
    EXPECT_EQ(number("SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                     "p.pronamespace WHERE n.nspname = 'zyltest' AND p.proname LIKE "
                     "'%raster\\_layer\\_" + std::to_string(column_id_) + "'"),
              0);
}

/* Another user granted the table reads its rasters and deletes rows with them; rasters are
   loaded only by the raster column's owner (or an administrator), so that user's row with
   pixels is refused whole, while rows without a raster go in. */
TEST_P(RasterRoadE2e, AnotherUserGrantedTheTableReadsAndDeletesItsRasters)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    Image owners{1, 21, 13, 4}, kept{2, 9, 9, 9};
    const int32_t owners_raster = insert_row(1, "owners", &owners, 8, 1);
    const int32_t kept_raster = insert_row(2, "kept", &kept, 4, 0);
    ASSERT_GT(owners_raster, 0);
    ASSERT_GT(kept_raster, 0);
    ASSERT_EQ(VX_table_grant_access(c_.c, kTable, VX_ALL_PRIVILEGES, 0, kSecondUser), 0)
        << c_.c->error.err_msg1;

    cltest::Connection other;
    ASSERT_EQ(roads_->open(GetParam(), &other.c, kSecondUser, kSecondPassword), 0);
    user_ = other.c;
    table_ = std::string("ZYLTEST.") + kTable;
    expect_row_raster(1, owners_raster, owners, 8, 1);

    const std::string before = all_raster_rows();
    {
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(user(), &s), 0);
        const char* columns[] = {"ID", "NAME", "IMAGE"};
        ASSERT_EQ(VX_stream_insert_table(s, table_.c_str(), 3, columns), 0) << s->error.err_msg1;
        Image theirs{3, 15, 18, 3};
        VX_RASTERATTR raster = raster_value(&theirs, 4, 1);
        int32_t id = 3;
        char name[17] = "theirs";
        int16_t present = 2, none = 1;
        ASSERT_EQ(VX_stream_bind_input_column(s, 1, &id, &present), 0);
        ASSERT_EQ(VX_stream_bind_input_column(s, 2, name, &present), 0);
        ASSERT_EQ(VX_stream_bind_input_column(s, 3, &raster, &present), 0);
        EXPECT_EQ(VX_stream_execute(s), VX_NO_PERMISSIONS);
        /* the stream stays in step: a row without a raster goes in */
        id = 4;
        ASSERT_EQ(VX_stream_bind_input_column(s, 3, &raster, &none), 0);
        EXPECT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        VX_stream_free(s);
    }
    EXPECT_EQ(text("SELECT string_agg(id || ':' || coalesce(image::text, '-'), ',' ORDER BY id) "
                   "FROM zyltest.x23_road"),
              "1:" + std::to_string(owners_raster) + ",2:" + std::to_string(kept_raster) +
                  ",4:-");
    EXPECT_EQ(all_raster_rows(), before);

    {
        VX_STREAM d = nullptr;
        ASSERT_EQ(VX_stream_create(user(), &d), 0);
        ASSERT_EQ(VX_stream_delete_from_table(d, table_.c_str(), "ID = 1"), 0)
            << d->error.err_msg1;
        VX_stream_free(d);
    }
    EXPECT_EQ(raster_rows(owners_raster), "0,0,0");
    user_ = nullptr;
    table_ = kTable;
    expect_row_raster(2, kept_raster, kept, 4, 0);
}

/* Images of every shape against their tiles, each in a row of its own, read back as sent. */
TEST_P(RasterRoadE2e, ImagesOfEveryShapeReadBackAsSent)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    struct Case {
        const char* what;
        int32_t width, height, per_call;
        Tiling tile;
        int32_t levels;
        int32_t bands = 1;
        int32_t compression = 0;
    } cases[] = {
        {"whole tiles only", 32, 16, 16, 8, 2},
        {"smaller than one tile", 5, 3, 1, 16, 1},
        {"tiles wider than high", 50, 20, 7, {16, 4}, 2},
        {"tiles higher than wide", 21, 40, 40, {4, 16}, 1},
        {"a single scan line", 40, 1, 1, 8, 0},
        {"a single column", 1, 30, 4, 8, 0},
        {"three bands", 30, 20, 6, 8, 1, 3},
        {"two bands, one scan line a call", 9, 17, 1, {4, 8}, 2, 2},
        {"tiles deflated, pyramid too", 300, 200, 20, 64, 2, 1, 1},
    };
    int32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image{id, c.width, c.height, c.per_call, c.bands};
        VX_RASTERATTR raster = raster_value(&image, c.tile, c.levels);
        raster.compression_type = c.compression;
        const int32_t raster_id = insert_raster_row(id, "shape", &raster);
        ASSERT_GT(raster_id, 0);
        expect_row_raster(id, raster_id, image, c.tile, c.levels);
        ++id;
    }
}

/* Loads into the raster column at once, and after a band was left unattached (raster 0, as a
   band made on its own stays until it joins a raster): each load makes its own bands, and
   every row reads back as sent. */
TEST_P(RasterRoadE2e, LoadsAtOnceOrBesideAnUnattachedBandEachMakeTheirBands)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    run_sql("INSERT INTO " + raster_table("bnd", column_id_) +
            " (rasterband_id, sequence_nbr, raster_id, band_flags, band_width, band_height, "
            "band_types, block_width, block_height, block_origin_x, block_origin_y, eminx, eminy, "
            "emaxx, emaxy, cdate, mdate) VALUES (900000, 1, 0, 0, 8, 8, " +
            std::to_string(64 << 16) + ", 8, 8, 0, 7, 0, 0, 7, 7, 0, 0)");
    Image beside{1, 40, 30, 5};
    const int32_t beside_raster = insert_row(1, "beside", &beside, 16, 1);
    ASSERT_GT(beside_raster, 0);
    expect_row_raster(1, beside_raster, beside, 16, 1);

    constexpr int kLoads = 4;
    cltest::Connection connections[kLoads];
    for (cltest::Connection& c : connections)
        ASSERT_EQ(roads_->open(GetParam(), &c.c), 0);
    std::vector<Image> images;
    for (int i = 0; i < kLoads; ++i)
        images.push_back(Image{10 + i, 300, 200, 20});
    int32_t rasters[kLoads] = {};
    std::vector<std::thread> loads;
    for (int i = 0; i < kLoads; ++i)
        loads.emplace_back([&, i] {
            rasters[i] = insert_row(10 + i, "at once", &images[static_cast<size_t>(i)], 32, 1,
                                    connections[i].c);
        });
    for (std::thread& t : loads)
        t.join();
    for (int i = 0; i < kLoads; ++i) {
        SCOPED_TRACE("load " + std::to_string(i));
        ASSERT_GT(rasters[i], 0);
        expect_row_raster(10 + i, rasters[i], images[static_cast<size_t>(i)], 32, 1);
    }
}

/* The level-0 tiles of row `id`'s raster by (row, column); a position without a stored tile
   holds no bytes. */
std::map<std::pair<int32_t, int32_t>, std::vector<unsigned char>> level0_tiles(VX_STREAM q)
{
    std::map<std::pair<int32_t, int32_t>, std::vector<unsigned char>> tiles;
    EXPECT_EQ(stream_query_raster_tile(q, nullptr), 0) << q->error.err_msg1;
    for (int guard = 0; guard < 1 << 20; ++guard) {
        RASTER_TILE t{};
        const int32_t rc = stream_fetch_raster_tile(q, &t);
        if (rc != 0) {
            EXPECT_EQ(rc, VX_STREAM_FINISHED);
            break;
        }
        tiles[{t.row_nbr, t.col_nbr}].assign(t.pixels, t.pixels + t.data_length);
    }
    return tiles;
}

/* A mosaic widens the row's raster by an image placed right of it with a gap, and merges an
   image that overlaps it; the pyramid follows. */
TEST_P(RasterRoadE2e, MosaicsWidenAndMergeIntoTheRowsRaster)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    Image base{1, 8, 4, 2}; // (0, 0) - (7, 3): tile columns 0 and 1 of 4 x 4
    const int32_t raster_id = insert_row(1, "mosaic", &base, 4, 1);
    ASSERT_GT(raster_id, 0);

    const auto mosaic = [&](Image* image, VX_ENVELOPE extent) {
        VX_STREAM u = nullptr;
        ASSERT_EQ(VX_stream_create(c_.c, &u), 0);
        int32_t row_id = 1;
        const char* image_column[] = {"IMAGE"};
        ASSERT_EQ(VX_stream_update_row(u, kTable, &row_id, 1, image_column), 0)
            << u->error.err_msg1;
        VX_RASTERATTR patch = raster_value(image, 4, 1);
        patch.mosaic = 1;
        patch.extent = extent;
        int16_t present = 2;
        ASSERT_EQ(VX_stream_bind_input_column(u, 1, &patch, &present), 0);
        ASSERT_EQ(VX_stream_execute(u), 0) << u->error.err_msg1 << " " << u->error.err_msg2;
        VX_stream_free(u);
    };
    /* right of it past a gap of one tile: (12, 0) - (15, 3), tile column 3 */
    Image right{2, 4, 4, 4};
    ASSERT_NO_FATAL_FAILURE(mosaic(&right, VX_ENVELOPE{12.0, 0.0, 15.0, 3.0}));
    /* over the middle of the stored image: (2, 0) - (5, 3), across tile columns 0 and 1 */
    Image middle{3, 4, 4, 4};
    ASSERT_NO_FATAL_FAILURE(mosaic(&middle, VX_ENVELOPE{2.0, 0.0, 5.0, 3.0}));

    EXPECT_EQ(text("SELECT band_width || 'x' || band_height FROM " +
                   raster_table("bnd", column_id_) + " WHERE raster_id = " +
                   std::to_string(raster_id)),
              "16x4");
    /* the band keeps a block mask (type 1): the gap makes it less than full */
    EXPECT_EQ(number("SELECT count(*) FROM " + raster_table("aux", column_id_) + " JOIN " +
                     raster_table("bnd", column_id_) +
                     " USING (rasterband_id) WHERE type = 1 AND raster_id = " +
                     std::to_string(raster_id)),
              1);
    VX_STREAM q = fetched(1);
    const auto tiles = level0_tiles(q);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_TRUE(tiles.at({0, 2}).empty()) << "the gap holds no tile";
    for (int32_t col : {0, 1, 3}) {
        const std::vector<unsigned char>& t = tiles.at({0, col});
        ASSERT_GE(t.size(), 16u) << col;
        for (int32_t p = 0; p < 16; ++p) {
            const int32_t x = col * 4 + p % 4, y = p / 4;
            const unsigned char want = x >= 12  ? pixel(right.seed, x - 12, y)
                                       : x >= 2 && x <= 5 ? pixel(middle.seed, x - 2, y)
                                                         : pixel(base.seed, x, y);
            EXPECT_EQ(t[static_cast<size_t>(p)], want) << "pixel " << x << "," << y;
        }
    }
    /* level 1 over 8 x 2 pixels: two tiles, both stored */
    VX_RASCONSTRAINT k{};
    k.level_of_detail = 1;
    ASSERT_EQ(stream_query_raster_tile(q, &k), 0) << q->error.err_msg1;
    int32_t at_level = 0;
    for (;; ++at_level) {
        RASTER_TILE t{};
        const int32_t rc = stream_fetch_raster_tile(q, &t);
        if (rc == VX_STREAM_FINISHED)
            break;
        ASSERT_EQ(rc, 0);
        EXPECT_GT(t.data_length, 0) << "level 1 tile " << t.col_nbr;
    }
    EXPECT_EQ(at_level, 2);
    VX_stream_free(q);
}

/* Row 1's raster written by an update of the row: a mosaic of image at extent, or (image null)
   the pyramid rebuilt with `levels` levels. */
void update_row_raster(VX_CONNECTION c, Image* image, VX_ENVELOPE extent, int32_t levels)
{
    VX_STREAM u = nullptr;
    ASSERT_EQ(VX_stream_create(c, &u), 0);
    int32_t row_id = 1;
    const char* image_column[] = {"IMAGE"};
    ASSERT_EQ(VX_stream_update_row(u, kTable, &row_id, 1, image_column), 0) << u->error.err_msg1;
    VX_RASTERATTR r{};
    if (image != nullptr) {
        r = raster_value(image, 4, levels);
        r.mosaic = 1;
        r.extent = extent;
    } else {
        r.first_word = 1;
        r.update_switch = 1;
        r.rebuild_pyramids = 1;
        r.pyramid_levels = levels;
        r.interpolation = 1;
    }
    int16_t present = 2;
    ASSERT_EQ(VX_stream_bind_input_column(u, 1, &r, &present), 0);
    ASSERT_EQ(VX_stream_execute(u), 0) << u->error.err_msg1 << " " << u->error.err_msg2;
    VX_stream_free(u);
}

/* A band grown by two mosaics (right, then above: its tile grid and its levels' grids grow)
   and rebuilt with fewer levels, then deleted with its row: no tile of its id (nor of its
   saved pyramid's) stays at any level. */
TEST_P(RasterRoadE2e, BandGrownAndRebuiltLeavesNoTileWhenDeleted)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    Image base{1, 8, 8, 4}; // (0, 0) - (7, 7) in 4 x 4 tiles, levels 1 and 2
    const int32_t raster_id = insert_row(1, "grown", &base, 4, 2);
    ASSERT_GT(raster_id, 0);
    const std::string band_id =
        text("SELECT rasterband_id FROM " + raster_table("bnd", column_id_) +
             " WHERE raster_id = " + std::to_string(raster_id));
    ASSERT_FALSE(band_id.empty());
    const std::string tiles_of_band = "SELECT count(*) FROM " + raster_table("blk", column_id_) +
                                      " WHERE rasterband_id IN (" + band_id + ", -" + band_id + ")";
    const std::string levels_of_band = "SELECT string_agg(DISTINCT rrd_factor::text, ',') FROM " +
                                       raster_table("blk", column_id_) +
                                       " WHERE rasterband_id = " + band_id;
    Image right{2, 8, 8, 8};
    ASSERT_NO_FATAL_FAILURE(update_row_raster(c_.c, &right, VX_ENVELOPE{16.0, 0.0, 23.0, 7.0}, 2));
    Image above{3, 24, 8, 8};
    ASSERT_NO_FATAL_FAILURE(update_row_raster(c_.c, &above, VX_ENVELOPE{0.0, 8.0, 23.0, 15.0}, 2));
    EXPECT_EQ(text("SELECT band_width || 'x' || band_height FROM " +
                   raster_table("bnd", column_id_) + " WHERE rasterband_id = " + band_id),
              "24x16");
    EXPECT_EQ(text(levels_of_band), "0,1,2");
    const int grown = number(tiles_of_band);
    EXPECT_GT(grown, 6 + 2 + 1) << "the grown band's grids hold more tiles than the base's";

    ASSERT_NO_FATAL_FAILURE(update_row_raster(c_.c, nullptr, VX_ENVELOPE{}, 1));
    EXPECT_EQ(text(levels_of_band), "0,1") << "the rebuild dropped level 2";

    {
        VX_STREAM d = nullptr;
        ASSERT_EQ(VX_stream_create(c_.c, &d), 0);
        ASSERT_EQ(VX_stream_delete_from_table(d, kTable, "ID = 1"), 0) << d->error.err_msg1;
        VX_stream_free(d);
    }
    EXPECT_EQ(number(tiles_of_band), 0);
    EXPECT_EQ(raster_rows(raster_id), "0,0,0");
}

/* On both libraries: the second's raster column, rasters, bands and tiles take the same road. */
INSTANTIATE_TEST_SUITE_P(Connections, RasterRoadE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "port"})),
                         cltest::road_name);

/* ---- against PostGIS raster --------------------------------------------------------------- */

constexpr const char* kPostgis = "x23road_pgis";

std::string postgis_hex(const std::vector<unsigned char>& pixels, int32_t width, int32_t height,
                        double ulx, double uly)
{
    return zyltest::postgis_raster_hex(pixels.data(), width, width, height, ulx, uly);
}

/* ST_DumpValues text ("{{1,2},{NULL,4}}") as row-major values, NoData (NULL) as -1. */
std::vector<int> dumped_values(const std::string& text, int32_t* rows)
{
    std::vector<int> values;
    *rows = 0;
    for (size_t i = 0; i < text.size();) {
        const char ch = text[i];
        if (ch == '{' && i > 0) {
            ++*rows;
            ++i;
        } else if (ch == 'N') {
            values.push_back(-1);
            i += 4;
        } else if (ch >= '0' && ch <= '9') {
            size_t end = i;
            values.push_back(std::stoi(text.substr(i), &end));
            i += end;
        } else {
            ++i;
        }
    }
    return values;
}

class RasterPostgisE2e : public RasterRoadE2e {
  protected:
    /* The level's pixels of row 1's raster (level sizes halved, rounded up), assembled from
       its tiles; positions without a tile hold 0. */
    std::vector<unsigned char> level_image(int32_t level, int32_t width, int32_t height,
                                           int32_t tile)
    {
        std::vector<unsigned char> image(static_cast<size_t>(width) * height, 0);
        VX_STREAM q = fetched(1);
        VX_RASCONSTRAINT k{};
        k.level_of_detail = level;
        EXPECT_EQ(stream_query_raster_tile(q, level == 0 ? nullptr : &k), 0) << q->error.err_msg1;
        for (;;) {
            RASTER_TILE t{};
            const int32_t rc = stream_fetch_raster_tile(q, &t);
            if (rc != 0) {
                EXPECT_EQ(rc, VX_STREAM_FINISHED);
                break;
            }
            EXPECT_GE(t.data_length, tile * tile);
            for (int32_t p = 0; p < tile * tile && p < t.data_length; ++p) {
                const int32_t x = t.col_nbr * tile + p % tile, y = t.row_nbr * tile + p / tile;
                if (x < width && y < height)
                    image[static_cast<size_t>(y) * width + x] = t.pixels[p];
            }
        }
        VX_stream_free(q);
        return image;
    }

    /* The image's tiles into the PostGIS table, one per row (edge tiles as wide and high as
       the image leaves them), with the GiST index on their hulls. */
    static void copy_to_postgis(const Image& image, int32_t tile)
    {
        std::string rows;
        for (int32_t r = 0; r * tile < image.height; ++r) {
            for (int32_t c = 0; c * tile < image.width; ++c) {
                const int32_t w = std::min(tile, image.width - c * tile);
                const int32_t h = std::min(tile, image.height - r * tile);
                std::vector<unsigned char> pixels;
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        pixels.push_back(image_pixel(image, c * tile + x, r * tile + y));
                rows += "('" + postgis_hex(pixels, w, h, c * tile, -r * tile) + "'::raster),";
            }
        }
        rows.pop_back();
        run_sql(std::string("INSERT INTO ") + kPostgis + ".tiles (rast) VALUES " + rows +
                "; CREATE INDEX ON " + kPostgis + ".tiles USING gist (ST_ConvexHull(rast))");
    }

    static void reset_postgis()
    {
        /* the raster type comes with the private cluster (scripts/pgtest) */
        run_sql(std::string("DROP SCHEMA IF EXISTS ") +
                kPostgis + " CASCADE; CREATE SCHEMA " + kPostgis + "; CREATE TABLE " + kPostgis +
                ".tiles (rid serial PRIMARY KEY, rast raster)");
    }
};

/* Each nearest-neighbour level of a 512 x 512 image without NoData equals ST_Rescale of the
   level below it to twice its pixel size with 'NearestNeighbor'. */
TEST_P(RasterPostgisE2e, PyramidLevelsEqualNearestNeighbourRescale)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    ASSERT_NO_FATAL_FAILURE(reset_postgis());
    Image image{9, 512, 512, 64};
    image.no_zero = true;
    ASSERT_GT(insert_row(1, "levels", &image, 64, 3), 0);
    int32_t size = 512;
    std::vector<unsigned char> below = level_image(0, size, size, 64);
    for (int32_t level = 1; level <= 3; ++level, size /= 2) {
        SCOPED_TRACE("level " + std::to_string(level));
        run_sql(std::string("TRUNCATE ") + kPostgis + ".tiles; INSERT INTO " + kPostgis +
                ".tiles (rast) VALUES ('" + postgis_hex(below, size, size, 1000, 1000) + "'::raster)");
        int32_t rows = 0;
        const std::vector<int> want = dumped_values(
            text(std::string("SELECT ST_DumpValues(ST_Rescale(rast, 2, -2, 'NearestNeighbor'), 1) "
                             "FROM ") + kPostgis + ".tiles"),
            &rows);
        ASSERT_EQ(rows, size / 2);
        const std::vector<unsigned char> ours = level_image(level, size / 2, size / 2, 64);
        ASSERT_EQ(want.size(), ours.size());
        int32_t differing = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            differing += want[i] != ours[i];
        EXPECT_EQ(differing, 0);
        below = ours;
    }
}

/* A window assembled from the level-0 tiles equals, pixel for pixel and NoData for NoData,
   ST_Clip(ST_Union(rast), window) over the PostGIS tiles (one per row, the same pixels, a
   GiST index on their hulls) whose ST_ConvexHull meets the window. */
TEST_P(RasterPostgisE2e, WindowEqualsClipOfTheUnionOfTheTilesItMeets)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    ASSERT_NO_FATAL_FAILURE(reset_postgis());
    const int32_t width = 600, height = 500, tile = 64; /* partial last tile column and row */
    Image image{4, width, height, 50};
    image.no_zero = true;
    ASSERT_GT(insert_row(1, "window", &image, tile, 0), 0);
    ASSERT_NO_FATAL_FAILURE(copy_to_postgis(image, tile));
    const std::vector<unsigned char> ours = level_image(0, width, height, tile);
    const int32_t x0 = 100, y0 = 70, w = 420, h = 410; /* over the partial column and row */
    const std::string window = "ST_MakeEnvelope(" + std::to_string(x0) + ", " +
                               std::to_string(-(y0 + h)) + ", " + std::to_string(x0 + w) + ", " +
                               std::to_string(-y0) + ")";
    int32_t rows = 0;
    const std::vector<int> want = dumped_values(
        text("SELECT ST_DumpValues(ST_Clip(ST_Union(rast), " + window + "), 1) FROM " +
             kPostgis + ".tiles WHERE ST_Intersects(ST_ConvexHull(rast), " + window + ")"),
        &rows);
    ASSERT_EQ(rows, h);
    ASSERT_EQ(want.size(), static_cast<size_t>(w) * h);
    int32_t differing = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const unsigned char p = ours[static_cast<size_t>(y0 + y) * width + x0 + x];
            differing += want[static_cast<size_t>(y) * w + x] != (p == 0 ? -1 : p);
        }
    EXPECT_EQ(differing, 0);
}

/* The band statistics: minimum, maximum, mean and count as ST_SummaryStatsAgg(rast, 1, true)
   gives them, its population standard deviation ours x sqrt((n - 1) / n), and the direct
   histogram the per-value sums of ST_ValueCount. */
TEST_P(RasterPostgisE2e, BandStatisticsEqualSummaryStatsAndValueCounts)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    ASSERT_NO_FATAL_FAILURE(reset_postgis());
    const int32_t tile = 64;
    Image image{11, 600, 500, 50}; /* partial last tile column and row */
    image.no_zero = true;
    const int32_t raster_id = insert_row(1, "stats", &image, tile, 0);
    ASSERT_GT(raster_id, 0);
    ASSERT_NO_FATAL_FAILURE(copy_to_postgis(image, tile));
    const int32_t band_id = number("SELECT rasterband_id FROM " + raster_table("bnd", column_id_) +
                                   " WHERE raster_id = " + std::to_string(raster_id));
    std::unique_ptr<VXS_rasterband_stats, void (*)(VXS_rasterband_stats*)> ours(
        cltest::band_statistics(c_.c, column_id_, band_id), VXS_rasterband_stats_free);
    ASSERT_NE(ours, nullptr) << c_.c->error.err_msg1;
    ASSERT_EQ(ours->count, 256);
    const std::string s = text(std::string("SELECT concat_ws(' ', (t).count, (t).mean, (t).stddev, "
                                           "(t).min, (t).max) FROM (SELECT ST_SummaryStatsAgg(rast, "
                                           "1, true) t FROM ") + kPostgis + ".tiles) a");
    double n = 0, mean = 0, stddev = 0, minimum = 0, maximum = 0;
    ASSERT_EQ(std::sscanf(s.c_str(), "%lf %lf %lf %lf %lf", &n, &mean, &stddev, &minimum, &maximum), 5)
        << s;
    ASSERT_EQ(n, 600.0 * 500.0);
    EXPECT_EQ(ours->minimum, minimum);
    EXPECT_EQ(ours->maximum, maximum);
    EXPECT_NEAR(ours->mean, mean, 1e-9 * mean);
    EXPECT_NEAR(ours->stddev * std::sqrt((n - 1) / n), stddev, 1e-9 * stddev);
    /* an 8-bit band's direct histogram: bin v counts the value v */
    std::map<int, double> counts;
    zyltest::PgConn pg(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(pg.get(), (std::string("SELECT (vc).value, sum((vc).count) FROM "
                                                      "(SELECT ST_ValueCount(rast, 1, true) vc FROM ") +
                                          kPostgis + ".tiles) a GROUP BY 1").c_str()));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg.get());
    for (int i = 0; i < PQntuples(r.get()); ++i)
        counts[std::atoi(PQgetvalue(r.get(), i, 0))] = std::atof(PQgetvalue(r.get(), i, 1));
    double histogram_total = 0;
    for (int32_t b = 0; b < ours->count; ++b) {
        const int value = b;
        const double want = counts.count(value) != 0 ? counts[value] : 0.0;
        EXPECT_EQ(ours->values[b], want) << "value " << value;
        histogram_total += ours->values[b];
    }
    EXPECT_EQ(histogram_total, n) << "every pixel in a bin";
}

/* The comparisons with PostGIS check the server's pyramid and statistics, which both libraries
   share: the first library's runs cover them. */
INSTANTIATE_TEST_SUITE_P(Connections, RasterPostgisE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kFirstLibrary,
                                                            {"direct", "port"})),
                         cltest::road_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RasterPostgisE2e);

/* ---- full-size data against PostGIS ----------------------------------------------------- */

/* The big band: 10,000 x 10,000 8-bit pixels in 128 x 128 tiles (its last tile column and row
   cover 16 pixels), smooth relief plus noise in 1 to 255 from a fixed seed, a NoData disc
   delivered as a mask (its pixels 0). The cut is its bottom-right corner of 2,048 x 2,048,
   disc included. The image: 3 bands of 16-bit pixels, 4,001 x 2,999 in 256 x 256 tiles. */
constexpr int32_t kBigSide = 10000, kBigTile = 128, kCutSide = 2048;
constexpr int32_t kCutOrigin = kBigSide - kCutSide;
constexpr int32_t kDiscX = 9000, kDiscY = 9100, kDiscRadius = 600;
constexpr int32_t kImageWidth = 4001, kImageHeight = 2999, kImageTile = 256, kImageBands = 3;

uint32_t seeded_noise(uint32_t x, uint32_t y, uint32_t salt)
{
    uint32_t h = x * 0x9E3779B1u ^ (y + salt * 0x632BE5ABu) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

bool in_disc(int32_t x, int32_t y)
{
    const int64_t dx = x - kDiscX, dy = y - kDiscY;
    return dx * dx + dy * dy <= int64_t{kDiscRadius} * kDiscRadius;
}

/* Pixel (x, y) of the big band; 0 in the disc. */
uint16_t big_pixel(int32_t x, int32_t y)
{
    static const std::pair<std::vector<double>, std::vector<double>> waves = [] {
        std::vector<double> sx(kBigSide), cy(kBigSide);
        for (int32_t i = 0; i < kBigSide; ++i) {
            sx[static_cast<size_t>(i)] = std::sin(i / 211.0);
            cy[static_cast<size_t>(i)] = std::cos(i / 173.0);
        }
        return std::make_pair(sx, cy);
    }();
    if (in_disc(x, y))
        return 0;
    const double relief = 128 + 90 * waves.first[static_cast<size_t>(x)] *
                                    waves.second[static_cast<size_t>(y)];
    const int noise = static_cast<int>(seeded_noise(x, y, 7) % 25) - 12;
    return static_cast<uint16_t>(std::clamp(static_cast<int>(relief) + noise, 1, 255));
}

/* Pixel (x, y) of band b of the 16-bit image: a ramp plus noise in 1 to 65,535. */
uint16_t image16_pixel(int32_t x, int32_t y, int32_t b)
{
    const uint32_t ramp = static_cast<uint32_t>(x) * 11 + static_cast<uint32_t>(y) * 13 +
                          static_cast<uint32_t>(b) * 20011;
    return static_cast<uint16_t>(1 + (ramp + seeded_noise(x, y, 11 + b) % 4096) % 65535);
}

/* Scan lines of generated pixels (little-endian when 16-bit), one band after the other,
   `per_call` lines a call, with the mask of the pixels `valid` keeps when it is given. */
struct Generated {
    int32_t width, height, bands, pixel_bytes, per_call;
    std::function<uint16_t(int32_t x, int32_t y, int32_t band)> value;
    std::function<bool(int32_t x, int32_t y)> valid;
    int32_t band = 0, line = 0;
    std::vector<unsigned char> block, mask;
};

int32_t generated_lines(void* user, void** data, int32_t* length, void** mask,
                        int32_t* mask_length)
{
    auto* g = static_cast<Generated*>(user);
    g->block.clear();
    g->mask.clear();
    int32_t lines = 0;
    for (; lines < g->per_call && g->band < g->bands; ++lines) {
        for (int32_t x = 0; x < g->width; ++x) {
            const uint16_t v = g->value(x, g->line, g->band);
            g->block.push_back(static_cast<unsigned char>(v & 0xFF));
            if (g->pixel_bytes == 2)
                g->block.push_back(static_cast<unsigned char>(v >> 8));
        }
        if (g->valid) {
            g->mask.resize((static_cast<size_t>(lines + 1) * g->width + 7) / 8, 0);
            for (int32_t x = 0; x < g->width; ++x)
                if (g->valid(x, g->line)) {
                    const size_t bit = static_cast<size_t>(lines) * g->width + x;
                    g->mask[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
                }
        }
        if (++g->line == g->height) {
            g->line = 0;
            ++g->band;
        }
    }
    *data = g->block.data();
    *length = static_cast<int32_t>(g->block.size());
    *mask = g->mask.empty() ? nullptr : g->mask.data();
    *mask_length = static_cast<int32_t>(g->mask.size());
    return 0;
}

Generated big_band()
{
    return {kBigSide, kBigSide, 1, 1, kBigTile,
            [](int32_t x, int32_t y, int32_t) { return big_pixel(x, y); },
            [](int32_t x, int32_t y) { return !in_disc(x, y); }};
}

Generated the_cut()
{
    return {kCutSide, kCutSide, 1, 1, kBigTile,
            [](int32_t x, int32_t y, int32_t) { return big_pixel(kCutOrigin + x, kCutOrigin + y); },
            [](int32_t x, int32_t y) { return !in_disc(kCutOrigin + x, kCutOrigin + y); }};
}

Generated image16()
{
    return {kImageWidth, kImageHeight, kImageBands, 2, 64, image16_pixel, nullptr};
}

/* Pixels of a window, row-major; NoData as -1. */
struct Window {
    int32_t width = 0, height = 0;
    std::vector<int32_t> values;
};

/* The raster a query's single row and column returns, read as bytea in binary: 8- or 16-bit
   unsigned pixels, 0 (its NoData) as -1. */
Window postgis_window(const std::string& sql)
{
    Window w;
    zyltest::PgConn pg(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexecParams(pg.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg.get());
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
        return w;
    const auto* b = reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), 0, 0));
    const int length = PQgetlength(r.get(), 0, 0);
    constexpr int kHeader = 61; /* endianness, version, bands, six doubles, SRID, sizes */
    if (length < kHeader + 1 || b[0] != 1) {
        ADD_FAILURE() << "not a little-endian raster of one band";
        return w;
    }
    w.width = b[57] | b[58] << 8;
    w.height = b[59] | b[60] << 8;
    const int size = (b[kHeader] & 0x0F) == 6 ? 2 : 1;
    const unsigned char* p = b + kHeader + 1 + size;
    const size_t n = static_cast<size_t>(w.width) * w.height;
    if (p + n * size > b + length) {
        ADD_FAILURE() << "a raster shorter than its pixels";
        return w;
    }
    w.values.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const int v = size == 2 ? p[2 * i] | p[2 * i + 1] << 8 : p[i];
        w.values[i] = v == 0 ? -1 : v;
    }
    return w;
}

/* Pixels that differ between two windows of the same size (all of them when the sizes do). */
int64_t differing_pixels(const Window& a, const Window& b)
{
    if (a.width != b.width || a.height != b.height || a.values.size() != b.values.size())
        return std::max<int64_t>(static_cast<int64_t>(a.values.size()), 1);
    int64_t n = 0;
    for (size_t i = 0; i < a.values.size(); ++i)
        n += a.values[i] != b.values[i];
    return n;
}

/* The generated band's tiles COPYed into a new PostGIS table (one tile per row, upper-left
   corner (col x tile, -row x tile), the hex form of raster2pgsql) with the GiST index on
   their hulls. */
void copy_generated_to_postgis(const std::string& table, const Generated& g, int32_t band,
                               int32_t tile)
{
    run_sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
            " (rid serial PRIMARY KEY, rast raster)");
    zyltest::PgConn pg(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult started(PQexec(pg.get(), ("COPY " + table + " (rast) FROM STDIN").c_str()));
    ASSERT_EQ(PQresultStatus(started.get()), PGRES_COPY_IN) << PQerrorMessage(pg.get());
    std::vector<unsigned char> pixels;
    for (int32_t r = 0; r * tile < g.height; ++r)
        for (int32_t c = 0; c * tile < g.width; ++c) {
            const int32_t w = std::min(tile, g.width - c * tile);
            const int32_t h = std::min(tile, g.height - r * tile);
            pixels.clear();
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const uint16_t v = g.value(c * tile + x, r * tile + y, band);
                    pixels.push_back(static_cast<unsigned char>(v & 0xFF));
                    if (g.pixel_bytes == 2)
                        pixels.push_back(static_cast<unsigned char>(v >> 8));
                }
            const std::string line =
                zyltest::postgis_raster_hex(pixels.data(), w * g.pixel_bytes, w, h, c * tile,
                                            -r * tile, g.pixel_bytes) + "\n";
            ASSERT_EQ(PQputCopyData(pg.get(), line.data(), static_cast<int>(line.size())), 1);
        }
    ASSERT_EQ(PQputCopyEnd(pg.get(), nullptr), 1);
    zyltest::PgResult copied(PQgetResult(pg.get()));
    ASSERT_EQ(PQresultStatus(copied.get()), PGRES_COMMAND_OK) << PQerrorMessage(pg.get());
    while (PGresult* rest = PQgetResult(pg.get()))
        PQclear(rest);
    run_sql("CREATE INDEX ON " + table + " USING gist (ST_ConvexHull(rast)); ANALYZE " + table);
}

/* ST_MakeEnvelope of the pixel window (x0, y0) w x h, y down. */
std::string envelope(int32_t x0, int32_t y0, int32_t w, int32_t h)
{
    return "ST_MakeEnvelope(" + std::to_string(x0) + ", " + std::to_string(-(y0 + h)) + ", " +
           std::to_string(x0 + w) + ", " + std::to_string(-y0) + ")";
}

/* ST_Clip(ST_Union(rast), window) over the table's tiles whose hulls meet the window. */
Window postgis_clip(const std::string& table, int32_t x0, int32_t y0, int32_t w, int32_t h)
{
    const std::string window = envelope(x0, y0, w, h);
    return postgis_window("SELECT ST_Clip(ST_Union(rast), " + window + ")::bytea FROM " + table +
                          " WHERE ST_Intersects(ST_ConvexHull(rast), " + window + ")");
}

/* The population statistics ST_SummaryStatsAgg(rast, 1, true) gives: count, mean, stddev,
   min, max. */
std::vector<double> postgis_summary(const std::string& table)
{
    const std::string s = text("SELECT concat_ws(' ', (t).count, (t).mean, (t).stddev, (t).min, "
                               "(t).max) FROM (SELECT ST_SummaryStatsAgg(rast, 1, true) t FROM " +
                               table + ") a");
    std::vector<double> v(5, 0.0);
    EXPECT_EQ(std::sscanf(s.c_str(), "%lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4]), 5)
        << s;
    return v;
}

/* Our band statistics equal PostGIS's: minimum, maximum, mean and count, its population
   deviation ours x sqrt((n - 1) / n) within 1e-9; for 8 bits the direct histogram equals the
   sums of ST_ValueCount. */
void expect_statistics_as_postgis(VX_CONNECTION c, int32_t column, int32_t band,
                                  const std::string& table, bool histogram)
{
    std::unique_ptr<VXS_rasterband_stats, void (*)(VXS_rasterband_stats*)> ours(
        cltest::band_statistics(c, column, band), VXS_rasterband_stats_free);
    ASSERT_NE(ours, nullptr) << c->error.err_msg1;
    const std::vector<double> p = postgis_summary(table);
    const double n = p[0];
    ASSERT_GT(n, 1);
    EXPECT_EQ(ours->minimum, p[3]);
    EXPECT_EQ(ours->maximum, p[4]);
    EXPECT_NEAR(ours->mean, p[1], 1e-9 * p[1]);
    EXPECT_NEAR(ours->stddev * std::sqrt((n - 1) / n), p[2], 1e-9 * p[2]);
    if (!histogram)
        return;
    double binned = 0;
    for (int32_t b = 0; b < ours->count; ++b)
        binned += ours->values[b];
    EXPECT_EQ(binned, n) << "the histogram counts every pixel with data, NoData none";
    std::map<int, double> counts;
    zyltest::PgConn pg(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult quiet(PQexec(pg.get(), "SET client_min_messages = warning"));
    zyltest::PgResult r(PQexec(pg.get(), ("SELECT (vc).value, sum((vc).count) FROM (SELECT "
                                          "ST_ValueCount(rast, 1, true) vc FROM " + table +
                                          ") a GROUP BY 1").c_str()));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg.get());
    for (int i = 0; i < PQntuples(r.get()); ++i)
        counts[std::atoi(PQgetvalue(r.get(), i, 0))] = std::atof(PQgetvalue(r.get(), i, 1));
    ASSERT_EQ(ours->count, 256);
    int32_t differing = 0;
    for (int32_t b = 0; b < 256; ++b)
        differing += ours->values[b] != (counts.count(b) != 0 ? counts[b] : 0.0);
    EXPECT_EQ(differing, 0) << "bins that differ from ST_ValueCount";
}

class RasterFullSizeE2e : public RasterPostgisE2e {
  protected:
    static void SetUpTestSuite()
    {
        RasterRoadE2e::SetUpTestSuite();
        xdr_ = new Zylport(std::string(kInstance) + "_xdr", kSchema, std::vector<std::string>{"-x"});
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kPostgis + " CASCADE; CREATE SCHEMA " +
                kPostgis);
    }
    static void TearDownTestSuite()
    {
        delete xdr_;
        xdr_ = nullptr;
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kPostgis + " CASCADE");
        RasterRoadE2e::TearDownTestSuite();
    }
    /* direct, native (the zylport's) or xdr */
    void SetUp() override
    {
        if (GetParam() != "xdr") {
            ASSERT_NO_FATAL_FAILURE(RasterRoadE2e::SetUp());
            return wide_raster_buffer();
        }
        run_sql(kDropTables);
        run_sql("DELETE FROM " + admin_table(kSchema, "raster_columns") + "; DELETE FROM " +
                admin_table(kSchema, "table_registry"));
        ASSERT_EQ(cltest::open_connection(false, kSchema, xdr_->port(), zyltest::pg_settings().user,
                                          zyltest::pg_settings().password, &c_.c),
                  0);
        ASSERT_NO_FATAL_FAILURE(wide_raster_buffer());
    }
    /* raster buffers of 1 MiB: a 16-bit tile of 256 x 256 pixels is 128 KiB */
    void wide_raster_buffer()
    {
        VX_STREAM_SPEC spec{};
        ASSERT_EQ(VX_connection_get_stream_spec(c_.c, &spec), 0);
        spec.raster_buffer_size = 1 << 20;
        ASSERT_EQ(VX_connection_set_stream_spec(c_.c, &spec), 0);
    }

    /* Row id inserted with the generated image as its raster in tiles of `tile`. */
    int32_t insert_generated(int32_t id, Generated* g, int32_t tile, int32_t levels)
    {
        Image unused{0, g->width, g->height, g->per_call, g->bands};
        VX_RASTERATTR r = raster_value(&unused, tile, levels);
        r.pixel_type = (g->pixel_bytes * 8) << 3;
        r.data_callback = generated_lines;
        r.user_data = g;
        return insert_raster_row(id, "generated", &r);
    }

    /* The table, its raster column and row 1 holding the generated image: the band ids of
       its raster in band order (none on a failure). */
    std::vector<int32_t> row_of_generated(Generated* g, int32_t tile, int32_t levels)
    {
        create_table();
        create_raster_column();
        if (testing::Test::HasFatalFailure())
            return {};
        const int32_t raster_id = insert_generated(1, g, tile, levels);
        return raster_id > 0 ? band_ids(raster_id) : std::vector<int32_t>{};
    }

    /* The band ids of a raster in band order. */
    std::vector<int32_t> band_ids(int32_t raster_id)
    {
        std::vector<int32_t> ids;
        const std::string list = text("SELECT string_agg(rasterband_id::text, ',' ORDER BY "
                                      "rasterband_id) FROM " + raster_table("bnd", column_id_) +
                                      " WHERE raster_id = " + std::to_string(raster_id));
        for (size_t at = 0; at < list.size();) {
            size_t used = 0;
            ids.push_back(std::stoi(list.substr(at), &used));
            at += used + 1;
        }
        return ids;
    }

    /* Band `band_id` of row 1's raster at `level` over the pixel window (x0, y0) w x h,
       assembled from the tile query of the tiles it meets; pixels whose tile mask bit is
       clear (or that no tile holds) as -1. */
    Window assembled(int32_t band_id, int32_t level, int32_t x0, int32_t y0, int32_t w, int32_t h,
                     int32_t tile, int32_t pixel_bytes)
    {
        Window out{w, h, std::vector<int32_t>(static_cast<size_t>(w) * h, -1)};
        VX_STREAM q = fetched(1);
        VX_RASCONSTRAINT k{};
        k.level_of_detail = level;
        k.area_flag = 1;
        k.min_column = x0 / tile;
        k.min_row = y0 / tile;
        k.max_column = (x0 + w - 1) / tile;
        k.max_row = (y0 + h - 1) / tile;
        EXPECT_EQ(stream_query_raster_tile(q, &k), 0) << q->error.err_msg1;
        const int32_t cells = tile * tile;
        for (;;) {
            RASTER_TILE t{};
            const int32_t rc = stream_fetch_raster_tile(q, &t);
            if (rc != 0) {
                EXPECT_EQ(rc, VX_STREAM_FINISHED);
                break;
            }
            if (t.rasterband_id != band_id || t.data_length == 0)
                continue;
            const bool masked = t.data_length == cells * pixel_bytes + (cells + 7) / 8;
            EXPECT_TRUE(masked || t.data_length == cells * pixel_bytes) << t.data_length;
            for (int32_t p = 0; p < cells; ++p) {
                const int32_t x = t.col_nbr * tile + p % tile - x0, y = t.row_nbr * tile + p / tile - y0;
                if (x < 0 || y < 0 || x >= w || y >= h)
                    continue;
                const unsigned char* m = t.pixels + cells * pixel_bytes;
                if (masked && ((m[p / 8] >> (7 - p % 8)) & 1) == 0)
                    continue;
                const unsigned char* v = t.pixels + static_cast<size_t>(p) * pixel_bytes;
                out.values[static_cast<size_t>(y) * w + x] = pixel_bytes == 2 ? v[0] | v[1] << 8 : v[0];
            }
        }
        VX_stream_free(q);
        return out;
    }

    /* The generated band's window, NoData as -1. */
    static Window generated_window(const Generated& g, int32_t band, int32_t x0, int32_t y0,
                                   int32_t w, int32_t h)
    {
        Window out{w, h, std::vector<int32_t>(static_cast<size_t>(w) * h)};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                out.values[static_cast<size_t>(y) * w + x] =
                    g.valid && !g.valid(x0 + x, y0 + y) ? -1 : g.value(x0 + x, y0 + y, band);
        return out;
    }

    static inline Zylport* xdr_ = nullptr;
};

/* The 3-band 16-bit image of 4,001 x 2,999 pixels in 256 x 256 tiles (a partly covered last
   tile column and row) reads back as sent band by band, and its middle band's statistics are
   those of ST_SummaryStatsAgg over the same tiles in PostGIS. */
TEST_P(RasterFullSizeE2e, SixteenBitImageReadsBackAndCountsAsPostgis)
{
    Generated g = image16();
    const std::vector<int32_t> bands = row_of_generated(&g, kImageTile, 0);
    ASSERT_EQ(bands.size(), 3u);
    for (int32_t b = 0; b < kImageBands; ++b) {
        SCOPED_TRACE("band " + std::to_string(b));
        EXPECT_EQ(differing_pixels(assembled(bands[static_cast<size_t>(b)], 0, 0, 0, kImageWidth,
                                             kImageHeight, kImageTile, 2),
                                   generated_window(g, b, 0, 0, kImageWidth, kImageHeight)),
                  0);
    }
    const std::string table = std::string(kPostgis) + ".image16";
    static bool copied = false; /* the same PostGIS tiles serve every road */
    if (!copied) {
        ASSERT_NO_FATAL_FAILURE(copy_generated_to_postgis(table, g, 1, kImageTile));
        copied = true;
    }
    expect_statistics_as_postgis(c_.c, column_id_, bands[1], table, false);
}

/* The cut (2,048 x 2,048 with the NoData disc delivered as a mask, three nearest-neighbour
   levels) read back whole at level 0 equals ST_Clip(ST_Union(rast), window) over the PostGIS
   tiles whose hulls meet it, NoData for NoData; its level 3 equals ST_Rescale of the union
   thrice to twice the pixel size wherever that holds data (at the disc's edge our nearest
   neighbour takes the next valid pixel of its 2 x 2 block instead of NoData); its statistics
   leave the disc out as ST_SummaryStatsAgg does. */
TEST_P(RasterFullSizeE2e, CutWithNoDataDiscEqualsPostgisAtLevelsZeroAndThree)
{
    Generated g = the_cut();
    const std::vector<int32_t> bands = row_of_generated(&g, kBigTile, 3);
    ASSERT_EQ(bands.size(), 1u);
    const int32_t band = bands[0];
    const std::string table = std::string(kPostgis) + ".cut";
    static bool copied = false;
    if (!copied) {
        ASSERT_NO_FATAL_FAILURE(copy_generated_to_postgis(table, g, 0, kBigTile));
        copied = true;
    }
    const Window ours = assembled(band, 0, 0, 0, kCutSide, kCutSide, kBigTile, 1);
    EXPECT_EQ(differing_pixels(ours, generated_window(g, 0, 0, 0, kCutSide, kCutSide)), 0);
    EXPECT_EQ(differing_pixels(ours, postgis_clip(table, 0, 0, kCutSide, kCutSide)), 0);
    EXPECT_GT(std::count(ours.values.begin(), ours.values.end(), -1), 1000000) << "the disc";

    const Window level3 = assembled(band, 3, 0, 0, kCutSide / 8, kCutSide / 8, kBigTile, 1);
    const Window rescaled = postgis_window(
        "SELECT ST_Rescale(ST_Rescale(ST_Rescale(ST_Union(rast), 2, -2, 'NearestNeighbor'), 4, "
        "-4, 'NearestNeighbor'), 8, -8, 'NearestNeighbor')::bytea FROM " + table);
    /* where PostGIS's nearest pixel (2x + 1, 2y + 1) holds data ours is the same; at the edge
       of the disc ours takes the next valid pixel of the 2 x 2 block, PostGIS keeps NoData */
    ASSERT_EQ(level3.values.size(), rescaled.values.size());
    int64_t differing = 0, filled = 0, nodata = 0;
    for (size_t i = 0; i < level3.values.size(); ++i) {
        if (rescaled.values[i] != -1)
            differing += level3.values[i] != rescaled.values[i];
        else
            (level3.values[i] != -1 ? filled : nodata) += 1;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(nodata, 15000) << "the disc, 75 pixels across at level 3";
    EXPECT_LT(filled, 2 * 3.15 * kDiscRadius / 8) << "the disc's edge at most";
    expect_statistics_as_postgis(c_.c, column_id_, band, table, true);
}

/* Full size on the first library only: two minutes that CI does not spend twice. */
INSTANTIATE_TEST_SUITE_P(Connections, RasterFullSizeE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kFirstLibrary,
                                                            {"direct", "port", "xdr"})),
                         cltest::road_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RasterFullSizeE2e);

/* The big band, once, by direct connect (ctest runs it apart, as test_client_e2e_full_size):
   a 2,048 x 2,048 window over its partly covered last tile column and row and the NoData disc
   equals ST_Clip(ST_Union(rast), window) NoData for NoData, and its statistics and direct
   histogram equal ST_SummaryStatsAgg and the sums of ST_ValueCount. */
class RasterBigBandE2e : public RasterFullSizeE2e {};

TEST_P(RasterBigBandE2e, BigBandWindowAndStatisticsEqualPostgis)
{
    Generated g = big_band();
    const std::vector<int32_t> bands = row_of_generated(&g, kBigTile, 0);
    ASSERT_EQ(bands.size(), 1u);
    const int32_t band = bands[0];
    const std::string table = std::string(kPostgis) + ".big";
    ASSERT_NO_FATAL_FAILURE(copy_generated_to_postgis(table, g, 0, kBigTile));
    const Window ours = assembled(band, 0, kCutOrigin, kCutOrigin, kCutSide, kCutSide, kBigTile, 1);
    EXPECT_EQ(differing_pixels(ours, generated_window(g, 0, kCutOrigin, kCutOrigin, kCutSide, kCutSide)), 0);
    EXPECT_EQ(differing_pixels(ours, postgis_clip(table, kCutOrigin, kCutOrigin, kCutSide, kCutSide)), 0);
    expect_statistics_as_postgis(c_.c, column_id_, band, table, true);
}

INSTANTIATE_TEST_SUITE_P(Connections, RasterBigBandE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kFirstLibrary, {"direct"})),
                         cltest::road_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RasterBigBandE2e);

/* ---- a zylwork killed inside a raster step ------------------------------------------------ */

/* The raster column record by id (command 132); its reference is freed here. */
int32_t raster_column_record(VX_CONNECTION c, int32_t id, VX_RASCOLINFO* out)
{
    CHANLSYS* ch = c->channel;
    if (VXS_srvr_command(ch, 132) != 0 || CH_write_long(ch, id) != 0 || CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    const int32_t rc = clnt_read_code(ch);
    if (rc != 0)
        return rc;
    *out = VX_RASCOLINFO{};
    QmCoordRefCreate(&out->coordref);
    const int32_t read = CH_read_rastercolumn(ch, out) == 0 ? 0 : VX_NETWORK_IO_ERROR;
    QmCoordRefFree(out->coordref);
    out->coordref = nullptr;
    return read;
}

/* The raster column's load mode switched (command 129). */
int32_t raster_column_load_mode(VX_CONNECTION c, int32_t id, bool on)
{
    VX_RASCOLINFO r{};
    int32_t rc = raster_column_record(c, id, &r);
    if (rc != 0)
        return rc;
    r.rastercolumn_mask = on ? r.rastercolumn_mask | 0x100000 : r.rastercolumn_mask & ~0x100000;
    CHANLSYS* ch = c->channel;
    if (VXS_srvr_command(ch, 129) != 0 || CH_write_rastercolumn(ch, &r) != 0 || CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    return clnt_read_code(ch);
}

/* The steps of the road that must be whole, each run by a zylwork armed to kill itself at its
   point (ZYL_RASTER_STEP_KILL): afterwards every tile, band, raster and business row, the
   triggers and the block key are as before, and the tiles read back the same pixels. */
class RasterKillE2e : public RasterRoadE2e {
  protected:
    /* Tiles with a digest of their bytes, bands with their sizes and extents, their block
       masks and other objects, rasters, rows, triggers, the block key. */
    std::string state()
    {
        return text("SELECT md5(concat_ws('|', (SELECT string_agg(rasterband_id || ':' || "
                    "rrd_factor || ':' || row_nbr || ':' || col_nbr || ':' || md5(block_data), ' '"
                    " ORDER BY rasterband_id, rrd_factor, row_nbr, col_nbr) FROM " +
                    raster_table("blk", column_id_) + "), (SELECT string_agg(rasterband_id || ':' "
                    "|| raster_id || ':' || band_flags || ':' || band_width || ':' || band_height "
                    "|| ':' || concat_ws(',', eminx, eminy, emaxx, emaxy), ' ' ORDER BY "
                    "rasterband_id) FROM " + raster_table("bnd", column_id_) + "), (SELECT "
                    "string_agg(rasterband_id || ':' || type || ':' || md5(object), ' ' ORDER BY "
                    "rasterband_id, type) FROM " + raster_table("aux", column_id_) + "), (SELECT "
                    "string_agg(raster_id::text, ' ' ORDER BY raster_id) FROM " +
                    raster_table("ras", column_id_) + "), (SELECT string_agg(id || ':' || "
                    "coalesce(image::text, '-'), ' ' ORDER BY id) FROM zyltest.x23_road), (SELECT "
                    "string_agg(tgname::text || ':' || tgenabled::text, ' ' ORDER BY tgname) FROM "
                    "pg_trigger WHERE tgrelid = 'zyltest.x23_road'::regclass AND NOT tgisinternal), "
                    "(SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                    "c.relnamespace WHERE n.nspname = 'zyltest' AND c.relkind = 'i' AND "
                    "c.relname = '" + block_key(column_id_) + "')))");
    }

    /* Row 1's level-0 tiles, read through the road's own connection. */
    std::map<std::pair<int32_t, int32_t>, std::vector<unsigned char>> pixels()
    {
        VX_STREAM q = fetched(1);
        auto tiles = level0_tiles(q);
        VX_stream_free(q);
        return tiles;
    }

    /* step on a connection through the zylport restarted with its zylworks armed to kill
       themselves at the point; the zylport is restarted unarmed afterwards. */
    void run_killed(const char* point, const std::function<int32_t(VX_CONNECTION)>& step)
    {
        setenv("ZYL_RASTER_STEP_KILL", point, 1);
        roads_->restart_port();
        unsetenv("ZYL_RASTER_STEP_KILL");
        {
            cltest::Connection killed;
            ASSERT_EQ(roads_->open("port", &killed.c), 0);
            const pid_t server = killed.c->server_pid;
            ASSERT_GT(server, 0);
            EXPECT_NE(step(killed.c), 0) << point;
            EXPECT_TRUE(svrclient::wait_until([&] { return kill(server, 0) != 0; }))
                << "the zylwork of " << point << " still runs";
        }
        roads_->restart_port();
    }
};

TEST_P(RasterKillE2e, KilledInsideEachStepLeavesEverythingAsBefore)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    Image base{5, 128, 128, 16}; // 32 x 32 tiles of 4 x 4; level 1 holds 256 tiles
    ASSERT_GT(insert_row(1, "kill", &base, 4, 1), 0);
    Image other{6, 8, 8, 8};
    ASSERT_GT(insert_row(2, "other", &other, 4, 1), 0);
    const std::string before = state();
    const auto tiles = pixels();
    ASSERT_EQ(tiles.size(), 32u * 32u);

    struct Case {
        const char* point;
        std::function<int32_t(VX_CONNECTION)> step;
    } cases[] = {
        {"save_pyramid:201", // a rebuild saves the pyramid it replaces
         [](VX_CONNECTION c) {
             VX_STREAM u = nullptr;
             VX_stream_create(c, &u);
             int32_t row_id = 1;
             const char* image_column[] = {"IMAGE"};
             int32_t rc = VX_stream_update_row(u, kTable, &row_id, 1, image_column);
             VX_RASTERATTR r{};
             r.first_word = 1;
             r.update_switch = 1;
             r.rebuild_pyramids = 1;
             r.pyramid_levels = 1;
             r.interpolation = 1;
             int16_t present = 2;
             if (rc == 0)
                 rc = VX_stream_bind_input_column(u, 1, &r, &present);
             if (rc == 0)
                 rc = VX_stream_execute(u);
             VX_stream_free(u);
             return rc;
         }},
        {"truncate:1", // emptying the raster column
         [](VX_CONNECTION c) { return raster_column_delete(c, kTable, "IMAGE", 0); }},
        {"send_tiles:200", // a new row's load, between two sends of its buffer's tiles
         [this](VX_CONNECTION c) {
             Image image{7, 128, 128, 16};
             VX_RASTERATTR raster = raster_value(&image, 4, 0);
             VX_STREAM s = nullptr;
             VX_stream_create(c, &s);
             const char* columns[] = {"ID", "NAME", "IMAGE"};
             int32_t rc = VX_stream_insert_table(s, table_.c_str(), 3, columns);
             int32_t id = 3;
             char name[17] = "killed";
             int16_t present = 2;
             void* values[] = {&id, name, &raster};
             for (int16_t k = 0; rc == 0 && k < 3; ++k)
                 rc = VX_stream_bind_input_column(s, k + 1, values[k], &present);
             if (rc == 0)
                 rc = VX_stream_execute(s);
             VX_stream_free(s);
             return rc;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        ASSERT_NO_FATAL_FAILURE(run_killed(c.point, c.step));
        EXPECT_EQ(state(), before);
        EXPECT_TRUE(pixels() == tiles) << "the tiles read back differ";
    }
    /* leaving load mode, killed at the block key */
    ASSERT_EQ(raster_column_load_mode(c_.c, column_id_, true), 0) << c_.c->error.err_msg1;
    const std::string in_load_mode = state();
    ASSERT_NO_FATAL_FAILURE(run_killed("leave_load_mode:1", [this](VX_CONNECTION c) {
        return raster_column_load_mode(c, column_id_, false);
    }));
    EXPECT_EQ(state(), in_load_mode);
    ASSERT_EQ(raster_column_load_mode(c_.c, column_id_, false), 0) << c_.c->error.err_msg1;
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(pixels() == tiles) << "the tiles read back differ";
}

/* A mosaic over row 1's raster, half over its image and half past its right edge (the band
   widens, tiles are replaced and new ones made, a block mask is written), ended before its
   row is written: its zylwork killed there (SIGKILL), or its row refused by a CHECK on its
   name. Its tiles and its row write are one transaction, so every tile, band, block mask,
   raster, row and trigger is as before and the tiles read back the same pixels (the loader
   used to commit the tiles ahead of the row: a killed mosaic's pixels were read back). */
TEST_P(RasterKillE2e, AMosaicEndedBeforeItsRowWriteLeavesEverythingAsBefore)
{
    ASSERT_NO_FATAL_FAILURE(create_table());
    ASSERT_NO_FATAL_FAILURE(create_raster_column());
    Image base{5, 128, 128, 16}; // 32 x 32 tiles of 4 x 4, a pyramid level
    ASSERT_GT(insert_row(1, "kill", &base, 4, 1), 0);
    Image other{6, 8, 8, 8};
    ASSERT_GT(insert_row(2, "other", &other, 4, 1), 0);
    run_sql("ALTER TABLE zyltest.x23_road ADD CHECK (name IS DISTINCT FROM 'bad')");
    const std::string before = state();
    const auto tiles = pixels();
    ASSERT_EQ(tiles.size(), 32u * 32u);

    const auto mosaic = [](const char* name) {
        return [name](VX_CONNECTION c) {
            Image over{7, 64, 64, 16};
            VX_STREAM u = nullptr;
            VX_stream_create(c, &u);
            int32_t row_id = 1;
            const char* columns[] = {"NAME", "IMAGE"};
            int32_t rc = VX_stream_update_row(u, kTable, &row_id, 2, columns);
            VX_RASTERATTR r = raster_value(&over, 4, 1);
            r.mosaic = 1;
            r.extent = VX_ENVELOPE{96.0, 0.0, 159.0, 63.0};
            char text_name[17] = "";
            std::strncpy(text_name, name, 16);
            int16_t present = 2;
            if (rc == 0)
                rc = VX_stream_bind_input_column(u, 1, text_name, &present);
            if (rc == 0)
                rc = VX_stream_bind_input_column(u, 2, &r, &present);
            if (rc == 0)
                rc = VX_stream_execute(u);
            VX_stream_free(u);
            return rc;
        };
    };
    struct Case {
        const char* point; /* null: not killed, the row refused */
        const char* name;
    } cases[] = {{"row_write:1", "kill"}, {nullptr, "bad"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.point != nullptr) {
            ASSERT_NO_FATAL_FAILURE(run_killed(c.point, mosaic(c.name)));
        } else {
            cltest::Connection refused;
            ASSERT_EQ(roads_->open("port", &refused.c), 0);
            EXPECT_NE(mosaic(c.name)(refused.c), 0) << "the CHECK refuses the row";
        }
        EXPECT_EQ(state(), before);
        EXPECT_TRUE(pixels() == tiles) << "the tiles read back differ";
    }
    /* the same mosaic with a good name goes in whole */
    ASSERT_EQ(mosaic("good")(c_.c), 0) << c_.c->error.err_msg1;
    EXPECT_NE(state(), before);
    EXPECT_EQ(text("SELECT band_width || 'x' || band_height FROM " + raster_table("bnd", column_id_) +
                   " b JOIN zyltest.x23_road r ON r.image = b.raster_id WHERE r.id = 1"),
              "160x128");
}

/* The killed servers serve connections through the library's listener; the test's own
   connection, which sets up and reads back, is a direct one, untouched by the listener's
   restarts. */
INSTANTIATE_TEST_SUITE_P(Connections, RasterKillE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries, {"direct"})),
                         cltest::road_name);

}  // namespace
