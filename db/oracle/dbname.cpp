/*
 * db/oracle/dbname.cpp
 *    Builders, parsers and matchers of database object names.
 *
 * INTERFACE ROUTINES
 *    See dbname.h.
 */
#include "db/oracle/dbname.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "common/zylmisc.h"
#include "db/interface/dbgetid.h" /* DB_check_identifier */
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbraster_io.h"
#include "db/oracle/dbinstance_io.h"
#include "db/oracle/dbmisc_io.h" /* db_upper_name */
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr size_t kOwnerLength = 31;
constexpr size_t kColumnLength = 31;
constexpr size_t kOwnerBuffer = 32;
constexpr size_t kTableBuffer = 160;
constexpr size_t kColumnBuffer = 32;
constexpr size_t kVersionBuffer = 64;
constexpr uint32_t kStorageBits = VX_EFLAG_STORAGE_NORMALIZED | VX_EFLAG_STORAGE_BINARY |
                                  VX_EFLAG_STORAGE_WKB | VX_EFLAG_STORAGE_SQL |
                                  VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_STORAGE_LOB;

void write(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
void write(char* buffer, const char* format, ...)
{
    if (buffer == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, DB_NAME_TEXT_SIZE, format, args);
    va_end(args);
}

bool empty(const char* s)
{
    return s == nullptr || *s == '\0';
}

void system_table(DB_CONTEXT* ctx, const char* table, char* buffer)
{
    char admin[DB_CTX_NAME_SIZE];
    db_admin_schema_upper(ctx, admin);
    write(buffer, "%s.%s", admin, table);
}

/* [owner.]<prefix><n><suffix> */
void owned(const char* owner, char prefix, int32_t n, const char* suffix, char* buffer)
{
    if (empty(owner))
        write(buffer, "%c%d%s", prefix, n, suffix);
    else
        write(buffer, "%s.%c%d%s", owner, prefix, n, suffix);
}

/* The layer record of layer n through the layer cache; null when it cannot be read. */
const LAYER* cached_layer(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id)
{
    LAYER* layer = nullptr;
    if (ctx == nullptr || DB_layer_get_info(ctx, stream, layer_id, &layer) != 0)
        return nullptr;
    return layer;
}

/* The owner of raster column n's tables: empty when its record cannot be read. */
std::string raster_owner(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id)
{
    if (ctx != nullptr && id != 0 && ctx->raster_names_id == id)
        return ctx->raster_names_owner;
    VX_RASCOLINFO column;
    std::memset(&column, 0, sizeof column);
    const int code = ctx != nullptr ? DB_rastercolumn_get_info_by_id(ctx, stream, id, &column)
                                    : VX_INVALID_POINTER;
    /* -25 (no select privilege) still fills the record: the tables keep their names */
    std::string owner = code == 0 || code == VX_NO_PERMISSIONS ? column.owner : "";
    QmCoordRefFree(column.coordref);
    return owner;
}

/* owner.<name>_n, <name>_n without an owner. */
void owned_raster_table(const std::string& owner, const char* name, int32_t id, char* buffer)
{
    if (!owner.empty())
        write(buffer, "%s.%s_%d", owner.c_str(), name, id);
    else
        write(buffer, "%s_%d", name, id);
}

/* owner.<name>_n of raster column n, <name>_n when it cannot be read. */
void raster_table(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id, const char* name, char* buffer)
{
    owned_raster_table(raster_owner(ctx, stream, id), name, id, buffer);
}

/* ---- parsing ---- */

void clear(char* out, size_t size)
{
    if (out != nullptr && size > 0)
        out[0] = '\0';
}

/* A part checked as a name the library may write unquoted: 0 or VX_INVALID_IDENTIFIER. */
int check_part(DB_CONTEXT* ctx, const DbNamePart& part, size_t max_length)
{
    if (part.quoted || part.text.empty() || part.text.size() > max_length ||
        part.text.size() > kDbPostgresNameBytes)
        return VX_INVALID_IDENTIFIER;
    char buffer[kDbNameParseLimit + 1];
    db_name_copy_part(buffer, sizeof buffer, part.text);
    const int code = DB_check_identifier(ctx, buffer);
    return code == 0 ? 0 : (code == VX_OUT_OF_SVMEM ? code : VX_INVALID_IDENTIFIER);
}

/* Copies a checked part into out, upper-cased through the connection's code page. */
void copy_upper(DB_CONTEXT* ctx, char* out, size_t size, std::string_view part)
{
    char buffer[kDbNameParseLimit + 1];
    db_name_copy_part(buffer, sizeof buffer, part);
    db_upper_name(ctx, buffer, static_cast<int32_t>(sizeof buffer));
    db_name_copy_part(out, size, buffer);
}

/* The name split into 1 to most parts; false for a longer, empty or unreadable name. */
bool split(const char* name, size_t most, DbNameSplit* out)
{
    const size_t length = strnlen(name, kDbNameParseLimit + 1);
    if (length == 0 || length > kDbNameParseLimit)
        return false;
    return db_name_split_parts(std::string_view(name, length), out) && out->count >= 1 &&
           out->count <= most;
}

/* The default owner as a part (the connection's user when none is given). */
DbNamePart default_owner_part(DB_CONTEXT* ctx, const char* given, char* user)
{
    if (given == nullptr) {
        user[0] = '\0';
        DB_instance_get_current_user(ctx, user);
        given = user;
    }
    return DbNamePart{std::string_view(given), false};
}

/* The owner part checked, and copied upper-cased; an empty default owner (a caller that
 * matches any owner) stays empty and names nothing in SQL. */
int take_owner(DB_CONTEXT* ctx, const DbNamePart& o, bool from_default, char* owner)
{
    if (from_default && o.text.empty())
        return 0;
    const int code = check_part(ctx, o, kOwnerLength);
    if (code == 0)
        copy_upper(ctx, owner, kOwnerBuffer, o.text);
    return code;
}

int parse_table(DB_CONTEXT* ctx, const char* name, const char* default_owner, char* owner,
                char* table)
{
    DbNameSplit split_name;
    if (!split(name, 2, &split_name))
        return VX_INVALID_IDENTIFIER;
    char user[DB_NAME_TEXT_SIZE];
    const DbNamePart o =
        split_name.count == 2 ? split_name.parts[0] : default_owner_part(ctx, default_owner, user);
    const DbNamePart& t = split_name.parts[split_name.count - 1];
    int code = check_part(ctx, t, kDbPostgresNameBytes);
    if (code == 0)
        code = take_owner(ctx, o, split_name.count == 1, owner);
    if (code == 0)
        copy_upper(ctx, table, kTableBuffer, t.text);
    return code;
}

int parse_column(DB_CONTEXT* ctx, const char* name, const char* default_owner, char* owner,
                 char* table, char* column)
{
    DbNameSplit split_name;
    if (!split(name, 3, &split_name))
        return VX_INVALID_IDENTIFIER;
    const size_t n = split_name.count;
    const DbNamePart& c = split_name.parts[n - 1];
    int code = check_part(ctx, c, kColumnLength);
    if (code != 0 || n == 1) {
        if (code == 0)
            copy_upper(ctx, column, kColumnBuffer, c.text);
        return code;
    }
    char user[DB_NAME_TEXT_SIZE];
    const DbNamePart o =
        n == 3 ? split_name.parts[0] : default_owner_part(ctx, default_owner, user);
    const DbNamePart& t = split_name.parts[n - 2];
    code = check_part(ctx, t, kDbPostgresNameBytes);
    if (code == 0)
        code = take_owner(ctx, o, n == 2, owner);
    if (code != 0)
        return code;
    copy_upper(ctx, table, kTableBuffer, t.text);
    copy_upper(ctx, column, kColumnBuffer, c.text);
    return 0;
}

/* The parse of name through the context's memo: a name parsed before with the same default
 * owner (for none, the same connection user) takes the code and parts found then, since a
 * parse reads no catalogue. A layer query's set-up meets each of its table names a dozen
 * times, and each parse checks every part against the reserved words. kind tells the parser
 * (table 't', column 'c'); owner, table and column are the parser's outputs (column only for
 * 'c'). */
int memo_parse(DB_CONTEXT* ctx, char kind, const char* name, const char* default_owner,
               char* owner, char* table, char* column)
{
    const auto parse = [&](char* o, char* t, char* c) {
        return kind == 't' ? parse_table(ctx, name, default_owner, o, t)
                           : parse_column(ctx, name, default_owner, o, t, c);
    };
    const size_t length = strnlen(name, kDbNameParseLimit + 1);
    if (length > kDbNameParseLimit || VXS_lever_off("name_cache") != 0)
        return parse(owner, table, column);
    std::string key(1, kind);
    key.push_back(default_owner != nullptr ? '+' : '-');
    key.append(default_owner != nullptr ? default_owner : ctx->user_name).push_back('\0');
    key.append(name, length);
    DbNameMemo& memo = ctx->parsed_names;
    auto found = memo.names.find(key);
    if (found == memo.names.end()) {
        DbParsedName parsed;
        parsed.code = parse(parsed.owner, parsed.table, parsed.column);
        if (parsed.code == VX_OUT_OF_SVMEM)
            return parsed.code; /* says nothing about the name */
        if (memo.names.size() >= kDbNameMemoNames)
            memo.names.clear();
        found = memo.names.emplace(std::move(key), parsed).first;
    }
    const DbParsedName& p = found->second;
    db_name_copy_part(owner, kOwnerBuffer, p.owner);
    db_name_copy_part(table, kTableBuffer, p.table);
    if (kind == 'c')
        db_name_copy_part(column, kColumnBuffer, p.column);
    return p.code;
}

template <typename F> int guarded(F&& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

} // namespace

/* ---- system tables ---- */

void db_layers_table_name(DB_CONTEXT* ctx, char* buffer)
{
    system_table(ctx, "LAYERS", buffer);
}

void db_geometry_columns_table_name(DB_CONTEXT* ctx, char* buffer)
{
    system_table(ctx, "GEOMETRY_COLUMNS", buffer);
}

void db_metadata_table_name(DB_CONTEXT* ctx, char* buffer)
{
    system_table(ctx, "METADATA", buffer);
}

void db_locators_table_name(DB_CONTEXT* ctx, char* buffer)
{
    system_table(ctx, "LOCATORS", buffer);
}

void db_raster_columns_table_name(DB_CONTEXT* ctx, char* buffer)
{
    system_table(ctx, "RASTER_COLUMNS", buffer);
}

void db_spatial_references_table_name(DB_CONTEXT* ctx, char* buffer)
{
    system_table(ctx, "spatial_references", buffer);
}

void db_version_table_name(DB_CONTEXT* ctx, char* buffer)
{
    system_table(ctx, "VERSION", buffer);
}

/* ---- layers ---- */

void db_layer_business_table_name(const LAYER* layer, char* buffer)
{
    if (layer == nullptr)
        write(buffer, "%s", "");
    else
        write(buffer, "%s.%s", layer->owner, layer->table_name);
}

void DB_get_qualify_table_name(const LAYER* layer, char* buffer)
{
    if (layer == nullptr || buffer == nullptr)
        return;
    if (std::strchr(layer->table_name, '.') != nullptr)
        write(buffer, "%s", layer->table_name);
    else
        db_layer_business_table_name(layer, buffer);
}

void db_layer_feature_table_name(const LAYER* layer, char* buffer, int32_t qualified)
{
    if (layer == nullptr)
        write(buffer, "%s", "");
    else if ((layer->eflags & kStorageBits) == VX_EFLAG_STORAGE_NORMALIZED)
        qualified ? write(buffer, "%s.%s_SDOGEOM", layer->owner, layer->table_name)
                  : write(buffer, "%s", "");
    else
        owned(qualified ? layer->owner : nullptr, 'F', layer->layer_id, "", buffer);
}

void db_feature_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, char* buffer)
{
    const LAYER* layer = cached_layer(ctx, stream, layer_id);
    if (layer == nullptr)
        owned(nullptr, 'F', layer_id, "", buffer);
    else
        db_layer_feature_table_name(layer, buffer, 1);
}

