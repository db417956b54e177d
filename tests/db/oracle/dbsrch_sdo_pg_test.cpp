/*
 * tests/db/oracle/dbsrch_sdo_pg_test.cpp
 *    The search of an SQL-kind geometry-object layer through the GiST index of its objects'
 *    boxes: the grid search's seed moved into the layer's positive quadrant (positions from 0
 *    to 1000 coordinate units, small shapes, some large ones) written as objects, and every filter
 * method with query kinds 3 and 4 giving exactly the features a brute-force test of every shape
 * gives, none twice, kind 4 with its own attribute row; a window query moved by an UPDATE of the
 * ordinates finds the row at its new place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "common/spatial_test.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbsrch_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbsrch_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_query.h"
#include "tests/db/oracle/ora_sdo_fixture.h"
#include "tests/db/oracle/ora_search_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kAdmin = "zyl_srch_sdo";
constexpr uint32_t kShapes = VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA;

/* One seed feature: its shape in system units and its object. */
struct Seed {
    zyltest::ShapePtr shape;
    std::string object;
};

std::string coordinate(int32_t system_units)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", system_units / 1000.0);
    return text;
}

/* The grid search's seed, 500 units up and right (system units start at the layer's origin):
 * points, lines and squares (rectangles as objects). */
std::vector<Seed> generate(int32_t count)
{
    std::mt19937 rng(23);
    std::uniform_int_distribution<int32_t> at(-500000, 500000);
    std::vector<Seed> out;
    for (int32_t id = 1; id <= count; ++id) {
        const int32_t size = id % 50 == 0 ? 150000 : id % 7 == 0 ? 12000 : id % 3 == 0 ? 0 : 900;
        const int32_t x = at(rng) + 500000, y = at(rng) + 500000;
        Seed s;
        const std::string x0 = coordinate(x), y0 = coordinate(y);
        const std::string x1 = coordinate(x + size), y1 = coordinate(y + size),
                          y3 = coordinate(y + size / 3);
        if (size == 0) {
            s.shape = zyltest::make_shape(QM_ENTITY_POINT, {{x, y}});
            s.object = "ROW(2001, NULL, ROW(" + x0 + ", " + y0 + ", NULL), NULL, NULL)";
        } else if (id % 5 == 1) {
            s.shape = zyltest::make_shape(QM_ENTITY_LINE, {{x, y}, {x + size, y + size / 3}});
            s.object =
                "ROW(2002, NULL, NULL, '{1,2,1}', '{" + x0 + "," + y0 + "," + x1 + "," + y3 + "}')";
        } else {
            s.shape = zyltest::make_shape(
                QM_ENTITY_AREA,
                {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}});
            s.object = "ROW(2003, NULL, NULL, '{1,1003,3}', '{" + x0 + "," + y0 + "," + x1 + "," +
                       y1 + "}')";
        }
        EXPECT_EQ(QmsNvelop(s.shape.get()), 0);
        s.shape->fid = id;
        out.push_back(std::move(s));
    }
    return out;
}

class OraSdoSearch : public oratest::SdoLayerTest {
  protected:
    OraSdoSearch() : SdoLayerTest(kAdmin) {}

    void TearDown() override
    {
        for (auto& s : streams_)
            oratest::reset_search(s.get());
        streams_.clear();
        if (ctx_ != nullptr)
            db_commit(ctx());
        SdoLayerTest::TearDown();
    }

    void load(const std::vector<Seed>& seeds)
    {
        ASSERT_NO_FATAL_FAILURE(make_sql_layer(7, kShapes));
        std::vector<oratest::SdoRow> rows;
        for (const Seed& s : seeds) {
            const ENVELOPE& e = s.shape->envelope;
            rows.push_back({s.shape->fid, s.object, e.minx / 1000.0, e.miny / 1000.0,
                            e.maxx / 1000.0, e.maxy / 1000.0});
        }
        ASSERT_NO_FATAL_FAILURE(put_rows(rows));
        q("ANALYZE " + feature_table() + "; ANALYZE " + business());
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    /* A stream set up as the query set-up leaves one for a search of kind (kind 4 selects id
     * of the business table). */
    DB_STREAM* search_stream(int32_t kind, const ENVELOPE& w, VX_FILTER* filter)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = 1000000;
        DB_STREAM* raw = nullptr;
        stream_user_ = oratest::upper(user_);
        EXPECT_EQ(DB_stream_init(&raw, ctx(), stream_user_.c_str(), "search", spec), 0);
        streams_.emplace_back(raw);
        oratest::set_search(raw, cached(layer_), kind, w, filter,
                            own_.emplace_back(zyltest::empty_shape()).get());
        if (kind == 4)
            oratest::select_ids(raw, "from " + business() + " ", "");
        return raw;
    }

