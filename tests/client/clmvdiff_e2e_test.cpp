/*
 * tests/client/clmvdiff_e2e_test.cpp
 *    Difference reads of a versioned layer from a client program, on both roads, against the
 *    instance cln_mvdiff: a point layer of twenty rows (row i at (i, i)), versioned; a closed
 *    state P that updated rows 11 and 12; editors A and B in versions on two open children of
 *    P, writing through their streams.
 *
 *    conflicts:    A and B change overlapping rows (update/update on a base row and on one P
 *                  wrote, update/delete, delete/update, one side only, an insert each); each
 *                  difference type of A against B, and of B against A, lists its rows by kind
 *                  with A's (or B's) values, with and without a box filter on the layer, and
 *                  with an id filter whose row's shape is read at the first state
 *    no own part:  A against P reads nothing for the types of changes P's lineage would have
 *                  made after their shared part, and the type 3 rows A made
 *    counts:       the statistics of a difference type count its rows
 */
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/client/client_e2e_fixture.h"
#include "tests/client/clmv_e2e_fixture.h"
#include "vx.h"

namespace {

constexpr double kUnits = 1000.0;

struct MvDiffSuite {
    static constexpr const char* kSchema = "cln_mvdiff";
};

using cltest::message;
using cltest::user_schema;

using Values = std::map<int32_t, int32_t>;

class MvDiffE2e : public cltest::RoadSuite<MvDiffSuite> {
protected:
    void SetUp() override
    {
        RoadSuite::SetUp();
        table_ = (GetParam() == "direct" ? "mvdf_d_" : "mvdf_p_") + std::string("wells");
        drop_table();
        const std::string t = user_schema() + "." + table_;
        svre2e::run_sql("CREATE TABLE " + t + " (objectid integer NOT NULL, val integer)");
        make_layer();
        std::vector<std::pair<int32_t, int32_t>> base;
        for (int32_t i = 1; i <= 20; ++i)
            base.push_back({i, i});
        insert_rows(-1, base, {"objectid", "val", "shape"});
        ASSERT_NE(cltest::mv_register(c_.c, table_, true), 0) << "versioning the layer's table";

        p_ = child(0, false);
        update(p_, "objectid IN (11, 12)", 1000);
        ASSERT_EQ(VX_state_close(c_.c, p_), 0);
        a_ = child(p_, false);
        b_ = child(p_, false);
        a_ = state_of_version("ED_A", a_);
        b_ = state_of_version("ED_B", b_);
    }
    void TearDown() override
    {
        for (const char* v : {"ED_A", "ED_B"})
            VX_version_delete(c_.c, version_name(v).c_str());
        drop_table();
    }

    void drop_table()
    {
        cltest::mv_versioning_off(c_.c, table_);
        VX_table_delete(c_.c, table_.c_str());
        svre2e::run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + table_ + " CASCADE");
    }
    void make_layer()
    {
        ASSERT_EQ(cltest::create_layer(c_.c, table_, "shape", VX_EFLAG_POINT, 5, kUnits), 0);
    }
    int32_t child(int32_t parent, bool closed) { return cltest::mv_new_state(c_.c, parent, closed); }
    std::string version_name(const char* base) const
    {
        return user_schema() + "." + base + "_" + GetParam();
    }
    /* A version of the editor on state; the state the editor then reads from the version. */
    int32_t state_of_version(const char* base, int32_t state)
    {
        const std::string name = std::string(base) + "_" + GetParam();
        return cltest::mv_new_version(c_.c, name, state, version_name(base));
    }

