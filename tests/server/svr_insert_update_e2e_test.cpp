/*
 * tests/server/svr_insert_update_e2e_test.cpp
 *    Updates of given rows through servers: from the client library (direct connect and
 *    zylport) and in the raw protocol, checked in the database; the tables changed between
 *    two states.
 *
 *    set row:   one row's attributes and shape rewritten (feature and index rows with it), a
 *               missing row answered as not found
 *    by row id: 2,000 rows updated buffered, every one at the flush; UpdateOrdered as UpdateRow
 *               on a table without versions; an invalid third shape of a batch keeps rows 1 and
 *               2, applies none after it and is the pending code of the next send and the flush
 *    killed:    a server killed in the middle of a buffered update keeps every acknowledged
 *               update and set delete, leaves no row half-written, and the next connection works;
 *               one killed while a set delete or an update statement runs leaves all or nothing
 *    states:    the difference list of a state and its descendant, of two branches, of a state
 *               that does not exist
 */
#include "tests/server/svr_write_client.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx.h"
#include "vx_codes.h"

namespace {

using namespace svrwrite;

constexpr const char* kSchema = "w27upd";
constexpr const char* kInstance = "w27upd_zyl";
// The layer id names the layer's own tables: 9781 keeps its features in f9781 and its index rows
// in s9781. The tests that kill a server write kDurableLayer, the others kLayer, so a killed
// server's rows never mix with theirs.
constexpr int32_t kLayer = 9781;
constexpr int32_t kDurableLayer = 9782;
constexpr double kUnits = 1000.0; /* system units per coordinate unit */

// The tables under test and the f and s tables of their layers live in the schema named after the
// login user. kSchema holds only the admin tables, so dropping kSchema does not remove them.
std::string user_schema()
{
    return zyltest::pg_settings().user;
}

// Each call opens a session of its own, so it sees only what a server has committed. No row, a
// NULL value and a failed statement all come back as "", the last with a recorded failure.
std::string query_value(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get()) << sql;
    return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
}

// The argument is everything after FROM, so callers may add an alias, a join or a WHERE. A
// statement that fails yields "", on which std::stoi throws and so ends the test.
int count(const std::string& from_where)
{
    return std::stoi(query_value("SELECT count(*) FROM " + from_where));
}

std::string table_of(const char* table)
{
    return user_schema() + "." + table;
}

// Index rows without feature, features without index rows, shapes without feature.
int inconsistencies(const char* table, int32_t layer)
{
    const std::string s = user_schema() + ".";
    const std::string f = s + "f" + std::to_string(layer), x = s + "s" + std::to_string(layer);
    // Four counts are added; none can be negative, so 0 means that each of them is 0. Features
    // without points are excused from having index rows, and the last count finds features that no
    // row refers to, such as an old shape left behind by an update.
    return count(x + " i WHERE NOT EXISTS (SELECT 1 FROM " + f + " f WHERE f.fid = i.sp_fid)") +
           count(f + " f WHERE f.numofpts > 0 AND NOT EXISTS (SELECT 1 FROM " + x +
                 " i WHERE i.sp_fid = f.fid)") +
           count(s + table + " p WHERE p.shape IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + f +
                 " f WHERE f.fid = p.shape)") +
           count(f + " f WHERE NOT EXISTS (SELECT 1 FROM " + s + table +
                 " p WHERE p.shape = f.fid)");
}

// The stored envelope's lower left corner of a row's shape ("x,y", coordinate units).
std::string corner_of(const char* table, int32_t layer, int32_t id)
{
    // The inner join gives no row for a NULL shape or a missing feature, and the result is then
    // "", which no expected corner equals. The cast to int removes the decimals, so a square at
    // (700, 800) reads "700,800".
    return query_value("SELECT f.eminx::int || ',' || f.eminy::int FROM " + table_of(table) +
                       " p JOIN " + user_schema() + ".f" + std::to_string(layer) +
                       " f ON f.fid = p.shape WHERE p.id = " + std::to_string(id));
}

int32_t objectid_of(const char* table, int32_t id)
{
    // The row id is not the id column: it is OBJECTID, the row-id column named at registration.
    // Commands that address a row need this value. A missing row gives "" and std::stoi throws.
    return std::stoi(query_value("SELECT objectid FROM " + table_of(table) + " WHERE id = " +
                                 std::to_string(id)));
}

// The row ids of the rows 1 .. n, by id.
std::vector<int32_t> objectids_of(const char* table, int32_t n)
{
    // One query serves all n rows. The ids written run from 1 without gaps, so element i belongs
    // to the row with id i + 1. The status is not checked here; a failed query gives an empty
    // list, which the callers catch by asserting the size.
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), ("SELECT objectid FROM " + table_of(table) +
                                         " WHERE id <= " + std::to_string(n) + " ORDER BY id")
                                            .c_str()));
    std::vector<int32_t> ids;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        ids.push_back(std::atoi(PQgetvalue(r.get(), i, 0)));
    return ids;
}

