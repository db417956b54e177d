/*
 * tests/db/oracle/dbfeat_pg_test.cpp
 *    Feature-table writes of the second library against the private cluster, on layers made as
 *    the layer calls make them, with feature ids from a stand-in of the server's service.
 *
 *    rows:     features written one by one and buffered read back byte for byte, for LONG RAW
 *              and LOB layers, values in coordinate units, the caller's record unchanged
 *    batches:  the batch boundaries (array size, shape bytes, a shape larger than them) seen
 *              through the area autolock taken around each batch
 *    failures: a failed batch leaves nothing of its transaction, is cleared from the count,
 *              and the stream goes on; the same sent ahead is found at the settle
 *    autolock: each connection's callback sees only its own writes
 *    updates:  feature rows rewritten with their grid rows replaced; a missing fid writes
 *              nothing; a load-only layer keeps no grid rows
 *    bad input: a shape whose compressed length lies writes nothing; 3 MB round-trip
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbspix_io.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// The admin schema of this suite, handed to the base fixture and again to each writer's callbacks,
// so that the writers open on the same instance.
const char* const kAdmin = "h75feat";
// Layer ids end up in table names (f21, s21) and in the logged locks. The tests cut lock entries
// at fixed positions, so ids here must keep two digits.
constexpr int32_t kLongRawLayer = 21;
constexpr int32_t kLobLayer = 22;

/* The server as the tests stand in for it: feature ids counted up, autolock calls logged. */
struct Server {
    // The next id to hand out. It starts at 1 for each test, and several expectations count on it:
    // the first 100 features get fids 1 to 100.
    int32_t next_fid = 1;
    std::vector<std::string> locks; /* "+layer minx..maxx" or "-layer minx..maxx" */
};

// Returns the first id of a range of count ids and moves the counter past it. One counter serves
// all layers of a server, and truncating tables does not reset it, so ids are not used twice
// within a test.
int32_t next_fid(void* server, int32_t, int32_t count)
{
    auto* s = static_cast<Server*>(server);
    const int32_t fid = s->next_fid;
    s->next_fid += count;
    return fid;
}

int32_t area_autolock(void* server, int32_t layer_id, double minx, double, double maxx, double,
                      int32_t add)
{
    // Logs a take as + and a release as -, with the x range only. The values arrive in system
    // units: a batch of squares from x 101000 to 200000 is logged as 101000..200010.
    static_cast<Server*>(server)->locks.push_back(
        (add ? "+" : "-") + std::to_string(layer_id) + " " + std::to_string(int64_t(minx)) +
        ".." + std::to_string(int64_t(maxx)));
    // 0 tells the library that the lock was granted. No test here has the server refuse one.
    return 0;
}

/* A square of side 10 system units at (x, y), compressed. */
zyltest::ShapePtr square(int32_t x, int32_t y = 0)
{
    // A closed ring of five points, the last repeating the first. This is why such a feature is
    // stored with numofpts 5.
    auto s = zyltest::make_shape(QM_ENTITY_AREA,
                                 {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}, {x, y}});
    // Envelope, area and length are filled in by hand to fit the ring: 10 * 10 = 100 and 4 * 10 =
    // 40, in system units. They are set before the shape is compressed.
    s->envelope = ENVELOPE{x, y, x + 10, y + 10};
    s->area = 100.0;
    s->len = 40.0;
    EXPECT_EQ(VXS_feature_compress(s.get(), 0), 0);
    return s;
}

