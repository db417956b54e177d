/*
 * bench/server_query_bench.cpp
 *    Rows per second of a box query on a layer of 100,000 features (a third of them points,
 *    the rest squares) read three ways in the same run:
 *      server      through zylport over loopback TCP (mode 1), and in process (mode 5):
 *                  commands 53, 55, 54 and 52, each buffer's rows decoded by the client
 *                  (SB_get_row);
 *      db_fetch    the database layer alone: the same layer query and filter on a database
 *                  stream of this process, DB_stream_fetch_row until the end;
 *      libpq       a plain cursor of the business rows joined to their features whose
 *                  envelopes overlap the box, FETCH 1000 in binary, every value touched.
 *    The kinds run interleaved, kRounds rounds each; the counters are the medians, and the
 *    ratios server/db_fetch (goal at least 0.8) and db_fetch/libpq.
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE) and ZYLHOME at the build's home (build/home); see server_bench.cpp.
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "common/strm_buf.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_config_table.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbquery_io.h"
#include "db/sqlserver/dbquery_layer.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbsrch_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/shared.h"
#include "geom/qmgeom.h"
#include "bench/bench_db.h"
#include "bench/bench_instance.h"
#include "tests/server/svr_raw_client.h"
#include "vx_constants.h"
#include "vx_signals.h"

namespace {

using zylbench::env;
using zylbench::login;
using zylbench::next_fid;
using zylbench::no_autolock;

// Times one box query over a freshly made layer and reports rates that can be compared.
// make_instance builds the schema and, through Db, the registered and loaded layer; only then are
// the servers started on it. In each round Db::fetch_round, server_round (once per channel) and
// libpq_round run the query, write their elapsed seconds through a pointer and return a row count,
// or -1 on a failure. The benchmark turns these into rates and takes medians. The layer id, table
// name and box are shared constants, so the ways of reading ask for the same data.
constexpr int kRounds = 5;
constexpr int kFeatures = 100000;
constexpr int32_t kLayerId = 7301;
constexpr const char* kSchema = "zylbench_query";
constexpr const char* kInstance = "zylbench_query";
constexpr const char* kTable = "bq_layer";
// Integer system units, ten to one coordinate unit (xyunits is 10): the box covers 10000 to 60000
// of the layer's envelope of 0 to 100000 on both axes.
const ENVELOPE kBox{100000, 100000, 600000, 600000}; /* about a quarter of the extent */

// Accepts both statements that return rows and those that do not. The result is cleared on a
// failure too, since libpq hands over a result the caller must free.
bool run(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
}

// Returns a shape the caller must free with QmShapeFree, or null; a shape half made is freed here.
// The points are copied, so pts may be a temporary.
FEATURE_STRUCT* make_shape(const COORDREF* ref, int16_t entity, const std::vector<POINT>& pts)
{
    FEATURE_STRUCT* s = nullptr;
    if (QmShapeCreate(ref, &s) != 0)
        return nullptr;
    const auto n = static_cast<int32_t>(pts.size());
    if (QmsShapeAllocate(s, n, 0, 0) != 0) {
        QmShapeFree(s);
        return nullptr;
    }
    // Count, entity and points are filled in before VXS_calc_notransmit_fields, which is given
    // nothing but the shape to work from.
    s->numofpts = n;
    s->entity = entity;
    std::memcpy(s->points, pts.data(), sizeof(POINT) * pts.size());
    if (VXS_calc_notransmit_fields(s) != 0) {
        QmShapeFree(s);
        return nullptr;
    }
    return s;
}

// The ring runs counter-clockwise and repeats its first corner as the fifth point, which closes
// it.
FEATURE_STRUCT* box_shape(const COORDREF* ref, const ENVELOPE& b)
{
    return make_shape(ref, QM_ENTITY_AREA, {{b.minx, b.miny}, {b.maxx, b.miny}, {b.maxx, b.maxy},
                                            {b.minx, b.maxy}, {b.minx, b.miny}});
}

// The database side: the instance, the layer with its features, and its stream queries.
struct Db {
    DB_CONTEXT* ctx = nullptr;
    // A member and not a local, because open() hands its address to the instance as
    // server_connection; the Db must stay in place while the context is open.
    int32_t fid = 1;
    // Set by make_layer, owned here, and lent to the shapes of load, fetch_round and server_round.
    COORDREF* ref = nullptr;
    ~Db()
    {
        QmCoordRefFree(ref);
        DB_instance_close(ctx);
    }

