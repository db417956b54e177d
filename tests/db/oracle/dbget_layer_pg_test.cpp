/*
 * tests/db/oracle/dbget_layer_pg_test.cpp
 *    Layer records of the second library read through the shared layer cache, against an
 *    instance installed on the private cluster; layer rows are written by plain SQL as the
 *    definitions' package leaves them.
 *
 *    rows:      the null rules as a table of stored values; a description longer than the
 *               record holds; the coordinate reference with its text and derived values
 *    cache:     one entry per layer, by id and by table name; read again when the server's
 *               stamp of the layer moves; -20 for what no row has; a copy
 *               into the caller's record keeps the caller's coordinate reference
 *    scan:      every layer in id order, then -4; two connections scan side by side
 *    privileges: the owner's 30, another login's grants, -25 without SELECT; the privilege
 *               statement kept between look-ups and prepared again after its release
 *    services:  view layer ids past two enlargements, the srid of an equal reference
 *               ("UNKNOWN" for a reference without text), the extent widened by a stream
 *    query:     the layer a multi-table query's columns name, as a table of column and
 *               FROM lists; its table's position under a state filter
 *    obsolete:  the four direct-write entry points answer -1
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbget_layer.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbstream.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

constexpr const char* kAdmin = "getlayadm";

int32_t g_stamp = 1; /* the change stamp the fake server gives every layer */

int32_t fake_stamp(void*, int32_t)
{
    return g_stamp;
}

/* The values of a layers row the tests vary; the rest are fixed. */
struct LayerValues {
    int32_t id;
    std::string table;
    std::string description = "'roads'";
    std::string layer_config = "'DEFAULTS'";
    std::string optimal_array_size = "100";
    std::string stats_date = "5000";
    std::string minimum_id = "7";
    int32_t base_layer_id = 0;
    int32_t eflags = 0x1000000 | 0x4;
};

class OraLayerRecords : public oratest::InstalledInstanceTest {
  protected:
    OraLayerRecords() : InstalledInstanceTest(kAdmin) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(install());
        exec("CREATE SCHEMA IF NOT EXISTS " + zyltest::pg_settings().user);
        exec("INSERT INTO " + std::string(kAdmin) +
             ".spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
             "munits, srtext) VALUES (1, -100, -200, 1000, -5, 10, -7, 100, 'PROJCS[x]'), "
             "(2, 0, 0, 1, 0, 1, 0, 1, 'UNKNOWN')");
        ASSERT_NO_FATAL_FAILURE(open_context(10));
    }

    /* A layer row, its business table and its feature table. */
    void add_layer(const LayerValues& v)
    {
        const std::string user = zyltest::pg_settings().user;
        exec("CREATE TABLE IF NOT EXISTS " + user + "." + v.table + " (id integer, shape integer)");
        exec("CREATE TABLE IF NOT EXISTS " + user + ".f" + std::to_string(v.id) + " (fid integer)");
        exec("INSERT INTO " + std::string(kAdmin) +
             ".layers (layer_id, description, database_name, owner, table_name, spatial_column, "
             "eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, "
             "layer_config, optimal_array_size, stats_date, minimum_id, srid, base_layer_id) "
             "VALUES (" +
             std::to_string(v.id) + ", " + v.description + ", NULL, '" + owner_ + "', '" +
             oratest::upper(v.table) + "', 'SHAPE', " + std::to_string(v.eflags) +
             ", 3, 100, 0, 0, 10, 20, 30, 40, 123456, " + v.layer_config + ", " +
             v.optimal_array_size + ", " + v.stats_date + ", " + v.minimum_id + ", 1, " +
             std::to_string(v.base_layer_id) + ")");
    }
};