class OraFeatures : public oratest::LayerTablesTest {
  protected:
    OraFeatures() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        // A fatal failure in the base SetUp only returns from that function. The macro makes this
        // one stop too, instead of going on without a context.
        ASSERT_NO_FATAL_FAILURE(LayerTablesTest::SetUp());
        business_table("roads");
        q("CREATE TABLE " + user_ + ".lanes (id integer, shape integer)");
        // The layer rows are written before the loop makes the tables. The two layers differ in
        // storage kind and business table, so a test can run the same steps on either.
        layer_row(kLongRawLayer, "roads", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_AREA);
        layer_row(kLobLayer, "lanes", VX_EFLAG_STORAGE_LOB | VX_EFLAG_AREA);
        for (int32_t id : {kLongRawLayer, kLobLayer})
            ASSERT_EQ(DB_layer_create_tables(ctx(), id, id == kLobLayer ? "LANES" : "ROADS",
                                             id == kLobLayer ? VX_EFLAG_STORAGE_LOB
                                                             : VX_EFLAG_STORAGE_BINARY,
                                             0, 0, "DEFAULTS"),
                      0)
                << ctx()->error.err_msg1;
        writer_ = open_writer(&server_);
        ASSERT_NE(writer_, nullptr);
    }
    void TearDown() override
    {
        // Streams are closed while writer_ is still open, and writer_ is closed before the base
        // fixture cleans up the tables it wrote to.
        streams_.clear();
        writer_.reset();
        LayerTablesTest::TearDown();
    }

    // The Server is passed as a bare pointer that comes back in each callback, so it must outlive
    // the context. A second writer with its own Server gives a test two independent logs.
    oratest::Context open_writer(Server* server)
    {
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = admin_;
        cb.layers = 40;
        cb.server_connection = server;
        cb.layer_get_fid_range = next_fid;
        oratest::Context c = oratest::open_user(cb);
        db_set_autolock_callback(c.get(), area_autolock);
        return c;
    }

    /* A stream of the writer on layer id with its feature insert prepared. */
    DB_STREAM* insert_stream(DB_CONTEXT* writer, int32_t id, int32_t array_size,
                             int32_t shape_bytes = 1 << 20, bool buffered = true)
    {
        // A batch goes out when either array_size rows or shape_bytes of geometry are reached. The
        // batch tests choose the two limits so that one or the other comes first.
        VX_STREAM_SPEC spec{};
        spec.max_array_size = array_size;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = shape_bytes;
        DB_STREAM* s = nullptr;
        EXPECT_EQ(DB_stream_init(&s, writer, user_.c_str(), "features", spec), 0);
        // The vector takes ownership, so the returned pointer is good until TearDown and must not
        // be freed by the test.
        streams_.emplace_back(s);
        LAYER* layer = nullptr;
        EXPECT_EQ(DB_layer_get_info(writer, s, id, &layer), 0) << writer->error.err_msg1;
        s->layer = layer;
        // Prepare, bind, then allocate the array: each step builds on the one before it. The
        // stream's layer must already be set, as it decides which tables the insert names.
        EXPECT_EQ(db_init_insert_feature(s), 0) << writer->error.err_msg1;
        EXPECT_EQ(db_bind_insert_update_feature(s, 1, nullptr, 1), 0);
        // Without the array, a stream can only write through db_execute_insert_feature, one row at
        // a time.
        if (buffered) {
            EXPECT_EQ(db_allocate_feature_array(s), 0) << writer->error.err_msg1;
        }
        return s;
    }

    /* Buffers a square at x; the fid it got. */
    int32_t add(DB_STREAM* s, int32_t x, int expected = 0)
    {
        // The shape is freed when this function returns, so the stream's pointer is cleared at the
        // end. A row still waiting in the array must not depend on it.
        auto shape = square(x);
        s->feature = shape.get();
        int32_t fid = 0;
        EXPECT_EQ(db_feature_array_add(s, &fid), expected) << s->error.err_msg1;
        s->feature = nullptr;
        return fid;
    }

    std::string table(int32_t id, char kind) { return user_ + "." + kind + std::to_string(id); }
    std::string count(int32_t id, char kind)
    {
        return q("SELECT count(*) FROM " + table(id, kind));
    }
    /* Grid rows without their feature and features with points but no grid row: none of either
     * when the tables are consistent. */
    std::string orphans(int32_t id)
    {
        // The two counts come back as one text, "0 0" when consistent. Features without points are
        // left out of the second count, because a nil shape rightly has no grid row.
        return q("SELECT (SELECT count(*) FROM " + table(id, 's') + " s WHERE NOT EXISTS (SELECT 1 "
                 "FROM " + table(id, 'f') + " f WHERE f.fid = s.sp_fid)) || ' ' || (SELECT "
                 "count(*) FROM " + table(id, 'f') + " f WHERE f.numofpts > 0 AND NOT EXISTS "
                 "(SELECT 1 FROM " + table(id, 's') + " s WHERE s.sp_fid = f.fid))");
    }

    DB_CONTEXT* writer() { return writer_.get(); }

    // Declared before writer_, so that it is destroyed after it, since the writer holds its
    // address.
    Server server_;
    oratest::Context writer_;
    std::vector<zyltest::Stream> streams_;
};

