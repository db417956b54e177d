/*
 * tests/db/oracle/dblayer_io_discover_pg_test.cpp
 *    Existing geometry-object tables discovered and registered as layers by the second library,
 *    on an installed instance.
 *
 *    discover:  a business table with a geometry column and a metadata entry comes back as a
 *               complete external layer (eflags from its first object that is not NULL,
 *               description, envelope, a reference fitted to the entry or the one its srid
 *               names); skipped: empty tables, tables of NULLs, dropped tables, columns of
 *               another type, F<digits> feature tables, names that are no identifiers; not
 *               listed: layers already defined and adds tables' entries
 *    capacity:  only the first n rows are examined, skipped ones included
 *    register:  the layer and its table's registration written together, then no longer
 *               discovered; a second registration -19; a blank table -86
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dblayer_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dblayer_io_discover.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "geom/qmgeom.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Runs spatial table discovery and registration on an installed instance. The fixture builds small
// tables with metadata entries, each made to be adopted, skipped or left out of the listing for
// one reason. The database tests build that catalogue first, then call discovery with caller-owned
// arrays and a count that carries the capacity in and the number found out. Registration then
// takes a discovered layer, and a second discovery shows the effect. A last test checks the gtype
// to flag mapping without a database.
const char* const kAdmin = "h77disc";

/* The caller's arrays of a discovery of capacity n. */
struct Found {
    // The arrays run in parallel: slot i of each describes the same discovered table.
    std::vector<LAYER> layers;
    std::vector<VX_COORDREF> coordrefs;
    std::vector<std::array<char, 1024>> texts;
    // The references are created up front because discovery fills existing ones. A discovered
    // layer's coordref is the handle in the same slot here, so this object must outlive any LAYER
    // copied out of it.
    explicit Found(size_t n) : layers(n), coordrefs(n, nullptr), texts(n)
    {
        for (VX_COORDREF& c : coordrefs)
            EXPECT_EQ(QmCoordRefCreate(&c), 0);
    }
    ~Found()
    {
        for (VX_COORDREF c : coordrefs)
            QmCoordRefFree(c);
    }
    // A copy would hold the same handles and free them a second time.
    Found(const Found&) = delete;
    Found& operator=(const Found&) = delete;
    // std::array<char, 1024> elements lie end to end in the vector, so the storage can be passed
    // as the plain rows of 1024 characters that the call takes.
    char (*text_rows())[1024] { return reinterpret_cast<char(*)[1024]>(texts.data()); }
};

class DiscoverPg : public oratest::LayerTablesTest {
  protected:
    DiscoverPg() : LayerTablesTest(kAdmin) {}

