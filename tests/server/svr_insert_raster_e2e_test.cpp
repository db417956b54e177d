/*
 * tests/server/svr_insert_raster_e2e_test.cpp
 *    Rows with rasters written through a direct-connect server in the raw protocol: the row,
 *    then the raster exchange (raster column id, attribute record, band list back, raster
 *    buffers), checked in the raster, band, auxiliary and block tables of raster column 9831
 *    of the table rl_img (id, name, image), registered with user row ids in ID; on both
 *    database libraries.
 *
 *    inserts: two 16-bit bands store every tile under its band, row, column and level 0, and
 *             the pyramid levels asked for; automatic levels; a client's error status ends
 *             the call with its code and leaves no raster; a row write that fails after the
 *             raster was stored leaves no raster, nor does a band that cannot join its
 *             raster; tiles of another raster's band, a raster
 *             column other than the stream's and records that make no tiles are refused;
 *             buffered rows read no tiles and name no raster, whatever an earlier row stored
 *    mosaic: on an insert, with another band count, pixel type or cell size, or on a row
 *            without a raster refused, nothing changed; an image right of the stored raster widens the bands to the union, its gap's
 *            blocks stay 0 in the stored block mask, the pyramid skips the empty blocks; an
 *            overlapping image takes its NoData pixels from the stored tiles, the replaced
 *            tiles go, and a union whose blocks all exist keeps no block mask
 *    updates: by where clause, the row's raster gets new bands and its old ones go
 *    rebuild: zero image size with the rebuild switch rebuilds the stored pyramid only, also
 *             on a connection whose raster buffers are smaller than the band's tiles
 *    undo: an update whose row write fails puts the previous bands and pyramid back; a failed
 *          mosaic puts the replaced tiles, the band definition and the pyramid back, and
 *          leaves no tile over a block its previous mask left out; a failed
 *          rebuild the saved pyramid and the band's levels
 */
#include "tests/server/svr_write_client.h"

#include <libpq-fe.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "common/pixel_io.h"
#include "common/raster_buf.h"
#include "tests/server/svr_raster_e2e_fixture.h"
#include "tests/support/levers.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

using namespace svrwrite;

constexpr const char* kSchema = "svrrl";
constexpr const char* kInstance = "svrrl_zyl";
constexpr int32_t kColumn = 9831;
constexpr int32_t kUshort = 128;
constexpr int32_t kUchar = 64;

std::string user_schema()
{
    return zyltest::pg_settings().user;
}

std::string query_value(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get()) << sql;
    return PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0) ? PQgetvalue(r.get(), 0, 0)
                                                                  : "-";
}

int count(const std::string& from_where)
{
    return std::stoi(query_value("SELECT count(*) FROM " + from_where));
}

std::string table(const char* kind)
{
    return raster_table(kind, kColumn);
}

int tiles(int32_t band, int32_t level)
{
    return count(table("blk") + " WHERE rasterband_id = " + std::to_string(band) +
                 " AND rrd_factor = " + std::to_string(level));
}

/* The stored bytes of a block row or auxiliary object. */
std::vector<unsigned char> stored_bytes(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexecParams(c.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                     1));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get());
    if (PQntuples(r.get()) == 0)
        return {};
    const auto* b = reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), 0, 0));
    return {b, b + PQgetlength(r.get(), 0, 0)};
}

/* An image to send: its size, blocks, pixels and extent (cells of 1 unit). */
struct Image {
    int32_t width = 64, height = 64, block = 32, bands = 1, pixel_type = kUchar;
    int32_t levels = 1, interpolation = 1;
    double minx = 0, maxy = 63;
    int32_t mosaic = 0;
    int32_t rebuild = 0;
    int32_t extent_width = 0; /* units across the extent; 0: one a pixel */

    VX_RASTERATTR attr() const
    {
        VX_RASTERATTR a{};
        a.first_word = 1;
        a.mosaic = mosaic;
        a.block_width = a.block_height = block;
        a.image_width = width;
        a.image_height = height;
        a.band_count = bands;
        a.pixel_type = pixel_type;
        a.pyramid_levels = levels;
        a.interpolation = interpolation;
        a.rebuild_pyramids = rebuild;
        a.extent = {minx, maxy - (height - 1),
                    minx + (extent_width > 0 ? extent_width - 1 : width - 1), maxy};
        return a;
    }
};

/* The pixel value that a band's tile (row, column) carries in every pixel. */
double pixel_of(int32_t sequence, int32_t row, int32_t column)
{
    return sequence * 50 + row * 10 + column; /* fits an 8-bit pixel */
}

/* What the server answered during a raster exchange. */
struct Exchange {
    int32_t first = -12345;           /* step 2's long */
    std::vector<VX_RASBANDINFO> bands;
    int32_t code = -12345;            /* the command's return code */
};

/* Options of one exchange. */
struct Send {
    int32_t rastercolumn_id = kColumn;
    int32_t client_status = 0;        /* sent in place of the tiles */
    int32_t foreign_band = 0;         /* tiles carry this band id instead */
    int32_t value_offset = 0;         /* added to every pixel */
    bool left_half_nodata = false;    /* tiles carry a mask: the left half of each row NoData */
    int32_t repeat_tile = -1;         /* the tile of this place (from 0) is sent twice */
};

