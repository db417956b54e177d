/*
 * tests/db/oracle/dbsrch_io_pg_test.cpp
 *    The grid search of the second library against a layer's real tables: features written
 *    through the library's buffered inserts (the first library's search seed: positions from
 *    -500,000 to 500,000 system units, small shapes on level 1, larger ones crossing into levels
 *    2 and 3), on layers of one to three grid levels, both binary kinds.
 *
 *    Every filter method and query kind (3 to 7) gives exactly the features a brute-force test
 *    of every feature's shape gives, none twice; the attribute columns of kinds 4 and 7 come with
 * their own feature, and a logging search logs its rows' ids (not its features' fids) into a
 * logfile of row ids; a search is read past many FETCHes, a failure in a later FETCH ends it with
 * the DBMS error recorded and the statement in the second message, and two searches on one
 *    connection read by turns each deliver every feature once.
 *
 *    At a state: the layer's table versioned by hand (adds and deletes tables of the shared
 *    model, a random history of a small state tree, fixed seed, each adds version holding a
 *    feature of its own), a plain query and a search through the interface give, at every
 *    state, exactly the features of the rows the model shows there, none twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "common/spatial_test.h"
#include "db/common/dbpq.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbinsert.h"
#include "db/oracle/dbspat_io.h"
#include "db/oracle/dbsrch_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_feature_fixture.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/db/oracle/ora_mv_history.h"
#include "tests/db/oracle/ora_search_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kAdmin = "zyl_srch_io";
constexpr uint32_t kShapes = VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA;

/* Shape id of the first library's search seed: mostly small, some spanning level 2 and level
 * 3 cells; points (size 0, or every shape of a point layer), lines and squares. */
std::vector<zyltest::ShapePtr> generate(int32_t count, bool points_only)
{
    std::mt19937 rng(23);
    std::uniform_int_distribution<int32_t> at(-500000, 500000);
    std::vector<zyltest::ShapePtr> out;
    for (int32_t id = 1; id <= count; ++id) {
        const int32_t size = id % 50 == 0 ? 150000 : id % 7 == 0 ? 12000 : id % 3 == 0 ? 0 : 900;
        const int32_t x = at(rng), y = at(rng);
        zyltest::ShapePtr s =
            points_only || size == 0 ? zyltest::make_shape(QM_ENTITY_POINT, {{x, y}})
            : id % 5 == 1
                ? zyltest::make_shape(QM_ENTITY_LINE, {{x, y}, {x + size, y + size / 3}})
                : zyltest::make_shape(
                      QM_ENTITY_AREA,
                      {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}});
        EXPECT_EQ(QmsNvelop(s.get()), 0);
        EXPECT_EQ(VXS_feature_compress(s.get(), 0), 0);
        out.push_back(std::move(s));
    }
    return out;
}

/* A query's columns, table, where and by clause, owning its texts. */
struct Query {
    std::vector<std::string> column_names;
    std::string table;
    std::string where;
    std::string by;
    std::vector<char*> columns;
    char* tables[1] = {table.data()};
    VX_SQL_CONSTRUCT construct{};
    VX_QUERYINFO info{};

    Query(std::string t, std::vector<std::string> c, std::string w = "", std::string b = "")
        : column_names(std::move(c)), table(std::move(t)), where(std::move(w)), by(std::move(b))
    {
        tables[0] = table.data();
        for (std::string& n : column_names)
            columns.push_back(n.data());
        construct.num_tables = 1;
        construct.tables = tables;
        construct.where = where.data();
        std::memcpy(info.tag, "QuE", 4);
        info.num_columns = static_cast<int32_t>(columns.size());
        info.columns = columns.data();
        info.construct = &construct;
        info.by_clause = by.data();
    }
    Query(const Query&) = delete;
};

