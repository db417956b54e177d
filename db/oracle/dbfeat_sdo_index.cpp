/*
 * db/oracle/dbfeat_sdo_index.cpp
 *    The spatial index of geometry-object columns (see dbfeat_sdo_index.h).
 *
 * INTERFACE ROUTINES
 *    DB_sqltype_create_index, db_sqltype_create_index, db_sqltype_drop_index,
 *    db_sqltype_index_parameters, db_sqltype_create_index_by_param, db_sqltype_analyze_index
 *
 * NOTES
 *    The parameter list reaches SQL only as the index's comment, a literal: it is built from
 *    integers, the reader's SDO_LAYER_GTYPE ("POINT") and an SDO_INDEX_SHAPE text checked
 *    against the items' characters, none of which can end a literal.
 */
#include "db/oracle/dbfeat_sdo_index.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/zylmisc.h"
#include "db/common/dbident.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_layer.h"

namespace {

/* nil, line, simple line, area, 3D, multipart, measured, annotation, CAD, external: a layer
 * with none of them holds single 2D points. */
constexpr uint32_t kNotPointOnly = 0x86d001d;
constexpr uint32_t kAdopted = 0x20;

/* Where the index of a layer goes: its table (owner.table), the column and the index name. */
struct Target {
    std::string table;
    std::string column;
    std::string index;     /* bare, as CREATE INDEX takes it */
    std::string qualified; /* owner.index, as DROP and COMMENT take it */
};

/* The external kind indexes its business table's own column under the layer's index name; the
 * SQL kind its feature table's points, under a name of the feature table (the layer's index
 * name is its business table's fid index). -196 for the other kinds. */
int target_of(DB_CONTEXT* ctx, const LAYER* layer, Target* out)
{
    DbLayerNames n;
    int rc = db_layer_names(ctx, layer, &n);
    if (rc != 0)
        return rc;
    if (n.kind == DB_STORAGE_EXTERNAL) {
        *out = {n.business, n.column, db_layer_index_name(layer->layer_id, "shape"), ""};
    } else if (n.kind == DB_STORAGE_SQL) {
        *out = {n.feature, "points", n.feature_bare + "_sdo_ix1", ""};
    } else {
        return VX_INVALID_STORAGE_TYPE;
    }
    out->qualified = n.owner + "." + out->index;
    return 0;
}

/* An item text of SDO_INDEX_SHAPE: words, numbers, '=', ',', '.', '-' and blanks. */
bool shape_text_is_items(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!(std::isalnum(c) || c == '_' || c == '=' || c == ',' || c == '.' || c == '-' ||
              c == ' '))
            return false;
    }
    return true;
}

void append_item(std::string* text, const char* name, int32_t value)
{
    *text += std::string(name) + " = " + std::to_string(value) + ",";
}

/* The kind's items: 0; -318 for a grid or unknown kind. */
int kind_items(std::string* text, const LAYER* layer, const DB_LAYER_STORAGE_CONFIG* c)
{
    int32_t kind = 0;
    double level = 0, tiles = 0, unused = 0;
    const int rc = VXS_layerinfo_get_spatial_index(layer, &kind, &level, &tiles, &unused, 0);
    if (rc != 0)
        return rc;
    switch (kind) {
    case SPIDX_DBTUNE:
        append_item(text, "SDO_LEVEL", c->sdo_level < 0 ? 6 : c->sdo_level);
        if (c->sdo_numtiles != -1)
            append_item(text, "SDO_NUMTILES", c->sdo_numtiles);
        return 0;
    case SPIDX_HYBRID:
        append_item(text, "SDO_LEVEL", static_cast<int32_t>(level));
        append_item(text, "SDO_NUMTILES", static_cast<int32_t>(tiles));
        return 0;
    case SPIDX_FIXED:
        append_item(text, "SDO_LEVEL", static_cast<int32_t>(level));
        return 0;
    case SPIDX_RTREE:
        return 0;
    default:
        return VX_INVALID_INDEX_TYPE;
    }
}

/* The list alone: the items of db_sqltype_index_parameters without the surrounding text. */
int parameter_list(const LAYER* layer, const DB_LAYER_STORAGE_CONFIG* config, std::string* out)
{
    std::string text = "PARAMETERS('";
    const int rc = db_sqltype_index_parameters(&text, layer, config);
    if (rc != 0)
        return rc;
    *out = text.substr(12, text.size() - 14);
    return 0;
}

/* A failed index statement: the DBMS's number kept as native code, the index type named after
 * the first message, the transaction rolled back. */
void index_failure(DB_CONTEXT* ctx, const char* who, int rc, const std::string& sql)
{
    std::fprintf(stderr, "%s ExImmed Error (%d)\n", who,
                 ctx->error.ext_error != 0 ? ctx->error.ext_error : rc);
    std::fprintf(stderr, "SQL:\n%s\n\n", sql.c_str());
    db_ctx_append_error_text(ctx, DB_SDO_INDEX_TYPE_NAME);
    DbKeptError kept(ctx);
    db_rollback(ctx);
}

