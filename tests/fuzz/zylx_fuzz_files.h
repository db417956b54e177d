/*
 * tests/fuzz/zylx_fuzz_files.h
 *    Export files for the fuzz target of the export-file reader: a file re-encoded through the
 *    handle from what it decoded (the target's round trip) and the seed files, all written by
 *    the handle itself.
 */
#ifndef TESTS_FUZZ_ZYLX_FUZZ_FILES_H
#define TESTS_FUZZ_ZYLX_FUZZ_FILES_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/zylxio.h"
#include "common/comp_ftr.h"
#include "vx_constants.h"

namespace zylfuzz {

constexpr int kZylxMaxRows = 64;

/* Rows of an opened handle (read columns bound to its own arrays) written to a new file with
   the same header, layer and columns: 0, or the first failure (reading ends at -4). */
inline int32_t zylx_reencode(ExportFileHandle* in, const std::string& out_path, int32_t* rows_read)
{
    *rows_read = 0;
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t rc = VXS_zylxfile_get_column_defs(in, &count, &defs);
    if (rc != 0)
        return rc;
    std::vector<void*> values(static_cast<size_t>(count), nullptr);
    std::vector<int16_t> ind(static_cast<size_t>(count), 1);
    ExportFileHandle* out = nullptr;
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", in->header[4], in->header[5],
                  in->header[6] < 0 ? 0 : in->header[6]);
    std::remove(out_path.c_str());
    if ((rc = VXS_zylxfile_bind_read_columns(in, count, defs)) == 0 &&
        (rc = VXS_zylxfile_alloc(&out)) == 0 && (rc = VXS_zylxfile_set_layerinfo(out, &in->layer)) == 0 &&
        (rc = VXS_zylxfile_set_column_defs(out, count, defs)) == 0 &&
        (rc = VXS_zylxfile_create(out, out_path.c_str(), version, in->header[7])) == 0 &&
        (rc = VXS_zylxfile_write_preamble(out)) == 0 &&
        (rc = VXS_zylxfile_alloc_row_buffers(out)) == 0 &&
        (rc = VXS_zylxfile_bind_write_columns(out, count, defs, values.data(), ind.data())) == 0) {
        while (*rows_read < kZylxMaxRows &&
               (rc = VXS_zylxfile_read_stream_row(in, count, values.data(), ind.data())) == 0) {
            ++*rows_read;
            if ((rc = VXS_zylxfile_write_stream_row(out, count, values.data(), ind.data())) != 0)
                break;
        }
        if (rc == VX_STREAM_FINISHED || *rows_read == kZylxMaxRows)
            rc = 0;
    }
    std::free(defs);
    if (out != nullptr) {
        const int32_t closed = VXS_zylxfile_close(out);
        rc = rc != 0 ? rc : closed;
    }
    return rc;
}

}  // namespace zylfuzz

#endif  // TESTS_FUZZ_ZYLX_FUZZ_FILES_H