class OraGridSearch : public oratest::LayerTablesTest {
  protected:
    OraGridSearch() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        LayerTablesTest::SetUp();
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = kAdmin;
        cb.layers = 40;
        cb.server_connection = &next_fid_;
        cb.layer_get_fid_range = oratest::counter_fid;
        ctx_ = oratest::open_user(cb);
        ASSERT_NE(ctx_, nullptr);
    }

    void TearDown() override
    {
        oratest::end_searches(&streams_, ctx());
        LayerTablesTest::TearDown();
    }

    /* A new layer of storage kind and entity flags on a new table of the user's, grid sizes in
     * coordinate units (1000 system units each), its shapes written with business ids 1 to
     * n; the decoded shapes of its feature table kept for the brute force. */
    void make_layer(uint32_t kind, uint32_t entities, const double grid[3],
                    const std::vector<zyltest::ShapePtr>& shapes)
    {
        for (auto& s : streams_)
            oratest::reset_search(s.get());
        streams_.clear();
        /* the searches' reads end with the connection's transaction */
        ASSERT_EQ(db_commit(ctx()), 0);
        /* a layer id of its own each time, so that no cached record of another stands for it */
        ++layer_;
        f_ = user_ + ".f" + std::to_string(layer_);
        s_ = user_ + ".s" + std::to_string(layer_);
        /* and a table of its own, so that no cached name of another stands for it */
        roads_ = "roads" + std::to_string(layer_);
        ROADS_ = oratest::upper(roads_);
        q("DELETE FROM " + std::string(kAdmin) + ".layers");
        business_table(roads_);
        layer_row(layer_, roads_, kind | entities);
        q("UPDATE " + std::string(kAdmin) + ".layers SET gsize1 = " + std::to_string(grid[0]) +
          ", gsize2 = " + std::to_string(grid[1]) + ", gsize3 = " + std::to_string(grid[2]) +
          ", minx = -500, miny = -500, maxx = 700, maxy = 700");
        ASSERT_EQ(DB_layer_create_tables(ctx(), layer_, ROADS_.c_str(), kind | entities, 0, 0,
                                         "DEFAULTS"),
                  0)
            << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
        insert_all(shapes);
        read_features();
    }

    void insert_all(const std::vector<zyltest::ShapePtr>& shapes)
    {
        zyltest::Stream s =
            oratest::id_shape_writer(ctx(), user_, "loader", user_ + "." + roads_, 100);
        ASSERT_TRUE(s);
        DB_STREAM* raw = s.get();
        for (size_t i = 0; i < shapes.size(); ++i) {
            int32_t id = static_cast<int32_t>(i) + 1;
            int16_t ind[2] = {2, 2};
            void* values[2] = {&id, shapes[i].get()};
            ASSERT_EQ(DB_stream_execute_insert_table(raw, ind, values, 1, 0), 0)
                << DB_stream_get_error(raw)->err_msg1;
        }
        ASSERT_EQ(DB_stream_flush_buffered_inserts(raw), 0) << DB_stream_get_error(raw)->err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
        q("ANALYZE " + f_ + "; ANALYZE " + s_ + "; ANALYZE " + user_ + "." + roads_);
    }

    /* Every feature of the layer decoded, and the business id of each fid. */
    void read_features()
    {
        all_.clear();
        id_of_.clear();
        PgResult r(PQexecParams(look(),
                                ("SELECT f.fid, f.numofpts, f.entity, f.points, r.id FROM " +
                                 f_ + " f JOIN " + user_ + "." + roads_ + " r ON r.shape = f.fid")
                                    .c_str(),
                                0, nullptr, nullptr, nullptr, nullptr, 1));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(look());
        auto be32 = [](const char* p) {
            const auto* b = reinterpret_cast<const unsigned char*>(p);
            return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 |
                                        static_cast<uint32_t>(b[1]) << 16 |
                                        static_cast<uint32_t>(b[2]) << 8 | b[3]);
        };
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            zyltest::ShapePtr s = zyltest::empty_shape();
            const int32_t length = PQgetlength(r.get(), i, 3);
            ASSERT_EQ(VXS_comp_feature_alloc_by_size(s.get(), 0, length), 0);
            std::memcpy(s->data, PQgetvalue(r.get(), i, 3), static_cast<size_t>(length));
            s->fid = be32(PQgetvalue(r.get(), i, 0));
            s->numofpts = be32(PQgetvalue(r.get(), i, 1));
            const auto* e = reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), i, 2));
            s->entity = static_cast<int16_t>(e[0] << 8 | e[1]);
            ASSERT_EQ(VXS_feature_uncompress(0, s.get()), 0) << s->fid;
            ASSERT_EQ(QmsNvelop(s.get()), 0);
            id_of_[s->fid] = be32(PQgetvalue(r.get(), i, 4));
            all_.push_back(std::move(s));
        }
    }

    /* A stream of the user's set up as the query set-up leaves it for a search of kind on
     * the layer: window w and the filter; kinds 4 and 7 select id of roads under where. */
    DB_STREAM* search_stream(int32_t kind, const ENVELOPE& w, VX_FILTER* filter,
                             const std::string& where = "", int32_t array_size = 100)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = array_size;
        spec.attribute_bytes = 50000;
        DB_STREAM* raw = nullptr;
        stream_user_ = oratest::upper(user_);
        EXPECT_EQ(DB_stream_init(&raw, ctx(), stream_user_.c_str(), "search", spec), 0);
        streams_.emplace_back(raw);
        oratest::set_search(raw, cached(layer_), kind, w, filter,
                            own_.emplace_back(zyltest::empty_shape()).get());
        if (kind == 4 || kind == 7)
            oratest::select_ids(raw, "from " + user_ + "." + roads_ + " ", where);
        return raw;
    }

    /* A stream of the user's as the server opens one for a query that hands out shapes. */
    zyltest::Stream query_stream()
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = 1000000;
        DB_STREAM* raw = nullptr;
        stream_user_ = oratest::upper(user_);
        EXPECT_EQ(DB_stream_init(&raw, ctx(), stream_user_.c_str(), "query", spec), 0);
        return zyltest::Stream(raw);
    }

    /* One delivered row: its fid, and the business id of kinds 4 and 7. */
    struct Row {
        int32_t fid;
        int32_t id;
    };

    /* The rows of the search on s: each list tested, each accepted candidate delivered (with
     * its attribute row in kinds 4 and 7). The code that ended it in *end. */
    std::vector<Row> run(DB_STREAM* s, int* end, size_t stop_after = SIZE_MAX)
    {
        std::vector<Row> rows;
        const bool attributes = s->query_kind == 4 || s->query_kind == 7;
        *end = oratest::run_search(
            s, attributes,
            [&](const oratest::SearchRow& r) {
                if (attributes) {
                    EXPECT_EQ(r.ind, 2);
                }
                EXPECT_EQ(s->feature->fid, s->grid_search->current_fid);
                EXPECT_NE(r.mask, -7) << "the filter's result is handed over";
                rows.push_back(Row{s->feature->fid, r.id});
            },
            stop_after);
        return rows;
    }

    std::set<int32_t> expected(VX_FILTER* filter, bool even_ids = false)
    {
        std::set<int32_t> out;
        for (const auto& shape : all_)
            if (oratest::brute_passes(shape.get(), filter) &&
                (!even_ids || id_of_[shape->fid] % 2 == 0))
                out.insert(shape->fid);
        return out;
    }

    int32_t next_fid_ = 1;
    int32_t layer_ = 6;
    std::string f_, s_;         /* the layer's feature and grid tables */
    std::string roads_, ROADS_; /* its business table, as written and as the catalogue keeps it */
    std::vector<zyltest::ShapePtr> all_;
    std::map<int32_t, int32_t> id_of_;
    std::vector<zyltest::Stream> streams_;
    std::vector<zyltest::ShapePtr> own_;
};

