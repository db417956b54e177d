/*
 * tests/client/clinsert_e2e_test.cpp
 *    Client stream writes against real servers, through zylport and by direct connect, looked
 *    at from a session of their own.
 *
 *    rows inserted (values set once, and bound), updated by a where clause, by row id, and
 *    deleted by row id, by a list of ids and by a where clause, immediately and buffered;
 *    a commit flushes a buffered stream, a rollback drops the rows it has not sent; an invalid
 *    shape in row 3 of a buffered insert keeps rows 1 and 2 and is the flush's code; a batch
 *    the database refuses in the middle of a load of several buffers is the load's code and
 *    leaves nothing of it; while a full batch goes out as the next rows are read, a failing
 *    batch or row is answered on the same call, with the same code, as when each batch is
 *    waited for; with every write statement slow, so that each buffer's end finds the next
 *    buffer sent (the lock carried, batches going out while rows are bound), every answer,
 *    kept row and write statement of a load is the same as with those speed-ups off, also
 *    against another connection's lock; feature ids run on without a gap across two loads
 *    of a connection; a window finds a moved shape at its new place only and a deleted one
 *    nowhere. Every case runs on the layer's binary storage of the library, and on the second
 *    library also on layers that keep their shapes as large objects, as geometry objects (both
 *    kinds) and in normalized tables (geometry rows and tiles).
 */
#include "tests/client/clstream_e2e_fixture.h"
#include "tests/support/levers.h"
#include "tests/support/db_pg_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/comp_ftr.h"
#include "vx.h"

namespace {

using namespace clse2e;

constexpr const char* kTable = "CL_PARCELS";

// Rows of these tests have business ids of 100,000 and more, away from the loaded ones, and
// their shapes lie in the square from 800 to 900 coordinate units, away from the queried box.
constexpr int32_t kFirstId = 100000;

// A write test's road and the storage kind of the parcels layer it writes.
struct WriteCase {
    std::string road;
    Storage storage;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.road << ", " << storage_name(c.storage);
}

// The parcels layer is made at the suite's first test, in the storage kind of its
// instantiation (each instantiation is a suite of its own, made and dropped whole).
class WriteE2e : public StreamE2eSuite, public testing::WithParamInterface<WriteCase> {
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
        connect(road());
        if (!HasFatalFailure())
            remove_written_rows();
    }

    const std::string& road() const { return GetParam().road; }

    void remove_written_rows()
    {
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(c_, &s), 0);
        const int32_t rc = VX_stream_delete_from_table(s, kTable, "ID >= 100000");
        EXPECT_TRUE(rc == 0 || rc == VX_NO_ROWS_DELETED) << rc << " " << s->error.err_msg1;
        EXPECT_EQ(VX_stream_free(s), 0);
    }

    // The insert stream of ID, NAME and SHAPE, in buffered mode when asked.
    VX_STREAM insert_stream(bool buffered)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c_, &s), 0);
        const char* columns[] = {"ID", "NAME", "SHAPE"};
        EXPECT_EQ(VX_stream_insert_table(s, kTable, 3, columns), 0) << s->error.err_msg1;
        EXPECT_EQ(VX_stream_set_write_mode(s, buffered ? 1 : 0), 0) << s->error.err_msg1;
        return s;
    }

    // The insert stream of ID and SHAPE into table, in buffered mode when asked; null when
    // it cannot be set up.
    VX_STREAM id_shape_stream(const std::string& table, bool buffered)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c_, &s), 0);
        const char* columns[] = {"ID", "SHAPE"};
        const int32_t rc = VX_stream_insert_table(s, table.c_str(), 2, columns);
        EXPECT_EQ(rc, 0) << s->error.err_msg1;
        if (rc == 0 && VX_stream_set_write_mode(s, buffered ? 1 : 0) == 0)
            return s;
        VX_stream_free(s);
        return nullptr;
    }

    // One row through values set once: id, its name, a square of side `side` at (x, y).
    static int32_t insert_row(VX_STREAM s, int32_t id, double x, double y, double side = 5)
    {
        VX_SHAPE shape = square(s, x, y, side);
        const std::string name = "w" + std::to_string(id);
        int32_t rc = VX_stream_set_integer(s, 1, &id);
        if (rc == 0)
            rc = VX_stream_set_string(s, 2, name.c_str());
        if (rc == 0)
            rc = VX_stream_set_shape(s, 3, shape);
        if (rc == 0)
            rc = VX_stream_execute(s);
        VX_shape_free(shape);
        return rc;
    }

    // A square in the reference of the stream's shape column `column`.
    static VX_SHAPE square(VX_STREAM s, double x, double y, double side, int16_t column = 3)
    {
        VX_SHAPE shape = nullptr;
        EXPECT_EQ(VX_shape_create(s->coordrefs[column - 1], &shape), 0);
        const VX_POINT ring[5] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}};
        EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, shape), 0);
        return shape;
    }

    inline static std::optional<Storage> layer_storage_;
};

// What a session of its own sees of the rows written here.
std::string seen(const std::string& select, const std::string& where = "")
{
    zyltest::PgConn c = zyltest::direct();
    return zyltest::exec(c.get(), "SELECT " + select + " FROM zyltest.cl_parcels p WHERE p.id >= " +
                                     std::to_string(kFirstId) + (where.empty() ? "" : " AND " + where));
}

std::string ids_seen()
{
    return seen("coalesce(string_agg(p.id::text, ',' ORDER BY p.id), '')");
}

// Rows of the business, feature and index tables that lack their partner (of a normalized
// layer: geometry rows and tiles); on a layer of geometry objects (one table), rows whose
// object has no type or no box.
int inconsistencies()
{
    zyltest::PgConn c = zyltest::direct();
    if (is_geometry_object(layer_storage()))
        return std::atoi(zyltest::exec(c.get(), std::string("SELECT count(*) FROM "
                                                            "zyltest.cl_parcels p WHERE p.shape IS "
                                                            "NOT NULL AND ((p.shape).sdo_gtype IS "
                                                            "NULL OR ") +
                                                    kSchema + ".sdo_box(p.shape) IS NULL)")
                             .c_str());
    const std::string f = feature_table(), i = index_table();
    if (layer_storage() == Storage::normalized)
        return std::atoi(zyltest::exec(
            c.get(),
            "SELECT (SELECT count(*) FROM " + i + " i WHERE NOT EXISTS (SELECT 1 FROM " + f +
                " g WHERE g.sdo_gid = i.sdo_gid)) + (SELECT count(DISTINCT g.sdo_gid) FROM " + f +
                " g WHERE g.sdo_etype <> 0 AND NOT EXISTS (SELECT 1 FROM " + i +
                " i WHERE i.sdo_gid = g.sdo_gid)) + (SELECT count(DISTINCT g.sdo_gid) FROM " + f +
                " g WHERE NOT EXISTS (SELECT 1 FROM zyltest.cl_parcels p WHERE p.shape = "
                "g.sdo_gid)) + (SELECT count(*) FROM zyltest.cl_parcels p WHERE p.shape IS NOT "
                "NULL AND NOT EXISTS (SELECT 1 FROM " + f + " g WHERE g.sdo_gid = p.shape))")
                             .c_str());
    const std::string n = zyltest::exec(
        c.get(), "SELECT (SELECT count(*) FROM " + i + " i WHERE NOT EXISTS (SELECT 1 FROM " + f +
                     " f WHERE f.fid = i.sp_fid)) + (SELECT count(*) FROM " + f +
                     " f WHERE f.numofpts > 0 AND NOT EXISTS (SELECT 1 FROM " + i +
                     " i WHERE i.sp_fid = f.fid)) + (SELECT count(*) FROM zyltest.cl_parcels p "
                     "WHERE p.shape IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + f +
                     " f WHERE f.fid = p.shape))");
    return std::atoi(n.c_str());
}

// The column of the parcels table that holds its rows' ids: the spatial column (each row's
// feature id), or on a layer of geometry objects the registered row-id column (the system's
// own column on the suite's key-less table).
std::string row_id_column()
{
    if (!is_geometry_object(layer_storage()))
        return "shape";
    return cltest::query_text("SELECT lower(rowid_column) FROM " +
                              admin_table(kSchema, "table_registry") +
                              " WHERE upper(table_name) = 'CL_PARCELS'");
}

// The row id the system gave the row of business id `id`.
int32_t fid_of(int32_t id)
{
    return std::atoi(seen("p." + row_id_column(), "p.id = " + std::to_string(id)).c_str());
}

// The envelope of the row's shape as the layer keeps it, in coordinate units: the feature
// table's envelope, the extent of the normalized geometry rows, or the box of the object.
std::string envelope_of(int32_t id)
{
    zyltest::PgConn c = zyltest::direct();
    if (is_geometry_object(layer_storage()))
        return zyltest::exec(c.get(), std::string("SELECT (b[1])[0] || ' ' || (b[1])[1] || ' ' || "
                                                  "(b[0])[0] || ' ' || (b[0])[1] FROM (SELECT ") +
                                          kSchema +
                                          ".sdo_box(p.shape) b FROM zyltest.cl_parcels "
                                          "p WHERE p.id = " +
                                          std::to_string(id) + ") x");
    if (layer_storage() == Storage::normalized)
        return zyltest::exec(c.get(), "SELECT e.minx || ' ' || e.miny || ' ' || e.maxx || ' ' || "
                                      "e.maxy FROM zyltest.cl_parcels p JOIN " +
                                          normalized_envelopes(feature_table()) +
                                          " e ON e.gid = p.shape WHERE p.id = " +
                                          std::to_string(id));
    return zyltest::exec(c.get(), "SELECT f.eminx || ' ' || f.eminy || ' ' || f.emaxx || ' ' || "
                                 "f.emaxy FROM zyltest.cl_parcels p JOIN " + feature_table() + " f ON "
                                 "f.fid = p.shape WHERE p.id = " + std::to_string(id));
}