class RasterLoadE2e : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        create_instance(kSchema, kInstance);
        const std::string s = user_schema() + ".";
        run_sql("DROP TABLE IF EXISTS " + s + "rl_img, " + table("ras") + ", " + table("bnd") +
                ", " + table("aux") + ", " + table("blk"));
        define_raster_column(kSchema, kColumn, "images", 83, "rl_img");
    }
    static void TearDownTestSuite()
    {
        run_sql("DROP TABLE IF EXISTS " + user_schema() + ".rl_img, " + table("ras") + ", " +
                table("bnd") + ", " + table("aux") + ", " + table("blk"));
        drop_raster_id_sequences(kColumn);
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }

    void SetUp() override
    {
        const std::string s = user_schema() + ".";
        run_sql("DROP TABLE IF EXISTS " + s + "rl_img, " + table("ras") + ", " + table("bnd") +
                ", " + table("aux") + ", " + table("blk"));
        run_sql("CREATE TABLE " + s +
                "rl_img (id integer PRIMARY KEY, name varchar(8) CHECK (name <> 'bad'), "
                "image integer)");
        run_sql("CREATE TABLE " + table("ras") +
                " (raster_id integer PRIMARY KEY, raster_flags integer, description "
                "varchar(65))");
        run_sql("CREATE TABLE " + table("bnd") +
                " (rasterband_id integer PRIMARY KEY, sequence_nbr integer NOT NULL, raster_id "
                "integer NOT NULL, name varchar(65), band_flags integer NOT NULL, band_width "
                "integer NOT NULL, band_height integer NOT NULL, band_types integer NOT NULL, "
                "block_width integer NOT NULL, block_height integer NOT NULL, block_origin_x "
                "double precision NOT NULL, block_origin_y double precision NOT NULL, eminx "
                "double precision NOT NULL, eminy double precision NOT NULL, emaxx double "
                "precision NOT NULL, emaxy double precision NOT NULL, cdate integer NOT NULL, "
                "mdate integer NOT NULL, UNIQUE (raster_id, sequence_nbr))");
        run_sql("CREATE TABLE " + table("aux") +
                " (rasterband_id integer NOT NULL, type integer NOT NULL, object bytea NOT "
                "NULL, PRIMARY KEY (rasterband_id, type))");
        /* one tile per key: a pyramid tile written twice fails the write */
        run_sql("CREATE TABLE " + table("blk") +
                " (rasterband_id integer NOT NULL, rrd_factor integer NOT NULL, row_nbr "
                "integer NOT NULL, col_nbr integer NOT NULL, block_data bytea NOT NULL, UNIQUE "
                "(rasterband_id, rrd_factor, row_nbr, col_nbr))");
        server_ = std::make_unique<Server>(direct_values(zyltest::pg_settings().password,
                                                         kSchema));
        ASSERT_TRUE(server_->ok());
        ch_ = server_->ch();
        int32_t sizes[4] = {};
        stream_ = create_stream(ch_, sizes);
        ASSERT_GT(stream_, 0);
        raster_buffer_size_ = sizes[3];
        ASSERT_GT(raster_buffer_size_, 0);
    }
    void TearDown() override { server_.reset(); }

    /* The reply of a set-up: code, [registration id,] column set, raster column id. */
    int32_t read_setup(bool registration, int32_t* rastercolumn_id)
    {
        int32_t code = -12345, reg = 0;
        if (CH_read_long(ch_, &code) != 0 || code != 0)
            return code;
        if (registration && CH_read_long(ch_, &reg) != 0)
            return -10;
        VX_COLUMN_DEF* defs = nullptr;
        int16_t n = 0;
        if (CH_read_column_def(ch_, &n, &defs) != 0)
            return -10;
        columns_.assign(defs, defs + n);
        std::free(defs);
        return CH_read_long(ch_, rastercolumn_id) == 0 ? 0 : -10;
    }
    int32_t insert_setup()
    {
        int32_t id = 0;
        if (CH_write_command(ch_, 59) != 0 || CH_write_long(ch_, stream_) != 0 ||
            write_names(ch_, "RL_IMG", {"ID", "NAME", "IMAGE"}) != 0)
            return -10;
        const int32_t rc = read_setup(true, &id);
        EXPECT_TRUE(rc != 0 || id == kColumn) << id;
        return rc;
    }
    int32_t update_row_setup()
    {
        CH_write_command(ch_, 65);
        CH_write_long(ch_, stream_);
        CH_write_string(ch_, "RL_IMG");
        CH_write_short(ch_, 2);
        CH_write_dynamic_string(ch_, "NAME");
        CH_write_dynamic_string(ch_, "IMAGE");
        if (CH_flush(ch_) != 0)
            return -10;
        int32_t id = 0;
        const int32_t rc = read_setup(false, &id);
        EXPECT_TRUE(rc != 0 || id == kColumn) << id;
        return rc;
    }

    int32_t update_table_setup(const std::string& where)
    {
        if (CH_write_command(ch_, 61) != 0 || CH_write_long(ch_, stream_) != 0 ||
            write_names(ch_, "RL_IMG", {"NAME", "IMAGE"}) != 0 ||
            CH_write_dynamic_string(ch_, where.c_str()) != 0 || CH_flush(ch_) != 0)
            return -10;
        int32_t id = 0;
        const int32_t rc = read_setup(false, &id);
        EXPECT_TRUE(rc != 0 || id == kColumn) << id;
        return rc;
    }

    /* The row (command 60 for an insert, 63 for an update by row id, 62 for an update by where
       clause) with a raster value. */
    int32_t send_row(int32_t command, int32_t id, const char* name)
    {
        Row row(columns_);
        int32_t row_id = id;
        char text[16];
        std::snprintf(text, sizeof text, "%s", name);
        value_ = VX_RASTERATTR{};
        value_.first_word = 1;
        if (command == 60) {
            row.indicators = {2, 2, 2};
            row.values = {&row_id, text, &value_};
        } else if (command == 62) {
            row.indicators = {2, 2};
            row.values = {text, &value_};
        } else {
            row.indicators = {2, 2, 2};
            row.values = {text, &value_, &row_id};
        }
        if (CH_write_command(ch_, command) != 0 || CH_write_long(ch_, stream_) != 0)
            return -10;
        STREAM_ROW r = row.stream_row();
        if (VXS_write_out_of_band_row(ch_, &r) != 0 || CH_flush(ch_) != 0)
            return -10;
        return 0;
    }

    /* The tiles of every band of the list for the image, through raster buffers. */
    int32_t send_tiles(const Image& image, const std::vector<VX_RASBANDINFO>& bands,
                       const Send& options, Exchange* out)
    {
        RASTER_BUFFER* rb = nullptr;
        if (RB_init(&rb, raster_buffer_size_) != 0)
            return -1;
        std::unique_ptr<RASTER_BUFFER, void (*)(RASTER_BUFFER*)> owned(
            rb, [](RASTER_BUFFER* b) { RB_free(&b); });
        if (options.client_status != 0) {
            RB_set_error(rb, options.client_status);
            RB_set_last(rb);
            return RB_send_buffer(rb, ch_);
        }
        const int32_t depth = image.pixel_type >> 3;
        const int32_t pixels = image.block * image.block;
        const size_t pixel_bytes = static_cast<size_t>(pixels * depth / 8);
        const size_t mask_bytes = static_cast<size_t>((pixels + 7) / 8);
        std::vector<unsigned char> data(pixel_bytes + (options.left_half_nodata ? mask_bytes : 0));
        for (int32_t i = 0; options.left_half_nodata && i < pixels; ++i)
            if (i % image.block >= image.block / 2)
                data[pixel_bytes + static_cast<size_t>(i / 8)] |=
                    static_cast<unsigned char>(0x80 >> (i % 8));
        const VXS_PIXEL_WRITER write =
            image.pixel_type == kUshort ? VXS_pixel_write_ushort : VXS_pixel_write_uchar;
        const VX_RASBANDINFO& first = bands.front();
        const int32_t c0 = static_cast<int32_t>((image.minx - first.block_origin_x) / image.block);
        const int32_t r0 = static_cast<int32_t>((first.block_origin_y - image.maxy) / image.block);
        const int32_t across = (image.width + image.block - 1) / image.block;
        const int32_t down = (image.height + image.block - 1) / image.block;
        /* 0, a code, or 1 when the server answered a full buffer with a failure */
        auto put = [&](VX_RASTILEINFO* tile) -> int32_t {
            int32_t rc = RB_put_tile(rb, tile, 1);
            if (rc != VXS_BUFFER_FULL)
                return rc;
            if (RB_send_buffer(rb, ch_) != 0)
                return -10;
            int32_t answer = -12345;
            if (CH_read_long(ch_, &answer) != 0)
                return -10;
            if (answer != 0) {
                out->code = answer;
                return 1; /* the server ended the exchange */
            }
            RB_reset(rb);
            return RB_put_tile(rb, tile, 1);
        };
        int32_t place = 0;
        for (const VX_RASBANDINFO& band : bands) {
            for (int32_t r = r0; r < r0 + down; ++r) {
                for (int32_t c = c0; c < c0 + across; ++c) {
                    for (int32_t i = 0; i < pixels; ++i)
                        write(data.data(), i,
                              pixel_of(band.sequence_nbr, r, c) + options.value_offset);
                    VX_RASTILEINFO tile{};
                    tile.rasterband_id =
                        options.foreign_band != 0 ? options.foreign_band : band.rasterband_id;
                    tile.pixel_type = band.band_types;
                    tile.row_nbr = r;
                    tile.col_nbr = c;
                    tile.pixels = data.data();
                    tile.data_length = static_cast<int32_t>(data.size());
                    tile.num_pixels = pixels;
                    int32_t rc = put(&tile);
                    if (rc == 0 && place++ == options.repeat_tile)
                        rc = put(&tile);
                    if (rc != 0)
                        return rc;
                }
            }
        }
        RB_set_last(rb);
        return RB_send_buffer(rb, ch_);
    }

    /* The raster exchange after the row. */
    Exchange exchange(const Image& image, const Send& options = {})
    {
        Exchange out;
        const VX_RASTERATTR attr = image.attr();
        if (CH_write_long(ch_, options.rastercolumn_id) != 0 ||
            CH_write_rasterattr(ch_, &attr) != 0 || CH_flush(ch_) != 0 ||
            CH_read_long(ch_, &out.first) != 0)
            return out;
        if (out.first != 0 || image.rebuild != 0) {
            CH_read_long(ch_, &out.code);
            return out;
        }
        int32_t n = 0;
        VX_RASBANDINFO list[8] = {};
        if (CH_read_long(ch_, &n) != 0 || CH_read_rasterband_list(ch_, list, 8, &n) != 0)
            return out;
        out.bands.assign(list, list + n);
        const int32_t sent = send_tiles(image, out.bands, options, &out);
        if (sent == 0)
            CH_read_long(ch_, &out.code);
        return out;
    }

    Exchange insert(int32_t id, const Image& image, const Send& options = {},
                    const char* name = "r")
    {
        EXPECT_EQ(send_row(60, id, name), 0);
        return exchange(image, options);
    }
    Exchange update(int32_t id, const Image& image, const char* name = "r",
                    const Send& options = {})
    {
        EXPECT_EQ(send_row(63, id, name), 0);
        return exchange(image, options);
    }

    /* band ids of raster raster_id in sequence order */
    std::vector<int32_t> band_ids(int32_t raster_id)
    {
        std::vector<int32_t> ids;
        zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
        zyltest::PgResult r(PQexec(c.get(), ("SELECT rasterband_id FROM " + table("bnd") +
                                             " WHERE raster_id = " + std::to_string(raster_id) +
                                             " ORDER BY sequence_nbr")
                                                .c_str()));
        for (int i = 0; i < PQntuples(r.get()); ++i)
            ids.push_back(std::stoi(PQgetvalue(r.get(), i, 0)));
        return ids;
    }
    std::string band_value(int32_t band, const std::string& expression)
    {
        return query_value("SELECT " + expression + " FROM " + table("bnd") +
                           " WHERE rasterband_id = " + std::to_string(band));
    }
    int32_t row_raster(int32_t id)
    {
        const std::string v =
            query_value("SELECT image FROM " + user_schema() + ".rl_img WHERE id = " +
                        std::to_string(id));
        return v == "-" ? 0 : std::stoi(v);
    }

    std::unique_ptr<Server> server_;
    CHANLSYS* ch_ = nullptr;
    int32_t stream_ = 0;
    int32_t raster_buffer_size_ = 0;
    std::vector<VX_COLUMN_DEF> columns_;
    VX_RASTERATTR value_{};
};

