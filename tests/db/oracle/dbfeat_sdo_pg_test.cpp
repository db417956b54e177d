/*
 * tests/db/oracle/dbfeat_sdo_pg_test.cpp
 *    Writes of geometry-object values on the second library: PostgreSQL's record_recv takes
 *    the record form the library writes; fixed-seed points, lines and polygons (and Z and
 *    measured ones) inserted through the stream interface into a layer of the SQL kind
 *    (F<n>.points) and of the external kind (the business table's own column), one by one
 *    and buffered (binary COPY), read back by SQL as <admin>.sdo_pack(col) and compared with
 *    the conversion of the shapes written; NULL shapes; the point form of a plain point
 *    layer; the srid of the external kind's metadata entry; where-clause and one-row updates
 *    of the shape (existing objects rewritten, rows without one given one) and deletes; a
 *    state's buffered inserts and its update of the shape on a multiversioned table of the
 *    external kind (the adds rows' own objects).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "common/comp_ftr.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbmvtable_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbwrite_state.h"
#include "db/oracle/dbfeat_sdo_bind.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbspatialtype_io.h"
#include "db/oracle/dbstream.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_feature_fixture.h"
#include "tests/db/oracle/ora_hex.h"
#include "tests/db/oracle/ora_update_columns.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kAdmin = "zyl_feat_sdo";
constexpr int32_t kSqlLayer = 5;
constexpr int32_t kExternalLayer = 6;
constexpr uint32_t kEntities = VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA;

std::vector<uint8_t> unhex(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

/* A value as text for comparison: gtype, srid, point or NULL, triplets, ordinates. */
std::string value_text(const DB_SDO_GEOM& g)
{
    std::string t = std::to_string(g.gtype) + " srid " +
                    ((g.null_mask & DB_SDO_NULL_SRID) != 0 ? "null" : std::to_string(g.srid));
    if ((g.null_mask & DB_SDO_NULL_POINT) == 0) {
        char p[120];
        std::snprintf(p, sizeof p, " point %.17g %.17g", g.point_x, g.point_y);
        t += p;
        if ((g.null_mask & DB_SDO_NULL_POINT_Z) == 0)
            t += " z " + std::to_string(g.point_z);
    }
    if ((g.null_mask & DB_SDO_NULL_ELEM_INFO) == 0) {
        t += " elements";
        for (int32_t i = 0; i < g.num_elements; ++i)
            t += std::string(" ").append(std::to_string(g.elements[i].offset)) + "," +
                 std::to_string(g.elements[i].etype) + "," +
                 std::to_string(g.elements[i].interpretation);
    }
    if ((g.null_mask & DB_SDO_NULL_ORDINATES) == 0) {
        t += " ordinates";
        for (int32_t i = 0; i < g.num_ordinates; ++i) {
            char o[40];
            std::snprintf(o, sizeof o, " %.17g", g.ordinates[i]);
            t += o;
        }
    }
    return t;
}

struct GeomFree {
    void operator()(DB_SDO_GEOM* g) const { db_sdo_geometry_free(g); }
};
using Geom = std::unique_ptr<DB_SDO_GEOM, GeomFree>;

/* The value the packed bytes (hex) hold, as text; "NULL" for a NULL value. */
std::string unpacked(const std::string& packed_hex)
{
    if (packed_hex == "NULL")
        return "NULL";
    const std::vector<uint8_t> bytes = unhex(packed_hex);
    Geom g(db_sdo_geometry_new());
    EXPECT_EQ(db_sdo_unpack(bytes.data(), bytes.size(), g.get()), VX_SUCCESS);
    /* the packed form does not say which parts the writer left NULL in the arrays' place */
    return value_text(*g);
}

class SdoWriteTest : public oratest::FeatureLayerTest {
  protected:
    SdoWriteTest() : FeatureLayerTest(kAdmin) {}

    std::string admin() const { return kAdmin; }

