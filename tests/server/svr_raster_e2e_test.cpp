/*
 * tests/server/svr_raster_e2e_test.cpp
 *    The band and raster commands (137 to 146, 209, 210) through direct-connect servers,
 *    spoken to in the raw protocol and checked in the database; on both database libraries.
 *
 *    rasters: consecutive ids from the generator, also across two connections; read back by
 *             id; an unknown raster; deletion with its bands and tiles by the owner; -68 and
 *             nothing changed inside a user transaction
 *    bands: consecutive ids; rows as sent; the list of a raster in sequence order, of the
 *           column, of a raster without bands (count 0); the colour map stored, replaced by an
 *           alter with the band's new name, and read back;
 *           no statistics stored (-284); stored statistics shorter than their length (-311);
 *           an unknown band (-233); deletion with tiles and objects
 *    attach and detach: a detached band holds the negated raster id; detaching it again is
 *                       -229; attaching writes the raster's id whatever the band held
 *    rights: another user who may see the raster column but owns nothing is refused every
 *            change with -25 and nothing changes; one who may not see it is -25 on reads; a
 *            read-only connection answers the read-only code; data protected by an
 *            application is refused (-289) until the connection sets its application ids
 *    roads: every reply and argument kind (raster, band, band list, blocks, lfloat breaks)
 *           read back as sent through zylport native, zylport XDR (first library) and in
 *           process
 *    statistics: computed from stored tiles of 8-bit, 16-bit, float and compressed bands
 *                against hand-computed values: direct bins of small pixels, automatic bins
 *                chosen by range, linear and explicit-break bins, blocks left out by the block
 *                mask, tiles with and without a tile mask; a changed band layout is -296; a
 *                band of width 0 (-66), a block mask of another grid (-304) and a tile whose
 *                length word exceeds its bytes (-1) are refused, nothing stored
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "common/comp_pixels.h"
#include "common/raster_bitmap.h"
#include "common/rasterband_stats.h"
#include "common/zip.h"
#include "db/interface/dbrastercolumn_io.h"
#include "server/svr_comm.h"
#include "tests/server/svr_e2e_fixture.h"
#include "tests/server/svr_fetch_e2e_fixture.h"
#include "tests/server/svr_raster_e2e_fixture.h"
#include "vx_codes.h"

namespace {

using namespace svre2e;

constexpr const char* kSchema = "svrras";
constexpr const char* kInstance = "svrras_zyl";
constexpr int32_t kColumn = 9791;
constexpr int32_t kProtected = 9792; /* its table's data is protected by an application */
/* Second logins, their roles per library: both programs run this suite at once on one
   cluster, and two sessions altering one role at once may fail. */
const char* const kOther =
    this_library() == Library::first ? "svrras_other" : "svrras_other_2";
const char* const kStranger =
    this_library() == Library::first ? "svrras_stranger" : "svrras_stranger_2";
constexpr int32_t kReadOnly = -302;

std::string user_schema()
{
    return zyltest::pg_settings().user;
}

std::string table(const char* kind, int32_t column = kColumn)
{
    return raster_table(kind, column);
}

std::string value(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get()) << sql;
    return PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0) ? PQgetvalue(r.get(), 0, 0) : "-";
}

int count(const std::string& from_where)
{
    return std::stoi(value("SELECT count(*) FROM " + from_where));
}

// A bytea value inserted with its key, as binary parameters.
void insert_bytes(const std::string& sql, const std::vector<int32_t>& keys,
                  const std::vector<unsigned char>& bytes)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    std::vector<std::string> texts;
    for (int32_t k : keys)
        texts.push_back(std::to_string(k));
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const std::string& t : texts) {
        values.push_back(t.c_str());
        lengths.push_back(0);
        formats.push_back(0);
    }
    values.push_back(reinterpret_cast<const char*>(bytes.data()));
    lengths.push_back(static_cast<int>(bytes.size()));
    formats.push_back(1);
    zyltest::PgResult r(PQexecParams(c.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                     values.data(), lengths.data(), formats.data(), 0));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(c.get());
}

// The business table of a raster column, empty.
void make_business_table(const std::string& business)
{
    const std::string s = user_schema() + ".";
    run_sql("DROP TABLE IF EXISTS " + s + business + " CASCADE");
    run_sql("CREATE TABLE " + s + business + " (id integer PRIMARY KEY, image integer)");
}

void drop_tables(int32_t column, const std::string& business)
{
    run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + business + ", " + table("ras", column) +
            ", " + table("bnd", column) + ", " + table("aux", column) + ", " +
            table("blk", column));
    drop_raster_id_sequences(column);
}

// A raster column's definition row, its business table's registration (flags: the
// registration's object flags beside the raster column's 0x40) and its four tables.
void make_raster_column(int32_t column, int32_t registration, const std::string& business,
                        int32_t flags)
{
    define_raster_column(kSchema, column, "scans", registration, business, flags);
    /* its four tables as the raster column's creation makes them */
    drop_tables(column, business);
    make_business_table(business);
    zyltest::Context ctx = zyltest::open_instance(kSchema);
    ASSERT_NE(ctx, nullptr);
    const std::string qualified = upper_case(user_schema()) + "." + upper_case(business);
    ASSERT_EQ(DB_rastercolumn_create_tables(ctx.get(), column, qualified.c_str()), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
}

// A direct-connect server of a login, handshake done; command 23 at the end.
struct Server : ReadyServer {
    explicit Server(const svrclient::Login& who = login(), bool read_only = false)
        : ReadyServer(kSchema, who, read_only)
    {
    }
};

/* ---- the commands ---- */

int32_t raster_create(CHANLSYS* ch, const char* description, int32_t* id, int32_t column = kColumn)
{
    VX_RASTERINFO r{};
    r.rastercolumn_id = column;
    std::snprintf(r.description, sizeof r.description, "%s", description);
    *id = 0;
    if (CH_write_command(ch, 142) != 0 || CH_write_raster(ch, &r) != 0 || CH_flush(ch) != 0)
        return -10;
    const int32_t rc = read_long(ch);
    if (rc == 0)
        *id = read_long(ch);
    return rc;
}

// A band of 8-bit pixels, 4 x 2 in blocks of 2 x 2, with its first pixel on the block origin.
VX_RASBANDINFO band_of(int32_t raster_id, int32_t sequence, int32_t pixel_type = 64)
{
    VX_RASBANDINFO b{};
    b.sequence_nbr = sequence;
    b.band_types = pixel_type << 16;
    b.band_width = 4;
    b.band_height = 2;
    b.block_width = 2;
    b.block_height = 2;
    b.block_origin_x = 0;
    b.block_origin_y = 1;
    b.raster_id = raster_id;
    b.rastercolumn_id = kColumn;
    b.extent = VX_ENVELOPE{0, 0, 3, 1};
    std::snprintf(b.name, sizeof b.name, "band %d", sequence);
    return b;
}

int32_t band_create(CHANLSYS* ch, const VX_RASBANDINFO& band, int32_t* id,
                    const std::vector<unsigned char>& colormap = {})
{
    *id = 0;
    int32_t rc = CH_write_command(ch, 138);
    rc = rc != 0 ? rc : CH_write_rasterband(ch, &band);
    if (band.band_flags & 0x2000) {
        rc = rc != 0 ? rc : CH_write_long(ch, static_cast<int32_t>(colormap.size()));
        rc = rc != 0 ? rc
                     : CH_write_block(ch, colormap.data(), static_cast<int32_t>(colormap.size()));
    }
    if (rc != 0 || CH_flush(ch) != 0)
        return -10;
    rc = read_long(ch);
    if (rc == 0)
        *id = read_long(ch);
    return rc;
}

int32_t band_get(CHANLSYS* ch, int32_t id, VX_RASBANDINFO* out)
{
    const int32_t rc = call(ch, 140, {kColumn, id});
    if (rc == 0) {
        EXPECT_EQ(CH_read_rasterband(ch, out), 0);
    }
    return rc;
}

// The band ids of the list reply, in the order sent.
int32_t band_list(CHANLSYS* ch, int32_t raster_id, std::vector<VX_RASBANDINFO>* out)
{
    out->clear();
    const int32_t rc = call(ch, 141, {kColumn, raster_id});
    if (rc != 0)
        return rc;
    const int32_t n = read_long(ch);
    if (n > 0) {
        out->resize(static_cast<size_t>(n));
        int32_t again = 0;
        EXPECT_EQ(CH_read_rasterband_list(ch, out->data(), n, &again), 0);
        EXPECT_EQ(again, n) << "the list's own count";
    }
    return rc;
}

// Command 209 or 210: the code and, after 0, the serialized bytes.
int32_t band_object(CHANLSYS* ch, int32_t code, int32_t id, std::vector<unsigned char>* bytes)
{
    bytes->clear();
    const int32_t rc = call(ch, code, {kColumn, id});
    if (rc != 0)
        return rc;
    const int32_t n = read_long(ch);
    bytes->resize(static_cast<size_t>(n > 0 ? n : 0));
    EXPECT_EQ(CH_read_block(ch, bytes->data(), n), 0);
    return rc;
}

// RasterBandAlter of band with statistics asked for (bin function, count, breaks).
int32_t alter_stats(CHANLSYS* ch, VX_RASBANDINFO band, int32_t function, int32_t bins,
                    const std::vector<double>& breaks = {})
{
    band.band_flags |= 0x8000;
    int32_t rc = CH_write_command(ch, 137);
    rc = rc != 0 ? rc : CH_write_rasterband(ch, &band);
    rc = rc != 0 ? rc : CH_write_long(ch, 1);
    rc = rc != 0 ? rc : CH_write_long(ch, function);
    rc = rc != 0 ? rc : CH_write_long(ch, bins);
    if (rc == 0 && !breaks.empty())
        rc = CH_write_lfloat_array(ch, breaks.data(), static_cast<int32_t>(breaks.size()));
    if (rc != 0 || CH_flush(ch) != 0)
        return -10;
    return read_long(ch);
}

/* ---- stored tiles ---- */

// A decoded tile: pixels in host order, then the tile mask when mask is not empty (1 bit a
// pixel, most significant first).
std::vector<unsigned char> tile_bytes(const std::vector<unsigned char>& pixels,
                                      const std::vector<bool>& mask = {})
{
    std::vector<unsigned char> out = pixels;
    if (!mask.empty()) {
        std::vector<unsigned char> bits((mask.size() + 7) / 8, 0);
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i])
                bits[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

template <class T> std::vector<unsigned char> pixels_of(const std::vector<T>& values)
{
    std::vector<unsigned char> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// Stores a decoded tile at level 0 as the tile loader does: encoded for the band's pixel
// type, behind a four-byte little-endian length.
void store_tile(const VX_RASBANDINFO& band, int32_t row, int32_t column,
                const std::vector<unsigned char>& decoded, int32_t pixel_bytes)
{
    std::vector<unsigned char> data = decoded;
    data.resize(decoded.size() * 2 + 64);
    std::vector<unsigned char> scratch(data.size());
    int32_t length = static_cast<int32_t>(decoded.size());
    VXS_ZIP_STREAM* deflater = nullptr;
    if (zyl_raster::compression_kind(band.band_types) == 1) {
        ASSERT_EQ(VXS_deflate_init(&deflater), 0);
    }
    ASSERT_EQ(VXS_pixel_data_encode(data.data(), &length, pixel_bytes, band.band_types,
                                    scratch.data(), static_cast<int32_t>(scratch.size()), deflater),
              0);
    if (deflater != nullptr)
        VXS_deflate_end(deflater);
    std::vector<unsigned char> block(4);
    zyl_raster::store_le32(block.data(), length);
    block.insert(block.end(), data.begin(), data.begin() + length);
    insert_bytes("INSERT INTO " + table("blk") + " VALUES ($1, 0, $2, $3, $4)",
                 {band.rasterband_id, row, column}, block);
}

// The block mask of band: every block of its grid set but those listed (column, row).
void store_block_mask(const VX_RASBANDINFO& band, int32_t across, int32_t down,
                      const std::vector<std::pair<int32_t, int32_t>>& clear)
{
    VXS_raster_bitmap* mask = VXS_raster_bitmap_create(across, down, nullptr, 0, 1);
    ASSERT_NE(mask, nullptr);
    for (auto [c, r] : clear)
        VXS_raster_bitmap_set(mask, c, r, 0);
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    ASSERT_EQ(VXS_raster_bitmap_serialize(mask, &bytes, &length), 0);
    insert_bytes("INSERT INTO " + table("aux") + " VALUES ($1, 1, $2)", {band.rasterband_id},
                 std::vector<unsigned char>(bytes, bytes + length));
    std::free(bytes);
    VXS_raster_bitmap_destroy(mask, 1);
}

struct StatsPtr {
    VXS_rasterband_stats* p = nullptr;
    ~StatsPtr() { VXS_rasterband_stats_free(p); }
};

// The instance, the raster column with its tables, and the two other users: one who may see
// the raster column, one who may not.
void prepare_instance()
{
    create_instance(kSchema, kInstance);
    make_raster_column(kColumn, 91, "ras_img", 0);
    make_raster_column(kProtected, 92, "ras_prot", 0x400);
    create_second_user(kOther, "OtherPw1");
    create_second_user(kStranger, "StrangerPw1");
    run_sql("GRANT SELECT ON " + user_schema() + ".ras_img, " + table("ras") + ", " + table("bnd") +
            ", " + table("aux") + ", " + table("blk") + " TO " + kOther);
}

void clean_instance()
{
    drop_second_user(kOther);
    drop_second_user(kStranger);
    drop_tables(kColumn, "ras_img");
    drop_tables(kProtected, "ras_prot");
    run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
}

class RasterE2e : public testing::Test {
  protected:
    static void SetUpTestSuite() { prepare_instance(); }
    static void TearDownTestSuite() { clean_instance(); }
    void SetUp() override
    {
        ASSERT_TRUE(server_.ok());
        ASSERT_EQ(raster_create(ch(), "scan", &raster_), 0);
    }
    CHANLSYS* ch() { return server_.ch(); }

    // A band of raster_ created, read back with its id.
    VX_RASBANDINFO make_band(int32_t sequence, int32_t pixel_type = 64)
    {
        VX_RASBANDINFO b = band_of(raster_, sequence, pixel_type);
        int32_t id = 0;
        EXPECT_EQ(band_create(ch(), b, &id), 0);
        VX_RASBANDINFO stored{};
        EXPECT_EQ(band_get(ch(), id, &stored), 0);
        return stored;
    }

    // The statistics of band computed by an alter and read back.
    void compute(const VX_RASBANDINFO& band, int32_t function, int32_t bins, StatsPtr* out,
                 const std::vector<double>& breaks = {})
    {
        ASSERT_EQ(alter_stats(ch(), band, function, bins, breaks), 0);
        std::vector<unsigned char> bytes;
        ASSERT_EQ(band_object(ch(), 209, band.rasterband_id, &bytes), 0);
        out->p = VXS_rasterband_stats_deserialize(bytes.data(), static_cast<int32_t>(bytes.size()));
        ASSERT_NE(out->p, nullptr);
    }

    Server server_;
    int32_t raster_ = 0;
};

/* ---- rasters ---- */

TEST_F(RasterE2e, RasterIdsFollowEachOtherAcrossConnections)
{
    int32_t second = 0, third = 0;
    ASSERT_EQ(raster_create(ch(), "second", &second), 0);
    Server other;
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(raster_create(other.ch(), "third", &third), 0);
    EXPECT_EQ(second, raster_ + 1);
    EXPECT_EQ(third, raster_ + 2);
    EXPECT_EQ(value("SELECT description FROM " + table("ras") +
                    " WHERE raster_id = " + std::to_string(third)),
              "third");
    ASSERT_EQ(call(ch(), 144, {kColumn, third}), 0);
    VX_RASTERINFO r{};
    ASSERT_EQ(CH_read_raster(ch(), &r), 0);
    EXPECT_EQ(r.raster_id, third);
    EXPECT_EQ(r.rastercolumn_id, kColumn);
    EXPECT_STREQ(r.description, "third");
    EXPECT_EQ(call(ch(), 144, {kColumn, third + 100}), VX_RASTER_NOT_FOUND);
    EXPECT_EQ(call(ch(), 144, {kColumn + 100, third}), VX_RASTER_COLUMN_NOT_FOUND);
}

TEST_F(RasterE2e, DeletingARasterRemovesItsBandsAndTiles)
{
    const VX_RASBANDINFO a = make_band(1), b = make_band(2);
    store_tile(a, 0, 0, tile_bytes({1, 2, 3, 4}), 4);
    store_tile(b, 0, 1, tile_bytes({1, 2, 3, 4}), 4);
    const std::string mine = "raster_id = " + std::to_string(raster_);
    ASSERT_EQ(count(table("bnd") + " WHERE " + mine), 2);

    ASSERT_EQ(call(ch(), 20), 0); /* a user transaction refuses the delete */
    EXPECT_EQ(call(ch(), 143, {kColumn, raster_}), VX_TRANS_IN_PROGRESS);
    ASSERT_EQ(call(ch(), 22), 0);
    EXPECT_EQ(count(table("ras") + " WHERE " + mine), 1);
    EXPECT_EQ(count(table("bnd") + " WHERE " + mine), 2);

    EXPECT_EQ(call(ch(), 143, {kColumn, raster_}), 0);
    EXPECT_EQ(call(ch(), 144, {kColumn, raster_}), VX_RASTER_NOT_FOUND); /* and commits */
    EXPECT_EQ(count(table("ras") + " WHERE " + mine), 0);
    EXPECT_EQ(count(table("bnd") + " WHERE " + mine), 0);
    EXPECT_EQ(count(table("blk") + " WHERE rasterband_id IN (" + std::to_string(a.rasterband_id) +
                    ", " + std::to_string(b.rasterband_id) + ")"),
              0);
}

/* ---- bands ---- */

TEST_F(RasterE2e, BandsAreStoredAsSentAndListedBySequence)
{
    std::vector<int32_t> ids;
    for (int32_t sequence = 1; sequence <= 3; ++sequence)
        ids.push_back(make_band(sequence).rasterband_id);
    EXPECT_EQ(ids[1], ids[0] + 1);
    EXPECT_EQ(ids[2], ids[1] + 1);

    VX_RASBANDINFO got{};
    ASSERT_EQ(band_get(ch(), ids[1], &got), 0);
    const VX_RASBANDINFO sent = band_of(raster_, 2);
    EXPECT_EQ(got.sequence_nbr, 2);
    EXPECT_EQ(got.raster_id, raster_);
    EXPECT_EQ(got.rastercolumn_id, kColumn);
    EXPECT_EQ(got.band_types, sent.band_types);
    EXPECT_EQ(got.band_width, 4);
    EXPECT_EQ(got.block_height, 2);
    EXPECT_EQ(got.block_origin_y, 1.0);
    EXPECT_EQ(got.extent.maxx, 3.0);
    EXPECT_STREQ(got.name, "band 2");

    std::vector<VX_RASBANDINFO> list;
    ASSERT_EQ(band_list(ch(), raster_, &list), 0);
    ASSERT_EQ(list.size(), 3u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].rasterband_id, ids[i]);
        EXPECT_EQ(list[i].sequence_nbr, static_cast<int32_t>(i + 1));
    }
    ASSERT_EQ(band_list(ch(), 0, &list), 0); /* the whole column holds them too */
    EXPECT_GE(list.size(), 3u);

    int32_t empty = 0;
    ASSERT_EQ(raster_create(ch(), "empty", &empty), 0);
    ASSERT_EQ(call(ch(), 141, {kColumn, empty}), 0);
    EXPECT_EQ(read_long(ch()), 0) << "a raster without bands";

    EXPECT_EQ(band_get(ch(), ids[2] + 100, &got), VX_RASTER_BAND_NOT_FOUND);
}

TEST_F(RasterE2e, ColourMapIsKeptAndStatisticsAnswerWhatIsStored)
{
    VX_RASBANDINFO b = band_of(raster_, 1);
    b.band_flags = 0x2000;
    std::vector<unsigned char> map = {0, 0, 0, 28, 0, 0, 0, 1, 0, 0, 0, 0,  0,  0,
                                      0, 4, 1, 2,  3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    int32_t id = 0;
    ASSERT_EQ(band_create(ch(), b, &id, map), 0);
    std::vector<unsigned char> back;
    ASSERT_EQ(band_object(ch(), 210, id, &back), 0);
    EXPECT_EQ(back, map);

    /* an alter renames the band and replaces its colour map */
    VX_RASBANDINFO renamed{};
    ASSERT_EQ(band_get(ch(), id, &renamed), 0);
    std::snprintf(renamed.name, sizeof renamed.name, "%s", "renamed");
    map[16] = 99;
    ASSERT_EQ(CH_write_command(ch(), 137), 0);
    ASSERT_EQ(CH_write_rasterband(ch(), &renamed), 0);
    ASSERT_EQ(CH_write_long(ch(), 2), 0);
    ASSERT_EQ(CH_write_long(ch(), static_cast<int32_t>(map.size())), 0);
    ASSERT_EQ(CH_write_block(ch(), map.data(), static_cast<int32_t>(map.size())), 0);
    ASSERT_EQ(CH_flush(ch()), 0);
    ASSERT_EQ(read_long(ch()), 0);
    ASSERT_EQ(band_object(ch(), 210, id, &back), 0);
    EXPECT_EQ(back, map);
    ASSERT_EQ(band_get(ch(), id, &renamed), 0);
    EXPECT_STREQ(renamed.name, "renamed");

    EXPECT_EQ(band_object(ch(), 209, id, &back), VX_NO_RASTER_BAND_STATS);
    /* statistics whose length word claims more than is stored */
    insert_bytes("INSERT INTO " + table("aux") + " VALUES ($1, 2, $2)", {id},
                 {0, 0, 1, 0, 1, 2, 3, 4});
    EXPECT_EQ(band_object(ch(), 209, id, &back), VX_INVALID_RASTER_BAND_STATS);
    VX_RASBANDINFO got{};
    EXPECT_EQ(band_get(ch(), id, &got), 0) << "the channel is in step after the refusal";
    EXPECT_EQ(got.band_flags, 0x2000);
}

TEST_F(RasterE2e, DeletingABandRemovesItsTilesAndObjects)
{
    VX_RASBANDINFO b = make_band(1);
    store_tile(b, 0, 0, tile_bytes({1, 2, 3, 4}), 4);
    store_block_mask(b, 2, 1, {});
    const std::string key = "rasterband_id = " + std::to_string(b.rasterband_id);
    ASSERT_EQ(call(ch(), 139, {kColumn, b.rasterband_id}), 0);
    VX_RASBANDINFO gone{};
    EXPECT_EQ(band_get(ch(), b.rasterband_id, &gone), VX_RASTER_BAND_NOT_FOUND); /* commits */
    EXPECT_EQ(count(table("bnd") + " WHERE " + key), 0);
    EXPECT_EQ(count(table("blk") + " WHERE " + key), 0);
    EXPECT_EQ(count(table("aux") + " WHERE " + key), 0);
    EXPECT_EQ(call(ch(), 139, {kColumn, b.rasterband_id}), VX_RASTER_BAND_NOT_FOUND);
}

TEST_F(RasterE2e, DetachedBandsHoldTheNegatedRasterId)
{
    const VX_RASBANDINFO b = make_band(1);
    const std::string band_raster = "SELECT raster_id FROM " + table("bnd") +
                                    " WHERE rasterband_id = " + std::to_string(b.rasterband_id);
    ASSERT_EQ(call(ch(), 146, {kColumn, b.rasterband_id, raster_}), 0);
    EXPECT_EQ(value(band_raster), std::to_string(-raster_));
    EXPECT_EQ(call(ch(), 146, {kColumn, b.rasterband_id, raster_}), VX_RASTER_OUT_OF_RANGE);

    int32_t other = 0;
    ASSERT_EQ(raster_create(ch(), "other", &other), 0);
    EXPECT_EQ(call(ch(), 145, {kColumn, b.rasterband_id, other}), 0);
    EXPECT_EQ(value(band_raster), std::to_string(other));
    EXPECT_EQ(call(ch(), 145, {kColumn, b.rasterband_id, raster_}), 0);
    EXPECT_EQ(value(band_raster), std::to_string(raster_));
    EXPECT_EQ(call(ch(), 145, {kColumn, b.rasterband_id, other + 100}), VX_RASTER_NOT_FOUND);
}

/* ---- rights ---- */

TEST_F(RasterE2e, ChangesAreTheOwnersAlone)
{
    const VX_RASBANDINFO b = make_band(1);
    store_tile(b, 0, 0, tile_bytes({1, 2, 3, 4}), 4);
    Server other(svrclient::Login{kOther, "OtherPw1", zyltest::pg_settings().database});
    ASSERT_TRUE(other.ok());
    VX_RASBANDINFO seen{};
    EXPECT_EQ(band_get(other.ch(), b.rasterband_id, &seen), 0) << "it may see the band";
    EXPECT_EQ(call(other.ch(), 139, {kColumn, b.rasterband_id}), VX_NO_PERMISSIONS);
    EXPECT_EQ(call(other.ch(), 143, {kColumn, raster_}), VX_NO_PERMISSIONS);
    EXPECT_EQ(call(other.ch(), 146, {kColumn, b.rasterband_id, raster_}), VX_NO_PERMISSIONS);
    EXPECT_EQ(call(other.ch(), 145, {kColumn, b.rasterband_id, raster_}), VX_NO_PERMISSIONS);
    const std::string key = "rasterband_id = " + std::to_string(b.rasterband_id);
    EXPECT_EQ(count(table("bnd") + " WHERE " + key + " AND raster_id = " + std::to_string(raster_)),
              1);
    EXPECT_EQ(count(table("blk") + " WHERE " + key), 1);
    EXPECT_EQ(count(table("ras") + " WHERE raster_id = " + std::to_string(raster_)), 1);

    Server stranger(svrclient::Login{kStranger, "StrangerPw1", zyltest::pg_settings().database});
    ASSERT_TRUE(stranger.ok());
    EXPECT_EQ(band_get(stranger.ch(), b.rasterband_id, &seen), VX_NO_PERMISSIONS);
    EXPECT_EQ(call(stranger.ch(), 144, {kColumn, raster_}), VX_NO_PERMISSIONS);

    Server read_only(login(), true);
    ASSERT_TRUE(read_only.ok());
    int32_t id = 0;
    EXPECT_EQ(raster_create(read_only.ch(), "no", &id), kReadOnly);
    EXPECT_EQ(band_create(read_only.ch(), band_of(raster_, 2), &id), kReadOnly);
    EXPECT_EQ(call(read_only.ch(), 139, {kColumn, b.rasterband_id}), kReadOnly);
}

TEST_F(RasterE2e, ProtectedDataNeedsTheApplication)
{
    int32_t raster = 0, band = 0;
    ASSERT_EQ(raster_create(ch(), "protected", &raster, kProtected), 0);
    VX_RASBANDINFO b = band_of(raster, 1);
    b.rastercolumn_id = kProtected;
    ASSERT_EQ(band_create(ch(), b, &band), 0);
    EXPECT_EQ(call(ch(), 146, {kProtected, band, raster}), VX_WRONG_APPLICATION);
    EXPECT_EQ(call(ch(), 139, {kProtected, band}), VX_WRONG_APPLICATION);
    EXPECT_EQ(call(ch(), 143, {kProtected, raster}), VX_WRONG_APPLICATION);
    EXPECT_EQ(count(table("bnd", kProtected) + " WHERE raster_id = " + std::to_string(raster)), 1);
    EXPECT_EQ(count(table("ras", kProtected) + " WHERE raster_id = " + std::to_string(raster)), 1);

    ASSERT_EQ(CH_write_command(ch(), 194), 0); /* the connection's application ids */
    ASSERT_EQ(CH_write_long(ch(), 1), 0);
    const int32_t application = 1;
    ASSERT_EQ(CH_write_fid_array(ch(), &application, 1), 0);
    ASSERT_EQ(CH_flush(ch()), 0);
    ASSERT_EQ(read_long(ch()), 0);
    EXPECT_EQ(call(ch(), 146, {kProtected, band, raster}), 0);
    EXPECT_EQ(value("SELECT raster_id FROM " + table("bnd", kProtected) +
                    " WHERE rasterband_id = " + std::to_string(band)),
              std::to_string(-raster));
}

/* ---- statistics ---- */

TEST_F(RasterE2e, SmallPixelsGetDirectBins)
{
    /* one 2 x 2 tile of 8-bit values 0, 1, 1, 255 at block (0, 0); block (1, 0) empty */
    const VX_RASBANDINFO b = make_band(1);
    store_tile(b, 0, 0, tile_bytes({0, 1, 1, 255}), 4);
    StatsPtr s;
    compute(b, 1, 0, &s);
    EXPECT_EQ(s.p->minimum, 0);
    EXPECT_EQ(s.p->maximum, 255);
    EXPECT_DOUBLE_EQ(s.p->mean, 64.25);
    EXPECT_NEAR(s.p->stddev, std::sqrt((0 + 1 + 1 + 255.0 * 255 - 257.0 * 257 / 4) / 3), 1e-9);
    EXPECT_EQ(s.p->distribution, 2);
    ASSERT_EQ(s.p->count, 256);
    EXPECT_EQ(s.p->values[0], 1);
    EXPECT_EQ(s.p->values[1], 2);
    EXPECT_EQ(s.p->values[255], 1);
    double total = 0;
    for (int32_t i = 0; i < s.p->count; ++i)
        total += s.p->values[i];
    EXPECT_EQ(total, 4);
}

TEST_F(RasterE2e, SixteenBitBinsFollowTheRange)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> left, right; // the two tiles of the band
        int32_t function, bins;            // expected
        int32_t max_bin;                   // the bin of the maximum
    } cases[] = {
        {"100 to 300: a bin per value", {100, 150, 200, 250}, {300, 120, 180, 260}, 2, 201, 200},
        {"0 to 1000: 256 linear bins", {0, 250, 500, 750}, {1000, 10, 20, 30}, 3, 256, 255},
    };
    int32_t sequence = 1;
    for (const Case& c : cases) {
        const VX_RASBANDINFO b = make_band(sequence++, 128);
        store_tile(b, 0, 0, tile_bytes(pixels_of(c.left)), 8);
        store_tile(b, 0, 1, tile_bytes(pixels_of(c.right)), 8);
        StatsPtr s;
        compute(b, 1, 0, &s);
        EXPECT_EQ(s.p->distribution, c.function) << c.what;
        ASSERT_EQ(s.p->count, c.bins) << c.what;
        EXPECT_EQ(s.p->values[c.max_bin], 1) << c.what << ": the maximum";
        EXPECT_EQ(s.p->values[0], 1) << c.what << ": the minimum";
        double total = 0;
        for (int32_t i = 0; i < s.p->count; ++i)
            total += s.p->values[i];
        EXPECT_EQ(total, 8) << c.what;
    }
}

