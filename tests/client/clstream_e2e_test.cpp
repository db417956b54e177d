/*
 * tests/client/clstream_e2e_test.cpp
 *    Client streams against real servers, through zylport and by direct connect.
 *
 *    pool:  with pool size 3 the fourth free releases on the server (the server no longer
 *           knows its id; the next new stream gets a fresh one) while the third is kept on
 *           both sides, a pooled stream is taken again without a command; the stream
 *           specification round trip; a stream's extended error after a refused command
 *    query: a layer of 2,000 squares and points (loaded through the database layer) queried
 *           with an envelope filter and fetched end to end: the rows the feature table's
 *           envelopes select, bound columns, shapes as they were stored, NULL names; the
 *           shapes alone, every feature of the box once; the attributes alone and a star
 *           under a box filter, the rows of the box once (the caller's columns only);
 *           free SQL with blobs in the buffer and beyond it, NULLs; a query freed after its
 *           first row or buffer, its next rows read ahead, leaves the connection in step
 *    plug-in filter: the example filter over the layer's query passes exactly the rows whose
 *           name matches, with their shapes and the layer's reference; a refused filter leaves
 *           the stream unmarked
 *    masks: filter sets with masks asked for return the rows they return without, each row
 *           with one mask per filter
 *    statistics: over a query whose filters give masks, through a temporary logfile (the
 *           count, minimum and maximum of exactly the rows the filter selects; the logfile
 *           gone again after the run); after a reset, over every row
 *    Every case runs on the layer's binary storage of the library, and on the second library
 *    also on a layer that keeps its shapes as large objects, on one that keeps them as
 *    geometry objects in the business table's own column and on one that keeps them in the
 *    normalized tables.
 */
#include "tests/client/clstream_e2e_fixture.h"

#include "client/clnt.h"
#include "comm/chanl_io.h"
#include "common/strm_buf.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vx.h"

namespace {

using namespace clse2e;

// A test's road and the storage kind of the parcels layer it queries.
struct QueryCase {
    std::string road;
    Storage storage;
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.road << ", " << storage_name(c.storage);
}

// The parcels layer is made at the suite's first test, in the storage kind of its
// instantiation (each instantiation is a suite of its own, made and dropped whole).
class StreamQueryE2e : public StreamE2eSuite, public testing::WithParamInterface<QueryCase> {
  protected:
    static void SetUpTestSuite() { set_up_suite(false); }
    static void TearDownTestSuite()
    {
        tear_down_suite();
        layer_storage_.reset();
    }
    void SetUp() override
    {
        const Storage storage = GetParam().storage;
        if (!layer_storage_) {
            layer_storage_ = storage; /* once, even when the load fails */
            load_layer(storage);
            ASSERT_FALSE(HasFatalFailure()) << "the parcels layer";
        }
        ASSERT_EQ(*layer_storage_, storage) << "an instantiation has one storage kind";
        connect(GetParam().road);
    }