void db_spatial_index_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, char* buffer)
{
    const LAYER* layer = cached_layer(ctx, stream, layer_id);
    if (layer == nullptr) {
        owned(nullptr, 'S', layer_id, "", buffer);
        return;
    }
    switch (layer->eflags & kStorageBits) {
    case VX_EFLAG_STORAGE_NORMALIZED:
        write(buffer, "%s.%s_SDOINDEX", layer->owner, layer->table_name);
        break;
    case VX_EFLAG_STORAGE_EXTERNAL:
        write(buffer, "%s", "");
        break;
    default:
        owned(layer->owner, 'S', layer_id, "", buffer);
        break;
    }
}

void db_sdo_layer_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id,
                             const char* table, char* buffer)
{
    const LAYER* layer = cached_layer(ctx, stream, layer_id);
    if (layer != nullptr)
        write(buffer, "%s.%s_SDOLAYER", layer->owner, layer->table_name);
    else
        write(buffer, "%s_SDOLAYER", table != nullptr ? table : "");
}

void db_sdo_dim_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, const char* table,
                           char* buffer)
{
    const LAYER* layer = cached_layer(ctx, stream, layer_id);
    if (layer != nullptr)
        write(buffer, "%s.%s_SDODIM", layer->owner, layer->table_name);
    else
        write(buffer, "%s_SDODIM", table != nullptr ? table : "");
}