/* CREATE INDEX of the box of column on table, with parameters as its comment; a failure is
 * rolled back and the name dropped again, so that no half-made index stays. 0 or -51. */
int create_gist(DB_CONTEXT* ctx, const char* who, const Target& t, const std::string& parameters)
{
    const std::string sql = "CREATE INDEX " + t.index + " ON " + t.table + " USING gist (" +
                            ctx->admin_schema + ".sdo_box(" + t.column + "))";
    int rc = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_SEGMENT);
    if (rc == 0) {
        const std::string comment = "COMMENT ON INDEX " + t.qualified + " IS '" + parameters + "'";
        rc = db_execute_immediate(ctx, comment.c_str(), 1, DB_EXEC_SEGMENT);
    }
    if (rc == 0)
        return 0;
    index_failure(ctx, who, rc, sql);
    DbKeptError kept(ctx);
    const std::string drop = "DROP INDEX IF EXISTS " + t.qualified;
    db_execute_immediate(ctx, drop.c_str(), 1, DB_EXEC_SEGMENT);
    return VX_DBMS_ERROR;
}

/* Whether table already has a GiST index on the box of column (under any name). */
int has_box_index(DB_CONTEXT* ctx, const Target& t, bool* found)
{
    const size_t dot = t.table.find('.');
    const std::string owner = t.table.substr(0, dot), table = t.table.substr(dot + 1);
    const std::string expression = "sdo_box(" + t.column + ")";
    static const char* const kSql =
        "SELECT count(*)::int4 FROM pg_catalog.pg_index x JOIN pg_catalog.pg_class i ON i.oid = "
        "x.indexrelid JOIN pg_catalog.pg_am a ON a.oid = i.relam JOIN pg_catalog.pg_class r ON "
        "r.oid = x.indrelid JOIN pg_catalog.pg_namespace n ON n.oid = r.relnamespace WHERE "
        "n.nspname = :1 AND r.relname = :2 AND a.amname = 'gist' AND x.indnatts = 1 AND "
        "pg_catalog.pg_get_expr(x.indexprs, x.indrelid) LIKE '%' || :3";
    ScopedSda q(ctx, 3, 1);
    std::string values[3] = {owner, table, expression};
    int32_t count = 0;
    int rc = db_sda_prepare_stmt(q.get(), kSql);
    for (int32_t k = 0; rc == 0 && k < 3; ++k)
        rc = db_sda_bind_by_pos(q.get(), k + 1, values[k].data(),
                                static_cast<int32_t>(values[k].size() + 1), DB_ORA_STRING, nullptr,
                                nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, &count, sizeof count, DB_ORA_INTEGER, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    *found = rc == 0 && count > 0;
    return rc == DB_ORA_NO_DATA ? 0 : rc;
}

int drop_gist(DB_CONTEXT* ctx, const Target& t)
{
    const std::string sql = "DROP INDEX IF EXISTS " + t.qualified;
    const int rc = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_SEGMENT);
    if (rc != 0)
        index_failure(ctx, "db_sqltype_drop_index()", rc, sql);
    return rc;
}

int create_for_layer(DB_CONTEXT* ctx, const LAYER* layer, const DB_LAYER_STORAGE_CONFIG* config)
{
    if (layer->gsize1 == -1.0) {
        const int dropped = db_sqltype_drop_index(ctx, layer);
        std::fprintf(stderr, "db_sqltype_create_index: drop_spidx ret=%d\n", dropped);
        return 0;
    }
    std::string parameters;
    int rc = parameter_list(layer, config, &parameters);
    Target t;
    if (rc == 0)
        rc = target_of(ctx, layer, &t);
    bool exists = false;
    if (rc == 0)
        rc = has_box_index(ctx, t, &exists);
    if (rc != 0 || exists) /* an index of the kind already there: nothing more to do */
        return rc;
    rc = create_gist(ctx, "db_sqltype_create_index()", t, parameters);
    return rc != 0 ? rc : db_sqltype_analyze_index(ctx, layer->layer_id, layer->owner);
}

/* owner.name or name, each part checked; the parts in lower case. */
int split_checked(DB_CONTEXT* ctx, const char* name, std::string* owner, std::string* bare)
{
    const std::string text = name != nullptr ? name : "";
    const size_t dot = text.find('.');
    *owner = dot == std::string::npos ? "" : text.substr(0, dot);
    *bare = dot == std::string::npos ? text : text.substr(dot + 1);
    if (bare->empty() || DB_check_identifier(ctx, bare->c_str()) != 0 ||
        (dot != std::string::npos &&
         (owner->empty() || DB_check_identifier(ctx, owner->c_str()) != 0)))
        return VX_INVALID_IDENTIFIER;
    *owner = db_ascii_lower(owner->c_str());
    *bare = db_ascii_lower(bare->c_str());
    return 0;
}

