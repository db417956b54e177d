/*
 * tests/fuzz/record_sessions.cpp
 *    Writes the seeds of the session target (svr_session): sessions of the client library
 *    against a server that logs in on the private cluster, the bytes the client sent recorded
 *    as they passed, each on a native and an XDR channel; and for every command code the
 *    server knows, a session that makes a layer's table with rows, a registered table with row
 *    locks and a stream with a running layer query, followed by that code with the stream's id
 *    and small arguments, so that the code arrives when streams, layers and tables exist.
 *
 *    Usage: zyl_fuzz_record_sessions <corpus/svr_session>   (the cluster's settings as the pg
 *    tests take them: scripts/pgtest's file in ZYL_PGTEST_ENV, or PG* in the environment)
 *
 *    A call of a session that fails is reported and the session goes on: the bytes are the
 *    seed either way.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/clnt.h"
#include "client/clstream.h"
#include "comm/chanl_io.h"
#include "server/svr_entrypts.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/svr_fuzz_session.h"
#include "vx.h"

namespace {

constexpr const char* kTable = "fz_parcels";
constexpr const char* kPlain = "fz_notes";
constexpr int32_t kShutdownCommand = 23;

/* Reports a failed call of a session. */
void expect(int32_t rc, const char* call)
{
    if (rc != 0)
        std::fprintf(stderr, "record: %s: %d\n", call, static_cast<int>(rc));
}

/* Forwards both ways between the client's and the server's sockets until both have closed,
   keeping what the client sent. */
class Relay {
public:
    Relay(int client_side, int server_side)
        : client_(client_side), server_(server_side), thread_([this] { run(); })
    {
    }
    ~Relay()
    {
        thread_.join();
        close(client_);
        close(server_);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    std::vector<uint8_t> sent()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return sent_;
    }

private:
    void run()
    {
        bool from_client = true, from_server = true;
        while (from_client || from_server) {
            pollfd fds[2] = {{from_client ? client_ : -1, POLLIN, 0},
                             {from_server ? server_ : -1, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                return;
            if (from_client && fds[0].revents != 0)
                from_client = pass(client_, server_, true);
            if (from_server && fds[1].revents != 0)
                from_server = pass(server_, client_, false);
        }
    }
    // One read forwarded; false once its side has ended (the other side is told).
    bool pass(int from, int to, bool keep)
    {
        uint8_t chunk[65536];
        const ssize_t n = read(from, chunk, sizeof chunk);
        if (n <= 0) {
            shutdown(to, SHUT_WR);
            return false;
        }
        if (keep) {
            std::lock_guard<std::mutex> hold(lock_);
            sent_.insert(sent_.end(), chunk, chunk + n);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = send(to, chunk + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
            if (w <= 0)
                return true; /* the peer went: what it did not take is dropped */
            done += w;
        }
        return true;
    }
    int client_;
    int server_;
    std::mutex lock_;
    std::vector<uint8_t> sent_;
    std::thread thread_;
};

/* A client connection of the library to a server of the session cluster, through a relay
   that records what the client sends. */
class RecordedSession {
public:
    explicit RecordedSession(int32_t kind)
    {
        int client_pair[2], server_pair[2];
        zylfuzz::check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, client_pair) == 0 &&
                           socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, server_pair) == 0,
                       "socket pairs");
        relay_ = std::make_unique<Relay>(client_pair[1], server_pair[0]);
        const int server_end = server_pair[1];
        server_ = std::thread([this, kind, server_end] {
            status_ = zylfuzz::serve_session(kind, server_end);
        });
        c_ = connection_allocate();
        zylfuzz::check(c_ != nullptr, "a connection record");
        c_->socket = client_pair[0];
        c_->use_xdr = kind == CH_XDR;
        c_->channel = CH_create(kind, 0, &c_->socket);
        std::snprintf(c_->user, sizeof c_->user, "%s", zylfuzz::session_role);
        std::snprintf(c_->server, sizeof c_->server, "%s", "127.0.0.1");
        zylfuzz::check(c_->channel != nullptr && connection_list_add(c_) == 0 &&
                           clnt_read_handshake(c_) == 0,
                       "a connection with the server's handshake");
    }
    ~RecordedSession()
    {
        if (c_ != nullptr)
            VX_connection_free(c_);
        if (server_.joinable())
            server_.join();
        relay_.reset();
    }
    RecordedSession(const RecordedSession&) = delete;
    RecordedSession& operator=(const RecordedSession&) = delete;
    VX_CONNECTION connection() const { return c_; }

