/*
 * tests/fuzz/strm_buf_fuzz.cpp
 *    The stream transfer buffer as a receiver meets it: SB_receive_buffer over a channel, then
 *    the coordinate-reference entries, rows and blob values read out of it, and rows that travel
 *    out of band with their direct blobs.
 *
 *    Input: the channel kind (bit 0: XDR, else native), whether a reference entry precedes each
 *    row (bit 1), the column count and per column its type and size, the mask count, then the
 *    peer's bytes (one or more buffers, out-of-band rows between them).
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/chanl_io.h"
#include "common/rowtrans.h"
#include "common/strm_buf.h"
#include "geom/qmgeom.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_constants.h"

namespace {

constexpr int32_t buffer_capacity = 32768;
constexpr int max_buffers = 4;
constexpr int max_rows = 64;

struct Row {
    std::vector<VX_COLUMN_DEF> columns;
    std::vector<int32_t> masks;
    std::vector<int32_t> eflags;
    STREAM_ROW row{};
    ~Row() { VXS_free_row_pointers(&row); }
};

bool make_row(zylfuzz::Input& in, Row& r)
{
    const int n = in.byte() % 6 + 1;
    r.columns.resize(static_cast<size_t>(n));
    for (auto& c : r.columns) {
        c = VX_COLUMN_DEF{};
        c.zyl_type = in.byte() % 9 + 1;
        c.size = in.byte();
        c.nulls_allowed = 1;
    }
    r.masks.assign(in.byte() % 3, 0);
    r.eflags.assign(static_cast<size_t>(n), 0x10000 | 0x80000 | 0x200000);
    r.row.num_columns = static_cast<int16_t>(n);
    r.row.columns = r.columns.data();
    r.row.num_masks = static_cast<int16_t>(r.masks.size());
    r.row.masks = r.masks.empty() ? nullptr : r.masks.data();
    r.row.eflags = r.eflags.data();
    return VXS_allocate_row_pointers(&r.row, 0) == 0;
}

void read_blobs(STREAM_BUFFER* buffer, Row& r)
{
    for (int16_t c = 0; c < r.row.num_columns; ++c) {
        if (r.columns[c].zyl_type == VX_BLOB_TYPE && r.row.indicators[c] == 2) {
            // The row's own storage (a native row's value points into the block).
            auto* blob = static_cast<VX_BLOB_INFO*>(r.row.value_storage[c]);
            if (SB_get_blob(buffer, &r.row, c, blob) == 0) {
                zylfuzz::check(blob->blob_length >= 0, "a blob's length");
            }
        }
    }
}

void read_out_of_band(CHANLSYS* channel, Row& r)
{
    if (VXS_read_out_of_band_row(channel, &r.row, 1) != 0) {
        return;
    }
    for (int16_t c = 0; c < r.row.num_columns; ++c) {
        if (r.columns[c].zyl_type == VX_BLOB_TYPE && r.row.indicators[c] == 2) {
            VX_BLOB_INFO blob{0, nullptr};
            VXS_read_direct_blob(channel, 0, 0, -1, &blob);
            std::free(blob.blob_buffer);
        }
    }
}

/* The rows of one received buffer; false when no more buffers are to be read. */
bool read_rows(CHANLSYS* channel, STREAM_BUFFER* buffer, Row& r, bool references,
               COORDREF* coordref)
{
    for (int i = 0; i < max_rows; ++i) {
        int32_t rc = 0;
        if (references) {
            int32_t flags = 0;
            rc = SB_get_coordref(&flags, coordref, buffer);
        }
        if (rc == 0) {
            rc = SB_get_row(buffer, &r.row);
        }
        if (rc == 0) {
            read_blobs(buffer, r);
            continue;
        }
        if (rc == -3003) {
            read_out_of_band(channel, r);
            return true;
        }
        return rc == -3002;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t switches = in.byte();
    const int32_t encoding = (switches & 1) != 0 ? SB_ENCODING_XDR : 0;
    Row r;
    if (!make_row(in, r)) {
        return 0;
    }
    zylfuzz::PeerSocket peer(in.data(), in.size());
    CHANLSYS* channel = CH_create(encoding == SB_ENCODING_XDR ? CH_XDR : CH_SOCKET, 0,
                                  peer.fd_ref());
    zylfuzz::check(channel != nullptr, "a channel");
    STREAM_BUFFER* buffer = nullptr;
    zylfuzz::check(SB_init(SB_READ, 0, buffer_capacity, 0, encoding, &buffer) == 0,
                   "a read buffer");
    COORDREF* coordref = nullptr;
    zylfuzz::check(QmCoordRefCreate(&coordref) == 0, "coordinate reference create");
    for (int b = 0; b < max_buffers; ++b) {
        if (SB_receive_buffer(channel, buffer) != 0 ||
            !read_rows(channel, buffer, r, (switches & 2) != 0, coordref)) {
            break;
        }
    }
    QmCoordRefFree(coordref);
    SB_free(buffer);
    CH_destroy(channel);
    return 0;
}