/* The layers, grid and window of the searches through the interface: both binary kinds (the
 * second layer's fids are not its row ids: they run on from the first's) and a point layer. */
struct InterfaceLayer {
    uint32_t storage;
    uint32_t entities;
};
constexpr InterfaceLayer kInterfaceLayers[] = {{VX_EFLAG_STORAGE_BINARY, kShapes},
                                               {VX_EFLAG_STORAGE_LOB, kShapes},
                                               {VX_EFLAG_STORAGE_BINARY, VX_EFLAG_POINT}};
constexpr double kInterfaceGrid[3] = {2, 20, 200};
constexpr ENVELOPE kInterfaceWindow = {-260000, -140000, 90000, 120000};

const ENVELOPE kWindows[] = {
    {-1000, -1000, 1000, 1000},           {10000, 20000, 90000, 60000},
    {-500000, -500000, 700000, 700000},   {123456, -300000, 123456, -300000},
    {-600000, -600000, -590000, -590000}, {0, 0, 250000, 10},
    {-260000, -140000, -90000, -20000},
};

TEST_F(OraGridSearch, EveryMethodAndKindGivesTheFeaturesOfTheBruteForceTestOnce)
{
    const std::vector<zyltest::ShapePtr> shapes = generate(3000, false);
    const double grids[][3] = {{20, 0, 0}, {2, 20, 0}, {2, 20, 200}};
    size_t compared = 0;
    for (uint32_t storage : {uint32_t{VX_EFLAG_STORAGE_BINARY}, uint32_t{VX_EFLAG_STORAGE_LOB}}) {
        for (const auto& grid : grids) {
            if (storage == VX_EFLAG_STORAGE_LOB && grid[1] == 0)
                continue; /* the LOB kind on the three-level and two-level layers */
            ASSERT_NO_FATAL_FAILURE(make_layer(storage, kShapes, grid, shapes));
            for (const ENVELOPE& w : kWindows) {
                for (int32_t method : oratest::kSearchMethods) {
                    oratest::Filter f = oratest::box_filter(w, method);
                    const std::set<int32_t> want = expected(&f.f);
                    /* kind 5: every index row, the features read by fid afterwards */
                    for (int32_t kind : {3, 4, 5}) {
                        DB_STREAM* s = search_stream(kind, w, &f.f);
                        int end = 0;
                        const std::vector<Row> rows = run(s, &end);
                        EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
                        std::set<int32_t> found;
                        for (const Row& r : rows) {
                            EXPECT_TRUE(found.insert(r.fid).second) << "twice: " << r.fid;
                            if (kind == 4) {
                                EXPECT_EQ(r.id, id_of_[r.fid]) << r.fid;
                            }
                        }
                        EXPECT_EQ(found, want)
                            << "storage " << storage << " grid " << grid[0] << "/" << grid[1] << "/"
                            << grid[2] << " window " << w.minx << "," << w.miny << " method "
                            << method << " kind " << kind;
                        compared += want.size();
                        oratest::reset_search(s);
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 3000u * 5);
}

TEST_F(OraGridSearch, APointLayerIsAnsweredFromItsIndexRows)
{
    const std::vector<zyltest::ShapePtr> shapes = generate(3000, true);
    const double grid[3] = {2, 20, 200};
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY, VX_EFLAG_POINT, grid, shapes));
    for (const ENVELOPE& w : kWindows) {
        for (int32_t method : {SM_ENVP, SM_AI, SM_PC, SM_CP}) {
            oratest::Filter f = oratest::box_filter(w, method);
            for (int32_t kind : {6, 7}) {
                const bool even = kind == 7;
                DB_STREAM* s = search_stream(kind, w, &f.f, even ? "id % 2 = 0" : "");
                int end = 0;
                const std::vector<Row> rows = run(s, &end);
                EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
                std::set<int32_t> found;
                for (const Row& r : rows) {
                    EXPECT_TRUE(found.insert(r.fid).second) << "twice: " << r.fid;
                    if (kind == 7) {
                        EXPECT_EQ(r.id, id_of_[r.fid]);
                    }
                }
                EXPECT_EQ(found, expected(&f.f, even)) << "window " << w.minx << "," << w.miny
                                                       << " method " << method << " kind " << kind;
                /* the delivered shape is the index row's point */
                if (!rows.empty()) {
                    EXPECT_EQ(s->feature->numofpts, 1);
                    EXPECT_EQ(s->feature->entity, QM_ENTITY_POINT);
                }
                oratest::reset_search(s);
            }
        }
    }
}

TEST_F(OraGridSearch, TheWhereClauseOfKindFourKeepsItsRowsOnly)
{
    const std::vector<zyltest::ShapePtr> shapes = generate(1500, false);
    const double grid[3] = {2, 20, 200};
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY, kShapes, grid, shapes));
    const ENVELOPE w = {-500000, -500000, 700000, 700000};
    oratest::Filter f = oratest::box_filter(w, SM_ENVP);
    /* an OR in the caller's condition cannot undo the join */
    DB_STREAM* s = search_stream(4, w, &f.f, "id % 2 = 0 OR id < 0");
    int end = 0;
    std::set<int32_t> found;
    for (const Row& r : run(s, &end)) {
        EXPECT_TRUE(found.insert(r.fid).second);
        EXPECT_EQ(r.id % 2, 0);
    }
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    EXPECT_EQ(found, expected(&f.f, true));
}

