/*
 * tests/client/clmvwrite_e2e_test.cpp
 *    Shapes of a multiversioned layer's table written in a state, on both roads, against the
 *    instance cln_mvwrite: states 0 - 8801 (closed) - 8802 and 8803 (open, editors A and B),
 *    owned by a login of the suite's own (other suites' layers share the test user's schema).
 *
 *    inserts:  a versioned insert's shape becomes a feature that only its adds row holds
 *    updates:  a new shape for a base row's version: a new feature, the base row's kept; again
 *              on the state's own version: its feature rewritten in place; a version that
 *              shares its feature with the base row (copied by an attribute update) gets a new
 *              one; a NULL shape deletes the state's own unshared feature; by where clause, by
 *              row id and ordered; the other editor's state sees none of it
 *    reads:    an envelope filter and an id filter in each editor's state find the shapes that
 *              state shows
 *    refusals: writes in another user's state (-25), nothing written
 *    the view: a rename makes it again, its trigger functions naming the new table
 *    versioning off with edits left in a state: the delta tables, their indexes and sequences
 *              and the view gone, the base rows and their features kept, the edits' features
 *              and the marks gone, the delete cascade of the business table back
 *    after every test the invariants of the instance's multiversioned tables hold
 */
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "tests/client/client_fixture.h"
#include "tests/client/clmv_e2e_fixture.h"
#include "tests/client/clmv_invariants.h"
#include "vx.h"

namespace {

using cltest::message;
using cltest::query_int;
using cltest::query_text;

struct MvWriteSuite {
    static constexpr const char* kSchema = "cln_mvwrite";
};

/* A table of the suite's admin schema, as the library names it. */
std::string admin(const char* table)
{
    return svre2e::admin_table(MvWriteSuite::kSchema, table);
}

class MvWriteE2e : public cltest::RoadSuite<MvWriteSuite> {
protected:
    void SetUp() override
    {
        RoadSuite::SetUp();
        const std::string road = GetParam();
        owner_ = "mvw_" + road;
        const std::string upper = road == "port" ? "MVW_PORT" : "MVW_DIRECT";
        svre2e::create_second_user(owner_, kPassword);
        ASSERT_EQ(roads_->open(road, &user_.c, owner_, kPassword), 0);
        ref_ = std::make_unique<cltest::Ref>();
        const int32_t base = road == "port" ? 8800 : 8900;
        closed_ = base + 1;
        a_ = base + 2;
        b_ = base + 3;
        const auto state = [&](int32_t id, bool open, int32_t parent) {
            return "(" + std::to_string(id) + ", '" + upper + "', now(), " +
                   (open ? "NULL" : "now()") + ", " + std::to_string(parent) + ")";
        };
        const auto lineage = [&](int32_t id, int32_t parent) {
            return "(" + std::to_string(id) + ", 0), (" + std::to_string(id) + ", " +
                   std::to_string(parent) + "), (" + std::to_string(id) + ", " +
                   std::to_string(id) + ")";
        };
        svre2e::run_sql("DELETE FROM " + admin("state_lineages") + " WHERE state_id BETWEEN " +
                        std::to_string(base) + " AND " + std::to_string(base + 99) +
                        "; DELETE FROM " + admin("states") + " WHERE state_id BETWEEN " +
                        std::to_string(base) + " AND " + std::to_string(base + 99) +
                        "; INSERT INTO " + admin("states") + " VALUES (0, 'ZYLTEST', now(), "
                        "NULL, 0) ON CONFLICT DO NOTHING; INSERT INTO " + admin("states") + " "
                        "VALUES " + state(closed_, false, 0) + ", " + state(a_, true, closed_) +
                        ", " + state(b_, true, closed_) +
                        "; INSERT INTO " + admin("state_lineages") + " VALUES (" +
                        std::to_string(closed_) + ", 0), (" + std::to_string(closed_) + ", " +
                        std::to_string(closed_) + "), " + lineage(a_, closed_) + ", " +
                        lineage(b_, closed_));
        make_layer();
    }
    void TearDown() override
    {
        EXPECT_EQ(cltest::mv_invariant_breaks("cln_mvwrite"), "");
        if (user_.c != nullptr) {
            cltest::mv_versioning_off(user_.c, table_);
            VX_table_delete(user_.c, table_.c_str());
            VX_connection_free(user_.c);
            user_.c = nullptr;
        }
        svre2e::drop_second_user(owner_);
    }

