/*
 * tests/server/svr_insert_storage_e2e_test.cpp
 *    Stream writes through a server in the raw protocol on a layer of each storage kind the
 *    library keeps, read back through the database layer's own layer query.
 *
 *    shapes: points and 50-vertex polygons, unbuffered and buffered, and NULL shapes read back
 *            point for point, each row once
 *    updates: by where clause of a shape and of an attribute, by row id of a shape, one row
 *             and buffered; NULL shapes given and taken
 *    deletes: by row id, by a list of row ids and by where clause
 *    Every case runs on the library's binary storage, and on the second library also on layers
 *    that keep their shapes as large objects, as geometry objects (one made with the keyword
 *    of that storage, one whose record asks for SQL geometry objects) and in the normalized
 *    tables.
 */
#include "tests/server/svr_kind_layers.h"
#include "tests/server/svr_query_layer_fixture.h"
#include "tests/server/svr_storage_e2e.h"
#include "tests/server/svr_write_client.h"

#include <libpq-fe.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "vx_codes.h"

namespace {

using namespace svrwrite;

constexpr const char* kSchema = "svrwks";
constexpr const char* kInstance = "svrwks_zyl";

// The layers this suite writes, one a storage kind.
constexpr KindLayer kKindLayers[] = {{Storage::binary, 7201, 81, "wk_bin"},
                                     {Storage::lob, 7202, 82, "wk_lob"},
                                     {Storage::objects, 7203, 83, "wk_obj"},
                                     {Storage::sql_objects, 7204, 84, "wk_sqlobj"},
                                     {Storage::normalized, 7205, 85, "wk_norm"}};

const KindLayer& kind_layer(Storage storage)
{
    return svre2e::kind_layer(kKindLayers, storage);
}

std::string suite_tables()
{
    return kind_layer_tables(kKindLayers);
}

std::vector<Storage> kept_kinds()
{
    std::vector<Storage> out;
    for (const KindLayer& k : kKindLayers)
        if (library_keeps(k.storage))
            out.push_back(k.storage);
    return out;
}

std::string kind_name(const testing::TestParamInfo<Storage>& info)
{
    std::string out;
    for (const char c : std::string(storage_name(info.param)))
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            out += c;
    return out;
}

// The first value of a statement's first row, as a session of its own sees it.
std::string query(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get()) << sql;
    return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
}

std::vector<POINT> points_of(const FEATURE_STRUCT* s)
{
    return LayerData::shape_points(s);
}

class InsertStorageE2e : public testing::TestWithParam<Storage> {
  protected:
    static void SetUpTestSuite()
    {
        create_instance(kSchema, kInstance);
        run_sql("DROP TABLE IF EXISTS " + suite_tables() + " CASCADE; INSERT INTO " +
                admin_table(kSchema, "dbtune") +
                " (keyword, parameter_name, config_string) VALUES "
                "('DEFAULTS', 'S_STORAGE', 'WITH (fillfactor = 90)')");
        data_ = new LayerData(kSchema);
        for (const Storage storage : kept_kinds()) {
            const KindLayer& k = kind_layer(storage);
            run_sql(std::string("CREATE TABLE zyltest.") + k.table +
                    " (id integer PRIMARY KEY, name varchar(16)" +
                    (is_geometry_object(storage) ? ")" : ", shape integer)"));
            std::string upper = k.table;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const char* keyword = add_storage_keyword(kSchema, storage);
            set_normalized_bounds(kSchema, 0, 14000); /* the rows' coordinates, 100 to 13100 */
            data_->make_layer(k.layer_id, k.registration_id, upper.c_str(), 0, keyword,
                              static_cast<uint32_t>(asked_storage_bit(storage)));
            ASSERT_FALSE(HasFatalFailure()) << storage_name(storage);
        }
        data_->align_registrations(kInstance);
    }
    static void TearDownTestSuite()
    {
        delete data_;
        data_ = nullptr;
        run_sql("DROP TABLE IF EXISTS " + suite_tables() + " CASCADE; DROP SCHEMA IF EXISTS " +
                std::string(kSchema) + " CASCADE");
    }
    void SetUp() override
    {
        ASSERT_TRUE(server_.ok());
        run_sql("DELETE FROM zyltest." + table());
        stream_ = create_stream(server_.ch());
        ASSERT_GT(stream_, 0);
    }

    std::string table() const { return kind_layer(GetParam()).table; }