TEST_F(RasterE2e, ExplicitBreaksAndMasksDecideWhatIsCounted)
{
    /* left tile 5, 10, 15, 20 with no tile mask; right tile 99, 7, 7, 7 whose tile mask keeps
       only 99; breaks 10 and 20 */
    const VX_RASBANDINFO b = make_band(1, 128);
    store_tile(b, 0, 0, tile_bytes(pixels_of(std::vector<uint16_t>{5, 10, 15, 20})), 8);
    store_tile(
        b, 0, 1,
        tile_bytes(pixels_of(std::vector<uint16_t>{99, 7, 7, 7}), {true, false, false, false}), 8);
    StatsPtr s;
    compute(b, 5, 3, &s, {10, 20});
    EXPECT_EQ(s.p->distribution, 5);
    ASSERT_EQ(s.p->count, 3);
    EXPECT_EQ(s.p->values[0], 1);
    EXPECT_EQ(s.p->values[1], 2);
    EXPECT_EQ(s.p->values[2], 2);
    EXPECT_EQ(s.p->minimum, 5);
    EXPECT_EQ(s.p->maximum, 99);
    EXPECT_DOUBLE_EQ(s.p->mean, (5 + 10 + 15 + 20 + 99) / 5.0);

    /* the block mask leaves the right block out, though its tile is stored */
    const VX_RASBANDINFO masked = make_band(2, 128);
    store_tile(masked, 0, 0, tile_bytes(pixels_of(std::vector<uint16_t>{5, 10, 15, 20})), 8);
    store_tile(masked, 0, 1, tile_bytes(pixels_of(std::vector<uint16_t>{99, 7, 7, 7})), 8);
    store_block_mask(masked, 2, 1, {{1, 0}});
    StatsPtr m;
    compute(masked, 5, 3, &m, {10, 20});
    EXPECT_EQ(m.p->maximum, 20);
    EXPECT_EQ(m.p->values[0], 1);
    EXPECT_EQ(m.p->values[1], 2);
    EXPECT_EQ(m.p->values[2], 1);
}

