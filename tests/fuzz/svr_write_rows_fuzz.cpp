/*
 * tests/fuzz/svr_write_rows_fuzz.cpp
 *    The server's readers of written rows: the out-of-band row of an unbuffered write with its
 *    shapes verified and its blobs sent directly behind it (in memory up to a small BLOBMEM,
 *    above it through temporary files, above MAXBLOBSIZE read and dropped), and a received row
 *    buffer drained with its blobs.
 *
 *    Input: a selector (bit 0: XDR channel; bit 1: a row buffer to drain after the row), then
 *    the client's bytes. Column set: integer, string(16), blob, shape, blob, double.
 *    Checked: every exit leaves no temporary file and, after a failure, no blob data.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/rowtrans.h"
#include "common/strm_buf.h"
#include "common/temp_io.h"
#include "server/svr_buf.h"
#include "server/svr_insert.h"
#include "server/svr_main.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_constants.h"

namespace {

constexpr VX_COLUMN_DEF kColumns[] = {
    {"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},  {"NAME", VX_STRING_TYPE, 16, 0, 1, 0},
    {"A", VX_BLOB_TYPE, 0, 0, 1, 0},      {"SHAPE", VX_SHAPE_TYPE, 0, 0, 1, 0},
    {"B", VX_BLOB_TYPE, 0, 0, 1, 0},      {"VALUE", VX_DOUBLE_TYPE, 8, 0, 1, 0},
};
constexpr int16_t kCount = sizeof kColumns / sizeof kColumns[0];

const std::string& blob_dir()
{
    static const std::string dir = [] {
        std::string d = zylfuzz::scratch_dir() + "/blobs";
        zylfuzz::check(mkdir(d.c_str(), 0700) == 0, "a directory for blob files");
        return d;
    }();
    return dir;
}

bool directory_empty(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    zylfuzz::check(d != nullptr, "the blob directory");
    bool empty = true;
    while (const dirent* e = readdir(d))
        empty = empty && e->d_name[0] == '.';
    closedir(d);
    return empty;
}

bool blobs_freed(const STREAM_ROW& row)
{
    for (int16_t i = 0; i < row.num_columns; ++i) {
        if (row.columns[i].zyl_type != VX_BLOB_TYPE)
            continue;
        const auto* blob = static_cast<const VX_BLOB_INFO*>(row.value_storage[i]);
        if (blob->blob_buffer != nullptr || blob->blob_length != 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int32_t temp_error = 0;
    initialize_temporary_files(blob_dir().c_str(), &temp_error);
    zylfuzz::Input in(data, size);
    const uint8_t selector = in.byte();
    const int32_t kind = (selector & 1) != 0 ? CH_XDR : CH_SOCKET;
    zylfuzz::PeerSocket peer(in.data(), in.size());

    auto* conn = static_cast<SVR_CONNECTION*>(std::calloc(1, sizeof(SVR_CONNECTION)));
    auto* s = static_cast<SVR_STREAM*>(std::calloc(1, sizeof(SVR_STREAM)));
    zylfuzz::check(conn != nullptr && s != nullptr, "the records");
    conn->blob_mem = 100;
    conn->max_blob_size = 200000;
    conn->channel = CH_create(kind, 0, peer.fd_ref());
    zylfuzz::check(conn->channel != nullptr, "a channel");
    s->conn = conn;
    zylfuzz::check(SB_init(SB_READ, 1024, 16384, 100, kind == CH_XDR, &s->row_buffer) == 0,
                   "a row buffer");
    s->row.num_columns = kCount;
    s->row.columns = static_cast<VX_COLUMN_DEF*>(std::malloc(sizeof kColumns));
    zylfuzz::check(s->row.columns != nullptr, "column definitions");
    std::memcpy(s->row.columns, kColumns, sizeof kColumns);
    zylfuzz::check(VXS_allocate_row_pointers(&s->row, 0) == 0, "the row's storage");

    int32_t blobs_read = 0;
    const int32_t rc = S_read_write_row(conn->channel, s, &blobs_read);
    if (rc != 0)
        zylfuzz::check(blobs_freed(s->row), "a failed row hands out no blob data");
    S_free_blob_values(&s->row);
    zylfuzz::check(directory_empty(blob_dir()), "no temporary file outlives a row");
    if ((selector & 2) != 0 && rc == 0 && SB_receive_buffer(conn->channel, s->row_buffer) == 0) {
        S_drain_row_buffer(conn->channel, s);
        zylfuzz::check(blobs_freed(s->row), "a drained buffer keeps no blob data");
        zylfuzz::check(directory_empty(blob_dir()), "no temporary file outlives a drain");
    }
    svr_stream_free_columns(s);
    SB_free(s->row_buffer);
    CH_destroy(conn->channel);
    std::free(s);
    std::free(conn);
    return 0;
}
