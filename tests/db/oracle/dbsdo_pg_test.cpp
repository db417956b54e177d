/*
 * tests/db/oracle/dbsdo_pg_test.cpp
 *    Normalized layers' tables against the private cluster, looked at from outside.
 *
 *    creation:  a layer of the normalized kind gets its four tables with their columns (16
 *               ordinates by default, SDO_ORDCNT 5 two pairs, Z columns on a 3D layer), their
 *               indexes and their rows, committed; a keyword without all dimension values
 *               gives -164, a level beyond the tiler or bounds out of order a clear code, and
 *               nothing is made
 *    verify:    the four tables make a layer (-19, the layer's flags untouched), three do not;
 *               annotation or CAD refused (-286), no annotation column added
 *    load-only: the indexes dropped twice, then made again
 *    rebuild:   the tiles rebuilt from _SDOGEOM rows are those the tiler gives the shapes the
 *               rows hold; stale tiles go; a failing rebuild leaves the index as it was
 *    dims:      rows out of order still give X and Y; one or three rows give -212; the bounds
 *               widened to a stream's writes, only the axis that moved
 *    extents:   the extent of the ordinate columns, and of features by id
 *    delete:    the delete by entity clears the column and deletes the shapes' rows and tiles
 *    layer:     load-only twice and back (indexes and tiles rebuilt), the layer extent and
 *               envelope by fids, statistics refused (-210), entity delete, truncate, drop
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "db/interface/dbenvelope.h"
#include "db/interface/dblayer_io.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbsdo.h"
#include "db/oracle/dbstream.h"
#include "support/pgtest_env.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/geom/geom_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using oratest::upper;

const char* const kAdmin = "n78sdo";
constexpr uint32_t kNormalized = VX_EFLAG_STORAGE_NORMALIZED | VX_EFLAG_AREA | VX_EFLAG_LINE |
                                 VX_EFLAG_POINT;

class SdoPg : public oratest::LayerTablesTest {
  protected:
    SdoPg() : LayerTablesTest(kAdmin) {}

    void keyword(const std::string& name, const std::vector<std::pair<std::string, std::string>>& p)
    {
        for (const auto& [param, value] : p)
            q("INSERT INTO " + std::string(kAdmin) +
              ".dbtune (keyword, parameter_name, config_string) VALUES ('" + name + "', '" +
              param + "', '" + value + "')");
    }

    /* Bounds 0 .. 100 on both axes, tolerance 0.5, at level. */
    void dims_keyword(const std::string& name, int level,
                      std::vector<std::pair<std::string, std::string>> more = {})
    {
        std::vector<std::pair<std::string, std::string>> p = {
            {"SDO_LB_1", "0"}, {"SDO_UB_1", "100"}, {"SDO_LB_2", "0"}, {"SDO_UB_2", "100"},
            {"SDO_TOLERANCE_1", "0.5"}, {"SDO_LEVEL", std::to_string(level)}};
        p.insert(p.end(), more.begin(), more.end());
        keyword(name, p);
    }

    int create(int32_t id, const char* keyword)
    {
        LAYER* layer = cached(id);
        if (layer == nullptr)
            return -1;
        return DB_layer_create_tables(ctx(), id, layer->table_name, layer->eflags, 0, 0, keyword);
    }

    /* A normalized layer `id` on the user's table roads, made with keyword. */
    void roads(int32_t id, const char* kw, uint32_t eflags = kNormalized)
    {
        business_table("roads");
        layer_row(id, "roads", eflags, kw);
        ASSERT_EQ(create(id, kw), 0) << ctx()->error.err_msg1;
    }

    std::string t(const char* suffix) { return user_ + ".roads_" + suffix; }

    /* The rows of kRows in roads_sdogeom (a layer of 8 pairs a row). */
    void insert_rows();

    /* The tiles in the index: "gid:hex" lines in order. */
    std::vector<std::string> stored_tiles()
    {
        return oratest::rows(look(), "SELECT sdo_gid || ':' || encode(sdo_code, 'hex') FROM " +
                                         t("sdoindex") + " ORDER BY sdo_gid, sdo_code");
    }
};

