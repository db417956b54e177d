/*
 * tests/client/clstream_stats_e2e_test.cpp
 *    Figures over a stream's query (commands 189, 190, 191) from a client program on every
 *    road (direct; zylport native and XDR, shared memory, modes 2 and 3), on a layer of 20,000 points and one of 5,000
 *    50-vertex polygons (fewer than a benchmark's layers, so that the suite stays quick).
 *
 *    StreamStatsE2e.CasesAgreeWithTheFetchedRows  one table of stream cases: every figure of 190,
 *                                            191 and 189 (each statistic flag) against what
 *                                            the test computes from the rows the same query
 *                                            fetches; the stream takes a new query afterwards
 *                                            and no temporary logfile is left
 *    StreamStatsE2e.FiguresAgreeWithPostgis        envelope and counts of box queries against
 *                                            ST_Extent and the aggregates over && and
 *                                            ST_Intersects on the PostGIS copies
 *    StreamStatsE2e.ClientChecks                   the calls' refusals before anything is sent
 *    StreamStatsE2e.ConcurrentLoggedStatistics     8 connections computing while a ninth inserts
 *                                            outside their box
 *    StatsDirect.AFailureInTheLoggedFetch    a hook fails the logged fetch half-way
 *    StatsKilled.AClientKilledMidComputation the next connection finds no temporary logfile
 *    StatsRaw.BadInput                       a raw-protocol client: unknown stream, a query
 *                                            without tables, an unterminated where clause, a
 *                                            table name of 300 characters
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "client/clnt.h"
#include "tests/client/clstream_stats_e2e_fixture.h"

namespace stse2e {
namespace {

/* The spatial filter of a case. */
enum FilterKind { kNoFilter, kEnvelopeBox, kExactBox, kDisjointBoxes, kWholeBox };

constexpr double kBox[4] = {200, 200, 450, 450}; /* coordinate units */

struct Case {
    const char* name;
    const LayerSpec* layer; /* the layer the figures are over */
    std::vector<const char*> tables;
    const char* where;
    FilterKind filter;
    int32_t masks;
    bool named_logfile;
    int32_t code;
};

/* What the test computes from one fetched row. */
struct Row {
    int32_t id = 0, num = 0, entity = 0, points = 0;
    VX_ENVELOPE e{};
    double area = 0, length = 0;
};