// The extent of the shape of row `fid`, read back through a fetch by row id.
std::string extent_fetched(VX_STREAM s, int32_t fid)
{
    const char* columns[] = {"SHAPE"};
    if (VX_stream_fetch_row(s, "CL_PARCELS", fid, 1, columns) != 0)
        return std::string("fetch: ") + s->error.err_msg1;
    VX_SHAPE shape = nullptr;
    VX_ENVELOPE e{};
    EXPECT_EQ(VX_shape_create(s->coordrefs[0], &shape), 0);
    EXPECT_EQ(VX_stream_get_shape(s, 1, shape), 0);
    EXPECT_EQ(VX_shape_get_extent(shape, 0, &e), 0);
    VX_shape_free(shape);
    char text[80];
    std::snprintf(text, sizeof text, "%g %g %g %g", e.minx, e.miny, e.maxx, e.maxy);
    return text;
}

TEST_P(WriteE2e, RowsInsertedUpdatedAndDeletedImmediatelyAndBuffered)
{
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "immediate");
        remove_written_rows();
        VX_STREAM s = insert_stream(buffered);
        // Rows 1 to 3 through values set once, 4 and 5 through bound variables.
        for (int32_t k = 0; k < 3; ++k)
            ASSERT_EQ(insert_row(s, kFirstId + k, 800 + 10 * k, 800), 0) << s->error.err_msg1;
        int32_t id = 0;
        char name[21] = "";
        int16_t id_ind = 2, name_ind = 2, shape_ind = 2;
        VX_SHAPE bound = square(s, 800, 850, 5);
        ASSERT_EQ(VX_stream_bind_input_column(s, 1, &id, &id_ind), 0);
        ASSERT_EQ(VX_stream_bind_input_column(s, 2, name, &name_ind), 0);
        ASSERT_EQ(VX_stream_bind_input_column(s, 3, bound, &shape_ind), 0);
        for (int32_t k = 3; k < 5; ++k) {
            id = kFirstId + k;
            std::snprintf(name, sizeof name, "w%d", id);
            name_ind = k == 4 ? 1 : 2; // the last name NULL
            ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        }
        EXPECT_EQ(ids_seen(), buffered ? "" : "100000,100001,100002,100003,100004")
            << "buffered rows wait in the client";
        ASSERT_EQ(VX_stream_flush_buffered_writes(s), buffered ? 0 : VX_INVALID_STREAM_OPERATION);
        EXPECT_EQ(ids_seen(), "100000,100001,100002,100003,100004");
        EXPECT_EQ(seen("count(*)", "p.name IS NULL"), "1");
        EXPECT_EQ(seen("p.name", "p.id = 100002"), "w100002");
        VX_shape_free(bound);
        ASSERT_EQ(VX_stream_close(s, 1), 0);

        // An update by where clause, then one by row id that moves a square.
        const char* name_column[] = {"NAME"};
        ASSERT_EQ(VX_stream_update_table(s, kTable, 1, name_column, "ID = 100001"), 0)
            << s->error.err_msg1;
        ASSERT_EQ(VX_stream_set_string(s, 1, "renamed"), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        EXPECT_EQ(seen("p.name", "p.id = 100001"), "renamed");
        ASSERT_EQ(VX_stream_close(s, 1), 0);
        int32_t fid = fid_of(kFirstId + 2);
        const char* shape_column[] = {"SHAPE"};
        ASSERT_EQ(VX_stream_update_row(s, kTable, &fid, 1, shape_column), 0) << s->error.err_msg1;
        ASSERT_EQ(VX_stream_set_write_mode(s, buffered ? 1 : 0), 0);
        VX_SHAPE moved = square(s, 880, 880, 7, 1);
        ASSERT_EQ(VX_stream_set_shape(s, 1, moved), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1 << " / " << s->error.err_msg2;
        ASSERT_EQ(VX_stream_flush_buffered_writes(s), buffered ? 0 : VX_INVALID_STREAM_OPERATION);
        VX_shape_free(moved);
        ASSERT_EQ(VX_stream_close(s, 1), 0);
        EXPECT_EQ(envelope_of(kFirstId + 2), "880 880 887 887");
        if (svre2e::this_library() == svre2e::Library::first) { /* fetches: the second's queries */
            EXPECT_EQ(extent_fetched(s, fid), "880 880 887 887");
            ASSERT_EQ(VX_stream_close(s, 1), 0);
        }

        // Deletes by row id, by a list of row ids and by a where clause.
        ASSERT_EQ(VX_stream_delete_row(s, kTable, fid_of(kFirstId)), 0) << s->error.err_msg1;
        const int32_t pair[] = {fid_of(kFirstId + 1), fid_of(kFirstId + 3)};
        ASSERT_EQ(VX_stream_delete_by_id_list(s, kTable, pair, 2), 0) << s->error.err_msg1;
        EXPECT_EQ(ids_seen(), "100002,100004");
        ASSERT_EQ(VX_stream_delete_from_table(s, kTable, "ID = 100004"), 0) << s->error.err_msg1;
        EXPECT_EQ(ids_seen(), "100002");
        EXPECT_EQ(inconsistencies(), 0);
        EXPECT_EQ(VX_stream_free(s), 0);
    }
}