// Command 77 on a raw channel.
int32_t register_table(CHANLSYS* ch, const char* table, int32_t flags, const char* rowid = "")
{
    REGISTRATION reg{};
    // The four bytes are the three letters and the terminating zero of the literal.
    std::memcpy(reg.tag, "ReG", 4);
    std::snprintf(reg.table_name, sizeof reg.table_name, "%s", table);
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "%s", rowid);
    reg.object_flags = flags;
    reg.minimum_id = 1;
    // The reply can only be read once the whole request has been flushed. A channel that fails on
    // the way gives -10 instead of the server's code.
    if (CH_write_command(ch, 77) != 0 || CH_write_registration(ch, &reg) != 0 ||
        CH_flush(ch) != 0)
        return -10;
    return read_long(ch);
}

// Command 80: the registration id of a table (negative: the code).
int32_t registration_id(CHANLSYS* ch, const char* table)
{
    CH_write_command(ch, 80);
    CH_write_string(ch, table);
    CH_flush(ch);
    // The code comes first and a registration follows only when it is 0, so nothing more may be
    // read after a refusal.
    const int32_t rc = read_long(ch);
    REGISTRATION reg{};
    if (rc != 0 || CH_read_registration(ch, &reg) != 0)
        return rc != 0 ? rc : -10;
    return reg.registration_id;
}

// Command 65 on a raw channel and its reply.
InsertSetup update_row_setup(CHANLSYS* ch, int32_t stream, const char* table,
                             const std::vector<std::string>& columns)
{
    InsertSetup out;
    CH_write_command(ch, 65);
    CH_write_long(ch, stream);
    CH_write_string(ch, table);
    CH_write_short(ch, static_cast<int16_t>(columns.size()));
    for (const std::string& c : columns)
        CH_write_dynamic_string(ch, c.c_str());
    // A refused command has no column list behind its code, so reading on would take bytes of a
    // later reply. Callers check the code before they build a Row from the columns. On success the
    // list holds the asked columns and then the row id: two names give a count of 3.
    if (CH_flush(ch) != 0 || CH_read_long(ch, &out.code) != 0 || out.code != 0)
        return out;
    read_columns(ch, &out);
    return out;
}

// A square of side 10 (coordinate units) at (x, y), in system units, compressed.
zyltest::ShapePtr square_shape(int32_t x, int32_t y)
{
    // The ring runs counterclockwise and repeats its first point to close. Coordinates are
    // multiplied in 32 bits: x = 3001 becomes 3001000, and values above roughly two million
    // coordinate units would overflow.
    const auto u = static_cast<int32_t>(kUnits);
    auto s = zyltest::make_shape(QM_ENTITY_AREA, {{x * u, y * u},
                                                  {(x + 10) * u, y * u},
                                                  {(x + 10) * u, (y + 10) * u},
                                                  {x * u, (y + 10) * u},
                                                  {x * u, y * u}});
    VXS_calc_notransmit_fields(s.get());
    VXS_feature_compress(s.get(), 0);
    return s;
}

