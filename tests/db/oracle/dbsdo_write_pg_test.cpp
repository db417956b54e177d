/*
 * tests/db/oracle/dbsdo_write_pg_test.cpp
 *    Shape writes of normalized layers against the private cluster: the _SDOGEOM rows of
 *    written features column by column, their _SDOINDEX tiles against the tiler's codes of the
 *    shape, an update that moves both, a failed write that leaves nothing of its shape, a
 *    missing feature's update that writes nothing, Z and measures of a 3D measured layer, the
 *    written bounds, a load-only layer without tiles, and the business-table writes (inserts
 *    one by one and buffered, where-clause and one-row shape updates, deletes) on normalized
 *    layers.
 *
 *    The four tables are made by the layer creation (DB_layer_create_tables under a keyword of
 *    the test's); feature ids come from a stand-in of the server's service.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbsdo_misc.h"
#include "db/oracle/dbsdo_tile.h"
#include "db/oracle/dbsdo_write.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "support/db_owners.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/db/oracle/ora_update_columns.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// The name goes to the base fixture and also qualifies the dbtune table that normalized_layer
// fills, so both have to stay the same schema.
const char* const kAdmin = "n78write";
constexpr int32_t kPlainLayer = 31; /* parcels: 3 points a row, level 3 over 0 .. 80 */
constexpr int32_t kZmLayer = 32;    /* wells: 3D, measured, 2 points a row */
constexpr int32_t kLoadLayer = 33;  /* lots: load-only I/O mode */
// The entity types shared by the three layers. Nil and multi-part are among them because the tests
// write a nil shape and an area whose hole is its own ring; SetUp ors in the storage, dimension
// and load-only bits layer by layer.
constexpr uint32_t kShapes =
    VX_EFLAG_NIL | VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA | VX_EFLAG_MULTI_PART;

// Answers 0 whatever the row or envelope, so the table inserts run without any locking behind
// them.
int32_t no_autolock(void*, int32_t, double, double, double, double, int32_t)
{
    return 0;
}

// Hands out the first fid of a range and moves the counter past it: with the counter at 1, a
// request for 3 returns 1 and leaves 4. The counter never goes back, so a fid spent on a failed
// write is not given out again.
int32_t next_fid(void* server, int32_t, int32_t count)
{
    int32_t* next = static_cast<int32_t*>(server);
    const int32_t fid = *next;
    *next += count;
    return fid;
}

// Works with separate sessions: writer_ runs the stream calls under test, while the helpers read
// the tables through look() and q(). Uncommitted work of the writer is invisible to those, so the
// reading helpers commit first. googletest builds a fresh fixture for each test, hence fids start
// again at 1.
class OraSdoWrite : public oratest::LayerTablesTest {
  protected:
    OraSdoWrite() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        // An ASSERT inside a helper only returns from that helper; the wrapper makes SetUp stop as
        // well, instead of going on with a layer that was not created.
        ASSERT_NO_FATAL_FAILURE(LayerTablesTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(
            normalized_layer(kPlainLayer, "parcels", VX_EFLAG_STORAGE_NORMALIZED | kShapes, 6, 3));
        // The ordinate count of 5 is odd and still gives two x/y pairs a row, which is why the
        // tests read wells with two pairs and parcels with three.
        ASSERT_NO_FATAL_FAILURE(normalized_layer(
            kZmLayer, "wells",
            VX_EFLAG_STORAGE_NORMALIZED | kShapes | VX_EFLAG_3D | VX_EFLAG_MEASURED, 5, 2));
        ASSERT_NO_FATAL_FAILURE(normalized_layer(
            kLoadLayer, "lots", VX_EFLAG_STORAGE_NORMALIZED | kShapes | VX_EFLAG_LOAD_ONLY, 6, 3));
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = admin_;
        cb.layers = 40;
        // This address comes back as the first argument of next_fid, so a test can read next_fid_
        // to learn which fid the next feature will get.
        cb.server_connection = &next_fid_;
        cb.layer_get_fid_range = next_fid;
        writer_ = oratest::open_user(cb);
        ASSERT_NE(writer_, nullptr);
    }
    void TearDown() override
    {
        // Streams were initialized on the writer's context, so they are released while it still
        // exists; the base fixture cleans up after both are gone.
        streams_.clear();
        writer_.reset();
        LayerTablesTest::TearDown();
    }

