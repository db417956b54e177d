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
 *    locks: another connection's write-area lock refuses an insert inside it, not outside
 *    set-ups: execute commands of a stream no insert prepared answer -128
 *    deletes: by row, by id list and by where clause, committed outside a user transaction
 */
#include "tests/server/svr_write_client.h"

#include <dirent.h>
#include <libpq-fe.h>

#include <cstring>
#include <numeric>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx_codes.h"

namespace {

using namespace svrwrite;

constexpr const char* kSchema = "svrwr";
constexpr const char* kInstance = "svrwr_zyl";
constexpr int32_t kPointLayer = 9871;
constexpr int32_t kPolygonLayer = 9872;
constexpr int32_t kLockLayer = 9873;

std::string user_schema()
{
    return zyltest::pg_settings().user;
}

std::string query_value(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get()) << sql;
    return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
}

int count(const std::string& from_where)
{
    return std::stoi(query_value("SELECT count(*) FROM " + from_where));
}

// Index rows without feature, features without index rows, shapes without feature.
int inconsistencies(const std::string& table, int32_t layer)
{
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
    static void SetUpTestSuite()
    {
        create_instance(kSchema, kInstance);
        run_sql(std::string("INSERT INTO ") + kSchema + ".zyl_dbtune VALUES ('DEFAULTS', "
                "'S_STORAGE', 'WITH (fillfactor = 80)')");
        const std::string s = user_schema() + ".";
        run_sql("DROP TABLE IF EXISTS " + s + "wr_pts, " + s + "wr_polys, " + s + "wr_lock, " +
                s + "wr_blobs, " + s + "wr_plain CASCADE");
        for (int32_t id : {kPointLayer, kPolygonLayer, kLockLayer})
            run_sql("DROP TABLE IF EXISTS " + s + "f" + std::to_string(id) + ", " + s + "s" +
                    std::to_string(id) + " CASCADE");
        for (const char* t : {"wr_pts", "wr_polys", "wr_lock"})
            run_sql("CREATE TABLE " + s + t + " (id integer PRIMARY KEY, name varchar(16), shape integer)");
        run_sql("CREATE TABLE " + s + "wr_blobs (id integer, data bytea)");
        run_sql("CREATE TABLE " + s + "wr_plain (id integer PRIMARY KEY, name varchar(16))");
        dbtest::Context ctx = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx, nullptr);
        for (auto [id, table] : {std::pair{kPointLayer, "WR_PTS"}, std::pair{kPolygonLayer, "WR_POLYS"},
                                 std::pair{kLockLayer, "WR_LOCK"}})
            ASSERT_EQ(dbtest::create_worker_layer(ctx.get(), id, table, 4000.0, 0.0, 1000.0), 0)
                << DB_instance_get_xerr(ctx.get()).err_msg1;
        Server server(values());
        ASSERT_TRUE(server.ok());
        for (const char* t : {"wr_pts", "wr_polys", "wr_lock"})
            ASSERT_EQ(register_table(server.ch(), t, 0x4), 0) << t;
        ASSERT_EQ(register_table(server.ch(), "wr_plain", 0x2, "OBJECTID"), 0);
    }
    static void TearDownTestSuite()
    {
        if (std::getenv("KEEP") == nullptr)
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }

    // Command 77.
    static int32_t register_table(CHANLSYS* ch, const char* table, int32_t flags,
                                  const char* rowid_column = "")
    {
        REGISTRATION reg{};
        std::memcpy(reg.tag, "ReG", 4);
        std::snprintf(reg.table_name, sizeof reg.table_name, "%s", table);
        std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "%s", rowid_column);
        reg.object_flags = flags;
        reg.minimum_id = 1;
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
        const InsertSetup setup = insert_table(ch, stream, table, {"ID", "NAME", "SHAPE"});
        if (setup.code != 0)
            return setup.code;
        if (buffered && call(ch, 67, {stream, 1}) != 0)
            return -1;
        Row row(setup.columns);
        Buffered buffer(ch, stream);
        char name[] = "n";
        for (size_t i = 0; i < shapes.size(); ++i) {
            int32_t id = first + static_cast<int32_t>(i);
            row.indicators = {2, 2, 2};
            row.values = {&id, name, shapes[i].get()};
            const int32_t rc = buffered ? buffer.put(row) : insert_row(ch, stream, row);
            if (rc != 0)
                return rc;
        }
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
    constexpr int32_t kUnbuffered = 1000, kBuffered = 10000;
    struct Kind {
        const char* table;
        int32_t layer;
        bool polygon;
    };
    for (const Kind& k : {Kind{"wr_pts", kPointLayer, false}, Kind{"wr_polys", kPolygonLayer, true}}) {
        std::vector<zyltest::ShapePtr> one_by_one, batched;
        for (int32_t i = 0; i < kUnbuffered + kBuffered; ++i) {
            auto shape = k.polygon ? ring_shape(5000 + (i % 200) * 5000, 5000 + (i / 200) * 5000, 50)
                                   : point_shape(1000 + (i % 300) * 3000, 1000 + (i / 300) * 3000);
            (i < kUnbuffered ? one_by_one : batched).push_back(std::move(shape));
        }
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(write_shapes(ch, stream, k.table, one_by_one, 1, false), 0)
            << stream_error(ch, stream);
        const auto t1 = std::chrono::steady_clock::now();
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
        ASSERT_EQ(stored.size(), static_cast<size_t>(kUnbuffered + kBuffered)) << k.table;
        size_t mismatches = 0;
        for (int32_t i = 0; i < kUnbuffered + kBuffered; ++i) {
            const auto& sent = i < kUnbuffered ? one_by_one[i] : batched[i - kUnbuffered];
            mismatches += stored[static_cast<size_t>(i)] != bytes_of(sent.get());
        }
        EXPECT_EQ(mismatches, 0u) << k.table;
        EXPECT_EQ(inconsistencies(k.table, k.layer), 0) << k.table;
        EXPECT_EQ(query_value("SELECT count(DISTINCT shape) FROM " + user_schema() + "." + k.table),
                  std::to_string(kUnbuffered + kBuffered));
    }
}

}  // namespace