// The three shapes cover an area with length and area, a point, and a nil shape without geometry.
// The single and the buffered path must store the same rows for both storage kinds.
TEST_F(OraFeatures, RowsReadBackByteForByteForBothKindsOneByOneAndBuffered)
{
    struct Case {
        const char* what;
        int32_t layer;
        bool buffered;
    } cases[] = {
        {"LONG RAW one by one", kLongRawLayer, false},
        {"LONG RAW buffered", kLongRawLayer, true},
        {"LOB one by one", kLobLayer, false},
        {"LOB buffered", kLobLayer, true},
    };
    for (const Case& c : cases) {
        // Gives each case empty tables. The feature ids go on counting, so the checks use the ids
        // returned instead of fixed ones.
        q("TRUNCATE " + table(c.layer, 'f') + ", " + table(c.layer, 's'));
        DB_STREAM* s = insert_stream(writer(), c.layer, 10, 1 << 20, c.buffered);
        std::vector<zyltest::ShapePtr> shapes;
        shapes.push_back(square(5000, 7000));
        shapes.push_back(zyltest::make_shape(QM_ENTITY_POINT, {{123456, 654321}}));
        shapes.back()->envelope = ENVELOPE{123456, 654321, 123456, 654321};
        ASSERT_EQ(VXS_feature_compress(shapes.back().get(), 0), 0);
        /* a nil shape: a row without grid rows */
        shapes.push_back(zyltest::make_shape(QM_ENTITY_NIL, {}));
        // An inverted envelope, the empty start values. It is stored like any other, so 2147483647
        // appears as 2147483.647 in the row.
        shapes.back()->envelope = ENVELOPE{2147483647, 2147483647, 0, 0};
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<int32_t> fids;
        for (auto& shape : shapes) {
            // Copied before the insert, so the later comparison is against what the caller passed
            // in even if the write changed the shape.
            bytes.push_back(zyltest::buffer_of(shape.get()));
            s->feature = shape.get();
            int32_t fid = 0;
            ASSERT_EQ(c.buffered ? db_feature_array_add(s, &fid) : db_execute_insert_feature(s, &fid),
                      0)
                << c.what << ": " << s->error.err_msg1;
            fids.push_back(fid);
            EXPECT_EQ(shape->fid, fid);
        }
        if (c.buffered) {
            // Three rows are fewer than the array size of 10, so nothing may have been sent before
            // the flush.
            EXPECT_EQ(count(c.layer, 'f'), "0") << c.what;
            ASSERT_EQ(db_feature_array_flush(s), 0) << s->error.err_msg1;
        }
        ASSERT_EQ(db_commit(writer()), 0);
        /* length and area divided in the written values only */
        EXPECT_EQ(shapes[0]->area, 100.0) << c.what;
        EXPECT_EQ(shapes[0]->len, 40.0) << c.what;
        // concat_ws skips NULL arguments, which would shift the fields. The coalesce keeps a NULL
        // min_measure visible in its place.
        const std::vector<std::string> got = oratest::rows(
            look(), "SELECT concat_ws('|', fid, numofpts, entity, eminx, eminy, emaxx, emaxy, "
                    "eminz, emaxz, coalesce(min_measure::text, 'null'), area, len) FROM " +
                        table(c.layer, 'f') + " ORDER BY fid");
        const std::string f0 = std::to_string(fids[0]), f1 = std::to_string(fids[1]),
                          f2 = std::to_string(fids[2]);
        // Coordinates are divided by 1000, length by 1000 and area by 1000 squared: 40 becomes
        // 0.04 and 100 becomes 0.0001.
        EXPECT_EQ(got, (std::vector<std::string>{
                           f0 + "|5|8|5|7|5.01|7.01|0|0|null|0.0001|0.04",
                           f1 + "|1|1|123.456|654.321|123.456|654.321|0|0|null|0|0",
                           f2 + "|0|0|2147483.647|2147483.647|0|0|0|0|null|0|0"}))
            << c.what;
        for (size_t i = 0; i < shapes.size(); ++i) {
            PgResult r(PQexec(look(), ("SELECT points FROM " + table(c.layer, 'f') +
                                       " WHERE fid = " + std::to_string(fids[i]))
                                          .c_str()));
            ASSERT_EQ(PQntuples(r.get()), 1);
            std::string hex = PQgetvalue(r.get(), 0, 0);
            std::string want = "\\x";
            for (uint8_t b : bytes[i]) {
                char h[3];
                std::snprintf(h, sizeof h, "%02x", b);
                want += h;
            }
            // libpq returns an empty string for NULL, while an empty bytea would read as \x. The
            // nil shape's points must therefore be NULL.
            EXPECT_EQ(hex, bytes[i].empty() ? "" : want) << c.what << " row " << i;
        }
        EXPECT_EQ(count(c.layer, 's'), "2") << c.what;
        EXPECT_EQ(orphans(c.layer), "0 0") << c.what;
        /* the stream's written envelope: the union of the written shapes */
        EXPECT_DOUBLE_EQ(s->edit_envelope[0], 5) << c.what;
        // The lower x comes from the square at 5000 and the upper y from the point at 654321, so
        // the envelope has to cover both rows.
        EXPECT_DOUBLE_EQ(s->edit_envelope[3], 654.321) << c.what;
    }
}

