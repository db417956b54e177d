/*
 * tests/server/svr_insert_e2e_test.cpp
 *    Stream writes through servers, spoken to in the raw protocol, checked in the database.
 *
 *    shapes: 10,000 points and 10,000 50-vertex polygons, unbuffered and buffered, read back
 *            byte for byte with business, feature and index rows in step
 *    blobs: 0, 60,000, BLOBMEM, BLOBMEM + 1 and 5,000,000 bytes read back equal, no temporary
 *           file left; a negative length and one above MAXBLOBSIZE read, dropped, -80; an
 *           unwritable temporary directory fails the row with -59 and keeps the channel in step
 *    batches: an invalid third shape keeps rows 1 and 2, is the pending code of the next send
 *             and of the flush
 *    commits: a second session sees each commit point; a failed write of a user transaction
 *             makes later writes and the commit answer -51 and commits nothing
 *    locks: another connection's write-area lock refuses an insert inside it, not outside;
 *           batches of one buffer on both sides of it are written, no autolock left behind
 *    set-ups: execute commands of a stream no insert prepared answer -128
 *    deletes: by row, by id list and by where clause, committed outside a user transaction
 *    updates: by where clause, of attributes and of shapes (feature and index rows rewritten);
 *             by row id, one row and buffered
 */
#include "tests/server/svr_write_client.h"

#include <dirent.h>
#include <libpq-fe.h>

#include <cstring>
#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "db/sqlserver/shared.h"

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx_codes.h"

namespace {

using namespace svrwrite;

// Tests write rows through a server in the raw protocol and then look at the result through
// separate database connections, which see committed data alone. The suite set-up creates business
// tables, gives five of them a layer and registers those that need it. Most tests start a Server
// of their own, create a stream, set it up for a table and send rows singly or through Buffered.
// Tests that lose a client or kill a server use Zylport and PortSession instead. The tables are
// shared by all tests, which keep apart by id ranges or by truncating first.
constexpr const char* kSchema = "svrwr";
constexpr const char* kInstance = "svrwr_zyl";
// The layer number is part of two table names: layer 9871 keeps its features in f9871 and its
// index rows in s9871. The set-up drops these by name, so a new layer must be added to its lists
// too.
constexpr int32_t kPointLayer = 9871;
constexpr int32_t kPolygonLayer = 9872;
constexpr int32_t kLockLayer = 9873;
constexpr int32_t kManyLayer = 9874;
constexpr int32_t kDurableLayer = 9875;

std::string user_schema()
{
    return zyltest::pg_settings().user;
}

// Every call opens a new connection, so it sees what has been committed and nothing of a
// transaction still open in a server. The commit tests rest on this. No row and a NULL both come
// back as an empty string, which is what string_agg gives for an empty table.
std::string query_value(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get()) << sql;
    return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
}

// A failed query yields an empty string, on which stoi throws, so a broken statement ends the test
// and does not pass as a count of 0.
int count(const std::string& from_where)
{
    return std::stoi(query_value("SELECT count(*) FROM " + from_where));
}

// Index rows without feature, features without index rows, shapes without feature.
int inconsistencies(const std::string& table, int32_t layer)
{
    // The three counts are added up, so 0 means that business, feature and index rows agree in
    // every direction asked for. Features without points are left out of the second count because
    // they have no extent to index.
    const std::string s = user_schema() + ".";
    const std::string f = s + "f" + std::to_string(layer), x = s + "s" + std::to_string(layer);
    return count(x + " i WHERE NOT EXISTS (SELECT 1 FROM " + f + " f WHERE f.fid = i.sp_fid)") +
           count(f + " f WHERE f.numofpts > 0 AND NOT EXISTS (SELECT 1 FROM " + x +
                 " i WHERE i.sp_fid = f.fid)") +
           count(s + table + " p WHERE p.shape IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + f +
                 " f WHERE f.fid = p.shape)");
}

// Shape bytes by business id, as the feature table keeps them.
std::vector<std::vector<unsigned char>> stored_shapes(const std::string& table, int32_t layer)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    const std::string sql = "SELECT f.points FROM " + user_schema() + "." + table + " p JOIN " +
                            user_schema() + ".f" + std::to_string(layer) +
                            " f ON f.fid = p.shape ORDER BY p.id";
    // The last argument asks for binary results, so the bytes of the bytea column arrive as stored
    // and can be compared with the shape that was sent. In text form they would come escaped.
    zyltest::PgResult r(PQexecParams(c.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
    std::vector<std::vector<unsigned char>> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), i, 0));
        out.emplace_back(b, b + PQgetlength(r.get(), i, 0));
    }
    return out;
}

class WriteE2e : public testing::Test {
protected:
    // The order matters: the instance comes first, then the business tables, then the layers on
    // them, and the server that registers the tables last. Tables of an earlier run are dropped
    // beforehand, because names and layer numbers are fixed.
    static void SetUpTestSuite()
    {
        create_instance(kSchema, kInstance);
        run_sql(std::string("INSERT INTO ") + kSchema + ".zyl_dbtune VALUES ('DEFAULTS', "
                "'S_STORAGE', 'WITH (fillfactor = 80)')");
        const std::string s = user_schema() + ".";
        run_sql("DROP TABLE IF EXISTS " + s + "wr_pts, " + s + "wr_polys, " + s + "wr_lock, " +
                s + "wr_blobs, " + s + "wr_blobs2, " + s + "wr_plain, " + s + "wr_many, " + s + "wr_dur CASCADE");
        for (int32_t id : {kPointLayer, kPolygonLayer, kLockLayer, kManyLayer, kDurableLayer})
            run_sql("DROP TABLE IF EXISTS " + s + "f" + std::to_string(id) + ", " + s + "s" +
                    std::to_string(id) + " CASCADE");
        for (const char* t : {"wr_pts", "wr_polys", "wr_lock", "wr_many", "wr_dur"})
            run_sql("CREATE TABLE " + s + t + " (id integer PRIMARY KEY, name varchar(16), shape integer)");
        run_sql("CREATE TABLE " + s + "wr_blobs (id integer, data bytea)");
        run_sql("CREATE TABLE " + s + "wr_blobs2 (id integer, a bytea, b bytea)");
        run_sql("CREATE TABLE " + s + "wr_plain (id integer PRIMARY KEY, name varchar(16))");
        dbtest::Context ctx = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx, nullptr);
        // The layers are created directly through the database library and not by a server
        // command. All five share the same grid and coordinate arguments, so shapes may be placed
        // alike in each of them.
        for (auto [id, table] : {std::pair{kPointLayer, "WR_PTS"}, std::pair{kPolygonLayer, "WR_POLYS"},
                                 std::pair{kLockLayer, "WR_LOCK"}, std::pair{kManyLayer, "WR_MANY"},
                                 std::pair{kDurableLayer, "WR_DUR"}})
            ASSERT_EQ(dbtest::create_worker_layer(ctx.get(), id, table, 4000.0, 0.0, 1000.0), 0)
                << DB_instance_get_xerr(ctx.get()).err_msg1;
        Server server(values());
        ASSERT_TRUE(server.ok());
        // wr_many is absent here because it needs a row-id column as well. It is registered below
        // with both flags and the name OBJECTID, and wr_plain, which has no layer, with 0x2 and
        // that name.
        for (const char* t : {"wr_pts", "wr_polys", "wr_lock", "wr_dur"})
            ASSERT_EQ(register_table(server.ch(), t, 0x4), 0) << t;
        ASSERT_EQ(register_table(server.ch(), "wr_plain", 0x2, "OBJECTID"), 0);
        ASSERT_EQ(register_table(server.ch(), "wr_many", 0x4 | 0x2, "OBJECTID"), 0);
    }
    static void TearDownTestSuite()
    {
        // With KEEP set in the environment the instance schema stays for a look at it after the
        // run. The user's own tables stay in either case, until the next set-up drops them.
        if (std::getenv("KEEP") == nullptr)
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }

    // Command 77.
    static int32_t register_table(CHANLSYS* ch, const char* table, int32_t flags,
                                  const char* rowid_column = "")
    {
        // The structure starts zeroed, so fields not set here travel as 0 or empty. The tag is
        // copied with 4 bytes, its three letters and the terminating zero.
        REGISTRATION reg{};
        std::memcpy(reg.tag, "ReG", 4);
        std::snprintf(reg.table_name, sizeof reg.table_name, "%s", table);
        std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "%s", rowid_column);
        reg.object_flags = flags;
        reg.minimum_id = 1;
        // A failure to send gives -10, which keeps it apart from the server's own answer read
        // below.
        if (CH_write_command(ch, 77) != 0 || CH_write_registration(ch, &reg) != 0 ||
            CH_flush(ch) != 0)
            return -10;
        return read_long(ch);
    }

    static SVR_START_PARAMS values()
    {
        return direct_values(zyltest::pg_settings().password, kSchema);
    }

    // Rows (id, name, shape) with the given shapes, ids from first on.
    static int32_t write_shapes(CHANLSYS* ch, int32_t stream, const std::string& table,
                                const std::vector<zyltest::ShapePtr>& shapes, int32_t first,
                                bool buffered)
    {
        // The stream is set up anew on each call, so one stream can serve several tables in turn.
        // Buffered mode is requested after the set-up and before the first row. The first code
        // other than 0 ends the writing and is returned.
        const InsertSetup setup = insert_table(ch, stream, table, {"ID", "NAME", "SHAPE"});
        if (setup.code != 0)
            return setup.code;
        if (buffered && call(ch, 67, {stream, 1}) != 0)
            return -1;
        Row row(setup.columns);
        Buffered buffer(ch, stream);
        char name[] = "n";
        for (size_t i = 0; i < shapes.size(); ++i) {
            // The row keeps pointers and not values, so id, name and shape must stay alive until
            // the row has been handed to put or insert_row.
            int32_t id = first + static_cast<int32_t>(i);
            row.indicators = {2, 2, 2};
            row.values = {&id, name, shapes[i].get()};
            const int32_t rc = buffered ? buffer.put(row) : insert_row(ch, stream, row);
            if (rc != 0)
                return rc;
        }
        // In buffered mode the rows before this point have no answer of their own. An error among
        // them may show up here for the first time, so the flush result has to be part of the
        // return value.
        return buffered ? buffer.flush() : 0;
    }
};