std::string hex(const unsigned char* p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

/* The "gid:hex" lines the tiler gives a shape. */
std::vector<std::string> tiles_of(int32_t gid, const DB_SDO_TILING& tiling, const geomtest::Shape& s)
{
    std::vector<unsigned char> codes;
    int32_t count = 0;
    EXPECT_EQ(db_sdo_tile_shape(tiling, s.p, &codes, &count), 0);
    const size_t size = db_sdo_tile_code_size(tiling.level);
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i)
        out.push_back(std::to_string(gid) + ":" + hex(codes.data() + i * size, size));
    return out;
}

std::vector<std::string> sdogeom_columns(int pairs, bool z)
{
    std::string cols = "sdo_gid integer not null, sdo_eseq integer not null, sdo_etype integer "
                       "not null, sdo_seq integer not null";
    for (int k = 1; k <= pairs; ++k) {
        const std::string n = std::to_string(k);
        cols += ", sdo_x" + n + " double precision, sdo_y" + n + " double precision";
        if (z)
            cols += ", z_" + n + " double precision";
    }
    return {"r roads_sdogeom (" + cols + ") fillfactor=90"};
}

} // namespace

TEST_F(SdoPg, FourTablesWithTheirColumnsIndexesAndRowsCommitted)
{
    dims_keyword("NORM", 3);
    roads(5, "NORM");
    std::vector<std::string> want = {
        "r roads (id integer, shape integer)",
        "r roads_sdodim (sdo_dimnum integer not null, sdo_lb double precision not null, sdo_ub "
        "double precision not null, sdo_tolerance double precision not null, sdo_dimname "
        "character varying(30) not null)",
    };
    want.push_back(sdogeom_columns(8, false)[0]);
    want.insert(want.end(),
                {"r roads_sdoindex (sdo_gid integer, sdo_code bytea) fillfactor=90",
                 "r roads_sdolayer (sdo_ordcnt integer, sdo_level integer, verify_geometry "
                 "character varying(20))",
                 "CREATE INDEX roads_codex_ ON roads_sdoindex USING btree (sdo_gid) WITH "
                 "(fillfactor='75')",
                 "CREATE INDEX roads_geom_ ON roads_sdogeom USING btree (sdo_gid, sdo_eseq, "
                 "sdo_seq, sdo_etype) WITH (fillfactor='75')",
                 "CREATE INDEX roads_gidx_ ON roads_sdoindex USING btree (sdo_code, sdo_gid) WITH "
                 "(fillfactor='75')"});
    EXPECT_EQ(catalogue(), want);
    EXPECT_EQ(q("SELECT sdo_ordcnt || ' ' || sdo_level || ' ' || verify_geometry FROM " +
                t("sdolayer")),
              "16 3 FALSE");
    EXPECT_EQ(oratest::rows(look(), "SELECT sdo_dimnum || ' ' || sdo_lb || ' ' || sdo_ub || ' ' "
                                    "|| sdo_tolerance || ' ' || sdo_dimname FROM " +
                                        t("sdodim") + " ORDER BY 1"),
              (std::vector<std::string>{"1 0 100 0.5 X", "2 0 100 0.5 Y"}));
}

TEST_F(SdoPg, OrdinateCountFiveGivesTwoPairsAndThreeDLayersTheirZColumns)
{
    dims_keyword("NORM5", 2, {{"SDO_ORDCNT", "5"}, {"SDO_VERIFY", "TRUE"}});
    roads(6, "NORM5", kNormalized | VX_EFLAG_3D);
    const std::vector<std::string> all = catalogue();
    EXPECT_EQ(all.at(2), sdogeom_columns(2, true)[0]);
    EXPECT_EQ(q("SELECT sdo_ordcnt || ' ' || verify_geometry FROM " + t("sdolayer")), "5 TRUE");
}

