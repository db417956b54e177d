/*
 * tests/client/clstream_test.cpp
 *    Client streams against a scripted peer (tests/client/clstream_peer.h), natively and in XDR.
 *
 *    StreamPool.*      pool size 3: the fourth free releases (45), a pooled stream comes back
 *                      without a command, reset; the keep-settings bit; a new stream
 *                      specification releases pooled streams and marks the others; freed
 *                      handles -107; the ten values of the stream specification without a code
 *    StreamQuery.*     a layer query fetched row by row: getters, bound columns, blobs in the
 *                      buffer and by command 51, shapes decoded, NULLs, -4 at the end; an
 *                      out-of-band row; argument and state checks; spatial constraints
 *    StreamWrite.*     an immediate insert as the peer reads it; buffered inserts sent a buffer
 *                      at a time; a failing row reported as the next send's pending code; the
 *                      commit flushes and the rollback drops buffered rows; system row ids
 *                      from ranges (a 16-bit column above 32767 gives -66); setter checks
 *    StreamBlob.*      a program buffer too small for the value gives -80 and stays untouched
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/clinsert.h"
#include "client/clstream.h"
#include "common/stream_spec_fields.h"
#include "tests/client/client_fixture.h"
#include "tests/client/clstream_peer.h"
#include "tests/common/strm_buf_fixture.h"
#include "comm/xdr_io.h"
#include "vx.h"
#include "vx_signals.h"

namespace {

using clpeer::column;
using clpeer::Peer;
using clpeer::read_long;
using clpeer::reply;

constexpr int32_t kAreaFlags = 0x10 | 0x40000; // areas, multipart

std::string kind_name(const testing::TestParamInfo<int32_t>& info)
{
    return info.param == CH_XDR ? "Xdr" : "Native";
}

/* ---------------------------------------------------------------------------------------------
 * The pool
 * ------------------------------------------------------------------------------------------- */

TEST(StreamPool, FourthFreeReleasesAndAPooledStreamComesBackReset)
{
    Peer peer(CH_SOCKET, 3);
    peer.start();
    VX_STREAM s[4] = {};
    for (auto& one : s)
        ASSERT_EQ(VX_stream_create(peer.connection, &one), 0);
    EXPECT_EQ(peer.count(44), 4);
    EXPECT_EQ(VX_stream_free(s[3]), 0); // four in use: more than the pool holds
    EXPECT_EQ(peer.count(45), 1);
    EXPECT_EQ(VX_stream_in_progress(s[3], nullptr), VX_STREAM_NOT_FOUND); // released: no read
    EXPECT_EQ(VX_stream_free(s[2]), 0);                                    // three: kept
    EXPECT_EQ(peer.count(45), 1);
    EXPECT_EQ(peer.count(46), 1);
    int32_t busy = -1;
    EXPECT_EQ(VX_stream_in_progress(s[2], &busy), VX_STREAM_NOT_FOUND); // pooled handle
    VX_STREAM again = nullptr;
    ASSERT_EQ(VX_stream_create(peer.connection, &again), 0);
    EXPECT_EQ(again, s[2]);
    EXPECT_EQ(peer.count(44), 4); // no command for a pooled stream
    EXPECT_EQ(again->status, STREAM_INACTIVE);
    EXPECT_EQ(again->operation, STREAM_NONE);
    EXPECT_EQ(VX_stream_in_progress(again, &busy), 0);
    EXPECT_EQ(busy, 0);
    peer.free_connection(); // the three left are released on both sides
    EXPECT_EQ(peer.count(45), 4);
}

TEST(StreamPool, KeepSettingsBitReturnsClosedStreams)
{
    Peer peer(CH_SOCKET, 2 | VX_STREAM_POOL_KEEP_SETTINGS);
    peer.on(58, [](CHANLSYS* ch) {
        read_long(ch);
        read_long(ch);
        read_long(ch);
        reply(ch, 0);
    });
    peer.start();
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(peer.connection, &s), 0);
    ASSERT_EQ(VX_stream_set_logfile(s, 7, 1), 0);
    s->status = STREAM_INITIALIZE; // as a query set-up leaves it
    s->operation = STREAM_LAYER_QUERY;
    ASSERT_EQ(VX_stream_free(s), 0);
    VX_STREAM again = nullptr;
    ASSERT_EQ(VX_stream_create(peer.connection, &again), 0);
    EXPECT_EQ(again, s);
    EXPECT_EQ(again->status, STREAM_CLOSED);
    EXPECT_EQ(again->operation, STREAM_LAYER_QUERY);
    EXPECT_EQ(again->logfile_only, 1);
    EXPECT_EQ(VX_stream_close(again, 0), 0);
    EXPECT_EQ(again->status, STREAM_CLOSED);
    EXPECT_EQ(VX_stream_close(again, 1), 0);
    EXPECT_EQ(again->status, STREAM_INACTIVE);
    EXPECT_EQ(VX_stream_close(again, 0), 0); // an inactive stream stays inactive
    EXPECT_EQ(again->status, STREAM_INACTIVE);
}

