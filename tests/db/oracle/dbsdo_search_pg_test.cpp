/*
 * tests/db/oracle/dbsdo_search_pg_test.cpp
 *    The reads of a normalized layer over fixture rows written as the writer lays them out
 *    (three pairs a row, so rings and longer lines span rows; tiles from the layer's tiler)
 *    in the four tables the layer creation makes:
 *      .EveryMethod*       every filter method, must pass and must not, and filter pairs:
 *                          exactly the features a brute-force test gives, each once
 *      .ThroughTheInterface*  the query set-up, the fid-list attribute query of a batch, the
 *                          caller's columns and condition
 *      .TheCallersNames*   a business column and a table named as the joined search's own
 *                          names would be: the same rows joined and unjoined
 *      .ASpatialColumnNamedSdoGid*  a layer's spatial column named as the geometry rows' gid
 *                          column: the same
 *      .TwoSessions*       two sessions searching at once, interleaved, each its own rows
 *      .ASearchWrites*     a search opens no transaction block and leaves nothing; a failed
 *                          one (a faulty stored feature: -27 naming it and the row) commits
 *                          nothing of the caller's; without a search only that feature's row
 *                          answers -27
 *      .FidList*           the shapes of attribute rows by fid list, a row without a feature,
 *                          features spanning array fetches, the rows in a BY clause's order;
 *                          the feature scan; a search; each with the geometry rows stored
 *                          last first, read packed a feature and row by row
 *      .AStreamReadToItsEnd*  a search set up again on a stream read to its end: all its rows
 *      .AnEntityMask*      the entity mask by element type (nil 0); AREA and LEN read 0
 *      .TilesRebuilt*      the tiles the layer's rebuild writes find the same rows
 *      .TheLayersVerify*   VERIFY_GEOMETRY of _SDOLAYER: TRUE verifies every shape read (a
 *                          stored ring that crosses itself fails the search naming it), else
 *                          shapes come unverified; both give the brute-force features
 *      .AQueryAtAState*    with and without a window: the features of the rows the state
 *                          shows (the shared model's random history), each once
 *      .ALayoutChanged*    bounds changed and the tiles rebuilt by other connections after a
 *                          search kept the layout: the next search finds the features on the
 *                          new tiles; the geometry table made again with fewer pairs a row: it
 *                          finds them in the new rows; dimension rows made faulty: -212
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/comp_ftr.h"
#include "common/spatial_test.h"
#include "common/zylmisc.h"
#include "db/common/dbpq.h"
#include "db/interface/dbenvelope.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbsrch_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbsdo.h"
#include "db/oracle/dbsdo_search.h"
#include "db/oracle/dbsdo_tile.h"
#include "db/oracle/dbsrch_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_feature_fixture.h"
#include "tests/db/oracle/ora_mv_history.h"
#include "tests/db/oracle/ora_query.h"
#include "tests/db/oracle/ora_search_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kAdmin = "zyl_sdo_srch";
constexpr int32_t kLayer = 31;
constexpr int32_t kPairs = 3;
constexpr int32_t kOtherOffset = 7000; /* a business column's value apart from its fid */
constexpr uint32_t kShapes =
    VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_SIMPLE_LINE | VX_EFLAG_AREA | VX_EFLAG_MULTI_PART;
const DB_SDO_TILING kTiling = {0.0, 1000.0, 0.0, 1000.0, 6};

/* One seed feature: its rings or parts in coordinate units and its shape (layer units). */
struct Seed {
    int32_t fid;
    int32_t etype;
    std::vector<std::vector<VX_POINT>> elements;
    zyltest::ShapePtr shape;
};

std::vector<std::pair<int32_t, int32_t>> points_of(const FEATURE_STRUCT* shape)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; i < shape->numofpts; ++i)
        out.emplace_back(shape->points[i].x, shape->points[i].y);
    return out;
}