TEST_F(RasterLoadE2e, InsertStoresEveryTileUnderItsBandAndBuildsThePyramid)
{
    ASSERT_EQ(insert_setup(), 0);
    Image image;
    image.width = 100;
    image.height = 60;
    image.bands = 2;
    image.pixel_type = kUshort;
    image.levels = 2;
    const Exchange x = insert(1, image);
    ASSERT_EQ(x.first, 0);
    ASSERT_EQ(x.bands.size(), 2u);
    EXPECT_EQ(x.code, 0);
    const int32_t raster = row_raster(1);
    ASSERT_GT(raster, 0);
    const std::vector<int32_t> ids = band_ids(raster);
    ASSERT_EQ(ids.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const int32_t band = ids[i];
        EXPECT_EQ(x.bands[i].rasterband_id, band);
        EXPECT_EQ(x.bands[i].sequence_nbr, static_cast<int32_t>(i) + 1);
        EXPECT_EQ(band_value(band, "band_flags >> 16"), "2");
        EXPECT_EQ(band_value(band, "band_types >> 16"), "128");
        EXPECT_EQ(tiles(band, 0), 4 * 2) << band;
        EXPECT_EQ(tiles(band, 1), 2 * 1) << band; /* 50 x 30 pixels */
        EXPECT_EQ(tiles(band, 2), 1) << band;     /* 25 x 15 */
        EXPECT_EQ(tiles(band, 3), 0) << band;
        /* tile (1, 3) of level 0 holds what was sent for it: length word, big-endian pixels */
        const std::vector<unsigned char> b =
            stored_bytes("SELECT block_data FROM " + table("blk") + " WHERE rasterband_id = " +
                         std::to_string(band) + " AND rrd_factor = 0 AND row_nbr = 1 AND "
                         "col_nbr = 3");
        ASSERT_EQ(b.size(), 4u + 32 * 32 * 2);
        EXPECT_EQ(b[0] | b[1] << 8, 32 * 32 * 2);
        const auto expected = static_cast<int>(pixel_of(static_cast<int32_t>(i) + 1, 1, 3));
        EXPECT_EQ(b[4] << 8 | b[5], expected);
    }
    EXPECT_EQ(count(table("ras")), 1);
}