    std::string q(const std::string& sql) { return oratest::exec(look(), sql); }
    // Builds the SQL text of one object with a single element starting at ordinate 1. The last
    // digit of gtype picks the element type: 2003 gives 1, 1003, 1, while 2002 gives 1, 2, 1 and
    // 4401 gives 1, 1, 1.
    std::string geometry(int32_t gtype, const std::string& ordinates)
    {
        const std::string a = admin_;
        return "ROW(" + std::to_string(gtype) + ", NULL, NULL, ARRAY[1, " +
               (gtype % 10 == 3   ? "1003"
                : gtype % 10 == 2 ? "2"
                                  : "1") +
               ", 1], ARRAY[" + ordinates + "]::float8[])::" + a + ".sdo_geometry";
    }
    // Values are SQL expressions inserted in the order given, so the text NULL makes a row without
    // an object. An empty list leaves the table empty.
    void object_table(const std::string& table, const std::vector<std::string>& values,
                      const std::string& column = "shape")
    {
        q("CREATE TABLE " + user_ + "." + table + " (id serial PRIMARY KEY, " + column + " " +
          admin_ + ".sdo_geometry)");
        for (const std::string& v : values)
            q("INSERT INTO " + user_ + "." + table + " (" + column + ") VALUES (" + v + ")");
    }
    // Writes the metadata entry through the library. Dimension k runs from -k to upper[k], so the
    // second one covers -1 to 500; dims may not exceed the four upper bounds. A mark replaces the
    // names of the first two dimensions only.
    void entry(const char* table, const char* column, int32_t dims, int32_t srid,
               const char* mark = nullptr)
    {
        DB_SDO_GEOM_METADATA e{};
        std::snprintf(e.table_name, sizeof e.table_name, "%s", table);
        std::snprintf(e.column_name, sizeof e.column_name, "%s", column);
        e.dim_count = dims;
        e.srid = srid;
        const double upper[] = {1000, 500, 50, 10};
        for (int32_t k = 0; k < dims; ++k) {
            std::snprintf(e.dims[k].name, sizeof e.dims[k].name, "%s",
                          mark != nullptr && k < 2 ? mark : "D");
            e.dims[k].lower = -k;
            e.dims[k].upper = upper[k];
            e.dims[k].tolerance = 0.005;
        }
        ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(ctx(), &e, 0), 0) << table;
    }
    /* The tables of the suite's cases, each with its entry. */
    void catalogue()
    {
        // The NULL in the first row makes discovery look past it to find the object that decides
        // the flags.
        object_table("parcels", {"NULL", geometry(2003, "0,0,10,0,10,10,0,0"), "NULL"});
        entry("PARCELS", "SHAPE", 2, 0);
        object_table("wells", {geometry(4401, "1,2,3,4")}, "geom");
        entry("WELLS", "GEOM", 4, 1);
        // FARMS also serves as the source of the last row inserted below, which copies its owner,
        // column and dimensions, so this entry has to be made before it.
        object_table("farms", {geometry(2002, "0,0,1,1")});
        entry("FARMS", "SHAPE", 2, 0);
        object_table("empty", {});
        entry("EMPTY", "SHAPE", 2, 0);
        object_table("nulls", {"NULL", "NULL"});
        entry("NULLS", "SHAPE", 2, 0);
        // No table is created under this name, so the entry stands for a table that has been
        // dropped.
        entry("GONE", "SHAPE", 2, 0);
        business_table("plain");
        q("INSERT INTO " + user_ + ".plain VALUES (1, 1)");
        entry("PLAIN", "SHAPE", 2, 0);
        q("CREATE TABLE " + user_ +
          ".f12 (fid integer, numofpts integer, entity integer, eminx float8, eminy float8, "
          "emaxx float8, emaxy float8, eminz float8, emaxz float8, min_measure float8, "
          "max_measure float8, area float8, len float8, points " +
          admin_ + ".sdo_geometry); INSERT INTO " + user_ + ".f12 (fid, points) VALUES (1, " +
          geometry(2001, "1,1") + ")");
        // F12 has an entry and a row with an object, so it is the F<digits> name and feature
        // columns that set it apart from the adoptable tables.
        entry("F12", "POINTS", 2, 0);
        object_table("defined", {geometry(2001, "1,1")});
        entry("DEFINED", "SHAPE", 2, 0);
        // The layer row is what keeps DEFINED out of the listing; its table and entry would
        // otherwise qualify.
        layer_row(3, "defined", VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_POINT);
        object_table("a5", {geometry(2001, "1,1")});
        entry("A5", "SHAPE", 2, 0, DB_SDO_DELTA_TABLE_MARK);
        /* a row no one could name in SQL, written past the library */
        q("INSERT INTO " + std::string(admin_) +
          ".sdo_geom_metadata_table (owner, table_name, column_name, diminfo) SELECT owner, "
          "'X; DROP TABLE PARCELS', column_name, diminfo FROM " +
          admin_ + ".sdo_geom_metadata_table WHERE table_name = 'FARMS'");
        ASSERT_EQ(db_commit(ctx()), 0);
    }
};