TEST_F(OraLayerRecords, NullsAndZeroesReadByTheRules)
{
    struct Case {
        const char* stored; /* description, layer_config, optimal, stats, minimum */
        LayerValues values;
        const char* description;
        const char* config;
        int32_t optimal;
        int32_t stats;
        int32_t minimum;
    };
    const Case cases[] = {
        {"all set", {1, "t1"}, "roads", "DEFAULTS", 100, 5000, 7},
        {"all null", {2, "t2", "NULL", "NULL", "NULL", "NULL", "NULL"}, "", "", 0, 0, 1},
        {"minimum 0", {3, "t3", "'x'", "'K'", "0", "0", "0"}, "x", "K", 0, 0, 1},
    };
    for (const Case& c : cases)
        add_layer(c.values);
    for (const Case& c : cases) {
        LAYER* layer = nullptr;
        ASSERT_EQ(DB_layer_get_info(ctx(), nullptr, c.values.id, &layer), 0) << c.stored;
        ASSERT_NE(layer, nullptr);
        EXPECT_STREQ(layer->description, c.description) << c.stored;
        EXPECT_STREQ(layer->layer_config, c.config) << c.stored;
        EXPECT_EQ(layer->optimal_array_size, c.optimal) << c.stored;
        EXPECT_EQ(layer->stats_date, c.stats) << c.stored;
        EXPECT_EQ(layer->minimum_id, c.minimum) << c.stored;
        EXPECT_STREQ(layer->database_name, "") << c.stored;
        EXPECT_EQ(layer->privileges, 30) << c.stored; /* the owner's */
    }
}

TEST_F(OraLayerRecords, TheRecordCarriesEveryColumnAndItsCoordinateReference)
{
    add_layer({4, "roads"});
    LAYER* layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx(), nullptr, 4, &layer), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(layer->layer_id, 4);
    EXPECT_STREQ(layer->owner, owner_.c_str());
    EXPECT_STREQ(layer->table_name, "ROADS");
    EXPECT_STREQ(layer->spatial_column, "SHAPE");
    EXPECT_EQ(layer->eflags, 0x1000004u);
    EXPECT_EQ(layer->layer_mask, 3);
    EXPECT_EQ(layer->gsize1, 100.0);
    EXPECT_EQ(layer->envelope.minx, 10.0);
    EXPECT_EQ(layer->envelope.maxy, 40.0);
    EXPECT_EQ(layer->cdate, 123456);
    const COORDREF* cr = layer->coordref;
    ASSERT_NE(cr, nullptr);
    EXPECT_EQ(cr->srid, 1);
    EXPECT_EQ(cr->falsex, -100.0);
    EXPECT_EQ(cr->falsey, -200.0);
    EXPECT_EQ(cr->xyunits, 1000.0);
    EXPECT_EQ(cr->falsez, -5.0);
    EXPECT_EQ(cr->zunits, 10.0);
    EXPECT_EQ(cr->falsem, -7.0);
    EXPECT_EQ(cr->munits, 100.0);
    EXPECT_STREQ(cr->description, "PROJCS[x]");
    EXPECT_GT(cr->xycround, 0.0); /* the derived values are computed */
}

TEST_F(OraLayerRecords, ALongDescriptionIsReadCutToTheRecord)
{
    const std::string stored(65, 'd');
    add_layer({5, "longdesc", "'" + stored + "'"});
    LAYER* layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx(), nullptr, 5, &layer), 0);
    EXPECT_EQ(std::string(layer->description), std::string(63, 'd'));
    /* the row keeps all of it */
    EXPECT_EQ(exec("SELECT length(description) FROM " + std::string(kAdmin) +
                   ".layers WHERE layer_id = 5"),
              "65");
}

TEST_F(OraLayerRecords, TheCacheHandsOutOneEntryPerLayer)
{
    add_layer({6, "parcels"});
    LAYER* first = nullptr;
    LAYER* again = nullptr;
    LAYER* by_name = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx(), nullptr, 6, &first), 0);
    ASSERT_EQ(DB_layer_get_info(ctx(), nullptr, 6, &again), 0);
    EXPECT_EQ(first, again);
    ASSERT_EQ(DB_layer_get_info_by_table_name(ctx(), nullptr, "parcels", "shape", owner_.c_str(),
                                              &by_name),
              0);
    EXPECT_EQ(by_name, first);
    ASSERT_EQ(DB_layer_get_info_by_table_name(ctx(), nullptr, (owner_ + ".PARCELS").c_str(),
                                              "SHAPE", "OTHER", &by_name),
              0);
    EXPECT_EQ(by_name, first);
    EXPECT_EQ(db_ctx_get_layer_cache(ctx())->used, 1);
}