// The tests run once for each connection kind, on tables, registrations and one zylport that the
// whole suite shares. Connection, stream and coordinate reference are new for each test. Rows
// outlive a test, so every test that writes rows clears its layer's tables first.
class UpdateE2e : public testing::TestWithParam<const char*> {
protected:
    // The order matters: the instance comes before its settings and before the context opened on
    // it, the tables before the layers made on them, and the layers before the registration of
    // their tables. A fatal failure leaves port_ null.
    static void SetUpTestSuite()
    {
        create_instance(kSchema, kInstance);
        run_sql(std::string("INSERT INTO ") + kSchema + ".zyl_dbtune VALUES ('DEFAULTS', "
                "'S_STORAGE', 'WITH (fillfactor = 80)')");
        const std::string s = user_schema() + ".";
        for (const char* t : {"w27_up", "w27_dur"})
            run_sql("DROP TABLE IF EXISTS " + s + t + " CASCADE; CREATE TABLE " + s + t +
                    " (id integer PRIMARY KEY, name varchar(16), shape integer)");
        // Feature and index tables are tables of their own, which a CASCADE on the layer's table
        // does not drop. The suite's teardown leaves them too, so those of an earlier run have to
        // go before the layers are created again.
        for (int32_t id : {kLayer, kDurableLayer})
            run_sql("DROP TABLE IF EXISTS " + s + "f" + std::to_string(id) + ", " + s + "s" +
                    std::to_string(id) + " CASCADE");
        // These four serve only the difference list, which needs their registrations but no rows,
        // so they get neither a layer nor a row-id column.
        for (const char* t : {"w27_da", "w27_db", "w27_dc", "w27_dd"})
            run_sql("DROP TABLE IF EXISTS " + s + t + "; CREATE TABLE " + s + t + " (id integer)");
        dbtest::Context ctx = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx, nullptr);
        for (auto [id, table] : {std::pair{kLayer, "W27_UP"}, std::pair{kDurableLayer, "W27_DUR"}})
            ASSERT_EQ(dbtest::create_worker_layer(ctx.get(), id, table, 4000.0, 0.0, kUnits,
                                                  VX_EFLAG_AREA),
                      0)
                << DB_instance_get_xerr(ctx.get()).err_msg1;
        Server server(values());
        ASSERT_TRUE(server.ok());
        for (const char* t : {"w27_up", "w27_dur"})
            ASSERT_EQ(register_table(server.ch(), t, 0x4 | 0x2 | 0x1, "OBJECTID"), 0) << t;
        for (const char* t : {"w27_da", "w27_db", "w27_dc", "w27_dd"})
            ASSERT_EQ(register_table(server.ch(), t, 0), 0) << t;
        port_ = new Zylport(kInstance, kSchema);
    }
    static void TearDownTestSuite()
    {
        // The zylport goes before the schema: a session still open there could hold locks that
        // DROP SCHEMA would wait for. If the setup failed early the pointer is null and the delete
        // does nothing.
        delete port_;
        port_ = nullptr;
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }
    static SVR_START_PARAMS values() { return direct_values(zyltest::pg_settings().password, kSchema); }

    void SetUp() override
    {
        setenv("ZYLHOME", home_dir().c_str(), 1);
        const zyltest::PgSettings& s = zyltest::pg_settings();
        // The parameter is a C string, so it is made a std::string to compare the text and not the
        // pointers.
        const bool direct = std::string(GetParam()) == "direct";
        const std::string instance = direct ? std::string("zyl:sqlserver:;ZYL_ADMIN_SCHEMA=") + kSchema
                                            : "port:" + std::to_string(port_->port());
        VX_ERROR e{};
        ASSERT_EQ(VX_connection_create(direct ? nullptr : "127.0.0.1", instance.c_str(),
                                       s.database.c_str(), s.user.c_str(), s.password.c_str(), &e,
                                       &c_),
                  0)
            << e.err_msg1;
        ASSERT_EQ(VX_coordref_create(&ref_), 0);
        // Offset and units match those the layers were created with, so the client's squares and
        // the raw protocol's square_shape fall on the same grid.
        ASSERT_EQ(VX_coordref_set_xy(ref_, 0.0, 0.0, kUnits), 0);
        ASSERT_EQ(VX_stream_create(c_, &s_), 0);
    }
    // This runs even when SetUp stopped at a fatal failure. The stream was created on the
    // connection, so it is freed before it.
    void TearDown() override
    {
        VX_stream_free(s_);
        VX_coordref_free(ref_);
        VX_connection_free(c_);
    }

    std::string error_text()
    {
        // It is called only behind the << of an assertion, which evaluates it just when the
        // assertion fails, so the error read is the one of the call that failed.
        VX_ERROR e{};
        VX_stream_get_ext_error(s_, &e);
        return std::to_string(e.zyl_error) + " " + e.err_msg1 + " " + e.err_msg2;
    }

    // A square of side 10 at (x, y) for the client.
    VX_SHAPE square(double x, double y)
    {
        // The caller owns the shape and frees it. The checks are EXPECTs because an ASSERT returns
        // without a value and does not compile in a function that returns one.
        VX_SHAPE shape = nullptr;
        EXPECT_EQ(VX_shape_create(ref_, &shape), 0);
        const VX_ENVELOPE box{x, y, x + 10, y + 10};
        EXPECT_EQ(VX_shape_generate_rectangle(&box, shape), 0);
        return shape;
    }

    // Rows (id, "new", a square at (id % 500, id / 500)), ids first .. first + n - 1, buffered.
    void insert_rows(const char* table, int32_t first, int32_t n)
    {
        const char* columns[] = {"ID", "NAME", "SHAPE"};
        ASSERT_EQ(VX_stream_insert_table(s_, table, 3, columns), 0) << error_text();
        ASSERT_EQ(VX_stream_set_write_mode(s_, 1), 0);
        for (int32_t id = first; id < first + n; ++id) {
            // Integer division sets the row: id 3 lies at (3, 0), id 501 at (1, 1). No x exceeds
            // 499, far below the 2000 and more to which the batch tests move their squares, so a
            // corner tells an old shape from a new one.
            VX_SHAPE shape = square(id % 500, id / 500);
            ASSERT_EQ(VX_stream_set_integer(s_, 1, &id), 0);
            ASSERT_EQ(VX_stream_set_string(s_, 2, "new"), 0);
            ASSERT_EQ(VX_stream_set_shape(s_, 3, shape), 0);
            ASSERT_EQ(VX_stream_execute(s_), 0) << error_text();
            // The shape is freed as soon as execute returns, although the row may still wait in
            // the write buffer.
            VX_shape_free(shape);
        }
        // With buffered writes a row's error may only show here, so the flush is checked before
        // the stream is closed.
        ASSERT_EQ(VX_stream_flush_buffered_writes(s_), 0) << error_text();
        ASSERT_EQ(VX_stream_close(s_, 1), 0);
    }

    void clear(const char* table, int32_t layer)
    {
        const std::string l = std::to_string(layer);
        // One statement empties the three tables together, so no feature or index row is left
        // without its row. Nothing restarts the row ids, which is why the tests look them up after
        // each insert and never assume that they begin at 1.
        run_sql("TRUNCATE " + table_of(table) + ", " + user_schema() + ".f" + l + ", " +
                user_schema() + ".s" + l);
    }

    VX_CONNECTION c_ = nullptr;
    VX_STREAM s_ = nullptr;
    VX_COORDREF ref_ = nullptr;
    static Zylport* port_;
};