    /* Layer 5 of the SQL kind on business table parcels5 (id, shape integer), its feature
     * table made by the layer's creation (points of the geometry-object type, the GiST index of
     * their boxes; the layer's index an R-tree, as these layers take). */
    void sql_layer(uint32_t more)
    {
        layer_ = kSqlLayer;
        table_ = "parcels5";
        business_table(table_);
        layer_row(layer_, table_, VX_EFLAG_STORAGE_SQL | more);
        q("UPDATE " + admin() + ".layers SET gsize1 = -2 WHERE layer_id = 5");
        ASSERT_EQ(DB_layer_create_tables(ctx(), layer_, "PARCELS5", VX_EFLAG_STORAGE_SQL, 0, 0,
                                         "DEFAULTS"),
                  0)
            << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    /* Layer 6 of the external kind on business table wells6 (id, shape of the type); srid:
     * its metadata entry's (0: none). */
    void external_layer(uint32_t more, int32_t srid)
    {
        layer_ = kExternalLayer;
        table_ = "wells6";
        q("CREATE TABLE " + business() + " (id integer PRIMARY KEY, shape " + admin() +
          ".sdo_geometry)");
        layer_row(layer_, table_, VX_EFLAG_STORAGE_EXTERNAL | more);
        if (srid != 0)
            q("INSERT INTO " + admin() +
              ".sdo_geom_metadata_table (owner, table_name, column_name, diminfo, srid) VALUES "
              "('" +
              oratest::upper(user_) + "', 'WELLS6', 'SHAPE', ARRAY[ROW('X', 0, 1000, 0.001)::" + admin() +
              ".sdo_dim_element, ROW('Y', 0, 1000, 0.001)::" + admin() + ".sdo_dim_element], " +
              std::to_string(srid) + ")");
    }

    /* Rows 1..count through the stream insert (buffered or one by one); row i's shape
     * make(i), none when null. */
    void insert(int32_t count, bool buffered,
                const std::function<zyltest::ShapePtr(int32_t)>& make, int32_t first = 1,
                double* edit_envelope = nullptr)
    {
        /* several batches */
        zyltest::Stream s = oratest::id_shape_writer(ctx(), user_, "sdo", business(), 7, buffered);
        ASSERT_TRUE(s);
        for (int32_t i = first; i < first + count; ++i) {
            zyltest::ShapePtr shape = make(i);
            int16_t ind[2] = {2, static_cast<int16_t>(shape ? 2 : 1)};
            int32_t id = i;
            void* values[2] = {&id, shape.get()};
            const auto refused = refusals_.find(i);
            ASSERT_EQ(DB_stream_execute_insert_table(s.get(), ind, values, buffered ? 1 : 0, 0),
                      refused == refusals_.end() ? 0 : refused->second)
                << i << " " << DB_stream_get_error(s.get())->err_msg1;
        }
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0)
            << DB_stream_get_error(s.get())->err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
        if (edit_envelope != nullptr)
            std::memcpy(edit_envelope, s->edit_envelope, 4 * sizeof(double));
    }

    std::map<int32_t, int> refusals_; /* rows insert() expects refused, with their codes */

    /* The stored values by business id, packed as sdo_pack sends them (hex, "NULL"). */
    std::map<int32_t, std::string> stored()
    {
        std::string sql;
        if (layer_ == kSqlLayer)
            sql = "SELECT b.id || ' ' || coalesce(encode(" + admin() +
                  ".sdo_pack(f.points), 'hex'), 'NULL') FROM " + business() + " b LEFT JOIN " +
                  feature_table() + " f ON f.fid = b.shape";
        else
            sql = "SELECT id || ' ' || coalesce(encode(" + admin() +
                  ".sdo_pack(shape), 'hex'), 'NULL') FROM " + business();
        std::map<int32_t, std::string> out;
        for (const std::string& row : oratest::rows(look(), sql)) {
            const size_t blank = row.find(' ');
            out[std::stoi(row.substr(0, blank))] = row.substr(blank + 1);
        }
        return out;
    }