TEST_F(DiscoverPg, TablesWithAnEntryComeBackAsExternalLayersAndTheRestIsSkipped)
{
    ASSERT_NO_FATAL_FAILURE(catalogue());
    Found f(20);
    // Eleven entries exist in all, so a capacity of 20 cannot cut the result short.
    int32_t count = 20;
    ASSERT_EQ(DB_layer_discover_spatial_tables(ctx(), f.layers.data(), f.coordrefs.data(),
                                               f.text_rows(), &count),
              0)
        << ctx()->error.err_msg1;
    // Results are packed without gaps for the skipped tables and follow name order: FARMS,
    // PARCELS, WELLS.
    ASSERT_EQ(count, 3);
    // These bits are expected whatever the gtype. The comparisons below are for equality, so an
    // extra bit fails as well as a missing one.
    const uint32_t adopted = VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_MULTI_PART | 0x20 | VX_EFLAG_CAD;
    const std::string owner = oratest::upper(user_);

    const LAYER& farms = f.layers[0];
    EXPECT_STREQ(farms.table_name, "FARMS");
    EXPECT_EQ(farms.eflags, adopted | VX_EFLAG_LINE);

    const LAYER& parcels = f.layers[1];
    EXPECT_STREQ(parcels.owner, owner.c_str());
    EXPECT_STREQ(parcels.table_name, "PARCELS");
    EXPECT_STREQ(parcels.spatial_column, "SHAPE");
    EXPECT_EQ(parcels.eflags, adopted | VX_EFLAG_AREA); /* from the first object, not a NULL */
    EXPECT_STREQ(parcels.description, "Oracle Spatial 2D PARCELS");
    EXPECT_STREQ(parcels.layer_config, "DEFAULTS");
    EXPECT_EQ(parcels.gsize1, 0);
    EXPECT_EQ(parcels.envelope.minx, 0);
    // The lower bound of the second dimension, -1, comes from the entry and not from the stored
    // polygon, whose y starts at 0.
    EXPECT_EQ(parcels.envelope.miny, -1);
    EXPECT_EQ(parcels.envelope.maxx, 1000);
    EXPECT_EQ(parcels.envelope.maxy, 500);
    ASSERT_EQ(parcels.coordref, f.coordrefs[1]);
    EXPECT_EQ(parcels.coordref->falsex, 0);
    // The false origin is the entry's lower corner. Here y spans 501 and x spans 1000, so x is the
    // range that sets the scale.
    EXPECT_EQ(parcels.coordref->falsey, -1);
    /* 2^31 - 1 over six times the range of 1000, fine enough for the tolerance 0.005 */
    EXPECT_EQ(parcels.coordref->xyunits, 357910);
    EXPECT_STREQ(f.texts[1].data(), "UNKNOWN");

    const LAYER& wells = f.layers[2];
    EXPECT_STREQ(wells.table_name, "WELLS");
    EXPECT_STREQ(wells.spatial_column, "GEOM");
    // Gtype 4401 has four dimensions with the measure in the fourth, which gives both elevation
    // and measure; the final 1 makes it a point.
    EXPECT_EQ(wells.eflags, adopted | VX_EFLAG_3D | VX_EFLAG_MEASURED | VX_EFLAG_POINT);
    EXPECT_STREQ(wells.description, "Oracle Spatial 2D with Elevation and Measure");
    /* its srid names the instance's reference 1: that reference it is */
    EXPECT_EQ(wells.coordref->xyunits, 1000);
    EXPECT_EQ(wells.coordref->srid, 1);
    EXPECT_STREQ(f.texts[2].data(), "UNKNOWN");
    // Discovery leaves the business table's rows as they were.
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".parcels"), "3");
}

TEST_F(DiscoverPg, OnlyTheFirstRowsOfTheCapacityAreExamined)
{
    ASSERT_NO_FATAL_FAILURE(catalogue());
    /* in name order EMPTY and F12 come first, and both are skipped */
    for (const auto& c : {std::pair<int32_t, int32_t>{2, 0}, {3, 1}, {0, 0}}) {
        // Sized for the largest capacity tried, so the arrays are real even when the count passed
        // is 0. A5 and DEFINED sort before EMPTY but are not listed and use up no capacity; at 3
        // the third row examined is FARMS, hence one result.
        Found f(3);
        int32_t count = c.first;
        ASSERT_EQ(DB_layer_discover_spatial_tables(ctx(), f.layers.data(), f.coordrefs.data(),
                                                   f.text_rows(), &count),
                  0);
        EXPECT_EQ(count, c.second) << c.first;
    }
}