/* A query information over tables and where (null: none), with columns when given. */
struct Query {
    VX_QUERYINFO* q = nullptr;
    Query(const std::vector<const char*>& tables, const char* where,
          const std::vector<const char*>& columns = {}, const char* logfile = nullptr)
    {
        EXPECT_EQ(VX_queryinfo_create(&q), 0);
        std::vector<const char*> t = tables;
        EXPECT_EQ(VX_queryinfo_set_tables(q, static_cast<int32_t>(t.size()), t.data(), nullptr),
                  0);
        if (!columns.empty()) {
            std::vector<const char*> c = columns;
            EXPECT_EQ(VX_queryinfo_set_columns(q, static_cast<int32_t>(c.size()), c.data()), 0);
        }
        if (where != nullptr) {
            EXPECT_EQ(VX_queryinfo_set_where_clause(q, where), 0);
        }
        if (logfile != nullptr) {
            EXPECT_EQ(VX_queryinfo_set_logfile(q, logfile), 0);
        }
    }
    ~Query() { VX_queryinfo_free(q); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
};

/* The filters of a kind on the layer's SHAPE column (kept alive with their shapes). */
struct Filters {
    cltest::Ref ref;
    std::vector<VX_SHAPE> shapes;
    std::vector<VX_FILTER> list;
    Filters(VX_CONNECTION c, FilterKind kind, const LayerSpec& layer)
    {
        if (kind != kNoFilter) { // the shapes in the layer's own reference
            VX_LAYERINFO info = nullptr;
            EXPECT_EQ(VX_layerinfo_create(nullptr, &info), 0);
            EXPECT_EQ(VX_layer_get_info(c, layer.table, "SHAPE", info), 0);
            EXPECT_EQ(VX_layerinfo_get_coordref(info, ref.p), 0);
            VX_layerinfo_free(info);
        }
        auto add = [&](double x0, double y0, double x1, double y1, int32_t method) {
            VX_SHAPE s = nullptr;
            EXPECT_EQ(VX_shape_create(ref.p, &s), 0);
            EXPECT_EQ(cltest::polygon(s, cltest::box(x0, y0, x1, y1)), 0);
            shapes.push_back(s);
            VX_FILTER f{};
            std::snprintf(f.table, sizeof f.table, "%s", layer.table);
            std::strcpy(f.column, "SHAPE");
            f.filter_type = VX_SHAPE_FILTER;
            f.filter.shape = s;
            f.method = method;
            f.truth = 1;
            list.push_back(f);
        };
        if (kind == kEnvelopeBox)
            add(kBox[0], kBox[1], kBox[2], kBox[3], SM_ENVP);
        else if (kind == kExactBox)
            add(kBox[0], kBox[1], kBox[2], kBox[3], SM_ET_OR_AI);
        else if (kind == kWholeBox)
            add(0, 0, 1000, 1000, SM_ENVP);
        else if (kind == kDisjointBoxes) {
            add(100, 100, 200, 200, SM_ENVP);
            add(600, 600, 700, 700, SM_ENVP);
        }
    }
    ~Filters()
    {
        for (VX_SHAPE s : shapes)
            VX_shape_free(s);
    }
    Filters(const Filters&) = delete;
    Filters& operator=(const Filters&) = delete;
    /* The filters on the stream, or none (a stream keeps its filters from query to query). */
    int32_t apply(VX_STREAM s, int32_t masks)
    {
        return VX_stream_set_spatial_constraints(s, 2, masks, static_cast<int32_t>(list.size()),
                                                 list.empty() ? nullptr : list.data());
    }
};

/* Every row the case's query fetches (a join's repeats as often as they come). */
std::vector<Row> fetch_rows(VX_STREAM s, const Case& k, const char* logfile)
{
    const std::string t = k.layer->table;
    const std::string id = t + ".ID", num = t + ".NUM", shape = t + ".SHAPE";
    Query query(k.tables, k.where, {id.c_str(), num.c_str(), shape.c_str()}, logfile);
    std::vector<Row> rows;
    Filters filters(s->connection, k.filter, *k.layer);
    int32_t rc = VX_stream_query_with_info(s, query.q);
    EXPECT_EQ(rc, 0) << s->error.err_msg1;
    EXPECT_EQ(filters.apply(s, k.masks), 0) << s->error.err_msg1;
    EXPECT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    VX_SHAPE got = nullptr;
    EXPECT_EQ(VX_shape_create(nullptr, &got), 0);
    while ((rc = VX_stream_fetch(s)) == 0) {
        Row r;
        EXPECT_EQ(VX_stream_get_integer(s, 1, &r.id), 0);
        EXPECT_EQ(VX_stream_get_integer(s, 2, &r.num), 0);
        EXPECT_EQ(VX_stream_get_shape(s, 3, got), 0);
        r.entity = cltest::type_of(got);
        r.points = cltest::num_points(got);
        EXPECT_EQ(VX_shape_get_extent(got, 0, &r.e), 0);
        r.area = r.entity == VX_SHAPE_AREA ? cltest::area(got) : 0;
        r.length = r.entity == VX_SHAPE_AREA ? cltest::length(got) : 0;
        rows.push_back(r);
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    VX_shape_free(got);
    EXPECT_EQ(VX_stream_close(s, 0), 0);
    return rows;
}

void expect_near(double got, double want, const char* what)
{
    EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want))) << what;
}

void check_extent(const std::vector<Row>& rows, const VX_ENVELOPE& e, double minz,
                  double maxz)
{
    VX_ENVELOPE want{2147483647.0, 2147483647.0, 0, 0};
    if (!rows.empty())
        want = VX_ENVELOPE{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const Row& r : rows) {
        want.minx = std::min(want.minx, r.e.minx);
        want.miny = std::min(want.miny, r.e.miny);
        want.maxx = std::max(want.maxx, r.e.maxx);
        want.maxy = std::max(want.maxy, r.e.maxy);
    }
    expect_near(e.minx, want.minx, "minx");
    expect_near(e.miny, want.miny, "miny");
    expect_near(e.maxx, want.maxx, "maxx");
    expect_near(e.maxy, want.maxy, "maxy");
    EXPECT_EQ(minz, 0);
    EXPECT_EQ(maxz, 0);
}