void db_spatial_column_index_name(int32_t layer_id, const char* owner, char* buffer)
{
    owned(owner, 'A', layer_id, "_IX1", buffer);
}

/* ---- registered tables ---- */

void db_adds_table_name(int32_t id, const char* owner, char* buffer)
{
    owned(owner, 'A', id, "", buffer);
}

void db_deletes_table_name(int32_t id, const char* owner, char* buffer)
{
    owned(owner, 'D', id, "", buffer);
}

void db_equivalence_table_name(int32_t id, const char* owner, char* buffer)
{
    owned(owner, 'E', id, "", buffer);
}

void db_row_lock_table_name(int32_t id, const char* owner, char* buffer)
{
    owned(owner, 'L', id, "", buffer);
}

void db_adds_rowid_index_name(int32_t id, const char* owner, char* buffer)
{
    owned(owner, 'A', id, "_ROWID_IX1", buffer);
}

void db_rowid_unique_index_name(int32_t id, const char* owner, char* buffer)
{
    owned(owner, 'R', id, "_ZYL_ROWID_UK", buffer);
}

void db_deletes_index_name(int32_t id, const char* owner, char* buffer)
{
    owned(owner, 'D', id, "_IDX2", buffer);
}

void db_adds_index_name(const char* index, char* buffer)
{
    if (empty(index))
        write(buffer, "%s", "");
    else
        write(buffer, "%.28s_a", index);
}