TEST_F(RasterE2e, FloatAndCompressedTilesAreDecoded)
{
    /* floats with linear bins: 0.5 in the first bin, 4.5 in the last */
    const VX_RASBANDINFO f = make_band(1, 258);
    store_tile(f, 0, 0, tile_bytes(pixels_of(std::vector<float>{0.5f, 1.5f, 2.5f, 4.5f})), 16);
    StatsPtr s;
    compute(f, 3, 4, &s);
    EXPECT_EQ(s.p->minimum, 0.5);
    EXPECT_EQ(s.p->maximum, 4.5);
    EXPECT_DOUBLE_EQ(s.p->mean, 2.25);
    ASSERT_EQ(s.p->count, 4);
    EXPECT_EQ(s.p->values[0], 1);
    EXPECT_EQ(s.p->values[1], 1);
    EXPECT_EQ(s.p->values[2], 1);
    EXPECT_EQ(s.p->values[3], 1);

    /* 16-bit pixels deflated, with a tile mask that drops one pixel */
    VX_RASBANDINFO z = band_of(raster_, 2, 128);
    z.band_types |= 1 << 10;
    int32_t id = 0;
    ASSERT_EQ(band_create(ch(), z, &id), 0);
    ASSERT_EQ(band_get(ch(), id, &z), 0);
    store_tile(z, 0, 0,
               tile_bytes(pixels_of(std::vector<uint16_t>{1000, 2000, 3000, 60000}),
                          {true, true, true, false}),
               8);
    StatsPtr c;
    compute(z, 1, 0, &c);
    EXPECT_EQ(c.p->minimum, 1000);
    EXPECT_EQ(c.p->maximum, 3000);
    EXPECT_DOUBLE_EQ(c.p->mean, 2000);
    EXPECT_DOUBLE_EQ(c.p->stddev, 1000);
}