Zylport* UpdateE2e::port_ = nullptr;

INSTANTIATE_TEST_SUITE_P(Connections, UpdateE2e, testing::Values("direct", "zylport"));

// The row is chosen by its row id, passed by value, and executed unbuffered. Row 3, still at (3,
// 0), and the names around "second" show that the neighbours were not touched, and the count of
// inconsistencies that the old shape's feature and index rows are not left over.
TEST_P(UpdateE2e, SetRowRewritesOneRowAndItsFeature)
{
    clear("w27_up", kLayer);
    insert_rows("W27_UP", 1, 3);
    const int32_t row = objectid_of("w27_up", 2);
    const char* columns[] = {"NAME", "SHAPE"};
    ASSERT_EQ(VX_stream_set_row(s_, "W27_UP", row, 2, columns), 0) << error_text();
    VX_SHAPE moved = square(700, 800);
    ASSERT_EQ(VX_stream_set_string(s_, 1, "second"), 0);
    ASSERT_EQ(VX_stream_set_shape(s_, 2, moved), 0);
    EXPECT_EQ(VX_stream_execute(s_), 0) << error_text();
    VX_shape_free(moved);
    ASSERT_EQ(VX_stream_close(s_, 1), 0);
    EXPECT_EQ(query_value("SELECT string_agg(name, ',' ORDER BY id) FROM " + table_of("w27_up")),
              "new,second,new");
    EXPECT_EQ(corner_of("w27_up", kLayer, 2), "700,800");
    EXPECT_EQ(corner_of("w27_up", kLayer, 3), "3,0");
    EXPECT_EQ(inconsistencies("w27_up", kLayer), 0);

    const char* name_only[] = {"NAME"};
    // Naming a row that does not exist is accepted here; the miss is only reported when the row is
    // executed.
    ASSERT_EQ(VX_stream_set_row(s_, "W27_UP", 999999, 1, name_only), 0) << error_text();
    ASSERT_EQ(VX_stream_set_string(s_, 1, "nobody"), 0);
    EXPECT_EQ(VX_stream_execute(s_), VX_ROW_NOT_FOUND);
    EXPECT_EQ(count(table_of("w27_up") + " WHERE name = 'nobody'"), 0);
}

TEST_P(UpdateE2e, BufferedUpdatesByRowIdAllArriveAtTheFlush)
{
    constexpr int32_t kRows = 2000;
    clear("w27_up", kLayer);
    insert_rows("W27_UP", 1, kRows);
    const char* columns[] = {"NAME", "SHAPE"};
    // The stream is given the address of this variable and takes the row to update from it at each
    // execute. It must stay in scope as long as the stream updates through it, and be set before
    // every execute.
    int32_t row_id = 0;
    ASSERT_EQ(VX_stream_update_row(s_, "W27_UP", &row_id, 2, columns), 0) << error_text();
    ASSERT_EQ(VX_stream_set_write_mode(s_, 1), 0);
    const std::vector<int32_t> rows = objectids_of("w27_up", kRows);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
    for (int32_t i = 0; i < kRows; ++i) {
        row_id = rows[static_cast<size_t>(i)];
        VX_SHAPE moved = square(2000 + i % 100, 2000 + i / 100);
        ASSERT_EQ(VX_stream_set_string(s_, 1, "buffered"), 0);
        ASSERT_EQ(VX_stream_set_shape(s_, 2, moved), 0);
        ASSERT_EQ(VX_stream_execute(s_), 0) << i << " " << error_text();
        VX_shape_free(moved);
    }
    EXPECT_EQ(VX_stream_flush_buffered_writes(s_), 0) << error_text();
    EXPECT_EQ(count(table_of("w27_up") + " WHERE name = 'buffered'"), kRows);
    EXPECT_EQ(corner_of("w27_up", kLayer, 1), "2000,2000");
    // The last row has i = 1999, so its square lies at (2000 + 99, 2000 + 19).
    EXPECT_EQ(corner_of("w27_up", kLayer, kRows), "2099,2019");
    EXPECT_EQ(inconsistencies("w27_up", kLayer), 0);
}