    /* Ends the session (command 23 from the connection's free) and returns what the client
       sent after the handshake. */
    std::vector<uint8_t> finish()
    {
        VX_connection_free(c_);
        c_ = nullptr;
        server_.join();
        std::vector<uint8_t> sent = relay_->sent();
        relay_.reset();
        zylfuzz::check(status_ == SVR_EXIT_NORMAL, "the recorded server ends normally");
        return sent;
    }

private:
    VX_CONNECTION c_ = nullptr;
    std::unique_ptr<Relay> relay_;
    std::thread server_;
    int32_t status_ = -1;
};

// ---- the sessions ---------------------------------------------------------------------------

VX_COORDREF session_coordref()
{
    VX_COORDREF ref = nullptr;
    expect(VX_coordref_create(&ref), "coordref");
    expect(VX_coordref_set_xy(ref, -100.0, -100.0, 1000.0), "coordref xy");
    return ref;
}

VX_ENVELOPE square(int32_t i, double side = 10.0)
{
    VX_ENVELOPE e;
    e.minx = (i % 10) * 12.0;
    e.miny = (i / 10) * 12.0;
    e.maxx = e.minx + side;
    e.maxy = e.miny + side;
    return e;
}

// A table of parcels (id, owner, area, recorded, shape) with its layer and 20 rows.
void make_parcels(VX_CONNECTION c, VX_COORDREF ref)
{
    VX_COLUMN_DEF cols[4];
    std::memset(cols, 0, sizeof cols);
    std::strcpy(cols[0].column_name, "parcel_id");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    std::strcpy(cols[1].column_name, "owner");
    cols[1].zyl_type = VX_STRING_TYPE;
    cols[1].size = 32;
    cols[1].nulls_allowed = 1;
    std::strcpy(cols[2].column_name, "area");
    cols[2].zyl_type = VX_DOUBLE_TYPE;
    cols[2].nulls_allowed = 1;
    std::strcpy(cols[3].column_name, "recorded");
    cols[3].zyl_type = VX_DATE_TYPE;
    cols[3].nulls_allowed = 1;
    expect(VX_table_create(c, kTable, 4, cols, nullptr), "table create");
    VX_LAYERINFO layer = nullptr;
    expect(VX_layerinfo_create(ref, &layer), "layerinfo");
    expect(VX_layerinfo_set_spatial_column(layer, kTable, "shape"), "layer column");
    expect(VX_layerinfo_set_shape_types(layer, VX_EFLAG_AREA | VX_EFLAG_POINT | VX_EFLAG_LINE),
           "layer shape types");
    expect(VX_layerinfo_set_grid_sizes(layer, 50.0, 0, 0), "layer grid");
    expect(VX_layerinfo_set_description(layer, "fuzz parcels"), "layer description");
    expect(VX_layer_create(c, layer, 20, 5), "layer create");
    VX_layerinfo_free(layer);

    VX_STREAM s = nullptr;
    VX_SHAPE shape = nullptr;
    const char* columns[] = {"parcel_id", "owner", "area", "recorded", "shape"};
    expect(VX_stream_create(c, &s), "stream create");
    expect(VX_shape_create(ref, &shape), "shape create");
    expect(VX_stream_insert_table(s, kTable, 5, columns), "insert table");
    expect(VX_stream_set_write_mode(s, 1), "buffered writes");
    for (int32_t i = 0; i < 20; ++i) {
        const VX_ENVELOPE box = square(i);
        const double area = 100.0 + i;
        char owner[32];
        std::snprintf(owner, sizeof owner, "owner %d", static_cast<int>(i % 3));
        std::tm when{};
        when.tm_year = 120;
        when.tm_mon = i % 12;
        when.tm_mday = 1 + i;
        if (i % 4 == 3) {
            VX_POINT p{box.minx + 1.0, box.miny + 1.0};
            expect(VX_shape_generate_point(1, &p, nullptr, nullptr, shape), "point");
        } else {
            expect(VX_shape_generate_rectangle(&box, shape), "rectangle");
        }
        expect(VX_stream_set_integer(s, 1, &i), "set integer");
        expect(VX_stream_set_string(s, 2, owner), "set string");
        expect(VX_stream_set_double(s, 3, &area), "set double");
        expect(VX_stream_set_date(s, 4, &when), "set date");
        expect(VX_stream_set_shape(s, 5, shape), "set shape");
        expect(VX_stream_execute(s), "insert");
    }
    expect(VX_stream_flush_buffered_writes(s), "flush");
    expect(VX_connection_commit_transaction(c), "commit");
    VX_shape_free(shape);
    VX_stream_free(s);
}