// Shapes written unbuffered and buffered come back byte for byte, each with its own feature.
TEST_F(WriteE2e, PointsAndPolygonsUnbufferedAndBufferedReadBackByteEqual)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    ASSERT_GT(stream, 0);
    constexpr int32_t kUnbuffered = 500, kBuffered = 10000; /* one by one: ~2-8 ms a row */
    struct Kind {
        const char* table;
        int32_t layer;
        bool polygon;
    };
    for (const Kind& k : {Kind{"wr_pts", kPointLayer, false}, Kind{"wr_polys", kPolygonLayer, true}}) {
        std::vector<zyltest::ShapePtr> one_by_one, batched;
        // The shapes are laid out on a grid, so no two of them are equal and a mix-up would show
        // in the bytes. Points stand 300 to a line: i = 301 gives (4000, 4000). Polygons stand 200
        // to a line: i = 201 gives (10000, 10000).
        for (int32_t i = 0; i < kUnbuffered + kBuffered; ++i) {
            auto shape = k.polygon ? ring_shape(5000 + (i % 200) * 5000, 5000 + (i / 200) * 5000, 50)
                                   : point_shape(1000 + (i % 300) * 3000, 1000 + (i / 300) * 3000);
            (i < kUnbuffered ? one_by_one : batched).push_back(std::move(shape));
        }
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(write_shapes(ch, stream, k.table, one_by_one, 1, false), 0)
            << stream_error(ch, stream);
        const auto t1 = std::chrono::steady_clock::now();
        // The unbuffered rows took ids 1 to 500, so the buffered ones continue at 501. The ids are
        // the primary key and must not overlap.
        ASSERT_EQ(write_shapes(ch, stream, k.table, batched, kUnbuffered + 1, true), 0)
            << stream_error(ch, stream);
        const auto t2 = std::chrono::steady_clock::now();
        EXPECT_EQ(call(ch, 46, {stream, 1}), 0);
        const auto ms = [](auto d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        std::printf("%s: %d rows unbuffered %lld ms, %d rows buffered %lld ms\n", k.table,
                    kUnbuffered, static_cast<long long>(ms(t1 - t0)), kBuffered,
                    static_cast<long long>(ms(t2 - t1)));

        const auto stored = stored_shapes(k.table, k.layer);
        // The two tables may hold nothing but this test's rows, 10,500 each. Tests further down
        // add ids from 60001 on, so this one has to run before them. The size also tells whether a
        // row lost its feature, since the join would drop it.
        ASSERT_EQ(stored.size(), static_cast<size_t>(kUnbuffered + kBuffered)) << k.table;
        size_t mismatches = 0;
        // Stored shapes are ordered by id, so index i is the row with id i + 1: indexes 0 to 499
        // were sent one by one, 500 and up in batches. Differences are counted, which gives one
        // message in place of thousands.
        for (int32_t i = 0; i < kUnbuffered + kBuffered; ++i) {
            const auto& sent = i < kUnbuffered ? one_by_one[i] : batched[i - kUnbuffered];
            mismatches += stored[static_cast<size_t>(i)] != bytes_of(sent.get());
        }
        EXPECT_EQ(mismatches, 0u) << k.table;
        EXPECT_EQ(inconsistencies(k.table, k.layer), 0) << k.table;
        // As many different feature ids as rows means that no two rows share a feature.
        EXPECT_EQ(query_value("SELECT count(DISTINCT shape) FROM " + user_schema() + "." + k.table),
                  std::to_string(kUnbuffered + kBuffered));
    }
}

}  // namespace

namespace {

// Temporary files left in a directory.
int files_in(const std::string& dir)
{
    // Names with a leading dot are not counted, which leaves out "." and "..". A directory that
    // cannot be opened counts as 0 files.
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

struct TempDir {
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so the name has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/svrwrXXXXXX";
        path = mkdtemp(name);
    }
    // rmdir removes an empty directory only. Tests declare the TempDir before the Server, so the
    // server is gone by the time this runs.
    ~TempDir() { rmdir(path.c_str()); }
    std::string path;
};

std::vector<char> pattern(int32_t size, int32_t seed)
{
    // A size of 0 or below gives no bytes, so a blob can announce a negative length without data
    // behind it.
    std::vector<char> b(static_cast<size_t>(size > 0 ? size : 0));
    // With seed 1 the bytes run 1, 132, 12 (263 % 251), and the pattern repeats after 251 bytes.
    // As 60000 is no multiple of 251, two segments of that size in the wrong order would not
    // compare equal. The seed is the row id, so rows differ as well.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed)) % 251);
    return b;
}

// Inserts (id, data) rows of the given blobs; each row's code.
std::vector<int32_t> insert_blobs(CHANLSYS* ch, int32_t stream,
                                  const std::vector<std::pair<int32_t, int32_t>>& id_sizes)
{
    // A failed set-up returns a list with that single code, so a comparison with the expected list
    // fails for its length or its value.
    const InsertSetup setup = insert_table(ch, stream, "wr_blobs", {"ID", "DATA"});
    if (setup.code != 0)
        return {setup.code};
    std::vector<int32_t> codes;
    Row row(setup.columns);
    for (auto [id, size] : id_sizes) {
        std::vector<char> bytes = pattern(size, id);
        // The announced size is taken as given, even if negative or above the limit, and the bytes
        // come from a vector that lives until the row has been answered.
        VX_BLOB_INFO blob{size, bytes.data()};
        int32_t key = id;
        row.indicators = {2, 2};
        row.values = {&key, &blob};
        codes.push_back(insert_row(ch, stream, row));
    }
    return codes;
}

}  // namespace