    /* Layer id of the normalized kind on the user's table t, its four tables made by the
     * layer creation under a keyword of its own: ordcnt ordinates a row, level, 0 .. 80. */
    void normalized_layer(int32_t id, const std::string& t, uint32_t eflags, int32_t ordcnt,
                          int32_t level)
    {
        // The keyword is built from the table name, for example N78_PARCELS, so the three layers
        // can have different ordinate counts and levels in the one dbtune table.
        const std::string kw = "N78_" + oratest::upper(t);
        const std::vector<std::pair<std::string, std::string>> params = {
            {"SDO_ORDCNT", std::to_string(ordcnt)}, {"SDO_LEVEL", std::to_string(level)},
            {"SDO_LB_1", "0"}, {"SDO_UB_1", "80"}, {"SDO_LB_2", "0"}, {"SDO_UB_2", "80"},
            {"SDO_TOLERANCE_1", "0.001"}, {"SDO_TOLERANCE_2", "0.001"}};
        // These rows have to be in place before the layer creation below, which gets nothing but
        // the keyword to find the ordinate count, level and bounds by.
        for (const auto& [name, value] : params)
            q("INSERT INTO " + std::string(kAdmin) +
              ".dbtune (keyword, parameter_name, config_string) VALUES ('" + kw + "', '" + name +
              "', '" + value + "')");
        business_table(t);
        layer_row(id, t, eflags, kw);
        ASSERT_EQ(DB_layer_create_tables(ctx(), id, oratest::upper(t).c_str(), eflags, 0, 0, kw.c_str()),
                  0)
            << ctx()->error.err_msg1;
        // The layers are created on the fixture's own context; without the commit the writer, a
        // session opened later, would not see the tables.
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    // Returns a stream with its layer already looked up. EXPECT is used rather than ASSERT because
    // a function that returns a value cannot hold an ASSERT. array_size caps the rows of one array
    // operation; tests lower it to force several.
    DB_STREAM* stream(int32_t layer_id, int32_t array_size = 50)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = array_size;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = 1 << 20;
        DB_STREAM* s = nullptr;
        EXPECT_EQ(DB_stream_init(&s, writer(), user_.c_str(), "sdo", spec), 0);
        // Ownership passes to streams_ before the layer lookup, so the stream is released at the
        // end even when that lookup fails.
        streams_.emplace_back(s);
        LAYER* layer = nullptr;
        EXPECT_EQ(DB_layer_get_info(writer(), s, layer_id, &layer), 0) << writer()->error.err_msg1;
        s->layer = layer;
        return s;
    }

    /* A stream with the one-row insert prepared and bound. */
    DB_STREAM* insert_stream(int32_t layer_id, int32_t array_size = 50)
    {
        DB_STREAM* s = stream(layer_id, array_size);
        // Preparing comes before binding, and both happen once: later writes through the same
        // stream just change s->feature. A stream moved to another layer has to repeat the two
        // steps.
        EXPECT_EQ(db_init_insert_feature(s), 0) << s->error.err_msg1 << writer()->error.err_msg1;
        EXPECT_EQ(db_bind_insert_update_feature(s, 1, nullptr, 1), 0);
        return s;
    }

    /* A shape of the layer's reference from points in coordinate units, compressed. */
    zyltest::ShapePtr shape(DB_STREAM* s, int16_t kind, const std::vector<VX_POINT>& pts,
                            const std::vector<int32_t>& parts = {},
                            const std::vector<double>& z = {}, const std::vector<double>& m = {})
    {
        FEATURE_STRUCT* raw = nullptr;
        EXPECT_EQ(QmShapeCreate(s->layer->coordref, &raw), 0);
        // The owner takes the raw shape before any points are generated, so a failed generation
        // does not leak it.
        zyltest::ShapePtr out(raw);
        const auto n = static_cast<int32_t>(pts.size());
        // Without part offsets the points form one part. Rings need no offsets: the parcel with a
        // hole is passed as one run of points in which each ring closes on its first point.
        const auto np = static_cast<int32_t>(parts.empty() ? 1 : parts.size());
        const int32_t* po = parts.empty() ? nullptr : parts.data();
        const double* zp = z.empty() ? nullptr : z.data();
        const double* mp = m.empty() ? nullptr : m.data();
        int32_t rc = 0;
        // A kind other than these three leaves the shape as created and rc at 0, so no expectation
        // fails here; nil shapes are made by other means.
        if (kind == QM_ENTITY_POINT)
            rc = QmShapeGeneratePoint(n, pts.data(), zp, mp, raw);
        else if (kind == QM_ENTITY_LINE)
            rc = QmShapeGenerateLine(n, np, po, pts.data(), zp, mp, raw);
        else if (kind == QM_ENTITY_AREA)
            rc = QmShapeGeneratePolygon(n, np, po, pts.data(), zp, mp, raw);
        EXPECT_EQ(rc, 0);
        // Compression follows generation, since it works on the finished points, and it takes the
        // layer's own entity flags.
        EXPECT_EQ(VXS_feature_compress(raw, static_cast<int32_t>(s->layer->eflags)), 0);
        return out;
    }