TEST_F(OraFeatures, BatchesGoOutAtTheirBoundariesUnderTheAreaAutolock)
{
    /* squares 1000 system units apart from base: each compresses to the same bytes */
    constexpr int32_t kBase = 1 << 21;
    // Measures one compressed square, so that the limits below can be given in rows. The next
    // check makes sure that the last square used, 250 steps away, takes just as many bytes;
    // otherwise the row counts would not hold.
    const int32_t row_bytes = static_cast<int32_t>(zyltest::buffer_of(square(kBase).get()).size());
    ASSERT_EQ(zyltest::buffer_of(square(kBase + 250000).get()).size(), size_t(row_bytes));
    struct Case {
        const char* what;
        int32_t array_size;
        int32_t shape_bytes; /* in rows' bytes */
        int32_t rows;
        int32_t big_row; /* 1-based row of a shape larger than the shape bytes, 0 none */
        // One take and one release for each batch, in order, with the first and last row number it
        // covers. In the second case 60 rows fill the bytes before 100 fill the array, so 130 rows
        // go out as 60, 60 and 10.
        std::vector<std::string> locks;
    } cases[] = {
        {"array size 100", 100, 100000, 250, 0,
         {"+21 1..100", "-21 1..100", "+21 101..200", "-21 101..200", "+21 201..250",
          "-21 201..250"}},
        {"the shape bytes fill at 60 rows", 100, 60, 130, 0,
         {"+21 1..60", "-21 1..60", "+21 61..120", "-21 61..120", "+21 121..130",
          "-21 121..130"}},
        {"a shape larger than the shape bytes goes alone", 100, 20, 12, 5,
         {"+21 1..4", "-21 1..4", "+21 5..5", "-21 5..5", "+21 6..12", "-21 6..12"}},
    };
    for (Case& c : cases) {
        server_.locks.clear();
        q("TRUNCATE " + table(kLongRawLayer, 'f') + ", " + table(kLongRawLayer, 's'));
        // Remembered so that the lowest stored fid can be checked: ids are given in the order of
        // the adds, from the first row of the case.
        const int32_t first = server_.next_fid;
        DB_STREAM* s =
            insert_stream(writer(), kLongRawLayer, c.array_size, c.shape_bytes * row_bytes);
        for (int32_t i = 1; i <= c.rows; ++i) {
            if (i == c.big_row) {
                /* a long line: many more bytes than the others */
                std::vector<POINT> pts;
                for (int32_t k = 0; k < 2000; ++k)
                    pts.push_back({kBase + i * 1000 + (k % 2) * 10, k});
                auto line = zyltest::make_shape(QM_ENTITY_LINE, pts);
                // The line has the same x span as the square it replaces, so the conversion of
                // lock spans to row numbers below works for it too.
                line->envelope = ENVELOPE{kBase + i * 1000, 0, kBase + i * 1000 + 10, 1999};
                ASSERT_EQ(VXS_feature_compress(line.get(), 0), 0);
                // The case is only meaningful if the line really exceeds the whole byte limit. It
                // must then force out rows 1 to 4 first and travel by itself.
                ASSERT_GT(zyltest::buffer_of(line.get()).size(), size_t(c.shape_bytes * row_bytes));
                s->feature = line.get();
                int32_t fid = 0;
                ASSERT_EQ(db_feature_array_add(s, &fid), 0) << s->error.err_msg1;
                continue;
            }
            add(s, kBase + i * 1000);
        }
        // Sends the rows left over below both limits. Without it the last, partly filled batch
        // would never reach the table.
        ASSERT_EQ(db_feature_array_flush(s), 0) << s->error.err_msg1;
        EXPECT_EQ(s->array_flushed, 1);
        ASSERT_EQ(db_commit(writer()), 0);
        /* the lock spans in coordinate units of the squares' system-unit x: i * 1000 -> i */
        std::vector<std::string> spans;
        // Turns logged x values back into row numbers. The first four characters are the sign, the
        // id and a space. For row 100 the upper bound is kBase + 100010, and integer division by
        // 1000 drops the 10 of the square's width.
        for (const std::string& l : server_.locks) {
            const size_t dots = l.find("..");
            const int64_t lo = std::stoll(l.substr(4, dots - 4)),
                          hi = std::stoll(l.substr(dots + 2));
            spans.push_back(l.substr(0, 4) + std::to_string((lo - kBase) / 1000) + ".." +
                            std::to_string((hi - kBase) / 1000));
        }
        EXPECT_EQ(spans, c.locks) << c.what;
        EXPECT_EQ(count(kLongRawLayer, 'f'), std::to_string(c.rows)) << c.what;
        EXPECT_EQ(q("SELECT min(fid) FROM " + table(kLongRawLayer, 'f')), std::to_string(first));
        EXPECT_EQ(orphans(kLongRawLayer), "0 0") << c.what;
    }
}