    inline static std::optional<Storage> layer_storage_;
};

TEST_P(StreamQueryE2e, PoolOfThreeReleasesTheFourthOnTheServer)
{
    EXPECT_EQ(c_->stream_pool_size, 3);
    VX_STREAM s[4] = {};
    for (auto& one : s)
        ASSERT_EQ(VX_stream_create(c_, &one), 0);
    const int32_t fourth_id = s[3]->id;
    ASSERT_EQ(VX_stream_free(s[3]), 0); // released on both sides
    const int32_t third_id = s[2]->id;
    ASSERT_EQ(VX_stream_free(s[2]), 0); // kept closed in the pool
    // The server answers a close of the fourth's id as of a stream it no longer has.
    auto close_on_server = [this](int32_t id) -> int32_t {
        CHANLSYS* ch = c_->channel;
        if (VXS_srvr_command(ch, 46) != 0 || CH_write_long(ch, id) != 0 || CH_write_long(ch, 1) != 0)
            return VX_NETWORK_IO_ERROR;
        return clnt_read_code(ch);
    };
    EXPECT_EQ(close_on_server(fourth_id), VX_STREAM_NOT_FOUND);
    EXPECT_EQ(close_on_server(third_id), 0) << "the pooled one is still there";
    VX_STREAM again = nullptr, fresh = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &again), 0);
    EXPECT_EQ(again, s[2]);
    EXPECT_EQ(again->id, third_id); // the server's record was kept too
    ASSERT_EQ(VX_stream_create(c_, &fresh), 0);
    EXPECT_GT(fresh->id, fourth_id); // a new record: ids are never reused
    int32_t busy = -1;
    EXPECT_EQ(VX_stream_in_progress(again, &busy), 0);
    EXPECT_EQ(busy, 0);
    // A refused set-up leaves its code in the stream's record, which the server explains.
    EXPECT_EQ(VX_stream_flush_buffered_writes(again), VX_INVALID_STREAM_OPERATION);
    VX_ERROR e{};
    ASSERT_EQ(VX_stream_get_ext_error(again, &e), 0);
    EXPECT_EQ(e.zyl_error, VX_INVALID_STREAM_OPERATION);
    EXPECT_STRNE(e.err_msg1, "");
    VX_STREAM_SPEC spec{};
    ASSERT_EQ(VX_connection_get_stream_spec(c_, &spec), 0);
    EXPECT_GT(spec.max_size, 0);
    EXPECT_EQ(spec.pool_size, 3);
    spec.pool_size = 1;
    ASSERT_EQ(VX_connection_set_stream_spec(c_, &spec), 0);
    EXPECT_EQ(c_->stream_pool_size, 1);
    for (VX_STREAM one : {s[0], s[1], again, fresh})
        EXPECT_EQ(VX_stream_free(one), 0); // marked by the new specification: all released
    EXPECT_EQ(c_->streams, nullptr);
}

TEST_P(StreamQueryE2e, LayerQueryWithAnEnvelopeFilterFetchedEndToEnd)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    const char* columns[] = {"ID", "NAME", "SHAPE"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], "CL_PARCELS");
    ASSERT_EQ(VX_stream_query(s, 3, columns, construct), 0) << s->error.err_msg1;
    VX_sql_construct_free(construct);
    ASSERT_EQ(s->row.num_columns, 3);
    ASSERT_NE(s->coordrefs[2], nullptr);
    EXPECT_DOUBLE_EQ(s->coordrefs[2]->xyunits, kUnits);
    // A box filter of a tenth of the layer's width, in the layer's own reference.
    VX_SHAPE box = nullptr, got = nullptr;
    ASSERT_EQ(VX_shape_create(s->coordrefs[2], &box), 0);
    ASSERT_EQ(VX_shape_create(s->coordrefs[2], &got), 0);
    const VX_POINT ring[5] = {{100, 100}, {400, 100}, {400, 400}, {100, 400}, {100, 100}};
    ASSERT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, box), 0);
    VX_FILTER filter = shape_filter(box, SM_ENVP);
    ASSERT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &filter), 0) << s->error.err_msg1;
    int32_t id = 0;
    int16_t id_ind = 0;
    ASSERT_EQ(VX_stream_bind_output_column(s, 1, &id, &id_ind), 0);
    ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    std::set<int32_t> fetched;
    int nulls = 0;
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        EXPECT_EQ(id_ind, 2);
        fetched.insert(id);
        char name[21] = "";
        const int32_t name_rc = VX_stream_get_string(s, 2, name);
        if (id % 10 == 0) {
            EXPECT_EQ(name_rc, VX_NULL_VALUE);
            ++nulls;
        } else {
            EXPECT_EQ(name_rc, 0);
            EXPECT_EQ(std::string(name), "parcel " + std::to_string(id));
        }
        ASSERT_EQ(VX_stream_get_shape(s, 3, got), 0);
        int32_t type = 0;
        ASSERT_EQ(VX_shape_get_type(got, &type), 0);
        EXPECT_EQ(type, id % 3 == 0 ? VX_SHAPE_POINT : VX_SHAPE_AREA) << id;
        if (id % 3 != 0) {
            double area = 0;
            ASSERT_EQ(VX_shape_get_area(got, 0, &area), 0);
            EXPECT_NEAR(area, 4.0, 1e-9); // 2 x 2 coordinate units
        }
        int32_t mask = -1;
        EXPECT_EQ(VX_stream_get_spatial_masks(s, &mask), VX_NO_SPATIAL_MASKS); // none asked for
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    const std::set<int32_t> expected = ids_meeting(100, 100, 400, 400);
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(fetched, expected);
    EXPECT_GT(nulls, 0);
    VX_shape_free(box);
    VX_shape_free(got);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// A query of the shapes alone (no attribute column beside them) with a box filter gives every
