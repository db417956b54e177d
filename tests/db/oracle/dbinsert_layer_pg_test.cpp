/*
 * tests/db/oracle/dbinsert_layer_pg_test.cpp
 *    Inserts into a layer's business table on the second library: each row's shape written into
 *    the layer's feature and grid tables, for both binary kinds, one by one and buffered; the
 *    stored shapes read back byte for byte, a checker query finding no orphan or missing row,
 *    the business batches in step with the feature batches, a failed batch leaving none of the
 *    three tables changed, and the envelope of a row's shape.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbinsert.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Feeds rows with shapes through an insert stream and checks that the business, feature and grid
// tables agree afterwards. make_layer() builds the tables with a trigger that logs each business
// statement, open_insert() prepares a stream on them, insert() hands over one row, and a flush
// sends what is still buffered. Feature ids come from a counter in the fixture, passed to the
// library as its server connection. Tests then read the tables through look(), comparing the
// stored shapes, the logged batch sizes and the list from inconsistencies(), which is empty when
// all is well.
constexpr const char* kAdmin = "zyl_insert_layer";
constexpr int32_t kLayer = 3;

// Reserves a range: returns its first id and moves the counter past its last. With the counter at
// 1 and a count of 100, the caller gets 1 for the ids 1 to 100 and the next call starts at 101.
int32_t next_fid(void* server, int32_t, int32_t count)
{
    auto* next = static_cast<int32_t*>(server);
    const int32_t fid = *next;
    *next += count;
    return fid;
}

// Accepts each lock and unlock request, for the tests in which autolocking plays no part.
int32_t no_autolock(void*, int32_t, double, double, double, double, int32_t)
{
    return 0;
}

/* A server connection as the autolock callbacks see it: the shared fid counter and the calls
 * each callback received for it. */
struct Server {
    int32_t* next_fid;
    std::vector<std::string> calls;
};

// The server connection is a Server here, not the bare counter, so this unwraps it. Both
// connections point at the same counter; separate ones would hand out the same ids twice for one
// feature table.
int32_t server_fid(void* server, int32_t, int32_t count)
{
    return next_fid(static_cast<Server*>(server)->next_fid, 0, count);
}

// Notes the call in the log of the server it was made for, as "a 3 add" or "a 3 remove". The tag
// names the callback and the log names the connection, so a mix-up of either shows.
int32_t record(const char* who, void* server, int32_t layer, int32_t add)
{
    static_cast<Server*>(server)->calls.push_back(std::string(who) + " " + std::to_string(layer) +
                                                  (add == 1 ? " add" : " remove"));
    return 0;
}
int32_t autolock_a(void* server, int32_t layer, double, double, double, double, int32_t add)
{
    return record("a", server, layer, add);
}
int32_t autolock_b(void* server, int32_t layer, double, double, double, double, int32_t add)
{
    return record("b", server, layer, add);
}

/* Row i's shape: a point, a square or a line, by i. */
zyltest::ShapePtr shape_of(int32_t i)
{
    // The steps of 37 and 53 spread the shapes, and the remainder keeps the starting corner below
    // 91000 in x and 92000 in y. Row 1 is a square from (1037, 2053) to (1537, 2553), row 2 a line
    // from (1074, 2106) to (1974, 2146), row 3 a point.
    const int32_t x = 1000 + (i * 37) % 90000, y = 2000 + (i * 53) % 90000;
    zyltest::ShapePtr s =
        i % 3 == 0 ? zyltest::make_shape(QM_ENTITY_POINT, {{x, y}})
        : i % 3 == 1
            ? zyltest::make_shape(QM_ENTITY_AREA,
                                  {{x, y}, {x + 500, y}, {x + 500, y + 500}, {x, y + 500}, {x, y}})
            : zyltest::make_shape(QM_ENTITY_LINE, {{x, y}, {x + 900, y + 40}});
    // The envelope and the compressed form are both needed later: one test compares the envelope,
    // and hex_of() gives the expected bytes. EXPECT is used because ASSERT cannot appear in a
    // function that returns a value.
    EXPECT_EQ(QmsNvelop(s.get()), 0);
    EXPECT_EQ(VXS_feature_compress(s.get(), 0), 0);
    return s;
}

