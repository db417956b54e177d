/*
 * tests/db/sqlserver/dbquery_io_pg_test.cpp
 *    Query execution and row fetch on a database stream, on an instance in the schema
 *    rdp_query: free SQL over a table of every column type; layer 9911 (squares, points and
 *    rows without a shape) and the points-only layer 9912, both written through the buffered
 *    stream insert, read through the attribute path with the feature columns and through the
 *    grid search of every kind. Every fetch gives exactly what the exact test of every feature
 *    gives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbquery_io.h"
#include "db/sqlserver/dbsrch_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using dbinit_test::exec;

const char* const kSchema = "rdp_query";
const char* const kDrop =
    "DROP TABLE IF EXISTS zyltest.q_types, zyltest.q_area, zyltest.f9911, zyltest.s9911, "
    "zyltest.q_pts, zyltest.f9912, zyltest.s9912 CASCADE;";
constexpr int kAreaFeatures = 3000;
constexpr int kPointFeatures = 2000;
constexpr int kNullShapes = 25;

int32_t next_fid(void* server, int32_t /*layer_id*/, int32_t count)
{
    auto* next = static_cast<int32_t*>(server);
    return count == 1 ? (*next)++ : *next;
}

int32_t no_autolock(void*, int32_t, double, double, double, double, int32_t)
{
    return 0;
}

zyltest::ShapePtr box_shape(const ENVELOPE& b)
{
    auto s = zyltest::make_shape(QM_ENTITY_AREA, {{b.minx, b.miny}, {b.maxx, b.miny},
                                                  {b.maxx, b.maxy}, {b.minx, b.maxy},
                                                  {b.minx, b.miny}});
    EXPECT_EQ(QmsNvelop(s.get()), 0);
    return s;
}

VX_FILTER shape_filter(FEATURE_STRUCT* shape, int32_t method, const char* table)
{
    VX_FILTER f{};
    f.filter_type = VX_SHAPE_FILTER;
    f.filter.shape = shape;
    f.method = method;
    f.truth = 1;
    std::snprintf(f.table, sizeof f.table, "%s", table);
    std::snprintf(f.column, sizeof f.column, "shape");
    return f;
}

class QueryPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        exec(c.get(), std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDrop +
                          "CREATE TABLE zyltest.q_area (id integer, shape integer, doc bytea);"
                          "CREATE TABLE zyltest.q_pts (id integer, shape integer);"
                          "CREATE TABLE IF NOT EXISTS rdp_query.zyl_dbtune (keyword "
                          "varchar(32), parameter_name varchar(32), config_string "
                          "varchar(2048));"
                          "INSERT INTO rdp_query.zyl_dbtune VALUES ('DEFAULTS', 'S_STORAGE', "
                          "'WITH (fillfactor = 90)');");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDrop) + "DROP SCHEMA " + kSchema + " CASCADE");
    }
    void SetUp() override
    {
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.admin_schema_name = kSchema;
        cb.layers = 10;
        cb.server_connection = &next_;
        cb.layer_get_fid_range = next_fid;
        ctx_ = dbtest::open_user(cb);
        ASSERT_NE(ctx_, nullptr);
        pg_ = dbinit_test::connect();
        if (!loaded_) {
            loaded_ = true;
            load_layers();
        }
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(open_stream(&stream_), 0);
    }
    void TearDown() override
    {
        for (DB_STREAM* s : {stream_, other_})
            if (s != nullptr) {
                DB_stream_free(s);
                std::free(s);
            }
    }

    int open_stream(DB_STREAM** s)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 50;
        spec.attribute_bytes = 100000;
        return DB_stream_init(s, ctx_.get(), "ZYLTEST", "1_1", spec);
    }

    /* Writes count features into the layer's table through the buffered insert. */
    void load(int32_t layer_id, const char* table, int count, bool points_only)
    {
        DB_STREAM* s = nullptr;
        ASSERT_EQ(open_stream(&s), 0);
        LAYER* cached = nullptr;
        ASSERT_EQ(DB_layer_get_info(ctx_.get(), s, layer_id, &cached), 0);
        REGISTRATION reg{};
        reg.registration_id = layer_id - 9000;
        reg.object_flags = 4;
        char c0[] = "ID", c1[] = "SHAPE";
        char* columns[] = {c0, c1};
        VX_COLUMN_DEF defs[2] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                                 {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
        ASSERT_EQ(DB_stream_init_insert_table(s, table, &reg, 0, 2, columns, no_autolock), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0);
        std::mt19937 rng(static_cast<uint32_t>(layer_id));
        std::uniform_int_distribution<int32_t> at(0, 99000);
        for (int32_t id = 1; id <= count; ++id) {
            const int32_t x = at(rng), y = at(rng);
            const int32_t side = id % 40 == 0 ? 9000 : id % 5 == 0 ? 1500 : 300;
            zyltest::ShapePtr shape =
                points_only || id % 3 == 0
                    ? zyltest::make_shape(QM_ENTITY_POINT, {{x, y}})
                    : box_shape(ENVELOPE{x, y, x + side, y + side});
            ASSERT_EQ(QmsNvelop(shape.get()), 0);
            ASSERT_EQ(VXS_feature_compress(shape.get(), 0), 0);
            int16_t ind[2] = {2, 2};
            void* values[2] = {&id, shape.get()};
            ASSERT_EQ(DB_stream_execute_insert_table(s, ind, values, 1, 0), 0)
                << DB_instance_get_xerr(ctx_.get()).err_msg1;
        }
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0);
        ASSERT_EQ(db_commit(ctx_.get()), 0);
        DB_stream_free(s);
        std::free(s);
    }

    void load_layers()
    {
        ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), 9911, "Q_AREA", 100.0, 1000.0, 10.0,
                                              VX_EFLAG_POINT | VX_EFLAG_AREA),
                  0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), 9912, "Q_PTS", 100.0, 0.0, 10.0,
                                              VX_EFLAG_POINT),
                  0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        load(9911, "Q_AREA", kAreaFeatures, false);
        load(9912, "Q_PTS", kPointFeatures, true);
        std::string nulls = "INSERT INTO zyltest.q_area (id) VALUES ";
        for (int i = 1; i <= kNullShapes; ++i)
            nulls += (i > 1 ? ",(" : "(") + std::to_string(100000 + i) + ")";
        exec(pg_.get(), nulls + "; UPDATE zyltest.q_area SET doc = int4send(id) WHERE id % 4 = 0;"
                                "ANALYZE zyltest.f9911; ANALYZE zyltest.s9911; "
                                "ANALYZE zyltest.f9912; ANALYZE zyltest.s9912");
    }

    /* Every feature of a layer: fid, its id and the shape as stored. */
    std::map<int32_t, zyltest::ShapePtr> all_shapes(int32_t layer_id)
    {
        const std::string f = "zyltest.f" + std::to_string(layer_id);
        zyltest::PgResult r(PQexecParams(
            pg_.get(), ("SELECT fid, numofpts, entity, points FROM " + f).c_str(), 0, nullptr,
            nullptr, nullptr, nullptr, 1));
        EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg_.get());
        auto int_at = [&](int row, int col) {
            const auto* b = reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), row, col));
            return PQgetlength(r.get(), row, col) == 2
                       ? static_cast<int32_t>(static_cast<int16_t>((b[0] << 8) | b[1]))
                       : static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) |
                                              (uint32_t(b[2]) << 8) | uint32_t(b[3]));
        };
        std::map<int32_t, zyltest::ShapePtr> out;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            auto shape = zyltest::empty_shape();
            const auto* p = reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), i, 3));
            zyltest::load_buffer(shape.get(),
                                 std::vector<uint8_t>(p, p + PQgetlength(r.get(), i, 3)));
            shape->fid = int_at(i, 0);
            shape->numofpts = int_at(i, 1);
            shape->entity = static_cast<int16_t>(int_at(i, 2));
            const int32_t fid = shape->fid;
            out.emplace(fid, std::move(shape));
        }
        return out;
    }

    /* The features that pass the stream's filters, tested one by one. */
    std::set<int32_t> brute_force(DB_STREAM* s, const std::map<int32_t, zyltest::ShapePtr>& all)
    {
        std::set<int32_t> out;
        for (const auto& [fid, shape] : all) {
            auto copy = zyltest::empty_shape();
            const int32_t size = VXS_get_compressed_buffer_size(shape.get());
            zyltest::load_buffer(copy.get(),
                                 std::vector<uint8_t>(shape->data, shape->data + size));
            copy->fid = fid;
            copy->numofpts = shape->numofpts;
            copy->entity = shape->entity;
            if (db_stream_test_shape(s, copy.get(), nullptr) == 0)
                out.insert(fid);
        }
        return out;
    }

    /* The stream reads the layer of table; text is the layer statement. */
    void set_layer(DB_STREAM* s, int32_t layer_id, const char* table)
    {
        LAYER* layer = nullptr;
        ASSERT_EQ(DB_layer_get_info(ctx_.get(), s, layer_id, &layer), 0);
        s->current_layer = layer;
        std::snprintf(s->target_table, sizeof s->target_table, "%s", table);
        std::snprintf(s->target_owner, sizeof s->target_owner, "ZYLTEST");
        std::snprintf(s->target_column, sizeof s->target_column, "SHAPE");
        std::snprintf(s->spatial_column, sizeof s->spatial_column, "SHAPE");
    }

    /* A layer query prepared as the set-up prepares it: the statement, its forms and the
     * parts the grid search joins. */
    void prepare_layer_query(DB_STREAM* s, int32_t layer_id, const char* table,
                             const std::string& select, const std::string& where,
                             bool feature_columns)
    {
        set_layer(s, layer_id, table);
        const std::string lid = std::to_string(layer_id);
        const std::string business = std::string("zyltest.") + table;
        std::string text = "SELECT " + select;
        std::string from = " FROM " + business;
        if (feature_columns) {
            text += ", SHAPE.fid F_fid, SHAPE.numofpts F_numofpts, SHAPE.entity F_entity, "
                    "SHAPE.points F_points";
            from += " LEFT JOIN zyltest.f" + lid + " SHAPE ON SHAPE.fid = " + business +
                    ".shape";
        }
        text += from + (where.empty() ? "" : " WHERE (" + where + ")");
        DB_QUERY_STATE* q = db_stream_query_state(s);
        ASSERT_NE(q, nullptr);
        q->feature_columns = feature_columns;
        ASSERT_EQ(db_stream_prepare_layer_statement(s, text.c_str(), 0, 0), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        q->search = DB_SEARCH_SQL{};
        q->search.spix_table = "zyltest.s" + lid;
        q->search.feature_table = "zyltest.f" + lid;
        q->search.spatial_column = "SHAPE";
        q->search.business_table = business;
        q->search.from_tables = business;
        q->search.attributes = select;
        q->search.where = where;
        q->attribute_part = !where.empty();
    }

    struct Row {
        int32_t id = 0;
        int32_t fid = 0;
        int16_t shape_ind = 0;
    };

    /* Describes, executes and fetches every row of the stream with columns id and shape (in
     * that order, or the shape alone). */
    std::vector<Row> fetch_all(DB_STREAM* s, FEATURE_STRUCT* shape, int* end,
                               int32_t* masks = nullptr, bool commit_between = false)
    {
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        std::vector<Row> rows;
        *end = DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr);
        if (*end != 0)
            return rows;
        int32_t id = 0;
        std::vector<void*> values(count);
        std::vector<int16_t> ind(count);
        const int shape_at = count == 1 ? 0 : 1;
        if (count > 1)
            values[0] = &id;
        values[shape_at] = shape;
        EXPECT_EQ(defs[shape_at].zyl_type, VX_SHAPE_TYPE);
        *end = DB_stream_execute_query(s, -1, 0, values.data());
        if (*end != 0)
            return rows;
        for (;;) {
            Row r;
            *end = DB_stream_fetch_row(s, 0, values.data(), ind.data(), masks, &r.fid);
            if (*end != 0)
                break;
            r.id = count > 1 ? id : 0;
            r.shape_ind = ind[shape_at];
            if (r.shape_ind == 2) {
                EXPECT_EQ(shape->fid, r.fid);
            }
            rows.push_back(r);
            if (commit_between) {
                EXPECT_EQ(db_execute_immediate(ctx_.get(),
                                               "UPDATE zyltest.q_pts SET id = id WHERE id = 1", 1,
                                               3),
                          0);
                EXPECT_EQ(db_commit(ctx_.get()), 0);
            }
        }
        return rows;
    }

    static bool loaded_;
    int32_t next_ = 1;
    dbtest::Context ctx_;
    zyltest::PgConn pg_;
    DB_STREAM* stream_ = nullptr;
    DB_STREAM* other_ = nullptr;
};

