/*
 * tests/client/clstream_reuse_e2e_test.cpp
 *    What a connection keeps from one query to the next, seen from the client through zylport
 *    and by direct connect: the columns of a query follow the table's definition as it
 *    changes, whether the connection itself or another session changes it; a stream whose
 *    query, box or condition differs from its last one returns the rows of the new one; a
 *    table renamed or dropped is no longer found by its old name and is by its new one.
 */
#include "tests/client/clstream_e2e_fixture.h"

#include <strings.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "vx.h"

namespace {

using namespace clse2e;

// Changes the suite makes to the layer's table and to tables of its own: the suite sets the
// layer up afresh and drops it at its end.
class StreamReuseE2e : public StreamE2e {};

struct Box {
    double x0, y0, x1, y1;
};

constexpr Box kBox{100, 100, 400, 400};

// A query's outcome: its code, the names of its columns, the ids it returned.
struct Outcome {
    int32_t rc = 0;
    std::vector<std::string> columns;
    std::set<int32_t> ids;
};

// Queries the columns of table (in a box of the layer's shape when box is set, with where as
// its condition when given) on a stream of its own, or on s when given, fetching every row.
Outcome query(VX_CONNECTION c, const std::vector<const char*>& columns, const char* table,
              const Box* box, const char* where = nullptr, VX_STREAM reuse = nullptr)
{
    Outcome out;
    VX_STREAM s = reuse;
    if (s == nullptr && (out.rc = VX_stream_create(c, &s)) != 0)
        return out;
    if (s == reuse && (out.rc = VX_stream_close(s, 0)) != 0)
        return out;
    VX_SQL_CONSTRUCT* construct = nullptr;
    EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], table);
    if (where != nullptr)
        construct->where = strdup(where);
    out.rc = VX_stream_query(s, static_cast<int16_t>(columns.size()),
                             const_cast<const char**>(columns.data()), construct);
    VX_sql_construct_free(construct);
    VX_SHAPE shape = nullptr;
    int16_t shape_column = 0;
    for (int16_t i = 0; out.rc == 0 && i < s->row.num_columns; ++i) {
        out.columns.emplace_back(s->row.columns[i].column_name);
        if (s->row.columns[i].zyl_type == VX_SHAPE_TYPE)
            shape_column = static_cast<int16_t>(i + 1);
    }
    if (out.rc == 0 && box != nullptr) {
        EXPECT_NE(shape_column, 0);
        EXPECT_EQ(VX_shape_create(s->coordrefs[shape_column - 1], &shape), 0);
        const VX_POINT ring[5] = {{box->x0, box->y0},
                                  {box->x1, box->y0},
                                  {box->x1, box->y1},
                                  {box->x0, box->y1},
                                  {box->x0, box->y0}};
        EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, shape), 0);
        VX_FILTER f = shape_filter(shape, SM_ENVP);
        std::snprintf(f.table, sizeof f.table, "%s", table);
        out.rc = VX_stream_set_spatial_constraints(s, 2, 0, 1, &f);
    }
    if (out.rc == 0)
        out.rc = VX_stream_execute(s);
    while (out.rc == 0 && (out.rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        out.ids.insert(id);
    }
    if (out.rc == VX_STREAM_FINISHED)
        out.rc = 0;
    VX_shape_free(shape);
    if (reuse == nullptr) {
        EXPECT_EQ(VX_stream_free(s), 0);
    }
    return out;
}

std::vector<std::string> upper(std::vector<std::string> names)
{
    for (std::string& n : names)
        for (char& ch : n)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return names;
}

// Ids of a table of zyltest, read by libpq.
std::set<int32_t> table_ids(const std::string& table)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), ("SELECT id FROM zyltest." + table).c_str()));
    std::set<int32_t> ids;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        ids.insert(std::atoi(PQgetvalue(r.get(), i, 0)));
    return ids;
}

// The box query of every column, run until it succeeds: a change of another session may fail
// the first query after it (the statement the connection kept no longer gives the columns it
// described), never a second one.
Outcome star_query_after_change(VX_CONNECTION c, bool other_session)
{
    Outcome got = query(c, {"*"}, "CL_PARCELS", &kBox);
    if (got.rc != 0 && other_session)
        got = query(c, {"*"}, "CL_PARCELS", &kBox);
    return got;
}