TEST_F(WriteE2e, BlobsOfEverySizeReadBackEqualAndLeaveNoTemporaryFile)
{
    TempDir tmp;
    constexpr int32_t kInMemory = 100000;
    SVR_START_PARAMS v = values();
    v.blob_mem = kInMemory;
    v.max_blob_size = 5000000;
    // The limits and the directory are start parameters, so they must be filled in before the
    // server is started.
    std::snprintf(v.tmp, sizeof v.tmp, "%s", tmp.path.c_str());
    Server server(v);
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    run_sql("TRUNCATE " + user_schema() + ".wr_blobs");
    // The sizes sit on both sides of each limit: 100,000 bytes are exactly blob_mem and 100,001
    // one more, while 5,000,000 are exactly max_blob_size and must still be accepted.
    const std::vector<std::pair<int32_t, int32_t>> rows = {
        {1, 0}, {2, 60000}, {3, kInMemory}, {4, kInMemory + 1}, {5, 5000000}};
    const std::vector<int32_t> codes = insert_blobs(ch, stream, rows);
    EXPECT_EQ(codes, std::vector<int32_t>(5, 0)) << stream_error(ch, stream);
    // Looked at while the server is still running, so temporary files have to be gone after the
    // rows are answered and not just at the server's end.
    EXPECT_EQ(files_in(tmp.path), 0);
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    for (auto [id, size] : rows) {
        const std::string sql = "SELECT data FROM " + user_schema() + ".wr_blobs WHERE id = " +
                                std::to_string(id);
        zyltest::PgResult r(
            PQexecParams(c.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
        ASSERT_EQ(PQntuples(r.get()), 1) << id;
        const char* got = PQgetvalue(r.get(), 0, 0);
        // The expected bytes are computed again from size and id, the same two values that
        // insert_blobs used for the row.
        EXPECT_EQ(std::vector<char>(got, got + PQgetlength(r.get(), 0, 0)), pattern(size, id))
            << "blob of " << size << " bytes";
    }
}


TEST_F(WriteE2e, RefusedBlobsAreReadAndDroppedAndTheChannelStaysInStep)
{
    SVR_START_PARAMS v = values();
    v.blob_mem = 1000;
    v.max_blob_size = 100000;
    TempDir tmp;
    std::snprintf(v.tmp, sizeof v.tmp, "%s", tmp.path.c_str());
    Server server(v);
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    run_sql("TRUNCATE " + user_schema() + ".wr_blobs");
    // -5 and 100001 lie outside the permitted range, 100000 is the limit itself. The last row
    // shows that the stream still takes rows after two refusals. The two accepted blobs are larger
    // than the 1000 bytes of blob_mem.
    const std::vector<int32_t> codes =
        insert_blobs(ch, stream, {{1, -5}, {2, 100001}, {3, 100000}, {4, 2000}});
    EXPECT_EQ(codes, (std::vector<int32_t>{VX_MAX_BLOB_SIZE_EXCEEDED, VX_MAX_BLOB_SIZE_EXCEEDED, 0, 0}));
    // The refused rows leave nothing behind: of four rows sent, just 3 and 4 are in the table.
    EXPECT_EQ(count(user_schema() + ".wr_blobs"), 2);
    EXPECT_EQ(files_in(tmp.path), 0);
    EXPECT_EQ(call(ch, 0), 0) << "the next command is read in step";
}

TEST_F(WriteE2e, AnUnwritableTemporaryDirectoryFailsTheRowAfterBothBlobsWereRead)
{
    SVR_START_PARAMS v = values();
    v.blob_mem = 1000;
    std::snprintf(v.tmp, sizeof v.tmp, "%s", "/nonexistent/svrwr");
    Server server(v);
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    const InsertSetup setup = insert_table(ch, stream, "wr_blobs2", {"ID", "A", "B"});
    ASSERT_EQ(setup.code, 0);
    Row row(setup.columns);
    // Both large blobs exceed the 1000 bytes kept in memory, so both would need the missing
    // directory. After the first has failed, the 7000 bytes of the second are still on their way
    // and must be read, or they would be taken for the next command.
    std::vector<char> a = pattern(5000, 1), b = pattern(7000, 2), small = pattern(10, 3);
    VX_BLOB_INFO ba{5000, a.data()}, bb{7000, b.data()};
    int32_t id = 1;
    row.indicators = {2, 2, 2};
    row.values = {&id, &ba, &bb};
    EXPECT_EQ(insert_row(ch, stream, row), VX_TEMP_IO_ERROR);
    // Ten bytes stay below blob_mem, so this row needs no temporary file. It goes over the same
    // stream and shows that the failure did not spoil the set-up.
    VX_BLOB_INFO sa{10, small.data()};
    id = 2;
    row.values = {&id, &sa, &sa};
    EXPECT_EQ(insert_row(ch, stream, row), 0) << "blobs in memory still go";
    EXPECT_EQ(call(ch, 0), 0);
}

TEST_F(WriteE2e, AnInvalidThirdShapeKeepsRowsOneAndTwoAndBecomesThePendingCode)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    // Ids from 90000 on belong to this test. The query at its end looks at the same range, so rows
    // of other tests in the table do not matter.
    run_sql("DELETE FROM " + user_schema() + ".wr_polys WHERE id >= 90000");
    const InsertSetup setup = insert_table(ch, stream, "wr_polys", {"ID", "NAME", "SHAPE"});
    ASSERT_EQ(setup.code, 0);
    ASSERT_EQ(call(ch, 67, {stream, 1}), 0);
    std::vector<zyltest::ShapePtr> shapes;
    for (int32_t i = 0; i < 5; ++i)
        shapes.push_back(ring_shape(2000000 + i * 5000, 2000000, 10));
    /* a ring that crosses itself, not yet verified */
    auto bad = zyltest::make_shape(QM_ENTITY_AREA | QM_ENTITY_UNVERIFIED,
                                   {{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}, {0, 0}});
    // The ring's edges cross at (500, 500). It is built by hand here, so its derived fields have
    // to be computed and its points compressed before it can be sent like the others.
    VXS_calc_notransmit_fields(bad.get());
    VXS_feature_compress(bad.get(), 0);
    Row row(setup.columns);
    Buffered buffer(ch, stream);
    char name[] = "b";
    // The ids run from 90001 to 90005, and i = 2 puts the crossing ring at 90003, with two good
    // shapes before it and two after it.
    for (int32_t i = 0; i < 5; ++i) {
        int32_t id = 90001 + i;
        row.indicators = {2, 2, 2};
        row.values = {&id, name, i == 2 ? bad.get() : shapes[static_cast<size_t>(i)].get()};
        ASSERT_EQ(buffer.put(row), 0);
    }
    // A send is answered with the code that was pending before it. The batch with the bad shape is
    // therefore answered 0, and its failure comes with the next send, even though no row is put in
    // between.
    EXPECT_EQ(buffer.send(60), 0) << "the batch itself is not answered";
    const int32_t pending = buffer.send(60);
    EXPECT_LT(pending, 0) << "the next send is answered with the shape's code";
    int32_t flush_pending = 0;
    // The flush reports the failure once more, both as its pending code and as its result. A
    // client that looks at the flush alone still learns of it.
    EXPECT_EQ(buffer.flush(&flush_pending), pending);
    EXPECT_EQ(flush_pending, pending);
    EXPECT_EQ(call(ch, 46, {stream, 1}), 0);
    // The batch stops at the bad shape: 90004 and 90005 are valid but come after it and are not
    // written. The rows before it are kept and not rolled back.
    EXPECT_EQ(query_value("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + user_schema() +
                          ".wr_polys WHERE id >= 90000"),
              "90001,90002");
    EXPECT_EQ(inconsistencies("wr_polys", kPolygonLayer), 0);
}

TEST_F(WriteE2e, ASecondSessionSeesEachCommitPoint)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    const std::string table = user_schema() + ".wr_pts";
    run_sql("DELETE FROM " + table + " WHERE id >= 80000");
    const InsertSetup setup = insert_table(ch, stream, "wr_pts", {"ID", "NAME", "SHAPE"});
    ASSERT_EQ(setup.code, 0);
    Row row(setup.columns);
    auto shape = point_shape(3000000, 3000000);
    char name[] = "c";
    int32_t id = 0;
    row.indicators = {2, 2, 2};
    // The row holds the address of id, so giving id a new value is enough to send the next row.
    row.values = {&id, name, shape.get()};
    // count opens its own connection for each call and plays the second session here.
    auto visible = [&](int32_t key) { return count(table + " WHERE id = " + std::to_string(key)); };

    id = 80001; /* outside a user transaction: committed with its answer */
    ASSERT_EQ(insert_row(ch, stream, row), 0);
    EXPECT_EQ(visible(80001), 1);

    // Command 20 opens the user transaction and 21 commits it. In between the insert is answered 0
    // while the other session still sees no row.
    ASSERT_EQ(call(ch, 20), 0); /* inside one: at the commit */
    id = 80002;
    ASSERT_EQ(insert_row(ch, stream, row), 0);
    EXPECT_EQ(visible(80002), 0);
    ASSERT_EQ(call(ch, 21), 0);
    EXPECT_EQ(visible(80002), 1);

    ASSERT_EQ(call(ch, 67, {stream, 1}), 0); /* buffered: at the flush */
    Buffered buffer(ch, stream);
    id = 80003;
    ASSERT_EQ(buffer.put(row), 0);
    EXPECT_EQ(buffer.send(60), 0);
    // The send has been answered, but that is not a promise that the rows are committed. A client
    // may count on them once the flush has returned 0.
    EXPECT_EQ(visible(80003), 0);
    EXPECT_EQ(buffer.flush(), 0);
    EXPECT_EQ(visible(80003), 1);
}