// Fids start at 1, so the second batch draws 101 to 200 and hits the planted 150. The first batch
// had gone in without error but belongs to the same transaction, so it must vanish too.
TEST_F(OraFeatures, AFailedBatchLeavesNothingOfItsTransactionAndTheStreamGoesOn)
{
    /* a feature row planted with the fid the second batch will draw */
    q("INSERT INTO " + table(kLongRawLayer, 'f') +
      " (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) VALUES (150, 0, 0, 0, 0, "
      "0, 0, 0, 0)");
    DB_STREAM* s = insert_stream(writer(), kLongRawLayer, 100);
    /* business rows buffered on their own descriptor travel with each batch */
    ScopedSda business(writer(), 2, 0);
    ASSERT_EQ(db_sda_prepare_stmt(business.get(), ("INSERT INTO " + user_ +
                                                   ".roads (id, shape) VALUES (:id, :shape)")
                                                      .c_str()),
              0);
    // Bound by address: buffering a row takes the values these hold at that moment. They must stay
    // alive as long as the descriptor is used.
    int32_t id = 0, shape_fid = 0;
    ASSERT_EQ(db_sda_bind_by_name(business.get(), ":id", &id, 4, DB_ORA_INTEGER, nullptr, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_by_name(business.get(), ":shape", &shape_fid, 4, DB_ORA_INTEGER,
                                  nullptr, nullptr),
              0);
    db_feature_array_set_business(s, business.get());
    auto row = [&](int32_t i, int expected) {
        id = i;
        // Read before the add, which moves the counter. The business row is also buffered before
        // the add, because the add of a hundredth feature sends the batch and its business rows
        // with it.
        shape_fid = server_.next_fid; /* the fid the feature will get */
        ASSERT_EQ(db_sda_buffer_row(business.get()), 0);
        add(s, i * 1000, expected);
    };
    for (int32_t i = 1; i < 200; ++i)
        row(i, 0);
    // The hundredth add sent the first batch, so 99 of the 199 rows are waiting.
    EXPECT_EQ(db_feature_array_rows(s), 99);
    row(200, VX_DBMS_ERROR);
    EXPECT_EQ(s->error.zyl_error, VX_DBMS_ERROR);
    EXPECT_EQ(s->error.ext_error, 1) << s->error.err_msg1; /* a unique key */
    // Both buffers are emptied after the failure. Keeping either would pair new features with old
    // business rows, or send the colliding rows again.
    EXPECT_EQ(db_feature_array_rows(s), 0);
    EXPECT_EQ(db_sda_buffered_rows(business.get()), 0);
    /* every lock taken was given back */
    EXPECT_EQ(server_.locks.size(), 4u);
    EXPECT_EQ(server_.locks.back(), "-21 101000..200010");
    // Commits after the failure, to show that nothing was left to commit: the single feature row
    // counted next is the planted one.
    ASSERT_EQ(db_commit(writer()), 0);
    EXPECT_EQ(count(kLongRawLayer, 'f'), "1");
    EXPECT_EQ(count(kLongRawLayer, 's'), "0");
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".roads"), "0");

    for (int32_t i = 300; i < 305; ++i)
        row(i, 0);
    ASSERT_EQ(db_feature_array_flush(s), 0) << s->error.err_msg1;
    ASSERT_EQ(db_commit(writer()), 0);
    // The planted row and the five new ones. The join that follows shows that each new business
    // row carries the fid its feature really got.
    EXPECT_EQ(count(kLongRawLayer, 'f'), "6");
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".roads r JOIN " + table(kLongRawLayer, 'f') +
                " f ON f.fid = r.shape"),
              "5");
    EXPECT_EQ(orphans(kLongRawLayer), "0 0");
}

