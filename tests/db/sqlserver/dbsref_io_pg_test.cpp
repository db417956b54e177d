/*
 * tests/db/sqlserver/dbsref_io_pg_test.cpp
 *    Spatial references in the database, on an instance in the schema srp_sref.
 *
 *    create:  the first srid of an empty table is 1; an equal reference gives -254 and the
 *             stored srid and inserts nothing; a reference without text is stored "UNKNOWN"
 *             and read back without text; description and authority are stored
 *    texts:   1023 and 1024 characters come back whole; 1025 is -66 and stores nothing
 *    use:     a srid named by a layer, and one named only by a raster column: alter and
 *             delete -256 and nothing changes; an unknown srid -255
 *    reads:   one srid (NULL description read as empty), the list in srid order, an empty list
 *    shared:  the spatial-reference cases both libraries answer alike (tests/db/common)
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db/sqlserver/dbsref_io.h"
#include "geom/qmgeom.h"
#include "tests/db/common/sref_cases.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;
using dbinit_test::value;

// Runs the create, read, alter, delete and list calls for spatial references against a real
// PostgreSQL schema and checks both their return codes and the rows they leave. The schema is made
// once for the suite, and the tables are emptied before each test, so expected srids can be
// written as plain numbers. The calls under test go through ctx_, while c_ is a separate
// connection that plants the rows using a srid and counts what was stored. Because of that split,
// a change is seen by the checks only once it is committed.
const char* const kSchema = "srp_sref";

/* A spatial-reference record that frees its coordinate reference. */
struct Sref {
    VX_SPATIALREF r{};
    // Tests tell references apart by falsex: two records with the same coordinate values and text
    // count as equal, and the second would not be stored.
    explicit Sref(double falsex = 0, const std::string& text = "")
    {
        EXPECT_EQ(QmCoordRefCreate(&r.coordref), 0);
        r.coordref->falsex = falsex;
        r.coordref->falsey = 0;
        r.coordref->xyunits = 1000;
        r.coordref->zunits = 1;
        r.coordref->munits = 1;
        if (!text.empty()) {
            // The description set by the create call is released before it is replaced, or it
            // would leak.
            std::free(r.coordref->description);
            // The extra zeroed byte ends the string, as memcpy copies only the characters.
            r.coordref->description = static_cast<char*>(std::calloc(text.size() + 1, 1));
            std::memcpy(r.coordref->description, text.data(), text.size());
        }
    }
    // A copy would hold the same coordref pointer, and both destructors would free it.
    Sref(const Sref&) = delete;
    Sref& operator=(const Sref&) = delete;
    ~Sref() { QmCoordRefFree(r.coordref); }
};

class SrefPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        dbinit_test::ensure_role(c.get(), kSchema);
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        // CASCADE removes the tables along with the schema, so nothing remains for the next run to
        // collide with.
        exec(c.get(), std::string("DROP SCHEMA ") + kSchema + " CASCADE");
    }
    void SetUp() override
    {
        c_ = dbinit_test::connect();
        // Rows that name a srid go first, then the references themselves, so each test starts with
        // no srid in use.
        clear_users();
        exec(c_.get(), std::string("DELETE FROM ") + kSchema + ".zyl_spatial_references");
        ctx_ = dbtest::open_instance(kSchema);
        ASSERT_NE(ctx_, nullptr);
    }
    // Counts through c_ the rows that meet a condition; the default counts the whole table. The
    // condition is pasted into the SQL as it stands.
    int rows(const std::string& where = "true")
    {
        return int_value(c_.get(), std::string("SELECT count(*) FROM ") + kSchema +
                                       ".zyl_spatial_references WHERE " + where);
    }
    // Plants a layer row whose only value of interest is the srid; the others merely fill the
    // columns. The row makes the srid count as used without creating a real layer, and clear_users
    // takes it away again.
    void name_by_layer(int32_t srid)
    {
        exec(c_.get(), std::string("INSERT INTO ") + kSchema +
                           ".zyl_layers (layer_id, database_name, table_name, owner, "
                           "spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, "
                           "miny, maxx, maxy, cdate, srid) VALUES (7, 'zyl', 'T', 'ZYLTEST', "
                           "'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, " + std::to_string(srid) + ")");
    }
    void name_by_raster_column(int32_t srid)
    {
        exec(c_.get(), std::string("INSERT INTO ") + kSchema +
                           ".zyl_raster_columns (rastercolumn_id, owner, table_name, "
                           "raster_column, cdate, base_rastercolumn_id, rastercolumn_mask, "
                           "srid) VALUES (8, 'ZYLTEST', 'R', 'IMAGE', 0, 0, 0, " +
                           std::to_string(srid) + ")");
    }

    void name_by_geometry_column(int32_t srid)
    {
        exec(c_.get(), std::string("INSERT INTO ") + kSchema +
                           ".zyl_geometry_columns (f_table_catalog, f_table_schema, "
                           "f_table_name, f_geometry_column, g_table_schema, g_table_name, srid) "
                           "VALUES ('zyl', 'ZYLTEST', 'G', 'SHAPE', 'ZYLTEST', 'F7', " +
                           std::to_string(srid) + ")");
    }
    void clear_users()
    {
        exec(c_.get(), std::string("DELETE FROM ") + kSchema + ".zyl_layers; DELETE FROM " +
                           kSchema + ".zyl_raster_columns; DELETE FROM " + kSchema +
                           ".zyl_geometry_columns");
    }

    dbinit_test::PgConn c_;
    dbtest::Context ctx_;
};

TEST_F(SrefPg, CreateTakesTheNextSridAndReusesAnEqualReference)
{
    Sref a(10, "EPSG:4326");
    std::strcpy(a.r.description, "first");
    std::strcpy(a.r.auth_name, "EPSG");
    a.r.auth_srid = 4326;
    ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &a.r), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(a.r.srid, 1);
    Sref b(20);
    ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &b.r), 0);
    EXPECT_EQ(b.r.srid, 2);
    EXPECT_EQ(value(c_.get(), std::string("SELECT srtext FROM ") + kSchema +
                                  ".zyl_spatial_references WHERE srid = 2"),
              "UNKNOWN");

    Sref again(10, "EPSG:4326");
    // The description differs from the stored one and the reference is still recognised as equal,
    // so the comparison leaves the description out.
    std::strcpy(again.r.description, "other words");
    EXPECT_EQ(DB_spatial_ref_create(ctx_.get(), &again.r), VX_SPATIALREF_EXISTS);
    EXPECT_EQ(again.r.srid, 1);
    EXPECT_EQ(rows(), 2);

    Sref read;
    ASSERT_EQ(DB_spatial_ref_get_info(ctx_.get(), 1, &read.r), 0);
    EXPECT_STREQ(read.r.description, "first");
    EXPECT_STREQ(read.r.auth_name, "EPSG");
    EXPECT_EQ(read.r.auth_srid, 4326);
    EXPECT_EQ(read.r.coordref->falsex, 10);
    EXPECT_EQ(read.r.coordref->srid, 1);
    ASSERT_NE(read.r.coordref->description, nullptr);
    EXPECT_STREQ(read.r.coordref->description, "EPSG:4326");
    // The same record is read into twice on purpose: the text of srid 1 must be gone after srid 2,
    // which has none, is loaded.
    ASSERT_EQ(DB_spatial_ref_get_info(ctx_.get(), 2, &read.r), 0);
    EXPECT_EQ(read.r.coordref->description, nullptr); /* "UNKNOWN": no text */
    EXPECT_STREQ(read.r.description, "");
}