    /* A stream of the fixture's user. */
    zyltest::Stream user_stream()
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 50000;
        DB_STREAM* raw = nullptr;
        EXPECT_EQ(DB_stream_init(&raw, ctx(), user_.c_str(), "sdoupd", spec), 0);
        return zyltest::Stream(raw);
    }

    /* The stored values as text by id ("NULL" for none). */
    std::map<int32_t, std::string> stored_text()
    {
        std::map<int32_t, std::string> out;
        for (const auto& [id, packed] : stored())
            out[id] = unpacked(packed);
        return out;
    }

    /* The value the library should write for a shape: the conversion of its binary shape on
     * the layer, the srid given, the point form as the layer's. */
    std::string expected(const FEATURE_STRUCT* shape, int32_t srid)
    {
        const LAYER* layer = cached(layer_);
        int32_t size = 0;
        EXPECT_EQ(QmShapeGetBinarySize(shape, &size), 0);
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        EXPECT_EQ(QmShapeToBinaryByteOrder(shape, size, &size, bytes.data()), 0);
        Geom g(db_sdo_geometry_new());
        EXPECT_EQ(db_shape_to_sdo_geometry(bytes.data(), bytes.size(),
                                           (layer->eflags & VX_EFLAG_3D) != 0,
                                           (layer->eflags & VX_EFLAG_MEASURED) != 0, g.get()),
                  VX_SUCCESS);
        g->srid = srid;
        db_sdo_record_value(g.get(), db_sqltype_point_form(layer->eflags));
        return value_text(*g);
    }

    /* Row i of the fixed seed by i % 6: a point, a square, a 50-vertex polygon, a line, a
     * polygon with a hole, a polygon of two parts, in the layer's coordinate reference;
     * with_z / with_m: Z values and measures. */
    zyltest::ShapePtr seeded(int32_t i, bool with_z = false, bool with_m = false)
    {
        const COORDREF* cr = cached(layer_)->coordref;
        const int32_t x = 1000 + (i * 7919) % 90000, y = 2000 + (i * 104729) % 90000;
        std::vector<POINT> points;
        int16_t entity = QM_ENTITY_POINT;
        const auto square = [](int32_t x0, int32_t y0, int32_t d, bool shell) {
            std::vector<POINT> r = {{x0, y0}, {x0 + d, y0}, {x0 + d, y0 + d}, {x0, y0 + d}, {x0, y0}};
            if (!shell)
                std::reverse(r.begin(), r.end());
            return r;
        };
        const auto append = [&points](const std::vector<POINT>& more) {
            points.insert(points.end(), more.begin(), more.end());
        };
        switch (i % 6) {
        case 0:
            points = {{x, y}};
            break;
        case 1:
            entity = QM_ENTITY_AREA;
            points = square(x, y, 500, true);
            break;
        case 2:
            entity = QM_ENTITY_AREA;
            for (int32_t k = 0; k < 49; ++k) {
                const double a = 6.283185307179586 * k / 49;
                points.push_back({x + static_cast<int32_t>(4000 + 3000 * std::cos(a)),
                                  y + static_cast<int32_t>(4000 + 3000 * std::sin(a))});
            }
            points.push_back(points.front());
            break;
        case 3:
            entity = QM_ENTITY_LINE;
            points = {{x, y}, {x + 900, y + 40}, {x + 1300, y - 700}};
            break;
        case 4: /* a shell with a hole */
            entity = QM_ENTITY_AREA;
            append(square(x, y, 900, true));
            append(square(x + 300, y + 300, 200, false));
            break;
        default: /* two shells */
            entity = QM_ENTITY_AREA;
            append(square(x, y, 400, true));
            append(square(x + 2000, y, 300, true));
            break;
        }
        std::vector<int32_t> z, m;
        for (size_t k = 0; k < points.size(); ++k) {
            if (with_z)
                z.push_back(static_cast<int32_t>(100 + i + k * 3));
            if (with_m)
                m.push_back(static_cast<int32_t>(10 * k + i));
        }
        zyltest::ShapePtr s = zyltest::make_shape(entity, points, z, m, cr);
        EXPECT_EQ(QmsNvelop(s.get()), 0);
        return s;
    }

    /* A copy of shape compressed for the layer (the form a server hands over). */
    zyltest::ShapePtr compressed(const zyltest::ShapePtr& shape)
    {
        zyltest::ShapePtr c = zyltest::make_shape(shape->entity, {}, {}, {}, shape->coordref);
        EXPECT_EQ(QmsShapeMemcpy(c.get(), shape.get()), 0);
        EXPECT_EQ(VXS_feature_compress(c.get(), static_cast<int32_t>(cached(layer_)->eflags)), 0);
        return c;
    }

    /* Rows first..first+count-1 written and each compared with its expected value (every
     * seventh without shape: NULL). */
    void round_trip(int32_t first, int32_t count, bool buffered, bool z, bool m, int32_t srid)
    {
        std::map<int32_t, std::string> want;
        ASSERT_NO_FATAL_FAILURE(insert(count, buffered,
                                       [&](int32_t i) -> zyltest::ShapePtr {
                                           if (i % 7 == 0) {
                                               want[i] = "NULL";
                                               return nullptr;
                                           }
                                           zyltest::ShapePtr s = seeded(i, z, m);
                                           want[i] = expected(s.get(), srid);
                                           return compressed(s);
                                       },
                                       first));
        const std::map<int32_t, std::string> got = stored();
        for (const auto& [id, value] : want) {
            const auto it = got.find(id);
            ASSERT_NE(it, got.end()) << id;
            EXPECT_EQ(unpacked(it->second), value) << "row " << id;
        }
    }

    /* Rows ids rewritten one at a time through s, addressed by their id, each with the shape
     * seeded(id + seed); what the store must then show for each put into *want. */
    void update_rows(DB_STREAM* s, std::initializer_list<int32_t> ids, int32_t seed, int32_t srid,
                     std::map<int32_t, std::string>* want)
    {
        for (const int32_t id : ids) {
            zyltest::ShapePtr fresh = seeded(id + seed);
            (*want)[id] = expected(fresh.get(), srid);
            zyltest::ShapePtr value = compressed(fresh);
            int32_t row = id;
            int16_t ind[] = {2, 2};
            void* values[] = {value.get(), &row};
            EXPECT_EQ(DB_stream_execute_update_row(s, ind, values, 1, "id", 0), 0)
                << id << ": " << s->error.err_msg1;
        }
    }
};