TEST_F(OraLayerRecords, AnEntryIsReadAgainWhenItsStampMoves)
{
    add_layer({9, "stamped"});
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = kAdmin;
    cb.layers = 10;
    cb.layer_time_last_modified = fake_stamp;
    zyltest::Context c = zyltest::open_user(cb);
    ASSERT_NE(c, nullptr);
    g_stamp = 1;
    LAYER* layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(c.get(), nullptr, 9, &layer), 0);
    EXPECT_STREQ(layer->description, "roads");
    exec("UPDATE " + std::string(kAdmin) +
         ".layers SET description = 'moved', maxx = 99 WHERE "
         "layer_id = 9");
    LAYER* again = nullptr;
    ASSERT_EQ(DB_layer_get_info(c.get(), nullptr, 9, &again), 0);
    EXPECT_EQ(again, layer);
    EXPECT_STREQ(again->description, "roads"); /* the stamp stands: the entry is valid */
    g_stamp = 2;
    ASSERT_EQ(DB_layer_get_info(c.get(), nullptr, 9, &again), 0);
    EXPECT_EQ(again, layer); /* refreshed in place */
    EXPECT_STREQ(again->description, "moved");
    EXPECT_EQ(again->envelope.maxx, 99.0);
    EXPECT_EQ(again->privileges, 30);
    /* a layer deleted meanwhile is read again and not found */
    exec("DELETE FROM " + std::string(kAdmin) + ".layers WHERE layer_id = 9");
    g_stamp = 3;
    EXPECT_EQ(DB_layer_get_info_by_table_name(c.get(), nullptr, "stamped", "SHAPE", owner_.c_str(),
                                              &again),
              VX_LAYER_NOT_FOUND);
    EXPECT_EQ(DB_layer_get_info(c.get(), nullptr, 9, &again), VX_LAYER_NOT_FOUND);
}

TEST_F(OraLayerRecords, WhatNoRowHasIsLayerNotFound)
{
    add_layer({7, "rivers"});
    LAYER* layer = nullptr;
    EXPECT_EQ(DB_layer_get_info(ctx(), nullptr, 99, &layer), VX_LAYER_NOT_FOUND);
    struct Case {
        const char* table;
        const char* column;
        int code;
    };
    const Case cases[] = {
        {"rivers", "other", VX_LAYER_NOT_FOUND},
        {"lakes", "shape", VX_LAYER_NOT_FOUND},
        /* a name no table can have is no layer's (the shared cache's rule), never SQL */
        {"rivers; drop table x", "shape", VX_LAYER_NOT_FOUND},
        {"a.b.c", "shape", VX_LAYER_NOT_FOUND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DB_layer_get_info_by_table_name(ctx(), nullptr, c.table, c.column, owner_.c_str(),
                                                  &layer),
                  c.code)
            << c.table;
    EXPECT_EQ(exec("SELECT count(*) FROM " + std::string(kAdmin) + ".layers"), "1");
}

TEST_F(OraLayerRecords, AViewCopyKeepsTheCallersCoordinateReference)
{
    add_layer({8, "towns"});
    LAYER mine{};
    ASSERT_EQ(DB_layer_view_get_info(ctx(), nullptr, 8, &mine), 0);
    ASSERT_NE(mine.coordref, nullptr);
    COORDREF* own = mine.coordref;
    char* own_text = own->description;
    EXPECT_EQ(mine.layer_id, 8);
    EXPECT_STREQ(own_text, "PROJCS[x]");
    ASSERT_EQ(DB_layer_view_get_info(ctx(), nullptr, 8, &mine), 0);
    EXPECT_EQ(mine.coordref, own);
    EXPECT_EQ(mine.coordref->description, own_text);
    LAYER* cached = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx(), nullptr, 8, &cached), 0);
    EXPECT_NE(cached->coordref, own);
    QmCoordRefFree(mine.coordref);
    EXPECT_EQ(DB_layer_view_get_info(ctx(), nullptr, 42, &mine), VX_LAYER_NOT_FOUND);
}