TEST_F(SrefPg, TextsUpToTheLimitComeBackWhole)
{
    for (size_t length : {1023u, 1024u}) {
        const std::string text(length, static_cast<char>('a' + length % 26));
        // The length doubles as falsex, so the second reference differs from the first in its
        // numbers too and cannot be taken for an existing one. The letter differs as well: 1023 %
        // 26 is 9, giving j, and 1024 gives k.
        Sref s(static_cast<double>(length), text);
        ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &s.r), 0) << length;
        Sref read;
        ASSERT_EQ(DB_spatial_ref_get_info(ctx_.get(), s.r.srid, &read.r), 0);
        ASSERT_NE(read.r.coordref->description, nullptr);
        EXPECT_EQ(std::string(read.r.coordref->description), text) << length;
    }
    Sref longer(1025, std::string(1025, 'z'));
    EXPECT_EQ(DB_spatial_ref_create(ctx_.get(), &longer.r), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(longer.r.srid, 0);
    EXPECT_EQ(rows(), 2);
    // Srid 1 exists, so the alter call can be refused only for the length of the text and not for
    // an unknown srid.
    longer.r.srid = 1;
    EXPECT_EQ(DB_spatial_ref_alter(ctx_.get(), &longer.r), VX_INVALID_PARAM_VALUE);
    // No other reference here starts with z, so one match would mean that the refused text was
    // stored, whole or cut.
    EXPECT_EQ(rows("srtext LIKE 'z%'"), 0);
}

TEST_F(SrefPg, ANamedSridIsNeitherAlteredNorDeleted)
{
    Sref by_layer(1), by_raster(2), free_one(3);
    ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &by_layer.r), 0);
    ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &by_raster.r), 0);
    ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &free_one.r), 0);
    name_by_layer(by_layer.r.srid);
    name_by_raster_column(by_raster.r.srid);
    for (Sref* s : {&by_layer, &by_raster}) {
        // The value 99 marks an attempted change; the count after the loop proves that no refused
        // alter reached the table.
        s->r.coordref->falsey = 99;
        EXPECT_EQ(DB_spatial_ref_alter(ctx_.get(), &s->r), VX_SPATIALREF_IN_USE);
        EXPECT_EQ(DB_spatial_ref_delete(ctx_.get(), s->r.srid), VX_SPATIALREF_IN_USE);
    }
    EXPECT_EQ(rows("falsey = 99"), 0);
    EXPECT_EQ(rows(), 3);

    // The same change on the srid nobody names is accepted, which shows that the refusals above
    // come from the use and not from the values.
    free_one.r.coordref->falsey = 99;
    std::strcpy(free_one.r.description, "moved");
    EXPECT_EQ(DB_spatial_ref_alter(ctx_.get(), &free_one.r), 0);
    EXPECT_EQ(rows("falsey = 99 AND description = 'moved'"), 1);
    EXPECT_EQ(DB_spatial_ref_delete(ctx_.get(), free_one.r.srid), 0);
    EXPECT_EQ(rows(), 2);

    EXPECT_EQ(DB_spatial_ref_delete(ctx_.get(), 999), VX_SPATIALREF_NOT_FOUND);
    free_one.r.srid = 999;
    EXPECT_EQ(DB_spatial_ref_alter(ctx_.get(), &free_one.r), VX_SPATIALREF_NOT_FOUND);
    Sref none;
    EXPECT_EQ(DB_spatial_ref_get_info(ctx_.get(), 999, &none.r), VX_SPATIALREF_NOT_FOUND);
}

