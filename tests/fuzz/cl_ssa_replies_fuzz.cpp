/*
 * tests/fuzz/cl_ssa_replies_fuzz.cpp
 *    The client's reading of the server's replies to a plug-in invocation (command 126): the
 *    codes of the shape exchange, the answer, the plug-in's column definitions and the output
 *    coordinate reference; for a producing plug-in then the execution (128) and fetched rows
 *    with their per-row shape flags and references.
 *
 *    Input: a selector (bit 0: XDR; bit 1: the write kind; bit 2: a shape input besides the
 *    integer), then the server's bytes after the reply to command 44. A failing call hands out
 *    nothing; everything handed out is freed with the stream.
 */
#include <cstdint>
#include <vector>

#include "client/clnt.h"
#include "client/clstream.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

constexpr int kMaxRows = 64;

void fetch_rows(VX_STREAM s, VX_SHAPE shape)
{
    if (VX_stream_execute(s) != 0)
        return;
    for (int i = 0; i < kMaxRows && VX_stream_fetch(s) == 0; ++i) {
        for (int16_t c = 1; c <= s->row.num_columns; ++c) {
            const int32_t type = s->row.columns[c - 1].zyl_type;
            int32_t n = 0;
            double d = 0;
            if (type == VX_INTEGER_TYPE)
                VX_stream_get_integer(s, c, &n);
            else if (type == VX_DOUBLE_TYPE)
                VX_stream_get_double(s, c, &d);
            else if (type == VX_SHAPE_TYPE)
                VX_stream_get_shape(s, c, shape);
        }
    }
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
    const VX_POINT point{2, 3};
    zylfuzz::check(VX_shape_generate_point(1, &point, nullptr, nullptr, shape) == 0, "a point");
    VX_STREAM s = nullptr;
    zylfuzz::check(VX_stream_create(c, &s) == 0, "a stream");
    const int32_t fetch = (selector & 2) == 0 ? 1 : 0;
    int32_t count = 7;
    VX_INPUT_DESC descs[2] = {{VX_INTEGER_TYPE, 4}, {VX_SHAPE_TYPE, 0}};
    void* values[2] = {&count, shape};
    const int32_t inputs = (selector & 4) != 0 ? 2 : 1;
    const int32_t rc = VX_stream_invoke_ssa(s, fetch, inputs, descs, values, "produce");
    if (rc != 0)
        zylfuzz::check(s->row.num_columns == 0 && s->row.columns == nullptr,
                       "a failed invocation hands out no columns");
    else if (fetch)
        fetch_rows(s, shape);
    VX_shape_free(shape);
    return 0;
}