TEST_F(OraGridSearch, ASearchReadPastManyFetchesAndAFailureInALaterOne)
{
    const std::vector<zyltest::ShapePtr> shapes = generate(30000, true);
    const double grid[3] = {2, 20, 200};
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY, VX_EFLAG_POINT, grid, shapes));
    const ENVELOPE w = {-500000, -500000, 700000, 700000};
    oratest::Filter f = oratest::box_filter(w, SM_ENVP);
    DB_STREAM* s = search_stream(7, w, &f.f);
    int end = 0;
    const std::vector<Row> rows = run(s, &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    ASSERT_EQ(rows.size(), 30000u); /* the first batch, then FETCHes of up to 10,000 rows */
    std::set<int32_t> ids;
    for (const Row& r : rows)
        ids.insert(r.id);
    EXPECT_EQ(ids.size(), 30000u);
    oratest::reset_search(s);
    /* the block its cursor opened ends with the search: the session holds no locks of the
       layer's tables against another connection's definitions */
    pq_settle(ctx()->session.get());
    EXPECT_EQ(q("SELECT state FROM pg_stat_activity WHERE pid = " +
                std::to_string(PQbackendPID(ctx()->session->conn))),
              "idle");

    /* the row at position 25,000 fails (its condition reads the index row too, so it is
     * evaluated at the join, row by row): the rows before it come, then the DBMS error */
    const int32_t failing = rows[25000].id;
    DB_STREAM* t = search_stream(7, w, &f.f,
                                 "1 / (id - " + std::to_string(failing) + " + S_.sp_fid - " +
                                     user_ + "." + roads_ + ".shape) <> 7");
    const std::vector<Row> before = run(t, &end);
    EXPECT_EQ(end, VX_DBMS_ERROR);
    /* each level runs on its own: the failure came past a FETCH of 10,000 rows of its level,
     * and every row before it is the unfailed search's, in its order */
    EXPECT_GT(before.size(), 10100u);
    EXPECT_LT(before.size(), 25000u);
    for (size_t i = 0; i < before.size() && i < rows.size(); ++i)
        ASSERT_EQ(before[i].id, rows[i].id) << i;
    EXPECT_NE(std::strstr(DB_stream_get_error(t)->err_msg1, "division by zero"), nullptr)
        << DB_stream_get_error(t)->err_msg1;
    EXPECT_NE(std::strstr(DB_stream_get_error(t)->err_msg2, "SQL Expression"), nullptr);
    oratest::reset_search(t);
    /* the connection goes on */
    DB_STREAM* u = search_stream(6, ENVELOPE{-1000, -1000, 1000, 1000}, &f.f);
    run(u, &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED) << DB_stream_get_error(u)->err_msg1;
}

