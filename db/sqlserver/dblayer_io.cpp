/*
 * db/sqlserver/dblayer_io.cpp
 *    The feature and spatial-index tables of a layer.
 *
 * INTERFACE ROUTINES
 *    See dblayer_io.h.
 */
#include "db/sqlserver/dblayer_io.h"

#include <string>

#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "vx_codes.h"

namespace {

/* The storage bits in the order they are tested. */
constexpr int32_t kStorageKinds[] = {DB_STORAGE_BINARY, DB_STORAGE_NORMALIZED, DB_STORAGE_WKB,
                                     DB_STORAGE_SQL_TYPE};

}  // namespace

int db_layer_get_storage_type(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id,
                              int32_t* kind)
{
    if (ctx == nullptr || kind == nullptr)
        return VX_INVALID_POINTER;
    LAYER* layer = nullptr;
    const int code = DB_layer_get_info(ctx, stream, layer_id, &layer);
    if (code != 0)
        return code;
    if (layer == nullptr)
        return VX_LAYER_NOT_FOUND;
    *kind = VX_INVALID_STORAGE_TYPE;
    for (int32_t bit : kStorageKinds) {
        if ((layer->eflags & static_cast<uint32_t>(bit)) != 0) {
            *kind = bit;
            break;
        }
    }
    return 0;
}

int DB_layer_get_max_fid(DB_CONTEXT* ctx, int32_t layer_id, int32_t* max)
{
    if (ctx == nullptr || max == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int32_t kind = 0;
        const int code = db_layer_get_storage_type(ctx, nullptr, layer_id, &kind);
        if (code != 0)
            return code;
        if (kind != DB_STORAGE_BINARY)
            return VX_INVALID_STORAGE_TYPE;
        *max = 0;
        char table[DB_NAME_TEXT_SIZE];
        db_feature_table_name(ctx, nullptr, layer_id, table);
        if (DB_check_identifier(ctx, table) != 0)
            return VX_INVALID_IDENTIFIER;
        return db_select_int(ctx, (std::string("SELECT MAX(fid) FROM ") + table).c_str(), max);
    });
}