// A spatial query with a shape filter and an id filter, masks per row, every row fetched.
void query_parcels(VX_CONNECTION c, VX_COORDREF ref)
{
    VX_SQL_CONSTRUCT* sqlc = nullptr;
    expect(VX_sql_construct_alloc(1, &sqlc), "construct");
    std::strcpy(sqlc->tables[0], kTable);
    char where[] = "parcel_id < 15";
    sqlc->where = where;
    VX_STREAM s = nullptr;
    VX_SHAPE box = nullptr, got = nullptr;
    expect(VX_stream_create(c, &s), "stream create");
    expect(VX_shape_create(ref, &box), "shape create");
    expect(VX_shape_create(ref, &got), "shape create");
    const VX_ENVELOPE area = {5.0, 5.0, 60.0, 40.0};
    expect(VX_shape_generate_rectangle(&area, box), "rectangle");
    const char* columns[] = {"parcel_id", "owner", "area", "shape"};
    expect(VX_stream_query(s, 4, columns, sqlc), "query");
    VX_FILTER filters[2];
    std::memset(filters, 0, sizeof filters);
    for (VX_FILTER& f : filters) {
        std::strcpy(f.table, kTable);
        std::strcpy(f.column, "shape");
        f.truth = 1;
    }
    filters[0].filter_type = VX_SHAPE_FILTER;
    filters[0].filter.shape = box;
    filters[0].method = SM_AI;
    filters[1].filter_type = VX_ID_FILTER;
    filters[1].filter.id = 3;
    std::strcpy(filters[1].id_table, kTable);
    filters[1].method = SM_ENVP;
    filters[1].truth = 0;
    expect(VX_stream_set_spatial_constraints(s, 2, 1, 2, filters), "filters");
    expect(VX_stream_execute(s), "execute");
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        int32_t masks[2];
        char owner[33];
        VX_stream_get_integer(s, 1, &id);
        VX_stream_get_string(s, 2, owner);
        VX_stream_get_shape(s, 4, got);
        VX_stream_get_spatial_masks(s, masks);
    }
    if (rc != VX_STREAM_FINISHED)
        expect(rc, "fetch");
    VX_shape_free(got);
    VX_shape_free(box);
    VX_stream_free(s);
    sqlc->where = nullptr;
    VX_sql_construct_free(sqlc);
}

// Updates by where clause and by id, deletes by id, by id list and by where clause.
void change_parcels(VX_CONNECTION c, VX_COORDREF ref)
{
    VX_STREAM s = nullptr;
    VX_SHAPE shape = nullptr;
    expect(VX_stream_create(c, &s), "stream create");
    expect(VX_shape_create(ref, &shape), "shape create");
    const char* owner_column[] = {"owner"};
    expect(VX_stream_update_table(s, kTable, 1, owner_column, "parcel_id = 2"), "update table");
    expect(VX_stream_set_string(s, 1, "owner 9"), "set string");
    expect(VX_stream_execute(s), "update");
    expect(VX_stream_close(s, 0), "close");
    const char* both[] = {"area", "shape"};
    int32_t id = 5;
    expect(VX_stream_update_row(s, kTable, &id, 2, both), "update row");
    const double area = 7.5;
    const VX_ENVELOPE box = square(40, 3.0);
    expect(VX_shape_generate_rectangle(&box, shape), "rectangle");
    expect(VX_stream_set_double(s, 1, &area), "set double");
    expect(VX_stream_set_shape(s, 2, shape), "set shape");
    expect(VX_stream_execute(s), "update by id");
    expect(VX_stream_close(s, 0), "close");
    expect(VX_stream_delete_row(s, kTable, 6), "delete row");
    expect(VX_stream_close(s, 0), "close");
    const int32_t ids[] = {7, 8};
    expect(VX_stream_delete_by_id_list(s, kTable, ids, 2), "delete by ids");
    expect(VX_stream_close(s, 0), "close");
    expect(VX_stream_delete_from_table(s, kTable, "parcel_id > 17"), "delete where");
    expect(VX_connection_commit_transaction(c), "commit");
    VX_shape_free(shape);
    VX_stream_free(s);
}

