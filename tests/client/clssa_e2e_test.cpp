/*
 * tests/client/clssa_e2e_test.cpp
 *    Server-side plug-ins of examples/ssa and of tests/client/ssa, through zylport and by
 *    direct connect.
 *
 *    query kind: 100,000 rows of the producer fetched equal the generated ones, shapes point
 *           for point; a plug-in that queries a table through its loop-back in SSA_exec; the
 *           example filter over a layer query of 100,000 points passes exactly the matching
 *           features, their points and the layer's reference
 *    write kind: 10,000 rows handed to the consumer row by row and buffered arrive whole
 *           (its report counts and sums them)
 *    inserts and updates through a plug-in: the rows it gives for each written row are
 *           inserted (none, one or three per row), row by row and buffered; an update writes
 *           its one row, or nothing where it gives none; a refused plug-in leaves the stream
 *           inserting as before
 *    malformed requests (raw client): input count -1, type 9, a negative size end the
 *           connection and a new one works at once; a blob above MAXBLOBSIZE is answered -80;
 *           damaged shape bytes and a shape or layer reference whose text names a file are
 *           answered (the file never opened) and the channel stays in step
 *    loading refused: names that are no plain file name, a link out of ssa/, a library
 *           writable by others or of a fourth owner, a group-writable ssa/: -183, the serving
 *           process's loaded objects unchanged
 *    owners: with accounts made for the test, a zylport running as one account on a home owned
 *           by another loads plug-ins owned by root, by the home's owner and by its own
 *           account, and refuses one of a fourth account (-183, nothing loaded)
 *    invocation: the same library invoked twice on a stream is loaded once and initialised
 *           twice; close and free call SSA_close and SSA_free_description once each (the
 *           journal plug-in); a library without SSA_fetch answers -183 and is not kept; SSA_init and
 *           SSA_describe failures answer -188 with both messages; command 128 on a stream
 *           without a plug-in answers -128; the client refuses bad inputs before traffic
 *    counting: a plug-in's loop-back commands count in its owner's opcount (the owner's process
 *           information, TCP road)
 *    encodings: a missing library (-183), SSA_init and SSA_describe failures (-188) and a good
 *           call answer alike on native and XDR channels, each with its extended error, and
 *           the connection serves on; so do a refused filter (the query unfiltered) and a good one
 *    thread life: freeing a stream right after an invocation with loop-back traffic, 1,000
 *           times, leaves no thread behind in the serving process; a plug-in's own thread
 *           calling the loop-back after SSA_exec returned gets -10 (nothing runs), and the
 *           stream is freed while it still calls
 */
#include <dirent.h>
#include <dlfcn.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "client/clinsert.h"
#include "client/clnt.h"
#include "client/clutil.h"
#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "geom/qmgeom.h"
#include "client/clstream.h"
#include "tests/client/client_e2e_fixture.h"
#include "tests/server/svr_raw_client.h"
#include "vx.h"
#include "zyl_ssa.h"

namespace {

using cltest::RoadSuite;

struct SsaE2e : RoadSuite<SsaE2e> {
    static constexpr const char* kSchema = "ssa_e2e";

    static void SetUpTestSuite()
    {
        RoadSuite::SetUpTestSuite();
        point_layer_loaded = false; /* a fresh instance holds no layer yet */
    }
    static inline bool point_layer_loaded = false;

    VX_STREAM stream()
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c_.c, &s), 0);
        return s;
    }
    // A table (num, txt) of the test login made anew (one an interrupted run left goes first).
    std::string fresh_table(const std::string& table)
    {
        VX_table_delete(c_.c, table.c_str());
        EXPECT_EQ(cltest::create_num_text_table(c_.c, table.c_str(), "txt"), 0);
        return table;
    }
    std::string ext_error(VX_STREAM s)
    {
        VX_ERROR e{};
        VX_stream_get_ext_error(s, &e);
        return std::string(e.err_msg1) + " | " + e.err_msg2;
    }
};

int32_t invoke_with_text(VX_STREAM s, int32_t fetch, const char* library, const char* text)
{
    VX_INPUT_DESC desc{VX_STRING_TYPE, static_cast<int32_t>(std::strlen(text))};
    void* values[] = {const_cast<char*>(text)};
    return VX_stream_invoke_ssa(s, fetch, 1, &desc, values, library);
}

// The query of columns from the one table on stream s: VX_stream_query's code.
int32_t query_table(VX_STREAM s, int32_t count, const char** columns, const std::string& table)
{
    VX_SQL_CONSTRUCT construct{};
    char slot[64] = "";
    std::snprintf(slot, sizeof slot, "%s", table.c_str());
    char* tables[] = {slot};
    construct.num_tables = 1;
    construct.tables = tables;
    return VX_stream_query(s, count, columns, &construct);
}

TEST_P(SsaE2e, ProducedRowsEqualTheGeneratedOnes)
{
    VX_STREAM s = stream();
    int32_t count = 100000;
    VX_INPUT_DESC desc{VX_INTEGER_TYPE, 4};
    void* values[] = {&count};
    ASSERT_EQ(VX_stream_invoke_ssa(s, 1, 1, &desc, values, "produce"), 0) << ext_error(s);
    int16_t columns = 0;
    ASSERT_EQ(VX_stream_num_result_columns(s, &columns), 0);
    ASSERT_EQ(columns, 3);
    ASSERT_EQ(VX_stream_execute(s), 0) << ext_error(s);
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_shape_create(nullptr, &shape), 0);
    int32_t i = 0, rc = 0;
    for (; (rc = VX_stream_fetch(s)) == 0; ++i) {
        int32_t id = -1;
        double val = -1;
        ASSERT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        ASSERT_EQ(VX_stream_get_double(s, 2, &val), 0);
        ASSERT_EQ(VX_stream_get_shape(s, 3, shape), 0);
        ASSERT_EQ(id, i);
        ASSERT_EQ(val, i * 0.5);
        VX_POINT p{};
        int32_t n = 0;
        ASSERT_EQ(VX_shape_get_num_points(shape, 1, 0, &n), 0);
        ASSERT_EQ(n, 1);
        ASSERT_EQ(VX_shape_get_points(shape, 1, 0, nullptr, &p, nullptr, nullptr), 0);
        ASSERT_EQ(p.x, i % 1000 + 1) << i;
        ASSERT_EQ(p.y, i / 1000 + 1) << i;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(i, count);
    VX_shape_free(shape);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// Rows of (id, val, point) handed to the consumer, then its report of what it received.
void write_and_report(SsaE2e* t, bool buffered)
{
    VX_STREAM w = t->stream();
    ASSERT_EQ(invoke_with_text(w, 0, "consume", "consume"), 0) << t->ext_error(w);
    if (buffered) {
        ASSERT_EQ(VX_stream_set_write_mode(w, 1), 0);
    }
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_shape_create(nullptr, &shape), 0);
    const int32_t rows = 10000;
    double id_sum = 0, val_sum = 0, x_sum = 0;
    for (int32_t i = 0; i < rows; ++i) {
        const double val = i * 0.25;
        VX_POINT p{static_cast<double>(i % 500 + 1), 7};
        ASSERT_EQ(VX_shape_generate_point(1, &p, nullptr, nullptr, shape), 0);
        ASSERT_EQ(VX_stream_set_integer(w, 1, &i), 0);
        ASSERT_EQ(VX_stream_set_double(w, 2, &val), 0);
        ASSERT_EQ(VX_stream_set_shape(w, 3, shape), 0);
        ASSERT_EQ(VX_stream_execute(w), 0) << i << " " << t->ext_error(w);
        id_sum += i;
        val_sum += val;
        x_sum += p.x;
    }
    if (buffered) {
        ASSERT_EQ(VX_stream_flush_buffered_writes(w), 0) << t->ext_error(w);
    }
    VX_shape_free(shape);
    VX_STREAM r = t->stream();
    ASSERT_EQ(invoke_with_text(r, 1, "consume", "report"), 0) << t->ext_error(r);
    ASSERT_EQ(VX_stream_execute(r), 0);
    ASSERT_EQ(VX_stream_fetch(r), 0) << t->ext_error(r);
    int32_t received = 0;
    double got_ids = 0, got_vals = 0, got_x = 0;
    EXPECT_EQ(VX_stream_get_integer(r, 1, &received), 0);
    EXPECT_EQ(VX_stream_get_double(r, 2, &got_ids), 0);
    EXPECT_EQ(VX_stream_get_double(r, 3, &got_vals), 0);
    EXPECT_EQ(VX_stream_get_double(r, 4, &got_x), 0);
    EXPECT_EQ(received, rows);
    EXPECT_EQ(got_ids, id_sum);
    EXPECT_EQ(got_vals, val_sum);
    EXPECT_EQ(got_x, x_sum);
    EXPECT_EQ(VX_stream_fetch(r), VX_STREAM_FINISHED);
    EXPECT_EQ(VX_stream_free(r), 0);
    EXPECT_EQ(VX_stream_free(w), 0);
}