std::string num(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

class OraNormalizedSearch : public oratest::FeatureLayerTest {
  protected:
    OraNormalizedSearch() : FeatureLayerTest(kAdmin) {}

    void TearDown() override
    {
        oratest::end_searches(&streams_, ctx());
        FeatureLayerTest::TearDown();
    }

    std::string t(const char* suffix) { return user_ + "." + table_ + suffix; }

    /* The layer and its four tables made by the layer creation, with a keyword of the
     * tiling kTiling and kPairs pairs a row. */
    void make_layer()
    {
        layer_ = kLayer;
        table_ = "lots";
        business_table(table_, shape_column_);
        const std::vector<std::pair<std::string, std::string>> params = {
            {"SDO_LB_1", "0"},
            {"SDO_UB_1", "1000"},
            {"SDO_LB_2", "0"},
            {"SDO_UB_2", "1000"},
            {"SDO_TOLERANCE_1", "0.5"},
            {"SDO_LEVEL", std::to_string(kTiling.level)},
            {"SDO_ORDCNT", std::to_string(2 * kPairs)}};
        for (const auto& [param, value] : params)
            q("INSERT INTO " + std::string(kAdmin) +
              ".dbtune (keyword, parameter_name, config_string) VALUES ('NSRCH', '" + param +
              "', '" + value + "')");
        layer_row(kLayer, table_, VX_EFLAG_STORAGE_NORMALIZED | kShapes, "NSRCH", "",
                  shape_column_);
        ASSERT_EQ(DB_layer_create_tables(ctx(), kLayer, cached(kLayer)->table_name,
                                         cached(kLayer)->eflags, 0, 0, "NSRCH"),
                  0)
            << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    /* The seed's rows: each element in rows of kPairs pairs, a row after the first starting
     * with the last point of the row before; its tiles; its business row (id = fid). */
    void put(const Seed& s)
    {
        put_rows(s, kPairs);
        std::vector<unsigned char> codes;
        int32_t count = 0;
        ASSERT_EQ(db_sdo_tile_shape(kTiling, s.shape.get(), &codes, &count), 0);
        const size_t size = db_sdo_tile_code_size(kTiling.level);
        std::string tiles;
        for (int32_t c = 0; c < count; ++c) {
            std::string hex;
            for (size_t b = 0; b < size; ++b) {
                char two[3];
                std::snprintf(two, sizeof two, "%02x", codes[c * size + b]);
                hex += two;
            }
            tiles += (tiles.empty() ? "" : ", ") + std::string("(") + std::to_string(s.fid) +
                     ", decode('" + hex + "', 'hex'))";
        }
        if (!tiles.empty())
            q("INSERT INTO " + t("_sdoindex") + " VALUES " + tiles);
        q("INSERT INTO " + business() + " VALUES (" + std::to_string(s.fid) + ", " +
          std::to_string(s.fid) + ")");
    }

    /* The seed's _SDOGEOM rows at `pairs` pairs a row. */
    void put_rows(const Seed& s, size_t pairs)
    {
        std::string rows;
        for (size_t e = 0; e < s.elements.size(); ++e) {
            const std::vector<VX_POINT>& p = s.elements[e];
            size_t i = 0;
            int32_t seq = 0;
            while (i < p.size()) {
                const size_t n = std::min<size_t>(pairs, p.size() - i);
                std::string row = "(" + std::to_string(s.fid) + ", " + std::to_string(e) + ", " +
                                  std::to_string(s.etype) + ", " + std::to_string(seq++);
                for (size_t k = 0; k < pairs; ++k)
                    row += k < n ? ", " + num(p[i + k].x) + ", " + num(p[i + k].y) : ", NULL, NULL";
                rows += (rows.empty() ? "" : ", ") + row + ")";
                i += n;
                if (n == pairs && i < p.size())
                    --i;
            }
        }
        q("INSERT INTO " + t("_sdogeom") + " VALUES " + rows);
    }

    /* A seed of the layer's coordinate reference. */
    Seed seed(int32_t fid, int32_t etype, std::vector<std::vector<VX_POINT>> elements)
    {
        Seed s{fid, etype, std::move(elements), nullptr};
        FEATURE_STRUCT* raw = nullptr;
        EXPECT_EQ(QmShapeCreate(cached(layer_)->coordref, &raw), 0);
        s.shape.reset(raw);
        std::vector<VX_POINT> all;
        std::vector<int32_t> parts;
        for (const auto& e : s.elements) {
            parts.push_back(static_cast<int32_t>(all.size()));
            all.insert(all.end(), e.begin(), e.end());
        }
        const auto n = static_cast<int32_t>(all.size());
        int32_t rc = 0;
        if (etype == 1)
            rc = QmShapeGeneratePoint(n, all.data(), nullptr, nullptr, raw);
        else if (etype == 2)
            rc = QmShapeGenerateLine(n, static_cast<int32_t>(parts.size()), parts.data(),
                                     all.data(), nullptr, nullptr, raw);
        else /* one part: its outer ring, then its holes */
            rc = QmShapeGeneratePolygon(n, 1, nullptr, all.data(), nullptr, nullptr, raw);
        EXPECT_EQ(rc, 0) << fid;
        raw->fid = fid;
        return s;
    }

    /* Points, lines over several rows and squares (some with a hole), fixed seed. */
    std::vector<Seed> load(int32_t count)
    {
        make_layer();
        std::mt19937 rng(41);
        std::uniform_real_distribution<double> at(20.0, 960.0);
        std::vector<Seed> out;
        for (int32_t fid = 1; fid <= count; ++fid) {
            const double x = std::round(at(rng)), y = std::round(at(rng));
            const double size = fid % 40 == 0 ? 200.0 : fid % 7 == 0 ? 30.0 : 8.0;
            if (fid % 3 == 0) {
                out.push_back(seed(fid, 1, {{{x, y}}}));
            } else if (fid % 3 == 1) {
                out.push_back(seed(fid, 2,
                                   {{{x, y},
                                     {x + size, y + size / 3},
                                     {x + size / 2, y + size},
                                     {x + size, y + size * 1.5}}}));
            } else {
                std::vector<std::vector<VX_POINT>> rings = {
                    {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}}};
                if (fid % 5 == 0) /* a hole, clockwise */
                    rings.push_back({{x + size / 4, y + size / 4},
                                     {x + size / 4, y + size * 3 / 4},
                                     {x + size * 3 / 4, y + size * 3 / 4},
                                     {x + size * 3 / 4, y + size / 4},
                                     {x + size / 4, y + size / 4}});
                out.push_back(seed(fid, 3, rings));
            }
        }
        for (const Seed& s : out)
            put(s);
        q("ANALYZE " + t("_sdogeom") + "; ANALYZE " + t("_sdoindex"));
        EXPECT_EQ(db_commit(ctx()), 0);
        return out;
    }

    DB_STREAM* search_stream(const std::vector<VX_FILTER>& filters, DB_CONTEXT* on = nullptr,
                             int32_t array_size = 50)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = array_size;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = 1000000;
        stream_user_ = oratest::upper(user_);
        DB_STREAM* raw = nullptr;
        EXPECT_EQ(
            DB_stream_init(&raw, on != nullptr ? on : ctx(), stream_user_.c_str(), "nsrch", spec),
            0);
        streams_.emplace_back(raw);
        filters_.push_back(filters);
        raw->layer = on != nullptr ? layer_of(on) : cached(layer_);
        raw->storage_kind = DB_STORAGE_NORMALIZED;
        raw->query_kind = 5;
        raw->envelope_filter = 1;
        raw->num_filters = static_cast<int16_t>(filters.size());
        raw->filters = filters_.back().data();
        raw->feature = own_.emplace_back(zyltest::empty_shape()).get();
        return raw;
    }

    /* A stream for the query set-up: array_size rows of up to shape_bytes shape bytes. */
    DB_STREAM* query_stream(const char* name, int32_t array_size, int32_t shape_bytes,
                            int32_t attribute_bytes = 50000)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = array_size;
        spec.attribute_bytes = attribute_bytes;
        spec.shape_point_bytes = shape_bytes;
        stream_user_ = oratest::upper(user_);
        DB_STREAM* p = nullptr;
        EXPECT_EQ(DB_stream_init(&p, ctx(), stream_user_.c_str(), name, spec), 0);
        return p;
    }

    /* The layer query set up and described on p (its filters are the caller's). */
    static void describe_query(DB_STREAM* p, oratest::Query& query)
    {
        STATE_FILTER state{};
        ASSERT_EQ(DB_stream_init_query_layer(p, &query.info, &state, nullptr, nullptr), 0)
            << p->error.err_msg1;
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        ASSERT_EQ(DB_stream_describe_sql(p, nullptr, &n, &defs, nullptr), 0) << p->error.err_msg1;
    }

    LAYER* layer_of(DB_CONTEXT* on)
    {
        LAYER* layer = nullptr;
        EXPECT_EQ(DB_layer_get_info(on, nullptr, layer_, &layer), 0);
        return layer;
    }

    /* The fids a search delivers (each into the stream's shape), and the code that ended it. */
    std::vector<int32_t> run(DB_STREAM* s, int* end)
    {
        std::vector<int32_t> fids;
        *end = db_stream_init_search(s);
        EXPECT_EQ(*end, 0) << s->error.err_msg1;
        while (*end == 0) {
            std::vector<int32_t> hits(static_cast<size_t>(std::max<int16_t>(s->num_filters, 1)));
            *end = db_sdo_fetch_row(s, nullptr, nullptr, hits.data());
            if (*end == 0) {
                EXPECT_GT(s->feature->numofpts, 0);
                fids.push_back(s->feature->fid);
            }
        }
        return fids;
    }

    static std::set<int32_t> expected(const std::vector<Seed>& seeds, std::vector<VX_FILTER> f)
    {
        std::set<int32_t> out;
        for (const Seed& s : seeds) {
            bool all = true;
            for (VX_FILTER& one : f)
                all = all && oratest::brute_passes(s.shape.get(), &one);
            if (all)
                out.insert(s.fid);
        }
        return out;
    }

    void expect_search(const std::vector<Seed>& seeds, const std::vector<VX_FILTER>& f,
                       const std::string& what)
    {
        DB_STREAM* s = search_stream(f);
        int end = 0;
        const std::vector<int32_t> got = run(s, &end);
        EXPECT_EQ(end, VX_STREAM_FINISHED) << what << ": " << s->error.err_msg1;
        const std::set<int32_t> found(got.begin(), got.end());
        EXPECT_EQ(found.size(), got.size()) << what << ": a feature twice";
        EXPECT_EQ(found, expected(seeds, f)) << what;
    }

    /* The shapes of attribute rows by fid list and of a feature scan are the seeds', and a
     * search of the whole layer gives every feature. */
    void expect_fid_list_shapes(const std::vector<Seed>& seeds);

    /* The fids of a layer query of columns (ID, SHAPE, any other an integer) of tables
     * (the layer's table when empty) with where, by the filter f (its table and column set
     * here) in window w, through the interface's calls; *end the code that ended it. The rows
     * of one feature come once, their ids their shapes' fids; *others (when given) the value
     * of the one other column by fid. */
    struct InterfaceQuery {
        std::vector<std::string> columns;
        std::string where;
        std::vector<std::string> tables;
    };
    std::set<int32_t> interface_fids(const InterfaceQuery& query, oratest::Filter* f,
                                     const ENVELOPE& w, int* end, int32_t attribute_bytes = 50000,
                                     std::map<int32_t, int32_t>* others = nullptr);
    std::set<int32_t> interface_fids(const std::vector<std::string>& columns,
                                     const std::string& where, oratest::Filter* f,
                                     const ENVELOPE& w, int* end, int32_t attribute_bytes = 50000)
    {
        return interface_fids({columns, where, {}}, f, w, end, attribute_bytes);
    }

    /* A query and the features it keeps of those its filter passes: all, or those of fids 5
     * does not divide. */
    struct KeptQuery {
        InterfaceQuery query;
        bool fifths_kept;
    };
    /* Each query, joined (its first batch, whole or filled and run again, and its cursor
     * form) and unjoined, by an SM_AI box: the brute force's features it keeps, a column
     * besides ID and the shape read as fid + kOtherOffset. */
    void expect_joined_as_unjoined(const std::vector<Seed>& seeds,
                                   const std::vector<KeptQuery>& cases);

    /* Both searches of filter f on window w give the brute force's features: first the query
     * of ID and SHAPE (whose attribute rows the search reads in its own statement), then the
     * search alone. */
    void expect_both(const std::vector<Seed>& seeds, oratest::Filter* f, const ENVELOPE& w,
                     const std::string& what)
    {
        int end = 0;
        EXPECT_EQ(interface_fids({"ID", "SHAPE"}, "", f, w, &end), expected(seeds, {f->f}))
            << what << " (with the attributes)";
        EXPECT_EQ(end, VX_STREAM_FINISHED) << what;
        expect_search(seeds, {f->f}, what);
    }

    std::string shape_column_ = "SHAPE"; /* the layer's spatial column */
    std::vector<zyltest::Stream> streams_;
    std::vector<std::vector<VX_FILTER>> filters_;
    std::vector<zyltest::ShapePtr> own_;
};