TEST(StreamPool, NewSpecReleasesPooledAndMarksStreamsInUse)
{
    Peer peer(CH_SOCKET, 3);
    VX_STREAM_SPEC seen{};
    peer.on(47, [&seen](CHANLSYS* ch) {
        for (int32_t VX_STREAM_SPEC::*field : kStreamSpecFields)
            seen.*field = read_long(ch);
        reply(ch, -159);
    });
    peer.on(48, [](CHANLSYS* ch) {
        for (int32_t i = 1; i <= 10; ++i)
            EXPECT_EQ(CH_write_long(ch, i * 100), 0);
        EXPECT_EQ(CH_flush(ch), 0);
    });
    peer.start();
    VX_STREAM a = nullptr, b = nullptr;
    ASSERT_EQ(VX_stream_create(peer.connection, &a), 0);
    ASSERT_EQ(VX_stream_create(peer.connection, &b), 0);
    ASSERT_EQ(VX_stream_free(a), 0); // pooled
    VX_STREAM_SPEC spec{1000, 64000, 10, 100, 0, 0, 0, 0, 5, 8192};
    EXPECT_EQ(VX_connection_set_stream_spec(peer.connection, &spec), -159);
    EXPECT_EQ(seen.pool_size, 5);
    EXPECT_EQ(seen.raster_buffer_size, 8192);
    EXPECT_EQ(peer.connection->stream_pool_size, 5); // kept although refused
    EXPECT_EQ(peer.count(45), 1);                    // the pooled one went at once
    ASSERT_EQ(VX_stream_free(b), 0);                 // marked: released, not pooled
    EXPECT_EQ(peer.count(45), 2);
    VX_STREAM_SPEC got{};
    ASSERT_EQ(VX_connection_get_stream_spec(peer.connection, &got), 0);
    EXPECT_EQ(got.min_size, 100);
    EXPECT_EQ(got.raster_buffer_size, 1000);
    EXPECT_EQ(VX_connection_set_stream_spec(peer.connection, nullptr), VX_INVALID_POINTER);
}

TEST(StreamPool, NullsAndRefusedCreate)
{
    Peer peer(CH_SOCKET, 3);
    peer.on(44, [](CHANLSYS* ch) { reply(ch, -108); });
    peer.start();
    VX_STREAM s = reinterpret_cast<VX_STREAM>(&peer);
    EXPECT_EQ(VX_stream_create(peer.connection, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VX_stream_create(peer.connection, &s), -108);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(VX_stream_free(nullptr), VX_INVALID_POINTER);
}

/* ---------------------------------------------------------------------------------------------
 * Queries and fetching
 * ------------------------------------------------------------------------------------------- */

class StreamQuery : public testing::TestWithParam<int32_t> {
  protected:
    cltest::OpenConnection open; // the shape objects need an open connection
    std::vector<VX_COLUMN_DEF> columns{column("ID", VX_INTEGER_TYPE), column("NAME", VX_STRING_TYPE, 20),
                                       column("SHAPE", VX_SHAPE_TYPE), column("DOC", VX_BLOB_TYPE)};
    cltest::Ref ref;
    std::vector<cltest::Shape*> shapes;

    ~StreamQuery() override
    {
        for (auto* s : shapes)
            delete s;
    }

    // A polygon of a box around (x, y) compressed as the server sends it.
    VX_SHAPE area(double x, double y)
    {
        auto* s = new cltest::Shape(ref.p);
        shapes.push_back(s);
        EXPECT_EQ(cltest::polygon(s->p, cltest::box(x, y, x + 2, y + 3)), 0);
        EXPECT_EQ(VXS_comp_feature_alloc(s->p, s->p->numofpts, 0, 0), 0);
        EXPECT_EQ(VXS_feature_compress(s->p, 0), 0);
        s->p->fid = static_cast<int32_t>(x);
        return s->p;
    }

    // Serves 53, 55, 54 and then one buffer per entry of `buffers` at each 52.
    void serve_query(Peer& peer, std::vector<std::function<void(CHANLSYS*)>> buffers)
    {
        peer.on(53, [this](CHANLSYS* ch) {
            read_long(ch);
            EXPECT_EQ(clpeer::read_names(ch).size(), 4u);
            VX_SQL_CONSTRUCT construct{};
            EXPECT_EQ(CH_read_construct(ch, &construct), 0);
            EXPECT_STREQ(construct.tables[0], "PARCELS");
            free(construct.tables);
            free(construct.where);
            reply(ch, 0);
            clpeer::write_columns(ch, columns, kAreaFlags, ref.p);
        });
        const int32_t kind = peer.kind();
        peer.on(55, [kind](CHANLSYS* ch) {
            read_long(ch);
            EXPECT_EQ(clpeer::read_short(ch), 1);
            EXPECT_EQ(read_long(ch), 1);
            int16_t n = 0;
            VX_FILTER* filters = nullptr;
            EXPECT_EQ(CH_read_filter_array(ch, &n, &filters), 0);
            EXPECT_EQ(n, 1);
            EXPECT_EQ(filters[0].method, SM_AI);
            if (kind == CH_XDR) {
                XDR_free_filter_array(n, filters);
            } else {
                for (int16_t i = 0; i < n; ++i) {
                    if (filters[i].filter_type == VX_SHAPE_FILTER)
                        QmShapeFree(filters[i].filter.shape);
                }
                free(filters);
            }
            reply(ch, 0);
        });
        peer.on(54, [](CHANLSYS* ch) {
            read_long(ch);
            reply(ch, 0);
        });
        auto next = std::make_shared<size_t>(0);
        peer.on(52, [buffers, next](CHANLSYS* ch) {
            read_long(ch);
            ASSERT_LT(*next, buffers.size());
            buffers[(*next)++](ch);
        });
    }

    VX_STREAM run_query(Peer& peer, VX_SHAPE filter_shape)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(peer.connection, &s), 0);
        const char* names[] = {"ID", "NAME", "SHAPE", "DOC"};
        VX_SQL_CONSTRUCT* construct = nullptr;
        EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        std::strcpy(construct->tables[0], "PARCELS");
        EXPECT_EQ(VX_stream_query(s, 4, names, construct), 0);
        VX_sql_construct_free(construct);
        VX_FILTER filter{};
        std::strcpy(filter.table, "PARCELS");
        std::strcpy(filter.column, "SHAPE");
        filter.filter_type = VX_SHAPE_FILTER;
        filter.filter.shape = filter_shape;
        filter.method = SM_AI;
        filter.truth = 1;
        EXPECT_EQ(VX_stream_set_spatial_constraints(s, 1, 1, 1, &filter), 0);
        EXPECT_EQ(filter_shape->coordref->description, nullptr); // the transmission text went
        EXPECT_EQ(VX_stream_execute(s), 0);
        return s;
    }
};