void check_layer_stats(const std::vector<Row>& rows, const LayerSpec& layer,
                       const VX_LAYER_STATS& st)
{
    const auto n = static_cast<int32_t>(rows.size());
    EXPECT_EQ(st.layer_id, layer.layer_id);
    EXPECT_EQ(st.TotalFeatures, n);
    EXPECT_EQ(layer.polygons ? st.AREAs : st.POINTs, n);
    EXPECT_EQ(layer.polygons ? st.POINTs : st.AREAs, 0);
    if (n == 0) {
        EXPECT_EQ(st.minFid, 0);
        EXPECT_EQ(st.maxPoints, 0);
        return;
    }
    /* fids are given in load order from 1: the feature id equals the business id */
    int32_t min_fid = INT_MAX, max_fid = 0, min_points = INT_MAX, max_points = 0;
    double area = 0, len = 0, min_area = DBL_MAX, max_area = 0, points = 0;
    VX_ENVELOPE b{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const Row& r : rows) {
        min_fid = std::min(min_fid, r.id);
        max_fid = std::max(max_fid, r.id);
        min_points = std::min(min_points, r.points);
        max_points = std::max(max_points, r.points);
        points += r.points;
        area += r.area;
        len += r.length;
        min_area = std::min(min_area, r.area);
        max_area = std::max(max_area, r.area);
        b = VX_ENVELOPE{std::min(b.minx, r.e.minx), std::min(b.miny, r.e.miny),
                        std::max(b.maxx, r.e.maxx), std::max(b.maxy, r.e.maxy)};
    }
    EXPECT_EQ(st.minFid, min_fid);
    EXPECT_EQ(st.maxFid, max_fid);
    EXPECT_EQ(st.minPoints, min_points);
    EXPECT_EQ(st.maxPoints, max_points);
    expect_near(st.averagePoints, points / n, "average points");
    expect_near(st.bounds.minx, b.minx, "bounds");
    expect_near(st.bounds.maxy, b.maxy, "bounds");
    if (layer.polygons) {
        expect_near(st.minArea, min_area, "min area");
        expect_near(st.maxArea, max_area, "max area");
        expect_near(st.averageArea, area / n, "average area");
        expect_near(st.averageLength, len / n, "average length");
    }
}

/* Each statistic flag of 189 over the NUM column; again runs before each call (the call
 * closes the stream's query, and with it its filters). */
void check_table_stats(VX_STREAM s, const VX_QUERYINFO* q, const std::vector<Row>& rows,
                       const LayerSpec& layer, const std::function<void()>& again)
{
    const std::string column = std::string(layer.table) + ".NUM";
    std::set<int32_t> distinct;
    double sum = 0, sq = 0, lo = DBL_MAX, hi = -DBL_MAX;
    for (const Row& r : rows) {
        distinct.insert(r.num);
        sum += r.num;
        sq += static_cast<double>(r.num) * r.num;
        lo = std::min<double>(lo, r.num);
        hi = std::max<double>(hi, r.num);
    }
    const double n = static_cast<double>(rows.size());
    for (const int32_t flag : {VX_STATS_MIN, VX_STATS_AVERAGE, VX_STATS_MAX, VX_STATS_STD_DEV,
                               VX_STATS_COUNT, VX_STATS_DISTINCT_VALUES}) {
        VX_STATS* st = nullptr;
        again();
        const int32_t rc = VX_stream_calculate_table_statistics(s, column.c_str(), flag, q, 0, &st);
        ASSERT_TRUE(rc == 0 || (rc == VX_TOO_MANY_DISTINCTS && flag == VX_STATS_DISTINCT_VALUES))
            << flag << " " << rc << " " << s->error.err_msg1;
        if (flag == VX_STATS_COUNT) {
            EXPECT_EQ(st->count, static_cast<int32_t>(n));
        } else if (n > 0 && flag == VX_STATS_MIN) {
            expect_near(st->min, lo, "min");
        } else if (n > 0 && flag == VX_STATS_MAX) {
            expect_near(st->max, hi, "max");
        } else if (n > 0 && flag == VX_STATS_AVERAGE) {
            expect_near(st->average, sum / n, "average");
        } else if (n > 1 && flag == VX_STATS_STD_DEV) {
            EXPECT_NEAR(st->std_dev, std::sqrt((sq - sum * sum / n) / (n - 1)), 1e-6);
        }
        if (flag == VX_STATS_DISTINCT_VALUES) {
            // as many values as the connection's MAXDISTINCT lets through, -1003 when cut
            ASSERT_NE(st->distinct, nullptr);
            const auto got = static_cast<size_t>(st->distinct->num_values);
            EXPECT_LE(got, distinct.size());
            EXPECT_EQ(rc == VX_TOO_MANY_DISTINCTS, got < distinct.size());
            for (size_t i = 0; i < got; ++i)
                EXPECT_EQ(distinct.count(st->distinct->values[i].value.ival), 1u);
        }
        VX_table_free_stats(st);
    }
}