TEST_P(StreamReuseE2e, TheColumnsOfAQueryFollowTheTablesDefinitionWhoeverChangesIt)
{
    run_sql("ALTER TABLE zyltest.cl_parcels DROP COLUMN IF EXISTS note");
    const std::set<int32_t> in_box = ids_meeting(kBox.x0, kBox.y0, kBox.x1, kBox.y1);
    ASSERT_GT(in_box.size(), 100u);
    const std::vector<std::string> before = {"ID", "NAME", "SHAPE"};
    const std::vector<std::string> after = {"ID", "NAME", "SHAPE", "NOTE"};
    struct Case {
        const char* who;
        bool other_session;
    };
    for (const Case& k : {Case{"the connection", false}, Case{"another session", true}}) {
        SCOPED_TRACE(k.who);
        for (int round = 0; round < 2; ++round) { // the second takes what the first kept
            const Outcome got = query(c_, {"*"}, "CL_PARCELS", &kBox);
            ASSERT_EQ(got.rc, 0) << round;
            EXPECT_EQ(upper(got.columns), before);
            EXPECT_EQ(got.ids, in_box);
        }
        if (k.other_session) {
            run_sql("ALTER TABLE zyltest.cl_parcels ADD COLUMN note varchar(12)");
        } else {
            VX_COLUMN_DEF note{};
            std::strcpy(note.column_name, "note");
            note.zyl_type = VX_STRING_TYPE;
            note.size = 12;
            note.nulls_allowed = 1;
            ASSERT_EQ(VX_table_add_column(c_, "CL_PARCELS", &note), 0);
        }
        Outcome got = star_query_after_change(c_, k.other_session);
        ASSERT_EQ(got.rc, 0);
        EXPECT_EQ(upper(got.columns), after);
        EXPECT_EQ(got.ids, in_box);
        got = query(c_, {"*"}, "CL_PARCELS", &kBox);
        ASSERT_EQ(got.rc, 0);
        EXPECT_EQ(upper(got.columns), after);
        if (k.other_session) {
            run_sql("ALTER TABLE zyltest.cl_parcels DROP COLUMN note");
        } else {
            ASSERT_EQ(VX_table_drop_column(c_, "CL_PARCELS", "note"), 0);
        }
        got = star_query_after_change(c_, k.other_session);
        ASSERT_EQ(got.rc, 0);
        EXPECT_EQ(upper(got.columns), before);
        EXPECT_EQ(got.ids, in_box);
    }
}

TEST_P(StreamReuseE2e, AStreamQueriedAgainReturnsTheRowsOfItsNewQuery)
{
    // One stream through every step, and a stream per query, in the same order.
    const Box other{500, 500, 700, 800};
    std::set<int32_t> under_500, in_box = ids_meeting(kBox.x0, kBox.y0, kBox.x1, kBox.y1);
    for (int32_t id : in_box)
        if (id < 500)
            under_500.insert(id);
    ASSERT_FALSE(under_500.empty());
    ASSERT_NE(under_500, in_box);
    struct Step {
        std::vector<const char*> columns;
        const Box* box;
        const char* where;
        std::set<int32_t> ids;
    };
    const std::vector<Step> steps = {
        {{"ID", "SHAPE"}, &kBox, nullptr, in_box},
        {{"ID", "SHAPE"}, &other, nullptr, ids_meeting(other.x0, other.y0, other.x1, other.y1)},
        {{"ID", "SHAPE"}, &kBox, "ID < 500", under_500},
        {{"ID", "NAME", "SHAPE"}, &kBox, "ID < 500", under_500},
        {{"ID", "NAME", "SHAPE"}, &kBox, nullptr, in_box},
        {{"ID", "SHAPE"}, &kBox, "ID < 0", {}},
        {{"ID", "SHAPE"}, &kBox, nullptr, in_box},
    };
    for (bool one_stream : {true, false}) {
        SCOPED_TRACE(one_stream ? "one stream" : "a stream per query");
        VX_STREAM s = nullptr;
        if (one_stream) {
            ASSERT_EQ(VX_stream_create(c_, &s), 0);
        }
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& st = steps[i];
            const Outcome got = query(c_, st.columns, "CL_PARCELS", st.box, st.where, s);
            ASSERT_EQ(got.rc, 0) << "step " << i;
            EXPECT_EQ(got.columns.size(), st.columns.size()) << "step " << i;
            EXPECT_EQ(got.ids, st.ids) << "step " << i;
        }
        if (s != nullptr) {
            EXPECT_EQ(VX_stream_free(s), 0);
        }
    }
}