// A batch sent ahead is not waited for, so its result is collected by a later call. The first half
// checks that the rows, ids and locks are those of the ordinary path; the second checks where an
// error turns up.
TEST_F(OraFeatures, ABatchSentAheadWritesTheSameRowsAndItsFailureIsFoundLater)
{
    DB_STREAM* s = insert_stream(writer(), kLongRawLayer, 100);
    db_feature_array_set_ahead(s, 1);
    for (int32_t i = 1; i <= 250; ++i)
        add(s, i * 1000);
    ASSERT_EQ(db_feature_array_flush(s), 0) << s->error.err_msg1;
    // Collects the outcome of the last batch before the commit. A success from the flush alone
    // does not yet say that the rows went in.
    ASSERT_EQ(db_feature_array_settle(s), 0);
    ASSERT_EQ(db_commit(writer()), 0);
    EXPECT_EQ(count(kLongRawLayer, 'f'), "250");
    // Ids 1 to 250 without gaps or repeats add up to 250 * 251 / 2 = 31375.
    EXPECT_EQ(q("SELECT sum(fid) FROM " + table(kLongRawLayer, 'f')), "31375");
    EXPECT_EQ(count(kLongRawLayer, 's'), "250");
    EXPECT_EQ(server_.locks.size(), 6u);

    /* the next full batch collides; its outcome comes with the settle, and the rows bound
     * since go with it */
    q("INSERT INTO " + table(kLongRawLayer, 'f') +
      " (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) VALUES (" +
      std::to_string(server_.next_fid + 50) + ", 0, 0, 0, 0, 0, 0, 0, 0)");
    // The hundredth add sends the batch that collides at the planted id, yet all the adds report
    // success, because the result is not known yet.
    for (int32_t i = 1; i <= 100; ++i)
        add(s, i * 1000);
    for (int32_t i = 1; i <= 3; ++i)
        add(s, i * 1000);
    EXPECT_EQ(db_feature_array_rows(s), 3);
    // The error belongs to the batch sent earlier, and the three rows added since are dropped with
    // it. The second settle returns 0, so a failure is reported once and the stream can be used
    // again.
    EXPECT_EQ(db_feature_array_settle(s), VX_DBMS_ERROR);
    EXPECT_EQ(db_feature_array_rows(s), 0);
    EXPECT_EQ(db_feature_array_settle(s), 0);
    ASSERT_EQ(db_feature_array_flush(s), 0);
    ASSERT_EQ(db_commit(writer()), 0);
    // The 250 rows committed earlier and the planted one. The failed batch took back only its own,
    // later transaction.
    EXPECT_EQ(count(kLongRawLayer, 'f'), "251");
    EXPECT_EQ(orphans(kLongRawLayer), "0 0");
    // An odd number would mean that a lock taken for the failed batch was never released.
    EXPECT_EQ(server_.locks.size() % 2, 0u);
}

// The two writers are fed in turns, so a callback or buffer shared between contexts would mix
// their logs. Ten rows in batches of 5 make 2 batches and 4 entries; twenty rows make 8.
TEST_F(OraFeatures, EachConnectionsAutolockSeesOnlyItsOwnWrites)
{
    Server other_server;
    other_server.next_fid = 1000;
    oratest::Context other = open_writer(&other_server);
    ASSERT_NE(other, nullptr);
    DB_STREAM* a = insert_stream(writer(), kLongRawLayer, 5);
    DB_STREAM* b = insert_stream(other.get(), kLobLayer, 5);
    for (int32_t i = 1; i <= 10; ++i) {
        add(a, i * 1000);
        add(b, i * 1000);
        add(b, i * 1000);
    }
    EXPECT_EQ(server_.locks.size(), 4u);
    EXPECT_EQ(other_server.locks.size(), 8u);
    for (const std::string& l : server_.locks)
        EXPECT_EQ(l.substr(1, 2), "21") << l;
    for (const std::string& l : other_server.locks)
        EXPECT_EQ(l.substr(1, 2), "22") << l;
    /* a stream without the autolock takes none */
    a->no_autolock = 1;
    // Five rows fill the array and go out, and the count of 4 entries must not move. The later
    // total of 15 rows shows that they were written.
    for (int32_t i = 1; i <= 5; ++i)
        add(a, i * 1000);
    EXPECT_EQ(server_.locks.size(), 4u);
    ASSERT_EQ(db_commit(writer()), 0);
    ASSERT_EQ(db_commit(other.get()), 0);
    EXPECT_EQ(count(kLongRawLayer, 'f'), "15");
    EXPECT_EQ(count(kLobLayer, 'f'), "20");
}