TEST_F(WriteE2e, AFailedWriteOfAUserTransactionCommitsNothingOfIt)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    const std::string table = user_schema() + ".wr_pts";
    // The range ends below 71000 so that the rows of other tests in this table, such as those from
    // 80000 on, are left alone.
    run_sql("DELETE FROM " + table + " WHERE id >= 70000 AND id < 71000");
    const InsertSetup setup = insert_table(ch, stream, "wr_pts", {"ID", "NAME", "SHAPE"});
    ASSERT_EQ(setup.code, 0);
    Row row(setup.columns);
    auto shape = point_shape(3100000, 3100000);
    char name[] = "t";
    int32_t id = 0;
    row.indicators = {2, 2, 2};
    row.values = {&id, name, shape.get()};
    ASSERT_EQ(call(ch, 20), 0);
    id = 70001;
    ASSERT_EQ(insert_row(ch, stream, row), 0);
    // The second row with key 70001 breaks the primary key. PostgreSQL then refuses all further
    // statements of the transaction, so 70002 fails too, although its key is free.
    EXPECT_EQ(insert_row(ch, stream, row), VX_DBMS_ERROR) << "the same key again";
    id = 70002;
    EXPECT_EQ(insert_row(ch, stream, row), VX_DBMS_ERROR) << "the transaction failed";
    EXPECT_EQ(call(ch, 21), VX_DBMS_ERROR) << "its commit fails";
    // Row 70001 was answered 0 but goes with the rest, because that answer came within a
    // transaction which did not commit.
    EXPECT_EQ(count(table + " WHERE id BETWEEN 70001 AND 70002"), 0);
    // No command 20 is sent before this row. It must be written and committed on its own, which
    // shows that the failed commit ended the old transaction.
    id = 70003; /* the next one is new */
    EXPECT_EQ(insert_row(ch, stream, row), 0) << stream_error(ch, stream);
    EXPECT_EQ(count(table + " WHERE id = 70003"), 1);
    EXPECT_EQ(inconsistencies("wr_pts", kPointLayer), 0);
}

TEST_F(WriteE2e, AnotherConnectionsWriteAreaLockRefusesWritesInsideIt)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    run_sql("TRUNCATE " + user_schema() + ".wr_lock");
    const InsertSetup setup = insert_table(ch, stream, "wr_lock", {"ID", "NAME", "SHAPE"});
    ASSERT_EQ(setup.code, 0);
    Row row(setup.columns);
    char name[] = "l";
    auto inside = point_shape(1000, 1000), outside = point_shape(900000, 900000);
    int32_t id = 5;
    row.indicators = {2, 2, 2};
    row.values = {&id, name, inside.get()};
    // Row 5 is written inside the area before anyone locks it, so that the delete test below has a
    // row there to be refused.
    ASSERT_EQ(insert_row(ch, stream, row), 0) << "before the lock";

    // The lock is taken through a context and a server object of its own, so it counts as another
    // connection's lock and not as one of the writing server.
    dbtest::Context ctx = dbtest::open_instance(kSchema, 10);
    SM_SERVER* other = nullptr;
    ASSERT_EQ(SM_server_open(ctx.get(), SVR_NULL_INSTANCE, "/tmp", 1, nullptr, &other), 0);
    ASSERT_EQ(SM_pinfo_add(other, SM_shared_info(other, 28)), 0);
    // The area reaches from 0 to 500000 in both directions: the point (1000, 1000) lies inside and
    // (900000, 900000) outside. The lock has to stay until the last delete below has been
    // answered.
    ASSERT_EQ(SM_lock_add(other, kLockLayer, 3, ENVELOPE{0, 0, 500000, 500000}), 0);
    id = 1;
    EXPECT_EQ(insert_row(ch, stream, row), VX_LOCK_CONFLICT);
    id = 2;
    row.values = {&id, name, outside.get()};
    EXPECT_EQ(insert_row(ch, stream, row), 0) << stream_error(ch, stream);
    /* buffered: the batch inside the area is refused as a whole */
    ASSERT_EQ(call(ch, 67, {stream, 1}), 0);
    Buffered buffer(ch, stream);
    id = 3;
    row.values = {&id, name, inside.get()};
    ASSERT_EQ(buffer.put(row), 0);
    // In buffered mode the refusal reaches the client with the flush, as put just collects the
    // row.
    EXPECT_EQ(buffer.flush(), VX_LOCK_CONFLICT);
    // Of five rows sent, 1 and 3 lay inside the area and were refused. Row 5 came before the lock
    // and row 2 lies outside it.
    EXPECT_EQ(query_value("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + user_schema() +
                          ".wr_lock"),
              "2,5");
    /* deletes by where clause: inside the area refused, outside done */
    auto delete_where = [&](const char* where) {
        // Command 122 takes the stream, the table and the where clause, and is answered with a
        // single code. The flush must come before the read, or the server may still be waiting for
        // the command.
        CH_write_command(ch, 122);
        CH_write_long(ch, stream);
        CH_write_string(ch, "wr_lock");
        CH_write_dynamic_string(ch, where);
        CH_flush(ch);
        return read_long(ch);
    };
    // Row 5 lies in the locked area and row 2 does not, so the same command is refused for one and
    // carried out for the other.
    EXPECT_EQ(delete_where("id = 5"), VX_LOCK_CONFLICT);
    EXPECT_EQ(delete_where("id = 2"), 0);
    EXPECT_EQ(delete_where("id = 77"), VX_NO_ROWS_DELETED) << "no row, no area";
    EXPECT_EQ(query_value("SELECT string_agg(id::text, ',') FROM " + user_schema() + ".wr_lock"), "5");
    SM_server_close(other);
    EXPECT_EQ(inconsistencies("wr_lock", kLockLayer), 0);
}