int create_by_param(DB_CONTEXT* ctx, const char* table, const char* index, const char* column,
                    const char* parameters, const char* keyword)
{
    std::string table_owner, table_bare, index_owner, index_bare, column_owner, column_bare;
    if (split_checked(ctx, table, &table_owner, &table_bare) != 0 ||
        split_checked(ctx, index, &index_owner, &index_bare) != 0 ||
        split_checked(ctx, column, &column_owner, &column_bare) != 0 || !column_owner.empty())
        return VX_INVALID_IDENTIFIER;
    std::string list;
    if (parameters != nullptr) {
        list = parameters;
    } else {
        DbLayerConfig config;
        const int rc = db_layer_read_config(ctx, keyword, &config);
        if (rc != 0)
            return rc;
        list = config.rec->sdo_index_shape;
    }
    if (!shape_text_is_items(list.c_str()))
        return VX_INVALID_PARAM_VALUE;
    /* an index lives in its table's schema */
    const std::string schema = table_owner.empty() ? index_owner : table_owner;
    Target t;
    t.table = schema.empty() ? table_bare : schema + "." + table_bare;
    t.column = column_bare;
    t.index = index_bare;
    t.qualified = schema.empty() ? index_bare : schema + "." + index_bare;
    return create_gist(ctx, "db_sqltype_create_index_by_param()", t, list.empty() ? " " : list);
}

} // namespace

int db_sqltype_index_parameters(std::string* text, const LAYER* layer,
                                const DB_LAYER_STORAGE_CONFIG* c)
{
    if (text == nullptr || layer == nullptr || c == nullptr)
        return VX_INVALID_POINTER;
    std::string items;
    int rc = kind_items(&items, layer, c);
    if (rc != 0)
        return rc;
    if (c->sdo_maxlevel != -1)
        append_item(&items, "SDO_MAXLEVEL", c->sdo_maxlevel);
    if (c->sdo_commit_interval != -1)
        append_item(&items, "SDO_COMMIT_INTERVAL", c->sdo_commit_interval);
    const char* gtype = c->sdo_layer_gtype;
    if ((layer->eflags & kNotPointOnly) == 0 && gtype[0] != '\0') {
        if (!shape_text_is_items(gtype))
            return VX_INVALID_PARAM_VALUE;
        items += std::string("LAYER_GTYPE = ") + gtype + ",";
    }
    if (c->sdo_index_shape[0] != '\0') {
        if (!shape_text_is_items(c->sdo_index_shape))
            return VX_INVALID_PARAM_VALUE;
        items += std::string(" ") + c->sdo_index_shape + ",";
    }
    /* the last item's comma goes; an empty list leaves the text's own quote */
    if (!items.empty())
        items.pop_back();
    *text += items + "')";
    return 0;
}

int db_sqltype_create_index(DB_CONTEXT* ctx, const LAYER* layer,
                            const DB_LAYER_STORAGE_CONFIG* config)
{
    if (ctx == nullptr || layer == nullptr || config == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int { return create_for_layer(ctx, layer, config); });
}

int db_sqltype_drop_index(DB_CONTEXT* ctx, const LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    if ((layer->eflags & kAdopted) != 0)
        return 0;
    return db_guard([&]() -> int {
        Target t;
        const int rc = target_of(ctx, layer, &t);
        return rc != 0 ? rc : drop_gist(ctx, t);
    });
}

int db_sqltype_create_index_by_param(DB_CONTEXT* ctx, const char* table, const char* index,
                                     const char* column, const char* parameters,
                                     const char* keyword)
{
    if (ctx == nullptr || table == nullptr || index == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard(
        [&]() -> int { return create_by_param(ctx, table, index, column, parameters, keyword); });
}

int db_sqltype_analyze_index(DB_CONTEXT* ctx, int32_t layer_id, const char* /*owner*/)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_with_cached_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        Target t;
        const int rc = target_of(ctx, l.layer, &t);
        if (rc != 0)
            return rc;
        const std::string sql = "ANALYZE " + t.table;
        return db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT);
    });
}

ZYL_BEGIN_DECLS

int DB_sqltype_create_index(DB_CONTEXT* ctx, const LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        DbLayerConfig config;
        const char* keyword = layer->layer_config[0] != '\0' ? layer->layer_config : "DEFAULTS";
        int rc = db_layer_read_config(ctx, keyword, &config);
        if (rc != 0)
            return rc;
        DB_LAYER_STORAGE_CONFIG* c = config.rec;
        if (c->sdo_level <= 0)
            c->sdo_level = 6;
        if (c->sdo_commit_interval <= 0)
            c->sdo_commit_interval = 100;
        if (c->sdo_maxlevel <= 0)
            c->sdo_maxlevel = 30;
        return create_for_layer(ctx, layer, c);
    });
}

ZYL_END_DECLS
