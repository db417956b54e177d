/*
 * tests/db/sqlserver/dblayer_cache_pg_test.cpp
 *    Layer definitions, the layer cache and the layer of a query against an instance ("zyl")
 *    built through plain libpq, with the test role's tables ROADS (layer 1), PARCELS (2),
 *    RIVERS (3, no feature table of its own) and LANES (4, a view layer on layer 1). Change
 *    stamps come from a small table that a second connection moves, read by the last-modified
 *    callback over a connection of its own; the registration callback knows the four tables.
 *
 *    reading:     a layer record by id and by name, its coordinate reference, minimum id
 *    cache:       hits run no statement; a stamp moved by another connection reloads the entry
 *    privileges:  owner, a second user with grants, view layers, missing SELECT
 *    view copy:   DB_layer_view_get_info into the caller's record
 *    query layer: cached and uncached matches, a star with its spatial column one layer, -133,
 *                 unregistered tables, trimmed columns
 *    the rest:    view layer ids, srid of a coordinate reference, extent widening, stream layer,
 *                 temporary procedures of a stream
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db/common/dbpq.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbstream.h"
#include "support/db_owners.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::PgConn;

// Spliced unquoted into the GRANT and REVOKE statements below, so it has to stay a plain
// lower-case identifier.
const char* const kBob = "zylstrm_bob";
const char* const kDropTables =
    "DROP TABLE IF EXISTS zyltest.roads, zyltest.f1, zyltest.parcels, zyltest.f2, "
    "zyltest.rivers, zyltest.lanes, zyltest.f4;";

/* The layer last-modified callback: the stamp row of the layer, over the watcher connection. */
int32_t stamp_from_table(void* server, int32_t layer_id)
{
    // The pointer is the server_connection that callbacks() fills in with the fixture's watcher_,
    // so this query goes over a different connection from the context under test and does not
    // disturb its round-trip count.
    auto* c = static_cast<PGconn*>(server);
    const std::string sql =
        "SELECT stamp FROM zyl.zyl_test_stamps WHERE layer_id = " + std::to_string(layer_id);
    // A failed statement or a missing row gives -1, while the seeded stamps start at 1 and are
    // only moved upwards. The value is converted before PQclear because PQgetvalue points into the
    // result.
    PGresult* r = PQexec(c, sql.c_str());
    const int32_t v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                          ? std::atoi(PQgetvalue(r, 0, 0))
                          : -1;
    PQclear(r);
    return v;
}

/* The registration callback: the four layer tables of the test role are registered layers. */
int32_t find_registration(void*, const char* table, REGISTRATION* out)
{
    const std::string t = table;
    // A name matches bare or with the owner in front, in either case: "roads" and "ZylTest.Roads"
    // both find ROADS. PARCELS_X matches nothing, as whole names are compared.
    for (const char* name : {"ROADS", "PARCELS", "RIVERS", "LANES"}) {
        const std::string n = name;
        if (strcasecmp(t.c_str(), n.c_str()) == 0 ||
            strcasecmp(t.c_str(), ("ZYLTEST." + n).c_str()) == 0) {
            *out = REGISTRATION{};
            out->object_flags = 4;
            return 0;
        }
    }
    // The tests rely on this code for NOT_A_LAYER and PARCELS_X, which are to be passed over as
    // ordinary tables.
    return -220;
}