// A received buffer keeps one autolock for its batches and grows it: batches on both sides of
// another connection's area are written although their joined area covers it, and no autolock
// is left once the buffer is done.
TEST_F(WriteE2e, BatchesOfOneBufferAroundAnotherConnectionsAreaAreWritten)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    run_sql("TRUNCATE " + user_schema() + ".wr_lock");
    dbtest::Context ctx = dbtest::open_instance(kSchema, 10);
    SM_SERVER* other = nullptr;
    ASSERT_EQ(SM_server_open(ctx.get(), SVR_NULL_INSTANCE, "/tmp", 1, nullptr, &other), 0);
    ASSERT_EQ(SM_pinfo_add(other, SM_shared_info(other, 28)), 0);
    // The foreign area is the middle of the layer, 400000 to 600000. The batches below lie at
    // 100000 and 900000, so neither touches it, but a rectangle around both would cover it.
    ASSERT_EQ(SM_lock_add(other, kLockLayer, 3, ENVELOPE{400000, 400000, 600000, 600000}), 0);
    const InsertSetup setup = insert_table(ch, stream, "wr_lock", {"ID", "NAME", "SHAPE"});
    ASSERT_EQ(setup.code, 0);
    ASSERT_EQ(call(ch, 67, {stream, 1}), 0);
    Row row(setup.columns);
    Buffered buffer(ch, stream);
    char name[] = "b";
    constexpr int32_t kBatch = 250; /* the rows of a batch of a stream at the default array size */
    for (int32_t id = 1; id <= 3 * kBatch; ++id) {
        // Ids 1 to 250 give side 0, 251 to 500 side 1 and 501 to 750 side 2. So the points go from
        // (100010, 100000) to (902510, 900000) at id 251 and back to (105010, 100000) at id 501.
        // If kBatch differs from the server's batch size, the batches no longer lie on one side
        // each.
        const int32_t side = (id - 1) / kBatch; /* low left, high right, low left again */
        const int32_t at = side == 1 ? 900000 : 100000;
        auto shape = point_shape(at + id * 10, at);
        row.indicators = {2, 2, 2};
        row.values = {&id, name, shape.get()};
        ASSERT_EQ(buffer.put(row), 0);
    }
    // All 750 rows go through one Buffered object and are settled by this flush, so a conflict in
    // any batch would show here.
    EXPECT_EQ(buffer.flush(), 0) << stream_error(ch, stream);
    EXPECT_EQ(query_value("SELECT count(*) FROM " + user_schema() + ".wr_lock"),
              std::to_string(3 * kBatch));
    // Looks for automatic locks in particular, since the other connection still holds its own lock
    // on the layer at this point.
    EXPECT_EQ(query_value(std::string("SELECT count(*) FROM ") + kSchema +
                          ".zyl_layer_locks WHERE autolock = 'Y'"),
              "0");
    SM_server_close(other);
    EXPECT_EQ(inconsistencies("wr_lock", kLockLayer), 0);
}

TEST_F(WriteE2e, ExecuteCommandsOfAStreamNoInsertPreparedAnswerMinus128)
{
    {
        // The two cases need a server each: the unbuffered one ends its server, and buffered mode
        // would change how that case is answered.
        Server server(values());
        ASSERT_TRUE(server.ok());
        CHANLSYS* ch = server.ch();
        const int32_t stream = create_stream(ch);
        ASSERT_EQ(call(ch, 67, {stream, 1}), 0);
        // In buffered mode the client expects no rows of an answer behind the code, so the stream
        // can be refused and the channel used on, as the next command shows.
        EXPECT_EQ(call(ch, 60, {stream}), VX_INVALID_STREAM_OPERATION) << "as the pending code";
        EXPECT_EQ(call(ch, 0), 0) << "nothing followed it";
        EXPECT_EQ(call(ch, 68, {stream}), 0) << "a flush without writes exchanges nothing";
    }
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    EXPECT_EQ(call(ch, 60, {stream}), VX_INVALID_STREAM_OPERATION);
    EXPECT_EQ(server.status(), 0) << "an unbuffered row cannot be read: the server ends";
}

TEST_F(WriteE2e, DeletesAreCommittedOutsideAUserTransaction)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    const std::string table = user_schema() + ".wr_plain";
    // objectid is filled with the same number as id, so the row ids sent in the commands can be
    // compared directly with the list of remaining ids.
    run_sql("TRUNCATE " + table + "; INSERT INTO " + table +
            " (id, name, objectid) SELECT g, 'p', g FROM generate_series(1, 10) g");
    auto send_table = [&](int32_t code, const std::vector<int32_t>& longs_after) {
        // Writes what the three delete commands have in common and does not flush, because 121 and
        // 122 still add an id array or a where clause.
        CH_write_command(ch, code);
        CH_write_long(ch, stream);
        CH_write_string(ch, "wr_plain");
        for (int32_t v : longs_after)
            CH_write_long(ch, v);
    };
    auto remaining = [&] {
        return query_value("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + table);
    };
    send_table(66, {3});
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0);
    EXPECT_EQ(remaining(), "1,2,4,5,6,7,8,9,10");
    // The same row a second time: a delete by row id that finds no row is an error of its own and
    // not a silent success.
    send_table(66, {3});
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), VX_ROW_NOT_FOUND);
    // Command 121 carries the number of ids first and the array after it. The two numbers must
    // agree, or the server would read too much or too little.
    send_table(121, {2});
    CH_write_fid_array(ch, std::vector<int32_t>{4, 5}.data(), 2);
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0);
    EXPECT_EQ(remaining(), "1,2,6,7,8,9,10");
    send_table(122, {});
    CH_write_dynamic_string(ch, "id > 8");
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0);
    EXPECT_EQ(remaining(), "1,2,6,7,8");
    // The list stays the same twice, for different reasons: first because the delete of row 6 is
    // not committed, then because command 22 has undone it.
    ASSERT_EQ(call(ch, 20), 0); /* inside a user transaction: at its end */
    send_table(66, {6});
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0);
    EXPECT_EQ(remaining(), "1,2,6,7,8");
    EXPECT_EQ(call(ch, 22), 0);
    EXPECT_EQ(remaining(), "1,2,6,7,8");
}

