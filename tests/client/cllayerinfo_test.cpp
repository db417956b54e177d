/*
 * tests/client/cllayerinfo_test.cpp
 *    The layer-information object: a new record, setters that refuse (and leave the record as
 *    it was), storage and shape-type bits, the joined table name, copies, dead handles and the
 *    check before a send.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/client/client_fixture.h"
#include "vx.h"

namespace {

using cltest::OpenConnection;
using cltest::Ref;

// Owns one layer record for the length of a test. It must not be copied, since both copies would
// free the same record. If the create fails, p stays null, which VX_layerinfo_free accepts.
struct Held {
    VX_LAYERINFO p = nullptr;
    explicit Held(VX_COORDREF ref = nullptr) { EXPECT_EQ(VX_layerinfo_create(ref, &p), 0); }
    ~Held() { VX_layerinfo_free(p); }
};

TEST(LayerInfo, ANewRecordHasItsDefaults)
{
    // Declared before the record so that it is destroyed after it: the layer calls need the
    // library started, and the record is freed while it still is.
    OpenConnection open;
    Held l;
    // The start values of id and minimum differ from the expected ones, so a getter that wrote
    // nothing would be noticed.
    int32_t id = -1, minimum = 0, storage = 0;
    EXPECT_EQ(VX_layerinfo_get_id(l.p, &id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(VX_layerinfo_get_minimum_id(l.p, &minimum), 0);
    EXPECT_EQ(minimum, 1);
    double g1 = 1, g2 = 1, g3 = 1;
    EXPECT_EQ(VX_layerinfo_get_grid_sizes(l.p, &g1, &g2, &g3), 0);
    EXPECT_EQ(g1 + g2 + g3, 0);
    VX_ENVELOPE e{};
    EXPECT_EQ(VX_layerinfo_get_envelope(l.p, &e), 0);
    // The empty envelope is inside out, with each minimum far above its maximum. Taking the
    // minimum and maximum of it and a first shape therefore gives that shape's own bounds.
    EXPECT_EQ(e.minx, 9.999e35);
    EXPECT_EQ(e.miny, 9.999e35);
    EXPECT_EQ(e.maxx, -9.999e35);
    EXPECT_EQ(e.maxy, -9.999e35);
    EXPECT_EQ(VX_layerinfo_has_spatial_index(l.p), 1);
    // A new record has no storage type chosen yet, so the getter answers with an error code
    // instead of a default.
    EXPECT_EQ(VX_layerinfo_get_storage_type(l.p, &storage), VX_INVALID_STORAGE_TYPE);
    struct tm date {};
    // Set to 99 so that the 0 expected below proves the getter cleared the field.
    date.tm_year = 99;
    EXPECT_EQ(VX_layerinfo_get_creation_date(l.p, &date), 0);
    EXPECT_EQ(date.tm_year, 0) << "no creation time: all fields 0";
}

TEST(LayerInfo, GridSizesAndIndexKinds)
{
    OpenConnection open;
    Ref ref(1000);
    Held l(ref.p);
    // A negative first size is judged as an index kind: -2 passes with 5 and 7 kept as given,
    // while -2.5 and -5 give the index type error. Sizes from 0 up are judged as grids: 1, 3, 9
    // passes, but 1, 2, 0 is too close and 1, 0, 9 leaves a gap, and both give the grid size
    // error.
    struct Case {
        double g1, g2, g3;
        int32_t rc;
    } cases[] = {
        {-2.0, 5, 7, 0},   {-2.5, 0, 0, VX_INVALID_INDEX_TYPE}, {0, 0, 0, 0},
        {1, 0, 0, 0},      {0.1, 0, 0, VX_INVALID_GRID_SIZE},   {1, 2, 0, VX_INVALID_GRID_SIZE},
        {1, 3, 9, 0},      {1, 0, 9, VX_INVALID_GRID_SIZE},     {-5.0, 0, 0, VX_INVALID_INDEX_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g1);
        // Each case starts again from 100, a first size that no case uses. After the refused 1, 2,
        // 0 the getter must still answer 100, not 1 and not the result of the case before.
        ASSERT_EQ(VX_layerinfo_set_grid_sizes(l.p, 100, 0, 0), 0);
        EXPECT_EQ(VX_layerinfo_set_grid_sizes(l.p, c.g1, c.g2, c.g3), c.rc);
        double g1 = 0, g2 = 0, g3 = 0;
        VX_layerinfo_get_grid_sizes(l.p, &g1, &g2, &g3);
        if (c.rc == 0) {
            EXPECT_EQ(g1, c.g1);
            EXPECT_EQ(g2, c.g2);
            EXPECT_EQ(g3, c.g3);
        } else {
            EXPECT_EQ(g1, 100) << "a refused setter leaves the record";
        }
    }
    EXPECT_EQ(VX_layerinfo_set_spatial_index(l.p, SPIDX_HYBRID, 3, 16, 0), 0);
    int32_t kind = 0;
    double v1 = 0, v2 = 0, v3 = 0;
    EXPECT_EQ(VX_layerinfo_get_spatial_index(l.p, &kind, &v1, &v2, &v3), 0);
    EXPECT_EQ(kind, SPIDX_HYBRID);
    EXPECT_EQ(v1, 3);
    EXPECT_EQ(v2, 16);
    EXPECT_EQ(VX_layerinfo_set_spatial_index(l.p, 2, 0, 0, 0), VX_INVALID_INDEX_TYPE);
}

TEST(LayerInfo, StorageShapeTypesAndFlags)
{
    OpenConnection open;
    Held l;
    EXPECT_EQ(VX_layerinfo_set_storage_type(l.p, VX_EFLAG_STORAGE_NORMALIZED), 0);
    EXPECT_EQ(VX_layerinfo_is_storage_normalized(l.p), 1);
    // This value has two bits set, 0x1000000 and 0x800000, and is refused, as is the single bit
    // 0x40 below.
    EXPECT_EQ(VX_layerinfo_set_storage_type(l.p, 0x1800000), VX_INVALID_STORAGE_TYPE);
    EXPECT_EQ(VX_layerinfo_set_storage_type(l.p, 0x40), VX_INVALID_STORAGE_TYPE);
    EXPECT_EQ(VX_layerinfo_set_storage_type(l.p, VX_EFLAG_STORAGE_BINARY), 0);
    // Choosing binary storage has to clear the normalized choice made above; the two do not add
    // up.
    EXPECT_EQ(VX_layerinfo_is_storage_normalized(l.p), 0);
    EXPECT_EQ(VX_layerinfo_is_storage_zylbinary(l.p), 1);
    EXPECT_EQ(VX_layerinfo_set_3D(l.p, 1), 0);
    EXPECT_EQ(VX_layerinfo_set_3D(l.p, 2), VX_INVALID_PARAM_VALUE);
    // The multi-part bit is refused alone and accepted below together with a point, so it only
    // qualifies a shape type.
    EXPECT_EQ(VX_layerinfo_set_shape_types(l.p, VX_EFLAG_MULTI_PART), VX_INVALID_ENTITY_TYPE_MASK);
    EXPECT_EQ(VX_layerinfo_set_shape_types(l.p, 0x100), VX_INVALID_ENTITY_TYPE_MASK);
    EXPECT_EQ(VX_layerinfo_set_shape_types(l.p, VX_EFLAG_MULTI_PART | VX_EFLAG_POINT), 0);
    int32_t types = 0, storage = 0;
    EXPECT_EQ(VX_layerinfo_get_shape_types(l.p, &types), 0);
    EXPECT_EQ(types, VX_EFLAG_MULTI_PART | VX_EFLAG_POINT);
    // Set before the shape types and still on after them, and after the refused value 2 as well.
    // The storage type read next has survived in the same way.
    EXPECT_EQ(VX_layerinfo_is_3D(l.p), 1) << "the shape types keep the other bits";
    EXPECT_EQ(VX_layerinfo_get_storage_type(l.p, &storage), 0);
    EXPECT_EQ(storage, VX_EFLAG_STORAGE_BINARY);
    EXPECT_EQ(VX_layerinfo_set_qrbtype(l.p, 2), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_layerinfo_set_qrbtype(l.p, 1), 0);
    EXPECT_EQ(VX_layerinfo_has_qrbtype(l.p), 1);
    EXPECT_EQ(VX_layerinfo_is_3D(l.p), 1);
    EXPECT_EQ(VX_layerinfo_set_minimum_id(l.p, 0), VX_INVALID_PARAM_VALUE);
    // Only 0 is refused of the two values tried; a negative minimum id is accepted.
    EXPECT_EQ(VX_layerinfo_set_minimum_id(l.p, -7), 0);
    EXPECT_EQ(VX_layerinfo_set_array_size(l.p, -1), VX_INVALID_PARAM_VALUE);
    // A text of 64 characters is refused; the getter's caller in the copy test has 64 bytes, room
    // for 63 characters and the terminator.
    EXPECT_EQ(VX_layerinfo_set_description(l.p, std::string(64, 'd').c_str()),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_layerinfo_set_creation_keyword(l.p, std::string(32, 'k').c_str()),
              VX_INVALID_LAYER_KEYWORD);
}

TEST(LayerInfo, SpatialColumnNamesAndTheJoinedTableName)
{
    OpenConnection open;
    Held l;
    // The column may not have the name of its table, and the comparison ignores case.
    EXPECT_EQ(VX_layerinfo_set_spatial_column(l.p, "parcels", "PARCELS"),
              VX_INVALID_SPATIAL_COLUMN);
    EXPECT_EQ(VX_layerinfo_set_spatial_column(l.p, "", "shape"), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_layerinfo_set_spatial_column(l.p, "t", std::string(32, 'c').c_str()),
              VX_INVALID_PARAM_VALUE);
    // A null pointer and an empty name are told apart by their codes.
    EXPECT_EQ(VX_layerinfo_set_spatial_column(l.p, nullptr, "shape"), VX_INVALID_POINTER);
    EXPECT_EQ(VX_layerinfo_set_spatial_column(l.p, "roads", "shape"), 0);
    std::strcpy(l.p->owner, "gis");
    char table[226] = "", column[32] = "";
    EXPECT_EQ(VX_layerinfo_get_spatial_column(l.p, table, column), 0);
    EXPECT_STREQ(table, "gis.roads");
    EXPECT_STREQ(column, "shape");
    // A leading blank in the database name changes the separator: the blank is dropped and a colon
    // follows, giving remote:gis.roads. Without the blank, as with db below, a point follows.
    std::strcpy(l.p->database_name, " remote");
    EXPECT_EQ(VX_layerinfo_get_spatial_column(l.p, table, column), 0);
    EXPECT_STREQ(table, "remote:gis.roads");
    std::strcpy(l.p->database_name, "db");
    // An owner that begins with a blank is left out of the joined name, hence db.roads and not
    // db.x.roads.
    std::strcpy(l.p->owner, " x");
    EXPECT_EQ(VX_layerinfo_get_spatial_column(l.p, table, column), 0);
    EXPECT_STREQ(table, "db.roads");
}

TEST(LayerInfo, CopiesOwnTheirReferenceAndDeadHandlesAreRefused)
{
    OpenConnection open;
    Ref ref(500);
    Held a(ref.p), b;
    EXPECT_EQ(VX_layerinfo_set_description(a.p, "copied"), 0);
    // The target is a complete record with a reference of its own. The copy must not share the
    // source's reference, because both holders free their records at the end of the test.
    EXPECT_EQ(VX_layerinfo_duplicate(a.p, b.p), 0);
    EXPECT_NE(a.p->coordref, b.p->coordref);
    char text[64] = "";
    EXPECT_EQ(VX_layerinfo_get_description(b.p, text), 0);
    EXPECT_STREQ(text, "copied");
    // Starts with 1, so the 500 read below must have come through the copied record.
    Ref out(1);
    EXPECT_EQ(VX_layerinfo_get_coordref(b.p, out.p), 0);
    double x = 0, y = 0, units = 0;
    VX_coordref_get_xy(out.p, &x, &y, &units);
    EXPECT_EQ(units, 500);
    VX_layerinfo_free(nullptr);
    LAYER dead{};
    // The tag differs from the LaY of a live record, and that is enough for a refusal. Getters
    // report it as a code, while the yes-or-no calls have no code to give and answer 0.
    std::memcpy(dead.tag, "yAl", 4);
    int32_t id = 0;
    EXPECT_EQ(VX_layerinfo_get_id(&dead, &id), VX_LAYERINFO_NOT_INIT);
    EXPECT_EQ(VX_layerinfo_is_3D(&dead), 0);
    EXPECT_EQ(VX_layerinfo_get_id(a.p, nullptr), VX_INVALID_POINTER);
    open.close();
    EXPECT_EQ(VX_layerinfo_get_id(a.p, &id), VX_ZYL_NOT_STARTED);
    // A new record answers 1 here while the library is started, so the 0 comes from the closed
    // state and not from the record.
    EXPECT_EQ(VX_layerinfo_has_spatial_index(a.p), 0);
    VX_LAYERINFO none = nullptr;
    EXPECT_EQ(VX_layerinfo_create(nullptr, &none), VX_ZYL_NOT_STARTED);
    // Reopened before the test ends, because the records and references declared above are still
    // to be freed.
    open.reopen();
}

TEST(LayerInfo, TheCheckBeforeASend)
{
    OpenConnection open;
    Held l;
    // The null record is refused although the connection is null too; the checks below also run
    // without a connection.
    EXPECT_EQ(VXS_verify_layer(nullptr, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VXS_verify_layer(nullptr, l.p), VX_TABLE_NOT_FOUND);
    VX_layerinfo_set_spatial_column(l.p, "roads", "shape");
    // Cleared directly in the record while the table name stays, so the check gets past the table
    // and reaches the column.
    l.p->spatial_column[0] = '\0';
    EXPECT_EQ(VXS_verify_layer(nullptr, l.p), VX_COLUMN_NOT_FOUND);
}

}  // namespace