    bool open()
    {
        DB_INSTANCE_CALLBACKS cb{};
        cb.admin_schema_name = kSchema;
        cb.layers = 10;
        cb.server_connection = &fid;
        cb.layer_get_fid_range = next_fid;
        const svrclient::Login l = login();
        return DB_instance_open(l.database.c_str(), l.user.c_str(), l.password.c_str(), &cb,
                                &ctx) == 0;
    }

    // The caller releases the stream in two steps, DB_stream_free for its contents and std::free
    // for the struct, as load and fetch_round do.
    int stream(DB_STREAM** s) const
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = 400000;
        return DB_stream_init(s, ctx, env("PGUSER"), "1_1", spec);
    }

    bool make_layer()
    {
        LAYER layer{};
        layer.layer_id = kLayerId;
        layer.eflags = VX_EFLAG_POINT | VX_EFLAG_AREA;
        std::snprintf(layer.table_name, sizeof layer.table_name, "%s", kTable);
        std::snprintf(layer.owner, sizeof layer.owner, "%s", env("PGUSER"));
        std::snprintf(layer.spatial_column, sizeof layer.spatial_column, "SHAPE");
        layer.gsize1 = 2000.0;
        // In coordinate units: 100000 times xyunits 10 is 1,000,000 system units, which holds the
        // features that load makes.
        layer.envelope = VX_ENVELOPE{0, 0, 100000, 100000};
        layer.minimum_id = 1;
        if (QmCoordRefCreate(&layer.coordref) != 0)
            return false;
        // The old text is freed first because its pointer is overwritten by a zeroed buffer of
        // DB_COORDREF_TEXT_SIZE bytes.
        std::free(layer.coordref->description);
        layer.coordref->description = static_cast<char*>(std::calloc(1, DB_COORDREF_TEXT_SIZE));
        layer.coordref->xyunits = 10.0;
        // Duplicated after xyunits is set, so that shapes built on ref have the layer's scale. The
        // copy outlives layer.coordref, which is freed below.
        if (QmCoordRefCreate(&ref) != 0 || QmCoordRefDuplicate(layer.coordref, ref) != 0)
            return false;
        REGISTRATION none{};
        // One transaction: the chain stops at the first failure, so the commit is reached only
        // when the layer's definition and tables have all been made. load needs them committed and
        // runs after it.
        bool ok = DB_trans_updt_start(ctx) == 0 && DB_layer_verify_table(ctx, &layer) == 0 &&
                  DB_layer_verify(ctx, &layer) == 0 && DB_sp_layers_def_insert(ctx, &layer) == 0 &&
                  DB_layer_create_tables(ctx, kLayerId, layer.table_name, 0, 0, 0, "DEFAULTS") == 0 &&
                  DB_layer_alter_user_table(ctx, &layer, &none) == 0 && DB_trans_updt_commit(ctx) == 0;
        QmCoordRefFree(layer.coordref);
        return ok && load();
    }

    // The layer's table registered: the server finds a layer through its table's registration.
    bool registered(REGISTRATION* reg) const
    {
        // Four bytes: the three letters and the terminating null.
        std::memcpy(reg->tag, "ReG", 4);
        reg->registration_id = 1;
        reg->object_flags = 4;
        reg->registration_date = static_cast<int32_t>(std::time(nullptr));
        reg->minimum_id = 1;
        std::snprintf(reg->owner, sizeof reg->owner, "%s", env("PGUSER"));
        std::snprintf(reg->table_name, sizeof reg->table_name, "%s", kTable);
        std::snprintf(reg->config_keyword, sizeof reg->config_keyword, "DEFAULTS");
        // The database name is filled in before the insert, which reads it from reg. load then
        // passes the same reg to its insert stream.
        return DB_database_get_current(ctx, reg->database_name) == 0 &&
               DB_sp_registry_def_insert(ctx, reg) == 0 && DB_trans_def_commit(ctx) == 0;
    }

    bool load()
    {
        DB_STREAM* s = nullptr;
        REGISTRATION reg{};
        if (!registered(&reg) || stream(&s) != 0)
            return false;
        char c0[] = "ID", c1[] = "SHAPE";
        char* columns[] = {c0, c1};
        VX_COLUMN_DEF defs[2] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                                 {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
        bool ok = DB_stream_init_insert_table(s, kTable, &reg, 0, 2, columns, no_autolock) == 0 &&
                  DB_stream_init_array_insert(s, 2, defs, 1) == 0;
        // A fixed seed repeats the same layer from run to run with the same standard library, so
        // that results can be compared.
        std::mt19937 rng(7301);
        // The largest corner is 990000 and a square adds 900, so nothing passes 990900, inside the
        // layer's 1,000,000 system units.
        std::uniform_int_distribution<int32_t> at(0, 990000);
        for (int32_t id = 1; ok && id <= kFeatures; ++id) {
            const int32_t x = at(rng), y = at(rng);
            // Ids 3, 6, ... 99999 become points, 33,333 of them; the other 66,667 are squares of
            // 900 system units, 90 coordinate units, a side.
            FEATURE_STRUCT* shape = id % 3 == 0 ? make_shape(ref, QM_ENTITY_POINT, {{x, y}})
                                                : box_shape(ref, ENVELOPE{x, y, x + 900, y + 900});
            // A null shape stops here, before it is compressed or inserted, and ends the loop
            // through ok.
            ok = shape != nullptr && VXS_feature_compress(shape, 0) == 0;
            int16_t ind[2] = {2, 2};
            // The integer goes in by address, the shape as the pointer itself; fetch_round lays
            // out its values the same way.
            void* values[2] = {&id, shape};
            ok = ok && DB_stream_execute_insert_table(s, ind, values, 1, 0) == 0;
            QmShapeFree(shape);
        }
        // Rows may still wait in the stream's insert array, so the flush must come before the
        // commit; otherwise the last ones would not be part of it.
        ok = ok && DB_stream_flush_buffered_inserts(s) == 0 && DB_trans_def_commit(ctx) == 0;
        DB_stream_free(s);
        std::free(s);
        return ok;
    }

    // Rows of the box query straight from the database layer; -1 on a failure.
    long fetch_round(double* seconds)
    {
        DB_STREAM* s = nullptr;
        if (stream(&s) != 0)
            return -1;
        // The clock starts once the stream exists, so the time covers preparing the query,
        // executing it and fetching, but neither making nor freeing the stream.
        const auto start = std::chrono::steady_clock::now();
        // A writable copy, because the table list takes char* and not const char*; it must live as
        // long as construct is used.
        std::string t = kTable;
        char* tables[1] = {t.data()};
        VX_SQL_CONSTRUCT construct{1, tables, nullptr};
        char c0[] = "id", c1[] = "shape";
        char* cols[] = {c0, c1};
        VX_QUERYINFO q{};
        q.num_columns = 2;
        q.columns = cols;
        q.construct = &construct;
        q.query_type = VX_QUERYTYPE_JSFA;
        STATE_FILTER none{};
        FEATURE_STRUCT* box = box_shape(ref, kBox);
        VX_FILTER f{};
        f.filter_type = VX_SHAPE_FILTER;
        f.filter.shape = box;
        f.method = SM_ENVP;
        f.truth = 1;
        FEATURE_STRUCT* shape = nullptr;
        QmShapeCreate(ref, &shape);
        int32_t id = 0, row_id = 0;
        // The same two targets serve for every row: each fetch overwrites the id and shape of the
        // one before, and only the count is kept.
        void* values[2] = {&id, shape};
        int16_t ind[2] = {};
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        // Stays -1 unless the query is prepared, described, given its box and executed, in that
        // order.
        long rows = -1;
        if (DB_stream_init_query_layer(s, &q, &none, nullptr, nullptr) == 0 &&
            DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr) == 0 &&
            DB_stream_set_spatial_constraints(s, 1, &f, kBox, 0) == 0 &&
            DB_stream_execute_query(s, -1, 0, values) == 0) {
            int rc = 0;
            for (rows = 0; (rc = DB_stream_fetch_row(s, 0, values, ind, nullptr, &row_id)) == 0;)
                ++rows;
            // The loop stops at any nonzero code, but only VX_STREAM_FINISHED is the end of the
            // rows. After another code the partial count is dropped, so it cannot pass for a
            // result.
            if (rc != VX_STREAM_FINISHED)
                rows = -1;
        }
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        DB_stream_free(s);
        std::free(s);
        QmShapeFree(shape);
        QmShapeFree(box);
        return rows;
    }
};