TEST_F(WriteE2e, RowIdRangesGrowPerStreamAndComeByName)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    EXPECT_EQ(call(ch, 83, {4}), VX_STREAM_NOT_FOUND) << "no insert stream on it yet";
    const InsertSetup setup = insert_table(ch, stream, "wr_plain", {"ID", "NAME"});
    ASSERT_EQ(setup.code, 0);
    // The client names two columns and gets three back, since the table is registered with a
    // row-id column. Rows of this set-up have to fill that column too.
    ASSERT_EQ(setup.count, 3) << "the row-id column is added";
    EXPECT_STREQ(setup.columns[2].column_name, "OBJECTID");
    std::vector<int32_t> sizes;
    std::vector<uint32_t> firsts;
    for (int i = 0; i < 3; ++i) {
        // The code is followed by the first id and the number of ids granted. Both must be read
        // even where only one is of interest, or the next answer is read out of step.
        EXPECT_EQ(call(ch, 83, {setup.registration_id}), 0);
        uint32_t first = 0;
        CH_read_ulong(ch, &first);
        firsts.push_back(first);
        sizes.push_back(read_long(ch));
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{1, 16, 16})) << "unbuffered: 1, then the small size";
    // The first grant was a single id, so the second range must begin right behind it.
    EXPECT_EQ(firsts[1], firsts[0] + 1);
    ASSERT_EQ(call(ch, 67, {stream, 1}), 0);
    ASSERT_EQ(call(ch, 46, {stream, 0}), 0); /* a close starts the blocks again */
    // After the close the stream needs a new set-up before it can ask for ids. The registration is
    // the same, so its id from the first set-up is used on.
    ASSERT_EQ(insert_table(ch, stream, "wr_plain", {"ID", "NAME"}).code, 0);
    sizes.clear();
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(call(ch, 83, {setup.registration_id}), 0);
        uint32_t first = 0;
        CH_read_ulong(ch, &first);
        sizes.push_back(read_long(ch));
    }
    /* asked for 16, 32, ... 256, 400, 400; the fifth grant is what is left of the server's
       block of 400 ids (33 + 240 taken), the next ones come from fresh blocks */
    EXPECT_EQ(sizes, (std::vector<int32_t>{16, 32, 64, 128, 127, 400, 400}));
    // Command 205 reserves ids by table name and works without an insert stream. Its answer is the
    // code, the first id and the count. Command 206 then names exactly this range, its first id
    // and the 5.
    CH_write_command(ch, 205);
    CH_write_string(ch, "wr_plain");
    CH_write_long(ch, 5);
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0);
    const int32_t first = read_long(ch);
    EXPECT_EQ(read_long(ch), 5);
    CH_write_command(ch, 206);
    CH_write_string(ch, "wr_plain");
    CH_write_long(ch, first);
    CH_write_long(ch, 5);
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0);
    // An unregistered table is answered with the code alone, so no range is read after it.
    CH_write_command(ch, 205);
    CH_write_string(ch, "wr_nothing");
    CH_write_long(ch, 5);
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), VX_TABLE_NOT_REGISTERED);
    EXPECT_EQ(call(ch, 84, {0, 1, 1}), VX_INVALID_REGISTRATION_ID);
}

// Eight servers insert into one layer at once, each filling the row-id column from the
// ranges it reserves: no feature id and no row id twice.
TEST_F(WriteE2e, EightServersInsertingIntoOneLayerShareNoFeatureIdOrRowId)
{
    constexpr int kServers = 8;
    constexpr int32_t kRows = 2500; /* 10,000 each took 6.6 s on 8 cores: too long for CI */
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    std::mutex report_lock;
    std::string report;
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < kServers; ++n) {
        // The server number n is captured by value because the loop changes it while threads
        // start. The rest is captured by reference and lives until the joins below.
        clients.emplace_back([&, n] {
            auto fail = [&](const std::string& what) {
                // Several threads may fail at once, so the text is guarded by the mutex. The
                // counter is atomic, and both are looked at after the joins.
                std::lock_guard<std::mutex> hold(report_lock);
                report += "server " + std::to_string(n) + ": " + what + "\n";
                ++failures;
            };
            // Each thread has its own server, channel and stream. What they share is the layer and
            // the table, where the ids are handed out.
            Server server(values());
            if (!server.ok())
                return fail("no server");
            CHANLSYS* ch = server.ch();
            const int32_t stream = create_stream(ch);
            const InsertSetup setup = insert_table(ch, stream, "wr_many", {"ID", "NAME", "SHAPE"});
            // Four columns are expected: the three named ones and OBJECTID, which the rows below
            // fill from the reserved ranges.
            if (setup.code != 0 || setup.count != 4)
                return fail("set-up " + std::to_string(setup.code) + " " +
                            stream_error(ch, stream));
            if (call(ch, 67, {stream, 1}) != 0)
                return fail("write mode");
            Row row(setup.columns);
            Buffered buffer(ch, stream);
            char name[] = "m";
            uint32_t next_row_id = 0;
            int32_t left = 0;
            for (int32_t i = 0; i < kRows; ++i) {
                // A new range is requested when the last one is used up. Its size is the server's
                // choice, so the loop goes by the count it is given and assumes no gap-free
                // sequence between ranges.
                if (left == 0) {
                    if (call(ch, 83, {setup.registration_id}) != 0)
                        return fail("row ids");
                    CH_read_ulong(ch, &next_row_id);
                    left = read_long(ch);
                }
                auto shape = point_shape(1000 + i * 10, 1000 + n * 100000);
                // Business ids are split in advance: server 0 writes 1 to 2500, server 7 writes
                // 17501 to 20000. The primary key cannot clash, so a duplicate-key error would
                // have to come from the ids that the servers hand out.
                int32_t id = n * kRows + i + 1;
                auto row_id = static_cast<int32_t>(next_row_id++);
                --left;
                row.indicators = {2, 2, 2, 2};
                row.values = {&id, name, shape.get(), &row_id};
                const int32_t rc = buffer.put(row);
                if (rc != 0)
                    return fail("batch " + std::to_string(rc) + " " + stream_error(ch, stream));
            }
            const int32_t rc = buffer.flush();
            if (rc != 0)
                return fail("flush " + std::to_string(rc) + " " + stream_error(ch, stream));
        });
    }
    for (std::thread& t : clients)
        t.join();
    std::printf("%d servers x %d buffered rows: %lld ms\n", kServers, kRows,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - t0)
                                           .count()));
    EXPECT_EQ(failures.load(), 0) << report;
    const std::string table = user_schema() + ".wr_many";
    // 8 servers with 2500 rows each make 20,000. If the numbers of distinct feature ids and row
    // ids equal the number of rows, none was given out twice.
    const std::string all = std::to_string(kServers * kRows);
    EXPECT_EQ(query_value("SELECT count(*) FROM " + table), all);
    EXPECT_EQ(query_value("SELECT count(DISTINCT shape) FROM " + table), all);
    EXPECT_EQ(query_value("SELECT count(DISTINCT objectid) FROM " + table), all);
    EXPECT_EQ(inconsistencies("wr_many", kManyLayer), 0);
}

