/*
 * tests/fuzz/zylx_file_fuzz.cpp
 *    The export-file reader of the client: header, preamble, rows and the first-row retry.
 *
 *    Input: the file. Whatever it holds, the reader answers a code without reading or writing
 *    out of bounds and leaks nothing; the rows that decode re-encode through the writer, and
 *    that file decodes and re-encodes to the same bytes.
 */
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/clnt.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/zylx_fuzz_files.h"

namespace {

std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Opens path and re-encodes what it decodes into out; 0 when both went through.
int32_t decode_and_encode(const std::string& path, const std::string& out, int32_t* rows)
{
    ExportFileHandle* h = nullptr;
    zylfuzz::check(VXS_zylxfile_alloc(&h) == 0, "a handle");
    int32_t version[3]{}, variant = 0;
    int32_t rc = VXS_zylxfile_open(h, path.c_str(), version, &variant);
    if (rc == 0)
        rc = VXS_zylxfile_read_preamble(h);
    if (rc == 0)
        rc = VXS_zylxfile_alloc_row_buffers(h);
    if (rc == 0)
        rc = zylfuzz::zylx_reencode(h, out, rows);
    VXS_zylxfile_close(h);
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int token = 0; /* the layer copies ask for an open connection */
    zylfuzz::check(connection_list_add(&token) == 0, "an open connection");
    struct Remove {
        ~Remove() { connection_list_remove(&token); }
    } remove;
    const std::string dir = zylfuzz::scratch_dir();
    const std::string in = dir + "/in.zyx", first = dir + "/first.zyx", second = dir + "/second.zyx",
                      third = dir + "/third.zyx";
    zylfuzz::write_file(in, data, size);
    int32_t rows = 0;
    if (decode_and_encode(in, first, &rows) != 0)
        return 0;
    int32_t rows_first = 0, rows_second = 0;
    zylfuzz::check(decode_and_encode(first, second, &rows_first) == 0, "our own file decodes");
    zylfuzz::check(rows_first == rows, "every row re-encoded");
    zylfuzz::check(decode_and_encode(second, third, &rows_second) == 0, "our own file decodes again");
    zylfuzz::check_same(file_bytes(second), file_bytes(third), "decode and encode agree");
    return 0;
}