// feature of the box once: the search hands out each list of candidates whole.
TEST_P(StreamQueryE2e, AQueryOfTheShapesAloneGivesEveryFeatureOfItsBoxOnce)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    const char* columns[] = {"SHAPE"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], "CL_PARCELS");
    ASSERT_EQ(VX_stream_query(s, 1, columns, construct), 0) << s->error.err_msg1;
    VX_sql_construct_free(construct);
    VX_SHAPE box = nullptr, got = nullptr;
    ASSERT_EQ(VX_shape_create(s->coordrefs[0], &box), 0);
    ASSERT_EQ(VX_shape_create(s->coordrefs[0], &got), 0);
    const VX_POINT ring[5] = {{100, 100}, {400, 100}, {400, 400}, {100, 400}, {100, 100}};
    ASSERT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, box), 0);
    VX_FILTER filter = shape_filter(box, SM_ENVP);
    ASSERT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &filter), 0) << s->error.err_msg1;
    ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    /* every feature lies at a place of its own: its lower left corner names it */
    std::set<std::pair<double, double>> corners;
    int rows = 0;
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        ASSERT_EQ(VX_stream_get_shape(s, 1, got), 0);
        VX_ENVELOPE e{};
        ASSERT_EQ(VX_shape_get_extent(got, 0, &e), 0);
        corners.emplace(e.minx, e.miny);
        ++rows;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    const size_t expected = ids_meeting(100, 100, 400, 400).size();
    EXPECT_GT(expected, 100u);
    EXPECT_EQ(static_cast<size_t>(rows), expected);
    EXPECT_EQ(corners.size(), expected);
    VX_shape_free(box);
    VX_shape_free(got);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// A stream of c with its query of columns of CL_PARCELS under the box filter of (100, 100) to
// (400, 400) in the layer's reference, executed; the box is kept in *box (freed by the caller).
VX_STREAM box_query(VX_CONNECTION c, const std::vector<const char*>& columns, VX_SHAPE* box)
{
    VX_STREAM s = nullptr;
    EXPECT_EQ(VX_stream_create(c, &s), 0);
    VX_SQL_CONSTRUCT* construct = nullptr;
    EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], "CL_PARCELS");
    std::vector<const char*> names = columns;
    EXPECT_EQ(VX_stream_query(s, static_cast<int32_t>(names.size()), names.data(), construct), 0)
        << s->error.err_msg1;
    VX_sql_construct_free(construct);
    /* a query without the shapes has no column reference: the layer's is read by its name */
    VX_LAYERINFO layer = nullptr;
    EXPECT_EQ(VX_layerinfo_create(nullptr, &layer), 0);
    EXPECT_EQ(VX_layer_get_info(c, "CL_PARCELS", "SHAPE", layer), 0);
    VX_COORDREF coordref = nullptr;
    EXPECT_EQ(VX_coordref_create(&coordref), 0);
    EXPECT_EQ(VX_layerinfo_get_coordref(layer, coordref), 0);
    VX_layerinfo_free(layer);
    EXPECT_EQ(VX_shape_create(coordref, box), 0);
    VX_coordref_free(coordref);
    const VX_POINT ring[5] = {{100, 100}, {400, 100}, {400, 400}, {100, 400}, {100, 100}};
    EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, *box), 0);
    VX_FILTER filter = shape_filter(*box, SM_ENVP);
    EXPECT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &filter), 0) << s->error.err_msg1;
    EXPECT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    return s;
}