TEST_F(WriteE2e, AnAcknowledgedDeleteSurvivesTheLossOfTheClient)
{
    Zylport port(kInstance, kSchema);
    const std::string table = user_schema() + ".wr_plain";
    run_sql("TRUNCATE " + table + "; INSERT INTO " + table +
            " (id, name, objectid) SELECT g, 'k', g FROM generate_series(1, 5) g");
    PortSession client(port);
    ASSERT_EQ(client.session.status, 0);
    CHANLSYS* ch = client.ch();
    const int32_t stream = create_stream(ch);
    CH_write_command(ch, 66);
    CH_write_long(ch, stream);
    CH_write_string(ch, "wr_plain");
    CH_write_long(ch, 4);
    CH_flush(ch);
    // The answer is read before the client goes away. From then on the delete counts as
    // acknowledged and must last.
    ASSERT_EQ(read_long(ch), 0);
    client.vanish();
    // Waits for the server's end before the table is read, so the result is the state that remains
    // and not one the server could still roll back.
    EXPECT_GE(port.server_status(client.pid()), 0) << "the server ended";
    EXPECT_EQ(query_value("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + table), "1,2,3,5");
}

// A server killed while it writes leaves every acknowledged row and nothing half-written, and
// the next connection works at once.
TEST_F(WriteE2e, AServerKilledInTheMiddleOfWritesLeavesAcknowledgedRowsWhole)
{
    Zylport port(kInstance, kSchema);
    const std::string table = user_schema() + ".wr_dur";
    // Business, feature and index tables are emptied together. Truncating the first alone would
    // leave features behind and spoil the later comparisons.
    run_sql("TRUNCATE " + table + ", " + user_schema() + ".f" + std::to_string(kDurableLayer) +
            ", " + user_schema() + ".s" + std::to_string(kDurableLayer));
    constexpr int32_t kBatch = 700;
    int32_t acknowledged = 0;
    {
        PortSession client(port);
        ASSERT_EQ(client.session.status, 0);
        CHANLSYS* ch = client.ch();
        const int32_t stream = create_stream(ch);
        const InsertSetup setup = insert_table(ch, stream, "wr_dur", {"ID", "NAME", "SHAPE"});
        ASSERT_EQ(setup.code, 0);
        ASSERT_EQ(call(ch, 67, {stream, 1}), 0);
        Row row(setup.columns);
        Buffered buffer(ch, stream);
        char name[] = "d";
        int32_t id = 0;
        for (int32_t batch = 0; batch < 4; ++batch) {
            for (int32_t i = 0; i < kBatch; ++i) {
                ++id;
                auto shape = ring_shape(5000 + (id % 100) * 5000, 5000 + (id / 100) * 5000, 20);
                row.indicators = {2, 2, 2};
                row.values = {&id, name, shape.get()};
                ASSERT_EQ(buffer.put(row), 0);
            }
            // Three batches of 700 are flushed, so ids 1 to 2100 are acknowledged. The fourth,
            // 2101 to 2800, is sent without a flush, and its fate is left open.
            if (batch < 3) {
                ASSERT_EQ(buffer.flush(), 0) << stream_error(ch, stream);
                acknowledged = id;
            }
        }
        /* the fourth batch goes out, and the server dies while it writes it */
        EXPECT_EQ(buffer.send(60), 0);
        // SIGKILL cannot be caught, so the server gets no chance to tidy up. The test waits until
        // the process is gone before it looks at the tables.
        kill(client.pid(), SIGKILL);
        ASSERT_TRUE(process_gone(client.pid()));
    }
    // Just the acknowledged ids are counted. Rows of the fourth batch may or may not be there, but
    // the check after this requires that those present have their feature and index rows.
    EXPECT_EQ(count(table + " WHERE id <= " + std::to_string(acknowledged)), acknowledged);
    EXPECT_EQ(inconsistencies("wr_dur", kDurableLayer), 0);
    // Taken after the first kill, since the total may include rows of the fourth batch and cannot
    // be computed from the loop.
    const int32_t before_delete = count(table);
    {
        /* a set delete killed before its answer: all of it or nothing */
        PortSession client(port);
        ASSERT_EQ(client.session.status, 0) << "a new connection works at once";
        CHANLSYS* ch = client.ch();
        const int32_t stream = create_stream(ch);
        CH_write_command(ch, 122);
        CH_write_long(ch, stream);
        CH_write_string(ch, "wr_dur");
        CH_write_dynamic_string(ch, "id % 2 = 0");
        CH_flush(ch);
        // The kill follows the flush at once, with no answer read, so it may hit the delete
        // before, during or after its work.
        kill(client.pid(), SIGKILL);
        ASSERT_TRUE(process_gone(client.pid()));
    }
    const int32_t even = count(table + " WHERE id % 2 = 0");
    // Two outcomes are allowed: no even id is left, or the table has as many rows as before. Some
    // even rows missing and others present would mean half a delete.
    EXPECT_TRUE(even == 0 || count(table) == before_delete) << even << " even rows left";
    EXPECT_EQ(inconsistencies("wr_dur", kDurableLayer), 0);
    {
        /* an update of every row killed before its answer: all of it or nothing */
        PortSession client(port);
        ASSERT_EQ(client.session.status, 0);
        CHANLSYS* ch = client.ch();
        const int32_t stream = create_stream(ch);
        const InsertSetup setup = update_table(ch, stream, "wr_dur", {"NAME"}, "id > 0");
        ASSERT_EQ(setup.code, 0);
        Row row(setup.columns);
        char text[] = "z";
        row.indicators = {2};
        row.values = {text};
        // The row is written by hand here because insert_row would also wait for the answer, and
        // the server is to be killed before that.
        CH_write_command(ch, 62);
        CH_write_long(ch, stream);
        STREAM_ROW r = row.stream_row();
        VXS_write_out_of_band_row(ch, &r);
        CH_flush(ch);
        kill(client.pid(), SIGKILL);
        ASSERT_TRUE(process_gone(client.pid()));
    }
    const int32_t renamed = count(table + " WHERE name = 'z'");
    // The rows were inserted with the name 'd', so each 'z' comes from this update. Either none or
    // all of them may have it.
    EXPECT_TRUE(renamed == 0 || renamed == count(table)) << renamed << " rows renamed";
    EXPECT_EQ(inconsistencies("wr_dur", kDurableLayer), 0);
    // The connection after three killed servers must be able to write to the same layer straight
    // away. A lock or an open transaction left by one of them would show here.
    PortSession after(port);
    ASSERT_EQ(after.session.status, 0);
    CHANLSYS* ch = after.ch();
    const int32_t stream = create_stream(ch);
    const InsertSetup setup = insert_table(ch, stream, "wr_dur", {"ID", "NAME", "SHAPE"});
    ASSERT_EQ(setup.code, 0);
    Row row(setup.columns);
    auto shape = point_shape(77777, 77777);
    int32_t id = 999999;
    char name[] = "a";
    row.indicators = {2, 2, 2};
    row.values = {&id, name, shape.get()};
    EXPECT_EQ(insert_row(ch, stream, row), 0) << stream_error(ch, stream);
    EXPECT_EQ(count(table + " WHERE id = 999999"), 1);
    EXPECT_EQ(send_command(ch, 23), 0);
}

TEST_F(WriteE2e, UpdatesByWhereClauseRewriteAttributesAndShapes)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    const std::string table = user_schema() + ".wr_polys";
    run_sql("DELETE FROM " + table + " WHERE id BETWEEN 60001 AND 60003");
    std::vector<zyltest::ShapePtr> shapes;
    for (int32_t i = 0; i < 3; ++i)
        shapes.push_back(ring_shape(4000000 + i * 5000, 4000000, 12));
    ASSERT_EQ(write_shapes(ch, stream, "wr_polys", shapes, 60001, false), 0);
    // The same stream changes from inserts to an update. The where clause is fixed at this set-up,
    // and the row sent later carries the new values alone.
    InsertSetup setup = update_table(ch, stream, "wr_polys", {"NAME"}, "id = 60002");
    ASSERT_EQ(setup.code, 0) << stream_error(ch, stream);
    Row names(setup.columns);
    char text[] = "renamed";
    names.indicators = {2};
    names.values = {text};
    // insert_row is used for updates as well, with 62 as the command in place of its default.
    EXPECT_EQ(insert_row(ch, stream, names, 62), 0) << stream_error(ch, stream);
    EXPECT_EQ(query_value("SELECT name FROM " + table + " WHERE id = 60002"), "renamed");
    setup = update_table(ch, stream, "wr_polys", {"SHAPE"}, "id = 60003");
    ASSERT_EQ(setup.code, 0) << stream_error(ch, stream);
    Row geometry(setup.columns);
    // The new ring has 30 vertices where the old one had 12, and another place, so the feature's
    // size, its bytes and its index rows all have to change.
    auto moved = ring_shape(4100000, 4100000, 30);
    geometry.indicators = {2};
    geometry.values = {moved.get()};
    EXPECT_EQ(insert_row(ch, stream, geometry, 62), 0) << stream_error(ch, stream);
    // The bytes are found through the shape column of the row, so the test does not depend on
    // whether the update keeps the feature id.
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    const std::string sql = "SELECT f.points FROM " + table + " p JOIN " + user_schema() + ".f" +
                            std::to_string(kPolygonLayer) + " f ON f.fid = p.shape WHERE p.id = 60003";
    zyltest::PgResult r(PQexecParams(c.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
    ASSERT_EQ(PQntuples(r.get()), 1);
    const auto* b = reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), 0, 0));
    EXPECT_EQ(std::vector<unsigned char>(b, b + PQgetlength(r.get(), 0, 0)), bytes_of(moved.get()));
    EXPECT_EQ(inconsistencies("wr_polys", kPolygonLayer), 0);
    // This has to stay the last command of the test, because the server does not go on after it.
    EXPECT_EQ(call(ch, 60, {stream}), VX_INVALID_STREAM_OPERATION)
        << "an update stream takes no inserts (the server then ends)";
}