void db_imv_trigger_name(int32_t id, int32_t kind, char* buffer)
{
    static const char* const kKinds[] = {"INSERT", "DELETE", "UPDATE"};
    if (kind >= 0 && kind <= 2)
        write(buffer, "V%d_%s", id, kKinds[kind]);
}

/* ---- rasters ---- */

void db_raster_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id, char* buffer)
{
    raster_table(ctx, stream, id, "ZYL_RAS", buffer);
}

void db_rasterband_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id, char* buffer)
{
    raster_table(ctx, stream, id, "ZYL_BND", buffer);
}

void db_raster_aux_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id, char* buffer)
{
    raster_table(ctx, stream, id, "ZYL_AUX", buffer);
}

void db_raster_block_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id, char* buffer)
{
    raster_table(ctx, stream, id, "ZYL_BLK", buffer);
}

void db_raster_table_names(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id, char* rasters,
                           char* bands, char* aux, char* blocks)
{
    const std::string owner = raster_owner(ctx, stream, id);
    const std::pair<const char*, char*> tables[] = {
        {"ZYL_RAS", rasters}, {"ZYL_BND", bands}, {"ZYL_AUX", aux}, {"ZYL_BLK", blocks}};
    for (const auto& [name, buffer] : tables)
        if (buffer != nullptr)
            owned_raster_table(owner, name, id, buffer);
}

void db_note_raster_names(DB_CONTEXT* ctx, int32_t id, const VX_RASCOLINFO* column)
{
    if (ctx == nullptr || column == nullptr || id == 0)
        return;
    ctx->raster_names_id = id;
    std::snprintf(ctx->raster_names_owner, sizeof ctx->raster_names_owner, "%s", column->owner);
}

void db_forget_raster_names(DB_CONTEXT* ctx)
{
    if (ctx != nullptr)
        ctx->raster_names_id = 0;
}

void db_rastercolumn_block_table_name(const VX_RASCOLINFO* column, char* buffer)
{
    if (column != nullptr)
        write(buffer, "%s.ZYL_BLK_%d", column->owner, column->rastercolumn_id);
}

void db_raster_block_index_name(int32_t id, char* buffer)
{
    write(buffer, "ZYL_BLK_%d_UK", id);
}

/* ---- joiners ---- */

