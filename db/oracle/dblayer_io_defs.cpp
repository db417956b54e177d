/*
 * db/oracle/dblayer_io_defs.cpp
 *    Layer definitions written through the layers_util package: a layer with its
 *    geometry-column row, its deletion, its update (with the spatial reference), its extent
 *    and its table's name; the srid of a coordinate reference, found or made; and the obsolete
 *    entry points of the direct writes.
 *
 * INTERFACE ROUTINES
 *    DB_sp_layers_def_insert, DB_sp_layers_def_delete, DB_sp_layers_def_update,
 *    DB_sp_layers_def_update_extent, DB_sp_layers_def_change_table_name
 *    db_sp_find_srid                 - the srid of an equal reference, else a new one
 *    db_layer_geometry_type, db_layer_geometry_storage_type - the geometry-column values
 *    DB_layers_def_insert, DB_layers_def_delete, DB_layers_def_update,
 *    DB_layers_def_change_table_name - obsolete: -1 with the first library's message
 *
 * NOTES
 *    Each write is one package call, "SELECT <admin>_layers_util.<procedure>(...)", its record
 *    arguments written ROW(:a, ...)::<record type> with every value bound; a refusal of the
 *    package ZYnnn gives -nnn, another failure -51 with the failure's code (db_package_execute).
 *    The insert, delete, update and rename commit when they succeed, as the first library's do,
 *    unless the caller holds the commits (DB_trans_hold_commits, HoldCommits) or a user
 *    transaction is open; the extent is left to the caller's transaction. A failure commits
 *    nothing: a refused call undoes itself alone, and the update's spatial-reference steps roll
 *    back where the definitions' path says so.
 *
 *    The normalized kind needs its own tables, which a later step brings: its definitions
 *    answer -196 and change nothing.
 *
 *    The interface's DB_layers_def_insert is the obsolete one, as in the first library: the
 *    direct insert the layers-table migration writes with is db_layers_def_insert_row
 *    (dbget_layer_migrate.cpp), a name of this library only.
 */
#include "db/oracle/dblayer_io_defs.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/interface/dbgetid.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbget_layer.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kPackage = "layers_util";

/* One argument of a package call: a bound value (or NULL) under its placeholder name. */
struct Arg {
    std::string name;
    int32_t type = DB_ORA_INTEGER;
    int32_t integer = 0;
    double number = 0;
    std::string text;
    int16_t indicator = 0;
};

/* A package call's arguments, grouped into its record arguments (type named) and plain ones
 * (type empty). */
struct Group {
    std::string record_type;
    std::vector<Arg> args;
};

Arg int_arg(const char* name, int32_t v)
{
    Arg a;
    a.name = name;
    a.integer = v;
    return a;
}

Arg double_arg(const char* name, double v)
{
    Arg a;
    a.name = name;
    a.type = DB_ORA_FLOAT;
    a.number = v;
    return a;
}

Arg text_arg(const char* name, const char* v, bool null_when_empty = false)
{
    Arg a;
    a.name = name;
    a.type = DB_ORA_STRING;
    a.text = v != nullptr ? v : "";
    if (null_when_empty && a.text.empty())
        a.indicator = -1;
    return a;
}

Arg null_arg(const char* name, int32_t type = DB_ORA_INTEGER)
{
    Arg a;
    a.name = name;
    a.type = type;
    a.indicator = -1;
    return a;
}

/* "SELECT <schema>.<procedure>(ROW(:a, ...)::<schema>.<type>, :b, ...)": the package's
 * schema and every placeholder checked by the package call's builder. */
int call_text(DB_CONTEXT* ctx, const char* procedure, const std::vector<Group>& groups,
              std::string* out)
{
    std::vector<std::string> names;
    for (const Group& g : groups)
        for (const Arg& a : g.args)
            names.push_back(a.name);
    std::string checked;
    if (const int rc = db_package_call_text(ctx, kPackage, procedure, names, &checked); rc != 0)
        return rc;
    const size_t open = checked.find('(');
    const std::string head = checked.substr(0, open + 1); /* "SELECT schema.procedure(" */
    const std::string schema = head.substr(7, head.find('.') - 7);
    std::string text = head;
    for (size_t g = 0; g < groups.size(); ++g) {
        std::string list;
        for (size_t i = 0; i < groups[g].args.size(); ++i)
            list += (i > 0 ? ", :" : ":") + groups[g].args[i].name;
        if (g > 0)
            text += ", ";
        text += groups[g].record_type.empty()
                    ? list
                    : "ROW(" + list + ")::" + schema + "." + groups[g].record_type;
    }
    *out = text + ")";
    return 0;
}

