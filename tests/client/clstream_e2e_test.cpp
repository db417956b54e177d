/*
 * tests/client/clstream_e2e_test.cpp
 *    Client streams against real servers, through zylport and by direct connect.
 *
 *    pool:  with pool size 3 the fourth free releases on the server (the next new stream gets
 *           a fresh id), a pooled stream is taken again without a command; the stream
 *           specification round trip; a stream's extended error after a refused command
 *    query: a layer of 2,000 squares and points (loaded through the database layer) queried
 *           with an envelope filter and fetched end to end: the rows the feature table's
 *           envelopes select, bound columns, shapes as they were stored, NULL names;
 *           free SQL with blobs in the buffer and beyond it, NULLs
 */
#include "tests/server/svr_e2e_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <random>
#include <set>

#include "client/clstream.h"
#include "tests/client/client_fixture.h"
#include "common/comp_ftr.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx.h"

namespace {

using namespace svre2e;

constexpr const char* kSchema = "clse2e";
constexpr const char* kInstance = "clse2e_zyl";
constexpr int32_t kLayer = 9931;
constexpr int kFeatures = 2000;
constexpr double kUnits = 1000.0; // system units per coordinate unit

int32_t next_fid(void* server, int32_t, int32_t count)
{
    auto* next = static_cast<int32_t*>(server);
    return count == 1 ? (*next)++ : *next;
}

int32_t no_autolock(void*, int32_t, double, double, double, double, int32_t)
{
    return 0;
}

// A shape of the layer in system units: a square of side `side` at (x, y), or a point.
FEATURE_STRUCT* stored_shape(int32_t x, int32_t y, int32_t side)
{
    FEATURE_STRUCT* s = nullptr;
    EXPECT_EQ(QmShapeCreate(nullptr, &s), 0);
    const int32_t n = side > 0 ? 5 : 1;
    EXPECT_EQ(QmsShapeAllocate(s, n, 0, 0), 0);
    if (side > 0) {
        const POINT ring[5] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}};
        std::memcpy(s->points, ring, sizeof ring);
        s->entity = QM_ENTITY_AREA;
    } else {
        s->points[0] = POINT{x, y};
        s->entity = QM_ENTITY_POINT;
    }
    s->numofpts = n;
    EXPECT_EQ(QmsNvelop(s), 0);
    EXPECT_EQ(VXS_comp_feature_alloc(s, n, 0, 0), 0);
    EXPECT_EQ(VXS_feature_compress(s, 0), 0);
    return s;
}