TEST_F(RasterE2e, StatisticsOfAChangedLayoutAreRefused)
{
    VX_RASBANDINFO b = make_band(1);
    b.block_width = 4;
    EXPECT_EQ(alter_stats(ch(), b, 1, 0), VX_OPERATION_NOT_ALLOWED);
    VX_RASBANDINFO stored{};
    ASSERT_EQ(band_get(ch(), b.rasterband_id, &stored), 0);
    EXPECT_EQ(stored.block_width, 2) << "nothing was stored";
    std::vector<unsigned char> none;
    EXPECT_EQ(band_object(ch(), 209, b.rasterband_id, &none), VX_NO_RASTER_BAND_STATS);
}

TEST_F(RasterE2e, StatisticsOfBandsTheirTilesCannotCoverAreRefused)
{
    /* each band is stored as sent; what its statistics would read is not what it says */
    struct Case {
        const char* what;
        int32_t code;
        std::function<void(VX_RASBANDINFO*)> change;        /* before the band is created */
        std::function<void(const VX_RASBANDINFO&)> store;   /* after */
    } cases[] = {
        {"a band of width 0", VX_INVALID_PARAM_VALUE, [](VX_RASBANDINFO* b) { b->band_width = 0; },
         [](const VX_RASBANDINFO&) {}},
        {"a block mask of another grid", VX_INVALID_RASTER_BITMAP, [](VX_RASBANDINFO*) {},
         [](const VX_RASBANDINFO& b) { store_block_mask(b, 3, 1, {}); }},
        {"a tile whose length word exceeds its bytes", VX_OPERATION_FAILED,
         [](VX_RASBANDINFO*) {},
         [](const VX_RASBANDINFO& b) {
             insert_bytes("INSERT INTO " + table("blk") + " VALUES ($1, 0, $2, $3, $4)",
                          {b.rasterband_id, 0, 0}, {0, 1, 0, 0, 1, 2, 3, 4});
         }},
    };
    int32_t sequence = 1;
    for (const Case& c : cases) {
        VX_RASBANDINFO sent = band_of(raster_, sequence++);
        c.change(&sent);
        int32_t id = 0;
        ASSERT_EQ(band_create(ch(), sent, &id), 0) << c.what;
        VX_RASBANDINFO b{};
        ASSERT_EQ(band_get(ch(), id, &b), 0) << c.what;
        c.store(b);
        const std::string before = value("SELECT md5(string_agg(o::text, ',' ORDER BY o::text)) "
                                         "FROM " + table("aux") + " o WHERE rasterband_id = " +
                                         std::to_string(id));
        EXPECT_EQ(alter_stats(ch(), b, 1, 0), c.code) << c.what;
        std::vector<unsigned char> none;
        EXPECT_EQ(band_object(ch(), 209, id, &none), VX_NO_RASTER_BAND_STATS) << c.what;
        VX_RASBANDINFO stored{};
        ASSERT_EQ(band_get(ch(), id, &stored), 0) << c.what << ": the channel is in step";
        EXPECT_EQ(stored.band_flags, b.band_flags) << c.what;
        EXPECT_EQ(value("SELECT md5(string_agg(o::text, ',' ORDER BY o::text)) FROM " +
                        table("aux") + " o WHERE rasterband_id = " + std::to_string(id)),
                  before)
            << c.what << ": nothing changed";
    }
}