TEST_P(UpdateE2e, UpdateOrderedOnATableWithoutVersionsUpdatesAsUpdateRow)
{
    clear("w27_up", kLayer);
    insert_rows("W27_UP", 1, 4);
    // The row ids are listed as 4 and then 2, against the order of the table, and the loop sends
    // the rows in that listed order.
    const int32_t ids[] = {objectid_of("w27_up", 4), objectid_of("w27_up", 2)};
    const char* columns[] = {"NAME"};
    int32_t row_id = 0;
    ASSERT_EQ(VX_stream_update_ordered(s_, "W27_UP", &row_id, ids, 2, 1, columns), 0)
        << error_text();
    for (int32_t id : ids) {
        row_id = id;
        ASSERT_EQ(VX_stream_set_string(s_, 1, "ordered"), 0);
        EXPECT_EQ(VX_stream_execute(s_), 0) << error_text();
    }
    EXPECT_EQ(query_value("SELECT string_agg(name, ',' ORDER BY id) FROM " + table_of("w27_up")),
              "new,ordered,new,ordered");
}

// The raw protocol: shapes the server verifies (the client library verifies its own).
TEST_P(UpdateE2e, AnInvalidThirdShapeOfABufferedUpdateKeepsRowsOneAndTwo)
{
    // The parameter's own connection only inserts the rows; the exchange below runs on a separate
    // server, so a second connection kind would repeat the same test.
    if (std::string(GetParam()) != "direct")
        GTEST_SKIP() << "one server is enough for the raw exchange";
    clear("w27_up", kLayer);
    insert_rows("W27_UP", 1, 5);
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t stream = create_stream(ch);
    const InsertSetup setup = update_row_setup(ch, stream, "w27_up", {"NAME", "SHAPE"});
    ASSERT_EQ(setup.code, 0);
    ASSERT_EQ(setup.count, 3);
    ASSERT_EQ(call(ch, 67, {stream, 1}), 0);
    // The ring crosses itself: the edge from (0, 0) to (1000, 1000) meets the edge from (1000, 0)
    // to (0, 1000) at (500, 500). The unverified flag marks the shape as one still to be checked
    // by the server.
    auto bad = zyltest::make_shape(QM_ENTITY_AREA | QM_ENTITY_UNVERIFIED,
                                   {{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}, {0, 0}});
    VXS_calc_notransmit_fields(bad.get());
    VXS_feature_compress(bad.get(), 0);
    Row row(setup.columns);
    Buffered buffer(ch, stream, 63);
    char name[] = "batch";
    // Row values are plain pointers, so the vector keeps every square alive until the exchange is
    // over. Row 3 gets a square as well, but sends the bad ring in its place.
    std::vector<zyltest::ShapePtr> shapes;
    for (int32_t i = 1; i <= 5; ++i) {
        shapes.push_back(square_shape(3000 + i, 3000));
        int32_t row_id = objectid_of("w27_up", i);
        row.indicators = {2, 2, 2};
        row.values = {name, i == 3 ? bad.get() : shapes.back().get(), &row_id};
        ASSERT_EQ(buffer.put(row), 0);
    }
    EXPECT_EQ(buffer.send(63), 0) << "the batch itself is not answered";
    const int32_t pending = buffer.send(63);
    EXPECT_LT(pending, 0) << "the next send is answered with the shape's code";
    int32_t flush_pending = 0;
    // The failure stays pending: the send before this reported it, and the flush gives the same
    // code again, both as its result and through the argument.
    EXPECT_EQ(buffer.flush(&flush_pending), pending);
    EXPECT_EQ(flush_pending, pending);
    // Rows 4 and 5 carry valid squares and still keep their old names, because the batch stops at
    // its first bad shape. Row 4 therefore also keeps its corner (4, 0).
    EXPECT_EQ(query_value("SELECT string_agg(name, ',' ORDER BY id) FROM " + table_of("w27_up")),
              "batch,batch,new,new,new");
    EXPECT_EQ(corner_of("w27_up", kLayer, 2), "3002,3000");
    EXPECT_EQ(corner_of("w27_up", kLayer, 4), "4,0");
    EXPECT_EQ(inconsistencies("w27_up", kLayer), 0);
    EXPECT_EQ(call(ch, 0), 0) << "the next command is read in step";
}