// The ids from kFirstId on of the parcels whose shapes meet a box of side 3 at (x, y) by the
// method given, as a spatial query of the connection finds them ("," between them).
std::string ids_in_window(VX_CONNECTION c, double x, double y, int32_t method)
{
    VX_STREAM s = nullptr;
    EXPECT_EQ(VX_stream_create(c, &s), 0);
    const char* columns[] = {"ID", "SHAPE"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], kTable);
    EXPECT_EQ(VX_stream_query(s, 2, columns, construct), 0) << s->error.err_msg1;
    VX_sql_construct_free(construct);
    VX_SHAPE box = nullptr;
    EXPECT_EQ(VX_shape_create(s->coordrefs[1], &box), 0);
    const VX_POINT ring[5] = {{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}, {x, y}};
    EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, box), 0);
    VX_FILTER filter = shape_filter(box, method);
    EXPECT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &filter), 0) << s->error.err_msg1;
    std::set<int32_t> ids;
    if (VX_stream_execute(s) == 0) {
        int32_t rc = 0;
        while ((rc = VX_stream_fetch(s)) == 0) {
            int32_t id = 0;
            EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
            if (id >= kFirstId)
                ids.insert(id);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    } else {
        ADD_FAILURE() << "the query: " << s->error.err_msg1;
    }
    VX_shape_free(box);
    EXPECT_EQ(VX_stream_free(s), 0);
    std::string out;
    for (int32_t id : ids)
        out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

// A shape that an update moves is found by a window at its new place only, by an envelope
// filter and by one that tests the shapes (on a normalized layer: through its tiles, which
// the update rewrote), after an update by row id and one by a where clause; a deleted row's
// shape is found nowhere, and a neighbour that stayed is found where it was.
TEST_P(WriteE2e, AWindowFindsAMovedShapeAtItsNewPlaceOnlyAndADeletedOneNowhere)
{
    VX_STREAM s = insert_stream(false);
    ASSERT_EQ(insert_row(s, kFirstId, 800, 800), 0) << s->error.err_msg1;
    ASSERT_EQ(insert_row(s, kFirstId + 1, 850, 800), 0) << s->error.err_msg1;
    ASSERT_EQ(VX_stream_close(s, 1), 0);
    struct Place {
        double x, y;
    };
    // where the moving row's square is expected, and the windows at each place
    auto expect_at = [&](const Place& at, const std::vector<Place>& empty) {
        for (const int32_t method : {SM_ENVP, SM_AI}) {
            SCOPED_TRACE(method);
            EXPECT_EQ(ids_in_window(c_, at.x + 1, at.y + 1, method), "100000");
            for (const Place& p : empty)
                EXPECT_EQ(ids_in_window(c_, p.x + 1, p.y + 1, method), "")
                    << "nothing left at " << p.x << " " << p.y;
            EXPECT_EQ(ids_in_window(c_, 851, 801, method), "100001") << "the neighbour stays";
        }
    };
    const Place first{800, 800}, second{880, 880}, third{820, 860};
    ASSERT_NO_FATAL_FAILURE(expect_at(first, {second, third}));
    int32_t fid = fid_of(kFirstId);
    const char* shape_column[] = {"SHAPE"};
    ASSERT_EQ(VX_stream_update_row(s, kTable, &fid, 1, shape_column), 0) << s->error.err_msg1;
    VX_SHAPE moved = square(s, second.x, second.y, 5, 1);
    ASSERT_EQ(VX_stream_set_shape(s, 1, moved), 0);
    ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    VX_shape_free(moved);
    ASSERT_EQ(VX_stream_close(s, 1), 0);
    ASSERT_NO_FATAL_FAILURE(expect_at(second, {first, third}));
    ASSERT_EQ(VX_stream_update_table(s, kTable, 1, shape_column, "ID = 100000"), 0)
        << s->error.err_msg1;
    moved = square(s, third.x, third.y, 5, 1);
    ASSERT_EQ(VX_stream_set_shape(s, 1, moved), 0);
    ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    VX_shape_free(moved);
    ASSERT_EQ(VX_stream_close(s, 1), 0);
    ASSERT_NO_FATAL_FAILURE(expect_at(third, {first, second}));
    ASSERT_EQ(VX_stream_delete_row(s, kTable, fid_of(kFirstId)), 0) << s->error.err_msg1;
    for (const int32_t method : {SM_ENVP, SM_AI})
        for (const Place& p : {first, second, third})
            EXPECT_EQ(ids_in_window(c_, p.x + 1, p.y + 1, method), "") << method;
    EXPECT_EQ(inconsistencies(), 0);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// The rows of table (id, and what `of` makes of the shape; T{} for a NULL shape) as a layer
// query of its ID and SHAPE reads them, in id order; the stream closed afterwards.
template <class T>
std::vector<std::pair<int32_t, T>> rows_read(VX_STREAM s, const std::string& table,
                                             const std::function<T(VX_SHAPE)>& of)
{
    std::vector<std::pair<int32_t, T>> rows;
    const char* columns[] = {"ID", "SHAPE"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], table.c_str()); /* a short name of the test's */
    const int32_t rc = VX_stream_query(s, 2, columns, construct);
    VX_sql_construct_free(construct);
    EXPECT_EQ(rc, 0) << s->error.err_msg1;
    if (rc != 0 || VX_stream_execute(s) != 0)
        return rows;
    VX_SHAPE got = nullptr;
    EXPECT_EQ(VX_shape_create(s->coordrefs[1], &got), 0);
    int32_t fetched = 0;
    while ((fetched = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        const int32_t shape_rc = VX_stream_get_shape(s, 2, got);
        EXPECT_TRUE(shape_rc == 0 || shape_rc == VX_NULL_VALUE) << shape_rc;
        rows.emplace_back(id, shape_rc == VX_NULL_VALUE ? T{} : of(got));
    }
    EXPECT_EQ(fetched, VX_STREAM_FINISHED) << s->error.err_msg1;
    VX_shape_free(got);
    EXPECT_EQ(VX_stream_close(s, 1), 0);
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return rows;
}

// The row id of the row of business id kFirstId in the business table: on a layer of
// geometry objects its key (the registered row-id column of a table with a key), else its
// feature id.
int32_t first_row_id(Storage storage, const std::string& business)
{
    return is_geometry_object(storage)
               ? kFirstId
               : cltest::query_int("SELECT shape FROM " + business +
                                   " WHERE id = " + std::to_string(kFirstId));
}

// A shape of each kind a layer of points, areas and multipart shapes holds, as well-known text
// in coordinate units ("" a NULL shape), with the type a geometry object of it has.
struct ShapeRow {
    const char* text;
    int gtype;
    const char* elem_info; /* of a geometry object, as PostgreSQL writes the array */
};
constexpr ShapeRow kShapeRows[] = {
    {"POLYGON ((800 800, 800 810, 810 810, 810 800, 800 800), (802 802, 804 802, 804 804, "
     "802 804, 802 802))",
     2007, "{1,1003,1,11,2003,1}"}, /* an object of several rings is a multipolygon */
    {"MULTIPOLYGON (((820 800, 820 805, 825 805, 820 800)), ((830 800, 830 805.5, 835.25 805.5, "
     "835.25 800, 830 800)))",
     2007, "{1,1003,1,9,1003,1}"},
    {"POINT (840.125 800.5)", 2001, "{1,1,1}"},
    {"MULTIPOINT ((850 800), (851.001 801.999), (852 803))", 2005, "{1,1,3}"},
    {"", 0, ""},
    {"POLYGON ((860.5 800, 860.5 820.25, 870 820.25, 860.5 800))", 2003, "{1,1003,1}"},
};

// Shapes of every kind the layer holds and NULL shapes, written one by one and buffered by a
// client, come back from a layer query as they were written, and a session of its own sees
// them in the business table's column as the layer's storage keeps them; an update by where
// clause and one by row id give a shape a new value, and each takes one away again.
TEST_P(WriteE2e, ShapesOfEveryKindAndNullShapesReadBackAsWritten)
{
    const Storage storage = GetParam().storage;
    const std::string table = "cl_kinds_" + road();
    const std::string business = "zyltest." + table;
    const char* keyword = add_storage_keyword(storage);
    run_sql("DROP TABLE IF EXISTS " + business + " CASCADE; CREATE TABLE " + business +
            " (id integer PRIMARY KEY, name varchar(20))");
    ASSERT_EQ(cltest::create_layer(c_, table, "shape",
                                   VX_EFLAG_POINT | VX_EFLAG_AREA | VX_EFLAG_MULTI_PART, 100,
                                   kUnits, keyword, asked_storage_bit(storage)),
              0);
    auto text_of = [](VX_SHAPE shape) {
        int32_t size = 0;
        if (VX_shape_get_text_size(shape, &size) != 0)
            return std::string("no text");
        std::string text(static_cast<size_t>(size), '\0');
        EXPECT_EQ(VX_shape_as_text(shape, size, text.data()), 0);
        text.resize(std::strlen(text.c_str()));
        return text;
    };
    // The rows of the layer (id, shape text, "" for NULL) as a layer query reads them.
    auto read_back = [&](VX_STREAM s) { return rows_read<std::string>(s, table, text_of); };
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "immediate");
        run_sql("DELETE FROM " + business);
        VX_STREAM s = id_shape_stream(table, buffered);
        ASSERT_NE(s, nullptr);
        std::vector<std::pair<int32_t, std::string>> written;
        for (int32_t k = 0; k < static_cast<int32_t>(std::size(kShapeRows)); ++k) {
            int32_t id = kFirstId + k;
            ASSERT_EQ(VX_stream_set_integer(s, 1, &id), 0);
            std::string text;
            if (kShapeRows[k].text[0] == '\0') {
                ASSERT_EQ(VX_stream_set_shape(s, 2, nullptr), 0) << "a NULL shape";
            } else {
                VX_SHAPE shape = nullptr;
                ASSERT_EQ(VX_shape_create(s->coordrefs[1], &shape), 0);
                ASSERT_EQ(VX_shape_generate_from_text(kShapeRows[k].text, shape), 0)
                    << kShapeRows[k].text;
                text = text_of(shape);
                ASSERT_EQ(VX_stream_set_shape(s, 2, shape), 0) << s->error.err_msg1;
                VX_shape_free(shape);
            }
            ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
            written.emplace_back(id, text);
        }
        if (buffered) {
            ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0) << s->error.err_msg1;
        }
        ASSERT_EQ(VX_stream_close(s, 1), 0);
        EXPECT_EQ(read_back(s), written);
        if (is_geometry_object(storage)) {
            // what plain SQL sees of the objects: their type, elements and ordinate count
            for (int32_t k = 0; k < static_cast<int32_t>(std::size(kShapeRows)); ++k) {
                const ShapeRow& r = kShapeRows[k];
                const std::string where = " WHERE id = " + std::to_string(kFirstId + k);
                EXPECT_EQ(cltest::query_text("SELECT coalesce((shape).sdo_gtype::text, 'NULL') "
                                             "|| ' ' || coalesce((shape).sdo_elem_info::text, "
                                             "'') FROM " +
                                             business + where),
                          (r.gtype == 0 ? std::string("NULL") : std::to_string(r.gtype)) + " " +
                              r.elem_info)
                    << r.text;
            }
            // the points' ordinates as written, in coordinate units
            EXPECT_EQ(cltest::query_text("SELECT string_agg((shape).sdo_ordinates::text, ' ' "
                                         "ORDER BY id) FROM " +
                                         business + " WHERE id IN (" +
                                         std::to_string(kFirstId + 2) + ", " +
                                         std::to_string(kFirstId + 3) + ")"),
                      "{840.125,800.5} {850,800,851.001,801.999,852,803}");
        }
        // a shape given by a where clause to the NULL row, one taken from a row by its row id
        const char* shape_column[] = {"SHAPE"};
        ASSERT_EQ(VX_stream_update_table(s, table.c_str(), 1, shape_column, "ID = 100004"), 0)
            << s->error.err_msg1;
        VX_SHAPE square = nullptr;
        ASSERT_EQ(VX_shape_create(s->coordrefs[0], &square), 0);
        ASSERT_EQ(VX_shape_generate_from_text(
                      "POLYGON ((880 880, 880 887, 887 887, 887 880, 880 880))", square),
                  0);
        ASSERT_EQ(VX_stream_set_shape(s, 1, square), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        written[4].second = text_of(square);
        VX_shape_free(square);
        ASSERT_EQ(VX_stream_close(s, 1), 0);
        int32_t row_id = first_row_id(storage, business);
        ASSERT_EQ(VX_stream_update_row(s, table.c_str(), &row_id, 1, shape_column), 0)
            << s->error.err_msg1;
        ASSERT_EQ(VX_stream_set_write_mode(s, buffered ? 1 : 0), 0);
        ASSERT_EQ(VX_stream_set_shape(s, 1, nullptr), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        if (buffered) {
            ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0) << s->error.err_msg1;
        }
        ASSERT_EQ(VX_stream_close(s, 1), 0);
        written[0].second.clear();
        // and one taken by a where clause
        ASSERT_EQ(VX_stream_update_table(s, table.c_str(), 1, shape_column, "ID = 100005"), 0)
            << s->error.err_msg1;
        ASSERT_EQ(VX_stream_set_shape(s, 1, nullptr), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        ASSERT_EQ(VX_stream_close(s, 1), 0);
        written[5].second.clear();
        EXPECT_EQ(read_back(s), written);
        EXPECT_EQ(cltest::query_int("SELECT count(*) FROM " + business + " WHERE shape IS NULL"),
                  2);
        EXPECT_EQ(VX_stream_free(s), 0);
    }
    EXPECT_EQ(VX_layer_delete(c_, table.c_str(), "shape"), 0);
    run_sql("DROP TABLE IF EXISTS " + business + " CASCADE");
}

// The layer statistics of the suite's storage kind are those of the same rows on a layer of
// the library's binary kind: counts by entity, fid range (the rows' ids), bounds, point counts,
// areas and lengths, of the whole layer and of the rows a where clause chooses, and of an empty
// layer; a NULL shape is no feature. A layer of geometry objects knows its rows by their row ids,
// which are its fids.
TEST_P(WriteE2e, LayerStatisticsAreThoseOfTheSameRowsOnTheBinaryKind)
{
    const Storage storage = GetParam().storage;
    if (storage == Storage::normalized)
        GTEST_SKIP() << "the library computes no statistics of a normalized layer (-210)";
    struct Side {
        std::string table;
        Storage storage;
    };
    const std::vector<Side> sides = {{"cl_stats_" + road(), storage},
                                     {"cl_stats_binary_" + road(), Storage::binary}};
    for (const Side& side : sides) {
        run_sql("DROP TABLE IF EXISTS zyltest." + side.table +
                " CASCADE; CREATE TABLE zyltest." + side.table +
                " (id integer PRIMARY KEY, name varchar(20))");
        ASSERT_EQ(cltest::create_layer(c_, side.table, "shape",
                                       VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA |
                                           VX_EFLAG_MULTI_PART,
                                       100, kUnits, add_storage_keyword(side.storage),
                                       asked_storage_bit(side.storage)),
                  0);
    }
    // the statistics of a side, of all its rows or of those with ids from `from` on
    auto stats_of = [&](const Side& side, int32_t from) {
        VX_LAYER_STATS st{};
        if (from == 0) {
            EXPECT_EQ(VX_layer_get_statistics(c_, side.table.c_str(), "shape", &st), 0);
            return st;
        }
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c_, &s), 0);
        const std::string where = "id >= " + std::to_string(from);
        char* columns[] = {const_cast<char*>("SHAPE")};
        char* tables[] = {const_cast<char*>(side.table.c_str())};
        VX_SQL_CONSTRUCT construct{};
        construct.num_tables = 1;
        construct.tables = tables;
        construct.where = const_cast<char*>(where.c_str());
        VX_QUERYINFO query{};
        std::memcpy(query.tag, "QuE", 4);
        query.num_columns = 1;
        query.columns = columns;
        query.construct = &construct;
        query.by_clause = const_cast<char*>("");
        EXPECT_EQ(VX_stream_calculate_layer_statistics(s, &query, &st), 0) << s->error.err_msg1;
        EXPECT_EQ(VX_stream_free(s), 0);
        return st;
    };
    const bool same_fids = !is_geometry_object(storage);
    auto expect_same = [&](const VX_LAYER_STATS& got, const VX_LAYER_STATS& want) {
        const int32_t* gi[] = {&got.NILs,   &got.POINTs,  &got.MultiPOINTs, &got.LINEs,
                               &got.MultiLINEs, &got.SIMPLE_LINEs, &got.MultiSIMPLE_LINEs,
                               &got.AREAs,  &got.MultiAREAs, &got.TotalFeatures, &got.minFid,
                               &got.maxFid, &got.minPoints, &got.maxPoints};
        const int32_t* wi[] = {&want.NILs,   &want.POINTs,  &want.MultiPOINTs, &want.LINEs,
                               &want.MultiLINEs, &want.SIMPLE_LINEs, &want.MultiSIMPLE_LINEs,
                               &want.AREAs,  &want.MultiAREAs, &want.TotalFeatures, &want.minFid,
                               &want.maxFid, &want.minPoints, &want.maxPoints};
        for (size_t k = 0; k < std::size(gi); ++k)
            if (same_fids || (gi[k] != &got.minFid && gi[k] != &got.maxFid)) {
                EXPECT_EQ(*gi[k], *wi[k]) << "figure " << k;
            }
        const double gd[] = {got.bounds.minx,   got.bounds.miny,    got.bounds.maxx,
                             got.bounds.maxy,   got.minArea,        got.maxArea,
                             got.minLength,     got.maxLength,      got.averagePoints,
                             got.averageArea,   got.averageLength};
        const double wd[] = {want.bounds.minx,  want.bounds.miny,   want.bounds.maxx,
                             want.bounds.maxy,  want.minArea,       want.maxArea,
                             want.minLength,    want.maxLength,     want.averagePoints,
                             want.averageArea,  want.averageLength};
        for (size_t k = 0; k < std::size(gd); ++k)
            EXPECT_NEAR(gd[k], wd[k], 1e-6) << "figure " << k;
    };
    expect_same(stats_of(sides[0], 0), stats_of(sides[1], 0)); // empty
    const char* kLines[] = {"LINESTRING (700 700, 710 705, 715 720)",
                            "MULTILINESTRING ((720 700, 725 701), (730 700, 730 740))"};
    for (const Side& side : sides) {
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(c_, &s), 0);
        const char* columns[] = {"ID", "SHAPE"};
        ASSERT_EQ(VX_stream_insert_table(s, side.table.c_str(), 2, columns), 0)
            << s->error.err_msg1;
        int32_t k = 0;
        auto write = [&](const char* text) {
            int32_t id = kFirstId + k++;
            ASSERT_EQ(VX_stream_set_integer(s, 1, &id), 0);
            if (text[0] == '\0') {
                ASSERT_EQ(VX_stream_set_shape(s, 2, nullptr), 0);
            } else {
                VX_SHAPE shape = nullptr;
                ASSERT_EQ(VX_shape_create(s->coordrefs[1], &shape), 0);
                ASSERT_EQ(VX_shape_generate_from_text(text, shape), 0) << text;
                ASSERT_EQ(VX_stream_set_shape(s, 2, shape), 0) << s->error.err_msg1;
                VX_shape_free(shape);
            }
            ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        };
        for (const ShapeRow& r : kShapeRows)
            ASSERT_NO_FATAL_FAILURE(write(r.text));
        for (const char* line : kLines)
            ASSERT_NO_FATAL_FAILURE(write(line));
        EXPECT_EQ(cltest::query_text("SELECT count(*) || ' ' || count(shape) FROM zyltest." + side.table), "8 7");
        EXPECT_EQ(VX_stream_free(s), 0);
    }
    const VX_LAYER_STATS all = stats_of(sides[1], 0);
    EXPECT_EQ(all.TotalFeatures, 7) << "the NULL shape is no feature";
    expect_same(stats_of(sides[0], 0), all);
    if (!same_fids) {
        const VX_LAYER_STATS objects = stats_of(sides[0], 0);
        EXPECT_EQ(objects.minFid, kFirstId) << "a row's fid is its row id";
        EXPECT_EQ(objects.maxFid, kFirstId + 7);
    }
    expect_same(stats_of(sides[0], kFirstId + 3), stats_of(sides[1], kFirstId + 3));
    for (const Side& side : sides) {
        EXPECT_EQ(VX_layer_delete(c_, side.table.c_str(), "shape"), 0);
        run_sql("DROP TABLE IF EXISTS zyltest." + side.table + " CASCADE");
    }
}