    // Rows (id, name, shape) of the shapes given (null: a NULL shape), ids from first on.
    int32_t write(const std::vector<const FEATURE_STRUCT*>& shapes, int32_t first, bool buffered)
    {
        CHANLSYS* ch = server_.ch();
        const InsertSetup setup = insert_table(ch, stream_, table(), {"ID", "NAME", "SHAPE"});
        if (setup.code != 0)
            return setup.code;
        if (buffered && call(ch, 67, {stream_, 1}) != 0)
            return -1;
        Row row(setup.columns);
        Buffered buffer(ch, stream_);
        char name[] = "n";
        for (size_t i = 0; i < shapes.size(); ++i) {
            int32_t id = first + static_cast<int32_t>(i);
            row.indicators = {2, 2, static_cast<int16_t>(shapes[i] != nullptr ? 2 : 1)};
            row.values = {&id, name, const_cast<FEATURE_STRUCT*>(shapes[i])};
            const int32_t rc = buffered ? buffer.put(row) : insert_row(ch, stream_, row);
            if (rc != 0)
                return rc;
        }
        const int32_t rc = buffered ? buffer.flush() : 0;
        return rc != 0 ? rc : call(ch, 46, {stream_, 1});
    }

    // Every row of the layer by id: its shape's points (empty for a NULL shape), as the
    // database layer's own query reads them back.
    std::map<int32_t, std::vector<POINT>> read_back() const
    {
        int end = 0;
        std::map<int32_t, std::vector<POINT>> out;
        for (const LayerData::Row& r : data_->rows(table().c_str(), {}, false, &end, true)) {
            EXPECT_EQ(out.count(r.id), 0u) << "row " << r.id << " once";
            out[r.id] = r.points;
        }
        EXPECT_EQ(end, VX_STREAM_FINISHED);
        return out;
    }

    inline static LayerData* data_ = nullptr;
    Server server_{direct_values(zyltest::pg_settings().password, kSchema)};
    int32_t stream_ = 0;
};

TEST_P(InsertStorageE2e, PointsPolygonsAndNullShapesUnbufferedAndBufferedReadBackPointForPoint)
{
    std::vector<zyltest::ShapePtr> owned;
    std::vector<const FEATURE_STRUCT*> shapes;
    std::map<int32_t, std::vector<POINT>> expected;
    constexpr int32_t kRows = 600;
    for (int32_t i = 0; i < kRows; ++i) {
        const int32_t x = 10000 + (i % 40) * 3000, y = 10000 + (i / 40) * 3000;
        if (i % 7 == 6) {
            shapes.push_back(nullptr);
            expected[i + 1] = {};
            continue;
        }
        owned.push_back(i % 2 == 0 ? point_shape(x, y) : ring_shape(x, y, 50));
        shapes.push_back(owned.back().get());
        expected[i + 1] = points_of(owned.back().get());
    }
    const size_t half = shapes.size() / 2;
    const std::vector<const FEATURE_STRUCT*> one_by_one(shapes.begin(), shapes.begin() + half),
        batched(shapes.begin() + half, shapes.end());
    ASSERT_EQ(write(one_by_one, 1, false), 0) << stream_error(server_.ch(), stream_);
    ASSERT_EQ(write(batched, static_cast<int32_t>(half) + 1, true), 0)
        << stream_error(server_.ch(), stream_);
    EXPECT_EQ(read_back(), expected);
    if (is_geometry_object(GetParam())) {
        // a 50-vertex ring is one element of 50 points in the object, in coordinate units
        EXPECT_EQ(query("SELECT count(*) FROM zyltest." + table() +
                        " WHERE id % 2 = 0 AND (shape).sdo_gtype = 2003 AND "
                        "array_length((shape).sdo_ordinates, 1) = 100"),
                  std::to_string(kRows / 2 - kRows / 14));
    }
}

