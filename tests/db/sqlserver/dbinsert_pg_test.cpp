/*
 * tests/db/sqlserver/dbinsert_pg_test.cpp
 *    Stream writes against PostgreSQL: business, feature and index rows written in step one by
 *    one and in batches (binary COPY), shapes read back byte for byte, updates by where clause,
 *    by rowset with a new shape and by row id (the UPDATE privilege, not INSERT, lets a user
 *    update by where clause), deletes (a failed one keeps every row and fails its commit); a
 *    checker query after each kind finds no orphan or missing index row, and a failed write
 *    leaves nothing written. Feature ids come from the shared state's blocks (a direct-connect
 *    handle of the test's connection).
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/dbenvelope.h"
#include "db/sqlserver/dbfeat.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dblog_io.h"
#include "db/common/dblogopen_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/shared.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/common/tile_hold_cases.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;

// Administrative schema of this suite, made by SetUpTestSuite and dropped by TearDownTestSuite.
// The connections opened here name it in admin_schema_name, while the tables under test live in
// schema zyltest.
const char* const kSchema = "rdp_ins";
// The layer's number is part of its table names, and the SQL below spells them out as f9841 and
// s9841, so a change here has to be made in those texts too.
constexpr int32_t kLayer = 9841;

const char* const kService = "zylinstest";
// Also the number in the name of the id generator, i77. open_insert and the check on relname 'i77'
// write 77 literally and must change together with this constant.
constexpr int32_t kRegistration = 77;

/* The registration of the test table: a layer whose row ids the system keeps in ID. */
REGISTRATION parcels_registration()
{
    // Fields not set below stay zero.
    REGISTRATION r{};
    // Four bytes: the three letters and the terminating null.
    std::memcpy(r.tag, "ReG", 4);
    r.registration_id = kRegistration;
    std::snprintf(r.database_name, sizeof r.database_name, "%s",
                  zyltest::pg_settings().database.c_str());
    std::snprintf(r.owner, sizeof r.owner, "ZYLTEST");
    std::snprintf(r.table_name, sizeof r.table_name, "INS_PARCELS");
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "ID");
    // The sum, 6, equals the flags value in the registry row that SetUpTestSuite inserts. Bit 4 is
    // the one open_insert sets by default; without it a shape column is refused with
    // VX_LAYER_NOT_FOUND.
    r.object_flags = 4 | 2;
    return r;
}

/* The server's feature-id service: the shared state's blocks of 400 ids of the table's
 * generator, through a direct-connect handle of the test's connection. */
struct FidService {
    // Opened at the end of SetUp and closed in TearDown, so it is null while the connection itself
    // is being opened.
    SM_SERVER* shared = nullptr;
    // Counts requests that come through the fid_range callback; next() goes round the callback and
    // leaves the count alone.
    int32_t calls = 0;
    SM_PINFO pinfo{}; /* the process record of the connections that keep logfiles */
    // A count of 0 looks at the next id without using it up. In the rowset update test two rows
    // get new ids between two calls, and the second answer is expected to be two higher, not
    // three.
    int32_t next() const { return SM_layer_get_fid_range(shared, kLayer, 0); }
};

// Callback for layer_get_fid_range. The server argument is whatever the connection was given as
// server_connection, here the fixture's FidService, so the cast holds only for connections that
// pass &fids_.
int32_t fid_range(void* server, int32_t layer_id, int32_t count)
{
    auto* s = static_cast<FidService*>(server);
    ++s->calls;
    return SM_layer_get_fid_range(s->shared, layer_id, count);
}

/* The generator of the table's ids, dropped so that the next request makes it anew above the
 * largest feature id. */
std::string drop_generator()
{
    // With registration 77 this gives i77, i77_get_ids and i77_return_ids. IF EXISTS lets the text
    // run before a generator was ever made, as on the first SetUp.
    const std::string n = std::to_string(kRegistration);
    return "DROP TABLE IF EXISTS zyltest.i" + n + " CASCADE; DROP FUNCTION IF EXISTS zyltest.i" +
           n + "_get_ids, zyltest.i" + n + "_return_ids;";
}

/* The server's area autolock: counts takes and releases, refuses while refuse is set. */
struct Autolocks {
    // A take and its release go to different counters, so a test can see that a batch gave back
    // what it took.
    int32_t taken = 0, released = 0;
    // Affects takes only: a release still succeeds while this is set, and a refused take is not
    // counted.
    bool refuse = false;
};
// The callback's first argument is not used, so the counters of the running test are reached
// through this pointer. SetUp points it at locks_ and TearDown clears it again.
Autolocks* g_autolocks = nullptr;

// Takes the lock when add is nonzero and releases it when add is 0; layer and area are ignored.
int32_t area_autolock(void*, int32_t, double, double, double, double, int32_t add)
{
    // TearDown clears the pointer before it frees the stream, so a call made during that clean-up
    // is granted and not counted.
    if (g_autolocks == nullptr)
        return 0;
    // The refusal comes before the counting, so taken holds granted locks only.
    if (add && g_autolocks->refuse)
        return VX_LOCK_CONFLICT;
    (add ? g_autolocks->taken : g_autolocks->released) += 1;
    return 0;
}