TEST_F(RasterLoadE2e, AutomaticLevelsFollowTheImageSize)
{
    ASSERT_EQ(insert_setup(), 0);
    Image image;
    image.width = image.height = 1000;
    image.maxy = 999;
    image.block = 256;
    image.levels = -1;
    const Exchange x = insert(1, image);
    ASSERT_EQ(x.bands.size(), 1u);
    EXPECT_EQ(x.code, 0);
    const int32_t band = x.bands[0].rasterband_id;
    EXPECT_EQ(band_value(band, "band_flags >> 16"), "4");
    EXPECT_EQ(tiles(band, 0), 16);
    EXPECT_EQ(tiles(band, 1), 4);
    EXPECT_EQ(tiles(band, 4), 1);
    EXPECT_EQ(tiles(band, 5), 0);
}

TEST_F(RasterLoadE2e, ClientErrorStatusEndsTheCallWithItsCodeAndLeavesNoRaster)
{
    ASSERT_EQ(insert_setup(), 0);
    Send options;
    options.client_status = VX_RASTER_BUFFER_TOO_SMALL;
    const Exchange x = insert(1, Image{}, options);
    EXPECT_EQ(x.first, 0);
    EXPECT_EQ(x.code, VX_RASTER_BUFFER_TOO_SMALL);
    EXPECT_EQ(count(table("ras")), 0);
    EXPECT_EQ(count(table("bnd")), 0);
    EXPECT_EQ(count(user_schema() + ".rl_img"), 0);
    /* the channel is in step: the next row goes in */
    const Exchange next = insert(2, Image{});
    EXPECT_EQ(next.code, 0);
    EXPECT_GT(row_raster(2), 0);
}

TEST_F(RasterLoadE2e, ABandThatCannotJoinItsRasterLeavesNothingBehind)
{
    /* a band row may be made but not given a raster */
    run_sql("ALTER TABLE " + table("bnd") + " ADD CONSTRAINT rl_unattached CHECK (raster_id = 0)");
    ASSERT_EQ(insert_setup(), 0);
    const Exchange x = insert(1, Image{});
    EXPECT_NE(x.first, 0);
    EXPECT_TRUE(x.bands.empty());
    EXPECT_EQ(count(table("ras")), 0);
    EXPECT_EQ(count(table("bnd")), 0);
    EXPECT_EQ(count(table("aux")), 0);
    EXPECT_EQ(count(user_schema() + ".rl_img"), 0);
    /* the channel is in step: once bands may join, the next row goes in */
    run_sql("ALTER TABLE " + table("bnd") + " DROP CONSTRAINT rl_unattached");
    EXPECT_EQ(insert(2, Image{}).code, 0);
    EXPECT_GT(row_raster(2), 0);
    EXPECT_EQ(count(table("bnd")), 1);
}