class OraLayerInserts : public oratest::LayerTablesTest {
  protected:
    OraLayerInserts() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        LayerTablesTest::SetUp();
        /* a context whose feature ids come from a counter, as the server hands them out */
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = kAdmin;
        cb.layers = 40;
        // The counter is a member of the fixture, so the pointer stays valid for as long as the
        // context kept in the same fixture may ask for ids.
        cb.server_connection = &next_fid_;
        cb.layer_get_fid_range = next_fid;
        ctx_ = oratest::open_user(cb);
        ASSERT_NE(ctx_, nullptr);
    }

    /* Layer kLayer of kind on the user's table roads, with its tables made. */
    void make_layer(uint32_t kind)
    {
        // Tests call this once per storage kind, so the tables and the layer's row of the previous
        // round have to go first. Dropping roads also drops its triggers, which is why the logging
        // trigger is created anew each time.
        q("DROP TABLE IF EXISTS " + user_ + ".roads, " + user_ + ".f3, " + user_ + ".s3");
        q("DELETE FROM " + std::string(kAdmin) + ".layers");
        business_table("roads");
        layer_row(kLayer, "roads", kind);
        ASSERT_EQ(DB_layer_create_tables(ctx(), kLayer, "ROADS", kind, 0, 0, "DEFAULTS"), 0)
            << ctx()->error.err_msg1;
        // The triggers and sequence that follow are made with q(), on tables the context created;
        // they have to be committed before another session can find them.
        ASSERT_EQ(db_commit(ctx()), 0);
        q("CREATE TABLE IF NOT EXISTS " + user_ + ".batches (n serial, rows integer)");
        q("TRUNCATE " + user_ + ".batches");
        /* the batch's rows, and (seen by other sessions at once) the last batch's size */
        q("DROP SEQUENCE IF EXISTS " + user_ + ".last_batch; CREATE SEQUENCE " + user_ +
          ".last_batch MINVALUE 0");
        q("CREATE OR REPLACE FUNCTION " + user_ +
          ".log_batch() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + user_ +
          ".batches (rows) SELECT count(*) FROM fresh; PERFORM setval('" + user_ +
          ".last_batch', (SELECT count(*) FROM fresh)); RETURN NULL; END $$");
        // A statement trigger with a transition table fires once per INSERT and sees all its rows,
        // so each statement leaves one line in batches with its size.
        q("CREATE TRIGGER roads_batches AFTER INSERT ON " + user_ +
          ".roads REFERENCING NEW TABLE AS fresh FOR EACH STATEMENT EXECUTE FUNCTION " + user_ +
          ".log_batch()");
    }

    // The batch limits are parameters: array_size bounds the rows, shape_bytes the room for
    // shapes. The default for shapes is large, so that the row count decides unless a test lowers
    // it.
    zyltest::Stream open_insert(int32_t buffered, int32_t array_size = 100,
                                int32_t shape_bytes = 1000000)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = array_size;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = shape_bytes;
        DB_STREAM* s = nullptr;
        EXPECT_EQ(DB_stream_init(&s, ctx(), user_.c_str(), "layer inserts", spec), 0);
        // Owned from here on, so the stream is released on each way out, including a return after
        // failed expectations.
        zyltest::Stream stream(s);
        REGISTRATION reg{};
        reg.registration_id = 1;
        reg.object_flags = 4;
        char c0[] = "id", c1[] = "shape";
        char* columns[] = {c0, c1};
        const std::string table = user_ + ".roads";
        // The target table and its columns are set before the array is described; the definitions
        // that follow name the same two columns in the same order, and insert() fills its arrays
        // in that order too.
        EXPECT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg, 0, 2, columns, no_autolock),
                  0)
            << DB_stream_get_error(s)->err_msg1;
        const VX_COLUMN_DEF defs[2] = {{"id", VX_INTEGER_TYPE, 4, 0, 1, 0},
                                       {"shape", VX_SHAPE_TYPE, 4, 0, 1, 0}};
        EXPECT_EQ(DB_stream_init_array_insert(s, 2, defs, buffered), 0)
            << DB_stream_get_error(s)->err_msg1;
        return stream;
    }

    int insert(DB_STREAM* s, int32_t id, FEATURE_STRUCT* shape, int32_t buffered)
    {
        // The indicator tells the library whether a value is there: 2 for a value, 1 for NULL. A
        // null shape pointer therefore always travels with indicator 1.
        int16_t ind[2] = {2, static_cast<int16_t>(shape != nullptr ? 2 : 1)};
        void* values[2] = {&id, shape};
        return DB_stream_execute_insert_table(s, ind, values, buffered, 0);
    }

    /* What a checker finds wrong between the three tables: shapes without their feature,
     * features without their business row or grid rows, grid rows without their feature. */
    std::vector<std::string> inconsistencies()
    {
        // Four anti-joins in one query, each line naming the kind of fault and the id, such as
        // "orphan feature 30". The grid check skips features without points, which have no grid
        // rows to miss.
        const std::string b = user_ + ".roads", f = user_ + ".f3", s = user_ + ".s3";
        return oratest::rows(
            look(), "SELECT 'no feature ' || r.id FROM " + b +
                        " r WHERE r.shape IS NOT NULL AND "
                        "NOT EXISTS (SELECT 1 FROM " +
                        f +
                        " f WHERE f.fid = r.shape) UNION ALL "
                        "SELECT 'orphan feature ' || f.fid FROM " +
                        f +
                        " f WHERE NOT EXISTS (SELECT "
                        "1 FROM " +
                        b +
                        " r WHERE r.shape = f.fid) UNION ALL SELECT 'no grid ' || "
                        "f.fid FROM " +
                        f + " f WHERE f.numofpts > 0 AND NOT EXISTS (SELECT 1 FROM " + s +
                        " s WHERE s.sp_fid = f.fid) UNION ALL SELECT 'orphan grid ' || s.sp_fid "
                        "FROM " +
                        s + " s WHERE NOT EXISTS (SELECT 1 FROM " + f +
                        " f WHERE f.fid = "
                        "s.sp_fid) ORDER BY 1");
    }

    std::vector<std::string> batches()
    {
        // Ordered by the serial, so the list gives the statement sizes in the order they ran.
        // Truncating the table does not reset the serial, which is harmless as only the order
        // counts.
        return oratest::rows(look(), "SELECT rows::text FROM " + user_ + ".batches ORDER BY n");
    }

    int32_t next_fid_ = 1;
};

