/*
 * tests/db/oracle/dbsrch_sdo_pg_test.cpp
 *    The search of an SQL-kind geometry-object layer through the GiST index of its objects'
 *    boxes: the grid search's seed moved into the layer's positive quadrant (positions from 0
 *    to 1000 coordinate units, small shapes, some large ones) written as objects, and every filter
 * method with query kinds 3 and 4 giving exactly the features a brute-force test of every shape
 * gives, none twice, kind 4 with its own attribute row; a window query moved by an UPDATE of the
 * ordinates finds the row at its new place. The external kind (the objects in the business
 * table's own column) through the interface: the window of the filters in its query's own
 * statement, every method giving the rows of the brute-force test with the caller's columns,
 * condition and order, a later execution with another window or none, and on 100,000
 * fixed-seed polygons the statement the library prepared planned as a scan of the GiST index
 * for a 1 % window. At a state (the shared model's random history): the rows the state shows,
 * each with its own version's object, with and without a window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/analyze_filters.h"
#include "common/comp_ftr.h"
#include "common/spatial_test.h"
#include "db/common/dbpq.h"
#include "db/interface/dbenvelope.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbsrch_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbsrch_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_mv_history.h"
#include "tests/db/oracle/ora_polygon_copy.h"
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
        oratest::end_searches(&streams_, ctx());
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

    /* A stream of the user's named name, with room for 100 rows of large shapes. */
    int32_t init_stream(DB_STREAM** raw, const char* name)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = 1000000;
        stream_user_ = oratest::upper(user_);
        return DB_stream_init(raw, ctx(), stream_user_.c_str(), name, spec);
    }

    /* A stream set up as the query set-up leaves one for a search of kind (kind 4 selects id
     * of the business table). */
    DB_STREAM* search_stream(int32_t kind, const ENVELOPE& w, VX_FILTER* filter)
    {
        DB_STREAM* raw = nullptr;
        EXPECT_EQ(init_stream(&raw, "search"), 0);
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
        ENVELOPE envelope;
        std::vector<uint8_t> bytes; /* the delivered shape's compressed buffer */
    };

    std::vector<Row> run(DB_STREAM* s, int* end)
    {
        std::vector<Row> rows;
        *end = oratest::run_search(s, s->query_kind == 4, [&](const oratest::SearchRow& r) {
            const FEATURE_STRUCT* shape = s->feature;
            const int32_t n = std::max(VXS_get_compressed_buffer_size(shape), 0);
            rows.push_back(Row{shape->fid, r.id, shape->numofpts, shape->envelope,
                               std::vector<uint8_t>(shape->data, shape->data + n)});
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

/* The extent in coordinate units of the seeds of fids (the objects' boxes). */
VX_ENVELOPE seeds_extent(const std::vector<Seed>& seeds, const std::set<int32_t>& fids)
{
    VX_ENVELOPE e{1e300, 1e300, -1e300, -1e300};
    for (const Seed& s : seeds)
        if (fids.count(s.shape->fid) != 0) {
            const ENVELOPE& b = s.shape->envelope;
            e = VX_ENVELOPE{std::min(e.minx, b.minx / 1000.0), std::min(e.miny, b.miny / 1000.0),
                            std::max(e.maxx, b.maxx / 1000.0), std::max(e.maxy, b.maxy / 1000.0)};
        }
    return e;
}

void expect_extent(const VX_ENVELOPE& got, const VX_ENVELOPE& want, int32_t state)
{
    EXPECT_NEAR(got.minx, want.minx, 1e-6) << "state " << state;
    EXPECT_NEAR(got.miny, want.miny, 1e-6) << "state " << state;
    EXPECT_NEAR(got.maxx, want.maxx, 1e-6) << "state " << state;
    EXPECT_NEAR(got.maxy, want.maxy, 1e-6) << "state " << state;
}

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
            std::map<int32_t, Row> delivered; /* kind 3's shapes, kept from its exact test */
            for (int32_t kind : {3, 4}) {
                DB_STREAM* s = search_stream(kind, w, &f.f);
                int end = 0;
                const std::vector<Row> rows = run(s, &end);
                EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
                std::set<int32_t> found;
                for (const Row& r : rows) {
                    EXPECT_TRUE(found.insert(r.fid).second) << "twice: " << r.fid;
                    EXPECT_GT(r.points, 0) << r.fid;
                    if (kind == 3)
                        delivered.emplace(r.fid, r);
                    if (kind == 4) {
                        EXPECT_EQ(r.id, r.fid);
                        /* kind 4 converts the row it delivers: the same shape exactly */
                        const auto at = delivered.find(r.fid);
                        if (at != delivered.end()) {
                            EXPECT_EQ(at->second.bytes, r.bytes) << r.fid;
                            EXPECT_EQ(at->second.points, r.points) << r.fid;
                            EXPECT_EQ(
                                std::memcmp(&at->second.envelope, &r.envelope, sizeof(ENVELOPE)), 0)
                                << r.fid;
                        }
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
            DB_STREAM* raw = nullptr;
            ASSERT_EQ(init_stream(&raw, "query"), 0);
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

/* A query at a state of the SQL kind, with and without a window, as the server runs one: the
 * features of the rows the state shows (the shared model's random history; each adds version
 * holds a spare feature of its own), none twice. */
TEST_F(OraSdoSearch, AQueryAtAStateGivesTheFeaturesOfTheRowsTheStateShows)
{
    constexpr int32_t kRows = 300;
    const std::vector<Seed> seeds = generate(2 * kRows);
    ASSERT_NO_FATAL_FAILURE(load(seeds));
    q("DELETE FROM " + business() + " WHERE id > " + std::to_string(kRows));
    oratest::MvHistory h;
    ASSERT_NO_FATAL_FAILURE(oratest::write_mv_history(look(), user_, 7, "shape", "integer", kRows,
                                                      40, 20261230, kRows + 1, &h));
    const ENVELOPE w = {240000, 360000, 590000, 620000};
    const std::string table = oratest::upper(table_);
    oratest::Filter f = oratest::box_filter(w, SM_ENVP);
    std::snprintf(f.f.table, sizeof f.f.table, "%s", table.c_str());
    std::snprintf(f.f.column, sizeof f.f.column, "SHAPE");
    const std::set<int32_t> in_window = expected(seeds, &f.f);
    for (const auto& [state, parent] : oratest::mv_tree()) {
        std::set<int32_t> shown, shown_in_window;
        h.payloads(
            state, [](int32_t base) { return base; }, in_window, &shown, &shown_in_window);
        oratest::StateRead at(state, 7, oratest::upper(user_) + "." + table, {"ID", "SHAPE"});
        for (const std::vector<std::string>& names :
             {std::vector<std::string>{"ID", "SHAPE"}, std::vector<std::string>{"SHAPE"}}) {
            for (bool window : {false, true}) {
                DB_STREAM* raw = nullptr;
                ASSERT_EQ(init_stream(&raw, "query"), 0);
                zyltest::Stream s(raw);
                oratest::Query query(names, {table});
                ASSERT_EQ(
                    DB_stream_init_query_layer(raw, &query.info, at.filter(), nullptr, nullptr), 0)
                    << raw->error.err_msg1;
                const std::set<int32_t> found =
                    oratest::query_fids(raw, names, window ? &f.f : nullptr, w);
                EXPECT_EQ(found, window ? shown_in_window : shown)
                    << "state " << state << " columns " << names.size() << " window " << window;
                ASSERT_EQ(db_commit(ctx()), 0);
            }
        }
        /* the extent at the state: of the objects of the features it shows */
        const VX_ENVELOPE e = oratest::extent_at(ctx(), cached(layer_), at.filter());
        expect_extent(e, seeds_extent(seeds, shown), state);
    }
}

/* The external kind: business table wells<id> (id the key and row id, name, the objects in
 * shape itself) with the GiST index of their boxes as the layer's creation makes it. */
class OraSdoExternalWindow : public OraSdoSearch {
  protected:
    void make_external_layer(int32_t id)
    {
        layer_ = id;
        table_ = "wells" + std::to_string(id);
        q("CREATE TABLE " + business() + " (id integer PRIMARY KEY, name varchar(20), shape " +
          std::string(kAdmin) + ".sdo_geometry)");
        ASSERT_NO_FATAL_FAILURE(layer_row(id, table_, VX_EFLAG_STORAGE_EXTERNAL | kShapes));
    }

    void index_and_analyze()
    {
        q("CREATE INDEX a" + std::to_string(layer_) + "_ix1 ON " + business() + " USING gist (" +
          std::string(kAdmin) + ".sdo_box(shape)); ANALYZE " + business());
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    /* The seeds as rows id = fid; every 11th row more with a NULL shape. */
    void load_external(const std::vector<Seed>& seeds)
    {
        ASSERT_NO_FATAL_FAILURE(make_external_layer(9));
        std::string values;
        for (size_t k = 0; k < seeds.size(); ++k) {
            const std::string id = std::to_string(seeds[k].shape->fid);
            values += (values.empty() ? "" : ", ") + std::string("(") + id + ", 'n" + id + "', " +
                      object_sql(seeds[k].object) + ")";
            if (values.size() > 200000 || k + 1 == seeds.size()) {
                q("INSERT INTO " + business() + " VALUES " + values);
                values.clear();
            }
        }
        q("INSERT INTO " + business() +
          " SELECT 100000 + i, 'none', NULL FROM "
          "generate_series(1, " +
          std::to_string(seeds.size() / 11) + ") i");
        ASSERT_NO_FATAL_FAILURE(index_and_analyze());
    }

    /* count polygons of 50 vertices (the last the first) as rows 1..count, centres in
     * [0, 1000)^2, radii 1 to 3, from a fixed seed, by a COPY of their text forms. */
    void copy_polygons(int count)
    {
        oratest::copy_sdo_polygons(look(), "COPY " + business() + " (id, name, shape) FROM STDIN",
                                   count, true);
    }

    struct Result {
        std::vector<int32_t> ids; /* in row order: the ID column, else the shape's fid */
        int end = 0;
    };

    /* A layer query of columns (ID, SHAPE) of the layer's table under where and by, with the
     * filter (none: null) and its window, as the server runs one: set up, described with the
     * table's registration, constrained, executed and read to its end. Executions after the
     * first (again > 0) run on the same set-up with the constraints set anew. */
    Result query(DB_STREAM* raw, const std::vector<std::string>& columns, VX_FILTER* filter,
                 const ENVELOPE& window)
    {
        Result out;
        const ENVELOPE none{2147483647, 2147483647, 0, 0};
        EXPECT_EQ(DB_stream_set_spatial_constraints(raw, filter != nullptr ? 1 : 0, filter,
                                                    filter != nullptr ? window : none, 0),
                  0)
            << raw->error.err_msg1;
        int32_t id = 0;
        zyltest::ShapePtr shape = zyltest::empty_shape();
        std::vector<void*> values;
        for (const std::string& column : columns)
            values.push_back(column == "ID" ? static_cast<void*>(&id) : shape.get());
        out.end = DB_stream_execute_query(raw, 0, 0, values.data());
        EXPECT_EQ(out.end, 0) << raw->error.err_msg1;
        if (out.end != 0)
            return out;
        const bool has_shape = std::find(columns.begin(), columns.end(), "SHAPE") != columns.end();
        const bool has_id = std::find(columns.begin(), columns.end(), "ID") != columns.end();
        std::vector<int16_t> ind(columns.size());
        for (;;) {
            int32_t mask = 0, row = 0;
            out.end = DB_stream_fetch_row(raw, 0, values.data(), ind.data(), &mask, &row);
            if (out.end != 0)
                break;
            if (has_shape && has_id && ind[0] != 1) {
                EXPECT_EQ(id, row) << "the row id of its own row";
            }
            out.ids.push_back(has_id ? id : row);
            if (out.ids.size() > 200000)
                break;
        }
        EXPECT_EQ(out.end, VX_STREAM_FINISHED) << raw->error.err_msg1;
        return out;
    }

    /* A stream set up for columns of the layer's table under where and by (at the state of a
     * filter when one is given). */
    DB_STREAM* setup(const std::vector<std::string>& columns, const std::string& where = "",
                     const std::string& by = "", STATE_FILTER* at = nullptr)
    {
        DB_STREAM* raw = nullptr;
        EXPECT_EQ(init_stream(&raw, "window"), 0);
        streams_.emplace_back(raw);
        queries_.push_back(std::make_unique<oratest::Query>(
            columns, std::vector<std::string>{oratest::upper(table_)}, where, by));
        /* the registration of the table as the server hands it out, its row-id column ID */
        const std::string table = oratest::upper(table_);
        reg_ = user_registration(1, table.c_str(), 1 | 4, "ID");
        ctx()->callbacks.server_connection = &reg_;
        ctx()->callbacks.registration_find_by_name = [](void* server, const char*,
                                                        REGISTRATION* out) -> int32_t {
            *out = *static_cast<const REGISTRATION*>(server);
            return 0;
        };
        STATE_FILTER plain{};
        EXPECT_EQ(DB_stream_init_query_layer(raw, &queries_.back()->info,
                                             at != nullptr ? at : &plain, nullptr, nullptr),
                  0)
            << raw->error.err_msg1;
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        EXPECT_EQ(DB_stream_describe_sql(raw, &reg_, &n, &defs, nullptr), 0) << raw->error.err_msg1;
        EXPECT_EQ(n, static_cast<int16_t>(columns.size()));
        return raw;
    }

    /* The filter of a box on the layer's table and column. */
    oratest::Filter layer_filter(const ENVELOPE& w, int32_t method, int32_t truth = 1)
    {
        oratest::Filter f = oratest::box_filter(w, method, truth);
        std::snprintf(f.f.table, sizeof f.f.table, "%s", oratest::upper(table_).c_str());
        std::snprintf(f.f.column, sizeof f.f.column, "SHAPE");
        return f;
    }

    /* The text of the query statement the session keeps that names the window (empty when
     * none does). */
    std::string window_statement()
    {
        for (const auto& [key, kept] : db_ctx_session(ctx())->kept) {
            const std::string text = key.substr(0, key.find('\0'));
            if (text.find(".sdo_box(") != std::string::npos &&
                text.find("::box") != std::string::npos)
                return text;
        }
        return {};
    }

    std::vector<std::unique_ptr<oratest::Query>> queries_;
    REGISTRATION reg_{};
};

TEST_F(OraSdoExternalWindow, EveryMethodGivesTheRowsOfTheBruteForceTestOnce)
{
    const std::vector<Seed> seeds = generate(3000);
    ASSERT_NO_FATAL_FAILURE(load_external(seeds));
    size_t compared = 0;
    for (const ENVELOPE& w : kWindows) {
        if (w.minx == w.maxx)
            continue; /* a box of no area is no area filter: the rows' exact tests refuse it */
        for (int32_t method : oratest::kSearchMethods) {
            oratest::Filter f = layer_filter(w, method);
            const std::set<int32_t> want = expected(seeds, &f.f);
            DB_STREAM* s = setup({"ID", "SHAPE"});
            const Result r = query(s, {"ID", "SHAPE"}, &f.f, w);
            const std::set<int32_t> found(r.ids.begin(), r.ids.end());
            EXPECT_EQ(found.size(), r.ids.size()) << "a row twice";
            EXPECT_EQ(found, want) << "window " << w.minx << "," << w.miny << " method " << method;
            compared += want.size();
            EXPECT_EQ(DB_stream_close(s, 1, 0), 0);
        }
    }
    EXPECT_GT(compared, 3000u);
    /* the windows went into the statement the session prepared */
    EXPECT_NE(window_statement().find(std::string(kAdmin) + ".sdo_box("), std::string::npos);
}

TEST_F(OraSdoExternalWindow, TheCallersColumnsConditionAndOrderKeepTheirMeaningInAWindow)
{
    const std::vector<Seed> seeds = generate(2000);
    ASSERT_NO_FATAL_FAILURE(load_external(seeds));
    const ENVELOPE w = {240000, 360000, 590000, 620000};
    struct Case {
        std::vector<std::string> columns;
        std::string where;
        std::string by;
    } cases[] = {
        {{"ID", "SHAPE"}, "", ""},
        {{"SHAPE", "ID"}, "id % 2 = 0 OR id % 3 = 0", "ORDER BY ID DESC"},
        {{"ID", "SHAPE"}, "name LIKE 'n1%'", "ORDER BY ID"},
        {{"ID"}, "", "ORDER BY ID"},
        {{"SHAPE"}, "", ""},
    };
    for (int32_t method : {SM_ENVP, SM_AI, SM_PC}) {
        oratest::Filter f = layer_filter(w, method);
        for (const Case& c : cases) {
            std::vector<int32_t> want;
            for (int32_t fid : expected(seeds, &f.f)) {
                const std::string id = std::to_string(fid);
                if (c.where.rfind("id", 0) == 0 && fid % 2 != 0 && fid % 3 != 0)
                    continue; /* an OR in the caller's condition does not undo the window */
                if (c.where.rfind("name", 0) == 0 && id[0] != '1')
                    continue;
                want.push_back(fid);
            }
            if (c.by == "ORDER BY ID DESC")
                std::reverse(want.begin(), want.end());
            DB_STREAM* s = setup(c.columns, c.where, c.by);
            Result r = query(s, c.columns, &f.f, w);
            if (c.by.empty())
                std::sort(r.ids.begin(), r.ids.end());
            EXPECT_EQ(r.ids, want) << "method " << method << " where " << c.where << " " << c.by;
            EXPECT_EQ(DB_stream_close(s, 1, 0), 0);
        }
    }
}

TEST_F(OraSdoExternalWindow, EachExecutionTakesTheWindowOfItsOwnFilters)
{
    const std::vector<Seed> seeds = generate(1500);
    ASSERT_NO_FATAL_FAILURE(load_external(seeds));
    DB_STREAM* s = setup({"ID", "SHAPE"}, "", "ORDER BY ID");
    const ENVELOPE first = {240000, 360000, 410000, 480000};
    const ENVELOPE second = {499000, 499000, 650000, 701000};
    for (const ENVELOPE& w : {first, second, first}) {
        oratest::Filter f = layer_filter(w, SM_AI);
        const std::set<int32_t> want = expected(seeds, &f.f);
        const Result r = query(s, {"ID", "SHAPE"}, &f.f, w);
        EXPECT_EQ(std::set<int32_t>(r.ids.begin(), r.ids.end()), want) << w.minx;
        EXPECT_TRUE(std::is_sorted(r.ids.begin(), r.ids.end()));
    }
    /* without filters every row again, the NULL shapes too */
    const Result all = query(s, {"ID", "SHAPE"}, nullptr, ENVELOPE{});
    EXPECT_EQ(all.ids.size(), seeds.size() + seeds.size() / 11);
    /* a window that must not pass bounds nothing: the other filter's window alone is used, and
     * the rows inside the refused box are left out by the exact test */
    oratest::Filter in = layer_filter(second, SM_AI);
    oratest::Filter out = layer_filter(ENVELOPE{550000, 550000, 600000, 600000}, SM_AI, 0);
    VX_FILTER both[2] = {out.f, in.f};
    ENVELOPE envelope{};
    int32_t empty = 0;
    ASSERT_EQ(VXS_analyze_filters(2, both, 1000, &empty, &envelope), 0);
    ASSERT_EQ(DB_stream_set_spatial_constraints(s, 2, both, envelope, 0), 0);
    int32_t id = 0;
    zyltest::ShapePtr shape = zyltest::empty_shape();
    void* values[2] = {&id, shape.get()};
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, values), 0) << s->error.err_msg1;
    std::set<int32_t> found;
    int16_t ind[2] = {};
    int32_t masks[2] = {}, row = 0;
    int rc;
    while ((rc = DB_stream_fetch_row(s, 0, values, ind, masks, &row)) == 0)
        found.insert(id);
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    std::set<int32_t> want;
    for (int32_t fid : expected(seeds, &in.f))
        if (oratest::brute_passes(seeds[fid - 1].shape.get(), &out.f))
            want.insert(fid);
    EXPECT_LT(want.size(), expected(seeds, &in.f).size()) << "the windows overlap";
    EXPECT_EQ(found, want);

    /* the caller's own SQL on the same stream afterwards takes no window */
    ASSERT_EQ(
        DB_stream_set_spatial_constraints(s, 0, nullptr, ENVELOPE{2147483647, 2147483647, 0, 0}, 0),
        0);
    ASSERT_EQ(DB_stream_prepare_sql(
                  s, ("SELECT id FROM " + business() + " WHERE id <= 100 ORDER BY id").c_str()),
              0)
        << s->error.err_msg1;
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &n, &defs, nullptr), 0) << s->error.err_msg1;
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, values), 0) << s->error.err_msg1;
    std::vector<int32_t> ids;
    while ((rc = DB_stream_fetch_row(s, 0, values, ind, nullptr, &row)) == 0)
        ids.push_back(id);
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    EXPECT_EQ(ids.size(), 100u);
}

TEST_F(OraSdoExternalWindow, AOnePercentWindowOfTheLibrarysStatementScansTheGistIndex)
{
    ASSERT_NO_FATAL_FAILURE(make_external_layer(9));
    ASSERT_NO_FATAL_FAILURE(copy_polygons(100000));
    ASSERT_NO_FATAL_FAILURE(index_and_analyze());

    const ENVELOPE w = {400000, 400000, 500000, 500000}; /* 1 % of the layer */
    oratest::Filter f = layer_filter(w, SM_AI);
    DB_STREAM* s = setup({"ID", "SHAPE"});
    const Result r = query(s, {"ID", "SHAPE"}, &f.f, w);
    EXPECT_GT(r.ids.size(), 700u);
    EXPECT_LT(r.ids.size(), 1400u);

    /* the statement the library prepared, planned with the window it bound */
    std::string text = window_statement();
    ASSERT_FALSE(text.empty());
    const size_t cast = text.find("::box");
    size_t dollar = text.rfind('$', cast);
    ASSERT_NE(dollar, std::string::npos) << text;
    text.replace(dollar, cast - dollar, "'" + std::string(s->object_window) + "'");
    std::string plan;
    q("BEGIN");
    for (const std::string& l : oratest::rows(look(), "EXPLAIN " + text))
        plan += l + "\n";
    q("ROLLBACK");
    EXPECT_TRUE(plan.find("Index Scan using a9_ix1") != std::string::npos ||
                plan.find("Bitmap Index Scan on a9_ix1") != std::string::npos)
        << text << "\n"
        << plan;

    /* the rows are those of the brute-force test of the shapes the window's boxes touch */
    DB_STREAM* near = setup({"ID", "SHAPE"},
                            std::string(kAdmin) + ".sdo_box(shape) && box '(399,399),(501,501)'");
    std::set<int32_t> want;
    {
        EXPECT_EQ(DB_stream_set_spatial_constraints(near, 0, nullptr,
                                                    ENVELOPE{2147483647, 2147483647, 0, 0}, 0),
                  0);
        int32_t id = 0;
        zyltest::ShapePtr shape = zyltest::empty_shape();
        void* values[2] = {&id, shape.get()};
        ASSERT_EQ(DB_stream_execute_query(near, 0, 0, values), 0) << near->error.err_msg1;
        int16_t ind[2] = {};
        int32_t row = 0;
        while (DB_stream_fetch_row(near, 0, values, ind, nullptr, &row) == 0) {
            ASSERT_EQ(QmsNvelop(shape.get()), 0);
            if (oratest::brute_passes(shape.get(), &f.f))
                want.insert(id);
        }
    }
    EXPECT_EQ(std::set<int32_t>(r.ids.begin(), r.ids.end()), want);
}

TEST_F(OraSdoExternalWindow, TheSqlKindsSearchStatementScansTheGistIndexForAOnePercentWindow)
{
    /* the same polygons as the features of an SQL-kind layer, their stored envelopes their
     * boxes */
    ASSERT_NO_FATAL_FAILURE(make_external_layer(9));
    ASSERT_NO_FATAL_FAILURE(copy_polygons(100000));
    const std::string polygons = business();
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(7, kShapes));
    q("INSERT INTO " + feature_table() +
      " SELECT id, 50, 8, (b[1])[0], (b[1])[1], (b[0])[0], (b[0])[1], NULL, NULL, NULL, NULL, 0, "
      "0, shape FROM (SELECT id, shape, " +
      std::string(kAdmin) + ".sdo_box(shape) AS b FROM " + polygons + ") p; INSERT INTO " +
      business() + " SELECT id, id, 'p' || id FROM " + polygons + "; ANALYZE " + feature_table() +
      "; ANALYZE " + business());
    ASSERT_EQ(db_commit(ctx()), 0);

    const ENVELOPE w = {400000, 400000, 500000, 500000};
    oratest::Filter f = oratest::box_filter(w, SM_AI);
    DB_STREAM* s = search_stream(3, w, &f.f);
    ASSERT_EQ(db_stream_init_search(s), 0) << s->error.err_msg1;
    std::string text = s->grid_search->text;
    double window[4] = {};
    ASSERT_EQ(db_object_search_window(s, window), 0);
    for (int k = 4; k >= 1; --k) {
        const std::string p = "$" + std::to_string(k);
        const size_t at = text.find(p);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, p.size(), std::to_string(window[k - 1]));
    }
    oratest::reset_search(s);
    std::string plan;
    for (const std::string& l : oratest::rows(look(), "EXPLAIN " + text))
        plan += l + "\n";
    EXPECT_TRUE(plan.find("Index Scan using a7_sdo_ix") != std::string::npos ||
                plan.find("Bitmap Index Scan on a7_sdo_ix") != std::string::npos)
        << text << "\n"
        << plan;
}