/* Every lever back on at the end of a test that turns some off. */
struct LeversRestored {
    ~LeversRestored() { VXS_set_levers_off(nullptr); }
};

/* Windows in system units (1000 a coordinate unit). */
const ENVELOPE kWindows[] = {
    {100000, 100000, 300000, 250000}, {500000, 500000, 500500, 500500}, {0, 0, 1000000, 1000000},
    {700123, 20000, 990000, 400000},  {610000, 610000, 610000, 610000},
};

TEST_F(OraNormalizedSearch, EveryMethodMustPassOrNotGivesTheBruteForceFeaturesOnce)
{
    const std::vector<Seed> seeds = load(400);
    size_t compared = 0;
    for (const ENVELOPE& w : kWindows) {
        for (int32_t method : oratest::kSearchMethods) {
            for (int32_t truth : {1, 0}) {
                oratest::Filter f = oratest::box_filter(w, method, truth);
                expect_search(seeds, {f.f},
                              "method " + std::to_string(method) + " truth " +
                                  std::to_string(truth) + " window " + std::to_string(w.minx));
                compared += expected(seeds, {f.f}).size();
            }
        }
    }
    EXPECT_GT(compared, 4000u);
}

TEST_F(OraNormalizedSearch, EveryMethodOfAFilterPairGivesTheBruteForceFeatures)
{
    const std::vector<Seed> seeds = load(300);
    /* a feature passing both must-pass filters may have no tile in both windows at once */
    oratest::Filter left = oratest::box_filter({100000, 100000, 400000, 400000}, SM_CP);
    oratest::Filter right = oratest::box_filter({380000, 100000, 700000, 400000}, SM_CP);
    oratest::Filter inner = oratest::box_filter({150000, 150000, 250000, 250000}, SM_AI, 0);
    expect_search(seeds, {left.f, right.f}, "two must-pass windows");
    expect_search(seeds, {left.f, inner.f}, "must pass, and must not");
    oratest::Filter envelope = oratest::box_filter({300000, 300000, 600000, 600000}, SM_ENVP);
    expect_search(seeds, {envelope.f, left.f}, "an envelope filter beside a window");
}

TEST_F(OraNormalizedSearch, TwoSessionsSearchingAtOnceEachGetTheirOwnRows)
{
    const std::vector<Seed> seeds = load(300);
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = admin_;
    cb.layers = 40;
    oratest::Context other = oratest::open_user(cb);
    ASSERT_NE(other, nullptr);
    oratest::Filter a = oratest::box_filter({0, 0, 500000, 500000}, SM_AI);
    oratest::Filter b = oratest::box_filter({450000, 450000, 1000000, 1000000}, SM_AI);
    DB_STREAM* one = search_stream({a.f}, nullptr, 7);
    DB_STREAM* two = search_stream({b.f}, other.get(), 7);
    ASSERT_EQ(db_stream_init_search(one), 0) << one->error.err_msg1;
    ASSERT_EQ(db_stream_init_search(two), 0) << two->error.err_msg1;
    std::set<int32_t> got_one, got_two;
    int rc_one = 0, rc_two = 0;
    while (rc_one == 0 || rc_two == 0) { /* one row of each in turn */
        if (rc_one == 0 && (rc_one = db_sdo_fetch_row(one, nullptr, nullptr, nullptr)) == 0) {
            EXPECT_TRUE(got_one.insert(one->feature->fid).second);
        }
        if (rc_two == 0 && (rc_two = db_sdo_fetch_row(two, nullptr, nullptr, nullptr)) == 0) {
            EXPECT_TRUE(got_two.insert(two->feature->fid).second);
        }
    }
    EXPECT_EQ(rc_one, VX_STREAM_FINISHED) << one->error.err_msg1;
    EXPECT_EQ(rc_two, VX_STREAM_FINISHED) << two->error.err_msg1;
    EXPECT_EQ(got_one, expected(seeds, {a.f}));
    EXPECT_EQ(got_two, expected(seeds, {b.f}));
    EXPECT_NE(got_one, got_two);
    oratest::reset_search(two);
}