TEST_F(OraLayerInserts, ShapesOfBothKindsReadBackByteForByte)
{
    for (uint32_t kind : {uint32_t{VX_EFLAG_STORAGE_BINARY}, uint32_t{VX_EFLAG_STORAGE_LOB}}) {
        for (int32_t buffered : {0, 1}) {
            ASSERT_NO_FATAL_FAILURE(make_layer(kind));
            zyltest::Stream s = open_insert(buffered);
            std::vector<std::string> expected;
            for (int32_t i = 1; i <= 120; ++i) {
                zyltest::ShapePtr shape = shape_of(i);
                // Every seventh row has no shape, which makes 17 of the 120. Such a row sits in
                // the same batch as its neighbours, so features and rows must not be paired by
                // position alone.
                const bool null = i % 7 == 0;
                ASSERT_EQ(insert(s.get(), i, null ? nullptr : shape.get(), buffered), 0)
                    << DB_stream_get_error(s.get())->err_msg1;
                expected.push_back(std::to_string(i) + " " +
                                   (null ? "NULL" : zyltest::hex_of(shape.get())));
            }
            ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0)
                << DB_stream_get_error(s.get())->err_msg1;
            // The left join keeps the rows without a shape, which then read NULL as in the
            // expected list; an inner join would lose them and hide a missing feature.
            const std::vector<std::string> stored = oratest::rows(
                look(), "SELECT r.id || ' ' || coalesce(encode(f.points, 'hex'), 'NULL') FROM " +
                            user_ + ".roads r LEFT JOIN " + user_ +
                            ".f3 f ON f.fid = r.shape ORDER BY r.id");
            // Comparing inside EXPECT_TRUE keeps 120 long hex strings out of the output; a failure
            // names the kind and the mode.
            EXPECT_TRUE(stored == expected) << "kind " << kind << " buffered " << buffered;
            EXPECT_EQ(inconsistencies(), std::vector<std::string>{});
            /* one statement per row, or the business batch of the 120 rows */
            EXPECT_EQ(batches().size(), buffered ? 2u : 120u) << kind;
        }
    }
}