TEST_F(OraLayerRecords, TheScanGivesEveryLayerInIdOrder)
{
    for (int32_t id : {12, 10, 11})
        add_layer({id, "scan" + std::to_string(id)});
    LAYER row{};
    std::vector<int32_t> seen;
    int rc = DB_layer_first(ctx(), &row);
    for (; rc == 0; rc = DB_layer_next(ctx(), &row)) {
        seen.push_back(row.layer_id);
        EXPECT_EQ(row.privileges, 30);
        EXPECT_STREQ(row.coordref->description, "PROJCS[x]");
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(seen, (std::vector<int32_t>{10, 11, 12}));
    EXPECT_EQ(DB_layer_next(ctx(), &row), VX_STREAM_FINISHED);
    QmCoordRefFree(row.coordref);
}

TEST_F(OraLayerRecords, TwoConnectionsScanSideBySide)
{
    for (int32_t id : {21, 22, 23})
        add_layer({id, "side" + std::to_string(id)});
    zyltest::Context other = oratest::open_instance(kAdmin, 10);
    ASSERT_NE(other, nullptr);
    LAYER a{};
    LAYER b{};
    std::vector<int32_t> seen_a;
    std::vector<int32_t> seen_b;
    ASSERT_EQ(DB_layer_first(ctx(), &a), 0);
    seen_a.push_back(a.layer_id);
    ASSERT_EQ(DB_layer_first(other.get(), &b), 0);
    seen_b.push_back(b.layer_id);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(DB_layer_next(ctx(), &a), 0);
        seen_a.push_back(a.layer_id);
        ASSERT_EQ(DB_layer_next(other.get(), &b), 0);
        seen_b.push_back(b.layer_id);
    }
    EXPECT_EQ(DB_layer_next(ctx(), &a), VX_STREAM_FINISHED);
    EXPECT_EQ(DB_layer_next(other.get(), &b), VX_STREAM_FINISHED);
    EXPECT_EQ(seen_a, (std::vector<int32_t>{21, 22, 23}));
    EXPECT_EQ(seen_b, seen_a);
    QmCoordRefFree(a.coordref);
    QmCoordRefFree(b.coordref);
}

TEST_F(OraLayerRecords, AnotherLoginGetsItsGrantsOrMinus25)
{
    add_layer({30, "granted"});
    add_layer({31, "hidden"});
    add_layer({32, "half"});
    const std::string user = zyltest::pg_settings().user;
    oratest::SecondLogin login = oratest::second_login(look_.get(), "getlay_reader");
    exec("GRANT USAGE ON SCHEMA " + user + " TO getlay_reader; GRANT SELECT, UPDATE ON " + user +
         ".granted, " + user + ".f30 TO getlay_reader; GRANT SELECT ON " + user +
         ".f31 TO getlay_reader; GRANT SELECT, INSERT ON " + user +
         ".half TO getlay_reader; GRANT SELECT ON " + user + ".f32 TO getlay_reader");
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = kAdmin;
    cb.layers = 10;
    zyltest::Opened o = zyltest::open_as("getlay_reader", login.password, cb);
    ASSERT_EQ(o.code, 0) << DB_instance_get_xerr(o.ctx.get()).err_msg1;
    struct Case {
        int32_t id;
        int code;
        int32_t privileges;
    };
    const Case cases[] = {
        {30, 0, 2 | 4},
        {31, VX_NO_PERMISSIONS, 0}, /* the feature table alone */
        {32, 0, 2},                 /* INSERT on the business table only */
    };
    for (const Case& c : cases) {
        LAYER* layer = nullptr;
        EXPECT_EQ(DB_layer_get_info(o.ctx.get(), nullptr, c.id, &layer), c.code) << c.id;
        if (c.code == 0) {
            EXPECT_EQ(layer->privileges, c.privileges) << c.id;
        }
    }
}

TEST_F(OraLayerRecords, ThePrivilegeStatementIsKeptUntilReleased)
{
    add_layer({40, "kept"});
    oratest::SecondLogin login = oratest::second_login(look_.get(), "getlay_kept");
    const std::string user = zyltest::pg_settings().user;
    exec("GRANT USAGE ON SCHEMA " + user + " TO getlay_kept; GRANT SELECT ON " + user +
         ".kept TO getlay_kept");
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = kAdmin;
    zyltest::Opened o = zyltest::open_as("getlay_kept", login.password, cb);
    ASSERT_EQ(o.code, 0);
    DB_CONTEXT* c = o.ctx.get();
    int32_t mask = 0;
    ASSERT_EQ(db_get_access_info_table(c, nullptr, (user + ".kept").c_str(), &mask), 0);
    EXPECT_EQ(mask, 2);
    EXPECT_EQ(c->access_stmt_ready, 1);
    DbSdaStatement* statement = c->privilege_sda.statement;
    EXPECT_EQ(db_get_access_info_table(c, nullptr, (user + ".f40").c_str(), &mask),
              VX_NO_PERMISSIONS);
    EXPECT_EQ(c->privilege_sda.statement, statement); /* executed again, not prepared */
    db_table_privileges_release(c);
    EXPECT_EQ(c->access_stmt_ready, 0);
    ASSERT_EQ(db_get_access_info_table(c, nullptr, (user + ".KEPT").c_str(), &mask), 0);
    EXPECT_EQ(mask, 2);
    EXPECT_EQ(c->access_stmt_ready, 1);
    /* its own tables need no statement */
    db_table_privileges_release(c);
    ASSERT_EQ(db_get_access_info_table(c, nullptr, "mine", &mask), 0);
    EXPECT_EQ(mask, 30);
    EXPECT_EQ(c->access_stmt_ready, 0);
}