TEST_F(OraNormalizedSearch, ASearchWritesNothingAndAFailedOneCommitsNothingOfTheCallers)
{
    const std::vector<Seed> seeds = load(60);
    oratest::Filter f = oratest::box_filter({0, 0, 1000000, 1000000}, SM_AI);
    DB_STREAM* s = search_stream({f.f});
    int end = 0;
    EXPECT_EQ(run(s, &end).size(), expected(seeds, {f.f}).size());
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    /* no relation of a window was made anywhere, and the context's sessions hold no block
       (once the COMMIT it may have sent ahead is answered; other backends of the database,
       such as an earlier test's closed session still exiting, are not its) */
    EXPECT_EQ(q("SELECT count(*) FROM pg_class WHERE relname ILIKE 'zylqw%'"), "0");
    std::string pids;
    for (DbPqSession* session : {ctx()->session.get(), ctx()->shared.get()}) {
        if (session == nullptr)
            continue;
        pq_settle(session);
        pids += (pids.empty() ? "" : ",") + std::to_string(PQbackendPID(session->conn));
    }
    ASSERT_FALSE(pids.empty());
    EXPECT_EQ(q("SELECT count(*) FROM pg_stat_activity WHERE pid IN (" + pids +
                ") AND state LIKE 'idle in transaction%'"),
              "0");

    /* the caller's own uncommitted row, then a search that meets a faulty stored feature */
    ASSERT_EQ(db_execute_immediate(ctx(),
                                   ("INSERT INTO " + business() + " VALUES (900, 900)").c_str(), 0,
                                   DB_EXEC_DEFAULT),
              0);
    /* feature 4 is a line of rows seq 0 and 1: a row of seq 5 after them */
    q("INSERT INTO " + t("_sdogeom") + " VALUES (4, 0, 2, 5, 1.0, 1.0, NULL, NULL, NULL, NULL)");
    oratest::reset_search(s);
    s = search_stream({f.f});
    EXPECT_EQ(db_stream_init_search(s), 0);
    int rc = 0;
    while ((rc = db_sdo_fetch_row(s, nullptr, nullptr, nullptr)) == 0) {
    }
    EXPECT_EQ(rc, VX_INVALID_SHAPE);
    EXPECT_NE(std::string(s->error.err_msg1).find("feature 4"), std::string::npos)
        << s->error.err_msg1;
    EXPECT_NE(std::string(s->error.err_msg1).find("out of order"), std::string::npos)
        << s->error.err_msg1;
    EXPECT_EQ(q("SELECT count(*) FROM " + business() + " WHERE id = 900"), "0")
        << "nothing of the caller's committed";
    EXPECT_EQ(q("SELECT count(*) FROM pg_class WHERE relname ILIKE 'zylqw%'"), "0");
    ASSERT_EQ(db_rollback(ctx()), 0);

    /* without a search the faulty feature's row answers -27; the rows of the same batch
     * before and after it keep their own shapes */
    zyltest::Stream raw(query_stream("faulty", 20, 1000000));
    oratest::Query query({"ID", "SHAPE"}, {oratest::upper(table_)}, "id <= 6", "ORDER BY ID");
    ASSERT_NO_FATAL_FAILURE(describe_query(raw.get(), query));
    int32_t id = 0;
    zyltest::ShapePtr shape = zyltest::empty_shape();
    void* values[2] = {&id, shape.get()};
    ASSERT_EQ(DB_stream_execute_query(raw.get(), 0, 0, values), 0) << raw->error.err_msg1;
    int16_t ind[2] = {0, 0};
    std::vector<int32_t> shaped;
    for (int32_t k = 0; k < 6; ++k) {
        const int rc = DB_stream_fetch_row(raw.get(), 0, values, ind, nullptr, nullptr);
        if (k == 3) {
            EXPECT_EQ(rc, VX_INVALID_SHAPE);
            EXPECT_NE(std::string(raw->error.err_msg1).find("feature 4"), std::string::npos)
                << raw->error.err_msg1;
            continue;
        }
        ASSERT_EQ(rc, 0) << raw->error.err_msg1;
        EXPECT_EQ(shape->fid, id);
        shaped.push_back(id);
    }
    EXPECT_EQ(shaped, (std::vector<int32_t>{1, 2, 3, 5, 6}));
}

TEST_F(OraNormalizedSearch, ThroughTheInterfaceTheRowsAreTheBruteForceTestsWithTheirAttributes)
{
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
    const std::vector<Seed> seeds = load(300);
    const ENVELOPE w = {240000, 360000, 590000, 620000};
    for (int32_t method : {SM_ENVP, SM_AI, SM_SC}) {
        oratest::Filter f = oratest::box_filter(w, method);
        for (const Case& c : cases) {
            std::set<int32_t> want;
            for (int32_t fid : expected(seeds, {f.f}))
                if (!c.even || fid % 2 == 0)
                    want.insert(fid);
            int end = 0;
            EXPECT_EQ(interface_fids(c.columns, c.where, &f, w, &end), want)
                << "method " << method << " columns " << c.columns.size() << " where '" << c.where
                << "'";
            EXPECT_EQ(end, VX_STREAM_FINISHED);
        }
    }
    /* a window of few tiles with more features than an attribute fetch holds rows (two of 16
     * bytes): its first batch comes full, and the search runs again whole */
    const ENVELOPE few = {500000, 500000, 580000, 580000};
    oratest::Filter g = oratest::box_filter(few, SM_AI);
    const std::set<int32_t> all = expected(seeds, {g.f});
    ASSERT_GT(all.size(), 2u);
    int end = 0;
    EXPECT_EQ(interface_fids({"ID", "SHAPE"}, "", &g, few, &end, 32), all);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
}

/* The joined search adds a table of the windows' fids to the query's own statement; the
 * names it adds must not meet the caller's: a business column SDO_GID selected and named
 * unqualified, a table SDO_W among the query's tables. */
TEST_F(OraNormalizedSearch, TheCallersNamesMeetNoneTheJoinedSearchAdds)
{
    const std::vector<Seed> seeds = load(300);
    q("ALTER TABLE " + business() + " ADD COLUMN sdo_gid integer; UPDATE " + business() +
      " SET sdo_gid = id + " + std::to_string(kOtherOffset));
    q("CREATE TABLE " + user_ + ".sdo_w (kept integer); INSERT INTO " + user_ +
      ".sdo_w SELECT id FROM " + business() + " WHERE id % 5 <> 0");
    ASSERT_EQ(db_commit(ctx()), 0);
    const std::string table = oratest::upper(table_);
    expect_joined_as_unjoined(seeds,
                              {
                                  {{{"ID", "SHAPE", "SDO_GID"}, "sdo_gid % 5 <> 0", {}}, false},
                                  {{{"SDO_GID", "SHAPE"}, "", {}}, true},
                                  {{{"ID", "SHAPE"}, "sdo_w.kept = id", {table, "SDO_W"}}, false},
                              });
}

