/*
 * tests/common/zylmisc_records_test.cpp
 *    Validators and helpers of the shared records.
 *
 * Plan:
 *    RecordValidators.*  each validator's codes, in the order it checks them
 *    ColumnDefs.*        checks and copies of column definitions
 *    RecordHelpers.*     raster attribute reset, raster constraint free, raster in a row, query info
 *    GridRules.*         grid sizes in system units, index parameters by kind, a layer's index
 */
#include "common/zylmisc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "vx_constants.h"

namespace {

template <size_t N>
void set(char (&field)[N], const char* text)
{
    std::strncpy(field, text, N - 1);
}

TEST(RecordValidators, Registration)
{
    REGISTRATION r{};
    EXPECT_EQ(VXS_verify_registration(nullptr), -65);
    EXPECT_EQ(VXS_verify_registration(&r), -37);
    set(r.table_name, "parcels");
    EXPECT_EQ(VXS_verify_registration(&r), 0);
    r.object_flags = 0x1;  // a user row-id column needs its name
    EXPECT_EQ(VXS_verify_registration(&r), -38);
    r.object_flags = 0x2;
    EXPECT_EQ(VXS_verify_registration(&r), 0);
    r.object_flags = 0x1;
    set(r.rowid_column, "objectid");
    EXPECT_EQ(VXS_verify_registration(&r), 0);
}

TEST(RecordValidators, Version)
{
    VERSION v{};
    EXPECT_EQ(VXS_verify_version(nullptr), -65);
    v.state_id = -1;
    EXPECT_EQ(VXS_verify_version(&v), -171);
    set(v.name, "edit1");
    EXPECT_EQ(VXS_verify_version(&v), -181);
    v.state_id = 0;
    EXPECT_EQ(VXS_verify_version(&v), 0);
}

TEST(RecordValidators, RasterBandAndRaster)
{
    VX_RASBANDINFO b{};
    int stats = 0, colormap = 0;
    EXPECT_EQ(VXS_verify_rasterband(nullptr), -65);
    EXPECT_EQ(VXS_verify_rasterband(&b), -227);
    b.rastercolumn_id = 3;
    EXPECT_EQ(VXS_verify_rasterband(&b), 0);
    b.band_flags = 0x8000 | 0x2000;  // requested without the objects yet: fine
    EXPECT_EQ(VXS_verify_rasterband(&b), 0);
    b.band_flags = 0;
    b.statistics = &stats;
    EXPECT_EQ(VXS_verify_rasterband(&b), -243);
    b.band_flags = 0x8000;
    EXPECT_EQ(VXS_verify_rasterband(&b), 0);
    b.colormap = &colormap;
    EXPECT_EQ(VXS_verify_rasterband(&b), -243);
    b.band_flags |= 0x2000;
    EXPECT_EQ(VXS_verify_rasterband(&b), 0);

    VX_RASTERINFO r{};
    EXPECT_EQ(VXS_verify_raster(nullptr), -65);
    r.rastercolumn_id = 1;
    EXPECT_EQ(VXS_verify_raster(&r), -229);
    r.raster_id = 5;
    r.rastercolumn_id = 0;
    EXPECT_EQ(VXS_verify_raster(&r), -227);
    r.rastercolumn_id = 1;
    EXPECT_EQ(VXS_verify_raster(&r), 0);
}

TEST(RecordValidators, Locator)
{
    VX_LOCATORINFO l{};
    EXPECT_EQ(VXS_verify_locator(nullptr), -65);
    l.type = 5;
    EXPECT_EQ(VXS_verify_locator(&l), -274);
    set(l.name, "streets");
    EXPECT_EQ(VXS_verify_locator(&l), -273);
    set(l.category, "address");
    EXPECT_EQ(VXS_verify_locator(&l), -277);
    l.type = 2;
    EXPECT_EQ(VXS_verify_locator(&l), 0);

    char name0[] = "zone", name1[] = "", value0[] = "A";
    char* names[] = {name0, name1};
    char* values[] = {value0, nullptr};
    l.num_properties = 1;
    l.properties = names;
    l.values = values;
    EXPECT_EQ(VXS_verify_locator(&l), 0);
    l.num_properties = 2;  // second property: empty name
    EXPECT_EQ(VXS_verify_locator(&l), -66);
    names[1] = name0;      // ... then a missing value
    EXPECT_EQ(VXS_verify_locator(&l), -66);
    l.values = nullptr;
    EXPECT_EQ(VXS_verify_locator(&l), -66);
}

TEST(ColumnDefs, VerifyCodesInOrder)
{
    VX_COLUMN_DEF c[2]{};
    set(c[0].column_name, "id");
    c[0].zyl_type = VX_INTEGER_TYPE;
    set(c[1].column_name, "shape");
    c[1].zyl_type = VX_SHAPE_TYPE;
    EXPECT_EQ(VXS_verify_column_def(2, c), 0);
    EXPECT_EQ(VXS_verify_column_def(0, c), -66);
    EXPECT_EQ(VXS_verify_column_def(2, nullptr), -65);
    c[1].zyl_type = VX_RASTER_TYPE;
    EXPECT_EQ(VXS_verify_column_def(2, c), -53);
    c[1].zyl_type = 0;
    EXPECT_EQ(VXS_verify_column_def(2, c), -53);
    c[1].zyl_type = VX_SHAPE_TYPE;
    c[1].size = -1;
    EXPECT_EQ(VXS_verify_column_def(2, c), -56);
    c[1].size = 0;
    c[1].column_name[0] = '\0';
    EXPECT_EQ(VXS_verify_column_def(2, c), -56);
    std::memset(c[1].column_name, 'n', sizeof c[1].column_name);  // 32 characters, no NUL
    EXPECT_EQ(VXS_verify_column_def(2, c), 0);
}

TEST(ColumnDefs, DuplicateCopiesIntoNewArray)
{
    VX_COLUMN_DEF c[3]{};
    for (int i = 0; i < 3; ++i) {
        c[i].zyl_type = i + 1;
        c[i].size = 10 * i;
    }
    int32_t count = 0;
    VX_COLUMN_DEF* copy = nullptr;
    ASSERT_EQ(VXS_column_def_duplicate(3, c, &count, &copy), 0);
    EXPECT_EQ(count, 3);
    ASSERT_NE(copy, c);
    EXPECT_EQ(std::memcmp(copy, c, sizeof c), 0);
    std::free(copy);
    EXPECT_EQ(VXS_column_def_duplicate(0, c, &count, &copy), -66);
    EXPECT_EQ(VXS_column_def_duplicate(3, nullptr, &count, &copy), -65);
    EXPECT_EQ(VXS_column_def_duplicate(3, c, &count, nullptr), -65);
}

TEST(RecordHelpers, RasterAttrClearResetsTheCleanFields)
{
    VX_RASTERATTR a;
    std::memset(&a, 0x5A, sizeof a);
    a.band_count = 2;
    a.band_list = static_cast<int32_t*>(std::malloc(2 * sizeof(int32_t)));
    VXS_rasterattr_clear(&a);
    EXPECT_EQ(a.raster_id, 0);
    EXPECT_EQ(a.rastercolumn_id, 0);
    EXPECT_EQ(a.data_callback, nullptr);
    EXPECT_EQ(a.band_count, 0);
    EXPECT_EQ(a.band_list, nullptr);
    EXPECT_EQ(a.image_width, 0);
    EXPECT_EQ(a.compression_type, -1);
    EXPECT_EQ(a.pyramid_levels, -1);
    EXPECT_EQ(a.extent.minx, 2147483647.0);
    EXPECT_EQ(a.extent.miny, 2147483647.0);
    EXPECT_EQ(a.extent.maxx, 0.0);
    EXPECT_EQ(a.extent.maxy, 0.0);
    EXPECT_EQ(a.client_bytes_144[15], 0);
    EXPECT_EQ(a.first_word, 0x5A5A5A5A);  // words the reset does not own stay
    VXS_rasterattr_clear(nullptr);
}

TEST(RecordHelpers, RasConstraintFreeAndRasterPresent)
{
    auto* c = static_cast<VX_RASCONSTRAINT*>(std::calloc(1, sizeof(VX_RASCONSTRAINT)));
    c->num_bands = 2;
    c->band_numbers = static_cast<int32_t*>(std::calloc(2, sizeof(int32_t)));
    VXS_rasconstraint_free(c);  // the leak checker sees both blocks go
    VXS_rasconstraint_free(nullptr);

    VX_COLUMN_DEF columns[2]{};
    columns[0].zyl_type = VX_INTEGER_TYPE;
    columns[1].zyl_type = VX_RASTER_TYPE;
    int16_t indicators[2] = {VX_INDICATOR_VALUE, VX_INDICATOR_NULL};
    STREAM_ROW row{};
    row.num_columns = 2;
    row.columns = columns;
    row.indicators = indicators;
    EXPECT_EQ(VXS_raster_present(&row), 0);
    indicators[1] = VX_INDICATOR_VALUE;
    EXPECT_EQ(VXS_raster_present(&row), 1);
    EXPECT_EQ(VXS_raster_present(nullptr), 0);
}

TEST(RecordHelpers, InitializeQueryInfo)
{
    VX_QUERYINFO q;
    std::memset(&q, 0x33, sizeof q);
    std::memcpy(q.tag, "QuE", 4);
    VXS_initialize_queryinfo(&q);
    EXPECT_STREQ(q.tag, "QuE");
    EXPECT_EQ(q.num_columns, 0);
    EXPECT_EQ(q.columns, nullptr);
    EXPECT_EQ(q.construct, nullptr);
    EXPECT_EQ(q.query_type, 4);
    EXPECT_EQ(q.by_clause, nullptr);
    EXPECT_EQ(q.num_hints, 0);
    EXPECT_EQ(q.hints, nullptr);
    EXPECT_EQ(q.logfile, nullptr);
    EXPECT_EQ(q.entity_type, 0);
}

}  // namespace