TEST_F(OraLayerRecords, ViewLayerIdsGrowPastTwoEnlargements)
{
    add_layer({50, "base"});
    for (int32_t id = 51; id <= 75; ++id)
        add_layer({id, "view" + std::to_string(id), "NULL", "NULL", "NULL", "NULL", "NULL", 50,
                   0x1000004 | 0x20000000});
    int32_t count = 0;
    int32_t* ids = nullptr;
    ASSERT_EQ(DB_view_layer_get_ids(ctx(), 50, &count, &ids), 0);
    ASSERT_EQ(count, 25);
    for (int32_t i = 0; i < 25; ++i)
        EXPECT_EQ(ids[i], 51 + i);
    std::free(ids);
    count = 0;
    ids = nullptr;
    ASSERT_EQ(DB_view_layer_get_ids(ctx(), 51, &count, &ids), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids, nullptr);
}

TEST_F(OraLayerRecords, TheSridOfAnEqualReference)
{
    COORDREF* cr = nullptr;
    ASSERT_EQ(db_layer_new_coordref(&cr), 0);
    struct Case {
        double falsex;
        const char* text;
        int code;
        int32_t srid;
    };
    const Case cases[] = {
        {-100, "PROJCS[x]", 0, 1},
        {-100, "PROJCS[y]", VX_OPERATION_FAILED, 0},
        {0, "", 0, 2}, /* no text compares as "UNKNOWN" */
        {0, "UNKNOWN", 0, 2},
    };
    for (const Case& c : cases) {
        const bool first = c.falsex != 0;
        cr->falsex = c.falsex;
        cr->falsey = first ? -200 : 0;
        cr->xyunits = first ? 1000 : 1;
        cr->falsez = first ? -5 : 0;
        cr->zunits = first ? 10 : 1;
        cr->falsem = first ? -7 : 0;
        cr->munits = first ? 100 : 1;
        std::snprintf(cr->description, DB_COORDREF_TEXT_SIZE, "%s", c.text);
        int32_t srid = 0;
        EXPECT_EQ(db_find_srid_by_coordref(ctx(), cr, &srid), c.code) << c.text;
        EXPECT_EQ(srid, c.srid) << c.text;
    }
    QmCoordRefFree(cr);
}