/* Prepares, binds and runs one call; the package's outcome rule. */
int run_call(DB_CONTEXT* ctx, const char* procedure, std::vector<Group> groups)
{
    std::string text;
    if (const int rc = call_text(ctx, procedure, groups, &text); rc != 0)
        return rc;
    int32_t count = 0;
    for (const Group& g : groups)
        count += static_cast<int32_t>(g.args.size());
    ScopedSda sda(ctx, count, 0);
    int rc = db_sda_prepare_stmt(sda.get(), text.c_str());
    for (Group& g : groups)
        for (Arg& a : g.args) {
            if (rc != 0)
                break;
            void* value = a.type == DB_ORA_STRING  ? static_cast<void*>(a.text.data())
                          : a.type == DB_ORA_FLOAT ? static_cast<void*>(&a.number)
                                                   : static_cast<void*>(&a.integer);
            const int32_t size = a.type == DB_ORA_STRING  ? static_cast<int32_t>(a.text.size() + 1)
                                 : a.type == DB_ORA_FLOAT ? 8
                                                          : 4;
            rc = db_sda_bind_by_name(sda.get(), (":" + a.name).c_str(), value, size, a.type,
                                     &a.indicator, nullptr);
        }
    if (rc != 0)
        return VX_DBMS_ERROR;
    return db_package_execute(sda.get(), kPackage, procedure, 1);
}

/* The names of a definition, each one identifier: 0 or -322. */
int check_names(DB_CONTEXT* ctx, const char* owner, const std::string& table, const char* column)
{
    for (const char* name : {owner, table.c_str(), column})
        if (const int rc = DB_check_identifier(ctx, name); rc != 0)
            return rc;
    return 0;
}

/* A definition written: committed, as the first library commits it, unless the caller holds
 * the commits (its own transaction then ends it) or a user transaction is open. */
int commit_written(DB_CONTEXT* ctx, int rc)
{
    if (rc != 0 || db_commits_held(ctx) || ctx->user_transaction)
        return rc;
    if (db_oci_commit(ctx) == 0)
        return 0;
    db_ctx_set_dbms_error(ctx, db_ctx_oci_error(ctx));
    return VX_DBMS_ERROR;
}

std::string trimmed(const char* text)
{
    std::string s(text != nullptr ? text : "");
    s.push_back('\0');
    VXS_RemoveSpaces(s.data());
    s.resize(std::strlen(s.c_str()));
    return s;
}

/* The ROW of a layer record: every field of layer_record_t in its order. */
Group layer_group(const LAYER& l, const std::string& table, int32_t srid, bool insert)
{
    Group g{"layer_record_t", {}};
    auto& a = g.args;
    a.push_back(int_arg("layer_id", l.layer_id));
    a.push_back(text_arg("description", l.description, true));
    a.push_back(null_arg("database_name", DB_ORA_STRING));
    a.push_back(insert ? text_arg("owner", l.owner) : null_arg("owner", DB_ORA_STRING));
    a.push_back(insert ? text_arg("table_name", table.c_str())
                       : null_arg("table_name", DB_ORA_STRING));
    a.push_back(insert ? text_arg("spatial_column", l.spatial_column)
                       : null_arg("spatial_column", DB_ORA_STRING));
    a.push_back(int_arg("eflags", static_cast<int32_t>(l.eflags)));
    a.push_back(int_arg("layer_mask", l.layer_mask));
    a.push_back(double_arg("gsize1", l.gsize1));
    a.push_back(double_arg("gsize2", l.gsize2));
    a.push_back(double_arg("gsize3", l.gsize3));
    a.push_back(double_arg("minx", l.envelope.minx));
    a.push_back(double_arg("miny", l.envelope.miny));
    a.push_back(double_arg("maxx", l.envelope.maxx));
    a.push_back(double_arg("maxy", l.envelope.maxy));
    a.push_back(insert ? int_arg("cdate", static_cast<int32_t>(std::time(nullptr)))
                       : null_arg("cdate"));
    a.push_back(text_arg("layer_config", l.layer_config, true));
    a.push_back(l.optimal_array_size != 0 ? int_arg("optimal_array_size", l.optimal_array_size)
                                          : null_arg("optimal_array_size"));
    a.push_back(null_arg("stats_date"));
    a.push_back(int_arg("minimum_id", l.minimum_id));
    a.push_back(insert ? int_arg("srid", srid) : null_arg("srid"));
    a.push_back(insert ? int_arg("base_layer_id", l.base_layer_id) : null_arg("base_layer_id"));
    return g;
}