// Rows the peer puts into a buffer: id, name (or NULL), shape, blob (or NULL).
struct PeerRow {
    int32_t id;
    const char* name;
    VX_SHAPE shape;
    std::string doc;
};

void send_rows(CHANLSYS* ch, int32_t encoding, const std::vector<VX_COLUMN_DEF>& columns,
               const std::vector<PeerRow>& rows, bool last, int32_t capacity = 8192)
{
    sbtest::Buffer buffer = sbtest::make_buffer(SB_WRITE, capacity, encoding);
    sbtest::Row row(columns, 1);
    for (const PeerRow& r : rows) {
        row.storage<int32_t>(0) = r.id;
        row.row.values[0] = row.row.value_storage[0];
        row.row.indicators[1] = r.name ? 2 : 1;
        row.row.values[1] = const_cast<char*>(r.name);
        row.row.indicators[2] = 2;
        row.row.values[2] = r.shape;
        row.row.indicators[3] = r.doc.empty() ? 1 : 2;
        row.row.masks[0] = r.id * 10;
        int32_t rc = SB_put_row(row.get(), 0, buffer.get());
        if (rc == VXS_BLOBS_FOLLOW) {
            rc = SB_put_blob(static_cast<int32_t>(r.doc.size()), r.doc.data(), 3, SB_LAST_PIECE,
                             buffer.get());
        }
        ASSERT_TRUE(rc == 0 || rc == VXS_BUFFER_FULL) << rc;
    }
    if (last) {
        ASSERT_EQ(SB_set_last_buffer(buffer.get()), 0);
    }
    ASSERT_EQ(SB_send_buffer(ch, buffer.get()), 0);
}

