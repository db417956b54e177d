/*
 * tests/db/sqlserver/dbquery_pg_fixture.h
 *    Layers to query, on an instance in the schema rdp_query: layer 9911 of zyltest.q_area
 *    (squares, points, rows without a shape, a binary column on every fourth row) and the
 *    points-only layer 9912 of zyltest.q_pts, both written through the buffered stream insert
 *    once per test suite; streams, filters and the exact test of every feature to compare with.
 */
#ifndef TESTS_DB_SQLSERVER_DBQUERY_PG_FIXTURE_H
#define TESTS_DB_SQLSERVER_DBQUERY_PG_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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
#include "tests/db/sqlserver/dbfeature_pg_fixture.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace dbtest {

inline const char* const kSchema = "rdp_query";
inline const char* const kDrop =
    "DROP TABLE IF EXISTS zyltest.q_types, zyltest.q_area, zyltest.f9911, zyltest.s9911, "
    "zyltest.q_pts, zyltest.f9912, zyltest.s9912, zyltest.q_anno, zyltest.f9913, "
    "zyltest.s9913, zyltest.q_bad, zyltest.f9914, zyltest.s9914 CASCADE;";
constexpr int kAreaFeatures = 3000;
constexpr int kPointFeatures = 2000;
constexpr int kNullShapes = 25;

inline zyltest::ShapePtr box_shape(const ENVELOPE& b)
{
    auto s = zyltest::make_shape(QM_ENTITY_AREA, {{b.minx, b.miny}, {b.maxx, b.miny},
                                                  {b.maxx, b.maxy}, {b.minx, b.maxy},
                                                  {b.minx, b.miny}});
    EXPECT_EQ(QmsNvelop(s.get()), 0);
    return s;
}

inline VX_FILTER shape_filter(FEATURE_STRUCT* shape, int32_t method, const char* table)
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
        dbinit_test::exec(c.get(), std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDrop +
                          "CREATE TABLE zyltest.q_area (id integer, shape integer, doc bytea);"
                          "CREATE TABLE zyltest.q_pts (id integer, shape integer);"
                          "CREATE TABLE zyltest.q_anno (id integer, shape integer);"
                          "CREATE TABLE zyltest.q_bad (id integer, shape integer);"
                          "CREATE TABLE IF NOT EXISTS rdp_query.zyl_dbtune (keyword "
                          "varchar(32), parameter_name varchar(32), config_string "
                          "varchar(2048));"
                          "INSERT INTO rdp_query.zyl_dbtune VALUES ('DEFAULTS', 'S_STORAGE', "
                          "'WITH (fillfactor = 90)');");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::exec(c.get(), std::string(kDrop) + "DROP SCHEMA " + kSchema + " CASCADE");
        loaded_ = false;
    }
    void SetUp() override
    {
        ctx_ = dbtest::open_feature_writer(kSchema, &next_);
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
        spec.shape_point_bytes = 100000;
        return DB_stream_init(s, ctx_.get(), "ZYLTEST", "1_1", spec);
    }

    /* Writes count features into the layer's table through the buffered insert. */
    void load(int32_t layer_id, const char* table, int count, bool points_only)
    {
        DB_STREAM* s = nullptr;
        ASSERT_EQ(open_stream(&s), 0);
        dbtest::insert_generated_features(s, layer_id, table, layer_id - 9000, count,
                                          static_cast<uint32_t>(layer_id), points_only);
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
        dbinit_test::exec(pg_.get(), nulls + "; UPDATE zyltest.q_area SET doc = int4send(id) WHERE id % 4 = 0;"
                                "ANALYZE zyltest.f9911; ANALYZE zyltest.s9911; "
                                "ANALYZE zyltest.f9912; ANALYZE zyltest.s9912");
    }

    /* Every feature of a layer: fid, its id and the shape as stored. */
    std::map<int32_t, zyltest::ShapePtr> all_shapes(int32_t layer_id)
    {
        std::map<int32_t, zyltest::ShapePtr> out;
        for (auto& shape : feature_shapes(pg_.get(), "SELECT fid, numofpts, entity, points FROM "
                                                     "zyltest.f" + std::to_string(layer_id),
                                          0, nullptr, 0)) {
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
                    "SHAPE.points F_points, SHAPE.eminx F_eminx, SHAPE.eminy F_eminy, "
                    "SHAPE.emaxx F_emaxx, SHAPE.emaxy F_emaxy";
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

    static inline bool loaded_ = false;
    int32_t next_ = 1;
    dbtest::Context ctx_;
    zyltest::PgConn pg_;
    DB_STREAM* stream_ = nullptr;
    DB_STREAM* other_ = nullptr;
};

}  // namespace dbtest

#endif /* TESTS_DB_SQLSERVER_DBQUERY_PG_FIXTURE_H */