/* A normalized layer's shape: its coordinate dimension (2, and one more each for Z and
 * measures) and its ordinates per geometry row (max_ppr, `SDO_ORDCNT` of its keyword, 16 when
 * it names none or the keyword has none). */
struct NormalizedShape {
    int32_t dimension = 0;
    int32_t ordinates = 0;
};

constexpr int32_t kDefaultOrdinates = 16;

int normalized_shape(DB_CONTEXT* ctx, const LAYER& l, NormalizedShape* out)
{
    out->dimension = 2 + ((l.eflags & VX_EFLAG_3D) != 0 ? 1 : 0) +
                     ((l.eflags & VX_EFLAG_MEASURED) != 0 ? 1 : 0);
    out->ordinates = kDefaultOrdinates;
    if (l.layer_config[0] == '\0')
        return 0;
    DB_LAYER_STORAGE_CONFIG config{};
    db_layer_storage_config_reset(&config);
    if (const int rc = db_read_layer_config_keyword(ctx, &config, l.layer_config); rc != 0)
        return rc;
    if (config.sdo_ordcnt >= 0)
        out->ordinates = config.sdo_ordcnt;
    return 0;
}

/* The ROW of the layer's geometry-column record; shape: a normalized layer's (else unused). */
Group geocol_group(const LAYER& l, const std::string& table, int32_t kind, int32_t srid,
                   const NormalizedShape& shape)
{
    char feature[DB_NAME_TEXT_SIZE];
    LAYER named = l;
    std::snprintf(named.table_name, sizeof named.table_name, "%s", table.c_str());
    db_layer_feature_table_name(&named, feature, 0);
    const bool normalized = kind == DB_STORAGE_NORMALIZED;
    const bool in_feature_table = kind == DB_STORAGE_LONG_RAW || normalized;
    Group g{"geocol_record_t", {}};
    auto& a = g.args;
    a.push_back(null_arg("f_table_catalog", DB_ORA_STRING));
    a.push_back(text_arg("f_table_schema", l.owner));
    a.push_back(text_arg("f_table_name", table.c_str()));
    a.push_back(text_arg("f_geometry_column", l.spatial_column));
    a.push_back(null_arg("g_table_catalog", DB_ORA_STRING));
    a.push_back(text_arg("g_table_schema", l.owner));
    a.push_back(text_arg("gcol_table_name", in_feature_table ? feature : table.c_str()));
    a.push_back(int_arg("storage_type", db_layer_geometry_storage_type(kind)));
    a.push_back(int_arg("geometry_type", db_layer_geometry_type(l.eflags)));
    a.push_back(normalized ? int_arg("coord_dimension", shape.dimension)
                           : null_arg("coord_dimension"));
    a.push_back(normalized ? int_arg("max_ppr", shape.ordinates) : null_arg("max_ppr"));
    a.push_back(int_arg("gcol_srid", srid));
    return g;
}

int kind_of(const LAYER& l, int32_t* kind)
{
    *kind = db_layer_storage_kind(l.eflags);
    return *kind < 0 ? *kind : 0;
}

/* The cached layer layer_id, when its kind of storage is one this library changes. */
int changeable_layer(DB_CONTEXT* ctx, int32_t layer_id, LAYER** layer)
{
    const int rc = DB_layer_get_info(ctx, nullptr, layer_id, layer);
    int32_t kind = 0;
    return rc != 0 ? rc : kind_of(**layer, &kind);
}