TEST_F(RasterLoadE2e, RowWriteFailingAfterTheRasterLeavesNoRaster)
{
    ASSERT_EQ(insert_setup(), 0);
    ASSERT_EQ(insert(1, Image{}).code, 0);
    const int before_tiles = count(table("blk"));
    const Exchange x = insert(1, Image{}); /* the same id: the row write fails */
    EXPECT_EQ(x.first, 0);
    EXPECT_NE(x.code, 0);
    EXPECT_EQ(count(table("ras")), 1);
    EXPECT_EQ(count(table("bnd")), 1);
    EXPECT_EQ(count(table("blk")), before_tiles);
}

TEST_F(RasterLoadE2e, TilesOfAnotherRastersBandAreRefused)
{
    ASSERT_EQ(insert_setup(), 0);
    ASSERT_EQ(insert(1, Image{}).code, 0);
    const int32_t other = band_ids(row_raster(1)).at(0);
    const int before_tiles = count(table("blk"));
    Send options;
    options.foreign_band = other;
    const Exchange x = insert(2, Image{}, options);
    EXPECT_EQ(x.code, VX_RASTER_BAND_OUT_OF_RANGE);
    EXPECT_EQ(count(table("blk")), before_tiles);
    EXPECT_EQ(count(table("ras")), 1);
}

/* A buffer's tiles go to the block table together: a duplicate among them fails the load
 * with the code the tile gives when each goes alone, and leaves nothing of the raster. */
TEST_F(RasterLoadE2e, ADuplicateTileInABufferFailsTheLoadAsItDoesTileByTile)
{
    ASSERT_EQ(insert_setup(), 0);
    Image image;
    image.width = image.height = 256; /* 64 tiles of 1 KiB: every one in the first buffer */
    image.levels = 0;
    const auto load = [&](int32_t id, const char* levers_off, int32_t repeat) {
        zyltest::set_levers_off(svre2e::home_dir(), levers_off);
        Send options;
        options.repeat_tile = repeat;
        const Exchange x = insert(id, image, options);
        zyltest::set_levers_off(svre2e::home_dir(), "");
        return x.code;
    };
    const int32_t alone = load(1, "held_tiles", 30);
    EXPECT_EQ(alone, VX_DBMS_ERROR);
    EXPECT_EQ(load(2, "", 30), alone);
    EXPECT_EQ(load(3, "", 0), alone); /* the first tile of the buffer, and the last */
    EXPECT_EQ(load(4, "", 63), alone);
    EXPECT_EQ(count(table("ras")), 0);
    EXPECT_EQ(count(table("bnd")), 0);
    EXPECT_EQ(count(table("blk")), 0);
    EXPECT_EQ(count(user_schema() + ".rl_img"), 0);
    /* the channel is in step: the next load stores every tile */
    ASSERT_EQ(load(5, "", -1), 0);
    EXPECT_EQ(count(table("blk")), 64);
}

TEST_F(RasterLoadE2e, RecordsThatMakeNoTilesAreRefusedBeforeAnythingIsStored)
{
    ASSERT_EQ(insert_setup(), 0);
    struct Case {
        const char* what;
        std::function<void(Image*)> change;
    } cases[] = {
        {"pixel type", [](Image* i) { i->pixel_type = 7; }},
        {"method", [](Image* i) { i->interpolation = 4; }},
        {"levels without a method", [](Image* i) { i->interpolation = 0; }},
        {"no bands", [](Image* i) { i->bands = 0; }},
        {"no block", [](Image* i) { i->block = 0; }},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        Image image;
        c.change(&image);
        const Exchange x = insert(id++, image);
        EXPECT_EQ(x.first, VX_INVALID_PARAM_VALUE) << c.what;
        EXPECT_EQ(x.code, VX_INVALID_PARAM_VALUE) << c.what;
    }
    EXPECT_EQ(count(table("ras")), 0);
    EXPECT_EQ(count(table("bnd")), 0);
    EXPECT_EQ(count(user_schema() + ".rl_img"), 0);
}

TEST_F(RasterLoadE2e, RasterColumnOtherThanTheStreamsIsRefused)
{
    ASSERT_EQ(insert_setup(), 0);
    Send options;
    options.rastercolumn_id = kColumn + 1;
    const Exchange x = insert(1, Image{}, options);
    EXPECT_EQ(x.first, VX_RASTER_COLUMN_NOT_FOUND);
    EXPECT_EQ(x.code, VX_RASTER_COLUMN_NOT_FOUND);
    EXPECT_EQ(count(table("ras")), 0);
}

TEST_F(RasterLoadE2e, BufferedRowsReadNoTilesAndNameNoRaster)
{
    ASSERT_EQ(insert_setup(), 0);
    ASSERT_EQ(insert(1, Image{}).code, 0);
    const int32_t raster = row_raster(1);
    ASSERT_GT(raster, 0);
    ASSERT_EQ(call(ch_, 67, {stream_, 1}), 0);
    Row row(columns_);
    int32_t id = 2;
    char name[] = "b";
    VX_RASTERATTR value{};
    value.first_word = 1;
    value.raster_id = raster; /* never travels: only the first word does */
    row.indicators = {2, 2, 2};
    row.values = {&id, name, &value};
    Buffered buffer(ch_, stream_);
    ASSERT_EQ(buffer.put(row), 0);
    EXPECT_EQ(buffer.flush(), 0);
    EXPECT_EQ(count(user_schema() + ".rl_img"), 2);
    EXPECT_EQ(row_raster(2), 0); /* not the raster row 1 holds */
    EXPECT_EQ(count(table("ras")), 1);
}

