/*
 * client/clfile.h
 *    What the stream modules call of the export-file streams (client/clfile.cpp); the public
 *    calls are in include/vx_file.h.
 *
 * INTERFACE ROUTINES
 *    VXS_stream_is_external_file        - 1 for a stream attached to a live file object
 *    VXS_stream_execute_init_file_query - binds the file's columns to the query's at execute
 *    VXS_stream_read_row_from_file      - the next row of the file into the stream (-4 at end)
 *    VXS_stream_write_row_to_file       - the stream's prepared row into the file
 *
 * NOTES
 *    Each answers -128 for a stream without a file, -83 and -283 for files of other types,
 *    -280 when the object's file is not open, or the handle's code.
 */
#ifndef CLIENT_CLFILE_H
#define CLIENT_CLFILE_H

#include <stdint.h>

#include "vx_file.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

ZYL81_API int32_t VXS_stream_is_external_file(VX_STREAM stream);
ZYL81_API int32_t VXS_stream_execute_init_file_query(VX_STREAM stream);
ZYL81_API int32_t VXS_stream_read_row_from_file(VX_STREAM stream);
ZYL81_API int32_t VXS_stream_write_row_to_file(VX_STREAM stream);

ZYL_END_DECLS

/* What the trace shows of a file info object (the record stays private). */
struct ClfileTraceView {
    const char* name;
    int32_t io_mode;
    int32_t file_type;
    int32_t file_version;
    const char* feat_class;
    int32_t lyr_eflags;
    const void* extfile_handle;
    int32_t num_columns;
    const VX_COLUMN_DEF* column_defs;
};
void clfile_trace_view(const struct VX_FILEINFO_STRUCT* info, struct ClfileTraceView* view);

#endif /* CLIENT_CLFILE_H */