TEST_F(OraGridSearch, TwoSearchesOfOneConnectionReadByTurnsEachGiveEveryFeatureOnce)
{
    const std::vector<zyltest::ShapePtr> shapes = generate(20000, false);
    const double grid[3] = {2, 20, 200};
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_LOB, kShapes, grid, shapes));
    const ENVELOPE w = {-500000, -500000, 700000, 700000};
    oratest::Filter f = oratest::box_filter(w, SM_ENVP);
    DB_STREAM* both[2] = {search_stream(3, w, &f.f, "", 250), search_stream(4, w, &f.f)};
    std::set<int32_t> found[2];
    bool done[2] = {false, false};
    for (DB_STREAM* s : both)
        ASSERT_EQ(db_stream_init_search(s), 0) << DB_stream_get_error(s)->err_msg1;
    for (int turn = 0; !done[0] || !done[1]; ++turn) {
        const int k = turn % 2;
        DB_STREAM* s = both[k];
        /* turns of different lengths, so that each stops inside a FETCH of its own */
        for (int list = 0; list < (k == 0 ? 7 : 3001) && !done[k]; ++list) {
            int rc = db_get_spix_fidlist(s);
            if (rc == VX_STREAM_FINISHED) {
                done[k] = true;
                break;
            }
            ASSERT_EQ(rc, 0) << DB_stream_get_error(s)->err_msg1;
            ASSERT_EQ(db_search_test_features(s, nullptr), VX_STREAM_FINISHED);
            if (k == 1 && s->search_hits > 0) {
                int32_t id = 0;
                int16_t ind = 0;
                void* values[1] = {&id};
                ASSERT_EQ(db_fetch_search_attr_row(s, values, &ind), 0);
            }
            while (db_search_next_row(s, nullptr) == 0)
                EXPECT_TRUE(found[k].insert(s->feature->fid).second);
        }
    }
    EXPECT_EQ(found[0], expected(&f.f));
    EXPECT_EQ(found[1], found[0]);
    EXPECT_EQ(found[0].size(), 20000u);
}

TEST_F(OraGridSearch, ASearchOnTheQuerySetUpsStatementGivesItsRows)
{
    const std::vector<zyltest::ShapePtr> shapes = generate(1500, false);
    const double grid[3] = {2, 20, 200};
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_LOB, kShapes, grid, shapes));
    const ENVELOPE w = {-260000, -140000, 90000, 120000};
    struct Case {
        std::vector<std::string> columns;
        const char* where;
        const char* by;
        int32_t kind;
        bool even;
    } cases[] = {
        {{"ID"}, "id % 2 = 0", "ORDER BY id", 4, true},
        /* the shape with another column: the search statement carries it, no fid list */
        {{"ID", "SHAPE"}, "", "", 4, false},
        {{"SHAPE", "ID"}, "", "ORDER BY id", 4, false},
        {{"SHAPE"}, "", "ORDER BY shape", 3, false},
    };
    for (int32_t method : {SM_ENVP, SM_AI, SM_PC}) {
        oratest::Filter f = oratest::box_filter(w, method);
        std::snprintf(f.f.table, sizeof f.f.table, "%s", ROADS_.c_str());
        std::snprintf(f.f.column, sizeof f.f.column, "SHAPE");
        for (const Case& c : cases) {
            zyltest::Stream stream;
            ASSERT_EQ(open_stream("query", &stream), 0);
            DB_STREAM* s = stream.get();
            Query query(ROADS_, c.columns, c.where, c.by);
            STATE_FILTER state{};
            ASSERT_EQ(DB_stream_init_query_layer(s, &query.info, &state, nullptr, nullptr), 0)
                << s->error.err_msg1;
            /* in the server's order: described, then the constraints of the search */
            int16_t n = 0;
            VX_COLUMN_DEF* defs = nullptr;
            ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &n, &defs, nullptr), 0);
            ASSERT_EQ(n, static_cast<int16_t>(c.columns.size()));
            ASSERT_EQ(DB_stream_set_spatial_constraints(s, 1, &f.f, w, 0), 0) << s->error.err_msg1;
            EXPECT_EQ(s->query_kind, c.kind);
            FEATURE_STRUCT* caller = own_.emplace_back(zyltest::empty_shape()).get();
            s->feature = caller;
            int end = 0;
            const std::vector<Row> rows = run(s, &end);
            EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1 << " "
                                               << s->grid_search->text;
            std::set<int32_t> found;
            for (const Row& r : rows) {
                EXPECT_TRUE(found.insert(r.fid).second);
                if (c.kind == 4) {
                    EXPECT_EQ(r.id, id_of_[r.fid]);
                }
            }
            EXPECT_EQ(found, expected(&f.f, c.even)) << "method " << method << " kind " << c.kind;
            if (c.by[0] != '\0' && c.kind == 4) {
                /* in the caller's order within each level: one execution a level */
                int descents = 0;
                for (size_t i = 1; i < rows.size(); ++i)
                    descents += rows[i - 1].id > rows[i].id ? 1 : 0;
                EXPECT_LE(descents, s->grid_search->levels - 1);
            }
            s->feature = nullptr;
            db_free_search(s);
            ASSERT_EQ(db_commit(ctx()), 0);
        }
    }
}