bool QueryPg::loaded_ = false;

TEST_F(QueryPg, FreeSqlRowsOfEveryColumnType)
{
    exec(pg_.get(), "DROP TABLE IF EXISTS zyltest.q_types;"
                    "CREATE TABLE zyltest.q_types (s smallint, i integer, r real, d double "
                    "precision, t varchar(6), b bytea, ts timestamp, f boolean);"
                    "INSERT INTO zyltest.q_types VALUES (-3, 70000, 1.5, 2.25, 'abcdef', "
                    "'\\x0102ff', '2026-12-17 07:08:09', true), (NULL, NULL, NULL, NULL, NULL, "
                    "'', NULL, NULL), (4, 5, 6, 7, 'x', NULL, '1999-01-02 03:04:05', false)");
    ASSERT_EQ(DB_stream_prepare_sql(stream_, "SELECT s, i, r, d, t, b, ts, f FROM "
                                             "zyltest.q_types ORDER BY s NULLS LAST"),
              0)
        << DB_stream_get_xerr(stream_).err_msg1;
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    ASSERT_EQ(count, 8);
    const int32_t types[8] = {VX_SMALLINT_TYPE, VX_INTEGER_TYPE, VX_FLOAT_TYPE,
                              VX_DOUBLE_TYPE,   VX_STRING_TYPE,  VX_BLOB_TYPE,
                              VX_DATE_TYPE,     VX_SMALLINT_TYPE};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(defs[k].zyl_type, types[k]) << k;
    int16_t s = 0, f = 0;
    int32_t i = 0;
    float r = 0;
    double d = 0;
    char t[7];
    char blob_bytes[16];
    VX_BLOB_INFO b{0, blob_bytes};
    struct tm ts {};
    void* values[8] = {&s, &i, &r, &d, t, &b, &ts, &f};
    int16_t ind[8];
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    int32_t row_id = -1;
    std::memset(t, 'z', sizeof t);
    ASSERT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &row_id), 0);
    EXPECT_EQ(row_id, 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(ind[k], 2) << k;
    EXPECT_EQ(s, -3);
    EXPECT_EQ(i, 70000);
    EXPECT_FLOAT_EQ(r, 1.5f);
    EXPECT_DOUBLE_EQ(d, 2.25);
    EXPECT_STREQ(t, "abcdef"); /* fills the size and is terminated at it */
    ASSERT_EQ(b.blob_length, 3);
    EXPECT_EQ(std::memcmp(blob_bytes, "\x01\x02\xff", 3), 0);
    EXPECT_EQ(ts.tm_year, 126);
    EXPECT_EQ(ts.tm_hour, 7);
    EXPECT_EQ(ts.tm_sec, 9);
    EXPECT_EQ(f, 1);

    ts.tm_year = 1;
    ASSERT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &row_id), 0);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(ind[5], 1); /* NULL */
    EXPECT_EQ(ts.tm_year, 99);
    ASSERT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &row_id), 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(ind[k], 1) << k;     /* every value NULL; an empty blob too */
    EXPECT_EQ(ts.tm_year, 99);           /* a NULL date leaves the value alone */
    EXPECT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &row_id), VX_STREAM_FINISHED);

    /* a column type the fetch does not know */
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    defs[3].zyl_type = 42;
    EXPECT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &row_id),
              VX_ATTR_CONVERSION_ERROR);

    /* a statement without result columns runs at the execution */
    ASSERT_EQ(DB_stream_prepare_sql(stream_, "UPDATE zyltest.q_types SET i = i + 1"), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), VX_NOT_A_SELECT);
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, nullptr), 0);
    ASSERT_EQ(DB_stream_prepare_sql(stream_, "SELECT i FROM zyltest.q_types WHERE s = 4"), 0);
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    void* one[1] = {&i};
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, one), 0);
    ASSERT_EQ(DB_stream_fetch_row(stream_, 0, one, ind, nullptr, &row_id), 0);
    EXPECT_EQ(i, 6);
    EXPECT_EQ(DB_stream_execute_query(stream_, 3, 0, one), VX_DBMS_NOT_SUPPORTED);
    EXPECT_EQ(DB_stream_set_auto_log(stream_, 3), VX_DBMS_NOT_SUPPORTED);
}