    // A table (num) with a point layer "shape", three points at (1,1), (2,2), (3,3) with nums
    // 1 to 3 and row ids 1 to 3, registered multiversioned.
    void make_layer()
    {
        VX_COLUMN_DEF col{};
        std::strcpy(col.column_name, "num");
        col.zyl_type = VX_INTEGER_TYPE;
        col.nulls_allowed = 1;
        col.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
        ASSERT_EQ(VX_table_create(user_.c, table_.c_str(), 1, &col, nullptr), 0);
        VX_LAYERINFO layer = nullptr;
        ASSERT_EQ(VX_layerinfo_create(ref_->p, &layer), 0);
        ASSERT_EQ(VX_layerinfo_set_spatial_column(layer, table_.c_str(), "shape"), 0);
        ASSERT_EQ(VX_layerinfo_set_shape_types(layer, VX_EFLAG_POINT | VX_EFLAG_NIL), 0);
        ASSERT_EQ(VX_layerinfo_set_grid_sizes(layer, 100, 0, 0), 0);
        ASSERT_EQ(VX_layer_create(user_.c, layer, 0, 0), 0);
        VX_layerinfo_free(layer);
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(user_.c, &s), 0);
        const char* columns[] = {"num", "shape"};
        ASSERT_EQ(VX_stream_insert_table(s, table_.c_str(), 2, columns), 0) << message(s);
        for (int32_t k = 1; k <= 3; ++k) {
            cltest::Shape p(ref_->p);
            ASSERT_EQ(cltest::points(p.p, {{double(k), double(k)}}), 0);
            ASSERT_EQ(VX_stream_set_integer(s, 1, &k), 0);
            ASSERT_EQ(VX_stream_set_shape(s, 2, p.p), 0);
            ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
        }
        VX_stream_free(s);
        const int32_t id = cltest::mv_register(user_.c, table_, true);
        ASSERT_GT(id, 0);
        id_ = std::to_string(id);
        layer_ = query_text("SELECT layer_id FROM " + admin("layers") + " WHERE upper(owner) = "
                            "upper('" + owner_ + "') AND upper(table_name) = upper('" + table_ +
                            "')");
        ASSERT_EQ(query_int("SELECT count(*) FROM " + business() + " WHERE objectid = num"), 3);
    }

    std::string business() const { return owner_ + "." + table_; }
    std::string adds() const { return owner_ + ".a" + id_; }
    std::string features() const { return owner_ + ".f" + layer_; }

    // The feature id of the row's version of state (0: the business row), "" for none.
    std::string fid(int32_t row, int32_t state) const
    {
        const std::string r = std::to_string(row);
        return state == 0 ? query_text("SELECT shape FROM " + business() + " WHERE objectid = " + r)
                          : query_text("SELECT shape FROM " + adds() + " WHERE objectid = " + r +
                                       " AND zyl_state_id = " + std::to_string(state));
    }
    // "x,y" of a feature's lower corner, "" for none.
    std::string corner(const std::string& feature) const
    {
        return feature.empty() ? ""
                               : query_text("SELECT eminx || ',' || eminy FROM " + features() +
                                            " WHERE fid = " + feature);
    }