/* A layer whose spatial column is named as its geometry rows' gid column: selected and named
 * unqualified, it is the business table's. */
TEST_F(OraNormalizedSearch, ASpatialColumnNamedSdoGidIsTheBusinessTables)
{
    shape_column_ = "SDO_GID";
    const std::vector<Seed> seeds = load(300);
    expect_joined_as_unjoined(seeds, {
                                         {{{"ID", "SDO_GID"}, "sdo_gid % 5 <> 0", {}}, false},
                                         {{{"SDO_GID"}, "", {}}, true},
                                     });
}

void OraNormalizedSearch::expect_joined_as_unjoined(const std::vector<Seed>& seeds,
                                                    const std::vector<KeptQuery>& cases)
{
    struct Run {
        ENVELOPE window;
        int32_t attribute_bytes;
    } const runs[] = {
        {{240000, 360000, 590000, 620000}, 50000}, /* more tiles than rows a fetch: cursor */
        {{500000, 500000, 580000, 580000}, 50000}, /* a first batch holding every row */
        {{500000, 500000, 580000, 580000}, 40},    /* a first batch filled: run again */
    };
    const LeversRestored restore;
    for (const char* off : {"", "sdo_joined"}) {
        VXS_set_levers_off(off);
        for (const Run& r : runs)
            for (const KeptQuery& c : cases) {
                SCOPED_TRACE(std::string("levers off '") + off + "' bytes " +
                             std::to_string(r.attribute_bytes) + " where '" + c.query.where +
                             "' tables " + std::to_string(c.query.tables.size()));
                oratest::Filter f = oratest::box_filter(r.window, SM_AI);
                std::set<int32_t> want;
                std::map<int32_t, int32_t> want_others;
                for (int32_t fid : expected(seeds, {f.f}))
                    if (c.fifths_kept || fid % 5 != 0) {
                        want.insert(fid);
                        want_others[fid] = fid + kOtherOffset;
                    }
                ASSERT_GT(want.size(), 2u);
                const bool other_selected = std::any_of(
                    c.query.columns.begin(), c.query.columns.end(),
                    [this](const std::string& n) { return n != "ID" && n != shape_column_; });
                int end = 0;
                std::map<int32_t, int32_t> others;
                EXPECT_EQ(interface_fids(c.query, &f, r.window, &end, r.attribute_bytes, &others),
                          want);
                EXPECT_EQ(end, VX_STREAM_FINISHED);
                if (other_selected) {
                    EXPECT_EQ(others, want_others);
                }
            }
    }
}

std::set<int32_t> OraNormalizedSearch::interface_fids(const InterfaceQuery& asked,
                                                      oratest::Filter* f, const ENVELOPE& w,
                                                      int* end, int32_t attribute_bytes,
                                                      std::map<int32_t, int32_t>* others)
{
    const std::vector<std::string>& columns = asked.columns;
    const std::string table = oratest::upper(table_);
    std::snprintf(f->f.table, sizeof f->f.table, "%s", table.c_str());
    std::snprintf(f->f.column, sizeof f->f.column, "%s", shape_column_.c_str());
    std::set<int32_t> found;
    zyltest::Stream raw(query_stream("query", 50, 1000000, attribute_bytes));
    oratest::Query query(columns,
                         asked.tables.empty() ? std::vector<std::string>{table} : asked.tables,
                         asked.where);
    STATE_FILTER state{};
    *end = DB_stream_init_query_layer(raw.get(), &query.info, &state, nullptr, nullptr);
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    if (*end == 0)
        *end = DB_stream_describe_sql(raw.get(), nullptr, &n, &defs, nullptr);
    if (*end == 0)
        *end = DB_stream_set_spatial_constraints(raw.get(), 1, &f->f, w, 0);
    int32_t id = 0, other = 0;
    zyltest::ShapePtr shape = zyltest::empty_shape();
    std::vector<void*> values;
    for (const std::string& column : columns)
        values.push_back(column == "ID"            ? static_cast<void*>(&id)
                         : column == shape_column_ ? static_cast<void*>(shape.get())
                                                   : static_cast<void*>(&other));
    if (*end == 0)
        *end = DB_stream_execute_query(raw.get(), 0, 0, values.data());
    EXPECT_EQ(*end, 0) << raw->error.err_msg1;
    std::vector<int16_t> ind(columns.size());
    const bool has_shape =
        std::find(columns.begin(), columns.end(), shape_column_) != columns.end();
    const bool has_id = std::find(columns.begin(), columns.end(), "ID") != columns.end();
    while (*end == 0) {
        int32_t mask = 0, row = 0;
        *end = DB_stream_fetch_row(raw.get(), 0, values.data(), ind.data(), &mask, &row);
        if (*end != 0)
            break;
        const int32_t fid = has_shape ? shape->fid : id;
        if (has_shape && has_id) {
            EXPECT_EQ(id, fid) << "the row of its own feature";
        }
        if (has_shape) {
            EXPECT_GT(shape->numofpts, 0) << fid;
        }
        EXPECT_TRUE(found.insert(fid).second) << "twice: " << fid;
        if (others != nullptr)
            (*others)[fid] = other;
    }
    EXPECT_TRUE(*end == VX_STREAM_FINISHED || *end < 0) << raw->error.err_msg1;
    return found;
}

/* A logging search of a normalized layer, through the server's calls, logs what its logfile
 * holds: the ids of its rows into a logfile of the table's row ids, the fids of its features
 * into a logfile of the layer; whether the query selects the shape alone or with the id. The
 * rows' ids are kept apart from the fids, so that one logged in place of the other shows. */