// Covers both ways of updating: many fids given the same shape, and one fid by itself. The two
// differ in when the new grid rows are written.
TEST_F(OraFeatures, UpdatesRewriteFeatureRowsAndReplaceTheirGridRows)
{
    DB_STREAM* s = insert_stream(writer(), kLongRawLayer, 10, 1 << 20, false);
    std::vector<int32_t> fids;
    for (int32_t i = 0; i < 5; ++i) {
        auto shape = square(i * 1000);
        s->feature = shape.get();
        int32_t fid = 0;
        ASSERT_EQ(db_execute_insert_feature(s, &fid), 0) << s->error.err_msg1;
        fids.push_back(fid);
    }
    /* three rows to a square far away (another grid cell), by a batch of fids */
    auto moved = square(500000, 500000);
    // A fid unlike any in the batch, so that writing one of the batch's ids into the caller's
    // shape would be noticed.
    moved->fid = 77;
    const int32_t batch[3] = {fids[1], fids[2], fids[3]};
    ASSERT_EQ(db_init_update_features(s, 1, moved.get(), 3, batch), 0) << s->error.err_msg1;
    ASSERT_EQ(db_execute_update_features(s, 3, batch), 0) << s->error.err_msg1;
    // After an update of several fids the new grid rows are still waiting, and this call writes
    // them. Leaving it out would leave the three features without grid rows.
    ASSERT_EQ(db_execute_insert_spix(s), 0);
    EXPECT_EQ(moved->fid, 77); /* the caller's record keeps its fid */
    /* one row by its fid: its grid rows are written at once */
    auto last = square(900000, 0);
    ASSERT_EQ(db_init_update_feature_by_fid(s, last.get(), fids[4]), 0) << s->error.err_msg1;
    ASSERT_EQ(db_execute_update_features(s, 1, &fids[4]), 0) << s->error.err_msg1;
    /* a fid that is not there: nothing changes */
    const int32_t missing = 99999;
    ASSERT_EQ(db_init_update_feature_by_fid(s, last.get(), missing), 0);
    // A fid that matches no row is an error to the caller, not a silent success, and must not
    // leave grid rows for a feature that does not exist.
    EXPECT_EQ(db_execute_update_features(s, 1, &missing), VX_NO_ROWS_UPDATED);
    EXPECT_EQ(s->error.zyl_error, VX_NO_ROWS_UPDATED);
    ASSERT_EQ(db_commit(writer()), 0);
    // Joins features to grid rows, so an old cell that was not removed would add a line. At 100
    // units to the cell, x 500 falls in column 5 and x 900 in column 9.
    EXPECT_EQ(oratest::rows(look(), "SELECT f.fid || ' ' || f.eminx || ' ' || s.gx || ',' || s.gy "
                                    "FROM " + table(kLongRawLayer, 'f') + " f JOIN " +
                                        table(kLongRawLayer, 's') +
                                        " s ON s.sp_fid = f.fid ORDER BY f.fid"),
              (std::vector<std::string>{
                  std::to_string(fids[0]) + " 0 0,0", std::to_string(fids[1]) + " 500 5,5",
                  std::to_string(fids[2]) + " 500 5,5", std::to_string(fids[3]) + " 500 5,5",
                  std::to_string(fids[4]) + " 900 9,0"}));
    EXPECT_EQ(orphans(kLongRawLayer), "0 0");
    EXPECT_EQ(count(kLongRawLayer, 'f'), "5");
}