// The stream's columns by upper-case name: their positions (1-based).
std::map<std::string, int16_t> column_positions(VX_STREAM s)
{
    int16_t n = 0;
    EXPECT_EQ(VX_stream_num_result_columns(s, &n), 0);
    std::map<std::string, int16_t> out;
    for (int16_t k = 1; k <= n; ++k) {
        VX_COLUMN_DEF def{};
        EXPECT_EQ(VX_stream_describe_column(s, k, &def), 0);
        std::string name = def.column_name;
        for (char& ch : name)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        out[name] = k;
    }
    return out;
}

// A query of the attributes alone under a box filter gives the rows whose shapes meet the box,
// once, and the caller's columns only: a layer of geometry objects on a table without a key of
// its own knows its rows by the row-id column it added, which the query does not name.
TEST_P(StreamQueryE2e, TheAttributesAloneUnderABoxFilterGiveTheRowsOfTheBoxOnce)
{
    VX_SHAPE box = nullptr;
    VX_STREAM s = box_query(c_, {"ID", "NAME"}, &box);
    ASSERT_NE(s, nullptr);
    int16_t n = 0;
    ASSERT_EQ(VX_stream_num_result_columns(s, &n), 0);
    EXPECT_EQ(n, 2) << "only the caller's columns";
    std::multiset<int32_t> fetched;
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        ASSERT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        fetched.insert(id);
        char name[21] = "";
        EXPECT_EQ(VX_stream_get_string(s, 2, name), id % 10 == 0 ? VX_NULL_VALUE : 0) << id;
        if (id % 10 != 0) {
            EXPECT_EQ(std::string(name), "parcel " + std::to_string(id));
        }
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    const std::set<int32_t> expected = ids_meeting(100, 100, 400, 400);
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(std::set<int32_t>(fetched.begin(), fetched.end()), expected);
    EXPECT_EQ(fetched.size(), expected.size()) << "each row once";
    VX_shape_free(box);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// A star under a box filter gives the table's columns, the shapes among them, and the rows of
// the box once with their own shapes.
TEST_P(StreamQueryE2e, AStarUnderABoxFilterGivesTheRowsOfTheBoxWithTheirShapes)
{
    VX_SHAPE box = nullptr;
    VX_STREAM s = box_query(c_, {"*"}, &box);
    ASSERT_NE(s, nullptr);
    const std::map<std::string, int16_t> at = column_positions(s);
    ASSERT_EQ(at.count("ID"), 1u);
    ASSERT_EQ(at.count("NAME"), 1u);
    ASSERT_EQ(at.count("SHAPE"), 1u);
    /* the table's columns: a layer of geometry objects added its row-id column to them */
    EXPECT_EQ(at.size(), is_geometry_object(GetParam().storage) ? 4u : 3u);
    VX_SHAPE got = nullptr;
    ASSERT_EQ(VX_shape_create(s->coordrefs[at.at("SHAPE") - 1], &got), 0);
    std::multiset<int32_t> fetched;
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        ASSERT_EQ(VX_stream_get_integer(s, at.at("ID"), &id), 0);
        fetched.insert(id);
        ASSERT_EQ(VX_stream_get_shape(s, at.at("SHAPE"), got), 0) << id;
        int32_t type = 0;
        ASSERT_EQ(VX_shape_get_type(got, &type), 0);
        EXPECT_EQ(type, id % 3 == 0 ? VX_SHAPE_POINT : VX_SHAPE_AREA) << id;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    const std::set<int32_t> expected = ids_meeting(100, 100, 400, 400);
    EXPECT_EQ(std::set<int32_t>(fetched.begin(), fetched.end()), expected);
    EXPECT_EQ(fetched.size(), expected.size()) << "each row once";
    VX_shape_free(got);
    VX_shape_free(box);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// A new stream of c with its query of the layer's ID and SHAPE (freed with VX_stream_free).
VX_STREAM layer_id_and_shape_query(VX_CONNECTION c)
{
    VX_STREAM s = nullptr;
    EXPECT_EQ(VX_stream_create(c, &s), 0);
    const char* columns[] = {"ID", "SHAPE"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], "CL_PARCELS");
    EXPECT_EQ(VX_stream_query(s, 2, columns, construct), 0) << s->error.err_msg1;
    VX_sql_construct_free(construct);
    return s;
}

// The ids a box query with the filters returns, and the masks of its first row.
std::set<int32_t> query_ids(VX_CONNECTION c, const std::vector<VX_FILTER>& filters,
                            int32_t calc_masks, std::vector<int32_t>* first_masks)
{
    VX_STREAM s = layer_id_and_shape_query(c);
    std::vector<VX_FILTER> copy = filters;
    EXPECT_EQ(VX_stream_set_spatial_constraints(s, 2, calc_masks, static_cast<int32_t>(copy.size()),
                                                copy.data()),
              0)
        << s->error.err_msg1;
    EXPECT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    std::set<int32_t> ids;
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        ids.insert(id);
        std::vector<int32_t> masks(filters.size(), -1);
        const int32_t masks_rc = VX_stream_get_spatial_masks(s, masks.data());
        EXPECT_EQ(masks_rc, calc_masks == 1 ? 0 : VX_NO_SPATIAL_MASKS);
        if (ids.size() == 1 && first_masks != nullptr)
            *first_masks = masks;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    EXPECT_EQ(VX_stream_free(s), 0);
    return ids;
}

TEST_P(StreamQueryE2e, MasksAskedForLeaveTheRowsOfAQueryAsTheyAre)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    const char* columns[] = {"SHAPE"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], "CL_PARCELS");
    ASSERT_EQ(VX_stream_query(s, 1, columns, construct), 0) << s->error.err_msg1;
    VX_sql_construct_free(construct);
    VX_SHAPE wide = nullptr, narrow = nullptr;
    ASSERT_EQ(VX_shape_create(s->coordrefs[0], &wide), 0);
    ASSERT_EQ(VX_shape_create(s->coordrefs[0], &narrow), 0);
    const VX_POINT w[5] = {{100, 100}, {400, 100}, {400, 400}, {100, 400}, {100, 100}};
    const VX_POINT n[5] = {{250, 250}, {550, 250}, {550, 550}, {250, 550}, {250, 250}};
    ASSERT_EQ(VX_shape_generate_polygon(5, 1, nullptr, w, nullptr, nullptr, wide), 0);
    ASSERT_EQ(VX_shape_generate_polygon(5, 1, nullptr, n, nullptr, nullptr, narrow), 0);
    const auto filter = shape_filter;
    const std::vector<std::vector<VX_FILTER>> cases = {
        {filter(wide, SM_ENVP)},
        {filter(wide, SM_AI)},
        {filter(wide, SM_ENVP), filter(narrow, SM_AI)},
        {filter(wide, SM_CP), filter(narrow, SM_ENVP)},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        const std::set<int32_t> plain = query_ids(c_, cases[k], 0, nullptr);
        std::vector<int32_t> masks;
        const std::set<int32_t> masked = query_ids(c_, cases[k], 1, &masks);
        EXPECT_GT(plain.size(), 10u);
        EXPECT_EQ(masked, plain);
        ASSERT_EQ(masks.size(), cases[k].size());
    }
    VX_shape_free(wide);
    VX_shape_free(narrow);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// A box query over the whole layer freed early, its rows read ahead from the database on