    // A stream of the connection in state.
    VX_STREAM stream(int32_t state)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(user_.c, &s), 0);
        EXPECT_EQ(VX_stream_set_state(s, state, -1, 0), 0) << message(s);
        return s;
    }
    // Sets the shape of one row to a point at (x, x), or NULL when x < 0: by where clause
    // (where), else by row id through UpdateRow, or UpdateOrdered when ordered.
    int32_t set_shape(int32_t state, const char* where, int32_t row, double x,
                      bool ordered = false)
    {
        VX_STREAM s = stream(state);
        cltest::Shape p(ref_->p);
        if (x >= 0) {
            EXPECT_EQ(cltest::points(p.p, {{x, x}}), 0);
        }
        int32_t rc = 0, row_id = row;
        if (where != nullptr) {
            const char* columns[] = {"shape"};
            rc = VX_stream_update_table(s, table_.c_str(), 1, columns, where);
        } else {
            const char* columns[] = {"shape"};
            rc = ordered ? VX_stream_update_ordered(s, table_.c_str(), &row_id, &row, 1, 1,
                                                    columns)
                         : VX_stream_update_row(s, table_.c_str(), &row_id, 1, columns);
        }
        if (rc == 0)
            rc = VX_stream_set_shape(s, 1, x < 0 ? nullptr : p.p);
        if (rc == 0)
            rc = VX_stream_execute(s);
        const std::string text = message(s);
        VX_stream_free(s);
        EXPECT_EQ(rc, 0) << text;
        return rc;
    }

    static constexpr const char* kPassword = "Mvw!pass1";
    cltest::Connection user_;
    std::unique_ptr<cltest::Ref> ref_; /* made once the library has started */
    std::string owner_, id_, layer_;
    const std::string table_ = "mvw_points";
    int32_t closed_ = 0, a_ = 0, b_ = 0;
};

TEST_P(MvWriteE2e, AVersionedInsertsShapeIsAFeatureOfItsAddsRowOnly)
{
    VX_STREAM s = stream(a_);
    const char* columns[] = {"num", "shape"};
    ASSERT_EQ(VX_stream_insert_table(s, table_.c_str(), 2, columns), 0) << message(s);
    ASSERT_EQ(VX_stream_set_write_mode(s, 1), 0);
    for (int32_t k = 10; k < 15; ++k) {
        cltest::Shape p(ref_->p);
        ASSERT_EQ(cltest::points(p.p, {{double(k), double(k)}}), 0);
        ASSERT_EQ(VX_stream_set_integer(s, 1, &k), 0);
        ASSERT_EQ(VX_stream_set_shape(s, 2, p.p), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
    }
    ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0) << message(s);
    VX_stream_free(s);
    EXPECT_EQ(query_text("SELECT string_agg(f.eminx || ',' || f.eminy, ' ' ORDER BY a.num) FROM " +
                         adds() + " a JOIN " + features() + " f ON f.fid = a.shape WHERE "
                         "a.zyl_state_id = " + std::to_string(a_)),
              "10,10 11,11 12,12 13,13 14,14");
    EXPECT_EQ(query_int("SELECT count(*) FROM " + business()), 3) << "the business table as it was";
}

