/*
 * tests/fuzz/cl_stream_fuzz.cpp
 *    The client's readers of a stream's replies: the column description of a layer query and
 *    of a prepared statement, fetched row buffers with out-of-band rows, blobs sent apart
 *    (command 51), the row of a fetch by id (57), and the decoding of every value the getters
 *    hand out (numbers, strings, dates, blobs into the client's and into a program buffer,
 *    shapes into a live shape, spatial masks).
 *
 *    Input: a selector of the channel kind (bit 0: XDR) and of the road (bits 1-2: 0 layer
 *    query, 1 fetch by id, 2 prepared statement), then the server's bytes from the reply to
 *    the query set-up on (the stream itself comes from a fixed reply to command 44). A failing
 *    call hands out nothing; everything handed out is freed.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/clnt.h"
#include "client/clstream.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

constexpr int kMaxRows = 64;

void read_column(VX_STREAM s, int16_t column, const VX_COLUMN_DEF& def, VX_SHAPE shape)
{
    switch (def.zyl_type) {
    case VX_STRING_TYPE: {
        zylfuzz::check(def.size <= CLSTREAM_MAX_COLUMN_SIZE, "column sizes are bounded");
        std::vector<char> text(static_cast<size_t>(def.size > 0 ? def.size : 0) + 1, '\0');
        if (VX_stream_get_string(s, column, text.data()) == 0)
            zylfuzz::check(text.back() == '\0', "a string ends inside its column's size");
        break;
    }
    case VX_BLOB_TYPE: {
        VX_BLOB_INFO blob{0, nullptr};
        if (VX_stream_get_blob(s, column, &blob) == 0) {
            zylfuzz::check(blob.blob_length > 0 && blob.blob_buffer != nullptr, "a blob's bytes");
            std::free(blob.blob_buffer);
        } else {
            zylfuzz::check(blob.blob_buffer == nullptr, "a failed blob hands out nothing");
        }
        break;
    }
    case VX_SHAPE_TYPE:
        VX_stream_get_shape(s, column, shape);
        break;
    case VX_DATE_TYPE: {
        struct tm date {};
        VX_stream_get_date(s, column, &date);
        break;
    }
    default: {
        double scratch = 0; // large enough for every number type
        VX_stream_get_double(s, column, &scratch);
        VX_stream_get_integer(s, column, reinterpret_cast<int32_t*>(&scratch));
        VX_stream_get_smallint(s, column, reinterpret_cast<int16_t*>(&scratch));
        VX_stream_get_float(s, column, reinterpret_cast<float*>(&scratch));
        break;
    }
    }
}

void read_row(VX_STREAM s, VX_SHAPE shape)
{
    int16_t n = 0;
    if (VX_stream_num_result_columns(s, &n) != 0)
        return;
    for (int16_t i = 1; i <= n; ++i) {
        VX_COLUMN_DEF def{};
        zylfuzz::check(VX_stream_describe_column(s, i, &def) == 0, "a column's description");
        read_column(s, i, def, shape);
    }
    int32_t masks[256];
    if (s->row.num_masks <= 256)
        VX_stream_get_spatial_masks(s, masks);
}

void fetch_all(VX_STREAM s, VX_SHAPE shape)
{
    for (int i = 0; i < kMaxRows && VX_stream_fetch(s) == 0; ++i)
        read_row(s, shape);
}

void layer_query(VX_STREAM s, VX_SHAPE shape)
{
    const char* columns[] = {"A", "B", "C"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    zylfuzz::check(VX_sql_construct_alloc(1, &construct) == 0, "a construct");
    std::strcpy(construct->tables[0], "T");
    const int32_t rc = VX_stream_query(s, 3, columns, construct);
    VX_sql_construct_free(construct);
    if (rc != 0 || VX_stream_execute(s) != 0)
        return;
    fetch_all(s, shape);
}

void fetch_by_id(VX_STREAM s, VX_SHAPE shape)
{
    const char* columns[] = {"A"};
    if (VX_stream_fetch_row(s, "T", 5, 1, columns) == 0)
        read_row(s, shape);
}

void prepared(VX_STREAM s, VX_SHAPE shape)
{
    if (VX_stream_prepare_sql(s, "SELECT 1") != 0 || VX_stream_execute(s) != 0)
        return;
    fetch_all(s, shape);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t selector = in.byte();
    const int32_t kind = (selector & 1) != 0 ? CH_XDR : CH_SOCKET;
    std::vector<uint8_t> bytes = zylfuzz::stream_create_reply(kind);
    bytes.insert(bytes.end(), in.data(), in.data() + in.size());
    zylfuzz::PeerSocket peer(bytes.data(), bytes.size());
    zylfuzz::ClientConnection open(kind, peer);
    VX_CONNECTION c = open.get();
    open.speak_streams();
    VX_SHAPE shape = nullptr;
    zylfuzz::check(VX_shape_create(nullptr, &shape) == 0, "a shape");
    VX_STREAM s = nullptr;
    zylfuzz::check(VX_stream_create(c, &s) == 0, "a stream");
    switch ((selector >> 1) % 3) {
    case 0: layer_query(s, shape); break;
    case 1: fetch_by_id(s, shape); break;
    default: prepared(s, shape); break;
    }
    VX_shape_free(shape);
    return 0;
}