TEST_F(SdoPg, KeywordsThatCannotMakeALayerMakeNothing)
{
    business_table("roads");
    const std::vector<std::string> before = catalogue();
    keyword("NOUB2", {{"SDO_LB_1", "0"}, {"SDO_UB_1", "100"}, {"SDO_LB_2", "0"},
                      {"SDO_TOLERANCE_2", "0.5"}});
    dims_keyword("DEEP", DB_SDO_TILE_LEVEL_MAX + 1);
    keyword("FLAT", {{"SDO_LB_1", "0"}, {"SDO_UB_1", "100"}, {"SDO_LB_2", "50"},
                     {"SDO_UB_2", "50"}, {"SDO_TOLERANCE_1", "0.5"}});
    struct Case {
        const char* keyword;
        int rc;
    } const cases[] = {{"NOUB2", VX_NORM_DIM_PARAMS_NOT_FOUND},
                       {"DEFAULTS", VX_NORM_DIM_PARAMS_NOT_FOUND},
                       {"DEEP", VX_INVALID_INDEX_PARAM},
                       {"FLAT", VX_NORM_DIM_PARAMS_CORRUPT}};
    int32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        ++id;
        layer_row(id, "roads", kNormalized, c.keyword, "", "SHAPE" + std::to_string(id));
        EXPECT_EQ(create(id, c.keyword), c.rc);
        if (c.rc == VX_NORM_DIM_PARAMS_NOT_FOUND) {
            EXPECT_EQ(ctx()->error.zyl_error, c.rc);
            EXPECT_STREQ(ctx()->error.err_msg1, "Dimension parameters for NORMALIZED DIM. table "
                                                "is not found in the dbtune table");
        }
        EXPECT_EQ(catalogue(), before);
    }
}

TEST_F(SdoPg, FourTablesMakeALayerThreeDoNot)
{
    dims_keyword("NORM", 2);
    roads(5, "NORM");
    LAYER layer = *cached(5);
    const uint32_t flags = layer.eflags;
    EXPECT_EQ(db_verify_normalized_layers(ctx(), &layer), VX_LAYER_EXISTS);
    EXPECT_EQ(layer.eflags, flags); /* no second kind's bit */
    q("DROP TABLE " + t("sdoindex"));
    EXPECT_EQ(db_verify_normalized_layers(ctx(), &layer), 0);
    q("CREATE TABLE " + t("sdoindex") + " (other integer)");
    EXPECT_EQ(db_verify_normalized_layers(ctx(), &layer), 0); /* a table without sdo_gid */
}

TEST_F(SdoPg, IndexesDroppedTwiceForLoadOnlyAndMadeAgain)
{
    dims_keyword("NORM", 2);
    roads(5, "NORM");
    const std::vector<std::string> made = catalogue();
    const std::string table = upper(user_) + ".ROADS";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(DB_SDO_disable_geom_index(ctx(), table.c_str()), 0) << round;
        EXPECT_EQ(DB_SDO_disable_index_indices(ctx(), table.c_str()), 0) << round;
    }
    EXPECT_EQ(catalogue(), std::vector<std::string>(made.begin(), made.begin() + 5));
    DbLayerConfig config;
    ASSERT_EQ(db_layer_read_config(ctx(), "NORM", &config), 0);
    EXPECT_EQ(db_sdo_enable_geom_index(ctx(), 5, table.c_str(), config.rec), 0);
    EXPECT_EQ(db_sdo_enable_index_indices(ctx(), 5, table.c_str(), config.rec), 0);
    EXPECT_EQ(catalogue(), made);
}

