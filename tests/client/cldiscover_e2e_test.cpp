/*
 * tests/client/cldiscover_e2e_test.cpp
 *    Tables made by plain SQL with a geometry-object column and a geometry metadata entry, which
 *    the second library discovers, become layers in a client's layer list and are then queried
 *    like any other, through zylport and by direct connect.
 *
 *    listed:   a table of points and one of polygons come in the list once, as external layers
 *              of their own shape types, with the description and envelope of their entry; a
 *              table without rows and one without an entry are not listed; a second list makes
 *              no second layer
 *    3D:       a table of lines with elevations whose first row has no shape is adopted as a 3D
 *              line layer (its shape type from the first row that has one), and its rows read
 *              back with exact coordinates and elevations, the row without a shape as NULL
 *    queried:  every feature read back with its attributes and exact coordinates, and a box
 *              filter gives exactly the features a brute-force test of the inserted shapes
 *              gives
 *    deleted:  the layer of an adopted table leaves the table and its entry, and the next list
 *              adopts it again; once the entry is gone it is no layer
 */
#include "tests/client/cllayer_e2e_fixture.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

namespace {

using namespace lye2e;

constexpr const char* kSchema = "cldisc";
constexpr const char* kInstance = "cldisc_zyl";
constexpr int32_t kSide = 20; // the polygons' squares, in coordinate units

struct Feature {
    int32_t id;
    int32_t x, y; // a point, or the lower-left corner of a square
};

/* Fixed features on a 1,000 x 1,000 plane: 60 points and 60 squares, spread by a stride. */
std::vector<Feature> features()
{
    std::vector<Feature> out;
    for (int32_t id = 1; id <= 60; ++id)
        out.push_back({id, (id * 137) % 900 + 10, (id * 251) % 900 + 10});
    return out;
}

std::string admin_type(const char* type)
{
    return std::string(kSchema) + "." + type;
}

/* The object of a feature: a point in sdo_point, or a square ring (counter-clockwise). */
std::string object_of(const Feature& f, bool polygon)
{
    const std::string x = std::to_string(f.x), y = std::to_string(f.y);
    if (!polygon)
        return "ROW(2001, NULL, ROW(" + x + ", " + y + ", NULL)::" + admin_type("sdo_point_type") +
               ", NULL, NULL)::" + admin_type("sdo_geometry");
    const std::string x2 = std::to_string(f.x + kSide), y2 = std::to_string(f.y + kSide);
    return "ROW(2003, NULL, NULL, ARRAY[1, 1003, 1], ARRAY[" + x + "," + y + "," + x2 + "," + y +
           "," + x2 + "," + y2 + "," + x + "," + y2 + "," + x + "," + y +
           "]::float8[])::" + admin_type("sdo_geometry");
}

/* A business table of the test user with a geometry-object column, filled by plain SQL, and
 * (entry) its metadata row with the plane's dimensions. */
void spatial_table(const std::string& table, bool polygon, const std::vector<Feature>& rows,
                   bool entry = true)
{
    const std::string t = user_schema() + "." + table;
    std::string sql = "DROP TABLE IF EXISTS " + t + " CASCADE; CREATE TABLE " + t +
                      " (id integer PRIMARY KEY, name varchar(20), geom " +
                      admin_type("sdo_geometry") + ");";
    for (const Feature& f : rows)
        sql += "INSERT INTO " + t + " VALUES (" + std::to_string(f.id) + ", 'well " +
               std::to_string(f.id) + "', " + object_of(f, polygon) + ");";
    std::string upper = table;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    sql += "DELETE FROM " + admin_table(kSchema, "user_sdo_geom_metadata") +
           " WHERE table_name = '" + upper + "';";
    if (entry) {
        const std::string dim = "::" + admin_type("sdo_dim_element");
        sql += "INSERT INTO " + admin_table(kSchema, "user_sdo_geom_metadata") +
               " (table_name, column_name, diminfo, srid) VALUES ('" + upper +
               "', 'GEOM', ARRAY[ROW('X', 0, 1000, 0.005)" + dim + ", ROW('Y', 0, 1000, 0.005)" +
               dim + "], NULL)";
    }
    run_sql(sql);
}

/* The records of the list whose table is table (compared ignoring case and owner). */
int32_t layers_of(VX_CONNECTION c, const std::string& table, LAYER* first = nullptr,
                  std::string* description = nullptr)
{
    VX_LAYERINFO* list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(VX_layer_get_info_list(c, &list, &count), 0);
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        char t[226] = "", col[32] = "";
        EXPECT_EQ(VX_layerinfo_get_spatial_column(list[i], t, col), 0);
        const char* bare = std::strrchr(t, '.');
        if (strcasecmp(bare != nullptr ? bare + 1 : t, table.c_str()) != 0)
            continue;
        if (found++ == 0 && first != nullptr) {
            *first = *list[i];
            first->coordref = nullptr;
            char d[65] = "";
            VX_layerinfo_get_description(list[i], d);
            *description = d;
        }
    }
    VX_layer_free_info_list(count, list);
    return found;
}