// Fixture with two views of the database. ctx_ is the connection whose stream writes are tested;
// pg_ is a separate plain session that plants rows, adds triggers and counts. As pg_ sees nothing
// uncommitted, its counts tell what a commit or rollback really left behind.
class InsertPg : public ::testing::Test {
protected:
    // Makes the parts the tests share: the instance schema, the business table, the tuning row and
    // the registry row. The feature and index tables are left to create_layer_once, which needs an
    // open DB_CONTEXT.
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        // The drops clear what an interrupted run left. The instance must exist by now, since its
        // registry table receives a row. The width of name, varchar(8), is what the string-length
        // test relies on, and the registry row repeats the names and flags of
        // parcels_registration().
        exec(c.get(), "CREATE SCHEMA IF NOT EXISTS zyltest;"
                      "DROP TABLE IF EXISTS zyltest.ins_parcels, zyltest.f9841, zyltest.s9841 "
                      "CASCADE;"
                      "CREATE TABLE zyltest.ins_parcels (id integer PRIMARY KEY, name varchar(8), "
                      "shape integer);"
                      "CREATE TABLE IF NOT EXISTS " + std::string(kSchema) +
                      ".zyl_dbtune (keyword varchar(32), parameter_name varchar(32), "
                      "config_string varchar(2048));"
                      "INSERT INTO " + kSchema + ".zyl_dbtune VALUES "
                      "('DEFAULTS', 'S_STORAGE', 'WITH (fillfactor = 80)');"
                      "INSERT INTO " + kSchema + ".zyl_table_registry VALUES (" +
                      std::to_string(kRegistration) + ", upper(current_database()), "
                      "'INS_PARCELS', 'ZYLTEST', 'ID', 'parcels', 6, 1000, NULL, 1, NULL);" +
                      drop_generator());
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        // The generator lives in schema zyltest, so dropping the instance schema would not remove
        // it; it has to be dropped by name.
        exec(c.get(), "DROP TABLE IF EXISTS zyltest.ins_parcels, zyltest.f9841, zyltest.s9841 "
                      "CASCADE; DROP SCHEMA " + std::string(kSchema) + " CASCADE;" +
                      drop_generator());
    }

    /* A connection with a layer cache and the feature-id service, without registration
     * look-ups. */
    /* A stream whose tile INSERT writes raster column id's block table, made afresh with
     * the key columns and then data (block_data's definition and the table's constraints). */
    void tile_stream(int32_t id, const std::string& data)
    {
        // The table's name is built from the raster column id, so this table and
        // stream_->rastercolumn_id below must carry the same number.
        const std::string table = "zyltest.zyl_blk_" + std::to_string(id);
        // The text in data is spliced in after the four key columns and may hold more than a
        // column: one caller adds a CHECK to it, the other a PRIMARY KEY over the key columns.
        exec(pg_.get(), "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                            " (rasterband_id integer, rrd_factor integer, row_nbr integer, "
                            "col_nbr integer, " + data + ")");
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 10;
        // A failed ASSERT returns from this helper only, which is why the callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(DB_stream_init(&stream_, ctx_.get(), "ZYLTEST", "1_1", spec), 0);
        // Must be set before the prepare, whose INSERT is to write this raster column's block
        // table.
        stream_->rastercolumn_id = id;
        ASSERT_EQ(db_stream_prepare_tile_insert(stream_), 0)
            << DB_stream_get_xerr(stream_).err_msg1;
    }

    // The callbacks hold a pointer to fids_, not a copy. The shared-state handle that SetUp stores
    // there after opening the connection is therefore seen by later feature-id requests.
    dbtest::Context open_connection()
    {
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.admin_schema_name = kSchema;
        cb.layers = 10;
        cb.server_connection = &fids_;
        cb.layer_get_fid_range = fid_range;
        return dbtest::open_user(cb);
    }

    // The order matters: the connection comes first because the layer is made through it, the
    // layer before the TRUNCATE that names its tables, and the shared state last because it needs
    // an open connection.
    void SetUp() override
    {
        ctx_ = open_connection();
        ASSERT_NE(ctx_, nullptr);
        pg_ = dbinit_test::connect();
        create_layer_once();
        // With the feature table empty and the generator dropped, the next generator starts at 1.
        // Tests rely on this when they expect row i to have feature id i.
        exec(pg_.get(), "TRUNCATE zyltest.ins_parcels, zyltest.f9841, zyltest.s9841;" +
                            drop_generator());
        /* connection ids are per instance but their liveness locks are per database: another
         * test's instance in this database may hold the id this one hands out; the next id is
         * free */
        int rc = VX_LOCK_CONFLICT;
        // rc starts as a conflict so that the loop runs at least once. Success or any other error
        // ends it at once; after five conflicts the assertion below fails the test.
        for (int attempt = 0; attempt < 5 && rc == VX_LOCK_CONFLICT; ++attempt)
            rc = SM_server_open(ctx_.get(), kService, nullptr, 1, nullptr, &fids_.shared);
        ASSERT_EQ(rc, 0);
        g_autolocks = &locks_;
    }
    void TearDown() override
    {
        g_autolocks = nullptr;
        // The stream is freed in two steps, its contents by DB_stream_free and the structure
        // itself by std::free. Both happen here because the contexts are members and close only
        // after TearDown, so the stream goes before its connection.
        if (stream_ != nullptr) {
            DB_stream_free(stream_);
            std::free(stream_);
        }
        SM_server_close(fids_.shared);
    }

    void create_layer_once()
    {
        // The tables outlive a single test, since SetUp only truncates them. The first test of the
        // run makes the layer and the later ones find f9841 and return here.
        if (int_value(pg_.get(), "SELECT count(*) FROM pg_class WHERE relname = 'f9841'") > 0)
            return;
        // The results below show the scale and grid these numbers give: 1000 system units to one
        // coordinate unit, so x = 5000 is stored as eminx 5, and index cells 100 coordinate units
        // wide.
        ASSERT_EQ(
            dbtest::create_worker_layer(ctx_.get(), kLayer, "INS_PARCELS", 100.0, 0.0, 1000.0), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
    }

    /* Opens an insert of (id, name, shape) into the layer's table, on ctx_ unless another
     * connection is given; the table's registration has the given object flags. */
    /* default_rows > 0: the server's default array size, which widens the batches */
    int open_insert(int32_t array, int32_t attribute_bytes = 1000000, int32_t max_rows = 100,
                    DB_CONTEXT* ctx = nullptr, int32_t object_flags = 4,
                    int32_t default_rows = 0)
    {
        // max_rows and attribute_bytes both limit a batch: the smaller result counts. With the
        // default arguments max_rows decides.
        VX_STREAM_SPEC spec{};
        spec.max_array_size = max_rows;
        spec.attribute_bytes = attribute_bytes;
        // Writes a new stream into stream_, so a test that opens a second one frees the first
        // beforehand. On a later failure the stream stays set: the tests read its error text and
        // TearDown frees it.
        int rc = DB_stream_init(&stream_, ctx != nullptr ? ctx : ctx_.get(), "ZYLTEST", "1_1",
                                spec);
        // Only the registration id and the flags are filled in; the table's name is passed
        // separately. Flags of 0 describe a table that is not a layer.
        REGISTRATION reg{};
        reg.registration_id = 77;
        reg.object_flags = object_flags;
        // Arrays rather than literals, because the column list is passed as char*. The shape
        // column is qualified with its table's name, the other two are not.
        char c0[] = "ID", c1[] = "NAME", c2[] = "INS_PARCELS.SHAPE";
        char* columns[] = {c0, c1, c2};
        if (rc == 0)
            rc = DB_stream_init_insert_table(stream_, "INS_PARCELS", &reg, 0, 3, columns,
                                             area_autolock);
        // The widening comes after the table is set up and before the arrays are, so that the
        // arrays are made for the widened number of rows.
        if (rc == 0 && default_rows > 0)
            DB_stream_widen_default_insert_batches(stream_, default_rows);
        if (rc == 0)
            rc = DB_stream_init_array_insert(stream_, 3, defs_, array);
        return rc;
    }

    /* One row: id, name and a square of side 10 system units at (x, x). */
    int insert(int32_t id, const char* name, int32_t x, int32_t array, int32_t caller_fid = 999)
    {
        // The ring closes on its first point, hence five points for a square.
        auto shape = zyltest::make_shape(QM_ENTITY_AREA, {{x, x}, {x + 10, x}, {x + 10, x + 10},
                                                          {x, x + 10}, {x, x}});
        // An id the caller has no say in: the tests expect the service's id in the tables, not
        // this 999.
        shape->fid = caller_fid;
        // Envelope, area and length are filled in by hand and match the square: 10 * 10 = 100 and
        // 4 * 10 = 40 in system units. The feature table shows them in coordinate units, 100 /
        // 1000² = 0.0001 and 40 / 1000 = 0.04.
        shape->envelope = ENVELOPE{x, x, x + 10, x + 10};
        shape->area = 100.0;
        shape->len = 40.0;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // code.
        EXPECT_EQ(VXS_feature_compress(shape.get(), 0), 0);
        // Keeps the bytes as sent, for comparison with the points column. One entry is added per
        // call, even if the insert then fails, so the index matches id - 1 only while rows go in
        // from 1 without a failure.
        shapes_.emplace_back(shape->data, shape->data + VXS_get_compressed_buffer_size(shape.get()));
        // Indicator 2 marks a value that is present; 1, used elsewhere in these tests, marks a
        // null.
        int16_t ind[3] = {2, 2, 2};
        // The pointers lead to this call's own parameter and shape, which are gone on return. A
        // row that is buffered for a later batch must therefore have been copied by the time the
        // call returns.
        void* values[3] = {&id, const_cast<char*>(name), shape.get()};
        // array chooses between writing the row at once (0) and buffering it (1). The final 0 is
        // the logfile descriptor: none.
        return DB_stream_execute_insert_table(stream_, ind, values, array, 0);
    }

    /* Rows 1..n named name, squares at 100 i, buffered in batches of max_rows, flushed and
     * committed. */
    void load_buffered(int32_t n, const char* name, int32_t max_rows = 100)
    {
        // For n = 5 and max_rows = 2 the inserts send rows 1 to 2 and 3 to 4 as they fill their
        // batches, and the flush sends row 5. The stream stays open for the caller.
        ASSERT_EQ(open_insert(1, 1000000, max_rows), 0);
        for (int32_t i = 1; i <= n; ++i)
            ASSERT_EQ(insert(i, name, i * 100, 1), 0);
        ASSERT_EQ(DB_stream_flush_buffered_inserts(stream_), 0);
        ASSERT_EQ(db_commit(ctx_.get()), 0);
    }

    // Takes the text after FROM, so a caller can add joins and a WHERE. Rows not yet committed by
    // the tested connection are not counted.
    int rows(const std::string& from_where)
    {
        return int_value(pg_.get(), "SELECT count(*) FROM " + from_where);
    }

    /* Index rows without their feature, features without index rows, shapes without feature. */
    int inconsistencies()
    {
        // Counts cannot be negative, so a sum of 0 means that all three are 0. Features with
        // numofpts = 0 are excused from having index rows, because an empty shape covers no cell.
        // A feature may have several index rows; one is enough here.
        return rows("zyltest.s9841 s WHERE NOT EXISTS (SELECT 1 FROM zyltest.f9841 f WHERE "
                    "f.fid = s.sp_fid)") +
               rows("zyltest.f9841 f WHERE f.numofpts > 0 AND NOT EXISTS (SELECT 1 FROM "
                    "zyltest.s9841 s WHERE s.sp_fid = f.fid)") +
               rows("zyltest.ins_parcels p WHERE p.shape IS NOT NULL AND NOT EXISTS (SELECT 1 "
                    "FROM zyltest.f9841 f WHERE f.fid = p.shape)");
    }

    // The size 8 for NAME agrees with the varchar(8) of the table. One test changes a type here
    // for a single call and puts it back, since open_insert reads these definitions each time.
    VX_COLUMN_DEF defs_[3] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                              {"NAME", VX_STRING_TYPE, 8, 0, 1, 0},
                              {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    // Declared before the contexts and so destroyed after them: their callbacks point into it.
    FidService fids_;
    Autolocks locks_;
    dbtest::Context ctx_;
    dbtest::Context fresh_; /* a second connection; closed after TearDown frees the stream */
    zyltest::PgConn pg_;
    // A plain pointer, null when no stream is open. Tests that free the stream themselves set it
    // back to null so that TearDown does not free it again.
    DB_STREAM* stream_ = nullptr;
    std::vector<std::vector<unsigned char>> shapes_;
};

// The basic path without batching: two single inserts, then a check of the ids, the converted
// numbers, the stored bytes, the stream's edit envelope and the region an insert would touch.
TEST_F(InsertPg, SingleRowsWriteTheThreeTablesWithTheServiceFid)
{
    ASSERT_EQ(open_insert(0), 0) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(insert(1, "one", 1000, 0), 0) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(insert(2, "two", 5000, 0), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(rows("zyltest.ins_parcels WHERE shape IN (1, 2)"), 2); /* not the caller's 999 */
    EXPECT_EQ(rows("zyltest.f9841"), 2);
    EXPECT_EQ(rows("zyltest.s9841"), 2);
    EXPECT_EQ(inconsistencies(), 0);
    /* the ids are the first of a block of 400 that the table's generator handed out */
    EXPECT_EQ(fids_.calls, 2);
    // The generator was dropped in SetUp, so its presence shows that the feature-id requests made
    // it.
    EXPECT_EQ(int_value(pg_.get(), "SELECT count(*) FROM pg_class WHERE relname = 'i77'"), 1);
    // Ids 1 and 2 went to the two rows. This look at the next id does not pass through the
    // callback, so it does not disturb the count of calls.
    EXPECT_EQ(fids_.next(), 3);
    /* values in coordinate units, the shape's bytes as they were sent */
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT eminx || ',' || emaxy || ',' || area || ',' "
                                            "|| len FROM zyltest.f9841 WHERE fid = 2"),
              "5,5.01,0.0001,0.04");
    for (int32_t fid = 1; fid <= 2; ++fid) {
        // The last argument asks for a binary result. The points then arrive as raw bytes whose
        // length is PQgetlength, with no hex text to decode.
        PGresult* r = PQexecParams(pg_.get(),
                                   ("SELECT points FROM zyltest.f9841 WHERE fid = " +
                                    std::to_string(fid)).c_str(),
                                   0, nullptr, nullptr, nullptr, nullptr, 1);
        ASSERT_EQ(PQntuples(r), 1);
        const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(r, 0, 0));
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + PQgetlength(r, 0, 0)),
                  shapes_[static_cast<size_t>(fid - 1)]);
        PQclear(r);
    }
    // The envelope has grown over both inserts, in coordinate units: its minimum x is 1.0 from the
    // square at 1000, its maximum y 5.01 from the one at 5000, whose far edge is 5010.
    const double* w = stream_->edit_envelope;
    EXPECT_EQ(w[0], 1.0);
    EXPECT_EQ(w[3], 5.01);
    EXPECT_EQ(locks_.taken, 0); /* single rows take no area autolock */

    /* the region an insert touches: the new shape's envelope; a NULL shape writes nothing */
    auto shape = zyltest::make_shape(QM_ENTITY_POINT, {{70, 80}});
    shape->envelope = ENVELOPE{70, 80, 70, 80};
    int32_t id = 3;
    char name[] = "e";
    int16_t ind[3] = {2, 2, 2};
    void* values[3] = {&id, name, shape.get()};
    // Filled with ones so that the second call below can show that it left the envelope alone.
    ENVELOPE env{1, 1, 1, 1};
    int32_t layer_id = 0;
    // Only works out the region and writes no row. The result is in system units, unlike
    // edit_envelope.
    ASSERT_EQ(DB_envelope_get_insert(stream_, ind, values, &env, &layer_id), 0);
    EXPECT_EQ(env.minx, 70);
    EXPECT_EQ(env.maxy, 80);
    EXPECT_EQ(layer_id, kLayer);
    // The value pointer still leads to the shape: the indicator alone makes it a null.
    ind[2] = 1;
    env = ENVELOPE{1, 1, 1, 1};
    layer_id = 0;
    ASSERT_EQ(DB_envelope_get_insert(stream_, ind, values, &env, &layer_id), 0);
    EXPECT_EQ(env.minx, 1);
    EXPECT_EQ(layer_id, 0);
}

// Shows that a connection can set up an insert into a layer that it did not create and has not
// cached.
TEST_F(InsertPg, AFreshConnectionFindsTheLayerInTheLayersTable)
{
    /* the layer was created by another connection: this one has nothing cached and no
     * registration look-up, so only the layers table knows the layer */
    fresh_ = open_connection();
    DB_CONTEXT* fresh = fresh_.get();
    ASSERT_NE(fresh, nullptr);
    // The precondition of the test: with an entry already cached, the look-up in the layers table
    // would not be exercised.
    ASSERT_EQ(db_ctx_get_layer_cache(fresh)->used, 0);
    ASSERT_EQ(open_insert(0, 1000000, 100, fresh), 0) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_NE(stream_->current_layer, nullptr);
    EXPECT_EQ(stream_->current_layer->layer_id, kLayer);
    ASSERT_EQ(insert(1, "one", 1000, 0), 0) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(insert(2, "two", 5000, 0), 0) << DB_stream_get_xerr(stream_).err_msg1;
    // The commit goes to the second connection, which owns the transaction; committing ctx_ would
    // leave these rows unseen by pg_.
    ASSERT_EQ(db_commit(fresh), 0);
    EXPECT_EQ(rows("zyltest.ins_parcels WHERE shape IN (1, 2)"), 2);
    EXPECT_EQ(rows("zyltest.f9841"), 2);
    EXPECT_EQ(inconsistencies(), 0);
}