TEST_P(StreamQuery, RowsFetchedWithGettersAndBoundColumns)
{
    Peer peer(GetParam());
    VX_SHAPE s1 = area(10, 10), s2 = area(20, 20), s3 = area(30, 30);
    const int32_t enc = peer.encoding();
    serve_query(peer, {[&](CHANLSYS* ch) {
                           send_rows(ch, enc, columns, {{1, "one", s1, "abc"}, {2, nullptr, s2, ""}},
                                     false);
                       },
                       [&](CHANLSYS* ch) { send_rows(ch, enc, columns, {{3, "three", s3, "xyz"}}, true); }});
    peer.start();
    cltest::Shape filter(ref.p);
    ASSERT_EQ(cltest::polygon(filter.p, cltest::box(0, 0, 100, 100)), 0);
    VX_STREAM s = run_query(peer, filter.p);

    int16_t n = 0;
    ASSERT_EQ(VX_stream_num_result_columns(s, &n), 0);
    EXPECT_EQ(n, 4);
    VX_COLUMN_DEF def{};
    ASSERT_EQ(VX_stream_describe_column(s, 2, &def), 0);
    EXPECT_STREQ(def.column_name, "NAME");
    EXPECT_EQ(VX_stream_describe_column(s, 5, &def), VX_INVALID_PARAM_VALUE);

    int32_t bound_id = 0;
    int16_t id_ind = 0;
    ASSERT_EQ(VX_stream_bind_output_column(s, 1, &bound_id, &id_ind), 0);
    cltest::Shape got(ref.p);

    ASSERT_EQ(VX_stream_fetch(s), 0);
    EXPECT_EQ(bound_id, 1);
    EXPECT_EQ(id_ind, 2);
    int32_t id = 0;
    EXPECT_EQ(VX_stream_get_integer(s, 1, &id), VX_BIND_TYPE_MISMATCH);
    EXPECT_EQ(VX_stream_get_integer(s, 2, &id), VX_WRONG_COLUMN_TYPE);
    char name[21] = "";
    ASSERT_EQ(VX_stream_get_string(s, 2, name), 0);
    EXPECT_STREQ(name, "one");
    ASSERT_EQ(VX_stream_get_shape(s, 3, got.p), 0);
    EXPECT_EQ(VX_shape_is_equal(got.p, s1), 1);
    EXPECT_DOUBLE_EQ(cltest::area(got.p), 6.0);
    VX_BLOB_INFO blob{0, nullptr};
    ASSERT_EQ(VX_stream_get_blob(s, 4, &blob), 0);
    EXPECT_EQ(std::string(blob.blob_buffer, static_cast<size_t>(blob.blob_length)), "abc");
    free(blob.blob_buffer);
    EXPECT_EQ(VX_stream_get_blob(s, 4, &blob), VX_OUT_OF_SEQUENCE); // once per row
    int32_t masks[1] = {};
    ASSERT_EQ(VX_stream_get_spatial_masks(s, masks), 0);
    EXPECT_EQ(masks[0], 10);

    ASSERT_EQ(VX_stream_fetch(s), 0);
    EXPECT_EQ(bound_id, 2);
    EXPECT_EQ(VX_stream_get_string(s, 2, name), VX_NULL_VALUE);
    blob = {0, nullptr};
    EXPECT_EQ(VX_stream_get_blob(s, 4, &blob), VX_NULL_VALUE);
    ASSERT_EQ(VX_stream_get_shape(s, 3, got.p), 0);
    EXPECT_EQ(VX_shape_is_equal(got.p, s2), 1);

    ASSERT_EQ(VX_stream_fetch(s), 0); // the second buffer, fetched by another 52
    EXPECT_EQ(bound_id, 3);
    ASSERT_EQ(VX_stream_get_string(s, 2, name), 0);
    EXPECT_STREQ(name, "three");
    EXPECT_EQ(peer.count(52), 2);

    EXPECT_EQ(VX_stream_fetch(s), VX_STREAM_FINISHED);
    EXPECT_EQ(s->status, STREAM_FINISHED);
    EXPECT_EQ(peer.count(52), 2); // the last buffer ended the rows
    EXPECT_EQ(VX_stream_get_string(s, 2, name), VX_OUT_OF_SEQUENCE);
    EXPECT_EQ(VX_stream_fetch(s), VX_OUT_OF_SEQUENCE);
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(StreamQuery, BlobBeyondTheBufferComesByCommand51)
{
    // Before the peer: its thread may still be sending the blob's last bytes when the test ends.
    const std::string big(20000, 'q');
    Peer peer(GetParam());
    VX_SHAPE s1 = area(10, 10);
    const int32_t enc = peer.encoding();
    serve_query(peer, {[&](CHANLSYS* ch) { send_rows(ch, enc, columns, {{1, "one", s1, big}}, true); }});
    peer.on(51, [&big](CHANLSYS* ch) {
        read_long(ch);
        EXPECT_EQ(clpeer::read_short(ch), 3);
        VX_BLOB_INFO b{static_cast<int32_t>(big.size()), const_cast<char*>(big.data())};
        EXPECT_EQ(VXS_write_direct_blob(ch, &b), 0);
    });
    peer.start();
    cltest::Shape filter(ref.p);
    ASSERT_EQ(cltest::polygon(filter.p, cltest::box(0, 0, 100, 100)), 0);
    VX_STREAM s = run_query(peer, filter.p);
    ASSERT_EQ(VX_stream_fetch(s), 0);
    std::vector<char> small(100, '#');
    VX_BLOB_INFO blob{100, small.data()};
    EXPECT_EQ(VX_stream_get_blob(s, 4, &blob), VX_MAX_BLOB_SIZE_EXCEEDED);
    EXPECT_EQ(small, std::vector<char>(100, '#')); // nothing written
    std::vector<char> room(30000, '#');
    blob = {30000, room.data()};
    ASSERT_EQ(VX_stream_get_blob(s, 4, &blob), 0);
    EXPECT_EQ(blob.blob_length, 20000);
    EXPECT_EQ(std::string(room.data(), 20000), big);
    EXPECT_EQ(room[20000], '#');
    EXPECT_EQ(peer.count(51), 2);
    EXPECT_EQ(VX_stream_fetch(s), VX_STREAM_FINISHED);
}

TEST_P(StreamQuery, RowLargerThanTheBufferArrivesOutOfBand)
{
    Peer peer(GetParam(), 3, 512);
    auto* big = new cltest::Shape(ref.p);
    shapes.push_back(big);
    cltest::Pts pts;
    for (int i = 0; i < 300; ++i)
        pts.push_back({static_cast<double>(i), (i % 2) * 1.0});
    ASSERT_EQ(cltest::line(big->p, pts), 0);
    ASSERT_EQ(VXS_comp_feature_alloc(big->p, big->p->numofpts, 0, 0), 0);
    ASSERT_EQ(VXS_feature_compress(big->p, 0), 0);
    VX_SHAPE small = area(1, 1);
    columns = {column("ID", VX_INTEGER_TYPE), column("NAME", VX_STRING_TYPE, 20),
               column("SHAPE", VX_SHAPE_TYPE), column("DOC", VX_BLOB_TYPE)};
    const int32_t enc = peer.encoding();
    serve_query(peer, {[&](CHANLSYS* ch) {
                           sbtest::Buffer b = sbtest::make_buffer(SB_WRITE, 512, enc);
                           sbtest::Row row(columns, 1);
                           row.storage<int32_t>(0) = 7;
                           row.row.values[0] = row.row.value_storage[0];
                           row.row.values[1] = const_cast<char*>("wide");
                           row.row.values[2] = big->p;
                           row.row.indicators[3] = 1;
                           ASSERT_EQ(SB_put_row(row.get(), 0, b.get()), VXS_ROW_OUT_OF_BAND);
                           ASSERT_EQ(SB_send_buffer(ch, b.get()), 0);
                           ASSERT_EQ(VXS_write_out_of_band_row(ch, row.get()), 0);
                       },
                       [&](CHANLSYS* ch) { send_rows(ch, enc, columns, {{8, "next", small, ""}}, true, 512); }});
    peer.start();
    cltest::Shape filter(ref.p);
    ASSERT_EQ(cltest::polygon(filter.p, cltest::box(0, 0, 1000, 1000)), 0);
    VX_STREAM s = run_query(peer, filter.p);
    ASSERT_EQ(VX_stream_fetch(s), 0);
    int32_t id = 0;
    ASSERT_EQ(VX_stream_get_integer(s, 1, &id), 0);
    EXPECT_EQ(id, 7);
    cltest::Shape got(ref.p);
    ASSERT_EQ(VX_stream_get_shape(s, 3, got.p), 0);
    EXPECT_EQ(VX_shape_is_equal(got.p, big->p), 1);
    ASSERT_EQ(VX_stream_fetch(s), 0);
    ASSERT_EQ(VX_stream_get_integer(s, 1, &id), 0);
    EXPECT_EQ(id, 8);
    EXPECT_EQ(VX_stream_fetch(s), VX_STREAM_FINISHED);
}

TEST_P(StreamQuery, ArgumentAndStateChecksSendNothing)
{
    Peer peer(GetParam());
    peer.start();
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(peer.connection, &s), 0);
    const char* names[] = {"ID", ""};
    VX_SQL_CONSTRUCT* c = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &c), 0);
    std::strcpy(c->tables[0], "T");
    EXPECT_EQ(VX_stream_query(s, 0, names, c), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_stream_query(s, 257, names, c), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_stream_query(s, 2, names, c), VX_INVALID_PARAM_VALUE); // an empty name
    EXPECT_EQ(VX_stream_query(s, 1, names, nullptr), VX_INVALID_POINTER);
    c->tables[0][0] = '\0';
    EXPECT_EQ(VX_stream_query(s, 1, names, c), VX_INVALID_PARAM_VALUE);
    VX_sql_construct_free(c);
    int16_t n = 5;
    EXPECT_EQ(VX_stream_num_result_columns(s, &n), VX_OUT_OF_SEQUENCE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(VX_stream_execute(s), VX_OUT_OF_SEQUENCE);
    EXPECT_EQ(VX_stream_fetch(s), VX_OUT_OF_SEQUENCE);
    EXPECT_EQ(VX_stream_set_state(s, -3, 0, 0), VX_INVALID_STATE_ID);
    EXPECT_EQ(VX_stream_set_state(s, 4, 4, 1), VX_SAME_STATE);
    EXPECT_EQ(VX_stream_set_state(s, 4, 5, 7), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_stream_prepare_sql(s, ""), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_stream_set_spatial_constraints(s, 4, 0, 0, nullptr), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_stream_set_spatial_constraints(s, 1, 2, 0, nullptr), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_stream_set_spatial_constraints(s, 1, 0, 1, nullptr), VX_INVALID_POINTER);
    VX_FILTER f[2] = {};
    std::strcpy(f[0].table, "T");
    std::strcpy(f[0].column, "SHAPE");
    f[0].filter_type = VX_ID_FILTER;
    f[0].filter.id = 5;
    std::strcpy(f[0].id_table, "T");
    f[1] = f[0];
    std::strcpy(f[1].table, "t");
    std::strcpy(f[1].column, "OTHER");
    EXPECT_EQ(VX_stream_set_spatial_constraints(s, 1, 0, 2, f), VX_MULTIPLE_SPATIAL_COLUMNS);
    f[1].method = 14;
    std::strcpy(f[1].column, "shape");
    EXPECT_EQ(VX_stream_set_spatial_constraints(s, 1, 0, 2, f), VX_INVALID_SEARCH_METHOD);
    f[1].method = SM_ENVP;
    f[1].filter.id = 0;
    EXPECT_EQ(VX_stream_set_spatial_constraints(s, 1, 0, 2, f), VX_ROW_NOT_FOUND);
    f[1].filter_type = 3;
    EXPECT_EQ(VX_stream_set_spatial_constraints(s, 1, 0, 2, f), VX_INVALID_FILTER_TYPE);
    EXPECT_EQ(peer.count(53) + peer.count(55) + peer.count(119), 0);
}