// The business rows joined to the features whose envelopes overlap the box, by plain libpq.
long libpq_round(PGconn* c, double* seconds)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string f = std::string(env("PGUSER")) + ".f" + std::to_string(kLayerId);
    const std::string b = std::string(env("PGUSER")) + "." + kTable;
    // The business table's shape column holds the feature id, hence the join. The bounds become
    // 10000 and 60000, and touching counts as overlap: a square starting at system x 99500 ends at
    // 10040 and passes the x test, one starting at 99000 ends at 9990 and does not.
    const std::string sql =
        "DECLARE q BINARY CURSOR FOR SELECT b.id, f.fid, f.numofpts, f.entity, f.points FROM " +
        b + " b JOIN " + f + " f ON f.fid = b.shape WHERE f.eminx <= " +
        std::to_string(kBox.maxx / 10) + " AND f.emaxx >= " + std::to_string(kBox.minx / 10) +
        " AND f.eminy <= " + std::to_string(kBox.maxy / 10) + " AND f.emaxy >= " +
        std::to_string(kBox.miny / 10); /* the feature table's envelope in coordinate units */
    long rows = 0;
    unsigned long touched = 0;
    // A cursor declared without HOLD exists only inside a transaction block, so BEGIN has to come
    // first.
    if (!run(c, "BEGIN") || !run(c, sql))
        return -1;
    for (;;) {
        PGresult* r = PQexec(c, "FETCH 1000 FROM q");
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            PQclear(r);
            rows = -1;
            break;
        }
        // A fetch past the last row succeeds with no tuples, and that empty batch ends the loop.
        const int n = PQntuples(r);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < 5; ++j)
                touched += static_cast<unsigned char>(PQgetvalue(r, i, j)[0]) + PQgetlength(r, i, j);
        // Cleared only after the values are read, as PQgetvalue points into the result.
        PQclear(r);
        rows += n;
        if (n == 0)
            break;
    }
    // Closes the cursor, so the next round can declare q again. It runs after a failed fetch too,
    // where it ends the aborted transaction and leaves the connection usable.
    run(c, "COMMIT");
    // Uses the sum, so that the compiler cannot drop the loop that reads the values.
    benchmark::DoNotOptimize(touched);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rows;
}

// The same query through the server; every buffer's rows decoded.
long server_round(CHANLSYS* ch, const COORDREF* ref, double* seconds)
{
    // Starts before the server stream is opened, so opening and closing it are part of the
    // measured time.
    const auto start = std::chrono::steady_clock::now();
    int32_t id = -1, v = 0;
    long rows = -1;
    // Command 44 answers with the stream id that the later commands of this round carry.
    if (svrclient::send_command(ch, 44) != 0 || CH_read_long(ch, &id) != 0 || id <= 0)
        return -1;
    // The rest of that answer is not used but must be read, or the next read would take these
    // longs for its own reply.
    for (int i = 0; i < 4; ++i)
        CH_read_long(ch, &v);
    std::string t = kTable;
    char* tables[1] = {t.data()};
    VX_SQL_CONSTRUCT construct{1, tables, nullptr};
    int32_t rc = CH_write_command(ch, 53);
    // From here on rc keeps the first channel error, and the calls after it are skipped.
    rc = rc ? rc : CH_write_long(ch, id);
    rc = rc ? rc : CH_write_short(ch, 2);
    rc = rc ? rc : CH_write_dynamic_string(ch, "id");
    rc = rc ? rc : CH_write_dynamic_string(ch, "shape");
    rc = rc ? rc : CH_write_construct(ch, &construct);
    // The request must leave the channel's buffer before the read, which would otherwise wait for
    // an answer to something not yet sent. rc reports on the channel, v is the server's own
    // status.
    rc = rc ? rc : CH_flush(ch);
    rc = rc ? rc : CH_read_long(ch, &v);
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    STREAM_ROW row{};
    STREAM_BUFFER* buffer = nullptr;
    /* the layer's shape column comes with its entity flags and reference (else the round
       fails: the layer was not found) */
    if (rc == 0 && v == 0 && CH_read_column_def(ch, &n, &defs) == 0 && n == 2 &&
        defs[1].zyl_type == VX_SHAPE_TYPE) {
        // Flags and reference are read only to move the channel past them.
        COORDREF got{};
        CH_read_long(ch, &v);
        CH_read_coordref(ch, &got);
        row.num_columns = n;
        row.columns = defs;
        // Needs num_columns and columns set first, since it allocates from the row's own
        // description.
        VXS_allocate_row_pointers(&row, 0);
        FEATURE_STRUCT* box = box_shape(ref, kBox);
        VX_FILTER f{};
        // Unlike the filter in fetch_round, this one names its table and column.
        std::snprintf(f.table, sizeof f.table, "%s", kTable);
        std::snprintf(f.column, sizeof f.column, "shape");
        f.filter_type = VX_SHAPE_FILTER;
        f.filter.shape = box;
        f.method = SM_ENVP;
        f.truth = 1;
        rc = CH_write_command(ch, 55);
        rc = rc ? rc : CH_write_long(ch, id);
        rc = rc ? rc : CH_write_short(ch, 2);
        rc = rc ? rc : CH_write_long(ch, 0);
        rc = rc ? rc : CH_write_filter_array(ch, 1, &f);
        rc = rc ? rc : CH_flush(ch);
        rc = rc ? rc : CH_read_long(ch, &v);
        // Freed once the filter has been written and answered, whether or not that worked.
        QmShapeFree(box);
        // The query is executed (54) only after the filter was accepted, and the buffer takes its
        // encoding from the channel, so rows are decoded as they were sent.
        if (rc == 0 && v == 0 && svrclient::send_command(ch, 54, {id}) == 0 &&
            CH_read_long(ch, &v) == 0 && v == 0 &&
            SB_init(SB_READ, 0, 1 << 20, 1 << 20, CH_is_xdr_type(ch) ? SB_ENCODING_XDR : 0,
                    &buffer) == 0) {
            rows = 0;
            bool last = false;
            while (!last) {
                // Each command 52 asks for one buffer of rows; the inner loop empties it before
                // the next is requested.
                if (svrclient::send_command(ch, 52, {id}) != 0 || SB_receive_buffer(ch, buffer) != 0) {
                    rows = -1;
                    break;
                }
                for (;;) {
                    const int32_t g = SB_get_row(buffer, &row);
                    if (g == 0) {
                        ++rows;
                        continue;
                    }
                    // VX_STREAM_FINISHED ends both loops, while VXS_BUFFER_NEXT leaves last false
                    // and so asks for another buffer. Any other code also ends both, with -1 for
                    // the count.
                    last = g == VX_STREAM_FINISHED;
                    if (g != VXS_BUFFER_NEXT && !last)
                        rows = -1, last = true;
                    break;
                }
            }
        }
    }
    // Before defs is freed, because row.columns points at it.
    VXS_free_row_pointers(&row);
    std::free(defs);
    SB_free(buffer);
    // Sent after a failed query as well. Its answer is read here, so that the next round on this
    // channel does not find it in front of its own.
    svrclient::send_command(ch, 45, {id});
    CH_read_long(ch, &v);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rows;
}