/* A layer query at a state, with and without a window, as the server runs one: the rows that
 * the state shows (the shared model's, on a random history of a small state tree), each with
 * the object of its own version (every adds version holds a spare seed's object). */
TEST_F(OraSdoExternalWindow, AQueryAtAStateGivesTheRowsTheStateShowsWithTheirVersionsObjects)
{
    constexpr int32_t kRows = 300; /* business rows; as many spare objects for the versions */
    const std::vector<Seed> seeds = generate(2 * kRows);
    ASSERT_NO_FATAL_FAILURE(make_external_layer(9));
    const std::string spare = user_ + ".spare9", adds = user_ + ".a1";
    std::string values, spares;
    for (const Seed& s : seeds) {
        const std::string id = std::to_string(s.shape->fid);
        std::string& list = s.shape->fid <= kRows ? values : spares;
        list +=
            (list.empty() ? "(" : ", (") + id + ", 'n" + id + "', " + object_sql(s.object) + ")";
    }
    q("INSERT INTO " + business() + " VALUES " + values + "; CREATE TABLE " + spare +
      " (fid integer, name varchar(20), shape " + kAdmin + ".sdo_geometry); INSERT INTO " + spare +
      " VALUES " + spares);
    ASSERT_NO_FATAL_FAILURE(index_and_analyze());
    /* each adds version is numbered in its name and takes that spare seed's object */
    oratest::MvHistory h;
    ASSERT_NO_FATAL_FAILURE(oratest::write_mv_history(look(), user_, 1, "name", "varchar(20)",
                                                      kRows, 40, 20261231, kRows + 1, &h));
    q("ALTER TABLE " + adds + " ADD shape " + kAdmin + ".sdo_geometry; UPDATE " + adds +
      " a SET shape = s.shape FROM " + spare + " s WHERE s.fid = a.name::integer");
    const ENVELOPE w = {240000, 360000, 590000, 620000};
    oratest::Filter f = layer_filter(w, SM_ENVP);
    const std::set<int32_t> in_window = expected(seeds, &f.f);
    for (const auto& [state, parent] : oratest::mv_tree()) {
        std::set<int32_t> shown, shown_in_window, objects;
        for (const auto& [id, seed] : h.shown(state, [](int32_t base) { return base; })) {
            shown.insert(id);
            objects.insert(seed);
            if (in_window.count(seed) != 0)
                shown_in_window.insert(id);
        }
        oratest::StateRead at(state, 1, oratest::upper(user_) + "." + oratest::upper(table_),
                              {"ID", "NAME", "SHAPE"});
        for (bool window : {false, true}) {
            DB_STREAM* s = setup({"ID", "SHAPE"}, "", "", at.filter());
            const Result r = query(s, {"ID", "SHAPE"}, window ? &f.f : nullptr, w);
            const std::set<int32_t> found(r.ids.begin(), r.ids.end());
            EXPECT_EQ(found.size(), r.ids.size()) << "a row twice";
            EXPECT_EQ(found, window ? shown_in_window : shown)
                << "state " << state << " window " << window;
            ASSERT_EQ(db_commit(ctx()), 0);
        }
        /* the extent and the statistics at the state: of the objects of the rows it shows */
        const VX_ENVELOPE e = oratest::extent_at(ctx(), cached(layer_), at.filter());
        expect_extent(e, seeds_extent(seeds, objects), state);
        VX_LAYER_STATS stats{};
        ASSERT_EQ(
            DB_layer_get_stats_by_logfile(ctx(), layer_, nullptr, at.filter(), nullptr, &stats), 0)
            << ctx()->error.err_msg1;
        EXPECT_EQ(stats.TotalFeatures, static_cast<int32_t>(shown.size())) << "state " << state;
        EXPECT_EQ(stats.minFid, *shown.begin()) << "the row ids are the external kind's fids";
        EXPECT_EQ(stats.maxFid, *shown.rbegin());
    }
}