TEST_P(MvWriteE2e, ShapesInAStateTakeFeaturesOfTheirOwn)
{
    const std::string base1 = fid(1, 0), base2 = fid(2, 0), base3 = fid(3, 0);
    // a base row's version: a new feature, the base row's kept
    ASSERT_EQ(set_shape(a_, "num = 1", 0, 10), 0);
    const std::string first = fid(1, a_);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, base1);
    EXPECT_EQ(corner(first), "10,10");
    // the state's own version, unshared: rewritten in place
    ASSERT_EQ(set_shape(a_, nullptr, 1, 11), 0);
    EXPECT_EQ(fid(1, a_), first);
    EXPECT_EQ(corner(first), "11,11");
    EXPECT_EQ(query_text("SELECT maxx || ',' || maxy FROM " + admin("layers") + " WHERE "
                         "layer_id = " + layer_),
              "11,11")
        << "the layer's extent grows to a shape rewritten in place";
    // a version sharing the base row's feature (an attribute update copied it): a new one
    {
        VX_STREAM s = stream(a_);
        const char* columns[] = {"num"};
        const int32_t num = 22;
        ASSERT_EQ(VX_stream_update_table(s, table_.c_str(), 1, columns, "objectid = 2"), 0);
        ASSERT_EQ(VX_stream_set_integer(s, 1, &num), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
        VX_stream_free(s);
    }
    EXPECT_EQ(fid(2, a_), base2) << "the copy shares the base row's feature";
    ASSERT_EQ(set_shape(a_, nullptr, 2, 20), 0);
    EXPECT_NE(fid(2, a_), base2);
    EXPECT_EQ(corner(fid(2, a_)), "20,20");
    // a NULL shape for the state's own unshared version: its feature goes
    ASSERT_EQ(set_shape(a_, nullptr, 1, -1), 0);
    EXPECT_EQ(fid(1, a_), "");
    EXPECT_EQ(query_int("SELECT count(*) FROM " + adds() + " WHERE objectid = 1 AND "
                        "zyl_state_id = " + std::to_string(a_)),
              1);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + features() + " WHERE fid = " + first), 0);
    // the other editor, ordered: its own copy of row 3
    ASSERT_EQ(set_shape(b_, nullptr, 3, 30, true), 0);
    EXPECT_EQ(corner(fid(3, b_)), "30,30");
    EXPECT_EQ(fid(3, a_), "") << "editor A's state has no version of row 3";
    EXPECT_EQ(fid(1, b_), "");
    // the base rows and their features as they were
    EXPECT_EQ(fid(1, 0), base1);
    EXPECT_EQ(fid(2, 0), base2);
    EXPECT_EQ(fid(3, 0), base3);
    EXPECT_EQ(corner(base1), "1,1");
    EXPECT_EQ(corner(base2), "2,2");
    EXPECT_EQ(corner(base3), "3,3");
}

TEST_P(MvWriteE2e, SpatialAndIdFiltersReadTheShapesTheStateShows)
{
    ASSERT_EQ(set_shape(a_, "num = 1", 0, 10), 0); /* A moves row 1 from (1, 1) to (10, 10) */
    int32_t added = 0;
    {
        VX_STREAM s = stream(a_);
        const char* columns[] = {"num", "shape"};
        cltest::Shape p(ref_->p);
        ASSERT_EQ(cltest::points(p.p, {{10.0, 10.0}}), 0);
        const int32_t num = 9;
        ASSERT_EQ(VX_stream_insert_table(s, table_.c_str(), 2, columns), 0) << message(s);
        ASSERT_EQ(VX_stream_set_integer(s, 1, &num), 0);
        ASSERT_EQ(VX_stream_set_shape(s, 2, p.p), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
        ASSERT_EQ(VX_stream_last_inserted_row_id(s, &added), 0);
        VX_stream_free(s);
    }
    // the row ids a query in state finds under one filter: a box around (x, x), or the shape
    // of row `row` as the state shows it
    const auto found = [&](int32_t state, double x, int32_t row) {
        VX_STREAM s = stream(state);
        const char* columns[] = {"objectid"};
        VX_SQL_CONSTRUCT* construct = nullptr;
        EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        std::strcpy(construct->tables[0], table_.c_str());
        EXPECT_EQ(VX_stream_query(s, 1, columns, construct), 0) << message(s);
        VX_sql_construct_free(construct);
        cltest::Shape box(ref_->p);
        VX_FILTER f{};
        std::snprintf(f.table, sizeof f.table, "%s", table_.c_str());
        std::strcpy(f.column, "shape");
        f.method = SM_ENVP;
        f.truth = 1;
        if (row > 0) {
            f.filter_type = VX_ID_FILTER;
            f.filter.id = row;
            std::snprintf(f.id_table, sizeof f.id_table, "%s", table_.c_str());
        } else {
            EXPECT_EQ(cltest::polygon(box.p, cltest::box(x - 0.5, x - 0.5, x + 0.5, x + 0.5)), 0);
            f.filter_type = VX_SHAPE_FILTER;
            f.filter.shape = box.p;
        }
        EXPECT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &f), 0) << message(s);
        std::set<int32_t> ids;
        if (VX_stream_execute(s) == 0) {
            int32_t id = 0;
            while (VX_stream_fetch(s) == 0 && VX_stream_get_integer(s, 1, &id) == 0)
                ids.insert(id);
        } else {
            ADD_FAILURE() << message(s);
        }
        VX_stream_free(s);
        return ids;
    };
    EXPECT_EQ(found(a_, 10, 0), (std::set<int32_t>{1, added}));
    EXPECT_EQ(found(a_, 1, 0), std::set<int32_t>{});
    EXPECT_EQ(found(b_, 10, 0), std::set<int32_t>{});
    EXPECT_EQ(found(b_, 1, 0), std::set<int32_t>{1});
    EXPECT_EQ(found(a_, 0, 1), (std::set<int32_t>{1, added})) << "row 1's shape in A";
    EXPECT_EQ(found(b_, 0, 1), std::set<int32_t>{1}) << "row 1's shape in B";
}