    // The stream just gets the pointer, so the caller keeps the shape alive through the call. The
    // fid is the one the insert reports; a caller that expects an error should not use the
    // returned value.
    int32_t write(DB_STREAM* s, FEATURE_STRUCT* f, int expected = 0)
    {
        s->feature = f;
        int32_t fid = 0;
        EXPECT_EQ(db_execute_insert_feature(s, &fid), expected) << s->error.err_msg1;
        return fid;
    }

    /* The writer's work made visible to the looking session. */
    void commit() { EXPECT_EQ(db_commit(writer()), 0); }

    // Gives one string a row, fields joined by bars and NULL spelled <null>, in element and then
    // sequence order. pairs must not exceed the layer's pairs a row, or the query names columns
    // that the table does not have.
    std::vector<std::string> geom_rows(const std::string& t, int32_t fid, int32_t pairs = 3)
    {
        commit();
        std::string cols = "sdo_eseq, sdo_etype, sdo_seq";
        for (int32_t i = 1; i <= pairs; ++i)
            cols += ", sdo_x" + std::to_string(i) + ", sdo_y" + std::to_string(i);
        return oratest::rows(look(), "SELECT " + cols + " FROM " + user_ + "." + t +
                                         "_sdogeom WHERE sdo_gid = " + std::to_string(fid) +
                                         " ORDER BY sdo_eseq, sdo_seq");
    }

    // The bytea order of the query is byte by byte, the same order in which the tiler lists its
    // codes, so the two lists compare directly and a duplicate or stray tile shows up as a
    // difference.
    std::vector<std::string> stored_tiles(const std::string& t, int32_t fid)
    {
        commit();
        return oratest::rows(look(), "SELECT encode(sdo_code, 'hex') FROM " + user_ + "." + t +
                                         "_sdoindex WHERE sdo_gid = " + std::to_string(fid) +
                                         " ORDER BY sdo_code");
    }

    /* The tiler's codes of the shape on parcels (level 3 over 0 .. 80), in hex. */
    std::vector<std::string> tiler_codes(const FEATURE_STRUCT* f)
    {
        // These values have to match the level and bounds that SetUp and normalized_layer give
        // parcels. They make 8 x 8 tiles of 10 units: the point (41.5, 42.25) falls in column 4,
        // row 4, bits 110000 and two zeros, which is c0 in hex.
        const DB_SDO_TILING t{0, 80, 0, 80, 3};
        std::vector<unsigned char> codes;
        int32_t count = 0;
        EXPECT_EQ(db_sdo_tile_shape(t, f, &codes, &count), 0);
        std::vector<std::string> out;
        const size_t size = db_sdo_tile_code_size(3);
        // The codes lie end to end without separators, so code i starts at i * size. At level 3
        // the six bits fit one byte and size is 1.
        for (int32_t i = 0; i < count; ++i) {
            std::string hex;
            for (size_t b = 0; b < size; ++b) {
                // Two hex digits and the terminating null.
                char two[3];
                std::snprintf(two, sizeof two, "%02x", codes[static_cast<size_t>(i) * size + b]);
                hex += two;
            }
            out.push_back(hex);
        }
        return out;
    }

    std::string count(const std::string& table)
    {
        commit();
        return q("SELECT count(*) FROM " + user_ + "." + table);
    }