TEST_P(StreamQuery, ColumnSizeNoColumnCanHaveIsRefusedBeforeAnyAllocation)
{
    Peer peer(GetParam());
    columns[1].size = 1 << 30;
    serve_query(peer, {});
    peer.on(53, [this](CHANLSYS* ch) { // the client may hang up before the whole reply is out
        read_long(ch);
        clpeer::read_names(ch);
        VX_SQL_CONSTRUCT construct{};
        EXPECT_EQ(CH_read_construct(ch, &construct), 0);
        free(construct.tables);
        free(construct.where);
        CH_write_long(ch, 0);
        CH_write_column_def(ch, static_cast<int16_t>(columns.size()), columns.data());
        CH_flush(ch);
    });
    peer.start();
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(peer.connection, &s), 0);
    const char* names[] = {"ID", "NAME", "SHAPE", "DOC"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], "PARCELS");
    EXPECT_EQ(VX_stream_query(s, 4, names, construct), VX_NETWORK_IO_ERROR);
    VX_sql_construct_free(construct);
    EXPECT_EQ(s->row.num_columns, 0);
    EXPECT_EQ(s->status, STREAM_INACTIVE);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamQuery, testing::Values(CH_SOCKET, CH_XDR), kind_name);

/* ---------------------------------------------------------------------------------------------
 * Writes
 * ------------------------------------------------------------------------------------------- */