TEST_F(OraNormalizedSearch, ALoggingSearchLogsRowIdsOrFidsAsItsLogfileHolds)
{
    constexpr int32_t kIdOffset = 100000;
    const std::vector<Seed> seeds = load(300);
    q("UPDATE " + business() + " SET id = id + " + std::to_string(kIdOffset));
    ASSERT_EQ(DB_log_system_tables_create(ctx()), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_log_init(ctx()), 0);
    const ENVELOPE w = {240000, 360000, 590000, 620000};
    const std::string table = oratest::upper(table_);
    oratest::Filter f = oratest::box_filter(w, SM_AI);
    std::snprintf(f.f.table, sizeof f.f.table, "%s", table.c_str());
    std::snprintf(f.f.column, sizeof f.f.column, "SHAPE");
    const std::set<int32_t> fids = expected(seeds, {f.f});
    ASSERT_FALSE(fids.empty());
    std::set<int32_t> row_ids;
    for (int32_t fid : fids)
        row_ids.insert(fid + kIdOffset);
    int logfiles = 0;
    for (const bool by_row_id : {true, false}) {
        for (const std::vector<std::string>& columns :
             {std::vector<std::string>{"SHAPE"}, std::vector<std::string>{"SHAPE", "ID"}}) {
            SCOPED_TRACE(std::string(by_row_id ? "row ids" : "fids") + ", columns " +
                         std::to_string(columns.size()));
            LOGFILE lf{};
            std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "NSEARCHED%d", ++logfiles);
            std::snprintf(lf.table_name, sizeof lf.table_name, "%s", table.c_str());
            lf.registration_id = -1;
            lf.registration.registration_id = -1;
            if (by_row_id) {
                lf.flags = 3; /* persistent, the row ids of the table's ID column */
                std::snprintf(lf.registration.rowid_column, sizeof lf.registration.rowid_column,
                              "ID");
            } else {
                lf.flags = 5; /* persistent, the layer's fids */
                lf.layer_id = kLayer;
                std::snprintf(lf.spatial_column, sizeof lf.spatial_column, "SHAPE");
            }
            int32_t fd = 0;
            ASSERT_EQ(DB_log_open(ctx(), &lf, 3, &fd), 0) << ctx()->error.err_msg1;
            zyltest::Stream raw(query_stream("logged", 50, 1000000));
            oratest::Query query(columns, {table}, "");
            ASSERT_NO_FATAL_FAILURE(describe_query(raw.get(), query));
            ASSERT_EQ(DB_stream_set_spatial_constraints(raw.get(), 1, &f.f, w, 0), 0)
                << raw->error.err_msg1;
            int32_t id = 0;
            zyltest::ShapePtr shape = zyltest::empty_shape();
            std::vector<void*> values = {shape.get(), &id};
            values.resize(columns.size());
            ASSERT_EQ(DB_stream_execute_query(raw.get(), fd, 0, values.data()), 0)
                << raw->error.err_msg1;
            std::vector<int16_t> ind(columns.size());
            std::set<int32_t> handed;
            int rc = 0;
            for (;;) {
                int32_t mask = 0, row = 0;
                rc = DB_stream_fetch_row(raw.get(), 1, values.data(), ind.data(), &mask, &row);
                if (rc != 0)
                    break;
                if (columns.size() > 1) {
                    EXPECT_EQ(id, shape->fid + kIdOffset) << "the row of its own feature";
                }
                if (by_row_id) {
                    EXPECT_EQ(row, shape->fid + kIdOffset) << "the row's id is handed out";
                }
                handed.insert(shape->fid);
            }
            EXPECT_EQ(rc, VX_STREAM_FINISHED) << raw->error.err_msg1;
            EXPECT_EQ(handed, fids);
            raw.reset();
            EXPECT_EQ(oratest::closed_logfile_ids(ctx(), look(), user_, fd, lf.logfile_name),
                      by_row_id ? row_ids : fids);
        }
    }
    EXPECT_EQ(DB_log_end(ctx()), 0);
}

// A query at a state as the server runs one: the features of the rows the state shows (the
// shared model's random history of a small tree; each adds version holds a spare feature of
// its own), with and without a window.
TEST_F(OraNormalizedSearch, AQueryAtAStateGivesTheFeaturesOfTheRowsTheStateShows)
{
    constexpr int32_t kRows = 150;
    const std::vector<Seed> seeds = load(2 * kRows);
    q("DELETE FROM " + business() + " WHERE id > " + std::to_string(kRows));
    oratest::MvHistory h;
    ASSERT_NO_FATAL_FAILURE(oratest::write_mv_history(look(), user_, 9, "shape", "integer", kRows,
                                                      25, 20261229, kRows + 1, &h));
    const ENVELOPE w = {240000, 360000, 590000, 620000};
    const std::string table = oratest::upper(table_);
    oratest::Filter f = oratest::box_filter(w, SM_ENVP);
    std::snprintf(f.f.table, sizeof f.f.table, "%s", table.c_str());
    std::snprintf(f.f.column, sizeof f.f.column, "SHAPE");
    const std::set<int32_t> in_window = expected(seeds, {f.f});
    for (const auto& [state, parent] : oratest::mv_tree()) {
        std::set<int32_t> shown, shown_in_window;
        h.payloads(
            state, [](int32_t base) { return base; }, in_window, &shown, &shown_in_window);
        oratest::StateRead at(state, 9, oratest::upper(user_) + "." + table, {"ID", "SHAPE"});
        for (const std::vector<std::string>& names :
             {std::vector<std::string>{"ID", "SHAPE"}, std::vector<std::string>{"SHAPE"}}) {
            for (bool window : {false, true}) {
                zyltest::Stream raw(query_stream("query", 50, 1000000));
                oratest::Query query(names, {table});
                ASSERT_EQ(DB_stream_init_query_layer(raw.get(), &query.info, at.filter(), nullptr,
                                                     nullptr),
                          0)
                    << raw->error.err_msg1;
                const std::set<int32_t> found =
                    oratest::query_fids(raw.get(), names, window ? &f.f : nullptr, w);
                EXPECT_EQ(found, window ? shown_in_window : shown)
                    << "state " << state << " columns " << names.size() << " window " << window;
                ASSERT_EQ(db_commit(ctx()), 0);
            }
        }
        /* the extent at the state: of the ordinates of the features it shows */
        VX_ENVELOPE want{1e300, 1e300, -1e300, -1e300};
        for (const Seed& s : seeds)
            for (const auto& element : s.elements)
                for (const VX_POINT& p : element)
                    if (shown.count(s.fid) != 0)
                        want = VX_ENVELOPE{std::min(want.minx, p.x), std::min(want.miny, p.y),
                                           std::max(want.maxx, p.x), std::max(want.maxy, p.y)};
        const VX_ENVELOPE e = oratest::extent_at(ctx(), cached(layer_), at.filter());
        EXPECT_DOUBLE_EQ(e.minx, want.minx) << "state " << state;
        EXPECT_DOUBLE_EQ(e.miny, want.miny) << "state " << state;
        EXPECT_DOUBLE_EQ(e.maxx, want.maxx) << "state " << state;
        EXPECT_DOUBLE_EQ(e.maxy, want.maxy) << "state " << state;
    }
}