TEST_F(QueryPg, AttributeRowsWithTheirShapes)
{
    const auto all = all_shapes(9911);
    ASSERT_EQ(all.size(), static_cast<size_t>(kAreaFeatures));
    auto shape = zyltest::empty_shape();
    int end = 0;

    /* no filters: every row, the shapeless ones with indicator 1 */
    prepare_layer_query(stream_, 9911, "Q_AREA", "zyltest.q_area.id, zyltest.q_area.shape", "",
                        true);
    std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
    ASSERT_EQ(rows.size(), static_cast<size_t>(kAreaFeatures + kNullShapes));
    size_t nulls = 0;
    for (const Row& r : rows) {
        nulls += r.shape_ind == 1;
        EXPECT_EQ(r.shape_ind, r.id > 100000 ? 1 : 2) << r.id;
    }
    EXPECT_EQ(nulls, static_cast<size_t>(kNullShapes));

    /* every row twice in a row: the second one does not read its shape again */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    set_layer(stream_, 9911, "Q_AREA");
    DB_QUERY_STATE* q = db_stream_query_state(stream_);
    q->feature_columns = 1;
    ASSERT_EQ(db_stream_prepare_layer_statement(
                  stream_,
                  "SELECT Q.id, Q.shape, SHAPE.fid F_fid, SHAPE.numofpts F_numofpts, "
                  "SHAPE.entity F_entity, SHAPE.points F_points FROM zyltest.q_area Q LEFT JOIN "
                  "zyltest.f9911 SHAPE ON SHAPE.fid = Q.shape, (VALUES (1), (2)) t(k) WHERE "
                  "Q.id <= 100 OR Q.id > 100000 ORDER BY Q.id, t.k",
                  0, 0),
              0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    ASSERT_EQ(rows.size(), 2u * (100 + kNullShapes));
    for (size_t k = 0; k + 1 < rows.size(); k += 2) {
        EXPECT_EQ(rows[k].id, rows[k + 1].id);
        if (rows[k].id > 100000) {
            EXPECT_EQ(rows[k].shape_ind, 1);
            EXPECT_EQ(rows[k + 1].shape_ind, 1);
        } else {
            EXPECT_EQ(rows[k].shape_ind, 2);
            EXPECT_EQ(rows[k + 1].shape_ind, 3);
            EXPECT_EQ(rows[k + 1].fid, rows[k].fid);
        }
    }

    /* spatial filters without a search envelope: the rows whose shapes pass, each tested */
    const ENVELOPE b{20000, 20000, 45000, 30000};
    auto box = box_shape(b);
    for (int32_t method : {SM_AI, SM_ENVP, SM_SC}) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        VX_FILTER f = shape_filter(box.get(), method, "q_area");
        prepare_layer_query(stream_, 9911, "Q_AREA", "zyltest.q_area.id, zyltest.q_area.shape",
                            "", true);
        ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, ENVELOPE{1, 1, 0, 0}, 1),
                  0);
        const std::set<int32_t> expected = brute_force(stream_, all);
        ASSERT_FALSE(expected.empty());
        int32_t mask = -7;
        rows = fetch_all(stream_, shape.get(), &end, &mask);
        EXPECT_EQ(end, VX_STREAM_FINISHED);
        std::set<int32_t> found;
        for (const Row& r : rows) {
            EXPECT_EQ(r.shape_ind, 2);
            EXPECT_TRUE(found.insert(r.fid).second) << r.fid;
        }
        EXPECT_EQ(found, expected) << "method " << method;
    }

    /* filters that no shape passes: the end at once */
    const ENVELOPE far{500000, 500000, 500010, 500010};
    auto nowhere = box_shape(far);
    VX_FILTER f = shape_filter(nowhere.get(), SM_AI, "q_area");
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, ENVELOPE{1, 1, 0, 0}, 0), 0);
    rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    EXPECT_TRUE(rows.empty());
}