TEST_F(SdoWriteTest, RecordRecvTakesTheWrittenRecordForm)
{
    DB_SDO_TYPE_OIDS oids{};
    ASSERT_EQ(db_sqltype_type_oids(ctx(), &oids), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(std::to_string(oids.geometry), q("SELECT '" + admin() + ".sdo_geometry'::regtype::oid"));
    EXPECT_EQ(std::to_string(oids.point), q("SELECT '" + admin() + ".sdo_point_type'::regtype::oid"));
    DB_SDO_ELEMENT elements[2] = {{1, 1003, 1}, {9, 2003, 1}};
    double ordinates[16] = {0, 0, 0, 4, 4, 4, 4, 0, 1, 1, 2, 1, 2, 2, 1, 2};
    struct Case {
        int32_t gtype, srid, point_form, elements, ordinates;
        const char* text;
    } const cases[] = {
        {2001, 0, 1, 0, 0, "(2001,,\"(1.5,-2,)\",,)"},
        {2003, 8307, 0, 2, 16,
         "(2003,8307,,\"{1,1003,1,9,2003,1}\",\"{0,0,0,4,4,4,4,0,1,1,2,1,2,2,1,2}\")"},
        {2002, 4326, 0, 0, 0, "(2002,4326,,{},{})"},
        {2000, 0, 0, 2, 16, "(2000,,,,)"},
    };
    for (const Case& c : cases) {
        DB_SDO_GEOM g{};
        g.gtype = c.gtype;
        g.srid = c.srid;
        g.point_x = 1.5;
        g.point_y = -2;
        g.elements = elements;
        g.num_elements = c.elements;
        g.ordinates = ordinates;
        g.num_ordinates = c.ordinates;
        db_sdo_record_value(&g, c.point_form);
        std::string bytes;
        ASSERT_EQ(db_sdo_record_write(&g, oids, &bytes), VX_SUCCESS);
        const std::string sql = "SELECT $1::text";
        const Oid types[1] = {oids.geometry};
        const char* values[1] = {bytes.data()};
        const int lengths[1] = {static_cast<int>(bytes.size())};
        const int formats[1] = {1};
        PgResult r(PQexecParams(look(), sql.c_str(), 1, types, values, lengths, formats, 0));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK)
            << c.gtype << ": " << PQresultErrorMessage(r.get()) << oratest::hex(bytes);
        EXPECT_EQ(std::string(PQgetvalue(r.get(), 0, 0)), c.text);
    }
}

TEST_F(SdoWriteTest, SqlKindInsertsOneByOneAndBufferedStoreTheConvertedShapes)
{
    ASSERT_NO_FATAL_FAILURE(sql_layer(kEntities));
    ASSERT_NO_FATAL_FAILURE(round_trip(1, 20, false, false, false, 0));
    ASSERT_NO_FATAL_FAILURE(round_trip(101, 40, true, false, false, 0));
    EXPECT_EQ(q("SELECT count(*) FROM " + feature_table()), "52"); /* NULL shapes: no feature */
    /* the GiST index of the boxes holds every written object: a window through it alone */
    EXPECT_EQ(q("SET enable_seqscan = off; SELECT count(*) FROM " + feature_table() + " WHERE " +
                admin() + ".sdo_box(points) && box(point(0, 0), point(200, 200))"),
              "52");
    EXPECT_EQ(q("SET enable_seqscan = off; SELECT count(*) FROM " + feature_table() + " WHERE " +
                admin() + ".sdo_box(points) && box(point(8.9, 16.7), point(9.0, 16.8))"),
              "1"); /* row 1's square alone */
    /* the feature row's own values stay those of the binary kinds */
    EXPECT_EQ(q("SELECT numofpts || ' ' || entity FROM " + feature_table() +
                " f JOIN " + business() + " b ON f.fid = b.shape WHERE b.id = 104"),
              "50 " + std::to_string(QM_ENTITY_AREA));
}