TEST_P(SsaE2e, WrittenRowsArriveWholeRowByRow)
{
    write_and_report(this, false);
}

TEST_P(SsaE2e, WrittenRowsArriveWholeBuffered)
{
    write_and_report(this, true);
}

TEST_P(SsaE2e, PluginQueriesThroughItsLoopback)
{
    const std::string table = fresh_table("ssa_counted_" + GetParam());
    VX_STREAM w = stream();
    const char* columns[] = {"num", "txt"};
    ASSERT_EQ(VX_stream_insert_table(w, table.c_str(), 2, columns), 0);
    for (int32_t i = 0; i < 37; ++i) {
        ASSERT_EQ(VX_stream_set_integer(w, 1, &i), 0);
        ASSERT_EQ(VX_stream_set_string(w, 2, "x"), 0);
        ASSERT_EQ(VX_stream_execute(w), 0);
    }
    ASSERT_EQ(VX_stream_free(w), 0);
    VX_STREAM s = stream();
    ASSERT_EQ(invoke_with_text(s, 1, "tablecount", (table + ":num").c_str()), 0) << ext_error(s);
    ASSERT_EQ(VX_stream_execute(s), 0) << ext_error(s);
    ASSERT_EQ(VX_stream_fetch(s), 0) << ext_error(s);
    int32_t rows = 0;
    EXPECT_EQ(VX_stream_get_integer(s, 1, &rows), 0);
    EXPECT_EQ(rows, 37);
    EXPECT_EQ(VX_stream_free(s), 0);
    EXPECT_EQ(VX_table_delete(c_.c, table.c_str()), 0);
}

// ---- inserts and updates through a plug-in (ssatest_repeat: row n comes out n % 4 times) ----

// The (num, txt) rows of a table in the test login's schema, in order.
std::vector<std::pair<int32_t, std::string>> table_rows(const std::string& table)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(
        PQexec(c.get(), ("SELECT num, txt FROM " + table + " ORDER BY num, txt").c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get());
    std::vector<std::pair<int32_t, std::string>> rows;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        rows.emplace_back(std::atoi(PQgetvalue(r.get(), i, 0)), PQgetvalue(r.get(), i, 1));
    return rows;
}

TEST_P(SsaE2e, InsertsThroughPluginStoreItsRowsRowByRowAndBuffered)
{
    const std::string table = fresh_table("ssa_repeat_ins_" + GetParam());
    std::vector<std::pair<int32_t, std::string>> expected;
    const int32_t rows = 1000;
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "row by row");
        VX_STREAM w = stream();
        const char* columns[] = {"num", "txt"};
        ASSERT_EQ(VX_stream_insert_table(w, table.c_str(), 2, columns), 0);
        ASSERT_EQ(VX_stream_set_ssa_filter(w, "ssatest_repeat", "num,txt"), 0) << ext_error(w);
        if (buffered) {
            ASSERT_EQ(VX_stream_set_write_mode(w, 1), 0);
        }
        const int32_t first = buffered ? rows : 0;
        for (int32_t n = first; n < first + rows; ++n) {
            ASSERT_EQ(VX_stream_set_integer(w, 1, &n), 0);
            ASSERT_EQ(VX_stream_set_string(w, 2, "x"), 0);
            ASSERT_EQ(VX_stream_execute(w), 0) << n << " " << ext_error(w);
            for (int32_t k = 0; k < n % 4; ++k)
                expected.emplace_back(n + k * 100000, "copy " + std::to_string(k));
        }
        if (buffered) {
            ASSERT_EQ(VX_stream_flush_buffered_writes(w), 0) << ext_error(w);
        }
        EXPECT_EQ(VX_stream_free(w), 0);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(table_rows(table), expected);
    EXPECT_EQ(VX_table_delete(c_.c, table.c_str()), 0);
}

// A table (id, num, txt) whose row ids the user keeps in id, with rows n = 0 .. rows - 1 of
// (n, n, "x").
void create_id_table(VX_CONNECTION c, const std::string& table, int32_t rows)
{
    VX_COLUMN_DEF cols[3] = {};
    const char* names[] = {"id", "num", "txt"};
    const int32_t types[] = {VX_INTEGER_TYPE, VX_INTEGER_TYPE, VX_STRING_TYPE};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(cols[i].column_name, sizeof cols[i].column_name, "%s", names[i]);
        cols[i].zyl_type = types[i];
        cols[i].nulls_allowed = i > 0;
        cols[i].row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
    }
    cols[2].size = 40;
    ASSERT_EQ(VX_table_create(c, table.c_str(), 3, cols, nullptr), 0) << c->error.err_msg1;
    VX_REGINFO r = nullptr;
    ASSERT_EQ(VX_reginfo_create(&r), 0);
    EXPECT_EQ(VX_registration_get_info(c, table.c_str(), r), 0) << c->error.err_msg1;
    EXPECT_EQ(VX_reginfo_set_rowid_column(r, "id", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER), 0);
    EXPECT_EQ(VX_registration_alter(c, r), 0) << c->error.err_msg1;
    VX_reginfo_free(r);
    VX_STREAM w = nullptr;
    ASSERT_EQ(VX_stream_create(c, &w), 0);
    ASSERT_EQ(VX_stream_insert_table(w, table.c_str(), 3, names), 0);
    for (int32_t n = 0; n < rows; ++n) {
        ASSERT_EQ(VX_stream_set_integer(w, 1, &n), 0);
        ASSERT_EQ(VX_stream_set_integer(w, 2, &n), 0);
        ASSERT_EQ(VX_stream_set_string(w, 3, "x"), 0);
        ASSERT_EQ(VX_stream_execute(w), 0);
    }
    ASSERT_EQ(VX_stream_free(w), 0);
}