/* The server's calls of a query with a spatial filter: set up, described, constrained,
 * executed and fetched to its end, on both binary kinds and on a point layer. */
TEST_F(OraGridSearch, ASpatialSearchThroughTheInterfaceGivesTheRowsOfTheBruteForceTest)
{
    struct Case {
        std::vector<std::string> columns;
        const char* where;
        bool even;
    } cases[] = {
        {{"ID"}, "id % 2 = 0", true},
        {{"ID", "SHAPE"}, "", false},
        {{"SHAPE", "ID"}, "id % 2 = 0", true},
        {{"SHAPE"}, "", false},
    };
    const double* grid = kInterfaceGrid;
    const ENVELOPE w = kInterfaceWindow;
    for (const InterfaceLayer& l : kInterfaceLayers) {
        const std::vector<zyltest::ShapePtr> shapes =
            generate(2000, l.entities == VX_EFLAG_POINT);
        ASSERT_NO_FATAL_FAILURE(make_layer(l.storage, l.entities, grid, shapes));
        ASSERT_EQ(all_.size(), shapes.size()) << "storage " << l.storage;
        std::map<int32_t, int32_t> fid_of;
        for (const auto& [fid, id] : id_of_)
            fid_of[id] = fid;
        for (int32_t method : {SM_ENVP, SM_AI, SM_PC}) {
            oratest::Filter f = oratest::box_filter(w, method);
            std::snprintf(f.f.table, sizeof f.f.table, "%s", ROADS_.c_str());
            std::snprintf(f.f.column, sizeof f.f.column, "SHAPE");
            for (const Case& c : cases) {
                const std::set<int32_t> want = expected(&f.f, c.even);
                zyltest::Stream stream = query_stream();
                DB_STREAM* s = stream.get();
                Query query(ROADS_, c.columns, c.where);
                STATE_FILTER state{};
                ASSERT_EQ(DB_stream_init_query_layer(s, &query.info, &state, nullptr, nullptr), 0)
                    << s->error.err_msg1;
                int16_t n = 0;
                VX_COLUMN_DEF* defs = nullptr;
                ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &n, &defs, nullptr), 0);
                ASSERT_EQ(n, static_cast<int16_t>(c.columns.size()));
                ASSERT_EQ(DB_stream_set_spatial_constraints(s, 1, &f.f, w, 0), 0)
                    << s->error.err_msg1;
                int32_t id = 0;
                zyltest::ShapePtr shape = zyltest::empty_shape();
                std::vector<void*> values;
                for (const std::string& column : c.columns)
                    values.push_back(column == "ID" ? static_cast<void*>(&id) : shape.get());
                ASSERT_EQ(DB_stream_execute_query(s, 0, 0, values.data()), 0) << s->error.err_msg1;
                std::vector<int16_t> ind(c.columns.size());
                std::set<int32_t> found;
                int rc = 0;
                for (;;) {
                    int32_t mask = 0, row = 0;
                    rc = DB_stream_fetch_row(s, 0, values.data(), ind.data(), &mask, &row);
                    if (rc != 0)
                        break;
                    int32_t fid = 0;
                    for (size_t k = 0; k < c.columns.size(); ++k)
                        if (c.columns[k] == "SHAPE")
                            fid = shape->fid;
                    const bool has_id =
                        std::find(c.columns.begin(), c.columns.end(), "ID") != c.columns.end();
                    if (fid == 0) {
                        fid = fid_of[id];
                    } else if (has_id) {
                        EXPECT_EQ(id_of_[fid], id) << "the row of its own feature";
                    }
                    EXPECT_TRUE(found.insert(fid).second)
                        << "twice: " << fid << " id " << id << " columns " << c.columns.size()
                        << " kind " << s->query_kind;
                }
                EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
                EXPECT_EQ(found, want)
                    << "storage " << l.storage << " entities " << l.entities << " method "
                    << method << " columns " << c.columns.size() << " kind " << s->query_kind;
                ASSERT_EQ(db_commit(ctx()), 0);
            }
        }
    }
}

/* A search that logs into a logfile of row ids logs its rows' ids, also when the query selects
 * the shape alone (the search then knows its features by fid only): on a layer whose fids are
 * not its row ids (the layers' fids run on from one layer to the next), and on a point layer. */