TEST_F(SdoWriteTest, SqlKindWithZAndMeasuresKeepsTheirOrdinates)
{
    ASSERT_NO_FATAL_FAILURE(sql_layer(kEntities | VX_EFLAG_3D | VX_EFLAG_MEASURED));
    ASSERT_NO_FATAL_FAILURE(round_trip(1, 12, false, true, true, 0));
    ASSERT_NO_FATAL_FAILURE(round_trip(21, 12, true, true, true, 0));
    /* a line of row 3 as plain SQL sees it: x, y, z, m per vertex in coordinate units */
    EXPECT_EQ(q("SELECT (f.points).sdo_gtype || ' ' || array_length((f.points).sdo_ordinates, 1) "
                "FROM " + feature_table() + " f JOIN " + business() +
                " b ON f.fid = b.shape WHERE b.id = 3"),
              "4002 12");
}

TEST_F(SdoWriteTest, PlainPointLayerWritesThePointForm)
{
    ASSERT_NO_FATAL_FAILURE(sql_layer(VX_EFLAG_POINT));
    ASSERT_NO_FATAL_FAILURE(insert(8, true, [&](int32_t i) -> zyltest::ShapePtr {
        return compressed(seeded(i * 6)); /* points only */
    }));
    /* xyunits 1000: system x 1000 + (i * 6 * 7919) % 90000 */
    EXPECT_EQ(q("SELECT string_agg((f.points).sdo_gtype || ':' || (f.points).sdo_point.x || ':' || "
                "((f.points).sdo_elem_info IS NULL) || ':' || ((f.points).sdo_point.z IS NULL), "
                "' ' ORDER BY b.id) FROM " +
                feature_table() + " f JOIN " + business() + " b ON f.fid = b.shape WHERE b.id <= 2"),
              "2001:48.514:true:true 2001:6.028:true:true");
}

TEST_F(SdoWriteTest, ExternalKindWritesTheBusinessTablesOwnColumnWithItsMetadataSrid)
{
    ASSERT_NO_FATAL_FAILURE(external_layer(kEntities, 8307));
    ASSERT_NO_FATAL_FAILURE(round_trip(1, 15, false, false, false, 8307));
    ASSERT_NO_FATAL_FAILURE(round_trip(31, 40, true, false, false, 8307));
    EXPECT_EQ(q("SELECT count(*) || ' ' || count(shape) || ' ' || count(*) FILTER (WHERE "
                "(shape).sdo_srid = 8307) FROM " + business()),
              "55 47 47");
    EXPECT_EQ(q("SELECT count(*) FROM pg_tables WHERE schemaname = '" + user_ +
                "' AND tablename ~ '^[fs]6$'"),
              "0");
}

/* The server reads a buffer's rows ahead for one autolock only when they make more than one
 * batch: the external kind's batch is its business batch, on both layer kinds alike. */
TEST_F(SdoWriteTest, ABufferedInsertNamesTheRowsOfItsBatchOnBothKinds)
{
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external ? "external" : "SQL");
        if (external) {
            ASSERT_NO_FATAL_FAILURE(external_layer(kEntities, 0));
        } else {
            ASSERT_NO_FATAL_FAILURE(sql_layer(kEntities));
        }
        zyltest::Stream s = oratest::id_shape_writer(ctx(), user_, "sdo", business(), 7);
        ASSERT_TRUE(s);
        EXPECT_EQ(DB_stream_get_feature_array_rows(s.get()), external ? 7 : 8)
            << "the SQL kind's feature batch keeps one row more of room";
    }
}

/* What a stream wrote widens its edit envelope (the layer's extent), in coordinate units, on
 * both kinds and both paths. */
TEST_F(SdoWriteTest, WrittenShapesWidenTheStreamsEditEnvelope)
{
    for (const bool external : {false, true}) {
        if (external) {
            ASSERT_NO_FATAL_FAILURE(external_layer(kEntities, 0));
        } else {
            ASSERT_NO_FATAL_FAILURE(sql_layer(kEntities));
        }
        for (const bool buffered : {false, true}) {
            SCOPED_TRACE(std::string(external ? "external" : "SQL") + (buffered ? " buffered" : ""));
            double want[4] = {2147483647.0, 2147483647.0, 0.0, 0.0};
            double got[4] = {};
            const int32_t first = buffered ? 100 : 1;
            ASSERT_NO_FATAL_FAILURE(insert(9, buffered,
                                           [&](int32_t i) -> zyltest::ShapePtr {
                                               zyltest::ShapePtr shape = seeded(i);
                                               const ENVELOPE& e = shape->envelope;
                                               want[0] = std::min(want[0], e.minx / 1000.0);
                                               want[1] = std::min(want[1], e.miny / 1000.0);
                                               want[2] = std::max(want[2], e.maxx / 1000.0);
                                               want[3] = std::max(want[3], e.maxy / 1000.0);
                                               return compressed(shape);
                                           },
                                           first, got));
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], want[k], 1e-9) << k;
        }
    }
}