    /* Business rows id 100 .. of parcels through the table insert (buffered or one by one),
     * shape i the point (1 + i, 2), or NULL where null_at says. */
    void insert_rows(int32_t buffered, int32_t n, int32_t null_at = -1)
    {
        // With four rows an array, the six buffered rows of the insert test cannot go out in one
        // full array, so a remainder is left for the flush.
        DB_STREAM* s = stream(kPlainLayer, 4);
        s->layer = nullptr; /* the insert finds its layer */
        REGISTRATION reg{};
        reg.registration_id = 1;
        reg.object_flags = 4;
        char c0[] = "id", c1[] = "shape";
        char* columns[] = {c0, c1};
        const std::string table = user_ + ".parcels";
        ASSERT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg, 0, 2, columns, no_autolock),
                  0)
            << s->error.err_msg1;
        // Definitions, indicators and values all follow the order of the columns array: id first,
        // then shape.
        const VX_COLUMN_DEF defs[2] = {{"id", VX_INTEGER_TYPE, 4, 0, 1, 0},
                                       {"shape", VX_SHAPE_TYPE, 4, 0, 1, 0}};
        ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, buffered), 0) << s->error.err_msg1;
        // shape() reads the coordinate reference from s->layer, so the layer that the insert found
        // has to be there before the first shape is made.
        ASSERT_NE(s->layer, nullptr);
        // The shapes outlive the loop so that they still exist when buffered rows are flushed.
        std::vector<zyltest::ShapePtr> shapes;
        for (int32_t i = 0; i < n; ++i) {
            shapes.push_back(shape(s, QM_ENTITY_POINT, {{1.0 + i, 2.0}}));
            int32_t id = 100 + i;
            // Indicator 2 marks a value and 1 a NULL. The row picked by null_at still passes a
            // shape pointer, and the indicator alone makes the column NULL: insert_rows(1, 5, 2)
            // leaves id 102 without a shape.
            int16_t ind[2] = {2, static_cast<int16_t>(i == null_at ? 1 : 2)};
            void* values[2] = {&id, shapes.back().get()};
            ASSERT_EQ(DB_stream_execute_insert_table(s, ind, values, buffered, 0), 0)
                << s->error.err_msg1;
        }
        // Sends rows still waiting in the arrays; without it a buffered run could commit with its
        // last rows unsent. The one-by-one mode makes the same call and must get 0 too.
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << s->error.err_msg1;
        commit();
    }

    /* Each business row with its feature's first row: "id|x1|y1|rows of the feature". */
    std::vector<std::string> business_view()
    {
        commit();
        // The left join keeps business rows without a shape, with NULL coordinates and a count of
        // 0. For that the test on sdo_seq stands in the join condition, since in a WHERE it would
        // drop them. A shape of several elements would appear once per element, so this view suits
        // shapes with one.
        return oratest::rows(look(), "SELECT b.id, g.sdo_x1, g.sdo_y1, (SELECT count(*) FROM " +
                                         user_ + ".parcels_sdogeom c WHERE c.sdo_gid = b.shape) "
                                         "FROM " + user_ + ".parcels b LEFT JOIN " + user_ +
                                         ".parcels_sdogeom g ON g.sdo_gid = b.shape AND "
                                         "g.sdo_seq = 0 ORDER BY b.id");
    }

    DB_CONTEXT* writer() { return writer_.get(); }

    // Starts at 1, which keeps 0 free as a fid that belongs to no feature.
    int32_t next_fid_ = 1;
    oratest::Context writer_;
    // Declared after writer_, so that by reverse destruction order any stream left here goes
    // before its context.
    std::vector<zyltest::Stream> streams_;
};

using Rows = std::vector<std::string>;

TEST_F(OraSdoWrite, FeaturesBecomeTheirRowsAndTiles)
{
    DB_STREAM* s = insert_stream(kPlainLayer);
    /* a line of 7 points: three rows sharing their end points */
    auto line = shape(s, QM_ENTITY_LINE,
                      {{1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 1}, {6, 2}, {7, 1}});
    /* a polygon of 5 ring points (closed) with a triangular hole of 4: each ring its element,
     * the hole's last row with its third pair NULL */
    auto area = shape(s, QM_ENTITY_AREA,
                      {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10},
                       {20, 20}, {30, 20}, {25, 30}, {20, 20}});
    auto point = shape(s, QM_ENTITY_POINT, {{41.5, 42.25}});
    const int32_t f_line = write(s, line.get());
    const int32_t f_area = write(s, area.get());
    const int32_t f_point = write(s, point.get());
    // A row holds three points and starts with the last point of the row before, so it advances by
    // two: 7 points give (7 - 1) / 2 = 3 rows.
    EXPECT_EQ(geom_rows("parcels", f_line),
              (Rows{"0|2|0|1|1|2|2|3|1", "0|2|1|3|1|4|2|5|1", "0|2|2|5|1|6|2|7|1"}));
    // The outer ring of 5 points takes (5 - 1) / 2 = 2 rows. The hole's 4 points also need two,
    // the second holding just points 3 and 4.
    const Rows area_rows = geom_rows("parcels", f_area);
    ASSERT_EQ(area_rows.size(), 4u);
    for (const std::string& r : area_rows)
        EXPECT_EQ(r.substr(2, 2), "3|") << r;
    // Comparing element, type and sequence alone keeps the test independent of the point at which
    // a stored ring starts and of its direction.
    EXPECT_EQ(area_rows[0].substr(0, 6), "0|3|0|");
    EXPECT_EQ(area_rows[1].substr(0, 6), "0|3|1|");
    EXPECT_EQ(area_rows[2].substr(0, 6), "1|3|0|");
    EXPECT_EQ(area_rows[3].substr(0, 6), "1|3|1|");
    // The two NULL fields with their bars are 14 characters long.
    EXPECT_EQ(area_rows[3].substr(area_rows[3].size() - 14), "|<null>|<null>") << area_rows[3];
    EXPECT_EQ(geom_rows("parcels", f_point),
              (Rows{"0|1|0|41.5|42.25|<null>|<null>|<null>|<null>"}));
    for (auto [fid, f] : {std::pair{f_line, line.get()}, {f_area, area.get()},
                          {f_point, point.get()}}) {
        const Rows tiles = stored_tiles("parcels", fid);
        EXPECT_FALSE(tiles.empty()) << fid;
        EXPECT_EQ(tiles, tiler_codes(f)) << fid;
    }
    /* the written bounds are the union of the envelopes, in coordinate units */
    EXPECT_DOUBLE_EQ(s->sdo_written_bounds[0], 1);
    // The order is x min, y min, x max, y max: the line supplies both minimums of 1 and the parcel
    // both maximums of 50, with the point inside them.
    EXPECT_DOUBLE_EQ(s->sdo_written_bounds[1], 1);
    EXPECT_DOUBLE_EQ(s->sdo_written_bounds[2], 50);
    EXPECT_DOUBLE_EQ(s->sdo_written_bounds[3], 50);
    EXPECT_DOUBLE_EQ(s->edit_envelope[2], 50);
}