TEST_P(MvWriteE2e, WritesInAnotherUsersStateAreRefusedWithNothingWritten)
{
    const int32_t theirs = b_ + 10;
    svre2e::run_sql("INSERT INTO " + admin("states") + " VALUES (" + std::to_string(theirs) +
                    ", 'ZYLTEST', now(), NULL, " + std::to_string(closed_) + "); INSERT INTO " +
                    admin("state_lineages") + " VALUES (" + std::to_string(theirs) + ", 0), (" +
                    std::to_string(theirs) + ", " + std::to_string(closed_) + "), (" +
                    std::to_string(theirs) + ", " + std::to_string(theirs) + ")");
    const char* num[] = {"num"};
    const int32_t v = 9;
    VX_STREAM s = stream(theirs);
    int32_t rc = VX_stream_insert_table(s, table_.c_str(), 1, num);
    if (rc == 0 && (rc = VX_stream_set_integer(s, 1, &v)) == 0)
        rc = VX_stream_execute(s);
    EXPECT_EQ(rc, VX_NO_PERMISSIONS) << "insert";
    ASSERT_EQ(VX_stream_close(s, 0), 0);
    rc = VX_stream_update_table(s, table_.c_str(), 1, num, "num = 1");
    if (rc == 0 && (rc = VX_stream_set_integer(s, 1, &v)) == 0)
        rc = VX_stream_execute(s);
    EXPECT_EQ(rc, VX_NO_PERMISSIONS) << "update";
    EXPECT_EQ(VX_stream_delete_row(s, table_.c_str(), 2), VX_NO_PERMISSIONS) << "delete";
    VX_stream_free(s);
    EXPECT_EQ(query_int("SELECT (SELECT count(*) FROM " + adds() + ") + (SELECT count(*) FROM " +
                        owner_ + ".d" + id_ + ")"),
              0);
}

TEST_P(MvWriteE2e, ARenameMakesTheViewAgainOverTheNewName)
{
    const std::string view = "mvw_view", renamed = table_ + "_r";
    ASSERT_EQ(VX_table_create_mv_view(user_.c, table_.c_str(), view.c_str()), 0);
    // the view's trigger functions name the business table (a layer's features)
    const auto naming = [&](const std::string& name) {
        return query_int("SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                         "p.pronamespace WHERE n.nspname = '" + owner_ + "' AND p.prosrc ~* '" +
                         name + "([^_a-z0-9]|$)'");
    };
    EXPECT_GT(naming(table_), 0);
    ASSERT_EQ(VX_table_rename(user_.c, table_.c_str(), renamed.c_str()), 0);
    EXPECT_EQ(naming(table_), 0) << "no function names the old table";
    EXPECT_GT(naming(renamed), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + owner_ + "." + view), 3);
    ASSERT_EQ(VX_table_rename(user_.c, renamed.c_str(), table_.c_str()), 0);
    EXPECT_EQ(VX_table_delete_mv_view(user_.c, table_.c_str()), 0);
}