class DiscoverE2e : public LayerE2eBase, public testing::WithParamInterface<std::string> {
  protected:
    static void SetUpTestSuite() { open_instance(kSchema, kInstance); }
    static void TearDownTestSuite() { close_instance(); }
};

std::string stream_error(VX_STREAM s)
{
    VX_ERROR e{};
    VX_stream_get_ext_error(s, &e);
    return std::string(e.err_msg1) + " / " + e.err_msg2;
}

/* Reads every feature of the layer of table (ID, NAME, GEOM), with a box filter when box is
 * given; into out by id: its points in coordinate units. */
void read_layer(VX_CONNECTION c, const std::string& table, const VX_ENVELOPE* box,
                std::map<int32_t, std::set<std::pair<double, double>>>* out)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c, &s), 0);
    const char* columns[] = {"ID", "NAME", "GEOM"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], table.c_str());
    ASSERT_EQ(VX_stream_query(s, 3, columns, construct), 0) << stream_error(s);
    VX_sql_construct_free(construct);
    Info layer;
    ASSERT_EQ(VX_layer_get_info(c, table.c_str(), "geom", layer.info), 0);
    VX_COORDREF cr = nullptr;
    ASSERT_EQ(VX_coordref_create(&cr), 0);
    ASSERT_EQ(VX_layerinfo_get_coordref(layer.info, cr), 0);
    VX_SHAPE filter_shape = nullptr, got = nullptr;
    ASSERT_EQ(VX_shape_create(cr, &got), 0);
    if (box != nullptr) {
        ASSERT_EQ(VX_shape_create(cr, &filter_shape), 0);
        ASSERT_EQ(VX_shape_generate_rectangle(box, filter_shape), 0);
        VX_FILTER filter{};
        std::snprintf(filter.table, sizeof filter.table, "%s", table.c_str());
        std::snprintf(filter.column, sizeof filter.column, "GEOM");
        filter.filter.shape = filter_shape;
        filter.method = SM_ENVP;
        filter.truth = 1;
        filter.filter_type = VX_SHAPE_FILTER;
        ASSERT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &filter), 0) << stream_error(s);
    }
    ASSERT_EQ(VX_stream_execute(s), 0) << stream_error(s);
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        ASSERT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        char name[21] = "";
        ASSERT_EQ(VX_stream_get_string(s, 2, name), 0);
        EXPECT_EQ(std::string(name), "well " + std::to_string(id));
        ASSERT_EQ(VX_stream_get_shape(s, 3, got), 0);
        int32_t n = 0;
        ASSERT_EQ(VX_shape_get_num_points(got, 0, 0, &n), 0);
        std::vector<VX_POINT> points(static_cast<size_t>(n));
        ASSERT_EQ(VX_shape_get_all_points(got, VX_DEFAULT_ROTATION, nullptr, nullptr, points.data(),
                                          nullptr, nullptr),
                  0);
        auto& kept = (*out)[id];
        EXPECT_TRUE(kept.empty()) << "feature " << id << " read twice";
        for (const VX_POINT& p : points)
            kept.insert({p.x, p.y});
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << stream_error(s);
    VX_shape_free(got);
    VX_coordref_free(cr);
    if (filter_shape != nullptr)
        VX_shape_free(filter_shape);
    EXPECT_EQ(VX_stream_free(s), 0);
}

/* The points a feature was inserted with. */
std::set<std::pair<double, double>> inserted_points(const Feature& f, bool polygon)
{
    if (!polygon)
        return {{f.x, f.y}};
    return {{f.x, f.y}, {f.x + kSide, f.y}, {f.x + kSide, f.y + kSide}, {f.x, f.y + kSide}};
}

/* Whether a feature's envelope meets the box (the envelope filter's brute-force test). */
bool meets(const Feature& f, bool polygon, const VX_ENVELOPE& box)
{
    const double side = polygon ? kSide : 0;
    return f.x <= box.maxx && f.x + side >= box.minx && f.y <= box.maxy && f.y + side >= box.miny;
}