TEST_F(OraSdoWrite, ANilShapeIsOneRowOfNullOrdinatesWithoutTiles)
{
    DB_STREAM* s = insert_stream(kPlainLayer);
    auto nil = zyltest::make_shape(QM_ENTITY_NIL, {}, {}, {}, s->layer->coordref);
    ASSERT_EQ(VXS_feature_compress(nil.get(), 0), 0);
    const int32_t fid = write(s, nil.get());
    EXPECT_EQ(geom_rows("parcels", fid),
              (Rows{"0|0|0|<null>|<null>|<null>|<null>|<null>|<null>"}));
    EXPECT_TRUE(stored_tiles("parcels", fid).empty());
    // Bounds that hold nothing are inverted, minimum above maximum, and a nil shape has to leave
    // them so.
    EXPECT_GT(s->sdo_written_bounds[0], s->sdo_written_bounds[2]); /* nothing widened */
}

TEST_F(OraSdoWrite, ZAndMeasuresGoToTheirColumns)
{
    DB_STREAM* s = insert_stream(kZmLayer);
    auto line = shape(s, QM_ENTITY_LINE, {{1, 1}, {2, 2}, {3, 3}}, {}, {10, 20, 30},
                      {5, 15, 25}); /* the reference's measure unit is 1 */
    const int32_t fid = write(s, line.get());
    commit();
    // Three points at two a row make two rows, and the shared point (2, 2) carries its Z of 20 and
    // measure of 15 into both.
    EXPECT_EQ(oratest::rows(look(), "SELECT sdo_seq, sdo_x1, z_1, m_1, sdo_x2, z_2, m_2 FROM " +
                                        user_ + ".wells_sdogeom WHERE sdo_gid = " +
                                        std::to_string(fid) + " ORDER BY sdo_seq"),
              (Rows{"0|1|10|5|2|20|15", "1|2|20|15|3|30|25"}));
    /* a shape without Z and measures writes them NULL */
    auto flat = shape(s, QM_ENTITY_POINT, {{4, 4}});
    const int32_t f2 = write(s, flat.get());
    commit();
    EXPECT_EQ(oratest::rows(look(), "SELECT sdo_x1, z_1, m_1, sdo_x2 FROM " + user_ +
                                        ".wells_sdogeom WHERE sdo_gid = " + std::to_string(f2)),
              (Rows{"4|<null>|<null>|<null>"}));
}

TEST_F(OraSdoWrite, ShapesLongerThanTheArraysGoOutInSeveralInserts)
{
    DB_STREAM* s = insert_stream(kPlainLayer, 2); /* two rows an array operation */
    std::vector<VX_POINT> pts;
    for (int i = 0; i < 21; ++i)
        pts.push_back({1.0 + i, i % 2 == 0 ? 1.0 : 3.0});
    auto line = shape(s, QM_ENTITY_LINE, pts); /* 10 rows */
    const int32_t fid = write(s, line.get());
    const Rows rows = geom_rows("parcels", fid);
    ASSERT_EQ(rows.size(), 10u);
    // Row 9 starts at point 9 * 2 = 18, whose x is 19; the last of the 21 points, x = 21, fills
    // the third pair exactly.
    EXPECT_EQ(rows[9], "0|2|9|19|1|20|3|21|1");
    EXPECT_EQ(stored_tiles("parcels", fid), tiler_codes(line.get()));
}