TEST_P(SsaE2e, UpdatesThroughPluginWriteItsRowAndNothingWhereItGivesNone)
{
    const std::string table = "ssa_repeat_upd_" + GetParam();
    VX_table_delete(c_.c, table.c_str()); // left by an interrupted run
    const int32_t rows = 60;
    create_id_table(c_.c, table, rows);
    const char* columns[] = {"num", "txt"};
    // rows 0 to 19: one update each by its where clause, with the row's own number
    for (int32_t n = 0; n < 20; ++n) {
        VX_STREAM u = stream();
        const std::string where = "id = " + std::to_string(n);
        ASSERT_EQ(VX_stream_update_table(u, table.c_str(), 2, columns, where.c_str()), 0);
        ASSERT_EQ(VX_stream_set_ssa_filter(u, "ssatest_repeat", "num,txt"), 0) << ext_error(u);
        ASSERT_EQ(VX_stream_set_integer(u, 1, &n), 0);
        ASSERT_EQ(VX_stream_set_string(u, 2, "y"), 0);
        ASSERT_EQ(VX_stream_execute(u), 0) << n << " " << ext_error(u); // also with no row
        EXPECT_EQ(VX_stream_free(u), 0);
    }
    // rows 20 to 39 by row id one at a time, rows 40 to 59 buffered
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "row by row");
        VX_STREAM u = stream();
        int32_t id = 0;
        ASSERT_EQ(VX_stream_update_row(u, table.c_str(), &id, 2, columns), 0) << ext_error(u);
        ASSERT_EQ(VX_stream_set_ssa_filter(u, "ssatest_repeat", "num,txt"), 0) << ext_error(u);
        if (buffered) {
            ASSERT_EQ(VX_stream_set_write_mode(u, 1), 0);
        }
        for (id = buffered ? 40 : 20; id < (buffered ? 60 : 40); ++id) {
            ASSERT_EQ(VX_stream_set_integer(u, 1, &id), 0);
            ASSERT_EQ(VX_stream_set_string(u, 2, "y"), 0);
            ASSERT_EQ(VX_stream_execute(u), 0) << id << " " << ext_error(u);
        }
        if (buffered) {
            EXPECT_EQ(VX_stream_flush_buffered_writes(u), 0) << ext_error(u);
        }
        EXPECT_EQ(VX_stream_free(u), 0);
    }
    std::vector<std::pair<int32_t, std::string>> expected;
    for (int32_t n = 0; n < rows; ++n)
        expected.emplace_back(n, n % 4 == 0 ? "x" : "copy 0");
    EXPECT_EQ(table_rows(table), expected);
    EXPECT_EQ(VX_table_delete(c_.c, table.c_str()), 0);
}

TEST_P(SsaE2e, RefusedPluginLeavesTheWriteStreamWritingWithoutIt)
{
    const std::string table = fresh_table("ssa_repeat_fail_" + GetParam());
    VX_STREAM w = stream();
    const char* columns[] = {"num", "txt"};
    ASSERT_EQ(VX_stream_insert_table(w, table.c_str(), 2, columns), 0);
    // the plug-in refuses a text column it cannot find: its SSA_init fails
    EXPECT_EQ(VX_stream_set_ssa_filter(w, "ssatest_repeat", "num,nothing"), VX_SSA_EXEC_ERROR);
    EXPECT_NE(ext_error(w).find("no integer and text columns"), std::string::npos)
        << ext_error(w);
    // and the stream inserts as before, without it
    int32_t n = 3;
    ASSERT_EQ(VX_stream_set_integer(w, 1, &n), 0);
    ASSERT_EQ(VX_stream_set_string(w, 2, "x"), 0);
    ASSERT_EQ(VX_stream_execute(w), 0) << ext_error(w);
    EXPECT_EQ(VX_stream_free(w), 0);
    EXPECT_EQ(table_rows(table), (std::vector<std::pair<int32_t, std::string>>{{3, "x"}}));
    EXPECT_EQ(VX_table_delete(c_.c, table.c_str()), 0);
}

// ---- a filter over a layer query ----

constexpr const char* kPointLayer = "SSA_PTS";
constexpr int32_t kPointFeatures = 100000;

// A point layer (ID, NAME of name_size characters, SHAPE) of references with 1,000 units a
// coordinate unit, made anew; its reference into *ref (caller frees with VX_coordref_free).
void create_point_layer(VX_CONNECTION c, const char* table, int32_t name_size, int32_t features,
                        VX_COORDREF* ref)
{
    VX_table_delete(c, table); // left by an interrupted run
    VX_COLUMN_DEF cols[2] = {};
    std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "ID");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    std::snprintf(cols[1].column_name, sizeof cols[1].column_name, "NAME");
    cols[1].zyl_type = VX_STRING_TYPE;
    cols[1].size = name_size;
    cols[1].nulls_allowed = 1;
    ASSERT_EQ(VX_table_create(c, table, 2, cols, nullptr), 0) << c->error.err_msg1;
    VX_LAYERINFO layer = nullptr;
    ASSERT_EQ(VX_coordref_create(ref), 0);
    ASSERT_EQ(VX_coordref_set_xy(*ref, 0.0, 0.0, 1000.0), 0);
    ASSERT_EQ(VX_layerinfo_create(*ref, &layer), 0);
    ASSERT_EQ(VX_layerinfo_set_spatial_column(layer, table, "SHAPE"), 0);
    ASSERT_EQ(VX_layerinfo_set_shape_types(layer, VX_EFLAG_POINT), 0);
    ASSERT_EQ(VX_layerinfo_set_grid_sizes(layer, 50.0, 0, 0), 0);
    ASSERT_EQ(VX_layer_create(c, layer, features, 1), 0) << c->error.err_msg1;
    VX_layerinfo_free(layer);
}

// The layer (ID, NAME, SHAPE) of 100,000 points, feature i at (i % 1000 + 1, i / 1000 + 1)
// named "k<i % 10>", loaded through the client once for the suite's instance and roads.
void load_point_layer(VX_CONNECTION c)
{
    if (SsaE2e::point_layer_loaded)
        return;
    VX_COORDREF ref = nullptr;
    ASSERT_NO_FATAL_FAILURE(create_point_layer(c, kPointLayer, 8, kPointFeatures, &ref));
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_shape_create(ref, &shape), 0);
    VX_STREAM w = nullptr;
    ASSERT_EQ(VX_stream_create(c, &w), 0);
    const char* columns[] = {"ID", "NAME", "SHAPE"};
    ASSERT_EQ(VX_stream_insert_table(w, kPointLayer, 3, columns), 0) << w->error.err_msg1;
    ASSERT_EQ(VX_stream_set_write_mode(w, 1), 0);
    for (int32_t i = 0; i < kPointFeatures; ++i) {
        const VX_POINT p{static_cast<double>(i % 1000 + 1), static_cast<double>(i / 1000 + 1)};
        const std::string name = "k" + std::to_string(i % 10);
        ASSERT_EQ(VX_shape_generate_point(1, &p, nullptr, nullptr, shape), 0);
        ASSERT_EQ(VX_stream_set_integer(w, 1, &i), 0);
        ASSERT_EQ(VX_stream_set_string(w, 2, name.c_str()), 0);
        ASSERT_EQ(VX_stream_set_shape(w, 3, shape), 0);
        ASSERT_EQ(VX_stream_execute(w), 0) << i;
    }
    ASSERT_EQ(VX_stream_flush_buffered_writes(w), 0) << w->error.err_msg1;
    ASSERT_EQ(VX_stream_free(w), 0);
    VX_shape_free(shape);
    VX_coordref_free(ref);
    SsaE2e::point_layer_loaded = true;
}