// Killed while it writes a buffered batch of updates: what was acknowledged stays, each row is
// whole (old or new, its feature and index rows with it), and the next connection works.
TEST_P(UpdateE2e, AServerKilledInABufferedUpdateKeepsWhatWasAcknowledged)
{
    if (std::string(GetParam()) != "zylport")
        GTEST_SKIP() << "only a server process can be killed";
    constexpr int32_t kRows = 3000;
    clear("w27_dur", kDurableLayer);
    insert_rows("W27_DUR", 1, kRows);
    const std::vector<int32_t> rows = objectids_of("w27_dur", kRows);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
    {
        PortSession client(*port_);
        ASSERT_EQ(client.session.status, 0);
        CHANLSYS* ch = client.ch();
        const int32_t stream = create_stream(ch);
        /* an acknowledged set delete */
        CH_write_command(ch, 122);
        CH_write_long(ch, stream);
        CH_write_string(ch, "w27_dur");
        // This removes the last 100 of the 3000 rows. The updates below use the first 2900 row
        // ids, ids 1 to 2900, so none of them meets a deleted row.
        CH_write_dynamic_string(ch, "id > 2900");
        CH_flush(ch);
        ASSERT_EQ(read_long(ch), 0);
        const InsertSetup setup = update_row_setup(ch, stream, "w27_dur", {"NAME", "SHAPE"});
        ASSERT_EQ(setup.code, 0);
        ASSERT_EQ(call(ch, 67, {stream, 1}), 0);
        Row row(setup.columns);
        Buffered buffer(ch, stream, 63);
        char acknowledged[] = "ack", unacknowledged[] = "late";
        for (int32_t i = 0; i < 2900; ++i) {
            auto shape = square_shape(5000 + i % 100, 5000 + i / 100);
            int32_t row_id = rows[static_cast<size_t>(i)];
            row.indicators = {2, 2, 2};
            row.values = {i < 1000 ? acknowledged : unacknowledged, shape.get(), &row_id};
            ASSERT_EQ(buffer.put(row), 0);
            // The flush after the 1000th row is the acknowledgement: ids 1 to 1000 must survive
            // the kill. The 1900 rows after it are never flushed, so each may end up old or new.
            if (i == 999) {
                ASSERT_EQ(buffer.flush(), 0) << stream_error(ch, stream);
            }
        }
        /* the last buffer goes out; the server is killed once it has begun to apply it */
        const std::string late = table_of("w27_dur") + " WHERE name = 'late'";
        // Full buffers sent during the loop may already have been applied, so the wait is for
        // growth over this count and not for a first "late" row. The count sees committed rows
        // only.
        const int before = count(late);
        EXPECT_EQ(buffer.send(63), 0);
        EXPECT_TRUE(wait_until([&] { return count(late) > before; }));
        // SIGKILL cannot be caught, so the server gets no chance to finish the batch or to clean
        // up.
        kill(client.pid(), SIGKILL);
        ASSERT_TRUE(process_gone(client.pid()));
    }
    EXPECT_EQ(count(table_of("w27_dur") + " WHERE id > 2900"), 0) << "the delete was acknowledged";
    EXPECT_EQ(count(table_of("w27_dur") + " WHERE name = 'ack'"), 1000);
    // 2900 rows remain and 1000 are acknowledged, so 1900 must be either "late" or still "new";
    // any other sum means a lost row.
    EXPECT_EQ(count(table_of("w27_dur") + " WHERE name = 'late'") +
                  count(table_of("w27_dur") + " WHERE name = 'new'"),
              1900);
    // Old squares have x below 500 and new ones 5000 or more, so "new" has to go with a corner
    // below 5000 and any other name with one from 5000 on. A row "late" with its corner still at
    // 12 compares false <> true and is counted.
    EXPECT_EQ(count(table_of("w27_dur") + " p JOIN " + user_schema() + ".f" +
                    std::to_string(kDurableLayer) +
                    " f ON f.fid = p.shape WHERE (p.name = 'new') <> (f.eminx < 5000)"),
              0)
        << "a row's name and shape were written together";
    EXPECT_EQ(inconsistencies("w27_dur", kDurableLayer), 0);
    PortSession after(*port_);
    ASSERT_EQ(after.session.status, 0) << "a new connection works at once";
    CHANLSYS* ch = after.ch();
    const int32_t stream = create_stream(ch);
    const InsertSetup setup = update_row_setup(ch, stream, "w27_dur", {"NAME"});
    ASSERT_EQ(setup.code, 0) << stream_error(ch, stream);
    Row row(setup.columns);
    char name[] = "after";
    int32_t row_id = rows[0];
    row.indicators = {2, 2};
    row.values = {name, &row_id};
    EXPECT_EQ(insert_row(ch, stream, row, 63), 0) << stream_error(ch, stream);
    EXPECT_EQ(count(table_of("w27_dur") + " WHERE name = 'after'"), 1);
    EXPECT_EQ(send_command(ch, 23), 0);
}