    /* Rows (objectid or none, val) with a point at (val, val), at state (-1: none). */
    void insert_rows(int32_t state, const std::vector<std::pair<int32_t, int32_t>>& rows,
                     std::vector<const char*> names, int32_t* last_id = nullptr)
    {
        VX_COORDREF cr = nullptr;
        ASSERT_EQ(VX_coordref_create(&cr), 0);
        ASSERT_EQ(VX_coordref_set_xy(cr, 0, 0, kUnits), 0);
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
        if (state >= 0) {
            ASSERT_EQ(VX_stream_set_state(s, state, -1, 0), 0) << message(s);
        }
        const int16_t n = static_cast<int16_t>(names.size());
        ASSERT_EQ(VX_stream_insert_table(s, table_.c_str(), n, names.data()), 0) << message(s);
        VX_SHAPE shape = nullptr;
        ASSERT_EQ(VX_shape_create(cr, &shape), 0);
        for (const auto& [id, val] : rows) {
            const VX_POINT at{static_cast<double>(val), static_cast<double>(val)};
            ASSERT_EQ(VX_shape_generate_point(1, &at, nullptr, nullptr, shape), 0);
            int16_t k = 1;
            if (n == 3) {
                ASSERT_EQ(VX_stream_set_integer(s, k++, &id), 0);
            }
            ASSERT_EQ(VX_stream_set_integer(s, k++, &val), 0);
            ASSERT_EQ(VX_stream_set_shape(s, k, shape), 0);
            ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
            if (last_id != nullptr) {
                ASSERT_EQ(VX_stream_last_inserted_row_id(s, last_id), 0) << message(s);
            }
        }
        VX_shape_free(shape);
        VX_coordref_free(cr);
        EXPECT_EQ(VX_stream_free(s), 0);
    }
    void update(int32_t state, const char* where, int32_t val)
    {
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
        ASSERT_EQ(VX_stream_set_state(s, state, -1, 0), 0);
        const char* columns[] = {"val"};
        ASSERT_EQ(VX_stream_update_table(s, table_.c_str(), 1, columns, where), 0) << message(s);
        ASSERT_EQ(VX_stream_set_integer(s, 1, &val), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
        VX_stream_free(s);
    }
    void remove(int32_t state, const char* where)
    {
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
        ASSERT_EQ(VX_stream_set_state(s, state, -1, 0), 0);
        ASSERT_EQ(VX_stream_delete_from_table(s, table_.c_str(), where), 0) << message(s);
        VX_stream_free(s);
    }

    /* objectid -> val of a difference read of first against second, inside the box from
     * (low, low) to (high, high) when low < high, or where the shape of row id_filter (at
     * the first state) is when that is not 0. shapes_only: the query asks for the shape
     * alone, and each row counts under the id 0. */
    Values difference(int32_t first, int32_t second, int32_t type, double low = 0,
                      double high = 0, int32_t id_filter = 0, bool shapes_only = false)
    {
        Values out;
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c_.c, &s), 0);
        EXPECT_EQ(VX_stream_set_state(s, first, second, type), 0) << message(s);
        const char* columns[] = {"objectid", "val", "shape"};
        char table[160] = "";
        std::strncpy(table, table_.c_str(), sizeof table - 1);
        char* tables[] = {table};
        const VX_SQL_CONSTRUCT construct{1, tables, nullptr};
        const int32_t queried = shapes_only ? VX_stream_query(s, 1, columns + 2, &construct)
                                            : VX_stream_query(s, 3, columns, &construct);
        EXPECT_EQ(queried, 0) << message(s);
        VX_SHAPE box = nullptr;
        VX_COORDREF cr = nullptr;
        EXPECT_EQ(VX_coordref_create(&cr), 0);
        EXPECT_EQ(VX_coordref_set_xy(cr, 0, 0, kUnits), 0);
        if (queried == 0 && low < high) {
            EXPECT_EQ(VX_shape_create(cr, &box), 0);
            const VX_POINT ring[5] = {{low, low}, {high, low}, {high, high}, {low, high},
                                      {low, low}};
            EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, box), 0);
            VX_FILTER filter{};
            std::strncpy(filter.table, table_.c_str(), sizeof filter.table - 1);
            std::strncpy(filter.column, "shape", sizeof filter.column - 1);
            filter.filter_type = VX_SHAPE_FILTER;
            filter.filter.shape = box;
            filter.method = SM_ENVP;
            filter.truth = 1;
            EXPECT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &filter), 0) << message(s);
        }
        if (queried == 0 && id_filter != 0) {
            VX_FILTER filter{};
            std::strncpy(filter.table, table_.c_str(), sizeof filter.table - 1);
            std::strncpy(filter.column, "shape", sizeof filter.column - 1);
            std::strncpy(filter.id_table, table_.c_str(), sizeof filter.id_table - 1);
            filter.filter_type = VX_ID_FILTER;
            filter.filter.id = id_filter;
            filter.method = SM_ENVP;
            filter.truth = 1;
            EXPECT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &filter), 0) << message(s);
        }
        if (queried == 0 && VX_stream_execute(s) == 0) {
            int32_t rc = 0;
            while ((rc = VX_stream_fetch(s)) == 0) {
                int32_t id = 0, val = 0;
                if (shapes_only) {
                    ++out[0];
                    continue;
                }
                EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
                EXPECT_EQ(VX_stream_get_integer(s, 2, &val), 0);
                EXPECT_EQ(out.count(id), 0u) << "row " << id << " fetched twice";
                out[id] = val;
            }
            EXPECT_EQ(rc, VX_STREAM_FINISHED) << message(s);
        } else {
            ADD_FAILURE() << "the difference read ran not: " << message(s);
        }
        VX_shape_free(box);
        VX_coordref_free(cr);
        VX_stream_free(s);
        return out;
    }

    std::string table_;
    int32_t p_ = 0, a_ = 0, b_ = 0;
};