class StreamWrite : public testing::TestWithParam<int32_t> {
  protected:
    cltest::OpenConnection open;
    std::vector<VX_COLUMN_DEF> columns{column("ID", VX_INTEGER_TYPE, 0, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
                                       column("NAME", VX_STRING_TYPE, 8), column("SHAPE", VX_SHAPE_TYPE)};
    cltest::Ref ref;
    std::vector<int32_t> ids_seen;
    std::vector<std::string> names_seen;
    int32_t next_range = 1;
    int32_t range_size = 2;

    void serve_insert(Peer& peer)
    {
        peer.on(59, [this](CHANLSYS* ch) {
            read_long(ch);
            EXPECT_EQ(clpeer::read_dynamic(ch), "PARCELS");
            clpeer::read_names(ch);
            reply(ch, 0);
            EXPECT_EQ(CH_write_long(ch, 12), 0); // registration id
            clpeer::write_columns(ch, columns, kAreaFlags, ref.p);
        });
        peer.on(83, [this](CHANLSYS* ch) {
            EXPECT_EQ(read_long(ch), 12);
            reply(ch, 0);
            EXPECT_EQ(CH_write_ulong(ch, static_cast<uint32_t>(next_range)), 0);
            EXPECT_EQ(CH_write_long(ch, range_size), 0);
            EXPECT_EQ(CH_flush(ch), 0);
            next_range += range_size;
        });
        peer.on(84, [](CHANLSYS* ch) {
            EXPECT_EQ(read_long(ch), 12);
            read_long(ch);
            uint32_t next = 0;
            EXPECT_EQ(CH_read_ulong(ch, &next), 0);
            reply(ch, 0);
        });
        peer.on(67, [](CHANLSYS* ch) {
            read_long(ch);
            EXPECT_EQ(read_long(ch), 1);
            reply(ch, 0);
        });
    }

    // Reads the rows of a received buffer into ids_seen and names_seen.
    void take_buffer(CHANLSYS* ch, int32_t encoding)
    {
        sbtest::Buffer b = sbtest::make_buffer(SB_READ, 8192, encoding);
        ASSERT_EQ(SB_receive_buffer(ch, b.get()), 0);
        sbtest::Row row(columns);
        row.eflags[2] = kAreaFlags;
        while (SB_get_row(b.get(), row.get()) == 0) {
            ids_seen.push_back(row.value<int32_t>(0));
            names_seen.push_back(row.row.indicators[1] == 2 ? row.text(1) : "<null>");
            for (int16_t i = 0; i < 3; ++i)
                row.row.values[i] = row.row.value_storage[i];
        }
    }

    VX_STREAM insert_stream(Peer& peer, bool buffered)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(peer.connection, &s), 0);
        const char* names[] = {"NAME", "SHAPE"};
        EXPECT_EQ(VX_stream_insert_table(s, "PARCELS", 2, names), 0);
        EXPECT_EQ(s->registration_id, 12);
        if (buffered) {
            EXPECT_EQ(VX_stream_set_write_mode(s, 1), 0);
        }
        return s;
    }

    int32_t put_row(VX_STREAM s, const char* name, double x)
    {
        cltest::Shape shape(ref.p);
        EXPECT_EQ(cltest::polygon(shape.p, cltest::box(x, x, x + 1, x + 1)), 0);
        int32_t rc = VX_stream_set_string(s, 2, name);
        if (rc == 0)
            rc = VX_stream_set_shape(s, 3, shape.p);
        return rc == 0 ? VX_stream_execute(s) : rc;
    }
};