TEST_F(OraSdoExternalWindow, APointOrLineFilterWindowsByItsEnvelope)
{
    /* filters that are no areas: their envelopes are the window (a point's of no area), and
     * every row the brute-force test passes comes through it */
    const std::vector<Seed> seeds = generate(3000);
    ASSERT_NO_FATAL_FAILURE(load_external(seeds));
    struct Case {
        int16_t entity;
        std::vector<POINT> points;
    } cases[] = {
        {QM_ENTITY_POINT, {{500450, 500450}}},
        {QM_ENTITY_POINT, {{seeds[6].shape->envelope.minx, seeds[6].shape->envelope.miny}}},
        {QM_ENTITY_LINE, {{240000, 360000}, {410000, 480000}, {410000, 700000}}},
        {QM_ENTITY_LINE, {{0, 500000}, {1000000, 500100}}},
    };
    size_t compared = 0;
    for (const Case& c : cases) {
        zyltest::ShapePtr shape = zyltest::make_shape(c.entity, c.points);
        ASSERT_EQ(QmsNvelop(shape.get()), 0);
        for (int32_t method : {SM_ENVP, SM_AI, SM_CP, SM_LCROSS, SM_COMMON}) {
            VX_FILTER f{};
            f.filter_type = VX_SHAPE_FILTER;
            f.filter.shape = shape.get();
            f.method = method;
            f.truth = 1;
            std::snprintf(f.table, sizeof f.table, "%s", oratest::upper(table_).c_str());
            std::snprintf(f.column, sizeof f.column, "SHAPE");
            ENVELOPE window{};
            int32_t empty = 0;
            ASSERT_EQ(VXS_analyze_filters(1, &f, 1000, &empty, &window), 0);
            const std::set<int32_t> want = expected(seeds, &f);
            DB_STREAM* s = setup({"ID", "SHAPE"});
            const Result r = query(s, {"ID", "SHAPE"}, &f, window);
            EXPECT_EQ(std::set<int32_t>(r.ids.begin(), r.ids.end()), want)
                << "entity " << c.entity << " method " << method;
            EXPECT_EQ(r.ids.size(), want.size());
            compared += want.size();
            EXPECT_EQ(DB_stream_close(s, 1, 0), 0);
        }
    }
    EXPECT_GT(compared, 20u);
}

} // namespace