void DB_table_make_name(const char*, const char* owner, const char* table, char* buffer)
{
    if (buffer == nullptr || owner == nullptr || table == nullptr)
        return;
    write(buffer, "%s.%s", owner, table);
}

void db_three_part_name(const char* owner, const char* table, char* buffer)
{
    write(buffer, "%s.%s", owner != nullptr ? owner : "", table != nullptr ? table : "");
}

/* ---- parsers ---- */

int db_table_parse_name_with_default(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                                     char* database, char* owner, char* table)
{
    clear(database, kOwnerBuffer);
    clear(owner, kOwnerBuffer);
    clear(table, kTableBuffer);
    if (ctx == nullptr || name == nullptr || owner == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return guarded([&]() -> int {
        const int code = memo_parse(ctx, 't', name, default_owner, owner, table, nullptr);
        if (code != 0) {
            clear(owner, kOwnerBuffer);
            clear(table, kTableBuffer);
        }
        return code;
    });
}

int DB_table_parse_name(DB_CONTEXT* ctx, const char* name, char* database, char* owner, char* table)
{
    return db_table_parse_name_with_default(ctx, name, nullptr, database, owner, table);
}

int db_column_parse_name_with_default(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                                      char* database, char* owner, char* table, char* column)
{
    clear(database, kOwnerBuffer);
    clear(owner, kOwnerBuffer);
    clear(table, kTableBuffer);
    clear(column, kColumnBuffer);
    if (ctx == nullptr || name == nullptr || owner == nullptr || table == nullptr ||
        column == nullptr)
        return VX_INVALID_POINTER;
    return guarded([&]() -> int {
        const int code = memo_parse(ctx, 'c', name, default_owner, owner, table, column);
        if (code != 0) {
            clear(owner, kOwnerBuffer);
            clear(table, kTableBuffer);
            clear(column, kColumnBuffer);
        }
        return code;
    });
}

int DB_column_parse_name(DB_CONTEXT* ctx, const char* name, char* database, char* owner,
                         char* table, char* column)
{
    return db_column_parse_name_with_default(ctx, name, nullptr, database, owner, table, column);
}

int DB_version_parse_name(DB_CONTEXT* ctx, const char* version, char* owner, char* name)
{
    clear(owner, kOwnerBuffer);
    clear(name, kVersionBuffer);
    if (ctx == nullptr || version == nullptr || owner == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    return guarded([&]() -> int {
        const std::string_view v(version, strnlen(version, kDbNameParseLimit + 1));
        const size_t dot = v.rfind('.');
        char user[DB_NAME_TEXT_SIZE];
        const DbNamePart o = dot != std::string_view::npos ? DbNamePart{v.substr(0, dot), false}
                                                           : default_owner_part(ctx, nullptr, user);
        const std::string_view n = dot != std::string_view::npos ? v.substr(dot + 1) : v;
        const int code = check_part(ctx, o, kOwnerLength);
        if (code != 0)
            return code;
        if (n.empty() || n.size() >= kVersionBuffer)
            return VX_INVALID_PARAM_VALUE;
        copy_upper(ctx, owner, kOwnerBuffer, o.text);
        db_name_copy_part(name, kVersionBuffer, n);
        return 0;
    });
}

/* ---- matchers ---- */

int db_table_name_matches(DB_CONTEXT* ctx, const char* name, const char* owner, const char* table)
{
    char o[kOwnerBuffer], t[kTableBuffer];
    if (owner == nullptr || table == nullptr ||
        db_table_parse_name_with_default(ctx, name, nullptr, nullptr, o, t) != 0)
        return 0;
    return std::strcmp(o, owner) == 0 && std::strcmp(t, table) == 0 ? 1 : 0;
}

int db_column_name_matches(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                           const char* /*database: names have no database part*/, const char* owner,
                           const char* table, const char* column)
{
    char o[kOwnerBuffer], t[kTableBuffer], c[kColumnBuffer];
    if (column == nullptr ||
        db_column_parse_name_with_default(ctx, name, default_owner, nullptr, o, t, c) != 0 ||
        std::strcmp(c, column) != 0)
        return 0;
    if (t[0] == '\0')
        return 1; /* a bare column */
    return owner != nullptr && table != nullptr && std::strcmp(t, table) == 0 &&
                   std::strcmp(o, owner) == 0
               ? 1
               : 0;
}