TEST_P(StreamWrite, ImmediateInsertsTakeRowIdsFromRanges)
{
    Peer peer(GetParam());
    serve_insert(peer);
    peer.on(60, [this](CHANLSYS* ch) {
        read_long(ch);
        sbtest::Row row(columns);
        row.eflags[2] = kAreaFlags;
        ASSERT_EQ(VXS_read_out_of_band_row(ch, row.get(), 1), 0);
        ids_seen.push_back(row.value<int32_t>(0));
        names_seen.push_back(row.text(1));
        reply(ch, 0);
    });
    peer.start();
    range_size = 2;
    VX_STREAM s = insert_stream(peer, false);
    int32_t last = 0;
    EXPECT_EQ(VX_stream_last_inserted_row_id(s, &last), VX_OUT_OF_SEQUENCE); // none yet
    ASSERT_EQ(put_row(s, "a", 1), 0);
    ASSERT_EQ(put_row(s, "b", 2), 0);
    ASSERT_EQ(put_row(s, "c", 3), 0);
    ASSERT_EQ(VX_stream_last_inserted_row_id(s, &last), 0);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(ids_seen, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(names_seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(peer.count(83), 2); // ranges of 2
    range_size = 5;                // the next range: ids 5 to 9
    ASSERT_EQ(put_row(s, "d", 4), 0);
    EXPECT_EQ(VX_stream_execute(s), VX_COLUMN_NOT_BOUND); // one-shot values are gone
    int32_t id = 9;
    EXPECT_EQ(VX_stream_set_integer(s, 1, &id), VX_COLUMN_NOT_MODIFIABLE);
    EXPECT_EQ(VX_stream_set_string(s, 2, "123456789"), VX_INVALID_COLUMN_VALUE);
    EXPECT_EQ(VX_stream_set_string(s, 2, "12345678"), 0);
    EXPECT_EQ(VX_stream_set_integer(s, 2, &id), VX_WRONG_COLUMN_TYPE);
    EXPECT_EQ(VX_stream_set_string(s, 4, "x"), VX_INVALID_PARAM_VALUE);
    int16_t bad = 3;
    char text[9] = "bound";
    ASSERT_EQ(VX_stream_bind_input_column(s, 3, nullptr, &bad), 0);
    EXPECT_EQ(VX_stream_execute(s), VX_INVALID_INDICATOR_VALUE);
    EXPECT_EQ(VX_stream_bind_input_column(s, 2, text, &bad), VX_BIND_TYPE_MISMATCH); // value set
    ASSERT_EQ(VX_stream_close(s, 1), 0); // the unused id of the range goes back
    EXPECT_EQ(peer.count(84), 1);
}

TEST_P(StreamWrite, BufferedInsertsTravelABufferAtATimeAndCommitFlushes)
{
    Peer peer(GetParam());
    serve_insert(peer);
    const int32_t enc = peer.encoding();
    peer.on(60, [this, enc](CHANLSYS* ch) {
        read_long(ch);
        reply(ch, 0);
        take_buffer(ch, enc);
    });
    peer.on(68, [this, enc](CHANLSYS* ch) {
        read_long(ch);
        reply(ch, 0);
        take_buffer(ch, enc);
        reply(ch, 0);
    });
    peer.on(21, [this](CHANLSYS* ch) {
        EXPECT_EQ(ids_seen.size(), 3u); // flushed before the commit
        reply(ch, 0);
    });
    peer.on(22, [](CHANLSYS* ch) { reply(ch, 0); });
    peer.start();
    range_size = 100;
    VX_STREAM s = insert_stream(peer, true);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(put_row(s, "r", i), 0);
    EXPECT_EQ(peer.count(60), 0); // all three wait in the buffer
    ASSERT_EQ(VX_connection_commit_transaction(peer.connection), 0);
    EXPECT_EQ(peer.count(68), 1);
    EXPECT_EQ(ids_seen, (std::vector<int32_t>{1, 2, 3}));
    ASSERT_EQ(put_row(s, "lost", 9), 0);
    ASSERT_EQ(VX_connection_rollback_transaction(peer.connection), 0);
    EXPECT_EQ(peer.count(68), 1); // the rollback sends nothing of the stream
    ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0);
    EXPECT_EQ(ids_seen.size(), 3u); // the dropped row never travels
    EXPECT_EQ(VX_stream_free(s), 0);
}

TEST_P(StreamWrite, FailingRowIsThePendingCodeOfTheNextSend)
{
    Peer peer(GetParam(), 3, 512);
    serve_insert(peer);
    const int32_t enc = peer.encoding();
    int sends = 0;
    peer.on(60, [&, enc](CHANLSYS* ch) {
        read_long(ch);
        if (++sends == 1) {
            reply(ch, 0);
            take_buffer(ch, enc); // the peer's database refuses a row of this batch
            return;
        }
        reply(ch, -148);
    });
    peer.start();
    range_size = 1000;
    VX_STREAM s = insert_stream(peer, true);
    int32_t rc = 0;
    int rows = 0;
    while ((rc = put_row(s, "row", rows)) == 0 && rows < 100)
        ++rows;
    EXPECT_EQ(rc, -148); // the second buffer's send got the first batch's failure
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(SB_get_object_count(s->row_buffer), 0); // the rows still buffered were dropped
}

TEST(StreamWriteRowId, SixteenBitRowIdAbove32767Refused)
{
    Peer peer(CH_SOCKET);
    std::vector<VX_COLUMN_DEF> columns{column("ID", VX_SMALLINT_TYPE, 0, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
                                       column("N", VX_INTEGER_TYPE)};
    peer.on(59, [&](CHANLSYS* ch) {
        read_long(ch);
        clpeer::read_dynamic(ch);
        clpeer::read_names(ch);
        reply(ch, 0);
        EXPECT_EQ(CH_write_long(ch, 5), 0);
        clpeer::write_columns(ch, columns, 0, nullptr);
    });
    peer.on(83, [](CHANLSYS* ch) {
        read_long(ch);
        reply(ch, 0);
        EXPECT_EQ(CH_write_ulong(ch, 40000u), 0);
        EXPECT_EQ(CH_write_long(ch, 16), 0);
        EXPECT_EQ(CH_flush(ch), 0);
    });
    peer.on(84, [](CHANLSYS* ch) {
        read_long(ch);
        read_long(ch);
        uint32_t next = 0;
        EXPECT_EQ(CH_read_ulong(ch, &next), 0);
        EXPECT_EQ(next, 40000u);
        reply(ch, 0);
    });
    peer.start();
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(peer.connection, &s), 0);
    const char* names[] = {"N"};
    ASSERT_EQ(VX_stream_insert_table(s, "T", 1, names), 0);
    int32_t n = 1;
    ASSERT_EQ(VX_stream_set_integer(s, 2, &n), 0);
    EXPECT_EQ(VX_stream_execute(s), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(peer.count(60), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamWrite, testing::Values(CH_SOCKET, CH_XDR), kind_name);

/* ---------------------------------------------------------------------------------------------
 * Query information
 * ------------------------------------------------------------------------------------------- */

TEST(QueryInfo, SettersGettersAndDuplicate)
{
    cltest::OpenConnection open;
    VX_QUERYINFO* q = nullptr;
    ASSERT_EQ(VX_queryinfo_create(&q), 0);
    int32_t type = 0;
    ASSERT_EQ(VX_queryinfo_get_query_type(q, &type), 0);
    EXPECT_EQ(type, VX_QUERYTYPE_JSFA);
    EXPECT_EQ(VXS_query_info_is_prepared(q), 0);
    ASSERT_EQ(VX_queryinfo_set_where_clause(q, "A = 1"), 0);
    int32_t nt = 0;
    char** tables = nullptr;
    ASSERT_EQ(VX_queryinfo_get_tables(q, &nt, &tables), 0);
    ASSERT_EQ(nt, 1);
    EXPECT_STREQ(tables[0], "");
    VX_queryinfo_free_tables(nt, tables);
    EXPECT_EQ(VXS_query_info_is_prepared(q), 0);
    const char* cols[] = {"ID", "SHAPE"};
    ASSERT_EQ(VX_queryinfo_set_columns(q, 2, cols), 0);
    const char* tabs[] = {"PARCELS", "OWNERS"};
    const char* aliases[] = {"P", ""};
    ASSERT_EQ(VX_queryinfo_set_tables(q, 2, tabs, aliases), 0);
    ASSERT_EQ(VX_queryinfo_get_tables(q, &nt, &tables), 0);
    EXPECT_STREQ(tables[0], "PARCELS P");
    EXPECT_STREQ(tables[1], "OWNERS");
    VX_queryinfo_free_tables(nt, tables);
    char text[300] = "";
    ASSERT_EQ(VX_queryinfo_get_where_clause(q, text), 0);
    EXPECT_STREQ(text, "A = 1"); // kept across the new tables
    EXPECT_EQ(VXS_query_info_is_prepared(q), 1);
    ASSERT_EQ(VX_queryinfo_set_by_clause(q, "ORDER BY ID"), 0);
    ASSERT_EQ(VX_queryinfo_get_by_clause(q, text), 0);
    EXPECT_STREQ(text, " ORDER BY ID");
    EXPECT_EQ(VX_queryinfo_set_entity_type(q, 0x10000), VX_INVALID_ENTITY_TYPE);
    EXPECT_EQ(VX_queryinfo_set_entity_type(q, 0x10010), 0);
    EXPECT_EQ(VX_queryinfo_set_query_type(q, 6), VX_INVALID_QUERY_TYPE);
    const char* empty[] = {""};
    EXPECT_EQ(VX_queryinfo_set_tables(q, 1, empty, nullptr), VX_INVALID_PARAM_VALUE);
    ASSERT_EQ(VX_queryinfo_get_where_clause(q, text), 0);
    EXPECT_STREQ(text, ""); // a failed setter leaves no construct
    ASSERT_EQ(VX_queryinfo_set_tables(q, 2, tabs, aliases), 0);
    VX_QUERYINFO* copy = nullptr;
    ASSERT_EQ(VX_queryinfo_create(&copy), 0);
    ASSERT_EQ(VX_queryinfo_duplicate(q, copy), 0);
    ASSERT_EQ(VX_queryinfo_get_by_clause(copy, text), 0);
    EXPECT_STREQ(text, "  ORDER BY ID"); // one more blank
    int32_t et = 0;
    ASSERT_EQ(VX_queryinfo_get_entity_type(copy, &et), 0);
    EXPECT_EQ(et, 0x10010);
    VX_queryinfo_free(copy);
    VX_queryinfo_free(q);
    EXPECT_EQ(VXS_query_info_ok(nullptr), VX_QUERYINFO_NOT_INIT);
    open.close();
    EXPECT_EQ(VX_queryinfo_create(&q), VX_ZYL_NOT_STARTED);
}

} // namespace