TEST_F(OraLayerRecords, TheExtentWidensByTheStreamsEdits)
{
    add_layer({60, "edits"}); /* envelope 10, 20, 30, 40 */
    add_layer({61, "empty"});
    exec("UPDATE " + std::string(kAdmin) + ".layers SET minx = 1, maxx = 0 WHERE layer_id = 61");
    DB_STREAM* s = nullptr;
    VX_STREAM_SPEC spec{};
    ASSERT_EQ(DB_stream_init(&s, ctx(), owner_.c_str(), "extent", spec), 0);
    struct Case {
        const char* table;
        double edit[4];
        int code;
        double out[4];
    };
    const Case cases[] = {
        {"edits", {11, 21, 29, 39}, VX_OPERATION_FAILED, {}},
        {"edits", {5, 25, 35, 39}, 0, {5, 20, 35, 40}},
        {"edits", {2147483647.0, 2147483647.0, 0, 0}, VX_OPERATION_FAILED, {}},
        {"empty", {3, 4, 5, 6}, 0, {3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(DB_stream_set_layer(s, c.table, "SHAPE"), 0) << c.table;
        std::memcpy(s->edit_envelope, c.edit, sizeof c.edit);
        LAYER out{};
        ASSERT_EQ(DB_layer_update_extent(s, &out), c.code) << c.table << c.edit[0];
        if (c.code != 0)
            continue;
        EXPECT_EQ(out.envelope.minx, c.out[0]);
        EXPECT_EQ(out.envelope.miny, c.out[1]);
        EXPECT_EQ(out.envelope.maxx, c.out[2]);
        EXPECT_EQ(out.envelope.maxy, c.out[3]);
    }
    DB_stream_free(s);
    std::free(s);
}

TEST_F(OraLayerRecords, TheColumnsOfAQueryNameItsLayer)
{
    add_layer({70, "roads"});
    add_layer({71, "parcels"});
    exec("UPDATE " + std::string(kAdmin) +
         ".layers SET spatial_column = 'GEOM' WHERE layer_id = 71");
    struct Case {
        std::vector<std::string> columns;
        std::vector<std::string> tables;
        bool only_roads; /* the layers statement returns ROADS alone */
        int code;
        int32_t layer; /* 0: none */
    };
    const Case cases[] = {
        {{" shape "}, {"roads"}, false, 0, 70},
        {{"*"}, {"roads", "parcels"}, false, VX_MULTIPLE_SPATIAL_COLUMNS, 0},
        {{"roads.*"}, {"roads", "parcels"}, false, 0, 70},
        {{owner_ + ".PARCELS.GEOM"}, {"parcels"}, false, 0, 71},
        {{"VX_ROW_ID"}, {"roads"}, true, 0, 70},
        {{"SHAPE", "ROADS.*"}, {"roads"}, false, 0, 70}, /* one layer named twice */
        {{"attr"}, {"geom"}, false, 0, 71},              /* a FROM name: the spatial column */
        {{"attr"}, {"roads"}, false, 0, 0},
        {{"a.b.c.d"}, {"roads"}, false, 0, 0},
    };
    for (const Case& c : cases) {
        VX_STREAM_SPEC spec{};
        DB_STREAM* s = nullptr;
        ASSERT_EQ(DB_stream_init(&s, ctx(), owner_.c_str(), "query", spec), 0);
        std::vector<std::string> columns = c.columns;
        std::vector<std::string> tables = c.tables;
        std::vector<char*> column_ptrs;
        std::vector<char*> table_ptrs;
        for (std::string& n : columns)
            column_ptrs.push_back(n.data());
        for (std::string& n : tables)
            table_ptrs.push_back(n.data());
        const std::string statement = db_layer_select_head(ctx()) +
                                      (c.only_roads ? " AND ly.layer_id = 70" : "") +
                                      " ORDER BY layer_id";
        EXPECT_EQ(_db_construct_layers_cache(
                      ctx(), s, static_cast<int32_t>(columns.size()), column_ptrs.data(),
                      static_cast<int32_t>(tables.size()), table_ptrs.data(), statement.c_str()),
                  c.code)
            << c.columns[0];
        if (c.code == 0) {
            const LAYER* l = s->layer;
            EXPECT_EQ(l != nullptr ? l->layer_id : 0, c.layer) << c.columns[0];
        }
        DB_stream_free(s);
        std::free(s);
    }
}

TEST_F(OraLayerRecords, TheLayersTablePositionIsKeptUnderAStateFilter)
{
    add_layer({80, "roads"});
    STATE_FILTER filter{};
    for (STATE_FILTER* f : {static_cast<STATE_FILTER*>(nullptr), &filter}) {
        VX_STREAM_SPEC spec{};
        DB_STREAM* s = nullptr;
        ASSERT_EQ(DB_stream_init(&s, ctx(), owner_.c_str(), "query", spec), 0);
        s->state_filter = f;
        std::string column = "SHAPE";
        std::string t0 = "other";
        std::string t1 = owner_ + ".roads";
        char* columns[] = {column.data()};
        char* tables[] = {t0.data(), t1.data()};
        const std::string statement = db_layer_select_head(ctx());
        ASSERT_EQ(_db_construct_layers_cache(ctx(), s, 1, columns, 2, tables, statement.c_str()),
                  0);
        EXPECT_EQ(s->spatial_table_index, f != nullptr ? 1 : -1);
        s->state_filter = nullptr;
        DB_stream_free(s);
        std::free(s);
    }
}

TEST_F(OraLayerRecords, TheObsoleteDirectWritesAnswerMinus1)
{
    EXPECT_EQ(DB_layers_def_insert(ctx(), nullptr), VX_OPERATION_FAILED);
    EXPECT_EQ(DB_layers_def_delete(ctx(), 1), VX_OPERATION_FAILED);
    EXPECT_EQ(DB_layers_def_update(ctx(), nullptr), VX_OPERATION_FAILED);
    EXPECT_EQ(DB_layers_def_change_table_name(ctx(), 1, "x"), VX_OPERATION_FAILED);
}

} // namespace