TEST_P(SsaE2e, FilterOverALayerQueryPassesExactlyTheMatchingFeatures)
{
    {
        cltest::Connection loader; // in process: the load is set-up, not what is shown
        ASSERT_EQ(roads_->open("direct", &loader.c), 0);
        ASSERT_NO_FATAL_FAILURE(load_point_layer(loader.c));
    }
    VX_STREAM s = stream();
    const char* columns[] = {"ID", "NAME", "SHAPE"};
    ASSERT_EQ(query_table(s, 3, columns, kPointLayer), 0) << s->error.err_msg1;
    ASSERT_EQ(VX_stream_set_ssa_filter(s, "filter", "NAME=k3"), 0) << ext_error(s);
    ASSERT_EQ(VX_stream_execute(s), 0) << ext_error(s);
    VX_SHAPE got = nullptr;
    ASSERT_EQ(VX_shape_create(nullptr, &got), 0);
    std::set<int32_t> passed;
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t id = -1;
        ASSERT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        passed.insert(id);
        ASSERT_EQ(VX_stream_get_shape(s, 3, got), 0);
        VX_POINT p{};
        ASSERT_EQ(VX_shape_get_points(got, 1, 0, nullptr, &p, nullptr, nullptr), 0);
        ASSERT_EQ(p.x, id % 1000 + 1) << id;
        ASSERT_EQ(p.y, id / 1000 + 1) << id;
        double falsex = -1, falsey = -1, units = 0;
        ASSERT_EQ(VX_coordref_get_xy(got->coordref, &falsex, &falsey, &units), 0);
        ASSERT_EQ(units, 1000.0) << "the layer's reference";
        ASSERT_EQ(s->row.eflags[2] & 0x10000000, 0) << "no reference of its own";
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    std::set<int32_t> expected;
    for (int32_t i = 3; i < kPointFeatures; i += 10)
        expected.insert(i);
    EXPECT_EQ(passed, expected);
    VX_shape_free(got);
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(SsaE2e, InsertsIntoALayerThroughPluginStoreItsRowsWithTheirShapes)
{
    const std::string table = "SSA_REPEAT_PTS_" + GetParam();
    VX_COORDREF ref = nullptr;
    ASSERT_NO_FATAL_FAILURE(create_point_layer(c_.c, table.c_str(), 40, 1000, &ref));
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_shape_create(ref, &shape), 0);
    int32_t expected = 0;
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "row by row");
        VX_STREAM w = stream();
        const char* columns[] = {"ID", "NAME", "SHAPE"};
        ASSERT_EQ(VX_stream_insert_table(w, table.c_str(), 3, columns), 0) << w->error.err_msg1;
        ASSERT_EQ(VX_stream_set_ssa_filter(w, "ssatest_repeat", "ID,NAME"), 0) << ext_error(w);
        if (buffered) {
            ASSERT_EQ(VX_stream_set_write_mode(w, 1), 0);
        }
        for (int32_t n = buffered ? 100 : 0; n < (buffered ? 200 : 100); ++n) {
            const VX_POINT p{static_cast<double>(n + 1), 7.0};
            ASSERT_EQ(VX_shape_generate_point(1, &p, nullptr, nullptr, shape), 0);
            ASSERT_EQ(VX_stream_set_integer(w, 1, &n), 0);
            ASSERT_EQ(VX_stream_set_string(w, 2, "x"), 0);
            ASSERT_EQ(VX_stream_set_shape(w, 3, shape), 0);
            ASSERT_EQ(VX_stream_execute(w), 0) << n << " " << ext_error(w);
            expected += n % 4;
        }
        if (buffered) {
            ASSERT_EQ(VX_stream_flush_buffered_writes(w), 0) << ext_error(w);
        }
        EXPECT_EQ(VX_stream_free(w), 0);
    }
    // every copy stored with its row's point
    VX_STREAM q = stream();
    const char* columns[] = {"ID", "SHAPE"};
    ASSERT_EQ(query_table(q, 2, columns, table), 0) << q->error.err_msg1;
    ASSERT_EQ(VX_stream_execute(q), 0) << q->error.err_msg1;
    int32_t rows = 0;
    while (VX_stream_fetch(q) == 0) {
        int32_t id = -1;
        ASSERT_EQ(VX_stream_get_integer(q, 1, &id), 0);
        ASSERT_EQ(VX_stream_get_shape(q, 2, shape), 0);
        VX_POINT p{};
        ASSERT_EQ(VX_shape_get_points(shape, 1, 0, nullptr, &p, nullptr, nullptr), 0);
        EXPECT_EQ(p.x, id % 100000 + 1) << id;
        EXPECT_EQ(p.y, 7.0) << id;
        ++rows;
    }
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(VX_stream_free(q), 0);
    VX_shape_free(shape);
    VX_coordref_free(ref);
    EXPECT_EQ(VX_table_delete(c_.c, table.c_str()), 0);
}