TEST_F(OraLayerInserts, BusinessBatchesFollowTheArraySize)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY));
    zyltest::Stream s = open_insert(1, 100);
    // 250 rows do not divide by 100 on purpose: two batches go out as the array fills, and the
    // last 50 wait for the flush.
    for (int32_t i = 1; i <= 250; ++i) {
        zyltest::ShapePtr shape = shape_of(i);
        ASSERT_EQ(insert(s.get(), i, shape.get(), 1), 0) << DB_stream_get_error(s.get())->err_msg1;
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
    EXPECT_EQ(batches(), (std::vector<std::string>{"100", "100", "50"}));
    EXPECT_EQ(oratest::rows(look(), "SELECT count(*)::text FROM " + user_ + ".f3"),
              std::vector<std::string>{"250"});
    EXPECT_EQ(inconsistencies(), std::vector<std::string>{});
}

TEST_F(OraLayerInserts, AFullBatchSendsItsFeaturesAndBusinessRowsInOneQuery)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY));
    /* each statement of a batch logs the time its query arrived, a feature one and a
     * business one of the same query the same time */
    q("CREATE TABLE " + user_ + ".arrivals (what text, at timestamptz, rows integer)");
    // statement_timestamp() is the time the server received the client's query, so statements sent
    // together share it and separately sent ones do not. now() would not do, as it stays the same
    // for the whole transaction and would merge all the batches.
    for (const char* t : {"roads", "f3"})
        q("CREATE FUNCTION " + user_ + ".arrive_" + t +
          "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + user_ +
          ".arrivals SELECT '" + t +
          "', statement_timestamp(), count(*) FROM fresh; RETURN "
          "NULL; END $$; CREATE TRIGGER " +
          t + "_arrivals AFTER INSERT ON " + user_ + "." + t +
          " REFERENCING NEW TABLE AS fresh FOR EACH STATEMENT EXECUTE FUNCTION " + user_ +
          ".arrive_" + t + "()");
    // The pairing must hold both when a batch is awaited and when it is sent ahead, so the same
    // rows run twice on emptied tables.
    for (int32_t ahead : {0, 1}) {
        q("TRUNCATE " + user_ + ".arrivals, " + user_ + ".roads, " + user_ + ".f3, " + user_ +
          ".s3");
        zyltest::Stream s = open_insert(1, 100);
        DB_stream_set_insert_ahead(s.get(), ahead);
        for (int32_t i = 1; i <= 250; ++i) {
            zyltest::ShapePtr shape = shape_of(i);
            ASSERT_EQ(insert(s.get(), i, shape.get(), 1), 0)
                << DB_stream_get_error(s.get())->err_msg1;
        }
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
        // Grouping by arrival time folds the two statements of one query into one line. Sent one
        // by one, they would give six lines rather than three.
        EXPECT_EQ(
            oratest::rows(look(), "SELECT string_agg(what || ' ' || rows, ', ' ORDER BY "
                                  "what) FROM " +
                                      user_ + ".arrivals GROUP BY at ORDER BY at"),
            (std::vector<std::string>{"f3 100, roads 100", "f3 100, roads 100", "f3 50, roads 50"}))
            << "ahead " << ahead;
        EXPECT_EQ(inconsistencies(), std::vector<std::string>{});
    }
}