TEST_P(DiscoverE2e, ATableWithAGeometryColumnAndAnEntryIsListedAsALayerAndQueried)
{
    const std::string& road = GetParam();
    VX_CONNECTION c = connect(road);
    ASSERT_NE(c, nullptr);
    const std::vector<Feature> rows = features();
    const std::string wells = "cldisc_wells_" + road, parcels = "cldisc_parcels_" + road;
    const std::string empty = "cldisc_empty_" + road, unnamed = "cldisc_unnamed_" + road;
    spatial_table(wells, false, rows);
    spatial_table(parcels, true, rows);
    spatial_table(empty, false, {});
    spatial_table(unnamed, false, rows, false);

    struct Expect {
        std::string table;
        bool polygon;
        int32_t shape_type;
    };
    for (const Expect& e :
         {Expect{wells, false, VX_EFLAG_POINT}, Expect{parcels, true, VX_EFLAG_AREA}}) {
        SCOPED_TRACE(e.table);
        LAYER layer{};
        std::string description;
        ASSERT_EQ(layers_of(c, e.table, &layer, &description), 1);
        EXPECT_EQ(layers_of(c, e.table), 1) << "a second list makes no second layer";
        EXPECT_NE(layer.eflags & VX_EFLAG_STORAGE_EXTERNAL, 0u);
        EXPECT_NE(layer.eflags & e.shape_type, 0u);
        EXPECT_EQ(layer.eflags & (e.polygon ? VX_EFLAG_POINT : VX_EFLAG_AREA), 0u);
        std::string upper = e.table;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(description, "Oracle Spatial 2D " + upper);
        EXPECT_EQ(layer.envelope.minx, 0);
        EXPECT_EQ(layer.envelope.miny, 0);
        EXPECT_EQ(layer.envelope.maxx, 1000);
        EXPECT_EQ(layer.envelope.maxy, 1000);

        std::map<int32_t, std::set<std::pair<double, double>>> all;
        ASSERT_NO_FATAL_FAILURE(read_layer(c, e.table, nullptr, &all));
        ASSERT_EQ(all.size(), rows.size());
        for (const Feature& f : rows)
            EXPECT_EQ(all[f.id], inserted_points(f, e.polygon)) << "feature " << f.id;

        const VX_ENVELOPE box{200, 150, 550, 600};
        std::map<int32_t, std::set<std::pair<double, double>>> boxed;
        ASSERT_NO_FATAL_FAILURE(read_layer(c, e.table, &box, &boxed));
        std::set<int32_t> expected, got;
        for (const Feature& f : rows)
            if (meets(f, e.polygon, box))
                expected.insert(f.id);
        for (const auto& [id, points] : boxed)
            got.insert(id);
        EXPECT_GT(expected.size(), 5u);
        EXPECT_LT(expected.size(), rows.size());
        EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(layers_of(c, empty), 0) << "a table without rows has no shape type to adopt";
    EXPECT_EQ(layers_of(c, unnamed), 0) << "a table without a metadata entry is no layer";
    /* a deleted layer of an adopted table leaves the table and its entry as they were made, so
     * the next list adopts the table again; without its entry it stays away */
    ASSERT_EQ(VX_layer_delete(c, wells.c_str(), "geom"), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + wells), 60);
    EXPECT_EQ(layers_of(c, wells), 1) << "adopted again";
    std::string upper = wells;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    run_sql("DELETE FROM " + admin_table(kSchema, "user_sdo_geom_metadata") +
            " WHERE table_name = '" + upper + "'");
    for (const std::string& t : {wells, parcels})
        EXPECT_EQ(VX_layer_delete(c, t.c_str(), "geom"), 0) << t;
    EXPECT_EQ(layers_of(c, wells), 0) << "no entry, no layer";
    EXPECT_EQ(layers_of(c, parcels), 1) << "its entry stays";
    EXPECT_EQ(VX_layer_delete(c, parcels.c_str(), "geom"), 0);
    drop_business_tables(c, {wells, parcels, empty, unnamed});
}

/* A line of three vertices with elevations: (x, y, z) = (id*10 + k*3, id*7 + k, id + k*0.5). */
std::vector<std::array<double, 3>> line_of(int32_t id)
{
    std::vector<std::array<double, 3>> out;
    for (int32_t k = 0; k < 3; ++k)
        out.push_back({id * 10.0 + k * 3, id * 7.0 + k, id + k * 0.5});
    return out;
}

