/*
 * tests/server/svr_query_e2e_test.cpp
 *    Layer queries through the server in the raw protocol, over zylport (native and XDR) and
 *    in process: each search method returns exactly the rows the database layer returns, masks
 *    per row, a filter set that can pass nothing answers 0 and one empty last buffer, a filter
 *    of neither kind is refused and the connection goes on, the column answer with the layer's
 *    flags and reference, fetch by id and by a missing id; a failure injected in the middle of
 *    the logged fetch of commands 190 and 191 leaves no temporary logfile; attribute queries
 *    with a where and a BY clause give their rows in the clause's order; filters of every kind
 *    (area, line, point, some with edges and points of the features themselves) with every
 *    search method give exactly the features a brute-force GEOS test of every feature gives.
 *    Every case runs on the layer's binary storage of the library, and on the second library
 *    also on layers that keep their shapes as large objects, as geometry objects (one made
 *    with the keyword of that storage, one whose record asks for SQL geometry objects) and in
 *    the normalized tables.
 */
#include "tests/server/svr_fetch_e2e_fixture.h"
#include "tests/server/svr_geos_brute.h"
#include "tests/server/svr_kind_layers.h"
#include "tests/server/svr_query_layer_fixture.h"
#include "tests/server/svr_storage_e2e.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "server/svr_fetch.h"

