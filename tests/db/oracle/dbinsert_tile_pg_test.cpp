/*
 * tests/db/oracle/dbinsert_tile_pg_test.cpp
 *    Raster tile writes of the second library through a stream, read back from the block
 *    table with SQL; an instance in admin schema zyl_rtwrite, raster column 5 on parcels
 *    (registered with the raster flag through the server's look-up).
 *
 *    insert:   a row of a raster-column table written with its raster id after its tiles; each
 *              tile stored as its length (4 bytes, least significant first) and its bytes under
 *              its key; tiles of 400000 bytes commit at the third (the count starting again),
 *              and inside a user transaction the count does not grow
 *    conflict: a replaced tile keeps its data under the negated band id, and a new tile of the
 *              same key is added beside it
 *    raster id: of the row an update addresses: by the raster column itself (the row's last
 *              value or the set-up's id), by the update's condition, 0 for a NULL raster
 *    raster ids: of every row an update by where clause changes; none when the update writes
 *              no raster column; an unknown column's code
 *    delete:   a row deleted by its row id takes its raster (bands and tiles) and only its
 *              own; a row with a NULL raster takes none; deletes by where clause and by ids
 *              take the rasters of their rows, a failed one none
 *    registered: the raster column is no row-id column (-53); grants and revokes reach the
 *              four raster tables; those tables are among the registration's tables
 *    refusal:  a stream's insert naming an unknown raster and an update of one raster id into
 *              another answer -15 with the trigger's 20015 and keep nothing
 *    to NULL:  an update of every row setting the raster column NULL, as the server runs it,
 *              frees exactly their rasters (marked, then deleted with bands and tiles)
 *    bad:      tiles without a tile set-up or without a buffer -65, a negative length -66, two
 *              raster columns named -247, a failed tile -51 with the DBMS error in the stream
 *              and the transaction rolled back, the next tile stored
 *    held:     tiles held and sent together end as the same tiles one by one (the shared
 *              cases); inside a user transaction none is held
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbinsert.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrasterband_io.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/db/common/tile_hold_cases.h"
#include "tests/db/oracle/ora_raster_fixture.h"
#include "vx_codes.h"

namespace {

constexpr char kAdmin[] = "zyl_rtwrite";
constexpr int32_t kColumn = oratest::kRasterColumnId;

/* The server's registration look-up of the tests: parcels is registered with rasters. */
int32_t find_registration(void* owner, const char*, REGISTRATION* out)
{
    *out = REGISTRATION{};
    out->registration_id = 9;
    out->object_flags = 0x40 | 0x2; /* rasters, and the row-id column ID */
    std::snprintf(out->rowid_column, sizeof out->rowid_column, "ID");
    std::snprintf(out->owner, sizeof out->owner, "%s", static_cast<const char*>(owner));
    std::snprintf(out->table_name, sizeof out->table_name, "PARCELS");
    return 0;
}

VX_COLUMN_DEF def(const char* name, int32_t type)
{
    VX_COLUMN_DEF d{};
    std::snprintf(d.column_name, sizeof d.column_name, "%s", name);
    d.zyl_type = type;
    d.size = 4;
    return d;
}