// Killed while the database executes its statement (the where clause sleeps a little per row,
// so that the statement is seen running): a set delete and an update by where clause leave all
// of their rows or none, feature and index rows in step, and the next connection works.
TEST_P(UpdateE2e, AServerKilledInTheMiddleOfASetDeleteOrAnUpdateLeavesAllOrNothing)
{
    if (std::string(GetParam()) != "zylport")
        GTEST_SKIP() << "only a server process can be killed";
    constexpr int32_t kRows = 600;
    clear("w27_dur", kDurableLayer);
    insert_rows("W27_DUR", 1, kRows);
    // Two milliseconds a row stretch 300 even rows to at least 0.6 seconds, long enough to be seen
    // and killed. The result of pg_sleep is not null, so the condition drops no row.
    const std::string slow = " AND pg_sleep(0.002) IS NOT NULL";
    const auto running = [](const char* verb) {
        // The pattern is anchored at the verb. The watching query holds the word pg_sleep too, but
        // begins with SELECT, so it does not find itself.
        return count(std::string("pg_stat_activity WHERE datname = current_database() AND "
                                 "state = 'active' AND query LIKE '") +
                     verb + "%pg_sleep%'") > 0;
    };
    const auto kill_when = [&](PortSession& client, const char* verb) {
        EXPECT_TRUE(wait_until(std::bind(running, verb))) << verb << " never seen running";
        kill(client.pid(), SIGKILL);
        EXPECT_TRUE(process_gone(client.pid()));
        // The database session can outlive the server process and go on with its statement.
        // Counting before it has ended could see the old rows of a statement that still commits.
        EXPECT_TRUE(wait_until([&] { return !running(verb); })) << "its session ended";
    };
    {
        PortSession client(*port_);
        ASSERT_EQ(client.session.status, 0);
        CHANLSYS* ch = client.ch();
        const int32_t stream = create_stream(ch);
        CH_write_command(ch, 122);
        CH_write_long(ch, stream);
        CH_write_string(ch, "w27_dur");
        CH_write_dynamic_string(ch, ("id % 2 = 0" + slow).c_str());
        CH_flush(ch);
        kill_when(client, "DELETE");
    }
    const int even = count(table_of("w27_dur") + " WHERE id % 2 = 0");
    EXPECT_TRUE(even == 0 || even == kRows / 2) << even << " even rows left";
    EXPECT_EQ(inconsistencies("w27_dur", kDurableLayer), 0);
    // The delete left either 600 or 300 rows, so "all" for the update below is whatever is counted
    // here.
    const int rows = count(table_of("w27_dur"));
    {
        PortSession client(*port_);
        ASSERT_EQ(client.session.status, 0) << "a new connection works at once";
        CHANLSYS* ch = client.ch();
        const int32_t stream = create_stream(ch);
        const InsertSetup setup =
            update_table(ch, stream, "w27_dur", {"NAME"}, "id > 0" + slow);
        ASSERT_EQ(setup.code, 0) << stream_error(ch, stream);
        Row row(setup.columns);
        char text[] = "z";
        row.indicators = {2};
        row.values = {text};
        // The row is written by hand and no reply is read, because the server has to be killed
        // while the statement runs. The where clause chooses the rows, so NAME is the only value
        // and no row id follows.
        CH_write_command(ch, 62);
        CH_write_long(ch, stream);
        STREAM_ROW r = row.stream_row();
        VXS_write_out_of_band_row(ch, &r);
        CH_flush(ch);
        kill_when(client, "UPDATE");
    }
    const int renamed = count(table_of("w27_dur") + " WHERE name = 'z'");
    EXPECT_TRUE(renamed == 0 || renamed == rows) << renamed << " of " << rows << " renamed";
    EXPECT_EQ(inconsistencies("w27_dur", kDurableLayer), 0);
    PortSession after(*port_);
    ASSERT_EQ(after.session.status, 0);
    CHANLSYS* ch = after.ch();
    const int32_t stream = create_stream(ch);
    CH_write_command(ch, 66);
    CH_write_long(ch, stream);
    CH_write_string(ch, "w27_dur");
    // Id 1 is odd, so the delete of the even rows left it there whichever way it ended.
    CH_write_long(ch, objectid_of("w27_dur", 1));
    CH_flush(ch);
    EXPECT_EQ(read_long(ch), 0) << stream_error(ch, stream);
    EXPECT_EQ(count(table_of("w27_dur") + " WHERE id = 1"), 0);
    EXPECT_EQ(send_command(ch, 23), 0);
}