// What the connection tells about its tables and layers.
void describe_parcels(VX_CONNECTION c)
{
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    expect(VX_table_describe(c, kTable, &n, &defs), "describe");
    VX_table_free_descriptions(defs);
    VX_LAYERINFO layer = nullptr;
    expect(VX_layerinfo_create(nullptr, &layer), "layerinfo");
    expect(VX_layer_get_info(c, kTable, "shape", layer), "layer info");
    VX_layerinfo_free(layer);
    VX_LAYERINFO* list = nullptr;
    int32_t count = 0;
    expect(VX_layer_get_info_list(c, &list, &count), "layer list");
    VX_layer_free_info_list(count, list);
    VX_ENVELOPE e{};
    double minz = 0, maxz = 0;
    expect(VX_layer_calculate_extent(c, kTable, "shape", 0, &e, &minz, &maxz, nullptr), "extent");
    VX_LAYER_STATS stats{};
    expect(VX_layer_get_statistics(c, kTable, "shape", &stats), "layer statistics");
    const VX_ENVELOPE area = {0.0, 0.0, 30.0, 30.0};
    expect(VX_layer_lock_area(c, kTable, "shape", VX_READ_LOCK, &area), "lock area");
    int32_t locks = 0;
    VX_LAYER_LOCKS* lock_list = nullptr;
    expect(VX_layer_get_locks(c, kTable, "shape", &locks, &lock_list), "layer locks");
    VX_layer_free_locks(lock_list);
    expect(VX_connection_free_all_locks(c), "free locks");
    int32_t tables = 0;
    char** names = nullptr;
    expect(VX_table_list(c, VX_SELECT_PRIVILEGE, &tables, &names), "table list");
    VX_table_free_list(tables, names);
}