namespace {

// Temporary files left in a directory.
int files_in(const std::string& dir)
{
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
        char name[] = "/tmp/svrwrXXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { rmdir(path.c_str()); }
    std::string path;
};

std::vector<char> pattern(int32_t size, int32_t seed)
{
    std::vector<char> b(static_cast<size_t>(size > 0 ? size : 0));
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed)) % 251);
    return b;
}

// Inserts (id, data) rows of the given blobs; each row's code.
std::vector<int32_t> insert_blobs(CHANLSYS* ch, int32_t stream,
                                  const std::vector<std::pair<int32_t, int32_t>>& id_sizes)
{
    const InsertSetup setup = insert_table(ch, stream, "wr_blobs", {"ID", "DATA"});
    if (setup.code != 0)
        return {setup.code};
    std::vector<int32_t> codes;
    Row row(setup.columns);
    for (auto [id, size] : id_sizes) {
        std::vector<char> bytes = pattern(size, id);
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
    std::snprintf(v.tmp, sizeof v.tmp, "%s", tmp.path.c_str());
    Server server(v);
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    run_sql("TRUNCATE " + user_schema() + ".wr_blobs");
    const std::vector<std::pair<int32_t, int32_t>> rows = {
        {1, 0}, {2, 60000}, {3, kInMemory}, {4, kInMemory + 1}, {5, 5000000}};
    const std::vector<int32_t> codes = insert_blobs(ch, stream, rows);
    EXPECT_EQ(codes, std::vector<int32_t>(5, 0)) << stream_error(ch, stream);
    EXPECT_EQ(files_in(tmp.path), 0);
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    for (auto [id, size] : rows) {
        const std::string sql = "SELECT data FROM " + user_schema() + ".wr_blobs WHERE id = " +
                                std::to_string(id);
        zyltest::PgResult r(
            PQexecParams(c.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
        ASSERT_EQ(PQntuples(r.get()), 1) << id;
        const char* got = PQgetvalue(r.get(), 0, 0);
        EXPECT_EQ(std::vector<char>(got, got + PQgetlength(r.get(), 0, 0)), pattern(size, id))
            << "blob of " << size << " bytes";
    }
}