TEST_P(MvDiffE2e, DifferenceReadsListTheConflictsByKind)
{
    // A: update/update on 1 and 11 (P's version), update/delete 2, delete/update 3, its own
    // update 4, an insert. B: the other sides, its own update 5 and 12, its own delete 6, an
    // insert.
    update(a_, "objectid IN (1, 2, 4, 11)", 100);
    remove(a_, "objectid = 3");
    int32_t a_insert = 0, b_insert = 0;
    insert_rows(a_, {{0, 7}}, {"val", "shape"}, &a_insert);
    update(b_, "objectid IN (1, 3, 5, 11, 12)", 200);
    remove(b_, "objectid IN (2, 6)");
    insert_rows(b_, {{0, 8}}, {"val", "shape"}, &b_insert);
    ASSERT_GT(a_insert, 20);
    ASSERT_GT(b_insert, 20);

    struct Case {
        const char* kind;
        int32_t first, second, type;
        Values all, in_box; /* the box holds the points of 0.5 .. 9.5 */
    };
    const std::vector<Case> cases = {
        {"nochange/update", a_, b_, 1, {{5, 5}, {12, 1000}}, {{5, 5}}},
        {"nochange/delete", a_, b_, 2, {{6, 6}}, {{6, 6}}},
        {"update/nochange", a_, b_, 3, {{4, 100}}, {{4, 100}}},
        {"update/update", a_, b_, 4, {{1, 100}, {11, 100}}, {{1, 100}}},
        {"update/delete", a_, b_, 5, {{2, 100}}, {{2, 100}}},
        {"insert", a_, b_, 6, {{a_insert, 7}}, {{a_insert, 7}}},
        {"B: nochange/update", b_, a_, 1, {{4, 4}}, {{4, 4}}},
        {"B: nochange/delete", b_, a_, 2, {}, {}},
        {"B: update/nochange", b_, a_, 3, {{5, 200}, {12, 200}}, {{5, 200}}},
        {"B: update/update", b_, a_, 4, {{1, 200}, {11, 200}}, {{1, 200}}},
        {"B: update/delete (A deleted)", b_, a_, 5, {{3, 200}}, {{3, 200}}},
        {"B: insert", b_, a_, 6, {{b_insert, 8}}, {{b_insert, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(difference(c.first, c.second, c.type), c.all);
        Values box = c.all;
        for (auto it = box.begin(); it != box.end();) {
            const int32_t at = it->first > 20 ? it->second : it->first;
            it = at < 10 ? std::next(it) : box.erase(it);
        }
        EXPECT_EQ(box, c.in_box) << "the case's own box rows";
        EXPECT_EQ(difference(c.first, c.second, c.type, 0.5, 9.5), c.in_box);
    }
    // An id filter takes its row's shape at the stream's first state: A's own insert is there.
    EXPECT_EQ(difference(a_, b_, 4, 0, 0, 1), (Values{{1, 100}}));
    EXPECT_EQ(difference(a_, b_, 6, 0, 0, a_insert), (Values{{a_insert, 7}}));
    EXPECT_TRUE(difference(a_, b_, 4, 0, 0, 5).empty());
    // The shapes alone (the search reads the index rows and the features only).
    EXPECT_EQ(difference(a_, b_, 4, 0.5, 9.5, 0, true), (Values{{0, 1}}));
    EXPECT_EQ(difference(a_, b_, 1, 0, 0, 0, true), (Values{{0, 2}}));
    EXPECT_EQ(difference(a_, -1, 0, 0.5, 9.5, 0, true), (Values{{0, 9}}))
        << "A's state alone: rows 1 to 9 but 3, and its insert";
}

TEST_P(MvDiffE2e, ATypeWhoseRowsLieInAPartALineageLacksReadsNothing)
{
    update(a_, "objectid = 4", 100);
    // P is on A's lineage: P made no change after their shared part, so A against P has no
    // nochange/update rows and P against A no update kinds; A's own update is there.
    for (int32_t type : {1, 2, 4, 5})
        EXPECT_TRUE(difference(a_, p_, type).empty()) << type;
    for (int32_t type : {3, 4, 5, 6})
        EXPECT_TRUE(difference(p_, a_, type).empty()) << type;
    EXPECT_EQ(difference(a_, p_, 3), (Values{{4, 100}}));
    EXPECT_EQ(difference(p_, a_, 1), (Values{{4, 4}}));
}

TEST_P(MvDiffE2e, TheStatisticsOfADifferenceTypeCountItsRows)
{
    update(a_, "objectid IN (1, 2, 3)", 100);
    update(b_, "objectid IN (2, 3, 4)", 200);
    VX_QUERYINFO* q = nullptr;
    ASSERT_EQ(VX_queryinfo_create(&q), 0);
    const char* columns[1] = {"val"};
    const char* tables[1] = {table_.c_str()};
    ASSERT_EQ(VX_queryinfo_set_columns(q, 1, columns), 0);
    ASSERT_EQ(VX_queryinfo_set_tables(q, 1, tables, nullptr), 0);
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    ASSERT_EQ(VX_stream_set_state(s, a_, b_, 4), 0);
    VX_STATS* st = nullptr;
    ASSERT_EQ(VX_stream_calculate_table_statistics(s, "val", VX_STATS_COUNT | VX_STATS_MAX, q, 0,
                                                   &st),
              0)
        << message(s);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->count, 2);
    EXPECT_DOUBLE_EQ(st->max, 100);
    VX_table_free_stats(st);
    VX_stream_free(s);
    VX_queryinfo_free(q);
}

INSTANTIATE_TEST_SUITE_P(Roads, MvDiffE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"port", "direct"})),
                         cltest::road_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MvDiffE2e);

}  // namespace