    struct Row {
        int32_t fid;
        int32_t id;
        int32_t points;
    };

    std::vector<Row> run(DB_STREAM* s, int* end)
    {
        std::vector<Row> rows;
        *end = oratest::run_search(s, s->query_kind == 4, [&](const oratest::SearchRow& r) {
            rows.push_back(Row{s->feature->fid, r.id, s->feature->numofpts});
        });
        return rows;
    }

    std::set<int32_t> expected(const std::vector<Seed>& seeds, VX_FILTER* filter)
    {
        std::set<int32_t> out;
        for (const Seed& s : seeds)
            if (oratest::brute_passes(s.shape.get(), filter))
                out.insert(s.shape->fid);
        return out;
    }

    std::vector<zyltest::Stream> streams_;
    std::vector<zyltest::ShapePtr> own_;
};

/* The grid search's windows, moved as the seed. */
const ENVELOPE kWindows[] = {
    {499000, 499000, 501000, 501000},   {510000, 520000, 590000, 560000},
    {0, 0, 1200000, 1200000},           {623456, 200000, 623456, 200000},
    {-100000, -100000, -90000, -90000}, {500000, 500000, 750000, 500010},
    {240000, 360000, 410000, 480000},
};

TEST_F(OraSdoSearch, EveryMethodAndKindGivesTheFeaturesOfTheBruteForceTestOnce)
{
    const std::vector<Seed> seeds = generate(3000);
    ASSERT_NO_FATAL_FAILURE(load(seeds));
    size_t compared = 0;
    for (const ENVELOPE& w : kWindows) {
        for (int32_t method : oratest::kSearchMethods) {
            oratest::Filter f = oratest::box_filter(w, method);
            const std::set<int32_t> want = expected(seeds, &f.f);
            for (int32_t kind : {3, 4}) {
                DB_STREAM* s = search_stream(kind, w, &f.f);
                int end = 0;
                const std::vector<Row> rows = run(s, &end);
                EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
                std::set<int32_t> found;
                for (const Row& r : rows) {
                    EXPECT_TRUE(found.insert(r.fid).second) << "twice: " << r.fid;
                    EXPECT_GT(r.points, 0) << r.fid;
                    if (kind == 4) {
                        EXPECT_EQ(r.id, r.fid);
                    }
                }
                EXPECT_EQ(found, want) << "window " << w.minx << "," << w.miny << " method "
                                       << method << " kind " << kind;
                compared += want.size();
                oratest::reset_search(s);
            }
        }
    }
    EXPECT_GT(compared, 3000u);
}

TEST_F(OraSdoSearch, AnUpdateOfTheOrdinatesMovesTheRowInTheIndex)
{
    std::vector<Seed> seeds = generate(200);
    ASSERT_NO_FATAL_FAILURE(load(seeds));
    /* feature 2 (a square) moves to a corner where nothing else is */
    q("UPDATE " + feature_table() +
      " SET points.sdo_ordinates = '{1100,1100,1101,1101}', eminx = 1100, eminy = 1100, emaxx "
      "= 1101, emaxy = 1101 WHERE fid = 2");
    ASSERT_EQ(db_commit(ctx()), 0);
    const ENVELOPE there = {1099000, 1099000, 1102000, 1102000};
    oratest::Filter f = oratest::box_filter(there, SM_AI);
    DB_STREAM* s = search_stream(3, there, &f.f);
    int end = 0;
    const std::vector<Row> rows = run(s, &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fid, 2);
    oratest::reset_search(s);
    /* and its old place no longer finds it */
    const ENVELOPE& old = seeds[1].shape->envelope;
    oratest::Filter at_old = oratest::box_filter(old, SM_ENVP);
    s = search_stream(3, old, &at_old.f);
    for (const Row& r : run(s, &end))
        EXPECT_NE(r.fid, 2);
    oratest::reset_search(s);
}