/* A persistent logfile of the points whose id is a multiple of 5; its name. */
std::string make_named_logfile(VX_CONNECTION c, const std::string& name)
{
    VX_log_delete(c, name.c_str());
    char table[VX_LOGFILE_NAME_SIZE];
    std::snprintf(table, sizeof table, "%s", kPoints.table);
    int32_t fd = 0;
    EXPECT_EQ(VX_log_open(c, name.c_str(), table, VX_LOG_CREATE, 1, &fd), 0);
    std::vector<int32_t> ids;
    for (int32_t id = 5; id <= kPoints.features; id += 5)
        ids.push_back(id);
    EXPECT_EQ(VX_log_add_id_list(c, fd, static_cast<int32_t>(ids.size()), ids.data()), 0);
    EXPECT_EQ(VX_log_close(c, fd), 0);
    return name;
}

const Case kCases[] = {
    {"no filter", &kPoints, {"ST_POINTS"}, nullptr, kNoFilter, 0, false, 0},
    {"attribute where clause", &kPoints, {"ST_POINTS"}, "num < 300 AND val > 100", kNoFilter, 0,
     false, 0},
    {"box by envelope, masks on", &kPoints, {"ST_POINTS"}, nullptr, kEnvelopeBox, 1, false, 0},
    {"box by envelope, masks off", &kPoints, {"ST_POINTS"}, "num > 100", kEnvelopeBox, 0, false,
     0},
    {"exact intersects on polygons", &kPolygons, {"ST_POLYS"}, nullptr, kExactBox, 0, false, 0},
    {"a named logfile", &kPoints, {"ST_POINTS"}, "num < 500", kNoFilter, 0, true, 0},
    {"a named logfile and a box", &kPoints, {"ST_POINTS"}, nullptr, kEnvelopeBox, 0, true, 0},
    {"two tables, one a layer", &kPoints, {"ST_POINTS", "ST_PLAIN"},
     "ST_POINTS.ID = ST_PLAIN.ID AND ST_PLAIN.KIND = 0", kNoFilter, 0, false, 0},
    {"two tables repeating ids, a box", &kPoints, {"ST_POINTS", "ST_PLAIN"},
     "ST_POINTS.ID = ST_PLAIN.ID", kEnvelopeBox, 0, false, 0},
    {"filters that prove the result empty", &kPoints, {"ST_POINTS"}, nullptr, kDisjointBoxes, 0,
     false, 0},
    {"two layers", &kPoints, {"ST_POINTS", "ST_POLYS"}, "ST_POINTS.ID = ST_POLYS.ID", kNoFilter,
     0, false, VX_MULTIPLE_SPATIAL_COLUMNS},
    {"no layer", &kPoints, {"ST_PLAIN"}, nullptr, kNoFilter, 0, false, VX_LAYER_NOT_FOUND},
};

class StreamStatsE2e : public cltest::SharedRoadsSuite<Roads> {};