// The annotation and CAD bytes of a row's shape: what a client attaches and reads back.
struct Marks {
    std::string text; /* "" no annotation */
    int32_t level = 0;
    double height = 0;
    std::string cad; /* "" no CAD bytes */
    bool operator==(const Marks&) const = default;
};

void PrintTo(const Marks& m, std::ostream* os)
{
    *os << "{text '" << m.text << "' level " << m.level << " height " << m.height << " cad '"
        << m.cad << "'}";
}

// The shape's annotation and CAD bytes.
Marks marks_of(VX_SHAPE shape)
{
    Marks m;
    if (VX_shape_has_anno(shape) == 1) {
        VX_ANNO anno = nullptr;
        EXPECT_EQ(VX_anno_create(&anno), 0);
        EXPECT_EQ(VX_shape_get_anno(shape, anno), 0);
        char text[VX_ANNO_TEXT_SIZE] = "";
        double gap = 0;
        EXPECT_EQ(VX_anno_get_text(anno, text), 0);
        EXPECT_EQ(VX_anno_get_level(anno, &m.level), 0);
        EXPECT_EQ(VX_anno_get_text_size(anno, &m.height, &gap), 0);
        m.text = text;
        VX_anno_free(anno);
    }
    if (VX_shape_has_cad(shape) == 1) {
        VX_CAD cad = nullptr;
        EXPECT_EQ(VX_cad_create(&cad), 0);
        EXPECT_EQ(VX_shape_get_cad(shape, cad), 0);
        m.cad.assign(reinterpret_cast<const char*>(cad->data), static_cast<size_t>(cad->length));
        VX_cad_free(cad);
    }
    return m;
}

// Attaches the marks to the shape (an empty text: no annotation; empty bytes: no CAD).
void attach(VX_SHAPE shape, const Marks& m)
{
    if (!m.text.empty()) {
        VX_ANNO anno = nullptr;
        ASSERT_EQ(VX_anno_create(&anno), 0);
        ASSERT_EQ(VX_anno_set_text(anno, m.text.c_str()), 0);
        ASSERT_EQ(VX_anno_set_level(anno, m.level), 0);
        ASSERT_EQ(VX_anno_set_text_size(anno, m.height, 1.0), 0);
        ASSERT_EQ(VX_shape_set_anno(shape, anno), 0);
        VX_anno_free(anno);
    }
    if (!m.cad.empty()) {
        VX_CAD cad = nullptr;
        ASSERT_EQ(VX_cad_create(&cad), 0);
        cad->data = static_cast<unsigned char*>(std::malloc(m.cad.size()));
        ASSERT_NE(cad->data, nullptr);
        std::memcpy(cad->data, m.cad.data(), m.cad.size());
        cad->size = cad->length = static_cast<int32_t>(m.cad.size());
        ASSERT_EQ(VX_shape_set_cad(shape, cad), 0);
        VX_cad_free(cad);
    }
}