TEST_F(OraLayerInserts, AFeatureBatchFullFirstWritesItsBusinessRowsFirst)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY));
    /* room for the shapes of 60 rows: the 61st shape starts the next feature batch */
    zyltest::ShapePtr probe = zyltest::make_shape(QM_ENTITY_POINT, {{500, 500}});
    ASSERT_EQ(VXS_feature_compress(probe.get(), 0), 0);
    // The size of one compressed point is measured, not assumed, so the limit below is exactly 60
    // shapes whatever the format's overhead.
    const int32_t bytes = VXS_get_compressed_buffer_size(probe.get());
    // The shape room runs out at 60 rows, well before the array of 100 does, so it is the feature
    // batch that forces the first send.
    zyltest::Stream s = open_insert(1, 100, 60 * bytes);
    for (int32_t i = 1; i <= 100; ++i) {
        zyltest::ShapePtr shape = zyltest::make_shape(QM_ENTITY_POINT, {{500 + i, 500}});
        ASSERT_EQ(VXS_feature_compress(shape.get(), 0), 0);
        // The limit counts bytes, so a point that compressed to another size would move the
        // boundary away from row 61; the test stops there instead of failing later for an unclear
        // reason.
        ASSERT_EQ(VXS_get_compressed_buffer_size(shape.get()), bytes);
        ASSERT_EQ(insert(s.get(), i, shape.get(), 1), 0) << DB_stream_get_error(s.get())->err_msg1;
        if (i == 61) { /* the 60 rows went out before the 61st was buffered */
            // Reads the sequence rather than batches, because the batch's log row may still belong
            // to an open transaction that this session cannot see into.
            EXPECT_EQ(oratest::rows(look(), "SELECT last_value::text FROM " + user_ +
                                                ".last_batch"),
                      std::vector<std::string>{"60"});
        }
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
    // Rows 61 to 100 are 40 rows, below both limits, so they go only with the flush.
    EXPECT_EQ(batches(), (std::vector<std::string>{"60", "40"}));
    EXPECT_EQ(inconsistencies(), std::vector<std::string>{});
}

TEST_F(OraLayerInserts, BatchesGoingOutAheadWriteTheSameRows)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_LOB));
    zyltest::Stream s = open_insert(1, 100);
    DB_stream_set_insert_ahead(s.get(), 1);
    std::vector<std::string> expected;
    for (int32_t i = 1; i <= 250; ++i) {
        zyltest::ShapePtr shape = shape_of(i);
        ASSERT_EQ(insert(s.get(), i, shape.get(), 1), 0) << DB_stream_get_error(s.get())->err_msg1;
        expected.push_back(std::to_string(i) + " " + zyltest::hex_of(shape.get()));
    }
    // Settling collects the outcome of the batch still under way, so that an error of an earlier
    // batch would show here and not be taken for one of the flush. The flush then sends the last
    // 50 rows.
    ASSERT_EQ(DB_stream_settle_inserts(s.get()), 0);
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
    DB_stream_set_insert_ahead(s.get(), 0);
    // Each row has a shape in this test, so an inner join is enough: a lost feature makes the
    // result shorter than the expected list.
    EXPECT_TRUE(oratest::rows(look(), "SELECT r.id || ' ' || encode(f.points, 'hex') FROM " +
                                          user_ + ".roads r JOIN " + user_ +
                                          ".f3 f ON f.fid = r.shape ORDER BY r.id") == expected);
    EXPECT_EQ(batches(), (std::vector<std::string>{"100", "100", "50"}));
    EXPECT_EQ(inconsistencies(), std::vector<std::string>{});
}