TEST_P(StreamStatsE2e, CasesAgreeWithTheFetchedRows)
{
    const std::string logfile = make_named_logfile(c_, "st_fives_" + GetParam());
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        const char* named = k.named_logfile ? logfile.c_str() : nullptr;
        Query query(k.tables, k.where, {}, named);
        Filters filters(s->connection, k.filter, *k.layer);
        VX_ENVELOPE e{};
        double minz = -1, maxz = -1;
        ASSERT_EQ(filters.apply(s, k.masks), 0) << s->error.err_msg1;
        ASSERT_EQ(VX_stream_calculate_layer_extent(s, query.q, &e, &minz, &maxz), k.code)
            << s->error.err_msg1;
        EXPECT_EQ(temporary_logfiles(), 0);
        if (k.code != 0) {
            VX_LAYER_STATS st{};
            ASSERT_EQ(filters.apply(s, k.masks), 0);
            EXPECT_EQ(VX_stream_calculate_layer_statistics(s, query.q, &st), k.code);
            continue;
        }
        // The stream's query was closed: the same stream runs the fetch of the same query.
        const std::vector<Row> rows = fetch_rows(s, k, named);
        EXPECT_EQ(rows.empty(), k.filter == kDisjointBoxes);
        check_extent(rows, e, minz, maxz);
        VX_LAYER_STATS st{};
        ASSERT_EQ(filters.apply(s, k.masks), 0);
        ASSERT_EQ(VX_stream_calculate_layer_statistics(s, query.q, &st), 0) << s->error.err_msg1;
        check_layer_stats(rows, *k.layer, st);
        check_table_stats(s, query.q, rows, *k.layer,
                          [&] { ASSERT_EQ(filters.apply(s, k.masks), 0); });
        EXPECT_EQ(temporary_logfiles(), 0);
    }
    VX_stream_free(s);
    VX_log_delete(c_, logfile.c_str());
}

/* One number of the test cluster. */
double pg_number(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get()) << sql;
    return PQntuples(r.get()) == 1 ? std::atof(PQgetvalue(r.get(), 0, 0)) : -1;
}

TEST_P(StreamStatsE2e, FiguresAgreeWithPostgis)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    char box[160];
    std::snprintf(box, sizeof box, "ST_MakeEnvelope(%g, %g, %g, %g)", kBox[0], kBox[1], kBox[2],
                  kBox[3]);
    for (const LayerSpec* layer : {&kPoints, &kPolygons}) {
        SCOPED_TRACE(layer->table);
        const std::string gis = std::string("zyltest.") + layer->lower + "_gis";
        const std::string selected = " FROM " + gis + " WHERE g && " + box +
                                     " AND ST_Intersects(g, " + box + ")";
        Query query({layer->table}, nullptr);
        Filters filters(c_, layer->polygons ? kExactBox : kEnvelopeBox, *layer);
        VX_ENVELOPE e{};
        double minz = -1, maxz = -1;
        ASSERT_EQ(filters.apply(s, 0), 0);
        ASSERT_EQ(VX_stream_calculate_layer_extent(s, query.q, &e, &minz, &maxz), 0)
            << s->error.err_msg1;
        expect_near(e.minx, pg_number("SELECT ST_XMin(ST_Extent(g))" + selected), "minx");
        expect_near(e.miny, pg_number("SELECT ST_YMin(ST_Extent(g))" + selected), "miny");
        expect_near(e.maxx, pg_number("SELECT ST_XMax(ST_Extent(g))" + selected), "maxx");
        expect_near(e.maxy, pg_number("SELECT ST_YMax(ST_Extent(g))" + selected), "maxy");
        EXPECT_EQ(minz, pg_number("SELECT coalesce(min(ST_ZMin(g)), 0)" + selected));
        EXPECT_EQ(maxz, pg_number("SELECT coalesce(max(ST_ZMax(g)), 0)" + selected));
        VX_LAYER_STATS st{};
        ASSERT_EQ(filters.apply(s, 0), 0);
        ASSERT_EQ(VX_stream_calculate_layer_statistics(s, query.q, &st), 0);
        EXPECT_EQ(st.TotalFeatures, pg_number("SELECT count(*)" + selected));
        EXPECT_EQ(st.minFid, pg_number("SELECT min(id)" + selected));
        EXPECT_EQ(st.maxFid, pg_number("SELECT max(id)" + selected));
        EXPECT_EQ(st.maxPoints, pg_number("SELECT max(ST_NPoints(g))" + selected));
        if (layer->polygons) {
            expect_near(st.averageArea, pg_number("SELECT avg(ST_Area(g))" + selected), "area");
            expect_near(st.maxLength, pg_number("SELECT max(ST_Perimeter(g))" + selected),
                        "perimeter");
        }
    }
    // Without a filter: the whole layer, computed directly.
    Query all({kPolygons.table}, nullptr);
    VX_ENVELOPE e{};
    ASSERT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 0, nullptr), 0);
    ASSERT_EQ(VX_stream_calculate_layer_extent(s, all.q, &e, nullptr, nullptr), 0);
    expect_near(e.maxx, pg_number("SELECT ST_XMax(ST_Extent(g)) FROM zyltest.st_polys_gis"),
                "maxx");
    VX_stream_free(s);
}