/* ---- the replies on each road ---- */

class RasterWire : public testing::TestWithParam<Road::Kind> {
  protected:
    static void SetUpTestSuite() { prepare_instance(); }
    static void TearDownTestSuite() { clean_instance(); }
};

TEST_P(RasterWire, EveryReplyReadsBackAsSent)
{
    Road road(GetParam(), kInstance, kSchema);
    ASSERT_TRUE(road.connected());
    CHANLSYS* ch = road.channel;
    int32_t raster = 0;
    ASSERT_EQ(raster_create(ch, "wire", &raster), 0);
    ASSERT_EQ(call(ch, 144, {kColumn, raster}), 0);
    VX_RASTERINFO r{};
    ASSERT_EQ(CH_read_raster(ch, &r), 0);
    EXPECT_EQ(r.raster_id, raster);
    EXPECT_STREQ(r.description, "wire");

    VX_RASBANDINFO mapped = band_of(raster, 1, 128);
    mapped.band_flags = 0x2000;
    const std::vector<unsigned char> map = {0, 0, 0, 22, 0, 0, 0, 1, 0, 0, 0,
                                            0, 0, 0, 0,  2, 9, 8, 7, 6, 5, 4};
    int32_t first = 0, second = 0;
    ASSERT_EQ(band_create(ch, mapped, &first, map), 0);
    ASSERT_EQ(band_create(ch, band_of(raster, 2, 128), &second), 0);
    std::vector<VX_RASBANDINFO> list;
    ASSERT_EQ(band_list(ch, raster, &list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].rasterband_id, first);
    EXPECT_EQ(list[0].band_flags, 0x2000);
    EXPECT_EQ(list[1].rasterband_id, second);
    EXPECT_STREQ(list[1].name, "band 2");
    EXPECT_EQ(list[1].extent.maxy, 1.0);
    EXPECT_EQ(list[1].block_origin_y, 1.0);
    std::vector<unsigned char> back;
    ASSERT_EQ(band_object(ch, 210, first, &back), 0);
    EXPECT_EQ(back, map);

    /* the breaks travel as lfloats; the statistics come back as a block */
    VX_RASBANDINFO b{};
    ASSERT_EQ(band_get(ch, second, &b), 0);
    store_tile(b, 0, 0, tile_bytes(pixels_of(std::vector<uint16_t>{5, 10, 15, 20})), 8);
    ASSERT_EQ(alter_stats(ch, b, 5, 3, {10, 20}), 0);
    ASSERT_EQ(band_object(ch, 209, second, &back), 0);
    StatsPtr s;
    s.p = VXS_rasterband_stats_deserialize(back.data(), static_cast<int32_t>(back.size()));
    ASSERT_NE(s.p, nullptr);
    ASSERT_EQ(s.p->count, 3);
    EXPECT_EQ(s.p->breaks[0], 10);
    EXPECT_EQ(s.p->breaks[1], 20);
    EXPECT_EQ(s.p->values[0], 1);
    EXPECT_EQ(s.p->values[1], 2);
    EXPECT_EQ(s.p->values[2], 1);
    EXPECT_EQ(call(ch, 146, {kColumn, second, raster}), 0);
    EXPECT_EQ(call(ch, 143, {kColumn, raster}), 0);
}

// The XDR road is the server's own code, which the first library's program runs.
std::vector<Road::Kind> wire_roads()
{
    if (this_library() == Library::second)
        return {Road::kTcpNative, Road::kInProcess};
    return {Road::kTcpNative, Road::kTcpXdr, Road::kInProcess};
}

INSTANTIATE_TEST_SUITE_P(Roads, RasterWire, testing::ValuesIn(wire_roads()), road_name);

} // namespace