// Both halves use a single and a buffered stream, on different storage kinds, so the length check
// and the large write are tested on each path.
TEST_F(OraFeatures, AShapeWhoseLengthLiesWritesNothingAndThreeMegabytesRoundTrip)
{
    DB_STREAM* single = insert_stream(writer(), kLongRawLayer, 10, 1 << 20, false);
    DB_STREAM* buffered = insert_stream(writer(), kLobLayer, 10);
    auto liar = square(1000);
    // Lowered after compressing, so the length recorded in the buffer is now larger than the
    // capacity. It has to be refused before any bytes are read or buffered.
    liar->data_capacity = 8; /* its buffer claims more bytes than it holds */
    for (DB_STREAM* s : {single, buffered}) {
        s->feature = liar.get();
        int32_t fid = 0;
        const int rc = s == single ? db_execute_insert_feature(s, &fid) : db_feature_array_add(s, &fid);
        EXPECT_EQ(rc, VX_INVALID_SHAPE);
        EXPECT_EQ(db_feature_array_rows(s), 0);
    }
    /* a long line of random points: about 3 MB compressed, one by one and buffered */
    std::mt19937 rng(42);
    std::uniform_int_distribution<int32_t> coord(0, 1 << 30);
    std::vector<POINT> pts(400000);
    for (POINT& p : pts)
        p = POINT{coord(rng), coord(rng)};
    auto line = zyltest::make_shape(QM_ENTITY_LINE, pts);
    // Deliberately smaller than the points' real extent: a true envelope would cover a huge number
    // of grid cells.
    line->envelope = ENVELOPE{0, 0, 10, 10}; /* one grid cell */
    ASSERT_EQ(VXS_feature_compress(line.get(), 0), 0);
    const std::vector<uint8_t> bytes = zyltest::buffer_of(line.get());
    ASSERT_GT(bytes.size(), 3000000u);
    int32_t fids[2] = {};
    single->feature = line.get();
    ASSERT_EQ(db_execute_insert_feature(single, &fids[0]), 0) << single->error.err_msg1;
    buffered->feature = line.get();
    // The shape is about three times the stream's limit of 1048576 bytes, so it also takes the
    // path for a shape larger than the whole buffer.
    ASSERT_EQ(db_feature_array_add(buffered, &fids[1]), 0) << buffered->error.err_msg1;
    ASSERT_EQ(db_feature_array_flush(buffered), 0);
    ASSERT_EQ(db_commit(writer()), 0);
    // Comparing digests in the server avoids fetching both values. The LONG RAW and the LOB layer
    // must hold the same bytes, and the length must match the caller's buffer.
    const std::string md5 = q("SELECT md5(points) FROM " + table(kLongRawLayer, 'f') +
                              " WHERE fid = " + std::to_string(fids[0]));
    EXPECT_EQ(q("SELECT md5(points) || ' ' || length(points) FROM " + table(kLobLayer, 'f') +
                " WHERE fid = " + std::to_string(fids[1])),
              md5 + " " + std::to_string(bytes.size()));
    EXPECT_EQ(q("SELECT length(points) FROM " + table(kLongRawLayer, 'f')),
              std::to_string(bytes.size()));
    // Only the long line is there, so the refused shape left no row behind.
    EXPECT_EQ(count(kLongRawLayer, 'f'), "1");
}

} // namespace

namespace {

// A suite of its own on the same fixture, needed because its test makes a third layer with other
// flags.
class OraFeaturesLoadOnly : public OraFeatures {};

TEST_F(OraFeaturesLoadOnly, ALoadOnlyLayerGetsFeatureRowsAndNoGridRows)
{
    constexpr int32_t kLoading = 23;
    // The same flags go to the catalogue row and to the table creation, so the layer's record and
    // its tables agree.
    const uint32_t flags = VX_EFLAG_STORAGE_BINARY | VX_EFLAG_AREA | VX_EFLAG_LOAD_ONLY;
    q("CREATE TABLE " + user_ + ".docks (id integer, shape integer)");
    layer_row(kLoading, "docks", flags);
    ASSERT_EQ(DB_layer_create_tables(ctx(), kLoading, "DOCKS", flags, 0, 0, "DEFAULTS"), 0)
        << ctx()->error.err_msg1;
    // An array of 4 makes ten rows go out as 4, 4 and 2, so the missing grid rows are checked for
    // full batches and for the flushed rest.
    DB_STREAM* s = insert_stream(writer(), kLoading, 4);
    for (int32_t i = 1; i <= 10; ++i)
        add(s, i * 1000);
    ASSERT_EQ(db_feature_array_flush(s), 0) << s->error.err_msg1;
    DB_STREAM* one = insert_stream(writer(), kLoading, 4, 1 << 20, false);
    auto shape = square(50000);
    one->feature = shape.get();
    int32_t fid = 0;
    ASSERT_EQ(db_execute_insert_feature(one, &fid), 0) << one->error.err_msg1;
    // Updating fid 1 tests the third way grid rows could appear. The update by a single fid writes
    // them at once on a normal layer, and here it must not.
    ASSERT_EQ(db_init_update_feature_by_fid(one, shape.get(), 1), 0) << one->error.err_msg1;
    const int32_t first = 1;
    ASSERT_EQ(db_execute_update_features(one, 1, &first), 0) << one->error.err_msg1;
    ASSERT_EQ(db_commit(writer()), 0);
    // Ten buffered rows and one written singly. The value 50 read last shows that the update did
    // reach the feature row although the grid stayed empty.
    EXPECT_EQ(count(kLoading, 'f'), "11");
    EXPECT_EQ(count(kLoading, 's'), "0");
    EXPECT_EQ(q("SELECT eminx FROM " + table(kLoading, 'f') + " WHERE fid = 1"), "50");
}

} // namespace