// their way (the first buffer's and the next FETCH's), leaves its connection in step: the
// next stream's query, on the same connection, returns every row of the box once.
TEST_P(StreamQueryE2e, AStreamFreedEarlyLeavesItsConnectionToTheNextQuery)
{
    struct Case {
        const char* what;
        bool whole_buffer; /* every row of the first buffer, else its first row only */
    } const cases[] = {{"after its first row", false}, {"after its first buffer", true}};
    const std::set<int32_t> every = ids_meeting(0, 0, 1000, 1000);
    ASSERT_EQ(every.size(), static_cast<size_t>(kFeatures));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        VX_STREAM s = layer_id_and_shape_query(c_);
        ASSERT_NE(s, nullptr);
        VX_SHAPE box = nullptr;
        ASSERT_EQ(VX_shape_create(s->coordrefs[1], &box), 0);
        const VX_POINT ring[5] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}};
        ASSERT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, box), 0);
        VX_FILTER f = shape_filter(box, SM_ENVP);
        ASSERT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &f), 0) << s->error.err_msg1;
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        int rows = 0;
        do {
            ASSERT_EQ(VX_stream_fetch(s), 0) << s->error.err_msg1;
            ++rows;
        } while (k.whole_buffer && !SB_is_empty(s->row_buffer));
        EXPECT_LT(rows, kFeatures) << "the stream is freed before its end";
        EXPECT_EQ(VX_stream_free(s), 0);
        /* the box keeps its copy of the layer's reference */
        EXPECT_EQ(query_ids(c_, {shape_filter(box, SM_ENVP)}, 0, nullptr), every);
        VX_shape_free(box);
    }
}