namespace {

struct CoordRefFree {
    void operator()(COORDREF* c) const noexcept { QmCoordRefFree(c); }
};
using CoordRefPtr = std::unique_ptr<COORDREF, CoordRefFree>;

CoordRefPtr coordref_with_units(double units)
{
    COORDREF* c = nullptr;
    EXPECT_EQ(QmCoordRefCreate(&c), 0);
    EXPECT_EQ(QmCoordRefSetXY(c, 0.0, 0.0, units), 0);
    return CoordRefPtr(c);
}

TEST(GridRules, GridSizesInSystemUnits)
{
    auto unit = coordref_with_units(1.0);
    EXPECT_EQ(VXS_verify_grid_sizes(unit.get(), 256, 768, 2304), 0);
    EXPECT_EQ(VXS_verify_grid_sizes(unit.get(), 256, 767, 0), -33);
    EXPECT_EQ(VXS_verify_grid_sizes(unit.get(), 256, 0, 2304), -33);  // a third without a second
    EXPECT_EQ(VXS_verify_grid_sizes(unit.get(), 256, 768, 2303), -33);
    EXPECT_EQ(VXS_verify_grid_sizes(unit.get(), 255, 0, 0), -33);
    EXPECT_EQ(VXS_verify_grid_sizes(unit.get(), 0, 768, 0), -33);
    EXPECT_EQ(VXS_verify_grid_sizes(unit.get(), 1e300, 0, 0), -33);   // no conversion
    auto milli = coordref_with_units(1000.0);
    EXPECT_EQ(VXS_verify_grid_sizes(milli.get(), 0.256, 0.768, 0), 0);
    EXPECT_EQ(VXS_verify_grid_sizes(milli.get(), 0.2, 0, 0), -33);
    EXPECT_EQ(VXS_verify_grid_sizes(nullptr, 256, 0, 0), -65);
}

TEST(GridRules, IndexParametersByKind)
{
    COORDREF inactive{};
    EXPECT_EQ(VXS_verify_spatial_index_parameters(2, 0, 0, 0, nullptr), -318);
    EXPECT_EQ(VXS_verify_spatial_index_parameters(-5, 0, 0, 0, nullptr), -318);
    EXPECT_EQ(VXS_verify_spatial_index_parameters(SPIDX_HYBRID, 5, 10, 0, nullptr), 0);
    EXPECT_EQ(VXS_verify_spatial_index_parameters(SPIDX_HYBRID, 5, -1, 0, nullptr), -317);
    EXPECT_EQ(VXS_verify_spatial_index_parameters(SPIDX_FIXED, -1, 0, 0, nullptr), -317);
    EXPECT_EQ(VXS_verify_spatial_index_parameters(SPIDX_RTREE, -9, -9, -9, nullptr), 0);
    EXPECT_EQ(VXS_verify_spatial_index_parameters(SPIDX_DBTUNE, 0, 0, 1, nullptr), -317);
    EXPECT_EQ(VXS_verify_spatial_index_parameters(SPIDX_GRID, 256, 768, 0, nullptr), 0);  // default units 1
    EXPECT_EQ(VXS_verify_spatial_index_parameters(SPIDX_GRID, 100, 0, 0, nullptr), -33);
    EXPECT_EQ(VXS_verify_spatial_index_parameters(SPIDX_GRID, 256, 0, 0, &inactive), -141);
}

TEST(GridRules, LayerIndexWithAndWithoutChecks)
{
    auto milli = coordref_with_units(1000.0);
    LAYER layer{};
    layer.coordref = milli.get();
    layer.gsize1 = -4;
    layer.gsize2 = 5;
    layer.gsize3 = 10;
    int32_t kind;
    double v[3];
    ASSERT_EQ(VXS_layerinfo_get_spatial_index(&layer, &kind, &v[0], &v[1], &v[2], 1), 0);
    EXPECT_EQ(kind, SPIDX_HYBRID);
    EXPECT_EQ(v[0], 5.0);
    EXPECT_EQ(v[1], 10.0);

    layer.gsize1 = 0.0;  // DBTUNE with leftover values
    EXPECT_EQ(VXS_layerinfo_get_spatial_index(&layer, &kind, &v[0], &v[1], &v[2], 0), 0);
    EXPECT_EQ(VXS_layerinfo_get_spatial_index(&layer, &kind, &v[0], &v[1], &v[2], 1), -317);

    layer.gsize1 = 0.1;  // 100 system units: a grid, too fine
    layer.gsize2 = layer.gsize3 = 0.0;
    EXPECT_EQ(VXS_layerinfo_get_spatial_index(&layer, &kind, &v[0], &v[1], &v[2], 0), 0);
    EXPECT_EQ(kind, SPIDX_GRID);
    EXPECT_EQ(VXS_layerinfo_get_spatial_index(&layer, &kind, &v[0], &v[1], &v[2], 1), -33);

    layer.gsize1 = -7.0;
    EXPECT_EQ(VXS_layerinfo_get_spatial_index_type(&layer, &kind), -318);
    EXPECT_EQ(kind, -5);
    EXPECT_EQ(VXS_layerinfo_get_spatial_index_type(nullptr, &kind), -65);
}

TEST(RecordValidators, RasterColumn)
{
    VX_RASCOLINFO r{};
    COORDREF inactive{};
    EXPECT_EQ(VXS_verify_rastercolumn(nullptr), -65);
    EXPECT_EQ(VXS_verify_rastercolumn(&r), -37);
    set(r.table_name, "images");
    EXPECT_EQ(VXS_verify_rastercolumn(&r), -38);
    set(r.raster_column, "raster");
    EXPECT_EQ(VXS_verify_rastercolumn(&r), 0);
    r.coordref = &inactive;
    EXPECT_EQ(VXS_verify_rastercolumn(&r), -141);
    auto active = coordref_with_units(10.0);
    r.coordref = active.get();
    EXPECT_EQ(VXS_verify_rastercolumn(&r), 0);
}

}  // namespace