// States 0 - 1 - 2 - 3 and 1 - 4; table A changed in 1, B in 2, C in 3, D in 4.
TEST_P(UpdateE2e, TheDifferenceListNamesTheTablesChangedWhereTheLineagesPart)
{
    if (std::string(GetParam()) != "direct")
        GTEST_SKIP() << "one server is enough for the raw exchange";
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const char* tables[] = {"w27_da", "w27_db", "w27_dc", "w27_dd"};
    int32_t reg[4] = {};
    for (int i = 0; i < 4; ++i)
        ASSERT_GT(reg[i] = registration_id(ch, tables[i]), 0) << tables[i];
    const std::string a = std::string(kSchema) + ".";
    // The second run of a repeated test would collide with the states of the first, so 1 to 4 are
    // removed along with what refers to them. State 0 is kept as the root of the tree.
    run_sql("DELETE FROM " + a + "zyl_state_lineages WHERE state_id BETWEEN 1 AND 4;"
            "DELETE FROM " + a + "zyl_mvtables_modified WHERE state_id BETWEEN 1 AND 4;"
            "DELETE FROM " + a + "zyl_states WHERE state_id BETWEEN 1 AND 4");
    // The index is the state: 2 descends from 1, 3 from 2, and 4 from 1 again. Entry 0 is never
    // read, because the walk upwards stops at 0.
    const int parent[] = {0, 0, 1, 2, 1};
    for (int state = 1; state <= 4; ++state) {
        run_sql("INSERT INTO " + a + "zyl_states (state_id, owner, creation_time, parent_state_id)"
                " VALUES (" + std::to_string(state) + ", upper('" + user_schema() +
                "'), now(), " + std::to_string(parent[state]) + ")");
        // A state's lineage holds itself and all its ancestors: state 3 gets 3, 2 and 1 here,
        // state 4 gets 4 and 1. The root, where the loop stops, is added after it.
        for (int up = state; up != 0; up = parent[up])
            run_sql("INSERT INTO " + a + "zyl_state_lineages VALUES (" + std::to_string(state) +
                    ", " + std::to_string(up) + ")");
        run_sql("INSERT INTO " + a + "zyl_state_lineages VALUES (" + std::to_string(state) +
                ", 0)");
        run_sql("INSERT INTO " + a + "zyl_mvtables_modified (state_id, registration_id) VALUES (" +
                std::to_string(state) + ", " + std::to_string(reg[state - 1]) + ")");
    }
    auto difference = [&](int32_t first, int32_t second) -> std::string {
        if (call(ch, 81, {first, second}) != 0)
            return "refused";
        const int32_t n = read_long(ch);
        // A count of zero or less makes an empty list, since a negative one would turn into a huge
        // size.
        std::vector<REGISTRATION> list(static_cast<size_t>(n > 0 ? n : 0));
        int32_t listed = 0;
        if (n > 0 && CH_read_registration_list(ch, list.data(), n, &listed) != 0)
            return "unreadable";
        std::vector<std::string> names;
        for (const REGISTRATION& r : list)
            names.push_back(r.table_name);
        // The names are sorted so that the comparison does not depend on the order in which the
        // server lists the tables.
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string& name : names)
            out += (out.empty() ? "" : ",") + name;
        return out;
    };
    EXPECT_EQ(difference(1, 3), "W27_DB,W27_DC") << "not the older state's own change";
    EXPECT_EQ(difference(3, 1), "W27_DB,W27_DC");
    // The lineages of 3 and 4 part after state 1. States 2 and 3 on one side bring B and C, state
    // 4 on the other brings D, and A, changed in the shared state 1, stays out.
    EXPECT_EQ(difference(3, 4), "W27_DB,W27_DC,W27_DD");
    EXPECT_EQ(difference(2, 2), "") << "a state differs from itself in nothing";
    EXPECT_EQ(call(ch, 81, {1, 77}), VX_STATE_NOT_FOUND);
    EXPECT_EQ(call(ch, 0), 0) << "the next command is read in step";
}

}  // namespace