// Runs against one instance and one set of seeded rows shared by the whole suite, while contexts,
// their caches and the watcher connection are new for each test. A test that changes a layer row
// therefore has to put it back before it ends.
class LayerCachePg : public ::testing::Test {
protected:
    // Runs once, in a fixed order: the instance must exist before rows go into its tables, and the
    // layer tables and the second user must exist before the grants.
    static void SetUpTestSuite()
    {
        PgConn c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), "zyl");
        // Tables left by a run that stopped early are dropped first, or the CREATEs would fail.
        // The rows differ on purpose: minimum_id is NULL, 0, 5 and 1; PARCELS has the envelope
        // 1,1,0,0, whose minimum lies above its maximum and so counts as empty; RIVERS has no f3
        // table; LANES names layer 1 as its base layer.
        exec(c.get(),
             "CREATE SCHEMA IF NOT EXISTS zyltest;" + std::string(kDropTables) +
             "CREATE TABLE zyltest.roads (objectid integer NOT NULL, name varchar(40), shape "
             "integer); CREATE TABLE zyltest.f1 (fid integer);"
             "CREATE TABLE zyltest.parcels (pid integer, shape integer);"
             "CREATE TABLE zyltest.f2 (fid integer);"
             "CREATE TABLE zyltest.rivers (id integer, geom integer);"
             "CREATE TABLE zyltest.lanes (id integer, shape integer);"
             "CREATE TABLE zyltest.f4 (fid integer);"
             "INSERT INTO zyl.zyl_spatial_references VALUES (1, 'test', NULL, NULL, 0, 0, 1000, "
             "0, 1, 0, 1, 'UNKNOWN');"
             "INSERT INTO zyl.zyl_layers (layer_id, description, database_name, table_name, "
             "owner, spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, "
             "maxx, maxy, cdate, layer_config, optimal_array_size, stats_date, minimum_id, srid, "
             "base_layer_id) VALUES "
             "(1, 'roads', upper(current_database()), 'ROADS', 'ZYLTEST', 'SHAPE', 16777218, 0, "
             "100, 0, 0, 0, 0, 10, 10, 1000, 'DEFAULTS', NULL, NULL, NULL, 1, NULL),"
             "(2, 'parcels', upper(current_database()), 'PARCELS', 'ZYLTEST', 'SHAPE', "
             "16777232, 3, 100, 0, 0, 1, 1, 0, 0, 1001, NULL, 50, 7, 0, 1, NULL),"
             "(3, 'rivers', upper(current_database()), 'RIVERS', 'ZYLTEST', 'GEOM', 134217732, "
             "0, 100, 0, 0, 0, 0, 10, 10, 1002, NULL, NULL, NULL, 5, 1, NULL),"
             "(4, 'lanes', upper(current_database()), 'LANES', 'ZYLTEST', 'SHAPE', 553648130, 0,"
             " 100, 0, 0, 0, 0, 10, 10, 1003, NULL, NULL, NULL, 1, 1, 1);"
             "CREATE TABLE zyl.zyl_test_stamps (layer_id integer PRIMARY KEY, stamp integer);"
             "INSERT INTO zyl.zyl_test_stamps VALUES (1, 1), (2, 1), (3, 1), (4, 1)");
        // The password is known only from this call, so it is kept for the tests that log in as
        // this user.
        bob_password_ = new std::string(dbinit_test::create_user(c.get(), kBob, "zyl"));
        // The grants give each layer a case of its own: ROADS is readable with its feature table,
        // PARCELS can be updated but f2 only read, LANES and f4 carry full rights, and RIVERS has
        // no grant at all. PrivilegesOfASecondUser depends on exactly this set.
        exec(c.get(), std::string("GRANT USAGE ON SCHEMA zyltest TO ") + kBob +
                          "; GRANT SELECT ON zyltest.roads, zyltest.f1, zyltest.f2 TO " + kBob +
                          "; GRANT SELECT, UPDATE ON zyltest.parcels TO " + kBob +
                          "; GRANT ALL ON zyltest.lanes, zyltest.f4 TO " + kBob);
    }
    static void TearDownTestSuite()
    {
        // The procedures are normally dropped by closing the stream in the last test. They are
        // listed here with IF EXISTS for the case where that test stops before the close.
        PgConn c = dbinit_test::connect();
        exec(c.get(), std::string(kDropTables) + "DROP FUNCTION IF EXISTS zyltest.tmp_proc1, "
                      "zyltest.tmp_proc2, zyltest.tmp_proc3; REVOKE USAGE ON SCHEMA zyltest FROM " +
                      kBob);
        delete bob_password_;
        bob_password_ = nullptr;
    }

    // Has to come before any open(), because callbacks() hands out the raw pointer of this
    // connection.
    void SetUp() override { watcher_ = dbinit_test::connect(); }

    // The layers argument sets the size of the layer cache; with 0 the connection has none and
    // look-ups fail. The returned struct borrows watcher_ and does not own it.
    DB_INSTANCE_CALLBACKS callbacks(int32_t layers = 5)
    {
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.server_connection = watcher_.get();
        cb.layers = layers;
        cb.layer_time_last_modified = stamp_from_table;
        cb.registration_find_by_name = find_registration;
        return cb;
    }

    // An empty user selects the configured test role, and the password argument is then ignored as
    // well. A failed open is recorded without ending the test, so the returned context may be
    // null.
    dbtest::Context open(const std::string& user = "", const std::string& password = "",
                         int32_t layers = 5)
    {
        const auto& s = zyltest::pg_settings();
        const DB_INSTANCE_CALLBACKS cb = callbacks(layers);
        DB_CONTEXT* ctx = nullptr;
        const int code =
            DB_instance_open(s.database.c_str(), user.empty() ? s.user.c_str() : user.c_str(),
                             user.empty() ? s.password.c_str() : password.c_str(), &cb, &ctx);
        // The error text is read only if a context came back, since a failed open can leave ctx
        // null.
        EXPECT_EQ(code, 0) << (ctx != nullptr ? DB_instance_get_xerr(ctx).err_msg1 : "");
        return dbtest::Context(ctx);
    }

    /* A context whose cache holds layer 1 already when cached is set. */
    dbtest::Context open_cached(bool cached)
    {
        // Without the look-up below the new context has an empty cache, so a following query layer
        // search must go through its statement. With it, layer 1 is cached but PARCELS is not.
        dbtest::Context ctx = open();
        LAYER* l = nullptr;
        if (cached) {
            EXPECT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &l), 0);
        }
        return ctx;
    }

    // Owned by the suite: allocated in SetUpTestSuite and deleted in TearDownTestSuite, so it is
    // valid in every test body.
    static std::string* bob_password_;
    // As a fixture member it outlives the contexts, which are locals of the test bodies, so the
    // stamp callback has a live connection for as long as a context can call it.
    PgConn watcher_;
};