TEST_F(OraLayerInserts, AnAutocommitBetweenBatchesGoingAheadKeepsEachRowAfterItsFeature)
{
    /* the commit at row 150 reads the outcome of the batch of rows 101 to 150 sent ahead; the
     * rows bound after it wait for their own features (the cascade trigger refuses a row whose
     * feature is not written) */
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY));
    LAYER* layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx(), nullptr, kLayer, &layer), 0);
    // The trigger must be there before the first insert, as it is what turns a row sent ahead of
    // its feature into an error. Without it the wrong order would go unnoticed once both are
    // written.
    ASSERT_EQ(DB_layer_create_user_trigger(ctx(), layer), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    // 150 is no multiple of the array size of 100, so the commit falls in the middle of a batch
    // and forces out a part of 50 rows.
    ASSERT_EQ(DB_trans_set_autocommit(ctx(), 150), 0);
    zyltest::Stream s = open_insert(1, 100);
    DB_stream_set_insert_ahead(s.get(), 1);
    for (int32_t i = 1; i <= 400; ++i) {
        zyltest::ShapePtr shape = shape_of(i);
        ASSERT_EQ(insert(s.get(), i, shape.get(), 1), 0)
            << "row " << i << ": " << DB_stream_get_error(s.get())->err_msg1;
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
    ASSERT_EQ(DB_stream_settle_inserts(s.get()), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    // Autocommit is a setting of the context, not of the stream, so it is switched off again
    // before the closing counts.
    ASSERT_EQ(DB_trans_set_autocommit(ctx(), 0), 0);
    DB_stream_set_insert_ahead(s.get(), 0);
    EXPECT_EQ(oratest::rows(look(), "SELECT count(*)::text FROM " + user_ + ".roads"),
              std::vector<std::string>{"400"});
    EXPECT_EQ(inconsistencies(), std::vector<std::string>{});
}

TEST_F(OraLayerInserts, AFeatureBatchFailingAheadDropsTheRowsSince)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY));
    /* fid 30 is taken: the first feature batch fails on its unique index */
    q("INSERT INTO " + user_ +
      ".f3 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, points) VALUES (30, "
      "1, 1, 0, 0, 0, 0, 0, 0, '\\x00')");
    zyltest::Stream s = open_insert(1, 100);
    DB_stream_set_insert_ahead(s.get(), 1);
    int rc = 0;
    // A batch sent ahead reports its outcome later than the insert that sent it. The error may
    // thus come from any later insert, from settling or from the flush; the loop and the two
    // checks after it take the first one.
    for (int32_t i = 1; i <= 150 && rc == 0; ++i) {
        zyltest::ShapePtr shape = shape_of(i);
        rc = insert(s.get(), i, shape.get(), 1);
    }
    if (rc == 0)
        rc = DB_stream_settle_inserts(s.get());
    if (rc == 0)
        rc = DB_stream_flush_buffered_inserts(s.get());
    EXPECT_EQ(rc, VX_DBMS_ERROR);
    EXPECT_EQ(DB_stream_get_error(s.get())->ext_error, 1); /* unique key violated */
    EXPECT_EQ(oratest::rows(look(), "SELECT count(*)::text FROM " + user_ + ".roads"),
              std::vector<std::string>{"0"});
    // Only the feature written by hand is left: the ones in the failed batch that did not collide
    // are gone as well.
    EXPECT_EQ(oratest::rows(look(), "SELECT string_agg(fid::text, ',') FROM " + user_ + ".f3"),
              std::vector<std::string>{"30"});
    EXPECT_EQ(oratest::rows(look(), "SELECT count(*)::text FROM " + user_ + ".s3"),
              std::vector<std::string>{"0"});
    /* what was buffered since is gone: a flush writes nothing */
    EXPECT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
    EXPECT_EQ(oratest::rows(look(), "SELECT count(*)::text FROM " + user_ + ".roads"),
              std::vector<std::string>{"0"});
}

TEST_F(OraLayerInserts, FailedBatchLeavesNoTableChanged)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_LOB));
    /* the business table refuses id 55: the batch holding it goes whole */
    q("ALTER TABLE " + user_ + ".roads ADD CONSTRAINT roads_no55 CHECK (id <> 55)");
    zyltest::Stream s = open_insert(1, 100);
    int rc = 0;
    // Row 55 itself is only buffered; the refusal comes when the hundredth row fills the array and
    // the batch is sent. The result of that last insert is what the next check reads.
    for (int32_t i = 1; i <= 100 && rc == 0; ++i) {
        zyltest::ShapePtr shape = shape_of(i);
        rc = insert(s.get(), i, shape.get(), 1);
    }
    EXPECT_EQ(rc, VX_DBMS_ERROR);
    for (const char* t : {".roads", ".f3", ".s3"})
        EXPECT_EQ(oratest::rows(look(), "SELECT count(*)::text FROM " + user_ + t),
                  std::vector<std::string>{"0"})
            << t;
    /* nothing of it is left buffered either */
    EXPECT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
    for (const char* t : {".roads", ".f3", ".s3"})
        EXPECT_EQ(oratest::rows(look(), "SELECT count(*)::text FROM " + user_ + t),
                  std::vector<std::string>{"0"})
            << t;
}