// The arrays of the stream's last query are still there when a search is set up again on a
// stream read to its end: the search's fid-list attribute statement is a new one all the same.
TEST_F(OraNormalizedSearch, AStreamReadToItsEndGivesASearchSetUpAgainAllItsRows)
{
    const std::vector<Seed> seeds = load(200);
    const ENVELOPE w = {100000, 100000, 700000, 700000};
    const std::string table = oratest::upper(table_);
    zyltest::Stream raw(query_stream("again", 10, 1000000));
    for (int32_t method : {SM_AI, SM_ENVP, SM_AI}) {
        SCOPED_TRACE(method);
        oratest::Filter f = oratest::box_filter(w, method);
        std::snprintf(f.f.table, sizeof f.f.table, "%s", table.c_str());
        std::snprintf(f.f.column, sizeof f.f.column, "SHAPE");
        const std::set<int32_t> wanted = expected(seeds, {f.f});
        const std::vector<int32_t> want(wanted.begin(), wanted.end());
        ASSERT_GT(want.size(), 20u) << "more rows than one batch";
        oratest::Query query({"ID", "SHAPE"}, {table});
        ASSERT_NO_FATAL_FAILURE(describe_query(raw.get(), query));
        ASSERT_EQ(DB_stream_set_spatial_constraints(raw.get(), 1, &f.f, w, 0), 0);
        int32_t id = 0;
        zyltest::ShapePtr shape = zyltest::empty_shape();
        void* values[2] = {&id, shape.get()};
        ASSERT_EQ(DB_stream_execute_query(raw.get(), 0, 0, values), 0) << raw->error.err_msg1;
        int16_t ind[2] = {0, 0};
        std::vector<int32_t> got;
        int rc = 0;
        while ((rc = DB_stream_fetch_row(raw.get(), 0, values, ind, nullptr, nullptr)) == 0) {
            EXPECT_EQ(shape->fid, id);
            got.push_back(id);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << raw->error.err_msg1;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
    }
}

TEST_F(OraNormalizedSearch, FidListShapesFollowTheirAttributeRowsAcrossArrayFetches)
{
    const std::vector<Seed> seeds = load(120);
    /* a business row without a feature: an empty shape */
    q("INSERT INTO " + business() + " VALUES (500, 500)");
    /* the geometry rows stored last row first: each feature's rows are put in order by the
     * read, not by where they lie */
    q("CREATE TEMPORARY TABLE turned AS SELECT * FROM " + t("_sdogeom") +
      " ORDER BY sdo_gid DESC, sdo_eseq DESC, sdo_seq DESC; TRUNCATE " + t("_sdogeom") +
      "; INSERT INTO " + t("_sdogeom") + " SELECT * FROM turned; ANALYZE " + t("_sdogeom"));
    ASSERT_EQ(db_commit(ctx()), 0);
    /* the rows a feature read packed in one (the default) and one by one */
    const LeversRestored restore;
    for (const char* off : {"", "sdo_aggregate"}) {
        SCOPED_TRACE(std::string("levers off: ") + off);
        VXS_set_levers_off(off);
        expect_fid_list_shapes(seeds);
    }
}

void OraNormalizedSearch::expect_fid_list_shapes(const std::vector<Seed>& seeds)
{
    struct Case {
        int32_t shape_bytes; /* 200: a few rows an array fetch */
        const char* by;      /* descending: the rows in the clause's order, not in fid order */
    } const cases[] = {
        {1000000, ""}, {200, ""}, {1000000, "ORDER BY ID DESC"}, {200, "ORDER BY ID DESC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.by) + " " + std::to_string(c.shape_bytes));
        const bool descending = c.by[0] != '\0';
        zyltest::Stream raw(query_stream("fids", 20, c.shape_bytes));
        DB_STREAM* p = raw.get();
        oratest::Query query({"ID", "SHAPE"}, {oratest::upper(table_)}, "id % 4 <> 1", c.by);
        ASSERT_NO_FATAL_FAILURE(describe_query(p, query));
        int32_t id = 0;
        zyltest::ShapePtr shape = zyltest::empty_shape();
        void* values[2] = {&id, shape.get()};
        ASSERT_EQ(DB_stream_execute_query(p, 0, 0, values), 0) << p->error.err_msg1;
        int16_t ind[2] = {0, 0};
        int32_t rows = 0, last = 0;
        int rc = 0;
        while ((rc = DB_stream_fetch_row(p, 0, values, ind, nullptr, nullptr)) == 0) {
            ++rows;
            if (descending) {
                EXPECT_TRUE(last == 0 || id < last) << id << " after " << last;
            }
            last = id;
            if (id == 500) {
                EXPECT_EQ(shape->numofpts, 0);
                continue;
            }
            const Seed& s = seeds[static_cast<size_t>(id - 1)];
            EXPECT_EQ(shape->fid, id);
            ASSERT_EQ(VXS_feature_uncompress(1, shape.get()), 0);
            EXPECT_EQ(shape->numofpts, s.shape->numofpts) << id;
            EXPECT_EQ(points_of(shape.get()), points_of(s.shape.get())) << id;
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << p->error.err_msg1;
        EXPECT_EQ(rows, 91) << "the rows of id % 4 <> 1 of 1..120, and 500";
    }
    /* the shape column alone, no condition: a scan of the geometry rows in fid order */
    zyltest::Stream raw(query_stream("scan", 20, 200));
    oratest::Query query({"SHAPE"}, {oratest::upper(table_)}, "");
    STATE_FILTER state{};
    ASSERT_EQ(DB_stream_init_query_layer(raw.get(), &query.info, &state, nullptr, nullptr), 0);
    ASSERT_TRUE(raw->feature_scan);
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(raw.get(), nullptr, &n, &defs, nullptr), 0);
    zyltest::ShapePtr shape = zyltest::empty_shape();
    void* values[1] = {shape.get()};
    ASSERT_EQ(DB_stream_execute_query(raw.get(), 0, 0, values), 0) << raw->error.err_msg1;
    int16_t ind[1] = {0};
    int32_t next = 1;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(raw.get(), 0, values, ind, nullptr, nullptr)) == 0) {
        ASSERT_EQ(shape->fid, next) << "in fid order, none left out";
        ASSERT_EQ(VXS_feature_uncompress(1, shape.get()), 0);
        EXPECT_EQ(points_of(shape.get()),
                  points_of(seeds[static_cast<size_t>(next - 1)].shape.get()));
        ++next;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << raw->error.err_msg1;
    EXPECT_EQ(next, 121);
    /* a search over the whole layer gives every feature */
    expect_search(seeds, {oratest::box_filter({0, 0, 1000000, 1000000}, SM_AI).f}, "all");
}

} // namespace