namespace {

/* The rows of five features of a layer with 8 pairs a row, and their shapes. */
const char* const kRows[] = {
    /* 1: a square, one ring of five points in one row */
    "(1, 0, 3, 0, 10, 10, 90, 10, 90, 90, 10, 90, 10, 10, NULL, NULL, NULL, NULL, NULL, NULL)",
    /* 2: a line of ten points: points 1-8, then 8-10 (the row's first repeats the last) */
    "(2, 0, 2, 0, 1, 1, 12, 3, 24, 1, 36, 3, 48, 1, 60, 3, 72, 1, 84, 3)",
    "(2, 0, 2, 1, 84, 3, 96, 1, 99, 60, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    "NULL)",
    /* 3: two points, an element each */
    "(3, 0, 1, 0, 30, 70, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    "NULL, NULL, NULL)",
    "(3, 1, 1, 0, 70, 30, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    "NULL, NULL, NULL)",
    /* 4: a nil shape */
    "(4, 0, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    "NULL, NULL, NULL)",
    /* 5: an area with a hole, the hole an element of its own */
    "(5, 0, 3, 0, 1, 1, 99, 1, 99, 99, 1, 99, 1, 1, NULL, NULL, NULL, NULL, NULL, NULL)",
    "(5, 1, 3, 0, 20, 20, 20, 80, 80, 80, 80, 20, 20, 20, NULL, NULL, NULL, NULL, NULL, NULL)",
};

} // namespace

void SdoPg::insert_rows()
{
    for (const char* r : kRows)
        q("INSERT INTO " + t("sdogeom") + " VALUES " + r);
}