TEST_P(DiscoverE2e, ATableOfLinesWithElevationsIsAdoptedThoughItsFirstRowHasNoShape)
{
    const std::string& road = GetParam();
    VX_CONNECTION c = connect(road);
    ASSERT_NE(c, nullptr);
    const std::string table = "cldisc_pipes_" + road;
    const std::string t = user_schema() + "." + table;
    std::string sql = "DROP TABLE IF EXISTS " + t + " CASCADE; CREATE TABLE " + t +
                      " (id integer PRIMARY KEY, name varchar(20), geom " +
                      admin_type("sdo_geometry") + "); INSERT INTO " + t +
                      " VALUES (1, 'well 1', NULL);";
    for (int32_t id = 2; id <= 21; ++id) {
        std::string ordinates;
        for (const auto& p : line_of(id))
            for (double v : p)
                ordinates += (ordinates.empty() ? "" : ",") + std::to_string(v);
        sql += "INSERT INTO " + t + " VALUES (" + std::to_string(id) + ", 'well " +
               std::to_string(id) + "', ROW(3002, NULL, NULL, ARRAY[1, 2, 1], ARRAY[" + ordinates +
               "]::float8[])::" + admin_type("sdo_geometry") + ");";
    }
    std::string upper = table;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string dim = "::" + admin_type("sdo_dim_element");
    sql += "INSERT INTO " + admin_table(kSchema, "user_sdo_geom_metadata") +
           " (table_name, column_name, diminfo, srid) VALUES ('" + upper +
           "', 'GEOM', ARRAY[ROW('X', 0, 1000, 0.005)" + dim + ", ROW('Y', 0, 1000, 0.005)" + dim +
           ", ROW('Z', 0, 100, 0.005)" + dim + "], NULL)";
    run_sql(sql);

    LAYER layer{};
    std::string description;
    ASSERT_EQ(layers_of(c, table, &layer, &description), 1)
        << "the shape type comes from the first row that has a shape";
    EXPECT_NE(layer.eflags & VX_EFLAG_LINE, 0u);
    EXPECT_NE(layer.eflags & VX_EFLAG_3D, 0u);
    EXPECT_EQ(layer.eflags & (VX_EFLAG_POINT | VX_EFLAG_AREA), 0u);
    EXPECT_EQ(description, "Oracle Spatial 2D with Elevation");

    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c, &s), 0);
    const char* columns[] = {"ID", "GEOM"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], table.c_str());
    ASSERT_EQ(VX_stream_query(s, 2, columns, construct), 0) << stream_error(s);
    VX_sql_construct_free(construct);
    ASSERT_EQ(VX_stream_execute(s), 0) << stream_error(s);
    Info info;
    ASSERT_EQ(VX_layer_get_info(c, table.c_str(), "geom", info.info), 0);
    VX_COORDREF cr = nullptr;
    ASSERT_EQ(VX_coordref_create(&cr), 0);
    ASSERT_EQ(VX_layerinfo_get_coordref(info.info, cr), 0);
    VX_SHAPE got = nullptr;
    ASSERT_EQ(VX_shape_create(cr, &got), 0);
    std::set<int32_t> seen;
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        ASSERT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        seen.insert(id);
        const int32_t shape_rc = VX_stream_get_shape(s, 2, got);
        if (id == 1) {
            EXPECT_EQ(shape_rc, VX_NULL_VALUE) << "the row without a shape";
            continue;
        }
        ASSERT_EQ(shape_rc, 0) << id;
        int32_t n = 0;
        ASSERT_EQ(VX_shape_get_num_points(got, 0, 0, &n), 0);
        ASSERT_EQ(n, 3) << id;
        VX_POINT points[3];
        double z[3];
        ASSERT_EQ(
            VX_shape_get_all_points(got, VX_DEFAULT_ROTATION, nullptr, nullptr, points, z, nullptr),
            0);
        const auto expected = line_of(id);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(points[k].x, expected[k][0]) << id << " " << k;
            EXPECT_EQ(points[k].y, expected[k][1]) << id << " " << k;
            EXPECT_EQ(z[k], expected[k][2]) << id << " " << k;
        }
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << stream_error(s);
    EXPECT_EQ(seen.size(), 21u);
    VX_shape_free(got);
    VX_coordref_free(cr);
    EXPECT_EQ(VX_stream_free(s), 0);
    EXPECT_EQ(VX_layer_delete(c, table.c_str(), "geom"), 0);
    drop_business_tables(c, {table});
}

std::vector<std::string> discover_roads()
{
    return cltest::roads_on(cltest::kSecondLibrary, {"socket", "direct"});
}

INSTANTIATE_TEST_SUITE_P(Roads, DiscoverE2e, testing::ValuesIn(discover_roads()),
                         cltest::road_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DiscoverE2e);

} // namespace