/* The number of layers and raster columns that share the layer's srid. */
int srid_users(DB_CONTEXT* ctx, int32_t layer_id, int32_t* count)
{
    char layers[DB_NAME_TEXT_SIZE];
    char rasters[DB_NAME_TEXT_SIZE];
    db_layers_table_name(ctx, layers);
    db_raster_columns_table_name(ctx, rasters);
    ScopedSda sda(ctx, 1, 1);
    int32_t id = layer_id;
    int rc = db_sda_prepare_stmt(sda.get(),
                                 (std::string("SELECT COUNT(DISTINCT a.layer_id) + COUNT(DISTINCT "
                                              "b.rastercolumn_id) FROM ") +
                                  layers + " a LEFT JOIN " + rasters +
                                  " b ON a.srid = b.srid WHERE a.srid = (SELECT srid FROM " +
                                  layers + " WHERE layer_id = :layer_id)")
                                     .c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(sda.get(), ":layer_id", &id, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc =
            db_sda_define_by_pos(sda.get(), 1, count, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
    if (rc == 0 || rc == DB_ORA_NO_DATA)
        return 0;
    db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda.get()));
    db_debug("DB_sp_layers_def_update() OCI error (%d).\n", db_sda_oci_error(sda.get()).native);
    return VX_DBMS_ERROR;
}

/* The largest srid + 1 (1 for an empty table). */
int next_srid(DB_CONTEXT* ctx, int32_t* srid)
{
    char refs[DB_NAME_TEXT_SIZE];
    db_spatial_references_table_name(ctx, refs);
    ScopedSda sda(ctx, 0, 1);
    int32_t largest = 0;
    int16_t indicator = 0;
    int rc = db_sda_prepare_stmt(sda.get(), (std::string("select max(srid) from ") + refs).c_str());
    if (rc == 0)
        rc = db_sda_define_by_pos(sda.get(), 1, &largest, 4, DB_ORA_INTEGER, &indicator, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
    if (rc != 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_NULL_FETCHED) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda.get()));
        return VX_DBMS_ERROR;
    }
    if (largest >= INT32_MAX)
        return VX_INVALID_PARAM_VALUE;
    *srid = rc != 0 || indicator == -1 ? 1 : largest + 1;
    return 0;
}

} // namespace

int32_t db_layer_geometry_type(uint32_t eflags)
{
    const bool multi = (eflags & VX_EFLAG_MULTI_PART) != 0;
    int32_t kinds = 0;
    int32_t type = 0;
    if (eflags & VX_EFLAG_POINT) {
        type = multi ? 7 : 1;
        ++kinds;
    }
    if (eflags & (VX_EFLAG_LINE | VX_EFLAG_SIMPLE_LINE)) {
        type = multi ? 9 : 3;
        ++kinds;
    }
    if (eflags & VX_EFLAG_AREA) {
        type = multi ? 11 : 5;
        ++kinds;
    }
    return kinds > 1 ? 6 : type;
}

int32_t db_layer_geometry_storage_type(int32_t kind)
{
    if (kind == DB_STORAGE_NORMALIZED)
        return 0;
    return kind == DB_STORAGE_LONG_RAW ? 1 : 2;
}

int db_sp_find_srid(DB_CONTEXT* ctx, const COORDREF* coordref, int32_t* srid)
{
    if (ctx == nullptr || coordref == nullptr || srid == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = db_find_srid_by_coordref(ctx, coordref, srid);
        if (rc != VX_OPERATION_FAILED)
            return rc;
        rc = run_call(ctx, "lock_spatial_ref", {});
        if (rc == VX_DBMS_ERROR && ctx->error.ext_error == -DB_ORA_RESOURCE_BUSY)
            return VX_LOCK_CONFLICT;
        if (rc != 0)
            return rc;
        /* another connection may have made an equal one before the lock was ours */
        rc = db_find_srid_by_coordref(ctx, coordref, srid);
        if (rc != VX_OPERATION_FAILED)
            return rc;
        int32_t id = 0;
        if ((rc = next_srid(ctx, &id)) != 0)
            return rc;
        const char* text = coordref->description != nullptr && coordref->description[0] != '\0'
                               ? coordref->description
                               : "UNKNOWN";
        Group spatial{
            "spatial_record_t",
            {int_arg("srid", id), double_arg("falsex", coordref->falsex),
             double_arg("falsey", coordref->falsey), double_arg("xyunits", coordref->xyunits),
             double_arg("falsez", coordref->falsez), double_arg("zunits", coordref->zunits),
             double_arg("falsem", coordref->falsem), double_arg("munits", coordref->munits),
             text_arg("srtext", text)}};
        if ((rc = run_call(ctx, "insert_spatial_ref", {spatial})) != 0)
            return rc;
        *srid = id;
        return 0;
    });
}