// The logfiles of the connecting user (a temporary logfile must not stay after its run); -1
// while the user has no logfile tables yet.
int logfile_count()
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), "SELECT count(*) FROM zyltest.zyl_logfiles"));
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r.get(), 0, 0)) : -1;
}

TEST_P(StreamQueryE2e, StatisticsOverAQueryWhoseFiltersGiveMasksGoThroughALogfile)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    const char* columns[] = {"ID"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], "CL_PARCELS");
    ASSERT_EQ(VX_stream_query(s, 1, columns, construct), 0) << s->error.err_msg1;
    VX_sql_construct_free(construct);
    VX_COORDREF ref = nullptr;
    ASSERT_EQ(VX_coordref_create(&ref), 0);
    ASSERT_EQ(VX_coordref_set_xy(ref, 0, 0, kUnits), 0);
    VX_SHAPE box = nullptr;
    ASSERT_EQ(VX_shape_create(ref, &box), 0);
    const VX_POINT ring[5] = {{100, 100}, {400, 100}, {400, 400}, {100, 400}, {100, 100}};
    ASSERT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, box), 0);
    VX_FILTER filter = shape_filter(box, SM_ENVP);
    ASSERT_EQ(VX_stream_set_spatial_constraints(s, 2, 1, 1, &filter), 0) << s->error.err_msg1;
    ASSERT_EQ(VX_stream_close(s, 0), 0); // the filters and their masks stay
    const int before = logfile_count();

    VX_QUERYINFO* q = nullptr;
    ASSERT_EQ(VX_queryinfo_create(&q), 0);
    const char* tables[] = {"CL_PARCELS"};
    ASSERT_EQ(VX_queryinfo_set_columns(q, 1, columns), 0);
    ASSERT_EQ(VX_queryinfo_set_tables(q, 1, tables, nullptr), 0);
    // The figures over exactly the rows whose stored envelopes meet the box.
    const std::set<int32_t> selected = ids_meeting(100, 100, 400, 400);
    ASSERT_GT(selected.size(), 100u);
    ASSERT_LT(selected.size(), static_cast<size_t>(kFeatures));
    VX_STATS* st = nullptr;
    ASSERT_EQ(VX_stream_calculate_table_statistics(
                  s, "ID", VX_STATS_COUNT | VX_STATS_MIN | VX_STATS_MAX, q, 0, &st),
              0)
        << s->error.err_msg1;
    EXPECT_EQ(st->count, static_cast<int32_t>(selected.size()));
    EXPECT_DOUBLE_EQ(st->min, *selected.begin());
    EXPECT_DOUBLE_EQ(st->max, *selected.rbegin());
    VX_table_free_stats(st);
    st = nullptr;
    const int after = logfile_count();
    EXPECT_GE(after, 0) << "the run made the user's logfile tables";
    EXPECT_EQ(after, std::max(before, 0)) << "the temporary logfile is gone";
    // A reset drops the filters: the database computes the figures over every row.
    ASSERT_EQ(VX_stream_close(s, 1), 0);
    ASSERT_EQ(VX_stream_calculate_table_statistics(
                  s, "ID", VX_STATS_COUNT | VX_STATS_MIN | VX_STATS_MAX, q, 0, &st),
              0)
        << s->error.err_msg1;
    EXPECT_EQ(st->count, kFeatures);
    EXPECT_DOUBLE_EQ(st->min, 1);
    EXPECT_DOUBLE_EQ(st->max, kFeatures);
    VX_table_free_stats(st);
    VX_queryinfo_free(q);
    VX_shape_free(box);
    VX_coordref_free(ref);
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(StreamQueryE2e, FreeSqlWithBlobsInTheBufferAndBeyondIt)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    ASSERT_EQ(VX_stream_prepare_sql(s, "SELECT id, doc, note FROM zyltest.cl_docs ORDER BY id"), 0)
        << s->error.err_msg1;
    ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    int32_t id = 0;
    int16_t id_ind = 0;
    VX_BLOB_INFO bound{0, nullptr};
    int16_t blob_ind = 0;
    ASSERT_EQ(VX_stream_bind_output_column(s, 1, &id, &id_ind), 0);
    ASSERT_EQ(VX_stream_bind_output_column(s, 2, &bound, &blob_ind), 0);
    std::vector<std::pair<int32_t, size_t>> seen;
    while (VX_stream_fetch(s) == 0) {
        seen.emplace_back(id, blob_ind == 2 ? static_cast<size_t>(bound.blob_length) : 0);
        if (id == 1) {
            EXPECT_EQ(std::string(bound.blob_buffer, 3), "abc");
        } else if (id == 3) {
            EXPECT_EQ(std::string(bound.blob_buffer, 150000), std::string(150000, 'z'));
        }
        std::free(bound.blob_buffer);
        bound = {0, nullptr};
        char note[11] = "";
        EXPECT_EQ(VX_stream_get_string(s, 3, note), id == 2 ? VX_NULL_VALUE : 0);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, size_t>>{{1, 3}, {2, 0}, {3, 150000}}));
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(StreamQueryE2e, PluginFilterPassesExactlyTheMatchingRowsWithTheirShapes)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    const char* columns[] = {"ID", "NAME", "SHAPE"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], "CL_PARCELS");
    ASSERT_EQ(VX_stream_query(s, 3, columns, construct), 0) << s->error.err_msg1;
    VX_sql_construct_free(construct);
    EXPECT_EQ(VX_stream_set_ssa_filter(s, "no_such_filter", "NAME=x"), VX_SSA_LOAD_ERROR);
    EXPECT_EQ(s->ssa_coordrefs, 0) << "a refused filter leaves the stream unmarked";
    ASSERT_EQ(VX_stream_set_ssa_filter(s, "/elsewhere/filter", "NAME=parcel 1*"), 0)
        << s->error.err_msg1;
    ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    VX_SHAPE got = nullptr;
    ASSERT_EQ(VX_shape_create(nullptr, &got), 0);
    std::set<int32_t> fetched;
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        ASSERT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        fetched.insert(id);
        ASSERT_EQ(VX_stream_get_shape(s, 3, got), 0);
        int32_t type = 0;
        ASSERT_EQ(VX_shape_get_type(got, &type), 0);
        EXPECT_EQ(type, id % 3 == 0 ? VX_SHAPE_POINT : VX_SHAPE_AREA) << id;
        EXPECT_DOUBLE_EQ(got->coordref->xyunits, kUnits) << "the layer's reference";
        EXPECT_EQ(s->row.eflags[2] & 0x10000000, 0);
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    std::set<int32_t> expected;
    for (int32_t id = 1; id <= kFeatures; ++id) {
        const std::string name = "parcel " + std::to_string(id);
        if (id % 10 != 0 && name.rfind("parcel 1", 0) == 0)
            expected.insert(id);
    }
    EXPECT_EQ(fetched, expected);
    VX_shape_free(got);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// A parcel whose object (in the business table's own column, as both kinds of the suite keep