TEST_F(OraSdoWrite, AFailedWriteLeavesNothingOfItsShape)
{
    DB_STREAM* s = insert_stream(kPlainLayer, 2);
    auto first = shape(s, QM_ENTITY_POINT, {{5, 5}});
    const int32_t kept = write(s, first.get());
    // Besides keeping the first feature, the commit releases the writer's lock on the tile table,
    // for which the ALTER TABLE from another session would otherwise wait.
    ASSERT_EQ(db_commit(writer()), 0);
    /* the tiles of the next feature are refused: its rows went out in three queries */
    q("ALTER TABLE " + user_ + ".parcels_sdoindex ADD CHECK (sdo_gid <> " +
      std::to_string(next_fid_) + ")");
    std::vector<VX_POINT> pts;
    for (int i = 0; i < 11; ++i)
        pts.push_back({1.0 + i, i % 2 == 0 ? 1.0 : 3.0});
    auto line = shape(s, QM_ENTITY_LINE, pts); /* 5 rows */
    // Read before the write, because the write itself moves the counter on.
    const int32_t failed_fid = next_fid_;
    write(s, line.get(), VX_DBMS_ERROR);
    EXPECT_NE(s->error.zyl_error, 0);
    // A commit rather than a rollback is the real test: geometry rows of the failed shape that
    // were still pending would become permanent here.
    commit();
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".parcels_sdogeom WHERE sdo_gid = " +
                std::to_string(failed_fid)),
              "0");
    EXPECT_EQ(count("parcels_sdoindex"), std::to_string(stored_tiles("parcels", kept).size()));
    /* the stream goes on */
    auto again = shape(s, QM_ENTITY_POINT, {{6, 6}});
    // The counter is past the refused fid, so the CHECK lets this feature through, on the
    // statements prepared before the failure.
    const int32_t fid = write(s, again.get());
    EXPECT_EQ(geom_rows("parcels", fid).size(), 1u);
    EXPECT_EQ(stored_tiles("parcels", fid), tiler_codes(again.get()));
}

TEST_F(OraSdoWrite, AnUpdateMovesTheRowsAndTiles)
{
    DB_STREAM* s = insert_stream(kPlainLayer);
    auto a = shape(s, QM_ENTITY_POINT, {{5, 5}});
    auto b = shape(s, QM_ENTITY_POINT, {{15, 5}});
    const int32_t fa = write(s, a.get());
    const int32_t fb = write(s, b.get());
    auto other = shape(s, QM_ENTITY_POINT, {{2, 2}});
    const int32_t untouched = write(s, other.get());
    /* both features take a line far away, under their own fids */
    auto line = shape(s, QM_ENTITY_LINE, {{70, 70}, {75, 72}, {78, 79}, {60, 79}});
    const int32_t fids[2] = {fa, fb};
    DB_STREAM* u = stream(kPlainLayer);
    ASSERT_EQ(db_init_update_features(u, 1, line.get(), 2, fids), 0) << u->error.err_msg1;
    // One shape is written under two fids, so the update may not leave either of them in the
    // caller's shape.
    const int32_t caller_fid = line->fid;
    ASSERT_EQ(db_execute_update_features(u, 2, fids), 0) << u->error.err_msg1;
    EXPECT_EQ(line->fid, caller_fid);
    for (int32_t fid : fids) {
        // Four points need two rows, the second with an empty third pair. The exact comparison
        // also proves that the old point row is gone.
        EXPECT_EQ(geom_rows("parcels", fid),
                  (Rows{"0|2|0|70|70|75|72|78|79", "0|2|1|78|79|60|79|<null>|<null>"}));
        EXPECT_EQ(stored_tiles("parcels", fid), tiler_codes(line.get()));
    }
    EXPECT_EQ(stored_tiles("parcels", untouched), tiler_codes(other.get()));
    commit();
    EXPECT_EQ(q("SELECT count(DISTINCT sdo_gid) FROM " + user_ + ".parcels_sdogeom"), "3");
    /* a later, smaller batch binds its surplus placeholders to 0 */
    auto back = shape(s, QM_ENTITY_POINT, {{1, 1}});
    ASSERT_EQ(db_init_update_features(u, 0, back.get(), 1, &fb), 0);
    u->feature = back.get();
    ASSERT_EQ(db_execute_update_features(u, 1, &fb), 0) << u->error.err_msg1;
    EXPECT_EQ(geom_rows("parcels", fb).size(), 1u);
    // The statement served two fids before. Had the second placeholder kept its old value, a
    // feature outside this batch could have been rewritten; fa still having the two rows of the
    // line shows that it was left alone.
    EXPECT_EQ(geom_rows("parcels", fa).size(), 2u);
    /* the features of no fid: nothing written, -1005 */
    const int32_t missing = 999;
    DB_STREAM* m = stream(kPlainLayer);
    ASSERT_EQ(db_init_update_feature_by_fid(m, line.get(), missing), 0);
    // The call reports that no row matched, and the two checks below make sure that the shape was
    // not written under a fid without a feature.
    EXPECT_EQ(db_execute_update_features(m, 1, &missing), VX_NO_ROWS_UPDATED);
    EXPECT_TRUE(geom_rows("parcels", missing).empty());
    EXPECT_TRUE(stored_tiles("parcels", missing).empty());
}

