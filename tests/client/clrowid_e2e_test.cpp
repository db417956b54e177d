/*
 * tests/client/clrowid_e2e_test.cpp
 *    Queries of the parcels layer that do not select the shapes' own ids, through zylport and
 *    by direct connect: the attributes alone under a box filter, and a star under a box filter
 *    (every column of the table, the shapes among them). Each gives exactly the rows whose
 *    shapes meet the box, once, and the caller sees the table's columns and no other. On the
 *    second library's geometry-object layers the table has no key of its own, so its rows are
 *    known only by the row-id column the layer added, which no query names.
 */
#include "tests/client/clstream_e2e_fixture.h"

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "vx.h"

namespace {

using namespace clse2e;

struct RowIdCase {
    std::string road;
    Storage storage;
};

void PrintTo(const RowIdCase& c, std::ostream* os)
{
    *os << c.road << ", " << storage_name(c.storage);
}

class RowIdE2e : public StreamE2eSuite, public testing::WithParamInterface<RowIdCase> {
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
        connect(GetParam().road);
    }

    /* A stream of c_ with its query of columns of CL_PARCELS under the box filter of
     * (100, 100) to (400, 400), executed. */
    VX_STREAM box_query(const std::vector<const char*>& columns)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c_, &s), 0);
        VX_SQL_CONSTRUCT* construct = nullptr;
        EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        std::strcpy(construct->tables[0], "CL_PARCELS");
        EXPECT_EQ(VX_stream_query(s, static_cast<int32_t>(columns.size()),
                                  const_cast<const char**>(columns.data()), construct),
                  0)
            << s->error.err_msg1;
        VX_sql_construct_free(construct);
        /* the filter's reference is the layer's, which the client reads by the layer's name */
        VX_LAYERINFO layer = nullptr;
        EXPECT_EQ(VX_layerinfo_create(nullptr, &layer), 0);
        EXPECT_EQ(VX_layer_get_info(c_, "CL_PARCELS", "SHAPE", layer), 0);
        VX_COORDREF coordref = nullptr;
        EXPECT_EQ(VX_coordref_create(&coordref), 0);
        EXPECT_EQ(VX_layerinfo_get_coordref(layer, coordref), 0);
        VX_layerinfo_free(layer);
        EXPECT_EQ(VX_shape_create(coordref, &box_), 0);
        VX_coordref_free(coordref);
        const VX_POINT ring[5] = {{100, 100}, {400, 100}, {400, 400}, {100, 400}, {100, 100}};
        EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, box_), 0);
        VX_FILTER filter = shape_filter(box_, SM_ENVP);
        EXPECT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &filter), 0) << s->error.err_msg1;
        EXPECT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        return s;
    }

    /* The stream's column names by position (1-based). */
    static std::map<std::string, int16_t> column_positions(VX_STREAM s)
    {
        int16_t n = 0;
        EXPECT_EQ(VX_stream_num_result_columns(s, &n), 0);
        std::map<std::string, int16_t> out;
        for (int16_t k = 1; k <= n; ++k) {
            VX_COLUMN_DEF def{};
            EXPECT_EQ(VX_stream_describe_column(s, k, &def), 0);
            std::string name = def.column_name;
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out[name] = k;
        }
        return out;
    }

    void TearDown() override
    {
        if (box_ != nullptr)
            VX_shape_free(box_);
        StreamE2eSuite::TearDown();
    }

    VX_SHAPE box_ = nullptr;
    inline static std::optional<Storage> layer_storage_;
};

TEST_P(RowIdE2e, TheAttributesAloneUnderABoxFilterGiveTheRowsOfTheBoxOnce)
{
    VX_STREAM s = box_query({"ID", "NAME"});
    ASSERT_NE(s, nullptr);
    int16_t n = 0;
    ASSERT_EQ(VX_stream_num_result_columns(s, &n), 0);
    EXPECT_EQ(n, 2) << "only the caller's columns";
    std::multiset<int32_t> fetched;
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        ASSERT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        fetched.insert(id);
        char name[21] = "";
        EXPECT_EQ(VX_stream_get_string(s, 2, name), id % 10 == 0 ? VX_NULL_VALUE : 0) << id;
        if (id % 10 != 0) {
            EXPECT_EQ(std::string(name), "parcel " + std::to_string(id));
        }
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    const std::set<int32_t> expected = ids_meeting(100, 100, 400, 400);
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(std::set<int32_t>(fetched.begin(), fetched.end()), expected);
    EXPECT_EQ(fetched.size(), expected.size()) << "each row once";
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(RowIdE2e, AStarUnderABoxFilterGivesTheRowsOfTheBoxWithTheirShapes)
{
    VX_STREAM s = box_query({"*"});
    ASSERT_NE(s, nullptr);
    const std::map<std::string, int16_t> at = column_positions(s);
    ASSERT_EQ(at.count("ID"), 1u);
    ASSERT_EQ(at.count("NAME"), 1u);
    ASSERT_EQ(at.count("SHAPE"), 1u);
    /* the table's columns: a layer of geometry objects added its row-id column to them */
    EXPECT_EQ(at.size(), is_geometry_object(GetParam().storage) ? 4u : 3u);
    VX_SHAPE got = nullptr;
    ASSERT_EQ(VX_shape_create(s->coordrefs[at.at("SHAPE") - 1], &got), 0);
    std::multiset<int32_t> fetched;
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        ASSERT_EQ(VX_stream_get_integer(s, at.at("ID"), &id), 0);
        fetched.insert(id);
        ASSERT_EQ(VX_stream_get_shape(s, at.at("SHAPE"), got), 0) << id;
        int32_t type = 0;
        ASSERT_EQ(VX_shape_get_type(got, &type), 0);
        EXPECT_EQ(type, id % 3 == 0 ? VX_SHAPE_POINT : VX_SHAPE_AREA) << id;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    const std::set<int32_t> expected = ids_meeting(100, 100, 400, 400);
    EXPECT_EQ(std::set<int32_t>(fetched.begin(), fetched.end()), expected);
    EXPECT_EQ(fetched.size(), expected.size()) << "each row once";
    VX_shape_free(got);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// The roads on this library with a layer of the storage kind given (none where the library
// does not keep the kind).
std::vector<RowIdCase> rowid_cases(Storage storage)
{
    std::vector<RowIdCase> cases;
    if (!library_keeps(storage))
        return cases;
    for (const std::string& road : cltest::roads_on(cltest::kBothLibraries, {"socket", "direct"}))
        cases.push_back(RowIdCase{road, storage});
    return cases;
}

std::string rowid_case_name(const testing::TestParamInfo<RowIdCase>& info)
{
    return info.param.road;
}

INSTANTIATE_TEST_SUITE_P(Roads, RowIdE2e, testing::ValuesIn(rowid_cases(Storage::binary)),
                         rowid_case_name);
INSTANTIATE_TEST_SUITE_P(LargeObjects, RowIdE2e, testing::ValuesIn(rowid_cases(Storage::lob)),
                         rowid_case_name);
INSTANTIATE_TEST_SUITE_P(GeometryObjects, RowIdE2e,
                         testing::ValuesIn(rowid_cases(Storage::objects)), rowid_case_name);
INSTANTIATE_TEST_SUITE_P(SqlGeometryObjects, RowIdE2e,
                         testing::ValuesIn(rowid_cases(Storage::sql_objects)), rowid_case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RowIdE2e);

} // namespace