TEST_P(InsertStorageE2e, UpdatesByWhereAndByRowIdAndDeletesKeepEveryOtherRow)
{
    CHANLSYS* ch = server_.ch();
    std::vector<zyltest::ShapePtr> owned;
    std::vector<const FEATURE_STRUCT*> shapes;
    for (int32_t i = 0; i < 10; ++i) {
        owned.push_back(ring_shape(20000 + i * 3000, 20000, 12));
        shapes.push_back(owned.back().get());
    }
    ASSERT_EQ(write(shapes, 1, false), 0) << stream_error(ch, stream_);
    std::map<int32_t, std::vector<POINT>> expected = read_back();
    ASSERT_EQ(expected.size(), 10u);

    // by where clause: an attribute, a new shape, a NULL shape
    InsertSetup setup = update_table(ch, stream_, table(), {"NAME"}, "id = 2");
    ASSERT_EQ(setup.code, 0) << stream_error(ch, stream_);
    Row names(setup.columns);
    char text[] = "renamed";
    names.indicators = {2};
    names.values = {text};
    EXPECT_EQ(insert_row(ch, stream_, names, 62), 0) << stream_error(ch, stream_);
    EXPECT_EQ(query("SELECT name FROM zyltest." + table() + " WHERE id = 2"), "renamed");
    auto moved = ring_shape(60000, 60000, 30);
    for (const auto& [where, shape] : std::vector<std::pair<std::string, FEATURE_STRUCT*>>{
             {"id = 3", moved.get()}, {"id = 4", nullptr}}) {
        SCOPED_TRACE(where);
        setup = update_table(ch, stream_, table(), {"SHAPE"}, where);
        ASSERT_EQ(setup.code, 0) << stream_error(ch, stream_);
        Row geometry(setup.columns);
        geometry.indicators = {static_cast<int16_t>(shape != nullptr ? 2 : 1)};
        geometry.values = {shape};
        EXPECT_EQ(insert_row(ch, stream_, geometry, 62), 0) << stream_error(ch, stream_);
    }
    expected[3] = points_of(moved.get());
    expected[4] = {};
    EXPECT_EQ(read_back(), expected);

    // by row id (the row id last), one row and buffered: rows 5 and 6 get new shapes, row 7
    // none
    /* the registration names ID as the row-id column on every kind */
    auto row_id_of = [](int32_t id) { return id; };
    auto again = ring_shape(70000, 70000, 20), third = point_shape(80000, 80000);
    struct Change {
        int32_t id;
        const FEATURE_STRUCT* shape;
    };
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "one row");
        CH_write_command(ch, 65);
        CH_write_long(ch, stream_);
        CH_write_string(ch, table().c_str());
        CH_write_short(ch, 1);
        CH_write_dynamic_string(ch, "SHAPE");
        CH_flush(ch);
        setup = InsertSetup{};
        setup.code = read_long(ch);
        ASSERT_EQ(setup.code, 0) << stream_error(ch, stream_);
        read_columns(ch, &setup);
        ASSERT_EQ(setup.count, 2);
        if (buffered) {
            ASSERT_EQ(call(ch, 67, {stream_, 1}), 0);
        }
        Buffered buffer(ch, stream_, 63);
        Row row(setup.columns);
        const std::vector<Change> changes =
            buffered ? std::vector<Change>{{6, third.get()}, {7, nullptr}}
                     : std::vector<Change>{{5, again.get()}};
        for (const Change& c : changes) {
            int32_t row_id = row_id_of(c.id);
            row.indicators = {static_cast<int16_t>(c.shape != nullptr ? 2 : 1), 2};
            row.values = {const_cast<FEATURE_STRUCT*>(c.shape), &row_id};
            EXPECT_EQ(buffered ? buffer.put(row) : insert_row(ch, stream_, row, 63), 0)
                << stream_error(ch, stream_);
            expected[c.id] = c.shape != nullptr ? points_of(c.shape) : std::vector<POINT>{};
        }
        if (buffered) {
            EXPECT_EQ(buffer.flush(), 0) << stream_error(ch, stream_);
        }
        EXPECT_EQ(call(ch, 46, {stream_, 1}), 0);
    }
    EXPECT_EQ(read_back(), expected);

    // deletes: by row id, by a list of row ids, by where clause
    auto send_table = [&](int32_t code, const std::vector<int32_t>& longs_after) {
        CH_write_command(ch, code);
        CH_write_long(ch, stream_);
        CH_write_string(ch, table().c_str());
        for (int32_t v : longs_after)
            CH_write_long(ch, v);
    };
    send_table(66, {row_id_of(1)});
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0) << stream_error(ch, stream_);
    const int32_t pair[] = {row_id_of(2), row_id_of(8)};
    send_table(121, {2});
    CH_write_fid_array(ch, pair, 2);
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0) << stream_error(ch, stream_);
    send_table(122, {});
    CH_write_dynamic_string(ch, "id >= 9");
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0) << stream_error(ch, stream_);
    for (const int32_t gone : {1, 2, 8, 9, 10})
        expected.erase(gone);
    EXPECT_EQ(read_back(), expected);
    EXPECT_EQ(query("SELECT string_agg(id::text, ',' ORDER BY id) FROM zyltest." + table()),
              "3,4,5,6,7");
}

INSTANTIATE_TEST_SUITE_P(Kinds, InsertStorageE2e, testing::ValuesIn(kept_kinds()), kind_name);

} // namespace