// it), written by plain SQL, lies outside the layer's coordinate reference fails alone: its
// fetch answers the conversion's code, and the rows after it still arrive.
TEST_P(StreamQueryE2e, AnObjectOutsideTheLayersReferenceFailsItsRowAlone)
{
    if (!is_geometry_object(GetParam().storage))
        GTEST_SKIP() << "a layer of geometry objects";
    constexpr const char* kOutside = "id = 7";
    const std::string type = std::string(kSchema) + ".sdo_geometry";
    const std::string kept = cltest::query_text(
        std::string("SELECT shape::text FROM zyltest.cl_parcels WHERE ") + kOutside);
    ASSERT_FALSE(kept.empty());
    run_sql("UPDATE zyltest.cl_parcels SET shape = ROW(2001, NULL, ROW(1e9, 1e9, NULL)::" +
            std::string(kSchema) + ".sdo_point_type, NULL, NULL)::" + type + " WHERE " + kOutside);
    VX_STREAM s = layer_id_and_shape_query(c_);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    std::set<int32_t> ids;
    std::vector<int32_t> failures;
    int32_t rc = 0;
    for (int fetches = 0; fetches <= kFeatures + 1; ++fetches) {
        if ((rc = VX_stream_fetch(s)) == VX_STREAM_FINISHED)
            break;
        if (rc != 0) {
            failures.push_back(rc);
            continue;
        }
        int32_t id = 0;
        EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        ids.insert(id);
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    EXPECT_EQ(failures, std::vector<int32_t>{-2021}) << "the one row's conversion failure";
    EXPECT_EQ(ids.size(), static_cast<size_t>(kFeatures - 1));
    EXPECT_EQ(ids.count(7), 0u);
    EXPECT_EQ(VX_stream_free(s), 0);
    run_sql("UPDATE zyltest.cl_parcels SET shape = '" + kept + "'::" + type + " WHERE " +
            kOutside);
}

// The suite's roads on this library with a layer of the storage kind given: the library's
// own binary kind on both libraries, large objects on the second only.
std::vector<QueryCase> query_cases(Storage storage)
{
    std::vector<QueryCase> cases;
    if (!library_keeps(storage))
        return cases;
    for (const std::string& road : cltest::roads_on(cltest::kBothLibraries, {"socket", "direct"}))
        cases.push_back(QueryCase{road, storage});
    return cases;
}

std::string query_case_name(const testing::TestParamInfo<QueryCase>& info)
{
    return info.param.road;
}

INSTANTIATE_TEST_SUITE_P(Roads, StreamQueryE2e, testing::ValuesIn(query_cases(Storage::binary)),
                         query_case_name);
INSTANTIATE_TEST_SUITE_P(LargeObjects, StreamQueryE2e, testing::ValuesIn(query_cases(Storage::lob)),
                         query_case_name);
INSTANTIATE_TEST_SUITE_P(GeometryObjects, StreamQueryE2e,
                         testing::ValuesIn(query_cases(Storage::objects)), query_case_name);
INSTANTIATE_TEST_SUITE_P(SqlGeometryObjects, StreamQueryE2e,
                         testing::ValuesIn(query_cases(Storage::sql_objects)), query_case_name);
INSTANTIATE_TEST_SUITE_P(Normalized, StreamQueryE2e,
                         testing::ValuesIn(query_cases(Storage::normalized)), query_case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StreamQueryE2e);

} // namespace