TEST_F(OraGridSearch, ALoggingSearchLogsTheIdsOfItsRowsNotTheFidsOfItsFeatures)
{
    ASSERT_EQ(DB_log_system_tables_create(ctx()), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_log_init(ctx()), 0);
    const std::vector<std::vector<std::string>> column_sets = {{"SHAPE"}, {"SHAPE", "ID"}};
    int logfiles = 0;
    for (const InterfaceLayer& l : kInterfaceLayers) {
        ASSERT_NO_FATAL_FAILURE(make_layer(l.storage, l.entities, kInterfaceGrid,
                                           generate(500, l.entities == VX_EFLAG_POINT)));
        oratest::Filter f = oratest::box_filter(kInterfaceWindow, SM_AI);
        std::snprintf(f.f.table, sizeof f.f.table, "%s", ROADS_.c_str());
        std::snprintf(f.f.column, sizeof f.f.column, "SHAPE");
        std::set<int32_t> want;
        for (const int32_t fid : expected(&f.f))
            want.insert(id_of_[fid]);
        ASSERT_FALSE(want.empty());
        for (const auto& columns : column_sets) {
            SCOPED_TRACE("storage " + std::to_string(l.storage) + " entities " +
                         std::to_string(l.entities) + " columns " +
                         std::to_string(columns.size()));
            LOGFILE lf{};
            std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "SEARCHED%d", ++logfiles);
            std::snprintf(lf.table_name, sizeof lf.table_name, "%s", ROADS_.c_str());
            lf.flags = 3; /* row ids of the table's ID column */
            lf.registration_id = -1;
            lf.registration.registration_id = -1;
            std::snprintf(lf.registration.rowid_column, sizeof lf.registration.rowid_column, "ID");
            int32_t fd = 0;
            ASSERT_EQ(DB_log_open(ctx(), &lf, 3, &fd), 0) << ctx()->error.err_msg1;
            zyltest::Stream stream = query_stream();
            DB_STREAM* s = stream.get();
            Query query(ROADS_, columns);
            STATE_FILTER state{};
            ASSERT_EQ(DB_stream_init_query_layer(s, &query.info, &state, nullptr, nullptr), 0)
                << s->error.err_msg1;
            int16_t n = 0;
            VX_COLUMN_DEF* defs = nullptr;
            ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &n, &defs, nullptr), 0);
            ASSERT_EQ(n, static_cast<int16_t>(columns.size())) << "no hidden column shows";
            ASSERT_EQ(DB_stream_set_spatial_constraints(s, 1, &f.f, kInterfaceWindow, 0), 0)
                << s->error.err_msg1;
            int32_t id = 0;
            zyltest::ShapePtr shape = zyltest::empty_shape();
            std::vector<void*> values = {shape.get(), &id};
            values.resize(columns.size());
            ASSERT_EQ(DB_stream_execute_query(s, fd, 0, values.data()), 0) << s->error.err_msg1;
            std::vector<int16_t> ind(columns.size());
            std::set<int32_t> handed;
            int rc = 0;
            for (;;) {
                int32_t mask = 0, row = 0;
                if ((rc = DB_stream_fetch_row(s, 1, values.data(), ind.data(), &mask, &row)) != 0)
                    break;
                EXPECT_EQ(row, id_of_[shape->fid]) << "the row's id is handed out";
                if (columns.size() > 1) {
                    EXPECT_EQ(id, row);
                }
                handed.insert(row);
            }
            EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
            EXPECT_EQ(handed, want);
            stream.reset();
            EXPECT_EQ(oratest::closed_logfile_ids(ctx(), look(), user_, fd, lf.logfile_name),
                      want);
        }
    }
    EXPECT_EQ(DB_log_end(ctx()), 0);
}

/* The server's calls of a query at a state, with and without a spatial filter, on both binary
 * kinds: the features of the rows that the state shows (the model's), each once. */