TEST_P(SsaE2e, LibraryWithoutFetchIsRefusedAndNotKept)
{
    VX_STREAM s = stream();
    EXPECT_EQ(invoke_with_text(s, 1, "ssatest_nofetch", "x"), VX_SSA_LOAD_ERROR);
    EXPECT_EQ(invoke_with_text(s, 1, "no_such_plugin", "x"), VX_SSA_LOAD_ERROR);
    if (GetParam() == "direct") {
        void* kept = dlopen((roads_->home() + "/ssa/ssatest_nofetch.so").c_str(),
                            RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(kept, nullptr) << "the library stayed loaded";
        if (kept != nullptr)
            dlclose(kept);
    }
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(SsaE2e, InitAndDescribeFailuresGiveBothMessages)
{
    struct Case {
        const char* mode;
        const char* entry;
    } cases[] = {{"init", "SSA_init"}, {"describe", "SSA_describe"}};
    for (const Case& c : cases) {
        VX_STREAM s = stream();
        EXPECT_EQ(invoke_with_text(s, 1, "ssatest_fail", c.mode), VX_SSA_EXEC_ERROR) << c.mode;
        VX_ERROR e{};
        ASSERT_EQ(VX_stream_get_ext_error(s, &e), 0);
        EXPECT_EQ(e.zyl_error, VX_SSA_EXEC_ERROR);
        EXPECT_EQ(e.ext_error, -77);
        EXPECT_NE(std::string(e.err_msg1).find(std::string("Error while calling ") + c.entry),
                  std::string::npos)
            << e.err_msg1;
        EXPECT_EQ(std::string(e.err_msg2), std::string("failing in ") + c.mode);
        EXPECT_EQ(VX_stream_free(s), 0);
    }
}

TEST_P(SsaE2e, ExecuteWithoutPluginAnswers128)
{
    VX_STREAM s = stream();
    CHANLSYS* ch = c_.c->channel;
    ASSERT_EQ(VXS_srvr_command(ch, 128), 0);
    ASSERT_EQ(CH_write_long(ch, s->id), 0);
    EXPECT_EQ(clnt_read_code(ch), VX_INVALID_STREAM_OPERATION);
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(SsaE2e, ClientRefusesBadInputsBeforeTraffic)
{
    VX_STREAM s = stream();
    int32_t n = 1;
    struct Case {
        VX_INPUT_DESC desc;
        void* value;
        int32_t count;
        int32_t code;
    } cases[] = {
        {{9, 4}, &n, 1, VX_INVALID_PARAM_VALUE},
        {{0, 4}, &n, 1, VX_INVALID_PARAM_VALUE},
        {{VX_INTEGER_TYPE, 4}, nullptr, 1, VX_INVALID_POINTER},
        {{VX_INTEGER_TYPE, -1}, &n, 1, VX_INVALID_PARAM_VALUE},
        {{VX_INTEGER_TYPE, 4}, &n, -1, VX_INVALID_PARAM_VALUE},
    };
    for (const Case& c : cases) {
        VX_INPUT_DESC desc = c.desc;
        void* values[] = {c.value};
        EXPECT_EQ(VX_stream_invoke_ssa(s, 1, c.count, &desc, values, "produce"), c.code);
    }
    EXPECT_EQ(VX_stream_invoke_ssa(s, 1, 0, nullptr, nullptr, nullptr), VX_INVALID_POINTER);
    // the channel is in step: the next invocation works
    EXPECT_EQ(VX_stream_invoke_ssa(s, 1, 0, nullptr, nullptr, "produce"), 0) << ext_error(s);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// The threads of the process that serves the connection (the server's, or this one's in
// direct connect), from its task list.
int count_threads(VX_CONNECTION c)
{
    const std::string tasks =
        c->server_pid > 0 ? "/proc/" + std::to_string(c->server_pid) + "/task" : "/proc/self/task";
    int n = 0;
    if (DIR* d = opendir(tasks.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST_P(SsaE2e, FreeingAfterLoopbackTrafficLeavesNoThread)
{
    const std::string table = fresh_table("ssa_threads");
    VX_STREAM_SPEC spec{};
    ASSERT_EQ(VX_connection_get_stream_spec(c_.c, &spec), 0);
    spec.pool_size = 0; // every free reaches the server
    ASSERT_EQ(VX_connection_set_stream_spec(c_.c, &spec), 0);
    const int before = count_threads(c_.c);
    ASSERT_GT(before, 0);
    for (int i = 0; i < 1000; ++i) {
        VX_STREAM s = stream();
        ASSERT_EQ(invoke_with_text(s, 1, "tablecount", (table + ":num").c_str()), 0) << ext_error(s);
        ASSERT_EQ(VX_stream_execute(s), 0) << ext_error(s);
        ASSERT_EQ(VX_stream_free(s), 0);
    }
    EXPECT_EQ(count_threads(c_.c), before);
    EXPECT_EQ(VX_table_delete(c_.c, table.c_str()), 0);
}

std::string road_name(const testing::TestParamInfo<std::string>& info);

// ---- the journal plug-in: what the server calls, in order ----

std::vector<std::string> journal_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct Journal {
    Journal()
    {
        char name[] = "/tmp/ssa_journal_XXXXXX";
        const int fd = mkstemp(name);
        close(fd);
        path = name;
    }
    ~Journal() { unlink(path.c_str()); }
    std::string path;
};

void pool_size_zero(VX_CONNECTION c)
{
    VX_STREAM_SPEC spec{};
    ASSERT_EQ(VX_connection_get_stream_spec(c, &spec), 0);
    spec.pool_size = 0; // every free reaches the server
    ASSERT_EQ(VX_connection_set_stream_spec(c, &spec), 0);
}

TEST_P(SsaE2e, InvokedTwiceLoadsOnceAndCloseAndFreeEndItOnce)
{
    pool_size_zero(c_.c);
    Journal j;
    VX_STREAM s = stream();
    ASSERT_EQ(invoke_with_text(s, 1, "ssatest_journal", j.path.c_str()), 0) << ext_error(s);
    ASSERT_EQ(VX_stream_close(s, 1), 0); // command 46
    ASSERT_EQ(invoke_with_text(s, 1, "ssatest_journal", j.path.c_str()), 0) << ext_error(s);
    ASSERT_EQ(VX_stream_free(s), 0); // command 45
    EXPECT_EQ(journal_lines(j.path),
              (std::vector<std::string>{"load", "init", "describe", "close 0", "free_description",
                                        "init", "describe", "close 1", "free_description"}));
}

TEST_P(SsaE2e, StrayThreadOfPluginGetsChannelFailureAndFreeReturns)
{
    pool_size_zero(c_.c);
    Journal j;
    VX_STREAM s = stream();
    ASSERT_EQ(invoke_with_text(s, 1, "ssatest_stray", ("stray:" + j.path).c_str()), 0)
        << ext_error(s);
    ASSERT_EQ(VX_stream_execute(s), 0) << ext_error(s); // SSA_exec started the thread
    std::ofstream(j.path, std::ios::app) << "go\n";          // and has returned
    auto strays = [&j] {
        std::vector<std::string> got;
        for (const std::string& l : journal_lines(j.path))
            if (l.rfind("stray ", 0) == 0)
                got.push_back(l);
        return got;
    };
    ASSERT_TRUE(svrclient::wait_until([&] { return strays().size() >= 5; }));
    for (const std::string& l : strays()) // outside every plug-in call nothing runs
        EXPECT_EQ(l, "stray -10");
    // while the thread still calls; inside SSA_close a call of it may pass, as any other
    ASSERT_EQ(VX_stream_free(s), 0);
    ASSERT_TRUE(svrclient::wait_until([&] {
        const auto got = strays();
        return !got.empty() && (got.back() == "stray -92" || got.back() == "stray -5");
    })) << "the thread sees its connection gone: " << strays().size() << " "
        << (strays().empty() ? "" : strays().back());
    // the owner's connection is unharmed
    VX_STREAM again = stream();
    EXPECT_EQ(VX_stream_invoke_ssa(again, 1, 0, nullptr, nullptr, "produce"), 0);
    EXPECT_EQ(VX_stream_free(again), 0);
}

// ---- malformed requests from a raw client ----

// Command 126 on stream id with the given descriptions written raw (count as given).
bool send_descriptions(CHANLSYS* ch, int32_t id, int16_t count, const VX_INPUT_DESC* descs)
{
    if (VXS_srvr_command(ch, 126) != 0 || CH_write_long(ch, id) != 0 || CH_write_short(ch, 1) != 0)
        return false;
    if (count < 0)
        return CH_write_short(ch, count) == 0 && CH_flush(ch) == 0;
    return CH_write_input_desc(ch, count, descs) == 0 && CH_flush(ch) == 0;
}

// The connection the server ended answers no more: any read fails.
bool connection_ended(CHANLSYS* ch)
{
    int32_t code = 0;
    return CH_read_long(ch, &code) != 0;
}

struct SsaRawE2e : RoadSuite<SsaRawE2e> {
    static constexpr const char* kSchema = "ssa_raw_e2e";

    // A new connection works at once: a producer's first row comes.
    void new_connection_works()
    {
        cltest::Connection fresh;
        ASSERT_EQ(roads_->open(GetParam(), &fresh.c), 0);
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(fresh.c, &s), 0);
        ASSERT_EQ(VX_stream_invoke_ssa(s, 1, 0, nullptr, nullptr, "produce"), 0);
        ASSERT_EQ(VX_stream_execute(s), 0);
        EXPECT_EQ(VX_stream_fetch(s), 0);
        EXPECT_EQ(VX_stream_free(s), 0);
    }
};

TEST_P(SsaRawE2e, DescriptionsThatCannotBeReadPastEndTheConnection)
{
    const VX_INPUT_DESC type9{9, 4};
    const VX_INPUT_DESC negative_size{VX_INTEGER_TYPE, -4};
    struct Case {
        const char* name;
        int16_t count;
        const VX_INPUT_DESC* desc;
    } cases[] = {{"count -1", -1, nullptr}, {"type 9", 1, &type9}, {"size -4", 1, &negative_size}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cltest::Connection raw;
        ASSERT_EQ(roads_->open(GetParam(), &raw.c), 0);
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(raw.c, &s), 0);
        ASSERT_TRUE(send_descriptions(raw.c->channel, s->id, c.count, c.desc));
        EXPECT_TRUE(connection_ended(raw.c->channel));
        connection_list_remove(raw.c);
        connection_destroy(raw.c);
        raw.c = nullptr;
        new_connection_works();
    }
}

TEST_P(SsaRawE2e, BlobAboveMaximumIsReadDroppedAndAnswered80)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    CHANLSYS* ch = c_.c->channel;
    const int32_t length = c_.c->max_blob_size + 1;
    std::vector<char> bytes(static_cast<size_t>(length), 'b');
    const VX_BLOB_INFO blob{length, bytes.data()};
    const VX_INPUT_DESC desc{VX_BLOB_TYPE, length};
    ASSERT_TRUE(send_descriptions(ch, s->id, 1, &desc));
    ASSERT_EQ(CH_write_long(ch, length), 0);
    ASSERT_EQ(VXS_write_direct_blob(ch, &blob), 0);
    EXPECT_EQ(clnt_read_code(ch), VX_MAX_BLOB_SIZE_EXCEEDED);
    // the channel is in step
    EXPECT_EQ(VX_stream_invoke_ssa(s, 1, 0, nullptr, nullptr, "produce"), 0);
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(SsaRawE2e, DamagedShapeBytesAreAnsweredAndTheChannelStaysInStep)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    CHANLSYS* ch = c_.c->channel;
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_shape_create(nullptr, &shape), 0);
    const VX_POINT points[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}, {1, 1}};
    ASSERT_EQ(VX_shape_generate_polygon(5, 1, nullptr, points, nullptr, nullptr, shape), 0);
    ASSERT_EQ(VXS_allocate_for_compression(shape, 0, shape), 0);
    ASSERT_EQ(VXS_feature_compress(shape, 0), 0);
    const int32_t length = VXS_get_compressed_buffer_size(shape);
    ASSERT_GT(length, 8);
    for (int32_t i = 8; i < length; ++i) // the header stays, the body is noise
        shape->data[i] = static_cast<unsigned char>(0xA5 ^ i);
    const VX_INPUT_DESC desc{VX_SHAPE_TYPE, 0};
    ASSERT_TRUE(send_descriptions(ch, s->id, 1, &desc));
    ASSERT_EQ(CH_write_long(ch, 0), 0);
    ASSERT_EQ(clnt_read_code(ch), 0);
    ASSERT_EQ(CH_write_compressed_feature(ch, shape), 0);
    ASSERT_EQ(CH_write_string(ch, "produce"), 0);
    ASSERT_EQ(VXS_prepare_coordsys_for_transmission(shape->coordref), 0);
    ASSERT_EQ(CH_write_coordref(ch, shape->coordref), 0);
    EXPECT_NE(clnt_read_code(ch), 0);
    VX_shape_free(shape);
    EXPECT_EQ(VX_stream_invoke_ssa(s, 1, 0, nullptr, nullptr, "produce"), 0);
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(SsaRawE2e, ShapeReferenceNamingAFileIsRefusedUnopened)
{
    svre2e::WatchedFile named;
    ASSERT_GE(named.watch, 0);
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    CHANLSYS* ch = c_.c->channel;
    for (const std::string& text : named.texts()) {
        SCOPED_TRACE(text);
        VX_SHAPE shape = nullptr;
        ASSERT_EQ(VX_shape_create(nullptr, &shape), 0);
        const VX_POINT point{3, 4};
        ASSERT_EQ(VX_shape_generate_point(1, &point, nullptr, nullptr, shape), 0);
        ASSERT_EQ(VXS_allocate_for_compression(shape, 0, shape), 0);
        ASSERT_EQ(VXS_feature_compress(shape, 0), 0);
        const VX_INPUT_DESC desc{VX_SHAPE_TYPE, 0};
        ASSERT_TRUE(send_descriptions(ch, s->id, 1, &desc));
        ASSERT_EQ(CH_write_long(ch, 0), 0);
        ASSERT_EQ(clnt_read_code(ch), 0);
        ASSERT_EQ(CH_write_compressed_feature(ch, shape), 0);
        ASSERT_EQ(CH_write_string(ch, "produce"), 0);
        ASSERT_EQ(VXS_prepare_coordsys_for_transmission(shape->coordref), 0);
        std::snprintf(shape->coordref->description, QM_DESCRIPTION_MAX, "%s", text.c_str());
        ASSERT_EQ(CH_write_coordref(ch, shape->coordref), 0);
        EXPECT_NE(clnt_read_code(ch), 0);
        VX_shape_free(shape);
    }
    EXPECT_FALSE(named.opened()) << "the named file was opened";
    EXPECT_EQ(VX_stream_invoke_ssa(s, 1, 0, nullptr, nullptr, "produce"), 0);
    EXPECT_EQ(VX_stream_free(s), 0);
}

// Command 3 (create) or 5 (alter) with the layer as a raw client sends it, its reference's
// text replaced: the answer.
int32_t raw_layer_command(CHANLSYS* ch, int32_t code, VX_LAYERINFO layer, const std::string& text)
{
    if (VXS_prepare_coordsys_for_transmission(layer->coordref) != 0)
        return VX_OPERATION_FAILED;
    if (!text.empty())
        std::snprintf(layer->coordref->description, QM_DESCRIPTION_MAX, "%s", text.c_str());
    if (VXS_srvr_command(ch, code) != 0 || CH_write_layer(ch, layer) != 0)
        return VX_NETWORK_IO_ERROR;
    if (code == 3 && (CH_write_long(ch, 10) != 0 || CH_write_long(ch, 1) != 0))
        return VX_NETWORK_IO_ERROR;
    return CH_flush(ch) == 0 ? clnt_read_code(ch) : VX_NETWORK_IO_ERROR;
}

TEST_P(SsaRawE2e, LayerReferenceNamingAFileIsRefusedUnopened)
{
    svre2e::WatchedFile named;
    ASSERT_GE(named.watch, 0);
    const std::string table = "ssa_cref_layer_" + GetParam();
    VX_table_delete(c_.c, table.c_str());
    ASSERT_EQ(cltest::create_num_text_table(c_.c, table, "txt"), 0);
    VX_COORDREF ref = nullptr;
    ASSERT_EQ(VX_coordref_create(&ref), 0);
    ASSERT_EQ(VX_coordref_set_xy(ref, 0.0, 0.0, 1000.0), 0);
    VX_LAYERINFO layer = nullptr;
    ASSERT_EQ(VX_layerinfo_create(ref, &layer), 0);
    ASSERT_EQ(VX_layerinfo_set_spatial_column(layer, table.c_str(), "SHAPE"), 0);
    ASSERT_EQ(VX_layerinfo_set_shape_types(layer, VX_EFLAG_POINT), 0);
    ASSERT_EQ(VX_layerinfo_set_grid_sizes(layer, 50.0, 0, 0), 0);
    for (const std::string& text : named.texts()) {
        SCOPED_TRACE(text);
        EXPECT_EQ(raw_layer_command(c_.c->channel, 3, layer, text), VX_INVALID_COORDSYS_DESC);
    }
    VX_LAYERINFO read = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &read), 0);
    EXPECT_NE(VX_layer_get_info(c_.c, table.c_str(), "SHAPE", read), 0) << "no layer was made";
    // the channel is in step: the layer of a plain reference is made on the same connection,
    // and an alter to a text naming the file is refused the same way
    EXPECT_EQ(raw_layer_command(c_.c->channel, 3, layer, ""), 0);
    ASSERT_EQ(VX_layer_get_info(c_.c, table.c_str(), "SHAPE", read), 0);
    for (const std::string& text : named.texts()) {
        SCOPED_TRACE(text);
        EXPECT_EQ(raw_layer_command(c_.c->channel, 5, read, text), VX_INVALID_COORDSYS_DESC);
    }
    EXPECT_FALSE(named.opened()) << "the named file was opened";
    ASSERT_EQ(VX_layer_get_info(c_.c, table.c_str(), "SHAPE", read), 0) << "the layer reads";
    VX_layerinfo_free(read);
    VX_layerinfo_free(layer);
    VX_coordref_free(ref);
    EXPECT_EQ(VX_table_delete(c_.c, table.c_str()), 0);
}

// ---- loading refused ----

// The objects mapped into the serving process.
std::set<std::string> loaded_objects(VX_CONNECTION c)
{
    const std::string maps =
        c->server_pid > 0 ? "/proc/" + std::to_string(c->server_pid) + "/maps" : "/proc/self/maps";
    std::set<std::string> objects;
    std::ifstream in(maps);
    for (std::string line; std::getline(in, line);) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos)
            objects.insert(line.substr(slash));
    }
    return objects;
}