// A layer with annotation and CAD data keeps each shape's annotation (text, level, size) and
// CAD bytes through inserts one by one and buffered, an update by where clause and one by row
// id, and gives them back with the shapes of a layer query; on a layer of geometry objects
// they are the business table's own columns beside the object, which plain SQL sees.
TEST_P(WriteE2e, AnnotationAndCadBytesReadBackWithTheirShapes)
{
    const Storage storage = GetParam().storage;
    if (storage == Storage::normalized)
        GTEST_SKIP() << "a normalized layer's geometry rows hold ordinates only: no annotation "
                        "or CAD bytes";
    const std::string table = "cl_anno_" + road();
    const std::string business = "zyltest." + table;
    run_sql("DROP TABLE IF EXISTS " + business + " CASCADE; CREATE TABLE " + business +
            " (id integer PRIMARY KEY, name varchar(20))");
    {
        VX_COORDREF cr = nullptr;
        VX_LAYERINFO layer = nullptr;
        ASSERT_EQ(VX_coordref_create(&cr), 0);
        ASSERT_EQ(VX_coordref_set_xy(cr, 0, 0, kUnits), 0);
        ASSERT_EQ(VX_layerinfo_create(cr, &layer), 0);
        VX_coordref_free(cr);
        ASSERT_EQ(VX_layerinfo_set_spatial_column(layer, table.c_str(), "shape"), 0);
        ASSERT_EQ(VX_layerinfo_set_shape_types(layer, VX_EFLAG_POINT | VX_EFLAG_AREA), 0);
        ASSERT_EQ(VX_layerinfo_set_grid_sizes(layer, 100, 0, 0), 0);
        ASSERT_EQ(VX_layerinfo_set_anno(layer, 1), 0);
        ASSERT_EQ(VX_layerinfo_set_cad(layer, 1), 0);
        const char* keyword = add_storage_keyword(storage);
        if (keyword[0] != '\0') {
            ASSERT_EQ(VX_layerinfo_set_creation_keyword(layer, keyword), 0);
        }
        if (asked_storage_bit(storage) != 0) {
            ASSERT_EQ(VX_layerinfo_set_storage_type(layer, asked_storage_bit(storage)), 0);
        }
        ASSERT_EQ(VX_layer_create(c_, layer, 0, 0), 0);
        VX_layerinfo_free(layer);
    }
    const std::vector<Marks> kMarks = {
        {"harbour", 3, 2.5, std::string("\x01\x02\x00\x7f", 4)},
        {"mill", 0, 1, ""},
        {"", 0, 0, "cad alone"},
        {"", 0, 0, ""},
    };
    // The rows as a layer query gives them: id, shape marks (none for a NULL shape).
    auto read_back = [&](VX_STREAM s) { return rows_read<Marks>(s, table, marks_of); };
    // A square at x with the marks given.
    auto square_with = [&](VX_STREAM s, int16_t column, double x, const Marks& m) {
        VX_SHAPE shape = square(s, x, 800, 5, column);
        attach(shape, m);
        return shape;
    };
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "immediate");
        run_sql("DELETE FROM " + business);
        VX_STREAM s = id_shape_stream(table, buffered);
        ASSERT_NE(s, nullptr);
        std::vector<std::pair<int32_t, Marks>> written;
        for (int32_t k = 0; k <= static_cast<int32_t>(kMarks.size()); ++k) {
            int32_t id = kFirstId + k;
            ASSERT_EQ(VX_stream_set_integer(s, 1, &id), 0);
            if (k == static_cast<int32_t>(kMarks.size())) {
                ASSERT_EQ(VX_stream_set_shape(s, 2, nullptr), 0) << "a NULL shape";
                written.emplace_back(id, Marks{});
            } else {
                VX_SHAPE shape = square_with(s, 2, 800 + 10 * k, kMarks[k]);
                ASSERT_EQ(VX_stream_set_shape(s, 2, shape), 0) << s->error.err_msg1;
                VX_shape_free(shape);
                written.emplace_back(id, kMarks[k]);
            }
            ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        }
        if (buffered) {
            ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0) << s->error.err_msg1;
        }
        ASSERT_EQ(VX_stream_close(s, 1), 0);
        EXPECT_EQ(read_back(s), written);
        if (is_geometry_object(storage)) {
            EXPECT_EQ(cltest::query_text("SELECT string_agg(coalesce(vx_anno_text, '-') || ':' || "
                                         "(vx_anno_cad_data IS NOT NULL)::text, ',' ORDER BY id) "
                                         "FROM " +
                                         business),
                      "harbour:true,mill:true,-:true,-:false,-:false")
                << "the text and the blocks in the table's own columns";
        }
        // new marks by a where clause and by row id
        const char* shape_column[] = {"SHAPE"};
        ASSERT_EQ(VX_stream_update_table(s, table.c_str(), 1, shape_column, "ID = 100003"), 0)
            << s->error.err_msg1;
        const Marks moved{"moved", 7, 4, "bytes"};
        VX_SHAPE shape = square_with(s, 1, 880, moved);
        ASSERT_EQ(VX_stream_set_shape(s, 1, shape), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        VX_shape_free(shape);
        ASSERT_EQ(VX_stream_close(s, 1), 0);
        written[3].second = moved;
        int32_t row_id = first_row_id(storage, business);
        ASSERT_EQ(VX_stream_update_row(s, table.c_str(), &row_id, 1, shape_column), 0)
            << s->error.err_msg1;
        const Marks renamed{"renamed", 1, 3, ""};
        shape = square_with(s, 1, 860, renamed);
        ASSERT_EQ(VX_stream_set_shape(s, 1, shape), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        VX_shape_free(shape);
        ASSERT_EQ(VX_stream_close(s, 1), 0);
        written[0].second = renamed;
        EXPECT_EQ(read_back(s), written);
        EXPECT_EQ(VX_stream_free(s), 0);
    }
    EXPECT_EQ(VX_layer_delete(c_, table.c_str(), "shape"), 0);
    run_sql("DROP TABLE IF EXISTS " + business + " CASCADE");
}

// The second library also keeps shapes as large objects (its DBTUNE keyword's storage): the
// same writes, immediate and buffered, keep business, feature and index rows of such a layer
// in step, and a shape is stored as the suite's layer of the other binary kind stores it.
TEST_P(WriteE2e, ALargeObjectLayerTakesTheSameWrites)
{
    if (svre2e::this_library() != svre2e::Library::second)
        GTEST_SKIP() << "the first library keeps one binary storage";
    if (GetParam().storage == Storage::lob)
        GTEST_SKIP() << "the suite's own layer keeps its shapes as large objects";
    if (is_geometry_object(GetParam().storage) || GetParam().storage == Storage::normalized)
        GTEST_SKIP() << "the suite's own layer has no feature table to compare the stored bytes "
                        "with: the binary instantiation runs this case";
    const std::string table = "cl_lob_" + road();
    const std::string business = "zyltest." + table;
    add_lob_keyword();
    run_sql("DROP TABLE IF EXISTS " + business + " CASCADE; CREATE TABLE " + business +
            " (id integer, name varchar(20))");
    ASSERT_EQ(cltest::create_layer(c_, table, "shape", VX_EFLAG_AREA, 100, kUnits, kLobKeyword), 0);
    VX_LAYERINFO info = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &info), 0);
    ASSERT_EQ(VX_layer_get_info(c_, table.c_str(), "shape", info), 0);
    int32_t id = 0, storage = 0;
    VX_layerinfo_get_id(info, &id);
    VX_layerinfo_get_storage_type(info, &storage);
    VX_layerinfo_free(info);
    EXPECT_EQ(storage, VX_EFLAG_STORAGE_LOB);
    const std::string f = "zyltest.f" + std::to_string(id), i = "zyltest.s" + std::to_string(id);
    // the square of row 100020 below, in the suite's layer of the other binary kind
    VX_STREAM plain = insert_stream(false);
    ASSERT_EQ(insert_row(plain, kFirstId + 999, 800, 801), 0) << plain->error.err_msg1;
    EXPECT_EQ(VX_stream_free(plain), 0);

    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "immediate");
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(c_, &s), 0);
        const char* columns[] = {"ID", "NAME", "SHAPE"};
        ASSERT_EQ(VX_stream_insert_table(s, table.c_str(), 3, columns), 0) << s->error.err_msg1;
        ASSERT_EQ(VX_stream_set_write_mode(s, buffered ? 1 : 0), 0);
        for (int32_t k = 0; k < 300; ++k)
            ASSERT_EQ(insert_row(s, kFirstId + k, 800 + k % 20, 800 + k / 20), 0)
                << s->error.err_msg1;
        if (buffered) {
            ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0) << s->error.err_msg1;
        }
        ASSERT_EQ(VX_stream_close(s, 1), 0);
        // a new shape for some rows by where clause, then deletes by where clause
        const char* shape_column[] = {"SHAPE"};
        ASSERT_EQ(VX_stream_update_table(s, table.c_str(), 1, shape_column, "ID < 100010"), 0)
            << s->error.err_msg1;
        VX_SHAPE moved = square(s, 880, 880, 7, 1);
        ASSERT_EQ(VX_stream_set_shape(s, 1, moved), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        VX_shape_free(moved);
        ASSERT_EQ(VX_stream_close(s, 1), 0);
        ASSERT_EQ(VX_stream_delete_from_table(s, table.c_str(), "ID >= 100250"), 0)
            << s->error.err_msg1;
        EXPECT_EQ(VX_stream_free(s), 0);
        EXPECT_EQ(cltest::query_int("SELECT count(*) FROM " + business), 250);
        EXPECT_EQ(cltest::query_int("SELECT count(*) FROM " + f + " WHERE eminx = 880"), 10);
        // no feature without its row or index rows, no row without its feature
        EXPECT_EQ(cltest::query_int(
                      "SELECT (SELECT count(*) FROM " + f + " x WHERE NOT EXISTS (SELECT 1 FROM " +
                      business + " b WHERE b.shape = x.fid) OR NOT EXISTS (SELECT 1 FROM " + i +
                      " g WHERE g.sp_fid = x.fid)) + (SELECT count(*) FROM " + business +
                      " b WHERE NOT EXISTS (SELECT 1 FROM " + f + " x WHERE x.fid = b.shape))"),
                  0);
        // a square of the LONG RAW layer and of this one is stored as the same bytes
        EXPECT_EQ(cltest::query_text("SELECT encode(x.points, 'hex') FROM " + f + " x JOIN " +
                                     business + " b ON b.shape = x.fid WHERE b.id = 100020"),
                  cltest::query_text("SELECT encode(x.points, 'hex') FROM " + feature_table() +
                                     " x JOIN zyltest.cl_parcels b ON b.shape = x.fid WHERE "
                                     "b.id = 100999"));
        run_sql("TRUNCATE " + business);
        run_sql("DELETE FROM " + f + "; DELETE FROM " + i);
    }
    EXPECT_EQ(VX_layer_delete(c_, table.c_str(), "shape"), 0);
    run_sql("DROP TABLE IF EXISTS " + business + " CASCADE");
}