// A plain table whose registration is altered to keep row ids and row locks.
// The notes table made, its registration read with system row ids in objectid to be set;
// the caller frees it.
VX_REGINFO notes_with_row_ids(VX_CONNECTION c)
{
    VX_COLUMN_DEF cols[1];
    std::memset(cols, 0, sizeof cols);
    std::strcpy(cols[0].column_name, "text");
    cols[0].zyl_type = VX_STRING_TYPE;
    cols[0].size = 64;
    cols[0].nulls_allowed = 1;
    expect(VX_table_create(c, kPlain, 1, cols, nullptr), "table create");
    VX_REGINFO reg = nullptr;
    expect(VX_reginfo_create(&reg), "reginfo");
    expect(VX_registration_get_info(c, kPlain, reg), "registration");
    expect(VX_reginfo_set_rowid_column(reg, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
           "reginfo row id");
    return reg;
}

// The notes table registered multiversioned, its view made and dropped (commands 181, 182)
// and the table plain again.
void version_notes(VX_CONNECTION c)
{
    VX_REGINFO reg = notes_with_row_ids(c);
    expect(VX_reginfo_set_multiversion(reg, 1), "reginfo multiversion");
    expect(VX_registration_alter(c, reg), "registration alter");
    expect(VX_table_create_mv_view(c, kPlain, "fz_notes_v"), "multiversion view");
    expect(VX_table_delete_mv_view(c, kPlain), "multiversion view drop");
    expect(VX_registration_get_info(c, kPlain, reg), "registration");
    expect(VX_reginfo_set_multiversion(reg, 0), "reginfo plain");
    expect(VX_registration_alter(c, reg), "registration plain");
    VX_reginfo_free(reg);
}

void register_notes(VX_CONNECTION c)
{
    VX_REGINFO reg = notes_with_row_ids(c);
    expect(VX_reginfo_set_rowlocks(reg, 1), "reginfo row locks");
    expect(VX_registration_alter(c, reg), "registration alter");
    VX_reginfo_free(reg);
    VX_STREAM s = nullptr;
    expect(VX_stream_create(c, &s), "stream create");
    const char* columns[] = {"text"};
    expect(VX_stream_insert_table(s, kPlain, 1, columns), "insert table");
    for (int i = 0; i < 4; ++i) {
        expect(VX_stream_set_string(s, 1, i % 2 == 0 ? "first" : "second"), "set string");
        expect(VX_stream_execute(s), "insert");
    }
    expect(VX_connection_commit_transaction(c), "commit");
    VX_stream_free(s);
    const int32_t rows[] = {1, 2};
    int32_t failed = 0;
    expect(VX_table_add_rowlocks(c, kPlain, 2, rows, -1, &failed), "row locks");
    int32_t n = 0;
    int32_t* ids = nullptr;
    char** users = nullptr;
    expect(VX_table_get_rowlocks(c, kPlain, &n, &ids, &users), "row lock list");
    VX_table_free_rowlocks_list(n, ids, users);
    expect(VX_table_remove_rowlocks(c, kPlain, 1, rows, -1, &failed), "row unlock");
    VX_REGINFO* regs = nullptr;
    int32_t count = 0;
    expect(VX_registration_get_info_list(c, &regs, &count), "registration list");
    VX_registration_free_info_list(count, regs);
}

// Free SQL, a transaction rolled back, the connection's facts.
void talk(VX_CONNECTION c)
{
    VX_STREAM s = nullptr;
    expect(VX_stream_create(c, &s), "stream create");
    expect(VX_stream_prepare_sql(s, "SELECT objectid, text FROM fz_notes ORDER BY objectid"),
           "prepare sql");
    expect(VX_stream_execute(s), "execute");
    while (VX_stream_fetch(s) == 0) {
    }
    expect(VX_stream_close(s, 0), "close");
    const char* text[] = {"text"};
    expect(VX_stream_fetch_row(s, kPlain, 2, 1, text), "fetch row");
    expect(VX_stream_close(s, 0), "close");
    expect(VX_connection_start_transaction(c), "start transaction");
    const char* columns[] = {"text"};
    expect(VX_stream_insert_table(s, kPlain, 1, columns), "insert table");
    expect(VX_stream_set_string(s, 1, "rolled back"), "set string");
    expect(VX_stream_execute(s), "insert");
    expect(VX_connection_rollback_transaction(c), "rollback");
    VX_stream_free(s);
    VX_connection_get_server_time(c);
    int32_t id = 0, properties = 0;
    expect(VX_connection_get_dbms_info(c, &id, &properties), "dbms info");
    int32_t words = 0;
    char** keywords = nullptr;
    expect(VX_connection_get_keyword_info(c, &words, &keywords), "keywords");
    VX_connection_free_keyword_info(words, keywords);
    char name[VX_NAME_LENGTH];
    expect(VX_connection_get_sql_info(c, 0, name), "sql info");
    VX_STREAM_SPEC spec{};
    expect(VX_connection_get_stream_spec(c, &spec), "stream spec");
    expect(VX_connection_set_transaction_autocommit(c, 10), "autocommit");
}

// The ground of the per-code seeds: the parcels and the notes, and a stream left open on a
// layer query of the parcels that has run (its id is the commands' stream id).
int32_t open_ground(VX_CONNECTION c, VX_COORDREF ref)
{
    make_parcels(c, ref);
    register_notes(c);
    VX_STREAM s = nullptr;
    VX_SQL_CONSTRUCT* sqlc = nullptr;
    expect(VX_stream_create(c, &s), "stream create");
    expect(VX_sql_construct_alloc(1, &sqlc), "construct");
    std::strcpy(sqlc->tables[0], kTable);
    const char* columns[] = {"parcel_id", "owner", "shape"};
    expect(VX_stream_query(s, 3, columns, sqlc), "query");
    expect(VX_stream_execute(s), "execute");
    expect(VX_stream_fetch(s), "fetch");
    VX_sql_construct_free(sqlc);
    return s->id; /* the connection's free releases it */
}

using Session = std::function<void(VX_CONNECTION, VX_COORDREF)>;

struct Named {
    const char* name;
    Session run;
};

const std::vector<Named>& sessions()
{
    static const std::vector<Named> all = {
        {"layer-rows-queried", [](VX_CONNECTION c, VX_COORDREF r) {
             make_parcels(c, r);
             query_parcels(c, r);
         }},
        {"layer-rows-changed", [](VX_CONNECTION c, VX_COORDREF r) {
             make_parcels(c, r);
             change_parcels(c, r);
             query_parcels(c, r);
         }},
        {"layer-described", [](VX_CONNECTION c, VX_COORDREF r) {
             make_parcels(c, r);
             describe_parcels(c);
         }},
        {"registration-row-locks", [](VX_CONNECTION c, VX_COORDREF) {
             register_notes(c);
             talk(c);
         }},
        {"registration-mv-view", [](VX_CONNECTION c, VX_COORDREF) { version_notes(c); }},
    };
    return all;
}

std::vector<uint8_t> record(const Session& run, int32_t kind)
{
    RecordedSession session(kind);
    VX_COORDREF ref = session_coordref();
    run(session.connection(), ref);
    VX_coordref_free(ref);
    std::vector<uint8_t> sent = session.finish();
    zylfuzz::session_cluster().reset();
    return sent;
}

void write_seed(const std::filesystem::path& path, uint8_t selector,
                const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> seed{selector};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    zylfuzz::write_file(path.string(), seed.data(), seed.size());
}

// The native bytes of a command with arguments: the stream id, then zeros (empty counts and
// texts) as far as a command's reads go.
std::vector<uint8_t> command_bytes(int32_t code, int32_t stream)
{
    return zylfuzz::sent_through_socket([code, stream](int fd) {
        CHANLSYS* ch = CH_create(CH_SOCKET, 0, &fd);
        CH_write_command(ch, code);
        CH_write_long(ch, stream);
        for (int i = 0; i < 15; ++i)
            CH_write_long(ch, 0);
        CH_destroy(ch);
    });
}

// The ground session without its closing command, and its stream's id.
std::vector<uint8_t> ground(int32_t* stream)
{
    RecordedSession session(CH_SOCKET);
    VX_COORDREF ref = session_coordref();
    *stream = open_ground(session.connection(), ref);
    VX_coordref_free(ref);
    std::vector<uint8_t> sent = session.finish();
    zylfuzz::session_cluster().reset();
    const std::vector<uint8_t> shutdown = command_bytes(kShutdownCommand, 0);
    zylfuzz::check(sent.size() >= 4 && std::equal(shutdown.begin(), shutdown.begin() + 4,
                                                  sent.end() - 4),
                   "the session ends with its shutdown command");
    sent.resize(sent.size() - 4);
    return sent;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zyl_fuzz_record_sessions <corpus/svr_session>\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    for (const Named& s : sessions()) {
        write_seed(dir / (std::string(s.name) + "-native"), 0, record(s.run, CH_SOCKET));
        write_seed(dir / (std::string(s.name) + "-xdr"), 1, record(s.run, CH_XDR));
    }
    int32_t stream = 0;
    const std::vector<uint8_t> base = ground(&stream);
    int codes = 0;
    for (int32_t code = 0; code < CH_COMMAND_COUNT; ++code) {
        if (SV_entry_point(code) == nullptr || code == kShutdownCommand)
            continue;
        std::vector<uint8_t> bytes = base;
        const std::vector<uint8_t> command = command_bytes(code, stream);
        bytes.insert(bytes.end(), command.begin(), command.end());
        char name[32];
        std::snprintf(name, sizeof name, "command-%03d", static_cast<int>(code));
        write_seed(dir / name, 0, bytes);
        ++codes;
    }
    std::printf("%zu sessions, %d command codes\n", sessions().size(), codes);
    return 0;
}