// Command 126 with no inputs and a library name as a raw client sends it: the answer.
int32_t raw_invoke(CHANLSYS* ch, int32_t id, const std::string& name)
{
    if (!send_descriptions(ch, id, 0, nullptr) || CH_write_string(ch, name.c_str()) != 0)
        return VX_NETWORK_IO_ERROR;
    int32_t code = clnt_read_code(ch);
    if (code == 0) { // the column definitions and the coordref follow
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        COORDREF* ref = nullptr;
        CH_read_column_def(ch, &n, &defs);
        std::free(defs);
        QmCoordRefCreate(&ref);
        CH_read_coordref(ch, ref);
        QmCoordRefFree(ref);
    }
    return code;
}

void copy_file(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

TEST_P(SsaRawE2e, NamesThatAreNoPlainFileNameLoadNothing)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    const std::set<std::string> before = loaded_objects(c_.c);
    for (const std::string& name : {std::string("../x"), std::string("/tmp/x"),
                                   std::string("a/../../b"), std::string(".hidden"),
                                   std::string(""), std::string(600, 'p'),
                                   std::string("../ssa/produce")}) {
        EXPECT_EQ(raw_invoke(c_.c->channel, s->id, name), VX_SSA_LOAD_ERROR) << name;
    }
    EXPECT_EQ(loaded_objects(c_.c), before);
    EXPECT_EQ(raw_invoke(c_.c->channel, s->id, "produce"), 0) << "a plain name loads";
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(SsaRawE2e, FilesOfUnsafePlaceOwnerOrPermissionsLoadNothing)
{
    const std::string ssa = roads_->home() + "/ssa";
    const std::string produce = ssa + "/produce.so";
    char scratch[] = "/tmp/ssa_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::string outside = std::string(scratch) + "/outside.so";
    copy_file(produce, outside);
    ASSERT_EQ(chmod(outside.c_str(), 0755), 0);
    const std::string link = ssa + "/ssatest_link_" + GetParam() + ".so";
    const std::string writable = ssa + "/ssatest_writable_" + GetParam() + ".so";
    const std::string foreign = ssa + "/ssatest_foreign_" + GetParam() + ".so";
    unlink(link.c_str());
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    copy_file(produce, writable);
    ASSERT_EQ(chmod(writable.c_str(), 0757), 0);
    copy_file(produce, foreign);
    ASSERT_EQ(chmod(foreign.c_str(), 0755), 0);
    ASSERT_EQ(chown(foreign.c_str(), 48611, 48611), 0) << "needs root rights";
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    const std::set<std::string> before = loaded_objects(c_.c);
    for (const std::string& file : {link, writable, foreign}) {
        const std::string name = file.substr(ssa.size() + 1);
        EXPECT_EQ(invoke_with_text(s, 1, name.c_str(), "x"), VX_SSA_LOAD_ERROR) << name;
    }
    struct stat dir {};
    ASSERT_EQ(stat(ssa.c_str(), &dir), 0);
    ASSERT_EQ(chmod(ssa.c_str(), (dir.st_mode & 07777) | S_IWGRP), 0);
    EXPECT_EQ(invoke_with_text(s, 1, "produce", "x"), VX_SSA_LOAD_ERROR) << "group-writable ssa";
    ASSERT_EQ(chmod(ssa.c_str(), dir.st_mode & 07777), 0);
    EXPECT_EQ(loaded_objects(c_.c), before);
    EXPECT_EQ(VX_stream_invoke_ssa(s, 1, 0, nullptr, nullptr, "produce"), 0);
    EXPECT_EQ(VX_stream_free(s), 0);
    for (const std::string& file : {link, writable, foreign, outside})
        unlink(file.c_str());
    rmdir(scratch);
}

INSTANTIATE_TEST_SUITE_P(Roads, SsaRawE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"port", "direct"})),
                         road_name);