/* A shape that has no object on its layer (a multipoint with measures on a 3D measured layer)
 * is refused alone: -199 for its row, nothing of it written, the rows buffered before and
 * after it written as they were. */
TEST_F(SdoWriteTest, AShapeWithoutAnObjectIsRefusedAloneInABatch)
{
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external ? "external kind" : "SQL kind");
        const uint32_t flags = kEntities | VX_EFLAG_3D | VX_EFLAG_MEASURED;
        if (external) {
            ASSERT_NO_FATAL_FAILURE(external_layer(flags, 0));
        } else {
            ASSERT_NO_FATAL_FAILURE(sql_layer(flags));
        }
        refusals_ = {{4, VX_INVALID_GEOMETRY_TYPE}, {9, VX_INVALID_GEOMETRY_TYPE}};
        std::map<int32_t, std::string> want;
        ASSERT_NO_FATAL_FAILURE(insert(12, true, [&](int32_t i) -> zyltest::ShapePtr {
            if (refusals_.count(i) != 0) {
                zyltest::ShapePtr m = zyltest::make_shape(
                    QM_ENTITY_POINT, {{1000, 1000}, {2000, 3000}}, {5, 6}, {7, 8},
                    cached(layer_)->coordref);
                EXPECT_EQ(QmsNvelop(m.get()), 0);
                return compressed(m);
            }
            zyltest::ShapePtr shape = seeded(i, true, true);
            want[i] = expected(shape.get(), 0);
            return compressed(shape);
        }));
        refusals_.clear();
        std::map<int32_t, std::string> got = stored_text();
        EXPECT_EQ(got, want);
    }
}

TEST_F(SdoWriteTest, ExternalKindWithoutMetadataLeavesTheSridNull)
{
    ASSERT_NO_FATAL_FAILURE(external_layer(kEntities | VX_EFLAG_3D, 0));
    ASSERT_NO_FATAL_FAILURE(round_trip(1, 10, true, true, false, 0));
    EXPECT_EQ(q("SELECT count(*) FROM " + business() + " WHERE (shape).sdo_gtype IS NOT NULL "
                "AND (shape).sdo_srid IS NULL"),
              "9");
}

/* A where-clause update with a new shape: existing objects are rewritten, rows without one get
 * one, rows outside the clause keep theirs; the update runs on both kinds. */
TEST_F(SdoWriteTest, WhereUpdatesWriteTheNewShapeIntoEveryRowOfTheClause)
{
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external ? "external kind" : "SQL kind");
        if (external) {
            ASSERT_NO_FATAL_FAILURE(external_layer(kEntities, 0));
        } else {
            ASSERT_NO_FATAL_FAILURE(sql_layer(kEntities));
        }
        ASSERT_NO_FATAL_FAILURE(round_trip(1, 14, true, false, false, 0));
        const std::map<int32_t, std::string> before = stored_text();
        zyltest::ShapePtr fresh = seeded(5); /* a polygon with a hole */
        const std::string want = expected(fresh.get(), 0);
        zyltest::ShapePtr value = compressed(fresh);
        oratest::Columns cols({oratest::column("shape", VX_SHAPE_TYPE)});
        zyltest::Stream s = user_stream();
        int16_t ind[] = {2};
        void* values[] = {value.get()};
        ASSERT_EQ(oratest::where_update(s.get(), ctx(), business().c_str(), cols, "id <= 8", ind,
                                        values),
                  0)
            << s->error.err_msg1;
        const std::map<int32_t, std::string> after = stored_text();
        for (int32_t id = 1; id <= 14; ++id)
            EXPECT_EQ(after.at(id), id <= 8 ? want : before.at(id)) << "row " << id;
        if (!external) { /* row 7 had none: a new feature, named by its spatial column */
            EXPECT_EQ(q("SELECT count(*) FROM " + feature_table()), "13");
        }
        /* a clause that matches nothing changes nothing */
        zyltest::Stream none = user_stream();
        EXPECT_EQ(oratest::where_update(none.get(), ctx(), business().c_str(), cols, "id > 900",
                                        ind, values),
                  VX_NO_ROWS_UPDATED);
        EXPECT_EQ(stored_text(), after);
    }
}