namespace {

using namespace svre2e;

constexpr const char* kSchema = "svrquery";
constexpr const char* kInstance = "svrquery_zyl";
constexpr int kFeatures = 1500;

// The layers this suite queries, one a storage kind.
constexpr KindLayer kKindLayers[] = {{Storage::binary, 7101, 71, "qs_area"},
                                     {Storage::lob, 7102, 72, "qs_lob"},
                                     {Storage::objects, 7103, 73, "qs_obj"},
                                     {Storage::sql_objects, 7104, 74, "qs_sqlobj"},
                                     {Storage::normalized, 7105, 75, "qs_norm"}};

const KindLayer& kind_layer(Storage storage)
{
    return svre2e::kind_layer(kKindLayers, storage);
}

// Every business and layer table the suite may make.
std::string suite_tables()
{
    return kind_layer_tables(kKindLayers);
}

// A case's road and the storage kind of the layer it queries.
struct QueryCase {
    Road::Kind road;
    Storage storage;
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.road << ", " << storage_name(c.storage);
}

std::string query_case_name(const testing::TestParamInfo<QueryCase>& info)
{
    return road_name(testing::TestParamInfo<Road::Kind>(info.param.road, info.index));
}

// The roads given on the layer of a storage kind, where this library keeps it.
std::vector<QueryCase> query_cases(Storage storage, const std::vector<Road::Kind>& roads)
{
    std::vector<QueryCase> cases;
    if (!library_keeps(storage))
        return cases;
    for (const Road::Kind road : roads)
        if (this_library() == Library::first || road != Road::kTcpXdr)
            cases.push_back(QueryCase{road, storage});
    return cases;
}

class QueryE2e : public testing::TestWithParam<QueryCase> {
  protected:
    static void SetUpTestSuite()
    {
        create_instance(kSchema, kInstance);
        const std::string dbtune = admin_table(kSchema, "dbtune");
        run_sql("DROP TABLE IF EXISTS " + suite_tables() + " CASCADE; INSERT INTO " + dbtune +
                " (keyword, parameter_name, config_string) VALUES "
                "('DEFAULTS', 'S_STORAGE', 'WITH (fillfactor = 90)')");
        data_ = new LayerData(kSchema);
        DB_STREAM* s = nullptr;
        ASSERT_EQ(data_->open_stream(&s), 0);
        for (const KindLayer& k : kKindLayers) {
            if (!library_keeps(k.storage))
                continue;
            SCOPED_TRACE(storage_name(k.storage));
            /* a layer of geometry objects adds its own column to the table, whose key is the
               layer's row-id column */
            run_sql(std::string("CREATE TABLE zyltest.") + k.table +
                    (is_geometry_object(k.storage) ? " (id integer PRIMARY KEY)"
                                                   : " (id integer, shape integer)"));
            const char* keyword = add_storage_keyword(kSchema, k.storage);
            set_normalized_bounds(kSchema, 0, 12000); /* the features' coordinates, 100 to 11050 */
            std::string upper = k.table;
            for (char& ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            data_->make_layer(k.layer_id, k.registration_id, upper.c_str(), kFeatures, keyword,
                              static_cast<uint32_t>(asked_storage_bit(k.storage)));
            ASSERT_FALSE(HasFatalFailure());
            LAYER* layer = nullptr;
            ASSERT_EQ(DB_layer_get_info(data_->ctx(), s, k.layer_id, &layer), 0);
            if (k.storage == Storage::binary)
                coordref_ = *layer->coordref;
            EXPECT_EQ(layer->eflags & (VX_EFLAG_STORAGE_BINARY | VX_EFLAG_STORAGE_LOB |
                                       VX_EFLAG_STORAGE_SQL | VX_EFLAG_STORAGE_EXTERNAL |
                                       VX_EFLAG_STORAGE_NORMALIZED),
                      static_cast<uint32_t>(storage_bit(k.storage)))
                << "the layer's kind";
        }
        DB_stream_free(s);
        std::free(s);
    }
    static void TearDownTestSuite()
    {
        delete data_;
        data_ = nullptr;
        run_sql("DROP TABLE IF EXISTS " + suite_tables() + " CASCADE; DROP SCHEMA IF EXISTS " +
                std::string(kSchema) + " CASCADE");
    }

    static zyltest::ShapePtr filter_box(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        auto s = zyltest::make_shape(QM_ENTITY_AREA, {{x, y}, {x + w, y}, {x + w, y + h},
                                                      {x, y + h}, {x, y}},
                                     {}, {}, &coordref_);
        EXPECT_EQ(VXS_calc_notransmit_fields(s.get()), 0); /* as the server completes it */
        return s;
    }
    // The table of the case's layer, and its id.
    const char* table() const { return kind_layer(GetParam().storage).table; }
    int32_t layer_id() const { return kind_layer(GetParam().storage).layer_id; }

    VX_FILTER filter(FEATURE_STRUCT* shape, int32_t method, int32_t truth = 1) const
    {
        VX_FILTER f{};
        f.filter_type = VX_SHAPE_FILTER;
        f.filter.shape = shape;
        f.method = method;
        f.truth = truth;
        std::snprintf(f.table, sizeof f.table, "%s", table());
        std::snprintf(f.column, sizeof f.column, "shape");
        return f;
    }

    // The server's rows of the layer query with the filters, as the database layer's rows.
    std::vector<LayerData::Row> server_rows(const std::vector<VX_FILTER>& filters, bool masks,
                                            int32_t* status)
    {
        ClientStream s(road.channel);
        return server_rows(s, filters, masks, status);
    }
    // The same on stream s, set up anew (a connection holds a bounded number of streams).
    std::vector<LayerData::Row> server_rows(ClientStream& s, const std::vector<VX_FILTER>& filters,
                                            bool masks, int32_t* status)
    {
        EXPECT_EQ(s.query_layer({"id", "shape"}, table(), ""), 0);
        EXPECT_EQ(s.set_filters(2, masks ? 1 : 0, filters), 0);
        s.masks_per_row = masks ? static_cast<int32_t>(filters.size()) : 0;
        EXPECT_EQ(call(road.channel, 54, {s.id}), 0);
        std::vector<LayerData::Row> out;
        for (const FetchedRow& r : s.fetch_all(status)) {
            LayerData::Row row;
            row.id = std::stoi(r.values.at(0));
            row.fid = r.shape_fid;
            row.masks = r.masks;
            out.push_back(row);
        }
        return out;
    }

    static LayerData* data_;
    static COORDREF coordref_;
    Road road{GetParam().road, kInstance, kSchema};
    void SetUp() override { ASSERT_TRUE(road.connected()); }
};

LayerData* QueryE2e::data_ = nullptr;
COORDREF QueryE2e::coordref_{};

TEST_P(QueryE2e, EachSearchMethodReturnsExactlyTheDatabaseLayersRows)
{
    auto box = filter_box(20000, 20000, 30000, 15000);
    for (int32_t method : {SM_ENVP, SM_ENVP_BY_GRID, SM_CP, SM_COMMON, SM_ET_OR_AI, SM_AI,
                           SM_AI_NO_ET, SM_PC, SM_SC, SM_PIP}) {
        SCOPED_TRACE("method " + std::to_string(method));
        const std::vector<VX_FILTER> filters{filter(box.get(), method)};
        int end = 0;
        const std::vector<LayerData::Row> expected = data_->rows(table(), filters, false, &end);
        EXPECT_EQ(end, VX_STREAM_FINISHED);
        int32_t status = -1;
        const std::vector<LayerData::Row> got = server_rows(filters, false, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

// A filter shape of a kind (its entity) with its points in system units, as well-known text
// for the brute force too.
struct FilterShape {
    const char* what;
    int16_t entity;
    std::vector<POINT> points;

    std::string text() const
    {
        std::string out = entity == QM_ENTITY_AREA   ? "POLYGON (("
                          : entity == QM_ENTITY_LINE ? "LINESTRING ("
                                                     : "POINT (";
        for (size_t i = 0; i < points.size(); ++i)
            out += (i == 0 ? "" : ", ") + std::to_string(points[i].x) + " " +
                   std::to_string(points[i].y);
        return out + (entity == QM_ENTITY_AREA ? "))" : ")");
    }
};

// Filters of every kind against the layer's features, some of them on the features' own
// edges and points so that touching, containing and equal shapes are met: a box over part of
// the layer, a square feature's own square, a box whose left edge is that square's right
// edge, a line across the layer, a line along the square's lower edge, a point inside the
// square, a point feature's own point.
std::vector<FilterShape> filter_shapes(const std::map<int32_t, LayerData::Made>& made)
{
    LayerData::Made square{}, point{};
    for (const auto& [id, m] : made) {
        if (m.side == 1500 && square.side == 0)
            square = m;
        if (m.side == 0 && point.x == 0)
            point = m;
    }
    EXPECT_GT(square.side, 0);
    const int32_t x = square.x, y = square.y, d = square.side;
    return {
        {"a box over part of the layer",
         QM_ENTITY_AREA,
         {{20000, 20000}, {50000, 20000}, {50000, 35000}, {20000, 35000}, {20000, 20000}}},
        {"a square feature's own square",
         QM_ENTITY_AREA,
         {{x, y}, {x + d, y}, {x + d, y + d}, {x, y + d}, {x, y}}},
        {"a box touching that square's right edge",
         QM_ENTITY_AREA,
         {{x + d, y - 5000},
          {x + d + 6000, y - 5000},
          {x + d + 6000, y + d + 5000},
          {x + d, y + d + 5000},
          {x + d, y - 5000}}},
        {"a line across the layer", QM_ENTITY_LINE, {{1000, 2000}, {97000, 61000}}},
        {"a line along that square's lower edge", QM_ENTITY_LINE, {{x - 700, y}, {x + d + 700, y}}},
        {"a point inside that square", QM_ENTITY_POINT, {{x + 100, y + 200}}},
        {"a point feature's own point", QM_ENTITY_POINT, {{point.x, point.y}}},
    };
}

// Every filter kind with every search method gives exactly the features that GEOS, asked
// about every feature of the layer, says pass it.
TEST_P(QueryE2e, EveryFilterKindAndMethodGivesExactlyTheFeaturesOfABruteForceGeosTest)
{
    GeosBrute brute;
    const std::map<int32_t, LayerData::Made>& made = data_->made(layer_id());
    ASSERT_EQ(made.size(), static_cast<size_t>(kFeatures));
    for (const auto& [id, m] : made)
        brute.add(id, m.text());
    size_t found = 0;
    ClientStream s(road.channel);
    for (const FilterShape& fs : filter_shapes(made)) {
        auto shape = zyltest::make_shape(fs.entity, fs.points, {}, {}, &coordref_);
        ASSERT_EQ(VXS_calc_notransmit_fields(shape.get()), 0);
        for (int32_t method :
             {SM_ENVP, SM_ENVP_BY_GRID, SM_CP, SM_LCROSS, SM_COMMON, SM_CP_OR_LCROSS, SM_ET_OR_AI,
              SM_AI, SM_AI_NO_ET, SM_PC, SM_SC, SM_PC_NO_ET, SM_SC_NO_ET, SM_PIP, SM_IDENTICAL}) {
            SCOPED_TRACE(std::string(fs.what) + ", method " + std::to_string(method));
            int32_t status = -1;
            std::vector<int32_t> got;
            for (const LayerData::Row& r :
                 server_rows(s, {filter(shape.get(), method)}, false, &status))
                got.push_back(r.id);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(call(road.channel, 46, {s.id, 1}), 0) << "closed, as a client closes it";
            std::sort(got.begin(), got.end());
            const std::set<int32_t> expected = brute.passing(fs.text(), method);
            EXPECT_EQ(got, std::vector<int32_t>(expected.begin(), expected.end()))
                << "each feature once, exactly those GEOS passes";
            found += expected.size();
        }
    }
    EXPECT_GT(found, 1000u) << "the filters meet features";
}

// A stream whose fetch came to its end takes the next layer query at once, as a client sets
// one up on a stream it read to the end: each query gives exactly the rows a stream of its own
// gives.
TEST_P(QueryE2e, AStreamReadToItsEndGivesTheNextQuerysRowsAsANewStreamDoes)
{
    auto box = filter_box(20000, 20000, 30000, 15000);
    ClientStream reused(road.channel);
    for (int32_t method : {SM_ENVP, SM_CP, SM_AI, SM_AI_NO_ET, SM_SC, SM_PIP, SM_ENVP}) {
        SCOPED_TRACE("method " + std::to_string(method));
        const std::vector<VX_FILTER> filters{filter(box.get(), method)};
        int32_t fresh_status = -1, reused_status = -1;
        const std::vector<LayerData::Row> fresh = server_rows(filters, false, &fresh_status);
        const std::vector<LayerData::Row> again =
            server_rows(reused, filters, false, &reused_status);
        EXPECT_EQ(reused_status, fresh_status);
        EXPECT_EQ(again.size(), fresh.size());
        EXPECT_TRUE(again == fresh);
    }
}

TEST_P(QueryE2e, MasksTravelWithEveryRow)
{
    auto wide = filter_box(10000, 10000, 60000, 60000);
    auto narrow = filter_box(30000, 30000, 10000, 10000);
    const std::vector<VX_FILTER> filters{filter(wide.get(), SM_AI), filter(narrow.get(), SM_AI, 0)};
    int end = 0;
    const std::vector<LayerData::Row> expected = data_->rows(table(), filters, true, &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    int32_t status = -1;
    const std::vector<LayerData::Row> got = server_rows(filters, true, &status);
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().masks.size(), 2u);
    EXPECT_TRUE(got == expected);
}

TEST_P(QueryE2e, AFilterSetThatCanPassNothingAnswersZeroAndOneEmptyLastBuffer)
{
    FEATURE_STRUCT* nil = nullptr;
    ASSERT_EQ(QmShapeCreate(&coordref_, &nil), 0);
    zyltest::ShapePtr owned(nil);
    ClientStream s(road.channel);
    ASSERT_EQ(s.query_layer({"id", "shape"}, table(), ""), 0);
    ASSERT_EQ(s.set_filters(2, 0, {filter(nil, SM_AI)}), 0);
    ASSERT_EQ(call(road.channel, 54, {s.id}), 0);
    ASSERT_EQ(s.next_buffer(), 0);
    std::vector<FetchedRow> rows;
    EXPECT_TRUE(s.read_buffer_rows(&rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(s.empty_buffers, 1);
    EXPECT_EQ(call(road.channel, 0), 0);
}

TEST_P(QueryE2e, FetchByIdSendsTheRowAndAMissingIdAnswers22AndClosesTheStream)
{
    ClientStream s(road.channel);
    CHANLSYS* ch = road.channel;
    auto fetch = [&](int32_t row_id) {
        EXPECT_EQ(write_all(ch, [&] {
                      int32_t rc = CH_write_command(ch, 57);
                      rc = rc ? rc : CH_write_long(ch, s.id);
                      rc = rc ? rc : CH_write_string(ch, table());
                      rc = rc ? rc : CH_write_long(ch, row_id);
                      rc = rc ? rc : CH_write_short(ch, 2);
                      rc = rc ? rc : CH_write_dynamic_string(ch, "id");
                      return rc ? rc : CH_write_dynamic_string(ch, "shape");
                  }),
                  0);
        return read_long(ch);
    };
    ASSERT_EQ(fetch(17), 0);
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(CH_read_column_def(ch, &n, &defs), 0);
    ASSERT_EQ(n, 2);
    STREAM_ROW row{};
    row.num_columns = n;
    row.columns = defs;
    EXPECT_EQ(defs[1].zyl_type, VX_SHAPE_TYPE);
    const int32_t eflags = read_long(ch);
    EXPECT_EQ(eflags & (VX_EFLAG_POINT | VX_EFLAG_AREA), VX_EFLAG_POINT | VX_EFLAG_AREA);
    COORDREF ref{};
    ASSERT_EQ(CH_read_coordref(ch, &ref), 0);
    EXPECT_EQ(ref.xyunits, 10.0);
    ASSERT_EQ(VXS_allocate_row_pointers(&row, 0), 0);
    ASSERT_EQ(VXS_read_out_of_band_row(ch, &row, 1), 0);
    EXPECT_EQ(*static_cast<int32_t*>(row.values[0]), 17);
    EXPECT_EQ(row.indicators[1], 2);
    EXPECT_GT(static_cast<FEATURE_STRUCT*>(row.values[1])->fid, 0);
    VXS_free_row_pointers(&row);
    std::free(defs);

    EXPECT_EQ(fetch(kFeatures + 99), VX_ROW_NOT_FOUND);
    EXPECT_NE(call(ch, 54, {s.id}), 0) << "the stream was closed: no query is set";
    EXPECT_EQ(call(ch, 0), 0);
}

TEST_P(QueryE2e, TheColumnAnswerCarriesTheLayersFlagsAndAnUnregisteredTableIsAnError)
{
    ClientStream s(road.channel);
    EXPECT_EQ(s.query_layer({"id", "shape"}, table(), "id < 10"), 0);
    ASSERT_EQ(s.column_count(), 2);
    EXPECT_EQ(s.column(1).zyl_type, VX_SHAPE_TYPE);
    ASSERT_EQ(call(road.channel, 54, {s.id}), 0);
    int32_t status = -1;
    const std::vector<FetchedRow> rows = s.fetch_all(&status);
    EXPECT_EQ(rows.size(), 9u);
    ClientStream t(road.channel);
    EXPECT_NE(t.query_layer({"id"}, "no_such_table", ""), 0);
    EXPECT_EQ(call(road.channel, 0), 0);
}

TEST_P(QueryE2e, AnIdFilterSearchesWithTheShapeOfItsRowAndAMissingRowAnswers22)
{
    VX_FILTER by_id{};
    by_id.filter_type = VX_ID_FILTER;
    by_id.filter.id = 17;
    by_id.method = SM_IDENTICAL;
    by_id.truth = 1;
    std::snprintf(by_id.table, sizeof by_id.table, "%s", table());
    std::snprintf(by_id.column, sizeof by_id.column, "shape");
    std::snprintf(by_id.id_table, sizeof by_id.id_table, "%s", table());
    int32_t status = -1;
    const std::vector<LayerData::Row> got = server_rows({by_id}, false, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 17);

    by_id.filter.id = kFeatures + 5;
    ClientStream s(road.channel);
    ASSERT_EQ(s.query_layer({"id", "shape"}, table(), ""), 0);
    EXPECT_EQ(s.set_filters(2, 0, {by_id}), VX_ROW_NOT_FOUND);
    EXPECT_EQ(call(road.channel, 0), 0);
}

// The native form carries any filter type (an XDR filter is a union of the two kinds, whose
// reader refuses any other type as a broken read).
class QueryE2eNative : public QueryE2e {};

TEST_P(QueryE2eNative, AFilterOfAnyOtherTypeIsRefusedWith119AndTheConnectionGoesOn)
{
    auto box = filter_box(20000, 20000, 30000, 15000);
    int end = 0;
    const std::vector<LayerData::Row> expected =
        data_->rows(table(), {filter(box.get(), SM_AI)}, false, &end);
    ASSERT_EQ(end, VX_STREAM_FINISHED);
    /* the id travels where a shape filter's shape would be: as a pointer it is no shape */
    for (int32_t type : {0, 3, -1, 1000, INT32_MIN}) {
        SCOPED_TRACE("filter type " + std::to_string(type));
        VX_FILTER odd{};
        odd.filter_type = type;
        odd.filter.id = 0x41414141;
        odd.method = SM_AI;
        odd.truth = 1;
        std::snprintf(odd.table, sizeof odd.table, "%s", table());
        std::snprintf(odd.column, sizeof odd.column, "shape");
        std::snprintf(odd.id_table, sizeof odd.id_table, "%s", table());
        ClientStream s(road.channel);
        ASSERT_EQ(s.query_layer({"id", "shape"}, table(), ""), 0);
        EXPECT_EQ(s.set_filters(2, 0, {filter(box.get(), SM_AI), odd}), VX_INVALID_FILTER_TYPE);
        int32_t status = -1;
        EXPECT_TRUE(server_rows({filter(box.get(), SM_AI)}, false, &status) == expected);
        EXPECT_EQ(status, 0);
    }
}

TEST_P(QueryE2e, AQueryInformationRecordSetsUpALayerQueryWithItsColumnAnswer)
{
    ClientStream s(road.channel);
    CHANLSYS* ch = road.channel;
    std::string t = table(), w = "id <= 30";
    char* tables[1] = {t.data()};
    VX_SQL_CONSTRUCT construct{1, tables, w.data()};
    char c0[] = "id", c1[] = "shape";
    char* columns[] = {c0, c1};
    VX_QUERYINFO q{};
    q.num_columns = 2;
    q.columns = columns;
    q.construct = &construct;
    q.query_type = VX_QUERYTYPE_JSFA;
    ASSERT_EQ(write_all(ch, [&] {
                  int32_t rc = CH_write_command(ch, 214);
                  rc = rc ? rc : CH_write_long(ch, s.id);
                  return rc ? rc : CH_write_query_info(ch, &q);
              }),
              0);
    ASSERT_EQ(read_long(ch), 0);
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(CH_read_column_def(ch, &n, &defs), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(defs[1].zyl_type, VX_SHAPE_TYPE);
    std::free(defs);
    read_long(ch);
    COORDREF ref{};
    ASSERT_EQ(CH_read_coordref(ch, &ref), 0);
    EXPECT_EQ(call(ch, 0), 0);
}

// The ids of the server's rows of a layer query (id, shape) with a where and a BY clause and
// the filters; *status the fetch's end, *shapes whether every row came with its feature.
std::vector<int32_t> ordered_ids(CHANLSYS* ch, const char* layer_table, const char* where,
                                 const char* by, const std::vector<VX_FILTER>& filters,
                                 int32_t* code, int32_t* status, bool* shapes)
{
    ClientStream s(ch);
    std::string t = layer_table, w = where, b = by;
    char* tables[1] = {t.data()};
    VX_SQL_CONSTRUCT construct{1, tables, w.data()};
    char c0[] = "id", c1[] = "shape";
    char* columns[] = {c0, c1};
    VX_QUERYINFO q{};
    q.num_columns = 2;
    q.columns = columns;
    q.construct = &construct;
    q.query_type = VX_QUERYTYPE_JSFA;
    q.by_clause = b.data();
    std::vector<int32_t> ids;
    *shapes = true;
    if ((*code = s.query_info(q)) != 0)
        return ids;
    if (!filters.empty() && (*code = s.set_filters(2, 0, filters)) != 0)
        return ids;
    if ((*code = call(ch, 54, {s.id})) != 0)
        return ids;
    for (const FetchedRow& r : s.fetch_all(status)) {
        ids.push_back(std::stoi(r.values.at(0)));
        *shapes = *shapes && r.shape_fid > 0;
    }
    return ids;
}

TEST_P(QueryE2e, AttributeQueriesWithWhereAndByClausesGiveTheirRowsInTheClausesOrder)
{
    auto box = filter_box(20000, 20000, 30000, 15000);
    int end = 0;
    std::vector<int32_t> in_box;
    for (const LayerData::Row& r : data_->rows(table(), {filter(box.get(), SM_AI)}, false, &end))
        if (r.id % 2 == 1)
            in_box.push_back(r.id);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    std::sort(in_box.begin(), in_box.end(), std::greater<>());
    EXPECT_GT(in_box.size(), 5u);
    std::vector<int32_t> sevens;
    for (int32_t id = 294; id > 0; id -= 7)
        sevens.push_back(id);
    struct Case {
        const char* what;
        const char* where;
        const char* by;
        bool filtered; /* the box filter too: the rows of the search, each list of
                          candidates in the clause's order (the ids compared as a set) */
        std::vector<int32_t> ids;
    } const cases[] = {
        {"a where and a BY clause", "id <= 300 AND MOD(id, 7) = 0", "ORDER BY id DESC", false,
         sevens},
        {"a box, a where and a BY clause", "MOD(id, 2) = 1", "ORDER BY id DESC", true, in_box},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int32_t code = -1, status = -1;
        bool shapes = false;
        std::vector<VX_FILTER> filters;
        if (k.filtered)
            filters.push_back(filter(box.get(), SM_AI));
        std::vector<int32_t> got =
            ordered_ids(road.channel, table(), k.where, k.by, filters, &code, &status, &shapes);
        if (k.filtered)
            std::sort(got.begin(), got.end(), std::greater<>());
        EXPECT_EQ(got, k.ids);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(shapes) << "every row with its feature";
    }
    // A BY clause naming no column of the tables is refused; the connection goes on.
    int32_t code = 0, status = -1;
    bool shapes = false;
    EXPECT_TRUE(ordered_ids(road.channel, table(), "id < 10", "ORDER BY no_such_column", {}, &code,
                            &status, &shapes)
                    .empty());
    EXPECT_NE(code, 0);
    EXPECT_EQ(call(road.channel, 0), 0) << "the channel is in step";
}

std::atomic<int> rows_until_failure{-1};

// Fails the logged fetch once rows_until_failure rows went by.
int32_t fail_half_way(const SVR_STREAM*)
{
    return rows_until_failure.fetch_sub(1) == 0 ? VX_DBMS_ERROR : 0;
}

int temporary_logfiles()
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), "SELECT count(*) FROM zyltest.zyl_logfiles WHERE "
                                        "logfile_name ILIKE 'xx%'"));
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r.get(), 0, 0))
                                                      : -1;
}

// Command 190 or 191 over the layer's table on stream id; the reply's code (its figures read).
int32_t stream_layer_figures(CHANLSYS* ch, int32_t code, int32_t id, const char* layer_table,
                             VX_LAYER_STATS* st)
{
    char table[32];
    std::snprintf(table, sizeof table, "%s", layer_table);
    char* tables[1] = {table};
    VX_SQL_CONSTRUCT construct{1, tables, nullptr};
    VX_QUERYINFO q{};
    q.construct = &construct;
    EXPECT_EQ(write_all(ch, [&] {
                  int32_t rc = CH_write_command(ch, code);
                  rc = rc ? rc : CH_write_long(ch, id);
                  return rc ? rc : CH_write_query_info(ch, &q);
              }),
              0);
    const int32_t rc = read_long(ch);
    double v = 0;
    for (int i = 0; rc == 0 && code == 190 && i < 6; ++i)
        EXPECT_EQ(CH_read_lfloat(ch, &v), 0);
    if (rc == 0 && code == 191) {
        EXPECT_EQ(CH_read_vx_layer_stats(ch, st), 0);
    }
    return rc;
}

TEST_P(QueryE2eNative, AFailureInTheMiddleOfALoggedStatisticsFetchLeavesNoLogfile)
{
    if (!road.in_process())
        GTEST_SKIP() << "the hook is this process's server's";
    if (GetParam().storage == Storage::normalized)
        GTEST_SKIP() << "the second library computes no statistics of a normalized layer (-210), "
                        "and its search logs a shape's gid where a logfile of row ids wants "
                        "the row's id";
    auto box = filter_box(20000, 20000, 30000, 30000);
    const VX_FILTER f = filter(box.get(), SM_AI);
    ClientStream s(road.channel);
    ASSERT_EQ(s.query_layer({"id", "shape"}, table(), ""), 0); /* as a client sets filters up */
    // Servers of earlier tests may still be ending, their temporary logfiles not yet gone:
    // what this server leaves is what the count gains.
    const int before = temporary_logfiles();
    ASSERT_GE(before, 0);
    svr_fetch_set_logged_row_hook(fail_half_way);
    VX_LAYER_STATS st{};
    for (const int32_t code : {190, 191}) {
        rows_until_failure = 10;
        ASSERT_EQ(s.set_filters(2, 0, {f}), 0);
        EXPECT_EQ(stream_layer_figures(road.channel, code, s.id, table(), &st), VX_DBMS_ERROR)
            << code;
        // the delete of the logfile may reach the database just after the answer
        EXPECT_TRUE(wait_until([&] { return temporary_logfiles() <= before; }, 5s))
            << code << ": " << temporary_logfiles() << " temporary logfiles, " << before
            << " before";
    }
    svr_fetch_set_logged_row_hook(nullptr);
    // The stream goes on: the figures now come out whole, over what the filter selects.
    ASSERT_EQ(s.set_filters(2, 0, {f}), 0);
    ASSERT_EQ(stream_layer_figures(road.channel, 191, s.id, table(), &st), 0);
    int end = 0;
    EXPECT_EQ(
        st.TotalFeatures,
        static_cast<int32_t>(data_->rows(table(), {filter(box.get(), SM_AI)}, false, &end).size()));
    EXPECT_GT(st.TotalFeatures, 10);
    EXPECT_LE(temporary_logfiles(), before);
}

INSTANTIATE_TEST_SUITE_P(Roads, QueryE2e,
                         testing::ValuesIn(query_cases(
                             Storage::binary, {Road::kTcpNative, Road::kTcpXdr, Road::kInProcess})),
                         query_case_name);
INSTANTIATE_TEST_SUITE_P(Roads, QueryE2eNative,
                         testing::ValuesIn(query_cases(Storage::binary,
                                                       {Road::kTcpNative, Road::kInProcess})),
                         query_case_name);
INSTANTIATE_TEST_SUITE_P(LargeObjects, QueryE2e,
                         testing::ValuesIn(query_cases(Storage::lob,
                                                       {Road::kTcpNative, Road::kInProcess})),
                         query_case_name);
INSTANTIATE_TEST_SUITE_P(LargeObjects, QueryE2eNative,
                         testing::ValuesIn(query_cases(Storage::lob,
                                                       {Road::kTcpNative, Road::kInProcess})),
                         query_case_name);
INSTANTIATE_TEST_SUITE_P(GeometryObjects, QueryE2e,
                         testing::ValuesIn(query_cases(Storage::objects,
                                                       {Road::kTcpNative, Road::kInProcess})),
                         query_case_name);
INSTANTIATE_TEST_SUITE_P(GeometryObjects, QueryE2eNative,
                         testing::ValuesIn(query_cases(Storage::objects,
                                                       {Road::kTcpNative, Road::kInProcess})),
                         query_case_name);
INSTANTIATE_TEST_SUITE_P(SqlGeometryObjects, QueryE2e,
                         testing::ValuesIn(query_cases(Storage::sql_objects,
                                                       {Road::kTcpNative, Road::kInProcess})),
                         query_case_name);
INSTANTIATE_TEST_SUITE_P(SqlGeometryObjects, QueryE2eNative,
                         testing::ValuesIn(query_cases(Storage::sql_objects,
                                                       {Road::kTcpNative, Road::kInProcess})),
                         query_case_name);
INSTANTIATE_TEST_SUITE_P(Normalized, QueryE2e,
                         testing::ValuesIn(query_cases(Storage::normalized,
                                                       {Road::kTcpNative, Road::kInProcess})),
                         query_case_name);
INSTANTIATE_TEST_SUITE_P(Normalized, QueryE2eNative,
                         testing::ValuesIn(query_cases(Storage::normalized,
                                                       {Road::kTcpNative, Road::kInProcess})),
                         query_case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(QueryE2e);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(QueryE2eNative);

}  // namespace