class OraTileWrites : public oratest::RasterColumnSuite<kAdmin> {
  protected:
    void SetUp() override
    {
        RasterColumnSuite::SetUp();
        ASSERT_NO_FATAL_FAILURE(create(column()));
        ctx()->callbacks.registration_find_by_name = find_registration;
        ctx()->callbacks.server_connection = const_cast<char*>(owner_.c_str());
        for (int32_t id : {1, 2}) {
            VX_RASTERINFO r{};
            r.raster_id = id;
            r.rastercolumn_id = kColumn;
            ASSERT_EQ(DB_raster_def_insert(ctx(), &r), 0);
        }
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 10;
        spec.attribute_bytes = 10000;
        DB_STREAM* s = nullptr;
        ASSERT_EQ(DB_stream_init(&s, ctx(), owner_.c_str(), "tiles", spec), 0);
        stream_.reset(s);
    }
    void TearDown() override
    {
        stream_.reset();
        RasterColumnSuite::TearDown();
    }
    DB_STREAM* stream() { return stream_.get(); }
    REGISTRATION registration() const
    {
        REGISTRATION r{};
        find_registration(const_cast<char*>(owner_.c_str()), "PARCELS", &r);
        return r;
    }
    /* The insert of (ID, RASTER) set up on the stream. */
    int init_insert()
    {
        char id[] = "ID", raster[] = "RASTER";
        char* names[] = {id, raster};
        const REGISTRATION reg = registration();
        int rc = DB_stream_init_insert_table(stream(), "PARCELS", &reg, 0, 2, names, nullptr);
        const VX_COLUMN_DEF defs[] = {def("ID", VX_INTEGER_TYPE), def("RASTER", VX_RASTER_TYPE)};
        if (rc == 0)
            rc = DB_stream_init_array_insert(stream(), 2, defs, 1);
        return rc;
    }
    /* One tile of n bytes of value byte, its 4 bytes of room in front. */
    int tile(int32_t band, int32_t row, int32_t column, int32_t level, int32_t n, int byte = 0xab)
    {
        std::vector<unsigned char> block(static_cast<size_t>(n) + 4, static_cast<unsigned char>(byte));
        return DB_execute_insert_tile(stream(), band, row, column, level, block.data(), n);
    }
    std::string blocks() const { return schema_ + ".zyl_blk_5"; }
    /* Band band_id of raster raster_id with one tile. */
    void band_with_tile(int32_t band_id, int32_t raster_id)
    {
        VX_RASBANDINFO b{};
        b.rasterband_id = band_id;
        b.raster_id = raster_id;
        b.sequence_nbr = 1;
        b.rastercolumn_id = kColumn;
        b.band_width = b.band_height = 10;
        b.block_width = b.block_height = 16;
        b.band_types = 8 << 19;
        b.extent = {0.0, 0.0, 9.0, 9.0};
        b.block_origin_y = 9.0;
        ASSERT_EQ(DB_rasterband_def_insert(ctx(), &b), 0) << DB_instance_get_xerr(ctx()).err_msg1;
        sql("INSERT INTO " + blocks() + " VALUES (" + std::to_string(band_id) +
            ", 0, 0, 0, '\\x01')");
    }
    std::string tiles_seen()
    {
        return sql("SELECT coalesce(string_agg(rasterband_id || '/' || rrd_factor || '/' || "
                   "row_nbr || '/' || col_nbr || ':' || octet_length(block_data), ' ' ORDER BY "
                   "rasterband_id, rrd_factor, row_nbr, col_nbr), '') FROM " +
                   blocks());
    }

    zyltest::Stream stream_;
};