TEST_F(OraLayerInserts, RowsWithBinaryValuesGoOneByOneWithTheirShapes)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_LOB));
    q("ALTER TABLE " + user_ + ".roads ADD COLUMN doc bytea");
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 100;
    spec.attribute_bytes = 50000;
    DB_STREAM* raw = nullptr;
    ASSERT_EQ(DB_stream_init(&raw, ctx(), user_.c_str(), "blob rows", spec), 0);
    // Takes over the raw pointer at once; raw stays in use below as a plain alias and must not be
    // released.
    zyltest::Stream s(raw);
    REGISTRATION reg{};
    reg.registration_id = 1;
    reg.object_flags = 4;
    char c0[] = "id", c1[] = "shape", c2[] = "doc";
    char* columns[] = {c0, c1, c2};
    const std::string table = user_ + ".roads";
    ASSERT_EQ(DB_stream_init_insert_table(raw, table.c_str(), &reg, 0, 3, columns, no_autolock), 0);
    const VX_COLUMN_DEF defs[3] = {{"id", VX_INTEGER_TYPE, 4, 0, 1, 0},
                                   {"shape", VX_SHAPE_TYPE, 4, 0, 1, 0},
                                   {"doc", VX_BLOB_TYPE, 0, 0, 1, 0}};
    ASSERT_EQ(DB_stream_init_array_insert(raw, 3, defs, 1), 0); /* buffered asked */
    std::vector<std::string> expected;
    for (int32_t id = 1; id <= 3; ++id) {
        zyltest::ShapePtr shape = shape_of(id);
        // The documents are 1000, 2000 and 3000 bytes long, so a value stored with another row's
        // length would show in the comparison.
        std::vector<char> bytes(static_cast<size_t>(id) * 1000, static_cast<char>(id));
        // A zero as the first byte catches a value treated as a C string, which would end up
        // empty.
        bytes[0] = '\0';
        VX_BLOB_INFO doc{static_cast<int32_t>(bytes.size()), bytes.data()};
        int16_t ind[3] = {2, 2, 2};
        void* values[3] = {&id, shape.get(), &doc};
        ASSERT_EQ(DB_stream_execute_insert_table(raw, ind, values, 1, 0), 0)
            << DB_stream_get_error(raw)->err_msg1;
        expected.push_back(std::to_string(id) + " " + zyltest::hex_of(shape.get()) + " " +
                           std::to_string(bytes.size()));
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(raw), 0);
    EXPECT_TRUE(oratest::rows(look(), "SELECT r.id || ' ' || encode(f.points, 'hex') || ' ' || "
                                      "length(r.doc) FROM " +
                                          user_ + ".roads r JOIN " + user_ +
                                          ".f3 f ON f.fid = r.shape ORDER BY r.id") == expected);
    // The stream and each call asked for buffering, yet a table with a binary column is written
    // row by row. The shapes must still go in with their own rows.
    EXPECT_EQ(batches().size(), 3u); /* one statement per row */
    EXPECT_EQ(inconsistencies(), std::vector<std::string>{});
}