TEST_P(StreamStatsE2e, ClientChecksBeforeAnythingIsSent)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    Query ok({kPoints.table}, nullptr);
    Query columns({kPoints.table}, nullptr, {"ID"});
    VX_ENVELOPE e{};
    VX_LAYER_STATS st{};
    VX_QUERYINFO* fresh = nullptr; // valid, but no construct yet
    ASSERT_EQ(VX_queryinfo_create(&fresh), 0);
    EXPECT_EQ(VX_stream_calculate_layer_extent(s, nullptr, &e, nullptr, nullptr),
              VX_QUERYINFO_NOT_INIT);
    EXPECT_EQ(VX_stream_calculate_layer_extent(s, ok.q, nullptr, nullptr, nullptr),
              VX_INVALID_POINTER);
    EXPECT_EQ(VX_stream_calculate_layer_extent(s, columns.q, &e, nullptr, nullptr),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_stream_calculate_layer_statistics(s, nullptr, &st), VX_QUERYINFO_NOT_INIT);
    EXPECT_EQ(VX_stream_calculate_layer_statistics(s, ok.q, nullptr), VX_INVALID_POINTER);
    // a query's columns do not matter to the layer statistics
    EXPECT_EQ(VX_stream_calculate_layer_statistics(s, columns.q, &st), 0) << s->error.err_msg1;
    EXPECT_EQ(st.TotalFeatures, pg_number("SELECT count(*) FROM zyltest.st_points"));
    const int32_t fresh_extent = VX_stream_calculate_layer_extent(s, fresh, &e, nullptr, nullptr);
    EXPECT_TRUE(fresh_extent == VX_INVALID_POINTER || fresh_extent == VX_INVALID_PARAM_VALUE)
        << fresh_extent;
    VX_queryinfo_free(fresh);
    // A stream whose query runs takes no statistics (-52) until it is closed.
    Query fetch({kPoints.table}, nullptr, {"ID"});
    ASSERT_EQ(VX_stream_query_with_info(s, fetch.q), 0);
    ASSERT_EQ(VX_stream_execute(s), 0);
    EXPECT_EQ(VX_stream_calculate_layer_extent(s, ok.q, &e, nullptr, nullptr),
              VX_STREAM_IN_PROGRESS);
    EXPECT_EQ(VX_stream_calculate_layer_statistics(s, ok.q, &st), VX_STREAM_IN_PROGRESS);
    ASSERT_EQ(VX_stream_close(s, 0), 0);
    EXPECT_EQ(VX_stream_calculate_layer_extent(s, ok.q, &e, nullptr, nullptr), 0);
    VX_stream_free(s);
}

/* The layer statistics of the points in the box on a stream of c (logged path). */
int32_t box_statistics(VX_CONNECTION c, VX_LAYER_STATS* st)
{
    VX_STREAM s = nullptr;
    int32_t rc = VX_stream_create(c, &s);
    if (rc != 0)
        return rc;
    Query query({kPoints.table}, nullptr);
    Filters filters(c, kEnvelopeBox, kPoints);
    if ((rc = filters.apply(s, 0)) == 0)
        rc = VX_stream_calculate_layer_statistics(s, query.q, st);
    VX_stream_free(s);
    return rc;
}

