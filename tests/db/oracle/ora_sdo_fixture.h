/*
 * tests/db/oracle/ora_sdo_fixture.h
 *    The fixture of the second library's geometry-object read tests: an instance whose
 *    creation made the geometry object type, an SQL-kind layer (its feature table's points of
 *    the type) or an external-kind layer (the business table's own column) made with plain SQL
 *    as the layer creation lays them out, and rows written as object literals.
 *
 * NOTES
 *    Objects are written as ROW(gtype, srid, point, elem_info, ordinates)::<admin>.sdo_geometry
 *    texts; the tests compare the shapes read back by their well-known text (QmShapeToText of
 *    the geometry library, coordinate units), so each case reads as the object and the shape
 *    it must give. The layer's coordinate reference is spatial reference 1 of the layer
 *    fixture (no false origin, 1000 system units a coordinate unit).
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbquery_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_feature_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace oratest {

/* One feature row of an SQL-kind layer: its fid, its object as an SQL expression (may name
 * the admin schema as {A}) and its stored envelope in coordinate units. */
struct SdoRow {
    int32_t fid;
    std::string object;
    double minx = 0, miny = 0, maxx = 0, maxy = 0;
};

/* The text of shape in coordinate units, "EMPTY" for a shape without points. */
inline std::string shape_wkt(const FEATURE_STRUCT* shape)
{
    if (shape->numofpts <= 0)
        return "EMPTY";
    char text[65536] = {};
    const int32_t rc = QmShapeToText(shape, 0, sizeof text, text);
    return rc == 0 ? std::string(text) : "error " + std::to_string(rc);
}

class SdoLayerTest : public FeatureLayerTest {
  protected:
    explicit SdoLayerTest(const char* admin) : FeatureLayerTest(admin) {}

    void SetUp() override
    {
        FeatureLayerTest::SetUp();
        ASSERT_EQ(q("SELECT count(*) FROM pg_type WHERE typname = 'sdo_geometry' AND "
                    "typnamespace = '" +
                    std::string(admin_) + "'::regnamespace"),
                  "1")
            << "the instance has no geometry object type";
    }

    /* The object text with the admin schema put for {A}. */
    std::string object_sql(std::string text) const
    {
        for (size_t at = text.find("{A}"); at != std::string::npos; at = text.find("{A}"))
            text.replace(at, 3, admin_);
        return text;
    }

    /* Layer id of the SQL kind on a new business table parcels<id> (id, shape, name) with
     * its feature table f<id> (points of the object type); more: further eflags bits. */
    void make_sql_layer(int32_t id, uint32_t more = 0)
    {
        layer_ = id;
        table_ = "parcels" + std::to_string(id);
        business_table(table_);
        q("ALTER TABLE " + user_ + "." + table_ + " ADD COLUMN name varchar(20)");
        layer_row(id, table_, VX_EFLAG_STORAGE_SQL | more);
        q("CREATE TABLE " + feature_table() +
          " (fid integer NOT NULL, numofpts integer NOT NULL, entity smallint NOT NULL, eminx "
          "double precision NOT NULL, eminy double precision NOT NULL, emaxx double precision "
          "NOT NULL, emaxy double precision NOT NULL, eminz double precision, emaxz double "
          "precision, min_measure double precision, max_measure double precision, area double "
          "precision NOT NULL, len double precision NOT NULL, points " +
          std::string(admin_) + ".sdo_geometry)");
        q("CREATE UNIQUE INDEX f" + std::to_string(id) + "_uk1 ON " + feature_table() + " (fid)");
        q("CREATE INDEX a" + std::to_string(id) + "_sdo_ix ON " + feature_table() +
          " USING gist (" + std::string(admin_) + ".sdo_box(points))");
    }

    /* The feature rows and their business rows (id = fid, shape = fid, name n<fid>). */
    void put_rows(const std::vector<SdoRow>& rows)
    {
        for (const SdoRow& r : rows) {
            const std::string f = std::to_string(r.fid);
            q("INSERT INTO " + feature_table() + " VALUES (" + f + ", 0, 0, " + num(r.minx) + ", " +
              num(r.miny) + ", " + num(r.maxx) + ", " + num(r.maxy) +
              ", NULL, NULL, NULL, NULL, 0, 0, " + object_sql(r.object) + ")");
            q("INSERT INTO " + business() + " VALUES (" + f + ", " + f + ", 'n" + f + "')");
        }
    }

    static std::string num(double v)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        return text;
    }
};

} // namespace oratest
