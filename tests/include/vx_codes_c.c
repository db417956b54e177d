/*
 * tests/include/vx_codes_c.c
 *    The public headers compiled as C: the result-code table as a C translation unit sees it.
 */
#include <stddef.h>

#include "vx.h"
#include "vx_signals.h"
#include "zyl_records.h" /* the shared records compile as C too */
#include "include/vx_codes_c.h"

static const struct vx_code_entry entries[] = {
#define VX_CODE_ERROR(code, name, text) {code, name, #name, text, VX_CODE_KIND_ERROR},
#define VX_CODE_UNUSED(code, text) {code, code, NULL, text, VX_CODE_KIND_UNUSED},
#define VX_CODE_WARNING(code, name, text) {code, name, #name, text, VX_CODE_KIND_WARNING},
#include "vx_codes.def"
#undef VX_CODE_ERROR
#undef VX_CODE_UNUSED
#undef VX_CODE_WARNING
};

const struct vx_code_entry* vx_code_table_from_c(size_t* count)
{
    *count = sizeof entries / sizeof entries[0];
    return entries;
}

const int vx_signals_from_c[] = {VXS_OUT_OF_MEMORY, VXS_BUFFER_FULL, VXS_BUFFER_NEXT,
                                 VXS_ROW_OUT_OF_BAND, VXS_BLOBS_FOLLOW, VXS_BLOB_INCOMPLETE,
                                 VXS_WRONG_DIRECTION};
const size_t vx_signal_count_from_c = sizeof vx_signals_from_c / sizeof vx_signals_from_c[0];

/* A few constants read through C, so that the headers' C forms are compiled and used. */
const int vx_constants_from_c[] = {VX_SHAPE_TYPE, VX_EFLAG_ENTITY_MASK, VX_ALL_PRIVILEGES,
                                   SM_CBM, VX_ID_FILTER, CH_SHARED_MEMORY,
                                   (int)VX_Build_SimpleLines, (int)VX_RIGHT_HAND_ROTATION};