TEST_P(StreamReuseE2e, ATableRenamedOrDroppedIsFoundByItsNewNameOnly)
{
    run_sql("DROP TABLE IF EXISTS zyltest.cl_names, zyltest.cl_names2;"
            "CREATE TABLE zyltest.cl_names (id integer, note varchar(10));"
            "INSERT INTO zyltest.cl_names VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    const std::set<int32_t> all = {1, 2, 3};
    // The same table by each form of its name, twice over.
    for (const char* name : {"CL_NAMES", "cl_names", "ZYLTEST.CL_NAMES", "CL_NAMES"}) {
        const Outcome got = query(c_, {"ID", "NOTE"}, name, nullptr);
        ASSERT_EQ(got.rc, 0) << name;
        EXPECT_EQ(got.ids, all) << name;
    }
    struct Case {
        const char* what;
        bool other_session;
    };
    for (const Case& k :
         {Case{"renamed by the connection", false}, Case{"renamed by another session", true}}) {
        SCOPED_TRACE(k.what);
        if (k.other_session) {
            run_sql("ALTER TABLE zyltest.cl_names RENAME TO cl_names2");
        } else {
            ASSERT_EQ(VX_table_rename(c_, "CL_NAMES", "CL_NAMES2"), 0);
        }
        EXPECT_NE(query(c_, {"ID", "NOTE"}, "CL_NAMES", nullptr).rc, 0);
        Outcome got = query(c_, {"ID", "NOTE"}, "CL_NAMES2", nullptr);
        ASSERT_EQ(got.rc, 0);
        EXPECT_EQ(got.ids, all);
        run_sql("ALTER TABLE zyltest.cl_names2 RENAME TO cl_names");
        got = query(c_, {"ID", "NOTE"}, "CL_NAMES", nullptr);
        ASSERT_EQ(got.rc, 0);
        EXPECT_EQ(got.ids, all);
        EXPECT_NE(query(c_, {"ID", "NOTE"}, "CL_NAMES2", nullptr).rc, 0);
    }
    for (const Case& k :
         {Case{"dropped by the connection", false}, Case{"dropped by another session", true}}) {
        SCOPED_TRACE(k.what);
        if (k.other_session) {
            run_sql("DROP TABLE zyltest.cl_names");
        } else {
            ASSERT_EQ(VX_table_delete(c_, "CL_NAMES"), 0);
        }
        EXPECT_NE(query(c_, {"ID", "NOTE"}, "CL_NAMES", nullptr).rc, 0);
        run_sql("CREATE TABLE zyltest.cl_names (id integer, note varchar(10));"
                "INSERT INTO zyltest.cl_names VALUES (7), (8)");
        const Outcome got = query(c_, {"ID", "NOTE"}, "CL_NAMES", nullptr);
        ASSERT_EQ(got.rc, 0);
        EXPECT_EQ(got.ids, table_ids("cl_names"));
        EXPECT_EQ(got.ids, (std::set<int32_t>{7, 8}));
        run_sql("DELETE FROM zyltest.cl_names; INSERT INTO zyltest.cl_names VALUES (1, 'one'), "
                "(2, 'two'), (3, 'three')");
    }
    run_sql("DROP TABLE IF EXISTS zyltest.cl_names");
}

INSTANTIATE_TEST_SUITE_P(Roads, StreamReuseE2e, testing::Values(std::string("socket"), std::string("direct")),
                         road_name);

} // namespace