TEST_F(SdoWriteTest, OneRowUpdatesOfTheExternalKindWriteTheRowsOwnColumn)
{
    ASSERT_NO_FATAL_FAILURE(external_layer(kEntities, 4326));
    ASSERT_NO_FATAL_FAILURE(round_trip(1, 8, false, false, false, 4326));
    const std::map<int32_t, std::string> before = stored_text();
    /* a layer's table (4) with its row-id column (1) */
    REGISTRATION reg = user_registration(1, "WELLS6", 0x5, "ID");
    oratest::Columns cols({oratest::column("shape", VX_SHAPE_TYPE), oratest::column("id", VX_INTEGER_TYPE, 4)});
    zyltest::Stream s = user_stream();
    ASSERT_EQ(DB_stream_init_set_row(s.get(), &reg, -1, cols.count(), cols.list(), nullptr), 0)
        << s->error.err_msg1;
    ASSERT_EQ(DB_stream_init_update_buffer(s.get(), cols.count(), cols.defs.data()), 0);
    std::map<int32_t, std::string> want = before;
    /* 7 had a NULL shape */
    update_rows(s.get(), {3, 7}, 100, 4326, &want);
    zyltest::ShapePtr other = compressed(seeded(1));
    int32_t missing = 99;
    int16_t ind[] = {2, 2};
    void* values[] = {other.get(), &missing};
    EXPECT_EQ(DB_stream_execute_update_row(s.get(), ind, values, 1, "id", 0), VX_NO_ROWS_UPDATED);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(stored_text(), want);
    /* addressed by the spatial column, which holds objects: refused, nothing written */
    REGISTRATION by_shape = user_registration(1, "WELLS6", 0x4, "");
    zyltest::Stream t = user_stream();
    ASSERT_EQ(DB_stream_init_set_row(t.get(), &by_shape, -1, cols.count(), cols.list(), nullptr), 0);
    ASSERT_EQ(DB_stream_init_update_buffer(t.get(), cols.count(), cols.defs.data()), 0);
    int32_t three = 3;
    void* again[] = {other.get(), &three};
    EXPECT_EQ(DB_stream_execute_update_row(t.get(), ind, again, 1, "id", 0), VX_INVALID_PARAM_VALUE);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(stored_text(), want);
}