TEST_F(RasterLoadE2e, MosaicRightOfTheRasterWidensItAndKeepsTheGapOutOfTheMask)
{
    ASSERT_EQ(insert_setup(), 0);
    ASSERT_EQ(insert(1, Image{}).code, 0); /* 64 x 64 at x 0..63: blocks (0..1, 0..1) */
    const int32_t raster = row_raster(1);
    const int32_t band = band_ids(raster).at(0);
    ASSERT_EQ(update_row_setup(), 0);
    Image right;
    right.minx = 128; /* blocks (4..5, 0..1); blocks 2 and 3 are the gap */
    right.mosaic = 1;
    const Exchange x = update(1, right);
    ASSERT_EQ(x.first, 0);
    ASSERT_EQ(x.bands.size(), 1u);
    EXPECT_EQ(x.code, 0);
    EXPECT_EQ(row_raster(1), raster);
    EXPECT_EQ(band_ids(raster), std::vector<int32_t>{band});
    EXPECT_EQ(band_value(band, "band_width || ',' || band_height"), "192,64");
    EXPECT_EQ(band_value(band, "eminx || ',' || eminy || ',' || emaxx || ',' || emaxy"),
              "0,0,191,63");
    EXPECT_EQ(tiles(band, 0), 8);
    EXPECT_EQ(tiles(band, 1), 2); /* level 1 tile 1 lies over the gap: nothing to store */
    EXPECT_EQ(count(table("blk") + " WHERE rasterband_id < 0"), 0);
    const std::vector<unsigned char> mask = stored_bytes(
        "SELECT object FROM " + table("aux") + " WHERE type = 1 AND rasterband_id = " +
        std::to_string(band));
    ASSERT_EQ(mask.size(), 20u + 2);
    EXPECT_EQ(mask[8], 6);      /* width: 6 blocks */
    EXPECT_EQ(mask[12], 2);     /* height: 2 */
    EXPECT_EQ(mask[20], 0xCF);  /* 110011 110011 */
    EXPECT_EQ(mask[21] & 0xF0, 0x30);
}

TEST_F(RasterLoadE2e, MosaicsThatCannotJoinTheRasterAreRefusedAndChangeNothing)
{
    ASSERT_EQ(insert_setup(), 0);
    Image on_insert;
    on_insert.mosaic = 1;
    EXPECT_EQ(insert(1, on_insert).first, VX_MOSAIC_NOT_ALLOWED);
    EXPECT_EQ(count(table("ras")), 0);
    ASSERT_EQ(insert(1, Image{}).code, 0);
    run_sql("INSERT INTO " + user_schema() + ".rl_img VALUES (2, 'none', NULL)");
    const int32_t band = band_ids(row_raster(1)).at(0);
    const std::string before = band_value(
        band, "band_width || ',' || band_height || ',' || emaxx || ',' || band_flags");
    const int tiles_before = count(table("blk"));
    ASSERT_EQ(update_row_setup(), 0);
    struct Case {
        const char* what;
        int32_t row;
        std::function<void(Image*)> change;
        int32_t code;
    } cases[] = {
        {"band count", 1, [](Image* i) { i->bands = 2; }, VX_MOSAIC_NOT_ALLOWED},
        {"pixel type", 1, [](Image* i) { i->pixel_type = kUshort; }, VX_MOSAIC_NOT_ALLOWED},
        {"cell size", 1, [](Image* i) { i->width = 32; }, VX_MOSAIC_NOT_ALLOWED},
        {"row without a raster", 2, [](Image*) {}, VX_RASTER_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        Image image;
        image.mosaic = 1;
        image.minx = 128;
        c.change(&image);
        if (c.code == VX_MOSAIC_NOT_ALLOWED && image.width == 32)
            image.extent_width = 64; /* 32 pixels over 64 units: cells of about 2 */
        const Exchange x = update(c.row, image);
        EXPECT_EQ(x.first, c.code) << c.what;
        EXPECT_EQ(x.code, c.code) << c.what;
    }
    EXPECT_EQ(band_value(band, "band_width || ',' || band_height || ',' || emaxx || ',' || "
                               "band_flags"),
              before);
    EXPECT_EQ(count(table("blk")), tiles_before);
    EXPECT_EQ(count(table("bnd")), 1);
    EXPECT_EQ(row_raster(2), 0);
}

TEST_F(RasterLoadE2e, OverlappingMosaicFillsNoDataFromTheStoredTilesAndDropsAFullMask)
{
    ASSERT_EQ(insert_setup(), 0);
    ASSERT_EQ(insert(1, Image{}).code, 0); /* blocks (0..1, 0..1), full tiles */
    const int32_t band = band_ids(row_raster(1)).at(0);
    ASSERT_EQ(update_row_setup(), 0);
    Image over;
    over.minx = 32; /* blocks (1..2, 0..1): column 1 overlaps */
    over.mosaic = 1;
    Send options;
    options.value_offset = 100;
    options.left_half_nodata = true;
    const Exchange x = update(1, over, "r", options);
    ASSERT_EQ(x.first, 0);
    EXPECT_EQ(x.code, 0);
    EXPECT_EQ(tiles(band, 0), 6);
    EXPECT_EQ(count(table("blk") + " WHERE rasterband_id < 0"), 0);
    /* the merged block: its left half from the stored tile, its right half received, and no
       tile mask left */
    const auto block = [&](int32_t row, int32_t column) {
        return stored_bytes("SELECT block_data FROM " + table("blk") + " WHERE rasterband_id = " +
                            std::to_string(band) + " AND rrd_factor = 0 AND row_nbr = " +
                            std::to_string(row) + " AND col_nbr = " + std::to_string(column));
    };
    const std::vector<unsigned char> merged = block(1, 1);
    ASSERT_EQ(merged.size(), 4u + 32 * 32);
    EXPECT_EQ(merged[4 + 32 + 0], pixel_of(1, 1, 1));
    EXPECT_EQ(merged[4 + 32 + 20], pixel_of(1, 1, 1) + 100);
    /* a block only the new image covers keeps its tile mask */
    EXPECT_EQ(block(0, 2).size(), 4u + 32 * 32 + 32 * 32 / 8);
    /* the union's blocks are all there: no block mask is stored */
    EXPECT_EQ(count(table("aux") + " WHERE type = 1"), 0);
    EXPECT_EQ(band_value(band, "band_width"), "96");
}

TEST_F(RasterLoadE2e, RebuildWithZeroImageSizeRebuildsTheStoredPyramidOnly)
{
    ASSERT_EQ(insert_setup(), 0);
    Image image;
    image.width = image.height = 128;
    image.maxy = 127;
    image.levels = 2;
    ASSERT_EQ(insert(1, image).code, 0);
    const int32_t band = band_ids(row_raster(1)).at(0);
    ASSERT_EQ(tiles(band, 2), 1);
    const int level0 = tiles(band, 0);
    ASSERT_EQ(update_row_setup(), 0);
    Image rebuild;
    rebuild.width = rebuild.height = 0;
    rebuild.rebuild = 1;
    rebuild.levels = 1;
    rebuild.interpolation = 2;
    const Exchange x = update(1, rebuild);
    EXPECT_EQ(x.first, 0);
    EXPECT_EQ(x.code, 0);
    EXPECT_EQ(band_value(band, "band_flags >> 16"), "1");
    EXPECT_EQ(band_value(band, "band_flags & 7"), "2");
    EXPECT_EQ(tiles(band, 0), level0);
    EXPECT_EQ(tiles(band, 1), 4);
    EXPECT_EQ(tiles(band, 2), 0);
    EXPECT_EQ(count(table("blk") + " WHERE rasterband_id < 0"), 0);
}

TEST_F(RasterLoadE2e, UpdateByWhereClauseGivesTheRowsRasterNewBands)
{
    ASSERT_EQ(insert_setup(), 0);
    ASSERT_EQ(insert(1, Image{}).code, 0);
    ASSERT_EQ(insert(2, Image{}).code, 0);
    const int32_t raster = row_raster(2);
    const std::vector<int32_t> before = band_ids(raster);
    const int other_tiles = tiles(band_ids(row_raster(1)).at(0), 0);
    ASSERT_EQ(update_table_setup("id = 2"), 0);
    Image replacement;
    replacement.bands = 2;
    replacement.pixel_type = kUshort;
    EXPECT_EQ(send_row(62, 0, "w"), 0);
    const Exchange x = exchange(replacement);
    EXPECT_EQ(x.code, 0);
    ASSERT_EQ(x.bands.size(), 2u);
    EXPECT_EQ(row_raster(2), raster); /* the row keeps its raster, with new bands */
    const std::vector<int32_t> after = band_ids(raster);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0], before.at(0));
    EXPECT_EQ(tiles(before[0], 0), 0); /* the previous band went with its tiles */
    EXPECT_EQ(tiles(after[1], 0), 4);
    EXPECT_EQ(band_value(after[1], "band_types >> 16"), "128");
    EXPECT_EQ(tiles(band_ids(row_raster(1)).at(0), 0), other_tiles);
    EXPECT_EQ(query_value("SELECT name FROM " + user_schema() + ".rl_img WHERE id = 2"), "w");
}

TEST_F(RasterLoadE2e, RebuildOnAConnectionOfSmallerRasterBuffersWorks)
{
    /* 256 x 256 16-bit tiles (139,264 bytes) loaded through a connection of larger buffers */
    SVR_START_PARAMS large = direct_values(zyltest::pg_settings().password, kSchema);
    large.raster_buf_size = 409600;
    Server big(large);
    ASSERT_TRUE(big.ok());
    CHANLSYS* const small_ch = ch_;
    const int32_t small_stream = stream_, small_size = raster_buffer_size_;
    ch_ = big.ch();
    int32_t sizes[4] = {};
    stream_ = create_stream(ch_, sizes);
    raster_buffer_size_ = sizes[3];
    ASSERT_EQ(raster_buffer_size_, 409600);
    ASSERT_EQ(insert_setup(), 0);
    Image image;
    image.width = image.height = 512;
    image.maxy = 511;
    image.block = 256;
    image.pixel_type = kUshort;
    ASSERT_EQ(insert(1, image).code, 0);
    ch_ = small_ch;
    stream_ = small_stream;
    raster_buffer_size_ = small_size;
    ASSERT_GT(256 * 256 * 2 + 256 * 256 / 8, raster_buffer_size_);
    const int32_t band = band_ids(row_raster(1)).at(0);
    ASSERT_EQ(tiles(band, 1), 1);
    ASSERT_EQ(update_row_setup(), 0);
    Image rebuild;
    rebuild.width = rebuild.height = 0;
    rebuild.rebuild = 1;
    rebuild.levels = 2;
    rebuild.interpolation = 3;
    const Exchange r = update(1, rebuild);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(tiles(band, 1), 1);
    EXPECT_EQ(tiles(band, 2), 1);
}

TEST_F(RasterLoadE2e, FailedUpdatePutsThePreviousBandsAndPyramidBack)
{
    ASSERT_EQ(insert_setup(), 0);
    Image image;
    image.levels = 1;
    ASSERT_EQ(insert(1, image).code, 0);
    const int32_t raster = row_raster(1);
    const std::vector<int32_t> before = band_ids(raster);
    ASSERT_EQ(before.size(), 1u);
    const int level0 = tiles(before[0], 0), level1 = tiles(before[0], 1);
    ASSERT_EQ(update_row_setup(), 0);
    Image replacement;
    replacement.bands = 2;
    const Exchange x = update(1, replacement, "bad"); /* the CHECK refuses the row */
    EXPECT_EQ(x.first, 0);
    EXPECT_EQ(x.bands.size(), 2u);
    EXPECT_NE(x.code, 0);
    EXPECT_EQ(band_ids(raster), before);
    EXPECT_EQ(count(table("bnd")), 1);
    EXPECT_EQ(tiles(before[0], 0), level0);
    EXPECT_EQ(tiles(before[0], 1), level1);
    EXPECT_EQ(row_raster(1), raster);
    /* a good update replaces the bands: the previous ones go */
    const Exchange good = update(1, replacement, "good");
    EXPECT_EQ(good.code, 0);
    const std::vector<int32_t> after = band_ids(raster);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(count(table("bnd")), 2);
    EXPECT_EQ(tiles(before[0], 0), 0);
}

TEST_F(RasterLoadE2e, FailedMosaicPutsTheReplacedTilesDefinitionAndPyramidBack)
{
    ASSERT_EQ(insert_setup(), 0);
    ASSERT_EQ(insert(1, Image{}).code, 0);
    const int32_t band = band_ids(row_raster(1)).at(0);
    const auto snapshot = [&] {
        return query_value("SELECT string_agg(rasterband_id || ':' || rrd_factor || ':' || "
                           "row_nbr || ':' || col_nbr || ':' || md5(block_data), ',' ORDER BY "
                           "rrd_factor, row_nbr, col_nbr) FROM " + table("blk"));
    };
    const std::string tiles_before = snapshot();
    const std::string band_before =
        band_value(band, "band_width || ',' || band_height || ',' || emaxx || ',' || band_flags");
    ASSERT_EQ(update_row_setup(), 0);
    Image over;
    over.minx = 32;
    over.mosaic = 1;
    Send options;
    options.value_offset = 100;
    options.left_half_nodata = true;
    const Exchange x = update(1, over, "bad", options);
    EXPECT_EQ(x.first, 0);
    EXPECT_NE(x.code, 0);
    EXPECT_EQ(snapshot(), tiles_before);
    EXPECT_EQ(band_value(band, "band_width || ',' || band_height || ',' || emaxx || ',' || "
                               "band_flags"),
              band_before);
    EXPECT_EQ(count(table("aux") + " WHERE type = 1"), 0);
}

TEST_F(RasterLoadE2e, FailedMosaicOverTheMasksGapLeavesTheGapEmpty)
{
    ASSERT_EQ(insert_setup(), 0);
    ASSERT_EQ(insert(1, Image{}).code, 0); /* blocks (0..1, 0..1) */
    const int32_t band = band_ids(row_raster(1)).at(0);
    ASSERT_EQ(update_row_setup(), 0);
    Image right;
    right.minx = 128; /* blocks (4..5, 0..1); blocks 2 and 3 stay out of the mask */
    right.mosaic = 1;
    ASSERT_EQ(update(1, right).code, 0);
    const auto snapshot = [&] {
        return query_value("SELECT string_agg(rasterband_id || ':' || rrd_factor || ':' || "
                           "row_nbr || ':' || col_nbr || ':' || md5(block_data), ',' ORDER BY "
                           "rrd_factor, row_nbr, col_nbr) FROM " + table("blk"));
    };
    const std::string tiles_before = snapshot();
    ASSERT_EQ(update_row_setup(), 0);
    Image gap;
    gap.minx = 32; /* blocks 1..2: one stored block and one of the gap */
    gap.mosaic = 1;
    const Exchange x = update(1, gap, "bad");
    EXPECT_EQ(x.first, 0);
    EXPECT_NE(x.code, 0);
    EXPECT_EQ(count(table("blk") + " WHERE rasterband_id = " + std::to_string(band) +
                    " AND rrd_factor = 0 AND col_nbr IN (2, 3)"),
              0);
    EXPECT_EQ(snapshot(), tiles_before);
}

TEST_F(RasterLoadE2e, FailedRebuildPutsTheSavedPyramidBack)
{
    ASSERT_EQ(insert_setup(), 0);
    Image image;
    image.width = image.height = 128;
    image.maxy = 127;
    image.levels = 2;
    ASSERT_EQ(insert(1, image).code, 0);
    const int32_t band = band_ids(row_raster(1)).at(0);
    const std::string pyramid = query_value(
        "SELECT string_agg(rrd_factor || ':' || row_nbr || ':' || col_nbr || ':' || "
        "md5(block_data), ',' ORDER BY rrd_factor, row_nbr, col_nbr) FROM " + table("blk") +
        " WHERE rrd_factor > 0");
    ASSERT_EQ(update_row_setup(), 0);
    Image rebuild;
    rebuild.width = rebuild.height = 0;
    rebuild.rebuild = 1;
    rebuild.levels = 1;
    rebuild.interpolation = 2;
    const Exchange x = update(1, rebuild, "bad");
    EXPECT_EQ(x.first, 0);
    EXPECT_NE(x.code, 0);
    EXPECT_EQ(band_value(band, "band_flags"), std::to_string(2 << 16 | 1));
    EXPECT_EQ(query_value("SELECT string_agg(rrd_factor || ':' || row_nbr || ':' || col_nbr || "
                          "':' || md5(block_data), ',' ORDER BY rrd_factor, row_nbr, col_nbr) "
                          "FROM " + table("blk") + " WHERE rrd_factor > 0"),
              pyramid);
}

}  // namespace