TEST_F(OraLayerInserts, EachConnectionsAutolockSeesOnlyItsOwnWrites)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY));
    // Declared before the contexts and streams that point to them: locals are destroyed in reverse
    // order, so the streams go first, then the contexts, then these.
    Server a{&next_fid_, {}}, b{&next_fid_, {}};
    auto open = [&](Server* server) {
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = kAdmin;
        cb.layers = 40;
        cb.server_connection = server;
        cb.layer_get_fid_range = server_fid;
        return oratest::open_user(cb);
    };
    oratest::Context ca = open(&a), cb = open(&b);
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(cb, nullptr);
    // The same set-up as open_insert(), but with the context and the callback as parameters, and
    // an array of 10 so that ten rows make a full batch.
    auto stream_of = [&](DB_CONTEXT* ctx, DB_AUTOLOCK_CALLBACK callback) {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 10;
        spec.attribute_bytes = 50000;
        DB_STREAM* s = nullptr;
        EXPECT_EQ(DB_stream_init(&s, ctx, user_.c_str(), "autolocks", spec), 0);
        REGISTRATION reg{};
        reg.registration_id = 1;
        reg.object_flags = 4;
        char c0[] = "id", c1[] = "shape";
        char* columns[] = {c0, c1};
        const std::string table = user_ + ".roads";
        EXPECT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg, 0, 2, columns, callback), 0);
        const VX_COLUMN_DEF defs[2] = {{"id", VX_INTEGER_TYPE, 4, 0, 1, 0},
                                       {"shape", VX_SHAPE_TYPE, 4, 0, 1, 0}};
        EXPECT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0);
        return zyltest::Stream(s);
    };
    /* both set up before either writes: a callback kept for the process would be b's now */
    zyltest::Stream sa = stream_of(ca.get(), autolock_a);
    zyltest::Stream sb = stream_of(cb.get(), autolock_b);
    for (int32_t i = 1; i <= 10; ++i) {
        zyltest::ShapePtr shape = shape_of(i);
        ASSERT_EQ(insert(sa.get(), i, shape.get(), 1), 0)
            << DB_stream_get_error(sa.get())->err_msg1;
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(sa.get()), 0);
    // One pair for the whole batch of ten rows, not one per row: the lock is added before the
    // write and removed after it, for layer 3.
    EXPECT_EQ(a.calls, (std::vector<std::string>{"a 3 add", "a 3 remove"}));
    EXPECT_EQ(b.calls, std::vector<std::string>{});
    zyltest::ShapePtr shape = shape_of(11);
    ASSERT_EQ(insert(sb.get(), 11, shape.get(), 1), 0) << DB_stream_get_error(sb.get())->err_msg1;
    ASSERT_EQ(DB_stream_flush_buffered_inserts(sb.get()), 0);
    EXPECT_EQ(b.calls, (std::vector<std::string>{"b 3 add", "b 3 remove"}));
    // Still two entries: the write on the second connection must not have reached the first one's
    // log.
    EXPECT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(inconsistencies(), std::vector<std::string>{});
}

TEST_F(OraLayerInserts, EnvelopeOfTheRowsShapeAndItsLayer)
{
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY));
    zyltest::Stream s = open_insert(0);
    zyltest::ShapePtr shape = shape_of(1);
    int32_t id = 1;
    int16_t ind[2] = {2, 2};
    void* values[2] = {&id, shape.get()};
    ENVELOPE e{};
    int32_t layer_id = 0;
    ASSERT_EQ(DB_envelope_get_insert(s.get(), ind, values, &e, &layer_id), 0);
    EXPECT_EQ(layer_id, kLayer);
    // Row 1's shape is the square whose corner comes from shape_of(); comparing with the envelope
    // computed there avoids repeating its numbers.
    EXPECT_EQ(e.minx, shape->envelope.minx);
    EXPECT_EQ(e.maxy, shape->envelope.maxy);
    // The values array still points at the shape, so only the indicator says that the row has
    // none. The preset envelope and the zeroed layer id would reveal any write.
    ind[1] = 1; /* a NULL shape writes nothing */
    ENVELOPE untouched{1, 2, 3, 4};
    layer_id = 0;
    ASSERT_EQ(DB_envelope_get_insert(s.get(), ind, values, &untouched, &layer_id), 0);
    EXPECT_EQ(layer_id, 0);
    EXPECT_EQ(untouched.maxy, 4);
}

} // namespace