TEST_F(OraSdoWrite, BusinessInsertsWriteTheirShapesToTheNormalizedTables)
{
    // Both modes have to give the same result. The counter goes on across the rounds, so the
    // second round's fids differ, and the comparison is by business id.
    for (int32_t buffered : {0, 1}) {
        q("TRUNCATE " + user_ + ".parcels, " + user_ + ".parcels_sdogeom, " + user_ +
          ".parcels_sdoindex");
        ASSERT_NO_FATAL_FAILURE(insert_rows(buffered, 6));
        /* each business row names its feature, whose one row holds its point */
        EXPECT_EQ(business_view(), (Rows{"100|1|2|1", "101|2|2|1", "102|3|2|1", "103|4|2|1",
                                         "104|5|2|1", "105|6|2|1"}))
            << buffered;
        EXPECT_EQ(q("SELECT count(DISTINCT sdo_gid) FROM " + user_ + ".parcels_sdoindex"), "6");
    }
}

TEST_F(OraSdoWrite, WhereUpdatesRewriteTheFeaturesOfTheClauseAndGiveNullShapesOne)
{
    ASSERT_NO_FATAL_FAILURE(insert_rows(1, 5, 2)); /* row 102 without a shape */
    // string_agg skips NULLs, so the list before the update has four fids and the one after it
    // five. Ids 100 and 101 come first in both.
    const std::string before_fids =
        q("SELECT string_agg(shape::text, ',' ORDER BY id) FROM " + user_ + ".parcels");
    // This stream serves just to give the shape the layer's coordinate reference; the update runs
    // on another.
    auto line = shape(stream(kPlainLayer), QM_ENTITY_LINE,
                      {{60, 60}, {61, 62}, {62, 60}, {63, 62}});
    DB_STREAM* s = stream(kPlainLayer);
    s->layer = nullptr; /* the update finds its layer */
    oratest::Columns cols({oratest::column("shape", VX_SHAPE_TYPE)});
    int16_t ind[] = {2};
    void* values[] = {line.get()};
    ASSERT_EQ(oratest::where_update(s, writer(), (user_ + ".parcels").c_str(), cols, "id <= 102",
                                    ind, values),
              0)
        << s->error.err_msg1;
    /* 100 and 101 keep their fids with the new rows; 102 got a new feature; 103, 104 kept */
    EXPECT_EQ(business_view(),
              (Rows{"100|60|60|2", "101|60|60|2", "102|60|60|2", "103|4|2|1", "104|5|2|1"}));
    const std::string after_fids =
        q("SELECT string_agg(shape::text, ',' ORDER BY id) FROM " + user_ + ".parcels");
    // Cuts both lists at the second comma, so 7,8,10,11 gives 7,8: the fids of rows 100 and 101,
    // which an update must keep.
    EXPECT_EQ(after_fids.substr(0, after_fids.find(',', after_fids.find(',') + 1)),
              before_fids.substr(0, before_fids.find(',', before_fids.find(',') + 1)));
    for (const std::string& fid :
         oratest::rows(look(), "SELECT shape FROM " + user_ + ".parcels WHERE id <= 102"))
        EXPECT_EQ(stored_tiles("parcels", std::stoi(fid)), tiler_codes(line.get())) << fid;
    // Counts tiles whose feature no business row names, such as would remain if the update gave a
    // row a new fid and left the old tiles behind.
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".parcels_sdoindex i WHERE NOT EXISTS (SELECT "
                "1 FROM " + user_ + ".parcels b WHERE b.shape = i.sdo_gid)"),
              "0");
}