TEST_F(InsertPg, AShapeColumnWithoutALayerIsRefused)
{
    /* a table the registration does not mark as a layer: no feature id to bind */
    EXPECT_EQ(open_insert(0, 1000000, 100, nullptr, 0), VX_LAYER_NOT_FOUND);
    // The stream exists although its set-up was refused, so it can be examined here and is freed
    // by TearDown.
    EXPECT_EQ(stream_->current_layer, nullptr);
    EXPECT_EQ(rows("zyltest.ins_parcels"), 0);
    EXPECT_EQ(rows("zyltest.f9841"), 0);
}

// Follows twelve rows through batches of five and checks when they go out, how many round trips
// and area locks they cost, and that the three tables agree afterwards.
TEST_F(InsertPg, BatchesCarryBusinessAndFeatureRowsTogether)
{
    ASSERT_EQ(open_insert(1, 1000000, 5), 0) << DB_stream_get_xerr(stream_).err_msg1;
    // A running counter, so the test compares differences from this value and not absolute
    // numbers.
    const uint64_t copies = pq_copy_round_trips();
    for (int32_t i = 1; i <= 4; ++i)
        ASSERT_EQ(insert(i, "b", i * 100, 1), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(int_value(pg_.get(), "SELECT 0"), 0);
    ASSERT_EQ(insert(5, "b", 500, 1), 0); /* the fifth row fills the batch */
    // The fifth insert sent the batch, so one lock was taken for all five rows and given back
    // within that call.
    EXPECT_EQ(locks_.taken, 1);
    EXPECT_EQ(locks_.released, 1);
    // Rows 6 to 10 fill the second batch; 11 and 12 stay buffered until the flush.
    for (int32_t i = 6; i <= 12; ++i)
        ASSERT_EQ(insert(i, "b", i * 100, 1), 0);
    ASSERT_EQ(DB_stream_flush_buffered_inserts(stream_), 0) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(locks_.taken, 3);
    /* batches of 5, 5 and 2 rows: each one round trip of a binary COPY into each of the three
     * tables */
    EXPECT_EQ(pq_copy_round_trips() - copies, 3u);
    EXPECT_EQ(rows("zyltest.ins_parcels"), 12);
    EXPECT_EQ(rows("zyltest.f9841"), 12);
    EXPECT_EQ(rows("zyltest.s9841"), 12);
    EXPECT_EQ(inconsistencies(), 0);
    // Row i lies at 100 i system units, so row 7 must join a feature with eminx 0.7. Counts alone
    // would not notice feature ids attached to the wrong rows of a batch.
    EXPECT_EQ(rows("zyltest.ins_parcels p JOIN zyltest.f9841 f ON f.fid = p.shape WHERE "
                   "f.eminx * 1000 = p.id * 100"),
              12);
}

// A key violation in a later batch undoes the open transaction but not what was committed before
// it.
TEST_F(InsertPg, AFailedBatchRollsBackTheWholeTransaction)
{
    ASSERT_EQ(open_insert(1, 1000000, 5), 0);
    for (int32_t i = 1; i <= 5; ++i) /* a first batch, committed */
        ASSERT_EQ(insert(i, "ok", i * 100, 1), 0);
    // This commit divides what must survive, rows 1 to 5, from what must vanish.
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    // These four wait in the buffer; the duplicate id 3 is the fifth row, so the failure appears
    // in the call that fills the batch.
    for (int32_t i = 6; i <= 9; ++i)
        ASSERT_EQ(insert(i, "ok", i * 100, 1), 0);
    /* a taken key fails the business rows of the batch, after its feature rows went in */
    EXPECT_EQ(insert(3, "dup", 1000, 1), VX_DBMS_ERROR);
    EXPECT_EQ(db_commit(ctx_.get()), 0); /* rolled back already: nothing to commit */
    EXPECT_EQ(rows("zyltest.ins_parcels"), 5);
    EXPECT_EQ(rows("zyltest.f9841"), 5);
    EXPECT_EQ(rows("zyltest.s9841"), 5);
    EXPECT_EQ(inconsistencies(), 0);
}

// Plants a committed row that collides with one row of the next batch, once in the business table
// and once in the feature table, and expects the whole batch to be refused both times.
TEST_F(InsertPg, ARowHeldAlreadyFailsItsWholeBatch)
{
    ASSERT_EQ(open_insert(1, 1000000, 5), 0);
    for (int32_t i = 1; i <= 5; ++i)
        ASSERT_EQ(insert(i, "ok", i * 100, 1), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    /* a feature id of the next batch taken already: the batch's COPYs travel together, and
     * the one that fails (first or last) leaves nothing of the batch */
    const struct {
        const char* table;
        const char* values;
        const char* message;
    } cases[] = {{"ins_parcels (id, shape)", "99, ", "Duplicate key in Shape column."},
                 {"f9841 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len)", "",
                  "f9841_pk"}};
    for (const auto& c : cases) {
        // Three past the last feature id given out falls within the five ids of the coming batch.
        // After the first batch that is 5 + 3 = 8, so the collision hits the third row and not the
        // first.
        const int32_t held = stream_->last_fid + 3;
        const std::string planted = "zyltest." + std::string(c.table);
        // An empty values text selects the feature table. With held = 8 the two forms end in
        // VALUES (99, 8) for the business table and VALUES (8, 1, 1, 0, 0, 0, 0, 0, 0) for the
        // feature table. The insert runs outside a transaction block, so it is committed before
        // the batch starts.
        exec(pg_.get(), "INSERT INTO " + planted + " VALUES (" + c.values +
                            std::to_string(held) +
                            (c.values[0] == '\0' ? ", 1, 1, 0, 0, 0, 0, 0, 0)" : ")"));
        int rc = 0;
        // Stops at the first failure; going on would put further rows into a new batch.
        for (int32_t i = 6; i <= 10 && rc == 0; ++i)
            rc = insert(i, "next", i * 100, 1);
        EXPECT_EQ(rc, VX_DBMS_ERROR) << c.table;
        // The message tells the failing table apart: a fixed text for the shape column's key, the
        // constraint's name for the feature table.
        EXPECT_NE(std::strstr(DB_stream_get_xerr(stream_).err_msg1, c.message), nullptr)
            << DB_stream_get_xerr(stream_).err_msg1;
        // The planted row goes before the counting, so that 5 means the rows of the first batch
        // alone.
        exec(pg_.get(), std::string(c.values[0] == '\0' ? "DELETE FROM zyltest.f9841 WHERE fid = "
                                                         : "DELETE FROM zyltest.ins_parcels "
                                                           "WHERE shape = ") +
                            std::to_string(held));
        EXPECT_EQ(rows("zyltest.ins_parcels"), 5) << c.table;
        EXPECT_EQ(rows("zyltest.f9841"), 5) << c.table;
        EXPECT_EQ(rows("zyltest.s9841"), 5) << c.table;
        EXPECT_EQ(inconsistencies(), 0);
    }
    /* the next batch carries its own rows only */
    for (int32_t i = 11; i <= 15; ++i)
        ASSERT_EQ(insert(i, "after", i * 100, 1), 0) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(rows("zyltest.ins_parcels"), 10);
    // The names tell the batches apart: a row called next would be one left in the buffer by a
    // refused batch and sent with a later one.
    EXPECT_EQ(rows("zyltest.ins_parcels WHERE name = 'next'"), 0);
    EXPECT_EQ(rows("zyltest.f9841"), 10);
    EXPECT_EQ(inconsistencies(), 0);
}

TEST_F(InsertPg, AnAutolockRefusalStopsTheBatchBeforeTheDatabase)
{
    // Batches of two: the first insert only buffers its row, so the lock is first asked for by the
    // second.
    ASSERT_EQ(open_insert(1, 1000000, 2), 0);
    ASSERT_EQ(insert(1, "a", 100, 1), 0);
    // Set after the first insert, which asks for no lock; the refusal then meets the call that
    // fills the batch.
    locks_.refuse = true;
    EXPECT_EQ(insert(2, "a", 200, 1), VX_LOCK_CONFLICT) << DB_stream_get_xerr(stream_).err_msg1 << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(rows("zyltest.f9841"), 0);
    // Locks are granted again for whatever the stream still does before it is freed.
    locks_.refuse = false;
}

// Tests the arithmetic behind a batch's size. No table is opened; the stream is needed only for
// its limits.
TEST_F(InsertPg, RowsPerExecuteFollowTheAttributeBytes)
{
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 100;
    spec.attribute_bytes = 50000;
    ASSERT_EQ(DB_stream_init(&stream_, ctx_.get(), "ZYLTEST", "1_1", spec), 0);
    const struct {
        int32_t width, rows;
    } cases[] = {{120, 100}, {1000, 49}, {60000, 1}};
    for (const auto& c : cases) {
        // The expected values fit attribute_bytes / width - 1, held between 1 and max_array_size.
        // Width 120 gives 415, capped at 100; width 1000 gives 50 - 1 = 49; width 60000 does not
        // fit even once and still gets 1.
        db_array_insert_set_rows(stream_, c.width);
        EXPECT_EQ(stream_->insert_rows_per_execute, c.rows) << c.width;
    }
    const VX_COLUMN_DEF widths[] = {{"A", 1, 2, 0, 1, 0}, {"B", 5, 20, 0, 1, 0},
                                    {"C", 7, 0, 0, 1, 0}, {"D", 9, 0, 0, 1, 0}};
    int32_t width = 0, blob = 0;
    int16_t shape = -1;
    ASSERT_EQ(db_insert_row_width(4, widths, &width, &blob, &shape), 0);
    // One term for each column in the order of the definitions. The width of a row depends on the
    // column types as well as on the declared sizes: B declares 20 and takes 28, and C and D
    // declare 0 and still take room.
    EXPECT_EQ(width, 12 + 28 + 20 + 164);
    EXPECT_EQ(blob, 1);
    const VX_COLUMN_DEF bad[] = {{"A", 11, 2, 0, 1, 0}};
    // A type the function does not know is an error, not a column of width 0.
    EXPECT_EQ(db_insert_row_width(1, bad, &width, &blob, &shape), VX_WRONG_COLUMN_TYPE);
}

// Separates a client that left the array size at the server's default, here 100, from one that
// chose its own: the first gets wider batches, the second keeps its size.
TEST_F(InsertPg, AStreamAtTheDefaultArraySizeWritesTheLargestBatches)
{
    const struct {
        int32_t max_rows, attribute_bytes, batch;
    } cases[] = {{100, 1000000, 250}, /* the default: the most a batch holds */
                 {50, 1000000, 50},   /* an array size of the client's own is kept */
                 {100, 5000, 112}};   /* rows of 44 bytes within attribute_bytes: 5000 / 44 - 1 */
    for (const auto& c : cases) {
        // The last argument is the default array size. The first and third case ask for the same
        // 100 and are widened, the third only as far as its bytes allow; the second asks for 50
        // and is left alone.
        ASSERT_EQ(open_insert(1, c.attribute_bytes, c.max_rows, nullptr, 4, 100), 0);
        EXPECT_EQ(stream_->insert_rows_per_execute, c.batch) << c.max_rows << " " << c.attribute_bytes;
        EXPECT_EQ(DB_stream_get_feature_array_rows(stream_), c.batch);
        // The loop opens a new stream each time, and open_insert would overwrite the pointer to
        // this one.
        DB_stream_free(stream_);
        std::free(stream_);
        stream_ = nullptr;
    }
    /* the rows go out when a batch of 250 is full, not before, in one round trip */
    ASSERT_EQ(open_insert(1, 1000000, 100, nullptr, 4, 100), 0);
    const uint64_t copies = pq_copy_round_trips();
    // Ends at 249, one row short of a full batch, so that the counter can be seen unchanged.
    // Squares are 10 wide and 20 apart.
    for (int32_t i = 1; i < 250; ++i)
        ASSERT_EQ(insert(i, "w", i * 20, 1), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(pq_copy_round_trips(), copies);
    ASSERT_EQ(insert(250, "w", 5000, 1), 0);
    // One more round trip covers all three tables.
    EXPECT_EQ(pq_copy_round_trips(), copies + 1);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(rows("zyltest.f9841"), 250);
    EXPECT_EQ(rows("zyltest.ins_parcels"), 250);
    EXPECT_EQ(inconsistencies(), 0);
}

// Covers the three ways to delete, by id list, by row id and by where clause, and how each reports
// that there was nothing to delete.
TEST_F(InsertPg, DeletesTakeFeatureAndIndexRowsWithThem)
{
    ASSERT_NO_FATAL_FAILURE(load_buffered(160, "d"));
    ASSERT_EQ(rows("zyltest.f9841"), 160);

    REGISTRATION reg = parcels_registration();
    std::vector<int32_t> ids;
    // One id more than the 150 that a single statement takes, which forces a second statement for
    // the last one.
    for (int32_t i = 1; i <= 151; ++i)
        ids.push_back(i);
    /* each DELETE statement records how many rows it took */
    exec(pg_.get(), "CREATE TABLE IF NOT EXISTS zyltest.ins_deletes (n integer);"
                    "TRUNCATE zyltest.ins_deletes;"
                    "CREATE OR REPLACE FUNCTION zyltest.ins_count_deletes() RETURNS trigger "
                    "LANGUAGE plpgsql AS $$ BEGIN INSERT INTO zyltest.ins_deletes "
                    "SELECT count(*) FROM gone; RETURN NULL; END $$;"
                    "CREATE OR REPLACE TRIGGER ins_count_deletes AFTER DELETE ON "
                    "zyltest.ins_parcels REFERENCING OLD TABLE AS gone FOR EACH STATEMENT "
                    "EXECUTE FUNCTION zyltest.ins_count_deletes()");
    EXPECT_EQ(DB_stream_delete_by_ids(stream_, &reg, ids.data(), 151), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(rows("zyltest.ins_parcels"), 160); /* not committed yet: seen from outside */
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(rows("zyltest.ins_parcels"), 9);
    EXPECT_EQ(rows("zyltest.ins_parcels WHERE id <= 151"), 0);
    EXPECT_EQ(rows("zyltest.f9841"), 9);
    EXPECT_EQ(inconsistencies(), 0);
    // The trigger fires once per statement, so two rows in ins_deletes mean two statements, one of
    // 150 rows and one of 1.
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT string_agg(n::text, ' ' ORDER BY n DESC) "
                                            "FROM zyltest.ins_deletes"),
              "150 1");
    exec(pg_.get(), "DROP TRIGGER ins_count_deletes ON zyltest.ins_parcels");

    // The cases depend on their order, since each starts from what the one before left. Rows 152
    // to 160 remain, nine in all; row 152 goes, leaving 8, then 159 and 160, leaving 6, then the
    // rest. Deleting with an empty id list is a success that does nothing, whereas a list that
    // matches no row is reported.
    const struct {
        const char* what;
        int code;
        int left;
    } cases[] = {
        {"ids again", VX_NO_ROWS_DELETED, 9},
        {"row 152", 0, 8},
        {"row 152 again", VX_ROW_NOT_FOUND, 8},
        {"where id > 158", 0, 6},
        {"where id > 158 again", VX_NO_ROWS_DELETED, 6},
        {"all", 0, 0},
        {"no ids", 0, 0},
    };
    for (const auto& c : cases) {
        const std::string what = c.what;
        int rc = 0;
        // The later tests look at the start of the name, so that a case and its "again" partner
        // make the same call. The where case has leading blanks and the word WHERE in its clause,
        // which must be accepted; a null clause deletes all rows.
        if (what == "ids again")
            rc = DB_stream_delete_by_ids(stream_, &reg, ids.data(), 151);
        else if (what.rfind("row 152", 0) == 0)
            rc = DB_stream_delete_row(stream_, &reg, 152);
        else if (what.rfind("where", 0) == 0)
            rc = DB_stream_delete_where(stream_, "ZYLTEST.INS_PARCELS", "  WHERE id > 158");
        else if (what == "all")
            rc = DB_stream_delete_where(stream_, "ZYLTEST.INS_PARCELS", nullptr);
        else
            rc = DB_stream_delete_by_ids(stream_, &reg, ids.data(), 0);
        EXPECT_EQ(rc, c.code) << c.what;
        // Finding no row does not spoil the transaction: the commit succeeds after those cases
        // too.
        ASSERT_EQ(db_commit(ctx_.get()), 0) << c.what;
        EXPECT_EQ(rows("zyltest.ins_parcels"), c.left) << c.what;
        EXPECT_EQ(rows("zyltest.f9841"), c.left) << c.what;
        EXPECT_EQ(inconsistencies(), 0) << c.what;
    }
    // The table name is checked as an identifier, so extra SQL after it is refused.
    EXPECT_EQ(DB_stream_delete_where(stream_, "ZYLTEST.INS_PARCELS; DROP", nullptr),
              VX_INVALID_IDENTIFIER);
}

/* A delete that the database refuses half-way, by where clause or by id list: every row of the
 * three tables stays, and the commit that follows reports the failed transaction. */
TEST_F(InsertPg, AFailedDeleteKeepsEveryRowAndItsCommitFails)
{
    ASSERT_NO_FATAL_FAILURE(load_buffered(8, "d"));
    /* row 3 cannot be deleted */
    exec(pg_.get(), "CREATE OR REPLACE FUNCTION zyltest.ins_keep_three() RETURNS trigger "
                    "LANGUAGE plpgsql AS $$ BEGIN IF OLD.id = 3 THEN RAISE EXCEPTION 'kept'; "
                    "END IF; RETURN OLD; END $$;"
                    "CREATE OR REPLACE TRIGGER ins_keep_three BEFORE DELETE ON "
                    "zyltest.ins_parcels FOR EACH ROW EXECUTE FUNCTION zyltest.ins_keep_three()");
    REGISTRATION reg = parcels_registration();
    // Row 3 stands in the middle, so rows before it have been dealt with when the trigger raises
    // its exception.
    int32_t ids[] = {1, 2, 3, 4, 5};
    for (const char* how : {"where", "ids"}) {
        const int rc = std::string(how) == "where"
                           ? DB_stream_delete_where(stream_, "ZYLTEST.INS_PARCELS", "id <= 5")
                           : DB_stream_delete_by_ids(stream_, &reg, ids, 5);
        EXPECT_NE(rc, 0) << how;
        // Differs from a failed insert, after which the commit returns 0: here the failed
        // transaction is still open when the commit comes, and the commit is what reports it.
        EXPECT_EQ(db_commit(ctx_.get()), VX_DBMS_ERROR) << how;
        // All eight rows, including 1 and 2, which came before the refused one.
        EXPECT_EQ(rows("zyltest.ins_parcels"), 8) << how;
        EXPECT_EQ(rows("zyltest.f9841"), 8) << how;
        EXPECT_EQ(inconsistencies(), 0) << how;
    }
    // Without the trigger the same call must succeed, on the same connection and stream.
    exec(pg_.get(), "DROP TRIGGER ins_keep_three ON zyltest.ins_parcels");
    /* the connection goes on: the next delete takes its rows */
    EXPECT_EQ(DB_stream_delete_by_ids(stream_, &reg, ids, 5), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(rows("zyltest.ins_parcels"), 3);
    EXPECT_EQ(rows("zyltest.f9841"), 3);
    EXPECT_EQ(inconsistencies(), 0);
}

// Runs once for single rows and once for batches, as the length of a string must be judged alike
// in both.
TEST_F(InsertPg, AStringOfItsColumnsSizeIsKeptALongerOneIsRefusedWhole)
{
    for (int32_t array : {0, 1}) {
        // Empties the tables but keeps the generator, so feature ids go on from the first pass;
        // the test compares no ids.
        exec(pg_.get(), "TRUNCATE zyltest.ins_parcels, zyltest.f9841, zyltest.s9841");
        ASSERT_EQ(open_insert(array, 1000000, 5), 0);
        ASSERT_EQ(insert(1, "12345678", 100, array), 0) << DB_stream_get_xerr(stream_).err_msg1;
        // With batches of five this is only the second row, yet the call itself reports the error.
        // The length is thus checked before the row joins the buffer, not when the batch is sent.
        EXPECT_EQ(insert(2, "123456789", 200, array), VX_DBMS_ERROR) << array;
        EXPECT_EQ(DB_stream_get_xerr(stream_).ext_error, 8152) << array;
        EXPECT_NE(std::strstr(DB_stream_get_xerr(stream_).err_msg1, "NAME"), nullptr)
            << DB_stream_get_xerr(stream_).err_msg1;
        // Accepted without a rollback in between: the refusal ended neither the transaction nor
        // the batch that holds row 1.
        ASSERT_EQ(insert(3, "three", 300, array), 0) << DB_stream_get_xerr(stream_).err_msg1;
        // In the single-row pass nothing is buffered and the flush is still a success.
        ASSERT_EQ(DB_stream_flush_buffered_inserts(stream_), 0);
        ASSERT_EQ(db_commit(ctx_.get()), 0);
        /* the refused row took nothing with it, and changed nothing of the others */
        EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT string_agg(id || name, ',' ORDER BY id) "
                                                "FROM zyltest.ins_parcels"),
                  "112345678,3three")
            << array;
        EXPECT_EQ(rows("zyltest.f9841"), 2);
        EXPECT_EQ(inconsistencies(), 0);
        DB_stream_free(stream_);
        std::free(stream_);
        stream_ = nullptr;
    }
}

/* The codes of refused inserts; each leaves the tables as they were. */
TEST_F(InsertPg, ResultCodesOfRefusedInserts)
{
    // The test keeps a LAYER pointer while it frees and reopens streams, and writes through it
    // afterwards, so the cached layer has to stay in place all that time.
    dbtest::hold_cached_layers(ctx_.get());
    ASSERT_EQ(open_insert(1), 0);
    int16_t ind[3] = {2, 2, 2};
    int32_t id = 1;
    char name[] = "x";
    auto shape = zyltest::make_shape(QM_ENTITY_POINT, {{5, 5}});
    void* values[3] = {&id, name, shape.get()};
    LAYER* layer = stream_->current_layer;
    ASSERT_NE(layer, nullptr);
    // The four cases fail at different stages: the descriptor and the null value when a row is
    // executed, the missing privilege and the unknown type while the insert is being set up.
    const struct {
        const char* what;
        int code;
    } cases[] = {
        {"auto-log descriptor", VX_NO_LOGFILE_ACCESS}, /* no logfile handling started */
        {"layer without INSERT", VX_NO_PERMISSIONS},
        {"column type 11", VX_WRONG_COLUMN_TYPE},
        {"null string value", VX_INVALID_POINTER},
    };
    for (const auto& c : cases) {
        const std::string what = c.what;
        int rc = 0;
        if (what == "auto-log descriptor") {
            rc = DB_stream_execute_insert_table(stream_, ind, values, 1, 3);
        } else if (what == "layer without INSERT") {
            const int32_t kept = layer->privileges;
            // Clears the layer's INSERT bit in memory only; the set-up below reads it from the
            // cached layer, with no change of grants in the database.
            layer->privileges &= ~8;
            DB_stream_free(stream_);
            std::free(stream_);
            stream_ = nullptr;
            rc = open_insert(1);
            // Put back at once, since the last case opens an insert on the same layer and must
            // succeed.
            layer->privileges = kept;
        } else if (what == "column type 11") {
            DB_stream_free(stream_);
            std::free(stream_);
            stream_ = nullptr;
            defs_[1].zyl_type = 11;
            rc = open_insert(1);
            // Put back for the same reason: open_insert passes defs_ again in the next case.
            defs_[1].zyl_type = VX_STRING_TYPE;
        } else {
            DB_stream_free(stream_);
            std::free(stream_);
            stream_ = nullptr;
            ASSERT_EQ(open_insert(1), 0);
            // The indicator says that a value is present while its pointer is null. That
            // contradiction is refused; a real null needs indicator 1.
            void* no_name[3] = {&id, nullptr, shape.get()};
            rc = DB_stream_execute_insert_table(stream_, ind, no_name, 1, 0);
        }
        EXPECT_EQ(rc, c.code) << c.what;
    }
    // Sends whatever is still buffered. The tables stay empty, so none of the refused rows had
    // been kept for a later batch.
    ASSERT_EQ(DB_stream_flush_buffered_inserts(stream_), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(rows("zyltest.ins_parcels"), 0);
    EXPECT_EQ(rows("zyltest.f9841"), 0);
}

// Updates an attribute through a plain where clause and through one that names a column of the
// feature table, reusing the stream that loaded the rows.
TEST_F(InsertPg, UpdatesByWhereClauseAndThroughTheFeatureTable)
{
    ASSERT_NO_FATAL_FAILURE(load_buffered(6, "old"));
    // Ends the insert but keeps the stream, which the loop below sets up anew for each update.
    DB_stream_close(stream_, 0, 0);

    const VX_COLUMN_DEF defs[] = {{"NAME", VX_STRING_TYPE, 8, 0, 1, 0}};
    char c0[] = "NAME";
    char* columns[] = {c0};
    // The changes add up from case to case: three rows, still three after a clause that matches
    // nothing, then row 5 as the fourth. Row 5 starts at 500 system units, so it just meets eminx
    // >= 0.5.
    const struct {
        const char* where;
        int code;
        const char* check;
        int changed;
    } cases[] = {
        {"where id <= 3", 0, "name = 'new' AND id <= 3", 3},
        {"id > 100", VX_NO_ROWS_UPDATED, "name = 'new'", 3},
        /* names a feature-table column through the spatial column: the joined form */
        {"SHAPE.eminx >= 0.5 AND id = 5", 0, "name = 'new' AND id IN (1, 2, 3, 5)", 4},
    };
    for (const auto& c : cases) {
        // The clause is passed as a heap copy that the test does not free, as in the other calls
        // of this function. Pass a strdup and not a literal or a local array.
        char* where = strdup(c.where);
        // The required order is table and columns first, then the column definitions, then the
        // execution.
        ASSERT_EQ(DB_stream_init_update_table(stream_, "INS_PARCELS", 1, columns, where), 0)
            << c.where << DB_stream_get_xerr(stream_).err_msg1;
        ASSERT_EQ(DB_stream_init_update_buffer(stream_, 1, defs), 0);
        int16_t ind[1] = {2};
        char value[] = "new";
        void* values[1] = {value};
        EXPECT_EQ(DB_stream_execute_update_table(stream_, ind, values, 0), c.code)
            << c.where << DB_stream_get_xerr(stream_).err_msg1;
        ASSERT_EQ(db_commit(ctx_.get()), 0) << c.where;
        // Two counts: this one shows that the right rows changed, the next one that no others did.
        EXPECT_EQ(rows(std::string("zyltest.ins_parcels WHERE ") + c.check), c.changed)
            << c.where;
        EXPECT_EQ(rows("zyltest.ins_parcels WHERE name = 'new'"), c.changed) << c.where;
    }
    EXPECT_EQ(inconsistencies(), 0);
    char* bad = strdup("id = 1");
    // Column names go into the statement's text, so one that carries SQL is refused at the set-up,
    // before anything runs.
    char c1[] = "NAME = 1; --";
    char* bad_columns[] = {c1};
    EXPECT_EQ(DB_stream_init_update_table(stream_, "INS_PARCELS", 1, bad_columns, bad),
              VX_INVALID_IDENTIFIER);
}

/* Takes away what an earlier run granted the clerk, so that its role can be made again. */
void forget_clerk(PGconn* c, const char* clerk)
{
    // PostgreSQL refuses to drop a role that still holds privileges, so the grants on both tables
    // and on the schema have to go first.
    const std::string revoke = std::string("REVOKE ALL ON zyltest.ins_parcels, zyltest.f9841 "
                                           "FROM ") + clerk + "; REVOKE USAGE ON SCHEMA zyltest "
                                           "FROM " + clerk;
    // REVOKE on a role that does not exist is an error, hence the test for the role and the
    // dynamic EXECUTE. The revoke text stands between single quotes and must contain none itself.
    exec(c, std::string("DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '") +
                clerk + "') THEN EXECUTE '" + revoke + "'; END IF; END $$");
}

/* An update by where clause needs the UPDATE privilege, whatever the INSERT one: the set-up
 * refuses it on the layer when the shape is written, the database at the update when only
 * attributes are. */
TEST_F(InsertPg, AnUpdateByWhereClauseNeedsTheUpdatePrivilegeNotTheInsertOne)
{
    ASSERT_NO_FATAL_FAILURE(load_buffered(4, "old"));

    const char* const clerk = "rdp_ins_clerk";
    forget_clerk(pg_.get(), clerk);
    const std::string password = dbinit_test::create_user(pg_.get(), clerk, kSchema);
    // Without USAGE on the schema the grants on its tables would have no effect, and both cases
    // would fail for the wrong reason.
    exec(pg_.get(), std::string("GRANT USAGE ON SCHEMA zyltest TO ") + clerk);
    const struct {
        const char* rights;
        int code;
        int changed;
    } cases[] = {
        {"SELECT, INSERT", VX_NO_PERMISSIONS, 0},
        {"SELECT, UPDATE", 0, 2},
    };
    for (const auto& c : cases) {
        // Takes the previous case's rights away before granting new ones; otherwise the second
        // case would hold INSERT as well and prove less.
        exec(pg_.get(), std::string("REVOKE ALL ON zyltest.ins_parcels, zyltest.f9841 FROM ") +
                            clerk + "; GRANT " + c.rights +
                            " ON zyltest.ins_parcels, zyltest.f9841 TO " + clerk);
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.admin_schema_name = kSchema;
        cb.layers = 10;
        const auto& s = zyltest::pg_settings();
        DB_CONTEXT* raw = nullptr;
        ASSERT_EQ(DB_instance_open(s.database.c_str(), clerk, password.c_str(), &cb, &raw), 0);
        // Takes ownership, so the clerk's connection closes at the end of each pass and the next
        // one opens with the new rights.
        dbtest::Context other(raw);
        DB_STREAM* stream = nullptr;
        ASSERT_EQ(DB_stream_init(&stream, other.get(), "RDP_INS_CLERK", "1_1", VX_STREAM_SPEC{}),
                  0);
        /* the shape written: the layer's privileges decide at the set-up */
        char c0[] = "NAME", c1[] = "SHAPE";
        char* with_shape[] = {c0, c1};
        // Only the set-up is tried here, no row is written. The same stream is then set up again
        // for attributes alone, even after a refusal.
        EXPECT_EQ(DB_stream_init_update_table(stream, "ZYLTEST.INS_PARCELS", 2, with_shape,
                                              strdup("id <= 2")),
                  c.code)
            << c.rights << ": " << DB_stream_get_xerr(stream).err_msg1;
        /* attributes only: the database decides at the update */
        char* attributes[] = {c0};
        // Succeeds under both sets of rights, as no layer privilege is asked for when the shape is
        // not written.
        ASSERT_EQ(DB_stream_init_update_table(stream, "ZYLTEST.INS_PARCELS", 1, attributes,
                                              strdup("id <= 2")),
                  0)
            << c.rights << ": " << DB_stream_get_xerr(stream).err_msg1;
        const VX_COLUMN_DEF defs[] = {{"NAME", VX_STRING_TYPE, 8, 0, 1, 0}};
        ASSERT_EQ(DB_stream_init_update_buffer(stream, 1, defs), 0);
        int16_t ind[1] = {2};
        char value[] = "clerk";
        void* values[1] = {value};
        EXPECT_EQ(DB_stream_execute_update_table(stream, ind, values, 0), c.code)
            << c.rights << ": " << DB_stream_get_xerr(stream).err_msg1;
        // The refused update leaves a failed transaction behind, which has to be rolled back; the
        // successful one must be committed for pg_ to see it.
        if (c.code == 0)
            EXPECT_EQ(db_commit(other.get()), 0);
        else
            db_rollback(other.get());
        // Freed before the connection, which closes when other leaves scope at the end of the
        // pass.
        DB_stream_free(stream);
        std::free(stream);
        EXPECT_EQ(rows("zyltest.ins_parcels WHERE name = 'clerk'"), c.changed) << c.rights;
        EXPECT_EQ(rows("zyltest.ins_parcels"), 4) << c.rights;
    }
    forget_clerk(pg_.get(), clerk);
    exec(pg_.get(), std::string("DROP ROLE ") + clerk);
}

// A new shape for several rows takes two paths: a row that has a feature keeps its id and has the
// feature rewritten, a row without one gets a new feature and id.
TEST_F(InsertPg, ANewShapeRewritesFeaturesOrMakesThemBatchByBatch)
{
    ASSERT_EQ(open_insert(1, 1000000, 2), 0); /* rowset batches of 2 */
    for (int32_t i = 1; i <= 6; ++i)
        ASSERT_EQ(insert(i, "old", i * 100, 1), 0);
    // Indicator 1 for the shape leaves the column null, so these two rows have no feature yet.
    for (int32_t id : {7, 8}) { /* rows without a shape */
        char name[] = "none";
        int16_t ind[3] = {2, 2, 1};
        void* values[3] = {&id, name, nullptr};
        ASSERT_EQ(DB_stream_execute_insert_table(stream_, ind, values, 1, 0), 0);
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(stream_), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    const int32_t fids_before = fids_.next();
    // The feature ids of rows 3 to 6 before the update, to be compared afterwards.
    const std::string kept = dbinit_test::value(pg_.get(), "SELECT string_agg(shape::text, ',' "
                                                           "ORDER BY id) FROM zyltest.ins_parcels "
                                                           "WHERE id BETWEEN 3 AND 6");
    DB_stream_close(stream_, 0, 0);

    const VX_COLUMN_DEF defs[] = {{"NAME", VX_STRING_TYPE, 8, 0, 1, 0},
                                  {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    char c0[] = "NAME", c1[] = "SHAPE";
    char* columns[] = {c0, c1};
    auto shape = zyltest::compressed_square(5000);
    const std::string new_points = zyltest::hex_of(shape.get());
    char value[] = "new";
    int16_t ind[2] = {2, 2};
    void* values[2] = {value, shape.get()};
    // Sets the statement up again for each clause with a fresh copy of it. The row's values stay
    // bound to the same buffers, so a change to value is picked up by the next call.
    auto update = [&](const char* where) {
        EXPECT_EQ(DB_stream_init_update_table(stream_, "INS_PARCELS", 2, columns, strdup(where)),
                  0)
            << DB_stream_get_xerr(stream_).err_msg1;
        EXPECT_EQ(DB_stream_init_update_buffer(stream_, 2, defs), 0);
        return DB_stream_execute_update_table(stream_, ind, values, 0);
    };
    // Six rows in batches of two: 3 and 4, 5 and 6, then 7 and 8. The first two batches rewrite
    // features, the last makes them.
    ASSERT_EQ(update("id >= 3"), 0) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(rows("zyltest.ins_parcels WHERE name = 'new'"), 6);
    /* rows 3 to 6 keep their feature ids, 7 and 8 got new ones from the service */
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT string_agg(shape::text, ',' ORDER BY id) "
                                            "FROM zyltest.ins_parcels WHERE id BETWEEN 3 AND 6"),
              kept);
    EXPECT_EQ(fids_.next(), fids_before + 2);
    EXPECT_EQ(rows("zyltest.ins_parcels p JOIN zyltest.f9841 f ON f.fid = p.shape WHERE p.id >= "
                   "3 AND encode(f.points, 'hex') = '" + new_points + "' AND f.eminx = 5"),
              6);
    // The clause left rows 1 and 2 out, and their points must still differ from the new shape.
    EXPECT_EQ(rows("zyltest.ins_parcels p JOIN zyltest.f9841 f ON f.fid = p.shape WHERE p.id < 3 "
                   "AND encode(f.points, 'hex') <> '" + new_points + "'"),
              2);
    // Six features from the load and two new ones. Nine or more would mean that a rewrite had
    // added rows instead of replacing them.
    EXPECT_EQ(rows("zyltest.f9841"), 8);
    EXPECT_EQ(inconsistencies(), 0);

    EXPECT_EQ(update("id > 100"), VX_NO_ROWS_UPDATED);
    /* the where clause names a feature column: the joined select */
    value[0] = 'j';
    // Rows 1 and 2 are the ones still at 0.1 and 0.2; the others moved to 5. The changed first
    // letter of the name tells this update's rows from the earlier ones.
    ASSERT_EQ(update("SHAPE.eminx < 0.25"), 0) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(rows("zyltest.ins_parcels WHERE name = 'jew'"), 2);
    EXPECT_EQ(rows("zyltest.f9841 WHERE eminx = 5"), 8);
    EXPECT_EQ(inconsistencies(), 0);
}

// The update fails in its last batch, when features of earlier batches have already been
// rewritten, and all of it must be undone.
TEST_F(InsertPg, AFailedRowsetUpdateLeavesNothingWritten)
{
    // Batches of two over five rows, so row 5 is alone in the third.
    ASSERT_NO_FATAL_FAILURE(load_buffered(5, "old", 2));
    DB_stream_close(stream_, 0, 0);
    // Id, name and points of all rows in one text; the same query after the failure must give the
    // same text.
    const std::string before = dbinit_test::value(
        pg_.get(), "SELECT string_agg(p.id || p.name || encode(f.points, 'hex'), ',' ORDER BY "
                   "p.id) FROM zyltest.ins_parcels p JOIN zyltest.f9841 f ON f.fid = p.shape");
    /* the third row's write-back is refused, after two batches' features were rewritten */
    exec(pg_.get(), "ALTER TABLE zyltest.ins_parcels ADD CONSTRAINT ins_no_five CHECK "
                    "(id <> 5 OR name <> 'new')");
    const VX_COLUMN_DEF defs[] = {{"NAME", VX_STRING_TYPE, 8, 0, 1, 0},
                                  {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    char c0[] = "NAME", c1[] = "SHAPE";
    char* columns[] = {c0, c1};
    auto shape = zyltest::compressed_square(7000);
    char value[] = "new";
    int16_t ind[2] = {2, 2};
    void* values[2] = {value, shape.get()};
    ASSERT_EQ(DB_stream_init_update_table(stream_, "INS_PARCELS", 2, columns, strdup("id > 0")),
              0);
    ASSERT_EQ(DB_stream_init_update_buffer(stream_, 2, defs), 0);
    EXPECT_EQ(DB_stream_execute_update_table(stream_, ind, values, 0), VX_DBMS_ERROR);
    EXPECT_EQ(db_commit(ctx_.get()), 0); /* rolled back already */
    exec(pg_.get(), "ALTER TABLE zyltest.ins_parcels DROP CONSTRAINT ins_no_five");
    EXPECT_EQ(dbinit_test::value(
                  pg_.get(),
                  "SELECT string_agg(p.id || p.name || encode(f.points, 'hex'), ',' ORDER BY "
                  "p.id) FROM zyltest.ins_parcels p JOIN zyltest.f9841 f ON f.fid = p.shape"),
              before);
    // The index table holds system units, so the new square would appear as 7000 here and as 7 in
    // the feature table.
    EXPECT_EQ(rows("zyltest.s9841 WHERE eminx = 7000"), 0);
    EXPECT_EQ(inconsistencies(), 0);
}

TEST_F(InsertPg, UpdatesByRowIdPlainAndWithANewShape)
{
    ASSERT_EQ(open_insert(0), 0);
    for (int32_t i = 1; i <= 3; ++i)
        ASSERT_EQ(insert(i, "old", i * 100, 0), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    DB_stream_close(stream_, 0, 0);

    REGISTRATION reg = parcels_registration();
    // The third name is a stand-by for the row-id column: the set-up puts the registration's own
    // column name in its place, as the check below shows.
    char c0[] = "NAME", c1[] = "SHAPE", c2[] = "OBJECTID";
    char* columns[] = {c0, c1, c2};
    // With -1 no row is fixed at the set-up; the id comes with the values at each execution, as
    // the last column.
    ASSERT_EQ(DB_stream_init_set_row(stream_, &reg, -1, 3, columns, nullptr), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_STREQ(columns[2], "ID"); /* the last name became the row-id column's */
    const VX_COLUMN_DEF defs[] = {{"NAME", VX_STRING_TYPE, 8, 0, 1, 0},
                                  {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0},
                                  {"ID", VX_INTEGER_TYPE, 4, 0, 1, 0}};
    ASSERT_EQ(DB_stream_init_update_buffer(stream_, 3, defs), 0);
    auto shape = zyltest::compressed_square(9000);
    char name[] = "byid";
    int32_t id = 2;
    // The last value points at id, so assigning id in the loop is enough to aim the next update at
    // another row.
    void* values[3] = {name, shape.get(), &id};
    const int16_t no_shape[3] = {2, 1, 2}, with_shape[3] = {2, 2, 2};
    // A row that does not exist is answered differently: the plain update reports that no row
    // changed, while the update with a new shape returns 0 and, as the count of features at 9
    // shows, leaves no stray feature.
    const struct {
        const char* what;
        int32_t id;
        const int16_t* ind;
        int code;
    } cases[] = {
        {"plain", 1, no_shape, 0},
        {"plain, no such row", 99, no_shape, VX_NO_ROWS_UPDATED},
        {"new shape", 2, with_shape, 0},
        {"new shape, no such row", 99, with_shape, 0},
    };
    for (const auto& c : cases) {
        id = c.id;
        EXPECT_EQ(DB_stream_execute_update_row(stream_, c.ind, values, 1, "ID", 0), c.code)
            << c.what << DB_stream_get_xerr(stream_).err_msg1;
    }
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT string_agg(id || name, ',' ORDER BY id) FROM "
                                            "zyltest.ins_parcels"),
              "1byid,2byid,3old");
    EXPECT_EQ(rows("zyltest.ins_parcels p JOIN zyltest.f9841 f ON f.fid = p.shape WHERE "
                   "f.eminx = 9"),
              1);
    EXPECT_EQ(rows("zyltest.ins_parcels p JOIN zyltest.f9841 f ON f.fid = p.shape WHERE "
                   "p.id = 2 AND f.eminx = 9"),
              1);
    EXPECT_EQ(inconsistencies(), 0);
    // Starts at -1, so that the 0 expected below must have been written by the call.
    int32_t raster = -1;
    EXPECT_EQ(DB_stream_query_raster_id(stream_, "ID", nullptr, 1, &raster), 0);
    EXPECT_EQ(raster, 0); /* no raster column */
}

/* ---- the auto-log of inserted ids ---- */

int32_t parcels_by_name(void*, const char* table, REGISTRATION* out)
{
    // Finds the name anywhere in the text and in any case, so ZYLTEST.INS_PARCELS matches as well
    // as the bare table name.
    if (strcasestr(table, "INS_PARCELS") == nullptr)
        return VX_TABLE_NOT_FOUND;
    *out = parcels_registration();
    return 0;
}

int32_t parcels_by_id(void*, int32_t id, REGISTRATION* out)
{
    if (id != kRegistration)
        return VX_TABLE_NOT_FOUND;
    *out = parcels_registration();
    return 0;
}

// Hands out a pointer into the FidService, not a copy, so the record lives as long as the fixture.
int32_t own_pinfo(void* server, SM_PINFO** out)
{
    *out = &static_cast<FidService*>(server)->pinfo;
    return 0;
}

// Passes a logfile descriptor to an insert, an update by where clause and an update by row id, and
// reads back which row ids each one logged.
TEST_F(InsertPg, InsertedAndUpdatedRowIdsGoIntoTheBoundLogfile)
{
    auto logged_ids = [this](const std::string& name) {
        return dbinit_test::value(pg_.get(),
                                  "SELECT string_agg(d.zyl_row_id::text, ',' ORDER BY "
                                  "d.zyl_row_id) FROM zyltest.zyl_logfile_data d JOIN "
                                  "zyltest.zyl_logfiles l ON l.logfile_data_id = "
                                  "d.logfile_data_id WHERE l.logfile_name = '" + name + "'");
    };
    ASSERT_EQ(fids_.next(), 1); /* the generator made before the logfile work holds locks */
    // Set up by hand because open_connection gives neither registration look-ups nor a process
    // record, and the logfile work here is given both.
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.admin_schema_name = kSchema;
    cb.layers = 10;
    cb.server_connection = &fids_;
    cb.layer_get_fid_range = fid_range;
    cb.registration_find_by_name = parcels_by_name;
    cb.registration_find_by_id = parcels_by_id;
    cb.pinfo_get_own = own_pinfo;
    fids_.pinfo.zyl_id = 4343;
    fids_.pinfo.start_time = 1234;
    fresh_ = dbtest::open_user(cb);
    DB_CONTEXT* ctx = fresh_.get();
    ASSERT_NE(ctx, nullptr);
    // The logfile tables have to exist before logfile handling starts on the connection.
    ASSERT_EQ(DB_log_system_tables_create(ctx), 0);
    ASSERT_EQ(DB_log_init(ctx), 0);
    ASSERT_EQ(db_commit(ctx), 0);
    LOGFILE lf{};
    std::memcpy(lf.tag, "LoG", 4);
    std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "INS_LOG");
    std::snprintf(lf.table_name, sizeof lf.table_name, "ZYLTEST.INS_PARCELS");
    lf.flags = 2; /* row ids of the registered table */
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(ctx, &lf, 3, &fd), 0) << DB_instance_get_xerr(ctx).err_msg1;

    ASSERT_EQ(open_insert(1, 1000000, 100, ctx), 0) << DB_stream_get_xerr(stream_).err_msg1;
    for (int32_t id : {15, 16, 17}) {
        auto shape = zyltest::compressed_square(id * 10);
        char name[] = "logged";
        int16_t ind[3] = {2, 2, 2};
        void* values[3] = {&id, name, shape.get()};
        ASSERT_EQ(DB_stream_execute_insert_table(stream_, ind, values, 1, fd), 0)
            << DB_stream_get_xerr(stream_).err_msg1;
    }
    // The three rows are still waiting in a batch of 100, so they are sent while the logfile is
    // open; closing it first would part them from their log.
    ASSERT_EQ(DB_stream_flush_buffered_inserts(stream_), 0);
    ASSERT_EQ(DB_log_close(ctx, fd), 0);
    ASSERT_EQ(db_commit(ctx), 0);
    EXPECT_EQ(logged_ids("INS_LOG"),
              "15,16,17");
    EXPECT_EQ(rows("zyltest.ins_parcels"), 3);
    DB_stream_free(stream_);
    std::free(stream_);
    stream_ = nullptr;

    /* an update by where clause logs the rows it is about to change */
    std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "UPD_LOG");
    ASSERT_EQ(DB_log_open(ctx, &lf, 3, &fd), 0) << DB_instance_get_xerr(ctx).err_msg1;
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 10;
    ASSERT_EQ(DB_stream_init(&stream_, ctx, "ZYLTEST", "1_1", spec), 0);
    const VX_COLUMN_DEF defs[] = {{"NAME", VX_STRING_TYPE, 8, 0, 1, 0}};
    char c0[] = "NAME";
    char* columns[] = {c0};
    // Matches rows 16 and 17 of the three loaded, so 15 must be missing from this logfile.
    ASSERT_EQ(DB_stream_init_update_table(stream_, "INS_PARCELS", 1, columns, strdup("id >= 16")),
              0);
    ASSERT_EQ(DB_stream_init_update_buffer(stream_, 1, defs), 0);
    char value[] = "upd";
    int16_t ind[1] = {2};
    void* values[1] = {value};
    // The descriptor given here ties the update to the logfile; the other update tests pass 0 and
    // log nothing.
    ASSERT_EQ(DB_stream_execute_update_table(stream_, ind, values, fd), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(DB_log_close(ctx, fd), 0);
    ASSERT_EQ(db_commit(ctx), 0);
    EXPECT_EQ(logged_ids("UPD_LOG"),
              "16,17");
    EXPECT_EQ(rows("zyltest.ins_parcels WHERE name = 'upd'"), 2);

    /* an update by row id logs its row (a new stream: a bound logfile stays bound) */
    DB_stream_free(stream_);
    std::free(stream_);
    stream_ = nullptr;
    ASSERT_EQ(DB_stream_init(&stream_, ctx, "ZYLTEST", "1_1", spec), 0);
    std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "ROW_LOG");
    ASSERT_EQ(DB_log_open(ctx, &lf, 3, &fd), 0) << DB_instance_get_xerr(ctx).err_msg1;
    REGISTRATION reg = parcels_registration();
    char r0[] = "NAME", r1[] = "ID";
    char* row_columns[] = {r0, r1};
    ASSERT_EQ(DB_stream_init_set_row(stream_, &reg, -1, 2, row_columns, nullptr), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    const VX_COLUMN_DEF row_defs[] = {{"NAME", VX_STRING_TYPE, 8, 0, 1, 0},
                                      {"ID", VX_INTEGER_TYPE, 4, 0, 1, 0}};
    ASSERT_EQ(DB_stream_init_update_buffer(stream_, 2, row_defs), 0);
    int32_t row = 15;
    int16_t row_ind[2] = {2, 2};
    void* row_values[2] = {value, &row};
    ASSERT_EQ(DB_stream_execute_update_row(stream_, row_ind, row_values, 1, "ID", fd), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(DB_log_close(ctx, fd), 0);
    ASSERT_EQ(db_commit(ctx), 0);
    EXPECT_EQ(logged_ids("ROW_LOG"), "15");
    // Row 15 has now joined 16 and 17, so the name shows on all three rows.
    EXPECT_EQ(rows("zyltest.ins_parcels WHERE name = 'upd'"), 3);
    DB_stream_free(stream_);
    std::free(stream_);
    stream_ = nullptr;
    DB_log_end(ctx);
    ASSERT_EQ(db_commit(ctx), 0);
    // Closed before the clean-up through pg_, so that this connection holds nothing on the tables
    // being emptied.
    fresh_.reset();
    // These tables are in schema zyltest, which the suite's tear-down leaves standing, so their
    // rows are removed here.
    exec(pg_.get(), "DELETE FROM zyltest.zyl_logfiles; DELETE FROM zyltest.zyl_logfile_data");
}

/* ---- raster tiles ---- */

TEST_F(InsertPg, TilesGoIntoTheBlockTableAReplacedOneKeepsItsDataUnderANegatedBand)
{
    ASSERT_NO_FATAL_FAILURE(
        tile_stream(4242, "block_data bytea CHECK (octet_length(block_data) < 100)"));
    // The data starts at the fifth byte. The first four are room for the length, which the insert
    // writes: 3 appears in the table as 03000000, low byte first, followed by 616263 for abc.
    unsigned char tile[7] = {0, 0, 0, 0, 'a', 'b', 'c'};
    ASSERT_EQ(DB_execute_insert_tile(stream_, 7, 2, 3, 1, tile, 3), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    // Mind the order of the arguments: here it is band, level, row, column, while the insert above
    // takes band, row, column, level. Both mean level 1, row 2, column 3 of band 7.
    ASSERT_EQ(DB_stream_save_conflict_tile(stream_, 7, 1, 2, 3), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    unsigned char again[5] = {9, 9, 9, 9, 'z'};
    // Possible under the same key because the old tile has been moved to band -7.
    ASSERT_EQ(DB_execute_insert_tile(stream_, 7, 2, 3, 1, again, 1), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT string_agg(rasterband_id || ':' || "
                                            "encode(block_data, 'hex'), ',' ORDER BY "
                                            "rasterband_id) FROM zyltest.zyl_blk_4242 WHERE "
                                            "rrd_factor = 1 AND row_nbr = 2 AND col_nbr = 3"),
              "-7:03000000616263,7:010000007a");
    /* a failed tile insert is rolled back with what the transaction held */
    ASSERT_EQ(DB_execute_insert_tile(stream_, 8, 0, 0, 0, tile, 3), 0);
    // Four bytes for the length and 196 of data make 200, over the limit of the table's CHECK.
    std::vector<unsigned char> big(200, 'x');
    EXPECT_EQ(DB_execute_insert_tile(stream_, 9, 0, 0, 0, big.data(), 196), VX_DBMS_ERROR);
    EXPECT_EQ(db_commit(ctx_.get()), 0);
    // The two tiles committed earlier. The tile of band 8 was accepted but shared the transaction
    // of the refused one and went with it.
    EXPECT_EQ(rows("zyltest.zyl_blk_4242"), 2);
    exec(pg_.get(), "DROP TABLE zyltest.zyl_blk_4242");
}

TEST_F(InsertPg, HeldTilesGoTogetherAndEndAsTilesOneByOneDo)
{
    ASSERT_NO_FATAL_FAILURE(tile_stream(
        4243, "block_data bytea, PRIMARY KEY (rasterband_id, rrd_factor, row_nbr, col_nbr)"));
    // Gives the shared cases their access to this library as four functions: start anew, get the
    // stream, commit, and read the stored rows as text. They capture by reference and are used
    // only while this test runs.
    const tileholdcases::Library lib{
        [&]() {
            exec(pg_.get(), "TRUNCATE zyltest.zyl_blk_4243");
            // The byte count held in the stream is cleared together with the table, so that a case
            // does not start with what the one before had counted.
            stream_->tile_bytes = 0;
        },
        [&]() { return stream_; },
        [&]() { return db_commit(ctx_.get()); },
        [&]() { return dbinit_test::value(pg_.get(), tileholdcases::stored_rows_query(
                                                         "zyltest.zyl_blk_4243")); },
    };
    tileholdcases::run(lib);
    exec(pg_.get(), "DROP TABLE zyltest.zyl_blk_4243");
}

/* ---- envelopes of layers, rows and changes ---- */

TEST(GridCells, LevelBitsMaskedAndTheUpperEdgeCapped)
{
    int64_t e[4];
    // The mask 16777215 is 2^24 - 1, so the added 16777216 drops out and the cells 2, 1, 4 and 3
    // remain. The lower corner is cell * size, 2000 and 1000; the upper one is the cell's far
    // edge, (4 + 1) * 1000 and (3 + 1) * 1000.
    const int32_t level2[4] = {16777216 + 2, 16777216 + 1, 16777216 + 4, 16777216 + 3};
    db_grid_cells_envelope(1000, 16777215, level2, e);
    EXPECT_EQ(e[0], 2000);
    EXPECT_EQ(e[1], 1000);
    EXPECT_EQ(e[2], 5000);
    EXPECT_EQ(e[3], 4000);
    // (5000000 + 1) * 1000 is 5000001000, beyond the largest 32-bit integer, so the upper edge is
    // held at 2147483647.
    const int32_t far[4] = {0, 0, 5000000, 1};
    db_grid_cells_envelope(1000, 16777215, far, e);
    EXPECT_EQ(e[2], 2147483647);
}

// Asks for the same layer's extent in several ways: empty, whole, limited by a where clause, by
// feature ids and from the grid. The answers are in coordinate units.
TEST_F(InsertPg, EnvelopesOfTheLayerOfConstructsAndOfFeatureIds)
{
    LAYER* layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx_.get(), nullptr, kLayer, &layer), 0);
    VX_ENVELOPE e{};
    double zmin = 1, zmax = 1;
    ASSERT_EQ(DB_layer_calculate_envelope(ctx_.get(), layer, nullptr, nullptr, 0, &e, &zmin,
                                          &zmax),
              0);
    EXPECT_EQ(e.minx, 2147483647.0); /* no features: the start value */
    EXPECT_EQ(e.maxx, 0.0);
    ASSERT_EQ(open_insert(0), 0);
    for (int32_t i = 1; i <= 4; ++i) /* squares (100 i, 100 i) to (100 i + 10, ...) */
        ASSERT_EQ(insert(i, "e", i * 100, 0), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);

    ASSERT_EQ(DB_layer_calculate_envelope(ctx_.get(), layer, nullptr, nullptr, 0, &e, &zmin,
                                          &zmax),
              0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // 100 / 1000 from the first square and 410 / 1000 from the far edge of the fourth.
    EXPECT_DOUBLE_EQ(e.minx, 0.1);
    EXPECT_DOUBLE_EQ(e.maxy, 0.41);
    char table[] = "ZYLTEST.INS_PARCELS";
    char* tables[] = {table};
    char where[] = "where id <= 2";
    const VX_SQL_CONSTRUCT some{1, tables, where};
    ASSERT_EQ(DB_layer_calculate_envelope(ctx_.get(), layer, &some, nullptr, 0, &e, nullptr,
                                          nullptr),
              0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_DOUBLE_EQ(e.minx, 0.1);
    EXPECT_DOUBLE_EQ(e.maxx, 0.21);
    std::string sql;
    bool started = false;
    // Looks at the SQL itself: the word where is taken off the client's clause and the rest is put
    // in parentheses, so that an OR inside it could not escape the join condition that follows.
    ASSERT_EQ(db_layer_envelope_sql(ctx_.get(), layer, &some, nullptr, nullptr, &sql, &started), 0);
    EXPECT_NE(sql.find(" (id <= 2) and  SHAPE.fid = ZYLTEST.INS_PARCELS.SHAPE"), std::string::npos)
        << sql;
    // SetUp restarted the generator, so feature ids 1 and 3 are rows 1 and 3. The result reaches
    // from 0.1 to 0.31, the far edge of row 3.
    const int32_t fids[] = {1, 3};
    ASSERT_EQ(DB_envelope_get_by_fids(ctx_.get(), layer, 2, fids, nullptr, &e, nullptr, nullptr),
              0);
    EXPECT_DOUBLE_EQ(e.minx, 0.1);
    EXPECT_DOUBLE_EQ(e.maxx, 0.31);
    /* the grid: cells of 100 coordinate units hold everything in cell (0, 0) */
    ASSERT_EQ(DB_layer_calculate_envelope(ctx_.get(), layer, nullptr, nullptr, 1, &e, nullptr,
                                          nullptr),
              0);
    EXPECT_DOUBLE_EQ(e.minx, 0.0);
    EXPECT_DOUBLE_EQ(e.maxx, 100.0);
    /* a difference read of the layer's table without its lineage texts */
    STATE_FILTER_ENTRY entry{};
    std::snprintf(entry.table_name, sizeof entry.table_name, "%s.%s", layer->owner,
                  layer->table_name);
    entry.registration_id = 5;
    std::snprintf(entry.alias, sizeof entry.alias, "V__5");
    // A versioned read needs its lineage texts. The null ones here must lead to an error code, not
    // to an envelope worked out without them.
    STATE_FILTER versioned{5, 1, nullptr, &entry, 1, nullptr};
    EXPECT_EQ(DB_layer_calculate_envelope(ctx_.get(), layer, &some, &versioned, 0, &e, nullptr,
                                          nullptr),
              VX_INVALID_POINTER);
}

// Works out the areas that changes would touch, in system units, without making the changes.
TEST_F(InsertPg, RegionsOfUpdatesAndDeletes)
{
    ASSERT_EQ(open_insert(0), 0);
    for (int32_t i = 1; i <= 4; ++i)
        ASSERT_EQ(insert(i, "r", i * 100, 0), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    DB_stream_close(stream_, 0, 0);

    const VX_COLUMN_DEF defs[] = {{"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    char c0[] = "SHAPE";
    char* columns[] = {c0};
    auto shape = zyltest::compressed_square(5000);
    void* values[1] = {shape.get()};
    const int16_t with_shape[1] = {2}, null_shape[1] = {1};
    // The region joins the old shapes of the matching rows with the new shape. Row 2 at 200 to 210
    // and a new square at 5000 to 5010 give 200 to 5010; a null shape leaves the old part, and no
    // matching row leaves the new part. With neither, nothing is written to the outputs.
    const struct {
        const char* where;
        const int16_t* ind;
        bool written;
        ENVELOPE region;
    } cases[] = {
        {"id = 2", with_shape, true, {200, 200, 5010, 5010}},
        {"id = 2", null_shape, true, {200, 200, 210, 210}},
        {"id > 100", with_shape, true, {5000, 5000, 5010, 5010}},
        {"id > 100", null_shape, false, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(DB_stream_init_update_table(stream_, "INS_PARCELS", 1, columns, strdup(c.where)),
                  0);
        ASSERT_EQ(DB_stream_init_update_buffer(stream_, 1, defs), 0);
        // Start values that no case produces, so an untouched output can be recognised.
        ENVELOPE out{-1, -1, -1, -1};
        int32_t layer_id = 0;
        ASSERT_EQ(DB_envelope_get_update(stream_, c.ind, values, &out, &layer_id), 0)
            << c.where << DB_stream_get_xerr(stream_).err_msg1;
        EXPECT_EQ(layer_id, c.written ? kLayer : 0) << c.where;
        const ENVELOPE expected = c.written ? c.region : ENVELOPE{-1, -1, -1, -1};
        EXPECT_EQ(out.minx, expected.minx) << c.where;
        EXPECT_EQ(out.maxy, expected.maxy) << c.where;
    }

    REGISTRATION reg = parcels_registration();
    ENVELOPE out{};
    int32_t layer_id = 0;
    ASSERT_EQ(DB_envelope_get_delete(stream_, &reg, 3, &out, &layer_id), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(out.minx, 300);
    EXPECT_EQ(out.maxx, 310);
    EXPECT_EQ(layer_id, kLayer);
    EXPECT_EQ(DB_envelope_get_delete(stream_, &reg, 99, &out, &layer_id), VX_ROW_NOT_FOUND);

    /* 300 row ids: two queries of 150, merged; ids without rows add nothing */
    std::vector<int32_t> ids;
    // Positions 1 and 2 hold ids 3 and 4, and position 299 holds id 2; the other ids have no row.
    // The first 150 ids thus find 300 to 410 and the second 150 find 200 to 210, so 200 to 410
    // comes out only if the two results are merged.
    for (int32_t i = 1; i <= 300; ++i)
        ids.push_back(i == 299 ? 2 : i + 2);
    ASSERT_EQ(DB_envelope_get_id_list(stream_, &reg, stream_->current_layer, ids.data(), 300,
                                      &out),
              0);
    EXPECT_EQ(out.minx, 200);
    EXPECT_EQ(out.maxx, 410);

    /* an update by row id: the row's old envelope, then the region with the new shape */
    VX_ENVELOPE old{};
    const int32_t row = 4;
    // Gives the old envelope in coordinate units, 0.4 for row 4 at 400; the readjustment below
    // turns it back into system units and joins it with the new shape.
    ASSERT_EQ(DB_envelope_get_rows_update(stream_, with_shape, &old, 0, &row, "ID", &layer_id), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_DOUBLE_EQ(old.minx, 0.4);
    ASSERT_EQ(DB_envelope_readjust(stream_, with_shape, values, &old, &out), 0);
    EXPECT_EQ(out.minx, 400);
    EXPECT_EQ(out.maxx, 5010);

    /* an update of attributes only moves no feature: no envelope, no layer to lock */
    const VX_COLUMN_DEF names[] = {{"NAME", VX_STRING_TYPE, 8, 0, 1, 0}};
    char n0[] = "NAME";
    char* name_columns[] = {n0};
    ASSERT_EQ(DB_stream_init_set_row(stream_, &reg, row, 1, name_columns, nullptr), 0);
    ASSERT_EQ(DB_stream_init_update_buffer(stream_, 1, names), 0);
    // The stream still knows its layer, so the untouched outputs below come from the absence of a
    // shape column and not from a missing layer.
    ASSERT_NE(stream_->current_layer, nullptr);
    VX_ENVELOPE kept{1, 2, 3, 4};
    layer_id = -1;
    // Indicator 2 belongs to NAME here, the one column of this update, and must not be taken for a
    // shape.
    ASSERT_EQ(DB_envelope_get_rows_update(stream_, with_shape, &kept, 0, &row, "ID", &layer_id), 0);
    EXPECT_DOUBLE_EQ(kept.minx, 1);
    EXPECT_DOUBLE_EQ(kept.maxy, 4);
    EXPECT_EQ(layer_id, -1);
}

// Writes one shape over several features with a single prepared statement; an id of 0 in the list
// stands for no feature.
TEST_F(InsertPg, OneShapeRewritesTheFeatureRowsOfSeveralIds)
{
    ASSERT_EQ(open_insert(0), 0);
    for (int32_t i = 1; i <= 4; ++i)
        ASSERT_EQ(insert(i, "u", i * 100, 0), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);

    /* a square covering two grid cells; id 0 rewrites nothing and gets no index rows */
    auto shape = zyltest::make_shape(QM_ENTITY_AREA, {{90000, 0}, {110000, 0}, {110000, 10},
                                                      {90000, 10}, {90000, 0}});
    // 90000 to 110000 is 90 to 110 in coordinate units. It crosses the cell border at 100, so the
    // shape needs two index rows.
    shape->envelope = ENVELOPE{90000, 0, 110000, 10};
    ASSERT_EQ(VXS_feature_compress(shape.get(), 0), 0);
    const std::vector<unsigned char> bytes(shape->data,
                                           shape->data + VXS_get_compressed_buffer_size(shape.get()));
    // The 0 is in the middle, so an implementation that stops at it would miss id 3.
    const int32_t fids[] = {2, 0, 3};
    // The statement is prepared for three ids, and the execution that follows passes the same
    // number.
    ASSERT_EQ(db_prepare_update_features(stream_, 3), 0) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(db_execute_update_features(stream_, 3, fids, shape.get()), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(rows("zyltest.f9841 WHERE eminx = 90 AND emaxx = 110"), 2);
    EXPECT_EQ(rows("zyltest.s9841 WHERE sp_fid IN (2, 3)"), 4); /* two cells each */
    EXPECT_EQ(rows("zyltest.s9841 WHERE sp_fid IN (1, 4)"), 2); /* left alone */
    EXPECT_EQ(rows("zyltest.s9841 WHERE sp_fid = 0"), 0);
    EXPECT_EQ(inconsistencies(), 0);
    PGresult* r = PQexecParams(pg_.get(), "SELECT points FROM zyltest.f9841 WHERE fid = 3", 0,
                               nullptr, nullptr, nullptr, nullptr, 1);
    ASSERT_EQ(PQntuples(r), 1);
    const auto* got = reinterpret_cast<const unsigned char*>(PQgetvalue(r, 0, 0));
    EXPECT_EQ(std::vector<unsigned char>(got, got + PQgetlength(r, 0, 0)), bytes);
    PQclear(r);
}

// Two cases in which a feature row rightly has no index rows: an empty shape, and a layer in
// load-only mode.
TEST_F(InsertPg, LoadOnlyModeAndEmptyShapesWriteNoIndexRows)
{
    ASSERT_EQ(open_insert(0), 0);
    ASSERT_EQ(insert(1, "n", 100, 0), 0);
    auto empty = zyltest::make_shape(QM_ENTITY_NIL, {});
    int32_t id = 2;
    char name[] = "nil";
    int16_t ind[3] = {2, 2, 2};
    void* values[3] = {&id, name, empty.get()};
    ASSERT_EQ(DB_stream_execute_insert_table(stream_, ind, values, 0, 0), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    LAYER* layer = stream_->current_layer;
    // Set on the cached layer in memory, so it affects this connection's inserts and nothing in
    // the database.
    layer->eflags |= 0x100000; /* load-only I/O mode */
    // The code is kept and checked after the flag is cleared; an ASSERT here could leave the test
    // with the flag still set.
    const int rc = insert(3, "load", 300, 0);
    layer->eflags &= ~0x100000u;
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(rows("zyltest.f9841"), 3);
    // Only row 1 has an index row. inconsistencies() is not asked here, because it would count row
    // 3, whose feature has points but no index rows.
    EXPECT_EQ(rows("zyltest.s9841"), 1);
    EXPECT_EQ(rows("zyltest.f9841 WHERE fid = 2 AND numofpts = 0"), 1);
}

TEST(FeatureText, ColumnsFollowTheLayerFlags)
{
    EXPECT_EQ(db_prepare_feature_insert_stmt("f1", 0),
              "INSERT INTO f1 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, "
              "points) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The flags add their columns at fixed places: the z and measure pairs before area, the
    // annotation after points. The ten columns become fifteen, and the question marks must grow
    // with them, as values are bound by position.
    EXPECT_EQ(db_prepare_feature_insert_stmt("f1", 0x10000 | 0x80000 | 0x200000),
              "INSERT INTO f1 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, eminz, emaxz, "
              "min_measure, max_measure, area, len, points, anno_text) VALUES (?, ?, ?, ?, ?, ?, "
              "?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The third argument is the number of ids, and each gets its own question mark in the IN list
    // after the nine for the values. A call for another number of ids needs another text.
    EXPECT_EQ(db_prepare_update_text("f1", 0, 3),
              "UPDATE f1 SET numofpts = ?, entity = ?, eminx = ?, eminy = ?, emaxx = ?, emaxy = "
              "?, area = ?, len = ?, points = ? WHERE fid IN (  ?,  ?,  ?  ) ");
}

}  // namespace