TEST_F(SdoPg, RebuildGivesTheTilesTheTilerGivesTheShapes)
{
    dims_keyword("NORM", 3);
    roads(5, "NORM");
    insert_rows();
    q("INSERT INTO " + t("sdoindex") + " VALUES (77, '\\xff'::bytea)"); /* stale */
    ASSERT_EQ(DB_SDO_PopulateIndex(ctx(), 5, "ROADS"), 0) << ctx()->error.err_msg1;

    const DB_SDO_TILING tiling{0, 100, 0, 100, 3};
    std::vector<std::string> want;
    geomtest::Shape square(-1000), line(-1000), points(-1000), holed(-1000);
    ASSERT_EQ(geomtest::polygon(square, geomtest::box(10, 10, 90, 90)), 0);
    ASSERT_EQ(geomtest::line(line, {{1, 1}, {12, 3}, {24, 1}, {36, 3}, {48, 1}, {60, 3}, {72, 1},
                                    {84, 3}, {96, 1}, {99, 60}}),
              0);
    ASSERT_EQ(geomtest::point(points, {{30, 70}, {70, 30}}), 0);
    geomtest::Pts ring = geomtest::box(1, 1, 99, 99);
    const geomtest::Pts hole{{20, 20}, {20, 80}, {80, 80}, {80, 20}, {20, 20}};
    ring.insert(ring.end(), hole.begin(), hole.end());
    ASSERT_EQ(geomtest::polygon(holed, ring), 0);
    for (auto [gid, shape] : {std::pair<int, const geomtest::Shape*>{1, &square}, {2, &line},
                              {3, &points}, {5, &holed}}) {
        const std::vector<std::string> some = tiles_of(gid, tiling, *shape);
        want.insert(want.end(), some.begin(), some.end());
    }
    EXPECT_EQ(stored_tiles(), want);
    /* as worked out: the square 0.8 .. 7.2 in tile units meets all 64 tiles, the points
     * (2.4, 5.6) and (5.6, 2.4) two, the holed area 48; the nil shape none */
    EXPECT_EQ(q("SELECT string_agg(n::text, ' ' ORDER BY g) FROM (SELECT sdo_gid g, count(*) n "
                "FROM " + t("sdoindex") + " WHERE sdo_gid <> 2 GROUP BY 1) c"),
              "64 2 48");

    /* again: the same, nothing doubled */
    ASSERT_EQ(DB_SDO_PopulateIndex(ctx(), 5, "ROADS"), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(stored_tiles(), want);

    /* a level the tiler cannot take: refused, the index as it was */
    q("UPDATE " + t("sdolayer") + " SET sdo_level = 40");
    EXPECT_EQ(DB_SDO_PopulateIndex(ctx(), 5, "ROADS"), VX_INVALID_INDEX_PARAM);
    EXPECT_EQ(stored_tiles(), want);
}

TEST_F(SdoPg, DimensionRowsByNumberWhateverTheirOrder)
{
    dims_keyword("NORM", 2);
    roads(5, "NORM");
    q("DELETE FROM " + t("sdodim"));
    q("INSERT INTO " + t("sdodim") + " VALUES (2, -5, 50, 0.5, 'Y'), (1, 10, 20, 0.5, 'X')");
    DB_SDO_TILING tiling{};
    int32_t ordcnt = 0;
    ASSERT_EQ(db_sdo_layer_tiling(ctx(), cached(5), &tiling, &ordcnt), 0);
    EXPECT_EQ(tiling.xlb, 10);
    EXPECT_EQ(tiling.xub, 20);
    EXPECT_EQ(tiling.ylb, -5);
    EXPECT_EQ(tiling.yub, 50);
    EXPECT_EQ(tiling.level, 2);
    EXPECT_EQ(ordcnt, 16);

    q("INSERT INTO " + t("sdodim") + " VALUES (3, 0, 1, 0.5, 'Z')");
    EXPECT_EQ(db_sdo_layer_tiling(ctx(), cached(5), &tiling, &ordcnt), VX_NORM_DIM_VALUE_NOT_FOUND);
    q("DELETE FROM " + t("sdodim") + " WHERE sdo_dimnum <> 1");
    EXPECT_EQ(db_sdo_layer_tiling(ctx(), cached(5), &tiling, &ordcnt), VX_NORM_DIM_VALUE_NOT_FOUND);
    q("INSERT INTO " + t("sdodim") + " VALUES (1, 0, 1, 0.5, 'X')");
    EXPECT_EQ(db_sdo_layer_tiling(ctx(), cached(5), &tiling, &ordcnt), VX_NORM_DIM_VALUE_NOT_FOUND);
    q("DELETE FROM " + t("sdolayer"));
    EXPECT_EQ(db_sdo_layer_tiling(ctx(), cached(5), &tiling, &ordcnt), VX_DBMS_ERROR);
}

TEST_F(SdoPg, BoundsWidenedToAStreamsWritesOnlyOnTheAxisThatMoved)
{
    dims_keyword("NORM", 2);
    roads(5, "NORM");
    zyltest::Stream s;
    ASSERT_EQ(open_stream("widen", &s), 0);
    auto dims = [&] {
        return oratest::rows(look(), "SELECT sdo_dimnum || ' ' || sdo_lb || ' ' || sdo_ub FROM " +
                                         t("sdodim") + " ORDER BY 1");
    };
    const double nothing[4] = {2147483647.0, 2147483647.0, 0, 0};
    std::copy(nothing, nothing + 4, s.get()->sdo_written_bounds);
    EXPECT_EQ(DB_update_sdodim_table(s.get(), "ROADS"), 0) << s.get()->error.err_msg1;
    EXPECT_EQ(dims(), (std::vector<std::string>{"1 0 100", "2 0 100"}));

    const double inside[4] = {10, 10, 90, 90};
    std::copy(inside, inside + 4, s.get()->sdo_written_bounds);
    EXPECT_EQ(DB_update_sdodim_table(s.get(), "ROADS"), 0);
    EXPECT_EQ(dims(), (std::vector<std::string>{"1 0 100", "2 0 100"}));

    const double beyond_x[4] = {10, 10, 150.5, 90};
    std::copy(beyond_x, beyond_x + 4, s.get()->sdo_written_bounds);
    EXPECT_EQ(DB_update_sdodim_table(s.get(), "ROADS"), 0);
    EXPECT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(dims(), (std::vector<std::string>{"1 0 150.5", "2 0 100"}));

    EXPECT_EQ(DB_update_sdodim_table(s.get(), "NO_SUCH_TABLE"), VX_LAYER_NOT_FOUND);
}

TEST_F(SdoPg, ExtentsOfTheOrdinateColumns)
{
    dims_keyword("NORM", 3);
    roads(5, "NORM");
    insert_rows();
    VX_ENVELOPE e{};
    double zmin = -1, zmax = -1;
    ASSERT_EQ(db_sdo_calculate_envelope(ctx(), cached(5), nullptr, &e, &zmin, &zmax), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(e.minx, 1);
    EXPECT_EQ(e.miny, 1);
    EXPECT_EQ(e.maxx, 99);
    EXPECT_EQ(e.maxy, 99);
    EXPECT_EQ(zmin, 0);
    EXPECT_EQ(zmax, 0);
    const int32_t fids[] = {3};
    ASSERT_EQ(db_sdo_envelope_get_by_fids(ctx(), cached(5), 1, fids, nullptr, &e, &zmin, &zmax),
              0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(e.minx, 30);
    EXPECT_EQ(e.miny, 30);
    EXPECT_EQ(e.maxx, 70);
    EXPECT_EQ(e.maxy, 70);
    const int32_t line[] = {2};
    ASSERT_EQ(db_sdo_envelope_get_by_fids(ctx(), cached(5), 1, line, nullptr, &e, &zmin, &zmax), 0);
    EXPECT_EQ(e.maxx, 99);
    EXPECT_EQ(e.maxy, 60);

    /* a where clause joins the rows to the business table by their feature id */
    q("INSERT INTO " + user_ + ".roads VALUES (1, 1), (2, 2), (3, 3)");
    std::string table = upper(user_) + ".ROADS";
    char* tables[] = {table.data()};
    char where[] = "id = 3";
    VX_SQL_CONSTRUCT construct{};
    construct.num_tables = 1;
    construct.tables = tables;
    construct.where = where;
    ASSERT_EQ(db_sdo_calculate_envelope(ctx(), cached(5), &construct, &e, &zmin, &zmax), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(e.minx, 30);
    EXPECT_EQ(e.maxy, 70);

    /* one row's extent, its row id standing for :a1 (as an update by row id asks for it) */
    char by_row[] = "id = :a1";
    construct.where = by_row;
    zyltest::Stream s;
    ASSERT_EQ(open_stream("rowenv", &s), 0);
    e = VX_ENVELOPE{};
    ASSERT_EQ(DB_layer_calculate_row_envelope(s.get(), cached(5), &construct, 0, &e, &zmin, &zmax,
                                              2),
              0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(e.maxx, 99);
    EXPECT_EQ(e.maxy, 60);
}

TEST_F(SdoPg, DeleteByEntityTakesTheShapesRowsAndTilesToo)
{
    dims_keyword("NORM", 3);
    roads(5, "NORM");
    insert_rows();
    q("INSERT INTO " + user_ + ".roads VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5)");
    ASSERT_EQ(DB_SDO_PopulateIndex(ctx(), 5, "ROADS"), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(db_sdo_delete_feat_by_entity(ctx(), cached(5), 0x10 | 0x1), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT string_agg(id || ':' || coalesce(shape::text, '-'), ' ' ORDER BY id) FROM " +
                user_ + ".roads"),
              "1:- 2:2 3:3 4:- 5:-");
    EXPECT_EQ(q("SELECT string_agg(DISTINCT sdo_gid::text, ' ') FROM " + t("sdogeom")), "2 3");
    EXPECT_EQ(q("SELECT string_agg(DISTINCT sdo_gid::text, ' ') FROM " + t("sdoindex")), "2 3");
}

/* ---- the layer operations on a normalized layer ---- */

TEST_F(SdoPg, LoadOnlyTwiceThenNormalRebuildsIndexesAndTiles)
{
    dims_keyword("NORM", 3);
    roads(5, "NORM");
    const std::vector<std::string> made = catalogue();
    LAYER layer = *cached(5);
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(DB_layer_set_load_only_mode(ctx(), &layer, nullptr), 0)
            << round << ": " << ctx()->error.err_msg1;
    EXPECT_EQ(catalogue(), std::vector<std::string>(made.begin(), made.begin() + 5));
    insert_rows(); /* what a load writes: rows without tiles */
    ASSERT_EQ(DB_layer_set_normal_io_mode(ctx(), &layer, nullptr), 0) << ctx()->error.err_msg1;
    /* and the business table's index of its spatial column, as for every kind */
    std::vector<std::string> normal = made;
    normal.insert(normal.begin() + 5, "CREATE UNIQUE INDEX a5_ix1 ON roads USING btree (shape) "
                                      "WITH (fillfactor='75')");
    EXPECT_EQ(catalogue(), normal);
    const std::vector<std::string> rebuilt = stored_tiles();
    EXPECT_FALSE(rebuilt.empty());
    ASSERT_EQ(DB_SDO_PopulateIndex(ctx(), 5, "ROADS"), 0);
    EXPECT_EQ(stored_tiles(), rebuilt);
}

TEST_F(SdoPg, LayerExtentEntityDeleteStatisticsTruncateAndDrop)
{
    dims_keyword("NORM", 3);
    roads(5, "NORM");
    insert_rows();
    q("INSERT INTO " + user_ + ".roads VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5)");
    ASSERT_EQ(DB_SDO_PopulateIndex(ctx(), 5, "ROADS"), 0) << ctx()->error.err_msg1;

    VX_ENVELOPE e{};
    double zmin = -1, zmax = -1;
    ASSERT_EQ(DB_layer_calculate_envelope(ctx(), cached(5), nullptr, nullptr, 1, &e, &zmin, &zmax),
              0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(e.minx, 1);
    EXPECT_EQ(e.maxy, 99);
    const int32_t fids[] = {3};
    ASSERT_EQ(DB_envelope_get_by_fids(ctx(), cached(5), 1, fids, nullptr, &e, &zmin, &zmax), 0);
    EXPECT_EQ(e.minx, 30);
    EXPECT_EQ(e.maxx, 70);

    VX_LAYER_STATS stats{};
    EXPECT_EQ(DB_layer_get_stats(ctx(), 5, &stats), VX_UNSUPPORTED_OPERATION);

    /* points (2): the column cleared, the rows and tiles gone */
    ASSERT_EQ(DB_layer_delete_feat_by_entity(ctx(), 5, 0x2), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".roads WHERE shape IS NULL"), "1");
    EXPECT_EQ(q("SELECT count(*) FROM " + t("sdogeom") + " WHERE sdo_gid = 3"), "0");
    EXPECT_EQ(q("SELECT count(*) FROM " + t("sdoindex") + " WHERE sdo_gid = 3"), "0");

    ASSERT_EQ(DB_layer_truncate(ctx(), 5, nullptr), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT (SELECT count(*) FROM " + t("sdogeom") + ") || ' ' || (SELECT count(*) "
                "FROM " + t("sdoindex") + ") || ' ' || (SELECT count(*) FROM " + user_ +
                ".roads WHERE shape IS NOT NULL)"),
              "0 0 0");

    ASSERT_EQ(DB_layer_drop_tables(ctx(), 5), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(catalogue(), (std::vector<std::string>{"r roads (id integer, shape integer)"}));
}

TEST_F(SdoPg, WindowTablesAreTemporaryTablesOfTheSession)
{
    dims_keyword("NORM", 3);
    roads(5, "NORM");
    const std::vector<std::string> before = catalogue();
    zyltest::Stream s;
    ASSERT_EQ(open_stream("windows", &s), 0);
    s.get()->layer = cached(5);
    DbLayerConfig config;
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(db_sdo_create_window_tables(s.get(), "w1", config.rec), 0)
            << round << ": " << ctx()->error.err_msg1;
    EXPECT_EQ(config.rec->dim_x_upper, 100);
    EXPECT_EQ(config.rec->dim_tolerance, 0.5);
    EXPECT_EQ(config.rec->dimension_status, 0);
    /* nothing committed by the call; once the caller commits, another session sees them as
     * temporary tables of this one */
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(q("SELECT string_agg(relname, ' ' ORDER BY relname) FROM pg_class WHERE "
                "relpersistence = 't' AND relname LIKE 'w1\\_%'"),
              "w1_codex_ w1_geom_ w1_gidx_ w1_sdodim w1_sdogeom w1_sdoindex w1_sdolayer");
    EXPECT_EQ(catalogue(), before); /* nothing in the user's schema */
}

TEST_F(SdoPg, ALayerOverExistingTablesTakesItsReferenceFromTheirDimensions)
{
    dims_keyword("NORM", 3);
    roads(5, "NORM");
    q("UPDATE " + t("sdodim") + " SET sdo_lb = -50, sdo_ub = 150");
    COORDREF* c = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&c), 0);
    ASSERT_EQ(QmCoordRefSetXY(c, 0, 0, 1), 0);
    LAYER layer{};
    std::snprintf(layer.table_name, sizeof layer.table_name, "roads");
    std::snprintf(layer.spatial_column, sizeof layer.spatial_column, "shape");
    std::snprintf(layer.layer_config, sizeof layer.layer_config, "NORM");
    layer.coordref = c;
    keyword("NORM", {{"GEOMETRY_STORAGE", "NORMALIZED"}});
    EXPECT_EQ(DB_layer_verify_table(ctx(), &layer), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(layer.eflags & VX_EFLAG_STORAGE_NORMALIZED, VX_EFLAG_STORAGE_NORMALIZED);
    EXPECT_EQ(layer.eflags & VX_EFLAG_STORAGE_EXTERNAL, 0u);
    EXPECT_EQ(layer.envelope.minx, -50);
    EXPECT_EQ(layer.envelope.maxy, 150);
    EXPECT_NE(c->xyunits, 1.0);
    QmCoordRefFree(c);
}

// The four tables keep no annotation and no CAD data, so a layer asking for them is refused
// rather than taking writes it would lose; an annotation column is not added to one either.
TEST_F(SdoPg, ANormalizedLayerRefusesAnnotationAndCad)
{
    dims_keyword("NORM", 3);
    roads(5, "NORM");
    keyword("NORM", {{"GEOMETRY_STORAGE", "NORMALIZED"}});
    for (uint32_t extra : {static_cast<uint32_t>(VX_EFLAG_ANNO), static_cast<uint32_t>(VX_EFLAG_CAD)}) {
        SCOPED_TRACE(extra);
        LAYER layer{};
        std::snprintf(layer.table_name, sizeof layer.table_name, "roads");
        std::snprintf(layer.spatial_column, sizeof layer.spatial_column, "shape");
        std::snprintf(layer.layer_config, sizeof layer.layer_config, "NORM");
        layer.eflags = VX_EFLAG_STORAGE_NORMALIZED | VX_EFLAG_AREA | extra;
        EXPECT_EQ(DB_layer_verify_table(ctx(), &layer), VX_SQL_STORAGE_NO_ANNO_CAD);
    }
    const std::string columns = "SELECT count(*) FROM information_schema.columns WHERE "
                                "table_schema = '" + user_ + "' AND table_name LIKE 'roads%'";
    const std::string before = q(columns);
    EXPECT_EQ(DB_layer_add_anno_column(ctx(), 5), VX_SQL_STORAGE_NO_ANNO_CAD);
    EXPECT_EQ(q(columns), before) << "no column added";
}

TEST_F(SdoPg, TheBusinessTableCascadesToTheShapesRowsAndTiles)
{
    dims_keyword("NORM", 3);
    business_table("roads");
    layer_row(5, "roads", kNormalized, "NORM");
    ASSERT_EQ(create(5, "NORM"), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_layer_alter_user_table(ctx(), cached(5), nullptr), 0) << ctx()->error.err_msg1;
    insert_rows();
    ASSERT_EQ(DB_SDO_PopulateIndex(ctx(), 5, "ROADS"), 0) << ctx()->error.err_msg1;
    q("INSERT INTO " + user_ + ".roads VALUES (1, 1), (2, 2), (3, 3), (5, 5)");
    auto gids = [&](const char* table) {
        return q("SELECT string_agg(DISTINCT sdo_gid::text, ' ') FROM " + t(table));
    };
    q("DELETE FROM " + user_ + ".roads WHERE id = 1");
    q("UPDATE " + user_ + ".roads SET shape = NULL WHERE id = 5");
    EXPECT_EQ(gids("sdogeom"), "2 3 4");
    EXPECT_EQ(gids("sdoindex"), "2 3");
    /* a value without a shape is refused */
    PgResult r(PQexec(look(), ("INSERT INTO " + user_ + ".roads VALUES (9, 99)").c_str()));
    EXPECT_NE(PQresultStatus(r.get()), PGRES_COMMAND_OK);
}