std::string road_name(const testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

INSTANTIATE_TEST_SUITE_P(Roads, SsaE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"port", "direct"})),
                         road_name);

// ---- the owner's process information ----

// A zylport whose servers write their process information at every command (ZYLPROCSTATS 0).
struct SsaStatsE2e : SsaE2e {
    static void SetUpTestSuite()
    {
        setenv("ZYLPROCSTATS", "0", 1);
        SsaE2e::SetUpTestSuite();
        unsetenv("ZYLPROCSTATS");
    }
    int opcount()
    {
        return cltest::query_int("SELECT opcount FROM " +
                                 svre2e::admin_table(kSchema, "process_information") +
                                 " WHERE server_id = " + std::to_string(c_.c->server_pid));
    }
    // The commands the owner's server counted for an invocation, its execution, one fetch
    // and the stream's free.
    int counted(const char* library, int32_t count, const char* text)
    {
        const int before = opcount();
        VX_STREAM s = stream();
        VX_INPUT_DESC desc{text != nullptr ? VX_STRING_TYPE : VX_INTEGER_TYPE,
                           text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 4};
        void* values[] = {text != nullptr ? static_cast<void*>(const_cast<char*>(text)) : &count};
        EXPECT_EQ(VX_stream_invoke_ssa(s, 1, 1, &desc, values, library), 0) << ext_error(s);
        EXPECT_EQ(VX_stream_execute(s), 0) << ext_error(s);
        EXPECT_EQ(VX_stream_fetch(s), 0) << ext_error(s);
        EXPECT_EQ(VX_stream_free(s), 0);
        return opcount() - before;
    }
};

TEST_P(SsaStatsE2e, LoopbackCallsCountInTheOwnersOpcount)
{
    pool_size_zero(c_.c);
    const std::string table = fresh_table("ssa_opcount");
    ASSERT_GT(opcount(), 0) << "the server writes its process information";
    const int alone = counted("produce", 1, nullptr);
    const int with_loopback = counted("tablecount", 0, (table + ":num").c_str());
    EXPECT_GT(alone, 0);
    // the same client commands; tablecount's query on its loop-back (at least a query set-up,
    // its execution and a fetch) counts for the owner too
    EXPECT_GE(with_loopback - alone, 3) << alone << " " << with_loopback;
    EXPECT_EQ(VX_table_delete(c_.c, table.c_str()), 0);
}

// The owner's server writes its process row: a zylport's server, on the TCP road.
INSTANTIATE_TEST_SUITE_P(Roads, SsaStatsE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries, {"port"})),
                         road_name);

// ---- both encodings of the channel ----

// A zylport of native channels and one of XDR channels on one instance.
class SsaEncodingsE2e : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        roads_ = new cltest::TwoRoads("ssa_enc_e2e", "ssa_enc_e2e_zyl");
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    static inline cltest::TwoRoads* roads_ = nullptr;
};

// The producer's first row on a new stream of the connection: it still serves.
void connection_serves(VX_CONNECTION c)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c, &s), 0);
    int32_t count = 2;
    VX_INPUT_DESC desc{VX_INTEGER_TYPE, 4};
    void* values[] = {&count};
    ASSERT_EQ(VX_stream_invoke_ssa(s, 1, 1, &desc, values, "produce"), 0);
    ASSERT_EQ(VX_stream_execute(s), 0);
    int32_t id = -1;
    ASSERT_EQ(VX_stream_fetch(s), 0);
    EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_F(SsaEncodingsE2e, FailedAndGoodInvocationsAnswerAlikeOnBothEncodings)
{
    struct Case {
        const char* library;
        const char* text;
        int32_t code;
        const char* message; /* in the stream's extended error */
    } cases[] = {
        {"no_such_plugin", "x", VX_SSA_LOAD_ERROR, "no_such_plugin"},
        {"ssatest_fail", "init", VX_SSA_EXEC_ERROR, "failing in init"},
        {"ssatest_fail", "describe", VX_SSA_EXEC_ERROR, "failing in describe"},
        {"produce", "", 0, ""},
    };
    for (const char* road : {"port", "xdr"}) {
        cltest::Connection c;
        ASSERT_EQ(roads_->open(road, &c.c), 0) << road;
        EXPECT_EQ(CH_is_xdr_type(c.c->channel), std::string(road) == "xdr" ? 1 : 0);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(road) + " " + k.library + " " + k.text);
            VX_STREAM s = nullptr;
            ASSERT_EQ(VX_stream_create(c.c, &s), 0);
            EXPECT_EQ(invoke_with_text(s, 1, k.library, k.text), k.code);
            VX_ERROR e{};
            ASSERT_EQ(VX_stream_get_ext_error(s, &e), 0);
            EXPECT_EQ(e.zyl_error, k.code);
            const std::string messages = std::string(e.err_msg1) + " | " + e.err_msg2;
            EXPECT_NE(messages.find(k.message), std::string::npos) << messages;
            EXPECT_EQ(VX_stream_free(s), 0);
            connection_serves(c.c);
        }
    }
}