TEST_F(OraSdoSearch, ASpatialSearchThroughTheInterfaceGivesTheRowsOfTheBruteForceTest)
{
    /* the business ids are the fids; the query's columns, where text and the filters as the
     * server sets them */
    struct Case {
        std::vector<std::string> columns;
        std::string where;
        bool even;
    } cases[] = {
        {{"ID"}, "id % 2 = 0", true},
        {{"ID", "SHAPE"}, "", false},
        {{"SHAPE", "ID"}, "id % 2 = 0", true},
        {{"SHAPE"}, "", false},
    };
    const std::vector<Seed> seeds = generate(2000);
    ASSERT_NO_FATAL_FAILURE(load(seeds));
    const ENVELOPE w = {240000, 360000, 590000, 620000};
    const std::string table = oratest::upper(table_);
    for (int32_t method : {SM_ENVP, SM_AI, SM_PC}) {
        oratest::Filter f = oratest::box_filter(w, method);
        std::snprintf(f.f.table, sizeof f.f.table, "%s", table.c_str());
        std::snprintf(f.f.column, sizeof f.f.column, "SHAPE");
        for (const Case& c : cases) {
            std::set<int32_t> want;
            for (int32_t fid : expected(seeds, &f.f))
                if (!c.even || fid % 2 == 0)
                    want.insert(fid);
            VX_STREAM_SPEC spec{};
            spec.max_array_size = 100;
            spec.attribute_bytes = 50000;
            spec.shape_point_bytes = 1000000;
            DB_STREAM* raw = nullptr;
            stream_user_ = oratest::upper(user_);
            ASSERT_EQ(DB_stream_init(&raw, ctx(), stream_user_.c_str(), "query", spec), 0);
            zyltest::Stream s(raw);
            oratest::Query query(c.columns, {table}, c.where);
            STATE_FILTER state{};
            ASSERT_EQ(DB_stream_init_query_layer(raw, &query.info, &state, nullptr, nullptr), 0)
                << raw->error.err_msg1;
            int16_t n = 0;
            VX_COLUMN_DEF* defs = nullptr;
            ASSERT_EQ(DB_stream_describe_sql(raw, nullptr, &n, &defs, nullptr), 0);
            ASSERT_EQ(DB_stream_set_spatial_constraints(raw, 1, &f.f, w, 0), 0)
                << raw->error.err_msg1;
            int32_t id = 0;
            zyltest::ShapePtr shape = zyltest::empty_shape();
            std::vector<void*> values;
            for (const std::string& column : c.columns)
                values.push_back(column == "ID" ? static_cast<void*>(&id) : shape.get());
            ASSERT_EQ(DB_stream_execute_query(raw, 0, 0, values.data()), 0) << raw->error.err_msg1;
            std::vector<int16_t> ind(c.columns.size());
            std::set<int32_t> found;
            int rc = 0;
            const bool has_shape =
                std::find(c.columns.begin(), c.columns.end(), "SHAPE") != c.columns.end();
            const bool has_id =
                std::find(c.columns.begin(), c.columns.end(), "ID") != c.columns.end();
            for (;;) {
                int32_t mask = 0, row = 0;
                rc = DB_stream_fetch_row(raw, 0, values.data(), ind.data(), &mask, &row);
                if (rc != 0)
                    break;
                const int32_t fid = has_shape ? shape->fid : id;
                if (has_shape && has_id) {
                    EXPECT_EQ(id, fid) << "the row of its own feature";
                }
                EXPECT_TRUE(found.insert(fid).second) << "twice: " << fid;
            }
            EXPECT_EQ(rc, VX_STREAM_FINISHED) << raw->error.err_msg1;
            EXPECT_EQ(found, want) << "method " << method << " columns " << c.columns.size()
                                   << " kind " << raw->query_kind;
            ASSERT_EQ(db_commit(ctx()), 0);
        }
    }
}

} // namespace