// Sorts its own copy, so a caller's vector keeps its order. Five values give the third smallest;
// an even count gives the upper of the middle two, and an empty vector 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool make_instance(Db* db, PGconn* c)
{
    run(c, "SET client_min_messages = warning");
    // What an earlier run left is dropped first; these results are not checked, the CREATE TABLE
    // below is.
    run(c, std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    run(c, std::string("CREATE SCHEMA IF NOT EXISTS ") + env("PGUSER"));
    run(c, std::string("DROP TABLE IF EXISTS ") + env("PGUSER") + "." + kTable + " CASCADE");
    run(c, std::string("DROP TABLE IF EXISTS ") + env("PGUSER") + ".f" + std::to_string(kLayerId) +
               ", " + env("PGUSER") + ".s" + std::to_string(kLayerId) + " CASCADE");
    if (!run(c, std::string("CREATE TABLE ") + env("PGUSER") + "." + kTable +
                    " (id integer, shape integer)") ||
        !db->open())
        return false;
    bool ok = DB_instance_system_tables_create(db->ctx, nullptr) == 0 &&
              DB_instance_stored_procedures_create(db->ctx) == 0 &&
              DB_instance_dbtune_table_create(db->ctx, nullptr, nullptr) == 0;
    // Needs the table created just above, and gives the DEFAULTS keyword that make_layer names
    // when it creates the layer's tables.
    ok = ok && run(c, std::string("INSERT INTO ") + kSchema +
                          ".zyl_dbtune VALUES ('DEFAULTS', 'S_STORAGE', 'WITH (fillfactor = 90)')");
    SM_SERVER* master = nullptr;
    ok = ok && SM_master_create(db->ctx, kInstance, "", 0, 0, 0, 0, 0, 0, 0, 0, "", &master) == 0;
    // The object is not used again; the servers are started later by instance name.
    SM_master_destroy(master);
    // Follows the load, so that the planner's statistics describe the full table.
    return ok && db->make_layer() &&
           run(c, std::string("ANALYZE ") + env("PGUSER") + "." + kTable);
}

void BM_server_box_query(benchmark::State& state)
{
    if (std::getenv("PGHOST") == nullptr || std::getenv("PGUSER") == nullptr) {
        state.SkipWithError("no PostgreSQL server in the environment (PGHOST, PGUSER, ...)");
        return;
    }
    PGconn* c = PQconnectdb("");
    Db db;
    // PQconnectdb gives a connection object even when connecting fails, so PQfinish is due on this
    // path too.
    if (PQstatus(c) != CONNECTION_OK || !make_instance(&db, c)) {
        PQfinish(c);
        state.SkipWithError("the instance or the layer cannot be made");
        return;
    }
    // Declared after db and therefore destroyed before it.
    zylbench::BenchServers servers(kInstance, kSchema);
    if (servers.failure() != nullptr) {
        PQfinish(c);
        state.SkipWithError(servers.failure());
        return;
    }
    std::vector<double> r_server, r_direct, r_db, r_pq;
    long rows_server = 0, rows_direct = 0, rows_db = 0, rows_pq = 0;
    for (auto _ : state) {
        // The rounds sit inside the single iteration, giving five samples for each way; taking
        // turns spreads any drift of the machine over all of them.
        for (int round = 0; round < kRounds; ++round) {
            double s = 0;
            rows_db = db.fetch_round(&s);
            r_db.push_back(rows_db / s);
            rows_server = server_round(servers.tcp(), db.ref, &s);
            r_server.push_back(rows_server / s);
            rows_direct = server_round(servers.direct().client, db.ref, &s);
            r_direct.push_back(rows_direct / s);
            rows_pq = libpq_round(c, &s);
            r_pq.push_back(rows_pq / s);
        }
    }
    // Compares the counts of the last round. The test for zero or less is needed because ways that
    // all failed would agree on -1. The libpq count is not compared, only reported.
    if (rows_server != rows_db || rows_direct != rows_db || rows_db <= 0)
        state.SkipWithError("the server and the database layer returned different rows");
    state.counters["rows"] = static_cast<double>(rows_db);
    state.counters["libpq_rows"] = static_cast<double>(rows_pq);
    state.counters["server_rows_per_s"] = median(r_server);
    state.counters["db_fetch_rows_per_s"] = median(r_db);
    state.counters["libpq_rows_per_s"] = median(r_pq);
    state.counters["in_process_rows_per_s"] = median(r_direct);
    // The floor of 1.0 keeps a zero or negative rate, as failed rounds give, out of the divisor.
    state.counters["server_over_db_fetch"] = median(r_server) / std::max(median(r_db), 1.0);
    state.counters["in_process_over_db_fetch"] = median(r_direct) / std::max(median(r_db), 1.0);
    state.counters["db_fetch_over_libpq"] = median(r_db) / std::max(median(r_pq), 1.0);
    svrclient::send_command(servers.tcp(), 23);
    svrclient::send_command(servers.direct().client, 23);
    servers.direct().status();
    PQfinish(c);
}
// Real time, because much of the work is done by other processes, whose CPU time this one does not
// see.
BENCHMARK(BM_server_box_query)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