std::string* LayerCachePg::bob_password_ = nullptr;

using zyltest::Stream;

// EXPECT rather than ASSERT, because ASSERT needs a function returning void. A failed init is
// recorded and the test goes on with whatever s holds.
Stream make_stream(DB_CONTEXT* ctx)
{
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 100;
    DB_STREAM* s = nullptr;
    EXPECT_EQ(DB_stream_init(&s, ctx, "ZYLTEST", "1_1", spec), 0);
    return Stream(s);
}

/* A query description of columns over tables, copied into the stream. */
void set_query(DB_STREAM* s, std::vector<std::string> columns, std::vector<std::string> tables)
{
    // These pointers lead into the by-value parameters and die with this function. That is enough
    // because the stream takes its own copy, and it is that copy which later shows trimmed
    // columns.
    std::vector<char*> c, t;
    for (auto& x : columns)
        c.push_back(x.data());
    for (auto& x : tables)
        t.push_back(x.data());
    VX_SQL_CONSTRUCT construct{static_cast<int32_t>(t.size()), t.data(), nullptr};
    VX_QUERYINFO q{};
    q.num_columns = static_cast<int32_t>(c.size());
    q.columns = c.data();
    q.construct = &construct;
    // A failure here leaves only this helper; the calling test continues.
    ASSERT_EQ(db_stream_copy_queryinfo(s, &q), 0);
}

// Passes the stream's own column strings, not copies, so trimming done by the search is visible
// afterwards in s->queryinfo.
int find_query_layer(DB_CONTEXT* ctx, DB_STREAM* s)
{
    return db_layer_find_query_layer(ctx, s, s->queryinfo->num_columns, s->queryinfo->columns,
                                     s->num_tables, s->tables);
}

TEST_F(LayerCachePg, LayerRecordByIdWithItsCoordinateReference)
{
    dbtest::Context ctx = open();
    LAYER* l = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->layer_id, 1);
    EXPECT_STREQ(l->description, "roads");
    EXPECT_STREQ(l->table_name, "ROADS");
    EXPECT_STREQ(l->owner, "ZYLTEST");
    EXPECT_STREQ(l->spatial_column, "SHAPE");
    EXPECT_STREQ(l->layer_config, "DEFAULTS");
    EXPECT_EQ(l->eflags, 16777218u);
    EXPECT_DOUBLE_EQ(l->gsize1, 100.0);
    EXPECT_DOUBLE_EQ(l->envelope.maxx, 10.0);
    EXPECT_EQ(l->cdate, 1000);
    // The row stores NULL for ROADS, and the record reads it as 1. PARCELS below stores 0 and gets
    // 1 too.
    EXPECT_EQ(l->minimum_id, 1); /* NULL */
    EXPECT_EQ(l->privileges, 30); /* the owner */
    ASSERT_NE(l->coordref, nullptr);
    EXPECT_DOUBLE_EQ(l->coordref->xyunits, 1000.0);
    // The inserted reference row has no 0.001 in it; the value equals 1 / xyunits, here 1 / 1000.
    EXPECT_DOUBLE_EQ(l->coordref->xycround, 0.001);
    EXPECT_STREQ(l->coordref->description, "UNKNOWN");
    EXPECT_EQ(l->coordref->srid, 1);

    LAYER* p = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 2, &p), 0);
    EXPECT_EQ(p->minimum_id, 1); /* 0 */
    EXPECT_EQ(p->layer_mask, 3);
    EXPECT_EQ(p->optimal_array_size, 50);
    EXPECT_EQ(p->stats_date, 7);
    // An id without a row is reported with its own code, unlike the general failure given when the
    // connection has no cache.
    EXPECT_EQ(DB_layer_get_info(ctx.get(), nullptr, 99, &p), VX_LAYER_NOT_FOUND);
}

TEST_F(LayerCachePg, CachedHitRunsNoStatementAndNamesMatchWithoutCase)
{
    dbtest::Context ctx = open();
    LAYER* by_id = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &by_id), 0);
    LAYER* by_name = nullptr;
    // The owner comes as a separate argument here and as part of the table name further down. Both
    // forms, in mixed case, must lead to the entry loaded by id.
    ASSERT_EQ(DB_layer_get_info_by_table_name(ctx.get(), nullptr, "roads", nullptr, "zyltest",
                                              &by_name),
              0);
    EXPECT_EQ(by_name, by_id); /* one entry, found by its names */
    // Taken after the entry has been loaded and found once by name, so any increase from here on
    // would come from a hit that ran a statement.
    const uint64_t before = pq_round_trips();
    LAYER* again = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &again), 0);
    ASSERT_EQ(DB_layer_get_info_by_table_name(ctx.get(), nullptr, "ZylTest.Roads", "shape",
                                              nullptr, &by_name),
              0);
    EXPECT_EQ(again, by_id);
    EXPECT_EQ(by_name, by_id);
    EXPECT_EQ(pq_round_trips(), before); /* only the stamp callback's own connection ran */
    // Look-ups by id, by name and by qualified name share one slot; a second entry would mean that
    // a name look-up loaded the layer again.
    EXPECT_EQ(db_ctx_get_layer_cache(ctx.get())->used, 1);

    // Starts as a non-null dummy that is not to be dereferenced, so the null check below proves
    // that a failed look-up clears the caller's pointer. ROADS exists, but not with a spatial
    // column OTHER.
    LAYER* none = reinterpret_cast<LAYER*>(1);
    EXPECT_EQ(DB_layer_get_info_by_table_name(ctx.get(), nullptr, "roads", "OTHER", nullptr,
                                              &none),
              VX_LAYER_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    // The quote must stay part of the name. If the text after it ran as SQL, zyl_layers would be
    // gone and the tests that follow would fail too.
    EXPECT_EQ(DB_layer_get_info_by_table_name(ctx.get(), nullptr, "x'; drop table zyl.zyl_layers"
                                              "; --", nullptr, nullptr, &none),
              VX_LAYER_NOT_FOUND);
}

TEST_F(LayerCachePg, StampMovedByAnotherConnectionReloadsTheEntry)
{
    dbtest::Context ctx = open();
    LAYER* l = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &l), 0);
    PgConn other = dbinit_test::connect();
    // Changes the row but leaves the stamp alone. The next look-up must still give the old text,
    // which shows that staleness is judged by the stamp and not by reading the row again.
    exec(other.get(), "UPDATE zyl.zyl_layers SET description = 'changed', layer_mask = 7 "
                      "WHERE layer_id = 1");
    LAYER* same = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &same), 0);
    EXPECT_STREQ(same->description, "roads"); /* the stamp has not moved yet */
    exec(other.get(), "UPDATE zyl.zyl_test_stamps SET stamp = stamp + 1 WHERE layer_id = 1");
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &same), 0);
    // The entry is refreshed in place, so a LAYER pointer obtained before the reload still points
    // to the current record.
    EXPECT_EQ(same, l);
    EXPECT_STREQ(same->description, "changed");
    EXPECT_EQ(same->layer_mask, 7); /* refreshed with the rest */
    EXPECT_EQ(same->privileges, 30);
    // Restores the row for the other tests. The stamp needs no further move, because this context
    // ends here and later tests start with caches of their own.
    exec(other.get(), "UPDATE zyl.zyl_layers SET description = 'roads', layer_mask = 0 "
                      "WHERE layer_id = 1");
}

TEST_F(LayerCachePg, RenamedTableFindsTheEntryCachedUnderItsId)
{
    dbtest::Context ctx = open();
    LAYER* l = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &l), 0);
    PgConn other = dbinit_test::connect();
    // The cached entry still carries the name ROADS, so a search for roads2 misses it by name. The
    // layer row then leads to id 1, under which the entry already exists and is reloaded.
    exec(other.get(), "UPDATE zyl.zyl_layers SET table_name = 'ROADS2' WHERE layer_id = 1;"
                      "UPDATE zyl.zyl_test_stamps SET stamp = stamp + 1 WHERE layer_id = 1");
    LAYER* renamed = nullptr;
    const int code =
        DB_layer_get_info_by_table_name(ctx.get(), nullptr, "roads2", nullptr, "zyltest", &renamed);
    // Put back before the code is asserted: a failing ASSERT leaves the test at once and would
    // otherwise hand the renamed row to the tests after it.
    exec(other.get(), "UPDATE zyl.zyl_layers SET table_name = 'ROADS' WHERE layer_id = 1;"
                      "UPDATE zyl.zyl_test_stamps SET stamp = stamp + 1 WHERE layer_id = 1");
    ASSERT_EQ(code, 0);
    EXPECT_EQ(renamed, l);
    EXPECT_STREQ(renamed->table_name, "ROADS2");
    // Still one entry; adding the renamed layer as a new one would leave two records for id 1.
    EXPECT_EQ(db_ctx_get_layer_cache(ctx.get())->used, 1);
}

TEST_F(LayerCachePg, PrivilegesOfASecondUser)
{
    dbtest::Context ctx = open(kBob, *bob_password_);
    ASSERT_NE(ctx, nullptr);
    LAYER* l = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &l), 0);
    // The result is 2 for SELECT alone, against 30 for the owner of the same layer.
    EXPECT_EQ(l->privileges, 2);
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 2, &l), 0);
    EXPECT_EQ(l->privileges, 2); /* UPDATE on the business table, only SELECT on f2 */
    // RIVERS was left out of the grants. A missing SELECT makes the whole look-up fail instead of
    // returning a record with no privileges.
    EXPECT_EQ(DB_layer_get_info(ctx.get(), nullptr, 3, &l), VX_NO_PERMISSIONS);
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 4, &l), 0);
    // Full rights were granted on LANES and f4, yet the result is the same as for plain SELECT.
    EXPECT_EQ(l->privileges, 2); /* a view layer: SELECT only */

    dbtest::Context owner = open();
    // Layer 3 has no f3 table in the schema, so the owner's full value also shows that the absent
    // table does not make the look-up fail.
    ASSERT_EQ(DB_layer_get_info(owner.get(), nullptr, 3, &l), 0);
    EXPECT_EQ(l->privileges, 30); /* no feature table asked for */
}

TEST_F(LayerCachePg, ViewGetInfoCopiesIntoTheCallersRecord)
{
    dbtest::Context ctx = open();
    LAYER rec{};
    ASSERT_EQ(DB_layer_view_get_info(ctx.get(), nullptr, 1, &rec), 0);
    EXPECT_EQ(rec.layer_id, 1);
    ASSERT_NE(rec.coordref, nullptr);
    EXPECT_STREQ(rec.coordref->description, "UNKNOWN");
    LAYER* cached = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &cached), 0);
    // The copy has a coordinate reference of its own. The caller frees it, as below, without
    // touching the one the cache still uses.
    EXPECT_NE(rec.coordref, cached->coordref);
    QmCoordRefFree(rec.coordref);

    // The 77 is a marker: after a failed call the record must be as the caller left it, not
    // cleared or half filled.
    LAYER unknown{};
    unknown.layer_id = 77;
    EXPECT_EQ(DB_layer_view_get_info(ctx.get(), nullptr, 99, &unknown), VX_LAYER_NOT_FOUND);
    EXPECT_EQ(unknown.layer_id, 77);
    EXPECT_EQ(unknown.coordref, nullptr);
}

TEST_F(LayerCachePg, ConnectionWithoutCacheFailsEveryLookUp)
{
    // The third argument is the cache size. Layer 1 exists and the role owns it, so the failure
    // can come only from the missing cache.
    dbtest::Context ctx = open("", "", 0);
    LAYER* l = nullptr;
    EXPECT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &l), VX_OPERATION_FAILED);
}

TEST_F(LayerCachePg, QueryLayerFromTheCacheRunsNoStatement)
{
    dbtest::Context ctx = open();
    LAYER* l = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx.get(), nullptr, 1, &l), 0);
    Stream s = make_stream(ctx.get());
    // SHAPE and SHAPE.AREA both refer to the spatial column of ROADS, and together they must count
    // as one layer rather than as two spatial columns.
    set_query(s.get(), {"SHAPE", "SHAPE.AREA", "NAME"}, {"ROADS"});
    const uint64_t before = pq_round_trips();
    ASSERT_EQ(find_query_layer(ctx.get(), s.get()), 0);
    EXPECT_EQ(pq_round_trips(), before);
    EXPECT_EQ(s->current_layer, l);
    EXPECT_EQ(s->spatial_table_index, 0);
}

TEST_F(LayerCachePg, QueryLayerThroughTheLayersStatement)
{
    dbtest::Context ctx = open();
    Stream s = make_stream(ctx.get());
    // The cache is empty, so ROADS has to be found by statement. PARCELS_X is unknown to the
    // registration callback but keeps its place in the table list, which is why the spatial table
    // index is 1 and not 0.
    set_query(s.get(), {"  NAME ", " SHAPE", "SHAPE.AREA"}, {"PARCELS_X", "ROADS"});
    ASSERT_EQ(find_query_layer(ctx.get(), s.get()), 0);
    ASSERT_NE(s->current_layer, nullptr);
    EXPECT_EQ(s->current_layer->layer_id, 1);
    EXPECT_EQ(s->spatial_table_index, 1);
    EXPECT_STREQ(s->queryinfo->columns[0], "NAME"); /* the caller's strings are trimmed */
    EXPECT_STREQ(s->queryinfo->columns[1], "SHAPE");
}

TEST_F(LayerCachePg, TwoSpatialColumnsAreRefused)
{
    // The second round has ROADS cached and PARCELS not, so the conflict must also be noticed when
    // one match comes from the cache and the other does not. A bare star over both tables takes in
    // both spatial columns.
    for (bool cached : {false, true}) {
        dbtest::Context ctx = open_cached(cached);
        Stream s = make_stream(ctx.get());
        set_query(s.get(), {"ROADS.SHAPE", "PARCELS.SHAPE"}, {"ROADS", "PARCELS"});
        EXPECT_EQ(find_query_layer(ctx.get(), s.get()), VX_MULTIPLE_SPATIAL_COLUMNS) << cached;
        set_query(s.get(), {"*"}, {"ROADS", "PARCELS"});
        EXPECT_EQ(find_query_layer(ctx.get(), s.get()), VX_MULTIPLE_SPATIAL_COLUMNS) << cached;
    }
}

/* The star of a layer's table and its spatial column name one layer, found or cached. */
TEST_F(LayerCachePg, AStarAndTheSpatialColumnOfOneTableAreOneLayer)
{
    for (bool cached : {false, true}) {
        dbtest::Context ctx = open_cached(cached);
        Stream s = make_stream(ctx.get());
        set_query(s.get(), {"ROADS.*", "SHAPE"}, {"ROADS"});
        ASSERT_EQ(find_query_layer(ctx.get(), s.get()), 0) << cached;
        ASSERT_NE(s->current_layer, nullptr) << cached;
        EXPECT_EQ(s->current_layer->layer_id, 1) << cached;
    }
}

TEST_F(LayerCachePg, UnregisteredTablesRunNothing)
{
    dbtest::Context ctx = open();
    Stream s = make_stream(ctx.get());
    set_query(s.get(), {"A", "B"}, {"NOT_A_LAYER"});
    // The registration callback refuses NOT_A_LAYER, so the search can end without asking the
    // database. It still returns 0, because a query without a layer is not an error.
    const uint64_t before = pq_round_trips();
    ASSERT_EQ(find_query_layer(ctx.get(), s.get()), 0);
    EXPECT_EQ(pq_round_trips(), before);
    EXPECT_EQ(s->current_layer, nullptr);
    /* a registered layer table whose spatial column is not named: no current layer */
    set_query(s.get(), {"NAME"}, {"ROADS"});
    ASSERT_EQ(find_query_layer(ctx.get(), s.get()), 0);
    EXPECT_EQ(s->current_layer, nullptr);
}

TEST_F(LayerCachePg, ViewLayerIdsAndSridOfACoordinateReference)
{
    dbtest::Context ctx = open();
    // Starts at -1 so that a count left unwritten cannot pass for a result.
    int32_t count = -1;
    int32_t* ids = nullptr;
    ASSERT_EQ(DB_view_layer_get_ids(ctx.get(), 1, &count, &ids), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], 4);
    std::free(ids);
    ASSERT_EQ(DB_view_layer_get_ids(ctx.get(), 2, &count, &ids), 0);
    EXPECT_EQ(count, 0);
    // Even with no view layers the caller gets an allocated array and has to free it.
    EXPECT_NE(ids, nullptr);
    std::free(ids);

    COORDREF* cr = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&cr), 0);
    cr->xyunits = 1000.0;
    // The created reference comes with a description of its own, which is freed before the pointer
    // is cleared, or it would leak.
    std::free(cr->description);
    cr->description = nullptr; /* no text: looked for as UNKNOWN */
    int32_t srid = 0;
    ASSERT_EQ(db_find_srid_by_coordref(ctx.get(), cr, &srid), 0);
    EXPECT_EQ(srid, 1);
    // The one stored reference has 1000 units, so 10 matches no row and the search fails instead
    // of returning the nearest reference.
    cr->xyunits = 10.0;
    EXPECT_EQ(db_find_srid_by_coordref(ctx.get(), cr, &srid), VX_OPERATION_FAILED);
    QmCoordRefFree(cr);
}

TEST_F(LayerCachePg, ExtentWidenedByTheStreamsEdits)
{
    dbtest::Context ctx = open();
    Stream s = make_stream(ctx.get());
    ASSERT_EQ(DB_stream_set_layer(s.get(), "ROADS", "SHAPE"), 0);
    EXPECT_STREQ(s->spatial_column, "SHAPE");
    const struct {
        double edit[4];
        int code;
        double expected[4];
    } cases[] = {
        {{1, 1, 9, 9}, VX_OPERATION_FAILED, {}},     /* strictly inside */
        {{0, 1, 5, 5}, 0, {0, 0, 10, 10}},            /* touching the boundary */
        {{5, 5, 20, 20}, 0, {0, 0, 20, 20}},          /* the union */
        {{2147483647.0, 2147483647.0, 0, 0}, VX_OPERATION_FAILED, {}}, /* nothing edited */
    };
    // ROADS is stored as 0,0,10,10. An edit of 5,5,20,20 gives min(0,5) = 0 and max(10,20) = 20,
    // hence 0,0,20,20. An edit strictly inside changes nothing and is answered with
    // VX_OPERATION_FAILED; one that touches an edge succeeds with the same extent.
    for (const auto& c : cases) {
        std::memcpy(s->edit_envelope, c.edit, sizeof c.edit);
        LAYER out{};
        ASSERT_EQ(DB_layer_update_extent(s.get(), &out), c.code);
        if (c.code == 0) {
            EXPECT_EQ(out.envelope.minx, c.expected[0]);
            EXPECT_EQ(out.envelope.miny, c.expected[1]);
            EXPECT_EQ(out.envelope.maxx, c.expected[2]);
            EXPECT_EQ(out.envelope.maxy, c.expected[3]);
        }
    }
    /* a layer whose envelope is still empty takes the edit envelope as it is */
    ASSERT_EQ(DB_stream_set_layer(s.get(), "PARCELS", nullptr), 0);
    // The same "nothing edited" values that fail for ROADS succeed here, because the stored
    // envelope of PARCELS is empty and that case is decided first.
    const double edit[4] = {2147483647.0, 2147483647.0, 0, 0};
    std::memcpy(s->edit_envelope, edit, sizeof edit);
    LAYER out{};
    ASSERT_EQ(DB_layer_update_extent(s.get(), &out), 0);
    EXPECT_EQ(out.envelope.minx, 2147483647.0);
    EXPECT_EQ(DB_stream_set_layer(s.get(), "NOPE", nullptr), VX_LAYER_NOT_FOUND);
}

TEST_F(LayerCachePg, TemporaryProceduresOfAStreamAreDropped)
{
    dbtest::Context ctx = open();
    // The functions are created over a separate connection that commits each statement, so they
    // are visible to the stream's connection when it closes.
    PgConn c = dbinit_test::connect();
    for (int i = 1; i <= 3; ++i)
        exec(c.get(), "CREATE OR REPLACE FUNCTION zyltest.tmp_proc" + std::to_string(i) +
                          "() RETURNS integer LANGUAGE sql AS 'SELECT 1'");
    Stream s = make_stream(ctx.get());
    DB_PROC_NAMES* rec = nullptr;
    ASSERT_EQ(db_stream_add_proc_record(s.get(), &rec), 0);
    // Slots 0, 4 and 12 leave gaps on purpose: the close must pass over empty names and not stop
    // at the first one, or the second and third procedures would remain.
    std::strcpy(rec->names[0], "zyltest.tmp_proc1");
    std::strcpy(rec->names[4], "zyltest.tmp_proc2");
    std::strcpy(rec->names[12], "zyltest.tmp_proc3");
    ASSERT_EQ(DB_stream_close(s.get(), 0, 0), 0);
    // Read after the close, so the stream's memory must still be valid then. The catalog query
    // that follows checks the drops themselves, since a cleared count alone would not prove them.
    EXPECT_EQ(s->num_proc_records, 0);
    EXPECT_EQ(dbinit_test::value(c.get(), "SELECT count(*) FROM pg_proc p JOIN pg_namespace n "
                                          "ON n.oid = p.pronamespace WHERE n.nspname = "
                                          "'zyltest' AND p.proname LIKE 'tmp_proc%'"),
              "0");
}

}  // namespace