ZYL_BEGIN_DECLS

int DB_sp_layers_def_insert(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr || layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int32_t kind = 0;
        if (const int rc = kind_of(*layer, &kind); rc != 0)
            return rc;
        db_ctx_clear_error(ctx);
        const std::string table = trimmed(layer->table_name);
        if (table.empty())
            return VX_INVALID_LAYER_NAME;
        if (const int rc = check_names(ctx, layer->owner, table, layer->spatial_column); rc != 0)
            return rc;
        int32_t srid = 0;
        if (const int rc = db_sp_find_srid(ctx, layer->coordref, &srid); rc != 0)
            return rc;
        NormalizedShape shape;
        if (kind == DB_STORAGE_NORMALIZED)
            if (const int rc = normalized_shape(ctx, *layer, &shape); rc != 0)
                return rc;
        char feature[DB_NAME_TEXT_SIZE];
        LAYER named = *layer;
        std::snprintf(named.table_name, sizeof named.table_name, "%s", table.c_str());
        db_layer_feature_table_name(&named, feature, 0);
        Group g_table{"", {text_arg("g_table_name", feature)}};
        return commit_written(ctx, run_call(ctx, "insert_layer",
                                            {layer_group(*layer, table, srid, true),
                                             geocol_group(*layer, table, kind, srid, shape), g_table}));
    });
}

int DB_sp_layers_def_delete(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (const int rc = db_layer_cache_remove(ctx, layer_id); rc != 0)
            return rc;
        return commit_written(
            ctx, run_call(ctx, "delete_layer", {{"", {int_arg("layer_id", layer_id)}}}));
    });
}

int DB_sp_layers_def_update(DB_CONTEXT* ctx, const LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr || layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        int rc = run_call(ctx, "update_layer", {layer_group(*layer, "", 0, false)});
        if (rc != 0)
            return rc;
        int32_t users = 0;
        if ((rc = srid_users(ctx, layer->layer_id, &users)) != 0)
            return rc;
        if (users == 0) {
            db_debug("DB_sp_layers_def_update error.\n");
            db_oci_rollback(ctx);
            return VX_DBMS_ERROR;
        }
        if (users == 1) {
            const char* text =
                layer->coordref->description != nullptr ? layer->coordref->description : "";
            return commit_written(
                ctx,
                run_call(ctx, "update_spatial_references",
                         {{"", {int_arg("layer_id", layer->layer_id), text_arg("srtext", text)}}}));
        }
        /* shared: the layer takes a srid of its own reference instead of changing theirs */
        int32_t srid = 0;
        if (db_sp_find_srid(ctx, layer->coordref, &srid) != 0)
            return VX_DBMS_ERROR;
        return commit_written(
            ctx, run_call(ctx, "update_layer_srid",
                          {{"", {int_arg("layer_id", layer->layer_id), int_arg("srid", srid)}}}));
    });
}

int DB_sp_layers_def_update_extent(DB_CONTEXT* ctx, int32_t layer_id, double minx, double miny,
                                   double maxx, double maxy)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        LAYER* layer = nullptr;
        int rc = changeable_layer(ctx, layer_id, &layer);
        if (rc != 0)
            return rc;
        return run_call(ctx, "update_layer_extent",
                        {{"",
                          {int_arg("wanted_layer_id", layer_id), double_arg("new_minx", minx),
                           double_arg("new_miny", miny), double_arg("new_maxx", maxx),
                           double_arg("new_maxy", maxy)}}});
    });
}

int DB_sp_layers_def_change_table_name(DB_CONTEXT* ctx, int32_t layer_id, const char* table)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        LAYER* layer = nullptr;
        int rc = changeable_layer(ctx, layer_id, &layer);
        if (rc != 0)
            return rc;
        const std::string name = trimmed(table);
        if (name.empty())
            return VX_INVALID_LAYER_NAME;
        if ((rc = check_names(ctx, layer->owner, name, layer->spatial_column)) != 0)
            return rc;
        return commit_written(
            ctx,
            run_call(
                ctx, "change_layer_table_name",
                {{"", {text_arg("table_name", name.c_str()), int_arg("layer_id", layer_id)}}}));
    });
}

ZYL_END_DECLS