// The layer of zyltest.cl_parcels (id, name, shape) with kFeatures features, written through the
// database layer's buffered insert as the server's insert does.
void load_layer()
{
    run_sql("DROP TABLE IF EXISTS zyltest.cl_parcels, zyltest.f9931, zyltest.s9931 CASCADE;"
            "CREATE TABLE zyltest.cl_parcels (id integer, name varchar(20), shape integer);"
            "INSERT INTO " + std::string(kSchema) + ".zyl_dbtune VALUES ('DEFAULTS', "
            "'S_STORAGE', 'WITH (fillfactor = 90)')");
    int32_t next = 1;
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.admin_schema_name = kSchema;
    cb.layers = 10;
    cb.server_connection = &next;
    cb.layer_get_fid_range = next_fid;
    dbtest::Context ctx = dbtest::open_user(cb);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(dbtest::create_worker_layer(ctx.get(), kLayer, "CL_PARCELS", 100.0, 0.0, kUnits,
                                          VX_EFLAG_POINT | VX_EFLAG_AREA),
              0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    // Layers are registered tables: the servers find the layer through its registration, which
    // names the database as the server's layer creation registers it (looked up by full name).
    REGISTRATION registered{};
    std::memcpy(registered.tag, "ReG", 4);
    registered.registration_id = 31;
    ASSERT_EQ(DB_database_get_current(ctx.get(), registered.database_name), 0);
    std::strcpy(registered.owner, "ZYLTEST");
    std::strcpy(registered.table_name, "CL_PARCELS");
    std::strcpy(registered.config_keyword, "DEFAULTS");
    registered.object_flags = 4;
    registered.registration_date = static_cast<int32_t>(std::time(nullptr));
    registered.minimum_id = 1;
    ASSERT_EQ(DB_sp_registry_def_insert(ctx.get(), &registered), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    DB_STREAM* s = nullptr;
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 100;
    spec.attribute_bytes = 100000;
    spec.shape_point_bytes = 100000;
    ASSERT_EQ(DB_stream_init(&s, ctx.get(), "ZYLTEST", "1_1", spec), 0);
    char c0[] = "ID", c1[] = "NAME", c2[] = "SHAPE";
    char* columns[] = {c0, c1, c2};
    VX_COLUMN_DEF defs[3] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                             {"NAME", VX_STRING_TYPE, 20, 0, 1, 0},
                             {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    ASSERT_EQ(DB_stream_init_insert_table(s, "CL_PARCELS", &registered, 0, 3, columns, no_autolock),
              0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    ASSERT_EQ(DB_stream_init_array_insert(s, 3, defs, 1), 0);
    std::mt19937 rng(31);
    std::uniform_int_distribution<int32_t> at(0, 990000);
    for (int32_t id = 1; id <= kFeatures; ++id) {
        FEATURE_STRUCT* shape = stored_shape(at(rng), at(rng), id % 3 == 0 ? 0 : 2000);
        char name[21];
        std::snprintf(name, sizeof name, "parcel %d", id);
        int16_t ind[3] = {2, static_cast<int16_t>(id % 10 == 0 ? 1 : 2), 2};
        void* values[3] = {&id, name, shape};
        ASSERT_EQ(DB_stream_execute_insert_table(s, ind, values, 1, 0), 0)
            << DB_instance_get_xerr(ctx.get()).err_msg1;
        QmShapeFree(shape);
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0);
    ASSERT_EQ(db_commit(ctx.get()), 0);
    DB_stream_free(s);
    std::free(s);
    run_sql("ANALYZE zyltest.cl_parcels; ANALYZE zyltest.f9931; ANALYZE zyltest.s9931;"
            "DROP TABLE IF EXISTS zyltest.cl_docs; CREATE TABLE zyltest.cl_docs (id integer, "
            "doc bytea, note varchar(10));"
            "INSERT INTO zyltest.cl_docs VALUES (1, 'abc', 'one'), (2, NULL, NULL),"
            "(3, convert_to(repeat('z', 150000), 'UTF8'), 'three')");
}

// Ids of the features whose envelopes meet the box (coordinate units), as stored.
std::set<int32_t> ids_meeting(double x0, double y0, double x1, double y1)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    char sql[512];
    std::snprintf(sql, sizeof sql,
                  "SELECT p.id FROM zyltest.cl_parcels p JOIN zyltest.f9931 f ON f.fid = p.shape "
                  "WHERE f.eminx <= %f AND f.emaxx >= %f AND f.eminy <= %f AND f.emaxy >= %f",
                  x1, x0, y1, y0);
    zyltest::PgResult r(PQexec(c.get(), sql));
    std::set<int32_t> ids;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        ids.insert(std::atoi(PQgetvalue(r.get(), i, 0)));
    return ids;
}

class StreamE2e : public testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite()
    {
        home_ = new std::string(home_dir());
        create_instance(kSchema, kInstance);
        load_layer();
        port_ = new Zylport(kInstance, kSchema);
    }
    static void TearDownTestSuite()
    {
        delete port_;
        port_ = nullptr;
        delete home_;
        home_ = nullptr;
        run_sql(std::string("DROP TABLE IF EXISTS zyltest.cl_parcels, zyltest.f9931, "
                            "zyltest.s9931, zyltest.cl_docs CASCADE; DROP SCHEMA IF EXISTS ") +
                kSchema + " CASCADE");
    }
    void SetUp() override
    {
        setenv("ZYLHOME", home_->c_str(), 1);
        cltest::connect(GetParam(), port_->port(), kSchema, &c_);
        ASSERT_NE(c_, nullptr);
    }
    void TearDown() override { VX_connection_free(c_); }

    VX_CONNECTION c_ = nullptr;
    static Zylport* port_;
    static std::string* home_;
};

Zylport* StreamE2e::port_ = nullptr;
std::string* StreamE2e::home_ = nullptr;

TEST_P(StreamE2e, PoolOfThreeReleasesTheFourthOnTheServer)
{
    EXPECT_EQ(c_->stream_pool_size, 3);
    VX_STREAM s[4] = {};
    for (auto& one : s)
        ASSERT_EQ(VX_stream_create(c_, &one), 0);
    const int32_t fourth_id = s[3]->id;
    ASSERT_EQ(VX_stream_free(s[3]), 0); // released on both sides
    const int32_t third_id = s[2]->id;
    ASSERT_EQ(VX_stream_free(s[2]), 0); // kept closed in the pool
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
    EXPECT_EQ(spec.stream_pool_size, 3);
    spec.stream_pool_size = 1;
    ASSERT_EQ(VX_connection_set_stream_spec(c_, &spec), 0);
    EXPECT_EQ(c_->stream_pool_size, 1);
    for (VX_STREAM one : {s[0], s[1], again, fresh})
        EXPECT_EQ(VX_stream_free(one), 0); // marked by the new specification: all released
    EXPECT_EQ(c_->streams, nullptr);
}

TEST_P(StreamE2e, LayerQueryWithAnEnvelopeFilterFetchedEndToEnd)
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
    VX_FILTER filter{};
    std::strcpy(filter.table, "CL_PARCELS");
    std::strcpy(filter.column, "SHAPE");
    filter.filter_type = VX_SHAPE_FILTER;
    filter.filter.shape = box;
    filter.method = SM_ENVP;
    filter.truth = 1;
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

TEST_P(StreamE2e, FreeSqlWithBlobsInTheBufferAndBeyondIt)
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

INSTANTIATE_TEST_SUITE_P(Roads, StreamE2e, testing::Values("socket", "direct"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace
