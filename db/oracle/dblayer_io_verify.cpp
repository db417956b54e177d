/*
 * db/oracle/dblayer_io_verify.cpp
 *    Layer verification and the layer path's srids (see dblayer_io_verify.h).
 *
 * INTERFACE ROUTINES
 *    DB_layer_verify_table, DB_layer_verify, DB_layer_verify_spatial_index_parameters,
 *    db_find_srid, db_lock_spatial_references
 *
 * NOTES
 *    The business table's column is described from the catalogue (DB_table_get_column_defs),
 *    never read: a column that a new layer will add is simply missing (-38), which passes.
 */
#include "db/oracle/dblayer_io_verify.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/zylmisc.h"
#include "db/interface/dbcolumn.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbsdo.h"
#include "db/oracle/dbsdo_layer.h"
#include "db/oracle/dbsref_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr uint32_t kNormalized = VX_EFLAG_STORAGE_NORMALIZED;
constexpr uint32_t kLongRaw = VX_EFLAG_STORAGE_BINARY;
constexpr uint32_t kNoPoints = VX_EFLAG_STORAGE_WKB;
constexpr uint32_t kSql = VX_EFLAG_STORAGE_SQL;
constexpr uint32_t kExternal = VX_EFLAG_STORAGE_EXTERNAL;
constexpr uint32_t kLob = VX_EFLAG_STORAGE_LOB;
constexpr uint32_t kColumnMustExist = VX_EFLAG_VIEW;
constexpr uint32_t kKindBits = kNormalized | kLongRaw | kNoPoints | kExternal | kLob;
constexpr uint32_t kEveryKind = kKindBits | kSql;
constexpr double kUnset = -1.0;
/* an external layer whose extent the keyword's SDO_LB_n / SDO_UB_n fix */
constexpr uint32_t kFixedExtent = 0x40;

/* The kind GEOMETRY_STORAGE names (exact comparison), 0 for none. */
uint32_t kind_of_storage_word(const char* word)
{
    static const struct {
        const char* word;
        uint32_t kind;
    } kWords[] = {{"SDO_GEOMETRY", kExternal},
                  {"NORMALIZED", kNormalized},
                  {"ZYLBINARY", kLongRaw},
                  {"WKB", kNoPoints},
                  {"ZYLLOB", kLob}};
    for (const auto& w : kWords)
        if (std::strcmp(word, w.word) == 0)
            return w.kind;
    return 0;
}

/* Whether the keyword fixes both bounds of both axes (SDO_LB_1, SDO_UB_1, SDO_LB_2, SDO_UB_2). */
bool fixed_extent(const DB_LAYER_STORAGE_CONFIG& c)
{
    return c.sdo_lb_1 != kUnset && c.sdo_ub_1 != kUnset && c.sdo_lb_2 != kUnset &&
           c.sdo_ub_2 != kUnset;
}

/* An external layer defined over an entry the metadata holds already takes its envelope and
 * coordinate reference from it (adopted layers keep theirs). */
int external_from_metadata(DB_CONTEXT* ctx, LAYER* layer)
{
    db_upper_name(ctx, layer->table_name, sizeof layer->table_name);
    db_upper_name(ctx, layer->spatial_column, sizeof layer->spatial_column);
    DB_SDO_GEOM_METADATA entry{};
    const int rc = db_sqltype_select_sdo_geom_metadata(ctx, layer->owner, layer->table_name,
                                                       layer->spatial_column, 0, &entry);
    if (rc == VX_INVALID_SDO_GEOM_METADATA) {
        DB_instance_clear_xerr(ctx);
        return 0;
    }
    if (rc != 0 || (layer->eflags & VX_EFLAG_SPATIAL_TABLE) != 0)
        return rc;
    return db_sqltype_layer_from_metadata(ctx, &entry, layer);
}

/* -161 for a spatial column named like its table, beginning with "#" or holding "-". */
int check_column_name(DB_CONTEXT* ctx, const char* column, const char* table)
{
    char upper_column[sizeof(LAYER::spatial_column)];
    char upper_table[sizeof(LAYER::table_name)];
    std::snprintf(upper_column, sizeof upper_column, "%s", column);
    std::snprintf(upper_table, sizeof upper_table, "%s", table);
    db_upper_name(ctx, upper_column, sizeof upper_column);
    db_upper_name(ctx, upper_table, sizeof upper_table);
    if (std::strcmp(upper_column, upper_table) == 0 || upper_column[0] == '#' ||
        std::strchr(upper_column, '-') != nullptr)
        return VX_INVALID_SPATIAL_COLUMN;
    return DB_check_identifier(ctx, column);
}

/* The keyword's storage record: 0, -87 for a keyword DBTUNE does not hold, or the read's
 * failure. */
int read_keyword(DB_CONTEXT* ctx, const char* keyword, DB_LAYER_STORAGE_CONFIG* config)
{
    db_layer_storage_config_reset(config);
    const int rc = db_read_layer_config_keyword(ctx, config, keyword);
    if (rc != 0)
        return rc;
    if (config->score < 100) {
        db_debug("DB_layer_verify_table() Invalid Layer Configuration keyword '%s'.\n", keyword);
        return VX_INVALID_LAYER_KEYWORD;
    }
    return 0;
}

/* Whether the catalogue gives owner.table's column as one of a composite (object) type: a
 * select describes such a column by its text form. */
bool object_typed(DB_CONTEXT* ctx, const char* owner, const char* table, const char* column)
{
    DB_COLUMN_DESC* columns = nullptr;
    int32_t count = 0;
    if (db_describe_table_columns(ctx, owner, table, &columns, &count) != 0)
        return false;
    std::unique_ptr<DB_COLUMN_DESC[]> owned(columns);
    for (int32_t i = 0; i < count; ++i)
        if (strcasecmp(columns[i].name, column) == 0)
            return columns[i].data_type == DB_ORA_OBJECT;
    return false;
}

/* The business column's definition: 0 (also a missing column the layer adds), -114, -26, or
 * the description's failure. */
int check_column(DB_CONTEXT* ctx, const LAYER& layer, const char* owner, const char* table)
{
    const std::string qualified = std::string(owner) + "." + table;
    char column[sizeof layer.spatial_column];
    std::snprintf(column, sizeof column, "%s", layer.spatial_column);
    char* columns[] = {column};
    VX_COLUMN_DEF* defs = nullptr;
    int rc = DB_table_get_column_defs(ctx, nullptr, qualified.c_str(), nullptr, 1, columns, &defs,
                                      nullptr);
    const bool external = (layer.eflags & kExternal) != 0;
    if (rc == 0) {
        /* an external layer's column holds the geometry objects themselves (which of the
         * object types is checked when the column is made usable) */
        if (defs[0].zyl_type != (external ? VX_SHAPE_TYPE : VX_INTEGER_TYPE) &&
            !(external && object_typed(ctx, owner, table, layer.spatial_column)))
            rc = VX_WRONG_COLUMN_TYPE;
        else if (!external && defs[0].nulls_allowed == 0)
            rc = VX_NOT_NULL_COLUMN;
    }
    std::free(defs);
    if (rc == VX_COLUMN_NOT_FOUND && (layer.eflags & kColumnMustExist) == 0) {
        DB_instance_clear_xerr(ctx);
        return 0;
    }
    return rc;
}

/* A normalized layer over a table that carries the four tables already takes its reference and
 * envelope from their dimension rows when it has the default reference. */
int normalized_tables(DB_CONTEXT* ctx, LAYER* layer)
{
    layer->gsize1 = layer->gsize2 = layer->gsize3 = 0;
    const int rc = db_verify_normalized_layers(ctx, layer);
    if (rc != VX_LAYER_EXISTS)
        return rc;
    const COORDREF* c = layer->coordref;
    if (c == nullptr || c->xyunits != 1.0 || c->falsex != 0.0 || c->falsey != 0.0)
        return 0;
    return db_sdo_layer_set_coordref_from_dims(ctx, layer);
}

} // namespace

int DB_layer_verify_table(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    return db_guard([&]() -> int {
        char user[DB_CTX_NAME_SIZE] = "";
        char owner[32] = "", table[160] = "";
        int rc = DB_instance_get_current_user(ctx, user);
        if (rc == 0)
            rc = db_table_parse_name_with_default(ctx, layer->table_name, user, nullptr, owner,
                                                  table);
        if (rc != 0)
            return rc;
        char upper_user[DB_CTX_NAME_SIZE];
        std::snprintf(upper_user, sizeof upper_user, "%s", user);
        db_upper_name(ctx, upper_user, sizeof upper_user);
        if (std::strcmp(owner, upper_user) != 0)
            return VX_NOT_TABLE_OWNER;
        DB_LAYER_STORAGE_CONFIG config{};
        const bool keyword = layer->layer_config[0] != '\0';
        if (keyword && (rc = read_keyword(ctx, layer->layer_config, &config)) != 0)
            return rc;
        /* the keyword chooses only when the caller named no kind: a geometry-object layer
         * asked for (0x4000000) never takes a second kind from GEOMETRY_STORAGE */
        if (keyword && (layer->eflags & kEveryKind) == 0)
            layer->eflags |= kind_of_storage_word(config.geometry_storage);
        if ((layer->eflags & kSql) != 0 && (layer->eflags & kExternal) == 0)
            layer->eflags = (layer->eflags & ~kSql) | kExternal;
        if ((rc = check_column_name(ctx, layer->spatial_column, table)) != 0)
            return rc;
        std::snprintf(layer->table_name, sizeof layer->table_name, "%s", table);
        if ((rc = check_column(ctx, *layer, owner, table)) != 0)
            return rc;
        /* the four tables hold no annotation and no CAD data: their writes would be lost */
        if ((layer->eflags & kNormalized) != 0 &&
            (layer->eflags & (VX_EFLAG_ANNO | VX_EFLAG_CAD)) != 0)
            return VX_SQL_STORAGE_NO_ANNO_CAD;
        if ((layer->eflags & kNormalized) != 0)
            return normalized_tables(ctx, layer);
        if (keyword && (layer->eflags & kExternal) != 0 && fixed_extent(config))
            layer->eflags |= kFixedExtent;
        return 0;
    });
}

