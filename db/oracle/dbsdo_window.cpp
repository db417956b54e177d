/*
 * db/oracle/dbsdo_window.cpp
 *    The query windows of a normalized layer's search: the tiles of each filter shape that a
 *    candidate must share a tile with, on the searched layer's tiling, as the text bound to
 *    the search statement (see dbsdo_search.h, NOTES).
 *
 * INTERFACE ROUTINES
 *    db_sdo_window_filter, db_sdo_CreateUserQueryWindow
 */
#include <string>
#include <vector>

#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbsdo_search.h"
#include "db/oracle/dbsdo_tile.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

/* The codes as hexadecimal texts separated by commas. */
std::string codes_text(const std::vector<unsigned char>& codes, size_t code_size)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(codes.size() / code_size * (2 * code_size + 1));
    for (size_t at = 0; at < codes.size(); at += code_size) {
        if (at > 0)
            text += ',';
        for (size_t b = 0; b < code_size; ++b) {
            text += kHex[codes[at + b] >> 4];
            text += kHex[codes[at + b] & 0xF];
        }
    }
    return text;
}

} // namespace

bool db_sdo_window_filter(const VX_FILTER& f)
{
    if (f.truth == 0 || f.filter_type != VX_SHAPE_FILTER || f.filter.shape == nullptr)
        return false;
    /* the envelope relations and the patterns may hold for features apart from the shape */
    return f.method != SM_ENVP && f.method != SM_ENVP_BY_GRID && f.method != SM_CBM;
}

int db_sdo_CreateUserQueryWindow(DB_STREAM* s, int32_t count)
{
    DB_SDO_SEARCH* st = s != nullptr ? s->sdo_search : nullptr;
    if (st == nullptr || s->layer == nullptr || s->layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    st->windows.clear();
    st->window_filters = 0;
    const DB_SDO_TILING& tiling = st->layout.tiling;
    const size_t code_size = db_sdo_tile_code_size(tiling.level);
    if (code_size == 0)
        return db_sdo_tiling_check(tiling);
    for (int32_t i = 0; i < count && i < s->num_filters; ++i) {
        const VX_FILTER& f = s->filters[i];
        if (!db_sdo_window_filter(f))
            continue;
        /* the filters are tested in the layer's system units: the window is tiled in them,
         * whatever reference the filter's shape came with */
        FEATURE_STRUCT in_layer = *f.filter.shape;
        in_layer.coordref = s->layer->coordref;
        std::vector<unsigned char> codes;
        int32_t tiles = 0;
        const int rc = db_sdo_tile_shape(tiling, &in_layer, &codes, &tiles);
        if (rc == VX_INVALID_SHAPE || rc == VX_OUT_OF_SVMEM) {
            /* a shape the tiler cannot take (an area without area, more tiles than a shape
             * may have) narrows nothing: the exact test alone decides on that filter */
            db_debug("db_sdo_CreateUserQueryWindow: filter %d gives no window (%d)\n", i + 1, rc);
            continue;
        }
        if (rc != 0)
            return rc;
        /* a filter shape without points has no tiles: nothing can share a point with it */
        st->windows.push_back(codes_text(codes, code_size));
        ++st->window_filters;
    }
    return 0;
}