TEST_F(WriteE2e, RegistrationsAreReadByNameIdAndListAndDeleted)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    run_sql("DROP TABLE IF EXISTS " + user_schema() + ".wr_reg; CREATE TABLE " + user_schema() +
            ".wr_reg (id integer)");
    // The table is registered once with success. The next three calls are refused: the same again,
    // a table that does not exist, and wr_plain, which the suite set-up registered with other
    // flags.
    ASSERT_EQ(register_table(ch, "wr_reg", 0), 0);
    EXPECT_EQ(register_table(ch, "wr_reg", 0), VX_TABLE_REGISTERED);
    EXPECT_EQ(register_table(ch, "wr_reg_missing", 0), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(register_table(ch, "wr_plain", 0x20, "OBJECTID"), VX_TABLE_REGISTERED);

    CH_write_command(ch, 80);
    CH_write_string(ch, "wr_reg");
    CH_flush(ch);
    ASSERT_EQ(read_long(ch), 0);
    REGISTRATION by_name{};
    ASSERT_EQ(CH_read_registration(ch, &by_name), 0);
    // The name was sent in lower case and comes back in upper case, so a comparison with what the
    // client sent must allow for that.
    EXPECT_STREQ(by_name.table_name, "WR_REG");
    EXPECT_STREQ(by_name.config_keyword, "DEFAULTS");
    EXPECT_NE(by_name.privileges, 0) << "the owner's mask";

    ASSERT_EQ(call(ch, 79, {by_name.registration_id}), 0);
    REGISTRATION by_id{};
    ASSERT_EQ(CH_read_registration(ch, &by_id), 0);
    EXPECT_STREQ(by_id.table_name, "WR_REG");
    EXPECT_EQ(call(ch, 79, {0}), VX_INVALID_REGISTRATION_ID);

    ASSERT_EQ(call(ch, 82), 0);
    // The number comes first and sizes the vector that the list is read into. A negative number
    // gives an empty vector.
    const int32_t n = read_long(ch);
    std::vector<REGISTRATION> list(static_cast<size_t>(n > 0 ? n : 0));
    int32_t listed = 0;
    ASSERT_EQ(CH_read_registration_list(ch, list.data(), n, &listed), 0);
    EXPECT_EQ(listed, n);
    bool found = false;
    // The list also holds the tables registered by the suite set-up, so the test searches it for
    // the id and does not compare its length with a fixed number.
    for (const REGISTRATION& r : list)
        found = found || r.registration_id == by_name.registration_id;
    EXPECT_TRUE(found) << n << " registrations listed";

    CH_write_command(ch, 211);
    CH_write_string(ch, "wr_reg");
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0);
    EXPECT_EQ(read_long(ch), 0) << "no dependent tables";

    // wr_pts carries a layer and its registration must survive this attempt, as other tests write
    // to the table. wr_reg has nothing attached and can go.
    CH_write_command(ch, 78);
    CH_write_string(ch, "wr_pts");
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), VX_DEPENDENT_OBJECTS) << "a layer hangs on it";
    CH_write_command(ch, 78);
    CH_write_string(ch, "wr_reg");
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0);
    // Asking by name again shows that the registration is really gone. Only the code is read, as
    // no registration follows an error.
    CH_write_command(ch, 80);
    CH_write_string(ch, "wr_reg");
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), VX_TABLE_NOT_REGISTERED);
}

TEST_F(WriteE2e, UpdatesByRowIdTakeTheIdFromTheLastColumn)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    const std::string table = user_schema() + ".wr_plain";
    run_sql("TRUNCATE " + table + "; INSERT INTO " + table +
            " (id, name, objectid) SELECT g, 'p', g FROM generate_series(1, 4) g");
    // Command 65 names the stream, the table, the number of columns and their names. The columns
    // are described in the answer only if its code is 0, so the code is read and tested first.
    CH_write_command(ch, 65);
    CH_write_long(ch, stream);
    CH_write_string(ch, "wr_plain");
    CH_write_short(ch, 1);
    CH_write_dynamic_string(ch, "NAME");
    CH_flush(ch);
    InsertSetup setup;
    setup.code = read_long(ch);
    ASSERT_EQ(setup.code, 0) << stream_error(ch, stream);
    read_columns(ch, &setup);
    // One column was asked for and two are described. The second takes the row id, which says for
    // each row sent what to update, so no where clause is needed.
    ASSERT_EQ(setup.count, 2);
    EXPECT_EQ(setup.columns[1].zyl_type, VX_INTEGER_TYPE) << "the row id travels last";
    Row row(setup.columns);
    char text[] = "third";
    int32_t row_id = 3;
    row.indicators = {2, 2};
    row.values = {text, &row_id};
    EXPECT_EQ(insert_row(ch, stream, row, 63), 0) << stream_error(ch, stream);
    EXPECT_EQ(query_value("SELECT string_agg(name, ',' ORDER BY id) FROM " + table), "p,p,third,p");
    EXPECT_EQ(call(ch, 68, {stream}), 0) << "no buffered writes: the stored code only";
    // Sent without reading, and then waited for with a time limit. Had the flush gone on to read a
    // buffer, the server would swallow this command and a plain read would hang.
    ASSERT_EQ(send_command(ch, 0), 0);
    ASSERT_TRUE(wait_until([&] { return CH_data_waiting(ch) == 1; }))
        << "the flush took the next command for a buffer";
    EXPECT_EQ(read_long(ch), 0);
    ASSERT_EQ(call(ch, 67, {stream, 1}), 0);
    // Buffered is told the command 63, so its batches are updates by row id and not inserts.
    Buffered buffer(ch, stream, 63);
    char fourth[] = "fourth";
    row_id = 4;
    // The indicators set for the first row still apply, and just the values are replaced. The
    // result must keep "third" from the unbuffered update and change row 4 alone.
    row.values = {fourth, &row_id};
    ASSERT_EQ(buffer.put(row), 0);
    EXPECT_EQ(buffer.flush(), 0) << stream_error(ch, stream);
    EXPECT_EQ(query_value("SELECT string_agg(name, ',' ORDER BY id) FROM " + table),
              "p,p,third,fourth");
    EXPECT_EQ(call(ch, 0), 0);
}