// The nums a query of (num, txt) fetches from table after a filter of library was set (its
// answer in *code).
std::vector<int32_t> filtered_nums(VX_CONNECTION c, const std::string& table, const char* library,
                                   int32_t* code)
{
    std::vector<int32_t> nums;
    VX_STREAM s = nullptr;
    EXPECT_EQ(VX_stream_create(c, &s), 0);
    const char* columns[] = {"num", "txt"};
    EXPECT_EQ(query_table(s, 2, columns, table), 0) << s->error.err_msg1;
    *code = VX_stream_set_ssa_filter(s, library, "num=3");
    EXPECT_EQ(VX_stream_execute(s), 0);
    for (int32_t n = 0; VX_stream_fetch(s) == 0; nums.push_back(n))
        EXPECT_EQ(VX_stream_get_integer(s, 1, &n), 0);
    EXPECT_EQ(VX_stream_free(s), 0);
    return nums;
}

TEST_F(SsaEncodingsE2e, FiltersAnswerAlikeOnBothEncodings)
{
    const std::string table = "ssa_enc_filtered";
    {
        cltest::Connection c;
        ASSERT_EQ(roads_->open("direct", &c.c), 0);
        VX_table_delete(c.c, table.c_str());
        ASSERT_EQ(cltest::create_num_text_table(c.c, table, "txt"), 0);
    }
    svre2e::run_sql("INSERT INTO zyltest." + table + " (num, txt) SELECT n, 'x' FROM "
                    "generate_series(0, 5) n");
    for (const char* road : {"port", "xdr"}) {
        SCOPED_TRACE(road);
        cltest::Connection c;
        ASSERT_EQ(roads_->open(road, &c.c), 0);
        int32_t code = 0;
        // a refused filter leaves the query unfiltered
        EXPECT_EQ(filtered_nums(c.c, table, "no_such_plugin", &code),
                  (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(code, VX_SSA_LOAD_ERROR);
        EXPECT_EQ(filtered_nums(c.c, table, "filter", &code), (std::vector<int32_t>{3}));
        EXPECT_EQ(code, 0);
        connection_serves(c.c);
    }
    cltest::Connection c;
    ASSERT_EQ(roads_->open("direct", &c.c), 0);
    EXPECT_EQ(VX_table_delete(c.c, table.c_str()), 0);
}

}  // namespace

namespace {

// ---- owners under accounts of their own ----

using cltest::TestAccount;

// A home of its own, owned by one made account, with a zylport that runs as another: the
// server's account is neither root nor the home's owner.
class SsaAccountsE2e : public testing::Test {
  protected:
    static constexpr const char* kSchema = "ssa_acct_e2e";
    static constexpr const char* kInstance = "ssa_acct_e2e_zyl";

    static void SetUpTestSuite()
    {
        home_owner_ = new TestAccount("zylssa_home");
        server_ = new TestAccount("zylssa_server");
        fourth_ = new TestAccount("zylssa_fourth");
        ASSERT_TRUE(home_owner_->made() && server_->made() && fourth_->made())
            << "the accounts need root rights";
        char dir[] = "/tmp/ssa_acct_home_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home_ = dir;
        const std::string build = svre2e::home_dir();
        ASSERT_EQ(std::system(("cp -a " + build + "/bin " + build + "/lib " + build + "/etc " +
                               build + "/locale " + home_)
                                  .c_str()),
                  0);
        const svrclient::Account h = home_owner_->account(), srv = server_->account();
        ASSERT_EQ(mkdir((home_ + "/ssa").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((home_ + "/tmp").c_str(), 0755), 0);
        ASSERT_EQ(chown((home_ + "/tmp").c_str(), srv.uid, srv.gid), 0);
        ASSERT_EQ(chmod(home_.c_str(), 0755), 0);
        ASSERT_EQ(chown(home_.c_str(), h.uid, h.gid), 0);
        setenv("ZYLHOME", build.c_str(), 1);
        svre2e::create_instance(kSchema, kInstance);
        port_ =
            new svrclient::Zylport(home_, std::string(kInstance) + "_srv", kSchema, svre2e::login(),
                                   {"-H", home_}, &srv, 0, svre2e::library().listener);
        ASSERT_TRUE(port_->started()) << "zylport as the server's account did not start";
    }
    static void TearDownTestSuite()
    {
        delete port_;
        port_ = nullptr;
        if (!home_.empty())
            (void)!std::system(("rm -rf " + home_).c_str());
        delete fourth_;
        delete server_;
        delete home_owner_;
        fourth_ = server_ = home_owner_ = nullptr;
        /* last, since it may throw */
        svre2e::run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }
    // A connection to the zylport of the server's account.
    int32_t open(VX_CONNECTION* c)
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        const std::string instance = "port:" + std::to_string(port_->port());
        VX_ERROR e{};
        const int32_t rc = VX_connection_create("127.0.0.1", instance.c_str(), s.database.c_str(),
                                                s.user.c_str(), s.password.c_str(), &e, c);
        EXPECT_EQ(rc, 0) << e.err_msg1;
        return rc;
    }

    static inline TestAccount* home_owner_ = nullptr;
    static inline TestAccount* server_ = nullptr;
    static inline TestAccount* fourth_ = nullptr;
    static inline std::string home_;
    static inline svrclient::Zylport* port_ = nullptr;
};

// The real user id of a process, from its status.
uid_t process_uid(int32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Uid:", 0) == 0)
            return static_cast<uid_t>(std::stoul(line.substr(4)));
    return static_cast<uid_t>(-1);
}

TEST_F(SsaAccountsE2e, PluginsOfRootTheHomesOwnerOrTheServersAccountLoadAFourthsDoNot)
{
    cltest::Connection c;
    ASSERT_EQ(open(&c.c), 0);
    ASSERT_EQ(process_uid(c.c->server_pid), server_->account().uid)
        << "the server runs as its own account";
    struct Case {
        const char* library;
        svrclient::Account owner;
        int32_t code;
    } cases[] = {
        {"owned_by_root", svrclient::Account{0, 0}, 0},
        {"owned_by_home", home_owner_->account(), 0},
        {"owned_by_server", server_->account(), 0},
        {"owned_by_fourth", fourth_->account(), VX_SSA_LOAD_ERROR},
    };
    const std::string produce = svre2e::home_dir() + "/ssa/produce.so";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.library);
        const std::string file = home_ + "/ssa/" + k.library + ".so";
        copy_file(produce, file);
        ASSERT_EQ(chmod(file.c_str(), 0755), 0);
        ASSERT_EQ(chown(file.c_str(), k.owner.uid, k.owner.gid), 0);
        const std::set<std::string> before = loaded_objects(c.c);
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(c.c, &s), 0);
        EXPECT_EQ(VX_stream_invoke_ssa(s, 1, 0, nullptr, nullptr, k.library), k.code);
        if (k.code == 0) {
            EXPECT_EQ(VX_stream_execute(s), 0);
            EXPECT_EQ(VX_stream_fetch(s), 0) << "the plug-in's rows come";
        } else {
            EXPECT_EQ(loaded_objects(c.c), before) << "nothing loaded";
        }
        EXPECT_EQ(VX_stream_free(s), 0);
    }
}

}  // namespace