TEST_F(OraGridSearch, AQueryAndASearchAtAStateGiveTheFeaturesOfTheRowsTheStateShows)
{
    constexpr int32_t kRows = 300; /* business rows; as many features more for the adds rows */
    const double grid[3] = {2, 20, 200};
    const ENVELOPE w = {-260000, -140000, 90000, 120000};
    for (uint32_t storage : {uint32_t{VX_EFLAG_STORAGE_BINARY}, uint32_t{VX_EFLAG_STORAGE_LOB}}) {
        ASSERT_NO_FATAL_FAILURE(make_layer(storage, kShapes, grid, generate(2 * kRows, false)));
        std::map<int32_t, int32_t> fid_of;
        for (const auto& [fid, id] : id_of_)
            fid_of[id] = fid;
        ASSERT_EQ(fid_of[2 * kRows] - fid_of[kRows + 1], kRows - 1) << "spare fids in a row";
        /* the rows above kRows leave: their features are the adds versions' */
        q("DELETE FROM " + user_ + "." + roads_ + " WHERE id > " + std::to_string(kRows));
        oratest::MvHistory h;
        ASSERT_NO_FATAL_FAILURE(oratest::write_mv_history(look(), user_, layer_, "shape", "integer",
                                                          kRows, 40, 20261231 + storage % 7,
                                                          fid_of[kRows + 1], &h));
        oratest::Filter f = oratest::box_filter(w, SM_ENVP);
        std::snprintf(f.f.table, sizeof f.f.table, "%s", ROADS_.c_str());
        std::snprintf(f.f.column, sizeof f.f.column, "SHAPE");
        const std::set<int32_t> in_window = expected(&f.f);
        for (const auto& [state, parent] : oratest::mv_tree()) {
            std::set<int32_t> shown, shown_in_window;
            h.payloads(
                state, [&](int32_t base) { return fid_of[base]; }, in_window, &shown,
                &shown_in_window);
            oratest::StateRead at(state, layer_, oratest::upper(user_) + "." + ROADS_,
                                  {"ID", "SHAPE"});
            for (const std::vector<std::string>& names :
                 {std::vector<std::string>{"ID", "SHAPE"}, std::vector<std::string>{"SHAPE"}}) {
                for (bool window : {false, true}) {
                    zyltest::Stream stream = query_stream();
                    DB_STREAM* s = stream.get();
                    Query query(ROADS_, names);
                    ASSERT_EQ(
                        DB_stream_init_query_layer(s, &query.info, at.filter(), nullptr, nullptr),
                        0)
                        << s->error.err_msg1;
                    EXPECT_EQ(s->feature_scan, 0) << "a read at a state scans no features";
                    const std::set<int32_t> found =
                        oratest::query_fids(s, names, window ? &f.f : nullptr, w);
                    EXPECT_EQ(found, window ? shown_in_window : shown)
                        << "storage " << storage << " state " << state << " columns "
                        << names.size() << " window " << window;
                    ASSERT_EQ(db_commit(ctx()), 0);
                }
            }
        }
    }
}

TEST_F(OraGridSearch, TheStatementIsOneTextForEveryLevelWithItsValuesAsParameters)
{
    const std::vector<zyltest::ShapePtr> shapes = generate(300, false);
    const double grid[3] = {2, 20, 200};
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY, kShapes, grid, shapes));
    const ENVELOPE w = {-1000, -1000, 1000, 1000};
    oratest::Filter f = oratest::box_filter(w, SM_ENVP);
    for (int32_t kind : {3, 4}) {
        DB_STREAM* s = search_stream(kind, w, &f.f, "id > 5");
        ASSERT_EQ(db_stream_init_search(s), 0) << DB_stream_get_error(s)->err_msg1;
        const std::string text = s->grid_search->text;
        EXPECT_EQ(text.find("/*+"), std::string::npos) << text;
        EXPECT_EQ(text.find("-1000"), std::string::npos) << "window values are parameters";
        EXPECT_NE(text.find(s_ + " SP_"), std::string::npos) << text;
        EXPECT_NE(text.find("$8"), std::string::npos) << text;
        EXPECT_EQ(text.find("id > 5") != std::string::npos, kind == 4) << text;
        EXPECT_EQ(s->grid_search->levels, 3);
        oratest::reset_search(s);
    }
}

TEST_F(OraGridSearch, KindsAndStorageKindsOutsideTheGridSearchAreRefused)
{
    const std::vector<zyltest::ShapePtr> shapes = generate(10, false);
    const double grid[3] = {2, 0, 0};
    ASSERT_NO_FATAL_FAILURE(make_layer(VX_EFLAG_STORAGE_BINARY, kShapes, grid, shapes));
    const ENVELOPE w = {-1000, -1000, 1000, 1000};
    struct Case {
        int32_t kind;
        uint32_t eflags; /* 0: the layer's own */
        int code;
    } cases[] = {
        {2, 0, VX_INVALID_QUERY_TYPE},
        {8, 0, VX_INVALID_QUERY_TYPE},
        /* the normalized kind has its own search (dbsdo_search_pg_test), and so has the SQL
         * geometry-object kind (dbsrch_sdo_pg_test), without the point and cell kinds */
        {6, VX_EFLAG_STORAGE_SQL | VX_EFLAG_POINT, VX_INVALID_QUERY_TYPE},
        {4, VX_EFLAG_STORAGE_EXTERNAL | kShapes, VX_INVALID_STORAGE_TYPE},
        {3, VX_EFLAG_STORAGE_WKB | kShapes, VX_INVALID_STORAGE_TYPE},
    };
    for (const Case& c : cases) {
        DB_STREAM* s = search_stream(c.kind, w, nullptr);
        LAYER copy = *s->layer;
        if (c.eflags != 0) {
            copy.eflags = c.eflags;
            s->layer = &copy;
        }
        EXPECT_EQ(db_stream_init_search(s), c.code) << c.kind << " " << c.eflags;
        EXPECT_EQ(s->grid_search, nullptr);
        EXPECT_EQ(db_get_spix_fidlist(s), VX_STREAM_FINISHED);
        s->layer = nullptr;
        oratest::reset_search(s);
    }
}

} // namespace