int DB_layer_verify_spatial_index_parameters(const LAYER* layer)
{
    if (layer == nullptr)
        return VX_INVALID_POINTER;
    int32_t kind = 0;
    double v1 = 0, v2 = 0, v3 = 0;
    int32_t rc = VXS_layerinfo_get_spatial_index(layer, &kind, &v1, &v2, &v3, 0);
    if (rc != 0)
        return rc;
    const uint32_t eflags = layer->eflags;
    if ((eflags & (kLongRaw | kLob | kNoPoints)) != 0) {
        if (kind < SPIDX_HYBRID || kind > SPIDX_GRID)
            return VX_INVALID_INDEX_TYPE;
        if (kind == SPIDX_GRID)
            return VXS_verify_grid_sizes(layer->coordref, v1, v2, v3);
        return kind == SPIDX_NONE ? 0 : VX_SPATIAL_INDEX_NOT_CREATED;
    }
    if ((eflags & kExternal) != 0) {
        if (kind < SPIDX_HYBRID || kind > SPIDX_GRID)
            return VX_INVALID_INDEX_TYPE;
        if (kind == SPIDX_GRID)
            return 0; /* DB_layer_verify makes it an R-tree */
        return VXS_verify_spatial_index_parameters(kind, v1, v2, v3, layer->coordref);
    }
    return 0;
}

int DB_layer_verify(DB_CONTEXT* ctx, LAYER* layer)
{
    if (layer == nullptr)
        return VX_INVALID_POINTER;
    if (ctx != nullptr)
        DB_instance_clear_xerr(ctx);
    if ((layer->eflags & kEveryKind) == 0)
        layer->eflags |= kLongRaw;
    int rc = DB_layer_verify_spatial_index_parameters(layer);
    const bool warned = rc == VX_SPATIAL_INDEX_NOT_CREATED;
    if (warned) {
        layer->gsize1 = kUnset;
        layer->gsize2 = 0;
        layer->gsize3 = 0;
        layer->eflags |= VX_EFLAG_NO_SPATIAL_INDEX;
    } else if (rc != 0) {
        return rc;
    } else {
        int32_t kind = 0;
        double v1 = 0, v2 = 0, v3 = 0;
        /* a geometry-object layer asking for a grid gets the R-tree its index stands for */
        if ((layer->eflags & (kExternal | kSql)) != 0 &&
            VXS_layerinfo_get_spatial_index(layer, &kind, &v1, &v2, &v3, 0) == 0 &&
            kind == SPIDX_GRID) {
            layer->gsize1 = -2.0;
            layer->gsize2 = 0;
            layer->gsize3 = 0;
        }
        if ((layer->eflags & VX_EFLAG_LOAD_ONLY) != 0 || layer->gsize1 == kUnset)
            layer->eflags |= VX_EFLAG_NO_SPATIAL_INDEX;
    }
    if (ctx != nullptr && db_layer_storage_kind(layer->eflags) == DB_STORAGE_EXTERNAL &&
        (rc = db_guard([&] { return external_from_metadata(ctx, layer); })) != 0)
        return rc;
    return warned ? VX_SPATIAL_INDEX_NOT_CREATED : 0;
}

int db_find_srid(DB_CONTEXT* ctx, const COORDREF* coordref, int32_t* srid)
{
    int32_t found = 0;
    return db_sref_find_or_insert(ctx, coordref, nullptr, SridSource::kSequence, srid, &found);
}

int db_lock_spatial_references(DB_CONTEXT* ctx, const char* table)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const std::string name = table;
        const size_t dot = name.find('.');
        const std::string first = name.substr(0, dot);
        int rc = DB_check_identifier(ctx, first.c_str());
        if (rc == 0 && dot != std::string::npos)
            rc = DB_check_identifier(ctx, name.substr(dot + 1).c_str());
        if (rc != 0)
            return VX_INVALID_IDENTIFIER;
        rc = db_execute_immediate(ctx, ("LOCK TABLE " + name + " IN EXCLUSIVE MODE NOWAIT").c_str(),
                                  0, DB_EXEC_DEFAULT);
        if (rc == 0)
            return 0;
        if (db_ctx_oci_error(ctx).native == DB_ORA_RESOURCE_BUSY) {
            ctx->error.zyl_error = VX_LOCK_CONFLICT;
            return VX_LOCK_CONFLICT;
        }
        return VX_DBMS_ERROR;
    });
}