TEST_P(StreamStatsE2e, ConcurrentLoggedStatisticsWhileAnotherInserts)
{
    constexpr int kClients = 8, kRounds = 3, kInserted = 200;
    const std::string inserted = "SELECT count(*) FROM zyltest.st_points WHERE id >= 900000";
    const double before = pg_number(inserted);
    VX_LAYER_STATS want{};
    ASSERT_EQ(box_statistics(c_, &want), 0);
    std::vector<std::unique_ptr<Conn>> clients;
    for (int k = 0; k < kClients; ++k) {
        clients.push_back(std::make_unique<Conn>(roads_->open(GetParam())));
        ASSERT_NE(clients.back()->c, nullptr);
    }
    std::atomic<int> mismatches{0}, failures{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kClients; ++k)
        threads.emplace_back([&, k] {
            for (int round = 0; round < kRounds; ++round) {
                VX_LAYER_STATS got{};
                if (box_statistics(*clients[static_cast<size_t>(k)], &got) != 0)
                    ++failures;
                else if (std::memcmp(&got, &want, sizeof got) != 0)
                    ++mismatches;
            }
        });
    // The ninth connection inserts points outside the box meanwhile.
    Conn writer(roads_->open(GetParam()));
    VX_STREAM w = nullptr;
    ASSERT_EQ(VX_stream_create(writer, &w), 0);
    const char* columns[] = {"ID", "SHAPE"};
    ASSERT_EQ(VX_stream_insert_table(w, kPoints.table, 2, columns), 0) << w->error.err_msg1;
    VX_LAYERINFO info = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &info), 0);
    ASSERT_EQ(VX_layer_get_info(writer, kPoints.table, "SHAPE", info), 0);
    cltest::Ref ref;
    ASSERT_EQ(VX_layerinfo_get_coordref(info, ref.p), 0);
    VX_layerinfo_free(info);
    cltest::Shape point(ref.p);
    for (int32_t i = 0; i < kInserted; ++i) {
        const int32_t id = 900000 + i;
        ASSERT_EQ(cltest::points(point.p, {{800.0 + i % 100, 800.0 + i / 100}}), 0);
        ASSERT_EQ(VX_stream_set_integer(w, 1, &id), 0);
        ASSERT_EQ(VX_stream_set_shape(w, 2, point.p), 0);
        ASSERT_EQ(VX_stream_execute(w), 0) << w->error.err_msg1;
    }
    VX_stream_free(w);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(temporary_logfiles(), 0);
    EXPECT_EQ(pg_number(inserted), before + kInserted);
}

TEST_P(StreamStatsE2e, AClientKilledDuringALoggedComputationLeavesNoLogfile)
{
    if (GetParam() == "xdr")
        GTEST_SKIP() << "the native road through zylport stands for the listener's roads";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        VX_CONNECTION c = roads_->open(GetParam());
        VX_STREAM s = nullptr;
        if (c == nullptr || VX_stream_create(c, &s) != 0)
            _exit(2);
        Query query({kPoints.table}, nullptr);
        Filters filters(c, kWholeBox, kPoints); /* every point, logged */
        const char started = 1;
        if (write(fds[1], &started, 1) != 1)
            _exit(3);
        for (;;) {
            VX_LAYER_STATS st{};
            filters.apply(s, 0);
            VX_stream_calculate_layer_statistics(s, query.q, &st);
        }
    }
    close(fds[1]);
    char started = 0;
    ASSERT_EQ(read(fds[0], &started, 1), 1);
    close(fds[0]);
    // Killed while its ids go into a temporary logfile, as far as the cluster lets us see it.
    svrclient::wait_until([] {
        return pg_number("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                         "AND state = 'active' AND "
                         "query ILIKE '%logfile_data%' AND pid <> pg_backend_pid()") > 0;
    });
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(svrclient::wait_until([&] {
        Conn next(roads_->open(GetParam())); /* its start clears what dead connections left */
        return temporary_logfiles() == 0;
    }));
}

/* The connection's channel, for commands spoken raw. */
CHANLSYS* channel_of(VX_CONNECTION c)
{
    CHANLSYS* ch = nullptr;
    EXPECT_EQ(VXS_connection_get_chanlsys(c, &ch), 0);
    return ch;
}

int32_t reply_code(CHANLSYS* ch)
{
    int32_t code = -12345;
    EXPECT_EQ(CH_flush(ch), 0);
    EXPECT_EQ(CH_read_long(ch, &code), 0);
    return code;
}

/* A query information in the native image: no columns, one table of the given bytes (sent
 * as they are, with their count), a where clause of the given bytes without a terminator.
 * 0, or -1 from the first write that failed. */
int32_t write_native_query(CHANLSYS* ch, const std::string& table, const std::string& where)
{
    const std::string t = table.back() == '\0' ? table : table + '\0';
    int32_t rc = CH_write_long(ch, 0); /* columns */
    rc = rc != 0 ? rc : CH_write_long(ch, 1); /* tables */
    rc = rc != 0 ? rc : CH_write_long(ch, static_cast<int32_t>(t.size()));
    rc = rc != 0 ? rc : CH_write_block(ch, t.data(), static_cast<int32_t>(t.size()));
    rc = rc != 0 ? rc : CH_write_long(ch, static_cast<int32_t>(where.size()));
    if (!where.empty())
        rc = rc != 0 ? rc : CH_write_block(ch, where.data(), static_cast<int32_t>(where.size()));
    for (const int32_t v : {VX_QUERYTYPE_JSFA, 0, 0, 0, 0}) /* by, hints, logfile, entity */
        rc = rc != 0 ? rc : CH_write_long(ch, v);
    return rc;
}

TEST_P(StreamStatsE2e, BadInputFromARawClient)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    CHANLSYS* ch = channel_of(c_);
    Query ok({kPoints.table}, nullptr);
    VX_ENVELOPE e{};
    // An unknown stream: -107 after the query information was read.
    for (const int32_t code : {190, 191}) {
        ASSERT_EQ(VXS_srvr_command(ch, code), 0);
        ASSERT_EQ(CH_write_long(ch, 99999), 0);
        ASSERT_EQ(CH_write_query_info(ch, ok.q), 0);
        EXPECT_EQ(reply_code(ch), VX_STREAM_NOT_FOUND) << code;
    }
    ASSERT_EQ(VX_stream_calculate_layer_extent(s, ok.q, &e, nullptr, nullptr), 0);
    // A construct without tables: -66.
    VX_SQL_CONSTRUCT none{0, nullptr, nullptr};
    VX_QUERYINFO bare{};
    bare.construct = &none;
    for (const int32_t code : {190, 191}) {
        ASSERT_EQ(VXS_srvr_command(ch, code), 0);
        ASSERT_EQ(CH_write_long(ch, s->id), 0);
        ASSERT_EQ(CH_write_query_info(ch, &bare), 0);
        EXPECT_EQ(reply_code(ch), VX_INVALID_PARAM_VALUE) << code;
    }
    ASSERT_EQ(VX_stream_calculate_layer_extent(s, ok.q, &e, nullptr, nullptr), 0);
    if (GetParam() != "xdr") {
        // A where clause without its terminator: its last byte is cut, and the statement left
        // fails as the caller's SQL does.
        const std::string where = "id > 1 OR";
        ASSERT_EQ(VXS_srvr_command(ch, 191), 0);
        ASSERT_EQ(CH_write_long(ch, s->id), 0);
        ASSERT_EQ(write_native_query(ch, kPoints.table, where), 0);
        EXPECT_NE(reply_code(ch), 0);
        ASSERT_EQ(VX_stream_calculate_layer_extent(s, ok.q, &e, nullptr, nullptr), 0);
        EXPECT_EQ(temporary_logfiles(), 0);
        // A table name of 300 characters cannot be held in its field: a broken request, after
        // which the server ends this connection (over shared memory it may be gone before the
        // request's last write, which then fails); a new one is served.
        ASSERT_EQ(VXS_srvr_command(ch, 190), 0);
        ASSERT_EQ(CH_write_long(ch, s->id), 0);
        int32_t code = 0;
        const bool sent = write_native_query(ch, std::string(300, 'T') + '\0', "") == 0 &&
                          CH_flush(ch) == 0;
        EXPECT_FALSE(sent && CH_read_long(ch, &code) == 0 && code == 0);
    }
    VX_stream_free(s);
    Conn next(roads_->open(GetParam()));
    ASSERT_NE(next.c, nullptr);
    VX_STREAM t = nullptr;
    ASSERT_EQ(VX_stream_create(next, &t), 0);
    EXPECT_EQ(VX_stream_calculate_layer_extent(t, ok.q, &e, nullptr, nullptr), 0);
    VX_stream_free(t);
}

INSTANTIATE_TEST_SUITE_P(Roads, StreamStatsE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            cltest::all_roads())),
                         cltest::road_name);

} // namespace
} // namespace stse2e