TEST_F(SdoWriteTest, AStatesObjectsOfTheExternalKindAreItsAddsRowsOwn)
{
    /* versioning asks for the layer's metadata entry */
    ASSERT_NO_FATAL_FAILURE(external_layer(kEntities, 4326));
    ASSERT_NO_FATAL_FAILURE(round_trip(1, 4, false, false, false, 4326));
    const std::map<int32_t, std::string> base = stored_text();
    REGISTRATION reg = user_registration(61, "WELLS6", DB_REG_USER_ROWID | DB_REG_LAYER, "ID");
    ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg, 1), 0) << ctx()->error.err_msg1;
    reg.object_flags |= DB_REG_MULTIVERSION;
    /* rows 11 and 12 buffered in state 5: one by one through the INSERT that names the state */
    zyltest::Stream s = user_stream();
    char c0[] = "id", c1[] = "shape";
    char* columns[] = {c0, c1};
    ASSERT_EQ(DB_stream_init_insert_table(s.get(), business().c_str(), &reg, 5, 2, columns,
                                          nullptr),
              0)
        << s->error.err_msg1;
    const VX_COLUMN_DEF defs[2] = {{"id", VX_INTEGER_TYPE, 4, 0, 1, 0},
                                   {"shape", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    ASSERT_EQ(DB_stream_init_array_insert(s.get(), 2, defs, 1), 0) << s->error.err_msg1;
    std::map<int32_t, std::string> want;
    for (int32_t id : {11, 12}) {
        zyltest::ShapePtr shape = seeded(id);
        want[id] = expected(shape.get(), 4326) + " 5";
        zyltest::ShapePtr value = compressed(shape);
        int16_t ind[2] = {2, 2};
        void* values[2] = {&id, value.get()};
        ASSERT_EQ(DB_stream_execute_insert_table(s.get(), ind, values, 1, 0), 0)
            << s->error.err_msg1;
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0) << s->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    const auto adds = [&]() {
        std::map<int32_t, std::string> out;
        for (const std::string& row :
             oratest::rows(look(), "SELECT id || ' ' || coalesce(encode(" + admin() +
                                       ".sdo_pack(shape), 'hex'), 'NULL') || ' ' || zyl_state_id "
                                       "FROM " + user_ + ".a61")) {
            const size_t first = row.find(' '), last = row.rfind(' ');
            out[std::stoi(row.substr(0, first))] =
                unpacked(row.substr(first + 1, last - first - 1)) + row.substr(last);
        }
        return out;
    };
    EXPECT_EQ(adds(), want);
    EXPECT_EQ(stored_text(), base) << "the business rows are unchanged";

    /* a new shape in state 5: base row 2 copied with its deletes row, row 11 in place */
    char name[] = "SHAPE";
    char* set[] = {name};
    zyltest::Stream u = user_stream();
    ASSERT_EQ(DB_stream_init_update_table(u.get(), business().c_str(), 1, set,
                                          strdup("id IN (2, 11)")),
              0)
        << u->error.err_msg1;
    const VX_COLUMN_DEF shape_def{"SHAPE", VX_SHAPE_TYPE, 0, 0, 1, 0};
    ASSERT_EQ(DB_stream_init_update_buffer(u.get(), 1, &shape_def), 0);
    char c_id[] = "ID", c_shape[] = "SHAPE", lineage[] = "5,0";
    char* entry_columns[] = {c_id, c_shape};
    STATE_FILTER_ENTRY entry{};
    std::snprintf(entry.table_name, sizeof entry.table_name, "%s.WELLS6",
                  oratest::upper(user_).c_str());
    entry.registration_id = 61;
    std::snprintf(entry.rowid_column, sizeof entry.rowid_column, "ID");
    std::snprintf(entry.alias, sizeof entry.alias, "V__61");
    entry.num_columns = 2;
    entry.columns = entry_columns;
    STATE_FILTER filter{};
    filter.kind = 2;
    filter.state_id = 5;
    filter.lineage = lineage;
    filter.entries = &entry;
    filter.num_entries = 1;
    zyltest::ShapePtr fresh = seeded(104); /* a polygon with a hole */
    zyltest::ShapePtr value = compressed(fresh);
    int16_t ind[1] = {2};
    void* values[1] = {value.get()};
    ASSERT_EQ(DB_stream_execute_update_state(u.get(), &reg, &filter, ind, values, 0), 0)
        << u->error.err_msg1;
    EXPECT_LT(u->edit_envelope[0], u->edit_envelope[2]) << "the written object widens it";
    ASSERT_EQ(db_commit(ctx()), 0);
    want[2] = expected(fresh.get(), 4326) + " 5";
    want[11] = want[2];
    EXPECT_EQ(adds(), want);
    EXPECT_EQ(q("SELECT string_agg(zyl_state_id || '/' || zyl_deletes_row_id || '/' || "
                "deleted_at, ' ') FROM " + user_ + ".d61"),
              "0/2/5");
    EXPECT_EQ(stored_text(), base) << "the business rows are unchanged";
}

TEST_F(SdoWriteTest, OneRowUpdatesOfTheSqlKindRewriteOrAddTheRowsFeature)
{
    ASSERT_NO_FATAL_FAILURE(sql_layer(kEntities));
    ASSERT_NO_FATAL_FAILURE(round_trip(1, 8, false, false, false, 0));
    const std::map<int32_t, std::string> before = stored_text();
    REGISTRATION reg = user_registration(1, "PARCELS5", 0x5, "ID");
    oratest::Columns cols(
        {oratest::column("shape", VX_SHAPE_TYPE), oratest::column("id", VX_INTEGER_TYPE, 4)});
    zyltest::Stream s = user_stream();
    ASSERT_EQ(DB_stream_init_set_row(s.get(), &reg, -1, cols.count(), cols.list(), nullptr), 0)
        << s->error.err_msg1;
    ASSERT_EQ(DB_stream_init_update_buffer(s.get(), cols.count(), cols.defs.data()), 0);
    std::map<int32_t, std::string> want = before;
    /* 7 had no feature: it gets one */
    update_rows(s.get(), {3, 7}, 200, 0, &want);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(stored_text(), want);
    EXPECT_EQ(q("SELECT count(*) FROM " + feature_table()), "8");
}

TEST_F(SdoWriteTest, DeletesTakeTheSqlKindsFeaturesWithTheirRows)
{
    ASSERT_NO_FATAL_FAILURE(sql_layer(kEntities));
    ASSERT_NO_FATAL_FAILURE(round_trip(1, 14, true, false, false, 0));
    zyltest::Stream s = user_stream();
    ASSERT_EQ(DB_stream_delete_where(s.get(), business().c_str(), "id <= 8"), 0)
        << s->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    /* rows 9..14 stay, 14 without shape; no feature is left without its row */
    EXPECT_EQ(q("SELECT count(*) || ' ' || count(shape) FROM " + business()), "6 5");
    EXPECT_EQ(q("SELECT count(*) FROM " + feature_table() + " f WHERE NOT EXISTS (SELECT 1 FROM " +
                business() + " b WHERE b.shape = f.fid)"),
              "0");
    EXPECT_EQ(q("SELECT count(*) FROM " + feature_table()), "5");
}

} // namespace