namespace {

TEST_F(OraNormalizedSearch, AnEntityMaskKeepsTheFeaturesOfItsElementTypesAndAreaReadsZero)
{
    const std::vector<Seed> seeds = load(60);
    /* a nil feature: the writer's one row of element type 0 */
    q("INSERT INTO " + t("_sdogeom") +
      " VALUES (700, 0, 0, 0, NULL, NULL, NULL, NULL, NULL, "
      "NULL)");
    q("INSERT INTO " + business() + " VALUES (700, 700)");
    ASSERT_EQ(db_commit(ctx()), 0);
    struct Case {
        int32_t mask;
        std::set<int32_t> etypes;
    } cases[] = {
        {VX_EFLAG_AREA, {3}}, {VX_EFLAG_POINT | VX_EFLAG_LINE, {1, 2}}, {VX_EFLAG_NIL, {0}}};
    for (const Case& c : cases) {
        std::set<int32_t> want;
        for (const Seed& s : seeds)
            if (c.etypes.count(s.etype) != 0)
                want.insert(s.fid);
        if (c.etypes.count(0) != 0)
            want.insert(700);
        zyltest::Stream raw(query_stream("mask", 20, 100000));
        oratest::Query query({"ID", "SHAPE.AREA", "SHAPE.LEN"}, {oratest::upper(table_)}, "", "",
                             c.mask);
        STATE_FILTER state{};
        ASSERT_EQ(DB_stream_init_query_layer(raw.get(), &query.info, &state, nullptr, nullptr), 0)
            << raw->error.err_msg1;
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        ASSERT_EQ(DB_stream_describe_sql(raw.get(), nullptr, &n, &defs, nullptr), 0)
            << raw->error.err_msg1;
        ASSERT_EQ(n, 3);
        int32_t id = 0;
        int32_t area = -1, len = -1; /* the constant 0, an integer */
        void* values[3] = {&id, &area, &len};
        ASSERT_EQ(DB_stream_execute_query(raw.get(), 0, 0, values), 0) << raw->error.err_msg1;
        int16_t ind[3] = {0, 0, 0};
        std::set<int32_t> found;
        int rc = 0;
        while ((rc = DB_stream_fetch_row(raw.get(), 0, values, ind, nullptr, nullptr)) == 0) {
            found.insert(id);
            EXPECT_EQ(defs[1].zyl_type, VX_INTEGER_TYPE);
            EXPECT_EQ(area, 0);
            EXPECT_EQ(len, 0);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << raw->error.err_msg1;
        EXPECT_EQ(found, want) << "mask " << c.mask;
    }
}

} // namespace

namespace {

TEST_F(OraNormalizedSearch, TilesRebuiltByTheLayerFindTheSameFeatures)
{
    const std::vector<Seed> seeds = load(200);
    q("DELETE FROM " + t("_sdoindex"));
    ASSERT_EQ(DB_SDO_PopulateIndex(ctx(), kLayer, cached(kLayer)->table_name), 0)
        << ctx()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    ASSERT_NE(q("SELECT count(*) FROM " + t("_sdoindex")), "0");
    for (int32_t method : {SM_CP, SM_AI, SM_SC, SM_PIP}) {
        oratest::Filter f = oratest::box_filter({100000, 100000, 600000, 450000}, method);
        expect_search(seeds, {f.f}, "rebuilt, method " + std::to_string(method));
    }
}

TEST_F(OraNormalizedSearch, TheLayersVerifyGeometryDecidesWhetherShapesReadAreVerified)
{
    std::vector<Seed> seeds = load(200);
    /* a bow tie stored by another writer: its ring crosses itself (tiled as its square) */
    Seed bow = seed(500, 3, {{{600, 600}, {620, 600}, {620, 620}, {600, 620}, {600, 600}}});
    bow.elements = {{{600, 600}, {620, 620}, {620, 600}, {600, 620}, {600, 600}}};
    put(bow);
    ASSERT_EQ(db_commit(ctx()), 0);
    oratest::Filter all = oratest::box_filter({0, 0, 1000000, 1000000}, SM_AI);
    oratest::Filter some = oratest::box_filter({100000, 100000, 300000, 250000}, SM_AI);
    for (const char* verify : {"FALSE", "TRUE"}) {
        SCOPED_TRACE(verify);
        q("UPDATE " + t("_sdolayer") + " SET verify_geometry = '" + verify + "'");
        ASSERT_EQ(db_commit(ctx()), 0);
        const bool checked = verify[0] == 'T';
        expect_search(seeds, {some.f}, "a window without the bow tie");
        DB_STREAM* s = search_stream({all.f});
        int end = 0;
        const std::vector<int32_t> got = run(s, &end);
        std::set<int32_t> want = expected(seeds, {all.f});
        if (checked) {
            EXPECT_NE(end, VX_STREAM_FINISHED);
            EXPECT_NE(std::string(s->error.err_msg1).find("feature 500"), std::string::npos)
                << s->error.err_msg1;
            EXPECT_EQ(std::count(got.begin(), got.end(), 500), 0);
        } else {
            EXPECT_EQ(end, VX_STREAM_FINISHED) << s->error.err_msg1;
            want.insert(500);
            EXPECT_EQ(std::set<int32_t>(got.begin(), got.end()), want);
        }
        oratest::reset_search(s);
    }
}

TEST_F(OraNormalizedSearch, ALayoutChangedByOtherConnectionsReachesTheNextSearch)
{
    const std::vector<Seed> seeds = load(200);
    const ENVELOPE wide = {100000, 100000, 600000, 450000};
    oratest::Filter f = oratest::box_filter(wide, SM_AI);
    expect_both(seeds, &f, wide, "the layout as made"); /* kept on this connection */
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = admin_;
    cb.layers = 40;
    oratest::Context other = oratest::open_user(cb);
    ASSERT_NE(other, nullptr);
    /* new bounds give every tile another code: windows of the old ones miss the new tiles */
    q("UPDATE " + t("_sdodim") + " SET sdo_lb = -500, sdo_ub = 2700");
    ASSERT_EQ(DB_SDO_PopulateIndex(other.get(), kLayer, cached(kLayer)->table_name), 0)
        << other->error.err_msg1;
    ASSERT_EQ(db_commit(other.get()), 0);
    expect_both(seeds, &f, wide, "bounds changed elsewhere");
    const ENVELOPE narrow = {500000, 500000, 560000, 540000};
    oratest::Filter small = oratest::box_filter(narrow, SM_AI);
    expect_both(seeds, &small, narrow, "a small window on the new tiles");

    ASSERT_EQ(ctx()->sdo_layouts.count(kLayer), 1u);
    EXPECT_EQ(ctx()->sdo_layouts.at(kLayer).tiling.xlb, -500.0);

    /* the geometry table made again elsewhere with two pairs a row: the statement of the kept
     * layout names columns that are gone */
    q("DROP TABLE " + t("_sdogeom"));
    q("CREATE TABLE " + t("_sdogeom") +
      " (sdo_gid int4 NOT NULL, sdo_eseq int4 NOT NULL, sdo_etype int4 NOT NULL, sdo_seq int4 NOT "
      "NULL, sdo_x1 float8, sdo_y1 float8, sdo_x2 float8, sdo_y2 float8)");
    for (const Seed& seed : seeds)
        put_rows(seed, 2);
    q("UPDATE " + t("_sdolayer") + " SET sdo_ordcnt = 4");
    expect_both(seeds, &f, wide, "two pairs a row");

    q("INSERT INTO " + t("_sdodim") + " SELECT * FROM " + t("_sdodim") + " WHERE sdo_dimnum = 1");
    DB_STREAM* s = search_stream({f.f});
    int end = 0;
    EXPECT_TRUE(run(s, &end).empty());
    EXPECT_EQ(end, VX_NORM_DIM_VALUE_NOT_FOUND) << s->error.err_msg1;
    oratest::reset_search(s);
}

} // namespace