TEST_F(QueryPg, GridSearchOfEveryKindEqualsTheExactTestOfEveryFeature)
{
    struct Case {
        int32_t layer;
        const char* table;
        const char* filter_table;
        bool with_id;
        const char* where;
        int32_t kind;
        int32_t first_fid; /* the fid of id 1 */
    };
    const Case cases[] = {
        {9911, "Q_AREA", "q_area", false, "", 3, 1},
        {9911, "Q_AREA", "q_area", true, "zyltest.q_area.id % 2 = 0", 4, 1},
        {9912, "Q_PTS", "q_pts", false, "", 6, kAreaFeatures + 1},
        {9912, "Q_PTS", "q_pts", true, "zyltest.q_pts.id % 3 = 1", 7, kAreaFeatures + 1},
    };
    const ENVELOPE boxes[] = {{20000, 20000, 45000, 30000}, {70000, 5000, 70100, 5100},
                              {0, 0, 100000, 100000}};
    auto shape = zyltest::empty_shape();
    for (const Case& c : cases) {
        const auto all = all_shapes(c.layer);
        const std::string table = std::string("zyltest.") + c.filter_table;
        for (const ENVELOPE& b : boxes) {
            auto box = box_shape(b);
            for (int32_t method : {SM_AI, SM_ENVP, SM_SC, SM_PC}) {
                ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
                VX_FILTER f = shape_filter(box.get(), method, c.filter_table);
                const std::string select =
                    c.with_id ? table + ".id, " + table + ".shape" : table + ".shape";
                prepare_layer_query(stream_, c.layer, c.table, select, c.where, false);
                ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
                std::set<int32_t> expected = brute_force(stream_, all);
                if (c.where[0] != '\0') {
                    std::set<int32_t> kept;
                    for (int32_t fid : expected) {
                        const int32_t id = fid - c.first_fid + 1;
                        if (c.kind == 4 ? id % 2 == 0 : id % 3 == 1)
                            kept.insert(fid);
                    }
                    expected = kept;
                }
                int end = 0;
                const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
                EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
                EXPECT_EQ(stream_->query->search.kind, c.kind);
                std::set<int32_t> found;
                for (const Row& r : rows) {
                    EXPECT_TRUE(found.insert(r.fid).second) << r.fid;
                    EXPECT_EQ(r.shape_ind, 2);
                    if (c.with_id) {
                        EXPECT_EQ(r.id, r.fid - c.first_fid + 1);
                    }
                }
                EXPECT_EQ(found, expected) << "kind " << c.kind << " method " << method
                                           << " box " << b.minx;
                if (c.kind == 6 && !rows.empty()) {
                    /* the point of the last row comes from its index row */
                    const FEATURE_STRUCT* stored = all.at(rows.back().fid).get();
                    ASSERT_EQ(VXS_feature_uncompress(1, shape.get()), 0);
                    auto copy = zyltest::empty_shape();
                    const int32_t size = VXS_get_compressed_buffer_size(stored);
                    zyltest::load_buffer(copy.get(), std::vector<uint8_t>(
                                                         stored->data, stored->data + size));
                    copy->numofpts = 1;
                    ASSERT_EQ(VXS_feature_uncompress(1, copy.get()), 0);
                    EXPECT_EQ(shape->numofpts, 1);
                    EXPECT_EQ(shape->points[0].x, copy->points[0].x);
                    EXPECT_EQ(shape->points[0].y, copy->points[0].y);
                }
            }
        }
    }
}