TEST_F(DiscoverPg, ARegisteredTableIsALayerAndNoLongerDiscovered)
{
    ASSERT_NO_FATAL_FAILURE(catalogue());
    Found f(20);
    int32_t count = 20;
    ASSERT_EQ(DB_layer_discover_spatial_tables(ctx(), f.layers.data(), f.coordrefs.data(),
                                               f.text_rows(), &count),
              0);
    ASSERT_EQ(count, 3);
    // A copy of the struct only: its coordref still belongs to f.
    LAYER parcels = f.layers[1];
    // The caller chooses the layer id, just as it passes the registration id.
    parcels.layer_id = 40;
    REGISTRATION reg{};
    ASSERT_EQ(DB_layer_register_spatial_table(ctx(), &parcels, &reg, 51), 0)
        << ctx()->error.err_msg1 << " " << ctx()->error.err_msg2;
    EXPECT_EQ(reg.registration_id, 51);
    EXPECT_EQ(reg.object_flags & 4, 4);
    EXPECT_STREQ(reg.description, "Oracle Spatial 2D PARCELS");
    // The eflags are compared as text of a signed 32-bit number, so a value with its top bit set
    // is expected to read as negative.
    EXPECT_EQ(q("SELECT eflags || ' ' || spatial_column FROM " + std::string(admin_) +
                ".layers WHERE layer_id = 40"),
              std::to_string(static_cast<int32_t>(parcels.eflags)) + " SHAPE");
    EXPECT_EQ(q("SELECT object_flags & 4 FROM " + std::string(admin_) +
                ".table_registry WHERE registration_id = 51"),
              "4");
    // Only the registration id is new; the layer id and the table are those already stored.
    EXPECT_EQ(DB_layer_register_spatial_table(ctx(), &parcels, &reg, 52), VX_LAYER_EXISTS);

    Found again(20);
    // The first call replaced the capacity with 3, so it has to be set again.
    count = 20;
    ASSERT_EQ(DB_layer_discover_spatial_tables(ctx(), again.layers.data(), again.coordrefs.data(),
                                               again.text_rows(), &count),
              0);
    // FARMS and WELLS remain.
    EXPECT_EQ(count, 2);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_STRNE(again.layers[i].table_name, "PARCELS");

    // Starts from a valid discovered layer with an unused id, so the name of three spaces is what
    // causes the refusal.
    LAYER blank = f.layers[0];
    blank.layer_id = 41;
    std::snprintf(blank.table_name, sizeof blank.table_name, "   ");
    REGISTRATION none{};
    EXPECT_EQ(DB_layer_register_spatial_table(ctx(), &blank, &none, 53), VX_INVALID_LAYER_NAME);
    // The refused call must leave no registration row behind either.
    EXPECT_EQ(q("SELECT count(*) FROM " + std::string(admin_) +
                ".table_registry WHERE registration_id = 53"),
              "0");
}

// Single and multiple forms such as 2003 and 2007 give equal flags, since the base already has the
// multi-part bit. In 4402 the first 4 gives the dimensions, the second the measure's position and
// the 2 a line. Gtypes 4000 and 2004 name no single shape and yield the bare base, 4000 even
// without its dimension flags.
TEST(DiscoverGtype, TheFlagsOfEachGtype)
{
    const uint32_t base = VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_MULTI_PART | 0x20 | VX_EFLAG_CAD;
    const struct {
        int32_t gtype;
        uint32_t eflags;
    } cases[] = {
        {2001, base | VX_EFLAG_POINT},
        {2005, base | VX_EFLAG_POINT},
        {2002, base | VX_EFLAG_LINE},
        {2006, base | VX_EFLAG_LINE},
        {2003, base | VX_EFLAG_AREA},
        {2007, base | VX_EFLAG_AREA},
        {3003, base | VX_EFLAG_3D | VX_EFLAG_AREA},
        {3302, base | VX_EFLAG_3D | VX_EFLAG_LINE},
        {4402, base | VX_EFLAG_3D | VX_EFLAG_MEASURED | VX_EFLAG_LINE},
        {4000, base},
        {2004, base},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db_sdo_gtype_eflags(c.gtype), c.eflags) << c.gtype;
}

} // namespace