TEST_F(OraSdoWrite, OneRowUpdatesRewriteOrAddTheRowsFeature)
{
    ASSERT_NO_FATAL_FAILURE(insert_rows(0, 3, 1)); /* row 101 without a shape */
    REGISTRATION reg = user_registration(1, "PARCELS", 0x5, "ID");
    oratest::Columns cols(
        {oratest::column("shape", VX_SHAPE_TYPE), oratest::column("id", VX_INTEGER_TYPE, 4)});
    auto area = shape(stream(kPlainLayer), QM_ENTITY_AREA,
                      {{40, 40}, {45, 40}, {45, 45}, {40, 45}, {40, 40}});
    // Row 100 has a feature to rewrite and row 101 has none, so the same calls go through both
    // cases, each on a stream of its own.
    for (int32_t id : {100, 101}) {
        DB_STREAM* s = stream(kPlainLayer);
        s->layer = nullptr;
        ASSERT_EQ(DB_stream_init_set_row(s, &reg, -1, cols.count(), cols.list(), nullptr), 0)
            << s->error.err_msg1;
        ASSERT_EQ(DB_stream_init_update_buffer(s, cols.count(), cols.defs.data()), 0);
        int16_t ind[] = {2, 2};
        int32_t row = id;
        // In the order of cols: the new shape, then the id that names the row.
        void* values[] = {area.get(), &row};
        ASSERT_EQ(DB_stream_execute_update_row(s, ind, values, 1, "id", 0), 0)
            << id << ": " << s->error.err_msg1;
    }
    EXPECT_EQ(business_view(), (Rows{"100|40|40|2", "101|40|40|2", "102|3|2|1"}));
    for (const std::string& fid :
         oratest::rows(look(), "SELECT shape FROM " + user_ + ".parcels WHERE id <= 101"))
        EXPECT_EQ(stored_tiles("parcels", std::stoi(fid)), tiler_codes(area.get())) << fid;
    // One feature for each of the three rows: rewriting row 100 left no second set behind, and row
    // 101 gained one.
    EXPECT_EQ(q("SELECT count(DISTINCT sdo_gid) FROM " + user_ + ".parcels_sdogeom"), "3");
}

TEST_F(OraSdoWrite, LoadOnlyLayersGetTheirRowsButNoTiles)
{
    DB_STREAM* s = insert_stream(kLoadLayer);
    auto point = shape(s, QM_ENTITY_POINT, {{3, 4}});
    const int32_t fid = write(s, point.get());
    EXPECT_EQ(geom_rows("lots", fid), (Rows{"0|1|0|3|4|<null>|<null>|<null>|<null>"}));
    // The count covers the whole table, so a tile stored under a wrong fid would be noticed too.
    EXPECT_EQ(count("lots_sdoindex"), "0");
}

TEST_F(OraSdoWrite, DeletedBusinessRowsTakeTheirRowsAndTilesWithThem)
{
    ASSERT_NO_FATAL_FAILURE(insert_rows(1, 5));
    DB_STREAM* s = stream(kPlainLayer);
    ASSERT_EQ(DB_stream_delete_where(s, (user_ + ".parcels").c_str(), "id IN (101, 103)"), 0)
        << s->error.err_msg1;
    EXPECT_EQ(business_view(), (Rows{"100|1|2|1", "102|3|2|1", "104|5|2|1"}));
    // The view starts from the business rows and cannot show orphans, so the tables are counted
    // themselves: three points left, one row each.
    EXPECT_EQ(count("parcels_sdogeom"), "3");
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".parcels_sdoindex i WHERE NOT EXISTS (SELECT "
                "1 FROM " + user_ + ".parcels b WHERE b.shape = i.sdo_gid)"),
              "0");
}

TEST_F(OraSdoWrite, AStreamSetUpAgainOnAnotherLayerWritesIntoThatLayersTables)
{
    DB_STREAM* s = insert_stream(kPlainLayer);
    auto p1 = shape(s, QM_ENTITY_POINT, {{7, 7}});
    const int32_t f1 = write(s, p1.get());
    LAYER* wells = nullptr;
    ASSERT_EQ(DB_layer_get_info(writer(), s, kZmLayer, &wells), 0);
    s->layer = wells;
    // The statements and binds of the first setup belong to parcels, so after the layer is
    // exchanged both steps are run again before the next write.
    ASSERT_EQ(db_init_insert_feature(s), 0) << s->error.err_msg1;
    ASSERT_EQ(db_bind_insert_update_feature(s, 1, nullptr, 1), 0);
    auto p2 = shape(s, QM_ENTITY_POINT, {{9, 9}});
    const int32_t f2 = write(s, p2.get());
    EXPECT_EQ(geom_rows("parcels", f1).size(), 1u);
    EXPECT_EQ(geom_rows("wells", f2, 2), (Rows{"0|1|0|9|9|<null>|<null>"}));
    // Both points lie inside a single tile, (7, 7) in one of 10 units and (9, 9) in one of 20, so
    // one tile in each table means that neither write reached the other layer.
    EXPECT_EQ(count("parcels_sdoindex"), "1");
    EXPECT_EQ(count("wells_sdoindex"), "1");
}

} // namespace