TEST_P(WriteE2e, CommitFlushesABufferedStreamAndRollbackDropsItsUnsentRows)
{
    ASSERT_EQ(VX_connection_start_transaction(c_), 0);
    VX_STREAM s = insert_stream(true);
    for (int32_t k = 0; k < 3; ++k)
        ASSERT_EQ(insert_row(s, kFirstId + k, 800 + 10 * k, 810), 0) << s->error.err_msg1;
    ASSERT_EQ(VX_connection_rollback_transaction(c_), 0);
    EXPECT_EQ(VX_stream_flush_buffered_writes(s), 0) << "nothing is left to send";
    EXPECT_EQ(ids_seen(), "");

    ASSERT_EQ(VX_connection_start_transaction(c_), 0);
    for (int32_t k = 3; k < 6; ++k)
        ASSERT_EQ(insert_row(s, kFirstId + k, 800 + 10 * k, 810), 0) << s->error.err_msg1;
    EXPECT_EQ(ids_seen(), "");
    ASSERT_EQ(VX_connection_commit_transaction(c_), 0);
    EXPECT_EQ(ids_seen(), "100003,100004,100005") << "the commit sent the buffered rows first";
    EXPECT_EQ(inconsistencies(), 0);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// A ring that crosses itself, which only the server's verification refuses.
VX_SHAPE crossing_ring(VX_COORDREF coordref)
{
    FEATURE_STRUCT* s = nullptr;
    EXPECT_EQ(QmShapeCreate(coordref, &s), 0);
    EXPECT_EQ(QmsShapeAllocate(s, 5, 0, 0), 0);
    const POINT ring[5] = {
        {800000, 800000}, {801000, 801000}, {801000, 800000}, {800000, 801000}, {800000, 800000}};
    std::memcpy(s->points, ring, sizeof ring);
    s->numofpts = 5;
    s->entity = QM_ENTITY_AREA | QM_ENTITY_UNVERIFIED;
    EXPECT_EQ(QmsNvelop(s), 0);
    return s;
}

TEST_P(WriteE2e, AnInvalidShapeInRowThreeOfABufferedInsertIsThePendingCodeOfTheFlush)
{
    VX_STREAM s = insert_stream(true);
    VX_SHAPE bad = crossing_ring(s->coordrefs[2]);
    for (int32_t k = 0; k < 5; ++k) {
        if (k != 2) {
            ASSERT_EQ(insert_row(s, kFirstId + k, 800 + 10 * k, 820), 0) << s->error.err_msg1;
            continue;
        }
        int32_t id = kFirstId + k;
        ASSERT_EQ(VX_stream_set_integer(s, 1, &id), 0);
        ASSERT_EQ(VX_stream_set_string(s, 2, "bad"), 0);
        ASSERT_EQ(VX_stream_set_shape(s, 3, bad), 0) << "the client does not verify shapes";
        ASSERT_EQ(VX_stream_execute(s), 0) << "a buffered row is not answered";
    }
    const int32_t rc = VX_stream_flush_buffered_writes(s);
    EXPECT_EQ(rc, VX_POLYGON_HAS_NO_AREA) << s->error.err_msg1;
    VX_ERROR e{};
    ASSERT_EQ(VX_stream_get_ext_error(s, &e), 0);
    EXPECT_EQ(e.zyl_error, rc);
    // The code stays pending: later rows of the stream are refused with it.
    ASSERT_EQ(insert_row(s, kFirstId + 5, 860, 820), 0) << "a buffered row is not answered";
    EXPECT_EQ(VX_stream_flush_buffered_writes(s), rc);
    // Rows 1 and 2 wait in the server's batch until the stream is closed.
    ASSERT_EQ(VX_stream_close(s, 1), 0);
    EXPECT_EQ(ids_seen(), "100000,100001") << "rows from the failing one on are dropped";
    // A new set-up of the stream writes again.
    const char* columns[] = {"ID", "NAME", "SHAPE"};
    ASSERT_EQ(VX_stream_insert_table(s, kTable, 3, columns), 0) << s->error.err_msg1;
    ASSERT_EQ(VX_stream_set_write_mode(s, 1), 0);
    ASSERT_EQ(insert_row(s, kFirstId + 6, 870, 820), 0) << s->error.err_msg1;
    EXPECT_EQ(VX_stream_flush_buffered_writes(s), 0) << s->error.err_msg1;
    EXPECT_EQ(ids_seen(), "100000,100001,100006");
    EXPECT_EQ(inconsistencies(), 0);
    VX_shape_free(bad);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// Definitions made in the database while the record lives (drop run before make and at the
// end, so that a run that stopped early leaves nothing in the way).
class DatabaseChange {
  public:
    DatabaseChange(const char* make, const char* drop) : drop_(drop)
    {
        run(drop_);
        run(make);
    }
    ~DatabaseChange() { run(drop_); }
    DatabaseChange(const DatabaseChange&) = delete;
    DatabaseChange& operator=(const DatabaseChange&) = delete;

  private:
    static void run(const char* sql)
    {
        zyltest::PgConn c = zyltest::direct();
        zyltest::exec(c.get(), sql);
    }
    const char* drop_;
};

// The database's check that refuses a row named "boom", while it lives.
struct BoomCheck : DatabaseChange {
    BoomCheck()
        : DatabaseChange("ALTER TABLE zyltest.cl_parcels ADD CONSTRAINT cl_no_boom CHECK "
                         "(name <> 'boom') NOT VALID",
                         "ALTER TABLE zyltest.cl_parcels DROP CONSTRAINT IF EXISTS cl_no_boom")
    {
    }
};

TEST_P(WriteE2e, ABatchTheDatabaseRefusesMidLoadIsTheLoadsCodeAndLeavesNothingOfIt)
{
    const BoomCheck check;
    /* 1,200 rows: several buffers, batches of 250 rows; row 400 fails the second batch */
    VX_STREAM s = insert_stream(true);
    int32_t first_failure = 0;
    for (int32_t k = 0; k < 1200 && first_failure == 0; ++k) {
        int32_t id = kFirstId + k;
        VX_SHAPE shape = square(s, 800 + (k % 90), 800 + k / 90, 0.5);
        int32_t rc = VX_stream_set_integer(s, 1, &id);
        if (rc == 0)
            rc = VX_stream_set_string(s, 2, k == 400 ? "boom" : "ok");
        if (rc == 0)
            rc = VX_stream_set_shape(s, 3, shape);
        if (rc == 0)
            rc = VX_stream_execute(s);
        VX_shape_free(shape);
        first_failure = rc;
    }
    const int32_t flushed = VX_stream_flush_buffered_writes(s);
    if (first_failure == 0)
        first_failure = flushed;
    EXPECT_EQ(first_failure, VX_DBMS_ERROR) << s->error.err_msg1;
    VX_ERROR e{};
    ASSERT_EQ(VX_stream_get_ext_error(s, &e), 0);
    EXPECT_NE((std::string(e.err_msg1) + e.err_msg2).find("cl_no_boom"), std::string::npos)
        << e.err_msg1 << " | " << e.err_msg2;
    EXPECT_EQ(ids_seen(), "") << "the failed transaction keeps none of the load";
    /* a new set-up writes again, and only its own rows */
    ASSERT_EQ(VX_stream_close(s, 1), 0);
    const char* columns[] = {"ID", "NAME", "SHAPE"};
    ASSERT_EQ(VX_stream_insert_table(s, kTable, 3, columns), 0) << s->error.err_msg1;
    ASSERT_EQ(VX_stream_set_write_mode(s, 1), 0);
    for (int32_t k = 2000; k < 2003; ++k)
        ASSERT_EQ(insert_row(s, kFirstId + k, 850, 850), 0) << s->error.err_msg1;
    EXPECT_EQ(VX_stream_flush_buffered_writes(s), 0) << s->error.err_msg1;
    EXPECT_EQ(ids_seen(), "102000,102001,102002");
    EXPECT_EQ(inconsistencies(), 0);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// Where a buffered load of kLoadRows rows first answers a failure: the 1-based execute that
// returned it (kLoadRows + 1: the flush; 0: none) and its code.
struct LoadOutcome {
    int32_t call = 0;
    int32_t code = 0;
    bool operator==(const LoadOutcome& o) const { return call == o.call && code == o.code; }
};

constexpr int32_t kLoadRows = 1200;

// A load of kLoadRows rows on connection c in batches of 250 over several buffers: the row
// `refused` carries a name the database's check refuses, the row `invalid` a self-crossing
// ring the server refuses (-1: none).
LoadOutcome load_with_failures(VX_CONNECTION c, int32_t refused, int32_t invalid)
{
    LoadOutcome out;
    VX_STREAM s = nullptr;
    EXPECT_EQ(VX_stream_create(c, &s), 0);
    const char* columns[] = {"ID", "NAME", "SHAPE"};
    EXPECT_EQ(VX_stream_insert_table(s, kTable, 3, columns), 0) << s->error.err_msg1;
    EXPECT_EQ(VX_stream_set_write_mode(s, 1), 0);
    for (int32_t k = 0; k < kLoadRows && out.code == 0; ++k) {
        int32_t id = kFirstId + k;
        VX_SHAPE shape = nullptr;
        if (k == invalid) {
            shape = crossing_ring(s->coordrefs[2]);
        } else {
            EXPECT_EQ(VX_shape_create(s->coordrefs[2], &shape), 0);
            const double x = 800 + (k % 90), y = 800 + k / 90;
            const VX_POINT ring[5] = {{x, y}, {x + 0.5, y}, {x + 0.5, y + 0.5}, {x, y + 0.5}, {x, y}};
            EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, shape), 0);
        }
        int32_t rc = VX_stream_set_integer(s, 1, &id);
        if (rc == 0)
            rc = VX_stream_set_string(s, 2, k == refused ? "boom" : "ok");
        if (rc == 0)
            rc = VX_stream_set_shape(s, 3, shape);
        if (rc == 0)
            rc = VX_stream_execute(s);
        VX_shape_free(shape);
        out = rc != 0 ? LoadOutcome{k + 1, rc} : out;
    }
    if (out.code == 0) {
        const int32_t rc = VX_stream_flush_buffered_writes(s);
        out = rc != 0 ? LoadOutcome{kLoadRows + 1, rc} : out;
    }
    EXPECT_EQ(VX_stream_free(s), 0);
    VX_connection_commit_transaction(c);
    return out;
}

// The same loads with each full batch waited for before the next rows are bound, by direct
// connect in this process (the lever insert_ahead off, or levers_off): the calls and codes a
// client met before batches went out while the next rows were read.
LoadOutcome load_waiting_for_each_batch(int port, int32_t refused, int32_t invalid,
                                        const char* levers_off = "insert_ahead")
{
    zyltest::set_levers_off(svre2e::home_dir(), levers_off);
    VX_CONNECTION direct = nullptr;
    connect_road("direct", port, &direct);
    const LoadOutcome out = direct != nullptr ? load_with_failures(direct, refused, invalid)
                                              : LoadOutcome{-1, -1};
    VX_connection_free(direct);
    zyltest::set_levers_off(svre2e::home_dir(), "");
    return out;
}

TEST_P(WriteE2e, AFailingBatchIsAnsweredOnTheSameCallWhileTheNextRowsAreRead)
{
    const BoomCheck check;
    /* kept: the rows the load leaves, -1 where only the comparison says it; the transaction
     * commits every 1,000 rows */
    struct Case {
        const char* what;
        int32_t refused, invalid, kept;
    } const cases[] = {
        {"no failure: every row once, with its feature and index rows", -1, -1, kLoadRows},
        {"the last row of the first batch", 249, -1, 0},
        {"the first row of the second batch", 250, -1, 0},
        {"a row of the second batch", 375, -1, 0},
        {"a row of the third batch", 625, -1, 0},
        {"a row of the fourth batch", 875, -1, 0},
        {"a row of the last, partial batch after a commit: the flush answers", 1150, -1, 1000},
        {"a refused batch before an invalid shape in the batch after it", 100, 260, 0},
        {"an invalid shape before the refused batch's end", 300, 320, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_written_rows();
        const LoadOutcome before = load_waiting_for_each_batch(port_->port(), c.refused, c.invalid);
        const std::string rows_before = ids_seen();
        remove_written_rows();
        const LoadOutcome now = load_with_failures(c_, c.refused, c.invalid);
        EXPECT_EQ(now.call, before.call);
        EXPECT_EQ(now.code, before.code);
        EXPECT_EQ(ids_seen(), rows_before) << "the same rows are kept";
        EXPECT_EQ(now.code != 0, c.refused >= 0 || c.invalid >= 0);
        if (c.kept >= 0) {
            EXPECT_EQ(seen("count(*)"), std::to_string(c.kept));
        }
        EXPECT_EQ(inconsistencies(), 0);
    }
}

// While it lives, every statement that writes business rows waits 10 ms and is counted: a
// buffer's end then finds the client's next buffer already sent, and the count tells how
// many times rows went out.
struct SlowCountedWrites : DatabaseChange {
    SlowCountedWrites()
        : DatabaseChange(
              "CREATE SEQUENCE zyltest.cl_writes; CREATE FUNCTION zyltest.cl_slow_write() "
              "RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM "
              "nextval('zyltest.cl_writes'); PERFORM pg_sleep(0.01); RETURN NULL; END $$; "
              "CREATE TRIGGER cl_slow_write AFTER INSERT ON zyltest.cl_parcels FOR EACH "
              "STATEMENT EXECUTE FUNCTION zyltest.cl_slow_write()",
              "DROP TRIGGER IF EXISTS cl_slow_write ON zyltest.cl_parcels; DROP FUNCTION IF "
              "EXISTS zyltest.cl_slow_write(); DROP SEQUENCE IF EXISTS zyltest.cl_writes")
    {
    }
    // The statements counted since the last call.
    static int taken()
    {
        zyltest::PgConn c = zyltest::direct();
        const std::string n = zyltest::exec(
            c.get(), "SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM zyltest.cl_writes");
        zyltest::exec(c.get(), "SELECT setval('zyltest.cl_writes', 1, false)");
        return std::atoi(n.c_str());
    }
};

// A second connection of the test's road, while the record lives.
struct OtherConnection {
    VX_CONNECTION c = nullptr;
    OtherConnection(const std::string& road, int port) { connect_road(road, port, &c); }
    ~OtherConnection() { VX_connection_free(c); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;
};

// While every buffer's end finds the client's next buffer already sent (the autolock carried
// over, batches going out while the next rows are bound), every failure is answered on the
// same call with the same code, the same rows are kept and the same write statements run, as
// with those speed-ups off (by direct connect in this process).
TEST_P(WriteE2e, ALoadWhoseNextBufferAlwaysWaitsKeepsEveryAnswerRowAndStatement)
{
    const BoomCheck check;
    const SlowCountedWrites slow;
    struct Case {
        const char* what;
        int32_t refused, invalid;
    } const cases[] = {
        /* a buffer holds 574 of these rows: the rows from 500 to 573 and from 1000 to 1147
           wait at the ends of the two full buffers for the rest of their batches */
        {"no failure", -1, -1},
        {"the first row left waiting at a buffer's end", 500, -1},
        {"a row left waiting at a buffer's end", 560, -1},
        {"a row left waiting after a commit: the flush answers", 1100, -1},
        {"the last row of a batch that went out whole", 499, -1},
        {"an invalid shape in the next buffer after a refused row left waiting", 520, 600},
        {"an invalid shape in a later batch after a refused row left waiting", 520, 800},
        {"an invalid shape after rows left waiting", -1, 600},
    };
    const OtherConnection other_connection(road(), port_->port());
    VX_CONNECTION other = other_connection.c;
    ASSERT_NE(other, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_written_rows();
        SlowCountedWrites::taken();
        const LoadOutcome before =
            load_waiting_for_each_batch(port_->port(), c.refused, c.invalid,
                                        "insert_ahead,carried_autolock");
        const int writes_before = SlowCountedWrites::taken();
        const std::string rows_before = ids_seen();
        remove_written_rows();
        const LoadOutcome now = load_with_failures(c_, c.refused, c.invalid);
        const int writes_now = SlowCountedWrites::taken();
        EXPECT_EQ(now.call, before.call);
        EXPECT_EQ(now.code, before.code);
        EXPECT_EQ(ids_seen(), rows_before) << "the same rows are kept";
        EXPECT_EQ(inconsistencies(), 0);
        EXPECT_EQ(writes_now, writes_before) << "the batches are the same";
        const VX_ENVELOPE area{799, 799, 891, 891};
        EXPECT_EQ(VX_layer_lock_area(other, kTable, "SHAPE", VX_WRITE_LOCK, &area), 0)
            << "the load left no autolock";
        EXPECT_EQ(VX_layer_free_lock(other, kTable, "SHAPE"), 0);
        if (&c != &cases[0])
            continue;
        EXPECT_EQ(seen("count(DISTINCT p.id) || ' ' || count(*)"),
                  std::to_string(kLoadRows) + " " + std::to_string(kLoadRows))
            << "every row once";
    }
}

// The same load while another connection holds a lock on part of its area: the same call,
// code (-49) and rows kept as when each buffer takes its autolock anew.
TEST_P(WriteE2e, ALoadWhoseNextBufferAlwaysWaitsMeetsAnotherConnectionsLockAsBefore)
{
    if (GetParam().storage == Storage::normalized)
        GTEST_SKIP() << "a normalized layer's shapes are written row by row, outside the feature "
                        "batches that take the area autolock";
    const SlowCountedWrites slow;
    const VX_ENVELOPE cases[] = {{799, 808.2, 891, 809.8}, {799, 799, 891, 800.8},
                                 {799, 812.2, 891, 813.8}};
    const OtherConnection other_connection(road(), port_->port());
    VX_CONNECTION other = other_connection.c;
    ASSERT_NE(other, nullptr);
    auto load = [&](VX_CONNECTION c, const VX_ENVELOPE& locked, const char* levers_off) {
        EXPECT_EQ(VX_layer_lock_area(other, kTable, "SHAPE", VX_WRITE_LOCK, &locked), 0);
        const LoadOutcome out = levers_off != nullptr
                                    ? load_waiting_for_each_batch(port_->port(), -1, -1, levers_off)
                                    : load_with_failures(c, -1, -1);
        EXPECT_EQ(VX_layer_free_lock(other, kTable, "SHAPE"), 0);
        return out;
    };
    for (const VX_ENVELOPE& locked : cases) {
        SCOPED_TRACE(locked.miny);
        remove_written_rows();
        const LoadOutcome before = load(nullptr, locked, "carried_autolock");
        const std::string rows_before = ids_seen();
        remove_written_rows();
        const LoadOutcome now = load(c_, locked, nullptr);
        EXPECT_EQ(now.call, before.call);
        EXPECT_EQ(now.code, before.code);
        EXPECT_EQ(now.code, VX_LOCK_CONFLICT);
        EXPECT_EQ(ids_seen(), rows_before) << "the same rows are kept";
        EXPECT_EQ(inconsistencies(), 0);
    }
}

// Two loads of one connection, each over several buffers and blocks of feature ids: every row
// has a feature id of its own, and the ids run on without a gap from the first load into the
// second, which goes on with the block the first left (no other connection takes ids of this
// layer meanwhile).
TEST_P(WriteE2e, FeatureIdsRunOnWithoutAGapAcrossTheLoadsOfAConnection)
{
    EXPECT_EQ(load_with_failures(c_, -1, -1), LoadOutcome{});
    VX_STREAM s = insert_stream(true);
    for (int32_t k = 0; k < 600; ++k)
        ASSERT_EQ(insert_row(s, kFirstId + kLoadRows + k, 800 + (k % 90), 830 + k / 90, 0.5), 0)
            << s->error.err_msg1;
    EXPECT_EQ(VX_stream_flush_buffered_writes(s), 0) << s->error.err_msg1;
    EXPECT_EQ(VX_stream_free(s), 0);
    EXPECT_EQ(VX_connection_commit_transaction(c_), 0);
    const int rows = kLoadRows + 600;
    const std::string id = "p." + row_id_column();
    EXPECT_EQ(seen("count(DISTINCT " + id + ") || ' ' || (max(" + id + ") - min(" + id + ") + 1)"),
              std::to_string(rows) + " " + std::to_string(rows));
    EXPECT_EQ(inconsistencies(), 0);
}

// Rows of ids from *next on into buffered stream s until `buffers` full buffers have gone out,
// the last on the last row written: the server is then still at that buffer while the caller
// goes on. Squares of side 0.5 in rows of 90 from (800, y0).
int32_t fill_until_buffers_sent(VX_STREAM s, int32_t buffers, int32_t* next, double y0 = 800)
{
    int32_t before = SB_get_object_count(s->row_buffer);
    for (int32_t sent = 0, k = 0; sent < buffers; ++k) {
        int32_t id = (*next)++;
        VX_SHAPE shape = nullptr;
        EXPECT_EQ(VX_shape_create(s->coordrefs[2], &shape), 0);
        const double x = 800 + (k % 90), y = y0 + k / 90;
        const VX_POINT ring[5] = {{x, y}, {x + 0.5, y}, {x + 0.5, y + 0.5}, {x, y + 0.5}, {x, y}};
        EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, shape), 0);
        int32_t rc = VX_stream_set_integer(s, 1, &id);
        if (rc == 0)
            rc = VX_stream_set_string(s, 2, "ok");
        if (rc == 0)
            rc = VX_stream_set_shape(s, 3, shape);
        if (rc == 0)
            rc = VX_stream_execute(s);
        VX_shape_free(shape);
        if (rc != 0)
            return rc;
        const int32_t now = SB_get_object_count(s->row_buffer);
        sent += now <= before ? 1 : 0; /* the full buffer went out, this row began the next */
        before = now;
    }
    return 0;
}

// The area of the rows fill_until_buffers_sent writes, in coordinate units.
constexpr VX_ENVELOPE kFillArea{799, 799, 891, 891};

// A buffer's autolock may stay held while the client's next command already waits, for the
// stream's next buffer only: whatever else the client asks next, the lock is gone before it
// runs. Each case sends two buffers, then at once a command of another kind; another
// connection then locks the whole area of the rows.
TEST_P(WriteE2e, AnAutolockKeptForTheNextBufferIsGoneBeforeAnyOtherCommandRuns)
{
    struct Case {
        const char* what;
        int32_t (*next_command)(VX_CONNECTION c, VX_STREAM other_stream);
    } const cases[] = {
        {"a row of another stream of the connection into the same area, written at once",
         [](VX_CONNECTION, VX_STREAM b) { return insert_row(b, kFirstId + 5000, 801, 801, 1); }},
        {"a look at the layer's locks, which lists none",
         [](VX_CONNECTION c, VX_STREAM) {
             int32_t n = -1;
             VX_LAYER_LOCKS* locks = nullptr;
             const int32_t rc = VX_layer_get_locks(c, kTable, "SHAPE", &n, &locks);
             VX_layer_free_locks(locks);
             return rc != 0 ? rc : n;
         }},
    };
    VX_CONNECTION other = nullptr;
    connect_road(road(), port_->port(), &other);
    ASSERT_NE(other, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_written_rows();
        VX_STREAM a = insert_stream(true), b = insert_stream(false);
        int32_t next = kFirstId;
        ASSERT_EQ(fill_until_buffers_sent(a, 2, &next), 0) << a->error.err_msg1;
        EXPECT_EQ(c.next_command(c_, b), 0) << b->error.err_msg1;
        EXPECT_EQ(VX_layer_lock_area(other, kTable, "SHAPE", VX_WRITE_LOCK, &kFillArea), 0)
            << "no autolock of the load is held";
        EXPECT_EQ(VX_layer_free_lock(other, kTable, "SHAPE"), 0);
        EXPECT_EQ(VX_stream_flush_buffered_writes(a), 0) << a->error.err_msg1;
        EXPECT_EQ(VX_connection_commit_transaction(c_), 0);
        EXPECT_EQ(seen("count(*)", "p.id < " + std::to_string(kFirstId + 5000)),
                  std::to_string(next - kFirstId));
        EXPECT_EQ(inconsistencies(), 0);
        EXPECT_EQ(VX_stream_free(a), 0);
        EXPECT_EQ(VX_stream_free(b), 0);
    }
    VX_connection_free(other);
}

// Whether the shared state holds no autolock below coordinate y: the server has taken the
// buffers of rows from there on, and its autolock moved there with them or ended (the client
// sends its buffers ahead of the server's work). Lock rows keep system units.
bool no_autolock_below(VX_COORDREF coordref, double y)
{
    double falsex = 0, falsey = 0, xyunits = 0;
    if (VX_coordref_get_xy(coordref, &falsex, &falsey, &xyunits) != 0)
        return false;
    return cltest::query_int("SELECT count(*) FROM " + admin_table(kSchema, "layer_locks") +
                             " WHERE autolock = 'Y' AND miny < " +
                             std::to_string((y - falsey) * xyunits)) == 0;
}

// A load whose buffers follow each other at once keeps no autolock on an area it has left:
// a buffer low in the test area, then two high up; once the server is at the high part,
// another connection locks the low part.
TEST_P(WriteE2e, ALoadMovingOverTheLayerKeepsNoAutolockOnTheAreaItLeft)
{
    VX_CONNECTION other = nullptr;
    connect_road(road(), port_->port(), &other);
    ASSERT_NE(other, nullptr);
    remove_written_rows();
    VX_STREAM a = insert_stream(true);
    int32_t next = kFirstId;
    ASSERT_EQ(fill_until_buffers_sent(a, 1, &next, 800), 0) << a->error.err_msg1;
    const int32_t low_rows = next - kFirstId;
    ASSERT_LT(low_rows, 1800) << "the low part stays below y = 820";
    next = kFirstId + 2000; /* ids of the high part, from y = 850 */
    ASSERT_EQ(fill_until_buffers_sent(a, 2, &next, 850), 0) << a->error.err_msg1;
    EXPECT_TRUE(svrclient::wait_until([&] { return no_autolock_below(a->coordrefs[2], 849); }))
        << "the server took the high part's buffers, and the load's lock moved with them";
    const VX_ENVELOPE low{799, 799, 891, 821};
    EXPECT_EQ(VX_layer_lock_area(other, kTable, "SHAPE", VX_WRITE_LOCK, &low), 0)
        << "the load's lock moved with it";
    EXPECT_EQ(VX_layer_free_lock(other, kTable, "SHAPE"), 0);
    EXPECT_EQ(VX_stream_flush_buffered_writes(a), 0) << a->error.err_msg1;
    EXPECT_EQ(VX_connection_commit_transaction(c_), 0);
    EXPECT_EQ(seen("count(*)"), std::to_string(low_rows + next - (kFirstId + 2000)));
    EXPECT_EQ(inconsistencies(), 0);
    EXPECT_EQ(VX_stream_free(a), 0);
    VX_connection_free(other);
}

// Where a load of several buffers that follow each other at once first answers a failure,
// when another connection holds a lock on part of its area: the same call and code, and the
// same rows kept, as when each buffer takes its autolock anew (the lever carried_autolock off,
// by direct connect in this process). Each case names the rows (k, from 0) under the lock.
TEST_P(WriteE2e, AnAreaLockedByAnotherConnectionIsAnsweredAsWhenEachBufferLocksAnew)
{
    if (GetParam().storage == Storage::normalized)
        GTEST_SKIP() << "a normalized layer's shapes are written row by row, outside the feature "
                        "batches that take the area autolock";
    struct Case {
        const char* what;
        VX_ENVELOPE locked;
    } const cases[] = {
        {"the rows of a later buffer", VX_ENVELOPE{799, 808.2, 891, 809.8}},
        {"the first rows", VX_ENVELOPE{799, 799, 891, 800.8}},
        {"the last rows, after a commit", VX_ENVELOPE{799, 812.2, 891, 813.8}},
        {"none of the rows", VX_ENVELOPE{10, 10, 20, 20}},
    };
    VX_CONNECTION other = nullptr;
    connect_road(road(), port_->port(), &other);
    ASSERT_NE(other, nullptr);
    auto load = [&](VX_CONNECTION c, const VX_ENVELOPE& locked) {
        EXPECT_EQ(VX_layer_lock_area(other, kTable, "SHAPE", VX_WRITE_LOCK, &locked), 0);
        const LoadOutcome out = load_with_failures(c, -1, -1);
        EXPECT_EQ(VX_layer_free_lock(other, kTable, "SHAPE"), 0);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_written_rows();
        zyltest::set_levers_off(svre2e::home_dir(), "carried_autolock");
        VX_CONNECTION direct = nullptr;
        connect_road("direct", port_->port(), &direct);
        const LoadOutcome before = direct != nullptr ? load(direct, c.locked) : LoadOutcome{-1, -1};
        VX_connection_free(direct);
        zyltest::set_levers_off(svre2e::home_dir(), "");
        const std::string rows_before = ids_seen();
        remove_written_rows();
        const LoadOutcome now = load(c_, c.locked);
        EXPECT_EQ(now.call, before.call);
        EXPECT_EQ(now.code, before.code);
        EXPECT_EQ(now.code, &c == &cases[3] ? 0 : VX_LOCK_CONFLICT);
        EXPECT_EQ(ids_seen(), rows_before) << "the same rows are kept";
        EXPECT_EQ(inconsistencies(), 0);
    }
    VX_connection_free(other);
}

// The suite's roads on this library with a layer of the storage kind given: the library's
// own binary kind on both libraries, the others on the second only.
std::vector<WriteCase> write_cases(Storage storage)
{
    std::vector<WriteCase> cases;
    if (!library_keeps(storage))
        return cases;
    for (const std::string& road : cltest::roads_on(cltest::kBothLibraries, {"socket", "direct"}))
        cases.push_back(WriteCase{road, storage});
    return cases;
}

std::string write_case_name(const testing::TestParamInfo<WriteCase>& info)
{
    return info.param.road;
}

INSTANTIATE_TEST_SUITE_P(Roads, WriteE2e, testing::ValuesIn(write_cases(Storage::binary)),
                         write_case_name);
INSTANTIATE_TEST_SUITE_P(LargeObjects, WriteE2e, testing::ValuesIn(write_cases(Storage::lob)),
                         write_case_name);
INSTANTIATE_TEST_SUITE_P(GeometryObjects, WriteE2e,
                         testing::ValuesIn(write_cases(Storage::objects)), write_case_name);
INSTANTIATE_TEST_SUITE_P(SqlGeometryObjects, WriteE2e,
                         testing::ValuesIn(write_cases(Storage::sql_objects)), write_case_name);
INSTANTIATE_TEST_SUITE_P(NormalizedLayers, WriteE2e,
                         testing::ValuesIn(write_cases(Storage::normalized)), write_case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WriteE2e);

} // namespace