// Versioning switched off while a state still holds edits: the edits go with the delta tables
// (and their view); the base table keeps its own rows, the features only the edits held go,
// and the business table's cascade to its features works again.
TEST_P(MvWriteE2e, VersioningOffWithEditsLeftDropsTheDeltaTablesAndKeepsTheBaseRows)
{
    const std::string base = fid(1, 0) + "," + fid(2, 0) + "," + fid(3, 0);
    const std::string rows_before = query_text("SELECT string_agg(objectid || ':' || num || ':' "
                                               "|| shape, ' ' ORDER BY objectid) FROM " +
                                               business());
    ASSERT_EQ(set_shape(a_, "num = 1", 0, 10), 0);
    {
        VX_STREAM s = stream(a_);
        const char* columns[] = {"num", "shape"};
        cltest::Shape p(ref_->p);
        const int32_t num = 7;
        ASSERT_EQ(cltest::points(p.p, {{7, 7}}), 0);
        ASSERT_EQ(VX_stream_insert_table(s, table_.c_str(), 2, columns), 0) << message(s);
        ASSERT_EQ(VX_stream_set_integer(s, 1, &num), 0);
        ASSERT_EQ(VX_stream_set_shape(s, 2, p.p), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
        VX_stream_free(s);
        s = stream(a_);
        const int32_t gone[] = {2};
        ASSERT_EQ(VX_stream_delete_by_id_list(s, table_.c_str(), gone, 1), 0) << message(s);
        VX_stream_free(s);
    }
    ASSERT_EQ(VX_table_create_mv_view(user_.c, table_.c_str(), "mvw_off_view"), 0);
    ASSERT_EQ(query_int("SELECT count(*) FROM " + features()), 5) << "the edits' two features";
    /* the registration's delta tables and what belongs to them (the business table's own
     * indexes may carry a like name: the second library names them after the layer) */
    const std::string delta = "'^[ade]" + id_ + "(_.*)?$'";
    const auto left = [&](const std::string& kinds) {
        return query_text("SELECT coalesce(string_agg(c.relname, ' ' ORDER BY c.relname), '') "
                          "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE "
                          "n.nspname = '" + owner_ + "' AND c.relkind IN (" + kinds + ") AND "
                          "(c.relname ~ " + delta + " OR c.relname = 'mvw_off_view') AND NOT "
                          "EXISTS (SELECT 1 FROM pg_index x WHERE x.indexrelid = c.oid AND "
                          "x.indrelid = '" + business() + "'::regclass)");
    };
    ASSERT_NE(left("'r'"), "");

    ASSERT_EQ(cltest::mv_versioning_off(user_.c, table_), 0);
    EXPECT_EQ(left("'r', 'S', 'i', 'v'"), "")
        << "delta tables, their indexes and sequences, and the view";
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_class c JOIN pg_depend d ON d.objid = c.oid "
                        "WHERE c.relkind = 'S' AND d.refobjid IN (SELECT oid FROM pg_class "
                        "WHERE relnamespace = '" + owner_ + "'::regnamespace AND relname ~ " +
                        delta + ")"),
              0);
    EXPECT_EQ(query_text("SELECT string_agg(objectid || ':' || num || ':' || shape, ' ' ORDER BY "
                         "objectid) FROM " + business()),
              rows_before)
        << "the base rows as they were, the state's edits gone";
    EXPECT_EQ(query_text("SELECT string_agg(fid::text, ',' ORDER BY fid) FROM " + features()),
              base)
        << "only the edits' features go";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + admin("mvtables_modified") +
                        " WHERE registration_id = " + id_),
              0)
        << "the table's marks";
    svre2e::run_sql("DELETE FROM " + business() + " WHERE objectid = 3");
    EXPECT_EQ(query_text("SELECT string_agg(fid::text, ',' ORDER BY fid) FROM " + features()),
              fid(1, 0) + "," + fid(2, 0))
        << "the business table's delete cascades to its feature again";
}

INSTANTIATE_TEST_SUITE_P(Roads, MvWriteE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"port", "direct"})),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