TEST_F(OraTileWrites, ARowIsWrittenWithItsRasterIdAfterItsTiles)
{
    ASSERT_EQ(init_insert(), 0) << stream()->error.err_msg1;
    std::vector<unsigned char> block = {0, 0, 0, 0, 0x10, 0x20, 0x30};
    ASSERT_EQ(DB_execute_insert_tile(stream(), 7, 2, 3, 1, block.data(), 3), 0)
        << stream()->error.err_msg1;
    int32_t id = 40;
    VX_RASTERATTR raster{};
    raster.raster_id = 1;
    void* values[] = {&id, &raster};
    const int16_t indicators[] = {0, 0};
    ASSERT_EQ(DB_stream_execute_insert_table(stream(), indicators, values, 1, 0), 0)
        << stream()->error.err_msg1;
    ASSERT_EQ(DB_stream_flush_buffered_inserts(stream()), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(sql("SELECT raster FROM " + schema_ + ".parcels WHERE id = 40"), "1");
    EXPECT_EQ(sql("SELECT rasterband_id || ' ' || rrd_factor || ' ' || row_nbr || ' ' || col_nbr "
                  "|| ' ' || encode(block_data, 'hex') FROM " + blocks()),
              "7 1 2 3 03000000102030");
    int32_t stream_column = 0;
    DB_stream_get_rastercolumn_id(stream(), &stream_column);
    EXPECT_EQ(stream_column, kColumn);
}

TEST_F(OraTileWrites, TilesCommitOncePerMebibyteOutsideAUserTransaction)
{
    ASSERT_EQ(init_insert(), 0) << stream()->error.err_msg1;
    ASSERT_EQ(tile(7, 0, 0, 0, 400000), 0);
    ASSERT_EQ(tile(7, 0, 1, 0, 400000), 0);
    EXPECT_EQ(stream()->raster.tile_bytes_written, 800000);
    EXPECT_EQ(tiles_seen(), ""); /* not committed yet */
    ASSERT_EQ(tile(7, 0, 2, 0, 400000), 0);
    EXPECT_EQ(stream()->raster.tile_bytes_written, 0);
    EXPECT_EQ(tiles_seen(), "7/0/0/0:400004 7/0/0/1:400004 7/0/0/2:400004");
    ASSERT_EQ(tile(7, 0, 3, 0, 10), 0);
    EXPECT_EQ(stream()->raster.tile_bytes_written, 10); /* counting again from 0 */

    ASSERT_EQ(DB_trans_user_start(ctx()), 0);
    ASSERT_EQ(tile(7, 1, 0, 0, 400000), 0);
    ASSERT_EQ(tile(7, 1, 1, 0, 400000), 0);
    EXPECT_EQ(stream()->raster.tile_bytes_written, 10); /* the user's transaction decides */
    ASSERT_EQ(DB_trans_user_rollback(ctx()), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM " + blocks() + " WHERE row_nbr = 1"), "0");
}

TEST_F(OraTileWrites, HeldTilesGoTogetherAndEndAsTilesOneByOneDo)
{
    const tileholdcases::Library lib{
        [&]() {
            sql("DELETE FROM " + blocks());
            ASSERT_EQ(init_insert(), 0) << stream()->error.err_msg1;
            stream()->raster.tile_bytes_written = 0;
        },
        [&]() { return stream(); },
        [&]() { return db_commit(ctx()); },
        [&]() { return sql(tileholdcases::stored_rows_query(blocks())); },
    };
    tileholdcases::run(lib);
}

TEST_F(OraTileWrites, NoTileIsHeldInsideAUserTransaction)
{
    ASSERT_EQ(init_insert(), 0);
    ASSERT_EQ(DB_trans_user_start(ctx()), 0);
    ASSERT_EQ(DB_stream_hold_tiles(stream()), 0);
    ASSERT_EQ(tile(7, 0, 0, 0, 10), 0);
    EXPECT_EQ(stream()->raster.tile_hold.pending, 0); /* sent at once */
    EXPECT_EQ(tile(7, 0, 0, 0, 10), VX_DBMS_ERROR);   /* so its key is taken at once */
    int32_t failed = 0;
    EXPECT_EQ(DB_stream_send_tiles(stream(), &failed), 0);
    EXPECT_EQ(failed, -1); /* none was held */
    EXPECT_EQ(tiles_seen(), "");       /* the user's transaction went with the failure */
}

TEST_F(OraTileWrites, AReplacedTileIsKeptUnderTheNegatedBandBesideTheNewOne)
{
    ASSERT_EQ(init_insert(), 0);
    ASSERT_EQ(tile(5, 0, 1, 0, 10, 1), 0);
    ASSERT_EQ(tile(5, 0, 2, 0, 10, 1), 0);
    ASSERT_EQ(DB_stream_save_conflict_tile(stream(), 5, 0, 0, 1), 0) << stream()->error.err_msg1;
    ASSERT_EQ(tile(5, 0, 1, 0, 20, 2), 0) << stream()->error.err_msg1;
    ASSERT_EQ(DB_stream_save_conflict_tile(stream(), 5, 0, 0, 2), 0); /* prepared once */
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(tiles_seen(), "-5/0/0/1:14 -5/0/0/2:14 5/0/0/1:24");
    EXPECT_EQ(sql("SELECT get_byte(block_data, 4) FROM " + blocks() + " WHERE rasterband_id = -5 "
                  "AND col_nbr = 1"),
              "1");
}

TEST_F(OraTileWrites, TheRasterIdOfTheRowAnUpdateAddresses)
{
    sql("INSERT INTO " + schema_ + ".parcels (id, name, raster) VALUES (1, 'a', 2), (2, 'b', NULL)");
    char name[] = "NAME", raster[] = "RASTER", id[] = "ID";
    const REGISTRATION reg = registration();
    int32_t key = 0, raster_id = -1;
    void* values[] = {&key, &key, &key};
    const int16_t indicators[] = {0, 0, 0};
    const VX_COLUMN_DEF defs[] = {def("NAME", VX_STRING_TYPE), def("RASTER", VX_RASTER_TYPE),
                                  def("ID", VX_INTEGER_TYPE)};
    const DB_ROW row{3, defs, indicators, values};
    char* names[] = {name, raster, id};
    ASSERT_EQ(DB_stream_init_set_row(stream(), &reg, -1, 3, names, nullptr), 0)
        << stream()->error.err_msg1;
    const struct Case {
        const char* addressing;
        int32_t key, by_row, expected;
    } cases[] = {
        {"ID", 1, 1, 2},       /* read with the update's condition */
        {"ID", 2, 1, 0},       /* a NULL raster */
        {"ID", 99, 1, 0},      /* no such row */
        {"raster", 17, 1, 17}, /* addressed by its raster id: the row's last value */
    };
    for (const Case& c : cases) {
        key = c.key;
        raster_id = -1;
        EXPECT_EQ(DB_stream_query_raster_id(stream(), c.addressing, &row, c.by_row, &raster_id), 0)
            << c.addressing << " " << c.key << ": " << stream()->error.err_msg1;
        EXPECT_EQ(raster_id, c.expected) << c.addressing << " " << c.key;
    }
    /* a set-up for one row id addresses it without a value; that id is no raster id, as the
     * row query column is not the raster column */
    ASSERT_EQ(DB_stream_init_set_row(stream(), &reg, 1, 3, names, nullptr), 0);
    EXPECT_EQ(DB_stream_query_raster_id(stream(), "ID", &row, 0, &raster_id), 0);
    EXPECT_EQ(raster_id, 2);
    EXPECT_EQ(DB_stream_query_raster_id(stream(), "RASTER", &row, 0, &raster_id), 0);
    EXPECT_EQ(raster_id, 0);

    /* a row written under a set-up leaves its condition to the set-up's next rows */
    ASSERT_EQ(DB_stream_init_set_row(stream(), &reg, -1, 3, names, nullptr), 0);
    ASSERT_EQ(DB_stream_init_update_buffer(stream(), 3, defs), 0);
    char text[] = "c";
    int32_t none = 0, row_id = 2;
    void* written[] = {text, &none, &row_id};
    const int16_t given[] = {2, 1, 2}; /* row 2 keeps its NULL raster */
    ASSERT_EQ(DB_stream_execute_update_row(stream(), given, written, 0, "ID", 0), 0)
        << stream()->error.err_msg1;
    key = 1;
    raster_id = -1;
    EXPECT_EQ(DB_stream_query_raster_id(stream(), "ID", &row, 1, &raster_id), 0)
        << stream()->error.err_msg1;
    EXPECT_EQ(raster_id, 2);
}

/* The rasters an update by where clause replaces: those of every row it changes, each once,
 * none when the update writes no raster column or no row has one. */
TEST_F(OraTileWrites, TheRasterIdsOfTheRowsOfAWhereClause)
{
    sql("INSERT INTO " + schema_ + ".parcels (id, name, raster) VALUES (1, 'a', 1), "
        "(2, 'b', 2), (3, 'c', NULL)");
    char name[] = "NAME", raster[] = "RASTER";
    const struct Case {
        const char* where;
        bool writes_raster;
        int expected_rc;
        std::vector<int32_t> ids;
    } cases[] = {
        {"ID <= 3", true, 0, {1, 2}},
        {"", true, 0, {1, 2}},              /* every row */
        {"WHERE ID >= 2", true, 0, {2}},    /* the keyword is skipped */
        {"ID = 3", true, 0, {}},            /* a NULL raster */
        {"ID > 99", true, 0, {}},           /* no row */
        {"ID <= 3", false, 0, {}},          /* no raster column written */
        {"NOSUCH = 1", true, VX_COLUMN_NOT_FOUND, {}},
    };
    for (const Case& c : cases) {
        char* names[] = {name, raster};
        ASSERT_EQ(DB_stream_init_update_table(stream(), "PARCELS", c.writes_raster ? 2 : 1,
                                              names, strdup(c.where)),
                  0)
            << c.where << ": " << stream()->error.err_msg1;
        int32_t* ids = nullptr;
        int32_t count = -1;
        EXPECT_EQ(DB_stream_query_raster_ids(stream(), &ids, &count), c.expected_rc)
            << c.where << ": " << stream()->error.err_msg1;
        std::vector<int32_t> found(ids, ids + (ids != nullptr ? count : 0));
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.ids) << c.where;
        EXPECT_EQ(ids == nullptr, count == 0) << c.where;
        std::free(ids);
    }
}

/* The trigger's refusal of a raster id answers -15 through a stream as through a package:
 * an insert naming an unknown raster and an update of one raster id into another; nothing
 * of the statement is kept. */
TEST_F(OraTileWrites, ARefusedRasterIdIsNoAccessThroughAStream)
{
    const auto rows = [this] {
        return sql("SELECT coalesce(string_agg(id || ':' || coalesce(raster::text, '-'), ' ' "
                   "ORDER BY id), '') FROM " + schema_ + ".parcels");
    };
    const auto refused = [this](const char* what) {
        const VX_ERROR e = DB_stream_get_xerr(stream());
        EXPECT_EQ(e.ext_error, 20015) << what;
        EXPECT_NE(std::string(e.err_msg1).find("invalid raster id 99"), std::string::npos)
            << what << ": " << e.err_msg1;
    };
    ASSERT_EQ(init_insert(), 0) << stream()->error.err_msg1;
    int32_t id = 40;
    VX_RASTERATTR unknown{};
    unknown.raster_id = 99;
    void* row[] = {&id, &unknown};
    const int16_t present[] = {0, 0};
    int rc = DB_stream_execute_insert_table(stream(), present, row, 1, 0);
    if (rc == 0)
        rc = DB_stream_flush_buffered_inserts(stream());
    EXPECT_EQ(rc, VX_NO_ACCESS);
    refused("insert");
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(rows(), "");

    sql("INSERT INTO " + schema_ + ".parcels (id, name, raster) VALUES (1, 'a', 1)");
    char raster[] = "RASTER";
    char* names[] = {raster};
    ASSERT_EQ(DB_stream_init_update_table(stream(), "PARCELS", 1, names, strdup("ID = 1")), 0)
        << stream()->error.err_msg1;
    const VX_COLUMN_DEF defs[] = {def("RASTER", VX_RASTER_TYPE)};
    ASSERT_EQ(DB_stream_init_update_buffer(stream(), 1, defs), 0) << stream()->error.err_msg1;
    VX_RASTERATTR other{};
    other.raster_id = 99;
    void* values[] = {&other};
    const int16_t indicators[] = {VX_INDICATOR_VALUE};
    EXPECT_EQ(DB_stream_execute_update_table(stream(), indicators, values, 0), VX_NO_ACCESS);
    refused("update");
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(rows(), "1:1");
}

/* An update without a where clause that sets the raster column NULL, as the server runs it:
 * the rasters of the rows it changes read first, the update (whose trigger marks each raster
 * it lets go of), then each of those rasters deleted with its bands and tiles. Exactly the
 * three rows' rasters go; raster 4, held by no row, keeps its row, band and tile. */
TEST_F(OraTileWrites, AnUpdateOfEveryRowToNullFreesExactlyTheirRasters)
{
    for (int32_t id : {3, 4}) {
        VX_RASTERINFO r{};
        r.raster_id = id;
        r.rastercolumn_id = kColumn;
        ASSERT_EQ(DB_raster_def_insert(ctx(), &r), 0);
    }
    for (int32_t id : {1, 2, 3, 4})
        ASSERT_NO_FATAL_FAILURE(band_with_tile(10 + id, id));
    sql("INSERT INTO " + schema_ + ".parcels (id, name, raster) VALUES (1, 'a', 1), "
        "(2, 'b', 2), (3, 'c', 3)");
    const auto rasters = [this] {
        return sql("SELECT string_agg(r.raster_id || ':' || coalesce(r.raster_flags::text, '-') "
                   "|| ':' || (SELECT count(*) FROM " + schema_ + ".zyl_bnd_5 b WHERE "
                   "b.raster_id = r.raster_id), ' ' ORDER BY r.raster_id) FROM " + schema_ +
                   ".zyl_ras_5 r");
    };

    char raster[] = "RASTER";
    char* names[] = {raster};
    ASSERT_EQ(DB_stream_init_update_table(stream(), "PARCELS", 1, names, strdup("")), 0)
        << stream()->error.err_msg1;
    int32_t* ids = nullptr;
    int32_t count = 0;
    ASSERT_EQ(DB_stream_query_raster_ids(stream(), &ids, &count), 0) << stream()->error.err_msg1;
    std::vector<int32_t> replaced(ids, ids + count);
    std::free(ids);
    std::sort(replaced.begin(), replaced.end());
    EXPECT_EQ(replaced, (std::vector<int32_t>{1, 2, 3}));

    const VX_COLUMN_DEF defs[] = {def("RASTER", VX_RASTER_TYPE)};
    ASSERT_EQ(DB_stream_init_update_buffer(stream(), 1, defs), 0) << stream()->error.err_msg1;
    VX_RASTERATTR none{};
    void* values[] = {&none};
    const int16_t indicators[] = {VX_INDICATOR_NULL};
    ASSERT_EQ(DB_stream_execute_update_table(stream(), indicators, values, 0), 0)
        << stream()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(rasters(), "1:1:1 2:2:1 3:3:1 4:-:1"); /* marked by the trigger */

    for (const int32_t id : replaced)
        ASSERT_EQ(DB_raster_def_delete(ctx(), kColumn, id), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(rasters(), "4:-:1");
    EXPECT_EQ(tiles_seen(), "14/0/0/0:1");
    EXPECT_EQ(sql("SELECT string_agg(id || ':' || coalesce(raster::text, '-'), ' ' ORDER BY id) "
                  "FROM " + schema_ + ".parcels"),
              "1:- 2:- 3:-");
}

TEST_F(OraTileWrites, ARowDeleteTakesItsRasterAndOnlyItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(band_with_tile(7, 2));
    sql("INSERT INTO " + schema_ + ".parcels (id, name, raster) VALUES (1, 'a', 2), (2, 'b', 1), "
        "(3, 'c', NULL)");
    const REGISTRATION reg = registration();
    ASSERT_EQ(DB_stream_delete_row(stream(), &reg, 1), 0) << stream()->error.err_msg1;
    ASSERT_EQ(DB_stream_delete_row(stream(), &reg, 3), 0) << stream()->error.err_msg1;
    EXPECT_EQ(DB_stream_delete_row(stream(), &reg, 3), VX_ROW_NOT_FOUND);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(sql("SELECT string_agg(id::text, ',') FROM " + schema_ + ".parcels"), "2");
    EXPECT_EQ(sql("SELECT string_agg(raster_id::text, ',') FROM " + schema_ + ".zyl_ras_5"), "1");
    EXPECT_EQ(sql("SELECT (SELECT count(*) FROM " + schema_ + ".zyl_bnd_5) + (SELECT count(*) "
                  "FROM " + blocks() + ")"),
              "0");
}

/* Deletes by where clause and by ids take the rasters of the rows they delete, bands and
 * tiles with them, and only those; a failed delete takes none. */
TEST_F(OraTileWrites, DeletesByWhereClauseAndByIdsTakeTheirRowsRasters)
{
    VX_RASTERINFO r3{};
    r3.raster_id = 3;
    r3.rastercolumn_id = kColumn;
    ASSERT_EQ(DB_raster_def_insert(ctx(), &r3), 0);
    ASSERT_NO_FATAL_FAILURE(band_with_tile(7, 1));
    sql("INSERT INTO " + schema_ + ".parcels (id, name, raster) VALUES (1, 'a', 1), "
        "(2, 'b', 2), (3, 'c', NULL), (4, 'd', 3)");
    const auto rasters_left = [this] {
        return sql("SELECT coalesce(string_agg(raster_id::text, ',' ORDER BY raster_id), '') "
                   "FROM " + schema_ + ".zyl_ras_5");
    };
    const std::string table = schema_ + ".PARCELS";

    EXPECT_EQ(DB_stream_delete_where(stream(), table.c_str(), "NOSUCH = 1"), VX_COLUMN_NOT_FOUND);
    EXPECT_EQ(rasters_left(), "1,2,3");
    ASSERT_EQ(DB_stream_delete_where(stream(), table.c_str(), "WHERE ID <= 2"), 0)
        << stream()->error.err_msg1;
    EXPECT_EQ(rasters_left(), "3");
    EXPECT_EQ(sql("SELECT (SELECT count(*) FROM " + schema_ + ".zyl_bnd_5) + (SELECT count(*) "
                  "FROM " + blocks() + ")"),
              "0");
    const REGISTRATION reg = registration();
    const int32_t ids[] = {3, 4, 99};
    ASSERT_EQ(DB_stream_delete_by_ids(stream(), &reg, ids, 3), 0) << stream()->error.err_msg1;
    EXPECT_EQ(rasters_left(), "");
    EXPECT_EQ(DB_stream_delete_by_ids(stream(), &reg, ids, 3), VX_NO_ROWS_DELETED);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM " + schema_ + ".parcels"), "0");
}

/* A registered table with a raster column: its raster column is no row-id column, its
 * grants reach the four raster tables through the raster column, and those tables are among
 * the registration's tables. */
TEST_F(OraTileWrites, ARegisteredTableKeepsItsRasterColumnsTables)
{
    REGISTRATION reg = registration();
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "RASTER");
    int32_t numbered = 0;
    EXPECT_EQ(DB_registered_table_add_rowid_column(ctx(), &reg, &numbered),
              VX_INVALID_COLUMN_TYPE);

    reg = registration();
    char** names = nullptr;
    int32_t count = 0;
    const std::string qualified = schema_ + ".PARCELS";
    ASSERT_EQ(DB_registration_get_dependent_tables(ctx(), &reg, qualified.c_str(), &names, &count),
              0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    std::vector<std::string> found;
    for (int32_t i = 0; i < count; ++i) {
        found.emplace_back(names[i]);
        std::free(names[i]);
    }
    std::free(names);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"ZYL_AUX_5", "ZYL_BLK_5", "ZYL_BND_5",
                                               "ZYL_RAS_5"}));

    const std::string grantee = "zyl_rtrest_grantee";
    zyltest::ensure_login_role(grantee, zyltest::random_password());
    const auto held = [&] {
        return sql("SELECT string_agg(t || ':' || has_table_privilege('" + grantee + "', '" +
                   schema_ + ".' || t, 'SELECT')::text, ' ' ORDER BY t) FROM unnest(ARRAY["
                   "'parcels', 'zyl_aux_5', 'zyl_blk_5', 'zyl_bnd_5', 'zyl_ras_5']) t");
    };
    ASSERT_EQ(DB_registered_table_grant_access(ctx(), &reg, VX_SELECT_PRIVILEGE, 0,
                                               grantee.c_str()),
              0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(held(), "parcels:true zyl_aux_5:true zyl_blk_5:true zyl_bnd_5:true zyl_ras_5:true");
    ASSERT_EQ(DB_registered_table_revoke_access(ctx(), &reg, VX_SELECT_PRIVILEGE,
                                                grantee.c_str()),
              0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(held(),
              "parcels:false zyl_aux_5:false zyl_blk_5:false zyl_bnd_5:false zyl_ras_5:false");
}

TEST_F(OraTileWrites, BadTileWritesAreRefusedAndAFailedOneRollsBack)
{
    unsigned char block[8] = {};
    EXPECT_EQ(DB_execute_insert_tile(stream(), 7, 0, 0, 0, block, 4), VX_INVALID_POINTER);
    EXPECT_EQ(DB_stream_save_conflict_tile(stream(), 7, 0, 0, 0), VX_INVALID_POINTER);
    ASSERT_EQ(init_insert(), 0);
    EXPECT_EQ(DB_execute_insert_tile(stream(), 7, 0, 0, 0, nullptr, 4), VX_INVALID_POINTER);
    EXPECT_EQ(DB_execute_insert_tile(stream(), 7, 0, 0, 0, block, -1), VX_INVALID_PARAM_VALUE);

    char id[] = "ID", raster[] = "RASTER", qualified[] = "PARCELS.RASTER";
    char* twice[] = {id, raster, qualified};
    const REGISTRATION reg = registration();
    EXPECT_EQ(DB_stream_init_insert_table(stream(), "PARCELS", &reg, 0, 3, twice, nullptr),
              VX_MULTIPLE_RASTER_COLUMNS);

    ASSERT_EQ(init_insert(), 0);
    ASSERT_EQ(tile(7, 0, 0, 0, 4), 0);
    EXPECT_EQ(tile(7, 0, 0, 0, 4), VX_DBMS_ERROR); /* the same key again */
    EXPECT_NE(stream()->error.ext_error, 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(tiles_seen(), ""); /* the first tile went with the rollback */
    /* the statement went with the failure: the next tile prepares it again */
    EXPECT_EQ(tile(7, 0, 1, 0, 4), 0) << stream()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(tiles_seen(), "7/0/0/1:8");
}

}  // namespace