TEST_F(QueryPg, GridSearchDeliversBlobsBySegmentAndEndsOnAnEmptyWindow)
{
    ASSERT_EQ(DB_stream_prepare_sql(stream_, "SELECT 1"), 0); /* the stream is in use before */
    prepare_layer_query(stream_, 9911, "Q_AREA",
                        "zyltest.q_area.id, zyltest.q_area.shape, zyltest.q_area.doc", "", false);
    const ENVELOPE b{0, 0, 100000, 100000};
    auto box = box_shape(b);
    VX_FILTER f = shape_filter(box.get(), SM_ENVP, "q_area");
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    ASSERT_EQ(count, 3);
    auto shape = zyltest::empty_shape();
    int32_t id = 0;
    char bytes[8];
    VX_BLOB_INFO doc{0, bytes};
    void* values[3] = {&id, shape.get(), &doc};
    int16_t ind[3];
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    int32_t fid = 0, with_doc = 0, rows = 0;
    int rc;
    while ((rc = DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid)) == 0) {
        ++rows;
        EXPECT_EQ(doc.blob_length, -1);
        if (id % 4 != 0)
            continue;
        int32_t length = 0;
        ASSERT_EQ(DB_stream_get_blob_segment(stream_, 2, 2, &length, bytes), 0);
        ASSERT_EQ(length, 2);
        ASSERT_EQ(DB_stream_get_blob_segment(stream_, 2, 8, &length, bytes + 2), 0);
        ASSERT_EQ(length, 2);
        const int32_t back = (uint8_t(bytes[0]) << 24) | (uint8_t(bytes[1]) << 16) |
                             (uint8_t(bytes[2]) << 8) | uint8_t(bytes[3]);
        EXPECT_EQ(back, id);
        ++with_doc;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(rows, kAreaFeatures);
    EXPECT_EQ(with_doc, kAreaFeatures / 4);

    /* a window outside every cell: no row after the last level */
    const ENVELOPE far{5000000, 5000000, 5000100, 5000100};
    auto nowhere = box_shape(far);
    f = shape_filter(nowhere.get(), SM_ENVP, "q_area");
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, far, 0), 0);
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    EXPECT_EQ(DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid), VX_STREAM_FINISHED);

    /* the search is reset: the same query runs over the attribute path */
    DB_reset_search_query(stream_);
    EXPECT_EQ(DB_stream_execute_query(stream_, -1, 0, values), VX_DBMS_NOT_SUPPORTED);
}

TEST_F(QueryPg, GridSearchKeepsFetchingWhileAnotherStreamCommits)
{
    const auto all = all_shapes(9912);
    const ENVELOPE b{0, 0, 60000, 60000};
    auto box = box_shape(b);
    VX_FILTER f = shape_filter(box.get(), SM_AI, "q_pts");
    prepare_layer_query(stream_, 9912, "Q_PTS", "zyltest.q_pts.id, zyltest.q_pts.shape", "",
                        false);
    stream_->spec.max_array_size = 7; /* several batches */
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, b, 0), 0);
    const std::set<int32_t> expected = brute_force(stream_, all);
    ASSERT_GT(expected.size(), 100u);
    auto shape = zyltest::empty_shape();
    int end = 0;
    const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end, nullptr, true);
    EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
    std::set<int32_t> found;
    for (const Row& r : rows)
        found.insert(r.fid);
    EXPECT_EQ(found, expected);
}

}  // namespace