TEST_F(SrefPg, TheListHoldsEveryEntryInSridOrder)
{
    // Both outputs start with wrong values, so the test notices if an empty table leaves them
    // untouched. The pointer is only compared and never followed.
    VX_SPATIALREF* list = reinterpret_cast<VX_SPATIALREF*>(1);
    int32_t count = 7;
    ASSERT_EQ(DB_spatial_ref_get_info_list(ctx_.get(), &list, &count), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    for (int i = 0; i < 3; ++i) {
        // Only the middle reference has a text, so a description attached to the wrong entry shows
        // up in the loop below.
        Sref s(i, i == 1 ? "EPSG:3857" : "");
        ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &s.r), 0);
    }
    ASSERT_EQ(DB_spatial_ref_get_info_list(ctx_.get(), &list, &count), 0);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].srid, i + 1);
        EXPECT_EQ(list[i].coordref->falsex, i);
        EXPECT_EQ(list[i].coordref->description != nullptr, i == 1);
    }
    // The list is released with its count, since each entry owns a coordinate reference of its
    // own.
    DB_spatial_ref_free_info_list(list, count);
}

TEST_F(SrefPg, SharedCreateStepsTakeTheNextSridAndReuseAnEqualReference)
{
    // The steps depend on one another: the srid expected from a step follows from the references
    // stored before it, so they run in order on one table.
    for (const auto& step : srefcases::kCreateSteps) {
        srefcases::Sref s(step.falsex, step.text, step.xyunits);
        EXPECT_EQ(DB_spatial_ref_create(ctx_.get(), &s.r), step.result) << step.what;
        EXPECT_EQ(s.r.srid, step.srid) << step.what;
    }
    EXPECT_EQ(rows(), srefcases::kRowsAfterCreateSteps);
    EXPECT_EQ(rows("srid = 2 AND srtext = 'UNKNOWN'"), 1);
}

TEST_F(SrefPg, SharedTextLengthsAroundTheLimit)
{
    for (const auto& c : srefcases::kTextCases) {
        const std::string text(c.length, 'q');
        srefcases::Sref s(static_cast<double>(c.length), text);
        // The count is taken anew for each length, because accepted texts stay in the table; a
        // refused one must leave the count as it was.
        const int before = rows();
        ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &s.r), c.result) << c.length;
        EXPECT_EQ(rows(), c.result == 0 ? before + 1 : before) << c.length;
        // A refused text has no row to read back.
        if (c.result != 0)
            continue;
        srefcases::Sref read;
        ASSERT_EQ(DB_spatial_ref_get_info(ctx_.get(), s.r.srid, &read.r), 0);
        ASSERT_NE(read.r.coordref->description, nullptr);
        EXPECT_EQ(std::string(read.r.coordref->description), text) << c.length;
    }
}

TEST_F(SrefPg, SharedUseCasesKeepANamedSrid)
{
    for (const auto& c : srefcases::kUseCases) {
        SCOPED_TRACE(c.what);
        // Each case must have at most one user of its srid, so the rows planted by the case before
        // are removed first.
        clear_users();
        // A reference whose delete was refused stays in the table for later cases. Taking the row
        // count plus one as falsex keeps the new reference different from those left over: with
        // two rows left, the next falsex is 3.
        srefcases::Sref s(static_cast<double>(rows() + 1));
        ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &s.r), 0);
        switch (c.user) {
        case srefcases::User::kNothing:
            break;
        case srefcases::User::kLayer:
            name_by_layer(s.r.srid);
            break;
        case srefcases::User::kGeometryColumn:
            name_by_geometry_column(s.r.srid);
            break;
        case srefcases::User::kRasterColumn:
            name_by_raster_column(s.r.srid);
            break;
        }
        s.r.coordref->falsey = 99;
        EXPECT_EQ(DB_spatial_ref_alter(ctx_.get(), &s.r), c.alter);
        const std::string row = "srid = " + std::to_string(s.r.srid);
        // The stored row is checked before the delete call, which may remove it; the new falsey is
        // there only if the alter was accepted.
        EXPECT_EQ(rows(row + " AND falsey = 99"), c.alter == 0 ? 1 : 0);
        EXPECT_EQ(DB_spatial_ref_delete(ctx_.get(), s.r.srid), c.remove);
        // A refused delete must leave the row in place, and an accepted one must remove it.
        EXPECT_EQ(rows(row), c.remove == 0 ? 0 : 1);
    }
}

}  // namespace
